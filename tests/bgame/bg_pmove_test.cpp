// The movement step: timing of the steps, freezes, the velocity fix, the order of the stages, and
// the small rules of touch lists, water levels, events and timers.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_local.h"

namespace {

// The steps a move ran, as each step's first stage after the freezes saw them.
struct StepRecord {
  // The time the step itself ends at, not that of the whole command: a command for 1150 is seen
  // here as 1066, 1132 and 1150.
  int serverTime;
  // The end of the step before; for a move's first step, whatever the test left in oldcmd.
  int oldcmdTime;
  int buttons;
};
// These are globals because the hook is a plain function pointer that carries no fixture with it.
// Reset empties them, otherwise one case's steps would be counted in the next.
std::vector<StepRecord> g_steps;
std::vector<std::string> g_stages;
// Lets a test act in the middle of a step, at the walk or air move stage. Null means no action,
// and Reset puts it back to null.
void (*g_onMove)(const player_move_t *) = nullptr;

// Called by the movement code through bg_pmoveStageHook with the name of each stage. It keeps all
// names in order, so g_stages spans several steps if a move is split.
void RecordStage(const player_move_t *pm, const char *stage) {
  g_stages.push_back(stage);
  // This stage stands once in the expected list of each path, so it yields one record per step. It
  // comes after the freezes, so the buttons recorded are those that survived them.
  if (!strcmp(stage, "BG_UpdateAimSpreadScale"))
    g_steps.push_back({pm->cmd.serverTime, pm->oldcmd.serverTime, pm->cmd.buttons});
  if (g_onMove && (!strcmp(stage, "PM_WalkMove") || !strcmp(stage, "PM_AirMove"))) g_onMove(pm);
}

// A surface far below any origin used here, which gives water level 0.
float NoWater(const float *) { return -1e30f; }
// No world is loaded here: every trace is clear (the ground trace finds nothing).
void NothingHit(trace_t *results, const float *, const float *, const float *, const float *, int, int,
                const cm_collision_item_t *, int) {
  *results = {};
  // The zeroed result would mean blocked at the start by entity 0, so both the full fraction and
  // the "no entity" number have to be set.
  results->fraction = 1.0f;
  results->hitId = ENTITYNUM_NONE;
}
// Wedged in: every trace is all solid, so no move stage moves the player.
void AllSolid(trace_t *results, const float *, const float *, const float *, const float *, int, int,
              const cm_collision_item_t *, int) {
  *results = {};
  // The fraction stays 0 from the zeroing above: the trace gets nowhere.
  results->allsolid = results->startsolid = 1;
  results->contents = 1;
  results->hitId = ENTITYNUM_WORLD;
  results->hitType = TRACE_HITTYPE_ENTITY;
}
float g_waterHeight;
// The callback takes only a position, so the test passes the height through the global.
float FixedWater(const float *) { return g_waterHeight; }

class MoveStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The callback table is shared by the whole test program. It must be saved before Reset
    // overwrites two of its entries; TearDown puts it back.
    saved_ = bgSideCallbacks[BG_SIDE_SERVER];
    Reset();
  }
  // A fresh player and context, for each case of a table.
  void Reset() {
    bgSideCallbacks[BG_SIDE_SERVER].waterHeight = NoWater;
    bgSideCallbacks[BG_SIDE_SERVER].trace = NothingHit;
    bg_traceBypassGathering = true;
    bg_pmoveStageHook = RecordStage;
    g_steps.clear();
    g_stages.clear();
    g_onMove = nullptr;
    PmoveRecord_Construct(&pm_);
    BG_ClearPlayerMoveState(&pm_);
    ps_ = {};
    // The tests count from this time: MoveTo(1050) on a fresh player is a single step of 50 ms.
    ps_.commandTime = 1000;
    // Zero would name entity 0 as the ground, so being in the air must be stated.
    ps_.groundEntityNum = ENTITYNUM_NONE;
    // The move works on the fixture's own player state, so tests set up and read ps_ directly
    // around MoveTo.
    pm_.ps = &ps_;
    pm_.side = BG_SIDE_SERVER;
    pm_.localClientNum = -1;
    pm_.traceMask = MASK_PLAYERSOLID;
  }
  void TearDown() override {
    bg_pmoveStageHook = nullptr;
    bg_traceBypassGathering = false;
    bgSideCallbacks[BG_SIDE_SERVER] = saved_;
  }
  // Sets only the time and the buttons. Movement keys and angles stay as the test or the last step
  // left them, while buttons left out are released.
  void MoveTo(int serverTime, int buttons = 0) {
    pm_.cmd.serverTime = serverTime;
    pm_.cmd.buttons = buttons;
    BG_PlayerMove(&pm_);
  }
  bg_side_callbacks_t saved_;
  player_move_t pm_;
  player_state_t ps_;
};

