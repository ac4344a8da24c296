// The weapon a player holds: the offhand while one is in use.
#include "bgame/bg_local.h"

int BG_GetHeldWeapon(const player_state_t *ps) {
  if (!(ps->weapFlags & WEAPFLAG_OFFHAND_IN_USE)) return ps->weapon;
  // A grenade thrown back is always the frag grenade.
  if (ps->throwBackGrenadeOwner != ENTITYNUM_NONE) return BG_FindWeaponIndexForName("frag_grenade_mp");
  return ps->offHandIndex;
}
