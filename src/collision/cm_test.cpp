// Sight traces (is the way blocked at all), contents at a point, the leaves under a point or a box,
// the first world hit of a line, and the line and sphere tests over gathered collision items.
#include <algorithm>
#include <cmath>

#include "collision/cm_trace_local.h"

namespace {

// A segment through a brush's bounds and side planes: true when it passes through the brush.
// Swept: the trace w's segment against the brush widened by its capsule (the sight test: no
// pull-back, a start inside blocks). Else: the plain line segment.
template <bool Swept>
bool SegmentThroughBrush(const trace_work_t *w, const TraceExtents *segment, const col_brush_t *brush) {
  const TraceExtents *e = Swept ? &w->extents : segment;
  // The part of the segment that may still lie in the brush runs from enter to leave. The bounds
  // and the side planes narrow it in turn, and an empty range means a miss.
  float enter = 0.0f, leave = 1.0f;
  const float *start = e->start, *end = e->end;
  for (int side = 0; side < 2; ++side) {
    const float sign = side ? 1.0f : -1.0f;
    const float *bound = side ? brush->maxs : brush->mins;
    for (int i = 0; i < 3; ++i) {
      float d1 = (start[i] - bound[i]) * sign;
      float d2 = (end[i] - bound[i]) * sign;
      if constexpr (Swept) {
        d1 -= w->radiusOffset[i];
        d2 -= w->radiusOffset[i];
      }
      // invDelta is 1 / (start - end): going from 10 to 50 past a mins bound at 20 gives -0.025 *
      // 10 * -1 = 0.25. Without movement on the axis it is 0, but then d1 equals d2 and t decides
      // nothing.
      const float t = e->invDelta[i] * d1 * sign;
      if (d1 > 0.0f) {
        if (d2 > 0.0f || leave <= t) return false;
        enter = std::max(enter, t);
      } else if (d2 > 0.0f) {
        if (enter >= t) return false;
        leave = std::min(leave, t);
      }
    }
  }
  for (uint32_t k = 0; k < brush->numSides; ++k) {
    const col_plane_t *plane = brush->sides[k].plane;
    float d = plane->dist;
    // A vertical capsule reaches radius + |offsetZ * normal z| toward a plane. With radius 15 and
    // offsetZ 20, a plane of normal z 0.6 moves out by 15 + 12 = 27 units.
    if constexpr (Swept) d = std::fabs(w->offsetZ * plane->normal[2]) + plane->dist + w->radius;
    const float d1 = Vec3Dot(plane->normal, start) - d;
    const float d2 = Vec3Dot(plane->normal, end) - d;
    if (d1 > 0.0f) {
      if (d2 > 0.0f) return false;
      if (d1 > (d1 - d2) * enter) {
        const float f = d1 / (d1 - d2);
        if (leave <= f) return false;
        enter = f;
      }
    } else if (d2 > 0.0f && d1 > (d1 - d2) * leave) {
      // Here d1 - d2 is negative, which turns the comparison round: d1 = -4 and d2 = 12 give -4 >
      // -16 for a leave of 1, so leave drops to 0.25.
      const float f = d1 / (d1 - d2);
      if (enter >= f) return false;
      leave = f;
    }
  }
  return true;
}

bool BrushBlocksSight(const trace_work_t *w, const col_brush_t *brush) {
  return SegmentThroughBrush<true>(w, nullptr, brush);
}

bool LineThroughAxialAndSides(const col_brush_t *brush, const TraceExtents *e) {
  return SegmentThroughBrush<false>(nullptr, e, brush);
}

// One is added so that brush 0 differs from the answer 0, a clear way. The sight traces take it
// off again when the code comes back as oldHitNum.
int BrushCode(const col_brush_t *brush) { return static_cast<int>(brush - cm.brushes) + 1; }

// Returns the code of the first blocking brush the walk comes upon, which need not be the nearest.
// It recurses for one side of a split and loops on for the other.
int SightThroughLeafBrushNode_r(const trace_work_t *w, const col_leaf_brush_node_t *node, const float *p1in,
                                const float *p2) {
  if (!(node->contents & w->contents)) return 0;
  vec3_t p1;
  Vec3Copy(p1in, p1);
  for (;;) {
    // leafBrushCount tells the node kinds apart: above 0 a leaf with that many brushes, 0 a split,
    // below 0 a split with one more subtree at node + 1, which is walked whichever side the move
    // takes.
    if (node->leafBrushCount > 0) {
      for (int i = 0; i < node->leafBrushCount; ++i) {
        const col_brush_t *brush = &cm.brushes[node->data.leaf.brushes[i]];
        if ((brush->contents & w->contents) && BrushBlocksSight(w, brush)) return BrushCode(brush);
      }
      return 0;
    }
    if (node->leafBrushCount < 0) {
      const int code = SightThroughLeafBrushNode_r(w, node + 1, p1, p2);
      if (code) return code;
    }
    const int axis = node->axis;
    const float t1 = p1[axis] - node->data.children.dist;
    const float t2 = p2[axis] - node->data.children.dist;
    // How near the plane the move must come to concern a side. It may be negative: size 15,
    // epsilon 0.125 and range 20 give -4.875, and a move from -3 to 2 then meets neither side.
    const float offset = w->size[axis] + SURFACE_CLIP_EPSILON - node->data.children.range;
    const float lo = std::min(t1, t2), hi = std::max(t1, t2);
    if (lo >= offset && hi <= -offset) return 0;
    const col_leaf_brush_node_t *next;
    if (lo >= offset) {
      next = node + node->data.children.childOffset[0];
    } else if (hi <= -offset) {
      next = node + node->data.children.childOffset[1];
    } else {
      const trace_split_t s = CM_SplitMove(t1, t2, offset);
      vec3_t mid;
      Vec3Lerp(p1, p2, s.frac, mid);
      const int code = SightThroughLeafBrushNode_r(w, node + node->data.children.childOffset[s.side], p1, mid);
      if (code) return code;
      Vec3Lerp(p1, p2, s.frac2, mid);
      Vec3Copy(mid, p1);
      next = node + node->data.children.childOffset[1 - s.side];
    }
    if (!(next->contents & w->contents)) return 0;
    node = next;
  }
}

// Expects results->fraction to be 1 on entry, as the terrain test below takes anything less for a
// hit.
int SightThroughLeaf(const trace_work_t *w, const col_leaf_t *leaf, trace_t *results) {
  if (leaf->brushContents & w->contents) {
    vec3_t mins, maxs;
    Vec3Sub(leaf->mins, w->size, mins);
    Vec3Add(leaf->maxs, w->size, maxs);
    // CM_TraceBox returns true on a miss. Widening the leaf's bounds by the half size lets the
    // sweep be tested as a line.
    if (!CM_TraceBox(&w->extents, mins, maxs, 1.0f)) {
      const int code =
          SightThroughLeafBrushNode_r(w, &cm.leafBrushNodes[leaf->leafBrushNode], w->extents.start, w->extents.end);
      if (code) return code;
    }
  }
  if (leaf->terrainContents & w->contents) {
    for (int i = 0; i < leaf->collAabbCount; ++i) {
      const int tree = leaf->firstCollAabbIndex + i;
      CM_TraceThroughAabbTree(w, &cm.aabbTrees[tree], results);
      // Terrain codes lie above numBrushes, so one handed back as oldHitNum fails the range test
      // in CM_BoxSightTrace and the full walk is made.
      if (results->fraction < 1.0f) return cm.numBrushes + tree + 1;
    }
  }
  return 0;
}

bool BoxModelBlocksSight(const trace_work_t *w) {
  trace_t local = {};
  local.fraction = 1.0f;
  CM_TraceCapsuleThroughCapsule(w, &local);
  return local.fraction < 1.0f || local.startsolid;
}

bool SegmentOverlapsTree(const trace_work_t *w, const col_aabb_tree_t *tree) {
  for (int i = 0; i < 3; ++i)
    if (w->boundsMins[i] > tree->origin[i] + tree->halfSize[i] ||
        w->boundsMaxs[i] < tree->origin[i] - tree->halfSize[i])
      return false;
  return true;
}

bool PointInBrush(const float *p, const col_brush_t *brush) {
  for (int i = 0; i < 3; ++i)
    if (p[i] < brush->mins[i] || p[i] > brush->maxs[i]) return false;
  for (uint32_t k = 0; k < brush->numSides; ++k) {
    const col_plane_t *plane = brush->sides[k].plane;
    if (Vec3Dot(plane->normal, p) > plane->dist) return false;
  }
  return true;
}

}  // namespace

