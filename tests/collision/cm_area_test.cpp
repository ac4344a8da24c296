// The area tree: root split, node growth and freeing, relinking rules, box queries with their
// count limit, and the walks of the server's traces over linked entities.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "cm_query_fixture.h"
#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "host/host_public.h"
#include "modelwriter/modelwriter.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace cmq {
namespace {

// A stand-in for the server's entity records: the link at the start, then the game entity's
// shared part.
struct TestEntity {
  cm_entity_link_t link;
  int contents;
  vec3_t absMin, absMax;
};
TestEntity g_entities[64];

cm_entity_link_t *LinkOf(int entnum) { return &g_entities[entnum].link; }
int NumberOf(const cm_entity_link_t *link) {
  return static_cast<int>(reinterpret_cast<const TestEntity *>(link) - g_entities);
}
void SharedOf(int entnum, int *contents, const float **absMin, const float **absMax) {
  *contents = g_entities[entnum].contents;
  *absMin = g_entities[entnum].absMin;
  *absMax = g_entities[entnum].absMax;
}
const cm_area_entities_t kAccess = {LinkOf, NumberOf, SharedOf};

class AreaTree : public QueryTest {
 protected:
  void SetUp() override {
    memset(g_entities, 0, sizeof(g_entities));
    CM_SetAreaEntities(&kAccess);
  }
  void LoadWorld(float halfX, float halfY, const std::string &name) {
    mapwriter::MapDescription d;
    d.materials = {{"floor", 0, CONTENTS_SOLID}};
    d.world = {{{-halfX, -halfY, -16}, {halfX, halfY, 0}, 0, {}}};
    d.submodels = {{{{{0, 0, 0}, {16, 16, 16}, 0, {}}}}, {}};  // 1: a solid block, 2: no brushes
    d.entities = {{{{"classname", "worldspawn"}}}};
    Load(d, name);
    CM_InitAreaTree();
  }
  // Links entity n with the temporary box (all contents bits) or a submodel.
  void Link(int n, float x0, float y0, float x1, float y1, int contents = CONTENTS_SOLID, int handle = -1) {
    TestEntity &e = g_entities[n];
    e.contents = contents;
    Vec3Set(e.absMin, x0, y0, 0);
    Vec3Set(e.absMax, x1, y1, 32);
    if (handle < 0) handle = CM_TempBoxModel(e.absMin, e.absMax, contents);
    CM_LinkEntity(&e.link, handle, e.absMin, e.absMax);
  }
  std::vector<int> Query(float x0, float y0, float x1, float y1, int mask = -1, int maxCount = 64) {
    const float mins[3] = {x0, y0, -100}, maxs[3] = {x1, y1, 100};
    std::vector<int> list(static_cast<size_t>(maxCount));
    cm_area_query_t q = {mins, maxs, list.data(), 0, maxCount, mask};
    CM_AreaEntities(&q);
    list.resize(static_cast<size_t>(q.count));
    return list;
  }
  int FreeCount() const {
    int n = 0;
    for (uint16_t k = cm_areaTree.freeHead; k; k = cm_areaTree.nodes[k].parentOrNextFree) ++n;
    return n;
  }
};

TEST_F(AreaTree, RootSplitAndSmallRegions) {
  LoadWorld(500, 250, "cmq_area_small");  // world bounds grow by 1: 1002 x 502
  const area_node_t &root = cm_areaTree.nodes[1];
  EXPECT_EQ(root.axis, 0);
  EXPECT_EQ(root.dist, 0.0f);
  EXPECT_EQ(cm_areaTree.freeHead, 2);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2);
  // Each half is 501 wide: no child is ever made, the entity stays at the root.
  Link(1, 100, 0, 120, 20);
  EXPECT_EQ(g_entities[1].link.areaNode, 1);
  EXPECT_EQ(root.children[0], 0);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2);

  LoadWorld(250, 500, "cmq_area_tall");
  EXPECT_EQ(cm_areaTree.nodes[1].axis, 1);
  LoadWorld(500, 500, "cmq_area_square");  // equal extents split on y
  EXPECT_EQ(cm_areaTree.nodes[1].axis, 1);
}

