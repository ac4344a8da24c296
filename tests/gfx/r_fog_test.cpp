/*
 * Checks how the fog seen by a frame is worked out and what a view takes over for depth of field
 * and motion blur. Server values fill a preset, a later call picks a preset slot and sets the
 * transition's times, and R_UpdateFog blends the shared rgFog record and writes the result to the
 * frame. The fog state is global, so the cases that use it clear it first and again at the end.
 * The constants and the depth of field test are checked as plain functions of their input. The
 * view cases register the dvars they need and then read back the view they filled.
 */
#include "gfx/r_fog.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "universal/universal_public.h"

namespace {
// The times stay 0, so a state made here counts as a finished transition at any time from 0 on,
// unless the case sets them.
gfx_fog_t Fog(uint32_t color, float start, float density, float falloff, float base) {
  gfx_fog_t f{};
  f.color = color;
  f.startDistance = start;
  f.density = density;
  f.heightFalloff = falloff;
  f.baseHeight = base;
  return f;
}

TEST(FogTransition, BlendsBetweenItsTimesAndTakesTheEndAfterwards) {
  gfx_fog_record_t record{};
  record.start = Fog(0x00000000u, 0, 0, 0, 0);
  // The bytes from the top are alpha 255, red 128, green 64 and blue 32. Every field differs from
  // the start state, so a field left out of the blend would show.
  record.end = Fog(0xff804020u, 100, 0.01f, 0.5f, -50);
  record.end.startTime = 1000;
  record.end.endTime = 2000;
  struct row_t {
    int time;
    float f;
  } rows[] = {{1000, 0}, {1250, 0.25f}, {1500, 0.5f}, {1999, 0.999f}};
  for (const row_t &r : rows) {
    R_BlendFogState(&record, r.time, false);
    const gfx_fog_t &c = record.current;
    EXPECT_FLOAT_EQ(c.startDistance, 100 * r.f) << r.time;
    EXPECT_FLOAT_EQ(c.density, 0.01f * r.f) << r.time;
    EXPECT_FLOAT_EQ(c.baseHeight, -50 * r.f) << r.time;
    // Each colour byte truncated.
    EXPECT_EQ(c.color & 0xff, static_cast<uint32_t>(0x20 * r.f)) << r.time;
    // At a quarter of the way alpha is 255 x 0.25 = 63.75 and must give 63; rounding would give
    // 64.
    EXPECT_EQ((c.color >> 24) & 0xff, static_cast<uint32_t>(255 * r.f)) << r.time;
  }
  // At and after the end time the end state as it is.
  for (int t : {2000, 5000}) {
    R_BlendFogState(&record, t, false);
    EXPECT_EQ(record.current.color, 0xff804020u);
    // After the end the whole end state is copied, its times included, not just the blended
    // fields.
    EXPECT_EQ(record.current.startTime, 1000);
    EXPECT_FLOAT_EQ(record.current.heightFalloff, 0.5f);
  }
  // An override leaves the state where it was.
  R_BlendFogState(&record, 1500, true);
  // Without the override, time 1500 would have blended to half, 0x7f402010.
  EXPECT_EQ(record.current.color, 0xff804020u);
  // A span of 0 before its end counts as finished.
  record.end.startTime = record.end.endTime = 3000;
  // Emptied first, so the density checked below can only come from this call.
  record.current = {};
  R_BlendFogState(&record, 2500, false);
  EXPECT_FLOAT_EQ(record.current.density, 0.01f);
}

TEST(FogTransition, TheFrameGetsTheStateOnlyWithFogEnabled) {
  R_ClearFog();
  rgFog.end = Fog(0x11223344u, 5, 0.5f, 0, 0);
  // Filled with ones, so the zeros expected with fog disabled must have been written by
  // R_UpdateFog.
  gfx_fog_t frame = Fog(1, 1, 1, 1, 1);
  R_UpdateFog(10, &frame);
  EXPECT_EQ(frame.color, 0x11223344u);
  R_SetFogEnabled(false);
  R_UpdateFog(10, &frame);
  // The switch outlives this case, so it is turned on again before the checks.
  R_SetFogEnabled(true);
  EXPECT_EQ(frame.color, 0u);
  EXPECT_EQ(frame.density, 0.0f);
  R_ClearFog();
}

TEST(FogTransition, TheServersFogFillsPresetOneAndBlendsInAndOut) {
  R_ClearFog();
  // The four values are start distance, density, height falloff and base height. Of the colour,
  // 0.5 becomes 0x80 and -2 is held at 0.
  const float values[4] = {100, 0.01f, 0.5f, 32}, rgb[3] = {1, 0.5f, -2};
  R_SetServerFogPreset(values, rgb);
  const gfx_fog_t &preset = rgFog.presets[1];
  EXPECT_FLOAT_EQ(preset.startDistance, 100);
  EXPECT_FLOAT_EQ(preset.density, 0.01f);
  EXPECT_FLOAT_EQ(preset.heightFalloff, 0.5f);
  EXPECT_FLOAT_EQ(preset.baseHeight, 32);
  EXPECT_EQ(preset.color, 0xffff8000u) << "blue, green, red, alpha; out-of-range parts clamped";
  // Without fog shown it applies at once; from there it fades out over the time given.
  R_SetFogFromServer(1, 250, 1000);
  gfx_fog_t frame{};
  R_UpdateFog(1000, &frame);
  // A blend over the requested 250 ms would still have density 0 at its start time. The full 0.01
  // shows that the first fog skips it.
  EXPECT_FLOAT_EQ(frame.density, 0.01f);
  // Slot 0 holds an empty fog, so choosing it fades the current one out. The span is 2000 to 2400,
  // and at 2200 half of 0.01 is left.
  R_SetFogFromServer(0, 400, 2000);
  EXPECT_EQ(rgFog.end.startTime, 2000);
  EXPECT_EQ(rgFog.end.endTime, 2400);
  R_UpdateFog(2200, &frame);
  EXPECT_NEAR(frame.density, 0.005f, 1e-6f);
  R_UpdateFog(2400, &frame);
  EXPECT_FLOAT_EQ(frame.density, 0.0f);
  // A slot the record does not have changes nothing.
  R_SetFogFromServer(3, 0, 3000);
  // Still 0 from the call before, so the refused slot 3 was not remembered either.
  EXPECT_EQ(rgFogLastPreset, 0);
  R_ClearFog();
}

// The client game's time follows the server's clock, which may start a transition near the int
// range's end or jump across the whole range during one.
TEST(FogTransition, TimesNearTheIntRangesEndsHoldTheTransition) {
  R_ClearFog();
  const float values[4] = {100, 0.01f, 0.5f, 32}, rgb[3] = {1, 1, 1};
  R_SetServerFogPreset(values, rgb);
  // A time span of 0 puts the full fog in place, so the next transition has something to fade
  // from.
  R_SetFogFromServer(1, 0, 0);
  gfx_fog_t frame{};
  R_UpdateFog(0, &frame);
  // 400 ms from here would end 100 past INT_MAX. With the end held there the span is 300 ms, so
  // 150 ms in is exactly half.
  const int start = INT_MAX - 300;
  R_SetFogFromServer(0, 400, start);
  EXPECT_EQ(rgFog.end.startTime, start);
  EXPECT_EQ(rgFog.end.endTime, INT_MAX) << "the end is held at the clock's last time";
  R_UpdateFog(start + 150, &frame);
  EXPECT_NEAR(frame.density, 0.005f, 1e-6f) << "halfway, not finished at once";
  // A jump back across the range lies before the start: the colour stays on the start's side.
  R_UpdateFog(INT_MIN + 5, &frame);
  // The time minus the start does not fit in an int: wrapped to 32 bits it would be 306, past the
  // 300 ms span, and the fog would count as finished. White is the colour of the state being faded
  // from.
  EXPECT_EQ(frame.color & 0x00ffffffu, 0x00ffffffu);
  EXPECT_GT(frame.density, 0.0f);
  R_ClearFog();
}

TEST(FogConstants, ColourInRedGreenBlueOrderAndTheHeightTerm) {
  // Stored blue 0x40, green 0x80, red 0xff, alpha 0x20.
  const gfx_fog_t fog = Fog(0x20ff8040u, 200, 0.002f, 0.01f, 100);
  float consts[4], color[4];
  R_ComputeFogConstants(fog, true, 300, consts, color);
  EXPECT_FLOAT_EQ(color[0], 1.0f);
  EXPECT_FLOAT_EQ(color[1], 128 / 255.0f);
  EXPECT_FLOAT_EQ(color[2], 64 / 255.0f);
  EXPECT_FLOAT_EQ(color[3], 32 / 255.0f);
  EXPECT_FLOAT_EQ(consts[0], 0.01f);
  EXPECT_FLOAT_EQ(consts[1], 0.002f);
  EXPECT_FLOAT_EQ(consts[2], 0.25f);  // 2^-(0.01 x (300 - 100))
  // The fourth value is start distance times density, 200 x 0.002 = 0.4.
  EXPECT_FLOAT_EQ(consts[3], 0.4f);
  // With fog off the four constants must be 0, also where the last call left other values. The
  // colour is not checked.
  R_ComputeFogConstants(fog, false, 300, consts, color);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(consts[i], 0.0f) << i;
}

TEST(DepthOfField, InUseOnlyWhenARangeIsOpen) {
  // The first six numbers of each row are start and end of the view model, near and far ranges.
  // The first two ranges must be longer than 1 to count as open, so 10 to 11 is closed and 10 to
  // 11.5 is open; the far range counts as soon as its end passes its start.
  struct row_t {
    const char *what;
    gfx_dof_def_t dof;
    bool inUse;
  } rows[] = {
      {"nothing", {}, false},
      {"near end exactly start + 1", {0, 0, 10, 11, 0, 0, 4, 0}, false},
      {"near end past start + 1", {0, 0, 10, 11.5f, 0, 0, 4, 0}, true},
      {"view model end exactly start + 1", {2, 3, 0, 0, 0, 0, 4, 0}, false},
      {"view model open", {2, 8, 0, 0, 0, 0, 4, 0}, true},
      {"far end past far start", {0, 0, 0, 0, 100, 100.5f, 4, 0}, true},
      {"far end at far start", {0, 0, 0, 0, 100, 100, 4, 0}, false},
  };
  for (const row_t &r : rows) EXPECT_EQ(R_DepthOfFieldInUse(r.dof), r.inUse) << r.what;
}

// Gives each case its own zeroed view and the dvars that both setup functions read.
class ViewEffects : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    Dvar_RegisterBool("r_floatz", true, DVAR_LATCH, "");
    Dvar_RegisterBool("r_dof_tweak", false, 0, "");
    Dvar_RegisterBool("r_dof_enable", true, 0, "");
    Dvar_RegisterFloat("r_dof_nearStart", 10, 0, 1000, 0, "");
    Dvar_RegisterFloat("r_dof_nearEnd", 60, 0, 1000, 0, "");
    Dvar_RegisterBool("r_motionblur_enable", false, 0, "");
    Dvar_RegisterBool("r_motionblur_frameBased_enable", false, 0, "");
    Dvar_RegisterInt("r_motionblur_numberOfSamples", 8, 1, 32, 0, "");
    Dvar_RegisterFloat("r_reviveFX_motionblurWeight", 0, 0, 1, 0, "");
  }
  void Set(const char *name, const char *value) { Dvar_SetFromStringByName(name, value); }
  gfx_view_info_t view{};
};

