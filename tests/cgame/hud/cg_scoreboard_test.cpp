// The scoreboard: its columns, the ping graph, the rows by side with banners and counts, the
// server line, scrolling and the local player kept in view, the "score" requests, and the side
// names, colours and colour bytes.
#include <gmock/gmock.h>

#include <algorithm>

#include "cgame/hud/cg_scoreboard.h"
#include "client/client_public.h"
#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"

using hudtest::HudTest;

namespace {

class Scoreboard : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    glyphs_ = hudtest::EightPixelGlyphs();
    font_ = {"fonts/testFont", 16, 96, nullptr, nullptr, glyphs_.data()};
    cg_hudStates[0].bigDevFont = &font_;
    Dvar_SetInt(Dvar_FindVar("cg_scoreboardFont"), 2);  // the HUD's fixed font: the test's
    Cg().clientNum = 0;
    CG_SetScoreCount(0, 0);
    memset(CG_GetScoreRows(0), 0, sizeof(cg_score_t) * CG_MAX_SCORES);
  }
  void TearDown() override {
    CG_SetScoreCount(0, 0);
    memset(CG_GetScoreRows(0), 0, sizeof(cg_score_t) * CG_MAX_SCORES);
    for (cg_client_info_t &ci : Cg().animScriptData.clientInfo) ci = {};
    HudTest::TearDown();
  }
  // A player of a side with a score row.
  static cg_score_t &Player(int client, int team, const char *name, int score = 0, int ping = 0) {
    cg_client_info_t &ci = Cg().animScriptData.clientInfo[client];
    ci.infoValid = 1;
    ci.team = team;
    snprintf(ci.name, sizeof(ci.name), "%s", name);
    const int n = CG_GetScoreCount(0);
    cg_score_t &row = CG_GetScoreRows(0)[n];
    row = {};
    row.client = client;
    row.team = team;
    row.score = score;
    row.ping = ping;
    CG_SetScoreCount(0, n + 1);
    return row;
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> texts;
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.kind == R_2D_TEXT) texts.push_back(c.text);
    return texts;
  }
  static bool Has(const std::vector<std::string> &texts, const std::string &text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  static bool DrewMaterial(const char *name) {
    for (const r_2d_command_t &c : R_2DCallLog())
      if (c.material == name) return true;
    return false;
  }
  bool Draw() {
    R_Clear2DCallLog();
    return CG_DrawScoreboard(0);
  }

  font_t font_{};
  std::vector<uint8_t> glyphs_;
};

TEST_F(Scoreboard, WithoutPingTextTheNameAndRankColumnsWiden) {
  float widths[10];
  CG_ScoreboardColumnWidths(widths);
  EXPECT_FLOAT_EQ(widths[3], 0.3f);
  EXPECT_FLOAT_EQ(widths[0], 0.05f);
  EXPECT_FLOAT_EQ(widths[9], 0.1f);
  SetBool("cg_scoreboardPingText", false);
  CG_ScoreboardColumnWidths(widths);
  EXPECT_FLOAT_EQ(widths[3], 0.38f);
  EXPECT_FLOAT_EQ(widths[0], 0.07f);
  EXPECT_FLOAT_EQ(widths[9], 0);
}

TEST_F(Scoreboard, ThePingGraphsBarsAndColours) {
  const float high[4] = {0.8f, 0, 0, 1}, med[4] = {0.8f, 0.8f, 0, 1}, low[4] = {0, 0.75f, 0, 1};
  struct row_t {
    int maxBars, ping, bars;
    const float *from, *to;
    float t;
  };
  const row_t rows[] = {
      {4, 0, 4, med, low, 1},        // all bars, the low colour
      {4, 400, 1, high, med, 0.5f},  // MaxBars x Interval: one bar between high and medium
      {4, 5000, 1, high, med, 0.5f},
      {4, 150, 3, med, low, 0.5f},
      {5, 100, 4, med, low, 1},      // half of 5 is 2
      {1, 0, 1, high, high, 0},      // one bar: no halves to blend, the high colour
      {1, 900, 1, high, high, 0},
  };
  for (const row_t &row : rows) {
    Dvar_SetInt(Dvar_FindVar("cg_ScoresPing_MaxBars"), row.maxBars);
    float color[4];
    EXPECT_EQ(CG_ScoreboardPingBars(row.ping, color), row.bars) << row.maxBars << " " << row.ping;
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(color[i], row.from[i] + (row.to[i] - row.from[i]) * row.t, 1.0f / 255) << row.maxBars << " " << row.ping;
  }
}

