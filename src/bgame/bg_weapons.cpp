// The weapon registry: one per process, shared by the server game and the client game. Weapons get
// small indices in registration order; the ammo, clip, shared-cap and overheat tables number the
// per-player arrays, and names registered earlier keep their numbers across a rebuild.
#include <cstring>

#include "bgame/bg_weapons_local.h"
#include "script/script_public.h"

// Turns weapon names into small indices, loading a definition on first request and filling in the
// fields that tie it to the shared tables. BG_SetupWeaponDefsForSide opens a level by clearing the
// tables and putting the "none" weapon in slot 0. Requests then pass through
// BG_GetWeaponIndexForName to SetupWeaponDef, which calls back into it for alternate and mounted
// weapons. The tables and counts are globals, so clearing must come before the first registration.
// bg_numWeapons is the highest index in use; zero lets the next side set the registry up again.
weapon_def_t *bg_weaponDefs[MAX_WEAPONS];
int bg_weaponDefsOwner;
int bg_numWeapons;
weapon_def_t *bg_ammoNames[BG_MAX_WEAPON_TABLE];
int bg_numAmmoTypes;
weapon_def_t *bg_clipNames[BG_MAX_WEAPON_TABLE];
int bg_numWeapClips;
weapon_def_t *bg_sharedAmmoCaps[BG_MAX_WEAPON_TABLE];
int bg_numSharedAmmoCaps;
weapon_def_t *bg_overheatWeapons[BG_MAX_WEAPON_TABLE];
int bg_numOverheatWeapons;
int bg_itemTable[BG_ITEM_TABLE_SIZE];

const char *bg_playerAnimTypeNames[BG_MAX_PLAYER_ANIM_TYPES];
int bg_numPlayerAnimTypes;
bg_anim_type_entry_t bg_playerAnimTypeTable[BG_PLAYER_ANIM_TYPE_TABLE];
int bg_reviveeAnimType = -1;
int bg_briefcaseAnimType;

