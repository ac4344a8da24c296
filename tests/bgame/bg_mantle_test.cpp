// Mantling on a map of marked walls: "available" every step in front of a wall, the row chosen by
// the ledge's height, climbing over versus onto, the refusals (crouched, too high, no room to
// crouch, unmarked), the view cap, the exact end point at any step length, the animation list's
// errors, and weapon mount spots on ledges and lying prone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "bgame/bg_animation.h"
#include "bgame/bg_weapons_local.h"
#include "cgame/cgame_public.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/drop_error.h"
#include "fixtures/mantle_fixture.h"
#include "fixtures/map_fixture.h"
#include "fixtures/move_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "modelwriter/modelwriter.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::MantleLane;

// Animation records intern their names in the server's script strings.
void StartScriptStrings() {
  // Many tests call this in one process, so the pools are set up just when the server instance has
  // none yet.
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
}

// These bits belong to two different words: the first two are read from mantleState.flags,
// EF_MANTLE from the player's eFlags.
constexpr int MANTLE_AVAILABLE = 0x10;
constexpr int MANTLE_FINISHED = 0x80;
constexpr int EF_MANTLE = 0x8000;
// Traces stop this far off a surface: the ledge point, and so the end point, sits above the top.
constexpr float SURFACE_GAP = 0.125f;
// A climb onto a 40 unit wall ends with the origin at 40.125, and a climb over it ends 18 lower,
// at 22.125.
constexpr float LEDGE_TOP = 40.0f + SURFACE_GAP;

// Facing makes a settled player, Move sends him one command, and MantleThrough repeats Move until
// the climb is over. All three share time_ and last_, so a test that wants to replay a moment must
// put both back, not just the player state.
class MantleTest : public ::testing::Test {
 protected:
  MantleTest() : world_(fixtures::MantleMap(), "mantle_walls") {}
  void SetUp() override {
    if (!Dvar_FindVar("mantle_enable")) BG_RegisterDvars();
    StartScriptStrings();
    fixtures::WriteMantleAnims();
    // The list is built once and then kept, so an old one has to be dropped before
    // Mantle_CreateAnims will read the files just written.
    Mantle_ForgetAnims();
    Mantle_CreateAnims(XModelHunkAlloc);
  }
  void TearDown() override {
    // The list's memory comes from the hunk of this test's world, so the pointer must not outlive
    // the test. The dvars are process-wide too, and go back to the defaults that the MantleDvars
    // test lists.
    Mantle_ForgetAnims();
    Dvar_SetFloatByName("mantle_view_yawcap", 60.0f);
    Dvar_SetFloatByName("mantle_check_angle", 60.0f);
    Dvar_SetBoolByName("mantle_debug", false);
    Dvar_SetBoolByName("prone_bipod_enable", false);
  }
  // A player standing still in front of the lane's wall, facing it, on the floor.
  player_state_t Facing(const MantleLane &lane, float x = fixtures::MANTLE_START_X) {
    player_state_t ps = {};
    // The player, the previous command and the fixture's clock start at the same time, so the
    // first Move lasts its own msec and not the whole time since zero.
    ps.commandTime = time_;
    ps.groundEntityNum = ENTITYNUM_NONE;
    ps.viewHeightTarget = 60;
    ps.viewHeightCurrent = 60;
    ps.speed = 190;
    ps.gravity = 800;
    ps.moveSpeedScaleMultiplier = 1.0f;
    ps.cursorHintEntIndex = ENTITYNUM_NONE;
    ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
    Vec3Set(ps.origin, x, lane.y, 0.25f);
    last_ = {};
    last_.serverTime = time_;
    // Three idle commands let him settle from the 0.25 he is placed at and advance time_ by 150
    // ms. Fields set by hand must be set after this call, since the state starts from zero here.
    for (int i = 0; i < 3; ++i) Move(&ps, 0);
    return ps;
  }
  // One command through the server's client think.
  void Move(player_state_t *ps, int buttons, int msec = 50, float yaw = 0.0f) {
    usercmd_t cmd = {};
    // The clock moves first and the command carries the new time, so the step's length is the
    // difference from last_.
    cmd.serverTime = time_ += msec;
    cmd.buttons = buttons;
    // Degrees become a 16 bit angle: 90 gives 16384, and -120 gives -21845, which the mask wraps
    // to 43691.
    cmd.angles[1] = static_cast<int>(std::lround(yaw * 65536.0f / 360.0f)) & 0xffff;
    G_ClientMoveThink(0, ps, &cmd, &last_);
    last_ = cmd;
  }
  // Jumps and moves until the mantle ends; the number of commands.
  int MantleThrough(player_state_t *ps, int msec = 50, float yaw = 0.0f) {
    // Jump is pressed in the first command alone, and that command is counted. If no mantle starts
    // the result is 1; the limit of 200 ends the loop should a mantle never finish.
    Move(ps, BUTTON_JUMP, msec, yaw);
    int commands = 1;
    while ((ps->pm_flags & PMF_MANTLE) && commands < 200) {
      Move(ps, 0, msec, yaw);
      ++commands;
    }
    return commands;
  }

