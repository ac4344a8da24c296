// The server's HUD elements on screen: timers and clocks, label and value texts with bindings,
// sort order, fades, scaling and moves, font codes, the two passes and their hiding flags,
// materials, the progress values, and waypoints on screen and in the scene's sprite list.
#include <gmock/gmock.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"
#include "effects/effects_public.h"
#include "fixtures/print_capture.h"

using testing::ElementsAre;

namespace {

// The pretended clock, in milliseconds. It equals exactly 100 seconds, which the
// FAKE_INTRO_SECONDS rows rely on: 100 plus 5 draws as 105. Starts a little before it, such as
// kNow - 500, stay positive.
constexpr int kNow = 100000;

// A test builds an element with Text() or Pic(), puts it into the player state through Only() or
// directly, and reads what one draw call logged through Pass() or Texts(). The drawing code works
// on globals, so SetUp() fills them and TearDown() restores or clears the asset, menu count,
// progress, view and sprite globals touched here.
class HudElems : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterFloat("ui_smallFont", 0.25f, 0, 1, 0, "Small font scale");
    Dvar_RegisterFloat("ui_bigFont", 0.4f, 0, 1, 0, "Big font scale");
    Dvar_RegisterFloat("ui_extraBigFont", 0.55f, 0, 1, 0, "Extra big font scale");
    // Starts at 0 because a paused game darkens the elements, which would upset the colour checks
    // of the other tests.
    Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause the game");
    Dvar_RegisterInt("loc_language", 0, 0, 20, 0, "Language");
    Dvar_RegisterFloat("cg_fov", 65, 1, 160, 0, "The field of view angle in degrees");
    savedAssets_ = uiAssets;
    glyphs_ = hudtest::EightPixelGlyphs();  // every letter 8 pixels wide
    const char *names[] = {"small", "normal", "big", "extraBig", "bold", "console", "objective", "fixed"};
    // The fonts share their glyphs and their height of 16 and differ in name, so a logged command
    // tells which one was picked. They point into glyphs_, which must not be resized or freed
    // while they are in use.
    for (int i = 0; i < 8; ++i) fonts_[i] = {names[i], 16, 96, nullptr, nullptr, glyphs_.data()};
    uiAssets.smallFont = &fonts_[0];
    uiAssets.normalFont = &fonts_[1];
    uiAssets.bigFont = &fonts_[2];
    uiAssets.extraBigFont = &fonts_[3];
    uiAssets.boldFont = &fonts_[4];
    uiAssets.consoleFont = &fonts_[5];
    uiAssets.objectiveFont = &fonts_[6];
    uiAssets.fixedBigFont = &fonts_[7];
    savedMenuCount_ = uiInfoArray.openMenuCount;
    Cg().time = kNow;
    cg_hudProgress[0] = {};
    cg_frameViews[0] = {};
    // Identity axes make the viewer look along +x: a waypoint at (500, 0, 0) is in front and one
    // at (-500, 0, 0) is behind.
    cg_frameViews[0].viewAxis[0][0] = 1;
    cg_frameViews[0].viewAxis[1][1] = 1;
    cg_frameViews[0].viewAxis[2][2] = 1;
    FX_SpriteBegin();
  }
  void TearDown() override {
    // The asset table points at fonts_, which is destroyed with the fixture, so the saved pointers
    // must go back before that.
    uiAssets = savedAssets_;
    uiInfoArray.openMenuCount = savedMenuCount_;
    cg_hudProgress[0] = {};
    cg_frameViews[0] = {};
    // Begins the list anew, since a test may have filled it to its limit.
    FX_SpriteBegin();
    HudTest::TearDown();
  }

  // A visible text element with the number to draw in value. Type 2 prints that value, type 1
  // prints the localized string that e.text selects, and the timer types use e.time instead.
  static hudelem_t Text(int type, float value = 0) {
    hudelem_t e{};
    e.type = type;
    e.value = value;
    e.fontScale = 2.0f;
    e.color.rgba = -1;  // opaque white
    // With these alignment bits and alignOrg 0, an element at (100, 200) is drawn at x 100 and y
    // 200, so tests can compare coordinates without conversion.
    e.alignScreen = 1 << 3 | 1;
    return e;
  }
  // A plain material element. The index counts from CS_SERVER_MATERIALS, so a test has to name the
  // material through Strings() first, unless it wants the empty name or a bad index.
  static hudelem_t Pic(int materialIndex, int w, int h) {
    hudelem_t e{};
    e.type = 8;
    e.materialIndex = materialIndex;
    e.width = w;
    e.height = h;
    e.color.rgba = -1;
    e.alignScreen = 1 << 3 | 1;
    return e;
  }
  // Keys are the indices an element holds, not configstring numbers: label 1 is stored at
  // CS_LOCALIZED_STRINGS + 1. Both maps are merged so that the strings are set in one call.
  static void Strings(const std::map<int, std::string> &labels, const std::map<int, std::string> &materials = {}) {
    std::map<int, std::string> all;
    for (const auto &[i, t] : labels) all[CS_LOCALIZED_STRINGS + i] = t;
    for (const auto &[i, t] : materials) all[CS_SERVER_MATERIALS + i] = t;
    vkfixture::ClientSetConfigStrings(all);
  }
  // The commands of one pass.
  static std::vector<r_2d_command_t> Pass(int foreground = 0) {
    // Clearing first keeps commands of an earlier pass out of the result, so a test may call this
    // repeatedly and count commands.
    R_Clear2DCallLog();
    CG_DrawHudElems(0, foreground);
    return R_2DCallLog();
  }
  static std::vector<std::string> Texts(int foreground = 0) {
    std::vector<std::string> texts;
    for (const r_2d_command_t &c : Pass(foreground))
      if (c.kind == R_2D_TEXT) texts.push_back(c.text);
    return texts;
  }
  // One element alone in the current array.
  static void Only(const hudelem_t &e) {
    // Both arrays are drawn, so both must be emptied, or an element left from the previous row
    // would show up as well. A zeroed slot counts as free.
    memset(Ps().hudElemsA, 0, sizeof(Ps().hudElemsA));
    memset(Ps().hudElemsB, 0, sizeof(Ps().hudElemsB));
    Ps().hudElemsA[0] = e;
  }

 private:
  ui_assets_t savedAssets_;
  int savedMenuCount_ = 0;
  std::vector<uint8_t> glyphs_;
  font_t fonts_[8];
};

