// The server's dvars as the game program's console shows them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fixtures/net_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

std::string RunGame(const std::filesystem::path &dir, const std::string &args, const std::string &input) {
  return vkfixture::RunDedicatedGame(VK_GAME_BINARY, dir, args, input);
}

class ServerDvarsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_dvars_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "main" / "maps" / "mp");
    std::ofstream(dir_ / "main" / "fileSysCheck.cfg") << "// present\n";
    std::ofstream(dir_ / "main" / "default_mp.cfg") << "// defaults\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The packed default content (game scripts and the demo map) beside the test's own files; the
  // game runs from it with useFastFile 0.
  void CopyPackedContent() {
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(VK_GAME_DIR) / "main"))
      if (entry.path().extension() == ".vkd")
        std::filesystem::copy_file(entry.path(), dir_ / "main" / entry.path().filename());
  }
  std::filesystem::path dir_;
};

TEST_F(ServerDvarsConsole, ProtocolIsFixedAndMaxClientsIsBoundedAndLatched) {
  // ui_maxclients comes from the command line before the server registers its dvars.
  const std::string out = RunGame(dir_, "+set ui_maxclients 16",
                                  "set protocol 93\n"
                                  "protocol\n"
                                  "sv_maxclients\n"
                                  "set sv_maxclients 20\n"
                                  "set sv_maxclients 12\n"
                                  "sv_maxclients\n"
                                  "sv_hostname\n"
                                  "g_gametype\n"
                                  "sv_fps\n"
                                  "quit\n");
  EXPECT_THAT(out, HasSubstr("'93' is not a valid value for dvar 'protocol'\n"));
  EXPECT_THAT(out, HasSubstr("\"protocol\" is: \"100\" default: \"100\"\n  Domain is any integer from 100 to 100\n"));
  // The upper bound of sv_maxclients is ui_maxclients as it stood at registration.
  EXPECT_THAT(out, HasSubstr("\"sv_maxclients\" is: \"16\" default: \"16\"\n  Domain is any integer from 1 to 16\n"));
  EXPECT_THAT(out, HasSubstr("'20' is not a valid value for dvar 'sv_maxclients'\n"));
  EXPECT_THAT(out, HasSubstr("sv_maxclients will be changed upon restarting.\n"));
  EXPECT_THAT(out, HasSubstr("\"sv_maxclients\" is: \"16\" default: \"16\"\nlatched: \"12\"\n"));
  EXPECT_THAT(out, HasSubstr("default: \"TrhAfnHost\""));
  // The default configuration of the packed content chooses the free-for-all game type.
  EXPECT_THAT(out, HasSubstr("\"g_gametype\" is: \"dm\" default: \"tdm\""));
  EXPECT_THAT(out, HasSubstr("\"sv_fps\" is: \"20\" default: \"20\"\n  Domain is any integer from 10 to 1000\n"));
}

TEST_F(ServerDvarsConsole, PasswordsAreSecrets) {
  const std::string out = RunGame(dir_, "", "set sv_privatePassword hunter2\nsv_privatePassword\nquit\n");
  EXPECT_THAT(out, HasSubstr("\"sv_privatePassword\" is: \"<set>\""));
  EXPECT_THAT(out, Not(HasSubstr("hunter2")));
}

