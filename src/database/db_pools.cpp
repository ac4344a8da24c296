// Asset types, their fixed pools and the per-type operations the registry and the loader use.
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/com_bsp.h"
#include "database/db_internal.h"
#include "database/db_services.h"
#include "universal/universal_public.h"

#define NATIVE(rec) static_cast<int>(sizeof(rec))
#define OPAQUE NATIVE(xasset_opaque_t)

// Pool limits and default names are constants of the system; no setting changes them.
const xasset_type_info_t g_assetTypeInfo[ASSET_TYPE_COUNT] = {
    {"xmodelpieces", 12, OPAQUE, 64, "", true, false, 0},
    {"physpreset", 48, NATIVE(PhysPreset), 64, "default", true, false, 0},
    {"physconstraints", 2440, NATIVE(phys_constraints_t), 64, "default", true, false, 0},
    {"destructibledef", 20, NATIVE(DestructibleDef), 64, "", true, false, 0},
    {"xanim", 88, NATIVE(XAnimRecord), 4096, "void", true, false, 0},
    {"xmodel", 228, NATIVE(XModel), 1000, "void", true, false, 0},
    {"material", 112, NATIVE(material_t), 2048, "$default", true, false, 0},
    {"techset", 248, NATIVE(techset_t), 4096, "default", true, false, 0},
    {"image", 36, NATIVE(image_t), 2400, "$white", true, false, static_cast<int>(offsetof(image_t, name))},
    {"sound", 12, NATIVE(snd_alias_list_t), 16000, "null", true, false, 0},
    {"loaded_sound", 12, NATIVE(loaded_sound_t), 1600, "null.wav", true, false, 0},
    {"col_map_sp", 332, NATIVE(col_map_t), 1, "", true, true, 0},
    {"col_map_mp", 332, NATIVE(col_map_t), 1, "", true, true, 0},
    {"com_map", 64, NATIVE(com_map_t), 1, "", true, true, 0},
    {"game_map_sp", 44, NATIVE(game_map_t), 1, "", false, false, 0},
    {"game_map_mp", 44, NATIVE(game_map_t), 1, "", true, true, 0},
    {"map_ents", 12, NATIVE(col_map_ents_t), 2, "", true, false, 0},
    {"gfx_map", 800, NATIVE(gfx_map_t), 1, "", true, true, 0},
    {"lightdef", 16, NATIVE(light_def_t), 32, "light_dynamic", true, false, 0},
    {"ui_map", 0, 0, 0, "", false, false, 0},
    {"font", 24, NATIVE(font_t), 16, "fonts/consolefont", true, false, 0},
    {"menufile", 12, NATIVE(menu_list_t), 128, "ui/default.menu", true, false, 0},
    {"menu", 288, NATIVE(menu_def_t), 640, "default_menu", true, false, 0},
    {"localize", 8, NATIVE(localize_entry_t), 10240, "CGAME_UNKNOWN", true, false,
     static_cast<int>(offsetof(localize_entry_t, name))},
    {"weapon", 2476, NATIVE(weapon_def_t), 256, "defaultweapon_mp", true, false, 0},
    {"snddriverglobals", 23556, NATIVE(snd_driver_globals_t), 1, "", true, false, 0},
    {"fx", 36, NATIVE(fx_t), 400, "misc/missing_fx", true, false, 0},
    {"impactfx", 8, NATIVE(impact_fx_t), 4, "default", true, false, 0},
    {"aitype", 0, 0, 0, "", false, false, 0},
    {"mptype", 0, 0, 0, "", false, false, 0},
    {"character", 0, 0, 0, "", false, false, 0},
    {"xmodelalias", 0, 0, 0, "", false, false, 0},
    {"rawfile", 12, NATIVE(raw_file_t), 1024, "", true, false, 0},
    {"stringtable", 16, NATIVE(string_table_t), 50, "mp/defaultStringTable.csv", true, false, 0},
    {"packindex", 28, NATIVE(pack_index_t), 16, "", true, false, 0},
};

