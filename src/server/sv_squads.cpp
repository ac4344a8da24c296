// Squads: one record per possible owner, the squad ids of both team ranges, each client's squad
// word (sent to every client with the snapshots), the memory that lets a client rejoin within a map,
// and the six client commands that drive them.
#include <cstdlib>
#include <cstring>

#include "script/script_public.h"
#include "server/server.h"
#include "sys/sys_public.h"

namespace {

constexpr int SQUAD_IN = 0x1000;
constexpr int SQUAD_LOCKED = 0x2000;
constexpr int SQUAD_ID_MASK = 0x3F;
constexpr int SQUAD_IDS_PER_TEAM = 12;
constexpr int AXIS_FIRST_SQUAD_ID = 32;
// Kinds of the game's squad events.
constexpr int SQUAD_EVENT_PROMOTED = 5;
constexpr int SQUAD_EVENT_JOINED = 7;
constexpr int SQUAD_EVENT_LEFT = 8;
constexpr int SQUAD_EVENT_YOU_LEFT = 9;
constexpr int SQUAD_EVENT_INVITED = 10;
constexpr int SQUAD_EVENT_YOU_DISBANDED = 13;

struct sv_squad_t {
  uint8_t inUse;
  int32_t word;
  int32_t challenge;
  int32_t squadId;
  int32_t owner;
  float objectiveU;
  float objectiveV;
  uint8_t objectiveOn;
};

struct sv_squad_memory_t {
  int32_t clientNum;
  int32_t owner;
  int32_t inUse;
};

sv_squad_t g_squads[SV_MAX_CLIENTS];
sv_squad_memory_t g_memory[SV_MAX_CLIENTS];
// The squad word of each client; it lives for the map, so a fast restart keeps it.
int32_t g_words[SV_MAX_CLIENTS];
uint64_t g_freeIds;
bool g_active;
const dvar_t *squads_debug;

// A squad event is a temporary entity that lives a few hundred ms. Clients can ask for them
// without end (each invitation makes one, each join and leave too), and enough of them in a
// short while filled the entity pool, which ended the map. Past the budget of a window no event
// is made; what it would have told happens all the same.
constexpr int SQUAD_EVENTS_PER_WINDOW = 100;
constexpr int SQUAD_EVENT_WINDOW_MSEC = 1000;
sv_host_budget_t g_eventBudget =
    SV_MakeHostBudget(SQUAD_EVENT_WINDOW_MSEC, SQUAD_EVENTS_PER_WINDOW, SQUAD_EVENTS_PER_WINDOW);

bool EventBudgetAllows(int clientNum) {
  return SV_HostBudgetAllows(&g_eventBudget, svs.clients[clientNum].netchan.remoteAddress, svs.time);
}

void SquadEvent(int squadWord, int kind, int clientNum) {
  if (EventBudgetAllows(clientNum)) sv_gameHooks.squadTempEvent(squadWord, kind, clientNum);
}

void SquadEventForClient(int otherClientNum, int kind, int receivingClientNum) {
  if (EventBudgetAllows(receivingClientNum))
    sv_gameHooks.squadTempEventForClient(otherClientNum, kind, receivingClientNum);
}

bool ValidClient(int n) { return n >= 0 && n < SV_MAX_CLIENTS; }

bool Debug() { return squads_debug && squads_debug->current.enabled; }

int OwnerOf(int clientNum) {
  const int word = g_words[clientNum];
  return word & SQUAD_IN ? word >> 6 & 63 : -1;
}

// Other clients must not be able to guess the number an invitation carries.
int32_t NewChallenge() {
  uint32_t value = 0;
  Sys_RandomBytes(&value, sizeof(value));
  return static_cast<int32_t>(value % 0x7FFFFFFFu);
}

void Remember(int clientNum, int owner) {
  g_active = true;
  sv_squad_memory_t *slot = nullptr;
  for (sv_squad_memory_t &m : g_memory)
    if (m.inUse && m.clientNum == clientNum) {
      slot = &m;
      break;
    }
  if (!slot)
    for (sv_squad_memory_t &m : g_memory)
      if (!m.inUse) {
        slot = &m;
        break;
      }
  if (!slot) return;
  slot->clientNum = clientNum;
  slot->owner = owner;
  slot->inUse = 1;
}

void Forget(int clientNum) {
  for (sv_squad_memory_t &m : g_memory)
    if (m.inUse && m.clientNum == clientNum) m = {};
}

int TeamOf(int clientNum) {
  const gclient_t *gc = SV_GameClient(clientNum);
  return gc ? gc->sess.sessionTeam : TEAM_FREE;
}

// The sender's number as the command's argument names it; -1 when the argument is missing or not
// a number in range.
int ArgClient(int index) {
  if (Cmd_Argc() <= index) return -1;
  const char *text = Cmd_GetArg(index);
  char *end = nullptr;
  const long value = strtol(text, &end, 10);
  if (end == text || value < 0 || value >= SV_MAX_CLIENTS) return -1;
  return static_cast<int>(value);
}

void ChangeSquadOwner(int newWord, int oldOwner) {
  const int newOwner = newWord >> 6 & 63;
  const int id = newWord & SQUAD_ID_MASK;
  g_squads[newOwner].owner = newOwner;
  SV_NotifySquadLeaderChanged(newOwner, id, 1);
  for (int j = 0; j < SV_MAX_CLIENTS; ++j) {
    if (OwnerOf(j) != oldOwner) continue;
    if (Debug())
      Com_Printf(CON_CHANNEL_DONT_FILTER, "client %i is in squad owned by client %i, changing state\n", j, oldOwner);
    g_words[j] = newWord;
    Remember(j, newOwner);
  }
  // The old owner loses the squad once, however many members moved with it.
  SV_NotifySquadLeaderChanged(oldOwner, id, 0);
}

}  // namespace

