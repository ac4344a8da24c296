#pragma once
// Process start-up and the frame loop.

// The process entry: refusals before start-up return non-zero; otherwise runs the main loop and
// ends the process through the orderly quit.
int Sys_Main(int argc, char **argv);
