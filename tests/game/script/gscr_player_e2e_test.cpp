// The player built-ins end to end: vkgame as a dedicated server on the items map with a game type of
// its own (all ten callbacks, in a mod). The headless client that joins is spawned by the game type into the
// hurting trigger: the trigger's damage goes through G_Damage to CodeCallback_PlayerDamage, which
// finishes it, until the player dies and CodeCallback_PlayerKilled clones the body and reads the
// corpse's animation. The HUD element and the client dvar the game type set on spawning reach the
// client in its snapshot and its reliable commands.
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

// The game type's callbacks, in the place of the default content's.
const char kCallbacks[] = R"(
CodeCallback_StartGameType()
{
	precachemodel( "body_mp_default" );
	level.started = true;
}

CodeCallback_PlayerConnect()
{
	self thread onBegin();
}

onBegin()
{
	self waittill( "begin" );
	self.sessionstate = "playing";
	self spawn( ( 0, -200, 1 ), ( 0, 0, 0 ) );
	self setmodel( "body_mp_default" );
	self setcandamage( 1 );
	self.health = 2;
	hud = newclienthudelem( self );
	hud.x = 120;
	hud.y = 40;
	hud.alpha = 0.5;
	hud setvalue( 77 );
	self setclientdvar( "ui_e2e_state", "spawned" );
}

CodeCallback_PlayerDisconnect()
{
}

CodeCallback_PlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
	iprintln( "damage ", iDamage, " ", sMeansOfDeath, " health ", self.health );
	self finishPlayerDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset );
}

CodeCallback_PlayerKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
	body = self cloneplayer( deathAnimDuration );
	iprintln( "killed ", sMeansOfDeath, " clone ", isdefined( body ) );
	iprintln( "corpse anim " + legsAnimName( body getcorpseanim() ) );
}

// The name of a legs animation of the player tree, by comparing the values.
legsAnimName( value )
{
	names = strtok( "pb_stand_idle pb_crouch_idle pb_prone_idle pb_walk_forward pb_walk_back pb_crouch_walk_forward pb_crouch_walk_back pb_prone_crawl pb_prone_crawl_back pb_run_forward pb_run_back pb_crouch_run_forward pb_crouch_run_back pb_sprint pb_climb_up pb_climb_down pb_run_pistol pb_run_strafe_left pb_run_strafe_right pb_flinch_forward pb_flinch_back pb_flinch_left pb_flinch_right pb_stumble_forward pb_stumble_back pb_stumble_walk_forward pb_stumble_walk_back pb_stumble_crouch_forward pb_stumble_crouch_back pb_stumble_sprint pb_swim_forward pb_swim_back pb_jump_forward pb_jump_back pb_land pb_death_front pb_death_back pb_death_crouch pb_death_prone", " " );
	for ( i = 0; i < names.size; i++ )
		if ( value == findanimbyname( "multiplayer", names[ i ] ) )
			return names[ i ];
	return "none";
}

CodeCallback_PlayerLastStand( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset, deathAnimDuration )
{
}

CodeCallback_ActorDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, timeOffset )
{
}

CodeCallback_ActorKilled( eInflictor, eAttacker, iDamage, sMeansOfDeath, sWeapon, vDir, sHitLoc, timeOffset )
{
}

CodeCallback_VehicleDamage( eInflictor, eAttacker, iDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, vDir, sHitLoc, fromUnderneath, timeOffset, modelIndex, partName )
{
}

CodeCallback_VehicleRadiusDamage( eInflictor, eAttacker, iDamage, fInnerDamage, fOuterDamage, iDFlags, sMeansOfDeath, sWeapon, vPoint, fRadius, fConeAngleCos, vConeDir, timeOffset )
{
}
)";

const char kLevelScript[] = "main()\n{\n}\n";

class PlayerBuiltinsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_player_e2e_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(fixtures::ItemsMap());
    std::vector<vkfixture::ZipMember> members = fixtures::ItemWeaponFiles();
    members.push_back({"maps/mp/mp_items.d3dbsp", std::string(map.begin(), map.end())});
    members.push_back({"maps/mp/mp_items.gsc", kLevelScript});
    members.push_back({"maps/mp/gametypes/_callbacksetup.gsc", kCallbacks});
    // A mod's archive comes before the default content, so its callbacks take their place.
    std::filesystem::create_directories(dir_ / "home" / "mods" / "e2e");
    ASSERT_TRUE(vkfixture::WriteZip((dir_ / "home" / "mods" / "e2e" / "e2e.vkd").string(), members));
  }
  void TearDown() override {
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
};

