// The single-instance lock file and the texts of the message boxes shown before the engine runs.
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
// Lets one process per executable name run by keeping its process id in a lock file, and reads
// localization.txt for the message boxes shown on the way. The lock file's name must be set first,
// by Sys_BuildLockFileName or Sys_SetLockFileName: while it is empty, Sys_CheckSingleInstance lets
// the start go on and Sys_DeleteLockFile does nothing. Sys_LoadEarlyLocalization belongs before
// the check, as Sys_EarlyLocalize otherwise gives back the bare reference names.
char g_lockFileName[SYS_LOCK_FILE_NAME_SIZE];
bool g_safeModeRequested;
char g_earlyTexts[SYS_EARLY_LOCALIZATION_SIZE];
// Points into g_earlyTexts just after its first line; null means that no texts are loaded.
const char *g_earlyList;

const char *BaseName(const char *path) {
  const char *slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}
}  // namespace

const char *Sys_ExecutableName() {
  static char name[260];
  // The name is worked out once; a filled buffer marks it as known.
  if (!name[0]) {
    char path[4096];
    // readlink adds no terminating zero, hence the byte kept free for it.
    const ssize_t len = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (len > 0) {
      path[len] = 0;
      I_strncpyz(name, BaseName(path), sizeof(name));
    } else {
      I_strncpyz(name, "vkgame", sizeof(name));
    }
  }
  return name;
}

bool Sys_BuildLockFileName() {
  g_lockFileName[0] = 0;
  char base[260];
  I_strncpyz(base, Sys_ExecutableName(), sizeof(base));
  // Cuts at the first dot, so "game.x86" locks as "game". The cut is made in a copy, because
  // Sys_ExecutableName hands out its own buffer.
  if (char *dot = strchr(base, '.')) *dot = 0;
  char folder[SYS_LOCK_FILE_NAME_SIZE];
  if (!com_hooks.userDataFolder(FS_FOLDER_LOCAL_APPDATA, folder)) return false;
  const int len = snprintf(g_lockFileName, sizeof(g_lockFileName), "%s/__%s", folder, base);
  // snprintf returns the length it needed. A cut name would point to some other file, so it is
  // dropped and the name left empty.
  if (len < 0 || len >= static_cast<int>(sizeof(g_lockFileName))) {
    g_lockFileName[0] = 0;
    return false;
  }
  com_hooks.createPath(g_lockFileName);
  return true;
}

const char *Sys_GetLockFileName() { return g_lockFileName; }
void Sys_SetLockFileName(const char *name) { I_strncpyz(g_lockFileName, name, sizeof(g_lockFileName)); }
bool Sys_SafeModeRequested() { return g_safeModeRequested; }

// An id left in an old file may since belong to an unrelated program, so the executable's name
// decides. The folder does not matter, and an unreadable link counts as not running.
bool Sys_IsProcessRunningSameExe(int processId) {
  char link[64];
  snprintf(link, sizeof(link), "/proc/%d/exe", processId);
  char path[4096];
  const ssize_t len = readlink(link, path, sizeof(path) - 1);
  if (len <= 0) return false;
  path[len] = 0;
  // A replaced executable reads " (deleted)" after its name.
  if (char *deleted = strstr(path, " (deleted)")) *deleted = 0;
  return strcasecmp(BaseName(path), Sys_ExecutableName()) == 0;
}

