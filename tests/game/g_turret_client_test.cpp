// A connected player on a turret through the client's frames: the end of his frame runs the turret
// (aim and fire), his "let go" event takes him off, and dying takes him off too.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/game_world_fixture.h"
#include "fixtures/turret_fixture.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

// Puts a connected player on a spawned turret and steps him through client frames, checking that
// the end of a frame is what fires the gun and takes him off it. Set-up builds the weapon, model,
// config strings and client slots and then the turret at the origin. Each test adds a player
// behind it, mounts him with a direct use call and changes one thing: buttons, an event or the
// session state. The mount shows in both the player state and the turret entity, so both are
// checked.
constexpr int EV_LET_GO_OF_TURRET = 36;

class TurretClients : public fixtures::GameWorldTest {
 protected:
  void SetUp() override {
    SpineTestInitCommandsAndDvars();
    GameWorldTest::SetUp();
    LoadWorld(fixtures::RoomMap(), "g_turret_clients_room");
    // The weapon and model files are written before the turret is spawned, as it asks for both by
    // name.
    weapons_.emplace(true);
    fixtures::WriteTurretWeapons(*weapons_);
    fixtures::WriteModel("turret_fixture", fixtures::TurretModel());
    G_RegisterDvars();
    G_InitScriptConstStrings();
    G_SetupWeaponDef();
    G_InitConstConfigstrings();
    SV_InitConfigstrings();
    Dvar_SetIntByName("sv_maxclients", 8);
    fixtures::ResetServerClients();
    // These arrays are global and would carry one test's players into the next.
    for (client_public_t &pub : g_clientPublic) pub = {};
    for (sentient_t &s : g_sentients) s = {};
    level.maxclients = 8;
    for (int i = 0; i < 8; ++i) g_entities[i].client = &g_clients[i];
    level.time = 10000;
    // The flag is up only while the turret and its model are set up, as at level start, and down
    // again before a player connects.
    level.initializing = 1;
    G_ClearTurrets();
    turret_ = G_Spawn();
    const float origin[3] = {0, 0, 0};
    G_SetOrigin(turret_, origin);
    G_SetModel(turret_, "turret_fixture");
    G_SpawnTurret(turret_, "fixture_mg_turret_mp");
    level.initializing = 0;
  }
  void TearDown() override {
    // Taken down roughly in reverse: model objects first, then client pointers and config strings,
    // then the weapon files, and the base world last.
    for (int i = 0; i < GENTITY_COUNT; ++i) Com_SafeServerDObjFree(i);
    for (int i = 0; i < CLIENT_SLOT_COUNT; ++i) g_entities[i].client = nullptr;
    SV_ClearConfigstrings();
    weapons_.reset();
    GameWorldTest::TearDown();
  }
  // A connected player in play behind the gun.
  gentity *Player(int n) {
    // The server's client and its name have to exist before the connect call; a null result there
    // means the player was let in.
    fixtures::SetServerClient(n, ("\\name\\gunner" + std::to_string(n)).c_str(), true);
    EXPECT_EQ(ClientConnect(n, 0), nullptr);
    ClientBegin(n);
    gentity *ent = &g_entities[n];
    ent->client->sess.sessionState = SESS_STATE_PLAYING;
    ent->client->sess.sessionTeam = TEAM_ALLIES;
    ent->health = 100;
    // Sixty units behind the turret at the origin, with yaw 0, so he faces along +x.
    const float behind[3] = {-60, 0, 0};
    const float angles[3] = {0, 0, 0};
    ClientSpawn(ent, behind, angles);
    ClientEndFrame(ent);
    return ent;
  }
  static usercmd_t Command(int serverTime, int buttons = 0) {
    usercmd_t cmd{};
    cmd.serverTime = serverTime;
    cmd.buttons = buttons;
    return cmd;
  }
  void Think(gentity *ent, int buttons) {
    // One 50 ms server frame: the clock moves first so the command is newer than the last one, the
    // command is run, and the frame end then works the turret.
    level.time += 50;
    usercmd_t cmd = Command(level.time, buttons);
    ClientThink_real(ent, &cmd);
    ClientEndFrame(ent);
  }
  std::optional<fixtures::WeaponFiles> weapons_;
  gentity *turret_ = nullptr;
};

TEST_F(TurretClients, TheFrameEndRunsTheTurretAndTheLetGoEventTakesHimOff) {
  gentity *player = Player(1);
  G_TurretUse(turret_, player, player);
  // Both bits of 0x300 are set while he is on the gun; the rest of the test means nothing without
  // them, hence the assert.
  ASSERT_EQ(player->client->ps.eFlags & 0x300, 0x300);
  Think(player, BUTTON_ATTACK);
  EXPECT_TRUE(turret_->s.lerp.eFlags & EF_FIRING);
  EXPECT_EQ(turret_->turret->fireTime, 100);
  EXPECT_EQ(player->client->ps.viewlocked, 2);

  player_state_t &ps = player->client->ps;
  // The events form a ring of four, indexed by the low two bits of the sequence: sequence 5 writes
  // slot 1. The slot is filled before the sequence moves on, and the sequence wraps from 255 to 0.
  ps.events[ps.eventSequence & 3] = EV_LET_GO_OF_TURRET;
  ps.eventParms[ps.eventSequence & 3] = 0;
  ps.eventSequence = (ps.eventSequence + 1) & 0xff;
  // No button is held, so the event alone has to take him off.
  Think(player, 0);
  EXPECT_EQ(ps.eFlags & 0x300, 0);
  EXPECT_EQ(player->turretActive, 0);
  EXPECT_EQ(turret_->turretActive, 0);
  EXPECT_EQ(ps.viewlocked_entNum, ENTITY_NONE);
}

TEST_F(TurretClients, ADeadUserIsTakenOffAtTheEndOfHisFrame) {
  gentity *player = Player(2);
  G_TurretUse(turret_, player, player);
  // The state is set directly and no command is run, so the frame end by itself has to notice the
  // death and free the gun.
  player->client->sess.sessionState = SESS_STATE_DEAD;
  ClientEndFrame(player);
  EXPECT_EQ(player->client->ps.eFlags & 0x300, 0);
  EXPECT_EQ(turret_->turretActive, 0);
}

}  // namespace
