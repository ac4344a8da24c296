// Ammunition rules and item pickups: how much a player may carry, how much room is left, which
// offhand weapon of a class is ready, taking a weapon away, and whether an item may be grabbed.
// The same code runs for the server's touches and the client's prediction.
#include <climits>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"

namespace {
constexpr int WEAPFLAG_DISABLED = 0x80;
constexpr int ITEM_INDEX_MAX = BG_ITEM_TABLE_SIZE - 1;

bool SlotOk(int index) { return index >= 0 && index < MAX_WEAPONS; }
int Clip(const player_state_t *ps, const weapon_def_t *wd) {
  return SlotOk(wd->clipIndex) ? ps->ammoclip[wd->clipIndex] : 0;
}
int Stock(const player_state_t *ps, const weapon_def_t *wd) {
  return SlotOk(wd->ammoIndex) ? ps->ammo[wd->ammoIndex] : 0;
}
bool Owned(const player_state_t *ps, int weapon) { return BG_PlayerHasWeaponChecked(weapon, ps); }
bool HasSharedCap(const weapon_def_t *wd) { return wd->sharedAmmoCapIndex > 0 && wd->sharedAmmoCap > 0; }

// The owned weapons of one shared cap, each clip (clip-only weapons) or ammo index counted once.
int SharedCapHeld(const weapon_def_t *wd, const player_state_t *ps) {
  bool clipSeen[MAX_WEAPONS] = {};
  bool ammoSeen[MAX_WEAPONS] = {};
  int held = 0;
  for (int w = 1; w <= bg_numWeapons; ++w) {
    if (!Owned(ps, w)) continue;
    const weapon_def_t *other = BG_GetWeaponDef(w);
    if (other->sharedAmmoCapIndex != wd->sharedAmmoCapIndex) continue;
    if (other->clipOnly) {
      if (!SlotOk(other->clipIndex) || clipSeen[other->clipIndex]) continue;
      clipSeen[other->clipIndex] = true;
      held += ps->ammoclip[other->clipIndex];
    } else {
      if (!SlotOk(other->ammoIndex) || ammoSeen[other->ammoIndex]) continue;
      ammoSeen[other->ammoIndex] = true;
      held += ps->ammo[other->ammoIndex];
    }
  }
  return held;
}

bool CanPickUpWeapon(int weapon, const entity_state_t *es, const player_state_t *ps, bool onTouch) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (wd->offhandClass == OFFHAND_CLASS_SMOKE_GRENADE && ps->offhandSecondary == 1) return false;
  if (wd->offhandClass == OFFHAND_CLASS_FLASH_GRENADE && ps->offhandSecondary == 0) return false;
  const bool frag = wd->offhandClass == OFFHAND_CLASS_FRAG_GRENADE;
  if (frag && es->eType == ET_MISSILE) return true;
  if (!onTouch) return !Owned(ps, weapon);
  bool room = !wd->ammoName || !*wd->ammoName;
  for (int w = 1; !room && w <= bg_numWeapons; ++w)
    if (BG_GetWeaponDef(w)->ammoIndex == wd->ammoIndex && BG_GetAmmoRoom(w, ps) > 0) room = true;
  if (frag && room) return true;
  if (!Owned(ps, weapon) && !BG_PlayerHasWeaponWithSameAmmo(weapon, ps)) return false;
  return room;
}

void CheckItemIndex(const entity_state_t *es, const char *who) {
  if (es->index < 1 || es->index > ITEM_INDEX_MAX)
    Com_Error(ERR_DROP, "%s: index out of range (index is %i, eType is %i)", who, es->index, es->eType);
}
}  // namespace

int BG_GetClipSize(const weapon_def_t *wd) {
  if (wd->clipSize <= 1) return wd->clipSize;
  // The tiny bias keeps exact halves from rounding down on one side and up on the other.
  const float scaled = static_cast<float>(wd->clipSize) * BG_DvarValue(player_clipSizeMultiplier, 1.0f);
  const float biased = scaled + 9.3132257e-10f;
  // Held at the int's end: a weapon file's clip size near it, or a server's multiplier, gives a
  // size past it, which the conversion wrapped round to a clip of one or any other.
  if (!(biased < 2147483647.0f)) return INT_MAX;
  const int size = static_cast<int>(std::lround(biased));
  return size < 1 ? 1 : size;
}

