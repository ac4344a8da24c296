// A penetrating rifle shot across the demo map with 63 other players, rewound to where the snapshot
// archive saw them 100 ms ago, against the same shot with g_antilag 0, in the same run. The
// players cannot take damage, so both measure the rewind, the traces and the restore alone.
#include <benchmark/benchmark.h>

#include <string>

#include "../tests/fixtures/core_setup.h"
#include "bgame/bgame_public.h"
#include "cm_bench_files.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "game/g_combat_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "server/sv_snapshot.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kClients = 64;
constexpr int kArchivedFrames = 12;

gentity *g_shooter = nullptr;
weapon_aim_t g_aim{};

void RegisterDvars() {
  Dvar_RegisterInt("ui_maxclients", kClients, 1, 64, DVAR_LATCH, "The maximum number of clients");
}

// The demo content over a temporary base folder, the demo map's world, 64 playing clients and a
// few archived frames of them walking about.
void SetUpWorld() {
  SpineTestInitCommandsAndDvars();
  static cm_bench::GameFiles files("/tmp/vk_bench_antilag_XXXXXX", RegisterDvars,
                                   (std::string(VK_GAME_DIR) + "/main/vk_00.vkd").c_str());
  Dvar_SetBoolByName("useFastFile", false);
  SV_Init();
  Dvar_SetIntByName("sv_maxclients", kClients);
  gameDvars.g_antilag = Dvar_RegisterBool("g_antilag", true, DVAR_NOFLAG, "Lag compensation");
  Com_LoadBsp("maps/mp/mp_demo.d3dbsp");
  uint32_t checksum = 0;
  CM_LoadMap("maps/mp/mp_demo.d3dbsp", &checksum);
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  SV_InitAreaEntities();
  SV_ClearWorld();
  G_InitEntityPool();
  SV_AllocSnapshotRings();
  BG_LoadPenetrationTable();
  BG_SetupWeaponDefsForSide(BG_SIDE_SERVER, nullptr, true);
  const int rifle = BG_GetWeaponIndexForName("ar_rifle_mp", nullptr);
  if (rifle <= 0) abort();
  sv.state = SS_GAME;
  svs.time = level.time = 100000;
  level.maxclients = kClients;
  Com_SRand(11);
  for (int i = 0; i < kClients; ++i) {
    sv_client_t &cl = svs.clients[i];
    cl.state = CS_ACTIVE;
    cl.gameEntity = &g_entities[i];
    cl.netchan.outgoingSequence = 1;
    gentity *ent = &g_entities[i];
    G_InitGentity(ent);
    ent->client = &g_clients[i];
    ent->s.eType = ET_PLAYER;
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    gclient_t &gc = g_clients[i];
    gc = {};
    gc.connected = CON_CONNECTED;
    gc.sess.sessionState = SESS_STATE_PLAYING;
    gc.sess.sessionTeam = 1 + (i & 1);
    gc.ps.clientNum = i;
    gc.ps.otherFlags = 0x4;
    snprintf(gc.name, sizeof(gc.name), "player%d", i);
    // Every other player stands along the line of fire, the rest anywhere in the north yard.
    if (i == 0) Vec3Set(gc.ps.origin, -900, 0, 0);
    else if (i % 8 == 0) Vec3Set(gc.ps.origin, -900.0f + 100.0f * static_cast<float>(i / 8), 0, 0);
    else Vec3Set(gc.ps.origin, static_cast<float>(Com_Rand() % 1800) - 900.0f, static_cast<float>(Com_Rand() % 700), 0);
    G_SetOrigin(ent, gc.ps.origin);
    SV_LinkEntity(ent);
  }
  // The players walk north 5 units a frame; the archive keeps each frame.
  for (int frame = 0; frame < kArchivedFrames; ++frame) {
    for (int i = 1; i < kClients; ++i) {
      gentity *ent = &g_entities[i];
      gclient_t &gc = g_clients[i];
      gc.ps.origin[1] += 5.0f;
      gc.ps.commandTime = svs.time;
      SV_UnlinkEntity(ent);
      G_SetOrigin(ent, gc.ps.origin);
      SV_LinkEntity(ent);
    }
    g_clients[0].ps.commandTime = svs.time;
    SV_ArchiveSnapshot();
    svs.time += 50;
    level.time = svs.time;
  }
  g_shooter = &g_entities[0];
  g_aim.weapDef = BG_GetWeaponDef(rifle);
  Vec3Set(g_aim.forward, 1, 0, 0);
  Vec3Set(g_aim.right, 0, -1, 0);
  Vec3Set(g_aim.up, 0, 0, 1);
  Vec3Set(g_aim.muzzle, -900, 0, 60);
}

