/*
 * Checks how a view's effect settings become a list of post-effect steps and shader constants,
 * without executing the steps. The tests change the view, the target or a setting, then rebuild
 * the plan and compare the material names of its draw steps in order. The plan is overwritten by
 * each rebuild, so its steps and constants have to be read after the rebuild they belong to. Other
 * checks call the arithmetic behind the constants directly: filter choice, blur feedback, depth of
 * field, film and glow rays.
 */
#include "gfx/rb_post.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/r_scene.h"

namespace {
// Holds the inputs of one plan and the plan itself. SetUp leaves a full-screen view with no effect
// enabled on a 1280 by 960 target, and the tests switch on what they need from there.
class PostEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    R_RegisterDvars();
    view = {};
    view.isRenderingFullScreen = true;
    // The depth of field test relies on this value: half of 4 is the 2 it expects as the fallback
    // near end.
    view.viewParms.zNear = 4;
    target = {1280, 960, {0, 0, 1280, 960}};
  }
  void Set(const char *name, const char *value) { Dvar_SetFromStringByName(name, value); }
  // Rebuilds the plan and returns the materials of its draw steps in plan order. Copy and blur
  // steps are left out of the result, so tests that care about them look in plan.steps afterwards.
  std::vector<std::string> Draws() {
    RB_BuildPostEffectPlan(view, target, &plan);
    std::vector<std::string> names;
    for (const gfx_post_step_t &s : plan.steps)
      if (s.kind == POST_STEP_DRAW) names.push_back(s.material);
    return names;
  }
  // Turns on a film pass that has an effect: the tints are neutral, so the desaturation of 1 is
  // what sets it apart from the neutral film that draws nothing.
  void Film() {
    view.filmDef.enabled = true;
    view.filmDef.desaturation = 1;
    for (int i = 0; i < 3; ++i) view.filmDef.darkTint[i] = view.filmDef.lightTint[i] = 1;
  }
  gfx_view_info_t view;
  gfx_post_target_t target;
  gfx_post_plan_t plan;
};

TEST_F(PostEffects, NothingActiveDrawsNothing) {
  EXPECT_TRUE(Draws().empty());
  EXPECT_TRUE(plan.steps.empty());
  // Film enabled with neutral values is no effect.
  view.filmDef.enabled = true;
  view.filmDef.contrast = 1;
  for (int i = 0; i < 3; ++i) view.filmDef.darkTint[i] = view.filmDef.lightTint[i] = 1;
  EXPECT_TRUE(Draws().empty());
}

TEST_F(PostEffects, TheMainEffectGoesByPriorityAndTheFilmMayFollow) {
  view.flame.enabled = true;
  // A near range from 10 to 60 makes depth of field active as well, so the flame has something to
  // outrank.
  view.dof = {0, 0, 10, 60, 0, 0, 6, 2};
  Film();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"flamethrowerfx_color_distort_overlay_bloom", "postfx_color"}));
  EXPECT_EQ(plan.main, POST_MAIN_FLAME);
  // The film pass after a main effect reads the scene copied again.
  int copies = 0;
  // The comparison adds 1 for each copy step: one copy for the flame and one more for the film.
  for (const gfx_post_step_t &s : plan.steps) copies += s.kind == POST_STEP_COPY_SCENE;
  EXPECT_EQ(copies, 2);
  // Without the flame, the depth of field runs its downsampled passes and then the film.
  view.flame.enabled = false;
  EXPECT_EQ(Draws(), (std::vector<std::string>{"dof_downsample", "dof_near_coc", "small_blur", "postfx_dof",
                                               "postfx_color"}));
  // Revive skips the film pass.
  view.revive.enabled = true;
  view.revive.blurRadius = 2;
  EXPECT_EQ(Draws(), (std::vector<std::string>{"revivefx"}));
  EXPECT_FALSE(plan.filmDrawn);
  // A revive amount of at most 1 is no revive.
  view.revive.blurRadius = 1;
  EXPECT_EQ(Draws().front(), "dof_downsample");
}

