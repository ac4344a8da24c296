// Items and weapon drops on the items map: map items settling (suspended or on their side), the
// dropped-weapon cap, the dropper's delay, the primary swap, items coming to rest on a downward face
// or in the removal contents, the weapon configstrings and their limit, drops from a tag, and the
// weapons' hint strings in the slots use triggers share.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "fixtures/drop_error.h"
#include "fixtures/items_fixture.h"
#include "fixtures/model_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int FL_PICKING_UP = 0x1000000;

class Items : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    StartItems();
    rifle_ = Weapon("fixture_rifle_mp");
    smg_ = Weapon("fixture_smg_mp");
    lmg_ = Weapon("fixture_lmg_mp");
    ASSERT_GT(rifle_, 0);
    ASSERT_GT(smg_, 0);
    ASSERT_GT(lmg_, 0);
  }

  // Runs the item's frames for the time.
  static void Run(gentity *item, int ms) {
    for (int t = 0; t < ms && item->inuse; t += 50) {
      level.time += 50;
      G_RunItem(item);
    }
  }

  // A dropped weapon lying still at the point.
  gentity *DropAt(int weapon, float x, float y) {
    const float origin[3] = {x, y, 1};
    const float zero[3] = {};
    gentity *item = LaunchItem(weapon, origin, zero, zero, 64);
    G_SetOrigin(item, origin);
    return item;
  }

  gentity *MapItem(const char *classname) { return FindByClass(classname); }

  int rifle_ = 0, smg_ = 0, lmg_ = 0;
};

TEST_F(Items, MapItemsFloatWhenSuspendedAndOtherwiseDropToLieOnTheirSide) {
  gentity *suspended = MapItem("weapon_fixture_rifle_mp");
  gentity *lying = MapItem("weapon_fixture_smg_mp");
  ASSERT_TRUE(suspended && lying);
  EXPECT_EQ(suspended->s.eType, ET_ITEM);
  EXPECT_EQ(suspended->contents, 0x407C0108);
  EXPECT_EQ(suspended->handler, ENT_HANDLER_ITEM_INIT);
  EXPECT_EQ(suspended->flags & FL_SUPPORTS_LINKTO, FL_SUPPORTS_LINKTO);
  EXPECT_EQ(suspended->s.clientNum, 64);
  Run(suspended, 150);
  Run(lying, 150);
  EXPECT_EQ(suspended->handler, ENT_HANDLER_ITEM);
  EXPECT_FLOAT_EQ(suspended->currentOrigin[2], 100.0f);
  EXPECT_EQ(lying->handler, ENT_HANDLER_ITEM);
  EXPECT_NEAR(lying->currentOrigin[2], 1.0f, 0.2f) << "on the floor, its box half above it";
  EXPECT_EQ(lying->s.groundEntityNum, ENTITY_WORLD);
  EXPECT_NEAR(lying->currentAngles[1], 30.0f, 0.01f) << "yaw kept";
  EXPECT_NEAR(lying->currentAngles[2], 90.0f, 0.01f) << "on its side";
  EXPECT_EQ(g_entities[ENTITY_WORLD].flags & FL_GROUND_REFERENCED, FL_GROUND_REFERENCED);
}

TEST_F(Items, TheDroppedWeaponCapFreesTheWeaponFarthestFromEveryPlayer) {
  Dvar_SetIntByName("g_maxDroppedWeapons", 2);
  Player(0, 0, 0);
  Player(1, 300, 300);
  gentity *nearA = DropAt(rifle_, 50, 0);      // 50 from player 0
  gentity *farB = DropAt(rifle_, -300, -300);  // ~424 from player 0, ~848 from player 1
  gentity *third = DropAt(rifle_, 0, 60);
  EXPECT_TRUE(nearA->inuse);
  EXPECT_FALSE(farB->inuse) << "the farther of the two is freed";
  ASSERT_TRUE(third->inuse);
  gentity *far = DropAt(rifle_, -400, 400);
  EXPECT_TRUE(nearA->inuse);
  EXPECT_FALSE(third->inuse) << "60 from the nearest player against 50";
  // One being picked up is never chosen, even when it is the farthest.
  far->flags |= FL_PICKING_UP;
  gentity *fifth = DropAt(rifle_, 10, 10);
  EXPECT_TRUE(far->inuse);
  EXPECT_FALSE(nearA->inuse);
  EXPECT_TRUE(fifth->inuse);
}

