// The scene passes of one view on the null device: the order of passes, targets, clears and list
// walks, and the settings that switch passes on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_null_device.h"
#include "gfx/r_sun.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_tess.h"

namespace {
// Draws one view on the null device and compares the trace the scene passes write. Defaults are
// the lit mode, four samples, no clear colour and empty draw lists, so the order and choice of
// passes can be checked without geometry.
class ScenePasses : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_RegisterDvars();
    for (const char *name : {"r_reflectionProbeGenerate", "developer"})
      if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, false, 0, "");
    Set("r_clear", "0");
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 64;
    params.height = 64;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    R_InitSamplerStates();
    R_InitDeviceState(&state, device.get());
    R_InitCmdBufSourceState(&source);
    savedMode = gfxLightingMode;
    savedSamples = dx.multiSampleType;
    gfxLightingMode = 3;
    dx.multiSampleType = 4;
    view = std::make_unique<gfx_view_info_t>();
    // One base technique for each list, in list order. The numbers appear in the trace: the
    // reflected emissive list is walked with 7 and the emissive one with 5.
    const int types[GFX_DRAW_LIST_COUNT] = {TECHNIQUE_LIT, TECHNIQUE_LIT, TECHNIQUE_LIT, TECHNIQUE_EMISSIVE,
                                            TECHNIQUE_EMISSIVE_REFLECTED};
    for (int i = 0; i < GFX_DRAW_LIST_COUNT; ++i) view->drawLists[i].baseTechType = types[i];
    // The sun query draws from the world's sun record: one an earlier case left may name freed
    // materials.
    *R_WorldSunFx() = {};
    RB_SetSceneTrace(&trace);
  }
  // Several tests point rgWorld at a world on their own stack, so it has to be cleared here before
  // another test reads it. The mode and sample count go back to the values SetUp saved.
  void TearDown() override {
    RB_SetSceneTrace(nullptr);
    R_ClearViewLightLists();
    gfxLightingMode = savedMode;
    dx.multiSampleType = savedSamples;
    rgWorld = nullptr;
  }
  static void Set(const char *name, const char *value) { Dvar_SetFromStringByName(name, value); }
  // Empties the trace first, so the result describes this one view even when a test draws several
  // times. It returns a copy, which a later call doesn't change.
  std::vector<std::string> Draw() {
    trace.clear();
    RB_DrawSceneView(view.get(), &source, &state);
    return trace;
  }
  static bool Has(const std::vector<std::string> &t, const std::string &line) {
    return std::find(t.begin(), t.end(), line) != t.end();
  }
  // The lines between the scene target's selection after the float-Z pass and the prepass label.
  static std::vector<std::string> SceneClear(const std::vector<std::string> &t) {
    // The float-Z pass ends with the walk of the second lit list. The later walk of that list
    // carries the suffix "second" and doesn't match. If the float-Z walk is missing or comes after
    // the label, the result is empty.
    auto prepass = std::find(t.begin(), t.end(), "label R_DepthPrepass");
    auto floatZ = std::find(t.begin(), t.end(), "walk lit second 1 0");
    return floatZ < prepass ? std::vector<std::string>(floatZ + 1, prepass) : std::vector<std::string>{};
  }

  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  gfx_cmd_buf_state_t state{};
  gfx_cmd_buf_source_state_t source{};
  std::unique_ptr<gfx_view_info_t> view;
  std::vector<std::string> trace;
  int savedMode = 0, savedSamples = 0;
};

