// Offhand weapons, melee and detonators: the parts of the weapon step that use a second weapon
// beside the held one (grenades thrown with their own buttons, a grenade thrown back), melee
// attacks with the bayonet lunge, and remote detonators. Both sides run the same code.
#include "bgame/bg_weapons_local.h"

namespace {
constexpr int WEAPFLAG_DISABLED = 0x80;
constexpr int WEAPFLAG_OFFHAND_DISABLED = 0x100;
constexpr int WEAPFLAG_SWIM_LOWERED = 0x2000;
constexpr int BUTTON_FRAG = 0x4000;
constexpr int BUTTON_SECONDARY_GRENADE = 0x8000;
// Either button keeps a grenade in the hand, whichever one readied it.
constexpr int BUTTON_GRENADES = BUTTON_FRAG | BUTTON_SECONDARY_GRENADE;
// The swing begins this long before the lunge runs out; BG_StartMelee subtracts it from the charge
// time.
constexpr int LUNGE_LEAD_MS = 180;
constexpr int BAYONET_RECOVER_MS = 300;

// Both ends count. The checks on weaponstate pass ranges of states, so they rest on the order of
// the state values: a state added or moved within a range changes what these checks block.
bool InRange(int v, int lo, int hi) { return v >= lo && v <= hi; }
weapon_def_t *Def(int weapon) { return BG_GetWeaponDef(weapon); }
bool IsGrenadeOrMine(const weapon_def_t *wd) {
  return wd->weaponType == WEAPTYPE_GRENADE || wd->weaponType == WEAPTYPE_MINE;
}
bool Owns(const player_state_t *ps, int weapon) { return BG_PlayerHasWeaponChecked(weapon, ps); }
// Guards the ammoclip index; a weapon without a slot fails the test.
bool HasClipSlot(const weapon_def_t *wd) { return wd->clipIndex >= 0 && wd->clipIndex < MAX_WEAPONS; }
bool HasAmmoSlot(const weapon_def_t *wd) { return wd->ammoIndex >= 0 && wd->ammoIndex < MAX_WEAPONS; }
// Chooses the empty animations. Unlimited ammo or no clip slot counts as not empty here.
bool ClipEmptyLimited(const player_state_t *ps, const weapon_def_t *wd) {
  return !wd->unlimitedAmmo && HasClipSlot(wd) && ps->ammoclip[wd->clipIndex] == 0;
}
void MarkProneAction(player_state_t *ps) {
  if (ps->pm_flags & PMF_PRONE) ps->pm_flags |= PMF_PRONEMOVE_OVERRIDDEN;
}
bool ThrowingBack(const player_state_t *ps) { return ps->throwBackGrenadeOwner != ENTITYNUM_NONE; }

// The offhand weapon in use: the chosen one, or the frag grenade while a grenade is thrown back.
int OffhandWeapon(const player_state_t *ps) {
  // A grenade thrown back overrides offHandIndex without changing it, so the player's own choice
  // returns once the owner is cleared. A result of 0 means there is nothing to use.
  if (ThrowingBack(ps)) return BG_FindWeaponIndexForName("frag_grenade_mp");
  return BG_IsWeaponIndexValid(ps->offHandIndex) ? ps->offHandIndex : 0;
}

void AnimEvent(player_state_t *ps, int event) {
  if (ps->pm_type < PM_DEAD) BG_AnimScriptEvent(ps, event, false, false);
}

// The held weapon comes back up after an offhand throw.
void RaiseHeldWeapon(player_state_t *ps) {
  // With empty hands there is nothing to raise, so no animation starts and a delay of 1 is all
  // that is left to wait.
  if (!ps->weapon) {
    ps->weaponTime = 0;
    ps->weaponDelay = 1;
  } else {
    const weapon_def_t *held = Def(ps->weapon);
    ps->weaponTime = held->quickRaiseTime;
    BG_StartWeaponAnim(ps, ClipEmptyLimited(ps, held) ? WEAP_EMPTY_RAISE : WEAP_QUICK_RAISE);
  }
  ps->weapFlags &= ~WEAPFLAG_OFFHAND_IN_USE;
  ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
  ps->throwBackGrenadeTimeLeft = 0;
  // Must be cleared here, or OffhandWeapon would go on answering with the frag grenade after the
  // throw.
  ps->throwBackGrenadeOwner = ENTITYNUM_NONE;
  ps->weaponstate = WEAPON_OFFHAND_RAISE;
}

// Only grenades and mines with a class can be used from the offhand.
void CheckOffhandWeapon(const weapon_def_t *wd) {
  // A wrong weapon definition is an error that ends the game session, not a case to play on with:
  // ERR_DROP does not return here.
  if (!IsGrenadeOrMine(wd))
    Com_Error(ERR_DROP, "\x15[%s] Only grenades and mines are currently supported for off hand use\n",
              wd->internalName);
  if (wd->offhandClass == OFFHAND_CLASS_NONE) Com_Error(ERR_DROP, "\x15[%s] No offhand class set\n", wd->internalName);
}

void ReadyOffhand(player_state_t *ps) {
  if (ps->waterLevel >= 3) return;
  const int weapon = OffhandWeapon(ps);
  if (!weapon) {
    BG_ReturnToReady(ps);  // nothing to ready (no offhand chosen, or no frag grenade to throw back)
    return;
  }
  const weapon_def_t *wd = Def(weapon);
  // The class check and the prepare event concern the player's own choice, so a grenade thrown
  // back skips both and gets another animation.
  if (!ThrowingBack(ps)) CheckOffhandWeapon(wd);
  ps->weaponstate = WEAPON_OFFHAND_PREPARE;
  ps->weapFlags |= WEAPFLAG_OFFHAND_IN_USE;
  ps->weaponTime = wd->holdFireTime;
  ps->weaponDelay = 0;
  if (!ThrowingBack(ps)) {
    BG_AddMoveEventWithParm(ps, EV_PREP_OFFHAND, ps->offHandIndex);
    BG_StartWeaponAnim(ps, WEAP_HOLD_FIRE);
  } else {
    BG_StartWeaponAnim(ps, WEAP_ALTSWITCHTO);
  }
  MarkProneAction(ps);
}

void OffhandPrepared(player_state_t *ps) {
  ps->weapFlags |= WEAPFLAG_OFFHAND_IN_USE;
  ps->weaponstate = WEAPON_OFFHAND_HOLD;
  ps->weaponTime = 0;
  ps->weaponDelay = 0;
  // The fuse starts full when the player's own grenade is ready. One thrown back keeps the time it
  // has left, so catching it does not renew it.
  if (!ThrowingBack(ps)) ps->grenadeTimeLeft = Def(OffhandWeapon(ps))->fuseTime;
}

void OffhandHold(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(OffhandWeapon(ps));
  // The grenade stays in the hand while a grenade button is down in both this command and the
  // last. Weapons with holdButtonToThrow go straight on to the throw, as their release was already
  // watched during the prepare state.
  if (!wd->holdButtonToThrow && (pm->cmd.buttons & BUTTON_GRENADES) && (pm->oldcmd.buttons & BUTTON_GRENADES)) {
    ps->weaponDelay = 1;  // still cooking in the hand
    return;
  }
  ps->weaponstate = WEAPON_OFFHAND_FIRE;
  ps->weaponTime = wd->fireTime;
  ps->weaponDelay = wd->fireDelay;
  ps->weapFlags |= WEAPFLAG_OFFHAND_IN_USE;
  BG_StartWeaponAnim(ps, WEAP_ATTACK);
  AnimEvent(ps, ANIM_EVENT_FIREWEAPON);
}

void OffhandThrow(player_state_t *ps) {
  if (ps->waterLevel >= 3) {
    // Deep water: the grenade drops from the hand and the weapon stays lowered.
    BG_AddMoveEventWithParm(ps, EV_GRENADE_DROP, ps->offHandIndex);
    // This path does not pass through WEAPON_OFFHAND_END, so the flags RaiseHeldWeapon would clear
    // are cleared here.
    ps->pm_flags &= ~PMF_PRONEMOVE_OVERRIDDEN;
    ps->weaponstate = WEAPON_SWIM_IN;
    ps->weapFlags = (ps->weapFlags & ~WEAPFLAG_OFFHAND_IN_USE) | WEAPFLAG_SWIM_LOWERED;
    return;
  }
  const int weapon = OffhandWeapon(ps);
  BG_AddMoveEventWithParm(ps, EV_USE_OFFHAND, weapon);
  // A grenade thrown back costs no ammo. For the player's own, the empty event needs both clip and
  // stock to be out; otherwise the clip pays.
  if (!ThrowingBack(ps)) {
    const weapon_def_t *wd = Def(weapon);
    const bool clipEmpty = !HasClipSlot(wd) || ps->ammoclip[wd->clipIndex] <= 0;
    const bool stockEmpty = !HasAmmoSlot(wd) || ps->ammo[wd->ammoIndex] <= 0;
    if (clipEmpty && stockEmpty) BG_AddMoveEvent(ps, EV_EMPTY_OFFHAND);
    else BG_ConsumeClipAmmo(ps, weapon);
  }
  ps->weapFlags |= WEAPFLAG_OFFHAND_IN_USE;
  ps->weaponstate = WEAPON_OFFHAND_END;
}

// The second half of a lunge. BG_StartMelee already played the player's attack animation when the
// lunge began, so only the weapon's own animation and the swipe event start here.
void MeleeSwing(player_state_t *ps, const weapon_def_t *wd) {
  ps->weaponTime = wd->meleeChargeTime;
  ps->weaponDelay = wd->meleeChargeDelay;
  BG_StartWeaponAnim(ps, WEAP_MELEE_CHARGE);
  ps->weaponstate = WEAPON_MELEE_SWING;
  BG_AddMoveEvent(ps, EV_MELEE_SWIPE);
  MarkProneAction(ps);
}

void MeleeRecover(player_state_t *ps, const weapon_def_t *wd) {
  // Three ways out of a swing: a bayonet waits a fixed 300 ms, a weapon without a knife model is
  // ready at once, and one with a knife model has to be raised again.
  if (wd->bayonet) {
    ps->weaponstate = WEAPON_MELEE_RAISE;
    ps->weaponTime = BAYONET_RECOVER_MS;
    return;
  }
  if (!wd->knifeModel) {
    BG_ReturnToReady(ps);
    return;
  }
  ps->weaponstate = WEAPON_MELEE_RAISE;
  ps->weaponTime = wd->quickRaiseTime;
  ps->weaponDelay = 0;
  if (ps->waterLevel < 3) BG_StartWeaponAnim(ps, WEAP_QUICK_RAISE);
  MarkProneAction(ps);
}

bool HasMeleeAnim(const weapon_def_t *wd) {
  // A missing name and an empty one both mean that the weapon has no melee attack, and
  // BG_CheckMelee then refuses it.
  const char *anim = wd->animNames[BG_WeaponAnimSlot(WEAP_MELEE_ATTACK)];
  return anim && *anim;
}
}  // namespace

