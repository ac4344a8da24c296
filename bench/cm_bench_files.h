#pragma once
// The set-up the collision benchmarks share: a file system over a temporary base folder (its archive
// holds the files the start-up checks) and a hunk; the maps go loose into "main_shared".
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "collision/collision_public.h"
#include "database/database_public.h"

namespace cm_bench {

struct GameFiles {
  std::string root, maps;
  // pattern is a mkdtemp pattern; registerDvars adds the benchmark's own dvars before the file
  // system starts; a content archive, when given, is searched as well.
  explicit GameFiles(const char *pattern, void (*registerDvars)() = nullptr, const char *contentArchive = nullptr) {
    std::string dir = pattern;
    root = mkdtemp(dir.data());
    const std::string base = root + "/base";
    maps = base + "/main_shared/";
    std::filesystem::create_directories(base + "/main");
    std::filesystem::create_directories(maps);
    zipFile zip = zipOpen64((base + "/main/vk_00.vkd").c_str(), APPEND_STATUS_CREATE);
    for (const char *name : {"fileSysCheck.cfg", "default_mp.cfg"}) {
      zip_fileinfo info{};
      zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
      zipWriteInFileInZip(zip, "//\n", 3);
      zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    if (contentArchive) std::filesystem::copy_file(contentArchive, base + "/main/vk_01.vkd");
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    Sys_InitMainThread();
    Dvar_RegisterInt("dedicated", 1, 0, 2, DVAR_NOFLAG, "bench");
    Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
    if (registerDvars) registerDvars();
    FS_RegisterDvars();
    Dvar_SetString(fs_basepath, base.c_str());
    Dvar_SetString(fs_homepath, base.c_str());
    Dvar_SetString(fs_localAppData, (root + "/user").c_str());
    FS_InitFilesystem();
    Hunk_Init();
  }
  ~GameFiles() {
    Hunk_Clear();
    FS_Shutdown();
    std::filesystem::remove_all(root);
  }
  GameFiles(const GameFiles &) = delete;
  GameFiles &operator=(const GameFiles &) = delete;
};

}  // namespace cm_bench
