// A client process with the active profile "Alpha" joins a dedicated server process twice: the
// first time the game type finds the stat at 0 and sets it, which the client writes into Alpha's
// "mpdata" when it disconnects; the next start reads it back, and the seven stats packets of the
// second join carry it to the game type.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/join_fixture.h"
#include "fixtures/net_fixture.h"

namespace {

std::string ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadSource(const char *relative) { return ReadFile(std::filesystem::path(VK_SOURCE_DIR) / relative); }

class StatsEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  StatsEndToEnd() : ServerAndClientTest("vk_cl_stats") {}
  void SetUp() override {
    ServerAndClientTest::SetUp();
    const std::filesystem::path script = serverDir_ / "main_shared" / "maps" / "mp" / "gametypes" / "vkstats.gsc";
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << ReadSource("tests/fixtures/gametypes/vkstats.gsc");
    appData_ = clientDir_ / "appdata";
    const std::filesystem::path profiles = appData_ / "players" / "profiles";
    std::filesystem::create_directories(profiles / "Alpha");
    std::ofstream(profiles / "active.txt") << "Alpha";
    logName_ = "stats_e2e_" + std::to_string(getpid()) + ".log";
  }
  std::filesystem::path Log() const { return serverDir_ / "main" / logName_; }
  std::filesystem::path StatsFile() const { return appData_ / "players" / "profiles" / "Alpha" / "mpdata"; }
  // Waits for a line of the server's game log.
  bool LogHas(const std::string &line, int tenths = 300) {
    for (int i = 0; i < tenths; ++i) {
      if (ReadFile(Log()).find(line) != std::string::npos) return true;
      usleep(100 * 1000);
    }
    return false;
  }
  void StartClient(const std::string &extra) {
    client_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, clientDir_,
        "+set useFastFile 0 +set com_startupIntroPlayed 1 +set name Alpha +set fs_localAppData " + appData_.string() +
            " " + extra,
        vkfixture::RunningGame::Role::Client);
  }
  std::filesystem::path appData_;
  std::string logName_;
};

TEST_F(StatsEndToEnd, AStatTheServerSetsIsWrittenAtDisconnectReadAtTheNextStartAndUploaded) {
  ASSERT_TRUE(StartDemoServer("+set g_gametype vkstats +set g_log " + logName_ + " +set g_logSync 1"))
      << server_->Output();
  const std::string connect = "+connect 127.0.0.1:" + std::to_string(server_->port());
  StartClient(connect);
  ASSERT_TRUE(server_->WaitForOutput("Received packet 6 of stats data", 30000)) << server_->Output();
  ASSERT_TRUE(LogHas("vkstats read 0\n")) << ReadFile(Log()) << client_->Output();
  ASSERT_TRUE(LogHas("vkstats set\n")) << ReadFile(Log());
  // The set reaches the client's record ('N') a moment later; the file is written at disconnect.
  const std::string before = ReadFile(StatsFile());
  ASSERT_FALSE(before.empty()) << "the profile's start wrote fresh stats";
  usleep(1000 * 1000);
  client_->Console("disconnect");
  bool written = false;
  for (int i = 0; i < 50 && !written; ++i) {
    usleep(100 * 1000);
    written = ReadFile(StatsFile()) != before;
  }
  EXPECT_TRUE(written) << client_->Output();
  EXPECT_EQ(client_->Quit(), 0);

  // The next start reads the stat back from Alpha's file, and the join's stats packets carry it.
  StartClient("");
  client_->Console("statGet 2301");
  EXPECT_TRUE(client_->WaitForOutput("Stat 2301: 4242", 20000)) << client_->Output();
  client_->Console("connect 127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_TRUE(LogHas("vkstats read 4242\n")) << ReadFile(Log()) << client_->Output();
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace
