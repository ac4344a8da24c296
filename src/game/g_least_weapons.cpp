// The server game's weapon services, least where the server game does not live yet: the
// registration callback, and the level's set-up and shutdown of the shared registry.
#include <cstring>

#include "game/game_public.h"

bool g_weaponRegistrationOn;

namespace {

bool weaponRegistered[MAX_WEAPONS];

}  // namespace

void G_RegisterWeapon(int weaponIndex) {
  if (weaponIndex <= 0 || weaponIndex >= MAX_WEAPONS) return;
  weaponRegistered[weaponIndex] = true;
  G_RegisterWeaponAssets(weaponIndex);
}

bool G_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && weaponRegistered[weaponIndex];
}

void G_SetupWeaponDef() {
  if (bg_numWeapons) return;
  memset(weaponRegistered, 0, sizeof(weaponRegistered));
  weaponRegistered[0] = true;
  G_ClearWeaponAssets();
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, g_weaponRegistrationOn);
}

void G_ShutdownWeaponDefs() { BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_SERVER); }
