// Friction, acceleration with the inertia limit, and the command speed scales.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "bgame/bgame_public.h"

namespace {

// Checks the arithmetic of player movement without a map: each test fills in velocity, flags and
// command, calls one of the bgame functions and compares the result with a value worked out by
// hand. The fixture's defaults are part of those values: speed 190, a frame of 0.05 s and a
// command time of 10000. Friction and acceleration change ps_.velocity in place, so the tests set
// it again before a case that needs a known start. The scale functions return a factor for the
// command vector, so the tests multiply it by the command's length, 127 for one full axis, to get
// the wished speed. State set by one case stays for the next within a test unless it is written
// again.
class FrictionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    BG_RegisterDvars();
    PmoveRecord_Construct(&pm_);
    BG_ClearPlayerMoveState(&pm_);
    // Set after the clear, so nothing that call does to the record can undo it.
    pm_.ps = &ps_;
    ps_.speed = 190;
    // A plain factor on the walk speed; left at the zero of the empty state it would bring the
    // wished speeds to 0.
    ps_.moveSpeedScaleMultiplier = 1.0f;
    ps_.commandTime = 10000;
    pml_.frametime = 0.05f;
  }
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

// Ground friction takes 5.5 x frame time x control off the speed, where control is at least the
// stop speed of 100. At 50 that is 27.5, leaving 22.5; at 300 it is 82.5, leaving 217.5. Water
// takes its level x frame time x speed: 15 at level 1, on top of the ground's share, and 30 at
// level 2, where ground friction no longer applies.
TEST_F(FrictionTest, GroundAndWaterFriction) {
  const struct {
    const char *what;
    float speed;
    int walking;
    int waterLevel;
    int pmFlags;
    int surfaceFlags;
    float expected;
  } cases[] = {
      {"nearly still stops dead", 0.5f, 1, 0, 0, 0, 0.0f},
      {"slow: control is stopspeed", 50, 1, 0, 0, 0, 50 - 5.5f * 0.05f * 100},
      {"fast: control is the speed", 300, 1, 0, 0, 0, 300 - 5.5f * 0.05f * 300},
      {"landing: control x 0.3", 300, 1, 0, PMF_TIME_HARDLANDING, 0, 300 - 5.5f * 0.05f * 300 * 0.3f},
      {"slick ground", 300, 1, 0, 0, 0x2, 300},
      {"knockback", 300, 1, 0, PMF_TIME_KNOCKBACK, 0, 300},
      {"in the air", 300, 0, 0, 0, 0, 300},
      {"melee charge", 300, 1, 0, PMF_MELEE_CHARGE, 0, 300 - 1200 * 0.05f},
      {"water level 1: both", 300, 1, 1, 0, 0, 300 - 5.5f * 0.05f * 300 - 0.05f * 300},
      {"water level 2: water alone", 300, 1, 2, 0, 0, 300 - 2 * 0.05f * 300},
      {"jump slowdown at 0 ms", 300, 1, 0, PMF_JUMPING, 0, 300 - 5.5f * 0.05f * 300},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Vec3Set(ps_.velocity, c.speed, 0, 0);
    pml_.walking = c.walking;
    ps_.waterLevel = c.waterLevel;
    ps_.pm_flags = c.pmFlags;
    // The timer stays at 0, so the hard landing and knockback rows work by their flags alone, and
    // the jump row sees a slowdown with no time left.
    ps_.pm_time = 0;
    pml_.groundTrace.surfaceFlags = c.surfaceFlags;
    BG_Friction(&pm_, &pml_);
    EXPECT_NEAR(ps_.velocity[0], c.expected, 1e-3f);
  }
  // A walking player's vertical speed does not count, and is scaled with the rest.
  Vec3Set(ps_.velocity, 0.5f, 0, -400);
  pml_.walking = 1;
  ps_.pm_flags = 0;
  ps_.waterLevel = 0;
  BG_Friction(&pm_, &pml_);
  // The horizontal speed of 0.5 counts as nearly still, so the whole vector is cleared, the fall
  // of 400 included. Had the fall counted, the speed would have been far too high to stop dead.
  EXPECT_EQ(ps_.velocity[2], 0.0f);
  // Spectators brake harder.
  ps_.pm_type = PM_SPECTATOR;
  // Turns ground friction off, so the spectator's own rate of 5 is all that acts: 100 - 25 = 75.
  pml_.walking = 0;
  Vec3Set(ps_.velocity, 100, 0, 0);
  BG_Friction(&pm_, &pml_);
  EXPECT_NEAR(ps_.velocity[0], 100 - 0.05f * 100 * 5, 1e-3f);
}

