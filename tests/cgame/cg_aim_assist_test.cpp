// The aim assist: the view-input graphs, turn rates with acceleration, the field-of-view scale,
// slowdown, lock-on, the melee turn and the melee charge, over injected aim targets.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_local.h"
#include "fixtures/drop_error.h"
#include "fixtures/spine_test_support.h"

namespace {

// The slot of bg_weaponDefs that the fixture replaces with its own weapon in SetUp and puts back
// in TearDown.
constexpr int kWeapon = 1;
// One frame in seconds, the same 50 ms the view-step test gives as frametime. Changing one means
// changing the other.
constexpr float kDt = 0.05f;
// The default view: 0.75 x tan(32.5 degrees) vertically, which gives a turn scale of 1.
const float kTanY = 0.75f * std::tan(32.5f * static_cast<float>(M_PI) / 180.0f);
// A 4:3 view: 0.75 times 4/3 is 1, so this is simply tan(32.5 degrees).
const float kTanX = kTanY * 4.0f / 3.0f;

// Answers any tag name with a point 40 units above the entity's origin, so targets need no model.
// It reads the pose on each call, so moving an entity moves its tag.
bool TagAtChest(int, centity_t *cent, const char *, float *out) {
  for (int i = 0; i < 3; ++i) out[i] = cent->pose.origin[i];
  out[2] += 40.0f;
  return true;
}
// Takes the world's geometry out of the tests; the one about teammates swaps in a check that
// always fails.
bool AlwaysInSight(int, centity_t *, const float *, const float *) { return true; }

// The usual order in a case is AddTarget, BuildScreen, then Step. A step works on what the last
// BuildScreen left in aaGlobArray, so a new target or view counts only after another build.
class AimAssist : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    // The client game's own dvars too: the aim assist reads its field of view through them, and an
    // earlier case's handles would point into the emptied registry.
    CG_RegisterDvars();
    AimAssist_RegisterDvars();
    AimTarget_RegisterDvars();
    // A straight line through two knots, (0, 0) and (1, 1), so a stick at 0.5 still reads 0.5 and
    // the expected speeds can be worked out by hand.
    AimAssist_ParseGraph(&aimViewInputGraphs[3], "2 0 0 1 1", "aim_assist/view_input_3.graph");
    AimAssist_ClearState(0);
    AimTarget_ClearLists(0);
    // The weapon table and its count are globals that outlive the case, so both are saved before
    // they are overwritten.
    savedWeapon = bg_weaponDefs[kWeapon];
    savedCount = bg_numWeapons;
    weapon = new weapon_def_t{};
    weapon->aimAssistRange = 1000.0f;
    weapon->aimAssistRangeAds = 2000.0f;
    // Must match the ps.ammoclip[3] that SetUp fills and the slowdown cases empty; with another
    // index those cases would no longer control the clip.
    weapon->clipIndex = 3;
    weapon->ammoIndex = 4;
    bg_weaponDefs[kWeapon] = weapon;
    // Raises the count only when it is too low, so that index 1 counts as an existing weapon
    // without hiding weapons already there.
    if (bg_numWeapons < kWeapon) bg_numWeapons = kWeapon;
    ps = {};
    ps.weapon = kWeapon;
    ps.ammoclip[3] = 10;
    ps.clientNum = 0;
    for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
    cgArray[0] = cgame_glob_t{};
    aimTargetTagPos = TagAtChest;
    savedSight = aimTargetLineOfSight;
    aimTargetLineOfSight = AlwaysInSight;
    SetDvar("aim_input_graph_enabled", "1");
    SetDvar("aim_scale_view_axis", "1");
    // With acceleration off, a step reaches its full speed at once, so most cases can check a
    // single frame. The acceleration case turns it on itself.
    SetDvar("aim_accel_turnrate_enabled", "0");
  }
  void TearDown() override {
    bg_weaponDefs[kWeapon] = savedWeapon;
    bg_numWeapons = savedCount;
    delete weapon;
    aimTargetLineOfSight = savedSight;
    AimTarget_ClearLists(0);
    // The state is global too; zeroing it keeps speeds, lock-on and melee targets from reaching
    // the next case.
    aaGlobArray[0] = {};
  }

 public:
  static void SetDvar(const char *name, const char *value) {
    Dvar_SetFromStringByNameFromSource(name, value, DVAR_SOURCE_INTERNAL);
  }
  // An entity of the next snapshot at a place, as a target of the current list.
  void AddTarget(int number, const float *origin, int eType = ET_PLAYER, const float *velocity = nullptr) {
    centity_t &cent = cg_entitiesArray[0][number];
    cent.flags = 0x2;
    cent.currentState.number = number;
    cent.currentState.eType = eType;
    cent.nextState.number = number;
    for (int i = 0; i < 3; ++i) cent.pose.origin[i] = origin[i];
    aim_target_t target{};
    target.entityNum = number;
    // Measured from the world's origin, not from the view 30 units above it; it only serves as the
    // target's sort key and distance in the list.
    target.distSqr = Vec3LengthSq(origin);
    // A box 20 units wide and 60 high, relative to the entity's origin. With the origin at height
    // 0, the view at height 30 looks at its middle.
    const float mins[3] = {-10, -10, 0}, maxs[3] = {10, 10, 60};
    for (int i = 0; i < 3; ++i) {
      target.mins[i] = mins[i];
      target.maxs[i] = maxs[i];
      target.velocity[i] = velocity ? velocity[i] : 0.0f;
    }
    // Goes straight into the build list, past AimTarget_ConsiderEntity, so no team, sight or
    // facing check applies. BuildScreen has to run before a step can see it.
    AimTarget_AddToBuildList(0, target);
  }
  // Looks along +x from height 30. Only the vertical tangent can be changed; the horizontal one
  // stays at kTanX.
  void BuildScreen(float tanY = kTanY) {
    AimTarget_UpdateCurrentList(0);
    const float origin[3] = {0, 0, 30}, angles[3] = {0, 0, 0};
    AimAssist_BuildScreenTargets(0, origin, angles, kTanX, tanY);
  }
  // Runs one gamepad frame and returns the angles turned in that frame, not speeds. The input
  // points at the fixture's ps, so a case changes the player by editing ps between steps.
  aim_output_t Step(float pitchAxis, float yawAxis, int buttons = 0) {
    aim_input_t input{};
    input.deltaTime = kDt;
    input.pitchAxis = pitchAxis;
    input.yawAxis = yawAxis;
    input.buttons = buttons;
    input.ps = &ps;
    return AimAssist_GamepadStep(input);
  }
  // Turns a frame's yaw back into degrees a second: 13 degrees in 0.05 s reads as 260. It advances
  // the state like any step, so calling it twice is two frames.
  float YawSpeedOf(float pitchAxis, float yawAxis) { return Step(pitchAxis, yawAxis).yaw / kDt; }

  weapon_def_t *weapon = nullptr;
  weapon_def_t *savedWeapon = nullptr;
  int savedCount = 0;
  bool (*savedSight)(int, centity_t *, const float *, const float *) = nullptr;
  player_state_t ps{};
};

