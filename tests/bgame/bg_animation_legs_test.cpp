// The legs after each move step: the movetype tables, bob rates and footstep events, the ladder
// bob, idle and still animations, the strafe condition and turn animations.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "bgame/bg_animation_local.h"
#include "bgame/bg_dvars.h"
#include "fixtures/anim_script_fixture.h"
#include "legs_test_support.h"

namespace {

using fixtures::AnimIndex;

using LegsMove = legstest::StandingMover;

TEST(Legs, BobCycleAndFootstepsFollowSpeed) {
  fixtures::MovementDvars dvars;
  LegsMove run(190);
  // 0.335 of a cycle step per ms at the speed the run animation expects.
  EXPECT_EQ(run.Steps(1), 0);
  EXPECT_EQ(run.ps.bobCycle, 16);
  EXPECT_EQ(run.Steps(19), 5);  // 1000 ms: a footstep about every 190 ms
  EXPECT_EQ(run.ps.events[0], EV_FOOTSTEP_RUN);
  EXPECT_EQ(run.pm.horizontalSpeed, 190.0f);
  // Aim-walking at half the walk animation's speed: 0.305 halved, and no footstep events.
  LegsMove walk(190 * 0.4f * 0.5f);
  walk.ps.pm_flags = PMF_WALKING;
  walk.Steps(1);
  EXPECT_EQ(walk.ps.bobCycle, 7);
  EXPECT_EQ(walk.Steps(40), 0);
  // Crouched players send no footstep events from walking either.
  LegsMove crouch(100);
  crouch.ps.viewHeightTarget = 40;
  crouch.ps.pm_flags = PMF_DUCKED;
  EXPECT_EQ(crouch.Steps(40), 0);
  EXPECT_GT(crouch.ps.bobCycle, 0);
  // Standing still sets the cycle to 0.
  LegsMove still(0);
  still.ps.bobCycle = 77;
  still.Steps(1);
  EXPECT_EQ(still.ps.bobCycle, 0);
  // A player whose speed is 0 expects no speed of any animation: the cycle stays.
  LegsMove frozen(50);
  frozen.ps.speed = 0;
  frozen.ps.bobCycle = 30;
  frozen.Steps(3);
  EXPECT_EQ(frozen.ps.bobCycle, 30);
  // Dead players are left alone.
  LegsMove dead(190);
  dead.ps.pm_type = PM_DEAD;
  dead.Steps(5);
  EXPECT_EQ(dead.ps.bobCycle, 0);
}

TEST(Legs, LadderBobRunsWithTheClimb) {
  fixtures::MovementDvars dvars;
  const struct {
    float vz;
    int pmFlags;
    int jumpAgo;
    int start, end;
  } cases[] = {
      {95.25f, PMF_LADDER, 1000, 40, 49},               // 0.45 per ms at full climb speed, 20 ms
      {-95.25f, PMF_LADDER, 1000, 40, 31},              // climbing down runs the cycle backward
      {38.1f, PMF_LADDER | PMF_WALKING, 1000, 40, 47},  // aim-walking: 0.35
      {95.25f, PMF_LADDER, 100, 40, 40},                // just jumped on
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.vz);
    LegsMove m(0, 20);
    m.ps.groundEntityNum = ENTITYNUM_NONE;
    m.ps.pm_flags = c.pmFlags;
    m.ps.velocity[2] = c.vz;
    m.ps.bobCycle = c.start;
    m.pm.cmd.serverTime = 5000;
    m.ps.jumpTime = 5000 - c.jumpAgo;
    EXPECT_TRUE(BG_LadderClimbBob(&m.pm, &m.pml));
    EXPECT_EQ(m.ps.bobCycle, c.end);
  }
  LegsMove off(0);
  EXPECT_FALSE(BG_LadderClimbBob(&off.pm, &off.pml));
}

