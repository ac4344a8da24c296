// Stance: which of standing, crouching and lying prone the player may take this step, the stance
// events that tell the client its request was refused, the view height that follows the stance
// along fixed curves, and the per-step upkeep of a prone player.
#include <cmath>

#include "bgame/bg_local.h"

namespace {

// Turns the command's buttons into a stance flag, the flag into a view height target, and the
// target into a current height that moves a little each step. BG_CheckDuck drives this in a fixed
// order: ChooseStance, SetViewHeightTarget, BG_UpdateViewHeight, and then the stance read back
// from the view height, which sets the box, the eFlags and the final stance flags. The state lives
// in player_state_t between steps, where a viewHeightLerpTime of 0 means that no curve is running.
// BG_CheckProneStance works on a player who is already prone and eases the body and torso pitch
// that SettleProne set on the first prone step.
constexpr int VIEW_STAND = 60, VIEW_CROUCH = 40, VIEW_PRONE = 11, VIEW_LASTSTAND = 22, VIEW_DEAD = 8;
constexpr float BOX_STAND = 70.0f, BOX_CROUCH = 50.0f, BOX_PRONE = 30.0f;
constexpr int ANIM_TOGGLEBIT = 0x200;
// The stance mirrored in eFlags for other players.
constexpr int EF_CROUCHING = 0x4, EF_PRONE = 0x8;
// Units per second of frametime, for the last stand and dead heights, which have no curve.
constexpr float VIEW_HEIGHT_SPEED = 180.0f;
constexpr float PRONE_PITCH_SPEED = 70.0f;

// Rows are percent, then height. Percents must rise, since the lookup stops at the first row not
// passed, and the end rows must equal the VIEW_ heights or the view jumps where a curve starts or
// ends.
const viewLerpWaypoint_t kStandToCrouch[] = {{0, 60.0f, 0},  {1, 59.5f, 0},  {4, 58.5f, 0},  {30, 56.0f, 0},
                                             {80, 44.0f, 0}, {90, 41.5f, 0}, {95, 40.5f, 0}, {100, 40.0f, 0}};
const viewLerpWaypoint_t kCrouchToStand[] = {{0, 40.0f, 0},  {5, 40.5f, 0},  {10, 41.5f, 0}, {20, 44.0f, 0},
                                             {70, 56.0f, 0}, {96, 58.5f, 0}, {99, 59.5f, 0}, {100, 60.0f, 0}};
// Not a steady descent: the height dips to 15 at 50 percent, rises to 18 at 70 and ends at 11. A
// height of 16 occurs twice, so progress has to come from the time and not from the height.
const viewLerpWaypoint_t kCrouchToProne[] = {{0, 40.0f, 0},  {11, 38.0f, 0}, {22, 33.0f, 0}, {34, 25.0f, 0},
                                             {45, 16.0f, 0}, {50, 15.0f, 0}, {55, 16.0f, 0}, {70, 18.0f, 0},
                                             {90, 17.0f, 0}, {100, 11.0f, 0}};
const viewLerpWaypoint_t kProneToCrouch[] = {{0, 11.0f, 0},  {5, 10.0f, 0},  {30, 21.0f, 0}, {50, 25.0f, 0},
                                             {67, 31.0f, 0}, {83, 34.0f, 0}, {100, 40.0f, 0}};
struct Curve {
  const viewLerpWaypoint_t *rows;
  int count;
};
// Indexed by the BG_CURVE_ value from CurveFor, so the order must match those constants. The
// counts are written by hand and must change with the tables.
constexpr Curve kCurves[] = {
    {kStandToCrouch, 8},
    {kCrouchToStand, 8},
    {kCrouchToProne, 10},
    {kProneToCrouch, 7},
};

bool LastStand(const player_state_t *ps) { return ps->pm_type == PM_LASTSTAND || ps->pm_type == PM_LASTSTAND_LINKED; }

void StanceEvent(player_state_t *ps, int event, int parm) { BG_AddPredictableEventWithParm(ps, event, parm); }

void SetBox(player_move_t *pm, float top) {
  Vec3Set(pm->mins, -15.0f, -15.0f, 0.0f);
  Vec3Set(pm->maxs, 15.0f, 15.0f, top);
}

// True when the context's box with its top at the height fits at the origin.
bool BoxFits(player_move_t *pm, float top) {
  // Only the top is replaced; the width and the bottom come from the context, so SetBox must have
  // run earlier in the step.
  const vec3_t maxs = {pm->maxs[0], pm->maxs[1], top};
  return BG_PlayerBoxFitsInPlace(pm, pm->mins, maxs);
}

// Clears both flags before setting one, so prone and ducked are never left set together; a flag of
// 0 means standing.
void SetStance(player_state_t *ps, int flag) { ps->pm_flags = (ps->pm_flags & ~(PMF_PRONE | PMF_DUCKED)) | flag; }

// The crouch height is reached from above and from below, so that target needs the direction as
// well; the other two have one curve each.
int CurveFor(int lerpTarget, int lowering) {
  if (lerpTarget == VIEW_PRONE) return BG_CURVE_CROUCH_TO_PRONE;
  if (lerpTarget == VIEW_CROUCH) return lowering ? BG_CURVE_STAND_TO_CROUCH : BG_CURVE_PRONE_TO_CROUCH;
  return BG_CURVE_CROUCH_TO_STAND;
}

// Percent of the running curve at the time, not below 0.
int CurvePercent(const player_state_t *ps, int time) {
  // Either 200 or 400 for any target, so the division below never meets a 0.
  const int duration = BG_GetViewHeightLerpTime(ps->viewHeightLerpTarget, ps->viewHeightLerpDown);
  // In 64 bits: a server's state may carry a curve's start anywhere in the int range, and a start
  // some six hours back takes the percent past the int.
  const int64_t percent = (int64_t{time} - ps->viewHeightLerpTime) * 100 / duration;
  return percent < 0 ? 0 : HeldInt(percent);
}

// Curves join neighbouring stances only, so a longer way takes two. From 11 with a target of 60,
// the first curve ends at 40; once it has finished, a later call starts the one to 60.
void StartCurve(player_state_t *ps, int time) {
  const float current = ps->viewHeightCurrent;
  ps->viewHeightLerpTime = time;
  switch (ps->viewHeightTarget) {
    case VIEW_PRONE:
      ps->viewHeightLerpDown = 1;
      ps->viewHeightLerpTarget = current <= VIEW_CROUCH ? VIEW_PRONE : VIEW_CROUCH;
      break;
    case VIEW_CROUCH:
      ps->viewHeightLerpDown = current > VIEW_CROUCH;
      ps->viewHeightLerpTarget = VIEW_CROUCH;
      break;
    default:
      ps->viewHeightLerpDown = 0;
      ps->viewHeightLerpTarget = current >= VIEW_CROUCH ? VIEW_STAND : VIEW_CROUCH;
      break;
  }
}

// A curve running the other way from the target turns round at the mirrored percent.
void ReverseCurve(player_state_t *ps, int time) {
  // Example: 50 ms into the 200 ms curve from stand to crouch is 25 percent, which mirrors to 75.
  // The start is set 150 ms back, so CurvePercent then gives 75 on the way up, and both tables
  // hold about 56.5 there, so the view does not jump.
  int percent = CurvePercent(ps, time);
  // A curve past its end counts as complete, so its mirror is 0 and never negative.
  if (percent > 100) percent = 100;
  percent = 100 - percent;
  const int lowering = !ps->viewHeightLerpDown;
  int target = ps->viewHeightLerpTarget;
  // The new target is the height the old curve came from: a fall to crouch came from standing, a
  // rise to crouch came from prone.
  if (lowering) target = target == VIEW_STAND ? VIEW_CROUCH : VIEW_PRONE;
  else target = target == VIEW_PRONE ? VIEW_CROUCH : VIEW_STAND;
  ps->viewHeightLerpDown = lowering;
  ps->viewHeightLerpTarget = target;
  // The old curve had not advanced yet, so the view is already where the reversed one would end.
  if (percent >= 100) {
    ps->viewHeightCurrent = static_cast<float>(target);
    ps->viewHeightLerpTime = 0;
    return;
  }
  // Held at the int's least: a command's time may lie anywhere in the range.
  ps->viewHeightLerpTime = HeldInt(int64_t{time} - BG_GetViewHeightLerpTime(target, lowering) * percent / 100);
}

// Off the ground the slope counts as level, so the prone pitches ease back to 0 in the air.
float PlaneSlopeAlong(const player_move_locals_t *pml, const player_state_t *ps, float yaw) {
  if (ps->groundEntityNum == ENTITYNUM_NONE) return 0.0f;
  return PitchOfPlaneAlongYaw(pml->groundTrace.normal, yaw);
}

// Goes the short way round: from 350 to 10 the difference is 20, not -340. A goal within reach is
// returned exactly, so the angle does not swing around it.
float TurnToward(float current, float goal, float most) {
  const float d = BG_AngleNormalize180(goal - current);
  if (d > most) return current + most;
  if (d < -most) return current - most;
  return goal;
}

// The first step of a prone player: the origin settles, the body takes the view's yaw and the slope.
void SettleProne(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if ((pm->cmd.forwardmove || pm->cmd.rightmove) && (ps->pm_flags & PMF_PRONEMOVE_OVERRIDDEN)) {
    ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
    BG_AddPredictableEventWithParm(ps, EV_RESET_ADS, 0);
  }
  trace_t trace;
  vec3_t up, end;
  // Sweeps the box up to 10 units and back down to the old origin. The player comes to rest on
  // whatever lies in between, and never lower than he started. BG_CheckDuck has set the prone box
  // by now, so the low box is what gets swept.
  Vec3Copy(ps->origin, up);
  up[2] += 10.0f;
  BG_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, up, ps->clientNum, pm->traceMask);
  for (int i = 0; i < 3; ++i) end[i] = ps->origin[i] + (up[i] - ps->origin[i]) * trace.fraction;
  BG_PlayerTrace(pm, &trace, end, pm->mins, pm->maxs, ps->origin, ps->clientNum, pm->traceMask);
  for (int i = 0; i < 3; ++i) ps->origin[i] = end[i] + (ps->origin[i] - end[i]) * trace.fraction;
  ps->proneDirection = ps->viewangles[1];
  Vec3Copy(ps->origin, end);
  // A short probe down for the surface under the body; without a usable hit, or in last stand, the
  // body lies level.
  end[2] -= 0.25f;
  BG_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, end, ps->clientNum, pm->traceMask);
  if (trace.fraction < 1.0f && !trace.startsolid && !LastStand(ps))
    ps->proneDirectionPitch = PitchOfPlaneAlongYaw(trace.normal, ps->proneDirection);
  else ps->proneDirectionPitch = 0.0f;
  ps->proneTorsoPitch = ps->proneDirectionPitch;
  // Keeps the torso within 45 degrees of the view, the same arc BG_CapPronePitch allows, so lying
  // down does not itself wrench the view. With the view at 60 on level ground the torso starts at
  // 15, and BG_CheckProneStance then eases it toward the slope.
  const float off = BG_AngleNormalize180(ps->viewangles[0] - ps->proneDirectionPitch);
  if (off > 45.0f) ps->proneTorsoPitch = ps->viewangles[0] - 45.0f;
  else if (off < -45.0f) ps->proneTorsoPitch = ps->viewangles[0] + 45.0f;
}

