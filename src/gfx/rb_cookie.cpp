// The shadow cookies' passes. The cookies share one 128 x 128 target: each cookie's casters are
// drawn into it and it is copied for the receivers before the next cookie draws over it, so a
// cookie's receivers read only their own caster.
#include "gfx/rb_cookie.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_scene.h"
#include "gfx/r_tables.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_post.h"
#include "gfx/rb_scene_passes.h"

namespace {
// The code sampler the receivers read the cookie through ("shadowCookieSampler").
constexpr int kCookieSampler = 6;
// The code constants the receivers read: the cookie's fade and strength ("shadowParms") and the
// direction towards the sun ("sunPosition").
constexpr int kShadowParms = CONST_SRC_CODE_SHADOW_PARMS;
constexpr int kSunPosition = 36;

void Trace(std::vector<std::string> *trace, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void Trace(std::vector<std::string> *trace, const char *fmt, ...) {
  if (!trace) return;
  char text[160];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  trace->emplace_back(text);
}

void SetVector(gfx_cmd_buf_source_state_t *source, int index, float x, float y, float z, float w) {
  float *v = source->vectors[index];
  if (v[0] == x && v[1] == y && v[2] == z && v[3] == w) return;
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  R_MarkCodeConstantChanged(source, index);
}

void ForgetConstants(gfx_cmd_buf_state_t *state) {
  memset(state->vertexConstCache, 0, sizeof(state->vertexConstCache));
  memset(state->pixelConstCache, 0, sizeof(state->pixelConstCache));
}

void Select(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state, int id,
            std::vector<std::string> *trace) {
  Trace(trace, "target %d", id);
  source->renderTargetWidth = gfxRenderTargets[id].width;
  source->renderTargetHeight = gfxRenderTargets[id].height;
  R_SetRenderTarget(id, source, state);
}

bool Bound(const gfx_cmd_buf_state_t &state) {
  const int id = state.renderTargetId;
  return state.prim.device && id >= 0 && id < R_RENDERTARGET_COUNT && gfxRenderTargets[id].color != 0;
}

// A pass's surfaces within the frame's array; none when the range lies outside it.
rb_draw_list_t PassList(const gfx_view_info_t *view, const gfx_cookie_pass_t &pass) {
  const auto *frame = static_cast<const gfx_backend_frame_t *>(view->frame);
  const gfx_frame_surfaces_t *surfaces = frame && frame->surfaces ? frame->surfaces : R_FrameSurfaces();
  int first = pass.firstDrawSurf, count = pass.drawSurfCount;
  if (first < 0 || count < 0 || first > surfaces->drawSurfCount || count > surfaces->drawSurfCount - first)
    first = count = 0;
  rb_draw_list_t list{};
  list.drawSurfs = surfaces->drawSurfs + first;
  list.count = static_cast<uint32_t>(count);
  list.techType = pass.techType;
  list.view = view;
  return list;
}

void WalkPass(const rb_draw_list_t &list, gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
              std::vector<std::string> *trace) {
  Trace(trace, "walk cookie %d %u", list.techType, list.count);
  if (list.count > 0 && Bound(*state)) RB_DrawSurfList(nullptr, list, source, state);
}
}  // namespace

void RB_DrawShadowCookies(gfx_view_info_t *view, const gfx_cmd_buf_source_state_t &viewSource,
                          gfx_cmd_buf_state_t *state, std::vector<std::string> *trace) {
  if (!view || view->shadowType != 1 || gfxLightingMode != 3) return;
  const gfx_view_cookies_t &cookies = R_ViewCookies(view);
  const int passCount = std::clamp(cookies.passCount, 0, 2 * MAX_COOKIE_CANDIDATES);
  const int cookieCount = std::clamp(cookies.set.count, 0, MAX_COOKIE_CANDIDATES);
  // The source is large: one per process, used only by the thread that draws.
  static gfx_cmd_buf_source_state_t source;
  bool drew = false;
  // The passes come in pairs, the caster's then the receiver's of one cookie.
  for (int p = 0; p + 1 < passCount; p += 2) {
    const gfx_cookie_pass_t &casterPass = cookies.passes[p], &receiverPass = cookies.passes[p + 1];
    if (casterPass.techType != TECHNIQUE_SHADOWCOOKIE_CASTER || receiverPass.techType != TECHNIQUE_SHADOWCOOKIE_RECEIVER ||
        casterPass.cookie != receiverPass.cookie || casterPass.cookie < 0 || casterPass.cookie >= cookieCount)
      continue;
    const gfx_cookie_t &cookie = cookies.set.cookies[casterPass.cookie];
    const rb_draw_list_t casters = PassList(view, casterPass), receivers = PassList(view, receiverPass);
    Trace(trace, "cookie %d casters %u receivers %u", casterPass.cookie, casters.count, receivers.count);
    // Without both there is no shadow to show; a faded-out cookie darkens nothing.
    if (!cookie.view || casters.count == 0 || receivers.count == 0 || !(cookie.fade > 0.0f)) continue;
    // A device without the cookie target (the renderer not started for drawing) has none to show.
    if (!gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE].color) continue;
    drew = true;
    // The casters through the cookie's own view over the whole target, their depth kept in the
    // colour over a cleared far end.
    RB_InitSceneViewSource(*view, viewSource, &source);
    ForgetConstants(state);
    memcpy(source.viewMatrix, cookie.view->viewMatrix, sizeof(source.viewMatrix));
    memcpy(source.projectionMatrix, cookie.view->projectionMatrix, sizeof(source.projectionMatrix));
    memcpy(source.viewProjectionMatrix, cookie.view->viewProjectionMatrix, sizeof(source.viewProjectionMatrix));
    const gfx_render_target_t &target = gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE];
    source.sceneViewport[0] = source.sceneViewport[1] = 0;
    source.sceneViewport[2] = target.width;
    source.sceneViewport[3] = target.height;
    Select(&source, state, R_RENDERTARGET_SHADOWCOOKIE, trace);
    Trace(trace, "clear 3");
    if (Bound(*state)) {
      const float far[4] = {1, 1, 1, 1};
      R_ClearScreenInternal(far, state->prim.device, 3, 1.0f, 0);
    }
    WalkPass(casters, &source, state, trace);
    // The cookie as the receivers read it; without a copy they are left as the lit pass drew them.
    const gfx_image_t *image = Bound(*state) ? RB_RenderTargetImage(R_RENDERTARGET_SHADOWCOOKIE) : nullptr;
    // The receivers through the camera, reading the cookie through its texture-space matrix.
    RB_InitSceneViewSource(*view, viewSource, &source);
    ForgetConstants(state);
    source.codeImages[kCookieSampler] = image;
    source.codeSamplerStates[kCookieSampler] = 0x62;
    source.shadowLookupOwner = nullptr;
    R_SetShadowLookupMatrix(&source, &cookie, cookie.matrix);
    SetVector(&source, kShadowParms, cookie.fade, RB_COOKIE_SHADOW_STRENGTH, 0, 0);
    const float *dir = view->sunPosition;
    const float length = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
    const float scale = length > 0 ? 1.0f / length : 1.0f;
    SetVector(&source, kSunPosition, dir[0] * scale, dir[1] * scale, dir[2] * scale, length > 0 ? length : 1.0f);
    Select(&source, state, R_RENDERTARGET_SCENE, trace);
    if (!image) continue;
    const gfx_viewport_t &r = view->scissorViewport;
    if (state->prim.device) R_EnableScissor(state->prim.device, r.x, r.y, r.width, r.height);
    WalkPass(receivers, &source, state, trace);
    if (state->prim.device) R_DisableScissor(state->prim.device);
  }
  if (!drew) return;
  // The registers hold the cookies' constants under versions of another source.
  ForgetConstants(state);
}
