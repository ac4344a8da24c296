// Recoil, spread and view-model motion: the reduced kick, the spread range by view height, the aim
// spread's growth and decay (turning, moving, in the air, shots), the weapon angles (lean, stance
// rotation, idle, bob, damage and gun kick), sway, the stance offset, and the limits that stand in
// for divisions by zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"
#include "fixtures/weapon_fixture.h"

namespace {

using fixtures::RifleKeys;

class RecoilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!bg_bobMax) BG_RegisterDvars();
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    files_.Weapon("kick_mp", RifleKeys());
    weapon_ = BG_GetWeaponIndexForName("kick_mp", nullptr);
    wd_ = bg_weaponDefs[weapon_];
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.weapon = weapon_;
    ps_.weapons[weapon_ >> 5] |= 1 << (weapon_ & 31);
    ps_.viewHeightCurrent = 60;
    ps_.viewHeightTarget = 60;
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    ps_.speed = 190;
    pml_.msec = 50;
    pml_.frametime = 0.05f;
    vs_.ps = &ps_;
    vs_.frametime = 0.05f;
    vs_.idleScale = 1.0f;
    vs_.idleTime = &idle_;
  }
  fixtures::WeaponFiles files_;
  int weapon_ = 0;
  weapon_def_t *wd_ = nullptr;
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
  weapon_view_state_t vs_ = {};
  int idle_ = 0;
};

TEST_F(RecoilTest, TheReducedKickScalesViewAndGunKick) {
  wd_->hipViewKickPitchMin = wd_->hipViewKickPitchMax = 2.0f;
  wd_->hipViewKickYawMin = wd_->hipViewKickYawMax = 1.0f;
  wd_->hipGunKickPitchMin = wd_->hipGunKickPitchMax = 4.0f;
  wd_->hipGunKickYawMin = wd_->hipGunKickYawMax = -3.0f;
  wd_->hipGunKickReducedKickPercent = 50.0f;
  for (int restrict : {0, 100}) {
    ps_.weaponRestrictKickTime = restrict;
    float gun[2] = {1.0f, 1.0f};
    float view[3] = {0.0f, 0.0f, 0.0f};
    BG_WeaponFireRecoil(&ps_, gun, view);
    const float k = restrict ? 0.5f : 1.0f;
    EXPECT_FLOAT_EQ(view[0], -2.0f * k) << restrict;
    EXPECT_FLOAT_EQ(view[1], 1.0f * k) << restrict;
    EXPECT_FLOAT_EQ(view[2], -0.5f * k) << restrict;
    EXPECT_FLOAT_EQ(gun[0], 1.0f + 4.0f * k) << restrict;  // gains
    EXPECT_FLOAT_EQ(gun[1], 1.0f - 3.0f * k) << restrict;
  }
  // Fully aimed: the sight's ranges, drawn from the 15-bit generator.
  ps_.weaponRestrictKickTime = 0;
  ps_.fWeaponPosFrac = 1.0f;
  wd_->adsViewKickPitchMin = 1.0f;
  wd_->adsViewKickPitchMax = 3.0f;
  Com_SRand(5);
  const float r = static_cast<float>(Com_Rand()) / 32768.0f;
  Com_SRand(5);
  float gun[2] = {0.0f, 0.0f};
  float view[3] = {0.0f, 0.0f, 0.0f};
  BG_WeaponFireRecoil(&ps_, gun, view);
  EXPECT_FLOAT_EQ(view[0], -(1.0f + 2.0f * r));
}

TEST_F(RecoilTest, TheSpreadRangeFollowsTheViewHeightOverrideAndPerk) {
  wd_->hipSpreadStandMin = 2.0f;
  wd_->hipSpreadMax = 10.0f;
  wd_->hipSpreadDuckedMin = 1.5f;
  wd_->hipSpreadDuckedMax = 8.0f;
  wd_->hipSpreadProneMin = 1.0f;
  wd_->hipSpreadProneMax = 6.0f;
  const struct {
    float height;
    float min, max;
  } cases[] = {{60.0f, 2.0f, 10.0f}, {40.0f, 1.5f, 8.0f}, {11.0f, 1.0f, 6.0f}, {50.0f, 1.75f, 9.0f}};
  for (const auto &c : cases) {
    ps_.viewHeightCurrent = c.height;
    float lo, hi;
    BG_GetWeaponSpread(&ps_, wd_, &lo, &hi);
    EXPECT_FLOAT_EQ(lo, c.min) << c.height;
    EXPECT_FLOAT_EQ(hi, c.max) << c.height;
  }
  ps_.viewHeightCurrent = 60.0f;
  ps_.spreadOverride = 4;
  ps_.spreadOverrideState = 1;
  float lo, hi;
  BG_GetWeaponSpread(&ps_, wd_, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 2.0f);
  EXPECT_FLOAT_EQ(hi, 4.0f);
  ps_.spreadOverrideState = 2;
  ps_.perks = 1 << 2;
  BG_GetWeaponSpread(&ps_, wd_, &lo, &hi);
  EXPECT_FLOAT_EQ(lo, 4.0f * perk_weapSpreadMultiplier->current.value);
  EXPECT_FLOAT_EQ(hi, lo);
}

