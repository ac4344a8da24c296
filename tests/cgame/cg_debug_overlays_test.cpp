// The developer overlays as the renderer's 2-D log receives them: the upper-right column by
// cg_drawFPS level with or without labels, the scene and texture lines, the flame profile, the
// view position by a dvar made by name, the stats-monitor slots, the script-usage panel and the
// material under the crosshair.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "cgame/cg_debug_overlays.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_local.h"
#include "fixtures/gfx_text_fixture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

using ::testing::ElementsAre;

namespace {

// Sets a few dvars and figures, draws the overlays and compares the commands caught by the 2-D
// log. SetUp gives the client a fixed font, a 640 by 480 view and 32 frame times, and the tests
// change what they need from there. R_Set2DCallLog(true) starts an empty log, so it comes before a
// draw whose commands are compared; Column does this for the debug column, and Texts keeps the
// strings alone. The last test draws nothing and sorts a list of sound channels.
class Overlays : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestInitCore();
    CG_RegisterDvars();
    ScreenPlace_SetupView(640, 480);
    cgsArray[0].smallDevFont = &font_.font;
    // The view-position line needs a snapshot, so without one it can't add to the lines other
    // tests count.
    cgArray[0].snap = nullptr;
    cg_debugFigures = {};
    CG_InitPerfHistories();
    // Sixteen samples of each: the mean is 15 ms and each sample is 5 ms away from it.
    for (int i = 0; i < 32; ++i) CG_AddPerfSample(&cg_perfHistories[0], 10 + (i % 2) * 10);  // 10 and 20 ms
    R_Set2DCallLog(true);
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    cgsArray[0].smallDevFont = nullptr;
    cgArray[0].snap = nullptr;
    uiAssets.consoleFont = nullptr;
    CG_InitPerfHistories();
  }
  // The texts of the log, in order.
  static std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.kind == R_2D_TEXT) out.push_back(c.text);
    return out;
  }
  static std::vector<std::string> Column() {
    R_Set2DCallLog(true);
    CG_DrawDebugInfo(0);
    return Texts();
  }
  // Takes the value as text, so enum names such as "Simple" work, and a name not registered yet
  // becomes a new dvar.
  static void Set(const char *name, const char *value) { Dvar_SetCommand(name, value); }

  TestFont font_{nullptr};
};

TEST_F(Overlays, TheFpsLevelsAndTheFlameProfileChooseTheLines) {
  Set("cg_drawFPS", "Off");
  EXPECT_TRUE(Column().empty());
  Set("cg_drawFPSLabels", "0");
  // 1000 / 20 = 50 and 1000 / 10 = 100 give the range; the average comes from the mean time, 1000
  // / 15 = 66.7, shown as 67, and not from the mean of the two rates, 75.
  Set("cg_drawFPS", "Simple");
  // 50..100 frames a second, a mean deviation of 5 ms, 67 on average.
  EXPECT_THAT(Column(), ElementsAre("(50-100, 5) 67", "(10-20) 15.00"));
  Set("profile_physics", "1");
  EXPECT_EQ(Column().size(), 6u);
  Set("profile_physics", "0");
  Set("cg_drawFPS", "SimpleRanges");
  const std::vector<std::string> ranges = Column();
  Set("cg_drawFPS", "Verbose");
  EXPECT_EQ(Column(), ranges);
  EXPECT_THAT(ranges, ElementsAre("(50-100, 5) 67", "(10-20) 15.00", "( 0- 0) 0.00", "( 0- 0) 0.00", "( 0- 0) 0.00",
                                  "0.0", "-Scene-", "0", "0", "0", "0", "-Level-", "0", "0"));
  // The " shadow tris" line shows only with shadows, moving the lines below it down.
  cg_debugFigures.shadowIndices = 31;
  // Indices are shown as triangles, three to each: 9 gives 3, and 31 gives 10 with the rest
  // dropped. The shadow line sits right below the view's, at index 8.
  cg_debugFigures.viewIndices = 9;
  EXPECT_EQ(Column()[8], "10");
  EXPECT_EQ(Column()[7], "3");
  EXPECT_EQ(Column().size(), ranges.size() + 1);
}