TEST(Legs, TheLadderBobTakesJumpTimesAcrossTheIntRangeAndAnyClimbSpeed) {
  // A server's state may carry any jump time and velocity: a jump far behind lets the bob run, one
  // far ahead holds it, and a climb past the int's end in one step holds the cycle at the end's.
  fixtures::MovementDvars dvars;
  const struct {
    const char *what;
    float vz;
    int serverTime;
    int jumpTime;
    int start, end;  // within one quarter of the cycle: no footstep
  } cases[] = {
      {"the jump at the int's least, now near its end", 95.25f, INT_MAX - 100, INT_MIN + 100, 40, 49},
      {"the jump near the int's end, now past the wrap", 95.25f, INT_MIN + 100, INT_MAX - 100, 40, 40},
      {"a climb of a thousand million units a second", 1e12f, 5000, 0, 200, INT_MAX & 255},
      {"and down", -1e12f, 5000, 0, 10, INT_MIN & 255},
  };
  for (const auto &c : cases) {
    LegsMove m(0, 20);
    m.ps.groundEntityNum = ENTITYNUM_NONE;
    m.ps.pm_flags = PMF_LADDER;
    m.ps.velocity[2] = c.vz;
    m.ps.bobCycle = c.start;
    m.pm.cmd.serverTime = c.serverTime;
    m.ps.jumpTime = c.jumpTime;
    EXPECT_TRUE(BG_LadderClimbBob(&m.pm, &m.pml)) << c.what;
    EXPECT_EQ(m.ps.bobCycle, c.end) << c.what;
  }
}

TEST(Legs, MovetypeTables) {
  fixtures::MovementDvars dvars;
  player_state_t ps = {};
  const struct {
    int row;
    bool walk, sprint, stumbling;
    int water;
    int movetype;
  } cases[] = {
      {0, false, false, false, 0, ANIM_MT_RUN},
      {0, true, false, false, 0, ANIM_MT_WALK},
      {0, false, false, true, 0, ANIM_MT_STUMBLE_FORWARD},
      {0, true, false, true, 0, ANIM_MT_STUMBLE_WALK_FORWARD},
      {0, false, true, false, 0, ANIM_MT_SPRINT},
      {0, false, true, true, 0, ANIM_MT_STUMBLE_SPRINT_FORWARD},
      {1, false, false, true, 0, ANIM_MT_WALKPRONE},
      {2, true, false, true, 0, ANIM_MT_STUMBLE_CROUCH_FORWARD},
      {3, false, false, false, 0, ANIM_MT_RUNBK},
      {3, true, true, true, 0, ANIM_MT_STUMBLE_WALK_BACKWARD},
      {4, false, false, false, 0, ANIM_MT_WALKPRONEBK},
      {5, true, false, false, 0, ANIM_MT_WALKCRBK},
      {0, false, true, false, 3, ANIM_MT_SWIM},
      {3, false, false, false, 3, ANIM_MT_SWIMBK},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.row << " " << c.walk << c.sprint << c.stumbling << " " << c.water);
    ps.waterLevel = c.water;
    ps.damageTimer = c.stumbling ? 600 : 0;
    ps.damageDuration = 0;
    EXPECT_EQ(BG_GetMoveAnim(c.row, &ps, c.walk, c.sprint), c.movetype);
    if (!c.water && !c.sprint) {
      EXPECT_TRUE(BG_IsMoveAnimCurrent(c.row, c.movetype));
    }
  }
  EXPECT_TRUE(BG_IsMoveAnimCurrent(4, ANIM_MT_IDLEPRONE));
  EXPECT_TRUE(BG_IsMoveAnimCurrent(2, ANIM_MT_IDLECR));
  EXPECT_FALSE(BG_IsMoveAnimCurrent(0, ANIM_MT_IDLECR));
  EXPECT_FALSE(BG_IsMoveAnimCurrent(3, ANIM_MT_RUN));
}

