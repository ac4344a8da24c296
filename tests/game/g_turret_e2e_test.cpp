// A map turret used end to end: vkgame as a dedicated server on the turret room with a level
// script that, once asked, spawns the headless client behind the gun. Its own user commands do the
// rest: it stands on the floor and is offered the turret, a tap of use mounts it, holding attack
// fires it into a target the script watches, and a second tap of use takes it off again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/game_folder.h"
#include "fixtures/net_fixture.h"
#include "fixtures/test_client.h"
#include "fixtures/turret_fixture.h"
#include "game/game_public.h"
#include "mapwriter/mapwriter.h"

using ::testing::HasSubstr;

namespace {

constexpr int kUse = 0x20;

const char kLevelScript[] = R"(
main()
{
	level thread gunner();
	level thread target();
	level thread taken();
}

// Using the gun notifies it with its user.
taken()
{
	gun = getent( "gun", "targetname" );
	gun waittill( "trigger", who );
	println( "gun taken by " + who getentitynumber() );
}

// Behind the gun, inside its yaw arc, within reach of its use radius.
gunner()
{
	while ( getdvarint( "turret_go" ) == 0 )
		wait 0.1;
	player = connectedClient();
	player.sessionstate = "playing";
	player spawn( ( 140, 216, 0 ), ( 0, 0, 0 ) );
	// What a game type's spawning gives: a dead player is offered nothing to use.
	player.health = 100;
	println( "gunner in" );
}

target()
{
	wall = getent( "target", "targetname" );
	wall setcandamage( 1 );
	wall.health = 100000;
	for ( ;; )
	{
		wall waittill( "damage", amount, attacker );
		println( "target hit by " + attacker getentitynumber() );
	}
}
)";

// The turret room with a wall east of the gun, in its line of fire, that the script can damage.
mapwriter::MapDescription TurretRange() {
  mapwriter::MapDescription d = fixtures::TurretRoom();
  d.submodels.push_back({{{{400, 120, 0}, {416, 280, 128}, 0, {}}}});
  d.entities.push_back({{{"classname", "script_brushmodel"}, {"model", "*2"}, {"targetname", "target"}}});
  return d;
}

class TurretServer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = vkfixture::MakeGameFolder("vk_turret_e2e_");
    const std::vector<uint8_t> map = mapwriter::BuildMap(TurretRange());
    std::vector<vkfixture::ZipMember> members = fixtures::TurretRoomFiles();
    members.push_back({"maps/mp/mp_turret.d3dbsp", std::string(map.begin(), map.end())});
    members.push_back({"maps/mp/mp_turret.gsc", std::string(kLevelScript) + vkfixture::kConnectedClientScript});
    ASSERT_TRUE(vkfixture::WriteZip((dir_ / "main" / "vk_01.vkd").string(), members));
  }
  void TearDown() override {
    client_.reset();
    game_.reset();
    std::filesystem::remove_all(dir_);
  }
  // n user commands with the buttons held, the server's messages read for 50 ms after each. Each
  // command is 50 ms after the server's newest snapshot, and always later than the one before, so
  // that a server running late still executes every one (buttons included).
  void Commands(int n, int buttons) {
    for (int i = 0; i < n; ++i) {
      const vkfixture::SnapshotView *snap = client_->LastSnapshot();
      time_ = std::max(time_ + 1, snap ? snap->serverTime + 50 : time_ + 50);
      client_->SendUserMove(serverId_, time_, buttons);
      client_->ReceiveMessages(50);
    }
  }
  // Commands as above until the newest snapshot shows what is asked, at most n; whether it did.
  template <typename Done>
  bool CommandsUntil(int n, int buttons, Done done) {
    for (int i = 0; i < n; ++i) {
      Commands(1, buttons);
      if (client_->LastSnapshot() && done(*client_->LastSnapshot())) return true;
    }
    return false;
  }
  // The turret's number in the newest snapshot, -1 when it holds none.
  int TurretNumber() const {
    const vkfixture::SnapshotView *snap = client_->LastSnapshot();
    if (!snap) return -1;
    for (const auto &[number, es] : snap->entities)
      if (es.eType == ET_MG42) return number;
    return -1;
  }

  std::filesystem::path dir_;
  std::unique_ptr<vkfixture::RunningGame> game_;
  std::unique_ptr<vkfixture::TestClient> client_;
  int serverId_ = 0;
  int time_ = 0;
};

