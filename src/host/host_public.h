#pragma once
// Process start-up, the frame loop and quitting.
#include "universal/universal_public.h"

// The process entry: refusals before start-up print one line on standard error and return
// non-zero; otherwise runs the main loop, which ends the process through the orderly quit.
int Sys_Main(int argc, char **argv);
// Milliseconds per tick of the high-resolution clock (measured once at start-up).
double Sys_GetMsecPerTick();

// ---- The process's quit
VK_NORETURN void Sys_Quit();
// A registered quit return point (benchmark automation, tests): Sys_Quit then clears it, leaves
// the error lock it and Com_Quit took, and throws sys_quit_return_t{-1} instead of exiting.
struct sys_quit_return_t {
  int code;
};
void Sys_SetQuitReturnPoint(bool registered);
// Counts an entry of the error lock that quitting keeps (a return point leaves them all).
void Sys_NoteQuitLockEntered();
// The steps of the last quit, in order (the names of the entries each step called).
enum { MAX_QUIT_TRACE = 64 };
void Sys_TraceQuitStep(const char *name);
// Empties the trace (a quit begins).
void Sys_ResetQuitTrace();
int Sys_GetQuitTrace(const char **steps, int maxSteps);

// ---- Start-up
// Joins the arguments into the command-line copy, quoting those with blanks, at most 1023 characters.
void Com_BuildCommandLine(int argc, char **argv, char *out, int outSize);
void Com_RegisterCommonDvars();
void Com_Init(char *commandLine);
void Com_InitWithRecovery(char *commandLine);
void Com_QueueIntroMovie();
void Com_UpdateScriptDebugFlags();
// True once start-up completed (the configuration writer waits for it).
bool Com_IsFullyInitialized();
// True when the command line begins with the word allowdupe.
bool Com_IsAllowDupeCommandLine(const char *commandLine);
bool Com_IsMatureContentAllowed();
// "1.6.4017 CL(100204) <build user> <build time>"
// The platform the build string names.
#if defined(__x86_64__)
constexpr const char *VK_BUILD_PLATFORM = "linux-x86_64";
#elif defined(__aarch64__)
constexpr const char *VK_BUILD_PLATFORM = "linux-arm64";
#else
constexpr const char *VK_BUILD_PLATFORM = "linux";
#endif
const char *Com_GetVersionText();

// The steps of the last start-up, in order (the names of the entries each step called).
enum { MAX_STARTUP_TRACE = 128 };
void Com_TraceStartupStep(const char *name);
int Com_GetStartupTrace(const char **steps, int maxSteps);

// ---- Frame
struct profile_counter_t {
  uint64_t start;
  uint64_t sample;
  uint64_t smoothed;
  uint64_t total;
  uint64_t frames;
  uint64_t hits;
  uint8_t collecting;
  uint64_t largest[6];
};
enum { PROFILE_COUNTER_COUNT = 38 };
extern profile_counter_t com_profileCounters[PROFILE_COUNTER_COUNT];
void Com_SmoothProfileCounter(profile_counter_t *counter);

void Com_RunFrame();
void Com_Frame();
int Com_ModifyFrameMsec(int msec);
// One waiting round's check: resets a frame mark that the clock fell behind, then tells whether
// the frame is due.
bool Com_IsFrameDue(int now, int minMsec, bool dedicated, int *frameMark);
// The frame time passed on after the wait, advancing the frame mark.
int Com_TakeFrameTime(int now, int minMsec, bool dedicated, int *frameMark);
void Com_EventLoop();
void Com_ClientPacketEvents();
void Com_ServerPacketEvents();
void Com_CheckDedicatedChange();
void Com_WriteConfigIfModified();
void Com_CodeWarnings();
void Com_StatMonWarning(int index, int duration, const char *materialName);
void Com_SendLoadingKeepAlive();
void Com_KeepAlivePump();
// The millisecond time of the last pump round, the effective time scale, completed frames.
int Com_GetFrameTime();
float Com_GetEffectiveTimeScale();
int Com_GetFrameCount();
void Com_SetTimeScaleFactor(float factor);
// The screen-updating flag (the error clean-up clears it).
void Com_ClearScreenUpdating();

// ---- After an error: the clean-up on the main thread, then the level shut down and the client
// restarted.
void Com_ErrorCleanup();
void Com_RestartClientAfterError();
void Com_RestartClientUi();
void Com_ShutdownServerAndLevel(const char *reason);
void Com_ShutdownServerAndRestartClient(const char *reason);
void Com_CheckQuitOnError();
bool Com_QuitOnError();
// The repeated-error counter (tests).
int Com_GetRepeatedErrorCount();

// ---- Quit
VK_NORETURN void Com_Quit();
void Com_Quit_f();
void Com_ShutdownLevelData();
void Com_ResetLevelData();
// The level loaders: the map's loading-screen zone ("<map>_load"), and its localized zone and
// zone (with a user map's archives when a mod runs and the map is a user map).
void Com_LoadMapLoadingZone(const char *mapName);
void Com_LoadLevelZone(const char *mapName);
// Writes the configuration below the local application data's "players" folder; false (with a
// message) when the file could not be opened.
bool Com_WriteConfiguration(const char *path, int localClientNum);
// Writes local client 0's configuration to the active player profile's "config_mp.cfg".
void Com_WriteProfileConfiguration();
void Com_WriteDefaults(const char *path);
void Com_RegisterQuitCommands(bool developer);
