// The post-effect chain: which effects a view asks for, the order they run in, and the code
// constants their materials read.
#include "gfx/rb_post.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_fog.h"
#include "gfx/r_scene.h"
#include "universal/universal_public.h"

namespace {
// A dvar that isn't registered counts as off.
bool On(const char *name) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
// The fallback also covers a dvar of another type, whose value must not be read as a float.
float Value(const char *name, float fallback) {
  const dvar_t *d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : fallback;
}
void Set4(float *out, float x, float y, float z, float w) {
  out[0] = x;
  out[1] = y;
  out[2] = z;
  out[3] = w;
}
constexpr float kPi = 3.14159265f;

// The allowing dvar is a master switch; under it, either the view's own record or the forcing dvar
// turns the overlay on.
bool OverlayOn(const char *allowed, const char *forced, const gfx_overlay_fx_def_t &fx) {
  return On(allowed) && (fx.enabled || On(forced));
}
// Flame, shock and transporter share the same two dvars, so r_flameFX_enable turns on all three at
// once; R_SelectMainPostEffect then lets flame win.
bool FlameOn(const gfx_view_info_t &v) { return OverlayOn("r_flame_allowed", "r_flameFX_enable", v.flame); }
bool ShockOn(const gfx_view_info_t &v) {
  return OverlayOn("r_flame_allowed", "r_flameFX_enable", v.electricShock);
}
bool TransporterOn(const gfx_view_info_t &v) {
  return OverlayOn("r_flame_allowed", "r_flameFX_enable", v.transporter);
}
// Unlike the other overlays, forcing this one by dvar also needs a magnitude above zero.
bool WaterSheetingOn(const gfx_view_info_t &v) {
  return On("r_waterSheetingFX_allowed") &&
         (v.waterSheeting.enabled || (On("r_waterSheetingFX_enable") && v.waterSheeting.magnitude > 0));
}

// Puts alpha in the top byte over white: 128 gives 0x80ffffff.
uint32_t White(int alpha) { return 0x00ffffffu | static_cast<uint32_t>(alpha & 0xff) << 24; }

void Draw(gfx_post_plan_t *plan, const char *material, int target, bool fullScreen, uint32_t color = 0xffffffffu) {
  plan->steps.push_back({POST_STEP_DRAW, material, target, 0, 0, fullScreen, color});
}
// Blurs always end in POST_EFFECT_0, so a second blur replaces the first and its result must be
// used before then.
void Blur(gfx_post_plan_t *plan, int source, float radius) {
  plan->steps.push_back({POST_STEP_BLUR, nullptr, R_RENDERTARGET_POST_EFFECT_0, source, radius, true, 0xffffffffu});
}
// The copy is a snapshot: draws queued after it change the scene target but not RESOLVED_SCENE.
void CopyScene(gfx_post_plan_t *plan) {
  plan->steps.push_back({POST_STEP_COPY_SCENE, nullptr, R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_SCENE, 0, true,
                         0xffffffffu});
}

// Fills the constants shared by the flame, shock, transporter and water overlays; water differs
// only in its fade record. The rate is stored as time per frame, so 20 fps gives 0.05, and an fps
// of 0 gives 0 instead of a division by zero.
void OverlayConstants(const gfx_view_info_t &v, const gfx_overlay_fx_def_t &fx, bool water, gfx_post_constants_t *c) {
  // The distortion record: its scale, the view's time, its rate and its placement.
  Set4(c->flameDistortion, fx.magnitude, v.sceneTime, fx.fps > 0 ? 1 / fx.fps : 0, fx.distortionScaleFactor[0]);
  Set4(c->overlayTexCoord, 1, 1, 1, fx.distortionScaleFactor[1]);
  // The records carry no fade times: a fade of duration 0.
  if (water)
    Set4(c->fadeEffect, 0, 1, 0, 0);
  else
    Set4(c->fadeEffect, 0, 0, 0, 0);
  // The overlay carries the film pass: with the film off it recolours nothing (an unset film record
  // would otherwise turn the picture flat grey).
  static const float kNeutral[3] = {1, 1, 1};
  const gfx_film_def_t &f = v.filmDef;
  // The neutral call has white tints, brightness 0 and contrast 1, which makes the colour bias and
  // the tint delta zero.
  if (R_PostFilmActive(v))
    R_PostFilmConstants(f.darkTint, f.lightTint, f.brightness, f.contrast, f.desaturation, f.invert, c->colorBias,
                        c->colorTintBase, c->colorTintDelta);
  else
    R_PostFilmConstants(kNeutral, kNeutral, 0, 1, 0, false, c->colorBias, c->colorTintBase, c->colorTintDelta);
}
}  // namespace

