// Aiming down the sight and holding the breath: the aim fraction with its rates and exit delay,
// leaving the scope on damage, and the breath timer with its gasp. Both sides run the same code.
#include <cstdint>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"

namespace {
constexpr int WEAPFLAG_HOLDING_BREATH = 0x4;
constexpr int BUTTON_HOLD_BREATH = 0x2000;

bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
bool Scoped(const weapon_def_t *wd) { return wd->adsOverlayReticle != 0; }

// A reload keeps the sight down while its animation has no room for it.
bool ReloadBlocksAim(const player_state_t *ps, const weapon_def_t *wd) {
  const int state = ps->weaponstate;
  if (!wd->segmentedReload) return state == WEAPON_RELOADING && ps->weaponTime > wd->adsReloadTransTime;
  return InRange(state, WEAPON_RELOADING, WEAPON_RELOAD_START_INTERRUPT) ||
         (state == WEAPON_RELOAD_END && ps->weaponTime > wd->adsReloadTransTime);
}

bool HasHoldBreathPerk(const player_state_t *ps) {
  static const int bit = BG_GetPerkIndexForName("specialty_holdbreath");
  return bit < PERK_COUNT && ((ps->perks >> bit) & 1);
}

// Held at the int's end: perk_extraBreath has no upper bound, and its milliseconds passed the range.
int HoldTime(const player_state_t *ps) {
  float seconds = BG_DvarValue(player_breath_hold_time, 4.5f);
  if (HasHoldBreathPerk(ps)) seconds += BG_DvarValue(perk_extraBreath, 5.0f);
  return TruncToIntClamped(seconds * 1000.0f);
}
int GaspTime() { return static_cast<int>(BG_DvarValue(player_breath_gasp_time, 1.0f) * 1000.0f); }

bool AimedThroughScope(const player_state_t *ps, const weapon_def_t *wd) {
  return ps->fWeaponPosFrac == 1.0f && Scoped(wd) && wd->weaponClass != WEAPCLASS_ITEM;
}
}  // namespace

void BG_UpdateAimDownSightFraction(player_state_t *ps, const weapon_def_t *wd, const usercmd_t *cmd, int msec) {
  if (player_scopeExitOnDamage && player_scopeExitOnDamage->current.enabled && ps->damageCount && Scoped(wd)) {
    BG_AddPredictableEventWithParm(ps, EV_RESET_ADS, 0);
    ps->pm_flags &= ~PMF_SIGHT_AIMING;
    ps->adsDelayTime = 0;
    ps->fWeaponPosFrac = 0.0f;
  }
  if (!wd->aimDownSight) {
    ps->adsDelayTime = 0;
    ps->fWeaponPosFrac = 0.0f;
    return;
  }
  const bool inVehicle = (ps->eFlags & EF_VEHICLE) != 0;
  // A passenger leaning out of seats 1-4 does not aim.
  const bool leaningPassenger = inVehicle && ps->vehiclePos >= 1 && ps->vehiclePos <= 4 && ps->leanf > 0.0f;
  bool wanted = (ps->pm_flags & PMF_SIGHT_AIMING) != 0 && !ReloadBlocksAim(ps, wd) &&
                !(ps->weaponstate == WEAPON_RECHAMBERING && !wd->rechamberWhileAds) && !leaningPassenger;
  if (wd->adsFire && ps->weaponstate == WEAPON_FIRING && ps->weaponDelay) wanted = true;

  const int exitDelay = player_adsExitDelay ? player_adsExitDelay->current.integer : 0;
  if (ps->fWeaponPosFrac == 1.0f && !wanted && !(cmd->buttons & BUTTON_ADS) && exitDelay >= 1) {
    // Held at the int's end: the command's time follows a server's clock, which can lie anywhere.
    if (!ps->adsDelayTime) ps->adsDelayTime = HeldInt(int64_t{cmd->serverTime} + exitDelay);
    if (cmd->serverTime < ps->adsDelayTime) wanted = true;
  } else {
    ps->adsDelayTime = 0;
  }

  if (wanted ? ps->fWeaponPosFrac >= 1.0f : ps->fWeaponPosFrac <= 0.0f) return;
  float rate = wanted ? wd->adsTransInRate : -wd->adsTransOutRate;
  if (inVehicle) {
    // Vehicle seats have their own pace: the driver's seat 1/500 per ms, the others 1/300.
    const float seatRate = ps->vehiclePos == 0 ? 1.0f / 500.0f : 1.0f / 300.0f;
    rate = wanted ? seatRate : -seatRate;
  }
  float frac = ps->fWeaponPosFrac + static_cast<float>(msec) * rate;
  if (frac > 1.0f) frac = 1.0f;
  if (frac < 0.0f) frac = 0.0f;
  ps->fWeaponPosFrac = frac;
}