  fixtures::MovementWorld world_;
  int time_ = 1000;
  usercmd_t last_ = {};
};

TEST_F(MantleTest, AMarkedWallIsAvailableEveryStepAndJumpClimbsOntoItsLedge) {
  player_state_t ps = Facing(fixtures::LANE_ON_40);
  for (int i = 0; i < 5; ++i) {
    // No button is pressed: being available is reported without starting the climb, which waits
    // for the jump below.
    Move(&ps, 0);
    EXPECT_TRUE(ps.mantleState.flags & MANTLE_AVAILABLE) << i;
    EXPECT_FALSE(ps.pm_flags & PMF_MANTLE);
  }
  Move(&ps, BUTTON_JUMP);
  ASSERT_TRUE(ps.pm_flags & PMF_MANTLE);
  EXPECT_TRUE(ps.eFlags & EF_MANTLE);
  EXPECT_EQ(ps.mantleState.transIndex, 3);  // the 39 climb for a 40 ledge
  // Bit 0x1 is the one a climb over sets. It is clear here and 0x2 is set, while the wall with
  // blocked room behind it, in a later test, sets neither.
  EXPECT_EQ(ps.mantleState.flags & 0x3, 0x2);
  EXPECT_NEAR(ps.mantleState.yaw, 0.0f, 1e-4f);
  while (ps.pm_flags & PMF_MANTLE) Move(&ps, 0);
  EXPECT_TRUE(ps.mantleState.flags & MANTLE_FINISHED);
  // The animation of this row travels 16 forward and 39 up, but the end height is the ledge's own
  // 40.125. Adding the animation's rise to the floor height would stop about a unit short.
  EXPECT_NEAR(ps.origin[0], fixtures::MANTLE_START_X + 16.0f, 1e-3f);
  EXPECT_NEAR(ps.origin[1], fixtures::LANE_ON_40.y, 1e-3f);
  EXPECT_NEAR(ps.origin[2], LEDGE_TOP, 1e-3f);
}

TEST_F(MantleTest, TheMantleEndsOnItsEndPointAtAnyStepLength) {
  // The climb lasts 500 ms. Steps of 50 reach that exactly; the others run past it, 7 by 4 ms, 16
  // by 12, and 33 and 66 by 28, and must still stop on the same point.
  for (int msec : {7, 16, 33, 50, 66}) {
    player_state_t ps = Facing(fixtures::LANE_ON_40);
    Move(&ps, 0, msec);
    MantleThrough(&ps, msec);
    EXPECT_FALSE(ps.pm_flags & PMF_MANTLE) << msec;
    EXPECT_NEAR(ps.origin[0], fixtures::MANTLE_START_X + 16.0f, 1e-4f) << msec;
    EXPECT_NEAR(ps.origin[1], fixtures::LANE_ON_40.y, 1e-4f) << msec;
    EXPECT_NEAR(ps.origin[2], LEDGE_TOP, 1e-4f) << msec;
  }
}

TEST_F(MantleTest, ATimerAtTheIntsEndHasEndedTheMantle) {
  // A server's state may carry any timer: one past the duration has ended.
  player_state_t ps = Facing(fixtures::LANE_ON_40);
  Move(&ps, BUTTON_JUMP);
  ASSERT_TRUE(ps.pm_flags & PMF_MANTLE);
  // The copy is climbed to its normal end to learn the timer a finished mantle holds. The clock
  // and last command are then put back, so the original goes on from the same instant.
  player_state_t through = ps;
  const int time = time_;
  const usercmd_t last = last_;
  while (through.pm_flags & PMF_MANTLE) Move(&through, 0);
  time_ = time;
  last_ = last;
  // The next 50 ms step would carry this timer 40 past the largest int, so a plain sum would wrap
  // to a negative time and look like a climb not yet begun.
  ps.mantleState.timer = INT_MAX - 10;
  Move(&ps, 0);
  EXPECT_FALSE(ps.pm_flags & PMF_MANTLE);
  EXPECT_TRUE(ps.mantleState.flags & MANTLE_FINISHED);
  EXPECT_EQ(ps.mantleState.timer, through.mantleState.timer) << "held at the duration";
}

