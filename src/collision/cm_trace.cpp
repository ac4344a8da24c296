// Box and capsule traces. A swept box is traced as a vertical capsule (radius min(x, z) of its half
// size, cylinder half height z - radius); every hit stops 0.125 units short of the surface.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "collision/cm_trace_local.h"

namespace {

// Room for the leaves of one position test, held on the stack. CM_BoxLeafnums_r stops storing when
// this count is reached.
constexpr int MAX_POSITION_LEAFS = 1024;

bool DoubleSidedRaycasts() {
  // Looked up once; the dvar is registered with the common dvars before any map loads.
  static std::atomic<const dvar_t *> dvar{nullptr};
  // Threads may get here together; at worst several of them look up the dvar and store the same
  // pointer. A failed lookup is not remembered, so the next call tries again.
  const dvar_t *d = dvar.load(std::memory_order_acquire);
  if (!d) {
    d = Dvar_FindVar("doublesided_raycasts");
    if (!d) return false;
    dvar.store(d, std::memory_order_release);
  }
  return d->current.enabled;
}

// ---- brush trees ----

void TraceThroughLeafBrushNode_r(const trace_work_t *w, const col_leaf_brush_node_t *node, const float *p1in,
                                 const float *p2, trace_t *results) {
  if (!(node->contents & w->contents)) return;
  // The fourth component is the fraction of the trace at that point. It is interpolated together
  // with the position, which lets whole pieces be dropped once a nearer hit is known.
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    if (node->leafBrushCount > 0) {
      for (int i = 0; i < node->leafBrushCount; ++i) {
        const col_brush_t *brush = &cm.brushes[node->data.leaf.brushes[i]];
        if (brush->contents & w->contents) CM_TraceThroughBrush(w, brush, results);
      }
      return;
    }
    // The subtree at node + 1 belongs to neither child, so the whole piece is walked through it
    // before the plane is looked at.
    if (node->leafBrushCount < 0) TraceThroughLeafBrushNode_r(w, node + 1, p1, p2, results);
    const int axis = node->axis;
    const float t1 = p1[axis] - node->data.children.dist;
    const float t2 = p2[axis] - node->data.children.dist;
    // Above 0 when the half size outweighs the node's range: size 15, epsilon 0.125 and range 4
    // give 11.125. A piece from 10 to 50 is then split, while one from 12 to 50 goes to child 0
    // whole.
    const float offset = w->size[axis] + SURFACE_CLIP_EPSILON - node->data.children.range;
    const float lo = std::min(t1, t2), hi = std::max(t1, t2);
    if (lo >= offset && hi <= -offset) return;  // the move lies in the empty gap
    const col_leaf_brush_node_t *next;
    if (lo >= offset) {
      next = node + node->data.children.childOffset[0];
    } else if (hi <= -offset) {
      next = node + node->data.children.childOffset[1];
    } else {
      // The piece begins no nearer than the best hit so far, so nothing in it can improve the
      // result.
      if (p1[3] >= results->fraction) return;
      const trace_split_t s = CM_SplitMove(t1, t2, offset);
      float mid[4];
      Lerp4(p1, p2, s.frac, mid);
      TraceThroughLeafBrushNode_r(w, node + node->data.children.childOffset[s.side], p1, mid, results);
      Lerp4(p1, p2, s.frac2, mid);
      Vec4Copy(mid, p1);
      next = node + node->data.children.childOffset[1 - s.side];
    }
    if (!(next->contents & w->contents)) return;
    node = next;
  }
}

void TraceThroughLeafBrushes(const trace_work_t *w, const col_leaf_t *leaf, trace_t *results) {
  vec3_t mins, maxs;
  Vec3Sub(leaf->mins, w->size, mins);
  Vec3Add(leaf->maxs, w->size, maxs);
  if (CM_TraceBox(&w->extents, mins, maxs, results->fraction)) return;
  float p1[4], p2[4];
  Vec3Copy(w->extents.start, p1);
  p1[3] = 0.0f;
  Vec3Copy(w->extents.end, p2);
  p2[3] = results->fraction;
  TraceThroughLeafBrushNode_r(w, &cm.leafBrushNodes[leaf->leafBrushNode], p1, p2, results);
}

void TraceThroughLeaf(const trace_work_t *w, const col_leaf_t *leaf, trace_t *results) {
  if (results->fraction == 0.0f) return;
  if (leaf->brushContents & w->contents) {
    TraceThroughLeafBrushes(w, leaf, results);
    if (results->fraction == 0.0f) return;
  }
  if (leaf->terrainContents & w->contents) {
    for (int i = 0; i < leaf->collAabbCount && results->fraction != 0.0f; ++i)
      CM_TraceThroughAabbTree(w, &cm.aabbTrees[leaf->firstCollAabbIndex + i], results);
  }
}

// ---- position tests ----

void TestBoxInBrush(const trace_work_t *w, const col_brush_t *brush, trace_t *results) {
  // The comparison is strict: a box that just touches the brush's bounds is not in it. Touching a
  // widened side plane below does not rule the brush out.
  for (int i = 0; i < 3; ++i)
    if (!(w->boundsMins[i] < brush->maxs[i] && w->boundsMaxs[i] > brush->mins[i])) return;
  for (uint32_t i = 0; i < brush->numSides; ++i) {
    const col_plane_t *plane = brush->sides[i].plane;
    // The planes move out by the capsule's reach, so a corner of the box that sticks out past the
    // capsule does not count.
    const float d = plane->dist + std::fabs(w->offsetZ * plane->normal[2]) + w->radius;
    if (Vec3Dot(plane->normal, w->extents.start) - d > 0.0f) return;
  }
  results->startsolid = 1;
  results->allsolid = 1;
  results->fraction = 0.0f;
  results->contents = brush->contents;
  results->surfaceFlags = 0;
}

