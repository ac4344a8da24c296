// Post passes on the device over the finished picture: it is copied into textures of the passes'
// own, which the "postfx_color" material reads as the resolved scene (the film constants say how
// to recolour it), a filter material reads as its feedback image (its taps as constants), and
// the glow thresholds, blurs and adds back over the scene.
#include <cstring>
#include <initializer_list>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_post_filter.h"
#include "gfx/r_scene.h"
#include "gfx/r_tables.h"
#include "gfx/rb_post.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
constexpr int kFeedback = 9, kResolvedScene = 11, kPostEffectSrc = 12, kPostEffectGodRays = 13;
constexpr int kGlowSetup = 44, kGlowApply = 45;
constexpr int kColorBias = 46, kColorTintBase = 47, kColorTintDelta = 48;
constexpr uint8_t kNearestClamped = 0xE1;  // texel for pixel
constexpr uint8_t kLinearClamped = 0xE2;   // the taps read between texels

// The copies the passes read: the frame as it was, and the latest pass's input.
struct post_copies_t {
  uint64_t deviceSerial = 0;
  gfx_image_t input, scene, blurred, saved;
} g_copies;

bool EnsureTexture(GpuDevice *device, gfx_image_t *image, const char *name, int width, int height) {
  if (g_copies.deviceSerial != device->Serial()) {
    // went with the earlier device
    g_copies.input.texture = g_copies.scene.texture = g_copies.blurred.texture = g_copies.saved.texture = 0;
    g_copies.deviceSerial = device->Serial();
  }
  if (image->texture && (image->width != width || image->height != height)) {
    R_UnbindImageFromSamplers(image, gfxCmdBufContext.state);
    device->DestroyTexture(image->texture);
    image->texture = 0;
  }
  return image->texture || R_MakeCodeTexture(device, image, name, GPU_TEX_BGRA8, width, height, false);
}

const gfx_render_target_t *FrameTarget() {
  const gfx_render_target_t &frame = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  return frame.color && frame.width > 0 && frame.height > 0 ? &frame : nullptr;
}

// The frame buffer copied into `image`.
bool CopyFrame(gfx_image_t *image, const char *name) {
  GpuDevice *device = dx.device.get();
  const gfx_render_target_t *frame = FrameTarget();
  if (!device || !frame) return false;
  RB_EndTessSurface();
  return EnsureTexture(device, image, name, frame->width, frame->height) &&
         device->CopyImageToTexture(frame->color, image->texture) == GPU_OK;
}

void SetConstant(gfx_cmd_buf_source_state_t *source, int index, const float *value) {
  if (!std::memcmp(source->vectors[index], value, 4 * sizeof(float))) return;
  std::memcpy(source->vectors[index], value, 4 * sizeof(float));
  ++source->constantVersions[index];
}

// One code image a pass reads.
struct bound_image_t {
  int sampler;
  uint8_t samplerState;
  gfx_image_t *image;
};

// Draws `materialName` over `rect` of the frame buffer (x, y, width, height; null: all of it) in
// `color` with `images` on their code samplers; `constants` sets the pass's code constants first.
template <typename F>
bool DrawOver(const char *materialName, std::initializer_list<bound_image_t> images, const int *rect, uint32_t color,
              F constants) {
  material_t *material = materialName ? Material_Find(materialName) : nullptr;
  const gfx_render_target_t *frame = FrameTarget();
  if (!dx.device || !frame || !material || !Material_GetTechnique(material, TECHNIQUE_UNLIT)) return false;
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  struct kept_t {
    const gfx_image_t *image;
    uint8_t state;
  } kept[4];
  int count = 0;
  for (const bound_image_t &b : images) {
    if (count == 4) break;
    kept[count++] = {source->codeImages[b.sampler], source->codeSamplerStates[b.sampler]};
    source->codeImages[b.sampler] = b.image;
    source->codeSamplerStates[b.sampler] = b.samplerState;
  }
  constants(source);
  RB_SetWholeTargetViewport(frame->width, frame->height);
  if (rect) {
    RB_EndTessSurface();
    RB_Set2D();
    // The copies cover the whole frame: the viewport reads its own part of them.
    const float W = static_cast<float>(frame->width), H = static_cast<float>(frame->height);
    RB_DrawStretchPic(material, static_cast<float>(rect[0]), static_cast<float>(rect[1]), static_cast<float>(rect[2]),
                      static_cast<float>(rect[3]), static_cast<float>(rect[0]) / W, static_cast<float>(rect[1]) / H,
                      static_cast<float>(rect[0] + rect[2]) / W, static_cast<float>(rect[1] + rect[3]) / H, color);
  } else {
    RB_DrawFullScreenColoredQuad(material, 0, 0, 1, 1, color);
  }
  RB_EndTessSurface();
  int i = 0;
  for (const bound_image_t &b : images) {
    if (i == count) break;
    source->codeImages[b.sampler] = kept[i].image;
    source->codeSamplerStates[b.sampler] = kept[i].state;
    ++i;
  }
  for (const bound_image_t &b : images) R_UnbindImageFromSamplers(b.image, gfxCmdBufContext.state);
  return true;
}