TEST_F(MantleTest, AClimbOfATinyFrameRateLastsTheLongestTime) {
  // A fast file's frame rate may be any float: a tiny one gives a length past the int's end.
  XAnimRecord *up = Mantle_GetAnims()->entries[4].parts;  // mp_mantle_up_39
  ASSERT_NE(up, nullptr);
  const float rate = up->framerate;
  // At this rate even one frame lasts 1e33 ms, while an int ends near 2.1e9, so the length has to
  // be held at the limit before it becomes an int. The rate is changed in the loaded record itself
  // and put back at the end.
  up->framerate = 1e-30f;
  player_state_t ps = Facing(fixtures::LANE_ON_40);
  Move(&ps, BUTTON_JUMP);
  ASSERT_TRUE(ps.pm_flags & PMF_MANTLE);
  ASSERT_EQ(ps.mantleState.transIndex, 3);
  Move(&ps, 0);
  EXPECT_TRUE(ps.pm_flags & PMF_MANTLE) << "still climbing";
  // The jump command already counts towards the timer: 50 ms from it and 50 from the next one.
  EXPECT_EQ(ps.mantleState.timer, 100);
  up->framerate = rate;
}

TEST_F(MantleTest, TheRowIsTheClosestLedgeHeightAndTiesTakeTheFirst) {
  // A lane's height need not match a row exactly: the 40 wall takes the 39 climb, since the
  // nearest row wins.
  const struct {
    MantleLane lane;
    int row;
  } cases[] = {{fixtures::LANE_ON_57, 0},
               {fixtures::LANE_ON_50, 1},
               {fixtures::LANE_ON_40, 3},
               {fixtures::LANE_ON_34, 4},
               {fixtures::LANE_ON_20, 6}};
  for (const auto &c : cases) {
    player_state_t ps = Facing(c.lane);
    Move(&ps, BUTTON_JUMP);
    ASSERT_TRUE(ps.pm_flags & PMF_MANTLE) << c.lane.height;
    EXPECT_EQ(ps.mantleState.transIndex, c.row) << c.lane.height;
  }
  // A height of 30 is the tie: rows 4 and 5 are equally near and the lower index is kept. Heights
  // beyond either end of the table, such as 100 and -5, take the end row and are not refused here.
  EXPECT_EQ(Mantle_FindTransition(30.0f), 4);
  EXPECT_EQ(Mantle_FindTransition(100.0f), 0);
  EXPECT_EQ(Mantle_FindTransition(-5.0f), 6);
}

TEST_F(MantleTest, AWallWithRoomBehindIsClimbedOverAndOneWithoutIsClimbedOnto) {
  player_state_t over = Facing(fixtures::LANE_OVER_40);
  Move(&over, BUTTON_JUMP);
  ASSERT_TRUE(over.pm_flags & PMF_MANTLE);
  EXPECT_TRUE(over.mantleState.flags & 0x1);
  // The weapon stays out only for the low climb over; this one puts it away.
  EXPECT_TRUE(Mantle_IsWeaponInactive(&over));
  // Starts at one because the jump command has already moved the mantle's timer.
  int steps = 1;
  while (over.pm_flags & PMF_MANTLE) {
    Move(&over, 0);
    ++steps;
  }
  EXPECT_EQ(steps, 17);  // 500 ms up and 366 ms over in 50 ms steps
  // The two parts add up: 16 forward in the up part and 31 in the over part, which also drops 18
  // from the ledge to 22.125.
  EXPECT_NEAR(over.origin[0], fixtures::MANTLE_START_X + 16.0f + 31.0f, 1e-3f);
  EXPECT_NEAR(over.origin[2], LEDGE_TOP - 18.0f, 1e-3f);
  EXPECT_TRUE(over.mantleState.flags & 0x8);  // stands after it

  player_state_t onto = Facing(fixtures::LANE_OVER_BLOCKED);
  MantleThrough(&onto);
  // With no room behind, the over part is left out, so neither low bit is set and he stops 16
  // forward on top of the wall.
  EXPECT_EQ(onto.mantleState.flags & 0x3, 0);
  EXPECT_NEAR(onto.origin[0], fixtures::MANTLE_START_X + 16.0f, 1e-3f);
  EXPECT_NEAR(onto.origin[2], LEDGE_TOP, 1e-3f);
}

