// The crosshair pass: the centre reticle at full aim without the gun, the scope overlay and the
// scene restriction, the cooking grenade's growth, the side pieces' alpha and placement, the friend
// and enemy colours, the turret and vehicle crosshairs, night vision, and the driver-state branch.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"
#include "fixtures/print_capture.h"

namespace {

// Runs the crosshair pass against a recorded log of 2D commands and checks their material,
// geometry and colour. SetUp points slots 1 to 3 of the shared weapon table at definitions owned
// by the fixture and resets the view to a 640 by 480 screen. A test then changes the predicted
// player state, a dvar or a weapon field, calls Draw and picks commands out of the log by material
// name. The colour, night vision and aim offset tests call their routines directly instead.
// TearDown puts the shared table and views back, so a new global touched here needs restoring
// there.
constexpr int kRifle = 1;
constexpr int kSniper = 2;
constexpr int kFrag = 3;

material_t *Mat(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

// Returns copies in draw order. The copies outlive the next Draw, which clears the log, and the
// order lets tests address the side pieces by index.
std::vector<r_2d_command_t> WithMaterial(const char *name) {
  std::vector<r_2d_command_t> out;
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.material == name) out.push_back(c);
  return out;
}

class Crosshair : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterBool("cg_drawGun", true, 0, "Draw the view model");
    Dvar_RegisterBool("ui_drawCrosshair", true, 0, "Whether to draw crosshairs.");
    Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause");
    // Whole milliseconds, as the client game registers them.
    Dvar_RegisterInt("cg_friendlyNameFadeIn", 0, 0, 10000, 0, "friend fade in");
    Dvar_RegisterInt("cg_enemyNameFadeIn", 250, 0, 10000, 0, "enemy fade in");
    // The three team colours differ in red (0.25, 0.5, 0.75), so the red channel alone tells which
    // one was chosen; white gives 1.
    Dvar_RegisterColor("g_TeamColor_MyTeam", 0.25f, 0.75f, 0.25f, 1, 0, "my team");
    Dvar_RegisterColor("g_TeamColor_Squad", 0.5f, 0.5f, 1, 1, 0, "squad");
    Dvar_RegisterColor("g_TeamColor_EnemyTeam", 0.75f, 0.25f, 0.25f, 1, 0, "enemy");
    savedWeapons_ = bg_numWeapons;
    // Saved before the slots are overwritten below. saved_ has four entries so that the weapon
    // index can be used directly; slot 0 is not touched.
    for (int i = 1; i <= 3; ++i) saved_[i] = bg_weaponDefs[i];
    rifle_ = {};
    rifle_.internalName = "rifle_mp";
    rifle_.reticleCenter = Mat("reticle_center");
    rifle_.reticleSide = Mat("reticle_side");
    rifle_.reticleCenterSize = 32;
    rifle_.reticleSideSize = 16;
    rifle_.reticleMinOfs = 20;
    rifle_.hipReticleSidePos = 0;
    rifle_.adsCrosshairInFrac = 1;
    rifle_.adsCrosshairOutFrac = 1;
    // Copied after the reticle fields are filled in, so the sniper shares them. A later change to
    // rifle_ inside a test does not reach sniper_ or frag_.
    sniper_ = rifle_;
    sniper_.internalName = "sniper_mp";
    sniper_.adsOverlayShader = Mat("scope_overlay");
    // A 480 wide picture centred on 640 starts at (640 - 480) / 2 = 80 and fills the height, which
    // gives the scissor and border numbers in the scope test.
    sniper_.adsOverlayWidth = 480;
    sniper_.adsOverlayHeight = 480;
    sniper_.adsZoomInFrac = 1;
    sniper_.adsZoomOutFrac = 1;
    frag_ = rifle_;
    frag_.internalName = "frag_grenade_mp";
    frag_.weaponType = 1;
    frag_.cookOffHold = 1;
    bg_weaponDefs[kRifle] = &rifle_;
    bg_weaponDefs[kSniper] = &sniper_;
    bg_weaponDefs[kFrag] = &frag_;
    bg_numWeapons = 3;
    Pps().weapon = kRifle;
    Ps().weapon = kRifle;
    Pps().throwBackGrenadeOwner = 1023;
    Pps().viewlocked_entNum = 1023;
    cg_hudView[0] = {};
    // The tangents keep the 640:480 ratio. With a horizontal tangent of 1, a direction 45 degrees
    // off the axis lands on the screen's edge, 320 units from the centre.
    cg_hudView[0].tanHalfFovX = 1;
    cg_hudView[0].tanHalfFovY = 0.75f;
    cg_hudView[0].viewportWidth = 640;
    cg_hudView[0].viewportHeight = 480;
    cg_frame_view_t &view = cg_frameViews[0];
    view = {};
    // Unit axes together with zero aim angles look straight ahead, so the reticle is expected
    // exactly at (320, 240).
    view.viewAxis[0][0] = 1;
    view.viewAxis[1][1] = 1;
    view.viewAxis[2][2] = 1;
    CG_RegisterCrosshairMedia(0);
  }
  // The table points at members of this fixture, which is destroyed after its test, so the old
  // pointers must go back or the slots would dangle.
  void TearDown() override {
    bg_numWeapons = savedWeapons_;
    for (int i = 1; i <= 3; ++i) bg_weaponDefs[i] = saved_[i];
    cg_hudView[0] = {};
    cg_frameViews[0] = {};
    // Switched off here too, because a failed ASSERT in the stereo test returns before that test
    // resets it.
    R_SetStereoActiveForTest(false);
    HudTest::TearDown();
  }
  static player_state_t &Pps() { return cgArray[0].predictedPlayerState; }
  // Clearing first makes the log hold a single pass, so counts and empty checks are not disturbed
  // by an earlier draw in the same test.
  static void Draw() {
    R_Clear2DCallLog();
    CG_DrawCrosshairAndOverlays(0);
  }

  weapon_def_t rifle_{}, sniper_{}, frag_{};
  weapon_def_t *saved_[4] = {};
  int savedWeapons_ = 0;
};

