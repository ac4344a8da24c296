// View angles: the command's angles with the player's delta, then the limits of the situation
// (pitch, turret and vehicle arcs, the ladder, the prone body that lies on the ground), and the
// lean. Every limit that moves the view adds the same correction to delta_angles, so the next
// command from the client's unchanged mouse angles gives the limited view again.
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"

namespace {

constexpr float CMD_ANGLE_TO_DEGREES = 0.0054931640625f;  // 360 / 65536
constexpr int DEAD_YAW_UNSET = 999;
constexpr float PRONE_TURN_SPEED = 0.055f;  // degrees per ms
constexpr float PRONE_PITCH_ARC = 45.0f;
constexpr float LEAN_BOX = 8.0f;
constexpr int LEAN_MASK = 0x3818813;
// Every prone turn loop moves one degree toward a fixed angle per pass; this bounds them all.
constexpr int PRONE_TURN_MAX_PASSES = 400;

float CmdAngle(const usercmd_t *cmd, int axis) {
  return static_cast<float>(static_cast<uint16_t>(cmd->angles[axis])) * CMD_ANGLE_TO_DEGREES;
}

bool InVehicleSeat(const player_state_t *ps, int first) {
  return (ps->eFlags & EF_VEHICLE) && ps->vehiclePos >= first && ps->vehiclePos <= 4;
}

// Limits the angle v to the arc of half-width r around b, d being the offset b - v; the
// correction goes into the delta.
void ArcLimitWithOffset(float base, float range, float d, float *v, float *delta, bool wrap180) {
  if (d <= range && d >= -range) return;
  const float excess = d > range ? d - range : d + range;
  *delta += excess;
  const float limited = excess > 0.0f ? base - range : base + range;
  *v = wrap180 ? BG_AngleNormalize180(limited) : BG_AngleNormalize360(limited);
}

void ArcLimit(float base, float range, float *v, float *delta) {
  ArcLimitWithOffset(base, range, BG_AngleNormalize180(base - *v), v, delta, false);
}

bool OnGround(const player_state_t *ps) { return ps->groundEntityNum != ENTITYNUM_NONE; }

// The body of a prone player lying along the yaw, as the turn of the prone view tests it.
bool BodyFitsAt(const player_state_t *ps, float yaw, uint8_t side) {
  return BG_CheckProneAt(ps->clientNum, ps->origin, 15.0f, yaw, nullptr, nullptr, 1, OnGround(ps), 45.0f, 1, side) != 0;
}

float Sign(float v) { return v > 0.0f ? 1.0f : -1.0f; }

}  // namespace

float BG_AngleNormalize180(float a) { return a - 360.0f * std::floor(a / 360.0f + 0.5f); }

float BG_AngleNormalize360(float a) {
  float b = 360.0f * (a / 360.0f - std::floor(a / 360.0f));
  if (b - 360.0f >= 0.0f) b -= 360.0f;
  return b;
}

void BG_UpdateViewAngles(player_state_t *ps, float msec, const usercmd_t *cmd, uint8_t side) {
  if (ps->pm_type == PM_INTERMISSION) return;
  if (ps->pm_type >= PM_DEAD) {
    // A yaw that is no number (a mover's turn from a server's state may be any float) is 0.
    if (ps->deadYaw == DEAD_YAW_UNSET)
      ps->deadYaw = TruncToIntClamped(BG_AngleNormalize360(CmdAngle(cmd, 1) + ps->delta_angles[1]));
    BG_UpdateLean(ps, cmd, msec, side);
    return;
  }
  const float startYaw = ps->viewangles[1];
  BG_ApplyCmdAngles(ps, cmd, side);
  if (ps->eFlags & (EF_TURRET | EF_VEHICLE)) {
    if (InVehicleSeat(ps, 0)) {
      BG_UpdateLean(ps, cmd, msec, side);
      // The server leaves a rider's view to the vehicle code.
      if (side == BG_SIDE_SERVER) return;
    }
    BG_ClampViewAnglesToBase(ps);
    return;
  }
  if (ps->pm_flags & PMF_MANTLE) {
    Mantle_CapView(ps);
    return;
  }
  if ((ps->pm_flags & PMF_LADDER) && !OnGround(ps) && BG_DvarValue(bg_ladder_yawcap, 100.0f) != 0.0f)
    BG_CapLadderYaw(ps);
  if ((ps->pm_flags & PMF_PRONE) && !BG_ClientNeedsRevive(ps)) BG_UpdateProneView(ps, cmd, msec, side, startYaw);
  if (ps->pm_type == PM_NOCLIP || ps->pm_type == PM_UFO || ps->pm_type == PM_SPECTATOR) return;
  BG_UpdateLean(ps, cmd, msec, side);
}

