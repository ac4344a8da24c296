// Ground traces on the step room, landings with their damage, slowdowns and events, and foliage
// sound intervals.
#include <gtest/gtest.h>

#include <cmath>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"
#include "fixtures/spine_test_support.h"

namespace {

class GroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.commandTime = 10000;
    ps_.groundEntityNum = ENTITYNUM_NONE;
  }
  // A landing after falling from the height: the step began at the speed the fall reached.
  void Land(float height, int surfaceFlags = 0) {
    ps_.eventSequence = 0;
    ps_.events[0] = 0;
    ps_.eventParms[0] = 0;
    ps_.pm_flags = 0;
    ps_.pm_time = 0;
    Vec3Set(ps_.origin, 0, 0, 0);
    Vec3Set(ps_.velocity, 100, 0, 0);
    pml_.previousOrigin[2] = 0;
    pml_.previousVelocity[2] = -std::sqrt(2.0f * static_cast<float>(ps_.gravity) * height);
    pml_.groundTrace.surfaceFlags = surfaceFlags;
    BG_CrashLand(&ps_, &pml_);
  }
  fixtures::MovementWorld world_{movemaps::StepRoom(), "ground_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

constexpr int CONCRETE = 5 << 20;

TEST_F(GroundTest, FallDamageSlowdownAndEvents) {
  const struct {
    float height;
    int waterLevel;
    int surfaceFlags;
    int event;
    int parm;  // damage, or the surface type of footsteps
    int pmTime;
    float factor;
  } cases[] = {
      {300, 0, CONCRETE, EV_LANDING_PAIN_CONCRETE, 100, 0, 0.67f},
      {128, 0, CONCRETE, EV_LANDING_CONCRETE, 21, 0, 0.67f},  // the dip: (116 x 0.0385 + 1) x 4
      {197, 0, CONCRETE, EV_LANDING_PAIN_CONCRETE, 40, 1900, 0.2f},
      {145.3f, 0, CONCRETE, EV_LANDING_PAIN_CONCRETE, 10, 850, 0.395f},
      {197, 0, CONCRETE | 0x2, EV_LANDING_PAIN_CONCRETE, 40, 0, 0.67f},  // slick: no slowdown
      {300, 0, CONCRETE | 0x1, EV_LANDING_CONCRETE, 24, 0, 0.67f},       // no-damage floor
      {10, 0, CONCRETE, EV_FOOTSTEP_RUN, 5, 0, 1.0f},
      {6, 0, CONCRETE, EV_FOOTSTEP_WALK, 5, 0, 1.0f},
      {3, 0, CONCRETE, 0, 0, 0, 1.0f},
      {10, 0, 0, 0, 0, 0, 1.0f},                              // type 0 outside water: silent
      {10, 1, 0, EV_FOOTSTEP_RUN, SURF_TYPE_WATER, 0, 1.0f},  // any water level is water
      {10, 0, CONCRETE | 0x2000, 0, 0, 0, 1.0f},              // no footstep sounds
      {10, 0, 31 << 20, 0, 0, 0, 1.0f},                       // type 31 counts as default
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << c.height << " flags " << std::hex << c.surfaceFlags);
    ps_.waterLevel = c.waterLevel;
    Land(c.height, c.surfaceFlags);
    EXPECT_EQ(ps_.events[0], c.event);
    EXPECT_EQ(ps_.eventParms[0], c.parm);
    EXPECT_EQ(ps_.pm_time, c.pmTime);
    EXPECT_EQ((ps_.pm_flags & PMF_TIME_HARDLANDING) != 0, c.pmTime != 0);
    EXPECT_NEAR(ps_.velocity[0], 100 * c.factor, 1e-3f);
  }
  // 214 units: half way, about 50; half of it at water level 2.
  ps_.waterLevel = 0;
  Land(214.01f, CONCRETE);
  EXPECT_EQ(ps_.eventParms[0], 50);
  ps_.waterLevel = 2;
  Land(214.01f, CONCRETE);
  EXPECT_EQ(ps_.events[0], EV_LANDING_PAIN_WATER);
  EXPECT_EQ(ps_.eventParms[0], 25);
  // Dead players take no damage.
  ps_.waterLevel = 0;
  ps_.pm_type = PM_DEAD;
  Land(300, CONCRETE);
  EXPECT_EQ(ps_.events[0], EV_LANDING_CONCRETE);
}

