// Aiming down the sight and holding the breath: the fraction's rates, the exit delay, the reload
// and rechamber exceptions, leaving the scope on damage; the breath timer, the gasp and the perk.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"
#include "fixtures/weapon_fixture.h"

namespace {

using fixtures::RifleKeys;

constexpr int PMF_ADS = 0x10;
constexpr int HOLDING_BREATH = 0x4;
constexpr int BUTTON_HOLD_BREATH = 0x2000;

class AimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!player_adsExitDelay) BG_RegisterDvars();
    if (!perk_extraBreath) BG_RegisterPerkDvars();
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    std::memset(&ps_, 0, sizeof(ps_));
    ps_.holdBreathScale = 1.0f;
    files_.Weapon("rifle_mp", RifleKeys({{"aimDownSight", "1"},
                                         {"adsTransInTime", "0.3"},
                                         {"adsTransOutTime", "0.2"},
                                         {"adsReloadTransTime", "0.5"}}));
    files_.Weapon("scope_mp",
                  RifleKeys({{"aimDownSight", "1"}, {"adsTransInTime", "0.3"}, {"adsOverlayReticle", "crosshair"}}));
    files_.Weapon("hip_mp", RifleKeys());
    rifle_ = BG_GetWeaponDef(BG_GetWeaponIndexForName("rifle_mp", nullptr));
    scope_ = BG_GetWeaponDef(BG_GetWeaponIndexForName("scope_mp", nullptr));
    hip_ = BG_GetWeaponDef(BG_GetWeaponIndexForName("hip_mp", nullptr));
  }
  void TearDown() override {
    Dvar_SetInt(player_adsExitDelay, 0);
    Dvar_SetBool(player_scopeExitOnDamage, false);
    Dvar_SetFloat(player_breath_hold_time, 4.5f);
    Dvar_SetFloat(player_breath_fire_delay, 0.0f);
  }
  // Steps of 50 ms with the command given; the fraction after each.
  void Steps(int count, int buttons, const weapon_def_t *wd) {
    for (int i = 0; i < count; ++i) {
      cmd_.serverTime += 50;
      cmd_.buttons = buttons;
      BG_UpdateAimDownSightFraction(&ps_, wd, &cmd_, 50);
    }
  }
  fixtures::WeaponFiles files_;
  player_state_t ps_{};
  usercmd_t cmd_{};
  const weapon_def_t *rifle_ = nullptr, *scope_ = nullptr, *hip_ = nullptr;
};

TEST_F(AimTest, FullAimTakesTheTransInTimeAndLeavingTheTransOutTime) {
  ps_.pm_flags = PMF_ADS;
  Steps(5, BUTTON_ADS, rifle_);
  EXPECT_LT(ps_.fWeaponPosFrac, 1.0f);
  Steps(1, BUTTON_ADS, rifle_);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);
  Steps(3, BUTTON_ADS, rifle_);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);  // kept within 0..1
  ps_.pm_flags = 0;
  Steps(3, 0, rifle_);
  EXPECT_GT(ps_.fWeaponPosFrac, 0.0f);
  Steps(1, 0, rifle_);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 0.0f);
}

TEST_F(AimTest, ExitDelayKeepsTheFullAimAfterTheButtonIsLetGo) {
  Dvar_SetInt(player_adsExitDelay, 200);
  ps_.fWeaponPosFrac = 1.0f;
  cmd_.serverTime = 1000;
  Steps(4, 0, rifle_);  // 1050 .. 1200: the delay runs to 1250
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);
  EXPECT_EQ(ps_.adsDelayTime, 1250);
  Steps(1, 0, rifle_);
  EXPECT_LT(ps_.fWeaponPosFrac, 1.0f);
  Steps(1, 0, rifle_);
  EXPECT_EQ(ps_.adsDelayTime, 0);
}

// A command time near the int's end (it follows a server's clock): the delay's end is held there,
// where it wrapped round behind the clock and let the sight down at once.
TEST_F(AimTest, ExitDelayNearTheIntsEndKeepsTheAim) {
  Dvar_SetInt(player_adsExitDelay, 200);
  ps_.fWeaponPosFrac = 1.0f;
  cmd_.serverTime = INT_MAX - 100;
  cmd_.buttons = 0;
  BG_UpdateAimDownSightFraction(&ps_, rifle_, &cmd_, 50);
  EXPECT_EQ(ps_.adsDelayTime, INT_MAX);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);
}

