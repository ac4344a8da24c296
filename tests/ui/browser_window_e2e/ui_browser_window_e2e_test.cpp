// The server browser in a real vkgame client's window: a dedicated server on the demo map with three
// bots listens on one of the four ports the local scan asks; the client, drawing on the machine's
// Vulkan driver (the software one under CI) on a private X server, is driven by the X server's own
// pointer. Join on the main menu opens the browser, whose refresh lists the server: its row's host
// name shows in the window, read back through the X server. A click selects the row, the status
// button fills the status list, and Join connects: the server prints the client coming in.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_window_fixture.h"

namespace {
namespace fs = std::filesystem;
using namespace vkfixture;

// The blue body of the dedicated server's tower (the kind this server reports).
bool IsTowerBlue(uint32_t c) { return Blue(c) > 140 && Blue(c) > Red(c) + 80 && Blue(c) > Green(c) + 50; }
int TowerPixels(const std::vector<uint32_t> &pixels) {
  int count = 0;
  for (uint32_t c : pixels) count += IsTowerBlue(c) ? 1 : 0;
  return count;
}
// The browser's layout (joinserver.menu): the server list from (20, 90), 18 units a row, the host
// name column 220 wide from x 52; the status list below it (its scroll bar left out); the buttons along y 430.
const Box kFirstRowHostName{52, 92, 220, 18};
const Box kFirstRowIcon{34, 92, 16, 18};
const Box kStatusList{22, 302, 560, 116};  // without its scroll bar
const Box kStatusScoreAndPing{222, 302, 116, 112};
constexpr int kRowY = 92 + 9, kButtonY = 443;
constexpr int kStatusX = 195, kJoinX = 435;
// The main menu's Join button.
constexpr int kMainJoinX = 320, kMainJoinY = 215;
constexpr int kFavoriteX = 315;

class BrowserWindowEndToEnd : public MenuWindowTest {
 protected:
  // The dedicated server on the demo map with its three bots in; its port, or 0 when it cannot go
  // on (the test then failed). It is hardcore, which no other test's server is, and the cases' own
  // servers differ in their killcam setting, so a browser filtering on both lists only its own.
  int StartServerWithBots(bool killcam) {
    fs::create_directories(root_ / "server");
    // The first of the scan's four ports; a taken one moves the server on to the next.
    server_ = std::make_unique<RunningGame>(
        VK_GAME_BINARY, root_ / "server",
        std::string("+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set demo_bots 3 "
                    "+set sv_hostname BrowserBox +set scr_hardcore 1 +set scr_killcam ") +
            (killcam ? "1" : "0") + " +set net_port 28960 +map mp_demo");
    if (!server_->WaitForOutput("Server: mp_demo\n", 30000)) {
      ADD_FAILURE() << server_->Output();
      return 0;
    }
    // The bots join a second into the level.
    auto botsIn = [this] {
      const std::string out = server_->Output();
      int count = 0;
      for (size_t at = out.find("CS_CONNECTED for bot"); at != std::string::npos;
           at = out.find("CS_CONNECTED for bot", at + 1))
        ++count;
      return count;
    };
    for (int tries = 0; tries < 300 && botsIn() < 3; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(botsIn(), 3) << server_->Output();
    return botsIn() == 3 ? server_->port() : 0;
  }
};

TEST_F(BrowserWindowEndToEnd, TheBrowserListsTheLocalServerAndJoinsItByPointer) {
  if (!CanRun()) return;
  ASSERT_FALSE(root_.empty());
  const int port = StartServerWithBots(false);
  ASSERT_NE(port, 0);
  if (port < 28960 || port > 28963) GTEST_SKIP() << "the local scan's four ports are taken (server on " << port << ")";

  // Other servers on the scanned ports are hidden by the filters: ours stays the list's only row.
  if (!StartClient("+set name Watcher +set ui_netSource 0 +set ui_browserShowEmpty 0 +set ui_browserHardcore 1 +set ui_browserKillcam 0")) return;

  // Join on the main menu opens the browser, which starts a refresh of the local network.
  Click(kMainJoinX, kMainJoinY);
  ASSERT_TRUE(DvarBecomes("ui_joinOpen", "1")) << client_->Output();
  // The server's row: its host name in the first row's host-name cell.
  const std::vector<uint32_t> row = ReadUntil(kFirstRowHostName, [](const auto &p) { return LightPixels(p) > 40; });
  ASSERT_FALSE(row.empty()) << "the window could not be read";
  ASSERT_GT(LightPixels(row), 40) << "no server listed\n" << client_->Output();
  // Its hardware icon (a dedicated server's tower) in the cell before the host name.
  const std::vector<uint32_t> icon = ReadUntil(kFirstRowIcon, [](const auto &p) { return TowerPixels(p) > 20; });
  EXPECT_GT(TowerPixels(icon), 20) << "the hardware icon\n" << client_->Output();

  // The row selected, the status button asks for the server's status: its lines (settings, then
  // the players) fill the list's eight rows; the selected row, no longer focused, still shows.
  // A loaded machine may answer late, after the request gave up, or miss a click: the row and the
  // button are pressed again now and then until the lines show.
  Click(150, kRowY);
  Click(kStatusX, kButtonY);
  int looks = 0;
  const std::vector<uint32_t> status = ReadUntil(
      kStatusList, [](const auto &p) { return RowsWithText(p, kStatusList.w, 14) >= 8; },
      [&] {
        if (++looks % 20 != 0) return;
        Click(150, kRowY);
        Click(kStatusX, kButtonY);
      });
  ASSERT_EQ(RowsWithText(status, kStatusList.w, 14), 8) << "the status list\n" << client_->Output();
  EXPECT_GT(LightPixels(ReadUntil(kFirstRowHostName, [](const auto &p) { return LightPixels(p) > 40; })), 40)
      << "the selected row";
  // The wheel over the status list (the pointer clear of the columns read) moves its view to the
  // end: the players' header and the three bots, the only rows with text in the score and ping
  // columns.
  display_.MovePointer(left_ + 500, top_ + 360);
  const std::vector<uint32_t> players = ReadUntil(
      kStatusScoreAndPing, [](const auto &p) { return RowsWithText(p, kStatusScoreAndPing.w, 14) == 4; },
      [this] {
        display_.Click(5);
        Frame();
      });
  EXPECT_EQ(RowsWithText(players, kStatusScoreAndPing.w, 14), 4) << "the players' rows";

  // Join connects to the selected server. A click a slow client missed starts no connect (the
  // client prints where the address resolved when it does), nor does one after another server's
  // late answer changed the list and dropped the selection: the row is clicked and the button
  // pressed again then.
  std::string resolved;
  for (int tries = 0; tries < 4 && resolved.empty(); ++tries) {
    const size_t from = client_->Output().size();
    if (tries > 0) Click(150, kRowY);
    Click(kJoinX, kButtonY);
    for (int i = 0; i < 150 && resolved.empty(); ++i) {
      const std::string out = client_->Output();
      const size_t at = out.find(" resolved to ", from);
      const size_t end = at == std::string::npos ? at : out.find('\n', at);
      if (end != std::string::npos) resolved = out.substr(at, end + 1 - at);
      else std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // Another test's server with players, answering the scan at the same time, may hold the first row:
  // the machine, not the browser, decides then.
  const std::string ours = ":" + std::to_string(port) + "\n";
  if (!resolved.empty() &&
      (resolved.size() < ours.size() || resolved.compare(resolved.size() - ours.size(), ours.size(), ours) != 0))
    GTEST_SKIP() << "another server with players holds the first row" << resolved;
  EXPECT_TRUE(server_->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Watcher", 60000))
      << server_->Output() << "\n" << client_->Output();
  EXPECT_EQ(client_->Quit(30000), 0);
  // The selected server's level shot and the list's hardware icons are the content's own pictures.
  const std::string out = client_->Output();
  EXPECT_EQ(out.find("find material 'levelshots/"), std::string::npos) << out;
  EXPECT_EQ(out.find("find material 'server_hardware_"), std::string::npos) << out;
}

// A favourite outlives the client: added from the local list's row, it goes into the cache file the
// client writes as it quits, and the next run's favourites source lists it (the server answering
// its ping fills the row).
TEST_F(BrowserWindowEndToEnd, AFavouriteStaysInTheFavouritesSourceAcrossARestart) {
  if (!CanRun()) return;
  ASSERT_FALSE(root_.empty());
  const int port = StartServerWithBots(true);
  ASSERT_NE(port, 0);
  if (port < 28960 || port > 28963) GTEST_SKIP() << "the local scan's four ports are taken (server on " << port << ")";
  if (!StartClient("+set name Watcher +set ui_netSource 0 +set ui_browserShowEmpty 0 +set ui_browserHardcore 1 +set ui_browserKillcam 1")) return;
  Click(kMainJoinX, kMainJoinY);
  ASSERT_TRUE(DvarBecomes("ui_joinOpen", "1")) << client_->Output();
  const std::vector<uint32_t> row = ReadUntil(kFirstRowHostName, [](const auto &p) { return LightPixels(p) > 40; });
  ASSERT_FALSE(row.empty()) << "the window could not be read";
  ASSERT_GT(LightPixels(row), 40) << "no server listed\n" << client_->Output();

  // The row selected, the favourite button adds it (both clicked again when a slow client missed
  // them or another server's late answer dropped the selection).
  bool added = false;
  for (int tries = 0; tries < 4 && !added; ++tries) {
    Click(150, kRowY);
    Click(kFavoriteX, kButtonY);
    added = DvarBecomes("ui_favorite_message", "@EXE_FAVORITEADDED", 15000);
  }
  ASSERT_TRUE(added) << client_->Output();
  ASSERT_EQ(client_->Quit(30000), 0);
  bool cacheWritten = false;
  std::error_code ignored;
  for (const auto &entry : fs::recursive_directory_iterator(root_ / "client", ignored))
    cacheWritten = cacheWritten || entry.path().filename() == "servercache.dat";
  ASSERT_TRUE(cacheWritten) << "no server cache written\n" << client_->Output();

  // The next run, on the favourites source (which holds only what was added), lists it.
  if (!StartClient("+set name Watcher +set ui_netSource 2")) return;
  Click(kMainJoinX, kMainJoinY);
  ASSERT_TRUE(DvarBecomes("ui_joinOpen", "1")) << client_->Output();
  ASSERT_TRUE(DvarBecomes("ui_netSource", "2")) << client_->Output();
  const std::vector<uint32_t> favourite =
      ReadUntil(kFirstRowHostName, [](const auto &p) { return LightPixels(p) > 40; });
  EXPECT_GT(LightPixels(favourite), 40) << "the favourite is not listed\n" << client_->Output();
  EXPECT_EQ(client_->Quit(30000), 0);
}

}  // namespace
