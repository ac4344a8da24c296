// Friction, acceleration with its inertia limit, and the speed scales that turn a command into a
// wished speed; every move mode uses them.
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

constexpr float STANCE_SCALE_STAND = 1.0f, STANCE_SCALE_CROUCH = 0.65f, STANCE_SCALE_PRONE = 0.15f;
constexpr float AIM_OR_LEAN_SCALE = 0.4f;
constexpr float WATER_SCALE_PER_LEVEL = 1.0f / 3.0f * 0.4f;
constexpr float NOCLIP_SCALE = 3.0f, UFO_SCALE = 6.0f;
constexpr float CMD_AXIS_RANGE = 127.0f;

bool AimOrLean(const player_state_t *ps) { return (ps->pm_flags & PMF_WALKING) || ps->leanf != 0.0f; }

// The caller supplies the UFO scale because BG_CmdScale uses a fixed one and BG_CmdScaleFly a
// dvar.
float TypeScale(const player_state_t *ps, float ufoScale) {
  if (ps->pm_type == PM_NOCLIP) return NOCLIP_SCALE;
  if (ps->pm_type == PM_UFO) return ufoScale;
  if (ps->pm_type == PM_SPECTATOR) return BG_DvarValue(player_spectateSpeedScale, 1.0f);
  return 1.0f;
}

}  // namespace

void BG_Friction(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  vec3_t v;
  Vec3Copy(ps->velocity, v);
  // On the ground only horizontal speed sets the friction, though the final scaling applies to all
  // three components.
  if (pml->walking) v[2] = 0.0f;
  const float speed = Vec3Length(v);
  // Also keeps the division by speed at the end away from zero.
  if (speed < 1.0f) {
    Vec3Clear(ps->velocity);
    return;
  }
  float drop = 0.0f;
  if (ps->waterLevel < 2) {
    if (ps->pm_flags & PMF_MELEE_CHARGE) {
      drop = BG_DvarValue(player_meleeChargeFriction, 1200.0f) * pml->frametime;
    } else if (pml->walking && !(pml->groundTrace.surfaceFlags & 0x2) && !(ps->pm_flags & PMF_TIME_KNOCKBACK)) {
      const float stop = BG_DvarValue(stopspeed, 100.0f);
      // Below stopspeed the drop no longer shrinks with the speed, so the player comes to a halt
      // instead of creeping. At speed 50, stopspeed 100, friction 5.5 and a frame of 0.05 s, the
      // drop is 27.5 and 22.5 remains.
      float control = speed < stop ? stop : speed;
      if (ps->pm_flags & PMF_TIME_HARDLANDING) control *= 0.3f;
      else if (ps->pm_flags & PMF_JUMPING) control *= Jump_GetSlowdownFriction(ps);
      drop = BG_DvarValue(friction, 5.5f) * pml->frametime * control;
    }
  }
  // Added to whatever ground friction applied: at level 1 both act, from level 2 on only this one.
  if (ps->waterLevel) drop += static_cast<float>(ps->waterLevel) * pml->frametime * speed;
  if (ps->pm_type == PM_SPECTATOR) drop += pml->frametime * speed * 5.0f;
  float newSpeed = speed - drop;
  // Without this floor a large drop would turn the velocity round.
  if (newSpeed < 0.0f) newSpeed = 0.0f;
  Vec3Scale(ps->velocity, newSpeed / speed, ps->velocity);
}

// Limits the gain when it would swing the horizontal velocity too far from the old one; small
// gains, noclip and a start from rest pass unchanged.
float BG_ClampAccelForInertia(const player_state_t *ps, const float *wishdir, float amount) {
  const float most = BG_DvarValue(inertiaMax, 50.0f);
  const float *o = ps->oldVelocity;
  if (ps->pm_type == PM_NOCLIP || amount <= most || Vec2LengthSq(o) < 0.0001f) return amount;
  const float n[2] = {ps->velocity[0] + wishdir[0] * amount, ps->velocity[1] + wishdir[1] * amount};
  const float dot = Vec2Dot(o, n);
  const float cosine = BG_DvarValue(inertiaAngle, 0.0f);
  // Compares the cosine without dividing, so a new velocity of zero needs no special case. With a
  // limit of 0, old velocity (200, 0), current (100, 0) and a push of 150 backwards give (-50, 0):
  // the product is negative and the push is cut to inertiaMax.
  if (dot >= cosine * std::sqrt(Vec2LengthSq(o) * Vec2LengthSq(n))) return amount;
  if (inertiaDebug && inertiaDebug->current.enabled) {
    const float lengths = std::sqrt(Vec2LengthSq(o) * Vec2LengthSq(n));
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "angle is %f (oldVel is (%f,%f), vel is (%f, %f))\n",
               lengths > 0.0f ? dot / lengths : 0.0f, o[0], o[1], n[0], n[1]);
    Com_Printf(CON_CHANNEL_PLAYERWEAP, "clamping acceleration from %f to %f\n", amount, most);
  }
  return most;
}

