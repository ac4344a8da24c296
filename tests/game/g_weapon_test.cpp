// Weapon firing on the server at a game start with test weapons: the heat of overheating weapons,
// a projectile's push-back, a fire event of a type without a firing path, the weapon commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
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
    level.initializing = 0;
    ASSERT_GT(hot_, 0);
    ASSERT_GT(cool_, 0);
    ASSERT_GT(rocket_, 0);
    ASSERT_GT(binoculars_, 0);
    player_ = &g_entities[0];
    g_clients[0] = {};
    player_->client = &g_clients[0];
    G_InitGentity(player_);
    player_->client = &g_clients[0];
    player_->client->connected = CON_CONNECTED;
  }

  void TearDown() override {
    g_entities[0].client = nullptr;
    GameStartTest::TearDown();
  }

  void Give(int weapon) { player_->client->ps.weapons[weapon >> 5] |= 1 << (weapon & 31); }

  int hot_ = 0, cool_ = 0, rocket_ = 0, binoculars_ = 0;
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

}  // namespace
