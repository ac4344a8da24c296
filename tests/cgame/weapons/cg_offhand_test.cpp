// The offhand HUD information: the selected offhand, the flash after a change, the ammunition item
// and when the items draw at all.
#include <cmath>

#include "cgame/hud/hud_public.h"
#include "weapons_support.h"

namespace {

using namespace cgweap;

// Weapon 1 a rifle, 2 a frag grenade, 3 a smoke grenade.
class OffhandHud : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    Weapons({{"rifle_mp", Primary("rifle")},
             {"frag_grenade_mp", Primary("frag", {{"inventoryType", "offhand"}, {"offhandClass", "Frag Grenade"},
                                                   {"weaponType", "grenade"}})},
             {"smoke_grenade_mp", Primary("smoke", {{"inventoryType", "offhand"}, {"offhandClass", "Smoke Grenade"},
                                                     {"weaponType", "grenade"}})}});
    ASSERT_EQ(bg_numWeapons, 3);
  }
};

TEST_F(OffhandHud, TheFlashPulsesFourTimesAndThenStaysSteady) {
  Dvar_SetFloatByName("hud_flash_period_offhand", 0.5f);
  Dvar_SetFloatByName("hud_flash_time_offhand", 2.0f);
  CG_SetOffhandWeapon(2, 0);
  const int changed = cgArray[0].time;
  EXPECT_EQ(cgArray[0].hudShowTimes[HUD_GROUP_OFFHAND], changed);
  int dips = 0;
  float previous = 1.0f;
  bool falling = false;
  for (int t = 0; t <= 3000; t += 10) {
    cgArray[0].time = changed + t;
    const float scale = CG_OffhandFlashScale(0);
    EXPECT_GE(scale, 0.0f);
    EXPECT_LE(scale, 1.0f);
    if (scale < previous) falling = true;
    if (scale > previous && falling) ++dips, falling = false;
    if (t >= 2000) {
      EXPECT_EQ(scale, 1.0f) << t;
    }
    previous = scale;
  }
  EXPECT_EQ(dips, 4);
  cgArray[0].time = changed + 250;
  EXPECT_NEAR(CG_OffhandFlashScale(0), 0.0f, 1e-5f) << "half a period: the darkest";
}

TEST_F(OffhandHud, AmmunitionCountsAndWhenTheItemsDraw) {
  Give(2, 3, 0);
  // No smoke grenade owned: its items draw nothing.
  EXPECT_FALSE(CG_ShouldDrawOffhandHud(0, 2));
  EXPECT_TRUE(CG_ShouldDrawOffhandHud(0, 1));
  EXPECT_EQ(CG_CountOffhandAmmo(0, 1), 3);
  Give(3, 0, 0);
  EXPECT_TRUE(CG_ShouldDrawOffhandHud(0, 2));
  EXPECT_EQ(CG_CountOffhandAmmo(0, 2), 0);
  struct row_t {
    const char *what;
    int eFlags, weapFlags, pmType, weaponstate;
    bool draws;
  };
  const row_t rows[] = {
      {"on foot", 0, 0, 0, 0, true},
      {"in a vehicle", 0x4000, 0, 0, 0, false},
      {"on a turret", 0x100, 0, 0, 0, false},
      {"on a turret holding fire", 0x100, 0, 0, 26, true},
      {"weapons disabled", 0, 0x80, 0, 0, false},
      {"intermission", 0, 0, 8, 0, false},
  };
  for (const row_t &r : rows) {
    Ps().eFlags = r.eFlags;
    Ps().weapFlags = r.weapFlags;
    Ps().pm_type = r.pmType;
    Ps().weaponstate = r.weaponstate;
    EXPECT_EQ(CG_ShouldDrawOffhandHud(0, 1), r.draws) << r.what;
  }
  EXPECT_STREQ(CG_OffhandClassName(2), "WEAPON_SMOKEGRENADE");
  EXPECT_STREQ(CG_OffhandClassName(7), "");
}

TEST_F(OffhandHud, ReselectingTakesTheOwnedWeaponOfTheClass) {
  Give(3, 1, 0);
  CG_SetOffhandWeapon(3, 0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  CG_ReselectOffhand(0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  Ps().weapons[0] = 0;
  CG_ReselectOffhand(0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0);
  // An index past the registry is none.
  CG_SetOffhandWeapon(250, 0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0);
}

}  // namespace

namespace {

using namespace cgweap;

TEST_F(OffhandHud, TheOwnPlayersOffhandEvents) {
  entity_state_t es{};
  es.eventParm = 3;
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, false);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0) << "only in the view owner's form";
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, true);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  // Without preparation effects nothing plays on the view model; an index past the registry is none.
  const int effects = cg_leastFxOnTagCount;
  for (int parm : {2, 200}) {
    es.eventParm = parm;
    for (int event : {EV_PREP_OFFHAND, EV_USE_OFFHAND})
      for (bool viewOwner : {false, true}) CG_OffhandEvent(0, event, &es, viewOwner);
  }
  EXPECT_EQ(cg_leastFxOnTagCount, effects);
  es.eventParm = 250;
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, true);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0);
}

}  // namespace
