// Signals: SIGINT, SIGTERM and SIGHUP ask for the orderly quit; SIGSEGV, SIGBUS, SIGFPE and SIGABRT take the
// fatal path with a backtrace, on an alternate signal stack.
#include <execinfo.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
volatile sig_atomic_t g_quitRequested;
std::atomic<int> g_fatalSignal{0};

void QuitSignalHandler(int) { g_quitRequested = 1; }

void WriteRaw(const char *text) {
  ssize_t ignored = write(STDERR_FILENO, text, strlen(text));
  (void)ignored;
}

void FatalSignalHandler(int sig) {
  int expected = 0;
  if (!g_fatalSignal.compare_exchange_strong(expected, sig)) {
    // A fault while handling a fault: leave at once.
    _exit(128 + sig);
  }
  void *frames[64];
  const int count = backtrace(frames, 64);
  char line[128];
  snprintf(line, sizeof(line), "Fatal signal %d (%s)\nBacktrace:\n", sig, strsignal(sig));
  WriteRaw(line);
  backtrace_symbols_fd(frames, count, STDERR_FILENO);
  // The log gets it too (best effort: the process is ending anyway).
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "%s", line);
  if (char **symbols = backtrace_symbols(frames, count)) {
    for (int i = 0; i < count; ++i) Com_Printf(CON_CHANNEL_LOGFILEONLY, "  %s\n", symbols[i]);
  }
  Sys_Error("Unhandled exception caught\n");
}
}  // namespace

namespace {
// One thread's alternate signal stack: the fatal handler runs on it, so a stack overflow still
// reaches the fatal path. At thread exit the stack that was there before (a runtime's own, if any)
// is put back before ours is freed.
class AltSignalStack {
 public:
  void Install() {
    if (memory_) return;
    memory_ = malloc(kSize);
    if (!memory_) return;
    stack_t stack{};
    stack.ss_sp = memory_;
    stack.ss_size = kSize;
    if (sigaltstack(&stack, &previous_) != 0) {
      free(memory_);
      memory_ = nullptr;
    }
  }
  ~AltSignalStack() {
    if (!memory_) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory_) {
      if (previous_.ss_sp && !(previous_.ss_flags & SS_DISABLE)) {
        previous_.ss_flags = 0;
        sigaltstack(&previous_, nullptr);
      } else {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
      }
      free(memory_);
    }
  }

 private:
  static constexpr size_t kSize = 64 * 1024;
  void *memory_ = nullptr;
  stack_t previous_{};
};

thread_local AltSignalStack t_altSignalStack;
}  // namespace

void Sys_InstallAltSignalStack() { t_altSignalStack.Install(); }

void Sys_InstallSignalHandlers() {
  Sys_InstallAltSignalStack();
  // The first backtrace loads the unwinder (and allocates): do it now, not inside the handler.
  void *frames[1];
  backtrace(frames, 1);
  struct sigaction quit {};
  quit.sa_handler = QuitSignalHandler;
  sigemptyset(&quit.sa_mask);
  sigaction(SIGINT, &quit, nullptr);
  sigaction(SIGTERM, &quit, nullptr);
  // A closed terminal is the closed system console: quit as well.
  sigaction(SIGHUP, &quit, nullptr);
  struct sigaction fatal {};
  fatal.sa_handler = FatalSignalHandler;
  fatal.sa_flags = SA_ONSTACK;
  sigemptyset(&fatal.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) sigaction(sig, &fatal, nullptr);
  // A closed terminal or pipe is not a reason to die.
  signal(SIGPIPE, SIG_IGN);
}

bool Sys_QuitRequested() { return g_quitRequested != 0; }
void Sys_RequestQuit() { g_quitRequested = 1; }
