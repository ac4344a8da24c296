// Client box traces on the demo map with 512 linked entities spread over it: through the client's
// sector tree, against testing every linked entity in turn (the same world trace first in both).
// The tree's gain is the ratio of the two; the world trace alone is measured too, so that the
// entity work of each is the difference from it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cgame_public.h"
#include "cm_bench_files.h"
#include "collision/collision_public.h"
#include "script/script_public.h"

namespace {

constexpr int kEntities = 512;
constexpr int kSegments = 4096;
constexpr int kMask = 0x2000001;
constexpr float kHeight = 40.0f;  // above the demo map's floor
const float kBoxMins[3] = {-15, -15, 0}, kBoxMaxs[3] = {15, 15, 70};

struct Segment {
  vec3_t start, end;
};

void RegisterDvars() { Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts"); }

struct World : cm_bench::GameFiles {
  std::vector<Segment> segments;
  World() : GameFiles("/tmp/vk_bench_cgtrace_XXXXXX", RegisterDvars, (std::string(VK_GAME_DIR) + "/main/vk_00.vkd").c_str()) {
    Com_LoadBsp("maps/mp/mp_demo.d3dbsp");
    // The map's static models name their bones through the script strings.
    Scr_InitStrings(SCRIPTINSTANCE_SERVER);
    uint32_t checksum = 0;
    CM_LoadMap("maps/mp/mp_demo.d3dbsp", &checksum);
    CG_ClearSectorTree(0);
    vec3_t mins, maxs;
    CM_ModelBounds(CLIPHANDLE_WORLD, mins, maxs);
    Com_SRand(5);
    auto at = [&](int axis) {
      return mins[axis] + static_cast<float>(Com_Rand()) / 32767.0f * (maxs[axis] - mins[axis]);
    };
    // Players' boxes, packed as a snapshot carries them, over the whole map.
    for (int n = 0; n < kEntities; ++n) {
      centity_t &cent = cg_entitiesArray[0][n];
      cent = centity_t{};
      cent.nextState.number = n;
      cent.nextState.eType = n < 64 ? ET_PLAYER : ET_GENERAL;
      cent.nextState.solid = 15 | (1 << 8) | (102 << 16);
      cent.flags = CENT_VALID;
      Vec3Set(cent.pose.origin, at(0), at(1), kHeight);
      CG_LinkEntity(0, n);
    }
    // Movement-length box traces: 32 to 160 units.
    for (int i = 0; i < kSegments; ++i) {
      Segment s;
      Vec3Set(s.start, at(0), at(1), kHeight);
      const float length = 32.0f + static_cast<float>(Com_Rand() % 128);
      const float yaw = static_cast<float>(Com_Rand() % 360) * 0.0174533f;
      Vec3Set(s.end, s.start[0] + length * std::cos(yaw), s.start[1] + length * std::sin(yaw), s.start[2]);
      segments.push_back(s);
    }
  }
  ~World() {
    CM_Unload();
    Com_CleanupBsp();
  }
};

World &TheWorld() {
  static World world;
  return world;
}

// One segment after another through a client trace; the share of them that hit something.
template <typename Trace>
void RunTraces(benchmark::State &state, Trace trace) {
  World &w = TheWorld();
  size_t i = 0;
  int hits = 0;
  for (auto _ : state) {
    const Segment &s = w.segments[i++ % w.segments.size()];
    trace_t t;
    trace(&t, s);
    hits += t.fraction < 1.0f;
    benchmark::DoNotOptimize(t);
  }
  state.counters["hit_rate"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

void BM_ClientTraceSectorTree(benchmark::State &state) {
  RunTraces(state, [](trace_t *t, const Segment &s) {
    CG_Trace(t, s.start, kBoxMins, kBoxMaxs, s.end, ENTITYNUM_NONE, kMask);
  });
}
BENCHMARK(BM_ClientTraceSectorTree);

void BM_ClientTraceEveryLinkedEntity(benchmark::State &state) {
  RunTraces(state, [](trace_t *t, const Segment &s) {
    CG_TraceAllLinkedEntities(t, s.start, kBoxMins, kBoxMaxs, s.end, ENTITYNUM_NONE, kMask);
  });
}
BENCHMARK(BM_ClientTraceEveryLinkedEntity);

void BM_WorldTraceAlone(benchmark::State &state) {
  RunTraces(state, [](trace_t *t, const Segment &s) { CG_TraceWorldBox(t, s.start, s.end, kBoxMins, kBoxMaxs, kMask); });
}
BENCHMARK(BM_WorldTraceAlone);

}  // namespace
