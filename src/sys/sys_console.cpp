// The system console is the terminal: engine output goes to standard output and lines typed on
// standard input become console-text events. The output box's bookkeeping is kept so that its
// limits behave as stated.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int CONSOLE_INPUT_SIZE = 512;
constexpr int CONSOLE_INPUT_BUDGET = 507;  // characters of pending input, newlines included
constexpr int CONSOLE_APPEND_MAX = 16383;
constexpr int CONSOLE_HELD_MAX = 16384;

std::mutex g_inputMutex;
char g_pendingInput[CONSOLE_INPUT_SIZE];
char g_returnedInput[CONSOLE_INPUT_SIZE];
char g_errorText[512];
int g_heldChars;
bool g_consoleCreated;

void *ConsoleInputThread(void *) {
  pthread_setname_np(pthread_self(), "ConsoleInput");
  char line[1025];
  while (fgets(line, sizeof(line), stdin)) {
    const size_t len = strlen(line);
    if (len && line[len - 1] == '\n') line[len - 1] = 0;
    else if (len == sizeof(line) - 1) {
      // Drop the rest of an over-long line.
      int c;
      while ((c = fgetc(stdin)) != EOF && c != '\n') {}
    }
    Sys_ConsoleAddInput(line);
  }
  return nullptr;
}
}  // namespace

void Sys_Print(const char *text) {
  // Only the main thread writes the console; a program that never recorded one (tools, tests)
  // prints from the thread it runs on.
  if (!Sys_IsMainThread() && Sys_MainThreadRecorded()) return;
  Sys_ConsoleAppend(text);
}

void Sys_CreateConsole() { g_consoleCreated = true; }
void Sys_ShowConsole() {
  if (!g_consoleCreated) Sys_CreateConsole();
}
void Sys_DestroyConsole() { g_consoleCreated = false; }

int Sys_CleanConsoleText(const char *text, char *dest, int destSize) {
  int out = 0;
  auto put = [&](char c) {
    if (out < destSize - 1) dest[out++] = c;
  };
  for (const char *p = text; *p; ++p) {
    if (*p == '\n' && p[1] == '\r') {
      put('\r');
      put('\n');
      ++p;
    } else if (*p == '\n' || *p == '\r') {
      put('\r');
      put('\n');
    } else if (*p == '^' && p[1] >= '0' && p[1] <= '9') {
      ++p;
    } else {
      put(*p);
    }
  }
  if (destSize > 0) dest[out] = 0;
  return out;
}

int Sys_ConsoleHeldChars() { return g_heldChars; }

void Sys_ConsoleAppend(const char *text) {
  const size_t len = strlen(text);
  if (len > CONSOLE_APPEND_MAX) text += len - CONSOLE_APPEND_MAX;
  static char cleaned[32768];
  const int cleanedLen = Sys_CleanConsoleText(text, cleaned, sizeof(cleaned));
  if (g_heldChars + cleanedLen > CONSOLE_HELD_MAX) g_heldChars = cleanedLen;
  else g_heldChars += cleanedLen;
  // The terminal keeps its own line ends: drop the carriage returns the output box needs.
  int out = 0;
  for (int i = 0; i < cleanedLen; ++i)
    if (cleaned[i] != '\r') cleaned[out++] = cleaned[i];
  fwrite(cleaned, 1, out, stdout);
  fflush(stdout);
}

void Sys_ConsoleAddInput(const char *line) {
  std::lock_guard<std::mutex> guard(g_inputMutex);
  const size_t held = strlen(g_pendingInput);
  if (held >= CONSOLE_INPUT_BUDGET) return;
  size_t room = CONSOLE_INPUT_BUDGET - held;
  size_t len = strlen(line);
  if (len + 1 > room) len = room - 1;  // cut the line, keep its newline
  memcpy(g_pendingInput + held, line, len);
  g_pendingInput[held + len] = '\n';
  g_pendingInput[held + len + 1] = 0;
}

const char *Sys_ConsoleInput() {
  std::lock_guard<std::mutex> guard(g_inputMutex);
  if (!g_pendingInput[0]) return nullptr;
  // Hand out one line at a time so that each becomes its own event.
  const char *newline = strchr(g_pendingInput, '\n');
  const size_t len = newline ? static_cast<size_t>(newline - g_pendingInput) + 1 : strlen(g_pendingInput);
  memcpy(g_returnedInput, g_pendingInput, len);
  g_returnedInput[len] = 0;
  memmove(g_pendingInput, g_pendingInput + len, strlen(g_pendingInput + len) + 1);
  return g_returnedInput;
}

void Sys_ConsoleShowError(const char *text) {
  snprintf(g_errorText, sizeof(g_errorText), "%s", text);
  Sys_MessageBox(g_errorText, "Error", SYS_MB_OK, SYS_MB_ICON_ERROR, SYS_MB_ANSWER_OK);
}

void Sys_StartConsoleInput() {
  static bool started;
  if (started) return;
  started = true;
  pthread_t thread;
  if (pthread_create(&thread, nullptr, ConsoleInputThread, nullptr) == 0) pthread_detach(thread);
}

// No splash on the terminal: the banner is printed instead.
void Sys_CreateSplashScreen() {}
void Sys_DestroySplashScreen() {}