// A server's ping below zero fills the graph with the low colour: it drew a bar for every
// interval below zero (millions of pictures a row a frame), and at the int's least overflowed.
TEST_F(Scoreboard, APingBelowZeroFillsTheGraphAndNoMore) {
  const float low[4] = {0, 0.75f, 0, 1};
  struct row_t {
    int interval, ping;
  };
  const row_t rows[] = {{100, -1}, {100, -100}, {100, -2000000000}, {1, -5}, {1, INT_MIN}, {500, INT_MIN}};
  for (const row_t &row : rows) {
    Dvar_SetInt(Dvar_FindVar("cg_ScoresPing_Interval"), row.interval);
    float color[4];
    EXPECT_EQ(CG_ScoreboardPingBars(row.ping, color), 4) << row.interval << " " << row.ping;
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(color[i], low[i], 1.0f / 255) << row.interval << " " << row.ping;
  }
  // The drawn graph: its background and the four bars.
  SetBool("cg_scoreboardPingGraph", true);
  SetBool("cg_scoreboardPingText", false);
  Player(0, 0, "me", 0, -2000000000);
  CG_ScoresDown(0);
  ASSERT_TRUE(Draw());
  int greens = 0;
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.kind == R_2D_STRETCH_PIC &&
        std::equal(c.color, c.color + 4, low, [](float a, float b) { return std::fabs(a - b) < 1.0f / 255; }))
      ++greens;
  EXPECT_EQ(greens, 4);
}

TEST_F(Scoreboard, SidesComeLocalFirstWithBannersCountsAndRowsAndSpectatorsHaveNoScores) {
  Dvar_RegisterString("g_TeamName_Axis", "Red", 0, "Axis team name");
  Dvar_RegisterString("g_TeamName_Allies", "Blue", 0, "Allies team name");
  SetBool("cg_scoreboardPingGraph", true);
  Player(0, 2, "me", 30, 45);
  Player(1, 1, "foe", 20, 60).kills = 4;
  Player(2, 2, "mate", 10, 50);
  cg_score_t &watcher = Player(3, 3, "watcher", 77, 12);
  watcher.kills = 66;
  watcher.deaths = 55;
  watcher.assists = 44;
  CG_ScoresDown(0);
  ASSERT_TRUE(Draw());
  const std::vector<std::string> texts = Texts();
  // The local player's side first: its banner, then its rows in score order.
  const auto at = [&](const char *text) { return std::find(texts.begin(), texts.end(), text) - texts.begin(); };
  ASSERT_TRUE(Has(texts, "Blue"));
  EXPECT_LT(at("Blue"), at("me"));
  EXPECT_LT(at("me"), at("mate"));
  EXPECT_LT(at("mate"), at("Red"));
  EXPECT_LT(at("Red"), at("foe"));
  EXPECT_LT(at("foe"), at("watcher"));
  EXPECT_TRUE(Has(texts, "( 2 )"));
  EXPECT_TRUE(Has(texts, "( 1 )"));
  // A spectator row: the name and ping, no score cells.
  for (const char *gone : {"77", "66", "55", "44"}) EXPECT_FALSE(Has(texts, gone)) << gone;
  EXPECT_TRUE(Has(texts, "12"));
  EXPECT_TRUE(Has(texts, "4"));
  // The ping graph's bars in the rows.
  EXPECT_TRUE(DrewMaterial("white"));
}

