// What the game-type scripts choose spawn points with: the spawn-point list of each team, base
// weights toward objectives, influencers, the sorted points, the visibility test and the method
// that drops a spawn point to the ground; and point tests without side effects (points inside
// spheres, cylinders, pills, cones and boxes), the sort of scored points and a 4-by-4 transform.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "bgame/bgame_public.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/script/gscr_functions.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Connects scripts to the shared g_spawnSystem and offers geometry tests that leave it untouched.
// Spawn points are added to one array, kept in order of x, and each team's list holds indexes into
// that array, so reordering it invalidates the lists. Influencers are created by shape and
// afterwards addressed by slot id. The point tests read an array of vectors, run a shape's
// predicate on each through PushPointTest and return a result array with matching indexes. Errors
// may return, so helpers report failure and callers stop.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
constexpr int kPlaceContents = 0x2818011;
// PlaceSpawnPoint uses the same contents mask for all three of its traces, so the final solid
// check agrees with what stopped the box on its way.
constexpr float kPlaceRise = 128.0f;
constexpr float kPlaceFall = 262144.0f;
// Caps the arrays of the point tests and the score sort; the matrix transform has its own, smaller
// cap below.
constexpr int kMaxSpawnPointVectors = 256;
constexpr int kMaxGeometryPoints = 128;
constexpr int kMatrixElements = 16;
constexpr int kInfluencerTypeMax = 6;
constexpr int kInfluencerCurveMax = 3;
constexpr float kMinTimeoutSeconds = 0.001f;
// Lower bound for the divisors in the cone test, so a zero-length vector gives a finite quotient.
constexpr float kConeEpsilon = 0.00001f;

using point_t = std::array<float, 3>;

// "allies" 2, "axis" 1, "free" 0; another name is an error at the team's parameter.
int SpawnTeamParam(unsigned int param) {
  const scr_string_t team = Scr_GetStringId(kInst, param);
  // Names are compared as string ids, so the match is exact.
  if (team == scr_const.allies) return TEAM_ALLIES;
  if (team == scr_const.axis) return TEAM_AXIS;
  if (team == scr_const.free) return TEAM_FREE;
  Scr_ParamErrorF(param, kInst, "team \"%s\" should be \"allies\", \"axis\", or \"free\"",
                  Scr_StringIdToText(team, kInst));
  return TEAM_FREE;
}

// The entity an array element names, or null for anything else.
gentity *ElementEntity(const scr_value_t &value) {
  // The element must be an object and that object an entity; both are tested before its reference
  // is resolved.
  if (value.type != SCR_TYPE_OBJECT || Scr_GetObjectTypeById(kInst, value.u.pointerValue) != SCR_TYPE_ENTITY)
    return nullptr;
  const scr_entref_t ref = Scr_GetEntityIdRef(kInst, value.u.pointerValue);
  // Entity references are divided into classes, and only this class has numbers that index
  // g_entities.
  return ref.classnum == CLASS_NUM_ENTITY ? &g_entities[ref.entnum] : nullptr;
}

bool IsArrayParam(unsigned int param) {
  // Arrays and entities are both objects to the type query, so the object's own type has to be
  // asked for as well.
  return Scr_GetType(kInst, param) == SCR_TYPE_OBJECT && Scr_GetObjectType(kInst, param) == SCR_TYPE_ARRAY;
}

// The elements 0, 1, ... of the array parameter; false after the error for a missing element or a
// parameter that is not an array.
template <typename Fn>
bool ForEachElement(unsigned int param, const char *notOfKind, Fn fn) {
  if (!IsArrayParam(param)) {
    Scr_ParamErrorF(param, kInst, "Parameter '%s' must be an array", Scr_GetTypeName(kInst, param));
    return false;
  }
  const unsigned int array = Scr_GetObject(kInst, param);
  const int size = static_cast<int>(Scr_GetArraySize(kInst, array));
  for (int i = 0; i < size; ++i) {
    // Elements are looked up by number up to the array size, so keys must run from 0 without gaps.
    // An array with keys 0 and 2 has size 2, and the lookup of 1 fails.
    const unsigned int slot = Scr_FindArrayIndex(kInst, array, i);
    if (!slot) {
      Scr_ParamError(param, notOfKind, kInst);
      return false;
    }
    // The callback raises its own error before it returns false; the loop only passes the failure
    // on.
    if (!fn(Scr_GetVariableValue(kInst, slot))) return false;
  }
  return true;
}