TEST(AimAssistGraphs, TheReaderRefusesQuotesSemicolonsAndGraphsShortOfOne) {
  SpineTestInitCore();
  struct Case {
    const char *text;
    // The expected text starts with the byte \x15 in a literal of its own, because the F of "File"
    // would otherwise be read as a further hex digit.
    const char *error;
  };
  // A graph is a knot count followed by that many pairs. The last knot may lie beyond 1, as 1.5
  // does, but not short of it, as 0.9 does; a count of 3 with two pairs fails as well.
  const Case cases[] = {
      {"2 0 0 1 1", "<none>"},
      {"3 0 0 0.5 0.2 1.5 1", "<none>"},
      {"2 0 0 1 \"1\"", "\x15" "File [g] is not a valid graph\n"},
      {"2 0 0; 1 1", "\x15" "File [g] is not a valid graph\n"},
      {"2 0 0 0.9 1", "\x15" "GraphFloat_ParseBuffer: Error parsing graph file [g]"},
      {"1 1 1", "\x15" "GraphFloat_ParseBuffer: Error parsing graph file [g]"},
      {"0", "\x15" "GraphFloat_ParseBuffer: Error parsing graph file [g]"},
      {"2 0 0 nan 1", "\x15" "GraphFloat_ParseBuffer: Error parsing graph file [g]"},
      {"3 0 0 1 1", "\x15" "GraphFloat_ParseBuffer: Error parsing graph file [g]"},
  };
  for (const Case &c : cases) {
    graph_float_t graph{};
    EXPECT_EQ(DropError([&] { AimAssist_ParseGraph(&graph, c.text, "g"); }), c.error) << c.text;
  }
  graph_float_t graph{};
  AimAssist_ParseGraph(&graph, "3 0 0 0.5 0.2 1 1", "g");
  EXPECT_FLOAT_EQ(graph.scale, 1.0f);
  // Halfway between the knots (0.5, 0.2) and (1, 1): 0.2 + 0.5 x 0.8 = 0.6.
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 0.75f), 0.6f);
  EXPECT_FLOAT_EQ(GraphFloat_GetValue(&graph, 1.0f), 1.0f);
}

