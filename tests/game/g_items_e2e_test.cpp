// Triggers end to end: vkgame as a dedicated server on the items map with a level script. A test
// client spawned (and made damageable) inside a trigger_multiple wakes the script's wait for "trigger", a trigger_hurt
// of one point a second hurts it at that interval, and the script's iprintln reaches a headless client as its 'f'
// command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/fs_fixture.h"
#include "fixtures/game_folder.h"
#include "fixtures/items_fixture.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "game/game_public.h"
#include "mapwriter/mapwriter.h"

namespace {

// Runs a dedicated server process on a generated map and checks, through a real network client,
// what its level script reports. The script's watcher threads wait on the two triggers while
// another thread polls items_go, so nothing enters the triggers until the test sets that dvar. The
// test sets it once its own client is active, then reads the script's prints back from that
// client's server commands. Hurt messages carry a script tick count, so the interval is measured
// in script time and not by the test's clock.
const char kLevelScript[] = R"(
main()
{
	// The game type spawns no one: this script places the one player it plays with.
	level.onPlayerBegin = undefined;
	level.ticks = 0;
	level thread clock();
	level thread watchMulti();
	level thread watchHurt();
	level thread bringBot();
}

// The test says when its headless client is in the world.
bringBot()
{
	while ( !getdvarint( "items_go" ) )
		wait 0.05;
	bot = addtestclient();
	bot.sessionstate = "playing";
	bot spawn( ( 0, -200, 1 ), ( 0, 0, 0 ) );
	bot setcandamage( 1 );
}

// Script time in steps of 50 ms.
clock()
{
	for ( ;; )
	{
		wait 0.05;
		level.ticks++;
	}
}

watchMulti()
{
	t = getent( "e2e_multi", "targetname" );
	t waittill( "trigger", who );
	iprintln( "multi woke ", who getentitynumber() );
}

watchHurt()
{
	t = getent( "e2e_hurt", "targetname" );
	for ( n = 0; n < 3; n++ )
	{
		t waittill( "trigger", who );
		iprintln( "hurt at ", level.ticks );
	}
}
)";

class ItemsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_items_e2e_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(fixtures::ItemsMap());
    std::vector<vkfixture::ZipMember> members = fixtures::ItemWeaponFiles();
    // The map and its script share the base name that the test passes to +map.
    members.push_back({"maps/mp/mp_items.d3dbsp", std::string(map.begin(), map.end())});
    members.push_back({"maps/mp/mp_items.gsc", kLevelScript});
    ASSERT_TRUE(vkfixture::WriteZip((dir_ / "main" / "vk_01.vkd").string(), members));
  }
  void TearDown() override {
    // The game goes before its folder is deleted. The pointer is still null if setup failed, and
    // reset then does nothing.
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

TEST_F(ItemsEndToEnd, ATestClientInTriggersWakesTheScriptIsHurtOnceASecondAndTheMessageArrives) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +set sv_botsRandomInput 0 +set items_go 0 "
      "+map mp_items");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_items\n", 20000)) << game_->Output();
  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4321);
  vkfixture::GameStateView gs;
  ASSERT_EQ(vkfixture::JoinGame(client, "Watcher", &gs), "") << game_->Output();
  const int serverId = vkfixture::ServerIdByte(gs);
  ASSERT_GE(serverId, 0);
  client.SendUserMove(serverId, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Watcher\n", 3000)) << game_->Output();

  // Releases bringBot, which has been looping since the map started with items_go at 0.
  game_->Console("set items_go 1");
  bool woke = false;
  std::vector<int> hurtTicks;
  std::string heard;
  const std::string hurtPrefix = "f \"\x15hurt at \x15";
  for (int i = 0; i < 100 && !(woke && hurtTicks.size() >= 3); ++i) {
    client.SendUserMove(serverId, 200 + i);
    client.ReceiveMessages(50);
    // The client's command list is read from its start each round, so both results are rebuilt or
    // earlier hurts would count twice. The woke flag only ever turns true and needs no reset.
    heard.clear();
    hurtTicks.clear();
    for (const auto &entry : client.serverCommands()) {
      heard += entry.second + "|";
      // The literal is split because a hex escape takes every hex digit after it: \x151 would be
      // one escape, not \x15 and the digit 1.
      woke |= entry.second == "f \"\x15multi woke \x15"
                              "1\"";
      // Matches only at the start of the command. For hurt at 37, atoi begins after the second
      // \x15 and stops at the closing quote, giving 37.
      if (entry.second.rfind(hurtPrefix, 0) == 0) hurtTicks.push_back(atoi(entry.second.c_str() + hurtPrefix.size()));
    }
  }
  EXPECT_TRUE(woke) << heard << game_->Output();
  // Exactly three, since watchHurt ends after its third wake; this also guards the pairwise
  // comparison below.
  ASSERT_EQ(hurtTicks.size(), 3u) << heard << game_->Output();
  // Once a second (20 steps of 50 ms), never every frame.
  for (size_t i = 1; i < hurtTicks.size(); ++i) EXPECT_NEAR(hurtTicks[i] - hurtTicks[i - 1], 20, 1) << heard;
}

}  // namespace