TEST_F(AreaTree, GrowsOneLevelPerLinkAndFreesOnUnlink) {
  LoadWorld(4096, 4096, "cmq_area_big");
  Link(3, 3000, 3000, 3010, 3010);
  // Stopped at the root's missing child: the push-down makes it from that half and moves the
  // entity one level.
  const uint16_t first = g_entities[3].link.areaNode;
  EXPECT_NE(first, 1);
  EXPECT_EQ(cm_areaTree.nodes[first].parentOrNextFree, 1);
  EXPECT_EQ(cm_areaTree.nodes[1].children[0], first);
  // Relinking the same bounds goes one level deeper each time, until regions reach 512.
  int depth = 1;
  for (int i = 0; i < 20; ++i) {
    const uint16_t before = g_entities[3].link.areaNode;
    Link(3, 3000, 3000, 3010, 3010);
    if (g_entities[3].link.areaNode != before) ++depth;
  }
  // 8194 units halve on alternating axes; the last node splits a 512.06 x 256.03 region, whose
  // halves are too small for another.
  EXPECT_EQ(depth, 9);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2 - depth);
  for (uint16_t n = g_entities[3].link.areaNode; n; n = n == 1 ? 0 : cm_areaTree.nodes[n].parentOrNextFree)
    EXPECT_NE(cm_areaTree.nodes[n].entityContents & CONTENTS_SOLID, 0) << n;
  // A second entity in the same deepest node keeps the list in entity order.
  Link(2, 3001, 3001, 3002, 3002);
  Link(2, 3001, 3001, 3002, 3002);
  Link(2, 3001, 3001, 3002, 3002);
  for (int i = 0; i < 20; ++i) Link(2, 3001, 3001, 3002, 3002);
  ASSERT_EQ(g_entities[2].link.areaNode, g_entities[3].link.areaNode);
  EXPECT_EQ(cm_areaTree.nodes[g_entities[2].link.areaNode].entityHead, 3);  // entity 2 + 1
  EXPECT_EQ(g_entities[2].link.nextInAreaNode, 4);

  // Unlinking the last entity frees its node and every empty ancestor below the root.
  CM_UnlinkEntity(&g_entities[2].link);
  EXPECT_EQ(g_entities[2].link.areaNode, 0);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2 - depth);
  const uint16_t leaf = g_entities[3].link.areaNode;
  CM_UnlinkEntity(&g_entities[3].link);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2);
  EXPECT_EQ(cm_areaTree.freeHead, first);  // the last freed (the root's child) heads the list
  EXPECT_EQ(cm_areaTree.nodes[1].children[0], 0);
  EXPECT_EQ(cm_areaTree.nodes[1].entityContents, 0);
  EXPECT_NE(leaf, first);
  CM_UnlinkEntity(&g_entities[3].link);  // not linked: nothing happens
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 2);
}

TEST_F(AreaTree, RelinkRules) {
  LoadWorld(4096, 4096, "cmq_area_relink");
  // A clip model without contents unlinks.
  Link(5, -100, -100, 100, 100, CONTENTS_SOLID);
  ASSERT_EQ(g_entities[5].link.areaNode, 1);  // straddles the root's split
  Link(5, -100, -100, 100, 100, CONTENTS_SOLID, 2);
  EXPECT_EQ(g_entities[5].link.areaNode, 0);
  EXPECT_EQ(cm_areaTree.nodes[1].entityHead, 0);

  // Still straddling with every old bit kept (the block submodel's 1 inside the box's all bits is
  // not kept; the reverse is): an update in place.
  Link(5, -100, -100, 100, 100, CONTENTS_SOLID, 1);
  EXPECT_EQ(g_entities[5].link.linkContents, CONTENTS_SOLID);
  EXPECT_EQ(cm_areaTree.nodes[1].entityContents, CONTENTS_SOLID);
  Link(5, -90, -90, 90, 90, CONTENTS_SOLID);  // gains bits
  EXPECT_EQ(g_entities[5].link.areaNode, 1);
  EXPECT_EQ(g_entities[5].link.linkContents, -1);
  EXPECT_EQ(g_entities[5].link.linkMins[0], -90.0f);
  EXPECT_EQ(cm_areaTree.nodes[1].entityContents, -1);
  // Dropping bits unlinks and links again: the root's contents are recomputed.
  Link(5, -90, -90, 90, 90, CONTENTS_SOLID, 1);
  EXPECT_EQ(g_entities[5].link.areaNode, 1);
  EXPECT_EQ(g_entities[5].link.linkContents, CONTENTS_SOLID);
  EXPECT_EQ(cm_areaTree.nodes[1].entityContents, CONTENTS_SOLID);
  // Moving off the split moves the entity down.
  Link(5, 100, 100, 120, 120, CONTENTS_SOLID, 1);
  EXPECT_NE(g_entities[5].link.areaNode, 1);
  EXPECT_EQ(cm_areaTree.nodes[1].entityHead, 0);
}

