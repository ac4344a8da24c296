// The view model's animation choice and rate.
#include "weapons_support.h"

namespace {

using namespace cgweap;

class ViewModelAnims : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    BG_RegisterPerkDvars();
    Weapons({{"plain_mp", Primary("plain", {{"idleAnim", "vm_idle"}, {"reloadTime", "0"}})},
             {"sprinter_mp", Primary("sprinter", {{"idleAnim", "vm_idle"}, {"sprintInAnim", "vm_sprint_in"},
                                                  {"sprintOutAnim", "vm_sprint_out"}})},
             {"looper_mp", Primary("looper", {{"idleAnim", "vm_idle"}, {"sprintLoopAnim", "vm_sprint_loop"}})}});
    ASSERT_EQ(bg_numWeapons, 3);
    Give(1);
    Give(2);
    Give(3);
  }
  const weapon_def_t *Def(int w) { return BG_GetWeaponDef(w); }
};

TEST_F(ViewModelAnims, WeaponAnimationsToEntries) {
  struct row_t {
    int weapon;
    int weapAnim;
    int clip;
    int entry;
  };
  const row_t rows[] = {
      {1, 0, 10, 1},  {1, 1, 0, 2},     {1, 2, 10, 3},   {1, 3, 10, 5},  {1, 5, 10, 30}, {1, 8, 10, 7},
      {1, 10, 10, 15}, {1, 11, 10, 13}, {1, 13, 10, 9},  {1, 17, 10, 17}, {1, 18, 10, 16}, {1, 22, 10, 20},
      {1, 26, 10, 4}, {1, 31, 10, 26},  {1, 0x200 | 13, 10, 9},  // the toggle bit does not count
      {1, 23, 10, -1},  // no sprint-in animation: no change
      {1, 24, 10, 1},   // no sprint-in animation: the idle
      {1, 24, 0, 2},    // ... the empty idle with an empty clip
      {3, 24, 10, 1},   // a sprint loop without sprint-in still shows the idle
      {1, 25, 10, -1},
      {2, 23, 10, 22},  {2, 24, 10, 23}, {2, 25, 10, 24},
      {1, 40, 10, 1},   // unknown: the idle
  };
  for (const row_t &r : rows) {
    Ps().ammoclip[Def(r.weapon)->clipIndex] = r.clip;
    EXPECT_EQ(CG_ViewModelEntryForWeapAnim(Ps(), Def(r.weapon), r.weapAnim), r.entry)
        << "weapon " << r.weapon << " weapAnim " << r.weapAnim;
  }
}

TEST_F(ViewModelAnims, RatesFollowTheTimingKeysAndPerks) {
  const weapon_def_t *sprinter = Def(2);
  // 1 s of reload animation over a 2 s reload plays at half speed; entries without a key at 1.
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), sprinter, 9, 1000), 1000.0f / sprinter->reloadTime);
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), sprinter, 3, 1000), 1.0f);
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), Def(1), 9, 1000), 0.0f) << "reloadTime 0 freezes the reload";
  const int fastReload = BG_GetPerkIndexForName("specialty_fastreload");
  ASSERT_GE(fastReload, 0);
  Ps().perks = 1 << fastReload;
  Ps().weaponstate = 7;
  Dvar_SetFloatByName("perk_weapReloadMultiplier", 0.5f);
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), sprinter, 9, 1000), 2.0f * 1000.0f / sprinter->reloadTime);
  Dvar_SetFloatByName("perk_weapReloadMultiplier", 0.0f);
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), sprinter, 9, 1000), 1000.0f);
  Dvar_SetFloatByName("perk_weapReloadMultiplier", 0.5f);
  Ps().weaponstate = 0;
  EXPECT_FLOAT_EQ(CG_ViewModelAnimRate(Ps(), sprinter, 9, 1000), 1000.0f / sprinter->reloadTime) << "not reloading";
}

}  // namespace
