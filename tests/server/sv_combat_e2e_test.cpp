// Shots between two bots on the demo map, with the real server running in process: the shooter's
// user commands raise its rifle and fire it through the shared weapon code, the victim's damage
// callback runs and finishes the damage until the victim dies and the kill scores; a shot that the
// shooter fired at where the victim stood a moment ago hits through the snapshot archive's rewind;
// impacts reach the other client's snapshot when clients do not draw bullets. The demo game type's
// spawning never puts two players on one point, and players who leave while dead or while waiting
// for a point leave nothing behind. A test client whose number comes round to a bot still in the
// game is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server.h"
#include "server/sv_snapshot.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

class BotShots : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    // The field the demo's damage callback sets, held so its canonical number outlives the compile.
    for (const char *name : {"lastdamage", "lastdeath", "deaths", "kills", "score", "players"}) {
      const scr_string_t id = Scr_InternString(name, kInst, 0);
      Scr_AddRefToString(id, kInst);
      Scr_CanonicalNameOfString(kInst, id);
    }
    Dvar_SetCommand("g_gametype", "dm");
    StartFiles({}, VK_GAME_DIR);
    SV_Init();
    Dvar_RegisterBool("sv_running", false, DVAR_ROM, "Server is running");
    Dvar_SetInt(com_dedicated, 1);
    SV_SpawnServer("mp_demo");
    mapLoaded_ = true;  // the base tear-down unloads the world the spawn loaded
    ASSERT_EQ(sv.state, SS_GAME);
    level.initializing = 1;
    rifle_ = G_GetWeaponIndexForName("ar_rifle_mp");
    level.initializing = 0;
    ASSERT_GT(rifle_, 0);
    shooter_ = SV_AddTestClient();
    victim_ = SV_AddTestClient();
    ASSERT_TRUE(shooter_ && victim_);
    // The demo game type spawns each bot in the frame after it begins; the cases place them after.
    SV_Frame(50);
    ASSERT_EQ(shooter_->client->sess.sessionState, SESS_STATE_PLAYING);
  }
  void TearDown() override {
    SV_Shutdown("EXE_SERVERSHUTDOWN");
    Dvar_SetInt(com_dedicated, 0);
    GameStartTest::TearDown();
  }

  // Puts a bot into play at the point, facing along +x, on the team (the game type spawned it at
  // a spawn point of its choosing).
  void Spawn(gentity *ent, float x, float y, int team) {
    gclient_t *client = ent->client;
    client->sess.sessionState = SESS_STATE_PLAYING;
    client->sess.sessionTeam = team;
    const float origin[3] = {x, y, 0}, angles[3] = {0, 0, 0};
    ClientSpawn(ent, origin, angles);
    client->ps.pm_type = PM_NORMAL;
    client->ps.otherFlags |= 0x4;
    ent->health = client->ps.stats[0] = 100;
    ent->canDamage = 1;
    SV_LinkEntity(ent);
  }
  // The rifle in hand with a full clip.
  void GiveRifle(gentity *ent) {
    player_state_t &ps = ent->client->ps;
    const weapon_def_t *def = BG_GetWeaponDef(rifle_);
    ps.weapons[rifle_ >> 5] |= 1u << (rifle_ & 31);
    ps.weapon = rifle_;
    ps.ammo[def->ammoIndex] = 90;
    ps.ammoclip[def->clipIndex] = def->clipSize;
  }
  // One server frame, then the shooter's user command of that time (attack held or not).
  void Frame(bool attack, int lag = 0) {
    SV_Frame(50);
    usercmd_t cmd{};
    cmd.serverTime = svs.time - lag;
    cmd.weapon = static_cast<uint8_t>(rifle_);
    if (attack) cmd.buttons = 0x1;
    SV_ClientThink(&svs.clients[shooter_->s.number], &cmd);
  }
  // The players the game type lists as in the game.
  static unsigned Listed() {
    const scr_value_t players = LevelField("players");
    return players.type == SCR_TYPE_OBJECT ? Scr_GetArraySize(kInst, players.u.pointerValue) : 0u;
  }
  // Bots added now, all beginning in the next frame; the players that stand in the world after it.
  std::vector<gentity *> AddBots(int count) {
    for (int i = 0; i < count; ++i) EXPECT_NE(SV_AddTestClient(), nullptr);
    SV_Frame(50);
    std::vector<gentity *> playing;
    for (int i = 0; i < 64; ++i)
      if (g_entities[i].inuse && g_entities[i].client && g_entities[i].client->sess.sessionState == SESS_STATE_PLAYING)
        playing.push_back(&g_entities[i]);
    return playing;
  }
  static void Place(gentity *ent, float x, float y) {
    SV_UnlinkEntity(ent);
    Vec3Set(ent->client->ps.origin, x, y, 0);
    Vec3Copy(ent->client->ps.origin, ent->currentOrigin);
    SV_LinkEntity(ent);
  }
  int LastDamage() const {
    const scr_value_t v = EntityField(victim_, "lastdamage");
    return v.type == SCR_TYPE_INT ? v.u.intValue : -1;
  }

  int rifle_ = 0;
  gentity *shooter_ = nullptr, *victim_ = nullptr;
};

