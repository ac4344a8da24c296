#include "gfx/r_light_grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/print_capture.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_world_surfaces.h"
#include "universal/universal_public.h"

namespace {
void Put16(std::vector<uint8_t> &d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}

// A grid over x rows and y columns with one row (x = row) of `cols` columns, each with `zCount`
// heights from zStart, entry e having colour set e % colourSets and the given primary light.
gfx_light_grid_t OneRowGrid(uint16_t row, uint16_t colStart, uint16_t cols, uint16_t zStart, uint8_t zCount,
                            int colourSets, uint8_t primary) {
  gfx_light_grid_t grid{};
  grid.rowAxis = 0;
  grid.colAxis = 1;
  grid.mins[0] = row, grid.maxs[0] = static_cast<uint16_t>(row + 1);
  grid.mins[1] = colStart, grid.maxs[1] = static_cast<uint16_t>(colStart + cols - 1);
  grid.mins[2] = zStart, grid.maxs[2] = static_cast<uint16_t>(zStart + zCount - 1);
  grid.rowDataStart = {0, 0xFFFF};  // the next row has no data
  std::vector<uint8_t> &d = grid.rawRowData;
  Put16(d, colStart), Put16(d, cols), Put16(d, zStart), Put16(d, zCount);
  Put16(d, 0), Put16(d, 0);  // first entry
  d.push_back(static_cast<uint8_t>(cols)), d.push_back(zCount), d.push_back(0);
  for (int e = 0; e < cols * zCount; ++e) {
    const uint16_t colour = static_cast<uint16_t>(e % colourSets);
    grid.entries.push_back(static_cast<uint8_t>(colour)), grid.entries.push_back(static_cast<uint8_t>(colour >> 8));
    grid.entries.push_back(primary), grid.entries.push_back(0);
  }
  grid.colors.resize(static_cast<size_t>(GFX_LIGHT_GRID_COLOR_BYTES) * colourSets);
  for (int s = 0; s < colourSets; ++s)
    for (int b = 0; b < GFX_LIGHT_GRID_COLOR_BYTES; ++b)
      grid.colors[GFX_LIGHT_GRID_COLOR_BYTES * s + b] = static_cast<uint8_t>(10 * (s + 1) + b % 3);
  return grid;
}

float GridX(uint32_t g) { return static_cast<float>(static_cast<int>(g) * 32 - 131072); }
float GridZ(uint32_t g) { return static_cast<float>(static_cast<int>(g) * 64 - 131072); }

model_lighting_patch_list_t &Patches() { return *R_ModelLightingPatchList(0); }

struct ModelLightingTest : ::testing::Test {
  gfx_world_t *savedWorld = rgWorld;
  gfx_world_t world{};
  uint32_t savedWarningFrame = R_WarningFrame();
  void SetUp() override {
    R_SetWarningFrame(savedWarningFrame + 1);
    R_SetModelLightingRecord(0);
    Patches().count = 0;
    // A fresh volume: a scene drawn by an earlier case leaves its texels behind.
    R_ShutdownModelLighting();
    R_InitModelLighting();
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_ResetFrameWarnings();
    Sys_InitMainThread();
    world.lightGrid = OneRowGrid(4096, 4096, 4, 2048, 2, 3, 1);
    rgWorld = &world;
  }
  void TearDown() override {
    rgWorld = savedWorld;
    Patches().count = 0;
    R_SetLightGridSightTest(nullptr);
    R_ShutdownModelLighting();
    // Back in step with the front end's record: a later frame's patches go to the list its record
    // hands over, not to the one a case chose.
    R_SetModelLightingRecord(R_FrontEndFrame()->skinnedVbIndex);
    Sys_ForgetMainThread();
    R_SetWarningFrame(savedWarningFrame);
  }
};
}  // namespace