// The stance the command asks for, where the situation lets it change.
void ChooseStance(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int buttons = pm->cmd.buttons;
  // With this button set, a stance refused for lack of room sends no event.
  const bool toggle = (buttons & BUTTON_STANCE_TOGGLE) != 0;
  const bool prone = (ps->pm_flags & PMF_PRONE) != 0;
  const bool crouched = (ps->pm_flags & PMF_DUCKED) != 0;
  // On a turret the buttons decide directly, with no test for room and no events; both buttons
  // together mean standing.
  if (ps->eFlags & EF_TURRET) {
    const int stance = buttons & (BUTTON_PRONE | BUTTON_CROUCH);
    SetStance(ps, stance == BUTTON_PRONE ? PMF_PRONE : stance == BUTTON_CROUCH ? PMF_DUCKED : 0);
    return;
  }
  if (ps->eFlags & EF_VEHICLE) {
    SetStance(ps, 0);
    return;
  }
  // Returns with the stance flags untouched, so the player stays in the stance he has.
  if ((ps->pm_flags & (PMF_RESPAWNED | PMF_FROZEN)) ||
      (BG_WeaponFreezesMovementWhenFiring(ps->weapon) && ps->weaponstate == WEAPON_FIRING) ||
      ps->weaponstate == WEAPON_DEPLOYING)
    return;
  if (LastStand(ps)) {
    SetStance(ps, PMF_DUCKED);
    return;
  }
  // The buttons are taken out of the command itself, so code that reads it later in the step does
  // not see the refused request.
  if ((ps->pm_flags & PMF_LADDER) && (buttons & (BUTTON_PRONE | BUTTON_CROUCH))) {
    pm->cmd.buttons &= ~(BUTTON_PRONE | BUTTON_CROUCH);
    StanceEvent(ps, EV_STANCE_FORCE_STAND, 0);
    return;
  }
  if (buttons & BUTTON_PRONE) {
    if (BG_CanGoProne(pm)) {
      SetStance(ps, PMF_PRONE);
    } else if (ps->groundEntityNum != ENTITYNUM_NONE) {
      // Reached on the ground only; a prone request in the air is dropped with neither flag nor
      // event.
      ps->pm_flags |= PMF_PRONE_BLOCKED;
      if (!toggle) StanceEvent(ps, prone || crouched ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND, 0);
    }
    return;
  }
  if (buttons & BUTTON_CROUCH) {
    // Only rising from prone needs a test for room; going down from standing shrinks the box.
    if (prone) {
      if (BoxFits(pm, BOX_CROUCH)) {
        BG_AnimScriptEvent(ps, ANIM_EVENT_PRONE_TO_CROUCH, false, false);
        SetStance(ps, PMF_DUCKED);
      } else if (!toggle) {
        // The event's parm is 2 where a crouch was refused and 1 where standing was.
        StanceEvent(ps, EV_STANCE_FORCE_PRONE, 2);
      }
    } else {
      BG_AnimScriptEvent(ps, ANIM_EVENT_STAND_TO_CROUCH, false, false);
      SetStance(ps, PMF_DUCKED);
    }
    return;
  }
  // With neither button held the player tries to stand, and a prone player settles for a crouch
  // where only that fits.
  if (prone) {
    if (BoxFits(pm, BOX_STAND)) {
      BG_AnimScriptEvent(ps, ANIM_EVENT_PRONE_TO_STAND, false, false);
      SetStance(ps, 0);
    } else if (BoxFits(pm, BOX_CROUCH)) {
      SetStance(ps, PMF_DUCKED);
    } else if (!toggle) {
      StanceEvent(ps, EV_STANCE_FORCE_PRONE, 1);
    }
  } else if (crouched) {
    if (BoxFits(pm, BOX_STAND)) {
      BG_AnimScriptEvent(ps, ANIM_EVENT_CROUCH_TO_STAND, false, false);
      SetStance(ps, 0);
    } else if (!toggle) {
      StanceEvent(ps, EV_STANCE_FORCE_CROUCH, 1);
    }
  }
}

