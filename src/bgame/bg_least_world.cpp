// Least trace of a side's world until the games' entity records carry their boxes: the world
// through the gathered items, then the linked entity boxes as the collision world's box models.
#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bgame/bg_local.h"

namespace {

// The box and contents of the groups from the first to before the end, from their members' boxes.
void UpdateGroups(bg_least_entities_t *set, int firstGroup, int endGroup) {
  const auto &b = set->boxes;
  auto &g = set->groups;
  for (int group = firstGroup; group < endGroup && group * BG_LEAST_GROUP < set->linkedCount; ++group) {
    const int first = group * BG_LEAST_GROUP;
    const int last = std::min(first + BG_LEAST_GROUP, set->linkedCount);
    int contents = 0;
    for (int axis = 0; axis < 3; ++axis) {
      float lo = b.mins[axis][first], hi = b.maxs[axis][first];
      for (int k = first + 1; k < last; ++k) {
        lo = std::min(lo, b.mins[axis][k]);
        hi = std::max(hi, b.maxs[axis][k]);
      }
      g.mins[axis][group] = lo;
      g.maxs[axis][group] = hi;
    }
    for (int k = first; k < last; ++k) contents |= b.contents[k];
    g.contents[group] = contents;
  }
}

}  // namespace

void BG_LeastLinkEntity(bg_least_entities_t *set, int entityNum, const float *origin, const float *mins,
                        const float *maxs, int contents, int ownerNum, int isPlayer) {
  if (entityNum < 0 || entityNum >= ENTITYNUM_WORLD) return;
  bg_least_entity_t &e = set->entities[entityNum];
  int at = set->linkedCount;
  while (at > 0 && set->linked[at - 1] > entityNum) --at;
  const bool inserted = !e.linked;
  if (inserted) {
    auto &b = set->boxes;
    for (int i = set->linkedCount; i > at; --i) {
      set->linked[i] = set->linked[i - 1];
      for (int axis = 0; axis < 3; ++axis) {
        b.mins[axis][i] = b.mins[axis][i - 1];
        b.maxs[axis][i] = b.maxs[axis][i - 1];
      }
      b.contents[i] = b.contents[i - 1];
    }
    set->linked[at] = static_cast<uint16_t>(entityNum);
    ++set->linkedCount;
  } else {
    --at;  // the entity's own place
  }
  e.inUse = 1;
  e.linked = 1;
  e.isPlayer = isPlayer;
  e.ownerNum = ownerNum;
  e.contents = contents;
  Vec3Copy(origin, e.origin);
  Vec3Copy(mins, e.mins);
  Vec3Copy(maxs, e.maxs);
  for (int axis = 0; axis < 3; ++axis) {
    set->boxes.mins[axis][at] = origin[axis] + mins[axis];
    set->boxes.maxs[axis][at] = origin[axis] + maxs[axis];
  }
  set->boxes.contents[at] = contents;
  // An insertion moves every later box along, into later groups; a box linked again changes its own.
  UpdateGroups(set, at / BG_LEAST_GROUP, inserted ? MAX_GENTITIES : at / BG_LEAST_GROUP + 1);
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

namespace {

// Bit j set when box first + j (of count, a multiple of 4) has contents in the mask and overlaps
// the sweep's bounds (touching counts).
template <int N>
uint64_t ReachedBoxes(const bg_least_box_set_t<N> &b, int first, int count, const float *sweepMins,
                      const float *sweepMaxs, int contentMask) {
  uint64_t reached = 0;
#if defined(__SSE2__)
  const __m128i mask = _mm_set1_epi32(contentMask), zero = _mm_setzero_si128();
  __m128 lo[3], hi[3];
  for (int axis = 0; axis < 3; ++axis) {
    lo[axis] = _mm_set1_ps(sweepMins[axis]);
    hi[axis] = _mm_set1_ps(sweepMaxs[axis]);
  }
  for (int j = 0; j < count; j += 4) {
    const int k = first + j;
    __m128 in = _mm_castsi128_ps(
        _mm_cmpeq_epi32(_mm_and_si128(_mm_load_si128(reinterpret_cast<const __m128i *>(&b.contents[k])), mask), zero));
    in = _mm_xor_ps(in, _mm_castsi128_ps(_mm_cmpeq_epi32(zero, zero)));  // contents meet the mask
    for (int axis = 0; axis < 3; ++axis) {
      in = _mm_and_ps(in, _mm_cmple_ps(lo[axis], _mm_load_ps(&b.maxs[axis][k])));
      in = _mm_and_ps(in, _mm_cmpge_ps(hi[axis], _mm_load_ps(&b.mins[axis][k])));
    }
    reached |= static_cast<uint64_t>(_mm_movemask_ps(in)) << j;
  }
#else
  for (int j = 0; j < count; ++j) {
    const int k = first + j;
    bool in = (b.contents[k] & contentMask) != 0;
    for (int axis = 0; axis < 3; ++axis)
      in = in && sweepMins[axis] <= b.maxs[axis][k] && sweepMaxs[axis] >= b.mins[axis][k];
    reached |= static_cast<uint64_t>(in) << j;
  }
#endif
  return reached;
}

}  // namespace

void BG_TraceWorldFirst(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                        int contentMask, const cm_collision_item_t *items, int itemCount) {
  memset(results, 0, sizeof(*results));
  results->fraction = 1.0f;
  results->partBone = 254;
  CM_BoxTrace(results, start, end, mins, maxs, CLIPHANDLE_WORLD, contentMask, itemCount ? items : nullptr, itemCount);
  if (results->fraction < 1.0f) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = ENTITYNUM_WORLD;
  }
}

void BG_LeastTrace(const bg_least_entities_t *set, trace_t *results, const float *start, const float *mins,
                   const float *maxs, const float *end, int passEntityNum, int contentMask,
                   const cm_collision_item_t *items, int itemCount) {
  // An empty list is either nothing near or a cache that overflowed: the whole world answers both.
  BG_TraceWorldFirst(results, start, mins, maxs, end, contentMask, items, itemCount);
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
  // One straight pass marks the boxes the sweep's bounds reach (a block of 64 at a time); the
  // marked ones are then handled in list order.
  const auto &b = set->boxes;
  for (int block = 0; block < set->linkedCount; block += 64) {
    const int count = set->linkedCount - block < 64 ? set->linkedCount - block : 64;
    const int groups = (count + BG_LEAST_GROUP - 1) / BG_LEAST_GROUP;
    uint64_t reached = 0;
    for (uint64_t g =
             ReachedBoxes(set->groups, block / BG_LEAST_GROUP, (groups + 3) & ~3, sweepMins, sweepMaxs, contentMask) &
             ((uint64_t{1} << groups) - 1);
         g; g &= g - 1) {
      const int group = __builtin_ctzll(g);
      reached |= ReachedBoxes(b, block + group * BG_LEAST_GROUP, BG_LEAST_GROUP, sweepMins, sweepMaxs, contentMask)
                 << (group * BG_LEAST_GROUP);
    }
    if (count < 64) reached &= (uint64_t{1} << count) - 1;  // past the list's end
    for (; reached; reached &= reached - 1) {
      const int n = set->linked[block + __builtin_ctzll(reached)];
      const bg_least_entity_t &e = set->entities[n];
      if (n == passEntityNum || n == passOwner || (hasPass && e.ownerNum == passEntityNum)) continue;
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
}
