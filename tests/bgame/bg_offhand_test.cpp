// Offhand grenades, melee and detonators through the weapon step: the class chosen by the buttons
// and its hint events, the states of a throw, cooking until it goes off, the throw-back, the drop in
// deep water, hold to throw and the errors for wrong offhand weapons; melee with and without a
// charge, the bayonet lunge, the knife raise; detonators; and the melee charge's speed and time.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_weapons_local.h"
#include "fixtures/drop_error.h"
#include "fixtures/weapon_fixture.h"
#include "weapon_step_support.h"

namespace {

using fixtures::RifleKeys;
using fixtures::WeaponKeys;

constexpr int BUTTON_FRAG = 0x4000;
constexpr int BUTTON_SECONDARY = 0x8000;

// Starts from a full set of grenade keys and lays the extra ones over it: a key already present
// gets the new value in place, a new one is appended. The result holds a key once, so {"fuseTime",
// "1"} replaces the 3.5 second fuse instead of standing beside it.
WeaponKeys GrenadeKeys(const char *offhandClass, const WeaponKeys &extra = {}) {
  WeaponKeys keys = {{"playerAnimType", "grenade"},
                     {"weaponType", "grenade"},
                     {"weaponClass", "grenade"},
                     {"inventoryType", "offhand"},
                     {"offhandClass", offhandClass},
                     {"clipOnly", "1"},
                     {"clipSize", "1"},
                     {"maxAmmo", "2"},
                     {"fireTime", "0.6"},
                     {"fireDelay", "0.2"},
                     {"holdFireTime", "0.5"},
                     {"fuseTime", "3.5"},
                     {"quickDropTime", "0.2"},
                     {"quickRaiseTime", "0.2"},
                     {"raiseTime", "0.3"},
                     {"dropTime", "0.3"},
                     {"firstRaiseTime", "0.3"}};
  for (const auto &kv : extra) {
    auto it = std::find_if(keys.begin(), keys.end(), [&](const auto &k) { return k.first == kv.first; });
    if (it != keys.end()) {
      it->second = kv.second;
    } else {
      keys.push_back(kv);
    }
  }
  return keys;
}

class OffhandTest : public WeaponStepTest {
 protected:
  // The dvars are registered only when their handles are still null, because they outlive a single
  // test. The hint entity and the throw-back owner are set to ENTITYNUM_NONE, as another number
  // there counts as an entity and changes the path of a throw.
  void SetUp() override {
    if (!player_meleeChargeFriction) BG_RegisterDvars();
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    fixtures::StartPlayerMove(&pm_, &ps_);
    ps_.groundEntityNum = ENTITYNUM_WORLD;
    ps_.viewHeightCurrent = 60;
    ps_.cursorHintEntIndex = ENTITYNUM_NONE;
    ps_.throwBackGrenadeOwner = ENTITYNUM_NONE;
    pml_.msec = 50;
  }
  // Changed dvars would carry over, since SetUp does not register them again. The bayonet test
  // raises the friction to 1600, and the speeds expected by the charge tests hold only at 1200.
  void TearDown() override {
    Dvar_SetInt(player_bayonetTargetDist, 65);
    Dvar_SetFloat(player_meleeChargeFriction, 1200.0f);
  }
  // Each weapon keeps its own ammunition unless the keys name one; one round of stock by default.
  int Give(const char *name, const WeaponKeys &keys, int clip = -1, int stock = 1) {
    // An empty key list is passed on as it is. Tests use this to give a weapon again under a name
    // whose keys they supplied before.
    if (keys.empty()) return WeaponStepTest::Give(name, keys, clip, stock);
    // The weapon's own name goes in first as ammunition and clip name, and a key from the caller
    // replaces it. Separate clips let a test see that throwing one grenade leaves the count of
    // another alone.
    WeaponKeys own = {{"ammoName", name}, {"clipName", name}};
    for (const auto &kv : keys) {
      auto it = std::find_if(own.begin(), own.end(), [&](const auto &k) { return k.first == kv.first; });
      if (it != own.end()) it->second = kv.second;
      else own.push_back(kv);
    }
    return WeaponStepTest::Give(name, own, clip, stock);
  }
  // Pass the button to keep it held across the wait, or 0 to let it go. A smaller msec suits
  // states whose time is not a multiple of 50 ms.
  std::vector<int> UntilStateChanges(int buttons = 0, int msec = 50) {
    return StepUntilStateChanges(buttons, 200, msec);
  }
  // Looks through the four event slots of the player state and returns the parameter of the first
  // match, or -1. It does not ask which step sent the event, so the tests pair it with Has on the
  // events of one step.
  int Parm(int event) const {
    for (int i = 0; i < 4; ++i)
      if (ps_.events[i] == event) return ps_.eventParms[i];
    return -1;
  }
};

// The secondary button asks for smoke when offhandSecondary is 0 and for flash when it is 1.
// Pressing for a class without a usable grenade sends EV_EMPTY_OFFHAND in every row, but the hint
// comes only when a grenade of that very class is owned and empty.
TEST_F(OffhandTest, TheButtonsChooseTheClassAndAnEmptyClassGivesItsHint) {
  const int rifle = Give("rifle_mp", RifleKeys());
  const struct {
    const char *what;
    const char *ownedClass;  // the one grenade owned (empty), or nullptr
    int buttons;
    int secondary;
    int hint;  // 0: none
  } cases[] = {
      {"frag owned empty", "Frag Grenade", BUTTON_FRAG, 0, EV_NO_FRAG_GRENADE_HINT},
      {"frag not owned", nullptr, BUTTON_FRAG, 0, 0},
      {"smoke owned empty", "Smoke Grenade", BUTTON_SECONDARY, 0, EV_NO_SPECIAL_GRENADE_HINT},
      {"flash asked, smoke owned", "Smoke Grenade", BUTTON_SECONDARY, 1, 0},
      {"flash owned empty", "Flash Grenade", BUTTON_SECONDARY, 1, EV_NO_SPECIAL_GRENADE_HINT},
  };
  int n = 0;
  for (const auto &c : cases) {
    // Clears the owned weapons so that the grenade of the row before does not count. The rifle's
    // ownership goes with them, which is why it is given again.
    std::memset(ps_.weapons, 0, sizeof(ps_.weapons));
    Give("rifle_mp", {});
    if (c.ownedClass) {
      // A new name for each grenade keeps a row from meeting the definition, and so the class,
      // that an earlier row registered.
      const std::string name = "empty_" + std::to_string(n++) + "_mp";
      Give(name.c_str(), GrenadeKeys(c.ownedClass), 0, 0);
    }
    Hold(rifle);
    ps_.offhandSecondary = c.secondary;
    const std::vector<int> events = Step(c.buttons);
    EXPECT_TRUE(Has(events, EV_EMPTY_OFFHAND)) << c.what;
    EXPECT_EQ(Has(events, EV_NO_FRAG_GRENADE_HINT) || Has(events, EV_NO_SPECIAL_GRENADE_HINT), c.hint != 0) << c.what;
    if (c.hint) {
      EXPECT_TRUE(Has(events, c.hint)) << c.what;
    }
    EXPECT_EQ(ps_.weaponstate, WEAPON_READY) << c.what;
    // A step without buttons lets the key go, so the next row begins with a new press.
    Step(0);
  }
}

// Follows one throw from INIT through PREPARE, HOLD, FIRE, END and RAISE back to READY. The smoke
// grenade is there only to show at the end that its clip was not touched.
TEST_F(OffhandTest, AThrowGoesThroughTheOffhandStatesAndUsesOneRound) {
  const int rifle = Give("rifle_mp", RifleKeys());
  const int smoke = Give("smoke_mp", GrenadeKeys("Smoke Grenade"));
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade"), 1, 1);
  Hold(rifle);
  std::vector<int> events = Step(BUTTON_FRAG);
  EXPECT_TRUE(Has(events, EV_SWITCH_OFFHAND));
  EXPECT_EQ(Parm(EV_SWITCH_OFFHAND), frag);
  EXPECT_EQ(ps_.offHandIndex, frag);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_INIT);
  EXPECT_EQ(ps_.weaponTime, 200);  // the rifle's quick drop
  EXPECT_EQ(Anim(), WEAP_QUICK_DROP);
  events = UntilStateChanges(BUTTON_FRAG);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_PREPARE);
  EXPECT_TRUE(Has(events, EV_PREP_OFFHAND));
  EXPECT_EQ(Anim(), WEAP_HOLD_FIRE);
  EXPECT_EQ(ps_.weaponTime, 500);
  EXPECT_TRUE(ps_.weapFlags & WEAPFLAG_OFFHAND_IN_USE);
  // The view model follows the grenade while WEAPFLAG_OFFHAND_IN_USE is set, and returns to the
  // rifle once the raise has cleared the flag.
  EXPECT_EQ(BG_GetViewmodelWeaponIndex(&ps_), frag);
  UntilStateChanges(BUTTON_FRAG);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_HOLD);
  EXPECT_EQ(ps_.grenadeTimeLeft, 3500);
  for (int i = 0; i < 5; ++i) Step(BUTTON_FRAG);  // held: stays in the hand
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_HOLD);
  EXPECT_EQ(ps_.grenadeTimeLeft, 3500);  // without cookOffHold the fuse waits for the throw
  Step(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_FIRE);
  EXPECT_EQ(Anim(), WEAP_ATTACK);
  // Letting the button go starts the throw but spends nothing yet. The round leaves the clip
  // together with EV_USE_OFFHAND, when the fire delay of 200 ms has run out.
  EXPECT_EQ(Clip(frag), 1);
  events = UntilStateChanges(0);  // at the fire delay
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_END);
  EXPECT_TRUE(Has(events, EV_USE_OFFHAND));
  EXPECT_EQ(Parm(EV_USE_OFFHAND), frag);
  EXPECT_EQ(Clip(frag), 0);
  UntilStateChanges(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_RAISE);
  EXPECT_EQ(Anim(), WEAP_QUICK_RAISE);
  EXPECT_FALSE(ps_.weapFlags & WEAPFLAG_OFFHAND_IN_USE);
  EXPECT_EQ(BG_GetViewmodelWeaponIndex(&ps_), rifle);
  UntilStateChanges(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(ps_.ammoclip[bg_weaponDefs[smoke]->clipIndex], 1);
}

