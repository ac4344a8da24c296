// Dyn-ent records: identifiers, the type table, the dvars and the shared box helpers.
#include <cmath>
#include <cstring>

#include "worldobjects/dynent_local.h"

// Holds the dyn-ents' shared state and the lookups into it. A 16-bit id covers both kinds:
// DynEnt_MakeId packs a kind and index, DynEnt_SplitId undoes it, and the lookups by id go through
// the split and then a bounds-checked lookup by kind and index. The pointers they return lead into
// vectors of dynEntWorld, so they must not be kept across a load or a clear. The rest answers
// questions about types, dvars, bounds and surfaces.
dynent_world_t dynEntWorld;
dynent_client_run_t dynEntClientRun;
dynent_dvars_t dynEntDvars;
dynent_client_hooks_t dynEntClientHooks;

namespace {
struct dynent_type_info_t {
  const char *name;
  bool sortsLast, hitByBoxTraces, physics, destructible;
};
// The index is the type's number, so the order of the rows matters. Row 0 also answers for numbers
// out of range, which thus have no physics and can't be destroyed.
constexpr dynent_type_info_t kTypes[3] = {
    {"invalid", false, false, false, false},
    {"clutter", false, false, true, false},
    {"destruct", false, false, true, true},
};
const dynent_type_info_t &TypeInfo(int type) { return kTypes[type >= 0 && type < 3 ? type : 0]; }
}  // namespace

bool DynEnt_TypeHasPhysics(int type) { return TypeInfo(type).physics; }
bool DynEnt_TypeIsDestructible(int type) { return TypeInfo(type).destructible; }
bool DynEnt_TypeHitByBoxTraces(int type) { return TypeInfo(type).hitByBoxTraces; }

// Returns 0 for null, for an unknown name and for "invalid" itself, so a caller can take 0 as
// failure, as InitDef does.
int DynEnt_TypeForName(const char *name) {
  for (int i = 0; i < 3; ++i)
    if (name && !I_stricmp(name, kTypes[i].name)) return i;
  return 0;
}

// The dvar pointers are null until DynEnt_RegisterDvars has run; until then the caller's fallback
// holds. Use the reader that fits the type the dvar was registered with.
float DynEnt_DvarFloat(const dvar_t *dvar, float fallback) { return dvar ? dvar->current.value : fallback; }
int DynEnt_DvarInt(const dvar_t *dvar, int fallback) { return dvar ? dvar->current.integer : fallback; }

void DynEnt_RegisterDvars() {
  dynent_dvars_t &d = dynEntDvars;
  d.bulletForce = Dvar_RegisterFloat("dynEnt_bulletForce", 800.0f, 0.0f, 1000000.0f, DVAR_CHEAT,
                                     "Force applied from bullet hit");
  d.explodeForce = Dvar_RegisterFloat("dynEnt_explodeForce", 12500.0f, 0.0f, 1000000.0f, DVAR_CHEAT,
                                      "Force applied from explosion hit");
  d.explodeUpbias = Dvar_RegisterFloat("dynEnt_explodeUpbias", 0.5f, 0.0f, 2.0f, DVAR_CHEAT,
                                       "Upward bias applied to force directions from explosion hits");
  d.explodeSpinScale =
      Dvar_RegisterFloat("dynEnt_explodeSpinScale", 4.0f, 0.0f, 100.0f, DVAR_CHEAT,
                         "Scale of the random offset from the center of mass for explosion forces.");
  // The upper bound is the largest finite float, so in effect there is none.
  d.explodeMinForce = Dvar_RegisterFloat("dynEnt_explodeMinForce", 40.0f, 0.0f, 3.4028235e38f, DVAR_CHEAT,
                                         "Force below which dynents won't even bother waking up");
  d.explodeMaxEnts = Dvar_RegisterInt("dynEnt_explodeMaxEnts", 20, 0, 4096, DVAR_CHEAT,
                                      "The maximum number of dynents that can be awakened by one explosion");
  // The maximum matches the 256 spare model slots that loading appends.
  d.spawnedLimit =
      Dvar_RegisterInt("dynEnt_spawnedLimit", 50, 0, 256, DVAR_CHEAT,
                       "The max number of extra dynents (not placed on Hollwen, spawned from script, or destructibles)");
  d.piecesVelocity = Dvar_RegisterVec3("dynEntPieces_velocity", 0.0f, 0.0f, 0.0f, -1000.0f, 1000.0f, DVAR_CHEAT,
                                       "Initial breakable pieces velocity");
  d.piecesAngularVelocity = Dvar_RegisterVec3("dynEntPieces_angularVelocity", 0.0f, 0.0f, 0.0f, -180.0f, 180.0f,
                                              DVAR_CHEAT, "Initial breakable pieces angular velocity");
  d.piecesImpactForce = Dvar_RegisterFloat("dynEntPieces_impactForce", 1000.0f, 0.0f, 1000000.0f, DVAR_CHEAT,
                                           "Force applied when breakable is destroyed");
}