TEST_F(Overlays, TheTextureBudgetIsFortyEightMegabytes) {
  Set("cg_drawFPSLabels", "0");
  Set("cg_drawFPS", "SimpleRanges");
  struct Case {
    int64_t bytes;
    const char *text;
    float green;
  };
  // 48 * 1024 * 1024 = 50331648 bytes is still within the budget. One byte more also prints as 48,
  // but brings the warning and takes green from 1 to 0 while red stays at 1.
  const Case cases[] = {{50331648, "48", 1.0f}, {50331649, "(!budget is 48!) 48", 0.0f}};
  for (const Case &c : cases) {
    cg_debugFigures.minPcTextureBytes = c.bytes;
    R_Set2DCallLog(true);
    CG_DrawDebugInfo(0);
    const r_2d_command_t &last = R_2DCallLog().back();
    EXPECT_EQ(last.text, c.text);
    EXPECT_FLOAT_EQ(last.color[1], c.green) << c.text;
    EXPECT_FLOAT_EQ(last.color[0], 1.0f);
  }
}

TEST_F(Overlays, WithoutLabelsTheValuesEndAtTheRightEdge) {
  Set("cg_drawFPS", "Simple");
  Set("cg_drawFPSLabels", "0");
  R_Set2DCallLog(true);
  CG_DrawDebugInfo(0);
  const std::vector<r_2d_command_t> bare = R_2DCallLog();
  ASSERT_EQ(bare.size(), 2u);
  for (const r_2d_command_t &c : bare)
    EXPECT_FLOAT_EQ(c.x + static_cast<float>(R_TextWidth(c.text.c_str(), 0, &font_.font)), 640.0f) << c.text;
  Set("cg_drawFPSLabels", "1");
  R_Set2DCallLog(true);
  CG_DrawDebugInfo(0);
  const std::vector<r_2d_command_t> labelled = R_2DCallLog();
  ASSERT_EQ(labelled.size(), 4u);
  const float labelWidth = static_cast<float>(R_TextWidth("wwwwwwwwwwww", 0, &font_.font));
  EXPECT_EQ(labelled[1].text, " FPS");
  EXPECT_FLOAT_EQ(labelled[1].x, 640.0f - labelWidth);
  EXPECT_FLOAT_EQ(labelled[1].color[3], 0.75f);
}

// On a wide view the column's lines are placed "left"/"top": virtual units times the placement's
// scales, the letters 1 by 1.1 of them, the baseline 1.1 font heights below the line's top.
TEST_F(Overlays, ColumnLinesArePlacedByTheViewScalesOnAWideScreen) {
  ScreenPlace_SetupView(1280, 720);
  // A copy, because the view is set back to 640 by 480 before the checks use it; that happens
  // ahead of the ASSERT, which would leave the test at once on failure.
  const screen_placement_t wide = *CL_FullScreenPlacement();
  const screen_placement_t *place = &wide;
  Set("cg_drawFPS", "Simple");
  Set("cg_drawFPSLabels", "1");
  R_Set2DCallLog(true);
  CG_DrawDebugInfo(0);
  const std::vector<r_2d_command_t> log = R_2DCallLog();
  ScreenPlace_SetupView(640, 480);
  ASSERT_EQ(log.size(), 4u);
  const float sx = place->scaleVirtualToReal[0], sy = place->scaleVirtualToReal[1];
  const float right = place->virtualViewableMax[0] - place->virtualViewableMin[0];
  const float labelWidth = static_cast<float>(R_TextWidth("wwwwwwwwwwww", 0, &font_.font));
  const float h = static_cast<float>(font_.font.pixelHeight);
  EXPECT_EQ(log[1].text, " FPS");
  EXPECT_FLOAT_EQ(log[1].x, (right - labelWidth) * sx + place->realViewableMin[0]);
  EXPECT_FLOAT_EQ(log[1].y, 1.1f * h * sy + place->realViewableMin[1]);
  // The second line's top is 0.75 font heights below the first, and its baseline 1.1 heights below
  // that: 1.85 in all.
  EXPECT_FLOAT_EQ(log[3].y, (0.75f * h + 1.1f * h) * sy + place->realViewableMin[1]);
  for (const r_2d_command_t &c : log) {
    EXPECT_FLOAT_EQ(c.xScale, sx) << c.text;
    EXPECT_FLOAT_EQ(c.yScale, 1.1f * sy) << c.text;
    EXPECT_FLOAT_EQ(c.angle, 0.0f) << c.text;
    EXPECT_EQ(c.style, 0) << c.text;
  }
}

TEST_F(Overlays, AZeroFrameTimeShowsADash) {
  CG_InitPerfHistories();
  // No rate can be worked out from 0 ms, so the rate fields show dashes while the times print as
  // numbers.
  for (int i = 0; i < 32; ++i) CG_AddPerfSample(&cg_perfHistories[0], 0);
  Set("cg_drawFPSLabels", "0");
  Set("cg_drawFPS", "Simple");
  EXPECT_THAT(Column(), ElementsAre("(---, 0) -", "(0-0) 0.00"));
}

