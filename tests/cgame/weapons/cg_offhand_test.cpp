// The offhand HUD information: the selected offhand, the flash after a change, the ammunition item
// and when the items draw at all.
#include <cmath>
#include <string>
#include <vector>

#include "cgame/cg_events.h"
#include "cgame/cg_test_aliases.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/gfx_text_fixture.h"
#include "gfx/gfx_public.h"
#include "weapons_support.h"

namespace {

using namespace cgweap;

// Weapon 1 a rifle, 2 a frag grenade, 3 a smoke grenade.
class OffhandHud : public WeaponsTest {
 protected:
  // The list's order gives the weapons their indices 1, 2 and 3, which the tests use as plain
  // numbers; the assertion stops a test at once if the registry holds any other count.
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
  // A 2 s flash with a 0.5 s period makes 2.0 / 0.5 = 4 pulses, the count of dips expected below.
  Dvar_SetFloatByName("hud_flash_period_offhand", 0.5f);
  Dvar_SetFloatByName("hud_flash_time_offhand", 2.0f);
  CG_SetOffhandWeapon(2, 0);
  const int changed = cgArray[0].time;
  // The change stamps the offhand group's show time, and the flash is measured from that stamp.
  EXPECT_EQ(cgArray[0].hudShowTimes[HUD_GROUP_OFFHAND], changed);
  int dips = 0;
  float previous = 1.0f;
  bool falling = false;
  // Steps of 10 ms sample each 500 ms period 50 times. A dip counts when the scale rises after
  // having fallen, and clearing the falling mark then keeps one rise from counting twice.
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
  // Owned with no ammunition still draws and counts 0: owning the weapon decides whether the items
  // draw, not how much is left.
  Give(3, 0, 0);
  EXPECT_TRUE(CG_ShouldDrawOffhandHud(0, 2));
  EXPECT_EQ(CG_CountOffhandAmmo(0, 2), 0);
  struct row_t {
    const char *what;
    int eFlags, weapFlags, pmType, weaponstate;
    bool draws;
  };
  // The first row draws and the others each change what matters. The turret flag 0x100 hides the
  // items, yet with weapon state 26 they draw again.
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
  // A class number without a name gives an empty string rather than null, so the result can be
  // compared or printed directly.
  EXPECT_STREQ(CG_OffhandClassName(7), "");
}

TEST_F(OffhandHud, ReselectingTakesTheOwnedWeaponOfTheClass) {
  Give(3, 1, 0);
  CG_SetOffhandWeapon(3, 0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  CG_ReselectOffhand(0);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  // The ownership bits of all three weapons lie in this first word, so clearing it takes the smoke
  // grenade away and the reselection must fall back to 0.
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
  // The event's parameter carries the weapon index.
  es.eventParm = 3;
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, false);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0) << "only in the view owner's form";
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, true);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 3);
  // Without preparation effects nothing plays on the view model; an index past the registry is none.
  const int effects = cg_leastFxOnTagCount;
  // Index 2 is a registered weapon and 200 lies past the registry of three. Both events run in
  // both forms, so eight calls in all must leave the effect count unchanged.
  for (int parm : {2, 200}) {
    es.eventParm = parm;
    for (int event : {EV_PREP_OFFHAND, EV_USE_OFFHAND})
      for (bool viewOwner : {false, true}) CG_OffhandEvent(0, event, &es, viewOwner);
  }
  EXPECT_EQ(cg_leastFxOnTagCount, effects);
  // The selection is 3 at this point, so the 0 read afterwards shows that an index past the
  // registry clears the choice instead of being ignored.
  es.eventParm = 250;
  CG_OffhandEvent(0, EV_SWITCH_OFFHAND, &es, true);
  EXPECT_EQ(cg_weaponSelects[0].offhandWeapon, 0);
}