namespace {
weapon_def_t g_noneWeapon;
bool g_noneWeaponReady;

bool FsGameSet() { return fs_gameDirVar && fs_gameDirVar->current.string && fs_gameDirVar->current.string[0]; }
// The handle, or the dvar by name where the engine's start-up did not set the handle (tools, tests).
bool UsingFastFiles() {
  const dvar_t *dvar = useFastFile ? useFastFile : Dvar_FindVar("useFastFile");
  return dvar && dvar->current.enabled;
}
bool Developer() { return com_developer && com_developer->current.integer; }

// Appends a weapon to one of the four tables, refusing a 257th entry.
int AppendToTable(weapon_def_t **table, int *count, const char *tableName, weapon_def_t *weapDef) {
  // The count includes the "none" weapon in slot 0, which leaves 255 entries for real names.
  if (*count >= BG_MAX_WEAPON_TABLE)
    Com_Error(ERR_DROP,
              "\x15"
              "Too many %s (limit %i) registering weapon \"%s\"",
              tableName, BG_MAX_WEAPON_TABLE, weapDef->internalName);
  table[*count] = weapDef;
  return (*count)++;
}

const char *Text(const char *s) { return s ? s : ""; }

// Each table is searched before anything is appended, so running this again for a registered
// weapon finds its old entries and gives the same indices. An entry is the first weapon that
// brought the name, not a copy of the name.
void SetupWeaponIndex(int weaponIndex) {
  weapon_def_t *weapDef = bg_weaponDefs[weaponIndex];
  // Ammo: exact names (they are lower-cased when read from a file).
  int i = 0;
  for (; i < bg_numAmmoTypes; ++i)
    if (!strcmp(Text(bg_ammoNames[i]->ammoName), Text(weapDef->ammoName))) break;
  weapDef->ammoIndex = i < bg_numAmmoTypes ? i : AppendToTable(bg_ammoNames, &bg_numAmmoTypes, "ammo types", weapDef);

  // Shared ammo caps compare without regard to case; two weapons naming one cap must agree on it.
  if (!Text(weapDef->sharedAmmoCapName)[0]) {
    weapDef->sharedAmmoCapIndex = -1;
  } else {
    if (Developer()) Com_Printf(CON_CHANNEL_PLAYERWEAP, "%s: %s\n", weapDef->internalName, weapDef->sharedAmmoCapName);
    for (i = 0; i < bg_numSharedAmmoCaps; ++i)
      if (!I_stricmp(Text(bg_sharedAmmoCaps[i]->sharedAmmoCapName), weapDef->sharedAmmoCapName)) break;
    if (i == bg_numSharedAmmoCaps) {
      weapDef->sharedAmmoCapIndex =
          AppendToTable(bg_sharedAmmoCaps, &bg_numSharedAmmoCaps, "shared ammo caps", weapDef);
    } else {
      weapDef->sharedAmmoCapIndex = i;
      const weapon_def_t *entry = bg_sharedAmmoCaps[i];
      // Only the first weapon's cap is compared. If weapon A entered a cap of 200 and weapon B
      // names it with 300, the loop below looks for an earlier weapon with that name and 200, so
      // the error can name A. Slot 0 is exempt because it holds the "none" weapon.
      if (entry->sharedAmmoCap != weapDef->sharedAmmoCap && i != 0) {
        for (int j = 1; j < weaponIndex; ++j) {
          const weapon_def_t *other = bg_weaponDefs[j];
          if (!I_stricmp(Text(other->sharedAmmoCapName), weapDef->sharedAmmoCapName) &&
              other->sharedAmmoCap == entry->sharedAmmoCap)
            Com_Error(ERR_DROP,
                      "\x15"
                      "Shared ammo cap mismatch for \"%s\" shared ammo cap: '%s\" set it to %i, but \"%s\" already "
                      "set it to %i.\n",
                      weapDef->sharedAmmoCapName, weapDef->internalName, weapDef->sharedAmmoCap, other->internalName,
                      other->sharedAmmoCap);
        }
      }
    }
  }

  // -1 means the weapon has no clip entry. It still received an ammo index above.
  if (weapDef->unlimitedAmmo) {
    weapDef->clipIndex = -1;
  } else {
    for (i = 0; i < bg_numWeapClips; ++i)
      if (!strcmp(Text(bg_clipNames[i]->clipName), Text(weapDef->clipName))) break;
    weapDef->clipIndex = i < bg_numWeapClips ? i : AppendToTable(bg_clipNames, &bg_numWeapClips, "clip types", weapDef);
  }

  // Keyed by the weapon's own name, so overheating weapons do not share an entry the way ammo and
  // clips do.
  if (!weapDef->overheatWeapon) {
    weapDef->overheatIndex = -1;
  } else {
    for (i = 0; i < bg_numOverheatWeapons; ++i)
      if (!strcmp(Text(bg_overheatWeapons[i]->internalName), Text(weapDef->internalName))) break;
    weapDef->overheatIndex = i < bg_numOverheatWeapons ? i
                                                       : AppendToTable(bg_overheatWeapons, &bg_numOverheatWeapons,
                                                                       "overheating weapons", weapDef);
  }

  // Marks the weapon's item slot for each model variant. With 256 weapons to a variant, weapon 5
  // in variant 2 is slot 5 + 2 * 256 = 517.
  for (int variant = 0; variant < WEAPON_GUN_MODEL_COUNT; ++variant)
    bg_itemTable[weaponIndex + MAX_WEAPONS * variant] = 1;
}

// Looking up the alternate may load and register it, which can recurse into further weapons. Index
// 0 counts as a failure, so an alternate named "none" is also a drop error; only an empty name
// means no alternate.
void SetupAltWeaponIndex(weapon_def_t *weapDef, bg_register_weapon_t registerWeapon) {
  weapDef->altWeaponIndex = 0;
  if (!Text(weapDef->altWeapon)[0]) return;
  weapDef->altWeaponIndex = BG_GetWeaponIndexForName(weapDef->altWeapon, registerWeapon);
  if (!weapDef->altWeaponIndex)
    Com_Error(ERR_DROP,
              "\x15"
              "could not find altWeapon '%s' for weapon '%s'",
              weapDef->altWeapon, weapDef->internalName);
}

void SetupMountedWeaponIndexes(weapon_def_t *weapDef, bg_register_weapon_t registerWeapon) {
  struct mounted_t {
    const char *name;
    int *index;
    const char *error;
  };
  const mounted_t mounted[] = {
      {weapDef->standMountedWeapdef, &weapDef->standMountedIndex,
       "\x15"
       "could not find standingWeapdef '%s' for weapon '%s' Please add the line 'weapon,sp/%s' to your level csv"},
      {weapDef->crouchMountedWeapdef, &weapDef->crouchMountedIndex,
       "\x15"
       "could not find crouchingWeapdef '%s' for weapon '%s' Please add the line 'weapon,sp/%s' to your level csv"},
      {weapDef->proneMountedWeapdef, &weapDef->proneMountedIndex,
       "\x15"
       "could not find proneWeapdef '%s' for weapon '%s' Please add the line 'weapon,sp/%s' to your level csv"},
  };
  // All three are zeroed before the first lookup, so a drop error partway leaves no stale index in
  // the later ones.
  for (const mounted_t &m : mounted) *m.index = 0;
  for (const mounted_t &m : mounted) {
    if (!Text(m.name)[0]) continue;
    *m.index = BG_GetWeaponIndexForName(m.name, registerWeapon);
    if (!*m.index) Com_Error(ERR_DROP, m.error, m.name, weapDef->internalName, m.name);
  }
}

// The callback runs last, after the nested registrations. If this weapon takes index 5 and its new
// alternate takes 6, the callback sees 6 before 5.
int SetupWeaponDef(weapon_def_t *weapDef, bg_register_weapon_t registerWeapon) {
  // Slot 0 is taken by "none", so the highest index is MAX_WEAPONS - 1. The check comes before the
  // count changes.
  if (bg_numWeapons + 1 >= MAX_WEAPONS)
    Com_Error(ERR_DROP,
              "\x15"
              "Too many weapons (limit %i) registering weapon \"%s\"",
              MAX_WEAPONS, weapDef->internalName);
  const int weaponIndex = ++bg_numWeapons;
  bg_weaponDefs[weaponIndex] = weapDef;
  SetupWeaponIndex(weaponIndex);
  // Registered before its alternate and mounted weapons resolve, so a weapon naming this one back
  // finds it.
  SetupAltWeaponIndex(weapDef, registerWeapon);
  SetupMountedWeaponIndexes(weapDef, registerWeapon);
  if (registerWeapon) registerWeapon(weaponIndex);
  return weaponIndex;
}

// Sums each lower-cased byte times 119 plus its position: "Ab" gives 97 * 119 + 98 * 120 = 23303.
// Only ASCII letters are folded, and a result of -1 becomes 0, so callers never get -1.
int StringHash(const char *s) {
  int hash = 0;
  for (int i = 0; s[i]; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    hash += static_cast<signed char>(c) * (119 + i);
  }
  return hash == -1 ? 0 : hash;
}
}  // namespace

