// The server game's weapon services, least where the server game does not live yet: the
// registration callback with its hint strings, and the level's set-up and shutdown of the shared
// registry.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_public.h"

bool g_weaponRegistrationOn;

namespace {
constexpr int MAX_WEAPON_HINT_STRINGS = 32;

bool weaponRegistered[MAX_WEAPONS];
const char *hintStrings[MAX_WEAPON_HINT_STRINGS];
int hintStringCount;

// The hint string's number in the level's table (0 for none), adding it when new.
int RegisterHintString(const char *text) {
  if (!text || !text[0]) return 0;
  for (int i = 0; i < hintStringCount; ++i)
    if (!strcmp(hintStrings[i], text)) return i + 1;
  if (hintStringCount == MAX_WEAPON_HINT_STRINGS)
    Com_Error(ERR_DROP,
              "\x15"
              "Too many different hintstring values on weapons. Max allowed is %i different strings",
              MAX_WEAPON_HINT_STRINGS);
  hintStrings[hintStringCount++] = text;
  return hintStringCount;
}

}  // namespace

void G_RegisterWeapon(int weaponIndex) {
  if (weaponIndex <= 0 || weaponIndex >= MAX_WEAPONS) return;
  weaponRegistered[weaponIndex] = true;
  weapon_def_t *weapDef = BG_GetWeaponDef(weaponIndex);
  weapDef->useHintStringIndex = RegisterHintString(weapDef->useHintString);
  weapDef->dropHintStringIndex = RegisterHintString(weapDef->dropHintString);
  G_RegisterWeaponAssets(weaponIndex);
}

bool G_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && weaponRegistered[weaponIndex];
}

void G_SetupWeaponDef() {
  if (bg_numWeapons) return;
  memset(weaponRegistered, 0, sizeof(weaponRegistered));
  weaponRegistered[0] = true;
  hintStringCount = 0;
  G_ClearWeaponAssets();
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, g_weaponRegistrationOn);
}

void G_ShutdownWeaponDefs() { BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_SERVER); }
