#pragma once
// The area tree's trace walks as templates over the caller's per-entity test, so that the server's
// tests are called directly and inlined into the walk. Included by collision_public.h; the named
// walks of cm_trace_public.h are these with the clip record's function pointers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The walks' reject lanes: each node's entities in chain order, in groups of four, with the box and
// contents of each side by side, so that a trace tests a whole group at once. The box holds every box
// a trace tests the entity against (the link box unless the linker gave a wider one) and the contents
// every bit a trace may find it by, so a group test only passes over entities the exact per-entity
// tests would pass over too. Unused lanes have no contents.
constexpr int AREA_LANES = 4;
struct alignas(64) cm_area_lane_group_t {
  uint16_t count;
  uint16_t next;     // the node's next group, 0 = end
  uint16_t chained;  // first groups: no group was free for the node's lanes, the walks follow its chain
  uint16_t entnums[AREA_LANES];
  int contents[AREA_LANES];
  float mins[3][AREA_LANES];
  float maxs[3][AREA_LANES];
};
// Group n below the node count is node n's first group, found from the node's number alone; the
// rest are the further groups of nodes holding more than four, enough for every entity.
// The group tests load contents and faces as aligned vectors of four.
static_assert(offsetof(cm_area_lane_group_t, contents) % 16 == 0 && offsetof(cm_area_lane_group_t, mins) % 16 == 0 &&
              offsetof(cm_area_lane_group_t, maxs) % 16 == 0);
constexpr int AREA_LANE_GROUP_COUNT = AREA_NODE_COUNT + AREA_ENTITY_COUNT / AREA_LANES + 1;
extern cm_area_lane_group_t cm_areaLaneGroups[AREA_LANE_GROUP_COUNT];

// Each node's box and contents over its lanes (the smallest box holding every lane's box, every
// lane's contents), kept with the lanes: a trace that cannot reach it reaches none of the lanes.
// Nodes whose lanes could not be made are marked chained; node 0 and empty nodes hold nothing.
struct alignas(32) cm_area_node_box_t {
  float mins[3];
  int contents;
  float maxs[3];
  int chained;
};
extern cm_area_node_box_t cm_areaNodeBoxes[AREA_NODE_COUNT];

// The trace walks' way past the top of the tree. From the root down, a walk passes most nodes with
// the whole segment on one side of their split, which leaves the segment as it is; what costs there
// is the chain from a node's record to its split's decision to the child's record. A grid of cells
// over the world's horizontal extent holds, for each cell, the nodes from the root down whose part
// of the world holds the whole cell. A move whose box, grown by a margin, has its two corners'
// cells on a node's path lies wholly on that node's side of every split above it, by more than the
// cells' rounding: the walk's own decisions there are known.
// Making or freeing a node only counts a change of the tree's shape, so that a link costs no more;
// a cell's path made before the latest change is made again when a trace next needs it. The walks
// that use the cells run on the server's thread alone (as do links), so a trace may write them.
constexpr int AREA_CELLS = 32;      // on each axis, at most
constexpr int AREA_CELL_PATH = 13;  // nodes a cell's path holds at most
constexpr float AREA_CELL_MARGIN = 1.0f;
struct alignas(32) cm_area_cell_path_t {
  uint16_t nodes[AREA_CELL_PATH];  // from the root down; 0 past the end
  uint16_t length;
  uint32_t shape;  // the tree's shape count the path was made at
};
static_assert(sizeof(cm_area_cell_path_t) == 32);
struct cm_area_cells_t {
  uint32_t shape;  // changes of the tree's shape, from 1 (before the grid is made the paths are empty)
  float origin[2];
  float scale[2];                                      // cells a unit
  float last[2];                                       // the highest cell on each axis
  cm_area_cell_path_t paths[AREA_CELLS * AREA_CELLS];  // [y * AREA_CELLS + x]
};
extern cm_area_cells_t cm_areaCells;

// Makes the cell's path from the tree as it is now.
void CM_MakeAreaCellPath(int cell);

inline const cm_area_cell_path_t &CM_AreaCellPath(int cell) {
  const cm_area_cell_path_t &path = cm_areaCells.paths[cell];
  if (path.shape != cm_areaCells.shape) [[unlikely]]
    CM_MakeAreaCellPath(cell);
  return path;
}

