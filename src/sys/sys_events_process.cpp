// Process operations of the system layer: opening a web address in the desktop's browser, and a
// program to start once the process has quit. Programs are started directly, never through a
// shell, so no text can become a shell command.
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

extern char **environ;

namespace {
constexpr int PROCESS_ON_EXIT_SIZE = 1024;
char g_processOnExit[PROCESS_ON_EXIT_SIZE];

bool SpawnProcess(const char *const *argv) {
  pid_t pid;
  const int result = posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char *const *>(argv), environ);
  if (result != 0) {
    errno = result;
    return false;
  }
  return true;
}

sys_spawn_fn_t g_spawn = SpawnProcess;

bool StartsWithNoCase(const char *text, const char *prefix) {
  return !I_strnicmp(text, prefix, static_cast<int>(strlen(prefix)));
}
}  // namespace

void Sys_SetSpawnHandler(sys_spawn_fn_t handler) { g_spawn = handler ? handler : SpawnProcess; }

bool Sys_IsOpenableAddress(const char *target) {
  if (!target) return false;
  const char *rest;
  if (StartsWithNoCase(target, "http://")) rest = target + 7;
  else if (StartsWithNoCase(target, "https://")) rest = target + 8;
  else return false;
  if (!*rest || *rest == '/') return false;  // an address needs a host
  // Blanks and control characters have no place in an address; refusing them keeps the browser
  // from reading the text as several arguments or options.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(target); *p; ++p)
    if (*p <= ' ' || *p == 0x7f) return false;
  return true;
}

void Sys_ShellOpenAndQuit(const char *target) {
  if (!Sys_IsOpenableAddress(target)) {
    Com_Printf(CON_CHANNEL_SYSTEM, "Refusing to open \"%s\": only http and https addresses are opened.\n",
               target ? target : "");
    Com_Error(ERR_DROP, "EXE_ERR_COULDNT_OPEN_URL\x15%s", target ? target : "");
  }
  const char *argv[] = {"xdg-open", target, nullptr};
  if (!g_spawn(argv)) Com_Error(ERR_DROP, "EXE_ERR_COULDNT_OPEN_URL\x15%s", target);
  Cbuf_AddText(0, "quit\n");
}

void Sys_QueueExecAndQuit(const char *program) {
  char cwd[PROCESS_ON_EXIT_SIZE];
  if (!getcwd(cwd, sizeof(cwd))) cwd[0] = 0;
  // A cut path could name another program: one that does not fit is not stored.
  if (Com_sprintf(g_processOnExit, sizeof(g_processOnExit), "%s/%s", cwd, program) < 0) {
    g_processOnExit[0] = 0;
    Com_Printf(CON_CHANNEL_SYSTEM, "The program to start after quitting has too long a path: %s\n", program);
    return;
  }
  Cbuf_AddText(0, "quit\n");
}

const char *Sys_GetProcessOnExit() { return g_processOnExit; }

void Sys_StartProcessOnExit() {
  if (!g_processOnExit[0]) return;
  const char *argv[] = {g_processOnExit, nullptr};
  if (g_spawn(argv)) return;
  const int code = errno;
  // The quit goes on: a drop error here would return into an engine already shut down.
  Com_Printf(CON_CHANNEL_ERROR, "EXE_ERR_COULDNT_START_PROCESS\x15%s\n%s\n%08x\n", g_processOnExit, strerror(code),
             static_cast<unsigned int>(code));
}
