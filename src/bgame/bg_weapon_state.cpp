// The weapon state machine: one movement step of the held weapon, identical on both sides. All
// state lives in the player state; the rules read the definitions through checked indices.
// Offhand weapons, melee and detonators have their own file; their checks run from here.
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"

namespace {
constexpr int WEAPFLAG_RELOAD_REQUEST = 0x1;
constexpr int WEAPFLAG_DISABLED = 0x80;
constexpr int WEAPFLAG_CYCLING_DISABLED = 0x200;
constexpr int WEAPFLAG_NEW_BURST = 0x400;
constexpr int WEAPFLAG_DEPLOY = 0x800;
constexpr int WEAPFLAG_SWIM_LOWERED = 0x2000;
constexpr int BUTTON_RELOAD = 0x10;
constexpr int BUTTON_THROW = 0x400000;
constexpr int PERK_FASTRELOAD = 1 << 3;
constexpr int PERK_ROF = 1 << 4;
constexpr int MANTLE_JUST_ENDED = 0x80;
// The masks differ in bit 0x20 alone, so the first stops at the water's surface and the second
// goes through it to the bottom.
constexpr int PLANT_TRACE_MASK = 0x831;
constexpr int PLANT_GROUND_MASK = 0x811;  // the bottom under deep water: solids without the water

// Both ends count. Many callers pass bare weapon-state numbers, such as 7 to 11 for the reload
// states and 23 to 25 for the sprint states, so inserting a state into the enum shifts the meaning
// of those ranges.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }

// The index is checked before the lookup. Weapon 0 counts as not owned, so callers that allow
// empty hands have to test for 0 themselves.
bool Owns(const player_state_t *ps, int weapon) {
  return weapon > 0 && weapon <= bg_numWeapons && BG_PlayerHasWeapon(weapon, ps);
}

// A requested weapon index past the registry counts as no weapon.
int CheckedIndex(int weapon) { return BG_IsWeaponIndexValid(weapon) ? weapon : 0; }

// Callers read the result without a null test, also for weapon 0, as CheckReload does with empty
// hands. Index 0 therefore has to have a definition.
weapon_def_t *Def(int weapon) { return BG_GetWeaponDef(weapon); }

bool IsGrenadeOrMine(const weapon_def_t *wd) {
  return wd->weaponType == WEAPTYPE_GRENADE || wd->weaponType == WEAPTYPE_MINE;
}

// The number of shots one press may fire. 0 means no limit and covers full auto, so callers test
// for 0 before comparing a shot count with it.
int ShotLimit(const weapon_def_t *wd) {
  switch (wd->fireType) {
    case WEAPON_FIRETYPE_SINGLESHOT:
      return 1;
    case WEAPON_FIRETYPE_BURSTFIRE2:
      return 2;
    case WEAPON_FIRETYPE_BURSTFIRE3:
      return 3;
    case WEAPON_FIRETYPE_BURSTFIRE4:
      return 4;
    default:
      return 0;
  }
}

// The values follow the order of the fire type names: 2, 3 and 4 are the bursts, and 1 is the
// single shot.
bool IsBurstType(const weapon_def_t *wd) { return InRange(wd->fireType, 2, 4); }

// ---- slots of the ammunition rules ----
bool HasClipSlot(const weapon_def_t *wd) { return wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS; }
// Returns a reference, so callers change the stock through it. An index out of range lands on slot
// 0, which keeps the reference inside the array.
int &Stock(player_state_t *ps, const weapon_def_t *wd) {
  return ps->ammo[wd->ammoIndex >= 0 && wd->ammoIndex < MAX_WEAPONS ? wd->ammoIndex : 0];
}
// A weapon without a clip slot reads as 0 rounds. Code that writes to ammoclip has to check
// HasClipSlot first, since this fallback covers reading only.
int Clip(const player_state_t *ps, const weapon_def_t *wd) { return HasClipSlot(wd) ? ps->ammoclip[wd->clipIndex] : 0; }
int ClipSize(const weapon_def_t *wd) { return BG_GetClipSize(wd); }
// True only at exactly 0 rounds in a real clip slot. Weapons with unlimited ammunition or no clip
// slot do not count as empty, which keeps them off the empty raise, the empty drop and the
// last-shot animations.
bool ClipEmptyLimited(const player_state_t *ps, const weapon_def_t *wd) {
  return !wd->unlimitedAmmo && HasClipSlot(wd) && Clip(ps, wd) == 0;
}

// One bit per weapon, 32 to a word: weapon 37 is bit 5 of word 1. A set bit means a shot was fired
// and the bolt has not been worked since.
bool RechamberBit(const player_state_t *ps, int weapon) {
  return (ps->weaponrechamber[weapon >> 5] >> (weapon & 31)) & 1;
}
void SetRechamberBit(player_state_t *ps, int weapon, bool on) {
  if (on) ps->weaponrechamber[weapon >> 5] |= 1 << (weapon & 31);
  else ps->weaponrechamber[weapon >> 5] &= ~(1 << (weapon & 31));
}

bool OnTurret(const player_state_t *ps) { return (ps->eFlags & EF_TURRET) != 0; }
bool Prone(const player_state_t *ps) { return (ps->pm_flags & PMF_PRONE) != 0; }
// Marks that a weapon action overrides prone movement. BG_ReturnToReady takes the mark off again.
void MarkProneAction(player_state_t *ps) {
  if (Prone(ps)) ps->pm_flags |= PMF_PRONEMOVE_OVERRIDDEN;
}
// Every mantle but the low climb over puts the weapon away.
bool MantleLowersWeapon(const player_state_t *ps) { return Mantle_IsWeaponInactive(ps); }
bool Mantling(const player_state_t *ps) { return (ps->pm_flags & PMF_MANTLE) != 0; }
bool Attack(const usercmd_t &cmd) { return (cmd.buttons & BUTTON_ATTACK) != 0; }

// A dvar that does not exist counts as off.
bool DvarOn(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  return dvar && dvar->current.enabled;
}

// Animation-script events and conditions come with the animation script; nothing plays yet.
void AnimScriptWeaponEvent(player_state_t *, const char *) {}

void SetAddTime(player_state_t *ps, const weapon_def_t *wd, bool empty);

// ---- reloading ----
int AddTime(const player_state_t *ps, const weapon_def_t *wd, bool empty) {
  if (ps->weaponstate == WEAPON_RELOAD_START || ps->weaponstate == WEAPON_RELOAD_START_INTERRUPT)
    return wd->reloadStartAddTime < wd->reloadStartTime ? wd->reloadStartAddTime : wd->reloadStartTime;
  // The time from the start of a reload step until its rounds go in. With reloadTime 2000, an add
  // time of 1500 gives 1500, while 0 or 2500 gives 2000, the end of the step. The result depends
  // on weaponstate, so callers set the state first.
  const int whole = empty ? wd->reloadEmptyTime : wd->reloadTime;
  const int add = empty && wd->reloadEmptyAddTime ? wd->reloadEmptyAddTime : wd->reloadAddTime;
  return add && add < whole ? add : whole;
}

void SetAddTime(player_state_t *ps, const weapon_def_t *wd, bool empty) {
  int delay = AddTime(ps, wd, empty);
  // With the bolt still to be worked, the delay stops at whichever comes first. An add time of
  // 1500 and a bolt time of 600 give 600; ReloadAddAmmo then ejects the brass and waits the other
  // 900. If both are 0 the delay is 1, so that the delayed action still happens and clears the
  // bit.
  if (wd->boltAction && RechamberBit(ps, ps->weapon)) {
    const int bolt = wd->rechamberBoltTime;
    if (!delay && !bolt) delay = 1;
    else if (bolt && (!delay || bolt < delay)) delay = bolt;
  }
  if (delay) ps->weaponDelay = delay;
}

// Only bullet weapons have a reload from empty; other types use the normal reload even with
// nothing in the clip.
bool ReloadFromEmpty(const player_state_t *ps, const weapon_def_t *wd) {
  return !(Clip(ps, wd) > 0 || wd->weaponType != WEAPTYPE_BULLET);
}

void ReloadProper(player_state_t *ps, const weapon_def_t *wd) {
  // Leaves the state and timers untouched, so a weapon with unlimited ammunition does not enter a
  // reload here.
  if (wd->unlimitedAmmo) return;
  const bool empty = ReloadFromEmpty(ps, wd);
  if (!empty) {
    BG_StartWeaponAnim(ps, WEAP_RELOAD);
    ps->weaponTime = wd->reloadTime;
    BG_AddMoveEvent(ps, EV_RELOAD);
  } else {
    BG_StartWeaponAnim(ps, WEAP_RELOAD_EMPTY);
    ps->weaponTime = wd->reloadEmptyTime;
    BG_AddMoveEvent(ps, EV_RELOAD_FROM_EMPTY);
  }
  // An interrupt noted during the start carries over into the reload proper. The new state has to
  // stand before SetAddTime, because AddTime would otherwise still use the start's times.
  ps->weaponstate = ps->weaponstate == WEAPON_RELOAD_START_INTERRUPT ? WEAPON_RELOADING_INTERRUPT : WEAPON_RELOADING;
  SetAddTime(ps, wd, empty);
}

// Without an end time the weapon is ready in this same step. With one, RunStateHandler finishes
// the reload when the time is up.
void StartReloadEnd(player_state_t *ps, const weapon_def_t *wd) {
  if (wd->reloadEndTime) {
    ps->weaponstate = WEAPON_RELOAD_END;
    BG_StartWeaponAnim(ps, WEAP_RELOAD_END);
    ps->weaponTime = wd->reloadEndTime;
    BG_AddMoveEvent(ps, EV_RELOAD_END);
  } else {
    BG_ReturnToReady(ps);
  }
}

// The rounds of a reload go in at its delayed action.
void ReloadAddAmmo(player_state_t *ps, const weapon_def_t *wd) {
  const bool start = ps->weaponstate == WEAPON_RELOAD_START || ps->weaponstate == WEAPON_RELOAD_START_INTERRUPT;
  // With the bolt still to be worked, the first delayed action ejects the brass. If time remains
  // until the rounds are due, a second delay is set and the function is left. The bit is clear by
  // then, so the next call goes straight on to the rounds.
  if (wd->boltAction && RechamberBit(ps, ps->weapon)) {
    SetRechamberBit(ps, ps->weapon, false);
    BG_AddMoveEvent(ps, EV_EJECT_BRASS);
    if (!(start && !wd->reloadStartAddTime)) {
      // In 64 bits and held: a weapon file's bolt time lies anywhere in the int range, below 0 too.
      const int later = HeldInt(int64_t{AddTime(ps, wd, ReloadFromEmpty(ps, wd))} - wd->rechamberBoltTime);
      if (later > 0) {
        ps->weaponDelay = later;
        return;
      }
    }
  }
  int &stock = Stock(ps, wd);
  if (!HasClipSlot(wd)) return;
  const int clipSize = ClipSize(wd);
  // The clip takes the smallest of its free room, the stock and the step's own limit. With a clip
  // of 8 holding 3 and a stock of 4, the room is 5, so 4 go in, leaving 7 in the clip and 0 in
  // stock.
  int n = clipSize - ps->ammoclip[wd->clipIndex];
  if (stock < n) n = stock;
  if (start) {
    // In the start phase a reloadStartAdd of 0 brings n to 0, so nothing is loaded yet. Later, a
    // reloadAmmoAdd of 0 or of at least the clip size sets no limit and one step fills the clip.
    if (wd->reloadStartAdd < n) n = wd->reloadStartAdd;
  } else if (wd->reloadAmmoAdd && wd->reloadAmmoAdd < clipSize && wd->reloadAmmoAdd < n) {
    n = wd->reloadAmmoAdd;
  }
  // A clip that is already full, or over its size, is left alone, and no event is sent.
  if (n <= 0) return;
  stock -= n;
  ps->ammoclip[wd->clipIndex] += n;
  BG_AddMoveEvent(ps, EV_RELOAD_ADDAMMO);
}

void EndReloadStart(player_move_t *pm, const weapon_def_t *wd) {
  player_state_t *ps = pm->ps;
  if (wd->segmentedReload && Attack(pm->cmd)) ps->weaponstate = WEAPON_RELOAD_START_INTERRUPT;
  // Attacking during the start ends the reload only if there is a round to fire. With an empty
  // clip one reload step still runs, in the interrupted state, and EndReload stops after it.
  if (!(ps->weaponstate == WEAPON_RELOAD_START_INTERRUPT && Clip(ps, wd) > 0) && BG_CanReload(ps)) {
    ReloadProper(ps, wd);
    return;
  }
  SetRechamberBit(ps, ps->weapon, false);
  StartReloadEnd(ps, wd);
}

void EndReload(player_move_t *pm, const weapon_def_t *wd) {
  player_state_t *ps = pm->ps;
  // Attack held at the end of a step stops a segmented reload there, keeping the rounds already
  // loaded.
  if (wd->segmentedReload && Attack(pm->cmd)) ps->weaponstate = WEAPON_RELOADING_INTERRUPT;
  SetRechamberBit(ps, ps->weapon, false);
  if (!wd->segmentedReload) {
    BG_ReturnToReady(ps);
    return;
  }
  // A segmented reload repeats from here until BG_CanReload says no. With a reloadAmmoAdd of 1, a
  // clip of 5 holding 2 takes three passes when stock allows. The interrupted state fails this
  // test and goes to the reload's end.
  if (ps->weaponstate == WEAPON_RELOADING && BG_CanReload(ps)) {
    ReloadProper(ps, wd);
    return;
  }
  StartReloadEnd(ps, wd);
}

void CheckReload(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int state = ps->weaponstate;
  const weapon_def_t *wd = Def(ps->weapon);
  // After a knife melee an empty weapon comes up by its empty raise instead.
  if (state == WEAPON_MELEE_RAISE && ClipEmptyLimited(ps, wd) && !wd->bayonet) {
    ps->weaponstate = WEAPON_DETONATING;
    ps->weaponTime = wd->emptyRaiseTime;
    BG_StartWeaponAnim(ps, WEAP_EMPTY_RAISE);
    return;
  }
  // Leaves before the request is read, so a reload asked for in states 13 to 21 or in deep water
  // stays pending until they are over.
  if (InRange(state, 13, 21) || ps->waterLevel >= 3) return;
  const bool requested = (ps->weapFlags & WEAPFLAG_RELOAD_REQUEST) != 0;
  // The request is used up here even when no reload can begin, so it does not start one later by
  // surprise.
  ps->weapFlags &= ~WEAPFLAG_RELOAD_REQUEST;
  // Only a fresh press interrupts, not a button already held. During the start it counts once more
  // than 40 percent has passed: with a start time of 500, a remaining 280 gives 0.44 and
  // interrupts, while a remaining 300 does not.
  if (wd->segmentedReload && Attack(pm->cmd) && !Attack(pm->oldcmd)) {
    // The part gone in 64 bits: a file's start time below 0 and a server's weapon time lie far apart.
    if (state == WEAPON_RELOAD_START && wd->reloadStartTime &&
        static_cast<float>(int64_t{wd->reloadStartTime} - ps->weaponTime) / static_cast<float>(wd->reloadStartTime) >
            0.4f)
      ps->weaponstate = WEAPON_RELOAD_START_INTERRUPT;
    else if (state == WEAPON_RELOADING) ps->weaponstate = WEAPON_RELOADING_INTERRUPT;
  }
  // A reload that is asked for needs only BG_CanReload and the states BG_BeginReload accepts,
  // sprinting included. The automatic one at an empty clip is stricter: it waits while firing, in
  // states 23 to 28, on a turret, and at full aim for weapons with noADSAutoReload.
  if (!InRange(ps->weaponstate, 1, 4) && ps->weaponstate != WEAPON_SWIM_IN) {
    if ((requested || (pm->cmd.buttons & BUTTON_RELOAD)) && BG_CanReload(ps)) {
      BG_BeginReload(ps);
    } else if (HasClipSlot(wd) && !wd->unlimitedAmmo && Clip(ps, wd) == 0 && Stock(ps, wd) > 0 &&
               ps->weaponstate != WEAPON_FIRING && !InRange(ps->weaponstate, 23, 28) && !OnTurret(ps) &&
               (!wd->noADSAutoReload || ps->fWeaponPosFrac != 1.0f)) {
      BG_BeginReload(ps);
    }
  }
  if (InRange(ps->weaponstate, 7, 11) && pm->proneChange && !wd->clipOnly) AnimScriptWeaponEvent(ps, "RELOAD");
}

// ---- rechambering ----
bool CheckRechamber(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  if (InRange(ps->weaponstate, 16, 21) || !wd->boltAction || !RechamberBit(ps, ps->weapon)) return false;
  // The delayed action of a rechamber is the moment the brass leaves. Returning true ends the
  // whole step, so the rest of the bolt movement plays out before anything else may happen.
  if (ps->weaponstate == WEAPON_RECHAMBERING && delayed) {
    SetRechamberBit(ps, ps->weapon, false);
    BG_AddMoveEvent(ps, EV_EJECT_BRASS);
    if (ps->weaponTime > 0) return true;
  }
  const int state = ps->weaponstate;
  // Firing, rechambering and states 13 to 15 are waited out by weaponTime. Any other state is held
  // back only by weaponDelay.
  const bool timeStates = state == WEAPON_FIRING || state == WEAPON_RECHAMBERING || InRange(state, 13, 15);
  if ((timeStates && ps->weaponTime > 0) || (!timeStates && ps->weaponDelay > 0)) return false;
  if (state == WEAPON_RECHAMBERING) {
    BG_ReturnToReady(ps);
    return false;
  }
  if (state != WEAPON_READY || !RechamberBit(ps, ps->weapon)) return false;
  BG_StartWeaponAnim(ps, ps->fWeaponPosFrac > 0.75f ? WEAP_ADS_RECHAMBER : WEAP_RECHAMBER);
  ps->weaponstate = WEAPON_RECHAMBERING;
  ps->weaponTime = wd->rechamberTime;
  // A bolt time of 400 in a rechamber of 1000 ejects at 400. A bolt time of 0, or one not below
  // the whole, gives 1, so the brass goes on the next step; without a delay the bit would not be
  // cleared.
  ps->weaponDelay = wd->rechamberBoltTime && wd->rechamberBoltTime < wd->rechamberTime ? wd->rechamberBoltTime : 1;
  BG_AddMoveEvent(ps, EV_RECHAMBER_WEAPON);
  return false;
}

// ---- timers ----
bool UpdateWeaponTimers(player_move_t *pm, const player_move_locals_t *pml) {
  // Returns true only in the step where weaponDelay runs out. Callers pass this on as delayed, and
  // it sets off the shot, the loading of rounds or the brass.
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  const int msec = pml->msec;
  // The kick restriction counts real milliseconds; the perk scaling below does not touch it.
  ps->weaponRestrictKickTime = ps->weaponRestrictKickTime > msec ? ps->weaponRestrictKickTime - msec : 0;
  int t = msec;
  bool perkScaled = false;
  float scale = 1.0f;
  if (InRange(ps->weaponstate, 7, 11) && (ps->perks & PERK_FASTRELOAD)) {
    perkScaled = true;
    // The step is divided by the multiplier, so 0.5 makes a 50 ms step count as 100 and the reload
    // take half the time.
    scale = BG_DvarValue(perk_weapReloadMultiplier, 0.5f);
  } else if ((ps->weaponstate == WEAPON_FIRING || ps->weaponstate == WEAPON_RECHAMBERING) && (ps->perks & PERK_ROF)) {
    perkScaled = true;
    scale = BG_DvarValue(perk_weapRateMultiplier, 0.75f);
  }
  if (perkScaled) {
    if (scale == 0.0f) {
      // A multiplier of 0 would divide by zero. Using the longer of the two timers as the step
      // ends both at once.
      t = ps->weaponTime > ps->weaponDelay ? ps->weaponTime : ps->weaponDelay;
    } else {
      // A multiplier near 0 makes a step past the int range: held at its end, it ends the timers as 0
      // does, where the step wrapped round and could run them on for ever.
      const float scaled = static_cast<float>(msec) / scale;
      t = scaled < 2147483647.0f ? static_cast<int>(std::lround(scaled)) : INT_MAX;
    }
  }
  // In 64 bits and held: a weapon file's time lies anywhere in the int range, below 0 too. A timer
  // at or below 0 is set anew below, so the held value is never kept.
  if (ps->weaponTime) {
    ps->weaponTime = HeldInt(int64_t{ps->weaponTime} - t);
    if (ps->weaponTime <= 0) {
      const int limit = ShotLimit(wd);
      // A finished burst goes to ready with a cooldown in place of a free timer: 0.2 seconds give
      // 200 ms. Zero becomes 1, so the timer runs out again next step and the release test below
      // still takes place.
      if (ps->weaponstate == WEAPON_FIRING && IsBurstType(wd) && !BG_IsBurstInProgress(ps)) {
        const float cooldown = BG_DvarValue(player_burstFireCooldown, 0.2f);
        ps->weaponTime = cooldown != 0.0f ? static_cast<int>(std::lround(cooldown * 1000.0f)) : 1;
        BG_SetWeaponAnimIfChanged(ps, WEAP_IDLE);
        ps->weaponstate = WEAPON_READY;
        return false;
      }
      // Holds back the next shot while attack stays down. A single-shot weapon with one shot
      // counted is held until the button is let go or pressed anew, and a holdButtonToThrow
      // grenade until it is let go. A clip at 0 is not held, so that a reload can follow.
      const bool waitForRelease = !InRange(ps->weaponstate, 16, 21) && Attack(pm->cmd) &&
                                  pm->cmd.weapon == ps->weapon && (!ClipEmptyLimited(ps, wd)) &&
                                  ((limit && ps->weaponShotCount >= limit && !(ps->weapFlags & WEAPFLAG_NEW_BURST)) ||
                                   (IsGrenadeOrMine(wd) && wd->holdButtonToThrow));
      if (waitForRelease) {
        // The timer is kept at 1, runs out again next step and comes back here, so the weapon
        // looks busy for as long as the wait lasts.
        ps->weaponTime = 1;
        const int state = ps->weaponstate;
        if (state == WEAPON_FIRING || InRange(state, 13, 15)) {
          BG_SetWeaponAnimIfChanged(ps, WEAP_IDLE);
          ps->weaponstate = WEAPON_READY;
        } else if (state == WEAPON_RECHAMBERING) {
          ps->weaponstate = WEAPON_READY;
          BG_SetWeaponAnimIfChanged(ps, WEAP_IDLE);
        } else if (InRange(state, 7, 11)) {
          // A reload must not wait for the button: with the timer stuck at 1, RunStateHandler
          // would not reach the reload's next part.
          ps->weaponTime = 0;
          ps->weaponShotCount = 0;
        }
      } else {
        ps->weaponTime = 0;
        // The count starts afresh only once attack is up or a new press was marked, and not in
        // mid-burst, where it tells how many shots are still to come.
        if ((!Attack(pm->cmd) || (ps->weapFlags & WEAPFLAG_NEW_BURST)) && !BG_IsBurstInProgress(ps))
          ps->weaponShotCount = 0;
      }
    }
  }
  bool delayed = false;
  if (ps->weaponDelay) {
    ps->weaponDelay = HeldInt(int64_t{ps->weaponDelay} - t);
    if (ps->weaponDelay <= 0) {
      ps->weaponDelay = 0;
      delayed = true;
    }
  }
  return delayed;
}

// ---- firing ----
void WorldPointTrace(trace_t *trace, const float *start, const float *end, int mask) {
  // A box without size is a point, so this is a line trace. The fraction is set to 1 beforehand,
  // which reads as nothing hit.
  const vec3_t zero = {0.0f, 0.0f, 0.0f};
  memset(trace, 0, sizeof(*trace));
  trace->fraction = 1.0f;
  CM_BoxTrace(trace, start, end, zero, zero, CLIPHANDLE_WORLD, mask);
}

// Looks from 10 units above the player's origin to 50 below it. With no ground in that span, or
// ground outside the soft types listed, the mine is not planted.
bool MineSurfaceAccepts(const player_state_t *ps) {
  const vec3_t start = {ps->origin[0], ps->origin[1], ps->origin[2] + 10.0f};
  const vec3_t end = {ps->origin[0], ps->origin[1], ps->origin[2] - 50.0f};
  trace_t trace{};
  WorldPointTrace(&trace, start, end, PLANT_TRACE_MASK);
  if (trace.fraction >= 1.0f) return false;
  switch (BG_SurfaceTypeFromFlags(trace.surfaceFlags)) {
    case SURF_TYPE_DIRT:
    case SURF_TYPE_FOLIAGE:
    case SURF_TYPE_GRASS:
    case SURF_TYPE_MUD:
    case SURF_TYPE_SAND:
    case SURF_TYPE_SNOW:
      return true;
    default:
      return false;
  }
}

// A bouncing mine thrown into deep water is refused: the throw's line meets water, and nothing lies
// under the water within the planting depth.
bool PlantingRefusedInWater(player_state_t *ps, const weapon_def_t *wd) {
  if (I_stricmp(wd->internalName, "mine_bouncing_betty_mp") || !bg_disableWeaponPlantingInWater ||
      !bg_disableWeaponPlantingInWater->current.enabled)
    return false;
  vec3_t forward, right, up;
  AnglesToVectors(ps->viewangles, forward, right, up);
  // The view direction flattened to the horizontal, for the part of the throw's speed that ignores
  // how far up or down the player looks.
  vec3_t flat = {forward[0], forward[1], 0.0f};
  Vec3Normalize(flat);
  vec3_t dir;
  for (int i = 0; i < 3; ++i)
    dir[i] =
        forward[i] * static_cast<float>(wd->projectileSpeed) + flat[i] * static_cast<float>(wd->projectileSpeedForward);
  // The upward speed is added before normalising, so dir is the direction the throw leaves in, not
  // simply where the player looks.
  dir[2] += static_cast<float>(wd->projectileSpeedUp);
  Vec3Normalize(dir);
  vec3_t eye = {ps->origin[0], ps->origin[1], ps->origin[2] + ps->viewHeightCurrent};
  if (!(ps->eFlags & EF_VEHICLE)) Com_ApplyLeanToPosition(eye, ps->viewangles[1], ps->leanf);
  vec3_t end;
  for (int i = 0; i < 3; ++i) end[i] = eye[i] + dir[i] * 1000.0f;
  trace_t trace{};
  WorldPointTrace(&trace, eye, end, PLANT_TRACE_MASK);
  // Only a line whose first hit is water can be refused. Ground met before the water lets the
  // throw go ahead.
  if (trace.fraction >= 1.0f || !(trace.contents & BG_CONTENTS_WATER)) return false;
  vec3_t hit, below;
  for (int i = 0; i < 3; ++i) hit[i] = eye[i] + (end[i] - eye[i]) * trace.fraction;
  Vec3Copy(hit, below);
  below[2] -= BG_DvarValue(bg_plantInWaterDepth, 0.0f);
  trace_t ground{};
  WorldPointTrace(&ground, hit, below, PLANT_GROUND_MASK);
  // Ground within bg_plantInWaterDepth below the water's surface means shallow water, so the throw
  // is allowed.
  if (ground.fraction < 1.0f || ground.surfaceFlags) return false;
  // The 500 ms keep the weapon busy, so the event is not sent again on each step while the button
  // stays down.
  ps->weaponTime = 500;
  BG_AddMoveEvent(ps, EV_CANNOTPLANT);
  return true;
}

// No round in the clip: a reload begins when stock remains, and the shot does not happen.
bool ClipHasRound(player_state_t *ps, const weapon_def_t *wd) {
  // Only a clip at exactly 0 stops the shot; a weapon without a clip slot passes.
  if (!HasClipSlot(wd) || Clip(ps, wd) != 0) return true;
  // At full aim a noADSAutoReload weapon neither reloads nor reports that it is out of ammunition.
  if (!(wd->noADSAutoReload && ps->fWeaponPosFrac == 1.0f)) {
    if (Stock(ps, wd) > 0) BG_BeginReload(ps);
    else if (!IsGrenadeOrMine(wd)) BG_AddMoveEvent(ps, EV_NOAMMO);
  }
  SetRechamberBit(ps, ps->weapon, false);
  BG_SetWeaponAnimIfChanged(ps, WEAP_IDLE);
  // Held: a delayed shot comes here with the file's fire time, which reaches the int's end.
  if (!IsGrenadeOrMine(wd)) ps->weaponTime = HeldInt(int64_t{ps->weaponTime} + 500);
  return false;
}

void StartFiring(player_state_t *ps, const weapon_def_t *wd) {
  if (IsGrenadeOrMine(wd)) {
    if (!HasClipSlot(wd) || Clip(ps, wd) > 0) {
      // The fuse runs from the moment the grenade is pulled back, so holding it shortens the time
      // left after the throw. weaponTime stays 0 meanwhile, and Shoot sets it when the grenade
      // leaves.
      ps->grenadeTimeLeft = wd->fuseTime;
      BG_StartWeaponAnim(ps, WEAP_HOLD_FIRE);
      BG_AddMoveEventWithParm(ps, EV_PULLBACK_WEAPON, ps->weapon);
    }
    ps->weaponDelay = wd->holdFireTime;
    ps->weaponTime = 0;
  } else {
    ps->weaponDelay = wd->fireDelay;
    ps->weaponTime = wd->fireTime;
    // Held at the int's ends: a fast file's rate may be 0, and a server's aim fraction any float.
    if (wd->adsFire) ps->weaponDelay = TruncToIntClamped((1.0f / wd->adsTransInRate) * (1.0f - ps->fWeaponPosFrac));
    // Set before the shot leaves. CheckRechamber or a reload clears it, so the weapon remembers an
    // unworked bolt even while another one is held.
    if (wd->boltAction) SetRechamberBit(ps, ps->weapon, true);
    // Only the first shot of a run sets the restriction, so the state has to be compared before it
    // becomes firing below. Three bullets at 100 ms with no delay give 300 ms.
    if (ps->weaponstate != WEAPON_FIRING) {
      const int kickBullets =
          ps->fWeaponPosFrac < 1.0f ? wd->hipGunKickReducedKickBullets : wd->adsGunKickReducedKickBullets;
      // In 64 bits and held: the file's count and times reach the int's ends.
      ps->weaponRestrictKickTime = HeldInt(int64_t{kickBullets} * wd->fireTime + wd->fireDelay);
    }
    AnimScriptWeaponEvent(ps, "FIREWEAPON");
  }
  ps->weaponstate = WEAPON_FIRING;
  MarkProneAction(ps);
  if (wd->fireType != WEAPON_FIRETYPE_FULLAUTO) {
    // The first counted shot uses up the mark of a new press, so the same press cannot start a
    // second burst. The count stops at 4, the longest burst there is.
    if (ps->weaponShotCount == 0) ps->weapFlags &= ~WEAPFLAG_NEW_BURST;
    if (ps->weaponShotCount < 4) ++ps->weaponShotCount;
  }
}

void Shoot(player_state_t *ps, const weapon_def_t *wd) {
  const bool sustain = player_sustainAmmo && player_sustainAmmo->current.enabled;
  // On a turret or with player_sustainAmmo on, the shot costs no round.
  if (HasClipSlot(wd) && ps->ammoclip[wd->clipIndex] != -1 && !OnTurret(ps) && !sustain &&
      ps->ammoclip[wd->clipIndex] > 0)
    --ps->ammoclip[wd->clipIndex];
  if (IsGrenadeOrMine(wd)) ps->weaponTime = wd->fireTime;
  // Tested after the round is taken, so the shot that empties the clip is itself the last shot and
  // gets that animation and event.
  const bool lastShot = ClipEmptyLimited(ps, wd);
  if (ps->fWeaponPosFrac > 0.75f) BG_StartWeaponAnim(ps, lastShot ? WEAP_ADS_ATTACK_LASTSHOT : WEAP_ADS_ATTACK);
  else BG_StartWeaponAnim(ps, lastShot ? WEAP_ATTACK_LASTSHOT : WEAP_ATTACK);
  BG_AddMoveEvent(ps, lastShot ? EV_FIRE_WEAPON_LASTSHOT : EV_FIRE_WEAPON);
  BG_HoldBreathFirePenalty(ps, wd);
  BG_AddShotSpread(ps, wd);
  // Out of ammunition is reported at once only when the stock is empty too. Weapons with a
  // detonator are left out, as they may still be used with an empty clip.
  if (lastShot && Stock(ps, wd) == 0 && !wd->hasDetonator && !(ps->weapFlags & WEAPFLAG_CYCLING_DISABLED))
    BG_AddMoveEvent(ps, EV_NOAMMO);
}

// Runs up to twice for one shot: first to start it, then with delayed set when weaponDelay has run
// out. The refusals stand before StartFiring and apply both times, so a delayed shot can still be
// refused.
void FireWeapon(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  if (ps->waterLevel >= 3) return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (wd->weaponType == WEAPTYPE_MINE && !MineSurfaceAccepts(ps)) return;
  if (wd->weaponType == WEAPTYPE_GRENADE && PlantingRefusedInWater(ps, wd)) return;
  if (wd->overheatWeapon && wd->overheatIndex >= 0 && wd->overheatIndex < MAX_WEAPONS &&
      (ps->heatpercent[wd->overheatIndex] >= 100.0f || ps->overheat[wd->overheatIndex]))
    return;
  if (!wd->unlimitedAmmo && !ClipHasRound(ps, wd)) return;
  // The start of a shot runs once; a delayed shot comes back here at the end of its delay.
  if (!delayed) {
    StartFiring(ps, wd);
    // With a delay pending the shot is not fired yet. Without one, the start and the shot fall in
    // the same step.
    if (ps->weaponDelay) return;
  } else if (IsGrenadeOrMine(wd)) {
    AnimScriptWeaponEvent(ps, "FIREWEAPON");
  }
  Shoot(ps, wd);
}

bool FireWanted(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  const int button = IsGrenadeOrMine(wd) && wd->hasDetonator ? BUTTON_THROW : BUTTON_ATTACK;
  bool pressed = (pm->cmd.buttons & button) != 0;
  if (wd->freezeMovementWhenFiring && ps->groundEntityNum == ENTITYNUM_NONE) pressed = false;
  if (wd->canUseInVehicle && DvarOn("g_testForDpadItem")) pressed = false;
  // Letting go of the button does not call off a delayed shot or the rest of a burst. In other
  // cases a released button takes the weapon back to ready.
  if (!pressed && !delayed && !BG_IsBurstInProgress(ps)) {
    if (ps->weaponstate == WEAPON_FIRING) BG_SetWeaponAnimIfChanged(ps, WEAP_IDLE);
    ps->weaponstate = WEAPON_READY;
    return false;
  }
  return true;
}

void CheckFire(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  if (!ps->weapon || !FireWanted(pm, delayed)) return;
  const weapon_def_t *wd = Def(ps->weapon);
  // The pullback is over but attack is still held. A delay of 1 runs out again next step and asks
  // anew, so the grenade leaves in the step after the button is released.
  if (delayed && IsGrenadeOrMine(wd) && !wd->holdButtonToThrow && (pm->cmd.buttons & BUTTON_ATTACK)) {
    ps->weaponDelay = 1;
    return;
  }
  if (!(ps->pm_flags & PMF_FROZEN) && ps->weaponstate != WEAPON_DEPLOYING) FireWeapon(pm, delayed);
}

// ---- switching, sprinting, deploying ----
void CheckWeaponChange(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int state = ps->weaponstate;
  if (ps->waterLevel >= 3 || InRange(state, 13, 21)) return;
  // A running timer blocks the change except in states 6 to 11: rechambering and reloading may be
  // broken off.
  if (ps->weaponTime > 0 && !InRange(state, 6, 11)) return;
  // A pending delayed action blocks it as well, so a reload can be left only once its delay has
  // run out.
  if (ps->weaponDelay > 0 || state == WEAPON_FIRING) return;
  // Ladders and most mantles put the weapon away by changing to weapon 0. Once the hands are empty
  // there is nothing more to do.
  if (MantleLowersWeapon(ps) || (ps->pm_flags & PMF_LADDER)) {
    if (ps->weapon) BG_BeginWeaponChange(ps, 0, true);
    return;
  }
  if (ps->weapFlags & WEAPFLAG_DISABLED) {
    if (ps->weapon) BG_BeginWeaponChange(ps, 0, false);
    return;
  }
  const int requested = CheckedIndex(pm->cmd.weapon);
  const bool quick = (ps->mantleState.flags & MANTLE_JUST_ENDED) != 0;
  const bool busy = (ps->pm_flags & (PMF_RESPAWNED | PMF_FROZEN)) && ps->weapon;
  // In a vehicle only weapons with canUseInVehicle may come up; any other request puts the held
  // weapon away.
  if (ps->eFlags & EF_VEHICLE) {
    if (requested && Def(requested)->canUseInVehicle) {
      if (requested != ps->weapon && state != WEAPON_DEPLOYING && !busy && Owns(ps, requested))
        BG_BeginWeaponChange(ps, requested, quick);
    } else if (ps->weapon) {
      BG_BeginWeaponChange(ps, 0, false);
    }
    return;
  }
  if (requested == ps->weapon) {
    // Asking again for the weapon that is being lowered calls the change off and skips both the
    // drop and a new raise.
    if (state == WEAPON_DROPPING || state == WEAPON_DROPPING_QUICK) {
      ps->weaponstate = WEAPON_READY;
      BG_StartWeaponAnim(ps, WEAP_FORCE_IDLE);
    }
  } else if (state != WEAPON_DEPLOYING && !busy && (!requested || Owns(ps, requested))) {
    // A mounted weapon is not changed directly. The deployed one first loses EF_TURRET, one
    // breaking down is left to finish, and on a turret the breakdown is requested through the flag
    // that CheckDeploy picks up.
    if (state == WEAPON_DEPLOYED) {
      if (!(ps->weapFlags & WEAPFLAG_BREAKING_DOWN)) ps->eFlags &= ~EF_TURRET;
    } else if (state == WEAPON_BREAKING_DOWN) {
    } else if (OnTurret(ps)) {
      ps->weapFlags |= WEAPFLAG_BREAKING_DOWN;
      BG_AddMoveEvent(ps, EV_WEAPON_BREAKING_DOWN);
    } else {
      BG_BeginWeaponChange(ps, requested, quick);
    }
  }
  // Covers a weapon taken from the player while held: it is lowered whatever the command asks for.
  if (ps->weapon && !Owns(ps, ps->weapon)) BG_BeginWeaponChange(ps, 0, false);
}

void CheckSprint(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int state = ps->weaponstate;
  if (ps->waterLevel >= 3 || !pm->cmd.weapon || InRange(state, 1, 6) || InRange(state, 13, 21)) return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (ps->pm_flags & PMF_SPRINTING) {
    // Reload states get this far, so starting to sprint replaces a running reload with the sprint
    // raise.
    if (!InRange(state, 23, 25)) {
      ps->weaponstate = WEAPON_SPRINT_RAISE;
      ps->weaponTime = wd->sprintInTime;
      BG_StartWeaponAnim(ps, WEAP_SPRINT_IN);
    }
  } else if (state == WEAPON_SPRINT_RAISE || state == WEAPON_SPRINT_LOOP) {
    ps->weaponstate = WEAPON_SPRINT_DROP;
    ps->weaponTime = wd->sprintOutTime;
    BG_StartWeaponAnim(ps, WEAP_SPRINT_OUT);
  }
}

void CheckDeploy(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  const int state = ps->weaponstate;
  if (!wd->mountableWeapon || InRange(state, 1, 4) || InRange(state, 16, 21)) return;
  // While the weapon reloads or its clip is empty, the request stays set and is tried again on
  // later steps.
  if ((ps->weapFlags & WEAPFLAG_DEPLOY) && !InRange(state, 7, 11) && !ClipEmptyLimited(ps, wd)) {
    ps->weapFlags &= ~WEAPFLAG_DEPLOY;
    // Deploying needs ground underfoot and no downward speed. The request has already been
    // cleared, so a refusal here needs a new one.
    if (ps->groundEntityNum != ENTITYNUM_NONE && ps->velocity[2] >= 0.0f) {
      ps->weaponstate = WEAPON_DEPLOYING;
      ps->weaponTime = wd->deployTime;
      BG_StartWeaponAnim(ps, WEAP_DEPLOY);
    }
  } else if (ps->weapFlags & WEAPFLAG_BREAKING_DOWN) {
    ps->weapFlags &= ~WEAPFLAG_BREAKING_DOWN;
    ps->weaponstate = WEAPON_BREAKING_DOWN;
    ps->weaponTime = wd->breakdownTime;
    BG_StartWeaponAnim(ps, WEAP_BREAKDOWN);
  }
}

// Reached when both timers have run out, or with delayed set while weaponTime may still be
// running. Each state therefore has to tell its delayed action from its end.
void RunStateHandler(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  switch (ps->weaponstate) {
    case WEAPON_RAISING:
    case WEAPON_RAISING_ALTSWITCH:
      ps->weaponstate = WEAPON_READY;
      BG_StartWeaponAnim(ps, WEAP_IDLE);
      return;
    case WEAPON_DROPPING:
    case WEAPON_DROPPING_QUICK:
      BG_FinishWeaponChange(pm, ps->weaponstate == WEAPON_DROPPING_QUICK);
      return;
    case WEAPON_RELOADING:
    case WEAPON_RELOADING_INTERRUPT:
      // The rounds go in first. ReloadAddAmmo may set a new delay for a bolt, which is why the
      // timers are tested only after it.
      if (delayed) ReloadAddAmmo(ps, wd);
      if (ps->weaponTime > 0 || ps->weaponDelay > 0) return;
      EndReload(pm, wd);
      return;
    case WEAPON_RELOAD_START:
    case WEAPON_RELOAD_START_INTERRUPT:
      if (delayed) ReloadAddAmmo(ps, wd);
      if (ps->weaponTime > 0 || ps->weaponDelay > 0) return;
      EndReloadStart(pm, wd);
      return;
    case WEAPON_RELOAD_END:
      ps->weaponstate = WEAPON_READY;
      BG_StartWeaponAnim(ps, WEAP_IDLE);
      return;
    case WEAPON_SPRINT_RAISE:
      ps->weaponstate = WEAPON_SPRINT_LOOP;
      ps->weaponTime = ps->weaponDelay = 0;
      BG_StartWeaponAnim(ps, WEAP_SPRINT_LOOP);
      return;
    case WEAPON_SPRINT_LOOP:
    case WEAPON_DEPLOYED:
      // These states have no end of their own; CheckSprint, the deploy code or a weapon change
      // moves them on.
      return;
    case WEAPON_SPRINT_DROP:
      BG_ReturnToReady(ps);
      return;
    case WEAPON_DEPLOYING:
      // Only the event is sent here; the state stays as it is.
      BG_AddMoveEvent(ps, EV_WEAPON_FINISH_DEPLOYING);
      return;
    case WEAPON_BREAKING_DOWN:
      BG_ReturnToReady(ps);
      BG_AddMoveEvent(ps, EV_WEAPON_FINISH_BREAKING_DOWN);
      return;
    case WEAPON_SWIM_IN:
      BG_AddMoveEvent(ps, EV_STOP_SOUND_ALIAS);
      if (ps->weapFlags & WEAPFLAG_SWIM_LOWERED) BG_StartWeaponAnim(ps, WEAP_DROP);
      else BG_SetWeaponAnimIfChanged(ps, WEAP_DROP);
      return;
    case WEAPON_SWIM_OUT:
      BG_AddMoveEvent(ps, EV_FOLIAGE_SOUND);
      BG_StartWeaponAnim(ps, WEAP_RAISE);
      return;
    default:
      // The offhand and melee code gets the first say. Only states it does not handle go on to
      // firing.
      if (BG_RunOffhandMeleeState(pm, delayed)) return;
      CheckFire(pm, delayed);
      return;
  }
}
}  // namespace

