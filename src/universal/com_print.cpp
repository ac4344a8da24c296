// Printing: every message goes through Com_PrintMessage, which routes it to the remote-console
// redirect, the client console, the system console and the log by channel and message type.
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "sys/sys_public.h"
#include "universal/com_dvars.h"
#include "universal/com_hooks.h"
#include "universal/com_print.h"
#include "universal/dvar.h"
#include "universal/localize.h"
#include "universal/q_shared.h"
#include "universal/threads.h"

namespace {
// Formatted prints build their text in Com_VPrint and hand it to Com_PrintMessage, which either
// diverts it into the redirect buffer or passes it to the consoles and the log. The redirect state
// is guarded by CRITSECT_RD_BUFFER, log writes by CRITSECT_CONSOLE. The log opens lazily, on the
// first Com_LogPrint on the main thread that finds the file system ready. The info-string,
// command-line and number helpers keep no state of their own.
char *g_redirectBuffer;
int g_redirectSize;
redirect_flush_t g_redirectFlush;
int g_logFile;
// Set while the log is being opened, so a message printed by the open itself cannot start a second
// open; such a message misses the log.
bool g_openingLog;

const dvar_t *FindLanguage() { return Dvar_FindVar("loc_language"); }

void Com_VPrint(int channel, int type, const char *prefix, const char *fmt, va_list ap) {
  char buffer[4096];
  size_t prefixLen = prefix ? strlen(prefix) : 0;
  if (prefixLen) memcpy(buffer, prefix, prefixLen + 1);
  // Prefix and message share the buffer, so a long message is cut to what the prefix leaves: after
  // "^1Error: " (9 characters) the message starts at buffer[9].
  vsnprintf(buffer + prefixLen, sizeof(buffer) - prefixLen, fmt, ap);
  // Messages that also serve as error texts begin with the untranslated-text marker; a print is never
  // translated, so the marker would only reach the consoles and the log as a stray control byte.
  if (buffer[prefixLen] == LOC_TRANSLATE_OFF)
    memmove(buffer + prefixLen, buffer + prefixLen + 1, strlen(buffer + prefixLen));
  Com_PrintMessage(channel, buffer, type);
}
}  // namespace

void Com_BeginRedirect(char *buffer, int size, redirect_flush_t flush) {
  CriticalSectionGuard guard(CRITSECT_RD_BUFFER);
  g_redirectBuffer = buffer;
  g_redirectSize = size;
  g_redirectFlush = flush;
  // Com_PrintMessage finds the end of the held text with strlen, so the buffer must start as an
  // empty string.
  if (buffer && size > 0) buffer[0] = 0;
}

void Com_EndRedirect() {
  CriticalSectionGuard guard(CRITSECT_RD_BUFFER);
  // The last flush runs even when nothing is held, and under the lock.
  if (g_redirectFlush && g_redirectBuffer) g_redirectFlush(g_redirectBuffer);
  g_redirectBuffer = nullptr;
  g_redirectSize = 0;
  g_redirectFlush = nullptr;
}

void Com_PrintMessage(int channel, const char *text, int type) {
  {
    CriticalSectionGuard guard(CRITSECT_RD_BUFFER);
    if (g_redirectBuffer) {
      // While a redirect is set, log-only messages are dropped, not logged.
      if (channel == CON_CHANNEL_LOGFILEONLY) return;
      const int held = static_cast<int>(strlen(g_redirectBuffer));
      // One byte is kept for the terminator: with size 1024 and 1000 characters held, a text of 23
      // still fits and one of 24 flushes first.
      if (held + static_cast<int>(strlen(text)) > g_redirectSize - 1) {
        g_redirectFlush(g_redirectBuffer);
        g_redirectBuffer[0] = 0;
      }
      // Measured again because the flush may have emptied the buffer; a text longer than the whole
      // buffer is cut.
      const int room = g_redirectSize - static_cast<int>(strlen(g_redirectBuffer));
      I_strncpyz(g_redirectBuffer + strlen(g_redirectBuffer), text, room);
      return;
    }
  }
  // The client console gets the text with its colour code; until com_dedicated is registered it
  // gets nothing.
  if (channel != CON_CHANNEL_LOGFILEONLY && com_dedicated && !com_dedicated->current.integer)
    com_hooks.consolePrint(0, channel, text, 0, 0, type * 32);
  // The system console and the log take plain text, so a leading colour pair is skipped: "^3low"
  // becomes "low".
  if (text[0] == '^' && text[1]) text += 2;
  if (channel != CON_CHANNEL_LOGFILEONLY) {
    // CON_CHANNEL_DONT_FILTER is spared the visibility test only; with filtering on it must still
    // be open.
    const bool filtered = com_filter_output && com_filter_output->current.enabled &&
                          (!com_hooks.isChannelOpen(channel) ||
                           (channel != CON_CHANNEL_DONT_FILTER && !com_hooks.isChannelVisibleInSystemConsole(channel)));
    if (!filtered) Sys_Print(text);
  }
  if (channel != CON_CHANNEL_CONSOLEONLY && com_logfile && com_logfile->current.integer) Com_LogPrint(text);
}

