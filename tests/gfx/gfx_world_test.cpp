// World attach on the least world, light tweaks and fog requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/r_scene.h"
#include "gfx/r_world_surfaces.h"

namespace {
// Drives the world, light-tweak and fog code through its public calls and reads the result back
// from globals, settings and the trace of step names. The fixture rebuilds the settings and a
// small world for its tests, which then attach that world, change a setting and look at what was
// derived. rgWorld points at the attached world without owning it, so it must be cleared before
// that world dies. The fog tests use no fixture: their state is global, and both begin by clearing
// it.
class GfxWorld : public ::testing::Test {
 protected:
  // The registry is emptied before the settings are registered again, so values set by an earlier
  // test cannot survive into this one.
  void SetUp() override {
    // The renderer's dvars start from their defaults: an earlier device start may have left
    // r_rendererInUse at the shader model 2.0 path, which has no spot shadows.
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    R_ResetPlatform();
    R_RegisterDvars();
    R_RegisterLightTweakDvars();
    // Clearing comes after the registrations, so the trace a test compares starts with its own
    // calls.
    R_ClearTrace();
    world.name = "mp_test";
    world.checksum = 0x1234;
    world.sunParse.ambientScale = 0.2f;
    world.sunParse.diffuseFraction = 0.5f;
    world.sunParse.sunLight = 2.2f;  // L = (2.2 - 0.2) * 0.5 + 0.2 = 1.2
    for (int i = 0; i < 3; ++i) world.sunParse.sunColor[i] = 1.0f;
    // AttachRunsThePerWorldStepsInOrder expects this same 10 in its shadow-cookie entry; change
    // both together.
    world.vertexCount = 10;
    world.hasVertexBuffer = true;
  }
  // The world is a member of the fixture and is destroyed with it, so the global pointer is
  // dropped first.
  void TearDown() override { rgWorld = nullptr; }
  gfx_world_t world{};
};

TEST_F(GfxWorld, AttachRunsThePerWorldStepsInOrder) {
  int checksum = 0;
  R_AttachWorld(&world, &checksum);
  EXPECT_EQ(checksum, 0x1234);
  EXPECT_EQ(rgWorld, &world);
  // The whole list is compared, so an added, missing or reordered step fails the test.
  const std::vector<std::string> want = {
      "[light-grid log load]",
      "[world fade and foliage]",
      "[sun effect state reset]",
      "[shadow-cookie range 10]",
      "[model lighting and coronas reset]",
      "[outdoor and sky code images]",
      "[dynamic-entity cell links cleared, sun caster bits]",
      "[probe and lightmap textures]",
      "[vertex stream 2]",
  };
  EXPECT_EQ(R_Trace(), want) << "no sky-box model without a name";
  // The trace accumulates, so the first attach's entries are dropped before the second, which also
  // shows that the checksum pointer may be null.
  R_ClearTrace();
  world.skyBoxModel = "sky_box";
  R_AttachWorld(&world, nullptr);
  EXPECT_NE(std::find(R_Trace().begin(), R_Trace().end(), "[sky-box model sky_box]"), R_Trace().end());
}

TEST_F(GfxWorld, ANewWorldChoosesItsSpotLightOnItsFirstFrame) {
  // Lights 0 (none), 1 (sun), 2 and 3 (spot lights); one view per world at the same scene time.
  gfx_world_light_t lights[4] = {};
  lights[1].type = 1;
  for (int i = 2; i < 4; ++i) {
    gfx_world_light_t &l = lights[i];
    l.type = 2;
    l.canUseShadowMap = 1;
    l.cullDist = 60000;
    l.color[0] = l.color[1] = l.color[2] = 1;
    l.dir[2] = 1;
    // Light 2 sits at x = 100 and light 3 at x = 150, both nearer to the origin than their radius
    // of 200.
    l.origin[0] = static_cast<float>(50 * i);
    l.radius = 200;
  }
  // Runs one frame in which a single light is visible and returns the first word of the casting
  // lights as a bit mask: light 2 gives 4, light 3 gives 8.
  auto frame = [&](int visibleLight) {
    gfx_view_info_t view{};
    view.primaryLightCount = 4;
    std::memcpy(view.primaryLights, lights, sizeof(lights));
    view.visiblePrimaryLights[0] = 1u << visibleLight;
    // The time is the same in each frame, so the second world's choice cannot come from time
    // having passed.
    view.sceneTimeMsec = 500;
    view.shadowType = 1;
    view.viewParms.axis[0][0] = 1;
    R_SetupViewShadows(&view);
    return view.shadowCastingLights[0];
  };
  world.primaryLightCount = 4;
  world.sunPrimaryLightIndex = 1;
  R_AttachWorld(&world, nullptr);
  Dvar_SetBoolByName("sm_enable", true);
  Dvar_SetBoolByName("sm_spotEnable", true);
  ASSERT_EQ(frame(2), 1u << 2);
  // The next map, its view at the same time: its own light is chosen, the last map's is not.
  gfx_world_t next = world;
  R_AttachWorld(&next, nullptr);
  Dvar_SetBoolByName("sm_enable", true);
  EXPECT_EQ(frame(3), 1u << 3);
  // The second world is a local of this body, so the pointer to it is cleared here and not left to
  // TearDown, which runs after the body ends.
  rgWorld = nullptr;
  R_ResetViewShadowedLights();
}

TEST_F(GfxWorld, ReleaseAndReloadAroundALostDevice) {
  world.vertexLayerDataSize = 16;
  world.hasLayerBuffer = true;
  R_AttachWorld(&world, nullptr);
  R_ReleaseWorld();
  EXPECT_FALSE(world.hasVertexBuffer);
  EXPECT_FALSE(world.hasLayerBuffer);
  R_ReloadWorld();
  EXPECT_TRUE(world.hasVertexBuffer);
  EXPECT_TRUE(world.hasLayerBuffer);
  // The previous reload left hasLayerBuffer true, so the false below needs both the release to
  // clear it and the reload to skip a layer of size 0.
  world.vertexLayerDataSize = 0;
  R_ReleaseWorld();
  R_ReloadWorld();
  EXPECT_FALSE(world.hasLayerBuffer) << "only what the world has";
}

// A static model's lighting handle belongs to the world it was given in: attaching the next world
// or releasing this one lets it go, so the model of the same index in the next world is lit anew.
TEST_F(GfxWorld, AttachAndReleaseLetTheStaticModelsLightingHandlesGo) {
  R_InitModelLighting();
  struct Case {
    const char *what;
    void (*step)(gfx_world_t *);
  } cases[] = {{"attach", [](gfx_world_t *w) { R_AttachWorld(w, nullptr); }},
               {"release", [](gfx_world_t *) { R_ReleaseWorld(); }}};
  for (const Case &c : cases) {
    R_AttachWorld(&world, nullptr);
    ASSERT_TRUE(R_AllocStaticModelLighting(3)) << c.what;
    // The handle must be nonzero before the step, or the zero after it would prove nothing.
    ASSERT_NE(R_StaticModelLightingHandle(3), 0) << c.what;
    c.step(&world);
    EXPECT_EQ(R_StaticModelLightingHandle(3), 0) << c.what;
  }
  R_ShutdownModelLighting();
}

TEST_F(GfxWorld, SunLightAboveTheTweakRaisesTheSetting) {
  R_AttachWorld(&world, nullptr);  // the defaults take the world's values: T = 2.2
  Dvar_SetFloatByName("r_lightTweakSunLight", 1.0f);
  gfx_sun_parse_t out;
  R_BuildLightTweakSunParse(&out);
  // The requested 1.0 lies below L = 1.2, so the sun is raised to L and the fraction becomes (1.2
  // - 0.2) / (1.2 - 0.2) = 1. The raised value is also written back to the setting, with its
  // modified flag clear.
  EXPECT_FLOAT_EQ(out.sunLight, 1.2f);
  EXPECT_FLOAT_EQ(out.diffuseFraction, 1.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakSunLight")->current.value, 1.2f);
  EXPECT_FALSE(Dvar_FindVar("r_lightTweakSunLight")->modified);
  EXPECT_TRUE(out.sunDiffuseColorSet);
  Dvar_SetFloatByName("r_lightTweakSunLight", 2.2f);
  R_BuildLightTweakSunParse(&out);
  EXPECT_FLOAT_EQ(out.sunLight, 2.2f);
  // L is still 1.2, so the fraction returns to 1.0 / 2.0 = 0.5, the world's own value.
  EXPECT_FLOAT_EQ(out.diffuseFraction, (1.2f - 0.2f) / (2.2f - 0.2f));
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakDiffuseFraction")->current.value, out.diffuseFraction);
}

TEST_F(GfxWorld, SunColourIsScaledByItsLargestChannel) {
  struct Case {
    const char *colour;
    // Black has no largest channel to divide by and gives white; a blue of 0.5 is divided by
    // itself and gives 1.
    float want[3];
  } cases[] = {{"0 0 0 1", {1, 1, 1}}, {"1 0.50196 0 1", {1, 128.0f / 255.0f, 0}}, {"0 0 0.5 1", {0, 0, 1}}};
  for (const Case &c : cases) {
    Dvar_SetFromStringByName("r_lightTweakSunColor", c.colour);
    float rgb[3];
    R_GetLightTweakSunColor(rgb);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(rgb[i], c.want[i], 1e-3) << c.colour << " " << i;
  }
}

TEST_F(GfxWorld, TurningTheSunTurnsShadowsOn) {
  R_AttachWorld(&world, nullptr);
  Dvar_SetBoolByName("sm_enable", false);
  R_ApplyLightTweaks();
  EXPECT_FALSE(Dvar_FindVar("sm_enable")->current.enabled) << "direction unchanged";
  // SetUp leaves the world's sun direction at zero, so this differs from the attached one.
  Dvar_SetFromStringByName("r_lightTweakSunDirection", "10 20 0");
  R_ApplyLightTweaks();
  EXPECT_TRUE(Dvar_FindVar("sm_enable")->current.enabled);
  EXPECT_FLOAT_EQ(Dvar_FindVar("sm_sunSampleSizeNear")->current.value, 1.0f);
}

TEST_F(GfxWorld, SetDefaultsCanKeepTheDirection) {
  Dvar_SetFromStringByName("r_lightTweakSunDirection", "5 6 7");
  world.sunParse.sunDirection[0] = 1;
  // With true only the reset value takes the world's 1 while the current value stays 5; with false
  // the current value follows too.
  R_SetLightTweakDefaults(world.sunParse, true);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakSunDirection")->current.vector[0], 5.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakSunDirection")->reset.vector[0], 1.0f);
  R_SetLightTweakDefaults(world.sunParse, false);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakSunDirection")->current.vector[0], 1.0f);
  EXPECT_FLOAT_EQ(Dvar_FindVar("r_lightTweakAmbient")->reset.value, 0.2f);
}

