#pragma once
// The debug primitives of a frame record: lines, boxes, polygons, strings and plumes added by any
// thread during the frame, and the client's and server's lists copied in at its end.
#include <cstdint>

#include "gfx/gfx_public.h"

constexpr int GFX_DEBUG_VERT_LIMIT = 4096;
constexpr int GFX_DEBUG_POLY_LIMIT = 512;
constexpr int GFX_DEBUG_STRING_LIMIT = 4096;
constexpr int GFX_DEBUG_LINE_LIMIT = 16384;
constexpr int GFX_DEBUG_PLUME_LIMIT = 4096;

struct gfx_debug_poly_t {
  float color[4];
  int firstVert;
  int vertCount;
};
static_assert(sizeof(gfx_debug_line_t) == 44 && sizeof(gfx_debug_string_t) == 128 && sizeof(gfx_debug_poly_t) == 24 &&
              sizeof(gfx_debug_plume_t) == 40);

// Seven groups of {buffer, count, limit}. The copied groups have no fixed limit: their buffers are
// sized from the counts being copied (their limit is the capacity held).
struct gfx_debug_globals_t {
  float (*verts)[3] = nullptr;
  int vertCount = 0, vertLimit = GFX_DEBUG_VERT_LIMIT;
  gfx_debug_poly_t *polys = nullptr;
  int polyCount = 0, polyLimit = GFX_DEBUG_POLY_LIMIT;
  gfx_debug_string_t *strings = nullptr;
  int stringCount = 0, stringLimit = GFX_DEBUG_STRING_LIMIT;
  gfx_debug_string_t *externStrings = nullptr;
  int externStringCount = 0, externStringLimit = 0;
  gfx_debug_line_t *lines = nullptr;
  int lineCount = 0, lineLimit = GFX_DEBUG_LINE_LIMIT;
  gfx_debug_line_t *externLines = nullptr;
  int externLineCount = 0, externLineLimit = 0;
  gfx_debug_plume_t *plumes = nullptr;
  int plumeCount = 0, plumeLimit = GFX_DEBUG_PLUME_LIMIT;
};

void R_AddDebugLine(gfx_debug_globals_t *record, const float *start, const float *end, const float *color);
void R_AddDebugBox(gfx_debug_globals_t *record, const float *mins, const float *maxs, const float *color);
void R_AddDebugPolygon(gfx_debug_globals_t *record, int vertCount, const float (*verts)[3]);
void R_AddDebugString(gfx_debug_globals_t *record, const float *origin, const float *color, float scale,
                      const char *text);
void R_CopyDebugStrings(gfx_debug_globals_t *record, const gfx_debug_source_t &client, const gfx_debug_source_t &server);
void R_CopyDebugLines(gfx_debug_globals_t *record, const gfx_debug_source_t &client, const gfx_debug_source_t &server);
// Expires the global plume list at the scene time, then copies what is left into the record.
void R_CopyDebugPlumes(gfx_debug_globals_t *record, int sceneTimeMsec);
// Counts back to zero for a record the front end starts filling; the buffers stay.
void R_ResetDebugGlobals(gfx_debug_globals_t *record);
void R_FreeDebugGlobals(gfx_debug_globals_t *record);
// The end-of-frame copies of the frame record being filled: the hook's lists and the plumes.
void R_CopyFrameDebugPrimitives(gfx_debug_globals_t *record, int sceneTimeMsec);