// Expects wishdir at unit length, since the dot product is read as the speed along it. Callers
// apply friction separately; this only adds speed.
void BG_Accelerate(const player_move_locals_t *pml, player_state_t *ps, const float *wishdir, float wishspeed,
                   float accel) {
  if (ps->pm_flags & PMF_LADDER) {
    vec3_t push;
    Vec3Scale(wishdir, wishspeed, push);
    // On a ladder the velocity is steered straight to the wished one, which also removes sideways
    // drift and excess speed. Capping at the remaining length prevents overshoot.
    Vec3Sub(push, ps->velocity, push);
    const float length = Vec3Normalize(push);
    float amount = pml->frametime * wishspeed * accel;
    if (amount > length) amount = length;
    Vec3Mad(ps->velocity, amount, push, ps->velocity);
    return;
  }
  const float current = Vec3Dot(ps->velocity, wishdir);
  // Only the part along wishdir counts: wishing 190 while moving at 150 that way leaves at most 40
  // to add, and speed above the wish is not taken away here.
  const float add = wishspeed - current;
  if (add <= 0.0f) return;
  const float stop = BG_DvarValue(stopspeed, 100.0f);
  // The stopspeed floor keeps slow wishes, such as a prone player's, from taking very long to
  // build up.
  float amount = pml->frametime * (wishspeed > stop ? wishspeed : stop) * accel;
  if (amount > add) amount = add;
  amount = BG_ClampAccelForInertia(ps, wishdir, amount);
  Vec3Mad(ps->velocity, amount, wishdir, ps->velocity);
}

// The factor turns raw command axes into a speed whose length does not grow on diagonals. At speed
// 190, axes of 127 and 127 give about 1.058, and times their length of 179.6 that is 190 again.
float BG_CmdScale(const player_move_t *pm) {
  const player_state_t *ps = pm->ps;
  const float f = pm->cmd.forwardmove, s = pm->cmd.rightmove;
  const float m = std::fabs(f) > std::fabs(s) ? std::fabs(f) : std::fabs(s);
  // With no input the division below would be zero by zero.
  if (m == 0.0f) return 0.0f;
  float scale = static_cast<float>(ps->speed) * m / (CMD_AXIS_RANGE * std::sqrt(f * f + s * s));
  if (AimOrLean(ps)) scale *= AIM_OR_LEAN_SCALE;
  return scale * TypeScale(ps, UFO_SCALE);
}

float BG_CmdScaleFly(const player_state_t *ps, int forward, int side, int up) {
  const float f = static_cast<float>(forward), s = static_cast<float>(side), u = static_cast<float>(up);
  float m = std::fabs(f) > std::fabs(s) ? std::fabs(f) : std::fabs(s);
  // The vertical axis joins both the maximum and the root, so rising while moving forward is no
  // faster than either alone.
  if (std::fabs(u) > m) m = std::fabs(u);
  if (m == 0.0f) return 0.0f;
  float scale = static_cast<float>(ps->speed) * m / (CMD_AXIS_RANGE * std::sqrt(f * f + s * s + u * u));
  if (AimOrLean(ps)) scale *= AIM_OR_LEAN_SCALE;
  return scale * TypeScale(ps, BG_DvarValue(cg_ufo_scaler, UFO_SCALE));
}

// Blends the stance scales while the view height moves, over a fixed 400 ms (0.0025 per ms), so
// the speed does not jump. Curves not matched below, and those that have not started, take the
// scale of the current flags.
float BG_GetStanceSpeedScale(const player_move_t *pm) {
  const player_state_t *ps = pm->ps;
  if (ps->viewHeightLerpTime) {
    // In 64 bits: a server's state may carry a curve's start anywhere in the int range.
    float t = static_cast<float>(int64_t{ps->commandTime} - ps->viewHeightLerpTime) * 0.0025f;
    if (t > 1.0f) t = 1.0f;
    if (t > 0.0f) {
      // 100 ms into going prone t is 0.25, so the scale is 0.65 * 0.75 + 0.15 * 0.25 = 0.525.
      if (ps->viewHeightLerpTarget == 11) return STANCE_SCALE_CROUCH * (1.0f - t) + STANCE_SCALE_PRONE * t;
      if (ps->viewHeightLerpTarget == 40 && !ps->viewHeightLerpDown)
        return STANCE_SCALE_PRONE * (1.0f - t) + STANCE_SCALE_CROUCH * t;
    }
  }
  if (ps->pm_flags & PMF_PRONE) return STANCE_SCALE_PRONE;
  if (ps->pm_flags & PMF_DUCKED) return STANCE_SCALE_CROUCH;
  return STANCE_SCALE_STAND;
}

