// The ammunition bookkeeping of a player's weapons: adding rounds under the ammo type's and the
// shared caps, filling a clip from the reserve, and the start ammunition of a weapon chain.
#include "game/game_public.h"

namespace {

bool Slot(int index) { return index >= 0 && index < MAX_WEAPONS; }

bool Owns(const player_state_t *ps, int weapon) { return weapon > 0 && BG_PlayerHasWeapon(weapon, ps); }

}  // namespace

void Fill_Clip(int weapon, player_state_t *ps) {
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!Slot(wd->ammoIndex) || !Slot(wd->clipIndex)) return;
  int &reserve = ps->ammo[wd->ammoIndex];
  int &clip = ps->ammoclip[wd->clipIndex];
  // In 64 bits: a negative give leaves a clip-only weapon's clip near the int's least.
  int64_t moved = int64_t{BG_GetClipSize(wd)} - clip;
  if (moved > reserve) moved = reserve;
  if (moved <= 0) return;
  clip += static_cast<int>(moved);
  reserve -= static_cast<int>(moved);
}

int Add_Ammo(gentity *ent, int weapon, uint8_t modelIndex, int count, int fillClip) {
  player_state_t *ps = &ent->client->ps;
  const weapon_def_t *wd = BG_GetWeaponDef(weapon);
  if (!Slot(wd->ammoIndex) || !Slot(wd->clipIndex) || weapon <= 0 || weapon >= MAX_WEAPONS) return 0;
  int &reserve = ps->ammo[wd->ammoIndex];
  int &clip = ps->ammoclip[wd->clipIndex];
  const int64_t before = int64_t{reserve} + clip;
  // The count reaches the int's end: a cheat's amount is any int the player sends.
  reserve = HeldInt(int64_t{reserve} + count);
  if (wd->clipOnly) {
    ps->weapons[weapon >> 5] |= 1 << (weapon & 31);
    ps->weaponModels[weapon] = modelIndex;
    clip = HeldInt(int64_t{clip} + reserve);
    reserve = 0;
  } else if (fillClip) {
    Fill_Clip(weapon, ps);
  } else {
    const int most = BG_GetAmmoTypeMax(weapon, ps, 0);
    if (reserve > most) reserve = most;
  }
  const int clipSize = BG_GetClipSize(wd);
  if (clip > clipSize) clip = clipSize;
  // Past a shared cap the excess goes again, from the clip of a clip-only weapon, else the reserve.
  const int room = BG_GetAmmoRoom(weapon, ps);
  if (wd->sharedAmmoCap > 0 && room < 0) {
    if (wd->clipOnly) {
      clip += room;
      if (clip < 1) BG_TakePlayerWeapon(ps, weapon, true);
    } else {
      reserve += room;
      if (reserve < 0) reserve = 0;
    }
  }
  return HeldInt(int64_t{reserve} + clip - before);
}

void G_GivePlayerStartAmmo(int weapon, gentity *player, uint8_t gunModel, int keepClips) {
  player_state_t *ps = &player->client->ps;
  int current = weapon;
  for (int step = 0; current > 0 && step < bg_numWeapons; ++step) {
    const weapon_def_t *wd = BG_GetWeaponDef(current);
    if (Owns(ps, current) && Slot(wd->ammoIndex)) {
      // What the player holds of this ammunition counts against the start ammo, other weapons' clips
      // only beyond their own start ammo.
      // In 64 bits: a weapon file's start ammo may be any int, and a stock or clip near the int's end.
      int64_t held = ps->ammo[wd->ammoIndex];
      for (int other = 1; other <= bg_numWeapons; ++other) {
        const weapon_def_t *od = BG_GetWeaponDef(other);
        if (other == current || !Owns(ps, other) || od->ammoIndex != wd->ammoIndex || !Slot(od->clipIndex)) continue;
        held += int64_t{ps->ammoclip[od->clipIndex]} - od->startAmmo;
      }
      const int64_t missing = wd->startAmmo - (held > 0 ? held : 0);
      if (missing > 0) Add_Ammo(player, current, gunModel, HeldInt(missing), !keepClips);
      else if (!keepClips) Fill_Clip(current, ps);
    }
    current = wd->altWeaponIndex;
    if (current == weapon) break;
  }
}
