#pragma once
// The file system of a benchmark, as a dedicated program's: the game folders under `root`/base, the
// per-user folders under `root`.
#include <cstdlib>
#include <string>

#include "database/database_public.h"
#include "universal/universal_public.h"

inline void Bench_StartFileSystem(const std::string &root) {
  const std::string base = root + "/base";
  setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
  Sys_InitMainThread();
  Dvar_RegisterInt("dedicated", 1, 0, 2, DVAR_NOFLAG, "bench");
  FS_RegisterDvars();
  Dvar_SetString(fs_basepath, base.c_str());
  Dvar_SetString(fs_homepath, base.c_str());
  Dvar_SetString(fs_localAppData, (root + "/user").c_str());
  FS_InitFilesystem();
}