TEST_F(MantleTest, TheBodyPlaysTheUpPartThenTheOverPart) {
  fixtures::AnimScriptFiles anims(true);
  fixtures::WriteSnippetContent(anims);
  // The two mantle events are given different animations, so the index in legsAnim tells which
  // part of the climb the body is playing.
  anims.Script("animations\nstate COMBAT\n{\n"
               "  mantle_up_39\n  {\n    default\n    {\n      both pb_climb_up\n    }\n  }\n"
               "  mantle_over_mid\n  {\n    default\n    {\n      both pb_jump\n    }\n  }\n"
               "}\n");
  anim_script_data_t *block = anims.NewBlock(true);
  ASSERT_EQ(anims.Load(block), "");
  player_state_t ps = Facing(fixtures::LANE_OVER_40);
  Move(&ps, BUTTON_JUMP);
  ASSERT_TRUE(ps.pm_flags & PMF_MANTLE);
  ASSERT_EQ(ps.mantleState.transIndex, 3);
  Move(&ps, 0);
  // The toggle bit is masked off, as the comparison is about the animation's index alone.
  EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, fixtures::AnimIndex("pb_climb_up"));
  while ((ps.pm_flags & PMF_MANTLE) && ps.mantleState.timer <= 500) Move(&ps, 0);
  // The loop above leaves at a timer of 550, the first 50 ms step past the 500 ms up part.
  EXPECT_EQ(ps.legsAnim & ~ANIM_TOGGLEBIT, fixtures::AnimIndex("pb_jump"));
}

TEST_F(MantleTest, RefusalsNameTheirReason) {
  // The reason for a refusal is visible only as debug text, so this dvar must be on for the
  // messages to be captured.
  Dvar_SetBoolByName("mantle_debug", true);
  const struct {
    const char *what;
    MantleLane lane;
    // The "too far" case uses the marked wall from farther back; it gives the same message as an
    // unmarked wall, because no mantle surface is found either way.
    float x;
    int eFlags;
    const char *message;
  } cases[] = {
      {"crouched", fixtures::LANE_ON_40, fixtures::MANTLE_START_X, 0x4, "Mantle Failed: Player not standing"},
      {"too high", fixtures::LANE_ON_80, fixtures::MANTLE_START_X, 0, "Mantle Failed: Forward movement is blocked"},
      {"low ceiling", fixtures::LANE_LOW_CEILING, fixtures::MANTLE_START_X, 0,
       "Mantle Failed: Player can't fit crouched on ledge"},
      {"unmarked", fixtures::LANE_PLAIN, fixtures::MANTLE_START_X, 0, "Mantle Failed: No mantle surface found"},
      {"too far", fixtures::LANE_ON_40, 40.0f, 0, "Mantle Failed: No mantle surface found"},
  };
  for (const auto &c : cases) {
    player_state_t ps = Facing(c.lane, c.x);
    player_move_t pm;
    fixtures::StartPlayerMove(&pm, &ps);
    // pm refers to ps and holds no copy, so a flag set after StartPlayerMove still reaches the
    // check. It can't be set earlier, as Facing starts from a cleared state.
    ps.eFlags |= c.eFlags;
    // Jump is held so that the missing PMF_MANTLE below proves a refusal, and not just that nobody
    // asked to climb.
    pm.cmd.buttons = BUTTON_JUMP;
    player_move_locals_t pml = {};
    pml.msec = 50;
    const std::string printed = fixtures::Printed([&] { Mantle_Check(&pm, &pml); });
    EXPECT_NE(printed.find(c.message), std::string::npos) << c.what << ": " << printed;
    EXPECT_EQ(printed.find("Mantle available!"), std::string::npos) << c.what;
    EXPECT_FALSE(ps.pm_flags & PMF_MANTLE) << c.what;
  }
  // Turned away from the wall by more than the angle allowed.
  Dvar_SetFloatByName("mantle_check_angle", 30.0f);
  player_state_t ps = Facing(fixtures::LANE_ON_40);
  player_move_t pm;
  fixtures::StartPlayerMove(&pm, &ps);
  // Written straight into the state after Facing, whose own commands look along yaw 0.
  ps.viewangles[1] = 40.0f;
  player_move_locals_t pml = {};
  const std::string printed = fixtures::Printed([&] { Mantle_Check(&pm, &pml); });
  EXPECT_NE(printed.find("Mantle Failed: Player is not facing mantle surface"), std::string::npos) << printed;
}

