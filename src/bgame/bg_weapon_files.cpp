// Weapon files and flame-table files: "weapons/mp/<name>" holding an identifier word and an info
// string read through the generated field tables, the weapon-specific field types, the per-surface
// sound lists, and the checks and defaults applied after parsing.
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_weapons_local.h"
#include "script/script_public.h"
#include "sound/sound_public.h"

namespace {
constexpr int WEAPON_FILE_MAX = 10240;  // the info string after the identifier is shorter than this
constexpr int WEAPON_NAME_MAX = 63;     // the longest weapon or flame table name a path holds
// BG_ParseWeaponFile resets the count for each weapon and a weapon has two flame-table keys, so
// one weapon fills at most two of these slots.
constexpr int MAX_LOADED_FLAME_TABLES = 8;
constexpr int MAX_SURFACE_TYPE_SOUND_LISTS = 16;
// The key check uses >=, so a notetrack name of 62 characters passes and one of 63 raises the
// error. Sound names are not measured.
constexpr int NOTETRACK_NAME_MAX = 63;

// In these lists a name's position is the number stored in the weapon definition: "projectile"
// here stores 2. Reordering a list or inserting into its middle changes what the code reads, so
// the order has to match the enum that the rules compare with.
const char *const weapTypeNames[] = {"bullet", "grenade", "projectile", "binoculars", "gas", "bomb", "mine"};
const char *const weapClassNames[] = {"rifle",          "mg",     "smg",        "spread", "pistol", "grenade",
                                      "rocketlauncher", "turret", "non-player", "gas",    "item"};
const char *const penetrateTypeNames[] = {"none", "small", "medium", "large"};
const char *const impactTypeNames[] = {"none",           "bullet_small",   "bullet_large",    "bullet_ap",
                                       "shotgun",        "grenade_bounce", "grenade_explode", "rifle_grenade",
                                       "rocket_explode", "projectile_dud", "mortar_shell",    "tank_shell"};
const char *const inventoryTypeNames[] = {"primary", "offhand", "item", "altmode"};
const char *const fireTypeNames[] = {"Full Auto", "Single Shot", "2-Round Burst", "3-Round Burst", "4-Round Burst"};
const char *const clipTypeNames[] = {"bottom", "top", "left", "dp28", "ptrs", "lmg"};
const char *const offhandClassNames[] = {"None", "Frag Grenade", "Smoke Grenade", "Flash Grenade"};
const char *const stanceNames[] = {"stand", "duck", "prone"};
// "none" sits at 3 in this list, not at 0 as in most of the others. A definition zeroed by memset
// therefore starts out as "grenade" until the file's own value is stored.
const char *const projExplosionNames[] = {"grenade", "rocket",          "flashbang", "none",      "dud",
                                          "smoke",   "heavy explosive", "fire",      "napalmblob"};
const char *const activeReticleNames[] = {"None", "Pip-On-A-Stick", "Bouncing diamond"};
const char *const guidedMissileNames[] = {"None", "Sidewinder", "Hellfire", "Javelin", "Ballistic"};
const char *const stickinessNames[] = {"Don't stick", "Stick to all", "Stick to ground",
                                       "Stick to ground, maintain yaw"};
const char *const overlayInterfaceNames[] = {"None", "Javelin", "Turret Scope"};
const char *const ammoCounterClipNames[] = {"None",   "Magazine", "ShortMagazine", "Shotgun",
                                            "Rocket", "Beltfed",  "AltWeapon"};
const char *const iconRatioNames[] = {"1:1", "2:1", "4:1"};
const char *const overlayReticleNames[] = {"none", "crosshair"};

// One row ties a field type number to its list of names. The error format must take exactly two
// strings, in this order: the value from the file, then the weapon's internal name.
struct weapon_enum_t {
  int type;
  const char *const *names;
  int count;
  const char *error;
};
// The count comes from sizeof, so the names argument has to be one of the arrays themselves. A
// pointer would compile and give a wrong count.
#define ENUM(type, names, error) \
  { type, names, static_cast<int>(sizeof(names) / sizeof(names[0])), error }
// Types 20 and 23 are left out here because ParseWeaponDefSpecificFieldType handles them in its
// switch, together with 34 and 35. Types 30 to 33 are separate fields sharing one list of ratios.
const weapon_enum_t weaponEnums[] = {
    ENUM(12, weapTypeNames, "Unknown weapon type \"%s\" in \"%s\"\n"),
    ENUM(13, weapClassNames, "Unknown weapon class \"%s\" in \"%s\"\n"),
    ENUM(14, overlayReticleNames, "Unknown weapon overlay reticle \"%s\" in \"%s\"\n"),
    ENUM(15, penetrateTypeNames, "Unknown penetration type \"%s\" in \"%s\"\n"),
    ENUM(16, impactTypeNames, "Unknown impact type \"%s\" in \"%s\"\n"),
    ENUM(17, stanceNames, "Unknown weapon stance \"%s\" in \"%s\"\n"),
    ENUM(18, projExplosionNames, "Unknown projectile explosion \"%s\" in \"%s\"\n"),
    ENUM(19, offhandClassNames, "Unknown offhand class \"%s\" in \"%s\"\n"),
    ENUM(21, activeReticleNames, "Unknown activeReticleType \"%s\" in \"%s\"\n"),
    ENUM(22, guidedMissileNames, "Unknown guided missile type \"%s\" in \"%s\"\n"),
    ENUM(24, stickinessNames, "Unknown weapon stickiness \"%s\" in \"%s\"\n"),
    ENUM(25, overlayInterfaceNames, "Unknown weapon ads overlay interface \"%s\" in \"%s\"\n"),
    ENUM(26, inventoryTypeNames, "Unknown weapon inventory type \"%s\" in \"%s\"\n"),
    ENUM(27, fireTypeNames, "Unknown weapon fire type \"%s\" in \"%s\"\n"),
    ENUM(28, clipTypeNames, "Unknown weapon clip type \"%s\" in \"%s\"\n"),
    ENUM(29, ammoCounterClipNames, "Unknown ammoCounter clip type \"%s\" in \"%s\"\n"),
    ENUM(30, iconRatioNames, "Unknown icon ratio type \"%s\" in \"%s\"\n"),
    ENUM(31, iconRatioNames, "Unknown icon ratio type \"%s\" in \"%s\"\n"),
    ENUM(32, iconRatioNames, "Unknown icon ratio type \"%s\" in \"%s\"\n"),
    ENUM(33, iconRatioNames, "Unknown icon ratio type \"%s\" in \"%s\"\n"),
};
#undef ENUM

// Only the first loadedFlameTableCount entries count. Later ones may still hold pointers from an
// earlier weapon and must not be read.
flame_table_t *loadedFlameTables[MAX_LOADED_FLAME_TABLES];
int loadedFlameTableCount;

// The prefix is a hunk copy of its own, and sounds points to an array of WEAPON_BOUNCE_SOUND_COUNT
// pointers, one for each surface type.
struct surface_sound_list_t {
  const char *prefix;
  snd_alias_list_t **sounds;
};
surface_sound_list_t surfaceTypeSoundLists[MAX_SURFACE_TYPE_SOUND_LISTS];
int surfaceTypeSoundListCount;

// Copies a value out of the parse text, which is gone once the caller's vector is destroyed. An
// empty value takes no hunk memory and returns a literal; "mp40" takes 5 bytes with its
// terminator. Nothing here is freed singly: the copy lives as long as the hunk memory does.
const char *StoreWeaponString(const char *value) {
  if (!value[0]) return "";
  const size_t len = strlen(value);
  char *copy = static_cast<char *>(Hunk_AllocAlign(static_cast<int>(len + 1), 1));
  memcpy(copy, value, len + 1);
  return copy;
}

// The field holds a pointer, so the address of the copy is written, not its characters. memcpy
// does this without treating the untyped field address as a typed object.
void ParseWeaponStringField(void *field, const char *value) {
  const char *copy = StoreWeaponString(value);
  memcpy(field, &copy, sizeof(copy));
}

void Warn(const char *fmt, const char *path) { Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, fmt, path); }

