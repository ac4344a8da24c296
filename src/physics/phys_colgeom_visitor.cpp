// Collision-geometry visitors: the fill walks the world's leaves in a box and hands every brush and
// terrain-tree leaf of the box to the visitor. The fill is a template over the visitor so that the
// final visitor kinds add their items without an indirect call per item.
#include <atomic>

#include "physics/physics_public.h"

namespace {

// Touching boxes overlap, since only a strict gap rejects: on one axis 0..10 and 10..20 pass,
// 0..10 and 11..20 do not.
bool BoxesOverlap(const float *aMins, const float *aMaxs, const float *bMins, const float *bMaxs) {
  for (int i = 0; i < 3; ++i)
    if (aMins[i] > bMaxs[i] || aMaxs[i] < bMins[i]) return false;
  return true;
}

// Walks the brush tree below a node, looping down one side and recursing only where both sides are
// needed, which keeps the stack shallow. Child offsets are relative to the current node, not to
// the array's start.
template <class V>
void AddLeafBrushes_r(V *visitor, const col_leaf_brush_node_t *node, const float *mins, const float *maxs, int mask) {
  for (;;) {
    // A node whose contents miss the mask ends the walk of its whole subtree.
    if (!(node->contents & mask)) return;
    // The sign of the count picks the node's kind: positive is a leaf with that many brushes, zero
    // a plain split, negative a split with a further subtree at the next node.
    if (node->leafBrushCount > 0) {
      for (int i = 0; i < node->leafBrushCount; ++i) {
        const col_brush_t *brush = &cm.brushes[node->data.leaf.brushes[i]];
        if ((brush->contents & mask) && BoxesOverlap(brush->mins, brush->maxs, mins, maxs)) visitor->add_brush(brush);
      }
      return;
    }
    // That further subtree is walked in addition to the split's children, so it must come before
    // node moves on.
    if (node->leafBrushCount < 0) AddLeafBrushes_r(visitor, node + 1, mins, maxs, mask);
    const float dist = node->data.children.dist;
    const int axis = node->axis;
    // Child 0 lies above the plane, child 1 below. With dist 64, a box from 100 up takes child 0,
    // one ending at 30 takes child 1, and one from 50 to 80 takes both. A box that just touches
    // the plane also takes both.
    if (dist < mins[axis]) {
      node += node->data.children.childOffset[0];
    } else if (dist > maxs[axis]) {
      node += node->data.children.childOffset[1];
    } else {
      AddLeafBrushes_r(visitor, node + node->data.children.childOffset[0], mins, maxs, mask);
      node += node->data.children.childOffset[1];
    }
  }
}

// Rejects a subtree by its box, then descends. The index field has two meanings: the first of
// childCount consecutive children, or, with no children, the partition.
template <class V>
void AddTerrainTree_r(V *visitor, const col_aabb_tree_t *tree, const float *mins, const float *maxs,
                      trace_thread_info_t *check) {
  for (int i = 0; i < 3; ++i)
    if (tree->origin[i] - tree->halfSize[i] > maxs[i] || tree->origin[i] + tree->halfSize[i] < mins[i]) return;
  if (tree->childCount) {
    for (int c = 0; c < tree->childCount; ++c)
      AddTerrainTree_r(visitor, &cm.aabbTrees[tree->firstChildOrPartition + c], mins, maxs, check);
    return;
  }
  // A partition reached through several leaves is added once per fill.
  std::atomic<int> &stamp = check->partitionStamps[tree->firstChildOrPartition];
  // A stamp equal to the current check count means this fill already added the partition.
  if (stamp.load(std::memory_order_relaxed) == check->checkCount) return;
  stamp.store(check->checkCount, std::memory_order_relaxed);
  visitor->add_partition(tree);
}

template <class V>
void GatherStaticGeometry(const float *mins, const float *maxs, V *visitor, int mask) {
  // Stored before the early returns, so a fill that found nothing can still be kept by KeepsFill.
  Vec3Copy(mins, visitor->boundsMins);
  Vec3Copy(maxs, visitor->boundsMaxs);
  visitor->mask = mask;
  if (!cm.numNodes || !cm.leafs) return;
  constexpr int kMaxLeafs = 1024;
  uint16_t leafs[kMaxLeafs];
  leaf_list_t query = {};
  query.maxCount = kMaxLeafs;
  query.list = leafs;
  Vec3Copy(mins, query.mins);
  Vec3Copy(maxs, query.maxs);
  CM_BoxLeafnums_r(&query, 0);
  if (!query.count) return;
  trace_thread_info_t *check = CM_GetTraceThreadInfo();
  // Raising the count outdates the stamps of earlier fills without clearing the array, so it must
  // precede the terrain walk.
  if (check) CM_RaiseCheckCount(check);
  visitor->partitionCheck = check;
  if ((!check || !check->partitionStamps) && cm.numPartitions > 0) return;
  for (int i = 0; i < query.count; ++i) {
    const col_leaf_t *leaf = &cm.leafs[leafs[i]];
    // Node index 0 stands for a leaf without a brush tree.
    if ((leaf->brushContents & mask) && leaf->leafBrushNode && BoxesOverlap(leaf->mins, leaf->maxs, mins, maxs))
      AddLeafBrushes_r(visitor, &cm.leafBrushNodes[leaf->leafBrushNode], mins, maxs, mask);
    // Skips only the leaf's terrain; its brushes have been handled above.
    if (!(leaf->terrainContents & mask)) continue;
    for (int t = 0; t < leaf->collAabbCount; ++t) {
      const col_aabb_tree_t *tree = &cm.aabbTrees[leaf->firstCollAabbIndex + t];
      if (cm.materials[tree->materialIndex].contents & mask) AddTerrainTree_r(visitor, tree, mins, maxs, check);
    }
  }
}

// The shared rule of both visitor kinds: keep the fill for a box strictly inside it with the same
// mask, else clear and fill for the box grown by the expansion.
template <class V, class Clear>
bool GatherInBox(V *visitor, const float *mins, const float *maxs, int mask, const float *e, Clear clear) {
  // True means the old items were kept, false that they were gathered anew. With expansion 5, a
  // box 0..10 is stored as -5..15: a later 2..12 is kept, while 5..15 touches the edge and
  // refills.
  if (visitor->KeepsFill(mins, maxs, mask)) return true;
  // The fill appends, so old items have to go first.
  clear();
  vec3_t grownMins, grownMaxs;
  for (int i = 0; i < 3; ++i) {
    grownMins[i] = mins[i] - e[i];
    grownMaxs[i] = maxs[i] + e[i];
  }
  GatherStaticGeometry(grownMins, grownMaxs, visitor, mask);
  return false;
}

}  // namespace

