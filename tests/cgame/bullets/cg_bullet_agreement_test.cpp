// The client's own bullets against the server's on one map: the same seed and spread end each
// bullet at the same point, through the same walls, for a rifle, an eight-shot shotgun and a sniper
// rifle; a bullet through three walls draws at most two penetration impacts; a miss queues a fly-by
// unless the shot is the local one's; and a fire event's entity shoots along its angles, only while
// the server leaves the bullets to the clients.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "bgame/bgame_public.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_events.h"
#include "cgame/cg_weapon_fire.h"
#include "fixtures/bullet_walls_map.h"
#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_combat_local.h"
#include "game/game_public.h"
#include "gfx/r_cull.h"

namespace {

using bulletmaps::kWallX;

struct Point {
  float x, y, z;
};

class BulletAgreement : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    using fixtures::RifleKeys;
    using fixtures::WeaponFileText;
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts({
        {"weapons/mp/fixture_pen_rifle_mp", WeaponFileText(RifleKeys({{"penetrateType", "small"}}))},
        {"weapons/mp/fixture_sniper_mp",
         WeaponFileText(RifleKeys({{"penetrateType", "large"}, {"rifleBullet", "1"}}))},
        {"weapons/mp/fixture_shotgun_mp", WeaponFileText(RifleKeys({{"weaponClass", "spread"},
                                                                    {"shotCount", "8"},
                                                                    {"minDamageRange", "1000"}}))},
        // Small bullets get through 6 units of wood (three walls of 2 use it up), large ones 20.
        {"info/bullet_penetration_mp", "BULLET_PEN_TABLE\\small_wood\\6\\large_wood\\20\\small_water\\30"},
    });
    members.push_back(MapMember("mp_bullets", bulletmaps::ThreeWallsAndPool()));
    StartFiles(members);
    bg_penetrationTableLoaded = false;  // this test's table
    LoadMap("mp_bullets");
    ASSERT_EQ(StartGame(), "");
    level.initializing = 1;
    rifle_ = G_GetWeaponIndexForName("fixture_pen_rifle_mp");
    sniper_ = G_GetWeaponIndexForName("fixture_sniper_mp");
    shotgun_ = G_GetWeaponIndexForName("fixture_shotgun_mp");
    level.initializing = 0;
    ASSERT_GT(rifle_, 0);
    ASSERT_GT(sniper_, 0);
    ASSERT_GT(shotgun_, 0);
    for (auto [name, value] : {std::pair{"penetrationCount", 5}}) {
      if (!Dvar_FindVar(name)) Dvar_RegisterInt(name, value, 0, 5, DVAR_NOFLAG, "");
      Dvar_SetIntByName(name, value);
    }
    if (!Dvar_FindVar("sv_clientSideBullets")) Dvar_RegisterBool("sv_clientSideBullets", true, DVAR_NOFLAG, "");
    player_ = &g_entities[0];
    g_clients[0] = {};
    player_->client = &g_clients[0];
    G_InitGentity(player_);
    player_->client = &g_clients[0];
    player_->client->connected = CON_CONNECTED;
    cgArray[0] = cgame_glob_t{};
    cg_bulletImpactRecord = cg_bullet_impact_record_t{};
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
  }

  void TearDown() override {
    player_->client = nullptr;
    Dvar_SetBoolByName("sv_clientSideBullets", true);
    cgArray[0] = cgame_glob_t{};
    GameStartTest::TearDown();
  }

  // The server's impact events of one shot (with impacts left to the server), in creation order.
  std::vector<entity_state_t> ServerShot(int weapon, const Point &muzzle, const float (*axis)[3], float spread,
                                         int seed) {
    Dvar_SetBoolByName("sv_clientSideBullets", false);
    TakeImpactEvents();
    weapon_aim_t aim{};
    aim.weapDef = BG_GetWeaponDef(weapon);
    Vec3Copy(axis[0], aim.forward);
    Vec3Copy(axis[1], aim.right);
    Vec3Copy(axis[2], aim.up);
    Vec3Set(aim.muzzle, muzzle.x, muzzle.y, muzzle.z);
    Bullet_Fire(player_, spread, &aim, player_, seed);
    Dvar_SetBoolByName("sv_clientSideBullets", true);
    return TakeImpactEvents();
  }

  void ClientShot(int weapon, const Point &muzzle, const float (*axis)[3], float spread, int seed,
                  bool local = false) {
    cg_bulletImpactRecord = cg_bullet_impact_record_t{};
    const float origin[3] = {muzzle.x, muzzle.y, muzzle.z};
    CG_DrawBulletShots(0, weapon, 0, seed, origin, axis, spread, origin, false, local);
  }

  static std::vector<entity_state_t> TakeImpactEvents() {
    std::vector<entity_state_t> events;
    for (int n = CLIENT_SLOT_COUNT; n < ENTITYNUM_WORLD; ++n) {
      gentity *ent = &g_entities[n];
      if (!ent->inuse || ent->s.eType != static_cast<int>(ET_FIRST_EVENT) + EV_BULLET_HIT) continue;
      events.push_back(ent->s);
      G_FreeEntity(ent);
    }
    return events;
  }

  static float Distance(const float *a, const float *b) { return Vec3Distance(a, b); }
  // A temporary entity's origin is snapped to whole units: the client's point snapped alike.
  static bool SameSnappedPoint(const float *client, const entity_state_t &event) {
    for (int i = 0; i < 3; ++i)
      if (std::trunc(client[i]) != event.lerp.pos.trBase[i]) return false;
    return true;
  }

  gentity *player_ = nullptr;
  int rifle_ = 0, sniper_ = 0, shotgun_ = 0;
};

