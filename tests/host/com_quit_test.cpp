// Quitting in order, the configuration writers and the developer commands.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "collision/collision_public.h"
#include "fixtures/spine_test_support.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {
// Copies the step names into strings, so that traces compare by content and not by pointer, and a
// mismatch prints readable names.
std::vector<std::string> QuitTrace() {
  const char *steps[MAX_QUIT_TRACE];
  const int count = Sys_GetQuitTrace(steps, MAX_QUIT_TRACE);
  return std::vector<std::string>(steps, steps + count);
}

// Binary mode keeps the line ends as they were written. A missing file reads as empty text.
std::string ReadFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Executes the text at once, so its effects and its output are there when the call returns.
void RunCommand(const char *text) {
  Cbuf_AddText(0, text);
  Cbuf_Execute(0, 0);
}

// Runs the quit with a return point, as benchmark automation does, so the process goes on.
bool QuitAndReturn() {
  // With the return point set, the quit ends in a thrown sys_quit_return_t and not in the end of
  // the process.
  Sys_SetQuitReturnPoint(true);
  try {
    Com_Quit();
  } catch (const sys_quit_return_t &r) {
    // Success means that the quit ran to its end with the code -1. A Com_Quit that merely returns
    // falls through to false.
    return r.code == -1;
  }
  return false;
}

// Each start gets a fresh core in the temporary folder. The extra text follows "+set dedicated 1 "
// on the same command line, so it can add further sets.
void StartDedicated(const char *extra = "") {
  SpineTestEnterTempFolder();
  SpineTestInitCore();
  SpineTestUseLooseFiles();
  std::string line = std::string("+set dedicated 1 ") + extra;
  std::vector<char> commandLine(line.begin(), line.end());
  commandLine.push_back(0);
  Com_Init(commandLine.data());
}

// The engine's order of shutting down (the names of the calls, in order).
const std::vector<std::string> kComQuitHead = {"Com_Printf",  // "quitting...\n"
                                               "R_EndAllRemoteScreenUpdates", "R_WaitForRenderThread",
                                               "R_WaitWorkerCmds", "Sys_EnterCriticalSection"};
// This middle part runs only when no error is pending; the head before it and the Sys_Quit part
// after it run in both cases.
const std::vector<std::string> kComQuitShutdowns = {"Com_WriteProfileConfiguration",
                                                    "Hunk_ReleaseIdlePages",
                                                    "Sys_DestroySplashScreen",
                                                    "CL_Shutdown",
                                                    "SV_Shutdown",
                                                    "CL_ShutdownRenderer",
                                                    "R_Shutdown",
                                                    "Scr_ReleaseUserStrings",
                                                    "Com_ShutdownLevelData",
                                                    "Com_CloseLogFile",
                                                    "FS_Shutdown",
                                                    "XAnim_ClearLevelStateBlocks"};
// An entry need not be a function: scrStringPoolsReady stands for the step that clears that flag.
const std::vector<std::string> kSysQuit = {"Sys_Quit",
                                           "Sys_EnterCriticalSection",
                                           "Sys_StartProcessOnExit",
                                           "IN_DeactivateMouse",
                                           "CL_FreeAllKeyBindings",
                                           "Sys_DestroyConsole",
                                           "Sys_DeleteLockFile",
                                           "Sys_ClearEarlyLocalization",
                                           "Com_CheckQuitOnError",
                                           "Dvar_Shutdown",
                                           "Cmd_Shutdown",
                                           "Sys_ClearEventQueue",
                                           "scrStringPoolsReady",
                                           "Con_ClearChannels"};

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}
}  // namespace