int BG_GetAmmoTypeMax(int weapon, const player_state_t *ps, int leaveOut) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (HasSharedCap(wd)) return wd->sharedAmmoCap;
  if (wd->clipOnly) return BG_GetClipSize(wd);
  // In 64 bits and held: each weapon file's most ammunition may be any int.
  int64_t total = 0;
  for (int w = 1; w <= bg_numWeapons; ++w) {
    if (w == leaveOut || !Owned(ps, w)) continue;
    const weapon_def_t *other = BG_GetWeaponDef(w);
    if (other->ammoIndex != wd->ammoIndex) continue;
    if (HasSharedCap(other)) return other->sharedAmmoCap;
    total += other->maxAmmo;
  }
  return HeldInt(total);
}

// In 64 bits and held: a stock may lie anywhere in the int range (a cheat's amount is any int).
int BG_GetAmmoRoom(int weapon, const player_state_t *ps) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!HasSharedCap(wd)) {
    if (wd->clipOnly) return HeldInt(int64_t{BG_GetClipSize(wd)} - Clip(ps, wd));
    return HeldInt(int64_t{BG_GetAmmoTypeMax(weapon, ps, 0)} - Stock(ps, wd));
  }
  return HeldInt(int64_t{wd->sharedAmmoCap} - SharedCapHeld(wd, ps));
}

int BG_GetAmmoStockForDisplay(int weapon, const player_state_t *ps) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!HasSharedCap(wd)) return wd->clipOnly ? Clip(ps, wd) : Stock(ps, wd);
  return SharedCapHeld(wd, ps);
}

int BG_GetTotalAmmo(int weapon, const player_state_t *ps) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  return HeldInt(int64_t{Clip(ps, wd)} + Stock(ps, wd));  // a cheat's amount leaves any stock
}

int BG_GetAvailableOffhandOfClass(const player_state_t *ps, int offhandClass) {
  for (int w = 1; w <= bg_numWeapons; ++w) {
    if (!Owned(ps, w) || BG_GetWeaponDef(w)->offhandClass != offhandClass) continue;
    if (BG_GetTotalAmmo(w, ps) > 0) return w;
    if (offhandClass == OFFHAND_CLASS_FRAG_GRENADE && ps->throwBackGrenadeTimeLeft > 0) return w;
  }
  return 0;
}

int BG_GetFirstOffhandOfClass(const player_state_t *ps, int offhandClass) {
  for (int w = 1; w <= bg_numWeapons; ++w)
    if (Owned(ps, w) && BG_GetWeaponDef(w)->offhandClass == offhandClass) return w;
  return 0;
}

bool BG_PlayerHasWeaponChecked(int weapon, const player_state_t *ps) {
  return weapon > 0 && weapon <= bg_numWeapons && BG_PlayerHasWeapon(weapon, ps);
}