int BG_WeaponAnimSlot(int weapAnim) {
  static const int slots[32] = {1,  1,  3,  5,  6,  30, 31, 32, 7,  8,  15, 13, 14, 9,  10, 11,
                                12, 17, 16, 19, 18, 21, 20, 22, 23, 24, 4,  27, 28, 29, 25, 26};
  // The toggle bit is taken off first, so both forms of an animation give the same slot: 5 gives
  // 30 with or without it. Numbers outside the table give 0.
  const int anim = weapAnim & ~WEAP_ANIM_TOGGLE_BIT;
  return anim >= 0 && anim < 32 ? slots[anim] : 0;
}

// Flips the toggle bit on each start, so playing the same animation twice still changes weapAnim
// and the second start can be told from the first. The dead start no animations.
void BG_StartWeaponAnim(player_state_t *ps, int anim) {
  if (ps->pm_type >= PM_DEAD) return;
  ps->weapAnim = ((ps->weapAnim & WEAP_ANIM_TOGGLE_BIT) ^ WEAP_ANIM_TOGGLE_BIT) | anim;
}

// For states that run on each step: it keeps an animation that is already playing from being
// restarted.
void BG_SetWeaponAnimIfChanged(player_state_t *ps, int anim) {
  if ((ps->weapAnim & ~WEAP_ANIM_TOGGLE_BIT) != anim) BG_StartWeaponAnim(ps, anim);
}

