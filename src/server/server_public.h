#pragma once
// The server.
#include "universal/com_types.h"

void SV_InitConstConfigStrings();
void SV_Init();
// Runs the server frames due (or the requested kill); returns the frame time for the rest of the frame.
int SV_CheckKillAndRunFrame(int msec);
void SV_Shutdown(const char *reason);
void SV_ShutdownGameProgs();
void SV_AddDedicatedCommands();
// Milliseconds the last server frame took.
int SV_GetLastFrameMsec();