void BG_UpdateHoldBreathTimer(player_state_t *ps, const weapon_def_t *wd, const usercmd_t *cmd, int msec,
                              float frametime) {
  const int hold = HoldTime(ps);
  const int gasp = GaspTime();
  if (hold < 1) {
    ps->weapFlags &= ~WEAPFLAG_HOLDING_BREATH;
    ps->holdBreathTimer = 0;
    ps->holdBreathScale = 1.0f;
    return;
  }
  if (AimedThroughScope(ps, wd) && (cmd->buttons & BUTTON_HOLD_BREATH)) {
    if (ps->holdBreathTimer == 0) ps->weapFlags |= WEAPFLAG_HOLDING_BREATH;
  } else {
    ps->weapFlags &= ~WEAPFLAG_HOLDING_BREATH;
  }
  const bool holding = (ps->weapFlags & WEAPFLAG_HOLDING_BREATH) != 0;
  if (holding) {
    ps->holdBreathTimer += msec;
    if (ps->holdBreathTimer > hold) {
      // The gasp: the timer must run down from hold + gasp before the breath can be held again (in
      // 64 bits: the hold time reaches the int's end).
      ps->holdBreathTimer = HeldInt(int64_t{gasp} + hold);
      ps->weapFlags &= ~WEAPFLAG_HOLDING_BREATH;
    }
  } else {
    ps->holdBreathTimer -= msec;
    if (ps->holdBreathTimer < 0) ps->holdBreathTimer = 0;
  }
  float target;
  float rate;
  if (ps->weapFlags & WEAPFLAG_HOLDING_BREATH) {
    target = 0.0f;
    rate = BG_DvarValue(player_breath_hold_lerp, 1.0f);
  } else {
    const float gaspScale = BG_DvarValue(player_breath_gasp_scale, 4.5f);
    // In 64 bits, as the gasp's end above.
    target = 1.0f +
             (static_cast<float>(ps->holdBreathTimer) / static_cast<float>(int64_t{gasp} + hold)) * (gaspScale - 1.0f);
    rate = BG_DvarValue(player_breath_gasp_lerp, 6.0f);
  }
  target = 1.0f + (target - 1.0f) * ps->fWeaponPosFrac;
  ps->holdBreathScale = ApproachValue(target, ps->holdBreathScale, rate, frametime);
}

void BG_HoldBreathFirePenalty(player_state_t *ps, const weapon_def_t *wd) {
  if (!AimedThroughScope(ps, wd)) return;
  const int hold = HoldTime(ps);
  if (ps->holdBreathTimer < hold) {
    ps->holdBreathTimer += static_cast<int>(BG_DvarValue(player_breath_fire_delay, 0.0f) * 1000.0f);
    if (ps->holdBreathTimer > hold) ps->holdBreathTimer = hold;
  }
  ps->weapFlags &= ~WEAPFLAG_HOLDING_BREATH;
}

int BG_CurrentWeaponOfMove(const player_move_t *pm) {
  const auto current = bgSideCallbacks[pm->side & 1].currentWeapon;
  return current ? current(pm->ps, pm->localClientNum) : pm->ps->weapon;
}

bool BG_CanAimDownSight(const player_move_t *pm, const player_move_locals_t *pml) {
  const player_state_t *ps = pm->ps;
  switch (ps->pm_type) {
    case PM_NORMAL:
    case PM_LASTSTAND:
    case PM_LASTSTAND_LINKED:
      break;
    case PM_NORMAL_LINKED:
      if (pml->nearGround) return false;
      break;
    default:
      return false;
  }
  const weapon_def_t *wd = BG_GetWeaponDef(BG_CurrentWeaponOfMove(pm));
  const int state = ps->weaponstate;
  if (!(ps->otherFlags & 0x4) || !wd->aimDownSight) return false;
  if (ps->waterLevel >= 3 && ps->pm_type != PM_NORMAL_LINKED) return false;
  if (InRange(state, WEAPON_RAISING, WEAPON_DROPPING_QUICK) || InRange(state, WEAPON_MELEE_SWING, WEAPON_OFFHAND_RAISE))
    return false;
  if (ps->weapFlags & 0x20) return false;
  return !wd->noAdsWhenMagEmpty ||
         (wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS && ps->ammoclip[wd->clipIndex] > 0);
}

void BG_UpdateAimDownSightFlag(player_move_t *pm, player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  ps->pm_flags &= ~PMF_SIGHT_AIMING;
  const weapon_def_t *wd = BG_GetWeaponDef(BG_CurrentWeaponOfMove(pm));
  if (pm->cmd.buttons & BUTTON_SPRINT) {
    // A scoped player holding the breath keeps the sight while sprint is held.
    if (!(Scoped(wd) && ps->fWeaponPosFrac > 0.0f && (pm->cmd.buttons & BUTTON_HOLD_BREATH))) {
      BG_AddPredictableEventWithParm(ps, EV_RESET_ADS, 0);
      return;
    }
  }
  if (!(pm->cmd.buttons & BUTTON_ADS) || !BG_CanAimDownSight(pm, pml)) return;
  if (!(ps->pm_flags & PMF_PRONE)) {
    ps->pm_flags |= PMF_SIGHT_AIMING;
  } else if (Scoped(wd) && ps->fWeaponPosFrac > 0.0f) {
    ps->pm_flags |= PMF_SIGHT_AIMING;
  } else if ((pm->oldcmd.buttons & BUTTON_ADS) && (pm->cmd.forwardmove || pm->cmd.rightmove)) {
    // A prone player already holding the button and crawling does not bring the sight up.
  } else {
    ps->pm_flags |= PMF_SIGHT_AIMING | 0x200;
  }
}

void BG_UpdateAimDownSight(player_move_t *pm, player_move_locals_t *pml) {
  BG_UpdateAimDownSightFraction(pm->ps, BG_GetWeaponDef(BG_CurrentWeaponOfMove(pm)), &pm->cmd, pml->msec);
}