inline int CM_AreaCell(float v, int axis) {
  float f = (v - cm_areaCells.origin[axis]) * cm_areaCells.scale[axis];
  if (!(f >= 0.0f)) f = 0.0f;  // also no number
  if (f > cm_areaCells.last[axis]) f = cm_areaCells.last[axis];
  return static_cast<int>(f);
}

// The nodes the walk passes from the root with the move (p1 to p2, grown by extents) wholly on one
// side of their split, each next node holding something in the mask: their count, and where they
// are listed (followed by the node the walk goes on from). Moves with no number pass none.
inline int CM_AreaPassedNodes(const float *p1, const float *p2, const float *extents, int mask,
                              const uint16_t **nodes) {
  float lo[2], hi[2];
  for (int i = 0; i < 2; ++i) {
    const float grow = (extents ? extents[i] : 0.0f) + AREA_CELL_MARGIN;
    lo[i] = std::min(p1[i], p2[i]) - grow;
    hi[i] = std::max(p1[i], p2[i]) + grow;
  }
  const cm_area_cell_path_t &a = CM_AreaCellPath(CM_AreaCell(lo[1], 1) * AREA_CELLS + CM_AreaCell(lo[0], 0));
  const cm_area_cell_path_t &b = CM_AreaCellPath(CM_AreaCell(hi[1], 1) * AREA_CELLS + CM_AreaCell(hi[0], 0));
  *nodes = a.nodes;
  if (std::isnan(p1[0] + p1[1] + p2[0] + p2[1] + (extents ? extents[0] + extents[1] : 0.0f))) return 0;
#if defined(__SSE2__)
  const __m128i *pa = reinterpret_cast<const __m128i *>(&a), *pb = reinterpret_cast<const __m128i *>(&b);
  const unsigned lowSame = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(pa[0], pb[0])));
  const unsigned highSame = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(pa[1], pb[1])));
  const uint64_t same = lowSame | static_cast<uint64_t>(highSame) << 16;
  // 0s past the end; what follows the nodes is left out by the length
  const int shared = std::min(__builtin_ctzll(~same) / 2, static_cast<int>(a.length));
#else
  int shared = 0;
  while (shared < a.length && a.nodes[shared] == b.nodes[shared]) ++shared;
#endif
  int k = 0;
  while (k + 1 < shared && (cm_areaTree.nodes[a.nodes[k + 1]].entityContents & mask)) ++k;
  return k;
}

// A trace's record for the group tests, made once per trace. A slab time is the collision world's
// invDelta times the difference from the start to a face (the product its slab test makes). On an
// axis the segment does not move along the reciprocal is minus infinity instead of 0, so that the
// times alone reject a box the segment passes beside on that axis.
// A box's half size is added to the start once a trace, instead of to the faces of every group:
// toward the near faces and away from the far faces, which gives the grown faces' times but for
// rounding. That is covered by moving it further by a margin, on an axis with start s, end e and
// half size h: A = max(2^-20 (|s| + |e| + |h|), FLT_MIN). With u = 2^-24, a grown face rounds by at
// most u times its size, at most |s| plus its gap to the start, and that gap matters only up to the
// segment's length (a time past 1 rejects anyway); the moved start rounds by about 2u (|s| + |h|).
// A covers both many times over, so that each difference to a moved start is, as a number, at least
// as far toward letting the lane through as the grown face's, and the products and comparisons keep
// that order: every lane the grown faces let through is let through. Where the end lies short of a
// grown far face the exit time from the moved start is at least 1 (A also covers the reciprocal's
// rounding, 2u of the length). A moved start that overflows gives a time that is no number or the
// infinity that bounds nothing, or where the start itself is infinite the grown faces' own. An axis
// without a half size keeps the start itself, as a point's test does.
struct cm_area_lane_test_t {
#if defined(__SSE2__)
  __m128 nearStart[3];  // the start moved by the half size toward the near face
  __m128 farStart[3];   // and away from the far face
  __m128 invDelta[3];
  __m128i mask;
#endif
  TraceExtents extents;
  vec3_t half;
  int contentMask;
  int nearOffset[3], farOffset[3];  // byte offsets of the near and far faces' lanes in a group
};

#if defined(__SSE2__)
template <int Lane>
inline __m128 CM_SplatLane(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(Lane, Lane, Lane, Lane));
}

