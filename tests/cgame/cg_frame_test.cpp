// The client-game frame: its steps in order as one trace, time going back, the frames that draw
// nothing, the overhead clearance's first frame, the timed screen effects' fades, the weapon
// selection repair, the performance histories, the animation dump and the aim-down-sight focus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_aim_assist.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_test_support.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/cg_entities_map.h"
#include "fixtures/model_fixture.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_public.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Frame : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    ASSERT_EQ(Start(), "");
    cgFrameArray[0] = {};
    player_state_t ps{};
    ps.otherFlags = 4;  // active
    ps.commandTime = 1000;
    ps.viewHeightCurrent = 60;
    Push(1000, {}, {}, 0, &ps);
    CG_SetFrameTrace(&trace_);
    FX_SetFrameCallLog(&fx_);
  }
  void TearDown() override {
    CG_SetFrameTrace(nullptr);
    FX_SetFrameCallLog(nullptr);
    ClientGameTest::TearDown();
  }
  int Run(int time, bool shouldDraw = true) {
    trace_.clear();
    fx_.clear();
    R_ClearSceneCallLog();
    return CG_RunClientFrame(time, 0, false, false, 0, shouldDraw);
  }
  std::vector<std::string> Scene() const {
    std::vector<std::string> out;
    for (const std::string &s : R_SceneCallLog())
      if (s.rfind("material", 0) != 0) out.push_back(s);
    return out;
  }
  std::vector<std::string> trace_;
  std::vector<std::string> fx_;
};

TEST_F(Frame, TheStepsRunInOrder) {
  ASSERT_EQ(Run(1000), 1);
  EXPECT_THAT(trace_, ElementsAre("ik times", "vision", "shellshock update", "animate entities", "add packet entities",
                                  "view kick", "view turn limits", "client scripts", "predict", "add player entity",
                                  "view weapon anim", "view values", "water effects", "kill cam hold", "view weapon",
                                  "fire", "flamethrower", "physics", "aim assist", "shellshock effects", "draw 2d", "client sounds"));
  EXPECT_THAT(Scene(), ElementsAre("clear client scene", "view parms", "projection 2d", "render scene view"));
  EXPECT_THAT(fx_, ElementsAre("fx time 1000", "fx worker 3", "fx camera 0", "fx worker 2", "fx worker 4"));
}

TEST_F(Frame, TimeGoingBackGivesFrameTimeZeroAndRewindsTheEffects) {
  ASSERT_EQ(Run(1000), 1);  // installs the first snapshot
  ASSERT_EQ(Run(1040), 1);
  EXPECT_EQ(cgArray[0].frametime, 40);
  ASSERT_EQ(Run(1020), 1);
  EXPECT_EQ(cgArray[0].frametime, 0);
  EXPECT_EQ(cgArray[0].oldTime, 1020);
  ASSERT_FALSE(fx_.empty());
  EXPECT_EQ(fx_.front(), "fx rewind 1020");
}

// A server's clock can lie anywhere in the int range: a jump back to its least is time going back (the
// difference wrapped to a frame of weeks), and one to its end is one frame of weeks, whose view kick
// comes to rest and stops stepping (stepping through it froze the client for seconds). The frame
// back in time leaves the client game at its snapshot's time.
TEST_F(Frame, ClockJumpsToTheIntRangesEndsGiveHeldFrameTimes) {
  ASSERT_EQ(Run(1000), 1);
  ASSERT_EQ(Run(INT_MIN + 10), 1);
  EXPECT_EQ(cgArray[0].frametime, 0);
  ASSERT_FALSE(fx_.empty());
  EXPECT_EQ(fx_.front(), "fx rewind -2147483638");
  cgFrameArray[0].kickAngles[0] = 5.0f;
  cgFrameArray[0].kickSpeeds[1] = 300.0f;
  Run(INT_MAX);
  EXPECT_EQ(cgArray[0].frametime, INT_MAX - 1000);
  for (int axis = 0; axis < 3; ++axis) {
    EXPECT_EQ(cgFrameArray[0].kickAngles[axis], 0.0f) << axis;
    EXPECT_EQ(cgFrameArray[0].kickSpeeds[axis], 0.0f) << axis;
  }
}

