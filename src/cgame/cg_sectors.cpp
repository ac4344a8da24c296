// The client's sector tree and its traces: every linked client entity sits in a two-dimensional
// kd-tree of sectors, so that a trace tests only the entities of the nodes it passes; traces of the
// world and the client's own entities (not the server's), area queries, sight tests that skip the
// occlusion override volumes, the water height, and the client row of the shared movement rules.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cgame/cg_entities.h"
#include "gfx/gfx_public.h"
#include "worldobjects/worldobjects_public.h"

// Keeps linked client entities in a tree of map sectors and answers movement, sight and area
// questions from it. Linking turns an entity's radius into a flat box, descends to the deepest
// node whose split the box does not cross, then pushes the node's entities further down. A full
// trace clips against the world first and then walks the tree with the same result, whose
// shrinking fraction makes later tests accept nearer hits only. Nodes and entities are joined by
// indices, 0 meaning none, so CG_ClearSectorTree must have built the root and the free list before
// the first link. The sight tests use world brushes and occlusion volumes instead of the tree.
cg_sector_tree_t cg_sectorTrees[CG_MAX_LOCAL_CLIENTS];
// One record per entity number. The next field chains the entities of one node as number + 1, node
// is 0 while the entity is unlinked, and mins and maxs keep the box it was linked with, which
// PushDown reads instead of the current pose.
cg_entity_link_t cg_entityLinks[CG_MAX_LOCAL_CLIENTS][CG_ALL_ENTITIES];
// The order of the volumes matters twice: the index breaks ties between crossings, and a sight
// test stops collecting at CG_MAX_OCCLUSION_CROSSINGS, so the volumes further back are the ones
// left out.
std::vector<cg_occlusion_volume_t> cg_occlusionVolumes;

