// Least form of FS_CreatePath for the download layer, until the file-system work provides it.
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "database/fs.h"
#include "universal/com_print.h"

bool FS_CreatePath(const char *osPath) {
  if (strstr(osPath, "..") || strstr(osPath, "::")) {
    Com_PrintWarning(CON_CHANNEL_FILES, "WARNING: refusing to create relative path \"%s\"\n", osPath);
    return true;
  }
  const std::string path = osPath;
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/' && path[i] != '\\') continue;
    const std::string folder = path.substr(0, i);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) break;
  }
  return false;
}
