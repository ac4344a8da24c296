// Start-up: the fixed order of Com_Init and the command-line handling.
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/spine_test_support.h"

namespace {
// Returns the recorded start-up steps as strings. With the flag set it leaves out the second
// registration of the common dvars, which depends on the content, so that one fixed list can be
// compared.
std::vector<std::string> TraceOf(bool dropOptionalReregistration) {
  const char *steps[MAX_STARTUP_TRACE];
  const int count = Com_GetStartupTrace(steps, MAX_STARTUP_TRACE);
  std::vector<std::string> trace(steps, steps + count);
  // The common dvars are registered again only when a latched dvar changed meanwhile.
  if (dropOptionalReregistration) {
    // The step is recognised by what stands directly before it: the repeat follows Cbuf_Execute,
    // while the first registration follows Com_ApplyCommandLineSets and is kept. Starting at 1
    // keeps the look at i - 1 within the trace.
    for (size_t i = 1; i < trace.size(); ++i)
      if (trace[i] == "Com_RegisterCommonDvars" && trace[i - 1] == "Cbuf_Execute") trace.erase(trace.begin() + i);
  }
  return trace;
}

// The steps that a dedicated and a listen server share, up to the point where they part. The
// command line's sets are applied twice here and once more in each tail, so that a value can reach
// dvars registered in between.
const std::vector<std::string> kCommonHead = {
    "Com_ParseCommandLine",
    "Scr_InitStringPools",
    "Com_InitByteOrder",
    "Cbuf_Init",
    "Cmd_Init",
    "Com_ApplyCommandLineSets",
    "Com_RegisterCommonDvars",
    "SV_InitConstConfigStrings",
    "XAnim_Init",
    "PMem_BeginAlloc",
    "Sys_SpawnDatabaseThread",
    "CL_RegisterKeyCommands",
    "CL_RegisterGamepadCommands",
    "CL_ResetGamepadAxisBindings",
    "FS_InitFilesystem",
    "Con_InitChannels",
    "Stats_RegisterCommands",
    "Live_InitGlue",
    "CL_RegisterProfileDvars",
    "Cbuf_Execute",
    "Com_AutoConfigure",
    "Com_ApplyCommandLineSets",
};

// The first list is taken by value, so appending to it leaves the shared head unchanged.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
}  // namespace

TEST(ComStartup, DedicatedServerRunsTheFixedOrder) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  char commandLine[] = "+set dedicated 1";
  Com_Init(commandLine);
  // The dedicated tail loads the start-up zones before Hunk_Init. It has no CL_Init and none of
  // the render thread, worker, renderer or sound steps of the listen server.
  const std::vector<std::string> expected =
      Join(kCommonHead, {"CL_LoadStartupZones", "Hunk_Init", "Com_RegisterQuitCommands", "Sys_Init", "Netchan_Init",
                         "Scr_InitVariables", "XAnim_ResetInstanceState", "SV_Init", "NET_Init", "CL_InitOnce",
                         "Com_ApplyCommandLineSets", "Sys_DrainEvents", "Live_Init", "Com_QueueIntroMovie",
                         "PMem_EndAlloc", "Dvar_Dump"});
  EXPECT_EQ(TraceOf(true), expected);
  EXPECT_TRUE(Com_IsDedicated());
  EXPECT_TRUE(Com_IsFullyInitialized());
  EXPECT_TRUE(Sys_ThreadExists(THREAD_DATABASE));
  EXPECT_FALSE(Sys_ThreadExists(THREAD_BACKEND));
  // Read-only once dedicated, so that it cannot change while running.
  EXPECT_TRUE(Dvar_FindVar("dedicated")->flags & DVAR_ROM);
  EXPECT_STREQ(Dvar_GetStringByName("version"),
               ("Tarnhold Multiplayer Trh_Afn MP build " + std::string(Com_GetVersionText()) + " " + VK_BUILD_PLATFORM).c_str());
  // The quit command exists in every mode; error serves as the example of one that depends on
  // developer.
  ASSERT_TRUE(Cmd_FindCommand("quit"));
  EXPECT_FALSE(Cmd_FindCommand("error")) << "developer commands only with developer on";
}