// Reads up to `limit` vectors of an array parameter in index order; false after an error.
bool ReadVectorArray(unsigned int param, int limit, const char *what, std::vector<point_t> *out) {
  // The size is tested before anything is copied. A parameter that is not an array skips this test
  // and gets its error from ForEachElement.
  if (IsArrayParam(param) && static_cast<int>(Scr_GetArraySize(kInst, Scr_GetObject(kInst, param))) > limit) {
    Scr_ParamErrorF(param, kInst, "contents of vector array are too large (must be <= %d) (%s)", limit, what);
    return false;
  }
  const char *notVectors = va("contents of array must be vectors (%s)", what);
  return ForEachElement(param, notVectors, [&](const scr_value_t &value) {
    if (value.type != SCR_TYPE_VECTOR) {
      Scr_ParamError(param, notVectors, kInst);
      return false;
    }
    const float *v = Scr_VectorFloats(kInst, value.u.vectorValue);
    out->push_back({v[0], v[1], v[2]});
    return true;
  });
}

void PushVectorArray(const std::vector<point_t> &vectors) {
  // Each vector is pushed and then moved from the top of the stack into the array beneath it, so
  // the two calls must stay paired. No vectors gives an empty array, not undefined.
  Scr_PushNewArray(kInst);
  for (const point_t &v : vectors) {
    Scr_PushVector(kInst, v.data());
    Scr_AppendTopToArray(kInst);
  }
}

// The influencer of the id in parameter 0, or null after the error.
spawn_influencer_t *InfluencerParam(const char *missing) {
  const int id = Scr_GetInt(kInst, 0);
  // The range is tested before the slot is read, and a slot that is not in use counts as missing,
  // so a removed id is refused until the slot is taken again.
  if (id < 0 || id >= MAX_SPAWN_INFLUENCERS || !g_spawnSystem.influencers[id].inUse) {
    Scr_Error(missing, kInst, false);
    return nullptr;
  }
  return &g_spawnSystem.influencers[id];
}

bool ParamCountIn(int low, int high, const char *usage) {
  const int count = Scr_GetNumParam(kInst);
  if (count >= low && count <= high) return true;
  Scr_Error(usage, kInst, false);
  return false;
}

// The entity an influencer of a type may follow, or none; false when the built-in must stop (an
// error, or an entity of a kind that carries no influencers, which is silently refused).
bool InfluencerEntity(int type, unsigned int entityParam, const char *name, int *entityNum) {
  *entityNum = ENTITY_NONE;
  const gentity *ent = nullptr;
  // The entity is optional at this stage. Whether one is required depends on the type, which the
  // switch below decides.
  if (Scr_GetNumParam(kInst) > static_cast<int>(entityParam)) {
    ent = GScr_GetEntity(entityParam);
    if (!ent) return false;
    const int eType = ent->s.eType;
    // This refusal comes before the type rules, so an entity of another kind ends the built-in
    // without an error and without an id pushed, even where the type would have given a usage
    // message.
    if (eType != ET_PLAYER && eType != ET_MISSILE && eType != ET_SCRIPTMOVER && eType != ET_VEHICLE &&
        eType != ET_ACTOR)
      return false;
  }
  // Holds a format whose one argument is the built-in's name, so the sphere and cylinder calls
  // share the texts. It stays null when the type's rule is met.
  const char *needs = nullptr;
  switch (type) {
    case SPAWN_INFLUENCER_PLAYER:
      if (!ent || ent->s.eType != ET_PLAYER) needs = "USAGE: %s type PLAYER can only be called on players\n";
      break;
    case SPAWN_INFLUENCER_WEAPON:
      if (!ent || ent->s.eType != ET_PLAYER) needs = "USAGE: %s type WEAPON can only be called on players\n";
      break;
    case SPAWN_INFLUENCER_DOG:
      if (!ent || ent->s.eType != ET_ACTOR) needs = "USAGE: %s type DOG can only be called on dogs\n";
      break;
    case SPAWN_INFLUENCER_VEHICLE:
      if (!ent || ent->s.eType != ET_VEHICLE) needs = "USAGE: %s type VEHICLE can only be called on vehicles\n";
      break;
    case SPAWN_INFLUENCER_SQUAD:
      if (!ent || ent->s.eType != ET_PLAYER) needs = "USAGE: %s type SQUAD can only be called on players\n";
      break;
    // Types without a case accept any of the kinds above, or no entity at all.
    default:
      break;
  }
  if (needs) {
    Scr_ErrorF(kInst, false, needs, name);
    return false;
  }
  if (ent) *entityNum = static_cast<int>(ent - g_entities);
  return true;
}