void DynEnt_RegisterServerDvars() {
  Dvar_RegisterFloat("dynEnt_damageRadiusScale", 1.0f, 0.0f, 1.0f, DVAR_CHEAT | DVAR_CONFIG,
                     "Scale applied to radius for radius damage");
}

int DynEnt_MapModelCount() { return dynEntWorld.mapModelCount; }
int DynEnt_ClientCount(int kind) { return kind == 0 || kind == 1 ? dynEntWorld.clientCount[kind] : 0; }
int DynEnt_ServerCount(int kind) { return kind == 0 || kind == 1 ? dynEntWorld.serverCount[kind] : 0; }

// Ids run through the map's models, then the spawned slots, then the brushes. With 10 map models,
// model 3 is id 3, spawned slots take 10 to 265, and brush 2 is 10 + 256 + 2 = 268. Ids change
// meaning when mapModelCount does, so they hold for one loaded map.
uint16_t DynEnt_MakeId(int index, int kind) {
  if (kind == 0) return static_cast<uint16_t>(index);
  return static_cast<uint16_t>(dynEntWorld.mapModelCount + DYNENT_MAX_SPAWNED + index);
}

bool DynEnt_SplitId(uint16_t id, int *kind, int *index) {
  if (id == DYNENT_ID_NONE) return false;
  const int modelSlots = dynEntWorld.mapModelCount + DYNENT_MAX_SPAWNED;
  if (id < modelSlots) {
    *kind = 0;
    *index = id;
  } else {
    *kind = 1;
    *index = id - modelSlots;
  }
  // Kind and index are already written when this fails, so callers must heed the result. After a
  // clear the definitions are empty and every id fails.
  return static_cast<size_t>(*index) < dynEntWorld.defs[*kind].size();
}

dynent_definition_t *DynEnt_Def(int kind, int index) {
  if (kind < 0 || kind > 1 || index < 0 || static_cast<size_t>(index) >= dynEntWorld.defs[kind].size()) return nullptr;
  return &dynEntWorld.defs[kind][static_cast<size_t>(index)];
}
dynent_pose_t *DynEnt_Pose(int kind, int index) {
  if (kind < 0 || kind > 1 || index < 0 || static_cast<size_t>(index) >= dynEntWorld.poses[kind].size()) return nullptr;
  return &dynEntWorld.poses[kind][static_cast<size_t>(index)];
}
dynent_client_t *DynEnt_Client(int kind, int index) {
  if (kind < 0 || kind > 1 || index < 0 || static_cast<size_t>(index) >= dynEntWorld.clients[kind].size())
    return nullptr;
  return &dynEntWorld.clients[kind][static_cast<size_t>(index)];
}
// The server has no spawned slots: with 10 map models, model index 12 has a client state but gives
// null here.
dynent_server_t *DynEnt_GetServerState(int kind, int index) {
  if (kind < 0 || kind > 1 || index < 0 || static_cast<size_t>(index) >= dynEntWorld.servers[kind].size())
    return nullptr;
  return &dynEntWorld.servers[kind][static_cast<size_t>(index)];
}