TEST_F(GroundTest, MisconfiguredHeightsWarnAndNoGravityComputesNothing) {
  Dvar_SetFloat(bg_fallDamageMinHeight, 300);
  Dvar_SetFloat(bg_fallDamageMaxHeight, 128);
  {
    PrintCapture capture;
    Land(400, CONCRETE);
    EXPECT_NE(capture.Text().find("bg_fallDamageMaxHeight must be greater than bg_fallDamageMinHeight"),
              std::string::npos);
  }
  EXPECT_EQ(ps_.events[0], EV_LANDING_CONCRETE) << "no damage";
  Dvar_SetFloat(bg_fallDamageMinHeight, 128);
  Dvar_SetFloat(bg_fallDamageMaxHeight, 300);
  for (int gravity : {0, -800}) {
    ps_.gravity = gravity;
    ps_.eventSequence = 0;
    ps_.events[0] = 0;
    Vec3Set(ps_.velocity, 100, 0, 0);
    pml_.previousVelocity[2] = -700;
    pml_.previousOrigin[2] = 40;
    BG_CrashLand(&ps_, &pml_);
    EXPECT_EQ(ps_.eventSequence, 0) << gravity;
    EXPECT_EQ(ps_.velocity[0], 100.0f);
    EXPECT_EQ(ps_.pm_time, 0);
  }
}

TEST_F(GroundTest, GroundTraceStandsKicksOffAndLands) {
  Vec3Set(ps_.origin, 0, 0, 0.125f);
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(pml_.walking, 1);
  EXPECT_EQ(pml_.groundPlane, 1);
  // Moving up off the ground faster than 10 along its normal: in the air.
  Vec3Set(ps_.velocity, 0, 0, 50);
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(pml_.walking, 0);
  // In the air above the floor: nothing below within the probe, near ground within 1 unit.
  Vec3Set(ps_.velocity, 0, 0, 0);
  Vec3Set(ps_.origin, 0, 0, 0.5f);
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(pml_.nearGround, 1);
  Vec3Set(ps_.origin, 0, 0, 30);
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(pml_.nearGround, 0);
  // Landing from the air (a 76-unit fall): walking again, slowed by the landing; the floor's
  // surface type is 0, so no event.
  Vec3Set(ps_.origin, 0, 0, 0.125f);
  Vec3Set(ps_.velocity, 100, 0, 0);
  pml_.previousOrigin[2] = 20;
  pml_.previousVelocity[2] = -300;
  ps_.eventSequence = 0;
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_EQ(pml_.walking, 1);
  EXPECT_NEAR(ps_.velocity[0], 67, 1e-3f);
  EXPECT_EQ(ps_.eventSequence, 0);
}

TEST_F(GroundTest, AnEmbeddedPlayerEscapesByTheFirstFreeOffset) {
  // Half a unit into the +x wall: straight up is still inside, so up-and-away (-1, 0, 1) is first.
  Vec3Set(ps_.origin, movemaps::ROOM_INNER - 15 + 0.5f, 0, 0.125f);
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_NEAR(ps_.origin[0], movemaps::ROOM_INNER - 15 - 0.5f, 1e-3f);
  EXPECT_LT(ps_.origin[2], 1.125f);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  // Eight units into the floor every offset is solid: in the air, no escape.
  Vec3Set(ps_.origin, 0, 0, -8);
  ps_.pm_flags = PMF_JUMPING;
  ps_.jumpOriginZ = 5;
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(ps_.pm_flags & PMF_JUMPING, 0);
  EXPECT_EQ(ps_.jumpOriginZ, 0.0f);
  EXPECT_EQ(pml_.walking + pml_.groundPlane + pml_.nearGround, 0);
}

TEST_F(GroundTest, FoliageSoundIntervals) {
  Vec3Set(ps_.origin, movemaps::FOLIAGE_X, movemaps::FOLIAGE_Y, 0.125f);
  const struct {
    float speed;
    int sinceLast;
    bool sound;
  } cases[] = {{180, 501, true},  {180, 499, false}, {40, 1501, true},
               {40, 1499, false}, {110, 1001, true}, {110, 999, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.speed << " after " << c.sinceLast);
    pm_.horizontalSpeed = c.speed;
    ps_.foliageSoundTime = ps_.commandTime - c.sinceLast;
    ps_.eventSequence = 0;
    ps_.events[0] = 0;
    BG_FoliageSounds(&pm_);
    EXPECT_EQ(ps_.events[0] == EV_FOLIAGE_SOUND, c.sound);
    EXPECT_EQ(ps_.foliageSoundTime == ps_.commandTime, c.sound);
  }
  // Outside the foliage nothing sounds; standing still resets the timer after 500 ms.
  Vec3Set(ps_.origin, 0, 0, 0.125f);
  pm_.horizontalSpeed = 180;
  ps_.foliageSoundTime = ps_.commandTime - 600;
  ps_.eventSequence = 0;
  BG_FoliageSounds(&pm_);
  EXPECT_EQ(ps_.eventSequence, 0);
  pm_.horizontalSpeed = 0;
  BG_FoliageSounds(&pm_);
  EXPECT_EQ(ps_.foliageSoundTime, 0);
}

}  // namespace
