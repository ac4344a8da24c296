// Engine start-up: the command line, the common dvars and the fixed order in which Com_Init starts
// every subsystem.
#include "host/host_public.h"

#include <signal.h>
#include <strings.h>
#include <time.h>

#include <cstdlib>

#include <cstdio>
#include <cstring>

#include "client/client_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "online/online_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

// The frame's state that start-up sets (com_frame.cpp).
void Com_SetFrameTime(int time);

namespace {
// Com_Init fills this before its first printed line and reuses it later for the version dvar.
// Until then it is an empty string.
char g_versionText[256];
bool g_fullyInitialized;
bool g_matureContentAllowed = true;
// Holds the pointers passed in, not copies of the text, so a step name has to outlive the trace.
// The calls in Com_Init pass string literals.
const char *g_startupTrace[MAX_STARTUP_TRACE];
int g_startupTraceCount;

// A name's position is the value of the dedicated dvar: 0 is a listen server, while 1 and 2 count
// as dedicated because the code tests for non-zero. The null entry ends the list, so new names go
// before it.
const char *s_dedicatedNames[] = {"listen server", "dedicated LAN server", "dedicated internet server", nullptr};

// The master and authentication servers are settings of the deployment.
constexpr const char *MASTER_SERVER_NAME = "localhost";

void Step(const char *name) { Com_TraceStartupStep(name); }

// Nanoseconds on a clock that setting the system time does not move. For example 2 s and 5 ns give
// 2000000005. The multiplication is done in 64 bits because a few seconds already overflow 32.
uint64_t PerformanceCounter() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// With any argument the error is a drop, without one it is fatal, so both error paths can be tried
// from the console.
void Com_Error_f() {
  if (Cmd_Argc() > 1) Com_Error(ERR_DROP, "\x15Testing drop error");
  else Com_Error(ERR_FATAL, "\x15Testing fatal error");
}

// Blocks the calling thread in a busy loop, without sleeping or handling events. "freeze 1.5"
// spins until 1500 ms have passed. Text that is not a number reads as 0 and returns at once, as
// does a negative value.
void Com_Freeze_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "freeze <seconds>\n");
    return;
  }
  const int start = Sys_Milliseconds();
  const double seconds = atof(Cmd_GetArg(1));
  while ((Sys_Milliseconds() - start) / 1000.0 < seconds) {}
}

void Com_Assert_f() {}

void Com_Crash_f() {
  // Provokes the unhandled-fault path on purpose (developers test it with this).
  raise(SIGSEGV);
}

void Com_WriteConfig_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: writeconfig <filename>\n");
    return;
  }
  char name[128];
  // The copy keeps at most 127 characters. The extension is applied to this local buffer, because
  // the argument itself belongs to the command system.
  I_strncpyz(name, Cmd_GetArg(1), sizeof(name));
  Com_DefaultCfgExtension(name, sizeof(name));
  // The path written, where the operator will look for the file.
  if (Com_WriteConfiguration(name, 0))
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Wrote %s/players/%s\n", Dvar_GetStringByName("fs_localAppData"), name);
}

void Com_WriteDefaults_f() {
  if (Cmd_Argc() != 2) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Usage: writedefaults <filename>\n");
    return;
  }
  char name[128];
  I_strncpyz(name, Cmd_GetArg(1), sizeof(name));
  Com_DefaultCfgExtension(name, sizeof(name));
  Com_Printf(CON_CHANNEL_DONT_FILTER, "Writing %s.\n", name);
  Com_WriteDefaults(name);
}

// Cmd_AddCommand receives the address of one of these records for each command, so they have
// static lifetime rather than living on the stack of the registering function.
cmd_function_s g_quitCmd, g_writeConfigCmd, g_writeDefaultsCmd;
cmd_function_s g_errorCmd, g_crashCmd, g_freezeCmd, g_assertCmd;
}  // namespace

