// Weapon registration on the client: the registered-weapons configstring, the server's weapon list
// and each weapon's client record.
#include "fixtures/drop_error.h"
#include "weapons_support.h"

namespace {

using namespace cgweap;

class WeaponRegister : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    vkfixture::ClientRecordsReset();
  }
  void TearDown() override {
    vkfixture::ClientSetConfigStrings({});
    WeaponsTest::TearDown();
  }
};

TEST_F(WeaponRegister, TheBitsConfigstringRegistersExistingWeaponsOnly) {
  // Loaded without registering: the client's record waits for the bits.
  for (const char *name : {"one_mp", "two_mp", "three_mp", "four_mp"}) {
    files_.Weapon(name, Primary(name));
    BG_GetWeaponIndexForName(name, nullptr);
  }
  ASSERT_EQ(bg_numWeapons, 4);
  struct row_t {
    std::string bits;
    std::vector<int> registered;
  };
  const row_t rows[] = {
      {"f", {1, 2, 3}},           // bit 0 of digit 0 is weapon 0, never registered
      {"0", {}},
      {"02", {}},                 // weapon 5 does not exist
      {"01", {4}},
      {"a", {1, 3}},
      {"z", {}},                  // not a digit
      {std::string(400, 'f'), {1, 2, 3, 4}},  // cut at 264 bytes, past the registry ignored
  };
  for (const row_t &r : rows) {
    memset(cg_weaponInfos, 0, sizeof(cg_weaponInfos));
    vkfixture::ClientSetConfigStrings({{CS_ITEMS, r.bits}});
    CG_RegisterWeapons(0);
    std::vector<int> registered;
    for (int i = 0; i < MAX_WEAPONS; ++i)
      if (CG_IsWeaponRegistered(i)) registered.push_back(i);
    EXPECT_EQ(registered, r.registered) << r.bits.substr(0, 8);
  }
}

TEST_F(WeaponRegister, ARecordHoldsTheNamesAndIconAndAViewModelOnlyWithHands) {
  files_.Weapon("plain_mp", Primary("plain", {{"displayName", "WEAPON_NO_SUCH_NAME"}, {"modeName", "MODE"}}));
  const int plain = BG_GetWeaponIndexForName("plain_mp", CG_RegisterWeapon);
  ASSERT_GT(plain, 0);
  const weapon_info_t &info = cg_weaponInfos[plain];
  EXPECT_TRUE(info.registered);
  EXPECT_EQ(info.def, BG_GetWeaponDef(plain));
  EXPECT_STREQ(info.displayName, "WEAPON_NO_SUCH_NAME") << "an untranslated name is shown as it is";
  EXPECT_STREQ(info.modeName, "MODE");
  EXPECT_STREQ(info.aiOverlayDescription, "");
  EXPECT_EQ(info.hudIcon, BG_GetWeaponDef(plain)->hudIcon);
  EXPECT_FALSE(info.hasViewModel) << "no hand model";
  EXPECT_FALSE(CG_IsWeaponRegistered(0));
  CG_RegisterWeapon(0);
  CG_RegisterWeapon(999);
  EXPECT_FALSE(CG_IsWeaponRegistered(0));
}

TEST_F(WeaponRegister, TheWeaponListRegistersInTheServersOrder) {
  for (const char *name : {"a_mp", "b_mp"}) files_.Weapon(name, Primary(name));
  vkfixture::ClientSetConfigStrings({{CS_WEAPONFILES, "a_mp b_mp"}});
  CG_ParseWeaponList(0);
  EXPECT_EQ(BG_FindWeaponIndexForName("a_mp"), 1);
  EXPECT_EQ(BG_FindWeaponIndexForName("b_mp"), 2);
  EXPECT_TRUE(CG_IsWeaponRegistered(2));
  // A list whose order differs from what the client holds ends the connection.
  vkfixture::ClientSetConfigStrings({{CS_WEAPONFILES, "b_mp a_mp"}});
  EXPECT_EQ(DropError([] { CG_ParseWeaponList(0); }), "\x15Weapon index mismatch for 'b_mp'");
}

}  // namespace