const hudelem_t *FindValue(const player_state_t &ps, float value) {
  for (const hudelem_t *list : {ps.hudElemsA, ps.hudElemsB})
    for (int i = 0; i < MAX_HUDELEMS && list[i].type; ++i)
      if (list[i].value == value) return &list[i];
  return nullptr;
}

TEST_F(PlayerBuiltinsEndToEnd, TriggerDamageRunsTheCallbacksToDeathAndTheHudAndDvarReachTheClient) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_, "+set fs_homepath " + (dir_ / "home").string() + " +set fs_game mods/e2e +set dedicated 1 +set useFastFile 0 +set developer 1 +set sv_pure 0 +map mp_items");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_items\n", 20000)) << game_->Output();
  vkfixture::TestClient client(game_->port(), "127.0.0.1", 4322);
  vkfixture::GameStateView gs;
  ASSERT_EQ(vkfixture::JoinGame(client, "Target", &gs, "connectResponse mods/e2e"), "") << game_->Output();
  const int serverId = vkfixture::ServerIdByte(gs);
  ASSERT_GE(serverId, 0);
  client.SendUserMove(serverId, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Target\n", 3000)) << game_->Output();

  std::vector<std::string> damages, kills;
  std::string dvar, heard, corpseAnim;
  bool hudSeen = false;
  for (int i = 0; i < 120 && !(kills.size() && hudSeen && !dvar.empty()); ++i) {
    int time = 200 + i;
    if (const vkfixture::SnapshotView *last = client.LastSnapshot()) time = std::max(time, last->serverTime);
    client.SendDeltaMove(serverId, time);
    client.ReceiveMessages(50);
    damages.clear();
    kills.clear();
    heard.clear();
    for (const auto &entry : client.serverCommands()) {
      const std::string &text = entry.second;
      heard += text + "|";
      if (text.find("damage ") != std::string::npos) damages.push_back(text);
      if (text.find("killed ") != std::string::npos) kills.push_back(text);
      if (text.find("corpse anim ") != std::string::npos) corpseAnim = text;
      if (text.find("ui_e2e_state") != std::string::npos) dvar = text;
    }
    if (const vkfixture::SnapshotView *last = client.LastSnapshot()) {
      if (const hudelem_t *elem = FindValue(last->ps, 77.0f)) {
        hudSeen = true;
        EXPECT_EQ(elem->x, 120.0f);
        EXPECT_EQ(elem->y, 40.0f);
      }
    }
  }
  EXPECT_TRUE(hudSeen) << "no HUD element of value 77 in the snapshots";
  EXPECT_THAT(dvar, ::testing::HasSubstr("ui_e2e_state \"spawned\"")) << heard;
  // Two points of health, one point a second: hurt once, then killed by the second hit, each
  // through the damage callback that finished it.
  ASSERT_EQ(damages.size(), 2u) << heard << game_->Output();
  EXPECT_THAT(damages[0], ::testing::HasSubstr("MOD_TRIGGER_HURT")) << heard;
  EXPECT_THAT(damages[0], ::testing::HasSubstr("health \x15" "2")) << heard;
  EXPECT_THAT(damages[1], ::testing::HasSubstr("health \x15" "1")) << heard;
  ASSERT_EQ(kills.size(), 1u) << heard << game_->Output();
  EXPECT_THAT(kills[0], ::testing::HasSubstr("MOD_TRIGGER_HURT")) << heard;
  EXPECT_THAT(kills[0], ::testing::HasSubstr("clone \x15" "1")) << heard;
  // The body's corpse record holds the player's client info with its tree: the script reads the
  // animation the player stood in as he died.
  EXPECT_THAT(corpseAnim, ::testing::HasSubstr("corpse anim pb_stand_idle")) << heard << game_->Output();
}

}  // namespace