TEST_F(BotShots, ARifleShotThroughUserCommandsReachesTheVictimsDamageCallback) {
  Spawn(shooter_, -600, 0, TEAM_ALLIES);
  Spawn(victim_, -200, 0, TEAM_AXIS);
  GiveRifle(shooter_);
  // The rifle raises for a second; then the trigger is held until the first hit.
  for (int i = 0; i < 20; ++i) Frame(false);
  EXPECT_EQ(LastDamage(), -1);
  for (int i = 0; i < 10 && LastDamage() < 0; ++i) Frame(true);
  EXPECT_EQ(fixtures::LastScriptError(), "");
  const weapon_def_t *def = BG_GetWeaponDef(rifle_);
  EXPECT_EQ(LastDamage(), def->damage) << "full damage within the rifle's range, the torso's multiplier";
}

TEST_F(BotShots, RifleHitsKillTheVictimAndScoreForTheShooter) {
  Spawn(shooter_, -600, 0, TEAM_ALLIES);
  Spawn(victim_, -200, 0, TEAM_AXIS);
  // A body to die with (the game type's spawning will set the player's model).
  const int n = victim_->s.number;
  const dobj_model_entry_t body{XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc), 0, 0};
  ASSERT_NE(body.model, nullptr);
  ASSERT_NE(Com_ServerDObjCreate(n, &body, 1, nullptr), nullptr);
  GiveRifle(shooter_);
  for (int i = 0; i < 20; ++i) Frame(false);
  for (int i = 0; i < 20 && victim_->client->ps.pm_type != PM_DEAD; ++i) Frame(true);
  EXPECT_EQ(fixtures::LastScriptError(), "");
  EXPECT_EQ(victim_->client->ps.pm_type, PM_DEAD);
  // The demo rifle fires plain bullets (its file does not set rifleBullet).
  EXPECT_EQ(StringOf(EntityField(victim_, "lastdeath")), "MOD_PISTOL_BULLET");
  EXPECT_EQ(victim_->client->sess.deaths, 1);
  EXPECT_EQ(shooter_->client->sess.kills, 1);
  EXPECT_EQ(shooter_->client->sess.score, 1);
  Com_SafeServerDObjFree(n);
}

TEST_F(BotShots, AShotFiredALittleAgoHitsWhereTheVictimStoodThen) {
  struct Case {
    bool antilag;
    bool hit;
  } cases[] = {{true, true}, {false, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.antilag);
    Dvar_SetBoolByName("g_antilag", c.antilag);
    Spawn(shooter_, -600, 0, TEAM_ALLIES);
    Spawn(victim_, -200, 0, TEAM_AXIS);
    GiveRifle(shooter_);
    victim_->health = 100;
    // The shooter's commands come 150 ms late; the archive sees the victim in the line of fire.
    for (int i = 0; i < 20; ++i) Frame(false, 150);
    // The victim steps aside; the next shots were fired while it still stood there.
    gclient_t *client = victim_->client;
    SV_UnlinkEntity(victim_);
    Vec3Set(client->ps.origin, -200, 300, 0);
    Vec3Copy(client->ps.origin, victim_->currentOrigin);
    SV_LinkEntity(victim_);
    // A marker hit first, so that a shot that misses leaves it last.
    const float dir[3] = {1, 0, 0};
    G_Damage(victim_, shooter_, shooter_, dir, victim_->currentOrigin, 7, 0, 1, rifle_, 0, 0);
    ASSERT_EQ(LastDamage(), 7);
    Frame(true, 150);
    Frame(true, 150);
    EXPECT_EQ(LastDamage(), c.hit ? BG_GetWeaponDef(rifle_)->damage : 7);
    EXPECT_EQ(victim_->currentOrigin[1], 300.0f) << "back where it is after the shot";
  }
}

TEST_F(BotShots, WhenClientsDoNotDrawBulletsTheImpactGoesOutInTheirSnapshots) {
  Spawn(shooter_, -600, 0, TEAM_ALLIES);
  Spawn(victim_, -600, 200, TEAM_AXIS);  // beside the shooter, watching the shot hit the east wall
  GiveRifle(shooter_);
  for (int i = 0; i < 20; ++i) Frame(false);
  // The impacts sent to the victim's client in the snapshots of two frames of fire (the rifle
  // fires every other frame).
  auto impactsSeen = [&] {
    std::vector<entity_state_t> impacts;
    for (int frame = 0; frame < 2; ++frame) {
      Frame(true);
      sv_client_t *cl = &svs.clients[victim_->s.number];
      SV_BuildClientSnapshot(cl);
      const client_frame_t &f = cl->frames[cl->netchan.outgoingSequence & (PACKET_BACKUP - 1)];
      for (int e = 0; e < f.num_entities; ++e) {
        const entity_state_t &s = svs.snapshotEntities[(f.first_entity + e) % svs.numSnapshotEntities].s;
        if (s.eType == static_cast<int>(ET_FIRST_EVENT) + EV_BULLET_HIT) impacts.push_back(s);
      }
    }
    return impacts;
  };
  EXPECT_TRUE(impactsSeen().empty()) << "clients draw their own bullets by default";
  Dvar_SetBoolByName("sv_clientSideBullets", false);
  const std::vector<entity_state_t> impacts = impactsSeen();
  ASSERT_FALSE(impacts.empty());
  EXPECT_EQ(impacts[0].otherEntityNum, shooter_->s.number);
  EXPECT_EQ(impacts[0].weapon, rifle_);
  EXPECT_NEAR(impacts[0].lerp.pos.trBase[0], 992, 1) << "on the yard's east wall";
  Dvar_SetBoolByName("sv_clientSideBullets", true);
}