void BG_ApplyCmdAngles(player_state_t *ps, const usercmd_t *cmd, uint8_t side) {
  const float down = BG_DvarValue(player_view_pitch_down, 85.0f);
  const float up = BG_DvarValue(player_view_pitch_up, 85.0f);
  for (int i = 0; i < 3; ++i) {
    float a = BG_AngleNormalize180(CmdAngle(cmd, i) + ps->delta_angles[i]);
    if (side == BG_SIDE_CLIENT && InVehicleSeat(ps, 1) && ps->leanf != 0.0f) {
      // A leaning passenger's view stays put on the client.
      ps->delta_angles[i] -= a - ps->viewangles[i];
      continue;
    }
    if (i == 0) {
      if (a > down) {
        a = down;
        ps->delta_angles[0] = a - CmdAngle(cmd, 0);
      } else if (a < -up) {
        a = -up;
        ps->delta_angles[0] = a - CmdAngle(cmd, 0);
      }
    }
    ps->viewangles[i] = BG_AngleNormalize180(a);
  }
}

void BG_ClampViewAnglesToBase(player_state_t *ps) {
  for (int i = 0; i < 2; ++i) {
    if (ps->viewAngleClampRange[i] >= 180.0f) continue;
    ArcLimit(ps->viewAngleClampBase[i], ps->viewAngleClampRange[i], &ps->viewangles[i], &ps->delta_angles[i]);
  }
}

void BG_CapLadderYaw(player_state_t *ps) {
  const float facing = VectorToYaw(ps->vLadderVec) + 180.0f;
  ArcLimit(facing, BG_DvarValue(bg_ladder_yawcap, 100.0f), &ps->viewangles[1], &ps->delta_angles[1]);
}

int BG_CheckProneTurn(player_state_t *ps, float proneYaw, uint8_t side) {
  const float d = BG_AngleNormalize180(proneYaw - ps->viewangles[1]);
  const float f = std::fabs(d) / 240.0f;
  const float yaw = BG_AngleNormalize360(proneYaw - (1.0f - f) * d);
  const float length = (1.0f - f) * 50.0f + f * 45.0f;
  return BG_CheckProneAt(ps->clientNum, ps->origin, 15.0f, yaw, &ps->fTorsoPitch, &ps->fWaistPitch, 1, OnGround(ps),
                         length, 1, side);
}

void BG_UpdateProneView(player_state_t *ps, const usercmd_t *cmd, float msec, uint8_t side, float startYaw) {
  const float proneStartYaw = ps->viewangles[1];
  int refused = 0;
  float d = BG_AngleNormalize180(ps->proneDirection - ps->viewangles[1]);
  const float cap = BG_DvarValue(bg_prone_yawcap, 85.0f);
  if (std::fabs(d) > cap - 5.0f || ((cmd->forwardmove || cmd->rightmove) && d != 0.0f)) {
    // The body turns toward the view at its own speed, as far as it fits.
    const float most = msec * PRONE_TURN_SPEED;
    float c = most > std::fabs(d) ? ps->viewangles[1]
              : d > 0.0f          ? ps->proneDirection - most
                                  : ps->proneDirection + most;
    bool turned = true;
    for (int pass = 0; !BG_CheckProneTurn(ps, c, side); ++pass) {
      const float e = BG_AngleNormalize180(ps->proneDirection - c);
      if (std::fabs(e) > 1.0f && pass < PRONE_TURN_MAX_PASSES) {
        c = BG_AngleNormalize360(c + Sign(e));
        continue;
      }
      c = ps->proneDirection;
      refused = 1;
      turned = BG_CheckProneTurn(ps, c, side) != 0;
      break;
    }
    if (turned) {
      if (BodyFitsAt(ps, ps->viewangles[1], side) && BodyFitsAt(ps, c, side)) ps->proneDirection = c;
      else refused = 1;
    }
  }
  d = BG_AngleNormalize180(ps->proneDirection - ps->viewangles[1]);
  if (d != 0.0f) {
    // The view is pulled back toward a body that cannot follow it.
    float c = ps->proneDirection;
    bool last = false;
    for (int pass = 0; pass < PRONE_TURN_MAX_PASSES; ++pass) {
      const bool fits = BodyFitsAt(ps, c, side);
      if (fits && BG_CheckProneTurn(ps, c, side)) {
        ps->proneDirection = c;
        break;
      }
      if (last) break;
      float t = Sign(d);
      if (std::fabs(d) <= 1.0f) {
        t = d;
        last = true;
      }
      ps->delta_angles[1] += t;
      ps->viewangles[1] = BG_AngleNormalize360(ps->viewangles[1] + t);
      refused = 1;
      d = BG_AngleNormalize180(ps->proneDirection - ps->viewangles[1]);
      if (!fits) c = BG_AngleNormalize360(c + d);
    }
  }
  BG_CapProneYaw(ps, d, refused, startYaw, proneStartYaw);
  BG_CapPronePitch(ps);
}