// With no curve running, the view height target follows the stance flags.
void SetViewHeightTarget(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  // A running curve finishes before the flags can pick a new target. BG_CheckDuck also sets
  // targets directly, for water or sprinting, and those can turn a curve round midway.
  if (ps->viewHeightLerpTime != 0) return;
  if (LastStand(ps)) {
    ps->viewHeightTarget = VIEW_LASTSTAND;
  } else if (!(ps->pm_flags & PMF_PRONE)) {
    // Up from prone goes through the crouch as well, even when the flags already say standing.
    if (ps->viewHeightTarget == VIEW_PRONE) {
      ps->viewHeightTarget = VIEW_CROUCH;
      pm->proneChange = 1;
    } else {
      ps->viewHeightTarget = (ps->pm_flags & PMF_DUCKED) ? VIEW_CROUCH : VIEW_STAND;
    }
  } else if (ps->viewHeightTarget == VIEW_STAND) {
    // Down to prone through the crouch.
    ps->viewHeightTarget = VIEW_CROUCH;
  } else if (ps->viewHeightTarget != VIEW_PRONE) {
    ps->viewHeightTarget = VIEW_PRONE;
    pm->proneChange = 1;
    // A timer that is already running keeps its value, and the flag is then not added.
    if (ps->pm_time == 0) {
      ps->pm_flags |= PMF_JUMPING;
      ps->pm_time = 1800;
    }
  }
  // Going into or out of prone drops the torso animation to index 0 and flips the toggle bit, so
  // the value changes: 0x205 becomes 0, and 0x5 becomes 0x200.
  if (pm->proneChange && (ps->torsoAnim & ~ANIM_TOGGLEBIT)) {
    ps->torsoAnim = (ps->torsoAnim & ANIM_TOGGLEBIT) ^ ANIM_TOGGLEBIT;
    ps->torsoAnimDuration = HeldInt(int64_t{pm->cmd.serverTime} + 50);
  }
}

}  // namespace