namespace {

// A child is made only when the longer side of its region exceeds this. A 1024 by 1024 region may
// split into 512 by 1024 halves, but such a half may not split again, as its children would be 512
// by 512.
constexpr float MIN_SECTOR_EXTENT = 512.0f;
constexpr int CONTENTS_BODY = 0x2000000;
constexpr int CONTENTS_ACTOR = 0x8000;
constexpr int CONTENTS_ACTOR_CORPSE = 0x4000000;
constexpr int CONTENTS_WATER = 0x20;
constexpr int MASK_WORLD = 0x810011;
constexpr int EF_NONSOLID_BMODEL = 0x1;
constexpr int SURF_HITBOX = 7;

// The local client whose records and tree the traces read: the frame runs one at a time.
int ActiveClient() { return 0; }

// A brush model's index comes from the network: outside the map's submodels it names none.
bool ValidBrushModel(const centity_t *cent) {
  // Index 0 is refused as well as negative ones. With 5 submodels the indices 1 to 4 pass.
  return cent->nextState.index > 0 && static_cast<uint32_t>(cent->nextState.index) < cm.numSubmodels;
}

// Neither accessor checks its arguments, so an entity number from outside must pass a range test
// first, as in CG_IsEntityLinked and CG_LinkEntity.
cg_sector_tree_t &Tree(int lc) { return cg_sectorTrees[lc]; }
cg_entity_link_t &Link(int lc, int n) { return cg_entityLinks[lc][n]; }

// The part of the map plane that a node covers. Nodes store just their split, so the region is
// rebuilt from the world's bounds on the way down and handed along with the node.
struct region_t {
  float mins[2];
  float maxs[2];
};

// The 2-D box of the entity for the tree and its radius; false when it cannot be linked.
bool EntitySectorBox(int lc, int n, float *mins, float *maxs, float *radius) {
  centity_t *cent = CG_GetClientEntity(lc, n);
  if (!cent) return false;
  float r;
  // A model's radius wins over the packed solid, so an entity that has both is linked by its
  // model.
  if (const DObj *obj = Com_GetClientDObj(n, lc)) {
    r = DObjGetRadius(obj);
  } else if (cent->nextState.solid && (!CG_IsBrushModel(cent) || ValidBrushModel(cent))) {
    vec3_t bmins, bmaxs;
    if (CG_IsBrushModel(cent)) CM_ModelBounds(cent->nextState.index, bmins, bmaxs);
    else CG_UnpackSolid(cent->nextState.solid, bmins, bmaxs);
    // Taking the larger magnitude on each axis gives the distance to the farthest corner, which
    // covers the box however it is turned. A box of -15..15, -15..15, 0..70 gives the square root
    // of 225 + 225 + 4900, about 73.
    float sq = 0.0f;
    for (int i = 0; i < 3; ++i) {
      const float m = std::max(std::fabs(bmins[i]), std::fabs(bmaxs[i]));
      sq += m * m;
    }
    r = std::sqrt(sq);
  } else {
    return false;
  }
  // Height plays no part in the tree: the third axis is left to the tests of the single entities.
  for (int i = 0; i < 2; ++i) {
    mins[i] = cent->pose.origin[i] - r;
    maxs[i] = cent->pose.origin[i] + r;
  }
  if (radius) *radius = r;
  return true;
}

// Takes the head of the free list, or returns 0 when no node is left; the caller then leaves the
// entity in the larger node. The new node is not yet known to its parent, so the caller must store
// it as high or low.
uint16_t AllocNode(cg_sector_tree_t &tree, uint16_t parent, const region_t &region) {
  const uint16_t node = tree.freeHead;
  if (!node) return 0;
  cg_sector_t &s = tree.nodes[node];
  // Unused nodes are chained through their parent field, so the head has to move on before parent
  // is overwritten below.
  tree.freeHead = s.parent;
  const float ex = region.maxs[0] - region.mins[0], ey = region.maxs[1] - region.mins[1];
  // The longer side is cut in half, with y taken on a tie. A region 2048 wide and 1024 deep is
  // split on x, into two squares.
  s.axis = ey >= ex ? 1 : 0;
  s.split = 0.5f * (region.mins[s.axis] + region.maxs[s.axis]);
  s.parent = parent;
  s.high = s.low = 0;
  s.firstEntity = 0;
  return node;
}

// Keeps the node's list sorted by entity number, so the order of tests within a node does not
// depend on the order of linking. The entity must be in no list yet: inserted a second time into
// the same node, it would become its own successor and the list would never end.
void InsertIntoNode(int lc, uint16_t node, int n) {
  cg_sector_t &s = Tree(lc).nodes[node];
  uint16_t *at = &s.firstEntity;
  while (*at && *at - 1 < n) at = &Link(lc, *at - 1).next;
  Link(lc, n).next = *at;
  *at = static_cast<uint16_t>(n + 1);
  Link(lc, n).node = node;
}

// Follows the link that points at the entity rather than the entity itself, so the head of the
// list needs no case of its own. The stored box stays in the record, which lets PushDown take an
// entity out and put it into a child without measuring it again.
void RemoveFromNode(int lc, int n) {
  cg_entity_link_t &link = Link(lc, n);
  uint16_t *at = &Tree(lc).nodes[link.node].firstEntity;
  while (*at && *at - 1 != n) at = &Link(lc, *at - 1).next;
  if (*at) *at = link.next;
  link.next = 0;
  link.node = 0;
}

// Finds the deepest existing node that holds the box and makes none. The region must come in as
// the world's and leaves as that of the returned node. With a split at 0, a box from 100 to 160
// goes high, while one from -20 to 40, or one that just touches 0, stays where it is.
uint16_t Descend(int lc, const float *mins, const float *maxs, region_t *region) {
  cg_sector_tree_t &tree = Tree(lc);
  uint16_t node = 1;
  for (;;) {
    const cg_sector_t &s = tree.nodes[node];
    uint16_t child;
    region_t next = *region;
    if (s.split < mins[s.axis]) {
      child = s.high;
      next.mins[s.axis] = s.split;
    } else if (s.split > maxs[s.axis]) {
      child = s.low;
      next.maxs[s.axis] = s.split;
    } else {
      return node;
    }
    // The region is narrowed only after the child is known to exist. Otherwise the caller would
    // get a node paired with half of its region, and PushDown would compute wrong children from
    // it.
    if (!child) return node;
    *region = next;
    node = child;
  }
}

// Moves the node's entities that lie wholly on one side of its split into that child, making the
// child when its region is large enough and a node is free; then on down.
void PushDown(int lc, uint16_t node, const region_t &region) {
  cg_sector_tree_t &tree = Tree(lc);
  uint16_t at = tree.nodes[node].firstEntity;
  while (at) {
    const int n = at - 1;
    // The successor is read before the entity moves, because RemoveFromNode clears its next field
    // and InsertIntoNode ties it into another list.
    at = Link(lc, n).next;
    const cg_entity_link_t &link = Link(lc, n);
    cg_sector_t &s = tree.nodes[node];
    const int axis = s.axis;
    bool high;
    if (s.split < link.mins[axis]) high = true;
    else if (s.split > link.maxs[axis]) high = false;
    else continue;
    region_t childRegion = region;
    if (high) childRegion.mins[axis] = s.split;
    else childRegion.maxs[axis] = s.split;
    uint16_t child = high ? s.high : s.low;
    if (!child) {
      const float ex = childRegion.maxs[0] - childRegion.mins[0], ey = childRegion.maxs[1] - childRegion.mins[1];
      // Too small a region to divide: the entity stays in this node, where a trace still finds it.
      if (std::max(ex, ey) <= MIN_SECTOR_EXTENT) continue;
      child = AllocNode(tree, node, childRegion);
      if (!child) continue;
      if (high) tree.nodes[node].high = child;
      else tree.nodes[node].low = child;
    }
    RemoveFromNode(lc, n);
    InsertIntoNode(lc, child, n);
    // The recursion goes on with the child's own split and ends when no entity there lies wholly
    // on one side, when the regions become too small or when the nodes run out.
    PushDown(lc, child, childRegion);
  }
}

// Climbs from a node that lost an entity towards the root, returning nodes that hold neither
// entities nor children, and stops at the first one still in use. The root, node 1, is never
// freed.
void FreeEmptyNodes(int lc, uint16_t node) {
  cg_sector_tree_t &tree = Tree(lc);
  while (node > 1) {
    cg_sector_t &s = tree.nodes[node];
    if (s.firstEntity || s.high || s.low) return;
    // The parent is saved first, as the same field becomes the free list's link a few lines down.
    // Clearing the parent's child index keeps a later descent from entering a freed node.
    const uint16_t parent = s.parent;
    cg_sector_t &p = tree.nodes[parent];
    if (p.high == node) p.high = 0;
    if (p.low == node) p.low = 0;
    s.parent = tree.freeHead;
    tree.freeHead = node;
    node = parent;
  }
}

// The starting region for Descend, taken from the bounds stored when the tree was cleared.
region_t WorldRegion(int lc) {
  const cg_sector_tree_t &tree = Tree(lc);
  return {{tree.mins[0], tree.mins[1]}, {tree.maxs[0], tree.maxs[1]}};
}

}  // namespace

// The server packs x = maxs x, d = 1 - mins z, u = maxs z + 32; the client's box lies one unit
// inside that box on every side. A player's place reaches the client rounded to whole units while the
// server collides with its exact place, so the smaller box keeps a player the server put against
// another from starting inside the client's box of it (and then walking through it).
void CG_UnpackSolid(int solid, float *mins, float *maxs) {
  // A server box 15 wide to each side, from 0 to 70 in height, arrives as x = 15, d = 1 and u =
  // 102. It unpacks to -14..14 on both flat axes and 1..69 in height.
  const float x = static_cast<float>(solid & 0xff);
  const float d = static_cast<float>((solid >> 8) & 0xff);
  const float u = static_cast<float>((solid >> 16) & 0xff);
  mins[0] = mins[1] = 1.0f - x;
  mins[2] = 2.0f - d;
  maxs[0] = maxs[1] = x - 1.0f;
  maxs[2] = u - 33.0f;
}