// Tokens of a value, crossing line breaks, in a parse session of their own.
std::vector<std::string> Tokens(const char *value) {
  std::vector<std::string> out;
  Com_BeginParseSession("BG_ParseWeaponDefSpecificFieldType");
  const char *cursor = value;
  for (;;) {
    const char *token = Com_Parse(&cursor);
    if (!cursor && !token[0]) break;
    // An empty token ends the list even when the cursor still stands in the text, so words after
    // it are not read.
    if (!token[0]) break;
    out.emplace_back(token);
  }
  // The session is closed before the words are handed back. The limit checks in ParseHideTags and
  // ParseNotetrackSoundMap raise their errors after this point, so a drop there leaves no session
  // open.
  Com_EndParseSession();
  return out;
}

void ParseHideTags(weapon_def_t *weapDef, const char *value) {
  const std::vector<std::string> tokens = Tokens(value);
  for (size_t i = 0; i < tokens.size(); ++i) {
    // The bound is tested before the slot is written, so one word more than the array holds drops
    // the load instead of writing past it. Fewer words leave the remaining slots as they were.
    if (i >= WEAPON_HIDE_TAG_COUNT)
      Com_Error(ERR_DROP,
                "\x15"
                "maximum hide tags (%s) exceeded: %i > %i",
                tokens[i].c_str(), static_cast<int>(i), WEAPON_HIDE_TAG_COUNT);
    weapDef->hideTags[i] = Scr_InternLowercaseString(tokens[i].c_str());
  }
}