TEST_F(Frame, NothingIsDrawnWhileLoadingWithoutDrawingOrOnAnInactiveSnapshot) {
  cgsArray[0].isLoading = 1;
  EXPECT_EQ(Run(1000), 0);
  cgsArray[0].isLoading = 0;
  EXPECT_EQ(Run(1000, false), 0);
  EXPECT_THAT(Scene(), ElementsAre("clear client scene")) << "no view, no 2-D projection";
  EXPECT_TRUE(trace_.empty());
  // A next snapshot that is not active (value 2 in its flags) draws nothing.
  player_state_t ps{};
  Push(1050, {}, {}, 2, &ps);
  EXPECT_EQ(Run(1000), 0);
  EXPECT_THAT(Scene(), ElementsAre("clear client scene"));
}

TEST_F(Frame, NothingIsDrawnWhileTheClientWaitsForTheServersMap) {
  // The map's first active snapshot ends the wait: its frame draws.
  vkfixture::ClientSetMapLoadingScreen(true);
  EXPECT_EQ(Run(1000), 1);
  EXPECT_FALSE(CL_IsWaitingForServerMap(0));
  // A wait that starts later (the server changes its map) builds no frame until it ends.
  vkfixture::ClientSetMapLoadingScreen(true);
  EXPECT_EQ(Run(1016), 0);
  EXPECT_THAT(Scene(), ElementsAre("clear client scene"));
  EXPECT_TRUE(trace_.empty());
  vkfixture::ClientSetMapLoadingScreen(false);
  EXPECT_EQ(Run(1032), 1);
}

TEST_F(Frame, TheOverheadClearanceIsFirstTracedOnTheFiftiethFrame) {
  for (int frame = 1; frame <= 50; ++frame) {
    ASSERT_EQ(Run(1000 + frame), 1);
    const bool traced = std::find(trace_.begin(), trace_.end(), "clearance trace") != trace_.end();
    EXPECT_EQ(traced, frame >= 50) << frame;
  }
  EXPECT_GT(cgFrameArray[0].overheadClearance, 0.0f);
}

TEST_F(Frame, AStoppedBurningFadesOutAndARestartCancelsTheFade) {
  cg_frame_state_t &fs = cgFrameArray[0];
  Dvar_RegisterFloat("r_flameFX_fadeDuration", 0.5f, 0, 10, 0, "Seconds over which the flame overlay fades");
  Dvar_SetFloatByName("r_flameFX_fadeDuration", 0.5f);
  ASSERT_EQ(Run(1000), 1);
  CG_StartFlameFX(0, 1);
  EXPECT_TRUE(fs.burning.active);
  CG_StartFlameFX(0, 0);
  EXPECT_EQ(fs.burning.fadeDuration, 500);
  EXPECT_EQ(fs.burning.fadeStartTime, 1000);
  Run(1400);
  EXPECT_TRUE(fs.burning.active) << "still fading";
  EXPECT_EQ(fs.burning.fadeCurrentTime, 1400);
  Run(1501);
  EXPECT_FALSE(fs.burning.active) << "faded out";
  // Started again during a fade: the fade is cancelled.
  CG_StartFlameFX(0, 1);
  CG_StartFlameFX(0, 0);
  Run(1600);
  CG_StartFlameFX(0, 1);
  Run(2200);
  EXPECT_TRUE(fs.burning.active);
  EXPECT_EQ(fs.burning.fadeDuration, 0);
}