TEST_F(Items, TheDropperWaitsASecondWhileAnotherPlayerCanTakeTheWeapon) {
  gentity *dropper = Player(0, 0, 0);
  gentity *other = Player(1, 0, 0);
  Give(dropper, rifle_, 12, 0);
  dropper->client->ps.weapon = rifle_;
  Com_SRand(7);
  gentity *item = Drop_Weapon(dropper, rifle_, 0, 0);
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(BG_PlayerHasWeapon(rifle_, &dropper->client->ps));
  EXPECT_EQ(item->itemAmmo[0].clip, 12);
  EXPECT_EQ(item->s.clientNum, 0);
  EXPECT_EQ(item->handler, ENT_HANDLER_DROPPED_ITEM);
  EXPECT_EQ(item->s.lerp.pos.trType, TR_GRAVITY);
  EXPECT_FALSE(BG_CanItemBeGrabbed(&item->s, &dropper->client->ps, true));
  EXPECT_TRUE(BG_CanItemBeGrabbed(&item->s, &other->client->ps, false));
  G_ItemTouch(item, dropper, 1);
  EXPECT_TRUE(item->inuse);
  EXPECT_FALSE(BG_PlayerHasWeapon(rifle_, &dropper->client->ps));
  Run(item, 1000);
  ASSERT_TRUE(item->inuse);
  EXPECT_EQ(item->s.clientNum, 64) << "after a second the dropper may take it back";
  G_ItemTouch(item, other, 0);
  EXPECT_FALSE(item->inuse);
  EXPECT_TRUE(BG_PlayerHasWeapon(rifle_, &other->client->ps));
  EXPECT_EQ(Clip(other, rifle_), 12);
}

TEST_F(Items, DropSpeedsComeFromTheEnginesGenerator) {
  gentity *dropper = Player(0, 0, 0);
  auto drop = [&](uint32_t seed) {
    Give(dropper, rifle_, 5, 0);
    Com_SRand(seed);
    gentity *item = Drop_Weapon(dropper, rifle_, 0, 0);
    return std::string(vtos(item->s.lerp.pos.trDelta));
  };
  EXPECT_EQ(drop(3), drop(3));
  EXPECT_NE(drop(3), drop(4));
}

TEST_F(Items, AnEmptyOrUnownedWeaponIsTakenWithoutADrop) {
  gentity *dropper = Player(0, 0, 0);
  const int clipOnly = Weapon("fixture_clip_mp");
  struct Case {
    const char *what;
    int weapon, clip, reserve;
    bool give;
  } cases[] = {
      {"not owned", rifle_, 10, 0, false},
      {"nothing in the clip, no surplus reserve", rifle_, 0, 0, true},
      {"a clip-only weapon with an empty clip", clipOnly, 0, 0, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.give) Give(dropper, c.weapon, c.clip, c.reserve);
    EXPECT_EQ(Drop_Weapon(dropper, c.weapon, 0, 0), nullptr);
    EXPECT_FALSE(BG_PlayerHasWeapon(c.weapon, &dropper->client->ps));
  }
  const int alt = Weapon("fixture_gl_alt_mp");
  Give(dropper, Weapon("fixture_gl_mp"), 3, 0);
  gentity *item = Drop_Weapon(dropper, alt, 0, 0);
  ASSERT_NE(item, nullptr) << "an alternate mode drops its weapon";
  EXPECT_EQ(item->s.index, Weapon("fixture_gl_mp"));
}

