#pragma once
// Draw surfaces: the 64-bit key that is at once the sort order and the whole description of a draw,
// the frame's surface data stream, the 40 partial lists, their sorts and the merge into the frame's
// draw-surface array. The back end's list walk reads the same fields.
#include <atomic>
#include <cstdint>

typedef uint64_t gfx_draw_surf_t;

// Fields from the least significant bit: shift and width.
constexpr int DRAWSURF_OBJECT_SHIFT = 0, DRAWSURF_OBJECT_BITS = 16;
constexpr int DRAWSURF_FADE_SHIFT = 16, DRAWSURF_FADE_BITS = 4;
constexpr int DRAWSURF_LIGHTMAP_SHIFT = 20, DRAWSURF_LIGHTMAP_BITS = 5;
constexpr int DRAWSURF_REFLECTION_PROBE_SHIFT = 25, DRAWSURF_REFLECTION_PROBE_BITS = 8;
constexpr int DRAWSURF_MATERIAL_SHIFT = 33, DRAWSURF_MATERIAL_BITS = 11;
constexpr int DRAWSURF_PREPASS_SHIFT = 44, DRAWSURF_PREPASS_BITS = 2;
constexpr int DRAWSURF_PRIMARY_LIGHT_SHIFT = 46, DRAWSURF_PRIMARY_LIGHT_BITS = 8;
constexpr int DRAWSURF_SURF_TYPE_SHIFT = 54, DRAWSURF_SURF_TYPE_BITS = 4;
constexpr int DRAWSURF_PRIMARY_SORT_SHIFT = 58, DRAWSURF_PRIMARY_SORT_BITS = 6;
constexpr uint64_t DrawSurfMask(int shift, int bits) { return ((uint64_t{1} << bits) - 1) << shift; }
constexpr uint64_t DRAWSURF_OBJECT_MASK = DrawSurfMask(DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
constexpr uint64_t DRAWSURF_FADE_MASK = DrawSurfMask(DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS);
constexpr uint64_t DRAWSURF_LIGHTMAP_MASK = DrawSurfMask(DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS);
constexpr uint64_t DRAWSURF_REFLECTION_PROBE_MASK =
    DrawSurfMask(DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS);
constexpr uint64_t DRAWSURF_MATERIAL_MASK = DrawSurfMask(DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS);
constexpr uint64_t DRAWSURF_PREPASS_MASK = DrawSurfMask(DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS);
constexpr uint64_t DRAWSURF_PRIMARY_LIGHT_MASK =
    DrawSurfMask(DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS);
constexpr uint64_t DRAWSURF_SURF_TYPE_MASK = DrawSurfMask(DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS);
constexpr uint64_t DRAWSURF_PRIMARY_SORT_MASK =
    DrawSurfMask(DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS);
// The material template's bit 20: the material casts shadows.
constexpr uint64_t DRAWSURF_SHADOW_CASTER_BIT = uint64_t{1} << 20;
// Key bit 21: the surface is drawn with its charred techniques.
constexpr uint64_t DRAWSURF_CHARRED_BIT = uint64_t{1} << 21;
// Model generators draw an entity one sort step earlier by subtracting this.
constexpr uint64_t DRAWSURF_PRIMARY_SORT_ONE = uint64_t{1} << DRAWSURF_PRIMARY_SORT_SHIFT;

inline uint32_t R_DrawSurfField(gfx_draw_surf_t surf, int shift, int bits) {
  return static_cast<uint32_t>((surf >> shift) & ((uint64_t{1} << bits) - 1));
}
// Clears the field and ORs the value in (never adds into a field).
inline gfx_draw_surf_t R_SetDrawSurfField(gfx_draw_surf_t surf, int shift, int bits, uint32_t value) {
  const uint64_t mask = DrawSurfMask(shift, bits);
  return (surf & ~mask) | ((static_cast<uint64_t>(value) << shift) & mask);
}

enum gfx_surf_type_t : int {
  GFX_SURF_TRIANGLES = 0,
  GFX_SURF_TRIANGLES_PRETESS = 1,
  GFX_SURF_SMODEL_RIGID = 2,
  GFX_SURF_SMODEL_PRETESS = 3,
  GFX_SURF_SMODEL_CACHED = 4,
  GFX_SURF_SMODEL_SKINNED = 5,
  GFX_SURF_BMODEL = 6,
  GFX_SURF_XMODEL_RIGID = 7,
  GFX_SURF_XMODEL_RIGID_SKINNED = 8,
  GFX_SURF_XMODEL_SKINNED = 9,
  GFX_SURF_XMODEL_WATER = 10,
  GFX_SURF_CODE_MESH = 11,
  GFX_SURF_MARK_MESH = 12,
  GFX_SURF_PARTICLE_CLOUD = 13,
  GFX_SURF_ROPE_MESH = 14,
  GFX_SURF_TYPE_COUNT = 15,
};

// The frame's draw-surface array and surface data stream, one per frame record.
constexpr int GFX_MAX_DRAWSURFS = 32768;
constexpr uint32_t GFX_SURF_DATA_WORDS = 65536;
constexpr uint32_t GFX_PRETESS_INDICES = 0x40000;
constexpr uint32_t GFX_SURF_DATA_CHUNK = 512;
struct gfx_frame_surfaces_t {
  gfx_draw_surf_t drawSurfs[GFX_MAX_DRAWSURFS];
  int32_t drawSurfCount;
  uint32_t surfData[GFX_SURF_DATA_WORDS];
  std::atomic<uint32_t> surfDataUsed;
  // The frame's pre-tessellated indices (r_pretess): world surfaces' indices, rebased onto the
  // world's vertices, that the back end draws in one range a group.
  uint16_t preTessIndices[GFX_PRETESS_INDICES];
  std::atomic<uint32_t> preTessIndexCount;
};
// The storage of frame record `index` (0 or 1), and the front end's current one.
gfx_frame_surfaces_t *R_FrameSurfacesOf(int index);
gfx_frame_surfaces_t *R_FrameSurfaces();
// Empties a record's array and stream (the front end starts filling it).
void R_ResetFrameSurfaces(gfx_frame_surfaces_t *surfaces);

constexpr int GFX_PARTIAL_LIST_COUNT = 40;
struct gfx_draw_surf_partial_lists_t {
  int32_t capacity[GFX_PARTIAL_LIST_COUNT];
  std::atomic<int32_t> count[GFX_PARTIAL_LIST_COUNT];
  gfx_draw_surf_t *buffer[GFX_PARTIAL_LIST_COUNT];
};
extern gfx_draw_surf_partial_lists_t gfx_draw_surf_partial_lists;
// Capacities and buffers of the 40 lists (device start-up), and their counts back to 0 (every view).
void R_InitDrawSurfLists();
void R_ResetDrawSurfLists();

// A list being filled by one writer.
struct gfx_draw_surf_list_t {
  gfx_draw_surf_t *current;
  gfx_draw_surf_t *end;
};
// A writer over partial list `index` from its start; R_EndDrawSurfList stores its count.
gfx_draw_surf_list_t R_BeginDrawSurfList(int index);
void R_EndDrawSurfList(int index, const gfx_draw_surf_list_t &list);

constexpr uint64_t DRAWSURF_NO_RUN = ~uint64_t{0};
// A writer's state in the surface data stream; starts as {0, 0, DRAWSURF_NO_RUN}.
struct gfx_draw_surf_run_t {
  uint32_t current;
  uint32_t wordsLeft;
  uint64_t key;
};
// 1 when the caller may write `words` words at run->current (then advances current and lowers
// wordsLeft by what it wrote), 0 when the surface is dropped. Requests of a whole chunk or more
// are refused: a run keeps a word of its chunk for its terminating 0.
int R_AllocDrawSurf(gfx_draw_surf_run_t *run, gfx_draw_surf_list_t *list, gfx_draw_surf_t key, uint32_t words);
// Ends the open run with its 0 word.
void R_EndDrawSurfRun(gfx_draw_surf_run_t *run);
// One slot of a list that several threads write, or null when it is full.
gfx_draw_surf_t *R_AllocListDrawSurf(int index);

void R_SortDrawSurfs(int count, gfx_draw_surf_t *surfs);
// Primary sort descending, the other 58 bits ascending.
void R_SortDrawSurfsPrimaryDescending(int count, gfx_draw_surf_t *surfs);
// Appends lists first .. first + count - 1 to the frame's draw-surface array, merged by primary sort.
void R_MergeDrawSurfLists(int first, int count);