TEST_F(RecoilTest, TheAimSpreadGrowsWithTurnsMovesAndAirAndDecaysAtRest) {
  wd_->hipSpreadDecayRate = 2.0f;
  wd_->hipSpreadStandMin = 2.0f;
  wd_->hipSpreadMax = 10.0f;
  // A 90-degree turn in one 50 ms step.
  wd_->hipSpreadTurnAdd = 1.0f;
  pm_.oldcmd.angles[1] = 0;
  pm_.cmd.angles[1] = 16384;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_NEAR(ps_.aimSpreadScale, 229.5f, 1e-3f);
  // At rest it decays by frametime x rate x 255.
  pm_.cmd.angles[1] = 0;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_NEAR(ps_.aimSpreadScale, 229.5f - 0.1f * 255.0f, 1e-3f);
  // In the air: 2.56 x frametime x 255 more each step.
  ps_.aimSpreadScale = 0.0f;
  ps_.groundEntityNum = ENTITYNUM_NONE;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_NEAR(ps_.aimSpreadScale, 2.56f * 0.05f * 255.0f, 1e-3f);
  // Fully aimed nothing grows.
  ps_.fWeaponPosFrac = 1.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_LT(ps_.aimSpreadScale, 2.56f * 0.05f * 255.0f);
  // Moving faster than the threshold grows by speed / player speed.
  ps_.fWeaponPosFrac = 0.0f;
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  ps_.aimSpreadScale = 0.0f;
  wd_->hipSpreadMoveAdd = 1.0f;
  pm_.cmd.forwardmove = 127;
  ps_.velocity[0] = 95.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_NEAR(ps_.aimSpreadScale, 0.5f * 0.05f * 255.0f, 1e-3f);
  // The clamp.
  ps_.aimSpreadScale = 250.0f;
  pm_.cmd.angles[1] = 16384;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f);
}

TEST_F(RecoilTest, TheDecayFollowsTheStanceAndIsHalvedInTheAir) {
  wd_->hipSpreadDecayRate = 2.0f;
  wd_->hipSpreadProneDecay = 3.0f;
  wd_->hipSpreadDuckedDecay = 1.5f;
  const struct {
    const char *what;
    int eFlags;
    int ground;
    int pmType;
    float decay;  // per second, x 255 per unit
  } cases[] = {
      {"standing", 0, ENTITYNUM_WORLD, PM_NORMAL, 2.0f},
      {"prone", 0x8, ENTITYNUM_WORLD, PM_NORMAL, 6.0f},
      {"crouched", 0x4, ENTITYNUM_WORLD, PM_NORMAL, 3.0f},
      {"linked, no ground", 0, ENTITYNUM_NONE, PM_NORMAL_LINKED, 2.0f},
  };
  for (const auto &c : cases) {
    ps_.eFlags = c.eFlags;
    ps_.groundEntityNum = c.ground;
    ps_.pm_type = c.pmType;
    ps_.fWeaponPosFrac = 1.0f;  // no growth
    ps_.aimSpreadScale = 200.0f;
    BG_UpdateAimSpreadScale(&pm_, &pml_);
    EXPECT_NEAR(ps_.aimSpreadScale, 200.0f - 0.05f * c.decay * 255.0f, 1e-3f) << c.what;
  }
  // In the air (not linked) the decay is halved; fully aimed, nothing grows there either.
  ps_.eFlags = 0;
  ps_.pm_type = PM_NORMAL;
  ps_.groundEntityNum = ENTITYNUM_NONE;
  ps_.aimSpreadScale = 200.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_NEAR(ps_.aimSpreadScale, 200.0f - 0.05f * 1.0f * 255.0f, 1e-3f);
  // Without a decay rate nothing changes, not even in the air at the hip.
  wd_->hipSpreadDecayRate = 0.0f;
  ps_.fWeaponPosFrac = 0.0f;
  ps_.aimSpreadScale = 100.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 100.0f);
}

