// Sprint: the meter over time, the start and keep thresholds, blocking inputs and states, the
// recharge pause, the cost of jumping out of a sprint, the button-release rule, unlimited mode and
// the room a crouched or prone player needs.
#include <gtest/gtest.h>

#include <climits>

#include "stance_test_support.h"

namespace {

using stancetest::RoomMoveTest;

class SprintTest : public RoomMoveTest {
 protected:
  // The meter's numbers are for a held weapon that sprints for the whole base time; the "none"
  // weapon the player holds sprints longer.
  void SetUp() override {
    RoomMoveTest::SetUp();
    weapon_def_t *none = BG_GetWeaponDef(0);
    savedScale_ = none->sprintDurationScale;
    none->sprintDurationScale = 1.0f;
  }
  void TearDown() override { BG_GetWeaponDef(0)->sprintDurationScale = savedScale_; }
  float savedScale_ = 0.0f;
  bool Sprinting() const { return (ps_.pm_flags & PMF_SPRINTING) != 0; }
  int Left() const { return BG_GetSprintTimeLeft(&ps_, ps_.commandTime); }
};

TEST_F(SprintTest, TheMeterRunsDownWhileSprintingAndRefillsOneMsPerMs) {
  EXPECT_EQ(Left(), 4000) << "never sprinted: a full meter";
  Run(1, 50, BUTTON_SPRINT, 127);
  ASSERT_TRUE(Sprinting());
  EXPECT_EQ(ps_.sprintState.sprintStartMaxLength, 4000);
  EXPECT_EQ(ps_.sprintState.lastSprintStart, 10050);
  Run(60, 50, BUTTON_SPRINT, 127);  // 3 s
  EXPECT_EQ(Left(), 1000);
  Run(1, 50, 0, 0);  // the player stops pushing forward
  EXPECT_FALSE(Sprinting());
  EXPECT_EQ(ps_.sprintState.lastSprintEnd, 13100);
  EXPECT_EQ(BG_GetSprintTimeLeftAtEnd(&ps_), 950);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, 13600), 1450);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, 20000), 4000) << "limited to the longest sprint";
  // More than the minimum is needed to start again.
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_FALSE(Sprinting()) << "1000 ms is not more than the 1 s minimum";
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_TRUE(Sprinting());
  EXPECT_EQ(ps_.sprintState.sprintStartMaxLength, 1050);
}

TEST_F(SprintTest, StartNeedsMoreThanTheMinimumTimeAndAHardForwardPush) {
  const struct {
    int forward;
    int left;
    bool starts;
  } cases[] = {{127, 1001, true}, {127, 1000, false}, {106, 4000, true}, {105, 4000, false}, {-127, 4000, false}};
  for (const auto &c : cases) {
    Reset();
    // A sprint that ended 1 ms before with c.left - 1 ms left at its end.
    ps_.sprintState.lastSprintStart = 5000;
    ps_.sprintState.sprintStartMaxLength = 4000;
    ps_.sprintState.lastSprintEnd = 5000 + 4000 - (c.left - 50);
    ps_.commandTime = ps_.sprintState.lastSprintEnd;
    Run(1, 50, BUTTON_SPRINT, c.forward);
    EXPECT_EQ(Sprinting(), c.starts) << c.forward << " " << c.left;
  }
  // 105 does not keep a sprint either; 106 does.
  Reset();
  Run(1, 50, BUTTON_SPRINT, 127);
  Run(1, 50, BUTTON_SPRINT, 106);
  EXPECT_TRUE(Sprinting());
  Run(1, 50, BUTTON_SPRINT, 105);
  EXPECT_FALSE(Sprinting());
}

