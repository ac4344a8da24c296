#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "sys/sys_public.h"
#include "universal/com_error.h"
#include "universal/com_print.h"

// Least form: unwinding levels throw to the caller's recovery point; the level rules, clean-up
// and the repeated-error rule arrive with the error work.
static thread_local char g_errorMessage[4096];

const char *Com_GetErrorMessage() { return g_errorMessage; }

void Com_Error(com_error_level_t level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(g_errorMessage, sizeof(g_errorMessage), fmt, ap);
  va_end(ap);
  throw com_error_exception_t{level};
}

void Sys_Error(const char *fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  Sys_MessageBox(text, "Error", SYS_MB_OK, SYS_MB_ICON_ERROR, SYS_MB_ANSWER_OK);
  _Exit(1);
}

void Sys_OutOfMemError(const char *fileName, int line) {
  Sys_Error("Out of memory: filename '%s', line %d", fileName, line);
}
