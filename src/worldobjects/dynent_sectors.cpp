// Dyn-ent sector trees: a small k-d tree over the horizontal plane per kind and side, their box
// queries, the nearest-first gathering of explosions and the line and box traces through them.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "worldobjects/dynent_local.h"

namespace {

// Keeps the boxes of dynamic entities in four trees and serves box queries, explosion gathers and
// traces from them. Trees 0 and 1 are the client's, 2 and 3 the server's; the low bit is the kind,
// 0 traced as models and 1 as brushes. Nodes and links refer to each other by 16-bit index with 0
// as null: node 1 is the root, and lists store the entity index plus one. Linking widens the
// contents mask of each sector on the way down, and searches skip a branch whose mask misses
// theirs. A tree must be cleared before entities are linked into it.
dynent_sector_tree_t &Tree(int tree) { return dynEntWorld.trees[tree]; }
std::vector<dynent_link_t> &Links(int tree) { return dynEntWorld.links[tree]; }
bool ClientTree(int tree) { return tree < 2; }
int TreeKind(int tree) { return tree & 1; }

dynent_link_t *Link(int tree, int index) {
  std::vector<dynent_link_t> &links = Links(tree);
  return index >= 0 && static_cast<size_t>(index) < links.size() ? &links[static_cast<size_t>(index)] : nullptr;
}

// Splits a region across the middle of its longer horizontal side, y winning a tie: 2000 by 1200
// from the origin is cut on x at 1000. Returns 0 when no node is free or that side is at most 512.
// The caller still has to set the parent and hook the node in as a child.
uint16_t AllocSector(int tree, const float *mins, const float *maxs) {
  dynent_sector_tree_t &t = Tree(tree);
  if (!t.freeHead) return 0;
  const uint16_t axis = maxs[1] - mins[1] >= maxs[0] - mins[0] ? 1 : 0;
  if (maxs[axis] - mins[axis] <= 512.0f) return 0;
  const uint16_t node = t.freeHead;
  // A free node keeps the next free one in its parent field, so this must be read before the node
  // is reset.
  t.freeHead = t.nodes[node].parent;
  t.nodes[node] = dynent_sector_t{};
  t.nodes[node].axis = axis;
  t.nodes[node].dist = (mins[axis] + maxs[axis]) * 0.5f;
  return node;
}

// Keeps the list in ascending entity index. The link must not be in this list already, or its next
// field would end up pointing at itself.
void AddLinkToSector(int tree, int index, uint16_t node) {
  dynent_sector_tree_t &t = Tree(tree);
  dynent_link_t &link = *Link(tree, index);
  uint16_t *at = &t.nodes[node].firstLink;
  while (*at && *at - 1 < index) at = &Links(tree)[*at - 1u].next;
  link.next = *at;
  *at = static_cast<uint16_t>(index + 1);
  link.sector = node;
}

// Leaves the link's own next and sector fields for UnlinkEntity to reset. An index that is not in
// the list changes nothing.
void RemoveLinkFromSector(int tree, int index, uint16_t node) {
  uint16_t *at = &Tree(tree).nodes[node].firstLink;
  while (*at) {
    if (*at - 1 == index) {
      *at = Links(tree)[static_cast<size_t>(index)].next;
      return;
    }
    at = &Links(tree)[*at - 1u].next;
  }
}

// Moves links lying wholly on one side of the node's plane into the child on that side, making the
// child on demand. It goes down one level only; links that land in a child are not pushed further
// here.
void PushLinksDown(int tree, uint16_t node, const float *regionMins, const float *regionMaxs) {
  dynent_sector_tree_t &t = Tree(tree);
  uint16_t *at = &t.nodes[node].firstLink;
  while (*at) {
    const int index = *at - 1;
    dynent_link_t &link = Links(tree)[static_cast<size_t>(index)];
    dynent_sector_t &s = t.nodes[node];
    int side = -1;
    // Child 0 is above the plane and child 1 below, as the searches and traces expect. With the
    // plane at 1000, a box from 1200 to 1300 goes to child 0, and one from 900 to 1000 touches the
    // plane and stays.
    if (link.mins[s.axis] > s.dist) side = 0;
    else if (s.dist > link.maxs[s.axis]) side = 1;
    if (side >= 0 && !s.children[side]) {
      float lo[3], hi[3];
      std::memcpy(lo, regionMins, sizeof(lo));
      std::memcpy(hi, regionMaxs, sizeof(hi));
      if (side == 0) lo[s.axis] = s.dist;
      else hi[s.axis] = s.dist;
      const uint16_t child = AllocSector(tree, lo, hi);
      // If no sector could be made, the link simply stays in this list, where searches still find
      // it.
      if (child) {
        t.nodes[child].parent = node;
        t.nodes[node].children[side] = child;
      } else {
        side = -1;
      }
    }
    if (side < 0) {
      at = &link.next;
      continue;
    }
    const uint16_t child = t.nodes[node].children[side];
    *at = link.next;
    // This overwrites the link's next field, so the link had to be cut out of the old list first.
    AddLinkToSector(tree, index, child);
    t.nodes[child].contents |= link.contents;
  }
}

// Reads only the direct children, so their masks must be up to date. A missing child reads node 0,
// which the clear zeroes, and adds nothing.
int RecomputeContents(int tree, uint16_t node) {
  const dynent_sector_tree_t &t = Tree(tree);
  const dynent_sector_t &s = t.nodes[node];
  int contents = t.nodes[s.children[0]].contents | t.nodes[s.children[1]].contents;
  for (uint16_t l = s.firstLink; l; l = Links(tree)[l - 1u].next) contents |= Links(tree)[l - 1u].contents;
  return contents;
}

// A client entity needs both flags at once, so it can stay linked while queries and traces pass
// over it.
bool LinkUsable(int tree, int index) {
  if (!ClientTree(tree)) return true;
  const dynent_client_t *c = DynEnt_Client(TreeKind(tree), index);
  return c && (c->flags & (DYNENT_CL_PRESENT | DYNENT_CL_SOLID)) == (DYNENT_CL_PRESENT | DYNENT_CL_SOLID);
}

struct box_query_t {
  const float *mins, *maxs;
  int mask;
  uint16_t *out;
  int capacity;
  int count;
};

// False once the output is full.
bool BoxQuery_r(int tree, uint16_t node, box_query_t &q) {
  while (node) {
    const dynent_sector_t &s = Tree(tree).nodes[node];
    // Nothing in this branch has a wanted bit. The output is not full, hence true.
    if (!(s.contents & q.mask)) return true;
    for (uint16_t l = s.firstLink; l; l = Links(tree)[l - 1u].next) {
      const int index = l - 1;
      const dynent_link_t &link = Links(tree)[static_cast<size_t>(index)];
      if (!LinkUsable(tree, index)) continue;
      // The sector mask merges many links, so each entity is checked again by its own definition.
      const dynent_definition_t *def = DynEnt_Def(TreeKind(tree), index);
      if (!def || !(def->contents & q.mask)) continue;
      bool overlaps = true;
      for (int k = 0; k < 3; ++k) overlaps &= link.mins[k] <= q.maxs[k] && link.maxs[k] >= q.mins[k];
      if (!overlaps) continue;
      if (q.count >= q.capacity) return false;
      q.out[q.count++] = static_cast<uint16_t>(index);
      if (q.count >= q.capacity) return false;
    }
    const float d = s.dist;
    // A query that only touches the plane needs one side, as the children hold boxes strictly
    // above or below it. At plane 1000, 900 to 1100 visits both children, 1000 to 1100 only child
    // 0 and 900 to 1000 only child 1.
    if (d < q.maxs[s.axis]) {
      if (d > q.mins[s.axis] && !BoxQuery_r(tree, s.children[0], q)) return false;
      node = d > q.mins[s.axis] ? s.children[1] : s.children[0];
    } else {
      // A flat query lying exactly in the plane can only meet links kept at this node, which are
      // already tested.
      if (q.mins[s.axis] == q.maxs[s.axis] && q.mins[s.axis] == d) return true;
      node = s.children[1];
    }
  }
  return true;
}

// Squared distance from a point to the nearest point of a box, 0 inside it. Gaps of 30 and 40 on
// two axes give 900 + 1600 = 2500. With two axes the height is ignored.
float BoxDistanceSquared(const float *centre, const float *mins, const float *maxs, int axes) {
  float sum = 0;
  for (int k = 0; k < axes; ++k) {
    float d = 0;
    if (centre[k] < mins[k]) d = mins[k] - centre[k];
    else if (centre[k] > maxs[k]) d = centre[k] - maxs[k];
    sum += d * d;
  }
  return sum;
}

// A segment of two points carried with their trace fractions.
struct seg_point_t {
  float p[4];
};

// Entities are tested against the whole line from start to end; the cut segments only decide which
// sectors are visited. The shared results let a hit in one sector cut short the search of others.
struct line_trace_t {
  const float *start, *end;
  int mask;
  trace_t *results;
};

// Traces in the model's own space and turns the normal back to world space afterwards. Without a
// model or a trace hook the entity is passed through.
void TraceModel(const float *start, const float *end, int mask, const dynent_pose_t &pose,
                const dynent_definition_t &def, int index, trace_t *results) {
  if (!def.model || !cm_hooks.modelTraceLine) return;
  float axis[3][3];
  UnitQuatToAxis(pose.quat, axis);
  float localStart[3], localEnd[3];
  for (int i = 0; i < 3; ++i) {
    localStart[i] = localEnd[i] = 0;
    for (int k = 0; k < 3; ++k) {
      // Dot products with the rows of the axis matrix undo the entity's rotation once its origin
      // is subtracted.
      localStart[i] += axis[i][k] * (start[k] - pose.origin[k]);
      localEnd[i] += axis[i][k] * (end[k] - pose.origin[k]);
    }
  }
  const float before = results->fraction;
  cm_hooks.modelTraceLine(localStart, localEnd, def.model, results, mask);
  // Unless the fraction dropped, an earlier hit stands and its normal and entity must not be
  // overwritten.
  if (results->fraction >= before) return;
  float normal[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) normal[i] += axis[k][i] * results->normal[k];
  Vec3Normalize(normal);
  std::memcpy(results->normal, normal, sizeof(normal));
  results->hitType = 2;
  results->hitId = static_cast<uint16_t>(index);
}

void TraceBrush(const float *start, const float *end, const float *mins, const float *maxs, int mask,
                const dynent_pose_t &pose, const dynent_definition_t &def, int index, trace_t *results) {
  float axis[3][3];
  UnitQuatToAxis(pose.quat, axis);
  const float before = results->fraction;
  CM_TransformedBoxTraceRotated(results, start, end, mins, maxs, def.brushModel, mask, pose.origin, axis);
  if (results->fraction < before) {
    results->hitType = 3;
    results->hitId = static_cast<uint16_t>(index);
  }
}

// The pose a side traces: the client's current one, the server's placement.
const dynent_pose_t *TracedPose(int tree, int index, dynent_pose_t &scratch) {
  // The server case below returns the address of the caller's scratch, so that pose lives only as
  // long as scratch does.
  if (ClientTree(tree)) return DynEnt_Pose(TreeKind(tree), index);
  const dynent_definition_t *def = DynEnt_Def(TreeKind(tree), index);
  if (!def) return nullptr;
  std::memcpy(scratch.quat, def->quat, sizeof(scratch.quat));
  std::memcpy(scratch.origin, def->origin, sizeof(scratch.origin));
  scratch.radius = 0;
  return &scratch;
}

// Walks the line from its start to its end: recursion takes the near part of a split and the loop
// goes on with the far part. The node's own links come before either child.
void TraceSector_r(int tree, const line_trace_t &p, uint16_t node, seg_point_t a, seg_point_t b) {
  while (node) {
    const dynent_sector_t &s = Tree(tree).nodes[node];
    if (!(s.contents & p.mask)) return;
    for (uint16_t l = s.firstLink; l; l = Links(tree)[l - 1u].next) {
      const int index = l - 1;
      const dynent_definition_t *def = DynEnt_Def(TreeKind(tree), index);
      if (!def || !(def->contents & p.mask) || !LinkUsable(tree, index)) continue;
      dynent_pose_t scratch;
      const dynent_pose_t *pose = TracedPose(tree, index, scratch);
      if (!pose) continue;
      if (ClientTree(tree)) {
        cm_segment_t segment;
        std::memcpy(segment.p0, p.start, sizeof(segment.p0));
        std::memcpy(segment.p1, p.end, sizeof(segment.p1));
        if (CM_PointOutsideCapsule(&segment, pose->origin, pose->radius, p.results->fraction)) continue;
      }
      if (TreeKind(tree) == 0) {
        TraceModel(p.start, p.end, p.mask, *pose, *def, index, p.results);
      } else {
        const float zero[3] = {0, 0, 0};
        TraceBrush(p.start, p.end, zero, zero, p.mask, *pose, *def, index, p.results);
      }
      if (p.results->fraction == 0) return;
    }
    const float sd = a.p[s.axis] - s.dist, ed = b.p[s.axis] - s.dist;
    // Both ends are on one side, or one lies on the plane, so one child is enough. Distances 0 and
    // -5 pick child 1.
    if (sd * ed >= 0) {
      node = std::min(sd, ed) >= 0 ? s.children[0] : s.children[1];
      continue;
    }
    if (a.p[3] >= p.results->fraction) return;
    // The signs differ here, so the divisor is never 0. Distances 300 and -100 give 300 / 400 =
    // 0.75, and fractions running from 0 to 1 are cut at 0.75 too.
    const float t = sd / (sd - ed);
    seg_point_t mid;
    for (int k = 0; k < 4; ++k) mid.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t;
    TraceSector_r(tree, p, ed >= 0 ? s.children[1] : s.children[0], a, mid);
    if (p.results->fraction == 0) return;
    node = ed >= 0 ? s.children[0] : s.children[1];
    a = mid;
  }
}

void TraceTree(int tree, const float *start, const float *end, int mask, trace_t *results) {
  if (Links(tree).empty()) return;
  const line_trace_t p{start, end, mask, results};
  seg_point_t a{{start[0], start[1], start[2], 0}}, b{{end[0], end[1], end[2], results->fraction}};
  TraceSector_r(tree, p, 1, a, b);
}

struct box_trace_t {
  const float *start, *end, *extents;
  int mask;
  trace_t *results;
};

// The line walk for a moving box, with each plane widened by the box's half size. The definitions
// are read as kind 1, so only trees 1 and 3 may be passed.
void BoxTraceSector_r(int tree, const box_trace_t &m, uint16_t node, seg_point_t a, seg_point_t b) {
  while (node) {
    const dynent_sector_t &s = Tree(tree).nodes[node];
    if (!(s.contents & m.mask)) return;
    for (uint16_t l = s.firstLink; l; l = Links(tree)[l - 1u].next) {
      const int index = l - 1;
      const dynent_definition_t *def = DynEnt_Def(1, index);
      if (!def || !(def->contents & m.mask) || !DynEnt_TypeHitByBoxTraces(def->type) || !LinkUsable(tree, index))
        continue;
      dynent_pose_t scratch;
      const dynent_pose_t *pose = TracedPose(tree, index, scratch);
      if (!pose) continue;
      const float mins[3] = {-m.extents[0], -m.extents[1], -m.extents[2]};
      TraceBrush(m.start, m.end, mins, m.extents, m.mask, *pose, *def, index, m.results);
      if (m.results->fraction == 0) return;
    }
    const float sd = a.p[s.axis] - s.dist, ed = b.p[s.axis] - s.dist, d = ed - sd, x = m.extents[s.axis];
    if (std::min(sd, ed) >= x) {
      node = s.children[0];
      continue;
    }
    if (std::max(sd, ed) <= -x) {
      node = s.children[1];
      continue;
    }
    if (a.p[3] >= m.results->fraction) return;
    float t1, t2;
    uint16_t first;
    if (d != 0) {
      const float q = d > 0 ? -sd : sd;
      // t1 is where the box has fully left the first side and t2 where it first touches the
      // second, so the two parts overlap. Distances -100 and 300 with half size 20 give t1 = 120 /
      // 400 = 0.3 and t2 = 80 / 400 = 0.2.
      t1 = (q + x) / std::fabs(d);
      t2 = (q - x) / std::fabs(d);
      first = d > 0 ? s.children[1] : s.children[0];
    } else {
      // The box slides along the plane while reaching over it, so both children get the whole
      // segment.
      t1 = 1;
      t2 = 0;
      first = s.children[0];
    }
    const uint16_t second = first == s.children[0] ? s.children[1] : s.children[0];
    t1 = std::min(t1, 1.0f);
    seg_point_t mid;
    for (int k = 0; k < 4; ++k) mid.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t1;
    BoxTraceSector_r(tree, m, first, a, mid);
    if (m.results->fraction == 0) return;
    t2 = std::max(t2, 0.0f);
    seg_point_t from;
    for (int k = 0; k < 4; ++k) from.p[k] = a.p[k] + (b.p[k] - a.p[k]) * t2;
    a = from;
    node = second;
  }
}

// Only this one exact content mask is traced; any other leaves the results untouched. Just the
// size of mins and maxs is used, with start and end taken as the box's centre.
void BoxTrace(int tree, trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
              int contentmask) {
  if (results->fraction == 0 || contentmask != 0x280e833 || Links(tree).empty()) return;
  float extents[3];
  for (int k = 0; k < 3; ++k) extents[k] = (maxs[k] - mins[k]) * 0.5f;
  const box_trace_t m{start, end, extents, contentmask, results};
  seg_point_t a{{start[0], start[1], start[2], 0}}, b{{end[0], end[1], end[2], results->fraction}};
  BoxTraceSector_r(tree, m, 1, a, b);
}

}  // namespace

