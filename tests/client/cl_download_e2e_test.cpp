// A real client joins a dedicated server of a mod whose archive it lacks: it fetches the archive in
// blocks over the channel, restarts its file system, asks for the game state again and plays; with
// downloads off it is dropped with the list of missing files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "fixtures/fs_fixture.h"
#include "fixtures/join_fixture.h"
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
  std::string ClientArgs(const std::string &extra) {
    return "+set useFastFile 0 +set developer 1 +set com_startupIntroPlayed 1 +set fs_localAppData " +
           (clientDir_ / "appdata").string() + " " + extra + " +connect 127.0.0.1:" + std::to_string(server_->port());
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

}  // namespace
