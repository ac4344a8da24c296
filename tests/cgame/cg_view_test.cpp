// The view: its modes and their tweens, the first- and third-person rigs, the kill cameras and the
// cube-map faces; the view effects (shakes, tween, field of view and zoom, kick); and shellshock.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "cg_test_support.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/weapon_fixture.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"

namespace {


// Runs each test on local client 0, whose game, frame, view and shock state it resets first. Tests
// write fields of that state directly, run the view step and read the result back, so no snapshot
// or server is needed.
class View : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    cgArray[0] = cgame_glob_t{};
    cgFrameArray[0] = cg_frame_state_t{};
    // A 4:3 view. The expected vertical field of view (0.75 of the horizontal tangent) and the 640
    // by 480 fallback viewport further down both rest on these numbers.
    cgsArray[0].viewWidth = 640;
    cgsArray[0].viewHeight = 480;
    cgsArray[0].viewAspect = 640.0f / 480.0f;
    CG_ClearView(0);
    cg_shockStates[0] = cg_shock_state_t{};
    CG_ClearServerCmdEffects();
    // The zeroed state above would name entity 0 in these fields, so they get the explicit "none"
    // value after the reset, not before it.
    cgArray[0].killcam.lastEntity = ENTITYNUM_NONE;
    Ps().viewlocked_entNum = ENTITYNUM_NONE;
    Ps().killCamEntity = ENTITYNUM_NONE;
    Ps().clientNum = 0;
  }
  // Starts the client game on the small world, for the rigs that trace.
  void StartWorld() { ASSERT_EQ(Start(), ""); }
  // The player state lives inside cgArray[0], so a test that resets cgArray[0] must set its player
  // fields again afterwards.
  static player_state_t &Ps() { return cgArray[0].predictedPlayerState; }
  static cg_view_state_t &V() { return cg_views[0]; }
  static int GetMode() { return cg_views[0].viewMode; }
  // Acts as one frame at the given time. Nothing is reset between calls, so several calls in one
  // test behave as successive frames and carry the view's mode and last seat along.
  static void Calc(int time) {
    cgArray[0].time = time;
    CG_CalcViewValues(0);
  }
};

// ---- modes and tweens ----

TEST_F(View, ModeChangesTweenAsTheirTableSays) {
  struct row_t {
    const char *what;
    int eFlags, vehiclePos, viewlocked, lastSeat;
    // The tween depends on where the view comes from as well as on where it goes, so each row sets
    // the mode and the seat of the frame before; a last seat of -1 stands for no seat yet.
    int fromMode;
    float tween;  // 0: none
  };
  const row_t rows[] = {
      {"driving to seat 2", EF_VEHICLE, 2, 100, -1, 2, 0.5f},
      {"seat 2 again", EF_VEHICLE, 2, 100, 2, 0, 0.0f},
      {"another seat", EF_VEHICLE, 3, 100, 2, 0, 0.5f},
      {"leaving a turret", 0, 0, ENTITYNUM_NONE, -1, 4, 0.4f},
      {"onto a turret on foot", 0x100, 0, 100, -1, 0, 0.0f},
      {"onto a vehicle's turret", 0x100 | EF_VEHICLE, 5, 100, -1, 1, 0.4f},
  };
  for (const row_t &row : rows) {
    // Both resets come before the row's fields are written, because the player state and the view
    // state being filled in are the very things they clear.
    cgArray[0] = cgame_glob_t{};
    CG_ClearView(0);
    Ps().eFlags = row.eFlags;
    Ps().vehiclePos = row.vehiclePos;
    Ps().viewlocked_entNum = row.viewlocked;
    V().lastVehicleSeat = row.lastSeat;
    V().viewMode = row.fromMode;
    cgArray[0].cameraTweenDuration = 0.0f;
    // A turret without its model instance has no place for the player.
    const std::string error = cgtest::ErrorOf([] { Calc(1000); });
    // The tween is still checked after this error, so the mode change and the start of the tween
    // must come before the step that places the player on the turret.
    if (GetMode() == 4) EXPECT_EQ(error, "1:Turret has no bone: tag_player") << row.what;
    else EXPECT_EQ(error, "") << row.what;
    EXPECT_FLOAT_EQ(cgArray[0].cameraTweenDuration, row.tween) << row.what;
    if (row.tween > 0.0f) {
      EXPECT_EQ(cgArray[0].cameraTweenStart, 1000) << row.what;
    }
  }
}

// The client game's time follows the server's: a tween started near the int range's start is
// over once the time has jumped to its end, and the field of view is the one asked for.
TEST_F(View, ATweenIsOverAfterAJumpAcrossTheClockRange) {
  // The tween starts from the field of view in force when it is started. 250 ms into 500 ms this
  // gives 65 + 15 * 0.5 = 72.5.
  V().fov = 65.0f;
  cgArray[0].time = INT_MIN + 1000;
  CG_StartCameraTween(0, 0.5f);
  cgArray[0].time = INT_MIN + 1250;
  CG_SetFov(0, 80.0f);
  EXPECT_FLOAT_EQ(V().fov, 65.0f + 15.0f * 0.5f);  // half way
  // The time passed is now 4294966295 ms. As a 32-bit difference it would wrap to -1001 and look
  // like a tween that has not begun.
  cgArray[0].time = INT_MAX;
  CG_SetFov(0, 80.0f);
  EXPECT_FLOAT_EQ(V().fov, 80.0f);
}

// Leaving mode 4 on foot otherwise starts a 0.4 second tween, as the table of mode changes has it.
// Here the kill camera is active but was not in the frame before, and that switch suppresses the
// tween while the mode still changes.
TEST_F(View, NoTweenStartsAsTheKillCameraSwitches) {
  V().viewMode = 4;
  cgArray[0].killcam.active = 1;
  cgArray[0].killcam.wasActive = 0;
  Calc(1000);
  EXPECT_FLOAT_EQ(cgArray[0].cameraTweenDuration, 0.0f);
  EXPECT_EQ(V().viewMode, 0);
}

// The hold eases from the last view over the time left: a previous frame across the int range
// leaves that time huge, where its int difference wrapped negative and pushed the view past it.
TEST_F(View, AKillCamHoldAfterAClockJumpStaysAtTheLastView) {
  cgame_glob_t &cg = cgArray[0];
  cg.killcam.active = 1;
  cg.time = 900;
  cg.frametime = 50;
  cg.killcam.holdUntil = 1000;
  // From here to the end of the hold is 1000 - (INT_MIN + 100) = 2147484548 ms, just past INT_MAX.
  V().previousTime = INT_MIN + 100;
  V().killcamLastOrigin[0] = 0.0f;
  V().def.vieworg[0] = 100.0f;
  CG_KillCamHoldView(0);
  // The lower bound catches a negative step away from the new view, the upper one a jump toward
  // it. A 50 ms frame out of some 2.1 billion ms moves the 100 units by only about 0.000002.
  EXPECT_GE(V().def.vieworg[0], 0.0f);
  EXPECT_LT(V().def.vieworg[0], 0.001f);
}

// ---- first person ----

