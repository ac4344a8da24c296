// The move modes: walk, air, water and flight; the movement direction for the animations.
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

// The lower the stance, the higher the value: 9 standing, 12 crouched, 19 prone. BG_WalkMove picks
// one of these, and a slick floor replaces the pick with 1, the same value the air move uses.
constexpr float ACCEL_STAND = 9.0f, ACCEL_CROUCH = 12.0f, ACCEL_PRONE = 19.0f, ACCEL_SLICK = 1.0f;
constexpr float ACCEL_AIR = 1.0f, ACCEL_WATER = 2.0f, ACCEL_SPECTATOR = 8.0f, ACCEL_FLY = 9.0f;

// Works in place and restores unit length, so looking up or down does not weaken the horizontal
// direction. A forward pitched 60 degrees up has a horizontal part of 0.5, which is stretched back
// to 1. A caller that still needs the pitch must read it first.
void Flatten(float *v) {
  v[2] = 0.0f;
  Vec3Normalize(v);
}

// The wish velocity's direction and length.
void Accelerate(player_move_locals_t *pml, player_state_t *ps, const float *wishvel, float speedScale, float accel) {
  vec3_t dir;
  Vec3Copy(wishvel, dir);
  // Vec3Normalize returns the length from before it made dir a unit vector, so the wish speed
  // comes from the wish velocity itself.
  const float speed = Vec3Normalize(dir);
  BG_Accelerate(pml, ps, dir, speed * speedScale, accel);
}

// The horizontal forward of a flying player: right turned 90 degrees about the vertical.
void FlatForwardFromRight(const float *right, float *out) { Vec3Set(out, -right[1], right[0], 0.0f); }

// Friction, then acceleration, then the move, for both flight modes. With ufo false the player
// flies along the view axes, pitch included; with ufo true, along the horizontal plane and the
// world's vertical.
void FlyMove(player_move_t *pm, player_move_locals_t *pml, bool ufo) {
  player_state_t *ps = pm->ps;
  ps->viewHeightTarget = 60;
  const int buttons = pm->cmd.buttons;
  int up = 0;
  // The lean buttons serve as up and down. Held together they cancel and up stays 0; 127 matches
  // the top of the signed byte range of the other two moves.
  if ((buttons & BUTTON_LEANRIGHT) && !(buttons & BUTTON_LEANLEFT)) up = 127;
  if ((buttons & BUTTON_LEANLEFT) && !(buttons & BUTTON_LEANRIGHT)) up = -127;
  const int f = pm->cmd.forwardmove, s = pm->cmd.rightmove;
  const float speed = Vec3Length(ps->velocity);
  // Also keeps the division by speed below away from 0. With no input a ufo stops at once, while a
  // noclip player glides to rest through the friction.
  if (speed < 1.0f || (ufo && !f && !s && !up)) {
    Vec3Clear(ps->velocity);
  } else {
    const float stop = BG_DvarValue(stopspeed, 100.0f);
    // Slow movement is braked as if it went at stopspeed, so it ends instead of fading for ever.
    // With the fallbacks and a 0.05 s frame, speed 200 loses 0.05 * 200 * 5.5 * 1.5 = 82.5, and
    // speed 50 loses 41.25, as if it were 100.
    const float drop = pml->frametime * (speed > stop ? speed : stop) * BG_DvarValue(friction, 5.5f) * 1.5f;
    float newSpeed = speed - drop;
    if (newSpeed < 0.0f) newSpeed = 0.0f;
    Vec3Scale(ps->velocity, newSpeed / speed, ps->velocity);
  }
  const float scale = BG_CmdScaleFly(ps, f, s, up);
  vec3_t wishvel, forward;
  // Built from right because flattening forward would leave nothing to normalise when the player
  // looks straight down.
  if (ufo) FlatForwardFromRight(pml->right, forward);
  else Vec3Copy(pml->forward, forward);
  const float upDir[3] = {0.0f, 0.0f, 1.0f};
  for (int i = 0; i < 3; ++i)
    wishvel[i] = forward[i] * static_cast<float>(f) + pml->right[i] * static_cast<float>(s) +
                 (ufo ? upDir[i] : pml->up[i]) * static_cast<float>(up);
  Accelerate(pml, ps, wishvel, scale, ACCEL_FLY);
  // The origin is moved directly, with no trace, so walls do not stop this move.
  Vec3Mad(ps->origin, pml->frametime, ps->velocity, ps->origin);
}