inline __m128 CM_SelectLanes(__m128 mask, __m128 a, __m128 b) {
  return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

struct cm_lane_axes_t {
  __m128 nearStart, farStart, invDelta;
};

template <int I>
inline void CM_SetupLaneAxis(cm_area_lane_test_t *t, const cm_lane_axes_t &a, unsigned downBits) {
  constexpr int mins = static_cast<int>(offsetof(cm_area_lane_group_t, mins) + sizeof(float) * AREA_LANES * I);
  constexpr int maxs = static_cast<int>(offsetof(cm_area_lane_group_t, maxs) + sizeof(float) * AREA_LANES * I);
  const int down = -static_cast<int>((downBits >> I) & 1u);
  t->nearOffset[I] = mins ^ ((mins ^ maxs) & down);
  t->farOffset[I] = maxs ^ ((mins ^ maxs) & down);
  t->nearStart[I] = CM_SplatLane<I>(a.nearStart);
  t->farStart[I] = CM_SplatLane<I>(a.farStart);
  t->invDelta[I] = CM_SplatLane<I>(a.invDelta);
}

// The members the vector group test reads from the segment's start, end and invDelta (the collision
// world's, CM_CalcTraceInvDelta) and the half size (null for a point) as vectors, without a branch
// on the directions, which no predictor knows: no value leaves the registers to be read back.
[[gnu::always_inline]] inline void CM_SetupLaneTest(cm_area_lane_test_t *t, __m128 start, __m128 end, __m128 invDelta,
                                                    const __m128 *half, int mask) {
  const __m128 sign = _mm_set1_ps(-0.0f);
  const __m128 down = _mm_cmplt_ps(end, start);
  const __m128 still = _mm_cmpeq_ps(start, end);
  cm_lane_axes_t a;
  a.invDelta = CM_SelectLanes(still, _mm_set1_ps(-__builtin_inff()), invDelta);
  a.nearStart = a.farStart = start;
  if (half) {
    const __m128 h = *half;
    const __m128 sized = _mm_cmpneq_ps(h, _mm_setzero_ps());  // also no number
    const __m128 size =
        _mm_add_ps(_mm_add_ps(_mm_andnot_ps(sign, start), _mm_andnot_ps(sign, end)), _mm_andnot_ps(sign, h));
    const __m128 grow = _mm_add_ps(h, _mm_max_ps(_mm_mul_ps(size, _mm_set1_ps(0x1p-20f)), _mm_set1_ps(0x1p-126f)));
    const __m128 seenGrow = _mm_xor_ps(grow, _mm_and_ps(down, sign));
    a.nearStart = CM_SelectLanes(sized, _mm_add_ps(start, seenGrow), start);
    a.farStart = CM_SelectLanes(sized, _mm_sub_ps(start, seenGrow), start);
  }
  const unsigned downBits = static_cast<unsigned>(_mm_movemask_ps(down));
  CM_SetupLaneAxis<0>(t, a, downBits);
  CM_SetupLaneAxis<1>(t, a, downBits);
  CM_SetupLaneAxis<2>(t, a, downBits);
  t->mask = _mm_set1_epi32(mask);
}
#endif

// The same from the segment's extents; the test without vectors reads these.
inline void CM_SetupLaneTest(cm_area_lane_test_t *t, const TraceExtents &e, const float *half, int mask) {
  t->extents = e;
  t->contentMask = mask;
  for (int i = 0; i < 3; ++i) t->half[i] = half ? half[i] : 0.0f;
#if defined(__SSE2__)
  const __m128 h = _mm_setr_ps(t->half[0], t->half[1], t->half[2], 0.0f);
  CM_SetupLaneTest(t, _mm_setr_ps(e.start[0], e.start[1], e.start[2], 0.0f),
                   _mm_setr_ps(e.end[0], e.end[1], e.end[2], 0.0f),
                   _mm_setr_ps(e.invDelta[0], e.invDelta[1], e.invDelta[2], 0.0f), half ? &h : nullptr, mask);
#endif
}

// The lanes of a group that the trace may reach within fraction, as bits: every lane whose contents
// meet the mask and whose box, grown by the test's half size (none for a point), the collision world's slab test
// (CM_TraceBox) reports reached; a few more may pass, as the per-entity clips test again.
// That test misses a box when the segment lies wholly outside a face or when the latest entry
// (at least 0) is at or past the earliest exit or the fraction; its outcome does not hang on the
// order of the faces. Here, with the same slab times on an axis the segment moves along:
// - a near face the segment starts inside has a time of at most 0, so that the latest entry is the
//   largest of 0 and every near face's time, with no test of which faces are entered;
// - a segment wholly beyond a far face leaves it at a time of at most 0, which rejects the box;
// - a segment that ends short of a far face leaves it at a time of at least 1 - 2^-21 (the
//   reciprocal rounds by less than 2^-22, also below the smallest normal number, the difference
//   and the product by 2^-24 each; from the moved start of a box, at least 1): exit times from
//   1 - 2^-20 on are left out, so that the fraction bounds those segments, as the slab test's
//   exits only count faces the end lies beyond (a face crossed in the last 2^-20 of the segment is
//   left out with them, which only lets more through);
// - a segment wholly before a near face is let through here (its entry time lies at or past the
//   end, so it is nearly always rejected anyway);
// on an axis it does not move along (reciprocal minus infinity) a box it passes beside has an entry
// time of plus infinity or an exit time of minus infinity, and one it passes through gives minus
// infinity or no number, which the maximum and minimum leave out. The fraction is taken as at least
// the smallest normal number: a fraction of 0 lets through what the slab test rejects for that
// alone (the entries at 0), no more. Times that are no number (from such input) are left out, which
// only lets more through. Unused lanes have no contents: they leave at 0.
inline unsigned CM_LaneGroupReach(const cm_area_lane_test_t &t, const cm_area_lane_group_t &g, float fraction) {
#if defined(__SSE2__)
  const char *base = reinterpret_cast<const char *>(&g);
  const __m128i contents = _mm_load_si128(reinterpret_cast<const __m128i *>(g.contents));
  const __m128 noContents = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(contents, t.mask), _mm_setzero_si128()));
  const __m128 inf = _mm_set1_ps(__builtin_inff());
  __m128 enter = _mm_setzero_ps();
  __m128 leave = _mm_andnot_ps(noContents, _mm_max_ps(_mm_set1_ps(1.17549435e-38f), _mm_set1_ps(fraction)));