// The developer flag counts only at the moment of this call. Turning the developer dvar on
// afterwards does not add the four test commands, while quit and the two write commands are
// registered either way.
void Com_RegisterQuitCommands(bool developer) {
  if (developer) {
    Cmd_AddCommand("error", Com_Error_f, &g_errorCmd);
    Cmd_AddCommand("crash", Com_Crash_f, &g_crashCmd);
    Cmd_AddCommand("freeze", Com_Freeze_f, &g_freezeCmd);
    Cmd_AddCommand("assert", Com_Assert_f, &g_assertCmd);
  }
  Cmd_AddCommand("quit", Com_Quit_f, &g_quitCmd);
  Cmd_AddCommand("writeconfig", Com_WriteConfig_f, &g_writeConfigCmd);
  Cmd_AddCommand("writedefaults", Com_WriteDefaults_f, &g_writeDefaultsCmd);
}

// Steps beyond MAX_STARTUP_TRACE are dropped silently, so a full trace keeps the earliest ones.
void Com_TraceStartupStep(const char *name) {
  if (g_startupTraceCount < MAX_STARTUP_TRACE) g_startupTrace[g_startupTraceCount++] = name;
}

// Copies the smaller of the recorded count and maxSteps and returns that number. With 40 steps
// recorded and room for 10, the caller gets the first 10 and cannot tell that more exist.
int Com_GetStartupTrace(const char **steps, int maxSteps) {
  const int count = g_startupTraceCount < maxSteps ? g_startupTraceCount : maxSteps;
  for (int i = 0; i < count; ++i) steps[i] = g_startupTrace[i];
  return count;
}

bool Com_IsFullyInitialized() { return g_fullyInitialized; }
bool Com_IsMatureContentAllowed() { return g_matureContentAllowed; }
const char *Com_GetVersionText() { return g_versionText; }

// ---------------------------------------------------------------------------------------------
// Command line

void Com_BuildCommandLine(int argc, char **argv, char *out, int outSize) {
  int length = 0;
  out[0] = 0;
  // The final copy is bounded by the smaller of the caller's buffer and the local line, so a long
  // command line is cut to fit instead of running past either. The caller's buffer needs room for
  // at least the terminator.
  const int limit = outSize < MAX_COMMAND_LINE ? outSize : MAX_COMMAND_LINE;
  char line[MAX_COMMAND_LINE];
  line[0] = 0;
  // Starts at 1 because argv[0] is the program itself. The running length is threaded through each
  // append, and the separating space is added with the last argument false, unlike the arguments
  // themselves.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) length = Cmd_AppendQuotedArg(line, length, " ", false);
    length = Cmd_AppendQuotedArg(line, length, argv[i], true);
  }
  I_strncpyz(out, line, limit);
}

// Matches the word at the very start in any letter case, and only as a whole word. "AllowDupe +map
// x" and a bare "allowdupe" pass, while "allowdupes" fails on the character after the word.
// Reading index 9 is in bounds because nine matching characters put the terminator there at the
// earliest.
bool Com_IsAllowDupeCommandLine(const char *commandLine) {
  if (strncasecmp(commandLine, "allowdupe", 9)) return false;
  const unsigned char next = static_cast<unsigned char>(commandLine[9]);
  return next == 0 || next == ' ' || next < 32 || next > 127;
}

// Does nothing on a dedicated server, before the dvar is registered, or once the intro is marked
// as played. The movie is only queued here, and both flags are set at once, so they record that it
// was requested and not that it ran to its end.
void Com_QueueIntroMovie() {
  if (Com_IsDedicated() || !com_startupIntroPlayed || com_startupIntroPlayed->current.enabled) return;
  Cbuf_AddText(0, "cinematic Velmoor\n");
  Dvar_SetBool(com_introPlayed, true);
  Dvar_SetBool(com_startupIntroPlayed, true);
}

// Writes the same three switches to every script instance. Developer mode implies logging, so
// developer 0 with logfile 2 gives false, false, true, and developer 1 with logfile 0 gives true,
// false, true. A dvar that is not registered yet counts as off.
void Com_UpdateScriptDebugFlags() {
  const bool developer = com_developer && com_developer->current.integer;
  const bool developerScript = com_developer_script && com_developer_script->current.enabled;
  const bool logging = developer || (com_logfile && com_logfile->current.integer);
  for (scr_debug_switches_t &switches : scrDebugSwitches) switches = {developer, developerScript, logging};
}