// Types 9 and 11 count down to e.time, 10 and 12 count up from it, and 11 and 12 add tenths. Hours
// appear only once there is one: 3723000 ms is 1 hour, 2 minutes and 3 seconds, drawn as 1:02:03.
TEST_F(HudElems, TimersAndTheirFields) {
  struct row_t {
    int type;
    int time;  // relative to now
    const char *text;
  };
  // Counting down rounds up, so 1 ms left still reads 0:01, or 0:00.1 with tenths, and zero shows
  // only when the time has run out. A countdown that is over and a count that has not begun both
  // stay at 0:00 and never turn negative.
  const row_t rows[] = {
      {9, 1000, "0:01"},          {9, 1, "0:01"},           {9, 0, "0:00"},           {9, -5000, "0:00"},
      {9, 65000, "1:05"},         {9, 3600000, "1:00:00"},  {9, 3723000, "1:02:03"},  {10, -61000, "1:01"},
      {10, 5000, "0:00"},         {10, -3600000, "1:00:00"}, {11, 1500, "0:01.5"},    {11, 1, "0:00.1"},
      {11, 0, "0:00.0"},          {12, -3723400, "1:02:03.4"}, {12, -700, "0:00.7"},
  };
  for (const row_t &r : rows) {
    hudelem_t e = Text(r.type);
    e.time = kNow + r.time;
    Only(e);
    EXPECT_THAT(Texts(), ElementsAre(r.text)) << r.type << " " << r.time;
  }
}