// Reads words as alternating key and sound. For "a b c" it stores a with b, then warns about c and
// leaves it out.
void ParseNotetrackSoundMap(weapon_def_t *weapDef, const char *value) {
  const std::vector<std::string> tokens = Tokens(value);
  int pairs = 0;
  // Points into tokens, which stays valid because the vector is not changed while the loop runs.
  const std::string *pending = nullptr;
  for (const std::string &token : tokens) {
    // The count grows only when a pair is complete, so this fires on the first word after the last
    // free pair. A lone extra key is thus an error here and not the warning below.
    if (pairs == WEAPON_NOTETRACK_SOUND_COUNT)
      Com_Error(ERR_DROP,
                "\x15"
                "Max notetrack-to-sound mappings (%i) exceeded with entry \"%s\".\n",
                WEAPON_NOTETRACK_SOUND_COUNT, token.c_str());
    if (!pending) {
      if (static_cast<int>(token.size()) >= NOTETRACK_NAME_MAX)
        Com_Error(ERR_DROP,
                  "\x15"
                  "Notetrack-to-sound: keyname \"%s\" is too long (length %i/%i).\n",
                  token.c_str(), static_cast<int>(token.size()), NOTETRACK_NAME_MAX);
      pending = &token;
      continue;
    }
    weapDef->notetrackSoundMapKeys[pairs] = Scr_InternLowercaseString(pending->c_str());
    weapDef->notetrackSoundMapValues[pairs] = Scr_InternLowercaseString(token.c_str());
    ++pairs;
    pending = nullptr;
  }
  if (pending)
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER,
                     "Notetrack-to-Sound: Weapon '%s' has bad entry; notetrack '%s' doesn't have a corresponding "
                     "sound.\n",
                     weapDef->internalName, pending->c_str());
}

