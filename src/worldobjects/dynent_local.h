#pragma once
// The dyn-ents' process-wide state shared by their files.
#include <cstdint>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "worldobjects/worldobjects_public.h"

struct dvar_t;

constexpr int DYNENT_SECTOR_NODES = 1024;
// Sector trees: 0 client models, 1 client brushes, 2 server models, 3 server brushes.
constexpr int DYNENT_TREE_COUNT = 4;

struct dynent_link_t {
  uint16_t sector;  // 0 not linked
  uint16_t next;    // index + 1, 0 end
  float mins[3];
  float maxs[3];
  int contents;
};
struct dynent_sector_t {
  float dist;
  uint16_t axis;
  uint16_t parent;  // free nodes: the next free node
  uint16_t children[2];
  int contents;
  uint16_t firstLink;
};
struct dynent_sector_tree_t {
  float mins[3];
  float maxs[3];
  uint16_t freeHead;
  dynent_sector_t nodes[DYNENT_SECTOR_NODES];
};

struct dynent_world_t {
  uint16_t mapModelCount;
  uint16_t clientCount[2];
  uint16_t serverCount[2];
  std::vector<dynent_definition_t> defs[2];  // kind 0 holds mapModelCount + 256 entries
  std::vector<dynent_pose_t> poses[2];
  std::vector<dynent_client_t> clients[2];
  std::vector<dynent_server_t> servers[2];
  std::vector<dynent_link_t> links[DYNENT_TREE_COUNT];
  dynent_sector_tree_t trees[DYNENT_TREE_COUNT];
  // The collision map the records were loaded for: a map from a fast file loads none, and must not
  // meet the records of the map file before it.
  std::string loadedFor;
  const void *loadedEnts;
};
extern dynent_world_t dynEntWorld;

struct dynent_timed_t {
  uint16_t id;
  int startTime;
};
struct dynent_client_run_t {
  uint8_t spawnedInUse[DYNENT_MAX_SPAWNED];
  int spawnedCount;
  dynent_timed_t timed[DYNENT_MAX_TIMED];
  int timedCount;
};
extern dynent_client_run_t dynEntClientRun;

struct dynent_dvars_t {
  const dvar_t *bulletForce, *explodeForce, *explodeUpbias, *explodeSpinScale, *explodeMinForce, *explodeMaxEnts,
      *spawnedLimit, *piecesVelocity, *piecesAngularVelocity, *piecesImpactForce;
};
extern dynent_dvars_t dynEntDvars;
float DynEnt_DvarFloat(const dvar_t *dvar, float fallback);
int DynEnt_DvarInt(const dvar_t *dvar, int fallback);

// Drops the records when the collision map is not the one they were loaded for.
void DynEnt_CheckLoadedMap();
// Fills a generated preset's physical values from the dyn-ent's size and surface.
void DynEntCl_FillAutoPreset(const dynent_definition_t &def);

// Type table columns.
bool DynEnt_TypeHasPhysics(int type);
bool DynEnt_TypeIsDestructible(int type);
bool DynEnt_TypeHitByBoxTraces(int type);

dynent_definition_t *DynEnt_Def(int kind, int index);
dynent_pose_t *DynEnt_Pose(int kind, int index);
dynent_client_t *DynEnt_Client(int kind, int index);
bool DynEnt_SamePosition(const float *a, const float *b);
int DynEnt_ClientTime(int localClientNum);

// World box of a local box under a pose.
void DynEnt_TurnBox(const float quat[4], const float origin[3], const float *lo, const float *hi, float *mins,
                    float *maxs);
void DynEnt_GetLocalBounds(const dynent_definition_t &def, float *mins, float *maxs);

// Sector trees.
void DynEnt_ClearSectorTree(int tree);
void DynEnt_LinkEntity(int tree, int index, const float *mins, const float *maxs);
void DynEnt_UnlinkEntity(int index, int tree);
// Indices of the tree's dyn-ents whose boxes overlap the box under the mask (the client's only
// when present and solid); returns the count written.
int DynEnt_BoxQuery(int tree, const float *mins, const float *maxs, int contentmask, uint16_t *out, int capacity);
int DynEnt_GatherForExplosion(int tree, const float *centre, const float *mins, const float *maxs, uint16_t *out,
                              bool flat);
// Line traces against a side's trees (client: 0 and 1, server: 2 and 3).
void DynEntCl_LineTrace(const float *start, const float *end, int contentmask, trace_t *results);
void DynEnt_LineTrace(const float *start, const float *end, int contentmask, trace_t *results);

// Client.
void DynEntCl_RelinkModel(int index);
void DynEntCl_RelinkBrush(int index);
int DynEntCl_CreatePhysObj(const dynent_definition_t &def, dynent_client_t &client, const dynent_pose_t &pose);
void DynEntCl_ReleasePhysObj(dynent_client_t &client);
void DynEntCl_FreeSpawned(int index);
uint16_t DynEntCl_AllocSpawnedId();
int DynEntCl_EvictFarthestSpawned();
void DynEntCl_UpdateTimed(int time);
void DynEntCl_ClearRendererLinks(int kind, int index);
int DynEnt_SurfaceType(const dynent_definition_t &def);
// Pushes a body: force along the direction at the point (least physics: an impulse).
void DynEnt_PushBody(int physObj, const float *point, const float *direction, float force);
