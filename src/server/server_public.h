#pragma once
// The server's face to the other subsystems.

// Non-zero when a server frame is due; command execution clears it and runs the frame first.
extern int serverFramePending;
// 2 while a game runs (a map has been spawned).
extern int serverState;
void SV_RunFrame();
// Stores key and value in a configuration string of the range [start, start + max).
void SV_SetConfigValueForKey(int start, int max, const char *key, const char *value);
