#pragma once
// The set-up the collision fuzz targets share: each input is written as one map file on disk.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"

namespace cmfuzz {

// Starts the main thread and a file system over a temporary folder, kept for the whole run, and
// returns the disk path of the map file at gamePath. registerDvars adds the target's own dvars
// before the file system starts.
inline std::string InitMapFile(const char *gamePath, void (*registerDvars)() = nullptr) {
  Sys_InitMainThread();
  Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
  if (registerDvars) registerDvars();
  static fixtures::GameFiles *files = new fixtures::GameFiles;  // kept for the whole run
  vkfixture::RemoveTreeAtExit(files->box.root);
  std::string osPath = fixtures::GamePath(gamePath);
  std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
  return osPath;
}

// Writes one input as the map file; false when it cannot be written.
inline bool WriteInput(const std::string &osPath, const uint8_t *data, size_t size) {
  FILE *f = fopen(osPath.c_str(), "wb");
  if (!f) return false;
  fwrite(data, 1, size, f);
  fclose(f);
  return true;
}

}  // namespace cmfuzz