TEST_F(Frame, ABurningStoppedBeforeAClockJumpAcrossTheIntRangeHasFaded) {
  cg_frame_state_t &fs = cgFrameArray[0];
  Dvar_RegisterFloat("r_flameFX_fadeDuration", 0.5f, 0, 10, 0, "Seconds over which the flame overlay fades");
  Dvar_SetFloatByName("r_flameFX_fadeDuration", 0.5f);
  cgArray[0].time = -2000000000;
  CG_StartFlameFX(0, 1);
  CG_StartFlameFX(0, 0);
  cgArray[0].time = 2000000000;
  CG_TimedScreenFxFade(0, &fs.burning);
  EXPECT_FALSE(fs.burning.active);
}

TEST_F(Frame, TheWatchedPlayerIsPlacedAndAddedEachFrameAndOnlyWhileWatched) {
  ASSERT_EQ(Run(1000), 1);
  centity_t &player = cg_entitiesArray[0][cgArray[0].predictedPlayerState.clientNum];
  memset(player.pose.player.boneIndex, 7, sizeof(player.pose.player.boneIndex));
  ASSERT_EQ(Run(1010), 1);
  EXPECT_NE(std::find(trace_.begin(), trace_.end(), "add player entity"), trace_.end());
  for (uint8_t bone : player.pose.player.boneIndex) EXPECT_EQ(bone, CG_BONE_NOT_LOOKED_UP) << "looked up again";
  // Playing on one's own: the entity pass leaves the player alone.
  player_state_t own{};
  own.commandTime = 1050;
  own.viewHeightCurrent = 60;
  Push(1050, {}, {}, 0, &own);
  ASSERT_EQ(Run(1060), 1);
  memset(player.pose.player.boneIndex, 7, sizeof(player.pose.player.boneIndex));
  ASSERT_EQ(Run(1070), 1);
  EXPECT_EQ(std::find(trace_.begin(), trace_.end(), "add player entity"), trace_.end());
  EXPECT_EQ(player.pose.player.boneIndex[0], 7);
}

TEST_F(Frame, AWeaponSelectionOfTheCountIsKeptAndOneMoreIsRepaired) {
  cgame_glob_t &cg = cgArray[0];
  const int saved = bg_numWeapons;
  bg_numWeapons = 3;
  cg.predictedPlayerState = {};
  cg.predictedPlayerState.weapons[0] = 1 << 2;  // holds weapon 2
  cg.weaponSelect = 3;
  PrintCapture capture;
  CG_ValidateWeaponSelect(0);
  EXPECT_EQ(cg.weaponSelect, 3);
  EXPECT_EQ(capture.Text().find("Invalid weaponSelect"), std::string::npos);
  cg.weaponSelect = 4;
  CG_ValidateWeaponSelect(0);
  EXPECT_EQ(cg.weaponSelect, 2);
  EXPECT_THAT(capture.Text(), HasSubstr("WARNING: Invalid weaponSelect setting 4 (out of range 0 - 3)\n"));
  cg.predictedPlayerState.weapons[0] = 0;
  cg.weaponSelect = 9;
  CG_ValidateWeaponSelect(0);
  EXPECT_EQ(cg.weaponSelect, 0) << "no weapon held";
  bg_numWeapons = saved;
}

TEST_F(Frame, TheAnimationDumpPrintsTheChosenEntityWithAModelInstanceOnly) {
  fixtures::WriteModel("cg_rig", fixtures::ThreeBoneRig());
  XModel *rig = XModelFindOrLoad("cg_rig", XModelHunkAlloc, XModelHunkAlloc);
  ASSERT_NE(rig, nullptr);
  const dobj_model_entry_t entry{rig, 0, 0};
  Com_ClientDObjCreate(5, &entry, 1, nullptr, 0);
  cgArray[0].time = 1234;
  struct Case {
    int entity;
    bool printed;
  };
  for (const Case c : {Case{-1, false}, Case{6, false}, Case{5, true}}) {
    Dvar_SetIntByName("cg_dumpAnims", c.entity);
    PrintCapture capture;
    CG_DumpAnims(0);
    EXPECT_EQ(capture.Text().find("client 0 1234:\n") != std::string::npos, c.printed) << c.entity;
  }
  Dvar_SetIntByName("cg_dumpAnims", -1);
}