void BG_CapProneYaw(player_state_t *ps, float bodyOffset, int refused, float startYaw, float proneStartYaw) {
  const float cap = BG_DvarValue(bg_prone_yawcap, 85.0f);
  ArcLimitWithOffset(ps->proneDirection, cap, bodyOffset, &ps->viewangles[1], &ps->delta_angles[1], false);
  if (!refused) return;
  ps->pm_flags |= PMF_PRONE_BLOCKED;
  const float t = BG_AngleNormalize180(startYaw - ps->viewangles[1]);
  if (std::fabs(t) <= 1.0f && BG_AngleNormalize180(proneStartYaw - ps->viewangles[1]) * t > 0.0f) {
    ps->viewangles[1] = BG_AngleNormalize360(ps->viewangles[1] + 0.98f * t);
    ps->delta_angles[1] += 0.98f * t;
  }
}

void BG_CapPronePitch(player_state_t *ps) {
  ArcLimitWithOffset(ps->proneTorsoPitch, PRONE_PITCH_ARC,
                     BG_AngleNormalize180(ps->proneTorsoPitch - ps->viewangles[0]), &ps->viewangles[0],
                     &ps->delta_angles[0], true);
}

void BG_UpdateLean(player_state_t *ps, const usercmd_t *cmd, float msec, uint8_t side) {
  float input = 0.0f;
  if (ps->weaponstate != WEAPON_DEPLOYING && (cmd->buttons & (BUTTON_LEANLEFT | BUTTON_LEANRIGHT)) &&
      !(ps->pm_flags & PMF_FROZEN) && ps->pm_type < PM_DEAD && (OnGround(ps) || ps->pm_type == PM_NORMAL_LINKED)) {
    if (cmd->buttons & BUTTON_LEANLEFT) input -= 1.0f;
    if (cmd->buttons & BUTTON_LEANRIGHT) input += 1.0f;
  }
  if (ps->eFlags & (EF_TURRET | EF_VEHICLE)) {
    input = 0.0f;
    if (InVehicleSeat(ps, 1)) {
      // A passenger's seat lean follows the crouch button.
      const float step = msec * 0.0025f;
      ps->leanf += (cmd->buttons & BUTTON_CROUCH) ? step : -step;
      ps->leanf = ps->leanf < 0.0f ? 0.0f : ps->leanf > 1.0f ? 1.0f : ps->leanf;
      return;
    }
  }
  const float most = BG_GetStanceFromViewHeight(ps) == 1 ? 0.25f : 0.5f;
  if (input == 0.0f) {
    const float step = msec / 280.0f * most;
    if (ps->leanf > 0.0f) ps->leanf = ps->leanf - step > 0.0f ? ps->leanf - step : 0.0f;
    else if (ps->leanf < 0.0f) ps->leanf = ps->leanf + step < 0.0f ? ps->leanf + step : 0.0f;
  } else if (input > 0.0f) {
    if (ps->leanf < most) ps->leanf = ps->leanf + msec / 350.0f * most < most ? ps->leanf + msec / 350.0f * most : most;
  } else if (ps->leanf > -most) {
    ps->leanf = ps->leanf - msec / 350.0f * most > -most ? ps->leanf - msec / 350.0f * most : -most;
  }
  if (ps->leanf == 0.0f) return;
  // A wall beside the head limits the lean to the part of the sweep that is free.
  const float s = Sign(ps->leanf);
  vec3_t eye, end;
  Vec3Copy(ps->origin, eye);
  eye[2] += ps->viewHeightCurrent;
  Vec3Copy(eye, end);
  Com_ApplyLeanToPosition(end, ps->viewangles[1], s);
  static constexpr vec3_t kMins = {-LEAN_BOX, -LEAN_BOX, -LEAN_BOX}, kMaxs = {LEAN_BOX, LEAN_BOX, LEAN_BOX};
  trace_t trace;
  bgSideCallbacks[side].trace(&trace, eye, kMins, kMaxs, end, ps->clientNum, LEAN_MASK, nullptr, 0);
  const float free = 1.0f - std::sqrt(1.0f - trace.fraction);
  if (std::fabs(ps->leanf) > free) ps->leanf = s * free;
}
