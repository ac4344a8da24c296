// Least form of start-up and the frame loop; the whole fixed order arrives with the spine work.
#include "universal/common.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "database/database_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
cmd_function_s g_quitCmd;
bool g_quit;
void Com_Quit_f() {
  Com_Printf(CON_CHANNEL_SYSTEM, "quitting...\n");
  // Only raises a flag: Sys_Main tests it once the running Cbuf_Execute has returned.
  g_quit = true;
}
}  // namespace

int Sys_Main(int argc, char **argv) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_Milliseconds();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  Dvar_AddCommands();
  Cmd_AddCommand("quit", Com_Quit_f, &g_quitCmd);
  std::string commandLine;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) commandLine += ' ';
    commandLine += argv[i];
  }
  // Turns "+set a 1 +quit" into separate lines, "set a 1 " and "quit".
  for (char &c : commandLine)
    if (c == '+') c = '\n';
  Cbuf_AddText(0, commandLine.c_str());
  Cbuf_AddText(0, "\n");
  // Command-line text runs before the file system starts.
  Cbuf_Execute(0, 0);
  FS_InitFilesystem();
  Com_Printf(CON_CHANNEL_SYSTEM, "--- Common Initialization Complete ---\n");
  std::string line;
  // The flag is tested first, so a quit from the command line ends the loop without waiting for
  // input; end of input ends it too.
  while (!g_quit && std::getline(std::cin, line)) {
    Cbuf_AddText(0, (line + "\n").c_str());
    Cbuf_Execute(0, 0);
  }
  return 0;
}