TEST_F(SprintTest, InputsAndStatesThatStopOrForbidASprint) {
  const struct {
    const char *what;
    int buttons;
    int pmFlags;
    int waterLevel;
    float lean;
    int weaponState;
    bool blocksStart;
    bool endsSprint;
  } cases[] = {
      {"nothing", 0, 0, 0, 0, 0, false, false},
      {"attack", BUTTON_ATTACK, 0, 0, 0, 0, true, true},
      {"melee", BUTTON_MELEE, 0, 0, 0, 0, true, true},
      {"reload", 0x10, 0, 0, 0, 0, true, true},
      {"reload 2", 0x20, 0, 0, 0, 0, true, true},
      {"prone button", BUTTON_PRONE, 0, 0, 0, 0, false, true},
      {"crouch button", BUTTON_CROUCH, 0, 0, 0, 0, false, true},
      {"jump", BUTTON_JUMP, 0, 0, 0, 0, true, true},
      {"frag", 0x4000, 0, 0, 0, 0, true, true},
      {"smoke", 0x8000, 0, 0, 0, 0, true, true},
      {"ladder", 0, PMF_LADDER, 0, 0, 0, true, true},
      {"aiming", 0, PMF_SIGHT_AIMING, 0, 0, 0, true, true},
      {"shell-shocked", 0, PMF_SHELLSHOCKED, 0, 0, 0, true, true},
      {"mantling", 0, PMF_MANTLE, 0, 0, 0, true, false},
      {"waist deep", 0, 0, 2, 0, 0, true, true},
      {"knee deep", 0, 0, 1, 0, 0, false, false},
      {"leaning", 0, 0, 0, 0.1f, 0, true, true},
      {"melee weapon state", 0, 0, 0, 0, 13, true, true},
      {"offhand weapon state", 0, 0, 0, 0, 21, true, true},
      {"weapon state 12", 0, 0, 0, 0, 12, false, false},
      {"weapon state 22", 0, 0, 0, 0, 22, false, false},
      {"landed from a jump, in a melee state", 0, PMF_JUMPING, 0, 0, 13, false, true},
  };
  for (const auto &c : cases) {
    Reset();
    ps_.pm_flags = c.pmFlags;
    ps_.waterLevel = c.waterLevel;
    ps_.leanf = c.lean;
    ps_.weaponstate = c.weaponState;
    EXPECT_EQ(BG_IsSprintStartBlocked(&ps_, 127, c.buttons), c.blocksStart) << c.what;
    cmd_.forwardmove = 127;
    cmd_.buttons = c.buttons;
    BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
    EXPECT_EQ(BG_IsSprintBlocked(&pm_), c.endsSprint) << c.what;
  }
  // Other movement types end a sprint; the outside block forbids one.
  Run(1, 50, BUTTON_SPRINT, 127);
  ASSERT_TRUE(Sprinting());
  ps_.pm_type = PM_LASTSTAND;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_FALSE(Sprinting());
  Reset();
  ps_.pm_flags = PMF_NO_SPRINT;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_FALSE(Sprinting());
}

TEST_F(SprintTest, ARunOutSprintWaitsForTheRechargePauseThenRefillsFromZero) {
  Dvar_SetFloat(player_sprintRechargePause, 2.0f);
  Run(1, 50, BUTTON_SPRINT, 127);
  Run(80, 50, BUTTON_SPRINT, 127);  // 4 s: used up
  EXPECT_FALSE(Sprinting());
  EXPECT_EQ(ps_.sprintState.sprintDelay, 1);
  const int end = ps_.sprintState.lastSprintEnd;
  EXPECT_EQ(end, 14050);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, end + 1999), 0);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, end + 2000), 0);
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, end + 2500), 500);
  // Held through the end: a new sprint needs the button released and pressed again.
  EXPECT_EQ(ps_.sprintState.sprintButtonUpRequired, 1);
  Run(70, 50, BUTTON_SPRINT, 127);  // 3.5 s later: enough time again
  EXPECT_FALSE(Sprinting());
  Run(1, 50, 0, 127);
  EXPECT_EQ(ps_.sprintState.sprintButtonUpRequired, 0);
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_TRUE(Sprinting());
}

TEST_F(SprintTest, JumpingOutOfASprintCostsEightHundredMs) {
  Run(1, 50, BUTTON_SPRINT, 127);
  Run(20, 50, BUTTON_SPRINT, 127);
  player_state_t stopped = ps_;
  const usercmd_t before = cmd_;
  Run(1, 50, BUTTON_SPRINT | BUTTON_JUMP, 127);
  EXPECT_FALSE(Sprinting());
  EXPECT_EQ(ps_.sprintState.lastSprintEnd, ps_.commandTime + 800);
  EXPECT_GT(ps_.velocity[2], 0.0f) << "and the jump went off";
  // The same step, ended by letting go of forward instead.
  std::swap(stopped, ps_);
  cmd_ = oldcmd_ = before;
  Run(1, 50, BUTTON_SPRINT, 0);
  EXPECT_FALSE(Sprinting());
  const int t = ps_.commandTime;
  EXPECT_EQ(BG_GetSprintTimeLeft(&ps_, t) - BG_GetSprintTimeLeft(&stopped, t), 1600);
}

