#pragma once
// The server game's face to the other subsystems.

// Runs a console command of the running game (entitylist, addip, removeip, listip, say) from the
// current console tokenisation; 1 when it handled the command.
int ConsoleCommand();