constexpr float kAlongX[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, 1}};

TEST_F(BulletAgreement, ClientBulletsEndWhereTheServersBulletsEnd) {
  struct Case {
    const char *what;
    int which;  // 0 rifle, 1 sniper, 2 shotgun
    float spread;
    int seed;
    int serverEvents;  // of the whole shot
    int clientImpacts;
    float endX;  // where the (first) bullet stops, near
  } cases[] = {
      // Entry and exit of the first two walls, then the third wall's entry uses the bullet up.
      {"rifle through two walls into the third", 0, 1.5f, 4321, 5, 3, kWallX[2]},
      // Through all three walls to the back wall: seven events, three impacts drawn.
      {"sniper through three walls", 1, 0.5f, 777, 7, 3, bulletmaps::kBackWallX},
      // Eight bullets of seeds s to s + 7, each stopped by the first wall.
      {"shotgun of eight", 2, 6.0f, 9990, 8, 8, kWallX[0]},
  };
  const Point muzzle{0, 0, 60};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const int weapon = c.which == 0 ? rifle_ : c.which == 1 ? sniper_ : shotgun_;
    const std::vector<entity_state_t> server = ServerShot(weapon, muzzle, kAlongX, c.spread, c.seed);
    ClientShot(weapon, muzzle, kAlongX, c.spread, c.seed);
    const cg_bullet_impact_record_t &r = cg_bulletImpactRecord;
    ASSERT_EQ(static_cast<int>(server.size()), c.serverEvents);
    ASSERT_EQ(r.impactCount, c.clientImpacts);
    const int bullets = weapon == shotgun_ ? 8 : 1;
    ASSERT_EQ(r.bulletCount, bullets);
    EXPECT_NEAR(r.bulletEnds[0][0], c.endX, 1.0f);
    if (bullets == 1) {
      // The client's impacts are the server's first ones, in order, with the exit flag alike.
      for (int i = 0; i < r.impactCount; ++i) {
        EXPECT_TRUE(SameSnappedPoint(r.impacts[i].position, server[i])) << "impact " << i;
        EXPECT_EQ(r.impacts[i].flags & CG_IMPACT_FLAG_EXIT, server[i].un1.value & CG_IMPACT_FLAG_EXIT);
      }
      EXPECT_TRUE(SameSnappedPoint(r.bulletEnds[0], server.back())) << "the bullet stops alike";
    } else {
      // Bullet i of the client ends at one of the server's impacts, each taken once.
      std::vector<bool> used(server.size(), false);
      for (int b = 0; b < bullets; ++b) {
        bool found = false;
        for (size_t k = 0; k < server.size() && !found; ++k)
          if (!used[k] && SameSnappedPoint(r.bulletEnds[b], server[k])) used[k] = found = true;
        EXPECT_TRUE(found) << "bullet " << b;
      }
      float spreadY = 0;
      for (int b = 0; b < bullets; ++b) spreadY = std::max(spreadY, std::fabs(r.bulletEnds[b][1]));
      EXPECT_GT(spreadY, 0.5f) << "the bullets spread";
    }
  }
}