// With empty hands there is no weapon to lower, so the press skips INIT and reaches PREPARE in the
// same step. With a hint entity set, the same press stops in INIT for 100 ms first.
TEST_F(OffhandTest, WithoutAHeldWeaponTheGrenadeIsReadiedAtOnce) {
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade"));
  Hold(0);
  const std::vector<int> events = Step(BUTTON_FRAG);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_PREPARE);
  EXPECT_TRUE(Has(events, EV_PREP_OFFHAND));
  EXPECT_EQ(Parm(EV_PREP_OFFHAND), frag);
  // A hint entity in view makes it go the long way.
  Hold(0);
  ps_.cursorHintEntIndex = 7;
  Step(0);
  Step(BUTTON_FRAG);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_INIT);
  EXPECT_EQ(ps_.weaponTime, 100);
}

// With cookOffHold the fuse runs while the button is held, unlike in the plain throw above, where
// it stays at 3500.
TEST_F(OffhandTest, ACookedGrenadeGoesOffInTheHandAndUsesARound) {
  Hold(Give("rifle_mp", RifleKeys()));
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade", {{"cookOffHold", "1"}, {"fuseTime", "1"}}), 1, 1);
  Step(BUTTON_FRAG);
  // Two changes of state lead from INIT through PREPARE to HOLD, where the cooking is counted.
  UntilStateChanges(BUTTON_FRAG);
  UntilStateChanges(BUTTON_FRAG);
  ASSERT_EQ(ps_.weaponstate, WEAPON_OFFHAND_HOLD);
  int steps = 0;
  std::vector<int> events;
  while (events.empty() || !Has(events, EV_GRENADE_SUICIDE)) {
    events = Step(BUTTON_FRAG);
    // Ends the loop if the grenade never goes off: 40 steps are 2000 ms, twice the fuse.
    ASSERT_LT(++steps, 40);
  }
  EXPECT_EQ(steps, 20);  // 1000 ms in 50 ms steps
  EXPECT_EQ(Parm(EV_GRENADE_SUICIDE), frag);
  // A spent fuse reads -1 and not 0, and the next step with the button still down sends no second
  // blast.
  EXPECT_EQ(ps_.grenadeTimeLeft, -1);
  EXPECT_EQ(Clip(frag), 0);
  events = Step(BUTTON_FRAG);
  EXPECT_FALSE(Has(events, EV_GRENADE_SUICIDE));  // once only
}