TEST_F(RecoilTest, ShotsOpenTheSpreadUnlessFullyAimed) {
  wd_->hipSpreadFireAdd = 0.4f;
  BG_AddShotSpread(&ps_, wd_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 102.0f);
  BG_AddShotSpread(&ps_, wd_);
  BG_AddShotSpread(&ps_, wd_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f);
  ps_.aimSpreadScale = 0.0f;
  ps_.fWeaponPosFrac = 1.0f;
  BG_AddShotSpread(&ps_, wd_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 0.0f);
}

TEST_F(RecoilTest, EmptyRangesAndAZeroPlayerSpeedGiveTheLimitInsteadOfDividingByZero) {
  wd_->hipSpreadDecayRate = 1.0f;
  wd_->hipSpreadStandMin = wd_->hipSpreadMax = 3.0f;  // an empty range
  ps_.spreadOverrideState = 1;
  ps_.spreadOverride = 3;
  ps_.aimSpreadScale = 100.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_TRUE(std::isfinite(ps_.aimSpreadScale));
  EXPECT_GE(ps_.aimSpreadScale, 0.0f);
  EXPECT_LE(ps_.aimSpreadScale, 255.0f);
  // An override below the range: fraction 0 takes the scale to 0.
  ps_.spreadOverrideState = 1;
  ps_.spreadOverride = 1;
  ps_.aimSpreadScale = 100.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 0.0f);
  // A player speed of 0 while moving: the spread opens fully.
  ps_.spreadOverrideState = 0;
  ps_.speed = 0;
  wd_->hipSpreadMoveAdd = 1.0f;
  pm_.cmd.forwardmove = 127;
  ps_.velocity[0] = 100.0f;
  BG_UpdateAimSpreadScale(&pm_, &pml_);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f);
  // The stance rotation with the minimum speed at the player speed, and zero sprint times.
  wd_->standRotMinSpeed = 190.0f;
  wd_->standRotP = 4.0f;
  wd_->posRotRate = 1000.0f;
  ps_.speed = 190;
  vs_.horizontalSpeed = 200.0f;
  wd_->sprintInTime = wd_->sprintOutTime = 0;
  for (int state : {WEAPON_READY, WEAPON_SPRINT_RAISE, WEAPON_SPRINT_DROP}) {
    ps_.weaponstate = state;
    float angles[3];
    BG_CalculateWeaponAngles(&vs_, angles);
    for (float a : angles) EXPECT_TRUE(std::isfinite(a)) << state;
  }
}

TEST_F(RecoilTest, LeanStanceRotationAndDamageShapeTheWeaponAngles) {
  wd_->hipIdleAmount = 0.0f;
  wd_->hipIdleSpeed = 0.0f;
  // Lean alone (no idle counter, no speed, no bob).
  vs_.idleTime = nullptr;
  ps_.leanf = 0.5f;
  float angles[3];
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_NEAR(AngleWrap180(angles[2]), -1.5f, 1e-4f);
  ps_.leanf = 0.0f;
  // The default idle of 80 at speed 1: the counter advances by the step, then the sines.
  vs_.idleTime = &idle_;
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_EQ(idle_, 50);
  EXPECT_NEAR(AngleWrap180(angles[2]), std::sin(50 * 0.0005f) * 0.8f, 1e-5f);
  EXPECT_NEAR(AngleWrap180(angles[1]), std::sin(50 * 0.0007f) * 0.8f, 1e-5f);
  vs_.idleTime = nullptr;

  // The stance rotation moves toward speed fraction x the rotation at its rate.
  wd_->standRotMinSpeed = 90.0f;
  wd_->standRotY = 10.0f;
  wd_->posRotRate = 4.0f;
  vs_.horizontalSpeed = 140.0f;  // f = 0.5 of (190 - 90)
  std::memset(vs_.stanceRotation, 0, sizeof(vs_.stanceRotation));
  ps_.bobCycle = 0;
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_NEAR(vs_.stanceRotation[1], 5.0f * 4.0f * 0.05f, 1e-4f);
  for (int i = 0; i < 100; ++i) BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_NEAR(vs_.stanceRotation[1], 5.0f, 1e-3f);
  // Half aimed adds none of it.
  ps_.fWeaponPosFrac = 0.5f;
  wd_->aimDownSight = 0;
  const float before = vs_.stanceRotation[1];
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_LT(vs_.stanceRotation[1], before);  // the target shrinks while aiming
  ps_.fWeaponPosFrac = 0.0f;
  vs_.horizontalSpeed = 0.0f;
  std::memset(vs_.stanceRotation, 0, sizeof(vs_.stanceRotation));

  // The damage kick rises over 50 ms at the hip (f = 0.5) and is gone after the fall.
  vs_.damageTime = 1000;
  vs_.damagePitch = 10.0f;
  vs_.damageYaw = 0.0f;
  const struct {
    int t;
    float pitch;
  } kicks[] = {{0, 0.0f}, {25, 0.75f * 10.0f * 0.25f}, {50, 10.0f * 0.25f}, {250, 0.0f}};
  for (const auto &k : kicks) {
    vs_.time = 1000 + k.t;
    BG_CalculateWeaponAngles(&vs_, angles);
    EXPECT_NEAR(AngleWrap180(angles[0]), k.pitch, 1e-4f) << k.t;
  }
}

