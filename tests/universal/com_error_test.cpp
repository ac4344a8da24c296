// Errors and recovery: unwinding by level, the clean-up, the repeated-error rule and the fatal paths.
#include <atomic>
#include <cstring>
#include <thread>

#include "fixtures/spine_test_support.h"

namespace {
// No real level has the value -1, so it can stand for a call that came back without unwinding.
constexpr com_error_level_t kReturned = static_cast<com_error_level_t>(-1);

// These levels must go through Com_ErrorPopup and the others through Com_Error; a level sent
// through the wrong call ends the process.
bool IsPopupLevel(com_error_level_t level) {
  return level == ERR_SCRIPT || level == ERR_LOCALIZATION || level == ERR_MAPLOADERRORSUMMARY;
}

// Raises through the call that serves the level and gives the level it unwound with, or
// kReturned.
com_error_level_t RaiseAndCatch(com_error_level_t level, const char *text) {
  try {
    // Declared inside the try block, so the point is live during the raise and already destroyed
    // when the handler runs.
    RecoveryPoint recovery;
    if (IsPopupLevel(level)) {
      Com_ErrorPopup(level, "%s", text);
      // Only the pop-up call can come back. Com_Error below has no return after it, so this
      // function relies on it always leaving by exception.
      return kReturned;
    }
    Com_Error(level, "%s", text);
  } catch (const com_error_exception_t &e) {
    // The level caught may differ from the one raised: ERR_SCRIPT_DROP goes in and ERR_DROP comes
    // out.
    return e.level;
  }
}
}  // namespace

TEST(ComError, EachLevelThroughItsCallUnwindsOrReturnsWithItsMessage) {
  SpineTestInitCore();
  const struct {
    com_error_level_t raised;
    bool dedicated;
    com_error_level_t outcome;  // the level unwound with, or kReturned
  } cases[] = {
      {ERR_FATAL, false, ERR_FATAL},
      {ERR_DROP, false, ERR_DROP},
      {ERR_SERVERDISCONNECT, false, ERR_SERVERDISCONNECT},
      {ERR_DISCONNECT, false, ERR_DISCONNECT},
      {ERR_SCRIPT_DROP, false, ERR_DROP},
      {ERR_DROP, true, ERR_DROP},
      // No menus run here: the pop-up levels unwind as drops, a client's load error as itself.
      {ERR_SCRIPT, false, ERR_DROP},
      {ERR_LOCALIZATION, false, ERR_DROP},
      {ERR_SCRIPT, true, ERR_DROP},
      {ERR_MAPLOADERRORSUMMARY, false, ERR_MAPLOADERRORSUMMARY},
      {ERR_MAPLOADERRORSUMMARY, true, kReturned},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.raised << (c.dedicated ? " dedicated" : " client"));
    // Set for each case, since the dvar keeps the value of the case before and the same level can
    // end differently on a server.
    Dvar_SetInt(com_dedicated, c.dedicated ? 1 : 0);
    testing::internal::CaptureStdout();
    const com_error_level_t outcome = RaiseAndCatch(c.raised, "level text");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome, c.outcome);
    // A call that returns has done all its work by printing the banner to stdout; one that unwinds
    // leaves the error pending for a later clean-up.
    if (c.outcome == kReturned) {
      EXPECT_FALSE(Com_ErrorIsPending());
      EXPECT_EQ(out, "\n==========================\nlevel text\n==========================\n");
    } else {
      EXPECT_TRUE(Com_ErrorIsPending());
      EXPECT_EQ(Com_ErrorLevel(), c.outcome);
      EXPECT_STREQ(Com_GetErrorMessage(), "level text");
    }
    // Without this the next case would raise while an error is still pending, which is fatal.
    Com_ResetErrorState();
  }
}

using ComErrorDeathTest = testing::Test;

