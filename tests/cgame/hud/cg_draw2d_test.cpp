// The game screen's 2-D pass: its layers in order for each player type and state, the lagometer's
// columns and colours, the compass map placement, and the views handed to the scene and the
// effects worker.
#include <gmock/gmock.h>

#include <thread>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"

using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {

// Each test compares the ordered list of logged routine names, so a layer that moves, vanishes or
// appears twice fails the test just as a wrong condition does.
class Draw2D : public hudtest::HudTest {
 protected:
  // Clearing the log first makes the result hold this one pass for client 0. The 2-D command log
  // is a separate one and is not cleared here, so tests that count drawn commands clear it
  // themselves.
  std::vector<std::string> Pass() {
    CG_ClearHudCallLog();
    CG_Draw2D(0);
    return Calls();
  }
  // The first list is taken by value, so the shared prefixes below stay unchanged when several
  // rows are built from them.
  static std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  // What follows the scoreboard while the HUD is drawn and no scoreboard is up.
  static std::vector<std::string> Tail() {
    // This list holds only with the mini console off and no timed screen effect due. Those add
    // entries in the middle: the effect endings directly after the grenade indicators, the mini
    // console just before the error lines.
    return {"CG_DrawDamageFlash",    "CG_DrawDamageDirectionIndicators", "CG_DrawGrenadeIndicators",
            "CG_DrawVehicleKeyHints", "CG_DrawSpectatorKeyHints",         "CG_DrawFollowString",
            "CG_DrawVote",            "CG_DrawLagometer",                 "CG_DrawConnectionInterrupted",
            "Con_DrawErrors",         "CG_DrawSayBox"};
  }
};

// Types 0, 1, 6 and 7 share the full list. Type 4 loses the night vision and crosshair layers but
// keeps the overhead names, while 8 and 9 keep night vision and lose the crosshair and the names.
TEST_F(Draw2D, TheLayersOfEachPlayerTypeComeInOrder) {
  const std::vector<std::string> spectator = {"CG_CompassUpdateActors", "CG_ScanForCrosshairEntity",
                                              "CG_DrawOverheadNames",   "CG_DrawChat",
                                              "CG_DrawHudElems",        "Menu_PaintAll",
                                              "CG_DrawHudElems",        "CG_DrawScoreboard"};
  const std::vector<std::string> playing = {"CG_CompassUpdateActors", "CG_DrawNightVisionOverlay",
                                            "CG_ScanForCrosshairEntity", "CG_DrawCrosshairAndOverlays",
                                            "CG_DrawOverheadNames",   "CG_DrawChat",
                                            "CG_DrawHudElems",        "Menu_PaintAll",
                                            "CG_DrawHudElems",        "CG_DrawScoreboard"};
  // The scan for the entity under the crosshair still runs here although neither the crosshair nor
  // the names are drawn, so it must not be tied to either of them.
  const std::vector<std::string> noCrosshair = {"CG_CompassUpdateActors", "CG_DrawNightVisionOverlay",
                                                "CG_ScanForCrosshairEntity", "CG_DrawChat",
                                                "CG_DrawHudElems",          "Menu_PaintAll",
                                                "CG_DrawHudElems",          "CG_DrawScoreboard"};
  struct row_t {
    int pmType;
    std::vector<std::string> layers;
  };
  // Type 5 gets no tail and no compass update: the intermission replaces the whole pass except for
  // the chat and the say box.
  const row_t rows[] = {{0, Join(playing, Tail())},     {1, Join(playing, Tail())},     {4, Join(spectator, Tail())},
                        {6, Join(playing, Tail())},     {7, Join(playing, Tail())},     {8, Join(noCrosshair, Tail())},
                        {9, Join(noCrosshair, Tail())}, {5, {"CG_HandleIntermission", "CG_DrawChat", "CG_DrawSayBox"}}};
  for (const row_t &r : rows) {
    Ps().pm_type = r.pmType;
    EXPECT_THAT(Pass(), ElementsAreArray(r.layers)) << r.pmType;
  }
  // The HUD elements go background first.
  Ps().pm_type = 0;
  // The log carries an argument with each call: 0 is the background set and 1 the foreground set.
  // The lists above show the menus painted between the two, so swapping the arguments would change
  // what covers what without changing the names.
  Pass();
  std::vector<int> elems;
  for (const cg_hud_call_t &call : CG_HudCallLog())
    if (call.routine == "CG_DrawHudElems") elems.push_back(call.arg);
  EXPECT_THAT(elems, ElementsAre(0, 1));
}

TEST_F(Draw2D, NothingIsDrawnWithout2DOrWhileACubeMapOrTheProfileIsShown) {
  // The lagometer and the scoreboard are both switched on, so an empty pass proves that the early
  // exit comes before them and not that they had nothing to show.
  SetBool("cg_draw2D", false);
  SetBool("cg_drawLagometer", true);
  CG_ScoresDown(0);
  EXPECT_TRUE(Pass().empty());
  // The routine log alone would miss something drawn by code that logs no call, so the command log
  // must be empty too.
  EXPECT_TRUE(R_2DCallLog().empty());
  SetBool("cg_draw2D", true);
  // Each condition is tested by itself. The previous one is put back first, otherwise it would
  // still be what keeps the pass empty.
  Cg().cubemapShot = 3;
  EXPECT_TRUE(Pass().empty());
  Cg().cubemapShot = 0;
  Dvar_SetInt(Dvar_FindVar("net_showprofile"), 1);
  EXPECT_TRUE(Pass().empty());
}

// The order of the two passes matters: the intermission pass must leave the flag set, and the next
// ordinary pass clears it. Running the ordinary pass first would clear it before the intermission
// had been tested.
TEST_F(Draw2D, TheIntermissionRunsAloneAndLeavesTheEndOfGameFlag) {
  Dvar_SetBool(Dvar_FindVar("ui_showEndOfGame"), true);
  Ps().pm_type = 5;
  Pass();
  EXPECT_TRUE(Dvar_FindVar("ui_showEndOfGame")->current.enabled);
  Ps().pm_type = 0;
  Pass();
  EXPECT_FALSE(Dvar_FindVar("ui_showEndOfGame")->current.enabled);
}

TEST_F(Draw2D, AHiddenHudStillDrawsTheOverlaysCrosshairForegroundElementsAndScoreboard) {
  Cg().hudVisible = 0;
  Ps().pm_type = 0;
  EXPECT_THAT(Pass(), ElementsAre("CG_CompassUpdateActors", "CG_DrawNightVisionOverlay", "CG_ScanForCrosshairEntity",
                                  "CG_DrawCrosshairAndOverlays", "CG_DrawHudElems", "CG_DrawScoreboard"));
  // Entry 4 is the single CG_DrawHudElems of this pass. Its argument of 1 shows that the
  // background set was the one skipped.
  EXPECT_EQ(CG_HudCallLog()[4].arg, 1);
  Ps().pm_type = 4;
  // For type 4 a hidden HUD also drops the foreground elements and the crosshair scan, leaving
  // just the compass update and the scoreboard.
  EXPECT_THAT(Pass(), ElementsAre("CG_CompassUpdateActors", "CG_DrawScoreboard"));
}

TEST_F(Draw2D, TheChatComesOnceBeforeTheElementsOrAfterTheScoreboardAtTheIntermission) {
  Ps().pm_type = 0;
  cg_hudStates[0].intermission = 1;
  const std::vector<std::string> layers = Pass();
  // std::find below stops at the first match, so its position describes the chat layer only if
  // there is exactly one.
  ASSERT_EQ(std::count(layers.begin(), layers.end(), "CG_DrawChat"), 1);
  const auto chat = std::find(layers.begin(), layers.end(), "CG_DrawChat");
  const auto board = std::find(layers.begin(), layers.end(), "CG_DrawScoreboard");
  EXPECT_EQ(chat, board + 1);
  cg_hudStates[0].intermission = 0;
  const std::vector<std::string> again = Pass();
  // The first CG_DrawHudElems is the background set, so the chat comes before both sets. A missing
  // chat would give the end iterator and fail as well.
  EXPECT_LT(std::find(again.begin(), again.end(), "CG_DrawChat"), std::find(again.begin(), again.end(), "CG_DrawHudElems"));
}

TEST_F(Draw2D, AScoreboardHidesTheSpectatorHintsAndTheConsoleLines) {
  CG_ScoresDown(0);
  // The mini console is enabled so that its absence in the first pass can be put down to the
  // scoreboard.
  SetBool("con_minicon", true);
  const std::vector<std::string> layers = Pass();
  for (const char *gone : {"CG_DrawSpectatorKeyHints", "CG_DrawFollowString", "Con_DrawMiniConsole", "Con_DrawErrors",
                           "CG_DrawSayBox"})
    EXPECT_EQ(std::count(layers.begin(), layers.end(), gone), 0) << gone;
  // Resetting the whole state takes the scoreboard down for the next pass, and the hidden layers
  // must then return with no other change.
  cg_scoreboardStates[0] = {};
  const std::vector<std::string> shown = Pass();
  EXPECT_THAT(std::vector<std::string>(shown.end() - 3, shown.end()),
              ElementsAre("Con_DrawMiniConsole", "Con_DrawErrors", "CG_DrawSayBox"));
  // With the scoreboard already gone, this setting alone has to remove the follow string.
  SetBool("cg_drawSpectatorMessages", false);
  const std::vector<std::string> quiet = Pass();
  EXPECT_EQ(std::count(quiet.begin(), quiet.end(), "CG_DrawFollowString"), 0);
}

TEST_F(Draw2D, AKillCamFromAnotherCameraHidesTheDamageIndicators) {
  Cg().killcam.active = 1;
  std::vector<std::string> layers = Pass();
  EXPECT_EQ(std::count(layers.begin(), layers.end(), "CG_DrawDamageFlash"), 1);  // the player's own view
  // An active kill cam is not enough to hide the indicators; the kind decides. Kind 2 removes the
  // flash and the direction indicators, while the grenade indicators stay.
  Cg().killcam.kind = 2;
  layers = Pass();
  EXPECT_EQ(std::count(layers.begin(), layers.end(), "CG_DrawDamageFlash"), 0);
  EXPECT_EQ(std::count(layers.begin(), layers.end(), "CG_DrawDamageDirectionIndicators"), 0);
  EXPECT_EQ(std::count(layers.begin(), layers.end(), "CG_DrawGrenadeIndicators"), 1);
}

// An effect ends only when its end time is strictly below the current time: slots 0 and 2 are past
// due, slot 1 is due exactly now and must wait.
TEST_F(Draw2D, TimedScreenEffectsEndOnceTheirTimeHasPassed) {
  cg_hudStates[0].screenFxEndTimes[0] = Cg().time - 1;
  cg_hudStates[0].screenFxEndTimes[1] = Cg().time;  // not yet
  cg_hudStates[0].screenFxEndTimes[2] = Cg().time - 5;
  std::vector<std::string> layers = Pass();
  const auto at = std::find(layers.begin(), layers.end(), "CG_EndBurning");
  // This stops the test if the entry is missing, since the neighbours read next would lie outside
  // the list.
  ASSERT_NE(at, layers.end());
  EXPECT_EQ(*(at + 1), "CG_EndTransporterSick");
  EXPECT_EQ(*(at - 1), "CG_DrawGrenadeIndicators");
  // The clock has not moved, so the absence of a second ending shows that the pass clears an end
  // time once it has acted on it.
  layers = Pass();
  EXPECT_EQ(std::count(layers.begin(), layers.end(), "CG_EndBurning"), 0);
}

// ---- the lagometer ----

class Lagometer : public Draw2D {
 protected:
  void SetUp() override {
    Draw2D::SetUp();
    SetBool("cg_drawLagometer", true);
    // The virtual screen is 640 by 480, so the expected pixel values below are written as twice a
    // unit value.
    ScreenPlace_SetupView(1280, 960);  // two pixels per unit
  }
  static std::vector<r_2d_command_t> Columns() {
    std::vector<r_2d_command_t> columns;
    // The bars use the plain white material and the panel its own, so the filter leaves out the
    // panel.
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.material == "white") columns.push_back(c);
    return columns;
  }
};

