// One server step on the demo map with 64 players in play: their user commands (each runs along a
// fixed circle), the game frame and 64 snapshots built, coded and sent. Against the same step
// with every client asking for full snapshots, in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "database/database_public.h"
#include "dedicated_start.h"
#include "game/game_public.h"
#include "host/host_public.h"
#include "server/server.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {

constexpr int kPlayers = 64;

// A dedicated server on the demo map from the build's content, with 64 test clients spawned into
// play on a grid over the yard. The clients then take the network path: a remote address on this
// host (the discard port) and no test-client mark, so that the server sends them snapshots.
bool StartServerWithPlayers() {
  static bool started, ok;
  if (started) return ok;
  started = true;
  vkbench::StartDedicatedProcess("+set useFastFile 0 +set sv_pure 0 +set ui_maxclients 64 +set sv_maxclients 64");
  Cbuf_AddText(0, "map mp_demo\n");
  for (int i = 0; i < 200 && sv.state != SS_GAME; ++i) Com_RunFrame();
  if (sv.state != SS_GAME) {
    fprintf(stderr, "sv_frame: the demo map did not start\n");
    return false;
  }
  for (int i = 0; i < kPlayers; ++i) {
    gentity *ent = SV_AddTestClient();
    if (!ent || !ent->client) {
      fprintf(stderr, "sv_frame: player %d could not be added\n", i);
      return false;
    }
    ent->client->sess.sessionState = SESS_STATE_PLAYING;
    ent->client->sess.sessionTeam = TEAM_FREE;
    const float origin[3] = {-840.0f + 240.0f * static_cast<float>(i % 8), 120.0f + 100.0f * static_cast<float>(i / 8),
                             16.0f};
    const float angles[3] = {0.0f, static_cast<float>((i * 45) % 360), 0.0f};
    ClientSpawn(ent, origin, angles);
    // Shown as the game type shows a player it spawned (not built yet).
    ent->svFlags &= ~SVF_NOT_SENT;
  }
  for (int i = 0; i < kPlayers; ++i) {
    sv_client_t &cl = svs.clients[i];
    cl.bIsTestClient = 0;
    NET_StringToAdr("127.0.0.1:9", &cl.netchan.remoteAddress);
  }
  ok = true;
  return ok;
}

int g_step;
double g_commandsMs, g_frameMs;

double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One step: every player's command (forward at full speed, turning along its own circle), then
// the server frame (the game frame and the 64 messages, all their fragments sent). Each client has acknowledged every
// message and command sent to it; with full, it asks for no delta.
void Step(bool full) {
  ++g_step;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPlayers; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state != CS_ACTIVE) continue;
    cl.lastPacketTime = svs.time;
    cl.reliableAcknowledge = cl.reliableSequence;
    cl.messageAcknowledge = cl.netchan.outgoingSequence - 1;
    cl.deltaMessage = full ? -1 : cl.messageAcknowledge;
    usercmd_t cmd{};
    cmd.serverTime = svs.time + 50;
    cmd.forwardmove = 127;
    const float yaw = static_cast<float>((g_step * 6 + i * 45) % 360);
    cmd.angles[1] = static_cast<int>(yaw * 65536.0f / 360.0f) & 0xFFFF;
    cmd.weapon = static_cast<uint8_t>(cl.gameEntity->client->ps.weapon);
    SV_ClientThink(&cl, &cmd);
  }
  g_commandsMs += MsSince(start);
  const auto frame = std::chrono::steady_clock::now();
  SV_Frame(50);
  // A message too long for one datagram leaves fragments for the next frames, which would then
  // build no snapshot for that client: they go now, so that every step builds all 64.
  for (int i = 0; i < kPlayers; ++i)
    while (svs.clients[i].netchan.unsentFragments) Netchan_TransmitNextFragment(&svs.clients[i].netchan);
  g_frameMs += MsSince(frame);
}

int ActivePlayers() {
  int n = 0;
  for (int i = 0; i < kPlayers; ++i) n += svs.clients[i].state == CS_ACTIVE;
  return n;
}

void Run(benchmark::State &state, bool full) {
  if (!StartServerWithPlayers()) {
    state.SkipWithError("the server or its players did not start");
    return;
  }
  // Steady play: once, enough steps that the snapshot rings and the archive's 32 MiB have been
  // written through (their first writes fault pages in); then a few of this kind.
  static bool warm = false;
  for (int i = 0; !warm && i < 3000; ++i) Step(false);
  warm = true;
  for (int i = 0; i < 40; ++i) Step(full);
  g_commandsMs = g_frameMs = 0;
  int bytes = 0, messages = 0, entities = 0;
  for (auto _ : state) {
    Step(full);
    for (int i = 0; i < kPlayers; ++i) {
      const sv_client_t &cl = svs.clients[i];
      const client_frame_t &sent = cl.frames[(cl.netchan.outgoingSequence - 1) & (PACKET_BACKUP - 1)];
      bytes += sent.messageSize;
      entities += sent.num_entities;
      ++messages;
    }
  }
  const double steps = static_cast<double>(state.iterations());
  state.counters["players"] = ActivePlayers();
  state.counters["entities_per_snapshot"] = messages ? static_cast<double>(entities) / messages : 0;
  state.counters["commands_ms"] = g_commandsMs / steps;
  state.counters["server_frame_ms"] = g_frameMs / steps;
  state.counters["bytes_per_message"] = messages ? static_cast<double>(bytes) / messages : 0;
}

void BM_ServerStepDeltaSnapshots(benchmark::State &state) { Run(state, false); }
void BM_ServerStepFullSnapshots(benchmark::State &state) { Run(state, true); }

BENCHMARK(BM_ServerStepDeltaSnapshots)->Unit(benchmark::kMillisecond)->Iterations(400);
BENCHMARK(BM_ServerStepFullSnapshots)->Unit(benchmark::kMillisecond)->Iterations(400);

}  // namespace
