// Debug primitives over a scene view and the full-screen debug displays. Lines go through fixed
// scratch runs and polygons through the shared batch, so nothing is allocated while drawing.
#include "gfx/rb_debug.h"

#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_font.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kPackedNormalUp = 0x3FFE7F7F;  // the normal (0, 0, 1)
// Code vectors and the code sampler the displays set.
constexpr int kColorMatrixR = 30, kColorMatrixG = 31, kColorMatrixB = 32;
constexpr int kFeedbackSampler = 9;

// Static buffers that each drawing step refills from index 0, so two calls must not overlap.
// Polygon outlines, the record's own lines and its extern lines use separate ones. Vertices come
// in pairs: of the 2725 places 2724 are filled, which makes 1362 lines.
gfx_line_vert_t g_outlineScratch[GFX_DEBUG_LINE_SCRATCH_VERTS];
gfx_line_vert_t g_lineScratch[GFX_DEBUG_LINE_SCRATCH_VERTS];
gfx_line_vert_t g_externLineScratch[GFX_DEBUG_LINE_SCRATCH_VERTS];

// The draw input of the debug primitives: the view's matrices and scene viewport.
gfx_cmd_buf_source_state_t g_viewSource;
// Set while RB_DrawDebugPrimitives runs and null otherwise, because it points at the caller's
// view. Set3D needs it to rebuild g_viewSource.
const gfx_view_info_t *g_view;

// A batch without indices is left alone, so a caller can flush ahead of a state change without
// knowing whether something is pending.
void Flush() {
  if (tess.indexCount) RB_EndTessSurface();
}

// 3-D drawing with the view's matrices: the identity mode of the line drawer overwrote them.
void Set3D() {
  RB_Set3D();
  // The rebuild happens only inside RB_DrawDebugPrimitives, where g_view is set and g_viewSource
  // is the current input. A step called on its own with another source gets just RB_Set3D.
  if (g_view && gfxCmdBufContext.source == &g_viewSource && g_viewSource.viewMode != VIEW_MODE_3D)
    RB_InitSceneViewSource(*g_view, g_viewSource, &g_viewSource);
}

// Treats p as a row vector with an implied fourth component of 1, so m[3] is the translation. The
// result stays in clip space, undivided, because the line drawer needs W to scale its offsets.
void Project(const float m[4][4], const float p[3], float out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = p[0] * m[0][j] + p[1] * m[1][j] + p[2] * m[2][j] + m[3][j];
}

// An unset size counts as 1, so the divisions by it in RB_DrawDebugLines3D stay finite.
int TargetWidth() { return backEnd.renderTargetWidth > 0 ? backEnd.renderTargetWidth : 1; }
int TargetHeight() { return backEnd.renderTargetHeight > 0 ? backEnd.renderTargetHeight : 1; }

void SetVector(int index, float x, float y, float z, float w) {
  gfx_cmd_buf_source_state_t *source = gfxCmdBufContext.source;
  float *v = source->vectors[index];
  v[0] = x, v[1] = y, v[2] = z, v[3] = w;
  // The register caches go by versions, so a vector written without this mark could be taken for
  // one already uploaded.
  R_MarkCodeConstantChanged(source, index);
}

const gfx_image_t *TargetImage(int id) {
  const char *name = gfxRenderTargets[id].imageName;
  return name ? Image_FindInHash(name) : nullptr;
}

// The frame buffer becomes the target; the back end's target size follows it.
void SelectFrameBuffer() {
  const gfx_render_target_t &fb = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
  // A frame buffer without a size leaves the previous size in place. The size is updated even when
  // there is no device to select the target on.
  if (fb.width > 0 && fb.height > 0) backEnd.renderTargetWidth = fb.width, backEnd.renderTargetHeight = fb.height;
  if (gfxCmdBufContext.state && gfxCmdBufContext.state->prim.device)
    R_SetRenderTarget(R_RENDERTARGET_FRAME_BUFFER, gfxCmdBufContext.source, gfxCmdBufContext.state);
}

material_t *Builtin(const char *name) { return R_FindBuiltinMaterial(name); }

