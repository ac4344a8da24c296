// The frame's code-mesh and mark-mesh geometry: reservations, records and their draw surfaces.
// Counts shared by the worker threads are atomic; a block's index and vertex reservations belong to
// the one worker command that writes the block in a frame.
#include "gfx/r_codemesh.h"

#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_material.h"
#include "gfx/r_ropes.h"
#include "gfx/r_warnings.h"
#include "gfx/rb_state.h"

namespace {
// The vertex storage holds floats: aligned for the writers' vertex records.
struct block_storage_t {
  alignas(16) uint16_t codeIndices[GFX_CODE_MESH_INDICES];
  // 16384 vertices of 32 bytes take 524288 bytes. The stride is a multiple of 16, so each
  // code-mesh vertex starts on a 16-byte boundary.
  alignas(16) uint8_t codeVerts[GFX_CODE_MESH_VERTS * GFX_CODE_MESH_VERT_STRIDE];
  alignas(16) uint16_t markIndices[GFX_MARK_MESH_INDICES];
  // A stride of 44 is no multiple of 16: only the block's start is 16-byte aligned, and later
  // vertices are sure of 4 bytes only.
  alignas(16) uint8_t markVerts[GFX_MARK_MESH_VERTS * GFX_MARK_MESH_VERT_STRIDE];
};
block_storage_t g_storage[2];
gfx_effects_geometry_t g_geometry[2];
// Index of the record being filled. It is a plain int that all the reservation functions read, so
// the switch must happen before the frame's workers start.
int g_current = 0;

void ResetBlock(gfx_dynamic_geometry_t *block, uint16_t *indices, uint32_t indexCapacity, uint8_t *verts,
                int vertCount, int stride) {
  block->indicesUsed = 0;
  block->indexCapacity = indexCapacity;
  block->indices = indices;
  block->vertsUsed = 0;
  // Capacity and use are both counted in bytes, while indices are counted in elements.
  block->vertCapacity = vertCount * stride;
  block->storage = verts;
  block->locked = nullptr;
  block->stride = stride;
}

// Rewires the blocks to their storage and zeroes the counts. Record arrays and vertex bytes keep
// their old contents, so a slot is meaningful only once it is taken and written again.
void ResetRecord(int index, int frameCount) {
  gfx_effects_geometry_t &g = g_geometry[index];
  block_storage_t &s = g_storage[index];
  g.frameCount = frameCount;
  ResetBlock(&g.codeMesh, s.codeIndices, GFX_CODE_MESH_INDICES, s.codeVerts, GFX_CODE_MESH_VERTS,
             GFX_CODE_MESH_VERT_STRIDE);
  ResetBlock(&g.markMesh, s.markIndices, GFX_MARK_MESH_INDICES, s.markVerts, GFX_MARK_MESH_VERTS,
             GFX_MARK_MESH_VERT_STRIDE);
  g.codeMeshCount.store(0);
  g.markMeshCount.store(0);
  g.codeMeshArgCount.store(0);
  g.cloudCount.store(0);
}

// Runs during static initialisation, after the arrays above, so both records have storage pointers
// and a non-zero stride before the first frame begins. ReserveVerts divides by that stride.
[[maybe_unused]] const bool g_initialised = [] {
  ResetRecord(0, 0);
  ResetRecord(1, 0);
  return true;
}();

// The whole buffer is locked: with nothing used yet the old contents are discarded, otherwise the
// lock promises not to overwrite what the frame already wrote. The stand-in keeps its storage.
void Lock(gfx_dynamic_geometry_t *block) { block->locked = block->storage; }

// A refused request leaves the block unchanged, so a smaller one can still succeed: with 61438 of
// 61440 indices used, 6 are refused but 2 fit. The count is not atomic and relies on the block
// having one writer.
bool ReserveIndices(gfx_dynamic_geometry_t *block, int count, uint16_t **indices, int warning) {
  if (count < 0 || block->indicesUsed + static_cast<uint32_t>(count) > block->indexCapacity) {
    R_WarnOncePerFrame(warning);
    return false;
  }
  *indices = block->indices + block->indicesUsed;
  block->indicesUsed += static_cast<uint32_t>(count);
  return true;
}

// Hands out a vertex number, not an address. With a stride of 32 and 64 bytes used, a request for
// 4 vertices raises the use to 192 and returns first vertex 2.
bool ReserveVerts(gfx_dynamic_geometry_t *block, int count, uint16_t *firstVertex, int warning) {
  // The amount stays added when it overflows, so every later reservation of the frame fails too.
  const int64_t before = block->vertsUsed;
  // The sum is made in 64 bits so a large count cannot wrap, and a negative count adds nothing, so
  // the use never moves backwards.
  const int64_t after = before + static_cast<int64_t>(count < 0 ? 0 : count) * block->stride;
  // Clamping keeps the stored use from turning negative, which would let a later request pass the
  // capacity test.
  block->vertsUsed = after > INT32_MAX ? INT32_MAX : static_cast<int32_t>(after);
  if (count < 0 || after > block->vertCapacity) {
    R_WarnOncePerFrame(warning);
    return false;
  }
  *firstVertex = static_cast<uint16_t>(before / block->stride);
  return true;
}

// The partial list of a material's sort: +1 for sort 48, +2 for sort 24.
int ListOfSort(const material_t *material, int base) {
  // With base 13, sort 48 gives list 14, sort 24 gives 15 and other sorts stay in 13. Each base
  // therefore needs three consecutive lists, as 13 and 16 have.
  const uint8_t sort = Material_SortKey(material);
  return base + (sort == 48 ? 1 : sort == 24 ? 2 : 0);
}

bool IsEffectMaterial(const material_t *material) {
  return material && Material_HasTechnique(material, gfxEmissiveTechType) &&
         !(Material_Flags(material) & MTL_FLAG_WORLD);
}

void WarnNonEffect(const material_t *material, const char *geometryName) {
  // Either setting being non-zero silences the warning.
  if (R_DvarInt("r_fullbright", 0) || R_DvarInt("r_lightConflicts", 0)) return;
  R_WarnOncePerFrame(R_WARN_NON_EFFECT_MATERIAL, material && material->name ? material->name : "",
                     geometryName ? geometryName : "");
}

// The next record slot of a count shared by the workers, or false (the count is left past the
// limit, so the refusal repeats for the rest of the frame).
bool TakeSlot(std::atomic<uint32_t> *count, uint32_t limit, int warning, uint32_t *slot) {
  *slot = count->fetch_add(1);
  // The atomic add gives each thread its own slot. With a limit of 2048, slot 2047 is the last one
  // accepted. The count can end above the limit, so code that walks the records must clamp it.
  if (*slot < limit) return true;
  R_WarnOncePerFrame(warning);
  return false;
}
}  // namespace