// A label with the &&1 mark takes the value in its place; a label without it gets the value
// appended. Bindings in the text are resolved too, and an unclosed one stays as it was written.
TEST_F(HudElems, LabelsJoinTheirValueAndResolveBindings) {
  Strings({{1, "Score: &&1 pts"},
           {2, "Kills: "},
           {3, "Press [{+attack}] now"},
           {4, "T[{FAKE_INTRO_SECONDS:5}]"},
           {5, "T[{FAKE_INTRO_SECONDS:41}]"},
           {6, "[{unclosed"},
           {7, std::string(250, 'a') + "[{+attack}]tail"}});
  struct row_t {
    int type;
    int label;
    int text;
    float value;
    std::string drawn;
  };
  const row_t rows[] = {
      {2, 1, 0, 5, "Score: 5 pts"},
      {2, 2, 0, 5, "Kills: 5"},
      {2, 2, 0, 0.25f, "Kills: 0.25"},
      {1, 2, 3, 0, "Kills: Press KEY_UNBOUND now"},
      {1, 0, 4, 0, "T105"},  // now in seconds plus 5
      {1, 0, 5, 0, "T100"},  // out of range counts as 0
      {1, 0, 6, 0, "[{unclosed"},
      {1, 0, 7, 0, std::string(250, 'a')},  // the binding would pass 256 letters
      {2, 900, 0, 7, "7"},                  // an empty configstring
      {2, 5000, 0, 7, "7"},                 // beyond the strings: no label
      {2, -3, 0, 7, "7"},
      {1, 0, 5000, 0, ""},
  };
  for (const row_t &r : rows) {
    hudelem_t e = Text(r.type, r.value);
    e.label = r.label;
    e.text = r.text;
    Only(e);
    const std::vector<std::string> texts = Texts();
    // An empty result must log no text command at all, which differs from logging one with an
    // empty string.
    if (r.drawn.empty()) EXPECT_TRUE(texts.empty()) << r.label << " " << r.text;
    else EXPECT_THAT(texts, ElementsAre(r.drawn)) << r.label << " " << r.text;
  }
}

// A text with a birth time draws with the letter effect (a birth in the future counts as now) at the
// same place, scale and style as the plain text; without one it draws plain.
TEST_F(HudElems, ABirthTimeGivesTheTextTheLetterEffect) {
  struct row_t {
    int birth;  // relative to now; 0 for none
    int drawnBirth;
  };
  // The row without a birth time has to come first, because the loop at the end compares the
  // others with drawn[0].
  const row_t rows[] = {{0, 0}, {-500, kNow - 500}, {700, kNow}};
  std::vector<r_2d_command_t> drawn;
  for (const row_t &r : rows) {
    hudelem_t e = Text(2, 5);
    e.x = 100;
    e.y = 200;
    // Set only for a nonzero offset: adding 0 would give a birth at kNow, whereas the field must
    // stay 0 to mean no effect.
    if (r.birth) e.fxBirthTime = kNow + r.birth;
    e.fxLetterTime = 40;
    e.fxDecayStartTime = 3000;
    e.fxDecayDuration = 600;
    Only(e);
    const std::vector<r_2d_command_t> cmds = Pass();
    ASSERT_EQ(cmds.size(), 1u) << r.birth;
    const r_2d_command_t &c = cmds[0];
    EXPECT_EQ(c.kind, R_2D_TEXT);
    EXPECT_EQ(c.text, "5");
    EXPECT_EQ(c.style, 3) << r.birth;
    EXPECT_FLOAT_EQ(c.angle, 0.0f);
    EXPECT_EQ(c.fxBirthTime, r.drawnBirth) << r.birth;
    // The letter and decay times are filled in for every row, so zeros in the first one show that
    // they are ignored without a birth time.
    EXPECT_EQ(c.fxLetterTime, r.birth ? 40 : 0) << r.birth;
    EXPECT_EQ(c.fxDecayStartTime, r.birth ? 3000 : 0) << r.birth;
    EXPECT_EQ(c.fxDecayDuration, r.birth ? 600 : 0) << r.birth;
    drawn.push_back(c);
  }
  for (const r_2d_command_t &c : drawn) {
    EXPECT_FLOAT_EQ(c.x, drawn[0].x);
    EXPECT_FLOAT_EQ(c.y, drawn[0].y);
    EXPECT_FLOAT_EQ(c.xScale, drawn[0].xScale);
    EXPECT_FLOAT_EQ(c.yScale, drawn[0].yScale);
  }
}