#pragma GCC unroll 3
  for (int i = 0; i < 3; ++i) {
    const __m128 nearFace = _mm_load_ps(reinterpret_cast<const float *>(base + t.nearOffset[i]));
    const __m128 farFace = _mm_load_ps(reinterpret_cast<const float *>(base + t.farOffset[i]));
    const __m128 tNear = _mm_mul_ps(t.invDelta[i], _mm_sub_ps(t.nearStart[i], nearFace));
    const __m128 tFar = _mm_mul_ps(t.invDelta[i], _mm_sub_ps(t.farStart[i], farFace));
    const __m128 leaves = _mm_cmplt_ps(tFar, _mm_set1_ps(1.0f - 0x1p-20f));  // ends beyond the face
    enter = _mm_max_ps(tNear, enter);
    leave = _mm_min_ps(_mm_max_ps(_mm_andnot_ps(leaves, inf), tFar), leave);
  }
  // not at or past: a fraction that is no number rejects nothing (only lets more through)
  return static_cast<unsigned>(_mm_movemask_ps(_mm_cmpnge_ps(enter, leave)));
#else
  unsigned bits = 0;
  for (int lane = 0; lane < g.count; ++lane) {
    if (!(g.contents[lane] & t.contentMask)) continue;
    vec3_t mins, maxs;
    for (int i = 0; i < 3; ++i) mins[i] = g.mins[i][lane] - t.half[i], maxs[i] = g.maxs[i][lane] + t.half[i];
    if (!CM_TraceBox(&t.extents, mins, maxs, fraction)) bits |= 1u << lane;
  }
  return bits;
#endif
}

