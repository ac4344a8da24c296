// Fuzz target: any byte string as a map file through the map file checks, the collision loader,
// the world record and the path lump read from disk. Every refusal must be an engine error, never
// a crash, a hang or a stray read.
#include <cstdint>
#include <string>

#include "cm_fuzz_map.h"
#include "collision/collision_public.h"
#include "database/database_public.h"

namespace {
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = cmfuzz::InitMapFile("maps/mp/fuzz_input.d3dbsp");
  return 0;
}

namespace {
// Reads everything the queries will read, so that a bad index shows here.
uint32_t TouchWorld() {
  uint32_t sum = 0;
  for (int cluster = -1; cluster <= cm.numClusters; ++cluster) {
    const uint8_t *row = CM_ClusterVisibility(cluster);
    for (int i = 0; row && i < cm.clusterBytes; ++i) sum += row[i];
  }
  const float origin[3] = {0, 0, 0}, point[3] = {1, 2, 3};
  for (uint32_t h = 0; h < cm.numSubmodels; ++h) {
    sum += static_cast<uint32_t>(CM_ModelSurfaceFlags(static_cast<int>(h)));
    sum += CM_PointInBrushModel(static_cast<int>(h), origin, point);
  }
  for (uint32_t i = 0; i < cm.numLeafs; ++i)
    if (const col_brush_t *brush = CM_FirstLeafBrush(&cm.leafs[i])) sum += static_cast<uint32_t>(brush->contents);
  for (uint32_t i = 0; i < cm.numNodes; ++i) sum += cm.nodes[i].plane->signBits;
  for (int i = 0; i < cm.numPartitions; ++i) {
    const col_partition_t &p = cm.partitions[i];
    for (int t = 0; t < p.triCount; ++t)
      for (uint16_t v : cm.triIndices[p.firstTri + t]) sum += static_cast<uint32_t>(cm.verts[v][0]);
    for (int b = 0; b < p.borderCount; ++b) sum += static_cast<uint32_t>(p.borders[b].length);
  }
  for (uint32_t i = 0; i < comWorld.primaryLightCount; ++i)
    sum += Com_PrimaryLightReachesPoint(&comWorld.primaryLights[i], point);
  return sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char path[] = "maps/mp/fuzz_input.d3dbsp";
  if (!cmfuzz::WriteInput(g_osPath, data, size)) return 0;
  volatile uint32_t sink = 0;
  try {
    CM_Unload();
    Com_LoadBsp(path);
    uint32_t checksum;
    CM_LoadMap(path, &checksum);
    Com_LoadWorldFromBsp(path);
    sink = sink + TouchWorld();
  } catch (const com_error_exception_t &) {}
  Com_CleanupBsp();
  try {
    uint32_t count;
    if (const uint8_t *lump = Com_LoadBspPathLump("fuzz_input", &count))
      for (uint32_t i = 0; i < count; ++i) sink = sink + lump[i];
  } catch (const com_error_exception_t &) {}
  CM_Unload();
  Com_CleanupBsp();
  Hunk_ClearTempMemoryHigh();
  comWorld = com_map_t{};
  Hunk_Clear();
  return 0;
}
