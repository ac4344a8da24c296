// The weapon registry over fast files: "none" and the weapons are assets of the loaded zones, the
// anim types a raw file, a missing weapon registers nothing, and a rebuild after a zone load keeps
// the numbers.
#include <cstring>

#include "bgame/bgame_public.h"
#include "fixtures/db_fixture.h"
#include "zonewriter/zone_writer_weapon.h"

using namespace zonewriter;

namespace {
constexpr int kWeapon = 24;

class WeaponZoneTest : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    const dvar_t *dvar = Dvar_FindVar("useFastFile");
    wasFastFile_ = !dvar || dvar->current.enabled;  // restored after: other tests read it
    if (!dvar) Dvar_RegisterBool("useFastFile", true, DVAR_INIT, "Load from fast files");
    Dvar_SetBoolByName("useFastFile", true);
    Hunk_Init();  // the anim type names are copied to permanent memory
    bg_numWeapons = 0;
  }
  void TearDown() override {
    Dvar_SetBoolByName("useFastFile", wasFastFile_);
    bg_numWeapons = 0;
    bg_weaponDefsOwner = WEAPDEFS_OWNER_NONE;
    bg_weaponDefs[0] = nullptr;
    Hunk_Clear();
    DatabaseTest::TearDown();
  }
  bool wasFastFile_ = true;
};

WeaponDesc Weapon(const std::string &name, const std::string &ammo, const std::string &alt = "") {
  WeaponDesc d;
  d.name = name;
  d.strings = {{1008, ammo}, {1016, ammo + "_clip"}};
  if (!alt.empty()) d.strings[1592] = alt;
  d.words = {{1032, 30}};  // clipSize
  return d;
}

TEST_F(WeaponZoneTest, TheRegistryReadsZoneAssetsAndKeepsNumbersAcrossARebuild) {
  ZoneWriter w;
  w.AddScriptString("");
  w.AddRawFile("mp/playeranimtypes.txt", "default rifle briefcase\n");
  for (const WeaponDesc &d :
       {Weapon("none", ""), Weapon("defaultweapon_mp", "default"), Weapon("zr_a_mp", "zammo", "zr_b_mp"),
        Weapon("zr_b_mp", "zammo", "zr_a_mp"), Weapon("zr_c_mp", "other")})
    w.AddAsset(kWeapon, [d](StreamWriter &s) { WriteWeapon(s, d); });
  ASSERT_EQ(LoadDirect(w.Build()), "");

  BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_CLIENT, nullptr, false);
  ASSERT_TRUE(bg_weaponDefs[0]);
  EXPECT_EQ(bg_weaponDefs[0], DB_FindXAssetHeader(ASSET_TYPE_WEAPON, "none", false, 0).weapon);
  EXPECT_EQ(bg_numPlayerAnimTypes, 3);
  EXPECT_EQ(bg_briefcaseAnimType, 2);

  EXPECT_EQ(BG_GetWeaponIndexForName("zr_a_mp", nullptr), 1);
  EXPECT_EQ(bg_numWeapons, 2);  // with its alternate
  EXPECT_EQ(BG_GetWeaponIndexForName("zr_c_mp", nullptr), 3);
  EXPECT_EQ(BG_GetWeaponIndexForName("zr_missing_mp", nullptr), 0);
  EXPECT_EQ(bg_numWeapons, 3);
  const int ammo[3] = {bg_weaponDefs[1]->ammoIndex, bg_weaponDefs[2]->ammoIndex, bg_weaponDefs[3]->ammoIndex};
  EXPECT_EQ(ammo[0], 1);
  EXPECT_EQ(ammo[1], 1);
  EXPECT_EQ(ammo[2], 2);
  const int clip = bg_weaponDefs[3]->clipIndex;

  // The asset database rebuilds the tables after zones load: the numbers stay.
  BG_RebuildWeaponAmmoTables();
  EXPECT_EQ(bg_weaponDefs[2]->ammoIndex, 1);
  EXPECT_EQ(bg_weaponDefs[3]->ammoIndex, 2);
  EXPECT_EQ(bg_weaponDefs[3]->clipIndex, clip);
  EXPECT_EQ(bg_numAmmoTypes, 3);
  BG_ShutdownWeaponDefs(WEAPDEFS_OWNER_CLIENT);
  EXPECT_EQ(bg_numWeapons, 0);
  UnloadDirect();
}

}  // namespace