// The checks both influencer shapes share: type, curve, timeout and entity. False when the
// built-in must stop.
struct influencer_common_t {
  int type;
  int curve;
  int timeout;
  int entityNum;
};
bool ReadInfluencerCommon(const char *name, unsigned int curveParam, influencer_common_t *out) {
  out->type = Scr_GetInt(kInst, 0);
  if (out->type < 0 || out->type > kInfluencerTypeMax) {
    Scr_ErrorF(kInst, false, "USAGE: %s type must be a value from %i to %i\n", name, 0, kInfluencerTypeMax);
    return false;
  }
  const int count = Scr_GetNumParam(kInst);
  // The three optional parameters are consecutive: curve, timeout, entity. The sphere passes 5 and
  // so reads 5, 6 and 7; the cylinder passes 8 and reads 8, 9 and 10. A new required parameter
  // must shift this base.
  out->curve = count > static_cast<int>(curveParam) ? Scr_GetInt(kInst, curveParam) : 0;
  if (out->curve < 0 || out->curve > kInfluencerCurveMax) {
    Scr_ErrorF(kInst, false, "USAGE: %s curve must be a value from %i to %i\n", name, 0, kInfluencerCurveMax);
    return false;
  }
  const float seconds = count > static_cast<int>(curveParam + 1) ? Scr_GetFloat(kInst, curveParam + 1) : 0.0f;
  // A timeout of 0.001 seconds or less, negative ones included, is stored as 0. A value of 2.5 is
  // scaled to 2500 milliseconds.
  out->timeout = seconds > kMinTimeoutSeconds ? HeldMs(seconds * 1000.0f) : 0;
  return InfluencerEntity(out->type, curveParam + 2, name, &out->entityNum);
}

void PushInfluencerId(int id, const char *name) {
  // -1 is the failure value of the add functions. Id 0 is a valid slot, so scripts must not treat
  // 0 as failure.
  if (id == -1) {
    Scr_ErrorF(kInst, false, "USAGE: %s could not create influencer \n", name);
    return;
  }
  Scr_PushInt(kInst, id);
}

// ---- point tests ----

// The float in a size parameter (ints are refused), or false after the error.
bool FloatParam(unsigned int param, const char *what, float *out) {
  if (Scr_GetType(kInst, param) != SCR_TYPE_FLOAT) {
    Scr_ParamErrorF(param, kInst, "Parameter '%s' must be a floating point value (%s)", Scr_GetTypeName(kInst, param),
                    what);
    return false;
  }
  *out = Scr_GetFloat(kInst, param);
  return true;
}

// The vector in a parameter with the error text's own wording, or false after the error.
bool VectorParam(unsigned int param, const char *wording, float *out) {
  if (Scr_GetType(kInst, param) != SCR_TYPE_VECTOR) {
    Scr_ParamErrorF(param, kInst, "Parameter '%s' must be a vector%s", Scr_GetTypeName(kInst, param), wording);
    return false;
  }
  Scr_GetVector(kInst, param, out);
  return true;
}

// The checks every point test begins with: the points array, the count and the origin.
bool ReadPointsAndOrigin(std::vector<point_t> *points, float *origin) {
  if (!IsArrayParam(0)) {
    Scr_ParamErrorF(0, kInst, "Parameter '%s' must be an array", Scr_GetTypeName(kInst, 0));
    return false;
  }
  // The message counts parameters from 1, so its 2 is the origin at index 1.
  if (Scr_GetNumParam(kInst) < 2) {
    Scr_ErrorF(kInst, false, "parameter %d does not exist", 2);
    return false;
  }
  if (!VectorParam(1, " (3D point origin)", origin)) return false;
  // The array contents are read last, after the cheaper checks of type, count and origin.
  return ReadVectorArray(0, kMaxSpawnPointVectors, "spawn points", points);
}

// Pushes one result per point: (1, squared distance from the origin, measure) inside, else zeros.
template <typename Inside>
void PushPointTest(const std::vector<point_t> &points, const float *origin, Inside inside) {
  // One result per point at the same index, so a script can match them up without receiving the
  // points back.
  std::vector<point_t> results(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    const float *p = points[i].data();
    const float d2 = Vec3DistanceSq(p, origin);
    float measure = 0.0f;
    // The squared distance is computed once here and passed in for shapes that need it. The
    // measure is whatever the shape's predicate defines, and it is used only for points inside.
    if (inside(p, d2, &measure)) {
      results[i][0] = 1.0f;
      results[i][1] = d2;
      results[i][2] = measure;
    } else {
      results[i][0] = results[i][1] = results[i][2] = 0.0f;
    }
  }
  PushVectorArray(results);
}