// Child numbers below 0 stand for leaves: -1 is leaf 0, -2 is leaf 1, hence -1 - num at the end.
// The first blocker ends the walk, so no fractions are carried along.
int CM_SightTraceThroughTree(const trace_work_t *w, int num, const float *p1in, const float *p2, trace_t *results) {
  vec3_t p1;
  Vec3Copy(p1in, p1);
  while (num >= 0) {
    const col_node_t *node = &cm.nodes[num];
    float t1, t2, offset;
    CM_NodePlaneDistances(w, node->plane, p1, p2, &t1, &t2, &offset);
    if (const int side = CM_MoveSide(t1, t2, offset); side >= 0) {
      num = node->children[side];
      continue;
    }
    const trace_split_t s = CM_SplitMove(t1, t2, offset);
    vec3_t mid;
    Vec3Lerp(p1, p2, s.frac, mid);
    const int code = CM_SightTraceThroughTree(w, node->children[s.side], p1, mid, results);
    if (code) return code;
    Vec3Lerp(p1, p2, s.frac2, mid);
    Vec3Copy(mid, p1);
    num = node->children[1 - s.side];
  }
  return SightThroughLeaf(w, &cm.leafs[-1 - num], results);
}

// Returns 0 for a clear way, a brush or terrain code for a hit in the world or a submodel, and -1
// for a hit on the temporary box or the temporary model's list.
int CM_BoxSightTrace(int oldHitNum, const float *start, const float *end, const float *mins, const float *maxs,
                     int handle, int brushMask) {
  const col_submodel_t *model = CM_ClipHandleToModel(handle);
  trace_work_t w;
  CM_FillTraceWork(&w, start, end, mins, maxs, brushMask);
  w.isPoint = w.size[0] + w.size[1] + w.size[2] == 0.0f && !Vec3Compare(w.extents.start, w.extents.end);
  // CM_FillTraceWork clears radiusOffset, so this must come after it. Otherwise the bounds would
  // be tested for a bare line while the side planes are widened by the capsule.
  Vec3Set(w.radiusOffset, w.radius, w.radius, w.offsetZ + w.radius);
  trace_t local = {};
  local.fraction = 1.0f;
  if (handle == BOX_MODEL_HANDLE)
    return (w.threadInfo.boxBrush->contents & w.contents) && BoxModelBlocksSight(&w) ? -1 : 0;
  if (handle == TEMP_MODEL_HANDLE) {
    const cmodel_collision_list_t *list = *w.threadInfo.modelCollision;
    for (int i = 0; list && i < list->count; ++i)
      if (BrushBlocksSight(&w, list->geoms[i].brush)) return -1;
    return 0;
  }
  if (handle != CLIPHANDLE_WORLD) return SightThroughLeaf(&w, &model->leaf, &local);
  // Trying the brush the caller names first can spare the whole walk. Its contents are compared
  // again because the mask may differ from that of the call that found it.
  if (oldHitNum > 0 && oldHitNum <= cm.numBrushes) {
    const col_brush_t *brush = &cm.brushes[oldHitNum - 1];
    if ((brush->contents & w.contents) && BrushBlocksSight(&w, brush)) return oldHitNum;
  }
  return CM_SightTraceThroughTree(&w, 0, w.extents.start, w.extents.end, &local);
}

