// The scene's shadow step: the sun's visible bit by its settings, the shadowed lights kept per local
// client between frames, and the sun partitions of a view that draws sun shadow maps.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/r_scene_fixture.h"
#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/r_scene.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_warnings.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/r_tables.h"
#include "gfx/r_workers.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
bool Bit(const uint32_t bits[8], int i) { return (bits[i >> 5] >> (i & 31)) & 1u; }

gfx_world_light_t Light(uint8_t type, float x) {
  gfx_world_light_t l{};
  l.type = type;
  l.canUseShadowMap = type == 2;
  l.cullDist = 60000;
  l.color[0] = l.color[1] = l.color[2] = 1;
  l.dir[2] = 1;
  l.origin[0] = x;
  l.radius = 200;
  return l;
}

class SceneShadows : public ::testing::Test {
 protected:
  void SetUp() override {
    SceneTestStartFrontEnd();
    vidConfig.sceneWidth = vidConfig.displayWidth = 640;
    vidConfig.sceneHeight = vidConfig.displayHeight = 480;
    R_ResetViewShadowedLights();
    savedMode = gfxLightingMode;
    gfxLightingMode = 3;
    // Index 0 is no light, 1 the sun, 2 and 3 spot lights.
    world.primaryLightCount = 4;
    world.sunPrimaryLightIndex = 1;
    world.sunLight.dir[2] = 1;
    world.mins[2] = -100;
    world.maxs[2] = 100;
    const gfx_world_light_t records[4] = {{}, Light(1, 0), Light(2, 100), Light(2, 150)};
    std::memcpy(lights, records, sizeof(lights));
    rgWorld = &world;
  }
  void TearDown() override {
    rg_shadowMapScale.sunShadowActive = false;
    gfxLightingMode = savedMode;
    R_ResetViewShadowedLights();
    rgWorld = nullptr;
    R_EndFrame();
  }
  const gfx_view_info_t &Render(int localClient = 0, bool withLights = true) {
    gfx_view_def_t def{};
    def.tanHalfFovX = 1.0f;
    def.tanHalfFovY = 0.75f;
    def.viewaxis[0][0] = def.viewaxis[1][1] = def.viewaxis[2][2] = 1;
    def.width = 640;
    def.height = 480;
    def.primaryLights = withLights ? lights : nullptr;
    R_BeginScene(&def);
    R_RenderSceneRegistered(&def, localClient);
    return R_SceneViews()[0];
  }
  // A view record holding the world's lights with the given ones visible.
  gfx_view_info_t ViewWith(std::initializer_list<int> visible, int msec, int localClient = 0) {
    gfx_view_info_t view{};
    view.primaryLightCount = world.primaryLightCount;
    std::memcpy(view.primaryLights, lights, sizeof(lights));
    for (int i : visible) view.visiblePrimaryLights[i >> 5] |= 1u << (i & 31);
    view.sceneTimeMsec = msec;
    view.localClientNum = localClient;
    view.shadowType = 1;  // no sun partitions in these cases
    view.viewParms.axis[0][0] = 1;
    return view;
  }
  gfx_world_t world{};
  gfx_world_light_t lights[4];
  int savedMode = 0;
};

TEST_F(SceneShadows, TheSunCastsWhenForcedAndBuildsItsPartitions) {
  Dvar_SetBoolByName("sm_sunAlwaysCastsShadow", true);
  const gfx_view_info_t &view = Render();
  ASSERT_EQ(view.shadowType, 2);
  EXPECT_TRUE(Bit(view.visiblePrimaryLights, 1));
  EXPECT_TRUE(Bit(view.shadowCastingLights, 1));
  EXPECT_TRUE(rg_shadowMapScale.sunShadowActive);
  // Unscaled: the far-from-near constants' second row is 16 and 32 over the ratio 1.
  EXPECT_FLOAT_EQ(view.shadowmapScale[0], 16);
  EXPECT_FLOAT_EQ(view.shadowmapScale[1], 32);
  EXPECT_FLOAT_EQ(view.shadowmapSwitchPartition[3], 0.25f);
  const gfx_sun_shadow_t &sun = R_ViewSunShadow(&view);
  EXPECT_FLOAT_EQ(sun.partitions[0].sampleSize, 0.25f);
  EXPECT_GT(sun.partitions[0].viewport.width, 0);
}