// The line walk's counterpart for a standing box: its bounds are compared with the plane, and both
// children are entered when they straddle it. allsolid ends the search, as no further brush can
// change the answer.
void TestInLeafBrushNode_r(const trace_work_t *w, const col_leaf_brush_node_t *node, trace_t *results) {
  if (!(node->contents & w->contents)) return;
  for (;;) {
    if (node->leafBrushCount > 0) {
      for (int i = 0; i < node->leafBrushCount && !results->allsolid; ++i) {
        const col_brush_t *brush = &cm.brushes[node->data.leaf.brushes[i]];
        if (brush->contents & w->contents) TestBoxInBrush(w, brush, results);
      }
      return;
    }
    if (node->leafBrushCount < 0) {
      TestInLeafBrushNode_r(w, node + 1, results);
      if (results->allsolid) return;
    }
    const int axis = node->axis;
    const float dist = node->data.children.dist;
    const col_leaf_brush_node_t *next;
    if (dist < w->boundsMins[axis]) {
      next = node + node->data.children.childOffset[0];
    } else if (dist > w->boundsMaxs[axis]) {
      next = node + node->data.children.childOffset[1];
    } else {
      TestInLeafBrushNode_r(w, node + node->data.children.childOffset[0], results);
      if (results->allsolid) return;
      next = node + node->data.children.childOffset[1];
    }
    if (!(next->contents & w->contents)) return;
    node = next;
  }
}

void TestInLeaf(const trace_work_t *w, const col_leaf_t *leaf, trace_t *results) {
  if (leaf->brushContents & w->contents) {
    bool overlaps = true;
    for (int i = 0; i < 3; ++i)
      if (!(w->boundsMins[i] < leaf->maxs[i] && w->boundsMaxs[i] > leaf->mins[i])) overlaps = false;
    if (overlaps && leaf->leafBrushNode) TestInLeafBrushNode_r(w, &cm.leafBrushNodes[leaf->leafBrushNode], results);
    if (results->allsolid) return;
  }
  if (leaf->terrainContents & w->contents) CM_TestInLeafAabbTrees(w, leaf, results);
}

// Leaves the normal, the material and the walkable flag as they were.
void SetAllSolid(trace_t *results, int contents) {
  results->startsolid = 1;
  results->allsolid = 1;
  results->fraction = 0.0f;
  results->contents = contents;
  results->surfaceFlags = 0;
}

// The two vertical capsules of the trace and the thread's box overlap.
void TestCapsuleInCapsule(const trace_work_t *w, trace_t *results) {
  const col_brush_t *box = w->threadInfo.boxBrush;
  if (!(box->contents & w->contents)) return;
  vec3_t centre, half;
  for (int i = 0; i < 3; ++i) {
    centre[i] = (box->mins[i] + box->maxs[i]) * 0.5f;
    half[i] = box->maxs[i] - centre[i];
  }
  // The same rule as for the trace's own capsule: halves of 15, 15 and 35 give R = 15 and H = 20,
  // so the end spheres sit 20 above and below the middle.
  const float R = std::min(half[0], half[2]);
  const float H = half[2] - R;
  const float reach = w->radius + R;
  const float *s = w->extents.start;
  // Two upright capsules overlap when their centre segments come closer than both radii together.
  // If the segments share no height, two end points are closest, which these four pairs cover; if
  // they do share some, the level distance further down decides.
  for (int a = -1; a <= 1; a += 2) {
    for (int b = -1; b <= 1; b += 2) {
      const vec3_t p = {s[0], s[1], s[2] + a * w->offsetZ};
      const vec3_t q = {centre[0], centre[1], centre[2] + b * H};
      if (Vec3DistanceSq(p, q) < reach * reach) {
        SetAllSolid(results, box->contents);
        return;
      }
    }
  }
  const float dx = s[0] - centre[0], dy = s[1] - centre[1];
  if (std::fabs(s[2] - centre[2]) <= w->offsetZ + H && dx * dx + dy * dy < reach * reach)
    SetAllSolid(results, box->contents);
}

// Serves traces whose ends are equal. An allsolid already set on entry keeps the brushes and
// terrain from being tested, whereas the box test runs regardless.
void PositionTest(const trace_work_t *w, const col_submodel_t *model, int handle, const cm_collision_item_t *items,
                  int itemCount, trace_t *results) {
  if (handle == CLIPHANDLE_WORLD) {
    if (items) {
      for (int i = 0; i < itemCount && !results->allsolid; ++i) {
        if (items[i].kind) {
          const col_brush_t *brush = static_cast<const col_brush_t *>(items[i].item);
          if (brush->contents & w->contents) TestBoxInBrush(w, brush, results);
        } else {
          CM_TestInPartitionItem(results, static_cast<const col_aabb_tree_t *>(items[i].item), w);
        }
      }
      return;
    }
    uint16_t leafs[MAX_POSITION_LEAFS];
    leaf_list_t query = {};
    query.maxCount = MAX_POSITION_LEAFS;
    query.list = leafs;
    for (int i = 0; i < 3; ++i) {
      // The extra unit brings in leaves that the box merely touches.
      query.mins[i] = w->extents.start[i] - (w->size[i] + 1.0f);
      query.maxs[i] = w->extents.start[i] + (w->size[i] + 1.0f);
    }
    CM_BoxLeafnums_r(&query, 0);
    for (int i = 0; i < query.count && !results->allsolid; ++i) TestInLeaf(w, &cm.leafs[leafs[i]], results);
    return;
  }
  if (handle == BOX_MODEL_HANDLE) {
    TestCapsuleInCapsule(w, results);
    return;
  }
  if (handle == TEMP_MODEL_HANDLE) {
    if (results->allsolid) return;
    const cmodel_collision_list_t *list = *w->threadInfo.modelCollision;
    for (int i = 0; list && i < list->count && !results->allsolid; ++i)
      TestBoxInBrush(w, list->geoms[i].brush, results);
    return;
  }
  if (!results->allsolid) TestInLeaf(w, &model->leaf, results);
}

// ---- capsule against the thread's box capsule ----

struct BoxCapsule {
  vec3_t centre;
  // R is the radius, and the centre segment reaches H above and below centre.
  float R, H;
  int contents;
};

void CapsuleHit(trace_t *results, const float *d, float fraction, int contents) {
  results->fraction = fraction;
  Vec3NormalizeTo(d, results->normal);
  results->contents = contents;
  results->surfaceFlags = 0;
  results->walkable = 0;
}

