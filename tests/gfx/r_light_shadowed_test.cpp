#include "gfx/r_light_shadowed.h"

#include <gtest/gtest.h>

#include <climits>

#include "fixtures/core_setup.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_device.h"
#include "universal/universal_public.h"

namespace {
gfx_world_light_t Spot(float x, float brightness) {
  gfx_world_light_t l{};
  l.type = 2;
  l.canUseShadowMap = 1;
  l.cullDist = 60000;
  l.color[0] = l.color[1] = l.color[2] = brightness;
  l.dir[2] = 1;
  l.origin[0] = x;
  l.radius = 200;
  return l;
}

class ShadowedLights : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestFreshCommandsAndDvars();
    R_RegisterDvars();
  }
  // The listed lights and their fades, in list order.
  std::vector<std::pair<int, float>> Listed() const {
    std::vector<std::pair<int, float>> out;
    for (int e = 0; e < view.shadowedCount; ++e) out.push_back({view.shadowed[e].light, view.shadowed[e].fade});
    return out;
  }
  uint32_t Choose(int msec) {
    uint32_t bits[8] = {};
    R_ChooseShadowedPrimaryLights(&view, msec, origin, forward, bits);
    return bits[0];
  }
  gfx_view_lights_t view;
  const float origin[3] = {0, 0, 0}, forward[3] = {1, 0, 0};
};

TEST_F(ShadowedLights, TwoBestFadeInAndTheDroppedOneFadesOut) {
  Dvar_SetInt(Dvar_FindVar("sm_maxLights"), 2);
  gfx_world_light_t sun{};
  sun.type = 1;
  ASSERT_TRUE(R_AddShadowableLight(&view, sun));
  ASSERT_TRUE(R_AddShadowableLight(&view, Spot(100, 1.0f)));   // 1
  ASSERT_TRUE(R_AddShadowableLight(&view, Spot(120, 0.9f)));   // 2
  ASSERT_TRUE(R_AddShadowableLight(&view, Spot(140, 0.2f)));   // 3: the weakest
  // Half of sm_spotShadowFadeTime (1 s) per update.
  EXPECT_EQ(Choose(500), 0b0111u);  // the sun and the two best
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 0.5f}, {2, 0.5f}}));
  EXPECT_EQ(Choose(1000), 0b0111u);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {2, 1.0f}}));
  // The same scene time again: only the sun is considered, the list stays.
  EXPECT_EQ(Choose(1000), 0b0111u);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {2, 1.0f}}));
  // Light 3 now outshines light 2: light 2 fades out, then leaves below 0.01, and light 3 comes in.
  view.lights[3].color[0] = view.lights[3].color[1] = view.lights[3].color[2] = 5.0f;
  Choose(1500);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {2, 1.0f}}));
  EXPECT_EQ(view.shadowed[1].fading, 1);
  Choose(2000);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {2, 0.5f}}));
  EXPECT_EQ(Choose(2500), 0b1011u);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{1, 1.0f}, {3, 0.5f}}));
}

// The scene time follows the server's clock: a jump forward across the int range is a long
// frame, which finishes a fade in one step.
TEST_F(ShadowedLights, AClockJumpAcrossTheIntRangeFinishesTheFade) {
  ASSERT_TRUE(R_AddShadowableLight(&view, Spot(100, 1.0f)));
  view.lastUpdateMsec = INT_MIN + 10;
  EXPECT_EQ(Choose(INT_MAX - 10), 0b1u);
  EXPECT_EQ(Listed(), (std::vector<std::pair<int, float>>{{0, 1.0f}}));
}

TEST_F(ShadowedLights, DistanceLimitSpotSwitchAndAcceptance) {
  gfx_world_light_t farOff = Spot(5000, 1.0f);
  farOff.cullDist = 100;  // beyond its distance limit: no longer visible
  R_AddShadowableLight(&view, farOff);
  R_AddShadowableLight(&view, Spot(50, 1.0f));
  gfx_world_light_t unshadowed = Spot(60, 1.0f);
  unshadowed.canUseShadowMap = 0;
  R_AddShadowableLight(&view, unshadowed);
  EXPECT_EQ(Choose(100), 0b010u);
  EXPECT_EQ(view.visible[0], 0b110u);
  // The scene's spot-shadow test may refuse a listed light.
  uint32_t bits[8] = {};
  R_ChooseShadowedPrimaryLights(&view, 200, origin, forward, bits, [](int) { return false; });
  EXPECT_EQ(bits[0], 0u);
  Dvar_SetBool(Dvar_FindVar("sm_spotEnable"), false);
  gfx_view_lights_t fresh;
  R_AddShadowableLight(&fresh, Spot(50, 1.0f));
  uint32_t none[8] = {};
  R_ChooseShadowedPrimaryLights(&fresh, 100, origin, forward, none);
  EXPECT_EQ(none[0], 0u);
  EXPECT_EQ(fresh.shadowedCount, 0);
}

TEST_F(ShadowedLights, The256thShadowableLightIsRefused) {
  for (int i = 0; i < MAX_SHADOWABLE_LIGHTS; ++i) ASSERT_TRUE(R_AddShadowableLight(&view, Spot(0, 1)));
  PrintCapture capture;
  EXPECT_FALSE(R_AddShadowableLight(&view, Spot(0, 1)));
  EXPECT_EQ(view.lights.size(), 255u);
  EXPECT_NE(capture.Text().find("Too many total shadowable lights (255)\n"), std::string::npos);
}
}  // namespace