TEST_F(BulletAgreement, ThePenetrationPerkDoublesTheDepthOnBothSides) {
  // The shooter is a player with the perk on both sides: small bullets get through 12 units of wood.
  constexpr int kPerkBulletPenetration = 1 << 6;
  player_->client->ps.perks = kPerkBulletPenetration;
  centity_t &shooter = cg_entitiesArray[0][0];
  shooter = centity_t{};
  shooter.nextState.eType = ET_PLAYER;
  shooter.nextState.clientNum = 0;
  cgArray[0].animScriptData.clientInfo[0].perks = kPerkBulletPenetration;
  const Point muzzle{0, 0, 60};
  const std::vector<entity_state_t> server = ServerShot(rifle_, muzzle, kAlongX, 1.0f, 55);
  ClientShot(rifle_, muzzle, kAlongX, 1.0f, 55);
  ASSERT_EQ(server.size(), 7u) << "through the three walls to the back wall";
  ASSERT_EQ(cg_bulletImpactRecord.bulletCount, 1);
  EXPECT_NEAR(cg_bulletImpactRecord.bulletEnds[0][0], bulletmaps::kBackWallX, 1.0f);
  EXPECT_TRUE(SameSnappedPoint(cg_bulletImpactRecord.bulletEnds[0], server.back()));
  player_->client->ps.perks = 0;
  shooter = centity_t{};
}

TEST_F(BulletAgreement, AnotherSeedGivesAnotherSpreadOnBothSides) {
  const Point muzzle{0, 0, 60};
  ClientShot(shotgun_, muzzle, kAlongX, 6.0f, 100);
  std::vector<Point> first;
  for (int b = 0; b < 8; ++b)
    first.push_back({cg_bulletImpactRecord.bulletEnds[b][0], cg_bulletImpactRecord.bulletEnds[b][1],
                     cg_bulletImpactRecord.bulletEnds[b][2]});
  ClientShot(shotgun_, muzzle, kAlongX, 6.0f, 101);
  // Seed 101 is the first seed's second bullet onwards.
  for (int b = 0; b < 7; ++b) {
    EXPECT_FLOAT_EQ(cg_bulletImpactRecord.bulletEnds[b][1], first[b + 1].y);
    EXPECT_FLOAT_EQ(cg_bulletImpactRecord.bulletEnds[b][2], first[b + 1].z);
  }
}

// Pellet seeds step on from the time and wrap round the int on both sides: the client's time
// follows the server's clock, which may lie near the int's end (the sum overflowed).
TEST_F(BulletAgreement, PelletSeedsWrapRoundTheIntsEndOnBothSides) {
  const Point muzzle{0, 0, 60};
  ClientShot(shotgun_, muzzle, kAlongX, 6.0f, INT_MIN);
  std::vector<Point> wrapped;
  for (int b = 0; b < 4; ++b)
    wrapped.push_back({cg_bulletImpactRecord.bulletEnds[b][0], cg_bulletImpactRecord.bulletEnds[b][1],
                       cg_bulletImpactRecord.bulletEnds[b][2]});
  ClientShot(shotgun_, muzzle, kAlongX, 6.0f, INT_MAX - 3);
  for (int b = 0; b < 4; ++b) {
    EXPECT_FLOAT_EQ(cg_bulletImpactRecord.bulletEnds[b + 4][1], wrapped[b].y) << b;
    EXPECT_FLOAT_EQ(cg_bulletImpactRecord.bulletEnds[b + 4][2], wrapped[b].z) << b;
  }
  // The server's pellets past the int's end take the same seeds.
  const std::vector<entity_state_t> server = ServerShot(shotgun_, muzzle, kAlongX, 6.0f, INT_MAX - 3);
  ASSERT_EQ(server.size(), 8u);
  int matched = 0;
  for (int b = 4; b < 8; ++b)
    for (const entity_state_t &event : server)
      if (SameSnappedPoint(cg_bulletImpactRecord.bulletEnds[b], event)) {
        ++matched;
        break;
      }
  EXPECT_EQ(matched, 4);
}

