// The weapon corner: the counter's weapon and its warnings, the clip graphic's cartridges and
// rows, the low-ammo texts, the ammo icon, and the action slots' icons, counts and arrows.
#include <gmock/gmock.h>

#include <climits>

#include "cgame/hud/hud_fixture.h"
#include "cgame/hud/hud_test_font.h"
#include "fixtures/print_capture.h"

// The shared rules' clip-size scale, which the clip graphic reads through the rules.
extern const dvar_t *player_clipSizeMultiplier;

namespace {

// These numbers index defs_, bg_weaponDefs and, since SetUp gives each weapon a clipIndex and
// ammoIndex equal to its number, the player state's ammoclip and ammo as well. The fixture's loops
// start at 1 because 0 stands for no weapon.
constexpr int kRifle = 1;
constexpr int kAlt = 2;
constexpr int kLauncher = 3;

// Swaps the global weapon table for three definitions held in the fixture, so that a test can
// change a weapon's fields and draw at once. GoogleTest builds a new fixture for each test, so
// changes to defs_ don't carry over, but the globals would, which is why SetUp saves them and
// TearDown puts them back.
class AmmoHud : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    savedWeapons_ = bg_numWeapons;
    for (int i = 0; i < 4; ++i) savedDefs_[i] = bg_weaponDefs[i];
    savedMultiplier_ = player_clipSizeMultiplier;
    // The pointer is kept in the rules' own global, so a test that calls Dvar_SetFloat on it
    // changes the scale that the draws read. At 1 the clip sizes below count as they stand.
    player_clipSizeMultiplier = Dvar_RegisterFloat("player_clipSizeMultiplier", 1, 0, 100, 0, "clip size scale");
    glyphs_ = hudtest::EightPixelGlyphs();
    font_ = {"ammo", 16, 96, nullptr, nullptr, glyphs_.data()};
    for (int i = 1; i <= 3; ++i) {
      defs_[i] = {};
      defs_[i].internalName = kNames[i];
      defs_[i].clipIndex = i;
      defs_[i].ammoIndex = i;
      defs_[i].clipSize = 30;
      defs_[i].maxAmmo = 120;
      // A fifth of the clip: with 30 cartridges the mark is at 6, so the warning test's clip of 3
      // is low and its clip of 20 is not.
      defs_[i].lowAmmoWarningThreshold = 0.2f;
      defs_[i].ammoCounterClip = 1;
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = 3;
    player_state_t &ps = Cg().predictedPlayerState;
    // Ownership is one bit per weapon number: 1 << 1 marks the rifle alone. The action slot test
    // relies on the launcher's bit being clear at the start.
    ps.weapons[0] = 1 << kRifle;
    ps.weapon = kRifle;
    Cg().weaponSelect = kRifle;
    ps.ammoclip[kRifle] = 30;
    ps.ammo[kRifle] = 90;
  }
  void TearDown() override {
    // The table points into defs_, which is destroyed with the fixture, so the old pointers must
    // go back before the test object is gone.
    bg_numWeapons = savedWeapons_;
    for (int i = 0; i < 4; ++i) bg_weaponDefs[i] = savedDefs_[i];
    player_clipSizeMultiplier = savedMultiplier_;
    HudTest::TearDown();
  }