// Frame bars are scaled so that 300 ms fills 16 units, which makes 150 ms 8 units. Snapshot bars
// reach 24 units at 900 ms, so 450 ms gives 12.
TEST_F(Lagometer, DrawsItsPanelAndTheFrameAndSnapshotColumns) {
  CG_AddLagometerFrameInfo(150);   // 8 units up, yellow
  CG_AddLagometerFrameInfo(-600);  // 32 units, limited to 16, down, blue
  CG_AddLagometerFrameInfo(0);     // nothing: the newest
  CG_AddLagometerSnapshotInfo(450, 0);  // 12 units, green
  CG_AddLagometerSnapshotInfo(900, 1);  // a full 24-unit column, yellow (rate-delayed)
  CG_AddLagometerSnapshotInfo(-1, 1);   // dropped: red, 24 from -116
  R_Clear2DCallLog();
  CG_DrawLagometer(0);
  const std::vector<r_2d_command_t> &log = R_2DCallLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0].material, "lagometer");
  EXPECT_FLOAT_EQ(log[0].x, 1280 - 110);
  EXPECT_FLOAT_EQ(log[0].y, 960 - 280);
  EXPECT_FLOAT_EQ(log[0].w, 96);
  const std::vector<r_2d_command_t> columns = Columns();
  // Six samples give five bars because the zero frame sample draws nothing, though it still takes
  // up the newest position.
  ASSERT_EQ(columns.size(), 5u);
  struct column_t {
    float x, y, h;
    float color[4];
  };
  // Frames come before snapshots, each from the newest sample (a = 0) leftwards, with x at 633 - a
  // units. Frame bars start from a line at 356 units: 150 ms covers 348 to 356, and -600 ms hangs
  // from 356 to 372. Snapshot bars stand on 388: 450 ms covers 376 to 388.
  const column_t expected[] = {
      {1280 - 2 * 8, 960 - 2 * 124, 2 * 16, {0, 0, 1, 1}},         // a = 1: -600 ms
      {1280 - 2 * 9, 960 - 2 * 132, 2 * 8, {1, 1, 0, 1}},          // a = 2: 150 ms
      {1280 - 2 * 7, 960 - 2 * 116, 2 * 24, {1, 0, 0, 1}},         // a = 0: dropped
      {1280 - 2 * 8, 960 - 2 * 116, 2 * 24, {1, 1, 0, 1}},         // a = 1: 900 ms, flag 1
      {1280 - 2 * 9, 960 - 2 * 104, 2 * 12, {0, 1, 0, 1}},         // a = 2: 450 ms
  };
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(columns[i].x, expected[i].x) << i;
    EXPECT_FLOAT_EQ(columns[i].y, expected[i].y) << i;
    EXPECT_FLOAT_EQ(columns[i].w, 2) << i;
    EXPECT_FLOAT_EQ(columns[i].h, expected[i].h) << i;
    for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(columns[i].color[k], expected[i].color[k]) << i;
    EXPECT_EQ(columns[i].s0 + columns[i].t0 + columns[i].s1 + columns[i].t1, 0) << i;
  }
}