// Resets the sectors but not the links, whose sector fields would still name old nodes. A caller
// has to reset those as well, as DynEnt_InitCollision does.
void DynEnt_ClearSectorTree(int tree) {
  if (!cm.inUse) return;
  dynent_sector_tree_t &t = Tree(tree);
  std::memset(&t, 0, sizeof(t));
  CM_ModelBounds(0, t.mins, t.maxs);
  // Chains the free nodes from 2 upwards, the last one ending the list with 0. Node 0 is the null
  // value and node 1 the root.
  for (int i = 2; i < DYNENT_SECTOR_NODES; ++i) t.nodes[i].parent = static_cast<uint16_t>(i + 1 < DYNENT_SECTOR_NODES ? i + 1 : 0);
  t.freeHead = 2;
  dynent_sector_t &root = t.nodes[1];
  root.axis = t.maxs[1] - t.mins[1] >= t.maxs[0] - t.mins[0] ? 1 : 0;
  root.dist = (t.mins[root.axis] + t.maxs[root.axis]) * 0.5f;
}

// Walks down from the root to the sector for the box and adds the link there. An entity already
// linked may be passed again to move it.
void DynEnt_LinkEntity(int tree, int index, const float *mins, const float *maxs) {
  dynent_link_t *link = Link(tree, index);
  const dynent_definition_t *def = DynEnt_Def(TreeKind(tree), index);
  if (!link || !def) return;
  dynent_sector_tree_t &t = Tree(tree);
  for (;;) {
    link->contents = def->contents;
    float lo[3], hi[3];
    std::memcpy(lo, t.mins, sizeof(lo));
    std::memcpy(hi, t.maxs, sizeof(hi));
    uint16_t node = 1;
    for (;;) {
      dynent_sector_t &s = t.nodes[node];
      s.contents |= link->contents;
      if (mins[s.axis] > s.dist) {
        lo[s.axis] = s.dist;
        if (!s.children[0]) break;
        node = s.children[0];
      } else if (s.dist > maxs[s.axis]) {
        hi[s.axis] = s.dist;
        if (!s.children[1]) break;
        node = s.children[1];
      } else {
        // The box still straddles the same plane, so only its bounds change and list, masks and
        // flag can stay.
        if (link->sector == node) {
          std::memcpy(link->mins, mins, sizeof(link->mins));
          std::memcpy(link->maxs, maxs, sizeof(link->maxs));
          return;
        }
        break;
      }
    }
    // Unlinking may free sectors on the path just walked and recomputes their masks, so the
    // descent starts again from the root. The link's sector is 0 by then, so this happens once at
    // most.
    if (link->sector && link->sector != node) {
      DynEnt_UnlinkEntity(index, tree);
      continue;
    }
    if (!link->sector) AddLinkToSector(tree, index, node);
    // PushLinksDown reads the box from the link, so it must be stored before that call.
    std::memcpy(link->mins, mins, sizeof(link->mins));
    std::memcpy(link->maxs, maxs, sizeof(link->maxs));
    PushLinksDown(tree, node, lo, hi);
    break;
  }
  if (ClientTree(tree)) {
    if (dynent_client_t *c = DynEnt_Client(TreeKind(tree), index)) c->flags |= DYNENT_CL_LINKED;
  } else if (dynent_server_t *s = DynEnt_GetServerState(TreeKind(tree), index)) {
    s->flags |= DYNENT_SV_LINKED;
  }
}