// The player's own frag grenade has no round at all and the selected offhand weapon is smoke, yet
// the throw goes out as the frag grenade. This shows that a throw-back neither needs nor spends
// ammunition of either kind.
TEST_F(OffhandTest, AThrowBackUsesTheFragGrenadeAndNoOwnRound) {
  const int own = Give("frag_grenade_mp", GrenadeKeys("Frag Grenade"), 0, 0);
  const int smoke = Give("smoke_mp", GrenadeKeys("Smoke Grenade"));
  Hold(0);
  ps_.offHandIndex = smoke;
  // An owner other than ENTITYNUM_NONE marks the throw as a throw-back. Both fields must be back
  // at their resting values when it is over, or a later throw would be taken for one too.
  ps_.throwBackGrenadeOwner = 12;
  ps_.throwBackGrenadeTimeLeft = 900;
  // Starting in INIT by hand leaves out the choice of a class by button, so offHandIndex stays on
  // smoke until the step itself replaces it.
  ps_.weaponstate = WEAPON_OFFHAND_INIT;
  Step(BUTTON_FRAG);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_PREPARE);
  EXPECT_EQ(Anim(), WEAP_ALTSWITCHTO);
  EXPECT_EQ(BG_GetViewmodelWeaponIndex(&ps_), own);
  UntilStateChanges(BUTTON_FRAG);
  EXPECT_EQ(ps_.grenadeTimeLeft, 0);  // no fuse of our own
  Step(0);
  const std::vector<int> events = UntilStateChanges(0);
  EXPECT_TRUE(Has(events, EV_USE_OFFHAND));
  EXPECT_EQ(Parm(EV_USE_OFFHAND), own);
  EXPECT_FALSE(Has(events, EV_EMPTY_OFFHAND));
  EXPECT_EQ(Clip(smoke), 1);
  UntilStateChanges(0);
  EXPECT_EQ(ps_.throwBackGrenadeOwner, ENTITYNUM_NONE);
  EXPECT_EQ(ps_.throwBackGrenadeTimeLeft, 0);
}