// Treats the trace's sphere as a point S moving against a sphere round T of radius rho, the sum of
// both radii. True means that a hit was written and that no other shape need be tried.
bool SweepSphere(const trace_work_t *w, const float *S, const float *T, float rho, int contents, trace_t *results) {
  vec3_t d;
  Vec3Sub(S, T, d);
  const float distSq = Vec3LengthSq(d);
  // Starting within reach is a solid start at fraction 0; allsolid is added when the end lies
  // within reach as well.
  if (distSq <= rho * rho) {
    CapsuleHit(results, d, 0.0f, contents);
    results->startsolid = 1;
    vec3_t e;
    Vec3Add(S, w->delta, e);
    if (Vec3DistanceSq(e, T) <= rho * rho) results->allsolid = 1;
    return true;
  }
  const float a = Vec3Dot(w->delta, d);
  // Standing still or moving away cannot hit. Past this test the move has a length, so the
  // divisions by a and deltaLenSq are defined.
  if (a >= 0.0f) return false;
  // Solves |d + t * delta| = rho. With d = (100, 0, 0), delta = (-200, 0, 0) and rho = 30, a =
  // -20000, disc = 36000000 and the first root is (20000 - 6000) / 40000 = 0.35. The pull-back
  // 0.125 * 100 / -20000 makes it 0.349375, which is 0.125 units earlier.
  const float disc = a * a - w->deltaLenSq * (distSq - rho * rho);
  if (disc < 0.0f) return false;
  const float t = (-a - std::sqrt(disc)) / w->deltaLenSq + SURFACE_CLIP_EPSILON * std::sqrt(distSq) / a;
  if (t >= results->fraction) return false;
  CapsuleHit(results, d, std::max(t, 0.0f), contents);
  return true;
}

// Sweeps against the upright side, seen from above as a point against a circle of radius rho. The
// round ends are left to SweepSphere.
bool SweepCylinder(const trace_work_t *w, const BoxCapsule &box, trace_t *results) {
  const float *start = w->extents.start;
  const vec3_t d = {start[0] - box.centre[0], start[1] - box.centre[1], 0.0f};
  const float dz = start[2] - box.centre[2];
  const float rho = w->radius + box.R;
  const float reach = box.H + w->offsetZ;
  const float distSq = Vec3LengthSq(d);
  if (distSq <= rho * rho) {
    // Inside the circle but above or below the straight part: no hit on the side, though a round
    // end may still be met.
    if (std::fabs(dz) > reach) return false;
    CapsuleHit(results, d, 0.0f, box.contents);
    results->startsolid = 1;
    if (std::fabs(w->extents.end[2] - box.centre[2]) <= reach) results->allsolid = 1;
    return true;
  }
  const vec3_t m = {w->delta[0], w->delta[1], 0.0f};
  const float a = Vec3Dot(m, d);
  if (a >= 0.0f) return false;
  const float mSq = Vec3LengthSq(m);
  const float disc = a * a - mSq * (distSq - rho * rho);
  if (disc < 0.0f) return false;
  const float contact = (-a - std::sqrt(disc)) / mSq;
  const float t = contact + SURFACE_CLIP_EPSILON * std::sqrt(distSq) / a;
  if (t >= results->fraction) return false;
  // The height is taken at the true contact, not at the pulled-back t. Out of reach there, the
  // move meets a round end or passes the shape.
  if (std::fabs(start[2] + contact * w->delta[2] - box.centre[2]) > reach) return false;
  CapsuleHit(results, d, std::max(t, 0.0f), box.contents);
  return true;
}

}  // namespace

void CM_TraceCapsuleThroughCapsule(const trace_work_t *w, trace_t *results) {
  const col_brush_t *brush = w->threadInfo.boxBrush;
  // Rejects moves whose bounds stay more than a unit away from the box, a margin wider than the
  // 0.125 pull-back.
  for (int i = 0; i < 3; ++i)
    if (w->boundsMins[i] > brush->maxs[i] + 1.0f || w->boundsMaxs[i] < brush->mins[i] - 1.0f) return;
  BoxCapsule box;
  vec3_t half;
  for (int i = 0; i < 3; ++i) {
    box.centre[i] = (brush->mins[i] + brush->maxs[i]) * 0.5f;
    half[i] = brush->maxs[i] - box.centre[i];
  }
  box.R = std::min(half[0], half[2]);
  box.H = half[2] - box.R;
  box.contents = brush->contents;
  const float *start = w->extents.start, *end = w->extents.end;
  const float h = w->offsetZ, rho = w->radius + box.R;
  const float boxTop = box.centre[2] + box.H, boxBottom = box.centre[2] - box.H;
  const vec3_t top = {box.centre[0], box.centre[1], boxTop};
  const vec3_t bottom = {box.centre[0], box.centre[1], boxBottom};
  const vec3_t lower = {start[0], start[1], start[2] - h};
  const vec3_t upper = {start[0], start[1], start[2] + h};
  // From above, the lower sphere can meet the top sphere first. If it does, or if the move does
  // not go down, nothing else is left to hit; otherwise the sweep may pass the top sphere and
  // still reach the side.
  if (start[2] - h > boxTop) {
    if (SweepSphere(w, lower, top, rho, box.contents, results) || w->delta[2] >= 0.0f) return;
  } else if (boxBottom > start[2] + h) {
    if (SweepSphere(w, upper, bottom, rho, box.contents, results) || w->delta[2] <= 0.0f) return;
  }
  if (SweepCylinder(w, box, results)) return;
  // A start beside the box that ends above or below it can miss the side and still touch a round
  // end on the way. The start conditions leave out the pairs that were already swept.
  if (end[2] - h > boxTop && start[2] - h <= boxTop) SweepSphere(w, lower, top, rho, box.contents, results);
  else if (boxBottom > end[2] + h && boxBottom <= start[2] + h)
    SweepSphere(w, upper, bottom, rho, box.contents, results);
}

void CM_CheckNodeTree() {
  // The walks follow node children from node 0: a node reached twice (a cycle, or a node shared by
  // two parents) would make them loop for ever or repeat themselves exponentially.
  if (!cm.numNodes) return;
  std::vector<uint8_t> reached(cm.numNodes, 0);
  std::vector<int> pending = {0};
  // Nodes are marked when they are queued, so one named by both children of the same parent is
  // refused as well. Marking node 0 first refuses any child that leads back to the root.
  reached[0] = 1;
  while (!pending.empty()) {
    const int n = pending.back();
    pending.pop_back();
    for (const int16_t child : cm.nodes[n].children) {
      if (child < 0) continue;
      if (reached[child])
        Com_Error(ERR_DROP,
                  "\x15"
                  "CM_LoadMap: %s: lump 27: node %i is reached twice from the root",
                  cm.name ? cm.name : "", child);
      reached[child] = 1;
      pending.push_back(child);
    }
  }
}

