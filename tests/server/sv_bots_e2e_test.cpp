// Bots of the demo game type on a dedicated server over map restarts, fast restarts and the map
// rotation: they stay in play with a GUID each, a kicked bot's slot is free again after the
// zombie time, and a real client can still join.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"

using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// One row of the console's "status" table.
struct StatusRow {
  int slot;
  std::string state;  // the ping column: a number, or "CNCT" / "ZMBI" while not in play
  int guid;
  std::string name;
};

class DemoBots : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = vkfixture::MakeGameFolder("vk_sv_bots_"); }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  void StartServer() {
    game_ = std::make_unique<vkfixture::RunningGame>(
        VK_GAME_BINARY, dir_,
        "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_reconnectlimit 0 +set demo_bots 3 "
        "+set sv_maxclients 8 +set sv_zombietime 1 +map mp_demo");
    ASSERT_TRUE(WaitForMapStart(1)) << game_->Output();
  }
  bool WaitForMapStart(int n) {
    for (int waited = 0; vkfixture::MapStartEnd(game_->Output(), n) == std::string::npos; waited += 20) {
      if (waited >= 20000) return false;
      usleep(20000);
    }
    return true;
  }
  // Runs a map command and waits for its start to end and the game type's bots to come (they
  // are added once a second).
  void Restart(const std::string &command, int starts) {
    game_->Console(command);
    ASSERT_TRUE(WaitForMapStart(starts)) << command << "\n" << game_->Output();
    usleep(2500000);
  }
  // The rows of a "status" typed now (printed whole within one frame).
  std::vector<StatusRow> Status() {
    const std::string header = "num score ping guid       name            lastmsg address";
    const size_t before = game_->Output().rfind(header);
    game_->Console("status");
    std::string out;
    size_t from = std::string::npos;
    for (int waited = 0; waited < 3000; waited += 20) {
      usleep(20000);
      out = game_->Output();
      from = out.rfind(header);
      if (from != std::string::npos && from != before) break;
    }
    usleep(100000);
    out = game_->Output();
    std::vector<StatusRow> rows;
    if (from == std::string::npos || from == before) return rows;
    std::istringstream lines(out.substr(from));
    std::string line;
    std::getline(lines, line);  // the header
    std::getline(lines, line);  // the rule
    while (std::getline(lines, line)) {
      std::istringstream words(line);
      StatusRow row{};
      int score = 0;
      if (!(words >> row.slot >> score >> row.state >> row.guid >> row.name)) break;
      rows.push_back(row);
    }
    return rows;
  }
  static int Bots(const std::vector<StatusRow> &rows) {
    int bots = 0;
    for (const StatusRow &row : rows) bots += row.name.rfind("bot", 0) == 0 ? 1 : 0;
    return bots;
  }
  static void ExpectInPlayWithOwnGuids(const std::vector<StatusRow> &rows, const std::string &when) {
    SCOPED_TRACE(when);
    std::set<int> guids;
    for (const StatusRow &row : rows) {
      EXPECT_NE(row.state, "CNCT") << row.name << " never entered the new game";
      EXPECT_NE(row.guid, 0) << row.name;
      EXPECT_TRUE(guids.insert(row.guid).second) << row.name << " shares its GUID";
    }
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(DemoBots, BotsStayInPlayOverRestartsAndTheRotationAndAKickedSlotIsFreedAgain) {
  StartServer();
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for bot2\n", 5000)) << game_->Output();
  std::vector<StatusRow> rows = Status();
  EXPECT_EQ(Bots(rows), 3);
  ExpectInPlayWithOwnGuids(rows, "bots added as the level starts");
  Restart("map_restart", 2);
  ExpectInPlayWithOwnGuids(Status(), "after a map restart");
  Restart("fast_restart", 2);
  ExpectInPlayWithOwnGuids(Status(), "after a fast restart");
  game_->Console("set sv_mapRotation \"gametype dm map mp_demo\"");
  Restart("map_rotate", 3);
  rows = Status();
  ExpectInPlayWithOwnGuids(rows, "after the rotation");
  ASSERT_FALSE(rows.empty());

  // Kicking one bot drops that bot only; its slot is free again after the zombie time.
  const StatusRow kicked = rows.front();
  game_->Console("clientkick " + std::to_string(kicked.slot));
  EXPECT_TRUE(game_->WaitForOutput("Going from CS_ZOMBIE to CS_FREE for client #" + std::to_string(kicked.slot) + "\n",
                                   5000))
      << game_->Output();
  const std::vector<StatusRow> after = Status();
  for (const StatusRow &row : rows)
    if (row.slot != kicked.slot) {
      bool present = false;
      for (const StatusRow &other : after) present |= other.slot == row.slot && other.name == row.name;
      EXPECT_TRUE(present) << row.name << " went with the kicked bot";
    }

  // A real client still joins.
  vkfixture::TestClient client(game_->port(), "127.0.0.12", 4712);
  ASSERT_NE(client.GetChallenge(), 0) << game_->Output();
  EXPECT_EQ(client.Connect(client.UserInfo("Visitor")), "connectResponse ");
}

// The game type keeps exactly demo_bots bots by counting those present: the bots a restart keeps
// are in the new game before it counts.
TEST_F(DemoBots, ExactlyDemoBotsBotsAfterTwoMapRestartsAndARotation) {
  StartServer();
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for bot2\n", 5000)) << game_->Output();
  Restart("map_restart", 2);
  Restart("map_restart", 3);
  game_->Console("set sv_mapRotation \"gametype dm map mp_demo\"");
  Restart("map_rotate", 4);
  const std::vector<StatusRow> rows = Status();
  EXPECT_EQ(Bots(rows), 3) << game_->Output().substr(game_->Output().size() > 6000 ? game_->Output().size() - 6000 : 0);
  ExpectInPlayWithOwnGuids(rows, "after two map restarts and a rotation");
}

}  // namespace
