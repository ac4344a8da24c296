#pragma once
// The client's face to the other subsystems.

// Sends a console command that nothing local handled to the connected server.
void CL_ForwardCommandToServer(const char *text);
