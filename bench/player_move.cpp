// Player movement of 64 players on a map-writer arena (floor, walls, stairs, ledges, ladders,
// water), each running a recorded command stream, one 50 ms command per call on one core.
//
// BM_PlayerMove runs BG_PlayerMove through the server's client think: player steps per second.
// BM_PlayerMoveTraces runs, per command, the traces the step's move stages make (a ground trace, a
// move along the velocity and a step-up probe) through BG_PlayerTrace, with the player carried
// along its path, with the other players' boxes linked (Arg 1) or the world alone (Arg 0). Each has
// a Bypassed twin in the same run: every trace sent straight to the
// collision world with the gathering bypassed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "../tests/fixtures/move_maps.h"
#include "cm_bench_files.h"
#include "game/game_public.h"

namespace {

constexpr int kPlayers = 64;
const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

struct Arena : cm_bench::GameFiles {
  Arena() : GameFiles("/tmp/vk_bench_move_XXXXXX", RegisterDvars) {
    const std::string path = "bench_player_move.d3dbsp";
    std::string error;
    if (!mapwriter::WriteFile(maps + path, mapwriter::BuildMap(movemaps::MovementArena()), &error)) abort();
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    cmds = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 0);
    BG_LeastUnlinkAll(&g_moveEntities);
    for (int p = 0; p < kPlayers; ++p) {
      player_state_t &ps = players[p];
      ps = {};
      ps.clientNum = p;
      ps.groundEntityNum = ENTITYNUM_NONE;
      ps.viewHeightTarget = 60;
      ps.speed = 190;
      // An 8 x 8 grid over the arena, so that players stand by stairs, ledges, ladders and water.
      Vec3Set(ps.origin, -875.0f + 250.0f * static_cast<float>(p % 8), -875.0f + 250.0f * static_cast<float>(p / 8),
              1.0f);
      last[p] = {};
      PmoveRecord_Construct(&g_clientMoves[p]);
    }
    LinkPlayers();
  }
  void LinkPlayers() {
    for (int p = 0; p < kPlayers; ++p)
      BG_LeastLinkEntity(&g_moveEntities, p, players[p].origin, kPlayerMins, kPlayerMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  }
  ~Arena() {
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
};

Arena &World() {
  static Arena arena;
  return arena;
}

void RunMoves(benchmark::State &state, bool bypass) {
  Arena &a = World();
  bg_traceBypassGathering = bypass;
  int64_t steps = 0;
  for (auto _ : state) {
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

// The traces of one command: a ground probe, the move along the command's direction and a step-up
// probe, then the player follows the move and bounces off what it hit.
void RunTraces(benchmark::State &state, bool bypass) {
  Arena &a = World();
  const bool withPlayers = state.range(0) != 0;
  if (!withPlayers) BG_LeastUnlinkAll(&g_moveEntities);
  bg_traceBypassGathering = bypass;
  static float heading[kPlayers][2];
  for (int p = 0; p < kPlayers; ++p) {
    heading[p][0] = std::cos(0.7f * static_cast<float>(p));
    heading[p][1] = std::sin(0.7f * static_cast<float>(p));
  }
  int64_t commands = 0;
  for (auto _ : state) {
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
  if (!withPlayers) a.LinkPlayers();
  state.SetItemsProcessed(commands);
}

void BM_PlayerMove(benchmark::State &state) { RunMoves(state, false); }
void BM_PlayerMoveBypassed(benchmark::State &state) { RunMoves(state, true); }
void BM_PlayerMoveTraces(benchmark::State &state) { RunTraces(state, false); }
void BM_PlayerMoveTracesBypassed(benchmark::State &state) { RunTraces(state, true); }

BENCHMARK(BM_PlayerMove);
BENCHMARK(BM_PlayerMoveBypassed);
// Arg 1: the other 63 players' boxes are linked and traced; 0: the world alone.
BENCHMARK(BM_PlayerMoveTraces)->Arg(1)->Arg(0);
BENCHMARK(BM_PlayerMoveTracesBypassed)->Arg(1)->Arg(0);

}  // namespace