// Info_ParseFields calls this for the field types it does not handle itself. Named lists are tried
// first and the switch takes the rest. A value that matches nothing raises a drop error, so a
// typing mistake in a weapon file stops the load and does not fall back on a default.
bool ParseWeaponDefSpecificFieldType(void *target, const char *value, int type, int offset) {
  weapon_def_t *weapDef = static_cast<weapon_def_t *>(target);
  uint8_t *field = static_cast<uint8_t *>(target) + offset;
  for (const weapon_enum_t &e : weaponEnums) {
    if (e.type != type) continue;
    for (int i = 0; i < e.count; ++i) {
      // Case does not matter: "Rifle" and "rifle" both store 0 for type 13. The position is
      // written as a full int, so the target field has to be int-sized.
      if (!I_stricmp(value, e.names[i])) {
        memcpy(field, &i, sizeof(i));
        return true;
      }
    }
    // Formatted here, never through va: the value is the file's, up to an info string long, and
    // overran va's buffer, which dropped with another error.
    char message[MAX_ERROR_MESSAGE];
    snprintf(message, sizeof(message), e.error, value, weapDef->internalName);
    // The finished message goes in as an argument and not as the format, so a percent sign in the
    // file's value is printed as it stands.
    Com_Error(ERR_DROP, "\x15%s", message);
  }
  switch (type) {
    case 20: {
      const int index = BG_FindPlayerAnimTypeIndex(bg_numPlayerAnimTypes, value, bg_playerAnimTypeNames);
      // Index 0 is a valid animation type, so only a negative result means unknown. The name list
      // has to be filled before weapon files are parsed.
      if (index < 0)
        Com_Error(ERR_DROP,
                  "\x15"
                  "Unknown playerAnimType \"%s\" in \"%s\"\n",
                  value, weapDef->internalName);
      weapDef->playerAnimType = index;
      return true;
    }
    case 23:
      // Weapons with the same prefix receive the same array, so writing through one weapon's
      // bounceSound would change the others as well.
      weapDef->bounceSound = BG_LoadSurfaceTypeSoundList(value);
      return true;
    case 34:
      ParseHideTags(weapDef, value);
      return true;
    case 35:
      ParseNotetrackSoundMap(weapDef, value);
      return true;
    default:
      Com_Error(ERR_DROP,
                "\x15"
                "Bad field type %i in %s\n",
                type, weapDef->internalName);
  }
}

// Opens "weapons/<folder>/<name>" and reads its info string into text; the warnings name the kind
// of file. False (after the warning) when the file is missing or malformed.
struct file_kind_t {
  // The order of these members is the order of the initialisers below. tooLong is printed with a
  // path and two ints, the other messages with a path alone, so their formats have to keep those
  // arguments.
  const char *identifier;
  const char *couldNotLoad;
  const char *notAFile;
  const char *tooLong;
  const char *notValid;
};
const file_kind_t weaponFileKind = {
    "WEAPONFILE", "WARNING: Could not load weapon file '%s'\n", "WARNING: \"%s\" does not appear to be a weapon file\n",
    "WARNING: \"%s\" Is too long of a weapon file to parse (fileLength = %d identifierLength = %d)\n",
    "WARNING: \"%s\" is not a valid weapon file\n"};
const file_kind_t flameFileKind = {
    "FLAMETABLEFILE", "WARNING: Could not load flametable file '%s'\n",
    "WARNING: \"%s\" does not appear to be a flametable file\n",
    "WARNING: \"%s\" Is too long of a flametable file to parse (fileLength = %d identifierLength = %d)\n",
    "WARNING: \"%s\" is not a valid flametable file\n"};

