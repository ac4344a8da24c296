// The weapon, stance and sprint owner-draws: the clip and stock counter, the weapon name and its
// backdrop over time, the heat meters, the vehicle reload icon and bar, the stance hints and the
// prone-blocked message, and the sprint meter's colours.
#include <gmock/gmock.h>

#include <cfloat>
#include <cmath>
#include <set>
#include <string>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"

using testing::ElementsAre;

namespace {

constexpr int kRifle = 1;
constexpr int kNow = 100000;

std::set<std::string> g_bound;  // commands with a key bound, for the bindings hook

class WeaponHud : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterBool("cg_hudStanceHintPrints", false, 0, "HUD stance hint prints");
    Dvar_RegisterFloat("cg_hudProneY", -160, -10000, 10000, 0, "HUD prone Y");
    Dvar_RegisterColor("cg_hudStanceFlash", 1, 1, 1, 1, 0, "The background color of the flash");
    // The stance and sprint groups always shown.
    SetFloat("hud_fade_stance", 0);
    SetFloat("hud_fade_sprint", 0);
    savedWeapons_ = bg_numWeapons;
    savedDef_ = bg_weaponDefs[kRifle];
    savedClient_ = uiClient;
    glyphs_ = hudtest::EightPixelGlyphs();  // 8 pixels a letter: 6 units at scale 0.25 on a 16-pixel font
    font_ = {"weapon", 16, 96, nullptr, nullptr, glyphs_.data()};
    rifle_ = {};
    rifle_.internalName = "rifle_mp";
    rifle_.displayName = "Rifle";
    rifle_.clipIndex = 1;
    rifle_.ammoIndex = 1;
    rifle_.clipSize = 30;
    rifle_.maxAmmo = 120;
    rifle_.lowAmmoWarningThreshold = 0.2f;
    rifle_.sprintDurationScale = 1;
    bg_weaponDefs[kRifle] = &rifle_;
    bg_numWeapons = 1;
    Cg().time = kNow;
    Cg().weaponSelect = kRifle;
    Ps().otherFlags = 0x4;
    player_state_t &ps = Pps();
    ps.weapons[0] = 1 << kRifle;
    ps.weapon = kRifle;
    ps.ammoclip[kRifle] = 25;
    ps.ammo[kRifle] = 90;
    cg_weaponHudStates[0] = {};
    cg_weaponHudStates[0].lastWeaponSelect = kRifle;
    g_bound.clear();
    uiClient.findKeysBoundToCommand = [](int, const char *command, int keys[2], bool) {
      if (!g_bound.count(command)) return 0;
      keys[0] = 'k';
      return 1;
    };
    uiClient.keyNumberToName = [](int, bool) -> const char * { return "K"; };
  }
  void TearDown() override {
    bg_numWeapons = savedWeapons_;
    bg_weaponDefs[kRifle] = savedDef_;
    uiClient = savedClient_;
    cg_weaponHudStates[0] = {};
    g_bound.clear();
    HudTest::TearDown();
  }
  static player_state_t &Pps() { return cgArray[0].predictedPlayerState; }
  cg_owner_draw_t Request() {
    cg_owner_draw_t r{};
    r.x = 100;
    r.y = 200;
    r.w = 60;
    r.h = 20;
    r.horzAlign = 1;
    r.vertAlign = 1;
    r.font = &font_;
    r.scale = scale_;
    r.color = color_;
    r.material = R_MaterialForHandle(R_RegisterMaterialHandle("item_material"));
    return r;
  }
  template <typename Draw>
  std::vector<r_2d_command_t> Run(Draw draw, int arg = -1) {
    R_Clear2DCallLog();
    draw(Request(), arg);
    return R_2DCallLog();
  }
  static std::vector<std::string> Texts(const std::vector<r_2d_command_t> &cmds) {
    std::vector<std::string> texts;
    for (const r_2d_command_t &c : cmds)
      if (c.kind == R_2D_TEXT) texts.push_back(c.text);
    return texts;
  }

  weapon_def_t rifle_{};
  float scale_ = 0.25f;  // the menu item's text scale
  float color_[4] = {1, 1, 1, 1};
  font_t font_{};

 private:
  int savedWeapons_ = 0;
  weapon_def_t *savedDef_ = nullptr;
  ui_client_services_t savedClient_{};
  std::vector<uint8_t> glyphs_;
};