TEST_F(AreaTree, QueriesAndTheirLimit) {
  LoadWorld(4096, 4096, "cmq_area_query");
  Link(1, -10, -10, 10, 10);                 // on the root's split
  Link(2, 1000, 1000, 1100, 1100);           // y > 0
  Link(3, -1100, -1100, -1000, -1000, 0x4);  // y < 0, other contents
  Link(4, 1050, 1050, 1200, 1200);           // overlaps 2
  Link(6, 1100, 1100, 1150, 1150);
  struct Case {
    float x0, y0, x1, y1;
    int mask;
    std::vector<int> expected;
  } cases[] = {
      {-5000, -5000, 5000, 5000, -1, {1, 2, 3, 4, 6}},
      {-5000, -5000, 5000, 5000, CONTENTS_SOLID, {1, 2, 4, 6}},
      {-5000, -5000, 5000, 5000, 0x4, {3}},
      {1100, 1100, 1100, 1100, -1, {2, 4, 6}},  // touching counts
      {1101, 1101, 1149, 1149, -1, {4, 6}},
      {10.5f, 10.5f, 900, 900, -1, {}},
      {-10, -10, -10, -10, -1, {1}},
  };
  for (const Case &c : cases) {
    std::vector<int> got = Query(c.x0, c.y0, c.x1, c.y1, c.mask);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, c.expected) << c.x0 << " " << c.y0 << " " << c.mask;
  }
  // A box flat on the root's split (y min = max = 0) visits no child: entity 2's game bounds
  // moved onto the split without a relink stay unseen, entity 1 at the root is found.
  g_entities[2].absMin[1] = -5;
  std::vector<int> flat = Query(-5000, 0, 5000, 0);
  EXPECT_EQ(flat, std::vector<int>({1}));
  g_entities[2].absMin[1] = 1000;

  // The count limit: the developer message once per node walk that meets one more entity.
  const dvar_t *developer = Dvar_RegisterInt("developer", 1, 0, 2, 0, "Enable development options");
  Dvar_SetIntByName("developer", 1);
  com_developer = developer;
  static std::string printed;
  printed.clear();
  char buffer[1024];
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { printed += text; });
  const std::vector<int> limited = Query(1000, 1000, 1200, 1200, -1, 2);
  Com_EndRedirect();
  com_developer = nullptr;
  EXPECT_EQ(limited.size(), 2u);
  size_t messages = 0;
  for (size_t at = printed.find("CM_AreaEntities: MAXCOUNT\n"); at != std::string::npos;
       at = printed.find("CM_AreaEntities: MAXCOUNT\n", at + 1))
    ++messages;
  EXPECT_EQ(messages, 1u) << printed;
}

struct WalkClip {
  cm_area_clip_t clip;
  std::vector<int> visited;
  int blocker = -1;
};

void RecordTrace(cm_area_clip_t *clip, int entnum) {
  WalkClip *w = static_cast<WalkClip *>(clip->user);
  w->visited.push_back(entnum);
  if (entnum == w->blocker) clip->trace->fraction = 0.0f;
}
int RecordSight(cm_area_clip_t *clip, int entnum) {
  WalkClip *w = static_cast<WalkClip *>(clip->user);
  w->visited.push_back(entnum);
  return entnum == w->blocker ? -1 : 0;
}

