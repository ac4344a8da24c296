// Post passes on the device over the finished picture: it is copied into a texture of the passes'
// own, which the "postfx_color" material reads as the resolved scene (the film constants say how
// to recolour it) and a filter material reads as its feedback image (its taps as constants).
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
constexpr int kFeedback = 9, kResolvedScene = 11;
constexpr uint8_t kLinearClamped = 0xE2;  // the taps read between texels
constexpr int kColorBias = 46, kColorTintBase = 47, kColorTintDelta = 48;
constexpr uint8_t kNearestClamped = 0xE1;  // texel for pixel

struct film_pass_t {
  uint64_t deviceSerial = 0;
  gfx_image_t scene;
} g_film;

bool EnsureSceneTexture(GpuDevice *device, int width, int height) {
  if (g_film.deviceSerial != device->Serial()) {
    g_film.scene.texture = 0;  // went with the earlier device
    g_film.deviceSerial = device->Serial();
  }
  if (g_film.scene.texture && (g_film.scene.width != width || g_film.scene.height != height)) {
    R_UnbindImageFromSamplers(&g_film.scene, gfxCmdBufContext.state);
    device->DestroyTexture(g_film.scene.texture);
    g_film.scene.texture = 0;
  }
  if (g_film.scene.texture) return true;
  gpu_texture_desc_t desc;
  desc.format = GPU_TEX_BGRA8;
  desc.width = static_cast<uint32_t>(width);
  desc.height = static_cast<uint32_t>(height);
  gpu_texture_t texture = 0;
  if (device->CreateTexture(desc, &texture) != GPU_OK) return false;
  g_film.scene.name = "$filmscene";
  g_film.scene.mapType = MAPTYPE_2D;
  g_film.scene.texture = texture;
  g_film.scene.width = static_cast<uint16_t>(width);
  g_film.scene.height = static_cast<uint16_t>(height);
  g_film.scene.depth = 1;
  g_film.scene.codeCreated = true;
  return true;
}

void SetConstant(gfx_cmd_buf_source_state_t *source, int index, const float *value) {
  if (!std::memcmp(source->vectors[index], value, 4 * sizeof(float))) return;
  std::memcpy(source->vectors[index], value, 4 * sizeof(float));
  ++source->constantVersions[index];
}

// Draws `material` over the whole frame buffer reading its copy through code sampler `sampler`;
// `constants` sets the pass's code constants first.
template <typename F>
bool DrawOverFrameCopy(const char *materialName, int sampler, uint8_t samplerState, F constants) {
  GpuDevice *device = dx.device.get();
  if (!device) return false;
  material_t *material = Material_Find(materialName);
  if (!material || !Material_GetTechnique(material, TECHNIQUE_UNLIT)) return false;
  const gfx_render_target_t &frame = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  if (!frame.color || frame.width <= 0 || frame.height <= 0) return false;
  RB_EndTessSurface();
  if (!EnsureSceneTexture(device, frame.width, frame.height) ||
      device->CopyImageToTexture(frame.color, g_film.scene.texture) != GPU_OK)
    return false;
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  const gfx_image_t *kept = source->codeImages[sampler];
  const uint8_t keptState = source->codeSamplerStates[sampler];
  source->codeImages[sampler] = &g_film.scene;
  source->codeSamplerStates[sampler] = samplerState;
  constants(source);
  backEnd.renderTargetWidth = frame.width;
  backEnd.renderTargetHeight = frame.height;
  backEnd.viewport[0] = backEnd.viewport[1] = 0;
  backEnd.viewport[2] = frame.width;
  backEnd.viewport[3] = frame.height;
  backEnd.viewportDirty = true;
  RB_DrawFullScreenColoredQuad(material, 0, 0, 1, 1, 0xFFFFFFFFu);
  RB_EndTessSurface();
  source->codeImages[sampler] = kept;
  source->codeSamplerStates[sampler] = keptState;
  R_UnbindImageFromSamplers(&g_film.scene, gfxCmdBufContext.state);
  return true;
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