TEST_F(ComErrorDeathTest, ALevelThroughTheWrongCallIsFatal) {
  const struct {
    bool popupCall;
    // An int rather than the enum, because the table also holds 8 and -1, which are no levels.
    int level;
    const char *report;
  } cases[] = {
      {false, ERR_SCRIPT, "Com_Error: error level 4 is raised with Com_ErrorPopup\nmisused"},
      {false, ERR_LOCALIZATION, "Com_Error: error level 6 is raised with Com_ErrorPopup"},
      {false, ERR_MAPLOADERRORSUMMARY, "Com_Error: error level 7 is raised with Com_ErrorPopup"},
      {false, 8, "Com_Error: unknown error level 8\nmisused"},
      {true, ERR_FATAL, "Com_ErrorPopup: error level 0 is raised with Com_Error\nmisused"},
      {true, ERR_DROP, "Com_ErrorPopup: error level 1 is raised with Com_Error"},
      {true, ERR_SERVERDISCONNECT, "Com_ErrorPopup: error level 2 is raised with Com_Error"},
      {true, ERR_DISCONNECT, "Com_ErrorPopup: error level 3 is raised with Com_Error"},
      {true, ERR_SCRIPT_DROP, "Com_ErrorPopup: error level 5 is raised with Com_Error"},
      {true, -1, "Com_ErrorPopup: unknown error level -1"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level);
    // The block runs in a child process, so its exit does not end the test program. If the misused
    // call returned or unwound, the child would reach "carried on" and exit with 0, and the
    // expected code 1 would fail the case.
    EXPECT_EXIT(
        {
          SpineTestInitCore();
          try {
            RecoveryPoint recovery;
            const auto level = static_cast<com_error_level_t>(c.level);
            if (c.popupCall) Com_ErrorPopup(level, "misused");
            else Com_Error(level, "misused");
          } catch (const com_error_exception_t &) {}
          fprintf(stderr, "carried on\n");
          exit(0);
        },
        testing::ExitedWithCode(1), c.report);
  }
}

TEST(ComError, UnwindingLevelsReachTheRecoveryPointAndTheCleanUpEndsThem) {
  SpineTestInitCore();
  const struct {
    com_error_level_t raised;
    com_error_level_t unwound;
    // Null means that the banner is not checked for this level.
    const char *banner;
  } cases[] = {
      {ERR_DROP, ERR_DROP, "ERROR: drop text"},
      {ERR_DISCONNECT, ERR_DISCONNECT, "Disconnecting: drop text"},
      {ERR_SERVERDISCONNECT, ERR_SERVERDISCONNECT, nullptr},
      {ERR_SCRIPT, ERR_DROP, "ERROR: drop text"},  // no menus run: handled as a drop
      {ERR_LOCALIZATION, ERR_DROP, "ERROR: drop text"},
      {ERR_SCRIPT_DROP, ERR_DROP, "ERROR: drop text"},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(RaiseAndCatch(c.raised, "drop text"), c.unwound) << c.raised;
    EXPECT_TRUE(Com_ErrorIsPending());
    // The capture starts after the raise, so the text holds only what the clean-up prints.
    PrintCapture capture;
    Com_ErrorCleanup();
    const std::string text = capture.Text();
    EXPECT_FALSE(Com_ErrorIsPending());
    if (c.banner) {
      EXPECT_NE(text.find(c.banner), std::string::npos) << text;
    }
    // Six cases in a row would otherwise reach the fifth quick error, which ends the process.
    Sys_Sleep(110);  // keep the repeated-error rule out of this test
  }
}

TEST(ComError, DropErrorBannerIsAnErrorPrint) {
  SpineTestInitCore();
  RaiseAndCatch(ERR_DROP, "bad thing");
  PrintCapture capture;
  Com_ErrorCleanup();
  const std::string banner = "^1********************\nERROR: bad thing\n********************\n";
  const std::string text = capture.Text();
  // This must stop the test on failure: with a shorter text the unsigned subtraction below would
  // wrap round and substr would throw.
  ASSERT_GE(text.size(), banner.size());
  EXPECT_EQ(text.substr(text.size() - banner.size()), banner) << "the clean-up ends with the banner";
  EXPECT_NE(text.find("Database: Assets Sync Started\n"), std::string::npos) << "fast files: the loads are waited for";
  EXPECT_STREQ(Dvar_GetStringByName("com_errorMessage"), "bad thing");
  EXPECT_STREQ(Dvar_GetStringByName("com_errorTitle"), "MENU_ERROR");
}

