// The post passes' own render targets on the device: a pass draws into a target by selecting it
// for the batch, and a target is read as the texture its colour image is copied into when a pass
// asks for it (the float-Z target into a float texture, so the depth keeps its units).
#include <algorithm>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_post_filter.h"
#include "gfx/r_scene.h"
#include "gfx/rb_post.h"
#include "gfx/rb_state.h"

namespace {
// The texture of each target, made again when the target's size changes or the device is new.
struct target_images_t {
  uint64_t deviceSerial = 0;
  gfx_image_t images[R_RENDERTARGET_COUNT];
} g_targets;

const char *const kImageNames[R_RENDERTARGET_COUNT] = {
    "$rt_saved_screen", "$rt_frame_buffer", "$rt_scene",          "$rt_scene_null",    "$rt_resolved_post_sun",
    "$rt_resolved_scene", "$rt_floatz",     "$rt_dynamic_shadows", "$rt_pingpong_0",    "$rt_pingpong_1",
    "$rt_shadow_cookie", "$rt_shadow_cookie_blur", "$rt_post_effect_src", "$rt_post_effect_godrays",
    "$rt_post_effect_0", "$rt_post_effect_1", "$rt_shadowmap_sun", "$rt_shadowmap_spot"};

bool TargetUsable(int id) {
  return id >= 0 && id < R_RENDERTARGET_COUNT && gfxRenderTargets[id].color && gfxRenderTargets[id].width > 0 &&
         gfxRenderTargets[id].height > 0;
}
}  // namespace

gfx_image_t *RB_RenderTargetImage(int id) {
  GpuDevice *device = dx.device.get();
  if (!device || !TargetUsable(id)) return nullptr;
  if (g_targets.deviceSerial != device->Serial()) {
    // The textures went with the earlier device.
    for (gfx_image_t &image : g_targets.images) image = gfx_image_t{};
    g_targets.deviceSerial = device->Serial();
  }
  const gfx_render_target_t &target = gfxRenderTargets[id];
  gfx_image_t &image = g_targets.images[id];
  if (image.texture && (image.width != target.width || image.height != target.height)) {
    R_UnbindImageFromSamplers(&image, gfxCmdBufContext.state);
    device->DestroyTexture(image.texture);
    image.texture = 0;
  }
  const gpu_texture_format_t format = id == R_RENDERTARGET_FLOAT_Z ? GPU_TEX_R32F : GPU_TEX_BGRA8;
  if (!image.texture && !R_MakeCodeTexture(device, &image, kImageNames[id], format, target.width, target.height, false))
    return nullptr;
  // What the batch holds is drawn first: it may be what the copy must see.
  RB_EndTessSurface();
  if (device->CopyImageToTexture(target.color, image.texture) != GPU_OK) return nullptr;
  return &image;
}

void RB_ReleaseRenderTargetImages() {
  GpuDevice *device = dx.device.get();
  for (gfx_image_t &image : g_targets.images) {
    if (image.texture && device && g_targets.deviceSerial == device->Serial()) {
      if (gfxCmdBufContext.state) R_UnbindImageFromSamplers(&image, gfxCmdBufContext.state);
      device->DestroyTexture(image.texture);
    }
    image = gfx_image_t{};
  }
}

namespace {
// Draws `material` over `rect` of the target (x, y, width, height) with texture coordinates `st`
// (s0, t0, s1, t1) and `images` on their code samplers, then puts the 2-D run back as it was.
bool DrawQuad(int targetId, material_t *material, const rb_post_image_t *images, int imageCount, const float rect[4],
              const float st[4], uint32_t color) {
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  if (!dx.device || !source || !TargetUsable(targetId) || !material ||
      !Material_GetTechnique(material, TECHNIQUE_UNLIT))
    return false;
  constexpr int kMaxImages = 8;
  if (imageCount < 0 || imageCount > kMaxImages) return false;
  for (int i = 0; i < imageCount; ++i)
    if (!images[i].image || images[i].sampler < 0 || images[i].sampler >= GFX_CODE_SAMPLER_COUNT) return false;
  RB_EndTessSurface();
  struct kept_t {
    const gfx_image_t *image;
    uint8_t state;
  } kept[kMaxImages];
  for (int i = 0; i < imageCount; ++i) {
    kept[i] = {source->codeImages[images[i].sampler], source->codeSamplerStates[images[i].sampler]};
    source->codeImages[images[i].sampler] = images[i].image;
    source->codeSamplerStates[images[i].sampler] = images[i].samplerState;
  }
  const gfx_backend_state_t kept2d = backEnd;
  const gfx_render_target_t &target = gfxRenderTargets[targetId];
  const int previous = RB_SetBatchRenderTarget(targetId);
  RB_SetWholeTargetViewport(target.width, target.height);
  RB_Set2D();
  RB_DrawStretchPic(material, rect[0], rect[1], rect[2], rect[3], st[0], st[1], st[2], st[3], color);
  RB_EndTessSurface();
  RB_SetBatchRenderTarget(previous);
  // The 2-D run goes on where it was, its viewport set again for the target it draws into.
  backEnd.renderTargetWidth = kept2d.renderTargetWidth;
  backEnd.renderTargetHeight = kept2d.renderTargetHeight;
  std::memcpy(backEnd.viewport, kept2d.viewport, sizeof(backEnd.viewport));
  backEnd.viewportDirty = true;
  for (int i = imageCount - 1; i >= 0; --i) {
    source->codeImages[images[i].sampler] = kept[i].image;
    source->codeSamplerStates[images[i].sampler] = kept[i].state;
  }
  for (int i = 0; i < imageCount; ++i) R_UnbindImageFromSamplers(images[i].image, gfxCmdBufContext.state);
  return true;
}
}  // namespace