void SV_InitSquads() {
  squads_debug = Dvar_RegisterBool("squads_debug", false, DVAR_NOFLAG, "Squads debug output");
  g_freeIds = ~0ull;
  memset(g_squads, 0, sizeof(g_squads));
  memset(g_memory, 0, sizeof(g_memory));
  memset(g_words, 0, sizeof(g_words));
  for (sv_squad_t &squad : g_squads) squad.owner = -1;
  g_active = false;
  SV_HostBudgetReset(&g_eventBudget);
}

int SV_AllocSquadId(int team) {
  const int first = team == TEAM_AXIS ? AXIS_FIRST_SQUAD_ID : 0;
  for (int id = first; id < first + SQUAD_IDS_PER_TEAM; ++id) {
    if (!(g_freeIds & 1ull << id)) continue;
    g_freeIds &= ~(1ull << id);
    if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "assigning squad uid %i\n", id);
    return id;
  }
  return -1;
}

void SV_FreeSquadId(int id) {
  if (id < 0 || id > 63) return;
  g_freeIds |= 1ull << id;
  if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "Freeing squad uid %i\n", id);
}

void SV_CreateSquadForClient(int clientNum, int id) {
  if (!ValidClient(clientNum) || id < 0 || id > SQUAD_ID_MASK) return;
  g_active = true;
  sv_squad_t &squad = g_squads[clientNum];
  squad = {};
  squad.inUse = 1;
  g_words[clientNum] = SQUAD_IN | clientNum << 6 | id;
  squad.owner = clientNum;
  Remember(clientNum, clientNum);
  squad.word = g_words[clientNum];
  squad.challenge = NewChallenge();
  squad.squadId = id;
  SV_NotifySquadLeaderChanged(clientNum, id, 1);
}

void SV_CreateSquadForTeam(int team, int clientNum) {
  if (!ValidClient(clientNum)) return;
  const int id = SV_AllocSquadId(team ? team : TeamOf(clientNum));
  if (id < 0) return;
  SV_CreateSquadForClient(clientNum, id);
}

void SV_JoinSquadOfClient(int clientNum, int owner) {
  if (!ValidClient(clientNum) || !ValidClient(owner)) return;
  const sv_squad_t &squad = g_squads[owner];
  if (!squad.inUse) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Denied request from clientnum %i to join inactive squad %i\n", clientNum,
               owner);
    return;
  }
  g_words[clientNum] = squad.word;
  g_squads[clientNum].owner = owner;
  sv_gameHooks.setSquadObjective(squad.objectiveU, squad.objectiveV, squad.word, squad.objectiveOn);
  Remember(clientNum, owner);
  SquadEvent(g_words[clientNum], SQUAD_EVENT_JOINED, clientNum);
  if (Debug())
    Com_Printf(CON_CHANNEL_DONT_FILTER, "setting clientnum %i's squadid to be %i\n", clientNum, g_words[clientNum]);
}

