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
  // Stands in for a test process that a time-out kills: it makes its child and ends at once.
  const pid_t child = vkfixture::PidFromEndedStandIn([] {
    const vkfixture::ChildTie tie;
    const pid_t made = fork();
    if (made == 0) {
      tie.InChild();
      execl("/bin/sleep", "sleep", "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    return made;
  });
  ASSERT_GT(child, 0);
  int status = 0;
  const bool ended = vkfixture::WaitForAdoptedEnd(child, 5000, &status);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(ended) << "the child outlived the process that made it";
  // Killed by the tie, or ended by it when the maker was gone before the tie was made.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) ||
              (WIFEXITED(status) && WEXITSTATUS(status) == 125));
}

}  // namespace
