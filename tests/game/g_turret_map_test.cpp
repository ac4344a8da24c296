// A map's turret through the game start: the misc_turret of a room with a ledge behind its gun
// spawns from its keys, finds its rest pitch on the first frames, takes a player and fires; the
// room's spawn points for both teams rank around an influencer at the gun.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/turret_fixture.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

class TurretMap : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts();
    members.push_back(MapMember("mp_gsturret", fixtures::TurretRoom()));
    for (vkfixture::ZipMember &member : fixtures::TurretRoomFiles()) members.push_back(std::move(member));
    StartFiles(members);
    LoadMap("mp_gsturret");
  }
  void TearDown() override {
    for (int i = 0; i < GENTITY_COUNT; ++i) Com_SafeServerDObjFree(i);
    GameStartTest::TearDown();
  }
  std::vector<gentity *> ByClass(const char *classname) {
    std::vector<gentity *> found;
    const uint16_t id = Scr_FindString(classname, SCRIPTINSTANCE_SERVER);
    for (int i = 0; i < level.num_entities; ++i)
      if (g_entities[i].inuse && id && g_entities[i].classname == id) found.push_back(&g_entities[i]);
    return found;
  }
};

TEST_F(TurretMap, TheMapTurretSpawnsRestsOnItsLedgeAndFiresForItsUser) {
  ASSERT_EQ(StartGame(), "");
  gentity *turret = FindByClass("misc_turret");
  ASSERT_NE(turret, nullptr);
  ASSERT_NE(turret->turret, nullptr);
  EXPECT_EQ(turret->s.eType, ET_MG42);
  EXPECT_FLOAT_EQ(turret->turret->arcmin[1], -45);
  EXPECT_FLOAT_EQ(turret->turret->arcmax[1], 0);
  EXPECT_FLOAT_EQ(turret->turret->arcmin[0], -20);
  EXPECT_FLOAT_EQ(turret->turret->arcmax[0], 15);
  EXPECT_FLOAT_EQ(turret->turret->dropPitch, -90);
  // The first think finds the pitch at which the butt meets the ledge; the gun then sinks to it.
  for (int frame = 1; frame <= 6; ++frame) G_RunFrame(level.time + 50);
  EXPECT_EQ(turret->handler, ENT_HANDLER_TURRET);
  EXPECT_FLOAT_EQ(turret->turret->dropPitch, -24);
  EXPECT_NEAR(turret->s.lerp.u.turret.gunAngles[0], -24, 1e-3f);

  // A player behind the gun takes it over and fires.
  gentity *player = &g_entities[0];
  g_clients[0] = {};
  player->client = &g_clients[0];
  G_InitGentity(player);
  player->s.eType = ET_PLAYER;
  player->client->connected = CON_CONNECTED;
  player->client->sess.sessionState = SESS_STATE_PLAYING;
  player->client->ps.groundEntityNum = ENTITY_WORLD;
  player->client->ps.viewHeightCurrent = 60;
  const float behind[3] = {140, 216, 0};  // behind the gun, inside its yaw arc, clear of the ledge
  G_SetOrigin(player, behind);
  Vec3Copy(behind, player->client->ps.origin);
  ASSERT_TRUE(G_IsTurretUsable(turret, player));
  G_TurretUse(turret, player, player);
  player->client->buttons = BUTTON_ATTACK;
  G_TurretUserFrame(turret);
  EXPECT_TRUE(turret->s.lerp.eFlags & EF_FIRING);
  EXPECT_EQ(turret->turret->fireTime, 100);
  G_ClientStopUsingTurret(turret);
  EXPECT_EQ(player->client->ps.eFlags & 0x300, 0);
  player->client = nullptr;
}

TEST_F(TurretMap, TheRoomsSpawnPointsRankAroundAnInfluencerAtTheGun) {
  ASSERT_EQ(StartGame(), "");
  const std::vector<gentity *> allies = ByClass("mp_tdm_spawn_allies_start");
  const std::vector<gentity *> axis = ByClass("mp_tdm_spawn_axis_start");
  ASSERT_EQ(allies.size(), 2u);
  ASSERT_EQ(axis.size(), 2u);
  for (gentity *ent : allies) EXPECT_TRUE(G_AddSpawnPoint(ent, TEAM_ALLIES));
  for (gentity *ent : axis) EXPECT_TRUE(G_AddSpawnPoint(ent, TEAM_AXIS));
  gentity *turret = FindByClass("misc_turret");
  ASSERT_NE(turret, nullptr);
  // Danger near the gun for both teams, fading out over 500 units.
  G_AddSphereInfluencer(SPAWN_INFLUENCER_GENERAL, turret->currentOrigin, 500, -100, SPAWN_CURVE_LINEAR, 0,
                        static_cast<int>(turret - g_entities), 0);
  ASSERT_EQ(G_SortSpawnPointsForTeam(TEAM_ALLIES, TEAM_ALLIES), 2);
  const spawn_team_list_t &list = g_spawnSystem.teams[TEAM_ALLIES];
  // The far point first; the near one lost score to the gun.
  EXPECT_EQ(g_spawnSystem.points[list.sorted[0]].entityNum, static_cast<int>(allies[1] - g_entities));
  EXPECT_LT(g_spawnSystem.points[list.sorted[1]].score[TEAM_ALLIES], -50);
  ASSERT_EQ(G_SortSpawnPointsForTeam(TEAM_AXIS, TEAM_AXIS), 2);
  EXPECT_EQ(g_spawnSystem.points[g_spawnSystem.teams[TEAM_AXIS].sorted[0]].entityNum,
            static_cast<int>(axis[1] - g_entities));
}

// A player's own thinks decide whether he may use the gun: put behind it he comes to rest on the
// floor and may; put so that his box reaches into the ledge he is stuck in solid, never on the
// ground, and may not.
TEST_F(TurretMap, APlayersThinksBehindTheGunStandHimOnTheFloorUnlessHeIsInTheLedge) {
  ASSERT_EQ(StartGame(), "");
  for (int frame = 1; frame <= 6; ++frame) G_RunFrame(level.time + 50);
  gentity *turret = FindByClass("misc_turret");
  ASSERT_NE(turret, nullptr);
  fixtures::ResetServerClients();
  fixtures::SetServerClient(0, "\\name\\Gunner", false);
  struct Case {
    float x;
    int ground;
    bool usable;
  } cases[] = {{140, ENTITY_WORLD, true}, {160, ENTITY_NONE, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.x);
    gentity *player = &g_entities[0];
    g_clients[0] = {};
    player->client = &g_clients[0];
    G_InitGentity(player);
    player->client->connected = CON_CONNECTED;
    player->client->sess.sessionState = SESS_STATE_PLAYING;
    const float at[3] = {c.x, 216, 1}, angles[3] = {0, 0, 0};
    ClientSpawn(player, at, angles);
    player->health = 100;
    player->client->ps.gravity = 800;
    for (int i = 1; i <= 10; ++i) {
      usercmd_t cmd{};
      cmd.serverTime = level.time + 50 * i;
      ClientThink_real(player, &cmd);
    }
    const player_state_t &ps = player->client->ps;
    EXPECT_EQ(ps.groundEntityNum, c.ground);
    EXPECT_NEAR(ps.origin[2], c.usable ? 0.0f : 1.0f, 0.25f) << "on the floor, or held where he was put";
    EXPECT_EQ(G_IsTurretUsable(turret, player), c.usable);
    SV_UnlinkEntity(player);
    player->client = nullptr;
  }
  fixtures::ResetServerClients();
}

}  // namespace