TEST_F(Overlays, TheViewPositionFollowsADvarMadeByName) {
  Set("cg_drawFPS", "Off");
  cg_snapshot_t snap{};
  cgArray[0].snap = &snap;
  cg_frameViews[0] = {};
  cgArray[0].predictedPlayerState = {};
  cg_frameViews[0].viewOrigin[0] = 1.25f;
  cgArray[0].predictedPlayerState.viewangles[0] = 10;
  cgArray[0].predictedPlayerState.viewangles[1] = 90;
  EXPECT_TRUE(Column().empty());
  struct Case {
    const char *value;
    bool shown;
  };
  for (const Case c : {Case{"1", true}, Case{"0", false}, Case{"2", true}}) {
    Set("debug_show_viewpos", c.value);
    EXPECT_EQ(Column().size(), c.shown ? 1u : 0u) << c.value;
  }
  // Yaw is printed before pitch, so view angles of 10 and 90 read 90.0 10.0; 1.25 lies halfway and
  // prints as 1.2.
  EXPECT_EQ(Column()[0], "viewpos (1.2 0.0 0.0) 90.0 10.0");
  // The dvar is still 2 here, so it is the missing snapshot that hides the line. snap is a local,
  // so the pointer also mustn't outlast the test.
  cgArray[0].snap = nullptr;
  EXPECT_TRUE(Column().empty());
  cg_frameViews[0] = {};
  cgArray[0].predictedPlayerState = {};
}

TEST_F(Overlays, StatsMonitorSlotsKeepTheirPlaces) {
  Dvar_RegisterBool("com_statmon", true, 0, "Draw stats monitor");
  Dvar_SetCommand("com_statmon", "1");
  // Slots fill rows of two, 34 units apart both ways from (2, 200). Slot 2 starts the second row
  // at (2, 234) and slot 3 follows at (36, 234); slot 1 would have been at (36, 200).
  Com_StatMonWarning(0, "icon_a");
  Com_StatMonWarning(2, "icon_c");
  Com_StatMonWarning(3, "icon_d");
  R_Set2DCallLog(true);
  CG_DrawStatMonitor();
  std::vector<std::pair<float, float>> at;
  std::vector<std::string> materials;
  for (const r_2d_command_t &c : R_2DCallLog()) {
    at.push_back({c.x, c.y});
    materials.push_back(c.material);
  }
  EXPECT_THAT(materials, ElementsAre("icon_a", "icon_c", "icon_d"));
  // Slot 1 is empty: its place stays free. Virtual units are pixels on a 640 by 480 screen.
  EXPECT_EQ(at, (std::vector<std::pair<float, float>>{{2, 200}, {2, 234}, {36, 234}}));
}

TEST_F(Overlays, TheScriptUsagePanelShowsFourZeros) {
  uiAssets.consoleFont = &font_.font;
  Set("cg_drawScriptUsage", "1");
  R_Set2DCallLog(true);
  CG_DrawDebugOverlays(0);
  EXPECT_THAT(Texts(), ElementsAre("num vars:    0", "parent:    0", "child:    0", "num threads: 0"));
  Set("snd_drawInfo", "3D");
  R_Set2DCallLog(true);
  CG_DrawDebugOverlays(0);
  EXPECT_TRUE(Texts().empty());
}

// The material under the crosshair: three lines at x 8 below y 240 in white at scale 1, from the
// pick along the view's forward axis; nothing with cg_drawMaterial "Off", on a miss, or while the
// sound list or the script-usage panel is shown.
r_pick_hit_t g_pickHit;
float g_pickStart[3], g_pickEnd[3];
// Hands back the hit the test prepared and keeps both ends of the trace. It returns true even for
// a miss, which shows as a fraction of 1.
bool FakePick(const float *start, const float *end, r_pick_hit_t *hit) {
  std::copy(start, start + 3, g_pickStart);
  std::copy(end, end + 3, g_pickEnd);
  *hit = g_pickHit;
  return true;
}