TEST_F(Items, AThirdPrimaryLeavesTheCurrentWeaponWhereTheNewOneLay) {
  gentity *player = Player(0, 0, 0);
  Give(player, rifle_, 7, 0);
  Give(player, smg_, 20, 40);
  player->client->ps.weapon = rifle_;
  gentity *item = DropAt(lmg_, 20, 30);
  item->itemAmmo[0].clip = 50;
  item->itemAmmo[0].ammo = 60;
  const float lay[3] = {item->currentOrigin[0], item->currentOrigin[1], item->currentOrigin[2]};
  G_ItemTouch(item, player, 0);
  EXPECT_FALSE(item->inuse);
  const player_state_t &ps = player->client->ps;
  EXPECT_TRUE(BG_PlayerHasWeapon(lmg_, &ps));
  EXPECT_FALSE(BG_PlayerHasWeapon(rifle_, &ps));
  EXPECT_TRUE(BG_PlayerHasWeapon(smg_, &ps));
  EXPECT_EQ(Clip(player, lmg_), 50);
  EXPECT_EQ(Reserve(player, lmg_), 60);
  gentity *left = nullptr;
  for (gentity &ent : g_entities)
    if (ent.inuse && ent.s.eType == ET_ITEM && ent.s.index == rifle_ && (ent.flags & 0x10)) left = &ent;
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->itemAmmo[0].clip, 7);
  EXPECT_NEAR(Vec3Distance(left->currentOrigin, lay), 0.0f, 0.2f) << "traced into place from just above";
}

// An item's reserve may be as large as a map's count and a weapon file's most ammunition allow:
// the player's reserve it joins, and the rounds an ammunition pickup offers, are held at the int's
// end instead of wrapping negative.
TEST_F(Items, AWeaponsHugeReserveJoinsThePlayersHeld) {
  gentity *player = Player(0, 0, 0);
  player->client->ps.ammo[BG_GetWeaponDef(lmg_)->ammoIndex] = 100;
  gentity *item = DropAt(lmg_, 20, 30);
  item->itemAmmo[0].clip = 50;
  item->itemAmmo[0].ammo = INT_MAX;
  G_ItemTouch(item, player, 0);
  ASSERT_TRUE(BG_PlayerHasWeapon(lmg_, &player->client->ps));
  EXPECT_EQ(Reserve(player, lmg_), INT_MAX);
  EXPECT_EQ(Clip(player, lmg_), 50);
  // Its ammunition alone, for a weapon he owns: the rounds are held, so he takes up to his most.
  Give(player, lmg_, 100, 0);
  item = DropAt(lmg_, 20, 30);
  item->itemAmmo[0].clip = 50;
  item->itemAmmo[0].ammo = INT_MAX;
  G_ItemTouch(item, player, 1);
  EXPECT_EQ(Reserve(player, lmg_), 200) << "the weapon file's most";
}

TEST_F(Items, ItemsComingToRestOnADownwardFaceOrInRemovalContentsVanish) {
  const float zero[3] = {};
  const float up[3] = {0, 0, 400};
  const float underOverhang[3] = {150, 0, 50};
  gentity *ceiling = LaunchItem(rifle_, underOverhang, zero, up, 64);
  Run(ceiling, 500);
  EXPECT_FALSE(ceiling->inuse);
  const float aboveRemoval[3] = {450, 0, 40};
  gentity *removed = LaunchItem(rifle_, aboveRemoval, zero, zero, 64);
  Run(removed, 2000);
  EXPECT_FALSE(removed->inuse);
  const float aboveFloor[3] = {-450, 0, 40};
  gentity *kept = LaunchItem(rifle_, aboveFloor, zero, zero, 64);
  Run(kept, 2000);
  ASSERT_TRUE(kept->inuse);
  EXPECT_EQ(kept->s.lerp.pos.trType, TR_STATIONARY);
  EXPECT_NEAR(kept->currentOrigin[2], 1.0f, 0.2f);
}