// Milliseconds for one curve. The cases must split as they do in CurveFor; from standing to prone
// the two curves take 200 and 400.
int BG_GetViewHeightLerpTime(int lerpTarget, int lowering) {
  if (lerpTarget == VIEW_PRONE) return 400;
  if (lerpTarget == VIEW_CROUCH) return lowering ? 200 : 400;
  return 200;
}

// Interpolates linearly between the rows around the percent. On the curve from crouch to stand, 15
// lies halfway between 41.5 and 44, which gives 42.75.
float BG_ViewHeightCurveValue(int curve, int percent) {
  const Curve &c = kCurves[curve];
  if (percent <= c.rows[0].iPercent) return c.rows[0].fViewHeight;
  for (int i = 1; i < c.count; ++i) {
    const viewLerpWaypoint_t &hi = c.rows[i];
    if (percent > hi.iPercent) continue;
    const viewLerpWaypoint_t &lo = c.rows[i - 1];
    if (percent == hi.iPercent) return hi.fViewHeight;
    const float f = static_cast<float>(percent - lo.iPercent) / static_cast<float>(hi.iPercent - lo.iPercent);
    return lo.fViewHeight + (hi.fViewHeight - lo.fViewHeight) * f;
  }
  return c.rows[0].fViewHeight;
}