// Com_Init may run this twice, the second time after a latched dvar has changed, so everything
// here has to tolerate being registered again.
void Com_RegisterCommonDvars() {
  com_dedicated = Dvar_RegisterEnum("dedicated", s_dedicatedNames, 0, DVAR_LATCH, "True if this is a dedicated server");
  // The first registration is needed to learn the value. Once it turns out to be non-zero, the
  // dvar is registered again as read-only, so a dedicated server cannot be switched back while
  // running.
  if (com_dedicated->current.integer)
    com_dedicated = Dvar_RegisterEnum("dedicated", s_dedicatedNames, 0, DVAR_ROM, "True if this is a dedicated server");
  com_maxfps = Dvar_RegisterInt("com_maxfps", 85, 0, 1000, DVAR_ARCHIVE, "Cap frames per second");
  useFastFile = Dvar_RegisterBool("useFastFile", true, DVAR_INIT, "Enables loading data from fast files.");
  sys_lockThreads = Dvar_RegisterBool("sys_lockThreads", false, 0,
                                      "Prevents threads from changing CPUs; improves profiling and may fix some bugs, "
                                      "but can hurt performance");
  // The default follows the hardware: false with one logical processor, true with two or more.
  sys_smp_allowed =
      Dvar_RegisterBool("sys_smp_allowed", Sys_GetHardware()->logicalCpuCount > 1, DVAR_INIT, "Allow multi-threading");
  Dvar_RegisterString("masterServerName", MASTER_SERVER_NAME, DVAR_CHEAT,
                      "Master server name for listing public inet games");
  Dvar_RegisterString("authServerName", MASTER_SERVER_NAME, DVAR_CHEAT,
                      "Authentication server name for listing public inet games");
  Dvar_RegisterInt("masterPort", 20810, 0, 65535, DVAR_CHEAT, "Master server port");
  Dvar_RegisterInt("authPort", 20800, 0, 65535, DVAR_CHEAT, "Auth server port");
  com_developer = Dvar_RegisterInt("developer", 0, 0, 2, 0, "Enable development options");
  com_developer_script = Dvar_RegisterBool("developer_script", false, 0, "Enable developer script comments");
  com_logfile = Dvar_RegisterInt("logfile", 0, 0, 2, 0,
                                 "Write to log file - 0 = disabled, 1 = async file write, 2 = Sync every write");
  com_statmon = Dvar_RegisterBool("com_statmon", false, 0, "Draw stats monitor");
  com_timescale = Dvar_RegisterFloat("com_timescale", 1.0f, 0.001f, 1000.0f, 0x10c8, "Scale time of each frame");
  com_timescaleGame = Dvar_RegisterFloat("timescale", 1.0f, 0.001f, 1000.0f, 0x88, "Scale time of each frame");
  com_fixedtime = Dvar_RegisterInt("fixedtime", 0, 0, 1000, DVAR_CHEAT, "Use a fixed time rate for each frame");
  com_maxFrameTime = Dvar_RegisterInt("com_maxFrameTime", 100, 50, 5000, 0,
                                      "Time slows down if a frame takes longer than this many milliseconds");
  com_longBlockingCall = Dvar_RegisterBool("long_blocking_call", false, 0, "Enable SCR_DrawPleaseWait dialog");
  Dvar_RegisterBool("sv_network_warning", false, 0, "Alternative enable SCR_DrawPleaseWait dialog");
  Dvar_RegisterBool("cl_network_warning", false, 0, "Alternative enable SCR_DrawPleaseWait dialog");
  Dvar_RegisterInt("sv_paused", 0, 0, 2, DVAR_ROM, "Pause the server");
  com_cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, DVAR_ROM, "Pause the client");
  com_cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause the client");
  com_sv_running = Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
  Dvar_RegisterInt("com_voip_resume_time", 0, 0, 2147483647, 0, "Time at which voip can resume");
  Dvar_RegisterBool("com_voip_bandwidth_restricted", true, DVAR_ROM, "Use VOIP inhibitor during high bandwidth usage");
  Dvar_RegisterInt("com_voip_disable_threshold", 1200, 0, 2147483647, 0, "Message size at which voip becomes disabled");
  com_filter_output = Dvar_RegisterBool("com_filter_output", false, 0, "Use console filters for filtering output.");
  com_introPlayed = Dvar_RegisterBool("com_introPlayed", false, DVAR_ARCHIVE, "Intro movie has been played");
  com_startupIntroPlayed =
      Dvar_RegisterBool("com_startupIntroPlayed", false, DVAR_ARCHIVE, "Game startup intro movie(s) has been played");
  com_animCheck = Dvar_RegisterBool("com_animCheck", false, 0, "Check anim tree");
  Dvar_RegisterBool("hiDef", true, DVAR_ROM, "True if the game video is running in high-def.");
  Dvar_RegisterBool("wideScreen", true, DVAR_ROM, "True if the game video is running in 16x9 aspect, false if 4x3.");
  Dvar_RegisterBool("g_testForDpadItem", true, DVAR_CHEAT, "Turn off fix for tracker entry 42531");
  Dvar_RegisterBool("rifleGrenadeSwitchFix", true, DVAR_CHEAT, "Fix for rifle grenade switching");
  Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts");
  com_logAppend = Dvar_RegisterBool("log_append", false, DVAR_ARCHIVE, "Open log file in append mode");
}

