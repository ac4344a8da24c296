// The tests' own children (games, servers, displays) end with the test process that made them,
// however it ends.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/child_process.h"

namespace {

TEST(ChildTie, AChildEndsWhenTheTestProcessThatMadeItEndsWithoutItsDestructors) {
  // Orphans come to this process, so that the child's end can be waited for here.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t testProcess = fork();
  ASSERT_GE(testProcess, 0);
  if (testProcess == 0) {
    // Stands in for a test process that a time-out kills: it makes its child and ends at once.
    const vkfixture::ChildTie tie;
    const pid_t child = fork();
    if (child == 0) {
      tie.InChild();
      execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    _exit(write(fds[1], &child, sizeof(child)) == sizeof(child) ? 0 : 1);
  }
  close(fds[1]);
  pid_t child = -1;
  ASSERT_EQ(read(fds[0], &child, sizeof(child)), static_cast<ssize_t>(sizeof(child)));
  close(fds[0]);
  int status = 0;
  ASSERT_EQ(waitpid(testProcess, &status, 0), testProcess);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const bool ended = vkfixture::WaitForAdoptedEnd(child, 5000, &status);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(ended) << "the child outlived the process that made it";
  // Killed by the tie, or ended by it when the maker was gone before the tie was made.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 125));
}

}  // namespace
