// Weapon firing on the server at a game start with test weapons: the heat of overheating weapons,
// a projectile's push-back, a fire event of a type without a firing path, the weapon commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/weapon_fixture.h"
#include "game/g_combat_local.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "server/server_public.h"

namespace {

class Firing : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    using fixtures::RifleKeys;
    using fixtures::WeaponFileText;
    std::vector<vkfixture::ZipMember> members = fixtures::GameStartScripts({
        {"weapons/mp/fixture_hot_mp",
         WeaponFileText(RifleKeys(
             {{"overheatWeapon", "1"}, {"overheatRate", "50"}, {"cooldownRate", "20"}, {"overheatEndVal", "30"}}))},
        {"weapons/mp/fixture_cool_mp",
         WeaponFileText(RifleKeys(
             {{"overheatWeapon", "1"}, {"overheatRate", "50"}, {"cooldownRate", "20"}, {"coolWhileFiring", "1"}}))},
        {"weapons/mp/fixture_rocket_mp",
         WeaponFileText(RifleKeys(
             {{"weaponType", "projectile"}, {"weaponClass", "rocketlauncher"}, {"projectileSpeed", "1000"}}))},
        {"weapons/mp/fixture_binoculars_mp", WeaponFileText(RifleKeys({{"weaponType", "binoculars"}}))},
        {"weapons/mp/fixture_pistol_mp", WeaponFileText(RifleKeys({{"damage", "50"},
                                                                   {"minDamage", "30"},
                                                                   {"maxDamageRange", "1000"},
                                                                   {"minDamageRange", "2000"},
                                                                   {"locNone", "1"}}))},
        {"weapons/mp/fixture_rifle_mp",
         WeaponFileText(RifleKeys({{"damage", "40"}, {"minDamage", "40"}, {"rifleBullet", "1"}, {"locNone", "1"}}))},
    });
    members.push_back(MapMember("mp_gstest", fixtures::GameStartRoom()));
    StartFiles(members);
    LoadMap("mp_gstest");
    ASSERT_EQ(StartGame(), "");
    level.initializing = 1;
    hot_ = G_GetWeaponIndexForName("fixture_hot_mp");
    cool_ = G_GetWeaponIndexForName("fixture_cool_mp");
    rocket_ = G_GetWeaponIndexForName("fixture_rocket_mp");
    binoculars_ = G_GetWeaponIndexForName("fixture_binoculars_mp");
    pistol_ = G_GetWeaponIndexForName("fixture_pistol_mp");
    rifle_ = G_GetWeaponIndexForName("fixture_rifle_mp");
    level.initializing = 0;
    ASSERT_GT(hot_, 0);
    ASSERT_GT(cool_, 0);
    ASSERT_GT(rocket_, 0);
    ASSERT_GT(binoculars_, 0);
    ASSERT_GT(pistol_, 0);
    ASSERT_GT(rifle_, 0);
    player_ = &g_entities[0];
    g_clients[0] = {};
    player_->client = &g_clients[0];
    G_InitGentity(player_);
    player_->client = &g_clients[0];
    player_->client->connected = CON_CONNECTED;
  }

  void TearDown() override {
    for (int n = 0; n < 3; ++n) g_entities[n].client = nullptr, g_entities[n].sentient = nullptr;
    GameStartTest::TearDown();
  }

  void Give(int weapon) { player_->client->ps.weapons[weapon >> 5] |= 1 << (weapon & 31); }

  // A living player standing at (x, y), linked, with a sentient (what rifle bullets pass through).
  gentity *Target(int n, float x, float y, int team) {
    static char sentients[3][16];
    gentity *ent = &g_entities[n];
    g_clients[n] = {};
    ent->client = &g_clients[n];
    G_InitGentity(ent);
    ent->client = &g_clients[n];
    ent->client->connected = CON_CONNECTED;
    ent->client->sess.sessionTeam = team;
    ent->s.eType = ET_PLAYER;
    ent->sentient = reinterpret_cast<sentient_t *>(sentients[n]);
    Vec3Set(ent->currentOrigin, x, y, 0);
    Vec3Set(ent->mins, -15, -15, 0);
    Vec3Set(ent->maxs, 15, 15, 70);
    ent->contents = 0x2000000;
    ent->canDamage = 1;
    SV_LinkEntity(ent);
    return ent;
  }

  // The damage and self of the last player-damage callback.
  static std::string LastHit() {
    const scr_value_t args = LevelField("args");
    if (args.type != SCR_TYPE_OBJECT) return "";
    const unsigned int self = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 0);
    const unsigned int damage = Scr_FindArrayIndex(SCRIPTINSTANCE_SERVER, args.u.pointerValue, 3);
    if (!self || !damage) return "";
    const scr_value_t who = Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, self);
    const int entnum = Scr_GetEntityIdRef(SCRIPTINSTANCE_SERVER, who.u.pointerValue).entnum;
    return "ent" + std::to_string(entnum) + " " +
           std::to_string(Scr_GetVariableValue(SCRIPTINSTANCE_SERVER, damage).u.intValue);
  }

  int hot_ = 0, cool_ = 0, rocket_ = 0, binoculars_ = 0, pistol_ = 0, rifle_ = 0;
  gentity *player_ = nullptr;
};

