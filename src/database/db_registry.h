#pragma once
// The asset registry: (type, name) to the one record every user holds.
// Least declarations for the map and definition loaders (definitions in db_registry_least_collision.cpp);
// the asset-database work replaces them.
#include "universal/com_types.h"

enum xasset_type_t : int {
  ASSET_TYPE_XMODELPIECES = 0,
  ASSET_TYPE_PHYSPRESET = 1,
  ASSET_TYPE_PHYSCONSTRAINTS = 2,
  ASSET_TYPE_DESTRUCTIBLEDEF = 3,
  ASSET_TYPE_XANIMPARTS = 4,
  ASSET_TYPE_XMODEL = 5,
  ASSET_TYPE_MATERIAL = 6,
  ASSET_TYPE_TECHNIQUE_SET = 7,
  ASSET_TYPE_IMAGE = 8,
  ASSET_TYPE_SOUND = 9,
  ASSET_TYPE_LOADED_SOUND = 10,
  ASSET_TYPE_CLIPMAP = 11,
  ASSET_TYPE_CLIPMAP_PVS = 12,
  ASSET_TYPE_COMWORLD = 13,
  ASSET_TYPE_GAMEWORLD_SP = 14,
  ASSET_TYPE_GAMEWORLD_MP = 15,
  ASSET_TYPE_MAP_ENTS = 16,
  ASSET_TYPE_GFXWORLD = 17,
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
  ASSET_TYPE_PACK_INDEX = 34,
  ASSET_TYPE_COUNT = 35,
};

// A raw file asset: the file's bytes followed by a terminating 0 (len excludes it).
struct raw_file_t {
  const char *name;
  int len;
  const char *buffer;
};

struct col_map_t;
struct com_map_t;
struct XModel;

union xasset_header_t {
  void *data;
  raw_file_t *rawfile;
  col_map_t *clipMap;
  com_map_t *comWorld;
  XModel *model;
};

// The main lookup; null only for missing "localize" and "rawfile" assets.
xasset_header_t DB_FindXAssetHeader(xasset_type_t type, const char *name, bool errorIfMissing = true,
                                    int waitMsec = -1);
xasset_header_t DB_AddXAsset(xasset_type_t type, xasset_header_t header);