void SV_RemoveClientFromSquad(int clientNum, int owner) {
  if (!ValidClient(clientNum)) return;
  if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "Removing client %i from squad %i\n", clientNum, owner);
  const int word = g_words[clientNum];
  const int id = word & SQUAD_ID_MASK;
  if (clientNum == owner) {
    // Every slot may hold the next owner, not only the first half.
    int next = -1;
    for (int n = 0; n < SV_MAX_CLIENTS && next < 0; ++n)
      if (n != owner && OwnerOf(n) == owner) next = n;
    if (next < 0) {
      if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "Nobody left in squad to promote..\n");
      g_squads[owner].inUse = 0;
      SV_FreeSquadId(g_squads[owner].squadId);
      g_squads[owner].owner = -1;
      SV_NotifySquadLeaderChanged(owner, id, 0);
    } else {
      const int newWord = (word & SQUAD_LOCKED) | SQUAD_IN | next << 6 | id;
      // Leaving and joining again are commands without a rate: each hand-on counts against the
      // leaver's address.
      if (SV_ClientLogAllows(SV_LOG_SQUAD_OWNER, &svs.clients[clientNum]))
        Com_Printf(CON_CHANNEL_DONT_FILTER, "applying new squadid %i\n", newWord);
      g_squads[next] = g_squads[owner];
      g_squads[owner].inUse = 0;
      g_squads[owner].owner = -1;
      g_squads[next].word = newWord;
      ChangeSquadOwner(newWord, owner);
      g_words[clientNum] = 0;
      SquadEvent(newWord, SQUAD_EVENT_PROMOTED, next);
    }
  } else {
    g_words[clientNum] = 0;
    SquadEvent(word, SQUAD_EVENT_LEFT, clientNum);
    g_squads[clientNum].owner = -1;
  }
  Forget(clientNum);
  g_words[clientNum] = 0;
  sv_gameHooks.setSquadObjective(0.0f, 0.0f, 0, 0);
}

void SV_LeaveSquad(int clientNum) {
  if (!ValidClient(clientNum)) return;
  const int owner = OwnerOf(clientNum);
  if (Debug())
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Leavesquad: Decided client %i belongs to squad %i\n", clientNum, owner);
  SV_RemoveClientFromSquad(clientNum, owner);
}

void SV_SetSquadLocked(int id, int locked) {
  for (int32_t &word : g_words) {
    if (!word || (word & SQUAD_ID_MASK) != id) continue;
    word = locked ? word | SQUAD_LOCKED : word & ~SQUAD_LOCKED;
  }
}

void SV_LockSquad(int clientNum) {
  if (!ValidClient(clientNum) || OwnerOf(clientNum) != clientNum) return;
  g_squads[clientNum].word |= SQUAD_LOCKED;
  SV_SetSquadLocked(g_squads[clientNum].squadId, 1);
}

void SV_UnlockSquad(int clientNum) {
  if (!ValidClient(clientNum) || OwnerOf(clientNum) != clientNum) return;
  g_squads[clientNum].word &= ~SQUAD_LOCKED;
  SV_SetSquadLocked(g_squads[clientNum].squadId, 0);
}

void SV_SetSquadObjective(int squadWord, float u, float v, int on) {
  for (sv_squad_t &squad : g_squads) {
    if (squad.word != squadWord) continue;
    squad.objectiveOn = on ? 1 : 0;
    if (on) {
      squad.objectiveU = u;
      squad.objectiveV = v;
    }
    return;
  }
}

int SV_GetClientSquadID(int clientNum) { return ValidClient(clientNum) ? g_words[clientNum] : 0; }

int SV_GetSquadOwner(int clientNum) { return ValidClient(clientNum) ? OwnerOf(clientNum) : -1; }

int SV_GetSquadChallenge(int owner) { return ValidClient(owner) ? g_squads[owner].challenge : 0; }

void SV_RestoreClientSquad(int team, int clientNum) {
  if (!team || !g_active || !ValidClient(clientNum)) return;
  int owner = -1;
  for (const sv_squad_memory_t &m : g_memory)
    if (m.inUse && m.clientNum == clientNum) {
      owner = m.owner;
      break;
    }
  if (!ValidClient(owner)) return;
  if (g_squads[owner].word <= 0 || !g_squads[owner].inUse) SV_CreateSquadForTeam(team, owner);
  SV_JoinSquadOfClient(clientNum, owner);
}

void SV_NotifySquadLeaderChanged(int clientNum, int squadId, int flag) {
  if (!ValidClient(clientNum) || !Scr_IsSystemActive()) return;
  const gentity *ent = SV_GentityNum(clientNum);
  if (!ent || !ent->inuse || !ent->client) return;
  const scr_string_t event = Scr_FindString("squadleader_changed", SCRIPTINSTANCE_SERVER);
  if (!event) return;
  Scr_PushInt(SCRIPTINSTANCE_SERVER, flag);
  Scr_PushInt(SCRIPTINSTANCE_SERVER, squadId);
  Scr_NotifyEntityNum(SCRIPTINSTANCE_SERVER, clientNum, CLASS_NUM_ENTITY, event, 2);
}

