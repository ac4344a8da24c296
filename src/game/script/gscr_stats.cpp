// The player methods over the server's copy of a client's stats, the leaderboard rows that only
// check their player, and the claims of use triggers by players and teams.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Script-callable functions that first resolve and check the entity they are called on and give up
// if that fails. The stat calls go straight to the server's store through SV_GetClientStat and
// SV_SetClientStat, keyed by the player's entity number; nothing is cached here. The trigger calls
// keep their state in the trigger itself: useRestriction holds the claimer's entity number or
// ENTITY_NONE, and reviveTeam holds the team. Claim and release are called on the player with the
// trigger as parameter 0, while setting a team and the forced release are called on the trigger.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Stats below this index hold one byte, so GScr_SetStat limits them to 0 to 255; from here up the
// int is passed on as it is.
constexpr int kFirstIntStat = 2000;
constexpr int kLastStatIndex = 3499;

// The entity of a method call with a client, or null after the error text of the method.
gentity *StatPlayer(scr_entref_t ref, const char *notPlayer) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  if (!ent->client) {
    Scr_Error(notPlayer, kInst, false);
    return nullptr;
  }
  return ent;
}

// The number is the position in g_entities, so ent must point into that array.
int Num(const gentity *ent) { return static_cast<int>(ent - g_entities); }

bool IsUseTrigger(const gentity *ent) {
  return ent->classname == scr_const.trigger_use || ent->classname == scr_const.trigger_use_touch;
}

bool IsClaimable(const gentity *ent) { return IsUseTrigger(ent) || ent->classname == scr_const.trigger_radius; }

// The trigger parameter of a claim by the calling player; null after an error.
gentity *ClaimedTrigger(scr_entref_t ref, const char *notClient, const char *wrongType, gentity **claimer) {
  // The method's entity is the claimer. The out parameter is written only on success, so callers
  // must test the returned trigger before they use it.
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return nullptr;
  if (!ent->client) {
    Scr_Error(notClient, kInst, false);
    return nullptr;
  }
  gentity *trigger = GScr_GetEntity(0);
  if (!trigger) return nullptr;
  if (!IsClaimable(trigger)) {
    // wrongType is a format that must hold exactly three %s, one for each class name passed here.
    Scr_ErrorF(kInst, false, wrongType, "trigger_use", "trigger_use_touch", "trigger_radius");
    return nullptr;
  }
  *claimer = ent;
  return trigger;
}

}  // namespace

void GScr_GetStat(scr_entref_t ref) {
  gentity *ent = StatPlayer(ref, "getstat: entity must be a player entity");
  if (!ent) return;
  const int index = Scr_GetInt(kInst, 0);
  if (index < 0 || index > kLastStatIndex) {
    Scr_ErrorF(kInst, false, "getstat: invalid index %i", index);
    return;
  }
  // StatPlayer only proves that the entity has a client. The connection state is a separate
  // condition, and any state ordered before CON_CONNECTING is refused.
  if (ent->client->connected < CON_CONNECTING) {
    Scr_Error("getstat: called on a disconnected player", kInst, false);
    return;
  }
  Scr_PushInt(kInst, SV_GetClientStat(Num(ent), index));
}

void GScr_SetStat(scr_entref_t ref) {
  gentity *ent = StatPlayer(ref, "setstat: entity must be a player entity");
  if (!ent) return;
  if (Scr_ImpureScriptsLoaded(kInst)) {
    Scr_Error("setstat: impure scripts loaded.", kInst, false);
    return;
  }
  // Unlike the other refusals here, this one prints a warning and raises no script error. A dvar
  // that does not exist counts as off.
  if (const dvar_t *developerScript = Dvar_FindVar("developer_script");
      developerScript && developerScript->current.enabled) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "setstat: developer_script must be false.\n");
    return;
  }
  const int count = Scr_GetNumParam(kInst);
  if (count != 2) {
    Scr_ErrorF(kInst, false, "setstat: takes 2 arguments, got %i.\n", count);
    return;
  }
  const int index = Scr_GetInt(kInst, 0);
  if (index < 0 || index > kLastStatIndex) {
    Scr_ParamErrorF(0, kInst, "setstat: invalid index %i", index);
    return;
  }
  const int value = Scr_GetInt(kInst, 1);
  // Index 1999 with value 256 is refused, while index 2000 takes 256 or -1.
  if (index < kFirstIntStat && (value < 0 || value > 255)) {
    Scr_ParamErrorF(1, kInst, "setstat: index %i is a byte value, and you're trying to set it to %i", index, value);
    return;
  }
  SV_SetClientStat(Num(ent), index, value);
}

void GScr_RemovePlayerFromStatsLB(scr_entref_t ref) {
  StatPlayer(ref, "RemovePlayerFromStatsLB: entity must be a player entity");
}

void GScr_SetStatLBByName(scr_entref_t ref) { StatPlayer(ref, "SetStatLBByName: entity must be a player entity"); }

void GScr_SetTeamForTrigger(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (!IsUseTrigger(ent)) {
    Scr_ErrorF(kInst, false, "setteamfortrigger: trigger entity must be of type %s or %s", "trigger_use",
               "trigger_use_touch");
    return;
  }
  // Teams are compared as string ids, not as text. An unknown name raises the error and leaves
  // reviveTeam as it was.
  const scr_string_t team = Scr_GetStringId(kInst, 0);
  if (team == scr_const.allies) ent->reviveTeam = TEAM_ALLIES;
  else if (team == scr_const.axis) ent->reviveTeam = TEAM_AXIS;
  else if (team == scr_const.none) ent->reviveTeam = TEAM_FREE;
  else Scr_ErrorF(kInst, false, "setteamfortrigger: invalid team used must be %s, %s or %s", "allies", "axis", "none");
}

void GScr_ClientClaimTrigger(scr_entref_t ref) {
  gentity *claimer = nullptr;
  gentity *trigger = ClaimedTrigger(ref, "clientclaimtrigger: claimer must be a client.",
                                    "clientclaimtrigger: trigger entity must be of type %s or %s or %s", &claimer);
  if (!trigger) return;
  // The first claim wins. If entity 3 holds the trigger, a new claim by 3 writes the same value
  // again, and a claim by 5 changes nothing and raises no error.
  if (trigger->useRestriction == ENTITY_NONE || trigger->useRestriction == Num(claimer))
    trigger->useRestriction = Num(claimer);
}

void GScr_ClientReleaseTrigger(scr_entref_t ref) {
  gentity *releaser = nullptr;
  gentity *trigger = ClaimedTrigger(ref, "clientreleasetrigger: releaser must be a client.",
                                    "clientreleasetrigger: trigger entity must be of type %s or %s or %s", &releaser);
  // The null test must come first, because releaser is still null when ClaimedTrigger fails. A
  // release by anyone but the holder is ignored without an error.
  if (trigger && trigger->useRestriction == Num(releaser)) trigger->useRestriction = ENTITY_NONE;
}

void GScr_ReleaseClaimedTrigger(scr_entref_t ref) {
  gentity *ent = GScr_GetEntityOfMethod(ref);
  if (!ent) return;
  if (!IsUseTrigger(ent)) {
    Scr_ErrorF(kInst, false, "releaseclaimedtrigger: trigger entity must be of type %s or %s", "trigger_use",
               "trigger_use_touch");
    return;
  }
  // No holder is compared here: the claim is dropped whoever made it.
  ent->useRestriction = ENTITY_NONE;
}