TEST_F(View, ThePredictionErrorDecaysOverErrorDecayMilliseconds) {
  Dvar_SetFloatByName("cg_errordecay", 100.0f);
  Vec3Set(cgArray[0].predictedError, 8, -4, 0);
  Vec3Set(Ps().origin, 100, 100, 100);
  // The error is 25 ms old at time 1000, so 0.75 of it is left: 8 becomes 6 and -4 becomes -3,
  // added to the origin's 100.
  cgFrameArray[0].predictedErrorTime = 975;
  Calc(1000);
  EXPECT_FLOAT_EQ(V().def.vieworg[0], 106.0f);
  EXPECT_FLOAT_EQ(V().def.vieworg[1], 97.0f);
  Calc(1075);
  // At 1075 the error is exactly 100 ms old. It is then used up, and its time is set to 0 so that
  // later frames have nothing to decay.
  EXPECT_EQ(cgFrameArray[0].predictedErrorTime, 0);
  EXPECT_FLOAT_EQ(V().def.vieworg[0], 100.0f);
}

TEST_F(View, ALandingLowersTheViewAndRecovers) {
  Vec3Set(Ps().origin, 0, 0, 0);
  Ps().viewHeightCurrent = 60.0f;
  cgArray[0].time = 1000;
  CG_SetLanding(0, -20.0f);
  // The samples fit a dip over 150 ms and a recovery over the next 300. 75 ms is half way down and
  // 300 ms half way back, each 10 units below 60, and 450 ms is the end. The last entry sets the
  // clock back to the landing itself, where the dip has not begun.
  for (const auto &[after, z] : {std::pair{75, 50.0f}, std::pair{300, 50.0f}, std::pair{450, 60.0f}, std::pair{0, 60.0f}}) {
    Calc(1000 + after);
    EXPECT_FLOAT_EQ(V().def.vieworg[2], z) << after;
  }
}

TEST_F(View, ADamageKickTiltsTheFirstPersonViewAndFadesWithinHalfASecond) {
  struct row_t {
    int time;
    float pitch, roll;
  };
  // Rising over 100 ms to half the kick, falling over the next 400.
  const row_t rows[] = {{1050, -3.75f, 1.5f}, {1100, -5.0f, 2.0f}, {1300, -5.0f * (1.0f - 1.5f * 0.5f), 2.0f * 0.25f},
                        {1500, 0.0f, 0.0f}, {1700, 0.0f, 0.0f}};
  // Both halves ease by f * (2 - f). At 1050 f is 0.5, so 0.75 of half the kick shows: -10 * 0.5 *
  // 0.75 = -3.75. At 1300 the fall is half done and 0.25 is left: -1.25 of pitch and 0.5 of roll.
  // The kick is written anew for every row, so no row depends on the frame before.
  for (const row_t &row : rows) {
    Vec3Set(Ps().viewangles, 10, 20, 0);
    cgFrameArray[0].kickForward = -10.0f;
    cgFrameArray[0].kickSide = 4.0f;
    cgFrameArray[0].damageSnapshotTime = 1000;
    Calc(row.time);
    EXPECT_NEAR(V().refdefViewAngles[0], 10.0f + row.pitch, 1e-4f) << row.time;
    EXPECT_NEAR(V().refdefViewAngles[1], 20.0f, 1e-4f) << row.time;
    EXPECT_NEAR(V().refdefViewAngles[2], row.roll, 1e-4f) << row.time;
  }
  cgFrameArray[0].damageSnapshotTime = 0;
  Calc(1100);
  EXPECT_FLOAT_EQ(V().refdefViewAngles[0], 10.0f) << "no kick recorded";
}

TEST_F(View, TheViewStaysEightUnitsAboveTheFeet) {
  // The feet are at height 0, so the eye would sit at 2; the view's floor lifts it to 8.
  Ps().viewHeightCurrent = 2.0f;
  Calc(1000);
  EXPECT_FLOAT_EQ(V().def.vieworg[2], 8.0f);
}

TEST_F(View, IntermissionTakesThePlayersOriginAndAngles) {
  Ps().pm_type = 5;
  Vec3Set(Ps().origin, 1, 2, 3);
  Vec3Set(Ps().viewangles, 10, 20, 0);
  Calc(1000);
  // The eight-unit floor above the feet would give 11 here. Intermission takes the origin as it
  // stands, with neither that floor nor a view height.
  EXPECT_FLOAT_EQ(V().def.vieworg[2], 3.0f);
  EXPECT_FLOAT_EQ(V().refdefViewAngles[1], 20.0f);
}

// ---- the view handed to the renderer ----

const screen_placement_t *WidePlacement(int) {
  // Static, because the caller receives a pointer that must outlive this call.
  static screen_placement_t place{};
  place.realViewportSize[0] = 1024;
  place.realViewportSize[1] = 576;
  return &place;
}

