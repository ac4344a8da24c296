/*
 * Follows dynamic lights from being added to being drawn: omni and spot lights go into one list
 * for the frame, a limited number are selected for a view, a leading spot light becomes the view's
 * own, and the surfaces each light touches become sorted draw lists. The steps hand data on
 * through the view, so R_SetupDlightShadow runs before R_AddDynamicLights where a spot light is
 * wanted, and R_AddLightDrawLists comes after both. The light list, the dvars and rgWorld are
 * global, so the fixture resets them around each case. The cases that need gfxLightingMode save
 * and restore it themselves.
 */
#include "gfx/r_light_dynamic.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/print_capture.h"
#include "fixtures/core_setup.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "universal/universal_public.h"

namespace {
class DynamicLights : public ::testing::Test {
 protected:
  // Cases change dvars such as r_dlightLimit without putting them back and rely on this fresh
  // start. The warning frame is set after the reset because warnings are limited per frame.
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    R_RegisterDvars();
    R_ResetFrameWarnings();
    R_SetWarningFrame(1);
    R_ClearDynamicLights();
    // One case turns this on, which halves the largest omni radius, and leaves it on; clearing it
    // here keeps later cases at the full limit.
    rg_shadowMapScale.notFullScreen = false;
    rgWorld = &world;
  }
  void TearDown() override {
    // The world is a member of the fixture, so the global pointer must be dropped before the
    // fixture is destroyed.
    rgWorld = nullptr;
    R_ClearDynamicLights();
    R_ClearViewLightLists();
  }
  void SetFloat(const char *name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
  gfx_world_t world{};
};

TEST_F(DynamicLights, ThirtyThirdOfAFrameIsRefusedWithItsWarning) {
  const float at[3] = {0, 0, 0};
  // Fills the list exactly to its limit, so the next light of either kind is the first one
  // refused.
  for (int i = 0; i < MAX_ADDED_DLIGHTS; ++i) R_AddOmniLightToScene(at, 100, 1, 1, 1);
  PrintCapture capture;
  R_AddOmniLightToScene(at, 100, 1, 0, 0);
  R_AddSpotLightToScene(at, 100, 1, 0, 0, at);
  EXPECT_EQ(R_DynamicLightCount(), MAX_ADDED_DLIGHTS);
  const std::string text = capture.Text();
  const size_t first = text.find("MAX_ADDED_DLIGHTS(32) exceeded.\n");
  EXPECT_NE(first, std::string::npos) << text;
  // The omni and the spot light are both refused, but the second refusal in the same frame prints
  // nothing; searching from first + 1 would find a repeat.
  EXPECT_EQ(text.find("MAX_ADDED_DLIGHTS", first + 1), std::string::npos) << "once per frame";
  // The scene's clear starts the next frame's lights.
  R_ClearScene(0);
  EXPECT_EQ(R_DynamicLightCount(), 0);
}

TEST_F(DynamicLights, OmniAddsClampAndRefuse) {
  const float at[3] = {1, 2, 3};
  R_AddOmniLightToScene(at, 0, 1, 1, 1);  // no radius
  rgWorld = nullptr;
  R_AddOmniLightToScene(at, 50, 1, 1, 1);  // no world
  rgWorld = &world;
  EXPECT_EQ(R_DynamicLightCount(), 0);
  R_AddOmniLightToScene(at, 5000, 0.5f, 0.25f, 1);
  // The flag is read when a light is added: the light already in the list keeps its radius of
  // 1000, while the same request now gives 500.
  rg_shadowMapScale.notFullScreen = true;
  R_AddOmniLightToScene(at, 5000, 1, 1, 1);
  ASSERT_EQ(R_DynamicLightCount(), 2);
  const gfx_dlight_t &l = R_DynamicLights()[0];
  // Kind 3 is an omni light and kind 2 a spot light throughout these cases.
  EXPECT_EQ(l.kind, 3);
  EXPECT_FLOAT_EQ(l.radius, 1000.0f);
  EXPECT_FLOAT_EQ(R_DynamicLights()[1].radius, 500.0f);
  EXPECT_FLOAT_EQ(l.color[1], 0.25f);
  EXPECT_FLOAT_EQ(l.origin[2], 3.0f);
  EXPECT_EQ(l.cachedIndex, -1);
}

TEST_F(DynamicLights, SpotConeFromStartAndEndRadii) {
  const float at[3] = {0, 0, 100}, down[3] = {0, 0, -1};
  // An end radius not above the start is raised to start + 0.1 in the dvar itself, first.
  SetFloat("r_spotLightStartRadius", 10);
  SetFloat("r_spotLightEndRadius", 5);
  SetFloat("r_spotLightBrightness", 2);
  R_AddSpotLightToScene(at, 200, 0.5f, 0.25f, 0.125f, down);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_spotLightEndRadius")->current.value, 10.1f);
  ASSERT_EQ(R_DynamicLightCount(), 1);
  const gfx_dlight_t &l = R_DynamicLights()[0];
  // The cone's sides run from the start radius to the end radius over the range, and d is how far
  // behind the given origin they meet. Here tan(theta) is 0.1 / 200 = 0.0005, so d is about 10 /
  // 0.0005 = 20000, the apex lies near z 20100 and the radius is near 20200. The small difference
  // 10.1 - 10 magnifies float rounding, hence the wide tolerance below.
  const float theta = std::atan((10.1f - 10.0f) / 200.0f), d = 10.0f / std::tan(theta);
  EXPECT_EQ(l.kind, 2);
  EXPECT_EQ(l.spot, 1000);
  EXPECT_EQ(l.flags, 1);
  EXPECT_EQ(l.castsShadows, 1);
  EXPECT_FLOAT_EQ(l.dir[2], 1.0f);  // negated
  EXPECT_NEAR(l.origin[2], 100.0f + d, 0.5f);  // the apex behind the given origin
  EXPECT_NEAR(l.radius, 200.0f + d, 0.5f);
  EXPECT_FLOAT_EQ(l.cosHalfFovOuter, std::cos(theta));
  EXPECT_FLOAT_EQ(l.cosHalfFovInner, std::cos(0.5f * theta));
  // Red 0.5 times the brightness dvar of 2.
  EXPECT_FLOAT_EQ(l.color[0], 1.0f);
  // An end radius past start + range is held just inside it.
  SetFloat("r_spotLightStartRadius", 0);
  SetFloat("r_spotLightEndRadius", 4000);
  R_AddSpotLightToScene(at, 100, 1, 1, 1, down);
  const gfx_dlight_t &wide = R_DynamicLights()[1];
  // With start 0 and range 100 the end radius of 4000 is cut to 99.9, which keeps the half angle
  // just under 45 degrees.
  EXPECT_FLOAT_EQ(wide.cosHalfFovOuter, std::cos(std::atan(99.9f / 100.0f)));
  EXPECT_FLOAT_EQ(wide.origin[2], 100.0f);  // a start radius of 0 puts the apex at the origin
}

TEST_F(DynamicLights, SelectionPrefersSpotsThenNearnessOverRadius) {
  const float view[3] = {0, 0, 0}, near[3] = {10, 0, 0}, far[3] = {900, 0, 0}, mid[3] = {300, 0, 0},
              dir[3] = {1, 0, 0};
  R_AddOmniLightToScene(near, 100, 1, 1, 1);
  // By squared distance over squared radius this light would come last (810000 / 10000 = 81), so
  // only its kind can put it first when the limit is 1.
  R_AddSpotLightToScene(far, 100, 1, 1, 1, dir);
  R_AddOmniLightToScene(mid, 600, 1, 1, 1);
  gfx_dlight_t out[MAX_ADDED_DLIGHTS];
  Dvar_SetInt(Dvar_FindVar("r_dlightLimit"), 1);
  ASSERT_EQ(R_SelectDynamicLights(view, out), 1);
  EXPECT_EQ(out[0].kind, 2);
  Dvar_SetInt(Dvar_FindVar("r_dlightLimit"), 2);
  ASSERT_EQ(R_SelectDynamicLights(view, out), 2);
  // Among omni lights the smaller squared distance over squared radius goes first: the near one
  // (0.01) before the mid one (0.25).
  const bool nearKept = (out[0].kind == 3 && out[0].origin[0] == 10) || (out[1].kind == 3 && out[1].origin[0] == 10);
  EXPECT_TRUE(nearKept);
  Dvar_SetInt(Dvar_FindVar("r_dlightLimit"), 4);
  // The limit is a maximum: with room for four, the three lights present are returned.
  EXPECT_EQ(R_SelectDynamicLights(view, out), 3);
}
}  // namespace

