#pragma once
// Error levels and recovery: an unwinding Com_Error throws com_error_exception_t, which only
// recovery points (start-up, each frame, the menus' restart, the database and stream threads) catch.
#include "universal/com_types.h"

constexpr int MAX_ERROR_MESSAGE = 4096;

enum com_error_level_t : int {
  ERR_FATAL = 0,
  ERR_DROP = 1,
  ERR_SERVERDISCONNECT = 2,
  ERR_DISCONNECT = 3,
  ERR_SCRIPT = 4,
  ERR_SCRIPT_DROP = 5,
  ERR_LOCALIZATION = 6,
  ERR_MAPLOADERRORSUMMARY = 7,
};

struct com_error_exception_t {
  com_error_level_t level;
};

// Marks the calling thread's recovery point for as long as it lives: construct it inside the try
// block whose catch of com_error_exception_t is the recovery. An unwinding error on a thread without
// one is a system error.
class RecoveryPoint {
 public:
  RecoveryPoint();
  ~RecoveryPoint();
  RecoveryPoint(const RecoveryPoint &) = delete;
  RecoveryPoint &operator=(const RecoveryPoint &) = delete;
};

// The levels that always unwind (fatal, drop, the disconnections, the console-line drop): the
// caller never carries on. A pop-up level passed here is a fatal misuse.
VK_NORETURN void Com_Error(com_error_level_t level, const char *fmt, ...) VK_PRINTF(2, 3);
// The pop-up levels (ERR_SCRIPT, ERR_LOCALIZATION, ERR_MAPLOADERRORSUMMARY): the message is shown
// and the call returns where the level allows it (the menus run; a load error on a dedicated
// server), otherwise it unwinds like Com_Error. Any other level passed here is a fatal misuse.
void Com_ErrorPopup(com_error_level_t level, const char *fmt, ...) VK_PRINTF(2, 3);
// For callers that catch an error outside the engine's own recovery points (tools, tests): the
// error is handled, so the next one is not taken for an error raised during the handling.
void Com_ResetErrorState();
// True between an error and the end of its clean-up.
bool Com_ErrorIsPending();
com_error_level_t Com_ErrorLevel();
// The message of the error being handled (valid after an unwind, until the clean-up).
const char *Com_GetErrorMessage();
void Com_SetErrorMessage(const char *message);
bool Com_IsNoticeMessage(const char *message);
// Clears the mark that the console's current line was ended by an error (the level reset does it).
void Com_ClearErrorConsoleLineMark();
// For the host's clean-up: the mark, ending the console line once, replacing the message, and the
// end of the handling (the mark and the pending flag cleared).
bool Com_ErrorConsoleLineTerminated();
void Com_TerminateErrorConsoleLine();
void Com_ReplaceErrorMessage(const char *message);
void Com_EndErrorHandling();
// Back to the state before the first recovery point: no error pending, and errors on threads
// without a recovery point unwind as outside the engine (test binaries run many starts of the
// engine in one process).
void Com_ForgetRecoveryPoints();

VK_NORETURN void Sys_Error(const char *fmt, ...) VK_PRINTF(1, 2);
VK_NORETURN void Sys_OutOfMemError(const char *fileName, int line);
VK_NORETURN void Sys_DirectXInitError();
void Sys_RestoreDisplayAndGamma();
