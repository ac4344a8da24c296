// Drives the game program through its console on standard input.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {
// Feeds the input to the dedicated game as if typed and returns what it printed. The inputs used
// here end with "quit" so that the program finishes by itself.
std::string RunGame(const std::filesystem::path &dir, const std::string &input) {
  return vkfixture::RunDedicatedGame(VK_GAME_BINARY, dir, "", input);
}
}  // namespace

TEST(ConsoleEndToEnd, DvarCommandsAtTheConsole) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vk_console_e2e_" + std::to_string(getpid()));
  // The process id in the folder's name keeps test runs going on at the same time out of each
  // other's files.
  std::filesystem::create_directories(dir);
  // A loose installation: the file system's first start needs fileSysCheck.cfg in the base game folder.
  std::filesystem::create_directories(dir / "main");
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the game starts.
  std::ofstream(dir / "main" / "fileSysCheck.cfg") << "// present\n";
  std::ofstream(dir / "main" / "default_mp.cfg") << "// defaults\n";
  std::ofstream(dir / "main" / "e2e.cfg")
      << "// written by the test\nset e2e_c fromfile\nset e2e_d \"a;b\"; set e2e_e 3\n";
  // The lines run in order and build on each other: e2e.cfg must be executed before e2e_d can be
  // queried, and e2e_cmd must hold its text before vstr runs it.
  const std::string out = RunGame(dir, "set e2e_a hello world\n"
                                       "e2e_a\n"
                                       "dvar_int e2e_i 2 0 5\n"
                                       "toggle e2e_i\n"
                                       "e2e_i\n"
                                       "exec e2e\n"
                                       "e2e_d\n"
                                       "set e2e_cmd \"set e2e_v viaVstr\"\n"
                                       "vstr e2e_cmd\n"
                                       "e2e_v\n"
                                       "seta e2e_b 5\n"
                                       "dvarlist e2e_\n"
                                       "dvardump e2e_c\n"
                                       "set rcon_password topsecret\n"
                                       "rcon_password\n"
                                       "set 1nvalid-name 1\n"
                                       "quit\n");
  // Removed before the checks, so a failed expectation leaves no folder behind.
  std::filesystem::remove_all(dir);
  // The terminal console shows the text without its colour codes (the values' closing "^7").
  EXPECT_THAT(out, HasSubstr("\"e2e_a\" is: \"hello world\" default: \"hello world\"\n  Domain is any text\n"));
  // Toggling takes the value from 2 to 0, while the default stays at the 2 it was registered with.
  EXPECT_THAT(out, HasSubstr("\"e2e_i\" is: \"0\" default: \"2\"\n  Domain is any integer from 0 to 5\n"));
  EXPECT_THAT(out, HasSubstr("execing e2e.cfg from disk\n"));
  // The quotes keep the semicolon inside the value; without them it would end the command.
  EXPECT_THAT(out, HasSubstr("\"e2e_d\" is: \"a;b\""));
  EXPECT_THAT(out, HasSubstr("\"e2e_v\" is: \"viaVstr\""));
  // The A column marks a dvar set with seta. The one set with plain set, e2e_c below, has a blank
  // there.
  EXPECT_THAT(out, HasSubstr("\n    A   e2e_b \"5\"\n"));
  EXPECT_THAT(out, HasSubstr("        e2e_c \"fromfile\"\n"));
  EXPECT_THAT(out, HasSubstr(" total dvars\n"));
  EXPECT_THAT(out, HasSubstr("=============================== DVAR DUMP ========================================\n"
                             "      e2e_c \"fromfile\"\n"));
  EXPECT_THAT(out, HasSubstr("\"rcon_password\" is: \"<set>\""));
  // The console echoes each typed line back ("]" and the line) with a secret's value masked.
  EXPECT_THAT(out, HasSubstr("]set rcon_password <set>\n"));
  // Covers the whole output, so neither the echo, the query nor the listings may reveal the value.
  EXPECT_THAT(out, Not(HasSubstr("topsecret")));
  EXPECT_THAT(out, HasSubstr("invalid variable name: 1nvalid-name\n"));
}