  static player_state_t &Pps() { return cgArray[0].predictedPlayerState; }
  // The default box runs from 100 to 140 across and from 200 to 240 down. The expected positions
  // in the tests follow from it, such as the 140 from which the clip graphic counts leftwards.
  cg_owner_draw_t Request(float x = 100, float y = 200, float w = 40, float h = 40) {
    cg_owner_draw_t r{};
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.horzAlign = 1;
    r.vertAlign = 1;
    // The request holds pointers to the fixture's font_ and color_, not copies, so it must not
    // outlive the test.
    r.font = &font_;
    r.scale = 0.25f;
    r.color = color_;
    return r;
  }
  // Runs one draw and returns what it alone logged. The result is a copy of the log, so it stays
  // valid when a later call clears the log again. The default arg of -1 is for draws that aren't
  // about a slot; the slot tests pass 0 to 3.
  template <typename Draw>
  std::vector<r_2d_command_t> Run(Draw draw, int arg = -1, cg_owner_draw_t request = {}) {
    // A request without a colour counts as not given and is replaced whole, so a caller's own
    // request must set its colour or its other fields are lost.
    if (!request.color) request = Request();
    R_Clear2DCallLog();
    draw(request, arg);
    return R_2DCallLog();
  }
  static std::vector<std::string> Texts(const std::vector<r_2d_command_t> &cmds) {
    std::vector<std::string> texts;
    for (const r_2d_command_t &c : cmds)
      if (c.kind == R_2D_TEXT) texts.push_back(c.text);
    return texts;
  }

  static constexpr const char *kNames[] = {"", "rifle_mp", "rifle_alt_mp", "launcher_mp"};
  weapon_def_t defs_[4]{};
  float color_[4] = {1, 1, 1, 1};
  font_t font_{};

 private:
  int savedWeapons_ = 0;
  weapon_def_t *savedDefs_[4]{};
  const dvar_t *savedMultiplier_ = nullptr;
  std::vector<uint8_t> glyphs_;
};

TEST_F(AmmoHud, AltWeaponCounterWithoutAnAlternateDrawsNoClipAndWarnsEachTime) {
  defs_[kRifle].ammoCounterClip = 6;
  // A new capture on each pass sees only that pass's output, so a warning printed just the first
  // time would fail on the second.
  for (int i = 0; i < 3; ++i) {
    PrintCapture capture;
    EXPECT_TRUE(Run(CG_DrawClipGraphic).empty());
    EXPECT_THAT(capture.Text(), testing::HasSubstr("Weapon \"rifle_mp\" ammoCounterClip property is set to "
                                                   "\"AltWeapon\", but it has no alternate weapon."));
  }
  // Both set to it: the second warning, and no weapon.
  defs_[kRifle].altWeaponIndex = kAlt;
  // Each weapon now defers to the other, so neither can supply a clip and the lookup ends at 0
  // instead of going round.
  defs_[kAlt].ammoCounterClip = 6;
  {
    PrintCapture capture;
    EXPECT_EQ(CG_GetAmmoCounterWeapon(kRifle), 0);
    EXPECT_THAT(capture.Text(), testing::HasSubstr("Weapon \"rifle_mp\" and it's altweapon \"rifle_alt_mp\" both"));
  }
  // A proper alternate: its clip is shown.
  defs_[kAlt].ammoCounterClip = 3;
  // The alternate's clip of 2 differs from the rifle's 30, so two commands prove whose clip was
  // drawn. Both are drawn although only one is loaded.
  defs_[kAlt].clipSize = 2;
  Pps().ammoclip[kAlt] = 1;
  const std::vector<r_2d_command_t> cmds = Run(CG_DrawClipGraphic);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].material, "ammo_counter_shotgunshell");
  // The alternate is still linked and valid here: a counter setting of 0 on the weapon itself is
  // enough to give no weapon.
  defs_[kRifle].ammoCounterClip = 0;
  EXPECT_EQ(CG_GetAmmoCounterWeapon(kRifle), 0);
}

