// One client-game frame's prediction with 20 commands the server has not acknowledged, against the
// server's client think of the same 20 commands from the same state, both in the same run and timed
// alternately so that both see the same load: the time per replayed command of each and their ratio.
// The map is the map writer's movement arena (floor, walls, stairs, ledges, ladders, water); no
// server runs, the server row traces the world alone as the client's does.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/fixtures/move_maps.h"
#include "cgame/cg_frame.h"
#include "client/client.h"
#include "cm_bench_files.h"
#include "game/game_public.h"

namespace {

constexpr int kUnacknowledged = 20;

struct World : cm_bench::GameFiles {
  World() : GameFiles("/tmp/vk_bench_predict_XXXXXX", RegisterDvars) {
    const std::string path = "bench_cg_predict.d3dbsp";
    std::string error;
    if (!mapwriter::WriteFile(maps + path, mapwriter::BuildMap(movemaps::MovementArena()), &error)) abort();
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    serverTrace = bgSideCallbacks[BG_SIDE_SERVER].trace;
    bgSideCallbacks[BG_SIDE_SERVER].trace = G_LeastTrace;
    BG_LeastUnlinkAll(&g_moveEntities);
    CG_ClearSectorTree(0);
    PmoveRecord_Construct(&g_clientMoves[0]);
    PmoveRecord_Construct(&cg_pmoves[0]);
    start = {};
    start.commandTime = 1000;
    start.groundEntityNum = ENTITYNUM_NONE;
    start.viewHeightTarget = 60;
    start.speed = 190;
    start.moveSpeedScaleMultiplier = 1.0f;
    Vec3Set(start.origin, 0, 0, 1);
    // A running, strafing, turning stream, 16 ms apart.
    const std::vector<usercmd_t> stream = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 1000);
    clients[0] = {};
    for (int i = 0; i < kUnacknowledged; ++i) {
      usercmd_t c = stream[static_cast<size_t>(i) % stream.size()];
      c.serverTime = 1000 + 16 * (i + 1);
      cmds.push_back(c);
      ++clients[0].userCmdNumber;
      clients[0].userCmds[clients[0].userCmdNumber & CMD_MASK] = c;
    }
    cgame_glob_t &cg = cgArray[0];
    cg = {};
    cg.activeSnapshots[0].ps = start;
    cg.activeSnapshots[0].serverTime = start.commandTime;
    cg.snap = cg.nextSnap = &cg.activeSnapshots[0];
    cg.time = cg.physicsTime = cmds.back().serverTime;
    cg.oldTime = cg.time - 16;
  }
  ~World() {
    bgSideCallbacks[BG_SIDE_SERVER].trace = serverTrace;
    CM_Unload();
    Com_CleanupBsp();
  }
  static void RegisterDvars() {
    Dvar_RegisterBool("doublesided_raycasts", false, DVAR_CHEAT, "turn on double sided ray casts");
  }
  void PredictFrame() {
    cgArray[0].predictedPlayerState = start;
    CG_PredictPlayerState(0);
  }
  void ServerThinks() {
    player_state_t ps = start;
    usercmd_t last{};
    last.serverTime = start.commandTime;
    for (const usercmd_t &c : cmds) {
      G_ClientMoveThink(0, &ps, &c, &last);
      last = c;
    }
    benchmark::DoNotOptimize(ps);
  }
  player_state_t start{};
  std::vector<usercmd_t> cmds;
  decltype(bg_side_callbacks_t::trace) serverTrace = nullptr;
};

World &TheWorld() {
  static std::unique_ptr<World> world = std::make_unique<World>();
  return *world;
}

void BM_PredictionOverServerThink(benchmark::State &state) {
  World &w = TheWorld();
  double predictSeconds = 0, thinkSeconds = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    const auto t0 = clock::now();
    w.PredictFrame();
    const auto t1 = clock::now();
    w.ServerThinks();
    const auto t2 = clock::now();
    predictSeconds += std::chrono::duration<double>(t1 - t0).count();
    thinkSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double commands = static_cast<double>(state.iterations()) * kUnacknowledged;
  state.counters["predict_ns_per_command"] = predictSeconds * 1e9 / commands;
  state.counters["think_ns_per_command"] = thinkSeconds * 1e9 / commands;
  state.counters["ratio"] = thinkSeconds > 0 ? predictSeconds / thinkSeconds : 0;
  state.SetItemsProcessed(static_cast<int64_t>(commands) * 2);
}
BENCHMARK(BM_PredictionOverServerThink)->Unit(benchmark::kMicrosecond);

}  // namespace
