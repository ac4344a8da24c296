// Errors and recovery: Com_Error unwinds the calling thread to its recovery point; Com_ErrorPopup
// shows its message and returns where its level allows, else unwinds too; Com_ErrorCleanup then
// resets state by level on the main thread. System errors end the process with a message box.
#include <strings.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/cmd.h"
#include "universal/com_dvars.h"
#include "universal/com_error.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/localize.h"
#include "universal/mem.h"
#include "universal/parse.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

namespace {
char g_errorMessage[MAX_ERROR_MESSAGE];
com_error_level_t g_errorLevel;
std::atomic<bool> g_errorPending{false};  // read without the lock by the frame
bool g_consoleLineTerminated;
// How long a fatal error waits for another thread to leave the error lock.
constexpr int kFatalErrorLockWaitMs = 2000;

bool DvarEnabled(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->current.enabled;
}

void TerminateConsoleLine() {
  if (!g_consoleLineTerminated) {
    com_hooks.terminateConsoleLine();
    g_consoleLineTerminated = true;
  }
}

// Set by the first recovery point: before one ever exists (tools, tests of single pieces) nothing
// of the engine's error handling runs.
std::atomic<bool> g_anyRecoveryPoint;

// A thread the engine did not create (tools, tests), or any thread before the engine ever set a
// recovery point, that has none of its own takes the unwind itself: the engine's pending-error
// state is not its business.
bool UnwindsOutsideTheEngine() {
  const thread_context_t *context = Sys_GetThreadContext();
  return context->recoveryDepth <= 0 && (context->threadIndex < 0 || !g_anyRecoveryPoint.load());
}
bool g_pendingBeforeOutsideError;  // restored when such a thread unwinds

// Leaves the error lock and throws to the calling thread's recovery point.
VK_NORETURN void LeaveToRecoveryPoint(com_error_level_t level, bool outside) {
  Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
  com_hooks.releaseDeviceLock();
  // An engine thread always has a recovery point; an error outside one cannot be undone.
  if (!outside && Sys_GetThreadContext()->recoveryDepth <= 0) Sys_Error("%s", g_errorMessage);
  throw com_error_exception_t{level};
}

VK_NORETURN void Unwind(com_error_level_t level) {
  g_errorLevel = level;
  const bool outside = UnwindsOutsideTheEngine();
  if (outside) g_errorPending = g_pendingBeforeOutsideError;
  LeaveToRecoveryPoint(level, outside);
}

bool IsPopupLevel(com_error_level_t level) {
  return level == ERR_SCRIPT || level == ERR_LOCALIZATION || level == ERR_MAPLOADERRORSUMMARY;
}
bool IsUnwindingLevel(com_error_level_t level) {
  return level == ERR_FATAL || level == ERR_DROP || level == ERR_SERVERDISCONNECT || level == ERR_DISCONNECT ||
         level == ERR_SCRIPT_DROP;
}

// A level raised through the call of the other kind: a caller of Com_Error would carry on after a
// return it was promised never happens, so this is fatal at once rather than silent.
VK_NORETURN void WrongLevel(const char *call, com_error_level_t level, const char *text) {
  const char *owner = IsPopupLevel(level) ? "Com_ErrorPopup" : IsUnwindingLevel(level) ? "Com_Error" : nullptr;
  if (owner) Sys_Error("%s: error level %i is raised with %s\n%s", call, static_cast<int>(level), owner, text);
  Sys_Error("%s: unknown error level %i\n%s", call, static_cast<int>(level), text);
}

// Enters the error lock and makes the error pending with its message; an error raised while
// another is pending is fatal.
void BeginError(const char *text) {
  Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
  // Only the levels that unwind take the outside path; the others show their message and return
  // as on any thread.
  const bool outside = UnwindsOutsideTheEngine();
  if (g_errorPending && !outside) Sys_Error("%s", g_errorMessage);
  g_pendingBeforeOutsideError = g_errorPending;
  g_errorPending = true;
  I_strncpyz(g_errorMessage, text, sizeof(g_errorMessage));
}

// A pop-up level that returns: the error is over.
void EndReturningError() {
  g_errorPending = false;
  Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
}

// A batch run that generates reflection probes and exits does not stop for drops: no error is
// raised (nothing pending, no clean-up, no menus), but the raiser is still left for its recovery
// point, which gets the text should it report it.
VK_NORETURN void LeaveForIgnoredDrop(const char *text) {
  Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
  if (!g_errorPending) I_strncpyz(g_errorMessage, text, sizeof(g_errorMessage));
  LeaveToRecoveryPoint(ERR_DROP, UnwindsOutsideTheEngine());
}

}  // namespace