#include <memory>

#include "gfx/r_light_shadowed.h"
#include "gfx/rb_state.h"

namespace {
TEST_F(DynamicLights, TheViewsSpotLightAndItsShadowableRecord) {
  // The fixture does not reset this global, so the case restores it at its end.
  const int savedMode = gfxLightingMode;
  gfxLightingMode = 3;
  auto view = std::make_unique<gfx_view_info_t>();
  const float at[3] = {10, 20, 30}, down[3] = {0, 0, -1};
  // No lights, or an omni light first: no spot light.
  R_SetupDlightShadow(view.get());
  EXPECT_FALSE(view->hasSpotLight);
  R_AddOmniLightToScene(at, 100, 1, 1, 1);
  R_AddSpotLightToScene(at, 100, 1, 1, 1, down);
  R_SetupDlightShadow(view.get());
  // Only the first light is considered; the spot light added second does not become the view's.
  EXPECT_FALSE(view->hasSpotLight);
  // A spot light first: it becomes the view's, and (casting shadows) a shadowable light.
  R_ClearDynamicLights();
  Dvar_SetBool(Dvar_FindVar("r_spotLightShadows"), true);
  R_AddSpotLightToScene(at, 100, 0.5f, 1, 1, down);
  // Three lights are already in the view, so the new record must land at index 3 and raise the
  // count to 4.
  view->primaryLightCount = 3;
  R_SetupDlightShadow(view.get());
  ASSERT_TRUE(view->hasSpotLight);
  EXPECT_EQ(view->spotLight.kind, 2);
  EXPECT_EQ(view->primaryLightCount, 4);
  gfx_world_light_t record;
  // The view keeps its light records as plain storage, so the record is copied out into its own
  // type before its fields are read.
  std::memcpy(&record, view->primaryLights[3], sizeof(record));
  EXPECT_EQ(record.type, 2);
  EXPECT_FLOAT_EQ(record.dir[2], 1);  // the negated given direction
  // Visibility is a bit mask of 32 lights to a word: light 3 is bit 3 of word 0.
  EXPECT_TRUE((view->visiblePrimaryLights[0] >> 3) & 1);
  // No dynamic lights allowed: nothing.
  Dvar_SetInt(Dvar_FindVar("r_dlightLimit"), 0);
  R_SetupDlightShadow(view.get());
  // The flag was true after the previous call, so this also shows that the setup clears it rather
  // than only ever setting it.
  EXPECT_FALSE(view->hasSpotLight);
  // A full view refuses the 256th light with its text.
  Dvar_SetInt(Dvar_FindVar("r_dlightLimit"), 4);
  view->primaryLightCount = 255;
  PrintCapture capture;
  R_SetupDlightShadow(view.get());
  // Refusing the shadowable record does not cost the view its spot light; only the count stays at
  // 255.
  EXPECT_TRUE(view->hasSpotLight);
  EXPECT_EQ(view->primaryLightCount, 255);
  EXPECT_NE(capture.Text().find("Too many total shadowable lights (255)\n"), std::string::npos);
  gfxLightingMode = savedMode;
}
}  // namespace