TEST_F(ViewEffects, DepthOfFieldTakesTweaksClientOrNothingAndNeedsTheFloatDepth) {
  const gfx_dof_def_t client = {0, 0, 5, 50, 0, 0, 6, 2};
  R_SetupDepthOfField(client, &view);
  EXPECT_EQ(view.dof.nearEnd, 50.0f);
  EXPECT_TRUE(view.needsFloatZ);
  Set("r_dof_tweak", "1");
  // Emptied so that the values of the call before cannot satisfy the checks.
  view = {};
  R_SetupDepthOfField(client, &view);
  // 60 is the r_dof_nearEnd registered in SetUp, and it wins over the client's 50.
  EXPECT_EQ(view.dof.nearEnd, 60.0f) << "the tweak";
  Set("r_dof_tweak", "0");
  Set("r_dof_enable", "0");
  view = {};
  R_SetupDepthOfField(client, &view);
  EXPECT_EQ(view.dof.nearEnd, 0.0f);
  EXPECT_FALSE(view.needsFloatZ);
  // Without the float depth buffer a depth of field in use stops the program.
  Set("r_dof_enable", "1");
  dvar_t *floatz = Dvar_FindVar("r_floatz");
  // The dvar is registered with DVAR_LATCH, so its current value is written directly instead of
  // through Set.
  floatz->current.enabled = false;
  std::string error;
  try {
    // Lives only inside the try block, so it is already gone when the handler runs.
    RecoveryPoint recovery;
    R_SetupDepthOfField(client, &view);
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_FATAL);
    // The message is copied before the error state is reset. If nothing is thrown, the string
    // stays empty and the search below fails.
    error = Com_GetErrorMessage();
    Com_ResetErrorState();
  }
  EXPECT_NE(error.find("Depth of field used (enabled via r_dof_enable or r_dof_tweak) with no float-z buffer"),
            std::string::npos)
      << error;
  floatz->current.enabled = true;
}

