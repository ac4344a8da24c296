// Footsteps, the bob cycle and the legs' animation after each move step: the movetype from stance,
// direction, speed, sprint, damage and water, the cycle advanced by how fast the player moves
// against how fast the chosen animation expects, and a footstep event at each quarter.
#include <cmath>

#include "bgame/bg_animation_local.h"
#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons.h"

namespace {

// Rows: stance (0 stand, 1 prone, 2 crouch) plus 3 moving backward; columns run, run stumbling,
// walk, walk stumbling.
constexpr int kMoveAnims[6][4] = {
    {ANIM_MT_RUN, ANIM_MT_STUMBLE_FORWARD, ANIM_MT_WALK, ANIM_MT_STUMBLE_WALK_FORWARD},
    {ANIM_MT_WALKPRONE, ANIM_MT_WALKPRONE, ANIM_MT_WALKPRONE, ANIM_MT_WALKPRONE},
    {ANIM_MT_RUNCR, ANIM_MT_STUMBLE_CROUCH_FORWARD, ANIM_MT_WALKCR, ANIM_MT_STUMBLE_CROUCH_FORWARD},
    {ANIM_MT_RUNBK, ANIM_MT_STUMBLE_BACKWARD, ANIM_MT_WALKBK, ANIM_MT_STUMBLE_WALK_BACKWARD},
    {ANIM_MT_WALKPRONEBK, ANIM_MT_WALKPRONEBK, ANIM_MT_WALKPRONEBK, ANIM_MT_WALKPRONEBK},
    {ANIM_MT_RUNCRBK, ANIM_MT_STUMBLE_CROUCH_BACKWARD, ANIM_MT_WALKCRBK, ANIM_MT_STUMBLE_CROUCH_BACKWARD},
};
// Stance by turn (none, the first turn column, the second).
constexpr int kIdleAnims[3][3] = {
    {ANIM_MT_IDLE, ANIM_MT_TURNRIGHT, ANIM_MT_TURNLEFT},
    {ANIM_MT_IDLEPRONE, ANIM_MT_IDLEPRONE, ANIM_MT_IDLEPRONE},
    {ANIM_MT_IDLECR, ANIM_MT_TURNRIGHTCR, ANIM_MT_TURNLEFTCR},
};
// By row: run, walk.
constexpr float kBobRates[6][2] = {{0.335f, 0.305f}, {0.25f, 0.24f}, {0.34f, 0.315f},
                                   {0.36f, 0.325f},  {0.25f, 0.24f}, {0.34f, 0.315f}};

// These are compared for exact equality with viewHeightTarget, so a target matching none of them
// is handled as standing by the code that tests only for prone and crouch.
constexpr int kViewHeightProne = 11;
constexpr int kViewHeightCrouch = 40;
constexpr int kViewHeightStand = 60;

// 1 started, 0 kept running, -1 when the script has nothing for the movetype.
int Play(player_move_t *pm, int movetype) { return BG_AnimScriptAnimation(pm->ps, movetype, false); }
// A result of 0 counts as success, since the wanted animation is already running; callers fall
// back to another movetype only when the script has no entry.
bool PlayMovetype(player_move_t *pm, int movetype) { return Play(pm, movetype) >= 0; }

// Null until the script data exists or when clientNum lies outside 0 to MAX_CLIENTS - 1, so
// callers must test the result before using it.
cg_client_info_t *MoverInfo(const player_move_t *pm) {
  const int clientNum = pm->ps->clientNum;
  if (!globalScriptData || clientNum < 0 || clientNum >= MAX_CLIENTS) return nullptr;
  return &globalScriptData->clientInfo[clientNum];
}

// True during the opening part of the damage period. With damageDuration 1000 and time 500 it
// holds while damageTimer is above 500. When time exceeds the duration, the remainder is held at 0
// and any positive timer counts; a timer of 0 gives false.
bool DamageTimerRuns(const player_state_t *ps, int time) {
  const int left = ps->damageDuration - time;
  return (left > 0 ? left : 0) < ps->damageTimer;
}

}  // namespace