TEST_F(OffhandHud, AThrowWithoutAModelIsHeardWhereTheEntitysTrajectoryIs) {
  cgtest::AddTestAlias("frag_throw");
  cgtest::AddTestAlias("frag_throw_plr");
  weapon_def_t *frag = BG_GetWeaponDef(2);
  frag->fireSound = cgtest::FindTestAlias("frag_throw");
  frag->fireSoundPlayer = cgtest::FindTestAlias("frag_throw_plr");
  entity_state_t es{};
  es.number = 5;
  es.eventParm = 2;
  // A stationary trajectory evaluates to its base at any time, so the expected origin does not
  // depend on the clock.
  es.lerp.pos.trType = TR_STATIONARY;
  es.lerp.pos.trBase[0] = 100, es.lerp.pos.trBase[1] = 200, es.lerp.pos.trBase[2] = 300;
  for (bool viewOwner : {false, true}) {
    // Cleared on each pass, so a size of 1 means that this event made exactly one sound. The view
    // owner hears the player alias, others the plain one.
    cg_soundLog.clear();
    CG_OffhandEvent(0, EV_USE_OFFHAND, &es, viewOwner);
    ASSERT_EQ(cg_soundLog.size(), 1u) << viewOwner;
    EXPECT_STREQ(cg_soundLog[0].alias, viewOwner ? "frag_throw_plr" : "frag_throw");
    EXPECT_FLOAT_EQ(cg_soundLog[0].origin[0], 100);
    EXPECT_FLOAT_EQ(cg_soundLog[0].origin[1], 200);
    EXPECT_FLOAT_EQ(cg_soundLog[0].origin[2], 300);
  }
  // The definition lets go of the aliases before their list is cleared, or it would keep pointers
  // to removed entries.
  frag->fireSound = frag->fireSoundPlayer = nullptr;
  cgtest::TestAliases().clear();
}

}  // namespace

namespace {

using namespace cgweap;

// The four offhand items as the HUD's owner draws ask them, read from the renderer's 2-D log.
class OffhandItems : public OffhandHud {
 protected:
  void SetUp() override {
    OffhandHud::SetUp();
    // The icons can be set only after the base SetUp, which registers weapons 2 and 3.
    BG_GetWeaponDef(2)->hudIcon = R_MaterialForHandle(R_RegisterMaterialHandle("frag_icon"));
    BG_GetWeaponDef(3)->hudIcon = R_MaterialForHandle(R_RegisterMaterialHandle("smoke_icon"));
    Dvar_SetFloatByName("hud_flash_period_offhand", 0.5f);
    Dvar_SetFloatByName("hud_flash_time_offhand", 2.0f);
    // The HUD draws: its dvars (no fade of the offhand items), a visible HUD and a screen.
    CG_RegisterHudDvars();
    Dvar_RegisterBool("cg_draw2D", true, 0, "Draw 2D screen elements");
    cgArray[0].hudVisible = 1;
    ScreenPlace_SetupView(640, 480);
    R_Set2DCallLog(true);
  }
  void TearDown() override {
    // Logging stops before the base fixture takes the rest down, so it does not carry on into
    // later tests.
    R_Set2DCallLog(false);
    OffhandHud::TearDown();
  }
  // All four owner draws share one signature, so the tests pass the function itself. The log is
  // cleared right before the draw, and the returned commands are that draw's alone.
  std::vector<r_2d_command_t> Run(void (*draw)(const cg_owner_draw_t &, int), int offhandClass) {
    cg_owner_draw_t r{};
    r.localClientNum = 0;
    r.x = 10, r.y = 20, r.w = 30, r.h = 40;
    r.font = &font_.font;
    r.scale = 0.25f;
    r.color = color_;
    r.material = R_MaterialForHandle(R_RegisterMaterialHandle("highlight"));
    R_Clear2DCallLog();
    draw(r, offhandClass);
    return R_2DCallLog();
  }
  // The change (and so the flash) was `ago` ms before now.
  void ChangedAgo(int ago) { cgArray[0].hudShowTimes[HUD_GROUP_OFFHAND] = cgArray[0].time - ago; }
  float color_[4] = {0.5f, 0.6f, 0.7f, 0.8f};
  TestFont font_{nullptr};
};

TEST_F(OffhandItems, IconHighlightCountAndNameOfTheClass) {
  Give(2, 3, 0);
  Give(3, 0, 0);
  CG_SetOffhandWeapon(2, 0);
  // 5000 ms is well past the 2 s flash, so the colours and alpha read below are the steady ones,
  // such as the 0.8 from color_.
  ChangedAgo(5000);
  std::vector<r_2d_command_t> cmds = Run(CG_DrawOffHandIcon, 1);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].material, "frag_icon");
  EXPECT_FLOAT_EQ(cmds[0].color[3], 0.8f);
  cmds = Run(CG_DrawOffHandHighlight, 1);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].material, "highlight");
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0.5f);
  cmds = Run(CG_DrawOffHandAmmo, 1);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].text, "3");
  ASSERT_EQ(Run(CG_DrawOffHandName, 1).size(), 1u);
  // The smoke grenade is owned without ammunition: its count is 0 in red-orange; it is not the
  // selected class, so it has no highlight.
  EXPECT_EQ(Run(CG_DrawOffHandIcon, 2).at(0).material, "smoke_icon");
  cmds = Run(CG_DrawOffHandAmmo, 2);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_EQ(cmds[0].text, "0");
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0.89f);
  EXPECT_FLOAT_EQ(cmds[0].color[1], 0.18f);
  EXPECT_FLOAT_EQ(cmds[0].color[2], 0.01f);
  EXPECT_TRUE(Run(CG_DrawOffHandHighlight, 2).empty());
  // The selected class without ammunition: its highlight turns red-orange.
  Ps().ammoclip[BG_GetWeaponDef(2)->clipIndex] = 0;
  cmds = Run(CG_DrawOffHandHighlight, 1);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[0], 0.89f);
}