TEST_F(AmmoHud, ClipGraphicRowsAndSpacing) {
  struct row_t {
    int counter;
    const char *material;
    float w, h, step, dy;
  };
  // The step is the cartridge's width plus a gap (32 + 8 = 40 for the second row), and dy is minus
  // half the height, which centres the row on y 200. With a step of 40 the five cartridges stand
  // at x 100, 60, 20, -20 and -60.
  const row_t rows[] = {{1, "ammo_counter_bullet", 4, 8, 4, -4},
                        {2, "ammo_counter_riflebullet", 32, 8, 40, -4},
                        {3, "ammo_counter_shotgunshell", 16, 8, 20, -4},
                        {4, "ammo_counter_rocket", 64, 16, 72, -8}};
  for (const row_t &r : rows) {
    defs_[kRifle].ammoCounterClip = r.counter;
    defs_[kRifle].clipSize = 5;
    Pps().ammoclip[kRifle] = 3;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawClipGraphic);
    ASSERT_EQ(cmds.size(), 5u) << r.counter;
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(cmds[i].material, r.material);
      EXPECT_FLOAT_EQ(cmds[i].x, 140 - r.step * static_cast<float>(i + 1)) << r.counter << " " << i;
      EXPECT_FLOAT_EQ(cmds[i].y, 200 + r.dy);
      EXPECT_FLOAT_EQ(cmds[i].w, r.w);
      EXPECT_FLOAT_EQ(cmds[i].h, r.h);
      // The whole clip of 5 is drawn; the 3 loaded cartridges come first at full brightness and
      // the 2 spent ones follow, dimmed to 0.3.
      EXPECT_FLOAT_EQ(cmds[i].color[0], i < 3 ? 1.0f : 0.3f) << i;
    }
  }
  // Belt-fed: rows of 20 that turn back and rise 2 pixels, starting lower for each full row.
  defs_[kRifle].ammoCounterClip = 5;
  // 25 is one full row of 20 and 5 more, the smallest kind of clip that shows both the turn and
  // the next row's direction. The first row starts at y 195 and ends at x -20; the second starts
  // at y 193, also at x -20, and its next cartridge is at -12.
  defs_[kRifle].clipSize = 25;
  Pps().ammoclip[kRifle] = 25;
  const std::vector<r_2d_command_t> belt = Run(CG_DrawClipGraphic);
  ASSERT_EQ(belt.size(), 25u);
  EXPECT_EQ(belt[0].material, "ammo_counter_beltbullet");
  EXPECT_FLOAT_EQ(belt[0].x, 140 - 8);
  EXPECT_FLOAT_EQ(belt[1].x, 140 - 16);
  EXPECT_FLOAT_EQ(belt[0].y, 200 - 4 + 1 - 2);
  EXPECT_FLOAT_EQ(belt[19].x, 140 - 160);
  EXPECT_FLOAT_EQ(belt[20].y, belt[0].y - 2);
  EXPECT_FLOAT_EQ(belt[20].x, belt[19].x);  // turned back: one step out and one in
  EXPECT_FLOAT_EQ(belt[21].x, belt[20].x + 8);
}

// A clip of the int's size (a weapon file's, or a server's multiplier) draws the 999 cartridges
// the HUD counts: it drew every one, billions a frame.
TEST_F(AmmoHud, AHugeClipDrawsTheCartridgesTheHudCounts) {
  struct row_t {
    int counter, clipSize;
    float multiplier;
  };
  // The rows reach the limit by different ways: the largest int, one cartridge over (1000), a
  // small clip scaled up (30 x 100 = 3000) and exactly 999. The 30 loaded cartridges don't affect
  // how many are drawn.
  const row_t rows[] = {{1, INT_MAX, 1}, {5, INT_MAX, 1}, {2, 1000, 1}, {1, 30, 100}, {5, 999, 1}};
  for (const row_t &r : rows) {
    defs_[kRifle].ammoCounterClip = r.counter;
    defs_[kRifle].clipSize = r.clipSize;
    Dvar_SetFloat(player_clipSizeMultiplier, r.multiplier);
    Pps().ammoclip[kRifle] = 30;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawClipGraphic);
    EXPECT_EQ(cmds.size(), 999u) << r.counter << " " << r.clipSize;
  }
}

