// Least form of the executing-configuration flag, until the command-buffer work replaces it.
#include "universal/cmd.h"

void Cbuf_SetExecutingConfig(int, bool) {}