// Draws `materialName` over the whole frame buffer with `image` on code sampler `sampler`.
template <typename F>
bool DrawWithImage(const char *materialName, int sampler, uint8_t samplerState, gfx_image_t *image, F constants) {
  return DrawOver(materialName, {{sampler, samplerState, image}}, nullptr, 0xFFFFFFFFu, constants);
}

// The frame's copy drawn back through `materialName`.
template <typename F>
bool DrawOverFrameCopy(const char *materialName, int sampler, uint8_t samplerState, F constants) {
  if (!Material_Find(materialName) || !CopyFrame(&g_copies.input, "$postinput")) return false;
  return DrawWithImage(materialName, sampler, samplerState, &g_copies.input, constants);
}
}  // namespace

bool RB_SaveScreenCopy() { return CopyFrame(&g_copies.saved, "$postsaved"); }

const gfx_image_t *RB_SavedScreenImage() { return &g_copies.saved; }

bool RB_SavedScreenOnDevice() {
  return dx.device && g_copies.saved.texture && g_copies.deviceSerial == dx.device->Serial();
}

bool RB_DrawFilmPass(const gfx_film_parms_t &film) {
  return DrawOverFrameCopy("postfx_color", kResolvedScene, kNearestClamped, [&](gfx_cmd_buf_source_state_t *source) {
    SetConstant(source, kColorBias, film.colorBias);
    SetConstant(source, kColorTintBase, film.colorTintBase);
    SetConstant(source, kColorTintDelta, film.colorTintDelta);
  });
}

bool RB_DrawFilterPassOverFrame(const gfx_filter_pass_t &pass) {
  return DrawOverFrameCopy(pass.materialName, kFeedback, kLinearClamped,
                           [&](gfx_cmd_buf_source_state_t *source) { R_SetFilterTapConstants(pass, source); });
}

bool RB_DrawGlowOverFrame(const gfx_glow_parms_t &glow, float sigma) {
  const gfx_render_target_t *frame = FrameTarget();
  if (!frame || !Material_Find("glow_consistent_setup") || !Material_Find("glow_apply_bloom") ||
      !Material_Find("postfx"))
    return false;
  if (!CopyFrame(&g_copies.scene, "$postscene")) return false;
  // The bright part, blurred in place.
  if (!DrawOverFrameCopy("glow_consistent_setup", kFeedback, kNearestClamped,
                         [&](gfx_cmd_buf_source_state_t *source) { SetConstant(source, kGlowSetup, glow.glowSetup); }))
    return false;
  static gfx_filter_pass_t passes[GFX_FILTER_PASSES];
  const int count = R_BuildGaussianFilterPasses(sigma, sigma, frame->width, frame->height, frame->width,
                                                frame->height, passes);
  for (int i = 0; i < count; ++i)
    if (!RB_DrawFilterPassOverFrame(passes[i])) return false;
  // The scene back, then the bloom added over it.
  if (!CopyFrame(&g_copies.input, "$postinput")) return false;
  if (!DrawWithImage("postfx", kPostEffectSrc, kNearestClamped, &g_copies.scene, [](gfx_cmd_buf_source_state_t *) {}))
    return false;
  // Without the god-ray target there are no rays: the ray term is off, or the bright image bound in
  // their place would be added a second time.
  const float apply[4] = {glow.glowApply[0], glow.glowApply[1], 0.0f, glow.glowApply[3]};
  return DrawOver("glow_apply_bloom",
                  {{kFeedback, kNearestClamped, &g_copies.input}, {kPostEffectGodRays, kNearestClamped, &g_copies.input}},
                  nullptr, 0xFFFFFFFFu, [&](gfx_cmd_buf_source_state_t *source) { SetConstant(source, kGlowApply, apply); });
}

