// Fuzz target: any byte string as a map file through the map file checks, the collision loader and
// the world record. Every refusal must be an engine error, never a crash, a hang or a stray read.
#include <cstdint>
#include <cstdio>

#include "collision/collision_public.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  Sys_InitMainThread();
  Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char path[] = "fuzz_input.d3dbsp";
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  try {
    CM_Unload();
    Com_LoadBsp(path);
    uint32_t checksum;
    CM_LoadMap(path, &checksum);
    Com_LoadWorldFromBsp(path);
    // Touch what the queries will read.
    for (int cluster = -1; cluster <= cm.numClusters; ++cluster) {
      const uint8_t *row = CM_ClusterVisibility(cluster);
      for (int i = 0; row && i < cm.clusterBytes; ++i) checksum += row[i];
    }
    for (uint32_t h = 0; h < cm.numSubmodels; ++h) checksum += static_cast<uint32_t>(CM_ModelSurfaceFlags(static_cast<int>(h)));
  } catch (const com_error_exception_t &) {
  }
  Com_CleanupBsp();
  Hunk_ClearTempMemoryHigh();
  return 0;
}
