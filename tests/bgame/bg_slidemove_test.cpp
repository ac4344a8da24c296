// The slide move and the step slide move on the map-writer step room: steps standing and prone,
// ledges, a player as a step, the discarded step, the corner crease, and the plane order.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"
#include "game/game_public.h"

namespace {

class SlideMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.commandTime = 5000;
    pm_.stepTime = 0;
    pml_.frametime = 0.2f;
  }
  void TearDown() override { BG_LeastUnlinkAll(&g_moveEntities); }
  // On flat ground at the spot, moving along +x at the speed.
  void OnGround(float x, float y, float z, float speed) {
    Vec3Set(ps_.origin, x, y, z);
    Vec3Set(ps_.velocity, speed, 0, 0);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    pml_.groundPlane = 1;
    pml_.walking = 1;
    Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
  }
  void Prone() {
    ps_.pm_flags |= PMF_PRONE;
    pm_.maxs[2] = 30;
  }
  fixtures::MovementWorld world_{movemaps::StepRoom(), "step_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

TEST_F(SlideMoveTest, StepsUpToTheStepSizeStandingAndProne) {
  const struct {
    float height;
    bool prone;
    bool climbs;
  } cases[] = {{17, false, true}, {20, false, false}, {9, true, true}, {12, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.height << (c.prone ? " prone" : " standing"));
    SetUp();
    float laneY = 0;
    for (const movemaps::StepLane &lane : movemaps::STEP_LANES)
      if (lane.height == c.height) laneY = lane.y;
    OnGround(movemaps::STEP_X - 40, laneY, 0.125f, 200);
    if (c.prone) Prone();
    BG_StepSlideMove(&pm_, &pml_, 1);
    if (c.climbs) {
      EXPECT_NEAR(ps_.origin[2], c.height, 0.2f);
      EXPECT_NEAR(ps_.origin[0], movemaps::STEP_X, 0.5f);
      EXPECT_NEAR(pm_.stepHeight, c.height - 0.125f, 0.2f);
      EXPECT_EQ(pm_.stepTime, ps_.commandTime);
    } else {
      // The step is discarded: the plain slide stops at the face.
      EXPECT_NEAR(ps_.origin[2], 0.125f, 0.2f);
      EXPECT_NEAR(ps_.origin[0], movemaps::STEP_X - 15, 0.5f);
      EXPECT_EQ(pm_.stepHeight, 0.0f);
    }
  }
}

TEST_F(SlideMoveTest, AStepAtTheTimeOfTheLastOneNearTheIntsEndAddsNoHeight) {
  // The view smoothing takes one step per time: a second at the same time, as at any other, adds
  // nothing to the first.
  for (int time : {5000, INT_MAX - 10}) {
    SCOPED_TRACE(time);
    SetUp();
    ps_.commandTime = time;
    float laneY = 0;
    for (const movemaps::StepLane &lane : movemaps::STEP_LANES)
      if (lane.height == 17) laneY = lane.y;
    OnGround(movemaps::STEP_X - 40, laneY, 0.125f, 200);
    pm_.stepTime = time;
    pm_.stepHeight = 5.0f;
    BG_StepSlideMove(&pm_, &pml_, 1);
    EXPECT_NEAR(ps_.origin[2], 17, 0.2f) << "climbed";
    EXPECT_EQ(pm_.stepHeight, 5.0f);
    EXPECT_EQ(pm_.stepTime, time);
  }
}

TEST_F(SlideMoveTest, SpeedAfterASixteenUnitStep) {
  OnGround(movemaps::STEP_X - 40, -200, 0.0f, 200);
  BG_StepSlideMove(&pm_, &pml_, 1);
  const float dz = ps_.origin[2];
  ASSERT_NEAR(dz, 16.0f, 0.2f);
  const float scale = (1.0f - dz / 18.0f) * 0.8f + 0.19999999f;
  EXPECT_NEAR(scale, 0.289f, 0.01f);
  EXPECT_NEAR(ps_.velocity[0], 200.0f * scale, 1.0f);
  EXPECT_NEAR(pm_.horizontalSpeed, std::fabs(ps_.velocity[0]), 1e-3f);
}

TEST_F(SlideMoveTest, StepsDownEightUnitsButNotTwelve) {
  OnGround(movemaps::STEP_X - 20, movemaps::DROP8_Y, movemaps::DROP_TOP, 200);
  BG_StepSlideMove(&pm_, &pml_, 1);
  EXPECT_NEAR(ps_.origin[2], movemaps::DROP_TOP - 8, 0.2f);
  EXPECT_GT(ps_.origin[0], movemaps::STEP_X + 15);

  SetUp();
  OnGround(movemaps::STEP_X - 20, movemaps::DROP12_Y, movemaps::DROP_TOP, 200);
  BG_StepSlideMove(&pm_, &pml_, 1);
  EXPECT_GT(ps_.origin[2], movemaps::DROP_TOP - 8) << "left in the air";
}

TEST_F(SlideMoveTest, AStepOntoAnotherPlayerIsRefused) {
  // Another player's box (entity 5: a client), 16 high, stands in the open as a step. Solid
  // contents: a body would be passed through once the mover touches it (the body rule).
  const float at[3] = {0, 200, 0}, mins[3] = {-15, -15, 0}, maxs[3] = {15, 15, 16};
  BG_LeastLinkEntity(&g_moveEntities, 5, at, mins, maxs, movemaps::CONTENTS_SOLID, ENTITYNUM_NONE, 1);
  // The plain slide first (the entity trace rounds the box's edges, so it ends a little up the
  // other box's face); the step slide move must end where it did.
  OnGround(-60, 200, 0.125f, 200);
  BG_SlideMove(&pm_, &pml_, 1);
  vec3_t slid;
  Vec3Copy(ps_.origin, slid);
  OnGround(-60, 200, 0.125f, 200);
  pm_.touchCount = 0;
  BG_StepSlideMove(&pm_, &pml_, 1);
  EXPECT_LT(ps_.origin[2], 2.0f) << "not on the other player's head";
  EXPECT_FLOAT_EQ(ps_.origin[0], slid[0]);
  EXPECT_FLOAT_EQ(ps_.origin[2], slid[2]);
  EXPECT_EQ(pm_.stepHeight, 0.0f);
  ASSERT_EQ(pm_.touchCount, 1);
  EXPECT_EQ(pm_.touchEntities[0], 5);
}

TEST_F(SlideMoveTest, TheCornerStopsTheComponentsIntoBothWalls) {
  Vec3Set(ps_.origin, -440, -440, 40);
  Vec3Set(ps_.velocity, -300, -300, 50);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  // What is left of x and y is the overbounce, pointing out of the walls.
  EXPECT_NEAR(ps_.velocity[0], 0, 0.5f);
  EXPECT_NEAR(ps_.velocity[1], 0, 0.5f);
  EXPECT_GE(ps_.velocity[0], 0.0f);
  EXPECT_GE(ps_.velocity[1], 0.0f);
  EXPECT_NEAR(ps_.velocity[2], 50, 1e-2f);
  EXPECT_NEAR(ps_.origin[0], -movemaps::ROOM_INNER + 15, 0.5f);
  EXPECT_NEAR(ps_.origin[1], -movemaps::ROOM_INNER + 15, 0.5f);
  EXPECT_GT(pml_.impactSpeed, 0.5f);
  EXPECT_EQ(pm_.touchCount, 0) << "the world is not a touch";
}

TEST_F(SlideMoveTest, OneWallSlidesAlongItAndAnOpenMoveIsNotBlocked) {
  Vec3Set(ps_.origin, -440, 0, 40);
  Vec3Set(ps_.velocity, -400, 100, 0);
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  EXPECT_NEAR(ps_.velocity[0], 0, 0.5f);
  EXPECT_NEAR(ps_.velocity[1], 100, 1e-3f);
  EXPECT_NEAR(ps_.origin[1], 20, 0.5f);

  Vec3Set(ps_.origin, 0, 0, 40);
  Vec3Set(ps_.velocity, 100, 0, 0);
  EXPECT_FALSE(BG_SlideMove(&pm_, &pml_, 0));
  EXPECT_NEAR(ps_.origin[0], 20, 1e-3f);
}

TEST_F(SlideMoveTest, GravityAveragesTheVerticalSpeed) {
  Vec3Set(ps_.origin, 0, 0, 60);
  Vec3Set(ps_.velocity, 0, 0, 0);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  EXPECT_FALSE(BG_SlideMove(&pm_, &pml_, 1));
  EXPECT_FLOAT_EQ(ps_.velocity[2], -160.0f);
  EXPECT_NEAR(ps_.origin[2], 60 - 80 * 0.2f, 1e-3f);
}

TEST(SortClipPlanes, OrdersByDotProductAndPutsEqualsFirst) {
  const float dir[3] = {1, 0, 0};
  const float planes[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0.5f, 0, 0}};
  int order[4];
  EXPECT_EQ(BG_SortClipPlanes(dir, planes, 4, order), -1.0f);
  // Planes 0 and 2 tie at 0: the later one goes first.
  const int expected[4] = {1, 2, 0, 3};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(order[i], expected[i]) << i;
}

}  // namespace

