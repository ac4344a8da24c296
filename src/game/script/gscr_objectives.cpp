// The level's objectives, the artillery marker every compass shows, the squad objective markers and
// the squad news events. Objectives reach the players through their snapshots, so these built-ins
// only edit the level's records and the players' states.
#include <cmath>
#include <cstring>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Edits objective records and map markers on behalf of scripts. The objective built-ins look up a
// record by index, give up if the index is bad, and change its state, place, team or icon. A
// record tied to an entity is paired with SVF_OBJECTIVE on that entity, and ReleaseEntity undoes
// both sides, so it has to run before entNum is overwritten. The artillery and squad markers
// instead turn a world position into two bytes of map position plus flag bits, and write that word
// into the state of the players concerned.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int OBJST_EMPTY = 0;
constexpr int OBJST_ACTIVE = 1;
constexpr int OBJST_INVISIBLE = 2;
constexpr int OBJST_CURRENT = 4;
constexpr int kMaxIconName = 63;
// The flags of both kinds of marker sit just above the two bytes that hold the map position.
constexpr int kArtilleryFriendly = 0x10000;
constexpr int kArtilleryEnemy = 0x20000;
constexpr int kSquadMarkerShown = 0x10000;

// The index in parameter `param`, or -1 after the error for an index outside 0..15.
int ObjectiveIndexParam(unsigned int param) {
  const int index = Scr_GetInt(kInst, param);
  if (index >= 0 && index < MAX_OBJECTIVES) return index;
  Scr_ParamErrorF(param, kInst, "index %i is an illegal objective index. Valid indexes are 0 to %i\n", index,
                  MAX_OBJECTIVES - 1);
  return -1;
}

// Null means the error was already raised, so a caller just returns.
objective_state_t *ObjectiveParam(unsigned int param) {
  const int index = ObjectiveIndexParam(param);
  return index < 0 ? nullptr : &level.objectives[index];
}

// Takes the objective off its entity (the entity stops being sent to everyone for it).
void ReleaseEntity(objective_state_t &obj) {
  // A slot no longer in use is not touched; only the record's number is reset then.
  if (obj.entNum != ENTITYNUM_NONE && g_entities[obj.entNum].inuse) g_entities[obj.entNum].svFlags &= ~SVF_OBJECTIVE;
  obj.entNum = ENTITYNUM_NONE;
}

// Objective origins are whole units: each coordinate is cut toward zero.
void WholeUnits(const float *in, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = std::trunc(in[i]);
}

void VectorParamWhole(unsigned int param, float *out) {
  float v[3];
  Scr_GetVector(kInst, param, v);
  WholeUnits(v, out);
}

int StateParam(unsigned int param) {
  // Stays at this value, OBJST_EMPTY, when the name is unknown and the error call returns.
  int state = 0;
  if (!G_ObjectiveStateFromString(Scr_GetStringId(kInst, param), &state))
    Scr_ParamErrorF(param, kInst,
                    "Illegal objective state \"%.*s\". Valid states are \"empty\", \"invisible\", \"current\", "
                    "\"active\"\n",
                    G_SHOWN_TEXT, Scr_GetString(kInst, param));
  return state;
}

int SquadOf(int clientNum) {
  // A number outside the client range gives 0, the same value SquadParam refuses as a squad.
  if (clientNum < 0 || clientNum >= MAX_CLIENTS) return 0;
  return G_GetClientSquad(&g_clients[clientNum]);
}

// Every player: entity numbers 0..63 with a client.
template <typename Fn>
void ForEachPlayer(Fn fn) {
  for (int i = 0; i < MAX_CLIENTS; ++i)
    if (g_entities[i].client) fn(g_entities[i]);
}

int SquadParam(unsigned int param) {
  const int squad = Scr_GetInt(kInst, param);
  if (!squad) Scr_ParamError(param, "0 is not the valid squad Id number.", kInst);
  return squad;
}

}  // namespace

// The names are compared as string ids. An unknown name returns false and leaves *state as it was,
// which StateParam relies on for its default.
bool G_ObjectiveStateFromString(scr_string_t name, int *state) {
  if (name == scr_const.empty) {
    *state = OBJST_EMPTY;
  } else if (name == scr_const.active) {
    *state = OBJST_ACTIVE;
  } else if (name == scr_const.invisible) {
    *state = OBJST_INVISIBLE;
  } else if (name == scr_const.current) {
    *state = OBJST_CURRENT;
  } else {
    return false;
  }
  return true;
}