TEST_F(PostEffects, MotionBlurFilterNumbersClampToTheMaterials) {
  // The number in the name is the argument plus 1, held between 2 and 8: 4 gives 5, 0 gives 1 and
  // is raised to 2, 12 gives 13 and is lowered to 8.
  EXPECT_STREQ(R_MotionBlurFilterName(-3), "motionblurfilter2");
  EXPECT_STREQ(R_MotionBlurFilterName(0), "motionblurfilter2");
  EXPECT_STREQ(R_MotionBlurFilterName(4), "motionblurfilter5");
  EXPECT_STREQ(R_MotionBlurFilterName(7), "motionblurfilter8");
  EXPECT_STREQ(R_MotionBlurFilterName(12), "motionblurfilter8");
  Set("r_motionblur_enable", "1");
  view.motionBlur.frameBased = false;
  view.motionBlur.radial = false;
  view.motionBlur.velocityAmount = 0;
  view.motionBlur.frameBasedSecond = true;  // active, camera blur
  struct row_t {
    float magnitude;
    const char *material;
  } rows[] = {{0, "motionblurfilter2"}, {-1, "motionblurfilter2"}, {1, "motionblurfilter4"}, {3, "motionblurfilter8"}};
  // The magnitude is scaled before it picks a filter: 1 ends at filter 4, and 3 already reaches
  // the last one. Zero and negative magnitudes still draw, with the lowest filter.
  for (const row_t &r : rows) {
    view.motionBlur.magnitude = r.magnitude;
    EXPECT_EQ(Draws(), (std::vector<std::string>{r.material})) << r.magnitude;
  }
  // Frame-based with its second flag: the saved-screen blend; frame-based alone draws nothing.
  view.motionBlur.frameBased = true;
  view.motionBlur.frameBasedValue = 0.3f;
  EXPECT_EQ(Draws(), (std::vector<std::string>{"motionblurframebased"}));
  EXPECT_EQ(plan.constants.motionblurDirectionAndMagnitude[2], 0.3f);
  view.motionBlur.frameBasedSecond = false;
  EXPECT_TRUE(Draws().empty());
  // Motion blur skips the film too.
  view.motionBlur.frameBased = false;
  view.motionBlur.radial = true;
  Film();
  EXPECT_EQ(Draws(), (std::vector<std::string>{"motionblurradial"}));
}

// The smallest radius used is 1440 divided by the target height. A smaller request is raised to it
// and weakened through alpha instead: 0.75 / 1.5 = 0.5, hence the alpha byte 0x80. From the limit
// upwards the radius is kept and alpha is full.
TEST_F(PostEffects, BlurFeedbackBelowTheLimitIsPartlyTransparent) {
  float radius = 0;
  // 1440 / 960 = 1.5.
  EXPECT_EQ(R_BlurFeedbackColor(0.75f, 960, &radius), 0x80ffffffu);
  EXPECT_EQ(radius, 1.5f);
  EXPECT_EQ(R_BlurFeedbackColor(1.5f, 960, &radius), 0xffffffffu);
  EXPECT_EQ(radius, 1.5f);
  EXPECT_EQ(R_BlurFeedbackColor(4, 960, &radius), 0xffffffffu);
  EXPECT_EQ(radius, 4.0f);
  Set("r_blur", "0.75");
  EXPECT_EQ(Draws(), (std::vector<std::string>{"feedbackblend"}));
  EXPECT_EQ(plan.steps.back().color, 0x80ffffffu);
  // The blur comes directly before the blend and runs at the raised radius, not at the 0.75 that
  // was set.
  EXPECT_EQ(plan.steps[plan.steps.size() - 2].kind, POST_STEP_BLUR);
  EXPECT_EQ(plan.steps[plan.steps.size() - 2].radius, 1.5f);
  Film();
  // The film joins the blend in one material instead of adding a pass of its own.
  EXPECT_EQ(Draws().back(), "feedbackfilmblend");
}

TEST_F(PostEffects, DepthOfFieldWithoutANearRangeUsesHalfTheNearPlane) {
  view.dof = {0, 0, 0, 0, 100, 1000, 6, 2};
  gfx_post_constants_t c{};
  R_DepthOfFieldConstants(view, 960, &c);
  // (ns, ne) = (0, near plane / 2 = 2): 1 / (0 - 2), ne / (ne - 0) = 1.
  EXPECT_FLOAT_EQ(c.dofEquationScene[0], -0.5f);
  EXPECT_FLOAT_EQ(c.dofEquationScene[2], 1.0f);
  // The far pair is a slope and an offset over the range 100 to 1000: depth 100 gives 100/900 -
  // 100/900 = 0, and depth 1000 gives 1000/900 - 100/900 = 1.
  EXPECT_FLOAT_EQ(c.dofEquationScene[1], 1 / 900.0f);
  EXPECT_FLOAT_EQ(c.dofEquationScene[3], 100 / -900.0f);
  EXPECT_FLOAT_EQ(c.dofRowDelta[1], 1 / 960.0f);
  // A near end not beyond the near plane falls back the same way.
  view.dof.nearStart = 1;
  view.dof.nearEnd = 3;
  R_DepthOfFieldConstants(view, 960, &c);
  EXPECT_FLOAT_EQ(c.dofEquationScene[0], -0.5f);
  // An end of 30 lies beyond the near plane at 4, so the view's own range from 1 to 30 is used.
  view.dof.nearEnd = 30;
  R_DepthOfFieldConstants(view, 960, &c);
  EXPECT_FLOAT_EQ(c.dofEquationScene[0], 1 / (1 - 30.0f));
}