RecoveryPoint::RecoveryPoint() {
  g_anyRecoveryPoint = true;
  ++Sys_GetThreadContext()->recoveryDepth;
}
RecoveryPoint::~RecoveryPoint() { --Sys_GetThreadContext()->recoveryDepth; }

const char *Com_GetErrorMessage() { return g_errorMessage; }
bool Com_ErrorIsPending() { return g_errorPending; }
com_error_level_t Com_ErrorLevel() { return g_errorLevel; }
void Com_ResetErrorState() {
  Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
  g_errorPending = false;
  Sys_LeaveCriticalSection(CRITSECT_COM_ERROR);
}
void Com_ClearErrorConsoleLineMark() { g_consoleLineTerminated = false; }
bool Com_ErrorConsoleLineTerminated() { return g_consoleLineTerminated; }
void Com_TerminateErrorConsoleLine() { TerminateConsoleLine(); }
void Com_ReplaceErrorMessage(const char *message) { I_strncpyz(g_errorMessage, message, sizeof(g_errorMessage)); }
void Com_EndErrorHandling() {
  g_consoleLineTerminated = false;
  g_errorPending = false;
}
void Com_ForgetRecoveryPoints() {
  Com_EndErrorHandling();
  g_pendingBeforeOutsideError = false;
  g_anyRecoveryPoint = false;
}

