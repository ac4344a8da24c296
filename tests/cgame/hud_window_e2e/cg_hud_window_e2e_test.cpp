// The HUD on screen end to end: a vkgame client in a window of a private X server, drawing on the
// machine's Vulkan driver (the software one under CI), joins a dedicated server on the demo map
// with three bots, in a game type of the test's own that gives each spawned player a count-down
// timer and a labelled value. Read back through the X server, the timer's text changes as it
// counts down beside the filled label, the compass shows the map's top view with the player's
// arrow and the bots' pings, the weapon corner the counter's rounds (fewer after a burst), and the
// held scoreboard one row a player.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"

namespace {
namespace fs = std::filesystem;

// Free-for-all with a timer and a labelled value on every spawn.
constexpr const char *kGameType = R"(main()
{
	maps\mp\gametypes\dm::main();
	level.gametype = "hudtest";
	level.onSpawned = ::onSpawned;
}

onSpawned()
{
	self maps\mp\gametypes\_loadout::giveLoadout();
	timer = newClientHudElem( self );
	timer.x = 20;
	timer.y = 100;
	timer.fontscale = 2;
	timer setTimer( 30 );
	value = newClientHudElem( self );
	value.x = 20;
	value.y = 160;
	value.fontscale = 2;
	value.label = &"HUDTEST score &&1 points";
	value setValue( 5 );
}
)";
using vkfixture::RunningGame;
using vkfixture::VirtualDisplay;

int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

// A box of the window, which is 640 x 480 virtual units on a 640 x 480 screen; the boxes keep
// clear of the bottom edge, as the window may stand a little off the screen's corner.
struct Box {
  int x, y, w, h;
};

// The map picture's lit ground (any colour clearly above black).
bool IsLit(uint32_t c) { return Red(c) + Green(c) + Blue(c) > 90; }
// An enemy's ping: strong red.
bool IsEnemyPing(uint32_t c) { return Red(c) > 170 && Green(c) < 110 && Blue(c) < 110; }
// The HUD elements' white text.
bool IsText(uint32_t c) { return Red(c) > 160 && Green(c) > 160 && Blue(c) > 160; }
// The player's own arrow: yellow.
bool IsPlayerArrow(uint32_t c) { return Red(c) > 200 && Green(c) > 170 && Blue(c) < 120; }
// The clip's rounds: brass.
bool IsRound(uint32_t c) { return Red(c) > 150 && Green(c) > 110 && Blue(c) < 140 && Red(c) > Blue(c) + 50; }

int CountOf(const std::vector<uint32_t> &pixels, bool (*test)(uint32_t)) {
  int n = 0;
  for (uint32_t c : pixels) n += test(c) ? 1 : 0;
  return n;
}

// The separate bright bands down a box: rows where most pixels are lit, apart by unlit rows.
int BrightBands(const std::vector<uint32_t> &pixels, const Box &box) {
  int bands = 0;
  bool inBand = false;
  for (int y = 0; y < box.h; ++y) {
    int lit = 0;
    for (int x = 0; x < box.w; ++x) lit += Red(pixels[y * box.w + x]) > 200 && Green(pixels[y * box.w + x]) > 200;
    const bool bright = lit > box.w / 2;
    if (bright && !inBand) ++bands;
    inBand = bright;
  }
  return bands;
}

class HudWindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk_hud_window_XXXXXX";
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }
  // Reads a box until `done` holds for its pixels or two minutes pass (frames come slowly from a
  // software driver on a loaded machine), pressing a key that wakes the HUD's corners between
  // looks; the last pixels read.
  template <typename F>
  std::vector<uint32_t> ReadUntil(const Box &box, F done) {
    std::vector<uint32_t> pixels;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      if (!display_.ReadPixels(left_ + box.x, top_ + box.y, box.w, box.h, &pixels)) {
        pixels.clear();
        break;
      }
      if (done(pixels)) break;
      client_->Console("+activate");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      client_->Console("-activate");
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return pixels;
  }

  VirtualDisplay display_{"640x480x24"};
  fs::path root_;
  std::unique_ptr<RunningGame> server_, client_;
  int left_ = 0, top_ = 0;
};

