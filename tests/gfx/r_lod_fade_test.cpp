// World surface distance levels: targets by distance, immediate switches, cross-fades by time and
// the fade bytes of each level's surfaces.
#include "gfx/r_lod_fade.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "gfx/r_world_surfaces.h"
#include "universal/universal_public.h"

namespace {
void Put(std::vector<uint8_t> &d, const void *p, size_t n) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  d.insert(d.end(), b, b + n);
}
void PutF(std::vector<uint8_t> &d, float v) { Put(d, &v, 4); }
void PutU32(std::vector<uint8_t> &d, uint32_t v) { Put(d, &v, 4); }
void PutU16(std::vector<uint8_t> &d, uint16_t v) { Put(d, &v, 2); }

class WorldFade : public ::testing::Test {
 protected:
  // One group at the origin with two levels: level 1 (file surfaces 0 and 1) from distance 0,
  // level 2 (file surface 2) from 1000, nothing beyond 3000. Surface 3 belongs to no group. The
  // sorted order reverses the file order.
  void SetUp() override {
    R_RegisterDvars();
    saved = rgWorld;
    world.worldSurfaceCount = 4;
    world.surfaces.assign(4, gfx_surface_t{});
    world.surfaceRemap = {3, 2, 1, 0};
    PutF(world.lodGroups, 0), PutF(world.lodGroups, 0), PutF(world.lodGroups, 0);
    PutF(world.lodGroups, 3000);
    PutU32(world.lodGroups, 0);
    PutU16(world.lodGroups, 2);
    const struct {
      float dist;
      uint32_t first;
      uint16_t count;
    } levels[] = {{0, 0, 0}, {0, 0, 2}, {1000, 2, 1}};
    for (const auto &l : levels) {
      PutF(world.lodLevels, l.dist), PutU32(world.lodLevels, l.first), PutU16(world.lodLevels, l.count);
      PutU16(world.lodLevels, 0);
    }
    for (uint32_t s : {0u, 1u, 2u}) PutU32(world.lodSurfaces, s);
    rgWorld = &world;
    R_InitWorldFade(&world);
    // The first update takes a full step: start every test settled at level 1.
    At(500, 0);
  }
  void TearDown() override {
    R_ShutdownWorldFade();
    rgWorld = saved;
    Dvar_SetBoolByName("r_worldLod", true);
  }
  void At(float x, float t) {
    const float origin[3] = {x, 0, 0};
    R_UpdateWorldFadeAt(origin, t);
  }
  // Fade bytes of level 1 (sorted surfaces 3 and 2), level 2 (sorted 1) and the ungrouped surface 0.
  std::vector<int> Bytes() const {
    const uint8_t *b = R_WorldFadeBytes();
    if (!b) return {};
    EXPECT_EQ(b[3], b[2]) << "a level's surfaces share their fade";
    return {b[3], b[1], b[0]};
  }
  const gfx_world_fade_state_t &State() const { return R_WorldFadeStates().at(0); }
  gfx_world_t world{};
  gfx_world_t *saved = nullptr;
};

TEST_F(WorldFade, LoadShowsTheFirstLevelOnly) {
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(1, State().currentLevel);
  EXPECT_EQ(1, State().targetLevel);
}

TEST_F(WorldFade, TargetsFollowTheDistanceTable) {
  const struct {
    float x;
    int level;
  } cases[] = {{0, 0}, {1, 1}, {999, 1}, {1001, 2}, {2999, 2}, {3001, 3}};
  for (const auto &c : cases) {
    const float origin[3] = {c.x, 0, 0};
    EXPECT_EQ(c.level, R_WorldFadeTargetLevel(0, origin)) << c.x;
  }
  Dvar_SetBoolByName("r_worldLod", false);
  const float far[3] = {5000, 0, 0};
  EXPECT_EQ(1, R_WorldFadeTargetLevel(0, far)) << "without world levels the first always shows";
}