void CM_CheckLeafBrushTrees() {
  // The brush tree walks step from a split node to the next node and to its children by offset,
  // recursing on all but one: an offset of 0 steps back onto the node for ever, children shared by
  // several parents are walked once per path (exponentially often), and each level is a frame of
  // the walk's recursion. Children lie after their parent, so one pass from the last node measures
  // every node's subtree; what no walk reaches is not refused. Node 0 stands for no brushes: the
  // traces enter it only when it holds contents, the other walks not at all.
  const uint32_t count = cm.numLeafBrushNodes;
  if (!count) return;
  constexpr int64_t WALK_LIMIT = 1 << 22;
  constexpr int64_t DEPTH_LIMIT = 1024;  // the deepest tree a map file's brushes are partitioned into
  std::vector<int64_t> visits(count, 1), depth(count, 0);
  // A node at or below this one that steps onto itself, or a leaf without its brush list.
  std::vector<int64_t> broken(count, -1);
  // Offsets are unsigned and added to the index, so children come after their parent and are
  // already measured when it is reached.
  for (uint32_t i = count; i-- > 0;) {
    const col_leaf_brush_node_t &node = cm.leafBrushNodes[i];
    if (node.leafBrushCount > 0) {
      if (!node.data.leaf.brushes) broken[i] = i;
      continue;
    }
    const uint16_t *offsets = node.data.children.childOffset;
    if (!offsets[0] || !offsets[1]) broken[i] = i;
    // The sums are 64 bits wide so that an index plus an offset cannot wrap round to a low node
    // number.
    uint64_t children[3];
    int n = 0;
    if (node.leafBrushCount < 0) children[n++] = uint64_t{i} + 1;
    for (int k = 0; k < 2; ++k)
      if (offsets[k]) children[n++] = uint64_t{i} + offsets[k];
    for (int k = 0; k < n; ++k) {
      if (children[k] >= count) continue;  // both loaders refuse children past the nodes
      const uint32_t child = static_cast<uint32_t>(children[k]);
      // Held at one past the limit, as shared children make the count explode. In a chain where
      // both children of a node are the next node it runs 1, 3, 7 and so on; after 22 splits it is
      // 8388607, above the limit of 4194304.
      visits[i] = std::min(visits[i] + visits[child], WALK_LIMIT + 1);
      depth[i] = std::max(depth[i], std::min(depth[child] + 1, DEPTH_LIMIT + 1));
      // The number of the offending node is handed up to its parents, so the message for a root
      // can name it.
      if (broken[i] < 0) broken[i] = broken[child];
    }
  }
  const auto check = [&](int root) {
    if (root < 0 || static_cast<uint32_t>(root) >= count) return;
    const char *name = cm.name ? cm.name : "";
    if (broken[root] >= 0)
      Com_Error(ERR_DROP,
                "\x15"
                "CM_LoadMap: %s: lump 29: brush tree node %lli %s",
                name, static_cast<long long>(broken[root]),
                cm.leafBrushNodes[broken[root]].leafBrushCount > 0 ? "names no brushes" : "leads back to itself");
    if (visits[root] > WALK_LIMIT)
      Com_Error(ERR_DROP,
                "\x15"
                "CM_LoadMap: %s: lump 29: brush tree node %i leads to more than %lli nodes",
                name, root, static_cast<long long>(WALK_LIMIT));
    if (depth[root] > DEPTH_LIMIT)
      Com_Error(ERR_DROP,
                "\x15"
                "CM_LoadMap: %s: lump 29: brush tree node %i makes a tree deeper than %lli",
                name, root, static_cast<long long>(DEPTH_LIMIT));
  };
  if (cm.leafBrushNodes[0].contents) check(0);
  const auto checkLeaf = [&](const col_leaf_t &leaf) {
    if (leaf.leafBrushNode) check(leaf.leafBrushNode);
  };
  for (uint32_t i = 0; i < cm.numLeafs; ++i) checkLeaf(cm.leafs[i]);
  for (uint32_t i = 0; i < cm.numSubmodels; ++i) checkLeaf(cm.submodels[i].leaf);
  checkLeaf(cm.boxModel.leaf);
}

// Stores 1 / (start - end), so that (start - bound) times it is the fraction at which the bound is
// reached. An axis without movement gets 0: the distances at both ends are then equal, and the box
// tests decide without t.
void CM_CalcTraceInvDelta(TraceExtents *e) {
  for (int i = 0; i < 3; ++i) {
    const float d = e->start[i] - e->end[i];
    e->invDelta[i] = d != 0.0f ? 1.0f / d : 0.0f;
  }
}

// True means a miss. The stretch from 0 to fraction is cut down by the faces until it is empty or
// all six have been seen, so a segment that starts inside is not a miss.
bool CM_TraceBox(const TraceExtents *e, const float *mins, const float *maxs, float fraction) {
  float tmin = 0.0f, tmax = fraction;
  for (int pass = 0; pass < 2; ++pass) {
    const float sign = pass ? 1.0f : -1.0f;
    const float *corner = pass ? maxs : mins;
    for (int i = 0; i < 3; ++i) {
      const float d1 = (e->start[i] - corner[i]) * sign;
      const float d2 = (e->end[i] - corner[i]) * sign;
      const float t = e->invDelta[i] * d1 * sign;
      if (d1 > 0.0f) {
        if (d2 > 0.0f || t >= tmax) return true;
        tmin = std::max(tmin, t);
      } else if (d2 > 0.0f) {
        if (tmin >= t) return true;
        tmax = std::min(tmax, t);
      }
    }
  }
  return false;
}

// Narrows the caller's enter and leave, which must be set beforehand, for instance to 0 and the
// best fraction so far. Unlike CM_TraceBox it goes through all six faces, and after a miss the two
// values need not form a range.
bool CM_TraceBoxEnterLeave(const float *mins, float *leave, float *enter, const TraceExtents *e, const float *maxs) {
  bool miss = false;
  for (int pass = 0; pass < 2; ++pass) {
    const float sign = pass ? 1.0f : -1.0f;
    const float *corner = pass ? maxs : mins;
    for (int i = 0; i < 3; ++i) {
      const float d1 = (e->start[i] - corner[i]) * sign;
      const float d2 = (e->end[i] - corner[i]) * sign;
      const float t = e->invDelta[i] * d1 * sign;
      if (d1 > 0.0f) {
        if (d2 > 0.0f) miss = true;
        else *enter = std::max(*enter, t);
      } else if (d2 > 0.0f) {
        *leave = std::min(*leave, t);
      }
    }
  }
  return miss || *enter >= *leave;
}