int BG_GetViewmodelWeaponIndex(const player_state_t *ps) { return BG_GetHeldWeapon(ps); }

void BG_ConsumeClipAmmo(player_state_t *ps, int weapon) {
  if (!BG_IsWeaponIndexValid(weapon)) return;
  const weapon_def_t *wd = Def(weapon);
  // Takes from the clip alone and stops at 0, so a call on an empty clip changes nothing.
  if (HasClipSlot(wd) && ps->ammoclip[wd->clipIndex] > 0) --ps->ammoclip[wd->clipIndex];
}

// Starts a throw from the grenade buttons. It sets up the first state and its timers;
// BG_RunOffhandMeleeState then carries the throw through.
void BG_CheckOffhand(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *held = Def(ps->weapon);
  // The last range keeps a throw in progress from being started over while its button is still
  // down.
  if (ps->waterLevel >= 3 || (ps->eFlags & (EF_TURRET | EF_VEHICLE)) ||
      (ps->weapFlags & (WEAPFLAG_DISABLED | WEAPFLAG_OFFHAND_DISABLED)) || (ps->pm_flags & PMF_SPRINTING) ||
      (ps->weapon && IsGrenadeOrMine(held) && (pm->cmd.buttons & BUTTON_ATTACK)) ||
      InRange(ps->weaponstate, WEAPON_OFFHAND_INIT, WEAPON_OFFHAND_END))
    return;
  // The command's choice is taken only if the player owns that weapon, since the client may send
  // any index.
  if (Owns(ps, pm->cmd.offHandIndex)) ps->offHandIndex = pm->cmd.offHandIndex;
  int offhandClass;
  // The frag button wins when both are down.
  if (pm->cmd.buttons & BUTTON_FRAG) offhandClass = OFFHAND_CLASS_FRAG_GRENADE;
  else if (pm->cmd.buttons & BUTTON_SECONDARY_GRENADE)
    offhandClass = ps->offhandSecondary ? OFFHAND_CLASS_FLASH_GRENADE : OFFHAND_CLASS_SMOKE_GRENADE;
  else return;
  const int weapon = BG_GetAvailableOffhandOfClass(ps, offhandClass);
  if (!weapon) {
    BG_AddMoveEvent(ps, EV_EMPTY_OFFHAND);
    // The hint goes out when BG_GetFirstOffhandOfClass finds a weapon of the class though none was
    // available; otherwise the player gets the empty event alone.
    if (BG_GetFirstOffhandOfClass(ps, offhandClass))
      BG_AddMoveEvent(
          ps, offhandClass == OFFHAND_CLASS_FRAG_GRENADE ? EV_NO_FRAG_GRENADE_HINT : EV_NO_SPECIAL_GRENADE_HINT);
    return;
  }
  BG_AddMoveEventWithParm(ps, EV_SWITCH_OFFHAND, weapon);
  ps->offHandIndex = weapon;
  CheckOffhandWeapon(Def(weapon));
  // The held weapon has to go down first, so WEAPON_OFFHAND_INIT waits out the drop and
  // ReadyOffhand runs when that state is handled. A weapon still coming up from the last throw is
  // not dropped again: with no cursor hint, the grenade is readied at once.
  if (ps->cursorHintEntIndex != ENTITYNUM_NONE || (ps->weapon && ps->weaponstate != WEAPON_OFFHAND_RAISE)) {
    ps->weapFlags &= ~WEAPFLAG_OFFHAND_IN_USE;
    ps->weaponstate = WEAPON_OFFHAND_INIT;
    ps->weaponDelay = 0;
    // Choosing an own grenade gives up one that was to be thrown back, or OffhandWeapon would
    // ignore the new choice.
    ps->throwBackGrenadeOwner = ENTITYNUM_NONE;
    BG_AddMoveEvent(ps, EV_RESET_ADS);
    ps->pm_flags &= ~PMF_SIGHT_AIMING;
    if (!ps->weapon) {
      ps->weaponTime = 100;
    } else {
      ps->weaponTime = held->quickDropTime;
      BG_StartWeaponAnim(ps, ClipEmptyLimited(ps, held) ? WEAP_EMPTY_DROP : WEAP_QUICK_DROP);
    }
    return;
  }
  ReadyOffhand(ps);
}

