// The render command executor: the handler table of the 22 command ids, the 2-D batch with its
// flush, the screen quads and the frame's 2-D pass.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/rb_post.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

// The one batch shared by the 2-D handlers: vertices and indices gather here under a single
// material and technique until RB_EndTessSurface draws them. State that DrawBatch reads at draw
// time must therefore change only after a flush.
gfx_tess_t tess;
gfx_backend_state_t backEnd;

// Only records the new size; DrawBatch applies it at the next draw. The batch is not flushed here,
// so quads gathered before the call would be drawn with the new viewport.
void RB_SetWholeTargetViewport(int width, int height) {
  backEnd.renderTargetWidth = width;
  backEnd.renderTargetHeight = height;
  backEnd.viewport[0] = backEnd.viewport[1] = 0;
  backEnd.viewport[2] = width;
  backEnd.viewport[3] = height;
  backEnd.viewportDirty = true;
}

namespace {
bool g_drawLogging;
std::vector<rb_draw_record_t> g_drawLog;

constexpr float kDegToRad = 0.017453292f;
constexpr int kFeedbackSampler = 9;

// A size that is not set yet counts as 1, so callers never get zero or a negative number.
int TargetWidth() { return backEnd.renderTargetWidth > 0 ? backEnd.renderTargetWidth : 1; }
int TargetHeight() { return backEnd.renderTargetHeight > 0 ? backEnd.renderTargetHeight : 1; }

// The draw input follows the executor's view mode: the 2-D projection, or identities.
void SyncSourceViewMode(gfx_cmd_buf_source_state_t *source) {
  if (backEnd.viewMode == VIEW_MODE_2D) {
    RB_Set2DState(source);
    return;
  }
  // The 3-D and identity modes both end up with the identity matrices below; the work is skipped
  // while the source already stands in the wanted mode.
  if (source->viewMode == backEnd.viewMode) return;
  const float id[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  for (float(*m)[4] : {source->matrices[0], source->viewMatrix, source->projectionMatrix, source->viewProjectionMatrix})
    memcpy(m, id, sizeof(id));
  source->eyeOffset[0] = source->eyeOffset[1] = source->eyeOffset[2] = 0;
  source->projectionMode = 0;
  // The matrices were overwritten in place, so their versions move on to mark values derived from
  // the old ones as stale.
  for (uint16_t &v : source->matrixVersions) ++v;
  source->constantVersions[CODE_CONST_FIRST_MATRIX] = source->matrixVersions[0];
  source->viewMode = backEnd.viewMode;
}

// The target batches draw into: the frame buffer, or a post pass's own target while it draws.
int g_batchTarget = R_RENDERTARGET_FRAME_BUFFER;

// Draws the batch as it stands, leaving the counters for RB_EndTessSurface to reset. The order
// matters: target first, then viewport, then view mode, then technique, because each step uses
// what the one before it set.
void DrawBatch() {
  ++backEnd.drawCount;
  // The record is taken before the device test below, so the log also fills when there is no
  // device. It copies the vertices and indices, since the batch is reused right after.
  if (g_drawLogging) {
    rb_draw_record_t r;
    r.material = tess.material && tess.material->name ? tess.material->name : "";
    r.techType = tess.techType;
    r.verts.assign(tess.verts, tess.verts + tess.vertexCount);
    r.indices.assign(tess.indices, tess.indices + tess.indexCount);
    r.feedbackImage = gfxCmdBufContext.source ? gfxCmdBufContext.source->codeImages[kFeedbackSampler] : nullptr;
    g_drawLog.push_back(std::move(r));
  }
  // Without a device or a material the batch is dropped, though it has been counted and logged.
  if (!dx.device || !tess.material) return;
  for (int i = 0; i < tess.indexCount; ++i)
    if (tess.indices[i] >= tess.vertexCount) return;  // an index past the batch would read stale vertices
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  gfx_cmd_buf_state_t *state = gfxCmdBufContext.state;
  RB_InitBackEndStateIfNeeded(dx.device.get());
  // The target is bound lazily: RB_SetBatchRenderTarget only stores the id, and the first batch
  // after it does the switch.
  if (state->renderTargetId != g_batchTarget) R_SetRenderTarget(g_batchTarget, source, state);
  if (backEnd.viewportDirty) {
    memcpy(source->sceneViewport, backEnd.viewport, sizeof(source->sceneViewport));
    source->viewportIsTarget = 0;
    source->viewMode = VIEW_MODE_NONE;  // the 2-D projection follows the viewport's size
    source->viewportDirty = true;
    backEnd.viewportDirty = false;
  }
  source->renderTargetWidth = TargetWidth();
  source->renderTargetHeight = TargetHeight();
  // Has to follow the viewport and target size updates above, so that the 2-D projection is built
  // from the new numbers.
  SyncSourceViewMode(source);
  if (source->viewportDirty) {
    int rect[4];
    R_GetViewport(source, rect);
    R_SetViewportIfChanged(rect, state);
    R_SetViewportCodeConstants(source, rect);
  }
  state->material = tess.material;
  state->techType = tess.techType;
  state->technique = Material_GetTechnique(tess.material, tess.techType);
  // A material that lacks this technique draws nothing, and no indices are uploaded for it.
  if (!state->technique) return;
  gfx_draw_args_t args;
  args.vertexCount = tess.vertexCount;
  args.triCount = tess.indexCount / 3;
  args.baseIndex = R_UploadBatchIndices(args.triCount, tess.indices);
  R_DrawTechnique(args, source, state);
}

// The draw input of a frame's 2-D run: the code images and their sampler states as the scene
// left them (or the defaults), every constant unknown to the registers.
void BeginFrameSource() {
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  gfx_cmd_buf_state_t *state = gfxCmdBufContext.state;
  // Comes first, because the rest of the function fills in the fresh state.
  R_InitCmdBufSourceState(source);
  for (int i = 0; i < GFX_CODE_SAMPLER_COUNT; ++i) {
    // The image set for the code sampler wins; only when there is none is the table's default
    // looked up by name. If that has no name either, the slot stays null.
    const gfx_image_t *image = R_GetCodeImage(i);
    if (!image && gfxCodeImages[i].image) image = Image_FindInHash(gfxCodeImages[i].image);
    source->codeImages[i] = image;
    source->codeSamplerStates[i] = gfxCodeImages[i].samplerState;
  }
  // Each frame reads the scene the last standard passes left after the sun, until this frame's
  // passes copy it again; without a copy the sampler keeps its default.
  constexpr int kResolvedPostSunSampler = 10;
  if (const gfx_image_t *resolved = RB_ResolvedPostSunImage()) source->codeImages[kResolvedPostSunSampler] = resolved;
  source->time = backEnd.time;
  memset(state->vertexConstCache, 0, sizeof(state->vertexConstCache));
  memset(state->pixelConstCache, 0, sizeof(state->pixelConstCache));
  // The targets may have been made again since the last frame (a reset): the frame buffer is
  // bound afresh.
  state->renderTargetId = GFX_RENDERTARGET_NONE;
  // What the frame start set for this record.
  memcpy(source->vectors, backEnd.frame->shaderInput.vectors, sizeof(source->vectors));
  // Reads the frame without a test: RB_ExecuteFrameCommands has already made sure that
  // backEnd.frame is set.
  rg_textureOverride = backEnd.frame->textureOverride;
  R_BeginBackEndFrame();
}

// A 2-D vertex lies at depth 0 with w 1 and a fixed normal. Callers that need a depth write it
// afterwards, as AddDebugQuad does.
void SetVertex(gfx_vertex_t *v, float x, float y, float s, float t, uint32_t color) {
  v->xyzw[0] = x, v->xyzw[1] = y, v->xyzw[2] = 0, v->xyzw[3] = 1;
  v->color = color;
  v->texCoord[0] = s, v->texCoord[1] = t;
  v->normal = GFX_PACKED_NORMAL_2D;
}

// One quad of corners top-left, top-right, bottom-right, bottom-left.
void AddQuad(material_t *material, const float xy[4][2], const float st[4][2], uint32_t color) {
  RB_CheckTessOverflow(material, 4, 6);
  // Read only after the overflow check, since that check may flush and set the count back to 0.
  // The four vertices go in first, then RB_EndQuad adds their indices and moves both counts on.
  const int v = tess.vertexCount;
  for (int i = 0; i < 4; ++i) SetVertex(&tess.verts[v + i], xy[i][0], xy[i][1], st[i][0], st[i][1], color);
  RB_EndQuad(false);
}

// A plain reinterpretation with no check of its own: the handlers rely on the executor loop having
// passed the command through R_CmdSizeValid.
template <typename T>
const T *As(const gfx_cmd_header_t *h) {
  return reinterpret_cast<const T *>(h);
}

void SetMaterialColor(const gfx_cmd_header_t *h) {
  // Quads already gathered belong to the old colour, so they are drawn before it is replaced.
  RB_EndTessSurface();
  memcpy(backEnd.materialColor, As<gfx_cmd_set_material_color_t>(h)->color, sizeof(backEnd.materialColor));
  ++backEnd.materialColorVersion;
}

bool SlotValid(int slot) { return slot >= 0 && slot < SAVED_SCREEN_SLOTS; }

void SaveScreen(const gfx_cmd_header_t *h) {
  // The flush puts everything queued so far into the copy.
  RB_EndTessSurface();
  // One copy serves the shock's draws and the frame-based blur.
  RB_SaveScreenCopy();
  // The slot holds only a time, not a picture: every slot shares the one copy. With an invalid
  // slot the copy is still made, but no time is noted.
  const int slot = As<gfx_cmd_save_screen_t>(h)->slot;
  if (SlotValid(slot)) backEnd.savedScreenTimes[slot] = backEnd.time;
}

// Restarts a slot's fade clock without taking a new copy of the screen.
void StampSavedScreen(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const int slot = As<gfx_cmd_stamp_saved_screen_t>(h)->slot;
  if (SlotValid(slot)) backEnd.savedScreenTimes[slot] = backEnd.time;
}

void ClearScreen(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const auto *c = As<gfx_cmd_clear_screen_t>(h);
  if (!dx.device) return;
  RB_InitBackEndStateIfNeeded(dx.device.get());
  // The clear goes to the frame buffer whatever target the batches are set to; DrawBatch compares
  // the bound target again before its next draw.
  R_SetRenderTarget(R_RENDERTARGET_FRAME_BUFFER, gfxCmdBufContext.source, gfxCmdBufContext.state);
  // Only the low three bits of the command's mask are passed on.
  R_ClearScreenInternal(c->color, dx.device.get(), c->whichToClear & 0x7, c->depth, c->stencil);
}

void SetViewport(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const auto *c = As<gfx_cmd_set_viewport_t>(h);
  backEnd.viewport[0] = c->x, backEnd.viewport[1] = c->y;
  backEnd.viewport[2] = c->width, backEnd.viewport[3] = c->height;
  backEnd.viewportDirty = true;
}

void StretchPic(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_stretch_pic_t>(h);
  RB_DrawStretchPic(R_CmdMaterial(c->material), c->x, c->y, c->w, c->h, c->s0, c->t0, c->s1, c->t1, c->color);
}

void StretchPicFlipST(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_stretch_pic_t>(h);
  RB_DrawStretchPicFlipST(R_CmdMaterial(c->material), c->x, c->y, c->w, c->h, c->s0, c->t0, c->s1, c->t1, c->color);
}

// Turns the quad about its own centre and leaves the texture corners alone. For a 4 by 2 picture
// at (0, 0) and 90 degrees the centre is (2, 1) and the corners become (3, -1), (3, 3), (1, 3),
// (1, -1).
void StretchPicRotateXY(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_stretch_pic_rotate_xy_t>(h);
  const float a = c->rotation * kDegToRad;
  const float cs = std::cos(a), sn = std::sin(a);
  const float hw = c->w * 0.5f, hh = c->h * 0.5f;
  const float cx = c->x + hw, cy = c->y + hh;
  const float xy[4][2] = {{cx - cs * hw + sn * hh, cy - sn * hw - cs * hh},
                          {cx + cs * hw + sn * hh, cy + sn * hw - cs * hh},
                          {cx + cs * hw - sn * hh, cy + sn * hw + cs * hh},
                          {cx - cs * hw - sn * hh, cy - sn * hw + cs * hh}};
  const float st[4][2] = {{c->s0, c->t0}, {c->s1, c->t0}, {c->s1, c->t1}, {c->s0, c->t1}};
  AddQuad(R_CmdMaterial(c->material), xy, st, c->color);
}

void StretchPicRotateST(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_stretch_pic_rotate_st_t>(h);
  const float a = c->rotation * kDegToRad;
  const float cs = std::cos(a), sn = std::sin(a);
  const float hs = c->scaleFinalS * c->radiusST, ht = c->scaleFinalT * c->radiusST;
  // The texture rectangle's corners about its centre, rotated by the angle.
  const float corners[4][2] = {{-hs, -ht}, {hs, -ht}, {hs, ht}, {-hs, ht}};
  float st[4][2];
  for (int i = 0; i < 4; ++i) {
    st[i][0] = c->centerS + corners[i][0] * cs - corners[i][1] * sn;
    st[i][1] = c->centerT + corners[i][0] * sn + corners[i][1] * cs;
  }
  const float xy[4][2] = {{c->x, c->y}, {c->x + c->w, c->y}, {c->x + c->w, c->y + c->h}, {c->x, c->y + c->h}};
  AddQuad(R_CmdMaterial(c->material), xy, st, c->color);
}

void DrawRawImage(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const auto *c = As<gfx_cmd_draw_raw_image_t>(h);
  const uint8_t *pixels;
  // The command stores the pointer as raw bytes, so it is copied out rather than read through a
  // cast, which would need the right alignment.
  memcpy(&pixels, c->pixels, sizeof(pixels));
  if (!dx.device || !pixels || c->columns <= 0 || c->rows <= 0 || c->columns > 8192 || c->rows > 8192) return;
  // The pixels as a texture of bytes B, G, R, A; the frame stays as it is when the texture cannot
  // be made or filled.
  gpu_texture_desc_t desc;
  desc.width = static_cast<uint32_t>(c->columns);
  desc.height = static_cast<uint32_t>(c->rows);
  desc.dynamic = true;
  gpu_texture_t texture = 0;
  if (dx.device->CreateTexture(desc, &texture) != GPU_OK) return;
  std::vector<uint8_t> bgra(static_cast<size_t>(c->columns) * static_cast<size_t>(c->rows) * 4);
  for (size_t i = 0; i < bgra.size(); i += 4) {
    bgra[i] = pixels[i + 2];
    bgra[i + 1] = pixels[i + 1];
    bgra[i + 2] = pixels[i];
    bgra[i + 3] = pixels[i + 3];
  }
  dx.device->UpdateTexture(texture, 0, 0, bgra.data(), bgra.size());
  dx.device->DestroyTexture(texture);
}

// The four corners come straight from the command, in the order AddQuad expects, and take the
// whole texture.
void QuadPic(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_quad_pic_t>(h);
  const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  AddQuad(R_CmdMaterial(c->material), c->verts, st, c->color);
}

void FullScreenQuad(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_full_screen_quad_t>(h);
  RB_DrawFullScreenColoredQuad(R_CmdMaterial(c->material), c->s0, c->t0, c->s1, c->t1, c->color);
}

// The text follows the fixed part of the command, so what is left of the byte size is the room it
// can fill.
void Text2D(const gfx_cmd_header_t *h) { RB_DrawText2D(As<gfx_cmd_draw_text_t>(h), h->byteSize - GFX_TEXT_CMD_FIXED); }

void Text3D(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_text_3d_t>(h);
  RB_DrawText3D(c->text, h->byteSize - 48, R_CmdFont(c->font), c->org, c->xPixelStep, c->yPixelStep, c->color);
}

// The alpha goes in the top byte: 0x80 gives 0x80FFFFFF.
uint32_t WhiteWithAlpha(uint8_t alpha) { return 0x00FFFFFFu | static_cast<uint32_t>(alpha) << 24; }

// Both callers flush first, because the feedback image is read when a batch is drawn, not when a
// quad is added. The quad shrinks with the texture range, so the picture keeps its scale: on a
// target 640 wide, ds 0.5 gives a quad 320 wide showing half the image.
void SavedScreenQuad(float s, float t, float ds, float dt, uint32_t color) {
  // On a device nothing is drawn before a screen was saved: the material's feedback image would be
  // missing.
  if (dx.device && !RB_SavedScreenOnDevice()) return;
  // The "shellshock" material reads the saved screen through the feedback code image.
  if (gfxCmdBufContext.source)
    gfxCmdBufContext.source->codeImages[kFeedbackSampler] = RB_SavedScreenImage();
  material_t *shellshock = R_FindBuiltinMaterial("shellshock");
  const float w = static_cast<float>(TargetWidth()) * ds, hgt = static_cast<float>(TargetHeight()) * dt;
  RB_DrawStretchPic(shellshock, 0, 0, w, hgt, s, t, s + ds, t + dt, color);
}

void SavedScreenFading(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const auto *c = As<gfx_cmd_draw_saved_screen_fading_t>(h);
  if (!SlotValid(c->slot)) return;
  const int elapsed = backEnd.time - backEnd.savedScreenTimes[c->slot];
  // This also turns away a duration of zero or less, so the division below never has a zero
  // divisor.
  if (elapsed < 0 || elapsed >= c->duration) return;
  // The alpha falls exponentially from the cap of 0.99 to about 0.01: halfway through the duration
  // it is about 0.1. At the start 0.99 becomes byte 252, so a trace of the live picture shows from
  // the first frame.
  const float alpha = std::min(std::pow(0.01f, static_cast<float>(elapsed) / static_cast<float>(c->duration)), 0.99f);
  SavedScreenQuad(c->s, c->t, c->ds, c->dt, WhiteWithAlpha(static_cast<uint8_t>(std::lround(alpha * 255.0f))));
}

// Rounds, then clamps: 0.5 gives 128 and 1.2 gives 255.
uint8_t UnitToByte(float v) { return static_cast<uint8_t>(std::clamp(std::lround(v * 255.0f), 0L, 255L)); }

void SavedScreenTinted(const gfx_cmd_header_t *h) {
  RB_EndTessSurface();
  const auto *c = As<gfx_cmd_draw_saved_screen_tinted_t>(h);
  const uint8_t grey = UnitToByte(c->grey);
  // The bytes are laid out in memory order, with alpha last; on a little-endian machine that is
  // the top byte, as in WhiteWithAlpha.
  const uint8_t bytes[4] = {grey, grey, grey, UnitToByte(c->alpha)};
  uint32_t color;
  memcpy(&color, bytes, 4);
  SavedScreenQuad(c->s, c->t, c->ds, c->dt, color);
}

material_t *Builtin(const char *name) { return R_FindBuiltinMaterial(name); }

// Screen points and lines use the index order (v + 1, v, v + 2), (v + 2, v, v + 3).
void AddDebugQuad(material_t *material, const float xy[4][2], const float z[4], const uint32_t color[4]) {
  // Like AddQuad, but with a depth and colour for each corner, and with corners that go top-left,
  // bottom-left, bottom-right, top-right to match the debug index order.
  RB_CheckTessOverflow(material, 4, 6);
  const int v = tess.vertexCount;
  const float st[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
  for (int i = 0; i < 4; ++i) {
    SetVertex(&tess.verts[v + i], xy[i][0], xy[i][1], st[i][0], st[i][1], color[i]);
    // Must follow SetVertex, which writes a depth of 0.
    tess.verts[v + i].xyzw[2] = z[i];
  }
  RB_EndQuad(true);
}

// Two-dimensional points join the current batch in whatever view mode is active. Others are drawn
// in identity mode, with a flush before and after so that they share no batch with the 2-D quads.
// A point of size 4 at (10, 10) covers 8 to 12 on both axes.
void DebugPoints(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_points_t>(h);
  const float half = c->size * 0.5f;
  if (c->dimensions != 2) {
    RB_EndTessSurface();
    RB_SetIdentity();
  }
  material_t *material = Builtin(c->dimensions == 2 ? "white" : "$point");
  const gfx_point_vert_t *const verts = c->verts;  // past the declared array, to the command's end
  for (int i = 0; i < c->pointCount; ++i) {
    const gfx_point_vert_t &p = verts[i];
    const float x = p.xyz[0], y = p.xyz[1];
    const float xy[4][2] = {{x - half, y - half}, {x - half, y + half}, {x + half, y + half}, {x + half, y - half}};
    const float z[4] = {p.xyz[2], p.xyz[2], p.xyz[2], p.xyz[2]};
    const uint32_t colors[4] = {p.color, p.color, p.color, p.color};
    AddDebugQuad(material, xy, z, colors);
  }
  if (c->dimensions != 2) RB_EndTessSurface();
}

void DebugLines(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_lines_t>(h);
  if (c->dimensions != 2) {
    RB_EndTessSurface();
    RB_SetIdentity();
  }
  material_t *material = Builtin(c->dimensions == 2 ? "white" : "$line");
  // In two dimensions the command's width is ignored and the line is one unit thick.
  const float halfWidth = c->dimensions == 2 ? 0.5f : c->width * 0.5f;
  // The vertices run past the record's declared pair to the end of the command.
  const gfx_point_vert_t *const verts = c->verts;
  for (int i = 0; i < c->lineCount; ++i) {
    const gfx_point_vert_t &a = verts[2 * i], &b = verts[2 * i + 1];
    // These locals hide the global device state dx inside the loop.
    const float dx = b.xyz[0] - a.xyz[0], dy = b.xyz[1] - a.xyz[1];
    float len = std::sqrt(dx * dx + dy * dy);
    // A line with no length in x and y would divide by zero. With a length of 1 the offsets come
    // out as 0 and the quad has no area. The negated test catches NaN too.
    if (!(len > 0)) len = 1;
    // The offset is the line's direction turned a quarter and scaled to half the width. From (0,
    // 0) to (10, 0) with half width 0.5 it is (0, -0.5), so the quad spans y from -0.5 to 0.5.
    const float ox = halfWidth * dy / len, oy = -halfWidth * dx / len;
    const float xy[4][2] = {{a.xyz[0] + ox, a.xyz[1] + oy},
                            {a.xyz[0] - ox, a.xyz[1] - oy},
                            {b.xyz[0] - ox, b.xyz[1] - oy},
                            {b.xyz[0] + ox, b.xyz[1] + oy}};
    const float z[4] = {a.xyz[2], a.xyz[2], b.xyz[2], b.xyz[2]};
    const uint32_t colors[4] = {a.color, a.color, b.color, b.color};
    AddDebugQuad(material, xy, z, colors);
  }
  if (c->dimensions != 2) RB_EndTessSurface();
}

// Draws one indexed mesh as a batch of its own: the flush at the start and the one at the end keep
// it apart from its neighbours.
void Triangles(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_triangles_t>(h);
  RB_EndTessSurface();
  RB_Set3D();
  const int vc = c->vertexCount, ic = c->indexCount;
  // A mesh larger than the whole batch is dropped, since even a flush could not make room for it.
  if (vc > TESS_MAX_VERTICES || ic > TESS_MAX_INDICES) return;
  material_t *material = R_CmdMaterial(c->material);
  // RB_CheckTessOverflow would force the unlit technique, so the technique and the room are
  // handled here separately.
  RB_SetTessTechnique(material, c->techType);
  if (tess.vertexCount + vc > TESS_MAX_VERTICES || tess.indexCount + ic > TESS_MAX_INDICES) {
    RB_EndTessSurface();
    RB_BeginSurface(material, c->techType);
  }
  // The arrays follow the command header one after another, each for all vertices: 16 bytes of
  // position, 12 of normal, 4 of colour, 8 of texture coordinates, then the 16-bit indices. With 3
  // vertices they start at bytes 0, 48, 84, 96 and 120.
  const auto *base = reinterpret_cast<const uint8_t *>(c + 1);
  const auto *positions = reinterpret_cast<const float *>(base);
  const auto *normals = reinterpret_cast<const float *>(base + 16 * vc);
  const auto *colors = reinterpret_cast<const uint32_t *>(base + 28 * vc);
  const auto *texCoords = reinterpret_cast<const float *>(base + 32 * vc);
  const auto *indices = reinterpret_cast<const uint16_t *>(base + 40 * vc);
  const int v0 = tess.vertexCount;
  for (int i = 0; i < ic; ++i) {
    // An index past the command's vertices would read another primitive's: it is clamped.
    const int v = std::min<int>(indices[i], vc > 0 ? vc - 1 : 0);
    tess.indices[tess.indexCount + i] = static_cast<uint16_t>(v0 + v);
  }
  for (int i = 0; i < vc; ++i) {
    gfx_vertex_t &out = tess.verts[v0 + i];
    memcpy(out.xyzw, positions + 4 * i, 16);
    out.color = colors[i];
    memcpy(out.texCoord, texCoords + 2 * i, 8);
    uint8_t packed[4];
    for (int k = 0; k < 3; ++k) {
      // A normal part outside -1..1 (or NaN) would leave the byte's range: held at its end.
      const float n = normals[3 * i + k];
      // Maps -1..1 to a byte by truncation: -1 gives 0, 0 gives 127 and 1 gives 254. Both
      // comparisons fail for NaN, so it ends up as -1.
      packed[k] = static_cast<uint8_t>((n >= 1.0f ? 1.0f : n >= -1.0f ? n : -1.0f) * 127.0f + 127.5f);
    }
    packed[3] = 63;
    memcpy(&out.normal, packed, 4);
  }
  tess.vertexCount += vc;
  // Without vertices the indices refer to nothing, so they are not counted and the flush draws no
  // batch.
  tess.indexCount += vc > 0 ? ic : 0;
  RB_EndTessSurface();
}

void QuadList(const gfx_cmd_header_t *h) {
  const auto *c = As<gfx_cmd_draw_quad_list_t>(h);
  material_t *material = R_CmdMaterial(c->material);
  // Checked once for the whole list, so the loop can append quad after quad without a flush in
  // between.
  RB_CheckTessOverflow(material, 4 * c->quadCount, 6 * c->quadCount);
  const gfx_quad_list_vert_t *const verts = c->verts;  // past the declared array, to the command's end
  for (int q = 0; q < c->quadCount; ++q) {
    const gfx_quad_list_vert_t *v = verts + 4 * q;
    // Read again for each quad, because RB_EndQuad moves the count on by four.
    const int k = tess.vertexCount;
    for (int i = 0; i < 4; ++i)
      SetVertex(&tess.verts[k + i], v[i].xy[0], v[i].xy[1], v[i].st[0], v[i].st[1], v[i].color);
    RB_EndQuad(false);
  }
}

void ProjectionSet(const gfx_cmd_header_t *h) {
  switch (As<gfx_cmd_projection_set_t>(h)->projection) {
    case 0:
      RB_EndTessSurface();
      RB_Set2D();
      break;
    case 1:
      RB_EndTessSurface();
      RB_Set3D();
      break;
    // Any other value leaves both the batch and the view mode alone.
    default:
      break;
  }
}

using rb_cmd_handler_t = void (*)(const gfx_cmd_header_t *);
// Indexed by command id, so the order must follow the RC_ constants: a new command needs its
// handler at exactly its id's position.
const rb_cmd_handler_t kHandlers[RC_COUNT] = {
    nullptr,          SetMaterialColor,   SaveScreen,         StampSavedScreen, ClearScreen, SetViewport,    StretchPic,
    StretchPicFlipST, StretchPicRotateXY, StretchPicRotateST, DrawRawImage,     QuadPic,     FullScreenQuad, Text2D,
    Text3D,           SavedScreenFading,  SavedScreenTinted,  DebugPoints,      DebugLines,  Triangles,      QuadList,
    ProjectionSet,
};
}  // namespace


void RB_SetDrawLogging(bool on) { g_drawLogging = on; }

// Flushes first, so quads already gathered still go to the old target. The previous id is returned
// so that a caller can put it back; an id out of range selects the frame buffer.
int RB_SetBatchRenderTarget(int id) {
  RB_EndTessSurface();
  const int previous = g_batchTarget;
  g_batchTarget = id >= 0 && id < R_RENDERTARGET_COUNT ? id : R_RENDERTARGET_FRAME_BUFFER;
  return previous;
}
const std::vector<rb_draw_record_t> &RB_DrawLog() { return g_drawLog; }
void RB_ClearDrawLog() { g_drawLog.clear(); }

// Closes a quad whose four vertices were just written at tess.vertexCount. With 8 vertices before
// it the indices are 11, 8, 10, 10, 8, 9, or 9, 8, 10, 10, 8, 11 in the debug order. There is no
// test for room, so RB_CheckTessOverflow has to run before the vertices are written.
void RB_EndQuad(bool debugOrder) {
  const uint16_t k = static_cast<uint16_t>(tess.vertexCount);
  const uint16_t a = static_cast<uint16_t>(k + (debugOrder ? 1 : 3)),
                 c = static_cast<uint16_t>(k + (debugOrder ? 3 : 1));
  const uint16_t idx[6] = {a, k, static_cast<uint16_t>(k + 2), static_cast<uint16_t>(k + 2), k, c};
  memcpy(&tess.indices[tess.indexCount], idx, sizeof(idx));
  tess.vertexCount += 4;
  tess.indexCount += 6;
}

void RB_BeginSurface(material_t *material, int techType) {
  if (R_LogFileOn())
    R_LogTextF("---------- RB_BeginSurface( %s, %s )\n", material && material->name ? material->name : "?",
               R_TechniqueTypeName(techType));
  tess.material = material;
  tess.techType = techType;
  // Whatever was gathered is discarded, not drawn; callers flush first when it still matters.
  tess.vertexCount = 0;
  tess.indexCount = 0;
}

// Material and technique outlive the flush, so further quads of the same kind need no new
// RB_BeginSurface. Vertices without indices are dropped undrawn, and a second call in a row does
// nothing.
void RB_EndTessSurface() {
  if (tess.indexCount) DrawBatch();
  tess.vertexCount = 0;
  tess.indexCount = 0;
}

void RB_SetTessTechnique(material_t *material, int techType) {
  // Consecutive quads with the same material and technique share one batch; any change of either
  // ends it.
  if (tess.material == material && tess.techType == techType) return;
  RB_EndTessSurface();
  RB_BeginSurface(material, techType);
}

// Selects the unlit technique for the material and flushes when the new quads would not fit.
// Either step can reset the counts, so a caller must not hold on to an earlier tess.vertexCount.
void RB_CheckTessOverflow(material_t *material, int verts, int indices) {
  RB_SetTessTechnique(material, TECHNIQUE_UNLIT);
  if (tess.vertexCount + verts > TESS_MAX_VERTICES || tess.indexCount + indices > TESS_MAX_INDICES) {
    RB_EndTessSurface();
    RB_BeginSurface(material, TECHNIQUE_UNLIT);
  }
}

void RB_DrawStretchPic(material_t *material, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                       uint32_t color) {
  const float xy[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  const float st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  AddQuad(material, xy, st, color);
}

void RB_DrawStretchPicFlipST(material_t *material, float x, float y, float w, float h, float s0, float t0, float s1,
                             float t1, uint32_t color) {
  const float xy[4][2] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
  // The texture axes are swapped, not mirrored: t runs along the screen's x and s down its y, so
  // the top-right corner reads (s0, t1).
  const float st[4][2] = {{s0, t0}, {s0, t1}, {s1, t1}, {s1, t0}};
  AddQuad(material, xy, st, color);
}

// The pivot is the corner (x, y), unlike StretchPicRotateXY, which turns about the centre. With
// sine 1 and cosine 0, a 4 by 2 picture at (0, 0) gets the corners (0, 0), (0, 4), (-2, 4), (-2,
// 0).
void RB_DrawStretchPicRotate(material_t *material, float x, float y, float w, float h, float s0, float t0, float s1,
                             float t1, float sinAngle, float cosAngle, uint32_t color) {
  const float xy[4][2] = {{x, y},
                          {x + w * cosAngle, y + w * sinAngle},
                          {x + w * cosAngle - h * sinAngle, y + w * sinAngle + h * cosAngle},
                          {x - h * sinAngle, y + h * cosAngle}};
  const float st[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
  AddQuad(material, xy, st, color);
}

// Drawn at once as its own batch. The view mode is left at 2-D afterwards, not restored.
void RB_DrawFullScreenColoredQuad(material_t *material, float s0, float t0, float s1, float t1, uint32_t color) {
  RB_EndTessSurface();
  RB_Set2D();
  RB_DrawStretchPic(material, 0, 0, static_cast<float>(TargetWidth()), static_cast<float>(TargetHeight()), s0, t0, s1,
                    t1, color);
  RB_EndTessSurface();
}

void RB_Set2D() {
  if (backEnd.viewMode == VIEW_MODE_2D) return;
  // The flush has to precede the assignment, since DrawBatch reads the view mode at draw time and
  // the gathered quads belong to the old one. RB_Set3D and RB_SetIdentity keep the same order.
  RB_EndTessSurface();
  backEnd.viewMode = VIEW_MODE_2D;
}

void RB_Set3D() {
  if (backEnd.viewMode == VIEW_MODE_3D) return;
  RB_EndTessSurface();
  backEnd.viewMode = VIEW_MODE_3D;
}

void RB_SetIdentity() {
  if (backEnd.viewMode == VIEW_MODE_IDENTITY) return;
  RB_EndTessSurface();
  backEnd.viewMode = VIEW_MODE_IDENTITY;
}

// Only the saved screen has a copy of its own on the device so far; the other targets keep what
// they held.
void RB_CopyRenderTargetToImage(int renderTargetId) {
  if (renderTargetId == R_RENDERTARGET_SAVED_SCREEN) RB_SaveScreenCopy();
}

// Walks commands packed end to end until the end marker. A run cut short or a bad command stops
// the walk with a warning, but what was gathered before it is still drawn.
void RB_ExecuteRenderCommandsLoop(const uint8_t *cmds, const uint8_t *end) {
  const uint8_t *at = cmds;
  for (;;) {
    // The header takes 4 bytes, so it may be read only when at least that many remain.
    if (end - at < 4) {
      Com_PrintWarning(CON_CHANNEL_GFX, "RB_ExecuteRenderCommandsLoop: the command run passes the list's end\n");
      break;
    }
    const auto *h = reinterpret_cast<const gfx_cmd_header_t *>(at);
    // Tested before the size check, so the end marker needs nothing more than a readable header.
    if (h->id == RC_END_OF_LIST) break;
    if (!R_CmdSizeValid(h, static_cast<int>(end - at))) {
      Com_PrintWarning(CON_CHANNEL_GFX,
                       "RB_ExecuteRenderCommandsLoop: bad render command (id %i, %i bytes); the run stops here\n",
                       h->id, h->byteSize);
      // The next command is found through this one's byte size, so after a bad size there is no
      // way to pick up the run again.
      break;
    }
    kHandlers[h->id](h);
    at += h->byteSize;
  }
  RB_EndTessSurface();
}

// Runs the frame in backEnd.frame once and clears the pointer on every path. The 2-D state is set
// first, then the 3-D view is drawn, then the command list runs.
void RB_ExecuteFrameCommands() {
  const gfx_backend_frame_t *frame = backEnd.frame;
  if (!frame || !(frame->issueFlags & R_ISSUE_EXECUTE_AND_PRESENT)) {
    backEnd.frame = nullptr;
    return;
  }
  // The 2-D state: the frame buffer at the display size.
  const gfx_render_target_t &target = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  // The target's own size comes first, with the display size as a fallback while the target has
  // none.
  backEnd.renderTargetWidth = target.width > 0 ? target.width : vidConfig.displayWidth;
  backEnd.renderTargetHeight = target.height > 0 ? target.height : vidConfig.displayHeight;
  backEnd.viewport[0] = backEnd.viewport[1] = 0;
  // Without a display size (a device of its own) the viewport is the whole target.
  backEnd.viewport[2] = vidConfig.displayWidth > 0 ? vidConfig.displayWidth : backEnd.renderTargetWidth;
  backEnd.viewport[3] = vidConfig.displayHeight > 0 ? vidConfig.displayHeight : backEnd.renderTargetHeight;
  backEnd.viewportDirty = true;
  backEnd.viewMode = VIEW_MODE_2D;
  tess.vertexCount = tess.indexCount = 0;
  // With no material set, the first quad with a real one never matches in RB_SetTessTechnique and
  // so begins a fresh surface. Leftover vertices are thrown away, not drawn into this frame.
  tess.material = nullptr;
  if (dx.device) {
    RB_InitBackEndStateIfNeeded(dx.device.get());
    BeginFrameSource();
    // The 3-D part of the frame's current view comes before every 2-D command; the 2-D run then
    // starts from its own view mode and viewport.
    if (RB_DrawFrameSceneView(frame, *gfxCmdBufContext.source, gfxCmdBufContext.state)) {
      // The scene pass may have changed both, and the dirty flag makes the first batch set its
      // viewport again.
      backEnd.viewMode = VIEW_MODE_2D;
      backEnd.viewportDirty = true;
    }
  }
  // The client game's 2-D commands stand before the main start and draw over its view's 3-D part;
  // the main run (menus, console) follows them.
  if (frame->cmds && frame->commands) {
    const uint8_t *end = frame->commands->base + frame->commands->endedUsed;
    // The list runs only when the main start lies between its base and end and there is at least
    // one byte to read.
    if (frame->cmds >= frame->commands->base && frame->cmds <= end && frame->commands->base < end)
      RB_ExecuteRenderCommandsLoop(frame->commands->base, end);
  }
  RB_EndTessSurface();
  if (dx.device) dx.inScene = false;
  backEnd.frame = nullptr;
}
