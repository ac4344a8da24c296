// The operator's console on a dedicated vkgame with headless clients in the game: status rows of
// real connections, console chat seen by the clients, the kick family, bans and the map rotation
// moving the clients to its maps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "server/dedicated_server_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class OperatorConsole : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_sv_console_" + std::to_string(getpid()));
    vkfixture::CopyBaseArchives(dir_);
  }
  void TearDown() override {
    clients_.clear();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  void StartServer(const std::string &extra = "") {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set fs_homepath " + dir_.string() +
            " +set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_reconnectlimit 0 " + extra +
            " +map mp_demo");
    ASSERT_TRUE(game_->WaitForOutput("Server: mp_demo\n", 20000)) << game_->Output();
  }
  // A client from its own loopback address that joins and enters the world.
  vkfixture::TestClient &Enter(const std::string &name, const char *ip) {
    clients_.push_back(std::make_unique<vkfixture::TestClient>(game_->port(), ip, 4711));
    vkfixture::TestClient &client = *clients_.back();
    EXPECT_NE(client.GetChallenge(), 0) << game_->Output();
    EXPECT_EQ(client.Connect(client.UserInfo(name)), "connectResponse ");
    EXPECT_EQ(client.SendAllStats(), "statResponse 0");
    LoadAndEnter(client, name);
    return client;
  }
  // Loads the game state the client is sent and enters the world with a first command. Packets that
  // reach the server while it loads a map are lost, so the request is repeated.
  void LoadAndEnter(vkfixture::TestClient &client, const std::string &name) {
    vkfixture::GameStateView gs;
    bool loaded = false;
    for (int i = 0; i < 20 && !loaded; ++i) {
      client.SendChannelPacket(0);
      loaded = client.ReceiveGameState(&gs, 250);
    }
    ASSERT_TRUE(loaded) << game_->Output();
    serverId_ = atoi(vkfixture::InfoValue(gs.configstrings[CS_SYSTEMINFO], "sv_serverid").c_str()) & 0xFF;
    const size_t mark = game_->Output().size();
    for (int i = 0; i < 30 && game_->Output().find("to CS_ACTIVE for " + name + "\n", mark) == std::string::npos; ++i) {
      client.SendUserMove(serverId_, moveTime_ += 50);
      client.ReceiveMessages(100);
    }
    ASSERT_NE(game_->Output().find("to CS_ACTIVE for " + name + "\n", mark), std::string::npos) << game_->Output();
  }
  // Runs a console line and returns what the server printed after it, once `until` shows up.
  std::string Run(const std::string &line, const std::string &until) {
    const size_t mark = game_->Output().size();
    game_->Console(line);
    for (int waited = 0; waited < 5000; waited += 50) {
      const std::string out = game_->Output().substr(mark);
      if (out.find(until) != std::string::npos) return out;
      usleep(50000);
    }
    return game_->Output().substr(mark);
  }
  // Keeps every client's channel going for a while, so the server commands arrive.
  void Pump(int ms) {
    for (int waited = 0; waited < ms; waited += 100)
      for (auto &client : clients_) {
        client->SendUserMove(serverId_, moveTime_ += 50);
        client->ReceiveMessages(50);
      }
  }
  static bool Received(const vkfixture::TestClient &client, const std::string &command) {
    for (const auto &[number, text] : client.serverCommands())
      if (text == command) return true;
    return false;
  }

  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::vector<std::unique_ptr<vkfixture::TestClient>> clients_;
  int serverId_ = 0;
  int moveTime_ = 100;
};

