// Least forms of seeking, overwriting and the file-opened flag for the map loaders; the file-system
// work replaces this file.
#include <cstdio>

#include "database/fs.h"

int com_fileAccessed;

int FS_Seek(fileHandle_t f, long offset, int origin) {
  // The least handles are private to the least file system: only forward skips are possible here.
  if (origin != FS_SEEK_CUR || offset < 0) return -1;
  char scratch[4096];
  while (offset > 0) {
    const int chunk = offset > static_cast<long>(sizeof(scratch)) ? static_cast<int>(sizeof(scratch)) : static_cast<int>(offset);
    if (FS_Read(scratch, chunk, f) != chunk) return -1;
    offset -= chunk;
  }
  return 0;
}

fileHandle_t FS_FOpenFileOverWrite(const char *qpath) {
  FILE *probe = fopen(qpath, "rb");
  if (!probe) return 0;
  fclose(probe);
  return FS_FOpenFileWrite(qpath);
}