TEST(AimAssistGraphs, TheProjectsFourGraphsCoverZeroToOne) {
  for (int i = 0; i < AIM_VIEW_INPUT_GRAPHS; ++i) {
    const std::string path = std::string(VK_SOURCE_DIR) + "/content/main/aim_assist/view_input_" + std::to_string(i) + ".graph";
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr) << path;
    char text[1024] = {};
    // Reads at most 1023 bytes, which leaves room for the closing zero.
    const size_t n = fread(text, 1, sizeof(text) - 1, f);
    fclose(f);
    text[n] = 0;
    const char *identifier = "GRAPH_FLOAT_FILE";
    ASSERT_EQ(strncmp(text, identifier, strlen(identifier)), 0) << path;
    graph_float_t graph{};
    SpineTestInitCore();
    // The parser takes only the numbers, so the identifier checked above is skipped first.
    EXPECT_EQ(DropError([&] { AimAssist_ParseGraph(&graph, text + strlen(identifier), path.c_str()); }), "<none>");
    EXPECT_LE(graph.knots[0][0], 0.0f) << path;
    // A centred stick must not turn the view and a full one must reach the full rate, whatever the
    // curve does between.
    EXPECT_NEAR(GraphFloat_GetValue(&graph, 0.0f), 0.0f, 1e-6) << path;
    EXPECT_NEAR(GraphFloat_GetValue(&graph, 1.0f), 1.0f, 1e-6) << path;
  }
}

TEST_F(AimAssist, FullDeflectionReachesTheTurnRateReleaseStopsAndPushingAcceleratesAgain) {
  SetDvar("aim_accel_turnrate_enabled", "1");
  const float accel = 1200.0f;
  float speed = 0;
  // At 1200 x 0.05 = 60 more a frame, 260 takes at least five frames; the rest show that the speed
  // then holds.
  for (int frame = 0; frame < 10; ++frame) {
    const float next = YawSpeedOf(0.0f, 1.0f);
    EXPECT_LE(next - speed, accel * kDt + 1e-3f) << frame;
    speed = next;
  }
  EXPECT_FLOAT_EQ(speed, 260.0f) << "the full turn rate";
  EXPECT_FLOAT_EQ(aaGlobArray[0].yawSpeed, 260.0f);
  EXPECT_FLOAT_EQ(YawSpeedOf(0.0f, 0.0f), 0.0f) << "released: at once";
  // The release dropped the stored speed to zero, so the next push starts again at 60 instead of
  // going on from 260.
  EXPECT_NEAR(YawSpeedOf(0.0f, 1.0f), accel * kDt, 1e-3);
  // Negative deflection turns the other way.
  EXPECT_LT(Step(0.0f, -1.0f).yaw, 0.0f);
}

TEST_F(AimAssist, TheMinorAxisIsScaledByTheMajorOne) {
  SetDvar("aim_input_graph_enabled", "0");
  // Pitch is the major axis here. The factor 0.8 matches 1 minus the gap between 0.5 and 0.3;
  // equal axes have no gap, so the 0.5 in the next step stays whole.
  const aim_output_t out = Step(0.5f, 0.3f);
  EXPECT_NEAR(out.yaw / kDt, 0.24f * 260.0f, 1e-3) << "yaw 0.3 x 0.8";
  EXPECT_NEAR(out.pitch / kDt, 0.5f * 90.0f, 1e-3);
  // On equal values the pitch is scaled.
  const aim_output_t equal = Step(0.5f, 0.5f);
  EXPECT_NEAR(equal.yaw / kDt, 0.5f * 260.0f, 1e-3);
  EXPECT_NEAR(equal.pitch / kDt, 0.5f * 90.0f, 1e-3);
  SetDvar("aim_scale_view_axis", "0");
  EXPECT_NEAR(Step(0.5f, 0.3f).yaw / kDt, 0.3f * 260.0f, 1e-3);
}

