// vkgame end to end (mostly the dedicated server): driven through its standard input, with its
// per-user folder in a temporary folder.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/child_process.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/virtual_display.h"

namespace {
// Each call gives a new folder, so tests share no lock, log or settings unless they pass the same
// folder to several games.
std::string MakeTempFolder() { return vkfixture::MakeTempDirRemovedAtExit("vkgame_e2e"); }

// One vkgame process with pipes on its standard streams.
class Game {
 public:
  // `display`: the X display the game may use; none by default.
  Game(const std::string &home, const std::vector<std::string> &args, const std::string &display = "") {
    // One pipe for each standard stream; index 0 is the reading end. If a pipe fails, no process
    // is started and pid_ stays -1.
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return;
    const vkfixture::ChildTie tie;
    pid_ = fork();
    if (pid_ == 0) {
      tie.InChild();
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(err[1], 2);
      // After dup2 the streams 0 to 2 hold what the child needs. A leftover copy of in[1] would
      // keep its standard input from ever reaching the end.
      for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
      // _exit leaves out the exit handlers and buffers copied from the test process. The codes 120
      // and 121 tell a failed set-up from an exit status of the game.
      if (chdir(home.c_str()) != 0) _exit(120);
      setenv("HOME", home.c_str(), 1);
      // Puts the lock and the profiles below the temporary folder, where UserFolder looks for
      // them.
      setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
      // The desktop's own displays are taken away first, so a game opens a window only on a
      // display that the test hands over.
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
      // The pointers lead into strings owned by args and homeArgs, which must live until execv;
      // the list ends with a null pointer, as execv requires.
      std::vector<char *> argv;
      argv.push_back(const_cast<char *>(VK_GAME_BINARY));
      for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
      // What the game writes (log, configuration) goes to the game folder below fs_homepath.
      // A port of its own, so that parallel tests never meet on the default one.
      const std::string homeArgs[] = {"+set", "fs_homepath", home,
                                      "+set", "net_port",    std::to_string(vkfixture::FreeUdpPort())};
      for (const std::string &arg : homeArgs) argv.push_back(const_cast<char *>(arg.c_str()));
      argv.push_back(nullptr);
      execv(VK_GAME_BINARY, argv.data());
      // Reached only if execv failed, since a successful call does not return.
      _exit(121);
    }
    // The parent drops the child's ends. If it kept the writing ends, its reads could never see
    // the end of the game's output.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    stderr_ = err[0];
  }
  // Kills a game that a failed check left running and collects it, so no process outlives its
  // test. When Wait has already collected it, the pid may belong to another process and must not
  // be signalled.
  ~Game() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_, stderr_})
      if (fd >= 0) close(fd);
  }

  // Adds the newline that ends the command. The text may hold several lines, which then go out in
  // one write.
  void Send(const std::string &line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads standard output until it holds the text or the time is up.
  bool WaitForOutput(const std::string &text, int timeoutMs = 20000) {
    // The steady clock keeps the limit free from changes of the system time. The search covers all
    // output since the start, so text printed before this call counts as well.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text) == std::string::npos) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      // A pump without new bytes ends the wait, which is the case at the time limit and also when
      // the game has closed its streams.
      if (left <= 0 || !Pump(left)) return false;
    }
    return true;
  }

  // Waits for the process to end; its exit status, or -1 on a signal or time-out.
  int Wait(int timeoutMs = 20000) {
    // Gives the exit status, -1 if a signal ended the process, or -2 if the time ran out; the
    // crash test depends on telling the last two apart.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      int status = 0;
      const pid_t got = waitpid(pid_, &status, WNOHANG);
      if (got == pid_) {
        // Set at once, as the pid is no longer ours after waitpid has returned it.
        exited_ = true;
        // The last output may still lie in the pipes after the end, so they are read until 50 ms
        // bring nothing new.
        while (Pump(50)) {}
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // exited_ stays false here, so the destructor still kills the game.
      if (std::chrono::steady_clock::now() > end) return -2;
      // Reading while waiting is needed: a game that fills a pipe nobody empties would block in
      // its write and never exit.
      Pump(20);
    }
  }

  // Use it only before Wait has seen the end, while the pid still names the game.
  void Signal(int sig) { kill(pid_, sig); }
  const std::string &Out() const { return out_; }
  const std::string &Err() const { return err_; }

 private:
  // Moves what is ready on both streams into out_ and err_, one read of up to 4096 bytes each.
  // True means that bytes were added; a time-out, an error and the end of the streams give false.
  bool Pump(int timeoutMs) {
    pollfd fds[2] = {{stdout_, POLLIN, 0}, {stderr_, POLLIN, 0}};
    if (poll(fds, 2, timeoutMs) <= 0) return false;
    bool any = false;
    char buffer[4096];
    for (int i = 0; i < 2; ++i) {
      // A hang-up is read as well, because the pipe can still hold bytes written before the other
      // end closed.
      if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t got = read(fds[i].fd, buffer, sizeof(buffer));
      if (got > 0) {
        (i == 0 ? out_ : err_).append(buffer, got);
        any = true;
      }
    }
    return any;
  }

  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1, stderr_ = -1;
  bool exited_ = false;
  // Both only grow, so positions in them keep the order in which the text of one stream was
  // printed.
  std::string out_, err_;
};

