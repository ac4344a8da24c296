#pragma once
// Impact marks: the geometry inside a mark's cube (world surfaces and brush models, or static and
// animated models), clipped to the cube and handed as triangle fans to the caller's emitter.
#include <cstdint>

struct material_t;
struct gfx_world_t;
struct gfx_brush_model_t;
struct DObj;

constexpr int MARK_MAX_TRIANGLES = 255;
constexpr int MARK_MAX_VERTICES = 765;
constexpr int MARK_MAX_MODELS = 32;
constexpr int MARK_MAX_WORLD_SURFACES = 256;
constexpr int MARK_MAX_MODEL_SURFACES = 64;
// Model surface codes of a mark triangle.
constexpr uint8_t MARK_SURFACE_STATIC_MODEL = 0x40;
constexpr uint8_t MARK_SURFACE_ANIMATED_MODEL = 0xC0;

struct mark_vertex_t {
  float xyz[3];
  float lmapCoord[2];  // 0, 0 on models
  float normal[3];
};
static_assert(sizeof(mark_vertex_t) == 32);

struct mark_triangle_t {
  uint16_t indices[3];
  uint8_t lightmapIndex;  // 31 on models
  uint8_t primaryLightIndex;
  uint8_t reflectionProbeIndex;
  uint8_t modelSurface;  // 0 world and brush models; 0x40 | surface static, 0xC0 | surface animated
  uint16_t modelNumber;  // the static-model index or the animated model's entity number
};
static_assert(sizeof(mark_triangle_t) == 12);

struct mark_plane_t {
  float normal[3];
  float dist;
};

struct mark_dobj_entry_t {
  DObj *obj;
  const void *pose;  // the entity's placement, passed to the skeleton hook
  uint16_t entityNum;
};
struct mark_bmodel_entry_t {
  const gfx_brush_model_t *model;
  float origin[3];
  float angles[3];
  uint16_t value;
};

struct mark_query_t;
// The emitter receives the fans of one query step and the mark's origin and its two spanning axes in
// the space of the vertices.
typedef void (*mark_emitter_t)(int triCount, void *arg, const mark_triangle_t *tris, int vertCount,
                               const mark_vertex_t *verts, const mark_query_t *query, const float origin[3],
                               const float (*axis)[3]);

struct mark_query_t {
  float origin[3];
  float axis[3][3];  // axis[0]: the direction the mark faces
  float radius;
  const material_t *material;
  float mins[3], maxs[3];
  mark_plane_t planes[6];
  bool wantsLightmap, wantsProbe;
  float refPoint[3];
  float localOrigin[3];
  float localAxis[2][3];
  bool modelMode;
  int staticModelCount;
  uint16_t staticModels[MARK_MAX_MODELS];
  int dobjCount;
  mark_dobj_entry_t dobjs[MARK_MAX_MODELS];
  int bmodelCount;
  mark_bmodel_entry_t bmodels[MARK_MAX_MODELS];
  // Output of the query being run.
  mark_triangle_t *tris;
  int triCapacity, triCount;
  mark_vertex_t *verts;
  int vertCapacity, vertCount;
  mark_emitter_t emitter;
  void *emitterArg;
};

// The emitter the effects system supplies (null: queries find and clip, and nothing is emitted).
void R_SetMarkEmitter(mark_emitter_t emitter);
// The world queries mark (null: the loaded world).
void R_SetMarkWorld(const gfx_world_t *world);

void R_BeginMarkFragments(const material_t *material, const float refPoint[3], mark_query_t *query, bool modelMode,
                          const float origin[3], const float (*axis)[3], float radius);
bool R_MarkFragments_AddDObj(mark_query_t *query, const mark_dobj_entry_t *entry);
bool R_MarkFragments_AddBModel(mark_query_t *query, const mark_bmodel_entry_t *entry);
// Runs the query into `tris` (at least MARK_MAX_TRIANGLES) and the calling thread's own vertex
// buffer; false when the capacity ran out (fans emitted before stay).
bool R_MarkFragments(mark_query_t *query, mark_triangle_t *tris, void *emitterArg);
// The same with an emitter of the caller's own instead of the installed one.
bool R_MarkFragmentsWith(mark_query_t *query, mark_triangle_t *tris, mark_emitter_t emitter, void *emitterArg);

// A polygon of up to 9 vertices (position and three more floats, interpolated alike) clipped by one
// plane into `out`; returns the count left (0: dropped). Sides within 0.5 of the plane are on it.
constexpr int MARK_CLIP_MAX_VERTS = 9;
int R_ClipMarkPolyToPlane(const float (*in)[6], int count, const mark_plane_t &plane, float (*out)[6]);
// Whether a triangle stored as a, b, c faces the mark direction within 60 degrees.
bool R_MarkTriangleFacesMark(const float a[3], const float b[3], const float c[3], const float direction[3]);
// The unit vector of a packed normal (bytes x, y, z, w).
void R_MarkUnpackNormal(uint32_t packed, float out[3]);