// The height-axis tests a cylinder, pill and cone share around the centre c = o + a × h / 2.
struct axis_frame_t {
  vec3_t centre;
  vec3_t unitAxis;
  float halfHeight;
  float reachSq;  // (r + h / 2)²

  axis_frame_t(const float *origin, const float *axis, float radius, float height) {
    // The centre is offset along the axis as given, while the slab test uses the normalized one,
    // so the two agree only for a unit axis. Origin (0 0 0), axis (0 0 1), height 10 and radius 3
    // give centre (0 0 5), half height 5 and a squared reach of 64.
    Vec3Mad(origin, height * 0.5f, axis, centre);
    Vec3NormalizeTo(axis, unitAxis);
    halfHeight = height * 0.5f;
    // A sphere of this radius around the centre encloses the cylinder, the cone and the pill with
    // its round ends, so points beyond it can be rejected with one distance test.
    reachSq = (radius + halfHeight) * (radius + halfHeight);
  }
  // Whether p lies within the slab of the height and, then, its squared distance from the axis.
  bool WithinHeight(const float *p, float *radialSq) const {
    float q[3];
    Vec3Sub(p, centre, q);
    const float along = Vec3Dot(unitAxis, q);
    // Points exactly on an end face are outside. The negated comparison also rejects NaN, which a
    // direct test for greater or equal would let through.
    if (!(std::fabs(along) < halfHeight)) return false;
    *radialSq = Vec3Dot(q, q) - along * along;
    return true;
  }
};

// Squared length of the offset from the origin along the radial direction. The sign is lost, so
// opposite sides measure the same: with radial (1 0 0), both (3 4 2) and (-3 4 2) give 9.
float RadialMeasure(const float *p, const float *origin, const float *unitRadial) {
  float q[3];
  Vec3Sub(p, origin, q);
  const float along = Vec3Dot(unitRadial, q);
  return along * along;
}

}  // namespace

void GScr_PlaceSpawnPoint(scr_entref_t ref) {
  if (ref.classnum != CLASS_NUM_ENTITY) {
    Scr_ObjectError("not an entity");
    return;
  }
  gentity *ent = &g_entities[ref.entnum];
  // The box is 30 units wide and 70 high with its bottom at the origin, so the placed origin is at
  // floor level.
  const float mins[3] = {-15.0f, -15.0f, 0.0f};
  const float maxs[3] = {15.0f, 15.0f, 70.0f};
  const int self = static_cast<int>(ent - g_entities);
  trace_t trace;
  float start[3];
  Vec3Copy(ent->currentOrigin, start);
  float end[3] = {start[0], start[1], start[2] + kPlaceRise};
  // First looks for head room. The upward trace stops at a ceiling, which makes the drop start
  // beneath it instead of on a floor above.
  G_Trace(&trace, start, mins, maxs, end, self, kPlaceContents, 0, 0);
  // The fraction is the part of the path that was free: 0.5 of the 128 unit rise starts the drop
  // 64 units up.
  float top[3] = {start[0], start[1], start[2] + kPlaceRise * trace.fraction};
  Vec3Set(end, top[0], top[1], top[2] - kPlaceFall);
  G_Trace(&trace, top, mins, maxs, end, self, kPlaceContents, 0, 0);
  // The ground entity and the fraction must be taken from this trace before the third one
  // overwrites the result.
  ent->s.groundEntityNum = Trace_GetEntityHitId(&trace);
  if (ent->s.groundEntityNum != ENTITY_NONE) g_entities[ent->s.groundEntityNum].flags |= FL_GROUND_REFERENCED;
  float placed[3] = {top[0], top[1], top[2] - kPlaceFall * trace.fraction};
  // Start and end are the same, so this only asks whether the box overlaps something solid where
  // it came to rest.
  G_Trace(&trace, placed, mins, maxs, placed, self, kPlaceContents, 0, 0);
  // The warning gives the position before the move, the one a mapper would look for, and the
  // entity is still placed.
  if (trace.startsolid)
    Com_PrintWarning(CON_CHANNEL_PARSERSCRIPT, "WARNING: Spawn point entity %i is in solid at (%i, %i, %i)\n", self,
                     static_cast<int>(start[0]), static_cast<int>(start[1]), static_cast<int>(start[2]));
  G_SetOrigin(ent, placed);
}

void GScr_ClearSpawnPoints() {
  g_spawnSystem.pointCount = 0;
  // The team lists index the point array, so they are emptied together with it. Resetting the
  // counts is enough, as readers stay below them.
  for (spawn_team_list_t &list : g_spawnSystem.teams) list.count = 0;
}

