// Least form of the command-buffer calls of start-up and errors; the command work replaces it.
#include "universal/cmd.h"

void Cbuf_SetExecutingConfig(int, bool) {}
void Cmd_ResetArgStacks() {
  while (Cmd_Argc()) Cmd_EndTokenizedString();
}
