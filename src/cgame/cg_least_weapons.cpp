// The client game's weapon services, least until its weapon view lands: the registration callback
// only marks the weapon; the start sets the shared registry up when no side has and then loads the
// server's weapons in the server's order, and the shutdown releases it when the client game owns it.
#include <cstring>

#include "cgame/cgame_public.h"
#include "xanim/xanim_public.h"

namespace {
bool weaponRegistered[MAX_WEAPONS];
bool clientOwnsDefs;
}

void CG_RegisterWeapon(int weaponIndex) {
  if (weaponIndex > 0 && weaponIndex < MAX_WEAPONS) weaponRegistered[weaponIndex] = true;
}

bool CG_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && weaponRegistered[weaponIndex];
}

void CG_SetupWeaponDef() {
  clientOwnsDefs = false;
  if (bg_numWeapons) return;
  memset(weaponRegistered, 0, sizeof(weaponRegistered));
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_CLIENT, CG_RegisterWeapon, false);
  clientOwnsDefs = true;
}

void CG_LoadServerWeaponDefs() {
  // A listen server's own registry already holds them; a remote server's come in its order, so
  // that a weapon index means the same weapon (and the same move speed) on both sides.
  if (!clientOwnsDefs || bg_numWeapons) return;
  char names[4096];
  I_strncpyz(names, CL_GetConfigString(CS_WEAPONFILES), sizeof(names));
  for (char *name = strtok(names, " "); name; name = strtok(nullptr, " ")) BG_GetWeaponIndexForName(name, CG_RegisterWeapon);
}

void CG_ShutdownWeaponDefs() { BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_CLIENT); }

void CG_LoadSharedRuleTables() {
  BG_LoadPenetrationTable();
  Mantle_CreateAnims(XModelHunkAlloc);
}