namespace {
constexpr int kPostEffect0 = 14;

void SetPlanConstants(const gfx_post_constants_t &c, gfx_cmd_buf_source_state_t *source) {
  const struct {
    int index;
    const float *value;
  } rows[] = {{12, c.dofEquationViewModelAndFarBlur},
              {13, c.dofEquationScene},
              {14, c.dofLerpScale},
              {15, c.dofLerpBias},
              {16, c.dofRowDelta},
              {68, c.motionblurDirectionAndMagnitude},
              {69, c.flameDistortion},
              {71, c.overlayTexCoord},
              {75, c.fadeEffect},
              {kColorBias, c.colorBias},
              {kColorTintBase, c.colorTintBase},
              {kColorTintDelta, c.colorTintDelta},
              {72, c.colorBias1},
              {73, c.colorTintBase1},
              {74, c.colorTintDelta1},
              {101, c.postFxControl0},
              {102, c.postFxControl1},
              {kGlowApply, c.glowApply},
              {76, c.viewportDimensions}};
  for (const auto &row : rows) SetConstant(source, row.index, row.value);
}

// A blur radius in pixels of a 480-line screen, in pixels of the frame.
float FramePixels(float radius) {
  const gfx_render_target_t *frame = FrameTarget();
  return frame ? radius * static_cast<float>(frame->height) / 480.0f : radius;
}

// The scene copy blurred by `sigma` pixels into the blurred copy; the frame is drawn back from the
// scene copy after.
bool BlurSceneCopy(float sigma) {
  const gfx_render_target_t *frame = FrameTarget();
  if (!frame || !g_copies.scene.texture) return false;
  static gfx_filter_pass_t passes[GFX_FILTER_PASSES];
  const int count = R_BuildGaussianFilterPasses(sigma, sigma, frame->width, frame->height, frame->width,
                                                frame->height, passes);
  for (int i = 0; i < count; ++i)
    if (!RB_DrawFilterPassOverFrame(passes[i])) return false;
  if (!CopyFrame(&g_copies.blurred, "$postblurred")) return false;
  return DrawWithImage("postfx", kPostEffectSrc, kNearestClamped, &g_copies.scene, [](gfx_cmd_buf_source_state_t *) {});
}
}  // namespace

