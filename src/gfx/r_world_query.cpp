// World surface queries. Every list stops at its capacity; a surface listed by several cull groups
// or tree leaves of a cell is returned once.
#include "gfx/r_world_query.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "universal/universal_public.h"

namespace {
// Boxes that only touch on a face still count as overlapping, since only a strict gap on some axis
// rejects them.
bool Overlap(const float *aMins, const float *aMaxs, const float *bMins, const float *bMaxs) {
  for (int k = 0; k < 3; ++k)
    if (aMins[k] > bMaxs[k] || bMins[k] > aMaxs[k]) return false;
  return true;
}

// Sets the cell's bit; false when it was set already. Cells past the buffer are searched each time.
bool FirstVisit(std::span<uint8_t> visited, int cell) {
  // One bit per cell, eight to a byte: cell 10 lands in byte 1 under mask 4.
  const size_t byte = static_cast<size_t>(cell) >> 3;
  // An empty span therefore turns the cell check off, and the duplicate test on the output lists
  // is what still keeps a surface or model from being returned twice.
  if (byte >= visited.size()) return true;
  const uint8_t bit = static_cast<uint8_t>(1u << (cell & 7));
  if (visited[byte] & bit) return false;
  visited[byte] |= bit;
  return true;
}

template <typename T>
bool Holds(const T *list, int count, T item) {
  // A linear search over what has been gathered so far, so its cost grows with the list.
  return std::find(list, list + count, item) != list + count;
}

// The cell tree walked with a box, whole on both sides of a plane it crosses.
// `budget`: the nodes the walk may still visit (a broken map's stream may share subtrees).
template <typename Visit>
void BoxNodeWalk(const gfx_world_t &world, size_t at, const float *mins, const float *maxs, int depth, size_t &budget,
                 Visit &visit) {
  // A node starts with one word. Zero is a leaf with no cell, 1 to cellCount is cell value - 1,
  // and anything above is a plane node. With 10 cells, 3 visits cell 2 and 14 tests plane 3. A
  // plane node's second word is the distance from the node to its back child, and its front child
  // follows directly at at + 2.
  const std::vector<uint16_t> &tree = world.cellTree;
  const int cellCount = static_cast<int>(world.cells.size());
  while (at < tree.size() && depth < 256 && budget > 0) {
    // The budget is held by reference, so recursive calls draw on the same total as this loop.
    --budget;
    const int value = tree[at];
    if (value <= cellCount) {
      if (value > 0) visit(value - 1);
      return;
    }
    const int planeIndex = value - cellCount - 1;
    if (planeIndex >= world.planeCount || at + 1 >= tree.size()) return;
    const size_t back = at + tree[at + 1];
    // The back child must lie further on in the stream. A distance of 0 would lead to this same
    // node again.
    if (back <= at) return;
    const int side = BoxPlaneSide(mins, maxs, &world.planes[planeIndex]);
    if (side == 1) {
      at += 2;
    } else if (side == 2) {
      at = back;
    } else {
      // Only the front side recurses; the back side continues in this loop, and depth grows on
      // both paths.
      BoxNodeWalk(world, at + 2, mins, maxs, depth + 1, budget, visit);
      at = back;
    }
    ++depth;
  }
}

// A cell's cull groups, then its AABB tree: `groupTest` and `nodeTest` take bounds, `offer` a
// surface index and returns false once no list has room.
template <typename Test, typename Offer>
void SearchCell(const gfx_world_t &world, const gfx_world_cell_t &cell, Test test, Offer offer) {
  for (int g = 0; g < cell.cullGroupCount && cell.firstCullGroup >= 0; ++g) {
    const size_t entry = static_cast<size_t>(cell.firstCullGroup) + static_cast<size_t>(g);
    // Later entries of this cell have higher indexes, so they would be out of range too. A bad
    // group number below skips just that one group.
    if (entry >= world.cullGroupIndices.size()) break;
    const uint32_t groupIndex = world.cullGroupIndices[entry];
    if (groupIndex >= world.cullGroups.size()) continue;
    const gfx_cull_group_t &group = world.cullGroups[groupIndex];
    if (!test(group.mins, group.maxs)) continue;
    // A refused offer ends the search of the whole cell, its AABB tree included.
    for (int s = 0; s < group.surfaceCount; ++s)
      if (!offer(static_cast<size_t>(group.startSurface) + static_cast<size_t>(s))) return;
  }
  if (cell.aabbTree.empty()) return;
  // A stack of node indexes still to test, starting from the root at 0.
  size_t pending[256];
  int pendingCount = 0;
  pending[pendingCount++] = 0;
  // A broken map's nodes may share children: no more visits than the tree has nodes.
  for (size_t budget = cell.aabbTree.size(); pendingCount > 0 && budget > 0; --budget) {
    const size_t at = pending[--pendingCount];
    const gfx_aabb_tree_t &node = cell.aabbTree[at];
    if (!test(node.mins, node.maxs)) continue;
    if (node.childCount && node.childrenOffset > 0) {
      // Children are pushed last to first so that child 0 is popped first.
      for (int c = node.childCount - 1; c >= 0 && pendingCount < 256; --c) {
        // The offset counts from the node's own index: node 5 with offset 3 has its child 1 at 9.
        // As the offset is above 0, a child always lies after its parent.
        const size_t child = at + static_cast<size_t>(node.childrenOffset) + static_cast<size_t>(c);
        if (child < cell.aabbTree.size()) pending[pendingCount++] = child;
      }
    }
    // Surfaces are offered from nodes with children as well, not just from the leaves.
    for (int s = 0; s < node.surfaceCount; ++s)
      if (!offer(static_cast<size_t>(node.startSurface) + static_cast<size_t>(s))) return;
  }
}

// Gathers surfaces for both the box and the plane queries. The lists and counts belong to the
// caller and are updated in place.
struct surface_lists_t {
  const gfx_world_t *world;
  const gfx_surface_filter_t *filters;
  void *context;
  const gfx_surface_t ***lists;
  int capacity;
  int *counts;
  int listCount;
  const float *mins, *maxs;  // null: no bounds test of the surface
  const gfx_cull_plane_t *planes;
  int planeCount;