// Wrapped so that the short way round is taken: yaw 350 against a view of 10 gives -20, not 340.
float YawDelta(float yaw, float viewYaw) { return AngleWrap180(yaw - viewYaw); }

// The limits passed in, 90 and 75, both fit the signed byte of movementDir. An angle of 135 with a
// limit of 90 is stored as 90.
void StoreMovementDir(player_state_t *ps, float angle, float limit) {
  if (angle > limit) angle = limit;
  if (angle < -limit) angle = -limit;
  // One that is no number (a server's prone direction or ladder normal may be any float) passes the
  // limits: it converts as 0.
  ps->movementDir = static_cast<int8_t>(TruncToIntClamped(angle));
}

}  // namespace

// One set for each side, picked by pm->side. Both start zeroed, so with a count of 0 there is no
// undertow until a set is filled.
bg_undertow_volumes_t bgUndertowVolumes[2];

bool BG_InUndertowVolume(const player_move_t *pm, const float *origin) {
  // Keeps the index within the two sets: a side past the server's has no volumes.
  if (pm->side > BG_SIDE_SERVER) return false;
  const bg_undertow_volumes_t &set = bgUndertowVolumes[pm->side];
  for (int i = 0; i < set.count; ++i) {
    const undertow_volume_t &v = set.volumes[i];
    // A number past the map's brush models names no volume (the box model would answer instead).
    if (v.brushModel >= cm.numSubmodels) continue;
    if (CM_PointInBrushModel(v.brushModel, v.origin, origin)) return true;
  }
  return false;
}

// Needs the origin after the move, so the move functions call it last. Prone and ladder directions
// come from the stored state; on the ground the distance really covered counts, so sliding along a
// wall shows the slide and not the keys.
void BG_SetMovementDir(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  const float viewYaw = ps->viewangles[1];
  if ((ps->pm_flags & PMF_PRONE) && !(ps->eFlags & 0x300)) {
    StoreMovementDir(ps, YawDelta(ps->proneDirection, viewYaw), 90.0f);
    return;
  }
  if (ps->pm_flags & PMF_LADDER) {
    // vLadderVec is the ladder surface's normal and points at the player; negated, it gives the
    // yaw that faces the ladder.
    const float away[3] = {-ps->vLadderVec[0], -ps->vLadderVec[1], 0.0f};
    StoreMovementDir(ps, YawDelta(VectorToYaw(away), viewYaw), 90.0f);
    return;
  }
  vec3_t moved;
  Vec3Sub(ps->origin, pml->previousOrigin, moved);
  // Movement of 5 units per second or less counts as standing: at a 0.05 s frame that is 0.25
  // units.
  if ((!pm->cmd.forwardmove && !pm->cmd.rightmove) || ps->groundEntityNum == ENTITYNUM_NONE ||
      Vec3Length(moved) <= pml->frametime * 5.0f) {
    ps->movementDir = 0;
    return;
  }
  float angle = YawDelta(VectorToYaw(moved), viewYaw);
  // A backpedalling player keeps the legs facing ahead. Straight back is 180, turned to 360 and
  // wrapped to 0; 135 becomes 315 and then -45.
  if (pm->cmd.forwardmove < 0) angle = AngleWrap180(angle + 180.0f);
  StoreMovementDir(ps, angle, 90.0f);
}

void BG_AirMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  BG_Friction(pm, pml);
  const float scale = BG_CmdScale(pm);
  Flatten(pml->forward);
  Flatten(pml->right);
  vec3_t wishvel;
  // Only the horizontal axes are filled, so steering in the air asks for no vertical speed.
  for (int i = 0; i < 2; ++i) wishvel[i] = pml->forward[i] * pm->cmd.forwardmove + pml->right[i] * pm->cmd.rightmove;
  wishvel[2] = 0.0f;
  Accelerate(pml, ps, wishvel, scale, ACCEL_AIR);
  if (pml->groundPlane) BG_ClipVelocity(ps->velocity, pml->groundTrace.normal, ps->velocity);
  BG_StepSlideMove(pm, pml, 1);
  BG_SetMovementDir(pm, pml);
}