// Both timers are cleared, so a delayed action still pending is dropped with them. weaponShotCount
// is left alone, because the wait for the button's release depends on it.
void BG_ReturnToReady(player_state_t *ps) {
  ps->weapFlags &= ~WEAPFLAG_OFFHAND_IN_USE;
  ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
  ps->weaponTime = 0;
  ps->weaponDelay = 0;
  ps->weaponstate = WEAPON_READY;
  BG_StartWeaponAnim(ps, WEAP_IDLE);
}

// True between the first and last shot of a burst: for three rounds at counts 1 and 2, not at 0 or
// 3. A single-shot weapon has a limit of 1 and so is not in a burst. While this holds,
// BG_UpdatePlayerWeapon skips sprinting, switching and reloading.
bool BG_IsBurstInProgress(const player_state_t *ps) {
  if (!ps->weapon || !ps->weaponShotCount) return false;
  const weapon_def_t *wd = Def(ps->weapon);
  if (wd->fireType == WEAPON_FIRETYPE_FULLAUTO) return false;
  // Stock returns a reference that can be written to, hence the cast; the value is only read here.
  auto *mutablePs = const_cast<player_state_t *>(ps);
  if (Stock(mutablePs, wd) <= 0 && (HasClipSlot(wd) && Clip(ps, wd) <= 0) && !wd->unlimitedAmmo) return false;
  return ps->weaponShotCount < ShotLimit(wd);
}