// A frame's idle step past the int range (a server's clock jump, or a file's idle speed) is held at
// the int's end, where its conversion overflowed to the least; the counter, a phase, wraps round.
TEST_F(RecoilTest, TheIdleStepIsHeldAndItsCounterWraps) {
  wd_->hipIdleAmount = 80.0f;
  const struct {
    int before;
    float frametime, speed;
    int after;
  } cases[] = {{0, 2147483.6f, 2.0f, INT_MAX}, {0, 0.05f, 1e30f, INT_MAX}, {INT_MAX - 10, 0.05f, 1.0f, INT_MIN + 39}};
  float angles[3];
  for (const auto &c : cases) {
    idle_ = c.before;
    vs_.frametime = c.frametime;
    wd_->hipIdleSpeed = c.speed;
    BG_CalculateWeaponAngles(&vs_, angles);
    EXPECT_EQ(idle_, c.after) << c.frametime << " " << c.speed;
  }
}

// A damage time from before a server's clock jumped across the int range is long past: its kick is
// gone, where the wrapped difference put the frame just before the damage and kicked the view wildly.
TEST_F(RecoilTest, ADamageKickFromAcrossTheIntRangeIsGone) {
  vs_.idleTime = nullptr;
  vs_.damagePitch = 10.0f;
  vs_.damageYaw = 10.0f;
  vs_.time = 2000000000;
  for (const bool view : {false, true}) {
    float angles[3], undamaged[3];
    vs_.damageTime = 0;
    if (view) BG_CalculateViewMovementAngles(&vs_, undamaged);
    else BG_CalculateWeaponAngles(&vs_, undamaged);
    vs_.damageTime = -2000000000;
    if (view) BG_CalculateViewMovementAngles(&vs_, angles);
    else BG_CalculateWeaponAngles(&vs_, angles);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(angles[i], undamaged[i]) << view << " " << i;
  }
}

TEST_F(RecoilTest, GunKickSettlesBackToRestWithinItsLimits) {
  wd_->aimDownSight = 1;
  wd_->hipGunKickAccel = wd_->adsGunKickAccel = 800.0f;
  wd_->hipGunKickSpeedMax = wd_->adsGunKickSpeedMax = 2000.0f;
  wd_->hipGunKickSpeedDecay = wd_->adsGunKickSpeedDecay = 16.0f;
  wd_->hipGunKickStaticDecay = wd_->adsGunKickStaticDecay = 40.0f;
  wd_->gunMaxPitch = 6.0f;
  wd_->gunMaxYaw = 6.0f;
  vs_.idleTime = nullptr;
  vs_.gunKickVelocity[0] = 400.0f;
  float angles[3];
  float highest = 0.0f;
  for (int i = 0; i < 60; ++i) {
    BG_CalculateWeaponAngles(&vs_, angles);
    highest = std::max(highest, vs_.gunKickAngles[0]);
    EXPECT_LE(std::fabs(vs_.gunKickAngles[0]), 6.0f);
  }
  EXPECT_GT(highest, 1.0f);
  EXPECT_FLOAT_EQ(vs_.gunKickAngles[0], 0.0f);
  EXPECT_FLOAT_EQ(vs_.gunKickVelocity[0], 0.0f);
}