// Returns true in the step the grenade goes off in the hand. The fuse runs down only for weapons
// with cookOffHold: with 40 left and a step of 50 it reaches -10 and goes off.
bool BG_UpdateGrenadeFuse(player_move_t *pm, const player_move_locals_t *pml) {
  player_state_t *ps = pm->ps;
  const int weapon = BG_GetViewmodelWeaponIndex(ps);
  if (!weapon || !BG_IsWeaponIndexValid(weapon)) return false;
  const weapon_def_t *wd = Def(weapon);
  if (!IsGrenadeOrMine(wd) || ps->grenadeTimeLeft <= 0) return false;
  if (wd->cookOffHold) ps->grenadeTimeLeft -= pml->msec;
  // Deep water forces the throw state, where OffhandThrow drops the grenade. Returning here comes
  // before the test below, so the grenade does not go off in this step.
  if (ps->waterLevel >= 3 && (ps->weapFlags & WEAPFLAG_OFFHAND_IN_USE) && ps->weaponstate == WEAPON_OFFHAND_HOLD) {
    ps->weaponstate = WEAPON_OFFHAND_FIRE;
    return false;
  }
  if (ps->grenadeTimeLeft >= 1) return false;
  // Any value of 0 or less stops the check at the top, so the event is sent once.
  ps->grenadeTimeLeft = -1;
  BG_AddMoveEventWithParm(ps, EV_GRENADE_SUICIDE, weapon);
  if (!ThrowingBack(ps)) BG_ConsumeClipAmmo(ps, weapon);
  return true;
}

