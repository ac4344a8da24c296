// The health owner draws (bar colours and the damage trail, the pulses, the low-health overlay's
// phases), the vehicle icons, the progress meter, the war status and the talkers.
#include <gmock/gmock.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"
#include "fixtures/print_capture.h"

namespace {

// Registration yields a handle while request_.material wants the pointer, hence the second lookup.
material_t *Mat(const char *name) { return R_MaterialForHandle(R_RegisterMaterialHandle(name)); }

// All cases draw for local client 0 into one item rectangle, x 10 to 210 and y 400 to 410, so
// expected positions and widths can be worked out from those numbers. The draw functions remember
// things between calls in global state, which is cleared both before and after a case.
class HealthHud : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    SetFloat("hud_fade_healthbar", 0);  // the health group always shown
    cg_healthHudStates[0] = {};
    cg_hudView[0] = {};
    cg_hudProgress[0] = {};
    // Zeroing the view would make each slot name client 0, so the slots are set to -1, which is no
    // client.
    for (int i = 0; i < CG_HUD_TALKERS; ++i) cg_hudView[0].talkers[i] = -1;
    Health(100, 100);
    request_ = {};
    request_.localClientNum = 0;
    request_.x = 10;
    request_.y = 400;
    request_.w = 200;
    request_.h = 10;
    // The request keeps a pointer to color_, not a copy, so Run can refill the colour without
    // touching the request.
    request_.color = color_;
    request_.material = Mat("health_bar");
    request_.scale = 0.25f;
  }
  void TearDown() override {
    cg_healthHudStates[0] = {};
    cg_hudView[0] = {};
    cg_hudProgress[0] = {};
    HudTest::TearDown();
  }
  // Only the cases that look at text call this; in the others request_.font stays null. font_
  // points into glyphs_ and request_ points at font_, so both are members and glyphs_ must not be
  // resized afterwards.
  void UseFont() {
    glyphs_ = hudtest::EightPixelGlyphs();
    font_ = {"hudtext", 16, 96, nullptr, nullptr, glyphs_.data()};
    request_.font = &font_;
  }
  // Sets the current and the maximum health in the player state; 50 of 100 is the fraction 0.5 the
  // bar cases count with.
  static void Health(int health, int maxHealth) {
    Ps().stats[0] = health;
    Ps().stats[2] = maxHealth;
  }
  // Calls one draw function and returns just the commands it issued, since the log is emptied
  // first. The colour goes back to white each time because the function gets it through a pointer
  // and could leave it changed.
  std::vector<r_2d_command_t> Run(cg_owner_draw_fn_t fn, int arg = 0) {
    for (int i = 0; i < 4; ++i) color_[i] = 1;
    R_Clear2DCallLog();
    fn(request_, arg);
    return R_2DCallLog();
  }

  float color_[4] = {1, 1, 1, 1};
  cg_owner_draw_t request_{};
  std::vector<uint8_t> glyphs_;
  font_t font_{};
};

TEST_F(HealthHud, BarColoursAtFullAndHalfHealth) {
  auto cmds = Run(CG_DrawHealthBar);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0);
  EXPECT_FLOAT_EQ(cmds[0].color[1], 1);
  EXPECT_FLOAT_EQ(cmds[0].color[2], 0);
  EXPECT_FLOAT_EQ(cmds[0].w, 200);
  Health(50, 100);
  Cg().frametime = 16;
  cmds = Run(CG_DrawHealthBar);
  ASSERT_GE(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[1], 0.7f + 0.3f);
  EXPECT_FLOAT_EQ(cmds[0].w, 100);
  // The width falls to 200 x 0.5 = 100 and s1 falls with it to 0.5, so the bar's picture is cut at
  // the health fraction, not squeezed.
  EXPECT_FLOAT_EQ(cmds[0].s1, 0.5f);
  EXPECT_FLOAT_EQ(CG_GetHealthFraction(0), 0.5f);
  // The stats still say 50 of 100 here, so the 0 comes from pm_type alone.
  Ps().pm_type = 8;
  EXPECT_EQ(CG_GetHealthFraction(0), 0) << "a dead player";
}