TEST(ModelLightingSizes, SlotsAndVolume) {
  const model_lighting_sizes_t s = R_ModelLightingSizes(1);
  EXPECT_EQ(s.dynamicSlots, 1024);
  EXPECT_EQ(s.staticSlots, 3072);
  EXPECT_EQ(s.blocks, 4096);
  EXPECT_EQ(s.height, 256);
  float uv[4];
  R_GetModelLightingCoords(1, uv);
  EXPECT_FLOAT_EQ(uv[0], 2.0f / 256);
  EXPECT_FLOAT_EQ(uv[1], 2.0f / 256);
  R_GetModelLightingCoords(66, uv);  // block 65: second row of blocks, second column
  EXPECT_FLOAT_EQ(uv[0], 6.0f / 256);
  EXPECT_FLOAT_EQ(uv[1], 6.0f / 256);
  EXPECT_FLOAT_EQ(uv[2], 0.5f);
  EXPECT_FLOAT_EQ(uv[3], 1.0f);
}

TEST_F(ModelLightingTest, SameOriginKeepsItsHandleAndMovingTakesANewSlot) {
  const float origin[3] = {GridX(4096) + 8, GridX(4097) + 8, GridZ(2048) + 16};
  uint16_t kept = 0;
  uint8_t info[2];
  const uint16_t first = R_GetModelLightingHandle(origin, &kept, R_PrimaryLightFromValue, nullptr, info);
  ASSERT_NE(first, 0);
  EXPECT_EQ(kept, first);
  EXPECT_GT(first, R_ModelLightingSizesInUse().staticSlots) << "dynamic handles follow the static ones";
  EXPECT_EQ(Patches().count.load(), 1);
  R_BeginModelLightingFrame();
  EXPECT_EQ(R_GetModelLightingHandle(origin, &kept, R_PrimaryLightFromValue, nullptr, info), first);
  EXPECT_EQ(Patches().count.load(), 1) << "no patch for a model that did not move";
  const float moved[3] = {origin[0] + 0.001f, origin[1], origin[2]};
  const uint16_t second = R_GetModelLightingHandle(moved, &kept, R_PrimaryLightFromValue, nullptr, info);
  EXPECT_NE(second, first);
  EXPECT_NE(second, 0);
  EXPECT_EQ(Patches().count.load(), 2);
}

TEST_F(ModelLightingTest, ReleasedSlotWaitsThreeFrames) {
  const int slots = R_ModelLightingSizesInUse().dynamicSlots;
  // Frame t: every slot is used; nothing is used later, so slots come back only from t + 3.
  std::vector<uint16_t> kept(slots, 0);
  uint8_t info[2];
  for (int i = 0; i < slots; ++i) {
    const float origin[3] = {GridX(4096) + 1 + i * 0.01f, GridX(4097), GridZ(2048)};
    ASSERT_NE(R_GetModelLightingHandle(origin, &kept[i], nullptr, nullptr, info), 0) << i;
    Patches().count = 0;
  }
  const float elsewhere[3] = {GridX(4096) + 20, GridX(4097) + 3, GridZ(2048)};
  for (int frame = 1; frame <= 3; ++frame) {
    R_BeginModelLightingFrame();
    uint16_t handle = 0;
    const uint16_t got = R_GetModelLightingHandle(elsewhere, &handle, nullptr, nullptr, info);
    if (frame < 3)
      EXPECT_EQ(got, 0) << "frame t + " << frame;
    else
      EXPECT_NE(got, 0) << "slots of frame t come back at t + 3";
  }
}

TEST_F(ModelLightingTest, AllSlotsBusyWarnsOnceAndStopsSearching) {
  const int slots = R_ModelLightingSizesInUse().dynamicSlots;
  uint8_t info[2];
  for (int i = 0; i < slots; ++i) {
    uint16_t kept = 0;
    const float origin[3] = {GridX(4096) + 1 + i * 0.01f, GridX(4097), GridZ(2048)};
    ASSERT_NE(R_GetModelLightingHandle(origin, &kept, nullptr, nullptr, info), 0);
    Patches().count = 0;
  }
  PrintCapture capture;
  const float origin[3] = {GridX(4096) + 30, GridX(4097), GridZ(2048)};
  for (int i = 0; i < 3; ++i) {
    uint16_t kept = 0;
    EXPECT_EQ(R_GetModelLightingHandle(origin, &kept, nullptr, nullptr, info), 0);
  }
  const std::string text = capture.Text();
  const std::string warning = "model light cache alloc failed - not drawing model";
  const size_t first = text.find(warning);
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "warned once";
  EXPECT_EQ(Patches().count.load(), 0);
}

