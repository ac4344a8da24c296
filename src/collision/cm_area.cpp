// The area tree: a binary tree of horizontal splits over the world, grown on demand, into which the
// server links its entities and the map start links the static models. Box queries and the walks
// of the server's traces read it. Changed and read on the main thread only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/cm_trace_local.h"

area_tree_t cm_areaTree;
cm_area_link_t cm_areaLinks[AREA_ENTITY_COUNT];
cm_area_lane_group_t cm_areaLaneGroups[AREA_LANE_GROUP_COUNT];
cm_area_cells_t cm_areaCells;
cm_area_node_box_t cm_areaNodeBoxes[AREA_NODE_COUNT];

namespace {

// What each entity's lane holds: the link box and contents, widened by what the linker gave.
struct walk_box_t {
  vec3_t mins;
  vec3_t maxs;
  int contents;
};
walk_box_t g_walkBoxes[AREA_ENTITY_COUNT];
uint16_t g_freeLaneGroup;

constexpr float AREA_MIN_NODE_SIZE = 512.0f;

const cm_area_entities_t *g_areaAccess;

area_node_t &Node(int index) { return cm_areaTree.nodes[index]; }

cm_entity_link_t *EntityLink(int entnum) { return g_areaAccess->link(entnum); }

int GameEntityContents(int entnum) {
  int contents;
  const float *absMin, *absMax;
  g_areaAccess->shared(entnum, &contents, &absMin, &absMax);
  return contents;
}

// A region of the horizontal plane: the bounds a node splits.
struct Region {
  float lo[2];
  float hi[2];
};

Region WorldRegion() {
  return {{cm_areaTree.worldMins[0], cm_areaTree.worldMins[1]}, {cm_areaTree.worldMaxs[0], cm_areaTree.worldMaxs[1]}};
}

// A node splitting the region on its longer axis, or 0 when none is free or the region is small.
bool CanSplit(const Region &region) {
  const float x = region.hi[0] - region.lo[0];
  const float y = region.hi[1] - region.lo[1];
  return cm_areaTree.freeHead && (y >= x ? y : x) > AREA_MIN_NODE_SIZE;
}

uint16_t NewNode(const Region &region) {
  const float x = region.hi[0] - region.lo[0];
  const float y = region.hi[1] - region.lo[1];
  const int axis = y >= x ? 1 : 0;
  if (!CanSplit(region)) return 0;
  const uint16_t index = cm_areaTree.freeHead;
  area_node_t &node = Node(index);
  cm_areaTree.freeHead = node.parentOrNextFree;
  node = {};
  node.axis = static_cast<uint16_t>(axis);
  node.dist = (region.lo[axis] + region.hi[axis]) * 0.5f;
  return index;
}

// ---- the cells' paths ----

// The grid over the world, every path to be made. Cells halve the world on each axis until they
// reach the nodes' least size.
void InitCells() {
  memset(&cm_areaCells, 0, sizeof(cm_areaCells));
  cm_areaCells.shape = 1;
  for (int i = 0; i < 2; ++i) {
    const float extent = cm_areaTree.worldMaxs[i] - cm_areaTree.worldMins[i];
    int count = 1;
    for (float size = extent; size > AREA_MIN_NODE_SIZE && count < AREA_CELLS; size *= 0.5f) count *= 2;
    cm_areaCells.origin[i] = cm_areaTree.worldMins[i];
    cm_areaCells.scale[i] = extent > 0.0f ? static_cast<float>(count) / extent : 0.0f;
    cm_areaCells.last[i] = static_cast<float>(count - 1);
  }
}

// A node made or freed: every path is made again when next needed. Should the count wrap, the
// paths are marked as made at none.
void ShapeChanged() {
  if (++cm_areaCells.shape) return;
  for (cm_area_cell_path_t &path : cm_areaCells.paths) path.shape = 0;
  cm_areaCells.shape = 1;
}

// The side of the node's split that cell c (on the split's axis) lies wholly on (0 front, 1 back),
// or -1. A split within a quarter unit of a cell's edge counts as on the edge, so that a split on
// a cell's edge in the world, put off it by the cells' rounding, leaves the cells on either side.
int CellSide(const area_node_t &node, int c) {
  const int axis = node.axis;
  const float at = (node.dist - cm_areaCells.origin[axis]) * cm_areaCells.scale[axis];
  const float nearest = std::round(at);
  const bool onEdge = std::fabs(at - nearest) < 0.25f * cm_areaCells.scale[axis];
  const float front = onEdge ? nearest : std::ceil(at);
  const float back = onEdge ? nearest : std::floor(at);
  const float cell = static_cast<float>(c);
  if (cell >= front) return 0;
  if (cell + 1.0f <= back) return 1;
  return -1;
}

// ---- node lists, kept in ascending order ----

// The next entity of an entity's chain, written into the walks' copy and the link record alike.
void SetNext(int entnum, uint16_t next) {
  cm_areaLinks[entnum].next = next;
  EntityLink(entnum)->nextInAreaNode = next;
}

// Empties the node's lanes, returning its further groups.
void ClearLanes(uint16_t nodeIndex) {
  for (uint16_t g = cm_areaLaneGroups[nodeIndex].next; g;) {
    const uint16_t next = cm_areaLaneGroups[g].next;
    cm_areaLaneGroups[g].next = g_freeLaneGroup;
    g_freeLaneGroup = g;
    g = next;
  }
  cm_areaLaneGroups[nodeIndex] = {};
}

void WriteLane(cm_area_lane_group_t &group, int lane, int entnum) {
  const walk_box_t &box = g_walkBoxes[entnum];
  for (int i = 0; i < 3; ++i) group.mins[i][lane] = box.mins[i], group.maxs[i][lane] = box.maxs[i];
  group.contents[lane] = box.contents;
  group.entnums[lane] = static_cast<uint16_t>(entnum);
}

// The node's box over its lanes, after every change of them.
void UpdateNodeBox(uint16_t nodeIndex) {
  cm_area_node_box_t box = {};
  if (cm_areaLaneGroups[nodeIndex].chained) {
    box.chained = 1;
  } else if (cm_areaLaneGroups[nodeIndex].count) {
    for (int i = 0; i < 3; ++i) box.mins[i] = __builtin_inff(), box.maxs[i] = -__builtin_inff();
    for (int g = nodeIndex; g; g = cm_areaLaneGroups[g].next) {
      const cm_area_lane_group_t &group = cm_areaLaneGroups[g];
      for (int lane = 0; lane < group.count; ++lane) {
        box.contents |= group.contents[lane];
        for (int i = 0; i < 3; ++i) {
          box.mins[i] = std::min(box.mins[i], group.mins[i][lane]);
          box.maxs[i] = std::max(box.maxs[i], group.maxs[i][lane]);
        }
      }
    }
  }
  cm_areaNodeBoxes[nodeIndex] = box;
}

// The node's lanes from its chain, after every change of the chain; with no further group free
// (which the pool's size rules out) the walks follow the node's chain instead.
void CopyNodeList(uint16_t nodeIndex) {
  ClearLanes(nodeIndex);
  cm_area_lane_group_t *group = &cm_areaLaneGroups[nodeIndex];
  for (uint16_t e = Node(nodeIndex).entityHead; e; e = cm_areaLinks[e - 1].next) {
    if (group->count == AREA_LANES) {
      if (!g_freeLaneGroup) {
        ClearLanes(nodeIndex);
        cm_areaLaneGroups[nodeIndex].chained = 1;
        UpdateNodeBox(nodeIndex);
        return;
      }
      const uint16_t g = g_freeLaneGroup;
      group->next = g;
      group = &cm_areaLaneGroups[g];
      g_freeLaneGroup = group->next;
      *group = {};
    }
    WriteLane(*group, group->count++, e - 1);
  }
  UpdateNodeBox(nodeIndex);
}

// The lane of a linked entity, after its box or contents changed.
void UpdateLane(uint16_t nodeIndex, int entnum) {
  for (int g = nodeIndex; g; g = cm_areaLaneGroups[g].next) {
    cm_area_lane_group_t &group = cm_areaLaneGroups[g];
    for (int lane = 0; lane < group.count; ++lane)
      if (group.entnums[lane] == entnum) {
        WriteLane(group, lane, entnum);
        return UpdateNodeBox(nodeIndex);
      }
  }
}

void InsertEntity(uint16_t nodeIndex, int entnum, cm_entity_link_t *link) {
  int prev = -1;
  uint16_t at = Node(nodeIndex).entityHead;
  while (at && at - 1 < entnum) {
    prev = at - 1;
    at = cm_areaLinks[prev].next;
  }
  cm_areaLinks[entnum].next = at;
  link->nextInAreaNode = at;
  if (prev < 0) Node(nodeIndex).entityHead = static_cast<uint16_t>(entnum + 1);
  else SetNext(prev, static_cast<uint16_t>(entnum + 1));
  link->areaNode = nodeIndex;
  cm_areaLinks[entnum].node = nodeIndex;
  CopyNodeList(nodeIndex);
}

// Takes the entity out of the node's chain, after prev (-1: the entity heads the chain).
void Unchain(uint16_t nodeIndex, int prev, int entnum) {
  if (prev < 0) Node(nodeIndex).entityHead = cm_areaLinks[entnum].next;
  else SetNext(prev, cm_areaLinks[entnum].next);
  cm_areaLinks[entnum].next = 0;
  CopyNodeList(nodeIndex);
}

void RemoveEntity(uint16_t nodeIndex, int entnum, cm_entity_link_t *link) {
  int prev = -1;
  uint16_t at = Node(nodeIndex).entityHead;
  while (at && at - 1 != entnum) {
    prev = at - 1;
    at = cm_areaLinks[prev].next;
  }
  if (at) Unchain(nodeIndex, prev, entnum);
  cm_areaLinks[entnum].next = 0;
  cm_areaLinks[entnum].node = 0;
  link->nextInAreaNode = 0;
}

void InsertStaticModel(uint16_t nodeIndex, int index) {
  uint16_t *slot = &Node(nodeIndex).staticModelHead;
  while (*slot && *slot - 1 < index) slot = &cm.staticModels[*slot - 1].nextInAreaNode;
  cm.staticModels[index].nextInAreaNode = *slot;
  *slot = static_cast<uint16_t>(index + 1);
}

// The child on a side of a node, created from the region when missing; 0 when none can be made.
uint16_t ChildFor(uint16_t nodeIndex, int side, const Region &region) {
  if (Node(nodeIndex).children[side]) return Node(nodeIndex).children[side];
  const uint16_t child = NewNode(region);
  if (child) {
    Node(nodeIndex).children[side] = child;
    Node(child).parentOrNextFree = nodeIndex;
    ShapeChanged();
  }
  return child;
}

int SideOf(const area_node_t &node, const float *mins, const float *maxs) {
  if (mins[node.axis] > node.dist) return 0;
  if (maxs[node.axis] < node.dist) return 1;
  return -1;
}

// Moves what lies wholly on one side of the node's split one level down.
void PushDown(uint16_t nodeIndex, const Region &region) {
  int prev = -1;
  for (uint16_t at = Node(nodeIndex).entityHead; at;) {
    const int entnum = at - 1;
    cm_entity_link_t *link = EntityLink(entnum);
    const uint16_t next = cm_areaLinks[entnum].next;
    const int side = SideOf(Node(nodeIndex), link->linkMins, link->linkMaxs);
    const uint16_t child = side < 0 ? 0 : ChildFor(nodeIndex, side, region);
    if (!child) {
      prev = entnum;
      at = next;
      continue;
    }
    Unchain(nodeIndex, prev, entnum);
    InsertEntity(child, entnum, link);
    Node(child).entityContents |= GameEntityContents(entnum) | link->linkContents;
    at = next;
  }
  uint16_t *slot = &Node(nodeIndex).staticModelHead;
  while (*slot) {
    const int index = *slot - 1;
    col_static_model_t &sm = cm.staticModels[index];
    const int side = SideOf(Node(nodeIndex), sm.absMins, sm.absMaxs);
    const uint16_t child = side < 0 ? 0 : ChildFor(nodeIndex, side, region);
    if (!child) {
      slot = &sm.nextInAreaNode;
      continue;
    }
    *slot = sm.nextInAreaNode;
    InsertStaticModel(child, index);
    Node(child).staticContents |= sm.model ? cm_hooks.modelContents(sm.model) : 0;
  }
}

// Descends from the root to the node that holds the bounds, OR-ing contents along the way.
struct Descent {
  uint16_t node;
  bool straddles;  // stopped at a split the bounds cross (not at a missing child)
  Region region;
};

Descent Descend(const float *mins, const float *maxs, int entityContents, int staticContents) {
  Descent d{1, false, WorldRegion()};
  for (;;) {
    area_node_t &node = Node(d.node);
    node.entityContents |= entityContents;
    node.staticContents |= staticContents;
    const int side = SideOf(node, mins, maxs);
    if (side < 0) {
      d.straddles = true;
      return d;
    }
    if (side == 0) d.region.lo[node.axis] = node.dist;
    else d.region.hi[node.axis] = node.dist;
    if (!node.children[side]) return d;
    d.node = node.children[side];
  }
}

bool BoundsOverlap(const float *aMins, const float *aMaxs, const float *bMins, const float *bMaxs) {
  for (int i = 0; i < 3; ++i)
    if (aMins[i] > bMaxs[i] || aMaxs[i] < bMins[i]) return false;
  return true;
}

void AreaEntities_r(uint16_t nodeIndex, cm_area_query_t *q) {
  for (;;) {
    const area_node_t &node = Node(nodeIndex);
    if (!(node.entityContents & q->contentMask)) return;
    for (uint16_t e = node.entityHead; e; e = cm_areaLinks[e - 1].next) {
      int contents;
      const float *absMin, *absMax;
      g_areaAccess->shared(e - 1, &contents, &absMin, &absMax);
      if (!(contents & q->contentMask) || !BoundsOverlap(absMin, absMax, q->mins, q->maxs)) continue;
      if (q->count == q->maxCount) {
        Com_DPrintf(CON_CHANNEL_SYSTEM, "CM_AreaEntities: MAXCOUNT\n");
        return;
      }
      q->list[q->count++] = e - 1;
    }
    const float hi = q->maxs[node.axis], lo = q->mins[node.axis];
    uint16_t next;
    if (hi > node.dist && lo < node.dist) {
      if (node.children[0]) AreaEntities_r(node.children[0], q);
      next = node.children[1];
    } else if (hi > node.dist) {
      next = node.children[0];
    } else if (lo < node.dist) {
      next = node.children[1];
    } else {
      return;  // a box flat on the split
    }
    if (!next) return;
    nodeIndex = next;
  }
}

bool EntersStaticChild(uint16_t child, int mask) { return child && (Node(child).staticContents & mask); }

// The line trace of one static model, in its own frame, into the results.
void TraceStaticModel(const col_static_model_t &sm, const float *start, const float *end, int mask, trace_t *results) {
  vec3_t rel, localStart, localEnd;
  Vec3Sub(start, sm.origin, rel);
  for (int i = 0; i < 3; ++i) localStart[i] = Vec3Dot(sm.invScaledAxis[i], rel);
  Vec3Sub(end, sm.origin, rel);
  for (int i = 0; i < 3; ++i) localEnd[i] = Vec3Dot(sm.invScaledAxis[i], rel);
  if (cm_hooks.modelTraceLine(localStart, localEnd, sm.model, results, mask) < 0) return;
  results->hitType = TRACE_HITTYPE_ENTITY;
  results->hitId = ENTITYNUM_WORLD;
  const vec3_t n = {results->normal[0], results->normal[1], results->normal[2]};
  for (int i = 0; i < 3; ++i)
    results->normal[i] = n[0] * sm.invScaledAxis[0][i] + n[1] * sm.invScaledAxis[1][i] + n[2] * sm.invScaledAxis[2][i];
  Vec3Normalize(results->normal);
}

bool StaticModelReached(const col_static_model_t &sm, const float *start, const float *end, int mask, float fraction) {
  if (!sm.model || !(cm_hooks.modelContents(sm.model) & mask)) return false;
  TraceExtents e;
  Vec3Copy(start, e.start);
  Vec3Copy(end, e.end);
  CM_CalcTraceInvDelta(&e);
  return !CM_TraceBox(&e, sm.absMins, sm.absMaxs, fraction);
}

void PointTraceStaticModels_r(uint16_t nodeIndex, const float *start, const float *end, int mask, const float *p1in,
                              const float *p2, trace_t *results) {
  float p1[4];
  Vec4Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = Node(nodeIndex);
    for (uint16_t s = node.staticModelHead; s; s = cm.staticModels[s - 1].nextInAreaNode) {
      const col_static_model_t &sm = cm.staticModels[s - 1];
      if (StaticModelReached(sm, start, end, mask, results->fraction)) TraceStaticModel(sm, start, end, mask, results);
    }
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    uint16_t next;
    if (t1 * t2 >= 0.0f) {
      next = node.children[t1 >= 0.0f && t2 >= 0.0f ? 0 : 1];
    } else {
      if (p1[3] >= results->fraction) return;
      const int side = t1 >= 0.0f ? 0 : 1;
      float mid[4];
      Lerp4(p1, p2, t1 / (t1 - t2), mid);
      if (EntersStaticChild(node.children[side], mask))
        PointTraceStaticModels_r(node.children[side], start, end, mask, p1, mid, results);
      Vec4Copy(mid, p1);
      next = node.children[1 - side];
    }
    if (!EntersStaticChild(next, mask)) return;
    nodeIndex = next;
  }
}