TEST_F(View, TheSceneViewCarriesTheFramesOriginAxisFieldOfViewAndViewport) {
  Vec3Set(Ps().origin, 100, 200, 300);
  Ps().viewHeightCurrent = 60.0f;
  Vec3Set(Ps().viewangles, 0, 90, 0);
  // The fixture does not reset these records, so the counters are compared with a copy taken now
  // rather than with fixed values.
  const cg_scene_view_record_t before = cg_sceneViewRecords[0];
  // The frame's view step: the eye of this frame and its time, before the rigs run.
  Vec3Set(cgFrameArray[0].viewOrigin, 1, 2, 3);
  cgArray[0].time = 1000;
  CG_SetViewParms(0);
  EXPECT_EQ(cg_sceneViewRecords[0].begun, before.begun + 1);
  EXPECT_FLOAT_EQ(V().def.vieworg[0], 1.0f);
  EXPECT_EQ(V().def.time, 1000);
  // The rig replaces the early eye of (1, 2, 3) with the player's own: height 300 plus the view
  // height of 60 is 360.
  Calc(1000);
  CG_RenderSceneView(0);
  const cg_scene_view_record_t &record = cg_sceneViewRecords[0];
  EXPECT_EQ(record.rendered, before.rendered + 1);
  const gfx_view_def_t &def = record.def;
  EXPECT_EQ(def.time, 1000);
  EXPECT_EQ(def.localClientNum, 0);
  EXPECT_FLOAT_EQ(def.vieworg[0], 100.0f);
  EXPECT_FLOAT_EQ(def.vieworg[1], 200.0f);
  EXPECT_FLOAT_EQ(def.vieworg[2], 360.0f);
  for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(def.vieworg[k], cg_frameViews[0].viewOrigin[k]) << k;
  // Yaw 90 looks along +y; its left is -x.
  const float axis[3][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(def.viewaxis[r][c], axis[r][c], 1e-5f) << r << "," << c;
  // The 65 degrees are the horizontal field of view, so the half angle in radians is 65 * pi / 360
  // and its tangent about 0.637. The vertical tangent is that times 480 / 640, about 0.478.
  const float half = std::tan(65.0f * 3.14159265f / 360.0f);
  EXPECT_NEAR(def.tanHalfFovY, half * 0.75f, 1e-5f);
  EXPECT_NEAR(def.tanHalfFovX, half, 1e-5f);
  EXPECT_EQ(def.x, 0);
  EXPECT_EQ(def.y, 0);
  EXPECT_EQ(def.width, 640);
  EXPECT_EQ(def.height, 480);
  // At the unzoomed 65 degrees the ratio is 1, so whatever scales by it is left unchanged.
  EXPECT_FLOAT_EQ(cg_sceneHandover[0].zoomRatio, 1.0f);
  EXPECT_NEAR(cg_sceneHandover[0].viewForward[1], 1.0f, 1e-5f);
}

TEST_F(View, TheSceneViewCarriesThePlayersDepthOfFieldOrTheKillCamerasOwn) {
  // A script's depth of field in the snapshot's player state reaches the renderer's view record.
  static cg_snapshot_t snap{};
  // Six different values, so that a swapped or misplaced field shows up in the comparison below.
  snap.ps.dofNearStart = 10.0f;
  snap.ps.dofNearEnd = 60.0f;
  snap.ps.dofFarStart = 800.0f;
  snap.ps.dofFarEnd = 3000.0f;
  snap.ps.dofNearBlur = 5.0f;
  snap.ps.dofFarBlur = 2.0f;
  cgArray[0].snap = &snap;
  CG_UpdateDepthOfFieldFromState(0);
  // Set after the update and before the frame, to show that copying the player's six values does
  // not overwrite the view weapon's range kept in the same structure.
  V().def.dof.viewModelStart = 2.0f;
  V().def.dof.viewModelEnd = 9.0f;
  Calc(1000);
  CG_RenderSceneView(0);
  const gfx_dof_def_t &dof = cg_sceneViewRecords[0].def.dof;
  // The order is near start, near end, far start, far end, near blur, far blur. The arrays
  // depthOfField and V().dof read below are indexed the same way.
  const float expected[6] = {10, 60, 800, 3000, 5, 2};
  const float got[6] = {dof.nearStart, dof.nearEnd, dof.farStart, dof.farEnd, dof.nearBlur, dof.farBlur};
  for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(got[k], expected[k]) << k;
  EXPECT_FLOAT_EQ(dof.viewModelStart, 2.0f) << "the view weapon's range is left alone";
  EXPECT_FLOAT_EQ(dof.viewModelEnd, 9.0f);
  // A kill camera with a kind shows its own depth of field; the player's stays as it was.
  cgArray[0].killcam.active = cgArray[0].killcam.wasActive = 1;
  cgArray[0].killcam.kind = 1;
  Vec3Set(cgArray[0].killcam.origin, 0, 0, 500);
  Vec3Set(Ps().origin, 1000, 0, 0);
  // A change that arrives while the kill camera runs must not be taken over: the stored near start
  // stays 10, not 99.
  snap.ps.dofNearStart = 99.0f;
  CG_UpdateDepthOfFieldFromState(0);
  EXPECT_FLOAT_EQ(cgArray[0].depthOfField[0], 10.0f);
  Calc(1050);
  CG_RenderSceneView(0);
  const gfx_dof_def_t &cam = cg_sceneViewRecords[0].def.dof;
  EXPECT_FLOAT_EQ(cam.nearStart, V().dof[0]);
  EXPECT_FLOAT_EQ(cam.farEnd, V().dof[3]);
  EXPECT_FLOAT_EQ(cam.nearBlur, V().dof[4]);
  // Without this check the comparisons with V().dof would also pass if the kill camera had merely
  // copied the player's values.
  EXPECT_NE(cam.nearStart, 10.0f);
  cgArray[0].snap = nullptr;
}

TEST_F(View, TheSceneViewTakesTheWindowsViewportFromThePlacement) {
  const auto saved = uiClient.localPlacement;
  // While the interface gives a placement with a size, that size wins over the 640 by 480 set in
  // the fixture. The hook is a global, so it is put back right after the frame.
  uiClient.localPlacement = WidePlacement;
  Calc(1000);
  uiClient.localPlacement = saved;
  EXPECT_EQ(V().def.width, 1024);
  EXPECT_EQ(V().def.height, 576);
  // A placement of no size leaves the client game's own view size.
  uiClient.localPlacement = [](int) -> const screen_placement_t * {
    static const screen_placement_t empty{};
    return &empty;
  };
  Calc(1016);
  uiClient.localPlacement = saved;
  EXPECT_EQ(V().def.width, 640);
  EXPECT_EQ(V().def.height, 480);
}

// ---- third person ----

TEST_F(View, ThirdPersonTwoKeepsTheCameraLevelWhateverThePitch) {
  StartWorld();
  cgArray[0].renderingThirdPerson = 1;
  Dvar_SetIntByName("cg_thirdPerson", 2);
  Vec3Set(Ps().origin, 0, 0, 100);
  Ps().viewHeightCurrent = 60.0f;
  float heights[2];
  for (int i = 0; i < 2; ++i) {
    // One look upward and one steeply downward; the expected heights and angles are the same for
    // both.
    Vec3Set(Ps().viewangles, i ? 60.0f : -30.0f, 0, 0);
    Calc(1000 + i);
    heights[i] = V().def.vieworg[2];
    float angles[3];
    AxisToAngles(V().def.viewaxis, angles);
    // The camera stands 120 units behind the eye and 8 above it and aims at a point 512 ahead of
    // the eye, so it looks down by atan2(8, 632), about 0.73 degrees.
    EXPECT_NEAR(AngleWrap180(angles[0]), AngleWrap180(std::atan2(8.0f, 512.0f + 120.0f) * 57.29578f), 0.01f);
  }
  // The origin's 100, the view height's 60 and the lift of 8 make 168.
  EXPECT_FLOAT_EQ(heights[0], 168.0f);
  EXPECT_FLOAT_EQ(heights[1], 168.0f);
  EXPECT_NEAR(V().def.vieworg[0], -120.0f, 0.01f);
}

TEST_F(View, AFollowedPlayerIsSeenFromBehindAlongTheFollowersLook) {
  StartWorld();
  cgArray[0].renderingThirdPerson = 1;
  Vec3Set(Ps().origin, 0, 0, 100);
  Ps().viewHeightCurrent = 60.0f;
  Ps().otherFlags = 0x2;
  Vec3Set(Ps().viewangles, 0, 90, 0);
  // The player's angles already contain this offset, so the follower's own look is 90 - 90 = 0.
  // Without it the two modes could not be told apart by these numbers.
  Vec3Set(Ps().delta_angles, 0, 90, 0);  // the follower's own look: yaw 0
  struct row_t {
    int mode;  // cg_thirdPersonMode
    float x, y, yaw;
  };
  // Fixed adds the followed player's yaw to the follower's look; Free keeps the look alone.
  for (const row_t &row : {row_t{1, 0, -120, 90}, row_t{0, -120, 0, 0}}) {
    // In mode 1 the yaw is 0 + 90, so the camera looks along +y from 120 units back, at y -120. In
    // mode 0 the yaw stays 0 and the camera backs off along x instead.
    Dvar_SetIntByName("cg_thirdPersonMode", row.mode);
    Calc(1000);
    EXPECT_NEAR(V().def.vieworg[0], row.x, 0.01f) << row.mode;
    EXPECT_NEAR(V().def.vieworg[1], row.y, 0.01f) << row.mode;
    EXPECT_NEAR(V().def.vieworg[2], 160.0f, 0.01f) << row.mode << ": no lift above the eye";
    float angles[3];
    AxisToAngles(V().def.viewaxis, angles);
    EXPECT_NEAR(AngleWrap180(angles[1]), row.yaw, 0.01f) << row.mode;
    EXPECT_NEAR(AngleWrap180(angles[0]), 0.0f, 0.01f) << row.mode << ": level with the point ahead";
  }
  Dvar_SetIntByName("cg_thirdPersonMode", 1);
}

// ---- kill cameras and cube maps ----

TEST_F(View, TheHelicopterKillCameraSitsBehindAndAboveTheHelicopter) {
  // Both flags are set so that this frame counts as one in the middle of a kill camera, not as the
  // switch into it.
  cgArray[0].killcam.active = cgArray[0].killcam.wasActive = 1;
  cgArray[0].killcam.kind = 1;
  Vec3Set(cgArray[0].killcam.origin, 0, 0, 500);
  Vec3Set(Ps().origin, 1000, 0, 0);
  Calc(1000);
  // The anchor is the helicopter's origin raised by 50, and the target is the player's origin
  // lowered by 50. The camera lies on the line through both, 1000 units behind the anchor: about
  // (-857.5, 0, 1064.5).
  const float anchor[3] = {0, 0, 550};
  const float target[3] = {1000, 0, -50};
  float forward[3];
  Vec3Sub(target, anchor, forward);
  Vec3Normalize(forward);
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(V().def.vieworg[k], anchor[k] - forward[k] * 1000.0f, 0.01f) << k;
    EXPECT_NEAR(V().def.viewaxis[0][k], forward[k], 1e-5f) << k;
  }
  EXPECT_FLOAT_EQ(V().fov, 15.0f);
  EXPECT_TRUE(CG_IsKillCamSpecialView(0));
}

