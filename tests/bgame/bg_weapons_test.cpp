// The weapon registry: the "none" forms, registration order with alternate and mounted weapons,
// the ammo, clip, cap and overheat tables, the item table, the anim types and the two sides' shares.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "bgame/bgame_public.h"
#include "cgame/cgame_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"

namespace {

using fixtures::RifleKeys;

std::vector<int> registered;
void Record(int index) { registered.push_back(index); }

class WeaponRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registered.clear();
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, Record, false);
  }
  int Register(const char *name) { return BG_GetWeaponIndexForName(name, Record); }
  fixtures::WeaponFiles files_;
};

TEST_F(WeaponRegistryTest, NoneFormsRegisterNothing) {
  for (const char *name : {"", "none", "NONE", "None"}) EXPECT_EQ(Register(name), 0) << name;
  EXPECT_EQ(BG_GetWeaponIndexForName(nullptr, Record), 0);
  EXPECT_EQ(BG_FindWeaponIndexForName(nullptr), 0);
  EXPECT_EQ(bg_numWeapons, 0);
  EXPECT_TRUE(registered.empty());
  // The static "none" record fills entry 0 of every table, with its accuracy graphs loaded.
  const weapon_def_t *none = bg_weaponDefs[0];
  ASSERT_TRUE(none);
  EXPECT_STREQ(none->internalName, "none");
  EXPECT_STREQ(none->displayName, "");
  EXPECT_STREQ(none->aiVsAiAccuracyGraph, "noweapon.accu");
  EXPECT_STREQ(none->aiVsPlayerAccuracyGraph, "noweapon.accu");
  EXPECT_FLOAT_EQ(none->sprintDurationScale, 1.75f);
  EXPECT_EQ(none->accuracyGraphKnotCount[0], 2);
  EXPECT_EQ(none->accuracyGraphKnots[1], none->originalAccuracyGraphKnots[1]);
  for (weapon_def_t *const *table : {bg_ammoNames, bg_clipNames, bg_sharedAmmoCaps, bg_overheatWeapons})
    EXPECT_EQ(table[0], none);
  EXPECT_EQ(bg_numAmmoTypes, 1);
  EXPECT_EQ(bg_numOverheatWeapons, 1);
}

TEST_F(WeaponRegistryTest, AlternatesNamingEachOtherRegisterOnceEachFirstLower) {
  files_.Weapon("rifle_mp", RifleKeys({{"altWeapon", "launcher_mp"}}));
  files_.Weapon("launcher_mp",
                RifleKeys({{"altWeapon", "RIFLE_MP"}, {"ammoName", "40mm"}, {"inventoryType", "altmode"}}));
  EXPECT_EQ(Register("rifle_mp"), 1);
  EXPECT_EQ(bg_numWeapons, 2);
  EXPECT_EQ(BG_FindWeaponIndexForName("LAUNCHER_MP"), 2);
  EXPECT_EQ(bg_weaponDefs[1]->altWeaponIndex, 2);
  EXPECT_EQ(bg_weaponDefs[2]->altWeaponIndex, 1);
  // The callback sees each new index once: the alternate is finished first.
  EXPECT_EQ(registered, (std::vector<int>{2, 1}));
  EXPECT_EQ(Register("launcher_mp"), 2);
  EXPECT_EQ(registered.size(), 2u);
  EXPECT_EQ(BG_FindWeaponIndexByDef(bg_weaponDefs[2]), 2);
  EXPECT_EQ(BG_FindWeaponIndexByDef(nullptr), 0);
}

TEST_F(WeaponRegistryTest, MountedWeaponsRegisterAlongAndMissingOnesAreDropErrors) {
  files_.ReadyWeapons();
  EXPECT_EQ(Register("fixture_turret_mp"), 1);
  EXPECT_EQ(bg_weaponDefs[1]->standMountedIndex, 2);
  EXPECT_EQ(bg_weaponDefs[1]->crouchMountedIndex, 0);
  EXPECT_EQ(registered, (std::vector<int>{2, 1}));

  // A missing file stands in as the default weapon under its name, so only names that give no
  // weapon at all fail; the errors name both weapons.
  files_.Weapon("stray_mp", RifleKeys({{"altWeapon", "missing_mp"}}));
  EXPECT_GT(Register("stray_mp"), 0);
  EXPECT_STREQ(bg_weaponDefs[BG_FindWeaponIndexForName("missing_mp")]->displayName, "WEAPON_DEFAULTWEAPON");
  files_.Weapon("orphan_mp", RifleKeys({{"altWeapon", "none"}}));
  EXPECT_EQ(DropError([&] { Register("orphan_mp"); }), "\x15"
                                                       "could not find altWeapon 'none' for weapon 'orphan_mp'");
  files_.Weapon("orphan2_mp", RifleKeys({{"proneMountedWeapdef", "NONE"}}));
  EXPECT_EQ(DropError([&] { Register("orphan2_mp"); }),
            "\x15"
            "could not find proneWeapdef 'NONE' for weapon 'orphan2_mp' Please add the line 'weapon,sp/NONE' to "
            "your level csv");
}

