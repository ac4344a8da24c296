// The HUD's text messages: the centre print and its fade, the chat ring's lines and bars, the vote
// box and the end of the timed screen effects.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_servercmds.h"
#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"
#include "fixtures/print_capture.h"

using hudtest::HudTest;
using testing::HasSubstr;

namespace {

// Checks the HUD's text drawing by putting client state into the globals of client 0, calling one
// draw or handler function directly, and reading back the 2-D commands it recorded. The clock is
// moved by hand through Cg().time, so ages and fades are exact. The recorded commands pile up, so
// a test that draws more than once clears the log before the draw it wants to judge. SetUp and
// TearDown both reset the shared message, vote and effect state. The intermission tests build on
// the same fixture and add the UI's menu context.
class HudTexts : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // The glyphs are filled before the font takes their address; resizing the vector afterwards
    // would leave the font with a stale pointer.
    glyphs_ = hudtest::EightPixelGlyphs();  // every letter 8 pixels wide
    font_ = {"fonts/testFont", 16, 96, nullptr, nullptr, glyphs_.data()};
    savedAssets_ = uiAssets;
    // All five sizes share one font, so a text measures the same whichever of them the drawing
    // code picks.
    uiAssets.smallFont = uiAssets.normalFont = uiAssets.bigFont = uiAssets.extraBigFont = uiAssets.boldFont = &font_;
    // Each dvar is registered only when absent, so one that already exists keeps its registration
    // and its value.
    if (!Dvar_FindVar("cg_chatHeight")) Dvar_RegisterInt("cg_chatHeight", 5, 0, 8, 0, "Chat height");
    if (!Dvar_FindVar("cg_chatTime")) Dvar_RegisterInt("cg_chatTime", 12000, 0, 60000, 0, "Chat time");
    if (!Dvar_FindVar("cg_centertime")) Dvar_RegisterFloat("cg_centertime", 5, 0, 1000, 0, "Centre print time");
    if (!Dvar_FindVar("r_flameFX_fadeDuration"))
      Dvar_RegisterFloat("r_flameFX_fadeDuration", 1, 0, 10, 0, "Seconds over which the flame overlay fades");
    for (const char *name : {"cg_hudChatPosition", "cg_hudChatIntermissionPosition", "cg_hudVotePosition"})
      if (!Dvar_FindVar(name)) Dvar_RegisterVec2(name, 0, 0, 0, 640, 0, "position");
    // Set on every run because the registration above may have been skipped; the expected heights
    // in the tests are worked out from 204 and 90.
    Dvar_SetFromStringByName("cg_hudChatPosition", "5 204");
    Dvar_SetFromStringByName("cg_hudChatIntermissionPosition", "5 90");
    Dvar_SetFromStringByName("cg_hudVotePosition", "5 220");
    cg_serverCmdState[0] = cg_servercmd_state_t{};
    cgsArray[0].voteTime = cgsArray[0].voteYes = cgsArray[0].voteNo = 0;
    cgsArray[0].voteString[0] = 0;
    cgFrameArray[0].burning = cgFrameArray[0].electrified = cgFrameArray[0].transporter = {};
    cg_centerPrints[0] = {};
  }
  void TearDown() override {
    cg_centerPrints[0] = {};
    cg_serverCmdState[0] = cg_servercmd_state_t{};
    cgsArray[0].voteTime = 0;
    cgFrameArray[0].burning = cgFrameArray[0].electrified = cgFrameArray[0].transporter = {};
    // The assets point at this fixture's font, so they are put back before the fixture is
    // destroyed.
    uiAssets = savedAssets_;
    HudTest::TearDown();
  }

  // The request keeps the caller's colour pointer and the fixture's font pointer, so the array
  // passed in must outlive each draw made with it.
  cg_owner_draw_t CenterRequest(float *color) {
    cg_owner_draw_t r{};
    r.ownerDraw = 90;
    r.x = 320;
    r.y = 200;
    r.font = &font_;
    r.scale = 0.5f;
    r.color = color;
    r.textStyle = 3;
    return r;
  }
  // Returns copies in drawing order, so the result survives a later clearing of the log and index
  // 0 is the first command drawn.
  static std::vector<r_2d_command_t> Kind(r_2d_kind_t kind) {
    std::vector<r_2d_command_t> out;
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.kind == kind) out.push_back(c);
    return out;
  }
  static void Chat(const char *text) { CG_AddToChatLines(0, text); }

  font_t font_{};
  std::vector<uint8_t> glyphs_;
  ui_assets_t savedAssets_{};
};

