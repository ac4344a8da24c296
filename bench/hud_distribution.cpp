// The per-frame HUD distribution: 1024 live elements (every-client, team, squad and one-client
// elements mixed through the pool) copied into the two arrays of 64 clients, against a bare copy
// of the same bytes into the same arrays. "Rebuilt" also changes who receives an element each
// frame, so the pool's receiver list is made anew before the copy.
#include <benchmark/benchmark.h>

#include <cstring>

#include "../tests/fixtures/core_setup.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kClients = 64;

struct Copy {
  int client;
  const hudelem_t *from;
  hudelem_t *to;
};
Copy g_copies[kClients * 2 * MAX_HUDELEMS];
int g_copyCount;

void SetUp() {
  static bool done = false;
  if (done) return;
  done = true;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  G_InitEntityPool();
  level.maxclients = kClients;
  for (int i = 0; i < kClients; ++i) {
    g_entities[i].client = &g_clients[i];
    g_entities[i].inuse = 1;
    g_clients[i] = {};
    g_clients[i].sess.sessionTeam = 1 + (i & 1);
  }
  // Every fourth element a kind: all clients, one team, a squad nobody is in, one client.
  for (int i = 0; i < MAX_HUD_ELEMENTS; ++i) {
    hud_elem_t *e = nullptr;
    switch (i & 3) {
      case 0:
        e = GHud_AllocElem(ENTITYNUM_NONE, 0);
        break;
      case 1:
        e = GHud_AllocElem(ENTITYNUM_NONE, 1 + ((i >> 2) & 1));
        break;
      case 2:
        e = GHud_AllocSquadElem(1, 1 + ((i >> 2) & 3));
        break;
      default:
        e = GHud_AllocElem((i >> 2) % kClients, 0);
        break;
    }
    e->archived = (i >> 3) & 1;
    e->elem.x = static_cast<float>(i);
  }
  // The bare copy's list: exactly what the distribution copies, element to slot.
  for (int c = 0; c < kClients; ++c) GHud_ArchiveToClient(&g_entities[c], HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
  for (int c = 0; c < kClients; ++c) {
    player_state_t &ps = g_clients[c].ps;
    for (hudelem_t *array : {ps.hudElemsA, ps.hudElemsB}) {
      for (int s = 0; s < MAX_HUDELEMS && array[s].type; ++s) {
        const int index = static_cast<int>(array[s].x);
        g_copies[g_copyCount++] = {c, &g_hudelems[index].elem, &array[s]};
      }
    }
  }
}

void Distribute(benchmark::State &state, bool rebuilt) {
  SetUp();
  scr_value_t archived{};
  archived.type = SCR_TYPE_INT;
  for (auto _ : state) {
    if (rebuilt) {
      archived.u.intValue = g_hudelems[0].archived;
      GHud_SetField(0, 20, &archived);  // the "archived" row: who receives it may change
    }
    for (int c = 0; c < kClients; ++c) GHud_ArchiveToClient(&g_entities[c], HUDELEM_UPDATE_ARCHIVAL_AND_CURRENT);
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(g_copyCount) * sizeof(hudelem_t);
}

void BM_HudDistribution(benchmark::State &state) { Distribute(state, false); }
void BM_HudDistributionRebuilt(benchmark::State &state) { Distribute(state, true); }

void BM_BareCopy(benchmark::State &state) {
  SetUp();
  for (auto _ : state) {
    for (int i = 0; i < g_copyCount; ++i) memcpy(g_copies[i].to, g_copies[i].from, sizeof(hudelem_t));
    benchmark::ClobberMemory();
  }
  state.counters["bytes"] = static_cast<double>(g_copyCount) * sizeof(hudelem_t);
}

BENCHMARK(BM_HudDistribution)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HudDistributionRebuilt)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareCopy)->Unit(benchmark::kMicrosecond);

}  // namespace