// Reads the charge flag and distance, so BG_StartMeleeCharge must have run for this attack first.
void BG_StartMelee(player_state_t *ps) {
  const weapon_def_t *wd = Def(ps->weapon);
  const bool charge = (ps->pm_flags & PMF_MELEE_CHARGE) != 0;
  if (!charge) {
    ps->weaponTime = wd->meleeTime;
    ps->weaponDelay = wd->meleeDelay;
    BG_StartWeaponAnim(ps, WEAP_MELEE_ATTACK);
  } else {
    float velocity[2];
    int time = 0;
    // The velocity is thrown away; only the time is wanted, and BG_UpdateMeleeCharge does the
    // moving.
    BG_CalcMeleeChargeVelocity(ps, velocity, &time);
    if (time > 200 && wd->bayonet) {
      // The lunge: the swing starts when the target is nearly reached.
      ps->weaponstate = WEAPON_MELEE_CHARGE;
      // With the fallback friction of 1200 and bayonet distance of 65, a target at 200 leaves 135
      // to cover: the speed is about 569, the time 474 ms, and the swing starts after 294. The
      // test for more than 200 keeps this difference above 0.
      ps->weaponTime = ps->weaponDelay = time - LUNGE_LEAD_MS;
      AnimEvent(ps, ANIM_EVENT_MELEEATTACK);
      return;
    }
    ps->weaponTime = wd->meleeChargeTime;
    ps->weaponDelay = wd->meleeChargeDelay;
    BG_StartWeaponAnim(ps, WEAP_MELEE_CHARGE);
  }
  if (!wd->knifeModel) AnimEvent(ps, ANIM_EVENT_MELEEATTACK);
  else AnimEvent(ps, charge ? ANIM_EVENT_KNIFE_MELEE_CHARGE : ANIM_EVENT_KNIFE_MELEE);
  ps->weaponstate = WEAPON_MELEE_SWING;
  BG_AddMoveEvent(ps, EV_MELEE_SWIPE);
  MarkProneAction(ps);
}