bool BG_CanReload(const player_state_t *ps) {
  const weapon_def_t *wd = Def(ps->weapon);
  if (!ps->weapon || !HasClipSlot(wd)) return false;
  auto *mutablePs = const_cast<player_state_t *>(ps);
  if (!Stock(mutablePs, wd)) return false;
  const int clip = Clip(ps, wd);
  const int clipSize = ClipSize(wd);
  if (clip >= clipSize) return false;
  if (wd->noPartialReload) {
    // With noPartialReload the clip has to be empty or have room for a whole reloadAmmoAdd. For a
    // clip of 8 loaded 5 at a time, 3 rounds left allow a reload and 4 do not.
    if (clip == 0) return true;
    return wd->reloadAmmoAdd && wd->reloadAmmoAdd < clipSize && clipSize - clip >= wd->reloadAmmoAdd;
  }
  return true;
}

// Does not test the ammunition itself; callers use BG_CanReload or check clip and stock first.
// From a state not listed here the call does nothing.
void BG_BeginReload(player_state_t *ps) {
  const int state = ps->weaponstate;
  if (!(state == WEAPON_READY || state == WEAPON_FIRING || state == WEAPON_RECHAMBERING || InRange(state, 23, 25)) ||
      !ps->weapon || !BG_IsWeaponIndexValid(ps->weapon))
    return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (!wd->clipOnly) AnimScriptWeaponEvent(ps, "RELOAD");
  // Ends a burst that is under way, so its missing shots are not fired after the reload.
  ps->weaponShotCount = 0;
  BG_AddMoveEvent(ps, EV_RESET_ADS);
  BG_AddMoveEvent(ps, EV_RELOAD_START_NOTIFY);
  MarkProneAction(ps);
  if (wd->segmentedReload && wd->reloadStartTime) {
    BG_StartWeaponAnim(ps, WEAP_RELOAD_START);
    ps->weaponTime = wd->reloadStartTime;
    // The state has to be set before SetAddTime, which takes the start's add time only in the
    // start states.
    ps->weaponstate = WEAPON_RELOAD_START;
    BG_AddMoveEvent(ps, EV_RELOAD_START);
    SetAddTime(ps, wd, false);
    return;
  }
  ReloadProper(ps, wd);
}