TEST_F(Firing, OverheatWeaponsHeatWhileFiredAndCoolOtherwise) {
  player_state_t &ps = player_->client->ps;
  Give(hot_);
  Give(cool_);
  struct Case {
    const char *what;
    int weapon, weaponState;
    float hotBefore, coolBefore;
    int hotOverheat;
    float hotAfter, coolAfter;
    int hotOverheatAfter;
  } cases[] = {
      // 100 ms: +5 firing, -2 cooling.
      {"the fired one heats, the other cools", 0, 5, 10, 10, 0, 15, 8, 0},
      {"heat stops at 100 and overheats", 0, 5, 97, 0, 0, 100, 0, 1},
      {"not fired: both cool, never below 0", 0, 0, 50, 1, 1, 48, 0, 1},
      {"cooled to the end value: overheating ends", 0, 0, 32, 0, 1, 30, 0, 0},
      {"cooling while fired: heats and cools", 1, 5, 0, 10, 0, 0, 13, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ps.weapon = c.weapon == 0 ? hot_ : cool_;
    ps.weaponstate = c.weaponState;
    ps.heatpercent[hot_] = c.hotBefore;
    ps.heatpercent[cool_] = c.coolBefore;
    ps.overheat[hot_] = static_cast<uint8_t>(c.hotOverheat);
    level.previousTime = level.time - 100;
    G_UpdateWeaponHeat(player_);
    EXPECT_FLOAT_EQ(ps.heatpercent[hot_], c.hotAfter);
    EXPECT_FLOAT_EQ(ps.heatpercent[cool_], c.coolAfter);
    EXPECT_EQ(ps.overheat[hot_], c.hotOverheatAfter);
  }
  // A weapon not owned is left alone.
  ps.weapons[hot_ >> 5] &= ~(1 << (hot_ & 31));
  ps.heatpercent[hot_] = 50;
  ps.weapon = cool_;
  G_UpdateWeaponHeat(player_);
  EXPECT_FLOAT_EQ(ps.heatpercent[hot_], 50);
}

TEST_F(Firing, AProjectilePushesTheShooterBackButNeverUp) {
  player_state_t &ps = player_->client->ps;
  player_->s.weapon = rocket_;
  struct Case {
    const char *what;
    float pitch;
    float velocity[3];
  } cases[] = {
      {"level: backwards only", 0, {-64, 0, 0}},
      {"straight up: pushed down", -90, {0, 0, -64}},
      {"straight down: no lift", 90, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Vec3Clear(ps.velocity);
    Vec3Set(ps.viewangles, c.pitch, 0, 0);
    FireWeapon(player_, level.time);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(ps.velocity[i], c.velocity[i], 0.001f);
  }
}

TEST_F(Firing, AFireEventOfATypeWithoutAFiringPathIsAWarningAndNoShot) {
  player_->s.weapon = binoculars_;
  PrintCapture capture;
  FireWeapon(player_, level.time);  // a drop error would leave through the error's jump
  EXPECT_NE(capture.Text().find("Unknown weapon type 3 for fixture_binoculars_mp"), std::string::npos);
}

TEST_F(Firing, TheWeaponCommandsGoToOneClientOrAll) {
  fixtures::ResetServerClients();
  Dvar_SetIntByName("sv_maxclients", 4);
  fixtures::SetServerClient(0, "\\name\\a", true);
  fixtures::SetServerClient(1, "\\name\\b", true);
  fixtures::SetServerClientActive(0);
  fixtures::SetServerClientActive(1);
  G_SendSelectWeaponCommand(7, 1);
  EXPECT_EQ(fixtures::LastReliableCommand(1), "a 7");
  EXPECT_EQ(fixtures::LastReliableCommand(0), "");
  G_SendOffhandWeaponCommand(12, -1);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "C 12");
  EXPECT_EQ(fixtures::LastReliableCommand(1), "C 12");
  fixtures::ClearReliableCommands(0);
  G_SendSelectWeaponCommand(3, 4);
  G_SendSelectWeaponCommand(3, -2);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "") << "slots outside the server send nothing";
  fixtures::ResetServerClients();
}

