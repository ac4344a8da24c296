#pragma once
// The renderer's world record, its attach, release and reload, the light tweaks and the fog
// requests.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "database/database_public.h"  // gfx_surface_t: the world's surface record

struct gfx_sun_parse_t {
  char name[64];
  float ambientScale;
  float ambientColor[3];
  float diffuseFraction;
  float sunLight;
  float sunColor[3];
  float sunDiffuseColor[3];
  bool sunDiffuseColorSet;
  float sunDirection[3];
  float treeScatterIntensity;
  float treeScatterAmount;
};

// The byte fields of a world surface record (the database's record: its 32-bit image is kept whole
// in `raw`, so a world from a zone and one from a map file carry surfaces the same way).
constexpr int GFX_SURFACE_LAYER_OFFSET = 0;  // signed 32-bit
constexpr int GFX_SURFACE_FIRST_VERTEX = 4;  // signed 32-bit
constexpr int GFX_SURFACE_VERTEX_COUNT = 8;  // unsigned 16-bit
constexpr int GFX_SURFACE_TRI_COUNT = 10;    // unsigned 16-bit
constexpr int GFX_SURFACE_BASE_INDEX = 12;   // signed 32-bit
constexpr int GFX_SURFACE_STREAM2 = 16;      // signed 32-bit
constexpr int GFX_SURFACE_LIGHTMAP_INDEX = 24;
constexpr int GFX_SURFACE_PROBE_INDEX = 25;
constexpr int GFX_SURFACE_PRIMARY_LIGHT_INDEX = 26;
constexpr int GFX_SURFACE_FLAGS = 27;
constexpr int GFX_SURFACE_MINS = 28;  // float[3], then the maxs
constexpr int GFX_SURFACE_MAXS = 40;
constexpr uint8_t GFX_SURFACE_FLAG_SHADOW_CAST = 0x01;  // may cast shadows (with a casting material)
constexpr uint8_t GFX_SURFACE_FLAG_ANY_LIGHT = 0x02;    // tested against every light, whatever its material
inline uint8_t R_SurfacePrimaryLightIndex(const gfx_surface_t &s) { return s.raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX]; }
inline uint8_t R_SurfaceFlags(const gfx_surface_t &s) { return s.raw[GFX_SURFACE_FLAGS]; }
inline int32_t R_SurfaceI32(const gfx_surface_t &s, int offset) {
  int32_t v;
  std::memcpy(&v, s.raw + offset, 4);
  return v;
}
inline uint16_t R_SurfaceU16(const gfx_surface_t &s, int offset) {
  uint16_t v;
  std::memcpy(&v, s.raw + offset, 2);
  return v;
}
inline void R_SetSurfaceI32(gfx_surface_t *s, int offset, int32_t v) { std::memcpy(s->raw + offset, &v, 4); }
inline void R_SetSurfaceU16(gfx_surface_t *s, int offset, uint16_t v) { std::memcpy(s->raw + offset, &v, 2); }
void R_SurfaceBounds(const gfx_surface_t &s, float mins[3], float maxs[3]);
void R_SetSurfaceBounds(gfx_surface_t *s, const float mins[3], const float maxs[3]);

struct gfx_primary_light_list_t {
  uint16_t surfaceCount;
  uint16_t staticModelCount;
  std::vector<uint16_t> surfaces;  // surfaceCount surface indices
  std::vector<uint16_t> staticModels;
};

// 44 bytes, the layout of the world's vertex buffer.
struct gfx_world_vertex_t {
  float xyz[3];
  float binormalSign;
  uint8_t color[4];
  float texCoord[2];
  float lmapCoord[2];  // in the merged lightmap
  uint32_t normal;
  uint32_t tangent;
};
static_assert(sizeof(gfx_world_vertex_t) == 44);

struct gfx_cull_group_t {
  float mins[3];
  float maxs[3];
  int32_t surfaceCount;
  int32_t startSurface;  // -1 without surfaces
};

// A node of a cell's AABB tree; a node's children are consecutive.
struct gfx_aabb_tree_t {
  float mins[3];
  float maxs[3];
  uint16_t childCount;
  uint16_t surfaceCount;
  uint16_t startSurface;
  uint16_t staticModelCount;
  std::vector<uint16_t> staticModelIndexes;
  int32_t childrenOffset;  // nodes from this one to its first child (arrays of nodes, not bytes)
};

// Named apart from the database's stream-image records of a zone world.
struct gfx_world_portal_t {
  float plane[4];  // normal and the negated distance: on the plane when normal . p + plane[3] == 0
  uint8_t cornerOffsets[3];
  int32_t cell;
  int32_t firstVertex;  // into portalVerts, three floats each
  uint8_t vertexCount;
  float hullAxis[2][3];
};

struct gfx_world_cell_t {
  float mins[3];
  float maxs[3];
  int32_t aabbTreeCount;
  std::vector<gfx_aabb_tree_t> aabbTree;  // the root first
  int32_t portalCount;
  int32_t firstPortal;  // -1 without portals
  int32_t cullGroupCount;
  int32_t firstCullGroup;  // into cullGroupIndices, -1 without
  std::vector<uint8_t> reflectionProbes;
};