TEST_F(AimAssist, HalfTheVerticalFieldTangentHalvesBothRates) {
  // With the graph and the axis scaling off, both axes run at their plain full rates, and only the
  // field of view can change the result.
  SetDvar("aim_input_graph_enabled", "0");
  SetDvar("aim_scale_view_axis", "0");
  BuildScreen();
  EXPECT_NEAR(aaGlobArray[0].fovTurnScale, 1.0f, 1e-5);
  const aim_output_t full = Step(1.0f, 1.0f);
  // The turn scale is set by the build and used by the following step, so the build has to come
  // first.
  BuildScreen(kTanY * 0.5f);
  const aim_output_t zoomed = Step(1.0f, 1.0f);
  EXPECT_NEAR(zoomed.yaw, full.yaw * 0.5f, 1e-4);
  EXPECT_NEAR(zoomed.pitch, full.pitch * 0.5f, 1e-4);
}

TEST_F(AimAssist, SlowdownOverAnEnemyFromTheHipAndAtFullSights) {
  const float ahead[3] = {300, 0, 0};
  AddTarget(5, ahead);
  BuildScreen();
  ASSERT_EQ(aaGlobArray[0].screenTargetCount, 1);
  struct Case {
    float ads;
    int eFlags;
    int clip;
    float yawSpeed;
    const char *why;
  };
  // From the hip the rate is 260 x 0.4 = 104, at full sights 90 x 0.5 = 45. An empty clip cancels
  // the slowdown unless one of the two eFlags bits is set.
  const Case cases[] = {
      {0.0f, 0, 10, 260.0f * 0.4f, "from the hip"},
      {1.0f, 0, 10, 90.0f * 0.5f, "at full sights"},
      {0.0f, 0, 0, 260.0f, "no ammo, no slowdown"},
      {0.0f, 0x100, 0, 260.0f * 0.4f, "on a turret without ammo"},
      {0.0f, 0x200, 0, 260.0f * 0.4f, "in a vehicle without ammo"},
  };
  for (const Case &c : cases) {
    ps.fWeaponPosFrac = c.ads;
    ps.eFlags = c.eFlags;
    ps.ammoclip[3] = c.clip;
    EXPECT_NEAR(YawSpeedOf(0.0f, 1.0f), c.yawSpeed, 1e-3) << c.why;
  }
  // Out of the weapon's range: no slowdown.
  weapon->aimAssistRange = 100.0f;
  // Back to the hip with a full clip, so that the hip range of 100 against a target at 300 is the
  // only reason left for the full rate.
  ps.fWeaponPosFrac = 0;
  ps.ammoclip[3] = 10;
  EXPECT_NEAR(YawSpeedOf(0.0f, 1.0f), 260.0f, 1e-3);
}