TEST_F(WeaponHud, ClipAndStockPlacesAndLimitsItsNumbers) {
  std::vector<r_2d_command_t> cmds = Run(CG_DrawAmmoClipAndStock);
  ASSERT_THAT(Texts(cmds), ElementsAre("25", " 90", "|"));
  EXPECT_FLOAT_EQ(cmds[0].x, 100);
  EXPECT_FLOAT_EQ(cmds[1].x, 160 - 18);
  EXPECT_FLOAT_EQ(cmds[2].x, 100 + (60 - 6) * 0.5f - 5);
  Pps().ammo[kRifle] = 1500;
  EXPECT_THAT(Texts(Run(CG_DrawAmmoClipAndStock)), ElementsAre("25", "999", "|"));
  // A negative clip: the stock alone, centred.
  Pps().ammoclip[kRifle] = -1;
  cmds = Run(CG_DrawAmmoClipAndStock);
  ASSERT_THAT(Texts(cmds), ElementsAre("999"));
  EXPECT_FLOAT_EQ(cmds[0].x, 100 + (60 - 18) * 0.5f);
  // A low clip is drawn again in red.
  Pps().ammoclip[kRifle] = 2;
  Pps().ammo[kRifle] = 90;
  cmds = Run(CG_DrawAmmoClipAndStock);
  ASSERT_THAT(Texts(cmds), ElementsAre(" 2", " 2", " 90", "|"));
  EXPECT_FLOAT_EQ(cmds[1].color[0], 0.89f);
  // No weapon, or weapons the registry does not hold: nothing.
  for (int weapon : {0, 7, -3}) {
    Pps().weapon = weapon;
    Cg().weaponSelect = weapon;
    EXPECT_TRUE(Run(CG_DrawAmmoClipAndStock).empty()) << weapon;
  }
}

TEST_F(WeaponHud, TheWeaponNameFadesWhileItsBackdropStays) {
  rifle_.modeName = "Auto";
  Cg().weaponSelect = 0;
  Run(CG_DrawWeaponNameText);  // the change from the rifle is seen now
  Cg().weaponSelect = kRifle;
  struct row_t {
    int after;
    float alpha;  // 0: not drawn
  };
  const row_t rows[] = {{0, 1}, {1000, 1}, {1450, 350.0f / 700.0f}, {1799, 1.0f / 700.0f}, {1800, 0}, {5000, 0}};
  for (const row_t &r : rows) {
    Cg().time = kNow + r.after;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawWeaponNameText);
    if (r.after == 0) continue;  // the frame that sees the change
    if (r.alpha == 0) {
      EXPECT_TRUE(cmds.empty()) << r.after;
    } else {
      ASSERT_EQ(cmds.size(), 1u) << r.after;
      EXPECT_EQ(cmds[0].text, "Rifle / Auto");
      EXPECT_NEAR(cmds[0].color[3], r.alpha, 1e-4f) << r.after;
      EXPECT_FLOAT_EQ(cmds[0].x, 160 - 12 * 6 - 28);
    }
    const std::vector<r_2d_command_t> back = Run(CG_DrawWeaponNameBackground);
    ASSERT_EQ(back.size(), 1u) << r.after;
    EXPECT_FLOAT_EQ(back[0].color[3], 1) << r.after;
    EXPECT_FLOAT_EQ(back[0].w, 12 * 6 + 36);
  }
}

TEST_F(WeaponHud, HeatMeters) {
  rifle_.hudIcon = R_MaterialForHandle(R_RegisterMaterialHandle("rifle_icon"));
  EXPECT_TRUE(Run(CG_DrawWeaponHeat, 0).empty());  // not an overheating weapon
  rifle_.overheatWeapon = 1;
  ASSERT_EQ(Run(CG_DrawWeaponHeat, 0).size(), 1u);  // cold: the icon only
  EXPECT_TRUE(Run(CG_DrawWeaponHeat, 1).empty());   // not in a vehicle's seat
  Pps().overheat[kRifle] = 1;
  std::vector<r_2d_command_t> cmds = Run(CG_DrawWeaponHeat, 0);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_FLOAT_EQ(cmds[1].w, 60 * 1.01f);
  EXPECT_FLOAT_EQ(cmds[1].color[0], 0.89f);
  Pps().overheat[kRifle] = 0;
  Pps().heatpercent[kRifle] = 50;
  cmds = Run(CG_DrawWeaponHeat, 0);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_FLOAT_EQ(cmds[1].w, 30);
  EXPECT_FLOAT_EQ(cmds[1].s1, 0.5f);
  EXPECT_FLOAT_EQ(cmds[1].color[3], 1);
  // The gunner's seat takes the other number.
  Pps().eFlags = 0x4000;
  Pps().vehiclePos = 1;
  EXPECT_TRUE(Run(CG_DrawWeaponHeat, 0).empty());
  EXPECT_EQ(Run(CG_DrawWeaponHeat, 1).size(), 2u);
}

