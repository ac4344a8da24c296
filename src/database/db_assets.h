#pragma once
// Asset types, their native records and the registry's face.
//
// Fast files lay records out for 4-byte pointers; the stream walk decodes them into the native
// records below. Where a native record differs in size from its stream image, the type table
// carries both sizes: `streamSize` is what the stream holds, `sizeof` the native record.
#include <cstdint>

#include "database/db_records_destructible.h"
#include "database/db_records_fx.h"
#include "database/db_records_gfx.h"
#include "database/db_records_map.h"
#include "database/db_records_menu.h"
#include "database/db_records_model.h"
#include "database/db_records_sound.h"
#include "database/db_records_weapon.h"
#include "database/db_records_world.h"
#include "universal/universal_public.h"

enum xasset_type_t : int {
  ASSET_TYPE_XMODELPIECES = 0,
  ASSET_TYPE_PHYSPRESET = 1,
  ASSET_TYPE_PHYSCONSTRAINTS = 2,
  ASSET_TYPE_DESTRUCTIBLEDEF = 3,
  ASSET_TYPE_XANIM = 4,
  ASSET_TYPE_XMODEL = 5,
  ASSET_TYPE_MATERIAL = 6,
  ASSET_TYPE_TECHSET = 7,
  ASSET_TYPE_IMAGE = 8,
  ASSET_TYPE_SOUND = 9,
  ASSET_TYPE_LOADED_SOUND = 10,
  ASSET_TYPE_COL_MAP_SP = 11,
  ASSET_TYPE_COL_MAP_MP = 12,
  ASSET_TYPE_COM_MAP = 13,
  ASSET_TYPE_GAME_MAP_SP = 14,
  ASSET_TYPE_GAME_MAP_MP = 15,
  ASSET_TYPE_MAP_ENTS = 16,
  ASSET_TYPE_GFX_MAP = 17,
  ASSET_TYPE_LIGHT_DEF = 18,
  ASSET_TYPE_UI_MAP = 19,
  ASSET_TYPE_FONT = 20,
  ASSET_TYPE_MENULIST = 21,
  ASSET_TYPE_MENU = 22,
  ASSET_TYPE_LOCALIZE_ENTRY = 23,
  ASSET_TYPE_WEAPON = 24,
  ASSET_TYPE_SNDDRIVER_GLOBALS = 25,
  ASSET_TYPE_FX = 26,
  ASSET_TYPE_IMPACT_FX = 27,
  ASSET_TYPE_AITYPE = 28,
  ASSET_TYPE_MPTYPE = 29,
  ASSET_TYPE_CHARACTER = 30,
  ASSET_TYPE_XMODELALIAS = 31,
  ASSET_TYPE_RAWFILE = 32,
  ASSET_TYPE_STRINGTABLE = 33,
  ASSET_TYPE_PACKINDEX = 34,
  ASSET_TYPE_COUNT = 35,
};

// Stream image: offset 0 value (string), 4 name (string).
struct localize_entry_t {
  const char *value;
  const char *name;
};

// Stream image (12 bytes): 0 name, 4 len, 8 buffer (len + 1 bytes).
struct raw_file_t {
  const char *name;
  int len;
  const char *buffer;
};

// Stream image (16 bytes): 0 name, 4 columnCount, 8 rowCount, 12 values.
struct string_table_t {
  const char *name;
  int columnCount;
  int rowCount;
  const char **values;
};

// Stream image (28 bytes): 0 name, 4..23 the pack file's 20-byte header (entry count at byte 12
// of the record), 24 entries (12 bytes each).
struct pack_index_entry_t {
  uint32_t hash;
  uint32_t offset;
  uint32_t size;
};
struct pack_index_t {
  const char *name;
  uint8_t header[20];
  const pack_index_entry_t *entries;
};

// A record of a type whose native layout is not decoded yet: its name and its stream image.
// Used for pools and placeholders only.
struct xasset_opaque_t {
  const char *name;
  uint8_t *image;
};