TEST_F(WorldFade, AdjacentLevelsCrossFadeByTheStepPerSecond) {
  At(1500, 10.25f);  // a long pause is one full step at most: the fade ends at once
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(2, State().currentLevel);

  At(500, 10.5f);  // nearer: level 1 is back at once, level 2 fades out
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 191, 255}));
  At(500, 10.75f);
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 127, 255}));
  At(500, 11.5f);
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(1, State().currentLevel);

  At(1500, 11.75f);  // farther: level 2 fades in over level 1
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 63, 255}));
  At(1500, 12.25f);
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 191, 255}));
  At(1500, 12.5f);
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 255, 255}));
  EXPECT_EQ(2, State().currentLevel);

  At(4000, 13.0f);  // past the far distance the last level fades out to nothing
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 127, 255}));
  At(4000, 13.5f);
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(3, State().currentLevel);
}

TEST_F(WorldFade, AStepOfZeroChangesNothing) {
  At(1500, 1.25f);
  const std::vector<int> before = Bytes();
  const float fade = State().fade;
  At(1500, 1.25f);
  At(1500, 1.0f);  // time going back is a step of 0 too
  EXPECT_EQ(before, Bytes());
  EXPECT_EQ(fade, State().fade);
}

TEST_F(WorldFade, AGroupEnteredFromFarAwaySwitchesWithoutAFade) {
  At(4000, 1);  // 1 to 3: two levels apart, immediate
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 0, 255}));
  EXPECT_EQ(3, State().currentLevel);
  At(500, 1.1f);  // 3 to 1
  EXPECT_EQ(Bytes(), (std::vector<int>{255, 0, 255}));
  EXPECT_EQ(1, State().currentLevel);
  EXPECT_EQ(1, State().targetLevel);
}

TEST_F(WorldFade, ANewTargetCompletesTheRunningFadeFirst) {
  At(1500, 1.25f);  // 1 to 2 running at 0.25
  At(4000, 1.5f);   // 2 to 3: the first fade ends, then level 2 fades out
  EXPECT_EQ(2, State().currentLevel);
  EXPECT_EQ(3, State().targetLevel);
  EXPECT_EQ(Bytes(), (std::vector<int>{0, 191, 255}));
}

TEST_F(WorldFade, TheLitWorldListTakesTheFadeBytes) {
  Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
  R_ResetFrameWarnings();
  R_ResetFrameSurfaces(R_FrameSurfaces());
  R_InitDrawSurfLists();
  world.bspDrawSurfs.assign(4, R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 1));
  world.surfaceVisData[0].assign(4, 1);
  world.litSurfsBegin = 0;
  world.litSurfsEnd = 4;
  const auto fadeLevels = [] {
    std::vector<uint32_t> levels;
    const gfx_draw_surf_t *b = gfx_draw_surf_partial_lists.buffer[GFX_LIST_WORLD_LIT];
    const int count = gfx_draw_surf_partial_lists.count[GFX_LIST_WORLD_LIT].load();
    for (int i = 0; i < count; ++i) levels.push_back(R_DrawSurfField(b[i], DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS));
    return levels;
  };
  R_AddWorldSurfaces(static_cast<gfx_view_info_t *>(nullptr));
  // Level 2's surface is hidden; the others are not faded. Equal keys share one run.
  EXPECT_EQ(fadeLevels(), (std::vector<uint32_t>{0}));
  At(1500, 0.25f);  // level 2 fades in at 63 of 255: fade level 3
  R_InitDrawSurfLists();
  R_ResetFrameSurfaces(R_FrameSurfaces());
  R_AddWorldSurfaces(static_cast<gfx_view_info_t *>(nullptr));
  // The faded surface sits between the unfaded ones in world order, so they form two runs.
  EXPECT_EQ(fadeLevels(), (std::vector<uint32_t>{0, 0, 3}));
}

TEST_F(WorldFade, AWorldWithoutGroupsHasNoFadeBytes) {
  gfx_world_t plain{};
  plain.worldSurfaceCount = 2;
  rgWorld = &plain;
  R_InitWorldFade(&plain);
  EXPECT_EQ(nullptr, R_WorldFadeBytes());
  At(0, 20);  // nothing to update
  // Another world attached without a fade set-up gets none of the old one's bytes.
  R_InitWorldFade(&world);
  rgWorld = &plain;
  EXPECT_EQ(nullptr, R_WorldFadeBytes());
  At(0, 21);
}
}  // namespace
