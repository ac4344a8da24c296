// Ammunition rules and item pickups: carrying limits with shared ammo and caps, clip-only weapons,
// the clip multiplier, taking a weapon with its alternate, the pickup rules, the item-index errors
// and the touch box.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/weapon_fixture.h"

namespace {

using fixtures::RifleKeys;

fixtures::WeaponKeys GrenadeKeys(const char *offhandClass, const char *ammo, const fixtures::WeaponKeys &extra = {}) {
  fixtures::WeaponKeys keys = RifleKeys({{"weaponType", "grenade"},
                                         {"weaponClass", "grenade"},
                                         {"inventoryType", "offhand"},
                                         {"offhandClass", offhandClass},
                                         {"ammoName", ammo},
                                         {"clipName", ammo},
                                         {"clipOnly", "1"},
                                         {"clipSize", "4"},
                                         {"maxAmmo", "4"}});
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

class AmmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!player_clipSizeMultiplier) BG_RegisterDvars();
    Dvar_SetFloat(player_clipSizeMultiplier, 1.0f);
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    std::memset(&ps_, 0, sizeof(ps_));
    ps_.clientNum = 3;
  }
  void TearDown() override { Dvar_SetFloat(player_clipSizeMultiplier, 1.0f); }
  int Load(const char *name, const fixtures::WeaponKeys &keys) {
    files_.Weapon(name, keys);
    return BG_GetWeaponIndexForName(name, nullptr);
  }
  int Give(const char *name, const fixtures::WeaponKeys &keys) {
    const int index = Load(name, keys);
    ps_.weapons[index >> 5] |= 1 << (index & 31);
    return index;
  }
  const weapon_def_t *Def(int index) { return BG_GetWeaponDef(index); }
  entity_state_t Item(int index, int eType = ET_ITEM, int dropper = 7) {
    entity_state_t es{};
    es.index = index;
    es.eType = eType;
    es.clientNum = dropper;
    return es;
  }
  fixtures::WeaponFiles files_;
  player_state_t ps_{};
};

TEST_F(AmmoTest, SharedAmmoSumsMaxAmmoOfOwnedWeaponsAndLeavesOneOut) {
  const int a = Give("a_mp", RifleKeys({{"maxAmmo", "120"}}));
  const int b = Give("b_mp", RifleKeys({{"maxAmmo", "90"}}));
  const int other = Give("c_mp", RifleKeys({{"ammoName", "other"}, {"maxAmmo", "50"}}));
  EXPECT_EQ(BG_GetAmmoTypeMax(a, &ps_, 0), 210);
  EXPECT_EQ(BG_GetAmmoTypeMax(a, &ps_, b), 120);
  EXPECT_EQ(BG_GetAmmoTypeMax(other, &ps_, 0), 50);
  ps_.ammo[Def(a)->ammoIndex] = 200;
  EXPECT_EQ(BG_GetAmmoRoom(b, &ps_), 10);
  ps_.ammoclip[Def(a)->clipIndex] = 30;
  EXPECT_EQ(BG_GetTotalAmmo(a, &ps_), 230);
  EXPECT_EQ(BG_GetAmmoStockForDisplay(a, &ps_), 200);
  EXPECT_TRUE(BG_PlayerHasWeaponWithSameAmmo(b, &ps_));
  EXPECT_EQ(BG_CountOwnedPrimaryWeapons(&ps_), 3);
}

// A weapon file's most ammunition and a cheat's stock may be any int: the sums over the weapons
// sharing an ammunition and of clip and stock are held at the int range's ends.
TEST_F(AmmoTest, AmmunitionSumsAreHeldAtTheIntsEnds) {
  const struct {
    const char *most;
    int stock, clip, typeMax, total;
  } cases[] = {
      {"2147483647", INT_MAX, 30, INT_MAX, INT_MAX},
      {"-2147483648", INT_MIN, -1, INT_MIN, INT_MIN},
      {"1073741824", 5, 7, INT_MAX, 12},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.most);
    SetUp();
    const std::string a_name = std::string("a") + c.most + "_mp", b_name = std::string("b") + c.most + "_mp";
    const int a = Give(a_name.c_str(), RifleKeys({{"maxAmmo", c.most}}));
    Give(b_name.c_str(), RifleKeys({{"maxAmmo", c.most}}));
    ps_.ammo[Def(a)->ammoIndex] = c.stock;
    ps_.ammoclip[Def(a)->clipIndex] = c.clip;
    EXPECT_EQ(BG_GetAmmoTypeMax(a, &ps_, 0), c.typeMax);
    EXPECT_EQ(BG_GetTotalAmmo(a, &ps_), c.total);
  }
}