TEST_F(MoveStepTest, ACommandAtTheCommandTimeRunsNoStepAndOnlyClearsTheTouchList) {
  // A made-up count that tells the two early exits apart: an equal time clears it, an earlier time
  // leaves it.
  pm_.touchCount = 3;
  MoveTo(1000);
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(pm_.touchCount, 0);
  pm_.touchCount = 3;
  MoveTo(900);  // from the past: nothing at all
  EXPECT_EQ(pm_.touchCount, 3);
  EXPECT_EQ(ps_.commandTime, 1000);
}

TEST_F(MoveStepTest, GapsSplitIntoStepsOfAtMost66MsEachWithItsCommandTimeAndOldcmd) {
  // Starts the old command at the command time, so the first step has a known predecessor.
  pm_.oldcmd.serverTime = 1000;
  MoveTo(1150, BUTTON_CROUCH);
  // The gap of 150 ms splits into 66 + 66 + 18. This must be an ASSERT, as the loop below indexes
  // three records.
  ASSERT_EQ(g_steps.size(), 3u);
  const int times[] = {1066, 1132, 1150}, oldTimes[] = {1000, 1066, 1132};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(g_steps[i].serverTime, times[i]) << i;
    EXPECT_EQ(g_steps[i].oldcmdTime, oldTimes[i]) << i;
  }
  EXPECT_EQ(ps_.commandTime, 1150);
  // Compared byte for byte: after the last step the whole command has become the old one, ready
  // for the next move's press and release checks.
  EXPECT_EQ(memcmp(&pm_.oldcmd, &pm_.cmd, sizeof(usercmd_t)), 0);
}

TEST_F(MoveStepTest, ALongGapCatchesUpOnlyTheLastSecond) {
  MoveTo(6000);
  ASSERT_EQ(g_steps.size(), 16u) << "15 steps of 66 ms and one of 10";
  // The gap is 5000 ms, so the start is pulled up to 6000 - 1000 = 5000 before the splitting
  // begins.
  EXPECT_EQ(g_steps.front().serverTime, 5000 + 66);
  EXPECT_EQ(g_steps.back().serverTime, 6000);
  EXPECT_EQ(ps_.commandTime, 6000);
  // A gap wider than the int range (a server's command time near the least) catches up the same,
  // not in one step of a wrapped length.
  g_steps.clear();
  // The distance to 1000 is 2147484643, just above INT_MAX; as a wrapped 32-bit int it would be
  // negative and look like a command from the past.
  ps_.commandTime = INT_MIN + 5;
  MoveTo(1000);
  ASSERT_EQ(g_steps.size(), 16u);
  // The catch-up starts at 1000 - 1000 = 0, so the first step ends at 66.
  EXPECT_EQ(g_steps.front().serverTime, 66);
  EXPECT_EQ(ps_.commandTime, 1000);
}