// The hold is set up by hand, with the button still down and 2000 ms of fuse left. A single step
// must drop the grenade, clear the in-use flag and start the swim state, without passing through
// the normal throw.
TEST_F(OffhandTest, DeepWaterForcesTheThrowAndDropsTheGrenade) {
  const int frag = Give("frag_mp", GrenadeKeys("Frag Grenade"));
  Hold(Give("rifle_mp", RifleKeys()));
  ps_.offHandIndex = frag;
  ps_.weapFlags |= WEAPFLAG_OFFHAND_IN_USE;
  ps_.weaponstate = WEAPON_OFFHAND_HOLD;
  ps_.grenadeTimeLeft = 2000;
  ps_.waterLevel = 3;
  const std::vector<int> events = Step(BUTTON_FRAG);
  EXPECT_TRUE(Has(events, EV_GRENADE_DROP));
  EXPECT_EQ(Parm(EV_GRENADE_DROP), frag);
  EXPECT_FALSE(Has(events, EV_USE_OFFHAND));
  EXPECT_EQ(ps_.weaponstate, WEAPON_SWIM_IN);
  EXPECT_FALSE(ps_.weapFlags & WEAPFLAG_OFFHAND_IN_USE);
  EXPECT_TRUE(ps_.weapFlags & 0x2000);
  // A drop sends EV_GRENADE_DROP in place of EV_USE_OFFHAND and leaves the clip as it was.
  EXPECT_EQ(Clip(frag), 1);
}