TEST_F(ModelLightingTest, CornersMergeBySetAndWeightsSumTo256) {
  // One row of two columns and two heights: entries (column 0: sets 0, 1; column 1: sets 2, 0).
  // On the row (fr 0) half way in column and height, the four corners weigh 0.25 each, and the
  // two corners of set 0 merge: 0.5, 0.25, 0.25.
  world.lightGrid = OneRowGrid(4096, 4096, 2, 2048, 2, 3, 1);
  const float point[3] = {GridX(4096), GridX(4096) + 16, GridZ(2048) + 32};
  EXPECT_EQ(R_ComputeModelLighting(point, world.lightGrid, 0, 7, true), 1);
  ASSERT_EQ(Patches().count.load(), 1);
  const model_lighting_patch_t &p = Patches().patches[0];
  EXPECT_EQ(p.block, 7);
  ASSERT_EQ(p.colorCount, 3);
  EXPECT_EQ(p.colorIndices[0], 0);
  EXPECT_EQ(p.weights[0], 128);
  EXPECT_EQ(p.weights[1], 64);
  EXPECT_EQ(p.weights[2], 64);
  EXPECT_EQ(p.sunVisibility, 255) << "every corner is the sun's";
}

TEST_F(ModelLightingTest, ThreeEqualSetsGive86And85And85) {
  // Two rows with their own data: row 0's corners carry sets 0 and 1, both of row 1's set 2.
  gfx_light_grid_t g = OneRowGrid(4096, 4096, 2, 2048, 1, 3, 1);
  std::vector<uint8_t> second(g.rawRowData);
  second[8] = 2;  // row 1's first entry is 2: entries 2, 3
  const size_t start = g.rawRowData.size() / 4 + (g.rawRowData.size() % 4 ? 1 : 0);
  g.rawRowData.resize(start * 4, 0);
  g.rawRowData.insert(g.rawRowData.end(), second.begin(), second.end());
  g.rowDataStart = {0, static_cast<uint16_t>(start)};
  g.entries.resize(16);
  const uint8_t entries[4][4] = {{0, 0, 1, 0}, {1, 0, 1, 0}, {2, 0, 1, 0}, {2, 0, 1, 0}};
  memcpy(g.entries.data(), entries, 16);
  // fr = 1/3 (row 1 gets 1/3 in total, both its corners set 2), fc = 0.5: sets 0 and 1 each 1/3.
  const float point[3] = {GridX(4096) + 32.0f / 3, GridX(4096) + 16, GridZ(2048)};
  R_ComputeModelLighting(point, g, 0, 1, true);
  ASSERT_EQ(Patches().count.load(), 1);
  const model_lighting_patch_t &p = Patches().patches[0];
  ASSERT_EQ(p.colorCount, 3);
  EXPECT_EQ(p.weights[0], 86);
  EXPECT_EQ(p.weights[1], 85);
  EXPECT_EQ(p.weights[2], 85);
}