void GScr_SetSpawnPointRandomVariation() {
  if (!ParamCountIn(1, 1, "USAGE: setspawnpointrandomvariation( <variation> )\n")) return;
  g_spawnSystem.randomVariation = Scr_GetFloat(kInst, 0);
}

void GScr_ClearSpawnPointsBaseWeight() {
  const int mask = Scr_GetInt(kInst, 0);
  // A mask of 0 selects all teams instead of none.
  G_ClearSpawnPointBaseWeights(mask ? mask : SPAWN_TEAM_MASK_ALL);
}

void GScr_SetSpawnPointsBaseWeight() {
  if (!ParamCountIn(4, 4, "USAGE: setspawnpointsbaseweight( <team mask>, <objective position>, <angle>, <score> )\n"))
    return;
  const int mask = Scr_GetInt(kInst, 0);
  float position[3];
  Scr_GetVector(kInst, 1, position);
  const float angle = Scr_GetFloat(kInst, 2);
  const float score = Scr_GetFloat(kInst, 3);
  G_SetSpawnPointBaseWeights(position, angle, score, mask);
}

void GScr_AddSpawnPoints() {
  const int team = SpawnTeamParam(0);
  const char *notEntities = "contents of spawnpoints array must be entities";
  const bool added = ForEachElement(1, notEntities, [&](const scr_value_t &value) {
    gentity *ent = ElementEntity(value);
    if (!ent) {
      Scr_ParamError(1, notEntities, kInst);
      return false;
    }
    // A failure stops at the first point that does not fit; those before it have already been
    // added.
    if (!G_AddSpawnPoint(ent, team)) {
      Scr_ErrorF(kInst, false, "Adding to many spawn points to spawnpoint system.  Max: %i\n", MAX_SPAWN_POINTS);
      return false;
    }
    return true;
  });
  if (!added) return;
  spawn_system_t &sys = g_spawnSystem;
  // Orders the whole array by x, not only the new points. The stable sort keeps points with the
  // same x in the order they were added.
  std::stable_sort(sys.points, sys.points + sys.pointCount,
                   [](const spawn_point_t &a, const spawn_point_t &b) { return a.origin[0] < b.origin[0]; });
  // The sorted lists named the old places; they are rebuilt at the next sort.
  for (spawn_team_list_t &list : sys.teams) list.count = 0;
}

void GScr_GetSortedSpawnPoints() {
  const int team = SpawnTeamParam(0);
  const int influencerTeam = SpawnTeamParam(1);
  int count = 0;
  // Exactly three parameters select the sort for a player; any other count gives the sort for the
  // team.
  if (Scr_GetNumParam(kInst) == 3) {
    gentity *player = GScr_GetEntity(2);
    if (!player) return;
    if (!player->client) {
      Scr_ParamError(2, "getsortedspawnpoints: Entity must be a player", kInst);
      return;
    }
    count = G_SortSpawnPointsForPlayer(player, team, influencerTeam);
  } else {
    count = G_SortSpawnPointsForTeam(team, influencerTeam);
  }
  const spawn_team_list_t &list = g_spawnSystem.teams[team];
  Scr_PushNewArray(kInst);
  // Bounded by both the returned count and the list's own, so the loop cannot run past the entries
  // that are filled.
  for (int i = 0; i < count && i < list.count; ++i) {
    // Goes through two levels: the sorted entry is an index into the points, and the point holds
    // the number of its entity. The script receives entities, best used before points are added or
    // cleared.
    Scr_PushEntity(&g_entities[g_spawnSystem.points[list.sorted[i]].entityNum]);
    Scr_AppendTopToArray(kInst);
  }
}

void GScr_IsSpawnPointVisible() {
  if (!ParamCountIn(4, 4, "USAGE: isspawnpointvisible( <point>, <angle>, <team>, <ignore player> )\n")) return;
  // A temporary point with only its origin set lets any position be tested without adding it to
  // the spawn system.
  spawn_point_t point = {};
  Scr_GetVector(kInst, 0, point.origin);
  float angles[3];
  Scr_GetVector(kInst, 1, angles);
  const int team = SpawnTeamParam(2);
  // The type is tested here first so that a wrong parameter gets this built-in's own usage text.
  if (Scr_GetType(kInst, 3) != SCR_TYPE_OBJECT || Scr_GetObjectType(kInst, 3) != SCR_TYPE_ENTITY) {
    Scr_Error("USAGE: isspawnpointvisible() ignore player is not a valid entity\n", kInst, false);
    return;
  }
  const gentity *ignored = GScr_GetEntity(3);
  if (!ignored) return;
  const int ignoredNum = static_cast<int>(ignored - g_entities);
  if (G_IsSpawnPointVisible(&point, angles, team, ignoredNum, false)) {
    Scr_PushInt(kInst, 1);
    return;
  }
  // Again with the debug flag, which draws the clear check.
  G_IsSpawnPointVisible(&point, angles, team, ignoredNum, true);
  Scr_PushInt(kInst, 0);
}