// A push is frame time x wished speed x acceleration, cut to what is missing along the wished
// direction. From rest that is 0.05 x 190 x 9 = 85.5; from 180 the same push is cut to 10.
TEST_F(FrictionTest, AccelerationAndTheInertiaLimit) {
  const float wish[3] = {1, 0, 0}, back[3] = {-1, 0, 0};
  Vec3Set(ps_.velocity, 0, 0, 0);
  BG_Accelerate(&pml_, &ps_, wish, 190, 9);
  EXPECT_NEAR(ps_.velocity[0], 0.05f * 190 * 9, 1e-3f);
  // Never beyond the wished speed.
  Vec3Set(ps_.velocity, 180, 0, 0);
  BG_Accelerate(&pml_, &ps_, wish, 190, 9);
  EXPECT_NEAR(ps_.velocity[0], 190, 1e-3f);
  BG_Accelerate(&pml_, &ps_, wish, 100, 9);
  EXPECT_NEAR(ps_.velocity[0], 190, 1e-3f) << "already faster: nothing added";
  // A sharp reversal (the new velocity would point against the old one): with an old velocity, at
  // most inertiaMax per step. A push that only brakes is not limited.
  Vec3Set(ps_.velocity, 190, 0, 0);
  ps_.oldVelocity[0] = 190;
  // The push is 95 and leaves 95 forward, so the direction does not flip and the limit stays out.
  BG_Accelerate(&pml_, &ps_, back, 190, 10);
  EXPECT_NEAR(ps_.velocity[0], 190 - 95, 1e-3f);
  Vec3Set(ps_.velocity, 190, 0, 0);
  // The push would be 285 and end at -95, a reversal, so it is cut to 50 and leaves 140.
  BG_Accelerate(&pml_, &ps_, back, 190, 30);
  EXPECT_NEAR(ps_.velocity[0], 190 - 50, 1e-3f);
  // Without an old velocity, or for noclip, the full amount.
  Vec3Set(ps_.velocity, 190, 0, 0);
  ps_.oldVelocity[0] = 0;
  BG_Accelerate(&pml_, &ps_, back, 190, 30);
  EXPECT_NEAR(ps_.velocity[0], -95, 1e-3f);
  ps_.oldVelocity[0] = 190;
  ps_.pm_type = PM_NOCLIP;
  Vec3Set(ps_.velocity, 190, 0, 0);
  BG_Accelerate(&pml_, &ps_, back, 190, 30);
  EXPECT_NEAR(ps_.velocity[0], -95, 1e-3f);
  // On a ladder the push goes straight toward the wished velocity.
  ps_.pm_type = PM_NORMAL;
  ps_.pm_flags = PMF_LADDER;
  Vec3Set(ps_.velocity, 0, 100, 0);
  const float up[3] = {0, 0, 1};
  // The push of 5000 far exceeds the distance between the two velocities, so it stops exactly at
  // the wished one. The sideways 100 goes too, which a push along the wished direction alone would
  // have left in place.
  BG_Accelerate(&pml_, &ps_, up, 100, 1000);
  EXPECT_NEAR(ps_.velocity[1], 0, 1e-3f);
  EXPECT_NEAR(ps_.velocity[2], 100, 1e-3f);
}