TEST(ComStartup, ListenServerStartsTheRendererAndSound) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  // An empty command line leaves dedicated at its default, which starts the client, the renderer
  // and sound as well.
  char commandLine[] = "";
  Com_Init(commandLine);
  const std::vector<std::string> expected = Join(kCommonHead, {"Hunk_Init",
                                                               "Com_RegisterQuitCommands",
                                                               "Sys_Init",
                                                               "Netchan_Init",
                                                               "Scr_InitVariables",
                                                               "XAnim_ResetInstanceState",
                                                               "SV_Init",
                                                               "NET_Init",
                                                               "CL_InitOnce",
                                                               "CL_Init",
                                                               "Com_ApplyCommandLineSets",
                                                               "Sys_SpawnRenderThread",
                                                               "R_StartWorkerThreads",
                                                               "CL_StartRenderer",
                                                               "SND_Init",
                                                               "Sys_DrainEvents",
                                                               "Live_Init",
                                                               "Com_QueueIntroMovie",
                                                               "PMem_EndAlloc",
                                                               "Dvar_Dump"});
  // The default content has no localized assets, so choosing the language walks loc_language (a
  // latched dvar) through every language: the optional re-registration of the common dvars runs.
  EXPECT_EQ(TraceOf(true), expected);
  EXPECT_TRUE(Sys_ThreadExists(THREAD_BACKEND));
  EXPECT_TRUE(Sys_ThreadExists(THREAD_STREAM)) << "sound start-up starts the stream thread";
  const dvar_t *workers = Dvar_FindVar("r_smp_worker_threads");
  ASSERT_TRUE(workers);
  const int processors = Sys_GetHardware()->logicalCpuCount;
  // Up to 4 processors give 2 workers, 5 to 10 give two fewer than the processors, and more than
  // 10 give 8. With 8 processors that is 6, and at 10 the middle rule already reaches 8.
  EXPECT_EQ(workers->current.integer, processors <= 4 ? 2 : processors <= 10 ? processors - 2 : 8);
  if (processors > 1) {
    // The worker threads are numbered from THREAD_WORKER0 without gaps: with 6 workers, the first
    // six exist and the last two do not. A machine with a single processor is left out of this
    // check.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Sys_ThreadExists(THREAD_WORKER0 + i), i < workers->current.integer) << i;
  }
}

TEST(ComStartup, DeveloperRegistersTheDeveloperCommands) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  // Developer mode is combined with a dedicated start, so the commands are checked without
  // starting the renderer.
  char commandLine[] = "+set developer 1 +set dedicated 1";
  Com_Init(commandLine);
  for (const char *name : {"error", "crash", "freeze", "assert", "quit", "writeconfig", "writedefaults"})
    EXPECT_TRUE(Cmd_FindCommand(name)) << name;
}

TEST(ComCommandLine, SplitsAtPlusAndNewlineKeepingTheRestInLine31) {
  SpineTestInitCore();
  std::string text = "first";
  // With "first" in front and "last" after a newline, the text has 42 parts, ten more than there
  // are lines.
  for (int i = 1; i <= 40; ++i) text += "+cmd" + std::to_string(i);
  text += "\nlast";
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back(0);
  Com_ParseCommandLine(buffer.data());
  ASSERT_EQ(Com_CommandLineLineCount(), 32);
  EXPECT_STREQ(Com_CommandLineLine(0), "first");
  EXPECT_STREQ(Com_CommandLineLine(1), "cmd1");
  EXPECT_STREQ(Com_CommandLineLine(30), "cmd30");
  std::string rest = "cmd31";
  for (int i = 32; i <= 40; ++i) rest += "+cmd" + std::to_string(i);
  rest += "\nlast";
  EXPECT_EQ(Com_CommandLineLine(31), rest);
}

