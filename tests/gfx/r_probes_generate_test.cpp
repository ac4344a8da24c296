// Reflection-probe generation: six faces of every probe that needs it rendered and read back from
// the device's back buffer, built into the probe's cube, and written with the kept probes into the
// per-user copy of the map through a temporary file; the installed map is left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/map_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_light_defs.h"
#include "gfx/world_fixture.h"
#include "gfx/r_cubemap_shot.h"
#include "gfx/r_probes.h"
#include "platform/gpu/gpu_public.h"
#include "universal/universal_public.h"

namespace {
constexpr const char *kMap = "maps/mp/probes.d3dbsp";

void Put32(std::string *out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>(v >> (8 * k)));
}
struct lump_in_t {
  uint32_t id;
  std::string bytes;
};
// A map file with a lump directory: the lumps in order, each padded to 4 bytes.
std::string MapFile(uint32_t version, const std::vector<lump_in_t> &lumps) {
  std::string out = "IBSP";
  Put32(&out, version);
  Put32(&out, static_cast<uint32_t>(lumps.size()));
  for (const lump_in_t &l : lumps) Put32(&out, l.id), Put32(&out, static_cast<uint32_t>(l.bytes.size()));
  for (const lump_in_t &l : lumps) {
    out += l.bytes;
    out.resize((out.size() + 3) & ~size_t{3}, '\0');
  }
  return out;
}
std::string ProbeRecord(float x, float y, float z, const char *colourCorrection, uint8_t texel) {
  std::string out(PROBE_RECORD_BYTES, static_cast<char>(texel));
  const float origin[3] = {x, y, z};
  memcpy(&out[0], origin, 12);
  char name[64] = {};
  strncpy(name, colourCorrection, sizeof(name) - 1);
  memcpy(&out[12], name, 64);
  return out;
}

// Each face's view is a clear to the colour of the wall it looks at, chosen by its forward axis:
// +x red, -x green, +y blue, -y yellow, +z white, -z a dark grey.
struct render_t {
  GpuDevice *device = nullptr;
  std::vector<gfx_view_def_t> views;
};
const float kWalls[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 1, 1}, {0.25f, 0.25f, 0.25f}};
int WallOf(const float forward[3]) {
  for (int axis = 0; axis < 3; ++axis) {
    if (forward[axis] > 0.5f) return axis * 2;
    if (forward[axis] < -0.5f) return axis * 2 + 1;
  }
  return -1;
}
void RenderFace(const gfx_view_def_t &view, void *data) {
  auto *r = static_cast<render_t *>(data);
  r->views.push_back(view);
  const int wall = WallOf(view.viewaxis[0]);
  const float colour[4] = {kWalls[wall][0], kWalls[wall][1], kWalls[wall][2], 1};
  r->device->Clear(r->device->BackBuffer(), colour);
}

class ProbeGeneration : public testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    R_ReflectionProbeRegisterDvars();
    R_ClearColorCorrectionData();
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = params.height = PROBE_FACE_VIEW_SIZE;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    render.device = device.get();
  }
  void TearDown() override { R_ClearColorCorrectionData(); }
  // The map as installed: in the base archive.
  void Install(const std::string &bytes) {
    sandbox.WriteBaseArchive({{kMap, bytes}});
    sandbox.Start();
  }
  std::string InstalledMap() {
    void *file = nullptr;
    const int size = FS_ReadFile(kMap, &file);
    if (size < 0 || !file) return "<none>";
    std::string bytes(static_cast<const char *>(file), static_cast<size_t>(size));
    FS_FreeFile(file);
    return bytes;
  }
  std::string UserMap() const { return sandbox.user + "/main/" + kMap; }

  vkfixture::FsSandbox sandbox;
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  render_t render;
};