TEST_F(Lagometer, ADroppedSnapshotKeepsItsSlotsOldFlags) {
  CG_AddLagometerSnapshotInfo(100, 7);
  // Setting the count back makes the next sample land in slot 0 again, on top of the flags 7 just
  // stored there.
  lagometer.snapshotCount = 0;
  CG_AddLagometerSnapshotInfo(-1, 0);
  EXPECT_EQ(lagometer.snapshotSamples[0], -1);
  // A dropped snapshot writes its -1 and advances the count but ignores the flags passed with it,
  // so the 7 stays instead of becoming 0.
  EXPECT_EQ(lagometer.snapshotFlags[0], 7);
  EXPECT_EQ(lagometer.snapshotCount, 1);
}

TEST_F(Lagometer, OnlyTheLast48SamplesOfTheRingAreDrawn) {
  // Every sample is 300 ms, or 8 units, so none is skipped for being zero and the number of bars
  // equals the number of samples visited.
  for (int i = 0; i < 200; ++i) CG_AddLagometerSnapshotInfo(300, 0);
  R_Clear2DCallLog();
  CG_DrawLagometer(0);
  EXPECT_EQ(Columns().size(), 48u);
  // The count keeps running past the samples drawn; drawing must not reset or trim it.
  EXPECT_EQ(lagometer.snapshotCount, 200);
}