TEST_F(AmmoHud, AClipOfOneIsNeverScaled) {
  Dvar_SetFloat(player_clipSizeMultiplier, 2.0f);
  defs_[kRifle].clipSize = 1;
  Pps().ammoclip[kRifle] = 1;
  EXPECT_EQ(Run(CG_DrawClipGraphic).size(), 1u);
  // The same scale of 2 does apply to a larger clip, 3 x 2 = 6, so the single cartridge above is
  // an exception and not a scale that went unread.
  defs_[kRifle].clipSize = 3;
  EXPECT_EQ(Run(CG_DrawClipGraphic).size(), 6u);
}

TEST_F(AmmoHud, CounterShowsTheStockAndHidesWhereItMust) {
  // The number is padded to three characters, hence the leading space, and a stock of 1500 below
  // is cut to 999 to fit them.
  EXPECT_THAT(Texts(Run(CG_DrawAmmoCounter)), testing::ElementsAre(" 90"));
  Pps().ammo[kRifle] = 5;  // low stock turns red
  std::vector<r_2d_command_t> cmds = Run(CG_DrawAmmoCounter);
  ASSERT_EQ(cmds.size(), 1u);
  EXPECT_FLOAT_EQ(cmds[0].color[1], 0.3f);
  Pps().ammo[kRifle] = 1500;
  EXPECT_THAT(Texts(Run(CG_DrawAmmoCounter)), testing::ElementsAre("999"));
  defs_[kRifle].suppressAmmoReserveDisplay = 1;
  EXPECT_TRUE(Run(CG_DrawAmmoCounter).empty());
  // Each hiding condition is undone before the next is set, so an empty result can come only from
  // the one under test.
  defs_[kRifle].suppressAmmoReserveDisplay = 0;
  Pps().eFlags = 0x4000;
  EXPECT_TRUE(Run(CG_DrawAmmoCounter).empty());
  Pps().eFlags = 0x300;
  EXPECT_TRUE(Run(CG_DrawAmmoCounter).empty());
  // This weapon state overrides the 0x300 flags, which are still set: the counter comes back. It
  // doesn't override weapFlags 0x80 further down, where the state is still 27.
  Pps().weaponstate = 27;
  EXPECT_EQ(Run(CG_DrawAmmoCounter).size(), 1u);
  Pps().eFlags = 0;
  Pps().weapFlags = 0x80;
  EXPECT_TRUE(Run(CG_DrawAmmoCounter).empty());
  // Weapons past the registry draw nothing.
  Pps().weapFlags = 0;
  // 4 is the first number past bg_numWeapons, which is 3. Both the held and the selected weapon
  // are set, so whichever a draw reads is out of range.
  for (int weapon : {-1, 4, 100000}) {
    Pps().weapon = weapon;
    Cg().weaponSelect = weapon;
    EXPECT_TRUE(Run(CG_DrawAmmoCounter).empty()) << weapon;
    EXPECT_TRUE(Run(CG_DrawClipGraphic).empty()) << weapon;
    EXPECT_TRUE(Run(CG_DrawLowAmmoWarning).empty()) << weapon;
    EXPECT_TRUE(Run(CG_DrawAmmoIcon).empty()) << weapon;
  }
}

