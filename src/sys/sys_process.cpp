// The process's system duties: the system commands and the hardware report of start-up, the
// command-line and session checks, and the immediate exit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
cmd_function_s g_inRestartCmd, g_netRestartCmd;

void IN_Restart_f() {
  IN_DeactivateMouse();
  // IN_Init registers in_mouse again, which takes its latched value.
  IN_Init();
}

void NET_Restart_f() { NET_Init(true); }
}  // namespace

bool Sys_IsDedicatedCommandLine(const char *commandLine) {
  const char *found = strstr(commandLine, "dedicated");
  if (!found) return false;
  const char *p = found + 9;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p == '"') ++p;
  return atoi(p) != 0;
}

// Linux has no remote-desktop sessions nor a games-access check: both answer "allowed".
bool Sys_IsRemoteSession() { return false; }
bool Sys_CheckParentalControls() { return true; }

void Sys_PrintWorkingDirectory() {
  char cwd[256];
  if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
  Com_Printf(CON_CHANNEL_SYSTEM, "Working directory: %s\n", cwd);
}

void Sys_Init() {
  Cmd_AddCommand("in_restart", IN_Restart_f, &g_inRestartCmd);
  Cmd_AddCommand("net_restart", NET_Restart_f, &g_netRestartCmd);
  const sys_hardware_t *hw = Sys_GetHardware();
  Com_Printf(CON_CHANNEL_SYSTEM, "CPU vendor is \"%s\"\n", hw->cpuVendor);
  Com_Printf(CON_CHANNEL_SYSTEM, "CPU name is \"%s\"\n", hw->cpuName);
  // The machine's own figures are reported; the engine's caps apply to what it uses.
  const int logical = hw->machineLogicalCpuCount > 0 ? hw->machineLogicalCpuCount : hw->logicalCpuCount;
  Com_Printf(CON_CHANNEL_SYSTEM, "%i logical CPU%s reported\n", logical, logical == 1 ? "" : "s");
  Com_Printf(CON_CHANNEL_SYSTEM, "%i physical CPU%s detected\n", hw->physicalCpuCount,
             hw->physicalCpuCount == 1 ? "" : "s");
  Com_Printf(CON_CHANNEL_SYSTEM, "Measured CPU speed is %.2lf GHz\n", hw->cpuGHz);
  Com_Printf(CON_CHANNEL_SYSTEM, "Total CPU performance is estimated as %.2lf GHz\n", hw->configureGHz);
  Com_Printf(CON_CHANNEL_SYSTEM, "System memory is %i MB (capped at 1 GB)\n",
             hw->machineMB > hw->sysMB ? hw->machineMB : hw->sysMB);
  Com_Printf(CON_CHANNEL_SYSTEM, "Video card is \"%s\"\n", hw->gpuDescription);
  Com_Printf(CON_CHANNEL_SYSTEM, "Streaming SIMD Extensions (SSE) %ssupported\n", hw->SSE ? "" : "not ");
  Com_Printf(CON_CHANNEL_SYSTEM, "\n");
  IN_Init();
}

void Sys_Exit(int code) {
  fflush(stdout);
  fflush(stderr);
  // Engine threads may still wait on locks and events: leave without running static destructors.
  _exit(code & 0xff);
}

const char *Sys_ExeFolder() {
  static char folder[4096];
  static bool done;
  if (done) return folder;
  done = true;
  char path[sizeof(folder)] = {};
  const ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (len <= 0) return folder;
  path[len] = 0;
  if (char *slash = strrchr(path, '/')) {
    *slash = 0;
    I_strncpyz(folder, path, sizeof(folder));
  }
  return folder;
}