void ShowFbColorDebugScreen(float w, float h) {
  RB_Set2D();
  material_t *color = Builtin("frame_color_debug"), *alpha = Builtin("frame_alpha_debug");
  // The four quads tile the middle half of the target: at 1280 x 720 each is 320 x 180 and the
  // first starts at (320, 180). Each shows the full texture range, so the whole image appears four
  // times, tinted red, green and blue and then through the alpha material.
  RB_DrawStretchPic(color, w / 4, h / 4, w / 4, h / 4, 0, 0, 1, 1, 0xFFFF0000u);
  RB_DrawStretchPic(color, w / 2, h / 4, w / 4, h / 4, 0, 0, 1, 1, 0xFF00FF00u);
  RB_DrawStretchPic(color, w / 4, h / 2, w / 4, h / 4, 0, 0, 1, 1, 0xFF0000FFu);
  RB_DrawStretchPic(alpha, w / 2, h / 2, w / 4, h / 4, 0, 0, 1, 1, kWhite);
}

void ShowFbColorDebugFeedback(float w, float h) {
  gfxCmdBufContext.source->codeImages[kFeedbackSampler] = TargetImage(R_RENDERTARGET_DYNAMICSHADOWS);
  // The target is selected before RB_Set2D, since selecting one drops the view mode that the 2-D
  // setup puts in place.
  SelectFrameBuffer();
  RB_Set2D();
  material_t *mixer = Builtin("color_channel_mixer");
  struct quad_t {
    float x, y, s0, t0;
    float r[4], g[4], b[4];
  };
  // Each quad's texture origin is its position divided by the target size, so the one at (w / 2, h
  // / 4) starts at (0.5, 0.25). Together they show adjoining parts of one image, not four copies.
  // The first three set one diagonal entry of the colour matrix, the last the fourth component of
  // all three rows.
  const quad_t quads[4] = {
      {w / 4, h / 4, 0.25f, 0.25f, {1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
      {w / 2, h / 4, 0.5f, 0.25f, {0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 0}},
      {w / 4, h / 2, 0.25f, 0.5f, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 0}},
      {w / 2, h / 2, 0.5f, 0.5f, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}},
  };
  for (const quad_t &q : quads) {
    SetVector(kColorMatrixR, q.r[0], q.r[1], q.r[2], q.r[3]);
    SetVector(kColorMatrixG, q.g[0], q.g[1], q.g[2], q.g[3]);
    SetVector(kColorMatrixB, q.b[0], q.b[1], q.b[2], q.b[3]);
    RB_DrawStretchPic(mixer, q.x, q.y, w / 4, h / 4, q.s0, q.t0, q.s0 + 0.25f, q.t0 + 0.25f, kWhite);
    // The matrix rows are shared by the whole batch, so each quad is drawn before the next one
    // changes them. Batched together, all four would be drawn with the last quad's rows.
    Flush();
  }
}

void ShowFloatZDebug(float w, float h) {
  RB_Set2D();
  RB_DrawStretchPic(Builtin("floatz_display"), w / 4, h / 4, w / 2, h / 2, 0.25f, 0.25f, 0.75f, 0.75f, kWhite);
}

void ShowShadowCookieDebug(float w, float h) {
  SelectFrameBuffer();
  RB_Set2D();
  gfxCmdBufContext.source->codeImages[kFeedbackSampler] = TargetImage(R_RENDERTARGET_DYNAMICSHADOWS);
  SetVector(kColorMatrixR, 1, 0, 0, 0);
  SetVector(kColorMatrixG, 0, 1, 0, 0);
  SetVector(kColorMatrixB, 0, 0, 1, 0);
  RB_DrawStretchPic(Builtin("color_channel_mixer"), w / 4, h / 4, w / 2, h / 2, 0.25f, 0.25f, 0.75f, 0.75f, kWhite);
}
}  // namespace