TEST_F(AmmoHud, LowAmmoWarningTexts) {
  struct row_t {
    int clip, stock, noPartial, clipSize;
    const char *text;
  };
  // An empty clip with no stock warns whatever noPartialReload says, while a clip of 3 warns only
  // if partial reloads are allowed, with the stock choosing between the two texts. A one-shot
  // weapon that is empty but has stock stays quiet.
  const row_t rows[] = {
      {0, 0, 0, 30, "WEAPON_NO_AMMO"},
      {0, 0, 1, 30, "WEAPON_NO_AMMO"},
      {3, 0, 0, 30, "PLATFORM_LOW_AMMO_NO_RELOAD"},
      {3, 0, 1, 30, nullptr},
      {3, 50, 0, 30, "PLATFORM_RELOAD"},
      {3, 50, 1, 30, nullptr},
      {0, 50, 0, 1, nullptr},
      {20, 50, 0, 30, nullptr},  // not low
  };
  for (const row_t &r : rows) {
    Pps().ammoclip[kRifle] = r.clip;
    Pps().ammo[kRifle] = r.stock;
    defs_[kRifle].noPartialReload = r.noPartial;
    defs_[kRifle].clipSize = r.clipSize;
    const std::vector<std::string> texts = Texts(Run(CG_DrawLowAmmoWarning));
    if (r.text) EXPECT_THAT(texts, testing::ElementsAre(r.text)) << r.clip << " " << r.stock;
    else EXPECT_TRUE(texts.empty()) << r.clip << " " << r.stock << " " << r.clipSize;
  }
  // Never for the dead, spectators, on a turret or while reloading.
  Pps().ammoclip[kRifle] = 0;
  // With clip and stock both 0 the table's first row gives a text, so the empty results below come
  // from pm_type and weaponstate alone.
  Pps().ammo[kRifle] = 0;
  for (int pm : {4, 8, 9}) {
    Pps().pm_type = pm;
    EXPECT_TRUE(Run(CG_DrawLowAmmoWarning).empty()) << pm;
  }
  Pps().pm_type = 0;
  Pps().weaponstate = 7;
  EXPECT_TRUE(Run(CG_DrawLowAmmoWarning).empty());
}

TEST_F(AmmoHud, AmmoIconWidensByItsRatio) {
  material_t *icon = R_MaterialForHandle(R_RegisterMaterialHandle("ammo_icon"));
  defs_[kRifle].ammoCounterIcon = icon;
  struct row_t {
    int ratio;
    float x, w;
  };
  // Each ratio step doubles the width and the right edge stays at 140: 100 + 40, 60 + 80 and -20 +
  // 160.
  for (const row_t &r : {row_t{0, 100, 40}, row_t{1, 60, 80}, row_t{2, -20, 160}}) {
    defs_[kRifle].ammoCounterIconRatio = r.ratio;
    const std::vector<r_2d_command_t> cmds = Run(CG_DrawAmmoIcon);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_FLOAT_EQ(cmds[0].x, r.x) << r.ratio;
    EXPECT_FLOAT_EQ(cmds[0].w, r.w) << r.ratio;
  }
}