void Com_Error(com_error_level_t level, const char *fmt, ...) {
  char text[MAX_ERROR_MESSAGE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (!IsUnwindingLevel(level)) WrongLevel("Com_Error", level, text);
  if (level == ERR_DROP && DvarEnabled("r_reflectionProbeGenerate") && DvarEnabled("r_reflectionProbeGenerateExit"))
    LeaveForIgnoredDrop(text);
  BeginError(text);
  if (level == ERR_SCRIPT_DROP) {
    g_consoleLineTerminated = true;
    com_hooks.terminateConsoleLine();
    Unwind(ERR_DROP);
  }
  g_consoleLineTerminated = false;
  Unwind(level);
}

void Com_ErrorPopup(com_error_level_t level, const char *fmt, ...) {
  char text[MAX_ERROR_MESSAGE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (!IsPopupLevel(level)) WrongLevel("Com_ErrorPopup", level, text);
  BeginError(text);
  if (level == ERR_MAPLOADERRORSUMMARY) {
    g_consoleLineTerminated = true;
    com_hooks.terminateConsoleLine();
    if (com_hooks.uiStarted() && Sys_IsMainThread()) {
      Com_SetErrorMessage(g_errorMessage);
      com_hooks.showLoadErrorSummary();
      EndReturningError();
      return;
    }
    if (Com_IsDedicated()) {
      Sys_Print("\n==========================\n");
      Sys_Print(g_errorMessage);
      Sys_Print("\n==========================\n");
      EndReturningError();
      return;
    }
    Unwind(ERR_MAPLOADERRORSUMMARY);
  }
  // ERR_SCRIPT and ERR_LOCALIZATION: a pop-up over the menus, else a drop.
  TerminateConsoleLine();
  if (com_hooks.uiStarted()) {
    Com_SetErrorMessage(g_errorMessage);
    if (Sys_IsMainThread()) com_hooks.openMenuById(0, 1);
    EndReturningError();
    return;
  }
  Unwind(ERR_DROP);
}

bool Com_IsNoticeMessage(const char *message) {
  static const char *const notices[] = {
      "EXE_SERVER_DISCONNECTED",  "EXE_DISCONNECTED",         "EXE_SERVERISFULL",
      "XBOXLIVE_SIGNEDOUTOFLIVE", "XBOXLIVE_CANTJOINSESSION", "XBOXLIVE_MPNOTALLOWED",
      "XBOXLIVE_MUSTLOGIN",       "MENU_RESETCUSTOMCLASSES",  "XBOXLIVE_NETCONNECTION",
  };
  for (const char *notice : notices)
    if (!strcasecmp(message, notice)) return true;
  return false;
}

void Com_SetErrorMessage(const char *message) {
  const char *title =
      g_errorLevel == ERR_SERVERDISCONNECT || Com_IsNoticeMessage(message) ? "MENU_NOTICE" : "MENU_ERROR";
  char text[MAX_ERROR_MESSAGE];
  I_strncpyz(text, Loc_LocalizeMessage(message, "error message", 0), sizeof(text));
  const dvar_t *errorMessage = Dvar_RegisterString("com_errorMessage", "", DVAR_ROM, "Most recent error message");
  const dvar_t *errorTitle =
      Dvar_RegisterString("com_errorTitle", "", DVAR_ROM, "Title of the most recent error message");
  const char *localizedTitle = Loc_LocalizeMessage(title, "error message", 0);
  Dvar_SetString(errorTitle, localizedTitle ? localizedTitle : "");
  Dvar_SetString(errorMessage, text);
  I_strncpyz(g_errorMessage, text, sizeof(g_errorMessage));
}

void Sys_RestoreDisplayAndGamma() {
  // No display mode or gamma is changed by the engine on Linux yet.
}

void Sys_Error(const char *fmt, ...) {
  // What the log holds reaches the disk before other threads stop (they may hold its locks then).
  Com_FlushLogFile();
  // The wait for the error lock is bounded: a quit holds it to the process's end, and a thread
  // that faults may be the one the holder waits for. The process ends here either way.
  for (int waitedMs = 0; !Sys_TryEnterCriticalSection(CRITSECT_COM_ERROR) && waitedMs < kFatalErrorLockWaitMs;
       ++waitedMs)
    Sys_Sleep(1);
  g_errorPending = true;
  Sys_SuspendOtherThreads();
  char text[MAX_ERROR_MESSAGE];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Sys_RestoreDisplayAndGamma();
  if (Com_IsDedicated() && Sys_IsMainThread()) {
    Sys_ShowConsole();
    Sys_Print("\n\n");
    Sys_Print(text);
    Sys_Print("\n");
    Sys_ConsoleShowError(text);
  } else {
    Sys_ConsoleShowError(text);
    Sys_DestroyConsole();
  }
  // A fatal error is not success.
  Sys_Exit(1);
}

void Sys_OutOfMemError(const char *fileName, int line) {
  Sys_EnterCriticalSection(CRITSECT_FATAL_ERROR);
  Com_Printf(CON_CHANNEL_SYSTEM, "Out of memory: filename '%s', line %d\n", fileName, line);
  char body[1024], title[256];
  I_strncpyz(body, Sys_EarlyLocalize("WIN_OUT_OF_MEM_BODY"), sizeof(body));
  I_strncpyz(title, Sys_EarlyLocalize("WIN_OUT_OF_MEM_TITLE"), sizeof(title));
  Sys_MessageBox(body, title, SYS_MB_OK, SYS_MB_ICON_ERROR, SYS_MB_ANSWER_OK);
  Sys_Exit(-1);
}

void Sys_DirectXInitError() {
  Sys_EnterCriticalSection(CRITSECT_FATAL_ERROR);
  char body[1024], title[256];
  I_strncpyz(body, Sys_EarlyLocalize("WIN_DIRECTX_INIT_BODY"), sizeof(body));
  I_strncpyz(title, Sys_EarlyLocalize("WIN_DIRECTX_INIT_TITLE"), sizeof(title));
  Sys_MessageBox(body, title, SYS_MB_OK, SYS_MB_ICON_ERROR, SYS_MB_ANSWER_OK);
  Sys_Exit(-1);
}
