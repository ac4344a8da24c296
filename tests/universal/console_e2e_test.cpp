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
std::string RunGame(const std::filesystem::path &dir, const std::string &input) {
  return vkfixture::RunDedicatedGame(VK_GAME_BINARY, dir, "", input);
}
}  // namespace

TEST(ConsoleEndToEnd, DvarCommandsAtTheConsole) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vk_console_e2e_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A loose installation: the file system's first start needs fileSysCheck.cfg in the base game folder.
  std::filesystem::create_directories(dir / "main");
  std::ofstream(dir / "main" / "fileSysCheck.cfg") << "// present\n";
  std::ofstream(dir / "main" / "default_mp.cfg") << "// defaults\n";
  std::ofstream(dir / "main" / "e2e.cfg")
      << "// written by the test\nset e2e_c fromfile\nset e2e_d \"a;b\"; set e2e_e 3\n";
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
  std::filesystem::remove_all(dir);
  // The terminal console shows the text without its colour codes (the values' closing "^7").
  EXPECT_THAT(out, HasSubstr("\"e2e_a\" is: \"hello world\" default: \"hello world\"\n  Domain is any text\n"));
  EXPECT_THAT(out, HasSubstr("\"e2e_i\" is: \"0\" default: \"2\"\n  Domain is any integer from 0 to 5\n"));
  EXPECT_THAT(out, HasSubstr("execing e2e.cfg from disk\n"));
  EXPECT_THAT(out, HasSubstr("\"e2e_d\" is: \"a;b\""));
  EXPECT_THAT(out, HasSubstr("\"e2e_v\" is: \"viaVstr\""));
  EXPECT_THAT(out, HasSubstr("\n    A   e2e_b \"5\"\n"));
  EXPECT_THAT(out, HasSubstr("        e2e_c \"fromfile\"\n"));
  EXPECT_THAT(out, HasSubstr(" total dvars\n"));
  EXPECT_THAT(out, HasSubstr("=============================== DVAR DUMP ========================================\n"
                             "      e2e_c \"fromfile\"\n"));
  EXPECT_THAT(out, HasSubstr("\"rcon_password\" is: \"<set>\""));
  // The console echoes each typed line back ("]" and the line) with a secret's value masked.
  EXPECT_THAT(out, HasSubstr("]set rcon_password <set>\n"));
  EXPECT_THAT(out, Not(HasSubstr("topsecret")));
  EXPECT_THAT(out, HasSubstr("invalid variable name: 1nvalid-name\n"));
}