TEST_F(ScenePasses, OneViewRunsItsPassesInOrder) {
  // A walk line holds the list's name, the technique type and the number of surfaces, which is 0
  // throughout because the lists are empty. Target 2 is the scene, 6 the float-Z image and 12 the
  // post-effect source. The first resolve comes before the reflected surfaces and the second
  // before the emissive ones.
  const std::vector<std::string> expected = {
      "label RB_StandardDrawCommands",
      "label Float Z", "target 6", "clear 7", "target 6",
      "walk lit 1 0", "walk decal 1 0", "walk lit second 1 0",
      "target 2", "clear 7",
      "label R_DepthPrepass", "target 2", "walk lit 0 0", "walk decal 0 0", "walk lit second 0 0",
      "label R_DrawLit", "target 2", "walk lit 8 0",
      "target 2", "resolve",
      "target 12", "clear 1", "walk emissive reflected 7 0",
      "label R_DrawLit", "target 2", "walk lit second 8 0",
      "target 6", "walk lit second 1 0 second", "target 2",
      "label R_DrawDecal", "target 2", "walk decal 8 0",
      "target 2", "sun query", "flare queries",
      "dynamic lights",
      "target 2", "resolve",
      "label emissive", "walk emissive 5 0",
      "fence", "target 2", "target 2", "end view",
  };
  // With four samples and this setting on, the prepass walks the lists unrestricted, which is why
  // the expected lines have no "restricted" suffix.
  Set("r_depthPrepass", "1");
  EXPECT_EQ(Draw(), expected);
  // These flags live in the view and outlast the pass that sets them, so one left on would carry
  // over into the passes that follow.
  EXPECT_FALSE(view->floatZPass || view->secondFloatZPass || view->depthPrepassRestricted)
      << "the pass flags are 0 outside their passes";
}

// The scene is cleared when any of three things holds: multisampling, a clear colour, or
// r_multiGpu. The prepass is unrestricted only when multisampling and r_depthPrepass are both on;
// wanting it without multisampling still gives the restricted walk.
TEST_F(ScenePasses, TheSceneClearFollowsMultisamplingClearColourAndMultiGpu) {
  struct Case {
    const char *what;
    int samples;
    const char *depthPrepass, *clear, *multiGpu;
    bool cleared, restricted;
  } cases[] = {
      {"multisampled, no prepass wanted", 4, "0", "0", "0", true, true},
      {"multisampled, prepass wanted", 4, "1", "0", "0", true, false},
      {"no multisampling, r_clear 0", 0, "1", "0", "0", false, true},
      {"no multisampling, a clear colour", 0, "1", "3", "0", true, true},
      {"no multisampling, r_multiGpu", 0, "1", "0", "1", true, true},
  };
  for (const Case &c : cases) {
    // Each row sets all four inputs, so no value carries over from the row before.
    dx.multiSampleType = c.samples;
    Set("r_depthPrepass", c.depthPrepass);
    Set("r_clear", c.clear);
    Set("r_multiGpu", c.multiGpu);
    const std::vector<std::string> t = Draw();
    const std::vector<std::string> clear = SceneClear(t);
    EXPECT_EQ(clear, c.cleared ? (std::vector<std::string>{"target 2", "clear 7"}) : (std::vector<std::string>{"target 2"}))
        << c.what;
    EXPECT_EQ(Has(t, "walk lit 0 0 restricted"), c.restricted) << c.what;
    EXPECT_TRUE(Has(t, "label R_DepthPrepass")) << c.what << ": the prepass runs either way";
  }
}

TEST_F(ScenePasses, ShadowMapsSettingsAndRenderModesSwitchPasses) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  view->shadowType = 2;
  std::vector<std::string> t = Draw();
  EXPECT_FALSE(Has(t, "sun shadow maps")) << "the sun's shadow bit is clear";
  EXPECT_TRUE(Has(t, "spot shadow maps"));
  // The shadow bits are indexed by primary light. The sun is light 1 here, so its bit is 1 << 1 in
  // the first word.
  view->shadowCastingLights[0] = 1u << 1;
  EXPECT_TRUE(Has(Draw(), "sun shadow maps"));
  view->shadowType = 0;
  EXPECT_FALSE(Has(Draw(), "spot shadow maps"));

  Set("r_reflectionProbeGenerate", "1");
  t = Draw();
  // The prepass may be walked with or without the restriction, so both forms of its line have to
  // be absent.
  EXPECT_FALSE(Has(t, "walk lit 1 0") || Has(t, "walk lit 0 0") || Has(t, "walk lit 0 0 restricted"))
      << "no depth pass";
  EXPECT_FALSE(Has(t, "flare queries"));
  EXPECT_TRUE(Has(t, "sun query"));
  // Turned off again, so that the lighting modes below are checked outside probe generation.
  Set("r_reflectionProbeGenerate", "0");

  gfxLightingMode = 0;
  EXPECT_EQ(Draw(), (std::vector<std::string>{"target 1"})) << "nothing 3-D before the technique table";
  gfxLightingMode = 1;
  t = Draw();
  // Counts the lines that begin with "walk ", whatever list or technique they name.
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string &s) { return s.rfind("walk ", 0) == 0; }), 3);
  EXPECT_EQ(t[1], "clear 7") << "fullbright always clears";
}