void BG_WalkMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (ps->pm_flags & PMF_JUMPING) Jump_ApplySlowdown(ps);
  if (ps->pm_flags & PMF_SPRINTING) {
    // Held in the command's range: a server's scale may be up to 5000, and the byte cannot hold
    // every strafe it scales to.
    const float strafe = static_cast<float>(pm->cmd.rightmove) * BG_DvarValue(player_sprintStrafeSpeedScale, 0.667f);
    // Written back into the command, so the scale, the wish velocity and the movement direction
    // below all use the reduced strafe. With the fallback, 127 becomes 84.7 and is stored as 84.
    pm->cmd.rightmove = static_cast<int8_t>(strafe >= 127.0f ? 127.0f : strafe <= -128.0f ? -128.0f : strafe);
  }
  // Checked before the friction, since BG_AirMove applies its own; the other order would brake a
  // jumping player twice in one step.
  if (Jump_Check(pm, pml)) {
    BG_AirMove(pm, pml);
    return;
  }
  BG_Friction(pm, pml);
  const float scale = BG_WalkCmdScale(pm);
  float damageScale = 1.0f;
  // The dvar minScale is the share of speed taken away at a full timer, not the share left. With
  // 0.3, a maxTime of 750 and a timer of 500, the scale is 1 - 500 * 0.3 / 750 = 0.8. Its fallback
  // of 0 slows nothing, and a maxTime of 0 skips the division.
  const float maxTime = BG_DvarValue(player_dmgtimer_maxTime, 750.0f);
  if (ps->damageTimer && maxTime != 0.0f)
    damageScale = 1.0f - static_cast<float>(ps->damageTimer) * BG_DvarValue(player_dmgtimer_minScale, 0.0f) / maxTime;
  // Counted down after its use above, so this step is still slowed by the old value, then held at
  // 0.
  ps->damageTimer -= static_cast<int>(pml->frametime * 1000.0f);
  if (ps->damageTimer < 0) ps->damageTimer = 0;
  Flatten(pml->forward);
  Flatten(pml->right);
  vec3_t wishvel, wishdir;
  for (int i = 0; i < 3; ++i) wishvel[i] = pml->forward[i] * pm->cmd.forwardmove + pml->right[i] * pm->cmd.rightmove;
  Vec3Copy(wishvel, wishdir);
  // The speed is measured before the direction is fitted to the ground, so a slope does not change
  // the speed asked for.
  const float wishspeed = Vec3Normalize(wishdir);
  BG_ProjectVelocity(pml->groundTrace.normal, wishdir, wishdir);
  const bool slick = (pml->groundTrace.surfaceFlags & 0x2) || (ps->pm_flags & PMF_TIME_KNOCKBACK);
  const int stance = BG_GetStanceFromViewHeight(ps);
  float accel = stance == 1 ? ACCEL_PRONE : stance == 2 ? ACCEL_CROUCH : ACCEL_STAND;
  if (slick) accel = ACCEL_SLICK;
  // Applies on top of the stance or slick value: 9 becomes 2.25, and 1 becomes 0.25.
  if (ps->pm_flags & PMF_TIME_HARDLANDING) accel *= 0.25f;
  BG_Accelerate(pml, ps, wishdir, wishspeed * damageScale * scale, accel);
  // Added before the velocity is fitted to the ground normal, so that the fitted velocity already
  // includes the pull.
  if (slick) ps->velocity[2] -= static_cast<float>(ps->gravity) * pml->frametime;
  BG_ProjectVelocity(pml->groundTrace.normal, ps->velocity, ps->velocity);
  if (ps->velocity[0] != 0.0f || ps->velocity[1] != 0.0f) BG_StepSlideMove(pm, pml, 0);
  BG_SetMovementDir(pm, pml);
}

void BG_WaterMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  BG_Friction(pm, pml);
  const float scale = BG_CmdScale(pm) * BG_DvarValue(player_waterSpeedScale, 1.3f);
  vec3_t wishvel;
  // Forward is left unflattened here, unlike in the walk and air moves, so a swimmer goes where
  // the view points, up or down.
  for (int i = 0; i < 3; ++i) wishvel[i] = pml->forward[i] * pm->cmd.forwardmove + pml->right[i] * pm->cmd.rightmove;
  // At exactly this depth looking up does not lift a swimmer.
  if (ps->waterLevel == 3 && wishvel[2] >= 0.0f) wishvel[2] = 0.0f;
  float c = ps->moveSpeedScaleMultiplier;
  // The multiplier is held to 0.5 to 1.5 and sets the idle drift: 1.5 gives 15, 1 gives 5, 0.75
  // gives 0 and 0.5 gives -5. Just above 1 the other branch takes over, near 10.
  c = c < 0.5f ? 0.5f : c > 1.5f ? 1.5f : c;
  const float floatSpeed = c > 1.0f ? c * 10.0f : (1.0f - c) * -20.0f + 5.0f;
  if (ps->waterLevel > 3 && !pm->cmd.forwardmove && !pm->cmd.rightmove) {
    const float up[3] = {0.0f, 0.0f, 1.0f};
    BG_Accelerate(pml, ps, up, floatSpeed, ACCEL_WATER);
  }
  Accelerate(pml, ps, wishvel, scale, ACCEL_WATER);
  // A separate acceleration after the swimming one, so the pull adds to the player's input and
  // does not replace it.
  if (BG_InUndertowVolume(pm, ps->origin)) {
    const float down[3] = {0.0f, 0.0f, -1.0f};
    BG_Accelerate(pml, ps, down, 200.0f, ACCEL_WATER);
  }
  pml->walking = 0;
  pml->groundPlane = 0;
  BG_StepSlideMove(pm, pml, 0);
  BG_SetMovementDir(pm, pml);
}