void BG_UpdateViewHeight(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  const int time = pm->cmd.serverTime;
  const float target = static_cast<float>(ps->viewHeightTarget);
  // A height of 0 means unset, as a spectator's is; the view then takes the target at once instead
  // of gliding up from the origin.
  if (ps->viewHeightTarget == 0 || ps->viewHeightCurrent == 0.0f) {
    ps->viewHeightCurrent = target;
    return;
  }
  if (ps->viewHeightCurrent == target && ps->viewHeightLerpTime == 0) return;
  // Last stand and dead heights drop any curve and move at a constant speed, stopping exactly on
  // the target. At a frametime of 0.05 a step is 9 units, so 60 to 22 goes 51, 42, 33, 24, 22.
  if (ps->viewHeightTarget != VIEW_PRONE && ps->viewHeightTarget != VIEW_CROUCH && ps->viewHeightTarget != VIEW_STAND) {
    ps->viewHeightLerpTime = 0;
    const float step = VIEW_HEIGHT_SPEED * pml->frametime;
    if (ps->viewHeightCurrent < target)
      ps->viewHeightCurrent = ps->viewHeightCurrent + step < target ? ps->viewHeightCurrent + step : target;
    else ps->viewHeightCurrent = ps->viewHeightCurrent - step > target ? ps->viewHeightCurrent - step : target;
    return;
  }
  if (ps->viewHeightLerpTime == 0) {
    StartCurve(ps, time);
  } else {
    // True when the target lies behind the curve's direction, for example when a fall to 40 is
    // under way and the target has become 60.
    const bool disagrees = ps->viewHeightLerpDown ? ps->viewHeightTarget > ps->viewHeightLerpTarget
                                                  : ps->viewHeightTarget < ps->viewHeightLerpTarget;
    if (disagrees) {
      ReverseCurve(ps, time);
      if (ps->viewHeightLerpTime == 0) return;
    }
  }
  const int percent = CurvePercent(ps, time);
  if (percent >= 100) {
    // Lands on the exact height and frees the curve, which lets SetViewHeightTarget choose again
    // on the next step.
    ps->viewHeightCurrent = static_cast<float>(ps->viewHeightLerpTarget);
    ps->viewHeightLerpTime = 0;
    return;
  }
  ps->viewHeightCurrent = BG_ViewHeightCurveValue(CurveFor(ps->viewHeightLerpTarget, ps->viewHeightLerpDown), percent);
}