TEST_F(AreaTree, TraceWalks) {
  LoadWorld(4096, 4096, "cmq_area_walks");
  Link(1, -10, -10, 10, 10);  // root
  for (int i = 0; i < 6; ++i) Link(2, 1000, 1000, 1100, 1100);
  for (int i = 0; i < 6; ++i) Link(3, -1100, -1100, -1000, -1000, 0x4);
  for (int i = 0; i < 6; ++i) Link(4, 3000, -3000, 3100, -2900);
  ASSERT_NE(g_entities[2].link.areaNode, 1);
  ASSERT_NE(g_entities[3].link.areaNode, 1);

  trace_t trace = Clear();
  WalkClip w;
  w.clip = {};
  w.clip.contentmask = -1;
  w.clip.trace = &trace;
  w.clip.user = &w;
  w.clip.traceEntity = RecordTrace;
  w.clip.sightEntity = RecordSight;

  // A point move from one corner region to the other meets the root and both regions it crosses.
  const float p1[4] = {-1050, -1050, 16, 0}, p2[4] = {1050, 1050, 16, 1};
  CM_PointTraceToEntities_r(&w.clip, 1, p1, p2);
  std::vector<int> got = w.visited;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, std::vector<int>({1, 2, 3}));
  // Box walk: the link contents must meet the mask.
  w.visited.clear();
  w.clip.contentmask = CONTENTS_SOLID;
  Vec3Set(w.clip.extents, 8, 8, 8);
  CM_ClipMoveToEntities_r(&w.clip, 1, p1, p2);
  got = w.visited;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, std::vector<int>({1, 2, 3}));  // entity 3's link contents are the box's all bits
  // A move wholly on one side never meets the far regions.
  w.visited.clear();
  const float q1[4] = {900, 900, 16, 0}, q2[4] = {1200, 1200, 16, 1};
  CM_ClipMoveToEntities_r(&w.clip, 1, q1, q2);
  EXPECT_EQ(w.visited, std::vector<int>({1, 2}));
  // An early hit stops the walk before the far side of a split.
  w.visited.clear();
  w.blocker = 1;
  trace = Clear();
  CM_PointTraceToEntities_r(&w.clip, 1, p1, p2);
  EXPECT_EQ(w.visited, std::vector<int>({1}));

  // Sight walks return the first block: the box walk tests the node first, the point walk its
  // children first.
  w.visited.clear();
  w.blocker = 2;
  EXPECT_EQ(CM_ClipToAreaEntities_r(&w.clip, 1, p1, p2), -1);
  EXPECT_EQ(w.visited.front(), 1);
  w.visited.clear();
  EXPECT_EQ(CM_SightTraceToAreaEntities_r(&w.clip, 1, p1, p2), -1);
  EXPECT_NE(std::find(w.visited.begin(), w.visited.end(), 2), w.visited.end());
  EXPECT_EQ(std::find(w.visited.begin(), w.visited.end(), 1), w.visited.end());
  w.visited.clear();
  w.blocker = 99;
  EXPECT_EQ(CM_SightTraceToAreaEntities_r(&w.clip, 1, p1, p2), 0);
  got = w.visited;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, std::vector<int>({1, 2, 3}));
  EXPECT_EQ(w.visited.back(), 1);

  // No static models: the static walks find nothing.
  trace = Clear();
  CM_PointTraceStaticModels(p1, p2, -1, &trace);
  EXPECT_EQ(trace.fraction, 1.0f);
  EXPECT_EQ(CM_PointSightTraceStaticModels(p1, p2, -1), 1);
}

