// Sight traces and their codes, the cached blocker, point contents, leaf queries, the world hit
// point and the small item tests, on maps written by the map writer.
#include <cmath>
#include <set>

#include "cm_query_fixture.h"
#include "universal/universal_public.h"

namespace cmq {
namespace {

constexpr int FLOOR_BRUSH = 0, GLASS_BRUSH = 6, DOOR_BRUSH = 13;

class SightTrace : public QueryTest {
 protected:
  void SetUp() override {
    Load(Room(), "cmq_sight");
    ASSERT_EQ(cm.brushes[GLASS_BRUSH].contents, CONTENTS_GLASS);
    ASSERT_EQ(cm.brushes[DOOR_BRUSH].maxs[0], 16.0f);
  }
};

// The terrain tree that a sight code names holds the point on x and y.
bool CodeNamesTreeAt(int code, float x, float y) {
  const int tree = code - cm.numBrushes - 1;
  if (tree < 0 || tree >= cm.numAabbTrees) return false;
  const col_aabb_tree_t &t = cm.aabbTrees[tree];
  return std::fabs(x - t.origin[0]) <= t.halfSize[0] && std::fabs(y - t.origin[1]) <= t.halfSize[1];
}

TEST_F(SightTrace, Codes) {
  struct Case {
    const char *what;
    float start[3], end[3];
    const float *mins, *maxs;
    int handle, mask, code;  // code -2: a terrain tree at the start's x, y
  } cases[] = {
      {"clear", {0, 0, 100}, {100, 0, 100}, kZero, kZero, 0, -1, 0},
      {"start inside the floor", {0, 0, -8}, {0, 0, 100}, kZero, kZero, 0, -1, FLOOR_BRUSH + 1},
      {"down to the floor", {0, 0, 100}, {0, 0, -100}, kZero, kZero, 0, -1, FLOOR_BRUSH + 1},
      {"cube just above the floor", {0, 0, 8.1f}, {100, 0, 8.1f}, kCubeMins, kCubeMaxs, 0, -1, 0},
      {"cube grazing the floor", {0, 0, 7.9f}, {100, 0, 7.9f}, kCubeMins, kCubeMaxs, 0, -1, FLOOR_BRUSH + 1},
      {"glass masked out", {550, 550, 100}, {550, 550, 10}, kZero, kZero, 0, CONTENTS_SOLID, 0},
      {"glass", {550, 550, 100}, {550, 550, 10}, kZero, kZero, 0, -1, GLASS_BRUSH + 1},
      {"terrain from above", {-850, 560, 200}, {-850, 560, 50}, kZero, kZero, 0, -1, -2},
      {"terrain from below", {-850, 560, 50}, {-850, 560, 200}, kZero, kZero, 0, -1, 0},
      {"door submodel", {100, -550, 48}, {-100, -550, 48}, kZero, kZero, 1, -1, DOOR_BRUSH + 1},
      {"door submodel missed", {100, -450, 48}, {-100, -450, 48}, kZero, kZero, 1, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int code = CM_BoxSightTrace(0, c.start, c.end, c.mins, c.maxs, c.handle, c.mask);
    if (c.code == -2) EXPECT_TRUE(CodeNamesTreeAt(code, c.start[0], c.start[1])) << code;
    else EXPECT_EQ(code, c.code);
  }
  // The temporary box and model collision answer -1.
  const float boxMins[3] = {-16, -16, 0}, boxMaxs[3] = {16, 16, 64};
  const float s[3] = {-100, 0, 32}, e[3] = {100, 0, 32}, away[3] = {-100, 100, 32}, awayEnd[3] = {100, 100, 32};
  EXPECT_EQ(CM_BoxSightTrace(0, s, e, kZero, kZero, CM_TempBoxModel(boxMins, boxMaxs, 1), -1), -1);
  EXPECT_EQ(CM_BoxSightTrace(0, away, awayEnd, kZero, kZero, BOX_MODEL_HANDLE, -1), 0);
  EXPECT_EQ(CM_BoxSightTrace(0, s, e, kZero, kZero, CM_TempBoxModel(boxMins, boxMaxs, 2), 1), 0);
  cmodel_collision_geom_t geoms[] = {{&cm.brushes[GLASS_BRUSH]}};
  const cmodel_collision_list_t list = {1, geoms};
  const float g0[3] = {550, 550, 100}, g1[3] = {550, 550, 10};
  EXPECT_EQ(CM_BoxSightTrace(0, g0, g1, kZero, kZero, CM_TempModelCollision(&list), -1), -1);
  // Placed and rotated submodels.
  const float origin[3] = {0, 1000, 0}, angles[3] = {0, 0, 0}, yaw[3] = {0, 90, 0};
  const float m0[3] = {100, 450, 48}, m1[3] = {-100, 450, 48};
  EXPECT_EQ(CM_TransformedBoxSightTrace(0, m0, m1, kZero, kZero, 1, -1, origin, angles), DOOR_BRUSH + 1);
  // Yaw 90 turns the door's long side (local y -600 to -500) onto world x 500 to 600.
  const float r0[3] = {550, 1100, 48}, r1[3] = {550, 900, 48};
  EXPECT_EQ(CM_TransformedBoxSightTrace(0, r0, r1, kZero, kZero, 1, -1, origin, yaw), DOOR_BRUSH + 1);
  EXPECT_EQ(CM_TransformedBoxSightTrace(0, m0, m1, kZero, kZero, 1, -1, origin, yaw), 0);
}

TEST_F(SightTrace, CachedBlockerIsTestedFirst) {
  // The line crosses both the glass and the floor: the walk names one of them; handing in the
  // other as the previous blocker returns it without a walk.
  const float start[3] = {550, 550, 100}, end[3] = {550, 550, -100};
  const int walked = CM_BoxSightTrace(0, start, end, kZero, kZero, 0, -1);
  ASSERT_TRUE(walked == GLASS_BRUSH + 1 || walked == FLOOR_BRUSH + 1) << walked;
  const int other = walked == GLASS_BRUSH + 1 ? FLOOR_BRUSH + 1 : GLASS_BRUSH + 1;
  EXPECT_EQ(CM_BoxSightTrace(other, start, end, kZero, kZero, 0, -1), other);
  EXPECT_EQ(CM_BoxSightTrace(walked, start, end, kZero, kZero, 0, -1), walked);
  // A previous blocker that no longer blocks, or is out of range, falls back to the walk.
  const float clear0[3] = {0, 0, 100}, clear1[3] = {100, 0, 100};
  EXPECT_EQ(CM_BoxSightTrace(GLASS_BRUSH + 1, clear0, clear1, kZero, kZero, 0, -1), 0);
  EXPECT_EQ(CM_BoxSightTrace(cm.numBrushes + 5, start, end, kZero, kZero, 0, -1), walked);
  EXPECT_EQ(CM_SightTraceThroughItems(start, end, other, -1, nullptr, 0), other);
}

TEST_F(SightTrace, ThroughItemsAndLineThroughBrush) {
  const float start[3] = {550, 550, 100}, end[3] = {550, 550, 10};
  const cm_collision_item_t glass[] = {{1, &cm.brushes[GLASS_BRUSH]}};
  EXPECT_EQ(CM_SightTraceThroughItems(start, end, 0, -1, glass, 1), GLASS_BRUSH + 1);
  EXPECT_EQ(CM_SightTraceThroughItems(start, end, 0, CONTENTS_SOLID, glass, 1), 0);
  EXPECT_EQ(CM_SightTraceThroughItems(start, end, 0, -1, nullptr, 0), GLASS_BRUSH + 1);
  const cm_collision_item_t floor[] = {{1, &cm.brushes[FLOOR_BRUSH]}};
  EXPECT_EQ(CM_SightTraceThroughItems(start, end, 0, -1, floor, 1), 0);
  // A terrain tree blocks with numBrushes + 1.
  const col_aabb_tree_t *tree = nullptr;
  for (int i = 0; i < cm.numAabbTrees && !tree; ++i)
    if (!cm.aabbTrees[i].childCount && std::fabs(-850 - cm.aabbTrees[i].origin[0]) < cm.aabbTrees[i].halfSize[0] &&
        std::fabs(560 - cm.aabbTrees[i].origin[1]) < cm.aabbTrees[i].halfSize[1])
      tree = &cm.aabbTrees[i];
  ASSERT_NE(tree, nullptr);
  const cm_collision_item_t terrain[] = {{0, tree}};
  const float t0[3] = {-850, 560, 200}, t1[3] = {-850, 560, 50};
  EXPECT_EQ(CM_SightTraceThroughItems(t0, t1, 0, -1, terrain, 1), cm.numBrushes + 1);
  EXPECT_EQ(CM_SightTraceThroughItems(t1, t0, 0, -1, terrain, 1), 0);

  struct Case {
    float start[3], end[3];
    bool through;
  } cases[] = {{{550, 550, 100}, {550, 550, 10}, true},
               {{550, 550, 100}, {550, 550, 63.9f}, true},  // no radius, no pull-back
               {{550, 550, 100}, {550, 550, 64}, false},    // ending on the face does not pass
               {{550, 550, 100}, {550, 550, 64.5f}, false},
               {{450, 550, 32}, {650, 550, 32}, true},
               {{450, 650, 32}, {650, 650, 32}, false},
               {{550, 550, 32}, {550, 550, 40}, true}};  // wholly inside
  for (const Case &c : cases) {
    TraceExtents e;
    Vec3Copy(c.start, e.start);
    Vec3Copy(c.end, e.end);
    CM_CalcTraceInvDelta(&e);
    EXPECT_EQ(CM_SightTestLineThroughBrush(&cm.brushes[GLASS_BRUSH], &e), c.through) << c.start[0] << " " << c.end[2];
  }
  // The sloped brush's cut plane counts too.
  const float above[3] = {-350, 50, 80}, aboveEnd[3] = {-350, 50, 60};
  TraceExtents e;
  Vec3Copy(above, e.start);
  Vec3Copy(aboveEnd, e.end);
  CM_CalcTraceInvDelta(&e);
  EXPECT_FALSE(CM_SightTestLineThroughBrush(&cm.brushes[7], &e));
}

TEST_F(SightTrace, PointContents) {
  struct Case {
    const char *what;
    float point[3];
    int handle, contents;
  } cases[] = {
      {"inside the floor", {0, 0, -8}, 0, CONTENTS_SOLID},
      {"above the floor", {0, 0, 0.01f}, 0, 0},
      {"inside the glass", {550, 550, 10}, 0, CONTENTS_GLASS},
      {"on the glass's corner", {600, 600, 64}, 0, CONTENTS_GLASS},
      {"under the terrain", {-850, 560, 50}, 0, 0},
      {"inside the slope", {-350, 50, 20}, 0, CONTENTS_SOLID},
      {"above the slope's cut", {-350, 50, 80}, 0, 0},
      {"inside the door", {8, -550, 48}, 1, CONTENTS_SOLID},
      {"on the door's face", {16, -550, 48}, 1, CONTENTS_SOLID},
      {"on the door's leaf bounds", {16.125f, -550, 48}, 1, 0},
      {"the door model away from the door", {0, 0, -8}, 1, 0},
  };
  for (const Case &c : cases) EXPECT_EQ(CM_PointContents(c.point, c.handle), c.contents) << c.what;
  // The thread's box model keeps the empty leaf bounds it was built with (the temporary box sets
  // only the model's and the brush's bounds), so no point lies strictly inside its leaf.
  const float boxMins[3] = {-4, -4, -4}, boxMaxs[3] = {4, 4, 4};
  CM_TempBoxModel(boxMins, boxMaxs, 0x300);
  const float inBox[3] = {1, 1, 1};
  EXPECT_EQ(CM_PointContents(inBox, BOX_MODEL_HANDLE), 0);
  // Placed: the door at origin (1000, 0, 0) turned by yaw 90 covers world x 500..600, y 1000..1016.
  const float origin[3] = {0, 1000, 0}, none[3] = {0, 0, 0}, yaw[3] = {0, 90, 0};
  const float moved[3] = {8, 450, 48}, turned[3] = {550, 1008, 48};
  EXPECT_EQ(CM_TransformedPointContents(moved, 1, origin, none), CONTENTS_SOLID);
  EXPECT_EQ(CM_TransformedPointContents(turned, 1, origin, yaw), CONTENTS_SOLID);
  EXPECT_EQ(CM_TransformedPointContents(turned, 1, origin, none), 0);
  // The brush-tree walk from the leaf's node, as physics calls it.
  const float p[3] = {550, 550, 10};
  const col_leaf_t &leaf = cm.leafs[CM_PointLeafnum(p)];
  ASSERT_NE(leaf.leafBrushNode, 0);
  EXPECT_EQ(CM_PointContentsLeafBrushNode_r(p, &cm.leafBrushNodes[leaf.leafBrushNode]), CONTENTS_GLASS);
}

TEST_F(SightTrace, WorldHitPointAndSmallTests) {
  const float start[3] = {550, 550, 100}, end[3] = {550, 550, -100};
  float hit[3] = {}, fraction = -1;
  EXPECT_EQ(CM_TraceWorldHitPoint(start, end, -1, -1, hit, &fraction), CONTENTS_GLASS);
  EXPECT_FLOAT_EQ(fraction, 35.875f / 200);
  EXPECT_FLOAT_EQ(hit[2], 100 - 35.875f);
  // A contents mask that misses the hit: 0, but the fraction is still handed back.
  fraction = -1;
  EXPECT_EQ(CM_TraceWorldHitPoint(start, end, -1, CONTENTS_SOLID, hit, &fraction), 0);
  EXPECT_FLOAT_EQ(fraction, 35.875f / 200);
  // The brush mask decides what is hit at all.
  EXPECT_EQ(CM_TraceWorldHitPoint(start, end, CONTENTS_SOLID, -1, hit, &fraction), CONTENTS_SOLID);
  EXPECT_FLOAT_EQ(fraction, 99.875f / 200);

  struct Capsule {
    float point[3], radius, maxParam;
    bool outside;
  } capsules[] = {{{5, 3, 0}, 4, 1, false}, {{5, 4, 0}, 4, 1, true},    {{12, 0, 0}, 3, 1, false},
                  {{14, 0, 0}, 3, 1, true}, {{8, 0, 0}, 1, 0.5f, true}, {{-2, 0, 0}, 3, 1, false}};
  const cm_segment_t segment = {{0, 0, 0}, {10, 0, 0}};
  for (const Capsule &c : capsules)
    EXPECT_EQ(CM_PointOutsideCapsule(&segment, c.point, c.radius, c.maxParam), c.outside) << c.point[0];
  const cm_segment_t dot = {{1, 1, 1}, {1, 1, 1}};
  const float near[3] = {1, 1, 2}, far[3] = {1, 1, 4};
  EXPECT_FALSE(CM_PointOutsideCapsule(&dot, near, 2, 1));
  EXPECT_TRUE(CM_PointOutsideCapsule(&dot, far, 2, 1));

  // A sphere of radius 10 against the floor brush: all its planes pushed out by the radius.
  const float sStart[3] = {0, 0, 100}, delta[3] = {0, 0, -200};
  float sphereFraction = 1.0f, normal[3] = {};
  int surfaceFlags = -1;
  CM_TraceSphereThroughBrush(delta, sStart, &sphereFraction, 10, &cm.brushes[FLOOR_BRUSH], normal, &surfaceFlags);
  EXPECT_FLOAT_EQ(sphereFraction, 89.875f / 200);
  EXPECT_FLOAT_EQ(normal[2], 1.0f);
  EXPECT_EQ(surfaceFlags, 0x10);
  const float inside[3] = {0, 0, 5};
  sphereFraction = 1.0f;
  CM_TraceSphereThroughBrush(delta, inside, &sphereFraction, 10, &cm.brushes[FLOOR_BRUSH], normal, &surfaceFlags);
  EXPECT_EQ(sphereFraction, 0.0f);
  EXPECT_EQ(normal[2], 0.0f);
  EXPECT_EQ(surfaceFlags, 0);
  const cm_collision_item_t glass[] = {{1, &cm.brushes[GLASS_BRUSH]}};
  const float g0[3] = {450, 550, 32}, g1[3] = {650, 550, 32}, g2[3] = {450, 650, 32}, g3[3] = {650, 650, 32};
  EXPECT_TRUE(CM_SegmentHitsItems(g0, 1, glass, g1));
  EXPECT_FALSE(CM_SegmentHitsItems(g2, 1, glass, g3));
}

class LeafQuery : public QueryTest {};

TEST_F(LeafQuery, PointAndBoxLeaves) {
  Load(PillarField(16, 64, 8), "cmq_pillars");
  ASSERT_GT(cm.numLeafs, 200u);
  // Every pillar's centre lies in a leaf holding that pillar.
  for (uint32_t b = 1; b < cm.numBrushes; b += 17) {
    const col_brush_t &brush = cm.brushes[b];
    const float centre[3] = {(brush.mins[0] + brush.maxs[0]) / 2, (brush.mins[1] + brush.maxs[1]) / 2, 32};
    EXPECT_EQ(CM_PointContents(centre, 0), brush.contents) << b;
    const col_leaf_t &leaf = cm.leafs[CM_PointLeafnum(centre)];
    EXPECT_NE(leaf.brushContents & brush.contents, 0) << b;
  }
  // A small box touches few leaves, all of them distinct.
  const float smallMins[3] = {-20, -20, 10}, smallMaxs[3] = {20, 20, 20};
  uint16_t list[MAX_BOX_LEAFNUMS];
  int lastLeaf = -1;
  const int few = CM_BoxLeafnums(smallMins, smallMaxs, list, &lastLeaf);
  EXPECT_GT(few, 0);
  EXPECT_LT(few, MAX_BOX_LEAFNUMS);
  EXPECT_EQ(std::set<uint16_t>(list, list + few).size(), static_cast<size_t>(few));
  // A box over everything: 128 stored, and the last leaf with a cluster among all visited.
  const float allMins[3] = {-2000, -2000, -100}, allMaxs[3] = {2000, 2000, 500};
  const int count = CM_BoxLeafnums(allMins, allMaxs, list, &lastLeaf);
  EXPECT_EQ(count, MAX_BOX_LEAFNUMS);
  std::vector<uint16_t> big(4096);
  leaf_list_t q = {};
  q.maxCount = 4096;
  q.list = big.data();
  Vec3Copy(allMins, q.mins);
  Vec3Copy(allMaxs, q.maxs);
  CM_BoxLeafnums_r(&q, 0);
  EXPECT_EQ(q.count, static_cast<int>(cm.numLeafs));
  EXPECT_EQ(q.overflowed, 0);
  EXPECT_EQ(lastLeaf, q.lastLeaf);
  EXPECT_TRUE(std::equal(list, list + count, big.begin()));
  int expectedLast = 0;
  for (int i = 0; i < q.count; ++i)
    if (cm.leafs[big[i]].cluster != -1) expectedLast = big[i];
  EXPECT_EQ(q.lastLeaf, expectedLast);
  leaf_list_t small = q;
  small.count = 0;
  small.maxCount = 3;
  small.lastLeaf = 0;
  CM_BoxLeafnums_r(&small, 0);
  EXPECT_EQ(small.count, 3);
  EXPECT_EQ(small.overflowed, 1);
}

}  // namespace
}  // namespace cmq