TEST_F(Items, TheTwoWeaponConfigstringsListTheRegisteredWeapons) {
  G_UpdateWeaponNamesConfigstring();
  G_UpdateWeaponPrecacheConfigstring();
  std::string names;
  for (int w = 1; w <= bg_numWeapons; ++w) names += (w > 1 ? " " : "") + std::string(G_GetWeaponName(w));
  EXPECT_EQ(Configstring(CS_WEAPONFILES), names);
  EXPECT_EQ(names.substr(0, 17), "defaultweapon_mp ");
  const std::string bits = Configstring(CS_ITEMS);
  ASSERT_EQ(bits.size(), 64u);
  std::string expected(64, '0');
  for (int w = 1; w <= bg_numWeapons; ++w) {
    int digit = expected[w / 4] >= 'a' ? expected[w / 4] - 'a' + 10 : expected[w / 4] - '0';
    digit |= 1 << (w % 4);
    expected[w / 4] = "0123456789abcdef"[digit];
  }
  EXPECT_EQ(bits, expected);
}

// The names list past its limit is a drop error naming the limit, not the end of the process.
class WeaponNames : public fixtures::ItemsTest {};

TEST_F(WeaponNames, AListPastItsLimitIsADropError) {
  std::vector<vkfixture::ZipMember> extra;
  std::vector<std::string> names;
  for (int i = 0; i < 150; ++i) {
    names.push_back(std::string(56, 'x') + std::to_string(1000 + i) + "_mp");
    extra.push_back({"weapons/mp/" + names.back(), fixtures::WeaponFileText(fixtures::RifleKeys())});
  }
  StartItems(extra);
  for (const std::string &name : names) ASSERT_GT(Weapon(name.c_str()), 0);
  const std::string error = DropError([] { G_UpdateWeaponNamesConfigstring(); });
  EXPECT_NE(error.find("limit of 8191"), std::string::npos) << error;
}

TEST_F(Items, AmmoPickupsAndUseRefusals) {
  gentity *player = Player(0, 0, 0);
  Give(player, rifle_, 30, 0);
  player->client->ps.weapon = rifle_;
  gentity *item = DropAt(rifle_, 10, 0);
  item->itemAmmo[0] = {25, 5, rifle_};
  fixtures::ClearReliableCommands(0);
  G_ItemTouch(item, player, 1);
  EXPECT_EQ(Reserve(player, rifle_), 30) << "the clip was full: rounds of the item's clip go to the reserve";
  ASSERT_TRUE(item->inuse) << "a rifle's ammo item stays";
  EXPECT_EQ(item->itemAmmo[0].ammo, 0);
  EXPECT_EQ(item->itemAmmo[0].clip, 0);
  // Pressing use on a weapon he owns with no room left tells him so.
  Give(player, rifle_, 30, 90);
  fixtures::ClearReliableCommands(0);
  G_ItemTouch(item, player, 0);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "f \"GAME_PICKUP_CANTCARRYMOREAMMO\x14WEAPON_FIXTURE_RIFLE\"");
  // The dropper himself hears nothing.
  item->s.clientNum = 0;
  fixtures::ClearReliableCommands(0);
  G_ItemTouch(item, player, 0);
  EXPECT_EQ(fixtures::LastReliableCommand(0), "");
}

TEST_F(Items, GivingAWeaponGivesItsAlternateChainAndRefusesAnOwnedOne) {
  gentity *player = Player(0, 0, 0);
  const int gl = Weapon("fixture_gl_mp");
  const int alt = Weapon("fixture_gl_alt_mp");
  player_state_t &ps = player->client->ps;
  EXPECT_TRUE(G_GivePlayerWeapon(&ps, gl, 0));
  EXPECT_TRUE(BG_PlayerHasWeapon(alt, &ps));
  EXPECT_FALSE(G_GivePlayerWeapon(&ps, gl, 0)) << "owned";
  EXPECT_FALSE(G_GivePlayerWeapon(&ps, rifle_, 3)) << "no gun model for that variant";
}