TEST_F(Lagometer, ALocalServerHidesItButNotTheInterruptedWarning) {
  CG_AddLagometerSnapshotInfo(300, 0);
  // Prediction is off, which would otherwise print the "snc" text, so the empty command log shows
  // that a local server hides the text along with the panel.
  SetBool("cg_nopredict", true);
  cg_hudStates[0].localServer = 1;
  R_Clear2DCallLog();
  CG_ClearHudCallLog();
  CG_DrawLagometer(0);
  EXPECT_TRUE(R_2DCallLog().empty());
  // The interrupted warning is called from inside CG_DrawLagometer, so an early return for a
  // hidden lagometer must still reach it.
  EXPECT_THAT(Calls(), ElementsAre("CG_DrawLagometer", "CG_DrawConnectionInterrupted"));
  cg_hudStates[0].localServer = 0;
  SetBool("cg_drawLagometer", false);
  CG_DrawLagometer(0);
  EXPECT_TRUE(R_2DCallLog().empty());
}

TEST_F(Lagometer, ShowsSncWithoutPrediction) {
  std::vector<uint8_t> glyphs = hudtest::EightPixelGlyphs();  // every letter 8 pixels wide
  font_t big = {"fonts/bigDevFont", 16, 96, nullptr, nullptr, glyphs.data()};
  cg_hudStates[0].bigDevFont = &big;
  for (const char *dvar : {"cg_nopredict", "g_synchronousClients"}) {
    // Both settings are cleared on each turn, so the text that appears afterwards comes from the
    // one being tested.
    SetBool("cg_nopredict", false);
    SetBool("g_synchronousClients", false);
    R_Clear2DCallLog();
    CG_DrawLagometer(0);
    for (const r_2d_command_t &c : R_2DCallLog()) EXPECT_NE(c.kind, R_2D_TEXT);
    SetBool(dvar, true);
    R_Clear2DCallLog();
    CG_DrawLagometer(0);
    const r_2d_command_t &text = R_2DCallLog().back();
    ASSERT_EQ(text.kind, R_2D_TEXT) << dvar;
    EXPECT_EQ(text.text, "snc");
    EXPECT_EQ(text.font, "fonts/bigDevFont");
    // The text is right-aligned at 633 units: three letters of 8 make 24, so it starts at 609
    // units, or 1218 pixels. Its y of 340 units is the top of the panel.
    EXPECT_FLOAT_EQ(text.x, 2 * (633 - 24));
    EXPECT_FLOAT_EQ(text.y, 2 * 340);
    EXPECT_FLOAT_EQ(text.xScale, 2);
    EXPECT_FLOAT_EQ(text.yScale, 2);
    EXPECT_EQ(text.style, 0);
    EXPECT_FLOAT_EQ(text.color[3], 1);
  }
  // The font is a local variable, so the global state must let go of it before the function
  // returns.
  cg_hudStates[0].bigDevFont = nullptr;
}