// Starts lowering the held weapon; ps->weapon itself changes in BG_FinishWeaponChange. Weapon 0
// asks for empty hands. A change already under way is left alone, so repeated calls do not restart
// the drop.
void BG_BeginWeaponChange(player_state_t *ps, int newWeapon, bool quick) {
  newWeapon = CheckedIndex(newWeapon);
  if ((newWeapon && !Owns(ps, newWeapon)) || ps->weaponstate == WEAPON_DROPPING ||
      ps->weaponstate == WEAPON_DROPPING_QUICK)
    return;
  const weapon_def_t *newDef = Def(newWeapon);
  if (newWeapon && newDef->weaponClass == WEAPCLASS_PISTOL) quick = true;
  // The event carries the reload state being left, so it has to be sent before weaponstate
  // changes.
  if (InRange(ps->weaponstate, 7, 11)) BG_AddMoveEventWithParm(ps, EV_STOP_WEAPON_SOUND, ps->weaponstate);
  // A shot or a loading of rounds still pending must not go off for the next weapon.
  ps->weaponDelay = 0;
  const int held = CheckedIndex(ps->weapon);
  weapon_def_t *oldDef = Def(held);
  if (newWeapon && held && newDef->canUseInVehicle && oldDef->canUseInVehicle) return;
  // With no weapon, one no longer owned, or a grenade with its fuse running there is nothing to
  // lower, so the change can finish without a wait.
  if (!held || !Owns(ps, held) || ps->grenadeTimeLeft > 0) {
    ps->weaponTime = 0;
    ps->grenadeTimeLeft = 0;
    ps->weaponstate = quick ? WEAPON_DROPPING_QUICK : WEAPON_DROPPING;
    MarkProneAction(ps);
    return;
  }
  if (newWeapon && newDef->canUseInVehicle) quick = true;
  bool altSwitch = newWeapon && newWeapon == oldDef->altWeaponIndex;
  // Taken before the launcher is loaded below, because the drop is that of the clip as it was.
  const bool emptyClip = ClipEmptyLimited(ps, oldDef);
  if (altSwitch) {
    // An alternate switch involving a projectile launcher with an empty clip and stock loads it
    // with one round first: the launcher being switched to, or the held one.
    for (const weapon_def_t *launcher : {newDef, static_cast<const weapon_def_t *>(oldDef)}) {
      if (launcher->weaponType == WEAPTYPE_PROJECTILE && HasClipSlot(launcher) && Clip(ps, launcher) == 0 &&
          Stock(ps, launcher) > 0) {
        --Stock(ps, launcher);
        ++ps->ammoclip[launcher->clipIndex];
      }
    }
    // Still empty here means there was no stock to load it from. The launcher then goes down with
    // its empty drop and the matching time, not as an alternate switch.
    if (oldDef->weaponType == WEAPTYPE_PROJECTILE && ClipEmptyLimited(ps, oldDef)) {
      BG_StartWeaponAnim(ps, WEAP_EMPTY_DROP);
      altSwitch = false;
    } else {
      BG_AddMoveEvent(ps, EV_WEAPON_ALT);
      BG_StartWeaponAnim(ps, WEAP_ALTSWITCHFROM);
    }
  } else {
    BG_AddMoveEvent(ps, EV_PUTAWAY_WEAPON);
    if (oldDef->weaponType == WEAPTYPE_PROJECTILE && oldDef->altWeaponIndex) quick = true;
    if (!(ps->pm_flags & PMF_SPRINTING) && !oldDef->noDropsOrRaises)
      BG_StartWeaponAnim(ps, emptyClip ? WEAP_EMPTY_DROP : quick ? WEAP_QUICK_DROP : WEAP_DROP);
    if (!Mantling(ps) && newDef->weaponType != WEAPTYPE_GRENADE && I_stricmp(newDef->internalName, "syrette_mp"))
      AnimScriptWeaponEvent(ps, "DROPWEAPON");
  }
  ps->weaponstate = quick ? WEAPON_DROPPING_QUICK : WEAPON_DROPPING;
  MarkProneAction(ps);
  // The first match wins, so an empty clip outranks a quick drop, and a weapon without drops takes
  // no time at all.
  if (oldDef->noDropsOrRaises) ps->weaponTime = 0;
  else if (altSwitch) ps->weaponTime = oldDef->altDropTime;
  else if (emptyClip) ps->weaponTime = oldDef->emptyDropTime;
  else if (quick) ps->weaponTime = oldDef->quickDropTime;
  else ps->weaponTime = oldDef->dropTime;
}