TEST_F(PostEffects, ASplitScreenViewDrawsOnlyOverItsViewport) {
  view.isRenderingFullScreen = false;
  // The view takes the lower half of the target: it starts at row 480 and is 480 of the 960 rows
  // high.
  target.viewport[1] = 480;
  target.viewport[3] = 480;
  view.poisonAmount = 0.5f;
  view.dof = {0, 0, 10, 60, 0, 0, 6, 2};
  Film();
  Set("r_blur", "2");
  const std::vector<std::string> draws = Draws();
  ASSERT_FALSE(draws.empty());
  for (const gfx_post_step_t &s : plan.steps) {
    if (s.kind != POST_STEP_DRAW) continue;
    // Steps into other targets are working images and may fill them. A full-screen step into the
    // scene or the frame buffer would draw over the other half of the screen.
    const bool internal = s.target != R_RENDERTARGET_SCENE && s.target != R_RENDERTARGET_FRAME_BUFFER;
    if (!internal) {
      EXPECT_FALSE(s.fullScreen) << s.material;
    }
  }
  EXPECT_FLOAT_EQ(plan.constants.viewportDimensions[1], 0.5f);
  EXPECT_FLOAT_EQ(plan.constants.viewportDimensions[3], 2.0f);
  // Glow needs the whole screen.
  view.glowDef = {true, 0.5f, 0, 1, 5, 0, 0};
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "glow_apply_bloom"), 0);
  // The viewport is still the lower half; the flag on the view is what changes.
  view.isRenderingFullScreen = true;
  const std::vector<std::string> full = Draws();
  EXPECT_EQ(std::count(full.begin(), full.end(), "glow_apply_bloom"), 1);
  EXPECT_FLOAT_EQ(plan.constants.glowApply[3], 1.0f);
}

TEST_F(PostEffects, FilmConstantsInvertAndFloorTheDesaturation) {
  const float dark[3] = {0, 0, 0}, light[3] = {1, 1, 1};
  float bias[4], base[4], delta[4];
  // The contrast pivots about the middle: 0.1 + 0.5 - 2 / 2 = -0.4. A desaturation of 0 counts as
  // 1/4096, which keeps the division finite: the fourth bias is 4096 - 1 = 4095 and the delta is 2
  // / 4096.
  R_PostFilmConstants(dark, light, 0.1f, 2, 0, false, bias, base, delta);
  EXPECT_FLOAT_EQ(bias[0], 0.1f + 0.5f - 1);
  EXPECT_FLOAT_EQ(bias[3], 4095);
  EXPECT_FLOAT_EQ(delta[0], 2 / 4096.0f);
  // Inverting turns a bias of 0 into 1 and a delta of 1 into -1. With desaturation 1 the floor has
  // no effect, so the fourth bias is 1 / 1 - 1 = 0.
  R_PostFilmConstants(dark, light, 0, 1, 1, true, bias, base, delta);
  EXPECT_FLOAT_EQ(bias[0], 1);
  EXPECT_FLOAT_EQ(delta[1], -1);
  EXPECT_FLOAT_EQ(bias[3], 0);
}
}  // namespace

// The god rays stream from where the sun projects (texture coordinates of the scene); a sun behind
// the viewer or at its side gives no rays, so the apply pass adds none (its glowApply.z is 0).
TEST_F(PostEffects, GodRaysCentreOnTheProjectedSunAndVanishBehindTheViewer) {
  // Row vectors: clip x = x, y = y, w = z.
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
  // The centre is 0.5 + 0.5 * clip / w on both axes. For (1, -0.5, 2), x / w = 0.5 gives 0.75 and
  // y / w = -0.25 gives 0.375. When w is zero or negative the centre stays in the middle and the
  // scale is 0.
  const struct {
    float dir[3];
    float centre[2];
    float scale;
  } cases[] = {
      {{0, 0, 1}, {0.5f, 0.5f}, 1},
      {{1, -0.5f, 2}, {0.75f, 0.375f}, 1},
      {{0, 0, -1}, {0.5f, 0.5f}, 0},
      {{1, 0, 0}, {0.5f, 0.5f}, 0},
  };
  for (const auto &c : cases) {
    gfx_glow_parms_t parms{};
    R_SetupGlowRays(m, c.dir, 2, &parms);
    EXPECT_FLOAT_EQ(parms.rayCentre[0], c.centre[0]) << c.dir[0] << " " << c.dir[2];
    EXPECT_FLOAT_EQ(parms.rayCentre[1], c.centre[1]) << c.dir[0] << " " << c.dir[2];
    EXPECT_FLOAT_EQ(parms.rayScale, c.scale);
    EXPECT_FLOAT_EQ(parms.glowApply[2], 2 * c.scale);
  }
  // The chain's glowApply: (0, 0, ray scale x ray intensity, bloom intensity).
  view.isRenderingFullScreen = true;
  view.glowDef = {true, 0.5f, 0, 1, 5, 2, 3};
  R_SetupGlowParms(view.glowDef, &view.glow);
  EXPECT_FLOAT_EQ(view.glow.rayExpansion, 2);
  // Set after R_SetupGlowParms so that the ray scale is known: 0.5 times the ray intensity 3 gives
  // the 1.5 expected below.
  view.glow.rayScale = 0.5f;
  const std::vector<std::string> draws = Draws();
  EXPECT_EQ(std::count(draws.begin(), draws.end(), "glow_apply_bloom"), 1);
  EXPECT_FLOAT_EQ(plan.constants.glowApply[2], 1.5f);
  EXPECT_FLOAT_EQ(plan.constants.glowApply[3], 1.0f);
  view.glow.rayScale = 0;
  Draws();
  EXPECT_FLOAT_EQ(plan.constants.glowApply[2], 0);
}
