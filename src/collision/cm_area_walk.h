#pragma once
// The area tree's trace walks as templates over the caller's per-entity test, so that the server's
// tests are called directly and inlined into the walk. Included by collision_public.h; the named
// walks of cm_trace_public.h are these with the clip record's function pointers.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "collision/cm_trace_public.h"

constexpr float SPLIT_PARALLEL_EPSILON = 4.7683716e-07f;  // 2^-21

// A move from t1 to t2 (signed distances from a node's plane) split by a slab of half width offset
// about the plane: the child the move starts on (0 front, 1 back), the fraction at which it leaves
// the slab on the far side, and the fraction at which it enters the slab on the near side. A move
// (almost) parallel to the plane is treated as wholly on the front side; the entity area walks
// (exactParallel) count only an exactly parallel move as such.
struct trace_split_t {
  int side;
  float frac, frac2;
};
inline trace_split_t CM_SplitMove(float t1, float t2, float offset, bool exactParallel = false) {
  trace_split_t s;
  const float d = std::fabs(t2 - t1);
  if (exactParallel ? t1 != t2 : d > SPLIT_PARALLEL_EPSILON) {
    s.side = t2 >= t1 ? 1 : 0;
    const float start = s.side ? -t1 : t1;
    s.frac = (start + offset) / d;
    s.frac2 = (start - offset) / d;
  } else {
    s.side = 0;
    s.frac = 1.0f;
    s.frac2 = 0.0f;
  }
  s.frac = std::min(s.frac, 1.0f);
  s.frac2 = std::max(s.frac2, 0.0f);
  return s;
}

// The side of a node's slab a move lies wholly on (0 front, 1 back), or -1 when it must be split.
inline int CM_MoveSide(float t1, float t2, float offset) {
  if (std::min(t1, t2) >= offset) return 0;
  if (std::max(t1, t2) <= -offset) return 1;
  return -1;
}

inline void Lerp4(const float *p1, const float *p2, float f, float *out) {
  for (int i = 0; i < 4; ++i) out[i] = p1[i] + f * (p2[i] - p1[i]);
}

// The walks' copy of each linked entity's link record, indexed by entity number: one dense array of
// half cache lines that the walks read instead of the server's large per-entity records. Written
// together with the link record by linking and unlinking.
constexpr int AREA_ENTITY_COUNT = 1024;
struct alignas(32) cm_area_link_t {
  int linkContents;
  uint16_t next;  // entity number + 1 of the next entity in the node, 0 = end
  uint16_t node;
  vec3_t linkMins;
  vec3_t linkMaxs;
};
extern cm_area_link_t cm_areaLinks[AREA_ENTITY_COUNT];

// Each node's entity numbers in chain order, as one small array, so that a walk loads the entities'
// records side by side instead of one after another along the chain; a node holding more than fits
// keeps count above the capacity and is walked along its chain.
constexpr int AREA_NODE_LIST_MAX = 15;
struct alignas(32) cm_area_node_list_t {
  uint16_t count;
  uint16_t entnums[AREA_NODE_LIST_MAX];
};
extern cm_area_node_list_t cm_areaNodeLists[AREA_NODE_COUNT];

// f(entnum) for the entities of a node in chain order, until it returns non-zero; returns that.
template <class F>
inline int CM_ForAreaNodeEntities(int nodeIndex, const F &f) {
  const cm_area_node_list_t &list = cm_areaNodeLists[nodeIndex];
  if (list.count <= AREA_NODE_LIST_MAX) {
    for (int i = 0; i < list.count; ++i)
      if (const int code = f(list.entnums[i])) return code;
    return 0;
  }
  for (uint16_t e = cm_areaTree.nodes[nodeIndex].entityHead; e;) {
    const uint16_t next = cm_areaLinks[e - 1].next;
    if (const int code = f(e - 1)) return code;
    e = next;
  }
  return 0;
}

inline bool CM_AreaEntersChild(uint16_t child, int mask) {
  return child && (cm_areaTree.nodes[child].entityContents & mask);
}