TEST(Legs, StrafeConditionAndTurns) {
  fixtures::AnimScriptFiles files;
  anim_script_data_t *block = files.NewBlock(false);
  player_state_t ps = {};
  player_move_t pm;
  BG_ClearPlayerMoveState(&pm);
  pm.ps = &ps;
  ps.clientNum = 4;
  const struct {
    int forward, right, strafe;
  } cases[] = {{127, 0, 0},   {0, 127, 2}, {0, -127, 1},   {100, 100, 0}, {40, 100, 2},
               {-127, 20, 0}, {0, 0, 1},   {-60, -100, 0}, {-40, -100, 1}};
  for (const auto &c : cases) {
    pm.cmd.forwardmove = static_cast<int8_t>(c.forward);
    pm.cmd.rightmove = static_cast<int8_t>(c.right);
    EXPECT_EQ(BG_UpdateStrafeCondition(&pm), c.strafe);
    EXPECT_EQ(block->clientInfo[4].conditionValues[ANIM_COND_STRAFING][0], static_cast<uint32_t>(c.strafe));
  }
  cg_client_info_t &ci = block->clientInfo[4];
  block->time = 1000;
  ci.legs.yawing = 1;
  ci.legs.yawAngle = 30;
  ci.torso.yawAngle = 10;
  EXPECT_EQ(BG_UpdateTurnAnim(&ci), ANIM_MT_TURNRIGHT);
  EXPECT_EQ(ci.legs.yawAngle, 10.0f);
  ci.torso.yawAngle = 40;
  EXPECT_EQ(BG_UpdateTurnAnim(&ci), ANIM_MT_TURNLEFT);
  // Done turning: the legs follow the torso until the turn animation's end time, which then clears.
  ci.legs.yawing = 0;
  ci.turnAnimEndTime = 1200;
  ci.torso.yawAngle = 50;
  EXPECT_EQ(BG_UpdateTurnAnim(&ci), 0);
  EXPECT_EQ(ci.legs.yawAngle, 50.0f);
  block->time = 1300;
  EXPECT_EQ(BG_UpdateTurnAnim(&ci), 0);
  EXPECT_EQ(ci.turnAnimEndTime, 0);
}

constexpr const char *kLegsScript = R"(animations
state COMBAT
{
  idle
  {
    default
    {
      both pb_stand_idle
    }
  }
  run
  {
    default
    {
      legs pb_run_fast
    }
  }
  flinch_forward
  {
    default
    {
      legs pb_jump
    }
  }
  swimbk
  {
    default
    {
      legs pb_walk
    }
  }
}
)";

// A turn's end is the script's time plus the legs' duration, held at the int's end: the client's
// time follows the server's, and near the int's end the sum wrapped round to the int's least,
// which ended the turn as it began.
TEST(Legs, ATurnNearTheClocksEndHoldsItsEnd) {
  fixtures::MovementDvars dvars;
  BG_RegisterDvars();
  Dvar_SetBool(player_turnAnims, true);
  fixtures::AnimScriptFiles files;
  fixtures::WriteSnippetContent(files);
  files.Script(R"(animations
state COMBAT
{
  turnright
  {
    default
    {
      legs pb_walk
    }
  }
}
)");
  anim_script_data_t *block = files.NewBlock(true);
  ASSERT_EQ(files.Load(block), "");
  cg_client_info_t &ci = block->clientInfo[0];
  for (const int time : {1000, INT_MAX - 100, INT_MAX}) {
    SCOPED_TRACE(time);
    LegsMove m(0);
    block->time = time;
    ci.turnAnimEndTime = 0;
    ci.legs.yawing = 1;
    ci.legs.yawAngle = 30;
    ci.torso.yawAngle = 10;
    m.ps.legsAnim = 0;
    m.Steps(1);
    ASSERT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_walk"));
    ASSERT_GT(m.ps.legsAnimDuration, 100);
    EXPECT_EQ(ci.turnAnimEndTime, time == 1000 ? 1000 + m.ps.legsAnimDuration : INT_MAX);
    // Done turning, the legs follow the torso until that end.
    ci.legs.yawing = 0;
    ci.torso.yawAngle = 20;
    EXPECT_EQ(BG_UpdateTurnAnim(&ci), 0);
    EXPECT_EQ(ci.legs.yawAngle, 20.0f);
    EXPECT_EQ(ci.turnAnimEndTime, time == INT_MAX ? 0 : time == 1000 ? 1000 + m.ps.legsAnimDuration : INT_MAX);
  }
  Dvar_SetBool(player_turnAnims, false);
}