bool RB_RunPostEffectPlan(const gfx_post_plan_t &plan, const gfx_view_info_t &view) {
  if (!dx.device || !FrameTarget() || !gfxCmdBufContext.source) return false;
  RB_EndTessSurface();
  SetPlanConstants(plan.constants, gfxCmdBufContext.source);
  const gfx_viewport_t &vp = view.displayViewport;
  const int viewport[4] = {vp.x, vp.y, vp.width, vp.height};
  bool copied = false, blurred = false;
  // The blur's result on the post-effect target, when the device has the post targets.
  gfx_image_t *blurredTarget = nullptr;
  // A step into a target this device does not draw leaves out the draws that would read it.
  bool inputMissing = false;
  for (size_t i = 0; i < plan.steps.size(); ++i) {
    const gfx_post_step_t &step = plan.steps[i];
    switch (step.kind) {
      case POST_STEP_COPY_SCENE:
        copied = CopyFrame(&g_copies.scene, "$postscene");
        blurred = false;
        blurredTarget = nullptr;
        break;
      case POST_STEP_BLUR:
        if (step.source != R_RENDERTARGET_RESOLVED_SCENE || !copied) {
          inputMissing = true;
          break;
        }
        if (RB_PostTargetsReady()) {
          // Into post effect 0 through the ping-pong targets, the scene copy as the first input.
          const gfx_render_target_t *frame = FrameTarget();
          blurredTarget = RB_BlurImageInto(&g_copies.scene, frame->width, frame->height, step.radius)
                              ? RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_0)
                              : nullptr;
          blurred = blurredTarget != nullptr;
          break;
        }
        blurred = BlurSceneCopy(FramePixels(step.radius));
        break;
      case POST_STEP_GLOW_SETUP:
        // The glow adds its bloom back itself: through the post-effect targets when the device has
        // them, else through copies of the frame.
        if (copied && RB_PostTargetsReady() && gfxRenderTargets[R_RENDERTARGET_POST_EFFECT_SRC].color)
          RB_GlowOnTargets(view.glow, step.radius, &g_copies.scene, FrameTarget()->width);
        else
          RB_DrawGlowOverFrame(view.glow, FramePixels(step.radius));
        if (i + 1 < plan.steps.size() && plan.steps[i + 1].kind == POST_STEP_DRAW) ++i;
        copied = false;
        break;
      case POST_STEP_DRAW: {
        if (!std::strcmp(step.material, "dof_downsample")) {
          // The depth of field's steps run together through the post-effect targets; with one of
          // them missing the scene stays as it is.
          const float radius = i + 1 < plan.steps.size() && plan.steps[i + 1].kind == POST_STEP_BLUR
                                   ? plan.steps[i + 1].radius
                                   : 0;
          size_t last = i;
          while (last + 1 < plan.steps.size() && !(plan.steps[last].kind == POST_STEP_DRAW &&
                                                   !std::strcmp(plan.steps[last].material, "postfx_dof")))
            ++last;
          if (copied) {
            const gfx_post_step_t &combine = plan.steps[last];
            RB_ApplyDepthOfField(plan.constants, &g_copies.scene, radius, combine.fullScreen ? nullptr : viewport);
          }
          i = last;
          break;
        }
        if (step.target != R_RENDERTARGET_SCENE && step.target != R_RENDERTARGET_FRAME_BUFFER) {
          inputMissing = true;
          break;
        }
        if (inputMissing || !copied) {
          inputMissing = false;
          break;
        }
        gfx_image_t *feedback = blurredTarget ? blurredTarget : blurred ? &g_copies.blurred : &g_copies.scene;
        // The frame-based blur reads the saved screen: with none saved yet there is nothing to lay over.
        if (!std::strcmp(step.material, "motionblurframebased")) {
          if (!g_copies.saved.texture) break;
          feedback = &g_copies.saved;
        }
        SetPlanConstants(plan.constants, gfxCmdBufContext.source);
        DrawOver(step.material,
                 {{kResolvedScene, kNearestClamped, &g_copies.scene},
                  {kFeedback, kLinearClamped, feedback},
                  {kPostEffectSrc, kNearestClamped, &g_copies.scene},
                  {kPostEffect0, kLinearClamped, feedback}},
                 step.fullScreen ? nullptr : viewport, step.color, [](gfx_cmd_buf_source_state_t *) {});
        break;
      }
    }
  }
  return true;
}

void RB_ApplyPostEffects(gfx_view_info_t *view) {
  if (!view || !R_PostAnyEffect(*view)) return;
  const gfx_render_target_t *frame = FrameTarget();
  if (!frame) return;
  gfx_post_target_t target{};
  target.targetWidth = frame->width;
  target.targetHeight = frame->height;
  target.viewport[0] = view->displayViewport.x;
  target.viewport[1] = view->displayViewport.y;
  target.viewport[2] = view->displayViewport.width;
  target.viewport[3] = view->displayViewport.height;
  // Render thread only: one plan reused from view to view.
  static gfx_post_plan_t plan;
  RB_BuildPostEffectPlan(*view, target, &plan);
  RB_RunPostEffectPlan(plan, *view);
}