// ---- the client commands: each acts for its sender only ----------------------------------------

namespace {

// Joining another squad first leaves the one the client is in, so no squad keeps a member (or an
// owner) that is gone from it.
void LeaveForOtherSquad(int clientNum, int owner) {
  const int current = OwnerOf(clientNum);
  if (g_words[clientNum] && current != owner) SV_RemoveClientFromSquad(clientNum, current);
}

}  // namespace

void SV_ClientCreateSquad_f(sv_client_t *cl) {
  const int c = SV_ClientNum(cl);
  if (ArgClient(1) != c) return;
  // Only an id of the sender's own team range; no id free means nothing happens.
  const int id = SV_AllocSquadId(TeamOf(c));
  if (id < 0) return;
  if (g_words[c] & ~SQUAD_IN) {
    if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "Client %i is in squad %i, removing!\n", c, OwnerOf(c));
    SV_RemoveClientFromSquad(c, OwnerOf(c));
  }
  SV_CreateSquadForClient(c, id);
}

void SV_ClientJoinSquad_f(sv_client_t *cl) {
  const int c = SV_ClientNum(cl);
  const int owner = ArgClient(2);
  const int challenge = Cmd_Argc() > 3 ? atoi(Cmd_GetArg(3)) : 0;
  if (Debug())
    Com_Printf(CON_CHANNEL_DONT_FILTER, "Received request from client %i to join squad %i with challenge %i\n", c,
               owner, challenge);
  if (owner < 0 || !g_squads[owner].inUse || challenge != g_squads[owner].challenge) return;
  if (Debug())
    Com_Printf(CON_CHANNEL_DONT_FILTER, "join squad challenge checks out, adding client %i to squad %i\n", c, owner);
  LeaveForOtherSquad(c, owner);
  SV_JoinSquadOfClient(c, owner);
}

void SV_ClientLeaveSquad_f(sv_client_t *cl) {
  const int c = SV_ClientNum(cl);
  if (ArgClient(1) != c || !g_words[c]) return;
  const int owner = OwnerOf(c);
  SquadEventForClient(owner, owner == c ? SQUAD_EVENT_YOU_DISBANDED : SQUAD_EVENT_YOU_LEFT, c);
  SV_LeaveSquad(c);
}

void SV_ClientInviteToSquad_f(sv_client_t *cl) {
  const int a = SV_ClientNum(cl);
  const int invitee = ArgClient(1);
  if (invitee < 0 || invitee == a || svs.clients[invitee].state < CS_CONNECTED) return;
  SquadEventForClient(a, SQUAD_EVENT_INVITED, invitee);
  if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "relaying squad invite from client %i to client %i\n", a, invitee);
  SV_SendServerCommand(&svs.clients[invitee], SV_CMD_RELIABLE, "%c %s %i %i", '6', "invitesquad", a,
                       g_squads[a].challenge);
}

void SV_ClientRecJoinSquad_f(sv_client_t *cl) {
  const int c = SV_ClientNum(cl);
  const int owner = ArgClient(1);
  if (Debug()) Com_Printf(CON_CHANNEL_DONT_FILTER, "squad join request from client %i to squad %i\n", c, owner);
  // Without a challenge only an open squad of the sender's own team takes the sender.
  if (owner < 0 || !g_squads[owner].inUse || (g_squads[owner].word & SQUAD_LOCKED)) return;
  if (TeamOf(owner) != TeamOf(c)) return;
  LeaveForOtherSquad(c, owner);
  SV_JoinSquadOfClient(c, owner);
}

void SV_ClientFollowMe_f(sv_client_t *cl) {
  const int o = SV_ClientNum(cl);
  if (ArgClient(1) != o || Cmd_Argc() < 5) return;
  const float x = static_cast<float>(atof(Cmd_GetArg(2)));
  const float y = static_cast<float>(atof(Cmd_GetArg(3)));
  const float z = static_cast<float>(atof(Cmd_GetArg(4)));
  for (int j = 0; j < SV_MAX_CLIENTS; ++j) {
    if (OwnerOf(j) != o || svs.clients[j].state < CS_CONNECTED) continue;
    if (Debug())
      Com_Printf(CON_CHANNEL_DONT_FILTER, "server: relaying followme with coords (%f, %f, %f) to client %i\n", x, y, z,
                 j);
    SV_SendServerCommand(&svs.clients[j], SV_CMD_RELIABLE, "%c %s %f %f %f", '6', "followme", x, y, z);
  }
}