TEST_F(Firing, BulletDamageFallsOffBetweenItsRanges) {
  const weapon_def_t *pistol = BG_GetWeaponDef(pistol_);
  struct Case {
    float distance, scale;
    int damage;
  } cases[] = {{900, 1, 50}, {1500, 1, 40}, {2500, 1, 30}, {1000, 1, 50}, {1500, 0.5f, 20}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.distance);
    bullet_shot_t shot{};
    shot.damageScale = c.scale;
    bullet_hit_t hit{};
    Vec3Set(hit.hitPoint, c.distance, 0, 0);
    EXPECT_EQ(Bullet_DamageAtDistance(pistol, &hit, &shot), c.damage);
  }
}

TEST_F(Firing, ShotsAreRewoundOnlyWithinTheWindow) {
  Dvar_RegisterInt("sv_fps", 20, 10, 1000, DVAR_NOFLAG, "Server frames per second");
  Dvar_SetIntByName("sv_fps", 20);
  ASSERT_EQ(Dvar_GetIntByName("sv_fps"), 20);
  level.time = 10000;
  struct Case {
    int back;
    bool rewound;
  } cases[] = {{450, false}, {401, false}, {400, true}, {100, true}, {51, true}, {50, false}, {40, false}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.back);
    EXPECT_EQ(G_AntilagRewinds(level.time - c.back), c.rewound);
  }
}

TEST_F(Firing, RifleBulletsPassBodiesAtHalfDamagePistolBulletsStop) {
  level.time = 10000;
  Target(1, 200, 200, TEAM_AXIS);  // a row clear of the door in the middle of the room
  Target(2, 400, 200, TEAM_AXIS);
  struct Case {
    const char *what;
    int weapon, shooterTeam, fftype;
    const char *lastHit;
  } cases[] = {
      {"a rifle bullet hits the second at half damage", 0, TEAM_ALLIES, 0, "ent2 20"},
      {"a pistol bullet stops at the first", 1, TEAM_ALLIES, 0, "ent1 50"},
      {"a team mate stops a rifle bullet", 0, TEAM_AXIS, 0, "ent1 40"},
      {"unless friendly fire is set otherwise", 0, TEAM_AXIS, 1, "ent2 20"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetFromStringByName("scr_team_fftype", std::to_string(c.fftype).c_str());
    player_->client->sess.sessionTeam = c.shooterTeam;
    weapon_aim_t aim{};
    aim.weapDef = BG_GetWeaponDef(c.weapon == 0 ? rifle_ : pistol_);
    Vec3Set(aim.forward, 1, 0, 0);
    Vec3Set(aim.right, 0, -1, 0);
    Vec3Set(aim.up, 0, 0, 1);
    Vec3Set(aim.muzzle, 0, 200, 40);
    Bullet_Fire(player_, 0.0f, &aim, player_, level.time);
    EXPECT_EQ(LastHit(), c.lastHit);
  }
}

}  // namespace
