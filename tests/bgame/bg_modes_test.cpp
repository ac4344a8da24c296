// The move modes on the step room: walking, the water rules, flight through and against walls,
// and the movement direction.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"

namespace {

class ModesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.speed = 190;
    ps_.moveSpeedScaleMultiplier = 1.0f;
    ps_.commandTime = 10000;
    ps_.viewHeightTarget = 60;
    pml_.frametime = 0.05f;
    Look(0, 0);
  }
  void Look(float pitch, float yaw) {
    Vec3Set(ps_.viewangles, pitch, yaw, 0);
    AnglesToVectors(ps_.viewangles, pml_.forward, pml_.right, pml_.up);
  }
  void OnFloor(float x, float y) {
    Vec3Set(ps_.origin, x, y, 0.125f);
    Vec3Copy(ps_.origin, pml_.previousOrigin);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    pml_.walking = pml_.groundPlane = 1;
    Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
  }
  fixtures::MovementWorld world_{movemaps::StepRoom(), "modes_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

TEST_F(ModesTest, WalkingAcceleratesAlongTheViewAndStandingStillStaysPut) {
  OnFloor(0, 0);
  BG_WalkMove(&pm_, &pml_);
  EXPECT_EQ(ps_.origin[0], 0.0f);
  EXPECT_EQ(ps_.origin[2], 0.125f) << "no slide move without horizontal speed";
  pm_.cmd.forwardmove = 127;
  for (int i = 0; i < 20; ++i) {
    Vec3Copy(ps_.origin, pml_.previousOrigin);
    Look(0, 0);
    BG_WalkMove(&pm_, &pml_);
  }
  EXPECT_NEAR(ps_.velocity[0], 190, 1.0f);
  EXPECT_NEAR(ps_.velocity[1], 0, 1e-3f);
  EXPECT_GT(ps_.origin[0], 100);
  EXPECT_EQ(ps_.movementDir, 0);
  // Strafing right while looking along +x moves along -y: the movement direction is -90.
  pm_.cmd.forwardmove = 0;
  pm_.cmd.rightmove = 127;
  OnFloor(-200, 0);
  for (int i = 0; i < 10; ++i) {
    Vec3Copy(ps_.origin, pml_.previousOrigin);
    Look(0, 0);
    BG_WalkMove(&pm_, &pml_);
  }
  EXPECT_LT(ps_.velocity[1], -100);
  EXPECT_NEAR(ps_.movementDir, -90, 4);
}

TEST_F(ModesTest, ASprintsStrafeIsScaledWithinTheCommandsRange) {
  // A server's strafe scale may be up to 5000: the strafe is held in the command's range, its sign kept.
  const struct {
    float scale;
    int rightmove;
    int scaled;
  } cases[] = {{0.667f, 127, 84}, {0.667f, -127, -84}, {5000, 127, 127}, {5000, -1, -128}, {5000, 0, 0}};
  for (const auto &c : cases) {
    Dvar_SetFloat(player_sprintStrafeSpeedScale, c.scale);
    OnFloor(0, 0);
    ps_.pm_flags = PMF_SPRINTING;
    pm_.cmd.forwardmove = 127;
    pm_.cmd.rightmove = static_cast<int8_t>(c.rightmove);
    BG_WalkMove(&pm_, &pml_);
    EXPECT_EQ(pm_.cmd.rightmove, c.scaled) << c.scale << " " << c.rightmove;
  }
  Dvar_SetFloat(player_sprintStrafeSpeedScale, 0.667f);
}

TEST_F(ModesTest, WalkAccelerationByStance) {
  // From rest in one 10 ms step: frametime x max(wish speed, stopspeed) x acceleration, with the
  // wish speed 190 x the stance factor.
  const struct {
    int viewHeight;
    int flags;
    float speed;
  } cases[] = {{60, 0, 0.01f * 190 * 9}, {40, PMF_DUCKED, 0.01f * 190 * 0.65f * 12}, {11, PMF_PRONE, 0.01f * 100 * 19}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.viewHeight);
    OnFloor(0, 0);
    Vec3Clear(ps_.velocity);
    ps_.viewHeightTarget = c.viewHeight;
    ps_.pm_flags = c.flags;
    pml_.frametime = 0.01f;
    pm_.cmd.forwardmove = 127;
    Look(0, 0);
    BG_WalkMove(&pm_, &pml_);
    EXPECT_NEAR(ps_.velocity[0], c.speed, 1e-3f);
  }
}

TEST_F(ModesTest, AirControlIsWeakAndGravityPulls) {
  // One 50 ms step in the air: acceleration 1 gives 0.05 x 190 along the view; gravity takes 40
  // from the vertical speed and the move covers the mean of old and new.
  Vec3Set(ps_.origin, 0, 0, 100);
  Vec3Clear(ps_.velocity);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  pml_.walking = pml_.groundPlane = 0;
  pm_.cmd.forwardmove = 127;
  BG_AirMove(&pm_, &pml_);
  EXPECT_NEAR(ps_.velocity[0], 0.05f * 190, 1e-3f);
  EXPECT_FLOAT_EQ(ps_.velocity[2], -40.0f);
  EXPECT_NEAR(ps_.origin[2], 100 - 20 * 0.05f, 1e-3f);
}