TEST_F(MoveStepTest, FreezesKeepTheirButtonsAndStopThePlayer) {
  struct Case {
    const char *what;
    int pmFlags;
    int weaponState;
    int buttons;
    // At least the low 27 bits go in set, so what comes out shows the mask itself. The player held
    // after spawning keeps bit 0 as well.
    int kept;
  } cases[] = {
      {"frozen", PMF_FROZEN, WEAPON_READY, 0xfffffff, 0x1300},
      {"deploying a weapon", 0, WEAPON_DEPLOYING, 0xfffffff, 0x1300},
      {"held after spawning", PMF_RESPAWNED, WEAPON_READY, 0x7ffffff, 0x1301},
  };
  for (const Case &c : cases) {
    Reset();
    ps_.pm_flags = c.pmFlags;
    ps_.weaponstate = c.weaponState;
    // Starts from a moving player with both movement keys pressed, so the zeros expected below can
    // only come from the freeze.
    Vec3Set(ps_.velocity, 300, 20, 0);
    pm_.cmd.forwardmove = 127;
    pm_.cmd.rightmove = -127;
    MoveTo(1050, c.buttons);
    ASSERT_EQ(g_steps.size(), 1u) << c.what;
    EXPECT_EQ(g_steps[0].buttons, c.kept) << c.what;
    EXPECT_EQ(pm_.cmd.forwardmove, 0) << c.what;
    EXPECT_EQ(pm_.cmd.rightmove, 0) << c.what;
    EXPECT_EQ(Vec3Length(ps_.velocity), 0.0f) << c.what;
  }
}

TEST_F(MoveStepTest, TheBusyInterfaceKeepsFewButtonsAndMarksThePlayer) {
  pm_.cmd.forwardmove = 100;
  MoveTo(1050, BUTTON_BUSY | BUTTON_ATTACK | BUTTON_JUMP | BUTTON_ADS | BUTTON_SPRINT);
  // Attack and jump are dropped; the busy button itself stays, along with aiming and sprinting.
  EXPECT_EQ(g_steps[0].buttons, BUTTON_BUSY | BUTTON_ADS | BUTTON_SPRINT);
  EXPECT_EQ(pm_.cmd.forwardmove, 0);
  EXPECT_TRUE(ps_.eFlags & EF_BUSY);
  MoveTo(1100, BUTTON_ATTACK);
  // The mark follows the current command: one without the busy button removes it, and attacking
  // works again in the same step.
  EXPECT_FALSE(ps_.eFlags & EF_BUSY);
  EXPECT_TRUE(ps_.eFlags & EF_FIRING);
}

TEST_F(MoveStepTest, IntermissionLeavesOriginVelocityAndViewAlone) {
  ps_.pm_type = PM_INTERMISSION;
  Vec3Set(ps_.origin, 10, 20, 30);
  Vec3Set(ps_.velocity, 100, 0, 0);
  Vec3Set(ps_.viewangles, 5, 90, 0);
  const player_state_t before = ps_;
  // A gap of 200 ms, so four steps run (66, 66, 66 and 2) and none of them may touch the three
  // vectors.
  MoveTo(1200);
  EXPECT_EQ(memcmp(ps_.origin, before.origin, sizeof(vec3_t)), 0);
  EXPECT_EQ(memcmp(ps_.velocity, before.velocity, sizeof(vec3_t)), 0);
  EXPECT_EQ(memcmp(ps_.viewangles, before.viewangles, sizeof(vec3_t)), 0);
}

// Moves the origin by the velocity over a 50 ms step, as a move stage would.
void FollowVelocity(const player_move_t *pm) {
  // The factor is fixed, so this fits only moves of exactly 50 ms from the last command time.
  for (int i = 0; i < 3; ++i) pm->ps->origin[i] += pm->ps->velocity[i] * 0.05f;
}