// ---------------------------------------------------------------------------------------------
// Com_Init: the fixed order of start-up.

void Com_Init(char *commandLine) {
  // A repeated start begins a new trace instead of appending to the old one.
  g_startupTraceCount = 0;
  snprintf(g_versionText, sizeof(g_versionText), "%s.%s.%d CL(%s) %s %s", "1", "6", 4017, "100204", VK_BUILD_USER,
           "Mon Dec 14 10:20:30 2026");
  Com_Printf(CON_CHANNEL_SYSTEM, "%s %s build %s %s\n", g_versionText, "Trh_Afn MP", VK_BUILD_PLATFORM, "Dec 14 2026");

  Step("Com_ParseCommandLine");
  Com_ParseCommandLine(commandLine);

  Step("Scr_InitStringPools");
  Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  Scr_InitStringPools(SCRIPTINSTANCE_CLIENT);
  Step("Com_InitByteOrder");
  Com_InitByteOrder();
  Step("Cbuf_Init");
  Cbuf_Init();
  Step("Cmd_Init");
  Cmd_Init();
  Dvar_AddCommands();

  // This runs before the common dvars are registered because that function acts on the value of
  // dedicated straight away. The same call is repeated twice further down, after the configuration
  // commands and after the client and server have started, so command-line values win over what
  // those steps set.
  Step("Com_ApplyCommandLineSets");
  Com_ApplyCommandLineSets(nullptr);
  Step("Com_RegisterCommonDvars");
  Com_RegisterCommonDvars();

  Step("SV_InitConstConfigStrings");
  SV_InitConstConfigStrings();
  Step("XAnim_Init");
  XAnim_Init();

  // Taken only in the fast file branch below and read only in the matching branch near the end.
  int initStartTime = 0;
  if (useFastFile->current.enabled) {
    Step("PMem_BeginAlloc");
    PMem_Init();
    Com_Printf(CON_CHANNEL_CONSOLEONLY, "begin $init\n");
    initStartTime = Sys_Milliseconds();
    // Opens the "$init" allocation scope, which stays open across nearly all of start-up. The
    // PMem_EndAlloc call near the end has to use the same name and the same end of memory.
    PMem_BeginAlloc("$init", PHYS_ALLOC_HIGH);
    Step("Sys_SpawnDatabaseThread");
    if (!DB_StartDatabaseThread()) Sys_Error("Failed to create database thread");
  }

  Step("CL_RegisterKeyCommands");
  CL_RegisterKeyCommands();
  Step("CL_RegisterGamepadCommands");
  CL_RegisterGamepadCommands();
  Step("CL_ResetGamepadAxisBindings");
  CL_ResetGamepadAxisBindings();

  Step("FS_InitFilesystem");
  FS_InitFilesystem();

  Step("Con_InitChannels");
  Con_InitChannels();
  Step("Stats_RegisterCommands");
  Stats_RegisterCommands();

  Step("Live_InitGlue");
  Live_InitGlue();

  Step("CL_RegisterProfileDvars");
  CL_SetControllerForLocalClient(0, 0);
  CL_RegisterProfileDvars(0);

  // Client 0's configuration runs first, then the server's buffer. Both come after the commands,
  // common dvars and file system are set up, and before the dvar values are used to start the
  // larger subsystems.
  Step("Cbuf_Execute");
  Com_ExecuteClientConfigBuffer(0);
  Cbuf_ExecuteServerBuffer();

  // The commands just executed may have changed a latched dvar. Registering the set again re-reads
  // dedicated, which the Com_IsDedicated branches below depend on.
  if (dvar_modifiedFlags & DVAR_LATCH) {
    Step("Com_RegisterCommonDvars");
    Com_RegisterCommonDvars();
  }

  Step("Com_AutoConfigure");
  Dvar_RegisterBool("com_recommendedSet", false, DVAR_ARCHIVE, "Use recommended settings");
  Com_AutoConfigure(0);

  // Second pass: the configuration and Com_AutoConfigure may have replaced values given on the
  // command line.
  Step("Com_ApplyCommandLineSets");
  Com_ApplyCommandLineSets(nullptr);

  if (!useFastFile->current.enabled) {
    Step("Loc_InitLanguage");
    Loc_InitLanguage();
  }
  if (Com_IsDedicated()) {
    Step("CL_LoadStartupZones");
    CL_LoadStartupZones();
  }

  Step("Hunk_Init");
  Hunk_Init();
  Hunk_InitDebugMemory();

  // Registration and the commands above can raise the archive bit. Clearing it here makes a set
  // bit mean that an archived dvar changed after this point.
  dvar_modifiedFlags &= ~DVAR_ARCHIVE;
  Com_SetTimeScaleFactor(1.0f);

  Dvar_RegisterInt("scr_xpscale", 1, 0, 9, DVAR_ROM, "");

  Step("Com_RegisterQuitCommands");
  // Placed after the configuration and the command line, since the developer value read here
  // decides whether the test commands exist for this run.
  Com_RegisterQuitCommands(com_developer->current.integer != 0);

  const dvar_t *version = Dvar_RegisterString("version", "", DVAR_ROM, "Game version");
  Dvar_SetString(version, va("%s %s build %s %s", "Tarnhold Multiplayer", "Trh_Afn MP", g_versionText, VK_BUILD_PLATFORM));
  Dvar_RegisterString("shortversion", "1", DVAR_ROM | DVAR_SERVERINFO, "Short game version");

  Step("Sys_Init");
  Sys_Init();

  Step("Netchan_Init");
  // Only the low 32 bits of the nanosecond count are passed on. They wrap about every 4.3 seconds,
  // so the value differs between starts but says nothing about elapsed time.
  Netchan_Init(static_cast<int>(static_cast<uint32_t>(PerformanceCounter())));

  Step("Scr_InitVariables");
  Scr_InitVariables(SCRIPTINSTANCE_SERVER);
  Scr_InitInstance(SCRIPTINSTANCE_SERVER);
  Com_UpdateScriptDebugFlags();
  Step("XAnim_ResetInstanceState");
  XAnim_ResetInstanceState();
  Scr_InternStringOfSize(SCRIPTINSTANCE_SERVER, "", 0, 1);
  Step("SV_Init");
  // Both tables of calls back into the host are filled before SV_Init and CL_InitOnce, so the
  // server and client can use them from their first call.
  cl_hostHooks = {Com_ResetLevelData};
  sv_hostHooks = {Com_ResetLevelData, Com_LoadLevelZone, Com_ShutdownServerAndRestartClient, CL_PrepareMapChange,
                  CL_MapLoading};
  SV_Init();

  Step("NET_Init");
  // Sockets need no library start-up on Linux.
  Com_Printf(CON_CHANNEL_SYSTEM, "Winsock Initialized\n");
  NET_Init(true);

  Dvar_ClearModified(com_dedicated);
  Step("CL_InitOnce");
  CL_InitOnce();
  if (!Com_IsDedicated()) {
    Step("CL_Init");
    CL_Init();
  }

  // The frame clock starts from the present, which keeps the time spent so far out of the first
  // frame.
  Com_SetFrameTime(Sys_Milliseconds());
  Step("Com_ApplyCommandLineSets");
  Com_ApplyCommandLineSets(nullptr);

  if (!Com_IsDedicated()) {
    const int processors = Sys_GetHardware()->logicalCpuCount;
    // Up to 4 processors give 2 workers, 5 to 10 give two fewer than the processor count, and more
    // give 8. So 6 processors give 4 and 12 give 8. The result always lies within the dvar's range
    // of 2 to 8, and it is only the default.
    const int workers = processors <= 4 ? 2 : processors <= 10 ? processors - 2 : 8;
    Dvar_RegisterInt("r_smp_worker_threads", workers, 2, 8, 0, "Number of worker threads");
    Com_Printf(CON_CHANNEL_GFX, "Trying SMP acceleration...\n");
    Step("Sys_SpawnRenderThread");
    // The render thread comes first, then the workers, then the renderer that uses them. A failure
    // raises a fatal error, which Com_InitWithRecovery turns into Sys_Error.
    if (!Sys_SpawnRenderThread(RB_RenderThreadMain)) Com_Error(ERR_FATAL, "Failed to create render thread");
    Step("R_StartWorkerThreads");
    R_StartWorkerThreads();
    Com_Printf(CON_CHANNEL_GFX, "...succeeded.\n");
    Step("CL_StartRenderer");
    CL_StartRenderer();
    Step("SND_Init");
    SND_Init();
  }

  Step("Sys_DrainEvents");
  Sys_DrainEvents();

  Step("Live_Init");
  Live_Init();
  Live_RegisterCommands();

  Step("Com_QueueIntroMovie");
  Com_QueueIntroMovie();

  if (useFastFile->current.enabled) {
    Step("PMem_EndAlloc");
    PMem_EndAlloc("$init", PHYS_ALLOC_HIGH);
    Com_Printf(CON_CHANNEL_SYSTEM, "end $init %d ms\n", Sys_Milliseconds() - initStartTime);
  }

  if (!Com_IsDedicated()) CL_QueueStartupStatsRead(0);
  // Set only when every step above has returned. An error thrown earlier leaves it false.
  g_fullyInitialized = true;
  Com_Printf(CON_CHANNEL_SYSTEM, "--- Common Initialization Complete ---\n");
  Step("Dvar_Dump");
  Dvar_Dump(CON_CHANNEL_LOGFILEONLY, nullptr);
}

