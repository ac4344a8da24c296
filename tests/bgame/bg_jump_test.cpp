// Jumping: the jump speed, the re-press and interval rules, the slowdown after landing, the stances
// that cannot jump, the push off a ladder, the jump events by surface and the apex limit.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "stance_test_support.h"

namespace {

using stancetest::RoomMoveTest;

// Two kinds of test share this fixture. Some drive whole movement steps with Run and read the
// player state afterwards; the others fill ps_, cmd_ and oldcmd_ by hand, call Direct and then one
// jump function. In the second kind the order matters: Reset first, then the row's values, then
// Direct, then anything that belongs in pml_.
class JumpTest : public RoomMoveTest {
 protected:
  // A context for direct calls on the player state.
  void Direct() {
    // pm_ holds its own command, so buttons and times put into cmd_ after this call don't reach
    // the jump code unless pm_.cmd is assigned again.
    BG_SetupPlayerMove(&pm_, &ps_, &cmd_, &oldcmd_, BG_SIDE_SERVER, -1);
    pml_ = {};
    // The player starts on walkable ground, so a test can see Jump_Start clear both marks. The
    // line before zeroes everything else in pml_, including a forward vector set earlier.
    pml_.walking = pml_.groundPlane = 1;
  }
  player_move_locals_t pml_ = {};
};

// The expected speed is sqrt(2 x gravity x height): 2 x 800 x 39 = 62400. A running slowdown
// divides the height by its friction factor, 1.75 at a pm_time of 850 and 2.5 at 1700. pm_time
// counts down from 1800 after landing, so 0 together with PMF_JUMPING means the slowdown has not
// begun. Zero or negative gravity must give a speed of 0.
TEST_F(JumpTest, TheJumpSpeedReachesTheHeightAndNeverTakesARootOfANegativeNumber) {
  const struct {
    int gravity;
    int pmFlags;
    int pmTime;
    float speed;
  } cases[] = {
      {800, 0, 0, std::sqrt(62400.0f)},               // 249.8 for the default 39 units
      {800, PMF_JUMPING, 0, std::sqrt(62400.0f)},     // slowdown not begun: full height
      {800, PMF_JUMPING, 1700, std::sqrt(24960.0f)},  // 100 ms after landing: 39 / 2.5 = 15.6 units
      {800, PMF_JUMPING, 850, std::sqrt(62400.0f / 1.75f)},
      {800, PMF_JUMPING, 1801, std::sqrt(62400.0f)},  // past the slowdown's length
      {0, 0, 0, 0.0f},
      {-800, 0, 0, 0.0f},
  };
  for (const auto &c : cases) {
    Reset();
    ps_.gravity = c.gravity;
    ps_.pm_flags = c.pmFlags;
    ps_.pm_time = c.pmTime;
    ps_.aimSpreadScale = 230;
    // Starts at 1 so that the check for 0 below proves the jump cleared it.
    ps_.sprintState.sprintButtonUpRequired = 1;
    Direct();
    cmd_.serverTime = 12345;
    // Direct has already run, so the new server time has to be copied by hand; Jump_Start stamps
    // it into jumpTime.
    pm_.cmd = cmd_;
    Jump_Start(&pm_, &pml_, Jump_GetHeight());
    EXPECT_FLOAT_EQ(ps_.velocity[2], c.speed) << c.gravity << " " << c.pmTime;
    EXPECT_FALSE(std::isnan(ps_.velocity[2]));
    EXPECT_EQ(ps_.jumpTime, 12345);
    EXPECT_EQ(ps_.groundEntityNum, ENTITYNUM_NONE);
    EXPECT_EQ(pml_.walking + pml_.groundPlane + pml_.nearGround, 0);
    EXPECT_EQ(ps_.pm_time, 0);
    EXPECT_TRUE(ps_.pm_flags & PMF_JUMPING);
    EXPECT_EQ(ps_.sprintState.sprintButtonUpRequired, 0);
    EXPECT_EQ(ps_.aimSpreadScale, 255.0f) << "230 + 64, limited";
  }
  EXPECT_NEAR(std::sqrt(62400.0f), 249.8f, 0.01f);
  // Turns the weakened speed back into a height, v squared / (2 x gravity), to tie the table's
  // literal to 39 / 2.5.
  EXPECT_NEAR(24960.0f / 1600.0f, 15.6f, 1e-4f);
}

TEST_F(JumpTest, AFullJumpRisesToItsHeightAndLandsWithTheLongSlowdown) {
  LookAt(0, 0);
  Run(1, 50, BUTTON_JUMP);
  // One 50 ms step at gravity 800 takes 40 off the 249.8, leaving about 210.
  EXPECT_GT(ps_.velocity[2], 200.0f);
  EXPECT_EQ(ps_.jumpTime, 10050);
  float top = 0.0f;
  // The first pass runs regardless of the ground state. A flight of 2 x 249.8 / 800 is about 625
  // ms, so 30 steps of 25 ms are enough, and the bound ends the loop if the player never lands.
  for (int i = 0; i < 30 && (i == 0 || ps_.groundEntityNum == ENTITYNUM_NONE); ++i) {
    Run(1, 25, BUTTON_JUMP);  // held all the way: no second jump on landing
    top = std::max(top, ps_.origin[2]);
  }
  EXPECT_NEAR(top, 39.0f, 1.5f);
  ASSERT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  // More than 500 ms have passed since the jump, so the interval rule no longer refuses; only the
  // button held from the last command does.
  Run(1, 25, BUTTON_JUMP);
  EXPECT_EQ(ps_.velocity[2], 0.0f) << "still held: no jump";
  EXPECT_TRUE(ps_.pm_flags & PMF_JUMPING);
  EXPECT_GT(ps_.pm_time, 1700) << "landed near the jump's height: the 1800 ms slowdown";
  // The released step is needed: without it the previous command still holds the button and the
  // next press is ignored.
  Run(1, 25, 0);
  Run(1, 25, BUTTON_JUMP);
  EXPECT_GT(ps_.velocity[2], 100.0f) << "released and pressed again";
  // pm_time is still at least 1700 here, so the friction factor is 2.5 and the jump starts near
  // 158 instead of 249.8, less one step of gravity.
  EXPECT_LT(ps_.velocity[2], 200.0f) << "weakened by the running slowdown";
}

TEST_F(JumpTest, JumpingOntoTheBoxClimbsItAndGivesTheShortSlowdown) {
  using namespace stancemaps;
  Reset(BOX_X - 60 - 16, BOX_Y, 0);
  LookAt(0, 0);
  ps_.velocity[0] = 190;
  Run(1, 50, BUTTON_JUMP, 127);
  for (int i = 0; i < 40 && ps_.groundEntityNum == ENTITYNUM_NONE; ++i) Run(1, 25, BUTTON_JUMP, 127);
  ASSERT_EQ(ps_.groundEntityNum, ENTITYNUM_WORLD);
  EXPECT_NEAR(ps_.origin[2], BOX_TOP, 0.5f) << "the jump's step climbed the box";
  // Touching down does not set the slowdown's time; the first walking step does, so pm_time is
  // read only after this extra step.
  Run(1, 25, BUTTON_JUMP, 127);  // the first walk on the box
  EXPECT_LE(ps_.pm_time, 1200) << "landed 20 above the jump: 1200 ms";
  EXPECT_GT(ps_.pm_time, 1000);
}

// Each row departs from the standing one in a single condition, so a wrong answer points at the
// rule that broke. The interval is inclusive: 499 ms refuses, 500 ms allows.
TEST_F(JumpTest, ChecksRefuseStancesStatesHeldButtonsAndShortIntervals) {
  const struct {
    const char *what;
    int viewHeight;
    int pmFlags;
    int pmType;
    int sinceLastJump;
    int oldButtons;
    bool jumps;
  } cases[] = {
      {"standing", 60, 0, PM_NORMAL, 5000, 0, true},
      {"crouched", 40, 0, PM_NORMAL, 5000, 0, false},
      {"prone", 11, 0, PM_NORMAL, 5000, 0, false},
      {"jumping forbidden", 60, PMF_NO_JUMP, PM_NORMAL, 5000, 0, false},
      {"held after spawning", 60, PMF_RESPAWNED, PM_NORMAL, 5000, 0, false},
      {"mantling", 60, PMF_MANTLE, PM_NORMAL, 5000, 0, false},
      {"dead", 60, 0, PM_DEAD, 5000, 0, false},
      {"499 ms after the last jump", 60, 0, PM_NORMAL, 499, 0, false},
      {"500 ms after the last jump", 60, 0, PM_NORMAL, 500, 0, true},
      {"held from the last command", 60, 0, PM_NORMAL, 5000, BUTTON_JUMP, false},
  };
  for (const auto &c : cases) {
    Reset();
    ps_.viewHeightTarget = c.viewHeight;
    ps_.pm_flags = c.pmFlags;
    ps_.pm_type = c.pmType;
    cmd_.serverTime = 20000;
    cmd_.buttons = BUTTON_JUMP;
    ps_.jumpTime = 20000 - c.sinceLastJump;
    oldcmd_.buttons = c.oldButtons;
    // Comes after the buttons and times are filled in, because Jump_Check reads the command that
    // pm_ holds.
    Direct();
    EXPECT_EQ(Jump_Check(&pm_, &pml_), c.jumps) << c.what;
    if (c.oldButtons) {
      EXPECT_FALSE(pm_.cmd.buttons & BUTTON_JUMP) << "a held button is taken off the command";
    }
  }
  Reset();
  cmd_.serverTime = 20000;
  Direct();
  EXPECT_FALSE(Jump_Check(&pm_, &pml_)) << "no button";
}

// Both rows are chosen so that a wrapped 32-bit difference gives the opposite answer. The first
// would wrap to -201 and refuse a jump that is long overdue; the second would wrap to 601 and pass
// the 500 ms rule although the jump time lies far ahead.
TEST_F(JumpTest, TheIntervalSinceAJumpAcrossTheIntRangeIsFarAway) {
  // A server's state may carry any jump time: far behind allows a jump, far ahead does not.
  const struct {
    const char *what;
    int serverTime;
    int jumpTime;
    bool jumps;
  } cases[] = {
      {"the last jump at the int's least, now near its end", INT_MAX - 100, INT_MIN + 100, true},
      {"the last jump near the int's end, now past the wrap", INT_MIN + 300, INT_MAX - 300, false},
  };
  for (const auto &c : cases) {
    Reset();
    cmd_.serverTime = c.serverTime;
    cmd_.buttons = BUTTON_JUMP;
    ps_.jumpTime = c.jumpTime;
    Direct();
    EXPECT_EQ(Jump_Check(&pm_, &pml_), c.jumps) << c.what;
  }
  // On a ladder the speed is held at 0 for half a second after a jump near the int's end.
  ps_.pm_flags = PMF_LADDER;
  ps_.velocity[2] = 12.0f;
  // Adding 500 to this time passes INT_MAX, so the end of the hold cannot be worked out in a plain
  // int. The two calls fall 50 and 100 ms after the jump, both inside the half second.
  ps_.jumpTime = INT_MAX - 100;
  EXPECT_EQ(BG_GetPlayerSpeed(&ps_, INT_MAX - 50), 0.0f);
  EXPECT_EQ(BG_GetPlayerSpeed(&ps_, INT_MAX), 0.0f);
}

// With PMF_JUMPING set and pm_time 0, the first ground step picks the slowdown by the height
// gained since jumpOriginZ: 10 up gives 0.65 and 1800 ms, 20 up gives 0.5 and 1200 ms. While it is
// running, the speed is not cut again. A time above 1800 ends it, yet that call still returns and
// applies 0.65.
TEST_F(JumpTest, TheSlowdownAfterLandingAndItsFrictionFactor) {
  const struct {
    const char *what;
    int pmTime;
    float originZ;
    bool enabled;
    float factor;
    int pmTimeAfter;
    bool stillSlowed;
  } cases[] = {
      {"first ground step, landed low", 0, 10, true, 0.65f, 1800, true},
      {"first ground step, landed 20 up", 0, 20, true, 0.5f, 1200, true},
      {"running", 900, 0, true, 1.0f, 900, true},
      {"past its end", 1801, 0, true, 0.65f, 1801, false},
      {"disabled", 0, 10, false, 0.65f, 1800, true},
  };
  for (const auto &c : cases) {
    Reset();
    Dvar_SetBool(jump_slowdownEnable, c.enabled);
    ps_.pm_flags = PMF_JUMPING;
    ps_.pm_time = c.pmTime;
    ps_.jumpOriginZ = 0.0f;
    ps_.origin[2] = c.originZ;
    Vec3Set(ps_.velocity, 100, -40, 0);
    EXPECT_FLOAT_EQ(Jump_ApplySlowdown(&ps_), c.factor) << c.what;
    EXPECT_EQ(ps_.pm_time, c.pmTimeAfter) << c.what;
    EXPECT_EQ((ps_.pm_flags & PMF_JUMPING) != 0, c.stillSlowed) << c.what;
    // Switching the slowdown off leaves the velocity alone, but the returned factor and the timer
    // are the same as when it is on.
    EXPECT_FLOAT_EQ(ps_.velocity[0], c.enabled ? 100 * c.factor : 100) << c.what;
    EXPECT_FLOAT_EQ(ps_.velocity[1], c.enabled ? -40 * c.factor : -40) << c.what;
  }
  // The factor grows with the time left, 1 + 1.5 x pm_time / 1700, and stays at 2.5 from 1700 to
  // 1800. Above 1800 it falls to 1 and the call also clears the jump state, as checked below.
  const struct {
    int pmTime;
    bool enabled;
    float factor;
  } friction[] = {{0, true, 1.0f},    {850, true, 1.0f + 850 * 0.00088235294f},
                  {1700, true, 2.5f}, {1800, true, 2.5f},
                  {1801, true, 1.0f}, {1000, false, 1.0f}};
  for (const auto &f : friction) {
    Reset();
    Dvar_SetBool(jump_slowdownEnable, f.enabled);
    ps_.pm_flags = PMF_JUMPING;
    ps_.pm_time = f.pmTime;
    ps_.jumpOriginZ = 5;
    EXPECT_FLOAT_EQ(Jump_GetSlowdownFriction(&ps_), f.factor) << f.pmTime;
    if (f.pmTime > 1800) {
      EXPECT_FALSE(ps_.pm_flags & PMF_JUMPING) << "ended";
      EXPECT_EQ(ps_.jumpOriginZ, 0.0f);
    }
  }
}

// The push follows the view flattened to the horizontal and scaled to 128. A view into the ladder
// is mirrored at its face: (-0.707, 0.707) becomes (0.707, 0.707), or 90.5 on each axis. A view
// already pointing away is kept, and flattening (0.6, 0, -0.8) first gives the full 128 rather
// than 76.8.
TEST_F(JumpTest, APushOffALadderGoesAwayFromIt) {
  const struct {
    const char *what;
    float forward[3];
    float velocity[2];
  } cases[] = {
      {"facing the ladder", {-1, 0, 0}, {128, 0}},
      {"facing it at 45 degrees", {-0.70710678f, 0.70710678f, 0}, {90.50967f, 90.50967f}},
      {"looking away, down", {0.6f, 0, -0.8f}, {128, 0}},
  };
  for (const auto &c : cases) {
    Reset();
    Vec3Set(ps_.vLadderVec, 1, 0, 0);  // the ladder faces +x
    ps_.pm_flags = PMF_LADDER;
    Vec3Set(ps_.velocity, 0, 0, 200);
    Direct();
    // Must follow Direct, which zeroes pml_ and would wipe the view direction.
    Vec3Copy(c.forward, pml_.forward);
    Jump_PushOffLadder(&ps_, &pml_);
    EXPECT_NEAR(ps_.velocity[0], c.velocity[0], 1e-3f) << c.what;
    EXPECT_NEAR(ps_.velocity[1], c.velocity[1], 1e-3f) << c.what;
    EXPECT_FLOAT_EQ(ps_.velocity[2], 150.0f) << c.what;
    EXPECT_FALSE(ps_.pm_flags & PMF_LADDER) << c.what;
  }
}

TEST_F(JumpTest, AJumpOnTheLadderOfTheRoomPushesOffWithTheWoodEvent) {
  using namespace stancemaps;
  Reset(LADDER_FACE_X + 16, LADDER_Y, 0);
  LookAt(0, 180);
  for (int i = 0; i < 20 && !(ps_.pm_flags & PMF_LADDER); ++i) Run(1, 50, 0, 127);
  ASSERT_TRUE(ps_.pm_flags & PMF_LADDER);
  Run(4, 50, 0, 127);  // climb off the floor
  // Puts the last jump far in the past, so the 500 ms interval cannot refuse this one.
  ps_.jumpTime = 0;
  // Remembered so that only events added by the jump step count.
  const int before = ps_.eventSequence;
  Run(1, 50, BUTTON_JUMP, 127);
  EXPECT_TRUE(HasEvent(before, EV_JUMP, 21));
  EXPECT_FALSE(ps_.pm_flags & PMF_LADDER);
  // Straight back from the ladder at 128, less the air move's pull of the forward move that step.
  EXPECT_GT(ps_.velocity[0], 100.0f);
  EXPECT_LE(ps_.velocity[0], 128.0f);
  EXPECT_EQ(ps_.velocity[1], 0.0f);
}

// The surface type sits in the flags from bit 20 up, so 5 << 20 reports 5. The ladder's 21 and the
// water's 20 take precedence over that type, while type 0 on dry ground and the 0x2000 flag add no
// event.
TEST_F(JumpTest, JumpEventsCarryTheGroundsSurface) {
  const struct {
    const char *what;
    int surfaceFlags;
    int waterLevel;
    int pmFlags;
    int parm;  // -1 no event
  } cases[] = {
      {"on a ladder", 5 << 20, 0, PMF_LADDER, 21},
      {"no footsteps", (5 << 20) | 0x2000, 0, 0, -1},
      {"surface 5", 5 << 20, 0, 0, 5},
      {"surface 30", 30 << 20, 0, 0, 30},
      {"default surface", 0, 0, 0, -1},
      {"in water", 0, 1, 0, 20},
      {"in water over surface 5", 5 << 20, 2, 0, 20},
  };
  for (const auto &c : cases) {
    Reset();
    ps_.waterLevel = c.waterLevel;
    ps_.pm_flags = c.pmFlags;
    pml_ = {};
    pml_.groundTrace.surfaceFlags = c.surfaceFlags;
    Jump_AddSurfaceEvent(&ps_, &pml_);
    if (c.parm < 0) {
      EXPECT_EQ(ps_.eventSequence, 0) << c.what;
    } else {
      ASSERT_EQ(ps_.eventSequence, 1) << c.what;
      EXPECT_EQ(ps_.events[0], EV_JUMP) << c.what;
      EXPECT_EQ(ps_.eventParms[0], c.parm) << c.what;
    }
  }
}

// The room left is jumpOriginZ + 39 - z, and the upward speed may not exceed sqrt(2 x gravity x
// room): at z 30 that is sqrt(14400) = 120. With less than 0.1 of room the speed becomes 0, even
// when the player was already falling at -20.
TEST_F(JumpTest, TheApexLimitsTheVerticalSpeedAfterAStep) {
  const struct {
    int gravity;
    float originZ;
    float velocity;
    float limited;
  } cases[] = {
      {800, 30, 200, 120},    // 9 units of room: sqrt(800 * 9 * 2)
      {800, 30, 50, 50},      // slower than the limit: kept
      {800, 38.95f, 200, 0},  // less than 0.1 of room
      {800, 45, -20, 0},      // above the apex
      {0, 30, 200, 0},        // no gravity: no rise left
      {-800, 30, 200, 0},     // no root of a negative number
  };
  for (const auto &c : cases) {
    Reset();
    ps_.gravity = c.gravity;
    ps_.jumpOriginZ = 0;
    ps_.origin[2] = c.originZ;
    ps_.velocity[2] = c.velocity;
    Direct();
    Jump_ClampVelocity(&pm_, ps_.origin);
    EXPECT_FLOAT_EQ(ps_.velocity[2], c.limited) << c.gravity << " " << c.originZ;
  }
}

TEST_F(JumpTest, TheJumpRulesRegisterTheirDvars) {
  const struct {
    const char *name;
    float value;
    int flags;
  } rows[] = {{"jump_height", 39, 0x180},         {"jump_stepSize", 18, 0x180},  {"jump_slowdownEnable", 1, 0x180},
              {"jump_ladderPushVel", 128, 0x180}, {"jump_spreadAdd", 64, 0x180}, {"player_push_enabled", 1, 0x80}};
  for (const auto &r : rows) {
    const dvar_t *d = Dvar_FindVar(r.name);
    // Stops the test on a missing dvar, since the lines below dereference the pointer.
    ASSERT_NE(d, nullptr) << r.name;
    EXPECT_EQ(d->flags, r.flags) << r.name;
    // Bool dvars keep their value in a different member from the float ones, so they are turned
    // into 1 or 0 to share the table's one value column.
    const float v = d->type == DVAR_TYPE_BOOL ? (d->current.enabled ? 1.0f : 0.0f) : d->current.value;
    EXPECT_EQ(v, r.value) << r.name;
  }
}

}  // namespace