TEST_F(ScenePasses, AnEmptySecondLitListStillResolvesAndClearsThePostEffectSource) {
  const std::vector<std::string> t = Draw();
  // Finds the first resolve, the one before the reflected surfaces. The post-effect source is
  // selected and cleared directly after it although no list has a surface.
  const auto resolve = std::find(t.begin(), t.end(), "resolve");
  ASSERT_NE(resolve, t.end());
  EXPECT_EQ(*(resolve + 1), "target 12");
  EXPECT_EQ(*(resolve + 2), "clear 1");
  EXPECT_EQ(std::count(t.begin(), t.end(), "resolve"), 2);
}
}  // namespace

// ---- the frame's scene view, run by the back end's frame ----

namespace {
// Goes one level higher than ScenePasses: it fills a frame record and lets RB_ExecuteFrameCommands
// choose the view. It also has one real surface with a material, so draws can be counted as well
// as trace lines.
class FrameSceneView : public ::testing::Test {
 protected:
  void SetUp() override {
    nulldevice::StartPassDvars();
    script.adapters[0].formatRenderable[GPU_FORMAT_RGBA8] = true;
    instance = Gpu_CreateNullInstance(&script);
    ASSERT_NO_FATAL_FAILURE(nulldevice::UseDevice(instance.get(), 64, 64));
    savedMode = gfxLightingMode;
    savedSamples = dx.multiSampleType;
    gfxLightingMode = 3;
    dx.multiSampleType = 0;
    ASSERT_EQ(dx.device->CreateImage(64, 64, GPU_FORMAT_RGBA8, 1, &color), GPU_OK);
    // Created here but not put into a render target, so by default no float-Z target exists. The
    // test that needs one installs it.
    ASSERT_EQ(dx.device->CreateImage(64, 64, GPU_FORMAT_RGBA8, 1, &floatZ), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {nullptr, color, 0, 64, 64, false, false};
    // The scene and the frame buffer share one colour image here.
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    RB_ResetTessTable();
    // A material whose lit, prepass and build-float-Z techniques have one pass each (the restricted
    // prepass refuses them: they are not 0x200 techniques).
    technique.name = "t";
    technique.passCount = 1;
    technique.passes = passes;
    set.name = "scene_set";
    set.techniques[TECHNIQUE_LIT] = &technique;
    set.techniques[TECHNIQUE_BUILD_FLOAT_Z] = &technique;
    set.techniques[TECHNIQUE_DEPTH_PREPASS] = &technique;
    material.name = "floor";
    material.techniqueSet = &set;
    // Slot 0 of the sorted materials is the one that the surface's key, also 0, refers to.
    sorted[0] = &material;
    Material_SetSortedMaterials(sorted, 1);
    // One one-triangle world surface.
    world.vertices.assign(3, gfx_world_vertex_t{});
    world.indices = {0, 1, 2};
    world.surfaces.assign(1, gfx_surface_t{});
    R_SetSurfaceI32(&world.surfaces[0], GFX_SURFACE_BASE_INDEX, 0);
    R_SetSurfaceI32(&world.surfaces[0], GFX_SURFACE_FIRST_VERTEX, 0);
    R_SetSurfaceU16(&world.surfaces[0], GFX_SURFACE_TRI_COUNT, 1);
    world.lightmaps.resize(1);
    rgWorld = &world;
    // The frame record: the surface's record and one key for it (material 0, world triangles).
    surfaces = R_FrameSurfaces();
    R_ResetFrameSurfaces(surfaces);
    surfaces->surfData[0] = 1;
    surfaces->surfData[1] = 0;
    surfaces->surfData[2] = 0;
    surfaces->drawSurfs[0] = 0;
    surfaces->drawSurfCount = 1;
    views = std::make_unique<gfx_view_info_t[]>(GFX_MAX_SCENE_VIEWS);
    // Every view record is made usable, so it is the frame's count and index, set by each test,
    // that decide which one is drawn.
    for (int v = 0; v < GFX_MAX_SCENE_VIEWS; ++v) {
      views[v].frame = &frame;
      views[v].sceneViewport = {0, 0, 64, 64};
      for (gfx_draw_list_info_t &list : views[v].drawLists) list.baseTechType = TECHNIQUE_LIT;
    }
    frame.surfaces = surfaces;
    frame.sceneViews = views.get();
    frame.issueFlags = R_ISSUE_EXECUTE_AND_PRESENT;
    RB_SetSceneTrace(&trace);
  }
  // The device goes last, after the targets and the command state that refer to its images have
  // been cleared. The instance is a member and outlives it.
  void TearDown() override {
    RB_SetSceneTrace(nullptr);
    RB_ResetTessTable();
    Material_SetSortedMaterials(nullptr, 0);
    rgWorld = nullptr;
    gfxLightingMode = savedMode;
    dx.multiSampleType = savedSamples;
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER] = {};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z] = {};
    backEnd.frame = nullptr;
    gfxCmdBufState = gfx_cmd_buf_state_t{};
    dx.device.reset();
  }
  // The frame's commands as the render thread runs them.
  void Execute() {
    // The trace and the draw count start at zero on each run, so a test may execute the frame
    // repeatedly and check each run by itself.
    trace.clear();
    rb_tessStats = {};
    backEnd.frame = &frame;
    RB_ExecuteFrameCommands();
  }
  // A draw list is a range in the frame's shared draw surfaces, so several lists and views can
  // name the same surface. Here the range is the first entry alone.
  void ListTheSurface(int view, int list) {
    views[view].drawLists[list].firstDrawSurf = 0;
    views[view].drawLists[list].drawSurfCount = 1;
  }

  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  gpu_image_t color = 0, floatZ = 0;
  material_pass_t passes[1] = {};
  material_technique_t technique{};
  techset_t set{};
  material_t material{};
  material_t *sorted[1] = {};
  gfx_world_t world{};
  gfx_frame_surfaces_t *surfaces = nullptr;
  std::unique_ptr<gfx_view_info_t[]> views;
  gfx_backend_frame_t frame;
  std::vector<std::string> trace;
  int savedMode = 0, savedSamples = 0;
};