TEST_F(AmmoHud, ActionSlotsIconsCountsAndArrows) {
  material_t *icon = R_MaterialForHandle(R_RegisterMaterialHandle("dpad_launcher"));
  defs_[kLauncher].dpadIcon = icon;
  Pps().actionSlotType[0] = 1;
  Pps().actionSlotParam[0] = kLauncher;
  // Not owned: nothing.
  EXPECT_TRUE(Run(CG_DrawActionSlot, 0).empty());
  EXPECT_FALSE(CG_IsActionSlotUsable(0, 0));
  EXPECT_TRUE(Run(CG_DrawActionSlotBackground, 0).empty());
  Pps().weapons[0] |= 1 << kLauncher;
  Pps().ammoclip[kLauncher] = 1;
  // The count shown is clip and stock together, 1 + 2 = 3, padded to three characters. Changing
  // only one of them would not bring it to 0 later on.
  Pps().ammo[kLauncher] = 2;
  std::vector<r_2d_command_t> cmds = Run(CG_DrawActionSlot, 0);
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0].material, "dpad_launcher");
  EXPECT_EQ(cmds[1].text, "  3");
  EXPECT_FLOAT_EQ(cmds[1].x, 100 + 40 - 11.5f);
  // Active: tinted.
  Cg().weaponSelect = kLauncher;
  cmds = Run(CG_DrawActionSlot, 0);
  EXPECT_FLOAT_EQ(cmds[0].color[1], 0.8f);
  EXPECT_FLOAT_EQ(cmds[0].color[2], 0.4f);
  // No ammo: the count turns red.
  Pps().ammoclip[kLauncher] = 0;
  Pps().ammo[kLauncher] = 0;
  cmds = Run(CG_DrawActionSlot, 0);
  EXPECT_EQ(cmds[1].text, "  0");
  EXPECT_FLOAT_EQ(cmds[1].color[1], 0.3f);
  // A wide icon: slot 0 centred, slot 2 extends left, slot 3 right; 4:1 is half as high.
  defs_[kLauncher].dpadIconRatio = 1;
  for (int slot : {0, 2, 3}) {
    Pps().actionSlotType[slot] = 1;
    Pps().actionSlotParam[slot] = kLauncher;
  }
  // The 2:1 icon is 80 wide in a box of 40: centred it starts at 120 - 40 = 80, extending left it
  // starts at 140 - 80 = 60, and extending right it keeps the box's 100.
  EXPECT_FLOAT_EQ(Run(CG_DrawActionSlot, 0)[0].x, 80);
  EXPECT_FLOAT_EQ(Run(CG_DrawActionSlot, 2)[0].x, 60);
  EXPECT_FLOAT_EQ(Run(CG_DrawActionSlot, 3)[0].x, 100);
  defs_[kLauncher].dpadIconRatio = 2;
  cmds = Run(CG_DrawActionSlot, 3);
  EXPECT_FLOAT_EQ(cmds[0].h, 20);
  // The icon of half height is centred in the box: 200 + (40 - 20) / 2 = 210.
  EXPECT_FLOAT_EQ(cmds[0].y, 210);
  // Gas weapons show no count.
  defs_[kLauncher].weaponType = 4;
  EXPECT_EQ(Run(CG_DrawActionSlot, 0).size(), 1u);
  // Slot types out of range draw nothing.
  Pps().actionSlotType[1] = 77;
  EXPECT_TRUE(Run(CG_DrawActionSlot, 1).empty());
  Pps().actionSlotType[1] = 1;
  // The slot type is valid again here, so it is the weapon number that has to be rejected before
  // it indexes the weapon table.
  Pps().actionSlotParam[1] = 100000;
  EXPECT_TRUE(Run(CG_DrawActionSlot, 1).empty());
  // Arrows: placed by slot, flipped for 1 and 3, s and t swapped for 2 and 3, yellow while active.
  struct arrow_t {
    int slot;
    r_2d_kind_t kind;
    float x, y, t0;
  };
  // Slots 2 and 3 use the offsets of 0 and 1 with x and y exchanged: (10, 4.8) becomes (4.8, 10)
  // and (10, 25.2) becomes (25.2, 10). A t0 of 1 instead of 0 shows the flip.
  for (const arrow_t &a : {arrow_t{0, R_2D_STRETCH_PIC, 110, 204.8f, 0}, arrow_t{1, R_2D_STRETCH_PIC, 110, 225.2f, 1},
                           arrow_t{2, R_2D_STRETCH_PIC_FLIP_ST, 104.8f, 210, 0},
                           arrow_t{3, R_2D_STRETCH_PIC_FLIP_ST, 125.2f, 210, 1}}) {
    cmds = Run(CG_DrawActionSlotArrow, a.slot);
    ASSERT_EQ(cmds.size(), 1u);
    EXPECT_EQ(cmds[0].material, "hud_dpad_arrow");
    EXPECT_EQ(cmds[0].kind, a.kind) << a.slot;
    EXPECT_NEAR(cmds[0].x, a.x, 1e-3f) << a.slot;
    EXPECT_NEAR(cmds[0].y, a.y, 1e-3f) << a.slot;
    EXPECT_FLOAT_EQ(cmds[0].t0, a.t0) << a.slot;
  }
  // Slot 0 holds the selected launcher and so is active; slot 1 still has the invalid weapon
  // 100000 and keeps the plain colour.
  EXPECT_FLOAT_EQ(Run(CG_DrawActionSlotArrow, 0)[0].color[2], 0.55f);
  EXPECT_FLOAT_EQ(Run(CG_DrawActionSlotArrow, 1)[0].color[2], 1.0f);
}

}  // namespace
