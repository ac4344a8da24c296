#pragma once
// 64 players in play on the demo map of a dedicated server, for the benchmarks of the server step:
// each runs forward at full speed along its own circle, acknowledging every message and command.
#include <chrono>
#include <cstdio>

#include "dedicated_start.h"
#include "game/game_public.h"
#include "server/server.h"

namespace vkbench {

constexpr int kPlayersInPlay = 64;

// What the steps took, in milliseconds: the players' commands and the server frames.
struct step_times_t {
  int steps = 0;
  double commandsMs = 0;
  double frameMs = 0;
};
inline step_times_t g_stepTimes;

// A dedicated server on the demo map from the build's content, with 64 test clients spawned into
// play on a grid over the yard. The clients then take the network path: a remote address on this
// host (the discard port) and no test-client mark, so that the server sends them snapshots.
inline bool StartServerWithPlayers() {
  static bool started, ok;
  if (started) return ok;
  started = true;
  StartDedicatedProcess("+set useFastFile 0 +set sv_pure 0 +set ui_maxclients 64 +set sv_maxclients 64");
  Cbuf_AddText(0, "map mp_demo\n");
  for (int i = 0; i < 200 && sv.state != SS_GAME; ++i) Com_RunFrame();
  if (sv.state != SS_GAME) {
    fprintf(stderr, "players in play: the demo map did not start\n");
    return false;
  }
  for (int i = 0; i < kPlayersInPlay; ++i) {
    gentity *ent = SV_AddTestClient();
    if (!ent || !ent->client) {
      fprintf(stderr, "players in play: player %d could not be added\n", i);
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
  for (int i = 0; i < kPlayersInPlay; ++i) {
    sv_client_t &cl = svs.clients[i];
    cl.bIsTestClient = 0;
    NET_StringToAdr("127.0.0.1:9", &cl.netchan.remoteAddress);
  }
  ok = true;
  return ok;
}

inline double MsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One step: every player's command (forward at full speed, turning along its own circle), then
// the server frame (the game frame and the 64 messages, all their fragments sent). Each client has
// acknowledged every message and command sent to it; with full, it asks for no delta.
inline void StepPlayers(bool full) {
  const int step = ++g_stepTimes.steps;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPlayersInPlay; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (cl.state != CS_ACTIVE) continue;
    cl.lastPacketTime = svs.time;
    cl.reliableAcknowledge = cl.reliableSequence;
    cl.messageAcknowledge = cl.netchan.outgoingSequence - 1;
    cl.deltaMessage = full ? -1 : cl.messageAcknowledge;
    usercmd_t cmd{};
    cmd.serverTime = svs.time + 50;
    cmd.forwardmove = 127;
    const float yaw = static_cast<float>((step * 6 + i * 45) % 360);
    cmd.angles[1] = static_cast<int>(yaw * 65536.0f / 360.0f) & 0xFFFF;
    cmd.weapon = static_cast<uint8_t>(cl.gameEntity->client->ps.weapon);
    SV_ClientThink(&cl, &cmd);
  }
  g_stepTimes.commandsMs += MsSince(start);
  const auto frame = std::chrono::steady_clock::now();
  SV_Frame(50);
  // A message too long for one datagram leaves fragments for the next frames, which would then
  // build no snapshot for that client: they go now, so that every step builds all 64.
  for (int i = 0; i < kPlayersInPlay; ++i)
    while (svs.clients[i].netchan.unsentFragments) Netchan_TransmitNextFragment(&svs.clients[i].netchan);
  g_stepTimes.frameMs += MsSince(frame);
}

inline int ActivePlayers() {
  int n = 0;
  for (int i = 0; i < kPlayersInPlay; ++i) n += svs.clients[i].state == CS_ACTIVE;
  return n;
}

}  // namespace vkbench
