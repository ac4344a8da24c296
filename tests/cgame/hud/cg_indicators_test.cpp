// The damage flash, the damage direction markers and the grenade indicator: the list's range,
// height, speed, team and size limits, and the drawing of the pointer and icon with the pulse.
#include <gmock/gmock.h>

#include <cmath>
#include <string>
#include <vector>

#include "cgame/hud/hud_fixture.h"

namespace {

// Slots in bg_weaponDefs that SetUp() fills with the fixture's own definitions.
constexpr int kFrag = 1;
constexpr int kFlash = 2;

// Returns copies, so a result stays usable after the log is cleared. It does not clear the log
// itself; a test that draws twice must do so in between.
std::vector<r_2d_command_t> WithMaterial(const char *name) {
  std::vector<r_2d_command_t> out;
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.material == name) out.push_back(c);
  return out;
}

// Tests place cent_ with At(), offer it to the grenade list with Add(), and then check the list
// entry or what was drawn from it. The list lives in cg_hudView[0] and keeps growing until the
// test ends, so a second accepted grenade is found at index 1.
class Indicators : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    Dvar_RegisterFloat("bg_maxGrenadeIndicatorSpeed", 27, 0, 1000, 0, "speed");
    Dvar_RegisterInt("scr_team_fftype", 0, 0, 10, 0, "Friendly fire status");
    savedWeapons_ = bg_numWeapons;
    // Saved from slot 1 to match the weapon indices, which leaves saved_[0] unused.
    for (int i = 1; i <= 2; ++i) saved_[i] = bg_weaponDefs[i];
    frag_ = {};
    frag_.internalName = "frag_grenade_mp";
    frag_.weaponType = 1;
    frag_.projExplosionType = 0;
    frag_.timedDetonation = 1;
    frag_.explosionRadius = 256;
    // Copied after the frag is complete, so the two differ only in name and explosion type.
    flash_ = frag_;
    flash_.internalName = "flash_grenade_mp";
    flash_.projExplosionType = 2;
    bg_weaponDefs[kFrag] = &frag_;
    bg_weaponDefs[kFlash] = &flash_;
    bg_numWeapons = 2;
    cg_hudView[0] = {};
    // High enough that the ceiling rejects nothing until a test lowers it.
    cg_hudView[0].ceilingHeight = 1000;
    cgArray[0].predictedPlayerState.viewHeightCurrent = 60;
    cg_frameViews[0] = {};
    cg_frameViews[0].viewAxis[0][0] = 1;
    savedWhite_ = uiAssets.whiteMaterial;
    uiAssets.whiteMaterial = R_MaterialForHandle(R_RegisterMaterialHandle("white"));
    cent_ = {};
    cent_.currentState.weapon = kFrag;
    // The cursor hint test refers to the grenade by this number.
    cent_.currentState.number = 77;
    cent_.currentState.lerp.u.missile.parentClientNum = 2;
  }
  void TearDown() override {
    bg_numWeapons = savedWeapons_;
    // The definitions are members of the fixture, so the global table must stop pointing at them
    // before they are destroyed.
    for (int i = 1; i <= 2; ++i) bg_weaponDefs[i] = saved_[i];
    cg_hudView[0] = {};
    cg_frameViews[0] = {};
    uiAssets.whiteMaterial = savedWhite_;
    HudTest::TearDown();
  }
  void At(float x, float y, float z) {
    cent_.pose.origin[0] = x;
    cent_.pose.origin[1] = y;
    cent_.pose.origin[2] = z;
  }
  // Returns 1 if the grenade was accepted and 0 if it was refused, whatever the list held before.
  int Add() {
    const int before = cg_hudView[0].grenadeCount;
    CG_AddGrenadeIndicator(0, &cent_);
    return cg_hudView[0].grenadeCount - before;
  }

  weapon_def_t frag_{}, flash_{};
  weapon_def_t *saved_[3] = {};
  int savedWeapons_ = 0;
  material_t *savedWhite_ = nullptr;
  centity_t cent_{};
};

TEST_F(Indicators, DamageFlashAlphaIsCappedAt07) {
  // damageTime is the moment the flash ends, not when it began: at that very moment nothing is
  // drawn any more.
  cg_hudView[0].damageTime = Cg().time + 1000;
  cg_hudView[0].damageValue = 5;
  CG_DrawDamageFlash(0);
  auto fills = WithMaterial("white");
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NEAR(fills[0].color[3], 0.7f, 1e-6);
  EXPECT_FLOAT_EQ(fills[0].color[0], 0.2f);
  EXPECT_FLOAT_EQ(fills[0].w, 650);
  R_Clear2DCallLog();
  cg_hudView[0].damageTime = Cg().time + 100;
  cg_hudView[0].damageValue = 1;
  CG_DrawDamageFlash(0);
  fills = WithMaterial("white");
  ASSERT_EQ(fills.size(), 1u);
  // With 100 ms left and a value of 1 the alpha is 0.028, far below the cap.
  EXPECT_NEAR(fills[0].color[3], 0.2f * 0.2f * 0.7f, 1e-6);
  R_Clear2DCallLog();
  cg_hudView[0].damageTime = Cg().time;
  CG_DrawDamageFlash(0);
  EXPECT_TRUE(R_2DCallLog().empty()) << "ended";
}