TEST_F(ModesTest, WaterRisingRuleFloatingAndNoUndertowOnTheServer) {
  Vec3Set(ps_.origin, 0, 0, 200);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  pml_.walking = pml_.groundPlane = 0;
  Look(-60, 0);  // looking up
  pm_.cmd.forwardmove = 127;
  ps_.waterLevel = 3;
  BG_WaterMove(&pm_, &pml_);
  EXPECT_LE(ps_.velocity[2], 0.0f) << "at level 3 looking up does not lift";
  EXPECT_GT(ps_.velocity[0], 0.0f);
  Vec3Clear(ps_.velocity);
  ps_.waterLevel = 4;
  BG_WaterMove(&pm_, &pml_);
  EXPECT_GT(ps_.velocity[2], 0.0f) << "deeper, looking up rises";
  // No input at level 4: floats up toward 5 units/s.
  pm_.cmd.forwardmove = 0;
  Vec3Clear(ps_.velocity);
  for (int i = 0; i < 40; ++i) BG_WaterMove(&pm_, &pml_);
  EXPECT_GT(ps_.velocity[2], 0.0f);
  EXPECT_LE(ps_.velocity[2], 5.0f);
  // The heaviest player's float speed is -5: acceleration never adds a negative wish, so he does
  // not rise.
  ps_.moveSpeedScaleMultiplier = 0.5f;
  Vec3Clear(ps_.velocity);
  for (int i = 0; i < 40; ++i) BG_WaterMove(&pm_, &pml_);
  EXPECT_EQ(ps_.velocity[2], 0.0f);
}

TEST_F(ModesTest, NoclipPassesThroughWallsSpectatorsCollideAndUfoStops) {
  // Toward the +x wall from 40 units away at full noclip speed for a second.
  Vec3Set(ps_.origin, movemaps::ROOM_INNER - 40, 0, 40);
  ps_.pm_type = PM_NOCLIP;
  pm_.cmd.forwardmove = 127;
  for (int i = 0; i < 20; ++i) BG_NoclipMove(&pm_, &pml_);
  EXPECT_GT(ps_.origin[0], 512.0f) << "through the wall";

  Vec3Set(ps_.origin, movemaps::ROOM_INNER - 40, 0, 40);
  Vec3Clear(ps_.velocity);
  ps_.pm_type = PM_SPECTATOR;
  pm_.traceMask = MASK_SPECTATOR;
  for (int i = 0; i < 20; ++i) BG_SpectatorMove(&pm_, &pml_);
  EXPECT_NEAR(ps_.origin[0], movemaps::ROOM_INNER - 15, 0.5f) << "against the wall";

  Vec3Set(ps_.origin, 0, 0, 40);
  ps_.pm_type = PM_UFO;
  pm_.cmd.forwardmove = 127;
  for (int i = 0; i < 5; ++i) BG_UfoMove(&pm_, &pml_);
  EXPECT_GT(ps_.velocity[0], 100.0f);
  pm_.cmd.forwardmove = 0;
  BG_UfoMove(&pm_, &pml_);
  EXPECT_EQ(Vec3Length(ps_.velocity), 0.0f) << "no keys: the camera stops at once";
  // Ufo flies level even when looking down; lean right rises.
  Look(80, 0);
  pm_.cmd.forwardmove = 127;
  const float z = ps_.origin[2];
  BG_UfoMove(&pm_, &pml_);
  EXPECT_EQ(ps_.origin[2], z);
  pm_.cmd.forwardmove = 0;
  pm_.cmd.buttons = BUTTON_LEANRIGHT;
  BG_UfoMove(&pm_, &pml_);
  EXPECT_GT(ps_.origin[2], z);
}

}  // namespace

