// The process entry and the system layer's start-up and quit.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/client_public.h"
#include "host/host_public.h"
#include "script/script_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
char g_commandLine[MAX_COMMAND_LINE];
// The command line as the process was given it; a benchmark run appends its commands to a copy.
char g_processCommandLine[MAX_COMMAND_LINE];
// The map of the benchmark the harness asked for, or empty.
char g_benchmarkText[OA_BENCHMARK_TEXT_SIZE];
double g_msecPerTick;

void Refuse(const char *reason) {
  fprintf(stderr, "%s: %s\n", Sys_ExecutableName(), reason);
  fflush(stderr);
}

}  // namespace

double Sys_GetMsecPerTick() { return g_msecPerTick; }

namespace {
const char *g_quitTrace[MAX_QUIT_TRACE];
int g_quitTraceCount;
bool g_quitReturnRegistered;
int g_quitLockDepth;
}  // namespace

void Sys_TraceQuitStep(const char *name) {
  if (g_quitTraceCount < MAX_QUIT_TRACE) g_quitTrace[g_quitTraceCount++] = name;
}

void Sys_ResetQuitTrace() { g_quitTraceCount = 0; }

int Sys_GetQuitTrace(const char **steps, int maxSteps) {
  const int count = g_quitTraceCount < maxSteps ? g_quitTraceCount : maxSteps;
  for (int i = 0; i < count; ++i) steps[i] = g_quitTrace[i];
  return count;
}

void Sys_SetQuitReturnPoint(bool registered) { g_quitReturnRegistered = registered; }
void Sys_NoteQuitLockEntered() { ++g_quitLockDepth; }

void Sys_Quit() {
  Sys_TraceQuitStep("Sys_EnterCriticalSection");
  Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
  Sys_NoteQuitLockEntered();
  // The 1 ms timer period of start-up has nothing to restore on Linux.
  Sys_TraceQuitStep("Sys_StartProcessOnExit");
  Sys_StartProcessOnExit();
  Sys_TraceQuitStep("IN_DeactivateMouse");
  IN_DeactivateMouse();
  Sys_TraceQuitStep("CL_FreeAllKeyBindings");
  CL_FreeAllKeyBindings();
  Sys_TraceQuitStep("Sys_DestroyConsole");
  Sys_DestroyConsole();
  Sys_TraceQuitStep("Sys_DeleteLockFile");
  Sys_DeleteLockFile();
  Sys_TraceQuitStep("Sys_ClearEarlyLocalization");
  Sys_ClearEarlyLocalization();
  Sys_TraceQuitStep("Com_CheckQuitOnError");
  Com_CheckQuitOnError();
  Sys_TraceQuitStep("Dvar_Shutdown");
  Dvar_Shutdown();
  Sys_TraceQuitStep("Cmd_Shutdown");
  Cmd_Shutdown();
  Sys_TraceQuitStep("Sys_ClearEventQueue");
  Sys_ClearEventQueue();
  Sys_TraceQuitStep("scrStringPoolsReady");
  for (std::atomic<bool> &ready : scrStringPoolsReady) ready = false;
  Sys_TraceQuitStep("Con_ClearChannels");
  Con_ClearChannels();
  if (g_quitReturnRegistered) {
    g_quitReturnRegistered = false;
    for (; g_quitLockDepth > 0; --g_quitLockDepth) Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
    throw sys_quit_return_t{-1};
  }
  Sys_TraceQuitStep("Sys_Exit");
  Sys_Exit(0);
}

namespace {
// Start-up from the critical sections on, then the main loop; leaves only by quitting (or, in a
// benchmark run, by the quit return point).
VK_NORETURN void Sys_StartAndRun() {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  PMem_Init();
  Sys_LoadEarlyLocalization();
  // The lock guards a client's per-user files (one client per user's home); dedicated servers
  // keep apart by their ports and run side by side.
  if (!Com_IsAllowDupeCommandLine(g_processCommandLine) && !Sys_IsDedicatedCommandLine(g_processCommandLine)) {
    if (!Sys_BuildLockFileName()) {
      Refuse("the per-user folder's path is too long for the lock file");
      exit(1);
    }
    if (!Sys_CheckSingleInstance()) {
      Sys_ClearEarlyLocalization();
      Refuse(va("another client is already running for this user, or its start was cancelled (lock file %s); "
                "one client runs per user's home, dedicated servers need no lock",
                Sys_GetLockFileName()));
      exit(1);
    }
  }
  Com_InitParse();
  Dvar_Init();
  timespec resolution;
  clock_getres(CLOCK_MONOTONIC, &resolution);
  g_msecPerTick = resolution.tv_sec * 1000.0 + resolution.tv_nsec / 1e6;
  Sys_DetectHardware();
  I_strncpyz(g_commandLine, g_processCommandLine, sizeof(g_commandLine));
  if (g_benchmarkText[0]) {
    char benchmarkCommands[MAX_COMMAND_LINE];
    OA_BuildBenchmarkCommandLine(g_benchmarkText, benchmarkCommands, sizeof(benchmarkCommands));
    I_strncat(g_commandLine, sizeof(g_commandLine), benchmarkCommands);
  }
  Sys_CreateSplashScreen();
  Sys_Milliseconds();
  Sys_InitTLSupport();
  Com_InitWithRecovery(g_commandLine);
  if (!Com_IsDedicated()) Cbuf_AddText(0, "readStats\n");
  Sys_PrintWorkingDirectory();
  Sys_StartConsoleInput();
  for (;;) {
    if (Sys_IsMinimized() || Com_IsDedicated()) Sys_Sleep(5);
    Com_RunFrame();
  }
}
}  // namespace

int Sys_Main(int argc, char **argv) {
  Com_BuildCommandLine(argc, argv, g_processCommandLine, sizeof(g_processCommandLine));
  if (!Sys_IsDedicatedCommandLine(g_processCommandLine) && Sys_IsRemoteSession()) {
    Refuse(Sys_EarlyLocalize("The game can not be run over a remote desktop connection."));
    return 1;
  }
  if (!Sys_CheckParentalControls()) {
    Refuse("The game is not allowed to run due to user control restrictions.");
    return 1;
  }
  Sys_InstallSignalHandlers();
  // A benchmark harness named on the command line is served before the game starts.
  OA_CheckCommandLine(g_processCommandLine, g_benchmarkText);
  for (;;) {
    Sys_SetQuitReturnPoint(OA_QuitReturnsToCommandLoop());
    try {
      Sys_StartAndRun();
    } catch (const sys_quit_return_t &) {
      // The run the harness started has quit: it says what comes next (it ends the process, or
      // the game starts again with its next benchmark).
      OA_ContinueCommandLoop(g_benchmarkText);
    }
  }
}
