// Ground traces on the step room, landings with their damage, slowdowns and events, and foliage
// sound intervals.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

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
      {1e12f, 0, CONCRETE | 0x1, EV_LANDING_CONCRETE, 24, 0, 0.67f},     // a dip past the int's end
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

TEST_F(GroundTest, FoliageTimesAndIntervalsAtTheIntsEndsStayInTheRange) {
  // A server's state may carry any sound time, and its settings any interval.
  Vec3Set(ps_.origin, movemaps::FOLIAGE_X, movemaps::FOLIAGE_Y, 0.125f);
  const struct {
    const char *what;
    float speed;
    int interval;  // both the slow and the fast one
    int soundTime;
    bool sound;
    int soundTimeAfter;
  } cases[] = {
      {"a sound time near the int's end is yet to come", 180, 500, INT_MAX - 100, false, INT_MAX - 100},
      {"the longest interval has not passed", 180, INT_MAX, 10000 - 600, false, 10000 - 600},
      {"an interval of 500 has", 180, 500, 10000 - 600, true, 10000},
      {"standing still, a sound time near the int's end is not reset", 0, 500, INT_MAX - 100, false, INT_MAX - 100},
  };
  for (const auto &c : cases) {
    Dvar_SetInt(bg_foliagesnd_slowinterval, c.interval);
    Dvar_SetInt(bg_foliagesnd_fastinterval, c.interval);
    pm_.horizontalSpeed = c.speed;
    ps_.foliageSoundTime = c.soundTime;
    ps_.eventSequence = 0;
    ps_.events[0] = 0;
    BG_FoliageSounds(&pm_);
    EXPECT_EQ(ps_.events[0] == EV_FOLIAGE_SOUND, c.sound) << c.what;
    EXPECT_EQ(ps_.foliageSoundTime, c.soundTimeAfter) << c.what;
  }
  // Equal speed bounds give no blend at the bound: the sound follows at once.
  Dvar_SetFloat(bg_foliagesnd_maxspeed, 40.0f);
  pm_.horizontalSpeed = 40;
  ps_.foliageSoundTime = 10000 - 1;
  ps_.eventSequence = 0;
  BG_FoliageSounds(&pm_);
  EXPECT_EQ(ps_.events[0], EV_FOLIAGE_SOUND);
  Dvar_SetFloat(bg_foliagesnd_maxspeed, 180.0f);
  Dvar_SetInt(bg_foliagesnd_slowinterval, 1500);
  Dvar_SetInt(bg_foliagesnd_fastinterval, 500);
}

}  // namespace