  bool SurfaceInside(const gfx_surface_t &s) const {
    float lo[3], hi[3];
    R_SurfaceBounds(s, lo, hi);
    if (mins) return Overlap(lo, hi, mins, maxs);
    return !R_BoxOutsidePlanes(planeCount, lo, hi, planes);
  }
  bool Offer(size_t index) {
    // An index past the world's surfaces is skipped, and the true result lets the search go on.
    if (index >= world->surfaces.size()) return true;
    // One full list ends the search for the other as well. Testing before the loop guarantees
    // every list a free slot, since a call adds at most one surface to each.
    for (int l = 0; l < listCount; ++l)
      if (counts[l] >= capacity) return false;
    const gfx_surface_t *surface = &world->surfaces[index];
    // The bounds are worked out once at most, and only after some filter has accepted the surface.
    bool inside = false, tested = false;
    for (int l = 0; l < listCount; ++l) {
      // A null filter entry accepts every surface.
      if (filters[l] && !filters[l](surface, context)) continue;
      if (!tested) inside = SurfaceInside(*surface), tested = true;
      // Duplicates are checked per list, so one surface may go into both lists.
      if (!inside || Holds(lists[l], counts[l], surface)) continue;
      lists[l][counts[l]++] = surface;
    }
    // Tested again after adding, so the caller stops at once when this surface took the last slot.
    for (int l = 0; l < listCount; ++l)
      if (counts[l] >= capacity) return false;
    return true;
  }
};
}  // namespace

