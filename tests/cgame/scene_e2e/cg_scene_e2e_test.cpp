// The client game's view drawn by the renderer: a windowed game on a virtual X display starts the
// demo map, and the window shows the world where the clear colour stood; with the scene switched
// off (r_norefresh) the same pixels fall back to the clear colour. The window's world pixels are
// their colour map's colour times their light, the floor below the view its flagstones.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/game_process.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"
#include "platform/gpu/gpu_public.h"

#ifdef VK_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
constexpr long kClear = 0x336699;  // r_clearColor 0.2 0.4 0.6

// The screen's pixels as 0xRRGGBB, row by row (empty when they cannot be read).
std::vector<long> WindowPixels(Display *display, int left, int top, int width, int height) {
  std::vector<long> pixels;
  XImage *image = XGetImage(display, DefaultRootWindow(display), left, top, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (!image) return pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) pixels.push_back(static_cast<long>(XGetPixel(image, x, y) & 0xFFFFFF));
  XDestroyImage(image);
  return pixels;
}

long CentrePixel(Display *display) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &attributes)) return -1;
  const std::vector<long> one = WindowPixels(display, attributes.width / 2, attributes.height / 2, 1, 1);
  return one.empty() ? -1 : one[0];
}

// The share of a region's pixels (a box of the lower middle of the window, below the view's
// centre: the floor a standing player looks over) that differ from the clear colour. `screen` is
// the whole 640 by 480 screen; the window stands at (left, top) on it, maybe a little off it.
double WorldShare(const std::vector<long> &screen, int left, int top) {
  if (screen.empty()) return 0.0;
  int differing = 0, total = 0;
  for (int y = 480 * 5 / 8; y < 480 * 7 / 8; ++y)
    for (int x = 640 / 4; x < 640 * 3 / 4; ++x) {
      const int sx = left + x, sy = top + y;
      if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
      ++total;
      if (screen[static_cast<size_t>(sy) * 640 + static_cast<size_t>(sx)] != kClear) ++differing;
    }
  return total ? static_cast<double>(differing) / total : 0.0;
}

// The distinct colours of that region: a world of textures and baked light shows many, a plain
// fill one.
size_t RegionColours(const std::vector<long> &screen, int left, int top) {
  std::set<long> colours;
  for (int y = 480 * 5 / 8; y < 480 * 7 / 8; ++y)
    for (int x = 640 / 4; x < 640 * 3 / 4; ++x) {
      const int sx = left + x, sy = top + y;
      if (sx >= 0 && sy >= 0 && sx < 640 && sy < 480)
        colours.insert(screen[static_cast<size_t>(sy) * 640 + static_cast<size_t>(sx)]);
    }
  return colours.size();
}

