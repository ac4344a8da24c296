// A game type on a dedicated server: the spawn room with a game-type script that precaches,
// places an objective, adds both teams' spawn points and an influencer and spawns a test client at
// the best point; the configstrings it wrote reach a headless client's game state; map_restart
// from script restarts the level in place and exitlevel rotates to the next map.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fixtures/level_flow_fixture.h"
#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "mapwriter/mapwriter.h"

using ::testing::HasSubstr;

namespace {

const char kGameType[] = R"(
main()
{
	level.gametype = "spawnroom";
	level.startOrder = "gametype";
	precachemodel( "body_mp_default" );
	precacheshellshock( "default" );
	level.spark = loadfx( "misc/room_spark" );
	objective_add( 0, "active", ( 300.7, 100.2, 16 ) );
	setspawnpointrandomvariation( 0 );
	addspawnpoints( "allies", getentarray( "mp_team_spawn_allies", "classname" ) );
	addspawnpoints( "axis", getentarray( "mp_team_spawn_axis", "classname" ) );
	level.pull = addsphereinfluencer( 0, ( 200, 300, 16 ), 150, 100, 4 );
	body = spawn( "script_model", ( 0, 0, 0 ) );
	body setmodel( "body_mp_default" );
	body attach( "viewmodel_default", "TAG_WEAPON_RIGHT" );
	println( "attached " + body getattachsize() + " " + body getattachtagname( 0 ) );
	println( "gametype main " + getdvarint( "room_restarts" ) );
	level thread flow();
}

flow()
{
	if ( getdvarint( "room_restarts" ) == 0 )
	{
		wait 0.1;
		bot = addtestclient();
		wait 0.2;
		points = getsortedspawnpoints( "allies", "allies" );
		best = points[ 0 ];
		bot.sessionstate = "playing";
		bot spawn( best.origin, best.angles );
		println( "test client at " + bot.origin[ 0 ] + " " + bot.origin[ 1 ] + " " + bot.origin[ 2 ] );
		while ( getdvarint( "room_restart" ) == 0 )
			wait 0.1;
		map_restart();
		return;
	}
	while ( getdvarint( "room_exit" ) == 0 )
		wait 0.1;
	exitlevel();
}
)";

// Whether a configstring of the range [first, first + count) holds the text.
bool HasConfigstring(const vkfixture::GameStateView &gs, int first, int count, const std::string &text) {
  for (const auto &[index, value] : gs.configstrings)
    if (index >= first && index < first + count && value == text) return true;
  return false;
}

class SpawnRoomServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_spawnroom_");
    std::filesystem::create_directories(dir_ / "main" / "maps" / "mp" / "gametypes");
    std::string error;
    ASSERT_TRUE(mapwriter::WriteFile((dir_ / "main/maps/mp/mp_room.d3dbsp").string(),
                                     mapwriter::BuildMap(fixtures::SpawnRoom()), &error))
        << error;
    std::ofstream(dir_ / "main/maps/mp/gametypes/spawnroom.gsc") << kGameType;
    std::ofstream(dir_ / "main/maps/mp/gametypes/spawnroom.txt") << "\"Spawn room\"\n";
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // Waits for the text to be printed after the given place of the output.
  bool WaitForAfter(const std::string &text, size_t after, int timeoutMs) const {
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
      const size_t at = game_->Output().find(text, after);
      if (at != std::string::npos) return true;
      usleep(50 * 1000);
    }
    return false;
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(SpawnRoomServer, AGameTypeSpawnsATestClientAtTheBestPointRestartsAndExits) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set developer_script 1 +set sv_pure 0 "
      "+set sv_reconnectlimit 0 "
      "+set g_gametype spawnroom +set sv_mapRotation \"gametype spawnroom map mp_room\" +set room_restart 0 "
      "+set room_exit 0 +map mp_room");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_room\n", 20000)) << game_->Output();
  ASSERT_TRUE(game_->WaitForOutput("gametype main 0\n", 5000)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("attached 1 tag_weapon_right\n", 100)) << game_->Output();
  // The influencer at the second allies point makes it the best.
  ASSERT_TRUE(game_->WaitForOutput("test client at 200 300 16\n", 5000)) << game_->Output();

  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4344);
  vkfixture::GameStateView gs;
  ASSERT_EQ(vkfixture::JoinGame(client, "Watcher", &gs), "") << game_->Output();
  EXPECT_TRUE(HasConfigstring(gs, CS_MODELS, MAX_MODELS, "body_mp_default"));
  EXPECT_TRUE(HasConfigstring(gs, CS_MODELS, MAX_MODELS, "viewmodel_default"));
  EXPECT_TRUE(HasConfigstring(gs, CS_SHELLSHOCKS, MAX_SHELLSHOCKS, "default"));
  EXPECT_TRUE(HasConfigstring(gs, CS_EFFECT_NAMES, MAX_EFFECT_NAMES, "misc/room_spark"));
  const int serverId = ServerIdByte(gs);
  ASSERT_GT(serverId, 0);
  client.SendUserMove(serverId, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Watcher\n", 3000))
      << game_->Output();

  // map_restart from script: the level restarts in place; the client hears of it.
  // The console counts the restart for the script.
  game_->Console("set room_restarts 1");
  game_->Console("set room_restart 1");
  ASSERT_TRUE(game_->WaitForOutput("gametype main 1\n", 5000)) << game_->Output();
  bool restartHeard = false;
  for (int i = 0; i < 20 && !restartHeard; ++i) {
    client.SendChannelPacket(serverId);
    client.ReceiveMessages(100);
    for (const auto &[seq, text] : client.serverCommands()) restartHeard |= text == "B";
  }
  EXPECT_TRUE(restartHeard);

  // exitlevel: the rotation loads the map again, and the game type starts on it.
  game_->Console("set room_exit 1");
  ASSERT_TRUE(game_->WaitForOutput("Setting map: mp_room.\n", 5000)) << game_->Output();
  const size_t rotated = game_->Output().find("Setting map: mp_room.\n");
  EXPECT_TRUE(WaitForAfter("Server: mp_room\n", rotated, 20000)) << game_->Output();
  EXPECT_TRUE(WaitForAfter("gametype main 1\n", rotated, 5000)) << game_->Output();
  EXPECT_THAT(game_->Output(), ::testing::Not(HasSubstr("script runtime error")));
}

}  // namespace