TEST_F(View, AnExplosiveStuckInAWallPutsTheCameraOutAndAlongIt) {
  StartWorld();
  cgArray[0].killcam.active = cgArray[0].killcam.wasActive = 1;
  cgArray[0].killcam.kind = 3;
  cgArray[0].killcam.missileKind = 3;
  Vec3Set(cgArray[0].killcam.origin, 0, 0, 100);
  Vec3Set(cgArray[0].killcam.angles, 0, 0, 0);
  Vec3Set(Ps().origin, 0, 200, 50);
  Calc(1000);
  // With zero angles the explosive faces +x. The camera stands 10 units out along that axis and 30
  // along y, on the opposite side of the explosive from the player, who is at y 200.
  EXPECT_NEAR(V().def.vieworg[0], 10.0f, 0.01f);
  EXPECT_NEAR(V().def.vieworg[1], -30.0f, 0.01f);
  EXPECT_NEAR(V().def.vieworg[2], 100.0f, 0.01f);
  EXPECT_FLOAT_EQ(V().fov, 50.0f);
}

TEST_F(View, ACubeMapFaceOfSize64Renders66By66) {
  // The face comes from the frame's arguments; with no shot of the renderer under way (its size 0)
  // the face falls back to 64 pixels.
  ASSERT_EQ(R_CubemapShotSize(), 0);
  struct row_t {
    int face;
    float forward[3], left[3];
  };
  const row_t rows[] = {
      {1, {1, 0, 0}, {0, 1, 0}},
      {3, {0, 1, 0}, {-1, 0, 0}},
      {6, {0, 0, -1}, {0, 1, 0}},
  };
  // A face is still drawn from the player's eye, 30 + 60 = 90 up, while its axes come from the
  // face number instead of the view angles.
  Vec3Set(Ps().origin, 10, 20, 30);
  Ps().viewHeightCurrent = 60.0f;
  for (const row_t &row : rows) {
    cgArray[0].cubemapShot = 1;
    cgArray[0].cubemapFace = row.face;
    Calc(1000);
    EXPECT_EQ(V().def.x, 0) << row.face;
    EXPECT_EQ(V().def.width, 66) << row.face;
    EXPECT_EQ(V().def.height, 66) << row.face;
    // The image is 64 pixels plus one extra on each side. A half tangent of 66 / 64 makes the
    // inner 64 pixels span exactly 90 degrees, so that six faces meet at their edges.
    EXPECT_FLOAT_EQ(V().def.tanHalfFovX, 66.0f / 64.0f) << row.face;
    EXPECT_FLOAT_EQ(V().def.tanHalfFovY, 66.0f / 64.0f) << row.face;
    EXPECT_FLOAT_EQ(V().def.vieworg[2], 90.0f) << row.face;
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(V().def.viewaxis[0][k], row.forward[k]) << row.face;
      EXPECT_FLOAT_EQ(V().def.viewaxis[1][k], row.left[k]) << row.face;
    }
  }
  // An ordinary frame: its face argument is no shot.
  cgArray[0].cubemapShot = 0;
  // The frame before drew face 6 and this one names face 3, yet without a shot the view must go
  // back to face 0 and its ordinary size.
  cgArray[0].cubemapFace = 3;
  Calc(1050);
  EXPECT_EQ(V().cubemapFace, 0);
  EXPECT_EQ(V().def.width, 640);
}

TEST_F(View, TheOpenMenusBlurReachesTheSceneView) {
  const float saved = uiInfoArray.blurRadiusOut;
  struct row_t {
    float menuBlur, want;
  };
  // Negative radii and a NaN both become 0. A NaN fails every ordered comparison, so a test for
  // "less than zero" alone would let it through to the renderer.
  for (const row_t &row : {row_t{0, 0}, row_t{4, 4}, row_t{-2, 0}, row_t{std::nanf(""), 0}}) {
    uiInfoArray.blurRadiusOut = row.menuBlur;
    Calc(1000);
    EXPECT_FLOAT_EQ(V().blur, row.want) << row.menuBlur;
    EXPECT_FLOAT_EQ(V().def.blur, row.want) << row.menuBlur;
  }
  uiInfoArray.blurRadiusOut = saved;
}

// ---- view effects ----

TEST_F(View, AShakeSeenFromHalfItsRadiusAQuarterInHasStrength0375) {
  cgArray[0].time = 1000;
  const float origin[3] = {500, 0, 0};
  // The shake lasts 1000 ms with a radius of 1000 and the view is at the world's origin. At 1250
  // three quarters of the time is left and the distance of 500 halves it: 0.75 * 0.5 = 0.375.
  CG_StartShakeCamera(0, origin, 1.0f, 1000, 1000.0f);
  cgArray[0].time = 1250;
  cg_shake_t &shake = V().shakes[0];
  ASSERT_TRUE(CG_ShakeStrengthAtView(0, &shake));
  EXPECT_FLOAT_EQ(shake.fadedScale, 0.75f);
  EXPECT_FLOAT_EQ(shake.strength, 0.375f);
  // Fixing the phase makes the sines below predictable.
  V().shakePhase = 0.3f;
  Vec3Clear(V().refdefViewAngles);
  CG_ApplyShakes(0);
  const float u = 1250.0f * 0.0016666667f;
  // The faded scale enters twice, since the strength already holds it. The largest pitch is thus
  // 0.75 * 0.375 * 18, about 5.06 degrees, and the largest yaw 4.5.
  EXPECT_NEAR(V().refdefViewAngles[0], std::sin(u * 25.132742f + 0.3f) * 0.75f * 0.375f * 18.0f, 1e-4f);
  EXPECT_NEAR(V().refdefViewAngles[1], std::sin(u * 47.12389f + 0.3f) * 0.75f * 0.375f * 16.0f, 1e-4f);
}

