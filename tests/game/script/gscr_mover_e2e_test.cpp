// Script movers on a dedicated server: the movers' map with a level script that, once asked,
// spawns the test client on the platform, opens the door with moveto and waits for "movedone",
// raises the platform with the client riding on it and turns the spinner.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/game_folder.h"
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
	player = connectedClient();
	player.sessionstate = "playing";
	player spawn( ( 0, 200, 16.25 ), ( 0, 0, 0 ) );
	println( "rider on " + player.origin[ 2 ] );
	while ( getdvarint( "movers_ride" ) == 0 )
		wait 0.1;
	println( "rider before " + player.origin[ 0 ] + " " + player.origin[ 1 ] + " " + player.origin[ 2 ] );
	door = getent( "door", "targetname" );
	platform = getent( "platform", "targetname" );
	spinner = getent( "spinner", "targetname" );
	platform thread raise( player );
	spinner thread turn();
	door moveto( ( -200, 0, 128 ), 1, 0.25, 0.25 );
	println( "door opening" );
	door waittill( "movedone" );
	println( "door open " + door.origin[ 0 ] + " " + door.origin[ 2 ] );
}

raise( player )
{
	self movez( 64, 2 );
	self waittill( "movedone" );
	println( "platform up " + self.origin[ 2 ] );
	println( "rider at " + player.origin[ 0 ] + " " + player.origin[ 1 ] + " " + player.origin[ 2 ] );
}

turn()
{
	self rotateyaw( 450, 1.5, 0.5, 0.5 );
	self waittill( "rotatedone" );
	println( "spinner turned " + self.angles[ 1 ] );
}
)";

class MoverServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_movers_");
    std::filesystem::create_directories(dir_ / "main" / "maps" / "mp");
    std::string error;
    ASSERT_TRUE(mapwriter::WriteFile((dir_ / "main/maps/mp/mp_movers.d3dbsp").string(),
                                     mapwriter::BuildMap(fixtures::MoverRoom()), &error))
        << error;
    std::ofstream(dir_ / "main/maps/mp/mp_movers.gsc") << kLevelScript << vkfixture::kConnectedClientScript;
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(MoverServer, ALevelScriptOpensTheDoorWhileATestClientRidesThePlatform) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set developer_script 1 +set sv_pure 0 "
      "+set sv_reconnectlimit 0 +set movers_go 0 +set movers_ride 0 +map mp_movers");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_movers\n", 20000)) << game_->Output();

  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4343);
  vkfixture::GameStateView gs;
  ASSERT_EQ(vkfixture::JoinGame(client, "Rider", &gs), "") << game_->Output();
  const int serverId = ServerIdByte(gs);
  ASSERT_GT(serverId, 0);
  client.SendUserMove(serverId, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Rider\n", 3000)) << game_->Output();

  game_->Console("set movers_go 1");
  ASSERT_TRUE(game_->WaitForOutput("rider on 16.25\n", 5000)) << game_->Output();
  // Two commands near the server's time so that the spawned player thinks, enters the world's
  // links and stands on the platform, whose push then lifts him.
  const int serverTime = vkfixture::ServerTimeOf(client, *game_, serverId);
  ASSERT_GT(serverTime, 0) << game_->Output();
  for (int i = 1; i <= 2; ++i) {
    client.SendUserMove(serverId, serverTime + 50 * i);
    client.ReceiveMessages(50);
  }
  game_->Console("set movers_ride 1");
  ASSERT_TRUE(game_->WaitForOutput("door opening\n", 5000)) << game_->Output();
  // The client stays in, holding still (no user commands), while the movers run: the ride is the
  // push alone.
  for (int i = 0; i < 25; ++i) {
    client.SendChannelPacket(serverId);
    client.ReceiveMessages(100);
  }
  EXPECT_TRUE(game_->WaitForOutput("door open -200 128\n", 5000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("platform up 64\n", 5000)) << game_->Output();
  // The rider went up with the platform, by its whole rise.
  ASSERT_TRUE(game_->WaitForOutput("rider at ", 2000)) << game_->Output();
  const std::string out = game_->Output();
  float before[3] = {}, after[3] = {};
  ASSERT_EQ(sscanf(out.c_str() + out.find("rider before ") + 13, "%f %f %f", &before[0], &before[1], &before[2]), 3);
  ASSERT_EQ(sscanf(out.c_str() + out.find("rider at ") + 9, "%f %f %f", &after[0], &after[1], &after[2]), 3);
  EXPECT_NEAR(after[0], before[0], 0.01f);
  EXPECT_NEAR(after[1], before[1], 0.01f);
  EXPECT_NEAR(after[2] - before[2], 64.0f, 0.01f) << out;
  EXPECT_TRUE(game_->WaitForOutput("spinner turned 90\n", 5000)) << game_->Output();
  EXPECT_THAT(game_->Output(), ::testing::Not(HasSubstr("script runtime error")));
  EXPECT_GT(client.ReceiveMessages(300), 0) << "the rider is still sent the world";
}

}  // namespace
