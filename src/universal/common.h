#pragma once
// Process start-up and the frame loop.

// The process entry: refusals before start-up return non-zero; otherwise runs the main loop and
// ends the process through the orderly quit.
int Sys_Main(int argc, char **argv);

// Applies the command line's "set"/"seta" lines; with a name, only the lines that set that name.
void Com_ApplyCommandLineSets(const char *name);
// True (and the line blanked) when the command line asks for safe mode.
bool Com_CheckSafeModeArg();