// With holdButtonToThrow, letting go during PREPARE goes to the raise instead of on to the throw,
// and takes the fuse and the in-use flag with it.
TEST_F(OffhandTest, HoldToThrowAbandonsTheThrowWhenTheButtonIsLetGo) {
  const int rifle = Give("rifle_mp", RifleKeys());
  Give("sticky_mp", GrenadeKeys("Frag Grenade", {{"holdButtonToThrow", "1"}}));
  Hold(rifle);
  Step(BUTTON_FRAG);
  UntilStateChanges(BUTTON_FRAG);
  ASSERT_EQ(ps_.weaponstate, WEAPON_OFFHAND_PREPARE);
  Step(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_OFFHAND_RAISE);
  EXPECT_EQ(ps_.grenadeTimeLeft, 0);
  EXPECT_FALSE(ps_.weapFlags & WEAPFLAG_OFFHAND_IN_USE);

  // A held hold-to-throw grenade in its pullback goes back to ready when attack is let go.
  const int held =
      Give("held_mp", GrenadeKeys("Frag Grenade", {{"holdButtonToThrow", "1"}, {"inventoryType", "primary"}}));
  Hold(held);
  ps_.weaponstate = WEAPON_FIRING;
  // With 300 ms of delay left the grenade has not been thrown yet, so letting go can still call
  // the shot off.
  ps_.weaponDelay = 300;
  Step(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(Anim(), WEAP_FORCE_IDLE);
}

TEST_F(OffhandTest, AWeaponThatIsNoGrenadeOrHasNoClassIsADropError) {
  Hold(Give("rifle_mp", RifleKeys()));
  const int gun = Give("gun_offhand_mp", RifleKeys({{"offhandClass", "Frag Grenade"}, {"inventoryType", "offhand"}}));
  EXPECT_EQ(DropError([&] { Step(BUTTON_FRAG); }),
            "\x15[gun_offhand_mp] Only grenades and mines are currently supported for off hand use\n");
  // Takes the gun away again, so the frag class no longer leads to it. The index is split into a
  // 32-bit word and a bit: weapon 35 would be bit 3 of word 1.
  ps_.weapons[gun >> 5] &= ~(1 << (gun & 31));
  const int classless = Give("classless_mp", GrenadeKeys("None"));
  Hold(0);
  // A button picks a grenade by class and this one has none, so the index and the state are set by
  // hand to reach the check.
  ps_.offHandIndex = classless;
  ps_.weaponstate = WEAPON_OFFHAND_INIT;
  EXPECT_EQ(DropError([&] { Step(0); }), "\x15[classless_mp] No offhand class set\n");
  // Without an offhand weapon there is nothing to ready: back to ready, no error.
  ps_.offHandIndex = 0;
  ps_.weaponstate = WEAPON_OFFHAND_INIT;
  EXPECT_EQ(DropError([&] { Step(0); }), "<none>");
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
}

class MeleeTest : public OffhandTest {
 protected:
  // Makes a rifle that can melee: 500 ms with the hit at 200, or 600 and 150 in a charge. Extra
  // keys follow the melee keys, and for a key it receives twice Give keeps the last value. The
  // knife model is no key here; the test that needs one sets it in the definition.
  int Knife(const char *name, const WeaponKeys &extra = {}) {
    WeaponKeys keys = {{"meleeDamage", "100"}, {"meleeAnim", "viewmodel_melee"}, {"meleeTime", "0.5"},
                       {"meleeDelay", "0.2"},  {"meleeChargeTime", "0.6"},       {"meleeChargeDelay", "0.15"}};
    keys.insert(keys.end(), extra.begin(), extra.end());
    return Give(name, RifleKeys(keys), -1, 90);
  }
};

// A swing has two timers: the hit comes when the 200 ms delay runs out, and the recover state
// keeps the remaining 500 - 200 = 300 ms.
TEST_F(MeleeTest, AMeleeSwingsHitsAtItsDelayAndReturnsToReady) {
  const int rifle = Knife("melee_rifle_mp");
  Hold(rifle);
  std::vector<int> events = Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);
  EXPECT_EQ(Anim(), WEAP_MELEE_ATTACK);
  EXPECT_EQ(ps_.weaponTime, 500);
  EXPECT_EQ(ps_.weaponDelay, 200);
  EXPECT_TRUE(Has(events, EV_MELEE_SWIPE));
  EXPECT_FALSE(ps_.pm_flags & PMF_MELEE_CHARGE);  // no distance in the command
  EXPECT_EQ(ps_.aimSpreadScale, 255.0f);
  events = UntilStateChanges(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_RECOVER);
  EXPECT_TRUE(Has(events, EV_FIRE_MELEE));
  EXPECT_EQ(ps_.weaponTime, 300);
  events = UntilStateChanges(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);  // no knife: straight back
  EXPECT_FALSE(Has(events, EV_MELEE_SWIPE));
  // Holding the button does not swing again; only a fresh press does.
  Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  Step(0);
  Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);
}

// Melee may break into a reload but not into a raise. A scope overlay blocks it while the weapon
// is partly aimed, and a weapon with melee damage but no melee animation never swings.
TEST_F(MeleeTest, MeleeIsRefusedWhileRaisingScopedOrWithoutAnAnimation) {
  const int rifle = Knife("melee_rifle_mp", {{"adsOverlayReticle", "crosshair"}, {"aimDownSight", "1"}});
  const int plain = Give("plain_mp", RifleKeys({{"meleeDamage", "100"}}));
  const struct {
    const char *what;
    int weapon;
    int state;
    float frac;
    bool swings;
  } cases[] = {
      {"ready", rifle, WEAPON_READY, 0.0f, true},
      {"raising", rifle, WEAPON_RAISING, 0.0f, false},
      {"aimed through the scope", rifle, WEAPON_READY, 0.5f, false},
      {"reloading", rifle, WEAPON_RELOADING, 0.0f, true},
      {"no melee animation", plain, WEAPON_READY, 0.0f, false},
  };
  for (const auto &c : cases) {
    Hold(c.weapon);
    ps_.weaponstate = c.state;
    ps_.weaponTime = 1000;
    // Gives the reload a delay still to run, so the row shows that a pending reload step does not
    // hold the melee back.
    ps_.weaponDelay = c.state == WEAPON_RELOADING ? 500 : 0;
    ps_.fWeaponPosFrac = c.frac;
    ps_.pm_flags = c.frac > 0.0f ? 0x10 : 0;
    // The row before left the melee button down in the last command. Without this reset the next
    // press would count as held and be refused whatever the state.
    pm_.cmd.buttons = 0;
    Step(BUTTON_MELEE);
    EXPECT_EQ(ps_.weaponstate == WEAPON_MELEE_SWING, c.swings) << c.what;
  }
}