// Weapons register their use and drop hints in the hint-string slots that use triggers fill; past
// the 32 slots a weapon's hint is a drop error.
class WeaponHints : public fixtures::ItemsTest {};

TEST_F(WeaponHints, WeaponHintsShareTheTriggersSlotsAndTheirLimitIsADropError) {
  auto hinted = [](const char *use, const char *drop) {
    return fixtures::WeaponFileText(fixtures::RifleKeys({{"useHintString", use}, {"dropHintString", drop}}));
  };
  std::vector<vkfixture::ZipMember> extra = {{"weapons/mp/hint_shared_mp", hinted("HINT_A", "WEAPON_DROP_HINT")},
                                             {"weapons/mp/hint_none_mp", hinted("", "")}};
  for (int i = 0; i < 32; ++i)
    extra.push_back(
        {"weapons/mp/hint" + std::to_string(i) + "_mp", hinted(("WEAPON_HINT_" + std::to_string(i)).c_str(), "")});
  StartItems(extra);
  const weapon_def_t *shared = BG_GetWeaponDef(Weapon("hint_shared_mp"));
  EXPECT_EQ(shared->useHintStringIndex, ByTargetname("use_a")->s.un1.value) << "the trigger's slot of the same text";
  EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + shared->dropHintStringIndex), "WEAPON_DROP_HINT");
  const weapon_def_t *none = BG_GetWeaponDef(Weapon("hint_none_mp"));
  EXPECT_EQ(none->useHintStringIndex, -1) << "no text takes no slot";
  EXPECT_EQ(none->dropHintStringIndex, -1);
  int used = 0;
  for (int slot = 0; slot < MAX_USE_TRIG_STRINGS; ++slot) used += !Configstring(CS_USE_TRIG_STRINGS + slot).empty();
  ASSERT_LT(used, MAX_USE_TRIG_STRINGS);
  for (int i = 0; used < MAX_USE_TRIG_STRINGS; ++i, ++used) {
    const std::string name = "hint" + std::to_string(i) + "_mp";
    const int weapon = Weapon(name.c_str());
    ASSERT_GT(weapon, 0);
    EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + BG_GetWeaponDef(weapon)->useHintStringIndex),
              "WEAPON_HINT_" + std::to_string(i));
  }
  EXPECT_EQ(DropError([] { Weapon("hint31_mp"); }),
            "\x15Too many different hintstring values on weapons. Max allowed is 32 different strings");
}

// A weapon dropped from a tag of the dropper's model starts where the trace towards the tag stops,
// turned as the dropper; a tag the model lacks leaves it at the dropper's middle.
class ItemTags : public fixtures::ItemsTest {
 protected:
  void SetUp() override {
    ItemsTest::SetUp();
    modelwriter::Model hand;
    hand.radius = 32;
    hand.bones.push_back(modelwriter::Bone{"tag_origin", -1, {0, 0, 0}, {0, 0, 0}, 0, {}, {}});
    hand.bones.push_back(modelwriter::Bone{"tag_weapon_right", 0, {20, 0, 40}, {0, 0, 0}, 0, {}, {}});
    hand.lods[0].surfsName = "fixture_hand_lod0";
    hand.lods[0].surfaces = {modelwriter::BoxSurface({-2, -2, 0}, {2, 2, 40}, 0)};
    std::vector<vkfixture::ZipMember> extra;
    for (const auto &[path, bytes] : modelwriter::ModelFiles("fixture_hand", hand))
      extra.push_back({path, std::string(bytes.begin(), bytes.end())});
    StartItems(extra);
  }
  void TearDown() override {
    for (const gentity *dropper : droppers_) Com_SafeServerDObjFree(dropper->s.number);
    ItemsTest::TearDown();
  }
  // A model-carrying dropper at the point, facing the yaw.
  gentity *Dropper(float x, float y, float yaw) {
    gentity *dropper = G_Spawn();
    droppers_.push_back(dropper);
    dropper->classname = Scr_InternString("script_model", SCRIPTINSTANCE_SERVER, 0);
    const float origin[3] = {x, y, 0}, angles[3] = {0, yaw, 0};
    G_SetOrigin(dropper, origin);
    G_SetAngle(dropper, angles);
    Vec3Set(dropper->mins, -15, -15, 0);
    Vec3Set(dropper->maxs, 15, 15, 70);
    level.initializing = 1;
    G_SetModel(dropper, "fixture_hand");
    level.initializing = 0;
    G_UpdateEntityDObj(dropper);
    SV_LinkEntity(dropper);
    return dropper;
  }
  std::vector<gentity *> droppers_;
};