TEST_F(Frame, ALocationSelectionStartsAtThePlayersPlaceOnTheMapOrCentred) {
  ASSERT_EQ(Run(1000), 1);
  cgame_glob_t &cg = cgArray[0];
  cg_frame_state_t &fs = cgFrameArray[0];
  cg.compassMapUpperLeft[0] = cg.compassMapUpperLeft[1] = -1024.0f;
  cg.compassMapWidth = cg.compassMapHeight = 2048.0f;
  cg.compassNorthSin = 1.0f;
  cg.compassNorthCos = 0.0f;
  Vec3Set(cg_frameViews[0].viewOrigin, 512, 300, 60);
  float onMap[2];
  CG_CompassGetPlayerMapPos(0, onMap);
  ASSERT_FALSE(onMap[0] == 0.5f && onMap[1] == 0.5f);
  struct Case {
    int info;
    bool centred;
  };
  int time = 1000;
  for (const Case c : {Case{2, false}, Case{1, true}, Case{6, false}, Case{5, true}}) {
    CL_MaskKeyCatchers(0, ~8);
    cg.predictedPlayerState.locationSelectionInfo = c.info;
    Vec3Set(cg_frameViews[0].viewOrigin, 512, 300, 60);
    ASSERT_EQ(Run(time += 16), 1);
    EXPECT_TRUE(CL_GetKeyCatchers(0) & 8) << c.info;
    if (c.centred) {
      EXPECT_FLOAT_EQ(fs.locationCursor[0], 0.5f) << c.info;
      EXPECT_FLOAT_EQ(fs.locationCursor[1], 0.5f) << c.info;
    } else {
      EXPECT_FLOAT_EQ(fs.locationCursor[0], onMap[0]) << c.info;
      EXPECT_FLOAT_EQ(fs.locationCursor[1], onMap[1]) << c.info;
    }
  }
  // Already selecting: the cursor is the player's to move.
  fs.locationCursor[0] = 0.25f;
  cg.predictedPlayerState.locationSelectionInfo = 2;
  ASSERT_EQ(Run(time += 16), 1);
  EXPECT_FLOAT_EQ(fs.locationCursor[0], 0.25f);
  // The selection over: the catcher goes and the cursor is centred.
  cg.predictedPlayerState.locationSelectionInfo = 0;
  ASSERT_EQ(Run(time += 16), 1);
  EXPECT_FALSE(CL_GetKeyCatchers(0) & 8);
  EXPECT_FLOAT_EQ(fs.locationCursor[0], 0.5f);
}

TEST_F(Frame, PerformanceHistoriesCoverTheirCountOfSamples) {
  CG_InitPerfHistories();
  perf_history_t &h = cg_perfHistories[1];  // covers 10
  EXPECT_EQ(h.count, 10);
  for (int i = 1; i <= 12; ++i) CG_AddPerfSample(&h, i);
  EXPECT_EQ(h.last, 12);
  EXPECT_EQ(h.total, 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12);
  EXPECT_EQ(h.minimum, 3);
  EXPECT_EQ(h.maximum, 12);
  EXPECT_FLOAT_EQ(h.average, 7.5f);
  EXPECT_FLOAT_EQ(h.deviation, 2.5f);
  EXPECT_EQ(h.index, 12);
  // Early on the average still divides by the count.
  perf_history_t &fresh = cg_perfHistories[3];
  CG_AddPerfSample(&fresh, 20);
  EXPECT_EQ(fresh.total, 20);
  EXPECT_FLOAT_EQ(fresh.average, 1.0f);
  // Samples at the int's end (the physics step after a clock jump) are held in the sum, and the
  // average is theirs.
  perf_history_t &physics = cg_perfHistories[4];
  for (int i = 0; i < 32; ++i) CG_AddPerfSample(&physics, INT_MAX);
  EXPECT_EQ(physics.total, INT_MAX);
  EXPECT_FLOAT_EQ(physics.average, static_cast<float>(INT_MAX));
  EXPECT_FLOAT_EQ(physics.deviation, 0.0f);
}

