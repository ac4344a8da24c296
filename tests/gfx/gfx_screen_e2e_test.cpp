// The game program as a client on a virtual X display: every engine frame is presented in
// r_clearColor, and a colour set on its console shows on the screen that the X server holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/game_process.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"
#include "jpeg_decode.h"
#include "platform/gpu/gpu_public.h"

#ifdef VK_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The colour of a screen pixel as 0xRRGGBB, or -1 when it cannot be read.
long ScreenPixel(Display *display, int x, int y) {
  XImage *image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
}

// The colour of the screen's centre as 0xRRGGBB, or -1 when it cannot be read.
long ScreenCentre(Display *display) {
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, DefaultRootWindow(display), &attributes)) return -1;
  return ScreenPixel(display, attributes.width / 2, attributes.height / 2);
}

// Polls the centre until it shows `want` or the time is up; the last colour read.
long WaitForCentre(Display *display, long want, int seconds) {
  long seen = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    seen = ScreenCentre(display);
    if (seen == want) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return seen;
}

using vkfixture::GameProcess;

// A game on its own virtual X server, started with r_clearColor 0.2 0.4 0.6; the game is ended, the
// display closed and the folder removed whatever way the test ends.
struct ScreenSession {
  vkfixture::VirtualDisplay xvfb{"640x480x24"};
  Display *display = nullptr;
  std::string home, log;
  std::unique_ptr<GameProcess> game;
  long first = -1;  // the screen centre's first colour
  // False with the reason when this machine can draw no window.
  bool Start(const char *tag, const char **missing, const std::vector<std::string> &extra = {}) {
    *missing = nullptr;
    if (!Gpu_VulkanBuilt()) *missing = "built without the Vulkan backend";
    else if (xvfb.Display().empty()) *missing = "Xvfb is not installed or did not start";
    if (*missing) return false;
    display = XOpenDisplay(xvfb.Display().c_str());
    if (!display) return true;
    home = vkfixture::MakeTempDir(tag);
    log = home + "/game.log";
    vkfixture::CopyInstallationArchives(VK_GAME_BINARY, home);
    game = std::make_unique<GameProcess>(xvfb.Display(), home, log, extra);
    if (game->pid <= 0) return true;
    first = WaitForCentre(display, 0x336699, 60);
    if (first != 0x336699 && Output().find("the renderer draws nothing") != std::string::npos)
      *missing = "the game found no Vulkan device";
    return !*missing;
  }
  std::string Output() const { return vkfixture::ReadWholeFile(log); }
  int Quit() {
    const int status = game ? game->Quit() : -1;
    game.reset();
    return status;
  }
  ~ScreenSession() {
    Quit();
    if (display) XCloseDisplay(display);
    if (!home.empty()) vkfixture::RemoveTree(home);
  }
};

TEST(ScreenEndToEnd, TheClientPresentsItsClearColourAndFollowsTheConsole) {
  ScreenSession session;
  const char *missing = nullptr;
  if (!session.Start("screen_e2e", &missing)) VK_NO_VULKAN_DEVICE(missing);
  ASSERT_NE(session.display, nullptr);
  ASSERT_TRUE(session.game && session.game->pid > 0);
  EXPECT_EQ(session.first, 0x336699) << "r_clearColor 0.2 0.4 0.6 on the screen\n" << session.Output();
  session.game->Send("set r_clearColor 0 1 0 1\n");
  EXPECT_EQ(WaitForCentre(session.display, 0x00FF00, 30), 0x00FF00) << "the colour set on the console";
  EXPECT_EQ(session.Quit(), 0) << session.Output();
}

// The file below `home` of that name (the per-user folder lies where the game's environment puts it).
std::string FindFile(const std::string &home, const std::string &name) {
  std::error_code ignored;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(home, ignored))
    if (entry.path().filename() == name) return entry.path().string();
  return "";
}