TEST_F(SceneShadows, TheSunsSettingsAndTheShadowTypeDecideWhetherItCasts) {
  struct Case {
    const char *what;
    bool sunEnable, alwaysCasts, smEnable, sunVisible;
    bool casts;
  };
  const Case cases[] = {
      {"not in view, not forced", true, false, true, false, false},
      {"forced on", true, true, true, false, true},
      {"forced wins over sm_sunEnable off", false, true, true, false, true},
      {"shadow maps off", true, true, false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetBoolByName("sm_sunEnable", c.sunEnable);
    Dvar_SetBoolByName("sm_sunAlwaysCastsShadow", c.alwaysCasts);
    Dvar_SetBoolByName("sm_enable", c.smEnable);
    gfx_view_info_t view = ViewWith({}, 0);
    if (c.sunVisible) view.visiblePrimaryLights[0] |= 1u << 1;
    view.shadowCastingLights[0] = 0xffu;  // cleared by the step
    R_SetupViewShadows(&view);
    EXPECT_EQ(Bit(view.shadowCastingLights, 1), c.casts);
    EXPECT_EQ(view.shadowCastingLights[0] & ~2u, 0u);
  }
  // A sun in view loses its visible bit with sm_sunEnable off.
  Dvar_SetBoolByName("sm_sunEnable", false);
  Dvar_SetBoolByName("sm_sunAlwaysCastsShadow", false);
  gfx_view_info_t view = ViewWith({1}, 0);
  R_SetupViewShadows(&view);
  EXPECT_FALSE(Bit(view.visiblePrimaryLights, 1));
  EXPECT_FALSE(Bit(view.shadowCastingLights, 1));
}

TEST_F(SceneShadows, SpotLightsFadeInAcrossFramesPerLocalClient) {
  Dvar_SetFloatByName("sm_spotShadowFadeTime", 1);
  // The first update of client 0 lists light 2 with half its fade; its bit is set.
  gfx_view_info_t view = ViewWith({2}, 500);
  R_SetupViewShadows(&view);
  EXPECT_TRUE(Bit(view.shadowCastingLights, 2));
  EXPECT_FALSE(Bit(view.shadowCastingLights, 3));
  // Next frame light 2 is out of view: it keeps its bit while it fades out.
  view = ViewWith({}, 750);
  R_SetupViewShadows(&view);
  EXPECT_TRUE(Bit(view.shadowCastingLights, 2));
  // Client 1 has its own list: nothing listed for it yet.
  view = ViewWith({}, 750, 1);
  R_SetupViewShadows(&view);
  EXPECT_FALSE(Bit(view.shadowCastingLights, 2));
  // Client 0 after the fade ran out.
  view = ViewWith({}, 1250);
  R_SetupViewShadows(&view);
  EXPECT_FALSE(Bit(view.shadowCastingLights, 2));
}

TEST_F(SceneShadows, AListedLightBeyondANewWorldsLightsSetsNoBit) {
  gfx_view_info_t view = ViewWith({3}, 500);
  R_SetupViewShadows(&view);
  ASSERT_TRUE(Bit(view.shadowCastingLights, 3));
  // The next world has only the sun and one spot light.
  world.primaryLightCount = 3;
  view = ViewWith({}, 500);
  view.primaryLightCount = 3;
  R_SetupViewShadows(&view);
  EXPECT_FALSE(Bit(view.shadowCastingLights, 3));
}
TEST_F(SceneShadows, ColourShadowMapsOnTheOldShaderPathShadowOnlyTheSun) {
  const gfx_metrics_t savedMetrics = gfxMetrics;
  gfxMetrics.shadowmapBuildDepth = false;
  const dvar_t *inUse = Dvar_FindVar("r_rendererInUse");
  const int savedPath = inUse->current.integer;
  Dvar_SetInt(inUse, 0);
  gfx_view_info_t view = ViewWith({1, 2}, 500);
  R_SetupViewShadows(&view);
  EXPECT_TRUE(Bit(view.shadowCastingLights, 1));
  EXPECT_FALSE(Bit(view.shadowCastingLights, 2));
  // Depth shadow maps on the same path shadow the spot light as well.
  gfxMetrics.shadowmapBuildDepth = true;
  view = ViewWith({1, 2}, 750);
  R_SetupViewShadows(&view);
  EXPECT_TRUE(Bit(view.shadowCastingLights, 2));
  gfxMetrics = savedMetrics;
  Dvar_SetInt(inUse, savedPath);
}

TEST_F(SceneShadows, ThePartitionsDrawListsMergeTheirStagingListsIntoTheFrame) {
  const gfx_metrics_t savedMetrics = gfxMetrics;
  gfxMetrics.shadowmapBuildDepth = true;
  R_ResetDrawSurfLists();
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  R_ResetFrameSurfaces(frame);
  frame->drawSurfCount = 5;
  // Near: one static caster (list 19), two others (lists 20 and 22); far: one other (list 26). The
  // scene-entity lists (21 and 25) are filled from the scene's entities, none here.
  const struct {
    int list;
    gfx_draw_surf_t key;
  } casters[] = {{19, 0x11}, {20, 0x21}, {22, 0x22}, {26, 0x31}};
  for (const auto &c : casters) {
    const int at = gfx_draw_surf_partial_lists.count[c.list]++;
    gfx_draw_surf_partial_lists.buffer[c.list][at] = c.key;
  }
  gfx_view_info_t view = ViewWith({}, 0);
  view.shadowType = 2;
  rg_shadowMapScale.sunShadowActive = true;
  R_AddShadowCasters(&view);
  const gfx_sun_shadow_t &sun = R_ViewSunShadow(&view);
  EXPECT_EQ(sun.drawLists[0].techType, TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
  EXPECT_EQ(sun.drawLists[0].view, &view);
  EXPECT_EQ(sun.drawLists[0].firstDrawSurf, 5);
  EXPECT_EQ(sun.drawLists[0].staticCount, 1);
  EXPECT_EQ(sun.drawLists[0].dynamicCount, 2);
  EXPECT_EQ(sun.drawLists[1].firstDrawSurf, 8);
  EXPECT_EQ(sun.drawLists[1].staticCount, 0);
  EXPECT_EQ(sun.drawLists[1].dynamicCount, 1);
  ASSERT_EQ(frame->drawSurfCount, 9);
  EXPECT_EQ(frame->drawSurfs[5], 0x11u);
  EXPECT_EQ(frame->drawSurfs[8], 0x31u);
  // Without the sun shadow nothing is built.
  rg_shadowMapScale.sunShadowActive = false;
  R_AddShadowCasters(&view);
  EXPECT_EQ(frame->drawSurfCount, 9);
  R_ResetDrawSurfLists();
  R_ResetFrameSurfaces(frame);
  gfxMetrics = savedMetrics;
}
TEST_F(SceneShadows, EachPartitionTakesTheCastingSurfacesItsFrustumSees) {
  R_ResetDrawSurfLists();
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  R_ResetFrameSurfaces(frame);
  // Surfaces 0 and 2 cast shadows, surface 1 does not; the near frustum sees 0 and 1, the far one all.
  world.surfaces.resize(3);
  for (uint64_t i = 0; i < 3; ++i)
    world.bspDrawSurfs.push_back((i << 33) | (i == 1 ? 0 : DRAWSURF_SHADOW_CASTER_BIT));
  world.surfaceVisData[1] = {1, 1, 0};
  world.surfaceVisData[2] = {1, 1, 1};
  gfx_view_info_t view = ViewWith({}, 0);
  view.shadowType = 2;
  rg_shadowMapScale.sunShadowActive = true;
  R_AddSunShadowSurfaces(&view);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[GFX_SUN_STAGING_LIST_FIRST].load(), 1);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[GFX_SUN_STAGING_LIST_FIRST + 4].load(), 2);
  R_AddShadowCasters(&view);
  const gfx_sun_shadow_t &sun = R_ViewSunShadow(&view);
  EXPECT_EQ(sun.drawLists[0].staticCount, 1);
  EXPECT_EQ(sun.drawLists[1].staticCount, 2);
  // Shadow maps off for the view: nothing is added.
  R_ResetDrawSurfLists();
  view.shadowType = 1;
  R_AddSunShadowSurfaces(&view);
  EXPECT_EQ(gfx_draw_surf_partial_lists.count[GFX_SUN_STAGING_LIST_FIRST].load(), 0);
  rg_shadowMapScale.sunShadowActive = false;
  R_ResetDrawSurfLists();
  R_ResetFrameSurfaces(frame);
}
TEST_F(SceneShadows, AViewWithoutLightRecordsTakesTheWorldsWithItsSunAndMarksTheLightsOfItsSurfaces) {
  world.primaryLights.assign(3, com_primary_light_t{});
  com_primary_light_t &spot = world.primaryLights[2];
  spot.type = 2;
  spot.setting1 = 1;
  spot.setting2 = 7;
  spot.value16 = 900;
  spot.colour[1] = 0.5f;
  spot.direction[2] = -1;
  spot.origin[0] = 40;
  spot.radius = 300;
  spot.outerCos = 0.5f;
  spot.innerCos = 0.75f;
  world.primaryLights[1].type = 1;
  world.sunLight = Light(1, 0);
  world.sunLight.color[0] = 0.25f;
  gfx_world_light_t out[3];
  ASSERT_EQ(R_GetPrimaryLightDefs(world, out, 3), 3);
  EXPECT_EQ(out[2].type, 2);
  EXPECT_EQ(out[2].canUseShadowMap, 1);
  EXPECT_EQ(out[2].cullDist, 900);
  EXPECT_EQ(out[2].exponent, 7);
  EXPECT_FLOAT_EQ(out[2].color[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2].dir[2], -1);
  EXPECT_FLOAT_EQ(out[2].origin[0], 40);
  EXPECT_FLOAT_EQ(out[2].radius, 300);
  EXPECT_FLOAT_EQ(out[2].cosHalfFovOuter, 0.5f);
  EXPECT_FLOAT_EQ(out[2].cosHalfFovInner, 0.75f);
  EXPECT_FLOAT_EQ(out[1].color[0], 0.25f) << "the sun's entry is the world's sun light";
  EXPECT_EQ(R_GetPrimaryLightDefs(world, out, 2), 2);
  // Two lit surfaces in view, of the sun and of the spot light; a third out of view of light 0.
  world.surfaces.resize(3);
  const uint32_t lightOf[3] = {1, 2, 0};
  for (int i = 0; i < 3; ++i)
    world.bspDrawSurfs.push_back(R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, lightOf[i]));
  world.litSurfsBegin = 0;
  world.litSurfsEnd = 3;
  world.surfaceVisData[0] = {1, 1, 0};
  Dvar_SetBoolByName("sm_sunEnable", true);
  const gfx_view_info_t &view = Render(0, false);
  ASSERT_EQ(view.primaryLightCount, 3);
  EXPECT_TRUE(Bit(view.visiblePrimaryLights, 1));
  EXPECT_TRUE(Bit(view.visiblePrimaryLights, 2));
  EXPECT_FALSE(Bit(view.visiblePrimaryLights, 0));
  EXPECT_TRUE(Bit(view.shadowCastingLights, 1)) << "the sun in view casts";
}
TEST_F(SceneShadows, EachShadowedSpotLightGetsATileLookingTheWayItShines) {
  gfx_view_info_t view = ViewWith({}, 0);
  view.shadowType = 2;
  // The sun, both spot lights and an omni light (index 0 is none) are shadowed this frame.
  lights[0] = Light(3, 10);
  std::memcpy(view.primaryLights, lights, sizeof(lights));
  view.shadowCastingLights[0] = 0b1111;
  rg_shadowMapScale.sunShadowActive = false;
  R_AddShadowCasters(&view);
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view);
  ASSERT_EQ(spots.count, 2);
  EXPECT_EQ(spots.light[0], 2);
  EXPECT_EQ(spots.light[1], 3);
  EXPECT_EQ(spots.shadows[0].renderTarget, R_RENDERTARGET_SHADOWMAP_SUN);
  EXPECT_EQ(spots.shadows[1].tile.y, 1024);
  EXPECT_TRUE(spots.shadows[0].clear);
  EXPECT_FALSE(spots.shadows[1].clear);
  // The lights point up at themselves: their shadows look down, from their origins.
  EXPECT_FLOAT_EQ(spots.shadows[0].view.viewMatrix[2][2], -1);
  EXPECT_FLOAT_EQ(spots.shadows[1].view.origin[0], 150);
  // A view that draws the sun's partitions keeps the sun map to them: its spot shadows take small
  // tiles of the spot map, the first clearing it.
  rg_shadowMapScale.sunShadowActive = true;
  R_SetupViewSpotShadows(&view);
  rg_shadowMapScale.sunShadowActive = false;
  ASSERT_EQ(spots.count, 2);
  for (int s = 0; s < 2; ++s) {
    EXPECT_EQ(spots.shadows[s].renderTarget, R_RENDERTARGET_SHADOWMAP_SPOT) << s;
    EXPECT_EQ(spots.shadows[s].tile.y, 512 * s) << s;
    EXPECT_EQ(spots.shadows[s].tile.width, 512) << s;
    EXPECT_EQ(spots.shadows[s].clear, s == 0) << s;
  }
  // Small tiles without the quality mode; none without shadow maps.
  Dvar_SetBoolByName("sm_qualitySpotShadow", false);
  R_AddShadowCasters(&view);
  EXPECT_EQ(spots.shadows[0].renderTarget, R_RENDERTARGET_SHADOWMAP_SPOT);
  EXPECT_EQ(spots.shadows[1].tile.y, 512);
  view.shadowType = 1;
  R_AddShadowCasters(&view);
  EXPECT_EQ(spots.count, 2) << "a view without shadow maps is left alone";
  view.shadowType = 2;
  view.shadowCastingLights[0] = 0b0010;
  R_AddShadowCasters(&view);
  EXPECT_EQ(spots.count, 0) << "the sun alone has no spot shadow";
}

