// A player's ammunition: the start ammo of a weapon and its alternate chain, counting what other
// weapons of the same ammunition hold, and adding rounds under the ammo type's and the shared caps.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"

namespace {

using fixtures::RifleKeys;

class PlayerAmmo : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Dvar_FindVar("player_clipSizeMultiplier")) BG_RegisterDvars();
    Dvar_SetFloatByName("player_clipSizeMultiplier", 1.0f);
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    memset(&client_, 0, sizeof(client_));
    memset(&ent_, 0, sizeof(ent_));
    ent_.client = &client_;
  }
  int Give(const char *name, const fixtures::WeaponKeys &keys, bool own = true) {
    files_.Weapon(name, keys);
    const int index = BG_GetWeaponIndexForName(name, nullptr);
    if (own) Own(index);
    return index;
  }
  void Own(int index) { client_.ps.weapons[index >> 5] |= 1 << (index & 31); }
  int &Reserve(int index) { return client_.ps.ammo[BG_GetWeaponDef(index)->ammoIndex]; }
  int &Clip(int index) { return client_.ps.ammoclip[BG_GetWeaponDef(index)->clipIndex]; }
  static fixtures::WeaponKeys Rifle(const char *ammo, const char *clip, int start, int clipSize, int maxAmmo) {
    return RifleKeys({{"ammoName", ammo},
                      {"clipName", clip},
                      {"startAmmo", std::to_string(start)},
                      {"clipSize", std::to_string(clipSize)},
                      {"maxAmmo", std::to_string(maxAmmo)}});
  }
  fixtures::WeaponFiles files_;
  gclient_t client_;
  gentity ent_;
};

TEST_F(PlayerAmmo, StartAmmoFillsWhatIsMissing) {
  const struct {
    const char *what;
    int reserve, clip;
    int otherClip;  // the clip of a second weapon of the same ammunition, start ammo 10; -1 none
    int keepClips;
    int reserveAfter, clipAfter;
  } cases[] = {
      {"empty: 30 rounds, the clip filled", 0, 0, -1, 0, 20, 10},
      {"empty, clips kept", 0, 0, -1, 1, 30, 0},
      {"25 held: 5 more", 25, 0, -1, 0, 20, 10},
      {"the weapon's own clip does not count", 0, 10, -1, 0, 30, 10},
      {"another weapon's clip past its start ammo counts", 0, 0, 15, 0, 15, 10},
      {"another weapon's short clip counts nothing", 0, 0, 4, 0, 20, 10},
      {"enough held: only the clip is topped up", 40, 2, -1, 0, 32, 10},
      {"enough held, clips kept: nothing moves", 40, 2, -1, 1, 40, 2},
  };
  const int rifle = Give("rifle_mp", Rifle("rifle_ammo", "rifle_clip", 30, 10, 90));
  const int carbine = Give("carbine_mp", Rifle("rifle_ammo", "carbine_clip", 10, 20, 90), false);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    client_.ps.weapons[carbine >> 5] &= ~(1 << (carbine & 31));
    Clip(carbine) = 0;
    if (c.otherClip >= 0) {
      Own(carbine);
      Clip(carbine) = c.otherClip;
    }
    Reserve(rifle) = c.reserve;
    Clip(rifle) = c.clip;
    G_GivePlayerStartAmmo(rifle, &ent_, 0, c.keepClips);
    EXPECT_EQ(Reserve(rifle), c.reserveAfter);
    EXPECT_EQ(Clip(rifle), c.clipAfter);
  }
}