TEST_F(Indicators, DirectionMarkerFullForHalfItsTimeThenFading) {
  // Any slot will do; the others are zeroed and draw nothing.
  cg_hud_damage_marker_t &m = cg_hudView[0].damageMarkers[3];
  m.startTime = Cg().time - 250;
  m.duration = 1000;
  m.yaw = 90;  // travelling to the left: it came from the right of a view along +x
  CG_DrawDamageDirectionIndicators(0);
  auto marks = WithMaterial("hit_direction");
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_FLOAT_EQ(marks[0].color[3], 1);
  // The marker is logged as four corners, so its centre is their average.
  const float cx = (marks[0].quad[0][0] + marks[0].quad[1][0] + marks[0].quad[2][0] + marks[0].quad[3][0]) / 4;
  EXPECT_GT(cx, 320 + 100) << "the marker lies on the right side";
  m.startTime = Cg().time - 750;
  R_Clear2DCallLog();
  CG_DrawDamageDirectionIndicators(0);
  marks = WithMaterial("hit_direction");
  ASSERT_EQ(marks.size(), 1u);
  // The second half fades evenly: 250 of the last 500 ms remain, which gives 0.5.
  EXPECT_NEAR(marks[0].color[3], 0.5f, 1e-5);
  m.startTime = Cg().time - 1000;
  R_Clear2DCallLog();
  CG_DrawDamageDirectionIndicators(0);
  EXPECT_TRUE(WithMaterial("hit_direction").empty());
}

TEST_F(Indicators, GrenadeRangeUsesTheExplosionRadiusAndLimitsTheFraction) {
  At(300, 0, 0);
  EXPECT_EQ(Add(), 0);
  At(200, 0, 0);
  ASSERT_EQ(Add(), 1);
  // Nearness falls with the squared distance: 1 - 40000 / 65536 is about 0.39. At the viewer's own
  // position it would be 1, but it is held at 0.999.
  EXPECT_NEAR(cg_hudView[0].grenades[0].nearness, 1 - 200.0f * 200 / (256.0f * 256), 1e-6);
  EXPECT_EQ(cg_hudView[0].grenades[0].material, R_RegisterMaterialHandle("hud_grenadeicon"));
  At(0, 0, 0);
  ASSERT_EQ(Add(), 1);
  EXPECT_NEAR(cg_hudView[0].grenades[1].nearness, 0.999f, 1e-6);
  // The three heights below lie within the radius of 256, so only the height limits can refuse
  // them.
  At(0, 0, -105);
  EXPECT_EQ(Add(), 0) << "too far below";
  At(0, 0, 170);
  EXPECT_EQ(Add(), 0) << "above view height + the limit";
  cg_hudView[0].ceilingHeight = 50;
  At(0, 0, 60);
  EXPECT_EQ(Add(), 0) << "above the ceiling";
}