gfx_effects_geometry_t *R_EffectsGeometryOf(int index) { return &g_geometry[index & 1]; }
gfx_effects_geometry_t *R_EffectsGeometry() { return &g_geometry[g_current]; }

// Only the chosen record is reset. The other keeps its blocks and records, reachable through
// R_EffectsGeometryOf, until its own turn.
void R_BeginEffectsGeometryFrame(int index, int frameCount) {
  g_current = index & 1;
  ResetRecord(g_current, frameCount);
  R_ClearRopes();
}

// Locking leaves the used amounts alone, so a second lock in the same frame carries on after the
// vertices already reserved.
void R_LockDynamicVertexBuffer() { Lock(&R_EffectsGeometry()->codeMesh); }
void R_UnlockDynamicVertexBuffer() { R_EffectsGeometry()->codeMesh.locked = nullptr; }
void R_LockMarkMeshVertexBuffer() { Lock(&R_EffectsGeometry()->markMesh); }
void R_UnlockMarkMeshVertexBuffer() { R_EffectsGeometry()->markMesh.locked = nullptr; }

bool R_ReserveCodeMeshIndices(int count, uint16_t **indices) {
  return ReserveIndices(&R_EffectsGeometry()->codeMesh, count, indices, R_WARN_CODE_MESH_INDEX_LIMIT);
}
bool R_ReserveCodeMeshVerts(int count, uint16_t *firstVertex) {
  return ReserveVerts(&R_EffectsGeometry()->codeMesh, count, firstVertex, R_WARN_CODE_MESH_VERT_LIMIT);
}
bool R_ReserveMarkMeshIndices(int count, uint16_t **indices) {
  return ReserveIndices(&R_EffectsGeometry()->markMesh, count, indices, R_WARN_MARK_MESH_INDEX_LIMIT);
}
bool R_ReserveMarkMeshVerts(int count, uint16_t *firstVertex) {
  return ReserveVerts(&R_EffectsGeometry()->markMesh, count, firstVertex, R_WARN_MARK_MESH_VERT_LIMIT);
}