int CM_TransformedBoxSightTrace(int oldHitNum, const float *start, const float *end, const float *mins,
                                const float *maxs, int handle, int brushMask, const float *origin,
                                const float *angles) {
  vec3_t s, e, half, negHalf;
  // Moves the box's middle into the ends, leaving a box symmetric about 0: mins z 0 and maxs z 70
  // become a shift of 35 and a half height of 35.
  for (int i = 0; i < 3; ++i) {
    const float c = (mins[i] + maxs[i]) * 0.5f;
    half[i] = (maxs[i] - mins[i]) * 0.5f;
    negHalf[i] = -half[i];
    s[i] = start[i] + c - origin[i];
    e[i] = end[i] + c - origin[i];
  }
  if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
    float axis[3][3];
    AnglesToAxis(angles, axis);
    // The copies are needed because s and e are overwritten one component at a time while the dot
    // products still read all three.
    const vec3_t ws = {s[0], s[1], s[2]}, we = {e[0], e[1], e[2]};
    for (int i = 0; i < 3; ++i) {
      s[i] = Vec3Dot(ws, axis[i]);
      e[i] = Vec3Dot(we, axis[i]);
    }
  }
  return CM_BoxSightTrace(oldHitNum, s, e, negHalf, half, handle, brushMask);
}

