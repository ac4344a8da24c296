// Traces from several engine threads at once give what one thread gives: each thread has its own
// trace record, partition stamps and temporary box. Run under ThreadSanitizer too.
#include <atomic>
#include <cstring>
#include <vector>

#include "cm_query_fixture.h"
#include "universal/universal_public.h"

namespace cmq {
namespace {

struct Query {
  float start[3], end[3], mins[3], maxs[3];
  int handle;
};

struct Answer {
  trace_t trace;
  int sight;
  int contents;
  float boxFraction;  // against the thread's own temporary box
  bool operator==(const Answer &o) const {
    return memcmp(trace.normal, o.trace.normal, sizeof(trace.normal)) == 0 && trace.fraction == o.trace.fraction &&
           trace.surfaceFlags == o.trace.surfaceFlags && trace.contents == o.trace.contents &&
           trace.material == o.trace.material && trace.allsolid == o.trace.allsolid &&
           trace.startsolid == o.trace.startsolid && trace.walkable == o.trace.walkable && sight == o.sight &&
           contents == o.contents && boxFraction == o.boxFraction;
  }
};

std::vector<Query> g_queries;
std::vector<Answer> g_expected[TRACE_THREAD_COUNT];
std::vector<Answer> g_got[TRACE_THREAD_COUNT];
std::atomic<int> g_ready{0};
constexpr int kWorkers = 8;
constexpr int kRounds = 3;

// Each thread traces against a temporary box of its own size.
void ThreadBox(int thread, float *mins, float *maxs) {
  Vec3Set(mins, -20.0f - thread, -20.0f - thread, 0);
  Vec3Set(maxs, 20.0f + thread, 20.0f + thread, 64.0f + thread);
}

Answer RunQuery(const Query &q, int thread) {
  Answer a = {};
  a.trace = Clear();
  CM_BoxTrace(&a.trace, q.start, q.end, q.mins, q.maxs, q.handle, -1);
  a.sight = CM_BoxSightTrace(0, q.start, q.end, q.mins, q.maxs, q.handle, -1);
  a.contents = CM_PointContents(q.end, q.handle);
  float mins[3], maxs[3];
  ThreadBox(thread, mins, maxs);
  const int box = CM_TempBoxModel(mins, maxs, CONTENTS_SOLID);
  trace_t t = Clear();
  CM_BoxTrace(&t, q.start, q.end, q.mins, q.maxs, box, -1);
  a.boxFraction = t.fraction;
  return a;
}

void Worker(unsigned int index) {
  // Start together so the threads overlap.
  g_ready.fetch_add(1);
  while (g_ready.load() < kWorkers) {}
  std::vector<Answer> &out = g_got[index];
  out.clear();
  for (int round = 0; round < kRounds; ++round)
    for (const Query &q : g_queries) out.push_back(RunQuery(q, static_cast<int>(index)));
}

class ParallelTraces : public QueryTest {};

TEST_F(ParallelTraces, EqualOneThread) {
  if (!Dvar_FindVar("r_smp_worker_threads"))
    Dvar_RegisterInt("r_smp_worker_threads", kWorkers, 0, 8, 0, "Number of worker threads");
  Dvar_SetIntByName("r_smp_worker_threads", kWorkers);
  Load(Room(), "cmq_threads");

  // Moves all over the room: floors, walls, stairs, slopes, terrain, the door; points, players,
  // cubes and stationary boxes.
  const float sizes[4][2][3] = {
      {{0, 0, 0}, {0, 0, 0}}, {{-15, -15, 0}, {15, 15, 72}}, {{-8, -8, -8}, {8, 8, 8}}, {{-4, -4, -30}, {4, 4, 30}}};
  uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
  };
  for (int i = 0; i < 600; ++i) {
    Query q = {};
    for (int k = 0; k < 2; ++k) {
      q.start[k] = -1000 + 2000 * next();
      q.end[k] = (i % 5 == 0) ? q.start[k] : -1000 + 2000 * next();
    }
    q.start[2] = -20 + 280 * next();
    q.end[2] = (i % 5 == 0) ? q.start[2] : -20 + 280 * next();
    const int s = i % 4;
    Vec3Copy(sizes[s][0], q.mins);
    Vec3Copy(sizes[s][1], q.maxs);
    q.handle = i % 9 == 0 ? 1 : 0;
    g_queries.push_back(q);
  }

  // One thread at a time first (each with its own box), then all of them at once.
  for (int t = 0; t < kWorkers; ++t) {
    const int index = THREAD_WORKER0 + t;
    g_expected[index].clear();
    for (int round = 0; round < kRounds; ++round)
      for (const Query &q : g_queries) g_expected[index].push_back(RunQuery(q, index));
  }
  int hits = 0;
  for (const Answer &a : g_expected[THREAD_WORKER0]) hits += a.trace.fraction < 1.0f;
  EXPECT_GT(hits, 300);

  g_ready = 0;
  for (int t = 0; t < kWorkers; ++t) ASSERT_TRUE(Sys_CreateThread(THREAD_WORKER0 + t, Worker));
  for (int t = 0; t < kWorkers; ++t) Sys_ResumeThread(THREAD_WORKER0 + t);
  for (int t = 0; t < kWorkers; ++t) Sys_JoinThread(THREAD_WORKER0 + t);
  for (int t = 0; t < kWorkers; ++t) {
    const int index = THREAD_WORKER0 + t;
    ASSERT_EQ(g_got[index].size(), g_expected[index].size());
    int mismatches = 0;
    for (size_t i = 0; i < g_got[index].size(); ++i) mismatches += !(g_got[index][i] == g_expected[index][i]);
    EXPECT_EQ(mismatches, 0) << "thread " << index;
  }
  // The main thread's box was never touched by the workers.
  float mins[3], maxs[3];
  CM_ModelBounds(BOX_MODEL_HANDLE, mins, maxs);
  float mainMins[3], mainMaxs[3];
  ThreadBox(THREAD_WORKER0 + kWorkers - 1, mainMins, mainMaxs);
  EXPECT_EQ(maxs[2], mainMaxs[2]);
  g_queries.clear();
}

}  // namespace
}  // namespace cmq