TEST_F(MoveStepTest, TheVelocityFixFollowsTheDisplacementAndRoundsEveryComponent) {
  // Wedged in: the world did not let the player move, so the velocity becomes the zero
  // displacement rate.
  bgSideCallbacks[BG_SIDE_SERVER].trace = AllSolid;
  // At this speed 50 ms would cover 15 units, but the origin stays put, so the rate from the
  // displacement is 0.
  Vec3Set(ps_.velocity, 300, 0, 0);
  MoveTo(1050);
  EXPECT_EQ(ps_.velocity[0], 0.0f);
  EXPECT_EQ(ps_.velocity[1], 0.0f);

  // Following the velocity: it stays, rounded to whole numbers.
  g_onMove = FollowVelocity;
  // The traces are still all solid; only the hook moves the origin, by exactly what this velocity
  // asks for.
  Vec3Set(ps_.velocity, 12.5f, -7.6f, 0.4f);
  MoveTo(1100);
  // A number equal to its own floor is whole; this checks no direction of rounding.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ps_.velocity[i], std::floor(ps_.velocity[i])) << i;
  EXPECT_EQ(ps_.velocity[0], 12.0f);
  // The fraction is not merely cut off, which would give -7.
  EXPECT_EQ(ps_.velocity[1], -8.0f);
  EXPECT_EQ(ps_.velocity[2], 0.0f);
  // The smoothed velocity moved 5 % of the way (50 ms) from zero toward the unrounded velocity.
  EXPECT_FLOAT_EQ(ps_.oldVelocity[0], 12.5f * 0.05f);
}

TEST_F(MoveStepTest, StagesRunInTheStepsOrderOnEachPath) {
  struct Case {
    int pmType;
    int eFlags;
    std::vector<std::string> expected;
  } cases[] = {
      {PM_NORMAL,
       0,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_CheckDuck", "PM_GroundTrace", "Mantle_Check",
        "PM_CheckProne", "PM_CheckLadderMove", "PM_AirMove", "PM_GroundTrace", "PM_Footsteps", "BG_UpdatePlayerWeapon",
        "PM_FoliageSounds"}},
      {PM_NORMAL,
       EF_TURRET,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_CheckDuck", "PM_UpdateAimDownSightLerp", "PM_Footsteps",
        "PM_ResetWeaponState", "BG_UpdateTurretWeapon"}},
      {PM_NORMAL_LINKED,
       0,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_CheckDuck", "PM_Footsteps", "BG_UpdatePlayerWeapon"}},
      {PM_NOCLIP,
       0,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_NoclipMove", "PM_UpdateAimDownSightLerp"}},
      {PM_SPECTATOR,
       0,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_CheckDuck", "PM_SpectatorMove",
        "PM_UpdateAimDownSightLerp"}},
      {PM_INTERMISSION,
       0,
       {"BG_UpdateConditionsFromPlayerState", "BG_UpdateAimSpreadScale", "BG_UpdateViewAngles", "PM_UpdateMeleeCharge",
        "PM_UpdateAimDownSightFlag", "PM_UpdateSprint", "PM_UpdateAimDownSightLerp"}},
  };
  for (const Case &c : cases) {
    // Also empties g_stages, so each list starts with its own case.
    Reset();
    ps_.pm_type = c.pmType;
    ps_.eFlags = c.eFlags;
    // Must stay within 66 ms: a second step would append its stages to the list.
    MoveTo(1050);
    // Comparing whole vectors catches a stage that is missing, added, repeated or out of place.
    EXPECT_EQ(g_stages, c.expected) << "pm_type " << c.pmType << " eFlags " << c.eFlags;
  }
}