void GScr_AddSphereInfluencer() {
  constexpr const char *kName = "addsphereinfluencer";
  if (!ParamCountIn(5, 8,
                    "USAGE: addsphereinfluencer( <type>, <origin>, <radius>, <score>, <team mask>, <curve>, "
                    "<timeout>, <entity> )\n"))
    return;
  influencer_common_t common;
  // Common parameters are checked before the shape is read, and the influencer is created only in
  // the last call, so a refused call takes no slot.
  if (!ReadInfluencerCommon(kName, 5, &common)) return;
  float origin[3];
  Scr_GetVector(kInst, 1, origin);
  const float radius = Scr_GetFloat(kInst, 2);
  const float score = Scr_GetFloat(kInst, 3);
  const int mask = Scr_GetInt(kInst, 4);
  PushInfluencerId(
      G_AddSphereInfluencer(common.type, origin, radius, score, common.curve, mask, common.entityNum, common.timeout),
      kName);
}

void GScr_AddCylinderInfluencer() {
  constexpr const char *kName = "addcylinderinfluencer";
  if (!ParamCountIn(8, 11,
                    "USAGE: addcylinderinfluencer( <type>, <origin>, <forward>, <up>, <radius>, <axis length>, "
                    "<score>, <team mask>, <curve>, <timeout>, <entity> )\n"))
    return;
  influencer_common_t common;
  if (!ReadInfluencerCommon(kName, 8, &common)) return;
  float origin[3], forward[3], up[3];
  Scr_GetVector(kInst, 1, origin);
  Scr_GetVector(kInst, 2, forward);
  Scr_GetVector(kInst, 3, up);
  const float radius = Scr_GetFloat(kInst, 4);
  const float length = Scr_GetFloat(kInst, 5);
  const float score = Scr_GetFloat(kInst, 6);
  const int mask = Scr_GetInt(kInst, 7);
  PushInfluencerId(G_AddCylinderInfluencer(common.type, origin, forward, up, radius, length, score, common.curve, mask,
                                           common.entityNum, common.timeout),
                   kName);
}

void GScr_RemoveInfluencer() {
  if (!ParamCountIn(1, 1, "USAGE: removeinfluencer(<influencer id> )\n")) return;
  spawn_influencer_t *inf = InfluencerParam("Trying to remove influencer that does not exist\n");
  if (!inf) return;
  // Clearing this flag makes InfluencerParam refuse the id from now on.
  inf->inUse = 0;
  G_RemoveInfluencerFromList(inf);
  // A freed slot keeps no handle on its entity: the next influencer in the slot starts clean.
  EntHandle_SetEnt(&inf->entity, nullptr);
}

void GScr_EnableInfluencer() {
  if (!ParamCountIn(2, 2, "USAGE: enableinfluencer(<influencer id>, <enable> )\n")) return;
  spawn_influencer_t *inf = InfluencerParam("Trying to enable influencer that does not exist\n");
  if (!inf) return;
  // Any nonzero value is stored as 1. A disabled influencer keeps its slot and its id and can be
  // enabled again, unlike a removed one.
  inf->active = Scr_GetInt(kInst, 1) ? 1 : 0;
}

void GScr_SetInfluencerTeamMask() {
  if (!ParamCountIn(2, 2, "USAGE: setinfluencerteammask( <influencer id>, <team mask> )\n")) return;
  spawn_influencer_t *inf =
      InfluencerParam("Trying to set influencer team mask on an influencer that does not exist\n");
  if (!inf) return;
  // Replaces the whole mask, so teams that should remain must be included in the new value.
  inf->teamMask = Scr_GetInt(kInst, 1);
}

void GScr_SetDebugSideSwitch() {
  if (!ParamCountIn(1, 1, "USAGE: setdebugsideswitch( <enabled> )\n")) return;
  G_SetSpawnDebugSideSwitch(Scr_GetInt(kInst, 0) != 0);
}

void GScr_CollisionTestPointsInSphere() {
  std::vector<point_t> points;
  float origin[3], radius;
  if (!ReadPointsAndOrigin(&points, origin) || !FloatParam(2, "sphere radius", &radius)) return;
  PushPointTest(points, origin, [&](const float *, float d2, float *measure) {
    *measure = d2;
    // A point exactly on the surface is outside. For a sphere the second and third result values
    // are both the squared distance.
    return d2 < radius * radius;
  });
}