TEST_F(HudTexts, CentrePrintShowsCentredFadesOutAndIsReplaced) {
  float color[4] = {1, 0.5f, 1, 1};
  const cg_owner_draw_t request = CenterRequest(color);
  // The leading \x15 byte is not part of the stored text. The literal is split because a hex
  // escape would otherwise also swallow a following letter from a to f.
  CG_HudSetCenterPrint(0, "\x15" "Hello");
  EXPECT_STREQ(cg_centerPrints[0].text, "Hello");
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Hello");
  const float width = static_cast<float>(UI_TextWidth("Hello", 0, &font_, 0.5f));
  // Half the width is rounded to a whole virtual unit first and scaled to real pixels afterwards;
  // scaling before rounding could land on a different x.
  EXPECT_FLOAT_EQ(texts[0].x, (320 - std::round(width * 0.5f)) * CL_ViewPlacement()->scaleVirtualToReal[0]);
  EXPECT_FLOAT_EQ(texts[0].color[1], 0.5f);
  EXPECT_FLOAT_EQ(texts[0].color[3], 1.0f);

  // 50 ms before the end the print is at half strength, in the shared HUD fade colour too.
  Cg().time += 5000 - 50;
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  // With 5 s of centre time and 4950 ms gone, 50 ms remain; half strength there fits a linear fade
  // over the last 100 ms.
  EXPECT_NEAR(texts[0].color[3], 0.5f, 1e-5f);
  EXPECT_NEAR(cg_hudFadeColor[3], 0.5f, 1e-5f);

  // A new print replaces the shown one at once and starts its time anew.
  CG_HudSetCenterPrint(0, "\x15" "Second");
  EXPECT_EQ(cg_centerPrints[0].startTime, Cg().time);
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Second");

  // Exactly 5000 ms after the start the print is already over: the end of its time is exclusive.
  Cg().time += 5000;
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
  EXPECT_EQ(cg_centerPrints[0].startTime, 0) << "an ended print is cleared";
}

