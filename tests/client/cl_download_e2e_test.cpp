// A real client joins a dedicated server of a mod whose archive it lacks: it fetches the archive in
// blocks over the channel, restarts its file system, asks for the game state again and plays; with
// downloads off it is dropped with the list of missing files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/join_fixture.h"
#include "fixtures/lossy_relay.h"
#include "fixtures/net_fixture.h"
#include "fixtures/tool_run.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

constexpr const char *kMod = "mods/dltest";
constexpr const char *kArchive = "mods/dltest/zz_dl.vkd";

class DownloadEndToEnd : public vkfixture::ServerAndClientTest {
 protected:
  DownloadEndToEnd() : ServerAndClientTest("vk_cl_dl") {}
  // The mod's archive on the server, packed by the content tool to exactly 4096 bytes from bytes
  // that do not compress.
  std::string PackArchive() {
    // Mod folders live in the per-user data folder.
    return vkfixture::PackIncompressibleArchive(serverDir_ / "appdata" / kArchive, 4096, 12345);
  }
  std::string ServerArgs(const std::string &extra) {
    return "+set fs_localAppData " + (serverDir_ / "appdata").string() + " +set fs_game " + kMod + " " + extra;
  }
  std::string ClientArgs(const std::string &extra, int port = 0) {
    return "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set fs_localAppData " +
           (clientDir_ / "appdata").string() + " " + extra + " +connect 127.0.0.1:" +
           std::to_string(port ? port : server_->port());
  }
};

TEST_F(DownloadEndToEnd, AMissingModArchiveComesInBlocksThenTheGameStarts) {
  const std::string archive = PackArchive();
  ASSERT_EQ(archive.size(), 4096u);
  ASSERT_TRUE(StartDemoServer(ServerArgs("+set sv_allowDownload 1"))) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, clientDir_,
                                                     ClientArgs("+set name Fetcher +set cl_allowDownload 1"),
                                                     vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output() << server_->Output();
  const std::string out = client_->Output(), serverOut = server_->Output();
  EXPECT_THAT(out, HasSubstr(std::string("Need files: @") + kArchive + "@" + kArchive + "\n"));
  EXPECT_EQ(vkfixture::ReadWholeFile((clientDir_ / "appdata" / kArchive).string()), archive);
  EXPECT_FALSE(std::filesystem::exists(clientDir_ / "appdata" / (std::string(kArchive) + ".tmp")));
  // Blocks 0 and 1 of 2048 bytes and the empty block 2, each acknowledged.
  for (int block = 0; block < 3; ++block)
    EXPECT_THAT(serverOut, HasSubstr(": client acknowledge of block " + std::to_string(block) + "\n"));
  EXPECT_THAT(serverOut, Not(HasSubstr(": client acknowledge of block 3\n")));
  EXPECT_THAT(serverOut, HasSubstr(std::string("file \"") + kArchive + "\" completed"));
  EXPECT_THAT(serverOut, HasSubstr("clientDownload: Fetcher Done"));
  // The file system restarted with the archive, and a second game state started the game.
  EXPECT_GE(vkfixture::CountOccurrences(out, "----- FS_Startup -----"), 2);
  EXPECT_EQ(vkfixture::CountOccurrences(serverOut, "SV_SendClientGameState() for Fetcher"), 2) << serverOut;
  EXPECT_THAT(serverOut, HasSubstr("Going from CS_CLIENTLOADING to CS_ACTIVE for Fetcher"));
  EXPECT_EQ(client_->Quit(), 0);
}

