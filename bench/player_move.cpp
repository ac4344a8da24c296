// Player movement of 64 players on map-writer maps, each running a recorded command stream, one
// 50 ms command per call on one core. Argument 0 is the arena (floor, walls, stairs, ledges,
// ladders, water; about 45 brushes), argument 1 the large map: the arena's blocks on a 3 x 3 grid
// with about two thousand crates, a world of a real level's size around the same players.
//
// BM_PlayerMove runs BG_PlayerMove through the server's client think: player steps per second.
// BM_PlayerMoveTraces runs, per command, the traces the step's move stages make (a ground trace, a
// move along the velocity and a step-up probe) through BG_PlayerTrace, with the player carried
// along its path, with the other players' boxes linked (Arg 1 of the arena) or the world alone
// (Arg 0). Each has a Bypassed twin in the same run: every trace sent straight to the collision
// world with the gathering bypassed. Every run starts from the same player states and starts them
// again every kCycle commands, so a twin repeats exactly the work of its reference. No server
// runs: the server row traces the world and the players' least boxes (G_LeastTrace).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../tests/fixtures/move_maps.h"
#include "cm_bench_files.h"
#include "game/game_public.h"

namespace {

constexpr int kPlayers = 64;
constexpr int kCycle = 200;  // 10 s of commands, then the players start again
const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

struct Arena : cm_bench::GameFiles {
  explicit Arena(bool large) : GameFiles("/tmp/vk_bench_move_XXXXXX", RegisterDvars) {
    const std::string path = large ? "bench_player_move_large.d3dbsp" : "bench_player_move.d3dbsp";
    std::string error;
    const mapwriter::MapDescription map = large ? movemaps::MovementCity() : movemaps::MovementArena();
    if (!mapwriter::WriteFile(maps + path, mapwriter::BuildMap(map), &error)) abort();
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    cmds = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 0);
    serverTrace = bgSideCallbacks[BG_SIDE_SERVER].trace;
    bgSideCallbacks[BG_SIDE_SERVER].trace = G_LeastTrace;
    Start();
  }
  // The players back at their starting states, on an 8 x 8 grid over the arena, so that they stand
  // by stairs, ledges, ladders and water.
  void Start() {
    BG_LeastUnlinkAll(&g_moveEntities);
    for (int p = 0; p < kPlayers; ++p) {
      player_state_t &ps = players[p];
      ps = {};
      ps.clientNum = p;
      ps.groundEntityNum = ENTITYNUM_NONE;
      ps.viewHeightTarget = 60;
      ps.speed = 190;
      Vec3Set(ps.origin, -875.0f + 250.0f * static_cast<float>(p % 8), -875.0f + 250.0f * static_cast<float>(p / 8),
              1.0f);
      last[p] = {};
      step[p] = 0;
      PmoveRecord_Construct(&g_clientMoves[p]);
    }
    LinkPlayers();
  }
  void LinkPlayers() {
    for (int p = 0; p < kPlayers; ++p)
      BG_LeastLinkEntity(&g_moveEntities, p, players[p].origin, kPlayerMins, kPlayerMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  }
  ~Arena() {
    bgSideCallbacks[BG_SIDE_SERVER].trace = serverTrace;
    BG_LeastUnlinkAll(&g_moveEntities);
    CM_Unload();
    Com_CleanupBsp();
  }
  static void RegisterDvars() {
    Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts");
  }
  // The next command of a player: the stream's, at the player's own time and phase.
  usercmd_t NextCommand(int p) {
    const size_t n = cmds.size();
    usercmd_t cmd = cmds[(step[p] + static_cast<size_t>(p)) % n];
    cmd.serverTime = last[p].serverTime + 50;
    ++step[p];
    return cmd;
  }
  player_state_t players[kPlayers];
  usercmd_t last[kPlayers];
  size_t step[kPlayers] = {};
  std::vector<usercmd_t> cmds;
  decltype(bg_side_callbacks_t::trace) serverTrace = nullptr;
};

// One map at a time: the collision world holds one.
Arena &World(bool large) {
  static std::unique_ptr<Arena> arena;
  static bool current = false;
  if (!arena || current != large) {
    arena.reset();
    arena = std::make_unique<Arena>(large);
    current = large;
  }
  arena->Start();
  return *arena;
}

void RunMoves(benchmark::State &state, bool bypass) {
  Arena &a = World(state.range(0) != 0);
  bg_traceBypassGathering = bypass;
  int64_t steps = 0;
  int commands = 0;
  for (auto _ : state) {
    if (++commands == kCycle) {
      commands = 0;
      a.Start();
    }
    for (int p = 0; p < kPlayers; ++p) {
      const usercmd_t cmd = a.NextCommand(p);
      G_ClientMoveThink(p, &a.players[p], &cmd, &a.last[p]);
      a.last[p] = cmd;
    }
    steps += kPlayers;
  }
  bg_traceBypassGathering = false;
  state.SetItemsProcessed(steps);
  state.counters["steps_per_second"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
}

// Both runs at once on two copies of the players, one command of every player in turn, each timed
// on its own, so that both see the same load of a shared machine: their step rates and the ratio.
void BM_PlayerMoveGatheredOverBypassed(benchmark::State &state) {
  Arena &a = World(state.range(0) != 0);
  struct Copy {
    player_state_t players[kPlayers];
    usercmd_t last[kPlayers];
    size_t step[kPlayers];
  };
  static Copy start, copies[2];
  memcpy(start.players, a.players, sizeof(a.players));
  memcpy(start.last, a.last, sizeof(a.last));
  memcpy(start.step, a.step, sizeof(a.step));
  copies[0] = copies[1] = start;
  double seconds[2] = {0, 0};
  int commands = 0;
  for (auto _ : state) {
    if (++commands == kCycle) {
      commands = 0;
      a.Start();
      copies[0] = copies[1] = start;
    }
    for (int mode = 0; mode < 2; ++mode) {
      Copy &c = copies[mode];
      bg_traceBypassGathering = mode == 1;
      const auto t0 = std::chrono::steady_clock::now();
      for (int p = 0; p < kPlayers; ++p) {
        usercmd_t cmd = a.cmds[(c.step[p] + static_cast<size_t>(p)) % a.cmds.size()];
        cmd.serverTime = c.last[p].serverTime + 50;
        ++c.step[p];
        G_ClientMoveThink(p, &c.players[p], &cmd, &c.last[p]);
        c.last[p] = cmd;
      }
      seconds[mode] += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
  }
  bg_traceBypassGathering = false;
  const double steps = static_cast<double>(state.iterations()) * kPlayers;
  state.counters["gathered_steps_per_second"] = steps / seconds[0];
  state.counters["bypassed_steps_per_second"] = steps / seconds[1];
  state.counters["ratio"] = seconds[1] / seconds[0];
}

// The traces of one command: a ground probe, the move along the command's direction and a step-up
// probe, then the player follows the move and bounces off what it hit.
void RunTraces(benchmark::State &state, bool bypass) {
  Arena &a = World(state.range(1) != 0);
  const bool withPlayers = state.range(0) != 0;
  if (!withPlayers) BG_LeastUnlinkAll(&g_moveEntities);
  bg_traceBypassGathering = bypass;
  static float heading[kPlayers][2];
  auto turn = [] {
    for (int p = 0; p < kPlayers; ++p) {
      heading[p][0] = std::cos(0.7f * static_cast<float>(p));
      heading[p][1] = std::sin(0.7f * static_cast<float>(p));
    }
  };
  turn();
  int64_t commands = 0;
  int cycle = 0;
  for (auto _ : state) {
    if (++cycle == kCycle) {
      cycle = 0;
      a.Start();
      if (!withPlayers) BG_LeastUnlinkAll(&g_moveEntities);
      turn();
    }
    for (int p = 0; p < kPlayers; ++p) {
      player_move_t *pm = &g_clientMoves[p];
      player_state_t *ps = &a.players[p];
      pm->ps = ps;
      pm->side = BG_SIDE_SERVER;
      pm->traceMask = MASK_PLAYERSOLID;
      trace_t t;
      const float down[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 0.25f};
      BG_PlayerTrace(pm, &t, ps->origin, kPlayerMins, kPlayerMaxs, down, p, pm->traceMask);
      const float end[3] = {ps->origin[0] + heading[p][0] * 9.5f, ps->origin[1] + heading[p][1] * 9.5f, ps->origin[2]};
      BG_PlayerTrace(pm, &t, ps->origin, kPlayerMins, kPlayerMaxs, end, p, pm->traceMask);
      const float up[3] = {end[0], end[1], end[2] + 18.0f};
      trace_t step;
      BG_PlayerTrace(pm, &step, end, kPlayerMins, kPlayerMaxs, up, p, pm->traceMask);
      if (t.fraction < 1.0f) {
        const float x = heading[p][0];  // turn a quarter to the left
        heading[p][0] = -heading[p][1];
        heading[p][1] = x;
      } else {
        Vec3Copy(end, ps->origin);
      }
      benchmark::DoNotOptimize(step.fraction);
    }
    commands += kPlayers;
  }
  bg_traceBypassGathering = false;
  a.Start();
  state.SetItemsProcessed(commands);
}

void BM_PlayerMove(benchmark::State &state) { RunMoves(state, false); }
void BM_PlayerMoveBypassed(benchmark::State &state) { RunMoves(state, true); }
void BM_PlayerMoveTraces(benchmark::State &state) { RunTraces(state, false); }
void BM_PlayerMoveTracesBypassed(benchmark::State &state) { RunTraces(state, true); }

// Arg 0: the arena; 1: the large map. All of one map run before the other's.
BENCHMARK(BM_PlayerMove)->Arg(0);
BENCHMARK(BM_PlayerMoveBypassed)->Arg(0);
BENCHMARK(BM_PlayerMoveGatheredOverBypassed)->Arg(0);
// The first argument 1: the other 63 players' boxes are linked and traced; 0: the world alone. The
// second: the map, as above.
BENCHMARK(BM_PlayerMoveTraces)->Args({1, 0})->Args({0, 0});
BENCHMARK(BM_PlayerMoveTracesBypassed)->Args({1, 0})->Args({0, 0});
BENCHMARK(BM_PlayerMove)->Arg(1);
BENCHMARK(BM_PlayerMoveBypassed)->Arg(1);
BENCHMARK(BM_PlayerMoveGatheredOverBypassed)->Arg(1);
BENCHMARK(BM_PlayerMoveTraces)->Args({1, 1})->Args({0, 1});
BENCHMARK(BM_PlayerMoveTracesBypassed)->Args({1, 1})->Args({0, 1});

}  // namespace