// Backward is scaled by 0.7 (133) and strafing by 0.8 (152). On a diagonal the larger of the
// scaled axes sets the speed, so forward with strafe still gives 190 and not more.
TEST_F(FrictionTest, WalkScales) {
  const struct {
    const char *what;
    int forward, side, pmFlags, waterLevel;
    float expectedWish;
  } cases[] = {
      {"forward", 127, 0, 0, 0, 190},
      {"backward", -127, 0, 0, 0, 133},
      {"diagonal: the larger scaled axis decides", 127, 127, 0, 0, 190},
      {"strafe", 0, 127, 0, 0, 152},
      {"crouched", 127, 0, PMF_DUCKED, 0, 190 * 0.65f},
      {"prone", 127, 0, PMF_PRONE, 0, 190 * 0.15f},
      {"aim walking", 127, 0, PMF_WALKING, 0, 190 * 0.4f},
      {"water level 2", 127, 0, 0, 2, 190 * (1 - 2 * 0.4f / 3)},
      {"still", 0, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    pm_.cmd.forwardmove = static_cast<int8_t>(c.forward);
    pm_.cmd.rightmove = static_cast<int8_t>(c.side);
    ps_.pm_flags = c.pmFlags;
    ps_.waterLevel = c.waterLevel;
    const float scale = BG_WalkCmdScale(&pm_);
    const float length = std::sqrt(float(c.forward * c.forward + c.side * c.side));
    EXPECT_NEAR(scale * length, c.expectedWish, 0.01f);
  }
  // Sprinting standing.
  pm_.cmd.forwardmove = 127;
  pm_.cmd.rightmove = 0;
  ps_.pm_flags = PMF_SPRINTING;
  ps_.waterLevel = 0;
  ps_.viewHeightTarget = 60;
  // 285 standing; the multiplier of 0.5 below applies on top of the sprint factor and gives 142.5.
  EXPECT_NEAR(BG_WalkCmdScale(&pm_) * 127, 190 * 1.5f, 0.01f);
  ps_.moveSpeedScaleMultiplier = 0.5f;
  EXPECT_NEAR(BG_WalkCmdScale(&pm_) * 127, 190 * 1.5f * 0.5f, 0.01f);
}

// A scale of 0 means not set: without a move scale the aim scale stands in (95), and without
// either the walk is unscaled. Aim walking applies both its own 0.4 and the weapon's aim scale,
// 190 x 0.4 x 0.5 = 38.
TEST_F(FrictionTest, TheHeldWeaponScalesTheWalkUnlessAimWalkingThenItsAimScale) {
  BG_GetDefaultWeaponDef();
  weapon_def_t heavy{};
  heavy.internalName = "heavy_mp";
  heavy.moveSpeedScale = 0.8f;
  heavy.adsMoveSpeedScale = 0.5f;
  const int savedCount = bg_numWeapons;
  // The registry is global and now points at a local object, so the slot must be emptied before
  // this test returns. The checks in the loop are non-fatal, so a failing row still reaches the
  // cleanup.
  bg_weaponDefs[1] = &heavy;
  bg_numWeapons = 1;
  pm_.cmd.forwardmove = 127;
  const struct {
    const char *what;
    int weapon, pmFlags;
    float moveScale, adsScale, expectedWish;
  } cases[] = {
      {"no weapon held", 0, 0, 0.8f, 0.5f, 190},
      {"the weapon's move scale", 1, 0, 0.8f, 0.5f, 190 * 0.8f},
      {"aim walking: the aim scale", 1, PMF_WALKING, 0.8f, 0.5f, 190 * 0.4f * 0.5f},
      {"no move scale: the aim scale", 1, 0, 0.0f, 0.5f, 190 * 0.5f},
      {"neither scale", 1, 0, 0.0f, 0.0f, 190},
      {"an index past the registry holds nothing", 7, 0, 0.8f, 0.5f, 190},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    heavy.moveSpeedScale = c.moveScale;
    heavy.adsMoveSpeedScale = c.adsScale;
    ps_.weapon = c.weapon;
    ps_.pm_flags = c.pmFlags;
    EXPECT_NEAR(BG_WalkCmdScale(&pm_) * 127, c.expectedWish, 0.01f);
  }
  bg_weaponDefs[1] = nullptr;
  bg_numWeapons = savedCount;
}

TEST_F(FrictionTest, FlyAndAirScalesAndTheStanceBlend) {
  pm_.cmd.forwardmove = 127;
  pm_.cmd.rightmove = 0;
  EXPECT_NEAR(BG_CmdScale(&pm_) * 127, 190, 0.01f);
  ps_.pm_type = PM_NOCLIP;
  EXPECT_NEAR(BG_CmdScale(&pm_) * 127, 190 * 3, 0.01f);
  EXPECT_NEAR(BG_CmdScaleFly(&ps_, 0, 0, 127) * 127, 190 * 3, 0.01f);
  ps_.pm_type = PM_UFO;
  EXPECT_NEAR(BG_CmdScale(&pm_) * 127, 190 * 6, 0.01f);
  // Three full axes make a longer command vector, but the scale shrinks to match, so flying
  // diagonally is no faster than along one axis.
  EXPECT_NEAR(BG_CmdScaleFly(&ps_, 127, 127, 127) * std::sqrt(3.0f * 127 * 127), 190 * 6, 0.05f);
  // An empty command has length 0; the scale must come back as 0 and not from a division by that
  // length.
  EXPECT_EQ(BG_CmdScaleFly(&ps_, 0, 0, 0), 0.0f);
  ps_.pm_type = PM_NORMAL;
  // Crouch to prone over 400 ms: half way at 200 ms.
  ps_.viewHeightLerpTime = ps_.commandTime - 200;
  ps_.viewHeightLerpTarget = 11;
  // Crouched is 0.65 and prone 0.15, so half way is 0.65 - 0.5 x 0.5 = 0.4.
  EXPECT_NEAR(BG_GetStanceSpeedScale(&pm_), 0.4f, 1e-5f);
  ps_.viewHeightLerpTarget = 40;
  // A crouch can be reached from above or below; 0 marks it as rising from prone. After 800 ms the
  // curve is over and the plain crouch scale remains.
  ps_.viewHeightLerpDown = 0;
  ps_.viewHeightLerpTime = ps_.commandTime - 800;
  EXPECT_NEAR(BG_GetStanceSpeedScale(&pm_), 0.65f, 1e-5f);
}

// A wrapped 32-bit subtraction would take the first row's start as 201 ms ago, about half way and
// near 0.4, and the second's as 201 ms ahead. The true distances are almost the whole int range,
// so the blend is out of play in both.
TEST_F(FrictionTest, TheStanceBlendTakesACurveStartedAcrossTheIntRangeAsFarAway) {
  // A server's state may carry any start: far behind the curve has ended, far ahead it has not begun.
  const struct {
    const char *what;
    int commandTime;
    int lerpTime;
    float scale;
  } cases[] = {
      {"started just before the int's end, now past the wrap", INT_MIN + 100, INT_MAX - 100, 1.0f},
      {"starts at the int's least, now near its end", INT_MAX - 100, INT_MIN + 100, 0.15f},
      {"half way", 10000, 9800, 0.4f},
  };
  for (const auto &c : cases) {
    ps_.commandTime = c.commandTime;
    ps_.viewHeightLerpTime = c.lerpTime;
    ps_.viewHeightLerpTarget = 11;
    ps_.pm_flags = 0;
    EXPECT_NEAR(BG_GetStanceSpeedScale(&pm_), c.scale, 1e-5f) << c.what;
  }
}

// Each call takes 20 off the speed and keeps the direction: (30, 40) has speed 50, drops to 30 and
// becomes (18, 24). At a speed of exactly 20 nothing is left and the velocity is zero.
TEST_F(FrictionTest, DeadFriction) {
  Vec3Set(ps_.velocity, 30, 40, 0);
  BG_DeadFriction(&ps_);
  EXPECT_NEAR(ps_.velocity[0], 18, 1e-4f);
  EXPECT_NEAR(ps_.velocity[1], 24, 1e-4f);
  Vec3Set(ps_.velocity, 12, 16, 0);
  BG_DeadFriction(&ps_);
  EXPECT_EQ(Vec3Length(ps_.velocity), 0.0f);
}

}  // namespace