// The game dvars come with the game module, which the map command starts.
TEST_F(ServerDvarsConsole, GameDvarsHaveTheirDefaultsAndDomainsOnceAMapRuns) {
  CopyPackedContent();
  const std::string out = RunGame(dir_, "+set ui_maxclients 18 +set useFastFile 0",
                                  "g_speed\n"
                                  "map mp_missing\n"
                                  "map mp_demo\n"
                                  "g_speed\n"
                                  "g_gravity\n"
                                  "g_maxDroppedWeapons\n"
                                  "g_log\n"
                                  "g_TeamName_Allies\n"
                                  "g_entinfo_type\n"
                                  "g_ScoresColor_Free\n"
                                  "sv_maxclients\n"
                                  "set sv_maxclients 19\n"
                                  "gamename\n"
                                  "set gamename other\n"
                                  "dedicated\n"
                                  "set dedicated 0\n"
                                  "quit\n");
  // Before the game starts the game's dvars do not exist.
  EXPECT_THAT(out, HasSubstr("Unknown command \"g_speed\""));
  EXPECT_THAT(out, HasSubstr("Can't find map maps/mp/mp_missing.d3dbsp\n"));
  EXPECT_THAT(out, HasSubstr("------- Game Initialization -------\n"));
  EXPECT_THAT(out, HasSubstr("\"g_speed\" is: \"190\" default: \"190\"\n  Domain is any integer\n"));
  EXPECT_THAT(out, HasSubstr("\"g_gravity\" is: \"800\" default: \"800\"\n  Domain is any number 1 or bigger\n"));
  EXPECT_THAT(out,
              HasSubstr("\"g_maxDroppedWeapons\" is: \"16\" default: \"16\"\n  Domain is any integer from 2 to 32\n"));
  EXPECT_THAT(out, HasSubstr("\"g_log\" is: \"games_mp.log\" default: \"games_mp.log\"\n  Domain is any text\n"));
  EXPECT_THAT(out, HasSubstr("\"g_TeamName_Allies\" is: \"GAME_ALLIES\" default: \"GAME_ALLIES\"\n"));
  EXPECT_THAT(out, HasSubstr("\"g_entinfo_type\" is: \"AI only\" default: \"AI only\"\n  Domain is one of the "
                             "following:\n   0: all\n   1: AI only\n   2: vehicle only\n"));
  EXPECT_THAT(out, HasSubstr("\"g_ScoresColor_Free\" is: \"0.760784 0.780392 0.101961 1\""));
  // sv_maxclients stays bounded by ui_maxclients; the game's read-only dvars cannot be set.
  EXPECT_THAT(out, HasSubstr("\"sv_maxclients\" is: \"18\" default: \"18\"\n  Domain is any integer from 1 to 18\n"));
  EXPECT_THAT(out, HasSubstr("'19' is not a valid value for dvar 'sv_maxclients'\n"));
  EXPECT_THAT(out, HasSubstr("\"gamename\" is: \"Tarnhold: Ashfront\""));
  EXPECT_THAT(out, HasSubstr("gamename is read only.\n"));
  EXPECT_THAT(out, HasSubstr("\"dedicated\" is: \"dedicated LAN server\""));
  EXPECT_THAT(out, HasSubstr("dedicated is read only.\n"));
}

TEST_F(ServerDvarsConsole, TheGamePasswordIsNeverEchoedNorLogged) {
  // The log goes to the per-user folder: this test's own, with the packed content beside it.
  CopyPackedContent();
  const std::string out = RunGame(
      dir_, "+set fs_homepath '" + dir_.string() + "' +set useFastFile 0 +set logfile 1 +set g_password swordfish",
      "map mp_demo\n"
      "g_password\n"
      "set g_password hunter2\n"
      "g_password\n"
      "seta g_password letmein\n"
      "dvardump g_pass\n"
      "quit\n");
  EXPECT_THAT(out, HasSubstr("\"g_password\" is: \"<set>\""));
  for (const char *secret : {"swordfish", "hunter2", "letmein"}) EXPECT_THAT(out, Not(HasSubstr(secret))) << secret;
  // The log, with the dvar dump of the dedicated server's game start in it.
  std::string log;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
    if (entry.path().filename() == "console_mp.log") {
      std::ifstream in(entry.path());
      log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log, HasSubstr("DVAR DUMP"));
  EXPECT_THAT(log, HasSubstr("g_password"));
  for (const char *secret : {"swordfish", "hunter2", "letmein"}) EXPECT_THAT(log, Not(HasSubstr(secret))) << secret;
}

}  // namespace
