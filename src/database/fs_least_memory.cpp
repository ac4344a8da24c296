// Least form of the file-name hash and the load stack for the hunk's file-data table; the
// file-system work replaces these (they are weak so that its definitions win).
#include "database/fs.h"

__attribute__((weak)) int FS_HashFileName(const char *fname, int hashSize) {
  int32_t hash = 0;
  for (int i = 0; fname[i] && fname[i] != '.'; ++i) {
    int c = static_cast<signed char>(fname[i]);
    if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
    if (c == '\\') c = '/';
    hash = static_cast<int32_t>(static_cast<uint32_t>(hash) + static_cast<uint32_t>((i + 119) * c));
  }
  hash = hash ^ (hash >> 10) ^ (hash >> 20);
  return hash & (hashSize - 1);
}

__attribute__((weak)) int FS_LoadStack() { return 0; }
