#pragma once
// What the client game's fuzz targets share: a reader over the input, and the records of a running
// client game of a map as its start leaves them before the first snapshot.
#include <cstring>

#include "cgame/cg_events.h"
#include "cgame/cg_local.h"
#include "fixtures/cl_snapshot_fixture.h"
#include "fixtures/core_setup.h"

namespace vkfixture {

struct FuzzReader {
  const uint8_t *data;
  size_t size;
  bool Take(void *out, size_t n) {
    if (n > size) return false;
    memcpy(out, data, n);
    data += n;
    size -= n;
    return true;
  }
  uint8_t Byte() {
    uint8_t b = 0;
    Take(&b, 1);
    return b;
  }
};

// The commands, dvars and client-game dvars, once per process.
inline void InitFuzzedClientGameOnce() {
  static bool once = [] {
    SpineTestInitCommandsAndDvars();
    CG_RegisterDvars();
    return true;
  }();
  (void)once;
}

inline void StartFuzzedClientGame() {
  ClientRecordsReset();
  memset(static_cast<void *>(&cgArray[0]), 0, sizeof(cgArray[0]));
  cgsArray[0] = cgs_t{};
  for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
  cgArray[0].killcam.lastEntity = cgArray[0].killcam.pendingEntity = ENTITYNUM_NONE;
  cgArray[0].predictedItemsClient = -1;
  CG_AllocClientAnimTrees(0);
  CG_InitLocalEntities(0);  // the tracers that bullet events spawn
  ClientSetConfigStrings({{CS_MODELS + 1, "body"}, {CS_MODELS + 2, "head"}});
}

}  // namespace vkfixture