bool BG_IsFlinching(const player_state_t *ps) {
  return DamageTimerRuns(ps, BG_DvarInt(player_dmgtimer_flinchTime, 500));
}
bool BG_IsStumbling(const player_state_t *ps) {
  return DamageTimerRuns(ps, BG_DvarInt(player_dmgtimer_stumbleTime, 500));
}

// Classifies the move command by the cosine of its angle to straight ahead. At the default limit
// 0.5, forward 127 with right 127 gives 0.707 and strafe 0, while forward 0 with right 127 gives 0
// and strafe 2. The length of 1 for an empty command avoids dividing zero by zero.
int BG_UpdateStrafeCondition(player_move_t *pm) {
  const float f = pm->cmd.forwardmove, r = pm->cmd.rightmove;
  const float length = (f == 0.0f && r == 0.0f) ? 1.0f : sqrtf(f * f + r * r);
  const float c = f / length;
  const float limit = BG_DvarValue(player_strafeAnimCosAngle, 0.5f);
  const int strafe = (c > limit || c < -limit) ? 0 : (r < 1.0f ? 1 : 2);
  BG_SetConditionValue(pm->ps->clientNum, ANIM_COND_STRAFING, static_cast<uint32_t>(strafe));
  return strafe;
}

// Returns the turn movetype while the legs are yawing and 0 otherwise. BG_PlayIdleAnim sets
// turnAnimEndTime when the turn animation starts; until then, and while it runs, the legs' yaw is
// pinned to the torso's.
int BG_UpdateTurnAnim(cg_client_info_t *ci) {
  const int time = globalScriptData ? globalScriptData->time : 0;
  if (ci->turnAnimType && ci->turnAnimEndTime)
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "turn anim end time is %i, time is %i\n", ci->turnAnimEndTime, time);
  if (ci->legs.yawing) {
    const int t = ci->torso.yawAngle < ci->legs.yawAngle ? ANIM_MT_TURNRIGHT : ANIM_MT_TURNLEFT;
    ci->legs.yawAngle = ci->torso.yawAngle;
    ci->turnAnimType = t;
    // An expired end time is cleared so that the caller can stamp a new one when the next turn
    // animation starts.
    if (ci->turnAnimEndTime < time) ci->turnAnimEndTime = 0;
    return t;
  }
  if (time < ci->turnAnimEndTime) {
    ci->legs.yawAngle = ci->torso.yawAngle;
  } else if (ci->turnAnimEndTime) {
    // The expired timer gives one last snap to the torso's yaw; zeroing it keeps this branch from
    // running again on later steps.
    ci->turnAnimEndTime = 0;
    ci->legs.yawAngle = ci->torso.yawAngle;
  }
  return 0;
}