bool CM_SightTestLineThroughBrush(const col_brush_t *brush, const TraceExtents *segment) {
  return LineThroughAxialAndSides(brush, segment);
}

int CM_SightTraceThroughItems(const float *start, const float *end, int oldHitNum, int brushMask,
                              const cm_collision_item_t *items, int itemCount) {
  trace_work_t w;
  CM_FillPointTraceWork(&w, start, end, brushMask);
  if (oldHitNum > 0 && oldHitNum <= cm.numBrushes &&
      CM_SightTestLineThroughBrush(&cm.brushes[oldHitNum - 1], &w.extents))
    return oldHitNum;
  trace_t local = {};
  local.fraction = 1.0f;
  // Without gathered items the whole world is walked, so an empty list does not mean a clear way.
  if (!itemCount) return CM_SightTraceThroughTree(&w, 0, w.extents.start, w.extents.end, &local);
  for (int i = 0; i < itemCount; ++i) {
    // A nonzero kind marks a brush and zero a collision tree; item must point to the matching
    // type.
    if (items[i].kind) {
      const col_brush_t *brush = static_cast<const col_brush_t *>(items[i].item);
      if ((brush->contents & w.contents) && BrushBlocksSight(&w, brush)) return BrushCode(brush);
      continue;
    }
    const col_aabb_tree_t *tree = static_cast<const col_aabb_tree_t *>(items[i].item);
    if (!(cm.materials[tree->materialIndex].contents & w.contents) || !SegmentOverlapsTree(&w, tree)) continue;
    CM_TraceThroughAabbTree(&w, tree, &local);
    // One code serves for any tree. Being above numBrushes, it is not taken for a brush when
    // handed back as oldHitNum.
    if (local.fraction < 1.0f) return cm.numBrushes + 1;
  }
  return 0;
}

int CM_PointLeafnum(const float *p) {
  int num = 0;
  while (num >= 0) {
    const col_node_t *node = &cm.nodes[num];
    const col_plane_t *plane = node->plane;
    const float d = plane->type < 3 ? p[plane->type] - plane->dist : Vec3Dot(plane->normal, p) - plane->dist;
    num = node->children[d < 0.0f ? 1 : 0];
  }
  return -1 - num;
}

void CM_BoxLeafnums_r(leaf_list_t *q, int num) {
  while (num >= 0) {
    const col_node_t *node = &cm.nodes[num];
    const int sides = BoxPlaneSide(q->mins, q->maxs, node->plane);
    if (sides == 1) {
      num = node->children[0];
    } else if (sides == 2) {
      num = node->children[1];
    } else {
      CM_BoxLeafnums_r(q, node->children[0]);
      num = node->children[1];
    }
  }
  const int leaf = -1 - num;
  if (cm.leafs[leaf].cluster != -1) q->lastLeaf = leaf;
  // A full list stops the storing but not the walk, so lastLeaf is still kept up to date and
  // overflowed tells that leaves were left out.
  if (q->count < q->maxCount) q->list[q->count++] = static_cast<uint16_t>(leaf);
  else q->overflowed = 1;
}

// list must have room for MAX_BOX_LEAFNUMS entries. lastLeaf may be null; it receives 0 when no
// touched leaf has a cluster, as q starts zeroed.
int CM_BoxLeafnums(const float *mins, const float *maxs, uint16_t *list, int *lastLeaf) {
  leaf_list_t q = {};
  q.maxCount = MAX_BOX_LEAFNUMS;
  q.list = list;
  Vec3Copy(mins, q.mins);
  Vec3Copy(maxs, q.maxs);
  CM_BoxLeafnums_r(&q, 0);
  if (lastLeaf) *lastLeaf = q.lastLeaf;
  return q.count;
}

