// The weapon state machine, one step at a time: bursts and their cooldown, perk multipliers, fire
// delays, rechambering, whole and segmented reloads, switches, sprint, deploy and breakdown, deep
// water, mines and planting on fixture surfaces, and the view-model numbers with their toggle bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"
#include "fixtures/weapon_fixture.h"
#include "weapon_step_support.h"

namespace {

using fixtures::RifleKeys;

class WeaponStateTest : public WeaponStepTest {
 protected:
  void SetUp() override {
    const std::string path = "maps/mp/weapon_planting.d3dbsp";
    fixtures::WriteFileBytes(path, mapwriter::BuildMap(fixtures::PlantingMap()));
    Com_LoadBsp(path.c_str());
    uint32_t checksum;
    CM_LoadMap(path.c_str(), &checksum);
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    ps_.viewHeightCurrent = 60;
    pml_.msec = 50;
  }
  void TearDown() override {
    CM_Unload();
    Com_CleanupBsp();
  }
};

TEST_F(WeaponStateTest, ABurstFiresThreeShotsPerPressThenCoolsDown) {
  const int rifle = Give("burst_mp", RifleKeys({{"fireType", "3-Round Burst"}, {"fireTime", "0.07"}}));
  Hold(rifle);
  std::vector<int> events;
  for (int i = 0; i < 20; ++i) {
    const std::vector<int> e = Step(BUTTON_ATTACK);
    events.insert(events.end(), e.begin(), e.end());
  }
  EXPECT_EQ(Count(events, EV_FIRE_WEAPON), 3);  // one press, held for a second
  EXPECT_EQ(Clip(rifle), 27);
  Step(0);
  // A fresh press inside the 0.2 s cooldown waits for it.
  Step(0);
  ps_.weaponTime = 0;
  events.clear();
  for (int i = 0; i < 3; ++i) {
    const std::vector<int> e = Step(BUTTON_ATTACK);
    events.insert(events.end(), e.begin(), e.end());
  }
  EXPECT_GE(Count(events, EV_FIRE_WEAPON), 1);

  // The cooldown itself: right after the third shot the weapon sits ready for 200 ms.
  Hold(rifle);
  ps_.weaponShotCount = 0;
  ps_.weaponTime = 0;
  Step(0);
  int shots = 0;
  while (shots < 3 && cmd_.serverTime < 100000) shots += Count(Step(BUTTON_ATTACK, 10), EV_FIRE_WEAPON);
  StepUntilStateChanges(BUTTON_ATTACK);  // the third shot's fire time
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(ps_.weaponTime, 200);
  Step(0, 100);
  EXPECT_EQ(Count(Step(BUTTON_ATTACK, 50), EV_FIRE_WEAPON), 0);  // still cooling down
  EXPECT_EQ(Count(Step(BUTTON_ATTACK, 60), EV_FIRE_WEAPON), 1);
}

TEST_F(WeaponStateTest, BurstCooldownIsTheDvarAndOneMsAtZero) {
  const int rifle = Give("burst_mp", RifleKeys({{"fireType", "2-Round Burst"}, {"fireTime", "0.05"}}));
  Hold(rifle);
  for (float cooldown : {0.2f, 0.0f}) {
    Dvar_SetFloat(player_burstFireCooldown, cooldown);
    Hold(rifle);
    ps_.weaponShotCount = 0;
    ps_.weaponTime = ps_.weaponDelay = 0;
    Step(0);
    int shots = 0;
    for (int i = 0; i < 2 && shots < 2; ++i) shots += Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON);
    ASSERT_EQ(shots, 2) << cooldown;
    Step(BUTTON_ATTACK);  // the second shot's fire time ends: the burst is over
    EXPECT_EQ(ps_.weaponstate, WEAPON_READY) << cooldown;
    EXPECT_EQ(ps_.weaponTime, cooldown ? 200 : 1) << cooldown;
  }
  Dvar_SetFloat(player_burstFireCooldown, 0.2f);
}

