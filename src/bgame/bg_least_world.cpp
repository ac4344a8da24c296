// Least trace of a side's world until the games' entity records carry their boxes: the world
// through the gathered items, then the linked entity boxes as the collision world's box models.
#include <cstring>

#include "bgame/bg_local.h"

void BG_LeastLinkEntity(bg_least_entities_t *set, int entityNum, const float *origin, const float *mins,
                        const float *maxs, int contents, int ownerNum, int isPlayer) {
  if (entityNum < 0 || entityNum >= ENTITYNUM_WORLD) return;
  bg_least_entity_t &e = set->entities[entityNum];
  if (!e.linked) {
    int i = set->linkedCount;
    while (i > 0 && set->linked[i - 1] > entityNum) {
      set->linked[i] = set->linked[i - 1];
      --i;
    }
    set->linked[i] = static_cast<uint16_t>(entityNum);
    ++set->linkedCount;
  }
  e.inUse = 1;
  e.linked = 1;
  e.isPlayer = isPlayer;
  e.ownerNum = ownerNum;
  e.contents = contents;
  Vec3Copy(origin, e.origin);
  Vec3Copy(mins, e.mins);
  Vec3Copy(maxs, e.maxs);
}

void BG_LeastUnlinkAll(bg_least_entities_t *set) { memset(set, 0, sizeof(*set)); }

int BG_LeastEntityPosition(const bg_least_entities_t *set, int entityNum, float *out) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES || !set->entities[entityNum].inUse) return 0;
  Vec3Copy(set->entities[entityNum].origin, out);
  return 1;
}

bool BG_LeastIsNotPlayer(const bg_least_entities_t *set, int entityNum) {
  return entityNum < 0 || entityNum >= MAX_GENTITIES || !set->entities[entityNum].isPlayer;
}

uint16_t BG_LeastVehicleName(const bg_least_entities_t *set, int entityNum) {
  if (entityNum < 0 || entityNum >= MAX_GENTITIES) return 0;
  return set->entities[entityNum].vehicleName;
}

void BG_LeastTrace(const bg_least_entities_t *set, trace_t *results, const float *start, const float *mins,
                   const float *maxs, const float *end, int passEntityNum, int contentMask,
                   const cm_collision_item_t *items, int itemCount) {
  memset(results, 0, sizeof(*results));
  results->fraction = 1.0f;
  results->partBone = 254;
  // An empty list is either nothing near or a cache that overflowed: the whole world answers both.
  CM_BoxTrace(results, start, end, mins, maxs, CLIPHANDLE_WORLD, contentMask, itemCount ? items : nullptr, itemCount);
  if (results->fraction < 1.0f) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = ENTITYNUM_WORLD;
  }
  if (results->allsolid) return;
  const bool hasPass = passEntityNum >= 0 && passEntityNum < ENTITYNUM_WORLD;
  const int passOwner =
      hasPass && set->entities[passEntityNum].inUse ? set->entities[passEntityNum].ownerNum : ENTITYNUM_NONE;
  vec3_t sweepMins, sweepMaxs;
  for (int i = 0; i < 3; ++i) {
    sweepMins[i] = (start[i] < end[i] ? start[i] : end[i]) + mins[i] - 1.0f;
    sweepMaxs[i] = (start[i] > end[i] ? start[i] : end[i]) + maxs[i] + 1.0f;
  }
  static constexpr float kNoAngles[3] = {0, 0, 0};
  for (int k = 0; k < set->linkedCount; ++k) {
    const int n = set->linked[k];
    const bg_least_entity_t &e = set->entities[n];
    if (!(e.contents & contentMask) || n == passEntityNum || n == passOwner) continue;
    if (hasPass && e.ownerNum == passEntityNum) continue;
    bool overlaps = true;
    for (int i = 0; i < 3 && overlaps; ++i)
      overlaps = sweepMins[i] <= e.origin[i] + e.maxs[i] && sweepMaxs[i] >= e.origin[i] + e.mins[i];
    if (!overlaps) continue;
    trace_t local = {};
    local.fraction = results->fraction;
    const int handle = CM_TempBoxModel(e.mins, e.maxs, e.contents);
    CM_TransformedBoxTrace(&local, start, end, mins, maxs, handle, contentMask, e.origin, kNoAngles);
    if (local.allsolid || local.fraction < results->fraction) {
      local.hitType = TRACE_HITTYPE_ENTITY;
      local.hitId = static_cast<uint16_t>(n);
      local.partBone = 254;
      local.startsolid |= results->startsolid;
      *results = local;
      if (results->allsolid) return;
    } else if (local.startsolid) {
      // Starting inside a box the move leaves: report it, so that the body rule can see it.
      results->startsolid = 1;
      results->contents |= local.contents;
      if (results->fraction == 1.0f) {
        results->hitType = TRACE_HITTYPE_ENTITY;
        results->hitId = static_cast<uint16_t>(n);
      }
    }
  }
}
