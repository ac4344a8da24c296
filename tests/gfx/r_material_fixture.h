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
#include "materialwriter/materialwriter.h"

class MaterialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    R_RegisterDvars();
    if (dvar_t *fastFiles = const_cast<dvar_t *>(Dvar_FindVar("useFastFile"))) Dvar_SetBool(fastFiles, false);
    // The shader path as registered: an earlier case may leave the shader model 2.0 path in use,
    // whose techniques load other programs.
    if (const dvar_t *inUse = Dvar_FindVar("r_rendererInUse")) Dvar_SetInt(inUse, inUse->reset.integer);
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

// The file system over the packed default content (no fast files), with a scratch shader cache.
inline std::string StartOnTheDefaultContent(const char *cacheTag) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  R_RegisterDvars();
  if (const dvar_t *fastFiles = Dvar_FindVar("useFastFile")) Dvar_SetBool(fastFiles, false);
  Dvar_SetInt(com_dedicated, 1);
  FS_InitFilesystem();
  R_SetFileReader(nullptr);
  const std::string cache = vkfixture::MakeTempDir(cacheTag);
  Material_SetShaderCacheRoot(cache);
  R_ClearMaterialLog();
  return cache;
}

// A device of the given size on `instance` (a failure fails the test and gives null).
inline std::unique_ptr<GpuDevice> MakeDevice(GpuInstance *instance, uint32_t width, uint32_t height) {
  std::unique_ptr<GpuDevice> device;
  gpu_device_params_t params;
  params.width = width;
  params.height = height;
  EXPECT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  return device;
}
// The Vulkan instance of the real-backend tests, with the validation layer; null with the reason to
// skip where none can be made.
inline std::unique_ptr<GpuInstance> ValidatedVulkanInstance(std::string *whyNot) {
  if (!Gpu_VulkanBuilt()) {
    *whyNot = "built without the Vulkan backend";
    return nullptr;
  }
  std::string error;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateVulkanInstance(true, nullptr, &error);
  if (!instance) *whyNot = "no Vulkan device here: " + error;
  else EXPECT_TRUE(Gpu_ValidationActive()) << "the validation layer is not installed";
  return instance;
}

// Clears `target` to black, draws the material's unlit technique over `vertices` in one frame and
// reads the target back (empty, with a failure, when a step fails).
inline std::vector<uint8_t> DrawAndReadBack(GpuDevice *device, gpu_image_t target, const material_t *m,
                                            const std::vector<r_vertex_t> &vertices) {
  std::vector<uint8_t> pixels;
  uint32_t w = 0, h = 0;
  const float black[4] = {0, 0, 0, 1};
  if (device->BeginFrame() != GPU_OK) return pixels;
  device->Clear(target, black);
  const gpu_result_t drawn =
      R_DrawMaterial(device, target, m, TECHNIQUE_UNLIT, vertices.data(), static_cast<int>(vertices.size()));
  EXPECT_EQ(drawn, GPU_OK);
  EXPECT_EQ(device->Present(), GPU_OK);
  EXPECT_EQ(device->ReadBack(target, &pixels, &w, &h), GPU_OK);
  return pixels;
}

// Two triangles over the whole target, texture coordinates 0..1 from the top left.
inline std::vector<r_vertex_t> TexturedQuad() {
  const float corners[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
  std::vector<r_vertex_t> v(6);
  for (int i = 0; i < 6; ++i) {
    const float x = corners[i][0], y = corners[i][1];
    v[i] = {{x, y, 0.5f, 1.0f}, {255, 255, 255, 255}, {(x + 1) / 2, (1 - y) / 2}, {0, 0, 0, 0}};
  }
  return v;
}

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

// The technique "simple" over the shaders simple_vs and simple_ps with `pixelArgs` as the pixel
// stage's arguments, and the files it reads: the pass-through state map "default" and both shaders.
inline std::string SimpleTechnique(const std::string &pixelArgs) {
  return "{\n  stateMap default;\n  vertexShader 3.0 simple_vs\n  {\n  }\n  pixelShader 3.0 simple_ps\n  {\n" +
         pixelArgs + "  }\n  vertex.position = code.position;\n  vertex.color[0] = code.color;\n}\n";
}
inline void AddSimpleTechniqueFiles(std::map<std::string, std::string> &files, const std::string &pixelArgs) {
  files["statemaps/default.sm"] = PassthroughStateMap();
  files["shaders/simple_vs"] = kVertexShader;
  files["shaders/simple_ps"] = kPixelShader;
  files["techniques/simple.tech"] = SimpleTechnique(pixelArgs);
}

// A raw material file with the tests' defaults (named "test", technique set "simple").
struct RawMaterial : materialwriter::Material {
  RawMaterial() {
    name = "test";
    techset = "simple";
  }
  std::string Build() const { return materialwriter::Build(*this); }
};