TEST_F(ModelLightingTest, PointsWithoutDataTakeTheFallbackSets) {
  struct Case {
    const char *what;
    float point[3];
    uint16_t set;
  } cases[] = {
      {"a row marked 0xFFFF", {GridX(4097) + 8, GridX(4097), GridZ(2048)}, 1},
      {"two columns before the row", {GridX(4096) + 8, GridX(4094), GridZ(2048)}, 1},
      {"below the row's heights", {GridX(4096) + 8, GridX(4097), GridZ(2040)}, 0},
  };
  for (const Case &c : cases) {
    Patches().count = 0;
    const uint8_t light = R_ComputeModelLighting(c.point, world.lightGrid, 0, 3, true);
    ASSERT_EQ(Patches().count.load(), 1) << c.what;
    const model_lighting_patch_t &p = Patches().patches[0];
    EXPECT_EQ(p.colorCount, 1) << c.what;
    EXPECT_EQ(p.sunVisibility, 255) << c.what;
    EXPECT_EQ(p.colorIndices[0], c.set) << c.what;
    EXPECT_EQ(light, world.lightGrid.sunPrimaryLightIndex) << c.what;
  }
  // Positions a server may send that lie far outside the grid, past the int range or not a number,
  // take the fallback as one just outside it does.
  Patches().count = 0;
  const float outside[3] = {GridX(100), GridX(100), GridZ(100)};
  R_ComputeModelLighting(outside, world.lightGrid, 0, 3, true);
  const model_lighting_patch_t near = Patches().patches[0];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float far[][3] = {{1e30f, 0, 0}, {-1e30f, 0, 0}, {0, 0, 3e38f}, {nan, nan, nan}, {2.2e9f, -2.2e9f, 2.2e9f}};
  for (const auto &point : far) {
    Patches().count = 0;
    EXPECT_EQ(R_ComputeModelLighting(point, world.lightGrid, 0, 3, true), world.lightGrid.sunPrimaryLightIndex)
        << point[0] << " " << point[1] << " " << point[2];
    ASSERT_EQ(Patches().count.load(), 1);
    EXPECT_EQ(Patches().patches[0].colorCount, near.colorCount) << point[0] << " " << point[1] << " " << point[2];
    EXPECT_EQ(Patches().patches[0].colorIndices[0], near.colorIndices[0]) << point[0];
  }
  // A grid with a single colour set: set 1 does not exist, the last set is used and no light.
  world.lightGrid = OneRowGrid(4096, 4096, 4, 2048, 2, 1, 1);
  world.lightGrid.sunPrimaryLightIndex = 1;
  Patches().count = 0;
  const float inside[3] = {GridX(4097) + 8, GridX(4097), GridZ(2048)};
  EXPECT_EQ(R_ComputeModelLighting(inside, world.lightGrid, 0, 3, true), 0);
  EXPECT_EQ(Patches().patches[0].colorIndices[0], 0);
}

TEST_F(ModelLightingTest, BlockedCornersAreDropped) {
  // Every entry asks for sight tests of all corners; a test that blocks everything leaves the
  // fallback, one that blocks nothing a real blend.
  gfx_light_grid_t &g = world.lightGrid;
  for (size_t e = 0; e < g.EntryCount(); ++e) g.entries[4 * e + 3] = 0xFF;
  const float point[3] = {GridX(4096) + 8, GridX(4097) + 8, GridZ(2048) + 16};
  R_SetLightGridSightTest([](const float *, const float *) { return false; });
  R_ComputeModelLighting(point, g, 0, 2, true);
  R_SetLightGridSightTest([](const float *, const float *) { return true; });
  R_ComputeModelLighting(point, g, 0, 2, true);
  ASSERT_EQ(Patches().count.load(), 2);
  EXPECT_EQ(Patches().patches[0].sunVisibility, 255);
  EXPECT_EQ(Patches().patches[0].colorCount, 1) << "the fallback";
  EXPECT_GT(Patches().patches[1].colorCount, 1);
}