// Checks length and identifier before reading the info string, which starts directly after the
// identifier with no separator. On success text holds a zero-terminated string in a buffer of
// WEAPON_FILE_MAX bytes. From the identifier check onwards, each way out closes the file.
bool ReadDefinitionFile(const file_kind_t &kind, const char *folder, const char *name, std::vector<char> *text) {
  const std::string path = std::string("weapons/") + folder + "/" + name;
  // A name the path cannot hold is not found: cutting it short could name another file.
  if (strlen(name) > WEAPON_NAME_MAX) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, kind.couldNotLoad, path.c_str());
    return false;
  }
  fs_handle_t f = 0;
  const int length = FS_FOpenFileRead(path.c_str(), &f);
  if (length < 0 || !f) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, kind.couldNotLoad, path.c_str());
    return false;
  }
  const int idLength = static_cast<int>(strlen(kind.identifier));
  std::vector<char> id(idLength, 0);
  // The tests run left to right: a file shorter than the identifier is not read, and the
  // comparison runs only on a complete read. id carries no terminator, hence memcmp with a length.
  if (length < idLength || FS_Read(id.data(), idLength, f) != idLength ||
      memcmp(id.data(), kind.identifier, idLength)) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, kind.notAFile, path.c_str());
    FS_FCloseFile(f);
    return false;
  }
  // "WEAPONFILE" is 10 bytes, so a weapon file of 10249 bytes leaves 10239 and passes, while 10250
  // bytes leave 10240 and are refused.
  if (length - idLength >= WEAPON_FILE_MAX) {
    Com_PrintWarning(CON_CHANNEL_PLAYERWEAP, kind.tooLong, path.c_str(), length, idLength);
    FS_FCloseFile(f);
    return false;
  }
  // The zero fill supplies the terminator. At most 10239 bytes are read into 10240, so the last
  // byte stays 0.
  text->assign(WEAPON_FILE_MAX, 0);
  FS_Read(text->data(), length - idLength, f);
  FS_FCloseFile(f);
  if (!Info_Validate(text->data())) {
    Warn(kind.notValid, path.c_str());
    return false;
  }
  return true;
}

snd_alias_list_t *FindSound(const char *name) { return SND_FindAliasList(name); }
}  // namespace

// Points the string fields at "" so that later code can read them without a null test, as
// BG_ParseWeaponFile does with flameTableFirstPerson[0]. It has to run after the memset, which
// would wipe it, and before parsing, whose values it would overwrite.
void BG_InitWeaponDefStrings(weapon_def_t *weapDef) {
  weapDef->internalName = "";
  for (int i = 0; i < WEAPON_DEF_FIELD_COUNT; ++i) {
    if (bg_weapDefFields[i].type != IFT_STRING_HOOK) continue;
    const char *empty = "";
    memcpy(reinterpret_cast<uint8_t *>(weapDef) + bg_weapDefFields[i].offset, &empty, sizeof(empty));
  }
}

// Type 0 and numbers out of range give "default". The table holds no row for type 0, so type 1
// reads row 0.
const char *BG_GetSurfaceTypeName(int surfaceType) {
  if (surfaceType <= 0 || surfaceType >= BG_SURF_TYPE_COUNT) return "default";
  return g_surfaceTypeInfo[surfaceType - 1].name;
}

// Forgets the lists without freeing them. Names and arrays are hunk memory, so this has to be
// called whenever that memory is released; otherwise later loads would be handed dead pointers.
void BG_ClearSurfaceTypeSoundLists() { surfaceTypeSoundListCount = 0; }

// Returns one shared array per prefix, or null for an empty one. Prefixes are compared with case,
// so "Bounce" and "bounce" take two of the 16 slots.
snd_alias_list_t **BG_LoadSurfaceTypeSoundList(const char *prefix) {
  if (!prefix || !prefix[0]) return nullptr;
  for (int i = 0; i < surfaceTypeSoundListCount; ++i)
    if (!strcmp(surfaceTypeSoundLists[i].prefix, prefix)) return surfaceTypeSoundLists[i].sounds;
  if (surfaceTypeSoundListCount == MAX_SURFACE_TYPE_SOUND_LISTS)
    Com_Error(ERR_DROP,
              "\x15"
              "Exceeded MAX_SURFACE_TYPE_SOUND_LISTS (%d)",
              MAX_SURFACE_TYPE_SOUND_LISTS);
  auto **sounds = static_cast<snd_alias_list_t **>(
      Hunk_AllocAlign(static_cast<int>(sizeof(snd_alias_list_t *) * WEAPON_BOUNCE_SOUND_COUNT), 8));
  const std::string base(prefix);
  // Looked up once and used for each surface without a sound of its own. With prefix "nade" this
  // is "nade_default", which is also what surface type 0 asks for. When it is missing too, the
  // entry stays null.
  snd_alias_list_t *fallback = FindSound((base + "_default").c_str());
  // Surface types 0 to 30 by the movement rules' names, 0 being "default".
  for (int s = 0; s < WEAPON_BOUNCE_SOUND_COUNT; ++s) {
    snd_alias_list_t *sound = FindSound((base + "_" + BG_GetSurfaceTypeName(s)).c_str());
    sounds[s] = sound ? sound : fallback;
  }
  // The prefix is copied because the caller's string is part of the text being parsed and does not
  // outlive it.
  surfaceTypeSoundLists[surfaceTypeSoundListCount++] = {StoreWeaponString(prefix), sounds};
  return sounds;
}