int BG_StringHash(const char *s) { return StringHash(s); }

// Built on first use and then reused, so every caller gets the same object and a change to it
// lasts for the life of the process.
weapon_def_t *BG_GetDefaultWeaponDef() {
  if (!g_noneWeaponReady) {
    BG_InitWeaponDefStrings(&g_noneWeapon);
    g_noneWeapon.internalName = "none";
    g_noneWeapon.aiVsAiAccuracyGraph = "noweapon.accu";
    g_noneWeapon.aiVsPlayerAccuracyGraph = "noweapon.accu";
    g_noneWeapon.sprintDurationScale = 1.75f;
    g_noneWeaponReady = true;
  }
  return &g_noneWeapon;
}

int BG_FindWeaponIndexForName(const char *name) {
  if (!name) return 0;
  for (int i = 1; i <= bg_numWeapons; ++i)
    if (!I_stricmp(name, bg_weaponDefs[i]->internalName)) return i;
  return 0;
}

// The scan includes slot 0, so 0 means either the "none" weapon or a definition that is not
// registered.
int BG_FindWeaponIndexByDef(const weapon_def_t *weapDef) {
  for (int i = 0; i <= bg_numWeapons; ++i)
    if (bg_weaponDefs[i] == weapDef) return i;
  return 0;
}