// The name must consist of characters 32 to 126 and have at most 63 of them. The checks come
// before G_MaterialIndex turns it into the number that is stored.
void G_SetObjectiveIcon(unsigned int param, objective_state_t *obj) {
  const char *name = Scr_GetString(kInst, param);
  for (const char *c = name; *c; ++c)
    if (*c < 32 || *c > 126)
      Scr_ParamErrorF(param, kInst, "Illegal character '%c'(ascii %i) in objective icon name: %.*s\n", *c, *c & 0xFF,
                      G_SHOWN_TEXT, name);
  if (strlen(name) > kMaxIconName)
    Scr_ParamErrorF(param, kInst, "Objective icon name is too long (> %i): %.*s\n", kMaxIconName, G_SHOWN_TEXT, name);
  obj->icon = G_MaterialIndex(name);
}

// Turns the offset from the map's corner into the map's own axes and divides by its size, giving 0
// to 1 across and down. With northYaw (0, 1), corner (-1000, 1000) and size 2000 by 2000, the
// point (0, 500) gives u = 0.5 and v = 0.25. Points off the map are held at its edge.
void G_WorldToMinimap(const float *point, float *u, float *v) {
  const float dx = point[0] - level.minimapCorner[0];
  const float dy = point[1] - level.minimapCorner[1];
  const float p = level.northYaw[0];
  const float q = level.northYaw[1];
  float x = q * dx - p * dy;
  float y = -q * dy - p * dx;
  // With a size of zero the division is left out, and the clamp below still keeps the results
  // within 0 to 1.
  if (level.minimapSize[0] != 0.0f && level.minimapSize[1] != 0.0f) {
    x /= level.minimapSize[0];
    y /= level.minimapSize[1];
  }
  // A place that is no number (a script's, or an infinite one against a zero of the frame) lies at
  // the corner: the markers make whole bytes of these, and no number has no byte.
  *u = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
  *v = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
}

void G_SetSquadObjective(float u, float v, int squad, int on) {
  if (squad) SV_SetSquadObjective(squad, u, v, on);
  ForEachPlayer([&](gentity &ent) {
    if (SquadOf(static_cast<int>(&ent - g_entities)) != squad) return;
    int &word = ent.client->sess.cs.squadTargetLocation;
    if (on) {
      // u goes into the low byte, v into the next, and the 0x100 lands on bit 16 as the shown
      // flag. For u = 0.5 and v = 0.25 the bytes are 127 and 63, and the word is 0x13F7F.
      word = ((((static_cast<int>(v * 255.0f) & 0xFF) | 0x100) << 8) | (static_cast<int>(u * 255.0f) & 0xFF));
    } else {
      // Only the flag goes; the old position bytes stay in the word.
      word &= ~kSquadMarkerShown;
    }
  });
}

void GScr_Objective_Add() {
  if (Scr_GetNumParam(kInst) < 2)
    Scr_Error(
        "objective_add needs at least the first two parameters out of its parameter list of: index state [string] "
        "[position]\n",
        kInst, false);
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  // The old entity is let go even when no new position is given. The origin and icon are not reset
  // here, so without those parameters the record keeps the ones it had.
  ReleaseEntity(obj);
  obj.state = StateParam(1);
  if (Scr_GetNumParam(kInst) > 2) {
    VectorParamWhole(2, obj.origin);
    obj.entNum = ENTITYNUM_NONE;
    if (Scr_GetNumParam(kInst) > 3) G_SetObjectiveIcon(3, &obj);
  }
  // Drops any team or squad left from the record's earlier use.
  obj.teamNum = TEAM_FREE;
  obj.squadNum = 0;
}

void GScr_Objective_Delete() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  ReleaseEntity(obj);
  obj = objective_state_t{};
  // Needed after the reset because 0 is a real entity number and would tie the empty record to the
  // first entity.
  obj.entNum = ENTITYNUM_NONE;
}

void GScr_Objective_State() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  obj.state = StateParam(1);
  // An objective that is not shown needs no entity. The active and current states keep theirs.
  if (obj.state == OBJST_EMPTY || obj.state == OBJST_INVISIBLE) ReleaseEntity(obj);
}

void GScr_Objective_Icon() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  G_SetObjectiveIcon(1, &obj);
}

void GScr_Objective_Position() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  // A fixed position replaces following an entity, so the tie is cut first.
  ReleaseEntity(obj);
  VectorParamWhole(1, obj.origin);
}

void GScr_Objective_OnEntity() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  gentity *ent = GScr_GetEntity(1);
  // Tested before the release, so a bad entity parameter leaves the old tie in place.
  if (!ent) return;
  // Release comes before the flag is set: when the objective is already on this same entity, the
  // other order would clear the flag again.
  ReleaseEntity(obj);
  ent->svFlags |= SVF_OBJECTIVE;
  obj.entNum = static_cast<int>(ent - g_entities);
}