TEST_F(WeaponRegistryTest, AmmoClipCapAndOverheatTables) {
  files_.Weapon("a_mp", RifleKeys({{"ammoName", "9mm"},
                                   {"clipName", "mag_a"},
                                   {"sharedAmmoCapName", "Pistols"},
                                   {"sharedAmmoCap", "200"},
                                   {"overheatWeapon", "1"}}));
  files_.Weapon(
      "b_mp",
      RifleKeys(
          {{"ammoName", "9MM"}, {"clipName", "MAG_A"}, {"sharedAmmoCapName", "pistols"}, {"sharedAmmoCap", "200"}}));
  files_.Weapon("c_mp", RifleKeys({{"ammoName", "556"}, {"unlimitedAmmo", "1"}, {"overheatWeapon", "1"}}));
  ASSERT_EQ(Register("a_mp"), 1);
  ASSERT_EQ(Register("b_mp"), 2);
  ASSERT_EQ(Register("c_mp"), 3);
  const weapon_def_t *a = bg_weaponDefs[1], *b = bg_weaponDefs[2], *c = bg_weaponDefs[3];
  EXPECT_STREQ(b->ammoName, "9mm");  // lower-cased at load, so the two share a number
  EXPECT_EQ(a->ammoIndex, 1);
  EXPECT_EQ(b->ammoIndex, 1);
  EXPECT_EQ(c->ammoIndex, 2);
  EXPECT_EQ(a->clipIndex, b->clipIndex);
  EXPECT_EQ(c->clipIndex, -1);  // unlimited ammo takes no clip entry
  EXPECT_EQ(bg_numWeapClips, 2);
  EXPECT_EQ(a->sharedAmmoCapIndex, 1);
  EXPECT_EQ(b->sharedAmmoCapIndex, 1);
  EXPECT_EQ(c->sharedAmmoCapIndex, -1);
  EXPECT_EQ(a->overheatIndex, 1);
  EXPECT_EQ(b->overheatIndex, -1);
  EXPECT_EQ(c->overheatIndex, 2);
  for (int k = 0; k < 16; ++k) EXPECT_EQ(bg_itemTable[2 + 256 * k], 1) << k;
  EXPECT_EQ(bg_itemTable[4], 0);

  // A rebuild (as after a zone load) keeps every number and adds no entries.
  const int counts[4] = {bg_numAmmoTypes, bg_numWeapClips, bg_numSharedAmmoCaps, bg_numOverheatWeapons};
  BG_RebuildWeaponAmmoTables();
  EXPECT_EQ(a->ammoIndex, 1);
  EXPECT_EQ(c->ammoIndex, 2);
  EXPECT_EQ(b->clipIndex, a->clipIndex);
  EXPECT_EQ(c->clipIndex, -1);
  EXPECT_EQ(b->sharedAmmoCapIndex, 1);
  EXPECT_EQ(c->overheatIndex, 2);
  const int after[4] = {bg_numAmmoTypes, bg_numWeapClips, bg_numSharedAmmoCaps, bg_numOverheatWeapons};
  EXPECT_TRUE(std::equal(counts, counts + 4, after));
}

TEST_F(WeaponRegistryTest, SharedAmmoCapMismatchNamesBothWeapons) {
  files_.Weapon("first_mp", RifleKeys({{"sharedAmmoCapName", "rockets"}, {"sharedAmmoCap", "200"}}));
  files_.Weapon("second_mp", RifleKeys({{"sharedAmmoCapName", "Rockets"}, {"sharedAmmoCap", "300"}}));
  ASSERT_EQ(Register("first_mp"), 1);
  EXPECT_EQ(DropError([&] { Register("second_mp"); }),
            "\x15"
            "Shared ammo cap mismatch for \"Rockets\" shared ammo cap: 'second_mp\" set it to 300, but "
            "\"first_mp\" already set it to 200.\n");
}