TEST_F(MantleTest, TheViewYawStaysWithinTheCapAndACapOfZeroPinsIt) {
  player_state_t ps = Facing(fixtures::LANE_ON_40);
  Move(&ps, BUTTON_JUMP);
  ASSERT_TRUE(ps.pm_flags & PMF_MANTLE);
  // A yaw of 30 lies inside the cap of 60; the other three ask for more on either side and have to
  // be held.
  for (float yaw : {30.0f, 90.0f, 170.0f, -120.0f}) {
    Move(&ps, 0, 16, yaw);
    EXPECT_LE(std::fabs(BG_AngleNormalize180(ps.viewangles[1] - ps.mantleState.yaw)), 60.0f + 1e-3f) << yaw;
  }
  player_state_t capped = {};
  capped.mantleState.yaw = 10.0f;
  capped.viewangles[1] = 100.0f;
  Mantle_CapView(&capped);
  // The view at 100 is 90 away from the mantle's yaw of 10, so a cap of 60 leaves it at 10 + 60 =
  // 70. The 30 taken off also goes into delta_angles, so that later commands are turned by the
  // same amount.
  EXPECT_NEAR(capped.viewangles[1], 70.0f, 1e-4f);
  EXPECT_NEAR(capped.delta_angles[1], -30.0f, 1e-4f);
  Dvar_SetFloatByName("mantle_view_yawcap", 0.0f);
  capped.viewangles[1] = 100.0f;
  // Cleared so that the value checked below is the correction of this call alone.
  capped.delta_angles[1] = 0.0f;
  Mantle_CapView(&capped);
  EXPECT_NEAR(capped.viewangles[1], 10.0f, 1e-4f);
  EXPECT_NEAR(capped.delta_angles[1], -90.0f, 1e-4f);
  // A tiny cap, which a server may send, ends as well: the view keeps to the cap's side of the yaw.
  for (float cap : {1e-30f, 1e-3f}) {
    Dvar_SetFloatByName("mantle_view_yawcap", cap);
    capped.viewangles[1] = 100.0f;
    capped.delta_angles[1] = 0.0f;
    Mantle_CapView(&capped);
    EXPECT_NEAR(capped.viewangles[1], 10.0f + cap, 1e-4f) << cap;
    // The correction is not the whole turn of about -90 here, but lies below zero and within one
    // cap of it. The -30 for a cap of 60 fits the same range; a cap of zero is the case that gets
    // the full -90.
    EXPECT_GE(capped.delta_angles[1], -cap) << cap;
    EXPECT_LT(capped.delta_angles[1], 0.0f) << cap;
  }
}

TEST(MantleDvars, TheMantleAndBipodDvarsRegisterWithTheirDefaultsAndRanges) {
  BG_RegisterDvars();
  const struct {
    const char *name;
    float value, min, max;  // bools: value only
    bool isBool;
  } rows[] = {
      {"mantle_enable", 1, 0, 0, true},
      {"mantle_debug", 0, 0, 0, true},
      {"mantle_check_range", 20, 0, 128, false},
      {"mantle_check_radius", 0.1f, 0, 15, false},
      {"mantle_check_angle", 60, 0, 180, false},
      {"mantle_view_yawcap", 60, 0, 180, false},
      {"vehicle_push_during_mantle", 1, 0, 0, true},
      {"prone_bipod_enable", 0, 0, 0, true},
  };
  // The table must cover the whole set: a dvar added to the mantle group fails here until it has a
  // row.
  ASSERT_EQ(std::size(rows), static_cast<size_t>(BG_MANTLE_DVAR_COUNT));
  for (const auto &r : rows) {
    const dvar_t *dvar = Dvar_FindVar(r.name);
    ASSERT_NE(dvar, nullptr) << r.name;
    EXPECT_EQ(dvar->flags, 0x180) << r.name;
    if (r.isBool) {
      // The reset value is compared, not the current one, so settings changed by other tests don't
      // matter. A bool has no range, and its min and max columns go unread.
      EXPECT_EQ(dvar->reset.enabled, r.value != 0.0f) << r.name;
    } else {
      EXPECT_FLOAT_EQ(dvar->reset.value, r.value) << r.name;
      EXPECT_FLOAT_EQ(dvar->domain.value.min, r.min) << r.name;
      EXPECT_FLOAT_EQ(dvar->domain.value.max, r.max) << r.name;
    }
  }
}