void CM_TraceThroughBrush(const trace_work_t *w, const col_brush_t *brush, trace_t *results) {
  // leave starts at the best fraction so far, so a brush reached later than an earlier hit drops
  // out without touching results.
  float enter = 0.0f, leave = results->fraction;
  int leadAxial = -1;  // side * 3 + axis
  const col_brush_side_t *leadSide = nullptr;
  // haveLead says that the start lies outside some face, stillInside that the end lies beyond
  // none. Together they tell a hit from a start inside, and a sweep that gets out from one that
  // stays in.
  bool haveLead = false;
  bool stillInside = true;
  const float *start = w->extents.start, *end = w->extents.end;

  for (int side = 0; side < 2; ++side) {
    const float sign = side ? 1.0f : -1.0f;
    const float *bound = side ? brush->maxs : brush->mins;
    for (int i = 0; i < 3; ++i) {
      const float d1 = (start[i] - bound[i]) * sign - w->radiusOffset[i];
      const float d2 = (end[i] - bound[i]) * sign - w->radiusOffset[i];
      if (d1 > 0.0f) {
        // Drops moves that end 0.125 or more outside the face and, closer in, moves that come no
        // nearer. Sliding along at 0.05 is let pass, while going from 0.05 to 0.04 can still hit.
        if (d2 >= std::min(d1, SURFACE_CLIP_EPSILON)) return;
        // Places the hit 0.125 before the face: d1 = 10 and d2 = -10 give 9.875 / 20 = 0.49375
        // instead of 0.5.
        const float t = (d1 - SURFACE_CLIP_EPSILON) * w->extents.invDelta[i] * sign;
        if (t >= leave) return;
        if (d2 > 0.0f) stillInside = false;
        if (t > enter) {
          enter = t;
          leadAxial = side * 3 + i;
          leadSide = nullptr;
          haveLead = true;
        } else if (!haveLead) {
          // The start is already within 0.125 of the face, so t is not above 0 and enter stays.
          // The face must still be noted, or the brush would be taken for one the trace starts in.
          leadAxial = side * 3 + i;
          haveLead = true;
        }
      } else if (d2 > 0.0f) {
        const float t = w->extents.invDelta[i] * d1 * sign;
        // Leaving no later than the entry is a miss. A start right on the face that moves outward
        // has t = 0 and ends here.
        if (enter >= t) return;
        stillInside = false;
        leave = std::min(leave, t);
      }
    }
  }

  for (uint32_t k = 0; k < brush->numSides; ++k) {
    const col_brush_side_t *bs = &brush->sides[k];
    const col_plane_t *plane = bs->plane;
    const float d = std::fabs(w->offsetZ * plane->normal[2]) + plane->dist + w->radius;
    const float d1 = Vec3Dot(plane->normal, start) - d;
    const float d2 = Vec3Dot(plane->normal, end) - d;
    if (d1 > 0.0f) {
      if (d2 >= std::min(d1, SURFACE_CLIP_EPSILON)) return;
      if (d2 > 0.0f) stillInside = false;
      // Compares the pulled-back fraction with enter, multiplied out. d1 - d2 is above 0, since
      // moves that come no nearer have been sent away.
      if (d1 - SURFACE_CLIP_EPSILON > (d1 - d2) * enter) {
        enter = (d1 - SURFACE_CLIP_EPSILON) / (d1 - d2);
        if (enter >= leave) return;
        leadSide = bs;
        leadAxial = -1;
        haveLead = true;
      } else if (!haveLead) {
        leadSide = bs;
        haveLead = true;
      }
    } else if (d2 > 0.0f) {
      if (d1 > (d1 - d2) * leave) {
        leave = d1 / (d1 - d2);
        if (enter >= leave) return;
      }
      stillInside = false;
    }
  }

  results->contents = brush->contents;
  // The start is outside no face, so it is inside. If the end is inside too, the trace is blocked
  // at 0. If the sweep gets out, startsolid and contents are set while fraction and normal keep
  // their earlier values.
  if (!haveLead) {
    results->startsolid = 1;
    if (stillInside) {
      results->allsolid = 1;
      results->fraction = 0.0f;
      results->surfaceFlags = 0;
    }
    return;
  }
  results->fraction = enter;
  const col_material_t *material;
  if (leadSide) {
    Vec3Copy(leadSide->plane->normal, results->normal);
    material = &cm.materials[static_cast<int32_t>(leadSide->materialNum)];
  } else {
    // Undoes side * 3 + axis: 5 gives side 1 and axis 2, the normal (0, 0, 1).
    const int side = leadAxial / 3, axis = leadAxial % 3;
    Vec3Clear(results->normal);
    results->normal[axis] = side ? 1.0f : -1.0f;
    material = &cm.materials[brush->axialMaterialNum[side][axis]];
  }
  results->surfaceFlags = material->surfaceFlags;
  results->material = material;
  // Cleared so that CM_BoxTrace judges the slope from the new normal.
  results->walkable = 0;
}

// A piece on one side of a plane follows that child in the loop. A split piece recurses into the
// side it meets first and then goes on with the other, so that a hit in the first can spare the
// work in the second.
void CM_TraceThroughTree(const trace_work_t *w, int num, const float *p1in, const float *p2, trace_t *results) {
  float p1[4];
  Vec4Copy(p1in, p1);
  while (num >= 0) {
    const col_node_t *node = &cm.nodes[num];
    float t1, t2, offset;
    CM_NodePlaneDistances(w, node->plane, p1, p2, &t1, &t2, &offset);
    if (const int side = CM_MoveSide(t1, t2, offset); side >= 0) {
      num = node->children[side];
      continue;
    }
    if (p1[3] >= results->fraction) return;
    const trace_split_t s = CM_SplitMove(t1, t2, offset);
    float mid[4];
    Lerp4(p1, p2, s.frac, mid);
    CM_TraceThroughTree(w, node->children[s.side], p1, mid, results);
    Lerp4(p1, p2, s.frac2, mid);
    Vec4Copy(mid, p1);
    num = node->children[1 - s.side];
  }
  TraceThroughLeaf(w, &cm.leafs[-1 - num], results);
}

