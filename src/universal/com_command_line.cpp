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
// Command-line sets that a dvar refused once: applying them again would only repeat the warning.
bool g_commandLineSetRefused[MAX_COMMAND_LINE_LINES];

// True when the dvar already holds the value, now or at its next restart.
bool CommandLineValueInForce(const char *name, const char *text) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return false;
  const dvar_type_t type = static_cast<dvar_type_t>(dvar->type);
  const dvar_value_t value = Dvar_StringToValue(type, text, dvar->domain);
  return Dvar_ValuesEqual(type, value, dvar->current) || Dvar_ValuesEqual(type, value, dvar->latched);
}

// With command-line line `line` tokenised: a set or seta that was refused once, or whose value
// (and archive flag) is in force already, has nothing left to do.
bool CommandLineSetSettled(int line) {
  const bool seta = !strcasecmp(Cmd_GetArg(0), "seta");
  if (!seta && strcasecmp(Cmd_GetArg(0), "set")) return false;
  if (g_commandLineSetRefused[line]) return true;
  char value[4096];
  Dvar_GetCombinedString(2, value);
  const dvar_t *dvar = Dvar_FindVar(Cmd_GetArg(1));
  if (seta && !(dvar && (dvar->flags & DVAR_ARCHIVE))) return false;
  return CommandLineValueInForce(Cmd_GetArg(1), value);
}
}  // namespace

void Com_ExecuteClientConfigBuffer(int localClientNum) {
  Cbuf_SetExecutingConfig(localClientNum, true);
  Cbuf_Execute(localClientNum, com_hooks.controllerForLocalClient(localClientNum));
  Cbuf_SetExecutingConfig(localClientNum, false);
}

void Com_ParseCommandLine(char *commandLine) {
  g_commandLineCount = 1;
  g_commandLines[0] = commandLine;
  memset(g_commandLineSetRefused, 0, sizeof(g_commandLineSetRefused));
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
    const bool set = !strcasecmp(Cmd_GetArg(0), "set"), seta = !strcasecmp(Cmd_GetArg(0), "seta");
    if ((set || seta) && (!name || !strcmp(Cmd_GetArg(1), name))) {
      // The sets run again after later registrations; one already in force, or refused before,
      // is not applied again, so its warnings are printed once.
      if (!CommandLineSetSettled(i)) {
        const bool existed = Dvar_FindVar(Cmd_GetArg(1)) != nullptr;
        if (set) Dvar_Set_f();
        else Dvar_SetA_f();
        char value[4096];
        Dvar_GetCombinedString(2, value);
        if (existed && Cmd_Argc() >= 3 && !CommandLineValueInForce(Cmd_GetArg(1), value))
          g_commandLineSetRefused[i] = true;
      }
    }
    Cmd_EndTokenizedString();
  }
}

void Com_ExecCommandLineCommands() {
  for (int i = 0; i < g_commandLineCount; ++i) {
    if (!g_commandLines[i][0]) continue;
    Cmd_TokenizeString(g_commandLines[i]);
    const bool settled = CommandLineSetSettled(i);
    Cmd_EndTokenizedString();
    if (settled) continue;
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
  // A profile's first start has no configuration of its own yet: that is no error.
  if (profileConfig && com_hooks.readFile) {
    void *data = nullptr;
    const int size = com_hooks.readFile(profileConfig, &data);
    if (data && com_hooks.freeFile) com_hooks.freeFile(data);
    if (size < 0) profileConfig = nullptr;
  }
  if (profileConfig) Cbuf_AddText(localClientNum, va("exec %s\n", profileConfig));
  Com_ExecuteClientConfigBuffer(localClientNum);
  Cbuf_ExecuteServerBuffer();
  Dvar_SetDefaultsMode(false);
  if (Com_CheckSafeModeArg()) Cbuf_AddText(localClientNum, "exec safemode_mp.cfg\n");
  Com_ExecuteClientConfigBuffer(localClientNum);
  Cbuf_ExecuteServerBuffer();
}