int PointSightStaticModels_r(uint16_t nodeIndex, const float *start, const float *end, int mask, const float *p1in,
                             const float *p2) {
  vec3_t p1;
  Vec3Copy(p1in, p1);
  for (;;) {
    const area_node_t &node = Node(nodeIndex);
    for (uint16_t s = node.staticModelHead; s; s = cm.staticModels[s - 1].nextInAreaNode) {
      const col_static_model_t &sm = cm.staticModels[s - 1];
      if (!StaticModelReached(sm, start, end, mask, 1.0f)) continue;
      trace_t local = {};
      local.fraction = 1.0f;
      vec3_t rel, localStart, localEnd;
      Vec3Sub(start, sm.origin, rel);
      for (int i = 0; i < 3; ++i) localStart[i] = Vec3Dot(sm.invScaledAxis[i], rel);
      Vec3Sub(end, sm.origin, rel);
      for (int i = 0; i < 3; ++i) localEnd[i] = Vec3Dot(sm.invScaledAxis[i], rel);
      if (cm_hooks.modelTraceLine(localStart, localEnd, sm.model, &local, mask) >= 0) return 0;
    }
    const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
    uint16_t next;
    if (t1 * t2 >= 0.0f) {
      next = node.children[t1 >= 0.0f && t2 >= 0.0f ? 0 : 1];
    } else {
      const int side = t1 >= 0.0f ? 0 : 1;
      vec3_t mid;
      Vec3Lerp(p1, p2, t1 / (t1 - t2), mid);
      if (EntersStaticChild(node.children[side], mask) &&
          !PointSightStaticModels_r(node.children[side], start, end, mask, p1, mid))
        return 0;
      Vec3Copy(mid, p1);
      next = node.children[1 - side];
    }
    if (!EntersStaticChild(next, mask)) return 1;
    nodeIndex = next;
  }
}

}  // namespace