TEST_F(Crosshair, HipFireDrawsTheCentreReticleAndFourSidePieces) {
  Draw();
  const auto centre = WithMaterial("reticle_center");
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_FLOAT_EQ(centre[0].x, 320 - 16);
  EXPECT_FLOAT_EQ(centre[0].w, 32);
  const auto sides = WithMaterial("reticle_side");
  ASSERT_EQ(sides.size(), 4u);
  for (const auto &s : sides) EXPECT_EQ(s.kind, R_2D_QUAD_PIC);
  // The side pieces sit at reticleMinOfs (no spread, 0 hip position): the top one's centre is
  // o + s/2 + s/8 above the centre, the right one's o + s/2 right of it.
  const float s = 16, o = 20;
  auto centreOf = [](const r_2d_command_t &c, int axis) {
    return (c.quad[0][axis] + c.quad[1][axis] + c.quad[2][axis] + c.quad[3][axis]) / 4;
  };
  // The pieces come in the order top, right, bottom, left. With s = 16 and o = 20 their centres
  // are (320, 210), (348, 240), (318, 268) and (290, 238); the s / 8 = 2 shift differs from piece
  // to piece.
  EXPECT_NEAR(centreOf(sides[0], 0), 320, 1e-3);
  EXPECT_NEAR(centreOf(sides[0], 1), 240 - o - s / 2 - s / 8, 1e-3);
  EXPECT_NEAR(centreOf(sides[1], 0), 320 + o + s / 2, 1e-3);
  EXPECT_NEAR(centreOf(sides[1], 1), 240, 1e-3);
  EXPECT_NEAR(centreOf(sides[2], 0), 320 - s / 8, 1e-3);
  EXPECT_NEAR(centreOf(sides[2], 1), 240 + o + s / 2, 1e-3);
  EXPECT_NEAR(centreOf(sides[3], 0), 320 - o - s / 2 - s / 8, 1e-3);
  EXPECT_NEAR(centreOf(sides[3], 1), 240 - s / 8, 1e-3);
  // The right piece is turned a quarter: its first corner is the top-right one.
  EXPECT_NEAR(sides[1].quad[0][0], 320 + o + s, 1e-3);
  EXPECT_NEAR(sides[1].quad[0][1], 240 - s / 2, 1e-3);
}

TEST_F(Crosshair, FullAimWithoutTheGunDrawsOnlyTheAdsReticle) {
  SetBool("cg_drawGun", false);
  Pps().fWeaponPosFrac = 1;
  Draw();
  const auto centre = WithMaterial("reticle_center");
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_FLOAT_EQ(centre[0].w, 32) << "reticleCenterSize x (1.5 - 0.5)";
  EXPECT_TRUE(WithMaterial("reticle_side").empty());
  SetBool("cg_drawGun", true);
  Draw();
  // The whole log is checked, not just the reticle materials, so any other picture drawn at full
  // aim would fail as well.
  EXPECT_TRUE(R_2DCallLog().empty()) << "with the gun at full aim nothing";
}