namespace {
// A free-list pool: `limit` records, contiguous; the free list is LIFO, so the record freed last
// is handed out first. Single-record types hand out their one global record.
struct xasset_pool_t {
  uint8_t *records = nullptr;
  std::vector<int> freeList;
};
xasset_pool_t g_pools[ASSET_TYPE_COUNT];

// The single global records: the collision world (shared by both collision map types) and the
// common map are their subsystems' own records.
alignas(16) uint8_t g_gameMapRecord[sizeof(game_map_t)];
alignas(16) uint8_t g_gfxMapRecord[sizeof(gfx_map_t)];

uint8_t *SingleRecord(int type) {
  switch (type) {
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
      return reinterpret_cast<uint8_t *>(db_hooks.collisionMap());
    case ASSET_TYPE_COM_MAP:
      return reinterpret_cast<uint8_t *>(&comWorld);
    case ASSET_TYPE_GAME_MAP_MP:
      return g_gameMapRecord;
    case ASSET_TYPE_GFX_MAP:
      return g_gfxMapRecord;
    default:
      return nullptr;
  }
}

void InitPool(int type) {
  const xasset_type_info_t &info = g_assetTypeInfo[type];
  xasset_pool_t &pool = g_pools[type];
  if (!info.hasPool || info.singleRecord) return;
  if (!pool.records) pool.records = static_cast<uint8_t *>(calloc(info.limit, info.nativeSize));
  pool.freeList.clear();
  pool.freeList.reserve(info.limit);
  for (int i = info.limit - 1; i >= 0; --i) pool.freeList.push_back(i);
}

const char **NameSlot(int type, xasset_header_t *header) {
  return reinterpret_cast<const char **>(static_cast<uint8_t *>(header->data) + g_assetTypeInfo[type].nameOffset);
}

void ListAssetName(xasset_header_t header, void *context) {
  const int type = *static_cast<int *>(context);
  Com_Printf(CON_CHANNEL_DONT_FILTER, "%s\n", DB_GetXAssetHeaderName(type, &header));
}
}  // namespace

const char *DB_GetXAssetTypeName(int type) {
  return type >= 0 && type < ASSET_TYPE_COUNT ? g_assetTypeInfo[type].name : "";
}
int DB_GetXAssetTypeSize(int type) { return g_assetTypeInfo[type].nativeSize; }
int DB_GetXAssetStreamSize(int type) { return g_assetTypeInfo[type].streamSize; }
const char *DB_GetDefaultAssetName(int type) { return g_assetTypeInfo[type].defaultName; }

const char *DB_GetXAssetHeaderName(int type, const xasset_header_t *header) {
  xasset_header_t h = *header;
  const char *name = *NameSlot(type, &h);
  return name ? name : "";
}

const char *DB_GetXAssetName(const xasset_t *asset) { return DB_GetXAssetHeaderName(asset->type, &asset->header); }

void DB_SetXAssetName(int type, xasset_header_t *header, const char *name) { *NameSlot(type, header) = name; }

void DB_InitXAssetPools() {
  for (int type = 0; type < ASSET_TYPE_COUNT; ++type) InitPool(type);
}

int DB_GetXAssetPoolFreeCount(xasset_type_t type) { return static_cast<int>(g_pools[type].freeList.size()); }

static xasset_header_t AllocFromPool(xasset_type_t type) {
  xasset_header_t header{};
  const xasset_type_info_t &info = g_assetTypeInfo[type];
  if (!info.hasPool) return header;
  if (info.singleRecord) {
    header.data = SingleRecord(type);
    return header;
  }
  xasset_pool_t &pool = g_pools[type];
  if (pool.freeList.empty()) return header;
  const int index = pool.freeList.back();
  pool.freeList.pop_back();
  header.data = pool.records + static_cast<size_t>(index) * info.nativeSize;
  return header;
}