// Times started at one end of the int range and seen after a jump to the other: a jump forward
// ends the effect, a jump back has not started it (the server's clock can jump either way).
TEST_F(View, EffectsStartedBeforeAJumpAcrossTheClockRangeAreNotUnderWay) {
  // In 32 bits these differences would wrap. The second is the telling one: INT_MIN - (INT_MAX -
  // 100) becomes +101, which would look like a shake 101 ms into its 1000.
  const struct {
    int start, now;
  } jumps[] = {{INT_MIN + 1000, INT_MAX}, {INT_MAX - 100, INT_MIN}, {-2000000000, 2000000000}};
  const float origin[3] = {500, 0, 0};
  for (const auto &j : jumps) {
    CG_ClearView(0);
    cgArray[0].time = j.start;
    CG_StartShakeCamera(0, origin, 1.0f, 1000, 1000.0f);
    cgArray[0].time = j.now;
    EXPECT_FALSE(CG_ShakeStrengthAtView(0, &V().shakes[0])) << j.start << " to " << j.now;
  }
  // A burn lit before a jump forward is over and stops.
  centity_t cent{};
  // INT_MAX less this start would wrap to -2, a burn that has not begun, instead of one long over.
  cent.pose.burnStartTime = INT_MIN + 1;
  cent.flags = CENT_BURNING;
  cgArray[0].time = INT_MAX;
  EXPECT_FLOAT_EQ(CG_BurnFraction(0, &cent), 1.0f);
  // Asking for the fraction also ends the burn: the call clears the flag on the entity it is
  // given.
  EXPECT_FALSE(cent.flags & CENT_BURNING);
}

TEST_F(View, AFifthShakeReplacesTheWeakestOrIsDropped) {
  cgArray[0].time = 1000;
  const float at[4][3] = {{100, 0, 0}, {200, 0, 0}, {50, 0, 0}, {300, 0, 0}};
  // These fill all four slots. Seen from the world's origin, their strengths are 0.9, 0.8, 0.95
  // and 0.7, so slot 3 is the weakest.
  for (const auto &o : at) CG_StartShakeCamera(0, o, 1.0f, 1000, 1000.0f);
  const float far[3] = {900, 0, 0};
  // From 900 units away the new shake has strength 0.1, below the 0.7 of slot 3, so no slot
  // changes. The later one at 10 units has 0.99 and takes slot 3.
  CG_StartShakeCamera(0, far, 1.0f, 1000, 1000.0f);
  EXPECT_FLOAT_EQ(V().shakes[3].origin[0], 300.0f) << "the weakest new shake is dropped";
  const float near[3] = {10, 0, 0};
  CG_StartShakeCamera(0, near, 1.0f, 1000, 1000.0f);
  EXPECT_FLOAT_EQ(V().shakes[3].origin[0], 10.0f) << "the weakest running one gives way";
  // A slot whose shake ran out is free again.
  cgArray[0].time = 2000;
  // At 2000 all the earlier shakes have run their 1000 ms, so the first slot is taken and even
  // this weak shake gets in.
  CG_StartShakeCamera(0, far, 1.0f, 1000, 1000.0f);
  EXPECT_FLOAT_EQ(V().shakes[0].origin[0], 900.0f);
}

TEST_F(View, AStepSmoothedOverTheLongestSettingStaysNearlyWholeBelow) {
  ASSERT_NE(Dvar_FindVar("cg_viewZSmoothingTime"), nullptr);
  // Kept so that the setting can be restored at the end of the test.
  const float kept = Dvar_FindVar("cg_viewZSmoothingTime")->current.value;
  Ps().viewHeightCurrent = 60.0f;
  Calc(1000);
  // The height with no step under way, against which the smoothed one is measured.
  const float level = V().def.vieworg[2];
  // Close to the largest float and far beyond any int. 50 ms of such a time is practically
  // nothing, so the whole 10-unit step still lowers the view.
  Dvar_SetFloatByName("cg_viewZSmoothingTime", 3.4e38f);
  cgFrameArray[0].viewZSmooth = 10.0f;
  cgFrameArray[0].stepViewTime = 950;
  Calc(1000);
  EXPECT_NEAR(V().def.vieworg[2], level - 10.0f, 1e-3f);
  Dvar_SetFloatByName("cg_viewZSmoothingTime", kept);
}

TEST_F(View, AShakeWhoseEndPassesTheIntsEndKeepsItsSlot) {
  cgArray[0].time = 2000000000;
  const float origin[3] = {500, 0, 0};
  // Start plus duration is 4000000000, which would wrap to -294967296 as an int. The shake would
  // then look long finished and the next one would take slot 0.
  CG_StartShakeCamera(0, origin, 1.0f, 2000000000, 1000.0f);
  cgArray[0].time = 2000000100;
  CG_StartShakeCamera(0, origin, 1.0f, 1000, 1000.0f);
  EXPECT_EQ(V().shakes[0].duration, 2000000000) << "the long shake still runs";
  EXPECT_EQ(V().shakes[1].duration, 1000);
}

TEST_F(View, TheTweenFrom65To45IsAt55HalfWay) {
  cgArray[0].time = 1000;
  V().fov = 65.0f;
  CG_StartCameraTween(0, 0.5f);
  cgArray[0].time = 1250;
  CG_SetFov(0, 45.0f);
  EXPECT_FLOAT_EQ(V().fov, 55.0f);
  cgArray[0].time = 1500;
  CG_SetFov(0, 45.0f);
  EXPECT_FLOAT_EQ(V().fov, 45.0f);
  // Sensitivity follows the ratio of half-angle tangents against the 65-degree view: about 0.414 /
  // 0.637 = 0.65, so aiming slows down as the view narrows.
  EXPECT_NEAR(V().zoomSensitivity, std::tan(45.0f * 3.14159265f / 360.0f) / std::tan(65.0f * 3.14159265f / 360.0f), 1e-5f);
}

TEST_F(View, TheCameraTweenEasesTheOriginAndAngles) {
  cgArray[0].time = 1000;
  Vec3Set(V().lastOrigin, 0, 0, 0);
  // The tween starts from the last view's origin and angles, so these are set before it is
  // started. From 170 to -170 the short way is 20 degrees; a plain average would give 0 and turn
  // the view right round.
  Vec3Set(V().lastAngles, 0, 170, 0);
  CG_StartCameraTween(0, 1.0f);
  cgArray[0].time = 1500;
  Vec3Set(V().def.vieworg, 100, 0, 0);
  Vec3Set(V().refdefViewAngles, 0, -170, 0);
  CG_ApplyCameraTween(0);
  // Half way a = 0.5 and b = 0.5: the yaw goes the short way round, through 180.
  EXPECT_NEAR(V().def.vieworg[0], 50.0f, 1e-3f);
  EXPECT_NEAR(AngleWrap180(V().refdefViewAngles[1]), -180.0f, 0.01f);
}