TEST_F(ItemTags, AWeaponDroppedFromATagStartsThere) {
  const int rifle = Weapon("fixture_rifle_mp");
  gentity *dropper = Dropper(0, 100, 90);
  ASSERT_TRUE(Com_GetServerDObj(dropper->s.number));
  gentity *item = Drop_Weapon(dropper, rifle, 0, scr_const.tag_weapon_right);
  ASSERT_TRUE(item);
  // The tag lies 20 ahead (turned 90: along y) and 40 up.
  EXPECT_NEAR(item->s.lerp.pos.trBase[0], 0.0f, 0.01f);
  EXPECT_NEAR(item->s.lerp.pos.trBase[1], 120.0f, 0.01f);
  EXPECT_NEAR(item->s.lerp.pos.trBase[2], 40.0f, 0.01f);
  EXPECT_EQ(item->s.lerp.pos.trTime, level.time);
  EXPECT_EQ(item->s.lerp.pos.trType, TR_GRAVITY) << "it still falls";
  EXPECT_FLOAT_EQ(item->s.lerp.apos.trBase[1], 90.0f);
  // A wall between the middle and the tag stops the item short of it.
  gentity *walled = Dropper(-495, 0, 180);
  item = Drop_Weapon(walled, rifle, 0, scr_const.tag_weapon_right);
  ASSERT_TRUE(item);
  EXPECT_NEAR(item->s.lerp.pos.trBase[0], -511.0f, 0.2f) << "the item's box against the wall at -512";
  // Without that tag: the middle of the box.
  item = Drop_Weapon(walled, rifle, 0, scr_const.tag_aim);
  ASSERT_TRUE(item);
  EXPECT_NEAR(item->s.lerp.pos.trBase[0], -495.0f, 0.01f);
  EXPECT_NEAR(item->s.lerp.pos.trBase[2], 35.0f, 0.01f);
}

// precacheitem in the level script registers the weapon as a map's weapons are: its hint string and
// the two weapon configstrings.
class PrecacheItems : public fixtures::ItemsTest {};

TEST_F(PrecacheItems, PrecacheItemRegistersTheWeapon) {
  StartItems({{"weapons/mp/precached_mp",
               fixtures::WeaponFileText(fixtures::RifleKeys({{"useHintString", "PRECACHED_HINT"}}))},
              {"maps/mp/mp_items.gsc", "main() { precacheitem( \"precached_mp\" ); }"}});
  const int weapon = BG_FindWeaponIndexForName("precached_mp");
  ASSERT_GT(weapon, 0);
  EXPECT_TRUE(G_IsWeaponRegistered(weapon));
  EXPECT_EQ(Configstring(CS_USE_TRIG_STRINGS + BG_GetWeaponDef(weapon)->useHintStringIndex), "PRECACHED_HINT");
  G_UpdateWeaponNamesConfigstring();
  G_UpdateWeaponPrecacheConfigstring();
  EXPECT_NE((" " + Configstring(CS_WEAPONFILES) + " ").find(" precached_mp "), std::string::npos);
  const char digit = Configstring(CS_ITEMS)[weapon / 4];
  const int bits = digit >= 'a' ? digit - 'a' + 10 : digit - '0';
  EXPECT_TRUE(bits & (1 << (weapon % 4)));
}