TEST(MantleAnims, AWrongRootMotionOrNoLengthIsADropErrorAtListBuild) {
  // The first three rows each spoil one axis and keep the other two right, so the message must
  // name that axis. The last has a single frame and no motion at all, yet the missing length is
  // what gets reported.
  const struct {
    const char *anim;
    std::array<float, 3> motion;
    int frames;
    const char *error;
  } cases[] = {
      {"mp_mantle_up_39",
       {16, 0, 45},
       16,
       "\x15Mantle anim [mp_mantle_up_39] has Z translation 45.000000, should be 39.000000\n"},
      {"mp_mantle_over_mid",
       {31, 3, -18},
       11,
       "\x15Mantle anim [mp_mantle_over_mid] has Y translation 3.000000, should be 0.000000\n"},
      {"mp_mantle_up_57",
       {10, 0, 57},
       16,
       "\x15Mantle anim [mp_mantle_up_57] has X translation 10.000000, should be 16.000000\n"},
      {"mp_mantle_up_21", {}, 1, "\x15Mantle anim [mp_mantle_up_21] has no length\n"},
  };
  // Each build on a fresh hunk, whose loose animation cache is empty.
  for (const auto &c : cases) {
    // The world lives for one pass of the loop. Without a new one, an animation cached by the
    // previous case would be used in place of the file written below.
    fixtures::MovementWorld world(fixtures::MantleMap(), "mantle_anims");
    if (!Dvar_FindVar("mantle_enable")) BG_RegisterDvars();
    StartScriptStrings();
    fixtures::WriteMantleAnims(c.anim, c.motion, c.frames);
    Mantle_ForgetAnims();
    // The text is compared whole, with its leading \x15 byte and closing newline.
    EXPECT_EQ(DropError([] { Mantle_CreateAnims(XModelHunkAlloc); }), c.error) << c.anim;
    // A failed build must leave no half-filled list behind for later lookups.
    EXPECT_EQ(Mantle_GetAnims(), nullptr) << c.anim;
  }
  fixtures::MovementWorld world(fixtures::MantleMap(), "mantle_anims");
  StartScriptStrings();
  // The offsets of 0.5, 0.5 and 0.9 from 16, 0 and 39 all stay under one unit, so the build
  // accepts them.
  fixtures::WriteMantleAnims("mp_mantle_up_39", {16.5f, 0.5f, 39.9f});  // within one unit
  Mantle_ForgetAnims();
  EXPECT_EQ(DropError([] { Mantle_CreateAnims(XModelHunkAlloc); }), "<none>");
  const xanim_list_t *list = Mantle_GetAnims();
  ASSERT_NE(list, nullptr);
  // The same pointer after a second call shows that the list was kept and not built again.
  Mantle_CreateAnims(XModelHunkAlloc);  // built once
  EXPECT_EQ(Mantle_GetAnims(), list);
  Mantle_ForgetAnims();
}

TEST(MantleAnims, TheContentAnimationsPassTheListBuild) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/content/models/mantle_anims.txt");
  std::stringstream text;
  text << in.rdbuf();
  std::map<std::string, modelwriter::Bytes> files;
  std::string error;
  ASSERT_TRUE(modelwriter::BuildFromText(text.str(), &files, &error)) << error;
  EXPECT_EQ(files.size(), 10u);
  fixtures::MovementWorld world(fixtures::MantleMap(), "mantle_content");
  if (!Dvar_FindVar("mantle_enable")) BG_RegisterDvars();
  StartScriptStrings();
  // The built files go where the game's file system finds them, so this has to come before the
  // list is created.
  for (const auto &[path, bytes] : files) fixtures::WriteFileBytes(path, bytes);
  Mantle_ForgetAnims();
  EXPECT_EQ(DropError([] { Mantle_CreateAnims(XModelHunkAlloc); }), "<none>");
  ASSERT_NE(Mantle_GetAnims(), nullptr);
  // Each climb lasts its frames over its rate: 15 / 30 s.
  mantle_state_t ms = {};
  // The row is all that is set by hand; the deltas below are the travel from the climb's start to
  // the given time.
  ms.transIndex = 3;
  float half[3], whole[3];
  Mantle_GetAnimDelta(&ms, 250, half);
  Mantle_GetAnimDelta(&ms, 500, whole);
  EXPECT_NEAR(whole[0], 16.0f, 0.01f);
  EXPECT_NEAR(whole[2], 39.0f, 0.01f);
  // At 250 of 500 ms an even rise would have reached 19.5 of the 39 units; the content's climb
  // must be higher than that.
  EXPECT_GT(half[2], 0.5f * whole[2]);  // the rise comes early
  Mantle_ForgetAnims();
}