// Forgets every link of the client and starts an empty tree over the loaded world. It has to run
// after the collision map is loaded: without submodels the bounds stay zero and the root's split
// is 0.
void CG_ClearSectorTree(int lc) {
  memset(cg_entityLinks[lc], 0, sizeof(cg_entityLinks[lc]));
  cg_sector_tree_t &tree = Tree(lc);
  memset(&tree, 0, sizeof(tree));
  if (cm.numSubmodels > 0) CM_ModelBounds(CLIPHANDLE_WORLD, tree.mins, tree.maxs);
  // Nodes from 2 up form the free list, each naming the next one as its parent and the last one
  // naming 0. Node 0 is kept out of it because 0 means no node, and node 1 because it is the root.
  for (int i = 2; i < CG_SECTOR_NODES; ++i) tree.nodes[i].parent = static_cast<uint16_t>(i + 1 < CG_SECTOR_NODES ? i + 1 : 0);
  tree.freeHead = 2;
  cg_sector_t &root = tree.nodes[1];
  // The root does not come from AllocNode, so the same choice of axis and split is made for it
  // here.
  const float ex = tree.maxs[0] - tree.mins[0], ey = tree.maxs[1] - tree.mins[1];
  root.axis = ey >= ex ? 1 : 0;
  root.split = 0.5f * (tree.mins[root.axis] + tree.maxs[root.axis]);
}

bool CG_IsEntityLinked(int lc, int n) { return n >= 0 && n < CG_ALL_ENTITIES && Link(lc, n).node != 0; }

// A true answer is no promise of a link: for an entity without a model, CG_LinkEntity still
// refuses a brush model whose index names no submodel.
bool CG_EntityCanLink(int lc, int n) {
  const centity_t *cent = CG_GetClientEntity(lc, n);
  return cent && (cent->nextState.solid || Com_GetClientDObj(n, lc));
}

// Links an entity or moves it after its pose has changed; it may be called again for one already
// linked. The box comes from the pose at the time of the call, so an entity that moves without a
// new call is still looked up at its old place.
void CG_LinkEntity(int lc, int n) {
  if (n < 0 || n >= CG_ALL_ENTITIES) return;
  float mins[2], maxs[2];
  if (!EntitySectorBox(lc, n, mins, maxs, nullptr)) {
    // An entity that lost its model and its solid has no box any more, so an earlier link has to
    // go too.
    CG_UnlinkEntity(lc, n);
    return;
  }
  region_t region = WorldRegion(lc);
  uint16_t node = Descend(lc, mins, maxs, &region);
  cg_entity_link_t &link = Link(lc, n);
  // Unlinking can free nodes, and an empty ancestor that Descend has just returned may be among
  // them. The descent is therefore repeated on the tree as it stands afterwards. An entity that
  // stays in its node keeps its place in the list and just gets the new box.
  if (link.node && link.node != node) {
    CG_UnlinkEntity(lc, n);
    region = WorldRegion(lc);
    node = Descend(lc, mins, maxs, &region);
  }
  if (!link.node) InsertIntoNode(lc, node, n);
  // The box must be stored before PushDown, which decides by the record and not by the local
  // arrays.
  memcpy(link.mins, mins, sizeof(link.mins));
  memcpy(link.maxs, maxs, sizeof(link.maxs));
  PushDown(lc, node, region);
}

void CG_UnlinkEntity(int lc, int n) {
  if (!CG_IsEntityLinked(lc, n)) return;
  // The node number is read first, since RemoveFromNode sets it to 0 and FreeEmptyNodes needs to
  // know where to begin.
  const uint16_t node = Link(lc, n).node;
  RemoveFromNode(lc, n);
  FreeEmptyNodes(lc, node);
}

// The contents of an entity's solid, not of its model. A brush model answers with its own brushes
// and terrain, and a bad index gives 0, which matches no mask; the others answer by entity type.
int CG_GetEntityContents(const centity_t *cent) {
  if (CG_IsBrushModel(cent)) {
    if (!ValidBrushModel(cent)) return 0;
    const col_submodel_t *model = CM_ClipHandleToModel(cent->nextState.index);
    return model->leaf.brushContents | model->leaf.terrainContents;
  }
  switch (cent->nextState.eType) {
    case ET_PLAYER:
      return CONTENTS_BODY;
    case ET_ACTOR:
      return CONTENTS_ACTOR;
    case ET_ACTOR_CORPSE:
      return CONTENTS_ACTOR_CORPSE;
    default:
      return 1;
  }
}

// Joins the contents of all the models with a bit for the living kind. Corpses get the same bit as
// the living here, while CG_GetEntityContents gives an actor's corpse a bit of its own.
int CG_GetEntityModelContents(const DObj *obj, const centity_t *cent) {
  int contents = 0;
  for (int i = 0; i < obj->modelCount; ++i) contents |= XModelGetContents(obj->models[i]);
  const int type = cent->nextState.eType;
  if (type == ET_PLAYER || type == ET_PLAYER_CORPSE) contents |= CONTENTS_BODY;
  if (type == ET_ACTOR || type == ET_ACTOR_CORPSE) contents |= CONTENTS_ACTOR;
  return contents;
}