TEST_F(AimTest, ReloadsRechamberingAndWeaponsWithoutSightsKeepTheSightDown) {
  const struct {
    const char *what;
    int state;
    int weaponTime;
    bool aims;
  } cases[] = {
      {"ready", WEAPON_READY, 0, true},
      {"reload early", WEAPON_RELOADING, 900, false},
      {"reload end", WEAPON_RELOADING, 400, true},
      {"rechamber", WEAPON_RECHAMBERING, 100, false},
  };
  for (const auto &c : cases) {
    ps_.fWeaponPosFrac = 0.5f;
    ps_.pm_flags = PMF_ADS;
    ps_.weaponstate = c.state;
    ps_.weaponTime = c.weaponTime;
    Steps(1, BUTTON_ADS, rifle_);
    EXPECT_EQ(ps_.fWeaponPosFrac > 0.5f, c.aims) << c.what;
  }
  ps_.fWeaponPosFrac = 0.5f;
  ps_.weaponstate = WEAPON_READY;
  Steps(1, BUTTON_ADS, hip_);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 0.0f);
}

TEST_F(AimTest, VehicleSeatsAimAtTheirOwnRatesAndALeaningPassengerDoesNot) {
  const struct {
    int seat;
    float leanf;
    float perStep;  // the fraction gained in one 50 ms step
  } cases[] = {{0, 0.0f, 50.0f / 500.0f}, {2, 0.0f, 50.0f / 300.0f}, {0, 0.5f, 50.0f / 500.0f}, {3, 0.5f, 0.0f}};
  for (const auto &c : cases) {
    ps_.eFlags = EF_VEHICLE;
    ps_.vehiclePos = c.seat;
    ps_.leanf = c.leanf;
    ps_.pm_flags = PMF_ADS;
    ps_.fWeaponPosFrac = 0.0f;
    Steps(1, BUTTON_ADS, rifle_);
    EXPECT_NEAR(ps_.fWeaponPosFrac, c.perStep, 1e-6f) << c.seat << " " << c.leanf;
  }
  // Leaving the sight in a seat goes at the seat's pace too.
  ps_.eFlags = EF_VEHICLE;
  ps_.vehiclePos = 1;
  ps_.leanf = 0.0f;
  ps_.fWeaponPosFrac = 1.0f;
  ps_.pm_flags = 0;
  Steps(1, 0, rifle_);
  EXPECT_NEAR(ps_.fWeaponPosFrac, 1.0f - 50.0f / 300.0f, 1e-6f);
  ps_.eFlags = 0;
}

TEST_F(AimTest, DamageLeavesTheScopeOnlyWhenTheDvarIsOn) {
  ps_.fWeaponPosFrac = 1.0f;
  ps_.pm_flags = PMF_ADS;
  ps_.damageCount = 10;
  Steps(1, BUTTON_ADS, scope_);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);
  Dvar_SetBool(player_scopeExitOnDamage, true);
  const int events = ps_.eventSequence;
  Steps(1, BUTTON_ADS, rifle_);  // no scope: stays
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 1.0f);
  Steps(1, BUTTON_ADS, scope_);
  EXPECT_EQ(ps_.pm_flags & PMF_ADS, 0);
  EXPECT_FLOAT_EQ(ps_.fWeaponPosFrac, 0.0f);
  EXPECT_EQ(ps_.eventSequence, events + 1);
  EXPECT_EQ(ps_.events[events & 3], EV_RESET_ADS);
}

TEST_F(AimTest, HoldingTooLongGaspsAndTheBreathWaitsUntilTheTimerRunsDown) {
  Dvar_SetFloat(player_breath_hold_time, 0.5f);  // H 500, G 1000
  ps_.fWeaponPosFrac = 1.0f;
  cmd_.buttons = BUTTON_HOLD_BREATH;
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_TRUE(ps_.weapFlags & HOLDING_BREATH);
  EXPECT_LT(ps_.holdBreathScale, 1.0f);
  for (int i = 0; i < 10; ++i) BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_EQ(ps_.holdBreathTimer, 1500);  // 550 > 500: the gasp
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  // Still holding the button: no new hold until the timer is back at 0.
  for (int i = 0; i < 29; ++i) BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_EQ(ps_.holdBreathTimer, 50);
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  EXPECT_GT(ps_.holdBreathScale, 1.0f);
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_EQ(ps_.holdBreathTimer, 0);
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_TRUE(ps_.weapFlags & HOLDING_BREATH);
}

TEST_F(AimTest, BreathNeedsAFullScopedAimAndThePerkLengthensIt) {
  cmd_.buttons = BUTTON_HOLD_BREATH;
  ps_.fWeaponPosFrac = 0.9f;
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  ps_.fWeaponPosFrac = 1.0f;
  BG_UpdateHoldBreathTimer(&ps_, rifle_, &cmd_, 50, 0.05f);
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  // 4.5 s plus the perk's 5 s: still holding after 9 s.
  ps_.perks = 1 << BG_GetPerkIndexForName("specialty_holdbreath");
  for (int i = 0; i < 180; ++i) BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_TRUE(ps_.weapFlags & HOLDING_BREATH);
  EXPECT_EQ(ps_.holdBreathTimer, 9000);
  // No hold time at all: nothing is held and the sway is normal.
  Dvar_SetFloat(player_breath_hold_time, 0.0f);
  ps_.perks = 0;
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  EXPECT_EQ(ps_.holdBreathTimer, 0);
  EXPECT_FLOAT_EQ(ps_.holdBreathScale, 1.0f);
}

