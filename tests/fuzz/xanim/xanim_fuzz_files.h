#pragma once
// The set-up the loose model and animation fuzz targets share: a file system and hunk over a
// temporary folder, one input written as one loose file, and a fresh hunk for every input.
#include <cstdint>
#include <filesystem>
#include <string>

#include <cstdio>

#include "fixtures/model_fixture.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace xfuzz {

// Starts everything once and returns the disk path of the input's game path.
inline std::string Init(const char *gamePath) {
  Sys_InitMainThread();
  Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
  Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
  static fixtures::GameFiles *files = new fixtures::GameFiles;  // kept for the whole run
  vkfixture::RemoveTreeAtExit(files->box.root);
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  std::string osPath = fixtures::GamePath(gamePath);
  std::filesystem::create_directories(std::filesystem::path(osPath).parent_path());
  return osPath;
}

// Writes the input and clears the hunk (and so the loose-file cache) of the previous one.
inline bool Begin(const std::string &osPath, const uint8_t *data, size_t size) {
  Hunk_Clear();
  FILE *f = fopen(osPath.c_str(), "wb");
  if (!f) return false;
  fwrite(data, 1, size, f);
  fclose(f);
  return true;
}

}  // namespace xfuzz
