#pragma once
// The collision world: the loaded map's solid geometry (brushes in a BSP tree of leaves, terrain
// partitions under AABB trees, brush submodels, static models, entity text, visibility rows) in the
// one global record `cm`, the trace result record and the per-thread trace records.
// `cm` is read-only after loading; every mutable piece of a query belongs to the calling thread.
#include <atomic>
#include <cstdint>

#include "database/database_public.h"
#include "universal/universal_public.h"

struct XModel;

// The collision map record, col_map_t, and its parts are the asset database's records
// (database/db_records_col.h): both collision-map asset types load into `cm`.
extern col_map_t cm;

// ---- clip handles ----
constexpr int CLIPHANDLE_WORLD = 0;
constexpr int BOX_MODEL_HANDLE = 0x3fff;
constexpr int TEMP_MODEL_HANDLE = 0x4000;
// Shared with the game records' header, which names the same two numbers.
#ifndef VK_ENTITYNUM_DEFINED
#define VK_ENTITYNUM_DEFINED
constexpr int ENTITYNUM_WORLD = 1022;
constexpr int ENTITYNUM_NONE = 1023;
#endif

// ---- traces ----
enum trace_hit_type_t : int {
  TRACE_HITTYPE_NONE = 0,
  TRACE_HITTYPE_ENTITY = 1,
  TRACE_HITTYPE_DYNENT_MODEL = 2,
  TRACE_HITTYPE_DYNENT_BRUSH = 3,
};

struct trace_t {
  vec3_t normal;   // pointing against the motion
  float fraction;  // 1 = no hit
  int surfaceFlags;
  int contents;
  const col_material_t *material;
  int hitType;
  uint16_t hitId;
  uint16_t modelIndex;
  uint16_t partName;
  uint16_t partBone;  // 254 = none
  uint16_t partGroup;
  uint8_t allsolid;
  uint8_t startsolid;
  uint8_t walkable;
};

// A model's collision list handed to CM_TempModelCollision: a count and geometry records, each
// beginning with a pointer to a brush.
struct cmodel_collision_geom_t {
  col_brush_t *brush;
};
struct cmodel_collision_list_t {
  int count;
  cmodel_collision_geom_t *geoms;
};

constexpr int TRACE_THREAD_COUNT = 11;  // main, back end, eight workers, occlusion

struct trace_thread_info_t {
  int checkCount;
  std::atomic<int> *partitionStamps;  // numPartitions: checkCount of this thread's last test of each
  col_brush_t *boxBrush;
  col_submodel_t *boxModel;
  const cmodel_collision_list_t **modelCollision;
};

// ---- interface ----
// Makes the named map's collision world available; a null or empty name is a drop error.
void CM_LoadMap(const char *name, uint32_t *checksum);
// Releases the level's collision: clears `cm` but its name.
void CM_Unload();
void CM_InitThreadData();
// The calling thread's trace record; null for a thread that must not trace.
trace_thread_info_t *CM_GetTraceThreadInfo();
// Raises a thread's check count for one more query that stamps partitions and gives it; at the
// int's end the count starts again at 1 with the thread's stamps cleared.
int CM_RaiseCheckCount(trace_thread_info_t *info);
// The model a clip handle names (the thread's box model for handles >= numSubmodels).
col_submodel_t *CM_ClipHandleToModel(int handle);

uint16_t Trace_GetEntityHitId(const trace_t *trace);
void CM_ModelBounds(int handle, float *mins, float *maxs);
int CM_ModelSurfaceFlags(int handle);
bool CM_PointInBrushModel(int handle, const float *origin, const float *point);
const uint8_t *CM_ClusterVisibility(int cluster);
int CM_TempBoxModel(const float *mins, const float *maxs, int contents);
int CM_TempModelCollision(const cmodel_collision_list_t *collision);
// The first brush of a leaf's brush tree (descending split nodes on their first subtree); null for none.
col_brush_t *CM_FirstLeafBrush(const col_leaf_t *leaf);
#include "collision/cm_area_walk.h"
#include "collision/cm_trace_public.h"
#include "collision/cm_slab.h"

// The map loader of the database hands the collision world its all-zero visibility row:
// the all-zero row that CM_ClusterVisibility hands out for clusters outside the visibility data.
void CM_SetOutOfRangeVisibilityRow(uint8_t *row);

// ---- the entity text ----------------------------------------------------------------------------
// The level's spawn-variable block: the key/value pairs of one brace block of the entity text.
constexpr int MAX_SPAWN_VARS = 64;
constexpr int MAX_SPAWN_VAR_CHARS = 2048;
struct spawn_var_t {
  int spawnVarsValid;
  int numSpawnVars;
  const char *spawnVars[MAX_SPAWN_VARS][2];  // key, value: pointers into spawnVarChars
  int numSpawnVarChars;
  char spawnVarChars[MAX_SPAWN_VAR_CHARS];
};

// Where the spawn-variable parser reads: the start of the entity text and the current position.
struct spawn_var_parse_position_t {
  const char *start;
  const char *current;
};
extern spawn_var_parse_position_t spawnVarParsePosition;

// Reads the next brace block at the parse position; false at the end of the text. A malformed
// block is a drop error.
bool G_ParseSpawnVars(spawn_var_t *spawnVar);
// The value of the first pair whose key matches without regard to case, else the default.
bool G_GetSpawnVarString(const spawn_var_t *spawnVar, const char *key, const char *defaultString, const char **out);
// Copies text into the block's character store.
const char *G_AddSpawnVarToken(spawn_var_t *spawnVar, const char *text);

// ---- what the collision world calls above it ------------------------------------------------------
// The animated models of static models, their physics bounds and the map's dynamic entities. The host
// fills the table with constant entries (host/host_tables.cpp), so it works with or without start-up.
struct XModel;
struct cm_hooks_t {
  XModel *(*findModel)(const char *name);     // XModelFind
  int (*modelContents)(const XModel *model);  // XModelGetContents
  int (*modelTraceLine)(const float *start, const float *end, const XModel *model, trace_t *trace, int contentmask);
  int (*collmapBounds)(const float (*axis)[3], float *mins, float *maxs, const XModel *model);  // Phys_GetCollmapBounds
  void (*loadDynamicEntities)();                                                                // DynEnt_LoadEntities
};
extern cm_hooks_t cm_hooks;