// The joined text stops at 255 characters, leaving one of 256 for the terminator. The label's 200
// letters come first, then 55 of the 300 from the value, and nothing after the &&1 mark fits any
// more.
TEST_F(HudElems, TheValueTextNeverPassesItsBuffer) {
  Strings({{1, std::string(200, 'x') + "&&1" + std::string(200, 'y')}, {2, std::string(300, 'z')}});
  hudelem_t e = Text(1);
  e.label = 1;
  e.text = 2;
  Only(e);
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].size(), 255u);
  EXPECT_EQ(texts[0].substr(0, 200), std::string(200, 'x'));
  EXPECT_EQ(texts[0].substr(200), std::string(55, 'z'));
}

TEST_F(HudElems, ElementsDrawInSortOrderFromBothArrays) {
  memset(Ps().hudElemsA, 0, sizeof(Ps().hudElemsA));
  memset(Ps().hudElemsB, 0, sizeof(Ps().hudElemsB));
  // Each number serves as both sort key and drawn value, so the texts themselves spell out the
  // drawing order.
  const float sorts[] = {3, 1, 2};
  for (int i = 0; i < 3; ++i) {
    Ps().hudElemsA[i] = Text(2, sorts[i]);
    Ps().hudElemsA[i].sort = sorts[i];
  }
  // The lowest key sits in the other array. It must be drawn before everything in the first, which
  // shows that the two are merged and not drawn one after the other.
  Ps().hudElemsB[0] = Text(2, 0);
  Ps().hudElemsB[0].sort = 0;
  // Past a free slot nothing is read.
  Ps().hudElemsA[4] = Text(2, 9);
  EXPECT_THAT(Texts(), ElementsAre("0", "1", "2", "3"));
  // Equal keys: both draw, in either order.
  Ps().hudElemsA[1].sort = 3;
  // Empties the second array again, leaving the keys 3, 3 and 2. The element whose key was changed
  // still prints 1.
  memset(&Ps().hudElemsB[0], 0, sizeof(hudelem_t));
  std::vector<std::string> texts = Texts();
  // The order of equal keys is left open, so the texts are sorted before they are compared.
  std::sort(texts.begin(), texts.end());
  EXPECT_THAT(texts, ElementsAre("1", "2", "3"));
}

// Bit 1 moves an element to the foreground pass, bit 2 hides it while pm_type is 8 or 9, and bit 4
// hides it while a menu is open. The bits combine: flags 5 with an open menu draws in neither
// pass.
TEST_F(HudElems, PassesAndHidingFlags) {
  struct row_t {
    int flags;
    int pmType;
    int menus;
    bool background, foreground;
  };
  const row_t rows[] = {
      {0, 0, 0, true, false},  {1, 0, 0, false, true}, {2, 0, 0, true, false}, {2, 8, 0, false, false},
      {3, 9, 0, false, false}, {0, 8, 0, true, false}, {4, 0, 0, true, false}, {4, 0, 1, false, false},
      {5, 0, 1, false, false}, {0, 0, 1, true, false},
  };
  for (const row_t &r : rows) {
    hudelem_t e = Text(2, 4);
    e.flags = r.flags;
    Only(e);
    // Both player states get the type, so the row holds whichever of them the drawing code reads.
    Ps().pm_type = r.pmType;
    Cg().predictedPlayerState.pm_type = r.pmType;
    uiInfoArray.openMenuCount = r.menus;
    EXPECT_EQ(Texts(0).size(), r.background ? 1u : 0u) << r.flags << " " << r.pmType << " " << r.menus;
    EXPECT_EQ(Texts(1).size(), r.foreground ? 1u : 0u) << r.flags << " " << r.pmType << " " << r.menus;
  }
}