TEST_F(BulletAgreement, AShotIntoThePoolHitsTheWaterFirst) {
  const float down[3][3] = {{0, 0, -1}, {0, -1, 0}, {1, 0, 0}};
  const Point muzzle{-300, -300, 100};
  const std::vector<entity_state_t> server = ServerShot(rifle_, muzzle, down, 0.0f, 5);
  ClientShot(rifle_, muzzle, down, 0.0f, 5);
  ASSERT_FALSE(server.empty());
  ASSERT_GE(cg_bulletImpactRecord.impactCount, 1);
  EXPECT_EQ(cg_bulletImpactRecord.impacts[0].surfaceType, bulletmaps::SURF_WATER);
  EXPECT_NEAR(cg_bulletImpactRecord.impacts[0].position[2], bulletmaps::kPoolTop, 0.25f);
  EXPECT_TRUE(SameSnappedPoint(cg_bulletImpactRecord.impacts[0].position, server[0]));
  EXPECT_EQ(server[0].surfType, bulletmaps::SURF_WATER);
}

TEST_F(BulletAgreement, AnImpactFarBehindTheViewDrawsNoEffects) {
  if (!Dvar_FindVar("fxfrustumCutoff")) Dvar_RegisterFloat("fxfrustumCutoff", 1000.0f, 0.0f, 5000.0f, DVAR_NOFLAG, "");
  Dvar_SetFloatByName("fxfrustumCutoff", 1000.0f);
  // One camera plane facing +x: the first wall lies `behind` units on its outer side.
  struct Case {
    const char *what;
    bool plane;
    float behind;
    bool drawn;
  } cases[] = {
      {"no camera planes", false, 0, true},
      {"inside the view", true, -50, true},
      {"within the cut-off behind it", true, 950, true},
      {"past the cut-off", true, 1050, false},
  };
  const Point muzzle{0, 0, 60};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    R_ResetViewFrusta();
    if (c.plane) {
      gfx_view_frustum_t &camera = R_ViewFrustum(0, 0);
      camera.planeCount = 1;
      camera.planes[0] = gfx_cull_plane_t{};
      camera.planes[0].normal[0] = 1.0f;
      camera.planes[0].dist = -(kWallX[0] + c.behind);
      R_SetCullPlaneCornerOffsets(&camera.planes[0]);
    }
    ClientShot(rifle_, muzzle, kAlongX, 0.0f, 3);
    EXPECT_EQ(cg_bulletImpactRecord.bulletCount, 1);
    EXPECT_EQ(cg_bulletImpactRecord.impactCount > 0, c.drawn);
    if (!c.drawn) {
      EXPECT_NEAR(cg_bulletImpactRecord.bulletEnds[0][0], kWallX[0], 0.25f) << "the bullet ends at the first wall";
    }
  }
  R_ResetViewFrusta();
}

TEST_F(BulletAgreement, AMissQueuesAFlyByUnlessTheShotIsLocal) {
  // From above the closed room, upwards into nothing.
  const Point outside{0, 0, 2000};
  const float up[3][3] = {{0, 0, 1}, {0, -1, 0}, {-1, 0, 0}};
  for (bool local : {false, true}) {
    SCOPED_TRACE(local ? "local" : "another player's");
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    ClientShot(rifle_, outside, up, 0.0f, 1, local);
    EXPECT_EQ(cg_bulletImpactRecord.impactCount, 0);
    EXPECT_EQ(cg_weaponFireRecord.whizbyCount, local ? 0 : 1);
    if (!local) {
      EXPECT_NEAR(cg_weaponFireRecord.whizbyEnd[2], 12000.0f, 0.5f) << "10000 units along the bullet";
    }
  }
}

