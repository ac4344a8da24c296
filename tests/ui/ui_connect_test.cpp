// The connect and download screens over test-set connection and download records: the size and
// time formats, the download screen's bar, estimate and lines, the awaiting texts by state and what
// hides them, the server message's lines, the auto-update notice and the mod's name.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "ui/menu_fixture.h"
#include "ui/ui_connect.h"

using namespace menutest;

namespace {

ui_connection_info_t g_connection;
ui_download_info_t g_download;

class ConnectScreenTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    g_connection = {};
    g_download = {};
    uiClient.connectionInfo = [](ui_connection_info_t *out) { *out = g_connection; };
    uiClient.downloadInfo = [](ui_download_info_t *out) { *out = g_download; };
    UI_ResetConnectScreen();
    UI_SetLoadingMap("", "");
  }
  void TearDown() override {
    UI_SetLoadingMap("", "");
    UI_ResetConnectScreen();
    MenuTest::TearDown();
  }
  static std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (const DrawRecord &r : DrawLog())
      if (r.kind == R_2D_TEXT) out.push_back(r.text);
    return out;
  }
  // The y (virtual units) of the first text that is this one, or -1.
  static float TextY(const std::string &text) {
    for (const DrawRecord &r : DrawLog())
      if (r.kind == R_2D_TEXT && r.text == text) return r.y / 2;
    return -1;
  }
  static bool Has(const std::string &text) { return TextY(text) >= 0; }
  static int Pictures() {
    int n = 0;
    for (const DrawRecord &r : DrawLog()) n += r.kind != R_2D_TEXT;
    return n;
  }
  static std::string Size(int bytes) {
    char out[64];
    UI_FormatSize(out, bytes);
    return out;
  }
  static std::string Time(int seconds) {
    char out[64];
    UI_FormatTime(out, seconds);
    return out;
  }
  void Draw() {
    ClearDrawLog();
    UI_DrawConnectScreen(0);
  }
};

}  // namespace

TEST_F(ConnectScreenTest, SizesAndTimes) {
  const std::pair<int, const char *> sizes[] = {
      {0, "0 EXE_BYTES"},          {1024, "1024 EXE_BYTES"},          {1025, "1 EXE_KILOBYTE"},
      {1048576, "1024 EXE_KILOBYTE"}, {1572864, "1.50 EXE_MEGABYTE"}, {1073741824, "1024.00 EXE_MEGABYTE"},
      {1073741825 + 536870912, "1.50 EXE_GIGABYTE"}, {2147483647, "1.99 EXE_GIGABYTE"},
  };
  for (const auto &c : sizes) EXPECT_EQ(c.second, Size(c.first)) << c.first;
  const std::pair<int, const char *> times[] = {
      {0, "0 EXE_SECONDS"},
      {60, "60 EXE_SECONDS"},
      {61, "1 EXE_MINUTES 1 EXE_SECONDS"},
      {3600, "60 EXE_MINUTES 0 EXE_SECONDS"},
      {3661, "1 EXE_HOURS 1 EXE_MINUTES"},
  };
  for (const auto &c : times) EXPECT_EQ(c.second, Time(c.first)) << c.first;
}