TEST_F(HudTexts, CentrePrintClearedUnseenWithZeroTimeOrAFutureStart) {
  float color[4] = {1, 1, 1, 1};
  const cg_owner_draw_t request = CenterRequest(color);
  // With no time to show, the print is over even on the same clock value at which it was set.
  SetFloat("cg_centertime", 0);
  CG_HudSetCenterPrint(0, "\x15" "Gone");
  CG_DrawCenterPrint(request, 0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
  EXPECT_EQ(cg_centerPrints[0].startTime, 0);

  SetFloat("cg_centertime", 5);
  CG_HudSetCenterPrint(0, "\x15" "Later");
  // One millisecond ahead of the clock is enough: a start in the future ends the print instead of
  // keeping it until the clock catches up.
  cg_centerPrints[0].startTime = Cg().time + 1;  // a start left from before a time reset
  CG_DrawCenterPrint(request, 0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
  EXPECT_EQ(cg_centerPrints[0].startTime, 0);
}

TEST_F(HudTexts, CentrePrintFromBeforeAClockJumpAcrossTheIntRangeIsOver) {
  float color[4] = {1, 1, 1, 1};
  const cg_owner_draw_t request = CenterRequest(color);
  Cg().time = -2000000000;
  CG_HudSetCenterPrint(0, "\x15"
                          "Old");
  // The gap is 4,000,000,000 ms, more than the 2,147,483,647 a 32-bit int holds, so a plain int
  // subtraction would overflow instead of giving a great age.
  Cg().time = 2000000000;
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
  EXPECT_EQ(cg_centerPrints[0].startTime, 0);
}

TEST_F(HudTexts, CentrePrintUnderTheLongestCentreTimeShowsWhole) {
  float color[4] = {1, 1, 1, 1};
  const cg_owner_draw_t request = CenterRequest(color);
  dvar_t *centreTime = Dvar_FindVar("cg_centertime");
  const float kept = centreTime->current.value;
  // Written straight into the dvar because the fixture registers it with a maximum of 1000. In
  // milliseconds this value exceeds even a float's range, so it cannot simply be converted to an
  // int.
  centreTime->current.value = 3.4e38f;  // the client game's own dvar has no upper bound
  CG_HudSetCenterPrint(0, "\x15"
                          "Long");
  Cg().time += 100000;
  R_Clear2DCallLog();
  CG_DrawCenterPrint(request, 0);
  // Put back before the assertions, since a failing ASSERT leaves the test at once and the huge
  // value would stay for later tests.
  centreTime->current.value = kept;
  const auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_FLOAT_EQ(texts[0].color[3], 1.0f);
}

TEST_F(HudTexts, AChatLineFromBeforeAClockJumpAcrossTheIntRangeIsDropped) {
  Cg().time = -2000000000;
  Chat("old");
  Cg().time = 2000000000;
  CG_DrawChat(0);
  // The display start moves from 0 to 1, which means the single line was dropped and not merely
  // left undrawn.
  EXPECT_EQ(cg_serverCmdState[0].chatDisplayStart, 1);
}

TEST_F(HudTexts, CentrePrintFromTheServerIsCutToItsBuffer) {
  const std::string longText = "\x15" + std::string(900, 'w');
  CG_HudSetCenterPrint(0, longText.c_str());
  // 255 characters and the terminator make 256 bytes; the \x15 marker takes none of them.
  EXPECT_EQ(strlen(cg_centerPrints[0].text), 255u);
  EXPECT_EQ(std::string(cg_centerPrints[0].text), std::string(255, 'w'));
}

TEST_F(HudTexts, ChatRingOfThreeDropsTheOldestAndStacksUpwards) {
  // Three rows for four lines, so "one" falls out. The lines are at most 40 ms old when drawn, far
  // from their fade.
  Dvar_SetIntByName("cg_chatHeight", 3);
  for (const char *line : {"one", "two", "three", "^1four"}) {
    Chat(line);
    Cg().time += 10;
  }
  CG_DrawChat(0);
  const auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 3u);
  // The newest line is drawn first, and its colour code is still in the text handed to the
  // renderer.
  EXPECT_EQ(texts[0].text, "^1four");
  EXPECT_EQ(texts[1].text, "three");
  EXPECT_EQ(texts[2].text, "two");
  // 640 by 480: lines 16 units high, the newest one line above the position.
  const float sy = CL_ViewPlacement()->scaleVirtualToReal[1];
  const auto bars = Kind(R_2D_STRETCH_PIC);
  ASSERT_EQ(bars.size(), 3u);
  EXPECT_EQ(bars[0].material, "hudcolorbar");
  // The rows count upwards from the position: 204 - 16 = 188 for the newest, then 204 - 32 = 172
  // for the one above.
  EXPECT_NEAR(bars[0].y, (204 - 16) * sy, 1e-3f);
  EXPECT_NEAR(bars[1].y, (204 - 32) * sy, 1e-3f);
  // The bar is a quarter of the line's colour at 0.6 of its alpha: "^1" is red.
  EXPECT_NEAR(bars[0].color[0], 0.25f, 1e-5f);
  // The red of "^1" has a green part of 0.2, and a quarter of that is 0.05.
  EXPECT_NEAR(bars[0].color[1], 0.05f, 1e-5f);
  EXPECT_NEAR(bars[0].color[3], 0.6f, 1e-5f);
  EXPECT_NEAR(bars[1].color[1], 0.25f, 1e-5f) << "an uncoloured line has a white bar";
}

TEST_F(HudTexts, ChatLinesFadeAndExpireOnePerFrame) {
  Dvar_SetIntByName("cg_chatTime", 1000);
  Chat("old");
  Cg().time += 500;
  Chat("new");
  Cg().time += 400;  // "old" has 100 ms left: half strength
  CG_DrawChat(0);
  auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NEAR(texts[0].color[3], 1.0f, 1e-5f);
  // Drawn second because it is older. It is 900 ms into its 1000 ms; half strength with 100 ms
  // left fits a linear fade over 200 ms, while "new" with 600 ms left is still whole.
  EXPECT_NEAR(texts[1].color[3], 0.5f, 1e-5f);

  Cg().time += 700;  // both past their time: the oldest goes this frame, the newer is not drawn
  R_Clear2DCallLog();
  CG_DrawChat(0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
  EXPECT_EQ(CG_GetChatRing(0).displayStart, 1);
  // The clock has not moved, yet this second draw drops the second line: each call retires at most
  // one expired line.
  CG_DrawChat(0);
  EXPECT_EQ(CG_GetChatRing(0).displayStart, 2);

  // At the intermission the lines stack from the other position.
  cg_hudStates[0].intermission = 1;
  Chat("late");
  R_Clear2DCallLog();
  CG_DrawChat(0);
  const auto bars = Kind(R_2D_STRETCH_PIC);
  ASSERT_EQ(bars.size(), 1u);
  // The two expired lines are gone, so "late" takes the lowest row, at 90 - 16 = 74 units.
  EXPECT_NEAR(bars[0].y, (90 - 16) * CL_ViewPlacement()->scaleVirtualToReal[1], 1e-3f);
}

TEST_F(HudTexts, ChatLinesFromTheServerStayWithinTheirBuffer) {
  std::string longLine;
  // These codes alone fill 240 bytes, so a limit that counted just the visible letters would let
  // the line outgrow its buffer.
  for (int i = 0; i < 120; ++i) longLine += "^2";  // codes take bytes but no room on the line
  longLine += std::string(600, 'x');
  Chat(longLine.c_str());
  const cg_chat_ring_view_t ring = CG_GetChatRing(0);
  // Without a stored line the loop below would run zero times and prove nothing.
  ASSERT_GT(ring.write, 0);
  for (int n = ring.displayStart; n < ring.write; ++n)
    EXPECT_LE(strlen(CG_GetChatRingLine(0, n, nullptr)), 240u);
  CG_DrawChat(0);
}

TEST_F(HudTexts, VoteShowsSecondsLeftAndTheKeysOrCommands) {
  // 12500 ms left shows as 12: the seconds are cut, not rounded.
  cgsArray[0].voteTime = Cg().time + 12500;
  cgsArray[0].voteYes = 3;
  cgsArray[0].voteNo = 1;
  I_strncpyz(cgsArray[0].voteString, "Kick bot", sizeof(cgsArray[0].voteString));
  CG_DrawVote(0);
  auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_THAT(texts[0].text, HasSubstr("(12):Kick bot"));
  EXPECT_THAT(texts[1].text, HasSubstr("(vote yes):3"));
  EXPECT_THAT(texts[1].text, HasSubstr("(vote no):1"));
  EXPECT_FLOAT_EQ(texts[0].color[2], 0.0f) << "yellow";

  // Once the time has run out the box stays at 0 seconds until the end time is cleared.
  Cg().time += 60000;
  // With this flag set the second line loses its key or command hints but keeps the counts.
  Ps().eFlags |= 0x100000;
  R_Clear2DCallLog();
  CG_DrawVote(0);
  texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_THAT(texts[0].text, HasSubstr("(0):Kick bot"));
  EXPECT_EQ(texts[1].text.find("vote yes"), std::string::npos) << "no keys once voted";
  EXPECT_THAT(texts[1].text, HasSubstr(":3"));

  // A zero end time means no vote is running; the text and the counts still being set does not
  // bring the box back.
  cgsArray[0].voteTime = 0;
  R_Clear2DCallLog();
  CG_DrawVote(0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty());
}

TEST_F(HudTexts, ChatLinesFromBeforeAClockJumpAcrossTheIntRangeAreNotDrawn) {
  // Two lines from before a jump forward and one new: the oldest is dropped, the other old one
  // is not drawn.
  Cg().time = -2000000000;
  Chat("old");
  // Despite its text, this line is added after "old", so "old" is the ring's oldest and the one
  // dropped.
  Chat("older");
  Cg().time = 2000000000;
  Chat("new");
  R_Clear2DCallLog();
  CG_DrawChat(0);
  auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "new");
}

TEST_F(HudTexts, AVoteEndingFarAheadOfAClockAtTheRangesOtherEndShowsItsWholeTime) {
  cgsArray[0].voteTime = 2000000000;
  Cg().time = -2000000000;
  CG_DrawVote(0);
  const auto texts = Kind(R_2D_TEXT);
  ASSERT_EQ(texts.size(), 2u);
  // 2,000,000,000 - (-2,000,000,000) is 4,000,000,000 ms, or 4,000,000 s. The difference does not
  // fit an int although the seconds do.
  EXPECT_THAT(texts[0].text, HasSubstr("(4000000):"));
}

TEST_F(HudTexts, StatusEffectEndsClearStartTheirFadeAndPrintTheTime) {
  // One row for each effect. The member pointers let the same checks run on a different fade and a
  // different record each time.
  struct row_t {
    void (*end)(int);
    int kind;
    cg_timed_screen_fx_t cg_frame_state_t::*fx;
    cg_timed_record_t cg_servercmd_state_t::*record;
    const char *text;
  };
  const row_t rows[] = {
      {CG_EndBurning, 0, &cg_frame_state_t::burning, &cg_servercmd_state_t::burning, "no longer burning"},
      {CG_EndElectrified, 1, &cg_frame_state_t::electrified, &cg_servercmd_state_t::electrified,
       "no longer electrified"},
      {CG_EndTransporterSick, 2, &cg_frame_state_t::transporter, &cg_servercmd_state_t::transported,
       "no longer transporter sick"},
  };
  Dvar_SetFloat(Dvar_FindVar("r_flameFX_fadeDuration"), 0.75f);
  for (const row_t &row : rows) {
    SCOPED_TRACE(row.text);
    cg_hudStates[0].screenFxEndTimes[row.kind] = Cg().time - 1;
    cg_serverCmdState[0].*row.record = {Cg().time - 1000, Cg().time - 1, 0};
    // Created anew for each row, so a message printed for an earlier effect cannot satisfy this
    // row's check.
    PrintCapture capture;
    row.end(0);
    // A reference, not a copy, so the check after the second call sees what that call left behind.
    const cg_timed_screen_fx_t &fx = cgFrameArray[0].*row.fx;
    EXPECT_EQ(fx.fadeStartTime, Cg().time);
    // 0.75 s from the dvar, stored as milliseconds.
    EXPECT_EQ(fx.fadeDuration, 750);
    EXPECT_EQ(cg_hudStates[0].screenFxEndTimes[row.kind], 0);
    EXPECT_EQ((cg_serverCmdState[0].*row.record).endTime, 0);
    EXPECT_THAT(capture.Text(), HasSubstr(std::string(row.text) + " at time: " + std::to_string(Cg().time)));

    // A fade already running is left as it is.
    const int start = Cg().time;
    // 100 ms into a 750 ms fade, so it is still running when the end is called again; a restart
    // would show as a later start time.
    Cg().time += 100;
    row.end(0);
    EXPECT_EQ(fx.fadeStartTime, start);
    Cg().time = start;
  }
}

}  // namespace

