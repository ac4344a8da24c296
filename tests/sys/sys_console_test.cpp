// The terminal as the system console, the millisecond clock and early message texts.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "fixtures/spine_test_support.h"

namespace {
std::string Clean(const char *text) {
  char out[256];
  Sys_CleanConsoleText(text, out, sizeof(out));
  return out;
}
}  // namespace

// The clock's zero is its first reading in the process, so the case reads it in a process of its
// own: a case run before it in the same binary may have read the clock already.
TEST(SysClockDeathTest, FirstReadingIsZeroThenElapsedMilliseconds) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const int first = Sys_Milliseconds();
        Sys_Sleep(25);
        const int later = Sys_Milliseconds();
        fprintf(stderr, "first %d later %d\n", first, later);
        _exit(first == 0 && later >= 25 && later < 5000 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "first 0 later");
  GTEST_FLAG_SET(death_test_style, style);
}

// The coarse clock is the same clock as of the kernel's last tick: never ahead of the fine one, and
// behind it by a tick at most (ticks are 10 ms or less), so a watchdog's interval measured across
// the two is never short. Read in a process of its own, so that either may be the first reading.
TEST(SysClockDeathTest, TheCoarseClockIsTheSameTimeATickBehindAtMost) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int worst = 0;
        int ahead = 0;
        const int coarseFirst = Sys_MillisecondsCoarse();
        for (int i = 0; i < 200; i++) {
          const int before = Sys_Milliseconds();
          const int coarse = Sys_MillisecondsCoarse();
          const int after = Sys_Milliseconds();
          if (coarse > after) ahead++;
          if (before - coarse > worst) worst = before - coarse;
          if (i % 20 == 0) Sys_Sleep(3);
        }
        fprintf(stderr, "first %d ahead %d worst %d\n", coarseFirst, ahead, worst);
        _exit(coarseFirst <= 0 && coarseFirst > -11 && ahead == 0 && worst <= 11 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "ahead 0");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST(SysConsole, TextIsCleanedAsTheOutputBoxShowsIt) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"one\ntwo", "one\r\ntwo"},     {"a\n\rb", "a\r\nb"},  // newline then carriage return: one line break
      {"a\r\nb", "a\r\n\r\nb"},                              // carriage return then newline: two
      {"^1red^7 white", "red white"}, {"^^1x", "^x"},       {"^a stays", "^a stays"}, {"end^", "end^"},
  };
  for (const auto &c : cases) EXPECT_EQ(Clean(c.in), c.out) << c.in;
  char small[4];
  EXPECT_EQ(Sys_CleanConsoleText("abcdef", small, sizeof(small)), 3);
  EXPECT_STREQ(small, "abc");
}

TEST(SysConsole, OutputBoxStartsAgainPast16384Characters) {
  testing::internal::CaptureStdout();
  // A full box first, whatever earlier cases of the binary wrote: the next text starts it again.
  const std::string full(16383, 'f');
  Sys_ConsoleAppend(full.c_str());
  EXPECT_EQ(Sys_ConsoleHeldChars(), 16383);
  const std::string chunk(10000, 'c');
  Sys_ConsoleAppend(chunk.c_str());
  EXPECT_EQ(Sys_ConsoleHeldChars(), 10000);
  Sys_ConsoleAppend(chunk.c_str());
  EXPECT_EQ(Sys_ConsoleHeldChars(), 10000) << "replaced, not added";
  const std::string huge(20000, 'h');
  Sys_ConsoleAppend(huge.c_str());
  EXPECT_EQ(Sys_ConsoleHeldChars(), 16383) << "only the last 16383 characters are used";
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.size(), 16383u + 10000u + 10000u + 16383u);
}

TEST(SysConsole, TerminalOutputDropsColourCodesAndKeepsLineEnds) {
  testing::internal::CaptureStdout();
  Sys_ConsoleAppend("^2ready\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ready\n");
}

TEST(SysConsole, PrintIsIgnoredOffTheMainThread) {
  SpineTestInitCore();
  testing::internal::CaptureStdout();
  static Sys_Event done(true, false);
  Sys_CreateThread(THREAD_WORKER0, [](unsigned int) {
    Sys_Print("from a worker\n");
    done.Set();
  });
  Sys_ResumeThread(THREAD_WORKER0);
  ASSERT_TRUE(done.Wait(5000));
  Sys_JoinThread(THREAD_WORKER0);
  Sys_Print("from main\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "from main\n");
}

TEST(SysConsole, TypedLinesBecomeConsoleEventsAndNoneIsLost) {
  SpineTestInitCore();
  Sys_ConsoleAddInput("status");
  Sys_ConsoleAddInput("map mp_test");
  sys_event_t ev = Sys_GetEvent();
  ASSERT_EQ(ev.evType, SE_CONSOLE);
  EXPECT_STREQ(static_cast<const char *>(ev.evPtr), "status");
  Z_Free(ev.evPtr, 0);
  ev = Sys_GetEvent();
  ASSERT_EQ(ev.evType, SE_CONSOLE);
  EXPECT_STREQ(static_cast<const char *>(ev.evPtr), "map mp_test");
  Z_Free(ev.evPtr, 0);
  EXPECT_EQ(Sys_GetEvent().evType, SE_NONE);

  // Many lines at once all come out, whole and in order; a line over the limit is refused with a
  // message and the lines after it still come.
  const std::string longLine(700, 'l');
  for (int i = 0; i < 300; ++i) Sys_ConsoleAddInput(("set burst_" + std::to_string(i) + " " + longLine).c_str());
  Sys_ConsoleAddInput(std::string(SYS_CONSOLE_LINE_LIMIT + 1, 'x').c_str());
  Sys_ConsoleAddInput(std::string(SYS_CONSOLE_LINE_LIMIT, 'y').c_str());
  for (int i = 0; i < 300; ++i) {
    const char *line = Sys_ConsoleInput();
    ASSERT_TRUE(line) << i;
    EXPECT_EQ(std::string(line), "set burst_" + std::to_string(i) + " " + longLine + "\n");
  }
  testing::internal::CaptureStdout();
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStdout().find("console line of 1025 characters refused: the limit is 1024\n"),
            std::string::npos);
  const char *last = Sys_ConsoleInput();
  ASSERT_TRUE(last);
  EXPECT_EQ(strlen(last), static_cast<size_t>(SYS_CONSOLE_LINE_LIMIT) + 1);
  EXPECT_EQ(Sys_ConsoleInput(), nullptr);
}

// Read from a pipe, a line is echoed with its prompt: a line that fills the echo's 1023
// characters overran the formatting buffer, which dropped the server.
TEST(SysConsole, APipedLineIsEchoedWholeHoweverLong) {
  if (isatty(STDIN_FILENO)) GTEST_SKIP() << "the echo is only for input that is not a terminal";
  SpineTestInitCore();
  for (const size_t length : {size_t{1021}, size_t{1022}, size_t{1023}}) {
    SCOPED_TRACE(length);
    const std::string line(length, 'e');
    Sys_ConsoleAddInput(line.c_str());
    testing::internal::CaptureStdout();
    const sys_event_t ev = Sys_GetEvent();
    const std::string shown = testing::internal::GetCapturedStdout();
    ASSERT_EQ(ev.evType, SE_CONSOLE);
    EXPECT_EQ(static_cast<const char *>(ev.evPtr), line);
    Z_Free(ev.evPtr, 0);
    EXPECT_EQ(shown, "]" + line + "\n");
  }
}

TEST(SysEarlyLocalization, MissingFileShowsTheReference) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  Sys_LoadEarlyLocalization();
  EXPECT_STREQ(Sys_EarlyLocalize("WIN_IMPROPER_QUIT_BODY"), "WIN_IMPROPER_QUIT_BODY");
}

TEST(SysEarlyLocalization, PairsAreLookedUpIgnoringCase) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  {
    std::ofstream out("localization.txt");
    out << "english\nWIN_DISK_FULL_TITLE \"Disk full\"\nwin_improper_quit_body \"Quit badly?\"\n";
  }
  Sys_LoadEarlyLocalization();
  EXPECT_STREQ(Sys_EarlyLocalize("WIN_IMPROPER_QUIT_BODY"), "Quit badly?");
  EXPECT_STREQ(Sys_EarlyLocalize("WIN_DISK_FULL_TITLE"), "Disk full");
  EXPECT_STREQ(Sys_EarlyLocalize("WIN_OTHER"), "WIN_OTHER");
}

TEST(SysEarlyLocalization, AFileLongerThanTheBufferIsCut) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  {
    std::ofstream out("localization.txt");
    out << "english\nFIRST \"found\"\n";
    for (int i = 0; i < 400; ++i) out << "KEY" << i << " \"some text\"\n";
    out << "LAST \"beyond the buffer\"\n";
  }
  Sys_LoadEarlyLocalization();
  EXPECT_STREQ(Sys_EarlyLocalize("FIRST"), "found");
  EXPECT_STREQ(Sys_EarlyLocalize("LAST"), "LAST");
}

// Control bytes other than tab and newline reach the terminal escaped: a value that holds an
// escape sequence cannot retitle or recolour the administrator's terminal.
TEST(SysConsole, ControlBytesAreShownEscaped) {
  const struct {
    const char *in;
    const char *out;
  } cases[] = {
      {"title\x1b]0;pwned\x07 end\n", "title\\x1b]0;pwned\\x07 end\n"},
      {"tab\tstays\n", "tab\tstays\n"},
      {"del\x7f bell\x07 nul-free\x01\n", "del\\x7f bell\\x07 nul-free\\x01\n"},
      {"mark\x15text\n", "mark\\x15text\n"},
      {"utf-8 \xc3\xa9 stays\n", "utf-8 \xc3\xa9 stays\n"},
  };
  for (const auto &c : cases) {
    testing::internal::CaptureStdout();
    Sys_ConsoleAppend(c.in);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
  }
}