TEST_F(ConnectScreenTest, DownloadScreenBarLinesAndEstimate) {
  g_connection.connState = 6;
  snprintf(g_download.name, sizeof(g_download.name), "%s", "mods/x/z_mod.ff");
  // No size from the server: no bar, 0 percent, the line low on the screen until 4096 bytes came.
  g_download.received = 2000;
  Draw();
  EXPECT_EQ(3, Pictures());  // the shade bands only
  EXPECT_EQ(429, TextY("1 EXE_KILOBYTE EXE_OF 0 EXE_BYTES EXE_COPIED (0%)"));
  EXPECT_EQ(324, TextY("EXE_ESTIMATING"));
  EXPECT_TRUE(Has("mods/x/z_mod.ff"));
  EXPECT_TRUE(Has("EXE_DOWNLOADING"));
  // 4096 bytes with a start time: the short line, higher up, and the rate.
  g_download.received = 8192;
  g_download.startTime = 1000;
  uiInfoArray.realTime = 3000;
  Draw();
  EXPECT_EQ(409, TextY("(8 EXE_KILOBYTE EXE_COPIED)"));
  EXPECT_EQ(349, TextY("4 EXE_KILOBYTE/EXE_SECONDS"));
  // A total: the bar and the estimate, pulled towards 60 seconds by the ring's first contents.
  g_download.totalSize = 1024 * 1024;
  Draw();
  EXPECT_EQ(6, Pictures());
  EXPECT_EQ(409, TextY("8 EXE_KILOBYTE EXE_OF 1024 EXE_KILOBYTE EXE_COPIED (0%)"));
  // whole 256 s, sample 256 - 256 * 8 / 1024 = 254; (79 * 60 + 254) / 80 = 62.
  EXPECT_EQ(324, TextY("1 EXE_MINUTES 2 EXE_SECONDS"));
  // A total under a kilobyte with more received (a wrong size): no estimate, nothing divided by 0.
  g_download.totalSize = 1000;
  Draw();
  EXPECT_EQ(324, TextY("EXE_ESTIMATING"));
  EXPECT_EQ(409, TextY("8 EXE_KILOBYTE EXE_OF 1000 EXE_BYTES EXE_COPIED (819%)"));
  // The least total from the server and a start after the clock that makes the rate -1: no
  // estimate (the total over the rate overflowed).
  g_download.totalSize = INT_MIN;
  g_download.startTime = uiInfoArray.realTime + 8192 * 1000;
  Draw();
  EXPECT_EQ(324, TextY("EXE_ESTIMATING"));
  // Far more received than a total of one byte: the percentage passes the int range and is held at
  // its end, not turned round to the least.
  g_download.totalSize = 1;
  g_download.received = INT_MAX;
  Draw();
  EXPECT_EQ(409, TextY("1.99 EXE_GIGABYTE EXE_OF 1 EXE_BYTES EXE_COPIED (2147483647%)"));
  // A start at the clock's least and a clock at its end: about 50 days elapsed, figured without
  // wrapping to no time at all (which showed no rate).
  g_download.startTime = INT_MIN;
  uiInfoArray.realTime = INT_MAX;
  Draw();
  EXPECT_EQ(349, TextY("500 EXE_BYTES/EXE_SECONDS"));
}

TEST_F(ConnectScreenTest, AwaitingTextsByStateAndWhatHidesThem) {
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "10.0.0.1:28960");
  g_connection.connectPackets = 3;
  struct state_case_t {
    int state;
    const char *prefix;
  };
  const state_case_t cases[] = {{4, "EXE_AWAITINGCONNECTION"}, {5, "EXE_AWAITINGCHALLENGE"}, {6, "EXE_AWAITINGGAMESTATE"},
                                {7, "EXE_UPLOADINGSTATS"},     {8, "EXE_AWAITINGHOST"},     {9, "EXE_AWAITINGHOST"}};
  for (const state_case_t &c : cases) {
    g_connection.connState = c.state;
    Draw();
    const std::vector<std::string> texts = Texts();
    ASSERT_EQ(1u, texts.size()) << c.state;
    EXPECT_EQ(0u, texts[0].find(c.prefix)) << texts[0];
    EXPECT_EQ(145, TextY(texts[0]));
  }
  g_connection.connState = 10;
  Draw();
  EXPECT_TRUE(Texts().empty());
  // "localhost" hides them (no fast-file load here to reach 1.0).
  g_connection.connState = 4;
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "LocalHost");
  Draw();
  EXPECT_TRUE(Texts().empty());
  // In state 6 a download replaces the connect texts even while a loading map hides the dots.
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "far");
  UI_SetLoadingMap("mp_far", "war");
  g_connection.connState = 6;
  snprintf(g_download.name, sizeof(g_download.name), "%s", "file.ff");
  Draw();
  EXPECT_TRUE(Has("EXE_DOWNLOADING"));
  EXPECT_FALSE(Has("EXE_AWAITINGGAMESTATE"));
  // A web download draws the download screen in any state, alone.
  g_connection.connState = 0;
  g_download.webDownload = true;
  Draw();
  EXPECT_TRUE(Has("EXE_DOWNLOADING"));
}