TEST_F(HealthHud, DamageTrailHoldsAFrameThenShrinksAndResetsForAnotherPlayer) {
  Cg().frametime = 100;
  // Drawing once at full health gives the trail the level it starts from; the drop to 50 then
  // leaves 200 x (1 - 0.5) = 100 to trail.
  Run(CG_DrawHealthBar);
  Health(50, 100);
  auto cmds = Run(CG_DrawHealthBar);
  ASSERT_EQ(cmds.size(), 2u) << "the bar and its red trail";
  EXPECT_FLOAT_EQ(cmds[1].x, 10 + 100);
  EXPECT_FLOAT_EQ(cmds[1].w, 100);
  EXPECT_FLOAT_EQ(cmds[1].color[0], 1);
  EXPECT_FLOAT_EQ(cmds[1].color[1], 0);
  cmds = Run(CG_DrawHealthBar);
  ASSERT_EQ(cmds.size(), 2u);
  // A frame of 100 ms takes 0.0012 x 100 = 0.12 off the trail's end, which leaves 200 x (0.88 -
  // 0.5) = 76.
  EXPECT_NEAR(cmds[1].w, 200 * (1 - 0.0012f * 100 - 0.5f), 1e-3) << "shrinks a frame later";
  // Health is left at 50 while the trail is still 76 wide, so its disappearance comes from the
  // changed client number.
  Ps().clientNum = 7;
  cmds = Run(CG_DrawHealthBar);
  EXPECT_EQ(cmds.size(), 1u) << "another followed player: no trail";
}

TEST_F(HealthHud, PulsesInjuredAtAnyDamageAndCriticalAtAThird) {
  auto cmds = Run(CG_DrawHealthPulse);
  // The one command at full health is the item itself; the pulse is added as a second command,
  // which is why the later checks read cmds[1].
  EXPECT_EQ(cmds.size(), 1u) << "full health: no pulse";
  Health(99, 100);
  cmds = Run(CG_DrawHealthPulse);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_FLOAT_EQ(cmds[1].color[0], 0.89f);
  EXPECT_FLOAT_EQ(cmds[1].color[3], 1) << "the pulse starts now";
  // The alpha falls evenly over the period: 500 of 1000 ms leaves 0.5.
  Cg().time += 500;
  cmds = Run(CG_DrawHealthPulse);
  EXPECT_NEAR(cmds[1].color[3], 0.5f, 1e-4) << "the 1 s injured period";
  Health(30, 100);
  // Restarts the pulse by hand, since the one begun by the injury is already 500 ms old and would
  // spoil the count of the shorter period. From here 250 of 500 ms gives 0.5.
  cg_healthHudStates[0].pulseStart = Cg().time;
  Cg().time += 250;
  cmds = Run(CG_DrawHealthPulse);
  EXPECT_NEAR(cmds[1].color[3], 0.5f, 1e-4) << "the 0.5 s critical period";
  // 250 + 300 = 550 ms is past the 500 ms period. The new pulse begins at a full 1 and does not
  // carry the extra 50 ms over, which would give 0.9.
  Cg().time += 300;
  cmds = Run(CG_DrawHealthPulse);
  EXPECT_NEAR(cmds[1].color[3], 1, 1e-4) << "restarted after its period";
}

