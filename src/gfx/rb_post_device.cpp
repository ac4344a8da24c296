// Post passes on the device over the finished picture: it is copied into textures of the passes'
// own, which the "postfx_color" material reads as the resolved scene (the film constants say how
// to recolour it), a filter material reads as its feedback image (its taps as constants), and
// the glow thresholds, blurs and adds back over the scene.
#include <cstring>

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
constexpr int kFeedback = 9, kResolvedScene = 11, kPostEffectSrc = 12;
constexpr int kGlowSetup = 44, kGlowApply = 45;
constexpr int kColorBias = 46, kColorTintBase = 47, kColorTintDelta = 48;
constexpr uint8_t kNearestClamped = 0xE1;  // texel for pixel
constexpr uint8_t kLinearClamped = 0xE2;   // the taps read between texels

// The copies the passes read: the frame as it was, and the latest pass's input.
struct post_copies_t {
  uint64_t deviceSerial = 0;
  gfx_image_t input, scene;
} g_copies;

bool EnsureTexture(GpuDevice *device, gfx_image_t *image, const char *name, int width, int height) {
  if (g_copies.deviceSerial != device->Serial()) {
    g_copies.input.texture = g_copies.scene.texture = 0;  // went with the earlier device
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

// Draws `materialName` over the whole frame buffer with `image` on code sampler `sampler`;
// `constants` sets the pass's code constants first.
template <typename F>
bool DrawWithImage(const char *materialName, int sampler, uint8_t samplerState, gfx_image_t *image, F constants) {
  material_t *material = materialName ? Material_Find(materialName) : nullptr;
  const gfx_render_target_t *frame = FrameTarget();
  if (!dx.device || !frame || !material || !Material_GetTechnique(material, TECHNIQUE_UNLIT)) return false;
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  const gfx_image_t *kept = source->codeImages[sampler];
  const uint8_t keptState = source->codeSamplerStates[sampler];
  source->codeImages[sampler] = image;
  source->codeSamplerStates[sampler] = samplerState;
  constants(source);
  backEnd.renderTargetWidth = frame->width;
  backEnd.renderTargetHeight = frame->height;
  backEnd.viewport[0] = backEnd.viewport[1] = 0;
  backEnd.viewport[2] = frame->width;
  backEnd.viewport[3] = frame->height;
  backEnd.viewportDirty = true;
  RB_DrawFullScreenColoredQuad(material, 0, 0, 1, 1, 0xFFFFFFFFu);
  RB_EndTessSurface();
  source->codeImages[sampler] = kept;
  source->codeSamplerStates[sampler] = keptState;
  R_UnbindImageFromSamplers(image, gfxCmdBufContext.state);
  return true;
}

// The frame's copy drawn back through `materialName`.
template <typename F>
bool DrawOverFrameCopy(const char *materialName, int sampler, uint8_t samplerState, F constants) {
  if (!Material_Find(materialName) || !CopyFrame(&g_copies.input, "$postinput")) return false;
  return DrawWithImage(materialName, sampler, samplerState, &g_copies.input, constants);
}
}  // namespace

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
  return DrawWithImage("glow_apply_bloom", kFeedback, kNearestClamped, &g_copies.input,
                       [&](gfx_cmd_buf_source_state_t *source) { SetConstant(source, kGlowApply, glow.glowApply); });
}