TEST_F(Scoreboard, TheFooterNamesTheServerAndAListenServer) {
  vkfixture::ClientSetConfigStrings({{0, "\\sv_hostname\\Demo Server\\mapname\\mp_demo"}});
  CG_ScoresDown(0);
  ASSERT_TRUE(Draw());
  const std::vector<std::string> texts = Texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Demo Server");
  // Not connected anywhere: the listen-server text at the right.
  const r_2d_command_t *right = nullptr;
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.kind == R_2D_TEXT && c.text.find("LISTENSERVER") != std::string::npos) right = &c;
  ASSERT_NE(right, nullptr);
  EXPECT_GT(right->x, R_2DCallLog()[0].x);
}

TEST_F(Scoreboard, ScoreIsAskedEveryTwoSecondsWhileShownAndNotWhenHidden) {
  vkfixture::ClientSetConnectionState(10);
  EXPECT_FALSE(Draw());
  EXPECT_TRUE(vkfixture::ClientReliableCommands().empty());
  CG_ScoresDown(0);
  for (int step = 0; step < 5; ++step) {
    EXPECT_TRUE(Draw());
    Cg().time += 1000;
  }
  EXPECT_THAT(vkfixture::ClientReliableCommands(), testing::ElementsAre("score", "score", "score"));
  // Let go, it lingers for 99 ms only.
  CG_ScoresUp(0);
  Cg().time += 99;
  EXPECT_TRUE(Draw());
  Cg().time += 1;
  EXPECT_FALSE(Draw());
  Cg().time += 5000;
  EXPECT_FALSE(Draw());
  EXPECT_EQ(vkfixture::ClientReliableCommands().size(), 3u);
  // Nothing while paused.
  CG_ScoresDown(0);
  Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause the game");
  Dvar_SetIntByName("cl_paused", 1);
  EXPECT_FALSE(Draw());
}

TEST_F(Scoreboard, ScrollKeysMoveByTheStepAndTheLocalPlayerIsKeptInView) {
  // 60 players of side 1, the local one 25th: 20 rows fit, so the list starts at 25 - 10 + 1.
  for (int i = 0; i < 60; ++i) Player(i == 24 ? 0 : i + 1, 1, "p", 100 - i);
  CG_ScoresDown(0);
  ASSERT_TRUE(Draw());
  cg_scoreboard_state_t &s = cg_scoreboardStates[0];
  EXPECT_EQ(s.firstRow, 16);
  EXPECT_TRUE(s.clipped);
  EXPECT_TRUE(DrewMaterial("hudscoreboardscroll_uparrow"));
  EXPECT_TRUE(DrewMaterial("hudscoreboardscroll_downarrow"));
  // Keys count only while the client is active.
  EXPECT_FALSE(CG_ScoreboardScrollKey(0, 164));
  vkfixture::ClientSetConnectionState(10);
  EXPECT_TRUE(CG_ScoreboardScrollKey(0, 164));  // PGUP
  EXPECT_EQ(s.firstRow, 13);
  EXPECT_TRUE(CG_ScoreboardScrollKey(0, 205));  // MWHEELDOWN, rows clipped
  EXPECT_EQ(s.firstRow, 16);
  EXPECT_FALSE(CG_ScoreboardScrollKey(0, 'a'));
  // Scrolling up at row 1 keeps row 1 and still uses the key.
  s.firstRow = 1;
  EXPECT_TRUE(CG_ScoreboardScrollKey(0, 20));  // DPAD_UP
  EXPECT_EQ(s.firstRow, 1);
  // Down without clipped rows stays, but uses the key.
  s.clipped = false;
  EXPECT_TRUE(CG_ScoreboardScrollKey(0, 190));  // KP_PGDN
  EXPECT_EQ(s.firstRow, 1);
  // A spectator starts at the top.
  Cg().animScriptData.clientInfo[0].team = 3;
  CG_ScoreboardScrollToLocal(0);
  EXPECT_EQ(s.firstRow, 1);
  // The client's key routing hands the shown scoreboard its scroll keys, a hidden one none.
  Cg().animScriptData.clientInfo[0].team = 1;
  s.firstRow = 16;
  s.clipped = true;
  CL_KeyEvent(0, 164, 1, 100);  // PGUP
  CL_KeyEvent(0, 164, 0, 110);
  EXPECT_EQ(s.firstRow, 13);
  CG_ScoresUp(0);
  EXPECT_FALSE(CG_ScoreboardKey(0, 164));
  s.firstRow = 16;
  CL_KeyEvent(0, 164, 1, 200);
  CL_KeyEvent(0, 164, 0, 210);
  EXPECT_EQ(s.firstRow, 16);
}