TEST_F(HudWindowEndToEnd, TheCompassTheAmmoCounterAndTheScoreboardShowOnScreen) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  if (VirtualDisplay::FindXvfb().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed (package xvfb)");
  ASSERT_FALSE(display_.Display().empty()) << "Xvfb did not start";
  ASSERT_FALSE(root_.empty());
  const fs::path scripts = root_ / "server" / "main" / "maps" / "mp" / "gametypes";
  fs::create_directories(scripts);
  fs::create_directories(root_ / "client");
  std::ofstream(scripts / "hudtest.gsc") << kGameType;
  server_ = std::make_unique<RunningGame>(VK_GAME_BINARY, root_ / "server",
                                          "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 "
                                          "+set g_gametype hudtest +set demo_bots 3 +devmap mp_demo");
  ASSERT_TRUE(server_->WaitForOutput("Server: mp_demo\n", 30000)) << server_->Output();
  client_ = std::make_unique<RunningGame>(
      VK_GAME_BINARY, root_ / "client",
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Watcher "
      "+connect 127.0.0.1:" +
          std::to_string(server_->port()),
      RunningGame::Role::DeviceClient, display_.Display());
  ASSERT_TRUE(client_->WaitForOutput("Main window opened (640x480", 60000)) << client_->Output();
  if (client_->Output().find("the renderer draws nothing") != std::string::npos)
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  bool active = false;
  for (int i = 0; i < 240 && !active; ++i) {
    const size_t from = client_->Output().size();
    client_->Console("clientinfo");
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    active = client_->Output().find("state: 10\n", from) != std::string::npos;
  }
  ASSERT_TRUE(active) << client_->Output();
  // The HUD's colours are read over the clear colour: the world's scene stays off (a cheat, which
  // the server's development map allows once the client is in).
  client_->Console("set r_norefresh 1");
  ASSERT_TRUE(display_.SettledWindowOrigin(
      640, 480, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, &left_, &top_))
      << "the window did not settle";

  // The timer's text, whose pixels change as it counts down, and the label's filled text.
  const Box timer{10, 90, 200, 44}, label{10, 150, 420, 44};
  const std::vector<uint32_t> first = ReadUntil(timer, [](const std::vector<uint32_t> &p) { return CountOf(p, IsText) > 20; });
  ASSERT_FALSE(first.empty()) << "the window at " << left_ << "," << top_ << " could not be read";
  EXPECT_GT(CountOf(first, IsText), 20) << "the timer's text";
  const std::vector<uint32_t> later = ReadUntil(timer, [&](const std::vector<uint32_t> &p) {
    return CountOf(p, IsText) > 20 && p != first;
  });
  EXPECT_NE(later, first) << "the timer did not count down";
  const std::vector<uint32_t> filled =
      ReadUntil(label, [](const std::vector<uint32_t> &p) { return CountOf(p, IsText) > 100; });
  EXPECT_GT(CountOf(filled, IsText), 100) << "the label's text";

  // The compass in the lower left: the map's top view and the pings of the bots (enemies of a
  // free-for-all) the snapshots carry.
  const Box compass{20, 350, 104, 96};
  const std::vector<uint32_t> map = ReadUntil(compass, [](const std::vector<uint32_t> &p) {
    return CountOf(p, IsLit) > static_cast<int>(p.size()) / 3 && CountOf(p, IsEnemyPing) > 4 &&
           CountOf(p, IsPlayerArrow) > 20;
  });
  ASSERT_FALSE(map.empty());
  EXPECT_GT(CountOf(map, IsLit), static_cast<int>(map.size()) / 3) << "the compass map";
  EXPECT_GT(CountOf(map, IsEnemyPing), 4) << "the bots' pings";
  EXPECT_GT(CountOf(map, IsPlayerArrow), 20) << "the player's arrow";

  // The weapon corner in the lower right: a shot wakes it and the clip's rounds show.
  client_->Console("+attack");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  client_->Console("-attack");
  const Box rounds{440, 405, 140, 18};
  const std::vector<uint32_t> clip =
      ReadUntil(rounds, [](const std::vector<uint32_t> &p) { return CountOf(p, IsRound) > 40; });
  EXPECT_GT(CountOf(clip, IsRound), 40) << "the clip's rounds";
  // A burst spends rounds from the clip the counter shows.
  const int before = CountOf(clip, IsRound);
  client_->Console("+attack");
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  client_->Console("-attack");
  const std::vector<uint32_t> spent =
      ReadUntil(rounds, [&](const std::vector<uint32_t> &p) { return CountOf(p, IsRound) < before; });
  EXPECT_LT(CountOf(spent, IsRound), before) << "the clip did not drop";

  // The scoreboard held open: a row for each of the four players below the column titles.
  client_->Console("+scores");
  const Box rows{100, 112, 400, 76};
  const std::vector<uint32_t> board =
      ReadUntil(rows, [&](const std::vector<uint32_t> &p) { return BrightBands(p, rows) == 4; });
  EXPECT_EQ(BrightBands(board, rows), 4) << "the scoreboard's rows";
  client_->Console("-scores");
  EXPECT_EQ(client_->Quit(60000), 0) << client_->Output();
}

}  // namespace
