// Downloads through a headless client on a dedicated server: the mod archive the server runs from
// (referenced, so offered) arrives in acknowledged blocks; every name the server does not offer is
// refused with its text and nothing is sent.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"

namespace {

class DownloadsOverUdp : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_sv_download_e2e_");
    vkfixture::WriteFile((dir_ / "main" / "ban.txt").string(), "1 someone\r\n");
    // The mod's level script is what the server loads from it, which makes the archive referenced.
    // A payload of a few blocks and a tail.
    std::string payload;
    for (int i = 0; i < 2 * 2048 + 300; ++i) payload += static_cast<char>('A' + (i * 7) % 26);
    // The mod lives under the CD path: the server both loads its archives and serves files from there.
    std::filesystem::create_directories(dir_ / "cd" / "mods" / "dl");
    archive_ = (dir_ / "cd" / "mods" / "dl" / "dl.vkd").string();
    ASSERT_TRUE(vkfixture::WriteZip(archive_, {{"maps/mp/mp_demo.gsc", "main()\n{\n}\n"}, {"data.bin", payload, false}}));
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set fs_cdpath " + (dir_ / "cd").string() +
            " +set fs_game mods/dl +set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 "
            "+set sv_allowDownload 1 +set sv_reconnectlimit 0 +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
    client_ = std::make_unique<vkfixture::TestClient>(game_->port(), "127.0.0.1", 4355);
    vkfixture::GameStateView gs;
    ASSERT_EQ(vkfixture::JoinGame(*client_, "Fetcher", &gs, "connectResponse mods/dl"), "") << game_->Output();
    serverId_ = vkfixture::ServerIdByte(gs);
    ASSERT_GE(serverId_, 0);
  }
  void TearDown() override {
    client_.reset();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Sends the command and reads messages until a download message arrives after those before.
  const vkfixture::DownloadView *Ask(const std::string &command) {
    const size_t before = client_->downloads().size();
    client_->QueueCommand(command);
    for (int i = 0; i < 60 && client_->downloads().size() == before; ++i) {
      client_->SendChannelPacket(serverId_);
      client_->ReceiveMessages(50);
    }
    return client_->downloads().size() > before ? &client_->downloads()[before] : nullptr;
  }
  std::filesystem::path dir_;
  std::string archive_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::unique_ptr<vkfixture::TestClient> client_;
  int serverId_ = 0;
};

TEST_F(DownloadsOverUdp, TheModArchiveArrivesInBlocksAndOtherNamesAreRefused) {
  const std::string longName = "mods/dl/" + std::string(60, 'x') + ".vkd";
  struct Case {
    std::string name;
    const char *error;
  } cases[] = {
      {"../main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods/dl/../../main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"/etc/passwd", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods\\dl\\dl.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {"c:mods/dl/dl.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {longName, "EXE_AUTODL_FILENOTONSERVER"},
      {"main/ban.txt", "EXE_AUTODL_FILENOTONSERVER"},
      {"main/config_mp.cfg", "EXE_AUTODL_FILENOTONSERVER"},
      {"mods/other/other.vkd", "EXE_AUTODL_FILENOTONSERVER"},
      {"main/vk_00.vkd", "EXE_CANTAUTODLGAMEPAK"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const vkfixture::DownloadView *reply = Ask("download " + c.name);
    ASSERT_NE(reply, nullptr) << game_->Output();
    EXPECT_EQ(reply->block, 0);
    EXPECT_EQ(reply->size, -1);
    // The server's copy of the name is cut to its buffer.
    EXPECT_EQ(reply->text.rfind(std::string(c.error) + "\x15", 0), 0u) << reply->text;
  }

  // The offered archive: blocks in order, each acknowledged, the first with the size, then the
  // empty end block; the bytes are the archive's.
  const vkfixture::DownloadView *first = Ask("download mods/dl/dl.vkd");
  ASSERT_NE(first, nullptr) << game_->Output();
  std::string received;
  int expected = 0;
  bool ended = false;
  size_t next = client_->downloads().size() - 1;
  for (int round = 0; round < 200 && !ended; ++round) {
    while (next < client_->downloads().size() && !ended) {
      const vkfixture::DownloadView d = client_->downloads()[next++];
      if (d.block != expected) {
        continue;  // a block sent again before our acknowledgement arrived
      }
      ASSERT_NE(d.size, -1) << d.text << game_->Output();
      if (d.block == 0) {
        EXPECT_EQ(d.size, static_cast<int>(std::filesystem::file_size(archive_)));
      }
      received += d.data;
      client_->QueueCommand("nextdl " + std::to_string(d.block));
      ++expected;
      ended = d.data.empty();
    }
    client_->SendChannelPacket(serverId_);
    client_->ReceiveMessages(20);
  }
  ASSERT_TRUE(ended) << game_->Output();
  EXPECT_EQ(received, vkfixture::ReadWholeFile(archive_));
  EXPECT_TRUE(game_->WaitForOutput("clientDownload: 0 : file \"mods/dl/dl.vkd\" completed\n", 3000)) << game_->Output();
}

}  // namespace