void GScr_CollisionTestPointsInCylinder() {
  std::vector<point_t> points;
  float origin[3], radius, height, axis[3];
  if (!ReadPointsAndOrigin(&points, origin) || !FloatParam(2, "cylinder radius", &radius) ||
      !FloatParam(3, "cylinder height", &height) || !VectorParam(4, " value (cylinder height unit vector)", axis))
    return;
  const axis_frame_t frame(origin, axis, radius, height);
  PushPointTest(points, origin, [&](const float *p, float, float *measure) {
    float radialSq;
    // The cheap sphere test runs first. The radial distance is written only when WithinHeight
    // succeeds, so it may be read only after this line.
    if (!(Vec3DistanceSq(p, frame.centre) < frame.reachSq) || !frame.WithinHeight(p, &radialSq)) return false;
    *measure = radialSq;
    return radialSq < radius * radius;
  });
}

void GScr_CollisionTestPointsInPill() {
  std::vector<point_t> points;
  float origin[3], radius, height, axis[3], radial[3];
  if (!ReadPointsAndOrigin(&points, origin) || !FloatParam(2, "cylinder radius", &radius) ||
      !FloatParam(3, "cylinder height", &height) || !VectorParam(4, " value (cylinder height unit vector)", axis) ||
      !VectorParam(5, " value (cylinder radial vector)", radial))
    return;
  const axis_frame_t frame(origin, axis, radius, height);
  float top[3], unitRadial[3];
  Vec3Mad(origin, height, axis, top);
  Vec3NormalizeTo(radial, unitRadial);
  const float r2 = radius * radius;
  PushPointTest(points, origin, [&](const float *p, float d2, float *measure) {
    if (!(Vec3DistanceSq(p, frame.centre) < frame.reachSq)) return false;
    float radialSq;
    // A pill is a ball at each end plus the cylinder between them. With origin (0 0 0), axis (0 0
    // 1), radius 2 and height 10, the point (0 0 -1.5) fails the height test but is inside through
    // the lower ball, since 2.25 is below 4. The order of the last operands keeps the radial
    // distance from being read unset.
    const bool inside = d2 < r2 || Vec3DistanceSq(p, top) < r2 || (frame.WithinHeight(p, &radialSq) && radialSq < r2);
    if (inside) *measure = RadialMeasure(p, origin, unitRadial);
    return inside;
  });
}

void GScr_CollisionTestPointsInCone() {
  std::vector<point_t> points;
  float origin[3], radius, height, axis[3], radial[3];
  if (!ReadPointsAndOrigin(&points, origin) || !FloatParam(2, "cone radius", &radius) ||
      !FloatParam(3, "cone height", &height) || !VectorParam(4, " value (cone height unit vector)", axis) ||
      !VectorParam(5, " value (cone radial vector)", radial))
    return;
  const axis_frame_t frame(origin, axis, radius, height);
  float apex[3], rim[3], unitRadial[3], toBase[3], toRim[3];
  // The script's origin is the centre of the base, and the tip lies one height along the axis.
  Vec3Mad(origin, height, axis, apex);
  // The rim point uses the radial vector as given, so its length scales the effective radius; a
  // unit vector at right angles to the axis gives the stated one.
  Vec3Mad(origin, radius, radial, rim);
  Vec3NormalizeTo(radial, unitRadial);
  Vec3Sub(origin, apex, toBase);
  Vec3Sub(rim, apex, toRim);
  // The squared cosine of the cone's half angle, scaled by the squared distance from apex to base.
  const float rimDot = Vec3Dot(toBase, toRim);
  // With height 4 and radius 3, the vectors from the tip are (0 0 -4) and (3 0 -4): the dot
  // product is 16, and 256 / 25 gives 10.24. The same quantity is computed for each point below,
  // which avoids square roots.
  const float k = rimDot * rimDot / std::max(Vec3Dot(toRim, toRim), kConeEpsilon);
  PushPointTest(points, origin, [&](const float *p, float, float *measure) {
    float radialSq;
    // The height test is needed because squaring the dot product loses its sign, and a mirrored
    // cone beyond the tip would pass too. Its radial distance is not used here.
    if (!(Vec3DistanceSq(p, frame.centre) < frame.reachSq) || !frame.WithinHeight(p, &radialSq)) return false;
    float toPoint[3];
    Vec3Sub(p, apex, toPoint);
    const float pointDot = Vec3Dot(toPoint, toBase);
    // Larger means closer to the axis. In the cone of height 4 and radius 3, (1 0 1) gives 144 /
    // 10 = 14.4, above 10.24 and inside; (3 0 1) gives 144 / 18 = 8 and is outside.
    if (!(pointDot * pointDot / std::max(Vec3Dot(toPoint, toPoint), kConeEpsilon) > k)) return false;
    *measure = RadialMeasure(p, origin, unitRadial);
    return true;
  });
}