// Mend: the registry refuses the 257th entry (the 256th weapon after "none") instead of overrunning.
TEST_F(WeaponRegistryTest, TheRegistryRefusesA257thEntryNamingTheWeapon) {
  for (int i = 1; i <= 256; ++i)
    files_.Weapon("w" + std::to_string(i), RifleKeys({{"ammoName", "a" + std::to_string(i % 100)}}));
  for (int i = 1; i < MAX_WEAPONS; ++i) ASSERT_EQ(Register(("w" + std::to_string(i)).c_str()), i);
  EXPECT_EQ(DropError([&] { Register("w256"); }), "\x15"
                                                  "Too many weapons (limit 256) registering weapon \"w256\"");
  EXPECT_EQ(bg_numWeapons, MAX_WEAPONS - 1);
}

// Mend: an index from a command, an entity state or an item past the registry reads as no weapon.
TEST_F(WeaponRegistryTest, IndicesPastTheRegistryReadAsNone) {
  files_.Weapon("one_mp", RifleKeys());
  ASSERT_EQ(Register("one_mp"), 1);
  for (int index : {-1, 2, 255, 4096}) {
    EXPECT_EQ(BG_GetWeaponDef(index), bg_weaponDefs[0]) << index;
    EXPECT_FALSE(BG_IsWeaponIndexValid(index) && index > 1) << index;
  }
  EXPECT_STREQ(BG_GetWeaponDef(1)->internalName, "one_mp");
}

TEST_F(WeaponRegistryTest, PlayerAnimTypesLimitAndRoles) {
  EXPECT_EQ(bg_numPlayerAnimTypes, 7);
  EXPECT_EQ(bg_briefcaseAnimType, 5);
  EXPECT_EQ(bg_reviveeAnimType, 6);
  EXPECT_EQ(BG_FindPlayerAnimTypeIndex(bg_numPlayerAnimTypes, "PISTOL", bg_playerAnimTypeNames), 3);
  EXPECT_EQ(BG_FindPlayerAnimTypeIndex(bg_numPlayerAnimTypes, "rocket", bg_playerAnimTypeNames), -1);
  EXPECT_STREQ(bg_playerAnimTypeTable[3].name, "pistol");
  EXPECT_EQ(bg_playerAnimTypeTable[3].hash, 'p' * 119 + 'i' * 120 + 's' * 121 + 't' * 122 + 'o' * 123 + 'l' * 124);
  EXPECT_FALSE(bg_playerAnimTypeTable[7].name);

  // A later file without the roles: revivee is gone, briefcase keeps its index; a case-different
  // name is no role.
  files_.AnimTypes({"default", "Revivee", "rifle"});
  BG_ClearWeaponDefs();
  EXPECT_EQ(bg_numPlayerAnimTypes, 3);
  EXPECT_EQ(bg_reviveeAnimType, -1);
  EXPECT_EQ(bg_briefcaseAnimType, 5);

  std::vector<std::string> names;
  for (int i = 0; i < 64; ++i) names.push_back("type" + std::to_string(i));
  files_.AnimTypes(names);
  EXPECT_EQ(DropError([] { BG_LoadPlayerAnimTypes(); }), "<none>");
  EXPECT_EQ(bg_numPlayerAnimTypes, 64);
  names.push_back("one_too_many");
  files_.AnimTypes(names);
  EXPECT_EQ(DropError([] { BG_LoadPlayerAnimTypes(); }), "\x15"
                                                         "Player anim type array size exceeded");
  std::filesystem::remove(fixtures::GamePath("mp/playeranimtypes.txt"));
  EXPECT_EQ(DropError([] { BG_LoadPlayerAnimTypes(); }), "\x15"
                                                         "Couldn't load file 'mp/playeranimtypes.txt'");
}