namespace {
// After a restart the counts begin low again and could equal stamps left by old traces, so the
// stamps of all partitions are cleared along with the count.
[[gnu::noinline, gnu::cold]] void RestartCheckCount(trace_thread_info_t *info) {
  for (int i = 0; i < cm.numPartitions; ++i) info->partitionStamps[i].store(0, std::memory_order_relaxed);
  info->checkCount = 0;
}

// The sweep's bounds from the ends, radius and half height, and the mask.
inline void SetCapsuleBounds(trace_work_t *w, int brushMask) {
  // The bounds enclose the capsule, not the box: y is widened by the radius too, though the radius
  // is taken from x and z.
  const float widen[3] = {w->radius, w->radius, w->offsetZ + w->radius};
  for (int i = 0; i < 3; ++i) {
    w->boundsMins[i] = std::min(w->extents.start[i], w->extents.end[i]) - widen[i];
    w->boundsMaxs[i] = std::max(w->extents.start[i], w->extents.end[i]) + widen[i];
  }
  w->contents = brushMask;
}

// The members that the traces against a box capsule (and its position test) read: the recentred
// ends, the size, the capsule's radius and half height, the move and the sweep's bounds.
inline void FillCapsuleWork(trace_work_t *w, const float *start, const float *end, const float *mins,
                            const float *maxs, int brushMask) {
  vec3_t offset;
  for (int i = 0; i < 3; ++i) {
    offset[i] = (mins[i] + maxs[i]) * 0.5f;
    w->size[i] = maxs[i] - offset[i];
    w->extents.start[i] = start[i] + offset[i];
    w->extents.end[i] = end[i] + offset[i];
    w->delta[i] = w->extents.end[i] - w->extents.start[i];
  }
  // Halves of 15, 15 and 10 make radius 10 and offsetZ 0, a sphere. The radius is at most size z,
  // so offsetZ does not fall below 0.
  w->radius = std::min(w->size[0], w->size[2]);
  w->offsetZ = w->size[2] - w->radius;
  w->deltaLenSq = Vec3LengthSq(w->delta);
  SetCapsuleBounds(w, brushMask);
}
}  // namespace

int CM_RaiseCheckCount(trace_thread_info_t *info) {
  // Adding one to INT_MAX would overflow, so the count restarts first and 1 is returned.
  if (info->checkCount == INT_MAX) [[unlikely]]
    RestartCheckCount(info);
  return ++info->checkCount;
}

void CM_FillTraceWork(trace_work_t *w, const float *start, const float *end, const float *mins, const float *maxs,
                      int brushMask) {
  FillCapsuleWork(w, start, end, mins, maxs, brushMask);
  for (int i = 0; i < 3; ++i) {
    w->midpoint[i] = (w->extents.start[i] + w->extents.end[i]) * 0.5f;
    w->halfDelta[i] = w->delta[i] * 0.5f;
    w->halfDeltaAbs[i] = std::fabs(w->halfDelta[i]);
  }
  CM_CalcTraceInvDelta(&w->extents);
  w->boundingRadius = Vec3Length(w->size);
  w->deltaLen = std::sqrt(w->deltaLenSq);
  const float volume = (w->boundsMaxs[0] - w->boundsMins[0]) * (w->boundsMaxs[1] - w->boundsMins[1]) *
                       (w->boundsMaxs[2] - w->boundsMins[2]);
  w->axialCullOnly = 16.0f * w->size[0] * w->size[1] * w->size[2] * w->deltaLen > volume;
  // Defaults that callers change after this call, not before it: a box sweep needs its own
  // radiusOffset, and CM_BoxTrace also sets isPoint and doubleSided.
  w->isPoint = 0;
  w->doubleSided = 0;
  Vec3Clear(w->radiusOffset);
  trace_thread_info_t *info = CM_TracingThread();
  // Every trace raises the count: a server running for days reaches the int's end. There the count
  // starts again at 1 with the stamps cleared (0 is a stamp no trace has left), as in
  // CM_RaiseCheckCount, whose store is made after the copy here.
  if (info->checkCount == INT_MAX) [[unlikely]]
    RestartCheckCount(info);
  // Copied before the count is raised: a wide load right after the narrow store into it would wait
  // for the store.
  w->threadInfo = *info;
  w->threadInfo.checkCount = ++info->checkCount;
}

// With zero size the radius, offsetZ and radiusOffset are all 0, so the capsule tests become tests
// of a bare line.
void CM_FillPointTraceWork(trace_work_t *w, const float *start, const float *end, int brushMask) {
  const vec3_t zero = {0, 0, 0};
  CM_FillTraceWork(w, start, end, zero, zero, brushMask);
  w->isPoint = 1;
}

// results must come in filled: for a moving box its fraction is the limit that a hit must beat.
// Several models can thus be traced one after the other into the same record, with the nearest hit
// kept.
void CM_BoxTrace(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                 int handle, int brushMask, const cm_collision_item_t *items, int itemCount) {
  const col_submodel_t *model = CM_ClipHandleToModel(handle);
  trace_work_t w;
  CM_FillTraceWork(&w, start, end, mins, maxs, brushMask);
  if (Vec3Compare(w.extents.start, w.extents.end)) {
    PositionTest(&w, model, handle, items, itemCount, results);
  } else {
    w.isPoint = w.size[0] + w.size[1] + w.size[2] == 0.0f;
    Vec3Set(w.radiusOffset, w.radius, w.radius, w.offsetZ + w.radius);
    w.doubleSided = DoubleSidedRaycasts();
    // Gathered items take the place of the tree walk, so a list that is given but has an itemCount
    // of 0 hits nothing.
    if (handle == CLIPHANDLE_WORLD && !items) {
      float p1[4], p2[4];
      Vec3Copy(w.extents.start, p1);
      p1[3] = 0.0f;
      Vec3Copy(w.extents.end, p2);
      p2[3] = results->fraction;
      CM_TraceThroughTree(&w, 0, p1, p2, results);
    } else if (handle == CLIPHANDLE_WORLD) {
      for (int i = 0; i < itemCount && !results->allsolid && results->fraction != 0.0f; ++i) {
        if (items[i].kind) {
          const col_brush_t *brush = static_cast<const col_brush_t *>(items[i].item);
          if ((brush->contents & w.contents) && !CM_SweepClearsBrush(&w, brush))
            CM_TraceThroughBrush(&w, brush, results);
          continue;
        }
        const col_aabb_tree_t *tree = static_cast<const col_aabb_tree_t *>(items[i].item);
        const col_material_t *material = &cm.materials[tree->materialIndex];
        if (!(material->contents & w.contents) || CM_CullAabbTree(&w, tree)) continue;
        // The material belongs to the whole tree, so its values are written once, after the
        // partition, and just when one of its triangles lowered the fraction.
        const float before = results->fraction;
        CM_TraceThroughPartition(&w, &cm.partitions[tree->firstChildOrPartition], material, results);
        if (results->fraction < before) {
          results->surfaceFlags = material->surfaceFlags;
          results->contents = material->contents;
          results->material = material;
        }
      }
    } else if (handle == BOX_MODEL_HANDLE) {
      if (w.threadInfo.boxBrush->contents & w.contents) CM_TraceCapsuleThroughCapsule(&w, results);
    } else if (handle == TEMP_MODEL_HANDLE) {
      const cmodel_collision_list_t *list = *w.threadInfo.modelCollision;
      for (int i = 0; list && i < list->count && results->fraction != 0.0f; ++i)
        CM_TraceThroughBrush(&w, list->geoms[i].brush, results);
    } else {
      TraceThroughLeaf(&w, &model->leaf, results);
    }
  }
  // A normal z of 0.7 is a slope of about 45.6 degrees. A flag that is already set is kept, and a
  // solid start does not gain one.
  if (!results->walkable && !results->startsolid) results->walkable = results->normal[2] >= 0.7f;
}

