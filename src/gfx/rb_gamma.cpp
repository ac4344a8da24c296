// The gamma ramp on the presented image: no window-system gamma exists here, so the last pass of
// a frame copies the finished frame and draws it back through the "gamma" material, which looks
// each channel up in the ramp. An identity ramp costs nothing.
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
constexpr int kPostEffectSrc = 12, kPostEffect0 = 14;
// Nearest filtering, no mips, clamped: the copy maps texel for pixel and the ramp is read by entry.
constexpr uint8_t kNearestClamped = 0xE1;

struct gamma_pass_t {
  uint64_t deviceSerial = 0;
  gfx_image_t source, ramp;
  uint16_t uploaded[256] = {};
  bool rampUploaded = false;
};
gamma_pass_t g_pass;

bool IsIdentity(const uint16_t *ramp) {
  for (int i = 0; i < 256; ++i)
    if (ramp[i] != i * 257) return false;
  return true;
}

void Forget(GpuDevice *device, gfx_image_t *image) {
  if (image->texture && device) {
    R_UnbindImageFromSamplers(image, gfxCmdBufContext.state);
    device->DestroyTexture(image->texture);
  }
  image->texture = 0;
}

// The pass's textures on `device` at the frame's size; false when the device refuses them.
bool EnsureTextures(GpuDevice *device, int width, int height) {
  if (g_pass.deviceSerial != device->Serial()) {
    // Textures of an earlier device went with it.
    g_pass.source.texture = g_pass.ramp.texture = 0;
    g_pass.rampUploaded = false;
    g_pass.deviceSerial = device->Serial();
  }
  if (g_pass.source.texture && (g_pass.source.width != width || g_pass.source.height != height))
    Forget(device, &g_pass.source);
  if (!g_pass.source.texture && !R_MakeCodeTexture(device, &g_pass.source, "$gammasource", GPU_TEX_BGRA8, width, height, false))
    return false;
  if (!g_pass.ramp.texture && !R_MakeCodeTexture(device, &g_pass.ramp, "$gammaramp", GPU_TEX_L8, 256, 1, true)) return false;
  return true;
}

bool UploadRamp(GpuDevice *device, const uint16_t *ramp) {
  if (g_pass.rampUploaded && !memcmp(g_pass.uploaded, ramp, sizeof(g_pass.uploaded))) return true;
  uint8_t bytes[256];
  for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>((ramp[i] * 255u + 32767u) / 65535u);
  if (device->UpdateTexture(g_pass.ramp.texture, 0, 0, bytes, sizeof(bytes)) != GPU_OK) return false;
  memcpy(g_pass.uploaded, ramp, sizeof(g_pass.uploaded));
  g_pass.rampUploaded = true;
  return true;
}
}  // namespace

void RB_ApplyGammaRamp() {
  GpuDevice *device = dx.device.get();
  const uint16_t *ramp = RB_GammaRamp();
  if (!device || IsIdentity(ramp)) return;
  material_t *material = Material_Find("gamma");
  if (!material || !Material_GetTechnique(material, TECHNIQUE_UNLIT)) return;
  // The pass's textures reach the draw only where the image system makes its textures too.
  gfx_image_t probe;
  probe.texture = 1;
  if (!R_ImageDeviceTexture(device, &probe)) return;
  const gfx_render_target_t &frame = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  if (!frame.color || frame.width <= 0 || frame.height <= 0) return;
  if (!EnsureTextures(device, frame.width, frame.height) || !UploadRamp(device, ramp) ||
      device->CopyImageToTexture(frame.color, g_pass.source.texture) != GPU_OK) {
    Com_PrintWarning(CON_CHANNEL_GFX, "The gamma ramp could not be applied to this frame\n");
    return;
  }
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  const gfx_image_t *keptImages[2] = {source->codeImages[kPostEffectSrc], source->codeImages[kPostEffect0]};
  const uint8_t keptStates[2] = {source->codeSamplerStates[kPostEffectSrc], source->codeSamplerStates[kPostEffect0]};
  source->codeImages[kPostEffectSrc] = &g_pass.source;
  source->codeImages[kPostEffect0] = &g_pass.ramp;
  source->codeSamplerStates[kPostEffectSrc] = source->codeSamplerStates[kPostEffect0] = kNearestClamped;
  // The whole frame buffer in 2-D, whatever the frame's last viewport was.
  RB_SetWholeTargetViewport(frame.width, frame.height);
  RB_DrawFullScreenColoredQuad(material, 0, 0, 1, 1, 0xFFFFFFFFu);
  source->codeImages[kPostEffectSrc] = keptImages[0];
  source->codeImages[kPostEffect0] = keptImages[1];
  source->codeSamplerStates[kPostEffectSrc] = keptStates[0];
  source->codeSamplerStates[kPostEffect0] = keptStates[1];
  // The copy is read by this frame only: nothing keeps it bound.
  R_UnbindImageFromSamplers(&g_pass.source, gfxCmdBufContext.state);
  R_UnbindImageFromSamplers(&g_pass.ramp, gfxCmdBufContext.state);
}

void RB_UpdateGammaRampFromDvars() {
  const dvar_t *gamma = Dvar_FindVar("r_gamma");
  const dvar_t *ignore = Dvar_FindVar("r_ignorehwgamma");
  if (!gamma || !((gamma->modified) || (ignore && ignore->modified))) return;
  Dvar_ClearModified(gamma);
  if (ignore) Dvar_ClearModified(ignore);
  if ((ignore && ignore->current.enabled) || !vidConfig.deviceSupportsGamma) return;
  uint16_t ramp[256];
  R_BuildGammaRamp(ramp);
  RB_SetGammaRamp(ramp);
}

bool R_MakeCodeTexture(GpuDevice *device, gfx_image_t *image, const char *name, gpu_texture_format_t format, int width,
                 int height, bool dynamic) {
  gpu_texture_desc_t desc;
  desc.format = format;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  desc.dynamic = dynamic;
  gpu_texture_t texture = 0;
  if (device->CreateTexture(desc, &texture) != GPU_OK) return false;
  image->name = name;
  image->mapType = MAPTYPE_2D;
  image->texture = texture;
  image->width = static_cast<uint16_t>(width);
  image->height = static_cast<uint16_t>(height);
  image->depth = 1;
  image->codeCreated = true;
  return true;
}
