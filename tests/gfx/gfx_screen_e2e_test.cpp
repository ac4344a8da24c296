// The game program as a client on a virtual X display: every engine frame is presented in
// r_clearColor, and a colour set on its console shows on the screen that the X server holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "fixtures/fs_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"
#include "platform/gpu/gpu_public.h"

#ifdef VK_HAVE_X11
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {
// The colour of the screen's centre as 0xRRGGBB, or -1 when it cannot be read.
long ScreenCentre(Display *display) {
  const Window root = DefaultRootWindow(display);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, root, &attributes)) return -1;
  XImage *image = XGetImage(display, root, attributes.width / 2, attributes.height / 2, 1, 1, AllPlanes, ZPixmap);
  if (!image) return -1;
  const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
  XDestroyImage(image);
  return pixel;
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

// The game as a child: its standard input is a pipe, its output a file in `home`.
struct GameProcess {
  pid_t pid = -1;
  int input = -1;
  GameProcess(const std::string &display, const std::string &home, const std::string &log) {
    int fds[2];
    if (pipe(fds)) return;
    pid = fork();
    if (pid == 0) {
      dup2(fds[0], 0);
      close(fds[1]);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      setenv("DISPLAY", display.c_str(), 1);
      setenv("HOME", home.c_str(), 1);
      setenv("XDG_DATA_HOME", home.c_str(), 1);
      unsetenv("VK_GPU");
      if (chdir(VK_GAME_DIR)) _exit(126);
      // Its home path is the test's folder, so that its console log stays there.
      execl(VK_GAME_BINARY, VK_GAME_BINARY, "+set", "fs_homepath", home.c_str(), "+set", "r_mode", "640x480", "+set",
            "r_clearColor", "0.2 0.4 0.6 1", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    input = fds[1];
  }
  void Send(const std::string &line) const {
    if (write(input, line.data(), line.size()) != static_cast<ssize_t>(line.size())) ADD_FAILURE() << "write";
  }
  // Asks it to quit and waits a while; ends it by its id when it does not.
  int Quit() {
    if (pid <= 0) return -1;
    Send("quit\n");
    close(input);
    int status = 0;
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, &status, WNOHANG) == pid) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
};

TEST(ScreenEndToEnd, TheClientPresentsItsClearColourAndFollowsTheConsole) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  vkfixture::VirtualDisplay xvfb("640x480x24");
  if (xvfb.Display().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed or did not start");
  Display *display = XOpenDisplay(xvfb.Display().c_str());
  ASSERT_NE(display, nullptr);
  const std::string home = vkfixture::MakeTempDir("screen_e2e");
  const std::string log = home + "/game.log";
  vkfixture::CopyInstallationArchives(VK_GAME_BINARY, home);
  GameProcess game(xvfb.Display(), home, log);
  ASSERT_GT(game.pid, 0);
  const long first = WaitForCentre(display, 0x336699, 60);
  std::string output = vkfixture::ReadWholeFile(log);
  if (first != 0x336699 && output.find("the renderer draws nothing") != std::string::npos) {
    game.Quit();
    XCloseDisplay(display);
    vkfixture::RemoveTree(home);
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  }
  EXPECT_EQ(first, 0x336699) << "r_clearColor 0.2 0.4 0.6 on the screen\n" << output;
  game.Send("set r_clearColor 0 1 0 1\n");
  EXPECT_EQ(WaitForCentre(display, 0x00FF00, 30), 0x00FF00) << "the colour set on the console";
  EXPECT_EQ(game.Quit(), 0) << vkfixture::ReadWholeFile(log);
  XCloseDisplay(display);
  vkfixture::RemoveTree(home);
}
}  // namespace
#endif