// Takes the index before the tree, the reverse of DynEnt_LinkEntity. The linked flag is cleared
// even when the entity is in no sector.
void DynEnt_UnlinkEntity(int index, int tree) {
  dynent_link_t *link = Link(tree, index);
  if (!link) return;
  if (ClientTree(tree)) {
    if (dynent_client_t *c = DynEnt_Client(TreeKind(tree), index)) c->flags &= ~DYNENT_CL_LINKED;
  } else if (dynent_server_t *s = DynEnt_GetServerState(TreeKind(tree), index)) {
    s->flags &= ~DYNENT_SV_LINKED;
  }
  if (!link->sector) return;
  dynent_sector_tree_t &t = Tree(tree);
  uint16_t node = link->sector;
  link->sector = 0;
  RemoveLinkFromSector(tree, index, node);
  link->next = 0;
  // Gives empty leaf sectors back to the free list, climbing while the parent becomes empty too.
  // The root is kept.
  while (!t.nodes[node].firstLink && !t.nodes[node].children[0] && !t.nodes[node].children[1]) {
    t.nodes[node].contents = 0;
    if (node == 1) break;
    const uint16_t parent = t.nodes[node].parent;
    dynent_sector_t &p = t.nodes[parent];
    if (p.children[0] == node) p.children[0] = 0;
    else if (p.children[1] == node) p.children[1] = 0;
    t.nodes[node] = dynent_sector_t{};
    t.nodes[node].parent = t.freeHead;
    t.freeHead = node;
    node = parent;
  }
  // Masks are rebuilt from the lowest surviving sector up, since each parent reads its children's.
  for (;;) {
    t.nodes[node].contents = RecomputeContents(tree, node);
    if (node == 1 || !node) break;
    node = t.nodes[node].parent;
  }
}

