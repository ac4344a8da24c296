// Printing: channel routing to the system console, the log and the remote-console redirect.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "fixtures/spine_test_support.h"

namespace {
// Reads in binary so that control bytes can be compared exactly. A missing file gives an empty
// string, which makes a search for expected text fail.
std::string ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The log lives in the game folder below fs_homepath (the test's folder).
const char kLog[] = "main/console_mp.log";

// The log opens at the first print once the file system runs, that is during its start-up.
void InitWithLog(int logfile, const char *earlierLog = nullptr) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  if (earlierLog) {
    mkdir("main", 0777);
    FILE *f = fopen(kLog, "wb");
    fputs(earlierLog, f);
    fclose(f);
    Dvar_SetBool(com_logAppend, true);
  }
  Dvar_SetInt(com_dedicated, 1);
  Dvar_SetInt(com_logfile, logfile);
  FS_InitFilesystem();
}
}  // namespace

TEST(ComPrint, ErrorPrefixDependsOnTheFormat) {
  SpineTestInitCore();
  const struct {
    const char *format;
    const char *printed;
  } cases[] = {
      {"disk trouble\n", "^1Error: disk trouble\n"},
      {"an ERROR happened\n", "^1an ERROR happened\n"},
      {"eRrOr: x\n", "^1eRrOr: x\n"},
  };
  for (const auto &c : cases) {
    PrintCapture capture;
    // Whether "Error: " is added depends on the word "error" occurring in the format in any letter
    // case. "disk trouble" lacks it and gets the prefix, while "eRrOr: x" is left as it is; the
    // colour code ^1 is put before both.
    Com_PrintError(CON_CHANNEL_SYSTEM, c.format, 0);
    EXPECT_EQ(capture.Text(), c.printed);
  }
  PrintCapture capture;
  Com_PrintWarning(CON_CHANNEL_SYSTEM, "careful\n");
  EXPECT_EQ(capture.Text(), "^3careful\n");
}

TEST(ComPrint, ChannelsReachTheirDestinations) {
  InitWithLog(1);
  testing::internal::CaptureStdout();
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "only in the log\n");
  Com_Printf(CON_CHANNEL_CONSOLEONLY, "only on the console\n");
  Com_Printf(CON_CHANNEL_SYSTEM, "^2green everywhere\n");
  Com_Printf(CON_CHANNEL_SYSTEM, "inner ^3colour kept\n");
  const std::string out = testing::internal::GetCapturedStdout();
  // With logfile 1 the text may still be buffered, so the log is closed before it is read.
  Com_CloseLogFile();
  const std::string log = ReadFile(kLog);
  EXPECT_EQ(out.find("only in the log"), std::string::npos);
  EXPECT_NE(out.find("only on the console"), std::string::npos);
  EXPECT_NE(out.find("green everywhere\n"), std::string::npos);
  EXPECT_EQ(out.find("^2"), std::string::npos);
  EXPECT_NE(log.find("only in the log\n"), std::string::npos);
  EXPECT_EQ(log.find("only on the console"), std::string::npos);
  // The newline right before "green" proves that nothing, not even the colour code, stands at the
  // start of the line.
  EXPECT_NE(log.find("\ngreen everywhere\n"), std::string::npos) << "the leading colour code is not logged";
  EXPECT_NE(log.find("inner ^3colour kept\n"), std::string::npos);
  // rfind with position 0 can only match at the very start, so this is a starts-with test.
  EXPECT_EQ(log.rfind("Build 4017 ", 0), 0u) << log;
  EXPECT_NE(log.find("\nlogfile opened on "), std::string::npos);
}

TEST(ComPrint, LogfileZeroWritesNoLog) {
  InitWithLog(0);
  Com_Printf(CON_CHANNEL_SYSTEM, "not logged\n");
  // access returns 0 for an existing file, so any other value means that no log was created.
  EXPECT_NE(access(kLog, F_OK), 0);
}

TEST(ComPrint, LogfileTwoReachesTheDiskAtOnce) {
  InitWithLog(2);
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "first line\n");
  // Read while the log is still open: logfile 2 must not wait for a close to get the text onto the
  // disk.
  EXPECT_NE(ReadFile(kLog).find("first line\n"), std::string::npos);
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "second line\n");
  EXPECT_NE(ReadFile(kLog).find("second line\n"), std::string::npos);
}

TEST(ComPrint, LogAppendKeepsTheEarlierLog) {
  InitWithLog(1, "earlier run\n");
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "this run\n");
  Com_CloseLogFile();
  const std::string log = ReadFile(kLog);
  EXPECT_EQ(log.rfind("earlier run\n", 0), 0u);
  EXPECT_NE(log.find("this run\n"), std::string::npos);
}