TEST_F(WeaponHud, VehicleReloadWithoutAReloadTime) {
  EXPECT_TRUE(Run(CG_DrawVehicleReloadBar).empty());  // not driving
  Pps().eFlags = 0x4000;
  Pps().vehiclePos = 0;
  rifle_.fireTime = 0;
  EXPECT_TRUE(Run(CG_DrawVehicleReloadIcon).empty());
  std::vector<r_2d_command_t> cmds = Run(CG_DrawVehicleReloadBar);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].w, 60);
  // Reloading: the icon shows and the bar grows.
  rifle_.fireTime = 1000;
  cg_weaponHudStates[0].vehicleLastFireTime = kNow - 250;
  EXPECT_EQ(Run(CG_DrawVehicleReloadIcon).size(), 1u);
  cmds = Run(CG_DrawVehicleReloadBar);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].w, 15);
  cg_weaponHudStates[0].vehicleLastFireTime = kNow;
  EXPECT_TRUE(Run(CG_DrawVehicleReloadBar).empty());  // a fraction of 0
}

// A reduction setting that takes the reload past the int's range holds it at the int's end: the
// conversion was undefined, and wrapped to a reload below zero that drew none.
TEST_F(WeaponHud, AVehicleReloadPastTheIntsRangeStillShows) {
  if (!Dvar_FindVar("perk_vehicleReloadReduction"))
    Dvar_RegisterFloat("perk_vehicleReloadReduction", 0.7f, 0, FLT_MAX, 0, "Vehicle reload reduction");
  Pps().eFlags = 0x4000;
  Pps().vehiclePos = 0;
  Pps().perks = 1 << 27;
  rifle_.fireTime = 1000;
  cg_weaponHudStates[0].vehicleLastFireTime = kNow - 250;
  for (float reduction : {1e7f, 1e30f, FLT_MAX}) {
    SetFloat("perk_vehicleReloadReduction", reduction);
    EXPECT_EQ(Run(CG_DrawVehicleReloadIcon).size(), 1u) << reduction;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawVehicleReloadBar);
    ASSERT_EQ(cmds.size(), 1u) << reduction;
    EXPECT_LT(cmds[0].w, 0.01f) << reduction;
  }
  Pps().perks = 0;
}

// A menu item's text scale past the int's range once it is cut: the stance hints stand one below
// the other and the stock stands left of the item's right edge (the cut was undefined and wrapped
// the line height and the text width below zero).
TEST_F(WeaponHud, AHugeTextScaleKeepsTheLinesInOrder) {
  scale_ = 1e9f;
  Dvar_SetBool(Dvar_FindVar("cg_hudStanceHintPrints"), true);
  Run(CG_DrawPlayerStance);
  Pps().pm_flags = 0x2;
  g_bound = {"+gostand", "goprone"};
  std::vector<r_2d_command_t> cmds = Run(CG_DrawPlayerStance);
  ASSERT_THAT(Texts(cmds), ElementsAre("PLATFORM_STANCEHINT_STAND", "PLATFORM_STANCEHINT_PRONE"));
  EXPECT_GT(cmds[1].y, cmds[0].y);
  Dvar_SetBool(Dvar_FindVar("cg_hudStanceHintPrints"), false);
  cmds = Run(CG_DrawAmmoClipAndStock);
  ASSERT_THAT(Texts(cmds), ElementsAre("25", " 90", "|"));
  EXPECT_LT(cmds[1].x, 160);
}