TEST_F(HudElems, FontCodesPickTheirFontAndFactor) {
  struct row_t {
    int code;
    const char *font;
    float scale;  // fontScale 2 times the code's factor
  };
  // For example, code 1 has a factor of 0.5: fontScale 2 gives 1.0, and the 48 / 16 ratio makes
  // the logged scale 3.
  const row_t rows[] = {{0, "big", 0.5f},      {1, "bold", 1.0f},     {2, "console", 2.0f / 3.0f},
                        {3, "objective", 0.5f}, {4, "fixed", 0.5f},    {5, "small", 0.5f}};
  for (const row_t &r : rows) {
    hudelem_t e = Text(2, 1);
    e.font = r.code;
    Only(e);
    const std::vector<r_2d_command_t> cmds = Pass();
    ASSERT_EQ(cmds.size(), 1u) << r.code;
    EXPECT_EQ(cmds[0].font, r.font) << r.code;
    EXPECT_NEAR(cmds[0].xScale, r.scale * 3.0f, 1e-5f) << r.code;  // 48 / 16-pixel fonts
    EXPECT_EQ(cmds[0].style, R_TEXT_STYLE_SHADOWED);
  }
  // Codes just below and just above the range 0 to 5, and one far beyond it, draw nothing and do
  // not fall back to another font.
  for (int code : {-1, 6, 1000}) {
    hudelem_t e = Text(2, 1);
    e.font = code;
    Only(e);
    EXPECT_TRUE(Pass().empty()) << code;
  }
}

// Fade, scale and move run on their own start times and durations; here all three share one so
// that a row can check them together. Past its end a change holds the final value, as the row at
// 2000 ms shows.
TEST_F(HudElems, FadesScalesAndMovesLerpOverTime) {
  Strings({}, {{4, "objpoint"}});
  struct row_t {
    int elapsed;  // since the start of a 1000 ms change
    float alpha, w, x;
  };
  // Halfway, alpha is 127.5 of 255 and is cut to 127, width goes from 10 to 20, and x from 0 to
  // 50. The tolerance of 0.001 is finer than one alpha step, so rounding up to 128 would fail.
  const row_t rows[] = {{0, 0, 10, 0}, {500, 127.0f / 255.0f, 20, 50}, {1000, 1, 30, 100}, {2000, 1, 30, 100}};
  for (const row_t &r : rows) {
    hudelem_t e = Pic(4, 30, 30);
    e.fromColor.rgba = 0x00FFFFFF;  // white, alpha 0
    e.fadeStartTime = kNow - r.elapsed;
    e.fadeTime = 1000;
    e.fromWidth = 10;
    e.fromHeight = 10;
    e.scaleStartTime = kNow - r.elapsed;
    e.scaleTime = 1000;
    e.x = 100;
    e.fromX = 0;
    // Start and end share one screen alignment, so x runs straight from 0 to 100 without a jump
    // between anchors.
    e.fromAlignScreen = e.alignScreen;
    e.moveStartTime = kNow - r.elapsed;
    e.moveTime = 1000;
    Only(e);
    const std::vector<r_2d_command_t> cmds = Pass();
    // A fully transparent element is skipped before it logs anything, so the width and x of that
    // row go unchecked.
    if (r.alpha == 0) {
      EXPECT_TRUE(cmds.empty());
      continue;
    }
    ASSERT_EQ(cmds.size(), 1u) << r.elapsed;
    EXPECT_EQ(cmds[0].material, "objpoint");
    EXPECT_NEAR(cmds[0].color[3], r.alpha, 1e-3f) << r.elapsed;
    EXPECT_FLOAT_EQ(cmds[0].w, r.w) << r.elapsed;
    EXPECT_FLOAT_EQ(cmds[0].x, r.x) << r.elapsed;
  }
}

TEST_F(HudElems, AlignmentShiftsAndPausedDarkening) {
  Strings({}, {{4, "objpoint"}});
  struct row_t {
    int alignOrg;
    float x, y;
  };
  // Left-aligned to a 640 by 480 screen at (100, 200), 40 by 20.
  const row_t rows[] = {{0, 100, 200}, {4, 80, 200}, {8, 60, 200}, {1, 100, 190}, {2, 100, 180}, {5, 80, 190}};
  for (const row_t &r : rows) {
    hudelem_t e = Pic(4, 40, 20);
    e.x = 100;
    e.y = 200;
    e.alignOrg = r.alignOrg;
    Only(e);
    const std::vector<r_2d_command_t> cmds = Pass();
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_FLOAT_EQ(cmds[0].x, r.x) << r.alignOrg;
    EXPECT_FLOAT_EQ(cmds[0].y, r.y) << r.alignOrg;
  }
  Dvar_SetInt(Dvar_FindVar("cl_paused"), 1);
  Only(Pic(4, 40, 20));
  const std::vector<r_2d_command_t> cmds = Pass();
  ASSERT_EQ(cmds.size(), 1u);
  // The element is white, so the red value is the darkening factor itself. Alpha is left alone.
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0.4f);
  EXPECT_FLOAT_EQ(cmds[0].color[3], 1.0f);
}