xasset_header_t DB_AllocXAssetHeader(xasset_type_t type) {
  const xasset_header_t header = AllocFromPool(type);
  if (header.data) {
    if (type == ASSET_TYPE_MATERIAL) materialsChangedFlag = 1;  // the renderer rebuilds its material lists
    return header;
  }
  // Exhausted: the writer lock is given up before the report so the error path never holds it.
  Sys_UnlockWrite(&g_dbHashLock);
  const int limit = g_assetTypeInfo[type].limit;
  Com_Printf(CON_CHANNEL_ERROR, "Exceeded limit of %d '%s' assets.\n", limit, DB_GetXAssetTypeName(type));
  int context = type;
  DB_EnumXAssets(type, ListAssetName, &context, true);
  Com_Error(ERR_DROP, "Exceeded limit of %d '%s' assets.\n", limit, DB_GetXAssetTypeName(type));
}

void DB_FreeXAssetHeader(xasset_type_t type, xasset_header_t header) {
  const xasset_type_info_t &info = g_assetTypeInfo[type];
  if (!info.hasPool || info.singleRecord || !header.data) return;
  xasset_pool_t &pool = g_pools[type];
  const int index = static_cast<int>((static_cast<uint8_t *>(header.data) - pool.records) / info.nativeSize);
  pool.freeList.push_back(index);
  if (type == ASSET_TYPE_MATERIAL) materialsChangedFlag = 1;
}

// Release hooks: records that own renderer, sound or animation resources give them back.
// A world that is still in use cannot be given up: that is a fatal error, never a dangling world.
void DB_RunReleaseHook(xasset_type_t type, xasset_header_t header) {
  if (!header.data) return;
  switch (type) {
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
      if (header.colMap->inUse) Sys_Error("Cannot unload collision while it is in use");
      break;
    case ASSET_TYPE_COM_MAP:
      if (header.comMap->inUse) Sys_Error("Cannot unload world while it is in use");
      break;
    case ASSET_TYPE_GFX_MAP:
      if (db_hooks.worldLoaded()) Sys_Error("Cannot unload bsp while it is in use");
      // The walk gave both vertex arrays to the device: without this each map change leaks them.
      for (gfx_vertex_data_t *vd : {&header.gfxMap->vertexData, &header.gfxMap->vertexData2}) {
        if (vd->vb) db_hooks.releaseStaticVertexBuffer(vd->vb);
        vd->vb = nullptr;
      }
      break;
    case ASSET_TYPE_IMAGE:
      db_hooks.imageRelease(header.image);
      break;
    case ASSET_TYPE_TECHSET:
      db_hooks.techsetReleaseShaders(header.techset);
      break;
    case ASSET_TYPE_XMODEL:
      db_hooks.freeModelSurfaceBuffers(header.model);
      break;
    case ASSET_TYPE_PACKINDEX:
      db_hooks.closePackIndex(header.data);
      break;
    default:
      break;
  }
}

// The menu copy hook: an incoming menu keeps the window state of the one it replaces, and so
// does each of its items that has a namesake among the outgoing items.
void DB_RunCopyHook(xasset_type_t type, xasset_header_t dest, xasset_header_t src, bool destIsPlaceholder) {
  (void)destIsPlaceholder;
  if (type != ASSET_TYPE_MENU || !dest.data || !src.data) return;
  menu_def_t *incoming = src.menu;
  const menu_def_t *outgoing = dest.menu;
  incoming->window.dynamicFlags[0] = outgoing->window.dynamicFlags[0];
  if (!incoming->items) return;
  // The first outgoing item of each name: a zone's menu may list any count of items, and a walk
  // over the outgoing ones for each incoming item held the zones' sync for minutes.
  std::unordered_map<std::string_view, const item_def_t *> namesakes;
  if (outgoing->items) {
    for (int j = 0; j < outgoing->itemCount; ++j) {
      const item_def_t *old = outgoing->items[j];
      if (old && old->window.name) namesakes.try_emplace(old->window.name, old);
    }
  }
  for (int i = 0; i < incoming->itemCount; ++i) {
    item_def_t *item = incoming->items[i];
    if (!item) continue;
    if (item->window.name) {
      const auto found = namesakes.find(item->window.name);
      if (found != namesakes.end()) item->window.dynamicFlags[0] = found->second->window.dynamicFlags[0];
    }
    item->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
  }
}