TEST_F(Crosshair, LargeScopeOverlayRestrictsTheSceneOnlyAboveAlpha099) {
  Pps().weapon = kSniper;
  struct row_t {
    float posFrac;
    bool debug;
    bool restricted;
    bool overlayDrawn;
  } rows[] = {{0.995f, false, true, true}, {0.99f, false, false, true}, {0.995f, true, true, false}};
  for (const row_t &r : rows) {
    // The view outlives the loop pass; without this reset the first row's restriction would still
    // be set when the second row expects none.
    cg_hudView[0].useScissor = 0;
    SetBool("cg_debug_overlay_viewport", r.debug);
    Pps().fWeaponPosFrac = r.posFrac;
    Draw();
    // The limit is exclusive: 0.995 restricts the scene and 0.99 does not. The debug dvar hides
    // the picture but leaves the restriction in place.
    EXPECT_EQ(cg_hudView[0].useScissor != 0, r.restricted) << r.posFrac << " " << r.debug;
    const auto overlay = WithMaterial("scope_overlay");
    if (r.overlayDrawn) {
      ASSERT_EQ(overlay.size(), 3u) << "the picture and two side borders (no top or bottom on 480 rows)";
      EXPECT_FLOAT_EQ(overlay[0].x, 80);
      EXPECT_FLOAT_EQ(overlay[0].color[3], r.posFrac);
    } else {
      EXPECT_TRUE(overlay.empty());
    }
    if (r.restricted) {
      EXPECT_EQ(cg_hudView[0].scissorX, 80);
      EXPECT_EQ(cg_hudView[0].scissorY, 0);
      EXPECT_EQ(cg_hudView[0].scissorWidth, 480);
      EXPECT_EQ(cg_hudView[0].scissorHeight, 480);
    }
  }
}

TEST_F(Crosshair, ScopeOverlayIsDrawnOnceAFrameAndTheSidePiecesUseItsAlpha) {
  Pps().weapon = kSniper;
  sniper_.adsOverlayWidth = 200;  // small: four mirrored quadrants
  sniper_.adsOverlayHeight = 200;
  sniper_.adsCrosshairInFrac = 0.5f;
  sniper_.adsCrosshairOutFrac = 0.5f;
  // A floor of 0 keeps the minimum alpha from hiding the value under test.
  SetFloat("cg_crosshairAlphaMin", 0);
  Pps().fWeaponPosFrac = 0.25f;
  sniper_.adsZoomOutFrac = 1;
  Draw();
  const auto overlay = WithMaterial("scope_overlay");
  int quadrants = 0;
  // The borders use the overlay's material too, so the width of 200 is what picks out the
  // quadrants. Drawing the overlay twice would count eight.
  for (const auto &c : overlay)
    if (c.w == 200) ++quadrants;
  EXPECT_EQ(quadrants, 4) << "one overlay, not two";
  const auto sides = WithMaterial("reticle_side");
  ASSERT_EQ(sides.size(), 4u);
  // An aim of 0.25 gives the overlay alpha 0.25, leaving 1 - 0.25 = 0.75 for the side pieces.
  // Applying the fade twice would give 0.5625.
  EXPECT_NEAR(sides[0].color[3], 0.75f, 1e-5) << "1 - the overlay's fraction, not its square";
}

TEST_F(Crosshair, CookingGrenadeGrowsTheReticleBeforeTheScale) {
  Pps().weapon = kFrag;
  Pps().grenadeTimeLeft = 2500;
  Draw();
  const auto centre = WithMaterial("reticle_center");
  ASSERT_EQ(centre.size(), 1u);
  EXPECT_FLOAT_EQ(centre[0].w, 37);
  frag_.adsCrosshairOutFrac = 0.5f;
  // The out fraction of 0.5 starts the change at aim 0.5, so 0.75 is half way: (0.75 - 0.5) / 0.5
  // = 0.5.
  Pps().fWeaponPosFrac = 0.75f;  // t = 0.5: scale 0.75
  Draw();
  const auto scaled = WithMaterial("reticle_center");
  ASSERT_EQ(scaled.size(), 1u);
  // Growth comes first: (32 + 5) x 0.75 = 27.75. Scaling before growing would give 32 x 0.75 + 5 =
  // 29.
  EXPECT_FLOAT_EQ(scaled[0].w, 37 * 0.75f);
}

TEST_F(Crosshair, FullSpreadGivesTheSidePiecesTheMinimumAlpha) {
  Pps().aimSpreadScale = 255;
  SetFloat("cg_crosshairAlphaMin", 0.4f);
  Draw();
  const auto sides = WithMaterial("reticle_side");
  ASSERT_EQ(sides.size(), 4u);
  for (const auto &s : sides) EXPECT_FLOAT_EQ(s.color[3], 0.4f);
}