TEST_F(OperatorConsole, StatusChatAndKicksReachTheClients) {
  StartServer();
  vkfixture::TestClient &alpha = Enter("Alpha", "127.0.0.1");
  vkfixture::TestClient &bravo = Enter("Bravo", "127.0.0.2");

  const std::string status = Run("status", " Bravo ");
  EXPECT_THAT(status, HasSubstr("map: mp_demo\n"));
  EXPECT_THAT(status,
              HasSubstr("num score ping guid       name            lastmsg address               qport  rate\n"));
  EXPECT_THAT(status, HasSubstr(" Alpha "));
  // Each row names the client's own address and qport.
  const size_t row = status.find(" Bravo ");
  ASSERT_NE(row, std::string::npos);
  EXPECT_THAT(status.substr(row, status.find('\n', row) - row), HasSubstr(" 127.0.0.2:"));
  EXPECT_THAT(status.substr(row, status.find('\n', row) - row), HasSubstr(" 4711 "));
  const std::string team = Run("teamstatus", " Bravo ");
  EXPECT_THAT(team, HasSubstr("num score ping guid       name            team lastmsg address"));

  // Console chat: to everyone, and to one client by number.
  game_->Console("say \"hello there\"");
  game_->Console("tell 1 psst");
  game_->Console("tell 7 nobody");
  Pump(1500);
  for (vkfixture::TestClient *c : {&alpha, &bravo})
    EXPECT_TRUE(Received(*c, "h \"\x15"
                             "console: hello there\""));
  EXPECT_TRUE(Received(bravo, "h \"\x15"
                              "console: psst\""));
  EXPECT_FALSE(Received(alpha, "h \"\x15"
                               "console: psst\""));

  // clientkick drops by number without a ban; the kicked client is told why.
  const std::string kicked = Run("clientkick 1", "EXE_PLAYERKICKED");
  EXPECT_THAT(kicked, Not(HasSubstr("was kicked")));
  Pump(1000);
  EXPECT_TRUE(Received(bravo, "w \"EXE_PLAYERKICKED\""));
  EXPECT_TRUE(Received(alpha, "K 1"));
  EXPECT_THAT(Run("status", "\n\n"), Not(HasSubstr(" Bravo ")));
  // So Bravo may come back at once.
  vkfixture::TestClient again(game_->port(), "127.0.0.2", 4712);
  ASSERT_NE(again.GetChallenge(), 0);
  EXPECT_EQ(again.Connect(again.UserInfo("Bravo")), "connectResponse ");

  // kick by name bans for a while: the same player is refused on its next connect.
  const std::string banned = Run("kick alpha", "was kicked.\n");
  EXPECT_THAT(banned, HasSubstr("Alpha (guid "));
  Pump(1000);
  EXPECT_TRUE(Received(alpha, "w \"EXE_PLAYERKICKED\""));
  vkfixture::TestClient back(game_->port(), "127.0.0.1", 4713);
  ASSERT_NE(back.GetChallenge(), 0);
  EXPECT_EQ(back.Connect(back.UserInfo("Alpha")), "error\n\x15You are temporarily banned from this server");

  // Unknown names and numbers are answered on the console and touch nobody.
  EXPECT_THAT(Run("kick Charlie", "not on the server"), HasSubstr("Player Charlie is not on the server\n"));
  EXPECT_THAT(Run("clientkick 9", "not active"), HasSubstr("Client 9 is not active\n"));
  EXPECT_THAT(Run("clientkick x", "Bad slot"), HasSubstr("Bad slot number: x\n"));
}

TEST_F(OperatorConsole, BanUserWritesTheBanListAndRefusesThePlayer) {
  StartServer();
  Enter("Delta", "127.0.0.3");
  const std::string ban = Run("banUser Delta", "EXE_PLAYERKICKED");
  EXPECT_THAT(ban, HasSubstr("EXE_PLAYERKICKED")) << ban;
  std::string banList;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(dir_))
    if (entry.path().filename() == "ban.txt") {
      std::ifstream in(entry.path());
      banList.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  EXPECT_THAT(banList, HasSubstr("Delta"));
  vkfixture::TestClient back(game_->port(), "127.0.0.3", 4714);
  ASSERT_NE(back.GetChallenge(), 0);
  EXPECT_THAT(back.Connect(back.UserInfo("Delta")), Not(HasSubstr("connectResponse")));
  // Lifting the ban lets the player in again.
  Run("unbanUser Delta", "\n");
  vkfixture::TestClient later(game_->port(), "127.0.0.3", 4715);
  ASSERT_NE(later.GetChallenge(), 0);
  EXPECT_EQ(later.Connect(later.UserInfo("Delta")), "connectResponse ");
}

TEST_F(OperatorConsole, TheRotationMovesTheClientsThroughItsPairsAndStartsOver) {
  StartServer("+set sv_mapRotation \"gametype dm map mp_demo gametype dm map mp_nosuch\"");
  Enter("Echo", "127.0.0.4");

  // First pair: the map loads again and the client in the game is kept for it: its next packet,
  // still of the old map, is answered with the new map's game state.
  const std::string first = Run("map_rotate", "Server: mp_demo\n");
  EXPECT_THAT(first, HasSubstr("\"sv_mapRotationCurrent\" is:\"\"\n"));
  EXPECT_THAT(first, HasSubstr("Setting g_gametype: dm.\n"));
  EXPECT_THAT(first, HasSubstr("Setting map: mp_demo.\n"));
  const size_t mark = game_->Output().size();
  for (int i = 0; i < 20 && game_->Output().find("Echo : dropped gamestate, resending", mark) == std::string::npos; ++i)
    Pump(250);
  EXPECT_NE(game_->Output().find("Echo : dropped gamestate, resending", mark), std::string::npos);
  EXPECT_THAT(Run("status", " Echo "), HasSubstr(" Echo "));

  // Second pair: a map that is not there is refused, and the server stays on its map.
  const std::string second = Run("map_rotate", "Can't find map");
  EXPECT_THAT(second, HasSubstr("\"sv_mapRotationCurrent\" is:\" gametype dm map mp_nosuch\"\n"));
  EXPECT_THAT(second, HasSubstr("Setting map: mp_nosuch.\n"));
  EXPECT_THAT(second, HasSubstr("Can't find map maps/mp/mp_nosuch.d3dbsp"));
  EXPECT_THAT(Run("status", " Echo "), HasSubstr(" Echo "));

  // Then the rotation starts from its beginning.
  const std::string third = Run("map_rotate", "Server: mp_demo\n");
  EXPECT_THAT(third, HasSubstr("Setting map: mp_demo.\n"));
  EXPECT_THAT(third, Not(HasSubstr("Setting map: mp_nosuch")));
  EXPECT_EQ(game_->Quit(), 0);
}

}  // namespace