TEST(MantleAnims, TheClientGameLoadsThePenetrationTableAndTheMantleList) {
  fixtures::MovementWorld world(fixtures::MantleMap(), "mantle_client");
  if (!Dvar_FindVar("mantle_enable")) BG_RegisterDvars();
  StartScriptStrings();
  fixtures::WriteMantleAnims();
  const std::string table = "BULLET_PEN_TABLE\\small_wood\\6";
  fixtures::WriteFileBytes("info/bullet_penetration_mp", std::vector<uint8_t>(table.begin(), table.end()));
  Mantle_ForgetAnims();
  // Both files have to be in place before this call, which builds the mantle list itself: the test
  // never calls Mantle_CreateAnims.
  CG_LoadSharedRuleTables();
  EXPECT_TRUE(bg_penetrationTableLoaded);
  const xanim_list_t *list = Mantle_GetAnims();
  ASSERT_NE(list, nullptr);
  CG_LoadSharedRuleTables();  // a second game start builds nothing anew
  EXPECT_EQ(Mantle_GetAnims(), list);
  Mantle_ForgetAnims();
}

// Adds two rifles to the mantle world, alike but for the mountable key and the carbine's ammo and
// clip names, so a difference in mounting comes from the weapon.
class MountTest : public MantleTest {
 protected:
  void SetUp() override {
    MantleTest::SetUp();
    // An optional lets the weapon files be made after the mantle setup and, in TearDown, be
    // released before it is undone.
    weapons_.emplace(true);
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, G_RegisterWeapon, false);
    weapons_->Weapon("bipod_mp", fixtures::RifleKeys({{"mountableWeapon", "1"}}));
    // Its own ammo and clip names keep its rounds apart from the bipod rifle's.
    weapons_->Weapon("carbine_mp", fixtures::RifleKeys({{"ammoName", "c"}, {"clipName", "c"}}));
    bipod_ = BG_GetWeaponIndexForName("bipod_mp", G_RegisterWeapon);
    carbine_ = BG_GetWeaponIndexForName("carbine_mp", G_RegisterWeapon);
  }
  void TearDown() override {
    weapons_.reset();
    MantleTest::TearDown();
  }
  void Give(player_state_t *ps, int weapon) {
    // The owned weapons are a bit array of 32 bit words: weapon 37 would be bit 5 of word 1.
    ps->weapons[weapon >> 5] |= 1 << (weapon & 31);
    ps->weapon = weapon;
    // The clip is filled because an empty one forbids mounting.
    ps->ammoclip[bg_weaponDefs[weapon]->clipIndex] = 10;
  }
  std::optional<fixtures::WeaponFiles> weapons_;
  int bipod_ = 0, carbine_ = 0;
};

TEST_F(MountTest, AMountableWeaponFindsASpotOnAMountLedge) {
  for (int weapon : {bipod_, carbine_}) {
    player_state_t ps = Facing(fixtures::LANE_MOUNT_40);
    Give(&ps, weapon);
    // Any entity number would do: it is set so that the reset to ENTITYNUM_NONE by a found mount
    // spot can be seen.
    ps.cursorHintEntIndex = 12;
    player_move_t pm;
    fixtures::StartPlayerMove(&pm, &ps);
    player_move_locals_t pml = {};
    Mantle_Check(&pm, &pml);
    const bool mountable = weapon == bipod_;
    EXPECT_EQ(ps.mountAvailable, mountable ? 1 : 0) << weapon;
    EXPECT_EQ((ps.mantleState.flags & 0x40) != 0, mountable) << weapon;
    EXPECT_TRUE(ps.mantleState.flags & MANTLE_AVAILABLE);  // a mount wall may be climbed too
    if (mountable) {
      EXPECT_EQ(ps.cursorHintEntIndex, ENTITYNUM_NONE);
      // The spot is the same point a climb onto this wall would end on, 16 forward at the ledge's
      // height.
      EXPECT_NEAR(ps.mountPos[0], fixtures::MANTLE_START_X + 16.0f, 1e-3f);
      EXPECT_NEAR(ps.mountPos[2], LEDGE_TOP, 1e-3f);
      EXPECT_NEAR(ps.mountYaw, 0.0f, 1e-3f);
    }
  }
  // No spot on a wall that is not a mount, nor while reloading.
  player_state_t plain = Facing(fixtures::LANE_ON_40);
  Give(&plain, bipod_);
  player_move_t pm;
  fixtures::StartPlayerMove(&pm, &plain);
  player_move_locals_t pml = {};
  Mantle_Check(&pm, &pml);
  EXPECT_EQ(plain.mountAvailable, 0);
  player_state_t reloading = Facing(fixtures::LANE_MOUNT_40);
  Give(&reloading, bipod_);
  // The wall and weapon are those that gave a spot above, so the weapon state alone explains the
  // refusal.
  reloading.weaponstate = WEAPON_RELOADING;
  fixtures::StartPlayerMove(&pm, &reloading);
  Mantle_Check(&pm, &pml);
  EXPECT_EQ(reloading.mountAvailable, 0);
}