TEST(GfxFog, RequestsJumpWithoutFogAndFadeWithIt) {
  R_ClearFog();
  rgFog.presets[1].density = 0.5f;
  rgFog.presets[1].color = 0xff102030;
  R_SwitchFog(1, 1000, 2000);
  EXPECT_EQ(rgFogLastPreset, 1);
  EXPECT_EQ(rgFog.start.density, 0.5f) << "no fog shown: the start is the preset";
  EXPECT_EQ(rgFog.end.startTime, 0);
  EXPECT_EQ(rgFog.end.endTime, 0);
  rgFog.current = rgFog.presets[1];
  // A density other than the preset's 0.5 shows whether the fade starts from the current state or
  // from the preset.
  rgFog.current.density = 0.25f;
  R_SwitchFog(0, 5000, 300);
  EXPECT_EQ(rgFogLastPreset, 0);
  EXPECT_EQ(rgFog.start.density, 0.25f) << "fades from the current state";
  EXPECT_EQ(rgFog.end.density, 0.0f);
  EXPECT_EQ(rgFog.end.startTime, 5000);
  // The end time is the start plus the duration: 5000 + 300.
  EXPECT_EQ(rgFog.end.endTime, 5300);
  R_SwitchFog(7, 0, 0);
  EXPECT_EQ(rgFogLastPreset, 0) << "an index from the network outside the presets is ignored";
}

TEST(GfxFog, ArchiveRoundTrip) {
  R_ClearFog();
  rgFog.presets[1].density = 0.75f;
  rgFog.end.endTime = 42;
  // The last preset is kept outside rgFog, so the archive has to carry it separately.
  rgFogLastPreset = 1;
  std::vector<uint8_t> bytes;
  R_ArchiveFogState(&bytes);
  ASSERT_EQ(bytes.size(), 144u);
  // Clearing first means that the values checked below can only come from the bytes; a buffer one
  // byte short is refused.
  R_ClearFog();
  EXPECT_FALSE(R_RestoreFogState(bytes.data(), 143));
  ASSERT_TRUE(R_RestoreFogState(bytes.data(), bytes.size()));
  EXPECT_EQ(rgFog.presets[1].density, 0.75f);
  EXPECT_EQ(rgFog.end.endTime, 42);
  EXPECT_EQ(rgFogLastPreset, 1);
}
}  // namespace