// Both comparisons are strict and negated, so an equal edge or a NaN forces a refill; with zero
// expansion even the same box is gathered again. The mask must be equal, as a fill for a wider one
// would hold unwanted items.
bool colgeom_visitor_t::KeepsFill(const float *mins, const float *maxs, int contentMask) const {
  for (int i = 0; i < 3; ++i)
    if (!(boundsMins[i] - mins[i] < 0.0f) || !(maxs[i] - boundsMaxs[i] < 0.0f)) return false;
  return contentMask == mask;
}

// Fills without asking KeepsFill and without clearing, which is left to the caller.
void Phys_GatherStaticGeometry(const float *mins, const float *maxs, colgeom_visitor_t *visitor, int contentMask) {
  GatherStaticGeometry(mins, maxs, visitor, contentMask);
}

template <int N>
bool colgeom_visitor_inlined_t<N>::gather_in_box(const float *mins, const float *maxs, int contentMask,
                                                 const float *expansion) {
  return GatherInBox(this, mins, maxs, contentMask, expansion, [this] { Construct(); });
}

// The member template's body is visible only in this source file, so another size needs its own
// instantiation here to link.
template struct colgeom_visitor_inlined_t<200>;
template struct colgeom_visitor_inlined_t<500>;

// A brush can sit in several leaves, so the list is searched before adding. Once capacity is
// reached, further brushes are dropped silently.
void static_colgeom_visitor_t::add_brush(const col_brush_t *brush) {
  if (brushCount >= capacity) return;
  for (int i = 0; i < brushCount; ++i)
    if (brushes[i] == brush) return;
  brushes[brushCount++] = brush;
}

bool static_colgeom_visitor_t::gather_in_box(const float *mins, const float *maxs, int contentMask,
                                             const float *expansion) {
  return GatherInBox(this, mins, maxs, contentMask, expansion, [this] { reset(); });
}
