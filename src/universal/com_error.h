#pragma once
// Error levels and recovery: an unwinding Com_Error throws com_error_exception_t, which only
// recovery points (start-up, each frame, the menus' restart, the database and stream threads) catch.
#include "universal/com_types.h"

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

void Com_Error(com_error_level_t level, const char *fmt, ...) VK_PRINTF(2, 3);
VK_NORETURN void Sys_Error(const char *fmt, ...) VK_PRINTF(1, 2);
VK_NORETURN void Sys_OutOfMemError(const char *fileName, int line);
// The message of the error being handled (valid after an unwind, until the clean-up).
const char *Com_GetErrorMessage();
