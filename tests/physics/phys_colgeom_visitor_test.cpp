// Collision-geometry visitors over map-writer maps: keeping a fill, refills, capacity, masks and
// the once-per-fill rules of brushes and partitions.
#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "fixtures/move_fixture.h"
#include "physics/physics_public.h"

namespace {

constexpr int kMask = 0x3818813;
const float kGrow[3] = {70, 70, 20};
const float kNoGrow[3] = {0, 0, 0};

mapwriter::MapDescription TerrainRoom() {
  mapwriter::MapDescription d = movemaps::MovementRoom();
  mapwriter::Terrain t;
  t.origin = {-64, -64, 0};  // straddles the room's middle, where the tree splits
  t.columns = 2;
  t.rows = 2;
  t.cellSize = 64;
  t.heights = std::vector<float>(9, 8.0f);
  t.material = movemaps::MAT_FLOOR;
  d.terrain = {t};
  return d;
}

class VisitorTest : public ::testing::Test {
 protected:
  fixtures::MovementWorld world_{TerrainRoom(), "visitor_room"};
};

TEST_F(VisitorTest, KeepsItsFillOnlyForBoxesStrictlyInsideWithTheSameMask) {
  colgeom_visitor_inlined_t<200> v;
  const float mins[3] = {-20, -20, -1}, maxs[3] = {20, 20, 73};
  EXPECT_FALSE(v.gather_in_box(mins, maxs, kMask, kGrow));
  const int filled = v.itemCount;
  EXPECT_GT(filled, 0);
  EXPECT_FLOAT_EQ(v.boundsMins[0], -90.0f);
  EXPECT_FLOAT_EQ(v.boundsMaxs[2], 93.0f);
  EXPECT_TRUE(v.gather_in_box(mins, maxs, kMask, kGrow));
  EXPECT_EQ(v.itemCount, filled);
  EXPECT_FALSE(v.gather_in_box(mins, maxs, 1, kGrow)) << "another mask refills";

  struct Case {
    const char *what;
    float expansion;
    float moveX;  // the second box shifted along x
    bool kept;
  } cases[] = {
      {"zero expansion: the same box touches every face", 0, 0, false},
      {"inside the grown box", 70, 69, true},
      {"touching the grown box's face", 70, 70, false},
      {"beyond it", 70, 200, false},
  };
  for (const Case &c : cases) {
    colgeom_visitor_inlined_t<200> w;
    const float e[3] = {c.expansion, c.expansion, c.expansion};
    ASSERT_FALSE(w.gather_in_box(mins, maxs, kMask, e)) << c.what;
    const float m2[3] = {mins[0] + c.moveX, mins[1], mins[2]}, x2[3] = {maxs[0] + c.moveX, maxs[1], maxs[2]};
    EXPECT_EQ(w.gather_in_box(m2, x2, kMask, e), c.kept) << c.what;
  }
}

TEST_F(VisitorTest, GathersOnlyWhatTheBoxAndMaskReach) {
  colgeom_visitor_inlined_t<200> v;
  const float poolMins[3] = {-250, 250, 10}, poolMaxs[3] = {-150, 350, 20};
  v.gather_in_box(poolMins, poolMaxs, BG_CONTENTS_WATER, kNoGrow);
  ASSERT_EQ(v.itemCount, 1);
  EXPECT_EQ(v.items[0].kind, 1);
  EXPECT_EQ(static_cast<const col_brush_t *>(v.items[0].item)->contents, BG_CONTENTS_WATER);
  // The ledge alone answers a box at its side, above the floor.
  const float ledgeMins[3] = {190, -10, 10}, ledgeMaxs[3] = {210, 10, 20};
  v.gather_in_box(ledgeMins, ledgeMaxs, 1, kNoGrow);
  std::set<const void *> brushes;
  for (int i = 0; i < v.itemCount; ++i) brushes.insert(v.items[i].item);
  EXPECT_EQ(brushes.size(), 1u);
}

TEST_F(VisitorTest, ACapacityOfTwoHundredKeepsTheFirstTwoHundredEachOnce) {
  static col_brush_t brushes[201];
  colgeom_visitor_inlined_t<200> v;
  for (int i = 0; i < 201; ++i) v.add_brush(&brushes[i]);
  EXPECT_EQ(v.itemCount, 200);
  EXPECT_EQ(v.items[199].item, &brushes[199]);
  colgeom_visitor_inlined_t<200> w;
  for (int i = 0; i < 10; ++i) w.add_brush(&brushes[i % 3]);
  EXPECT_EQ(w.itemCount, 3);
  // Through a fill: the floor lies in every leaf of the room, and is listed once.
  const float mins[3] = {-400, -400, -5}, maxs[3] = {400, 400, 5};
  w.gather_in_box(mins, maxs, 1, kNoGrow);
  std::set<const void *> unique;
  for (int i = 0; i < w.itemCount; ++i) unique.insert(w.items[i].item);
  EXPECT_EQ(unique.size(), static_cast<size_t>(w.itemCount));
}

TEST_F(VisitorTest, PartitionsOncePerFillAndTheStaticVisitorListsABrushOnce) {
  const float mins[3] = {-200, -200, -20}, maxs[3] = {200, 200, 40};
  colgeom_visitor_inlined_t<200> v;
  v.gather_in_box(mins, maxs, kMask, kNoGrow);
  std::multiset<const void *> partitions;
  for (int i = 0; i < v.itemCount; ++i)
    if (v.items[i].kind == 0) partitions.insert(v.items[i].item);
  EXPECT_EQ(partitions.size(), 4u) << "a 2 x 2 patch is four partitions";
  for (const void *p : partitions) EXPECT_EQ(partitions.count(p), 1u);

  static_colgeom_visitor_t s;
  s.gather_in_box(mins, maxs, kMask, kNoGrow);
  std::set<const void *> unique(s.brushes, s.brushes + s.brushCount);
  EXPECT_EQ(unique.size(), static_cast<size_t>(s.brushCount));
  EXPECT_EQ(s.itemCount, 4);
  // The same fill through the visitor's base: the same brushes.
  static_colgeom_visitor_t viaBase;
  Phys_GatherStaticGeometry(mins, maxs, &viaBase, kMask);
  EXPECT_EQ(viaBase.brushCount, s.brushCount);
}

// The fills share the thread's check count with the traces: at the int's end it starts again at 1
// with the stamps cleared, and each fill still lists every partition once.
TEST_F(VisitorTest, AFillAtTheCheckCountsEndStartsItAgain) {
  const float mins[3] = {-200, -200, -20}, maxs[3] = {200, 200, 40};
  trace_thread_info_t *info = CM_GetTraceThreadInfo();
  ASSERT_NE(info, nullptr);
  info->checkCount = INT_MAX - 1;
  for (const int count : {INT_MAX, 1, 2}) {
    colgeom_visitor_inlined_t<200> v;
    v.gather_in_box(mins, maxs, kMask, kNoGrow);
    EXPECT_EQ(info->checkCount, count);
    int partitions = 0;
    for (int i = 0; i < v.itemCount; ++i) partitions += v.items[i].kind == 0;
    EXPECT_EQ(partitions, 4) << "after count " << count;
  }
}

}  // namespace
