// The engine's own share of the match flow: the level exit, the scoreboard order of the connected
// clients and the decision of votes under the old voting method.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/g_client_local.h"
#include "game/g_dvars.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// qsort hands over pointers to two elements of level.sortedClients, which are plain client
// numbers, so this only unwraps them for SortRanks.
int RankCompare(const void *a, const void *b) {
  return SortRanks(*static_cast<const int *>(a), *static_cast<const int *>(b));
}

// A game type's limit dvar (scripts make them, of any type) read as a number; 0 when missing.
int LimitValue(const char *name) {
  // The value goes through its text form, so the dvar's type does not matter here. atoi keeps the
  // leading whole number: 2.5 reads as 2, and text without a leading number reads as 0, which a
  // caller cannot tell from a missing dvar.
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar ? atoi(Dvar_ValueToString(dvar, dvar->current)) : 0;
}

}  // namespace

// Only queues the map change; the scores and connection states below are reset before the command
// buffer gets to run it.
void ExitLevel() {
  Cbuf_AddText(0, "map_rotate\n");
  level.teamScores[0] = 0;
  level.teamScores[1] = 0;
  const int maxclients = Dvar_GetIntByName("sv_maxclients");
  // Scores are cleared before the next loop, because both loops pick clients by CON_CONNECTED and
  // the next one takes that state away.
  for (int i = 0; i < maxclients && i < CLIENT_SLOT_COUNT; ++i)
    if (g_clients[i].connected == CON_CONNECTED) g_clients[i].sess.score = 0;
  // Everyone must enter the next map again.
  for (int i = 0; i < maxclients && i < CLIENT_SLOT_COUNT; ++i)
    if (g_clients[i].connected == CON_CONNECTED) g_clients[i].connected = CON_CONNECTING;
  G_LogPrintf("ExitLevel: executed\n");
}

// A negative result puts a ahead of b. Connecting clients go behind the others and spectators
// behind the players; among players the higher score leads, then the fewer deaths. With 10 points
// each, 3 deaths rank ahead of 5.
int SortRanks(int a, int b) {
  const gclient_t &ca = g_clients[a];
  const gclient_t &cb = g_clients[b];
  if (ca.connected == CON_CONNECTING) return 1;
  if (cb.connected == CON_CONNECTING) return -1;
  const bool aSpectates = ca.sess.sessionTeam == TEAM_SPECTATOR;
  const bool bSpectates = cb.sess.sessionTeam == TEAM_SPECTATOR;
  // Two spectators are ordered by client number, whatever scores they still carry.
  if (aSpectates && bSpectates) return a < b ? -1 : a > b ? 1 : 0;
  if (aSpectates) return 1;
  if (bSpectates) return -1;
  if (ca.sess.score != cb.sess.score) return ca.sess.score > cb.sess.score ? -1 : 1;
  if (ca.sess.deaths != cb.sess.deaths) return ca.sess.deaths < cb.sess.deaths ? -1 : 1;
  return 0;
}

// Rebuilds the list and both counts from nothing, so it has to run again after a change of score,
// team or connection. CheckVote relies on numVotingClients and SendScoreboardMessage on the sorted
// list.
void CalculateRanks() {
  level.numConnectedClients = 0;
  level.numVotingClients = 0;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    const gclient_t &client = g_clients[i];
    if (!client.connected) continue;
    level.sortedClients[level.numConnectedClients++] = i;
    // A client still connecting is listed on the scoreboard but has no vote, and neither has a
    // spectator.
    if (client.connected == CON_CONNECTED && client.sess.sessionTeam != TEAM_SPECTATOR) ++level.numVotingClients;
  }
  qsort(level.sortedClients, static_cast<size_t>(level.numConnectedClients), sizeof(level.sortedClients[0]),
        RankCompare);
  // Makes the next SendScoreboardIfNeeded send the new order.
  level.teamScoresChanged = 1;
}