void BG_FinishWeaponChange(player_move_t *pm, bool quick) {
  player_state_t *ps = pm->ps;
  // The command is read again, so the request at the end of the drop decides and not the one that
  // began it.
  int requested = CheckedIndex(pm->cmd.weapon);
  if (MantleLowersWeapon(ps) || (ps->pm_flags & PMF_LADDER) || !Owns(ps, requested) ||
      (ps->weapFlags & WEAPFLAG_DISABLED) || ((ps->eFlags & EF_VEHICLE) && !Def(requested)->canUseInVehicle))
    requested = 0;
  const int oldWeapon = CheckedIndex(ps->weapon);
  const weapon_def_t *oldDef = Def(oldWeapon);
  const weapon_def_t *newDef = Def(requested);
  // An alternate mode always goes back through its parent.
  if (oldWeapon && oldDef->inventoryType == WEAPINVENTORY_ALTMODE && requested != oldDef->altWeaponIndex &&
      !(requested && newDef->playerAnimType == bg_briefcaseAnimType) && !(requested && newDef->canUseInVehicle) &&
      !(requested && newDef->weaponType == WEAPTYPE_GRENADE && DvarOn("rifleGrenadeSwitchFix"))) {
    ps->weapon = oldDef->altWeaponIndex;
    // The parent becomes the held weapon and a second change starts from it. The state has to
    // leave dropping first, as BG_BeginWeaponChange ignores calls made in that state.
    ps->weaponstate = WEAPON_READY;
    BG_BeginWeaponChange(ps, requested, quick);
    return;
  }
  ps->weapon = requested;
  if (requested == oldWeapon) {
    ps->weaponstate = WEAPON_READY;
    BG_StartWeaponAnim(ps, WEAP_IDLE);
    return;
  }
  // Read before the bit is set on the next line; the other way round, no weapon would get its
  // first raise.
  const bool raisedBefore = requested && ((ps->weaponold[requested >> 5] >> (requested & 31)) & 1);
  if (requested) ps->weaponold[requested >> 5] |= 1 << (requested & 31);
  const bool altSwitch = requested && oldDef->altWeaponIndex == requested;
  if ((!oldWeapon && newDef->weaponType == WEAPTYPE_PROJECTILE) || newDef->canUseInVehicle || oldDef->canUseInVehicle)
    quick = true;
  int raiseTime = 0;
  int anim = WEAP_IDLE;
  float spread = ps->aimSpreadScale;
  if (altSwitch) {
    raiseTime = newDef->altRaiseTime;
    anim = WEAP_ALTSWITCHTO;
    // An alternate switch spoils the aim less than a full change: spread 40 becomes 128 and 200
    // stays, while any other change gives 255.
    if (spread < 128.0f) spread = 128.0f;
  } else {
    if (!newDef->noDropsOrRaises) {
      // An empty clip comes before the first raise, so a new weapon without rounds comes up by its
      // empty raise.
      if (ClipEmptyLimited(ps, newDef)) {
        raiseTime = newDef->emptyRaiseTime;
        anim = WEAP_EMPTY_RAISE;
      } else if (raisedBefore) {
        raiseTime = quick ? newDef->quickRaiseTime : newDef->raiseTime;
        anim = quick ? WEAP_QUICK_RAISE : WEAP_RAISE;
      } else {
        raiseTime = newDef->firstRaiseTime;
        anim = WEAP_FIRST_RAISE;
      }
    }
    if (oldWeapon) {
      BG_AddMoveEvent(ps, raisedBefore ? EV_RAISE_WEAPON : EV_FIRST_RAISE_WEAPON);
      AnimScriptWeaponEvent(ps, "RAISEWEAPON");
    }
    spread = 255.0f;
  }
  ps->aimSpreadScale = spread;
  MarkProneAction(ps);
  // A weapon without drops or raises comes up at once, also as an alternate: it ends ready.
  if (newDef->noDropsOrRaises) {
    ps->weaponTime = 0;
    ps->weaponstate = WEAPON_READY;
    BG_StartWeaponAnim(ps, WEAP_IDLE);
  } else {
    ps->weaponTime = raiseTime;
    ps->weaponstate = altSwitch ? WEAPON_RAISING_ALTSWITCH : WEAPON_RAISING;
    BG_StartWeaponAnim(ps, anim);
  }
  // A clipOnly weapon with nothing left is taken away, but only now that another is held. One with
  // a detonator stays, since its charges may still have to be set off.
  if (oldWeapon && Owns(ps, oldWeapon) && oldDef->clipOnly && HasClipSlot(oldDef) &&
      ps->ammoclip[oldDef->clipIndex] == 0 && Stock(ps, oldDef) == 0 && !oldDef->hasDetonator)
    BG_TakePlayerWeapon(ps, oldWeapon, false);
}