TEST_F(FrameSceneView, TheFrameDrawsItsLastViewsPassesAndNoOther) {
  // View 0 lists the surface in its lit list, view 1 (the one added last) in its decal list.
  ListTheSurface(0, GFX_LIST_LIT);
  ListTheSurface(1, GFX_LIST_DECAL);
  // Two views exist and index 1 is the last, so view 0's lit surface would show up as a walk with
  // a count of 1 if the wrong view were drawn.
  frame.viewInfoCount = 2;
  frame.viewInfoIndex = 1;
  Execute();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.front(), "label RB_StandardDrawCommands");
  EXPECT_TRUE(std::find(trace.begin(), trace.end(), "walk decal 8 1") != trace.end());
  EXPECT_TRUE(std::find(trace.begin(), trace.end(), "walk lit 8 1") == trace.end()) << "view 0's list is not walked";
  // The decal list is walked by the float-Z pass, the prepass and the decal pass; only the decal
  // pass draws: no float-Z target exists and the restricted prepass refuses the technique.
  EXPECT_EQ(rb_tessStats.draws, 1);
  EXPECT_EQ(backEnd.viewMode, VIEW_MODE_2D) << "the 2-D run starts in 2-D";
}

TEST_F(FrameSceneView, TheFloatZPassDrawsOnlyIntoAFloatZTargetThatExists) {
  ListTheSurface(0, GFX_LIST_LIT);
  frame.viewInfoCount = 1;
  // Without the target the lit pass makes the one draw. With it the float-Z pass adds a second.
  // The prepass adds none in either case, since its restricted form refuses the material.
  const struct {
    bool target;
    int draws;
  } cases[] = {{false, 1}, {true, 2}};
  for (const auto &c : cases) {
    gfxRenderTargets[R_RENDERTARGET_FLOAT_Z] =
        c.target ? gfx_render_target_t{"$floatz", floatZ, 0, 64, 64, false, false} : gfx_render_target_t{};
    Execute();
    EXPECT_EQ(rb_tessStats.draws, c.draws) << "float-Z target " << c.target;
  }
}