void CM_SetAreaEntities(const cm_area_entities_t *access) { g_areaAccess = access; }

void CM_InitAreaTree() {
  memset(&cm_areaTree, 0, sizeof(cm_areaTree));
  memset(cm_areaLinks, 0, sizeof(cm_areaLinks));
  memset(cm_areaLaneGroups, 0, sizeof(cm_areaLaneGroups));
  memset(g_walkBoxes, 0, sizeof(g_walkBoxes));
  memset(cm_areaNodeBoxes, 0, sizeof(cm_areaNodeBoxes));
  for (int g = AREA_NODE_COUNT; g < AREA_LANE_GROUP_COUNT - 1; ++g)
    cm_areaLaneGroups[g].next = static_cast<uint16_t>(g + 1);
  g_freeLaneGroup = AREA_NODE_COUNT;
  if (cm.numSubmodels) {
    Vec3Copy(cm.submodels[0].mins, cm_areaTree.worldMins);
    Vec3Copy(cm.submodels[0].maxs, cm_areaTree.worldMaxs);
  }
  cm_areaTree.freeHead = 2;
  for (int k = 2; k < AREA_NODE_COUNT - 1; ++k) Node(k).parentOrNextFree = static_cast<uint16_t>(k + 1);
  Node(AREA_NODE_COUNT - 1).parentOrNextFree = 0;
  const Region world = WorldRegion();
  area_node_t &root = Node(1);
  root.axis = world.hi[1] - world.lo[1] >= world.hi[0] - world.lo[0] ? 1 : 0;
  root.dist = (world.lo[root.axis] + world.hi[root.axis]) * 0.5f;
  InitCells();
}