flame_table_t *BG_ParseFlameTableFile(const char *folder, const char *name) {
  auto *table = static_cast<flame_table_t *>(Hunk_AllocAlign(sizeof(flame_table_t), 32));
  memset(table, 0, sizeof(*table));
  table->name = "";
  std::vector<char> text;
  if (!ReadDefinitionFile(flameFileKind, folder, name, &text)) return nullptr;
  table->name = StoreWeaponString(name);
  // No specific field types and no handler are passed, so a flame table can use only the built-in
  // types and strings.
  if (!Info_ParseFields(table, bg_flameTableFields, FLAME_TABLE_FIELD_COUNT, text.data(), 0, nullptr,
                        ParseWeaponStringField))
    return nullptr;
  // A full cache does not fail the load: the table is still returned, and a later request for it
  // reads the file again.
  if (loadedFlameTableCount < MAX_LOADED_FLAME_TABLES) loadedFlameTables[loadedFlameTableCount++] = table;
  return table;
}

// Matches on the name alone, without case and without the folder; BG_ParseWeaponFile passes "mp"
// both times. A failed load is not remembered, so two keys naming one missing file try it and warn
// twice.
flame_table_t *BG_FindOrLoadFlameTable(const char *folder, const char *name) {
  for (int i = 0; i < loadedFlameTableCount; ++i)
    if (!I_stricmp(loadedFlameTables[i]->name, name)) return loadedFlameTables[i];
  return BG_ParseFlameTableFile(folder, name);
}