TEST_F(WeaponStateTest, PerkMultipliersScaleTheTimersAndZeroEndsThem) {
  const dvar_t *reload = Dvar_FindVar("perk_weapReloadMultiplier");
  if (!reload) reload = Dvar_RegisterFloat("perk_weapReloadMultiplier", 0.5f, 0.0f, 1.0f, 0, "reload");
  const dvar_t *rate = Dvar_FindVar("perk_weapRateMultiplier");
  if (!rate) rate = Dvar_RegisterFloat("perk_weapRateMultiplier", 0.75f, 0.0f, 1.0f, 0, "rate");
  const int rifle = Give("perk_mp", RifleKeys(), 10);
  Hold(rifle);
  ps_.perks = 1 << 3;  // specialty_fastreload
  Step(0x10);          // the reload button
  ASSERT_EQ(ps_.weaponstate, WEAPON_RELOADING);
  EXPECT_EQ(ps_.weaponTime, 2000);
  Step();
  EXPECT_EQ(ps_.weaponTime, 1900);  // 50 ms of the step count 100
  Dvar_SetFloat(reload, 0.0f);
  Step();
  EXPECT_EQ(ps_.weaponTime, 0);
  EXPECT_EQ(Clip(rifle), 30);
  Dvar_SetFloat(reload, 0.5f);

  // specialty_rof shortens the fire time: 100 ms / 0.75.
  Hold(rifle);
  ps_.perks = 1 << 4;
  ps_.weaponTime = 0;
  Step(BUTTON_ATTACK);
  ASSERT_EQ(ps_.weaponstate, WEAPON_FIRING);
  Step(BUTTON_ATTACK, 30);
  EXPECT_EQ(ps_.weaponTime, 100 - 40);
  ps_.perks = 0;
}

// A multiplier just above 0 makes the step past the int range: it ends the reload as 0 does, where
// the wrapped step turned negative and ran the reload on.
TEST_F(WeaponStateTest, ATinyPerkMultiplierEndsTheReloadAsZeroDoes) {
  const dvar_t *reload = Dvar_FindVar("perk_weapReloadMultiplier");
  if (!reload) reload = Dvar_RegisterFloat("perk_weapReloadMultiplier", 0.5f, 0.0f, 1.0f, 0, "reload");
  const int rifle = Give("tiny_perk_mp", RifleKeys(), 10);
  for (const float multiplier : {3e-9f, 1e-30f}) {
    Hold(rifle);
    ps_.ammoclip[bg_weaponDefs[rifle]->clipIndex] = 10;
    ps_.perks = 1 << 3;  // specialty_fastreload
    Step(0x10);          // the reload button
    ASSERT_EQ(ps_.weaponstate, WEAPON_RELOADING) << multiplier;
    Dvar_SetFloat(reload, multiplier);
    Step();
    EXPECT_EQ(ps_.weaponTime, 0) << multiplier;
    EXPECT_EQ(Clip(rifle), 30) << multiplier;
    Dvar_SetFloat(reload, 0.5f);
  }
  ps_.perks = 0;
}

// A fire time near the int's least from the file: the step below it is held, so the shot's time ends
// at once, where it wrapped round to weeks.
TEST_F(WeaponStateTest, AFireTimeNearTheIntsLeastEndsAtTheNextStep) {
  const int rifle = Give("least_time_mp", RifleKeys({{"fireTime", "-2147483.5"}, {"fireType", "Single Shot"}}));
  Hold(rifle);
  Step(BUTTON_ATTACK);
  ASSERT_EQ(ps_.weaponstate, WEAPON_FIRING);
  ASSERT_LT(ps_.weaponTime, -2147483000);
  Step(0, 200);
  EXPECT_EQ(ps_.weaponTime, 0);
  Step(BUTTON_ATTACK);
  EXPECT_EQ(Clip(rifle), 28);  // the second shot
}

// A weapon file's times and counts reach the int's ends; the sums and products made of them are
// figured in 64 bits and held, where they wrapped round to the other end.
TEST_F(WeaponStateTest, SumsOfAWeaponFilesTimesAreHeldAtTheIntsEnds) {
  // The reduced kick's time: a thousand bullets of 3000 s.
  const int kick = Give("kick_time_mp", RifleKeys({{"hipGunKickReducedKickBullets", "1000"}, {"fireTime", "3000"}}));
  Hold(kick);
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponRestrictKickTime, INT_MAX);

  // A delayed shot that finds the clip empty waits half a second more than its fire time near the end.
  const int late = Give("late_shot_mp", RifleKeys({{"fireTime", "2147483.5"}, {"fireDelay", "0.05"}}), -1, 0);
  Hold(late);
  Step(BUTTON_ATTACK);
  ASSERT_EQ(ps_.weaponDelay, 50);
  ps_.ammoclip[bg_weaponDefs[late]->clipIndex] = 0;  // taken while the shot was delayed
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponTime, INT_MAX);

  // A bolt time near the int's least puts a reload's rounds the whole range later.
  const int bolt = Give("least_bolt_mp", RifleKeys({{"boltAction", "1"},
                                                    {"fireType", "Single Shot"},
                                                    {"rechamberTime", "1"},
                                                    {"rechamberBoltTime", "-2147483.5"}}));
  Hold(bolt);
  Step(BUTTON_ATTACK);
  Step(0x10);  // the reload button
  ASSERT_EQ(ps_.weaponstate, WEAPON_RELOADING);
  Step();
  EXPECT_EQ(ps_.weaponDelay, INT_MAX);
  EXPECT_EQ(Clip(bolt), 29);

  // An attack interrupts a segmented reload's start that has passed 40% of a start time near the
  // int's least, with the weapon time a server's snapshot holds.
  const int pump = Give("least_start_mp", RifleKeys({{"segmentedReload", "1"}, {"reloadStartTime", "-2147483.5"}}));
  Hold(pump);
  ps_.weaponstate = WEAPON_RELOAD_START;
  ps_.weaponTime = 30000;
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RELOAD_START_INTERRUPT);
}