namespace {

// The animation events that movement asks the script for, as the hook sees them.
std::vector<int> g_animEvents;
void RecordAnimEvent(const player_state_t *, int event, bool, bool) { g_animEvents.push_back(event); }

// Ground traces, landings and stairs on the edge room: low ceilings, slopes, pads and the
// staircase, through the whole movement step where it matters.
class EdgeGroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    pml_ = {};
    fixtures::StartStandingPlayer(&pm_, &ps_, 10000);
    g_animEvents.clear();
    bg_animScriptEventHook = RecordAnimEvent;
  }
  void TearDown() override { bg_animScriptEventHook = nullptr; }
  // Where the player's box comes to rest dropped onto the spot from above, plus the given gap.
  void RestOn(float x, float y, float gap) {
    trace_t trace;
    const float from[3] = {x, y, 200}, to[3] = {x, y, -10};
    BG_PlayerTrace(&pm_, &trace, from, pm_.mins, pm_.maxs, to, ps_.clientNum, MASK_PLAYERSOLID);
    Vec3Set(ps_.origin, x, y, from[2] + (to[2] - from[2]) * trace.fraction + gap);
  }
  // One 50 ms movement step with the command; the events it added.
  std::vector<std::pair<int, int>> Step(int forward = 0) {
    pm_.cmd = {};
    pm_.cmd.forwardmove = static_cast<int8_t>(forward);
    pm_.cmd.serverTime = ps_.commandTime + 50;
    const int before = ps_.eventSequence;
    BG_PlayerMove(&pm_);
    std::vector<std::pair<int, int>> added;
    for (int seq = before; seq != ps_.eventSequence; seq = (seq + 1) & 0xff)
      added.push_back({ps_.events[seq & 3], ps_.eventParms[seq & 3]});
    return added;
  }
  fixtures::MovementWorld world_{movemaps::EdgeRoom(), "edge_ground_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

bool IsLanding(int event) { return event >= EV_LANDING_DEFAULT && event <= EV_LANDING_PAIN_TALLGRASS; }

TEST_F(EdgeGroundTest, AStartSolidGroundTraceTriesAgainFromJustBelowTheOrigin) {
  // The head 0.075 into a ceiling at the trace's start, clear from just below the origin: the
  // second trace finds the floor.
  Vec3Set(ps_.origin, movemaps::CEILING_X[1], movemaps::CEILING_Y, 0.125f);
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(pml_.walking, 1);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_FALSE(pml_.groundTrace.startsolid);
  // Under a ceiling that still holds the head from just below the origin: in the air.
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  Vec3Set(ps_.origin, movemaps::CEILING_X[2], movemaps::CEILING_Y, 0.125f);
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(pml_.walking + pml_.groundPlane + pml_.nearGround, 0);
}

TEST_F(EdgeGroundTest, SteepGroundIsAPlaneButNotGroundAndAGentleSlopeHoldsStill) {
  // Resting on the 60-degree slope (normal z 0.5).
  RestOn(movemaps::STEEP_X0 + 50, movemaps::SLOPE_Y, 0.125f);
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  ps_.pm_flags = PMF_JUMPING;
  ps_.jumpOriginZ = 30;
  BG_GroundTrace(&pm_, &pml_);
  EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
  EXPECT_EQ(pml_.groundPlane, 1);
  EXPECT_EQ(pml_.nearGround, 1);
  EXPECT_EQ(pml_.walking, 0);
  EXPECT_NEAR(pml_.groundTrace.normal[2], 0.5f, 1e-4f);
  EXPECT_EQ(ps_.pm_flags & PMF_JUMPING, 0) << "the jump slowdown ends";
  EXPECT_EQ(ps_.jumpOriginZ, 0.0f);

  // Standing still on the 30-degree slope for a second: walking, and not a unit of drift.
  RestOn(movemaps::GENTLE_X0 + 75, movemaps::SLOPE_Y, 0.125f);
  Vec3Clear(ps_.velocity);
  ps_.pm_flags = 0;
  Step();
  ASSERT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  vec3_t rest;
  Vec3Copy(ps_.origin, rest);
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_EQ(ps_.origin[0], rest[0]);
  EXPECT_EQ(ps_.origin[1], rest[1]);
  EXPECT_EQ(ps_.origin[2], rest[2]);
}

TEST_F(EdgeGroundTest, FallsOntoTheFloorsThroughTheWholeStep) {
  const struct {
    float x, y, floorZ, height;
    int event;
    int lowParm, highParm;
    bool slowdown;
  } cases[] = {
      {250, 100, 0, 320, EV_LANDING_PAIN_CONCRETE, 100, 100, false},  // full damage: no slowdown
      {250, 100, 0, 215, EV_LANDING_PAIN_CONCRETE, 40, 60, true},
      {movemaps::SLICK_X, movemaps::PAD_Y, 1, 215, EV_LANDING_PAIN_CONCRETE, 40, 60, false},
      {movemaps::NODAMAGE_X, movemaps::PAD_Y, 1, 320, EV_LANDING_CONCRETE, 24, 24, false},  // the dip
      {250, 100, 0, 10, EV_FOOTSTEP_RUN, 5, 5, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << " from " << c.height);
    SetUp();
    Vec3Set(ps_.origin, c.x, c.y, c.floorZ + c.height);
    Vec3Clear(ps_.velocity);
    std::vector<std::pair<int, int>> events;
    for (int i = 0; i < 40 && ps_.groundEntityNum == ENTITYNUM_NONE; ++i) events = Step();
    ASSERT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
    EXPECT_NEAR(ps_.origin[2], c.floorZ, 0.2f);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].first, c.event);
    EXPECT_GE(events[0].second, c.lowParm);
    EXPECT_LE(events[0].second, c.highParm);
    if (c.slowdown) {
      EXPECT_TRUE(ps_.pm_flags & PMF_TIME_HARDLANDING);
      // 35 ms a point of damage plus 500, at most 2000.
      EXPECT_EQ(ps_.pm_time, std::min(events[0].second * 35 + 500, 2000));
    } else {
      EXPECT_FALSE(ps_.pm_flags & PMF_TIME_HARDLANDING);
    }
    // Falls of more than 12 units play the script's LAND event.
    EXPECT_EQ(g_animEvents.size(), c.height > 12 ? 1u : 0u);
    if (!g_animEvents.empty()) {
      EXPECT_EQ(g_animEvents[0], ANIM_EVENT_LAND);
    }
  }
}

