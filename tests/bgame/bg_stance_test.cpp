// Stance: refusals and their events under the crawl space and the tables, the view height curves
// (stand to prone through the crouch, a reversal halfway), the water and vehicle rules, a sprint
// standing the player up, the prone fit on slopes, steps and walls, and the actors' flags.
#include <gtest/gtest.h>

#include <climits>

#include "game/ai/game_ai_public.h"
#include "stance_test_support.h"

namespace {

using stancetest::RoomMoveTest;

class StanceTest : public RoomMoveTest {
 protected:
  void Prone() {
    ps_.pm_flags |= PMF_PRONE;
    ps_.viewHeightTarget = 11;
    ps_.viewHeightCurrent = 11;
  }
  void Crouched() {
    ps_.pm_flags |= PMF_DUCKED;
    ps_.viewHeightTarget = 40;
    ps_.viewHeightCurrent = 40;
  }
  // One stance decision at the next command time with the buttons.
  void Duck(int buttons) {
    cmd_.serverTime = ps_.commandTime + 50;
    cmd_.buttons = buttons;
    BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
    ps_.commandTime = cmd_.serverTime;
    pml_ = {};
    pml_.msec = 50;
    pml_.frametime = 0.05f;
    BG_CheckDuck(&pm_, &pml_);
  }
  player_move_locals_t pml_ = {};
};

TEST_F(StanceTest, RefusalsUnderTheCrawlSpaceAndTheTablesSendTheirEvents) {
  using namespace stancemaps;
  const struct {
    const char *what;
    float x, y;
    int stance;  // 0 stand, 1 prone, 2 crouch
    int buttons;
    int flagsAfter;
    int event;
    int parm;
    bool refusedFlag;
  } cases[] = {
      {"prone refused in the crawl space", CRAWL_X, CRAWL_Y, 0, BUTTON_PRONE, 0, EV_STANCE_FORCE_STAND, 0, true},
      {"prone refused there when crouched", CRAWL_X, CRAWL_Y, 2, BUTTON_PRONE, PMF_DUCKED, EV_STANCE_FORCE_CROUCH, 0,
       true},
      {"a toggle request gets no event", CRAWL_X, CRAWL_Y, 0, BUTTON_PRONE | BUTTON_STANCE_TOGGLE, 0, 0, 0, true},
      {"rising under the table stops at the crouch", TABLE_X, TABLE_Y, 1, 0, PMF_DUCKED, 0, 0, false},
      {"rising under the low table stays prone", LOW_TABLE_X, LOW_TABLE_Y, 1, 0, PMF_PRONE, EV_STANCE_FORCE_PRONE, 1,
       false},
      {"crouching under the low table stays prone", LOW_TABLE_X, LOW_TABLE_Y, 1, BUTTON_CROUCH, PMF_PRONE,
       EV_STANCE_FORCE_PRONE, 2, false},
      {"standing up under the table stays crouched", TABLE_X, TABLE_Y, 2, 0, PMF_DUCKED, EV_STANCE_FORCE_CROUCH, 1,
       false},
      {"toggle under the table: no event", TABLE_X, TABLE_Y, 2, BUTTON_STANCE_TOGGLE, PMF_DUCKED, 0, 0, false},
      {"standing up in the open", 0, 0, 2, 0, 0, 0, 0, false},
      {"lying down in the open", 0, 0, 0, BUTTON_PRONE, PMF_DUCKED, 0, 0, false},
  };
  for (const auto &c : cases) {
    Reset(c.x, c.y, 0);
    if (c.stance == 1) Prone();
    if (c.stance == 2) Crouched();
    const int before = ps_.eventSequence;
    Duck(c.buttons);
    EXPECT_EQ(ps_.pm_flags & (PMF_PRONE | PMF_DUCKED), c.flagsAfter) << c.what;
    EXPECT_EQ((ps_.pm_flags & PMF_PRONE_BLOCKED) != 0, c.refusedFlag) << c.what;
    if (c.event) {
      EXPECT_TRUE(HasEvent(before, c.event, c.parm)) << c.what;
    } else {
      EXPECT_EQ(ps_.eventSequence, before) << c.what;
    }
  }
}

TEST_F(StanceTest, StandingToProneTakesTheViewThroughTheCrouchAlongTheCurves) {
  LookAt(0, 30);
  std::vector<float> heights;
  for (int i = 0; i < 14; ++i) {
    Run(1, 50, BUTTON_PRONE);
    heights.push_back(ps_.viewHeightCurrent);
  }
  // 200 ms standing to crouched, then 400 ms crouched to prone.
  EXPECT_EQ(heights[0], 60.0f) << "the curve starts";
  EXPECT_EQ(heights[2], BG_ViewHeightCurveValue(BG_CURVE_STAND_TO_CROUCH, 50));
  EXPECT_EQ(heights[4], 40.0f);
  EXPECT_EQ(heights[5], 40.0f) << "the prone curve starts";
  EXPECT_EQ(heights[9], BG_ViewHeightCurveValue(BG_CURVE_CROUCH_TO_PRONE, 50));
  EXPECT_EQ(heights[13], 11.0f);
  EXPECT_TRUE(ps_.pm_flags & PMF_PRONE);
  EXPECT_EQ(pm_.maxs[2], 30.0f);
  EXPECT_EQ(ps_.eFlags & 0xc, 0x8);
  EXPECT_NEAR(ps_.proneDirection, 30.0f, 0.01f) << "the body lies along the view";
  // Standing up again: crouched, then standing.
  Run(20, 50, 0);
  EXPECT_EQ(ps_.viewHeightCurrent, 60.0f);
  EXPECT_EQ(ps_.pm_flags & (PMF_PRONE | PMF_DUCKED), 0);
  EXPECT_EQ(pm_.maxs[2], 70.0f);
}

TEST_F(StanceTest, CurveValuesDurationsAndAReversalHalfway) {
  const struct {
    int curve;
    int percent;
    float height;
  } cases[] = {
      {BG_CURVE_STAND_TO_CROUCH, 0, 60},   {BG_CURVE_STAND_TO_CROUCH, 30, 56},    {BG_CURVE_STAND_TO_CROUCH, 55, 50},
      {BG_CURVE_STAND_TO_CROUCH, 100, 40}, {BG_CURVE_STAND_TO_CROUCH, 101, 60},   {BG_CURVE_CROUCH_TO_STAND, 70, 56},
      {BG_CURVE_CROUCH_TO_PRONE, 50, 15},  {BG_CURVE_CROUCH_TO_PRONE, 80, 17.5f}, {BG_CURVE_PRONE_TO_CROUCH, 40, 23},
      {BG_CURVE_PRONE_TO_CROUCH, 100, 40},
  };
  for (const auto &c : cases)
    EXPECT_FLOAT_EQ(BG_ViewHeightCurveValue(c.curve, c.percent), c.height) << c.curve << " " << c.percent;
  EXPECT_EQ(BG_GetViewHeightLerpTime(11, 1), 400);
  EXPECT_EQ(BG_GetViewHeightLerpTime(40, 1), 200);
  EXPECT_EQ(BG_GetViewHeightLerpTime(40, 0), 400);
  EXPECT_EQ(BG_GetViewHeightLerpTime(60, 0), 200);

  // A crouch 30 % of the way down that is asked to stand again continues up from 70 %.
  ps_.viewHeightTarget = 60;
  ps_.viewHeightCurrent = 56;
  ps_.viewHeightLerpTarget = 40;
  ps_.viewHeightLerpDown = 1;
  ps_.viewHeightLerpTime = 20000 - 60;
  cmd_.serverTime = 20000;
  BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
  pml_.frametime = 0.05f;
  BG_UpdateViewHeight(&pm_, &pml_);
  EXPECT_EQ(ps_.viewHeightLerpTarget, 60);
  EXPECT_EQ(ps_.viewHeightLerpDown, 0);
  EXPECT_EQ(ps_.viewHeightLerpTime, 20000 - 140);
  EXPECT_FLOAT_EQ(ps_.viewHeightCurrent, 56.0f);
  // A target off the curves moves at 180 units per second.
  ps_.viewHeightTarget = 22;
  BG_UpdateViewHeight(&pm_, &pml_);
  EXPECT_FLOAT_EQ(ps_.viewHeightCurrent, 47.0f);
  EXPECT_EQ(ps_.viewHeightLerpTime, 0);
}

TEST_F(StanceTest, CurvesStartedFarAwayOrReversedNearTheIntsEndsStayInTheRange) {
  // A server's state may carry any start of a curve, and a command any time.
  const struct {
    const char *what;
    int time;
    int lerpTime;
    int target;
    int lerpTarget;
    int lerpDown;
    float height;
    int lerpTimeAfter;
  } cases[] = {
      {"a crouch begun some eight hours back has ended", 30000000, 1, 40, 40, 1, 40.0f, 0},
      {"a crouch beginning just before the wrap has not begun", INT_MIN + 50, INT_MAX - 50, 40, 40, 1, 60.0f,
       INT_MAX - 50},
      {"a crouch reversed at the int's least starts there", INT_MIN + 10, INT_MIN, 60, 40, 1, 40.5f, INT_MIN},
  };
  for (const auto &c : cases) {
    ps_.viewHeightTarget = c.target;
    ps_.viewHeightCurrent = 50;
    ps_.viewHeightLerpTarget = c.lerpTarget;
    ps_.viewHeightLerpDown = c.lerpDown;
    ps_.viewHeightLerpTime = c.lerpTime;
    cmd_.serverTime = c.time;
    BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
    pml_.frametime = 0.05f;
    BG_UpdateViewHeight(&pm_, &pml_);
    EXPECT_FLOAT_EQ(ps_.viewHeightCurrent, c.height) << c.what;
    EXPECT_EQ(ps_.viewHeightLerpTime, c.lerpTimeAfter) << c.what;
  }
  // Leaving prone near the int's end holds the torso's reset time there.
  Reset();
  ps_.viewHeightTarget = 11;
  ps_.viewHeightCurrent = 11;
  ps_.torsoAnim = 5;
  ps_.commandTime = INT_MAX - 60;
  Duck(0);
  EXPECT_EQ(ps_.viewHeightTarget, 40);
  EXPECT_EQ(ps_.torsoAnimDuration, INT_MAX);
}

TEST_F(StanceTest, WaterVehiclesAndSprintsStandThePlayerUp) {
  const struct {
    const char *what;
    int stance;
    int waterLevel;
    int eFlags;
    int pmFlags;
    int target;
    int firstEvent;
    int secondEvent;
  } cases[] = {
      {"prone, knee deep", 1, 1, 0, 0, 40, EV_STANCE_FORCE_CROUCH, 0},
      {"prone, deep", 1, 3, 0, 0, 60, EV_STANCE_FORCE_CROUCH, EV_STANCE_FORCE_STAND},
      {"crouched, waist deep", 2, 2, 0, 0, 60, EV_STANCE_FORCE_STAND, 0},
      {"crouched in a vehicle", 2, 0, EF_VEHICLE, 0, 60, EV_STANCE_FORCE_STAND, 0},
      {"crouched and sprinting", 2, 0, 0, PMF_SPRINTING, 60, EV_STANCE_FORCE_STAND, 0},
      {"standing and sprinting", 0, 0, 0, PMF_SPRINTING, 60, EV_STANCE_FORCE_STAND, 0},
  };
  for (const auto &c : cases) {
    Reset();
    if (c.stance == 1) Prone();
    if (c.stance == 2) Crouched();
    ps_.waterLevel = c.waterLevel;
    ps_.eFlags |= c.eFlags | (c.stance == 1 ? 0x8 : c.stance == 2 ? 0x4 : 0);
    ps_.pm_flags |= c.pmFlags;
    Duck(BUTTON_PRONE);
    EXPECT_EQ(ps_.viewHeightTarget, c.target) << c.what;
    EXPECT_FALSE(ps_.pm_flags & PMF_PRONE) << c.what;
    EXPECT_EQ(ps_.events[0], c.firstEvent) << c.what;
    EXPECT_EQ(ps_.eventSequence, c.secondEvent ? 2 : 1) << c.what;
    if (c.secondEvent) {
      EXPECT_EQ(ps_.events[1], c.secondEvent) << c.what;
    }
    if (c.pmFlags & PMF_SPRINTING) {
      EXPECT_EQ(ps_.eFlags & 0xc, 0) << c.what;
    }
  }
  // A sprint stands him up on every step it runs.
  Reset();
  Crouched();
  ps_.pm_flags |= PMF_SPRINTING;
  Duck(BUTTON_CROUCH);
  Duck(BUTTON_CROUCH);
  EXPECT_EQ(ps_.eventSequence, 2);
}

TEST_F(StanceTest, TheProneFitOnSlopesStepsAndWalls) {
  using namespace stancemaps;
  const float gentleZ = 100.0f * std::tan(RAMP_DEGREES * 0.017453292f);
  const float steepZ = 30.0f * std::tan(STEEP_DEGREES * 0.017453292f);
  const struct {
    const char *what;
    float x, y, z, yaw;
    int onGround;
    int fits;
  } cases[] = {
      {"open floor", 0, 0, 0, 0, 1, 1},
      {"up the gentle slope", RAMP_X + 100, RAMP_Y, gentleZ + 0.125f, 0, 1, 1},
      {"across the gentle slope", RAMP_X + 100, RAMP_Y, gentleZ + 0.125f, 90, 1, 1},
      {"on the steep slope", RAMP_X + 30, STEEP_Y, steepZ + 0.125f, 0, 1, 0},
      {"on the step, legs hanging off it", STEP_X - 30, STEP_Y, STEP_TOP, 180, 1, 1},
      {"head to the wall, body into it", INNER - 20, 0, 0, 180, 1, 0},
      {"in the air, body into the wall", INNER - 20, 0, 40, 180, 0, 0},
      {"in the air over nothing", 0, 0, 100, 0, 0, 1},
      {"in the crawl space", CRAWL_X, CRAWL_Y, 0, 0, 1, 0},
  };
  for (const auto &c : cases) {
    const float origin[3] = {c.x, c.y, c.z};
    float feet = 99, torso = 99;
    EXPECT_EQ(BG_CheckProneAt(0, origin, 15, c.yaw, &feet, &torso, 0, c.onGround, 50, 1, BG_SIDE_SERVER), c.fits)
        << c.what;
    if (!c.fits) continue;
    if (!strcmp(c.what, "open floor") || !c.onGround) {
      EXPECT_NEAR(feet, 0.0f, 0.5f) << c.what;
      EXPECT_NEAR(torso, 0.0f, 0.5f) << c.what;
    }
    if (!strcmp(c.what, "up the gentle slope")) {
      // Lying head uphill: the vectors from the feet toward the head point up the slope.
      EXPECT_LT(feet, -5.0f);
      EXPECT_LT(torso, -5.0f);
    }
  }
  // The prone step check keeps a prone player off a spot where his body does not fit.
  Reset(INNER - 20, 0, 0);
  Prone();
  ps_.proneDirection = 180;
  BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
  const float start[3] = {0, 0, 0}, velocity[3] = {-5, 0, 0};
  Vec3Set(ps_.velocity, 100, 0, 0);
  EXPECT_EQ(BG_ProneStepCheck(&pm_, start, velocity), 0);
  EXPECT_EQ(ps_.origin[0], 0.0f);
  EXPECT_EQ(ps_.velocity[0], -5.0f);
}

TEST_F(StanceTest, TheActorsPassTheirOwnFlagsAndBox) {
  using namespace stancemaps;
  // On the ground a body fits only with the allow flag, which actors pass; in the air the flag does
  // not count.
  const float open[3] = {0, 0, 0};
  EXPECT_EQ(BG_CheckProne(0, open, 15, 30, 0, nullptr, nullptr, 0, 1, 0, BG_SIDE_SERVER, 0, 50), 0);
  EXPECT_EQ(BG_CheckProne(0, open, 15, 30, 0, nullptr, nullptr, 0, 0, 0, BG_SIDE_SERVER, 0, 50), 1);
  EXPECT_EQ(Actor_CheckProne(100, open, 0, 0), 1);
  EXPECT_EQ(BG_CheckProne(100, open, 15, 48, 0, nullptr, nullptr, 0, 1, 1, BG_SIDE_SERVER, 1, 50), 1);
  // An actor's box is 48 high: under the low table a player lies down, an actor does not.
  const float underTable[3] = {LOW_TABLE_X, LOW_TABLE_Y, 0};
  EXPECT_EQ(BG_CheckProneAt(0, underTable, 15, 0, nullptr, nullptr, 0, 1, 50, 1, BG_SIDE_SERVER), 1);
  EXPECT_EQ(Actor_CheckProne(100, underTable, 0, 0), 0);
}

TEST_F(StanceTest, ProneUpkeepForcesACrouchOffWalkableGroundAndTurnsThePitches) {
  Reset();
  Prone();
  BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
  pml_ = {};
  pml_.frametime = 0.1f;
  pml_.walking = 0;  // standing on something too steep
  Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
  BG_CheckProneStance(&pm_, &pml_);
  EXPECT_EQ(ps_.events[0], EV_STANCE_FORCE_CROUCH);
  // On a slope the body's pitches turn toward it at 70 degrees per second.
  pml_.walking = 1;
  const float s = std::sin(30 * 0.017453292f), c = std::cos(30 * 0.017453292f);
  Vec3Set(pml_.groundTrace.normal, -s, 0, c);  // rising along +x at 30 degrees
  ps_.proneDirection = 0;
  ps_.viewangles[1] = 0;
  BG_CheckProneStance(&pm_, &pml_);
  EXPECT_FLOAT_EQ(std::fabs(ps_.proneDirectionPitch), 7.0f);
  EXPECT_FLOAT_EQ(std::fabs(ps_.proneTorsoPitch), 7.0f);
  EXPECT_EQ(ps_.eventSequence, 1) << "walkable ground: no further event";
}

}  // namespace