TEST_F(Scoreboard, SideNamesColourCodesAndColours) {
  EXPECT_STREQ(CG_GetTeamName(1), "TEAM_AXIS");
  EXPECT_STREQ(CG_GetTeamName(7), "TEAM_FREE");
  EXPECT_STREQ(CG_GetOtherTeamName(2), "TEAM_AXIS");
  EXPECT_STREQ(CG_GetOtherTeamName(3), "TEAM_SPECTATOR");
  EXPECT_STREQ(CG_GetOtherTeamName(9), "");
  // Not active: the local names are free.
  Player(0, 2, "me");
  EXPECT_STREQ(CG_GetLocalTeamName(0), "TEAM_FREE");
  vkfixture::ClientSetConnectionState(10);
  EXPECT_STREQ(CG_GetLocalTeamName(0), "TEAM_ALLIES");
  EXPECT_STREQ(CG_GetLocalOtherTeamName(0), "TEAM_AXIS");
  EXPECT_EQ(CG_GetTeamColorCode(0, 2), '8');
  EXPECT_EQ(CG_GetTeamColorCode(0, 1), '9');
  EXPECT_EQ(CG_GetTeamColorCode(0, 3), '7');
  float color[4] = {0, 0, 0, 0};
  CG_GetScoreboardTeamColor(1, color);
  EXPECT_FLOAT_EQ(color[0], 0.937f);
  Dvar_RegisterColor("g_ScoresColor_Spectator", 0.1f, 0.2f, 0.3f, 1, 0, "Spectator colour");
  CG_GetScoreboardTeamColor(3, color);
  EXPECT_NEAR(color[2], 0.3f, 1.0f / 255);
  // A client's colour: enemies from the enemy dvar, the alpha kept.
  Player(1, 1, "foe");
  Dvar_RegisterColor("g_TeamColor_EnemyTeam", 1, 0, 0, 1, 0, "Enemy colour");
  float client[4] = {0, 0, 0, 0.5f};
  CG_GetTeamColorForClient(0, 1, client);
  EXPECT_FLOAT_EQ(client[0], 1);
  EXPECT_FLOAT_EQ(client[3], 0.5f);
  // Rows by index and by client, only with valid client info.
  EXPECT_EQ(CG_ScoreboardGetRow(0, 2)->client, 1);
  EXPECT_EQ(CG_ScoreboardGetRow(0, 3), nullptr);
  EXPECT_EQ(CG_ScoreboardFindRow(0, 1), &CG_GetScoreRows(0)[1]);
  Cg().animScriptData.clientInfo[1].infoValid = 0;
  EXPECT_EQ(CG_ScoreboardFindRow(0, 1), nullptr);
  EXPECT_EQ(CG_ScoreboardFindRow(0, 99), nullptr);
}

TEST(ColorBytes, RoundAndClamp) {
  const float color[4] = {0.5f, 1.2f, -0.1f, 0.998f};
  uint8_t bytes[4];
  ColorToByte4(color, bytes);
  EXPECT_EQ(bytes[0], 128);
  EXPECT_EQ(bytes[1], 255);
  EXPECT_EQ(bytes[2], 0);
  EXPECT_EQ(bytes[3], 254);
}

}  // namespace