TEST_F(View, AKickOf11ClampsTo10WithItsSpeedCleared) {
  float angle = 9.0f, speed = 400.0f;
  // 9 + 400 * 0.005 = 11, beyond the limit of 10. The speed is cleared as well, or it would go on
  // pushing against the limit.
  CG_ViewKickStep(&angle, &speed, 0.0f, 0.005f);
  EXPECT_FLOAT_EQ(angle, 10.0f);
  EXPECT_FLOAT_EQ(speed, 0.0f);
  // The raw step is -400 * 0.005 = -2; moving back toward rest it is scaled by 0.06, so the angle
  // ends at 0.88.
  angle = 1.0f, speed = -400.0f;
  CG_ViewKickStep(&angle, &speed, 0.0f, 0.005f);
  EXPECT_FLOAT_EQ(angle, 1.0f - 2.0f * 0.06f) << "a step back toward rest is damped";
  // Even damped, the step is -20 * 0.06 = -1.2, more than the 0.05 left, so the angle would pass
  // zero.
  angle = 0.05f, speed = -2000.0f;
  CG_ViewKickStep(&angle, &speed, 0.0f, 0.01f);
  EXPECT_FLOAT_EQ(angle, 0.0f) << "crossing zero stops the spring";
  EXPECT_FLOAT_EQ(speed, 0.0f);
}

// Pitches fold by half turns into +-90, the yaw's difference by turns into +-180; angles no whole
// steps of a float count down (a server sends any float) fold as well, and an endless one ends.
TEST_F(View, ShortestAngleLerpsFoldEveryAngle) {
  // In the first row the pitches 100 and -100 fold to -80 and 80, so half way is 0. The yaw's
  // difference of -340 becomes +20, giving 370 at the end: the result is not folded back. At 1e30
  // taking away 360 does not change the float, so folding by repeated subtraction would not
  // finish.
  const struct {
    float from[3], to[3], f, out[3];
  } cases[] = {
      {{100, 350, 0}, {-100, 10, 30}, 1.0f, {80, 370, 30}},
      {{100, 350, 0}, {-100, 10, 30}, 0.5f, {0, 360, 15}},
      {{0, 0, 0}, {0, 3.0e9f, 0}, 1.0f, {0, 120, 0}},  // 3e9 = 8333333 turns and 120 degrees
      {{1.0e30f, 0, 0}, {45, 0, 0}, 1.0f, {45, 0, 0}},
  };
  for (const auto &c : cases) {
    float out[3];
    CG_AnglesLerpShortest(c.from, c.to, c.f, out);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(out[i], c.out[i], 1e-3f) << c.to[1] << " " << i;
  }
  // Infinity stays infinite however many turns are taken away, so this also checks that the fold
  // ends at all.
  const float endless[3] = {std::numeric_limits<float>::infinity(), 0, 0};
  float out[3];
  CG_AnglesLerpShortest(endless, endless, 0.5f, out);
  EXPECT_TRUE(std::isnan(out[0])) << "not a number, as a NaN angle gives";
}

// Adds weapon definitions to the view's state, for the tests whose field of view depends on the
// weapon in hand.
class ViewZoom : public View {
 protected:
  void SetUp() override {
    View::SetUp();
    // Registered only if absent, so that dvars set up earlier are kept.
    if (!Dvar_FindVar("player_adsExitDelay")) BG_RegisterDvars();
    weapons_.emplace(true);
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    // The weapon's file has to exist before its name is looked up for an index.
    weapons_->Weapon("zoom_mp", fixtures::RifleKeys({{"aimDownSight", "1"}, {"adsZoomFov", "30"}}));
    weapon_ = BG_GetWeaponIndexForName("zoom_mp", nullptr);
  }
  void TearDown() override {
    // Torn down in the reverse of the setup's order: the weapon files go before the client game
    // beneath them.
    weapons_.reset();
    View::TearDown();
  }
  // Optional, so that the files are created in SetUp after the base's own and released in
  // TearDown, not when the fixture object is built or destroyed.
  std::optional<fixtures::WeaponFiles> weapons_;
  int weapon_ = 0;
};

TEST_F(ViewZoom, FullSightsZoomToTheSightFovTimesTheScale) {
  ASSERT_GT(weapon_, 0);
  ASSERT_LE(weapon_, bg_numWeapons);
  ASSERT_EQ(BG_GetWeaponDef(weapon_)->aimDownSight, 1);
  ASSERT_FLOAT_EQ(BG_GetWeaponDef(weapon_)->adsZoomFov, 30.0f);
  Ps().weapon = weapon_;
  // 1 is fully raised and 0 fully lowered. Raised, the view takes the sight's 30 degrees and the
  // scale then multiplies it: 30 * 1.5 = 45.
  Ps().fWeaponPosFrac = 1.0f;
  EXPECT_FLOAT_EQ(CG_CalcBaseFov(0), 30.0f);
  Dvar_SetFloatByName("cg_fovScale", 1.5f);
  EXPECT_FLOAT_EQ(CG_CalcBaseFov(0), 45.0f);
  Dvar_SetFloatByName("cg_fovScale", 1.0f);
  Ps().fWeaponPosFrac = 0.0f;
  EXPECT_FLOAT_EQ(CG_CalcBaseFov(0), 65.0f);
  // The turret's 55 degrees apply although the same weapon is still in hand with its sights down.
  Ps().eFlags = 0x100;
  EXPECT_FLOAT_EQ(CG_CalcBaseFov(0), 55.0f) << "on a turret";
}

TEST_F(ViewZoom, TheSightsKeepTheirDirectionUntilFullyUpOrDown) {
  weapons_->Weapon("zoomdir_mp", fixtures::RifleKeys({{"aimDownSight", "1"},
                                                       {"adsZoomFov", "30"},
                                                       {"adsZoomInFrac", "0.5"},
                                                       {"adsZoomOutFrac", "1"}}));
  weapons_->Weapon("nosight_mp", fixtures::RifleKeys({{"aimDownSight", "0"}}));
  const int zoom = BG_GetWeaponIndexForName("zoomdir_mp", nullptr);
  const int plain = BG_GetWeaponIndexForName("nosight_mp", nullptr);
  ASSERT_GT(zoom, 0);
  ASSERT_GT(plain, 0);
  Ps().weapon = zoom;
  // Base 65, sight 30: at 0.75 in (rate 0.5) a half of the way, out (rate 1) three quarters.
  struct row_t {
    float frac;
    int zoomingIn;
    float fov;
  };
  const row_t rows[] = {
      {0.0f, 1, 65.0f}, {0.75f, 1, 47.5f}, {1.0f, 0, 30.0f}, {0.75f, 0, 38.75f},
      {0.5f, 0, 47.5f},
      {0.75f, 0, 38.75f},  // turning back midway still moves at the rate out
      {0.0f, 1, 65.0f},
  };
  // The zoomed share is 1 - (1 - frac) / rate. At 0.75 going in it is 1 - 0.25 / 0.5 = 0.5, so 65
  // - 35 * 0.5 = 47.5; going out it is 0.75, so 38.75. The rows must stay in this order, since
  // each inherits the direction left by the one before.
  for (const row_t &row : rows) {
    Ps().fWeaponPosFrac = row.frac;
    // Comes before the field of view is read, as that uses the direction stored here.
    CG_UpdateWeaponAdsState(0);
    EXPECT_EQ(V().adsZoomingIn, row.zoomingIn) << row.frac;
    EXPECT_FLOAT_EQ(CG_CalcBaseFov(0), row.fov) << row.frac;
  }
  // A weapon without sights, or a grenade in hand, leaves the direction alone.
  Ps().fWeaponPosFrac = 1.0f;
  Ps().weapon = plain;
  CG_UpdateWeaponAdsState(0);
  EXPECT_EQ(V().adsZoomingIn, 1);
  Ps().weapon = zoom;
  Ps().weapFlags = 0x2;  // the offhand in use
  Ps().offHandIndex = plain;
  Ps().throwBackGrenadeOwner = ENTITYNUM_NONE;
  CG_UpdateWeaponAdsState(0);
  EXPECT_EQ(V().adsZoomingIn, 1);
  // The same state without the offhand flag flips the direction, which proves that the flag was
  // what held it back.
  Ps().weapFlags = 0;
  CG_UpdateWeaponAdsState(0);
  EXPECT_EQ(V().adsZoomingIn, 0);
}

