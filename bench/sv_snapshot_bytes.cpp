// Bytes per snapshot in steady play: 64 clients and 96 moving entities, every client acknowledging
// its last message, against zlib (level 6) of the same states written raw.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "../tests/fixtures/core_setup.h"
#include "host/host_public.h"
#include "script/script_public.h"
#include "server/sv_snapshot.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kClients = 64;
constexpr int kMovers = 96;

void SetUpWorld() {
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  // The client bound is latched: it is set before the server registers it.
  Dvar_RegisterInt("ui_maxclients", kClients, 1, 64, DVAR_LATCH, "The maximum number of clients");
  SV_Init();
  Dvar_SetIntByName("sv_maxclients", kClients);
  Scr_InitStrings(SCRIPTINSTANCE_SERVER);
  G_InitEntityPool();
  SV_AllocSnapshotRings();
  sv.state = SS_GAME;
  svs.time = 100000;
  level.maxclients = kClients;
  for (int i = 0; i < kClients; ++i) {
    sv_client_t &cl = svs.clients[i];
    cl.state = CS_ACTIVE;
    cl.gameEntity = &g_entities[i];
    cl.netchan.outgoingSequence = 1;
    cl.deltaMessage = -1;
    g_entities[i].client = &g_clients[i];
    g_entities[i].linked = 1;
    g_entities[i].s.eType = ET_PLAYER;
    g_entities[i].s.number = i;
    gclient_t &gc = g_clients[i];
    gc = {};
    gc.ps.clientNum = i;
    gc.ps.otherFlags = 0x4;
    gc.sess.sessionTeam = 1 + (i & 1);
    snprintf(gc.name, sizeof(gc.name), "player%d", i);
  }
  for (int i = 0; i < kMovers; ++i) {
    gentity *ent = G_Spawn();
    ent->linked = 1;
    ent->s.eType = ET_GENERAL;
  }
}

// One frame of steady play: everyone moves a little along a fixed path.
void Move(int frame) {
  for (int i = 0; i < sv.num_entities; ++i) {
    gentity *ent = SV_GentityNum(i);
    if (!ent->linked) continue;
    const float t = static_cast<float>(frame + i * 7);
    ent->s.lerp.pos.trType = 1;
    ent->s.lerp.pos.trTime = svs.time;
    ent->s.lerp.pos.trBase[0] = static_cast<float>(i * 40) + 4.0f * static_cast<float>(frame % 50);
    ent->s.lerp.pos.trBase[1] = static_cast<float>((i * 97) % 2000) - 1000.0f;
    ent->s.lerp.apos.trBase[1] = static_cast<float>(static_cast<int>(t * 3.0f) % 360);
    if (i < kClients) {
      player_state_t &ps = g_clients[i].ps;
      ps.commandTime = svs.time;
      ps.origin[0] = ent->s.lerp.pos.trBase[0];
      ps.origin[1] = ent->s.lerp.pos.trBase[1];
      ps.viewangles[1] = ent->s.lerp.apos.trBase[1];
    }
  }
}

void BM_BytesPerSnapshot(benchmark::State &state) {
  static bool ready = false;
  if (!ready) SetUpWorld();
  ready = true;
  std::vector<int> coded;
  std::vector<int> zipped;
  std::vector<uint8_t> huff(MAX_MSGLEN * 2);
  std::vector<uint8_t> raw;
  std::vector<uint8_t> zbuf(MAX_MSGLEN * 2);
  int frame = 0;
  for (auto _ : state) {
    svs.time += 50;
    Move(++frame);
    for (int i = 0; i < kClients; ++i) {
      sv_client_t *cl = &svs.clients[i];
      SV_BuildClientSnapshot(cl);
      msg_t msg;
      SV_BeginClientMessage(cl, &msg);
      SV_WriteSnapshotToClient(cl, &msg);
      MSG_WriteByte(&msg, SVC_EOF);
      const int size = 4 + MSG_HuffmanCompress(msg.cursize - 4, msg.data + 4, huff.data());
      // The same states written raw: player state, entity states, client states.
      const client_frame_t &f = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
      raw.clear();
      const auto *ps = reinterpret_cast<const uint8_t *>(&f.ps);
      raw.insert(raw.end(), ps, ps + sizeof(f.ps));
      for (int e = 0; e < f.num_entities; ++e) {
        const auto *p =
            reinterpret_cast<const uint8_t *>(&svs.snapshotEntities[(f.first_entity + e) % svs.numSnapshotEntities].s);
        raw.insert(raw.end(), p, p + sizeof(entity_state_t));
      }
      for (int c = 0; c < f.num_clients; ++c) {
        const auto *p =
            reinterpret_cast<const uint8_t *>(&svs.snapshotClients[(f.first_client + c) % svs.numSnapshotClients]);
        raw.insert(raw.end(), p, p + sizeof(client_state_t));
      }
      uLongf zsize = static_cast<uLongf>(zbuf.size());
      compress2(zbuf.data(), &zsize, raw.data(), static_cast<uLong>(raw.size()), 6);
      if (frame > 2) {
        coded.push_back(size);
        zipped.push_back(static_cast<int>(zsize));
      }
      cl->deltaMessage = cl->netchan.outgoingSequence;
      ++cl->netchan.outgoingSequence;
      SV_ClearNextFrame(cl);
    }
  }
  if (coded.empty()) return;
  auto mean = [](const std::vector<int> &v) {
    double sum = 0;
    for (int x : v) sum += x;
    return sum / static_cast<double>(v.size());
  };
  std::vector<int> sorted = coded;
  std::sort(sorted.begin(), sorted.end());
  state.counters["coded_mean"] = mean(coded);
  state.counters["coded_p99"] = sorted[sorted.size() * 99 / 100];
  state.counters["zlib_mean"] = mean(zipped);
  state.counters["ratio"] = mean(coded) / mean(zipped);
  state.counters["clients_in_snapshot"] = svs.clients[0].frames[0].num_clients;
}
BENCHMARK(BM_BytesPerSnapshot)->Iterations(200);

}  // namespace
