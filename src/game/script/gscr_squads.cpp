// The squad built-ins: each takes the player first and acts on the server's squad records.
#include "game/script/gscr_squads.h"

#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"

namespace {

// Lets scripts query and change squad membership. Each built-in first resolves its player through
// SquadPlayer, which reports a wrong count or type as a script error and returns null, so the
// caller stops before any server call. The squad state stays with the server: these functions only
// turn the entity into its number, pass that on and push the answer.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// The player of parameter 0 once the parameter count is right; null after a script error.
gentity *SquadPlayer(int params, const char *usage, const char *notEntity) {
  if (Scr_GetNumParam(kInst) != params) {
    Scr_ParamError(0, usage, kInst);
    return nullptr;
  }
  // The value type is tested first, because an object type can only be asked of an object.
  if (Scr_GetType(kInst, 0) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 0) != SCR_TYPE_ENTITY) {
    Scr_ParamError(0, notEntity, kInst);
    return nullptr;
  }
  return GScr_GetEntity(0);
}

// The pointer must lie inside g_entities: &g_entities[5] gives 5.
int Num(const gentity *ent) { return static_cast<int>(ent - g_entities); }

// A null entity or one without a client counts as TEAM_FREE.
int TeamOf(const gentity *ent) { return ent && ent->client ? ent->client->sess.sessionTeam : TEAM_FREE; }

}  // namespace

void GScr_IsSquadLeader() {
  const gentity *player =
      SquadPlayer(1, "Usage : IsSquadLeader [player]", "IsSquadLeader Error: param 1 is not an entity.");
  if (!player) return;
  // A leader is a player whose squad owner is the player's own number.
  Scr_PushInt(kInst, SV_GetSquadOwner(Num(player)) == Num(player) ? 1 : 0);
}

void GScr_GetPlayerSquad() {
  const gentity *player =
      SquadPlayer(1, "Usage : getplayersquad [player]", "getplayersquad Error: param 1 is not an entity.");
  if (!player) return;
  Scr_PushInt(kInst, SV_GetClientSquadID(Num(player)));
}

void GScr_GetPlayerSquadId() {
  const gentity *player =
      SquadPlayer(1, "Usage : getplayersquad [player]", "getplayersquad Error: param 1 is not an entity.");
  if (!player) return;
  const int word = SV_GetClientSquadID(Num(player));
  // Only the low six bits are the id: a word of 0x45 gives 5. A zero word means no squad and gives
  // undefined.
  if (word) Scr_PushInt(kInst, word & 0x3F);
  else Scr_PushUndefined(kInst);
}

void GScr_LeaveSquad() {
  const gentity *player = SquadPlayer(1, "Usage : leaveSquad [player]", "leaveSquad Error: param 1 is not an entity.");
  if (player) SV_LeaveSquad(Num(player));
}

void GScr_CreateSquad() {
  const gentity *player =
      SquadPlayer(1, "Usage : createSquad [player]", "createSquad Error: param 1 is not an entity.");
  if (!player) return;
  const int id = SV_AllocSquadId(TeamOf(player));
  // A negative id means none was allocated; no squad is made then and no script error is raised.
  if (id >= 0) SV_CreateSquadForClient(Num(player), id);
}

void GScr_JoinSquad() {
  const gentity *player =
      SquadPlayer(2, "Usage : joinSquad [player],[squadOwner]", "joinSquad Error: param 1 is not an entity.");
  if (!player) return;
  const int owner = Scr_GetInt(kInst, 1);
  // An owner must be a client slot; any other number would index past the squad records.
  if (owner < 0 || owner >= CLIENT_SLOT_COUNT) {
    Scr_ParamError(1, "joinSquad Error: the squad owner is not a client number.", kInst);
    return;
  }
  // This indexes g_entities with the owner, so it must stay below the range test.
  if (TeamOf(player) != TeamOf(&g_entities[owner])) {
    Scr_Error("joinSquad Error: the squad owner is on another team.", kInst, false);
    return;
  }
  SV_JoinSquadOfClient(Num(player), owner);
}

void GScr_LockSquad() {
  const gentity *player = SquadPlayer(1, "Usage : lockSquad [player]", "lockSquad Error: param 1 is not an entity.");
  if (player) SV_LockSquad(Num(player));
}

void GScr_UnlockSquad() {
  const gentity *player =
      SquadPlayer(1, "Usage : unlockSquad [player]", "unlockSquad Error: param 1 is not an entity.");
  if (player) SV_UnlockSquad(Num(player));
}
