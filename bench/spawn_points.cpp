// Scoring and sorting 200 spawn points for one team with 456 active influencers spread over a large
// map: the walk of the influencer list sorted by x against a brute-force scoring of every point
// against every influencer (the reference), both ending in the same sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

constexpr float kMapHalfSize = 8192.0f;  // a 16384-unit square map
constexpr int kFirstPointEntity = FIRST_GENERAL_ENTITY;

uint32_t g_seed = 1;
float Random01() {
  g_seed = g_seed * 214013u + 2531011u;
  return static_cast<float>((g_seed >> 16) & 0x7fff) / 32767.0f;
}
float RandomIn(float lo, float hi) { return lo + Random01() * (hi - lo); }

// 200 points for both teams; the influencers as a match makes them: player spheres, weapon
// cylinders along the players' aim, dogs, vehicles, squads and general ones, for either team or
// both. Radius and length set the x extent each point has to look at.
void BuildScene(float radiusScale) {
  static bool dvarsReady = false;
  if (!dvarsReady) {
    Dvar_Init();
    dvarsReady = true;
  }
  g_seed = 1;
  level.time = 1000;
  G_SpawnSystemInit();
  for (int i = 0; i < MAX_SPAWN_POINTS; ++i) {
    gentity *ent = &g_entities[kFirstPointEntity + i];
    Vec3Set(ent->currentOrigin, RandomIn(-kMapHalfSize, kMapHalfSize), RandomIn(-kMapHalfSize, kMapHalfSize),
            RandomIn(0, 512));
    G_AddSpawnPoint(ent, TEAM_AXIS);
    G_AddSpawnPoint(ent, TEAM_ALLIES);
  }
  const int masks[3] = {1 << TEAM_AXIS, 1 << TEAM_ALLIES, 0};
  for (int i = 0; i < MAX_SPAWN_INFLUENCERS; ++i) {
    const float origin[3] = {RandomIn(-kMapHalfSize, kMapHalfSize), RandomIn(-kMapHalfSize, kMapHalfSize),
                             RandomIn(0, 512)};
    const int type = i % SPAWN_INFLUENCER_TYPE_COUNT;
    const int curve = i % 4;
    const int mask = masks[i % 3];
    const float score = RandomIn(-50, 50);
    if (type == SPAWN_INFLUENCER_WEAPON) {
      const float yaw = RandomIn(0, 6.2831853f);
      const float up[3] = {std::cos(yaw), std::sin(yaw), 0};
      const float forward[3] = {0, 0, 1};
      G_AddCylinderInfluencer(type, origin, forward, up, 100 * radiusScale, RandomIn(800, 2000) * radiusScale, score,
                              curve, mask, ENTITY_NONE, 0);
    } else {
      G_AddSphereInfluencer(type, origin, RandomIn(200, 1000) * radiusScale, score, curve, mask, ENTITY_NONE, 0);
    }
  }
}

int BruteForceSort(int team, int *sorted) {
  spawn_system_t &sys = g_spawnSystem;
  int count = 0;
  for (int i = 0; i < sys.pointCount; ++i) {
    if (!(sys.points[i].teamMask & (1 << team))) continue;
    G_ScoreSpawnPointBruteForce(&sys.points[i], team, team, ENTITY_NONE);
    sorted[count++] = i;
  }
  std::sort(sorted, sorted + count,
            [&](int a, int b) { return sys.points[a].score[team] > sys.points[b].score[team]; });
  return count;
}

// Both scorings must agree before either is timed.
bool ScoresAgree() {
  G_SortSpawnPointsForTeam(TEAM_ALLIES, TEAM_ALLIES);
  float swept[MAX_SPAWN_POINTS];
  for (int i = 0; i < g_spawnSystem.pointCount; ++i) swept[i] = g_spawnSystem.points[i].score[TEAM_ALLIES];
  int sorted[MAX_SPAWN_POINTS];
  BruteForceSort(TEAM_ALLIES, sorted);
  for (int i = 0; i < g_spawnSystem.pointCount; ++i)
    if (std::fabs(swept[i] - g_spawnSystem.points[i].score[TEAM_ALLIES]) > 1e-3f) return false;
  return true;
}

// Arg: influencer size in percent of the base layout (radii 200..1000, weapon cylinders 800..2000).
void BM_SortSpawnPointsSorted(benchmark::State &state) {
  BuildScene(static_cast<float>(state.range(0)) / 100.0f);
  if (!ScoresAgree()) state.SkipWithError("the sorted walk and the brute force disagree");
  for (auto _ : state) benchmark::DoNotOptimize(G_SortSpawnPointsForTeam(TEAM_ALLIES, TEAM_ALLIES));
  state.SetItemsProcessed(state.iterations() * MAX_SPAWN_POINTS);
}
BENCHMARK(BM_SortSpawnPointsSorted)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_SortSpawnPointsBruteForce(benchmark::State &state) {
  BuildScene(static_cast<float>(state.range(0)) / 100.0f);
  int sorted[MAX_SPAWN_POINTS];
  for (auto _ : state) benchmark::DoNotOptimize(BruteForceSort(TEAM_ALLIES, sorted));
  state.SetItemsProcessed(state.iterations() * MAX_SPAWN_POINTS);
}
BENCHMARK(BM_SortSpawnPointsBruteForce)->Arg(100)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