// Writes at most capacity indices and returns how many. A count equal to capacity may mean that
// more entities overlap.
int DynEnt_BoxQuery(int tree, const float *mins, const float *maxs, int contentmask, uint16_t *out, int capacity) {
  if (Links(tree).empty() || capacity <= 0) return 0;
  box_query_t q{mins, maxs, contentmask, out, capacity, 0};
  BoxQuery_r(tree, 1, q);
  return q.count;
}

// Finds entities in the box and keeps the nearest when there are too many: with 50 found and a
// limit of 20, the 20 closest boxes are written. At or under the limit they stay in query order,
// unsorted. The caller's array must hold the limit.
int DynEnt_GatherForExplosion(int tree, const float *centre, const float *mins, const float *maxs, uint16_t *out,
                              bool flat) {
  static thread_local uint16_t found[4096];
  const int count = DynEnt_BoxQuery(tree, mins, maxs, ClientTree(tree) ? 0x802013 : 0x802011, found, 4096);
  const int limit = std::max(DynEnt_DvarInt(dynEntDvars.explodeMaxEnts, 20), 0);
  if (count <= limit) {
    std::copy(found, found + count, out);
    return count;
  }
  struct near_t {
    float d2;
    uint16_t index;
  };
  std::vector<near_t> order(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const dynent_link_t &link = Links(tree)[found[i]];
    order[static_cast<size_t>(i)] = {BoxDistanceSquared(centre, link.mins, link.maxs, flat ? 2 : 3), found[i]};
  }
  std::sort(order.begin(), order.end(), [](const near_t &a, const near_t &b) { return a.d2 < b.d2; });
  for (int i = 0; i < limit; ++i) out[i] = order[static_cast<size_t>(i)].index;
  return limit;
}