// A zero intensity or radius counts as off, even with the record and both glow dvars enabled.
bool R_PostGlowActive(const gfx_view_info_t &v) {
  return On("r_glow_allowed") && v.glowDef.enabled && !On("r_fullbright") && On("r_glow") &&
         v.glowDef.bloomIntensity != 0 && v.glowDef.radius != 0;
}

// An enabled film whose settings are all neutral counts as inactive, which saves its pass. The
// comparisons are exact, so the smallest deviation makes it active.
bool R_PostFilmActive(const gfx_view_info_t &v) {
  const gfx_film_def_t &f = v.filmDef;
  if (!f.enabled) return false;
  if (f.contrast != 1 || f.brightness != 0 || f.desaturation != 0 || f.invert) return true;
  for (int i = 0; i < 3; ++i)
    if (f.darkTint[i] != 1 || f.lightTint[i] != 1) return true;
  return false;
}

// The debug dvar replaces only the record's enabled flag; a blur radius of 1 or less still keeps
// the effect off.
bool R_PostReviveActive(const gfx_view_info_t &v) {
  return (v.revive.enabled || On("r_reviveFX_debug")) && v.revive.blurRadius > 1;
}

// Gives way to the three overlays that share the flame dvars. An enabled revive record is enough
// to ask for motion blur, which matters when its radius is too small for the revive effect itself.
bool R_PostMotionBlurActive(const gfx_view_info_t &v) {
  const gfx_motion_blur_def_t &m = v.motionBlur;
  return On("r_blur_allowed") && !FlameOn(v) && !ShockOn(v) && !TransporterOn(v) && On("r_motionblur_enable") &&
         (m.velocityAmount > 0 || m.frameBasedSecond || m.radial || v.revive.enabled || m.frameBased);
}

// Gate for the whole plan: an effect missing from this list would never run on its own, as
// RB_BuildPostEffectPlan returns early on false. The debug dvar at 2 passes the gate without any
// effect, and the plan then holds just the scene copy.
bool R_PostAnyEffect(const gfx_view_info_t &v) {
  const dvar_t *fbDebug = Dvar_FindVar("r_showFbColorDebug");
  return R_PostGlowActive(v) || (fbDebug && fbDebug->current.integer == 2) || Value("r_blur", 0) > 0 ||
         v.blurAmount > 0 || R_PostReviveActive(v) || FlameOn(v) || ShockOn(v) || TransporterOn(v) ||
         WaterSheetingOn(v) || R_PostMotionBlurActive(v) || v.poisonAmount > 0 || R_DepthOfFieldInUse(v.dof) ||
         R_PostFilmActive(v);
}

// Only one main effect runs per view, and the order of the tests is the priority: with both revive
// and depth of field active, revive is returned. Poison, film, glow and blur aren't listed because
// the plan adds them separately.
gfx_post_main_t R_SelectMainPostEffect(const gfx_view_info_t &v) {
  if (FlameOn(v)) return POST_MAIN_FLAME;
  if (R_PostReviveActive(v)) return POST_MAIN_REVIVE;
  if (WaterSheetingOn(v)) return POST_MAIN_WATER_SHEETING;
  if (ShockOn(v)) return POST_MAIN_ELECTRIC_SHOCK;
  if (TransporterOn(v)) return POST_MAIN_TRANSPORTER;
  if (R_DepthOfFieldInUse(v.dof)) return POST_MAIN_DEPTH_OF_FIELD;
  if (R_PostMotionBlurActive(v)) return POST_MAIN_MOTION_BLUR;
  return POST_MAIN_NONE;
}