void RB_DrawDebugLines3D(int lineCount, float width, const gfx_line_vert_t *verts, int depthTest,
                         const float viewProjection[4][4]) {
  if (lineCount <= 0) return;
  material_t *material = Builtin(depthTest ? "$line" : "$line_nodepth");
  // The corners built below are already in clip space, so no matrix may be applied to them again.
  // This replaces the view's matrices, and 3-D drawing that follows has to go through Set3D to get
  // them back.
  RB_SetIdentity();
  // Clip space is 2 units wide across the target, so an offset of width / W to both sides gives
  // `width` pixels: with width 1 on 1280 pixels, 2 * 1/1280 of 2 units is one pixel.
  const float sx = width / static_cast<float>(TargetWidth()), sy = width / static_cast<float>(TargetHeight());
  for (int i = 0; i < lineCount; ++i) {
    const gfx_line_vert_t &a = verts[2 * i], &b = verts[2 * i + 1];
    float pa[4], pb[4];
    Project(viewProjection, a.xyz, pa);
    Project(viewProjection, b.xyz, pb);
    // The projected direction, each end's x and y taken at the other's W.
    const float dx = pb[0] * pa[3] - pa[0] * pb[3], dy = pb[1] * pa[3] - pa[1] * pb[3];
    float length = std::sqrt(dx * dx + dy * dy);
    // Ends that project to the same point give dx = dy = 0. Dividing by 1 then yields a zero
    // offset and a quad without area instead of NaN coordinates.
    if (!(length > 0)) length = 1;
    // The direction turned by a quarter turn. A horizontal line has dy = 0, so ox is 0 and oy is
    // sy in size: it is thickened vertically by the target's height scale.
    const float ox = dy / length * sx, oy = -dx / length * sy;
    RB_CheckTessOverflow(material, 4, 6);
    // Read after the overflow check, because that check may start a new batch and so change where
    // the quad begins.
    const int v = tess.vertexCount;
    // The offset is multiplied by each end's own W so that the perspective divide cancels it,
    // which keeps the line equally wide near and far. The corners run round the quad: two at the
    // start, then two at the end.
    const float corners[4][4] = {{pa[0] + ox * pa[3], pa[1] + oy * pa[3], pa[2], pa[3]},
                                 {pa[0] - ox * pa[3], pa[1] - oy * pa[3], pa[2], pa[3]},
                                 {pb[0] - ox * pb[3], pb[1] - oy * pb[3], pb[2], pb[3]},
                                 {pb[0] + ox * pb[3], pb[1] + oy * pb[3], pb[2], pb[3]}};
    const float st[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
      gfx_vertex_t &out = tess.verts[v + k];
      memcpy(out.xyzw, corners[k], sizeof(out.xyzw));
      out.color = k < 2 ? a.color : b.color;
      out.texCoord[0] = st[k][0], out.texCoord[1] = st[k][1];
      out.normal = GFX_PACKED_NORMAL_2D;
    }
    RB_EndQuad(true);
  }
  RB_EndTessSurface();
}

int RB_AddDebugLineVerts(const float *start, const float *end, const float *color, int vertCount,
                         gfx_line_vert_t *buffer, int depthTest, const float viewProjection[4][4]) {
  // A full buffer is drawn with this call's depthTest, so the lines gathered in it must all share
  // that flag; RB_DrawDebugLineList draws what it holds before the flag changes. At vertCount 2724
  // the test is 2726 > 2725, so 1362 lines are drawn and the new one goes to index 0.
  if (vertCount + 2 > GFX_DEBUG_LINE_SCRATCH_VERTS) {
    RB_DrawDebugLines3D(vertCount / 2, 1, buffer, depthTest, viewProjection);
    vertCount = 0;
  }
  const uint32_t packed = color ? R_ConvertColorToBytes(color) : kWhite;
  for (int k = 0; k < 2; ++k) {
    memcpy(buffer[vertCount + k].xyz, k ? end : start, sizeof(buffer[0].xyz));
    buffer[vertCount + k].color = packed;
  }
  return vertCount + 2;
}

void RB_DrawPlumes(gfx_debug_globals_t *record, const gfx_view_parms_t &view, int sceneTimeMsec) {
  for (int i = 0; i < record->plumeCount; ++i) {
    gfx_debug_plume_t &plume = record->plumes[i];
    const int t = sceneTimeMsec - plume.startTime;
    if (t < 0 || t > plume.duration) continue;
    float alpha = 1.0f;
    // Opaque for the first half of its life, then a linear fade to 0: with a duration of 1000, t =
    // 750 gives 2 - 1.5 = 0.5. A duration of 0 never gets to the division, since only t = 0 passes
    // the test above.
    if (2 * t > plume.duration) alpha = 2.0f - 2.0f * static_cast<float>(t) / static_cast<float>(plume.duration);
    plume.color[3] = alpha;
    // The factor is 4 pi / 1000, so the text sways twice a second, up to 4 units either way along
    // the view's axis[1]. Adding the index shifts the phase, so plumes started together do not
    // sway in step.
    const float wobble = 4.0f * std::sin(static_cast<float>(t) * 0.012566371f + static_cast<float>(i));
    float position[3];
    for (int k = 0; k < 3; ++k) position[k] = plume.origin[k] + wobble * view.axis[1][k];
    // Rises 64 units per second along the world's third axis, whatever the view.
    position[2] += static_cast<float>(t) * 0.064f;
    R_AddDebugString(record, position, plume.color, 0.5f, va("%i", plume.score));
  }
}