TEST_F(HudElems, MaterialsAndClocksCheckTheirIndex) {
  Strings({}, {{4, "clockface"}, {255, "last"}});
  // Index 0 means no material, and 255 is the last valid one. The others must be rejected before
  // they are used to look up a configstring.
  for (int index : {0, -1, 256, 100000}) {
    Only(Pic(index, 10, 10));
    EXPECT_TRUE(Pass().empty()) << index;
  }
  Only(Pic(255, 10, 10));
  ASSERT_EQ(Pass().size(), 1u);
  Only(Pic(9, 10, 10));  // an empty name: the default material
  EXPECT_EQ(Pass().size(), 1u);
  struct row_t {
    int type, time, duration;
    float angle;
  };
  // The angle is the time as a share of the duration, times 360: 15000 of 60000 ms gives 90. A
  // duration of 0 acts like 60000. Whole turns are dropped, so 90000 ms gives 180, and a countdown
  // 15000 ms past its end wraps from -90 to 270.
  const row_t rows[] = {{13, 15000, 60000, 90},  {14, -30000, 60000, 180}, {14, -15000, 0, 90},
                        {14, -90000, 60000, 180}, {13, -15000, 60000, 270}};
  for (const row_t &r : rows) {
    hudelem_t e = Pic(4, 32, 32);
    e.type = r.type;
    e.time = kNow + r.time;
    e.duration = r.duration;
    Only(e);
    const std::vector<r_2d_command_t> cmds = Pass();
    ASSERT_EQ(cmds.size(), 2u) << r.type << " " << r.time;
    EXPECT_EQ(cmds[0].material, "clockface");
    EXPECT_EQ(cmds[1].kind, R_2D_STRETCH_PIC_ROTATE);
    // The needle's material is found by adding "needle" to the face's name, and it is drawn after
    // the face so that it lies on top.
    EXPECT_EQ(cmds[1].material, "clockfaceneedle");
    EXPECT_NEAR(cmds[1].angle, r.angle, 1e-3f) << r.type << " " << r.time;
  }
}

// Type 6 draws nothing here. It passes numbers on through cg_hudProgress: materialIndex becomes
// the state, time the count, and value the target that the fraction follows.
TEST_F(HudElems, ProgressRisesSlowlyAndDropsAtOnce) {
  hudelem_t e{};
  e.type = 6;
  e.value = 0.5f;
  e.materialIndex = 2;
  e.time = 3;
  Only(e);
  EXPECT_TRUE(Pass().empty());
  EXPECT_EQ(cg_hudProgress[0].state, 2);
  EXPECT_EQ(cg_hudProgress[0].count, 3);
  // With a target of 0.5 the fraction climbs by 0.005 in each of these two passes, while a lower
  // target is taken over in one.
  EXPECT_NEAR(cg_hudProgress[0].fraction, 0.005f, 1e-6f);
  Pass();
  EXPECT_NEAR(cg_hudProgress[0].fraction, 0.01f, 1e-6f);
  Ps().hudElemsA[0].value = 0.002f;
  Pass();
  EXPECT_FLOAT_EQ(cg_hudProgress[0].fraction, 0.002f);
  // The kill cam keeps what was set.
  Cg().killcam.active = 1;
  Ps().hudElemsA[0].value = 0.0f;
  Pass();
  EXPECT_FLOAT_EQ(cg_hudProgress[0].fraction, 0.002f);
}