void R_PostFilmConstants(const float dark[3], const float light[3], float brightness, float contrast,
                         float desaturation, bool invert, float bias[4], float base[4], float delta[4]) {
  // The floor keeps 1 / d finite: a desaturation of 0 gives 4095 in the fourth bias component.
  const float d = desaturation > 1.0f / 4096 ? desaturation : 1.0f / 4096;
  float s = contrast * d;
  // The contrast term pivots on 0.5, so contrast 1 with brightness 0 leaves a bias of 0. Inverting
  // that case flips the scale's sign and raises the bias to 1.
  float b = brightness + 0.5f - contrast * 0.5f;
  if (invert) {
    s = -s;
    b += 1;
  }
  Set4(bias, b, b, b, 1 / d - 1);
  Set4(base, dark[0] * s, dark[1] * s, dark[2] * s, 0);
  Set4(delta, (light[0] - dark[0]) * s, (light[1] - dark[1]) * s, (light[2] - dark[2]) * s, 0);
}

// Fills c and returns the number that R_MotionBlurFilterName turns into a material. Velocity blur
// always uses number 1, whatever its magnitude.
int R_MotionBlurFilterNumber(const gfx_view_info_t &v, const gfx_post_target_t &t, float c[4]) {
  const gfx_motion_blur_def_t &m = v.motionBlur;
  if (m.velocityAmount > 0) {
    Set4(c, m.direction[0], m.direction[1], m.magnitude, m.magnitude);
    return 1;
  }
  if (!m.radial) {
    Set4(c, m.direction[0], m.direction[1], m.magnitude, m.magnitude);
  } else {
    float origin[2] = {0.5f, 0.5f};
    if (const dvar_t *d = Dvar_FindVar("r_motionblur_blurOrigin"); d && d->type == DVAR_TYPE_FLOAT_2)
      origin[0] = d->current.vector[0], origin[1] = d->current.vector[1];
    // The strength stays 1 through the hold time and then falls linearly. With start 1000, hold
    // 500, fade 1000 and now 1750, it is 1 - 250 / 1000 = 0.75. A fade time of 0 skips the
    // division and keeps 1.
    const float k = m.radialStartTime + m.holdTime < m.now && m.fadeTime != 0
                        ? 1 - static_cast<float>(m.now - m.radialStartTime - m.holdTime) / static_cast<float>(m.fadeTime)
                        : 1.0f;
    Set4(c, static_cast<float>(t.targetWidth) * origin[0], static_cast<float>(t.targetHeight) * origin[1], k,
         m.radialMagnitude);
  }
  // The number grows with the magnitude in c[3]: 0.9 gives trunc(-2.25) = -2 and so 3.
  return 1 - static_cast<int>(std::trunc(-2.5f * c[3]));
}

// Number n maps to the name ending in n + 1, so 3 gives "motionblurfilter4". Values outside 1 to 7
// are clamped, which keeps large magnitudes within the table.
const char *R_MotionBlurFilterName(int n) {
  static const char *const kNames[7] = {"motionblurfilter2", "motionblurfilter3", "motionblurfilter4",
                                        "motionblurfilter5", "motionblurfilter6", "motionblurfilter7",
                                        "motionblurfilter8"};
  const int m = n < 1 ? 1 : (n > 7 ? 7 : n);
  return kNames[m - 1];
}

// Radii under a limit that depends on the height aren't used directly: the blur runs at the limit
// and the colour's alpha carries the fraction. At height 720 the limit is 2, so radius 1 returns
// 0x80ffffff with a radius of 2. From the limit up, alpha is full and the radius passes unchanged.
uint32_t R_BlurFeedbackColor(float radius, int viewportHeight, float *radiusOut) {
  const float limit = 1440.0f / static_cast<float>(viewportHeight > 0 ? viewportHeight : 1);
  if (radius < limit) {
    *radiusOut = limit;
    return White(static_cast<int>(std::lround(radius / limit * 255.0f)));
  }
  *radiusOut = radius;
  return 0xffffffffu;
}