TEST(ComError, NoticeMessagesGetTheNoticeTitle) {
  // A name counts only as a whole, so one letter too many at the end makes it an ordinary message.
  // Lower-case and upper-case spellings both occur among the matches.
  EXPECT_TRUE(Com_IsNoticeMessage("exe_serverisfull"));
  EXPECT_TRUE(Com_IsNoticeMessage("XBOXLIVE_NETCONNECTION"));
  EXPECT_FALSE(Com_IsNoticeMessage("EXE_SERVERISFULLX"));
}

TEST(ComError, MapLoadErrorOnADedicatedServerPrintsABannerWithoutUnwinding) {
  SpineTestInitCore();
  Dvar_SetInt(com_dedicated, 1);
  testing::internal::CaptureStdout();
  // Called with no recovery point and no handler around it, because it has to return; an exception
  // here would fail the test.
  Com_ErrorPopup(ERR_MAPLOADERRORSUMMARY, "missing things");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Com_ErrorIsPending());
  EXPECT_EQ(out, "\n==========================\nmissing things\n==========================\n");
}

TEST(ComError, ReflectionProbeGenerationIgnoresDrops) {
  SpineTestInitCore();
  Dvar_RegisterBool("r_reflectionProbeGenerate", true, 0, "");
  Dvar_RegisterBool("r_reflectionProbeGenerateExit", true, 0, "");
  // The raiser is still left, but no error is raised: nothing pending, no clean-up to run.
  EXPECT_EQ(RaiseAndCatch(ERR_DROP, "ignored"), ERR_DROP);
  EXPECT_FALSE(Com_ErrorIsPending());
  // Had the first drop been recorded, this second one would count as an error while another is
  // pending and end the process.
  EXPECT_EQ(RaiseAndCatch(ERR_DROP, "ignored again"), ERR_DROP) << "not taken for an error while one is pending";
  EXPECT_FALSE(Com_ErrorIsPending());
  // Only drops are ignored.
  EXPECT_EQ(RaiseAndCatch(ERR_DISCONNECT, "raised"), ERR_DISCONNECT);
  EXPECT_TRUE(Com_ErrorIsPending());
}

TEST_F(ComErrorDeathTest, MapLoadErrorOnAClientWithoutMenusIsFatal) {
  // The raise by itself only unwinds with its own level and stays pending; it is the clean-up that
  // finds no menu to show the error in and ends the process.
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        RaiseAndCatch(ERR_MAPLOADERRORSUMMARY, "load failed");
        Com_ErrorCleanup();
      },
      testing::ExitedWithCode(1), "load failed");
}

TEST_F(ComErrorDeathTest, FatalLevelEndsTheProcessWithItsMessage) {
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        RaiseAndCatch(ERR_FATAL, "the end");
        Com_ErrorCleanup();
      },
      testing::ExitedWithCode(1), "Error: the end");
}

TEST_F(ComErrorDeathTest, ErrorWhilePendingIsFatalWithTheFirstText) {
  // No clean-up runs between the two raises, so the first error is still pending at the second.
  // The report carries the first text, since that is the error that started the trouble.
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        RaiseAndCatch(ERR_DROP, "first error");
        RaiseAndCatch(ERR_DROP, "second error");
      },
      testing::ExitedWithCode(1), "Error: first error");
}

TEST_F(ComErrorDeathTest, FifthErrorInQuickSuccessionIsFatal) {
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        for (int i = 1; i <= 5; ++i) {
          // Only the last raise has its own text, so the match on "fifth" shows which error was
          // fatal.
          RaiseAndCatch(ERR_DROP, i == 5 ? "fifth" : "early");
          Com_ErrorCleanup();
          // The marker goes to stderr, which the death test matches, and proves that four raises
          // and clean-ups came back. The pattern uses (.|\n)* to reach over the lines between it
          // and the final error.
          if (i == 4) {
            fprintf(stderr, "four survived\n");
          }
        }
        fprintf(stderr, "not fatal\n");
        exit(0);
      },
      testing::ExitedWithCode(1), "four survived(.|\n)*Error: fifth");
}