void GScr_CollisionTestPointsInBox() {
  std::vector<point_t> points;
  float origin[3], width, length, depth, forward[3], up[3];
  if (!ReadPointsAndOrigin(&points, origin) || !FloatParam(2, "box width", &width) ||
      !FloatParam(3, "box length", &length) || !FloatParam(4, "box depth", &depth) ||
      !VectorParam(5, " (forward)", forward) || !VectorParam(6, " (up)", up))
    return;
  float side[3], unitForward[3], unitUp[3], unitSide[3];
  // The third axis is derived, so forward and up should be at right angles for the shape to be a
  // true box.
  Vec3Cross(forward, up, side);
  Vec3NormalizeTo(forward, unitForward);
  Vec3NormalizeTo(up, unitUp);
  Vec3NormalizeTo(side, unitSide);
  float sizes[3] = {width, length, depth};
  std::sort(sizes, sizes + 3);
  // The two largest sizes added together exceed half the diagonal, so this sphere never cuts off a
  // corner. Sizes 2, 4 and 6 give a reach of 10 against a half diagonal of about 3.7.
  const float reach = sizes[1] + sizes[2];
  PushPointTest(points, origin, [&](const float *p, float d2, float *measure) {
    float q[3];
    Vec3Sub(p, origin, q);
    *measure = 0.0f;
    // The origin is the centre of the box, not its base, hence the halves. Width is measured along
    // forward, length along up and depth along the derived side.
    return d2 < reach * reach && std::fabs(Vec3Dot(unitForward, q)) < width * 0.5f &&
           std::fabs(Vec3Dot(unitUp, q)) < length * 0.5f && std::fabs(Vec3Dot(unitSide, q)) < depth * 0.5f;
  });
}

void GScr_QSortScoredSpawnPointsAscending() {
  if (!IsArrayParam(0)) {
    Scr_ParamErrorF(0, kInst, "Parameter '%s' must be an array", Scr_GetTypeName(kInst, 0));
    return;
  }
  std::vector<point_t> points;
  if (!ReadVectorArray(0, kMaxSpawnPointVectors, "scored spawn points", &points)) return;
  std::vector<size_t> order(points.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // The key is the second component, which is where the point tests put the squared distance.
  // Indexes are sorted rather than vectors: (7 5 0) and (8 2 0) give the order 1, 0. Equal scores
  // come out in no fixed order.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return points[a][1] < points[b][1]; });
  std::vector<point_t> sorted(points.size());
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = points[order[i]];
  // The result is a new array; the one passed in keeps its order.
  PushVectorArray(sorted);
}

void GScr_Matrix4x4TransformPoints() {
  const char *notMatrix = "first parameter passed to Matrix4x4TransformPoints must be float[16]";
  // The exact size is required up front, which also keeps the writes below within the 16 floats.
  if (!IsArrayParam(0) || Scr_GetArraySize(kInst, Scr_GetObject(kInst, 0)) != kMatrixElements) {
    Scr_ParamError(0, notMatrix, kInst);
    return;
  }
  float m[kMatrixElements];
  int read = 0;
  const char *notNumbers = "contents of transformation matrix array must be numbers";
  const bool numbers = ForEachElement(0, notMatrix, [&](const scr_value_t &value) {
    if (value.type == SCR_TYPE_FLOAT) {
      m[read++] = value.u.floatValue;
    } else if (value.type == SCR_TYPE_INT) {
      // Whole numbers arrive as ints from a script, so a matrix written with 0 and 1 needs this
      // conversion.
      m[read++] = static_cast<float>(value.u.intValue);
    } else {
      Scr_ParamError(0, notNumbers, kInst);
      return false;
    }
    return true;
  });
  if (!numbers) return;
  std::vector<point_t> points;
  if (!ReadVectorArray(1, kMaxGeometryPoints, "debug geometry points", &points)) return;
  for (point_t &p : points) {
    // The point is overwritten in place, so its old coordinates are copied first; otherwise the
    // second row would use the new x.
    const float x = p[0], y = p[1], z = p[2];
    p[0] = m[0] * x + m[4] * y + m[8] * z + m[3];
    p[1] = m[1] * x + m[5] * y + m[9] * z + m[7];
    p[2] = m[2] * x + m[6] * y + m[10] * z + m[11];
  }
  PushVectorArray(points);
}
