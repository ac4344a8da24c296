// A message box on a display that the game abandons (a quit came first) ends with the game: the
// display's box is a process of its own, holding the game's files and sockets.
#include <SDL.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fixtures/child_process.h"
#include "fixtures/virtual_display.h"
#include "sys/sys_public.h"

namespace {

// The processes whose parent is `parent`, read from /proc.
std::vector<pid_t> ChildrenOf(pid_t parent) {
  std::vector<pid_t> children;
  DIR *proc = opendir("/proc");
  if (!proc) return children;
  while (const dirent *entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(entry->d_name));
    if (pid <= 0) continue;
    FILE *stat = fopen(("/proc/" + std::string(entry->d_name) + "/stat").c_str(), "r");
    if (!stat) continue;
    char line[512] = {};
    const size_t length = fread(line, 1, sizeof(line) - 1, stat);
    fclose(stat);
    // "pid (name) state ppid ...": the name may hold spaces, so the fields start after its last ')'.
    const std::string text(line, length);
    const size_t close = text.rfind(')');
    int ppid = 0;
    char state = 0;
    if (close != std::string::npos && sscanf(text.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      children.push_back(pid);
  }
  closedir(proc);
  return children;
}

// Shown before the game's window system is up (the start's questions), and once it is (a fatal
// error's box).
class SysMessageBoxLeftOpen : public ::testing::TestWithParam<bool> {};

TEST_P(SysMessageBoxLeftOpen, ABoxLeftOpenEndsWithTheGameThatShowedIt) {
  const bool windowSystemUp = GetParam();
  vkfixture::VirtualDisplay display("640x480x24");
  if (display.Display().empty()) GTEST_SKIP() << "no virtual display (Xvfb) here";
  // Orphans come to this process, so that the box's end can be waited for here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // The box's process and the display toolkit's own process under it, which draws the box; the
  // stand-in passes the second one on through a pipe.
  int toolkitPipe[2];
  ASSERT_EQ(pipe(toolkitPipe), 0);
  // Stands in for a game that asks a question on its display and ends before anyone answers.
  const pid_t box = vkfixture::PidFromEndedStandIn([&display, &toolkitPipe, windowSystemUp] {
    close(toolkitPipe[0]);
    setenv("DISPLAY", display.Display().c_str(), 1);
    Sys_SetMessageBoxAnswer(-1);
    if (windowSystemUp && SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return pid_t{-1};
    std::thread asker(
        [] { Sys_MessageBox("Still there?", "Question", SYS_MB_YESNO, SYS_MB_ICON_INFO, SYS_MB_ANSWER_NO); });
    asker.detach();
    std::vector<pid_t> boxes, toolkit;
    for (int i = 0; i < 500 && boxes.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      boxes = ChildrenOf(getpid());
    }
    for (int i = 0; i < 100 && !boxes.empty() && toolkit.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      toolkit = ChildrenOf(boxes.front());
    }
    const pid_t drawer = toolkit.empty() ? 0 : toolkit.front();
    if (write(toolkitPipe[1], &drawer, sizeof(drawer)) != static_cast<ssize_t>(sizeof(drawer))) return pid_t{-1};
    return boxes.empty() ? 0 : boxes.front();
  });
  close(toolkitPipe[1]);
  pid_t drawer = 0;
  if (read(toolkitPipe[0], &drawer, sizeof(drawer)) != static_cast<ssize_t>(sizeof(drawer))) drawer = 0;
  close(toolkitPipe[0]);
  ASSERT_GE(box, 0) << "the stand-in game did not end as it should";
  if (box <= 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    GTEST_SKIP() << "the display showed its box in the game's own process";
  }
  int status = 0;
  const bool boxEnded = vkfixture::WaitForAdoptedEnd(box, 5000, &status);
  const bool drawerEnded = drawer <= 0 || vkfixture::WaitForAdoptedEnd(drawer, 5000, &status);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(boxEnded) << "the box outlived the game that showed it";
  EXPECT_TRUE(drawerEnded) << "the toolkit's process of the box outlived the game that showed it";
}

INSTANTIATE_TEST_SUITE_P(WindowSystem, SysMessageBoxLeftOpen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "WithTheWindowSystemUp" : "BeforeTheWindowSystem";
                         });

// A quit while the box is up (typed here, as a signal sets it) closes the box, with every process
// that showed it, and the question takes its default answer.
TEST(SysMessageBox, AQuitClosesTheBoxAndTakesTheDefaultAnswer) {
  vkfixture::VirtualDisplay display("640x480x24");
  if (display.Display().empty()) GTEST_SKIP() << "no virtual display (Xvfb) here";
  enum : pid_t { kClosed = 1, kNoBox, kBoxLeft, kNotTheDefault };
  // In a stand-in, which the typed quit and the adopted processes stay with.
  const pid_t result = vkfixture::PidFromEndedStandIn([&display]() -> pid_t {
    setenv("DISPLAY", display.Display().c_str(), 1);
    Sys_SetMessageBoxAnswer(-1);
    // The display toolkit's own process for the box comes here once the box's process is gone.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::atomic<int> answer{-1};
    std::thread asker([&answer] {
      answer = Sys_MessageBox("Still there?", "Question", SYS_MB_YESNO, SYS_MB_ICON_INFO, SYS_MB_ANSWER_YES);
    });
    // The box is up once a process shows it and, where that one forks another to draw it, that
    // one is there too.
    std::vector<pid_t> boxes;
    for (int i = 0; i < 500 && boxes.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      boxes = ChildrenOf(getpid());
    }
    for (int i = 0; i < 100 && !boxes.empty() && ChildrenOf(boxes.front()).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool shown = !boxes.empty();
    Sys_ConsoleAddInput("quit");
    asker.join();
    bool ended = false;
    for (int i = 0; i < 500 && !ended; ++i) {
      while (waitpid(-1, nullptr, WNOHANG) > 0) {}
      ended = ChildrenOf(getpid()).empty();
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !shown ? kNoBox : !ended ? kBoxLeft : answer != SYS_MB_ANSWER_YES ? kNotTheDefault : kClosed;
  });
  EXPECT_EQ(result, kClosed) << "2: no box was shown, 3: a process of the box outlived the quit, "
                                "4: the answer was not the default one";
}

}  // namespace