void BG_PlayIdleAnim(player_move_t *pm, int stance, bool flinchAllowed) {
  player_state_t *ps = pm->ps;
  // Below a speed of 1 the cycle restarts at 0, so the next walk begins from the same point of the
  // bob.
  if (pm->horizontalSpeed < 1.0f) ps->bobCycle = 0;
  cg_client_info_t *ci = MoverInfo(pm);
  int turn = 0;
  if (BG_DvarInt(player_turnAnims, 0) && ci && stance != 1) turn = BG_UpdateTurnAnim(ci);
  // Deep water overrides turning and flinching, but the turn state above has already been
  // advanced, so its timer doesn't go stale under water.
  if (ps->waterLevel >= 3) {
    PlayMovetype(pm, ANIM_MT_SWIMBK);
    return;
  }
  const int column = turn == ANIM_MT_TURNRIGHT ? 1 : turn == ANIM_MT_TURNLEFT ? 2 : 0;
  const int m = kIdleAnims[stance][column];
  bool played;
  if (turn) {
    // Only a result above 0, a fresh start, may set the end time. A 0 means the turn is still
    // playing, and stamping it again would keep pushing the end back.
    const int result = Play(pm, m);
    played = result >= 0;
    // Held at the int's ends: the client's time follows the server's, and so does the legs' duration.
    if (result > 0 && ci && !ci->turnAnimEndTime)
      ci->turnAnimEndTime = HeldInt(int64_t{globalScriptData->time} + ps->legsAnimDuration);
  } else {
    // Directional flinches are for the standing height alone; flinchYawAnim is an offset added to
    // the forward flinch movetype. This returns without a fallback, unlike the plain idle below.
    if (flinchAllowed && BG_IsFlinching(ps) && ps->viewHeightTarget == kViewHeightStand) {
      PlayMovetype(pm, ANIM_MT_FLINCH_FORWARD + ps->flinchYawAnim);
      return;
    }
    played = PlayMovetype(pm, m);
  }
  if (played) return;
  if (ps->viewHeightTarget == kViewHeightCrouch) PlayMovetype(pm, ANIM_MT_IDLECR);
  else PlayMovetype(pm, flinchAllowed && BG_IsFlinching(ps) ? ANIM_MT_FLINCH_FORWARD : ANIM_MT_IDLE);
}

// Handles a player who is moving without giving any move input, such as one sliding to a stop.
// Above 120 the current legs animation is left alone. The bob cycle isn't touched here, so no
// footsteps arise.
void BG_PlayStillAnim(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (pm->horizontalSpeed > 120.0f) return;
  if (ps->waterLevel > 2) {
    BG_SetConditionValue(ps->clientNum, ANIM_COND_STRAFING, 0);
    PlayMovetype(pm, ANIM_MT_SWIMBK);
    return;
  }
  // A stance whose idle is missing from the script falls through to the standing flinch or idle at
  // the end, so the legs aren't left on a stale movement.
  if (ps->viewHeightTarget == kViewHeightProne && PlayMovetype(pm, ANIM_MT_IDLEPRONE)) return;
  if (ps->viewHeightTarget == kViewHeightCrouch && PlayMovetype(pm, ANIM_MT_IDLECR)) return;
  PlayMovetype(pm, BG_IsFlinching(ps) ? ANIM_MT_FLINCH_FORWARD : ANIM_MT_IDLE);
}

// The column is 2 for walking plus 1 for stumbling: row 3, walking and stumbling, picks column 3,
// the backward stumbling walk. Sprint replaces the result only in row 0, and deep water then
// overrides everything, with rows 3 and up swimming backward.
int BG_GetMoveAnim(int row, const player_state_t *ps, bool walk, bool sprint) {
  const bool stumbling = BG_IsStumbling(ps);
  int m = kMoveAnims[row][(walk ? 2 : 0) + (stumbling ? 1 : 0)];
  if (row == 0 && sprint) m = stumbling ? ANIM_MT_STUMBLE_SPRINT_FORWARD : ANIM_MT_SPRINT;
  if (ps->waterLevel > 2) m = row >= 3 ? ANIM_MT_SWIMBK : ANIM_MT_SWIM;
  return m;
}

// The strafe condition has to be set before the script is asked, so that the choice is made with
// this step's direction and not the last one's.
void BG_PlayMoveAnim(player_move_t *pm, int row, bool walk, bool sprint) {
  BG_UpdateStrafeCondition(pm);
  if (!PlayMovetype(pm, BG_GetMoveAnim(row, pm->ps, walk, sprint))) PlayMovetype(pm, ANIM_MT_IDLE);
}

// Accepts the stance's idle or any of the row's four columns. Sprint, swim and turn movetypes
// aren't in the rows, so they count as not current.
bool BG_IsMoveAnimCurrent(int row, int movetype) {
  const int idle = (row == 1 || row == 4) ? ANIM_MT_IDLEPRONE : (row == 2 || row == 5) ? ANIM_MT_IDLECR : ANIM_MT_IDLE;
  if (movetype == idle) return true;
  for (int m : kMoveAnims[row])
    if (m == movetype) return true;
  return false;
}