#include "gfx/r_light_surfaces.h"
#include "gfx/r_tables.h"

namespace {
TEST_F(DynamicLights, TheScenesLightStepListsTheSurfacesOfEachLight) {
  const int savedMode = gfxLightingMode;
  gfxLightingMode = 3;
  // Two world surfaces: one at the origin, one far off.
  world.surfaces.resize(2);
  const float nearMins[3] = {-1, -1, -1}, nearMaxs[3] = {1, 1, 1}, farMins[3] = {5000, 0, 0}, farMaxs[3] = {5001, 1, 1};
  R_SetSurfaceBounds(&world.surfaces[0], nearMins, nearMaxs);
  R_SetSurfaceBounds(&world.surfaces[1], farMins, farMaxs);
  auto view = std::make_unique<gfx_view_info_t>();
  const float above[3] = {0, 0, 50}, down[3] = {0, 0, -1}, lost[3] = {-3000, 0, 0};
  Dvar_SetBool(Dvar_FindVar("r_spotLightShadows"), true);
  R_AddSpotLightToScene(above, 200, 1, 1, 1, down);
  R_AddOmniLightToScene(lost, 100, 1, 0, 0);  // touches nothing: no list
  R_SetupDlightShadow(view.get());
  ASSERT_TRUE(view->hasSpotLight);
  // The setup appended the spot light to the view's primary lights, so it is the last one.
  const int spot = view->primaryLightCount - 1;
  // Marks the light as shadowed this frame, which the light step reads to pick the technique. For
  // example, index 35 would be bit 3 of word 1.
  view->shadowCastingLights[spot >> 5] |= 1u << (spot & 31);
  R_AddDynamicLights(view.get());
  const gfx_view_light_lists_t &lists = R_ViewLightLists(view.get());
  ASSERT_EQ(lists.count, 1);
  EXPECT_EQ(lists.lights[0].kind, 2);
  EXPECT_EQ(lists.surfaces[0], (std::vector<uint16_t>{0}));
  EXPECT_EQ(lists.technique[0], TECHNIQUE_LIGHT_SPOT_SHADOW);
  EXPECT_EQ(view->spotLightSurfaceCount, 1);
  // The view points into the list's own storage instead of holding a copy, so its pointer is good
  // only while that vector is left unchanged.
  EXPECT_EQ(view->spotLightSurfaces, lists.surfaces[0].data());
  // Not shadowed this frame: the plain spot technique.
  view->shadowCastingLights[spot >> 5] = 0;
  // A second call rebuilds the lists from the start: the same light is at index 0 again with its
  // new technique.
  R_AddDynamicLights(view.get());
  EXPECT_EQ(R_ViewLightLists(view.get()).technique[0], TECHNIQUE_LIGHT_SPOT);
  // Another view has no lists of its own.
  auto other = std::make_unique<gfx_view_info_t>();
  EXPECT_EQ(R_ViewLightLists(other.get()).count, 0);
  gfxLightingMode = savedMode;
}
}  // namespace