// The weapon is asked first, so it can refuse even a player who is prone. Being prone then passes
// without the ground and water tests, which apply to someone who wants to lie down.
int BG_CanGoProne(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (BG_WeaponBlocksProne(ps->weapon)) return 0;
  if (ps->pm_flags & PMF_PRONE) return 1;
  if (ps->groundEntityNum == ENTITYNUM_NONE || ps->waterLevel != 0) return 0;
  return BG_CheckProneAt(ps->clientNum, ps->origin, pm->maxs[0], ps->viewangles[1], &ps->fTorsoPitch, &ps->fWaistPitch,
                         0, 1, 50.0f, 1, pm->side);
}

void BG_CheckDuck(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  pm->proneChange = 0;
  if (ps->pm_type == PM_SPECTATOR) {
    Vec3Set(pm->mins, -8.0f, -8.0f, -8.0f);
    Vec3Set(pm->maxs, 8.0f, 8.0f, 16.0f);
    SetStance(ps, 0);
    if (pm->cmd.buttons & BUTTON_PRONE) {
      pm->cmd.buttons &= ~BUTTON_PRONE;
      StanceEvent(ps, EV_STANCE_FORCE_STAND, 0);
    }
    ps->viewHeightTarget = 0;
    ps->viewHeightCurrent = 0.0f;
    return;
  }
  // Must come before ChooseStance, whose fit tests take the box's width. The early returns below
  // skip the switch at the end and so keep this standing box for the step.
  SetBox(pm, BOX_STAND);
  if (ps->pm_type >= PM_DEAD) {
    ps->viewHeightTarget = VIEW_DEAD;
    BG_UpdateViewHeight(pm, pml);
    return;
  }
  if ((ps->pm_flags & PMF_PRONE) && ps->waterLevel >= 1) {
    // Water lifts a prone player: to a crouch, or to his feet once it is deep.
    ps->viewHeightTarget = VIEW_CROUCH;
    StanceEvent(ps, EV_STANCE_FORCE_CROUCH, 0);
    ps->pm_flags &= ~PMF_PRONE;
    ps->pm_flags |= PMF_PRONE_BLOCKED;
    if (ps->waterLevel >= 3) {
      ps->pm_flags &= ~PMF_DUCKED;
      ps->viewHeightTarget = VIEW_STAND;
      StanceEvent(ps, EV_STANCE_FORCE_STAND, 0);
    }
    BG_UpdateViewHeight(pm, pml);
    return;
  }
  if ((ps->pm_flags & (PMF_PRONE | PMF_DUCKED)) && ((ps->eFlags & EF_VEHICLE) || ps->waterLevel >= 2)) {
    SetStance(ps, 0);
    ps->viewHeightTarget = VIEW_STAND;
    StanceEvent(ps, EV_STANCE_FORCE_STAND, 0);
    BG_UpdateViewHeight(pm, pml);
    return;
  }
  if (ps->pm_flags & PMF_SPRINTING) {
    // Cleared here because this path returns before the switch that otherwise keeps these bits in
    // line with the stance.
    ps->eFlags &= ~(EF_CROUCHING | EF_PRONE);
    SetStance(ps, 0);
    ps->viewHeightTarget = VIEW_STAND;
    StanceEvent(ps, EV_STANCE_FORCE_STAND, 0);
    BG_UpdateViewHeight(pm, pml);
    return;
  }
  // Read before ChooseStance and the switch rewrite the flags; it lets SettleProne run on the
  // first prone step only.
  const bool wasProne = (ps->pm_flags & PMF_PRONE) != 0;
  ChooseStance(pm);
  SetViewHeightTarget(pm);
  BG_UpdateViewHeight(pm, pml);
  // Overwrites the flags ChooseStance set, so box, eFlags and pm_flags agree on one stance even
  // while the view is still on its way to the one requested.
  switch (BG_GetStanceFromViewHeight(ps)) {
    case 1:
      SetBox(pm, BOX_PRONE);
      ps->eFlags = (ps->eFlags & ~EF_CROUCHING) | EF_PRONE;
      SetStance(ps, PMF_PRONE);
      break;
    case 2:
      SetBox(pm, BOX_CROUCH);
      ps->eFlags = (ps->eFlags & ~EF_PRONE) | EF_CROUCHING;
      SetStance(ps, PMF_DUCKED);
      break;
    default:
      SetBox(pm, BOX_STAND);
      ps->eFlags &= ~(EF_CROUCHING | EF_PRONE);
      SetStance(ps, 0);
      break;
  }
  if (!wasProne && (ps->pm_flags & PMF_PRONE)) SettleProne(pm);
}