// Takes one condition away at a time: a view count, an index within it, the view records, or the
// flag to execute. The surface stays listed throughout, so a frame that wrongly ran its passes
// would leave trace lines and a draw.
TEST_F(FrameSceneView, FramesWithoutAValidSceneViewDrawNoPasses) {
  ListTheSurface(0, GFX_LIST_LIT);
  const struct {
    const char *what;
    int count, index;
    bool hasViews;
    uint32_t flags;
  } cases[] = {
      {"no views", 0, 0, true, R_ISSUE_EXECUTE_AND_PRESENT},
      {"the current view past the count", 1, 1, true, R_ISSUE_EXECUTE_AND_PRESENT},
      {"a negative current view", 1, -1, true, R_ISSUE_EXECUTE_AND_PRESENT},
      {"no view records", 1, 0, false, R_ISSUE_EXECUTE_AND_PRESENT},
      {"a frame not executed", 1, 0, true, R_ISSUE_BEGIN_FRAME},
  };
  for (const auto &c : cases) {
    // Each row writes all four fields, so a row doesn't inherit the broken value of the one
    // before.
    frame.viewInfoCount = c.count;
    frame.viewInfoIndex = c.index;
    frame.sceneViews = c.hasViews ? views.get() : nullptr;
    frame.issueFlags = c.flags;
    Execute();
    EXPECT_TRUE(trace.empty()) << c.what;
    EXPECT_EQ(rb_tessStats.draws, 0) << c.what;
  }
}
}  // namespace

#include "gfx/r_drawsurf.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"

namespace {
TEST_F(ScenePasses, TheSunPartitionsDrawTheirCastersIntoTheSunMapNearOneClearingFirst) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  view->shadowType = 2;
  view->shadowCastingLights[0] = 1u << 1;
  // This record is reached through a function and isn't part of the fixture, so its count is saved
  // here and put back at the end. A count of 4 makes room for the ranges given to the two lists
  // below.
  gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
  const int savedCount = surfaces->drawSurfCount;
  surfaces->drawSurfCount = 4;
  gfx_sun_shadow_t &sun = R_ViewSunShadow(view.get());
  // The last three numbers are the start and two counts. The first list starts at 0 with 1 + 2 = 3
  // surfaces, the second at 3 with 0 + 1 = 1, so together they use exactly the four surfaces.
  // These sums are the numbers at the end of the walk lines.
  sun.drawLists[0] = {TECHNIQUE_BUILD_SHADOWMAP_DEPTH, view.get(), 0, 1, 2};
  sun.drawLists[1] = {TECHNIQUE_BUILD_SHADOWMAP_DEPTH, view.get(), 3, 0, 1};
  const std::string map = "target " + std::to_string(R_RENDERTARGET_SHADOWMAP_SUN);
  const std::string depth = std::to_string(TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
  std::vector<std::string> t = Draw();
  auto at = std::find(t.begin(), t.end(), "sun shadow maps");
  ASSERT_NE(at, t.end());
  const std::vector<std::string> expected = {"sun shadow maps", map, "clear 3", "walk sun partition 0 " + depth + " 3",
                                             map, "walk sun partition 1 " + depth + " 1", "spot shadow maps"};
  EXPECT_EQ(std::vector<std::string>(at, std::min(at + 7, t.end())), expected);
  // A list past the frame's surfaces, or another view's, draws nothing.
  sun.drawLists[0].dynamicCount = 10;
  sun.drawLists[1].view = nullptr;
  t = Draw();
  EXPECT_TRUE(Has(t, "walk sun partition 0 " + depth + " 0"));
  EXPECT_TRUE(Has(t, "walk sun partition 1 " + depth + " 0"));
  // The lists hold a pointer to this fixture's view, so they are emptied before the view is
  // destroyed.
  sun = {};
  surfaces->drawSurfCount = savedCount;
}
}  // namespace

#include "gfx/r_light_dynamic.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_warnings.h"