TEST_F(AimAssist, ATeammateNeverBecomesATarget) {
  const float view[3] = {0, 0, 30}, angles[3] = {0, 0, 0};
  // No targets exist yet; this only sets the view, which AimTarget_ConsiderEntity is not passed
  // and which the case behind the view depends on.
  AimAssist_BuildScreenTargets(0, view, angles, kTanX, kTanY);
  cgame_glob_t &cg = cgArray[0];
  for (int client : {0, 1, 2}) {
    cg.animScriptData.clientInfo[client].infoValid = 1;
    cg.animScriptData.clientInfo[client].nextValid = 1;
  }
  cg.animScriptData.clientInfo[0].team = 1;
  cg.animScriptData.clientInfo[1].team = 1;  // a teammate
  cg.animScriptData.clientInfo[2].team = 2;  // an enemy
  for (int client : {1, 2}) {
    centity_t &cent = cg_entitiesArray[0][client];
    cent.flags = 0x2;
    cent.currentState.number = client;
    cent.currentState.eType = ET_PLAYER;
    cent.pose.origin[0] = 300.0f;
    cent.pose.origin[1] = client == 1 ? 0.0f : 5.0f;
  }
  AimTarget_ClearBuildList(0);
  AimTarget_ConsiderEntity(&cg_entitiesArray[0][1], 0);
  AimTarget_ConsiderEntity(&cg_entitiesArray[0][2], 0);
  ASSERT_EQ(aimTargetBuildList[0].count, 1);
  EXPECT_EQ(aimTargetBuildList[0].targets[0].entityNum, 2);
  // In a game without teams (team 0) everybody is a target.
  cg.animScriptData.clientInfo[0].team = 0;
  // Considering an entity adds to the list, so each check starts from an empty one.
  AimTarget_ClearBuildList(0);
  AimTarget_ConsiderEntity(&cg_entitiesArray[0][1], 0);
  EXPECT_EQ(aimTargetBuildList[0].count, 1);
  // Out of sight, or behind the view: none.
  aimTargetLineOfSight = [](int, centity_t *, const float *, const float *) { return false; };
  AimTarget_ClearBuildList(0);
  AimTarget_ConsiderEntity(&cg_entitiesArray[0][2], 0);
  EXPECT_EQ(aimTargetBuildList[0].count, 0);
  aimTargetLineOfSight = AlwaysInSight;
  cg_entitiesArray[0][2].pose.origin[0] = -300.0f;
  // The list is still empty from the check before, and sight is restored, so only the place behind
  // the view can keep this enemy out.
  AimTarget_ConsiderEntity(&cg_entitiesArray[0][2], 0);
  EXPECT_EQ(aimTargetBuildList[0].count, 0);
}

TEST_F(AimAssist, ATargetsVelocityIsItsMoveOverTheSnapshotsTime) {
  const float view[3] = {0, 0, 30}, angles[3] = {0, 0, 0};
  AimAssist_BuildScreenTargets(0, view, angles, kTanX, kTanY);
  cgame_glob_t &cg = cgArray[0];
  centity_t &cent = cg_entitiesArray[0][2];
  cent.flags = 0x2;
  cent.currentState.number = 2;
  cent.currentState.eType = ET_PLAYER;
  cent.pose.origin[0] = 300.0f;
  cent.nextState.lerp.pos.trBase[1] = 100.0f;  // moved 100 units sideways between the snapshots
  cg.animScriptData.clientInfo[2].infoValid = 1;
  cg.animScriptData.clientInfo[2].nextValid = 1;
  struct Case {
    // 100 units in 0.05 s make 2000 a second, and equal times must not divide by zero. The last
    // two gaps, 4294967295 and 4000000000 ms, do not fit an int, so a plain int subtraction would
    // overflow.
    int snapTime, nextTime;
    float velocity;
    const char *what;
  } cases[] = {
      {1000, 1050, 2000.0f, "50 ms apart"},
      {500, 500, 0.0f, "one time: no velocity"},
      {INT_MIN, INT_MAX, 100.0f / 4294967.295f, "the times at the int range's ends"},
      {-2000000000, 2000000000, 100.0f / 4000000.0f, "the times across the int range's middle"},
  };
  for (const Case &c : cases) {
    cg.activeSnapshots[0].serverTime = c.snapTime;
    cg.activeSnapshots[1].serverTime = c.nextTime;
    cg.snap = &cg.activeSnapshots[0];
    cg.nextSnap = &cg.activeSnapshots[1];
    AimTarget_ClearBuildList(0);
    AimTarget_ConsiderEntity(&cent, 0);
    ASSERT_EQ(aimTargetBuildList[0].count, 1) << c.what;
    EXPECT_FLOAT_EQ(aimTargetBuildList[0].targets[0].velocity[1], c.velocity) << c.what;
    EXPECT_FLOAT_EQ(aimTargetBuildList[0].targets[0].velocity[0], 0.0f) << c.what;
  }
  cg.snap = cg.nextSnap = nullptr;
}

TEST_F(AimAssist, TargetListsKeep64SortedByDistance) {
  for (int i = 0; i < 70; ++i) {
    aim_target_t t{};
    t.entityNum = i;
    // 37 and 70 share no factor, so the distances are 1 to 70, each once and out of order. Keeping
    // the nearest 64 leaves 64 as the last.
    t.distSqr = static_cast<float>((i * 37) % 70) + 1.0f;
    AimTarget_AddToBuildList(0, t);
  }
  ASSERT_EQ(aimTargetBuildList[0].count, AIM_MAX_TARGETS);
  for (int i = 1; i < AIM_MAX_TARGETS; ++i)
    EXPECT_LE(aimTargetBuildList[0].targets[i - 1].distSqr, aimTargetBuildList[0].targets[i].distSqr);
  EXPECT_FLOAT_EQ(aimTargetBuildList[0].targets[AIM_MAX_TARGETS - 1].distSqr, 64.0f) << "the farthest dropped";
}