// Builds the entries first and the header after them, since the header holds the number of entries
// that finally fit.
void SendScoreboardMessage(gentity *ent) {
  constexpr int kEntriesChars = 1400;
  constexpr int kMessageChars = 1432;
  char entries[kEntriesChars + 1] = "";
  // ends[0] stays 0, so cutting back to no entries leaves an empty list.
  int ends[CLIENT_SLOT_COUNT + 1] = {0};  // where the list ends after each entry
  int length = 0;
  int count = 0;
  const int listed = level.numConnectedClients < CLIENT_SLOT_COUNT ? level.numConnectedClients : CLIENT_SLOT_COUNT;
  for (; count < listed; ++count) {
    const int n = level.sortedClients[count];
    const gclient_t &client = g_clients[n];
    const int ping = client.connected == CON_CONNECTING ? -1 : SV_GetClientPing(n);
    char entry[256];
    const int size = snprintf(entry, sizeof(entry), " %i %i %i %i %i %i %i", n, client.sess.score, ping,
                              client.sess.deaths, client.sess.statusIcon, client.sess.kills, client.sess.assists);
    // snprintf returns the length it needed, so a size of 256 or more means the entry was cut. The
    // list may reach exactly 1400 characters, as its buffer has one more for the terminator.
    if (size < 0 || static_cast<size_t>(size) >= sizeof(entry) || length + size > kEntriesChars) {
      Com_PrintError(CON_CHANNEL_SERVER, "Scoreboard message too large: %i\n", length + (size > 0 ? size : 0));
      Com_DPrintf(CON_CHANNEL_LOGFILEONLY, "%s\n%s\n", entry, entries);
      // The entries gathered so far are still sent.
      break;
    }
    memcpy(entries + length, entry, static_cast<size_t>(size) + 1);
    length += size;
    ends[count + 1] = length;
  }
  const char *gametype = Dvar_GetStringByName("g_gametype");
  int limitValue = LimitValue(va("scr_%s_scorelimit", gametype));
  // The round limit stands in when the score limit is missing or 0.
  if (!limitValue) limitValue = LimitValue(va("scr_%s_roundlimit", gametype));
  char message[kMessageChars];
  for (;;) {
    // Ending the text after entry number count drops the later entries whole; the header printed
    // next then carries the same count.
    entries[ends[count]] = 0;
    const int size = snprintf(message, sizeof(message), "%c %i %i %i %i%s", 'b', count, level.teamScores[0],
                              level.teamScores[1], limitValue, entries);
    if (size < 0 || size >= kMessageChars) {
      Com_PrintError(CON_CHANNEL_SERVER, "Scoreboard message too large > %i.  Message not sent.\n", kMessageChars);
      Com_DPrintf(CON_CHANNEL_LOGFILEONLY, "%s\n", message);
      return;
    }
    // A reliable command holds 1023 characters; a longer one would reach the client cut inside an
    // entry, so whole entries are left out instead.
    if (size < MAX_STRING_CHARS || !count) break;
    --count;
  }
  SV_GameSendServerCommand(static_cast<int>(ent - g_entities), SV_CMD_RELIABLE, message);
}

// The flag is cleared even when no client is at intermission, so a client who gets there later is
// sent nothing until the flag is set again.
void SendScoreboardIfNeeded() {
  if (!level.teamScoresChanged) return;
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) {
    if (g_clients[i].connected == CON_CONNECTED && g_clients[i].ps.pm_type == PM_INTERMISSION && g_entities[i].client)
      SendScoreboardMessage(&g_entities[i]);
  }
  level.teamScoresChanged = 0;
}

// Runs two timers: voteTime is the deadline of an open vote, voteExecuteTime the moment a passed
// vote's command is due. Zero means that the timer is off.
void CheckVote() {
  if (level.voteExecuteTime && level.voteExecuteTime < level.time) {
    level.voteExecuteTime = 0;
    Cbuf_AddText(0, va("%s\n", level.voteString));
  }
  if (!level.voteTime) return;
  bool passed;
  if (level.time < level.voteTime) {
    // A vote ends early once the outcome is certain. With 7 voters 4 are needed: a fourth yes
    // passes it, and a fourth no fails it, because 4 is more than 7 - 4 = 3 and only 3 votes are
    // left for yes.
    const int need = level.numVotingClients / 2 + 1;
    if (level.voteYes >= need) passed = true;
    else if (level.voteNo > level.numVotingClients - need) passed = false;
    else return;
  } else {
    // Those who did not vote count against, by the abstain weight.
    const int abstainers = level.numVotingClients - level.voteNo - level.voteYes;
    const float weighted = static_cast<float>(abstainers) * G_DvarFloat(gameDvars.g_voteAbstainWeight) + 0.5f;
    const int weight = static_cast<int>(std::nearbyint(weighted));
    // A tie fails.
    passed = level.voteYes > level.voteNo + weight;
  }
  if (passed) {
    SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, "e \"GAME_VOTEPASSED\"");
    // The command is held back by 3000 on the level clock and is run by a later call, at the top
    // of this function.
    level.voteExecuteTime = level.time + 3000;
  } else {
    SV_GameSendServerCommand(-1, SV_CMD_RELIABLE, "e \"GAME_VOTEFAILED\"");
  }
  level.voteTime = 0;
  SV_SetConfigstring(CS_VOTE_TIME, "");
}