namespace {

TEST_F(HudTexts, SayBoxDrawsThePromptBelowItsPositionWhileTyping) {
  if (!Dvar_FindVar("cg_hudSayPosition")) Dvar_RegisterVec2("cg_hudSayPosition", 0, 0, 0, 640, 0, "position");
  // The fractions tell cutting from rounding: x becomes 5, not 6, and y becomes 180, with the text
  // 24 units below it at 204.
  Dvar_SetFromStringByName("cg_hudSayPosition", "5.7 180.9");
  CG_DrawSayBox(0);
  EXPECT_TRUE(Kind(R_2D_TEXT).empty()) << "nothing while no chat is typed";
  CL_AddKeyCatchers(0, 0x20);
  R_Clear2DCallLog();
  CG_DrawSayBox(0);
  // Released before the assertions so that a failing one cannot leave the key catcher set for
  // later tests.
  CL_MaskKeyCatchers(0, ~0x20);
  const auto texts = Kind(R_2D_TEXT);
  ASSERT_FALSE(texts.empty());
  EXPECT_THAT(texts[0].text, HasSubstr(": "));
  EXPECT_FLOAT_EQ(texts[0].x, 5.0f);
  EXPECT_FLOAT_EQ(texts[0].y, 204.0f);
}

}  // namespace