// Turns the focus distances into linear equations. For the scene, x * depth + z is 1 at nearStart
// and 0 at nearEnd, while y * depth + w is 0 at farStart and 1 at farEnd. With farStart 1000 and
// farEnd 5000, a depth of 3000 gives 0.75 - 0.25 = 0.5.
void R_DepthOfFieldConstants(const gfx_view_info_t &v, int displayHeight, gfx_post_constants_t *c) {
  const gfx_dof_def_t &d = v.dof;
  const float zNear = v.viewParms.zNear;
  float ns = d.nearStart, ne = d.nearEnd;
  // A near range that is empty or ends before the near plane is replaced by one from 0 to half of
  // zNear. That keeps ns - ne from being zero, and the equation is already negative at zNear.
  if (ne <= (ns > zNear ? ns : zNear)) {
    ne = zNear * 0.5f;
    ns = 0;
  }
  float fy = 0, fw = 0;
  // Without a usable far range both terms stay 0, so the far equation is 0 at every depth.
  if ((zNear > d.farStart ? zNear : d.farStart) < d.farEnd) {
    fy = 1 / (d.farEnd - d.farStart);
    fw = d.farStart / (d.farStart - d.farEnd);
  }
  Set4(c->dofEquationScene, 1 / (ns - ne), fy, ne / (ne - ns), fw);
  const float hack = Value("r_znear_depthhack", 0.1f);
  float vs = d.viewModelStart, ve = d.viewModelEnd;
  // The view model gets the same treatment, with r_znear_depthhack in place of the near plane. It
  // has no far terms.
  if (ve <= (vs > hack ? vs : hack)) {
    ve = hack * 0.5f;
    vs = 0;
  }
  const float bias = Value("r_dof_bias", 0.5f);
  // nearBlur is a divisor below, so 0 is taken as 1.
  const float nearBlur = d.nearBlur != 0 ? d.nearBlur : 1;
  Set4(c->dofEquationViewModelAndFarBlur, 1 / (vs - ve), 0, ve / (ve - vs), std::pow(d.farBlur / nearBlur, bias));
  const float r = 1.0f / static_cast<float>(displayHeight > 0 ? displayHeight : 1);
  Set4(c->dofRowDelta, 0, r, 0, 0);
  // a and b split the range from 0 to 1 into three segments. With height 720, nearBlur 6 and bias
  // 0.5 they are about 0.394 and 0.632. Scale and bias together form four ramps: 1 to 0 from 0 to
  // a, 1 to 0 from a to b, 1 to 0 from b to 1, and 0 to 1 from b to 1.
  const float a = std::pow(672 * r / nearBlur, bias);
  const float b = std::pow(1728 * r / nearBlur, bias);
  Set4(c->dofLerpScale, -1 / a, -1 / (b - a), -1 / (1 - b), 1 / (1 - b));
  Set4(c->dofLerpBias, 1, b / (b - a), 1 / (1 - b), -b / (1 - b));
}

// Computes the warp and the double-vision offsets for the poison material. Every offset is
// multiplied by poisonAmount, so the effect fades in and out with it.
void R_PoisonConstants(const gfx_view_info_t &v, gfx_post_constants_t *c) {
  const float t = v.sceneTime;
  const float a = v.poisonAmount;
  float p = Value("r_poisonFX_pulse", 1) - 1;
  if (p < 0) p = 0;
  // Smooths the pulse, so that 1.25 gives 0.25 and then 0.15625. The result blends between a slow
  // and a fast sway, the fast one at twice the frequency.
  p = p * p * (3 - 2 * p);
  const float wx = Value("r_poisonFX_warpX", 0), wy = Value("r_poisonFX_warpY", 0);
  const float x = a * (std::sin(2 * kPi * 0.2f * t) * wx * p + std::sin(2 * kPi * 0.1f * t) * wx * (1 - p));
  const float y = a * (std::sin(2 * kPi * 0.2366864f * t + kPi / 2) * wy * p +
                       std::sin(2 * kPi * 0.1183432f * t + kPi / 2) * wy * (1 - p));
  Set4(c->postFxControl0, x, y, 0.5f / (1 - x), 0.5f / (1 - y));
  const float phi = Value("r_poisonFX_dvisionA", 0) * kPi / 180;
  // The sine runs only in every other window of 4 time units, where it rises from 0 and returns to
  // 0, so switching it on and off causes no jump. At t = 2 it peaks at 3.25. The next line does
  // the same with windows of 2.
  const float k1 = (static_cast<long>(std::trunc(t / 4)) % 2 == 0) ? std::sin(kPi * t / 4) * 3.25f : 0;
  const float k2 = (static_cast<long>(std::trunc(t / 2)) % 2 == 0) ? std::sin(kPi * t / 2) * 3.75f : 0;
  const float w = static_cast<float>(v.displayViewport.width > 0 ? v.displayViewport.width : 1);
  const float h = static_cast<float>(v.displayViewport.height > 0 ? v.displayViewport.height : 1);
  // Dividing by the viewport size turns pixel offsets into fractions of it; the two resulting
  // points lie mirrored about the centre 0.5.
  const float dx = a * (1.25f * std::cos(2 * kPi * t / 12) + (1 - p) * k1 + p * k2 +
                        std::cos(phi) * Value("r_poisonFX_dvisionX", 0)) / w;
  const float dy = a * (std::sin(phi) * Value("r_poisonFX_dvisionY", 0)) / h;
  Set4(c->postFxControl1, 0.5f + dx, 0.5f + dy, 0.5f - dx, 0.5f - dy);
}