TEST_F(AmmoTest, SharedCapRoomCountsEveryWeaponOfTheCapWhateverTheirMaxAmmo) {
  const fixtures::WeaponKeys cap = {{"sharedAmmoCapName", "nades"}, {"sharedAmmoCap", "8"}};
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade", "frag", cap));
  const int smoke = Give("smoke_mp", GrenadeKeys("Smoke Grenade", "smoke", cap));
  ps_.ammoclip[Def(frag)->clipIndex] = 3;
  ps_.ammoclip[Def(smoke)->clipIndex] = 4;
  EXPECT_EQ(BG_GetAmmoTypeMax(frag, &ps_, 0), 8);
  EXPECT_EQ(BG_GetAmmoRoom(frag, &ps_), 1);
  EXPECT_EQ(BG_GetAmmoRoom(smoke, &ps_), 1);
  EXPECT_EQ(BG_GetAmmoStockForDisplay(smoke, &ps_), 7);
  ps_.ammoclip[Def(smoke)->clipIndex] = 9;  // past the cap: the room goes negative
  EXPECT_EQ(BG_GetAmmoRoom(frag, &ps_), -4);
}

TEST_F(AmmoTest, ClipOnlyWeaponsKeepTheirAmmunitionInTheClip) {
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade", "frag"));
  ps_.ammoclip[Def(frag)->clipIndex] = 1;
  EXPECT_EQ(BG_GetAmmoTypeMax(frag, &ps_, 0), 4);
  EXPECT_EQ(BG_GetAmmoRoom(frag, &ps_), 3);
  EXPECT_EQ(BG_GetAmmoStockForDisplay(frag, &ps_), 1);
}

TEST_F(AmmoTest, ClipMultiplierRoundsAndLeavesSingleRoundClips) {
  const int rifle = Load("a_mp", RifleKeys({{"clipSize", "30"}}));
  const int single = Load("b_mp", RifleKeys({{"clipSize", "1"}}));
  const int five = Load("c_mp", RifleKeys({{"clipSize", "5"}}));
  const struct {
    float multiplier;
    int rifle, single, five;
  } cases[] = {{1.5f, 45, 1, 8}, {1.0f, 30, 1, 5}, {0.01f, 1, 1, 1}, {0.5f, 15, 1, 3}};
  for (const auto &c : cases) {
    Dvar_SetFloat(player_clipSizeMultiplier, c.multiplier);
    EXPECT_EQ(BG_GetClipSize(Def(rifle)), c.rifle) << c.multiplier;
    EXPECT_EQ(BG_GetClipSize(Def(single)), c.single) << c.multiplier;
    EXPECT_EQ(BG_GetClipSize(Def(five)), c.five) << c.multiplier;
  }
  // A size past the int's end is held there: a weapon file's clip near the end, or a multiplier
  // that takes a clip past it.
  const int huge = Load("d_mp", RifleKeys({{"clipSize", "2147483647"}}));
  const struct {
    float multiplier;
    int rifle, huge;
  } ends[] = {{1.0f, 30, INT_MAX}, {1e8f, INT_MAX, INT_MAX}, {1e30f, INT_MAX, INT_MAX}, {0.5f, 15, 1073741824}};
  for (const auto &c : ends) {
    Dvar_SetFloat(player_clipSizeMultiplier, c.multiplier);
    EXPECT_EQ(BG_GetClipSize(Def(rifle)), c.rifle) << c.multiplier;
    EXPECT_EQ(BG_GetClipSize(Def(huge)), c.huge) << c.multiplier;
  }
}

TEST_F(AmmoTest, OffhandOfClassIsTheLowestOwnedWithRounds) {
  const int fragA = Give("frag_a_mp", GrenadeKeys("Frag Grenade", "frag_a"));
  const int fragB = Give("frag_b_mp", GrenadeKeys("Frag Grenade", "frag_b"));
  Give("smoke_mp", GrenadeKeys("Smoke Grenade", "smoke"));
  ps_.ammoclip[Def(fragB)->clipIndex] = 2;
  EXPECT_EQ(BG_GetAvailableOffhandOfClass(&ps_, OFFHAND_CLASS_FRAG_GRENADE), fragB);
  EXPECT_EQ(BG_GetFirstOffhandOfClass(&ps_, OFFHAND_CLASS_FRAG_GRENADE), fragA);
  EXPECT_EQ(BG_GetAvailableOffhandOfClass(&ps_, OFFHAND_CLASS_SMOKE_GRENADE), 0);
  EXPECT_EQ(BG_GetFirstOffhandOfClass(&ps_, OFFHAND_CLASS_FLASH_GRENADE), 0);
  // While a grenade may be thrown back, an empty frag counts.
  ps_.throwBackGrenadeTimeLeft = 500;
  EXPECT_EQ(BG_GetAvailableOffhandOfClass(&ps_, OFFHAND_CLASS_FRAG_GRENADE), fragA);
  EXPECT_EQ(BG_GetAvailableOffhandOfClass(&ps_, OFFHAND_CLASS_SMOKE_GRENADE), 0);
}