// Estimates the speed the player should reach with this input, stance and weapon. BG_Footsteps
// divides the real speed by it, so the walk and sprint flags must be the ones used to choose the
// animation.
float BG_GetAnimMoveSpeed(const player_move_t *pm, bool walk, bool sprint) {
  const player_state_t *ps = pm->ps;
  float v = static_cast<float>(ps->speed);
  const float strafeScale = BG_DvarValue(player_strafeSpeedScale, 0.8f);
  const float backScale = BG_DvarValue(player_backSpeedScale, 0.7f);
  const bool backward = (ps->pm_flags & PMF_BACKWARDS_RUN) != 0;
  if (pm->cmd.forwardmove) {
    if (pm->cmd.rightmove) {
      // A diagonal takes the mean of the forward factor 1 and the sideways factor. With
      // strafeScale 0.8 the sideways factor is 0.85 and the diagonal 0.925; moving backward at
      // backScale 0.7 multiplies that by 0.85 again.
      v *= ((strafeScale - 1.0f) * 0.75f + 2.0f) * 0.5f;
      if (backward) v *= (backScale + 1.0f) * 0.5f;
    } else if (backward) {
      v *= backScale;
    }
  } else if (pm->cmd.rightmove) {
    v *= (strafeScale - 1.0f) * 0.75f + 1.0f;
  }
  if (walk) v *= 0.4f;
  else if (sprint) v *= BG_DvarValue(player_sprintSpeedScale, 1.5f);
  const int weapon = BG_GetHeldWeapon(ps);
  if (weapon && BG_IsWeaponIndexValid(weapon)) {
    const weapon_def_t *weapDef = BG_GetWeaponDef(weapon);
    // The aiming scale applies when PMF_WALKING is set, and also when moveSpeedScale isn't
    // positive. Scales of zero or less are ignored, so they can't bring the expected speed to
    // zero.
    if (weapDef->moveSpeedScale > 0.0f && !(ps->pm_flags & PMF_WALKING)) v *= weapDef->moveSpeedScale;
    else if (weapDef->adsMoveSpeedScale > 0.0f) v *= weapDef->adsMoveSpeedScale;
  }
  return v * BG_GetStanceSpeedScale(pm);
}

// Called for a dry, airborne player who isn't on a ladder, to replace a legs movetype that doesn't
// fit the stance. Mode 0 turns it off; mode 2, the default, acts only near the ground while not
// walking on it; other values skip that test.
void BG_FixStandingButLooksCrouched(player_move_t *pm, const player_move_locals_t *pml, int stance, int row) {
  const player_state_t *ps = pm->ps;
  const int mode = BG_DvarInt(bg_bugfixStandingButLooksCrouched, 2);
  if (!mode) return;
  if (mode == 2 && (!pml->nearGround || pml->walking)) return;
  if ((ps->pm_flags & PMF_MANTLE) || ps->pm_type != PM_NORMAL) return;
  const cg_client_info_t *ci = MoverInfo(pm);
  const int m = ci ? BG_GetConditionLowestBit(ci) : 0;
  if (BG_IsMoveAnimCurrent(row, m)) return;
  if (pm->horizontalSpeed < BG_DvarValue(player_moveThreshhold, 1.0f)) {
    BG_PlayIdleAnim(pm, stance, false);
  } else {
    const bool walk = (ps->pm_flags & PMF_WALKING) || ps->leanf != 0.0f;
    BG_PlayMoveAnim(pm, row, walk, false);
  }
}

