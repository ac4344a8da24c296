// Script movers on a dedicated server: the movers' map with a level script that, once asked,
// opens the door with moveto and waits for "movedone", raises the platform and turns the
// spinner, while a test client is in the world.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/mover_map.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "mapwriter/mapwriter.h"

using ::testing::HasSubstr;

namespace {

const char kLevelScript[] = R"(
main()
{
	level thread movers();
}

movers()
{
	while ( getdvarint( "movers_go" ) == 0 )
		wait 0.1;
	door = getent( "door", "targetname" );
	platform = getent( "platform", "targetname" );
	spinner = getent( "spinner", "targetname" );
	platform thread raise();
	spinner thread turn();
	door moveto( ( -200, 0, 128 ), 1, 0.25, 0.25 );
	println( "door opening" );
	door waittill( "movedone" );
	println( "door open " + door.origin[ 0 ] + " " + door.origin[ 2 ] );
}

raise()
{
	self movez( 64, 2 );
	self waittill( "movedone" );
	println( "platform up " + self.origin[ 2 ] );
}

turn()
{
	self rotateyaw( 450, 1.5, 0.5, 0.5 );
	self waittill( "rotatedone" );
	println( "spinner turned " + self.angles[ 1 ] );
}
)";

// The low byte of the server id the client reports (from the system info configstring).
int ServerIdByte(const vkfixture::GameStateView &gs) {
  const auto found = gs.configstrings.find(CS_SYSTEMINFO);
  if (found == gs.configstrings.end()) return -1;
  const std::string needle = "\\sv_serverid\\";
  const size_t at = found->second.find(needle);
  if (at == std::string::npos) return -1;
  return atoi(found->second.c_str() + at + needle.size()) & 0xFF;
}

class MoverServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("vk_movers_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_ / "main" / "maps" / "mp");
    for (const auto &entry : std::filesystem::directory_iterator(std::filesystem::path(VK_GAME_DIR) / "main"))
      if (entry.path().extension() == ".vkd")
        std::filesystem::copy_file(entry.path(), dir_ / "main" / entry.path().filename());
    std::string error;
    ASSERT_TRUE(mapwriter::WriteFile((dir_ / "main/maps/mp/mp_movers.d3dbsp").string(),
                                     mapwriter::BuildMap(fixtures::MoverRoom()), &error))
        << error;
    std::ofstream(dir_ / "main/maps/mp/mp_movers.gsc") << kLevelScript;
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(MoverServer, ALevelScriptOpensTheDoorAndHearsMovedoneWhileAClientIsIn) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set developer_script 1 +set sv_pure 0 "
      "+set sv_reconnectlimit 0 +set movers_go 0 +map mp_movers");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_movers\n", 20000)) << game_->Output();

  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4343);
  ASSERT_NE(client.GetChallenge(), 0) << game_->Output();
  ASSERT_EQ(client.Connect(client.UserInfo("Rider")), "connectResponse ");
  ASSERT_EQ(client.SendAllStats(), "statResponse 0");
  client.SendChannelPacket(0);
  vkfixture::GameStateView gs;
  ASSERT_TRUE(client.ReceiveGameState(&gs, 3000)) << game_->Output();
  const int serverId = ServerIdByte(gs);
  ASSERT_GT(serverId, 0);
  client.SendUserMove(serverId, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Rider\n", 3000)) << game_->Output();

  game_->Console("set movers_go 1");
  ASSERT_TRUE(game_->WaitForOutput("door opening\n", 5000)) << game_->Output();
  // The client stays in while the movers run.
  for (int i = 0; i < 20; ++i) {
    client.SendUserMove(serverId, 200 + 100 * i);
    client.ReceiveMessages(100);
  }
  EXPECT_TRUE(game_->WaitForOutput("door open -200 128\n", 5000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("platform up 64\n", 5000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("spinner turned 90\n", 5000)) << game_->Output();
  EXPECT_THAT(game_->Output(), ::testing::Not(HasSubstr("script runtime error")));
  EXPECT_GT(client.messagesReceived(), 0);
}

}  // namespace
