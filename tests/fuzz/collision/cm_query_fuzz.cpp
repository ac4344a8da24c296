// Fuzz target: any byte string as a map file; when the collision loader accepts it, every kind of
// query runs over the loaded world. Queries on an accepted map must never crash, hang or read
// outside the loaded records.
#include <cstdint>
#include <string>

#include "cm_fuzz_map.h"
#include "collision/collision_public.h"
#include "database/database_public.h"

namespace {
// Loads each input as a map and, if no engine error is thrown, runs traces, sight tests, and point
// and leaf lookups over the world held in cm. The input serves twice: as the map itself and as the
// source of the points that the queries use. Results are folded into one sum that ends in a
// volatile, so they count as used. Each run that writes its file unloads the world and clears hunk
// memory at the end, whether or not the load succeeded.
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = cmfuzz::InitMapFile("maps/mp/fuzz_query.d3dbsp", [] {
    Dvar_RegisterBool("doublesided_raycasts", true, 0, "turn on double sided ray casts");
  });
  return 0;
}

namespace {
uint32_t RunQueries(const uint8_t *data, size_t size) {
  uint32_t sum = 0;
  // Points spread over the world's bounds, picked by the input's last bytes.
  const col_submodel_t &world = cm.submodels[0];
  // Takes three bytes for point k, counting back from the end of the input and wrapping at its
  // start: with 4 bytes, point 1 reads data[0], data[3] and data[2]. A byte of 0 gives mins and
  // 255 gives maxs; an empty input gives mins on each axis.
  auto at = [&](int k, float *p) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t b = size ? data[(size - 1 - (static_cast<size_t>(k) * 3 + i) % size)] : 0;
      p[i] = world.mins[i] + (world.maxs[i] - world.mins[i]) * (static_cast<float>(b) / 255.0f);
    }
  };
  const float sizes[4][2][3] = {
      {{0, 0, 0}, {0, 0, 0}}, {{-15, -15, 0}, {15, 15, 72}}, {{-8, -8, -8}, {8, 8, 8}}, {{-4, -4, -30}, {4, 4, 30}}};
  for (int k = 0; k < 16; ++k) {
    float a[3], b[3];
    at(k, a);
    at(k + 7, b);
    // Runs up to numSubmodels itself, one past the last submodel index: 2 submodels give 0, 1, 2,
    // 0.
    const int handle = static_cast<int>(static_cast<uint32_t>(k) % (cm.numSubmodels + 1));
    for (const auto &s : sizes) {
      trace_t t = {};
      t.fraction = 1.0f;
      CM_BoxTrace(&t, a, b, s[0], s[1], k & 1 ? 0 : handle, -1);
      sum += static_cast<uint32_t>(t.fraction * 100);
      t = {};
      t.fraction = 1.0f;
      // Start and end are the same point, so this is a trace of no length.
      CM_BoxTrace(&t, a, a, s[0], s[1], 0, -1);
      sum += t.allsolid;
      sum += static_cast<uint32_t>(CM_BoxSightTrace(0, a, b, s[0], s[1], handle, -1));
      const float angles[3] = {10.0f * k, 20.0f * k, 0};
      t = {};
      t.fraction = 1.0f;
      CM_TransformedBoxTrace(&t, a, b, s[0], s[1], handle, -1, b, angles);
      sum += t.startsolid;
    }
    sum += static_cast<uint32_t>(CM_PointContents(a, handle));
    sum += static_cast<uint32_t>(CM_SightTraceThroughItems(a, b, k, -1, nullptr, 0));
    float hit[3], fraction;
    sum += static_cast<uint32_t>(CM_TraceWorldHitPoint(a, b, -1, -1, hit, &fraction));
    uint16_t leafs[MAX_BOX_LEAFNUMS];
    int last;
    float mins[3], maxs[3];
    for (int i = 0; i < 3; ++i) mins[i] = std::min(a[i], b[i]), maxs[i] = std::max(a[i], b[i]);
    sum += static_cast<uint32_t>(CM_BoxLeafnums(mins, maxs, leafs, &last));
  }
  // Every terrain tree as a gathered item.
  for (int i = 0; i < cm.numAabbTrees && i < 64; ++i) {
    float a[3], b[3];
    at(i, a);
    at(i + 3, b);
    const cm_collision_item_t item = {0, &cm.aabbTrees[i]};
    trace_t t = {};
    t.fraction = 1.0f;
    int hitIndex;
    // Only trees without children are queried, each as a list of one item.
    if (!cm.aabbTrees[i].childCount) {
      CM_TraceLineThroughItems(a, b, &t, 1, &item, &hitIndex);
      sum += static_cast<uint32_t>(hitIndex);
      float delta[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, normal[3];
      float f = 1.0f;
      int flags;
      CM_TraceSphereThroughTerrainTree(a, delta, &f, &cm.aabbTrees[i], normal, &flags);
      sum += CM_SegmentHitsItems(a, 1, &item, b);
    }
  }
  return sum;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char path[] = "maps/mp/fuzz_query.d3dbsp";
  if (!cmfuzz::WriteInput(g_osPath, data, size)) return 0;
  volatile uint32_t sink = 0;
  bool loaded = false;
  try {
    CM_Unload();
    Com_LoadBsp(path);
    uint32_t checksum;
    CM_LoadMap(path, &checksum);
    loaded = true;
  } catch (const com_error_exception_t &) {}
  // Kept outside the try, so an engine error raised by a query on an accepted map is not
  // swallowed: it leaves the target uncaught and ends the run.
  if (loaded) sink = sink + RunQueries(data, size);
  CM_Unload();
  Com_CleanupBsp();
  Hunk_ClearTempMemoryHigh();
  Hunk_Clear();
  return 0;
}