TEST_F(WeaponStateTest, FireDelaysAndTheAimDownSightWait) {
  const int delayed = Give("delay_mp", RifleKeys({{"fireDelay", "0.1"}, {"ammoName", "d"}, {"clipName", "d"}}));
  Hold(delayed);
  std::vector<int> e = Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponstate, WEAPON_FIRING);
  EXPECT_EQ(ps_.weaponDelay, 100);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON), 0);
  e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON), 0);
  e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON), 1);  // the shot comes when the delay ends
  EXPECT_EQ(Anim(), WEAP_ATTACK);

  const int ads =
      Give("adsfire_mp",
           RifleKeys({{"adsFire", "1"}, {"aimDownSight", "1"}, {"adsTransInTime", "0.25"}, {"ammoName", "a"}}));
  Hold(ads);
  ps_.pm_flags |= PMF_SIGHT_AIMING;
  ps_.fWeaponPosFrac = 0.5f;
  Step(BUTTON_ATTACK | BUTTON_ADS);
  // Half way up the sight, then 50 ms further this step (0.7): the rest of the 250 ms transition
  // still to wait.
  EXPECT_EQ(ps_.weaponDelay, 75);
  ps_.fWeaponPosFrac = 1.0f;
  Hold(ads);
  ps_.pm_flags |= PMF_SIGHT_AIMING;
  ps_.weaponDelay = ps_.weaponTime = 0;
  e = Step(BUTTON_ATTACK | BUTTON_ADS);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON), 1);
  EXPECT_EQ(Anim(), WEAP_ADS_ATTACK);
}

// The wait for the sight is held at the int's ends: a fast file's record may hold a rate of 0, and a
// server's snapshot any aim fraction; their conversion overflowed.
TEST_F(WeaponStateTest, TheAimDownSightWaitIsHeldAtTheIntsEnds) {
  const int ads = Give("adsfire_held_mp", RifleKeys({{"adsFire", "1"}, {"aimDownSight", "1"}}));
  const struct {
    float rate, frac;
    int delay;
  } cases[] = {{0.0f, 0.0f, INT_MAX}, {0.004f, -1e30f, INT_MAX}, {0.004f, std::nanf(""), 0}};
  weapon_def_t *wd = bg_weaponDefs[ads];
  const float rate = wd->adsTransInRate;
  for (const auto &c : cases) {
    Hold(ads);
    wd->adsTransInRate = c.rate;
    ps_.fWeaponPosFrac = c.frac;
    Step(BUTTON_ATTACK);
    EXPECT_EQ(ps_.weaponstate, WEAPON_FIRING) << c.rate << " " << c.frac;
    EXPECT_EQ(ps_.weaponDelay, c.delay) << c.rate << " " << c.frac;
  }
  wd->adsTransInRate = rate;
  ps_.fWeaponPosFrac = 0.0f;
}