TEST(ComError, ErrorsAHundredMillisecondsApartNeverEscalate) {
  SpineTestInitCore();
  // The clean-up of an earlier test of the process may lie less than 100 ms back.
  Sys_Sleep(101);
  // Six rounds are one more than the five that are fatal in quick succession, and the count must
  // be back at 0 after each of them.
  for (int i = 0; i < 6; ++i) {
    RaiseAndCatch(ERR_DROP, "spaced");
    Com_ErrorCleanup();
    EXPECT_EQ(Com_GetRepeatedErrorCount(), 0);
    Sys_Sleep(101);
  }
}

TEST_F(ComErrorDeathTest, UnwindingWithoutARecoveryPointIsASystemError) {
  // The braces around startUp destroy it before the raise, so the error handling is live but there
  // is no point left to unwind to.
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        // The engine's error handling is live once start-up has set its first recovery point;
        // before that (tools, tests of single pieces) an error is a plain unwind.
        { RecoveryPoint startUp; }
        Com_Error(ERR_DROP, "nowhere to go");
      },
      testing::ExitedWithCode(1), "nowhere to go");
}

TEST_F(ComErrorDeathTest, QuitOnErrorQuitsAfterADrop) {
  // The quit ends the child with code 0. The exit with 7 is reached only if the clean-up returns,
  // and so tells the two apart; the empty pattern accepts whatever is printed.
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        Dvar_RegisterBool("QuitOnError", true, 0, "");
        RaiseAndCatch(ERR_DROP, "bye");
        Com_ErrorCleanup();
        exit(7);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(ComErrorDeathTest, SysErrorExitsNonZero) {
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        Sys_Error("disk on fire %d", 3);
      },
      testing::ExitedWithCode(1), "Error: disk on fire 3");
}

// A fatal error on one thread while another keeps the error lock (a quit holds it to the end, and
// may be waiting for the very thread that faults) still ends the process, after a bounded wait.
TEST_F(ComErrorDeathTest, SysErrorEndsTheProcessWhileAnotherThreadKeepsTheErrorLock) {
  EXPECT_EXIT(
      {
        SpineTestInitCore();
        std::atomic<bool> held{false};
        std::thread holder([&held] {
          Sys_EnterCriticalSection(CRITSECT_COM_ERROR);
          // Set only once the lock is held, so the main thread cannot raise its error too early.
          // The loop below never leaves the section, and the thread is detached because it could
          // never be joined.
          held = true;
          for (;;) Sys_Sleep(1000);
        });
        holder.detach();
        while (!held.load()) Sys_Sleep(1);
        Sys_Error("stuck behind the quit %d", 1);
      },
      testing::ExitedWithCode(1), "Error: stuck behind the quit 1");
}

TEST(ComError, WorkerThreadErrorUnwindsOnlyItsOwnThread) {
  SpineTestInitCore();
  // These are static so that the thread's lambda can use them without a capture.
  static std::atomic<int> caughtLevel{-1};
  static std::atomic<bool> threadIsOwnIndex{false};
  static Sys_Event done(true, false);
  ASSERT_TRUE(Sys_CreateThread(THREAD_WORKER0 + 3, [](unsigned int index) {
    threadIsOwnIndex = Sys_GetThreadIndex() == static_cast<int>(index);
    try {
      // An exception can be caught only on the thread that threw it, so the worker needs its own
      // recovery point and handler; one that escaped would terminate the process.
      RecoveryPoint recovery;
      Com_Error(ERR_DROP, "worker trouble");
    } catch (const com_error_exception_t &e) {
      caughtLevel = e.level;
    }
    // Signalled last, after both results are stored, so the main thread reads finished values.
    done.Set();
  }));
  Sys_ResumeThread(THREAD_WORKER0 + 3);
  // The wait is bounded, and a timeout leaves the test here, before a join that could block for
  // ever on a stuck worker.
  ASSERT_TRUE(done.Wait(5000));
  Sys_JoinThread(THREAD_WORKER0 + 3);
  EXPECT_EQ(caughtLevel.load(), ERR_DROP);
  EXPECT_TRUE(threadIsOwnIndex.load());
  // The main thread did not unwind; its frame runs the pending clean-up.
  EXPECT_TRUE(Com_ErrorIsPending());
  // The pending error and its message are shared between threads: raised on the worker, they are
  // read and cleaned up here.
  EXPECT_STREQ(Com_GetErrorMessage(), "worker trouble");
  Com_ErrorCleanup();
  EXPECT_FALSE(Com_ErrorIsPending());
}