// Cold: run once for a cell after each change of the tree's shape that a trace meets.
[[gnu::noinline, gnu::cold]] void CM_MakeAreaCellPath(int cell) {
  cm_area_cell_path_t &path = cm_areaCells.paths[cell];
  path = {};
  path.shape = cm_areaCells.shape;
  const int at[2] = {cell % AREA_CELLS, cell / AREA_CELLS};
  for (uint16_t n = 1;;) {
    path.nodes[path.length++] = n;
    if (path.length == AREA_CELL_PATH) return;
    const area_node_t &node = Node(n);
    const int side = CellSide(node, at[node.axis]);
    if (side < 0 || !node.children[side]) return;
    n = node.children[side];
  }
}

void CM_LinkStaticModel(col_static_model_t *sm) {
  const int contents = sm->model ? cm_hooks.modelContents(sm->model) : 0;
  const Descent d = Descend(sm->absMins, sm->absMaxs, 0, contents);
  InsertStaticModel(d.node, static_cast<int>(sm - cm.staticModels));
  PushDown(d.node, d.region);
}

void CM_LinkAllStaticModels() {
  for (uint32_t i = 0; i < cm.numStaticModels; ++i)
    if (cm.staticModels[i].model && cm_hooks.modelContents(cm.staticModels[i].model))
      CM_LinkStaticModel(&cm.staticModels[i]);
}