namespace {
// Recentres the box on its middle and moves start and end into the model's placement.
void RecentreForModel(const float *start, const float *end, const float *mins, const float *maxs, const float *origin,
                      float *s, float *e, float *negHalf, float *half) {
  for (int i = 0; i < 3; ++i) {
    const float c = (mins[i] + maxs[i]) * 0.5f;
    half[i] = (maxs[i] - mins[i]) * 0.5f;
    negHalf[i] = -half[i];
    s[i] = start[i] + c - origin[i];
    e[i] = end[i] + c - origin[i];
  }
}
}  // namespace

void CM_TransformedBoxTraceRotated(trace_t *results, const float *start, const float *end, const float *mins,
                                   const float *maxs, int handle, int brushMask, const float *origin,
                                   const float (*axis)[3]) {
  vec3_t s, e, negHalf, half, localStart, localEnd;
  RecentreForModel(start, end, mins, maxs, origin, s, e, negHalf, half);
  for (int i = 0; i < 3; ++i) {
    localStart[i] = Vec3Dot(s, axis[i]);
    localEnd[i] = Vec3Dot(e, axis[i]);
  }
  const float before = results->fraction;
  CM_BoxTrace(results, localStart, localEnd, negHalf, half, handle, brushMask);
  // The normal is turned back by weighting the rows of axis with its components. If the fraction
  // did not fall, the normal in results is not from a nearer hit of this trace and must not be
  // turned.
  if (results->fraction < before) {
    const vec3_t n = {results->normal[0], results->normal[1], results->normal[2]};
    for (int i = 0; i < 3; ++i) results->normal[i] = n[0] * axis[0][i] + n[1] * axis[1][i] + n[2] * axis[2][i];
  }
}

void CM_TransformedBoxTrace(trace_t *results, const float *start, const float *end, const float *mins,
                            const float *maxs, int handle, int brushMask, const float *origin, const float *angles) {
  if (angles[0] == 0.0f && angles[1] == 0.0f && angles[2] == 0.0f) {
    vec3_t s, e, negHalf, half;
    RecentreForModel(start, end, mins, maxs, origin, s, e, negHalf, half);
    CM_BoxTrace(results, s, e, negHalf, half, handle, brushMask);
    return;
  }
  float axis[3][3];
  AnglesToAxis(angles, axis);
  CM_TransformedBoxTraceRotated(results, start, end, mins, maxs, handle, brushMask, origin, axis);
}

namespace {
// The capsule of a box recentred on its middle and moved into a model's placement, as
// RecentreForModel and FillCapsuleWork make it: its start, its move (and that move's squared length
// on the level and in all), its radius and its half height. Axis by axis in locals: the record's
// arrays, written and read back, cost more than the test that most traces stop at.
struct unturned_capsule_t {
  vec3_t start, end, delta, size;
  float levelSq, deltaLenSq;  // of the move on the level and in all
  float radius, offsetZ;
  bool still;  // the two ends are equal
};

unturned_capsule_t UnturnedCapsule(const float *start, const float *end, const float *mins, const float *maxs,
                                   const float *origin) {
  unturned_capsule_t c;
  const auto axis = [&](int i) {
    const float centre = (mins[i] + maxs[i]) * 0.5f, half = (maxs[i] - mins[i]) * 0.5f;
    const float negHalf = -half;
    // Comes out as 0 for a finite box; it repeats the sum that FillCapsuleWork makes from the
    // recentred box.
    const float offset = (negHalf + half) * 0.5f;
    c.size[i] = half - offset;
    c.start[i] = start[i] + centre - origin[i] + offset;
    c.end[i] = end[i] + centre - origin[i] + offset;
    c.delta[i] = c.end[i] - c.start[i];
    return c.start[i] == c.end[i];
  };
  // All three axes run before the answers are joined. In a single && chain the first axis with
  // movement would leave the others unfilled.
  const bool still0 = axis(0), still1 = axis(1), still2 = axis(2);
  c.still = still0 && still1 && still2;
  c.radius = std::min(c.size[0], c.size[2]);
  c.offsetZ = c.size[2] - c.radius;
  c.levelSq = c.delta[0] * c.delta[0] + c.delta[1] * c.delta[1];
  c.deltaLenSq = c.levelSq + c.delta[2] * c.delta[2];
  return c;
}

// The record the capsule steps read, as FillCapsuleWork fills it from the recentred box.
void FillUnturnedCapsuleWork(trace_work_t *w, const unturned_capsule_t &c, int brushMask) {
  // The rest of the record stays unset, so code that reads the midpoint, invDelta or the check
  // count must not be handed it.
  Vec3Copy(c.size, w->size);
  Vec3Copy(c.start, w->extents.start);
  Vec3Copy(c.end, w->extents.end);
  Vec3Copy(c.delta, w->delta);
  w->radius = c.radius;
  w->offsetZ = c.offsetZ;
  w->deltaLenSq = c.deltaLenSq;
  SetCapsuleBounds(w, brushMask);
}

// Whether the capsule trace against the box may write the result at all, from the values its
// three sweeps (the lower end against the top sphere, the upper end against the bottom one, the
// cylinder) compute first, computed the same way: a sweep writes only when it starts within reach
// or moves toward the shape along a line that meets it. Without branches between the three, as
// most boxes a trace is handed lie beside it on no predictable side. The three share the level
// parts of their sums, which each adds first.
bool CapsuleSweepMayWrite(const unturned_capsule_t &c, const float *boxMins, const float *boxMaxs) {
  const float centre0 = (boxMins[0] + boxMaxs[0]) * 0.5f, centre1 = (boxMins[1] + boxMaxs[1]) * 0.5f;
  const float centre2 = (boxMins[2] + boxMaxs[2]) * 0.5f;
  const float half0 = boxMaxs[0] - centre0, half2 = boxMaxs[2] - centre2;
  const float R = std::min(half0, half2);
  const float H = half2 - R;
  const float rho = c.radius + R, rr = rho * rho;
  const float h = c.offsetZ;
  const float dx = c.start[0] - centre0, dy = c.start[1] - centre1;
  const float levelDistSq = dx * dx + dy * dy, levelDot = c.delta[0] * dx + c.delta[1] * dy;
  // Mirrors the early returns of SweepSphere and SweepCylinder: within reach at the start, or
  // approaching with a real root. The negated comparisons let a NaN through, as those returns do.
  const auto reaches = [rr](float distSq, float a, float lengthSq) {
    const float disc = a * a - lengthSq * (distSq - rr);
    return (distSq <= rr) | (!(a >= 0.0f) & !(disc < 0.0f));
  };
  const auto sphere = [&](float dz) {
    return reaches(levelDistSq + dz * dz, levelDot + c.delta[2] * dz, c.deltaLenSq);
  };
  // The cylinder's sums add a zero height last, which changes no value they are compared by.
  const bool cylinder = reaches(levelDistSq, levelDot, c.levelSq);
  // True can still end without a write, because the current fraction and the cylinder's height
  // limits are not compared here. False means that none of the three sweeps would write.
  return sphere(c.start[2] - h - (centre2 + H)) | sphere(c.start[2] + h - (centre2 - H)) | cylinder;
}
}  // namespace

