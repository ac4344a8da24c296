// The asset stream walk: every record is read as its stream image, then its out-of-line members
// are visited in their fixed order and decoded into the native record that the registry keeps.
#include <cstring>
#include <unordered_map>

#include "database/com_bsp.h"
#include "database/database_public.h"
#include "database/db_internal.h"
#include "database/db_walk.h"
#include "database/db_walkers.h"
#include "universal/universal_public.h"

namespace {
// --- Per-type record walkers (the walk of each runs with the record image just read) --------

localize_entry_t Load_LocalizeEntry(const uint8_t *image) {
  // The two codes are walked in image order, value before name, so text stored in the stream is
  // taken in the order the members were laid down.
  localize_entry_t entry;
  entry.value = Load_XStringCode(dbwalk::U32(image, 0));
  entry.name = Load_XStringCode(dbwalk::U32(image, 4));
  return entry;
}

// The text is not copied: buffer points straight at the block memory it was read into, so it lives
// as long as that memory does. A zero code at offset 8 leaves buffer null while len keeps its
// value.
raw_file_t Load_RawFile(const uint8_t *image) {
  raw_file_t raw;
  raw.name = Load_XStringCode(dbwalk::U32(image, 0));
  raw.len = static_cast<int>(dbwalk::U32(image, 4));
  raw.buffer = nullptr;
  // Both limits protect the len + 1 below: a negative length would give a bad read size, and
  // 0x7FFFFFFF + 1 would overflow a signed int.
  if (raw.len < 0 || raw.len == 0x7FFFFFFF) DB_CorruptFile("raw file length");
  if (dbwalk::U32(image, 8)) {
    char *buffer = reinterpret_cast<char *>(g_streamPos);
    // The stream stores one byte more than len, so a file of length 0 still takes 1 byte and a
    // file of length 10 takes 11. Text needs no alignment, hence no DB_AlignStreamPos here.
    Load_Stream(true, buffer, raw.len + 1);
    buffer[raw.len] = 0;  // the stated terminator, whatever the file held
    raw.buffer = buffer;
  }
  return raw;
}

pack_index_t Load_PackIndex(const uint8_t *image) {
  pack_index_t pack;
  pack.name = Load_XStringCode(dbwalk::U32(image, 0));
  memcpy(pack.header, image + 4, sizeof(pack.header));
  pack.entries = nullptr;
  const uint32_t count = dbwalk::U32(image, 12);
  // The cap of 16,777,216 entries is applied before count is multiplied by the entry size, and it
  // holds even when the entries code is zero.
  if (count > 0x1000000) DB_CorruptFile("pack index entries");
  if (dbwalk::U32(image, 24)) {
    DB_AlignStreamPos(4);
    // The pointer is taken after aligning and before reading, while g_streamPos still marks the
    // first entry.
    pack.entries = reinterpret_cast<const pack_index_entry_t *>(g_streamPos);
    Load_Stream(true, g_streamPos, static_cast<int>(count * sizeof(pack_index_entry_t)));
  }
  return pack;
}

string_table_t Load_StringTable(const uint8_t *image) {
  string_table_t table;
  table.name = Load_XStringCode(dbwalk::U32(image, 0));
  table.columnCount = static_cast<int>(dbwalk::U32(image, 4));
  table.rowCount = static_cast<int>(dbwalk::U32(image, 8));
  table.values = nullptr;
  // The product is formed in 64 bits because two acceptable-looking ints can wrap: 65536 columns
  // by 65536 rows is 4294967296, which would be 0 in 32 bits and pass. At the cap, the codes take
  // 67,108,864 bytes, which still fits the int that Load_Stream gets.
  if (table.columnCount < 0 || table.rowCount < 0 ||
      static_cast<int64_t>(table.columnCount) * table.rowCount > 0x1000000)
    DB_CorruptFile("string table size");
  if (dbwalk::U32(image, 12)) {
    const size_t count = static_cast<size_t>(table.columnCount) * table.rowCount;
    DB_AlignStreamPos(4);
    // The 4-byte codes stay where they were read and serve as input; the native pointers need an
    // array of their own because a pointer can be wider than its code.
    const uint8_t *codes = g_streamPos;
    Load_Stream(true, g_streamPos, static_cast<int>(count * 4));
    // Checked against what the zone's stack has left: the count comes from the file.
    const char **values = dbwalk::NativeArray<const char *>(count);
    Load_XStringCodes(codes, count, values);
    table.values = values;
  }
  return table;
}

// String tables already registered in this zone, by the position of their record image.
std::unordered_map<const uint8_t *, xasset_header_t> g_stringTablesByImage;

// Default for the After parameter, so that Load_AssetReference can call its step unconditionally
// for types that need no work after registration.
void NoAfterRegistration(xasset_header_t, void *) {}

// The record frame of every walker: the type's stream image is read at the aligned position of
// "temp", and its members are walked in "virtual".
template <typename Record, typename Walker>
Record WalkRecord(xasset_type_t type, Walker walker) {
  const size_t size = static_cast<size_t>(g_assetTypeInfo[type].streamSize);
  // The image is read before the push, so it lands in whichever block the caller has current,
  // while the strings and arrays read by the walker go to "virtual". Swapping the two steps would
  // put the data in the wrong blocks.
  const uint8_t *image = dbwalk::ReadImage(size, DB_GetXAssetTypeName(type));
  DB_PushStreamPos(XFILE_BLOCK_VIRTUAL);
  Record record = walker(image);
  DB_PopStreamPos();
  return record;
}

// The asset-reference walk: the record image is scratch in "temp", its members land in
// "virtual", and what the registry keeps is what the reference becomes.
template <typename Record, typename Walker, typename After = void (*)(xasset_header_t, void *)>
xasset_header_t Load_AssetReference(xasset_type_t type, uint32_t code, Walker walker,
                                    After after = NoAfterRegistration) {
  // Each return below has its own matching pop; a new early return must pop too, or later reads
  // would go to the wrong block.
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  xasset_header_t header{};
  if (!code) {
    DB_PopStreamPos();
    return header;
  }
  // Any other non-zero code addresses a 4-byte slot holding an alias token, not the asset's image,
  // which was scratch. The token is what the branch for kCodeInlineWithSlot stores at the end of
  // this function; until then the slot reads 0.
  if (code != dbwalk::kCodeInline && code != dbwalk::kCodeInlineWithSlot) {
    uint32_t token;
    memcpy(&token, DB_ResolveOffsetCode(code, 4), 4);
    DB_PopStreamPos();
    return DB_HeaderForAliasToken(token, type);
  }
  // Walking a record can lead back here through the assets it references, and the depth is set by
  // the file. The two paths above do not walk a record, so they need no guard.
  dbwalk::NestingGuard nesting("asset nesting");
  DB_AlignStreamPos(4);
  // The slot must be reserved before the record is walked: it takes its place in "virtual" ahead
  // of the record's members, and reserving it later would shift them away from where offset codes
  // expect them.
  uint8_t *slot = code == dbwalk::kCodeInlineWithSlot ? dbwalk::ReserveAliasSlot() : nullptr;
  Record record = WalkRecord<Record>(type, walker);
  // The header points at the local record just long enough to register it. From the next line on
  // it holds what DB_AddXAsset returned, which is what callers may keep, since the local ends with
  // this call.
  header.data = &record;
  header = DB_AddXAsset(type, header);
  after(header, &record);
  if (slot) {
    // A token is stored instead of the header because the slot has 4 bytes, too few for a 64-bit
    // pointer.
    const uint32_t token = DB_RegisterAliasToken(header, type);
    memcpy(slot, &token, 4);
  }
  DB_PopStreamPos();
  return header;
}

// String tables are shared by the address of their image instead of through an alias slot, so the
// image is read in the caller's current block and not pushed to "temp".
xasset_header_t Load_StringTableAsset(uint32_t code) {
  xasset_header_t header{};
  if (!code) return header;
  if (code != dbwalk::kCodeInline) {
    // The 16 bytes are the four 4-byte fields Load_StringTable reads, at offsets 0, 4, 8 and 12.
    const uint8_t *image = DB_ResolveOffsetCode(code, 16);
    const auto it = g_stringTablesByImage.find(image);
    // A reference must hit the exact start of an image whose table is already registered; an
    // address inside one, or one not walked yet, is corrupt data.
    if (it == g_stringTablesByImage.end()) DB_CorruptFile("string table reference");
    return it->second;
  }
  DB_AlignStreamPos(4);
  // Captured after aligning and before WalkRecord moves the position, since this address is the
  // key that later offset codes must resolve to.
  const uint8_t *image = g_streamPos;
  string_table_t table = WalkRecord<string_table_t>(ASSET_TYPE_STRINGTABLE, Load_StringTable);
  header.stringTable = &table;
  header = DB_AddXAsset(ASSET_TYPE_STRINGTABLE, header);
  g_stringTablesByImage[image] = header;
  return header;
}

// The hook receives the registered record's data, not the scratch record, which is gone once the
// load returns.
void AfterPackIndex(xasset_header_t header, void *) { db_hooks.addPackIndex(header.data); }
// Every item of the scratch record gets the registered menu as its parent.
void AfterMenu(xasset_header_t header, void *scratch) {
  // The parent can't be set during the walk because the registered menu's address is known only
  // after DB_AddXAsset. Null entries in the item list are skipped.
  const menu_def_t *menu = static_cast<const menu_def_t *>(scratch);
  if (!menu->items) return;
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i]) menu->items[i]->parent = header.menu;
}
// A technique set starts out remapped to itself, and this has to be the registered address, so it
// is set after registration.
void AfterTechset(xasset_header_t header, void *) { header.techset->remappedTechniqueSet = header.techset; }
}  // namespace