TEST_F(EdgeGroundTest, WalkingDownTheStairsMakesNoLandingButALedgeDoes) {
  // Down the 8-high steps toward -x: the step-down keeps the ground under the feet all the way, and
  // the steps sound as footsteps on the concrete.
  Vec3Set(ps_.origin, movemaps::STAIRS_X0 + 240, movemaps::STAIRS_Y, movemaps::STAIRS_TOP + 0.125f);
  // The view comes from the command's angles plus the delta: facing -x.
  Vec3Set(ps_.delta_angles, 0, 180, 0);
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  int footsteps = 0;
  for (int i = 0; i < 30; ++i) {
    for (const auto &[event, parm] : Step(127)) {
      EXPECT_FALSE(IsLanding(event)) << "step " << i;
      if (event == EV_FOOTSTEP_RUN && parm == 5) ++footsteps;
    }
    ASSERT_NE(ps_.groundEntityNum, ENTITYNUM_NONE) << "step " << i;
  }
  EXPECT_LT(ps_.origin[0], movemaps::STAIRS_X0 - 20);
  EXPECT_NEAR(ps_.origin[2], 0.0f, 0.2f);
  EXPECT_GE(footsteps, 1);
  EXPECT_TRUE(g_animEvents.empty());

  // Off the platform's 48-high side toward +x: in the air, then a landing.
  SetUp();
  Vec3Set(ps_.origin, -30, movemaps::STAIRS_Y, movemaps::STAIRS_TOP + 0.125f);
  Vec3Set(ps_.delta_angles, 0, 0, 0);
  ps_.groundEntityNum = ENTITYNUM_WORLD;
  int landings = 0;
  bool flew = false;
  for (int i = 0; i < 30; ++i) {
    for (const auto &[event, parm] : Step(127)) landings += event == EV_LANDING_CONCRETE;
    flew |= ps_.groundEntityNum == ENTITYNUM_NONE;
  }
  EXPECT_TRUE(flew);
  EXPECT_EQ(landings, 1);
  // The floor is within 64 of the ledge, so leaving it plays nothing; the landing plays LAND.
  EXPECT_EQ(g_animEvents, std::vector<int>{ANIM_EVENT_LAND});
}

TEST_F(EdgeGroundTest, LeavingTheGroundPlaysJumpOrJumpBackAndTheDeadPlayNothing) {
  // Kicking off the floor (up faster than 10 along its normal), or standing on something last
  // step with nothing within 64 below now.
  const struct {
    int pmType;
    int forward;
    float z, vz;
    std::vector<int> events;
  } cases[] = {{PM_NORMAL, 0, 0.125f, 50, {ANIM_EVENT_JUMP}},
               {PM_NORMAL, -127, 0.125f, 50, {ANIM_EVENT_JUMPBK}},
               {PM_DEAD, 0, 0.125f, 50, {}},
               {PM_NORMAL, 0, 100, 0, {ANIM_EVENT_JUMP}},
               {PM_NORMAL, -127, 100, 0, {ANIM_EVENT_JUMPBK}},
               {PM_DEAD, 0, 100, 0, {}},
               {PM_NORMAL, 0, 40, 0, {}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.pmType << " " << c.forward << " at " << c.z);
    SetUp();
    ps_.pm_type = c.pmType;
    pm_.cmd.forwardmove = static_cast<int8_t>(c.forward);
    Vec3Set(ps_.origin, 250, 100, c.z);
    Vec3Set(ps_.velocity, 0, 0, c.vz);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    BG_GroundTrace(&pm_, &pml_);
    EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_EQ(g_animEvents, c.events);
  }
}

}  // namespace
