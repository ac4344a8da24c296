#pragma once
// The world load's shared state and helpers: the lump readers, the load scratch and the steps that
// live in the lightmap, light-grid and static-model files.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "gfx/gfx_world.h"
#include "universal/universal_public.h"

// Map-file lumps the renderer reads.
enum r_world_lump_t : uint32_t {
  RL_MATERIALS = 0,
  RL_LIGHTMAPS = 1,
  RL_LIGHTGRID_ENTRIES = 2,
  RL_LIGHTGRID_COLORS = 3,
  RL_SURFACES = 9,
  RL_VERTICES = 10,
  RL_INDICES = 11,
  RL_CULL_GROUPS = 12,
  RL_CULL_GROUP_INDICES = 13,
  RL_PORTAL_VERTICES = 19,
  RL_AABB_TREES = 24,
  RL_CELLS = 25,
  RL_PORTALS = 26,
  RL_NODES = 27,
  RL_LEAFS = 28,
  RL_MODELS = 37,
  RL_ENTITIES = 39,
  RL_REFLECTION_PROBES = 41,
  RL_LAYER_DATA = 42,
  RL_LIGHTGRID_HEADER = 44,
  RL_LIGHTGRID_ROWS = 45,
  RL_LOD_GROUPS = 59,
  RL_LOD_LEVELS = 60,
  RL_LOD_SURFACES = 61,
  RL_LIGHT_REGION_COUNTS = 62,
  RL_LIGHT_REGIONS = 63,
  RL_LIGHT_REGION_AXES = 64,
  RL_CORONAS = 70,
};

constexpr uint32_t LIGHTMAP_LUMP_SIZE = 3145728;
constexpr int MAX_SOURCE_LIGHTMAPS = 31;
constexpr int LIGHTMAP_NONE = 31;
constexpr int LIGHTGRID_COLOR_SIZE = 168;
// The second vertex stream's bytes, four a vertex of each group of surfaces sharing a first
// vertex: groups of their own vertices take less than 128 MB from a map file of 2 GB, and a world
// needing more is refused (its buffer could not be made, which ends the program).
constexpr int64_t MAX_VERTEX_STREAM2_BYTES = int64_t{1} << 28;

struct r_lump_t {
  const uint8_t *data = nullptr;
  uint32_t count = 0;
};
r_lump_t R_WorldLump(uint32_t id, uint32_t elemSize);

template <typename T>
inline T RL_Get(const uint8_t *p) {
  T v;
  std::memcpy(&v, p, sizeof(T));
  return v;
}
inline uint16_t RL_U16(const uint8_t *p) { return RL_Get<uint16_t>(p); }
inline uint32_t RL_U32(const uint8_t *p) { return RL_Get<uint32_t>(p); }
inline int32_t RL_I32(const uint8_t *p) { return RL_Get<int32_t>(p); }
inline float RL_F32(const uint8_t *p) { return RL_Get<float>(p); }
// float mins[3], then maxs[3].
inline void RL_Bounds(const uint8_t *p, float mins[3], float maxs[3]) {
  for (int k = 0; k < 3; ++k) mins[k] = RL_F32(p + 4 * k), maxs[k] = RL_F32(p + 12 + 4 * k);
}

// A bad value in a lump: the drop error "LoadMap: lump %u (%s): ..." naming the lump.
[[noreturn]] void R_BadWorldLump(uint32_t lump, const char *fmt, ...) VK_PRINTF(2, 3);
// Whether [first, first + count) lies inside [0, size) (counts may be zero at any first <= size).
inline bool R_RangeInside(int64_t first, int64_t count, int64_t size) {
  return first >= 0 && count >= 0 && first <= size && count <= size - first;
}

struct r_lightmap_record_t {
  uint8_t mergedIndex;
  float offset[2];
  float scale[2];
};

// The loader's state while one world loads.
struct r_world_load_scratch_t {
  uint32_t version = 0;
  const uint8_t *materials = nullptr;  // 72 bytes each
  uint32_t materialCount = 0;
  float outdoorMins[3], outdoorMaxs[3];
  r_lightmap_record_t lightmaps[MAX_SOURCE_LIGHTMAPS + 1];
};
extern r_world_load_scratch_t rwLoad;

// Materials and models of the world come through these (a test or fuzz target may put its own in;
// null restores the default: the material system and the model loader).
using r_world_material_fn = std::function<material_t *(const char *name)>;
using r_world_model_fn = std::function<XModel *(const char *name)>;
void R_SetWorldMaterialLoader(r_world_material_fn loader);
void R_SetWorldModelLoader(r_world_model_fn loader);
material_t *R_RegisterWorldMaterial(uint32_t materialIndex);
XModel *R_RegisterModel(const char *name);

// The cell tree's words from the BSP nodes (children >= 0 nodes, < 0 the leaf -1 - value) and each
// leaf's cell (-1 none).
struct r_bsp_node_t {
  int32_t plane;
  int32_t children[2];
};
std::vector<uint16_t> R_EncodeCellTree(const std::vector<r_bsp_node_t> &nodes, const std::vector<int16_t> &leafCells,
                                       int cellCount, int planeCount);

// A point of an old map's light grid, its grid coordinates unpacked.
struct r_light_grid_point_t {
  uint16_t pos[3];
  uint16_t colorIndex;
  uint8_t primaryLight;
  uint8_t cornerFlags;
};
// Encodes points into the grid's rows and entries (the grid's colours and sun index already set).
// False, with the warning and the empty grid, when a row is taller than 255 cells.
bool R_EncodeLightGridRows(std::vector<r_light_grid_point_t> points, gfx_light_grid_t *grid);

// The steps in the other files.
void R_LoadSunSettings(gfx_world_t *world, const std::string &entities);
void R_BuildSunLight(gfx_world_t *world);
void R_LoadLightRegions(gfx_world_t *world);
void R_LoadLightmaps(gfx_world_t *world, const r_lump_t &surfaces, uint32_t surfaceSize);
void R_LoadLightGrid(gfx_world_t *world);
void R_LoadEntities(gfx_world_t *world, const std::string &entities);
void R_PlaceStaticModels(gfx_world_t *world);
void R_BuildPrimaryLightLists(gfx_world_t *world);
void R_InitStaticModelDrawInst(const float axis[3][3], gfx_static_model_draw_inst_t *draw, const XModel *model,
                               const float origin[3], float scale, float mins[3], float maxs[3], uint8_t flags);
// A fresh world owned here in place of the last (R_LoadBspWorld's and a zone world's owner).
gfx_world_t *R_NewLoadedWorld();
// The per-view and per-cell arrays the culling passes fill, sized from the world's counts.
void R_AllocWorldVisibilityArrays(gfx_world_t *world);