// Runs the change check on its own. Unlike BG_UpdatePlayerWeapon it does not stop on EF_TURRET, so
// a mounted weapon can be asked to break down here.
void BG_UpdateWeaponChange(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (ps->pm_type >= PM_DEAD) {
    ps->weapon = 0;
    return;
  }
  if ((ps->pm_flags & PMF_RESPAWNED) || (ps->eFlags & EF_VEHICLE)) return;
  if (!BG_IsBurstInProgress(ps)) CheckWeaponChange(pm);
}

// This is more than a question: in states other than those listed, it resets the weapon to ready
// before saying yes.
bool BG_IsWeaponStateProneSafe(player_state_t *ps) {
  const int state = ps->weaponstate;
  if (InRange(state, 0, 4) || InRange(state, 6, 11)) return true;
  if (state == WEAPON_FIRING || InRange(state, 13, 21)) return false;
  BG_ReturnToReady(ps);
  return true;
}

// One step of the held weapon. The timers run first, then the checks that may change the state,
// then the handler of the state that results. Moving a check changes which action wins when
// several are asked for in one step.
void BG_UpdatePlayerWeapon(player_move_t *pm, player_move_locals_t *pml) {
  if (bg_pmoveStageHook) bg_pmoveStageHook(pm, "BG_UpdatePlayerWeapon");
  player_state_t *ps = pm->ps;
  if (ps->pm_type >= PM_DEAD) {
    ps->weapon = 0;
    return;
  }
  if ((ps->pm_flags & PMF_RESPAWNED) || (ps->eFlags & EF_TURRET)) return;
  // An index past the registry (from a command or a stale state) is held as no weapon.
  if (!BG_IsWeaponIndexValid(ps->weapon)) ps->weapon = 0;
  bool timersRan = false;
  bool delayed = false;
  if (ps->waterLevel >= 3) {
    delayed = UpdateWeaponTimers(pm, pml);
    // Deep water counts the timers here because the melee check needs their result. timersRan
    // keeps them from being counted twice in one step.
    timersRan = true;
    if (!BG_IsBurstInProgress(ps)) BG_CheckMelee(pm, delayed);
    if (ps->weaponstate == WEAPON_SWIM_IN) {
      // The flag lasts one step after the weapon is lowered. The step after that clears it and
      // goes on; later steps under water end here.
      if (!(ps->weapFlags & WEAPFLAG_SWIM_LOWERED)) return;
      ps->weapFlags &= ~WEAPFLAG_SWIM_LOWERED;
    } else if (!(ps->weaponstate == WEAPON_MELEE_SWING || ps->weaponstate == WEAPON_MELEE_RECOVER ||
                 InRange(ps->weaponstate, 16, 20))) {
      ps->weaponstate = WEAPON_SWIM_IN;
      ps->weapFlags |= WEAPFLAG_SWIM_LOWERED;
    }
  } else if (ps->weaponstate == WEAPON_SWIM_IN) {
    // Leaving the water takes two steps: this one plays the raise through the state handler, and
    // the next makes the weapon ready.
    ps->weaponstate = WEAPON_SWIM_OUT;
  } else if (ps->weaponstate == WEAPON_SWIM_OUT) {
    ps->weaponstate = WEAPON_READY;
  }
  BG_UpdateAimDownSight(pm, pml);
  BG_UpdateHoldBreathTimer(ps, Def(BG_CurrentWeaponOfMove(pm)), &pm->cmd, pml->msec, pml->frametime);
  if (BG_UpdateGrenadeFuse(pm, pml)) return;
  const weapon_def_t *wd = Def(ps->weapon);
  // Out of deep water this comes before the timers, whose wait for a released button ends when a
  // new press is marked.
  if (InRange(wd->fireType, 1, 4) && Attack(pm->cmd) && !Attack(pm->oldcmd)) ps->weapFlags |= WEAPFLAG_NEW_BURST;
  if (!timersRan) delayed = UpdateWeaponTimers(pm, pml);
  // The checks are skipped until the burst is over, so nothing can cut into its remaining shots.
  if (!BG_IsBurstInProgress(ps)) {
    CheckSprint(pm);
    CheckDeploy(pm);
    BG_CheckOffhand(pm);
    CheckWeaponChange(pm);
    CheckReload(pm);
    BG_CheckMelee(pm, delayed);
    BG_CheckDetonate(pm);
    BG_CheckHoldToThrow(pm);
  }
  if (CheckRechamber(pm, delayed)) return;
  // Crawling without full aim, and states 13 to 15, set the spread to its widest on each step they
  // last.
  if ((Prone(ps) && (pm->cmd.forwardmove || pm->cmd.rightmove) && ps->fWeaponPosFrac != 1.0f) ||
      InRange(ps->weaponstate, 13, 15))
    ps->aimSpreadScale = 255.0f;
  // A delayed action goes through although weaponTime is still running; that is how rounds are
  // loaded and delayed shots leave in the middle of their animation.
  if (!delayed && (ps->weaponTime > 0 || ps->weaponDelay > 0)) return;
  RunStateHandler(pm, delayed);
}