#include "gfx/r_drawsurf.h"

namespace {
TEST_F(DynamicLights, EachLitListBecomesADrawListSortedHighestFirstOrIsDroppedWhenTheFrameIsFull) {
  const int savedMode = gfxLightingMode;
  gfxLightingMode = 3;
  // Three surfaces around the origin with primary sorts 5, 40 and 20.
  world.surfaces.resize(3);
  const uint32_t sorts[3] = {5, 40, 20};
  for (int i = 0; i < 3; ++i) {
    // The boxes sit side by side along x from 0 to 3, all within the light's radius of 100.
    const float mins[3] = {static_cast<float>(i), 0, 0}, maxs[3] = {static_cast<float>(i) + 1, 1, 1};
    R_SetSurfaceBounds(&world.surfaces[static_cast<size_t>(i)], mins, maxs);
    world.bspDrawSurfs.push_back(
        R_SetDrawSurfField(static_cast<gfx_draw_surf_t>(i), DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS, sorts[i]));
  }
  const float at[3] = {0, 0, 0}, lost[3] = {-3000, 0, 0};
  R_AddOmniLightToScene(at, 100, 1, 0, 0);
  R_AddOmniLightToScene(lost, 100, 0, 1, 0);  // touches nothing: no draw list
  auto view = std::make_unique<gfx_view_info_t>();
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  R_ResetFrameSurfaces(frame);
  // Pretends seven surfaces are already in the frame, so the light's list has to start after them
  // and end at 7 + 3 = 10.
  frame->drawSurfCount = 7;
  R_AddDynamicLights(view.get());
  ASSERT_EQ(R_AddLightDrawLists(view.get()), 1);
  const auto &list = R_ViewLightLists(view.get()).drawLists[0];
  EXPECT_EQ(list.firstDrawSurf, 7);
  ASSERT_EQ(list.drawSurfCount, 3);
  EXPECT_EQ(frame->drawSurfCount, 10);
  EXPECT_EQ(list.technique, TECHNIQUE_LIGHT_OMNI);
  EXPECT_FLOAT_EQ(list.light.color[0], 1);
  // The surfaces were stored with sorts 5, 40, 20, so neither their stored order nor its reverse
  // would pass.
  const uint32_t descending[3] = {40, 20, 5};
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(R_DrawSurfField(frame->drawSurfs[7 + i], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS),
              descending[i]);
  // Two places left: the list does not fit and is dropped whole with the frame's warning.
  frame->drawSurfCount = GFX_MAX_DRAWSURFS - 2;
  PrintCapture capture;
  EXPECT_EQ(R_AddLightDrawLists(view.get()), 0);
  // Three surfaces do not fit in two places, and the count is unchanged: no part of the list is
  // left behind.
  EXPECT_EQ(frame->drawSurfCount, GFX_MAX_DRAWSURFS - 2);
  EXPECT_NE(capture.Text().find("MAX_DRAWSURFS(32768) exceeded - not drawing geometry\n"), std::string::npos);
  // The frame's surfaces are shared and the fixture's TearDown does not clear them, so the nearly
  // full count must not reach another case.
  R_ResetFrameSurfaces(frame);
  gfxLightingMode = savedMode;
}
}  // namespace