void Com_LogPrint(const char *text) {
  // Opening the log prints a line that comes back here on the same thread, so this section has to
  // allow re-entry by its owner.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (!com_hooks.fileSystemReady()) return;
  if (!g_logFile) {
    Com_OpenLogFile();
    if (!g_logFile) return;
  }
  com_hooks.writeFile(text, static_cast<int>(strlen(text)), g_logFile);
  // Values above 1 flush after each message, at the cost of a flush per print.
  if (com_logfile && com_logfile->current.integer > 1) com_hooks.flushFile(g_logFile);
}

void Com_OpenLogFile() {
  // Other threads never open the log; their messages are left out until the main thread has opened
  // it.
  if (!Sys_IsMainThread() || g_openingLog) return;
  g_openingLog = true;
  const time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  const bool append = com_logAppend && com_logAppend->current.enabled;
  g_logFile = append ? com_hooks.openFileAppend("console_mp.log") : com_hooks.openFileWrite("console_mp.log");
  if (g_logFile) {
    char date[64];
    strftime(date, sizeof(date), "%a %b %d %H:%M:%S %Y\n", &local);
    char build[256];
    snprintf(build, sizeof(build), "%d %s %s CL(%s)", 4017, VK_BUILD_USER, "Mon Dec 14 10:20:30 2026", "100204");
    // Printed after g_logFile is set, so the nested Com_LogPrint finds an open file.
    Com_Printf(CON_CHANNEL_SYSTEM, "Build %s\nlogfile opened on %s\n", build, date);
  }
  g_openingLog = false;
}

void Com_CloseLogFile() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (g_logFile) {
    com_hooks.closeFile(g_logFile);
    // With the handle cleared, a later Com_LogPrint opens the log again.
    g_logFile = 0;
  }
}

void Com_FlushLogFile() {
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (g_logFile) com_hooks.flushFile(g_logFile);
}

bool Com_LogFileOpen() { return g_logFile != 0; }

void Com_Printf(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_DEFAULT, nullptr, fmt, ap);
  va_end(ap);
}

void Com_DPrintf(int channel, const char *fmt, ...) {
  if (!com_developer || !com_developer->current.integer) return;
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_DEFAULT, nullptr, fmt, ap);
  va_end(ap);
}

void Com_PrintError(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The format, not the finished text, is searched, ignoring case, so a message that already says
  // "error" gets only the colour.
  Com_VPrint(channel, MSG_TYPE_ERROR, strcasestr(fmt, "error") ? "^1" : "^1Error: ", fmt, ap);
  va_end(ap);
}

void Com_PrintWarning(int channel, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  Com_VPrint(channel, MSG_TYPE_WARNING, "^3", fmt, ap);
  va_end(ap);
}

void Info_Print(const char *s) {
  if (*s == '\\') ++s;
  while (*s) {
    // Keys and values longer than their 512-byte buffers are cut.
    char key[512], value[512];
    int len = 0;
    while (*s && *s != '\\') {
      // Excess characters are still consumed, so parsing resumes at the next backslash.
      if (len < 511) key[len++] = *s;
      ++s;
    }
    key[len] = 0;
    char line[1024];
    snprintf(line, sizeof(line), "%-20s", key);
    // A final key without a backslash after it has no value; "name\" instead prints an empty one.
    if (!*s) {
      Com_Printf(CON_CHANNEL_DONT_FILTER, "%s", line);
      Com_Printf(CON_CHANNEL_SYSTEM, "MISSING VALUE\n");
      return;
    }
    ++s;
    len = 0;
    while (*s && *s != '\\') {
      if (len < 511) value[len++] = *s;
      ++s;
    }
    value[len] = 0;
    if (*s) ++s;
    Com_Printf(CON_CHANNEL_DONT_FILTER, "%s%s\n", line, value);
  }
}

// Takes the current length, below 1024, and drops what does not fit, the closing quote included.
int Cmd_AppendQuotedArg(char *buffer, int length, const char *text, bool quote) {
  constexpr int LIMIT = 1024;
  bool needQuotes = false;
  if (quote) {
    needQuotes = !text[0];
    // Unsigned, so bytes above 127 don't count as blanks.
    for (const char *p = text; *p && !needQuotes; ++p)
      if (static_cast<unsigned char>(*p) <= ' ') needQuotes = true;
  }
  auto put = [&](char c) {
    if (length < LIMIT - 1) buffer[length++] = c;
  };
  if (needQuotes) put('"');
  for (const char *p = text; *p; ++p) put(*p);
  if (needQuotes) put('"');
  buffer[length] = 0;
  return length;
}

const char *Com_DecimalSeparator() {
  const dvar_t *language = FindLanguage();
  // Before the language dvar exists, numbers use a point.
  if (!language) return ".";
  switch (language->current.integer) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 7:
    case 14:
      return ",";
    default:
      return ".";
  }
}

void Com_FormatFloat(float value, char *buffer) {
  snprintf(buffer, 1024, "%.*f", 2, value);
  if (Com_DecimalSeparator()[0] == ',') {
    // Infinity and NaN print without a point, so the search can fail; otherwise 3.14159 becomes
    // "3,14".
    if (char *dot = strchr(buffer, '.')) *dot = ',';
  }
}