TEST(WeaponRegistryOwners, ServerThenClientShareOneRegistry) {
  fixtures::WeaponFiles files;
  files.Weapon("shared_mp", RifleKeys({{"useHintString", "PLATFORM_PICKUP"}}));
  g_weaponRegistrationOn = true;
  G_SetupWeaponDef();
  g_weaponRegistrationOn = false;
  EXPECT_EQ(bg_weaponDefsOwner, WEAPDEFS_OWNER_SERVER);
  ASSERT_EQ(bg_numWeapons, 1);
  EXPECT_STREQ(bg_weaponDefs[1]->internalName, "defaultweapon_mp");
  EXPECT_TRUE(G_IsWeaponRegistered(1));
  EXPECT_EQ(BG_GetWeaponIndexForName("shared_mp", G_RegisterWeapon), 2);
  EXPECT_EQ(bg_weaponDefs[2]->useHintStringIndex, 0) << "the first of the shared hint-string slots";
  EXPECT_EQ(bg_weaponDefs[2]->dropHintStringIndex, -1) << "no drop hint";

  // The client game starts second: it finds the registry set up and leaves it alone.
  CG_SetupWeaponDef();
  EXPECT_EQ(bg_weaponDefsOwner, WEAPDEFS_OWNER_SERVER);
  EXPECT_EQ(bg_numWeapons, 2);
  EXPECT_EQ(BG_GetWeaponIndexForName("SHARED_MP", CG_RegisterWeapon), 2);
  CG_ShutdownWeaponDefs();
  EXPECT_EQ(bg_numWeapons, 2);
  G_ShutdownWeaponDefs();
  EXPECT_EQ(bg_weaponDefsOwner, WEAPDEFS_OWNER_NONE);
  EXPECT_EQ(bg_numWeapons, 0);

  // Now the client is first and owns it.
  CG_SetupWeaponDef();
  EXPECT_EQ(bg_weaponDefsOwner, WEAPDEFS_OWNER_CLIENT);
  EXPECT_EQ(bg_numWeapons, 0);
  EXPECT_EQ(BG_GetWeaponIndexForName("shared_mp", CG_RegisterWeapon), 1);
  EXPECT_TRUE(CG_IsWeaponRegistered(1));
  G_SetupWeaponDef();
  EXPECT_EQ(bg_weaponDefsOwner, WEAPDEFS_OWNER_CLIENT);
  G_ShutdownWeaponDefs();
  EXPECT_EQ(bg_numWeapons, 1);
  CG_ShutdownWeaponDefs();
  EXPECT_EQ(bg_numWeapons, 0);
}

}  // namespace

namespace {

// Both sides' current weapon: the held one, the offhand one in use, or the frag grenade looked up by
// its name while a grenade is thrown back.
TEST_F(WeaponRegistryTest, TheCurrentWeaponOfBothSides) {
  files_.Weapon("frag_grenade_mp", RifleKeys({{"weaponType", "grenade"}, {"ammoName", "frag"}}));
  files_.Weapon("held_mp", RifleKeys());
  const int held = Register("held_mp"), frag = Register("frag_grenade_mp");
  player_state_t ps = {};
  ps.weapon = held;
  ps.offHandIndex = 7;
  ps.throwBackGrenadeOwner = ENTITYNUM_NONE;
  EXPECT_EQ(G_GetPlayerCurrentWeapon(&ps, -1), held);
  ps.weapFlags = 0x2;
  EXPECT_EQ(G_GetPlayerCurrentWeapon(&ps, -1), 7);
  ps.throwBackGrenadeOwner = 3;
  EXPECT_EQ(G_GetPlayerCurrentWeapon(&ps, -1), frag);
  EXPECT_EQ(CG_GetPlayerCurrentWeapon(&ps, 0), frag);
}

}  // namespace

namespace {

// Freeing the registered weapons' strings drops one reference of each hide tag and notetrack entry.
TEST_F(WeaponRegistryTest, FreeingTheStringsDropsOneReferenceEach) {
  files_.Weapon("tags_mp",
                RifleKeys({{"hideTags", "weap_tag_only_here"}, {"notetrackSoundMap", "weap_nt_here weap_snd_here"}}));
  ASSERT_EQ(Register("tags_mp"), 1);
  const weapon_def_t *wd = bg_weaponDefs[1];
  const scr_string_t ids[3] = {wd->hideTags[0], wd->notetrackSoundMapKeys[0], wd->notetrackSoundMapValues[0]};
  unsigned before[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(ids[i], 0);
    before[i] = Scr_StringRefCount(ids[i], SCRIPTINSTANCE_SERVER);
    Scr_AddRefToString(ids[i], SCRIPTINSTANCE_SERVER);  // keeps the string alive to be counted
  }
  BG_FreeWeaponDefStrings();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Scr_StringRefCount(ids[i], SCRIPTINSTANCE_SERVER), before[i]) << i;
    Scr_RemoveRefToString(ids[i], SCRIPTINSTANCE_SERVER);
  }
}

}  // namespace