// ---- shellshock ----

shellshock_params_t ShockParams() {
  // Starts from zero, which leaves sound, look control and the screen effect off; each test
  // switches on what it needs. The fade times differ, so a test can tell which one was used.
  shellshock_params_t p{};
  p.viewKickFadeTime = 3000;
  p.viewKickRate = 0.01f;
  p.viewKickRadius = 4.0f;
  p.screenBlurBlendTime = 1000;
  p.screenBlurBlendFadeTime = 500;
  p.screenFlashWhiteFadeTime = 1000;
  p.screenFlashShotFadeTime = 2000;
  return p;
}

// The shock's parameters with its sound in a stone room, fading in over 200 ms and out over 500.
shellshock_params_t SoundShockParams() {
  shellshock_params_t p = ShockParams();
  p.sound = 1;
  snprintf(p.soundRoomType, sizeof(p.soundRoomType), "stone");
  p.soundFadeInTime = 200;
  p.soundFadeOutTime = 500;
  return p;
}

TEST_F(View, TheShockKickFallsToZeroOverTheLastThreeSeconds) {
  const shellshock_params_t p = ShockParams();
  const auto kickAt = [&](int remaining) {
    // The shock runs from 10000 to 18000, so the clock is set back from 18000 by the time that
    // should remain.
    cgArray[0].time = 10000 + 8000 - remaining;
    CG_UpdateShellshock(0, 10000, 8000, &p);
    return std::hypot(cg_shockStates[0].kick[0], cg_shockStates[0].kick[1]);
  };
  float largest = 0.0f;
  // The kick swings, and one sample could fall near zero. The largest of many, all taken before
  // the fade begins, shows that there is a kick at all.
  for (int r = 5000; r >= 3000; r -= 37) largest = std::max(largest, static_cast<float>(kickAt(r)));
  EXPECT_GT(largest, 0.5f);
  EXPECT_LT(kickAt(1), 1e-4f);
  EXPECT_EQ(kickAt(0), 0.0f);
  for (int r = 2999; r > 0; r -= 101) {
    const float f = r / 3000.0f;
    // The limit is the smooth fade times the radius of 4, a margin of 1.5 and the square root of 2
    // for two axes together: about 8.49 in full, and half that at f = 0.5.
    EXPECT_LE(kickAt(r), (3 - 2 * f) * f * f * 4.0f * 1.5f * std::sqrt(2.0f)) << r;
  }
}

TEST_F(View, LookControlFadesAndFallsBackToOne) {
  shellshock_params_t p = ShockParams();
  p.lookControl = 1;
  p.lookControlFadeTime = 1000;
  p.lookControlMouseSensitivityScale = 0.5f;
  p.lookControlMaxPitchSpeed = 20.0f;
  p.lookControlMaxYawSpeed = 40.0f;
  cgArray[0].time = 1000;
  CG_UpdateShellshock(0, 1000, 4000, &p);
  EXPECT_FLOAT_EQ(cg_shockStates[0].sensitivityScale, 0.5f);
  cgArray[0].time = 4500;
  CG_UpdateShellshock(0, 1000, 4000, &p);
  // The shock ends at 5000, so 500 of the 1000 ms fade is left. The scale is half way from 0.5 to
  // 1, and the speed cap is divided by the fade: 40 / 0.5 = 80.
  EXPECT_FLOAT_EQ(cg_shockStates[0].sensitivityScale, 0.75f);
  EXPECT_FLOAT_EQ(cg_shockStates[0].maxYawSpeed, 80.0f);
  cgArray[0].time = 5000;
  CG_UpdateShellshock(0, 1000, 4000, &p);
  EXPECT_FLOAT_EQ(cg_shockStates[0].sensitivityScale, 1.0f);
  // Once the shock is over the cap is reset to 0 instead of being divided by a fade that has
  // reached zero.
  EXPECT_FLOAT_EQ(cg_shockStates[0].maxPitchSpeed, 0.0f);
  cg_usercmd_input_t input;
  CG_GetUserCmdInput(0, &Ps(), &input);
  EXPECT_FLOAT_EQ(input.fovSensitivityScale, 1.0f);
}

// The shock's screen calls to the renderer, in order: kind, slot, blur time, the flash's strengths.
struct ShockScreenCall {
  r_2d_kind_t kind;
  int slot, timeMs;
  float white, shot;
};
// The renderer's 2-D call log, on for one case and left off and empty however it ends.
struct CallLogOn {
  CallLogOn() { R_Set2DCallLog(true); }
  // Recording stops first, so nothing can enter the log after it is emptied.
  ~CallLogOn() {
    R_Set2DCallLog(false);
    R_Clear2DCallLog();
  }
};
// Reduces the log to the fields compared below, and checks on the way that each command covers the
// full screen.
std::vector<ShockScreenCall> ShockScreenCalls() {
  std::vector<ShockScreenCall> out;
  for (const r_2d_command_t &c : R_2DCallLog()) {
    out.push_back({c.kind, c.slot, c.timeMs, c.white, c.shot});
    EXPECT_EQ(c.s0, 0.0f);
    EXPECT_EQ(c.t0, 0.0f);
    EXPECT_EQ(c.s1, 1.0f) << "the whole screen";
    EXPECT_EQ(c.t1, 1.0f);
  }
  return out;
}

TEST_F(View, AFlashBangsFirstFrameOnlyCapturesAndBlursStartOnTheSecond) {
  const CallLogOn log;
  shellshock_params_t p = ShockParams();
  p.screenType = 1;
  struct Step {
    int time;
    bool flash;  // else the blur
    std::vector<ShockScreenCall> calls;
  };
  const int slot = R_SHELLSHOCK_SAVED_SCREEN_SLOT;
  // The shock runs from 1000 to 4000. The steps depend on each other: the flag set by a first
  // capture decides whether the next frame draws, and the finished flash clears it, so the blur
  // starts with a capture of its own. A blur draws before it saves, so it uses the screen captured
  // by an earlier frame.
  const std::vector<Step> steps = {
      {1000, true, {{R_2D_SAVE_SCREEN, slot, 0, 0, 0}}},
      // 1000 ms left: white at full strength (fade 1000), the shot half way (fade 2000).
      {3000, true, {{R_2D_SHELLSHOCK_FLASH, slot, 0, 1.0f, 0.5f}}},
      // The flash over: nothing drawn and the screen flag cleared.
      {4000, true, {}},
      // A blur's first frame only captures; 500 ms left of a 1000 ms blend gives half its 500 ms fade.
      {3500, false, {{R_2D_SAVE_SCREEN, slot, 0, 0, 0}}},
      {3500, false, {{R_2D_BLUR, slot, 250, 0, 0}, {R_2D_SAVE_SCREEN, slot, 0, 0, 0}}},
      {2000, false, {{R_2D_BLUR, slot, 500, 0, 0}, {R_2D_SAVE_SCREEN, slot, 0, 0, 0}}},
  };
  for (const Step &step : steps) {
    // Emptied before every step, so that the log holds the calls of one draw.
    R_Clear2DCallLog();
    cgArray[0].time = step.time;
    if (step.flash)
      CG_DrawShellshockFlash(0, 1000, 3000, &p);
    else
      CG_DrawShellshockBlur(0, 1000, 3000, &p);
    const std::vector<ShockScreenCall> calls = ShockScreenCalls();
    // Stops the test on a mismatch, since the loop below indexes both lists by the same count.
    ASSERT_EQ(calls.size(), step.calls.size()) << step.time;
    for (size_t i = 0; i < calls.size(); ++i) {
      EXPECT_EQ(calls[i].kind, step.calls[i].kind) << step.time << " " << i;
      EXPECT_EQ(calls[i].slot, step.calls[i].slot) << step.time;
      EXPECT_EQ(calls[i].timeMs, step.calls[i].timeMs) << step.time;
      EXPECT_FLOAT_EQ(calls[i].white, step.calls[i].white) << step.time;
      EXPECT_NEAR(calls[i].shot, step.calls[i].shot, 1e-6) << step.time;
    }
  }
  EXPECT_TRUE(CG_ServerCmdEffects().empty()) << "the screen goes to the renderer, not the log";
}

