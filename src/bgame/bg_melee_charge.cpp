// The melee charge: a lunge toward the target the client put into the command, with a speed the
// charge friction brings to rest at the wanted distance. A bayonet follows the target every step
// and stops short of it. Both sides run the same code.
#include <cmath>
#include <cstdint>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"

namespace {
constexpr float DEBUG_CHARGE_DIST = 250.0f;

bool DvarOn(const dvar_t *dvar, bool fallback) { return dvar ? dvar->current.enabled : fallback; }

// The debugging switch fakes a target ahead of the player.
void FakeTarget(player_move_t *pm) {
  pm->cmd.meleeChargeDist = static_cast<uint8_t>(DEBUG_CHARGE_DIST);
  pm->cmd.meleeChargeYaw = pm->ps->viewangles[1];
}

bool HeldBayonet(const player_state_t *ps) {
  return ps->weapon && BG_IsWeaponIndexValid(ps->weapon) && BG_GetWeaponDef(ps->weapon)->bayonet == 1;
}

void CapLaunch(player_state_t *ps) {
  if (!DvarOn(player_bayonetLaunchProof, true)) return;
  const float cap = BG_DvarValue(player_bayonetLaunchZCap, 300.0f);
  if (ps->velocity[2] > cap) ps->velocity[2] = cap;
}
}  // namespace

void BG_EndMeleeCharge(player_state_t *ps) {
  ps->pm_flags &= ~PMF_MELEE_CHARGE;
  ps->meleeChargeYaw = 0.0f;
  ps->meleeChargeDist = 0;
  ps->meleeChargeTime = 0;
  CapLaunch(ps);
}

void BG_StartMeleeCharge(player_move_t *pm) {
  if (DvarOn(player_bayonetLaunchDebugging, false)) FakeTarget(pm);
  player_state_t *ps = pm->ps;
  if (!pm->cmd.meleeChargeDist) {
    BG_EndMeleeCharge(ps);
    return;
  }
  ps->pm_flags |= PMF_MELEE_CHARGE;
  ps->meleeChargeYaw = pm->cmd.meleeChargeYaw;
  ps->meleeChargeDist = pm->cmd.meleeChargeDist;
  ps->meleeChargeTime = 0;
}

void BG_CalcMeleeChargeVelocity(const player_state_t *ps, float *velocity, int *time) {
  float d = static_cast<float>(ps->meleeChargeDist);
  if (d == 0.0f) {
    *time = -1;
    return;
  }
  if (HeldBayonet(ps)) d -= static_cast<float>(BG_DvarInt(player_bayonetTargetDist, 65));
  const float friction = BG_DvarValue(player_meleeChargeFriction, 1200.0f);
  const float speed = std::sqrt(2.0f * friction * std::fabs(d));
  const float signedSpeed = d < 0.0f ? -speed : speed;
  const float yaw = ps->meleeChargeYaw * (static_cast<float>(M_PI) / 180.0f);
  velocity[0] = std::cos(yaw) * signedSpeed;
  velocity[1] = std::sin(yaw) * signedSpeed;
  *time = static_cast<int>(speed / friction * 1000.0f);
}

void BG_UpdateMeleeCharge(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  if (DvarOn(player_bayonetLaunchDebugging, false) && (pm->cmd.buttons & BUTTON_MELEE)) FakeTarget(pm);
  if (!(ps->pm_flags & PMF_MELEE_CHARGE) || ps->pm_type != PM_NORMAL || (ps->eFlags & EF_TURRET) ||
      (ps->pm_flags & (PMF_MANTLE | PMF_LADDER))) {
    BG_EndMeleeCharge(ps);
    return;
  }
  if (HeldBayonet(ps)) {
    ps->meleeChargeYaw = pm->cmd.meleeChargeYaw;
    ps->meleeChargeDist = pm->cmd.meleeChargeDist;
    BG_CalcMeleeChargeVelocity(ps, ps->velocity, &ps->meleeChargeTime);
  } else if (ps->meleeChargeTime == 0) {
    BG_CalcMeleeChargeVelocity(ps, ps->velocity, &ps->meleeChargeTime);
  }
  // Held at the int's least: a server's snapshot may hold any time left, and one near the least
  // wrapped round to weeks of charging.
  ps->meleeChargeTime = HeldInt(int64_t{ps->meleeChargeTime} - pml->msec);
  if (DvarOn(player_bayonetLaunchProof, true)) {
    const float cap = BG_DvarValue(player_bayonetLaunchZCap, 300.0f);
    const float horizontal = std::sqrt(ps->velocity[0] * ps->velocity[0] + ps->velocity[1] * ps->velocity[1]);
    if (ps->velocity[2] > cap) {
      ps->velocity[2] = cap;
      ps->meleeChargeTime = 0;
    } else if (ps->velocity[2] > horizontal) {
      ps->velocity[2] = horizontal;
      ps->meleeChargeTime = 0;
    }
  }
  if (ps->meleeChargeTime <= 0) BG_EndMeleeCharge(ps);
}
