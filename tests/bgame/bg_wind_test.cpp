// Wind gusts drift with the global wind and wrap around their rectangle; a vertical or zero wind
// leaves them still.
#include <gtest/gtest.h>

#include "bgame/bgame_public.h"

namespace {

// Checks the shared wind state in bgame: the defaults of its dvars, the drift of gusts and the
// reading of samples. SetUp puts the globals into a known state before each test, because gusts,
// samples and dvars outlive a single test. The drift tests then set the global wind, add a gust
// and call BG_UpdateWindGusts with a step in milliseconds, reading the new origin straight from
// the shared gust list.
class WindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    BG_WindRegisterDvars();
    Dvar_SetBool(sv_cheats, true);
    Dvar_SetVariant(const_cast<dvar_t *>(wind_global_vector), wind_global_vector->reset, DVAR_SOURCE_INTERNAL);
    bg_windGusts = {};
    for (wind_sample_t &sample : bg_windSamples) sample = {};
    bg_windGusts.rectMins[0] = 0, bg_windGusts.rectMins[1] = 0;
    bg_windGusts.rectMaxs[0] = 1000, bg_windGusts.rectMaxs[1] = 500;
  }
  // The reference points into the shared list, so later updates show through it. Earlier gusts of
  // a test move on with each update too, so check one before the next step.
  wind_gust_t &AddGust(float x, float y, float speed) {
    wind_gust_t &g = bg_windGusts.gusts[bg_windGusts.count++];
    g = {};
    Vec3Set(g.origin, x, y, 7.0f);
    g.speed = speed;
    // The gust only borrows the fixture's shape, which dies with the test; the next SetUp drops
    // the gusts that pointed to it.
    g.shape = &shape_;
    return g;
  }
  wind_gust_shape_t shape_{50.0f};
};

TEST_F(WindTest, DvarsRegisterWithTheirDefaults) {
  ASSERT_NE(wind_global_vector, nullptr);
  EXPECT_EQ(wind_global_vector->type, DVAR_TYPE_FLOAT_3);
  EXPECT_EQ(wind_global_vector->current.vector[0], 1.0f);
  EXPECT_EQ(wind_global_vector->current.vector[1], 0.0f);
  EXPECT_EQ(wind_global_vector->domain.value.min, -1000.0f);
  EXPECT_EQ(wind_global_vector->flags, 0x1000);
  const dvar_t *debug = Dvar_FindVar("wind_debug_display");
  ASSERT_NE(debug, nullptr);
  EXPECT_EQ(debug->flags, 0x1080);
  struct Row {
    const char *name;
    float value, min, max;
  } rows[] = {
      {"wind_global_low_altitude", 0, -100000, 100000},
      {"wind_global_hi_altitude", 0, -100000, 100000},
      {"wind_global_low_strength_percent", 1, -20, 20},
      {"wind_leaf_scale", 176, 0, 50000},
      {"wind_grass_gustinterval", 250, 1, 50000},
      {"wind_grass_scale", 10000, 1, 50000},
      {"wind_grass_tension", 0.001f, 0, 1},
      {"wind_grass_gust_speed", 1, 0, 10000},
      {"wind_grass_gust_radius", 400, 0, 10000},
      {"wind_grass_gust_strength", 0.5f, 0, 1},
      {"wind_grass_gust_distance", 2000, 0, 100000},
  };
  for (const Row &r : rows) {
    const dvar_t *d = Dvar_FindVar(r.name);
    ASSERT_NE(d, nullptr) << r.name;
    // Compares the reset value, which holds even where a test has changed the current one.
    EXPECT_EQ(d->reset.value, r.value) << r.name;
    EXPECT_EQ(d->domain.value.min, r.min) << r.name;
    EXPECT_EQ(d->domain.value.max, r.max) << r.name;
    EXPECT_EQ(d->flags, 0x1000) << r.name;
  }
}