// Adds the entities whose models match the mask and whose radius reaches the query box. It
// recurses into the high side and loops on with the low side. Entities without a model are passed
// over, even when they are solid.
void CG_ClipEntitiesInSectors(int lc, int node, cg_area_query_t *q) {
  const cg_sector_tree_t &tree = Tree(lc);
  while (node) {
    const cg_sector_t &s = tree.nodes[node];
    for (uint16_t at = s.firstEntity; at; at = Link(lc, at - 1).next) {
      const int n = at - 1;
      const DObj *obj = Com_GetClientDObj(n, lc);
      const centity_t *cent = CG_GetClientEntity(lc, n);
      if (!obj || !(CG_GetEntityModelContents(obj, cent) & q->contentMask)) continue;
      // The tree sorted by x and y alone and by the pose at link time, so the cube about the
      // current origin is compared on all three axes. Touching counts as an overlap.
      const float r = DObjGetRadius(obj);
      bool overlaps = true;
      for (int i = 0; i < 3; ++i)
        overlaps = overlaps && cent->pose.origin[i] - r <= q->maxs[i] && cent->pose.origin[i] + r >= q->mins[i];
      if (!overlaps) continue;
      // A full list ends the query without a sign of its own: a count equal to the capacity may
      // mean that entities were left out.
      if (q->count >= q->capacity) return;
      q->list[q->count++] = n;
    }
    if (!s.high && !s.low) return;
    // A child holds boxes strictly on its side of the split, so a query box wholly beyond the
    // split needs one child, and one that spans it needs both.
    if (q->mins[s.axis] > s.split) node = s.high;
    else if (q->maxs[s.axis] < s.split) node = s.low;
    else if (q->mins[s.axis] == q->maxs[s.axis]) return;  // flat on the split plane
    else {
      CG_ClipEntitiesInSectors(lc, s.high, q);
      if (q->count >= q->capacity) return;
      node = s.low;
    }
  }
}

// ---- traces ----
namespace {

// What one trace carries through the walk. The result is shared by the tests: its fraction is the
// nearest hit so far, and a hit further on has to beat it.
struct trace_ctx_t {
  int lc;
  trace_t *results;
  vec3_t start;
  vec3_t end;
  vec3_t mins;
  vec3_t maxs;
  vec3_t extent;  // the box's half size (box traces); the segment runs through the box centre
  // The segment of the box's centre and the box about it, as the server traces an entity's box.
  vec3_t centreStart;
  vec3_t centreEnd;
  vec3_t halfMins;
  vec3_t halfMaxs;
  bool point;
  int contentMask;
  bool useModels;
  cg_trace_skip_t skip;
};

// The pass entity is skipped in any case. The two further rules apply only once a base entity is
// named, so the parent of an unnamed base is not skipped.
bool Skipped(const trace_ctx_t &c, int n) {
  if (n == c.skip.passEntity) return true;
  if (c.skip.baseEntity == ENTITYNUM_NONE) return false;
  if (c.skip.skipSelf && n == c.skip.baseEntity) return true;
  return c.skip.skipParent && n == c.skip.parentEntity;
}

// Whether the segment meets the box [mins, maxs] grown by the trace's extent before the fraction.
bool SegmentMeets(const trace_ctx_t &c, const float *mins, const float *maxs) {
  TraceExtents e;
  Vec3Copy(c.start, e.start);
  Vec3Copy(c.end, e.end);
  CM_CalcTraceInvDelta(&e);
  vec3_t lo, hi;
  for (int i = 0; i < 3; ++i) {
    lo[i] = mins[i] - c.extent[i];
    hi[i] = maxs[i] + c.extent[i];
  }
  // CM_TraceBox answers true for a miss, hence the negation. Handing it the best fraction so far
  // also rejects boxes that lie behind a hit already found.
  return !CM_TraceBox(&e, lo, hi, c.results->fraction);
}

// Replaces the whole result by the nearer hit. The caller has done the comparing, and an earlier
// start inside something solid is merged in first, as the copy would lose it.
void TakeHit(trace_ctx_t &c, trace_t &local, int n) {
  local.hitType = TRACE_HITTYPE_ENTITY;
  local.hitId = static_cast<uint16_t>(n);
  local.material = nullptr;
  local.startsolid |= c.results->startsolid;
  *c.results = local;
}

// A trace of the entity's packed or brush solid; whether the entity was hit.
void TestSolid(trace_ctx_t &c, int n, const centity_t *cent) {
  const bool bmodel = CG_IsBrushModel(cent);
  if (bmodel && ((cent->nextState.lerp.eFlags & EF_NONSOLID_BMODEL) || !ValidBrushModel(cent))) return;
  const int contents = CG_GetEntityContents(cent);
  // Comparing contents first spares the bounds and the trace for an entity the mask does not ask
  // for.
  if (!(contents & c.contentMask)) return;
  vec3_t bmins, bmaxs;
  if (bmodel) CM_ModelBounds(cent->nextState.index, bmins, bmaxs);
  else CG_UnpackSolid(cent->nextState.solid, bmins, bmaxs);
  float sq = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float m = std::max(std::fabs(bmins[i]), std::fabs(bmaxs[i]));
    sq += m * m;
  }
  const float r = std::sqrt(sq);
  // A cube with the radius of the farthest corner holds the solid at any angle, so a turned brush
  // model is never rejected by this quick test of its bounds.
  vec3_t cubeMins, cubeMaxs;
  for (int i = 0; i < 3; ++i) {
    cubeMins[i] = cent->pose.origin[i] - r;
    cubeMaxs[i] = cent->pose.origin[i] + r;
  }
  if (!SegmentMeets(c, cubeMins, cubeMaxs)) return;
  trace_t local = {};
  // The local result starts at the best fraction, so the trace below has to find something nearer
  // to lower it.
  local.fraction = c.results->fraction;
  local.partBone = 254;
  // A brush model can be turned, so it is traced with its origin and angles; a packed box is
  // always upright and is only moved to its origin.
  if (bmodel) {
    CM_TransformedBoxTrace(&local, c.centreStart, c.centreEnd, c.halfMins, c.halfMaxs, cent->nextState.index,
                           c.contentMask, cent->pose.origin, cent->pose.angles);
  } else {
    CM_TraceUnturnedBoxModel(&local, c.centreStart, c.centreEnd, c.halfMins, c.halfMaxs, bmins, bmaxs, contents,
                             c.contentMask, cent->pose.origin);
  }
  // Being wholly inside counts even when the fraction is no smaller. Otherwise the hit must be
  // strictly nearer, so of two equal hits the one tested first stays, which within one node is the
  // lower entity number.
  if (local.allsolid || local.fraction < c.results->fraction) {
    local.partName = 0;
    local.partBone = 254;
    TakeHit(c, local, n);
  } else if (local.startsolid) {
    // Starting inside a box the move leaves: reported, so that the movement's body rule sees it.
    c.results->startsolid = 1;
    c.results->contents |= local.contents;
    // The entity is named only while nothing has been hit, so that a real hit keeps its own
    // number.
    if (c.results->fraction == 1.0f) {
      c.results->hitType = TRACE_HITTYPE_ENTITY;
      c.results->hitId = static_cast<uint16_t>(n);
    }
  }
}