// Joins the contents of all brushes that hold the point, so there is no early way out as in the
// sight walk.
int CM_PointContentsLeafBrushNode_r(const float *p, const col_leaf_brush_node_t *node) {
  int contents = 0;
  for (;;) {
    if (node->leafBrushCount > 0) {
      for (int i = 0; i < node->leafBrushCount; ++i) {
        const col_brush_t *brush = &cm.brushes[node->data.leaf.brushes[i]];
        if (PointInBrush(p, brush)) contents |= brush->contents;
      }
      return contents;
    }
    // The extra subtree is added by recursion. After that a point needs one child alone, and a
    // point right on the plane goes to child 1.
    if (node->leafBrushCount < 0) contents |= CM_PointContentsLeafBrushNode_r(p, node + 1);
    node += node->data.children.childOffset[p[node->axis] > node->data.children.dist ? 0 : 1];
  }
}

int CM_PointContents(const float *p, int handle) {
  const col_leaf_t *leaf =
      handle == CLIPHANDLE_WORLD ? &cm.leafs[CM_PointLeafnum(p)] : &CM_ClipHandleToModel(handle)->leaf;
  // Brush node 0 stands for no brushes. The bounds test after it is strict, so a point on the
  // leaf's own edge has no contents either.
  if (!leaf->leafBrushNode) return 0;
  for (int i = 0; i < 3; ++i)
    if (!(p[i] > leaf->mins[i] && p[i] < leaf->maxs[i])) return 0;
  return CM_PointContentsLeafBrushNode_r(p, &cm.leafBrushNodes[leaf->leafBrushNode]);
}

int CM_TransformedPointContents(const float *point, int handle, const float *origin, const float *angles) {
  vec3_t p;
  Vec3Sub(point, origin, p);
  if (angles[0] != 0.0f || angles[1] != 0.0f || angles[2] != 0.0f) {
    float axis[3][3];
    AnglesToAxis(angles, axis);
    const vec3_t world = {p[0], p[1], p[2]};
    for (int i = 0; i < 3; ++i) p[i] = Vec3Dot(world, axis[i]);
  }
  return CM_PointContents(p, handle);
}

// brushMask chooses what stops the line, contentsMask which hit is reported. If the nearest hit
// lacks contentsMask the answer is 0, even with a matching brush behind it. hitPoint is then not
// written, while fraction, if given, is set in any case.
int CM_TraceWorldHitPoint(const float *start, const float *end, int brushMask, int contentsMask, float *hitPoint,
                          float *fraction) {
  trace_work_t w;
  CM_FillPointTraceWork(&w, start, end, brushMask);
  trace_t local = {};
  local.fraction = 1.0f;
  local.partBone = 254;
  float p1[4], p2[4];
  Vec3Copy(w.extents.start, p1);
  p1[3] = 0.0f;
  Vec3Copy(w.extents.end, p2);
  p2[3] = 1.0f;
  CM_TraceThroughTree(&w, 0, p1, p2, &local);
  if (fraction) *fraction = local.fraction;
  if (local.fraction < 1.0f && (local.contents & contentsMask)) {
    Vec3Lerp(start, end, local.fraction, hitPoint);
    return local.contents;
  }
  return 0;
}

// For a segment from (0, 0, 0) to (0, 0, 10), point (3, 0, 12), radius 4 and maxParam 1, t is 120
// / 100 held at 1. The squared distance to (0, 0, 10) is 13, below 16, so the answer is false.
// maxParam must not be negative.
bool CM_PointOutsideCapsule(const cm_segment_t *segment, const float *point, float radius, float maxParam) {
  vec3_t axis, rel, nearest;
  Vec3Sub(segment->p1, segment->p0, axis);
  Vec3Sub(point, segment->p0, rel);
  float lengthSq = Vec3LengthSq(axis);
  // A segment without length is treated as a point: the dot product is 0, so t is 0, and the
  // division stays defined.
  if (lengthSq == 0.0f) lengthSq = 1.0f;
  const float t = std::clamp(Vec3Dot(axis, rel) / lengthSq, 0.0f, maxParam);
  Vec3Mad(segment->p0, t, axis, nearest);
  return Vec3DistanceSq(point, nearest) >= radius * radius;
}