TEST_F(SprintTest, SprintTimesAcrossTheIntRangeAreFarAwayAndTheJumpCostHoldsAtTheEnd) {
  // A server's state may carry any sprint times, and the commands' times may near the int's end.
  // A sprint begun at the int's least has long run out.
  ps_.commandTime = INT_MAX - 150;
  ps_.pm_flags |= PMF_SPRINTING;
  ps_.sprintState.lastSprintStart = INT_MIN + 100;
  ps_.sprintState.sprintStartMaxLength = 4000;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_FALSE(Sprinting());
  EXPECT_EQ(ps_.sprintState.sprintDelay, 1);
  EXPECT_EQ(ps_.sprintState.lastSprintEnd, INT_MAX - 100);
  // A recharge pause begun at the int's least has long passed: a sprint starts with a full meter.
  Reset();
  Dvar_SetFloat(player_sprintRechargePause, 2.0f);
  ps_.commandTime = INT_MAX - 150;
  ps_.sprintState.sprintDelay = 1;
  ps_.sprintState.lastSprintStart = INT_MIN + 50;
  ps_.sprintState.lastSprintEnd = INT_MIN + 100;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_TRUE(Sprinting());
  EXPECT_EQ(ps_.sprintState.sprintStartMaxLength, 4000);
  // Jumping out of it near the int's end costs what is left up to the end.
  Run(1, 50, BUTTON_SPRINT | BUTTON_JUMP, 127);
  EXPECT_FALSE(Sprinting());
  EXPECT_EQ(ps_.sprintState.lastSprintEnd, INT_MAX);
}

TEST_F(SprintTest, UnlimitedSprintKeepsAFullMeterAndEndsOnlyByBlocking) {
  Dvar_SetBool(player_sprintUnlimited, true);
  Run(1, 50, BUTTON_SPRINT, 127);
  Run(120, 50, BUTTON_SPRINT, 127);  // 6 s, longer than the meter
  EXPECT_TRUE(Sprinting());
  EXPECT_EQ(Left(), 4000);
  EXPECT_EQ(BG_GetSprintTimeLeftAtEnd(&ps_), 4000);
  Run(1, 50, BUTTON_SPRINT | BUTTON_ATTACK, 127);
  EXPECT_FALSE(Sprinting());
}

TEST_F(SprintTest, ACrouchedOrPronePlayerNeedsRoomToRise) {
  using namespace stancemaps;
  const struct {
    const char *what;
    float x, y;
    int pmFlags;
    float boxTop;
    bool crouchRoom;
    bool standRoom;
  } cases[] = {
      {"prone in the open", 0, 0, PMF_PRONE, 30, true, true},
      {"prone under the low table", LOW_TABLE_X, LOW_TABLE_Y, PMF_PRONE, 30, false, false},
      {"prone under the table", TABLE_X, TABLE_Y, PMF_PRONE, 30, true, false},
      {"crouched under the table", TABLE_X, TABLE_Y, PMF_DUCKED, 50, true, false},
      {"standing", TABLE_X, TABLE_Y, 0, 70, true, true},
  };
  for (const auto &c : cases) {
    Reset(c.x, c.y, 0);
    ps_.pm_flags = c.pmFlags;
    BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
    Vec3Set(pm_.mins, -15, -15, 0);
    Vec3Set(pm_.maxs, 15, 15, c.boxTop);
    EXPECT_EQ(BG_SprintCheckCrouchRoom(&ps_, &pm_), c.crouchRoom) << c.what;
    EXPECT_EQ(BG_SprintCheckStandRoom(&ps_, &pm_), c.standRoom) << c.what;
  }
  // Under the low table a prone player does not start to sprint; in the open he does, and rises.
  Reset(LOW_TABLE_X, LOW_TABLE_Y, 0);
  ps_.pm_flags = PMF_PRONE;
  ps_.viewHeightTarget = 11;
  ps_.viewHeightCurrent = 11;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_FALSE(Sprinting());
  Reset();
  ps_.pm_flags = PMF_PRONE;
  ps_.viewHeightTarget = 11;
  ps_.viewHeightCurrent = 11;
  Run(1, 50, BUTTON_SPRINT, 127);
  EXPECT_TRUE(Sprinting());
  EXPECT_EQ(ps_.viewHeightTarget, 60);
}

}  // namespace