TEST_F(WeaponStateTest, ABoltActionRechambersAfterEachShot) {
  const int bolt = Give("bolt_mp", RifleKeys({{"boltAction", "1"},
                                              {"fireType", "Single Shot"},
                                              {"fireTime", "0.1"},
                                              {"rechamberTime", "1"},
                                              {"rechamberBoltTime", "0.5"},
                                              {"clipSize", "5"}}));
  Hold(bolt);
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON), 1);
  EXPECT_TRUE(ps_.weaponrechamber[0] & (1 << bolt));
  std::vector<int> events;
  for (int i = 0; i < 4; ++i) {
    const std::vector<int> e = Step();
    events.insert(events.end(), e.begin(), e.end());
  }
  EXPECT_EQ(Count(events, EV_RECHAMBER_WEAPON), 1);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RECHAMBERING);
  EXPECT_EQ(Anim(), WEAP_RECHAMBER);
  events = StepUntilStateChanges();
  EXPECT_EQ(Count(events, EV_EJECT_BRASS), 1);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_FALSE(ps_.weaponrechamber[0] & (1 << bolt));
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON), 1);
}

TEST_F(WeaponStateTest, AWholeReloadFromEmptyAndAPartialOne) {
  const int rifle = Give("reload_mp", RifleKeys(), 0, 50);
  Hold(rifle);
  std::vector<int> e = Step();
  ASSERT_EQ(ps_.weaponstate, WEAPON_RELOADING);  // automatic: the clip is empty
  EXPECT_EQ(Anim(), WEAP_RELOAD_EMPTY);
  EXPECT_EQ(ps_.weaponTime, 2500);
  EXPECT_EQ(ps_.weaponDelay, 1500);
  EXPECT_EQ(Count(e, EV_RELOAD_FROM_EMPTY), 1);
  EXPECT_EQ(Count(e, EV_RELOAD_START_NOTIFY), 1);
  std::vector<int> all = StepUntilStateChanges();
  EXPECT_EQ(Count(all, EV_RELOAD_ADDAMMO), 1);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(Clip(rifle), 30);
  EXPECT_EQ(Stock(rifle), 20);

  ps_.ammoclip[bg_weaponDefs[rifle]->clipIndex] = 25;
  e = Step(0x10);
  EXPECT_EQ(Count(e, EV_RELOAD), 1);
  EXPECT_EQ(Anim(), WEAP_RELOAD);
  StepUntilStateChanges();
  EXPECT_EQ(Clip(rifle), 30);
  EXPECT_EQ(Stock(rifle), 15);
  // A full clip does not reload; unlimited ammo never does.
  EXPECT_TRUE(Step(0x10).empty());
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
}

TEST_F(WeaponStateTest, ASegmentedReloadAddsARoundPerCycleAndStopsOnAttack) {
  const int shotgun = Give("pump_mp",
                           RifleKeys({{"segmentedReload", "1"},
                                      {"clipSize", "6"},
                                      {"reloadAmmoAdd", "1"},
                                      {"reloadStartAdd", "1"},
                                      {"reloadStartTime", "0.5"},
                                      {"reloadStartAddTime", "0.4"},
                                      {"reloadTime", "0.5"},
                                      {"reloadAddTime", "0.3"},
                                      {"reloadEndTime", "0.6"},
                                      {"fireType", "Single Shot"},
                                      {"fireTime", "0.9"}}),
                           3, 10);
  Hold(shotgun);
  std::vector<int> e = Step(0x10);
  ASSERT_EQ(ps_.weaponstate, WEAPON_RELOAD_START);
  EXPECT_EQ(Count(e, EV_RELOAD_START), 1);
  EXPECT_EQ(Anim(), WEAP_RELOAD_START);
  std::vector<int> all = StepUntilStateChanges();
  EXPECT_EQ(Clip(shotgun), 4);  // the start adds one
  EXPECT_EQ(ps_.weaponstate, WEAPON_RELOADING);
  all = StepUntil([&] { return Clip(shotgun) == 5; });
  EXPECT_EQ(Count(all, EV_RELOAD_ADDAMMO), 1);
  all = StepUntil([&] { return ps_.weaponTime == 500; });
  EXPECT_EQ(Count(all, EV_RELOAD), 1);  // the cycle ended and the next round began
  EXPECT_EQ(ps_.weaponstate, WEAPON_RELOADING);
  // Attack during the cycle: it finishes its round and ends.
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RELOADING_INTERRUPT);
  all = StepUntilStateChanges(BUTTON_ATTACK);
  EXPECT_EQ(Clip(shotgun), 6);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RELOAD_END);
  EXPECT_EQ(Count(all, EV_RELOAD_END), 1);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  ps_.ammoclip[bg_weaponDefs[shotgun]->clipIndex] = 3;
  ps_.ammo[bg_weaponDefs[shotgun]->ammoIndex] = 10;

  // Without interruption it stops when the clip is full.
  Step(0x10);
  all.clear();
  for (int i = 0; i < 80 && ps_.weaponstate != WEAPON_READY; ++i) {
    const std::vector<int> s = Step();
    all.insert(all.end(), s.begin(), s.end());
  }
  EXPECT_EQ(Clip(shotgun), 6);
  EXPECT_EQ(Count(all, EV_RELOAD_END), 1);
  EXPECT_EQ(Stock(shotgun), 10 - 3);
}