// perk_extraBreath has no upper bound: a hold time past the int range is held at its end, where its
// conversion overflowed to none, so the breath could not be held at all; and the gasp's share of a
// hold time near the end is figured in 64 bits, where the sum wrapped round and turned the sway in.
TEST_F(AimTest, AnExtraBreathPastTheIntRangeStillHoldsAndGasps) {
  ps_.perks = 1 << BG_GetPerkIndexForName("specialty_holdbreath");
  ps_.fWeaponPosFrac = 1.0f;
  Dvar_SetFloat(perk_extraBreath, 1e7f);
  cmd_.buttons = BUTTON_HOLD_BREATH;
  for (int i = 0; i < 10; ++i) BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_TRUE(ps_.weapFlags & HOLDING_BREATH);
  EXPECT_EQ(ps_.holdBreathTimer, 500);

  // A hold of 2147483.5 s less the base 4.5 s: 2147483520 ms, and the gasp's 1000 more.
  Dvar_SetFloat(perk_extraBreath, 2147479.0f);
  cmd_.buttons = 0;
  ps_.weapFlags = 0;
  ps_.holdBreathTimer = 500;
  ps_.holdBreathScale = 1.0f;
  BG_UpdateHoldBreathTimer(&ps_, scope_, &cmd_, 50, 0.05f);
  EXPECT_EQ(ps_.holdBreathTimer, 450);
  EXPECT_GT(ps_.holdBreathScale, 1.0f);  // the sway still widens while the timer runs down
  Dvar_SetFloat(perk_extraBreath, 5.0f);
  ps_.perks = 0;
}

TEST_F(AimTest, AShotThroughTheScopeAdvancesTheTimerUpToTheHoldTime) {
  Dvar_SetFloat(player_breath_fire_delay, 1.0f);
  ps_.fWeaponPosFrac = 1.0f;
  ps_.weapFlags = HOLDING_BREATH;
  ps_.holdBreathTimer = 1000;
  BG_HoldBreathFirePenalty(&ps_, scope_);
  EXPECT_EQ(ps_.holdBreathTimer, 2000);
  EXPECT_FALSE(ps_.weapFlags & HOLDING_BREATH);
  ps_.holdBreathTimer = 4000;
  BG_HoldBreathFirePenalty(&ps_, scope_);
  EXPECT_EQ(ps_.holdBreathTimer, 4500);
}

TEST_F(AimTest, TheSightFlagFollowsTheButtonStanceSprintAndPermissions) {
  const int rifle = BG_FindWeaponIndexForName("rifle_mp");
  const struct {
    const char *what;
    int pmType, pmFlags, weapFlags, buttons, oldButtons, forward;
    int expectFlags;
  } cases[] = {
      {"standing", PM_NORMAL, 0, 0, BUTTON_ADS, 0, 0, PMF_ADS},
      {"no button", PM_NORMAL, 0, 0, 0, 0, 0, 0},
      {"sprinting", PM_NORMAL, 0, 0, BUTTON_ADS | BUTTON_SPRINT, 0, 0, 0},
      {"aim forbidden", PM_NORMAL, 0, 0x20, BUTTON_ADS, 0, 0, 0},
      {"noclip", PM_NOCLIP, 0, 0, BUTTON_ADS, 0, 0, 0},
      {"prone, fresh press", PM_NORMAL, PMF_PRONE, 0, BUTTON_ADS, 0, 0, PMF_PRONE | PMF_ADS | 0x200},
      {"prone, held and crawling", PM_NORMAL, PMF_PRONE, 0, BUTTON_ADS, BUTTON_ADS, 127, PMF_PRONE},
  };
  for (const auto &c : cases) {
    player_move_t pm{};
    player_move_locals_t pml{};
    std::memset(&ps_, 0, sizeof(ps_));
    ps_.otherFlags = 0x4;
    ps_.weapon = rifle;
    ps_.pm_type = c.pmType;
    ps_.pm_flags = c.pmFlags | PMF_ADS;
    ps_.weapFlags = c.weapFlags;
    pm.ps = &ps_;
    pm.side = 1;
    pm.cmd.buttons = c.buttons;
    pm.cmd.forwardmove = static_cast<decltype(pm.cmd.forwardmove)>(c.forward);
    pm.oldcmd.buttons = c.oldButtons;
    const auto saved = bgSideCallbacks[1].currentWeapon;
    bgSideCallbacks[1].currentWeapon = nullptr;
    BG_UpdateAimDownSightFlag(&pm, &pml);
    bgSideCallbacks[1].currentWeapon = saved;
    EXPECT_EQ(ps_.pm_flags, c.expectFlags) << c.what;
  }
}

}  // namespace