TEST_F(HealthHud, LowHealthOverlayRunsItsPhasesFourPulsesThenFadesOut) {
  Run(CG_DrawHealthOverlay);
  EXPECT_TRUE(R_2DCallLog().empty()) << "healthy: no overlay";
  Health(40, 100);
  // Kept to measure at the end how long the whole overlay ran after the damage.
  const int hit = Cg().time;
  auto cmds = Run(CG_DrawHealthOverlay);
  EXPECT_TRUE(cmds.empty()) << "the first phase ramps up from 0";
  // A reference to the live state, so the checks and the loop below see what each later draw
  // changes.
  const cg_health_hud_state_t &s = cg_healthHudStates[0];
  EXPECT_EQ(s.overlayPhase, 1);
  EXPECT_FLOAT_EQ(s.overlayTargetAlpha, 1);
  Cg().time += 75;
  cmds = Run(CG_DrawHealthOverlay);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_NEAR(cmds[0].color[3], 0.5f, 1e-4);
  // Peaks by counted pulse: 1 until the regeneration pause nears, then 0.8, 0.6, 0.3, then the end.
  std::vector<float> peaks;
  // The step limit allows 2000 x 10 ms = 20 s, so the loop ends even if the overlay never does.
  // Health stays at 40 throughout: the overlay ends by time, not by healing.
  for (int step = 0; step < 2000 && s.overlayActive; ++step) {
    Cg().time += 10;
    Run(CG_DrawHealthOverlay);
    // A phase 1 that started at this very time is a pulse begun by this draw, so each pulse adds
    // its peak once. The pulse begun at the hit is not among them.
    if (s.overlayPhase == 1 && s.overlayPhaseStart == Cg().time) peaks.push_back(s.overlayTargetAlpha);
  }
  ASSERT_FALSE(s.overlayActive);
  ASSERT_GE(peaks.size(), 4u);
  // Counted from the end, because the number of full-strength pulses before the last three is not
  // fixed.
  EXPECT_FLOAT_EQ(peaks[peaks.size() - 3], 0.8f);
  EXPECT_FLOAT_EQ(peaks[peaks.size() - 2], 0.6f);
  EXPECT_FLOAT_EQ(peaks[peaks.size() - 1], 0.3f);
  EXPECT_GE(Cg().time - hit, 5000);
  EXPECT_FLOAT_EQ(s.overlayTargetAlpha, 0) << "fades to the end alpha";
  EXPECT_EQ(s.overlayPhaseDuration, 700);
  // New damage below the start restarts it at full peak.
  Cg().time += 1000;
  Health(30, 100);
  Run(CG_DrawHealthOverlay);
  EXPECT_EQ(s.overlayPulseCount, 0);
  EXPECT_EQ(s.overlayPhase, 1);
  EXPECT_FLOAT_EQ(s.overlayTargetAlpha, 1);
  // A kill cam with another camera hides it.
  Cg().time += 75;
  // The 75 ms step before this brings the ramp above zero alpha. Without it the overlay would draw
  // nothing anyway and the empty result would not show that the kill cam hides it.
  Cg().killcam.active = 1;
  Cg().killcam.kind = 2;
  EXPECT_TRUE(Run(CG_DrawHealthOverlay).empty());
}

TEST_F(HealthHud, VehicleIconsColourByStatusAndTurnWithTheView) {
  centity_t *vehicle = CG_GetClientEntity(0, 60);
  ASSERT_NE(vehicle, nullptr);
  *vehicle = {};
  vehicle->nextState.eType = 14;
  vehicle->nextState.un2.vehicleState.vehicleType = 1;
  // With the view yaw of 120 set below, the vehicle's yaw of 30 makes the quarter turn that the
  // corner check expects.
  vehicle->pose.angles[1] = 30;
  cgArray[0].predictedPlayerState.viewlocked_entNum = 60;
  cgArray[0].predictedPlayerState.eFlags = 0x4000;
  cg_hudView[0].viewYaw = 120;
  // Packs 63 into bits 0 to 5, 0 into bits 6 to 11, 21 into bits 12 to 17 and sets bit 18. Mode 2
  // shows the third value as its share of the greatest six-bit number, 21 / 63, in green.
  cg_hudView[0].vehicleStatus = 63 | (0 << 6) | (21 << 12) | (1 << 18);
  struct row_t {
    int mode;
    float r, g, b;
  } rows[] = {{0, 1, 1, 1}, {1, 0.25f, 0.25f, 0.25f}, {2, 1, 21.0f / 63, 0}, {4, 0, 1, 0}};
  for (const row_t &row : rows) {
    auto cmds = Run(CG_DrawVehicleStatusIcon, row.mode);
    ASSERT_EQ(cmds.size(), 1u) << row.mode;
    EXPECT_NEAR(cmds[0].color[0], row.r, 1e-5) << row.mode;
    EXPECT_NEAR(cmds[0].color[1], row.g, 1e-5) << row.mode;
    EXPECT_NEAR(cmds[0].color[2], row.b, 1e-5) << row.mode;
    // Turned 90 degrees: the first corner (top-left) lands at the top-right.
    EXPECT_NEAR(cmds[0].quad[0][0], 10 + 100 + 5, 1e-3) << row.mode;
  }
  // The turret's yaw now equals the view's, so the icon stands upright and its edges can be read
  // from the quad: 400 - 0.75 x 10 = 392.5 and 10 below that, 402.5.
  cg_hudView[0].vehicleTurretYaw = 120;
  auto cmds = Run(CG_DrawVehicleTurretIcon, 5);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[0], 1) << "bit 19 clear: white";
  EXPECT_NEAR(cmds[0].quad[0][1], 400 - 7.5f, 1e-3) << "0.75 of the height above y";
  EXPECT_NEAR(cmds[0].quad[2][1], 400 + 2.5f, 1e-3);
  vehicle->nextState.un2.vehicleState.vehicleType = 0;
  EXPECT_TRUE(Run(CG_DrawVehicleStatusIcon, 0).empty());
  cgArray[0].predictedPlayerState.viewlocked_entNum = -5;
  EXPECT_TRUE(Run(CG_DrawVehicleTurretIcon, 3).empty()) << "a bad locked entity number";
  *vehicle = {};
}