void R_BoxSurfaces(const gfx_world_t &world, const float mins[3], const float maxs[3],
                   const gfx_surface_filter_t *filters, void *context, const gfx_surface_t ***lists, int capacity,
                   int *counts, int listCount, std::span<uint8_t> visited) {
  // The list count is held to 1 or 2. The counts are not reset here, so new surfaces are appended
  // after whatever they already cover.
  surface_lists_t out{&world, filters, context, lists, capacity, counts, listCount < 2 ? 1 : 2, mins, maxs, nullptr, 0};
  bool full = false;
  auto visit = [&](int cellIndex) {
    // The tree walk has no early exit, so once a list is full the remaining cells are passed over
    // here, without marking them visited.
    if (full || !FirstVisit(visited, cellIndex)) return;
    SearchCell(
        world, world.cells[static_cast<size_t>(cellIndex)],
        [&](const float *lo, const float *hi) { return Overlap(lo, hi, mins, maxs); },
        [&](size_t index) { return !(full = !out.Offer(index)); });
  };
  // Each node takes at least one word, so the stream's length is enough for a walk that visits
  // every node once.
  size_t budget = world.cellTree.size();
  BoxNodeWalk(world, 0, mins, maxs, 0, budget, visit);
}

void R_BoxStaticModels(const gfx_world_t &world, const float mins[3], const float maxs[3],
                       gfx_static_model_filter_t filter, void *context, uint16_t *list, int capacity, int *count,
                       std::span<uint8_t> visited) {
  auto visit = [&](int cellIndex) {
    if (!FirstVisit(visited, cellIndex)) return;
    const gfx_world_cell_t &cell = world.cells[static_cast<size_t>(cellIndex)];
    if (cell.aabbTree.empty()) return;
    size_t pending[256];
    int pendingCount = 0;
    pending[pendingCount++] = 0;
    for (size_t budget = cell.aabbTree.size(); pendingCount > 0 && *count < capacity && budget > 0; --budget) {
      const size_t at = pending[--pendingCount];
      const gfx_aabb_tree_t &node = cell.aabbTree[at];
      if (!Overlap(node.mins, node.maxs, mins, maxs)) continue;
      if (node.childCount && node.childrenOffset > 0)
        for (int c = node.childCount - 1; c >= 0 && pendingCount < 256; --c) {
          const size_t child = at + static_cast<size_t>(node.childrenOffset) + static_cast<size_t>(c);
          if (child < cell.aabbTree.size()) pending[pendingCount++] = child;
        }
      for (uint16_t index : node.staticModelIndexes) {
        if (*count >= capacity) break;
        // The range check comes first, so the filter only sees indexes of existing models.
        if (index >= world.staticModelInsts.size() || (filter && !filter(index, context))) continue;
        const gfx_static_model_inst_t &inst = world.staticModelInsts[index];
        // The same model may be listed by several nodes or cells, hence the search of the list.
        if (Overlap(inst.mins, inst.maxs, mins, maxs) && !Holds(list, *count, index)) list[(*count)++] = index;
      }
    }
  };
  size_t budget = world.cellTree.size();
  BoxNodeWalk(world, 0, mins, maxs, 0, budget, visit);
}

void R_PlaneSetSurfaces(const gfx_world_t &world, int cellIndex, const gfx_cull_plane_t *planes, int planeCount,
                        gfx_surface_filter_t filter, void *context, const gfx_surface_t **list, int capacity,
                        int *count, std::span<uint8_t> visited) {
  // The range check must come before FirstVisit, which turns the cell into a buffer position.
  if (cellIndex < 0 || cellIndex >= static_cast<int>(world.cells.size()) || !FirstVisit(visited, cellIndex)) return;
  // The count is passed through as it stands, so calls for successive cells add to one list; the
  // capsule walk relies on this.
  const gfx_surface_t **lists[1] = {list};
  surface_lists_t out{&world, &filter, context, lists, capacity, count, 1, nullptr, nullptr, planes, planeCount};
  if (*count >= capacity) return;
  SearchCell(
      world, world.cells[static_cast<size_t>(cellIndex)],
      [&](const float *lo, const float *hi) { return !R_BoxOutsidePlanes(planeCount, lo, hi, planes); },
      [&](size_t index) { return out.Offer(index); });
}