struct gfx_brush_model_t {
  float worldMins[3];
  float worldMaxs[3];
  float mins[3];
  float maxs[3];
  int32_t surfaceCount;
  int32_t startSurface;  // -1 without surfaces
};

struct gfx_world_probe_t {
  float origin[3];
  char colorCorrection[64];
  std::vector<uint8_t> texels;  // six faces of a 64 x 64 mip chain, 4 bytes per texel
  void *image = nullptr;        // the registered cube image (null without the image system)
};

// A merged lightmap: `width` x `height` source lightmaps side by side.
struct gfx_world_lightmap_t {
  int width, height;
  std::vector<uint8_t> primary;    // 1024 W x 1024 H, one byte per texel
  std::vector<uint8_t> secondary;  // 512 W x 1024 H, four bytes per texel
  void *primaryImage, *secondaryImage;  // the registered images (null without the image system)
};

// A world made without a light grid (the least world, test worlds) reads an empty one.
struct gfx_light_grid_t {
  bool hasLightRegions = false;
  uint32_t sunPrimaryLightIndex = 0;
  uint16_t mins[3] = {};
  uint16_t maxs[3] = {};
  uint32_t rowAxis = 0;
  uint32_t colAxis = 0;
  std::vector<uint16_t> rowDataStart;
  std::vector<uint8_t> rawRowData;
  std::vector<uint8_t> entries;  // 4 bytes each
  std::vector<uint8_t> colors;   // 168 bytes each
  uint32_t EntryCount() const { return static_cast<uint32_t>(entries.size() / 4); }
  uint32_t ColorCount() const { return static_cast<uint32_t>(colors.size() / 168); }
};

struct gfx_world_light_t {
  uint8_t type;  // 1 sun, 2 spot
  uint8_t canUseShadowMap;
  uint16_t cullDist;
  float color[3];
  float dir[3];
  float origin[3];
  float radius;
  float cosHalfFovOuter;
  float cosHalfFovInner;
  int32_t exponent;
  const void *def;
};

struct gfx_world_light_region_t {
  uint8_t region[72];
  uint32_t hullAxisCount;
  int32_t firstHullAxis;  // into the world's lightRegionAxes, 20 bytes each
};
struct gfx_world_light_regions_t {
  uint32_t regionCount;
  int32_t firstRegion;  // into the world's lightRegionList
};

struct gfx_static_model_draw_inst_t {
  float origin[3];
  float axis[3][3];
  const XModel *model;
  float scale;
  float cullDist;
  uint8_t reflectionProbeIndex;
  uint8_t primaryLightIndex;
  uint8_t flags;
};
struct gfx_static_model_inst_t {
  float mins[3];
  float maxs[3];
  uint8_t groundLighting[4];  // B, G, R, A
};