namespace {
// The contents and box the tree holds the entity under, in the link record, the walks' copy and the
// entity's lane (the lane widened by the trace box and contents the linker gave).
void StoreLink(int entnum, cm_entity_link_t *link, int contents, const float *absMins, const float *absMaxs,
               const float *traceMins, const float *traceMaxs, int traceContents) {
  cm_area_link_t &copy = cm_areaLinks[entnum];
  link->linkContents = copy.linkContents = contents;
  Vec3Copy(absMins, link->linkMins);
  Vec3Copy(absMaxs, link->linkMaxs);
  Vec3Copy(absMins, copy.linkMins);
  Vec3Copy(absMaxs, copy.linkMaxs);
  walk_box_t &box = g_walkBoxes[entnum];
  box.contents = contents | traceContents;
  for (int i = 0; i < 3; ++i) {
    box.mins[i] = traceMins ? std::min(absMins[i], traceMins[i]) : absMins[i];
    box.maxs[i] = traceMaxs ? std::max(absMaxs[i], traceMaxs[i]) : absMaxs[i];
  }
  if (link->areaNode) UpdateLane(link->areaNode, entnum);
}
}  // namespace

void CM_LinkEntity(cm_entity_link_t *link, int clipHandle, const float *absMins, const float *absMaxs,
                   const float *traceMins, const float *traceMaxs, int traceContents) {
  const col_leaf_t &leaf = CM_ClipHandleToModel(clipHandle)->leaf;
  const int a = leaf.brushContents | leaf.terrainContents;
  if (!a) {
    CM_UnlinkEntity(link);
    return;
  }
  const int entnum = g_areaAccess->entityNumber(link);
  const int e = GameEntityContents(entnum);
  for (;;) {
    const Descent d = Descend(absMins, absMaxs, a | e, 0);
    const bool keepsBits = !(link->linkContents & ~a);
    // Staying in its node, where pushing down could make no child (the node has none and its
    // region cannot split), the entity only changes its box.
    const bool stays = d.straddles || (!Node(d.node).children[0] && !Node(d.node).children[1] && !CanSplit(d.region));
    if (stays && link->areaNode == d.node && keepsBits) {
      StoreLink(entnum, link, a, absMins, absMaxs, traceMins, traceMaxs, traceContents);
      return;
    }
    if (link->areaNode && (link->areaNode != d.node || !keepsBits)) {
      CM_UnlinkEntity(link);
      continue;
    }
    if (!link->areaNode) InsertEntity(d.node, entnum, link);
    StoreLink(entnum, link, a, absMins, absMaxs, traceMins, traceMaxs, traceContents);
    PushDown(d.node, d.region);
    return;
  }
}