void BG_CheckProneStance(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (!(ps->pm_flags & PMF_PRONE)) return;
  if (ps->groundEntityNum == ENTITYNUM_NONE) {
    if (!LastStand(ps)) {
      const int fits = BG_CheckProneAt(ps->clientNum, ps->origin, 15.0f, ps->proneDirection, &ps->fTorsoPitch,
                                       &ps->fWaistPitch, 1, 0, 50.0f, 1, pm->side);
      // The prone flag stays set here; the event asks for the crouch.
      if (!fits || ps->waterLevel > 1) {
        StanceEvent(ps, EV_STANCE_FORCE_CROUCH, 0);
        ps->pm_flags |= PMF_PRONE_BLOCKED;
      }
    }
  } else if (!pml->walking ||
             (LastStand(ps) && (std::fabs(ps->fTorsoPitch) > 40.0f || std::fabs(ps->fWaistPitch) > 40.0f))) {
    StanceEvent(ps, EV_STANCE_FORCE_CROUCH, 0);
  }
  // The turn allowed in this step: at a frametime of 0.05 it is 3.5 degrees.
  const float most = PRONE_PITCH_SPEED * pml->frametime;
  // The body follows the slope along its own yaw and the torso the slope along the view's, so the
  // two differ when the player looks aside on a hill.
  ps->proneDirectionPitch = TurnToward(ps->proneDirectionPitch, PlaneSlopeAlong(pml, ps, ps->proneDirection), most);
  ps->proneTorsoPitch = TurnToward(ps->proneTorsoPitch, PlaneSlopeAlong(pml, ps, ps->viewangles[1]), most);
}