TEST_F(ConnectScreenTest, MessageLinesUpdaterAndMod) {
  g_connection.connState = 4;
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "localhost");
  struct message_case_t {
    std::string message;
    std::vector<std::string> lines;
  };
  const std::string a59(59, 'a'), a100(100, 'a');
  const std::string space30 = std::string(30, 'b') + " " + std::string(20, 'c');
  const std::string space41 = std::string(41, 'd') + " " + std::string(10, 'e');
  const message_case_t cases[] = {
      {a59, {a59}},
      {a100, {std::string(59, 'a'), std::string(41, 'a')}},
      {space30, {space30}},
      {space41, {std::string(41, 'd') + " ", std::string(10, 'e')}},
  };
  for (const message_case_t &c : cases) {
    snprintf(g_connection.message, sizeof(g_connection.message), "%s", c.message.c_str());
    Draw();
    EXPECT_EQ(c.lines, Texts()) << c.message;
    for (size_t n = 0; n < c.lines.size(); ++n) EXPECT_EQ(299 + 22 * static_cast<int>(n), TextY(c.lines[n]));
  }
  // A message filling its whole field is read only up to it.
  memset(g_connection.message, 'm', sizeof(g_connection.message));
  Draw();
  EXPECT_EQ(18u, Texts().size());  // 1023 characters: 17 lines of 59 and one of 20
  g_connection.message[0] = 0;

  // The auto-updater's notice instead of the dots; the update version while it downloads.
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "auto-updater");
  Draw();
  ASSERT_EQ(1u, Texts().size());
  EXPECT_EQ(55, TextY(Texts()[0]));
  EXPECT_EQ(0u, Texts()[0].find("EXE_CONNECTINGTO"));

  // Loading states name the mod behind its "mods/" prefix.
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "far");
  g_connection.connState = 8;
  if (Dvar_FindVar("fs_game")) Dvar_SetStringByName("fs_game", "mods/mymod");
  else Dvar_RegisterString("fs_game", "mods/mymod", 0, "test");
  Draw();
  EXPECT_EQ(175, TextY("Mod: mymod"));
  Dvar_SetStringByName("fs_game", "");
}

// The awaiting and updater texts are the translations with their numbers and names filled in.
TEST_F(ConnectScreenTest, TextsWithArgumentsAreTranslatedFirst) {
  const std::string strings =
      vkfixture::ReadWholeFile(std::string(VK_SOURCE_DIR) + "/content/localized_english/localizedstrings/exe.str");
  ASSERT_FALSE(strings.empty());
  vkfixture::WriteFile(box_.base + "/main/english/localizedstrings/exe.str", strings);
  Loc_ClearStrings();
  ASSERT_EQ(Loc_LoadStringFile("localizedstrings/exe.str", false), nullptr);
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "10.0.0.1:28960");
  g_connection.connectPackets = 3;
  struct translated_case_t {
    int state;
    const char *prefix;
  };
  for (const translated_case_t &c : {translated_case_t{4, "Awaiting connection...3"},
                                     translated_case_t{5, "Awaiting challenge...3"}}) {
    g_connection.connState = c.state;
    Draw();
    ASSERT_EQ(1u, Texts().size()) << c.state;
    EXPECT_EQ(0u, Texts()[0].find(c.prefix)) << Texts()[0];
  }
  snprintf(g_connection.serverName, sizeof(g_connection.serverName), "%s", "Auto-Updater");
  Draw();
  ASSERT_EQ(1u, Texts().size());
  EXPECT_EQ("Connecting to Auto-Updater", Texts()[0]);
}