TEST_F(BulletAgreement, AFireEventEntityShootsAlongItsAnglesAndAnUnknownTypeDrawsNothing) {
  centity_t &cent = cg_entitiesArray[0][40];
  cent = centity_t{};
  cent.nextState.number = 40;
  cent.nextState.eType = 48;
  Vec3Set(cent.nextState.lerp.pos.trBase, 0, 50, 60);
  Vec3Set(cent.nextState.lerp.apos.trBase, 0, 0, 0);  // yaw 0: along +x
  player_state_t ps{};
  ps.commandTime = 1234;
  CG_DrawBulletImpacts(0, &cent, sniper_, "tag_flash", &ps, EV_FIRE_WEAPON, false);
  ASSERT_EQ(cg_bulletImpactRecord.bulletCount, 1);
  EXPECT_EQ(cg_bulletImpactRecord.impactCount, 3);
  EXPECT_NEAR(cg_bulletImpactRecord.impacts[0].position[0], kWallX[0], 0.25f);
  EXPECT_NEAR(cg_bulletImpactRecord.impacts[0].position[1], 50, 0.01f);

  // A fire event draws the bullets only while the server leaves them to the clients.
  for (bool clientSide : {true, false}) {
    SCOPED_TRACE(clientSide ? "client-side bullets" : "the server's bullets");
    Dvar_SetBoolByName("sv_clientSideBullets", clientSide);
    cg_bulletImpactRecord = cg_bullet_impact_record_t{};
    cent.nextState.weapon = sniper_;
    CG_FireWeapon(0, &cent.nextState, EV_FIRE_WEAPON, "tag_flash", 0, &ps);
    EXPECT_EQ(cg_bulletImpactRecord.bulletCount, clientSide ? 1 : 0);
  }
  Dvar_SetBoolByName("sv_clientSideBullets", true);

  cg_bulletImpactRecord = cg_bullet_impact_record_t{};
  cent.nextState.eType = ET_ITEM;
  CG_ResetBulletImpactPrints();
  PrintCapture capture;
  CG_DrawBulletImpacts(0, &cent, sniper_, "tag_flash", &ps, EV_FIRE_WEAPON, false);
  EXPECT_EQ(cg_bulletImpactRecord.bulletCount, 0);
  EXPECT_NE(capture.Text().find("Unknown eType 3 in CG_DrawBulletImpacts()"), std::string::npos) << capture.Text();
  // A server repeating it within the second prints nothing more.
  PrintCapture again;
  CG_DrawBulletImpacts(0, &cent, sniper_, "tag_flash", &ps, EV_FIRE_WEAPON, false);
  EXPECT_EQ(again.Text().find("Unknown eType"), std::string::npos) << again.Text();
  cent = centity_t{};
}

TEST_F(BulletAgreement, AnActorsSpreadBetweenSnapshotsTheWholeClockApartIsFiguredWithoutAnOverflow) {
  // The two snapshots' times are the server's: their step may span the whole int range, either way.
  cgame_glob_t &cg = cgArray[0];
  cg_snapshot_t *const savedSnap = cg.snap, *const savedNext = cg.nextSnap;
  cg_snapshot_t snaps[2] = {};
  cg.snap = &snaps[0];
  cg.nextSnap = &snaps[1];
  centity_t &cent = cg_entitiesArray[0][41];
  cent = centity_t{};
  cent.nextState.number = 41;
  cent.nextState.eType = ET_ACTOR;
  Vec3Set(cent.nextState.lerp.pos.trBase, 0, 50, 60);
  player_state_t ps{};
  for (const auto &times : {std::pair{INT_MIN, INT_MAX}, std::pair{INT_MAX, INT_MIN}}) {
    SCOPED_TRACE(times.first);
    snaps[0].serverTime = times.first;
    snaps[1].serverTime = times.second;
    cg_bulletImpactRecord = cg_bullet_impact_record_t{};
    CG_DrawBulletImpacts(0, &cent, sniper_, "tag_flash", &ps, EV_FIRE_WEAPON, false);
    EXPECT_EQ(cg_bulletImpactRecord.bulletCount, 0) << "an actor without a model has no tag to fire from";
  }
  cent = centity_t{};
  cg.snap = savedSnap;
  cg.nextSnap = savedNext;
}

}  // namespace