TEST(ComQuit, ShutsDownInOrderRemovesTheLockAndEmptiesTheRegistries) {
  StartDedicated();
  const std::string lock = SpineTestEnterTempFolder() + "/__vkgame_quit";
  // The test makes the lock file itself, so that its absence after the quit proves the quit
  // removed it.
  Sys_SetLockFileName(lock.c_str());
  FILE *f = fopen(lock.c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  // An event with zone memory attached is left waiting, so that the quit has something to free and
  // drop.
  Sys_QueEvent(0, SE_CONSOLE, 0, 0, 8, Z_Malloc(8));
  {
    PrintCapture capture;
    ASSERT_TRUE(QuitAndReturn());
    // Searching backwards from position 0 can match only at the very start, so rfind(text, 0) == 0
    // is a test for a prefix. The other checks on printed and written text use the same form.
    EXPECT_EQ(capture.Text().rfind("quitting...\n", 0), 0u) << capture.Text();
  }
  // The whole trace is compared, so a step that is missing, repeated or out of place fails the
  // test.
  EXPECT_EQ(QuitTrace(), Join({kComQuitHead, kComQuitShutdowns, kSysQuit}));
  EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock file is removed";
  EXPECT_EQ(Dvar_FindVar("dedicated"), nullptr) << "the dvar registry is shut down";
  EXPECT_EQ(Cmd_FindCommand("quit"), nullptr) << "both command lists are empty";
  EXPECT_EQ(Sys_QueuedEventCount(), 0) << "queued events are freed and dropped";
  EXPECT_FALSE(scrStringPoolsReady[0].load());
  // The name is kept outside the test, so it is cleared to keep later quits away from this path.
  Sys_SetLockFileName("");
}

TEST(ComQuit, PendingErrorSkipsTheSubsystemShutdowns) {
  StartDedicated();
  try {
    RecoveryPoint recovery;
    // The error is caught here by hand and no clean-up follows, so it is still pending when the
    // quit begins, which is the state under test.
    Com_Error(ERR_DROP, "quit from the clean-up");
  } catch (const com_error_exception_t &) {}
  ASSERT_TRUE(Com_ErrorIsPending());
  ASSERT_TRUE(QuitAndReturn());
  // The head is followed directly by the Sys_Quit part, with none of the subsystem shutdowns
  // between them.
  EXPECT_EQ(QuitTrace(), Join({kComQuitHead, kSysQuit}));
  // The quit leaves the error state as it is; without this reset the next test would start with an
  // error pending.
  Com_ResetErrorState();
}

// A quit while zones still load (one typed during the start-up) waits for the loads before
// anything shuts down: they make their images on the device the renderer's shutdown destroys.
TEST(ComQuit, AQuitWhileZonesLoadWaitsForThemBeforeAnyShutdown) {
  StartDedicated();
  Sys_Event *loaded = Sys_DatabaseEvent(DATABASE_EVENT_LOADED);
  // A reset event stands for zones that are still loading; the thread below sets it, as the end of
  // the loads would.
  loaded->Reset();
  std::atomic<bool> loadsDone{false};
  std::thread loads([&] {
    // The loads last 200 ms, long enough for a quit that does not wait to finish first and find
    // the flag still false.
    usleep(200000);
    // The flag is set before the event. In the other order the quit could wake and finish before
    // the flag turned true, and the test would fail now and then.
    loadsDone = true;
    loaded->Set();
  });
  const bool returned = QuitAndReturn();
  // The flag is read before the join, because after it the thread has finished and the flag is
  // true whether or not the quit waited.
  const bool waited = loadsDone;
  // The join comes before the first assertion: a failed ASSERT leaves the function, and destroying
  // a thread that was not joined ends the process.
  loads.join();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(waited) << "the quit went on while the loads ran";
  std::vector<std::string> expected = kComQuitHead;
  // The position end() - 1 is that of the head's last step, Sys_EnterCriticalSection, so the wait
  // is placed directly before it.
  expected.insert(expected.end() - 1, "Sys_SyncDatabase");  // before the error lock is entered
  EXPECT_EQ(QuitTrace(), Join({expected, kComQuitShutdowns, kSysQuit}));
}

TEST(ComQuit, QuitCommandQuits) {
  StartDedicated();
  // The return point is set by hand here because the quit has to come from the console command;
  // the exception passes out through the command buffer.
  Sys_SetQuitReturnPoint(true);
  bool returned = false;
  try {
    RunCommand("quit\n");
  } catch (const sys_quit_return_t &) {
    returned = true;
  }
  EXPECT_TRUE(returned);
  // Con_ClearChannels is the last step of a full quit, so finding it at the end shows that the
  // sequence was completed.
  EXPECT_EQ(QuitTrace().back(), "Con_ClearChannels");
}

TEST(ComWriteConfig, WritesArchivedDvarsQuotedAndReadsBackQuietly) {
  StartDedicated();
  const dvar_t *archived = Dvar_RegisterString("vk_cfgtext", "plain", DVAR_ARCHIVE, "");
  // Archived values that the console may not set are left out: they would only be refused.
  Dvar_RegisterInt("vk_cfgprotected", 3, 0, 9, DVAR_ARCHIVE | DVAR_INIT, "");
  Dvar_RegisterInt("vk_cfgreadonly", 4, 0, 9, DVAR_ARCHIVE | DVAR_ROM, "");
  Dvar_RegisterString("vk_cfgother", "not archived", 0, "");
  // A value that would end its quotes and run a command of its own if written as it is.
  Dvar_SetString(archived, "x\"; quit; \"y");
  Dvar_RegisterInt("vk_cfgnumber", 7, 0, 100, DVAR_ARCHIVE, "");
  {
    PrintCapture capture;
    RunCommand("writeconfig mine\n");
    // A name without an extension gets .cfg, and the file goes into the players folder.
    EXPECT_EQ(capture.Text(), "Wrote " + std::string(Dvar_GetStringByName("fs_localAppData")) + "/players/mine.cfg\n");
  }
  const std::string text = ReadFile("players/mine.cfg");
  ASSERT_FALSE(text.empty()) << "written below the local application data's players folder";
  // The binding lines (the default configuration's bindings) come first; the console's channel
  // filter line, which every instance has from start-up on, comes last.
  EXPECT_EQ(text.rfind("// generated by Tarnhold, do not modify\nunbindall\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nunbindallaxis\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nbind W \"+forward\"\n"), std::string::npos) << "the default key bindings";
  EXPECT_NE(text.find("\nbindaxis A_LSTICK_Y VA_FORWARD MAP_SQUARED\n"), std::string::npos) << "the stick preset";
  // The read-only dvar is archived too, yet it gets no line.
  EXPECT_EQ(text.find("vk_cfgreadonly"), std::string::npos);
  // An archived write-protected value (the hardware record's kind) is stored for the next start.
  EXPECT_NE(text.find("\nseta vk_cfgprotected \"3\"\n"), std::string::npos) << text;
  // The writer drops the quote marks inside a value: x"; quit; "y becomes x; quit; y, so its
  // semicolons stay within one pair of quotes.
  EXPECT_NE(text.find("\nseta vk_cfgtext \"x; quit; y\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nseta vk_cfgnumber \"7\"\n"), std::string::npos);
  EXPECT_EQ(text.find("vk_cfgother"), std::string::npos) << "only archived dvars";
  // Every dvar line is one quoted value.
  std::istringstream lines(text);
  std::string line, last;
  while (std::getline(lines, line)) {
    if (line.rfind("seta ", 0) == 0) {
      // The second quote mark on the line has to be its last character, so a line with a third one
      // fails, as does one with text after the value.
      const size_t open = line.find('"');
      ASSERT_NE(open, std::string::npos) << line;
      EXPECT_EQ(line.find('"', open + 1), line.size() - 1) << line;
    }
    // After the loop this holds the file's final line, which must be the channel filter.
    last = line;
  }
  EXPECT_EQ(last.rfind("con_hidechannel *; con_showchannel dontfilter error ", 0), 0u) << last;

  // Read back, the file sets the value and runs nothing else.
  Dvar_SetString(archived, "changed");
  static std::vector<std::string> quits;
  static cmd_function_s quitRecorder;
  // The recorder takes the place of quit, so a value that broke out of its quotes would be noted
  // and would not end the process.
  Cmd_RemoveCommand("quit");
  Cmd_AddCommand(
      "quit", [] { quits.push_back("quit"); }, &quitRecorder);
  {
    PrintCapture capture;
    RunCommand("exec mine.cfg\n");
    // Dvars registered both archived and cheat-protected are refused while cheats are off; every
    // other line is taken.
    std::istringstream printed(capture.Text());
    // Collects the printed lines that none of the exceptions below covers; all that may remain is
    // the line naming the executed file.
    std::string refused, printedLine;
    while (std::getline(printed, printedLine)) {
      // The dvar's name is the text before " is cheat protected.". The line is passed over only if
      // that dvar exists and has both flags, so a refusal of any other dvar still fails the test.
      const size_t at = printedLine.find(" is cheat protected.");
      const dvar_t *dvar = at == std::string::npos ? nullptr : Dvar_FindVar(printedLine.substr(0, at).c_str());
      if (dvar && (dvar->flags & DVAR_ARCHIVE) && (dvar->flags & DVAR_CHEAT)) continue;
      // The channel filter line reports what it hides and shows again.
      if (printedLine.rfind("Hiding channel: ", 0) == 0 || printedLine.rfind("Adding channel: ", 0) == 0 ||
          printedLine == "No channels added or hidden")
        continue;
      refused += printedLine + "\n";
    }
    EXPECT_EQ(refused, "execing mine.cfg from disk\n") << "no unknown command or refused value";
  }
  // The value returns without the quote marks it held before, since the file does not store them.
  EXPECT_STREQ(archived->current.string, "x; quit; y");
  EXPECT_TRUE(quits.empty());
}

TEST(ComWriteConfig, DefaultsUsageExtensionsAndFailures) {
  StartDedicated();
  Dvar_RegisterString("vk_defaulted", "first", DVAR_ARCHIVE, "");
  // The current value is made to differ from the default, so that the file shows which of the two
  // was written.
  Dvar_SetStringByName("vk_defaulted", "second");
  {
    PrintCapture capture;
    RunCommand("writedefaults defs.txt\n");
    EXPECT_EQ(capture.Text(), "Writing defs.txt.\n") << "a name with an extension keeps it";
  }
  // Defaults go into the main folder, unlike the configuration, which goes into players.
  const std::string text = ReadFile("main/defs.txt");
  EXPECT_EQ(text.rfind("// generated by Tarnhold, do not modify\n", 0), 0u) << text;
  EXPECT_NE(text.find("\nset vk_defaulted \"first\"\n"), std::string::npos) << "the default, not the value";
  EXPECT_EQ(text.find("seta "), std::string::npos);

  const struct {
    const char *command, *printed;
  } usage[] = {
      {"writeconfig\n", "Usage: writeconfig <filename>\n"},
      {"writeconfig a b\n", "Usage: writeconfig <filename>\n"},
      {"writedefaults\n", "Usage: writedefaults <filename>\n"},
  };
  // Too few and too many arguments both print the usage line and nothing else.
  for (const auto &u : usage) {
    PrintCapture capture;
    RunCommand(u.command);
    EXPECT_EQ(capture.Text(), u.printed) << u.command;
  }
  {
    // A name the file system refuses to create.
    PrintCapture capture;
    RunCommand("writeconfig ../outside\n");
    // The message shows the name with .cfg already added. It is searched for and not compared
    // whole, so other output may stand beside it.
    EXPECT_NE(capture.Text().find("Couldn't write ../outside.cfg.\n"), std::string::npos) << capture.Text();
  }
  // From the players folder, ../outside.cfg would land in the test's own folder, so that is where
  // the file must not appear.
  EXPECT_NE(access("outside.cfg", F_OK), 0);
}

TEST(ComDeveloperCommands, FreezeBlocksForItsSecondsAndAssertDoesNothing) {
  // Developer mode is needed because freeze and assert are not registered without it.
  StartDedicated("+set developer 1");
  {
    PrintCapture capture;
    RunCommand("freeze\n");
    EXPECT_EQ(capture.Text(), "freeze <seconds>\n");
  }
  // A steady clock is used because it does not jump when the system's time is adjusted during the
  // wait.
  const auto start = std::chrono::steady_clock::now();
  RunCommand("freeze 0.25\n");
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // 0.25 seconds are 250 ms; the bound is 1 ms lower to allow for rounding.
  EXPECT_GE(ms, 249);
  EXPECT_LT(ms, 2000);
  PrintCapture capture;
  RunCommand("assert\n");
  EXPECT_EQ(capture.Text(), "");
}

TEST(ComLevelData, ResetSetsTheRegistryUpAgainAndShutdownClearsItsMark) {
  StartDedicated();
  Com_ResetLevelData();
  EXPECT_TRUE(com_dobjsSetUp);
  EXPECT_GT(Com_AllocDObjSlot(), 0);
  EXPECT_GT(Com_AllocDObjSlot(), 0);
  // One slot is not available even after a reset, and two have just been taken, which leaves the
  // pool's size less 3. Slot numbers start above 0.
  EXPECT_EQ(com_dobjRegistry.freeCount, DOBJ_POOL_SIZE - 3);
  Com_ResetLevelData();
  EXPECT_EQ(com_dobjRegistry.freeCount, DOBJ_POOL_SIZE - 1) << "every slot is free for the new level";
  Com_ResetLevelData();  // the engine's hold on the empty string is taken once per level
  static const char kMapName[] = "maps/mp/mp_kept.d3dbsp";
  // The collision world is given a name and a brush count by hand, so the shutdown has something
  // to clear without a map being loaded.
  cm.name = kMapName;
  cm.numBrushes = 5;
  Com_ShutdownLevelData();
  EXPECT_FALSE(com_dobjsSetUp);
  EXPECT_EQ(cm.numBrushes, 0) << "the collision world is cleared";
  EXPECT_EQ(cm.name, nullptr) << "its name too: a loaded world's name lives in the hunk that goes next";
}
