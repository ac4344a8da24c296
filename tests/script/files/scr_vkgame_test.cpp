// vkgame end to end: the game type a map start runs comes from an archive of the base folder, and
// scripts with errors give their reports on the console while the process goes on.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures/child_process.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/net_fixture.h"
#include "modelwriter/modelwriter.h"

namespace {

constexpr char kInitBanner[] = "------ Server Initialization ------\n";

// One dedicated vkgame process on a base folder, driven line by line through its standard input.
class Game {
 public:
  Game(const std::string &root, const std::vector<std::string> &extra) {
    int in[2], out[2];
    if (pipe(in) || pipe(out)) return;
    const vkfixture::ChildTie tie;
    pid_ = fork();
    if (pid_ == 0) {
      tie.InChild();
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      if (chdir(root.c_str()) != 0) _exit(120);
      setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
      unsetenv("DISPLAY");
      std::vector<std::string> args = {VK_GAME_BINARY,
                                       "+set",
                                       "fs_basepath",
                                       root + "/base",
                                       "+set",
                                       "fs_homepath",
                                       root + "/home",
                                       "+set",
                                       "dedicated",
                                       "1",
                                       "+set",
                                       "useFastFile",
                                       "0",
                                       "+set",
                                       "net_port",
                                       std::to_string(vkfixture::FreeUdpPort())};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(VK_GAME_BINARY, argv.data());
      _exit(121);
    }
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~Game() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    for (int fd : {stdin_, stdout_})
      if (fd >= 0) close(fd);
  }

  void Send(const std::string &line) {
    const std::string text = line + "\n";
    EXPECT_EQ(write(stdin_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }

  // Reads the output until it holds the text after the given offset, or the time is up.
  bool WaitFor(const std::string &text, size_t from = 0, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out_.find(text, from) == std::string::npos) {
      const int left = static_cast<int>(
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
      if (left <= 0) return false;
      pollfd fd = {stdout_, POLLIN, 0};
      if (poll(&fd, 1, left) <= 0) return false;
      char buffer[4096];
      const ssize_t got = read(stdout_, buffer, sizeof(buffer));
      if (got <= 0) return false;
      out_.append(buffer, static_cast<size_t>(got));
    }
    return true;
  }

  int Wait() {
    int status = 0;
    for (int i = 0; i < 400; i++) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Keeps the pipe drained so that the process never blocks on its output.
      if (!WaitFor("\x01never", 0, 50)) usleep(50000);
    }
    return -2;
  }

  const std::string &Out() const { return out_; }

  // Waits until the latest map start has ended (started or dropped): lines sent during one are lost.
  bool WaitForMapStart(int timeoutMs = 20000) {
    int starts = 0;
    for (size_t at = out_.find(kInitBanner); at != std::string::npos; at = out_.find(kInitBanner, at + 1)) ++starts;
    if (!starts) return true;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (vkfixture::MapStartEnd(out_, starts) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end) return false;
      WaitFor("\x01never", 0, 50);
    }
    return true;
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1, stdout_ = -1;
  bool exited_ = false;
  std::string out_;
};

class ScrVkgameTest : public testing::Test {
 protected:
  void SetUp() override {
    root_ = vkfixture::MakeTempDir("scrgame");
    modelwriter::Anim clip;
    clip.frameCount = 4;
    const std::vector<uint8_t> anim = modelwriter::WriteXAnimFile(clip);
    const std::string animText(anim.begin(), anim.end());
    // The project's content gives the demo map and what every game start needs; the test's game
    // types and the files they use come in a second archive. A game type that runs sets what the
    // demo map's script reads.
    std::filesystem::create_directories(root_ + "/base/main");
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(VK_GAME_DIR) / "main"))
      if (entry.path().extension() == ".vkd")
        std::filesystem::copy_file(entry.path(), root_ + "/base/main/" + entry.path().filename().string());
    const std::string types = "maps/mp/gametypes/";
    ASSERT_TRUE(vkfixture::WriteZip(
        root_ + "/base/main/vk_01.vkd",
        {{types + "e2ehello.gsc",
          "#include maps\\e2e\\lib;\nmain()\n{\n\tlevel.startOrder = \"gametype\";\n\tprintln( \"hello from \" + add( 20, 22 ) );\n}\n"},
         {"maps/e2e/lib.gsc", "add( a, b )\n{\n\treturn a + b;\n}\n"},
         {types + "e2elib.gsc", "add( a, b )\n{\n\treturn a + b;\n}\n"},
         {"xanim/void", animText},
         {"xanim/walk", animText},
         {"xanim/run", animText},
         {"animtrees/e2e.atr", "walk\nmove\n{\n\trun\n}\n"},
         {types + "e2eanims.gsc",
          "#using_animtree( \"e2e\" );\nmain()\n{\n\tlevel.startOrder = \"gametype\";\n\ta = %run;\n\tb = %move;\n\tprintln( \"tree \" + #animtree );\n}\n"},
         {types + "e2enoanim.gsc",
          "#using_animtree( \"e2e\" );\nmain()\n{\n\tlevel.startOrder = \"gametype\";\n\ta = %walk;\n\tb = %fly;\n\tprintln( \"noanim started\" );\n}\n"},
         {types + "e2ebroken.gsc", "main()\n{\n\tx = 1\n\ty = 2;\n}\n"},
         {types + "e2efails.gsc",
          "main()\n{\n\tlevel.startOrder = \"gametype\";\n\tprintln( \"before\" );\n\tx = undefined;\n\ty = x.field;\n\tprintln( \"after\" );\n}\n"}}));
  }
  void TearDown() override { vkfixture::RemoveTree(root_); }
  std::string root_;
};

