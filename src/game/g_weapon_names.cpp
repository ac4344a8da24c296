// Weapons by name for the game: registered (with their hint strings) while the level starts, only
// looked up afterwards; and a weapon's name as scripts receive it.
#include "bgame/bgame_public.h"
#include "game/game_public.h"

int G_GetWeaponIndexForName(const char *name) {
  if (!name || !name[0]) return 0;
  if (level.initializing) return BG_GetWeaponIndexForName(name, G_RegisterWeapon);
  return BG_FindWeaponIndexForName(name);
}

const char *G_GetWeaponName(int weapon) {
  const weapon_def_t *weapDef = BG_GetWeaponDef(weapon);
  return weapDef && weapDef->internalName ? weapDef->internalName : "none";
}
