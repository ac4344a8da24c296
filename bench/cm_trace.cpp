// Collision queries on a generated map of 5,000 brushes: short box traces, long capsule traces,
// point contents and area queries, each on one engine worker thread and on eight at once. The
// items_per_second counter is the total over all threads (wall time); per_thread is one thread's
// share; per_cpu_second divides by the threads' own CPU time, which a loaded machine does not
// inflate (equal figures for 1 and 8 threads mean the threads do not slow each other down).
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "cm_bench_files.h"
#include "collision/collision_public.h"
#include "mapwriter/mapwriter.h"

namespace {

constexpr int kMaxThreads = 8;
constexpr int kBrushes = 5000;
// Must stay a power of two, since Worker wraps its index with a mask of kQueries - 1.
constexpr int kQueries = 1 << 14;  // distinct queries per kind, cycled through
constexpr int kEntities = 1000;

void RegisterQueryDvars() {
  Dvar_RegisterInt("r_smp_worker_threads", kMaxThreads, 0, 8, 0, "bench");
  Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts");
}

// The map is loaded first, then the queries are drawn and the entities linked; the workers
// afterwards only read these members.
struct World : cm_bench::GameFiles {
  World() : GameFiles("/tmp/vk_bench_cmq_XXXXXX", RegisterQueryDvars) {
    Load();
    MakeQueries();
    LinkEntities();
  }
  ~World() {
    CM_Unload();
    Com_CleanupBsp();
  }

  // A floor and 4,999 pillars of varied sizes over 8,000 units square; every seventh has a sloped
  // top cut.
  void Load() {
    mapwriter::MapDescription d;
    d.materials = {{"floor", 0, 1}, {"glass", 0, 0x10}};
    d.world.push_back({{-4096, -4096, -16}, {4096, 4096, 0}, 0, {}});
    Com_SRand(11);
    for (int i = 1; i < kBrushes; ++i) {
      // A grid of 71 columns; the last pillar, 4999, falls in column 29 of row 70.
      const int gx = i % 71, gy = i / 71;
      const float x = -3900 + gx * 110.0f + static_cast<float>(Com_Rand() % 30);
      const float y = -3900 + gy * 110.0f + static_cast<float>(Com_Rand() % 30);
      // w is half the width, 12 to 35. Centres in neighbouring cells are at least 110 - 29 = 81
      // apart along the grid and two half widths reach at most 70, so pillars never touch.
      const float w = 12 + static_cast<float>(Com_Rand() % 24), h = 32 + static_cast<float>(Com_Rand() % 128);
      mapwriter::Brush b{{x - w, y - w, 0}, {x + w, y + w, h}, i % 11 == 0 ? 1 : 0, {}};
      // The normal (0.6, 0, 0.8) has unit length, and the last term lowers the plane by 10 units
      // at the pillar's centre: with x = 0 and h = 100 the distance is 72, so the plane meets the
      // centre line at z = 90.
      if (i % 7 == 0) b.cuts = {{{0.6f, 0, 0.8f}, 0.6f * x + 0.8f * h - 8, -1}};
      d.world.push_back(b);
    }
    d.entities = {{{{"classname", "worldspawn"}}}};
    const std::string path = "bench_cm_trace.d3dbsp";
    std::string error;
    if (!mapwriter::WriteFile(maps + path, mapwriter::BuildMap(d), &error)) abort();
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    // Stops if the loaded map does not hold exactly the floor and the 4,999 pillars, as the
    // figures would then describe another load.
    if (cm.numBrushes != kBrushes) abort();
  }

  struct Move {
    float start[3], end[3];
  };
  std::vector<Move> shortMoves, longMoves;
  std::vector<std::array<float, 3>> points;
  std::vector<std::array<float, 6>> boxes;

