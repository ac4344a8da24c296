// Server traces on map-writer maps with 64 linked player boxes and 400 other linked entities,
// against the collision world's own trace of the same segments through the world alone. The
// entity walk's cost is the difference between SV_Trace and the matching World benchmark. Two
// maps: "Small" is 4096 units square with 400 pillars (dense entities, a cheap world); "Large" is
// 8192 units square with 4,900 pillars of varied heights (entities as sparse as on a large level,
// a world of realistic cost). Relink moves one entity a little and links it again; the lone jumper
// is the one entity left linked, moved between two far places, so that every link frees the nodes
// that held it and makes new ones.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "cm_bench_files.h"
#include "collision/collision_public.h"
#include "game/game_public.h"
#include "mapwriter/mapwriter.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

constexpr int kPlayers = 64;
constexpr int kOthers = 400;
constexpr int kSegments = 4096;
constexpr int kMask = 0x2000001;
const float kZero[3] = {0, 0, 0};
const float kBoxMins[3] = {-8, -8, -8}, kBoxMaxs[3] = {8, 8, 8};

void RegisterDvars() { Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts"); }

struct Segment {
  vec3_t start, end;
};

struct World : cm_bench::GameFiles {
  std::vector<Segment> segments;
  std::vector<gentity *> linked;  // in the order linked
  gentity *mover = nullptr;

  explicit World(bool large) : GameFiles("/tmp/vk_bench_svtrace_XXXXXX", RegisterDvars) {
    mapwriter::MapDescription d;
    d.materials = {{"floor", 0, 1}};
    const float half = large ? 4096.0f : 2048.0f;
    const int grid = large ? 70 : 20;
    const float spacing = 2 * half / grid;
    d.world.push_back({{-half, -half, -16}, {half, half, 0}, 0, {}});
    for (int i = 0; i < grid; ++i)
      for (int j = 0; j < grid; ++j) {
        const float x = -half + (i + 0.5f) * spacing, y = -half + (j + 0.5f) * spacing;
        const float w = large ? 12.0f + static_cast<float>((i * 7 + j * 3) % 24) : 16.0f;
        d.world.push_back({{x - w, y - w, 0}, {x + w, y + w, 96.0f + 8 * ((i + j) % 6)}, 0, {}});
      }
    d.entities = {{{{"classname", "worldspawn"}}}};
    const std::string path = large ? "bench_sv_trace_large.d3dbsp" : "bench_sv_trace.d3dbsp";
    std::string error;
    if (!mapwriter::WriteFile(maps + path, mapwriter::BuildMap(d), &error)) abort();
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    Scr_InitStrings(SCRIPTINSTANCE_SERVER);
    SV_InitAreaEntities();
    SV_ClearWorld();
    G_InitEntityPool();
    Com_SRand(7);
    const int span = static_cast<int>(2 * half) - 200;
    auto coord = [half, span] { return -half + 100.0f + static_cast<float>(Com_Rand() % span); };
    for (int i = 0; i < kPlayers; ++i) {
      gentity *player = &g_entities[i];
      G_InitGentity(player);
      player->sentient = &g_sentients[i];
      Vec3Set(player->mins, -15, -15, 0);
      Vec3Set(player->maxs, 15, 15, 72);
      player->contents = 0x2000000;
      const float origin[3] = {coord(), coord(), 0};
      G_SetOrigin(player, origin);
      SV_LinkEntity(player);
      linked.push_back(player);
    }
    for (int i = 0; i < kOthers; ++i) {
      gentity *ent = G_Spawn();
      const float half = 4.0f + static_cast<float>(Com_Rand() % 24);
      Vec3Set(ent->mins, -half, -half, 0);
      Vec3Set(ent->maxs, half, half, 2 * half);
      ent->contents = i % 3 ? 0x2000000 : 1;
      const float origin[3] = {coord(), coord(), static_cast<float>(Com_Rand() % 64)};
      G_SetOrigin(ent, origin);
      SV_LinkEntity(ent);
      linked.push_back(ent);
      mover = ent;
    }
    // Segments of up to 1024 units across the map, at heights players and pillars stand in.
    for (int i = 0; i < kSegments; ++i) {
      Segment s;
      Vec3Set(s.start, coord(), coord(), 8.0f + static_cast<float>(Com_Rand() % 80));
      for (int k = 0; k < 2; ++k) s.end[k] = s.start[k] + static_cast<float>(Com_Rand() % 2048) - 1024;
      s.end[2] = 8.0f + static_cast<float>(Com_Rand() % 80);
      segments.push_back(s);
    }
  }
  ~World() {
    CM_Unload();
    Com_CleanupBsp();
  }
};

// One world at a time: the collision world holds one map.
World &TheWorld(bool large) {
  static std::unique_ptr<World> world;
  static bool current = false;
  if (!world || current != large) {
    world.reset();
    world = std::make_unique<World>(large);
    current = large;
  }
  return *world;
}

// One segment's trace: SV_Trace through the world and the entities, or the world alone.
float TraceSegment(const Segment &s, bool entities, const float *mins, const float *maxs,
                   const trace_skip_params_t *skip) {
  trace_t t;
  if (entities) {
    SV_Trace(&t, s.start, mins, maxs, s.end, skip, kMask, 0, nullptr, 0);
  } else {
    t = {};
    t.fraction = 1.0f;
    CM_BoxTrace(&t, s.start, s.end, mins, maxs, CLIPHANDLE_WORLD, kMask);
  }
  return t.fraction;
}

void Trace(benchmark::State &state, bool entities, const float *mins, const float *maxs) {
  World &w = TheWorld(state.range(0) != 0);
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, ENTITYNUM_NONE);
  size_t i = 0;
  float sum = 0;
  for (auto _ : state) {
    sum += TraceSegment(w.segments[i++ % w.segments.size()], entities, mins, maxs, &skip);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations());
}

