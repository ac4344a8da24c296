// Brush entities as shadow casters: a sun partition lists the surfaces of the brush entities it
// sees, a spot shadow those of the brush entities its light touches; the surface records they read
// are written when the views are combined, also for an entity no view sees that a shadowed light
// touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_material.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_warnings.h"

namespace {
constexpr int kSun = 1, kSpot = 2;  // primary lights: 0 none, 1 the sun, 2 a spot light
constexpr int kDoor = 12, kGate = 13;

class BrushCasters : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_SetWarningFrame(savedWarningFrame_ + 1);
    techset_.techniques[TECHNIQUE_BUILD_SHADOWMAP_DEPTH] = &technique_;
    material_.techniqueSet = &techset_;
    Material_SetKeyTemplate(&material_, uint64_t{20} << DRAWSURF_PRIMARY_SORT_SHIFT);
    world_.surfaces.resize(5);
    for (gfx_surface_t &s : world_.surfaces) s.material = &material_;
    world_.sunPrimaryLightIndex = kSun;
    world_.primaryLightCount = 3;
    world_.primaryLightEntityShadowBits.assign(8192 / 32, 0);
    // One non-sun light: an entity's bit is its number.
    world_.primaryLightEntityShadowBits[kGate / 32] |= 1u << (kGate % 32);
    door_.startSurface = 0, door_.surfaceCount = 3;
    gate_.startSurface = 3, gate_.surfaceCount = 2;
    for (int i = 0; i < 3; ++i) door_.mins[i] = gate_.mins[i] = -8, door_.maxs[i] = gate_.maxs[i] = 8;
    saved_ = rgWorld;
    rgWorld = &world_;
  }
  void TearDown() override {
    R_ViewSpotShadows(&view_) = {};
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ResetDrawSurfLists();
    rgWorld = saved_;
    R_SetWarningFrame(savedWarningFrame_);
  }
  // A frame with both entities: the door seen by partition 0 (view 1) only, the gate by no view; the views
  // combined with the view's shadowed lights (the spot light's bit, or none).
  void Frame(bool spotShadowed) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    R_ResetDrawSurfLists();
    const float at[3] = {500, 0, 0}, elsewhere[3] = {-500, 0, 0}, angles[3] = {0, 0, 0};
    R_AddBrushModelToScene(&door_, at, angles, kDoor);
    R_AddBrushModelToScene(&gate_, elsewhere, angles, kGate);
    for (int view : {0, 2}) R_EntityVisData(view)[kDoor] = 2;
    for (int view : {0, 1, 2}) R_EntityVisData(view)[kGate] = 2;
    uint32_t shadowed[8] = {};
    shadowed[0] = (1u << kSun) | (spotShadowed ? 1u << kSpot : 0u);
    R_CombineEntityVisibility(0, shadowed);
  }
  // The world surfaces a partial list's brush keys point at, through their records.
  std::vector<uint32_t> ListedSurfaces(int list, int count) const {
    std::vector<uint32_t> surfaces;
    const uint32_t *words = R_SceneSurfaceWords();
    for (int i = 0; i < count; ++i) {
      const gfx_draw_surf_t key = gfx_draw_surf_partial_lists.buffer[list][i];
      EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
                static_cast<uint32_t>(GFX_SURF_BMODEL));
      surfaces.push_back(words[R_DrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS) + 1]);
    }
    std::sort(surfaces.begin(), surfaces.end());
    return surfaces;
  }

  uint32_t savedWarningFrame_ = R_WarningFrame();
  material_technique_t technique_{};
  techset_t techset_{};
  material_t material_{};
  gfx_world_t world_{};
  gfx_brush_model_t door_{}, gate_{};
  gfx_view_info_t view_{};
  gfx_world_t *saved_ = nullptr;
};

TEST_F(BrushCasters, EachShadowListsTheBrushEntitiesItReaches) {
  const struct {
    const char *what;
    bool spotShadowed;
    bool gateHasRecords;
    std::vector<uint32_t> partition0, partition1, spot;
  } kCases[] = {
      {"the spot light shadowed", true, true, {0, 1, 2}, {}, {3, 4}},
      {"no spot light shadowed", false, false, {0, 1, 2}, {}, {}},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    Frame(c.spotShadowed);
    const gfx_scene_vis_ent_t *door = R_SceneVisEntity(SCENE_VIS_BMODEL, 0), *gate = R_SceneVisEntity(SCENE_VIS_BMODEL, 1);
    ASSERT_NE(door, nullptr);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(door->views[1], 1);
    EXPECT_EQ(gate->views[0] | gate->views[1] | gate->views[2], 2) << "no view sees the gate";
    ASSERT_NE(door->surfaceRecordOffset, 0u);
    EXPECT_EQ(gate->surfaceRecordOffset != 0, c.gateHasRecords);
    // The records are there before any pass runs: each entry names its header and its surface.
    const uint32_t *words = R_SceneSurfaceWords();
    for (uint32_t s = 0; s < 3; ++s) {
      EXPECT_EQ(words[door->surfaceRecordOffset + 4 * s], door->surfaceRecordOffset - 8);
      EXPECT_EQ(words[door->surfaceRecordOffset + 4 * s + 1], s);
    }
    for (int p = 0; p < 2; ++p) {
      const int n = R_AddSunShadowCasters(p, TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
      EXPECT_EQ(ListedSurfaces(GFX_SUN_STAGING_LIST_FIRST + 4 * p + GFX_SUN_STAGING_SCENE_ENTS, n),
                p == 0 ? c.partition0 : c.partition1)
          << "partition " << p;
    }
    gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view_);
    spots = {};
    spots.count = 1;
    spots.light[0] = kSpot;
    const int n = R_AddSpotShadowCasters(&view_, 0, TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
    EXPECT_EQ(ListedSurfaces(GFX_SPOT_STAGING_LIST_FIRST + 2, n), c.spot) << "the gate's bit, not the door's";
  }
}
}  // namespace