// The per-user folder is the file system's application-data folder below XDG_DATA_HOME.
std::string UserFolder(const std::string &home) { return home + "/data/Corvane/TrhAfn"; }
std::string LockFile(const std::string &home) { return UserFolder(home) + "/__vkgame"; }
// The game gets `home` as fs_homepath, so its log lies there and not in the per-user folder.
std::string LogFile(const std::string &home) { return home + "/main/console_mp.log"; }

// A missing folder on the way also counts as not existing, so the lock can be checked before the
// per-user folder is made.
bool Exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }
}  // namespace

// Follows one server from its banner to its exit, and reads the log only after the process has
// ended, when its writing is done.
TEST(VkgameEndToEnd, DedicatedServerStartsRunsCommandsAndQuits) {
  const std::string home = MakeTempFolder();
  Game game(home, {"+set", "dedicated", "1", "+set", "logfile", "2", "+set", "sv_hostname", "e2e host"});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Out() << game.Err();
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(game.Out().rfind("1.6.4017 CL(100204) ", 0), 0u) << "the version banner comes first";
  EXPECT_NE(game.Out().find("Trh_Afn MP build linux-x86_64 Dec 14 2026\n"), std::string::npos);
  EXPECT_FALSE(Exists(LockFile(home))) << "a dedicated server takes no lock";
  game.Send("sv_hostname");
  // The searched text stops before the closing quote, so characters between the value and that
  // quote do not matter.
  EXPECT_TRUE(game.WaitForOutput("\"sv_hostname\" is: \"e2e host")) << game.Out();
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Err();
  EXPECT_NE(game.Out().find("quitting...\n"), std::string::npos);
  EXPECT_FALSE(Exists(LockFile(home))) << "the lock file is removed by the orderly quit";
  std::ifstream log(LogFile(home));
  std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("--- Common Initialization Complete ---"), std::string::npos);
}

// Each signal gets a new folder and a new server, and must lead to the same ending as a typed
// quit: status 0 and the quitting line, not death by the signal.
TEST(VkgameEndToEnd, SignalsRunTheOrderlyQuit) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    const std::string home = MakeTempFolder();
    Game game(home, {"+set", "dedicated", "1"});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    game.Signal(sig);
    EXPECT_EQ(game.Wait(), 0) << sig;
    EXPECT_NE(game.Out().find("quitting...\n"), std::string::npos);
    EXPECT_FALSE(Exists(LockFile(home)));
  }
}

TEST(VkgameEndToEnd, SecondClientRefusesUnlessAllowDupe) {
  const std::string home = MakeTempFolder();
  Game first(home, {});
  // The first client must have finished its start, so that its lock is in place before the second
  // one looks for it.
  ASSERT_TRUE(first.WaitForOutput("--- Common Initialization Complete ---\n")) << first.Err();
  EXPECT_TRUE(Exists(LockFile(home)));
  {
    Game second(home, {});
    EXPECT_EQ(second.Wait(), 1) << second.Err();
    // The refusal comes before anything is printed on standard output, and on standard error it is
    // a single line.
    EXPECT_EQ(second.Out(), "");
    EXPECT_EQ(std::count(second.Err().begin(), second.Err().end(), '\n'), 1) << second.Err();
    EXPECT_NE(second.Err().find("another client is already running for this user"), std::string::npos)
        << second.Err();
  }
  {
    // The argument skips the check for a running client, and the quit of this one must leave the
    // lock of the first in place.
    Game dupe(home, {"allowdupe"});
    ASSERT_TRUE(dupe.WaitForOutput("--- Common Initialization Complete ---\n")) << dupe.Err();
    dupe.Send("quit");
    EXPECT_EQ(dupe.Wait(), 0) << dupe.Out() << dupe.Err();
  }
  {
    Game notDupe(home, {"allowdupes"});
    EXPECT_EQ(notDupe.Wait(), 1) << "a further letter does not skip the check\n" << notDupe.Err();
  }
  EXPECT_TRUE(Exists(LockFile(home))) << "the first instance's lock stays";
  first.Send("quit");
  EXPECT_EQ(first.Wait(), 0) << first.Out() << first.Err();
  EXPECT_FALSE(Exists(LockFile(home)));
}

