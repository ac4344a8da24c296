// The default arsenal of the packed content: every weapon file registers through the server's and
// the client's callbacks without a warning, and the weapons are what their files promise.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "cgame/cgame_public.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

// The file names serve as the weapon names. A directory iterator promises no order, so the sort
// makes the registration order, and with it the weapon indexes, the same on each run.
std::vector<std::string> ContentWeapons() {
  std::vector<std::string> names;
  for (const auto &entry : std::filesystem::directory_iterator(std::string(VK_SOURCE_DIR) + "/content/main/weapons/mp"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The weapon registry is global, so both SetUp and TearDown empty it; the file system sandbox
// belongs to the single test.
class DefaultArsenal : public ::testing::Test {
 protected:
  void SetUp() override {
    Sys_InitMainThread();
    fixtures::MovementDvars dvars;
    // Registered only when absent, so a later test in the same process keeps the dvar it finds.
    if (!Dvar_FindVar("dedicated")) Dvar_RegisterInt("dedicated", 0, 0, 2, 0, "Dedicated server");
    Dvar_SetBoolByName("useFastFile", false);
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    // Both archives are put in place before the file system starts. copy_file throws when the
    // source is missing or the target exists, which fails the test at once.
    box_.WriteBaseArchive();
    // The installation's own archive, as a second archive of the sandbox's base folder.
    std::filesystem::copy_file(std::string(VK_GAME_DIR) + "/main/vk_00.vkd", box_.base + "/main/vk_01.vkd");
    box_.Start();
    Hunk_Init();
    // The client's registration gives each weapon its view model with an animation tree, as at a
    // game's start.
    XAnimInit();
    bg_numWeapons = 0;
    bg_weaponDefsOwner = WEAPDEFS_OWNER_NONE;
  }
  // Count, owner and entry 0 are reset along with the hunk, so the next test cannot take this
  // test's definitions for its own.
  void TearDown() override {
    bg_numWeapons = 0;
    bg_weaponDefsOwner = WEAPDEFS_OWNER_NONE;
    bg_weaponDefs[0] = nullptr;
    Hunk_Clear();
  }
  vkfixture::FsSandbox box_;
};

// Each side registers the same names, and an empty captured print is the proof that nothing was
// warned about. A registered weapon's index is above 0; entry 0 holds the weapon "none".
TEST_F(DefaultArsenal, EveryWeaponRegistersOnBothSidesWithoutAWarning) {
  const std::vector<std::string> names = ContentWeapons();
  // A wrong or nearly empty directory would let the loops below pass without checking much, so a
  // lower bound comes first.
  ASSERT_GE(names.size(), 9u);
  // The server first, as a listen server starts: during the level's start, when the weapons' world
  // models take their model slots.
  level.initializing = 1;
  std::string printed = fixtures::Printed([&] {
    // The flag is on only around the setup call; the weapons themselves are registered with it
    // off, while level.initializing is still 1.
    g_weaponRegistrationOn = true;
    G_SetupWeaponDef();
    g_weaponRegistrationOn = false;
    for (const std::string &name : names)
      EXPECT_GT(BG_GetWeaponIndexForName(name.c_str(), G_RegisterWeapon), 0) << name;
  });
  level.initializing = 0;
  EXPECT_EQ(printed, "");
  // Index 0 is not counted, so the valid indexes run from 1 to bg_numWeapons inclusive. A weapon
  // registered besides the listed files would push the count above the number of names.
  EXPECT_EQ(bg_numWeapons, static_cast<int>(names.size()));
  for (int i = 1; i <= bg_numWeapons; ++i) EXPECT_TRUE(G_IsWeaponRegistered(i)) << i;
  // Both sides fill the same bg_ globals, so the server's definitions are shut down before the
  // client sets up its own.
  G_ShutdownWeaponDefs();

  // Then a client game alone.
  printed = fixtures::Printed([&] {
    CG_SetupWeaponDef();
    for (const std::string &name : names)
      EXPECT_GT(BG_GetWeaponIndexForName(name.c_str(), CG_RegisterWeapon), 0) << name;
  });
  EXPECT_EQ(printed, "");
  for (int i = 1; i <= bg_numWeapons; ++i) EXPECT_TRUE(CG_IsWeaponRegistered(i)) << i;
  EXPECT_EQ(bg_numPlayerAnimTypes > 0 && bg_briefcaseAnimType > 0 && bg_reviveeAnimType > 0, true);

  // Looks names up in the client's registry, so these checks come before CG_ShutdownWeaponDefs.
  auto def = [](const char *name) { return BG_GetWeaponDef(BG_FindWeaponIndexForName(name)); };
  const weapon_def_t *ar = def("ar_rifle_mp"), *gl = def("gl_ar_rifle_mp");
  EXPECT_EQ(ar->fireType, WEAPON_FIRETYPE_FULLAUTO);
  // The link must run both ways: the rifle leads to its launcher and the launcher back to the
  // rifle.
  EXPECT_EQ(ar->altWeaponIndex, BG_FindWeaponIndexForName("gl_ar_rifle_mp"));
  EXPECT_EQ(gl->altWeaponIndex, BG_FindWeaponIndexForName("ar_rifle_mp"));
  EXPECT_EQ(gl->inventoryType, WEAPINVENTORY_ALTMODE);
  EXPECT_EQ(gl->weaponType, WEAPTYPE_PROJECTILE);
  EXPECT_EQ(def("burst_rifle_mp")->fireType, WEAPON_FIRETYPE_BURSTFIRE3);
  EXPECT_TRUE(def("bolt_sniper_mp")->boltAction);
  EXPECT_EQ(def("bolt_sniper_mp")->adsOverlayReticle, 1);
  EXPECT_TRUE(def("pump_shotgun_mp")->segmentedReload);
  EXPECT_EQ(def("sidearm_mp")->weaponClass, WEAPCLASS_PISTOL);
  EXPECT_EQ(def("frag_grenade_mp")->offhandClass, 1);
  EXPECT_EQ(def("smoke_grenade_mp")->offhandClass, 2);
  EXPECT_EQ(def("frag_grenade_mp")->weaponType, WEAPTYPE_GRENADE);
  EXPECT_EQ(def("flash_grenade_mp")->offhandClass, 3);
  // The grenades go off by their fuse, and the rockets steer by their types.
  for (const char *name : {"frag_grenade_mp", "flash_grenade_mp", "smoke_grenade_mp"})
    EXPECT_TRUE(def(name)->timedDetonation) << name;
  EXPECT_EQ(def("frag_grenade_mp")->damageConeAngle, 180.0f);
  EXPECT_EQ(def("guided_sidewinder_mp")->guidedMissileType, 1);
  EXPECT_EQ(def("guided_hellfire_mp")->guidedMissileType, 2);
  EXPECT_EQ(def("guided_javelin_mp")->guidedMissileType, 3);
  EXPECT_GT(def("guided_hellfire_mp")->maxSteeringAccel, 0.0f);
  EXPECT_GT(def("guided_javelin_mp")->projIgnitionDelay, 0);
  EXPECT_GT(def("unstable_rocket_mp")->destabilizationRateTime, 0.0f);
  EXPECT_EQ(def("unstable_rocket_mp")->guidedMissileType, 0);
  const weapon_def_t *bayonet = def("bayonet_rifle_mp");
  EXPECT_EQ(bayonet->bayonet, 1);
  EXPECT_GT(bayonet->meleeDamage, 0);
  EXPECT_STREQ(bayonet->animNames[BG_WeaponAnimSlot(WEAP_MELEE_ATTACK)], "viewmodel_bayonet_melee");
  EXPECT_GT(bayonet->meleeChargeTime, bayonet->meleeChargeDelay);
  EXPECT_GT(ar->accuracyGraphKnotCount[0], 0);
  EXPECT_STREQ(bg_weaponDefs[0]->internalName, "none");
  // Graph slot 1 is the one against players; slot 0 is the one against other AI.
  EXPECT_EQ(bg_weaponDefs[0]->accuracyGraphKnotCount[1], 2);
  // The two rifles share their ammunition.
  EXPECT_EQ(ar->ammoIndex, def("burst_rifle_mp")->ammoIndex);
  CG_ShutdownWeaponDefs();
}

}  // namespace

TEST_F(DefaultArsenal, TheMantleAnimationsBuildTheMantleList) {
  // Forgetting first makes the list checked below the one this call builds. It is forgotten again
  // at the end, before TearDown clears the hunk.
  Mantle_ForgetAnims();
  EXPECT_EQ(fixtures::Printed([] { Mantle_CreateAnims(XModelHunkAlloc); }), "");
  const xanim_list_t *list = Mantle_GetAnims();
  ASSERT_NE(list, nullptr);
  // Entry 0 is left out of the check; the animations start at 1.
  for (uint32_t i = 1; i < list->size; ++i) EXPECT_FALSE(XAnimIsDefault(list->entries[i].parts)) << i;
  Mantle_ForgetAnims();
}

TEST_F(DefaultArsenal, PenetrationTableGivesEverySurfaceADepthThatGrowsWithTheClass) {
  // Cleared so that the flag asserted below can only have been set by this load.
  bg_penetrationTableLoaded = false;
  EXPECT_EQ(fixtures::Printed([] { BG_LoadPenetrationTable(); }), "");
  ASSERT_TRUE(bg_penetrationTableLoaded);
  for (int s = 0; s < BG_SURF_TYPE_COUNT; ++s) EXPECT_EQ(bg_penetrationDepthTable[0][s], 0.0f) << s;
  // Every key of the file reached its column.
  for (int s = 1; s < BG_SURF_TYPE_COUNT; ++s) {
    // The first index is the penetration class and the second the surface. Class 0 is zero
    // throughout, so this check and the next two together demand 0 < class 1 < class 2 < class 3
    // for each surface but 0, the default one.
    EXPECT_GT(bg_penetrationDepthTable[1][s], 0.0f) << BG_GetSurfaceTypeName(s);
    EXPECT_LT(bg_penetrationDepthTable[1][s], bg_penetrationDepthTable[2][s]) << BG_GetSurfaceTypeName(s);
    EXPECT_LT(bg_penetrationDepthTable[2][s], bg_penetrationDepthTable[3][s]) << BG_GetSurfaceTypeName(s);
  }
  bg_penetrationTableLoaded = false;
}