// The press is tested last against the state of the weapon, and a refused press is not remembered:
// the button has to be let go and pressed again.
void BG_CheckMelee(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  const int state = ps->weaponstate;
  if (InRange(state, WEAPON_MELEE_SWING, WEAPON_OFFHAND_RAISE) || !ps->weapon) return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (!wd->meleeDamage || !HasMeleeAnim(wd) || delayed) return;
  // A running delay blocks the attack except during a reload, which melee may interrupt.
  if (ps->weaponDelay && !InRange(state, WEAPON_RELOADING, WEAPON_RELOAD_END)) return;
  if (!(pm->cmd.buttons & BUTTON_MELEE) || (pm->oldcmd.buttons & BUTTON_MELEE)) return;
  // No melee while a weapon with a scope overlay is even partly raised to the eye.
  if (ps->fWeaponPosFrac > 0.0f && wd->adsOverlayReticle) return;
  if (InRange(state, WEAPON_RAISING, WEAPON_DROPPING_QUICK)) return;
  // Sets or clears the charge for this attack; BG_StartMelee reads the result to choose between
  // stab and lunge.
  BG_StartMeleeCharge(pm);
  BG_StartMelee(ps);
}

void BG_CheckDetonate(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  const int state = ps->weaponstate;
  // The second range includes WEAPON_DETONATING itself, so holding attack does not restart the
  // timers.
  if (!ps->weapon || InRange(state, WEAPON_RAISING, WEAPON_RELOAD_END) ||
      InRange(state, WEAPON_MELEE_SWING, WEAPON_DETONATING))
    return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (!IsGrenadeOrMine(wd) || !wd->hasDetonator || !(pm->cmd.buttons & BUTTON_ATTACK)) return;
  ps->weaponstate = WEAPON_DETONATING;
  ps->weaponTime = wd->detonateTime;
  ps->weaponDelay = wd->detonateDelay;
  BG_StartWeaponAnim(ps, WEAP_DETONATE);
}

