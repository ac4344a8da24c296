// Where the scene passes of a view run the sun's query and sprite, the corona queries and the sun's
// flare, blind and glare.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_scene.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_sun.h"

namespace {
// The draw functions below are plain functions with no access to the fixture, so they reach its
// trace through this pointer. It is valid between SetUp and TearDown.
std::vector<std::string> *g_trace;
// One recorded sun draw, placed in time by the trace's length. A draw made during the step whose
// line has index 5 sees six lines and gets 6; a draw made just before that line is added gets 5.
struct drawn_t {
  size_t at;  // the trace's length when it was drawn
  const material_t *material;
  bool fullScreen;
};
std::vector<drawn_t> g_drawn;
void Quad(material_t *m, const gfx_vertex_t *) { g_drawn.push_back({g_trace->size(), m, false}); }
void FullScreen(material_t *m, uint32_t) { g_drawn.push_back({g_trace->size(), m, true}); }

// Only the address of this byte is used, as an identity to compare. It is far smaller than a
// material, so nothing may read through kSprite.
uint8_t g_spriteBytes;
material_t *const kSprite = reinterpret_cast<material_t *>(&g_spriteBytes);

// Runs a whole scene view on the null device with the sun's draw functions replaced by recorders.
// A test can then compare when the sun was drawn with the lines of the scene trace.
class ScenePassSun : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_RegisterDvars();
    // Registered only when missing, so a variable that already exists is left as it is.
    for (const char *name : {"r_reflectionProbeGenerate", "developer"})
      if (!Dvar_FindVar(name)) Dvar_RegisterBool(name, false, 0, "");
    Dvar_SetFromStringByName("r_clear", "0");
    script.adapters[0].formatRenderable[GPU_FORMAT_RGBA8] = true;
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 64;
    params.height = 64;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    R_InitSamplerStates();
    R_InitDeviceState(&state, device.get());
    R_InitCmdBufSourceState(&source);
    ASSERT_EQ(device->CreateImage(64, 64, GPU_FORMAT_RGBA8, 1, &color), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {nullptr, color, 0, 64, 64, false, false};
    savedMode = gfxLightingMode;
    gfxLightingMode = 3;
    g_trace = &trace;
    g_drawn.clear();
    RB_SetSceneTrace(&trace);
    // With no occlusion operations there are no query quads, so the sprite is the one quad the sun
    // step draws.
    gfxOcclusionOps = {};
    gfxSunDrawOps = {Quad, FullScreen};
    savedHooks = gfx_hooks;
    gfx_hooks.sunSightTrace = nullptr;
    R_ReleaseSunQueries();
    R_ResetSunEffectState();
    // No corona of an earlier case (none of the cases here but the last has any) is tracked.
    R_SetWorldCoronas(nullptr, 0);
    gfx_sun_fx_t &fx = *R_WorldSunFx();
    fx = {};
    fx.valid = 1;
    fx.spriteMaterial = kSprite;
    fx.spriteSize = 16;
    // The sun lies along +x. The matrix entry set below makes clip w equal to x, which puts the
    // sun in front of the viewer, and the view's first axis points the same way, so their dot
    // product is near 1.
    fx.sunFxPosition[0] = 1;
    view = std::make_unique<gfx_view_info_t>();
    view->viewParms.viewProjectionMatrix[0][3] = 1;
    view->viewParms.axis[0][0] = 1;
    view->sunEffectScale = 1;
  }
  // The trace, draw functions, hooks, sun record and coronas are globals that outlive the fixture.
  // They are put back so that a later test doesn't reach this one's members.
  void TearDown() override {
    RB_SetSceneTrace(nullptr);
    gfxLightingMode = savedMode;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    R_ResetSunDrawOps();
    gfx_hooks = savedHooks;
    *R_WorldSunFx() = {};
    R_SetWorldCoronas(nullptr, 0);
    R_ResetCoronas();
    g_trace = nullptr;
  }
  // Index of a trace line. A missing line fails the test but doesn't stop it; the result is then
  // the trace's length.
  size_t Step(const std::string &line) const {
    auto it = std::find(trace.begin(), trace.end(), line);
    EXPECT_NE(it, trace.end()) << line;
    return static_cast<size_t>(it - trace.begin());
  }
  // Declared first because the instance is given its address. Members are destroyed in reverse
  // order, so the device goes before the instance and the instance before the script.
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  gpu_image_t color = 0;
  gfx_cmd_buf_state_t state{};
  gfx_cmd_buf_source_state_t source{};
  std::unique_ptr<gfx_view_info_t> view;
  std::vector<std::string> trace;
  int savedMode = 0;
  gfx_hooks_t savedHooks;
};