// The world trace and SV_Trace in turns of 64 segments, each turn timed on its own, so that both
// see the same load of a shared machine: their times per trace and the share the entity walk adds.
// A turn never repeats the segments of the turn before it (whose world data would still be
// cached); the two swap their halves of the segments at every pass through them. Argument 1 as
// above; argument 2: 0 point traces, 1 box traces.
void BM_EntityWalkAdded(benchmark::State &state) {
  World &w = TheWorld(state.range(0) != 0);
  const bool box = state.range(1) != 0;
  const float *mins = box ? kBoxMins : kZero, *maxs = box ? kBoxMaxs : kZero;
  trace_skip_params_t skip;
  SV_SetupTraceSkipParams(&skip, ENTITYNUM_NONE);
  constexpr size_t kTurn = 64;
  const size_t pairsPerPass = w.segments.size() / (2 * kTurn);
  double seconds[2] = {0, 0};
  size_t pair = 0;
  float sum = 0;
  for (auto _ : state) {
    const size_t swap = (pair / pairsPerPass) & 1;
    const size_t first = (pair % pairsPerPass) * 2 * kTurn;
    for (size_t mode = 0; mode < 2; ++mode) {
      const size_t base = first + ((mode ^ swap) ? kTurn : 0);
      const auto t0 = std::chrono::steady_clock::now();
      for (size_t k = 0; k < kTurn; ++k) sum += TraceSegment(w.segments[base + k], mode != 0, mins, maxs, &skip);
      seconds[mode] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    ++pair;
  }
  benchmark::DoNotOptimize(sum);
  const double traces = static_cast<double>(state.iterations()) * kTurn;
  state.counters["world_ns"] = seconds[0] / traces * 1e9;
  state.counters["sv_trace_ns"] = seconds[1] / traces * 1e9;
  state.counters["added_percent"] = (seconds[1] / seconds[0] - 1) * 100;
}

void BM_WorldPointTrace(benchmark::State &state) { Trace(state, false, kZero, kZero); }
void BM_SvPointTrace(benchmark::State &state) { Trace(state, true, kZero, kZero); }
void BM_WorldBoxTrace(benchmark::State &state) { Trace(state, false, kBoxMins, kBoxMaxs); }
void BM_SvBoxTrace(benchmark::State &state) { Trace(state, true, kBoxMins, kBoxMaxs); }

void BM_RelinkMovingEntity(benchmark::State &state) {
  World &w = TheWorld(state.range(0) != 0);
  gentity *ent = w.mover;
  vec3_t origin;
  Vec3Copy(ent->currentOrigin, origin);
  int step = 0;
  for (auto _ : state) {
    ent->currentOrigin[0] = origin[0] + static_cast<float>(step & 15);
    ent->currentOrigin[1] = origin[1] + static_cast<float>((step >> 4) & 15);
    ++step;
    SV_LinkEntity(ent);
  }
  state.SetItemsProcessed(state.iterations());
}

// Every entity but the mover unlinked, then linked again in their order when done (the tree takes
// its former shape).
void BM_RelinkLoneJumper(benchmark::State &state) {
  World &w = TheWorld(state.range(0) != 0);
  gentity *ent = w.mover;
  for (gentity *other : w.linked)
    if (other != ent) SV_UnlinkEntity(other);
  vec3_t origin;
  Vec3Copy(ent->currentOrigin, origin);
  const float far = state.range(0) ? 3000.0f : 1500.0f;
  int step = 0;
  for (auto _ : state) {
    const float at = step++ & 1 ? far : -far;
    ent->currentOrigin[0] = at;
    ent->currentOrigin[1] = at;
    SV_LinkEntity(ent);
  }
  Vec3Copy(origin, ent->currentOrigin);
  SV_UnlinkEntity(ent);
  for (gentity *other : w.linked) SV_LinkEntity(other);
  state.SetItemsProcessed(state.iterations());
}

// Argument 0: the small map, 1: the large one; all of one map run before the other's.
BENCHMARK(BM_WorldPointTrace)->Arg(0);
BENCHMARK(BM_SvPointTrace)->Arg(0);
BENCHMARK(BM_WorldBoxTrace)->Arg(0);
BENCHMARK(BM_SvBoxTrace)->Arg(0);
BENCHMARK(BM_RelinkMovingEntity)->Arg(0);
BENCHMARK(BM_WorldPointTrace)->Arg(1);
BENCHMARK(BM_SvPointTrace)->Arg(1);
BENCHMARK(BM_WorldBoxTrace)->Arg(1);
BENCHMARK(BM_SvBoxTrace)->Arg(1);
BENCHMARK(BM_RelinkMovingEntity)->Arg(1);
BENCHMARK(BM_EntityWalkAdded)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1});
BENCHMARK(BM_RelinkLoneJumper)->Arg(0)->Arg(1);

}  // namespace