// Returns null when the file is missing or malformed, its fields fail to parse or the accuracy
// graphs do not load. Bad values inside a readable file raise a drop error instead. The defaults
// below depend on parsed values, so they have to stay after Info_ParseFields.
weapon_def_t *BG_ParseWeaponFile(const char *name) {
  auto *weapDef = static_cast<weapon_def_t *>(Hunk_AllocAlign(sizeof(weapon_def_t), 32));
  memset(weapDef, 0, sizeof(*weapDef));
  BG_InitWeaponDefStrings(weapDef);
  std::vector<char> text;
  if (!ReadDefinitionFile(weaponFileKind, "mp", name, &text)) return nullptr;
  // Set before parsing because the field handlers print it in their messages.
  weapDef->internalName = StoreWeaponString(name);
  // 36 is one past the highest type that ParseWeaponDefSpecificFieldType accepts. A new specific
  // type has to raise this number too.
  const bool parsed = Info_ParseFields(weapDef, bg_weapDefFields, WEAPON_DEF_FIELD_COUNT, text.data(), 36,
                                       ParseWeaponDefSpecificFieldType, ParseWeaponStringField);
  if (!parsed) return nullptr;

  // Both flame-table keys of one weapon may name one file: it is read once for the weapon.
  loadedFlameTableCount = 0;
  // An empty key means no flame table. A named file that fails to load leaves null here as well,
  // and the weapon still loads.
  weapDef->flameTableFirstPersonDef =
      weapDef->flameTableFirstPerson[0] ? BG_FindOrLoadFlameTable("mp", weapDef->flameTableFirstPerson) : nullptr;
  weapDef->flameTableThirdPersonDef =
      weapDef->flameTableThirdPerson[0] ? BG_FindOrLoadFlameTable("mp", weapDef->flameTableThirdPerson) : nullptr;

  // I_stricmp is nonzero when the names differ, so this block runs for weapons other than the
  // default one, which keeps nulls where its file names nothing.
  if (I_stricmp(name, "defaultweapon_mp")) {
    if (!weapDef->viewLastShotEjectEffect) weapDef->viewLastShotEjectEffect = weapDef->viewShellEjectEffect;
    if (!weapDef->worldLastShotEjectEffect) weapDef->worldLastShotEjectEffect = weapDef->worldShellEjectEffect;
    if (!weapDef->raiseSound) weapDef->raiseSound = FindSound("weap_raise");
    if (!weapDef->putawaySound) weapDef->putawaySound = FindSound("weap_putaway");
    if (!weapDef->pickupSound) weapDef->pickupSound = FindSound("weap_pickup");
    if (!weapDef->ammoPickupSound) weapDef->ammoPickupSound = FindSound("weap_ammo_pickup");
    if (!weapDef->emptyFireSound) weapDef->emptyFireSound = FindSound("player_out_of_ammo");
  }
  // The rate is the share of the aim move done per millisecond: 250 ms gives 0.004. A time of 0 or
  // below would divide by zero or turn the move round, so it takes a fixed rate, about 300 ms in
  // and 500 ms out.
  weapDef->adsTransInRate =
      weapDef->adsTransInTime > 0 ? 1.0f / static_cast<float>(weapDef->adsTransInTime) : 0.0033333334f;
  weapDef->adsTransOutRate =
      weapDef->adsTransOutTime > 0 ? 1.0f / static_cast<float>(weapDef->adsTransOutTime) : 0.002f;
  // A range of 0 or below stands for no practical limit. The two defaults differ by 0.125, which a
  // float can still tell apart at this size.
  if (weapDef->maxDamageRange <= 0.0f) weapDef->maxDamageRange = 999999.0f;
  if (weapDef->minDamageRange <= 0.0f) weapDef->minDamageRange = 999999.125f;
  if (weapDef->enemyCrosshairRange > 15000.0f)
    Com_Error(ERR_DROP,
              "\x15"
              "Enemy crosshair ranges should be less than %f ",
              15000.0f);
  // Only projectile weapons are held to these limits; other types may leave the fields at 0.
  if (weapDef->weaponType == WEAPTYPE_PROJECTILE) {
    if (weapDef->projectileSpeed <= 0)
      Com_Error(ERR_DROP,
                "\x15"
                "Projectile speed for WeapType %s must be greater than 0.0",
                weapDef->displayName);
    if (weapDef->destabilizationCurvatureMax >= 1000000000.0f || weapDef->destabilizationCurvatureMax < 0.0f)
      Com_Error(ERR_DROP,
                "\x15"
                "Destabilization angle for for WeapType %s must be between 0 and 45 degrees",
                weapDef->displayName);
    if (weapDef->destabilizationRateTime < 0.0f)
      Com_Error(ERR_DROP,
                "\x15"
                "Destabilization rate time for for WeapType %s must be non-negative",
                weapDef->displayName);
  }
  // The hook has to be installed before the first weapon is parsed. A false result discards the
  // definition, and BG_LoadWeaponDef then turns to the default weapon.
  if (!bg_hooks.loadWeaponAccuracyGraphs(weapDef)) return nullptr;
  // Lower-cased in place: the registry compares ammo and clip names exactly.
  I_strlwr(const_cast<char *>(weapDef->ammoName));
  I_strlwr(const_cast<char *>(weapDef->clipName));
  return weapDef;
}

// An empty name gives null and a failed one gives the default weapon under the requested name, so
// a nonempty name yields a definition or a drop error.
weapon_def_t *BG_LoadWeaponDef(const char *name) {
  if (!name || !name[0]) return nullptr;
  if (weapon_def_t *weapDef = BG_ParseWeaponFile(name)) return weapDef;
  weapon_def_t *fallback = BG_ParseWeaponFile("defaultweapon_mp");
  if (!fallback)
    Com_Error(ERR_DROP, "\x15"
                        "BG_LoadWeaponDef: Could not find default weapon");
  // Renaming is possible because the default file was parsed afresh for this call. With a shared
  // definition, the next failed weapon would rename this one as well.
  fallback->internalName = StoreWeaponString(name);
  return fallback;
}