const uint8_t *HitPriorities() {
  // Filled once, on the first call. All 256 entries hold the same priority, so no part is
  // preferred to another by its rank.
  static uint8_t table[256];
  static const bool filled = [] {
    memset(table, 2, sizeof(table));
    return true;
  }();
  (void)filled;
  return table;
}

// A point trace against the instance: its hit volumes, or its models' collision.
void TestModel(trace_ctx_t &c, int n, centity_t *cent, DObj *obj) {
  const int type = cent->nextState.eType;
  // The count is tested first, so an instance without models is not asked for its collision.
  const bool hasCollision = obj->modelCount && DObjGetModelCollision(obj) != nullptr;
  const bool hitVolumes = type == ET_PLAYER || type == ET_PLAYER_CORPSE || type == ET_ACTOR ||
                          type == ET_ACTOR_CORPSE || (cent->nextState.surfType == SURF_HITBOX && !hasCollision) ||
                          cent->pose.isRagdoll;
  int contents;
  vec3_t boxMins, boxMaxs;
  if (hitVolumes) {
    // Hit volumes count as this one contents bit for players and actors alike, so a mask without
    // it passes through both.
    contents = CONTENTS_ACTOR;
    // A fixed box stands in for the radius here: 36 to each side, 10 below the origin and 72
    // above. A ragdoll gets 54 to each side and 32 below.
    const float lo[3] = {cent->pose.isRagdoll ? -54.0f : -36.0f, cent->pose.isRagdoll ? -54.0f : -36.0f,
                         cent->pose.isRagdoll ? -32.0f : -10.0f};
    const float hi[3] = {cent->pose.isRagdoll ? 54.0f : 36.0f, cent->pose.isRagdoll ? 54.0f : 36.0f, 72.0f};
    Vec3Add(cent->pose.origin, lo, boxMins);
    Vec3Add(cent->pose.origin, hi, boxMaxs);
  } else {
    contents = CG_GetEntityModelContents(obj, cent);
    // A model with neither contents nor collision would match no mask, so it is given a bit by
    // which it can still be asked for.
    if (!contents && !hasCollision) contents = 0x2000;
    const float r = DObjGetRadius(obj);
    for (int i = 0; i < 3; ++i) {
      boxMins[i] = cent->pose.origin[i] - r;
      boxMaxs[i] = cent->pose.origin[i] + r;
    }
  }
  // Both tests come before the posing, which draws on skeleton memory that can run out within a
  // frame.
  if (!(contents & c.contentMask) || !SegmentMeets(c, boxMins, boxMaxs)) return;
  DObjTrace_s t;
  if (!CG_TraceDObjPosed(c.lc, obj, cent, c.start, c.end, c.contentMask, hitVolumes, c.results->fraction, &t)) return;
  trace_t local = {};
  CG_TraceResultFromDObj(t, contents, &local);
  // No comparison is needed here: CG_TraceDObjPosed has returned true only for a hit nearer than
  // the shared fraction.
  TakeHit(c, local, n);
}

void TestEntity(trace_ctx_t &c, int n) {
  if (Skipped(c, n)) return;
  // Client-side entities are hit by point traces only.
  if (!c.point && n >= CG_MAX_ENTITIES) return;
  centity_t *cent = CG_GetClientEntity(c.lc, n);
  DObj *obj = Com_GetClientDObj(n, c.lc);
  if (c.point) {
    // With models asked for, an entity that has one is judged by it alone: a line that passes
    // between the limbs does not fall back to the solid box.
    if (c.useModels && obj) TestModel(c, n, cent, obj);
    else if (cent->nextState.solid) TestSolid(c, n, cent);
    return;
  }
  if (cent->nextState.lerp.eFlags & EF_NONSOLID_BMODEL) return;
  // A model's own collision reaches box traces through the collision world's model form, which
  // the animated models do not hand out yet: every entity meets a box by its solid.
  if (cent->nextState.solid) TestSolid(c, n, cent);
}

void TestNode(trace_ctx_t &c, uint16_t node) {
  for (uint16_t at = Tree(c.lc).nodes[node].firstEntity; at; at = Link(c.lc, at - 1).next) {
    TestEntity(c, at - 1);
    // At fraction 0 or wholly inside something, no later entity could improve the result.
    if (c.results->fraction == 0.0f || c.results->allsolid) return;
  }
}

