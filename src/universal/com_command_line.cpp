// The command line's lines: start-up and the file system apply its dvar sets and run its commands.
#include "universal/com_command_line.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
char *g_commandLines[MAX_COMMAND_LINE_LINES];
int g_commandLineCount;
}  // namespace

void Com_ExecuteClientConfigBuffer(int localClientNum) {
  Cbuf_SetExecutingConfig(localClientNum, true);
  Cbuf_Execute(localClientNum, com_hooks.controllerForLocalClient(localClientNum));
  Cbuf_SetExecutingConfig(localClientNum, false);
}

void Com_ParseCommandLine(char *commandLine) {
  g_commandLineCount = 1;
  g_commandLines[0] = commandLine;
  for (char *p = commandLine; *p && g_commandLineCount < MAX_COMMAND_LINE_LINES; ++p) {
    if (*p == '+' || *p == '\n') {
      *p = 0;
      g_commandLines[g_commandLineCount++] = p + 1;
    }
  }
}

int Com_CommandLineLineCount() { return g_commandLineCount; }
const char *Com_CommandLineLine(int index) {
  return index >= 0 && index < g_commandLineCount ? g_commandLines[index] : "";
}

void Com_ApplyCommandLineSets(const char *name) {
  for (int i = 0; i < g_commandLineCount; ++i) {
    Cmd_TokenizeString(g_commandLines[i]);
    if (!name || !strcmp(Cmd_GetArg(1), name)) {
      if (!strcasecmp(Cmd_GetArg(0), "set")) Dvar_Set_f();
      else if (!strcasecmp(Cmd_GetArg(0), "seta")) Dvar_SetA_f();
    }
    Cmd_EndTokenizedString();
  }
}

void Com_ExecCommandLineCommands() {
  for (int i = 0; i < g_commandLineCount; ++i) {
    if (!g_commandLines[i][0]) continue;
    char text[MAX_COMMAND_LINE + 1];
    snprintf(text, sizeof(text), "%s\n", g_commandLines[i]);
    Cmd_ExecuteLines(0, 0, text);
  }
}

bool Com_CheckSafeModeArg() {
  for (int i = 0; i < g_commandLineCount; ++i) {
    Cmd_TokenizeString(g_commandLines[i]);
    const bool safe = !strcasecmp(Cmd_GetArg(0), "safe") || !strcasecmp(Cmd_GetArg(0), "dvar_restart");
    Cmd_EndTokenizedString();
    if (safe) {
      g_commandLines[i][0] = 0;
      return true;
    }
  }
  return Sys_SafeModeRequested();
}

void Com_ExecStartupConfigs(int localClientNum, const char *profileConfig) {
  Cbuf_AddText(localClientNum, "exec default_mp.cfg\n");
  Cbuf_AddText(localClientNum, "exec language.cfg\n");
  if (profileConfig) Cbuf_AddText(localClientNum, va("exec %s\n", profileConfig));
  Com_ExecuteClientConfigBuffer(localClientNum);
  Cbuf_ExecuteServerBuffer();
  Dvar_SetDefaultsMode(false);
  if (Com_CheckSafeModeArg()) Cbuf_AddText(localClientNum, "exec safemode_mp.cfg\n");
  Com_ExecuteClientConfigBuffer(localClientNum);
  Cbuf_ExecuteServerBuffer();
}
