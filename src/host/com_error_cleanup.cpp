// The after-error clean-up and restarts: once an error has unwound to the main thread's recovery
// point, the clean-up resets state by level, shuts the level down and restarts the client.
#include <cstdlib>

#include "bgame/bgame_public.h"
#include "client/client_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "server/server_public.h"
#include "sys/sys_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace {
// Clean-ups in a row that each began less than 100 ms after the one before; a longer gap sets it
// back to 0.
int g_repeatedErrorCount;
int g_lastCleanupTime;
// Keeps the first clean-up from being measured against a time that was never set.
bool g_hadCleanup;
bool g_quitOnError;

// A variable nobody has registered yet is first created from text, so that the set by name finds
// it.
void SetExternalFalse(const char *name) {
  if (!Dvar_FindVar(name)) Dvar_SetCommand(name, "0");
  Dvar_SetBoolByName(name, false);
}
}  // namespace

bool Com_QuitOnError() { return g_quitOnError; }
int Com_GetRepeatedErrorCount() { return g_repeatedErrorCount; }

void Com_ErrorCleanup() {
  R_EndAllRemoteScreenUpdates();
  // The render thread and the workers must be idle before the frame is aborted and shared state is
  // reset, since they may still be reading it.
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  if (!Com_IsDedicated()) R_AbortFrame();
  Cmd_ResetArgStacks();
  Cbuf_SetExecutingConfig(0, false);
  Dvar_SetDefaultsMode(false);
  // The variable may not exist yet when an error strikes early in start-up, hence the null test
  // here and below.
  if (useFastFile && useFastFile->current.enabled) Sys_SyncDatabase();
  Hunk_ReleaseIdlePages();
  DB_ResetZoneLoadCounters();
  if (!useFastFile || !useFastFile->current.enabled) FX_ClearLoadedEffectTable();
  Dvar_SetIntByName("cl_paused", 0);
  SetExternalFalse("long_blocking_call");
  SetExternalFalse("sv_network_warning");
  SetExternalFalse("cl_network_warning");
  FS_PureServerSetLoadedVkds("", "");
  Loc_InitLanguage();

  char reason[MAX_ERROR_MESSAGE];
  // Copied before the message is localized below, so the server's shutdown gets the text as it was
  // raised.
  I_strncpyz(reason, Com_GetErrorMessage(), sizeof(reason));
  // A local copy: repeated errors may raise it to ERR_FATAL further down.
  com_error_level_t level = Com_ErrorLevel();
  if (level == ERR_DISCONNECT) {
    if (Com_GetErrorMessage()[0])
      Com_ReplaceErrorMessage(Loc_LocalizeMessage(Com_GetErrorMessage(), "error message", 0));
  } else {
    if (CL_IsUIStarted() && level != ERR_DROP) UI_OpenMenuById(0, 0);
    Com_SetErrorMessage(Com_GetErrorMessage());
  }
  Com_CleanupBsp();
  // The burn map lives in the hunk: the next level start builds it again.
  BG_FireShutdown();
  Com_ResetParseSessions();
  if (CL_IsRendererStarted()) {
    CL_ExpireDebugLines();
    CL_ExpireDebugStrings();
    CL_SnapshotServerDebugDraw();
  }
  fs_loadStack = 0;
  if (level == ERR_DROP) Cbuf_Init();

  const int now = Sys_Milliseconds();
  // Stops an endless loop of errors. With clean-ups at 0, 50, 100, 150 and 200 ms the count runs
  // 0, 1, 2, 3, 4, and the fifth becomes fatal.
  if (g_hadCleanup && now - g_lastCleanupTime < 100) {
    if (++g_repeatedErrorCount > 3) level = ERR_FATAL;
  } else {
    g_repeatedErrorCount = 0;
  }
  g_hadCleanup = true;
  g_lastCleanupTime = now;

  // A level raised just above ends here too, before any shutdown or restart.
  if (level != ERR_DROP && level != ERR_SERVERDISCONNECT && level != ERR_DISCONNECT)
    Sys_Error("%s", Com_GetErrorMessage());
  // An error thrown from within the screen update leaves that flag set, and Com_Frame would then
  // draw no more screens.
  Com_ClearScreenUpdating();
  if (level == ERR_SERVERDISCONNECT) {
    Com_ShutdownServerAndLevel("EXE_DISCONNECTEDFROMOWNLISTENSERVER");
  } else {
    if (level == ERR_DROP) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "********************\nERROR: %s\n********************\n",
                     Com_GetErrorMessage());
      if (CL_IsUIStarted() && !Com_ErrorConsoleLineTerminated()) Com_TerminateErrorConsoleLine();
    } else {
      Com_Printf(CON_CHANNEL_SYSTEM, "********************\nDisconnecting: %s\n********************\n",
                 Com_GetErrorMessage());
    }
    Com_ShutdownServerAndLevel(reason);
    if (level == ERR_DROP) {
      // Asked after the shutdown, so a quit on error leaves with the server and level already
      // down.
      Com_CheckQuitOnError();
      if (g_quitOnError) Com_Quit();
    }
  }
  Com_EndErrorHandling();
}

// Has a recovery point of its own because it runs after the clean-up: an error raised while the
// menus come back is not cleaned up again but goes to Sys_Error.
void Com_RestartClientAfterError() {
  try {
    RecoveryPoint recovery;
    Com_RestartClientUi();
    UI_OpenMenuById(0, 1);
    Com_EventLoop();
  } catch (const com_error_exception_t &) {
    Sys_Error("%s", Com_GetErrorMessage());
  }
}

void Com_RestartClientUi() {
  if (useFastFile && useFastFile->current.enabled && !DB_IsZoneLoaded("ui_mp")) DB_LoadZone("ui_mp", 0x10, 0x172);
  UI_SetLoadingMap("", "");
  // Begin and end must stay paired around the start of the UI; Com_ErrorCleanup closes updates
  // that an error left open.
  R_BeginRemoteScreenUpdate();
  if (CL_IsLocalClientActive(0)) {
    if (!CL_IsUIStarted()) CL_StartUI();
  }
  R_EndRemoteScreenUpdate();
}

// The client lets go first, then the server stops, and the level's data go last, when neither side
// is running on them.
void Com_ShutdownServerAndLevel(const char *reason) {
  CL_Disconnect(0);
  CL_ShutdownAll();
  CL_CloseDemoFiles();
  SV_Shutdown(reason);
  // The level's data go with it: a level zone unloaded later must not find its world still in use.
  Com_ResetLevelData();
}

void Com_ShutdownServerAndRestartClient(const char *reason) {
  Com_ShutdownServerAndLevel(reason);
  if (!Com_IsDedicated()) {
    CL_StartRenderer();
    Com_RestartClientUi();
  }
}

void Com_CheckQuitOnError() {
  // Cleared first, so with neither variable present the answer is no. A variable may hold text, a
  // number or a flag, so the value is read by its type. The second variable counts just when
  // QuitOnError does not exist.
  g_quitOnError = false;
  if (const dvar_t *quit = Dvar_FindVar("QuitOnError")) {
    g_quitOnError = quit->type == DVAR_TYPE_STRING ? atoi(quit->current.string) != 0 : quit->current.enabled;
    if (quit->type == DVAR_TYPE_INT) g_quitOnError = quit->current.integer != 0;
  } else if (const dvar_t *compile = Dvar_FindVar("r_vc_compile")) {
    g_quitOnError =
        compile->type == DVAR_TYPE_STRING ? atoi(compile->current.string) == 2 : compile->current.integer == 2;
  }
}