// The client holds the lock of this folder during the whole test, so both servers have to start in
// spite of it.
TEST(VkgameEndToEnd, DedicatedServersOnTwoPortsOfOneHomeRunSideBySide) {
  const std::string home = MakeTempFolder();
  Game client(home, {});
  ASSERT_TRUE(client.WaitForOutput("--- Common Initialization Complete ---\n")) << client.Err();
  Game one(home, {"+set", "dedicated", "1", "+set", "net_port", std::to_string(vkfixture::FreeUdpPort())});
  ASSERT_TRUE(one.WaitForOutput("--- Common Initialization Complete ---\n")) << one.Err();
  Game two(home, {"+set", "dedicated", "1", "+set", "net_port", std::to_string(vkfixture::FreeUdpPort())});
  ASSERT_TRUE(two.WaitForOutput("--- Common Initialization Complete ---\n")) << two.Err();
  // Both servers are asked after both are up, so a second start that disturbed the first would
  // show here.
  for (Game *game : {&one, &two}) {
    game->Send("sv_hostname");
    EXPECT_TRUE(game->WaitForOutput("\"sv_hostname\" is:")) << game->Out();
  }
  for (Game *game : {&two, &one, &client}) {
    game->Send("quit");
    EXPECT_EQ(game->Wait(), 0) << game->Err();
  }
}

TEST(VkgameEndToEnd, StaleLockAsksTheImproperQuitQuestionAndGoesOnWithNo) {
  const std::string home = MakeTempFolder();
  // No game has run in this folder yet, so the folder for the lock has to be made by hand.
  ASSERT_EQ(system(("mkdir -p " + UserFolder(home)).c_str()), 0);
  {
    // The pid of a process that no longer runs.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Once the child is collected its pid names no process, which is what makes the lock stale.
    waitpid(child, nullptr, 0);
    FILE *f = fopen(LockFile(home).c_str(), "wb");
    // The lock holds the pid as four bytes with the lowest first: 300 becomes 44, 1, 0, 0, as 1 *
    // 256 + 44 = 300.
    const unsigned char bytes[4] = {static_cast<unsigned char>(child), static_cast<unsigned char>(child >> 8),
                                    static_cast<unsigned char>(child >> 16), static_cast<unsigned char>(child >> 24)};
    fwrite(bytes, 1, 4, f);
    fclose(f);
  }
  Game game(home, {});
  // There is no display and nobody answers, yet the start must complete; the question is looked
  // for on standard error.
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
  // The question's texts are localized from the installation folder's early texts.
  EXPECT_NE(game.Err().find("Improper quit detected: The program did not quit properly"), std::string::npos)
      << game.Err();
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0);
}