namespace {
// A loose installation in a folder of its own, removed with the fixture.
class ConsoleConfigs : public ::testing::Test {
 protected:
  // The test's own name is part of the folder, so tests sharing this fixture in one process do not
  // meet in the same place.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("vk_console_cfg_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_ / "main");
    std::ofstream(dir_ / "main" / "fileSysCheck.cfg") << "// present\n";
    std::ofstream(dir_ / "main" / "default_mp.cfg") << "// defaults\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};
}  // namespace

TEST_F(ConsoleConfigs, SetLinesPastTheDvarLimitAreRefusedAndTheProgramRunsOn) {
  {
    // The enclosing block closes the file, so all of its lines are written out before the game
    // reads them.
    std::ofstream cfg(dir_ / "main" / "many.cfg");
    for (int i = 0; i < 20000; ++i) cfg << "set many_" << i << " " << i << "\n";
  }
  // many_5 comes early enough to be created. The two names from the end of the config do not
  // exist, so setting them by hand must be refused in the same way.
  const std::string out = RunGame(dir_, "exec many\nmany_5\nset many_19999 again\nseta many_19998 1\nquit\n");
  EXPECT_THAT(out, HasSubstr("\"many_5\" is: \"5\""));
  // Each refused dvar is named; the engine's fatal error never came.
  EXPECT_THAT(out, HasSubstr("Can't create dvar 'many_19999': 4096 dvars already exist\n"));
  EXPECT_THAT(out, HasSubstr("Can't create dvar 'many_19998': 4096 dvars already exist\n"));
  EXPECT_THAT(out, Not(HasSubstr("FATAL")));
  EXPECT_THAT(out, Not(HasSubstr("Fatal")));
  // The typed lines after the config still ran: the console answered the dvar query above and quit.
  EXPECT_GT(std::count(out.begin(), out.end(), '\n'), 3000);
}

TEST_F(ConsoleConfigs, ALongConfigLineRunsNothingAndANulEndsOnlyItsCommand) {
  // The second line has 25 characters before the run of x, 5000 in it and 14 after, which makes
  // 5039. It is refused as a whole, so even its short first command must not run, while the lines
  // around it do.
  std::ofstream(dir_ / "main" / "long.cfg") << "set long_a 1\nset long_b 2; set long_c " << std::string(5000, 'x')
                                             << "; set long_d 4\nset long_e 5\n";
  // The NUL is added as a string of length 1, because a literal converted to std::string would end
  // at it and lose the rest of the input.
  const std::string out = RunGame(dir_, std::string("exec long\nlong_a\nlong_b\nlong_c\nlong_d\nlong_e\n"
                                                    "set nul_a 1") +
                                            std::string(1, '\0') + "; set nul_b 2\nset nul_c 3\nnul_a\nnul_b\nnul_c\nquit\n");
  EXPECT_THAT(out, HasSubstr("config line of 5039 characters refused: the limit is 4095\n"));
  EXPECT_THAT(out, HasSubstr("\"long_a\" is: \"1\""));
  EXPECT_THAT(out, HasSubstr("\"long_e\" is: \"5\""));
  // A query for a dvar that was never created prints no value line, so the absence of these texts
  // shows that the commands did not run.
  for (const char *never : {"\"long_b\" is", "\"long_c\" is", "\"long_d\" is"}) EXPECT_THAT(out, Not(HasSubstr(never)));
  EXPECT_THAT(out, HasSubstr("\"nul_a\" is: \"1\""));
  EXPECT_THAT(out, Not(HasSubstr("\"nul_b\" is"))) << "what followed the NUL on its line is dropped";
  EXPECT_THAT(out, HasSubstr("\"nul_c\" is: \"3\"")) << "the next line is its own";
}