TEST_F(WeaponStateTest, SwitchesQuickFirstRaiseAndWithoutDropsOrRaises) {
  const int rifle = Give("rifle_mp", RifleKeys());
  const int pistol = Give("pistol_mp", RifleKeys({{"weaponClass", "pistol"}, {"ammoName", "p"}, {"clipName", "p"}}));
  Hold(rifle);
  cmd_.weapon = static_cast<uint8_t>(pistol);
  std::vector<int> e = Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING_QUICK);  // a pistol is always quick
  EXPECT_EQ(ps_.weaponTime, 200);
  EXPECT_EQ(Anim(), WEAP_QUICK_DROP);
  EXPECT_EQ(Count(e, EV_PUTAWAY_WEAPON), 1);
  e = StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, pistol);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RAISING);
  EXPECT_EQ(Anim(), WEAP_FIRST_RAISE);
  EXPECT_EQ(ps_.weaponTime, 1000);
  EXPECT_EQ(Count(e, EV_FIRST_RAISE_WEAPON), 1);
  EXPECT_FLOAT_EQ(ps_.aimSpreadScale, 255.0f);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  // Back to the rifle, raised before: the ordinary drop and raise.
  cmd_.weapon = static_cast<uint8_t>(rifle);
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, rifle);
  StepUntilStateChanges();
  cmd_.weapon = static_cast<uint8_t>(pistol);
  Step();
  e = StepUntilStateChanges();
  EXPECT_EQ(Count(e, EV_RAISE_WEAPON), 1);
  EXPECT_EQ(Anim(), WEAP_QUICK_RAISE);

  const int instant = Give("instant_mp", RifleKeys({{"noDropsOrRaises", "1"}, {"ammoName", "i"}, {"clipName", "i"}}));
  Hold(instant);
  cmd_.weapon = static_cast<uint8_t>(rifle);
  Step();  // no drop: the change happens in the same step
  EXPECT_EQ(ps_.weapon, rifle);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RAISING);
  StepUntilStateChanges();
  cmd_.weapon = static_cast<uint8_t>(instant);
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, instant);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);  // no raise either
  EXPECT_EQ(ps_.weaponTime, 0);
  EXPECT_EQ(Anim(), WEAP_IDLE);
}

TEST_F(WeaponStateTest, AlternateSwitchesLoadTheLauncherAndAltModesReturnThroughTheParent) {
  files_.Weapon("gl_mp", RifleKeys({{"weaponType", "projectile"},
                                    {"projectileSpeed", "1000"},
                                    {"altWeapon", "ar_mp"},
                                    {"inventoryType", "altmode"},
                                    {"ammoName", "gl"},
                                    {"clipName", "gl"},
                                    {"clipSize", "1"}}));
  const int ar = Give("ar_mp", RifleKeys({{"altWeapon", "gl_mp"}}));
  const int gl = BG_FindWeaponIndexForName("gl_mp");
  ASSERT_GT(gl, 0);
  ps_.weapons[gl >> 5] |= 1 << (gl & 31);
  ps_.ammo[bg_weaponDefs[gl]->ammoIndex] = 2;
  ps_.ammoclip[bg_weaponDefs[gl]->clipIndex] = 0;
  const int pistol = Give("pistol_mp", RifleKeys({{"weaponClass", "pistol"}, {"ammoName", "p"}, {"clipName", "p"}}));
  Hold(ar);
  cmd_.weapon = static_cast<uint8_t>(gl);
  std::vector<int> e = Step();
  EXPECT_EQ(Count(e, EV_WEAPON_ALT), 1);
  EXPECT_EQ(Anim(), WEAP_ALTSWITCHFROM);
  EXPECT_EQ(ps_.weaponTime, 250);
  EXPECT_EQ(Clip(gl), 1);  // the launcher took a round from stock before the alt drop
  EXPECT_EQ(Stock(gl), 1);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, gl);
  EXPECT_EQ(ps_.weaponstate, WEAPON_RAISING_ALTSWITCH);
  EXPECT_EQ(Anim(), WEAP_ALTSWITCHTO);
  StepUntilStateChanges();

  // From the alternate mode to the pistol: back through the rifle first.
  cmd_.weapon = static_cast<uint8_t>(pistol);
  Step();
  StepUntil([&] { return ps_.weapon != gl; });
  EXPECT_EQ(ps_.weapon, ar);
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING_QUICK);
  StepUntil([&] { return ps_.weapon != ar; });
  EXPECT_EQ(ps_.weapon, pistol);
}