float BG_WalkCmdScale(const player_move_t *pm) {
  const player_state_t *ps = pm->ps;
  const bool proneAim = (ps->pm_flags & PMF_PRONE) && ps->fWeaponPosFrac > 0.0f;
  const float f = pm->cmd.forwardmove, s = pm->cmd.rightmove;
  const float fa = std::fabs(f * (f < 0.0f ? BG_DvarValue(player_backSpeedScale, 0.7f) : 1.0f));
  const float sa = std::fabs(s * BG_DvarValue(player_strafeSpeedScale, 0.8f));
  // The reduced axes feed only the maximum; the root below uses the raw ones. A pure strafe at 0.8
  // therefore moves at 0.8 of the speed, while a full forward diagonal keeps all of it.
  const float m = fa >= sa ? fa : sa;
  if (m == 0.0f) return 0.0f;
  float scale = static_cast<float>(ps->speed) * m / (CMD_AXIS_RANGE * std::sqrt(f * f + s * s));
  const bool aimWalk = (ps->pm_flags & PMF_WALKING) != 0;
  if (aimWalk || ps->leanf != 0.0f || proneAim) scale *= AIM_OR_LEAN_SCALE;
  if ((ps->pm_flags & PMF_SPRINTING) && ps->viewHeightTarget == 60)
    scale *= BG_DvarValue(player_sprintSpeedScale, 1.5f);
  if (ps->pm_type == PM_NOCLIP) {
    scale *= NOCLIP_SCALE;
  } else if (ps->pm_type == PM_UFO) {
    scale *= UFO_SCALE;
  } else {
    scale *= BG_GetStanceSpeedScale(pm);
    // Level 1 leaves about 0.87 of the speed, level 3 leaves 0.6.
    if (ps->waterLevel >= 1) scale *= 1.0f - static_cast<float>(ps->waterLevel) * WATER_SCALE_PER_LEVEL;
  }
  const float moveScale = BG_HeldWeaponMoveSpeedScale(ps), adsScale = BG_HeldWeaponAdsMoveSpeedScale(ps);
  // The normal scale does not apply while walking or aiming prone; the aiming scale then takes
  // over. It also steps in when the normal scale is 0, and if both are 0 the speed stays as it is.
  if (moveScale > 0.0f && !aimWalk && !proneAim) scale *= moveScale;
  else if (adsScale > 0.0f) scale *= adsScale;
  if ((ps->pm_flags & PMF_SHELLSHOCKED) && BG_ShockAffectsMovement(ps)) scale *= AIM_OR_LEAN_SCALE;
  return scale * ps->moveSpeedScaleMultiplier;
}

// The held weapon's scales; no weapon held (index 0, or one past the registry) scales nothing.
float BG_HeldWeaponMoveSpeedScale(const player_state_t *ps) {
  // The 0 returned without a weapon means no scaling to BG_WalkCmdScale, not a standstill.
  const int weapon = BG_GetHeldWeapon(ps);
  return weapon && BG_IsWeaponIndexValid(weapon) ? BG_GetWeaponDef(weapon)->moveSpeedScale : 0.0f;
}
float BG_HeldWeaponAdsMoveSpeedScale(const player_state_t *ps) {
  const int weapon = BG_GetHeldWeapon(ps);
  return weapon && BG_IsWeaponIndexValid(weapon) ? BG_GetWeaponDef(weapon)->adsMoveSpeedScale : 0.0f;
}

void BG_DeadFriction(player_state_t *ps) {
  // Takes a fixed 20 units off per call, whatever the frame time: 120 becomes 100, and 20 or less
  // stops the body.
  const float speed = Vec3Length(ps->velocity) - 20.0f;
  if (speed <= 0.0f) {
    Vec3Clear(ps->velocity);
    return;
  }
  Vec3Normalize(ps->velocity);
  Vec3Scale(ps->velocity, speed, ps->velocity);
}
