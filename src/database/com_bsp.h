#pragma once
// Map files ("maps/mp/%s.d3dbsp"): magic "IBSP", versions 6 to 18 with a fixed lump table, 19 to 31
// with a lump directory of {id, length} whose data follows 4-byte aligned. Loaders get a lump as a
// pointer into the loaded file and read its fields with the little-endian helpers below.
#include <cstdint>
#include <cstring>

#include "database/database_public.h"
#include "universal/universal_public.h"

constexpr uint32_t BSP_IDENT = 0x50534249;  // "IBSP"
constexpr uint32_t BSP_MIN_VERSION = 6;
constexpr uint32_t BSP_VERSION = 31;  // the version this engine writes
constexpr int BSP_MAX_DIRECTORY_LUMPS = 100;

enum bsp_lump_t : uint32_t {
  LUMP_MATERIALS = 0,
  LUMP_PLANES = 4,
  LUMP_BRUSHSIDES = 5,
  LUMP_BRUSHSIDEEDGECOUNTS = 6,
  LUMP_BRUSHEDGES = 7,
  LUMP_BRUSHES = 8,
  LUMP_UNIQUE_INDICES = 21,
  LUMP_BRUSHVERTSCOUNTS = 22,
  LUMP_BRUSHVERTS = 23,
  LUMP_NODES = 27,
  LUMP_LEAFS = 28,
  LUMP_LEAFBRUSHES = 29,
  LUMP_LEAFSURFACES = 30,
  LUMP_COLLISIONVERTS = 31,
  LUMP_COLLISIONTRIS = 32,
  LUMP_COLLISIONEDGEWALKABLE = 33,
  LUMP_COLLISIONBORDERS = 34,
  LUMP_COLLISIONPARTITIONS = 35,
  LUMP_COLLISIONAABBS = 36,
  LUMP_MODELS = 37,
  LUMP_VISIBILITY = 38,
  LUMP_ENTITIES = 39,
  LUMP_PATHCONNECTIONS = 40,
  LUMP_REFLECTION_PROBES = 41,
  LUMP_PRIMARY_LIGHTS = 43,
  LUMP_CELL_GRID_BOUNDS = 52,
  LUMP_CELL_GRID_CELLS = 53,
  LUMP_BURN_GRID_BOUNDS = 55,
  LUMP_BURN_CELLS = 56,
  LUMP_BURN_CELL_DATA = 57,
};

// Number of lumps of the fixed table of versions 6 to 18 (0 for other versions).
uint32_t Com_BspFixedLumpCount(uint32_t version);

// ---- little-endian field readers over lump bytes ----
inline uint32_t BspReadU32(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}
inline int32_t BspReadI32(const void *p) { return static_cast<int32_t>(BspReadU32(p)); }
inline uint16_t BspReadU16(const void *p) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline int16_t BspReadI16(const void *p) { return static_cast<int16_t>(BspReadU16(p)); }
inline float BspReadF32(const void *p) {
  const uint32_t bits = BspReadU32(p);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}
inline void BspReadVec3(const void *p, float *out) {
  const uint8_t *b = static_cast<const uint8_t *>(p);
  out[0] = BspReadF32(b), out[1] = BspReadF32(b + 4), out[2] = BspReadF32(b + 8);
}

// ---- the loaded map file ----
struct com_bsp_t {
  uint8_t *data;  // the whole file, or null
  uint32_t size;
  uint32_t checksum;  // CRC-32 of the whole file
  uint32_t version;
  char name[64];
  bool nameTruncated;  // the path did not fit name: the file cannot be rewritten by it
  uint32_t pathLumpId;
  const uint8_t *pathLumpData;
};
extern com_bsp_t comBsp;

// Loads and checks the whole file, replacing any loaded one; failures are drop errors.
void Com_LoadBsp(const char *filename);
// Releases the loaded file (nothing when none is loaded).
void Com_UnloadBsp();
// Error clean-up: forgets the path lump and releases the loaded file.
void Com_CleanupBsp();
bool Com_IsBspLoaded();
uint32_t Com_GetBspVersion();
const char *Com_GetBspName();
uint32_t Com_GetBspChecksum();
// The lump inside the loaded file and its element count; null with count 0 when absent or empty.
const void *Com_GetBspLump(uint32_t lumpId, uint32_t elemSize, uint32_t *count);
// One lump read from an open map file into temporary high hunk memory; null with count 0 when
// there is none.
void *Com_ReadBspLumpFromFile(fileHandle_t h, uint32_t lumpId, uint32_t elemSize, uint32_t *count);
// The path lump: from the loaded file, else from "maps/mp/<mapname>.d3dbsp" on disk.
const uint8_t *Com_LoadBspPathLump(const char *mapname, uint32_t *count);
// Rewrites the loaded file with one lump replaced (length > 0) or removed (length 0) as version 31,
// then releases it and loads it again when reload is set.
void Com_SaveBspWithLump(uint32_t lumpId, const void *data, uint32_t length, bool reload);

// ---- the map's world record ----
struct com_primary_light_t {
  uint8_t type;  // 0 and 1: no name or cone test; 3: omni; others: cone lights
  uint8_t setting1;
  uint8_t setting2;
  uint8_t setting3;
  uint16_t value16;
  vec3_t colour;
  vec3_t direction;  // unit vector from the lit side toward the light
  vec3_t origin;
  float radius;
  float outerCos;
  float innerCos;
  float widenedCos;
  float widenCos;
  float value40;
  const char *name;
};

struct com_grid_cell_t {
  int16_t value;  // -32768 marks a cell without one
  uint8_t byte0;
  uint8_t byte1;
  uint32_t word;
};

struct com_burn_cell_t {
  int column;
  int row;
  const uint8_t *data;  // 32 bytes
};

struct com_map_t {
  const char *name;
  int inUse;
  uint32_t primaryLightCount;
  com_primary_light_t *primaryLights;
  int gridFirstColumn, gridFirstRow, gridEndColumn, gridEndRow;
  uint32_t gridCellCount;
  com_grid_cell_t *gridCells;
  int burnFirstColumn, burnFirstRow, burnEndColumn, burnEndRow;
  uint32_t burnCellCount;
  com_burn_cell_t *burnCells;
};
extern com_map_t comWorld;

void Com_LoadWorldFromBsp(const char *path);
void Com_LoadWorldFromZone(const char *path);
bool Com_PrimaryLightReachesPoint(const com_primary_light_t *light, const float *point);
// The cosine of the sum of two angles given by their cosines.
float Com_CosOfAngleSum(float cosA, float cosB);