namespace {

// The slide move's plane rules on the edge room: the acute wedge, the floor met again, and a
// start inside the floor under a low ceiling.
class EdgeSlideTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.commandTime = 5000;
    pml_.frametime = 0.2f;
  }
  fixtures::MovementWorld world_{movemaps::EdgeRoom(), "edge_slide_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

TEST_F(EdgeSlideTest, TheWedgeSlidesAlongItsCreaseUnlessAThirdPlaneOpposes) {
  // Into the acute wedge, moving up: clipped against one wall the velocity points into the other,
  // so it follows their crease, straight up at its own vertical speed.
  Vec3Set(ps_.origin, -470, -200, 40);
  Vec3Set(ps_.velocity, -100, -400, 100);
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  EXPECT_EQ(ps_.velocity[0], 0.0f);
  EXPECT_EQ(ps_.velocity[1], 0.0f);
  EXPECT_FLOAT_EQ(ps_.velocity[2], 100.0f);
  EXPECT_NEAR(ps_.origin[2], 40 + 100 * 0.2f, 1e-3f);
  const float tipX = ps_.origin[0], tipY = ps_.origin[1];
  EXPECT_LT(tipX, -480.0f);
  EXPECT_LT(tipY, -260.0f);

  // The same move down on the ground: the floor opposes the crease, and the player stops dead.
  SetUp();
  Vec3Set(ps_.origin, -470, -200, 0.125f);
  Vec3Set(ps_.velocity, -100, -400, -50);
  pml_.groundPlane = 1;
  Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  EXPECT_EQ(ps_.velocity[0], 0.0f);
  EXPECT_EQ(ps_.velocity[1], 0.0f);
  EXPECT_EQ(ps_.velocity[2], 0.0f);
  EXPECT_NEAR(ps_.origin[0], tipX, 1e-3f);
  EXPECT_NEAR(ps_.origin[1], tipY, 1e-3f);
}

TEST_F(EdgeSlideTest, MeetingTheGroundPlaneAgainNudgesOffIt) {
  // The ground plane heads the plane list; hitting the floor again clips and adds one unit of its
  // normal instead of listing it twice (a second listing would leave z at the overbounce, 0.05).
  Vec3Set(ps_.origin, 0, -60, 0.125f);
  Vec3Set(ps_.velocity, 200, 0, -50);
  pml_.groundPlane = 1;
  pml_.frametime = 0.05f;
  Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  EXPECT_FLOAT_EQ(ps_.velocity[0], 200.0f);
  EXPECT_NEAR(ps_.velocity[2], 50 * 0.001f + 1.0f, 1e-4f);
  EXPECT_NEAR(ps_.origin[0], 10.0f, 1e-3f);
  EXPECT_GT(ps_.origin[2], 0.125f);
}

TEST_F(EdgeSlideTest, AStartInsideTheFloorPushesOneUnitAlongTheHitNormal) {
  // Half a unit into the floor, rising into a ceiling 1.5 units above the head: the sweep starts
  // solid, hits the ceiling at fraction 1.375 / 20, and the origin first moves one unit along the
  // ceiling's normal (down). The next bump stays inside the floor: all solid, so it stops there.
  Vec3Set(ps_.origin, movemaps::CEILING_X[0], movemaps::CEILING_Y, -0.5f);
  Vec3Set(ps_.velocity, 0, 0, 100);
  EXPECT_TRUE(BG_SlideMove(&pm_, &pml_, 0));
  const float fraction = 1.375f / 20.0f;
  EXPECT_NEAR(ps_.origin[2], -1.5f + (19.5f + 1.5f) * fraction, 1e-3f);
  EXPECT_LT(ps_.origin[2], 0.875f) << "short of where the plain sweep would touch the ceiling";
  EXPECT_EQ(ps_.velocity[2], 0.0f);
}

}  // namespace