TEST(ComCommandLine, BuildIsBoundedAndQuotesArgumentsWithBlanks) {
  std::string longArg(3000, 'x');
  char prog[] = "vkgame", a1[] = "+set", a2[] = "sv_hostname", a3[] = "my server";
  char *argv[] = {prog, a1, a2, a3, longArg.data()};
  char out[MAX_COMMAND_LINE];
  // The program's own name, argv[0], is left out, and an argument containing a blank gets quotes
  // so that it stays one value. A count of 4 keeps the long argument out of this first call.
  Com_BuildCommandLine(4, argv, out, sizeof(out));
  EXPECT_STREQ(out, "+set sv_hostname \"my server\"");
  Com_BuildCommandLine(5, argv, out, sizeof(out));
  // The full text would have 28 + 1 + 3000 = 3029 characters. It is cut to 1023, which leaves room
  // for the terminator, and the beginning stays intact.
  EXPECT_EQ(strlen(out), 1023u);
  EXPECT_EQ(std::string(out).rfind("+set sv_hostname \"my server\" xxx", 0), 0u);
}

TEST(ComCommandLine, AllowDupeOnlyAsTheFirstWord) {
  // The word must start at the first character, in upper or lower case, and end there: another
  // letter after it spoils the match, while a blank, a tab or a byte beyond ASCII ends the word.
  const struct {
    const char *text;
    bool allowed;
  } cases[] = {
      {"allowdupe", true},   {"AllowDupe +set x 1", true}, {"allowdupe\t", true},       {"allowdupes", false},
      {"+allowdupe", false}, {" allowdupe", false},        {"allowdupe\xc3\xa9", true}, {"allowdup", false},
  };
  for (const auto &c : cases) EXPECT_EQ(Com_IsAllowDupeCommandLine(c.text), c.allowed) << c.text;
}

TEST(ComCommandLine, DedicatedWordFollowedByANonZeroNumber) {
  // The number may stand in quotes or follow the word without a blank, as in dedicated1. A zero or
  // no number at all means that the server is not dedicated.
  const struct {
    const char *text;
    bool dedicated;
  } cases[] = {
      {"+set dedicated 1", true}, {"+set dedicated \"2\"", true}, {"+set dedicated 0", false},
      {"+map mp_x", false},       {"dedicated1", true},           {"+set dedicated", false},
  };
  for (const auto &c : cases) EXPECT_EQ(Sys_IsDedicatedCommandLine(c.text), c.dedicated) << c.text;
}

TEST(ComCommandLine, SetLinesApplyAndSafeModeLinesAreBlanked) {
  SpineTestInitCore();
  char text[] = "+set com_maxfps 30 +SETA vk_test_a 7 +safe +map mp_test";
  Com_ParseCommandLine(text);
  Com_ApplyCommandLineSets(nullptr);
  EXPECT_EQ(Dvar_GetIntByName("com_maxfps"), 30);
  EXPECT_EQ(Dvar_GetIntByName("vk_test_a"), 7);
  // SETA is accepted in capitals and, unlike plain set, marks the dvar as archived.
  EXPECT_TRUE(Dvar_FindVar("vk_test_a")->flags & DVAR_ARCHIVE);
  EXPECT_TRUE(Com_CheckSafeModeArg());
  EXPECT_STREQ(Com_CommandLineLine(3), "");
  // The first check blanked the line it found, so safe mode is reported once and a second check
  // finds nothing.
  EXPECT_FALSE(Com_CheckSafeModeArg());
}

