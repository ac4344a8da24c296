#pragma once
// Files and the asset database.
#include "database/db_assets.h"
#include "database/dl_download.h"
#include "database/fs.h"

// Map files, definition-text files and string tables are read through the database.
#include "database/com_bsp.h"
#include "database/com_deftext.h"
#include "database/string_table.h"

// The model records: the fast-file writer of the tools and the collision tests build them.
#include "database/db_records_model.h"
// The collision map record, which both collision-map asset types load into.
#include "database/db_records_col.h"

// Set when a zone load added technique sets: the renderer's remap runs again and clears it.
extern unsigned char techsetRemapFlag;

// ---- what the asset database calls above it -----------------------------------------------------
// The owners of asset types hear of their assets as they load and unload, and the database reaches
// the records and state it loads into. The host fills the table with constant entries
// (host/host_tables.cpp), so it works with or without start-up.
struct material_pass_t;
struct material_shader_t;
struct db_hooks_t {
  // ---- The renderer
  bool (*rendererDeviceExists)();
  bool (*worldLoaded)();  // loadedWorld: a bsp in use
  int (*waterDetailShift)();
  void (*imageLoadFromFastFile)(image_t *image, const uint8_t *loadDef);
  void (*imageRelease)(image_t *image);
  void (*materialCreateVertexDeclaration)(material_pass_t *pass);
  void (*materialCreateVertexShader)(material_shader_t *shader);
  void (*materialCreatePixelShader)(material_shader_t *shader);
  void (*techsetReleaseShaders)(techset_t *techset);
  void *(*allocStaticVertexBuffer)(void **vb, int sizeInBytes);
  void (*unlockVertexBuffer)(void *vb);
  void (*releaseStaticVertexBuffer)(void *vb);
  // Remote screen updates keep the screen alive while the database waits.
  void (*beginRemoteScreenUpdate)();
  void (*endRemoteScreenUpdate)();
  int (*endAllRemoteScreenUpdates)();
  void (*restoreRemoteScreenUpdates)(int count);
  void (*remapTechniqueSets)();  // after a zone change
  // ---- The collision world's one record
  col_map_t *(*collisionMap)();
  void (*setOutOfRangeVisibilityRow)(uint8_t *row);  // CM_SetOutOfRangeVisibilityRow
  // ---- Animated models
  void (*buildAnimTrackTable)(XAnimRecord *record, xanim_alloc_t alloc);  // XAnimBuildTrackTable
  int (*groupModelBones)(int numBones, int numRootBones, const uint8_t *parentOffsets, const float *localOffsets,
                         XModelBoneGroup *groups);  // XModelGroupBones
  void (*freeModelSurfaceBuffers)(XModel *model);   // XModelFreeSurfaceBuffers
  // The model lists of animated instances, around a zone change.
  void (*saveDObjModelLists)();
  void (*restoreDObjModelLists)();
  // ---- Effects and the shared rules, after a zone change
  void (*restartMarkedEffects)();
  void (*rebuildWeaponAmmoTables)();
  // ---- The server instance's script strings (user bits: 4 a zone's, 8 the assets')
  uint16_t (*internScriptString)(const char *text, unsigned int user, unsigned int len);
  const char *(*scriptStringText)(uint16_t id);
  void (*addAssetScriptStringRef)(uint16_t id);
  void (*releaseScriptStrings)(unsigned int user);
  void (*shiftAssetScriptStringRefs)();
  // ---- Sound, while the search path changes
  void (*stopSounds)(int flags);
  void (*closeSoundStreamFiles)();
  // A pack index handed over by a zone, and its release.
  void (*addPackIndex)(void *packIndex);
  void (*closePackIndex)(void *packIndex);
  // ---- The host: the loading keep-alive of long waits
  void (*sendLoadingKeepAlive)();
  // ---- The client's count of downloaded bytes
  void (*setDownloadCount)(int bytes);
};
extern db_hooks_t db_hooks;

// The collision map's box trees must form a forest, or a walk down them would never end. The first
// child link that leads back into a tree still being walked, or false for a forest; every tree's
// child range must already lie within the `count` trees.
bool DB_FindAabbTreeCycle(const col_aabb_tree_t *trees, int count, int *tree, int *child);

// The collision nodes from the root down: a child that leads back to a node on the way would make
// the point and box descents endless, and the longest path down (in nodes) bounds their recursion.
// Every child must already name one of the `count` nodes or a leaf. On a fault, `node` and `child`
// name the link that leads back, or `node` the node found too deep.
constexpr uint32_t COL_MAX_NODE_DEPTH = 1024;
enum col_node_graph_fault_t { COL_NODES_SOUND, COL_NODES_CYCLE, COL_NODES_TOO_DEEP };
col_node_graph_fault_t DB_CheckNodeGraph(const col_node_t *nodes, uint32_t count, uint32_t *node, int *child);