void CM_UnlinkEntity(cm_entity_link_t *link) {
  uint16_t nodeIndex = link->areaNode;
  if (!nodeIndex) return;
  link->areaNode = 0;
  RemoveEntity(nodeIndex, g_areaAccess->entityNumber(link), link);
  for (;;) {
    area_node_t &node = Node(nodeIndex);
    if (node.entityHead || node.staticModelHead || node.children[0] || node.children[1]) break;
    node.entityContents = 0;
    if (nodeIndex == 1) break;
    const uint16_t parent = node.parentOrNextFree;
    ShapeChanged();
    node.parentOrNextFree = cm_areaTree.freeHead;
    cm_areaTree.freeHead = nodeIndex;
    area_node_t &up = Node(parent);
    for (uint16_t &child : up.children)
      if (child == nodeIndex) child = 0;
    nodeIndex = parent;
  }
  for (uint16_t n = nodeIndex; n; n = Node(n).parentOrNextFree) {
    area_node_t &node = Node(n);
    int contents = 0;
    for (uint16_t child : node.children)
      if (child) contents |= Node(child).entityContents;
    for (uint16_t e = node.entityHead; e; e = cm_areaLinks[e - 1].next)
      contents |= GameEntityContents(e - 1) | cm_areaLinks[e - 1].linkContents;
    node.entityContents = contents;
    if (n == 1) break;
  }
}