void RB_DrawDebugPolygons(const gfx_debug_globals_t &record) {
  material_t *white = Builtin("white");
  RB_BeginSurface(white, TECHNIQUE_UNLIT);
  for (int p = 0; p < record.polyCount; ++p) {
    const gfx_debug_poly_t &poly = record.polys[p];
    const int n = poly.vertCount, f = poly.firstVert;
    // A polygon outside the record's points or larger than a batch is not drawn.
    if (n <= 0 || f < 0 || f > record.vertCount - n || n > TESS_MAX_VERTICES) continue;
    const uint32_t color = R_ConvertColorToBytes(poly.color);
    const int tris = n > 2 ? n - 2 : 0;
    // Room is checked for the whole polygon up front, because its indices refer to vertices of the
    // same batch and it cannot be split. After a flush the surface has to be begun again.
    if (tess.vertexCount + n > TESS_MAX_VERTICES || tess.indexCount + 3 * tris > TESS_MAX_INDICES) {
      Flush();
      RB_BeginSurface(white, TECHNIQUE_UNLIT);
    }
    const int b = tess.vertexCount;
    for (int k = 0; k < n; ++k) {
      gfx_vertex_t &out = tess.verts[b + k];
      memcpy(out.xyzw, record.verts[f + k], 3 * sizeof(float));
      out.xyzw[3] = 1;
      out.color = color;
      out.texCoord[0] = out.texCoord[1] = 0;
      out.normal = kPackedNormalUp;
    }
    // A fan around the first vertex, with the last two indices swapped to reverse the winding:
    // five vertices give (0, 2, 1), (0, 3, 2) and (0, 4, 3). One or two vertices give no triangle.
    for (int k = 2; k < n; ++k) {
      uint16_t *idx = &tess.indices[tess.indexCount];
      idx[0] = static_cast<uint16_t>(b), idx[1] = static_cast<uint16_t>(b + k), idx[2] = static_cast<uint16_t>(b + k - 1);
      tess.indexCount += 3;
    }
    tess.vertexCount += n;
  }
  Flush();
}

void RB_DrawDebugPolygonOutlines(const gfx_debug_globals_t &record, const float viewProjection[4][4]) {
  int n = 0;
  for (int p = 0; p < record.polyCount; ++p) {
    const gfx_debug_poly_t &poly = record.polys[p];
    const int count = poly.vertCount, f = poly.firstVert;
    // Comparing f with vertCount - count avoids the sum f + count, which could overflow for a bad
    // first index.
    if (count <= 0 || f < 0 || f > record.vertCount - count) continue;
    for (int j = 0; j < count; ++j) {
      // The first vertex is joined to the last, which closes the outline: four vertices give the
      // edges 3-0, 0-1, 1-2 and 2-3.
      const int prev = j == 0 ? count - 1 : j - 1;
      n = RB_AddDebugLineVerts(record.verts[f + prev], record.verts[f + j], poly.color, n, g_outlineScratch, 0,
                               viewProjection);
    }
  }
  if (n >= 2) RB_DrawDebugLines3D(n / 2, 1, g_outlineScratch, 0, viewProjection);
}

void RB_DrawDebugLineList(const gfx_debug_line_t *lines, int count, gfx_line_vert_t *buffer,
                          const float viewProjection[4][4]) {
  if (count <= 0) return;
  Flush();
  Set3D();
  // Runs of equal depth flag are drawn together in list order; flags 1, 1, 0, 1 make three draws
  // of 2, 1 and 1 lines. Reducing the flag to 0 or 1 keeps differing non-zero values from
  // splitting a run.
  int flag = lines[0].depthTest != 0, n = 0;
  for (int i = 0; i < count; ++i) {
    const int lineFlag = lines[i].depthTest != 0;
    if (lineFlag != flag) {
      if (n >= 2) RB_DrawDebugLines3D(n / 2, 1, buffer, flag, viewProjection);
      n = 0;
      flag = lineFlag;
    }
    n = RB_AddDebugLineVerts(lines[i].start, lines[i].end, lines[i].color, n, buffer, flag, viewProjection);
  }
  if (n >= 2) RB_DrawDebugLines3D(n / 2, 1, buffer, flag, viewProjection);
}

