// The weapon steps of the "give" and "take" cheats on the items map: a weapon item by name picked
// up where the player stands with a full clip and the rest in stock, every weapon given and taken.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/items_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

namespace {

class GiveAndTake : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    StartItems();
    Dvar_SetBoolByName("sv_cheats", true);
    player_ = Player(0, 0, 0);
    smg_ = Weapon("fixture_smg_mp");
    ASSERT_GT(smg_, 0);
  }
  void TearDown() override {
    Dvar_SetBoolByName("sv_cheats", false);
    ItemsTest::TearDown();
  }
  static void Run(const char *line) {
    SV_Cmd_TokenizeString(line);
    ClientCommand(0);
    SV_Cmd_EndTokenizedString();
  }
  static int EntitiesInUse() {
    int n = 0;
    for (int i = 0; i < level.num_entities; ++i) n += g_entities[i].inuse ? 1 : 0;
    return n;
  }
  bool Owns(int weapon) const { return BG_PlayerHasWeapon(weapon, &player_->client->ps); }
  gentity *player_ = nullptr;
  int smg_ = 0;
};

TEST_F(GiveAndTake, AWeaponItemByNameIsPickedUpWithAFullClipAndTheRestInStock) {
  const int before = EntitiesInUse();
  Run("give fixture_smg_mp");
  EXPECT_TRUE(Owns(smg_));
  EXPECT_EQ(Clip(player_, smg_), 20);
  EXPECT_EQ(Reserve(player_, smg_), 100) << "its most (120) less the clip";
  EXPECT_EQ(EntitiesInUse(), before) << "the item taken is gone";
  EXPECT_EQ(level.initializing, 0);

  // A weapon not registered yet is registered by the give.
  ASSERT_EQ(BG_FindWeaponIndexForName("fixture_lmg_mp"), 0);
  Run("give fixture_lmg_mp");
  const int lmg = BG_FindWeaponIndexForName("fixture_lmg_mp");
  ASSERT_GT(lmg, 0);
  EXPECT_TRUE(Owns(lmg));
  EXPECT_EQ(Clip(player_, lmg), 100);
  EXPECT_EQ(Reserve(player_, lmg), 100);

  // No such weapon: nothing, and no entity left behind.
  const int entities = EntitiesInUse();
  Run("give no_such_weapon_mp");
  EXPECT_EQ(EntitiesInUse(), entities);
  EXPECT_EQ(level.initializing, 0);
}

TEST_F(GiveAndTake, EveryWeaponIsGivenAndTaken) {
  for (const char *name : {"fixture_lmg_mp", "fixture_gl_mp"}) ASSERT_GT(Weapon(name), 0) << name;
  Run("give weapons");
  int owned = 0, playerWeapons = 0;
  for (int w = 1; w <= bg_numWeapons; ++w) {
    const weapon_def_t *wd = BG_GetWeaponDef(w);
    if (wd->weaponClass == WEAPCLASS_TURRET || wd->weaponClass == WEAPCLASS_NON_PLAYER) continue;
    ++playerWeapons;
    owned += Owns(w) ? 1 : 0;
  }
  EXPECT_GT(playerWeapons, 3);
  EXPECT_EQ(owned, playerWeapons);

  player_->client->ps.weapon = smg_;
  fixtures::ClearReliableCommands(0);
  Run("take weapons");
  for (int w = 1; w <= bg_numWeapons; ++w) EXPECT_FALSE(Owns(w)) << w;
  EXPECT_EQ(player_->client->ps.weapon, 0);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "a 0") << "told to select no weapon";

  // "all" gives the weapons too, with the health and ammunition steps.
  player_->health = 5;
  Run("give all");
  EXPECT_EQ(player_->health, player_->client->ps.stats[STAT_MAX_HEALTH]);
  EXPECT_TRUE(Owns(smg_));
  EXPECT_GT(Reserve(player_, smg_), 0);
}

TEST_F(GiveAndTake, AmountsOfTheIntsEndsAreHeldThere) {
  Run("give fixture_smg_mp");
  player_->client->ps.weapon = smg_;
  const struct {
    const char *line;
    int health, reserve, clip;  // after the line
  } steps[] = {
      {"give health 2147483647", INT32_MAX, 100, 20},
      {"give health 5", INT32_MAX, 100, 20},
      {"take health -2147483648", INT32_MAX, 100, 20},
      {"take health 2147483647", 1, 100, 20},
      {"give ammo 2147483647", 1, INT32_MAX, 20},
      {"give ammo 5", 1, INT32_MAX, 20},
      {"take ammo 2147483647", 1, 0, 20},
      {"take ammo -2147483648", 1, INT32_MAX, 20},
      {"take ammo 2147483647", 1, 0, 20},
      {"take ammo 2147483647", 1, 0, 0},
      {"give ammo -2147483648", 1, INT32_MIN, 0},  // a negative amount takes, as it always did
      {"give ammo 5", 1, INT32_MIN + 5, 0},
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.line);
    Run(s.line);
    EXPECT_EQ(player_->health, s.health);
    EXPECT_EQ(Reserve(player_, smg_), s.reserve);
    EXPECT_EQ(Clip(player_, smg_), s.clip);
  }
  // The room left below the most is held at the int's end.
  EXPECT_EQ(BG_GetAmmoRoom(smg_, &player_->client->ps), INT32_MAX);
}

// A weapon file's most ammunition and clip size may each be any int: the stock a weapon given by
// name gets, the most less the clip, is held at the int's ends (it overflowed).
class GiveOddWeapons : public fixtures::ItemsTest {
 protected:
  void TearDown() override {
    Dvar_SetBoolByName("sv_cheats", false);
    ItemsTest::TearDown();
  }
};

TEST_F(GiveOddWeapons, TheStockOfAWeaponGivenByNameIsHeldAtTheIntsEnds) {
  StartItems({{"weapons/mp/fewest_mp",
               fixtures::WeaponFileText(fixtures::RifleKeys({{"maxAmmo", "-2147483648"}, {"clipSize", "10"}}))},
              {"weapons/mp/most_mp",
               fixtures::WeaponFileText(fixtures::RifleKeys({{"maxAmmo", "2147483647"}, {"clipSize", "-1"}}))}});
  Dvar_SetBoolByName("sv_cheats", true);
  gentity *player = Player(0, 0, 0);
  const struct {
    const char *name;
    int stock;
  } cases[] = {{"fewest_mp", INT32_MIN}, {"most_mp", INT32_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SV_Cmd_TokenizeString((std::string("give ") + c.name).c_str());
    ClientCommand(0);
    SV_Cmd_EndTokenizedString();
    const int weapon = BG_FindWeaponIndexForName(c.name);
    ASSERT_GT(weapon, 0);
    EXPECT_TRUE(BG_PlayerHasWeapon(weapon, &player->client->ps));
    EXPECT_EQ(Reserve(player, weapon), c.stock);
  }
}

}  // namespace