// The nodes among up to four (0 for none) whose boxes the group test lets through, or that are
// chained, as bits. The test is the group test itself over a group made of the nodes' boxes: each
// of its steps is monotonic in a face and in the fraction (rounding keeps order; the no-number
// cases are the same for a wider box), so a node box it rejects at a fraction, every lane box
// within it is rejected too, at that fraction or any smaller.
inline unsigned CM_AreaNodesReach(const cm_area_lane_test_t &t, const uint16_t *nodes, float fraction) {
#if defined(__SSE2__)
  const float *b0 = cm_areaNodeBoxes[nodes[0]].mins, *b1 = cm_areaNodeBoxes[nodes[1]].mins;
  const float *b2 = cm_areaNodeBoxes[nodes[2]].mins, *b3 = cm_areaNodeBoxes[nodes[3]].mins;
  __m128 lo0 = _mm_load_ps(b0), lo1 = _mm_load_ps(b1), lo2 = _mm_load_ps(b2), lo3 = _mm_load_ps(b3);
  __m128 hi0 = _mm_load_ps(b0 + 4), hi1 = _mm_load_ps(b1 + 4), hi2 = _mm_load_ps(b2 + 4), hi3 = _mm_load_ps(b3 + 4);
  _MM_TRANSPOSE4_PS(lo0, lo1, lo2, lo3);
  _MM_TRANSPOSE4_PS(hi0, hi1, hi2, hi3);
  cm_area_lane_group_t g;
  _mm_store_ps(g.mins[0], lo0);
  _mm_store_ps(g.mins[1], lo1);
  _mm_store_ps(g.mins[2], lo2);
  _mm_store_ps(reinterpret_cast<float *>(g.contents), lo3);
  _mm_store_ps(g.maxs[0], hi0);
  _mm_store_ps(g.maxs[1], hi1);
  _mm_store_ps(g.maxs[2], hi2);
  const unsigned chained = static_cast<unsigned>(
      _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(_mm_castps_si128(hi3), _mm_setzero_si128()))));
  return CM_LaneGroupReach(t, g, fraction) | chained;
#else
  (void)t, (void)fraction;
  return (nodes[0] ? 1u : 0u) | (nodes[1] ? 2u : 0u) | (nodes[2] ? 4u : 0u) | (nodes[3] ? 8u : 0u);
#endif
}

// f(entnum) for the entities of a node in chain order, until it returns non-zero; returns that. A
// node whose lanes could not be made (none free) is walked along its chain.
template <class F>
inline int CM_ForAreaNodeEntities(int nodeIndex, const F &f) {
  if (cm_areaLaneGroups[nodeIndex].chained) {
    for (uint16_t e = cm_areaTree.nodes[nodeIndex].entityHead; e;) {
      const uint16_t next = cm_areaLinks[e - 1].next;
      if (const int code = f(e - 1)) return code;
      e = next;
    }
    return 0;
  }
  for (int g = nodeIndex; g; g = cm_areaLaneGroups[g].next) {
    const cm_area_lane_group_t &group = cm_areaLaneGroups[g];
    for (int i = 0; i < group.count; ++i)
      if (const int code = f(group.entnums[i])) return code;
  }
  return 0;
}

// The trace walks' ways through a node's entities: every one, or those of the groups' lanes that the
// trace may reach within its current fraction (in chain order both), for a box of the test's half
// size or a point.
struct CM_EveryEntity {
  template <class F>
  int operator()(int nodeIndex, const F &f) const {
    return CM_ForAreaNodeEntities(nodeIndex, f);
  }
  unsigned nodesReach(const uint16_t *) const { return 0xfu; }
};
struct CM_ReachedEntities {
  const cm_area_lane_test_t *test;
  const trace_t *trace;
  template <class F>
  int operator()(int nodeIndex, const F &f) const {
    if (cm_areaLaneGroups[nodeIndex].chained) return CM_ForAreaNodeEntities(nodeIndex, f);
    for (int g = nodeIndex; g; g = cm_areaLaneGroups[g].next) {
      const cm_area_lane_group_t &group = cm_areaLaneGroups[g];
      for (unsigned bits = CM_LaneGroupReach(*test, group, trace->fraction); bits; bits &= bits - 1)
        if (const int code = f(group.entnums[__builtin_ctz(bits)])) return code;
    }
    return 0;
  }
  // Of four nodes (0 for none), those whose entities may be handed over.
  unsigned nodesReach(const uint16_t *nodes) const { return CM_AreaNodesReach(*test, nodes, trace->fraction); }
};

// A node the walk may enter next: its record and first group are fetched while this node's
// entities are tested.
inline void CM_PrefetchAreaNode(uint16_t nodeIndex) {
  __builtin_prefetch(&cm_areaTree.nodes[nodeIndex]);
  __builtin_prefetch(&cm_areaLaneGroups[nodeIndex]);
  __builtin_prefetch(reinterpret_cast<const char *>(&cm_areaLaneGroups[nodeIndex]) + 64);
}

inline bool CM_AreaEntersChild(uint16_t child, int mask) {
  return child && (cm_areaTree.nodes[child].entityContents & mask);
}