TEST_F(ModelLightingTest, BlockTexelsRepeatTheOuterSlicesCorners) {
  model_lighting_patch_t patch{};
  patch.block = 65;
  patch.sunVisibility = 200;
  patch.colorCount = 1;
  patch.colorIndices[0] = 0;
  gfx_light_grid_t &g = world.lightGrid;
  for (int c = 0; c < 56; ++c) g.colors[3 * c] = static_cast<uint8_t>(c), g.colors[3 * c + 1] = 1, g.colors[3 * c + 2] = 2;
  const uint32_t rowPitch = 256 * 4, slicePitch = rowPitch * 256;
  std::vector<uint8_t> texels(static_cast<size_t>(slicePitch) * 4, 0);
  R_WriteModelLightingPatch(patch, g, texels.data(), rowPitch, slicePitch);
  auto texel = [&](int s, int r, int c) {
    uint32_t v;
    memcpy(&v, texels.data() + s * slicePitch + (4 + r) * rowPitch + (4 + c) * 4, 4);
    return v;
  };
  EXPECT_EQ(texel(0, 0, 0) >> 24, 200u);
  EXPECT_EQ((texel(0, 0, 1) >> 16) & 0xFF, 1u) << "colour 1 in red";
  EXPECT_EQ(texel(0, 0, 1) & 0xFFFF, 0x0102u);
  for (int s = 1; s <= 2; ++s) {
    const int outer = s == 1 ? 0 : 3;
    EXPECT_EQ(texel(s, 1, 1), texel(outer, 0, 0)) << s;
    EXPECT_EQ(texel(s, 1, 2), texel(outer, 0, 3)) << s;
    EXPECT_EQ(texel(s, 2, 1), texel(outer, 3, 0)) << s;
    EXPECT_EQ(texel(s, 2, 2), texel(outer, 3, 3)) << s;
  }
  // Neighbouring blocks are not touched.
  uint32_t before;
  memcpy(&before, texels.data() + 4 * rowPitch + 3 * 4, 4);
  EXPECT_EQ(before, 0u);
  // A constant colour fills all 64 texels.
  patch.colorCount = 0;
  patch.constantColor = 0x11223344u;
  R_WriteModelLightingPatch(patch, g, texels.data(), rowPitch, slicePitch);
  for (int s = 0; s < 4; ++s)
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(texel(s, r, c), 0x11223344u);
}

TEST_F(ModelLightingTest, UploadWritesTheFramesPatchesIntoTheVolume) {
  model_lighting_patch_t *patch = R_AllocModelLightingPatch();
  patch->block = 64;  // the first block of the second row of blocks
  patch->colorCount = 0;
  patch->constantColor = 0xAABBCCDDu;
  R_UploadModelLightingPatches(&Patches());
  EXPECT_EQ(Patches().count.load(), 0) << "the list is emptied";
  const uint8_t *texels = R_ModelLightingTexels();
  const size_t rowPitch = 256 * 4, slicePitch = rowPitch * 256;
  for (int s = 0; s < 4; ++s) {
    uint32_t v;
    memcpy(&v, texels + s * slicePitch + 4 * rowPitch + 3 * 4, 4);
    EXPECT_EQ(v, 0xAABBCCDDu) << s;
    memcpy(&v, texels + s * slicePitch + 3 * rowPitch, 4);
    EXPECT_EQ(v, 0u) << "the block above is untouched";
  }
}

TEST_F(ModelLightingTest, WorkersLightingAtOnceNeverShareASlot) {
  constexpr int kThreads = 4, kEach = 200;
  std::vector<uint16_t> handles(kThreads * kEach, 0);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const float origin[3] = {GridX(4096) + 1 + static_cast<float>(t * kEach + i) * 0.01f, GridX(4097), GridZ(2048)};
        uint16_t kept = 0;
        uint8_t info[2];
        handles[static_cast<size_t>(t * kEach + i)] = R_GetModelLightingHandle(origin, &kept, nullptr, nullptr, info);
      }
    });
  for (std::thread &w : workers) w.join();
  std::vector<uint16_t> sorted(handles);
  std::sort(sorted.begin(), sorted.end());
  EXPECT_NE(sorted.front(), 0);
  EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a slot was handed out twice";
  EXPECT_EQ(Patches().count.load(), kThreads * kEach);
}

