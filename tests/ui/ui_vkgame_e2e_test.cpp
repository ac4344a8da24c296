// The front end end to end: a real vkgame client on a private X server reaches its main menu, and
// pointer moves, clicks and keys from the X server's own input devices open Options, toggle a
// yes/no, type into the name, rebind a key, go back with ESC and quit through the confirmation.
// Settings are read back through the game's console on its standard input. On a Vulkan device the
// window's pixels, read through the X server, show the menu's colours at its items.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"
#include "fixtures/vulkan_required.h"

extern char **environ;

namespace {
using vkfixture::VirtualDisplay;
namespace fs = std::filesystem;

class Client {
 public:
  // On the null device unless `onDevice`: then the test's VK_GPU is dropped and the game draws on
  // the machine's Vulkan driver.
  Client(const fs::path &home, const std::string &display, bool onDevice = false)
      : home_(home), log_(home / "out.txt") {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) && entry.rfind("HOME=", 0) && entry.rfind("XDG_DATA_HOME=", 0) &&
          (!onDevice || entry.rfind("VK_GPU=", 0)))
        env.push_back(entry);
    }
    env.push_back("DISPLAY=" + display);
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + (home / "data").string());
    std::vector<char *> envp;
    for (std::string &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // What the game writes (log, configuration) goes below fs_homepath; a port of its own keeps
    // parallel tests apart.
    std::vector<std::string> args = {VK_GAME_BINARY, "+set",     "useFastFile", "0",
                                      "+set",        "fs_homepath", home.string(), "+set",
                                      "net_port",    std::to_string(vkfixture::FreeUdpPort())};
    std::vector<char *> argv;
    for (std::string &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, VK_GAME_BINARY, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    stdin_ = fds[1];
  }
  ~Client() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  void Send(const std::string &line) const {
    const std::string text = line + "\n";
    if (write(stdin_, text.data(), text.size()) < 0) return;
  }
  std::string Output() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool WaitFor(const std::string &text, size_t from, int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const std::string out = Output();
      if (out.size() > from && out.find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }
  // Asks the console for a dvar until it has the value (each answer passes through a frame).
  bool DvarBecomes(const std::string &name, const std::string &value, int timeoutMs = 60000) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      const size_t from = Output().size();
      Send(name);
      if (WaitFor("\"" + name + "\" is: \"" + value + "\"", from, 2000)) return true;
    }
    return false;
  }
  // Lets at least one frame pass: a console answer comes from the frame's command buffer.
  void Frame() const {
    const size_t from = Output().size();
    Send("ui_multiplayer");
    WaitFor("\"ui_multiplayer\" is:", from, 20000);
  }
  int Wait(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (std::chrono::steady_clock::now() < end) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  fs::path home_;
  fs::path log_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  bool exited_ = false;
};

fs::path MakeHome() {
  const char *tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk_ui_e2e_XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern;
}

// Removes the folder whatever way the test ends.
struct FolderGuard {
  fs::path path;
  ~FolderGuard() {
    std::error_code ignored;
    if (!path.empty()) fs::remove_all(path, ignored);
  }
};

// Pointer moves are in screen positions, from the window's own corner; the window may still be
// placed after it opens, so the corner is taken once it stays put over a few frames.
bool Settled(const VirtualDisplay &display, const Client &game, int *left, int *top) {
  int still = 0;
  *left = *top = -1;
  for (int tries = 0; tries < 200 && still < 3; ++tries) {
    int x = 0, y = 0;
    const bool found = display.WindowOrigin(640, 480, &x, &y);
    still = found && x == *left && y == *top ? still + 1 : 0;
    *left = x;
    *top = y;
    game.Frame();
  }
  return still == 3;
}

// A private 4:3 screen the window fills (virtual units are pixels) and a home folder removed
// whatever way the test ends.
struct Session {
  VirtualDisplay display{"640x480x24"};
  fs::path home = MakeHome();
  FolderGuard guard{home};
  bool Ready() const { return !display.Display().empty() && !home.empty(); }
};

std::string ReadConfig(const fs::path &home) {
  for (const auto &entry : fs::recursive_directory_iterator(home))
    if (entry.path().filename() == "config_mp.cfg") {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
  return "";
}
}  // namespace