// The renderer's world: one per loaded map, built from the map file or read from a zone.
struct gfx_world_t {
  std::string name;
  std::string baseName;
  int checksum;
  int planeCount;
  const cplane_t *planes;  // the collision world's
  gfx_sun_parse_t sunParse;
  gfx_world_light_t sunLight;
  float sunLightColor[3];  // the sun light built from the tweaked settings
  float sunColorCopy[3];
  std::string skyBoxModel;
  int skyMaterialSet;  // whether skyImageName names the sky's texture
  std::string skyImageName;
  uint8_t skySamplerState;
  std::vector<int32_t> skySurfaces;
  int vertexCount;
  std::vector<gfx_world_vertex_t> vertices;
  int vertexLayerDataSize;
  std::vector<uint8_t> vertexLayerData;
  bool hasVertexBuffer, hasLayerBuffer;
  int vertexStream2Size;
  std::vector<uint16_t> indices;
  // Every model's surfaces, the world model's first; the world model's count is worldSurfaceCount.
  std::vector<gfx_surface_t> surfaces;
  int worldSurfaceCount;
  std::vector<uint16_t> surfaceRemap;
  int litSurfsBegin, litSurfsEnd, highSortLitSurfsBegin, highSortLitSurfsEnd, emissiveSurfsBegin, emissiveSurfsEnd;
  std::vector<gfx_cull_group_t> cullGroups;
  std::vector<uint32_t> cullGroupIndices;
  std::vector<float> portalVerts;
  std::vector<gfx_world_portal_t> portals;
  std::vector<gfx_world_cell_t> cells;
  int cellBitsBytes;
  std::vector<uint16_t> cellTree;
  std::vector<gfx_brush_model_t> models;
  float mins[3], maxs[3];
  float outdoorMins[3], outdoorMaxs[3];
  std::vector<gfx_world_lightmap_t> lightmaps;
  gfx_light_grid_t lightGrid;
  std::vector<gfx_world_probe_t> reflectionProbes;
  std::vector<uint8_t> coronas;  // 32 bytes each
  std::vector<uint8_t> lodGroups, lodLevels, lodSurfaces;  // 22, 12 and 4 bytes each
  // Primary lights, index 0 meaning none; the sun is 1 on a map with a sun, else 0.
  int primaryLightCount;
  int sunPrimaryLightIndex;
  // The engine world's primary lights by index, copied by whoever builds the world.
  std::vector<com_primary_light_t> primaryLights;
  std::vector<gfx_primary_light_list_t> primaryLightLists;
  std::vector<gfx_world_light_regions_t> lightRegions;  // one per primary light (empty: none)
  std::vector<gfx_world_light_region_t> lightRegionList;
  std::vector<uint8_t> lightRegionAxes;
  std::vector<gfx_static_model_draw_inst_t> staticModelDrawInsts;
  std::vector<gfx_static_model_inst_t> staticModelInsts;
  int dynEntCount[2];
  int dynEntVisWords[2];
  int staticModelVisWords, surfaceVisWords;
  // Per view the culling passes' bytes.
  std::vector<uint8_t> staticModelVisData[3], surfaceVisData[3], dynEntVisData[2][3];
  std::vector<uint32_t> staticModelVisScratch, cellCasterBits, dynEntCellBits[2];
  std::vector<uint8_t> sceneEntCellBits, sceneDynModelList, sceneDynBrushList, nonSunPrimaryLightForModelDynEnt;
  std::vector<uint32_t> primaryLightEntityShadowBits, primaryLightDynEntShadowBits[2];
  // Per surface its pre-built draw-surface key (low word in bits 0-31), and one bit per surface for
  // the shadow-casting ones.
  std::vector<uint64_t> bspDrawSurfs;
  std::vector<uint32_t> surfaceVisScratch;
  bool fromZone = false;  // read from a zone's world record, not built from the map file
  // World positions to 0..1 across the outdoor bounds on each axis (row vectors: the translation in
  // the last row), the map into the outdoor height image.
  float outdoorTransform[16];
  // Per primary light its light definition (null for a light that names none).
  std::vector<const struct gfx_light_def_t *> primaryLightDefs;
};
// The outdoor transform of the world's outdoor bounds.
void R_SetupOutdoorMatrix(gfx_world_t *world);
// The world attached now (null without one).
extern gfx_world_t *rgWorld;

// Builds the world from the lumps of the loaded map file (the collision world is loaded first);
// failures are drop errors. The world is owned here until the next load or R_FreeLoadedWorld.
gfx_world_t *R_LoadBspWorld(const char *name);
void R_FreeLoadedWorld();
// The cell tree's leaf holding `point`: its cell index, -1 outside every cell.
int R_CellForPointInWorld(const gfx_world_t &world, const float point[3]);
// The empty light grid: no rows, one row-start word 0xFFFF.
void R_ClearLightGrid(gfx_light_grid_t *grid);

// Attaches `world` (the caller keeps it alive): the per-world steps in order.
void R_AttachWorld(gfx_world_t *world, int *checksum);
void R_ReleaseWorld();
// Sizes the per-surface arrays and the primary-light lists from the surface and light counts.
void R_AllocWorldSurfaceArrays(gfx_world_t *world);
// 32-bit words of a bit row over `count` surfaces: (count + 127) / 32 rounded down to a multiple of 4.
int R_SurfaceVisWords(int count);
// Whether the world load's primary-light-list test puts surface `surface` in light `light`'s list.
bool R_PrimaryLightListHasSurface(const gfx_world_t &world, int surface, int light);
// After the material sort: every surface's key from its material, the shadow-casting bit row, then
// the relink. Nothing without a world.
void R_UpdateWorldSurfaceKeys();
void R_RelinkWorldShadowCasters();
// The frame start's step for materials: true when it sorted (a world and the materials-changed mark).
bool R_SortMaterialsAtFrameStart();
void R_ReloadWorld();
void R_RegisterLightTweakDvars();
void R_SetLightTweakDefaults(const gfx_sun_parse_t &sun, bool keepDirection);
void R_BuildLightTweakSunParse(gfx_sun_parse_t *out);
void R_GetLightTweakSunColor(float out[3]);
void R_ApplyLightTweaks();

struct gfx_fog_t {
  int32_t startTime, endTime;
  uint32_t color;  // bytes blue, green, red, alpha
  float startDistance, density, heightFalloff, baseHeight;
};
static_assert(sizeof(gfx_fog_t) == 28);
struct gfx_fog_record_t {
  gfx_fog_t presets[2];  // 0 no fog, 1 the map's fog
  gfx_fog_t current, start, end;
};
static_assert(sizeof(gfx_fog_record_t) == 140);
extern gfx_fog_record_t rgFog;
extern int32_t rgFogLastPreset;
void R_ClearFog();
void R_SwitchFog(int index, int startTime, int duration);
// The game-state archive: the 140-byte record, then the 4-byte index.
void R_ArchiveFogState(std::vector<uint8_t> *out);
bool R_RestoreFogState(const uint8_t *data, size_t size);