void BG_NoclipMove(player_move_t *pm, player_move_locals_t *pml) { FlyMove(pm, pml, false); }
void BG_UfoMove(player_move_t *pm, player_move_locals_t *pml) { FlyMove(pm, pml, true); }

void BG_SpectatorMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  BG_Friction(pm, pml);
  const float scale = BG_CmdScale(pm);
  vec3_t forward, wishvel;
  FlatForwardFromRight(pml->right, forward);
  for (int i = 0; i < 3; ++i)
    wishvel[i] = (forward[i] * pm->cmd.forwardmove + pml->right[i] * pm->cmd.rightmove) * scale;
  // Vertical flight needs a nonzero speed. Each lean button counts as a full move of 127, already
  // scaled like the rest, which is why Accelerate gets a scale of 1; both together cancel.
  if (ps->speed) {
    if (pm->cmd.buttons & BUTTON_LEANLEFT) wishvel[2] -= scale * 127.0f;
    if (pm->cmd.buttons & BUTTON_LEANRIGHT) wishvel[2] += scale * 127.0f;
  }
  Accelerate(pml, ps, wishvel, 1.0f, ACCEL_SPECTATOR);
  BG_StepSlideMove(pm, pml, 0);
}

void BG_LadderMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (Jump_Check(pm, pml)) {
    BG_AirMove(pm, pml);
    return;
  }
  // Must be read before forward is flattened. A level view gives 0.625 and a steep upward one is
  // held at 1; at -0.25, about 14 degrees down, it is 0, and below that the forward key climbs
  // down.
  float upScale = (pml->forward[2] + 0.25f) * 2.5f;
  upScale = upScale < -1.0f ? -1.0f : upScale > 1.0f ? 1.0f : upScale;
  Flatten(pml->forward);
  vec3_t right;
  Vec3Copy(pml->right, right);
  Flatten(right);
  // Takes out the part of right that points along the ladder's normal, so strafing runs across the
  // face and not off it.
  Vec3Mad(right, -Vec3Dot(right, ps->vLadderVec), ps->vLadderVec, right);
  const float scale = BG_CmdScale(pm);
  vec3_t wishvel{};
  if (pm->cmd.forwardmove) wishvel[2] = static_cast<float>(pm->cmd.forwardmove) * scale * upScale * 0.5f;
  if (pm->cmd.rightmove) Vec3Mad(wishvel, static_cast<float>(pm->cmd.rightmove) * scale * 0.2f, right, wishvel);
  Accelerate(pml, ps, wishvel, 1.0f, 9.0f);
  // Without climb input the vertical speed shrinks toward 0 from either side, so the player hangs
  // in place. With gravity 800 and a 0.05 s frame, 100 becomes 60 and -30 becomes 0.
  if (!pm->cmd.forwardmove) {
    const float fall = static_cast<float>(ps->gravity) * pml->frametime;
    if (ps->velocity[2] > 0.0f) ps->velocity[2] = ps->velocity[2] > fall ? ps->velocity[2] - fall : 0.0f;
    else ps->velocity[2] = ps->velocity[2] < -fall ? ps->velocity[2] + fall : 0.0f;
  }
  if (!pm->cmd.rightmove) {
    // The sideways drift dies away: removed, then put back reduced toward 0.
    vec3_t flatRight;
    Vec3Copy(pml->right, flatRight);
    Flatten(flatRight);
    const float r = ps->velocity[0] * flatRight[0] + ps->velocity[1] * flatRight[1];
    ps->velocity[0] -= flatRight[0] * r;
    ps->velocity[1] -= flatRight[1] * r;
    // At a 0.05 s frame a drift of 80 loses 64 and keeps 16. At least 1 is taken, so a drift of 1
    // or less ends at once.
    float reduce = pml->frametime * std::fabs(r) * 16.0f;
    if (reduce < 1.0f) reduce = 1.0f;
    if (reduce < std::fabs(r)) {
      const float kept = r > 0.0f ? r - reduce : r + reduce;
      ps->velocity[0] += flatRight[0] * kept;
      ps->velocity[1] += flatRight[1] * kept;
    }
  }
  // Off the floor, speed along the ladder's normal is removed first. The push onto the ladder
  // follows only when the rest is at least as much vertical as horizontal.
  if (!pml->walking) {
    const float into = ps->velocity[0] * ps->vLadderVec[0] + ps->velocity[1] * ps->vLadderVec[1];
    ps->velocity[0] -= ps->vLadderVec[0] * into;
    ps->velocity[1] -= ps->vLadderVec[1] * into;
    const float horizontalSq = ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1];
    if (Vec3LengthSq(ps->velocity) != 0.0f && horizontalSq <= ps->velocity[2] * ps->velocity[2]) {
      // Pressed onto the ladder.
      ps->velocity[0] -= ps->vLadderVec[0] * 50.0f;
      ps->velocity[1] -= ps->vLadderVec[1] * 50.0f;
    }
  }
  BG_StepSlideMove(pm, pml, 0);
  const float away[3] = {-ps->vLadderVec[0], -ps->vLadderVec[1], 0.0f};
  StoreMovementDir(ps, YawDelta(VectorToYaw(away), ps->viewangles[1]), 75.0f);
}