void BG_CheckHoldToThrow(player_move_t *pm) {
  player_state_t *ps = pm->ps;
  if (ps->weaponstate == WEAPON_OFFHAND_PREPARE) {
    // Letting go before the grenade is ready cancels the throw: the held weapon comes back and no
    // ammo is spent.
    if (Def(OffhandWeapon(ps))->holdButtonToThrow && !(pm->cmd.buttons & BUTTON_GRENADES)) RaiseHeldWeapon(ps);
    return;
  }
  if (ps->weaponstate != WEAPON_FIRING || !ps->weapon) return;
  const weapon_def_t *wd = Def(ps->weapon);
  if (IsGrenadeOrMine(wd) && wd->holdButtonToThrow && !(pm->cmd.buttons & BUTTON_ATTACK)) {
    BG_ReturnToReady(ps);
    // The toggle bit is carried over from the current animation while the rest is replaced by the
    // idle.
    ps->weapAnim = (ps->weapAnim & WEAP_ANIM_TOGGLE_BIT) | WEAP_FORCE_IDLE;
  }
}

// Runs one step of the current state and returns false for states it does not handle. A lunge goes
// from charge to swing to recover; a throw goes from init through prepare, hold, fire and end to
// the raise. Each handler sets the next state, and most set the timers too.
bool BG_RunOffhandMeleeState(player_move_t *pm, bool delayed) {
  player_state_t *ps = pm->ps;
  const weapon_def_t *wd = Def(ps->weapon);
  switch (ps->weaponstate) {
    case WEAPON_MELEE_CHARGE:
      MeleeSwing(ps, wd);
      return true;
    case WEAPON_MELEE_SWING:
      // The game resolves the hit on this event.
      ps->weaponstate = WEAPON_MELEE_RECOVER;
      BG_AddMoveEvent(ps, EV_FIRE_MELEE);
      MarkProneAction(ps);
      return true;
    case WEAPON_MELEE_RECOVER:
      MeleeRecover(ps, wd);
      return true;
    case WEAPON_OFFHAND_INIT:
      ReadyOffhand(ps);
      return true;
    case WEAPON_OFFHAND_PREPARE:
      OffhandPrepared(ps);
      return true;
    case WEAPON_OFFHAND_HOLD:
      OffhandHold(pm);
      return true;
    case WEAPON_OFFHAND_FIRE:
      OffhandThrow(ps);
      return true;
    case WEAPON_OFFHAND_END:
      RaiseHeldWeapon(ps);
      return true;
    case WEAPON_DETONATING:
      // The event follows the delay and the return to ready follows both timers, so with a delay
      // shorter than the time the charge goes off before the animation is over.
      if (delayed && ps->weapon) BG_AddMoveEvent(ps, EV_DETONATE);
      if (ps->weaponTime <= 0 && ps->weaponDelay <= 0) BG_ReturnToReady(ps);
      return true;
    default:
      return false;  // 15 and 21 are ready
  }
}