// Follows the segment from p1 to p2 down the tree. The two fractions are the places of those
// points on the whole trace, so they can be compared with the result. A piece that begins at or
// beyond the best hit is dropped at once.
void Walk(trace_ctx_t &c, uint16_t node, float startFrac, float endFrac, const float *p1, const float *p2) {
  while (node) {
    if (startFrac >= c.results->fraction || c.results->fraction == 0.0f || c.results->allsolid) return;
    // The node's own entities may lie across the split or not have moved down at all, so they are
    // tested whichever side comes next. A hit among them shortens the trace before the children
    // are entered.
    TestNode(c, node);
    const cg_sector_t &s = Tree(c.lc).nodes[node];
    if (!s.high && !s.low) return;
    const int axis = s.axis;
    const float offset = c.extent[axis];
    const float t1 = p1[axis] - s.split, t2 = p2[axis] - s.split;
    // The box's half size widens the split: a side is left out only when the box stays clear of it
    // along the whole piece.
    if (t1 - offset > 0.0f && t2 - offset > 0.0f) {
      node = s.high;
      continue;
    }
    if (t1 + offset < 0.0f && t2 + offset < 0.0f) {
      node = s.low;
      continue;
    }
    // Crossing: the low side holds boxes wholly below the split, the high side wholly above. The
    // near side is walked first, each with the piece of the segment that can reach it.
    float lowStart = 0.0f, lowEnd = 1.0f, highStart = 0.0f, highEnd = 1.0f;
    // Take a half size of 16 and a move from -100 to 100 about the split. The low side gets 0 to
    // 116/200 = 0.58 and the high side 84/200 = 0.42 to 1; they overlap where the box straddles
    // the split. A move along the split gives both sides the whole piece.
    if (t1 != t2) {
      const float toLow = (offset - t1) / (t2 - t1);   // where t - offset crosses 0
      const float toHigh = (-offset - t1) / (t2 - t1);  // where t + offset crosses 0
      if (t2 > t1) {
        lowEnd = std::clamp(toLow, 0.0f, 1.0f);
        highStart = std::clamp(toHigh, 0.0f, 1.0f);
      } else {
        lowStart = std::clamp(toLow, 0.0f, 1.0f);
        highEnd = std::clamp(toHigh, 0.0f, 1.0f);
      }
    }
    // The arguments a and b are fractions of this piece and are turned into fractions of the whole
    // trace. In a piece from 0.5 to 1, a = 0.42 becomes 0.71.
    auto piece = [&](uint16_t child, float a, float b) {
      if (!child || a > b) return;
      vec3_t q1, q2;
      Vec3Lerp(p1, p2, a, q1);
      Vec3Lerp(p1, p2, b, q2);
      Walk(c, child, startFrac + (endFrac - startFrac) * a, startFrac + (endFrac - startFrac) * b, q1, q2);
    };
    // A hit on the near side lowers the fraction, and Walk then drops the far side if its piece
    // begins behind that hit.
    if (t1 < t2) {
      piece(s.low, lowStart, lowEnd);
      piece(s.high, highStart, highEnd);
    } else {
      piece(s.high, highStart, highEnd);
      piece(s.low, lowStart, lowEnd);
    }
    return;
  }
}

// Fills the context for the walk. The result must already hold the world's trace, since its
// fraction is the limit that the entity tests start from.
void SetupContext(trace_ctx_t &c, trace_t *results, const float *start, const float *mins, const float *maxs,
                  const float *end, int contentMask, bool useModels, const cg_trace_skip_t &skip) {
  c.lc = ActiveClient();
  c.results = results;
  Vec3Copy(start, c.start);
  Vec3Copy(end, c.end);
  Vec3Copy(mins, c.mins);
  Vec3Copy(maxs, c.maxs);
  // Equal corners make a point trace, even when they are not zero, and then the centre offset is 0
  // as well.
  c.point = Vec3Equal(mins, maxs);
  for (int i = 0; i < 3; ++i) {
    // For a box from -15, -15, 0 to 15, 15, 70 the half size is 15, 15, 35 and the centre lies 35
    // up. A start at height 100 becomes 135, with the box reaching 35 to either side of it.
    c.extent[i] = c.point ? 0.0f : 0.5f * (maxs[i] - mins[i]);
    const float centre = c.point ? 0.0f : 0.5f * (maxs[i] + mins[i]);
    c.centreStart[i] = start[i] + centre;
    c.centreEnd[i] = end[i] + centre;
    c.halfMins[i] = -c.extent[i];
    c.halfMaxs[i] = c.extent[i];
  }
  c.contentMask = contentMask;
  c.useModels = useModels;
  c.skip = skip;
}

void TraceWorldFirst(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                     int contentMask, const cm_collision_item_t *items, int itemCount) {
  BG_TraceWorldFirst(results, start, mins, maxs, end, contentMask, items, itemCount);
}

// The sweep's centre and the extents around it.
void WalkSegment(trace_ctx_t &c) {
  vec3_t p1, p2;
  for (int i = 0; i < 3; ++i) {
    const float centre = c.point ? 0.0f : 0.5f * (c.mins[i] + c.maxs[i]);
    p1[i] = c.start[i] + centre;
    p2[i] = c.end[i] + centre;
  }
  // Starting at the root with the whole move makes the walk's fractions directly comparable with
  // the result's.
  Walk(c, 1, 0.0f, 1.0f, p1, p2);
}

}  // namespace

// Poses the bones the trace needs, traces in the skeleton's own space and answers whether
// something nearer than the given fraction was hit. The details in t count only when the answer is
// true.
bool CG_TraceDObjPosed(int localClientNum, DObj *obj, centity_t *cent, const float *start, const float *end,
                       int contentMask, bool hitVolumes, float fraction, DObjTrace_s *t) {
  uint32_t bones[4];
  if (hitVolumes) DObjGetTraceBones(obj, bones);
  else DObjGetSurfaceTraceBones(obj, contentMask, bones);
  // Out of skeleton memory this frame: the model cannot be posed, so it is not hit.
  if (!CG_DObjCalcSkeletonForRender(obj, bones, &cent->pose)) return false;
  // The skeleton is posed about its own origin, so the segment is shifted by it. A mere shift
  // leaves the fraction and the normal valid for the world.
  const float *origin = CG_SkeletonOrigin(localClientNum);
  vec3_t s, e;
  Vec3Sub(start, origin, s);
  Vec3Sub(end, origin, e);
  *t = DObjTrace_s{};
  t->fraction = fraction;
  t->localBoneIndex = 254;
  if (hitVolumes) DObjTraceLine(obj, s, e, HitPriorities(), t);
  else DObjTraceLineSurfaces(t, obj, s, e, contentMask);
  return t->fraction < fraction;
}