dynent_definition_t *DynEnt_GetDef(uint16_t id) {
  int kind, index;
  return DynEnt_SplitId(id, &kind, &index) ? DynEnt_Def(kind, index) : nullptr;
}
dynent_pose_t *DynEnt_GetPose(uint16_t id) {
  int kind, index;
  return DynEnt_SplitId(id, &kind, &index) ? DynEnt_Pose(kind, index) : nullptr;
}
dynent_client_t *DynEnt_GetClientState(uint16_t id) {
  int kind, index;
  return DynEnt_SplitId(id, &kind, &index) ? DynEnt_Client(kind, index) : nullptr;
}

void DynEnt_CheckLoadedMap() {
  const dynent_world_t &w = dynEntWorld;
  // Neither mark is set, so there are no records to drop.
  if (w.loadedFor.empty() && !w.loadedEnts) return;
  // Both marks must match: the name alone would miss the same map loaded again at another address,
  // the address alone another map put in the same place.
  if (cm.mapEnts == w.loadedEnts && cm.name && w.loadedFor == cm.name) return;
  DynEnt_ClearEntities();
}

// Resets the counts along with the arrays, since ids are computed from mapModelCount. The client's
// spawned and timed lists go too, because they refer to the records dropped here. The counts in
// cm.dynEnts are left to the loader.
void DynEnt_ClearEntities() {
  dynent_world_t &w = dynEntWorld;
  w.loadedFor.clear();
  w.loadedEnts = nullptr;
  w.mapModelCount = 0;
  for (int k = 0; k < 2; ++k) {
    w.clientCount[k] = w.serverCount[k] = 0;
    w.defs[k].clear();
    w.poses[k].clear();
    w.clients[k].clear();
    w.servers[k].clear();
  }
  for (std::vector<dynent_link_t> &links : w.links) links.clear();
  std::memset(w.trees, 0, sizeof(w.trees));
  dynEntClientRun = dynent_client_run_t{};
}

bool DynEnt_SamePosition(const float *a, const float *b) {
  for (int i = 0; i < 3; ++i) {
    const float d = a[i] - b[i];
    // Compares each axis by itself, with a tolerance of 0.01 units: 0.009 off on all three axes
    // still counts as the same position.
    if (d * d > 0.0001f) return false;
  }
  return true;
}

int DynEnt_ClientTime(int localClientNum) {
  return dynEntClientHooks.clientTime ? dynEntClientHooks.clientTime(localClientNum) : 0;
}

// Gives the smallest upright box around the turned one without visiting its eight corners. The
// outputs must not overlap lo or hi, which are read again after the first output is written.
void DynEnt_TurnBox(const float quat[4], const float origin[3], const float *lo, const float *hi, float *mins,
                    float *maxs) {
  float axis[3][3];
  UnitQuatToAxis(quat, axis);
  // axis[j] is the world direction of local axis j, so world i gathers axis[j][i].
  for (int i = 0; i < 3; ++i) {
    mins[i] = maxs[i] = origin[i];
    for (int j = 0; j < 3; ++j) {
      // A negative axis component swaps the ends: a local y range of -2 to 5, turned so that y
      // points along world -x, adds -5 to the minimum and 2 to the maximum.
      const float a = axis[j][i] * lo[j], b = axis[j][i] * hi[j];
      mins[i] += a < b ? a : b;
      maxs[i] += a < b ? b : a;
    }
  }
}

void DynEnt_GetLocalBounds(const dynent_definition_t &def, float *mins, float *maxs) {
  if (def.model) {
    for (int i = 0; i < 3; ++i) {
      mins[i] = def.model->mins[i];
      maxs[i] = def.model->maxs[i];
    }
    return;
  }
  CM_ModelBounds(def.brushModel, mins, maxs);
}

int DynEnt_SurfaceType(const dynent_definition_t &def) {
  // A model's first material carries no surface flags in the loaded records yet: surface type 0.
  if (def.model) return 0;
  // Needed because InitDef lets a submodel index past the end through.
  if (def.brushModel >= cm.numSubmodels) return 0;
  // The surface type is the five bits from bit 20, so 0 to 31: flags of 0x700000 give 7.
  return (CM_ModelSurfaceFlags(def.brushModel) >> 20) & 0x1f;
}