// True means go on, false that another instance runs or the user cancelled.
bool Sys_CheckSingleInstance() {
  // The request is this check's answer (a process that checks again asks again).
  g_safeModeRequested = false;
  if (!g_lockFileName[0]) return true;
  const int self = static_cast<int>(getpid());
  const int fd = open(g_lockFileName, O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    unsigned char bytes[4];
    const ssize_t got = read(fd, bytes, 4);
    close(fd);
    // A file with fewer than four bytes holds no id and is replaced without a question.
    if (got == 4) {
      // Lowest byte first, as written below: 0x39, 0x05, 0, 0 is process 1337.
      const int stored =
          static_cast<int>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24);
      // This process's own id is no other instance; it leads to the question below, like an id
      // whose process has ended.
      if (stored != self && Sys_IsProcessRunningSameExe(stored)) return false;
      char body[1024], title[256];
      I_strncpyz(body, Sys_EarlyLocalize("WIN_IMPROPER_QUIT_BODY"), sizeof(body));
      I_strncpyz(title, Sys_EarlyLocalize("WIN_IMPROPER_QUIT_TITLE"), sizeof(title));
      switch (Sys_MessageBox(body, title, SYS_MB_YESNOCANCEL, SYS_MB_ICON_WARNING, SYS_MB_ANSWER_NO)) {
        case SYS_MB_ANSWER_CANCEL:
          return false;
        case SYS_MB_ANSWER_YES:
          g_safeModeRequested = true;
          break;
        default:
          break;
      }
    }
  }
  const int out = open(g_lockFileName, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const unsigned char bytes[4] = {static_cast<unsigned char>(self), static_cast<unsigned char>(self >> 8),
                                  static_cast<unsigned char>(self >> 16), static_cast<unsigned char>(self >> 24)};
  bool written = out >= 0 && write(out, bytes, 4) == 4;
  // Some file systems report a failed write only on close, so its result counts too.
  if (out >= 0 && close(out) != 0) written = false;
  if (!written) {
    Sys_EnterCriticalSection(CRITSECT_FATAL_ERROR);
    char body[1024], title[256];
    I_strncpyz(body, Sys_EarlyLocalize("WIN_DISK_FULL_BODY"), sizeof(body));
    I_strncpyz(title, Sys_EarlyLocalize("WIN_DISK_FULL_TITLE"), sizeof(title));
    Sys_MessageBox(body, title, SYS_MB_OK, SYS_MB_ICON_ERROR, SYS_MB_ANSWER_OK);
    Sys_Exit(-1);
  }
  return true;
}

// Does not look whose id is inside: call it only after the check has let this process go on, or
// another instance loses its lock.
void Sys_DeleteLockFile() {
  if (g_lockFileName[0]) unlink(g_lockFileName);
}

int Sys_LoadEarlyLocalization() {
  g_earlyList = nullptr;
  g_earlyTexts[0] = 0;
  FILE *file = fopen("localization.txt", "rb");
  // The installation folder is the executable's own: a start from elsewhere finds the texts there.
  if (!file && Sys_ExeFolder()[0]) file = fopen((std::string(Sys_ExeFolder()) + "/localization.txt").c_str(), "rb");
  if (!file) return 0;
  // A longer file is cut at the buffer's end.
  const size_t got = fread(g_earlyTexts, 1, sizeof(g_earlyTexts) - 1, file);
  fclose(file);
  g_earlyTexts[got] = 0;
  if (!got) return 0;
  char *newline = strchr(g_earlyTexts, '\n');
  if (newline) {
    *newline = 0;
    g_earlyList = newline + 1;
  } else {
    // Without a second line the list is the empty text at the end, and lookups fall back to the
    // reference.
    g_earlyList = g_earlyTexts + got;
  }
  return 0;  // the language of the first line is not used by the entry
}

const char *Sys_EarlyLocalize(const char *reference) {
  if (!g_earlyList) return va("%s", reference);
  const char *data = g_earlyList;
  Com_BeginParseSession("localization");
  const char *result = nullptr;
  for (;;) {
    char key[1024];
    // Copied because the next Com_Parse reuses the token's buffer.
    I_strncpyz(key, Com_Parse(&data), sizeof(key));
    if (!key[0]) break;
    const char *text = Com_Parse(&data);
    if (!strcasecmp(key, reference)) {
      result = va("%s", text);
      break;
    }
    // The parser gives an empty token at the end of the data, so an empty text ends the search as
    // well.
    if (!text[0]) break;
  }
  Com_EndParseSession();
  return result ? result : va("%s", reference);
}

void Sys_ClearEarlyLocalization() {
  g_earlyList = nullptr;
  g_earlyTexts[0] = 0;
}