// An alternate without drops or raises ends ready, like every other switch to such a weapon.
TEST_F(WeaponStateTest, AnAlternateWithoutDropsOrRaisesEndsReady) {
  files_.Weapon("alt_mp", RifleKeys({{"noDropsOrRaises", "1"}, {"altWeapon", "base_mp"}, {"ammoName", "alt"}}));
  const int base = Give("base_mp", RifleKeys({{"altWeapon", "alt_mp"}}));
  const int alt = BG_FindWeaponIndexForName("alt_mp");
  ps_.weapons[alt >> 5] |= 1 << (alt & 31);
  Hold(base);
  cmd_.weapon = static_cast<uint8_t>(alt);
  Step();
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, alt);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(ps_.weaponTime, 0);
}

TEST_F(WeaponStateTest, SprintInAndOut) {
  const int rifle = Give("rifle_mp", RifleKeys());
  Hold(rifle);
  ps_.pm_flags |= PMF_SPRINTING;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SPRINT_RAISE);
  EXPECT_EQ(Anim(), WEAP_SPRINT_IN);
  EXPECT_EQ(ps_.weaponTime, 300);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SPRINT_LOOP);
  EXPECT_EQ(Anim(), WEAP_SPRINT_LOOP);
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SPRINT_LOOP);
  ps_.pm_flags &= ~PMF_SPRINTING;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SPRINT_DROP);
  EXPECT_EQ(Anim(), WEAP_SPRINT_OUT);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
}

TEST_F(WeaponStateTest, DeployAndBreakdownOfAMountableWeapon) {
  files_.ReadyWeapons();
  const int mg = Give("fixture_turret_mp", {});
  Hold(mg);
  ps_.weapFlags |= 0x800;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DEPLOYING);
  EXPECT_EQ(Anim(), WEAP_DEPLOY);
  EXPECT_FALSE(ps_.weapFlags & 0x800);
  std::vector<int> e;
  for (int i = 0; i < 13; ++i) {
    const std::vector<int> s = Step();
    e.insert(e.end(), s.begin(), s.end());
  }
  EXPECT_GE(Count(e, EV_WEAPON_FINISH_DEPLOYING), 1);
  // The movement step moves a deployed weapon on; here it is taken down.
  ps_.weaponstate = WEAPON_READY;
  ps_.weapFlags |= 0x1000;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_BREAKING_DOWN);
  EXPECT_EQ(Anim(), WEAP_BREAKDOWN);
  e = StepUntilStateChanges();
  EXPECT_EQ(Count(e, EV_WEAPON_FINISH_BREAKING_DOWN), 1);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  // In the air no deploy starts.
  ps_.weapFlags |= 0x800;
  ps_.groundEntityNum = ENTITYNUM_NONE;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_FALSE(ps_.weapFlags & 0x800);
}

TEST_F(WeaponStateTest, DeepWaterLowersAndRaisesTheWeapon) {
  const int rifle = Give("rifle_mp", RifleKeys());
  Hold(rifle);
  ps_.waterLevel = 3;
  std::vector<int> e = Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SWIM_IN);
  EXPECT_EQ(Count(e, EV_STOP_SOUND_ALIAS), 1);
  EXPECT_EQ(Anim(), WEAP_DROP);
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON), 0);
  Step();
  ps_.waterLevel = 1;
  e = Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_SWIM_OUT);
  EXPECT_EQ(Count(e, EV_FOLIAGE_SOUND), 1);
  EXPECT_EQ(Anim(), WEAP_RAISE);
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
}