void BG_CheckLadderMove(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  const bool onLadder = (ps->pm_flags & PMF_LADDER) != 0;
  if (pml->walking) ps->pm_flags &= ~PMF_LADDER_FALL;
  // A player still under a landing or knockback timer cannot grab a ladder, but one already on it
  // is checked as usual.
  if (ps->pm_time && (ps->pm_flags & (PMF_TIME_HARDLANDING | PMF_TIME_KNOCKBACK)) && !onLadder) return;
  const float dist = pml->walking ? 8.0f : 30.0f;
  vec3_t dir;
  // A climber probes toward the ladder and not along the view, so looking away does not let go.
  if (onLadder && !pml->walking) {
    Vec3Negate(ps->vLadderVec, dir);
  } else {
    Vec3Copy(pml->forward, dir);
    Flatten(dir);
  }
  if (ps->pm_type >= PM_DEAD) {
    ps->groundEntityNum = ENTITYNUM_NONE;
    pml->walking = pml->groundPlane = pml->nearGround = 0;
    BG_LeaveLadder(ps);
    return;
  }
  // The time since a jump in 64 bits: a server's state may carry a jump time anywhere in the int range.
  if ((ps->pm_flags & PMF_LADDER_FALL) || (ps->pm_flags & PMF_PRONE) || int64_t{ps->commandTime} - ps->jumpTime < 300) {
    // A jump at 10000 keeps the player off ladders until 10300.
    BG_LeaveLadder(ps);
    return;
  }
  vec3_t mins, maxs, end;
  BG_LadderProbeBox(pm, mins, maxs);
  Vec3Mad(ps->origin, dist, dir, end);
  trace_t trace;
  BG_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum, pm->traceMask);
  if (trace.fraction < 1.0f && (trace.surfaceFlags & 0x8) && (!pml->walking || pm->cmd.forwardmove > 0)) {
    // The stored normal is kept while the climb goes on; it is set when the ladder is first
    // caught.
    if (onLadder) return;
    Vec3Copy(trace.normal, ps->vLadderVec);
    // A second probe straight against the surface must also hit a ladder, so one merely met at a
    // slant along the view is not caught.
    Vec3Mad(ps->origin, -dist, trace.normal, end);
    BG_PlayerTrace(pm, &trace, ps->origin, mins, maxs, end, ps->clientNum, pm->traceMask);
    if (trace.fraction < 1.0f && (trace.surfaceFlags & 0x8)) {
      ps->pm_flags |= PMF_LADDER;
      return;
    }
  }
  if (onLadder) {
    BG_LeaveLadder(ps);
    // Stepping off onto the floor plays no jump; losing the ladder in the air does.
    if (!pml->walking) BG_AnimScriptEvent(ps, ANIM_EVENT_JUMP, false, true);
  }
}