TEST_F(OffhandItems, TheHighlightFlashesAfterAChangeAndNothingDrawsWhereTheItemsMayNot) {
  Give(2, 3, 0);
  CG_SetOffhandWeapon(2, 0);
  struct row_t {
    int ago;
    float alpha;  // of the highlight; 0: not drawn
  };
  // Within the 500 ms period, 125 ms is halfway down and gives 0.8 * 0.5 = 0.4, 250 ms is the
  // darkest point, and 500 ms is full again. 2100 ms lies after the flash.
  const row_t rows[] = {{0, 0.8f}, {125, 0.4f}, {250, 0.0f}, {500, 0.8f}, {2100, 0.8f}};
  for (const row_t &r : rows) {
    ChangedAgo(r.ago);
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawOffHandHighlight, 1);
    // At zero alpha the highlight issues no draw command at all, so there is no colour to check.
    if (r.alpha == 0.0f) {
      EXPECT_TRUE(cmds.empty()) << r.ago;
      continue;
    }
    ASSERT_EQ(cmds.size(), 1u) << r.ago;
    EXPECT_NEAR(cmds[0].color[3], r.alpha, 1e-4f) << r.ago;
  }
  // No smoke grenade owned; in a vehicle none of the items.
  for (auto draw : {CG_DrawOffHandIcon, CG_DrawOffHandHighlight, CG_DrawOffHandAmmo, CG_DrawOffHandName})
    EXPECT_TRUE(Run(draw, 2).empty());
  // Class 1 is owned and loaded, so only the vehicle flag can keep its items from drawing.
  Ps().eFlags = 0x4000;
  for (auto draw : {CG_DrawOffHandIcon, CG_DrawOffHandHighlight, CG_DrawOffHandAmmo, CG_DrawOffHandName})
    EXPECT_TRUE(Run(draw, 1).empty());
}

}  // namespace