bool WaitForLine(const std::string &log, const std::string &text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (vkfixture::ReadWholeFile(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

using vkfixture::GameProcess;

// The display, the folder and the game, ended and removed whatever way the test ends.
struct SceneSession {
  vkfixture::VirtualDisplay xvfb{"640x480x24"};
  Display *display = nullptr;
  std::string home, log;
  std::unique_ptr<GameProcess> game;
  ~SceneSession() {
    game.reset();
    if (display) XCloseDisplay(display);
    if (!home.empty()) vkfixture::RemoveTree(home);
  }
  std::string Output() const { return vkfixture::ReadWholeFile(log); }
  double Share(int left, int top) const { return WorldShare(WindowPixels(display, 0, 0, 640, 480), left, top); }
};

// Starts the game in a window, sees the clear colour alone in its first frames, then loads the demo
// map and waits until the client is in; the window's origin on the screen. Fails or skips the case
// when it cannot.
void StartOnTheDemoMap(SceneSession &session, int *left, int *top) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  if (session.xvfb.Display().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed or did not start");
  session.display = XOpenDisplay(session.xvfb.Display().c_str());
  ASSERT_NE(session.display, nullptr);
  session.home = vkfixture::MakeTempDir("scene_e2e");
  session.log = session.home + "/game.log";
  vkfixture::CopyInstallationArchives(VK_GAME_BINARY, session.home);
  session.game = std::make_unique<GameProcess>(session.xvfb.Display(), session.home, session.log,
                                               std::vector<std::string>{"+set", "useFastFile", "0"});
  ASSERT_GT(session.game->pid, 0);
  // The first frames show the clear colour alone.
  long first = -1;
  for (int i = 0; i < 1200 && first != kClear; ++i) {
    first = CentrePixel(session.display);
    if (first != kClear) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (first != kClear && session.Output().find("the renderer draws nothing") != std::string::npos)
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  ASSERT_EQ(first, kClear) << session.Output();
  session.game->Send("devmap mp_demo\n");
  ASSERT_TRUE(WaitForLine(session.log, "to CS_CONNECTED", 180)) << session.Output();
  ASSERT_TRUE(session.xvfb.WindowOrigin(640, 480, left, top)) << "the game's window";
}

TEST(SceneEndToEnd, TheDemoMapsWorldShowsWhereTheClearColourStood) {
  SceneSession session;
  int left = 0, top = 0;
  StartOnTheDemoMap(session, &left, &top);
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  GameProcess &game = *session.game;
  // The HUD stays out of the read-back (set again while the client game may still be starting):
  // then only the scene differs from the clear colour below the view.
  double share = 0.0;
  std::vector<long> screen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int tick = 0; std::chrono::steady_clock::now() < end && share < 0.9; ++tick) {
    if (tick % 10 == 0) game.Send("set cg_draw2D 0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    screen = WindowPixels(session.display, 0, 0, 640, 480);
    share = WorldShare(screen, left, top);
  }
  EXPECT_GE(share, 0.9) << "the floor below the view is drawn\n" << session.Output();
  EXPECT_GE(RegionColours(screen, left, top), 8u) << "the floor's textures and light, not a plain fill";
  // Those pixels are the scene's: with no scene views they fall back to the clear colour.
  game.Send("set r_norefresh 1\n");
  const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < back && share > 0.0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    share = session.Share(left, top);
  }
  EXPECT_EQ(share, 0.0) << "r_norefresh 1 leaves the clear colour";
  int status = 0;
  EXPECT_EQ(waitpid(game.pid, &status, WNOHANG), 0) << "the game is still running\n" << session.Output();
  EXPECT_EQ(game.Quit(), 0) << session.Output();
}
// The screen once it holds still: two reads a few frames apart agree (a changed setting has
// reached the window and nothing moves). Empty when it never settles.
std::vector<long> SteadyScreen(Display *display, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::vector<long> previous = WindowPixels(display, 0, 0, 640, 480);
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    std::vector<long> now = WindowPixels(display, 0, 0, 640, 480);
    if (!now.empty() && now == previous) return now;
    previous = std::move(now);
  }
  return {};
}

int Channel(long rgb, int k) { return static_cast<int>((rgb >> (16 - 8 * k)) & 0xFF); }

TEST(SceneEndToEnd, TheWindowShowsEachWorldPixelsColourMapTimesItsLight) {
  SceneSession session;
  int left = 0, top = 0;
  StartOnTheDemoMap(session, &left, &top);
  if (testing::Test::IsSkipped() || testing::Test::HasFatalFailure()) return;
  GameProcess &game = *session.game;
  // No HUD and no gun in the read-backs: only the world below and around the view.
  double share = 0.0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (int tick = 0; std::chrono::steady_clock::now() < end && share < 0.9; ++tick) {
    if (tick % 10 == 0) game.Send("set cg_draw2D 0\nset cg_drawGun 0\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    share = session.Share(left, top);
  }
  ASSERT_GE(share, 0.9) << "the world is drawn\n" << session.Output();
  // Three pictures of one view: as drawn; the colour maps alone (full bright); and the light alone
  // (the colour maps mid grey, which the lit shaders double to 1).
  const std::vector<long> drawn = SteadyScreen(session.display, 60);
  game.Send("set r_fullbright 1\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<long> colour = SteadyScreen(session.display, 60);
  game.Send("set r_fullbright 0\nset r_colorMap Gray\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<long> light = SteadyScreen(session.display, 60);
  ASSERT_FALSE(drawn.empty() || colour.empty() || light.empty()) << "the window settles\n" << session.Output();
  ASSERT_NE(drawn, colour) << "full bright changes the picture";
  ASSERT_NE(drawn, light) << "grey colour maps change the picture";
  // Every world pixel of the window: drawn = colour x 2 x light, within the rounding of three
  // 8-bit pictures. Models without a full-bright technique (crates, plants) leave a few out.
  int world = 0, matching = 0, stone = 0, floor = 0;
  std::string misses;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const int sx = left + x, sy = top + y;
      if (sx < 0 || sy < 0 || sx >= 640 || sy >= 480) continue;
      const size_t i = static_cast<size_t>(sy) * 640 + static_cast<size_t>(sx);
      if (drawn[i] == kClear || colour[i] == kClear || light[i] == kClear) continue;
      ++world;
      bool near = true;
      for (int k = 0; k < 3; ++k) {
        const int want = std::min(255, (2 * Channel(colour[i], k) * Channel(light[i], k) + 127) / 255);
        near = near && std::abs(Channel(drawn[i], k) - want) <= 8;
      }
      if (near) ++matching;
      else if (misses.size() < 400)
        misses += std::to_string(x) + "," + std::to_string(y) + " ";
      // The lower middle of the window is the floor a standing player looks over: flagstones
      // (150 146 138 and 118 115 108, mixed by filtering), told by how little redder than blue.
      if (y >= 480 * 5 / 8 && y < 480 * 7 / 8 && x >= 640 / 4 && x < 640 * 3 / 4) {
        ++floor;
        const int r = Channel(colour[i], 0), b = Channel(colour[i], 2);
        if (r - b >= 6 && r - b <= 16 && r >= 114 && r <= 154) ++stone;
      }
    }
  EXPECT_GE(world, 640 * 480 / 4) << "a quarter of the window or more is world";
  EXPECT_GE(matching, world * 9 / 10) << matching << " of " << world << " pixels; some misses: " << misses;
  EXPECT_GE(stone, floor / 2) << stone << " of " << floor << " floor pixels read as flagstones";
  EXPECT_EQ(game.Quit(), 0) << session.Output();
}
}  // namespace
#endif
