#include "gfx/r_post_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gfx/rb_state.h"

namespace {
gfx_filter_pass_t g_passes[GFX_FILTER_PASSES];

float TapSum(const gfx_filter_pass_t &p) {
  float sum = 0;
  for (int t = 0; t < p.tapCount; ++t) sum += p.taps[t][3];
  return sum;
}

TEST(GaussianFilterPasses, SplitsABlurIntoPassesEightTapsCanHold) {
  EXPECT_EQ(R_BuildGaussianFilterPasses(0.3f, 0.3f, 256, 256, 256, 256, g_passes), 0) << "too small to see";

  ASSERT_EQ(R_BuildGaussianFilterPasses(1.0f, 1.0f, 256, 256, 256, 256, g_passes), 1);
  EXPECT_EQ(g_passes[0].tapCount, 8);
  EXPECT_STREQ(g_passes[0].materialName, "filter_symmetric_8");
  EXPECT_EQ(g_passes[0].width, 256);
  // A two-axis pass: both offsets set in its taps, and with the mirrored samples the weights sum to 1.
  EXPECT_NE(g_passes[0].taps[3][0], 0.0f);
  EXPECT_NE(g_passes[0].taps[3][1], 0.0f);
  EXPECT_NEAR(2 * TapSum(g_passes[0]), 1.0f, 1e-5f);

  // Sigma 10 on one axis: two widest passes, then what is left.
  ASSERT_EQ(R_BuildGaussianFilterPasses(10, 0, 512, 256, 512, 256, g_passes), 3);
  const float left = std::sqrt(std::sqrt(100 - 42.22076f) * std::sqrt(100 - 42.22076f) - 42.22076f);
  EXPECT_NEAR(left, 3.944f, 0.001f);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(g_passes[p].taps[0][1], 0.0f) << "horizontal " << p;
    EXPECT_GT(g_passes[p].taps[0][0], 0.0f) << p;
    EXPECT_NEAR(2 * TapSum(g_passes[p]), 1.0f, 0.02f) << p;
  }
  // The kept tap counts follow the sigma: the widest passes hold all 8, the last fewer.
  EXPECT_EQ(g_passes[0].tapCount, 8);
  EXPECT_EQ(g_passes[1].tapCount, 8);
  EXPECT_LT(g_passes[2].tapCount, 8);
  EXPECT_EQ(std::string(g_passes[2].materialName), "filter_symmetric_" + std::to_string(g_passes[2].tapCount));
  // The same pass built alone with the expected sigmas gives the same taps.
  gfx_filter_pass_t alone;
  const int size[2] = {512, 256};
  R_AddSymmetricFilterPass(&alone, 6.4977503f, size, 0);
  EXPECT_EQ(alone.taps[5][0], g_passes[1].taps[5][0]);
  R_AddSymmetricFilterPass(&alone, left, size, 0);
  EXPECT_NEAR(alone.taps[0][3], g_passes[2].taps[0][3], 1e-4f);
}

TEST(GaussianFilterPasses, TapPairsFollowTheSizeRatio) {
  float offsets[8], weights[8];
  // Ratio 2: no texel under the centre, pairs at 0.5 and 1.5 texels merged at their weighted middle.
  R_GaussianTapPairs(2, 1.0f, 512, 256, offsets, weights);
  const double m = std::exp(-0.5 * 0.25), o = std::exp(-0.5 * 2.25);
  EXPECT_NEAR(offsets[0] * 512, (o * 1.5 + m * 0.5) / (m + o), 1e-4);
  EXPECT_NEAR(weights[0] + weights[1], 0.5f, 1e-6f);
  // Ratio 3: the first pair's near texel is the centre one, at half weight.
  R_GaussianTapPairs(2, 1.0f, 768, 256, offsets, weights);
  const double mc = 0.5, oc = std::exp(-0.5);
  EXPECT_NEAR(offsets[0] * 768, oc / (mc + oc), 1e-4);
  // Weights too small to count: one tap of 0.5.
  EXPECT_EQ(R_GaussianTapPairs(8, 0.01f, 512, 256, offsets, weights), 1);
  EXPECT_EQ(weights[0], 0.5f);
  EXPECT_EQ(R_GaussianTapPairs(8, 0.0f, 512, 256, offsets, weights), 1);
  EXPECT_EQ(weights[0], 0.5f);
  // Equal sizes, sigma 0: the centre texel alone (the first tap below 0.01 is kept), finite.
  EXPECT_EQ(R_GaussianTapPairs(8, 0.0f, 256, 256, offsets, weights), 2);
  EXPECT_EQ(weights[0], 0.5f);
  EXPECT_EQ(weights[1], 0.0f);
  EXPECT_TRUE(std::isfinite(offsets[0]) && std::isfinite(offsets[1]));
}

TEST(GaussianFilterPasses, ShrinkingFirstPassAndGodRaysAndTapConstants) {
  // A shrink with sigma 2: the shrinking pass takes 1.3895605 and the rest continues in output pixels.
  const int n = R_BuildGaussianFilterPasses(2, 2, 512, 512, 256, 256, g_passes);
  ASSERT_GE(n, 2);
  EXPECT_EQ(g_passes[0].width, 256);
  EXPECT_STREQ(g_passes[0].materialName, "filter_symmetric_8");
  // Four quadrants by mirroring: taps come in -x/+x pairs.
  EXPECT_EQ(g_passes[0].taps[0][0], -g_passes[0].taps[1][0]);
  EXPECT_EQ(g_passes[0].taps[0][3], g_passes[0].taps[1][3]);

  const float centre[2] = {0.25f, 0.75f};
  ASSERT_EQ(R_BuildGodRayPasses(g_passes, 128, 64, 0.6f, centre), 4);
  for (int p = 0; p < 4; ++p) {
    EXPECT_STREQ(g_passes[p].materialName, "glow_godrays");
    EXPECT_EQ(g_passes[p].tapCount, 1);
    EXPECT_EQ(g_passes[p].taps[0][2], static_cast<float>(p));
    EXPECT_EQ(g_passes[p].taps[0][3], 0.6f);
  }

  static gfx_cmd_buf_source_state_t source{};
  const int square[2] = {64, 64};
  R_AddSymmetricFilterPass(&g_passes[0], 1.0f, square, 1);
  const uint16_t before = source.constantVersions[22];
  R_SetFilterTapConstants(g_passes[0], &source);
  EXPECT_EQ(source.constantVersions[22], before + 1);
  EXPECT_EQ(source.vectors[22][1], g_passes[0].taps[0][1]);
  EXPECT_EQ(source.constantVersions[22 + g_passes[0].tapCount], 0) << "taps past the count stay";
}
}  // namespace
