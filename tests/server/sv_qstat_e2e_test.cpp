// A standard server query tool reads a dedicated server on the demo map over UDP.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "server/dedicated_server_fixture.h"
#include "server/play_e2e_fixture.h"
#include "server/query_tool.h"

using ::testing::Contains;
using ::testing::StartsWith;

namespace {

using vkfixture::FindQueryTool;
using vkfixture::QueryRulesAndPlayers;
using vkfixture::Split;

TEST_F(ServerQueries, TheQueryToolReadsHostMapGameTypeAndNoPlayers) {
  const std::string tool = FindQueryTool();
  if (tool.empty()) GTEST_SKIP() << "qstat is not installed (scripts/setup installs Debian's qstat)";
  StartServer();
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n")) << game_->Output();
  const std::string out = QueryRulesAndPlayers(tool, game_->port());
  const std::vector<std::string> lines = Split(out, '\n');
  ASSERT_GE(lines.size(), 2u) << out;
  // The server line: type, address, host name, map, most players, players, ping, retries.
  const std::vector<std::string> server = Split(lines[0], '|');
  ASSERT_GE(server.size(), 6u) << out;
  EXPECT_EQ(server[1], "127.0.0.1:" + std::to_string(game_->port()));
  EXPECT_EQ(server[2], "Queried");
  EXPECT_EQ(server[3], "mp_demo");
  EXPECT_EQ(server[5], "0") << "no players";
  EXPECT_THAT(Split(lines[1], '|'), Contains("gametype=dm")) << out;
  // No player lines follow the rules.
  for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << out;
}

TEST_F(ServerQueries, TheQueryToolListsTheBotsOfTheDemoGameType) {
  const std::string tool = FindQueryTool();
  if (tool.empty()) GTEST_SKIP() << "qstat is not installed (scripts/setup installs Debian's qstat)";
  StartServer("+set demo_bots 3");
  ASSERT_TRUE(game_->WaitForOutput("for bot2 (num 2 guid", 5000)) << game_->Output();
  const std::string out = QueryRulesAndPlayers(tool, game_->port());
  const std::vector<std::string> lines = Split(out, '\n');
  ASSERT_GE(lines.size(), 5u) << out;
  EXPECT_EQ(Split(lines[0], '|')[5], "3") << out;
  // One line per player: name, score, ping.
  for (int n = 0; n < 3; ++n) EXPECT_THAT(Split(lines[2 + n], '|'), Contains("bot" + std::to_string(n))) << out;
}

TEST_F(PlayingClients, TheQueryToolListsPlayingClientsWithTheirPings) {
  const std::string tool = FindQueryTool();
  if (tool.empty()) GTEST_SKIP() << "qstat is not installed (scripts/setup installs Debian's qstat)";
  StartServer("+set sv_pure 0 +set demo_bots 1");
  ASSERT_TRUE(game_->WaitForOutput("for bot0 (num 0 guid", 5000)) << game_->Output();
  ASSERT_TRUE(Enter("Alpha") && Enter("Bravo"));
  Play(1500);
  // The clients go on playing (and so acknowledging) while the tool asks.
  auto query = std::async(std::launch::async, [&] { return QueryRulesAndPlayers(tool, game_->port()); });
  Play(60000, [&] { return query.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  const std::string out = query.get();
  const std::vector<std::string> lines = Split(out, '\n');
  ASSERT_GE(lines.size(), 5u) << out;
  EXPECT_EQ(Split(lines[0], '|')[5], "3") << out;
  // One line per player: name, score, ping. Measured over the LAN, the clients' pings are small.
  int clients = 0;
  for (size_t i = 2; i < lines.size(); ++i) {
    const std::vector<std::string> player = Split(lines[i], '|');
    if (player.size() < 3 || (player[0] != "Alpha" && player[0] != "Bravo")) continue;
    ++clients;
    const int ping = atoi(player[2].c_str());
    EXPECT_EQ(player[2], std::to_string(ping)) << out;
    EXPECT_GE(ping, 0) << out;
    EXPECT_LT(ping, 999) << out;
  }
  EXPECT_EQ(clients, 2) << out;
}

}  // namespace
