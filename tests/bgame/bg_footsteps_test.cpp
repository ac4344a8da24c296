// Footstep events: the event for the stance and gait, when footsteps are loud enough, the quarter
// of the bob cycle that a step up or down passes, and footsteps on a ladder.
#include <gtest/gtest.h>

#include "bgame/bg_dvars.h"
#include "bgame/bg_local.h"
#include "fixtures/move_fixture.h"

namespace {

// Sets player state by hand, calls the footstep functions directly and reads the results back from
// the player's event ring. The plain tests need no map: they hand in a ground trace and check the
// choice of event, the gate on speed and stance, and the ring's wrapping. The two fixtures load a
// small room first, because climbing a step and finding a ladder's surface both need geometry to
// trace against. The surface appears in eventParms as its type number, 5 for concrete.
constexpr int CONCRETE = movemaps::SURF_CONCRETE;

// An expected event of 0 means silence. A sprint counts while its start is later than its end: 900
// against 0 is running, 900 against 950 is over. The surface type sits in the bits from 20 up, so
// 31 << 20 is type 31.
TEST(Footsteps, TheEventByStanceGaitAndSurface) {
  const struct {
    int pmFlags;
    float lean;
    int sprintStart, sprintEnd;
    int waterLevel;
    int surfaceFlags;
    int event;
  } cases[] = {
      {0, 0, 0, 0, 0, CONCRETE, EV_FOOTSTEP_RUN},
      {PMF_PRONE, 0, 0, 0, 0, CONCRETE, EV_FOOTSTEP_PRONE},
      {PMF_WALKING, 0, 0, 0, 0, CONCRETE, EV_FOOTSTEP_WALK},
      {0, 0.5f, 0, 0, 0, CONCRETE, EV_FOOTSTEP_WALK},
      {0, 0, 900, 0, 0, CONCRETE, EV_FOOTSTEP_SPRINT},  // a sprint runs
      {0, 0, 900, 950, 0, CONCRETE, EV_FOOTSTEP_RUN},   // it ended
      {0, 0, 0, 0, 0, CONCRETE | 0x2000, 0},            // no footstep sounds
      {0, 0, 0, 0, 0, 0, 0},                            // type 0 outside water
      {0, 0, 0, 0, 1, 0, EV_FOOTSTEP_RUN},              // in water any surface sounds
      {0, 0, 0, 0, 0, 31 << 20, 0},                     // type 31 counts as 0
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pmFlags << " " << c.surfaceFlags << std::dec << " lean " << c.lean
                                    << " water " << c.waterLevel);
    player_state_t ps = {};
    player_move_locals_t pml = {};
    ps.pm_flags = c.pmFlags;
    ps.leanf = c.lean;
    ps.sprintState.lastSprintStart = c.sprintStart;
    ps.sprintState.lastSprintEnd = c.sprintEnd;
    ps.waterLevel = c.waterLevel;
    ps.groundEntityNum = ENTITYNUM_WORLD;
    pml.groundTrace.surfaceFlags = c.surfaceFlags;
    EXPECT_EQ(BG_GetFootstepEvent(&pml, &ps), c.event);
    // The event goes into the ring with the surface it sounds on; only when allowed.
    player_move_t pm;
    BG_ClearPlayerMoveState(&pm);
    // The refused call comes first, so a count of 1 afterwards can come from the allowed call
    // alone.
    BG_FootstepEvent(&pml, false, &ps, &pm);
    EXPECT_EQ(ps.eventSequence, 0);
    BG_FootstepEvent(&pml, true, &ps, &pm);
    EXPECT_EQ(ps.eventSequence, c.event ? 1 : 0);
    if (c.event) {
      EXPECT_EQ(ps.events[0], c.event);
      // Water replaces the ground's own type, which is why the wet row has a sound although its
      // surface type is 0.
      EXPECT_EQ(ps.eventParms[0], c.waterLevel ? SURF_TYPE_WATER : 5);
    }
  }
}

// The speed limit is inclusive: 60 passes and 59.9 does not. The last three rows are well above it
// at 200, so their refusal comes from the stance or the walking flag.
TEST(Footsteps, AllowedStandingAndFastEnoughOnly) {
  const struct {
    int viewHeight;
    int pmFlags;
    float speed;
    bool allowed;
  } cases[] = {{60, 0, 60, true},
               {60, 0, 59.9f, false},
               {40, 0, 200, false},
               {11, PMF_PRONE, 200, false},
               {60, PMF_WALKING, 200, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewHeight << " " << c.speed);
    player_state_t ps = {};
    player_move_t pm;
    BG_ClearPlayerMoveState(&pm);
    pm.ps = &ps;
    ps.viewHeightTarget = c.viewHeight;
    ps.pm_flags = c.pmFlags;
    pm.horizontalSpeed = c.speed;
    EXPECT_EQ(BG_FootstepsAllowed(&pm), c.allowed);
  }
}

// The write goes to slot 3 (255 modulo 4), then the sequence wraps from 255 to 0. Event and
// parameter keep their low eight bits, so 0x105 is stored as 5.
TEST(Footsteps, TheEventRingKeepsPredictedEventsToEightBits) {
  player_state_t ps = {};
  ps.eventSequence = 255;
  BG_AddPredictableEventWithParm(&ps, 0x100 + EV_FOOTSTEP_RUN, 0x105);
  EXPECT_EQ(ps.eventSequence, 0);
  EXPECT_EQ(ps.events[3], EV_FOOTSTEP_RUN);
  EXPECT_EQ(ps.eventParms[3], 5);
}

class StepFootstepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    pml_ = {};
    fixtures::StartStandingPlayer(&pm_, &ps_, 5000);
    pml_.frametime = 0.2f;
  }
  // On the concrete floor before the staircase's first 8-high step, running at it.
  void BeforeTheStairs(int bobCycle) {
    // At 200 units a second for 0.2 s the player covers 40 units, just enough to bring the origin
    // to the first riser, so the front of the box must climb it on the way.
    Vec3Set(ps_.origin, movemaps::STAIRS_X0 - 40, movemaps::STAIRS_Y, 0.125f);
    Vec3Set(ps_.velocity, 200, 0, 0);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    ps_.bobCycle = bobCycle;
    pml_.groundPlane = pml_.walking = 1;
    Vec3Set(pml_.groundTrace.normal, 0, 0, 1);
    pml_.groundTrace.surfaceFlags = CONCRETE;
  }
  fixtures::MovementWorld world_{movemaps::EdgeRoom(), "footstep_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

// The quarters lie at multiples of 64 in a cycle of 256. 60 + 12 = 72 passes 64, 40 + 12 = 52
// passes none, and 250 + 12 = 262 passes 256 and wraps to 6. Crouched, at view height 40, the
// cycle does not move.
TEST_F(StepFootstepTest, AStepPassingAQuarterOfTheBobCycleIsAFootstep) {
  // An 8-high step adds min(8 / 2, 4) x 1.25 + 7 = 12 to the cycle.
  const struct {
    int viewHeight;
    int bobCycle;
    int after;
    bool footstep;
  } cases[] = {{60, 60, 72, true}, {60, 40, 52, false}, {60, 250, 6, true}, {40, 60, 60, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.viewHeight << " from " << c.bobCycle);
    // Runs again for each row, because the expected sequence counts from 0 and the climb changes
    // origin and velocity.
    SetUp();
    BeforeTheStairs(c.bobCycle);
    ps_.viewHeightTarget = c.viewHeight;
    BG_StepSlideMove(&pm_, &pml_, 0);
    // Proves the step was climbed; otherwise the rows that expect no footstep could pass without a
    // step.
    ASSERT_NEAR(ps_.origin[2], 8.0f, 0.2f);
    EXPECT_EQ(ps_.bobCycle, c.after);
    EXPECT_EQ(ps_.eventSequence, c.footstep ? 1 : 0);
    if (c.footstep) {
      EXPECT_EQ(ps_.events[0], EV_FOOTSTEP_RUN);
      EXPECT_EQ(ps_.eventParms[0], 5);
    }
  }
}

class LadderFootstepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_RegisterDvars();
    fixtures::StartPlayerMove(&pm_, &ps_);
    // Half a unit clear of the ladder face, taking 15 as the half-width of the player's box. The
    // player stands on the +x side, so vLadderVec points from the rungs to the player.
    Vec3Set(ps_.origin, movemaps::LADDER_FACE_X + 15 + 0.5f, movemaps::LADDER_Y, 40);
    ps_.groundEntityNum = ENTITYNUM_NONE;
    Vec3Set(ps_.vLadderVec, 1, 0, 0);
  }
  // The step room with concrete rungs.
  static mapwriter::MapDescription ConcreteLadderRoom() {
    mapwriter::MapDescription d = movemaps::StepRoom();
    // Or-ing the type in keeps the flags the ladder material already has.
    d.materials[movemaps::MAT_LADDER].surfaceFlags |= CONCRETE;
    return d;
  }
  fixtures::MovementWorld world_{ConcreteLadderRoom(), "ladder_footstep_room"};
  player_move_t pm_;
  player_state_t ps_ = {};
  player_move_locals_t pml_ = {};
};

// The ground trace in pml_ stays zeroed, so the 5 for concrete must come from the rungs themselves
// and not from the ground.
TEST_F(LadderFootstepTest, OnALadderTheRungsSoundWithTheirSurfaceAndWoodWithoutOne) {
  // Not on the ladder, or not allowed: nothing.
  BG_FootstepEvent(&pml_, true, &ps_, &pm_);
  ps_.pm_flags = PMF_LADDER;
  BG_FootstepEvent(&pml_, false, &ps_, &pm_);
  EXPECT_EQ(ps_.eventSequence, 0);
  BG_FootstepEvent(&pml_, true, &ps_, &pm_);
  ASSERT_EQ(ps_.eventSequence, 1);
  EXPECT_EQ(ps_.events[0], EV_FOOTSTEP_RUN);
  EXPECT_EQ(ps_.eventParms[0], 5);
  // Nothing within reach sounds as wood.
  ps_.origin[0] += 40;
  // The sequence was 1, so this event lands in slot 1 and leaves the concrete one in slot 0.
  BG_FootstepEvent(&pml_, true, &ps_, &pm_);
  ASSERT_EQ(ps_.eventSequence, 2);
  EXPECT_EQ(ps_.eventParms[1], SURF_TYPE_WOOD);
}

}  // namespace