TEST_F(ProbeGeneration, RenderedFacesLandInTheirCubeFacesOfThePerUserCopy) {
  const std::string installed =
      MapFile(31, {{7, "other"}, {41, ProbeRecord(0, 0, 64, "indoor", 0x55) + ProbeRecord(10, 20, 30, "", 0x11)},
                   {9, "tail lump"}});
  Install(installed);
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  // The first probe stands where a record does and keeps its texels; the second is new.
  const float origins[2][3] = {{0, 0, 64}, {100, -50, 40}};
  ASSERT_TRUE(R_GenerateReflectionProbes(device.get(), origins, 2, kMap, RenderFace, &render, nullptr));
  ASSERT_EQ(render.views.size(), 6u) << "one probe rendered";
  for (size_t f = 0; f < render.views.size(); ++f) {
    const gfx_view_def_t &v = render.views[f];
    EXPECT_EQ(WallOf(v.viewaxis[0]), static_cast<int>(f)) << "faces +x, -x, +y, -y, +z, -z in turn";
    EXPECT_EQ(v.vieworg[0], 100.0f);
    EXPECT_EQ(v.width, PROBE_FACE_VIEW_SIZE);
    EXPECT_FLOAT_EQ(v.tanHalfFovX, 1.0078125f);
  }
  EXPECT_FALSE(Dvar_FindVar("r_reflectionProbeGenerate")->current.enabled) << "generation ends";

  EXPECT_EQ(InstalledMap(), installed) << "the installed map is kept";
  EXPECT_FALSE(vkfixture::FileExists(UserMap() + ".tmp")) << "the temporary file is renamed";
  const std::string written = vkfixture::ReadWholeFile(UserMap());
  std::vector<probe_record_t> records;
  ASSERT_TRUE(R_ReadMapProbeRecords(reinterpret_cast<const uint8_t *>(written.data()), written.size(), &records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_STREQ(records[0].colorCorrection, "indoor");
  EXPECT_EQ(records[0].texels, std::vector<uint8_t>(PROBE_TEXEL_BYTES, 0x55));
  EXPECT_EQ(records[1].origin[1], -50.0f);
  EXPECT_STREQ(records[1].colorCorrection, "") << "the name of the record of the same index";
  // Each cube face's middle texel (blue, green, red, alpha) holds its own wall, at every level down
  // to 8 x 8 (wider cones reach the neighbouring faces below that).
  for (int face = 0; face < 6; ++face) {
    for (int level = 0; level <= 3; ++level) {
      const int n = PROBE_FACE_SIZE >> level;
      const uint8_t *t =
          records[1].texels.data() + R_ProbeLevelOffset(face, level) + (static_cast<size_t>(n / 2) * n + n / 2) * 4;
      const int expected[3] = {static_cast<int>(kWalls[face][2] * 255), static_cast<int>(kWalls[face][1] * 255),
                               static_cast<int>(kWalls[face][0] * 255)};
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(t[k], expected[k], level == 0 ? 1 : 12) << "face " << face << " level " << level << " channel " << k;
    }
  }
  // The lumps around the probe lump are kept in their order.
  const std::string expected = MapFile(31, {{7, "other"},
                                            {41, written.substr(12 + 24 + 8, 2 * PROBE_RECORD_BYTES)},
                                            {9, "tail lump"}});
  EXPECT_EQ(written, expected);
}

// Each face renders while the shot is at its size; once generation ends, done or failed, there is
// no shot going on (the frames after it draw their own views again).
TEST_F(ProbeGeneration, NoCubeMapShotOutlivesGeneration) {
  Install(MapFile(31, {{41, ""}}));
  struct sizes_t {
    render_t *render;
    std::vector<int> seen;
  } sizes{&render, {}};
  auto renderFace = [](const gfx_view_def_t &view, void *data) {
    auto *s = static_cast<sizes_t *>(data);
    s->seen.push_back(R_CubemapShotSize());
    RenderFace(view, s->render);
  };
  const float origin[1][3] = {{100, -50, 40}};
  ASSERT_TRUE(R_GenerateReflectionProbes(device.get(), origin, 1, kMap, renderFace, &sizes, nullptr));
  EXPECT_EQ(sizes.seen, std::vector<int>(6, PROBE_SHOT_EDGE));
  EXPECT_EQ(R_CubemapShotSize(), 0) << "after a generation that wrote the map";
  // A back buffer too small for a face: the first face fails to capture.
  std::unique_ptr<GpuDevice> small;
  gpu_device_params_t params;
  params.width = params.height = 8;
  ASSERT_EQ(instance->CreateDevice(params, &small), GPU_OK);
  render.device = small.get();
  sizes.seen.clear();
  EXPECT_FALSE(R_GenerateReflectionProbes(small.get(), origin, 1, kMap, renderFace, &sizes, nullptr));
  EXPECT_EQ(sizes.seen.size(), 1u);
  EXPECT_EQ(R_CubemapShotSize(), 0) << "after a generation whose capture failed";
  render.device = device.get();
}

TEST_F(ProbeGeneration, BadMapsAndNamesWriteNothing) {
  const std::string installed = MapFile(31, {{3, "x"}});
  Install(installed);
  // Another version, a damaged directory, no file: the probe lump can't be replaced.
  struct case_t {
    std::string file;
    const char *error;
  } cases[] = {{MapFile(22, {{41, ""}}), "You can only generate reflections for BSP version 31, but the BSP is version 22."},
               {MapFile(31, {{41, "abc"}}).substr(0, 20), "extends past its end"},
               {"IBSX", "not a map file"}};
  for (const case_t &c : cases) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(R_MapWithProbeLump(reinterpret_cast<const uint8_t *>(c.file.data()), c.file.size(), {}, &out, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  const std::string map = MapFile(31, {{41, ""}});
  const std::vector<uint8_t> bytes(map.begin(), map.end());
  for (const char *name : {"../escape.d3dbsp", "/abs.d3dbsp", ""}) EXPECT_FALSE(R_WriteGeneratedMap(name, bytes)) << name;
  EXPECT_FALSE(vkfixture::FileExists(sandbox.user + "/escape.d3dbsp"));
  // A missing map renders nothing.
  const float origin[1][3] = {{0, 0, 0}};
  EXPECT_FALSE(R_GenerateReflectionProbes(device.get(), origin, 1, "maps/mp/none.d3dbsp", RenderFace, &render, nullptr));
  EXPECT_TRUE(render.views.empty());
  // A map without probes gets an empty probe lump.
  ASSERT_TRUE(R_GenerateReflectionProbes(device.get(), origin, 0, kMap, RenderFace, &render, nullptr));
  EXPECT_EQ(vkfixture::ReadWholeFile(UserMap()), MapFile(31, {{3, "x"}, {41, ""}}));
}

// A probe-generation run on a loaded map: the world's own probes rendered through the renderer's
// frame on the device, the per-user copy of the map written, the run ended and, with the exit
// setting, the engine's quit queued.
class LoadedWorldGeneration : public testing::Test {
 protected:
  void SetUp() override {
    // The game folder (a member) started the file system first: the registry it runs on stays.
    Sys_InitMainThread();
    R_ReflectionProbeRegisterDvars();
    R_ClearColorCorrectionData();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), false);
    R_FreeLightDefs();
    materials.Install();
    models.Install();
    Cbuf_Init();
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = params.height = 320;  // room for a 256-pixel face and its border
    ASSERT_EQ(instance->CreateDevice(params, &dx.device), GPU_OK);
  }
  void TearDown() override {
    for (const char *name : {"r_reflectionProbeGenerate", "r_reflectionProbeGenerateExit", "r_reflectionProbeRegenerateAll"})
      Dvar_SetBoolByName(name, false);
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
    dx.device.reset();
    instance.reset();
    Cbuf_Init();
    R_ClearColorCorrectionData();
  }
  // The map installed with two probes of its own, at (100, 0, 0) and (200, 0, 0), their texels
  // every byte 1 and 2; then loaded as a client loads it.
  void LoadMap() {
    worldfix::RendererLumps r;
    r.surfaces = {worldfix::Quad(0, 0, 0, 64, 64, 0)};
    r.probeCount = 2;
    mapwriter::MapDescription desc = fixtures::SmallWorld();
    installed = worldfix::Map(desc, r);
    worldfix::LoadMapFile(kLoaded, installed);
    R_RegisterLightTweakDvars();
    int checksum = 0;
    R_LoadWorld(kLoaded, &checksum);
    ASSERT_NE(rgWorld, nullptr);
    ASSERT_EQ(rgWorld->reflectionProbes.size(), 3u) << "the default probe and the map's two";
  }
  std::string UserMap() const { return files.box.user + "/main/" + kLoaded; }
  std::vector<probe_record_t> WrittenRecords() const {
    const std::string written = vkfixture::ReadWholeFile(UserMap());
    std::vector<probe_record_t> records;
    EXPECT_TRUE(R_ReadMapProbeRecords(reinterpret_cast<const uint8_t *>(written.data()), written.size(), &records));
    return records;
  }
  static constexpr const char *kLoaded = "maps/mp/generate.d3dbsp";
  fixtures::GameFiles files;
  worldfix::Materials materials;
  worldfix::Models models;
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::vector<uint8_t> installed;
};

TEST_F(LoadedWorldGeneration, ARunRendersTheMapsProbesWritesTheUserCopyAndQueuesTheQuit) {
  LoadMap();
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  Dvar_SetBoolByName("r_reflectionProbeRegenerateAll", true);
  Dvar_SetBoolByName("r_reflectionProbeGenerateExit", true);
  R_GenerateReflectionProbes(5000);
  EXPECT_FALSE(Dvar_FindVar("r_reflectionProbeGenerate")->current.enabled) << "the run ends";
  EXPECT_EQ(Cbuf_PendingText(0), "quit\n") << "the engine's own quit, once";
  EXPECT_FALSE(vkfixture::FileExists(UserMap() + ".tmp"));
  const std::vector<probe_record_t> records = WrittenRecords();
  ASSERT_EQ(records.size(), 2u);
  for (int p = 0; p < 2; ++p) {
    EXPECT_EQ(records[p].origin[0], 100.0f * static_cast<float>(p + 1)) << "the world's probes in the map's order";
    ASSERT_EQ(records[p].texels.size(), static_cast<size_t>(PROBE_TEXEL_BYTES));
    EXPECT_NE(records[p].texels, std::vector<uint8_t>(PROBE_TEXEL_BYTES, static_cast<uint8_t>(p + 1)))
        << "probe " << p << " was rendered, not kept";
    // The world's probe shows the new texels at once.
    EXPECT_EQ(rgWorld->reflectionProbes[p + 1].texels, records[p].texels) << p;
  }
  // The installed map is left as it was.
  EXPECT_EQ(vkfixture::ReadWholeFile(fixtures::GamePath(kLoaded)), std::string(installed.begin(), installed.end()));
  // A second call finds the run over: nothing more is queued.
  R_GenerateReflectionProbes(6000);
  EXPECT_EQ(Cbuf_PendingText(0), "quit\n");
}

TEST_F(LoadedWorldGeneration, WithoutTheExitTheRunKeepsMatchingProbesAndQueuesNothing) {
  LoadMap();
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  R_GenerateReflectionProbes(5000);
  EXPECT_FALSE(Dvar_FindVar("r_reflectionProbeGenerate")->current.enabled);
  EXPECT_EQ(Cbuf_PendingText(0), "");
  const std::vector<probe_record_t> records = WrittenRecords();
  ASSERT_EQ(records.size(), 2u);
  for (int p = 0; p < 2; ++p)
    EXPECT_EQ(records[p].texels, std::vector<uint8_t>(PROBE_TEXEL_BYTES, static_cast<uint8_t>(p + 1)))
        << "probe " << p << " stands at its record's origin and keeps its texels";
}

TEST_F(LoadedWorldGeneration, OffOrWithoutAWorldNothingIsWrittenAndNoQuitIsQueued) {
  Dvar_SetBoolByName("r_reflectionProbeGenerateExit", true);
  // The setting off: nothing happens at all.
  {
    PrintCapture capture;
    R_GenerateReflectionProbes(5000);
    EXPECT_EQ(capture.Text(), "");
  }
  // On without a world: the run ends with its reason, and a failed run does not quit.
  rgWorld = nullptr;
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  PrintCapture capture;
  R_GenerateReflectionProbes(5000);
  EXPECT_NE(capture.Text().find("reflections can't be generated without a loaded world"), std::string::npos) << capture.Text();
  EXPECT_FALSE(Dvar_FindVar("r_reflectionProbeGenerate")->current.enabled) << "not tried again every frame";
  EXPECT_EQ(Cbuf_PendingText(0), "");
  // A world whose map file is gone: the same.
  LoadMap();
  ASSERT_EQ(remove(fixtures::GamePath(kLoaded).c_str()), 0);
  Dvar_SetBoolByName("r_reflectionProbeGenerate", true);
  R_GenerateReflectionProbes(5000);
  EXPECT_FALSE(Dvar_FindVar("r_reflectionProbeGenerate")->current.enabled);
  EXPECT_EQ(Cbuf_PendingText(0), "");
  EXPECT_FALSE(vkfixture::FileExists(UserMap()));
}
}  // namespace