// Type 15 elements hold a point in the world. Those with an offscreen material are drawn in the 2D
// pass; one with only materialIndex becomes a sprite in the scene.
class Waypoints : public HudElems {
 protected:
  static hudelem_t Waypoint(float x, float y, float z) {
    hudelem_t e{};
    e.type = 15;
    e.x = x;
    e.y = y;
    e.z = z;
    // Must be set explicitly: a zeroed field would name entity 0 as the target, and the element's
    // own x, y and z would not be used.
    e.targetEntNum = ENTITYNUM_NONE;
    e.offscreenMaterialIdx = 4;
    e.color.rgba = -1;
    e.fontScale = 2;
    return e;
  }
};

TEST_F(Waypoints, InViewTheIconIsCentredOnThePoint) {
  Strings({{1, "Here"}}, {{4, "waypoint_icon"}});
  hudelem_t e = Waypoint(500, 0, 0);
  e.label = 1;
  // Red is in the lowest byte and alpha in the highest. The constant does not fit a signed int,
  // hence the cast.
  e.glowColor.rgba = static_cast<int>(0xFF0000FFu);  // opaque red
  // This flag makes the text use glowColor; without it the white element colour applies.
  e.flags = 0x20;
  Only(e);
  const std::vector<r_2d_command_t> cmds = Pass();
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].material, "waypoint_icon");
  EXPECT_FLOAT_EQ(cmds[0].x + cmds[0].w / 2, 320);
  EXPECT_FLOAT_EQ(cmds[0].y + cmds[0].h / 2, 240 - 17);
  EXPECT_FLOAT_EQ(cmds[0].w, 36);
  EXPECT_EQ(cmds[1].text, "Here");
  EXPECT_FLOAT_EQ(cmds[1].color[0], 1);
  EXPECT_FLOAT_EQ(cmds[1].color[1], 0);
  // Without the glow flag the text takes the element's colour.
  Ps().hudElemsA[0].flags = 0;
  EXPECT_FLOAT_EQ(Pass()[1].color[1], 1);
  // Far away the icon shrinks to the smallest distance scale.
  Ps().hudElemsA[0].x = 5000;
  EXPECT_NEAR(Pass()[0].w, 36 * 0.8f, 1e-4f);
}

// A point straight behind has no left or right side, so the icon stays centred and goes to the
// bottom edge.
TEST_F(Waypoints, BehindTheViewerItIsPinnedToTheEdgeWithAPointer) {
  Strings({}, {{4, "waypoint_icon"}});
  Only(Waypoint(-500, 0, 0));
  const std::vector<r_2d_command_t> cmds = Pass();
  ASSERT_EQ(cmds.size(), 2u);
  // The pointer is logged before the icon.
  EXPECT_EQ(cmds[0].material, "hud_offscreenobjectivepointer");
  EXPECT_EQ(cmds[0].kind, R_2D_STRETCH_PIC_ROTATE);
  const r_2d_command_t &icon = cmds[1];
  const float cy = icon.y + icon.h / 2;
  // Inside the bottom pad, half the pointer and its distance.
  EXPECT_FLOAT_EQ(cy, 480 - 30 - 6 - 30);
  EXPECT_FLOAT_EQ(icon.x + icon.w / 2, 320);
  // The pointer lies towards the target, below the icon.
  EXPECT_GT(cmds[0].y, icon.y);
}