void BM_PenetratingShot(benchmark::State &state) {
  if (!g_shooter) SetUpWorld();
  Dvar_SetBool(gameDvars.g_antilag, state.range(0) != 0);
  const int gameTime = level.time - 100;
  // The players the shot moves: those its corridor can reach.
  antilag_corridor_t corridor{};
  Vec3Copy(g_aim.muzzle, corridor.start);
  Vec3Mad(g_aim.muzzle, 8192.0f, g_aim.forward, corridor.end);
  antilag_saved_t check;
  G_RewindClientsForShot(gameTime, &corridor, &check);
  int moved = 0;
  for (uint8_t m : check.moved) moved += m;
  G_RestoreRewoundClients(&check);
  for (auto _ : state) Bullet_Fire(g_shooter, 0.0f, &g_aim, g_shooter, gameTime);
  state.counters["rewound"] = moved;
}
BENCHMARK(BM_PenetratingShot)->ArgName("antilag")->Arg(1)->Arg(0);

// The same shot rewinding every player and relinking each in full, as shots did before they
// left alone the players they cannot reach.
void BM_PenetratingShotRewindingAll(benchmark::State &state) {
  if (!g_shooter) SetUpWorld();
  Dvar_SetBool(gameDvars.g_antilag, true);
  g_antilagCulls = false;
  const int gameTime = level.time - 100;
  for (auto _ : state) Bullet_Fire(g_shooter, 0.0f, &g_aim, g_shooter, gameTime);
  g_antilagCulls = true;
}
BENCHMARK(BM_PenetratingShotRewindingAll);

// What the rewind costs apart from the shot: the archive's answers alone, the whole
// rewind-and-restore bracket, and the corridor test.
void BM_ArchiveLookups(benchmark::State &state) {
  if (!g_shooter) SetUpWorld();
  const int gameTime = level.time - 100;
  float origin[3];
  for (auto _ : state)
    for (int i = 0; i < kClients; ++i) benchmark::DoNotOptimize(SV_GetClientPositionAtTime(i, gameTime, origin));
}
BENCHMARK(BM_ArchiveLookups);

void BM_RewindAndRestore(benchmark::State &state) {
  if (!g_shooter) SetUpWorld();
  Dvar_SetBool(gameDvars.g_antilag, true);
  const int gameTime = level.time - 100;
  antilag_saved_t store;
  for (auto _ : state) {
    G_RewindClientsForShot(gameTime, &store);
    G_RestoreRewoundClients(&store);
  }
}
BENCHMARK(BM_RewindAndRestore);

// Which players the shot's corridor can reach, alone.
void BM_CorridorReach(benchmark::State &state) {
  if (!g_shooter) SetUpWorld();
  const float halfSize[3] = {0, 0, 0};
  float end[3];
  Vec3Mad(g_aim.muzzle, 8192.0f, g_aim.forward, end);
  for (auto _ : state) benchmark::DoNotOptimize(SV_ClientsInReachOfSegment(g_aim.muzzle, end, halfSize, kClients));
}
BENCHMARK(BM_CorridorReach);

}  // namespace
