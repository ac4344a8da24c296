// The client game's weapon services, least until its weapon view lands: the registration callback
// only marks the weapon; the start sets the shared registry up when no side has, and the shutdown
// releases it when the client game owns it.
#include <cstring>

#include "cgame/cgame_public.h"
#include "xanim/xanim_public.h"

namespace {
bool weaponRegistered[MAX_WEAPONS];
}

void CG_RegisterWeapon(int weaponIndex) {
  if (weaponIndex > 0 && weaponIndex < MAX_WEAPONS) weaponRegistered[weaponIndex] = true;
}

bool CG_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && weaponRegistered[weaponIndex];
}

void CG_SetupWeaponDef() {
  if (bg_numWeapons) return;
  memset(weaponRegistered, 0, sizeof(weaponRegistered));
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_CLIENT, CG_RegisterWeapon, false);
}

void CG_ShutdownWeaponDefs() { BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_CLIENT); }

void CG_LoadSharedRuleTables() {
  BG_LoadPenetrationTable();
  Mantle_CreateAnims(XModelHunkAlloc);
}