// Reserves a contiguous run without ever pushing the count past the limit. With 250 of 256 used, a
// request for 6 gets slots 250 to 255, while a request for 7 is refused and leaves 250.
bool R_ReserveCodeMeshArgs(int count, uint32_t *firstSlot) {
  std::atomic<uint32_t> &used = R_EffectsGeometry()->codeMeshArgCount;
  uint32_t old = used.load();
  for (;;) {
    if (count < 0 || old + static_cast<uint32_t>(count) > GFX_CODE_MESH_ARGS_LIMIT) {
      R_WarnOncePerFrame(R_WARN_CODE_MESH_ARGS_LIMIT);
      return false;
    }
    // A failed exchange loads the current count into old, so the limit is tested again against
    // what other threads have taken.
    if (used.compare_exchange_weak(old, old + static_cast<uint32_t>(count))) break;
  }
  *firstSlot = old;
  return true;
}

uint8_t *R_CodeMeshVertex(uint32_t vertex) {
  gfx_dynamic_geometry_t &b = R_EffectsGeometry()->codeMesh;
  // The bound is the block's capacity, not the reserved amount: callers must stay inside their own
  // reservation.
  if (vertex >= static_cast<uint32_t>(GFX_CODE_MESH_VERTS)) return nullptr;
  return (b.locked ? b.locked : b.storage) + static_cast<size_t>(vertex) * GFX_CODE_MESH_VERT_STRIDE;
}
uint8_t *R_MarkMeshVertex(uint32_t vertex) {
  gfx_dynamic_geometry_t &b = R_EffectsGeometry()->markMesh;
  if (vertex >= static_cast<uint32_t>(GFX_MARK_MESH_VERTS)) return nullptr;
  return (b.locked ? b.locked : b.storage) + static_cast<size_t>(vertex) * GFX_MARK_MESH_VERT_STRIDE;
}
uint32_t R_CodeMeshIndexOffset(const uint16_t *indices) {
  // The pointer must come from the current record's block. The subtraction counts elements, so the
  // result is an index number and not a byte offset.
  return static_cast<uint32_t>(indices - R_EffectsGeometry()->codeMesh.indices);
}
uint32_t R_MarkMeshIndexOffset(const uint16_t *indices) {
  return static_cast<uint32_t>(indices - R_EffectsGeometry()->markMesh.indices);
}

void R_AddCodeMeshDrawSurf(const material_t *material, uint32_t value, uint32_t firstIndex, uint16_t first16,
                           uint16_t second16, const char *geometryName, int listBase) {
  // The material is tested before a slot is taken, so a refused mesh uses up none of the limit.
  if (!IsEffectMaterial(material)) {
    WarnNonEffect(material, geometryName);
    return;
  }
  gfx_effects_geometry_t *g = R_EffectsGeometry();
  uint32_t slot;
  if (!TakeSlot(&g->codeMeshCount, GFX_CODE_MESH_LIMIT, R_WARN_CODE_MESH_LIMIT, &slot)) return;
  // Index 12 becomes triangle 4. The division drops any remainder, so firstIndex must be a
  // multiple of three.
  g->codeMeshes[slot] = {firstIndex / 3, value, {first16, second16}, 0};
  gfx_draw_surf_t *surf = R_AllocListDrawSurf(ListOfSort(material, listBase));
  if (!surf) return;
  // The object field carries the slot, which ties the draw surface back to its record.
  gfx_draw_surf_t key = R_SetDrawSurfField(Material_KeyTemplate(material), DRAWSURF_OBJECT_SHIFT,
                                           DRAWSURF_OBJECT_BITS, slot);
  *surf = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_CODE_MESH);
}

