#pragma once
// The project's menus in a real vkgame client's window: a private X server, a client drawing on the
// machine's Vulkan driver (the software one under CI) there, driven by the X server's own pointer
// and keys, its window read back through the X server, its dvars read through its console.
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

namespace vkfixture {

struct Box {
  int x, y, w, h;  // in the window, which is 640 x 480 virtual units
};

inline int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
inline int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
inline int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }
// The menus' light grey texts over their near-black backdrops (glyph cores and most of their
// smoothed edges).
inline bool IsLightText(uint32_t c) { return Red(c) > 110 && Green(c) > 110 && Blue(c) > 110; }
inline int LightPixels(const std::vector<uint32_t> &pixels) {
  int count = 0;
  for (uint32_t c : pixels) count += IsLightText(c) ? 1 : 0;
  return count;
}
// The bands of a box's rows (`rowHeight` pixels each, `width` wide) with text in them.
inline int RowsWithText(const std::vector<uint32_t> &pixels, int width, int rowHeight) {
  const int rows = static_cast<int>(pixels.size()) / width / rowHeight;
  int shown = 0;
  for (int row = 0; row < rows; ++row) {
    int light = 0;
    for (int i = row * rowHeight * width; i < (row + 1) * rowHeight * width; ++i) light += IsLightText(pixels[i]) ? 1 : 0;
    shown += light > 10 ? 1 : 0;
  }
  return shown;
}

class MenuWindowTest : public ::testing::Test {
 protected:
  // False (the test then skipped or failed) when the machine cannot run a windowed client.
  static bool CanRun() {
    if (!Gpu_VulkanBuilt()) [] { VK_NO_VULKAN_DEVICE("built without the Vulkan backend"); }();
    else if (VirtualDisplay::FindXvfb().empty()) [] { VK_NO_VULKAN_DEVICE("Xvfb is not installed (package xvfb)"); }();
    else if (!VirtualDisplay::HasInput()) [] { GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)"; }();
    return !testing::Test::IsSkipped() && !testing::Test::HasFailure();
  }
  // Starts the client in root/client with the extra command-line words and waits for its main menu
  // and a window that stays put; false when it cannot go on.
  bool StartClient(const std::string &args) {
    EXPECT_FALSE(display_.Display().empty()) << "Xvfb did not start";
    EXPECT_FALSE(root_.empty());
    if (display_.Display().empty() || root_.empty()) return false;
    std::filesystem::create_directories(root_ / "client");
    client_ = std::make_unique<RunningGame>(VK_GAME_BINARY, root_ / "client",
                                            "+set useFastFile 0 +set com_startupIntroPlayed 1 " + args,
                                            RunningGame::Role::DeviceClient, display_.Display());
    if (!client_->WaitForOutput("Main window opened (640x480", 60000)) {
      ADD_FAILURE() << client_->Output();
      return false;
    }
    if (client_->Output().find("the renderer draws nothing") != std::string::npos) {
      [] { VK_NO_VULKAN_DEVICE("the game found no Vulkan device"); }();
      return false;
    }
    if (!DvarBecomes("ui_menuOpen", "1")) {
      ADD_FAILURE() << client_->Output();
      return false;
    }
    const bool settled = display_.SettledWindowOrigin(640, 480, [this] { Frame(); }, &left_, &top_);
    EXPECT_TRUE(settled) << "the window did not settle";
    return settled;
  }
  void SetUp() override {
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk_ui_window_XXXXXX";
    if (mkdtemp(pattern.data())) root_ = pattern;
  }
  void TearDown() override {
    client_.reset();
    server_.reset();
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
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
  std::filesystem::path root_;
  std::unique_ptr<RunningGame> server_, client_;
  int left_ = 0, top_ = 0;
};

}  // namespace vkfixture
