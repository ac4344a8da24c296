// A message box on a display that the game abandons (a quit came first) ends with the game: the
// display's box is a process of its own, holding the game's files and sockets.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SysMessageBox, ABoxLeftOpenEndsWithTheGameThatShowedIt) {
  vkfixture::VirtualDisplay display("640x480x24");
  if (display.Display().empty()) GTEST_SKIP() << "no virtual display (Xvfb) here";
  // Orphans come to this process, so that the box's end can be waited for here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  // Stands in for a game that asks a question on its display and ends before anyone answers.
  const pid_t box = vkfixture::PidFromEndedStandIn([&display] {
    setenv("DISPLAY", display.Display().c_str(), 1);
    Sys_SetMessageBoxAnswer(-1);
    std::thread asker(
        [] { Sys_MessageBox("Still there?", "Question", SYS_MB_YESNO, SYS_MB_ICON_INFO, SYS_MB_ANSWER_NO); });
    asker.detach();
    std::vector<pid_t> boxes;
    for (int i = 0; i < 500 && boxes.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      boxes = ChildrenOf(getpid());
    }
    return boxes.empty() ? 0 : boxes.front();
  });
  ASSERT_GE(box, 0) << "the stand-in game did not end as it should";
  int status = 0;
  if (box <= 0) {
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    GTEST_SKIP() << "the display showed its box in the game's own process";
  }
  const bool ended = vkfixture::WaitForAdoptedEnd(box, 5000, &status);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  EXPECT_TRUE(ended) << "the box outlived the game that showed it";
}

}  // namespace