bool BG_IsWeaponIndexValid(int weaponIndex) { return weaponIndex >= 0 && weaponIndex <= bg_numWeapons; }

// Slot 0 is still null before the first BG_ClearWeaponDefs, hence the second fallback to the
// built-in definition.
weapon_def_t *BG_GetWeaponDef(int weaponIndex) {
  if (weaponIndex > 0 && weaponIndex <= bg_numWeapons && bg_weaponDefs[weaponIndex]) return bg_weaponDefs[weaponIndex];
  return bg_weaponDefs[0] ? bg_weaponDefs[0] : BG_GetDefaultWeaponDef();
}

int BG_GetWeaponIndexForName(const char *name, bg_register_weapon_t registerWeapon) {
  if (!name || !name[0] || !I_stricmp(name, "none")) return 0;
  if (const int known = BG_FindWeaponIndexForName(name)) return known;
  weapon_def_t *weapDef = nullptr;
  // With fs_game set, the definition is read from a weapon file even when fast files are on.
  if (FsGameSet() || !UsingFastFiles()) weapDef = BG_LoadWeaponDef(name);
  else weapDef = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, name, true, -1).weapon;
  if (!weapDef) {
    if (Developer()) Com_Printf(CON_CHANNEL_PLAYERWEAP, "Couldn't find weapon \"%s\"\n", name);
    return 0;
  }
  // A name for which the database holds only its default asset counts as not found and takes no
  // index.
  if (UsingFastFiles() && DB_IsXAssetDefault(ASSET_TYPE_WEAPON, name)) return 0;
  return SetupWeaponDef(weapDef, registerWeapon);
}

// The table counts are not reset, so existing entries stay put and only new names are appended.
// Alternate and mounted indices are not resolved again.
void BG_RebuildWeaponAmmoTables() {
  for (int i = 1; i <= bg_numWeapons; ++i) SetupWeaponIndex(i);
}

int BG_FindPlayerAnimTypeIndex(int count, const char *name, const char *const *names) {
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(name, names[i])) return i;
  return -1;
}

void BG_LoadPlayerAnimTypes() {
  const char *fileName = "mp/playeranimtypes.txt";
  const com_text_file_source_t source = Com_GetTextFileSource();
  const char *text = source.read(fileName);
  if (!text)
    Com_Error(ERR_DROP,
              "\x15"
              "Couldn't load file '%s'",
              fileName);
  bg_numPlayerAnimTypes = 0;
  bg_reviveeAnimType = -1;
  Com_BeginParseSession("BG_AnimParseAnimScript");
  const char *cursor = text;
  // Com_Error may leave by an exception, so the parse session and the file text are released here
  // before it passes on.
  try {
    for (;;) {
      const char *token = Com_Parse(&cursor);
      if (!cursor || !token[0]) break;
      if (bg_numPlayerAnimTypes == BG_MAX_PLAYER_ANIM_TYPES)
        Com_Error(ERR_DROP, "\x15"
                            "Player anim type array size exceeded");
      const size_t len = strlen(token);
      // The names outlive the file text, which is released below, so each is copied with its
      // terminating zero.
      char *copy = static_cast<char *>(Hunk_AllocAlign(static_cast<int>(len + 1), 1));
      memcpy(copy, token, len + 1);
      // The index is taken before the count goes up. These two matches are case-sensitive, unlike
      // BG_FindPlayerAnimTypeIndex.
      if (!strcmp(copy, "revivee")) bg_reviveeAnimType = bg_numPlayerAnimTypes;
      if (!strcmp(copy, "briefcase")) bg_briefcaseAnimType = bg_numPlayerAnimTypes;
      bg_playerAnimTypeNames[bg_numPlayerAnimTypes++] = copy;
    }
  } catch (...) {
    Com_EndParseSession();
    source.release(text);
    throw;
  }
  Com_EndParseSession();
  source.release(text);
}