TEST_F(WeaponStateTest, MinesArePlantedOnlyOnSoftSurfaces) {
  files_.ReadyWeapons();
  const int mine = Give("fixture_mine_mp", {});
  const std::vector<int> &surfaces = fixtures::PlantingSurfaces();
  for (size_t i = 0; i < surfaces.size(); ++i) {
    Hold(mine);
    ps_.weaponTime = ps_.weaponDelay = 0;
    Vec3Set(ps_.origin, 64.0f * static_cast<float>(i) + 32.0f, 0, 0);
    const std::vector<int> e = Step(BUTTON_ATTACK);
    const int type = surfaces[i];
    const bool soft = type == SURF_TYPE_DIRT || type == SURF_TYPE_GRASS || type == SURF_TYPE_MUD ||
                      type == SURF_TYPE_SNOW || type == SURF_TYPE_FOLIAGE || type == SURF_TYPE_SAND;
    EXPECT_EQ(Count(e, EV_PULLBACK_WEAPON), soft ? 1 : 0) << BG_GetSurfaceTypeName(type);
    EXPECT_EQ(ps_.weaponstate, soft ? WEAPON_FIRING : WEAPON_READY) << BG_GetSurfaceTypeName(type);
  }
}

TEST_F(WeaponStateTest, ABouncingMineThrownIntoDeepWaterIsRefused) {
  const int betty = Give("mine_bouncing_betty_mp", RifleKeys({{"weaponType", "grenade"},
                                                              {"weaponClass", "grenade"},
                                                              {"ammoName", "betty"},
                                                              {"clipName", "betty"},
                                                              {"clipSize", "1"},
                                                              {"projectileSpeed", "300"},
                                                              {"holdFireTime", "0.3"},
                                                              {"fuseTime", "2"}}));
  Hold(betty);
  Vec3Set(ps_.origin, -550, 0, 0);
  Vec3Set(ps_.viewangles, 45, 180, 0);  // down toward the pool
  std::vector<int> e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_CANNOTPLANT), 1);
  EXPECT_EQ(ps_.weaponTime, 500);
  EXPECT_EQ(Count(e, EV_PULLBACK_WEAPON), 0);
  // With a planting depth that reaches the bottom, the throw goes.
  Dvar_SetFloat(bg_plantInWaterDepth, 1024.0f);
  Hold(betty);
  ps_.weaponTime = 0;
  e = Step(BUTTON_ATTACK);
  Dvar_SetFloat(bg_plantInWaterDepth, 5.0f);
  EXPECT_EQ(Count(e, EV_CANNOTPLANT), 0);
  EXPECT_EQ(Count(e, EV_PULLBACK_WEAPON), 1);
  // Another grenade is never refused.
  const int frag = Give("frag_mp", RifleKeys({{"weaponType", "grenade"},
                                              {"ammoName", "frag"},
                                              {"clipName", "frag"},
                                              {"clipSize", "1"},
                                              {"holdFireTime", "0.3"}}));
  Hold(frag);
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_CANNOTPLANT), 0);
}

TEST_F(WeaponStateTest, ViewModelNumbersFlipTheToggleBit) {
  ps_.weapAnim = 0;
  BG_StartWeaponAnim(&ps_, WEAP_RELOAD);
  EXPECT_EQ(ps_.weapAnim, WEAP_ANIM_TOGGLE_BIT | WEAP_RELOAD);
  BG_StartWeaponAnim(&ps_, WEAP_RELOAD);
  EXPECT_EQ(ps_.weapAnim, WEAP_RELOAD);  // the replay is seen as a change
  BG_SetWeaponAnimIfChanged(&ps_, WEAP_RELOAD);
  EXPECT_EQ(ps_.weapAnim, WEAP_RELOAD);
  BG_SetWeaponAnimIfChanged(&ps_, WEAP_IDLE);
  EXPECT_EQ(ps_.weapAnim, WEAP_ANIM_TOGGLE_BIT | WEAP_IDLE);
  ps_.pm_type = PM_DEAD;
  BG_StartWeaponAnim(&ps_, WEAP_RAISE);
  EXPECT_EQ(ps_.weapAnim, WEAP_ANIM_TOGGLE_BIT | WEAP_IDLE);
  const struct {
    int anim, slot;
  } slots[] = {{WEAP_IDLE, 1},           {WEAP_ATTACK, 3},
               {WEAP_ADS_ATTACK, 30},    {WEAP_DROP, 15},
               {WEAP_ALTSWITCHFROM, 17}, {WEAP_ALTSWITCHTO, 16},
               {WEAP_HOLD_FIRE, 4},      {WEAP_DEPLOY, 25},
               {WEAP_BREAKDOWN, 26},     {WEAP_EMPTY_RAISE | WEAP_ANIM_TOGGLE_BIT, 20}};
  for (const auto &s : slots) EXPECT_EQ(BG_WeaponAnimSlot(s.anim), s.slot) << s.anim;
}

