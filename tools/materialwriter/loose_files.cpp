/*
 * Keeps a small set of renderer source files as text in one shared map and installs a reader that
 * answers the loaders' requests from it. StartLooseMaterials brings up the engine core first and
 * fills the map last. SimpleMaterial returns file bytes without storing them, so the caller
 * decides which path they are served under.
 */
#include "materialwriter/loose_files.h"

#include <cstdlib>
#include <filesystem>

#include "gfx/gfx_public.h"
#include "host/host_public.h"
#include "materialwriter/materialwriter.h"
#include "universal/universal_public.h"

namespace materialwriter {

// The function-local static gives the reader callback and outside callers the same map, so entries
// added after ServeLooseFiles are found too.
std::map<std::string, std::string> &LooseFiles() {
  static std::map<std::string, std::string> files;
  return files;
}

void ServeLooseFiles() {
  std::string states;
  for (const char *state : stateMapStateNames) states += std::string(state) + " { default: passthrough; }\n";
  auto &files = LooseFiles();
  files["statemaps/default.sm"] = states;
  files["shaders/simple_vs"] =
      "layout(std140, binding = 0) uniform VertexConsts { layout(row_major) mat4 worldViewProjectionMatrix; };\n"
      "layout(location = 0) in vec4 position;\n"
      "void vs_main() { gl_Position = position * worldViewProjectionMatrix; }\n";
  files["shaders/simple_ps"] = "layout(std140, set = 1, binding = 0) uniform PixelConsts { vec4 colorTint; };\n"
                               "layout(set = 1, binding = 1) uniform sampler2D colorMap;\n"
                               "layout(location = 0) out vec4 fragColor;\n"
                               "void ps_main() { fragColor = colorTint * texture(colorMap, vec2(0)); }\n";
  files["techniques/simple.tech"] =
      "{ stateMap default; vertexShader 3.0 simple_vs { } pixelShader 3.0 simple_ps { colorTint = material.colorTint; "
      "colorMap = material.colorMap; } vertex.position = code.position; }\n";
  files["techsets/simple.techset"] = "\"unlit\": \"lit\": simple;\n";
  // Paths must match a key exactly; an unknown one returns false and leaves `out` untouched.
  R_SetFileReader([](const char *path, std::string *out) {
    auto it = LooseFiles().find(path);
    if (it == LooseFiles().end()) return false;
    *out = it->second;
    return true;
  });
  static char folder[] = "/tmp/vk_mats_XXXXXX";
  // mkdtemp replaces the X's in place, so the array must be writable. It is static because the
  // capture-less exit handler reads it later.
  if (mkdtemp(folder)) {
    Material_SetShaderCacheRoot(folder);
    std::atexit([] { std::filesystem::remove_all(folder); });
  }
}

void StartLooseMaterials() {
  Sys_InitMainThread();
  Com_InitParse();
  Dvar_Init();
  Cbuf_Init();
  Cmd_Init();
  Com_RegisterCommonDvars();
  // The lookup follows the registration of the common dvars and tolerates a null result.
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
  ServeLooseFiles();
}

std::string SimpleMaterial(const std::string &name, unsigned sortKey) {
  Material m;
  m.name = name;
  m.techset = "simple";
  m.sortKey = static_cast<uint8_t>(sortKey);
  m.textures.push_back({"colorMap", name + "_c", 0x0A, 2});
  m.constants.push_back({"colorTint", {1, 1, 1, 1}});
  return Build(m);
}

}  // namespace materialwriter