TEST_F(AimAssist, TwoScreenTargetsPickTheCentralOneAndLockOnKeepsItsTarget) {
  SetDvar("aim_lockon_enabled", "1");
  // Seen from the view, 8 units aside at 400 is a slope of 0.02 and 40 at 200 is 0.2, so target 9
  // is more central although target 7 sorts first by distance.
  const float nearCentre[3] = {400, 8, 0}, offCentre[3] = {200, 40, 0};
  AddTarget(7, offCentre);
  AddTarget(9, nearCentre);
  BuildScreen();
  ASSERT_EQ(aaGlobArray[0].screenTargetCount, 2);
  EXPECT_EQ(aaGlobArray[0].screenTargets[0].entityNum, 9) << "nearer the screen centre, though farther away";
  Step(0.0f, 0.5f);
  EXPECT_EQ(aaGlobArray[0].slowdownTarget, 9);
  EXPECT_EQ(aaGlobArray[0].lockOnTarget, 9);
  // Target 7 moves to the centre; the lock stays on 9 while 9 stays in the region and range.
  cg_entitiesArray[0][7].pose.origin[1] = 0.0f;
  // The target was not added again: the build takes its place from the entity's pose.
  BuildScreen();
  EXPECT_EQ(aaGlobArray[0].screenTargets[0].entityNum, 7);
  Step(0.0f, 0.5f);
  EXPECT_EQ(aaGlobArray[0].lockOnTarget, 9);
  // Without stick deflection there is no lock.
  Step(0.0f, 0.0f);
  EXPECT_EQ(aaGlobArray[0].lockOnTarget, AIM_NO_TARGET);
}

TEST_F(AimAssist, LockOnFollowsATargetsSidewaysMotion) {
  // Without slowdown the two steps differ only by the lock-on, so their difference is what it
  // adds.
  SetDvar("aim_slowdown_enabled", "0");
  const float ahead[3] = {300, 0, 0}, sideways[3] = {0, 100, 0};
  AddTarget(4, ahead, ET_PLAYER, sideways);
  BuildScreen();
  const aim_output_t plain = Step(0.0f, 0.5f);
  SetDvar("aim_lockon_enabled", "1");
  const aim_output_t locked = Step(0.0f, 0.5f);
  EXPECT_EQ(aaGlobArray[0].lockOnTarget, 4);
  const float d = std::sqrt(Vec3LengthSq(ahead));
  // Crossing at 100 units a second 300 units away is about 19.1 degrees a second; 0.6 of that over
  // 0.05 s adds about 0.57 degrees.
  EXPECT_NEAR(locked.yaw - plain.yaw, 100.0f / (static_cast<float>(M_PI) * d) * 180.0f * 0.6f * kDt, 1e-3)
      << "toward the target's motion, to the left";
  EXPECT_NEAR(locked.pitch, plain.pitch, 1e-5) << "no vertical motion";
  // The player's own motion counts against the target's.
  ps.velocity[1] = 100.0f;
  EXPECT_NEAR(Step(0.0f, 0.5f).yaw, plain.yaw, 1e-4);
}