// The conditions are switched on and off in turn on one element, and a draw that succeeds in
// between shows that the next empty result comes from the new condition alone.
TEST_F(Waypoints, HiddenByShellshockStrongVisionMissingTargetsAndBadIndices) {
  Strings({}, {{4, "waypoint_icon"}});
  Only(Waypoint(500, 0, 0));
  ASSERT_EQ(Pass().size(), 1u);
  shellshock_params_t params{};
  params.screenType = 1;
  Cg().shellshockParams = &params;
  // With 100 ms elapsed, a duration of 1000 is still running and one of 50 has ended.
  Cg().shellshockStartTime = kNow - 100;
  Cg().shellshockDuration = 1000;
  EXPECT_TRUE(Pass().empty());
  Cg().shellshockDuration = 50;  // over
  EXPECT_EQ(Pass().size(), 1u);
  // A cg_shellshock line may give any duration: its end lies past the int's end, not before now.
  Cg().shellshockDuration = INT_MAX;
  EXPECT_TRUE(Pass().empty());
  Cg().shellshockDuration = INT_MIN;
  EXPECT_EQ(Pass().size(), 1u);
  // Ends the shellshock before the vision checks, and also drops the pointer to a local variable.
  Cg().shellshockParams = nullptr;
  Ps().visionSetLerpRatio = 0.25f;
  EXPECT_TRUE(Pass().empty());
  // This perk bit lets waypoints show despite the strong vision.
  Ps().perks = 1 << 24;
  EXPECT_EQ(Pass().size(), 1u);
  Ps().visionSetLerpRatio = 0;
  {
    // A target outside the snapshot warns, at most once in five seconds.
    PrintCapture capture;
    Ps().hudElemsA[0].targetEntNum = 5;
    EXPECT_TRUE(Pass().empty());
    EXPECT_TRUE(Pass().empty());
    const std::string text = capture.Text();
    const std::string warning = "targetEnt 5 not in snapshot";
    ASSERT_NE(text.find(warning), std::string::npos) << text;
    EXPECT_EQ(text.find(warning, text.find(warning) + 1), std::string::npos) << text;
    Cg().time = kNow + 5000;
    Pass();
    // Searching from the old length looks only at what was printed since, so the first warning
    // cannot satisfy the check.
    EXPECT_NE(capture.Text().find(warning, text.size()), std::string::npos);
    Cg().time = kNow;
  }
  for (int target : {5, -2, 1024, 5000}) {
    Ps().hudElemsA[0].targetEntNum = target;
    EXPECT_TRUE(Pass().empty()) << target;
  }
  // Back to a target that draws, so that only the material index can hide the waypoint below.
  Ps().hudElemsA[0].targetEntNum = ENTITYNUM_NONE;
  // Index 9 is in range but has no name. A plain picture draws the default material for it, a
  // waypoint draws nothing.
  for (int index : {0, 256, -7, 9}) {
    Ps().hudElemsA[0].offscreenMaterialIdx = index;
    EXPECT_TRUE(Pass().empty()) << index;
  }
}

TEST_F(Waypoints, InTheSceneTheyBecomeSprites) {
  Strings({}, {{4, "waypoint_icon"}, {5, "world_marker"}});
  hudelem_t e = Waypoint(1, 2, 3);
  // No offscreen material, so this one belongs to the scene; materialIndex names its sprite
  // instead.
  e.offscreenMaterialIdx = 0;
  e.materialIndex = 5;
  e.height = 20;
  Only(e);
  hudelem_t screenSize = e;
  // A nonzero value asks for a size fixed on screen: the height is multiplied by 0.0043, so 20
  // becomes a radius of 0.086. With 0 the height is the radius in world units.
  screenSize.value = 1;
  Ps().hudElemsA[1] = screenSize;
  // Keeps its offscreen material, so it is left to the 2D pass, and the count stays at 2.
  hudelem_t onScreen = Waypoint(1, 2, 3);
  Ps().hudElemsA[2] = onScreen;
  CG_AddHudElemWaypoints(0);
  ASSERT_EQ(FX_SpriteCount(), 2);
  const fx_sprite_t &world = FX_Sprites()[0];
  EXPECT_FLOAT_EQ(world.radius, 20);
  EXPECT_EQ(world.flags, 0);
  EXPECT_FLOAT_EQ(world.pos[2], 3);
  EXPECT_FLOAT_EQ(FX_Sprites()[1].radius, 20 * 0.0043f);
  EXPECT_EQ(FX_Sprites()[1].flags, FX_SPRITE_SCREEN_SIZE);
}

// The ten sprites beyond the limit are dropped without moving the count or writing past the array.
TEST_F(Waypoints, TheSpriteListHoldsItsLimit) {
  fx_sprite_t sprite{};
  for (int i = 0; i < FX_MAX_SPRITES + 10; ++i) FX_SpriteAdd(&sprite);
  EXPECT_EQ(FX_SpriteCount(), FX_MAX_SPRITES);
}

}  // namespace