// Runs a client, not a dedicated server, because only the client has a lock that can be left
// behind.
TEST(VkgameEndToEnd, FatalSignalTakesTheFatalPathWithABacktrace) {
  const std::string home = MakeTempFolder();
  Game game(home, {"+set", "developer", "1", "+set", "logfile", "1"});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
  game.Send("crash");
  const int status = game.Wait();
  EXPECT_NE(status, 0);
  // Any non-zero result passes, -1 for a death by signal included; only -2 is ruled out, which
  // would mean that the game hung.
  EXPECT_NE(status, -2) << "ended";
  EXPECT_NE(game.Err().find("Backtrace:"), std::string::npos) << game.Err();
  EXPECT_NE(game.Err().find("Unhandled exception caught"), std::string::npos) << game.Err();
  std::ifstream log(LogFile(home));
  std::string logText((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(logText.find("Backtrace:"), std::string::npos) << "the backtrace is in the log";
  EXPECT_TRUE(Exists(LockFile(home))) << "a fatal end leaves the lock for the improper-quit question";
}

TEST(VkgameEndToEnd, FatalErrorCommandExitsNonZero) {
  const std::string home = MakeTempFolder();
  Game game(home, {"+set", "dedicated", "1", "+set", "developer", "1"});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
  game.Send("error");
  // Unlike a crash, the fatal error leaves by an ordinary exit with the fixed status 1.
  EXPECT_EQ(game.Wait(), 1);
  // The clean-up shows the localized message: the literal-text marker byte 0x15 is gone.
  EXPECT_NE(game.Err().find("Error: Testing fatal error\n"), std::string::npos) << game.Err();
  EXPECT_NE(game.Out().find("\n\nTesting fatal error\n"), std::string::npos) << "shown on the console too";
  EXPECT_FALSE(Exists(LockFile(home))) << "a dedicated server takes no lock";
}

TEST(VkgameEndToEnd, DropErrorCommandRecoversAndKeepsRunning) {
  const std::string home = MakeTempFolder();
  Game game(home, {"+set", "dedicated", "1", "+set", "developer", "1"});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
  game.Send("error drop");
  EXPECT_TRUE(game.WaitForOutput("Testing drop error\n********************\n")) << game.Out();
  // A quit that is obeyed with status 0 shows that commands still run after the dropped error.
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0);
}

TEST(VkgameEndToEnd, LinesTypedDuringStartUpRunAfterIt) {
  const std::string home = MakeTempFolder();
  Game game(home, {"+set", "dedicated", "1"});
  // Sent without waiting for the start: the lines lie in the pipe until the game reads its input.
  game.Send("set vk_early typed");
  game.Send("vk_early");
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Err();
  const size_t complete = game.Out().find("--- Common Initialization Complete ---");
  const size_t answer = game.Out().find("\"vk_early\" is: \"typed");
  ASSERT_NE(answer, std::string::npos) << game.Out();
  // Compares positions in the same stream, so the answer must come after the start's last line. If
  // that line were missing, its position would be the largest value and the check would fail.
  EXPECT_LT(complete, answer);
}

using vkfixture::VirtualDisplay;

// No "dedicated" is set, so this is a client; without a display it must still finish its start and
// take a typed quit.
TEST(VkgameEndToEnd, ClientWithoutADisplayOpensNoWindowAndQuits) {
  const std::string home = MakeTempFolder();
  Game game(home, {});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Out() << game.Err();
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Err();
  EXPECT_EQ(game.Out().find("Main window opened"), std::string::npos);
  EXPECT_FALSE(Exists(LockFile(home)));
}

TEST(VkgameEndToEnd, ClientWithADisplayOpensTheMainWindow) {
  if (VirtualDisplay::FindXvfb().empty())
    GTEST_SKIP() << "Xvfb is not installed, so there is no display to open the window on; "
                    "install the xvfb package to run this case";
  // Declared outside the blocks, so that the display outlives both games that use it. A missing
  // Xvfb skips the test, but one that does not start fails it.
  VirtualDisplay display;
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
  {
    const std::string home = MakeTempFolder();
    Game game(home, {}, display.Display());
    // The renderer opens the window at the mode it chose from the display's modes.
    ASSERT_TRUE(game.WaitForOutput("Main window opened (")) << game.Out() << game.Err();
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Out();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0) << game.Err();
    EXPECT_FALSE(Exists(LockFile(home)));
  }
  {
    // A dedicated server opens nothing even where a display exists.
    const std::string home = MakeTempFolder();
    Game game(home, {"+set", "dedicated", "1"}, display.Display());
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0);
    EXPECT_EQ(game.Out().find("Main window opened"), std::string::npos);
  }
}

TEST(VkgameEndToEnd, AfterAnOrderlyQuitTheNextStartAsksNoImproperQuitQuestion) {
  const std::string home = MakeTempFolder();
  // Both runs share one folder. The second would find a lock left by the first, and would then ask
  // the question.
  for (int run = 0; run < 2; ++run) {
    Game game(home, {});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    EXPECT_EQ(game.Err().find("Improper quit detected"), std::string::npos) << run << game.Err();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0);
    EXPECT_FALSE(Exists(LockFile(home))) << run;
  }
}