bool RB_DrawIntoRenderTarget(int targetId, const char *materialName, const rb_post_image_t *images, int imageCount,
                             const int *rect, uint32_t color) {
  if (!TargetUsable(targetId)) return false;
  const gfx_render_target_t &target = gfxRenderTargets[targetId];
  const float W = static_cast<float>(target.width), H = static_cast<float>(target.height);
  float r[4] = {0, 0, W, H}, st[4] = {0, 0, 1, 1};
  if (rect) {
    // The images cover the whole target: the rectangle reads its own part of them.
    for (int i = 0; i < 4; ++i) r[i] = static_cast<float>(rect[i]);
    st[0] = r[0] / W, st[1] = r[1] / H, st[2] = (r[0] + r[2]) / W, st[3] = (r[1] + r[3]) / H;
  }
  return DrawQuad(targetId, materialName ? Material_Find(materialName) : nullptr, images, imageCount, r, st, color);
}

int RB_BlurFilterStepInput(int pass, int sourceTarget) {
  return pass == 0 ? sourceTarget : (pass & 1) ? R_RENDERTARGET_PINGPONG_0 : R_RENDERTARGET_PINGPONG_1;
}

int RB_BlurFilterStepOutput(int pass, int passCount, int finalTarget) {
  return pass == passCount - 1 ? finalTarget : (pass & 1) ? R_RENDERTARGET_PINGPONG_1 : R_RENDERTARGET_PINGPONG_0;
}

bool RB_DrawFilterChainOnTargets(const gfx_filter_pass_t *passes, int passCount, gfx_image_t *source,
                                 int finalTarget) {
  constexpr int kFeedback = 9;
  constexpr uint8_t kLinearClamped = 0xE2;  // the taps read between texels
  gfx_cmd_buf_source_state_t *input = gfxCmdBufContext.source;
  if (!input || !source || passCount < 0 || passCount > GFX_FILTER_PASSES) return false;
  RB_EndTessSurface();
  for (int i = 0; i < passCount; ++i) {
    const gfx_filter_pass_t &pass = passes[i];
    material_t *material = pass.materialName ? Material_Find(pass.materialName) : pass.material;
    gfx_image_t *image = i == 0 ? source : RB_RenderTargetImage(RB_BlurFilterStepInput(i, -1));
    if (!material || !image) return false;
    R_SetFilterTapConstants(pass, input);
    // The pass covers its own size of the target, reading its input up to its texture limit.
    const rb_post_image_t bound{kFeedback, kLinearClamped, image};
    const float rect[4] = {0, 0, static_cast<float>(pass.width), static_cast<float>(pass.height)};
    const float st[4] = {0, 0, pass.texCoordMax[0], pass.texCoordMax[1]};
    if (!DrawQuad(RB_BlurFilterStepOutput(i, passCount, finalTarget), material, &bound, 1, rect, st, 0xFFFFFFFFu))
      return false;
  }
  return true;
}

bool RB_PostTargetsReady() {
  return TargetUsable(R_RENDERTARGET_POST_EFFECT_0) && TargetUsable(R_RENDERTARGET_PINGPONG_0) &&
         TargetUsable(R_RENDERTARGET_PINGPONG_1);
}

bool RB_BlurImageInto(gfx_image_t *source, int sourceWidth, int sourceHeight, float radius) {
  if (!source || sourceWidth <= 0 || sourceHeight <= 0 || !RB_PostTargetsReady()) return false;
  const gfx_render_target_t &to = gfxRenderTargets[R_RENDERTARGET_POST_EFFECT_0];
  const float g = radius * static_cast<float>(vidConfig.sceneHeight > 0 ? vidConfig.sceneHeight : sourceHeight) / 480.0f;
  const float aspect = vidConfig.aspectRatioScenePixel > 0 ? vidConfig.aspectRatioScenePixel : 1.0f;
  static gfx_filter_pass_t passes[GFX_FILTER_PASSES];  // render thread only
  const int count = R_BuildGaussianFilterPasses(g * aspect, g, sourceWidth, sourceHeight, to.width, to.height, passes);
  if (count == 0) {
    // Too small a blur for any pass: the image goes across as it is, so the reader of post
    // effect 0 finds this image rather than what an earlier pass left there.
    constexpr int kPostEffectSrc = 12;
    constexpr uint8_t kLinearClamped = 0xE2;
    const rb_post_image_t image{kPostEffectSrc, kLinearClamped, source};
    return RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_0, "postfx", &image, 1, nullptr, 0xFFFFFFFFu);
  }
  return RB_DrawFilterChainOnTargets(passes, count, source, R_RENDERTARGET_POST_EFFECT_0);
}