// ---- the compass map placement ----

using CompassMap = hudtest::HudTest;

// With a yaw of 90 the cosine is 0 and the sine 1. The corners give dx = 1000 and dy = -500, so
// the width is 1000 and the height is 500.
TEST_F(CompassMap, TheNorthYawTurnsTheMapsExtent) {
  vkfixture::ClientSetConfigStrings({{1342, "90"}, {1343, "compass_demo 0 0 1000 -500"}});
  CG_ParseNorthYaw(0);
  const cgame_glob_t &cg = Cg();
  EXPECT_FLOAT_EQ(cg.compassNorthYaw, 90);
  EXPECT_NEAR(cg.compassNorthCos, 0, 1e-6);
  EXPECT_FLOAT_EQ(cg.compassNorthSin, 1);
  EXPECT_STREQ(R_MaterialHandleName(cg.compassMapMaterial), "compass_demo");
  EXPECT_NEAR(cg.compassMapWidth, 1000, 1e-3);  // dx s - dy c
  EXPECT_NEAR(cg.compassMapHeight, 500, 1e-3);  // -(dx c + dy s)
  // A new map keeps the stored north.
  vkfixture::ClientSetConfigStrings({{1342, "0"}, {1343, "compass_demo\n100 200\n300 600"}});
  // Both strings have changed but only the map is announced, so the sums still use 90 degrees: dx
  // = 200 and dy = 400 give 200 and -400. Newlines separate the fields as spaces do.
  CG_HudConfigStringModified(0, 1343);
  EXPECT_FLOAT_EQ(Cg().compassMapUpperLeft[0], 100);
  EXPECT_FLOAT_EQ(Cg().compassMapUpperLeft[1], 200);
  EXPECT_NEAR(Cg().compassMapWidth, 200, 1e-3);
  EXPECT_NEAR(Cg().compassMapHeight, -400, 1e-3);
  // Announcing the north must also work out the extent again. At yaw 0 the same corners give a
  // width of -dy = -400 and a height of -dx = -200.
  CG_HudConfigStringModified(0, 1342);
  EXPECT_FLOAT_EQ(Cg().compassNorthYaw, 0);
  EXPECT_NEAR(Cg().compassMapWidth, -400, 1e-3);
  EXPECT_NEAR(Cg().compassMapHeight, -200, 1e-3);
}