TEST_F(Crosshair, FriendAndEnemyColoursAfterTheirFadeInTimes) {
  rifle_.crosshairColorChange = 1;
  cg_hudView[0].crosshairClientNum = 5;
  cg_hudView[0].crosshairClientTime = 1000;
  // The fade-in runs on last-seen minus first-seen time, here 0 ms. That is enough for a friend,
  // whose fade-in is 0, but not for an enemy.
  cg_hudView[0].crosshairClientLastTime = 1000;
  float c[4];
  Pps().weapFlags = 0x8;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[1], 0.75, 0.01) << "a friend at once";
  Pps().weapFlags = 0x10;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[1], 1, 0.01) << "an enemy not before 250 ms";
  // Now 1250 - 1000 = 250 ms, exactly the enemy fade-in, so the enemy colour shows in full. The
  // same 250 ms falls short of the 400 and 300 set further down.
  cg_hudView[0].crosshairClientLastTime = 1250;
  CG_GetCrosshairColor(0, c, 0.5f);
  EXPECT_NEAR(c[0], 0.75, 0.01);
  EXPECT_NEAR(c[1], 0.25, 0.01);
  EXPECT_NEAR(c[3], 0.5, 0.01);
  // A longer fade-in set by the player counts.
  Dvar_SetInt(Dvar_FindVar("cg_enemyNameFadeIn"), 400);
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[1], 1, 0.01) << "an enemy not before the 400 ms set";
  Dvar_SetInt(Dvar_FindVar("cg_friendlyNameFadeIn"), 300);
  Pps().weapFlags = 0x8;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[1], 1, 0.01) << "nor a friend before the 300 ms set";
  // Both fade-ins go back to their starting values, so the white expected next comes from the
  // enemy colour dvar and not from an unfinished fade.
  Dvar_SetInt(Dvar_FindVar("cg_friendlyNameFadeIn"), 0);
  Dvar_SetInt(Dvar_FindVar("cg_enemyNameFadeIn"), 250);
  Pps().weapFlags = 0x10;
  SetBool("cg_crosshairEnemyColor", false);
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[1], 1, 0.01);
  // Squad mates share the squad colour; a target number out of the client range is no squad mate.
  Cg().clientNum = 1;
  Cg().animScriptData.clientInfo[1].squadID = 3;
  Cg().animScriptData.clientInfo[5].squadID = 3;
  Pps().weapFlags = 0x8;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[0], 0.5, 0.01);
  // The number must be range-checked before it indexes clientInfo. The friend mark still holds, so
  // the colour falls back from squad (red 0.5) to team (red 0.25).
  cg_hudView[0].crosshairClientNum = 900;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[0], 0.25, 0.01);
  rifle_.crosshairColorChange = 0;
  CG_GetCrosshairColor(0, c, 1);
  EXPECT_NEAR(c[0], 1, 0.01) << "weapons that keep their colour stay white";
}

TEST_F(Crosshair, TurretAndVehicleCrosshairs) {
  // The entity lives in a shared array, so it is cleared before use and again at the end of the
  // test.
  centity_t *turret = CG_GetClientEntity(0, 40);
  ASSERT_NE(turret, nullptr);
  *turret = {};
  turret->nextState.number = 40;
  turret->nextState.eType = 11;
  turret->nextState.weapon = kRifle;
  // The turret crosshair needs this flag, a locked entity in range and that entity's type
  // together; the steps below break these conditions in turn.
  Pps().eFlags = 0x100;
  Pps().viewlocked_entNum = 40;
  Draw();
  ASSERT_EQ(WithMaterial("reticle_center").size(), 1u);
  EXPECT_TRUE(WithMaterial("reticle_side").empty());
  Ps().visionSetLerpRatio = 0.5f;  // flash-banged: no turret crosshair
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty());
  Ps().visionSetLerpRatio = 0;
  turret->nextState.eType = 14;
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty()) << "not a turret";
  // The entity is unchanged from the step before; the different flag alone brings the reticle
  // back.
  Pps().eFlags = 0x4000;
  Draw();
  EXPECT_EQ(WithMaterial("reticle_center").size(), 1u) << "the vehicle crosshair";
  Pps().fWeaponPosFrac = 0.5f;
  Pps().vehiclePos = 2;
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty()) << "an aiming passenger";
  Pps().viewlocked_entNum = 5000;
  // Leaving the passenger seat removes the previous reason for hiding, so the out-of-range entity
  // number is what is tested.
  Pps().vehiclePos = 0;
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty()) << "a locked entity out of range is none";
  *turret = {};
}

