// The server's dvars as the game program's console shows them.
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

std::string RunGame(const std::filesystem::path &dir, const std::string &args, const std::string &input) {
  return vkfixture::RunDedicatedGame(VK_GAME_BINARY, dir, args, input);
}

class ServerDvarsConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_dvars_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "main");
    std::ofstream(dir_ / "main" / "fileSysCheck.cfg") << "// present\n";
    std::ofstream(dir_ / "main" / "default_mp.cfg") << "// defaults\n";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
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
  EXPECT_THAT(out, HasSubstr("\"g_gametype\" is: \"tdm\""));
  EXPECT_THAT(out, HasSubstr("\"sv_fps\" is: \"20\" default: \"20\"\n  Domain is any integer from 10 to 1000\n"));
}

TEST_F(ServerDvarsConsole, PasswordsAreSecrets) {
  const std::string out = RunGame(dir_, "", "set sv_privatePassword hunter2\nsv_privatePassword\nquit\n");
  EXPECT_THAT(out, HasSubstr("\"sv_privatePassword\" is: \"<set>\""));
  EXPECT_THAT(out, Not(HasSubstr("hunter2")));
}

}  // namespace