TEST_F(Overlays, TheMaterialUnderTheCrosshairShowsThreeLines) {
  cg_frame_view_t &view = cg_frameViews[0];
  const cg_frame_view_t saved = view;
  view = {};
  view.viewOrigin[0] = 10;
  view.viewAxis[0][1] = 1;  // looking along +y
  g_pickHit = {};
  g_pickHit.fraction = 0.5f;
  g_pickHit.materialName = "wc/floor_tiles";
  // Contents 1 reads "solid" on the third line; the fields left at zero give "default" on the
  // second.
  g_pickHit.contents = 1;
  R_SetPickMaterialTrace(FakePick);
  auto draw = [] {
    R_Set2DCallLog(true);
    CG_DrawDebugOverlays(0);
    std::vector<r_2d_command_t> texts;
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.kind == R_2D_TEXT) texts.push_back(c);
    return texts;
  };
  EXPECT_TRUE(draw().empty()) << "cg_drawMaterial Off";
  Dvar_SetInt(Dvar_FindVar("cg_drawMaterial"), 2);  // MASK_SHOT; a cheat for the console
  const std::vector<r_2d_command_t> log = draw();
  ASSERT_EQ(log.size(), 3u);
  const screen_placement_t *place = CL_ViewPlacement();
  const float h = static_cast<float>(font_.font.pixelHeight);
  const char *texts[3] = {"wc/floor_tiles", "^1default^7", "solid"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(log[i].text, texts[i]);
    EXPECT_FLOAT_EQ(log[i].x, 8 * place->scaleVirtualToReal[0] + place->realViewableMin[0]);
    EXPECT_FLOAT_EQ(log[i].y, (240 + h * (i + 1)) * place->scaleVirtualToReal[1] + place->realViewableMin[1]);
    EXPECT_FLOAT_EQ(log[i].xScale, 1.0f);
    EXPECT_FLOAT_EQ(log[i].color[1], 1.0f);
  }
  EXPECT_FLOAT_EQ(g_pickStart[0], 10.0f);
  EXPECT_FLOAT_EQ(g_pickEnd[1], 262144.0f);
  g_pickHit.fraction = 1.0f;
  EXPECT_TRUE(draw().empty()) << "a miss";
  g_pickHit.fraction = 0.5f;
  Set("cg_drawScriptUsage", "1");
  uiAssets.consoleFont = &font_.font;
  // The panel draws texts of its own, so the check is that the material's name isn't among them
  // rather than that the log is empty.
  for (const r_2d_command_t &c : draw()) EXPECT_NE(c.text, "wc/floor_tiles");
  Set("cg_drawScriptUsage", "0");
  Dvar_SetInt(Dvar_FindVar("cg_drawMaterial"), 0);
  R_SetPickMaterialTrace(nullptr);
  view = saved;
}

// The sound list's orders: priority and channel treat free channels like the others; alias, dry
// level and entity put them last.
TEST_F(Overlays, TheChannelSortsOrderAsChosen) {
  auto record = [](int channel, float priority, float dry, int entity, const char *file, const char *alias) {
    snd_channel_info_t r{};
    r.channel = channel;
    r.priority = priority;
    r.dryLevel = dry;
    r.entity = entity;
    snprintf(r.fileName, sizeof(r.fileName), "%s", file);
    snprintf(r.aliasName, sizeof(r.aliasName), "%s", alias);
    return r;
  };
  // Channel 0 has empty names and so counts as free. Its priority, dry level and entity are the
  // highest of the four, so it comes last by dry level and entity only because it is free.
  const snd_channel_info_t records[] = {record(3, 1, 0.5f, 2, "a", "beta"), record(1, 1, 0.9f, 5, "b", "Alpha"),
                                        record(0, 9, 1.0f, 9, "", ""), record(2, 5, 0.5f, 5, "c", "gamma")};
  struct Case {
    const char *sort;
    std::vector<int> channels;
  };
  // Ties go to the lower channel: 1 before 3 at priority 1, 2 before 3 at dry level 0.5, 1 before
  // 2 on entity 5, though the input lists 3 first.
  const Case cases[] = {{"priority", {0, 2, 1, 3}}, {"channel", {0, 1, 2, 3}}, {"alias", {1, 3, 2, 0}},
                        {"dry level", {1, 2, 3, 0}}, {"entity", {1, 2, 3, 0}}};
  // The row's index is the sort number passed on, so the order of the table matters. The list is
  // sorted in place, hence a new copy each time.
  for (int sort = 0; sort < 5; ++sort) {
    snd_channel_info_t list[4];
    std::copy(std::begin(records), std::end(records), list);
    CG_SortSoundInfo(list, 4, sort);
    std::vector<int> channels;
    for (const snd_channel_info_t &r : list) channels.push_back(r.channel);
    EXPECT_EQ(channels, cases[sort].channels) << cases[sort].sort;
  }
}

}  // namespace