// Copies a model hit into an ordinary result. The contents come from the caller, and startsolid
// and allsolid are not written, so the result should be zeroed beforehand, as TestModel does.
void CG_TraceResultFromDObj(const DObjTrace_s &t, int contents, trace_t *out) {
  out->fraction = t.fraction;
  Vec3Copy(t.normal, out->normal);
  out->surfaceFlags = t.surfaceFlags;
  out->contents = contents;
  out->modelIndex = t.modelIndex;
  out->partName = t.partName;
  out->partGroup = t.partGroup;
  out->partBone = static_cast<uint16_t>(t.localBoneIndex);
  // A normal of 0.7 or more upwards means a slope of up to about 45 degrees.
  out->walkable = out->normal[2] >= 0.7f;
}

// Runs the stages in a fixed order: world, static models, linked entities, dynamic entities. Each
// one receives the result of those before it and can only bring the hit nearer.
void CG_TraceWorldAndEntities(trace_t *results, const float *start, const float *mins, const float *maxs,
                              const float *end, int passEntityNum, int contentMask, bool useModels, bool staticModels,
                              bool, int, int, const cg_trace_skip_t *skip) {
  TraceWorldFirst(results, start, mins, maxs, end, contentMask, nullptr, 0);
  if (results->fraction == 0.0f) return;
  const cg_trace_skip_t defaults{passEntityNum, ENTITYNUM_NONE, -1, 1, 0};
  trace_ctx_t c;
  SetupContext(c, results, start, mins, maxs, end, contentMask, useModels, skip ? *skip : defaults);
  // The function's own argument overrides the pass entity in a skip record handed in by the
  // caller.
  c.skip.passEntity = passEntityNum;
  // Static models are tested by point traces alone; a box trace ignores the request for them.
  if (c.point && staticModels) {
    CM_PointTraceStaticModels(start, end, contentMask, results);
    if (results->fraction == 0.0f) return;
  }
  // Ropes belong to the physics world, which makes none yet.
  WalkSegment(c);
  if (results->fraction != 0.0f) {
    const float zero[3] = {0, 0, 0};
    DynEntCl_ClipMoveTrace(results, start, end, mins ? mins : zero, maxs ? maxs : zero, contentMask);
  }
}

// Entities are met by their solids here, and static models are left out. Dynamic entities still
// take part.
void CG_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              int passEntityNum, int contentMask, int worldA, int worldB) {
  CG_TraceWorldAndEntities(results, start, mins, maxs, end, passEntityNum, contentMask, false, false, false, worldA,
                           worldB, nullptr);
}

void CG_TraceWorld(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end) {
  TraceWorldFirst(results, start, mins, maxs, end, MASK_WORLD, nullptr, 0);
}

void CG_TraceWorldBox(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                      int contentMask) {
  TraceWorldFirst(results, start, mins, maxs, end, contentMask, nullptr, 0);
}

// Goes through the entity numbers instead of the tree, with the same test for each linked one.
// Static models and dynamic entities are not looked at.
void CG_TraceAllLinkedEntities(trace_t *results, const float *start, const float *mins, const float *maxs,
                               const float *end, int passEntityNum, int contentMask) {
  TraceWorldFirst(results, start, mins, maxs, end, contentMask, nullptr, 0);
  if (results->fraction == 0.0f) return;
  trace_ctx_t c;
  SetupContext(c, results, start, mins, maxs, end, contentMask, false, {passEntityNum, ENTITYNUM_NONE, -1, 1, 0});
  for (int n = 0; n < CG_ALL_ENTITIES; ++n) {
    if (!CG_IsEntityLinked(c.lc, n)) continue;
    TestEntity(c, n);
    if (results->fraction == 0.0f || results->allsolid) return;
  }
}

// Takes the higher of the renderer's water level and a water brush near the point. For a height of
// 100 with 50 above, the trace runs from 150 down to 95; a hit at 0.4 lies at 128 and wins over a
// level of 90, but not over one of 140.
float CG_GetWaterHeight(const float *point, float heightAbove) {
  const float h = R_GetWaterHeight(point);
  const float start[3] = {point[0], point[1], point[2] + heightAbove};
  const float end[3] = {point[0], point[1], point[2] - 5.0f};
  const float zero[3] = {0, 0, 0};
  trace_t trace;
  TraceWorldFirst(&trace, start, zero, zero, end, CONTENTS_WATER, nullptr, 0);
  if (trace.fraction < 1.0f) {
    const float hit = start[2] + trace.fraction * (end[2] - start[2]);
    if (hit >= h) return hit;
  }
  return h;
}

// ---- sight tests through the occlusion override volumes ----
bool CG_CrossingBefore(const cg_crossing_t &a, const cg_crossing_t &b) {
  // Ordered by entry and then by index, so volumes that begin at the same place sort the same way
  // each time.
  if (a.enter != b.enter) return a.enter < b.enter;
  return a.index < b.index;
}

namespace {

// One stretch of the segment against the world's brushes; blocked stores the brush in the cache.
bool StretchBlocked(int *cache, const float *a, const float *b, int mask, float *fraction) {
  const float zero[3] = {0, 0, 0};
  // The brush cached from an earlier test is offered first. An answer of 0 means clear; a negative
  // one blocks but names no brush to remember.
  const int hit = CM_BoxSightTrace(*cache, a, b, zero, zero, CLIPHANDLE_WORLD, mask);
  if (!hit) return false;
  *cache = hit > 0 ? hit : 0;
  // The sight test tells only whether the view is blocked, so a second trace finds where. If that
  // one reports no hit, the stretch counts as blocked at its beginning.
  trace_t t = {};
  t.fraction = 1.0f;
  CM_BoxTrace(&t, a, b, zero, zero, CLIPHANDLE_WORLD, mask);
  *fraction = t.fraction < 1.0f ? t.fraction : 0.0f;
  return true;
}

}  // namespace

