#include "gfx/r_shadow_spot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gfx/gfx_device.h"

namespace {
void Transform(const float p[3], const float m[4][4], float out[4]) {
  for (int c = 0; c < 4; ++c) out[c] = p[0] * m[0][c] + p[1] * m[1][c] + p[2] * m[2][c] + m[3][c];
}

TEST(SpotShadow, ViewProjectsTheConeOntoTheTile) {
  // A light at (10, 20, 300) shining straight down, a 45-degree half angle, range 500.
  const float origin[3] = {10, 20, 300}, forward[3] = {0, 0, -1};
  const float cosOuter = std::cos(static_cast<float>(M_PI) / 4);
  for (const float nearDistance : {0.0f, 9.0f}) {
    gfx_spot_shadow_setup_t s{};
    R_SetupSpotShadow(1, false, origin, forward, cosOuter, nearDistance, 500, &s);
    const float zNear = nearDistance + 1;
    float clip[4];
    const float atNear[3] = {10, 20, 300 - zNear}, atFar[3] = {10, 20, -200};
    Transform(atNear, s.view.viewProjectionMatrix, clip);
    EXPECT_NEAR(clip[2] / clip[3], 0.0f, 1e-4f) << nearDistance;
    Transform(atFar, s.view.viewProjectionMatrix, clip);
    EXPECT_NEAR(clip[2] / clip[3], 1.0f, 1e-5f) << nearDistance;
    // 100 down and 100 across is on the cone's edge: one side of the view.
    const float edge[3] = {110, 20, 200};
    Transform(edge, s.view.viewProjectionMatrix, clip);
    EXPECT_NEAR(std::fabs(clip[0] / clip[3]) + std::fabs(clip[1] / clip[3]), 1.0f, 1e-4f) << nearDistance;
    // The inverse undoes the product.
    float back[4];
    const float c3[3] = {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]};
    Transform(c3, s.view.inverseViewProjectionMatrix, back);
    EXPECT_NEAR(back[0] / back[3], 110, 1e-2f);
    EXPECT_NEAR(back[2] / back[3], 200, 1e-2f);
  }
}

TEST(SpotShadow, LookupMatrixReadsTheLightsTileRow) {
  const float origin[3] = {0, 0, 0}, cosOuter = std::cos(0.5f);
  // Level directions: the world z feeds no w, so the 0.9995 pull leaves x and y alone.
  const float directions[][3] = {{1, 0, 0}, {0, -1, 0}, {0.6f, 0.8f, 0}};
  for (const auto &forward : directions) {
    for (int index = 0; index < 4; ++index) {
      gfx_spot_shadow_setup_t s{};
      R_SetupSpotShadow(index, false, origin, forward, cosOuter, 0, 1000, &s);
      ASSERT_EQ(s.tileRows, 4);
      // The cone's centre line lands mid-tile: u 0.5, v the middle of row `index`.
      const float centre[3] = {forward[0] * 200, forward[1] * 200, forward[2] * 200};
      float t[4];
      Transform(centre, s.lookupMatrix, t);
      EXPECT_NEAR(t[0] / t[3], 0.5f, 1e-5f) << index;
      EXPECT_NEAR(t[1] / t[3], (index + 0.5f) / 4, 1e-5f) << index;
      // The top of the cone (along the view's up axis) is the tile's first row.
      const float tanHalf = std::tan(0.5f);
      float top[3];
      for (int k = 0; k < 3; ++k) top[k] = centre[k] + s.view.axis[2][k] * 200 * tanHalf;
      Transform(top, s.lookupMatrix, t);
      EXPECT_NEAR(t[1] / t[3], index / 4.0f, 1e-4f) << index;
      // Depth keeps its column; the w it is compared against is pulled in by 0.9995.
      EXPECT_FLOAT_EQ(s.lookupMatrix[2][3], s.view.viewProjectionMatrix[2][3] * 0.9995f);
      EXPECT_FLOAT_EQ(s.lookupMatrix[3][2], s.view.viewProjectionMatrix[3][2]);
    }
  }
}

TEST(SpotShadow, TilesTargetsBiasesAndClears) {
  struct case_t {
    int index;
    bool quality;
    int target, rows;
    gfx_viewport_t tile;
    float bias0;
    bool clear;
  };
  const case_t cases[] = {
      {0, true, R_RENDERTARGET_SHADOWMAP_SUN, 2, {0, 0, 1024, 1024}, 1.0f / 4096, true},
      {1, true, R_RENDERTARGET_SHADOWMAP_SUN, 2, {0, 1024, 1024, 1024}, 1.0f / 4096, false},
      {2, true, R_RENDERTARGET_SHADOWMAP_SPOT, 4, {0, 1024, 512, 512}, 1.0f / 2048, true},
      {3, true, R_RENDERTARGET_SHADOWMAP_SPOT, 4, {0, 1536, 512, 512}, 1.0f / 2048, false},
      {0, false, R_RENDERTARGET_SHADOWMAP_SPOT, 4, {0, 0, 512, 512}, 1.0f / 2048, true},
      {1, false, R_RENDERTARGET_SHADOWMAP_SPOT, 4, {0, 512, 512, 512}, 1.0f / 2048, false},
  };
  for (const case_t &c : cases) {
    gfx_spot_shadow_setup_t s{};
    R_SetupSpotShadowTile(c.index, c.quality, &s);
    const std::string what = std::to_string(c.index) + (c.quality ? " quality" : "");
    EXPECT_EQ(s.renderTarget, c.target) << what;
    EXPECT_EQ(s.tileRows, c.rows) << what;
    EXPECT_EQ(s.tile.y, c.tile.y) << what;
    EXPECT_EQ(s.tile.width, c.tile.width) << what;
    EXPECT_EQ(s.tile.height, c.tile.height) << what;
    EXPECT_EQ(s.depthBias[0], c.bias0) << what;
    EXPECT_EQ(s.depthBias[3], -1.0f / 8192) << what;
    EXPECT_EQ(s.clear, c.clear) << what;
  }
}
}  // namespace
