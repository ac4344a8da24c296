// Least form of FS_GetUserDataFolder for benchmark automation, until the file-system work provides it:
// both folders are $XDG_DATA_HOME (default ~/.local/share) with the program's folder appended.
#include <cstdio>
#include <cstdlib>

#include "database/fs.h"

void FS_GetUserDataFolder(int folderId, char *out) {
  (void)folderId;
  const char *base = getenv("XDG_DATA_HOME");
  if (base && base[0]) {
    snprintf(out, 256, "%s/Corvane/TrhAfn", base);
  } else {
    const char *home = getenv("HOME");
    snprintf(out, 256, "%s/.local/share/Corvane/TrhAfn", home ? home : ".");
  }
}