union xasset_header_t {
  void *data;
  localize_entry_t *localize;
  raw_file_t *rawfile;
  string_table_t *stringTable;
  pack_index_t *packIndex;
  xasset_opaque_t *opaque;
  image_t *image;
  material_t *material;
  techset_t *techset;
  light_def_t *lightDef;
  font_t *font;
  snd_alias_list_t *sound;
  loaded_sound_t *loadedSound;
  snd_driver_globals_t *sndDriverGlobals;
  XAnimRecord *xanim;
  XModel *model;
  PhysPreset *physPreset;
  phys_constraints_t *physConstraints;
  fx_t *fx;
  impact_fx_t *impactFx;
  menu_list_t *menuList;
  menu_def_t *menu;
  weapon_def_t *weapon;
  DestructibleDef *destructibleDef;
  gfx_map_t *gfxMap;
  col_map_t *colMap;
  com_map_t *comMap;
  game_map_t *gameMap;
  col_map_ents_t *mapEnts;
};

struct xasset_t {
  xasset_type_t type;
  xasset_header_t header;
};

// Type table queries.
const char *DB_GetXAssetTypeName(int type);
int DB_GetXAssetTypeSize(int type);    // native record bytes
int DB_GetXAssetStreamSize(int type);  // stream image bytes
const char *DB_GetXAssetName(const xasset_t *asset);
const char *DB_GetXAssetHeaderName(int type, const xasset_header_t *header);
void DB_SetXAssetName(int type, xasset_header_t *header, const char *name);
const char *DB_GetDefaultAssetName(int type);

// Registry.
void DB_InitXAssets();
xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool errorIfMissing, int waitMsec);
bool DB_IsXAssetDefault(xasset_type_t type, const char *name);
int DB_GetAllXAssetsOfType(xasset_type_t type, xasset_header_t *assets, int maxCount);
void DB_EnumXAssets(xasset_type_t type, void (*func)(xasset_header_t, void *), void *userData, bool includeOverrides);
xasset_header_t DB_AddXAsset(xasset_type_t type, xasset_header_t header);
void DB_SetXAssetInUse(xasset_type_t type, xasset_header_t header);
void DB_SyncXAssets();
void DB_Update();
void DB_ReplaceModel(const char *original, const char *replacement);

// Zones.
// Spawns the database thread once; false when it could not be created.
bool DB_StartDatabaseThread();
struct xzone_info_t {
  const char *name;
  int allocFlags;
  int freeFlags;
};
void DB_LoadZones(const xzone_info_t *zoneInfo, int zoneCount, bool sync);
void DB_QueueZones(const xzone_info_t *zoneInfo, int zoneCount);
void DB_WaitAndSyncXAssets();
void DB_ShutdownXAssets();
// Clears the in-use marks of every visible asset (the level reset).
void DB_ResetInUseMarks();
bool DB_IsUiZoneLoaded();
bool DB_FastFileExists(const char *name, int source);
bool DB_ModFastFileExists();
int DB_GetFastFileSize(int source, const char *name);
void DB_LoadLocalizedMapZone(const char *mapName);
const char *DB_GetZoneNameList();
const char *DB_GetZoneSizeList();
int DB_GetLoadedZoneCount();
bool DB_IsZoneLoaded(const char *name);
// Whether the localized start-up zone ("localized_code_post_gfx_mp") has come in; safe on any thread.
bool DB_IsLocalizedStartupZoneLoaded();
// Loads one zone without waiting (the menus' restart and the level loaders).
void DB_LoadZone(const char *name, int allocFlags, int freeFlags);
// The lost-device pause handshake. The renderer requests the pause and waits until the database
// thread is at a safe point; the end marks the database at a safe point unless a zone is loading and
// lifts the request.
void DB_BeginRecoverLostDevice();
void DB_EndRecoverLostDevice();
// The database thread's side: a safe point (parks, sleeping 25 ms at a time, while the request
// stands), and the bounds of a zone load.
void DB_LostDevicePause();
void DB_BeginZoneLoadForLostDevice();
void DB_EndZoneLoadForLostDevice();
bool DB_LostDevicePauseRequested();
bool DB_AtLostDeviceSafePoint();
bool DB_LoadingZoneForLostDevice();
// Clears the load-progress counters before a level load.
void DB_ResetZoneLoadCounters();
