// Player traces on a map-writer room: one gathering per region, the full cache, the body rule, and
// the vector helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

// Runs player-sized and small boxes through a built room and checks where they stop, what they hit
// and what state the move is left in. The fixture puts a recorder in the server side's trace
// callback, which logs the mask and item count of each call and then hands it on, so a test can
// count the callback traces behind one player trace. The collision cache, trace mask and touch
// list live in pm_ and carry over between the traces of a test, so the order of calls matters.
// Linked entity boxes are held in the global g_moveEntities. The last test needs no room and calls
// the vector helpers directly.
const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

struct TraceCall {
  int itemCount;
  int mask;
};
std::vector<TraceCall> g_traces;
// The callback is a plain function pointer and can carry no state, so the saved original and the
// log have to be globals.
void (*g_realTrace)(trace_t *, const float *, const float *, const float *, const float *, int, int,
                    const cm_collision_item_t *, int);
void RecordingTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int pass, int mask, const cm_collision_item_t *items, int count) {
  g_traces.push_back({count, mask});
  g_realTrace(results, start, mins, maxs, end, pass, mask, items, count);
}

class PlayerTraceTest : public ::testing::Test {
 protected:
  // As a member, world_ is built before SetUp runs and destroyed after TearDown, so the callback
  // is swapped and restored while the room exists.
  void SetUp() override {
    g_traces.clear();
    g_realTrace = bgSideCallbacks[BG_SIDE_SERVER].trace;
    bgSideCallbacks[BG_SIDE_SERVER].trace = RecordingTrace;
    PmoveRecord_Construct(&pm_);
    BG_ClearPlayerMoveState(&pm_);
    pm_.ps = &ps_;
    pm_.side = BG_SIDE_SERVER;
    pm_.traceMask = MASK_PLAYERSOLID;
  }
  // Without this the next SetUp would save RecordingTrace as the real trace, and the recorder
  // would call itself without end.
  void TearDown() override { bgSideCallbacks[BG_SIDE_SERVER].trace = g_realTrace; }
  // The mask is read from pm_ at each call, so a bit that one trace clears there is also missing
  // from the next.
  trace_t Trace(const float *start, const float *end) {
    trace_t t;
    BG_PlayerTrace(&pm_, &t, start, kPlayerMins, kPlayerMaxs, end, 0, pm_.traceMask);
    return t;
  }
  fixtures::MovementWorld world_{movemaps::MovementRoom(), "move_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
};

TEST_F(PlayerTraceTest, TracesOfOneRegionGatherOnce) {
  const float start[3] = {0, 0, 1}, down[3] = {0, 0, -10}, ahead[3] = {40, 0, 1}, far[3] = {-400, -400, 1};
  const trace_t ground = Trace(start, down);
  EXPECT_LT(ground.fraction, 1.0f);
  EXPECT_TRUE(ground.walkable);
  // Copied by value, because a later gather overwrites the bounds in place.
  const vec3_t firstMins = {pm_.collisionCache.boundsMins[0], pm_.collisionCache.boundsMins[1],
                            pm_.collisionCache.boundsMins[2]};
  EXPECT_FLOAT_EQ(firstMins[0], -15 - 1 - 70);
  const int firstCount = pm_.collisionCache.itemCount;
  Trace(start, ahead);  // inside the first box grown by 70
  EXPECT_FLOAT_EQ(pm_.collisionCache.boundsMins[0], firstMins[0]);
  EXPECT_EQ(pm_.collisionCache.itemCount, firstCount);
  // The box here begins at x -415, far outside the first region's lower bound of -86.
  Trace(far, far);
  EXPECT_NE(pm_.collisionCache.boundsMins[0], firstMins[0]) << "a new region gathers again";
  for (const TraceCall &c : g_traces) EXPECT_EQ(c.mask, MASK_PLAYERSOLID);
}

TEST_F(PlayerTraceTest, WallsAndLedgesStopTheBox) {
  const float start[3] = {0, 0, 1}, toLedge[3] = {400, 0, 1}, toCorner[3] = {-600, -600, 1};
  const trace_t ledge = Trace(start, toLedge);
  // The fraction gives the x of the box's centre; its front face is 15 units ahead, so the centre
  // stops 15 short of the ledge.
  EXPECT_NEAR(start[0] + (toLedge[0] - start[0]) * ledge.fraction, movemaps::LEDGE_MIN_X - 15, 0.2f);
  EXPECT_FLOAT_EQ(ledge.normal[0], -1.0f);
  EXPECT_EQ(ledge.hitId, ENTITYNUM_WORLD);
  const trace_t corner = Trace(start, toCorner);
  EXPECT_LT(corner.fraction, 1.0f);
}

TEST_F(PlayerTraceTest, AFullCacheWarnsAndEmptiesWhileTracesStillSeeTheWorld) {
  Dvar_RegisterBool("com_statmon", true, 0, "statistics monitor");
  Dvar_SetBoolByName("com_statmon", true);
  colgeom_visitor_inlined_t<PMOVE_CACHE_SIZE> &cache = pm_.collisionCache;
  // A cache refilled for a region that holds more than it can take: fill by hand to capacity.
  const float start[3] = {0, 0, 1}, down[3] = {0, 0, -10};
  BG_CollectColGeomsForTrace(&cache, start, kPlayerMins, kPlayerMaxs, down, MASK_COLGEOM_GATHER);
  static col_brush_t filler[PMOVE_CACHE_SIZE];
  // Each add raises the count by one from zero or more, so i stays inside filler.
  for (int i = 0; cache.itemCount < PMOVE_CACHE_SIZE; ++i) cache.add_brush(&filler[i]);
  // Asking for the same region with the list at capacity must leave it empty, not partly filled: a
  // partial list would hide brushes from the trace.
  BG_CollectColGeomsForTrace(&cache, start, kPlayerMins, kPlayerMaxs, down, MASK_COLGEOM_GATHER);
  EXPECT_EQ(cache.itemCount, 0);
  statmon_warning_t warnings[16];
  const int n = Com_StatMonGetWarnings(warnings, 16);
  bool warned = false;
  for (int i = 0; i < n; ++i) warned |= strcmp(warnings[i].materialName, "code_warning_collision") == 0;
  EXPECT_TRUE(warned);
  const trace_t ground = Trace(start, down);
  EXPECT_LT(ground.fraction, 1.0f) << "the emptied list traces the whole world";
}

TEST_F(PlayerTraceTest, APlayerSpawnedInsideAnotherTouchesItAndPassesThroughBodies) {
  const float spot[3] = {0, 0, 1};
  BG_LeastLinkEntity(&g_moveEntities, 5, spot, kPlayerMins, kPlayerMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  const float ahead[3] = {30, 0, 1};
  const trace_t t = Trace(spot, ahead);
  ASSERT_EQ(pm_.touchCount, 1);
  EXPECT_EQ(pm_.touchEntities[0], 5);
  EXPECT_EQ(pm_.traceMask & BG_CONTENTS_BODY, 0);
  EXPECT_FALSE(t.startsolid);
  EXPECT_EQ(t.fraction, 1.0f);
  // One player trace makes two callback traces. The first starts inside entity 5, which goes on
  // the touch list and takes the body bit out of pm_.traceMask; the second runs with the reduced
  // mask, and its clear result is the one returned.
  ASSERT_EQ(g_traces.size(), 2u);
  EXPECT_EQ(g_traces[1].mask, MASK_PLAYERSOLID & ~BG_CONTENTS_BODY);
  // A later trace of the step passes through the body too.
  Trace(ahead, spot);
  // Only one more call, 2 + 1 = 3: the mask already lacks the body bit, so nothing has to be
  // repeated.
  EXPECT_EQ(g_traces.size(), 3u);
}

TEST_F(PlayerTraceTest, TheLeastTraceSkipsThePassEntityAndWhatItOwns) {
  const float at[3] = {60, 0, 1}, start[3] = {0, 0, 1}, end[3] = {120, 0, 1};
  // Entity 7 is linked with 3 as its owner. Its box begins at x 45 and the mover reaches 15 ahead
  // of its centre, so they meet with the centre near x 30, about a quarter of the 120 units.
  BG_LeastLinkEntity(&g_moveEntities, 7, at, kPlayerMins, kPlayerMaxs, 0x2000000, 3, 1);
  trace_t t;
  G_LeastTrace(&t, start, kPlayerMins, kPlayerMaxs, end, 0, MASK_PLAYERSOLID, nullptr, 0);
  EXPECT_LT(t.fraction, 1.0f);
  EXPECT_EQ(t.hitId, 7);
  G_LeastTrace(&t, start, kPlayerMins, kPlayerMaxs, end, 7, MASK_PLAYERSOLID, nullptr, 0);
  EXPECT_EQ(t.fraction, 1.0f) << "the pass entity";
  G_LeastTrace(&t, start, kPlayerMins, kPlayerMaxs, end, 3, MASK_PLAYERSOLID, nullptr, 0);
  EXPECT_EQ(t.fraction, 1.0f) << "owned by the pass entity";
}

// The linked boxes are tested in entity order, more than one pass of 64 of them, each where it was
// last linked, with contents outside the mask passed over; of two boxes hit at the same fraction the
// lower entity number stays.
TEST_F(PlayerTraceTest, TheLinkedBoxesAreTestedInEntityOrderWhereTheyWereLastLinked) {
  // Static, so that the captureless lambda hitInLane can use them.
  static constexpr float small[3] = {4, 4, 4}, negSmall[3] = {-4, -4, -4};
  // Lanes are 12 apart and the boxes 8 wide, which leaves 4 units between a mover in one lane and
  // the box in the next: a trace can only meet the box of its own lane.
  auto lane = [](int k) { return -420.0f + 12.0f * static_cast<float>(k); };
  for (int k = 69; k >= 0; --k) {  // linked from the top, so every link shifts the list
    const float at[3] = {200, lane(k), 32};
    BG_LeastLinkEntity(&g_moveEntities, 100 + k, at, negSmall, small, k == 3 ? 0x1000 : 0x2000000, ENTITYNUM_NONE, 0);
  }
  auto hitInLane = [](float y) {
    const float start[3] = {0, y, 32}, end[3] = {400, y, 32};
    trace_t t;
    G_LeastTrace(&t, start, negSmall, small, end, ENTITYNUM_NONE, MASK_PLAYERSOLID, nullptr, 0);
    return t.fraction < 1.0f ? static_cast<int>(t.hitId) : -1;
  };
  // The list is sorted by number, so k is also the box's place in it: both ends, and the places on
  // either side of the step from the first 64 to the rest.
  for (int k : {0, 1, 63, 64, 65, 69}) EXPECT_EQ(hitInLane(lane(k)), 100 + k) << k;
  EXPECT_EQ(hitInLane(lane(3)), -1) << "contents outside the mask";
  // Linked again elsewhere: gone from its lane, found in the new one, ahead of the box there.
  const float moved[3] = {150, lane(10), 32};
  // Entity 165 now stands at x 150, 50 units before entity 110. It is tested later but hit sooner:
  // entity order only settles equal fractions.
  BG_LeastLinkEntity(&g_moveEntities, 165, moved, negSmall, small, 0x2000000, ENTITYNUM_NONE, 0);
  EXPECT_EQ(hitInLane(lane(65)), -1);
  EXPECT_EQ(hitInLane(lane(10)), 165);
  // Two boxes at one place: the lower number stays, whichever was linked last.
  const float same[3] = {200, lane(20), 32};
  // Entity 90 is tested before 120, and an equal fraction found later does not replace the first.
  BG_LeastLinkEntity(&g_moveEntities, 90, same, negSmall, small, 0x2000000, ENTITYNUM_NONE, 0);
  EXPECT_EQ(hitInLane(lane(20)), 90);
  BG_LeastUnlinkAll(&g_moveEntities);
}

TEST_F(PlayerTraceTest, TheWaterHeightIsTheSurfaceAboveAPointInThePool) {
  const float inPool[3] = {movemaps::POOL_X, movemaps::POOL_Y, 1};
  // The result is a height in world z, not a distance from the point: the point is at z 1, yet the
  // full POOL_DEPTH is expected.
  EXPECT_NEAR(SV_DepthInWater(inPool), movemaps::POOL_DEPTH, 0.2f) << "point traces stop 0.125 short";
  const float dry[3] = {0, 0, 1};
  EXPECT_LT(SV_DepthInWater(dry), dry[2]);
  ps_.origin[0] = inPool[0];
  ps_.origin[1] = inPool[1];
  EXPECT_EQ(BG_GetWaterLevel(&pm_), 2) << "40 units of water above the feet";
}

TEST(PlayerVectors, ClipProjectNormaliseAndRound) {
  float v[3] = {100, 0, 0};
  const float wall[3] = {-1, 0, 0};
  // Input and output are the same array, so clipping must work in place. The 100 going into the
  // wall is removed along with a thousandth more, leaving -0.1, a slight push away from it.
  BG_ClipVelocity(v, wall, v);
  EXPECT_NEAR(v[0], -0.1f, 1e-4f);

  const float slope[3] = {0.70710678f, 0, 0.70710678f};
  const float fall[3] = {100, 0, -300};
  float out[3];
  // Speed is kept while the direction turns into the plane: (100, 0, -300) becomes about (223.6,
  // 0, -223.6), both about 316.2 long.
  BG_ProjectVelocity(slope, fall, out);
  EXPECT_NEAR(Vec3Length(out), Vec3Length(fall), 1e-3f);
  EXPECT_NEAR(Vec3Dot(out, slope), 0.0f, 1e-3f);

  // Cases the projection leaves alone still write a separate output.
  const struct {
    float normal[3];
    float in[3];
  } untouched[] = {
      {{1, 0, 0}, {10, 20, 30}}, {{0, 0, 1}, {0, 0, -50}}, {{0, 0.70710678f, 0.70710678f}, {0, -100, -200}}};
  for (const auto &c : untouched) {
    // NaN equals nothing, so a component left unwritten fails the comparison.
    float o[3] = {NAN, NAN, NAN};
    BG_ProjectVelocity(c.normal, c.in, o);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(o[i], c.in[i]);
  }

  float h[2] = {3, 4};
  Vec2NormalizeFast(h);
  EXPECT_NEAR(h[0], 0.6f, 2e-3f);
  EXPECT_NEAR(h[1], 0.8f, 2e-3f);
  float zero[2] = {0, 0};
  // A zero vector has no direction; it must stay zero and not become NaN through a division by its
  // length.
  Vec2NormalizeFast(zero);
  EXPECT_EQ(zero[0], 0.0f);

  // Halves go up, toward positive infinity: 2.5 gives 3, where rounding to even gives 2, and -1.5
  // gives -1, where rounding away from zero gives -2.
  const struct {
    float x;
    int rounded;
  } rounds[] = {{0.5f, 1}, {1.5f, 2}, {2.5f, 3}, {-0.5f, 0}, {-1.5f, -1}, {2.4f, 2}, {-2.6f, -3}};
  for (const auto &r : rounds) EXPECT_EQ(FloatRoundToInt(r.x), r.rounded) << r.x;
  EXPECT_FLOAT_EQ(FloatPow(2.0f, 10.0f), 1024.0f);
  EXPECT_FLOAT_EQ(FloatSin(0.0f), 0.0f);
  float m[4][4];
  const float r0[4] = {1, 2, 3, 4}, r1[4] = {5, 6, 7, 8}, r2[4] = {9, 10, 11, 12}, r3[4] = {13, 14, 15, 16};
  Matrix44FromRows(m, r0, r1, r2, r3);
  // Row 2, column 1. A transposed matrix would hold 7 here.
  EXPECT_EQ(m[2][1], 10.0f);
}

}  // namespace