// Each case pairs an asset type with its native record and walker. The type passed on also selects
// the stream image size, the name used in errors and the type registered, so a wrong pairing would
// misread the stream from there on.
xasset_header_t dbwalk::LoadAssetRef(xasset_type_t type, uint32_t code) {
  switch (type) {
    case ASSET_TYPE_MATERIAL:
      return Load_AssetReference<material_t>(type, code, Load_Material);
    case ASSET_TYPE_TECHSET:
      return Load_AssetReference<techset_t>(type, code, Load_Techset, AfterTechset);
    case ASSET_TYPE_IMAGE:
      return Load_AssetReference<image_t>(type, code, Load_Image);
    case ASSET_TYPE_LIGHT_DEF:
      return Load_AssetReference<light_def_t>(type, code, Load_LightDef);
    case ASSET_TYPE_FONT:
      return Load_AssetReference<font_t>(type, code, Load_Font);
    case ASSET_TYPE_SOUND:
      return Load_AssetReference<snd_alias_list_t>(type, code, Load_SndAliasList);
    case ASSET_TYPE_LOADED_SOUND:
      return Load_AssetReference<loaded_sound_t>(type, code, Load_LoadedSound);
    case ASSET_TYPE_SNDDRIVER_GLOBALS:
      return Load_AssetReference<snd_driver_globals_t>(type, code, Load_SndDriverGlobals);
    case ASSET_TYPE_XANIM:
      return Load_AssetReference<XAnimRecord>(type, code, Load_XAnim);
    case ASSET_TYPE_XMODEL:
      return Load_AssetReference<XModel>(type, code, Load_XModel);
    case ASSET_TYPE_PHYSPRESET:
      return Load_AssetReference<PhysPreset>(type, code, Load_PhysPreset);
    case ASSET_TYPE_PHYSCONSTRAINTS:
      return Load_AssetReference<phys_constraints_t>(type, code, Load_PhysConstraints);
    case ASSET_TYPE_FX:
      return Load_AssetReference<fx_t>(type, code, Load_Fx);
    case ASSET_TYPE_IMPACT_FX:
      return Load_AssetReference<impact_fx_t>(type, code, Load_ImpactFx);
    case ASSET_TYPE_MENULIST:
      return Load_AssetReference<menu_list_t>(type, code, Load_MenuList);
    case ASSET_TYPE_MENU:
      return Load_AssetReference<menu_def_t>(type, code, Load_Menu, AfterMenu);
    case ASSET_TYPE_WEAPON:
      return Load_AssetReference<weapon_def_t>(type, code, Load_WeaponDef);
    case ASSET_TYPE_DESTRUCTIBLEDEF:
      return Load_AssetReference<DestructibleDef>(type, code, Load_DestructibleDef);
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
      // Both collision-map types are one record, registered as the multiplayer one.
      return Load_AssetReference<col_map_t>(ASSET_TYPE_COL_MAP_MP, code, Load_ColMap);
    case ASSET_TYPE_COM_MAP:
      return Load_AssetReference<com_map_t>(type, code, Load_ComMap);
    case ASSET_TYPE_GAME_MAP_SP:
    // Unlike the collision maps, the two game map types share a walker but are each registered
    // under their own type.
    case ASSET_TYPE_GAME_MAP_MP:
      return Load_AssetReference<game_map_t>(type, code, Load_GameMap);
    case ASSET_TYPE_MAP_ENTS:
      return Load_AssetReference<col_map_ents_t>(type, code, Load_MapEnts);
    case ASSET_TYPE_GFX_MAP:
      return Load_AssetReference<gfx_map_t>(type, code, Load_GfxMap);
    case ASSET_TYPE_LOCALIZE_ENTRY:
      return Load_AssetReference<localize_entry_t>(type, code, Load_LocalizeEntry);
    case ASSET_TYPE_RAWFILE:
      return Load_AssetReference<raw_file_t>(type, code, Load_RawFile);
    case ASSET_TYPE_PACKINDEX:
      return Load_AssetReference<pack_index_t>(type, code, Load_PackIndex, AfterPackIndex);
    case ASSET_TYPE_STRINGTABLE:
      return Load_StringTableAsset(code);
    default:
      // The stream layouts of the remaining types are not decoded yet: a zone that carries one
      // cannot be walked past it, so it is refused rather than misread.
      Com_Error(ERR_DROP, "Fastfile for zone '%s' holds asset type '%s', which this build cannot load.",
                DB_GetZoneName(g_zoneIndex), DB_GetXAssetTypeName(type));
  }
}