// Static models cast in both shadow kinds: each sun partition lists the casting instances its visible
// bytes mark (not those kept out of the shadow passes), and each spot shadow those whose placed
// bounds its frustum reaches, merged into the shadow's casters.
TEST_F(SceneShadows, StaticModelsCastIntoThePartitionsAndTheSpotShadowsTheyReach) {
  R_ResetDrawSurfLists();
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  R_ResetFrameSurfaces(frame);
  material_t caster{};
  caster.name = "test_caster";
  caster.raw[MTL_RAW_FLAGS] = MTL_FLAG_SHADOW_CASTER;
  Material_SetKeyTemplate(&caster, uint64_t{5} << DRAWSURF_MATERIAL_SHIFT);
  material_t *materials[1] = {&caster};
  XSurface surface{};
  XModel model{};
  model.name = "test_model";
  model.numSurfaces = 1;
  model.surfaces = &surface;
  model.materials = materials;
  model.numLods = 1;
  model.lods[0].dist = 1e9f;
  model.lods[0].numSurfaces = 1;
  model.radius = 5;
  // Under spot light 2 (x 100), under spot light 3 (x 150), under neither, and under 2 but kept
  // out of the shadow passes.
  const float xs[4] = {100, 150, 1000, 100};
  for (int i = 0; i < 4; ++i) {
    gfx_static_model_draw_inst_t draw{};
    draw.origin[0] = xs[i], draw.origin[2] = -50;
    draw.model = &model;
    draw.scale = 1;
    draw.cullDist = 1e9f;
    draw.flags = i == 3 ? 1 : 0;
    world.staticModelDrawInsts.push_back(draw);
    gfx_static_model_inst_t placed{};
    for (int k = 0; k < 3; ++k) placed.mins[k] = draw.origin[k] - 5, placed.maxs[k] = draw.origin[k] + 5;
    world.staticModelInsts.push_back(placed);
  }
  world.staticModelVisData[1] = {1, 0, 0, 1};
  world.staticModelVisData[2] = {1, 1, 1, 1};
  // The first instance's record count in a list of one draw surface.
  const auto recordCount = [&](int list) -> int {
    if (gfx_draw_surf_partial_lists.count[list].load() != 1) return -1;
    const uint32_t at = R_DrawSurfField(gfx_draw_surf_partial_lists.buffer[list][0], DRAWSURF_OBJECT_SHIFT,
                                        DRAWSURF_OBJECT_BITS);
    return static_cast<int>(frame->surfData[at] & SMODEL_RECORD_COUNT_MASK);
  };
  const auto firstInstance = [&](int list) -> int {
    const uint32_t at = R_DrawSurfField(gfx_draw_surf_partial_lists.buffer[list][0], DRAWSURF_OBJECT_SHIFT,
                                        DRAWSURF_OBJECT_BITS);
    return static_cast<int>(frame->surfData[at + 2] & 0xFFFF);
  };
  gfx_view_info_t view = ViewWith({}, 0);
  view.shadowType = 2;
  for (int i : {2, 3}) lights[i].cosHalfFovOuter = 0.95f;
  std::memcpy(view.primaryLights, lights, sizeof(lights));
  view.shadowCastingLights[0] = 0b1100;
  rg_shadowMapScale.sunShadowActive = true;
  R_AddSunShadowSurfaces(&view);
  EXPECT_EQ(recordCount(20), 1) << "the near partition: the first instance";
  EXPECT_EQ(recordCount(24), 3) << "the far partition: the first three";
  R_AddShadowCasters(&view);
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view);
  ASSERT_EQ(spots.count, 2);
  for (int s = 0; s < 2; ++s) {
    const int list = GFX_SPOT_STAGING_LIST_FIRST + 3 * s + 1;
    ASSERT_EQ(recordCount(list), 1) << "spot shadow " << s;
    EXPECT_EQ(firstInstance(list), s) << "spot shadow " << s << " reaches the instance below its light";
    EXPECT_EQ(spots.shadows[s].casterCount, 1) << "spot shadow " << s << ": merged into its casters";
  }
  rg_shadowMapScale.sunShadowActive = false;
  R_ResetDrawSurfLists();
  R_ResetFrameSurfaces(frame);
}