TEST_F(AimAssist, MeleeChargeAimsAtATargetWithinMeleeRangeOnly) {
  // Sets the plain melee reach to 64, which lies between the cases at 40 and 100 units.
  Dvar_RegisterFloat("player_meleeRange", 64, 0, 1000, DVAR_CHEAT, "");
  struct Case {
    float distance;
    int buttons;
    bool charge;
    const char *why;
  };
  const Case cases[] = {
      {100, 0x4, true, "in reach of the charge"},
      {100, 0, false, "without the melee button"},
      {40, 0x4, false, "within plain melee reach"},
      {300, 0x4, false, "300 units: beyond any range the dvars allow"},
  };
  for (const Case &c : cases) {
    AimTarget_ClearLists(0);
    // Each case uses entity 3 again, so the lists and entities of the one before have to go first.
    for (centity_t &cent : cg_entitiesArray[0]) cent = centity_t{};
    const float at[3] = {c.distance, 0, -20};
    AddTarget(3, at);
    BuildScreen();
    const aim_output_t out = Step(0, 0, c.buttons);
    EXPECT_EQ(out.meleeChargeDist != 0, c.charge) << c.why;
    if (c.charge) {
      // The distance is handed over in a byte and cut to a whole number: the root of 100 x 100 +
      // 20 x 20 is 101.98, giving 101. Zero means no charge.
      EXPECT_EQ(out.meleeChargeDist, static_cast<uint8_t>(std::sqrt(Vec3LengthSq(at))));
      EXPECT_NEAR(out.meleeChargeYaw, 0.0f, 1e-3);
    }
  }
  SetDvar("aim_automelee_range", "255");
  EXPECT_FLOAT_EQ(Dvar_FindVar("aim_automelee_range")->current.value, 255.0f);
  // A byte holds no more than 255, so the range must not grow past it.
  SetDvar("aim_automelee_range", "300");
  EXPECT_LE(Dvar_FindVar("aim_automelee_range")->current.value, 255.0f) << "the range never reaches 300";
}

TEST_F(AimAssist, AMeleeTurnsTheViewTowardItsVictim) {
  // Positive y is to the left of a view along +x, and a left turn is positive yaw. The stick stays
  // centred, so any yaw comes from the melee.
  const float left[3] = {100, 20, 0};
  AddTarget(6, left);
  BuildScreen();
  ps.weaponstate = 13;
  const aim_output_t first = Step(0, 0);
  EXPECT_TRUE(aaGlobArray[0].meleeActive);
  EXPECT_EQ(aaGlobArray[0].meleeTarget, 6);
  EXPECT_GT(first.yaw, 0.0f) << "turned toward the victim on the left";
  // The melee ends with its weapon state.
  ps.weaponstate = 0;
  // The output does not matter here; the melee state is only brought up to date by a step.
  Step(0, 0);
  EXPECT_FALSE(aaGlobArray[0].meleeActive);
  EXPECT_EQ(aaGlobArray[0].meleeTarget, AIM_NO_TARGET);
}

// The user command's view step as the client hands it over: in the client game's frame time, the
// gamepad's sticks turn at the turn rate or the input's cap; the mouse's step drops any stick.
TEST_F(AimAssist, TheClientsViewStepsRunInTheClientGamesFrameTime) {
  cgArray[0].frametime = 50;
  // These calls are given no ps, so the player is placed where the client game keeps its
  // prediction.
  cgArray[0].predictedPlayerState = ps;
  struct Case {
    const char *name;
    float yawMax;
    bool gamepad;
    float yaw;
  };
  // A yawMax of 0 means no cap. The yaw starts at 10 and ends at 23 with the full rate, at 15
  // under the cap of 100, and at 10 with the mouse.
  const Case cases[] = {
      {"full stick at the turn rate", 0.0f, true, 10.0f + 260.0f * kDt},
      {"full stick under the cap", 100.0f, true, 10.0f + 100.0f * kDt},
      {"the mouse has no stick", 0.0f, false, 10.0f},
  };
  for (const Case &c : cases) {
    // Starts each case from rest, so the speed of the one before cannot carry over.
    aaGlobArray[0].yawSpeed = aaGlobArray[0].pitchSpeed = 0.0f;
    cl_aim_step_t step{};
    step.pitch = 5.0f;
    step.yaw = 10.0f;
    step.yawAxis = 1.0f;
    step.yawMax = c.yawMax;
    if (c.gamepad) CG_AimAssistGamepad(0, &step);
    else CG_AimAssistMouse(0, &step);
    EXPECT_NEAR(step.yaw, c.yaw, 1e-3) << c.name;
    EXPECT_FLOAT_EQ(step.pitch, 5.0f) << c.name;
    EXPECT_EQ(step.meleeChargeDist, 0) << c.name;
  }
}

TEST_F(AimAssist, NothingHappensBeforeTheStateIsReady) {
  // An all-zero state is not the one AimAssist_ClearState left in SetUp: the step must then return
  // no turn even at full stick.
  aaGlobArray[0] = {};
  const aim_output_t out = Step(1.0f, 1.0f);
  EXPECT_EQ(out.pitch, 0.0f);
  EXPECT_EQ(out.yaw, 0.0f);
}

}  // namespace