// Must run before a zone's first Load_XAsset. Both tables are keyed by addresses in block memory,
// which another zone may occupy later, so a leftover entry could resolve to an object of the
// earlier zone.
void DB_BeginAssetWalk() {
  g_stringTablesByImage.clear();
  dbwalk::ClearNatives();
}

void Load_XAsset(xasset_t *asset) {
  // On entry header.data holds the 32-bit stream code, not a pointer; 0xFFFFFFFF here means the
  // record follows inline. The code is taken out first because both branches overwrite the field.
  const uint32_t code = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(asset->header.data));
  switch (asset->type) {
    case ASSET_TYPE_XMODELPIECES:
    case ASSET_TYPE_UI_MAP:
    case ASSET_TYPE_AITYPE:
    case ASSET_TYPE_MPTYPE:
    case ASSET_TYPE_CHARACTER:
    case ASSET_TYPE_XMODELALIAS:
      // No walker: the element consumes nothing of the stream.
      asset->header.data = nullptr;
      return;
    default:
      asset->header = dbwalk::LoadAssetRef(asset->type, code);
      return;
  }
}

void dbwalk::MarkAsset(xasset_type_t type, xasset_header_t header) {
  if (!header.data) return;
  // Both collision-map types were registered as the multiplayer one.
  if (type == ASSET_TYPE_COL_MAP_SP) type = ASSET_TYPE_COL_MAP_MP;
  // The asset itself is marked first, then the switch follows what it references. Types without a
  // case get just this mark.
  DB_SetXAssetInUse(type, header);
  switch (type) {
    case ASSET_TYPE_MATERIAL:
      Mark_Material(header.material);
      break;
    case ASSET_TYPE_FONT:
      Mark_Font(header.font);
      break;
    case ASSET_TYPE_LIGHT_DEF:
      Mark_LightDef(header.lightDef);
      break;
    case ASSET_TYPE_SOUND:
      Mark_SndAliasList(header.sound);
      break;
    case ASSET_TYPE_DESTRUCTIBLEDEF:
      Mark_DestructibleDef(header.destructibleDef);
      break;
    case ASSET_TYPE_GFX_MAP:
      Mark_GfxMap(header.gfxMap);
      break;
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
      Mark_ColMap(header.colMap);
      break;
    case ASSET_TYPE_GAME_MAP_SP:
    case ASSET_TYPE_GAME_MAP_MP:
      Mark_GameMap(header.gameMap);
      break;
    case ASSET_TYPE_WEAPON:
      Mark_WeaponDef(header.weapon);
      break;
    case ASSET_TYPE_MENULIST:
      Mark_MenuList(header.menuList);
      break;
    case ASSET_TYPE_MENU:
      Mark_Menu(header.menu);
      break;
    case ASSET_TYPE_FX:
      Mark_Fx(header.fx);
      break;
    case ASSET_TYPE_IMPACT_FX:
      Mark_ImpactFx(header.impactFx);
      break;
    case ASSET_TYPE_XANIM:
      Mark_XAnim(header.xanim);
      break;
    case ASSET_TYPE_XMODEL:
      Mark_XModel(header.model);
      break;
    case ASSET_TYPE_PHYSCONSTRAINTS:
      Mark_PhysConstraints(header.physConstraints);
      break;
    default:
      break;
  }
}

// Expects an element that Load_XAsset has already processed, since before that the header still
// holds a stream code.
void Mark_XAsset(const xasset_t *asset) { dbwalk::MarkAsset(asset->type, asset->header); }