// One grenade is changed step by step, so the order matters: each check builds on the fields left
// by the previous ones.
TEST_F(Indicators, FlashbangsSpeedTeamsAndTheListSize) {
  cent_.currentState.weapon = kFlash;
  At(10, 0, 0);
  EXPECT_EQ(Add(), 0) << "flashbangs are off by default";
  SetBool("cg_hudGrenadeIconEnabledFlash", true);
  // A flashbang has to be almost at rest, while a frag may move at up to the indicator speed of
  // 27: 20 passes and 30 does not.
  cent_.currentState.lerp.pos.trDelta[0] = 1.5f;
  EXPECT_EQ(Add(), 0) << "still rolling";
  cent_.currentState.lerp.pos.trDelta[0] = 0.5f;
  ASSERT_EQ(Add(), 1);
  EXPECT_EQ(cg_hudView[0].grenades[0].material, R_RegisterMaterialHandle("hud_flashbangicon"));
  cent_.currentState.weapon = kFrag;
  cent_.currentState.lerp.pos.trDelta[0] = 20;
  EXPECT_EQ(Add(), 1) << "a frag below the indicator speed";
  cent_.currentState.lerp.pos.trDelta[0] = 30;
  EXPECT_EQ(Add(), 0);
  cent_.currentState.lerp.pos.trDelta[0] = 0;
  // A teammate's grenade without friendly fire is not shown; the local player's own is.
  cg_snapshot_t &snap = *Cg().snap;
  // The grenade's owner is client 2, who now shares team 1 with client 0.
  snap.numClients = 2;
  snap.clients[0].clientIndex = 0;
  snap.clients[0].team = 1;
  snap.clients[1].clientIndex = 2;
  snap.clients[1].team = 1;
  EXPECT_EQ(Add(), 0);
  Dvar_SetInt(Dvar_FindVar("scr_team_fftype"), 1);
  EXPECT_EQ(Add(), 1);
  Dvar_SetInt(Dvar_FindVar("scr_team_fftype"), 0);
  cent_.currentState.lerp.u.missile.parentClientNum = 100000;  // a bad owner is nobody's team
  EXPECT_EQ(Add(), 1);
  snap.numClients = 0;
  // The throw-back icon for the grenade under the cursor hint.
  Ps().cursorHint = 7;
  Ps().cursorHintEntIndex = 77;
  ASSERT_EQ(Add(), 1);
  EXPECT_EQ(cg_hudView[0].grenades[cg_hudView[0].grenadeCount - 1].material,
            R_RegisterMaterialHandle("hud_grenadethrowback"));
  while (cg_hudView[0].grenadeCount < 32) ASSERT_EQ(Add(), 1);
  EXPECT_EQ(Add(), 0) << "a 33rd grenade";
  EXPECT_EQ(cg_hudView[0].grenadeCount, 32);
}

TEST_F(Indicators, FuseFractionFromTheLaunchAndFuseTimes) {
  cent_.currentState.lerp.u.missile.launchTime = Cg().time - 1000;
  cent_.currentState.lerp.u.missile.fuseTime = 4000;
  ASSERT_EQ(Add(), 1);
  EXPECT_FLOAT_EQ(cg_hudView[0].grenades[0].fuseFraction, 0.25f);
  cent_.currentState.lerp.u.missile.fuseTime = 0;
  ASSERT_EQ(Add(), 1);
  // A fuse time of 0 gives a full fraction instead of a division by zero.
  EXPECT_FLOAT_EQ(cg_hudView[0].grenades[1].fuseFraction, 1);
}

TEST_F(Indicators, PulseHoldsFullOverTheUpperPartOfItsCycle) {
  // 1.7 Hz: a cycle of about 588 ms around 1.075 with an amplitude of 0.775: it holds 1 while the
  // sine is above -0.097, a little over half the cycle, and falls to 0.3 at the trough.
  const int quarter = static_cast<int>(1000.0 / 1.7 / 4);
  EXPECT_FLOAT_EQ(CG_GrenadePulseAlpha(quarter), 1);
  EXPECT_NEAR(CG_GrenadePulseAlpha(3 * quarter), 0.3f, 1e-3);
  int full = 0;
  // Samples one whole cycle at 1 ms steps and counts those that are exactly full.
  for (int t = 0; t < 4 * quarter; ++t) full += CG_GrenadePulseAlpha(t) == 1.0f;
  EXPECT_NEAR(static_cast<float>(full) / static_cast<float>(4 * quarter), 0.53f, 0.02f);
  SetFloat("cg_hudGrenadePointerPulseMax", 1);
  EXPECT_LT(CG_GrenadePulseAlpha(0), 1) << "without the overshoot only the peak is full";
}

TEST_F(Indicators, DrawsThePointerAndIconTowardsTheGrenade) {
  cgArray[0].predictedPlayerState.viewangles[1] = 0;
  At(0, 100, 0);  // to the left
  ASSERT_EQ(Add(), 1);
  CG_DrawGrenadeIndicators(0);
  const auto icons = WithMaterial("hud_grenadeicon");
  ASSERT_EQ(icons.size(), 1u);
  // The middle of two opposite corners is the icon's centre, however the quad is turned.
  const float cx = (icons[0].quad[0][0] + icons[0].quad[2][0]) / 2;
  const float cy = (icons[0].quad[0][1] + icons[0].quad[2][1]) / 2;
  EXPECT_NEAR(cx, 320 - 50, 1e-3);
  EXPECT_NEAR(cy, 240, 1e-3);
  EXPECT_EQ(WithMaterial("hud_grenadepointer").size(), 1u);
  R_Clear2DCallLog();
  // The list still holds the grenade; this flag alone stops the drawing.
  cgArray[0].predictedPlayerState.otherFlags = 0x2;
  CG_DrawGrenadeIndicators(0);
  EXPECT_TRUE(R_2DCallLog().empty());
}

}  // namespace
