#pragma once
// What the material fuzz targets share: the engine state the loaders need and the smallest set of
// loose files, served from memory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_material.h"
#include "host/host_public.h"
#include "materialwriter/loose_files.h"
#include "universal/universal_public.h"

namespace material_fuzz {

inline std::map<std::string, std::string> &Files() { return materialwriter::LooseFiles(); }

inline std::string RawMaterialSeed() { return materialwriter::SimpleMaterial("seed"); }

// Writes the target's seed inputs into the folder VK_MATERIAL_FUZZ_SEEDS names (the test command's
// corpus), so that a short run starts from inputs that load.
inline void WriteSeeds(const std::vector<std::string> &seeds) {
  const char *folder = getenv("VK_MATERIAL_FUZZ_SEEDS");
  if (!folder) return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(folder) + "/seed" + std::to_string(i);
    if (FILE *f = fopen(path.c_str(), "wb")) {
      fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      fclose(f);
    }
  }
}

inline void Init() {
  if (!freopen("/dev/null", "w", stdout)) return;
  materialwriter::StartLooseMaterials();
  R_RegisterDvars();
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
}

// Runs one input; errors (drop or fatal) end the input, never the run.
template <typename F>
void Run(F f) {
  try {
    RecoveryPoint recovery;
    f();
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
    Com_ResetParseSessions();
  }
}

}  // namespace material_fuzz
