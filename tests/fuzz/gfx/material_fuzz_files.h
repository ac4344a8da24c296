#pragma once
// What the material fuzz targets share: the engine state the loaders need, a small set of loose
// files (a pass-through state map, two shaders, a technique and a technique set) read from memory,
// and a shader cache in a temporary folder.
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
#include "materialwriter/materialwriter.h"
#include "universal/universal_public.h"

namespace material_fuzz {

inline std::map<std::string, std::string> &Files() {
  static std::map<std::string, std::string> files;
  return files;
}

// A valid raw material file naming the technique set "simple" with a constant and a texture.
inline std::string RawMaterialSeed() {
  materialwriter::Material m;
  m.name = "seed";
  m.techset = "simple";
  m.textures.push_back({"colorMap", "seed_c", 0x0A, 2});
  m.constants.push_back({"colorTint", {1, 1, 1, 1}});
  return materialwriter::Build(m);
}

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
  Sys_InitMainThread();
  Com_InitParse();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  Com_RegisterCommonDvars();
  R_RegisterDvars();
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
  std::string states;
  for (const char *state : stateMapStateNames) states += std::string(state) + " { default: passthrough; }\n";
  auto &files = Files();
  files["statemaps/default.sm"] = states;
  files["shaders/simple_vs"] =
      "layout(std140, binding = 0) uniform VertexConsts { layout(row_major) mat4 worldViewProjectionMatrix; };\n"
      "layout(location = 0) in vec4 position;\n"
      "void vs_main() { gl_Position = position * worldViewProjectionMatrix; }\n";
  files["shaders/simple_ps"] = "layout(std140, binding = 0) uniform PixelConsts { vec4 colorTint; };\n"
                               "layout(binding = 1) uniform sampler2D colorMap;\n"
                               "layout(location = 0) out vec4 fragColor;\n"
                               "void ps_main() { fragColor = colorTint * texture(colorMap, vec2(0)); }\n";
  files["techniques/simple.tech"] =
      "{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = material.colorTint; "
      "colorMap = material.colorMap; } vertex.position = code.position; }\n";
  files["techsets/simple.techset"] = "\"unlit\": \"lit\": simple;\n";
  R_SetFileReader([](const char *path, std::string *out) {
    auto it = Files().find(path);
    if (it == Files().end()) return false;
    *out = it->second;
    return true;
  });
  static char folder[] = "/tmp/vk_mats_fuzz_XXXXXX";
  if (mkdtemp(folder)) Material_SetShaderCacheRoot(folder);
  std::atexit([] { std::filesystem::remove_all(folder); });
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
