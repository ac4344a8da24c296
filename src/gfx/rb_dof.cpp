// Depth of field on the device: the scene shrunk into post effect 1 with the near blur amount
// from the float-Z depth, blurred into post effect 0, the near amount spread over the blurred edge
// into ping-pong 0, a small blur of that back into post effect 1, and the scene put together from
// the sharp copy and the two blurs by how far out of focus each pixel is.
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_post.h"
#include "gfx/rb_state.h"

namespace {
constexpr int kFeedback = 9, kResolvedScene = 11, kPostEffect0 = 14, kPostEffect1 = 15, kFloatZ = 20;
constexpr uint8_t kNearestClamped = 0xE1;  // depth is read texel for pixel, never mixed across an edge
constexpr uint8_t kLinearClamped = 0xE2;

void SetConstant(gfx_cmd_buf_source_state_t *source, int index, const float *value) {
  if (!std::memcmp(source->vectors[index], value, 4 * sizeof(float))) return;
  std::memcpy(source->vectors[index], value, 4 * sizeof(float));
  ++source->constantVersions[index];
}
}  // namespace

bool RB_ApplyDepthOfField(const gfx_post_constants_t &c, gfx_image_t *scene, float blurRadius, const int *rect) {
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  if (!dx.device || !source || !scene || !scene->texture) return false;
  for (const char *name : {"dof_downsample", "dof_near_coc", "small_blur", "postfx_dof"})
    if (!Material_Find(name)) return false;
  for (int id : {R_RENDERTARGET_POST_EFFECT_0, R_RENDERTARGET_POST_EFFECT_1, R_RENDERTARGET_PINGPONG_0,
                 R_RENDERTARGET_PINGPONG_1})
    if (!gfxRenderTargets[id].color) return false;
  // Without the depth there is nothing to tell near from far: the scene stays as it is.
  gfx_image_t *depth = RB_RenderTargetImage(R_RENDERTARGET_FLOAT_Z);
  if (!depth) return false;
  SetConstant(source, 12, c.dofEquationViewModelAndFarBlur);
  SetConstant(source, 13, c.dofEquationScene);
  SetConstant(source, 14, c.dofLerpScale);
  SetConstant(source, 15, c.dofLerpBias);
  SetConstant(source, 16, c.dofRowDelta);
  const rb_post_image_t downsample[] = {{kResolvedScene, kLinearClamped, scene}, {kFloatZ, kNearestClamped, depth}};
  if (!RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_1, "dof_downsample", downsample, 2, nullptr, 0xFFFFFFFFu))
    return false;
  if (!RB_BlurImage(R_RENDERTARGET_POST_EFFECT_1, blurRadius)) return false;
  gfx_image_t *shrunk = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_1);
  gfx_image_t *blurred = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_0);
  if (!shrunk || !blurred) return false;
  const rb_post_image_t nearAmount[] = {{kPostEffect1, kLinearClamped, shrunk}, {kPostEffect0, kLinearClamped, blurred}};
  if (!RB_DrawIntoRenderTarget(R_RENDERTARGET_PINGPONG_0, "dof_near_coc", nearAmount, 2, nullptr, 0xFFFFFFFFu))
    return false;
  gfx_image_t *spread = RB_RenderTargetImage(R_RENDERTARGET_PINGPONG_0);
  if (!spread) return false;
  const rb_post_image_t small[] = {{kFeedback, kLinearClamped, spread}};
  if (!RB_DrawIntoRenderTarget(R_RENDERTARGET_POST_EFFECT_1, "small_blur", small, 1, nullptr, 0xFFFFFFFFu))
    return false;
  gfx_image_t *smallBlur = RB_RenderTargetImage(R_RENDERTARGET_POST_EFFECT_1);
  if (!smallBlur) return false;
  const rb_post_image_t combine[] = {{kResolvedScene, kLinearClamped, scene},
                                     {kFloatZ, kNearestClamped, depth},
                                     {kPostEffect1, kLinearClamped, smallBlur},
                                     {kPostEffect0, kLinearClamped, blurred}};
  return RB_DrawIntoRenderTarget(R_RENDERTARGET_FRAME_BUFFER, "postfx_dof", combine, 4, rect, 0xFFFFFFFFu);
}
