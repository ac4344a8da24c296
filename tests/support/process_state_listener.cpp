// Linked into every test binary. CTest runs each case in a process of its own, but a developer
// runs a binary whole or a --gtest_filter group: after each test suite, the process-wide state that
// an engine start-up takes (the main thread's record, the first recovery point, a pending error,
// the working folder and the temporary folders tests entered) goes back to how the process began,
// so the next suite starts as it would alone. State of single subsystems is each fixture's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "universal/universal_public.h"

namespace {

std::string StartFolder() {
  static const std::string folder = [] {
    char cwd[4096];
    return std::string(getcwd(cwd, sizeof(cwd)) ? cwd : ".");
  }();
  return folder;
}

class ProcessStateListener : public testing::EmptyTestEventListener {
  void OnTestSuiteEnd(const testing::TestSuite &) override {
    SpineTestWaitForZoneLoads();
    if (chdir(StartFolder().c_str()) != 0) ADD_FAILURE() << "cannot return to " << StartFolder();
    for (const std::string &folder : SpineTestEnteredFolders()) vkfixture::RemoveTree(folder);
    SpineTestEnteredFolders().clear();
    Com_ForgetRecoveryPoints();
    Sys_ForgetMainThread();
  }
};

[[maybe_unused]] const bool registered = [] {
  // Sound mixes into memory in tests (and in the programs they start) unless a test asks for SDL.
  setenv("VK_AUDIO", "null", 0);
  StartFolder();
  testing::UnitTest::GetInstance()->listeners().Append(new ProcessStateListener);
  return true;
}();

}  // namespace