// Each spot shadow takes the world's casting surfaces whose bounds its frustum reaches, in the
// world's order (its list is not sorted), merged into the shadow's casters.
TEST_F(SceneShadows, EachSpotShadowTakesTheCastingWorldSurfacesItsFrustumReaches) {
  R_ResetDrawSurfLists();
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  R_ResetFrameSurfaces(frame);
  const struct {
    float x;
    bool casts;
  } surfaces[] = {{100, true}, {100, false}, {150, true}, {1000, true}, {100, true}};
  for (uint64_t i = 0; i < 5; ++i) {
    gfx_surface_t surface{};
    const float mins[3] = {surfaces[i].x - 5, -5, -55}, maxs[3] = {surfaces[i].x + 5, 5, -45};
    std::memcpy(surface.raw + GFX_SURFACE_MINS, mins, sizeof(mins));
    std::memcpy(surface.raw + GFX_SURFACE_MAXS, maxs, sizeof(maxs));
    world.surfaces.push_back(surface);
    // Keys falling along the world's order: a sorted list would turn them round.
    world.bspDrawSurfs.push_back(((10 - i) << 33) | (surfaces[i].casts ? DRAWSURF_SHADOW_CASTER_BIT : 0));
  }
  gfx_view_info_t view = ViewWith({}, 0);
  view.shadowType = 2;
  for (int i : {2, 3}) lights[i].cosHalfFovOuter = 0.95f;
  std::memcpy(view.primaryLights, lights, sizeof(lights));
  view.shadowCastingLights[0] = 0b1100;
  R_AddShadowCasters(&view);
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view);
  ASSERT_EQ(spots.count, 2);
  // The surfaces of each draw surface in a list, in order.
  const auto listed = [&](int list) {
    std::vector<int> out;
    for (int k = 0; k < gfx_draw_surf_partial_lists.count[list].load(); ++k) {
      uint32_t at = R_DrawSurfField(gfx_draw_surf_partial_lists.buffer[list][k], DRAWSURF_OBJECT_SHIFT,
                                    DRAWSURF_OBJECT_BITS);
      for (; at < GFX_SURF_DATA_WORDS && frame->surfData[at] != 0; at += 1 + (frame->surfData[at] + 1) / 2)
        for (uint32_t j = 0; j < frame->surfData[at]; ++j)
          out.push_back(static_cast<int>((frame->surfData[at + 1 + j / 2] >> (16 * (j & 1))) & 0xFFFF));
    }
    return out;
  };
  EXPECT_EQ(listed(GFX_SPOT_STAGING_LIST_FIRST), (std::vector<int>{0, 4})) << "the first light's";
  EXPECT_EQ(listed(GFX_SPOT_STAGING_LIST_FIRST + 3), (std::vector<int>{2})) << "the second light's";
  EXPECT_EQ(spots.shadows[0].casterCount, 2);
  EXPECT_EQ(spots.shadows[1].casterCount, 1);
  R_ResetDrawSurfLists();
  R_ResetFrameSurfaces(frame);
}
}  // namespace
