#pragma once
// The render thread's drawing of a frame's debug primitives over a scene view, and the full-screen
// debug displays at the end of a view.
#include <cstdint>

#include "gfx/r_debug.h"

struct gfx_view_info_t;
struct gfx_view_parms_t;

// One world line vertex, as the world-line drawer reads it.
struct gfx_line_vert_t {
  float xyz[3];
  uint32_t color;  // bytes B, G, R, A
};
static_assert(sizeof(gfx_line_vert_t) == 16, "the line vertex is 16 bytes");
constexpr int GFX_DEBUG_LINE_SCRATCH_VERTS = 2725;

// World lines: each pair of vertices projected with the view-projection matrix and widened to
// `width` pixels on the current target; "$line" when `depthTest` is not 0, else "$line_nodepth".
void RB_DrawDebugLines3D(int lineCount, float width, const gfx_line_vert_t *verts, int depthTest,
                         const float viewProjection[4][4]);

// Appends the line (white without a colour) to `buffer`, drawing the buffer first when it is full;
// returns the new vertex count.
int RB_AddDebugLineVerts(const float *start, const float *end, const float *color, int vertCount,
                         gfx_line_vert_t *buffer, int depthTest, const float viewProjection[4][4]);

// The record's plumes, polygons, lines and strings over the view, at the scene time `sceneTimeMsec`.
// The view's matrices and scene viewport are used while drawing; the caller's draw input is restored.
void RB_DrawDebugPrimitives(gfx_debug_globals_t *record, const gfx_view_info_t &view, int sceneTimeMsec);
// The steps of it, for the view's axes and matrices.
void RB_DrawPlumes(gfx_debug_globals_t *record, const gfx_view_parms_t &view, int sceneTimeMsec);
void RB_DrawDebugPolygons(const gfx_debug_globals_t &record);
void RB_DrawDebugPolygonOutlines(const gfx_debug_globals_t &record, const float viewProjection[4][4]);
void RB_DrawDebugLineList(const gfx_debug_line_t *lines, int count, gfx_line_vert_t *buffer,
                          const float viewProjection[4][4]);
void RB_DrawDebugStringList(const gfx_debug_string_t *strings, int count, const gfx_view_parms_t &view);

// The debug primitives of the back end's current frame over `view` while `developer` is on.
void RB_DrawFrameDebugPrimitives(const gfx_view_info_t &view);

// At most one full-screen display, by r_showFbColorDebug, r_showFloatZDebug and sc_showDebug; the
// current target's size is W x H. Returns which was drawn: 0 none, 1 "Screen", 2 "Feedback",
// 3 float Z, 4 shadow cookies.
int RB_DrawDebugDisplays();