void RB_DrawDebugStringList(const gfx_debug_string_t *strings, int count, const gfx_view_parms_t &view) {
  if (count <= 0) return;
  Flush();
  Set3D();
  for (int i = 0; i < count; ++i) {
    const gfx_debug_string_t &s = strings[i];
    const uint32_t color = R_ConvertColorToBytes(s.color);
    float xAxis[3], yAxis[3];
    // Both axes come from the view, so the text faces the viewer at any angle. They are negated
    // because the text advances against axis[1] and its height runs against axis[2].
    for (int k = 0; k < 3; ++k) xAxis[k] = view.axis[1][k] * -s.scale, yAxis[k] = view.axis[2][k] * -s.scale;
    RB_DrawText3D(s.text, static_cast<int>(sizeof(s.text)), rgSmallDevFont, s.origin, xAxis, yAxis, color);
  }
  Flush();
}

void RB_DrawDebugPrimitives(gfx_debug_globals_t *record, const gfx_view_info_t &view, int sceneTimeMsec) {
  gfx_cmd_buf_source_state_t *outer = gfxCmdBufContext.source;
  gfx_cmd_buf_state_t *state = gfxCmdBufContext.state;
  // Whatever the caller had batched is drawn now, while its own target and draw input are still
  // current.
  Flush();
  // The batch draws into the frame buffer: selected first, since selecting a target later drops
  // the draw input's view mode (and with it the view's matrices).
  if (state && state->prim.device) R_SetRenderTarget(R_RENDERTARGET_FRAME_BUFFER, outer, state);
  // The view's own draw input; the register caches hold versions of another source.
  RB_InitSceneViewSource(view, *outer, &g_viewSource);
  gfxCmdBufContext.source = &g_viewSource;
  g_view = &view;
  const bool viewportDirty = backEnd.viewportDirty;
  backEnd.viewportDirty = false;
  if (state) {
    memset(state->vertexConstCache, 0, sizeof(state->vertexConstCache));
    memset(state->pixelConstCache, 0, sizeof(state->pixelConstCache));
  }
  const float(*vp)[4] = view.viewParms.viewProjectionMatrix;
  // Plumes add their scores to the record's strings, so this has to come before the string lists
  // are drawn below.
  RB_DrawPlumes(record, view.viewParms, sceneTimeMsec);
  if (record->polyCount != 0) {
    Flush();
    Set3D();
    RB_DrawDebugPolygons(*record);
    RB_DrawDebugPolygonOutlines(*record, vp);
    record->polyCount = 0;
  }
  RB_DrawDebugLineList(record->lines, record->lineCount, g_lineScratch, vp);
  RB_DrawDebugLineList(record->externLines, record->externLineCount, g_externLineScratch, vp);
  record->lineCount = 0;
  RB_DrawDebugStringList(record->strings, record->stringCount, view.viewParms);
  RB_DrawDebugStringList(record->externStrings, record->externStringCount, view.viewParms);
  // Remaining geometry must go out before the source is switched back, or it would be drawn with
  // the caller's matrices. The caches are then cleared again, as they now hold versions of
  // g_viewSource.
  Flush();
  if (state) {
    memset(state->vertexConstCache, 0, sizeof(state->vertexConstCache));
    memset(state->pixelConstCache, 0, sizeof(state->pixelConstCache));
  }
  gfxCmdBufContext.source = outer;
  g_view = nullptr;
  backEnd.viewportDirty = viewportDirty;
}

void RB_DrawFrameDebugPrimitives(const gfx_view_info_t &view) {
  if (R_DvarInt("developer", 0) == 0 || !backEnd.frame) return;
  // The record belongs to the frame the back end executes; no other thread writes it now.
  auto *frame = const_cast<gfx_backend_frame_t *>(backEnd.frame);
  RB_DrawDebugPrimitives(&frame->debugGlobals, view, view.sceneTimeMsec);
}

int RB_DrawDebugDisplays() {
  const float w = static_cast<float>(TargetWidth()), h = static_cast<float>(TargetHeight());
  int shown = 0;
  const int fbColor = R_DvarInt("r_showFbColorDebug", 0);
  if (fbColor == 1) {
    Flush();
    ShowFbColorDebugScreen(w, h);
    shown = 1;
  } else if (fbColor == 2) {
    Flush();
    ShowFbColorDebugFeedback(w, h);
    shown = 2;
  } else if (R_DvarInt("r_showFloatZDebug", 0) != 0) {
    // Without a float Z target nothing is drawn, and the cookie display is not tried in its place
    // even when sc_showDebug is set.
    if (gfxRenderTargets[R_RENDERTARGET_FLOAT_Z].color == 0) return 0;
    Flush();
    ShowFloatZDebug(w, h);
    shown = 3;
  } else if (R_DvarInt("sc_showDebug", 0) != 0) {
    Flush();
    ShowShadowCookieDebug(w, h);
    shown = 4;
  }
  if (shown) Flush();
  return shown;
}