bool RB_BlurImage(int sourceTarget, float radius) {
  if (!TargetUsable(sourceTarget)) return false;
  const gfx_render_target_t &from = gfxRenderTargets[sourceTarget];
  return RB_BlurImageInto(RB_RenderTargetImage(sourceTarget), from.width, from.height, radius);
}

bool RB_GlowOnTargets(const gfx_glow_parms_t &glow, float radius, gfx_image_t *scene, int sceneWidth) {
  constexpr int kFeedback = 9, kPostEffectGodRays = 13, kGlowSetup = 44, kGlowApply = 45;
  constexpr uint8_t kLinearClamped = 0xE2;
  gfx_cmd_buf_source_state_t *input = gfxCmdBufContext.source;
  if (!input || !scene || sceneWidth <= 0 || !RB_PostTargetsReady() || !TargetUsable(R_RENDERTARGET_POST_EFFECT_SRC) ||
      !Material_Find("glow_consistent_setup") || !Material_Find("glow_apply_bloom"))
    return false;
  auto setConstant = [&](int index, const float *value) {
    if (!std::memcmp(input->vectors[index], value, 4 * sizeof(float))) return;
    std::memcpy(input->vectors[index], value, 4 * sizeof(float));
    ++input->constantVersions[index];
  };
  setConstant(kGlowSetup, glow.glowSetup);
  // What is above the cutoff, shrunk into the post-effect source.
  const rb_post_image_t sceneImage{kFeedback, kLinearClamped, scene};
  if (!RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_SRC, "glow_consistent_setup", &sceneImage, 1, nullptr,
                               0xFFFFFFFFu))
    return false;
  gfx_image_t *bright = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_SRC);
  if (!bright) return false;
  // The rays: the bright image streamed along the lines from their centre in four passes into the
  // god-ray target; without rays (or that target) the bright image stands for them.
  gfx_image_t *rays = bright;
  if (glow.rayExpansion > 0 && TargetUsable(R_RENDERTARGET_POST_EFFECT_GODRAYS) && Material_Find("glow_godrays")) {
    const gfx_render_target_t &target = gfxRenderTargets[R_RENDERTARGET_POST_EFFECT_GODRAYS];
    gfx_filter_pass_t passes[4];
    const int count = R_BuildGodRayPasses(passes, target.width, target.height, glow.rayExpansion, glow.rayCentre);
    if (!RB_DrawFilterChainOnTargets(passes, count, bright, R_RENDERTARGET_POST_EFFECT_GODRAYS)) return false;
    rays = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_GODRAYS);
    if (!rays) return false;
  }
  const gfx_render_target_t &post0 = gfxRenderTargets[R_RENDERTARGET_POST_EFFECT_0];
  const float scaled = radius * static_cast<float>(post0.width) / static_cast<float>(sceneWidth);
  gfx_image_t *bloom = bright;
  if (scaled != 0) {
    // The Gaussian may take every pass it has after the setup pass; the chain holds only
    // GFX_FILTER_PASSES, so a blur that wide loses its last pass.
    static gfx_filter_pass_t passes[GFX_FILTER_PASSES + 1];  // render thread only
    gfx_filter_pass_t &first = passes[0];
    first = gfx_filter_pass_t{};
    first.materialName = "glow_consistent_setup";
    first.texCoordMax[0] = first.texCoordMax[1] = 1;
    first.width = post0.width;
    first.height = post0.height;
    const float g =
        scaled * static_cast<float>(vidConfig.sceneHeight > 0 ? vidConfig.sceneHeight : post0.height) / 480.0f;
    const float aspect = vidConfig.aspectRatioScenePixel > 0 ? vidConfig.aspectRatioScenePixel : 1.0f;
    const int count = std::min(1 + R_BuildGaussianFilterPasses(g * aspect, g, post0.width, post0.height, post0.width,
                                                               post0.height, passes + 1),
                               GFX_FILTER_PASSES);
    if (!RB_DrawFilterChainOnTargets(passes, count, bright, R_RENDERTARGET_POST_EFFECT_0)) return false;
    bloom = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_0);
    if (!bloom) return false;
  }
  // The bloom added over the frame.
  setConstant(kGlowApply, glow.glowApply);
  const rb_post_image_t applied[2] = {{kFeedback, kLinearClamped, bloom}, {kPostEffectGodRays, kLinearClamped, rays}};
  return RB_DrawIntoRenderTarget(R_RENDERTARGET_FRAME_BUFFER, "glow_apply_bloom", applied, 2, nullptr, 0xFFFFFFFFu);
}