TEST(VkgameEndToEnd, BenchmarkHarnessThatCannotBeLoadedLeavesAnOrdinaryStart) {
  // No outside benchmark plugin can be loaded: the reader says so and the game starts as usual.
  const std::string home = MakeTempFolder();
  // The value holds a path and, after the semicolon, options; the error names only the path.
  Game game(home, {"-openautomate", "/nowhere/plugin.so;opts", "+set", "dedicated", "1"});
  ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Out() << game.Err();
  EXPECT_NE(game.Err().find("ERROR: No benchmark plugin at \"/nowhere/plugin.so\".\n"), std::string::npos)
      << game.Err();
  EXPECT_EQ(game.Out().find("+devmap"), std::string::npos) << "no benchmark commands were appended";
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Err();
}

// An administrator's hostile console session: three command loops, a burst of lines in one write
// and an archived setting, then quit; the next start keeps the setting, and a quit signal ends a
// server whose buffer is held by waits.
TEST(VkgameEndToEnd, LoopsEndBurstsRunWholeAndArchivedSettingsPersist) {
  const std::string home = MakeTempFolder();
  {
    Game game(home, {"+set", "dedicated", "1"});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    // "loop" calls itself once per level and "l2" twice. If only the innermost call were stopped,
    // the second one would go on at every level and repeat the error many times, so the message
    // must appear just once for each.
    std::string burst = "set loop \"vstr loop\"\nvstr loop\n"
                        "set l2 \"vstr l2; vstr l2\"\nvstr l2\n";
    // A hundred settings go out in the same write; asking for the first and the last shows that
    // none of the two ends was cut off.
    for (int i = 1; i <= 100; ++i) burst += "set burst_" + std::to_string(i) + " value_" + std::to_string(i) + "\n";
    // "w" waits and then calls itself again, so it never ends by itself; the quit behind it must
    // run all the same. Send adds the newline that the quit still needs.
    burst += "burst_1\nburst_100\nseta com_maxfps 123\nset w \"wait; vstr w\"\nvstr w\nquit";
    game.Send(burst);
    EXPECT_EQ(game.Wait(), 0) << game.Out() << game.Err();
    const std::string &out = game.Out();
    for (const char *loop : {"loop", "l2"}) {
      const std::string error = std::string("vstr ") + loop + ": more than 32 nested vstr calls; the loop is stopped\n";
      const size_t first = out.find(error);
      EXPECT_NE(first, std::string::npos) << loop << out;
      // Searching on from one character past the first hit finds a second message if there is one.
      EXPECT_EQ(out.find(error, first + 1), std::string::npos) << "printed once";
    }
    EXPECT_EQ(out.find("overflowed"), std::string::npos);
    EXPECT_NE(out.find("\"burst_1\" is: \"value_1\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"burst_100\" is: \"value_100\""), std::string::npos) << out;
    EXPECT_NE(out.find("quitting...\n"), std::string::npos);
    EXPECT_FALSE(Exists(LockFile(home)));
  }
  {
    // A new process on the same folder, so the value 123 can only come from the settings that the
    // first one saved.
    Game game(home, {"+set", "dedicated", "1"});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    game.Send("com_maxfps");
    EXPECT_TRUE(game.WaitForOutput("\"com_maxfps\" is: \"123\" default: \"85\"")) << game.Out();
    game.Send("wait 100000000; set never 1");
    game.Send("set after 1");
    // A typed quit would be queued behind the long wait; the signal has to end the server without
    // those commands being run.
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(), 0) << game.Out();
    EXPECT_NE(game.Out().find("quitting...\n"), std::string::npos);
  }
}