TEST_F(View, TheShocksBusVolumesTakeSlotThreeAndLetGo) {
  shellshock_params_t p = SoundShockParams();
  for (float &v : p.busVolumes) v = 1.0f;
  p.busVolumes[0] = 0.3f;
  // Slot 3 is released at once, so that the slot heard beneath it can be recorded as the one to
  // return to.
  SND_DeactivateBusVolumes(3, 0);
  const int heard = SND_GetCurrentBusVolumeSlot();
  ASSERT_LT(heard, 3);
  // Fading in, then held, then let go over the fade-out; a shock that ends leaves the slot free.
  struct row_t {
    int time;
    bool held;
  };
  // The shock ends at 3000. 1100 lies inside the 200 ms fade-in and 3400 inside the 500 ms
  // fade-out, where the slot is already given up although the sound is still fading.
  for (const row_t &row : {row_t{1100, true}, row_t{2000, true}, row_t{3400, false}}) {
    cgArray[0].time = row.time;
    CG_UpdateShellshock(0, 1000, 2000, &p);
    EXPECT_EQ(SND_GetCurrentBusVolumeSlot(), row.held ? 3 : heard) << row.time;
    if (row.held) {
      // This is the target, not the momentary volume, so it reads 0.3 even half way through the
      // fade-in.
      EXPECT_FLOAT_EQ(SND_GetBusVolumeTarget(3, 0), 0.3f) << row.time;
      EXPECT_FLOAT_EQ(SND_GetBusVolumeTarget(3, 1), 1.0f) << row.time;
    }
  }
  // The same again through the per-frame update, which takes the start, duration and parameters
  // from the client game's state. The pointer to the local parameters is cleared before the test
  // returns.
  cgArray[0].time = 2000;
  cgArray[0].shellshockStartTime = 1000;
  cgArray[0].shellshockDuration = 2000;
  cgArray[0].shellshockParams = &p;
  CG_ShellshockUpdate(0);
  ASSERT_EQ(SND_GetCurrentBusVolumeSlot(), 3);
  cgArray[0].shellshockStartTime = 0;
  cgArray[0].shellshockParams = nullptr;
  CG_ShellshockUpdate(0);
  EXPECT_EQ(SND_GetCurrentBusVolumeSlot(), heard) << "the shock ended";
}

// The time left is figured in 64 bits: a server's state carries any start, and a cg_shellshock line
// any duration, and sums near the int's ends wrapped round, which ended a shock as it began or ran
// one long ended.
TEST_F(View, AShocksTimeLeftNearTheIntsEndsKeepsItsSign) {
  const CallLogOn log;
  shellshock_params_t p = SoundShockParams();
  p.screenType = 1;
  for (float &v : p.busVolumes) v = 1.0f;
  p.lookControl = 1;
  p.lookControlFadeTime = 1000;
  p.lookControlMouseSensitivityScale = 0.5f;
  struct row_t {
    int start, duration, time;
    bool running;
  };
  const row_t rows[] = {
      {INT_MAX - 1000, 3000, INT_MAX - 500, true},
      {INT_MAX - 1000, 3000, INT_MAX, true},
      {5000, INT_MAX, 6000, true},
      {5000, INT_MIN, 6000, false},
      {INT_MIN + 1000, INT_MIN, INT_MIN + 2000, false},
  };
  // The first row has 2500 ms left, though its end would wrap to INT_MIN + 1999 and look past. The
  // fourth has INT_MIN - 1000 left, which would wrap to a large positive number and look like a
  // running shock.
  for (const row_t &r : rows) {
    SCOPED_TRACE(testing::Message() << r.start << " " << r.duration << " " << r.time);
    SND_DeactivateBusVolumes(3, 0);
    const int heard = SND_GetCurrentBusVolumeSlot();
    ASSERT_LT(heard, 3);
    // With fresh state each running row is at its first frame, so the flash makes exactly one
    // screen call, the capture.
    cg_shockStates[0] = cg_shock_state_t{};
    cgArray[0].time = r.time;
    CG_UpdateShellshock(0, r.start, r.duration, &p);
    EXPECT_EQ(SND_GetCurrentBusVolumeSlot(), r.running ? 3 : heard);
    // Every running row has at least 2000 ms left, more than the 1000 ms fade, so the full 0.5
    // applies.
    EXPECT_FLOAT_EQ(cg_shockStates[0].sensitivityScale, r.running ? 0.5f : 1.0f);
    EXPECT_EQ(std::hypot(cg_shockStates[0].kick[0], cg_shockStates[0].kick[1]) > 0.0f, r.running);
    R_Clear2DCallLog();
    CG_DrawShellshockFlash(0, r.start, r.duration, &p);
    EXPECT_EQ(ShockScreenCalls().size(), r.running ? 1u : 0u);
  }
  // The slot outlives the shock state, so it is released for whatever runs next.
  SND_DeactivateBusVolumes(3, 0);
}

TEST_F(View, ALoopWithoutFadeTimeFadesInAtRateFive) {
  shellshock_params_t p = SoundShockParams();
  snprintf(p.soundLoop, sizeof(p.soundLoop), "shock_loop");
  cgArray[0].time = 1100;
  CG_UpdateShellshock(0, 1000, 2000, &p);
  EXPECT_TRUE(cgtest::HasServerCmdEffect("shock loop start shock_loop rate 5"));
  // The last number is the rest of the fade-in: 200 ms less the 100 already passed.
  EXPECT_TRUE(cgtest::HasServerCmdEffect("reverb 2 stone 0 0 100"));
  p.soundLoopFadeTime = 250;
  cgArray[0].time = 3400;
  CG_UpdateShellshock(0, 1000, 2000, &p);
  // The shock ended at 3000, so 400 of the 500 ms fade-out have passed and 100 remain. The loop
  // has its own fade time and uses the full 250.
  EXPECT_TRUE(cgtest::HasServerCmdEffect("reverb off 2 100"));
  EXPECT_TRUE(cgtest::HasServerCmdEffect("shock loop fade 250"));
}

}  // namespace
