// "profiles/active.txt": whatever the file holds, the name taken from it is empty or a plain
// profile name that is the file's first word, so no profile path leaves the profiles folder.
#include <cstring>
#include <string>

#include "client/cl_stats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  char name[PROFILE_NAME_MAX + 1];
  memset(name, 0x7f, sizeof(name));
  const char *text = reinterpret_cast<const char *>(data);
  const bool found = Profile_ParseActiveName(text, static_cast<int>(size), name);
  const size_t length = strnlen(name, sizeof(name));
  if (length >= sizeof(name)) __builtin_trap();
  if (!found) {
    if (length) __builtin_trap();
    return 0;
  }
  if (!Profile_IsPlainName(name) || !strcmp(name, "..") || !strcmp(name, ".")) __builtin_trap();
  if (strchr(name, '/') || strchr(name, '\\')) __builtin_trap();
  const std::string all(text, strnlen(text, size));
  const size_t start = all.find_first_not_of(" \t\r\n");
  if (start == std::string::npos || all.compare(start, length, name) != 0) __builtin_trap();
  char path[256];
  Profile_FormatPathFor(path, sizeof(path), name, "%s", "mpdata");
  if (strncmp(path, "profiles/", 9) != 0 || strstr(path, "/../")) __builtin_trap();
  return 0;
}
