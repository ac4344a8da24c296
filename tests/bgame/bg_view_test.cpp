// View angles: pitch caps carried into delta_angles, turret and vehicle arcs, the ladder cap, the
// prone body following the view or pushing it back, lean limited by walls and by prone, and a dead
// player's lean and yaw.
#include <gtest/gtest.h>

#include <cmath>

#include "stance_test_support.h"

namespace {

using stancetest::RoomMoveTest;
using stancetest::ToCmdAngle;

class ViewTest : public RoomMoveTest {
 protected:
  void LieDown(float yaw) {
    LookAt(0, yaw);
    Run(14, 50, BUTTON_PRONE);
    ASSERT_TRUE(ps_.pm_flags & PMF_PRONE);
    ASSERT_NEAR(ps_.proneDirection, BG_AngleNormalize360(yaw), 0.01f);
  }
  // The view yaw the command gives now.
  float CmdYaw() const { return BG_AngleNormalize180(cmd_.angles[1] * (360.0f / 65536) + ps_.delta_angles[1]); }
  static float Off(float a, float b) { return std::fabs(BG_AngleNormalize180(a - b)); }
};

TEST_F(ViewTest, AngleFormsUseFloorsNotRemainders) {
  const struct {
    float a, to180, to360;
  } cases[] = {{0, 0, 0},       {180, -180, 180},     {-180, -180, 180}, {190, -170, 190},
               {-10, -10, 350}, {720.5f, 0.5f, 0.5f}, {-540, -180, 180}, {359.9f, -0.1f, 359.9f}};
  for (const auto &c : cases) {
    EXPECT_NEAR(BG_AngleNormalize180(c.a), c.to180, 1e-3f) << c.a;
    EXPECT_NEAR(BG_AngleNormalize360(c.a), c.to360, 1e-3f) << c.a;
    EXPECT_LT(BG_AngleNormalize360(c.a), 360.0f) << c.a;
  }
}

TEST_F(ViewTest, PitchCapsGoIntoTheDeltaSoTheNextCommandGivesTheCapAgain) {
  const struct {
    float pitch;
    float view;
  } cases[] = {{89, 85}, {-89, -85}, {40, 40}};
  for (const auto &c : cases) {
    Reset();
    LookAt(c.pitch, 0);
    Run(1, 50, 0);
    EXPECT_NEAR(ps_.viewangles[0], c.view, 0.01f) << c.pitch;
    const float delta = ps_.delta_angles[0];
    Run(1, 50, 0);
    EXPECT_NEAR(ps_.viewangles[0], c.view, 0.01f) << "the same mouse pitch " << c.pitch;
    EXPECT_EQ(ps_.delta_angles[0], delta);
  }
}

TEST_F(ViewTest, TurretAndVehicleArcsLimitTheViewAroundTheirBase) {
  const struct {
    const char *what;
    int eFlags;
    int vehiclePos;
    uint8_t side;
    float range[2];
    float yaw;
    float viewYaw;
  } cases[] = {
      {"turret, inside the arc", 0x100, 0, BG_SIDE_SERVER, {20, 30}, 100, 100},
      {"turret, past the arc", 0x100, 0, BG_SIDE_SERVER, {20, 30}, 150, 120},
      {"turret, before the arc", 0x100, 0, BG_SIDE_SERVER, {20, 30}, 20, 60},
      {"turret, free yaw", 0x100, 0, BG_SIDE_SERVER, {20, 180}, 150, 150},
      {"vehicle seat on the client", EF_VEHICLE, 1, BG_SIDE_CLIENT, {20, 30}, 150, 120},
      {"vehicle seat on the server", EF_VEHICLE, 1, BG_SIDE_SERVER, {20, 30}, 150, 150},
  };
  for (const auto &c : cases) {
    Reset();
    ps_.eFlags = c.eFlags;
    ps_.vehiclePos = c.vehiclePos;
    ps_.viewAngleClampBase[0] = 0;
    ps_.viewAngleClampBase[1] = 90;
    ps_.viewAngleClampRange[0] = c.range[0];
    ps_.viewAngleClampRange[1] = c.range[1];
    LookAt(0, c.yaw);
    BG_UpdateViewAngles(&ps_, 50, &cmd_, c.side);
    EXPECT_NEAR(BG_AngleNormalize360(ps_.viewangles[1]), c.viewYaw, 0.01f) << c.what;
    EXPECT_NEAR(CmdYaw(), BG_AngleNormalize180(c.viewYaw), 1e-2f) << c.what << ": the delta holds the limit";
  }
  // Pitch too: looking down 60 at a turret allowing 20 stops at 20.
  Reset();
  ps_.eFlags = 0x100;
  ps_.viewAngleClampRange[0] = 20;
  ps_.viewAngleClampRange[1] = 180;
  LookAt(60, 0);
  BG_UpdateViewAngles(&ps_, 50, &cmd_, BG_SIDE_SERVER);
  EXPECT_NEAR(ps_.viewangles[0], 20, 1e-3f);
}

TEST_F(ViewTest, OnALadderTheYawStaysWithinTheCapOfFacingIt) {
  const struct {
    float yaw;
    float viewYaw;
  } cases[] = {{180, 180}, {100, 100}, {60, 80}, {-60, 280}, {10, 80}};
  for (const auto &c : cases) {
    Reset(0, 0, 20);
    ps_.groundEntityNum = ENTITYNUM_NONE;
    ps_.pm_flags = PMF_LADDER;
    Vec3Set(ps_.vLadderVec, 1, 0, 0);  // facing it is yaw 180
    LookAt(0, c.yaw);
    BG_UpdateViewAngles(&ps_, 50, &cmd_, BG_SIDE_SERVER);
    EXPECT_NEAR(BG_AngleNormalize360(ps_.viewangles[1]), c.viewYaw, 0.01f) << c.yaw;
  }
}

TEST_F(ViewTest, TheProneBodyFollowsTheViewAtItsOwnSpeedAndNeverFallsBehindTheCap) {
  LieDown(0);
  // A slow turn while crawling: the body turns with the view.
  for (int i = 1; i <= 6; ++i) {
    LookAt(0, 3.0f * i);
    Run(1, 66, BUTTON_PRONE, 60);
  }
  EXPECT_NEAR(ps_.proneDirection, 18.0f, 0.01f);
  // A fast turn standing still: the view leads by up to 80 without moving the body; beyond that
  // the body follows at 55 degrees per second and the view never leads by more than 85.
  LookAt(0, 90);
  Run(1, 66, BUTTON_PRONE);
  EXPECT_NEAR(ps_.proneDirection, 18.0f, 0.01f) << "72 degrees of lead: the body stays";
  LookAt(0, 160);
  Run(1, 66, BUTTON_PRONE);
  EXPECT_NEAR(ps_.proneDirection, 18.0f + 66 * 0.055f, 0.01f);
  EXPECT_LE(Off(ps_.viewangles[1], ps_.proneDirection), 85.0f + 1e-3f);
  EXPECT_NEAR(Off(ps_.viewangles[1], ps_.proneDirection), 85.0f, 1e-3f) << "held at the cap";
  for (int i = 0; i < 30; ++i) Run(1, 66, BUTTON_PRONE);
  EXPECT_LE(Off(ps_.viewangles[1], ps_.proneDirection), 80.0f + 1e-3f) << "caught up to the quick-look range";
}

TEST_F(ViewTest, AWallBesideTheBodyPushesTheViewBackAndEveryLoopEnds) {
  using namespace stancemaps;
  // Lying along +x a little off the +y wall; turning to face -y would swing the legs into it.
  Reset(0, INNER - 24, 0);
  LieDown(0);
  const float body = ps_.proneDirection;
  for (int i = 1; i <= 8; ++i) {
    LookAt(0, -20.0f * i);
    Run(1, 66, BUTTON_PRONE, 60);
  }
  EXPECT_TRUE(ps_.pm_flags & PMF_PRONE_BLOCKED) << "the turn was refused in the last step";
  EXPECT_LE(Off(ps_.viewangles[1], ps_.proneDirection), 85.0f + 1e-3f);
  EXPECT_GT(Off(CmdYaw(), -160), 60.0f) << "the view did not follow the mouse";
  EXPECT_LT(Off(ps_.proneDirection, body), 90.0f) << "the legs did not go through the wall";
  // Wedged against the wall facing away from it, the body cannot turn at all: the view is pulled
  // back degree by degree toward it, and the step ends.
  Reset(0, INNER - 24, 0);
  LieDown(90);
  LookAt(0, -90);
  Run(1, 66, BUTTON_PRONE, 60);
  EXPECT_LE(Off(ps_.viewangles[1], ps_.proneDirection), 85.0f + 1e-3f);
}

TEST_F(ViewTest, LeanIsLimitedByWallsAndByProne) {
  using namespace stancemaps;
  const struct {
    const char *what;
    float y;
    int buttons;
    bool prone;
    float lo, hi;
  } cases[] = {
      {"open, right", 0, BUTTON_LEANRIGHT, false, 0.5f, 0.5f},
      {"open, left", 0, BUTTON_LEANLEFT, false, -0.5f, -0.5f},
      {"both cancel", 0, BUTTON_LEANLEFT | BUTTON_LEANRIGHT, false, 0, 0},
      {"left into the wall 10 units beside", INNER - 18, BUTTON_LEANLEFT, false, -0.35f, -0.25f},
      {"right away from the wall", INNER - 18, BUTTON_LEANRIGHT, false, 0.5f, 0.5f},
      {"prone", 0, BUTTON_LEANRIGHT, true, 0.25f, 0.25f},
  };
  for (const auto &c : cases) {
    Reset(0, c.y, 0);
    if (c.prone) LieDown(0);
    LookAt(0, 0);
    Run(20, 50, c.buttons | (c.prone ? BUTTON_PRONE : 0));
    EXPECT_GE(ps_.leanf, c.lo - 1e-4f) << c.what;
    EXPECT_LE(ps_.leanf, c.hi + 1e-4f) << c.what;
  }
  // Leaning takes 350 ms to the full lean and returns in 280.
  Reset();
  Run(1, 70, BUTTON_LEANRIGHT);
  EXPECT_FLOAT_EQ(ps_.leanf, 0.1f);
  Run(10, 50, BUTTON_LEANRIGHT);
  Run(1, 56, 0);
  EXPECT_FLOAT_EQ(ps_.leanf, 0.4f);
  // In the air nothing leans.
  Reset(0, 0, 40);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  BG_UpdateLean(&ps_, &cmd_, 50, BG_SIDE_SERVER);
  cmd_.buttons = BUTTON_LEANLEFT;
  BG_UpdateLean(&ps_, &cmd_, 50, BG_SIDE_SERVER);
  EXPECT_EQ(ps_.leanf, 0.0f);
}

TEST_F(ViewTest, ADeadPlayersLeanReturnsAndHisYawIsKeptInWholeDegrees) {
  ps_.pm_type = PM_DEAD;
  ps_.leanf = 0.5f;
  ps_.delta_angles[1] = 10.0f;
  LookAt(20, 190.7f);
  BG_UpdateViewAngles(&ps_, 70, &cmd_, BG_SIDE_SERVER);
  EXPECT_FLOAT_EQ(ps_.leanf, 0.5f - 70.0f / 280.0f * 0.5f);
  EXPECT_EQ(ps_.deadYaw, 200) << "190.7 + 10, in whole degrees";
  EXPECT_EQ(ps_.viewangles[1], 0.0f) << "the view does not follow a dead player's mouse";
  LookAt(0, 10);
  BG_UpdateViewAngles(&ps_, 70, &cmd_, BG_SIDE_SERVER);
  EXPECT_EQ(ps_.deadYaw, 200) << "set once";
  // A delta that is no number, or infinite, gives no number: the yaw is 0.
  for (float delta : {std::nanf(""), INFINITY}) {
    ps_.deadYaw = 999;
    ps_.delta_angles[1] = delta;
    BG_UpdateViewAngles(&ps_, 70, &cmd_, BG_SIDE_SERVER);
    EXPECT_EQ(ps_.deadYaw, 0) << delta;
  }
  // Frozen: nothing changes at all.
  Reset();
  ps_.pm_type = PM_INTERMISSION;
  ps_.leanf = 0.5f;
  LookAt(30, 30);
  BG_UpdateViewAngles(&ps_, 70, &cmd_, BG_SIDE_SERVER);
  EXPECT_EQ(ps_.leanf, 0.5f);
  EXPECT_EQ(ps_.viewangles[1], 0.0f);
}

}  // namespace