TEST_F(HealthHud, ProgressMeterBarFrameAndBlink) {
  cg_hud_progress_t &p = cg_hudProgress[0];
  p.state = 1;
  p.fraction = 0.25f;
  // In state 1 the argument chooses the look: 172 gives the bar alone, 200 x 0.25 = 50 wide, 284
  // gives two commands and 173 gives none.
  auto cmds = Run(CG_DrawProgressMeter, 172);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].w, 50);
  cmds = Run(CG_DrawProgressMeter, 284);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_FLOAT_EQ(cmds[1].color[0], 0.7f);
  EXPECT_FLOAT_EQ(cmds[1].color[1], 0.5f);
  EXPECT_TRUE(Run(CG_DrawProgressMeter, 173).empty());
  EXPECT_TRUE(Run(CG_DrawProgressMeterFrame).empty());
  // State 2 turns on the separate bar and frame functions, while the blink waits for state 3.
  p.state = 2;
  cmds = Run(CG_DrawProgressMeterBar);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0.01f);
  EXPECT_FLOAT_EQ(cmds[1].color[0], 1);
  EXPECT_FLOAT_EQ(cmds[1].w, 50);
  EXPECT_EQ(Run(CG_DrawProgressMeterFrame).size(), 1u);
  EXPECT_TRUE(Run(CG_DrawProgressMeterBlink).empty());
  p.state = 3;
  p.count = 3;
  cmds = Run(CG_DrawProgressMeterBlink);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[3], 1);
  // Falling evenly, 600 of 650 ms would leave about 0.08, so the floor of 0.25 applies. Another
  // 100 ms makes 700, past the period, and the blink is back at 1.
  Cg().time += 600;
  EXPECT_NEAR(Run(CG_DrawProgressMeterBlink)[0].color[3], 0.25f, 1e-5) << "at least 0.25";
  Cg().time += 100;
  EXPECT_FLOAT_EQ(Run(CG_DrawProgressMeterBlink)[0].color[3], 1) << "the 650 ms period restarted";
}

TEST_F(HealthHud, WarStatusNeedsATeamAndAFlagLetter) {
  UseFont();
  // The first letter of the status chooses the message and its colour, the third names the flag,
  // so a usable status has at least three letters.
  Dvar_RegisterString("war_sb", "cxa", 0, "war");
  Dvar_RegisterString("war_a", "@FLAG_A", 0, "flag");
  Cg().animScriptData.clientInfo[0].team = 1;
  auto cmds = Run(CG_DrawWarStatus);
  ASSERT_FALSE(cmds.empty());
  EXPECT_FLOAT_EQ(cmds[0].color[2], 0.3f) << "contested in yellow";
  Dvar_SetString(Dvar_FindVar("war_sb"), "cxf");
  EXPECT_TRUE(Run(CG_DrawWarStatus).empty()) << "flag letter f";
  Dvar_SetString(Dvar_FindVar("war_sb"), "a");
  EXPECT_TRUE(Run(CG_DrawWarStatus).empty()) << "a short status";
  Dvar_SetString(Dvar_FindVar("war_sb"), "axa");
  EXPECT_TRUE(Run(CG_DrawWarStatus).empty()) << "taking without scr_allies";
  // Status and team stay as they were, so the text appears because this dvar now exists.
  Dvar_RegisterString("scr_allies", "usa", 0, "allies");
  cmds = Run(CG_DrawWarStatus);
  ASSERT_FALSE(cmds.empty());
  EXPECT_FLOAT_EQ(cmds[0].color[1], 0.3f);
  Cg().animScriptData.clientInfo[0].team = 3;
  EXPECT_TRUE(Run(CG_DrawWarStatus).empty()) << "a spectator";
}

