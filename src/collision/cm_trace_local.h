#pragma once
// Internal to the collision queries: the per-trace work record and the steps the query files share.
#include <algorithm>
#include <cmath>

#include "collision/cm_local.h"

constexpr float SURFACE_CLIP_EPSILON = 0.125f;

// Built once per trace on the caller's stack and passed to every step.
struct trace_work_t {
  vec3_t delta;
  vec3_t midpoint;
  vec3_t halfDelta;
  vec3_t halfDeltaAbs;
  vec3_t size;
  vec3_t boundsMins;
  vec3_t boundsMaxs;
  vec3_t radiusOffset;
  TraceExtents extents;  // start, end (box centres), invDelta
  float deltaLen;
  float deltaLenSq;
  int contents;
  int isPoint;
  int axialCullOnly;
  int doubleSided;
  float radius;
  float offsetZ;
  float boundingRadius;
  trace_thread_info_t threadInfo;
};

// The signed distances of p1 and p2 from a BSP node's plane, and the half width of the slab the
// trace's box reaches across it (its extent on an axial plane, its bounding radius otherwise).
inline void CM_NodePlaneDistances(const trace_work_t *w, const col_plane_t *plane, const float *p1, const float *p2,
                                  float *t1, float *t2, float *offset) {
  if (plane->type < 3) {
    *t1 = p1[plane->type] - plane->dist;
    *t2 = p2[plane->type] - plane->dist;
    *offset = w->size[plane->type] + SURFACE_CLIP_EPSILON;
  } else {
    *t1 = Vec3Dot(plane->normal, p1) - plane->dist;
    *t2 = Vec3Dot(plane->normal, p2) - plane->dist;
    *offset = w->isPoint ? SURFACE_CLIP_EPSILON : w->boundingRadius + SURFACE_CLIP_EPSILON;
  }
}

// Fills the record from a recentred box; isPoint, radiusOffset and doubleSided are left zero for the
// caller to set.
void CM_FillTraceWork(trace_work_t *work, const float *start, const float *end, const float *mins, const float *maxs,
                      int brushMask);
// A point work record from start to end (zero size), as the line sight tests use.
void CM_FillPointTraceWork(trace_work_t *work, const float *start, const float *end, int brushMask);
// True when the sweep's bounds (the capsule's reach on both ends) stay more than a quarter unit off
// a brush's box on some axis: the brush trace's first test of that axial side then finds both ends
// beyond the side by more than the 0.125 pull-back and misses, so the brush can be passed over
// without it. The quarter unit leaves room for the rounding of the two computations. Gathered item
// lists hold every brush around a player, and most of them lie off a short trace.
constexpr float SWEEP_CLEAR_MARGIN = 0.25f;
inline bool CM_SweepClearsBrush(const trace_work_t *w, const col_brush_t *brush) {
  return (w->boundsMins[0] > brush->maxs[0] + SWEEP_CLEAR_MARGIN) |
         (w->boundsMaxs[0] < brush->mins[0] - SWEEP_CLEAR_MARGIN) |
         (w->boundsMins[1] > brush->maxs[1] + SWEEP_CLEAR_MARGIN) |
         (w->boundsMaxs[1] < brush->mins[1] - SWEEP_CLEAR_MARGIN) |
         (w->boundsMins[2] > brush->maxs[2] + SWEEP_CLEAR_MARGIN) |
         (w->boundsMaxs[2] < brush->mins[2] - SWEEP_CLEAR_MARGIN);
}

void CM_TraceThroughTree(const trace_work_t *work, int num, const float *p1, const float *p2, trace_t *results);
void CM_TraceThroughBrush(const trace_work_t *work, const col_brush_t *brush, trace_t *results);
void CM_TraceCapsuleThroughCapsule(const trace_work_t *work, trace_t *results);

// Terrain.
bool CM_CullAabbTree(const trace_work_t *work, const col_aabb_tree_t *tree);
void CM_TraceThroughAabbTree(const trace_work_t *work, const col_aabb_tree_t *tree, trace_t *results);
void CM_TraceThroughPartition(const trace_work_t *work, const col_partition_t *partition,
                              const col_material_t *material, trace_t *results);
void CM_TestInLeafAabbTrees(const trace_work_t *work, const col_leaf_t *leaf, trace_t *results);
void CM_TestInPartitionItem(trace_t *results, const col_aabb_tree_t *tree, const trace_work_t *work);
bool CM_RayTriangleIntersect(const float *start, const float *delta, const uint16_t *triangle, float *limit);

// Sight.
int CM_SightTraceThroughTree(const trace_work_t *work, int node, const float *start, const float *end,
                             trace_t *results);