TEST_F(AmmoTest, TakingARifleTakesItsOwnedLauncherAndEmptiesIt) {
  files_.Weapon("gl_mp", RifleKeys({{"altWeapon", "rifle_mp"},
                                    {"ammoName", "40mm"},
                                    {"clipName", "gl"},
                                    {"inventoryType", "altmode"},
                                    {"clipSize", "1"},
                                    {"maxAmmo", "3"}}));
  const int rifle = Give("rifle_mp", RifleKeys({{"altWeapon", "gl_mp"}, {"maxAmmo", "120"}}));
  const int launcher = Def(rifle)->altWeaponIndex;
  ASSERT_GT(launcher, 0);
  ps_.weapons[launcher >> 5] |= 1 << (launcher & 31);
  const int other = Give("other_mp", RifleKeys({{"maxAmmo", "60"}}));  // shares the rifle's ammo
  ps_.ammo[Def(rifle)->ammoIndex] = 100;
  ps_.ammoclip[Def(rifle)->clipIndex] = 30;
  ps_.ammo[Def(launcher)->ammoIndex] = 3;
  ps_.ammoclip[Def(launcher)->clipIndex] = 1;
  ps_.weapon = rifle;
  EXPECT_TRUE(BG_TakePlayerWeapon(&ps_, rifle, true));
  EXPECT_FALSE(BG_PlayerHasWeapon(rifle, &ps_));
  EXPECT_FALSE(BG_PlayerHasWeapon(launcher, &ps_));
  EXPECT_TRUE(BG_PlayerHasWeapon(other, &ps_));
  EXPECT_EQ(ps_.ammo[Def(rifle)->ammoIndex], 60);  // capped at what the remaining weapon carries
  EXPECT_EQ(ps_.ammo[Def(launcher)->ammoIndex], 0);
  EXPECT_EQ(ps_.ammoclip[Def(launcher)->clipIndex], 0);
  EXPECT_EQ(ps_.weapon, 0);
  EXPECT_FALSE(BG_TakePlayerWeapon(&ps_, rifle, true));  // no longer owned
}

TEST_F(AmmoTest, TakingADeployedWeaponBreaksTheDeployDown) {
  const int rifle = Give("a_mp", RifleKeys());
  ps_.weapon = rifle;
  ps_.weaponstate = 27;  // deployed
  ps_.eFlags = 0x300 | 0x1;
  ps_.weapFlags = 0x2;
  ps_.pm_flags = 0x200;
  ps_.weaponTime = 100;
  ps_.weaponDelay = 50;
  ps_.weapAnim = 5;
  EXPECT_TRUE(BG_TakePlayerWeapon(&ps_, rifle, false));
  EXPECT_EQ(ps_.eFlags, 0x1);
  EXPECT_EQ(ps_.weapFlags, 0);
  EXPECT_EQ(ps_.pm_flags, 0);
  EXPECT_EQ(ps_.weaponTime, 0);
  EXPECT_EQ(ps_.weaponDelay, 0);
  EXPECT_EQ(ps_.weaponstate, 0);
  EXPECT_EQ(ps_.weapAnim, 0);
}

TEST_F(AmmoTest, PlayerHasWeaponCheckedRefusesIndicesPastTheRegistry) {
  const int rifle = Give("a_mp", RifleKeys());
  ps_.weapons[7] = ~0;  // bits of weapons never registered
  EXPECT_TRUE(BG_PlayerHasWeaponChecked(rifle, &ps_));
  EXPECT_FALSE(BG_PlayerHasWeaponChecked(0, &ps_));
  EXPECT_FALSE(BG_PlayerHasWeaponChecked(255, &ps_));
  EXPECT_FALSE(BG_TakePlayerWeapon(&ps_, 255, true));
}

TEST_F(AmmoTest, ItemIndexOutsideTheTableIsADropErrorAndTheLastIsVariant15OfWeapon255) {
  for (int index : {0, 4096, -1}) {
    entity_state_t es = Item(index);
    EXPECT_EQ(DropError([&] { BG_CanItemBeGrabbed(&es, &ps_, true); }),
              "BG_CanItemBeGrabbed: index out of range (index is " + std::to_string(index) + ", eType is 3)");
    EXPECT_EQ(DropError([&] { BG_PlayerHasRoomForAllAmmoTypesOfEnt(&es, &ps_); }),
              "BG_PlayerHasRoomForAllAmmoTypesOfEnt: index out of range (index is " + std::to_string(index) +
                  ", eType is 3)");
  }
  // 4095 is weapon 255 of variant 15: in range, but no such weapon is registered, so it is not grabbable.
  entity_state_t last = Item(4095);
  EXPECT_EQ(DropError([&] { EXPECT_FALSE(BG_CanItemBeGrabbed(&last, &ps_, false)); }), "<none>");
  EXPECT_FALSE(BG_PlayerHasRoomForAllAmmoTypesOfEnt(&last, &ps_));
}