TEST(FrontEndEndToEnd, OptionsNameBindingAndQuitByPointerAndKeys) {
  if (VirtualDisplay::FindXvfb().empty()) GTEST_SKIP() << "Xvfb is not installed (package xvfb)";
  if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  Session session;
  ASSERT_TRUE(session.Ready()) << "Xvfb did not start or no temporary folder";
  const VirtualDisplay &display = session.display;
  const fs::path &home = session.home;
  {
    Client game(home, display.Display());
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitFor("Main window opened (640x480", 0, 60000)) << game.Output();
    ASSERT_TRUE(game.DvarBecomes("ui_menuOpen", "1")) << game.Output();
    game.Send("set name Bob");
    game.Send("set ui_invertMouse 0");
    int left = -1, top = -1;
    ASSERT_TRUE(Settled(display, game, &left, &top)) << "the window did not settle";
    auto click = [&](int x, int y) {
      display.WindowOrigin(640, 480, &left, &top);
      display.MovePointer(left + x, top + y);
      game.Frame();
      display.Click();
      game.Frame();
    };
    click(320, 255);  // Options
    ASSERT_TRUE(game.DvarBecomes("ui_optionsOpen", "1")) << game.Output();
    click(320, 152);  // the yes/no
    EXPECT_TRUE(game.DvarBecomes("ui_invertMouse", "1")) << game.Output();
    click(320, 112);  // the name field starts editing at the end of the name
    display.Type("zed");
    display.Key("Return");
    EXPECT_TRUE(game.DvarBecomes("name", "Bobzed")) << game.Output();
    click(320, 272);  // the forward binding waits for its key
    display.Key("u");
    game.Frame();
    display.Key("Escape");
    EXPECT_TRUE(game.DvarBecomes("ui_optionsOpen", "0")) << game.Output();
    EXPECT_TRUE(game.DvarBecomes("ui_menuOpen", "1")) << game.Output();
    click(320, 295);  // Quit asks first
    // A loaded machine may draw the question a few frames late: Yes is clicked once it shows.
    ASSERT_TRUE(game.DvarBecomes("ui_quitOpen", "1")) << game.Output();
    click(250, 256);  // Yes
    EXPECT_EQ(game.Wait(60000), 0) << game.Output();
  }
  const std::string config = ReadConfig(home);
  EXPECT_NE(config.find("bind U \"+forward\""), std::string::npos) << config;
}

namespace {
struct Box {
  int x, y, w, h;  // in the window, which is 640 x 480 virtual units
};

// The window's pixels in a box, or empty when they cannot be read.
std::vector<uint32_t> Read(const VirtualDisplay &display, int left, int top, const Box &box) {
  std::vector<uint32_t> rgb;
  if (!display.ReadPixels(left + box.x, top + box.y, box.w, box.h, &rgb)) rgb.clear();
  return rgb;
}

int Red(uint32_t c) { return static_cast<int>(c >> 16 & 0xFF); }
int Green(uint32_t c) { return static_cast<int>(c >> 8 & 0xFF); }
int Blue(uint32_t c) { return static_cast<int>(c & 0xFF); }

// The menu's dark blue-grey fill (0.05 0.06 0.08), allowing for rounding and the gamma ramp.
bool IsBackground(uint32_t c) { return Red(c) < 40 && Green(c) < 40 && Blue(c) < 48 && Blue(c) >= Red(c); }
// The buttons' light grey text (0.9 0.9 0.9), at a glyph's core or most of the way there on its
// smoothed edges.
bool IsButtonText(uint32_t c) {
  return Red(c) > 120 && std::abs(Red(c) - Green(c)) < 10 && std::abs(Red(c) - Blue(c)) < 10;
}

int CountOf(const std::vector<uint32_t> &pixels, bool (*test)(uint32_t)) {
  int count = 0;
  for (uint32_t c : pixels) count += test(c) ? 1 : 0;
  return count;
}

// Reads a box until `done` holds for its pixels or the time is up (frames come slowly on a loaded
// machine's software driver); the last pixels read.
template <typename F>
std::vector<uint32_t> ReadUntil(const VirtualDisplay &display, const Client &game, int left, int top,
                                const Box &box, F done) {
  std::vector<uint32_t> pixels;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < end) {
    pixels = Read(display, left, top, box);
    if (!pixels.empty() && done(pixels)) break;
    game.Frame();
  }
  return pixels;
}
}  // namespace

