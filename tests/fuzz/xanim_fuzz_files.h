#pragma once
// The set-up the loose model and animation fuzz targets share: a file system and hunk over a
// temporary folder, one input written as one loose file, and a fresh hunk for every input.
#include <cstdint>
#include <filesystem>
#include <string>

#include "cm_fuzz_map.h"
#include "fixtures/model_fixture.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace xfuzz {

// Starts everything once and returns the disk path of the input's game path.
inline std::string Init(const char *gamePath) {
  Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
  std::string osPath = cmfuzz::InitMapFile(gamePath);
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  return osPath;
}

// Writes the input and clears the hunk (and so the loose-file cache) of the previous one.
inline bool Begin(const std::string &osPath, const uint8_t *data, size_t size) {
  Hunk_Clear();
  return cmfuzz::WriteInput(osPath, data, size);
}

}  // namespace xfuzz