TEST_F(BotShots, PlayersSpawningInOneFrameNeverShareAPointAndWaitForOneWhenAllAreTaken) {
  // The map has twelve points and two bots stand on two of them: twelve more begin in one frame.
  const std::vector<gentity *> playing = AddBots(12);
  EXPECT_EQ(fixtures::LastScriptError(), "");
  ASSERT_EQ(playing.size(), 12u) << "ten found a free point, two wait";
  for (size_t a = 0; a < playing.size(); ++a)
    for (size_t b = a + 1; b < playing.size(); ++b)
      EXPECT_GT(Vec3Distance(playing[a]->currentOrigin, playing[b]->currentOrigin), 30.0f)
          << playing[a]->s.number << " and " << playing[b]->s.number;
  // One steps off its point: a waiting player takes it in the next frame.
  Place(playing[0], 0, -100);
  SV_Frame(50);
  int now = 0;
  for (int i = 0; i < 64; ++i)
    now += g_entities[i].inuse && g_entities[i].client && g_entities[i].client->sess.sessionState == SESS_STATE_PLAYING;
  EXPECT_EQ(now, 13);
  EXPECT_EQ(fixtures::LastScriptError(), "");
}

TEST_F(BotShots, PlayersLeavingWhileDeadOrWaitingForAPointLeaveNothingBehind) {
  // Twelve more bots: the last two wait for a point.
  const std::vector<gentity *> playing = AddBots(12);
  ASSERT_EQ(Listed(), 14u);
  std::vector<int> waiting;
  for (int i = 0; i < 14; ++i)
    if (g_entities[i].client->sess.sessionState != SESS_STATE_PLAYING) waiting.push_back(i);
  ASSERT_EQ(waiting.size(), 2u);
  // The victim dies and waits to come back.
  const float dir[3] = {1, 0, 0};
  G_Damage(victim_, shooter_, shooter_, dir, victim_->currentOrigin, 1000, 0, 2, rifle_, 0, 0);
  ASSERT_EQ(victim_->client->sess.sessionState, SESS_STATE_DEAD);
  const int dead = victim_->s.number;
  // Both leave: the dead one and one of those waiting.
  SV_DropClient(&svs.clients[dead], "EXE_DISCONNECTED");
  SV_DropClient(&svs.clients[waiting[0]], "EXE_DISCONNECTED");
  EXPECT_EQ(Listed(), 12u);
  // Points come free (the victim's among them) and the respawn delay passes: the other waiting
  // player spawns; nothing brings back those who left.
  Place(playing[1], 0, -100);
  for (int i = 0; i < 60; ++i) SV_Frame(50);
  EXPECT_EQ(fixtures::LastScriptError(), "");
  EXPECT_FALSE(g_entities[dead].inuse);
  EXPECT_FALSE(g_entities[waiting[0]].inuse);
  EXPECT_EQ(g_entities[waiting[1]].client->sess.sessionState, SESS_STATE_PLAYING);
  EXPECT_EQ(Listed(), 12u);
}

TEST_F(BotShots, ATestClientWhoseNumberComesRoundToABotInTheGameIsRefused) {
  // The counter is 16 bits: after 65,536 test clients it names the shooter's address again.
  const uint16_t next = g_testClientCounter;
  g_testClientCounter = svs.clients[shooter_->s.number].netchan.remoteAddress.port;
  const int gameState = svs.clients[shooter_->s.number].gamestateMessageNum;
  EXPECT_EQ(SV_AddTestClient(), nullptr);
  g_testClientCounter = next;
  EXPECT_EQ(Listed(), 2u) << "no player added";
  EXPECT_EQ(svs.clients[shooter_->s.number].state, CS_ACTIVE);
  EXPECT_EQ(svs.clients[shooter_->s.number].gamestateMessageNum, gameState) << "no game state sent again";
  // The next number joins as ever.
  gentity *third = SV_AddTestClient();
  ASSERT_NE(third, nullptr);
  EXPECT_NE(third, shooter_);
  EXPECT_NE(third, victim_);
  EXPECT_EQ(Listed(), 3u);
}

}  // namespace