TEST_F(MountTest, LyingProneWithTheBipodEnabledMountsOnTheGroundInFront) {
  // The first case finds a spot, and each other case changes one thing: the dvar, the pitch, or
  // the weapon, where 0 is the bipod rifle and 1 the carbine.
  const struct {
    bool enabled;
    int weapon;
    float pitch;
    bool spot;
  } cases[] = {{true, 0, 0.0f, true}, {false, 0, 0.0f, false}, {true, 0, 9.0f, false}, {true, 1, 0.0f, false}};
  for (const auto &c : cases) {
    Dvar_SetBoolByName("prone_bipod_enable", c.enabled);
    player_state_t ps = Facing(fixtures::LANE_ON_40, -100.0f);
    Give(&ps, c.weapon ? carbine_ : bipod_);
    // Lying prone is recorded in both eFlags and pm_flags, and both are set here by hand, after
    // Facing has run its standing commands.
    ps.eFlags |= 0x8;
    ps.pm_flags |= PMF_PRONE;
    ps.proneDirection = 90.0f;
    ps.proneDirectionPitch = c.pitch;
    ps.viewangles[1] = 80.0f;
    player_move_t pm;
    fixtures::StartPlayerMove(&pm, &ps);
    player_move_locals_t pml = {};
    Mantle_Check(&pm, &pml);
    EXPECT_EQ(ps.mountAvailable, c.spot ? 1 : 0) << c.enabled << c.weapon << c.pitch;
    if (c.spot) {
      // 0x40 is the bit a ledge mount sets as well; lying prone adds 0x200 to it.
      EXPECT_EQ(ps.mantleState.flags & 0x240, 0x240);
      // The mount takes the view's yaw of 80, not the body's prone direction of 90.
      EXPECT_FLOAT_EQ(ps.mountYaw, 80.0f);
      EXPECT_FLOAT_EQ(ps.mountPos[0], ps.origin[0]);
    }
  }
}

TEST_F(MountTest, WeaponStatesAndMovesThatForbidMounting) {
  player_state_t ps = {};
  Give(&ps, bipod_);
  // This state can mount, so each refusal below comes from the one field changed after it.
  EXPECT_TRUE(BG_WeaponCanMount(&ps));
  for (int state : {1, 4, 7, 11, 13, 21, 23, 28}) {
    ps.weaponstate = state;
    EXPECT_FALSE(BG_WeaponCanMount(&ps)) << state;
  }
  // The weapon state goes back to ready first, or the flag checks would pass because of the last
  // state tried.
  ps.weaponstate = WEAPON_READY;
  for (int flag : {PMF_MELEE_CHARGE, PMF_SPRINTING, PMF_JUMPING, PMF_LADDER_FALL, PMF_LADDER, PMF_MANTLE}) {
    ps.pm_flags = flag;
    EXPECT_FALSE(BG_WeaponCanMount(&ps)) << flag;
  }
  ps.pm_flags = PMF_JUMPING | PMF_PRONE;  // the jump flag does not count prone
  EXPECT_TRUE(BG_WeaponCanMount(&ps));
  ps.pm_flags = 0;
  // With the flags cleared again, the empty clip is the one thing left to refuse the mount.
  ps.ammoclip[bg_weaponDefs[bipod_]->clipIndex] = 0;
  EXPECT_FALSE(BG_WeaponCanMount(&ps));
}

}  // namespace
