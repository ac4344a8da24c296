// Reflection-probe generation: six faces of every probe that needs it rendered and read back from
// the device's back buffer, built into the probe's cube, and written with the kept probes into the
// per-user copy of the map through a temporary file; the installed map is left as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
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
}  // namespace