  static float Rand01() { return static_cast<float>(Com_Rand()) / 32767.0f; }
  void MakeQueries() {
    // Seeding again makes the queries independent of how many random numbers the map used.
    Com_SRand(5);
    for (int i = 0; i < kQueries; ++i) {
      const float x = -4000 + 8000 * Rand01(), y = -4000 + 8000 * Rand01(), z = 1 + 100 * Rand01();
      const float yaw = 6.2831853f * Rand01();
      // Short: a frame of walking (16 units); long: a bullet-length sweep (2,000 units).
      shortMoves.push_back({{x, y, z}, {x + 16 * std::cos(yaw), y + 16 * std::sin(yaw), z - 2}});
      longMoves.push_back({{x, y, z}, {x + 2000 * std::cos(yaw), y + 2000 * std::sin(yaw), z + 40 * Rand01()}});
      // Heights run from -10 to 190, so some points lie inside the floor and others above every
      // pillar.
      points.push_back({x, y, 200 * Rand01() - 10});
      boxes.push_back({x - 128, y - 128, z - 64, x + 128, y + 128, z + 64});
    }
  }

  // link must stay the first member: NumberOf casts a link's address straight back to its Entity.
  struct Entity {
    cm_entity_link_t link;
    int contents;
    float absMin[3], absMax[3];
  };
  // Static because the access callbacks are plain functions with no World to work on.
  static std::vector<Entity> entities;
  static cm_entity_link_t *LinkOf(int n) { return &entities[static_cast<size_t>(n)].link; }
  static int NumberOf(const cm_entity_link_t *l) {
    return static_cast<int>(reinterpret_cast<const Entity *>(l) - entities.data());
  }
  static void SharedOf(int n, int *contents, const float **mins, const float **maxs) {
    *contents = entities[static_cast<size_t>(n)].contents;
    *mins = entities[static_cast<size_t>(n)].absMin;
    *maxs = entities[static_cast<size_t>(n)].absMax;
  }
  void LinkEntities() {
    static const cm_area_entities_t access = {LinkOf, NumberOf, SharedOf};
    CM_SetAreaEntities(&access);
    CM_InitAreaTree();
    // Sized before any linking and not resized later, since growing the vector would move the
    // links the tree refers to.
    entities.resize(kEntities);
    Com_SRand(9);
    for (int i = 0; i < kEntities; ++i) {
      Entity &e = entities[static_cast<size_t>(i)];
      e = {};
      e.contents = (i % 3) ? 1 : 0x10;
      const float x = -4000 + 8000 * Rand01(), y = -4000 + 8000 * Rand01();
      // s is half the side, 8 to 48, so a box is 16 to 96 units along each axis.
      const float s = 8 + 40 * Rand01();
      const float mins[3] = {x - s, y - s, 0}, maxs[3] = {x + s, y + s, 2 * s};
      for (int k = 0; k < 3; ++k) e.absMin[k] = mins[k], e.absMax[k] = maxs[k];
      // Relinked a few times, as moving entities are, so they settle deep in the tree.
      for (int r = 0; r < 8; ++r) CM_LinkEntity(&e.link, CM_TempBoxModel(mins, maxs, e.contents), mins, maxs);
    }
  }
};
std::vector<World::Entity> World::entities;

World &GetWorld() {
  static World world;
  return world;
}

enum Kind { SHORT_BOX, LONG_CAPSULE, POINT_CONTENTS, AREA_QUERY };

const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

// The thread entry receives only an index, so RunBatch passes the kind, batch size and thread
// count through these globals.
std::atomic<int> g_kind;
std::atomic<int> g_batch;
std::atomic<int> g_started;
std::atomic<int> g_threads;
std::atomic<long long> g_sink;
std::atomic<long long> g_cpuNanoseconds;

// This clock counts the calling thread alone, so both readings of a difference must be taken on
// the same thread.
long long ThreadCpuNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

void Worker(unsigned int index) {
  World &world = GetWorld();
  const int kind = g_kind.load(), batch = g_batch.load();
  g_started.fetch_add(1);
  // Holds each worker until all have arrived, so the batches overlap. The CPU clock is read only
  // afterwards, which keeps this spinning out of per_cpu_second, though not out of the wall time.
  while (g_started.load() < g_threads.load()) {}
  long long sink = 0;
  const long long cpuStart = ThreadCpuNanoseconds();
  // Workers start 977 queries apart, so they do not run the same query in step.
  const int offset = static_cast<int>(index) * 977;
  for (int i = 0; i < batch; ++i) {
    // Wraps at 16384: an offset of 977 with i = 16000 gives 16977, which becomes query 593.
    const int q = (offset + i) & (kQueries - 1);
    switch (kind) {
      case SHORT_BOX:
      case LONG_CAPSULE: {
        const World::Move &m =
            kind == SHORT_BOX ? world.shortMoves[static_cast<size_t>(q)] : world.longMoves[static_cast<size_t>(q)];
        trace_t t = {};
        t.fraction = 1.0f;
        CM_BoxTrace(&t, m.start, m.end, kPlayerMins, kPlayerMaxs, 0, 1);
        // Summing the results into g_sink keeps the compiler from dropping the queries.
        sink += t.fraction < 1.0f;
        break;
      }
      case POINT_CONTENTS:
        sink += CM_PointContents(world.points[static_cast<size_t>(q)].data(), 0);
        break;
      case AREA_QUERY: {
        int list[256];
        const auto &b = world.boxes[static_cast<size_t>(q)];
        // The count starts at 0, and 256 matches the size of list.
        cm_area_query_t query = {b.data(), b.data() + 3, list, 0, 256, 1};
        CM_AreaEntities(&query);
        sink += query.count;
        break;
      }
    }
  }
  g_cpuNanoseconds.fetch_add(ThreadCpuNanoseconds() - cpuStart);
  g_sink.fetch_add(sink);
}

// Runs the batch on `threads` engine worker threads at once; the wall time of the whole batch.
double RunBatch(int kind, int threads, int batch) {
  g_kind = kind;
  g_batch = batch;
  g_threads = threads;
  // Reset before any thread runs; a count left from the previous batch would let the first workers
  // through the wait at once.
  g_started = 0;
  // Threads are created here but run only once resumed, so their creation stays out of the
  // measured time.
  for (int t = 0; t < threads; ++t) Sys_CreateThread(THREAD_WORKER0 + t, Worker);
  const auto begin = std::chrono::steady_clock::now();
  for (int t = 0; t < threads; ++t) Sys_ResumeThread(THREAD_WORKER0 + t);
  for (int t = 0; t < threads; ++t) Sys_JoinThread(THREAD_WORKER0 + t);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void Run(benchmark::State &state, int kind, int batch) {
  // Builds the world on this thread before any batch is timed, so no worker pays for it.
  GetWorld();
  const int threads = static_cast<int>(state.range(0));
  // The library may call a benchmark several times with different iteration counts; without the
  // reset, CPU time from earlier calls would lower the rate.
  g_cpuNanoseconds = 0;
  for (auto _ : state) state.SetIterationTime(RunBatch(kind, threads, batch));
  // A plain quotient, because a rate counter would divide by the measured wall time. Eight threads
  // of 200,000 queries using 0.8 s of CPU time in total give 2 million.
  state.counters["per_cpu_second"] =
      static_cast<double>(state.iterations() * threads * batch) / (static_cast<double>(g_cpuNanoseconds.load()) * 1e-9);
  state.SetItemsProcessed(state.iterations() * threads * batch);
  // Leaves out the thread count, so it is items_per_second divided by the number of threads.
  state.counters["per_thread"] =
      benchmark::Counter(static_cast<double>(state.iterations() * batch), benchmark::Counter::kIsRate);
  state.counters["threads"] = threads;
}

// The batch is per thread: with Arg(8) one iteration makes 1.6 million short traces. Each batch
// here exceeds 16384, so every thread goes through all the distinct queries at least once.
void BM_ShortBoxTrace(benchmark::State &state) { Run(state, SHORT_BOX, 200000); }
void BM_LongCapsuleTrace(benchmark::State &state) { Run(state, LONG_CAPSULE, 20000); }
void BM_PointContents(benchmark::State &state) { Run(state, POINT_CONTENTS, 500000); }
void BM_AreaEntities(benchmark::State &state) { Run(state, AREA_QUERY, 200000); }

// Arg is the thread count and must not exceed kMaxThreads. Manual time is needed because the work
// happens on other threads and RunBatch times it itself.
BENCHMARK(BM_ShortBoxTrace)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongCapsuleTrace)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointContents)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AreaEntities)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