void CM_AreaEntities(cm_area_query_t *query) { AreaEntities_r(1, query); }

void CM_ClipMoveToEntities_r(cm_area_clip_t *clip, int nodeIndex, const float *p1, const float *p2) {
  const auto visit = [clip](int entnum, const cm_area_link_t &) { clip->traceEntity(clip, entnum); };
  CM_ClipMoveToEntitiesWith(visit, CM_EveryEntity{}, clip->contentmask, clip->extents, clip->trace, nodeIndex, p1, p2);
}

void CM_PointTraceToEntities_r(cm_area_clip_t *clip, int nodeIndex, const float *p1, const float *p2) {
  const auto visit = [clip](int entnum, const cm_area_link_t &) { clip->traceEntity(clip, entnum); };
  CM_PointTraceToEntitiesWith(visit, CM_EveryEntity{}, clip->contentmask, clip->trace, nodeIndex, p1, p2);
}

int CM_ClipToAreaEntities_r(cm_area_clip_t *clip, int nodeIndex, const float *p1, const float *p2) {
  const auto visit = [clip](int entnum) { return clip->sightEntity(clip, entnum); };
  return CM_ClipToAreaEntitiesWith(visit, clip->contentmask, clip->extents, nodeIndex, p1, p2);
}

int CM_SightTraceToAreaEntities_r(cm_area_clip_t *clip, int nodeIndex, const float *p1, const float *p2) {
  const auto visit = [clip](int entnum) { return clip->sightEntity(clip, entnum); };
  return CM_SightTraceToAreaEntitiesWith(visit, clip->contentmask, nodeIndex, p1, p2);
}

void CM_PointTraceStaticModels(const float *start, const float *end, int mask, trace_t *results) {
  if (!(Node(1).staticContents & mask)) return;
  const float p1[4] = {start[0], start[1], start[2], 0.0f};
  const float p2[4] = {end[0], end[1], end[2], results->fraction};
  PointTraceStaticModels_r(1, start, end, mask, p1, p2, results);
}

int CM_PointSightTraceStaticModels(const float *start, const float *end, int mask) {
  if (!(Node(1).staticContents & mask)) return 1;
  return PointSightStaticModels_r(1, start, end, mask, start, end);
}
