// The operator's console on a dedicated vkgame with headless clients in the game: status rows of
// real connections, console chat seen by the clients, the kick family, bans and the map rotation
// moving the clients to its maps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/dedicated_clients_fixture.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class OperatorConsole : public vkfixture::DedicatedClientsTest {};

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
  vkfixture::TestClient &echo = Enter("Echo", "127.0.0.4");

  // First pair: the map loads again, and the client in the game is kept for it and enters it.
  const std::string first = Run("map_rotate", "Server: mp_demo\n");
  EXPECT_THAT(first, HasSubstr("\"sv_mapRotationCurrent\" is:\"\"\n"));
  EXPECT_THAT(first, HasSubstr("Setting g_gametype: dm.\n"));
  EXPECT_THAT(first, HasSubstr("Setting map: mp_demo.\n"));
  LoadAndEnter(echo, "Echo");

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
  LoadAndEnter(echo, "Echo");
  EXPECT_EQ(game_->Quit(), 0);
}

}  // namespace