void CM_TraceSphereThroughBrush(const float *delta, const float *start, float *fraction, float radius,
                                const col_brush_t *brush, float *normal, int *surfaceFlags) {
  // A capsule with offsetZ 0 is a sphere. The zeroed record is enough because CM_TraceThroughBrush
  // reads just the ends, inverse move, radii and offset that are set here.
  trace_work_t w = {};
  Vec3Copy(start, w.extents.start);
  Vec3Add(start, delta, w.extents.end);
  CM_CalcTraceInvDelta(&w.extents);
  Vec3Copy(delta, w.delta);
  Vec3Set(w.radiusOffset, radius, radius, radius);
  w.radius = radius;
  w.offsetZ = 0.0f;
  trace_t local = {};
  local.fraction = *fraction;
  CM_TraceThroughBrush(&w, brush, &local);
  // A start inside is reported as fraction 0 without a normal, even if the sphere leaves the brush
  // again.
  if (local.startsolid) {
    *fraction = 0.0f;
    Vec3Clear(normal);
    *surfaceFlags = 0;
  } else if (local.fraction < *fraction) {
    *fraction = local.fraction;
    Vec3Copy(local.normal, normal);
    *surfaceFlags = local.surfaceFlags;
  }
}

void CM_TraceSphereThroughTerrainTree(const float *start, const float *delta, float *fraction,
                                      const col_aabb_tree_t *tree, float *normal, int *surfaceFlags) {
  constexpr float R = 5.0f;
  const col_partition_t *p = &cm.partitions[tree->firstChildOrPartition];
  for (int k = 0; k < p->triCount; ++k) {
    const uint16_t *idx = cm.triIndices[p->firstTri + k];
    const float *v[3] = {cm.verts[idx[0]], cm.verts[idx[1]], cm.verts[idx[2]]};
    vec3_t a, b, n;
    Vec3Sub(v[0], v[2], a);
    Vec3Sub(v[0], v[1], b);
    Vec3Cross(a, b, n);
    // A triangle without area has no normal, and one that the sphere moves along or leaves by its
    // front cannot be hit. A zero delta therefore hits nothing.
    if (Vec3Normalize(n) == 0.0f || Vec3Dot(n, delta) >= 0.0f) continue;
    const float f = *fraction;
    const float planeDist = Vec3Dot(n, v[0]);
    const float dStart = Vec3Dot(n, start) - planeDist;
    vec3_t endPoint;
    Vec3Mad(start, f, delta, endPoint);
    // Skips the triangle when the centre starts R or more behind its plane, or is still R or more
    // in front of it at the best fraction so far.
    if (dStart <= -R || Vec3Dot(n, endPoint) - planeDist >= R) continue;
    vec3_t contact;
    float contactFraction = 0.0f;
    bool testInside = true;
    if (dStart > R) {
      vec3_t front;
      Vec3Mad(start, -R, n, front);
      // The foremost point lies R nearer to the plane than the centre: with dStart 25 and an
      // approach of 40 units it arrives at (25 - 5) / 40 = 0.5. The test above keeps this below
      // the current fraction.
      contactFraction = (dStart - R) / -Vec3Dot(n, delta);
      Vec3Mad(front, contactFraction, delta, contact);
    } else {
      // The sphere already cuts the plane, so its centre is dropped straight onto it and
      // contactFraction stays 0. With the centre on or behind the plane, the nearest point decides
      // instead of the face.
      Vec3Mad(start, -dStart, n, contact);
      testInside = dStart > 0.0f;
    }
    // Leaving out the axis where the normal is largest keeps the projected triangle from
    // collapsing to a line in the edge tests.
    int drop = 0;
    for (int i = 1; i < 3; ++i)
      if (std::fabs(n[i]) > std::fabs(n[drop])) drop = i;
    const int ax = (drop + 1) % 3, ay = (drop + 2) % 3;
    float sign = 0.0f;
    bool inside = true;
    for (int i = 0; i < 3 && inside; ++i) {
      const float *p0 = v[i], *p1 = v[(i + 1) % 3];
      const float c = (p1[ax] - p0[ax]) * (contact[ay] - p0[ay]) - (p1[ay] - p0[ay]) * (contact[ax] - p0[ax]);
      if (c == 0.0f) continue;
      if (sign == 0.0f) sign = c;
      else if ((c > 0.0f) != (sign > 0.0f)) inside = false;
    }
    if (testInside && inside) {
      *fraction = contactFraction;
      Vec3Copy(n, normal);
      *surfaceFlags = cm.materials[tree->materialIndex].surfaceFlags;
      continue;
    }
    // The triangle point nearest the contact point (the contact itself when it lies on the face),
    // then the sphere against that point.
    vec3_t nearest;
    Vec3Copy(contact, nearest);
    if (!inside) {
      float best = -1.0f;
      for (int i = 0; i < 3; ++i) {
        const float *p0 = v[i], *p1 = v[(i + 1) % 3];
        vec3_t e, rel, q;
        Vec3Sub(p1, p0, e);
        Vec3Sub(contact, p0, rel);
        const float len = Vec3LengthSq(e);
        const float t = len > 0.0f ? std::clamp(Vec3Dot(rel, e) / len, 0.0f, 1.0f) : 0.0f;
        Vec3Mad(p0, t, e, q);
        const float dSq = Vec3DistanceSq(q, contact);
        if (best < 0.0f || dSq < best) {
          best = dSq;
          Vec3Copy(q, nearest);
        }
      }
    }
    vec3_t W, toP;
    Vec3Scale(delta, f, W);
    Vec3Sub(nearest, start, toP);
    // Solves |start + t * W - nearest| = R. With nearest 13 units straight ahead and W 20 long, L
    // = 260, wSq = 400 and N = 67600 + 400 * (25 - 169) = 10000, so t = (260 - 100) / 400 = 0.4,
    // which is 8 units.
    const float L = Vec3Dot(toP, W);
    const float wSq = Vec3LengthSq(W);
    const float N = L * L + wSq * (R * R - Vec3LengthSq(toP));
    // There is no contact, or both contacts lie behind the start. If the fraction is already 0, W
    // and N are 0 too, so the division by wSq is not reached.
    if (N <= 0.0f || L + std::sqrt(N) < 0.0f) continue;
    const float e = L - std::sqrt(N);
    if (!(e <= wSq && e < wSq * wSq + 0.0001f)) continue;
    const float t = e / wSq;
    *fraction = t > 0.0f ? f * t : 0.0f;
    Vec3Copy(n, normal);
    *surfaceFlags = cm.materials[tree->materialIndex].surfaceFlags;
  }
}

