// The engine's own share of the match flow: the level exit, the scoreboard order of the connected
// clients and the decision of votes under the old voting method.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "game/g_client_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

int RankCompare(const void *a, const void *b) {
  return SortRanks(*static_cast<const int *>(a), *static_cast<const int *>(b));
}

}  // namespace

void ExitLevel() {
  Cbuf_AddText(0, "map_rotate\n");
  level.teamScores[0] = 0;
  level.teamScores[1] = 0;
  const int maxclients = Dvar_GetIntByName("sv_maxclients");
  for (int i = 0; i < maxclients && i < CLIENT_SLOT_COUNT; ++i)
    if (g_clients[i].connected == CON_CONNECTED) g_clients[i].sess.score = 0;
  // Everyone must enter the next map again.
  for (int i = 0; i < maxclients && i < CLIENT_SLOT_COUNT; ++i)
    if (g_clients[i].connected == CON_CONNECTED) g_clients[i].connected = CON_CONNECTING;
  G_LogPrintf("ExitLevel: executed\n");
}

int SortRanks(int a, int b) {
  const gclient_t &ca = g_clients[a];
  const gclient_t &cb = g_clients[b];
  if (ca.connected == CON_CONNECTING) return 1;
  if (cb.connected == CON_CONNECTING) return -1;
  const bool aSpectates = ca.sess.sessionTeam == TEAM_SPECTATOR;
  const bool bSpectates = cb.sess.sessionTeam == TEAM_SPECTATOR;
  if (aSpectates && bSpectates) return a < b ? -1 : a > b ? 1 : 0;
  if (aSpectates) return 1;
  if (bSpectates) return -1;
  if (ca.sess.score != cb.sess.score) return ca.sess.score > cb.sess.score ? -1 : 1;
  if (ca.sess.deaths != cb.sess.deaths) return ca.sess.deaths < cb.sess.deaths ? -1 : 1;
  return 0;
}

void CalculateRanks() {
  level.numConnectedClients = 0;
  level.numVotingClients = 0;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    const gclient_t &client = g_clients[i];
    if (!client.connected) continue;
    level.sortedClients[level.numConnectedClients++] = i;
    if (client.connected == CON_CONNECTED && client.sess.sessionTeam != TEAM_SPECTATOR) ++level.numVotingClients;
  }
  qsort(level.sortedClients, static_cast<size_t>(level.numConnectedClients), sizeof(level.sortedClients[0]),
        RankCompare);
  level.teamScoresChanged = 1;
}

void CheckVote() {
  if (level.voteExecuteTime && level.voteExecuteTime < level.time) {
    level.voteExecuteTime = 0;
    Cbuf_AddText(0, va("%s\n", level.voteString));
  }
  if (!level.voteTime) return;
  bool passed;
  if (level.time < level.voteTime) {
    const int need = level.numVotingClients / 2 + 1;
    if (level.voteYes >= need) passed = true;
    else if (level.voteNo > level.numVotingClients - need) passed = false;
    else return;
  } else {
    // Those who did not vote count against, by the abstain weight.
    const int abstainers = level.numVotingClients - level.voteNo - level.voteYes;
    const float weighted = static_cast<float>(abstainers) * G_DvarFloat(gameDvars.g_voteAbstainWeight) + 0.5f;
    const int weight = static_cast<int>(std::nearbyint(weighted));
    passed = level.voteYes > level.voteNo + weight;
  }
  if (passed) {
    SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, "e \"GAME_VOTEPASSED\"");
    level.voteExecuteTime = level.time + 3000;
  } else {
    SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, "e \"GAME_VOTEFAILED\"");
  }
  level.voteTime = 0;
  SV_SetConfigstring(CS_VOTE_TIME, "");
}
