#pragma once
// Shared helpers of the memory tests.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "universal/universal_public.h"

// The core services the memory module uses, started once per test process.
inline void MemTest_InitCore() {
  static bool started;
  if (started) return;
  started = true;
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Dvar_Init();
  Cmd_Init();
}

// Runs f and expects Com_Error of the level with a message containing text.
template <typename F>
void ExpectComError(com_error_level_t level, const char *text, F &&f) {
  try {
    f();
    ADD_FAILURE() << "expected an error \"" << text << "\"";
  } catch (const com_error_exception_t &error) {
    EXPECT_EQ(error.level, level);
    EXPECT_NE(strstr(Com_GetErrorMessage(), text), nullptr) << Com_GetErrorMessage();
  }
}

// Fatal exits: the process ends with a non-zero status.
inline bool ExitedNonZero(int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }

// In a death test, sends the system console to standard error so that its lines can be matched.
inline void PrintToStderr() { dup2(STDERR_FILENO, STDOUT_FILENO); }