// A weapon dropped with an empty clip carries the stock past its most, if any: a negative give
// leaves a stock near the int's least, which less a shared cap overflowed to a surplus of billions.
TEST_F(PrecacheItems, AnEmptyWeaponsSurplusIsFiguredFromAnyStock) {
  StartItems({{"weapons/mp/capped_mp", fixtures::WeaponFileText(fixtures::RifleKeys(
                                           {{"sharedAmmoCapName", "fixture_cap"}, {"sharedAmmoCap", "100"}}))},
              {"maps/mp/mp_items.gsc", "main() { precacheitem( \"capped_mp\" ); }"}});
  const int capped = BG_FindWeaponIndexForName("capped_mp");
  ASSERT_GT(capped, 0);
  gentity *dropper = Player(0, 0, 0);
  ASSERT_EQ(BG_GetAmmoTypeMax(capped, &dropper->client->ps, capped), 100);
  const struct {
    const char *what;
    int reserve, dropped;
  } cases[] = {
      {"a stock past the cap", 130, 30},
      {"a stock at the int's end", INT_MAX, INT_MAX - 100},
      {"a stock at the int's least", INT_MIN, -1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Give(dropper, capped, 0, c.reserve);
    gentity *item = Drop_Weapon(dropper, capped, 0, 0);
    EXPECT_FALSE(BG_PlayerHasWeapon(capped, &dropper->client->ps));
    if (c.dropped < 0) {
      EXPECT_EQ(item, nullptr);
      continue;
    }
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemAmmo[0].ammo, c.dropped);
    EXPECT_EQ(item->itemAmmo[0].clip, 0);
    G_FreeEntity(item);
  }
}

// An owned weapon's item gives the rounds of both its slots, each up to the int's end: their sum
// is held there (it overflowed; the undefined behaviour sanitizer sees it).
TEST_F(PrecacheItems, AnItemsTwoSlotsOfTheIntsEndAreTakenBoth) {
  StartItems({{"weapons/mp/bigmain_mp",
               fixtures::WeaponFileText(fixtures::RifleKeys({{"maxAmmo", "2147483647"}, {"altWeapon", "bigalt_mp"}}))},
              {"weapons/mp/bigalt_mp", fixtures::WeaponFileText(fixtures::RifleKeys({{"inventoryType", "altmode"},
                                                                                     {"ammoName", "bigalt_ammo"},
                                                                                     {"clipName", "bigalt_clip"},
                                                                                     {"maxAmmo", "2147483647"},
                                                                                     {"altWeapon", "bigmain_mp"}}))},
              {"maps/mp/mp_items.gsc", "main() { precacheitem( \"bigmain_mp\" ); }"}});
  const int main = BG_FindWeaponIndexForName("bigmain_mp");
  ASSERT_GT(main, 0);
  const int alt = BG_GetWeaponDef(main)->altWeaponIndex;
  ASSERT_GT(alt, 0);
  gentity *player = Player(0, 0, 0);
  ASSERT_TRUE(G_GivePlayerWeapon(&player->client->ps, main, 0));
  ASSERT_TRUE(BG_PlayerHasWeapon(alt, &player->client->ps));
  const float origin[3] = {20, 30, 1};
  const float zero[3] = {};
  gentity *item = LaunchItem(main, origin, zero, zero, 64);
  ASSERT_EQ(item->itemAmmo[1].item % MAX_WEAPONS, alt);
  item->itemAmmo[0].ammo = item->itemAmmo[1].ammo = INT_MAX;
  item->itemAmmo[0].clip = item->itemAmmo[1].clip = 0;
  G_ItemTouch(item, player, 1);
  EXPECT_EQ(Reserve(player, main), INT_MAX);
  EXPECT_EQ(Reserve(player, alt), INT_MAX);
  EXPECT_EQ(item->itemAmmo[0].ammo, 0);
  EXPECT_EQ(item->itemAmmo[1].ammo, 0);
}

