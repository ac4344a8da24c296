// Least form of the command-line services the file system's start uses; the start-up work
// replaces it.
#include "universal/common.h"

void Com_ApplyCommandLineSets(const char *name) { (void)name; }
bool Com_CheckSafeModeArg() { return false; }