TEST(ComPrint, OtherThreadsLogOnlyOnceTheMainThreadOpenedTheLog) {
  InitWithLog(1);
  Com_CloseLogFile();  // opened by the file system's start-up prints
  // Static, because the thread function is a lambda without captures and can only reach objects
  // that need none.
  static Sys_Event done(true, false);
  Sys_CreateThread(THREAD_WORKER0, [](unsigned int) {
    Com_Printf(CON_CHANNEL_LOGFILEONLY, "from a worker\n");
    done.Set();
  });
  Sys_ResumeThread(THREAD_WORKER0);
  // A limited wait, so a worker that never prints fails the test here and does not block it for
  // good.
  ASSERT_TRUE(done.Wait(5000));
  Sys_JoinThread(THREAD_WORKER0);
  // The worker's print found the log closed and must not have opened it again.
  EXPECT_FALSE(Com_LogFileOpen());
}

TEST(ComPrint, RedirectCapturesAllButLogOnlyAndFlushesWhenFull) {
  SpineTestInitCore();
  // Static for the same reason as any state used by a lambda without captures: the flush callback
  // has no other way to reach it.
  static std::string flushed;
  static int flushes;
  char buffer[16];
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) {
    flushed += text;
    ++flushes;
  });
  testing::internal::CaptureStdout();
  Com_Printf(CON_CHANNEL_LOGFILEONLY, "dropped\n");
  // These 11 characters fit the 16-byte buffer, but the 7 that follow would make 18. The buffer is
  // therefore flushed once before "abcdef" is stored, and that text stays until the redirect ends.
  Com_Printf(CON_CHANNEL_SYSTEM, "0123456789\n");
  Com_Printf(CON_CHANNEL_SYSTEM, "abcdef\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(flushed, "0123456789\n");
  // Ending the redirect flushes what is left in the buffer, which is why the second line appears
  // only now.
  Com_EndRedirect();
  EXPECT_EQ(flushed, "0123456789\nabcdef\n");
  EXPECT_EQ(out, "") << "nothing else sees redirected output";
}

TEST(ComPrint, FilteredOutputHidesUnregisteredChannelsButNotChannelZero) {
  SpineTestInitCore();
  Dvar_SetBool(com_filter_output, true);
  testing::internal::CaptureStdout();
  Com_Printf(40, "unregistered channel\n");
  Com_Printf(CON_CHANNEL_DONT_FILTER, "channel zero\n");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "channel zero\n");
}

TEST(ComPrint, DeveloperPrintsNeedDeveloper) {
  SpineTestInitCore();
  PrintCapture capture;
  // Printed before com_developer is raised. One capture spans both calls, so a leak of this line
  // would show in the final comparison.
  Com_DPrintf(CON_CHANNEL_SYSTEM, "hidden\n");
  Dvar_SetInt(com_developer, 1);
  Com_DPrintf(CON_CHANNEL_SYSTEM, "shown\n");
  EXPECT_EQ(capture.Text(), "shown\n");
}

TEST(ComPrint, LongOutputIsCut) {
  SpineTestInitCore();
  std::string big(6000, 'y');
  // Larger than the 6000 characters printed, so the cut to 4095 comes from the print itself and
  // not from a full redirect buffer.
  char buffer[8192];
  static std::string all;
  Com_BeginRedirect(buffer, sizeof(buffer), [](char *text) { all += text; });
  Com_Printf(CON_CHANNEL_SYSTEM, "%s", big.c_str());
  Com_EndRedirect();
  EXPECT_EQ(all.size(), 4095u);
}

TEST(ComPrint, InfoPrintPadsKeysAndReportsAMissingValue) {
  SpineTestInitCore();
  PrintCapture capture;
  // Keys are padded to 20 columns, so "name" is followed by 16 blanks and "broken" by 14. The last
  // key has no value after it.
  Info_Print("\\name\\player\\rate\\25000\\broken");
  EXPECT_EQ(capture.Text(),
            "name                player\nrate                25000\nbroken              MISSING VALUE\n");
}

