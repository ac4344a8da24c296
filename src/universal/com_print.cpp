#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

// Least form of the print sink: system console only. The routing rules (redirect, client
// console, log) arrive with the printing work.
void Com_PrintMessage(int channel, const char *text, int type) {
  (void)type;
  if (channel == CON_CHANNEL_LOGFILEONLY) return;
  if (text[0] == '^' && text[1]) text += 2;
  Sys_Print(text);
}

static void Com_VPrint(int channel, int type, const char *prefix, const char *fmt, va_list ap) {
  char buffer[4096];
  const size_t prefixLen = prefix ? strlen(prefix) : 0;
  if (prefixLen) memcpy(buffer, prefix, prefixLen + 1);
  vsnprintf(buffer + prefixLen, sizeof(buffer) - prefixLen, fmt, ap);
  Com_PrintMessage(channel, buffer, type);
}

void Com_Printf(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_DEFAULT, nullptr, fmt, ap);
  va_end(ap);
}

void Com_DPrintf(int channel, const char *fmt, ...) {
  const dvar_t *developer = Dvar_FindVar("developer");
  if (!developer || !developer->current.integer) return;
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_DEFAULT, nullptr, fmt, ap);
  va_end(ap);
}

void Com_PrintError(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_ERROR, strcasestr(fmt, "error") ? "^1" : "^1Error: ", fmt, ap);
  va_end(ap);
}

void Com_PrintWarning(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_WARNING, "^3", fmt, ap);
  va_end(ap);
}
