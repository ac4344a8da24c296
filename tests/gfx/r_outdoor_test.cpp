/*
 * Checks the image that stores, for each column of a world's bounds, the height of the highest
 * solid as one byte. Bounds are widened where an axis has no extent, then turned into a scale and
 * an offset per axis, and a downward trace fraction per column becomes a height. The trace is
 * first a formula with known answers, then a replaced world hook, and last the demo map's real
 * collision data.
 */
#include "gfx/r_outdoor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material_fixture.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {

struct Floor {
  float top;         // the solid's top, or below the trace for none
  float solidMinX;   // columns at x at or above this hit it
};

// A step: solid up to `top` where x >= solidMinX, nothing elsewhere.
float StepTrace(const float *start, const float *end, void *context) {
  const Floor &floor = *static_cast<const Floor *>(context);
  // A fraction of 1 means the trace ran to its end without a hit.
  if (start[0] < floor.solidMinX) return 1.0f;
  // With bounds of 0 to 255 the trace runs from 256 to -1, so a top at 100 gives 156 / 257, and
  // 256 minus 156 leads back to 100.
  const float fraction = (start[2] - floor.top) / (start[2] - end[2]);
  return fraction < 0.0f ? 0.0f : fraction;  // a start inside the solid
}

TEST(OutdoorImage, BoundsAndScale) {
  const float mins[3] = {-131072, 10, -64}, maxs[3] = {131072, 10, 192};
  float lo[3], hi[3];
  R_SetOutdoorBounds(mins, maxs, lo, hi);
  EXPECT_EQ(lo[0], -0.5f) << "no outdoor surfaces: both bounds 0, then widened";
  EXPECT_EQ(hi[0], 0.5f);
  EXPECT_EQ(lo[1], 9.5f) << "equal min and max: a range of one unit";
  EXPECT_EQ(hi[1], 10.5f);
  EXPECT_EQ(lo[2], -64.0f);
  EXPECT_EQ(hi[2], 192.0f);
  // Scale and offset take lo to 0 and hi to the last step: for z, -64 * 255/256 + 63.75 is 0 and
  // 192 gives 255.
  const outdoor_scale_t s = R_SetupOutdoorScale(lo, hi);
  EXPECT_FLOAT_EQ(s.scale[0], 511.0f);
  EXPECT_FLOAT_EQ(s.scale[2], 255.0f / 256.0f);
  EXPECT_FLOAT_EQ(s.offset[2], 255.0f / 256.0f * 64.0f);
  EXPECT_FLOAT_EQ(s.inverse[1] * s.scale[1], 1.0f);
}

TEST(OutdoorImage, ColumnsHoldTheHighestSolid) {
  const float mins[3] = {0, 0, 0}, maxs[3] = {511, 511, 255};
  std::vector<uint8_t> image(OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE);
  Floor floor{100.0f, 256.0f};
  R_FillOutdoorHeights(mins, maxs, StepTrace, &floor, image.data());
  EXPECT_EQ(image[0], 0) << "nothing solid: mins.z - 1, clamped to 0";
  EXPECT_EQ(image[255], 0);
  EXPECT_EQ(image[256], 100);
  EXPECT_EQ(image[511 * OUTDOOR_IMAGE_SIZE + 511], 100) << "row y holds columns x";
  floor.top = 400.0f;
  // Below the smallest x, so every column now hits.
  floor.solidMinX = -1.0f;
  R_FillOutdoorHeights(mins, maxs, StepTrace, &floor, image.data());
  EXPECT_EQ(image[1000], 255) << "a start inside the solid: maxs.z + 1, clamped to 255";
}

// Any other contents mask reads as a miss, which would store 0, so the 127 expected below also
// proves the mask passed.
float HalfWay(const float *, const float *, int contents) { return contents == OUTDOOR_TRACE_CONTENTS ? 0.5f : 1.0f; }

TEST(OutdoorImage, TheWorldsBoundsAndTheHostsTrace) {
  // Filled with 9 so that a 0 read back must have been written.
  std::vector<uint8_t> image(OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE, 9);
  R_GenerateOutdoorPixels(nullptr, image.data());
  EXPECT_EQ(image[12345], 0) << "no world: black";
  gfx_world_t world{};
  // The middle height 127 scales to 127 * 255/254 = 127.5, stored as 127.
  const float mins[3] = {-100, -100, 0}, maxs[3] = {100, 100, 254};
  memcpy(world.outdoorMins, mins, sizeof(mins));
  memcpy(world.outdoorMaxs, maxs, sizeof(maxs));
  // The hook is global, so it is put back for the tests that follow.
  const auto saved = gfx_world_hooks.pointTraceFraction;
  gfx_world_hooks.pointTraceFraction = HalfWay;
  R_GenerateOutdoorPixels(&world, image.data());
  gfx_world_hooks.pointTraceFraction = saved;
  // Half way from 255 down to -1: height 127 of a 0..254 range over 256 levels.
  EXPECT_EQ(image[0], 127);
  EXPECT_EQ(image[OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE - 1], 127);
}

// The demo map's collision world: a yard floor at 0 and a platform up to 128.
TEST(OutdoorImage, DemoMapPlatform) {
  const std::string cache = StartOnTheDefaultContent("outdoor_cache");
  Hunk_Init();
  // The pools outlive a single test, so they are set up only if none exist yet.
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  const char *demo = "maps/mp/mp_demo.d3dbsp";
  Com_LoadBsp(demo);
  uint32_t checksum = 0;
  CM_LoadMap(demo, &checksum);
  const float mins[3] = {-1024, -1024, -64}, maxs[3] = {1024, 1024, 256};
  std::vector<uint8_t> image(OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE);
  R_FillOutdoorHeights(mins, maxs, R_OutdoorCollisionTrace, nullptr, image.data());
  const outdoor_scale_t s = R_SetupOutdoorScale(mins, maxs);
  // World position to texel, truncated: 448 * 511/2048 + 255.5 is 367.28, so column and row 367.
  auto texelAt = [&](float x, float y) {
    const int j = static_cast<int>(x * s.scale[0] + s.offset[0]);
    const int i = static_cast<int>(y * s.scale[1] + s.offset[1]);
    return image[i * OUTDOOR_IMAGE_SIZE + j];
  };
  // The z range of 320 gives 255/320 per unit, so the platform is 102 + 51 = 153 and the yard 51.
  const int platform = static_cast<int>(128 * s.scale[2] + s.offset[2]);
  const int yard = static_cast<int>(0 * s.scale[2] + s.offset[2]);
  EXPECT_EQ(texelAt(448, 448), platform) << "under the platform: its height";
  EXPECT_EQ(texelAt(-500, 0), yard);
  EXPECT_EQ(texelAt(300, -500), yard);
  EXPECT_GT(platform, yard);
  // Taken down in the reverse order of loading, with the hunk after the map data.
  CM_Unload();
  Com_CleanupBsp();
  Hunk_Clear();
  vkfixture::RemoveTree(cache);
}

}  // namespace