// A weapon file's ammunition keys may lie anywhere in the int range: an item of a weapon with a
// clip size of -1 draws an empty clip (the draw was a modulo by 0, which ended the server), a drop
// range of the whole int draws within it (its size overflowed the int), and so does a clip size
// of the int's end (the clip's range one past it overflowed; the undefined behaviour sanitizer
// sees it).
TEST_F(PrecacheItems, AnItemDrawsItsRoundsFromAnyWeaponFilesRanges) {
  StartItems({{"weapons/mp/noclip_mp", fixtures::WeaponFileText(fixtures::RifleKeys({{"clipSize", "-1"}}))},
              {"weapons/mp/widedrop_mp",
               fixtures::WeaponFileText(fixtures::RifleKeys({{"dropAmmoMin", "0"}, {"dropAmmoMax", "2147483647"}}))},
              {"weapons/mp/hugeclip_mp", fixtures::WeaponFileText(fixtures::RifleKeys({{"clipSize", "2147483647"}}))},
              {"maps/mp/mp_items.gsc", "main() { precacheitem( \"noclip_mp\" ); precacheitem( \"widedrop_mp\" ); "
                                       "precacheitem( \"hugeclip_mp\" ); }"}});
  const int noClip = BG_FindWeaponIndexForName("noclip_mp");
  const int wideDrop = BG_FindWeaponIndexForName("widedrop_mp");
  const int hugeClip = BG_FindWeaponIndexForName("hugeclip_mp");
  ASSERT_GT(noClip, 0);
  ASSERT_GT(wideDrop, 0);
  ASSERT_GT(hugeClip, 0);
  ASSERT_EQ(BG_GetClipSize(BG_GetWeaponDef(noClip)), -1);
  ASSERT_EQ(BG_GetWeaponDef(wideDrop)->dropAmmoMax, 2147483647);
  ASSERT_EQ(BG_GetClipSize(BG_GetWeaponDef(hugeClip)), INT_MAX);
  struct Case {
    const char *what;
    int weapon, count;
  } cases[] = {
      {"no clip, the drop range", noClip, 0},
      {"no clip, a map's count", noClip, 30},
      {"the whole int's drop range", wideDrop, 0},
      {"a clip of the int's end, the drop range", hugeClip, 0},
      {"a clip of the int's end, a map's count", hugeClip, 30},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    for (int draw = 0; draw < 8; ++draw) {
      gentity *item = G_Spawn();
      item->count = c.count;
      G_SpawnItem(item, c.weapon);
      const item_ammo_slot_t &slot = item->itemAmmo[0];
      if (c.weapon == noClip) {
        EXPECT_EQ(slot.clip, 0);
      }
      EXPECT_GE(slot.clip, 0);
      EXPECT_GE(slot.ammo, 0);
      if (c.count) {
        EXPECT_EQ(slot.clip + slot.ammo, std::min(c.count, BG_GetWeaponDef(c.weapon)->maxAmmo));
      }
      G_FreeEntity(item);
    }
  }
}

}  // namespace

namespace {

// A map item's origin may be no number: the item starts solid, and the message that frees it shows
// the origin's whole units, no number as 0 (its conversion to an int was undefined).
TEST_F(Items, AnItemOfNoNumberOriginIsFreedWithItsOriginShown) {
  gentity *item = G_Spawn();
  G_ParseField("origin", "nan 0 100", item);
  G_SpawnItem(item, rifle_);
  ASSERT_TRUE(std::isnan(item->currentOrigin[0]));
  std::string printed = fixtures::Printed([&] { FinishSpawningItem(item); });
  EXPECT_FALSE(item->inuse);
  EXPECT_NE(printed.find("startsolid at (0 0 100)"), std::string::npos) << printed;
  const float far[3] = {3e9f, -1.9f, -1e20f};
  EXPECT_STREQ(vtos(far), "(2147483647 -1 -2147483648)") << "held at the int's ends";
}

}  // namespace