// Start-up runs in stages with different tolerance: an error in Com_Init or while bringing up the
// UI ends the process through Sys_Error, but one in the command-line commands does not. Each stage
// has its own RecoveryPoint, which lives exactly as long as its try block.
void Com_InitWithRecovery(char *commandLine) {
  try {
    RecoveryPoint recovery;
    Com_Init(commandLine);
  } catch (const com_error_exception_t &) {
    Sys_Error("Error during initialization:\n%s\n", Com_GetErrorMessage());
  }
  try {
    RecoveryPoint recovery;
    Com_ExecCommandLineCommands();
  } catch (const com_error_exception_t &) {
    // The remaining command-line commands are abandoned.
  }
  // An error left over from the command-line commands is cleaned up before the UI is started on
  // top of it.
  if (Com_ErrorIsPending()) Com_ErrorCleanup();
  // If a command has already started a server, for example by loading a map, the UI is not brought
  // up here. A dedicated server never gets one.
  if (!com_sv_running->current.enabled && !Com_IsDedicated()) {
    try {
      RecoveryPoint recovery;
      // Com_Init normally has the renderer running by now, so this starts it only if it is not.
      if (!CL_IsRendererStarted()) CL_StartRenderer();
      R_BeginRemoteScreenUpdate();
      CL_EnsureUIStarted();
      R_EndRemoteScreenUpdate();
    } catch (const com_error_exception_t &) {
      Sys_Error("Error during initialization:\n%s\n", Com_GetErrorMessage());
    }
  }
}