TEST_F(WeaponHud, StanceHintsFollowTheBoundKeys) {
  Dvar_SetBool(Dvar_FindVar("cg_hudStanceHintPrints"), true);
  // Standing, then crouched: the change starts the hints.
  Run(CG_DrawPlayerStance);
  Pps().pm_flags = 0x2;
  g_bound = {"+gostand", "goprone"};
  std::vector<std::string> texts = Texts(Run(CG_DrawPlayerStance));
  ASSERT_THAT(texts, ElementsAre("PLATFORM_STANCEHINT_STAND", "PLATFORM_STANCEHINT_PRONE"));
  std::vector<r_2d_command_t> cmds = Run(CG_DrawPlayerStance);
  const float h = 12;  // integer part of 0.25 x 48
  EXPECT_FLOAT_EQ(cmds[0].x, 160);
  EXPECT_FLOAT_EQ(cmds[0].y, 200 + 10 - 1.5f);
  EXPECT_FLOAT_EQ(cmds[1].y, 200 + 10 - 1.5f + h + 1.5f);
  EXPECT_EQ(cmds.back().material, "stance_flash");
  // One bound command: the one line moves down by half a line.
  g_bound = {"lowerstance"};
  cmds = Run(CG_DrawPlayerStance);
  ASSERT_THAT(Texts(cmds), ElementsAre("PLATFORM_STANCEHINT_PRONE"));
  EXPECT_FLOAT_EQ(cmds[0].y, 200 + 10 - 1.5f + h * 0.5f);
  // No key bound to any listed command: no hint.
  g_bound.clear();
  EXPECT_TRUE(Texts(Run(CG_DrawPlayerStance)).empty());
  // The hints end 3000 ms after the change.
  g_bound = {"+gostand"};
  Cg().time = kNow + 3000;
  EXPECT_TRUE(Texts(Run(CG_DrawPlayerStance)).empty());
  // The icon names the stance.
  Dvar_SetBool(Dvar_FindVar("cg_hudStanceHintPrints"), false);
  struct row_t {
    int flags, water;
    const char *icon;
  };
  for (const row_t &r : {row_t{0, 0, "stance_stand"}, row_t{1, 0, "stance_prone"}, row_t{2, 3, "stance_crouch"},
                         row_t{0, 3, "stance_swim"}}) {
    Pps().pm_flags = r.flags;
    Pps().waterLevel = r.water;
    Cg().time += 5000;
    EXPECT_EQ(Run(CG_DrawPlayerStance).front().material, r.icon) << r.flags << " " << r.water;
  }
}

TEST_F(WeaponHud, ProneBlockedShowsItsTimeAndIsNotExtended) {
  Pps().pm_flags = 0x1000;
  std::vector<std::string> texts = Texts(Run(CG_DrawPlayerStance));
  EXPECT_THAT(texts, ElementsAre("CGAME_PRONE_BLOCKED"));
  Cg().time = kNow + 1000;  // still blocked: the end stays
  EXPECT_EQ(Texts(Run(CG_DrawPlayerStance)).size(), 1u);
  Pps().pm_flags = 0;
  Cg().time = kNow + 1499;
  EXPECT_EQ(Texts(Run(CG_DrawPlayerStance)).size(), 1u);
  Cg().time = kNow + 1500;
  EXPECT_TRUE(Texts(Run(CG_DrawPlayerStance)).empty());
  // A weapon that blocks prone names itself.
  rifle_.blocksProne = 1;
  Pps().pm_flags = 0x1000;
  EXPECT_THAT(Texts(Run(CG_DrawPlayerStance)), ElementsAre("CGAME_PRONE_BLOCKED_WEAPON"));
}

TEST_F(WeaponHud, SprintMeterColours) {
  const float full[4] = {0.8f, 0.8f, 0.8f, 0.8f}, empty[4] = {0.7f, 0.5f, 0.2f, 0.8f},
              disabled[4] = {0.8f, 0.1f, 0.1f, 0.2f};
  float color[4] = {0, 0, 0, 0.5f};
  sprint_state_t &s = Pps().sprintState;
  s.sprintStartMaxLength = 4000;
  CG_GetSprintMeterColor(0, color);  // a whole sprint left: full
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(color[i], full[i]);
  s.sprintStartMaxLength = 1000;
  s.lastSprintStart = 1000;
  s.lastSprintEnd = 3000;
  CG_GetSprintMeterColor(0, color);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(color[i], disabled[i]) << i;
  s.sprintStartMaxLength = 4000;
  CG_GetSprintMeterColor(0, color);  // half of the 4000 ms left
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(color[i], (empty[i] + full[i]) * 0.5f, 1e-5f) << i;
  Pps().pm_type = 8;
  color[3] = 0.5f;
  CG_GetSprintMeterColor(0, color);
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(color[i], full[i]);
  EXPECT_FLOAT_EQ(color[3], 0.5f);
  // The meter: the left fraction of the white material.
  Pps().pm_type = 0;
  s = {};
  std::vector<r_2d_command_t> cmds = Run(CG_DrawSprintMeter);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].w, 60);
  EXPECT_EQ(Run(CG_DrawSprintMeterBackground).size(), 1u);
}

}  // namespace