void R_AddRopeMeshDrawSurf(const material_t *material, uint32_t value, uint32_t firstIndex, uint16_t value16,
                           uint8_t primaryLight) {
  if (!material) return;
  gfx_effects_geometry_t *g = R_EffectsGeometry();
  uint32_t slot;
  // Ropes draw their slots from the same count and array as the code meshes, so both share one
  // limit.
  if (!TakeSlot(&g->codeMeshCount, GFX_CODE_MESH_LIMIT, R_WARN_CODE_MESH_LIMIT, &slot)) return;
  g->codeMeshes[slot] = {firstIndex / 3, value, {value16, 1}, 0};
  gfx_draw_surf_t *surf = R_AllocListDrawSurf(GFX_ROPE_MESH_LIST);
  if (!surf) return;
  gfx_draw_surf_t key = Material_KeyTemplate(material);
  key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, slot);
  key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_ROPE_MESH);
  key = R_SetDrawSurfField(key, DRAWSURF_PREPASS_SHIFT, DRAWSURF_PREPASS_BITS, 3);
  *surf = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, primaryLight);
}

void R_AddMarkMeshDrawSurf(const float origin[3], const material_t *material, const gfx_mark_lighting_t *lighting,
                           uint32_t value, uint32_t firstIndex) {
  // Sort 24 itself is accepted and lands in list 8 through ListOfSort, sort 48 in list 7.
  if (!material || !Material_HasTechnique(material, gfxLitTechType) || Material_SortKey(material) < 24) {
    R_WarnOncePerFrame(R_WARN_NON_IMPACT_MARK_MATERIAL, material && material->name ? material->name : "");
    return;
  }
  gfx_effects_geometry_t *g = R_EffectsGeometry();
  uint32_t slot;
  if (!TakeSlot(&g->markMeshCount, GFX_MARK_MESH_LIMIT, R_WARN_MARK_MESH_LIMIT, &slot)) return;
  gfx_mark_mesh_record_t &r = g->markMeshes[slot];
  r.firstTri = firstIndex / 3;
  r.value = value;
  // Origin and lighting are copied into the record and key, so the caller's data need not outlive
  // the call. Neither pointer is tested for null.
  memcpy(r.origin, origin, sizeof(r.origin));
  r.modelValue = lighting->value16;
  r.lightingValue = lighting->value8;
  r.pad = 0;
  gfx_draw_surf_t *surf = R_AllocListDrawSurf(ListOfSort(material, GFX_MARK_MESH_LIST));
  if (!surf) return;
  gfx_draw_surf_t key = Material_KeyTemplate(material);
  key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, slot);
  // The mask keeps the low five bits: 37 would be stored as 5.
  key = R_SetDrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, lighting->lightmapIndex & 31);
  key = R_SetDrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS,
                           lighting->reflectionProbeIndex);
  key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS,
                           lighting->primaryLightIndex);
  *surf = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_MARK_MESH);
}

bool R_AddParticleCloudDrawSurf(const material_t *material, uint32_t cloudIndex) {
  // Unlike IsEffectMaterial, this test ignores the world flag.
  if (!material || !Material_HasTechnique(material, gfxEmissiveTechType)) {
    WarnNonEffect(material, "UNKNOWN-FX");
    return false;
  }
  gfx_draw_surf_t *surf = R_AllocListDrawSurf(ListOfSort(material, GFX_CODE_MESH_LIST_EMISSIVE));
  // A full list still counts as success, because false is reserved for a refused material.
  // R_AddParticleCloudToScene then still returns a record.
  if (!surf) return true;
  gfx_draw_surf_t key = R_SetDrawSurfField(Material_KeyTemplate(material), DRAWSURF_OBJECT_SHIFT,
                                           DRAWSURF_OBJECT_BITS, cloudIndex);
  *surf = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_PARTICLE_CLOUD);
  return true;
}

gfx_particle_cloud_record_t *R_AddParticleCloudToScene(const material_t *material) {
  gfx_effects_geometry_t *g = R_EffectsGeometry();
  const uint32_t slot = g->cloudCount.fetch_add(1);
  if (slot >= GFX_PARTICLE_CLOUD_LIMIT) {
    // Unlike TakeSlot, the refused add is taken back, so the count settles at the limit again.
    g->cloudCount.fetch_sub(1);
    R_WarnOncePerFrame(R_WARN_PARTICLE_CLOUD_LIMIT);
    return nullptr;
  }
  if (!R_AddParticleCloudDrawSurf(material, slot)) return nullptr;
  gfx_particle_cloud_record_t *cloud = &g->clouds[slot];
  // The slot may hold a cloud from an earlier frame, since the reset clears only the count. The
  // caller receives a zeroed record to fill in.
  memset(cloud, 0, sizeof(*cloud));
  return cloud;
}
