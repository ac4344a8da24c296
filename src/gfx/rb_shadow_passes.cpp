// Shadow and light passes of the back end: routing, plans and rectangles.
#include "gfx/rb_shadow_passes.h"

#include <algorithm>
#include <cmath>

#include "gfx/gfx_device.h"
#include "gfx/rb_post.h"
#include "universal/universal_public.h"

namespace {
// A float texel or pixel position as an int; a value no camera gives (not finite, far out of
// range) comes out clamped rather than undefined.
int ToInt(float v) {
  // NaN is the one value unequal to itself; it has to go first because clamp would pass it through
  // to the cast.
  if (!(v == v)) return 0;
  return static_cast<int>(std::clamp(v, -1073741824.0f, 1073741824.0f));
}
}  // namespace

rb_filter_step_t RB_ImageFilterStep(const gfx_image_filter_t &chain, int pass) {
  rb_filter_step_t step{};
  step.input = pass == 0 ? -1 : RB_BlurFilterStepInput(pass, -1);
  step.output = RB_BlurFilterStepOutput(pass, chain.passCount, chain.finalTarget);
  step.source = pass == 0 ? chain.sourceTarget : nullptr;
  return step;
}

bool RB_DrawImageFilter(const gfx_image_filter_t &chain, rb_filter_draw_t draw, void *context) {
  if (!draw) {
    // The chain only carries its source for reading; the device runner takes it as a texture.
    auto *source = static_cast<gfx_image_t *>(const_cast<void *>(chain.sourceTarget));
    return RB_DrawFilterChainOnTargets(chain.passes, chain.passCount, source, chain.finalTarget);
  }
  // The clamp keeps the loop inside the chain's pass array; a zero or negative count draws nothing
  // and still returns true.
  const int count = std::clamp(chain.passCount, 0, GFX_FILTER_PASSES);
  for (int i = 0; i < count; ++i) draw(chain.passes[i], RB_ImageFilterStep(chain, i), context);
  return true;
}

void RB_BlurSigmas(float radius, int sceneHeight, float aspectRatioScenePixel, float *sigmaX, float *sigmaY) {
  // At 1080 lines a radius of 2 gives 2 * 1080 / 480 = 4.5; only the horizontal width is then
  // corrected for the pixel's shape.
  const float g = radius * static_cast<float>(sceneHeight) / 480.0f;
  *sigmaX = g * aspectRatioScenePixel;
  *sigmaY = g;
}

rb_glow_plan_t RB_PlanGlowSetup(float radius, float rayExpansion, int postEffectWidth, int resolvedSceneWidth,
                                int sceneHeight, float aspectRatioScenePixel) {
  rb_glow_plan_t plan{};
  // The targets in this early result are just zeroes, so callers must test `draws` before using
  // them.
  if (radius == 0 && rayExpansion == 0) return plan;
  plan.draws = true;
  plan.downsample = true;
  // Rescales the radius from scene pixels to post-effect pixels: 8 with a 480-wide effect and a
  // 1920-wide scene becomes 2. A zero scene width gives 0 instead of a division by zero.
  const float scaled =
      resolvedSceneWidth > 0 ? radius * static_cast<float>(postEffectWidth) / static_cast<float>(resolvedSceneWidth) : 0;
  plan.rays = rayExpansion > 0;
  plan.rayImageTarget = plan.rays ? R_RENDERTARGET_POST_EFFECT_GODRAYS : R_RENDERTARGET_POST_EFFECT_SRC;
  // With rays but no radius the blur is skipped, and the bloom image is the downsampled source
  // itself.
  plan.bloomBlur = scaled != 0;
  plan.bloomImageTarget = plan.bloomBlur ? R_RENDERTARGET_POST_EFFECT_0 : R_RENDERTARGET_POST_EFFECT_SRC;
  if (plan.bloomBlur) RB_BlurSigmas(scaled, sceneHeight, aspectRatioScenePixel, &plan.sigmaX, &plan.sigmaY);
  return plan;
}

rb_sun_partition_rects_t RB_SunPartitionRects(int partition, const gfx_viewport_t &scissor) {
  rb_sun_partition_rects_t r{};
  r.viewport = {0, partition * 1024, 1024, 1024};
  // The incoming scissor is relative to its partition; partition 1 with y = 8 lands at 1032 in the
  // shared map.
  r.scissor = {scissor.x, partition * 1024 + scissor.y, scissor.width, scissor.height};
  r.clear = partition == 0;
  return r;
}

void RB_SunShadowPolygonOffset(float depthScale, bool colourShadowMapsOnShaderModel2, float bias, float scale,
                               float out[4]) {
  if (colourShadowMapsOnShaderModel2) {
    out[0] = bias * depthScale * 4, out[1] = 0;
  } else {
    out[0] = bias * depthScale * 0.25f, out[1] = scale;
  }
  out[2] = out[3] = 0;
}

void RB_SpotShadowPolygonOffset(float bias, float scale, float out[4]) {
  out[0] = bias * 0.25f, out[1] = scale, out[2] = out[3] = 0;
}

