#pragma once
// The HUD on screen: a private X server, a dedicated server on the demo map with bots in a game
// type the test writes, and a vkgame client that joins it in a 640 x 480 window there, drawing on
// the machine's Vulkan driver (the software one under CI). The HUD is read back through the X
// server. The command line asks for the world's scene off (a cheat); a client that keeps it on
// draws the HUD over the world, so a test compares its frames rather than colours against black.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"

namespace vkfixture {

inline int PixelRed(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int PixelGreen(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int PixelBlue(uint32_t c) { return static_cast<int>(c & 0xFF); }

// A box of the window in its pixels (the window's 640 x 480 are the virtual screen's units).
struct WindowBox {
  int x, y, w, h;
};

class WindowedGameTest : public ::testing::Test {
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
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
  }

  // Starts the server with the game type (named gameType, the script's text) and the bots, then the
  // client, and waits until the client plays and its window stays put. False when the test cannot
  // go on (it is then skipped or failed).
  bool StartGames(const std::string &gameType, const std::string &script, int bots) {
    if (!Gpu_VulkanBuilt()) NoDevice("built without the Vulkan backend");
    else if (VirtualDisplay::FindXvfb().empty()) NoDevice("Xvfb is not installed (package xvfb)");
    if (testing::Test::IsSkipped() || testing::Test::HasFailure()) return false;
    EXPECT_FALSE(display_.Display().empty()) << "Xvfb did not start";
    EXPECT_FALSE(root_.empty());
    if (display_.Display().empty() || root_.empty()) return false;
    const std::filesystem::path scripts = root_ / "server" / "main" / "maps" / "mp" / "gametypes";
    std::filesystem::create_directories(scripts);
    std::filesystem::create_directories(root_ / "client");
    std::ofstream(scripts / (gameType + ".gsc")) << script;
    server_ = std::make_unique<RunningGame>(
        VK_GAME_BINARY, root_ / "server",
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set g_gametype " + gameType +
            " +set demo_bots " + std::to_string(bots) + " +set sv_cheats 1 +map mp_demo");
    if (!server_->WaitForOutput("Server: mp_demo\n", 30000)) {
      ADD_FAILURE() << server_->Output();
      return false;
    }
    client_ = std::make_unique<RunningGame>(
        VK_GAME_BINARY, root_ / "client",
        "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Watcher +set r_norefresh 1 "
        "+connect 127.0.0.1:" +
            std::to_string(server_->port()),
        RunningGame::Role::DeviceClient, display_.Display());
    if (!client_->WaitForOutput("Main window opened (640x480", 60000)) {
      ADD_FAILURE() << client_->Output();
      return false;
    }
    if (client_->Output().find("the renderer draws nothing") != std::string::npos) {
      NoDevice("the game found no Vulkan device");
      return false;
    }
    bool active = false;
    for (int i = 0; i < 240 && !active; ++i) {
      const size_t from = client_->Output().size();
      client_->Console("clientinfo");
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      active = client_->Output().find("state: 10\n", from) != std::string::npos;
    }
    if (!active) {
      ADD_FAILURE() << client_->Output();
      return false;
    }
    const bool settled = display_.SettledWindowOrigin(
        640, 480, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, &left_, &top_);
    EXPECT_TRUE(settled) << "the window did not settle";
    return settled;
  }

  // Reads a box until `done` holds for its pixels or two minutes pass (frames come slowly from a
  // software driver on a loaded machine), running `between` between looks; the last pixels read
  // (empty when the screen cannot be read).
  template <typename Done, typename Between>
  std::vector<uint32_t> ReadUntil(const WindowBox &box, Done done, Between between) {
    std::vector<uint32_t> pixels;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
      if (!display_.ReadPixels(left_ + box.x, top_ + box.y, box.w, box.h, &pixels)) {
        pixels.clear();
        break;
      }
      if (done(pixels)) break;
      between();
    }
    return pixels;
  }
  template <typename Done>
  std::vector<uint32_t> ReadUntil(const WindowBox &box, Done done) {
    return ReadUntil(box, done, [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); });
  }

  VirtualDisplay display_{"640x480x24"};
  std::filesystem::path root_;
  std::unique_ptr<RunningGame> server_, client_;
  int left_ = 0, top_ = 0;

 private:
  static void NoDevice(const char *why) {
    // The macro's skip or failure ends only this helper; StartGames reports it to the caller.
    [why] { VK_NO_VULKAN_DEVICE(why); }();
  }
};

}  // namespace vkfixture