TEST_F(ModelLightingTest, EffectColourAveragesTheBlendAndAddsTheSun) {
  // Every entry is the sun's (primary light 1) with the one colour set; with a black sun the
  // colour is the set's average over its 56 colours alone.
  world.sunLight.color[0] = world.sunLight.color[1] = world.sunLight.color[2] = 0;
  gfx_light_grid_t &g = world.lightGrid;
  g = OneRowGrid(4096, 4096, 2, 2048, 1, 1, 1);
  for (int c = 0; c < 56; ++c) g.colors[3 * c] = 100, g.colors[3 * c + 1] = 50, g.colors[3 * c + 2] = static_cast<uint8_t>(c < 28 ? 0 : 20);
  const float point[3] = {GridX(4096), GridX(4096) + 16, GridZ(2048)};
  uint8_t rgba[4];
  R_GetFxLightingColor(point, rgba);
  EXPECT_EQ(rgba[0], 100);
  EXPECT_EQ(rgba[1], 50);
  EXPECT_EQ(rgba[2], 10);
  EXPECT_EQ(rgba[3], 255);
  // The sun's colour scaled by the sun's share (all of it: alpha 255) and a half.
  world.sunLight.color[0] = 0.5f;
  R_GetFxLightingColor(point, rgba);
  EXPECT_EQ(rgba[0], 163);  // 0.5 * 255 * 0.5 + 100, truncated
  EXPECT_EQ(R_GetLightGridPrimaryLight(point, g), 1);
}

TEST_F(ModelLightingTest, VolumeIsAThreeDimensionalTextureTheUploadFills) {
  gpu_null_script_t script;
  auto instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device = MakeDevice(instance.get(), 64, 64);
  ASSERT_NE(device, nullptr);
  R_ResetImageGlobals();
  auto textures = std::make_unique<r_gpu_texture_device_t>(device.get(), false);
  imageGlobals.device = textures.get();
  R_CreateModelLightingImage();
  const gfx_image_t *image = Image_FindInHash("$model_lighting");
  ASSERT_NE(image, nullptr);
  ASSERT_NE(image->texture, 0u);
  const auto &record = script.textures.at(image->texture);
  EXPECT_EQ(record.desc.type, GPU_TEXTURE_3D);
  EXPECT_EQ(record.desc.width, 256u);
  EXPECT_EQ(record.desc.height, 256u);
  EXPECT_EQ(record.desc.depth, 4u);
  EXPECT_EQ(record.desc.levels, 1u);
  model_lighting_patch_t *patch = R_AllocModelLightingPatch();
  patch->block = 1;
  patch->constantColor = 0x01020304u;
  R_UploadModelLightingPatches(&Patches());
  const std::vector<uint8_t> &level = script.textures.at(image->texture).levels.begin()->second;
  uint32_t texel;
  memcpy(&texel, level.data() + 16, 4);
  EXPECT_EQ(texel, 0x01020304u) << "the second block's first texel";
  R_ResetImageGlobals();
  imageGlobals.device = nullptr;
  R_CreateModelLightingImage();  // forgets the released image
}

// Static models take handles 1, 2, ... while any is left; a holder keeps its own; with every
// handle out, only one unused for more than three frames passes to a new model (its old holder
// loses it), never one used in the current frame.
TEST_F(ModelLightingTest, StaticModelsKeepTheirHandlesAndTakeOnlyLongUnusedOnes) {
  const int S = R_ModelLightingSizesInUse().staticSlots;
  for (int i = 0; i < S; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i)) << i;
  EXPECT_EQ(R_StaticModelLightingHandle(0), 1);
  EXPECT_EQ(R_StaticModelLightingHandle(S - 1), S);
  EXPECT_TRUE(R_AllocStaticModelLighting(0)) << "a holder keeps its handle";
  EXPECT_EQ(R_StaticModelLightingHandle(0), 1);
  EXPECT_FALSE(R_AllocStaticModelLighting(S)) << "every handle out";
  R_BeginModelLightingFrame();
  EXPECT_FALSE(R_AllocStaticModelLighting(S)) << "used a frame ago";
  for (int f = 0; f < 3; ++f) R_BeginModelLightingFrame();
  EXPECT_TRUE(R_AllocStaticModelLighting(S - 2)) << "its holder uses it this frame";
  ASSERT_TRUE(R_AllocStaticModelLighting(S));
  EXPECT_EQ(R_StaticModelLightingHandle(S), S) << "the last handle first";
  EXPECT_EQ(R_StaticModelLightingHandle(S - 1), 0) << "its old holder lost it";
  ASSERT_TRUE(R_AllocStaticModelLighting(S + 1));
  EXPECT_EQ(R_StaticModelLightingHandle(S + 1), S - 2) << "the handle used this frame is skipped";
  EXPECT_EQ(R_StaticModelLightingHandle(S - 2), S - 1);
  R_ResetModelLighting();
  EXPECT_EQ(R_StaticModelLightingHandle(0), 0) << "a reset forgets every handle";
}