// Movement's questions about the held weapon.
bool BG_WeaponFreezesMovementWhenFiring(int weapon) {
  // Like the questions below, weapon 0 and an index past the registry answer false.
  return weapon > 0 && BG_IsWeaponIndexValid(weapon) && Def(weapon)->freezeMovementWhenFiring;
}
bool BG_WeaponHasAdsOverlayReticle(int weapon) {
  return weapon > 0 && BG_IsWeaponIndexValid(weapon) && Def(weapon)->adsOverlayReticle != 0;
}
bool BG_WeaponBlocksProne(int weapon) {
  return weapon > 0 && BG_IsWeaponIndexValid(weapon) && Def(weapon)->blocksProne;
}
bool BG_ClipIsEmpty(const player_state_t *ps, int weapon) {
  if (weapon <= 0 || !BG_IsWeaponIndexValid(weapon)) return false;
  const weapon_def_t *wd = Def(weapon);
  // Unlike ClipEmptyLimited, this does not look at unlimitedAmmo: such a weapon with 0 in its clip
  // counts as empty here.
  return HasClipSlot(wd) && ps->ammoclip[wd->clipIndex] == 0;
}
bool BG_WeaponIsOverheated(const player_state_t *ps, int weapon) {
  if (weapon <= 0 || !BG_IsWeaponIndexValid(weapon)) return false;
  const weapon_def_t *wd = Def(weapon);
  // Only the overheat mark is read. FireWeapon also refuses at a heat of 100 or more, so a shot
  // may be refused while this still says false.
  return wd->overheatWeapon && wd->overheatIndex >= 0 && wd->overheatIndex < MAX_WEAPONS &&
         ps->overheat[wd->overheatIndex];
}