TEST_F(TurretServer, ATestClientMountsTheMapTurretWithUseFiresItAndLeavesIt) {
  game_ = std::make_unique<vkfixture::RunningGame>(
      VK_GAME_BINARY, dir_,
      "+set dedicated 1 +set useFastFile 0 +set developer 1 +set developer_script 1 +set sv_pure 0 "
      "+set sv_reconnectlimit 0 +set turret_go 0 +map mp_turret");
  ASSERT_TRUE(game_->WaitForOutput("Server: mp_turret\n", 20000)) << game_->Output();
  client_ = std::make_unique<vkfixture::TestClient>(game_->port(), "127.0.0.1", 4351);
  vkfixture::GameStateView gs;
  ASSERT_EQ(vkfixture::JoinGame(*client_, "Gunner", &gs), "") << game_->Output();
  serverId_ = vkfixture::ServerIdByte(gs);
  ASSERT_GT(serverId_, 0);
  client_->SendUserMove(serverId_, 100);
  ASSERT_TRUE(game_->WaitForOutput("Going from CS_CLIENTLOADING to CS_ACTIVE for Gunner\n", 3000)) << game_->Output();
  game_->Console("set turret_go 1");
  ASSERT_TRUE(game_->WaitForOutput("gunner in\n", 5000)) << game_->Output();
  // Commands near the server's time.
  time_ = vkfixture::ServerTimeOf(*client_, *game_, serverId_);
  ASSERT_GT(time_, 0) << game_->Output();

  // Standing still for a second of server time: past the use delay after spawning, on the floor,
  // the gun offered.
  const int spawned = time_;
  ASSERT_TRUE(
      CommandsUntil(100, 0, [&](const vkfixture::SnapshotView &snap) { return snap.serverTime >= spawned + 1000; }));
  const int turret = TurretNumber();
  ASSERT_GE(turret, 0) << game_->Output();
  const int self = gs.clientNum;
  {
    const player_state_t &ps = client_->LastSnapshot()->ps;
    EXPECT_EQ(ps.groundEntityNum, ENTITY_WORLD) << ps.origin[2];
    EXPECT_NEAR(ps.origin[2], 0.0f, 0.25f);
    EXPECT_EQ(ps.cursorHintEntIndex, turret);
    EXPECT_EQ(ps.cursorHint, client_->LastSnapshot()->entities.at(turret).weapon + 6);
    EXPECT_EQ(ps.eFlags & EF_TURRET, 0);
  }

  // A tap of use (pressed, then released) mounts the gun.
  const auto mounted = [](const vkfixture::SnapshotView &snap) { return (snap.ps.eFlags & EF_TURRET) != 0; };
  Commands(1, kUse);
  EXPECT_TRUE(CommandsUntil(20, 0, mounted)) << game_->Output();
  EXPECT_TRUE(game_->WaitForOutput("gun taken by " + std::to_string(self) + "\n", 1000)) << game_->Output();
  {
    const vkfixture::SnapshotView &snap = *client_->LastSnapshot();
    EXPECT_EQ(snap.ps.eFlags & EF_TURRET, EF_TURRET);
    EXPECT_EQ(snap.ps.viewlocked, 1);
    EXPECT_EQ(snap.ps.viewlocked_entNum, turret);
    EXPECT_EQ(snap.entities.at(turret).otherEntityNum, self);
    EXPECT_EQ(snap.entities.at(turret).lerp.eFlags & EF_FIRING, 0);
  }

  // Holding attack fires: the turret's firing flag and fire events reach the client, and its
  // bullets hit the wall ahead for the user.
  const int firstSequence = client_->LastSnapshot()->sequence;
  const std::string hit = "target hit by " + std::to_string(self) + "\n";
  CommandsUntil(60, BUTTON_ATTACK,
                [&](const vkfixture::SnapshotView &) { return game_->Output().find(hit) != std::string::npos; });
  Commands(2, BUTTON_ATTACK);
  bool firing = false;
  int fireEvents = 0;
  for (const auto &[sequence, snap] : client_->snapshots()) {
    if (sequence <= firstSequence || !snap.entities.count(turret)) continue;
    const entity_state_t &es = snap.entities.at(turret);
    firing |= (es.lerp.eFlags & EF_FIRING) != 0;
    for (int event : es.events) fireEvents += event == EV_FIRE_WEAPON_MG42;
  }
  EXPECT_TRUE(firing);
  EXPECT_GT(fireEvents, 0);
  EXPECT_TRUE(game_->WaitForOutput(hit, 1000)) << game_->Output();
  EXPECT_EQ(client_->LastSnapshot()->ps.viewlocked_entNum, turret);

  // Letting go and tapping use again takes the client off the gun.
  Commands(2, 0);
  Commands(1, kUse);
  EXPECT_TRUE(CommandsUntil(20, 0, [&](const vkfixture::SnapshotView &snap) { return !mounted(snap); }));
  Commands(2, 0);
  {
    const vkfixture::SnapshotView &snap = *client_->LastSnapshot();
    EXPECT_EQ(snap.ps.eFlags & EF_TURRET, 0);
    EXPECT_EQ(snap.ps.viewlocked, 0);
    EXPECT_EQ(snap.ps.viewlocked_entNum, ENTITYNUM_NONE);
    EXPECT_EQ(snap.entities.at(turret).otherEntityNum, 0);
    EXPECT_EQ(snap.entities.at(turret).lerp.eFlags & EF_FIRING, 0);
  }
  EXPECT_THAT(game_->Output(), ::testing::Not(HasSubstr("script runtime error")));
}

}  // namespace