// Box trace walk: visit(entnum, link) for every entity of a visited node whose link contents meet
// the mask; positions are 4-component, from (start, 0) to (end, 1); the trace's fraction stops it.
template <class Visit>
void CM_ClipMoveToEntitiesWith(const Visit &visit, int mask, const float *extents, const trace_t *trace, int nodeIndex,
                               const float *p1in, const float *p2) {
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = cm_areaTree.nodes[nodeIndex];
    CM_ForAreaNodeEntities(nodeIndex, [&](int entnum) {
      const cm_area_link_t &link = cm_areaLinks[entnum];
      if (link.linkContents & mask) visit(entnum, link);
      return 0;
    });
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    const float offset = extents[node.axis];
    uint16_t next;
    if (const int side = CM_MoveSide(t1, t2, offset); side >= 0) {
      next = node.children[side];
    } else {
      if (p1[3] >= trace->fraction) return;
      const trace_split_t s = CM_SplitMove(t1, t2, offset, true);
      float mid[4];
      Lerp4(p1, p2, s.frac, mid);
      if (CM_AreaEntersChild(node.children[s.side], mask))
        CM_ClipMoveToEntitiesWith(visit, mask, extents, trace, node.children[s.side], p1, mid);
      Lerp4(p1, p2, s.frac2, mid);
      Vec4Copy(mid, p1);
      next = node.children[1 - s.side];
    }
    if (!CM_AreaEntersChild(next, mask)) return;
    nodeIndex = next;
  }
}

// Point trace walk: visit(entnum, link) for every entity of a visited node.
template <class Visit>
void CM_PointTraceToEntitiesWith(const Visit &visit, int mask, const trace_t *trace, int nodeIndex, const float *p1in,
                                 const float *p2) {
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = cm_areaTree.nodes[nodeIndex];
    CM_ForAreaNodeEntities(nodeIndex, [&](int entnum) {
      visit(entnum, cm_areaLinks[entnum]);
      return 0;
    });
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    uint16_t next;
    if (t1 * t2 >= 0.0f) {
      next = node.children[t1 >= 0.0f && t2 >= 0.0f ? 0 : 1];
    } else {
      if (p1[3] >= trace->fraction) return;
      const int side = t1 >= 0.0f ? 0 : 1;
      float mid[4];
      Lerp4(p1, p2, t1 / (t1 - t2), mid);
      if (CM_AreaEntersChild(node.children[side], mask))
        CM_PointTraceToEntitiesWith(visit, mask, trace, node.children[side], p1, mid);
      Vec4Copy(mid, p1);
      next = node.children[1 - side];
    }
    if (!CM_AreaEntersChild(next, mask)) return;
    nodeIndex = next;
  }
}

// Box sight walk: visit(entnum) -> code for every entity of a visited node; the first non-zero
// code is returned.
template <class Visit>
int CM_ClipToAreaEntitiesWith(const Visit &visit, int mask, const float *extents, int nodeIndex, const float *p1in,
                              const float *p2) {
  vec3_t p1;
  Vec3Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = cm_areaTree.nodes[nodeIndex];
    if (const int code = CM_ForAreaNodeEntities(nodeIndex, visit)) return code;
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    const float offset = extents[node.axis];
    uint16_t next;
    if (const int side = CM_MoveSide(t1, t2, offset); side >= 0) {
      next = node.children[side];
    } else {
      const trace_split_t s = CM_SplitMove(t1, t2, offset, true);
      vec3_t mid;
      Vec3Lerp(p1, p2, s.frac, mid);
      if (CM_AreaEntersChild(node.children[s.side], mask))
        if (const int code = CM_ClipToAreaEntitiesWith(visit, mask, extents, node.children[s.side], p1, mid))
          return code;
      Vec3Lerp(p1, p2, s.frac2, mid);
      Vec3Copy(mid, p1);
      next = node.children[1 - s.side];
    }
    if (!CM_AreaEntersChild(next, mask)) return 0;
    nodeIndex = next;
  }
}

// Point sight walk: the children first, then visit(entnum) -> code for the node's entities.
template <class Visit>
int CM_SightTraceToAreaEntitiesWith(const Visit &visit, int mask, int nodeIndex, const float *p1, const float *p2) {
  const area_node_t &node = cm_areaTree.nodes[nodeIndex];
  const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
  if (t1 * t2 >= 0.0f) {
    const uint16_t child = node.children[t1 >= 0.0f && t2 >= 0.0f ? 0 : 1];
    if (CM_AreaEntersChild(child, mask))
      if (const int code = CM_SightTraceToAreaEntitiesWith(visit, mask, child, p1, p2)) return code;
  } else {
    const int side = t1 >= 0.0f ? 0 : 1;
    vec3_t mid;
    Vec3Lerp(p1, p2, t1 / (t1 - t2), mid);
    if (CM_AreaEntersChild(node.children[side], mask))
      if (const int code = CM_SightTraceToAreaEntitiesWith(visit, mask, node.children[side], p1, mid)) return code;
    if (CM_AreaEntersChild(node.children[1 - side], mask))
      if (const int code = CM_SightTraceToAreaEntitiesWith(visit, mask, node.children[1 - side], mid, p2)) return code;
  }
  return CM_ForAreaNodeEntities(nodeIndex, visit);
}