// The aim-down-sight focus on the client entities' map, whose wall stands across x = 400: the view
// at the origin looks along +x at it.
class Focus : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::ClientEntitiesMap());
    ASSERT_EQ(Start(), "");
    cgFrameArray[0] = {};
    AimTarget_ClearLists(0);
    cgame_glob_t &cg = cgArray[0];
    cg.predictedPlayerState = {};
    cg.predictedPlayerState.clientNum = 0;
    cg.frametime = 50;
    const float idle[6] = {0, 0, 5000, 5000, 6, 0};
    std::copy(idle, idle + 6, cg.depthOfField);
    LookFrom(0);
  }
  void TearDown() override {
    AimTarget_ClearLists(0);
    ClientGameTest::TearDown();
  }
  static void LookFrom(float x) {
    Vec3Set(cgFrameArray[0].viewOrigin, x, 0, 60);
    cg_frame_view_t &view = cg_frameViews[0];
    Vec3Set(view.viewAxis[0], 1, 0, 0);
    Vec3Set(view.viewAxis[1], 0, 1, 0);
    Vec3Set(view.viewAxis[2], 0, 0, 1);
  }
  static void Aim(float fraction, int pmType = PM_NORMAL, int eFlags = 0) {
    player_state_t &ps = cgArray[0].predictedPlayerState;
    ps.fWeaponPosFrac = fraction;
    ps.pm_type = pmType;
    ps.eFlags = eFlags;
  }
  static void Target(int entityNum, float x) {
    Vec3Set(CG_GetClientEntity(0, entityNum)->pose.origin, x, 0, 0);
    aim_target_list_t &list = aimTargetCurrentList[0];
    list.targets[list.count++].entityNum = entityNum;
  }
  static std::vector<float> Values() { return {cgArray[0].depthOfField, cgArray[0].depthOfField + 6}; }
};

TEST_F(Focus, IdleUntilAimedOutOfAVehicleAndBlendedWhileAiming) {
  Aim(0.0f);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(0, 0, 5000, 5000, 6, 0)) << "not aimed";
  Aim(1.0f, PM_NORMAL, EF_VEHICLE);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(0, 0, 5000, 5000, 6, 0)) << "in a vehicle";
  // Half aimed, no targets: near 256; the wall 400 away is nearer than the far 2500.
  Aim(0.5f);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(0.5f, 128, 3750, 7500, 6, 0));
  // A target 100 away: near 70, far 130 raised to 1000.
  Target(5, 100);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(0.5f, 35, 3000, 4500, 6, 0));
  // Right at the wall: what the sights meet is nearer than the near focus, which stays at least 1.
  aimTargetCurrentList[0].count = 0;
  LookFrom(390);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(0.5f, 0.5f, 3750, 7500, 6, 0));
}

TEST_F(Focus, FullyAimedOrDeadTheValuesEaseToTheirTargetsWithoutPassingThem) {
  Aim(1.0f);
  CG_UpdateAdsDepthOfField(0);
  // Targets 1, 256, 2500, 10000, 6, 0: half the way, at most 50 near and 400 far, at least 1.
  EXPECT_THAT(Values(), ElementsAre(1, 50, 4600, 5400, 6, 0));
  for (int frame = 0; frame < 100; ++frame) CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(1, 256, 2500, 10000, 6, 0));
  // A dead player is eased too, even with the weapon down: a blur moves by at least 1.
  cgArray[0].depthOfField[4] = 3.5f;
  Aim(0.0f, PM_DEAD);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_THAT(Values(), ElementsAre(1, 256, 2500, 10000, 4.5f, 0));
  cgArray[0].frametime = 0;
  CG_UpdateAdsDepthOfField(0);
  EXPECT_FLOAT_EQ(cgArray[0].depthOfField[4], 5.5f);
  CG_UpdateAdsDepthOfField(0);
  EXPECT_FLOAT_EQ(cgArray[0].depthOfField[4], 6.0f) << "never past the target";
}

}  // namespace