// Every cell's path, as a trace gets it, is the chain of nodes from the root down to where the cell
// meets a split or a missing child, and the walks that start past the top of the tree through
// those paths visit the same entities in the same order as the walks from the root: over many
// rounds of linking, unlinking and moving, with nodes made and freed (a move traced after each
// change, so that paths made before it must not be used), point and box moves of every length and
// direction (along an axis, on a split, a few units or a few steps of float precision beside one,
// outside the world, no number), early stops and each mask; each node a walk passes is checked to
// hold the whole move on the side it is passed on. On a square world, whose splits all lie on cell
// edges, and on a long one, where the deep splits fall inside cells.
TEST_F(AreaTree, CellPathWalksVisitAsTheTreeWalks) {
  struct World {
    float halfX, halfY;
    const char *name;
  };
  for (const World &world : {World{4096, 4096, "cmq_area_cells"}, World{20000, 3000, "cmq_area_cells_long"}}) {
    SCOPED_TRACE(world.name);
    memset(g_entities, 0, sizeof(g_entities));
    LoadWorld(world.halfX, world.halfY, world.name);
    uint32_t seed = 99;
    auto next = [&seed](int range) {
      seed = seed * 1103515245u + 12345u;
      return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    // A coordinate within fraction f of the world's half size on an axis, on a grid of 1/8 units.
    const float half[2] = {world.halfX, world.halfY};
    auto coord = [&](int axis, float f) {
      const int span = static_cast<int>(half[axis] * f * 8.0f);
      return static_cast<float>(next(2 * span + 1) - span) * 0.125f;
    };
    // The split of a node in use, reached from the root down by random sides.
    auto someSplit = [&](int *axis) {
      uint16_t n = 1;
      for (int depth = next(8); depth > 0; --depth) {
        const uint16_t child = cm_areaTree.nodes[n].children[next(2)];
        if (!child) break;
        n = child;
      }
      *axis = cm_areaTree.nodes[n].axis;
      return cm_areaTree.nodes[n].dist;
    };
    // The cell's path against the tree, the cell's bounds kept a little inside it.
    auto checkPaths = [](int round) {
      const float size[2] = {1.0f / cm_areaCells.scale[0], 1.0f / cm_areaCells.scale[1]};
      for (int y = 0; y <= static_cast<int>(cm_areaCells.last[1]); ++y)
        for (int x = 0; x <= static_cast<int>(cm_areaCells.last[0]); ++x) {
          const cm_area_cell_path_t &path = CM_AreaCellPath(y * AREA_CELLS + x);
          const float lo[2] = {cm_areaCells.origin[0] + size[0] * (x + 0.01f),
                               cm_areaCells.origin[1] + size[1] * (y + 0.01f)};
          const float hi[2] = {cm_areaCells.origin[0] + size[0] * (x + 0.99f),
                               cm_areaCells.origin[1] + size[1] * (y + 0.99f)};
          ASSERT_GE(path.length, 1);
          ASSERT_LE(path.length, AREA_CELL_PATH);
          ASSERT_EQ(path.nodes[0], 1);
          for (int k = path.length; k < AREA_CELL_PATH; ++k) ASSERT_EQ(path.nodes[k], 0) << "round " << round;
          for (int k = 0; k < path.length; ++k) {
            const area_node_t &node = cm_areaTree.nodes[path.nodes[k]];
            const int side = lo[node.axis] > node.dist ? 0 : hi[node.axis] < node.dist ? 1 : -1;
            const uint16_t child = side < 0 ? 0 : node.children[side];
            if (k + 1 < path.length) {
              ASSERT_EQ(path.nodes[k + 1], child) << "round " << round << " cell " << x << "," << y << " depth " << k;
            } else if (path.length < AREA_CELL_PATH) {
              ASSERT_EQ(child, 0) << "round " << round << " cell " << x << "," << y << ": the path stops early";
            }
          }
        }
    };
    const int contents[] = {CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_SOLID | CONTENTS_GLASS};
    const int masks[] = {-1, CONTENTS_SOLID, CONTENTS_WATER, CONTENTS_GLASS};
    int passedOnce = 0, visits = 0, reachedVisits = 0;
    // A random move, both walks of each kind side by side.
    auto compareMoves = [&](const std::string &where) {
      float p1[4] = {coord(0, 1.03f), coord(1, 1.03f), 16, 0};
      const float length = next(4) ? 0.07f : 0.7f;
      float p2[4] = {p1[0] + coord(0, length), p1[1] + coord(1, length), 16, 1};
      const int kind = next(12);
      int axis;
      if (kind == 0) p2[0] = p1[0];  // along an axis
      if (kind == 1 || kind == 2) {  // on a split
        const float at = someSplit(&axis);
        p1[axis] = p2[axis] = at;
      }
      if (kind == 6) {  // starting on one
        const float at = someSplit(&axis);
        p1[axis] = at;
      }
      if (kind == 7) {  // both ends a little to one side of a split: within and past the margin
        const float split = someSplit(&axis), by = 0.001f * static_cast<float>(next(3000));
        const float sign = next(2) ? 1.0f : -1.0f;
        p1[axis] = split + sign * by;
        p2[axis] = split + sign * (by + static_cast<float>(next(400)));
      }
      if (kind == 9) {  // both ends a few steps of float precision to one side of a split
        const float split = someSplit(&axis), toward = next(2) ? 1e9f : -1e9f;
        p1[axis] = p2[axis] = split;
        for (int n = 1 + next(4); n > 0; --n) p1[axis] = std::nextafter(p1[axis], toward);
        for (int n = 1 + next(4); n > 0; --n) p2[axis] = std::nextafter(p2[axis], toward);
      }
      if (kind == 8) p2[1] = std::numeric_limits<float>::infinity();  // no end on one axis
      if (kind == 3) p2[0] = p1[0] + 1e-3f;                           // nearly along an axis
      if (kind == 4) p1[1] = std::nanf("");                           // no number
      if (kind == 5) p2[0] = p1[0] + 5.0f * half[0];                  // far outside the world
      const int mask = masks[next(4)];
      const float extents[3] = {next(3) ? 1.0f + static_cast<float>(next(20)) : 0.0f,
                                1.0f + static_cast<float>(next(20)), 9};
      const int stopAt = next(64);  // a visit of this entity stops the trace early
      // The group tests' record for the move, as the server makes it.
      TraceExtents e;
      for (int i = 0; i < 3; ++i) e.start[i] = p1[i], e.end[i] = p2[i];
      CM_CalcTraceInvDelta(&e);
      cm_area_lane_test_t lanes[2];
      CM_SetupLaneTest(&lanes[0], e, nullptr, mask);
      CM_SetupLaneTest(&lanes[1], e, extents, mask);
      for (bool box : {false, true}) {
        // every entity of each node handed over, or those the group tests let through (the
        // passed nodes tested by their boxes first)
        for (bool reached : {false, true}) {
          std::vector<int> seen[2];
          for (int from = 0; from < 2; ++from) {
            trace_t trace = Clear();
            std::vector<int> &list = seen[from];
            const auto visit = [&](int entnum, const cm_area_link_t &) {
              list.push_back(entnum);
              if (entnum == stopAt) trace.fraction = 0.25f;
            };
            const CM_ReachedEntities pointLanes{&lanes[0], &trace};
            const CM_ReachedEntities boxLanes{&lanes[1], &trace};
            if (box && reached && from) CM_ClipMoveToEntitiesFromRoot(visit, boxLanes, mask, extents, &trace, p1, p2);
            else if (box && reached) CM_ClipMoveToEntitiesWith(visit, boxLanes, mask, extents, &trace, 1, p1, p2);
            else if (box && from) CM_ClipMoveToEntitiesFromRoot(visit, CM_EveryEntity{}, mask, extents, &trace, p1, p2);
            else if (box) CM_ClipMoveToEntitiesWith(visit, CM_EveryEntity{}, mask, extents, &trace, 1, p1, p2);
            else if (reached && from) CM_PointTraceToEntitiesFromRoot(visit, pointLanes, mask, &trace, p1, p2);
            else if (reached) CM_PointTraceToEntitiesWith(visit, pointLanes, mask, &trace, 1, p1, p2);
            else if (from) CM_PointTraceToEntitiesFromRoot(visit, CM_EveryEntity{}, mask, &trace, p1, p2);
            else CM_PointTraceToEntitiesWith(visit, CM_EveryEntity{}, mask, &trace, 1, p1, p2);
          }
          ASSERT_EQ(seen[1], seen[0]) << where << (box ? " box" : " point") << (reached ? " reached" : "") << " kind "
                                      << kind;
          (reached ? reachedVisits : visits) += static_cast<int>(seen[0].size());
        }
        const uint16_t *path;
        const int passed = CM_AreaPassedNodes(p1, p2, box ? extents : nullptr, mask, &path);
        for (int k = 0; k < passed; ++k) {
          const area_node_t &node = cm_areaTree.nodes[path[k]];
          const float offset = box ? extents[node.axis] : 0.0f;
          const float t1 = p1[node.axis] - node.dist, t2 = p2[node.axis] - node.dist;
          const int side = CM_MoveSide(t1, t2, offset);
          ASSERT_GE(side, 0) << where << (box ? " box" : " point") << " kind " << kind << ": node " << k;
          ASSERT_EQ(node.children[side], path[k + 1]) << where << " kind " << kind << ": node " << k;
          ASSERT_TRUE(cm_areaTree.nodes[path[k + 1]].entityContents & mask) << where << ": node " << k;
        }
        passedOnce += passed > 2;
      }
    };
    std::vector<bool> linked(64);
    for (int round = 0; round < 120; ++round) {
      for (int n = 0; n < 64; ++n) {
        const int what = next(8);
        if (what == 0 && linked[n]) {
          CM_UnlinkEntity(&g_entities[n].link);
          linked[n] = false;
        } else if (what < 4 || !linked[n]) {
          // Small boxes, a few across the top splits.
          const float size = next(6) ? 4.0f + static_cast<float>(next(60)) : 100.0f + static_cast<float>(next(500));
          const float x = next(5) ? coord(0, 0.98f) : 0.0f;
          const float y = next(5) ? coord(1, 0.98f) : static_cast<float>(next(3)) * half[1] * 0.25f;
          // The solid block (handle 1) links under its own contents, the temporary box under every bit.
          Link(n, x - size, y - size, x + size, y + size, contents[next(3)], n % 3 ? 1 : -1);
          linked[n] = true;
        }
        compareMoves("round " + std::to_string(round) + " after entity " + std::to_string(n));
        if (HasFatalFailure()) return;
      }
      if (round % 30 == 29)  // the tree emptied: every node below the root freed
        for (int n = 0; n < 64; ++n) CM_UnlinkEntity(&g_entities[n].link), linked[n] = false;
      checkPaths(round);
      if (HasFatalFailure()) return;
      for (int i = 0; i < 40; ++i) {
        compareMoves("round " + std::to_string(round) + " move " + std::to_string(i));
        if (HasFatalFailure()) return;
      }
    }
    EXPECT_GT(visits, 20000) << "the walks should meet many entities";
    EXPECT_GT(reachedVisits, 1000) << "and the group tests let many through";
    EXPECT_GT(passedOnce, 2000) << "and many should start below the top of the tree";
  }
}

// A lone entity jumping between two far places frees the nodes that held it and makes new ones on
// every link; a trace at either place after each jump meets it exactly when the walk from the root
// does, through paths made again after the change.
TEST_F(AreaTree, CellPathsFollowALoneJumper) {
  LoadWorld(4096, 4096, "cmq_area_jumper");
  // The point walks through the cells and from the root, which must agree.
  auto walks = [](const float *p1, const float *p2) {
    std::vector<int> seen[2];
    for (int way = 0; way < 2; ++way) {
      trace_t trace = Clear();
      const auto visit = [&](int entnum, const cm_area_link_t &) { seen[way].push_back(entnum); };
      if (way) CM_PointTraceToEntitiesFromRoot(visit, CM_EveryEntity{}, -1, &trace, p1, p2);
      else CM_PointTraceToEntitiesWith(visit, CM_EveryEntity{}, -1, &trace, 1, p1, p2);
    }
    EXPECT_EQ(seen[1], seen[0]);
    return seen[1];
  };
  const float places[2][2] = {{-3000, -3000}, {3000, 2500}};
  for (int jump = 0; jump < 12; ++jump) {
    SCOPED_TRACE("jump " + std::to_string(jump));
    const float *at = places[jump & 1];
    Link(0, at[0] - 8, at[1] - 8, at[0] + 8, at[1] + 8);
    ASSERT_NE(g_entities[0].link.areaNode, 1) << "the entity should lie below the root";
    for (const float *from : places) {
      const float p1[4] = {from[0] - 30, from[1] - 20, 16, 0}, p2[4] = {from[0] + 30, from[1] + 20, 16, 1};
      EXPECT_EQ(walks(p1, p2), from == at ? std::vector<int>{0} : std::vector<int>{});
      const uint16_t *path;
      if (from == at) {
        EXPECT_GE(CM_AreaPassedNodes(p1, p2, nullptr, -1, &path), 1);
      }
    }
    CM_UnlinkEntity(&g_entities[0].link);
  }
  // A move from one place to the other after the entity jumped, with a second entity where it
  // was: the far corner's cell was last traced when the node now holding the entity held it there.
  const float x[4] = {3000, 2500, 16, 0}, y[4] = {-3000, -3000, 16, 0}, xEnd[4] = {3000, 2500, 16, 1};
  Link(0, x[0] - 8, x[1] - 8, x[0] + 8, x[1] + 8);
  EXPECT_EQ(walks(x, xEnd), std::vector<int>{0});
  CM_UnlinkEntity(&g_entities[0].link);
  Link(0, y[0] - 8, y[1] - 8, y[0] + 8, y[1] + 8);
  Link(1, x[0] - 8, x[1] - 8, x[0] + 8, x[1] + 8);
  std::vector<int> both = walks(y, xEnd);
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, std::vector<int>({0, 1}));
}