// Queues the steps in the order they must run: scene copy, main effect, poison, film, glow, blur.
// One constants record serves the whole plan, so effects that use the same fields must not rely on
// different values in them. The previous content of the plan is discarded first, and with no
// effect active it stays empty.
void RB_BuildPostEffectPlan(const gfx_view_info_t &v, const gfx_post_target_t &t, gfx_post_plan_t *plan) {
  plan->main = POST_MAIN_NONE;
  plan->filmDrawn = false;
  plan->steps.clear();
  plan->constants = {};
  if (!R_PostAnyEffect(v)) return;
  gfx_post_constants_t &c = plan->constants;
  const bool full = v.isRenderingFullScreen;
  if (full) {
    Set4(c.viewportDimensions, 0, 0, 1, 1);
  } else {
    const float W = static_cast<float>(t.targetWidth > 0 ? t.targetWidth : 1);
    const float H = static_cast<float>(t.targetHeight > 0 ? t.targetHeight : 1);
    const float w = static_cast<float>(t.viewport[2] > 0 ? t.viewport[2] : 1);
    const float h = static_cast<float>(t.viewport[3] > 0 ? t.viewport[3] : 1);
    // Stores the viewport's origin as a fraction of the target and the inverse of its relative
    // size. A 640 by 360 viewport at (0, 360) in a 1280 by 720 target gives 0, 0.5, 2, 2.
    Set4(c.viewportDimensions, static_cast<float>(t.viewport[0]) / W, static_cast<float>(t.viewport[1]) / H,
         1 / (w / W), 1 / (h / H));
  }
  CopyScene(plan);
  bool filmAllowed = true;
  plan->main = R_SelectMainPostEffect(v);
  switch (plan->main) {
    case POST_MAIN_FLAME:
      OverlayConstants(v, v.flame, false, &c);
      Draw(plan, "flamethrowerfx_color_distort_overlay_bloom", R_RENDERTARGET_SCENE, full);
      break;
    case POST_MAIN_ELECTRIC_SHOCK:
      OverlayConstants(v, v.electricShock, false, &c);
      Draw(plan, "survival_electric_shock_overlay", R_RENDERTARGET_SCENE, full);
      break;
    case POST_MAIN_TRANSPORTER:
      OverlayConstants(v, v.transporter, false, &c);
      Draw(plan, "survival_transporter_overlay", R_RENDERTARGET_SCENE, full);
      break;
    case POST_MAIN_REVIVE: {
      // The centre tint occupies the colour fields that the film step would overwrite, so film has
      // to stay off here.
      filmAllowed = false;
      Blur(plan, R_RENDERTARGET_RESOLVED_SCENE, v.revive.blurRadius);
      const gfx_revive_tint_t &a = v.revive.center, &b = v.revive.edge;
      R_PostFilmConstants(a.darkTint, a.lightTint, a.brightness, a.contrast, a.desaturation, false, c.colorBias,
                          c.colorTintBase, c.colorTintDelta);
      R_PostFilmConstants(b.darkTint, b.lightTint, b.brightness, b.contrast, b.desaturation, false, c.colorBias1,
                          c.colorTintBase1, c.colorTintDelta1);
      Draw(plan, "revivefx", R_RENDERTARGET_SCENE, full);
      break;
    }
    case POST_MAIN_WATER_SHEETING:
      OverlayConstants(v, v.waterSheeting, true, &c);
      Draw(plan, "watersheeting_color_distort_blur", R_RENDERTARGET_SCENE, full);
      break;
    case POST_MAIN_DEPTH_OF_FIELD:
      R_DepthOfFieldConstants(v, vidConfig.displayHeight, &c);
      Draw(plan, "dof_downsample", R_RENDERTARGET_POST_EFFECT_1, true);
      // This blur must read POST_EFFECT_1 before the small_blur step below draws over it. Its own
      // result goes to POST_EFFECT_0.
      Blur(plan, R_RENDERTARGET_POST_EFFECT_1, v.dof.nearBlur * 0.25f);
      Draw(plan, "dof_near_coc", R_RENDERTARGET_PINGPONG_0, true);
      Draw(plan, "small_blur", R_RENDERTARGET_POST_EFFECT_1, true);
      Draw(plan, "postfx_dof", R_RENDERTARGET_FRAME_BUFFER, full);
      break;
    case POST_MAIN_MOTION_BLUR: {
      filmAllowed = false;
      const gfx_motion_blur_def_t &m = v.motionBlur;
      // Three outcomes: a directional or radial filter, the frame-based material, or no draw at
      // all when frameBased is set without frameBasedSecond.
      if (!m.frameBased) {
        const int n = R_MotionBlurFilterNumber(v, t, c.motionblurDirectionAndMagnitude);
        Draw(plan, m.radial ? "motionblurradial" : R_MotionBlurFilterName(n), R_RENDERTARGET_SCENE, full);
      } else if (m.frameBasedSecond) {
        Set4(c.motionblurDirectionAndMagnitude, 0, 0, m.frameBasedValue, 0);
        Draw(plan, "motionblurframebased", R_RENDERTARGET_SCENE, full);
      }
      break;
    }
    case POST_MAIN_NONE:
      break;
  }
  if (v.poisonAmount > 0) {
    R_PoisonConstants(v, &c);
    Draw(plan, "poison", R_RENDERTARGET_SCENE, full);
  }
  if (filmAllowed && R_PostFilmActive(v)) {
    // After a main effect has been queued, the scene is copied afresh; otherwise the copy from the
    // start of the plan serves.
    if (plan->main != POST_MAIN_NONE) CopyScene(plan);
    // Takes the constants already prepared in v.film, replacing whatever an overlay stored in
    // these fields.
    std::memcpy(c.colorBias, v.film.colorBias, sizeof(c.colorBias));
    std::memcpy(c.colorTintBase, v.film.colorTintBase, sizeof(c.colorTintBase));
    std::memcpy(c.colorTintDelta, v.film.colorTintDelta, sizeof(c.colorTintDelta));
    Draw(plan, "postfx_color", R_RENDERTARGET_SCENE, full);
    plan->filmDrawn = true;
  }
  // Glow is limited to full-screen views; its setup reads the latest scene copy.
  if (full && R_PostGlowActive(v) && (v.glowDef.radius != 0 || v.glowDef.rayExpansion != 0)) {
    plan->steps.push_back({POST_STEP_GLOW_SETUP, nullptr, R_RENDERTARGET_POST_EFFECT_0, R_RENDERTARGET_RESOLVED_SCENE,
                           v.glowDef.radius, true, 0xffffffffu});
    Set4(c.glowApply, 0, 0, v.glow.rayScale * v.glowDef.rayIntensity, v.glowDef.bloomIntensity);
    Draw(plan, "glow_apply_bloom", R_RENDERTARGET_SCENE, true);
  }
  const float blur = Value("r_blur", 0);
  if (blur > 0 || v.blurAmount > 0) {
    // The blur limit follows the height of the area really drawn, so a split view uses its
    // viewport and not the whole target.
    const int height = full ? t.targetHeight : t.viewport[3];
    float radius = 0;
    // The two blur sources combine as the root of their squares: 3 and 4 give 5.
    const uint32_t color = R_BlurFeedbackColor(std::sqrt(blur * blur + v.blurAmount * v.blurAmount), height, &radius);
    // A new copy is needed so that the blur includes the steps queued so far.
    CopyScene(plan);
    Blur(plan, R_RENDERTARGET_RESOLVED_SCENE, radius);
    Draw(plan, R_PostFilmActive(v) ? "feedbackfilmblend" : "feedbackblend", R_RENDERTARGET_SCENE, full, color);
  }
}