TEST_F(CompassMap, MissingFieldsGiveZerosTheDefaultMaterialAndA1000Extent) {
  struct row_t {
    const char *yaw, *map;
    float width, height;
  };
  // The 1000 replaces a zero extent separately for width and height. In the last row the missing
  // field reads as 0, so dx = 10 and dy = 0: the width would be 0 and becomes 1000, while the
  // height stays -10. Negative extents are kept.
  const row_t rows[] = {
      {"", "", 1000, 1000},
      {"north", "compass_demo 5 5 5 5", 1000, 1000},  // dx = dy = 0
      {"45.5x", "compass_demo 0 0", 1000, 1000},
      {"0", "compass_demo 0 0 10", 1000, -10},
  };
  for (const row_t &r : rows) {
    vkfixture::ClientSetConfigStrings({{1342, r.yaw}, {1343, r.map}});
    CG_ParseNorthYaw(0);
    EXPECT_NEAR(Cg().compassMapWidth, r.width, 1e-3) << r.map;
    EXPECT_NEAR(Cg().compassMapHeight, r.height, 1e-3) << r.map;
  }
  EXPECT_FLOAT_EQ(Cg().compassNorthYaw, 0);
  // This set names only the north, and the empty material name expected below shows that the map
  // string of the last row no longer applies. The yaw is read up to the first character that is
  // not part of a number.
  vkfixture::ClientSetConfigStrings({{1342, "45.5x"}});
  CG_ParseNorthYaw(0);
  EXPECT_FLOAT_EQ(Cg().compassNorthYaw, 45.5f);
  EXPECT_STREQ(R_MaterialHandleName(Cg().compassMapMaterial), "");
}

TEST_F(CompassMap, TheServersTextIsReadWithinBoundsAndItsMaterialThroughThePathRules) {
  // A parent path, an absolute path and a drive letter are each refused, and the map falls back to
  // the material with the empty name.
  for (const char *bad : {"../../secret 0 0 10 10", "/etc/x 0 0 10 10", "c:\\x 0 0 10 10"}) {
    vkfixture::ClientSetConfigStrings({{1343, bad}});
    CG_ParseCompassMapInfo(0);
    EXPECT_STREQ(R_MaterialHandleName(Cg().compassMapMaterial), "") << bad;
  }
  // An overlong name, an overlong number and surplus fields arrive together. Parsing has to get
  // through them and keep the material name below 1024 characters.
  const std::string huge = std::string(4000, 'a') + " " + std::string(3000, '9') + " 1 2 3 4 5 6";
  vkfixture::ClientSetConfigStrings({{1343, huge}});
  CG_ParseCompassMapInfo(0);
  EXPECT_LT(strlen(R_MaterialHandleName(Cg().compassMapMaterial)), 1024u);
}