TEST_F(ScenePassSun, TheLitRecipeDrawsTheSunAtItsQueryStepAndTheGlareAtTheViewsEnd) {
  RB_DrawSceneView(view.get(), &source, &state);
  const size_t query = Step("sun query"), flares = Step("flare queries"), end = Step("end view");
  std::vector<size_t> sprites, glare;
  for (const drawn_t &d : g_drawn) (d.fullScreen ? glare : sprites).push_back(d.at);
  ASSERT_EQ(sprites.size(), 1u) << "the sprite (no query without occlusion queries)";
  EXPECT_EQ(sprites[0], query + 1) << "drawn at the sun query step";
  // A value of at most the index of "flare queries" means that line had not been written yet, so
  // the sprite came first.
  EXPECT_LT(sprites[0], flares + 1);
  ASSERT_EQ(glare.size(), 1u) << "blind and glare once, when the view ends";
  EXPECT_EQ(glare[0], end) << "after the post effects, before the view's end";
  EXPECT_GT(sunQueries[0].sunDot, 0.99f);
}

TEST_F(ScenePassSun, TheFullbrightRecipeDrawsTheSunAndTheDebugRecipeDoesNot) {
  gfxLightingMode = 1;
  RB_DrawSceneView(view.get(), &source, &state);
  // Counts the sprite alone, since blind and glare draws land in the same list.
  EXPECT_EQ(std::count_if(g_drawn.begin(), g_drawn.end(), [](const drawn_t &d) { return d.material == kSprite; }), 1);
  g_drawn.clear();
  gfxLightingMode = 2;
  RB_DrawSceneView(view.get(), &source, &state);
  EXPECT_TRUE(g_drawn.empty());
}

TEST_F(ScenePassSun, CoronasAreQueriedOnlyOutsideProbeGeneration) {
  // One corona in front of the viewer; queries are needed for a corona to be drawn, so one set of
  // scripted creations stands in and the pending probe's query quads show.
  float corona[8] = {100, 0, 0, 10, 1, 1, 1, 1};
  // The corona is handed over as raw bytes: eight floats of 4 bytes make 32.
  uint8_t bytes[32];
  std::memcpy(bytes, corona, sizeof(bytes));
  R_SetWorldCoronas(bytes, 1);
  R_ResetCoronas();
  static int next = 0;
  // The lambda captures nothing; the static counter lets it give out a new non-zero handle on each
  // call.
  gfxOcclusionOps.create = [](gpu_query_t *out, uint32_t *) {
    *out = static_cast<gpu_query_t>(++next);
    return true;
  };
  R_CreateCoronaQueries();
  Dvar_SetFromStringByName("r_reflectionProbeGenerate", "1");
  RB_DrawSceneView(view.get(), &source, &state);
  EXPECT_EQ(R_CoronaView(0)->pendingCount, 0) << "probe generation skips the corona queries";
  Dvar_SetFromStringByName("r_reflectionProbeGenerate", "0");
  RB_DrawSceneView(view.get(), &source, &state);
  EXPECT_EQ(R_CoronaView(0)->pendingCount, 1) << "the world's corona became a candidate";
  R_ReleaseCoronaQueries();
  gfxOcclusionOps = {};
}
}  // namespace