// Starts twice on one folder to show that an unchanged machine raises no question, then edits the
// stored record and starts a third time to show that a changed one does.
TEST(VkgameEndToEnd, TheHardwareRecordIsKeptSoOnlyAChangedMachineIsAsked) {
  const std::string home = MakeTempFolder();
  const std::string config = UserFolder(home) + "/players/profiles/$$$/config_mp.cfg";
  // The processors' power is measured at each start: a loaded machine (its other hardware threads
  // busy) can measure more than a tenth apart, which is a changed machine by the record's rule.
  const auto measuredGHz = [](const std::string &out) {
    // Gives the number that follows this text, or 0 when the line is missing; atof stops at the
    // first character that is not part of the number.
    const std::string head = "Total CPU performance is estimated as ";
    const size_t at = out.find(head);
    return at == std::string::npos ? 0.0 : std::atof(out.c_str() + at + head.size());
  };
  double firstGHz = 0;
  for (int run = 0; run < 2; ++run) {
    Game game(home, {"+set", "dedicated", "1", "+set", "net_port", std::to_string(vkfixture::FreeUdpPort())});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0);
    SCOPED_TRACE(run);
    const double ghz = measuredGHz(game.Out());
    if (run == 0) firstGHz = ghz;
    // With 40 measured first, 36 to 44 counts as the same power. The first run is compared with
    // itself and so always passes, which means that its check is never left out.
    const bool samePower = ghz >= 0.9 * firstGHz && ghz <= 1.1 * firstGHz;
    // A normal start asks nothing and warns of nothing, the first one included.
    if (samePower) {
      EXPECT_EQ(game.Err().find("Computer changed"), std::string::npos) << game.Err();
    }
    EXPECT_EQ(game.Err().find("WIN_"), std::string::npos) << game.Err();
    for (const char *never : {"WARNING", "Error", "ERROR", "IPX"})
      EXPECT_EQ(game.Out().find(never), std::string::npos) << never << "\n" << game.Out();
    // Start-up states this machine: the processors the process may run on (all that are online
    // unless an affinity mask, as a container's, holds it to fewer), and the address the socket is
    // bound to.
    cpu_set_t mask;
    // Asks for the affinity mask of the test process, which the game inherits through fork and
    // execv; the count of online processors is used only if that fails.
    const long usable = sched_getaffinity(0, sizeof(mask), &mask) == 0 && CPU_COUNT(&mask) > 0
                            ? CPU_COUNT(&mask)
                            : sysconf(_SC_NPROCESSORS_ONLN);
    EXPECT_NE(game.Out().find(std::to_string(usable) + " logical CPU"), std::string::npos) << game.Out();
    EXPECT_NE(game.Out().find(" (all interfaces)\n"), std::string::npos);
  }
  // The record was stored and read back; another video card in it makes the next start ask, in
  // localized words.
  std::ifstream in(config);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t gpu = text.find("seta sys_gpu \"");
  ASSERT_NE(gpu, std::string::npos) << text;
  // Replaces the line up to its newline, which stays, so the settings after it keep their own
  // lines.
  text.replace(gpu, text.find('\n', gpu) - gpu, "seta sys_gpu \"Another card\"");
  // The unnamed stream is destroyed at the end of this statement, so the file is written and
  // closed before the next game reads it.
  std::ofstream(config) << text;
  {
    Game game(home, {"+set", "dedicated", "1", "+set", "net_port", std::to_string(vkfixture::FreeUdpPort())});
    ASSERT_TRUE(game.WaitForOutput("--- Common Initialization Complete ---\n")) << game.Err();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0) << "the question never holds the quit";
    EXPECT_NE(game.Err().find("Computer changed: The computer has changed"), std::string::npos) << game.Err();
  }
  std::filesystem::remove_all(home);
}

TEST(VkgameEndToEnd, AQuestionBoxOnADisplayNeverHoldsAQuit) {
  if (VirtualDisplay::FindXvfb().empty())
    GTEST_SKIP() << "Xvfb is not installed, so there is no display to show the box on; "
                    "install the xvfb package to run this case";
  VirtualDisplay display;
  ASSERT_FALSE(display.Display().empty()) << "Xvfb did not start";
  // One round for each way to quit, each with its own folder and its own stale lock.
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGTERM" : "quit typed");
    const std::string home = MakeTempFolder();
    ASSERT_EQ(system(("mkdir -p " + UserFolder(home)).c_str()), 0);
    // A stale lock: the start asks the improper-quit question in a box nobody answers.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    {
      // The inner block closes the file before the game starts; the pid is written with the lowest
      // byte first, as in the stale-lock test.
      std::ofstream lock(LockFile(home), std::ios::binary);
      for (int i = 0; i < 4; ++i) lock.put(static_cast<char>(child >> (8 * i)));
    }
    Game game(home, {}, display.Display());
    // The open question may hold up the start, so there is no line of output to wait for; a fixed
    // 1.5 seconds lets the box come up first.
    usleep(1500000);
    if (bySignal) game.Signal(SIGTERM);
    else game.Send("quit");
    // Standard error first: a sanitizer's or a fatal error's report is there, and short.
    EXPECT_EQ(game.Wait(), 0) << game.Err() << "\n--- standard output ---\n" << game.Out();
    std::filesystem::remove_all(home);
  }
}