// The same client drawing on the machine's Vulkan driver (the software one under CI): the window
// the X server holds shows the main menu's fill, its buttons' text where the items are and the
// cursor's own picture under the pointer.
TEST(FrontEndEndToEnd, TheMainMenuShowsItsColoursAtItsItems) {
  if (!Gpu_VulkanBuilt()) VK_NO_VULKAN_DEVICE("built without the Vulkan backend");
  if (VirtualDisplay::FindXvfb().empty()) VK_NO_VULKAN_DEVICE("Xvfb is not installed (package xvfb)");
  if (!VirtualDisplay::HasInput()) GTEST_SKIP() << "built without the XTEST headers (package libxtst-dev)";
  Session session;
  ASSERT_TRUE(session.Ready()) << "Xvfb did not start or no temporary folder";
  const VirtualDisplay &display = session.display;
  Client game(session.home, display.Display(), true);
  ASSERT_TRUE(game.Started());
  ASSERT_TRUE(game.WaitFor("Main window opened (640x480", 0, 60000)) << game.Output();
  ASSERT_TRUE(game.DvarBecomes("ui_menuOpen", "1")) << game.Output();
  if (game.Output().find("the renderer draws nothing") != std::string::npos)
    VK_NO_VULKAN_DEVICE("the game found no Vulkan device");
  int left = -1, top = -1;
  ASSERT_TRUE(Settled(display, game, &left, &top)) << "the window did not settle";
  // The pointer rests in an empty corner, away from every item.
  display.MovePointer(left + 600, top + 400);

  const Box empty{40, 140, 160, 40};           // between the title and the buttons
  // A button's text stands on its rect's top edge (no vertical text alignment is given).
  const Box options{220, 218, 200, 26};         // the Options button's text
  const Box quit{220, 258, 200, 26};            // the Quit button's text
  const std::vector<uint32_t> fill = ReadUntil(display, game, left, top, empty, [](const std::vector<uint32_t> &p) {
    return CountOf(p, IsBackground) == static_cast<int>(p.size());
  });
  ASSERT_FALSE(fill.empty()) << "the window could not be read";
  EXPECT_EQ(CountOf(fill, IsBackground), static_cast<int>(fill.size()))
      << "the menu's fill, first pixel 0x" << std::hex << fill[0] << "\n" << game.Output();
  for (const Box &box : {options, quit}) {
    const std::vector<uint32_t> text = ReadUntil(display, game, left, top, box, [](const std::vector<uint32_t> &p) {
      return CountOf(p, IsButtonText) > 8;
    });
    EXPECT_GT(CountOf(text, IsButtonText), 8) << "a button's text at " << box.x << "," << box.y;
    // Around the glyphs the text's band shows the menu's fill.
    EXPECT_GT(CountOf(text, IsBackground), static_cast<int>(text.size()) / 2);
  }

  // The cursor's own picture, a light dot in a dark ring, sits on the pointer once it moves;
  // the buttons stay as they were.
  display.MovePointer(left + 260, top + 262);
  const Box dot{258, 260, 5, 5};
  const std::vector<uint32_t> cursor = ReadUntil(display, game, left, top, dot, [](const std::vector<uint32_t> &p) {
    return CountOf(p, [](uint32_t c) { return Red(c) > 230 && Green(c) > 200 && Blue(c) > 140 && Blue(c) < 220; }) ==
           static_cast<int>(p.size());
  });
  ASSERT_FALSE(cursor.empty());
  EXPECT_TRUE(Red(cursor[12]) > 230 && Green(cursor[12]) > 200 && Blue(cursor[12]) > 140 && Blue(cursor[12]) < 220)
      << "the cursor's dot, 0x" << std::hex << cursor[12];
  const std::vector<uint32_t> still = Read(display, left, top, quit);
  EXPECT_GT(CountOf(still, IsButtonText), 8);

  game.Send("quit");
  EXPECT_EQ(game.Wait(60000), 0) << game.Output();
}