// A frame of weeks (a server's clock jump) ends for a kick that never rests: a spring without decay
// swings on, slices of which no longer count such a frame down; one held at its limit without a pull
// back changes nothing, so its remaining whole slices are skipped.
TEST_F(RecoilTest, GunKickThatNeverRestsEndsOnAFrameOfWeeks) {
  const struct {
    const char *name;
    float accel, frametime, velocity;
  } cases[] = {{"undamped spring", 800.0f, 2.0e6f, 400.0f}, {"held at its limit", 0.0f, 1.0e5f, 400.0f}};
  for (const auto &c : cases) {
    wd_->aimDownSight = 1;
    wd_->hipGunKickAccel = wd_->adsGunKickAccel = c.accel;
    wd_->hipGunKickSpeedMax = wd_->adsGunKickSpeedMax = 2000.0f;
    wd_->hipGunKickSpeedDecay = wd_->adsGunKickSpeedDecay = 0.0f;
    wd_->hipGunKickStaticDecay = wd_->adsGunKickStaticDecay = 0.0f;
    wd_->gunMaxPitch = wd_->gunMaxYaw = 6.0f;
    vs_.idleTime = nullptr;
    vs_.gunKickAngles[0] = 0.0f;
    vs_.gunKickVelocity[0] = c.velocity;
    vs_.frametime = 0.05f;
    float angles[3];
    BG_CalculateWeaponAngles(&vs_, angles);
    vs_.frametime = c.frametime;
    BG_CalculateWeaponAngles(&vs_, angles);
    EXPECT_LE(std::fabs(vs_.gunKickAngles[0]), 6.0f) << c.name;
    if (c.accel == 0.0f) {
      EXPECT_EQ(vs_.gunKickAngles[0], 6.0f) << c.name;
    }
  }
}

TEST_F(RecoilTest, BobFollowsTheStanceAmplitudeUpToItsMaximum) {
  const float c = 0.7f;
  ps_.viewHeightTarget = 60;
  const float stand = bg_bobAmplitudeStanding->current.vector[1] * 10.0f;
  EXPECT_NEAR(BG_GetVerticalBobFactor(&ps_, c, 10.0f, 8.0f, 1.0f),
              (std::sin(2 * c) + 0.2f * std::sin(4 * c + 1.5707963f)) * stand * 0.75f, 1e-5f);
  ps_.viewHeightTarget = 11;
  EXPECT_NEAR(BG_GetHorizontalBobFactor(&ps_, c, 10.0f, 8.0f, 1.0f),
              std::sin(c) * bg_bobAmplitudeProne->current.vector[0] * 10.0f, 1e-5f);
  ps_.pm_flags |= PMF_SPRINTING;
  ps_.viewHeightTarget = 60;
  EXPECT_NEAR(BG_GetHorizontalBobFactor(&ps_, c, 10000.0f, 8.0f, 2.0f), std::sin(c) * 8.0f, 1e-4f);
}

TEST_F(RecoilTest, TheBobMovesTheWeaponAnglesAndAimingDampsIt) {
  vs_.idleTime = nullptr;
  wd_->hipIdleAmount = 0.0f;
  vs_.idleScale = 0.0f;  // no idle motion
  ps_.bobCycle = 40;
  vs_.horizontalSpeed = 100.0f;
  wd_->sprintBobV = wd_->sprintBobH = 1.0f;
  const float phase = 40.0f * 6.2831853f / 255.0f + 6.2831853f + 7.0685835f;
  const float pitch = -BG_GetVerticalBobFactor(&ps_, phase, 16.0f, 8.0f, 1.0f);
  const float yaw = -BG_GetHorizontalBobFactor(&ps_, phase, 16.0f, 8.0f, 1.0f);
  const float roll = std::min(0.0f, BG_GetHorizontalBobFactor(&ps_, phase - 0.47123894f, 24.0f, 8.0f, 1.0f));
  ASSERT_NE(pitch, 0.0f);
  float angles[3];
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_NEAR(AngleWrap180(angles[0]), pitch, 1e-4f);
  EXPECT_NEAR(AngleWrap180(angles[1]), yaw, 1e-4f);
  EXPECT_NEAR(AngleWrap180(angles[2]), roll, 1e-4f);
  // Fully aimed with a bob factor of 0.25 a quarter of it remains (no sight pitch).
  wd_->aimDownSight = 1;
  wd_->adsAimPitch = 0.0f;
  wd_->adsBobFactor = 0.25f;
  ps_.fWeaponPosFrac = 1.0f;
  BG_CalculateWeaponAngles(&vs_, angles);
  EXPECT_NEAR(AngleWrap180(angles[0]), pitch * 0.25f, 1e-4f);
  EXPECT_NEAR(AngleWrap180(angles[1]), yaw * 0.25f, 1e-4f);
}

