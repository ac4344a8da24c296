#pragma once
// Geometry the CPU writes every frame (effect sprites and trails, quad stamps, ropes, impact marks,
// particle clouds): the frame's code-mesh and mark-mesh buffers, their reservations, the small
// per-frame records the back end reads and the functions that add their draw surfaces.
#include <atomic>
#include <cstdint>

#include "gfx/gfx_public.h"

struct material_t;

// The two dynamic blocks of a frame record.
constexpr int GFX_CODE_MESH_VERTS = 16384;
constexpr int GFX_CODE_MESH_VERT_STRIDE = 32;
constexpr uint32_t GFX_CODE_MESH_INDICES = 61440;
constexpr int GFX_MARK_MESH_VERTS = 6144;
constexpr int GFX_MARK_MESH_VERT_STRIDE = 44;
constexpr uint32_t GFX_MARK_MESH_INDICES = 9216;
// Per-frame record limits.
constexpr uint32_t GFX_CODE_MESH_LIMIT = 2048;
constexpr uint32_t GFX_MARK_MESH_LIMIT = 1536;
constexpr uint32_t GFX_CODE_MESH_ARGS_LIMIT = 256;
constexpr uint32_t GFX_PARTICLE_CLOUD_LIMIT = 256;
// Partial-list bases of code meshes: the emissive stage and the reflected emissive stage.
constexpr int GFX_CODE_MESH_LIST_EMISSIVE = 13;
constexpr int GFX_CODE_MESH_LIST_REFLECTED = 16;
constexpr int GFX_MARK_MESH_LIST = 6;
constexpr int GFX_ROPE_MESH_LIST = 9;

// One block: the index storage and the vertex buffer with the pointer it is locked at (the
// platform layer's stand-in for a mapped device buffer is the record's own storage).
struct gfx_dynamic_geometry_t {
  uint32_t indicesUsed;
  uint32_t indexCapacity;
  uint16_t *indices;
  int32_t vertsUsed;  // bytes
  int32_t vertCapacity;
  uint8_t *storage;
  uint8_t *locked;  // null while the buffer is not locked
  int32_t stride;
};

// The caller's values are what the back end draws the mesh with: the 32-bit value is the mesh's
// triangle count, the 16-bit ones its first argument slot and argument count (a rope: its
// light-grid colour index and 1).
struct gfx_code_mesh_record_t {
  uint32_t firstTri;
  uint32_t value;
  uint16_t value16[2];
  uint32_t pad;
};
static_assert(sizeof(gfx_code_mesh_record_t) == 16);

struct gfx_mark_mesh_record_t {
  uint32_t firstTri;
  uint32_t value;  // the mark's triangle count
  float origin[3];
  uint16_t modelValue;
  uint8_t lightingValue;
  uint8_t pad;
};
static_assert(sizeof(gfx_mark_mesh_record_t) == 24);

// The lighting a mark lies in, given by the caller per mark.
struct gfx_mark_lighting_t {
  uint8_t lightmapIndex;  // low 5 bits
  uint8_t primaryLightIndex;
  uint8_t reflectionProbeIndex;
  uint8_t value8;    // stored in the mark-mesh record
  uint16_t value16;  // stored in the mark-mesh record
};

// A particle cloud's record (gfx_particle_cloud_record_t) is the scene's: see gfx_public.h.

// The dynamic geometry of one frame record.
struct gfx_effects_geometry_t {
  int frameCount;
  gfx_dynamic_geometry_t codeMesh;
  gfx_dynamic_geometry_t markMesh;
  std::atomic<uint32_t> codeMeshCount;
  gfx_code_mesh_record_t codeMeshes[GFX_CODE_MESH_LIMIT];
  std::atomic<uint32_t> markMeshCount;
  gfx_mark_mesh_record_t markMeshes[GFX_MARK_MESH_LIMIT];
  std::atomic<uint32_t> codeMeshArgCount;
  float codeMeshArgs[GFX_CODE_MESH_ARGS_LIMIT][4];
  std::atomic<uint32_t> cloudCount;
  gfx_particle_cloud_record_t clouds[GFX_PARTICLE_CLOUD_LIMIT];
};

// The record of frame index 0 or 1, and the one the front end fills.
gfx_effects_geometry_t *R_EffectsGeometryOf(int index);
gfx_effects_geometry_t *R_EffectsGeometry();
// The record switch: the front end now fills record `index` of frame `frameCount`; its blocks and
// counts start empty and unlocked.
void R_BeginEffectsGeometryFrame(int index, int frameCount);

// Locks the whole vertex buffer of a block (discard when nothing is used yet, else no-overwrite)
// and stores the pointer; the unlocks forget it.
void R_LockDynamicVertexBuffer();
void R_UnlockDynamicVertexBuffer();
void R_LockMarkMeshVertexBuffer();
void R_UnlockMarkMeshVertexBuffer();

// Reservations in the code-mesh block, by the one writer of the block in a frame.
bool R_ReserveCodeMeshIndices(int count, uint16_t **indices);
bool R_ReserveCodeMeshVerts(int count, uint16_t *firstVertex);
// Any thread: `count` argument slots of four floats.
bool R_ReserveCodeMeshArgs(int count, uint32_t *firstSlot);
// Reservations in the mark-mesh block, by its one writer.
bool R_ReserveMarkMeshIndices(int count, uint16_t **indices);
bool R_ReserveMarkMeshVerts(int count, uint16_t *firstVertex);
// The address of vertex `vertex` of a block (null past its end).
uint8_t *R_CodeMeshVertex(uint32_t vertex);
uint8_t *R_MarkMeshVertex(uint32_t vertex);
// The first index of storage `indices` in its block (the record's first triangle is this / 3).
uint32_t R_CodeMeshIndexOffset(const uint16_t *indices);
uint32_t R_MarkMeshIndexOffset(const uint16_t *indices);

void R_AddCodeMeshDrawSurf(const material_t *material, uint32_t value, uint32_t firstIndex, uint16_t first16,
                           uint16_t second16, const char *geometryName, int listBase);
void R_AddRopeMeshDrawSurf(const material_t *material, uint32_t value, uint32_t firstIndex, uint16_t value16,
                           uint8_t primaryLight);
void R_AddMarkMeshDrawSurf(const float origin[3], const material_t *material, const gfx_mark_lighting_t *lighting,
                           uint32_t value, uint32_t firstIndex);
// The draw surface of reserved cloud `cloudIndex`; false when the material is refused.
bool R_AddParticleCloudDrawSurf(const material_t *material, uint32_t cloudIndex);

// Until the effects system draws, the renderer writes the least effects' sprite list as
// camera-facing quads ("fx verts") and lays its impact marks into the mark meshes ("mark verts").
void R_AddLeastEffectSprites();
void R_AddLeastEffectMarks();
// The 44-byte mark-mesh vertex.
struct gfx_mark_mesh_vertex_t {
  float xyz[3];
  float binormalSign;
  uint8_t color[4];  // blue, green, red, alpha
  float texCoord[2];
  float lmapCoord[2];
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(gfx_mark_mesh_vertex_t) == 44);