// True means the ladder has handled this step and the caller must do nothing more, which includes
// the 300 ms after a jump when no animation or cycle is updated.
bool BG_LadderClimbBob(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (!(ps->pm_flags & PMF_LADDER)) return false;
  // In 64 bits: a server's state may carry a jump time anywhere in the int range.
  if (int64_t{pm->cmd.serverTime} - ps->jumpTime < 300) return true;
  // Climbing speed sets the cycle's rate: 95.25 at a run gives 0.45 per ms, so 50 ms adds 22.5.
  // Going down makes the rate negative and runs the cycle backward; the mask wraps a result of -10
  // to 246.
  const float vz = ps->velocity[2];
  const float r =
      ((ps->pm_flags & PMF_WALKING) || ps->leanf != 0.0f) ? vz * (1.0f / 38.1f) * 0.35f : vz * (1.0f / 95.25f) * 0.45f;
  PlayMovetype(pm, vz >= 0.0f ? ANIM_MT_CLIMBUP : ANIM_MT_CLIMBDOWN);
  const int old = ps->bobCycle;
  // Held in the int range: a server's state may carry any velocity.
  ps->bobCycle = TruncToIntClamped(static_cast<float>(pml->msec) * r + static_cast<float>(old)) & 255;
  if (BG_BobCycleCrossedFootstep(old, ps->bobCycle)) BG_FootstepEvent(pml, true, ps, pm);
  return true;
}

void BG_Footsteps(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (ps->pm_type >= PM_DEAD) return;
  // Set before any helper runs, because the idle, still and air paths all read horizontalSpeed
  // from pm.
  pm->horizontalSpeed = sqrtf(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
  if (ps->eFlags & EF_TURRET) {
    PlayMovetype(pm, (ps->pm_flags & PMF_PRONE)    ? ANIM_MT_IDLEPRONE
                     : (ps->pm_flags & PMF_DUCKED) ? ANIM_MT_IDLECR
                                                   : ANIM_MT_IDLE);
    return;
  }
  const int stance = BG_GetStanceFromViewHeight(ps);
  const int row = stance + ((ps->pm_flags & PMF_BACKWARDS_RUN) ? 3 : 0);
  // Airborne and dry players get no bob. Linked players and those touching water go on to the
  // normal choice even without ground under them.
  if (ps->groundEntityNum == ENTITYNUM_NONE && ps->pm_type != PM_NORMAL_LINKED && ps->waterLevel == 0) {
    if (BG_LadderClimbBob(pm, pml)) return;
    BG_FixStandingButLooksCrouched(pm, pml, stance, row);
    return;
  }
  bool walk = (ps->pm_flags & PMF_WALKING) || ps->leanf != 0.0f;
  bool sprint = (ps->pm_flags & PMF_SPRINTING) != 0;
  if (pm->horizontalSpeed < BG_DvarValue(player_moveThreshhold, 1.0f) || ps->pm_type == PM_NORMAL_LINKED) {
    BG_PlayIdleAnim(pm, stance, true);
    return;
  }
  if (!pm->cmd.forwardmove && !pm->cmd.rightmove) {
    BG_PlayStillAnim(pm);
    return;
  }
  // Only the standing stance has these thresholds: at the defaults a run at 60 or less becomes a
  // walk, and a sprint below 185 becomes a run.
  if (stance == 0) {
    if (pm->horizontalSpeed <= BG_DvarValue(player_runbkThreshhold, 60.0f)) walk = true;
    if (pm->horizontalSpeed < BG_DvarValue(player_sprintThreshhold, 185.0f)) sprint = false;
  }
  BG_PlayMoveAnim(pm, row, walk, sprint);

  // At exactly the expected speed a standing run adds 0.335 per ms, so the 256 steps of the cycle
  // take about 764 ms before the weapon's sprint scale, which applies to sprinting only.
  const float rate = (row == 0 && sprint) ? BG_DvarValue(player_sprintCameraBob, 0.5f) : kBobRates[row][walk ? 1 : 0];
  float d = static_cast<float>(pml->msec);
  if (sprint) {
    const int weapon = BG_GetHeldWeapon(ps);
    const weapon_def_t *weapDef = BG_GetWeaponDef(weapon);
    d *= ps->viewHeightTarget == kViewHeightCrouch ? weapDef->duckedSprintScale : weapDef->sprintScale;
  }
  // Kept from before the update, as a footstep is found by comparing the old and new cycle.
  const int old = ps->bobCycle;
  const float animSpeed = BG_GetAnimMoveSpeed(pm, walk, sprint);
  // An animation that expects no speed leaves the cycle where it is; the step is held in the int range,
  // as a server's state may carry any velocity.
  if (animSpeed != 0.0f)
    ps->bobCycle = TruncToIntClamped(static_cast<float>(old) + d * (pm->horizontalSpeed / animSpeed) * rate) & 255;
  if (BG_BobCycleCrossedFootstep(old, ps->bobCycle)) BG_FootstepEvent(pml, BG_FootstepsAllowed(pm), ps, pm);
}

void PM_Footsteps(player_move_t *pm, player_move_locals_t *pml) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "PM_Footsteps");
  BG_Footsteps(pm, pml);
}