void RB_SetVersionedVector(float current[4], uint16_t *version, const float value[4]) {
  bool changed = false;
  for (int k = 0; k < 4; ++k)
    if (current[k] != value[k]) current[k] = value[k], changed = true;
  // One bump covers however many components changed, and rewriting equal values leaves the version
  // alone, so constants cached under it stay valid.
  if (changed) ++*version;
}

rb_spot_shadow_steps_t RB_SpotShadowSteps(bool clearFlag, bool hardwareShadowMaps) {
  return {clearFlag, !hardwareShadowMaps};
}

void RB_ViewSidePlanes(const float m[4][4], float out[4][4]) {
  // Inside: -w < x < w and -w < y < w; right, left, top, bottom.
  static const int kColumn[4] = {0, 0, 1, 1};
  static const float kSign[4] = {-1, 1, -1, 1};
  // With row vectors, clip component c is the point times column c, so w - x > 0 becomes column 3
  // minus column 0. The planes are not normalised: only the sign of a distance means anything.
  for (int i = 0; i < 4; ++i)
    for (int r = 0; r < 4; ++r) out[i][r] = m[r][3] + kSign[i] * m[r][kColumn[i]];
}

rb_light_rect_t RB_DynamicLightRect(const rb_light_view_t &view, const float origin[3], float radius) {
  rb_light_rect_t rect{};
  // Starts as the full viewport; an edge skipped below keeps its value here, so the rectangle errs
  // on the large side.
  float extent[4] = {1, -1, 1, -1};  // right, left, top, bottom
  const float D[3] = {origin[0] - view.eye[0], origin[1] - view.eye[1], origin[2] - view.eye[2]};
  // The test is on squared lengths: for radius 100 the eye must be about 100.005 away. It also
  // keeps the square root below positive.
  const float distSq = Vec3Dot(D, D), beyond = distSq - radius * radius;
  if (beyond > 1) {
    // The sphere's silhouette: the radius towards P meets the tangent from the eye when P lies
    // |D| x sqrt(|D|^2 - r^2) / r out from the eye (|D|^2 / sqrt(|D|^2 - r^2) would land inside the
    // silhouette and cut the light's edge off).
    const float q = radius > 0 ? std::sqrt(distSq) * std::sqrt(beyond) / radius : 0.0f;
    const float *axes[4] = {view.up, view.up, view.left, view.left};
    const float signs[4] = {1, -1, 1, -1};
    for (int i = 0; i < 4; ++i) {
      const float A[3] = {axes[i][0] * signs[i], axes[i][1] * signs[i], axes[i][2] * signs[i]};
      float n[3];
      Vec3Cross(A, D, n);
      Vec3Normalize(n);
      float toward[3];
      for (int k = 0; k < 3; ++k) toward[k] = view.eye[k] - q * n[k] - origin[k];
      Vec3Normalize(toward);
      float T[3];
      for (int k = 0; k < 3; ++k) T[k] = origin[k] + radius * toward[k];
      const float *plane = view.sidePlanes[i];
      // The tangent point lies outside this side of the view, so the light reaches past that
      // screen edge and the edge stays at the viewport's.
      if (Vec3Dot(plane, T) + plane[3] <= 0) continue;
      float clip[4];
      for (int c = 0; c < 4; ++c)
        clip[c] = T[0] * view.viewProjection[0][c] + T[1] * view.viewProjection[1][c] +
                  T[2] * view.viewProjection[2][c] + view.viewProjection[3][c];
      // Written negated so that NaN is skipped too, along with points at or behind the eye, where
      // the divide would be meaningless.
      if (!(clip[3] > 0)) continue;
      // A light wholly off to the right keeps right at 1 and gets left clamped to 1, which makes
      // its width 0.
      extent[i] = std::clamp((i < 2 ? clip[0] : clip[1]) / clip[3], -1.0f, 1.0f);
    }
  }
  rect.right = extent[0], rect.left = extent[1], rect.top = extent[2], rect.bottom = extent[3];
  const float hw = static_cast<float>(view.viewport.width >> 1), hh = static_cast<float>(view.viewport.height >> 1);
  // Near edges round down and far edges up so no touched pixel is lost: with hw 640, left -0.333
  // gives 426, right 0.25 gives 800, width 374.
  rect.x = ToInt(std::floor((rect.left + 1) * hw));
  rect.y = ToInt(std::floor((1 - rect.top) * hh));
  rect.width = ToInt(std::ceil((rect.right + 1) * hw)) - rect.x;
  rect.height = ToInt(std::ceil((1 - rect.bottom) * hh)) - rect.y;
  // Added only after the sizes are taken, since width and height subtract a viewport-relative x
  // and y.
  rect.x += view.viewport.x;
  rect.y += view.viewport.y;
  // The quad stays unrounded and relative to the viewport, unlike the pixel rectangle.
  rect.quad[0] = (rect.left + 1) * hw;
  rect.quad[1] = (1 - rect.top) * hh;
  rect.quad[2] = (rect.right - rect.left) * hw;
  rect.quad[3] = (rect.top - rect.bottom) * hh;
  return rect;
}