TEST_F(Crosshair, DriverStateAndHardcoreHideTheCrosshair) {
  R_SetStereoActiveForTest(true);
  ASSERT_TRUE(R_IsStereoActive());
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty());
  R_SetStereoActiveForTest(false);
  Dvar_RegisterBool("ui_hud_hardcore", true, 0, "hardcore");
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty());
  SetBool("ui_hud_hardcore", false);
  Draw();
  // Seeing the reticle return proves that the earlier blocks were lifted, so the empty log in
  // third person has its own cause.
  EXPECT_EQ(WithMaterial("reticle_center").size(), 1u);
  Cg().renderingThirdPerson = 1;
  Draw();
  EXPECT_TRUE(R_2DCallLog().empty());
}

TEST_F(Crosshair, BlockedStatesAndDvarsDrawNothing) {
  for (int state : {1, 2, 3, 4, 7, 13, 14, 15}) {
    Pps().weaponstate = state;
    Draw();
    EXPECT_TRUE(WithMaterial("reticle_center").empty()) << state;
  }
  // A state outside the blocked list must still draw; otherwise the loop above would also pass if
  // nothing were ever drawn.
  Pps().weaponstate = 5;
  Draw();
  EXPECT_EQ(WithMaterial("reticle_center").size(), 1u);
  SetBool("cg_drawCrosshair", false);
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty());
  // Restored before pausing, so that one condition at a time blocks the crosshair.
  SetBool("cg_drawCrosshair", true);
  Dvar_SetInt(Dvar_FindVar("cl_paused"), 1);
  Draw();
  EXPECT_TRUE(WithMaterial("reticle_center").empty());
}

TEST_F(Crosshair, NightVisionOverlayAndItsMissingPicture) {
  CG_DrawNightVisionOverlay(0);
  EXPECT_TRUE(R_2DCallLog().empty());
  cg_hudView[0].nightVisionOn = 1;
  CG_DrawNightVisionOverlay(0);
  const auto goggles = WithMaterial("nightvision_overlay_goggles");
  ASSERT_EQ(goggles.size(), 1u);
  EXPECT_FLOAT_EQ(goggles[0].w, 640);
  EXPECT_FLOAT_EQ(goggles[0].h, 480);
}

TEST_F(Crosshair, NightVisionWithoutItsPictureReportsOnceUntilRegistered) {
  cg_hudView[0].nightVisionOn = 1;
  CG_ReleaseCrosshairMedia(0);
  const std::string message = "CG_DrawNightVisionOverlay(): Nightvision Assets not Precached.\n";
  {
    PrintCapture capture;
    for (int frame = 0; frame < 3; ++frame) CG_DrawNightVisionOverlay(0);
    const std::string text = capture.Text();
    // First and last occurrence being equal means at most one report in three frames. It also
    // holds when there is none, so the next check is needed.
    EXPECT_EQ(text.find(message), text.rfind(message)) << "the server's night vision must not fill the log";
    EXPECT_NE(text.find(message), std::string::npos);
  }
  EXPECT_TRUE(WithMaterial("nightvision_overlay_goggles").empty());
  // Registering re-arms the report, and the release after it takes the picture away again so that
  // the next draw has something to report.
  CG_RegisterCrosshairMedia(0);
  CG_ReleaseCrosshairMedia(0);
  PrintCapture again;
  CG_DrawNightVisionOverlay(0);
  EXPECT_NE(again.Text().find(message), std::string::npos) << "a new start reports it again";
  CG_RegisterCrosshairMedia(0);
}

TEST_F(Crosshair, AimOffsetProjectsTheAimDirection) {
  cg_hudView[0].aimAngles[1] = 45;  // 45 degrees to the left, a horizontal half-angle tangent of 1
  float dx, dy;
  CG_GetAimOffset(0, &dx, &dy);
  // tan 45 / tanHalfFovX = 1, times the half width of 320; left is negative.
  EXPECT_NEAR(dx, -320, 1e-3);
  EXPECT_NEAR(dy, 0, 1e-3);
  cg_hudView[0].aimAngles[1] = 180;
  CG_GetAimOffset(0, &dx, &dy);
  // Exactly 0 is required: projecting 180 degrees through a floating-point tangent would give a
  // tiny value near 0, so directions behind the view need their own branch.
  EXPECT_EQ(dx, 0) << "behind the view: no offset";
}

}  // namespace