// Runs the same melee with a loaded and an empty weapon. Both enter the raise with 250 ms, from
// the quickRaiseTime key, and part only on the step after it.
TEST_F(MeleeTest, AKnifeRaisesTheWeaponAgainAndAnEmptyOneUsesItsEmptyRaise) {
  const int knife = Knife("knife_mp", {{"quickRaiseTime", "0.25"}});
  weapon_def_t *wd = bg_weaponDefs[knife];
  XModel *model = reinterpret_cast<XModel *>(wd);  // any non-null model marks a knife
  wd->knifeModel = model;
  for (int clip : {30, 0}) {
    Hold(knife);
    ps_.ammoclip[wd->clipIndex] = clip;
    // The stock is emptied in both rounds, so the clip alone decides whether the weapon counts as
    // empty.
    ps_.ammo[wd->ammoIndex] = 0;
    Step(BUTTON_MELEE);
    UntilStateChanges(0);
    const std::vector<int> events = UntilStateChanges(0);
    ASSERT_EQ(ps_.weaponstate, WEAPON_MELEE_RAISE) << clip;
    EXPECT_EQ(ps_.weaponTime, 250) << clip;
    EXPECT_EQ(Anim(), WEAP_QUICK_RAISE) << clip;
    Step(0);
    if (clip) {
      EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_RAISE);
    } else {
      // The empty raise runs in the WEAPON_DETONATING state. That is why the wait for READY also
      // checks that no EV_DETONATE comes out of it.
      EXPECT_EQ(ps_.weaponstate, WEAPON_DETONATING);
      EXPECT_EQ(ps_.weaponTime, 300);  // the empty raise
      EXPECT_EQ(Anim(), WEAP_EMPTY_RAISE);
    }
    const std::vector<int> rest = UntilStateChanges(0);
    EXPECT_EQ(ps_.weaponstate, WEAPON_READY) << clip;
    EXPECT_FALSE(Has(rest, EV_DETONATE)) << clip;
  }
  // The pointer is not a real model, so it must not stay behind in the definition once the test is
  // done.
  wd->knifeModel = nullptr;
}

// A distance in the command turns a melee into a charge, with its own animation and times. A
// bayonet with a long enough charge first passes through WEAPON_MELEE_CHARGE and makes the swipe
// only when that ends.
TEST_F(MeleeTest, AChargeUsesTheChargeTimesAndABayonetLungesFirst) {
  const int rifle = Knife("charge_rifle_mp");
  Hold(rifle);
  cmd_.meleeChargeDist = 100;
  cmd_.meleeChargeYaw = 90.0f;
  Step(BUTTON_MELEE);
  EXPECT_TRUE(ps_.pm_flags & PMF_MELEE_CHARGE);
  EXPECT_EQ(ps_.meleeChargeDist, 100);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);
  EXPECT_EQ(Anim(), WEAP_MELEE_CHARGE);
  EXPECT_EQ(ps_.weaponTime, 600);
  EXPECT_EQ(ps_.weaponDelay, 150);

  const int bayonet = Knife("bayonet_mp", {{"bayonet", "1"}});
  Hold(bayonet);
  // The charge flag and the pressed button of the rifle's charge are still set. Both are cleared
  // so that the bayonet starts with a new press and no charge under way.
  ps_.pm_flags = 0;
  pm_.cmd.buttons = 0;
  Dvar_SetFloat(player_meleeChargeFriction, 1600.0f);
  // The stop distance is 65, so 50 units remain: the square root of 2 * 1600 * 50 is 400, and 400
  // / 1600 gives 0.25 s.
  cmd_.meleeChargeDist = 115;  // 50 units past the stop distance: 400 units/s, a 250 ms charge
  Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_CHARGE);
  EXPECT_EQ(ps_.weaponTime, 70);
  EXPECT_EQ(ps_.weaponDelay, 70);
  // Steps of 10 ms fit the 70 ms lunge exactly, where steps of 50 would run past its end.
  std::vector<int> events = UntilStateChanges(0, 10);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);
  EXPECT_TRUE(Has(events, EV_MELEE_SWIPE));
  EXPECT_EQ(Anim(), WEAP_MELEE_CHARGE);
  UntilStateChanges(0);
  UntilStateChanges(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_RAISE);
  EXPECT_EQ(ps_.weaponTime, 300);
  // A short charge swings at once.
  Hold(bayonet);
  ps_.pm_flags = 0;
  pm_.cmd.buttons = 0;
  // Only 15 units past the stop distance: about 219 units/s and 137 ms, too short for a separate
  // lunge.
  cmd_.meleeChargeDist = 80;
  Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);
}

