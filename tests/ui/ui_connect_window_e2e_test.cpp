// The download screen in a real vkgame client's window: the client, drawing on the machine's Vulkan
// driver (the software one under CI) on a private X server, connects to a dedicated vkgame server
// whose mod archive it lacks and fetches it slowly (a low rate); meanwhile the window, read through
// the X server, shows the screen's grey labels and its green progress bar where they are drawn.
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
#include "fixtures/tool_run.h"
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
// The labels' grey (0.75), at a glyph's core or most of the way there on its smoothed edges.
bool IsGreyText(uint32_t c) {
  return Red(c) > 100 && std::abs(Red(c) - Green(c)) < 12 && std::abs(Red(c) - Blue(c)) < 12;
}
// The bar's faint green over the dark screen.
bool IsBarGreen(uint32_t c) { return Green(c) > Red(c) + 12 && Green(c) > Blue(c) + 12; }

template <typename F>
int CountOf(const std::vector<uint32_t> &pixels, F test) {
  int count = 0;
  for (uint32_t c : pixels) count += test(c) ? 1 : 0;
  return count;
}

}  // namespace

TEST(ConnectWindowEndToEnd, TheDownloadScreenShowsInTheWindow) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  if (VirtualDisplay::FindXvfb().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed (package xvfb)");
  VirtualDisplay display("640x480x24");
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
  const fs::path root = fs::temp_directory_path() / ("vk_ui_connect_window_" + std::to_string(getpid()));
  fs::remove_all(root);
  struct Remove {
    fs::path path;
    ~Remove() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } remove{root};
  // The mod's archive of bytes that do not compress, in the server's per-user folder.
  const fs::path source = root / "dlsource" / "dl";
  fs::create_directories(source);
  std::string data;
  uint32_t seed = 99;
  for (int i = 0; i < 24000; ++i) {
    seed = seed * 1103515245u + 12345u;
    data.push_back(static_cast<char>(seed >> 24));
  }
  std::ofstream(source / "payload.bin", std::ios::binary) << data;
  const fs::path archive = root / "server" / "appdata" / "mods" / "slowdl" / "zz_slow.vkd";
  const vkfixture::ToolResult packed =
      vkfixture::RunTool("contentpack", {(root / "dlsource").string(), archive.string()});
  ASSERT_EQ(packed.status, 0) << packed.output;
  fs::create_directories(root / "client");
  RunningGame server(VK_GAME_BINARY, root / "server",
                     "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set fs_localAppData " +
                         (root / "server" / "appdata").string() +
                         " +set fs_game mods/slowdl +set sv_allowDownload 1 +map mp_demo");
  ASSERT_TRUE(server.WaitForOutput("Server: mp_demo\n", 30000)) << server.Output();
  // About 3000 bytes a second: the archive takes several seconds to arrive.
  RunningGame client(VK_GAME_BINARY, root / "client",
                     "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Fetcher +set cl_allowDownload 1 "
                     "+set rate 3000 +set fs_localAppData " +
                         (root / "client" / "appdata").string() + " +connect 127.0.0.1:" + std::to_string(server.port()),
                     RunningGame::Role::DeviceClient, display.Display());
  ASSERT_TRUE(client.WaitForOutput("Main window opened (640x480", 60000)) << client.Output();
  if (client.Output().find("the renderer draws nothing") != std::string::npos)
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  int left = -1, top = -1;
  ASSERT_TRUE(display.SettledWindowOrigin(
      640, 480, [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }, &left, &top))
      << "the window did not settle";

  // The "Downloading:" label at (24, 299) and the bar along y 253 to 258 from the left edge.
  const Box label{24, 282, 130, 22}, bar{0, 253, 40, 5};
  std::vector<uint32_t> labelPixels, barPixels;
  bool seen = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!seen && std::chrono::steady_clock::now() < end) {
    const bool read = display.ReadPixels(left + label.x, top + label.y, label.w, label.h, &labelPixels) &&
                      display.ReadPixels(left + bar.x, top + bar.y, bar.w, bar.h, &barPixels);
    seen = read && CountOf(labelPixels, IsGreyText) > 20 && CountOf(barPixels, IsBarGreen) > 20;
    if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(labelPixels.empty()) << "the window could not be read";
  EXPECT_GT(CountOf(labelPixels, IsGreyText), 20) << "the download label\n" << client.Output();
  EXPECT_GT(CountOf(barPixels, IsBarGreen), 20) << "the progress bar, first pixel 0x" << std::hex << barPixels[0];
  // The download ends and the game starts.
  EXPECT_TRUE(server.WaitForOutput("clientDownload: Fetcher Done", 60000)) << server.Output();
  EXPECT_EQ(client.Quit(30000), 0);
}
