// The client game's weapon records: the shared registry's start and shutdown on the client side,
// the registration of each weapon (names, icon, whether it has a view model) and the two
// configstrings that name the server's weapons.
#include "cgame/cg_weapons.h"

#include <cstring>

#include "xanim/xanim_public.h"

weapon_info_t cg_weaponInfos[MAX_WEAPONS];

namespace {
bool clientOwnsDefs;
int lastRegisteredWeapon;

// A text that does not translate is shown untranslated; reported only when asked for.
const char *Localized(const weapon_def_t *def, const char *text, const char *what) {
  if (!text || !text[0]) return "";
  const char *translated = Loc_GetLocalizedString(text);
  if (translated) return translated;
  if (loc_warnings && loc_warnings->current.enabled) {
    if (loc_warningsAsErrors && loc_warningsAsErrors->current.enabled)
      Com_ErrorPopup(ERR_LOCALIZATION, "Weapon %s: Could not translate %s \"%s\"", def->internalName, what, text);
    else
      Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, "WARNING: Weapon %s: Could not translate %s \"%s\"\n",
                       def->internalName, what, text);
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}
}  // namespace

int CG_CheckedWeaponIndex(int weapon) { return weapon > 0 && weapon <= bg_numWeapons && weapon < MAX_WEAPONS ? weapon : 0; }

const weapon_def_t *CG_WeaponDefOf(int weapon) { return BG_GetWeaponDef(CG_CheckedWeaponIndex(weapon)); }

void CG_RegisterWeapon(int weaponIndex) {
  if (weaponIndex <= 0 || weaponIndex >= MAX_WEAPONS || weaponIndex > bg_numWeapons) return;
  weapon_info_t &info = cg_weaponInfos[weaponIndex];
  if (info.registered) return;
  lastRegisteredWeapon = weaponIndex;
  info = weapon_info_t{};
  info.registered = true;
  const weapon_def_t *def = BG_GetWeaponDef(weaponIndex);
  info.def = def;
  info.hasViewModel = def->gunModel[0] && def->handModel;
  info.hudIcon = def->hudIcon;
  info.displayName = Localized(def, def->displayName, "display name");
  info.modeName = Localized(def, def->modeName, "mode name");
  info.aiOverlayDescription = Localized(def, def->AIOverlayDescription, "AI overlay description");
  info.lastWeapAnim = -1;
  CG_CreateWeaponViewModel(weaponIndex);
}

bool CG_IsWeaponRegistered(int weaponIndex) {
  return weaponIndex >= 0 && weaponIndex < MAX_WEAPONS && cg_weaponInfos[weaponIndex].registered;
}

void CG_SetupWeaponDef() {
  clientOwnsDefs = false;
  if (bg_numWeapons) return;
  memset(cg_weaponInfos, 0, sizeof(cg_weaponInfos));
  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_CLIENT, CG_RegisterWeapon, false);
  clientOwnsDefs = true;
}

void CG_ParseWeaponList(int) {
  // A listen server's own registry already holds them; a remote server's come in its order, so
  // that a weapon index means the same weapon (and the same move speed) on both sides.
  if (!clientOwnsDefs) return;
  char names[4096];
  I_strncpyz(names, CL_GetConfigString(CS_WEAPONFILES), sizeof(names));
  int index = 0;
  char *save = nullptr;
  for (char *name = strtok_r(names, " ", &save); name && index < MAX_WEAPONS - 1; name = strtok_r(nullptr, " ", &save)) {
    ++index;
    if (BG_GetWeaponIndexForName(name, CG_RegisterWeapon) != index)
      Com_Error(ERR_DROP, "\x15Weapon index mismatch for '%s'", name);
  }
}

void CG_LoadServerWeaponDefs() { CG_ParseWeaponList(0); }

void CG_RegisterWeapons(int localClientNum) {
  CG_ParseWeaponList(localClientNum);
  // One bit per weapon index, four to a lower-case hexadecimal digit, lowest index first; the
  // text is read into 264 bytes, so a longer one is cut and only weapons 1..255 count.
  char bits[264];
  I_strncpyz(bits, CL_GetConfigString(CS_ITEMS), sizeof(bits));
  const int length = static_cast<int>(strlen(bits));
  for (int i = 1; i < 256 && i / 4 < length; ++i)
    if (HexDigit(bits[i / 4]) & (1 << (i % 4))) CG_RegisterWeapon(i);
}

void CG_ShutdownWeaponDefs() {
  CG_FreeWeaponViewModels(0);
  memset(cg_weaponInfos, 0, sizeof(cg_weaponInfos));
  cg_viewWeapons[0] = cg_view_weapon_t{};
  BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_CLIENT);
}

void CG_LoadSharedRuleTables() {
  BG_LoadPenetrationTable();
  Mantle_CreateAnims(XModelHunkAlloc);
}
