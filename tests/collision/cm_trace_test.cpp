// Box, capsule and point traces on the room map: fractions with the 0.125 pull-back, normals,
// contents, start-solid and all-solid, walkable, submodels placed and rotated, the temporary box
// and model, item lists and the slab tests.
#include <cmath>
#include <cstring>

#include "cm_query_fixture.h"
#include "collision/cm_trace_local.h"
#include "universal/universal_public.h"

namespace cmq {
namespace {

class BoxTrace : public QueryTest {
 protected:
  void SetUp() override { Load(Room(), "cmq_room"); }
};

TEST_F(BoxTrace, MovingTraces) {
  struct Case {
    const char *what;
    float start[3], end[3];
    const float *mins, *maxs;
    int mask;
    float fraction;
    float normal[3];
    int contents, surfaceFlags, startsolid, allsolid, walkable;
  } cases[] = {
      {"point onto the floor", {0, 0, 100}, {0, 0, -100}, kZero, kZero, -1, 99.875f / 200, {0, 0, 1}, 1, 0x10, 0, 0, 1},
      {"player onto the floor",
       {0, 0, 100},
       {0, 0, -100},
       kPlayerMins,
       kPlayerMaxs,
       -1,
       99.875f / 200,
       {0, 0, 1},
       1,
       0x10,
       0,
       0,
       1},
      {"point into the east wall",
       {900, 0, 100},
       {1100, 0, 100},
       kZero,
       kZero,
       -1,
       107.875f / 200,
       {-1, 0, 0},
       1,
       0x10,
       0,
       0,
       0},
      {"player into the east wall",
       {900, 0, 100},
       {1100, 0, 100},
       kPlayerMins,
       kPlayerMaxs,
       -1,
       92.875f / 200,
       {-1, 0, 0},
       1,
       0x10,
       0,
       0,
       0},
      {"cube into the west wall",
       {-900, 0, 100},
       {-1100, 0, 100},
       kCubeMins,
       kCubeMaxs,
       -1,
       99.875f / 200,
       {1, 0, 0},
       1,
       0x10,
       0,
       0,
       0},
      {"0.1 from the floor", {0, 0, 0.1f}, {0, 0, -50}, kZero, kZero, -1, 0.0f, {0, 0, 1}, 1, 0x10, 0, 0, 1},
      {"leaving the floor", {0, 0, -8}, {0, 0, 100}, kZero, kZero, -1, 1.0f, {0, 0, 0}, 1, 0, 1, 0, 0},
      {"glass masked out",
       {550, 550, 100},
       {550, 550, 10},
       kZero,
       kZero,
       CONTENTS_SOLID,
       1.0f,
       {0, 0, 0},
       0,
       0,
       0,
       0,
       0},
      {"glass in the mask",
       {550, 550, 100},
       {550, 550, 10},
       kZero,
       kZero,
       CONTENTS_GLASS,
       35.875f / 90,
       {0, 0, 1},
       CONTENTS_GLASS,
       0x20,
       0,
       0,
       1},
      {"onto the third step",
       {STAIRS_X + 80, 0, 100},
       {STAIRS_X + 80, 0, 0},
       kZero,
       kZero,
       -1,
       51.875f / 100,
       {0, 0, 1},
       1,
       0x100,
       0,
       0,
       1},
      {"player against the first riser",
       {STAIRS_X - 100, 0, 4},
       {STAIRS_X + 100, 0, 4},
       kPlayerMins,
       kPlayerMaxs,
       -1,
       84.875f / 200,
       {-1, 0, 0},
       1,
       0x100,
       0,
       0,
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const trace_t t = Box(c.start, c.end, c.mins, c.maxs, 0, c.mask);
    EXPECT_FLOAT_EQ(t.fraction, c.fraction);
    if (c.fraction < 1.0f) {
      for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t.normal[i], c.normal[i]) << i;
    }
    EXPECT_EQ(t.contents, c.contents);
    EXPECT_EQ(t.surfaceFlags, c.surfaceFlags);
    EXPECT_EQ(t.startsolid, c.startsolid);
    EXPECT_EQ(t.allsolid, c.allsolid);
    EXPECT_EQ(t.walkable, c.walkable);
    EXPECT_GE(t.fraction, 0.0f);
  }
}

TEST_F(BoxTrace, StationaryTraces) {
  struct Case {
    const char *what;
    float at[3];
    const float *mins, *maxs;
    int handle, mask;
    int solid, contents, surfaceFlags = 0;
  } cases[] = {
      {"point in the floor", {0, 0, -8}, kZero, kZero, 0, -1, 1, CONTENTS_SOLID},
      {"cube crossing the floor", {0, 0, 4}, kCubeMins, kCubeMaxs, 0, -1, 1, CONTENTS_SOLID},
      {"cube above the floor", {0, 0, 9}, kCubeMins, kCubeMaxs, 0, -1, 0, 0},
      {"player standing on the floor", {0, 0, 0.125f}, kPlayerMins, kPlayerMaxs, 0, -1, 0, 0},
      {"point in glass, masked out", {550, 550, 10}, kZero, kZero, 0, CONTENTS_SOLID, 0, 0},
      {"point in glass", {550, 550, 10}, kZero, kZero, 0, CONTENTS_GLASS, 1, CONTENTS_GLASS},
      {"point in the door", {8, -550, 48}, kZero, kZero, 1, -1, 1, CONTENTS_SOLID},
      {"point beside the door", {30, -550, 48}, kZero, kZero, 1, -1, 0, 0},
      // Terrain contact takes the tree's material.
      {"cube under the flat patch",
       {FLAT_X + 64, FLAT_Y + 64, FLAT_Z - 4},
       kCubeMins,
       kCubeMaxs,
       0,
       -1,
       1,
       CONTENTS_SOLID,
       0x40},
      {"cube above the flat patch", {FLAT_X + 64, FLAT_Y + 64, FLAT_Z + 9}, kCubeMins, kCubeMaxs, 0, -1, 0, 0},
      {"player through the flat patch",
       {FLAT_X + 64, FLAT_Y + 64, FLAT_Z - 40},
       kPlayerMins,
       kPlayerMaxs,
       0,
       -1,
       1,
       CONTENTS_SOLID,
       0x40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const trace_t t = Box(c.at, c.at, c.mins, c.maxs, c.handle, c.mask);
    EXPECT_EQ(t.startsolid, c.solid);
    EXPECT_EQ(t.allsolid, c.solid);
    EXPECT_EQ(t.fraction, c.solid ? 0.0f : 1.0f);
    EXPECT_EQ(t.contents, c.contents);
    EXPECT_EQ(t.surfaceFlags, c.surfaceFlags);
  }
}

TEST_F(BoxTrace, SlopesAndTheWalkableRule) {
  // A point dropped onto each slope: the hit normal is the cut plane's, walkable from z >= 0.7.
  struct Case {
    float y, normalZ;
    int walkable;
  } cases[] = {{SLOPE_Y0 + 50, 0.7f, 1}, {SLOPE_Y1 + 50, 0.69f, 0}};
  for (const Case &c : cases) {
    const float start[3] = {-350, c.y, 200}, end[3] = {-350, c.y, -10};
    const trace_t t = Point(start, end);
    ASSERT_LT(t.fraction, 1.0f);
    EXPECT_FLOAT_EQ(t.normal[2], c.normalZ);
    EXPECT_EQ(t.walkable, c.walkable) << c.normalZ;
    // The hit lies 0.125 above the plane along the normal's z.
    const float z = 200 - 210 * t.fraction;
    const float nx = -std::sqrt(1.0f - c.normalZ * c.normalZ);
    EXPECT_NEAR(nx * -350 + c.normalZ * z - nx * -400, 0.125f, 2e-3f);
  }
}

TEST_F(BoxTrace, SubmodelsPlacedAndRotated) {
  // Unrotated: the door moved by an origin.
  const float origin[3] = {100, 0, 0}, noAngles[3] = {0, 0, 0};
  const float start[3] = {300, -550, 48}, end[3] = {0, -550, 48};
  trace_t t = Clear();
  CM_TransformedBoxTrace(&t, start, end, kZero, kZero, 1, -1, origin, noAngles);
  EXPECT_FLOAT_EQ(t.fraction, (300 - 116 - 0.125f) / 300);
  EXPECT_FLOAT_EQ(t.normal[0], 1.0f);

  // Yaw 90: the door's +x face looks along world +y.
  const float yaw[3] = {0, 90, 0}, place[3] = {-500, 300, 0};
  float axis[3][3];
  AnglesToAxis(yaw, axis);
  const float local0[3] = {100, -550, 48}, local1[3] = {-100, -550, 48};
  float w0[3], w1[3];
  for (int i = 0; i < 3; ++i) {
    w0[i] = place[i] + local0[0] * axis[0][i] + local0[1] * axis[1][i] + local0[2] * axis[2][i];
    w1[i] = place[i] + local1[0] * axis[0][i] + local1[1] * axis[1][i] + local1[2] * axis[2][i];
  }
  t = Clear();
  CM_TransformedBoxTrace(&t, w0, w1, kZero, kZero, 1, -1, place, yaw);
  EXPECT_NEAR(t.fraction, (100 - 16 - 0.125f) / 200, 1e-5f);
  EXPECT_NEAR(t.normal[0], 0.0f, 1e-5f);
  EXPECT_NEAR(t.normal[1], 1.0f, 1e-5f);
  EXPECT_NEAR(t.normal[2], 0.0f, 1e-5f);
  // The world model ignores the door; the submodel ignores the world.
  EXPECT_EQ(Point(w0, w1).fraction, 1.0f);
  const float floorStart[3] = {0, 0, 100}, floorEnd[3] = {0, 0, -100};
  EXPECT_EQ(Point(floorStart, floorEnd, 1).fraction, 1.0f);
}

TEST_F(BoxTrace, TemporaryBoxAsACapsule) {
  const float boxMins[3] = {-16, -16, 0}, boxMaxs[3] = {16, 16, 64};  // centre z 32, R 16, H 16
  struct Case {
    const char *what;
    float start[3], end[3];
    const float *mins, *maxs;
    int boxContents, mask;
    float fraction;
    int startsolid, allsolid;
  } cases[] = {
      // Cylinder: the axes meet at r + R = 31 with a 0.125 |d| / a pull-back.
      {"cylinder from the side",
       {-100, 0, 32},
       {100, 0, 32},
       kCubeMins,
       kCubeMaxs,
       1,
       -1,
       (100 - 24 - 0.125f) / 200,
       0,
       0},
      {"contents outside the mask", {-100, 0, 32}, {100, 0, 32}, kCubeMins, kCubeMaxs, 2, 1, 1.0f, 0, 0},
      {"sphere from above", {0, 0, 200}, {0, 0, 0}, kCubeMins, kCubeMaxs, 1, -1, (200 - 48 - 24 - 0.125f) / 200, 0, 0},
      {"passing beside", {-100, 40, 32}, {100, 40, 32}, kCubeMins, kCubeMaxs, 1, -1, 1.0f, 0, 0},
      {"starting inside, leaving upwards", {0, 0, 32}, {0, 0, 200}, kCubeMins, kCubeMaxs, 1, -1, 0.0f, 1, 0},
      // All solid looks only at the end's height.
      {"starting inside, ending level", {0, 0, 32}, {100, 0, 32}, kCubeMins, kCubeMaxs, 1, -1, 0.0f, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int handle = CM_TempBoxModel(boxMins, boxMaxs, c.boxContents);
    const trace_t t = Box(c.start, c.end, c.mins, c.maxs, handle, c.mask);
    EXPECT_NEAR(t.fraction, c.fraction, 1e-5f);
    EXPECT_EQ(t.startsolid, c.startsolid);
    EXPECT_EQ(t.allsolid, c.allsolid);
    if (c.fraction < 1.0f) {
      EXPECT_EQ(t.contents, c.boxContents);
      EXPECT_EQ(t.surfaceFlags, 0);
    }
  }
  // Stationary: overlapping capsules, then apart.
  CM_TempBoxModel(boxMins, boxMaxs, 1);
  const float in[3] = {10, 0, 60}, out[3] = {40, 0, 32};
  EXPECT_EQ(Box(in, in, kCubeMins, kCubeMaxs, BOX_MODEL_HANDLE).allsolid, 1);
  EXPECT_EQ(Box(out, out, kCubeMins, kCubeMaxs, BOX_MODEL_HANDLE).allsolid, 0);
}

// The trace boxes a random case draws from: mins and maxs of each.
struct trace_box_kind_t {
  const float *mins, *maxs;
};

// Traces 20,000 random cases (seed, and trace boxes drawn from kinds) against a random unturned box
// both ways, byte for byte; how many hit and how many start solid. Checks that the thread's
// temporary box is left as it was.
void CompareUnturnedBoxModel(uint32_t seed, const trace_box_kind_t *kinds, int kindCount, int *hits, int *solids) {
  auto next = [&seed](int range) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
  };
  auto coord = [&next](int span) { return static_cast<float>(next(2 * span * 8) - span * 8) * 0.125f; };
  const float kept[3] = {-3, -4, -5}, keptMaxs[3] = {3, 4, 5};
  *hits = *solids = 0;
  for (int i = 0; i < 20000; ++i) {
    const float half = 1.0f + static_cast<float>(next(40)), tall = static_cast<float>(next(80));
    float boxMins[3] = {-half, -half * (next(2) ? 0.5f : 1.0f), next(3) ? 0.0f : -tall};
    float boxMaxs[3] = {half, half, tall + static_cast<float>(next(2))};
    if (next(10) == 0) boxMins[2] = -0.0f;
    const float origin[3] = {coord(60), coord(60), coord(40)};
    float start[3] = {origin[0] + coord(80), origin[1] + coord(80), origin[2] + coord(80)};
    float end[3] = {origin[0] + coord(80), origin[1] + coord(80), origin[2] + coord(80)};
    switch (next(6)) {
      case 0: Vec3Copy(start, end); break;                         // still: the position test
      case 1: end[0] = start[0], end[1] = start[1]; break;         // straight up or down
      case 2: end[2] = start[2]; break;                            // level
      case 3: Vec3Copy(origin, start), start[2] += 1.0f; break;    // from inside
      default: break;
    }
    const trace_box_kind_t &kind = kinds[next(kindCount)];
    const int contents = next(4) ? CONTENTS_SOLID : CONTENTS_WATER;
    const int mask = next(5) ? -1 : CONTENTS_SOLID;
    trace_t before = Clear();
    if (next(4) == 0) {  // a result that already holds a hit
      before.fraction = static_cast<float>(next(1000)) / 1000.0f;
      before.normal[2] = next(2) ? 1.0f : 0.5f;
      before.walkable = static_cast<uint8_t>(next(2));
      before.startsolid = next(8) == 0;
      before.contents = 7;
    }
    trace_t viaHandle = before, direct = before;
    CM_TransformedBoxTrace(&viaHandle, start, end, kind.mins, kind.maxs, CM_TempBoxModel(boxMins, boxMaxs, contents),
                           mask, origin, kZero);
    CM_TempBoxModel(kept, keptMaxs, 0x40);
    CM_TraceUnturnedBoxModel(&direct, start, end, kind.mins, kind.maxs, boxMins, boxMaxs, contents, mask, origin);
    ASSERT_EQ(memcmp(&viaHandle, &direct, sizeof(trace_t)), 0)
        << "case " << i << ": fraction " << direct.fraction << " against " << viaHandle.fraction;
    *hits += viaHandle.fraction < before.fraction;
    *solids += viaHandle.startsolid && !before.startsolid;
  }
  // Still the box the thread last asked for.
  const float inKept[3] = {0, 0, 0};
  EXPECT_EQ(Box(inKept, inKept, kZero, kZero, BOX_MODEL_HANDLE, 0x40).allsolid, 1);
}

// The direct trace of an unturned box gives what the temporary box model gives, byte for byte:
// points and boxes, moving and still (the position test), from inside, above, below and beside,
// with results that already hold a hit or a start-solid, and boxes with zero and negative-zero
// sides; the thread's temporary box is left as it was.
TEST_F(BoxTrace, UnturnedBoxModelMatchesTheTemporaryBox) {
  const trace_box_kind_t kinds[] = {{kZero, kZero}, {kCubeMins, kCubeMaxs}, {kPlayerMins, kPlayerMaxs}};
  int hits = 0, solids = 0;
  ASSERT_NO_FATAL_FAILURE(CompareUnturnedBoxModel(99, kinds, 3, &hits, &solids));
  EXPECT_GT(hits, 2000);
  EXPECT_GT(solids, 500);
}

// The same for trace boxes lower than they are wide, whose capsule is a sphere's width high (its
// radius their half height), off centre, and thin on one level axis.
TEST_F(BoxTrace, UnturnedBoxModelMatchesForFlatAndOffCentreBoxes) {
  const float flatMins[3] = {-20, -20, -4}, flatMaxs[3] = {20, 20, 4};
  const float offMins[3] = {2, -6, 10}, offMaxs[3] = {14, 6, 13};
  const float thinMins[3] = {-30, -1, -12}, thinMaxs[3] = {30, 1, 12};
  const trace_box_kind_t kinds[] = {{flatMins, flatMaxs}, {offMins, offMaxs}, {thinMins, thinMaxs}};
  int hits = 0, solids = 0;
  ASSERT_NO_FATAL_FAILURE(CompareUnturnedBoxModel(7, kinds, 3, &hits, &solids));
  EXPECT_GT(hits, 2000);
  EXPECT_GT(solids, 500);
}

TEST_F(BoxTrace, TemporaryModelCollisionAndItemLists) {
  col_brush_t *floor = &cm.brushes[0];
  col_brush_t *glass = &cm.brushes[6];
  ASSERT_EQ(glass->contents, CONTENTS_GLASS);
  cmodel_collision_geom_t geoms[] = {{glass}, {floor}};
  const cmodel_collision_list_t list = {2, geoms};
  const float start[3] = {550, 550, 100}, end[3] = {550, 550, -100};
  // The model collision ignores the mask.
  trace_t t = Point(start, end, CM_TempModelCollision(&list), CONTENTS_SOLID);
  EXPECT_FLOAT_EQ(t.fraction, (100 - 64 - 0.125f) / 200);
  EXPECT_EQ(t.contents, CONTENTS_GLASS);
  const float inside[3] = {550, 550, 10};
  EXPECT_EQ(Point(inside, inside, TEMP_MODEL_HANDLE).allsolid, 1);

  // An item list replaces the world walk: only listed brushes are hit, the mask applies.
  const cm_collision_item_t items[] = {{1, floor}, {1, glass}};
  t = Clear();
  CM_BoxTrace(&t, start, end, kZero, kZero, 0, CONTENTS_SOLID, items, 2);
  EXPECT_FLOAT_EQ(t.fraction, 99.875f / 200);
  t = Clear();
  CM_BoxTrace(&t, start, end, kZero, kZero, 0, -1, items + 1, 1);
  EXPECT_FLOAT_EQ(t.fraction, 35.875f / 200);
  t = Clear();
  CM_BoxTrace(&t, inside, inside, kZero, kZero, 0, -1, items, 2);
  EXPECT_EQ(t.allsolid, 1);
  EXPECT_EQ(t.contents, CONTENTS_GLASS);

  // The line trace through items reports the brush index and the world entity.
  int hitIndex = 0;
  t = Clear();
  CM_TraceLineThroughItems(start, end, &t, 2, items, &hitIndex);
  EXPECT_EQ(hitIndex, 6);
  EXPECT_EQ(t.hitType, TRACE_HITTYPE_ENTITY);
  EXPECT_EQ(t.hitId, ENTITYNUM_WORLD);
  EXPECT_FLOAT_EQ(t.normal[2], 1.0f);
  const float away[3] = {-550, 550, 100}, awayEnd[3] = {-550, 550, 50};
  CM_TraceLineThroughItems(away, awayEnd, &t, 2, items, &hitIndex);
  EXPECT_EQ(hitIndex, -1);
  EXPECT_EQ(t.hitType, TRACE_HITTYPE_NONE);
}

TEST_F(BoxTrace, FractionOnlyLowers) {
  const float start[3] = {0, 0, 100}, end[3] = {0, 0, -100};
  trace_t t = Clear();
  t.fraction = 0.25f;
  CM_BoxTrace(&t, start, end, kZero, kZero, 0, -1);
  EXPECT_EQ(t.fraction, 0.25f);
  EXPECT_EQ(t.contents, 0);
}

TEST(TraceSlabs, BoxAndEnterLeave) {
  struct Case {
    float start[3], end[3];
    float fraction;
    bool miss;
  } cases[] = {
      {{-10, 0, 0}, {10, 0, 0}, 1.0f, false},  {{-10, 5, 0}, {10, 5, 0}, 1.0f, true},
      {{-10, 0, 0}, {-2, 0, 0}, 1.0f, true},   {{-10, 0, 0}, {10, 0, 0}, 0.45f, true},  // reached at 0.45
      {{-10, 0, 0}, {10, 0, 0}, 0.46f, false}, {{0, 0, 0}, {0, 0, 0}, 1.0f, false},     // inside, no motion
  };
  const float mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
  for (const Case &c : cases) {
    TraceExtents e;
    Vec3Copy(c.start, e.start);
    Vec3Copy(c.end, e.end);
    CM_CalcTraceInvDelta(&e);
    EXPECT_EQ(CM_TraceBox(&e, mins, maxs, c.fraction), c.miss) << c.start[1] << " " << c.fraction;
  }
  TraceExtents e = {{-10, 0, 0}, {10, 0, 0}, {}};
  CM_CalcTraceInvDelta(&e);
  EXPECT_EQ(e.invDelta[0], -1.0f / 20);
  EXPECT_EQ(e.invDelta[1], 0.0f);
  float enter = 0.0f, leave = 1.0f;
  EXPECT_FALSE(CM_TraceBoxEnterLeave(mins, &leave, &enter, &e, maxs));
  EXPECT_FLOAT_EQ(enter, 0.45f);
  EXPECT_FLOAT_EQ(leave, 0.55f);
}

// A brush of a gathered item list is passed over when the sweep's bounds stay clear of its box by
// the margin: the brush trace then never changes the result. Random boxes and capsules (points
// among them) at large and small coordinates, aimed to pass near the boxes' faces and corners.
TEST_F(BoxTrace, BrushesClearOfTheSweepAreNeverHit) {
  uint32_t seed = 99;
  auto next = [&seed](float lo, float hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + (hi - lo) * static_cast<float>((seed >> 8) & 0xffff) / 65535.0f;
  };
  int cleared = 0, hitNearby = 0;
  for (int i = 0; i < 20000; ++i) {
    const float base = i % 2 ? 6000.0f : 0.0f;
    col_brush_t brush = {};
    for (int a = 0; a < 3; ++a) {
      brush.mins[a] = base + next(-40, 0);
      brush.maxs[a] = brush.mins[a] + next(1, 60);
    }
    brush.contents = 1;
    const float half = i % 3 ? next(0, 20) : 0.0f;
    const float mins[3] = {-half, -half, -half * 2}, maxs[3] = {half, half, half * 2};
    float start[3], end[3];
    for (int a = 0; a < 3; ++a) {
      start[a] = base + next(-80, 80);
      end[a] = start[a] + next(-30, 30);
    }
    if (i % 4 == 0) {  // both ends just off one face, by up to a unit beyond the capsule's reach
      const int a = static_cast<int>(next(0, 2.99f));
      const float reach = a == 2 ? 2 * half : half;
      start[a] = brush.maxs[a] + reach + next(0, 1);
      end[a] = brush.maxs[a] + reach + next(0, 1);
    }
    // Recentred as CM_BoxTrace does for a moving trace.
    trace_work_t w;
    CM_FillTraceWork(&w, start, end, mins, maxs, -1);
    if (Vec3Compare(w.extents.start, w.extents.end)) continue;
    w.isPoint = w.size[0] + w.size[1] + w.size[2] == 0.0f;
    Vec3Set(w.radiusOffset, w.radius, w.radius, w.offsetZ + w.radius);
    trace_t t = Clear();
    CM_TraceThroughBrush(&w, &brush, &t);
    const trace_t untouched = Clear();
    const bool changed = memcmp(&t, &untouched, sizeof(trace_t)) != 0;
    if (CM_SweepClearsBrush(&w, &brush)) {
      ++cleared;
      ASSERT_FALSE(changed) << "trace " << i << " was passed over but hits the brush";
    } else {
      hitNearby += changed;
    }
  }
  EXPECT_GT(cleared, 2000);
  EXPECT_GT(hitNearby, 500);
}

}  // namespace
}  // namespace cmq