// Box trace walk: visit(entnum, link) for every entity of a visited node (of those each hands over)
// whose link contents meet the mask; positions are 4-component, from (start, 0) to (end, 1); the
// trace's fraction stops it.
template <class Visit, class Each>
void CM_ClipMoveToEntitiesWith(const Visit &visit, const Each &each, int mask, const float *extents,
                               const trace_t *trace, int nodeIndex, const float *p1in, const float *p2) {
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = cm_areaTree.nodes[nodeIndex];
    CM_PrefetchAreaNode(node.children[0]);
    CM_PrefetchAreaNode(node.children[1]);
    if (node.entityHead)
      each(nodeIndex, [&](int entnum) {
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
        CM_ClipMoveToEntitiesWith(visit, each, mask, extents, trace, node.children[s.side], p1, mid);
      Lerp4(p1, p2, s.frac2, mid);
      Vec4Copy(mid, p1);
      next = node.children[1 - s.side];
    }
    if (!CM_AreaEntersChild(next, mask)) return;
    nodeIndex = next;
  }
}

// Point trace walk: visit(entnum, link) for every entity of a visited node (of those each hands over).
template <class Visit, class Each>
void CM_PointTraceToEntitiesWith(const Visit &visit, const Each &each, int mask, const trace_t *trace, int nodeIndex,
                                 const float *p1in, const float *p2) {
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = cm_areaTree.nodes[nodeIndex];
    CM_PrefetchAreaNode(node.children[0]);
    CM_PrefetchAreaNode(node.children[1]);
    if (node.entityHead)
      each(nodeIndex, [&](int entnum) {
        visit(entnum, cm_areaLinks[entnum]);
        return 0;
      });
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    const uint16_t front = node.children[0], back = node.children[1];
    uint16_t next;
    if (t1 * t2 >= 0.0f) {
      // The back child unless both ends lie at or in front of the plane, picked without a branch:
      // the side a segment lies on is not predictable.
      const unsigned behind = static_cast<unsigned>(!(t1 >= 0.0f)) | static_cast<unsigned>(!(t2 >= 0.0f));
      next = static_cast<uint16_t>(front ^ ((front ^ back) & (0u - behind)));
    } else {
      if (p1[3] >= trace->fraction) return;
      const int side = t1 >= 0.0f ? 0 : 1;
      float mid[4];
      Lerp4(p1, p2, t1 / (t1 - t2), mid);
      if (CM_AreaEntersChild(node.children[side], mask))
        CM_PointTraceToEntitiesWith(visit, each, mask, trace, node.children[side], p1, mid);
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

// The entities each hands over from the nodes a walk passes at once, in their order: four nodes at
// a time are tested by their boxes first, so that most are passed over without a group test.
template <class Each, class F>
void CM_ForPassedAreaNodes(const Each &each, const uint16_t *path, int passed, const F &f) {
  for (int k = 0; k < passed; k += 4) {
    uint16_t nodes[4] = {};
    const int count = std::min(passed - k, 4);
    for (int j = 0; j < count; ++j) nodes[j] = path[k + j];
    for (unsigned bits = each.nodesReach(nodes) & ((1u << count) - 1); bits; bits &= bits - 1)
      each(nodes[__builtin_ctz(bits)], f);
  }
}

// The walks above from the root, past the nodes the cells' paths let them pass at once: the same
// entities visited in the same order. The root must hold something in the mask. With none passed
// the walk starts at the root itself, also before the cells are made.
template <class Visit, class Each>
void CM_PointTraceToEntitiesFromRoot(const Visit &visit, const Each &each, int mask, const trace_t *trace,
                                     const float *p1, const float *p2) {
  const uint16_t *path;
  const int passed = CM_AreaPassedNodes(p1, p2, nullptr, mask, &path);
  CM_ForPassedAreaNodes(each, path, passed, [&](int entnum) {
    visit(entnum, cm_areaLinks[entnum]);
    return 0;
  });
  CM_PointTraceToEntitiesWith(visit, each, mask, trace, passed ? path[passed] : 1, p1, p2);
}

template <class Visit, class Each>
void CM_ClipMoveToEntitiesFromRoot(const Visit &visit, const Each &each, int mask, const float *extents,
                                   const trace_t *trace, const float *p1, const float *p2) {
  const uint16_t *path;
  const int passed = CM_AreaPassedNodes(p1, p2, extents, mask, &path);
  CM_ForPassedAreaNodes(each, path, passed, [&](int entnum) {
    const cm_area_link_t &link = cm_areaLinks[entnum];
    if (link.linkContents & mask) visit(entnum, link);
    return 0;
  });
  CM_ClipMoveToEntitiesWith(visit, each, mask, extents, trace, passed ? path[passed] : 1, p1, p2);
}