bool BG_TakePlayerWeapon(player_state_t *ps, int weapon, bool takeAmmo) {
  if (!Owned(ps, weapon)) return false;
  ps->weapons[weapon >> 5] &= ~(1 << (weapon & 31));
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (takeAmmo) {
    const int keep = BG_GetAmmoTypeMax(weapon, ps, weapon);
    if (SlotOk(wd->ammoIndex)) {
      int &stock = ps->ammo[wd->ammoIndex];
      stock = keep == 0 ? 0 : (stock < keep ? stock : keep);
    }
    if (SlotOk(wd->clipIndex)) ps->ammoclip[wd->clipIndex] = 0;
  }
  // The alternate chain goes with it; a chain naming itself again stops at the first unowned link.
  for (int alt = wd->altWeaponIndex; alt != weapon && Owned(ps, alt); alt = BG_GetWeaponDef(alt)->altWeaponIndex) {
    ps->weapons[alt >> 5] &= ~(1 << (alt & 31));
    const weapon_def_t *altDef = BG_GetWeaponDef(alt);
    if (takeAmmo) {
      if (SlotOk(altDef->ammoIndex)) ps->ammo[altDef->ammoIndex] = 0;
      if (SlotOk(altDef->clipIndex)) ps->ammoclip[altDef->clipIndex] = 0;
    }
  }
  if (ps->weapon == weapon && ps->weaponstate >= WEAPON_DEPLOYING && ps->weaponstate <= WEAPON_BREAKING_DOWN) {
    ps->eFlags &= ~0x300;
    ps->weapFlags &= ~0x2;
    ps->pm_flags &= ~0x200;
    ps->weaponTime = 0;
    ps->weaponDelay = 0;
    ps->weaponstate = WEAPON_READY;
    ps->weapAnim = 0;
  }
  if (ps->weapon == weapon) ps->weapon = 0;
  return true;
}

int BG_CountOwnedPrimaryWeapons(const player_state_t *ps) {
  int count = 0;
  for (int w = 1; w <= bg_numWeapons; ++w)
    if (Owned(ps, w) && BG_GetWeaponDef(w)->inventoryType == WEAPINVENTORY_PRIMARY) ++count;
  return count;
}

bool BG_PlayerHasWeaponWithSameAmmo(int weapon, const player_state_t *ps) {
  const int ammoIndex = BG_GetWeaponDef(weapon)->ammoIndex;
  for (int w = 1; w <= bg_numWeapons; ++w)
    if (Owned(ps, w) && BG_GetWeaponDef(w)->ammoIndex == ammoIndex) return true;
  return false;
}

int *BG_GetItemForWeaponName(const char *name) {
  const int weapon = bg_hooks.weaponRegistrationOn() ? BG_GetWeaponIndexForName(name, bg_hooks.registerWeapon)
                                                     : BG_FindWeaponIndexForName(name);
  return weapon ? &bg_itemTable[weapon] : nullptr;
}

bool BG_CanItemBeGrabbed(const entity_state_t *es, const player_state_t *ps, bool onTouch) {
  if (ps->weapFlags & WEAPFLAG_DISABLED) return false;
  CheckItemIndex(es, "BG_CanItemBeGrabbed");
  if (es->clientNum == ps->clientNum) return false;
  const int weapon = es->index % MAX_WEAPONS;
  // An item naming a weapon this process never registered cannot be taken.
  if (!BG_IsWeaponIndexValid(weapon)) return false;
  if (CanPickUpWeapon(weapon, es, ps, onTouch)) return true;
  const int alt = BG_GetWeaponDef(weapon)->altWeaponIndex;
  return alt && BG_IsWeaponIndexValid(alt) && CanPickUpWeapon(alt, es, ps, onTouch);
}

bool BG_PlayerHasRoomForAllAmmoTypesOfEnt(const entity_state_t *es, const player_state_t *ps) {
  CheckItemIndex(es, "BG_PlayerHasRoomForAllAmmoTypesOfEnt");
  const int weapon = es->index % MAX_WEAPONS;
  if (weapon == 0 || !BG_IsWeaponIndexValid(weapon) || BG_GetAmmoRoom(weapon, ps) == 0) return false;
  const int alt = BG_GetWeaponDef(weapon)->altWeaponIndex;
  return !alt || BG_GetAmmoRoom(alt, ps) != 0;
}

bool BG_PlayerTouchesItem(const entity_state_t *es, const player_state_t *ps, int atTime) {
  vec3_t at;
  BG_EvaluateTrajectory(&es->lerp.pos, atTime, at);
  const float dx = ps->origin[0] - at[0], dy = ps->origin[1] - at[1], dz = ps->origin[2] - at[2];
  return dx >= -36.0f && dx <= 36.0f && dy >= -36.0f && dy <= 36.0f && dz >= -88.0f && dz <= 18.0f;
}