// Stops at the first item the segment meets and compares no contents, so the caller must gather
// just the items that matter.
bool CM_SegmentHitsItems(const float *start, int itemCount, const cm_collision_item_t *items, const float *end) {
  TraceExtents e;
  Vec3Copy(start, e.start);
  Vec3Copy(end, e.end);
  CM_CalcTraceInvDelta(&e);
  vec3_t delta, mins, maxs;
  Vec3Sub(end, start, delta);
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min(start[i], end[i]);
    maxs[i] = std::max(start[i], end[i]);
  }
  for (int n = 0; n < itemCount; ++n) {
    if (items[n].kind) {
      if (LineThroughAxialAndSides(static_cast<const col_brush_t *>(items[n].item), &e)) return true;
      continue;
    }
    const col_aabb_tree_t *tree = static_cast<const col_aabb_tree_t *>(items[n].item);
    bool overlaps = true;
    for (int i = 0; i < 3; ++i)
      if (mins[i] > tree->origin[i] + tree->halfSize[i] || maxs[i] < tree->origin[i] - tree->halfSize[i])
        overlaps = false;
    if (!overlaps) continue;
    const col_partition_t *p = &cm.partitions[tree->firstChildOrPartition];
    for (int k = 0; k < p->triCount; ++k) {
      float limit = 1.0f;
      if (CM_RayTriangleIntersect(start, delta, cm.triIndices[p->firstTri + k], &limit)) return true;
    }
  }
  return false;
}