// Brushes are traced before models, and both share the results, so the nearer hit wins.
void DynEntCl_LineTrace(const float *start, const float *end, int contentmask, trace_t *results) {
  if (results->fraction == 0) return;
  TraceTree(1, start, end, contentmask, results);
  if (results->fraction != 0) TraceTree(0, start, end, contentmask, results);
}

void DynEnt_LineTrace(const float *start, const float *end, int contentmask, trace_t *results) {
  if (results->fraction <= 0) return;
  if (results->fraction > 1) results->fraction = 1;
  TraceTree(3, start, end, contentmask, results);
  TraceTree(2, start, end, contentmask, results);
}

void DynEnt_ClipPointTrace(const float *start, const float *end, int contentmask, trace_t *results) {
  DynEnt_LineTrace(start, end, contentmask, results);
}

void DynEnt_ClipMoveTrace(const float *start, const float *end, const float *mins, const float *maxs, int contentmask,
                          trace_t *results) {
  BoxTrace(3, results, start, end, mins, maxs, contentmask);
}

// A box of exactly zero size becomes a line trace and can hit models as well; a real box is tested
// against brushes only.
void DynEntCl_ClipMoveTrace(trace_t *results, const float *start, const float *end, const float *mins,
                            const float *maxs, int contentmask) {
  const bool point = mins[0] == 0 && mins[1] == 0 && mins[2] == 0 && maxs[0] == 0 && maxs[1] == 0 && maxs[2] == 0;
  if (point) DynEntCl_LineTrace(start, end, contentmask, results);
  else BoxTrace(1, results, start, end, mins, maxs, contentmask);
}

// Rebuilds the two server trees and puts each entity back to intact with its defined health. Links
// are reset before linking, so no stale sector number is followed into the cleared tree.
void DynEnt_InitCollision() {
  DynEnt_CheckLoadedMap();
  for (int kind = 0; kind < 2; ++kind) {
    DynEnt_ClearSectorTree(kind + 2);
    for (int i = 0; i < dynEntWorld.serverCount[kind]; ++i) {
      dynent_server_t *s = DynEnt_GetServerState(kind, i);
      const dynent_definition_t *def = DynEnt_Def(kind, i);
      dynent_link_t *link = Link(kind + 2, i);
      if (!s || !def || !link) continue;
      s->flags = DYNENT_SV_INTACT;
      s->health = def->health;
      *link = dynent_link_t{};
      float lo[3], hi[3], mins[3], maxs[3];
      DynEnt_GetLocalBounds(*def, lo, hi);
      DynEnt_TurnBox(def->quat, def->origin, lo, hi, mins, maxs);
      DynEnt_LinkEntity(kind + 2, i, mins, maxs);
    }
  }
}