// The tree chains static models by number + 1 in 16 bits: a map holding more than that many is
// refused when its thread records are made (more, spread over the map, made linking run for good).
TEST_F(AreaTree, StaticModelsPastTheChainsReachAreRefused) {
  LoadWorld(4096, 4096, "cmq_area_many_static");
  col_static_model_t *saved = cm.staticModels;
  const uint32_t savedCount = cm.numStaticModels;
  std::vector<col_static_model_t> models(65536);
  cm.staticModels = models.data();
  for (const uint32_t count : {65535u, 65536u}) {
    cm.numStaticModels = count;
    const std::string error = DropError([] { CM_InitThreadData(); });
    if (count <= 65535) EXPECT_EQ(error, "<none>");
    else EXPECT_NE(error.find("65536 static models are more than the 65535"), std::string::npos) << error;
  }
  cm.staticModels = saved;
  cm.numStaticModels = savedCount;
  CM_InitThreadData();
}

TEST_F(AreaTree, StaticModelsLinkAndMoveDown) {
  LoadWorld(4096, 4096, "cmq_area_static");
  XModel solid = {}, ghost = {};
  solid.name = "crate";
  solid.contents = 1;
  ghost.name = "ghost";
  col_static_model_t models[4] = {};
  const float places[4][2] = {{1000, 1000}, {1010, 1010}, {-10, 0}, {-2000, -2000}};
  for (int i = 0; i < 4; ++i) {
    models[i].model = i == 3 ? &ghost : &solid;
    Vec3Set(models[i].origin, places[i][0], places[i][1], 0);
    for (int k = 0; k < 3; ++k) models[i].invScaledAxis[k][k] = 1.0f;
    Vec3Set(models[i].absMins, places[i][0] - 8, places[i][1] - 8, 0);
    Vec3Set(models[i].absMaxs, places[i][0] + 8, places[i][1] + 8, 16);
  }
  col_static_model_t *saved = cm.staticModels;
  const uint32_t savedCount = cm.numStaticModels;
  cm.staticModels = models;
  cm.numStaticModels = 4;
  CM_LinkAllStaticModels();
  // The model without contents stays out; the one on the root's split stays at the root; the
  // others went one level down, in index order.
  const area_node_t &root = cm_areaTree.nodes[1];
  EXPECT_EQ(root.staticModelHead, 3);  // model 2 + 1
  EXPECT_EQ(models[2].nextInAreaNode, 0);
  // Models 0 and 1 share the node the second link pushed them into, in index order.
  uint16_t holder = 0;
  for (int n = 2; n < AREA_NODE_COUNT; ++n)
    if (cm_areaTree.nodes[n].staticModelHead == 1) holder = static_cast<uint16_t>(n);
  ASSERT_NE(holder, 0);
  EXPECT_EQ(models[0].nextInAreaNode, 2);
  EXPECT_EQ(models[1].nextInAreaNode, 0);
  EXPECT_EQ(cm_areaTree.nodes[holder].staticContents, 1);
  EXPECT_EQ(root.staticContents, 1);
  EXPECT_EQ(root.entityContents, 0);
  EXPECT_EQ(FreeCount(), AREA_NODE_COUNT - 4);  // two links, two new nodes
  // Entities linked later push the static models down with them.
  Link(7, 1020, 1020, 1030, 1030);
  Link(7, 1020, 1020, 1030, 1030);
  const uint16_t deeper = g_entities[7].link.areaNode;
  EXPECT_NE(deeper, holder);
  EXPECT_EQ(cm_areaTree.nodes[deeper].staticModelHead, 1);
  EXPECT_EQ(cm_areaTree.nodes[holder].staticModelHead, 0);
  // The static walks: this model has contents but no collision surfaces, so nothing is hit.
  const float p1[3] = {900, 900, 8}, p2[3] = {1100, 1100, 8};
  trace_t trace = Clear();
  CM_PointTraceStaticModels(p1, p2, -1, &trace);
  EXPECT_EQ(trace.fraction, 1.0f);
  EXPECT_EQ(CM_PointSightTraceStaticModels(p1, p2, -1), 1);
  EXPECT_EQ(CM_PointSightTraceStaticModels(p1, p2, 0x4), 1);
  cm.staticModels = saved;
  cm.numStaticModels = savedCount;
}

}  // namespace