namespace {

TEST_F(ModesTest, LadderClimbLeaveAndPressOnto) {
  // Walking forward into the ladder face.
  OnFloor(movemaps::LADDER_FACE_X + 15 + 0.5f, movemaps::LADDER_Y);
  Look(0, 180);
  pm_.cmd.forwardmove = 127;
  BG_CheckLadderMove(&pm_, &pml_);
  ASSERT_TRUE(ps_.pm_flags & PMF_LADDER);
  EXPECT_NEAR(ps_.vLadderVec[0], 1.0f, 1e-4f);
  // Looking 60 degrees up climbs at half the speed; looking down climbs down.
  ps_.groundEntityNum = ENTITYNUM_NONE;
  pml_.walking = pml_.groundPlane = 0;
  for (int i = 0; i < 6; ++i) {
    Look(-60, 180);
    BG_LadderMove(&pm_, &pml_);
  }
  EXPECT_NEAR(ps_.velocity[2], 190 * 0.5f, 0.5f);
  // Pressed onto the ladder, the slide leaves only the overbounce off its face.
  EXPECT_NEAR(ps_.origin[0], movemaps::LADDER_FACE_X + 15, 0.6f);
  EXPECT_NEAR(ps_.velocity[0], 0.0f, 0.1f);
  EXPECT_GT(ps_.origin[2], 20.0f);
  EXPECT_EQ(ps_.movementDir, 0);
  for (int i = 0; i < 8; ++i) {
    Look(60, 180);
    BG_LadderMove(&pm_, &pml_);
  }
  EXPECT_LT(ps_.velocity[2], 0.0f);
  // Turning away in the air keeps the ladder (the probe follows the ladder normal); walking away
  // on the ground leaves it, marked as just left.
  Look(0, 0);
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_TRUE(ps_.pm_flags & PMF_LADDER);
  OnFloor(movemaps::LADDER_FACE_X + 15 + 20, movemaps::LADDER_Y);
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_LADDER);
  EXPECT_TRUE(ps_.pm_flags & PMF_LADDER_FALL);
}

TEST_F(ModesTest, AJumpTimeAcrossTheIntRangeIsFarFromTheLadder) {
  // A server's state may carry any jump time: one long past takes the ladder, one yet to come not.
  const struct {
    const char *what;
    int commandTime;
    int jumpTime;
    bool ladder;
  } cases[] = {
      {"the last jump at the int's least, now near its end", INT_MAX - 100, INT_MIN + 100, true},
      {"the last jump near the int's end, now past the wrap", INT_MIN + 200, INT_MAX - 200, false},
      {"a jump 300 ms back", 10000, 9700, true},
      {"a jump 299 ms back", 10000, 9701, false},
  };
  for (const auto &c : cases) {
    ps_.pm_flags = 0;
    ps_.commandTime = c.commandTime;
    ps_.jumpTime = c.jumpTime;
    OnFloor(movemaps::LADDER_FACE_X + 15 + 0.5f, movemaps::LADDER_Y);
    Look(0, 180);
    pm_.cmd.forwardmove = 127;
    BG_CheckLadderMove(&pm_, &pml_);
    EXPECT_EQ((ps_.pm_flags & PMF_LADDER) != 0, c.ladder) << c.what;
  }
}

TEST_F(ModesTest, AMovementDirFromNoNumberIsZero) {
  // A server's state may carry any float as the prone direction or the ladder normal.
  const float nan = std::nanf("");
  ps_.pm_flags = PMF_PRONE;
  ps_.proneDirection = 45;
  BG_SetMovementDir(&pm_, &pml_);
  EXPECT_EQ(ps_.movementDir, 45);
  ps_.proneDirection = nan;
  BG_SetMovementDir(&pm_, &pml_);
  EXPECT_EQ(ps_.movementDir, 0);
  ps_.pm_flags = PMF_LADDER;
  Vec3Set(ps_.vLadderVec, nan, nan, 0);
  ps_.movementDir = 9;
  BG_SetMovementDir(&pm_, &pml_);
  EXPECT_EQ(ps_.movementDir, 0);
}

TEST_F(ModesTest, LosingTheLadderInTheAirPlaysJump) {
  static std::vector<int> events;
  events.clear();
  bg_animScriptEventHook = [](const player_state_t *, int event, bool, bool) { events.push_back(event); };
  // On the ladder but 40 units off its face in the air: the probe along -vLadderVec misses.
  Vec3Set(ps_.origin, movemaps::LADDER_FACE_X + 15 + 40, movemaps::LADDER_Y, 40);
  ps_.groundEntityNum = ENTITYNUM_NONE;
  pml_.walking = pml_.groundPlane = 0;
  ps_.pm_flags = PMF_LADDER;
  Vec3Set(ps_.vLadderVec, 1, 0, 0);
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_EQ(ps_.pm_flags & (PMF_LADDER | PMF_LADDER_FALL), PMF_LADDER_FALL);
  EXPECT_EQ(events, std::vector<int>{ANIM_EVENT_JUMP});
  // Walking off it on the ground plays nothing.
  events.clear();
  OnFloor(movemaps::LADDER_FACE_X + 15 + 20, movemaps::LADDER_Y);
  ps_.pm_flags = PMF_LADDER;
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_LADDER);
  EXPECT_TRUE(events.empty());
  bg_animScriptEventHook = nullptr;
}

TEST_F(ModesTest, AWallWithoutTheLadderFlagIsNoLadder) {
  OnFloor(movemaps::ROOM_INNER - 15 - 0.5f, 0);
  Look(0, 0);
  pm_.cmd.forwardmove = 127;
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_LADDER);
  // Dead players never hold on.
  OnFloor(movemaps::LADDER_FACE_X + 15 + 0.5f, movemaps::LADDER_Y);
  Look(0, 180);
  ps_.pm_type = PM_DEAD;
  ps_.pm_flags = PMF_LADDER;
  BG_CheckLadderMove(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_LADDER);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
}

}  // namespace