TEST_F(MoveStepTest, WaterLevelComesFromTheSurfaceHeightAboveTheOrigin) {
  bgSideCallbacks[BG_SIDE_SERVER].waterHeight = FixedWater;
  ps_.origin[2] = 100;
  const struct {
    // Rows such as 2.9 and 3 sit on both sides of a limit: a surface exactly at the limit already
    // counts as the higher level.
    float above;
    int level;
  } cases[] = {{-1e30f, 0}, {2.9f, 0}, {3, 1},     {23.9f, 1}, {24, 2}, {44.9f, 2},
               {45, 3},     {54, 4},   {59.9f, 4}, {60, 5},    {500, 5}};
  for (const auto &c : cases) {
    g_waterHeight = 100 + c.above;
    EXPECT_EQ(BG_GetWaterLevel(&pm_), c.level) << c.above;
  }
  // 50 above the origin lies between the limits 45 and 54, hence level 3.
  g_waterHeight = 150;
  MoveTo(1050);
  EXPECT_EQ(ps_.waterLevel, 3) << "the step stores it";
}

TEST(MoveRules, TheTouchListSkipsTheWorldAndRepeatsAndHoldsThirtyTwo) {
  player_move_t pm;
  BG_ClearPlayerMoveState(&pm);
  BG_AddTouchEnt(&pm, ENTITYNUM_WORLD);
  BG_AddTouchEnt(&pm, 5);
  BG_AddTouchEnt(&pm, 5);
  // Only the world is filtered out; the "no entity" number is listed like any other.
  BG_AddTouchEnt(&pm, ENTITYNUM_NONE);
  ASSERT_EQ(pm.touchCount, 2);
  EXPECT_EQ(pm.touchEntities[0], 5);
  EXPECT_EQ(pm.touchEntities[1], ENTITYNUM_NONE);
  // Forty more are offered but two slots are taken, so only 100 to 129 fit. The rest are dropped
  // and no earlier entry is overwritten.
  for (int n = 100; n < 140; ++n) BG_AddTouchEnt(&pm, n);
  EXPECT_EQ(pm.touchCount, MAX_TOUCH_ENTITIES);
  EXPECT_EQ(pm.touchEntities[31], 129);
}

TEST(MoveRules, TheEventRingHasFourSlotsAndASequenceOf256) {
  player_state_t ps = {};
  // The slot is the sequence modulo 4: 254 gives slot 2, 255 slot 3, then the sequence wraps to 0
  // and slot 0, ending at 1.
  ps.eventSequence = 254;
  BG_AddMoveEvent(&ps, 0);
  EXPECT_EQ(ps.eventSequence, 254) << "event 0 is not added";
  // A stale parameter in the slot the next event takes; adding an event must reset it to 0.
  ps.eventParms[2] = 9;
  BG_AddMoveEvent(&ps, 7);
  BG_AddMoveEvent(&ps, 8);
  BG_AddMoveEvent(&ps, 9);
  EXPECT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[2], 7);
  EXPECT_EQ(ps.eventParms[2], 0);
  EXPECT_EQ(ps.events[3], 8);
  EXPECT_EQ(ps.events[0], 9);
}

TEST(MoveRules, StanceFromViewHeight) {
  const struct {
    int height;
    // It decides the stance only in the rows of height 22: levels 0, 1 and 2 give stances 1, 2 and
    // 0. Height 11 gives 1 at level 0 and at level 4 alike.
    int waterLevel;
    int stance;
  } cases[] = {{60, 0, 0}, {11, 0, 1}, {11, 4, 1}, {40, 0, 2}, {22, 0, 1}, {22, 1, 2}, {22, 2, 0}, {8, 0, 0}};
  for (const auto &c : cases) {
    player_state_t ps = {};
    ps.viewHeightTarget = c.height;
    ps.waterLevel = c.waterLevel;
    EXPECT_EQ(BG_GetStanceFromViewHeight(&ps), c.stance) << c.height << " " << c.waterLevel;
  }
}

