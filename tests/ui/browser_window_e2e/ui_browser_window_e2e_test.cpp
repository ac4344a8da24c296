// The server browser in a real vkgame client's window: a dedicated server on the demo map with three
// bots listens on one of the four ports the local scan asks; the client, drawing on the machine's
// Vulkan driver (the software one under CI) on a private X server, is driven by the X server's own
// pointer. Join on the main menu opens the browser, whose refresh lists the server: its row's host
// name shows in the window, read back through the X server. A click selects the row, the status
// button fills the status list, and Join connects: the server prints the client coming in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"

namespace {
namespace fs = std::filesystem;
using vkfixture::RunningGame;
using vkfixture::VirtualDisplay;

struct Box {
  int x, y, w, h;  // in the window, which is 640 x 480 virtual units
};

int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }
// The lists' light grey texts over the browser's near-black backdrop (glyph cores and most of their
// smoothed edges).
bool IsLightText(uint32_t c) { return Red(c) > 110 && Green(c) > 110 && Blue(c) > 110; }
int LightPixels(const std::vector<uint32_t> &pixels) {
  int count = 0;
  for (uint32_t c : pixels) count += IsLightText(c) ? 1 : 0;
  return count;
}
// The blue body of the dedicated server's tower (the kind this server reports).
bool IsTowerBlue(uint32_t c) { return Blue(c) > 140 && Blue(c) > Red(c) + 80 && Blue(c) > Green(c) + 50; }
int TowerPixels(const std::vector<uint32_t> &pixels) {
  int count = 0;
  for (uint32_t c : pixels) count += IsTowerBlue(c) ? 1 : 0;
  return count;
}
// The bands of a box's rows (`rowHeight` pixels each, `width` wide) with text in them.
int RowsWithText(const std::vector<uint32_t> &pixels, int width, int rowHeight) {
  const int rows = static_cast<int>(pixels.size()) / width / rowHeight;
  int shown = 0;
  for (int row = 0; row < rows; ++row) {
    int light = 0;
    for (int i = row * rowHeight * width; i < (row + 1) * rowHeight * width; ++i) light += IsLightText(pixels[i]) ? 1 : 0;
    shown += light > 10 ? 1 : 0;
  }
  return shown;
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

class BrowserWindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk_ui_browser_window_XXXXXX";
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // Asks the client's console for a dvar until it has the value (each answer passes a frame).
  bool DvarBecomes(const std::string &name, const std::string &value, int timeoutMs = 60000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const std::string answer = "\"" + name + "\" is: \"" + value + "\"";
    while (std::chrono::steady_clock::now() < end) {
      const size_t from = client_->Output().size();
      client_->Console(name);
      for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const std::string out = client_->Output();
        if (out.size() > from && out.find(answer, from) != std::string::npos) return true;
      }
    }
    return false;
  }
  // Lets at least one client frame pass: a console answer comes from the frame's command buffer.
  void Frame() const {
    const size_t from = client_->Output().size();
    client_->Console("ui_multiplayer");
    for (int i = 0; i < 400; ++i) {
      const std::string out = client_->Output();
      if (out.size() > from && out.find("\"ui_multiplayer\" is:", from) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  void Click(int x, int y) {
    display_.WindowOrigin(640, 480, &left_, &top_);
    display_.MovePointer(left_ + x, top_ + y);
    Frame();
    display_.Click();
    Frame();
  }
  // Reads a box until `done` holds for its pixels or two minutes pass (a software driver on a loaded
  // machine draws slowly); the last pixels read, empty when the screen cannot be read.
  template <typename Done>
  std::vector<uint32_t> ReadUntil(const Box &box, Done done) {
    return ReadUntil(box, done, [] {});
  }
  // The same, running `between` between looks.
  template <typename Done, typename Between>
  std::vector<uint32_t> ReadUntil(const Box &box, Done done, Between between) {
    std::vector<uint32_t> pixels;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      if (!display_.ReadPixels(left_ + box.x, top_ + box.y, box.w, box.h, &pixels)) return {};
      if (done(pixels)) break;
      between();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    return pixels;
  }

  VirtualDisplay display_{"640x480x24"};
  fs::path root_;
  std::unique_ptr<RunningGame> server_, client_;
  int left_ = 0, top_ = 0;
};

TEST_F(BrowserWindowEndToEnd, TheBrowserListsTheLocalServerAndJoinsItByPointer) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  if (VirtualDisplay::FindXvfb().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed (package xvfb)");
  if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  ASSERT_FALSE(display_.Display().empty()) << "Xvfb did not start";
  ASSERT_FALSE(root_.empty());
  fs::create_directories(root_ / "server");
  fs::create_directories(root_ / "client");
  // The first of the scan's four ports; a taken one moves the server on to the next.
  server_ = std::make_unique<RunningGame>(
      VK_GAME_BINARY, root_ / "server",
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set demo_bots 3 "
      "+set sv_hostname BrowserBox +set net_port 28960 +map mp_demo");
  ASSERT_TRUE(server_->WaitForOutput("Server: mp_demo\n", 30000)) << server_->Output();
  // The bots join a second into the level.
  auto botsIn = [this] {
    const std::string out = server_->Output();
    int count = 0;
    for (size_t at = out.find("CS_CONNECTED for bot"); at != std::string::npos; at = out.find("CS_CONNECTED for bot", at + 1))
      ++count;
    return count;
  };
  for (int tries = 0; tries < 300 && botsIn() < 3; ++tries) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(botsIn(), 3) << server_->Output();
  const int port = server_->port();
  if (port < 28960 || port > 28963) GTEST_SKIP() << "the local scan's four ports are taken (server on " << port << ")";

  client_ = std::make_unique<RunningGame>(VK_GAME_BINARY, root_ / "client",
                                          "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Watcher +set ui_netSource 0",
                                          RunningGame::Role::DeviceClient, display_.Display());
  ASSERT_TRUE(client_->WaitForOutput("Main window opened (640x480", 60000)) << client_->Output();
  if (client_->Output().find("the renderer draws nothing") != std::string::npos)
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  ASSERT_TRUE(DvarBecomes("ui_menuOpen", "1")) << client_->Output();
  ASSERT_TRUE(display_.SettledWindowOrigin(640, 480, [this] { Frame(); }, &left_, &top_))
      << "the window did not settle";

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
  Click(150, kRowY);
  Click(kStatusX, kButtonY);
  const std::vector<uint32_t> status =
      ReadUntil(kStatusList, [](const auto &p) { return RowsWithText(p, kStatusList.w, 14) >= 8; });
  EXPECT_EQ(RowsWithText(status, kStatusList.w, 14), 8) << "the status list\n" << client_->Output();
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
  EXPECT_GT(LightPixels(status), 200) << "the status list stayed empty\n" << client_->Output();

  // Join connects to the listed server.
  Click(kJoinX, kButtonY);
  EXPECT_TRUE(server_->WaitForOutput("Going from CS_FREE to CS_CONNECTED for Watcher", 60000))
      << server_->Output() << "\n" << client_->Output();
  EXPECT_EQ(client_->Quit(30000), 0);
  // The selected server's level shot and the list's hardware icons are the content's own pictures.
  const std::string out = client_->Output();
  EXPECT_EQ(out.find("find material 'levelshots/"), std::string::npos) << out;
  EXPECT_EQ(out.find("find material 'server_hardware_"), std::string::npos) << out;
}

}  // namespace