// A weapon file's start ammo may be any int: what is held against it is figured in 64 bits (another
// weapon's clip less a start of the int's least, or a start of the int's least less the stock,
// overflowed to billions missing).
TEST_F(PlayerAmmo, StartAmmoOfTheIntsLeastGivesNothing) {
  // (Each case's weapons and ammunition have names of their own: weapons load once.)
  const struct {
    const char *what, *name;
    int rifleStart, carbineStart, reserve, carbineClip;
    int reserveAfter, clipAfter;
  } cases[] = {
      {"another weapon's start of the int's least", "a", 30, INT_MIN, 0, 5, 0, 0},
      {"its own start of the int's least", "b", INT_MIN, 10, 40, 0, 30, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = c.name;
    const int rifle = Give(("rifle_" + name + "_mp").c_str(),
                           Rifle(("ammo_" + name).c_str(), ("rifle_clip_" + name).c_str(), c.rifleStart, 10, 90));
    const int carbine = Give(("carbine_" + name + "_mp").c_str(),
                             Rifle(("ammo_" + name).c_str(), ("carbine_clip_" + name).c_str(), c.carbineStart, 20, 90));
    ASSERT_EQ(BG_GetWeaponDef(rifle)->startAmmo, c.rifleStart);
    ASSERT_EQ(BG_GetWeaponDef(carbine)->startAmmo, c.carbineStart);
    Reserve(rifle) = c.reserve;
    Clip(rifle) = 0;
    Clip(carbine) = c.carbineClip;
    G_GivePlayerStartAmmo(rifle, &ent_, 0, 0);
    EXPECT_EQ(Reserve(rifle), c.reserveAfter);
    EXPECT_EQ(Clip(rifle), c.clipAfter);
  }
}

// Filling a clip moves the room in it from the stock; a clip near the int's least (a negative give
// leaves one) has room for the whole stock (the room overflowed, and nothing moved).
TEST_F(PlayerAmmo, FillingAClipMovesItsRoomFromTheStock) {
  const int rifle = Give("rifle_mp", Rifle("rifle_ammo", "rifle_clip", 30, 10, 90));
  const struct {
    const char *what;
    int clip, reserve, clipAfter, reserveAfter;
  } cases[] = {
      {"an empty clip", 0, 50, 10, 40},
      {"a short stock", 4, 3, 7, 0},
      {"a full clip", 10, 50, 10, 50},
      {"a clip near the int's least", INT_MIN, 50, INT_MIN + 50, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Clip(rifle) = c.clip;
    Reserve(rifle) = c.reserve;
    Fill_Clip(rifle, &client_.ps);
    EXPECT_EQ(Clip(rifle), c.clipAfter);
    EXPECT_EQ(Reserve(rifle), c.reserveAfter);
  }
}

TEST_F(PlayerAmmo, TheAlternateChainIsToppedUpToo) {
  Give("gl_mp", Rifle("gl_ammo", "gl_clip", 3, 1, 6), false);
  const int rifle = Give("rifle_mp", RifleKeys({{"ammoName", "rifle_ammo"},
                                                {"clipName", "rifle_clip"},
                                                {"startAmmo", "30"},
                                                {"clipSize", "10"},
                                                {"maxAmmo", "90"},
                                                {"altWeapon", "gl_mp"}}));
  const int gl = BG_GetWeaponDef(rifle)->altWeaponIndex;
  ASSERT_GT(gl, 0);
  // An alternate the player lacks gets nothing.
  G_GivePlayerStartAmmo(rifle, &ent_, 0, 0);
  EXPECT_EQ(Clip(rifle), 10);
  EXPECT_EQ(Reserve(gl) + Clip(gl), 0);
  Own(gl);
  G_GivePlayerStartAmmo(rifle, &ent_, 0, 0);
  EXPECT_EQ(Clip(gl), 1);
  EXPECT_EQ(Reserve(gl), 2);
}

TEST_F(PlayerAmmo, AddAmmoKeepsToTheCaps) {
  const int rifle = Give("rifle_mp", Rifle("rifle_ammo", "rifle_clip", 30, 10, 90));
  // Without filling the clip the reserve stops at the ammo type's maximum.
  Reserve(rifle) = 80;
  EXPECT_EQ(Add_Ammo(&ent_, rifle, 0, 50, 0), 10);
  EXPECT_EQ(Reserve(rifle), 90);
  EXPECT_EQ(Clip(rifle), 0);

  // A clip-only weapon is given with its model, all into the clip up to its size.
  const int mine = Give(
      "mine_mp",
      RifleKeys({{"ammoName", "mine"}, {"clipName", "mine"}, {"clipOnly", "1"}, {"clipSize", "2"}, {"maxAmmo", "2"}}),
      false);
  EXPECT_EQ(Add_Ammo(&ent_, mine, 3, 5, 0), 2);
  EXPECT_TRUE(BG_PlayerHasWeapon(mine, &client_.ps));
  EXPECT_EQ(client_.ps.weaponModels[mine], 3);
  EXPECT_EQ(Clip(mine), 2);
  EXPECT_EQ(Reserve(mine), 0);

  // A shared cap (of reserves) takes the excess back from the reserve.
  const fixtures::WeaponKeys capped = {{"sharedAmmoCapName", "heavy"}, {"sharedAmmoCap", "12"}};
  fixtures::WeaponKeys rocketKeys = Rifle("rocket", "rocket_clip", 4, 1, 20);
  rocketKeys.insert(rocketKeys.end(), capped.begin(), capped.end());
  const int rocket = Give("rocket_mp", rocketKeys);
  EXPECT_EQ(Add_Ammo(&ent_, rocket, 0, 20, 1), 13);
  EXPECT_EQ(Clip(rocket), 1);
  EXPECT_EQ(Reserve(rocket), 12);
}

}  // namespace