TEST_F(WindTest, GustsMoveAlongTheHorizontalWindAndWrap) {
  // Only the direction of (3, 4) counts: over its length 5 it is (0.6, 0.8), so speed 50 for one
  // second adds 30 and 40.
  Dvar_SetVec3(wind_global_vector, 3.0f, 4.0f, 100.0f);  // the height does not count
  wind_gust_t &g = AddGust(100, 100, 50);
  BG_UpdateWindGusts(1000);
  EXPECT_FLOAT_EQ(g.origin[0], 130.0f);
  EXPECT_FLOAT_EQ(g.origin[1], 140.0f);
  EXPECT_EQ(g.origin[2], 7.0f);

  // Past the positive x side by more than its radius: to the same place beyond the negative side.
  Dvar_SetVec3(wind_global_vector, 10.0f, 0.0f, 0.0f);
  // 1010 + 100 * 0.4 = 1050 lies exactly on the limit 1000 + 50, so this also pins the comparison
  // as strict.
  wind_gust_t &east = AddGust(1010, 250, 100);
  BG_UpdateWindGusts(400);  // to 1050: within the radius, it stays
  EXPECT_FLOAT_EQ(east.origin[0], 1050.0f);
  BG_UpdateWindGusts(100);  // to 1060, past 1050: loses 2r + W
  EXPECT_FLOAT_EQ(east.origin[0], 1060.0f - 1100.0f);
  EXPECT_FLOAT_EQ(east.origin[1], 250.0f);

  Dvar_SetVec3(wind_global_vector, 0.0f, -1.0f, 0.0f);
  wind_gust_t &south = AddGust(500, -40, 100);
  BG_UpdateWindGusts(200);  // to -60, past -50: gains 2r + H
  EXPECT_FLOAT_EQ(south.origin[1], -60.0f + 600.0f);

  Dvar_SetVec3(wind_global_vector, -1.0f, 1.0f, 0.0f);
  // The diagonal direction has 1/sqrt(2) on each axis, so this speed gives 100 per axis, or 10 in
  // 100 ms.
  wind_gust_t &corner = AddGust(-45, 545, 100 * 1.41421356f);
  BG_UpdateWindGusts(100);  // both sides at once, x first
  EXPECT_NEAR(corner.origin[0], -55.0f + 1100.0f, 1e-3f);
  EXPECT_NEAR(corner.origin[1], 555.0f - 600.0f, 1e-3f);
}

TEST_F(WindTest, AVerticalOrZeroWindLeavesGustsStill) {
  wind_gust_t &g = AddGust(100, 200, 500);
  // The gust is not put back between winds, so drift from one would also fail the next.
  const float winds[][3] = {{0, 0, 1}, {0, 0, 0}, {0, 0, -900}};
  for (const float *v : winds) {
    Dvar_SetVec3(wind_global_vector, v[0], v[1], v[2]);
    BG_UpdateWindGusts(1000);
    EXPECT_EQ(g.origin[0], 100.0f);
    EXPECT_EQ(g.origin[1], 200.0f);
  }
}

TEST_F(WindTest, SamplesAreEmptyUntilFilled) {
  float out[3] = {9, 9, 9};
  for (int i = 0; i < WIND_SAMPLE_COUNT; ++i) {
    BG_GetWindSample(i, out);
    // The sum of squares is zero only if all three components were overwritten.
    EXPECT_EQ(out[0] * out[0] + out[1] * out[1] + out[2] * out[2], 0.0f) << i;
  }
  Vec3Set(bg_windSamples[5].wind, 1, 2, 3);
  BG_GetWindSample(5, out);
  EXPECT_EQ(out[1], 2.0f);
  // out still holds 1, 2, 3 from sample 5, so a zero here shows the call wrote it.
  BG_GetWindSample(16, out);
  EXPECT_EQ(out[0], 0.0f);
  BG_GetWindSample(-1, out);
  EXPECT_EQ(out[2], 0.0f);
}

}  // namespace
