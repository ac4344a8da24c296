// The scene passes of one view on the null device: the order of passes, targets, clears and list
// walks, and the settings that switch passes on and off.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_scene_passes.h"

namespace {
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
    const int types[GFX_DRAW_LIST_COUNT] = {TECHNIQUE_LIT, TECHNIQUE_LIT, TECHNIQUE_LIT, TECHNIQUE_EMISSIVE,
                                            TECHNIQUE_EMISSIVE_REFLECTED};
    for (int i = 0; i < GFX_DRAW_LIST_COUNT; ++i) view->drawLists[i].baseTechType = types[i];
    RB_SetSceneTrace(&trace);
  }
  void TearDown() override {
    RB_SetSceneTrace(nullptr);
    gfxLightingMode = savedMode;
    dx.multiSampleType = savedSamples;
    rgWorld = nullptr;
  }
  static void Set(const char *name, const char *value) { Dvar_SetFromStringByName(name, value); }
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
  Set("r_depthPrepass", "1");
  EXPECT_EQ(Draw(), expected);
  EXPECT_FALSE(view->floatZPass || view->secondFloatZPass || view->depthPrepassRestricted)
      << "the pass flags are 0 outside their passes";
}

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
  gfx_world_t world;
  world.sunPrimaryLightIndex = 1;
  rgWorld = &world;
  view->shadowType = 2;
  std::vector<std::string> t = Draw();
  EXPECT_FALSE(Has(t, "sun shadow maps")) << "the sun's shadow bit is clear";
  EXPECT_TRUE(Has(t, "spot shadow maps"));
  view->shadowCastingLights[0] = 1u << 1;
  EXPECT_TRUE(Has(Draw(), "sun shadow maps"));
  view->shadowType = 0;
  EXPECT_FALSE(Has(Draw(), "spot shadow maps"));

  Set("r_reflectionProbeGenerate", "1");
  t = Draw();
  EXPECT_FALSE(Has(t, "walk lit 1 0") || Has(t, "walk lit 0 0") || Has(t, "walk lit 0 0 restricted"))
      << "no depth pass";
  EXPECT_FALSE(Has(t, "flare queries"));
  EXPECT_TRUE(Has(t, "sun query"));
  Set("r_reflectionProbeGenerate", "0");

  gfxLightingMode = 0;
  EXPECT_EQ(Draw(), (std::vector<std::string>{"target 1"})) << "nothing 3-D before the technique table";
  gfxLightingMode = 1;
  t = Draw();
  EXPECT_EQ(std::count_if(t.begin(), t.end(), [](const std::string &s) { return s.rfind("walk ", 0) == 0; }), 3);
  EXPECT_EQ(t[1], "clear 7") << "fullbright always clears";
}

TEST_F(ScenePasses, AnEmptySecondLitListStillResolvesAndClearsThePostEffectSource) {
  const std::vector<std::string> t = Draw();
  const auto resolve = std::find(t.begin(), t.end(), "resolve");
  ASSERT_NE(resolve, t.end());
  EXPECT_EQ(*(resolve + 1), "target 12");
  EXPECT_EQ(*(resolve + 2), "clear 1");
  EXPECT_EQ(std::count(t.begin(), t.end(), "resolve"), 2);
}
}  // namespace
