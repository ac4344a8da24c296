// The system console is the terminal: engine output goes to standard output and lines typed on
// standard input become console-text events. The output box's bookkeeping is kept so that its
// limits behave as stated.
#include <pthread.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
constexpr int CONSOLE_APPEND_MAX = 16383;
constexpr int CONSOLE_HELD_MAX = 16384;

// Typed lines wait here in arrival order, however many come at once; a line over the console's
// line limit is kept only as its length, so that the main thread can say it was refused.
struct console_line_t {
  std::string text;
  size_t refusedLength;  // 0 for a line that runs
};
std::mutex g_inputMutex;
std::deque<console_line_t> g_inputLines;
std::string g_returnedInput;
char g_errorText[512];
int g_heldChars;
bool g_consoleCreated;

void QueueLine(std::string text, size_t length) {
  std::lock_guard<std::mutex> guard(g_inputMutex);
  if (length > SYS_CONSOLE_LINE_LIMIT) g_inputLines.push_back({std::string(), length});
  else g_inputLines.push_back({std::move(text), 0});
}

void *ConsoleInputThread(void *) {
  pthread_setname_np(pthread_self(), "ConsoleInput");
  std::string line;
  size_t length = 0;
  bool open = false;
  // A NUL ends the command typed before it; the rest of that line is dropped, and the next line
  // stays its own (read by bytes: a text reader would lose the line's end behind the NUL).
  bool cut = false;
  for (int c; (c = getc(stdin)) != EOF;) {
    if (c == '\n') {
      QueueLine(std::move(line), length);
      line.clear();
      length = 0;
      open = cut = false;
      continue;
    }
    open = true;
    if (c == 0) cut = true;
    if (cut) continue;
    // An over-long line is counted, not stored: its text is never run.
    if (length < SYS_CONSOLE_LINE_LIMIT) line.push_back(static_cast<char>(c));
    ++length;
  }
  if (open) QueueLine(std::move(line), length);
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
  cleaned[out] = 0;
  const std::string shown = Sys_EscapeControlBytes(cleaned);
  fwrite(shown.data(), 1, shown.size(), stdout);
  fflush(stdout);
}

std::string Sys_EscapeControlBytes(const char *text) {
  // A value or a typed line may hold escape sequences; the terminal shows them, never obeys them.
  std::string shown;
  for (const char *p = text; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      char escaped[8];
      snprintf(escaped, sizeof(escaped), "\\x%02x", c);
      shown += escaped;
    } else {
      shown += static_cast<char>(c);
    }
  }
  return shown;
}

void Sys_ConsoleAddInput(const char *line) {
  const size_t len = strlen(line);
  QueueLine(std::string(line, len), len);
}

bool Sys_ConsoleQuitTyped() {
  std::lock_guard<std::mutex> guard(g_inputMutex);
  for (const console_line_t &line : g_inputLines) {
    const char *text = line.text.c_str();
    while (*text == ' ' || *text == '\t') ++text;
    if (strncasecmp(text, "quit", 4)) continue;
    text += 4;
    while (*text == ' ' || *text == '\t' || *text == ';' || *text == '\r') ++text;
    if (!*text) return true;
  }
  return false;
}

int Sys_ConsolePendingLength() {
  std::lock_guard<std::mutex> guard(g_inputMutex);
  if (g_inputLines.empty()) return -1;
  return static_cast<int>(g_inputLines.front().text.size()) + 1;
}

const char *Sys_ConsoleInput() {
  {
    console_line_t line;
    {
      std::lock_guard<std::mutex> guard(g_inputMutex);
      if (g_inputLines.empty()) return nullptr;
      line = std::move(g_inputLines.front());
      g_inputLines.pop_front();
    }
    if (line.refusedLength) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "console line of %zu characters refused: the limit is %i\n",
                     line.refusedLength, SYS_CONSOLE_LINE_LIMIT);
      // The next line waits for the next call, which checks its room again.
      return nullptr;
    }
    g_returnedInput = std::move(line.text);
    g_returnedInput += '\n';
    return g_returnedInput.c_str();
  }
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