// A static model with a collision box: traces and sight traces of the static walks hit it, in the
// model's own frame (turned 90 degrees about z and scaled by 2 here).
TEST_F(AreaTree, StaticModelsOfTheWorldAreHit) {
  LoadWorld(4096, 4096, "cmq_area_static_hit");
  const modelwriter::CollSurface box = modelwriter::CollBox({-8, -8, 0}, {8, 8, 16}, 0, CONTENTS_SOLID);
  std::vector<XModelCollTri> tris(box.tris.size());
  for (size_t i = 0; i < tris.size(); ++i) memcpy(&tris[i], box.tris[i].data(), sizeof(XModelCollTri));
  XModelCollSurface surface{tris.data(),
                            static_cast<int>(tris.size()),
                            {-8.001f, -8.001f, -0.001f},
                            {8.001f, 8.001f, 16.001f},
                            0,
                            CONTENTS_SOLID,
                            0x30};
  XModel crate{};
  crate.name = "crate";
  crate.numBones = crate.numRootBones = 1;
  crate.collSurfaces = &surface;
  crate.numCollSurfaces = 1;
  crate.contents = CONTENTS_SOLID;
  col_static_model_t models[1] = {};
  models[0].model = &crate;
  Vec3Set(models[0].origin, 500, 0, 0);
  // Local = world turned by -90 degrees about z, over 2.
  models[0].invScaledAxis[0][1] = 0.5f;
  models[0].invScaledAxis[1][0] = -0.5f;
  models[0].invScaledAxis[2][2] = 0.5f;
  Vec3Set(models[0].absMins, 484, -16, 0);
  Vec3Set(models[0].absMaxs, 516, 16, 32);
  col_static_model_t *saved = cm.staticModels;
  const uint32_t savedCount = cm.numStaticModels;
  cm.staticModels = models;
  cm.numStaticModels = 1;
  CM_LinkAllStaticModels();
  const float p1[3] = {400, 0, 8}, p2[3] = {600, 0, 8};
  trace_t trace = Clear();
  CM_PointTraceStaticModels(p1, p2, -1, &trace);
  // The face at world x = 484 (local y = -8, scaled): reached at 84 / 200, pulled back a little.
  EXPECT_NEAR(trace.fraction, 84.0f / 200.0f, 0.01f);
  EXPECT_LT(trace.fraction, 84.0f / 200.0f);
  EXPECT_EQ(trace.surfaceFlags, 0x30);
  EXPECT_NEAR(trace.normal[0], -1.0f, 1e-5f);
  EXPECT_EQ(CM_PointSightTraceStaticModels(p1, p2, -1), 0);
  EXPECT_EQ(CM_PointSightTraceStaticModels(p1, p2, CONTENTS_WATER), 1);
  const float q1[3] = {400, 100, 8}, q2[3] = {600, 100, 8};
  EXPECT_EQ(CM_PointSightTraceStaticModels(q1, q2, -1), 1);
  cm.staticModels = saved;
  cm.numStaticModels = savedCount;
}

}  // namespace cmq
