// Playing the player animation script: each client's condition values, the first matching item of a
// script, the command a client plays and the animation numbers and timers of the player state.
#include "bgame/bg_animation_local.h"
#include "bgame/bg_weapons.h"
#include "universal/universal_public.h"

// Turns a client's condition values into animation changes in its player state.
// BG_UpdateConditionsFromPlayerState writes the values into the shared globalScriptData block.
// BG_AnimScriptAnimation and BG_AnimScriptEvent then take the first script item whose conditions
// hold, choose one of its commands and pass it through BG_ExecuteAnimScriptCommand and BG_PlayAnim
// to StartPart. Matching reads what was last stored, so the values must be current before either
// call. Without a loaded block both return -1.
void (*bg_animScriptEventHook)(const player_state_t *ps, int event, bool isContinue, bool force) = nullptr;

namespace {

// Added to a command's duration and also the limit under which StartPart accepts a new animation.
// A 500 ms command sets its timer to 550, so the part is free again once the timer drops below 50.
constexpr int kTimerMargin = 50;

// The engine's generator chooses among an event's commands; the sides need not agree, as the
// numbers chosen travel in the player state.
int EventRandom() { return Com_Rand(); }

// Relies on the order of the pm_type values: PM_DEAD and whatever follows it count as dead.
bool IsDead(const player_state_t *ps) { return ps->pm_type >= PM_DEAD; }

cg_client_info_t *ClientInfo(int clientNum) {
  if (!globalScriptData || clientNum < 0 || clientNum >= MAX_CLIENTS) return nullptr;
  return &globalScriptData->clientInfo[clientNum];
}

// Returns true when the part's animation was replaced. The toggle bit is flipped on each start, so
// restarting the same number still changes the stored value. A running timer blocks the start
// unless forced.
bool StartPart(int *anim, int *timer, int *animDuration, int animNum, int duration, bool setTimer, bool isContinue,
               bool force) {
  if (*timer >= kTimerMargin && !force) return false;
  // The same animation is left running without a flip; for a looping one the timer is refreshed so
  // that it does not run out.
  if (isContinue && (*anim & ~ANIM_TOGGLEBIT) == animNum) {
    if (setTimer && (BG_GetAnimationForIndex(animNum)->flags & ANIMFL_LOOPING)) *timer = duration;
    return false;
  }
  *anim = ((*anim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT) | animNum;
  *animDuration = duration;
  if (setTimer) *timer = duration;
  return true;
}

}  // namespace

void BG_SetConditionValue(int clientNum, int condition, uint64_t value) {
  cg_client_info_t *ci = ClientInfo(clientNum);
  if (!ci) return;
  ci->conditionValues[condition][0] = static_cast<uint32_t>(value);
  ci->conditionValues[condition][1] = static_cast<uint32_t>(value >> 32);
}

// A value outside 0..63 stores an empty mask, which no bit-set condition can match.
void BG_SetConditionBit(int clientNum, int value, int condition) {
  BG_SetConditionValue(clientNum, condition, value >= 0 && value < 64 ? 1ull << value : 0);
}

// Returns 0 both for an empty mask and for bit 0; a mask of 0x14 gives 2.
int BG_GetConditionLowestBit(const cg_client_info_t *ci) {
  const uint64_t mask = BG_ConditionMask(ci->conditionValues[ANIM_COND_MOVETYPE]);
  for (int i = 0; i < 64; ++i)
    if (mask & (1ull << i)) return i;
  return 0;
}

// The conditions are joined by AND, so an item without conditions ("default") matches every
// client.
bool BG_EvaluateConditions(const anim_script_item_t *item, const cg_client_info_t *ci) {
  for (int i = 0; i < item->numConditions; ++i) {
    const anim_script_cond_t &c = item->conditions[i];
    const uint32_t *value = ci->conditionValues[c.index];
    // These kinds are masks and need one shared bit: 6 against 4 matches. The list must agree with
    // the ANIM_CONDTYPE_BITFLAGS rows of kConditions; the remaining kinds compare the low word for
    // equality.
    if (c.index == ANIM_COND_PLAYERANIMTYPE || c.index == ANIM_COND_WEAPONCLASS || c.index == ANIM_COND_MOVETYPE ||
        c.index == ANIM_COND_VEHICLE_SEAT_TO || c.index == ANIM_COND_VEHICLE_SEAT_FROM) {
      if (!(c.value[0] & value[0]) && !(c.value[1] & value[1])) return false;
    } else if (value[0] != c.value[0]) {
      return false;
    }
  }
  return true;
}

// Script order decides: a "default" item hides the items after it.
anim_script_item_t *BG_FirstMatchingAnimScriptItem(anim_script_t *script, int clientNum) {
  const cg_client_info_t *ci = ClientInfo(clientNum);
  if (!ci || script->count <= 0) return nullptr;
  for (int i = 0; i < script->count; ++i)
    if (BG_EvaluateConditions(script->items[i], ci)) return script->items[i];
  return nullptr;
}

// The result speaks for the legs: a torso-only start returns -1 even when it succeeds.
int BG_PlayAnim(player_state_t *ps, int animNum, int bodyPart, int duration, bool setTimer, bool isContinue,
                bool force) {
  if (!duration) duration = BG_GetAnimationForIndex(animNum)->duration + kTimerMargin;
  bool legsStarted = false;
  switch (bodyPart) {
    case ANIM_BP_LEGS:
    case ANIM_BP_BOTH:
      legsStarted = StartPart(&ps->legsAnim, &ps->legsTimer, &ps->legsAnimDuration, animNum, duration, setTimer,
                              isContinue, force);
      if (bodyPart == ANIM_BP_LEGS) return legsStarted ? duration : -1;
      // The legs carry a whole-body animation; the torso is set to number 0 for the same time.
      StartPart(&ps->torsoAnim, &ps->torsoTimer, &ps->torsoAnimDuration, 0, duration, setTimer, isContinue, force);
      break;
    case ANIM_BP_TORSO:
      StartPart(&ps->torsoAnim, &ps->torsoTimer, &ps->torsoAnimDuration, animNum, duration, setTimer, isContinue,
                force);
      break;
    default:
      return -1;
  }
  return legsStarted ? duration : -1;
}

int BG_ExecuteAnimScriptCommand(player_state_t *ps, const anim_script_command_t *command, bool isContinue, bool force,
                                bool setTimer) {
  bool started = false;
  int duration = -1;
  for (int part = 0; part < 2; ++part) {
    const int bodyPart = command->bodyPart[part];
    if (!bodyPart) continue;
    const int animNum = command->animIndex[part];
    // A duration past 16 bits does not fit animDuration, so it is read from the record. The
    // bodyPart test keeps a sound-only command, stored with part -1, from looking up a record.
    duration = (bodyPart > 0 && (BG_GetAnimationForIndex(animNum)->flags & ANIMFL_LONG_DURATION)
                    ? BG_GetAnimationForIndex(animNum)->duration
                    : command->animDuration[part]) +
               kTimerMargin;
    const int result = BG_PlayAnim(ps, animNum, bodyPart, duration, setTimer, isContinue, force);
    if (bodyPart == ANIM_BP_LEGS || bodyPart == ANIM_BP_BOTH) started = result >= 0;
  }
  if (command->soundAlias && globalScriptData->playSoundAlias)
    globalScriptData->playSoundAlias(ps->clientNum, command->soundAlias);
  return started ? duration : -1;
}

// Returns -1 when nothing matched, 0 when the legs kept their animation and 1 when a new one
// started. Timers are left alone, so movement can be replaced at the next call.
int BG_AnimScriptAnimation(player_state_t *ps, int movetype, bool force) {
  if (IsDead(ps) || !globalScriptData || movetype <= 0 || movetype >= NUM_ANIM_MOVETYPES) return -1;
  anim_script_t *script = &globalScriptData->scriptAnims[ANIM_ST_COMBAT][movetype];
  anim_script_item_t *item = BG_FirstMatchingAnimScriptItem(script, ps->clientNum);
  if (!item || !item->numCommands) return -1;
  // Set after the match, so the item was tested against the movetype stored earlier.
  BG_SetConditionBit(ps->clientNum, movetype, ANIM_COND_MOVETYPE);
  // Chosen by client number, so that a client keeps the same variant from call to call: client 5
  // with 3 commands gets command 2.
  const anim_script_command_t *command = &item->commands[ps->clientNum % item->numCommands];
  return BG_ExecuteAnimScriptCommand(ps, command, true, force, false) >= 0 ? 1 : 0;
}

anim_script_command_t *BG_AnimScriptEventCommand(int event, const player_state_t *ps) {
  if (IsDead(ps) && event != ANIM_EVENT_DEATH) return nullptr;
  if (!globalScriptData || event < 0 || event >= NUM_ANIM_EVENTS) return nullptr;
  anim_script_item_t *item = BG_FirstMatchingAnimScriptItem(&globalScriptData->scriptEvents[event], ps->clientNum);
  if (!item || !item->numCommands) return nullptr;
  return &item->commands[EventRandom() % item->numCommands];
}

// Forced and not continued, so it cuts into a running timer and restarts the same animation. It
// does not pass through bg_animScriptEventHook.
int BG_AnimScriptShellShock(player_state_t *ps) {
  const anim_script_command_t *command = BG_AnimScriptEventCommand(ANIM_EVENT_SHELLSHOCK, ps);
  return command ? BG_ExecuteAnimScriptCommand(ps, command, false, true, true) : -1;
}

void BG_SetClientNeedsRevive(int clientNum, bool needsRevive) {
  if (globalScriptData && clientNum >= 0 && clientNum < MAX_CLIENTS)
    globalScriptData->clientInfo[clientNum].needsRevive = needsRevive ? 1 : 0;
}

bool BG_ClientNeedsRevive(const player_state_t *ps) {
  const int n = ps->clientNum;
  return globalScriptData && n >= 0 && n < MAX_CLIENTS && globalScriptData->clientInfo[n].needsRevive;
}

int BG_AnimScriptEvent(player_state_t *ps, int event, bool isContinue, bool force) {
  // Tested here as well as in BG_AnimScriptEventCommand, so that the hook is not called for an
  // event a dead player cannot play.
  if (IsDead(ps) && event != ANIM_EVENT_DEATH) return -1;
  if (bg_animScriptEventHook) bg_animScriptEventHook(ps, event, isContinue, force);
  const anim_script_command_t *command = BG_AnimScriptEventCommand(event, ps);
  if (!command) return -1;
  return BG_ExecuteAnimScriptCommand(ps, command, isContinue, force, true);
}

namespace {
// Reads the movetypes mask that SetAnimationFlags fills during the final parse. A toggle bit in
// animNum does no harm, as BG_GetAnimationForIndex strips it.
bool AnimHasMovetype(int animNum, std::initializer_list<int> movetypes) {
  const player_anim_t *anim = BG_GetAnimationForIndex(animNum);
  for (int m : movetypes)
    if (anim->movetypes & (1ull << m)) return true;
  return false;
}
}  // namespace

bool BG_IsCrouchingAnim(int animNum) {
  return AnimHasMovetype(animNum, {ANIM_MT_IDLECR, ANIM_MT_WALKCR, ANIM_MT_WALKCRBK, ANIM_MT_STUMBLE_CROUCH_FORWARD,
                                   ANIM_MT_STUMBLE_CROUCH_BACKWARD});
}
bool BG_IsProneAnim(int animNum) {
  return AnimHasMovetype(animNum, {ANIM_MT_IDLEPRONE, ANIM_MT_WALKPRONE, ANIM_MT_WALKPRONEBK});
}
bool BG_IsKnifeMeleeAnim(int animNum) { return (BG_GetAnimationForIndex(animNum)->flags & ANIMFL_KNIFE_MELEE) != 0; }

void BG_UpdateConditionsFromPlayerState(player_move_t *pm) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "BG_UpdateConditionsFromPlayerState");
  const player_state_t *ps = pm->ps;
  cg_client_info_t *ci = ClientInfo(ps->clientNum);
  if (!ci) return;
  const int clientNum = ps->clientNum;
  const int weapon = BG_GetHeldWeapon(ps);
  const weapon_def_t *weapDef = BG_GetWeaponDef(weapon);
  // A linked last stand takes the revivee's anim type, when one is set, instead of the held
  // weapon's.
  if (ps->pm_type == PM_LASTSTAND_LINKED && bg_reviveeAnimType >= 0)
    BG_SetConditionBit(clientNum, bg_reviveeAnimType, ANIM_COND_PLAYERANIMTYPE);
  else BG_SetConditionBit(clientNum, weapDef->playerAnimType, ANIM_COND_PLAYERANIMTYPE);
  BG_SetConditionBit(clientNum, weapDef->weaponClass, ANIM_COND_WEAPONCLASS);
  // The 0 and 1 stored for this and the other table conditions are row numbers in the script's
  // tables: here 0 is HIP and 1 is ADS.
  BG_SetConditionValue(clientNum, ANIM_COND_WEAPON_POSITION, (ps->pm_flags & PMF_SIGHT_AIMING) ? 1 : 0);
  BG_SetConditionValue(clientNum, ANIM_COND_MOUNTED, (ps->eFlags & EF_TURRET) ? 1 : 0);
  BG_SetConditionValue(clientNum, ANIM_COND_UNDERHAND, ps->viewangles[0] > 0.0f ? 1 : 0);
  BG_SetConditionValue(clientNum, ANIM_COND_FIRING, (pm->cmd.buttons & BUTTON_ATTACK) ? 1 : 0);
  BG_SetConditionValue(clientNum, ANIM_COND_PERK,
                       ps->pm_type == PM_LASTSTAND || ps->pm_type == PM_LASTSTAND_LINKED ? 1 : 0);
  BG_SetConditionValue(clientNum, ANIM_COND_ATTACHMENT, weapDef->bayonet ? 1 : 0);
  if ((ps->eFlags & EF_VEHICLE) && !(ps->eFlags & 0x10000)) {
    const auto vehicleName = bgSideCallbacks[pm->side].vehicleName;
    const int index =
        vehicleName ? BG_VehicleIndexForScriptString(vehicleName(pm->localClientNum, ps->viewlocked_entNum)) : -1;
    // With an unknown vehicle the condition keeps its previous value.
    if (index >= 0) BG_SetConditionValue(clientNum, ANIM_COND_VEHICLE_NAME, static_cast<uint32_t>(index));
    BG_SetConditionBit(clientNum, ps->vehiclePos, ANIM_COND_VEHICLE_SEAT_TO);
  } else {
    // Zero cannot mean "no vehicle", as it is the index of the first one added.
    BG_SetConditionValue(clientNum, ANIM_COND_VEHICLE_NAME, 255);
  }
}