namespace {

// The intermission switches the UI's own context: its menus are the end-of-game screens.
class Intermission : public HudTexts {
 protected:
  void SetUp() override {
    HudTexts::SetUp();
    // A zeroed context has no loaded and no open menus, which the test without loaded menus relies
    // on.
    memset(static_cast<void *>(&uiInfoArray), 0, sizeof(uiInfoArray));
    if (!Dvar_FindVar("com_errorMessage")) Dvar_RegisterString("com_errorMessage", "", 0, "Most recent error message");
    Dvar_SetStringByName("com_errorMessage", "");
  }
  void TearDown() override {
    // The context may still point at menus owned by this fixture, so it is wiped before they are
    // destroyed.
    memset(static_cast<void *>(&uiInfoArray), 0, sizeof(uiInfoArray));
    CL_MaskKeyCatchers(0, 0);
    HudTexts::TearDown();
  }
  void LoadScreens() {
    for (const char *name : {"scoreboard", "endofgame", "error_popmenu", "main"}) {
      menu_def_t &menu = menus_.emplace_back();
      menu.window.name = name;
      menu.window.rect = {0, 0, 640, 480, 0, 0};
      menu.items = items_.emplace_back(MAX_MENU_ITEMS, nullptr).data();
      ASSERT_TRUE(UI_AddLoadedMenu(&uiInfoArray, &menu));
    }
  }
  // Looks through the open part of the stack and not just its top, so a menu covered by another
  // one still counts.
  static bool Open(const char *name) {
    for (int i = 0; i < uiInfoArray.openMenuCount; ++i)
      if (uiInfoArray.menuStack[i] && !strcmp(uiInfoArray.menuStack[i]->window.name, name)) return true;
    return false;
  }
  // Deques keep their elements in place while growing at the end, so the pointers handed to the UI
  // context stay valid as more screens are added.
  std::deque<menu_def_t> menus_;
  std::deque<std::vector<item_def_t *>> items_;
};

TEST_F(Intermission, EndOfGameOpensOnceWithTheErrorPopupForARealError) {
  LoadScreens();
  // Opened beforehand so that there is a foreign menu for the end-of-game screen to close.
  Menu_OpenByName(&uiInfoArray, "main");
  SetBool("ui_showEndOfGame", true);
  Dvar_SetStringByName("com_errorMessage", "Lost the server");
  CG_HandleIntermission(0);
  EXPECT_EQ(UI_GetActiveScreen(), 11);
  EXPECT_TRUE(Open("endofgame"));
  EXPECT_TRUE(Open("error_popmenu"));
  EXPECT_FALSE(Open("main")) << "the other menus are closed";
  EXPECT_NE(CL_GetKeyCatchers(0) & 0x10, 0) << "the menus take the keys";
  EXPECT_EQ(cg_hudStates[0].intermission, 0);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CG_HandleIntermission", "CG_DrawChat"}));

  // Already on the screen: nothing is reopened.
  Menu_CloseAll(&uiInfoArray);
  CG_HandleIntermission(0);
  EXPECT_FALSE(Open("endofgame"));

  // ";" is no error.
  UI_SetActiveScreen(0);
  Dvar_SetStringByName("com_errorMessage", ";");
  CG_HandleIntermission(0);
  EXPECT_TRUE(Open("endofgame"));
  EXPECT_FALSE(Open("error_popmenu"));
}

TEST_F(Intermission, ScoreboardOpensAndTheIntermissionIsNoted) {
  LoadScreens();
  Cg().time = 123456;
  CG_HandleIntermission(0);
  EXPECT_EQ(UI_GetActiveScreen(), 10);
  EXPECT_TRUE(Open("scoreboard"));
  EXPECT_FALSE(Open("error_popmenu"));
  EXPECT_EQ(cg_hudStates[0].intermission, 1);
  EXPECT_EQ(cg_hudStates[0].intermissionTime, 123456);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CG_HandleIntermission", "CG_DrawScoreboard", "CG_DrawChat"}));

  // The held scoreboard with a named menu on top keeps its screen.
  UI_SetActiveScreen(9);
  Menu_CloseAll(&uiInfoArray);
  Menu_OpenByName(&uiInfoArray, "main");
  // The call list is compared as a whole, so the first call's entries have to go.
  CG_ClearHudCallLog();
  CG_HandleIntermission(0);
  EXPECT_EQ(UI_GetActiveScreen(), 9);
  EXPECT_FALSE(Open("scoreboard"));
  EXPECT_EQ(Calls(), (std::vector<std::string>{"CG_HandleIntermission", "CG_DrawScoreboard", "CG_DrawChat"}));
}

TEST_F(Intermission, WithoutLoadedMenusNothingIsOpened) {
  SetBool("ui_showEndOfGame", true);
  CG_HandleIntermission(0);
  EXPECT_EQ(UI_GetActiveScreen(), 0);
  SetBool("ui_showEndOfGame", false);
  CG_HandleIntermission(0);
  EXPECT_EQ(UI_GetActiveScreen(), 0);
  EXPECT_EQ(uiInfoArray.openMenuCount, 0);
  // Noting the intermission does not depend on a scoreboard menu being there to open.
  EXPECT_EQ(cg_hudStates[0].intermission, 1);
}

}  // namespace