namespace {
TEST_F(ScenePasses, EachLitDynamicLightWalksItsListInItsRectangle) {
  gfx_world_t world{};
  world.surfaces.resize(1);
  // A box two units wide around the light's own position, well within its radius of 10, so the
  // surface is certain to be lit.
  const float mins[3] = {99, -1, -1}, maxs[3] = {101, 1, 1};
  R_SetSurfaceBounds(&world.surfaces[0], mins, maxs);
  world.bspDrawSurfs.push_back(0);
  rgWorld = &world;
  // Dynamic lights are global, so earlier ones are dropped before adding the one light whose list
  // is counted.
  R_ClearDynamicLights();
  const float at[3] = {100, 0, 0};
  R_AddOmniLightToScene(at, 10, 1, 0, 0);
  gfx_frame_surfaces_t *surfaces = R_FrameSurfaces();
  const int savedCount = surfaces->drawSurfCount;
  // A camera at the origin looking along +x with a 90-degree field both ways, on a 64-pixel square.
  gfx_view_def_t def{};
  def.tanHalfFovX = def.tanHalfFovY = 1;
  def.viewaxis[0][0] = 1, def.viewaxis[1][1] = 1, def.viewaxis[2][2] = 1;
  def.zNear = 4;
  R_SetupViewParms(&def, &view->viewParms);
  // Half of 64 pixels is 32, so a tenth of it is a little over 3 pixels on either side of column
  // 32. Rounded outwards this gives 28 to 36, the 8 by 8 rectangle at 28 expected below.
  view->sceneViewport = {0, 0, 64, 64};
  // The lights are added to the view first, because the draw lists built in the next step are made
  // from the view's lights. Both steps need the view's parameters and viewport set above.
  R_AddDynamicLights(view.get());
  ASSERT_EQ(R_AddLightDrawLists(view.get()), 1);
  const std::vector<std::string> t = Draw();
  auto at2 = std::find(t.begin(), t.end(), "dynamic lights");
  ASSERT_NE(at2, t.end());
  ASSERT_LT(at2 + 2, t.end());
  EXPECT_EQ(*(at2 + 1), "target 2");
  // Radius 10 at 100 units spans about a tenth of the half-width either side of the centre.
  EXPECT_EQ(*(at2 + 2), "walk light " + std::to_string(TECHNIQUE_LIGHT_OMNI) + " 1 rect 28 28 8 8");
  // The light and the surface count outlive the test, so both are put back.
  R_ClearDynamicLights();
  surfaces->drawSurfCount = savedCount;
}
TEST_F(ScenePasses, EachSpotShadowSelectsItsTargetAndOnlyTheFirstTileClears) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  view->shadowType = 2;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view.get());
  spots = {};
  spots.count = 2;
  // Lights 2 and 3 come after the sun, which is light 1. Passing true places their tiles in the
  // sun's map, one below the other: tile 0 starts at row 0 and tile 1 at row 1024.
  for (int s = 0; s < 2; ++s) {
    spots.light[s] = 2 + s;
    R_SetupSpotShadowTile(s, true, &spots.shadows[s]);
  }
  // Both tiles expect the sun's target number, yet the clear appears once, after the first tile is
  // selected. The second selection has no clear, so the map is not cleared again after the first
  // tile's casters are drawn.
  const std::string map = "target " + std::to_string(R_RENDERTARGET_SHADOWMAP_SUN);
  const std::vector<std::string> t = Draw();
  auto at = std::find(t.begin(), t.end(), "spot shadow maps");
  ASSERT_NE(at, t.end());
  // Each tile then walks its casters (none here).
  const std::vector<std::string> expected = {"spot shadow maps",        map, "spot shadow 2 tile 0 0 1024 1024",
                                             "clear 3",                 "walk spot shadow 0 0 0",
                                             map,                       "spot shadow 3 tile 0 1024 1024 1024",
                                             "walk spot shadow 1 0 0"};
  EXPECT_EQ(std::vector<std::string>(at, std::min(at + 8, t.end())), expected);
  spots = {};
}
}  // namespace

#include "gfx/r_image.h"
#include "gfx/r_material.h"