// The static models' handles go with the lighting: after a shutdown and a new start every model
// asks again, handles start from 1 and a new handle's lighting is computed again.
TEST_F(ModelLightingTest, AShutdownForgetsTheStaticModelsHandles) {
  world.staticModelInsts.resize(3);
  world.staticModelDrawInsts.resize(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(R_AllocStaticModelLighting(i));
  R_UpdateStaticModelLighting(nullptr);
  Patches().count = 0;
  R_ShutdownModelLighting();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(R_StaticModelLightingHandle(i), 0) << i;
  R_InitModelLighting();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(R_StaticModelLightingHandle(i), 0) << i;
  R_UpdateStaticModelLighting(nullptr);
  EXPECT_EQ(Patches().count.load(), 0) << "nothing left to light";
  ASSERT_TRUE(R_AllocStaticModelLighting(2));
  EXPECT_EQ(R_StaticModelLightingHandle(2), 1) << "the first handle again";
  R_UpdateStaticModelLighting(nullptr);
  EXPECT_EQ(Patches().count.load(), 1);
}

// A static model that took a new handle gets its patch at the next update, once: its ground colour
// when it has one, else the grid at the point three quarters up its bounds.
TEST_F(ModelLightingTest, StaticModelLightingIsComputedOnceForANewHandle) {
  world.staticModelInsts.resize(2);
  world.staticModelDrawInsts.resize(2);
  const uint8_t ground[4] = {1, 2, 3, 255};
  memcpy(world.staticModelInsts[0].groundLighting, ground, 4);
  gfx_static_model_inst_t &lit = world.staticModelInsts[1];
  lit.mins[0] = GridX(4096) + 4, lit.maxs[0] = GridX(4096) + 12;
  lit.mins[1] = GridX(4097) + 4, lit.maxs[1] = GridX(4097) + 12;
  lit.mins[2] = GridZ(2048), lit.maxs[2] = GridZ(2048) + 32;
  R_UpdateStaticModelLighting(nullptr);
  EXPECT_EQ(Patches().count.load(), 0) << "nothing new";
  ASSERT_TRUE(R_AllocStaticModelLighting(0));
  ASSERT_TRUE(R_AllocStaticModelLighting(1));
  R_UpdateStaticModelLighting(nullptr);
  ASSERT_EQ(Patches().count.load(), 2);
  const model_lighting_patch_t *patches = Patches().patches;
  const int groundAt = patches[0].block == R_StaticModelLightingHandle(0) - 1 ? 0 : 1;
  EXPECT_EQ(patches[groundAt].block, R_StaticModelLightingHandle(0) - 1);
  EXPECT_EQ(patches[groundAt].colorCount, 0);
  EXPECT_EQ(patches[groundAt].constantColor, 0xFF030201u);
  EXPECT_EQ(patches[1 - groundAt].block, R_StaticModelLightingHandle(1) - 1);
  EXPECT_GT(patches[1 - groundAt].colorCount, 0) << "sampled from the grid";
  R_UpdateStaticModelLighting(nullptr);
  EXPECT_TRUE(R_AllocStaticModelLighting(1));
  R_UpdateStaticModelLighting(nullptr);
  EXPECT_EQ(Patches().count.load(), 2) << "a kept handle needs no new patch";
}
