// A dedicated server's start, map changes and the map commands' refusals, end to end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

#include "server/dedicated_server_fixture.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

using vkfixture::InfoValue;

// The dvar's value as the console prints it.
std::string ConsoleValue(vkfixture::RunningGame &game, const std::string &name, const std::string &marker) {
  // The marker separates this answer from earlier ones. Only text after its last occurrence
  // counts, so an older print of the same dvar is not taken for the new value. Each call needs a
  // fresh marker: with a reused one, the old echo could match before the new one arrives.
  game.Console("echo " + marker);
  game.Console(name);
  const std::string head = "\"" + name + "\" is: \"";
  for (int i = 0; i < 50; ++i) {
    const std::string out = game.Output();
    // The newline belongs to the match: without it "spawn-1" would also be found inside
    // "spawn-16".
    const size_t mark = out.rfind(marker + "\n");
    if (mark != std::string::npos && out.find(head, mark) != std::string::npos) break;
    usleep(100000);
  }
  const std::string out = game.Output();
  const size_t mark = out.rfind(marker + "\n");
  const size_t at = mark == std::string::npos ? mark : out.find(head, mark);
  if (at == std::string::npos) return "<none>";
  const size_t begin = at + head.size();
  std::string value = out.substr(begin, out.find('"', begin) - begin);
  // The printed value can end in a colour code before the closing quote: "0^7" becomes "0", so
  // callers can compare plain values.
  if (value.size() >= 2 && value.compare(value.size() - 2, 2, "^7") == 0) value.resize(value.size() - 2);
  return value;
}

// Adds a query that first waits for a map start, so a value is not read while the change is still
// under way. The start number counts from the launch of the process, not from the last command.
class ServerSpawn : public ServerQueries {
 protected:
  // The dvar's value once the n-th map start has ended.
  std::string Ask(int starts, const std::string &name, const std::string &marker) {
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a string.
    EXPECT_TRUE(WaitForMapStart(starts)) << game_->Output();
    return ConsoleValue(*game_, name, marker);
  }
};

TEST_F(ServerQueries, ADedicatedInternetServerStopsWithTheAuthenticationFailure) {
  // The online services cannot log the server on, so it never runs.
  StartServer("+set dedicated 2");
  ASSERT_TRUE(game_->WaitForOutput("Dedicated server authentication failure.\n", 10000)) << game_->Output();
  vkfixture::QuerySocket query;
  query.Send(game_->port(), "getinfo x");
  EXPECT_EQ(query.Receive(500), "") << "no server runs";
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
  EXPECT_THAT(game_->Output(), ::testing::Not(HasSubstr("------- Game Initialization -------")));
}

TEST_F(ServerQueries, StartBannersComeInOrder) {
  StartServer();
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n"));
  const std::string out = game_->Output();
  size_t at = 0;
  for (const char *line : {"------ Server Initialization ------\n", "Server: mp_demo\n", "resetting state..\n",
                           "------- Game Initialization -------\n", "-----------------------------------\n"}) {
    // Each search begins at the previous match, so a banner that occurs only before its
    // predecessor is reported as missing.
    const size_t next = out.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << out;
    at = next;
  }
}

TEST_F(ServerSpawn, MapCommandsRefuseMissingMapsChangeMapsAndSetCheats) {
  // The condition that once turned cheats on behind a plain map command is set: it must do nothing.
  StartServer("+set developer 2 +set thereisacow 8627");
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n"));
  EXPECT_EQ(Ask(1, "sv_cheats", "cheats-after-map"), "0");
  // No map command came in between, so the start count is still 1.
  const std::string firstId = Ask(1, "sv_serverid", "first-id");

  game_->Console("map mp_nosuch");
  ASSERT_TRUE(game_->WaitForOutput("Can't find map maps/mp/mp_nosuch.d3dbsp\n", 5000)) << game_->Output();
  // Sent only after the refusal was printed, so the reply shows the state the failed command left
  // behind.
  query.Send(game_->port(), "getinfo still");
  EXPECT_THAT(query.Receive(2000), StartsWith("infoResponse\n")) << "the running map stays";
  game_->Console("map");  // without a name only the usage is printed
  EXPECT_TRUE(game_->WaitForOutput("Usage: map <map name>\n", 3000)) << game_->Output();

  // The mixed case is deliberate input: the info reply below must name the map in lower case.
  game_->Console("devmap MP_Demo");
  EXPECT_EQ(Ask(2, "sv_cheats", "cheats-after-devmap"), "1");
  const std::string secondId = Ask(2, "sv_serverid", "second-id");
  EXPECT_NE(secondId, firstId) << "a map change is a new server";
  const std::string info = FirstReply(query, "getinfo changed");
  ASSERT_THAT(info, StartsWith("infoResponse\n"));
  EXPECT_EQ(InfoValue(info, "mapname"), "mp_demo");

  // Cheats are on from devmap at this point, so a "0" proves that a plain map command clears them.
  game_->Console("map mp_demo");
  EXPECT_EQ(Ask(3, "sv_cheats", "cheats-after-second-map"), "0");
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
  const std::string out = game_->Output();
  // Three starts, and the changes shut nothing down in between: the server keeps running.
  size_t starts = 0;
  // Stepping one past each match keeps the loop from finding the same banner again.
  for (size_t at = out.find("------ Server Initialization ------\n"); at != std::string::npos;
       at = out.find("------ Server Initialization ------\n", at + 1))
    ++starts;
  EXPECT_EQ(starts, 3u);
  EXPECT_EQ(out.find("resetting state..\n", out.find("resetting state..\n") + 1), std::string::npos)
      << "the first start alone resets";
}

TEST_F(ServerQueries, WithFastFilesAMapNeedsItsZone) {
  // This run gets its commands as a script ending in quit, and the checks work on the output it
  // returns.
  const std::string out = vkfixture::RunDedicatedGame(
      VK_GAME_BINARY, dir_, "+set dedicated 1 +set useFastFile 1 " + vkfixture::NetPortArgs(), "map mp_nosuch\nquit\n");
  EXPECT_THAT(out, HasSubstr("Can't find map \"mp_nosuch\".\nA mod is required for custom maps\n"));
  EXPECT_THAT(out, ::testing::Not(HasSubstr("------ Server Initialization ------")));
}

TEST_F(ServerSpawn, SixteenSpawnsBringTheServerIdBack) {
  StartServer();
  vkfixture::QuerySocket query;
  ASSERT_THAT(FirstReply(query, "getinfo up"), StartsWith("infoResponse\n"));
  const std::string first = Ask(1, "sv_serverid", "spawn-1");
  std::string previous = first;
  for (int spawn = 2; spawn <= 16; ++spawn) {
    game_->Console("map mp_demo");
    const std::string id = Ask(spawn, "sv_serverid", "spawn-" + std::to_string(spawn));
    EXPECT_NE(id, previous) << spawn;
    // Spawns 2 to 15 must differ from the first id; spawn 16 is left out because it must equal it.
    if (spawn < 16) {
      EXPECT_NE(id, first) << spawn;
    }
    previous = id;
  }
  // Fifteen values in turn: spawn 1 takes one, spawns 2 to 15 the other fourteen, and spawn 16 is
  // back at the first.
  EXPECT_EQ(previous, first) << "the high four bits take fifteen values";
  EXPECT_EQ(WEXITSTATUS(game_->Quit()), 0);
}

}  // namespace