namespace {
// The lit passes read a spot map through a depth texture the map's depth image is copied into, on
// the linear clamped sampler the comparison filters with; a device without depth textures gives no
// image, and the light then shines unshadowed.
TEST_F(ScenePasses, ASpotMapIsReadThroughADepthCopyOfItsDepthImage) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  view->shadowType = 2;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view.get());
  gfx_render_target_t &map = gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SPOT];
  // A copy, unlike the reference above it, so the undo step can restore the target after the loop
  // has overwritten it.
  const gfx_render_target_t savedMap = map;
  const gfx_metrics_t savedMetrics = gfxMetrics;
  // The swap moves ownership and leaves the device object where it is, so the address given to the
  // command state in SetUp stays valid.
  dx.device.swap(device);  // the passes' lookups make their textures on the renderer's device
  // Runs its function on leaving the test, also when an ASSERT returns early, so the globals are
  // restored on that path too.
  struct Undo {
    std::function<void()> undo;
    ~Undo() { undo(); }
  } undo{[&] {
    spots = {};
    map = savedMap;
    gfxMetrics = savedMetrics;
    dx.device.swap(device);
  }};
  for (const bool depthTextures : {true, false}) {
    SCOPED_TRACE(depthTextures ? "with depth textures" : "without depth textures");
    // A device of its own per case: the lookup's texture is made once per device.
    gpu_null_script_t own;
    // The formats are set before the device is created, as the images made below need both. Only
    // the depth texture format differs between the two cases.
    own.adapters[0].formatRenderable[GPU_FORMAT_RGBA8] = own.adapters[0].formatRenderable[GPU_FORMAT_D24S8] = true;
    own.adapters[0].textureFormats[GPU_TEX_DEPTH] = depthTextures;
    std::unique_ptr<GpuInstance> ownInstance = Gpu_CreateNullInstance(&own);
    std::unique_ptr<GpuDevice> ownDevice;
    gpu_device_params_t params;
    params.width = params.height = 64;
    ASSERT_EQ(ownInstance->CreateDevice(params, &ownDevice), GPU_OK);
    // From here the lookups use this case's device, and ownDevice holds the previous one until the
    // swap at the end of the loop.
    dx.device.swap(ownDevice);
    map = {};
    // The size is chosen apart from the 64 by 64 device, so the texture checks below show that the
    // copy takes its size from the map.
    map.width = 512, map.height = 2048;
    ASSERT_EQ(dx.device->CreateImage(512, 2048, GPU_FORMAT_RGBA8, 1, &map.color), GPU_OK);
    ASSERT_EQ(dx.device->CreateImage(512, 2048, GPU_FORMAT_D24S8, 1, &map.depthStencil), GPU_OK);
    spots = {};
    spots.count = 1;
    spots.light[0] = 2;
    // Passing false selects the spot lights' own map instead of the sun's; the check that follows
    // confirms it.
    R_SetupSpotShadowTile(0, false, &spots.shadows[0]);
    ASSERT_EQ(spots.shadows[0].renderTarget, R_RENDERTARGET_SHADOWMAP_SPOT);
    // Drawing the view comes first, because the lookup image and the logged copy are checked as
    // results of its passes.
    Draw();
    const gfx_image_t *image = RB_SpotShadowImage(R_RENDERTARGET_SHADOWMAP_SPOT);
    if (depthTextures) {
      ASSERT_NE(image, nullptr);
      ASSERT_TRUE(own.textures.count(image->texture));
      const gpu_texture_desc_t &desc = own.textures.at(image->texture).desc;
      EXPECT_EQ(desc.format, GPU_TEX_DEPTH);
      EXPECT_EQ(desc.width, 512u);
      EXPECT_EQ(desc.height, 2048u);
      // The log names the handles of source and destination, so this matches a copy from this
      // map's depth image into the texture the lookup returned, and no other copy.
      const std::string copy = "CopyImageToTexture " + std::to_string(map.depthStencil) + " " +
                               std::to_string(image->texture);
      EXPECT_NE(std::find(own.log.begin(), own.log.end(), copy), own.log.end()) << "the depth image copied";
      EXPECT_TRUE(dx.device->TextureIsDepth(image->texture));
    } else {
      EXPECT_EQ(image, nullptr);
    }
    // The images belong to this case's device, so they are destroyed while it is still the
    // renderer's device. The swap then gives it back to ownDevice, which is destroyed before
    // ownInstance at the end of the round.
    dx.device->DestroyImage(map.color);
    dx.device->DestroyImage(map.depthStencil);
    dx.device.swap(ownDevice);
  }
  // Linear and clamped on either shadow-map path, so the comparison's answers blend at an edge.
  for (const int state : {0x62, 0x61, 0}) {
    // This changes a global; the undo step above restores the saved metrics when the test ends.
    gfxMetrics.shadowmapSamplerState = state;
    const gpu_sampler_t sampler = R_SamplerForState(RB_ShadowLookupSamplerState());
    EXPECT_EQ(sampler.clampU & sampler.clampV, 1) << state;
    EXPECT_EQ(sampler.filter, state == 0x61 ? 0 : 1) << state;
  }
}
}  // namespace
