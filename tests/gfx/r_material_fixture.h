#pragma once
// Loose material files for the material tests: an in-memory file set the loaders read through,
// a shader cache in a temporary folder, and builders of raw material files.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_material.h"

class MaterialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    R_RegisterDvars();
    if (dvar_t *fastFiles = const_cast<dvar_t *>(Dvar_FindVar("useFastFile"))) Dvar_SetBool(fastFiles, false);
    Material_Shutdown();
    R_ClearMaterialLog();
    R_SetFileReader([this](const char *path, std::string *out) {
      auto it = files.find(path);
      if (it == files.end()) return false;
      *out = it->second;
      ++reads[path];
      return true;
    });
    cacheDir = vkfixture::MakeTempDir("mats_cache");
    Material_SetShaderCacheRoot(cacheDir);
    Material_SetShaderLibrary({});
  }
  void TearDown() override {
    Material_Shutdown();
    R_SetFileReader(nullptr);
    Material_SetShaderCacheRoot("");
    Image_SetRefusal(nullptr);
    vkfixture::RemoveTree(cacheDir);
  }
  // Whether some printed line contains `text`.
  static bool Logged(const std::string &text) {
    for (const std::string &line : R_MaterialLog())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
  static std::string LogText() {
    std::string all;
    for (const std::string &line : R_MaterialLog()) all += line;
    return all;
  }
  std::map<std::string, std::string> files;
  std::map<std::string, int> reads;
  std::string cacheDir;
};

// A state map whose every rule set passes the material's state through.
inline std::string PassthroughStateMap() {
  std::string text;
  for (const char *state : stateMapStateNames) text += std::string(state) + " { default: passthrough; }\n";
  return text;
}

// A vertex shader with a row-major matrix in its block and a colour output; a pixel shader that
// returns a material constant.
inline const char *kVertexShader = R"(
layout(std140, binding = 0) uniform VertexConsts { layout(row_major) mat4 worldViewProjectionMatrix; };
layout(location = 0) in vec4 position;
layout(location = 2) in vec4 color;
layout(location = 2) out vec4 outColor;
void vs_main() { gl_Position = position * worldViewProjectionMatrix; outColor = color; }
)";
inline const char *kPixelShader = R"(
layout(std140, binding = 0) uniform PixelConsts { vec4 colorTint; };
layout(location = 2) in vec4 inColor;
layout(location = 0) out vec4 fragColor;
void ps_main() { fragColor = inColor * colorTint; }
)";

// Raw material file writer.
struct RawMaterial {
  std::string name = "test";
  std::string techset = "simple";
  uint8_t flags = 0, sortKey = 0;
  uint32_t fileFlags = 0;
  uint16_t stateMapFlags = 0;
  uint32_t state[2] = {0x18004800, 2};
  struct Texture {
    std::string sampler, image;
    uint8_t samplerState, semantic;
  };
  std::vector<Texture> textures;
  struct Constant {
    std::string name;
    float v[4];
  };
  std::vector<Constant> constants;

  std::string Build() const {
    std::string out(64, '\0');
    auto put32 = [&](size_t at, uint32_t v) { memcpy(&out[at], &v, 4); };
    auto put16 = [&](size_t at, uint16_t v) { memcpy(&out[at], &v, 2); };
    auto addString = [&](const std::string &s) {
      const uint32_t at = static_cast<uint32_t>(out.size());
      out += s;
      out += '\0';
      return at;
    };
    out[8] = static_cast<char>(flags);
    out[9] = static_cast<char>(sortKey);
    put16(18, stateMapFlags);
    put32(32, fileFlags);
    put32(40, state[0]);
    put32(44, state[1]);
    put16(48, static_cast<uint16_t>(textures.size()));
    put16(50, static_cast<uint16_t>(constants.size()));
    const uint32_t textureTable = static_cast<uint32_t>(out.size());
    out.append(textures.size() * 12, '\0');
    const uint32_t constantTable = static_cast<uint32_t>(out.size());
    out.append(constants.size() * 20, '\0');
    put32(56, textureTable);
    put32(60, constantTable);
    put32(0, addString(name));
    put32(52, addString(techset));
    for (size_t i = 0; i < textures.size(); ++i) {
      const size_t at = textureTable + i * 12;
      const uint32_t samplerName = addString(textures[i].sampler);
      const uint32_t image = addString(textures[i].image);
      put32(at, samplerName);
      out[at + 4] = static_cast<char>(textures[i].samplerState);
      out[at + 5] = static_cast<char>(textures[i].semantic);
      put32(at + 8, image);
    }
    for (size_t i = 0; i < constants.size(); ++i) {
      const size_t at = constantTable + i * 20;
      put32(at, addString(constants[i].name));
      memcpy(&out[at + 4], constants[i].v, 16);
    }
    return out;
  }
};