TEST_F(ViewEffects, MotionBlurCopiesTheClientBlockOnlyWhenEnabled) {
  gfx_motion_blur_def_t client{};
  client.velocityAmount = 1;
  client.useSampleCount = true;
  R_SetupMotionBlur(client, &view);
  EXPECT_EQ(view.motionBlur.velocityAmount, 0.0f);
  EXPECT_FALSE(view.needsFloatZ);
  Set("r_motionblur_enable", "1");
  Set("r_motionblur_numberOfSamples", "12");
  R_SetupMotionBlur(client, &view);
  EXPECT_EQ(view.motionBlur.velocityAmount, 1.0f);
  // The client block only asks for a sample count; the number itself comes from
  // r_motionblur_numberOfSamples.
  EXPECT_EQ(view.motionBlur.sampleCount, 12);
  EXPECT_TRUE(view.needsFloatZ);
  Set("r_motionblur_enable", "0");
  Set("r_motionblur_frameBased_enable", "1");
  Set("r_reviveFX_motionblurWeight", "0.25");
  view = {};
  R_SetupMotionBlur(client, &view);
  EXPECT_TRUE(view.motionBlur.frameBased);
  EXPECT_EQ(view.motionBlur.frameBasedWeight, 0.25f);
  // The frame-based kind works without the client block, so the client's amount of 1 is not
  // copied.
  EXPECT_EQ(view.motionBlur.velocityAmount, 0.0f);
}
}  // namespace