// The demo map again under another game type (the game type takes effect at the map start).
void StartType(Game &game, const std::string &type) {
  ASSERT_TRUE(game.WaitForMapStart()) << game.Out();
  game.Send("g_gametype " + type);
  game.Send("map mp_demo");
}

TEST_F(ScrVkgameTest, RunsAGameTypeFromTheArchiveAndGoesOnAfterACompileError) {
  Game game(root_, {"+set", "developer", "1", "+set", "developer_script", "1", "+set", "g_gametype", "e2ehello", "+map",
                    "mp_demo"});
  ASSERT_TRUE(game.WaitFor("hello from 42\n")) << game.Out();
  size_t mark = game.Out().size();
  // The game type's name is taken in any case.
  StartType(game, "E2EBroken");
  ASSERT_TRUE(game.WaitFor("(see console for details)\n", mark)) << game.Out();
  const std::string report = game.Out().substr(mark);
  EXPECT_NE(report.find("******* Server script compile error *******\n"), std::string::npos) << report;
  EXPECT_NE(report.find("bad syntax: (file 'maps/mp/gametypes/e2ebroken.gsc', line 4)\n y = 2;\n   *\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Server script compile error\nbad syntax\n y = 2;\n(see console for details)\n"),
            std::string::npos)
      << report;
  // The drop ended the map start; the process goes on and starts the next one.
  mark = game.Out().size();
  StartType(game, "e2ehello");
  ASSERT_TRUE(game.WaitFor("hello from 42\n", mark)) << game.Out();
  mark = game.Out().size();
  StartType(game, "e2elib");
  ASSERT_TRUE(game.WaitFor("Could not find label 'main' in script 'maps/mp/gametypes/e2elib'", mark)) << game.Out();
  ASSERT_TRUE(game.WaitForMapStart()) << game.Out();
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Out();
}

// The trees are numbered at the map start; the level builds them with the player's tree once the
// player animation script is read, so a missing animation is reported there and ends that start.
TEST_F(ScrVkgameTest, AnimationTreesOfTheArchiveReachAMapStart) {
  Game game(root_, {"+set", "developer", "1", "+set", "developer_script", "1", "+set", "g_gametype", "e2eanims", "+map",
                    "mp_demo"});
  ASSERT_TRUE(game.WaitFor("tree 1\n")) << game.Out();
  size_t mark = game.Out().size();
  StartType(game, "e2enoanim");
  ASSERT_TRUE(game.WaitFor("animation 'fly' not defined in anim tree 'e2e'", mark)) << game.Out();
  EXPECT_EQ(game.Out().find("noanim started\n", mark), std::string::npos) << game.Out();
  // The process goes on.
  mark = game.Out().size();
  StartType(game, "e2eanims");
  ASSERT_TRUE(game.WaitFor("tree 1\n", mark)) << game.Out();
  ASSERT_TRUE(game.WaitForMapStart()) << game.Out();
  game.Send("quit");
  EXPECT_EQ(game.Wait(), 0) << game.Out();
}

TEST_F(ScrVkgameTest, RuntimeErrorReportsWithDeveloperAndLogsOnlyWithoutIt) {
  {
    // Developer: the report on the console, then the error ends the thread.
    Game game(root_, {"+set", "developer", "1", "+set", "developer_script", "1", "+set", "g_gametype", "e2efails",
                      "+map", "mp_demo"});
    ASSERT_TRUE(game.WaitFor("undefined is not a field object\n****")) << game.Out();
    const std::string report = game.Out();
    EXPECT_NE(report.find("before\n"), std::string::npos) << report;
    EXPECT_NE(report.find("\n******* script runtime error *******\nundefined is not a field object: "
                          "(file 'maps/mp/gametypes/e2efails.gsc', line 6)\n y = x.field;\n     *\n"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("script runtime error\n(see console for details)\n"), std::string::npos) << report;
    EXPECT_EQ(report.find("after\n"), std::string::npos) << report;
    ASSERT_TRUE(game.WaitForMapStart()) << game.Out();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0) << game.Out();
  }
  {
    // Log file only: the console shows nothing of it, the thread goes on, the log holds the report.
    Game game(root_, {"+set", "logfile", "2", "+set", "developer_script", "1", "+set", "g_gametype", "e2efails", "+map",
                      "mp_demo"});
    ASSERT_TRUE(game.WaitFor("after\n")) << game.Out();
    EXPECT_EQ(game.Out().find("script runtime error"), std::string::npos) << game.Out();
    ASSERT_TRUE(game.WaitForMapStart()) << game.Out();
    game.Send("quit");
    EXPECT_EQ(game.Wait(), 0) << game.Out();
    const std::string log = vkfixture::ReadWholeFile(root_ + "/home/main/console_mp.log");
    EXPECT_NE(log.find("******* script runtime error *******\nundefined is not a field object: "
                       "(file 'maps/mp/gametypes/e2efails.gsc', line 6)\n"),
              std::string::npos)
        << log;
  }
}

}  // namespace
