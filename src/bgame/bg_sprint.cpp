// Sprint: a meter of sprint time in the player state that runs down while sprinting and refills
// after, the inputs and states that stop or forbid a sprint, and the room a crouched or prone
// player needs to rise into one.
#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

constexpr int SPRINT_BLOCKING_BUTTONS = 0xc735;
constexpr int SPRINT_START_BLOCKING_BUTTONS = 0xc435;
constexpr int SPRINT_START_BLOCKING_FLAGS = 0x1001c;
constexpr int JUMP_OUT_OF_SPRINT_COST = 800;
constexpr float CROUCH_HEIGHT = 50.0f;

bool Unlimited() { return BG_DvarInt(player_sprintUnlimited, 0) != 0; }
int RechargePauseMs() { return static_cast<int>(BG_DvarValue(player_sprintRechargePause, 0.0f) * 1000.0f); }
int ForwardMinimum() { return BG_DvarInt(player_sprintForwardMinimum, 105); }
bool Sprinting(const player_state_t *ps) { return (ps->pm_flags & PMF_SPRINTING) != 0; }
// Melee swing, recover and raise, and the offhand states.
bool WeaponStateBlocksSprint(int state) { return state >= 13 && state <= 21; }

// Wide, so that times far apart (a player state from a damaged or hostile packet) cannot overflow.
int ClampTime(int64_t left, int most) { return left < 0 ? 0 : left > most ? most : static_cast<int>(left); }

}  // namespace

bool BG_PlayerBoxFitsInPlace(player_move_t *pm, const float *mins, const float *maxs) {
  const player_state_t *ps = pm->ps;
  trace_t trace;
  BG_PlayerTraceSimple(pm, &trace, ps->origin, mins, maxs, ps->origin, ps->clientNum,
                       pm->traceMask & ~BG_CONTENTS_BODY);
  return !trace.startsolid;
}

int BG_GetSprintTimeLeft(const player_state_t *ps, int time) {
  const int most = BG_GetMaxSprintTime(ps);
  const sprint_state_t &s = ps->sprintState;
  if (Unlimited() || s.lastSprintStart == 0) return most;
  int64_t left;
  if (s.lastSprintStart > s.lastSprintEnd) {
    left = int64_t{s.sprintStartMaxLength} - (int64_t{time} - s.lastSprintStart);
  } else {
    left = int64_t{s.sprintStartMaxLength} - (int64_t{s.lastSprintEnd} - s.lastSprintStart) +
           (int64_t{time} - s.lastSprintEnd);
    if (s.sprintDelay) left -= RechargePauseMs();
  }
  return ClampTime(left, most);
}

int BG_GetSprintTimeLeftAtEnd(const player_state_t *ps) {
  const int most = BG_GetMaxSprintTime(ps);
  if (Unlimited()) return most;
  const sprint_state_t &s = ps->sprintState;
  return ClampTime(int64_t{s.sprintStartMaxLength} - (int64_t{s.lastSprintEnd} - s.lastSprintStart), most);
}

void BG_StopSprint(player_state_t *ps, const player_move_t *pm) {
  ps->sprintState.sprintDelay = 0;
  ps->sprintState.lastSprintEnd = pm->cmd.serverTime;
  ps->pm_flags &= ~PMF_SPRINTING;
  if (pm->cmd.buttons & BUTTON_SPRINT) ps->sprintState.sprintButtonUpRequired = 1;
}

bool BG_IsSprintBlocked(const player_move_t *pm) {
  const player_state_t *ps = pm->ps;
  if (ps->waterLevel >= 2) return true;
  if (ps->pm_flags & (PMF_LADDER | PMF_SIGHT_AIMING | PMF_SHELLSHOCKED)) return true;
  if (pm->cmd.forwardmove <= ForwardMinimum()) return true;
  if (pm->cmd.buttons & SPRINT_BLOCKING_BUTTONS) return true;
  if (ps->leanf != 0.0f) return true;
  return WeaponStateBlocksSprint(ps->weaponstate);
}

bool BG_IsSprintStartBlocked(const player_state_t *ps, int forwardMove, int buttons) {
  if (ps->pm_flags & PMF_LADDER) return true;
  if (ps->waterLevel >= 2) return true;
  if (forwardMove <= ForwardMinimum()) return true;
  if (buttons & SPRINT_START_BLOCKING_BUTTONS) return true;
  if (ps->leanf != 0.0f) return true;
  if (ps->pm_flags & SPRINT_START_BLOCKING_FLAGS) return true;
  if ((ps->pm_flags & PMF_JUMPING) && ps->pm_time == 0) return false;
  return WeaponStateBlocksSprint(ps->weaponstate);
}

bool BG_SprintCheckCrouchRoom(const player_state_t *ps, player_move_t *pm) {
  if (!(ps->pm_flags & PMF_PRONE)) return true;
  const vec3_t maxs = {pm->maxs[0], pm->maxs[1], CROUCH_HEIGHT};
  return BG_PlayerBoxFitsInPlace(pm, pm->mins, maxs);
}

bool BG_SprintCheckStandRoom(const player_state_t *ps, player_move_t *pm) {
  if (!(ps->pm_flags & (PMF_PRONE | PMF_DUCKED))) return true;
  static constexpr vec3_t kMins = {-15.0f, -15.0f, 0.0f}, kMaxs = {15.0f, 15.0f, 70.0f};
  return BG_PlayerBoxFitsInPlace(pm, kMins, kMaxs);
}

void BG_UpdateSprint(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  sprint_state_t &s = ps->sprintState;
  const int time = pm->cmd.serverTime;
  const int buttons = pm->cmd.buttons;
  if (s.sprintButtonUpRequired && !(buttons & BUTTON_SPRINT)) s.sprintButtonUpRequired = 0;
  if (ps->pm_type != PM_NORMAL && ps->pm_type != PM_NORMAL_LINKED) {
    if (Sprinting(ps)) BG_StopSprint(ps, pm);
    return;
  }
  if (BG_GetMaxSprintTime(ps) <= 0) {
    if (Sprinting(ps)) BG_StopSprint(ps, pm);
    return;
  }
  // The times are compared in 64 bits and the cost held at the int's end: a server's state may carry
  // sprint times anywhere in the int range, and a command's time may lie near its end.
  if (Sprinting(ps)) {
    if (!Unlimited() && int64_t{time} - s.lastSprintStart >= s.sprintStartMaxLength) {
      BG_StopSprint(ps, pm);
      s.sprintDelay = 1;
    } else if (BG_IsSprintBlocked(pm)) {
      BG_StopSprint(ps, pm);
      if (buttons & BUTTON_JUMP) s.lastSprintEnd = HeldInt(int64_t{s.lastSprintEnd} + JUMP_OUT_OF_SPRINT_COST);
    }
    return;
  }
  if (s.sprintDelay && int64_t{time} - s.lastSprintEnd < RechargePauseMs()) return;
  if (!(buttons & BUTTON_SPRINT) || (ps->pm_flags & PMF_NO_SPRINT) || s.sprintButtonUpRequired) return;
  if (BG_IsSprintStartBlocked(ps, pm->cmd.forwardmove, buttons)) return;
  if (!BG_SprintCheckCrouchRoom(ps, pm) || !BG_SprintCheckStandRoom(ps, pm)) return;
  const int left = BG_GetSprintTimeLeft(ps, time);
  if (static_cast<float>(left) <= BG_DvarValue(player_sprintMinTime, 1.0f) * 1000.0f) return;
  s.sprintStartMaxLength = left;
  s.lastSprintStart = time;
  ps->pm_flags |= PMF_SPRINTING;
}