// ---- the views handed over ----

using ViewHandOver = hudtest::HudTest;

TEST_F(ViewHandOver, TheSceneTakesTheViewAndTheSelectedWeapons) {
  cg_frameViews[0] = {};
  cg_frameViews[0].viewOrigin[2] = 64;
  cg_frameViews[0].viewAxis[0][0] = 1;
  Cg().weaponSelect = 3;
  Cg().predictedPlayerState.offHandIndex = 5;
  // The counter is compared with its earlier value because it is a global that need not start at
  // zero.
  const int before = cg_sceneHandover[0].count;
  R_ClearSceneCallLog();
  CG_RenderSceneView(0);
  EXPECT_EQ(cg_sceneHandover[0].count, before + 1);
  EXPECT_FLOAT_EQ(cg_sceneHandover[0].viewOrigin[2], 64);
  EXPECT_FLOAT_EQ(cg_sceneHandover[0].viewForward[0], 1);
  EXPECT_EQ(cg_sceneHandover[0].weapon, 3);
  EXPECT_EQ(cg_sceneHandover[0].offhandWeapon, 5);
  // The view has to be handed over with exactly one scene call; a second render in the same call
  // would fail here.
  EXPECT_THAT(R_SceneCallLog(), ElementsAre("render scene view"));
}

TEST_F(ViewHandOver, TheEffectsWorkerSeesTheViewCopiedWhenTheCommandWasQueued) {
  float origin[3] = {1, 2, 3};
  float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  CG_QueueEffectsView(0, origin, axis, 0.75f, 0.5f);
  // Changing the caller's arrays between queueing and adding shows that the queue holds a copy and
  // not pointers into the frame's data.
  origin[0] = 99;  // the frame moves on
  axis[0][0] = -1;
  CG_AddEffectsView(0);
  const cg_effects_view_t &seen = cg_effectsHandover[0].view;
  EXPECT_FLOAT_EQ(seen.origin[0], 1);
  EXPECT_FLOAT_EQ(seen.axis[0][0], 1);
  EXPECT_FLOAT_EQ(seen.tanHalfFovX, 0.75f);
  EXPECT_FLOAT_EQ(seen.tanHalfFovY, 0.5f);
  // A worker reading while the main thread queues never sees a view half written. The view it may
  // read before the first queue below is whole too.
  const float start[3] = {-1, -1, -1};
  // The view queued earlier was {1, 2, 3}, whose unequal parts the worker would take for a torn
  // view. Queueing equal parts before the thread starts rules that out.
  CG_QueueEffectsView(0, start, axis, 1, 1);
  std::atomic<bool> torn{false};
  std::atomic<bool> done{false};
  std::thread worker([&] {
    while (!done.load()) {
      cg_effects_view_t copy{};
      CG_AddEffectsView(0);
      // The handover is filled by CG_AddEffectsView on this same thread, so reading it here does
      // not race with the main thread. The two threads meet only between queueing and adding.
      copy = cg_effectsHandover[0].view;
      // Each queued origin has three equal parts and a value that differs from the one before, so
      // a mixture of two views shows up as unequal parts.
      if (copy.origin[0] != copy.origin[1] || copy.origin[1] != copy.origin[2]) torn = true;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    const float v[3] = {static_cast<float>(i), static_cast<float>(i), static_cast<float>(i)};
    CG_QueueEffectsView(0, v, axis, 1, 1);
  }
  // The worker loops until it sees this flag, so it must be set before the join, which would
  // otherwise never return.
  done = true;
  worker.join();
  EXPECT_FALSE(torn.load());
}

}  // namespace
