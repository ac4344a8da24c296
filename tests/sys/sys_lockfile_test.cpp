// The single-instance lock file and its improper-quit question.
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/spine_test_support.h"

namespace {
// Writes the lock file's format, four bytes with the lowest first: 0x1234 becomes 34 12 00 00.
void WritePid(const std::string &path, int pid) {
  FILE *f = fopen(path.c_str(), "wb");
  const unsigned char bytes[4] = {static_cast<unsigned char>(pid), static_cast<unsigned char>(pid >> 8),
                                  static_cast<unsigned char>(pid >> 16), static_cast<unsigned char>(pid >> 24)};
  fwrite(bytes, 1, 4, f);
  fclose(f);
}

// Returns -1 for a missing file or one shorter than four bytes, which no real process id equals.
int ReadPid(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  unsigned char bytes[4] = {};
  const size_t got = fread(bytes, 1, 4, f);
  fclose(f);
  return got == 4 ? bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24 : -1;
}

// A process id that runs nothing: a child that has already been reaped.
int DeadPid() {
  const pid_t child = fork();
  // _exit leaves at once, without the exit handlers and buffered output the child inherited. Until
  // the parent has waited for it, the ended child would still count as an existing process.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

// Prepares the core in a temporary folder and sets the lock name directly, without
// Sys_BuildLockFileName, so no case touches the user's own lock.
std::string PrepareLock() {
  const std::string dir = SpineTestEnterTempFolder();
  SpineTestInitCore();
  // The question's texts show as their keys: an earlier case of the binary may have loaded the
  // early localized texts.
  Sys_ClearEarlyLocalization();
  const std::string lock = dir + "/__vktest";
  Sys_SetLockFileName(lock.c_str());
  return lock;
}
}  // namespace

TEST(SysLockFile, NameIsTwoUnderscoresAndTheBaseNameInTheUserFolder) {
  const std::string dir = SpineTestEnterTempFolder();
  setenv("XDG_DATA_HOME", dir.c_str(), 1);
  ASSERT_TRUE(Sys_BuildLockFileName());
  // The per-user folder is the file system's application-data folder under XDG_DATA_HOME.
  const std::string folder = dir + "/Corvane/TrhAfn";
  EXPECT_EQ(std::string(Sys_GetLockFileName()), folder + "/__" + std::string(Sys_ExecutableName()));
  EXPECT_EQ(access(folder.c_str(), F_OK), 0) << "the folder is created";
}

TEST(SysLockFile, AFolderPathOverTheLimitIsRefusedNotOverflowed) {
  std::string deep = "/tmp/" + std::string(300, 'd');
  setenv("XDG_DATA_HOME", deep.c_str(), 1);
  EXPECT_FALSE(Sys_BuildLockFileName());
  // A refused path leaves the name empty, and Sys_CheckSingleInstance then skips its check instead
  // of using a cut-off name.
  EXPECT_STREQ(Sys_GetLockFileName(), "");
  // 227 characters, and 18 more for the folders and underscores, make 245 before the program's
  // name.
  std::string edge = "/tmp/" + std::string(222, 'e');  // fits with "/Corvane/TrhAfn/__" and the name
  setenv("XDG_DATA_HOME", edge.c_str(), 1);
  EXPECT_TRUE(Sys_BuildLockFileName());
  EXPECT_LT(strlen(Sys_GetLockFileName()), static_cast<size_t>(SYS_LOCK_FILE_NAME_SIZE));
  // The name's folder was made on the way: it goes with the test.
  vkfixture::RemoveTree(edge);
}

TEST(SysLockFile, FirstStartWritesTheProcessId) {
  const std::string lock = PrepareLock();
  EXPECT_TRUE(Sys_CheckSingleInstance());
  EXPECT_EQ(ReadPid(lock), getpid());
  EXPECT_FALSE(Sys_SafeModeRequested());
  Sys_DeleteLockFile();
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

// No starts normally, Cancel refuses to start, and Yes starts in safe mode. When the start goes
// ahead, the dead process's id in the lock is replaced by the current one.
TEST(SysLockFile, StaleLockAsksTheImproperQuitQuestion) {
  const struct {
    sys_mb_answer_t answer;
    bool starts;
    bool safeMode;
  } cases[] = {
      {SYS_MB_ANSWER_NO, true, false},
      {SYS_MB_ANSWER_CANCEL, false, false},
      {SYS_MB_ANSWER_YES, true, true},  // last: the request stays for the whole run
  };
  for (const auto &c : cases) {
    const std::string lock = PrepareLock();
    WritePid(lock, DeadPid());
    Sys_SetMessageBoxAnswer(c.answer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Sys_CheckSingleInstance(), c.starts);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WIN_IMPROPER_QUIT_TITLE: WIN_IMPROPER_QUIT_BODY"), std::string::npos) << err;
    EXPECT_EQ(Sys_SafeModeRequested(), c.safeMode);
    if (c.starts) {
      EXPECT_EQ(ReadPid(lock), getpid());
    }
  }
}

// Process ids are reused, so a lock left by a crash can hold this process's own number. That
// process plainly exists, and a bare test for a living owner would take it for another instance
// and refuse to start.
TEST(SysLockFile, OwnProcessIdIsAlsoAnImproperQuit) {
  const std::string lock = PrepareLock();
  WritePid(lock, getpid());
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Sys_CheckSingleInstance());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("WIN_IMPROPER_QUIT_BODY"), std::string::npos);
}

TEST(SysLockFile, RunningInstanceOfTheSameProgramRefusesSilently) {
  const std::string lock = PrepareLock();
  const pid_t child = fork();
  // A forked child runs the same executable, as a second instance would. It sleeps until killed,
  // and _exit keeps it from running on into the rest of the test.
  if (child == 0) {
    pause();
    _exit(0);
  }
  WritePid(lock, child);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Sys_CheckSingleInstance());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  kill(child, SIGKILL);
  // Reaps the killed child, so no dead entry is left behind for later cases.
  waitpid(child, nullptr, 0);
  EXPECT_EQ(ReadPid(lock), child) << "the other instance's lock stays";
}

// One byte cannot hold a process id, so the file counts as no record of an earlier run: nothing is
// asked and a full id is written over it.
TEST(SysLockFile, ShortLockFileIsRewrittenWithoutAQuestion) {
  const std::string lock = PrepareLock();
  { std::ofstream(lock) << "x"; }
  testing::internal::CaptureStderr();
  EXPECT_TRUE(Sys_CheckSingleInstance());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(ReadPid(lock), getpid());
}

TEST(SysLockFile, EmptyNameSkipsTheCheck) {
  PrepareLock();
  Sys_SetLockFileName("");
  EXPECT_TRUE(Sys_CheckSingleInstance());
}