// Deep water does not cut a swing short: the hit still lands, and the swim state starts only after
// the recover. A grenade held in the same water is dropped within one step.
TEST_F(MeleeTest, DeepWaterStillSwingsButLowersTheWeaponAfterward) {
  Hold(Knife("melee_rifle_mp"));
  ps_.waterLevel = 3;
  std::vector<int> events = Step(BUTTON_MELEE);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_SWING);  // the swing keeps the weapon up
  EXPECT_TRUE(Has(events, EV_MELEE_SWIPE));
  events = UntilStateChanges(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_MELEE_RECOVER);
  EXPECT_TRUE(Has(events, EV_FIRE_MELEE));
  UntilStateChanges(0);
  Step(0);
  EXPECT_EQ(ps_.weaponstate, WEAPON_SWIM_IN);
}

// The press starts the 100 ms delay, so the second 50 ms step after it sends EV_DETONATE. The
// state then lasts until the 400 ms are over, and holding attack does not detonate again.
TEST_F(MeleeTest, ADetonatorDetonatesAtItsDelayAndReturnsToReady) {
  const int satchel = Give("satchel_mp", GrenadeKeys("None", {{"inventoryType", "primary"},
                                                              {"hasDetonator", "1"},
                                                              {"detonateTime", "0.4"},
                                                              {"detonateDelay", "0.1"}}));
  Hold(satchel);
  Step(BUTTON_ATTACK);
  EXPECT_EQ(ps_.weaponstate, WEAPON_DETONATING);
  EXPECT_EQ(Anim(), WEAP_DETONATE);
  std::vector<int> events = Step(BUTTON_ATTACK);
  EXPECT_FALSE(Has(events, EV_DETONATE));
  events = Step(BUTTON_ATTACK);
  EXPECT_TRUE(Has(events, EV_DETONATE));
  EXPECT_EQ(ps_.weaponstate, WEAPON_DETONATING);
  events = UntilStateChanges(BUTTON_ATTACK);
  EXPECT_FALSE(Has(events, EV_DETONATE));
  EXPECT_EQ(ps_.weaponstate, WEAPON_READY);
  EXPECT_EQ(cmd_.serverTime, 450);  // pressed at 50, 400 ms of detonate time
}

class MeleeChargeTest : public OffhandTest {};

// The speed is the square root of 2 * friction * distance, and the time is speed / friction. At
// 100 units and friction 1200 that is the root of 240000, about 490 units/s, for 408 ms. A bayonet
// first takes off the stop distance of 65: at 40 units, -25 remain, so it moves backward at about
// 245 units/s for 204 ms.
TEST_F(MeleeChargeTest, SpeedAndTimeFollowFromTheDistanceAndTheFriction) {
  const int bayonet = Give("bayonet_mp", RifleKeys({{"bayonet", "1"}}));
  const int rifle = Give("rifle_mp", RifleKeys());
  const struct {
    const char *what;
    int weapon;
    int dist;
    float speed;  // signed along the yaw
    int time;
  } cases[] = {
      {"no bayonet", rifle, 100, std::sqrt(240000.0f), 408},
      {"bayonet at the stop distance", bayonet, 65, 0.0f, 0},
      {"bayonet too close: pushed back", bayonet, 40, -std::sqrt(60000.0f), 204},
      {"no distance", rifle, 0, 0.0f, -1},
  };
  for (const auto &c : cases) {
    ps_.weapon = c.weapon;
    ps_.meleeChargeDist = c.dist;
    ps_.meleeChargeYaw = 90.0f;
    float velocity[2] = {0.0f, 0.0f};
    // Starts at 7, which no row expects, so a call that leaves the time unset fails. Without a
    // distance the time must become -1, apart from the 0 of a charge already at its goal.
    int time = 7;
    BG_CalcMeleeChargeVelocity(&ps_, velocity, &time);
    EXPECT_EQ(time, c.time) << c.what;
    EXPECT_NEAR(velocity[0], 0.0f, 1e-3f) << c.what;
    // A yaw of 90 degrees points along y, so the whole signed speed must show up here and none of
    // it in x.
    EXPECT_NEAR(velocity[1], c.speed, 1e-2f) << c.what;
  }
}