TEST(MoveRules, AScriptedAnimationWithNoLengthEndsAtOnceAtAnyCommandTime) {
  // No animation script is loaded: the animation has no length, and ends with the command that
  // starts it, at the int's least as anywhere else.
  for (int time : {20000, INT_MIN, INT_MAX}) {
    player_move_t pm;
    player_state_t ps = {};
    BG_ClearPlayerMoveState(&pm);
    pm.ps = &ps;
    pm.cmd.serverTime = time;
    ps.pm_flags = PMF_SCRIPTED_ANIM;
    // Running timers, so that the zero checked below shows they were ended with the animation.
    ps.legsTimer = ps.torsoTimer = 100;
    BG_UpdateScriptedAnim(&pm);
    EXPECT_FALSE(ps.pm_flags & PMF_SCRIPTED_ANIM) << time;
    EXPECT_EQ(ps.scriptedAnimTime, 0) << time;
    EXPECT_EQ(ps.legsTimer, 0) << time;
  }
}

TEST(MoveRules, TimersNightVisionSpeedAndOwnedWeapons) {
  player_move_t pm;
  player_state_t ps = {};
  BG_ClearPlayerMoveState(&pm);
  pm.ps = &ps;
  player_move_locals_t pml = {};
  // The step is longer than pm_time (40) and legsTimer (20), which must stop at 0 instead of going
  // negative; torsoTimer keeps 70 - 50 = 20.
  pml.msec = 50;
  ps.pm_time = 40;
  // Both flags and the jump's origin height end together with pm_time.
  ps.pm_flags = PMF_JUMPING | PMF_TIME_KNOCKBACK;
  ps.jumpOriginZ = 30;
  ps.legsTimer = 20;
  ps.torsoTimer = 70;
  BG_DropTimers(&pm, &pml);
  EXPECT_EQ(ps.pm_time, 0);
  EXPECT_EQ(ps.pm_flags, 0);
  EXPECT_EQ(ps.jumpOriginZ, 0.0f);
  EXPECT_EQ(ps.legsTimer, 0);
  EXPECT_EQ(ps.torsoTimer, 20);
  // Far more than one step can use up, so reaching 0 is due to the ground being the world.
  ps.pm_time = 500;
  ps.pm_flags = PMF_TIME_ENDS_ON_WORLD;
  ps.groundEntityNum = ENTITYNUM_WORLD;
  BG_DropTimers(&pm, &pml);
  EXPECT_EQ(ps.pm_time, 0) << "ends at once on the world";

  pm.cmd.buttons = BUTTON_NIGHTVISION;
  BG_CheckNightVision(&pm);
  EXPECT_TRUE(ps.weapFlags & WEAPFLAG_NIGHTVISION);
  EXPECT_EQ(ps.events[0], EV_NIGHTVISION_WEAR);
  // With the old command equal to the new one the button counts as held, and the toggle waits for
  // a fresh press.
  pm.oldcmd = pm.cmd;
  BG_CheckNightVision(&pm);
  EXPECT_EQ(ps.eventSequence, 1) << "held, not pressed again";
  // The button is now down in the new command only, which is a press again and takes the night
  // vision off.
  pm.oldcmd.buttons = 0;
  BG_CheckNightVision(&pm);
  EXPECT_EQ(ps.events[1], EV_NIGHTVISION_REMOVE);

  Vec3Set(ps.velocity, 3, 4, 12);
  // Only the horizontal part counts: 3 and 4 give 5, where all three components would give 13.
  EXPECT_FLOAT_EQ(BG_GetPlayerSpeed(&ps, 0), 5.0f);
  ps.pm_flags = PMF_LADDER;
  ps.jumpTime = 1000;
  // On a ladder the vertical speed is used instead, but it reads 0 until 500 ms after the jump
  // time: 1499 is one short, 1500 is enough.
  EXPECT_EQ(BG_GetPlayerSpeed(&ps, 1499), 0.0f);
  EXPECT_EQ(BG_GetPlayerSpeed(&ps, 1500), 12.0f);

  // Each word holds 32 weapons, so bit 5 of word 1 is weapon 32 + 5 = 37.
  ps.weapons[1] = 1 << 5;
  EXPECT_TRUE(BG_PlayerHasWeapon(37, &ps));
  EXPECT_FALSE(BG_PlayerHasWeapon(36, &ps));
}

}  // namespace