namespace {

// The view bob's amplitude for the stance, scaled by the speed factor and capped.
float BobAmplitude(const player_state_t *ps, int axis, float speed, float maximum, float sprintScale) {
  // Prone wins over sprinting and sprinting over crouching, so a crouched sprinter gets the sprint
  // amplitude. Only that case uses sprintScale, and an absent dvar gives no bob.
  const dvar_t *amplitude = bg_bobAmplitudeStanding;
  float scale = 1.0f;
  if (ps->viewHeightTarget == kViewHeightProne) {
    amplitude = bg_bobAmplitudeProne;
  } else if (ps->pm_flags & PMF_SPRINTING) {
    amplitude = bg_bobAmplitudeSprinting;
    scale = sprintScale;
  } else if (ps->viewHeightTarget == kViewHeightCrouch) {
    amplitude = bg_bobAmplitudeDucked;
  }
  const float a = (amplitude ? amplitude->current.vector[axis] : 0.0f) * scale * speed;
  return a < maximum ? a : maximum;
}

}  // namespace

void BG_GetPlayerViewOrigin(const player_state_t *ps, int time, float *origin) {
  Vec3Copy(ps->origin, origin);
  origin[2] += ps->viewHeightCurrent;
  const float twoPi = 2.0f * static_cast<float>(M_PI);
  // Maps 0 to 255 onto one full turn; the extra turn added at the end doesn't change the sines.
  const float cycle = static_cast<float>(ps->bobCycle & 255) * (twoPi / 255.0f) + twoPi;
  const float speed = BG_GetPlayerSpeed(ps, time);
  const float maximum = BG_DvarValue(bg_bobMax, 8.0f);
  // Doubling the angle gives two vertical bobs for each side-to-side swing. The smaller term is a
  // quarter turn ahead, so cycle 0 isn't quite level: an amplitude of 4 lifts the eye by 0.2 * 4 *
  // 0.75 = 0.6.
  const float vertical = (sinf(cycle * 2.0f) + 0.2f * sinf(cycle * 4.0f + static_cast<float>(M_PI) * 0.5f)) *
                         BobAmplitude(ps, 1, speed, maximum, 1.0f) * 0.75f;
  const float horizontal = sinf(cycle) * BobAmplitude(ps, 0, speed, maximum, 1.0f);
  origin[2] += vertical;
  float axis[3][3];
  AnglesToAxis(ps->viewangles, axis);
  for (int i = 0; i < 3; ++i) origin[i] += axis[1][i] * horizontal;
  if (!(ps->eFlags & EF_VEHICLE)) Com_ApplyLeanToPosition(origin, ps->viewangles[1], ps->leanf);
  // Must come last, since bob and lean can both lower the eye; it keeps the view at least 8 units
  // above the player's origin.
  if (origin[2] < ps->origin[2] + 8.0f) origin[2] = ps->origin[2] + 8.0f;
}
