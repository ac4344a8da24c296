#pragma once
// The game script library's face to the other subsystems.

// The empty function shared by many tables; the console list marks server-command placeholders
// with it.
void Com_DoNothing();
