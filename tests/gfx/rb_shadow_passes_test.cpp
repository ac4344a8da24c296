#include "gfx/rb_shadow_passes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/rb_post.h"

namespace {
TEST(ImageFilter, PassesPingPongBetweenTheSourceAndTheFinalTarget) {
  struct case_t {
    int passes;
    std::vector<std::pair<int, int>> steps;
  };
  // -1: the chain's source image, which is no render target of its own.
  const int src = -1, fin = R_RENDERTARGET_POST_EFFECT_0;
  const int p0 = R_RENDERTARGET_PINGPONG_0, p1 = R_RENDERTARGET_PINGPONG_1;
  const case_t cases[] = {
      {0, {}},
      {1, {{src, fin}}},
      {2, {{src, p0}, {p0, fin}}},
      {3, {{src, p0}, {p0, p1}, {p1, fin}}},
      {4, {{src, p0}, {p0, p1}, {p1, p0}, {p0, fin}}},
  };
  const int sourceImage = 0;  // stands for the image; only its address is passed on
  for (const case_t &c : cases) {
    gfx_image_filter_t chain{};
    chain.passCount = c.passes;
    chain.sourceTarget = &sourceImage;
    chain.finalTarget = fin;
    for (int i = 0; i < c.passes; ++i) chain.passes[i].width = 100 + i;
    std::vector<std::pair<int, int>> seen;
    struct ctx_t {
      std::vector<std::pair<int, int>> *seen;
      int nextWidth;
      const void *source;
    } ctx{&seen, 100, &sourceImage};
    EXPECT_TRUE(RB_DrawImageFilter(
        chain,
        [](const gfx_filter_pass_t &pass, const rb_filter_step_t &step, void *context) {
          auto *x = static_cast<ctx_t *>(context);
          // Only the first pass reads the chain's image.
          EXPECT_EQ(step.source, x->nextWidth == 100 ? x->source : nullptr);
          EXPECT_EQ(pass.width, x->nextWidth++);  // in order
          x->seen->push_back({step.input, step.output});
        },
        &ctx));
    EXPECT_EQ(seen, c.steps) << c.passes << " passes";
    // The post chain's runner routes its passes the same way.
    for (int i = 1; i < c.passes; ++i) {
      EXPECT_EQ(RB_ImageFilterStep(chain, i).input, RB_BlurFilterStepInput(i, -1));
      EXPECT_EQ(RB_ImageFilterStep(chain, i).output, RB_BlurFilterStepOutput(i, c.passes, fin));
    }
  }
}

TEST(ImageFilter, WithoutADrawTheDeviceRunnerRefusesAChainWithNoImage) {
  gfx_image_filter_t chain{};
  chain.passCount = 1;
  chain.finalTarget = R_RENDERTARGET_POST_EFFECT_0;
  chain.passes[0].materialName = "postfx";
  EXPECT_FALSE(RB_DrawImageFilter(chain, nullptr, nullptr));
}

TEST(ImageFilter, BlurAndGlowPlans) {
  float sx, sy;
  RB_BlurSigmas(1, 960, 1.2f, &sx, &sy);
  EXPECT_FLOAT_EQ(sx, 2 * 1.2f);
  EXPECT_FLOAT_EQ(sy, 2);
  // Nothing at all: no draw.
  EXPECT_FALSE(RB_PlanGlowSetup(0, 0, 320, 1280, 960, 1).draws);
  // Rays only: the downsampled image serves as bloom.
  rb_glow_plan_t rays = RB_PlanGlowSetup(0, 0.5f, 320, 1280, 960, 1);
  EXPECT_TRUE(rays.draws);
  EXPECT_TRUE(rays.downsample);
  EXPECT_TRUE(rays.rays);
  EXPECT_EQ(rays.rayImageTarget, R_RENDERTARGET_POST_EFFECT_GODRAYS);
  EXPECT_FALSE(rays.bloomBlur);
  EXPECT_EQ(rays.bloomImageTarget, R_RENDERTARGET_POST_EFFECT_SRC);
  // A radius alone: scaled to the post-effect width, blurred into post effect 0, no rays.
  rb_glow_plan_t bloom = RB_PlanGlowSetup(4, 0, 320, 1280, 960, 1.5f);
  EXPECT_FALSE(bloom.rays);
  EXPECT_EQ(bloom.rayImageTarget, R_RENDERTARGET_POST_EFFECT_SRC);
  EXPECT_TRUE(bloom.bloomBlur);
  EXPECT_EQ(bloom.bloomImageTarget, R_RENDERTARGET_POST_EFFECT_0);
  EXPECT_FLOAT_EQ(bloom.sigmaY, 1 * 960 / 480.0f);
  EXPECT_FLOAT_EQ(bloom.sigmaX, 2 * 1.5f);
}

TEST(SunPartitionPass, RowsClearAndPolygonOffset) {
  const gfx_viewport_t scissor = {10, 20, 300, 400};
  const rb_sun_partition_rects_t near = RB_SunPartitionRects(0, scissor), far = RB_SunPartitionRects(1, scissor);
  EXPECT_TRUE(near.clear);
  EXPECT_FALSE(far.clear);
  EXPECT_EQ(far.viewport.y, 1024);
  EXPECT_EQ(far.viewport.height, 1024);
  EXPECT_EQ(far.scissor.y, 1044);  // inside rows 1,024 to 2,047
  EXPECT_EQ(far.scissor.x, 10);
  EXPECT_EQ(near.scissor.y, 20);
  float offset[4];
  RB_SunShadowPolygonOffset(0.002f, false, 0.5f, 2, offset);
  EXPECT_FLOAT_EQ(offset[0], 0.5f * 0.002f * 0.25f);
  EXPECT_FLOAT_EQ(offset[1], 2);
  RB_SunShadowPolygonOffset(0.002f, true, 0.5f, 2, offset);
  EXPECT_FLOAT_EQ(offset[0], 0.5f * 0.002f * 4);
  EXPECT_FLOAT_EQ(offset[1], 0);
  // The version moves only when a component changes.
  float current[4] = {};
  uint16_t version = 7;
  RB_SpotShadowPolygonOffset(0.5f, 2, offset);
  RB_SetVersionedVector(current, &version, offset);
  EXPECT_EQ(version, 8);
  EXPECT_FLOAT_EQ(current[0], 0.125f);
  RB_SetVersionedVector(current, &version, offset);
  EXPECT_EQ(version, 8);
}

TEST(SpotShadowPass, ClearsAndShadowClearQuad) {
  // Hardware maps never draw "shadowclear"; without its clear flag a record draws over the tile.
  EXPECT_FALSE(RB_SpotShadowSteps(true, true).shadowClearQuad);
  EXPECT_TRUE(RB_SpotShadowSteps(true, true).clear);
  EXPECT_FALSE(RB_SpotShadowSteps(false, true).clear);
  EXPECT_TRUE(RB_SpotShadowSteps(false, false).shadowClearQuad);
}

// A camera at the origin looking along +x with a 90-degree field both ways.
rb_light_view_t Camera(int width, int height, int x = 0, int y = 0) {
  gfx_view_def_t def{};
  def.tanHalfFovX = def.tanHalfFovY = 1;
  def.viewaxis[0][0] = 1, def.viewaxis[1][1] = 1, def.viewaxis[2][2] = 1;
  def.zNear = 4;
  gfx_view_parms_t parms;
  R_SetupViewParms(&def, &parms);
  rb_light_view_t view{};
  for (int k = 0; k < 3; ++k) view.left[k] = parms.axis[1][k], view.up[k] = parms.axis[2][k];
  std::memcpy(view.viewProjection, parms.viewProjectionMatrix, sizeof(view.viewProjection));
  RB_ViewSidePlanes(view.viewProjection, view.sidePlanes);
  view.viewport = {x, y, width, height};
  return view;
}

TEST(DynamicLightPass, TheLightsRectangle) {
  const rb_light_view_t view = Camera(641, 480, 5, 7);
  struct case_t {
    const char *what;
    float origin[3];
    float radius;
    gfx_viewport_t rect;
  };
  // Whole viewport: 641 loses its last pixel in the halving.
  const gfx_viewport_t whole = {5, 7, 640, 480};
  const case_t cases[] = {
      {"eye inside the sphere", {30, 5, 0}, 40, whole},
      {"within a unit of the sphere", {10, 0, 0}, std::sqrt(99.5f), whole},
      // 100 ahead, radius 10: the sphere spans tan(asin(0.1)) = 0.1005 either side.
      {"ahead", {100, 0, 0}, 10, {5 + 287, 7 + 215, 66, 50}},
      {"behind the eye", {-100, 0, 0}, 10, whole},
  };
  for (const case_t &c : cases) {
    const rb_light_rect_t r = RB_DynamicLightRect(view, c.origin, c.radius);
    EXPECT_EQ(r.x, c.rect.x) << c.what;
    EXPECT_EQ(r.y, c.rect.y) << c.what;
    EXPECT_EQ(r.width, c.rect.width) << c.what;
    EXPECT_EQ(r.height, c.rect.height) << c.what;
  }
  // Off-centre lights: the rectangle holds the sphere's pixels (to within one: the bounds come from
  // tangent points in the planes through the view's axes, not from the exact silhouette), and not
  // many more.
  const float lights[][4] = {{200, 0, 100, 20}, {150, -60, -40, 30}, {90, 40, 30, 12}};
  for (const auto &l : lights) {
    const rb_light_rect_t rect = RB_DynamicLightRect(view, l, l[3]);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int a = 0; a < 64; ++a)
      for (int b = 0; b <= 32; ++b) {
        const float theta = static_cast<float>(a) / 64 * 6.2831853f, phi = static_cast<float>(b) / 32 * 3.1415927f;
        const float p[3] = {l[0] + l[3] * std::sin(phi) * std::cos(theta), l[1] + l[3] * std::sin(phi) * std::sin(theta),
                            l[2] + l[3] * std::cos(phi)};
        float clip[4];
        for (int c = 0; c < 4; ++c)
          clip[c] = p[0] * view.viewProjection[0][c] + p[1] * view.viewProjection[1][c] +
                    p[2] * view.viewProjection[2][c] + view.viewProjection[3][c];
        const float px = (clip[0] / clip[3] + 1) * 320 + 5, py = (1 - clip[1] / clip[3]) * 240 + 7;
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
      }
    EXPECT_LE(rect.x, minX + 1) << l[0];
    EXPECT_GE(rect.x + rect.width, maxX - 1) << l[0];
    EXPECT_LE(rect.y, minY + 1) << l[0];
    EXPECT_GE(rect.y + rect.height, maxY - 1) << l[0];
    EXPECT_LT((rect.width * rect.height), 1.6f * (maxX - minX + 2) * (maxY - minY + 2)) << l[0];
  }
  // A big light off to the left: its far-left point is outside the left side plane, so that side
  // stays at the viewport's edge; the right side comes in; the light's quad follows the extents.
  const float leftward[3] = {20, 60, 0};
  const rb_light_rect_t r = RB_DynamicLightRect(view, leftward, 55);
  EXPECT_EQ(r.left, -1.0f);
  EXPECT_LT(r.right, 1.0f);
  EXPECT_GT(r.right, -1.0f);
  EXPECT_EQ(r.x, 5);
  EXPECT_FLOAT_EQ(r.quad[0], 0);
  EXPECT_FLOAT_EQ(r.quad[2], (r.right + 1) * 320);
  // A light at no real place gives a rectangle, not undefined pixels.
  const float nowhere[3] = {std::nanf(""), 0, 0};
  const rb_light_rect_t lost = RB_DynamicLightRect(view, nowhere, 10);
  EXPECT_LE(std::abs(lost.width), 1 << 30);
  // The mirror image: a light to the right keeps the right edge.
  const float rightward[3] = {20, -60, 0};
  const rb_light_rect_t m = RB_DynamicLightRect(view, rightward, 55);
  EXPECT_EQ(m.right, 1.0f);
  EXPECT_NEAR(m.left, -r.right, 1e-5f);
}
}  // namespace