TEST_F(HealthHud, TalkersByDrawTalkAndRangeChecked) {
  Cg().clientNum = 0;
  Cg().animScriptData.clientInfo[0].team = 1;
  cg_client_info_t &friendInfo = Cg().animScriptData.clientInfo[3];
  friendInfo.infoValid = 1;
  friendInfo.team = 1;
  snprintf(friendInfo.name, sizeof(friendInfo.name), "Ally");
  cg_client_info_t &enemyInfo = Cg().animScriptData.clientInfo[4];
  enemyInfo.infoValid = 1;
  enemyInfo.team = 2;
  cg_hudView[0].talkers[0] = 3;
  cg_hudView[0].talkers[1] = 4;
  cg_hudView[0].talkers[2] = 500;
  cg_hudView[0].talkers[3] = 9;  // invalid info
  dvar_t *mode = Dvar_FindVar("cg_drawTalk");
  struct row_t {
    const char *mode;
    bool friendShown, enemyShown;
  } rows[] = {{"ALL", true, true}, {"FRIENDLY", true, false}, {"ENEMY", false, true}, {"NONE", false, false}};
  for (const row_t &row : rows) {
    Dvar_SetString(mode, row.mode);
    // No font is set up yet, so shown means that anything at all was drawn; the name is checked
    // after UseFont.
    EXPECT_EQ(!Run(CG_DrawTalker, 0).empty(), row.friendShown) << row.mode;
    EXPECT_EQ(!Run(CG_DrawTalker, 1).empty(), row.enemyShown) << row.mode;
    EXPECT_TRUE(Run(CG_DrawTalker, 2).empty()) << "a client number out of range";
    EXPECT_TRUE(Run(CG_DrawTalker, 3).empty());
    EXPECT_TRUE(Run(CG_DrawTalker, 7).empty()) << "a talker index out of range";
  }
  Dvar_SetString(mode, "ALL");
  UseFont();
  const auto cmds = Run(CG_DrawTalker, 0);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].material, "voice_on");
  EXPECT_EQ(cmds[1].text, "Ally");
}

}  // namespace

// A menu item's text scale past the int's range once it is cut: the talker's name stands below
// the item's top (the cut was undefined and wrapped the line height below zero).
TEST_F(HealthHud, AHugeTextScaleKeepsTheTalkersNameBelowTheItem) {
  Cg().clientNum = 0;
  cg_client_info_t &talker = Cg().animScriptData.clientInfo[3];
  talker.infoValid = 1;
  snprintf(talker.name, sizeof(talker.name), "Ally");
  cg_hudView[0].talkers[0] = 3;
  Dvar_SetString(Dvar_FindVar("cg_drawTalk"), "ALL");
  UseFont();
  // 1e9 still fits an int, but multiplied by a height of just 3 pixels it passes the greatest int,
  // about 2.1e9.
  request_.scale = 1e9f;
  const auto cmds = Run(CG_DrawTalker, 0);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[1].text, "Ally");
  EXPECT_GT(cmds[1].y, request_.y);
}

TEST_F(HealthHud, AnInvalidTalkerIsReportedOnceUntilItsInfoIsValid) {
  Dvar_SetString(Dvar_FindVar("cg_drawTalk"), "ALL");
  UseFont();
  cg_client_info_t &info = Cg().animScriptData.clientInfo[11];
  cg_hudView[0].talkers[0] = 11;
  // Counts how often the message occurs in the captured text, going on one character after each
  // find.
  auto count = [](const std::string &text) {
    size_t n = 0;
    for (size_t at = text.find("client 11 has invalid info"); at != std::string::npos;
         at = text.find("client 11 has invalid info", at + 1))
      ++n;
    return n;
  };
  {
    PrintCapture capture;
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Run(CG_DrawTalker, 0).empty());
    EXPECT_EQ(count(capture.Text()), 1u) << "a talking player with bad info does not fill the log";
  }
  info.infoValid = 1;
  // This successful draw is what allows the next report; setting infoValid without drawing would
  // not be noticed.
  EXPECT_FALSE(Run(CG_DrawTalker, 0).empty());
  info.infoValid = 0;
  {
    PrintCapture capture;
    Run(CG_DrawTalker, 0);
    EXPECT_EQ(count(capture.Text()), 1u) << "reported again after it was valid";
  }
  info.infoValid = 1;
  // Ends on a valid draw, so the remembered report does not carry over into a later case, and only
  // then empties the client's info.
  Run(CG_DrawTalker, 0);
  info = {};
}