// Makes exactly the named objectives current. The parameters are all read before any state
// changes, so one bad index leaves every record as it was. If 2 is current and the script names 5,
// then 5 becomes current and 2 goes back to active. With no parameters, every current objective
// becomes active.
void GScr_Objective_Current() {
  bool named[MAX_OBJECTIVES] = {};
  const int count = Scr_GetNumParam(kInst);
  for (int i = 0; i < count; ++i) {
    const int index = ObjectiveIndexParam(static_cast<unsigned int>(i));
    if (index < 0) return;
    named[index] = true;
  }
  for (int i = 0; i < MAX_OBJECTIVES; ++i) {
    if (named[i]) {
      level.objectives[i].state = OBJST_CURRENT;
    } else if (level.objectives[i].state == OBJST_CURRENT) {
      level.objectives[i].state = OBJST_ACTIVE;
    }
  }
}

void GScr_Objective_Team() {
  objective_state_t *objective = ObjectiveParam(0);
  if (!objective) return;
  objective_state_t &obj = *objective;
  obj.teamNum = GScr_TeamParam(1, true);
  // Setting a team removes a squad limit.
  obj.squadNum = 0;
}

void GScr_ArtilleryIconLocation() {
  const int count = Scr_GetNumParam(kInst);
  // The on flag is always read, so it is required: two parameters would read past the list.
  if (count < 3 || count > 4) Scr_Error("Incorrect number of parameters to artilleryiconlocation\n", kInst, false);
  // Turning the marker off clears both flags for every player, and neither the position nor the
  // team is read.
  if (!Scr_GetInt(kInst, 2)) {
    ForEachPlayer(
        [](gentity &ent) { ent.client->ps.artilleryInboundIconLocation &= ~(kArtilleryFriendly | kArtilleryEnemy); });
    return;
  }
  float position[3];
  VectorParamWhole(0, position);
  float u, v;
  G_WorldToMinimap(position, &u, &v);
  const int team = GScr_TeamParam(1, true);
  // The same byte layout as the squad marker: u = 0.5 and v = 0.25 give 0x3F7F, to which each
  // player's friendly or enemy flag is added.
  const int marker = (static_cast<int>(u * 255.0f) & 0xFF) | ((static_cast<int>(v * 255.0f) & 0xFF) << 8);
  ForEachPlayer([&](gentity &ent) {
    // With TEAM_FREE as the team, nobody counts as friendly and every player gets the enemy flag.
    const bool friendly = team != TEAM_FREE && team == ent.client->sess.sessionTeam;
    ent.client->ps.artilleryInboundIconLocation = marker | (friendly ? kArtilleryFriendly : kArtilleryEnemy);
  });
}

void GScr_Objective_Squad() {
  if (Scr_GetNumParam(kInst) != 2) Scr_Error("Incorrect number of parameters to objective_squad\n", kInst, false);
  float position[3];
  VectorParamWhole(0, position);
  float u, v;
  G_WorldToMinimap(position, &u, &v);
  G_SetSquadObjective(u, v, SquadParam(1), 1);
}

void GScr_Clear_Objective_Squad() {
  if (Scr_GetNumParam(kInst) != 1) Scr_Error("Incorrect number of parameters to objective_squad\n", kInst, false);
  // The zero position does not reach the players' words, since turning off only clears the shown
  // flag.
  G_SetSquadObjective(0.0f, 0.0f, SquadParam(0), 0);
}

// Kinds below 10 go to the one player, and the rest go to that player's whole squad. Kind 3 is
// sent to the player as 13, and kind 11 to the squad as 4. A kind not in the list is still sent,
// as 0.
void GScr_Obituary_Squad() {
  const gentity *player = GScr_GetEntity(0);
  const int kind = Scr_GetInt(kInst, 1);
  if (!player || player->s.eType != ET_PLAYER) return;
  int mapped = 0;
  switch (kind) {
    case 1:
      mapped = 11;
      break;
    case 2:
      mapped = 12;
      break;
    case 3:
      mapped = 13;
      break;
    case 4:
      mapped = 14;
      break;
    case 5:
      mapped = 15;
      break;
    case 10:
      mapped = 1;
      break;
    case 11:
      mapped = 4;
      break;
    default:
      break;
  }
  // The number comes from the player state when there is a client, else from the entity's place in
  // the array.
  const int clientNum = player->client ? player->client->ps.clientNum : static_cast<int>(player - g_entities);
  if (kind < 10) {
    G_SquadTempEventForClient(0, mapped, clientNum);
  } else {
    G_SquadTempEvent(SquadOf(clientNum), mapped, -1);
  }
}