bool WaitForLine(const std::string &log, const std::string &text, int seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (vkfixture::ReadWholeFile(log).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The screenshot commands capture what the window shows: the TGA's pixels are the X server's at
// sample points, the JPEG's the same within its loss with red and blue in place.
TEST(ScreenEndToEnd, ScreenshotsHoldWhatTheWindowShows) {
  ScreenSession session;
  const char *missing = nullptr;
  if (!session.Start("shot_e2e", &missing)) VK_NO_VULKAN_DEVICE(missing);
  ASSERT_NE(session.display, nullptr);
  ASSERT_TRUE(session.game && session.game->pid > 0);
  ASSERT_EQ(session.first, 0x336699) << session.Output();
  GameProcess &game = *session.game;
  Display *display = session.display;
  const std::string &home = session.home, &log = session.log;
  game.Send("screenshot e2e\n");
  ASSERT_TRUE(WaitForLine(log, "Wrote screenshots/e2e.tga", 60)) << vkfixture::ReadWholeFile(log);
  game.Send("screenshotJpeg e2e\n");
  ASSERT_TRUE(WaitForLine(log, "Wrote screenshots/e2e.jpg", 60)) << vkfixture::ReadWholeFile(log);
  const std::string tga = vkfixture::ReadWholeFile(FindFile(home, "e2e.tga"));
  ASSERT_EQ(tga.size(), 18u + 640 * 480 * 3) << "a whole 640 x 480 capture";
  const vkfixture::decoded_jpeg_t jpeg = vkfixture::DecodeJpeg(vkfixture::ReadWholeFile(FindFile(home, "e2e.jpg")));
  ASSERT_EQ(jpeg.width, 640);
  ASSERT_EQ(jpeg.height, 480);
  int left = 0, top = 0;
  ASSERT_TRUE(session.xvfb.WindowOrigin(640, 480, &left, &top)) << "the game's window";
  // Points of the window that lie on the screen (the window may stand a little off its corner).
  const int points[][2] = {{5, 5}, {320, 240}, {600, 60}, {100, 400}, {630, 450}};
  for (const auto &p : points) {
    ASSERT_TRUE(left + p[0] >= 0 && left + p[0] < 640 && top + p[1] >= 0 && top + p[1] < 480) << left << "," << top;
    const long shown = ScreenPixel(display, left + p[0], top + p[1]);
    const size_t at = 18 + (static_cast<size_t>(p[1]) * 640 + p[0]) * 3;
    const long inTga = (static_cast<uint8_t>(tga[at + 2]) << 16) | (static_cast<uint8_t>(tga[at + 1]) << 8) |
                       static_cast<uint8_t>(tga[at]);
    EXPECT_EQ(inTga, shown) << std::hex << "at " << std::dec << p[0] << "," << p[1];
    const uint8_t *rgb = jpeg.rgb.data() + (static_cast<size_t>(p[1]) * 640 + p[0]) * 3;
    EXPECT_NEAR(rgb[0], (shown >> 16) & 255, 8) << "red at " << p[0] << "," << p[1];
    EXPECT_NEAR(rgb[1], (shown >> 8) & 255, 8) << "green at " << p[0] << "," << p[1];
    EXPECT_NEAR(rgb[2], shown & 255, 8) << "blue at " << p[0] << "," << p[1];
  }
  EXPECT_EQ(session.Quit(), 0) << session.Output();
}

// The demo map loaded from its map file by a development map start: with the map running the
// window keeps presenting frames (with the scene and the 2-D off, a clear colour set then shows) and the
// game quits cleanly. The world itself on the screen is the client game's scene end to end case.
TEST(ScreenEndToEnd, TheDemoMapStartsAndItsFramesArePresented) {
  ScreenSession session;
  const char *missing = nullptr;
  if (!session.Start("devmap_e2e", &missing, {"+set", "useFastFile", "0"})) VK_NO_VULKAN_DEVICE(missing);
  ASSERT_NE(session.display, nullptr);
  ASSERT_TRUE(session.game && session.game->pid > 0);
  ASSERT_EQ(session.first, 0x336699) << session.Output();
  session.game->Send("devmap mp_demo\n");
  ASSERT_TRUE(WaitForLine(session.log, "to CS_CONNECTED", 120)) << session.Output();
  // Some seconds of the map's frames, through the software driver.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  int status = 0;
  EXPECT_EQ(waitpid(session.game->pid, &status, WNOHANG), 0) << "the game is still running\n" << session.Output();
  session.game->Send("set r_norefresh 1\n");
  session.game->Send("set cg_draw2D 0\n");
  session.game->Send("set r_clearColor 0 1 0 1\n");
  EXPECT_EQ(WaitForCentre(session.display, 0x00FF00, 30), 0x00FF00) << "frames are presented with the map running\n"
                                                                << session.Output();
  EXPECT_EQ(session.Quit(), 0) << session.Output();
}
}  // namespace
#endif