void BG_ClearWeaponDefs() {
  weapon_def_t *none = nullptr;
  if (UsingFastFiles()) none = DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "none", true, -1).weapon;
  if (!none) {
    none = BG_GetDefaultWeaponDef();
    bg_hooks.loadWeaponAccuracyGraphs(none);
  }
  bg_weaponDefs[0] = bg_ammoNames[0] = bg_clipNames[0] = bg_sharedAmmoCaps[0] = bg_overheatWeapons[0] = none;
  // Counting starts at 1 so that the next name appended gets index 1 and index 0 keeps meaning
  // "none".
  bg_numAmmoTypes = bg_numWeapClips = bg_numSharedAmmoCaps = bg_numOverheatWeapons = 1;
  // Slot 0 of the item table is left as it was.
  memset(bg_itemTable + 1, 0, sizeof(bg_itemTable) - sizeof(bg_itemTable[0]));
  // Must come before the table is filled, since the loop below hashes the names this reads.
  // Entries past the last name stay zeroed.
  BG_LoadPlayerAnimTypes();
  memset(bg_playerAnimTypeTable, 0, sizeof(bg_playerAnimTypeTable));
  for (int i = 0; i < bg_numPlayerAnimTypes; ++i)
    bg_playerAnimTypeTable[i] = {bg_playerAnimTypeNames[i], StringHash(bg_playerAnimTypeNames[i])};
  BG_ClearSurfaceTypeSoundLists();
}

// Drops one script string reference for each nonzero tag, sound key and sound value. The fields
// keep their values, so a second call over the same weapons would release them twice. Slot 0 is
// not touched.
void BG_FreeWeaponDefStrings() {
  for (int i = 1; i <= bg_numWeapons; ++i) {
    const weapon_def_t *weapDef = bg_weaponDefs[i];
    for (uint16_t tag : weapDef->hideTags)
      if (tag) Scr_RemoveRefToString(tag, SCRIPTINSTANCE_SERVER);
    for (int n = 0; n < WEAPON_NOTETRACK_SOUND_COUNT; ++n) {
      if (weapDef->notetrackSoundMapKeys[n])
        Scr_RemoveRefToString(weapDef->notetrackSoundMapKeys[n], SCRIPTINSTANCE_SERVER);
      if (weapDef->notetrackSoundMapValues[n])
        Scr_RemoveRefToString(weapDef->notetrackSoundMapValues[n], SCRIPTINSTANCE_SERVER);
    }
  }
}

void BG_ShutdownWeaponDefs(int side) {
  if (bg_weaponDefsOwner != side) return;
  bg_weaponDefsOwner = WEAPDEFS_OWNER_NONE;
  if (FsGameSet()) {
    BG_ClearSurfaceTypeSoundLists();
    // Needs bg_numWeapons to bound its loop, so the count is zeroed only afterwards.
    BG_FreeWeaponDefStrings();
  }
  bg_numWeapons = 0;
}

void BG_SetupWeaponDefsForSide(int side, bg_register_weapon_t registerWeapon, bool registerDefault) {
  // The second side to start finds weapons registered and shares them without taking ownership. If
  // the first side registered nothing, the count is still 0 and the next call clears the registry
  // and becomes the owner.
  if (bg_numWeapons) return;
  bg_weaponDefsOwner = side;
  BG_ClearWeaponDefs();
  if (registerDefault) BG_GetWeaponIndexForName("defaultweapon_mp", registerWeapon);
}
