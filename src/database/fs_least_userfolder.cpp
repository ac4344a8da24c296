// Least form of the per-user folder and the file-system calls of the error clean-up; the file
// system replaces it.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/fs.h"

bool FS_GetUserDataFolder(char *buffer, int size) {
  const char *data = getenv("XDG_DATA_HOME");
  int len;
  if (data && data[0] == '/') {
    len = snprintf(buffer, size, "%s/vkgame", data);
  } else {
    const char *home = getenv("HOME");
    if (!home || !home[0]) home = ".";
    len = snprintf(buffer, size, "%s/.local/share/vkgame", home);
  }
  return len > 0 && len < size;
}

bool FS_CreatePath(const char *path) {
  char folder[4096];
  const size_t len = strlen(path);
  if (len >= sizeof(folder)) return false;
  memcpy(folder, path, len + 1);
  for (char *p = folder + 1; *p; ++p) {
    if (*p != '/') continue;
    *p = 0;
    if (mkdir(folder, 0700) != 0 && errno != EEXIST) return false;
    *p = '/';
  }
  return true;
}

void FS_PureServerSetLoadedVkds(const char *, const char *) {}
void FS_ResetLoadStack() {}