TEST(ComCommandLine, CommandsRunAfterStartUpAndAnErrorAbandonsTheRest) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  // Developer mode is on because the error command exists only then. The two writeconfig commands
  // leave files that show which side of the error was reached.
  char commandLine[] = "+set dedicated 1 +set developer 1 +writeconfig before +error drop +writeconfig after";
  // This form of the start-up also catches an error raised by the commands and cleans up after it,
  // so the call returns normally.
  Com_InitWithRecovery(commandLine);
  // The player's configuration goes to the players folder of the local application data (the
  // test's folder).
  EXPECT_EQ(access("players/before.cfg", F_OK), 0);
  // The commands after the error were dropped and not kept for later, so the second file does not
  // exist.
  EXPECT_NE(access("players/after.cfg", F_OK), 0);
  EXPECT_FALSE(Com_ErrorIsPending()) << "the clean-up ran";
}

TEST(ComStartup, StartupConfigsRunInOrderWithSafeModeLast) {
  SpineTestInitCore();
  static std::vector<std::string> executed;
  static cmd_function_s execRecorder;
  // With exec replaced by a recorder no configuration is read; the test sees just the names in the
  // order they were asked for.
  Cmd_RemoveCommand("exec");
  Cmd_AddCommand(
      "exec", [] { executed.push_back(Cmd_GetArg(1)); }, &execRecorder);
  char text[] = "+safe";
  Com_ParseCommandLine(text);
  // The profile's configuration runs where it exists (a stand-in reader says it does).
  const auto realRead = com_hooks.readFile;
  com_hooks.readFile = [](const char *path, void **buffer) {
    *buffer = nullptr;
    return std::string(path) == "profile_mp.cfg" ? 0 : -1;
  };
  Com_ExecStartupConfigs(0, "profile_mp.cfg");
  EXPECT_EQ(executed,
            (std::vector<std::string>{"default_mp.cfg", "language.cfg", "profile_mp.cfg", "safemode_mp.cfg"}));
  // A profile's first start has none yet: it is left out, and no error is printed for it.
  executed.clear();
  Com_ExecStartupConfigs(0, "missing_mp.cfg");
  // The hook table is global, so the real reader goes back before the checks and the last call.
  com_hooks.readFile = realRead;
  EXPECT_EQ(executed, (std::vector<std::string>{"default_mp.cfg", "language.cfg"})) << "the safe line was used up";
  executed.clear();
  // A null profile name leaves out the profile's step just as a missing file does.
  Com_ExecStartupConfigs(0, nullptr);
  EXPECT_EQ(executed, (std::vector<std::string>{"default_mp.cfg", "language.cfg"})) << "the safe line was used up";
}

// The command line's sets run several times during start-up and once more as commands after it;
// a refused set warns once, and a set already in force runs no more.
TEST(ComCommandLine, RefusedSetsWarnOnceOverTheWholeStartUp) {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  // Four kinds of set: one that is already in force when it is repeated, one that is write
  // protected, one outside the dvar's range, and a plain one that succeeds.
  char commandLine[] = "+set dedicated 1 +set sv_cheats 1 +set com_maxfps 5000 +set vk_plain 4";
  std::string out;
  {
    PrintCapture capture;
    Com_InitWithRecovery(commandLine);
    out = capture.Text();
  }
  // Counts every place where the text occurs, by searching again from one character past the last
  // find.
  const auto count = [&](const std::string &text) {
    size_t n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  };
  // By the time the sets are repeated, dedicated is read-only and already 1. Repeating it must
  // therefore be skipped, or it would print a refusal.
  EXPECT_EQ(count("dedicated is read only."), 0u) << out;
  EXPECT_EQ(count("sv_cheats is write protected."), 1u) << out;
  EXPECT_EQ(count("'5000' is not a valid value for dvar 'com_maxfps'"), 1u) << out;
  EXPECT_EQ(Dvar_GetIntByName("dedicated"), 1);
  EXPECT_EQ(Dvar_GetIntByName("vk_plain"), 4);
  // The refused 5000 is not clamped to the nearest allowed value; the dvar stays at 85.
  EXPECT_EQ(Dvar_GetIntByName("com_maxfps"), 85);
}