TEST_F(RecoilTest, SwayFollowsTheTurnAndAScopeHoldsStill) {
  wd_->swayMaxAngle = 4.0f;
  wd_->swayLerpSpeed = 6.0f;
  wd_->swayYawScale = 1.0f;
  wd_->swayPitchScale = 1.0f;
  wd_->swayHorizScale = 1.0f;
  wd_->swayVertScale = 1.0f;
  float position[2] = {0.0f, 0.0f};
  float angles[2] = {0.0f, 0.0f};
  ps_.viewangles[1] = 10.0f;
  BG_CalculateWeaponSway(&vs_, position, angles, 1.0f, 50);
  EXPECT_GT(angles[1], 0.0f);
  EXPECT_LE(angles[1], 4.0f);
  EXPECT_GT(position[0], 0.0f);
  EXPECT_FLOAT_EQ(vs_.previousViewAngles[1], 10.0f);
  const float held = angles[1];
  BG_CalculateWeaponSway(&vs_, position, angles, 1.0f, 0);  // no time: nothing
  EXPECT_FLOAT_EQ(angles[1], held);
  wd_->adsOverlayReticle = 1;
  ps_.fWeaponPosFrac = 1.0f;
  for (int i = 0; i < 200; ++i) {
    ps_.viewangles[1] += 10.0f;
    BG_CalculateWeaponSway(&vs_, position, angles, 1.0f, 50);
  }
  EXPECT_NEAR(angles[1], 0.0f, 1e-3f);
  wd_->adsOverlayReticle = 0;
}

TEST_F(RecoilTest, TheStanceOffsetBlendsFromProneToDucked) {
  wd_->proneOfsF = -2.0f;
  wd_->proneOfsR = 1.0f;
  wd_->proneOfsU = -4.0f;
  wd_->duckedOfsF = 2.0f;
  wd_->duckedOfsR = 3.0f;
  wd_->duckedOfsU = 0.0f;
  const struct {
    float x;
    float f, r, u;
  } cases[] = {{0.0f, -2.0f, 1.0f, -4.0f}, {1.0f, 2.0f, 3.0f, 0.0f}, {0.5f, 0.0f, 2.0f, -2.0f}};
  for (const auto &c : cases) {
    float ofs[3];
    BG_LerpWeaponStanceOffset(c.x, wd_, ofs);
    EXPECT_NEAR(ofs[0], c.f, 1e-5f) << c.x;
    EXPECT_NEAR(ofs[1], c.r, 1e-5f) << c.x;
    EXPECT_NEAR(ofs[2], c.u, 1e-5f) << c.x;
  }
}

}  // namespace

// The figures of the shuffled minimal-standard draw, worked out by hand from its recurrence: the
// clients' drawn bullets must land where the server's do.
TEST(SeededRandom, DrawsTheSharedSequenceAndAdvancesTheSeed) {
  struct Case {
    int seed;
    float first;
    int seedAfterFirst;
    float second;
    int seedAfterSecond;
  } cases[] = {
      {1, 0.933157742f, 1616971680, 0.359264970f, 269220094},
      {1000, 0.584349275f, 2063977456, 0.264979303f, 784638125},
      {123456, 0.581639349f, 1218351901, 0.0126202069f, 231520245},
      {-5, 0.172860548f, 505076188, 0.625465810f, 801383177},
      {0, 0.0f, 0, 0.0f, 0},  // the degenerate seed stays at zero
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.seed);
    int seed = c.seed;
    EXPECT_FLOAT_EQ(BG_SeededRandomFloat(&seed), c.first);
    EXPECT_EQ(seed, c.seedAfterFirst);
    EXPECT_FLOAT_EQ(BG_SeededRandomFloat(&seed), c.second);
    EXPECT_EQ(seed, c.seedAfterSecond);
  }
  for (int seed0 = -3000; seed0 < 3000; seed0 += 7) {
    int seed = seed0;
    const float r = BG_SeededRandomFloat(&seed);
    ASSERT_GE(r, 0.0f);
    ASSERT_LE(r, 0.99999988f);
  }
}