void CM_TraceUnturnedBoxModel(trace_t *results, const float *start, const float *end, const float *mins,
                              const float *maxs, const float *boxMins, const float *boxMaxs, int boxContents,
                              int brushMask, const float *origin) {
  const unturned_capsule_t c = UnturnedCapsule(start, end, mins, maxs, origin);
  const bool still = c.still;
  // A trace that stands still skips the filter, which needs a direction; TestCapsuleInCapsule
  // compares the contents itself.
  if (still || ((boxContents & brushMask) && CapsuleSweepMayWrite(c, boxMins, boxMaxs))) {
    // The box trace's record holds only what the capsule steps read; the box stands where the
    // thread's temporary box would.
    trace_work_t w;
    FillUnturnedCapsuleWork(&w, c, brushMask);
    // Lives in this call, so w must not outlast it. The capsule tests read just the bounds and
    // contents filled in here.
    col_brush_t box;
    Vec3Copy(boxMins, box.mins);
    Vec3Copy(boxMaxs, box.maxs);
    box.contents = boxContents;
    w.threadInfo.boxBrush = &box;
    if (still) TestCapsuleInCapsule(&w, results);
    else CM_TraceCapsuleThroughCapsule(&w, results);
  }
  if (!results->walkable && !results->startsolid) results->walkable = results->normal[2] >= 0.7f;
}

void CM_TraceLineThroughItems(const float *start, const float *end, trace_t *results, int itemCount,
                              const cm_collision_item_t *items, int *hitIndex) {
  // hitIndex becomes the brush's own index, numBrushes plus the triangle's index for terrain, or
  // -1 for no hit. Nothing is added to tell index 0 from a miss, unlike in the sight codes.
  results->fraction = 1.0f;
  *hitIndex = -1;
  trace_work_t w;
  CM_FillPointTraceWork(&w, start, end, -1);
  vec3_t delta;
  Vec3Sub(end, start, delta);
  for (int n = 0; n < itemCount; ++n) {
    if (!items[n].kind) {
      const col_aabb_tree_t *tree = static_cast<const col_aabb_tree_t *>(items[n].item);
      bool overlaps = true;
      for (int i = 0; i < 3; ++i)
        if (w.boundsMins[i] > tree->origin[i] + tree->halfSize[i] ||
            w.boundsMaxs[i] < tree->origin[i] - tree->halfSize[i])
          overlaps = false;
      if (!overlaps) continue;
      const col_partition_t *p = &cm.partitions[tree->firstChildOrPartition];
      const float before = results->fraction;
      for (int t = 0; t < p->triCount; ++t) {
        const int tri = p->firstTri + t;
        const uint16_t *idx = cm.triIndices[tri];
        const float *v0 = cm.verts[idx[0]], *v1 = cm.verts[idx[1]], *v2 = cm.verts[idx[2]];
        vec3_t a, b, normal;
        Vec3Sub(v0, v2, a);
        Vec3Sub(v0, v1, b);
        Vec3Cross(a, b, normal);
        // Skips triangles that face along the line or away from it. The sign test needs no unit
        // normal, so normalizing waits for a hit.
        if (Vec3Dot(normal, delta) >= 0.0f) continue;
        if (CM_RayTriangleIntersect(start, delta, idx, &results->fraction)) {
          Vec3NormalizeTo(normal, results->normal);
          *hitIndex = cm.numBrushes + tri;
        }
      }
      if (results->fraction < before) results->surfaceFlags = cm.materials[tree->materialIndex].surfaceFlags;
    } else {
      const col_brush_t *brush = static_cast<const col_brush_t *>(items[n].item);
      // CM_TraceThroughBrush also writes contents, material and the solid flags, so it works on a
      // copy from which a real hit is taken over. The copy inherits startsolid: results must come
      // in with it clear, or brush hits are ignored.
      trace_t local = *results;
      local.material = nullptr;
      const float before = results->fraction;
      CM_TraceThroughBrush(&w, brush, &local);
      // A line that starts inside a brush is not stopped by that brush.
      if (local.fraction < before && !local.startsolid) {
        results->fraction = local.fraction;
        Vec3Copy(local.normal, results->normal);
        results->surfaceFlags = local.surfaceFlags;
        *hitIndex = static_cast<int>(brush - cm.brushes);
      }
    }
  }
  if (results->fraction < 1.0f) {
    results->hitType = TRACE_HITTYPE_ENTITY;
    results->hitId = ENTITYNUM_WORLD;
  } else {
    results->hitType = TRACE_HITTYPE_NONE;
    results->hitId = 0;
  }
}