TEST(Legs, RunningPlayersLegsFollowTheScript) {
  fixtures::MovementDvars dvars;
  fixtures::AnimScriptFiles files;
  fixtures::WriteSnippetContent(files);
  files.Script(kLegsScript);
  anim_script_data_t *block = files.NewBlock(true);
  ASSERT_EQ(files.Load(block), "");
  LegsMove m(190);
  m.Steps(1);
  EXPECT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_run_fast"));
  EXPECT_EQ(BG_GetConditionLowestBit(&block->clientInfo[0]), ANIM_MT_RUN);
  // Continuing the run does not restart it.
  const int legs = m.ps.legsAnim;
  m.Steps(3);
  EXPECT_EQ(m.ps.legsAnim, legs);
  // Stopping plays the idle; a movetype the script lacks falls back to IDLE.
  m.ps.velocity[0] = 0;
  m.Steps(1);
  EXPECT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_stand_idle"));
  m.ps.velocity[0] = 190;
  m.ps.pm_flags = PMF_BACKWARDS_RUN;
  m.Steps(1);
  EXPECT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_stand_idle"));
  // Flinching while idle.
  m.ps.pm_flags = 0;
  m.ps.velocity[0] = 0;
  m.ps.damageTimer = 600;
  m.Steps(1);
  EXPECT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_jump"));
  // Deep water: idle swims backward.
  m.ps.damageTimer = 0;
  m.ps.waterLevel = 3;
  m.Steps(1);
  EXPECT_EQ(m.ps.legsAnim & ~ANIM_TOGGLEBIT, AnimIndex("pb_walk"));
}

}  // namespace

namespace {

TEST(Legs, TheEyeFromViewHeightBobAndLean) {
  fixtures::MovementDvars dvars;
  BG_RegisterDvars();
  player_state_t ps = {};
  Vec3Set(ps.origin, 100, 200, 300);
  ps.viewHeightCurrent = 60;
  ps.viewHeightTarget = 60;
  float eye[3];
  BG_GetPlayerViewOrigin(&ps, 1000, eye);
  EXPECT_FLOAT_EQ(eye[0], 100);
  EXPECT_FLOAT_EQ(eye[1], 200);
  EXPECT_FLOAT_EQ(eye[2], 360);
  // Moving bobs the eye, by at most bg_bobMax.
  ps.velocity[0] = 190;
  float most = 0;
  for (int cycle = 0; cycle < 256; cycle += 8) {
    ps.bobCycle = cycle;
    BG_GetPlayerViewOrigin(&ps, 1000, eye);
    most = std::max(most, fabsf(eye[2] - 360.0f));
    EXPECT_LE(fabsf(eye[2] - 360.0f), 8.0f * 1.2f * 0.75f + 1e-3f);
  }
  EXPECT_GT(most, 0.0f);
  // A lean moves the eye sideways, not in a vehicle.
  ps.velocity[0] = 0;
  ps.bobCycle = 0;
  ps.leanf = 1;
  BG_GetPlayerViewOrigin(&ps, 1000, eye);
  EXPECT_GT(fabsf(eye[1] - 200.0f), 1.0f);
  ps.eFlags = EF_VEHICLE;
  BG_GetPlayerViewOrigin(&ps, 1000, eye);
  EXPECT_FLOAT_EQ(eye[1], 200);
  // However low the view and whatever the bob, the eye stays 8 above the origin.
  ps.viewHeightCurrent = 0;
  ps.velocity[0] = 190;
  for (int cycle = 0; cycle < 256; cycle += 16) {
    ps.bobCycle = cycle;
    BG_GetPlayerViewOrigin(&ps, 1000, eye);
    EXPECT_GE(eye[2], 308.0f);
  }
}

}  // namespace