namespace {
struct capsule_t {
  const gfx_world_t *world;
  float radius;
  const gfx_cull_plane_t *planes;
  gfx_surface_filter_t filter;
  void *context;
  const gfx_surface_t **list;
  int count;
  std::span<uint8_t> visited;
  size_t budget;  // nodes still to visit (a broken map's stream may share subtrees)
};

void Lerp(const float *a, const float *b, float t, float *out) {
  for (int k = 0; k < 3; ++k) out[k] = a[k] + (b[k] - a[k]) * t;
}

// Walks the tree with a segment thickened by the radius, shortening it at the planes it crosses.
// The shortened segment only chooses cells; surfaces are tested against the query's planes.
void CapsuleWalk(capsule_t &q, size_t at, const float *start, const float *end, int depth) {
  const gfx_world_t &world = *q.world;
  const std::vector<uint16_t> &tree = world.cellTree;
  const int cellCount = static_cast<int>(world.cells.size());
  if (at >= tree.size() || depth >= 256 || q.budget == 0) return;
  --q.budget;
  const int value = tree[at];
  if (value <= cellCount) {
    if (value > 0)
      R_PlaneSetSurfaces(world, value - 1, q.planes, 5, q.filter, q.context, q.list, GFX_CAPSULE_SURFACES_MAX, &q.count,
                         q.visited);
    return;
  }
  const int planeIndex = value - cellCount - 1;
  if (planeIndex >= world.planeCount || at + 1 >= tree.size()) return;
  const size_t front = at + 2, back = at + tree[at + 1];
  if (back <= at) return;
  const cplane_t &plane = world.planes[planeIndex];
  const float ds = Vec3Dot(plane.normal, start) - plane.dist;
  const float de = Vec3Dot(plane.normal, end) - plane.dist;
  const float r = q.radius;
  // Both ends are on one side and at least the radius away, so the capsule cannot reach across and
  // one child is enough.
  if ((ds >= 0) == (de >= 0) && std::abs(ds) >= r && std::abs(de) >= r) {
    CapsuleWalk(q, ds >= 0 ? front : back, start, end, depth + 1);
    return;
  }
  // The segment runs parallel to the plane within the radius, so both sides are needed whole; the
  // divisions below would be by zero.
  if (de - ds == 0) {
    CapsuleWalk(q, front, start, end, depth + 1);
    CapsuleWalk(q, back, start, end, depth + 1);
    return;
  }
  float cut[3];
  // The point where the distance is -r, the furthest behind the plane that still concerns the
  // front side. With ds 10, de -10 and r 2, t1 is 0.6 and the front child gets the segment from 0
  // to 0.6.
  const float t1 = (-r - ds) / (de - ds);
  if (t1 > 0 && t1 < 1) {
    Lerp(start, end, t1, cut);
    // The part in front of the plane moved back by the radius.
    if (ds > de) CapsuleWalk(q, front, start, cut, depth + 1);
    else CapsuleWalk(q, front, cut, end, depth + 1);
  } else {
    CapsuleWalk(q, front, start, end, depth + 1);
  }
  // The matching limit for the back side, at distance +r. In the same example t2 is 0.4, so the
  // back child gets 0.4 to 1 and the stretch between 0.4 and 0.6 goes to both.
  const float t2 = (r - ds) / (de - ds);
  if (t2 > 0 && t2 < 1) {
    Lerp(start, end, t2, cut);
    if (ds < de) CapsuleWalk(q, back, start, cut, depth + 1);
    else CapsuleWalk(q, back, cut, end, depth + 1);
  } else {
    CapsuleWalk(q, back, start, end, depth + 1);
  }
}

// The capsule query's own visited-cell buffer, sized from the world's cell count.
thread_local std::vector<uint8_t> t_capsuleVisited;
}  // namespace

// Returns the number of surfaces written, at most GFX_CAPSULE_SURFACES_MAX, so the list needs room
// for that many.
int R_CapsuleSurfaces(const gfx_world_t &world, const float start[3], const float end[3], float radius,
                      const gfx_cull_plane_t *planes, gfx_surface_filter_t filter, void *context,
                      const gfx_surface_t **list) {
  // Cleared for every query, as bits left from the last one would hide cells from this one.
  t_capsuleVisited.assign(R_VisitedCellBytes(world), 0);
  capsule_t q{&world, radius, planes, filter, context, list, 0, t_capsuleVisited, world.cellTree.size()};
  CapsuleWalk(q, 0, start, end, 0);
  return q.count;
}