TEST_F(DownloadEndToEnd, WithoutDownloadsTheClientIsDroppedWithTheMissingFiles) {
  PackArchive();
  ASSERT_TRUE(StartDemoServer(ServerArgs(""))) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(VK_GAME_BINARY, clientDir_,
                                                     ClientArgs("+set name Refuser +set cl_allowDownload 0"),
                                                     vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(client_->WaitForOutput("You are missing some files referenced by the server:", 30000))
      << client_->Output();
  EXPECT_THAT(client_->Output(), HasSubstr(std::string(kArchive) + "\nGo to the Multiplayer options menu to allow "
                                                                    "downloads"));
  EXPECT_FALSE(std::filesystem::exists(clientDir_ / "appdata" / kArchive));
  EXPECT_EQ(client_->Quit(), 0);
}

// The server's message with block 2 is lost on the way: block 3 comes next, the client asks for
// block 2 again ("retransdl 2") and the archive still arrives whole.
TEST_F(DownloadEndToEnd, ALostBlockIsAskedForAgainAndTheArchiveArrivesWhole) {
  const std::string archive = vkfixture::PackIncompressibleArchive(serverDir_ / "appdata" / kArchive, 8192, 777);
  ASSERT_EQ(archive.size(), 8192u);
  ASSERT_TRUE(StartDemoServer(ServerArgs("+set sv_allowDownload 1"))) << server_->Output();
  // The server's messages longer than a packet go in fragments, whose sequence carries the top
  // bit: the game state (some 3,300 bytes) first, then the blocks one a message (the rate below).
  // The fourth such message, block 2, is dropped whole. (The rule's state outlives the relay.)
  int32_t lastSplit = -1, dropped = -1;
  int splits = 0;
  vkfixture::LossyRelay relay(server_->port(), 1, {}, {});
  relay.DropWhen(vkfixture::LossyRelay::TO_CLIENT, [&](const uint8_t *data, int size) {
    if (size < 4) return false;
    uint32_t word;
    memcpy(&word, data, 4);
    if (word == 0xFFFFFFFFu || !(word & 0x80000000u)) return false;
    const int32_t sequence = static_cast<int32_t>(word & 0x7FFFFFFFu);
    if (sequence != lastSplit && dropped < 0) {
      lastSplit = sequence;
      if (++splits == 4) dropped = sequence;
    }
    return sequence == dropped;
  });
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_, ClientArgs("+set name Refetcher +set cl_allowDownload 1 +set rate 25000 +set snaps 20",
                                             relay.port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output() << server_->Output();
  const std::string out = client_->Output(), serverOut = server_->Output();
  EXPECT_FALSE(relay.Dropped().empty());
  EXPECT_THAT(out, HasSubstr("CL_ParseDownload: Expected block 2, got 3\n"));
  EXPECT_THAT(out, HasSubstr("CL_ParseDownload: Sending retransmit request to get the missed block\n"));
  EXPECT_GE(vkfixture::CountOccurrences(serverOut, ": writing block 2\n"), 2) << "block 2 was sent again";
  for (int block = 0; block < 5; ++block)
    EXPECT_THAT(serverOut, HasSubstr(": client acknowledge of block " + std::to_string(block) + "\n"));
  EXPECT_EQ(vkfixture::ReadWholeFile((clientDir_ / "appdata" / kArchive).string()), archive);
  EXPECT_THAT(serverOut, HasSubstr(std::string("file \"") + kArchive + "\" completed"));
  EXPECT_EQ(client_->Quit(), 0);
}

}  // namespace

namespace {
// With nothing to fetch the cycle ends at once: the loading state, the menus' stop (which writes
// the server cache), the renderer's new start on the window, the menus' new start, then the client
// game. Each step in the client's output after the one before it.
TEST_F(DownloadEndToEnd, TheCycleEndsOnARestartedRendererAndMenusBeforeTheGame) {
  ASSERT_TRUE(StartDemoServer("")) << server_->Output();
  client_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, clientDir_,
      "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set name Orderly +connect 127.0.0.1:" +
          std::to_string(server_->port()),
      vkfixture::RunningGame::Role::Client);
  ASSERT_TRUE(WaitForState(10)) << client_->Output() << server_->Output();
  const std::string out = client_->Output();
  const char *const steps[] = {"Setting state to CA_LOADING in CL_DownloadsComplete\n", "servercache.dat\n",
                               "----- R_Init -----\n", "\tLoading 'ui_mp/main.menu'...\n",
                               "Setting state to CA_LOADING in CL_InitCGame\n"};
  size_t at = 0;
  for (const char *step : steps) {
    const size_t found = out.find(step, at);
    ASSERT_NE(found, std::string::npos) << "\"" << step << "\" after the steps before it\n" << out;
    at = found + strlen(step);
  }
  EXPECT_EQ(vkfixture::CountOccurrences(out, "----- R_Init -----\n"), 2) << "the start and the map's new start";
  EXPECT_EQ(client_->Quit(), 0);
}
}  // namespace