TEST(ComPrint, AppendQuotedArgIsBoundedAndQuotesBlanks) {
  char line[1024] = "";
  // Each call returns the new length, which the next one needs as its write position. The last
  // argument allows quoting: with false the separating blank goes in bare, with true text
  // containing blanks and empty text are wrapped in quotes.
  int len = Cmd_AppendQuotedArg(line, 0, "map", true);
  len = Cmd_AppendQuotedArg(line, len, " ", false);
  len = Cmd_AppendQuotedArg(line, len, "two words", true);
  len = Cmd_AppendQuotedArg(line, len, " ", false);
  len = Cmd_AppendQuotedArg(line, len, "", true);
  EXPECT_STREQ(line, "map \"two words\" \"\"");
  std::string big(2000, 'z');
  len = Cmd_AppendQuotedArg(line, len, big.c_str(), true);
  // The line already holds 18 characters, so only 1005 of the 2000 fit before the terminator in
  // the last of the 1024 bytes.
  EXPECT_EQ(len, 1023);
  EXPECT_EQ(strlen(line), 1023u);
}

TEST(ComPrint, FormatFloatUsesTheLanguageSeparator) {
  SpineTestInitCore();
  char buffer[1024];
  Com_FormatFloat(3.14159f, buffer);
  EXPECT_STREQ(buffer, "3.14");
  // Until this dvar exists the separator is a point; language 1 switches it to a comma.
  Dvar_RegisterInt("loc_language", 1, 0, 14, 0, "");
  Com_FormatFloat(3.14159f, buffer);
  EXPECT_STREQ(buffer, "3,14");
  EXPECT_STREQ(Com_DecimalSeparator(), ",");
}

TEST(ComPrint, TerminalShowsControlBytesEscapedWhileTheLogKeepsThemExact) {
  InitWithLog(1);
  testing::internal::CaptureStdout();
  Com_Printf(CON_CHANNEL_SYSTEM, "value \x1b[31mred\x07\n");
  const std::string out = testing::internal::GetCapturedStdout();
  Com_CloseLogFile();
  // Each control byte appears on the terminal as four visible characters, while the newline passes
  // through unchanged.
  EXPECT_NE(out.find("value \\x1b[31mred\\x07\n"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
  EXPECT_NE(ReadFile(kLog).find("value \x1b[31mred\x07\n"), std::string::npos);
}

TEST(ComPrint, ALeadingUntranslatedMarkerIsNotPrinted) {
  SpineTestInitCore();
  // One \x15 is removed, and only at the start of the finished text. It may come from the format
  // or from the argument; with "\x15%s" and "\x15twice" the first goes and the second stays, and
  // one in the middle is kept.
  const struct {
    int type;  // 0 plain, 2 warning, 3 error
    const char *format;
    const char *argument;
    const char *printed;
  } cases[] = {
      {3, "\x15R_LoadColorCorrectionData: failed to open '%s'\n", "reflections/reflections.csv",
       "^1Error: R_LoadColorCorrectionData: failed to open 'reflections/reflections.csv'\n"},
      {3, "\x15the file error in '%s'\n", "x", "^1the file error in 'x'\n"},
      {2, "\x15watch out %s\n", "now", "^3watch out now\n"},
      {0, "%s", "\x15given as the argument\n", "given as the argument\n"},
      {0, "\x15%s", "\x15twice\n", "\x15twice\n"},
      {0, "in the \x15middle %s\n", "kept", "in the \x15middle kept\n"},
      {0, "\x15", "", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.format);
    PrintCapture capture;
    if (c.type == 3) Com_PrintError(CON_CHANNEL_SYSTEM, c.format, c.argument);
    else if (c.type == 2) Com_PrintWarning(CON_CHANNEL_SYSTEM, c.format, c.argument);
    else Com_Printf(CON_CHANNEL_SYSTEM, c.format, c.argument);
    EXPECT_EQ(capture.Text(), c.printed);
  }
}

TEST(ComPrint, TheTerminalAndTheLogShowNoMarkerBeforeAnErrorText) {
  InitWithLog(1);
  testing::internal::CaptureStdout();
  Com_PrintError(CON_CHANNEL_SYSTEM, "\x15R_LoadColorCorrectionData: failed to open '%s'\n",
                 "reflections/reflections.csv");
  const std::string out = testing::internal::GetCapturedStdout();
  Com_CloseLogFile();
  const std::string line = "Error: R_LoadColorCorrectionData: failed to open 'reflections/reflections.csv'\n";
  EXPECT_NE(out.find(line), std::string::npos) << out;
  // The terminal shows control bytes escaped, so a marker left over would appear as the visible
  // text \x15. The log keeps raw bytes and is searched for the byte itself further down.
  EXPECT_EQ(out.find("\\x15"), std::string::npos) << out;
  const std::string log = ReadFile(kLog);
  EXPECT_NE(log.find(line), std::string::npos);
  EXPECT_EQ(log.find('\x15'), std::string::npos);
}