// A bayonet takes its distance anew from each command. At 120 units it has 55 to go, about 363
// units/s; at 65 nothing is left, and the update clears the flag, the distance and the time.
TEST_F(MeleeChargeTest, ABayonetFollowsTheCommandAndEndsAtTheStopDistance) {
  Hold(Give("bayonet_mp", RifleKeys({{"bayonet", "1"}})));
  pm_.cmd.meleeChargeDist = 120;
  pm_.cmd.meleeChargeYaw = 0.0f;
  BG_StartMeleeCharge(&pm_);
  ASSERT_TRUE(ps_.pm_flags & PMF_MELEE_CHARGE);
  BG_UpdateMeleeCharge(&pm_, &pml_);
  EXPECT_NEAR(ps_.velocity[0], std::sqrt(2.0f * 1200.0f * 55.0f), 1e-2f);
  EXPECT_TRUE(ps_.pm_flags & PMF_MELEE_CHARGE);
  pm_.cmd.meleeChargeDist = 65;  // reached
  BG_UpdateMeleeCharge(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_MELEE_CHARGE);
  EXPECT_EQ(ps_.meleeChargeDist, 0);
  EXPECT_EQ(ps_.meleeChargeTime, 0);
}

TEST_F(MeleeChargeTest, AChargeRunsForItsTimeAndEndsOnLaddersMantlesAndTurrets) {
  Hold(Give("rifle_mp", RifleKeys()));
  pm_.cmd.meleeChargeDist = 100;
  BG_StartMeleeCharge(&pm_);
  pm_.cmd.meleeChargeDist = 0;  // the command's later distances do not matter
  int steps = 0;
  while (ps_.pm_flags & PMF_MELEE_CHARGE) {
    BG_UpdateMeleeCharge(&pm_, &pml_);
    ASSERT_LT(++steps, 20);
  }
  // Eight steps take off 400 ms and leave 8, so the ninth ends the charge.
  EXPECT_EQ(steps, 9);  // 408 ms in 50 ms steps
  for (int end : {PMF_LADDER, PMF_MANTLE}) {
    pm_.cmd.meleeChargeDist = 100;
    BG_StartMeleeCharge(&pm_);
    ps_.pm_flags |= end;
    BG_UpdateMeleeCharge(&pm_, &pml_);
    EXPECT_FALSE(ps_.pm_flags & PMF_MELEE_CHARGE) << end;
    // The flag is taken off again, or the next charge would end because of it and not because of
    // the one under test.
    ps_.pm_flags &= ~end;
  }
}

// A charge's time left from a server's snapshot near the int's least ends the charge at the next
// step, where the step wrapped it round to weeks.
TEST_F(MeleeChargeTest, AChargeTimeNearTheIntsLeastEnds) {
  Hold(Give("rifle_mp", RifleKeys()));
  pm_.cmd.meleeChargeDist = 100;
  BG_StartMeleeCharge(&pm_);
  // Only 10 above the least int, so taking off a step of 50 ms would leave the range of an int.
  ps_.meleeChargeTime = INT_MIN + 10;
  BG_UpdateMeleeCharge(&pm_, &pml_);
  EXPECT_FALSE(ps_.pm_flags & PMF_MELEE_CHARGE);
  EXPECT_EQ(ps_.meleeChargeTime, 0);
}

// The lunge moves at about 98 units/s, the root of 2 * 1200 * 4. A vertical speed over 300 is cut
// to 300. One of 100 is below that but above the horizontal speed, so it is cut to 97.98. Either
// cut ends the charge at once.
TEST_F(MeleeChargeTest, TheLaunchProofCapsTheVerticalSpeedAndEndsTheCharge) {
  Hold(Give("rifle_mp", RifleKeys()));
  const struct {
    float vz;
    float expected;
  } cases[] = {{400.0f, 300.0f}, {600.0f, 300.0f}, {100.0f, 97.98f}};
  for (const auto &c : cases) {
    pm_.cmd.meleeChargeDist = 100;
    BG_StartMeleeCharge(&pm_);
    // Set after the start, because a weapon without a bayonet takes its distance from the player
    // state and no longer from the command.
    ps_.meleeChargeDist = 4;  // a slow lunge: about 98 units/s
    ps_.velocity[2] = c.vz;
    BG_UpdateMeleeCharge(&pm_, &pml_);
    const float horizontal = std::sqrt(2.0f * 1200.0f * 4.0f);
    EXPECT_FLOAT_EQ(ps_.velocity[2], c.vz > 300.0f ? 300.0f : horizontal) << c.vz;
    EXPECT_FALSE(ps_.pm_flags & PMF_MELEE_CHARGE) << c.vz;
  }
}

}  // namespace