TEST_F(AmmoTest, PickupRules) {
  const int rifle = Load("a_mp", RifleKeys());
  const int frag = Load("frag_mp", GrenadeKeys("Frag Grenade", "frag"));
  const int smoke = Load("smoke_mp", GrenadeKeys("Smoke Grenade", "smoke"));
  const int flash = Load("flash_mp", GrenadeKeys("Flash Grenade", "flash"));
  const int variant = 256 * 2;

  // Not owned and not on touch: grabbable; the player's own drop never is.
  entity_state_t item = Item(rifle + variant);
  EXPECT_TRUE(BG_CanItemBeGrabbed(&item, &ps_, false));
  entity_state_t own = Item(rifle, ET_ITEM, ps_.clientNum);
  EXPECT_FALSE(BG_CanItemBeGrabbed(&own, &ps_, false));
  // On touch a weapon neither owned nor sharing ammo is not picked up.
  EXPECT_FALSE(BG_CanItemBeGrabbed(&item, &ps_, true));
  ps_.weapons[rifle >> 5] |= 1 << (rifle & 31);
  EXPECT_FALSE(BG_CanItemBeGrabbed(&item, &ps_, false));
  EXPECT_TRUE(BG_CanItemBeGrabbed(&item, &ps_, true));  // owned with room
  ps_.ammo[Def(rifle)->ammoIndex] = 90;
  EXPECT_FALSE(BG_CanItemBeGrabbed(&item, &ps_, true));  // full
  EXPECT_FALSE(BG_PlayerHasRoomForAllAmmoTypesOfEnt(&item, &ps_));
  ps_.ammo[Def(rifle)->ammoIndex] = 89;
  EXPECT_TRUE(BG_PlayerHasRoomForAllAmmoTypesOfEnt(&item, &ps_));

  // A live frag grenade is always grabbable; a frag item only with room.
  ps_.weapons[frag >> 5] |= 1 << (frag & 31);
  ps_.ammoclip[Def(frag)->clipIndex] = 4;
  entity_state_t live = Item(frag, ET_MISSILE);
  entity_state_t fragItem = Item(frag);
  EXPECT_TRUE(BG_CanItemBeGrabbed(&live, &ps_, true));
  EXPECT_FALSE(BG_CanItemBeGrabbed(&fragItem, &ps_, true));
  ps_.ammoclip[Def(frag)->clipIndex] = 3;
  EXPECT_TRUE(BG_CanItemBeGrabbed(&fragItem, &ps_, true));

  // Smoke only while the secondary offhand is smoke (0), flash only while it is flash (1).
  entity_state_t smokeItem = Item(smoke), flashItem = Item(flash);
  ps_.offhandSecondary = 0;
  EXPECT_TRUE(BG_CanItemBeGrabbed(&smokeItem, &ps_, false));
  EXPECT_FALSE(BG_CanItemBeGrabbed(&flashItem, &ps_, false));
  ps_.offhandSecondary = 1;
  EXPECT_FALSE(BG_CanItemBeGrabbed(&smokeItem, &ps_, false));
  EXPECT_TRUE(BG_CanItemBeGrabbed(&flashItem, &ps_, false));

  // A player whose weapon is forced away grabs nothing.
  ps_.weapFlags |= 0x80;
  EXPECT_FALSE(BG_CanItemBeGrabbed(&live, &ps_, true));
}

TEST_F(AmmoTest, TouchBoxIsPlusMinus36AcrossAndMinus88To18Up) {
  entity_state_t es = Item(1);
  es.lerp.pos.trType = TR_STATIONARY;
  es.lerp.pos.trBase[0] = 100;
  es.lerp.pos.trBase[1] = 200;
  es.lerp.pos.trBase[2] = 10;
  const struct {
    float dx, dy, dz;
    bool touches;
  } cases[] = {{0, 0, 0, true},   {36, -36, 18, true},   {36.5f, 0, 0, false}, {0, -36.5f, 0, false},
               {0, 0, -88, true}, {0, 0, -88.5f, false}, {0, 0, 18.5f, false}};
  for (const auto &c : cases) {
    ps_.origin[0] = 100 + c.dx;
    ps_.origin[1] = 200 + c.dy;
    ps_.origin[2] = 10 + c.dz;
    EXPECT_EQ(BG_PlayerTouchesItem(&es, &ps_, 0), c.touches) << c.dx << " " << c.dy << " " << c.dz;
  }
}

}  // namespace
