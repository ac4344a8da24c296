#pragma once
// The client: connection, server messages, demos and downloads, input, console, browser, profiles.
#include "universal/universal_public.h"

// Bytes received by the running download; the download layer's progress stores into it and the menus
// draw it.
extern int cl_downloadCount;
// The client's face to the other subsystems.

// Sends a console command that nothing local handled to the connected server.
void CL_ForwardCommandToServer(const char *text);