// Mend: a held or requested index past the registry counts as no weapon.
TEST_F(WeaponStateTest, IndicesPastTheRegistryCountAsNoWeapon) {
  const int rifle = Give("rifle_mp", RifleKeys());
  Hold(rifle);
  cmd_.weapon = 200;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING);  // put away: no weapon was asked for
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, 0);
  ps_.weapon = 250;
  ps_.weaponstate = WEAPON_READY;
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weapon, 0);
  EXPECT_FALSE(BG_WeaponFreezesMovementWhenFiring(250));
  EXPECT_FALSE(BG_ClipIsEmpty(&ps_, 250));
}

TEST_F(WeaponStateTest, ProneSafeStatesAndDeath) {
  for (int state : {0, 4, 6, 11}) {
    ps_.weaponstate = state;
    EXPECT_TRUE(BG_IsWeaponStateProneSafe(&ps_)) << state;
  }
  for (int state : {5, 13, 21}) {
    ps_.weaponstate = state;
    EXPECT_FALSE(BG_IsWeaponStateProneSafe(&ps_)) << state;
  }
  ps_.weaponstate = WEAPON_SPRINT_LOOP;
  EXPECT_TRUE(BG_IsWeaponStateProneSafe(&ps_));
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  ps_.weapon = 1;
  ps_.pm_type = PM_DEAD;
  Step();
  EXPECT_EQ(ps_.weapon, 0);
}

}  // namespace

namespace {

// Running dry: the last shot, then the out-of-ammo event unless weapon cycling is disabled; an
// overheated weapon does not fire.
TEST_F(WeaponStateTest, TheLastShotOutOfAmmoAndOverheating) {
  const int rifle = Give("dry_mp", RifleKeys({{"fireType", "Single Shot"}}), 1, 0);
  Hold(rifle);
  std::vector<int> e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON_LASTSHOT), 1);
  EXPECT_EQ(Count(e, EV_NOAMMO), 1);
  EXPECT_EQ(Anim(), WEAP_ATTACK_LASTSHOT);
  ps_.ammoclip[bg_weaponDefs[rifle]->clipIndex] = 1;
  Hold(rifle);
  ps_.weapFlags |= 0x200;
  Step();
  e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON_LASTSHOT), 1);
  EXPECT_EQ(Count(e, EV_NOAMMO), 0);
  ps_.weapFlags = 0;
  // An empty clip without stock: no shot, the out-of-ammo event and 500 ms more.
  Hold(rifle);
  Step();
  e = Step(BUTTON_ATTACK);
  EXPECT_EQ(Count(e, EV_FIRE_WEAPON), 0);
  EXPECT_EQ(Count(e, EV_NOAMMO), 1);
  EXPECT_EQ(ps_.weaponTime, 500);

  const int hot = Give("hot_mp", RifleKeys({{"overheatWeapon", "1"}, {"ammoName", "h"}, {"clipName", "h"}}));
  Hold(hot);
  const int heat = bg_weaponDefs[hot]->overheatIndex;
  ASSERT_GT(heat, 0);
  ps_.heatpercent[heat] = 100.0f;
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON), 0);
  ps_.heatpercent[heat] = 50.0f;
  EXPECT_EQ(Count(Step(BUTTON_ATTACK), EV_FIRE_WEAPON), 1);
}

// Weapons disabled put the weapon away; so does a ladder, quickly; and nothing comes up again while
// they last.
TEST_F(WeaponStateTest, DisabledWeaponsAndLaddersPutTheWeaponAway) {
  const int rifle = Give("rifle_mp", RifleKeys());
  Hold(rifle);
  ps_.weapFlags |= 0x80;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, 0);  // the finished change refuses the requested weapon
  ps_.weapFlags &= ~0x80;
  Step();
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, rifle);
  StepUntilStateChanges();
  ps_.pm_flags |= PMF_LADDER;
  Step();
  EXPECT_EQ(ps_.weaponstate, WEAPON_DROPPING_QUICK);
  EXPECT_EQ(ps_.weaponTime, 200);
  StepUntilStateChanges();
  EXPECT_EQ(ps_.weapon, 0);
  ps_.pm_flags &= ~PMF_LADDER;
  // A weapon that is no longer owned is put away.
  Step();
  StepUntilStateChanges();
  ASSERT_EQ(ps_.weapon, rifle);
  StepUntilStateChanges();
  ps_.weapons[rifle >> 5] &= ~(1 << (rifle & 31));
  Step();  // an unowned weapon drops at once
  EXPECT_EQ(ps_.weapon, 0);
}

}  // namespace