// Tests the parts of the segment that lie outside the occlusion volumes and returns true at the
// first blocked one. When the view is clear, the fraction stays 1 and the cache is left at 0.
bool CG_TraceSplitAtCrossings(int *blockerCache, const float *start, const float *end, int contentMask,
                              trace_t *results) {
  results->fraction = 1.0f;
  const int cached = *blockerCache;
  *blockerCache = 0;
  // The range test drops a number that the loaded map has no brush for. A block by the remembered
  // brush reports fraction 0, not the place of the hit.
  if (cached > 0 && cached <= cm.numBrushes) {
    const float zero[3] = {0, 0, 0};
    if (CM_BoxSightTrace(cached, start, end, zero, zero, CLIPHANDLE_WORLD, contentMask) == cached) {
      *blockerCache = cached;
      results->fraction = 0.0f;
      return true;
    }
  }
  cg_crossing_t crossings[CG_MAX_OCCLUSION_CROSSINGS];
  int count = 0;
  TraceExtents e;
  Vec3Copy(start, e.start);
  Vec3Copy(end, e.end);
  CM_CalcTraceInvDelta(&e);
  for (size_t i = 0; i < cg_occlusionVolumes.size() && count < CG_MAX_OCCLUSION_CROSSINGS; ++i) {
    const cg_occlusion_volume_t &v = cg_occlusionVolumes[i];
    float enter = 0.0f, leave = 1.0f;
    // A true answer means the segment misses the volume. Otherwise enter and leave mark the part
    // of the segment inside it.
    if (CM_TraceBoxEnterLeave(v.mins, &leave, &enter, &e, v.maxs)) continue;
    crossings[count++] = {enter, leave, static_cast<int>(i)};
  }
  std::sort(crossings, crossings + count, CG_CrossingBefore);
  // Here t is the end of the part already dealt with. Volumes at 0.2..0.5 and 0.4..0.7 leave the
  // stretches 0..0.2 and 0.7..1: the second begins before t = 0.5, so nothing lies between them.
  float t = 0.0f;
  auto stretch = [&](float from, float to) {
    vec3_t a, b;
    Vec3Lerp(start, end, from, a);
    Vec3Lerp(start, end, to, b);
    float f = 1.0f;
    if (!StretchBlocked(blockerCache, a, b, contentMask, &f)) return false;
    // A hit is turned from a fraction of the stretch into one of the whole segment: halfway along
    // 0.7..1 is 0.85.
    results->fraction = from + (to - from) * f;
    return true;
  };
  for (int i = 0; i < count; ++i) {
    if (crossings[i].enter > t && stretch(t, crossings[i].enter)) return true;
    // The larger value is kept, so a volume nested in another does not move t back.
    t = std::max(t, crossings[i].leave);
  }
  if (t < 1.0f && stretch(t, 1.0f)) return true;
  return false;
}

bool CG_SoundOcclusionTrace(const float *start, const float *end, int contentMask, int *hint, bool *startSolid) {
  if (startSolid) *startSolid = false;
  if (!cm.inUse) return false;
  // A copy is handed on because the split trace clears its cache when the view is clear.
  int cache = hint ? *hint : 0;
  trace_t results;
  const bool blocked = CG_TraceSplitAtCrossings(&cache, start, end, contentMask, &results);
  // The hint keeps the last blocker: a clear fan trace between two blocked ones must not lose it.
  if (hint && blocked) *hint = cache;
  // Asked for separately, since the split trace does not report a start inside something solid.
  if (startSolid) *startSolid = (CM_PointContents(start, CLIPHANDLE_WORLD) & contentMask) != 0;
  return blocked;
}

// ---- the client row of the shared movement rules ----
void CG_PlayerTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount) {
  TraceWorldFirst(results, start, mins, maxs, end, contentMask, items, itemCount);
  // A start wholly inside the world ends the trace here. A fraction of 0 alone does not, but the
  // walk returns at once on it.
  if (results->allsolid) return;
  trace_ctx_t c;
  SetupContext(c, results, start, mins, maxs, end, contentMask, false, {passEntityNum, ENTITYNUM_NONE, -1, 1, 0});
  WalkSegment(c);
}

// Returns 0 for an entity that is absent or not valid and leaves out untouched, so the caller must
// test the answer before using the position.
int CG_GetEntityPosition(int localClientNum, int entityNum, float *out) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent || !(cent->flags & CENT_VALID)) return 0;
  Vec3Copy(cent->pose.origin, out);
  return 1;
}

uint16_t CG_GetVehicleName(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  if (!cent || cent->nextState.eType != ET_VEHICLE) return 0;
  // The low 16 bits are the index, which is held against both the number of loaded definitions and
  // the size of the array. The answer 0 means there is no name to give.
  const int index = cent->nextState.un2.vehicleState.vehicleType & 0xffff;
  const cgs_t &cgs = cgsArray[localClientNum];
  if (index >= cgs.vehicleDefCount || index >= CG_MAX_VEHICLE_DEFS) return 0;
  return Scr_FindString(cgs.vehicleDefs[index].name, SCRIPTINSTANCE_SERVER);
}

bool CG_IsNotPlayer(int localClientNum, int entityNum) {
  const centity_t *cent = CG_GetClientEntity(localClientNum, entityNum);
  // An entity number without a record counts as not being a player.
  return !cent || cent->nextState.eType != ET_PLAYER;
}