namespace {

TEST_F(HudTexts, ConnectionWarningWhenTheOldestKeptCommandIsUnacknowledgedButNotInARestart) {
  // The server's last acknowledged time lies 1000 ms before the oldest of the 128 commands pushed
  // below, which run from 4000 to 3873 ms ago.
  Ps().commandTime = Cg().time - 5000;
  for (int i = 0; i < 128; ++i) {
    usercmd_t cmd{};
    cmd.serverTime = Cg().time - 4000 + i;
    vkfixture::ClientPushUserCmd(cmd);
  }
  // Bit 0x200 flips every 512 ms. Clearing it moves the clock back by 512 ms at most, so it stays
  // later than all the commands.
  Cg().time &= ~0x200;
  CG_DrawConnectionInterrupted(0);
  EXPECT_EQ(Kind(R_2D_TEXT).size(), 1u);
  auto pics = Kind(R_2D_STRETCH_PIC);
  ASSERT_EQ(pics.size(), 1u);
  EXPECT_EQ(pics[0].material, "net_disconnect");

  // The icon blinks with the time; the text stays.
  Cg().time |= 0x200;
  R_Clear2DCallLog();
  CG_DrawConnectionInterrupted(0);
  EXPECT_EQ(Kind(R_2D_TEXT).size(), 1u);
  EXPECT_TRUE(Kind(R_2D_STRETCH_PIC).empty());

  vkfixture::ClientSetFastRestart(true);
  R_Clear2DCallLog();
  CG_DrawConnectionInterrupted(0);
  // Switched off before the check so the restart state does not reach the next draw.
  vkfixture::ClientSetFastRestart(false);
  EXPECT_TRUE(R_2DCallLog().empty()) << "no warning during a fast restart";

  // Acknowledged up to the oldest command: no warning.
  Ps().commandTime = Cg().time;
  R_Clear2DCallLog();
  CG_DrawConnectionInterrupted(0);
  EXPECT_TRUE(R_2DCallLog().empty());
}

}  // namespace
