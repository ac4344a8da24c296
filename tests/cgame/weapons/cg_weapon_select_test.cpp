// Weapon selection on the client: cycling through owned primaries, the cycling commands' guards,
// action slots, the out-of-ammo change, the alternate modes and the hand-over to the user command.
#include "fixtures/print_capture.h"
#include "weapons_support.h"

namespace {

using namespace cgweap;

// Weapons 1..3 primaries, 4 the frag grenade (an offhand), 5 a rifle whose alternate mode is 6.
class WeaponSelect : public WeaponsTest {
 protected:
  // The base class must run first: it sets up the weapon registry and clears the client game, so
  // Give and the selection fields start from zero.
  void SetUp() override {
    WeaponsTest::SetUp();
    // Registration order fixes the indices, so moving an entry renumbers every literal used in the
    // tests below. Weapons writes all the files before it registers the first, so gl_rifle_mp and
    // gl_mp can name each other.
    Weapons({{"ar_mp", Primary("ar")},
             {"pistol_mp", Primary("pistol")},
             {"sniper_mp", Primary("sniper")},
             {"frag_grenade_mp", Primary("frag", {{"inventoryType", "offhand"}, {"offhandClass", "Frag Grenade"},
                                                   {"weaponType", "grenade"}})},
             {"gl_rifle_mp", Primary("glr", {{"altWeapon", "gl_mp"}})},
             {"gl_mp", Primary("gl", {{"inventoryType", "altmode"}, {"altWeapon", "gl_rifle_mp"}})}});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with shifted
    // indices.
    ASSERT_EQ(bg_numWeapons, 6);
    ASSERT_EQ(BG_FindWeaponIndexForName("gl_mp"), 6);
  }
};

// Each row runs one call of CG_CycleWeapon from a fresh state and checks both the resulting
// selection and the return value.
TEST_F(WeaponSelect, CyclingVisitsOwnedPrimariesOnly) {
  struct row_t {
    const char *what;
    std::vector<int> owned;
    std::vector<int> empty;  // owned without ammunition
    int selected;
    bool forward;
    bool skipEmpty;
    int expected;
    // The return value, which is not the same as a changed selection: losing weapon 2 with nothing
    // else owned moves the selection from 2 to 0 and still returns false.
    bool selectedSomething;
  };
  const row_t rows[] = {
      {"one primary keeps it", {1}, {}, 1, true, false, 1, false},
      {"the offhand is no primary", {1, 4}, {}, 1, true, false, 1, false},
      {"a lost weapon and none owned selects none", {}, {}, 2, true, false, 0, false},
      {"forward to the next owned", {1, 3}, {}, 1, true, false, 3, true},
      {"forward wraps", {1, 3}, {}, 3, true, false, 1, true},
      {"backward from 1 goes to the last", {1, 2, 5}, {}, 1, false, false, 5, true},
      {"backward steps down", {1, 2, 3}, {}, 3, false, false, 2, true},
      {"nothing selected takes the first", {2}, {}, 0, true, false, 2, true},
      {"skipping empty ones", {1, 2, 3}, {2}, 1, true, true, 3, true},
      {"empty ones count without skipping", {1, 2, 3}, {2}, 1, true, false, 2, true},
      {"an alternate mode goes back to its base", {5, 6}, {}, 6, true, false, 5, true},
      {"the offhand in hand goes back to the last primary", {2, 3, 4}, {}, 4, true, false, 3, true},
  };
  for (const row_t &r : rows) {
    ResetClientGame();
    for (int w : r.owned) Give(w);
    // A second Give leaves the ownership bit set and overwrites clip and stock with zero, so the
    // weapon stays owned but empty.
    for (int w : r.empty) Give(w, 0, 0);
    // Set after the reset, which clears it. The offhand row depends on it: from 4 with 2, 3 and 4
    // owned, a plain forward step would wrap to 2, but the result is the remembered 3.
    Sel().weaponLatestPrimary = 3;
    cgArray[0].weaponSelect = r.selected;
    EXPECT_EQ(CG_CycleWeapon(0, r.forward, r.skipEmpty), r.selectedSomething) << r.what;
    EXPECT_EQ(cgArray[0].weaponSelect, r.expected) << r.what;
  }
}

TEST_F(WeaponSelect, CyclingCommandGuards) {
  struct row_t {
    const char *what;
    // Applied after ownership and selection are in place, so a blocked row differs from the free
    // one by this single change.
    void (*change)(cgame_glob_t &cg);
    bool cycles;
  };
  const row_t rows[] = {
      {"free", [](cgame_glob_t &) {}, true},
      {"no next snapshot", [](cgame_glob_t &cg) { cg.nextSnap = nullptr; }, false},
      {"weapon cycling disabled", [](cgame_glob_t &cg) { cg.predictedPlayerState.pm_flags = 0x400; }, false},
      {"holding fire", [](cgame_glob_t &cg) { cg.predictedPlayerState.weaponstate = 26; }, false},
      {"pm_type 6", [](cgame_glob_t &cg) { cg.predictedPlayerState.pm_type = 6; }, false},
      {"weapFlags 0x200", [](cgame_glob_t &cg) { cg.predictedPlayerState.weapFlags = 0x200; }, false},
      {"in water of level 3", [](cgame_glob_t &cg) { cg.predictedPlayerState.waterLevel = 3; }, false},
      {"in water of level 2", [](cgame_glob_t &cg) { cg.predictedPlayerState.waterLevel = 2; }, true},
      {"not playing", [](cgame_glob_t &cg) { cg.nextSnap->ps.otherFlags = 0; }, false},
  };
  for (const row_t &r : rows) {
    // With only weapons 1 and 2 owned, forward from 1 steps to 2 and backward from 1 wraps to 2,
    // so one expected value serves both commands.
    for (void (*command)() : {CG_NextWeapon_f, CG_PrevWeapon_f}) {
      ResetClientGame();
      Give(1);
      Give(2);
      cgArray[0].weaponSelect = 1;
      r.change(cgArray[0]);
      command();
      EXPECT_EQ(cgArray[0].weaponSelect, r.cycles ? 2 : 1) << r.what;
      // An accepted command stamps the client time, which the reset sets to 1000; a blocked one
      // leaves the cleared 0.
      EXPECT_EQ(Sel().weaponSelectTime, r.cycles ? 1000 : 0) << r.what;
      EXPECT_EQ(Sel().extraButtons, 0) << r.what;
    }
  }
}

TEST_F(WeaponSelect, InAVehicleSeatOnlyTheButtonBitGoesOut) {
  for (void (*command)() : {CG_NextWeapon_f, CG_PrevWeapon_f}) {
    ResetClientGame();
    Give(1);
    Give(2);
    cgArray[0].weaponSelect = 1;
    // The seat flag goes into the snapshot's player state here, not the predicted one that Ps()
    // returns. It has to follow the reset, which zeroes the snapshot.
    snap_.ps.eFlags = 0x4000;
    command();
    EXPECT_EQ(cgArray[0].weaponSelect, 1);
    EXPECT_EQ(Sel().extraButtons, 0x4000000);
    cg_usercmd_input_t input;
    CG_GetUserCmdInput(0, &Ps(), &input);
    EXPECT_EQ(input.extraButtons, 0x4000000);
    // The first call took the pending bits and cleared them, so one key press reaches one user
    // command and is not repeated in the next.
    CG_GetUserCmdInput(0, &Ps(), &input);
    EXPECT_EQ(input.extraButtons, 0) << "handed over once";
  }
}

// With a delay of 200 and a first press at 5000, a press at 5199 is dropped and the selection
// stays at 2, while one at 5200 is accepted and reaches 3. With no delay, two presses at the same
// time both count.
TEST_F(WeaponSelect, CycleDelay) {
  struct row_t {
    int delay;
    int secondAfter;
    int expected;
  };
  for (const row_t &r : {row_t{0, 0, 3}, row_t{200, 199, 2}, row_t{200, 200, 3}}) {
    ResetClientGame();
    // ResetClientGame does not touch dvars, so each row sets its own delay; TearDown puts it back
    // to 0.
    Dvar_SetIntByName("cg_weaponCycleDelay", r.delay);
    for (int w : {1, 2, 3}) Give(w);
    cgArray[0].weaponSelect = 1;
    cgArray[0].time = 5000;
    CG_NextWeapon_f();
    cgArray[0].time += r.secondAfter;
    CG_NextWeapon_f();
    EXPECT_EQ(cgArray[0].weaponSelect, r.expected) << r.delay << " " << r.secondAfter;
    // Reaching 3 means the second press was accepted, so the stamp moves to its time. If ignored
    // presses also moved it, repeated pressing could hold off the change indefinitely.
    EXPECT_EQ(Sel().weaponSelectTime, r.expected == 3 ? 5000 + r.secondAfter : 5000) << "an ignored one keeps the time";
  }
}

TEST_F(WeaponSelect, WeapnextWithOnePrimaryStillShowsTheMenusAndWeapprevDoesNot) {
  Give(1);
  cgArray[0].weaponSelect = 1;
  // The previous-weapon command goes first because the log is still empty then; after weapnext its
  // silence could not be checked this way.
  CG_PrevWeapon_f();
  EXPECT_TRUE(CG_WeaponMenuLog().empty());
  CG_NextWeapon_f();
  EXPECT_EQ(cgArray[0].weaponSelect, 1);
  EXPECT_EQ(CG_WeaponMenuLog(),
            (std::vector<std::string>{"show weaponinfo", "show weaponinfo_lowdef", "flash offhandinfo"}));
  // Once per client-game time.
  CG_NextWeapon_f();
  // Nothing has advanced the clock from 1000, so the second weapnext falls on the same time and
  // adds no entries to the three.
  EXPECT_EQ(CG_WeaponMenuLog().size(), 3u);
}

TEST_F(WeaponSelect, SelectingClearsAimDownSightsExceptForTheAlternateMode) {
  struct row_t {
    const char *what;
    int from, to;
    bool clears;
    int latestPrimary;  // an alternate mode counts as its base
  };
  for (const row_t &r : {row_t{"the alternate mode keeps it", 5, 6, false, 5}, row_t{"another weapon", 5, 1, true, 1},
                         row_t{"back to the base", 6, 5, true, 5}}) {
    // No weapon is given after the reset, so these rows also show that CG_SelectWeapon does not
    // require ownership; callers choose among owned weapons themselves.
    ResetClientGame();
    cgArray[0].weaponSelect = r.from;
    CG_SelectWeapon(r.to, 0);
    EXPECT_EQ(Sel().clearToggleAds, r.clears) << r.what;
    EXPECT_EQ(Sel().weaponLatestPrimary, r.latestPrimary) << r.what;
  }
  // The offhand is never selected here; an index past the registry counts as none.
  ResetClientGame();
  // Starting from 1 tells the two outcomes apart: a refused offhand leaves 1, while an index past
  // the registry gives 0.
  cgArray[0].weaponSelect = 1;
  CG_SelectWeapon(4, 0);
  EXPECT_EQ(cgArray[0].weaponSelect, 1);
  CG_SelectWeapon(200, 0);
  EXPECT_EQ(cgArray[0].weaponSelect, 0);
}

TEST_F(WeaponSelect, ActionSlots) {
  // The handlers read their arguments from the tokenizer, so the command is tokenized before the
  // call and ended after it, keeping the two balanced. The leading sign picks the press or the
  // release handler.
  const auto slot = [](const char *command) {
    Cmd_TokenizeString(command);
    if (command[0] == '+') CG_ActionSlotDown_f();
    else CG_ActionSlotUp_f();
    Cmd_EndTokenizedString();
  };
  for (int w : {1, 2, 3}) Give(w);
  cgArray[0].weaponSelect = 1;
  Ps().weapon = 1;
  // Slot numbers in commands start at 1 and these arrays at 0: "+actionslot 2" reads index 1,
  // which holds weapon 3, and "+actionslot 4" reads index 3, the button slot.
  Ps().actionSlotType[1] = 1;
  Ps().actionSlotParam[1] = 3;
  Ps().actionSlotType[3] = 3;
  // Out of range: the message, nothing else.
  for (const char *command : {"+actionslot 0", "+actionslot 5", "-actionslot 9"}) {
    // A new capture for each command, so a message from an earlier one cannot satisfy the check.
    PrintCapture capture;
    slot(command);
    EXPECT_NE(capture.Text().find("+/-actionslot; number given is out of range.  Was"), std::string::npos) << command;
    EXPECT_NE(capture.Text().find("expected 1 thru 4.\n"), std::string::npos) << command;
  }
  {
    PrintCapture capture;
    slot("+actionslot");
    EXPECT_NE(capture.Text().find("USAGE: +/-actionslot <number>\n"), std::string::npos);
  }
  // The rejected commands must leave no trace, or the first valid press below would start from a
  // changed state.
  EXPECT_EQ(cgArray[0].weaponSelect, 1);
  EXPECT_EQ(Sel().actionSlotUsed, false);
  // The weapon slot selects its weapon, and a second press within 249 ms does nothing.
  slot("+actionslot 2");
  EXPECT_EQ(cgArray[0].weaponSelect, 3);
  // The first press is at 1000, this one at 1249 is ignored, and the next at 1250 works. The wait
  // therefore runs from the last accepted press, not from the ignored one.
  cgArray[0].time += 249;
  slot("+actionslot 2");
  EXPECT_EQ(cgArray[0].weaponSelect, 3);
  cgArray[0].time += 1;
  // Pressed on the selected weapon: back to the last primary before it.
  Sel().weaponLatestPrimary = 2;
  slot("+actionslot 2");
  EXPECT_EQ(cgArray[0].weaponSelect, 2);
  // The button slot asks the server.
  cgArray[0].time += 250;
  // The selection is not involved here; the press is recorded as a bit for the next user command.
  slot("+actionslot 4");
  EXPECT_EQ(Sel().extraButtons, 0x40000);
  slot("-actionslot 4");
  // A weapon slot on a turret adds its button bit.
  cgArray[0].time += 250;
  Ps().eFlags = 0x100;
  slot("+actionslot 2");
  // The first bit is still there because no user command has been built since: releasing the slot
  // does not remove it, and new bits are added with OR.
  EXPECT_EQ(Sel().extraButtons, 0x40000 | 0x20);
}

TEST_F(WeaponSelect, OutOfAmmoChange) {
  struct row_t {
    const char *what;
    int held;
    std::vector<int> owned;
    std::vector<int> empty;
    bool cancelHolster;
    int expected;
  };
  // Going back to the base comes before looking for ammunition. Holding 6 empty with a loaded 1
  // and 5 owned gives 5, not 1; without 5 the result is 0 even though 1 is loaded.
  const row_t rows[] = {
      {"the next primary with ammunition", 1, {1, 3}, {1}, false, 3},
      {"an alternate mode goes back to its base with ammunition", 6, {1, 5, 6}, {6}, false, 5},
      {"with no ammunition anywhere the base is still selected", 6, {5, 6}, {5, 6}, false, 5},
      {"an alternate mode without its base selects none", 6, {1, 6}, {6}, false, 0},
  };
  for (const row_t &r : rows) {
    ResetClientGame();
    for (int w : r.owned) Give(w);
    for (int w : r.empty) Give(w, 0, 0);
    // The held weapon and the selection agree, as they do when no weapon change is pending.
    Ps().weapon = r.held;
    cgArray[0].weaponSelect = r.held;
    PrintCapture capture;
    CG_OutOfAmmoChange(0);
    EXPECT_EQ(cgArray[0].weaponSelect, r.expected) << r.what;
    // The message, spelled as the game prints it, must appear in the row where the base is not
    // owned and in no other.
    EXPECT_EQ(capture.Text().find("does not posses it's original") != std::string::npos, r.expected == 0) << r.what;
  }
}

TEST_F(WeaponSelect, AWeaponThatCancelsTheHolsterStaysInHand) {
  files_.Weapon("launcher_mp", Primary("launcher", {{"cancelAutoHolsterWhenEmpty", "1"}}));
  const int launcher = BG_GetWeaponIndexForName("launcher_mp", CG_RegisterWeapon);
  Give(launcher, 0, 0);
  // A loaded primary is available, so staying on the empty launcher is the work of its
  // cancelAutoHolsterWhenEmpty key and not of having nothing to switch to.
  Give(1);
  Ps().weapon = cgArray[0].weaponSelect = launcher;
  CG_OutOfAmmoChange(0);
  EXPECT_EQ(cgArray[0].weaponSelect, launcher);
}

// The search returns the primary that has an alternate mode, 5, not the mode itself, 6, and leaves
// out the weapon it is given.
TEST_F(WeaponSelect, NextAltModeWeaponAndTheHudTarget) {
  Give(1);
  Give(5);
  Give(6);
  EXPECT_EQ(CG_NextAltModeWeapon(5, &Ps(), false), 0) << "the only primary with an alternate mode";
  EXPECT_EQ(CG_NextAltModeWeapon(1, &Ps(), false), 5);
  EXPECT_EQ(CG_NextAltModeWeapon(0, &Ps(), false), 5);
  // Empties the rifle alone; weapon 6 has its own clip and stock and stays loaded. With the last
  // argument true the rifle's own ammunition decides, so the result is 0.
  Give(5, 0, 0);
  EXPECT_EQ(CG_NextAltModeWeapon(1, &Ps(), true), 0);
  cgArray[0].weaponSelect = 5;
  EXPECT_EQ(CG_GetHudNextWeapon(0), 6);
  cgArray[0].weaponSelect = 1;
  // Weapon 1 has no alternate mode, so the target is that of the other owned primary, 5, which is
  // still empty at this point.
  EXPECT_EQ(CG_GetHudNextWeapon(0), 6);
}

TEST_F(WeaponSelect, CurrentWeaponWhileAGrenadeIsThrownBack) {
  Ps().weapon = 1;
  Ps().offHandIndex = 4;
  EXPECT_EQ(CG_GetPlayerCurrentWeapon(&Ps(), 0), 1);
  // Until this flag is set, the offhand index is ignored and the weapon in hand is reported.
  Ps().weapFlags = 0x2;
  EXPECT_EQ(CG_GetPlayerCurrentWeapon(&Ps(), 0), 4);
  // The reset left the owner at 1023; another value marks a thrown-back grenade, which is reported
  // as the frag grenade by name.
  Ps().throwBackGrenadeOwner = 3;
  EXPECT_EQ(CG_GetPlayerCurrentWeapon(&Ps(), 0), BG_FindWeaponIndexForName("frag_grenade_mp"));
  EXPECT_EQ(CG_GetPlayerCurrentWeapon(&Ps(), -1), BG_FindWeaponIndexForName("frag_grenade_mp"));
}

TEST_F(WeaponSelect, TheUserCommandCarriesTheSelection) {
  Ps().weapon = 1;
  Ps().offHandIndex = 4;
  // Differs from the held weapon 1 on purpose: the user command must carry what the player
  // selected, not what the player state still holds.
  cgArray[0].weaponSelect = 3;
  CG_SetOffhandWeapon(4, 0);
  cg_usercmd_input_t input;
  CG_GetUserCmdInput(0, &Ps(), &input);
  EXPECT_EQ(input.weapon, 3);
  EXPECT_EQ(input.offHandIndex, 4);
  // Indices past the registry go out as weapon 0.
  cgArray[0].weaponSelect = 77;
  CG_GetUserCmdInput(0, &Ps(), &input);
  EXPECT_EQ(input.weapon, 0);
  // A server's select command reaches the selection.
  Cmd_TokenizeString("a 2");
  CG_ServerCommand(0);
  Cmd_EndTokenizedString();
  EXPECT_EQ(cgArray[0].weaponSelect, 2);
  // Unlike CG_SelectWeapon, which turns an index past the registry into 0, the server command
  // leaves the selection at 2.
  Cmd_TokenizeString("a 99");
  CG_ServerCommand(0);
  Cmd_EndTokenizedString();
  EXPECT_EQ(cgArray[0].weaponSelect, 2) << "an index past the registry changes nothing";
}

TEST_F(WeaponSelect, AVehicleWeaponLimitsTheTurnRates) {
  files_.Weapon("turn_limited_mp", Primary("turn_limited", {{"maxVertTurnSpeed", "30"}, {"maxHorTurnSpeed", "60"}}));
  const int limited = BG_GetWeaponIndexForName("turn_limited_mp", CG_RegisterWeapon);
  ASSERT_GT(limited, 0);
  BG_RegisterPerkDvars();
  BG_RegisterDvars();
  Dvar_SetFloatByName("perk_turretRotSpeedMultiplier", 2.0f);
  // Dvars outlive the test, so the old value is kept here and put back at the end for the tests
  // that follow.
  const bool savedLock = Dvar_GetBoolByName("vehLockTurretToPlayerView");
  Dvar_SetBoolByName("vehLockTurretToPlayerView", true);
  struct row_t {
    const char *what;
    int eFlags, perks, weapon, viewlocked;
    // The yaw limit passed in, where 0 stands for no limit. It decides for both axes: 40 is
    // tighter than the weapon's 60, so yaw stays 40 and pitch stays 0; 80 is looser, so the
    // weapon's 30 and 60 replace both.
    float shockYaw;
    float pitch, yaw;
  };
  const row_t rows[] = {
      {"on foot: none", 0, 0, limited, 1, 0.0f, 0.0f, 0.0f},
      {"in a seat with the limited weapon", 0x4000, 0, limited, 1, 0.0f, 30.0f, 60.0f},
      {"the turret-rotation perk", 0x4000, 1 << 22, limited, 1, 0.0f, 60.0f, 120.0f},
      {"a weapon without limits", 0x4000, 0, 1, 1, 0.0f, 0.0f, 0.0f},
      {"a shellshock's tighter limit stands", 0x4000, 0, limited, 1, 40.0f, 0.0f, 40.0f},
      {"a looser one gives way", 0x4000, 0, limited, 1, 80.0f, 30.0f, 60.0f},
      {"a turret locked to the view: not the weapon's", 0x4000, 0, limited, 0, 0.0f, 0.0f, 0.0f},
  };
  for (const row_t &r : rows) {
    Ps().eFlags = r.eFlags;
    Ps().perks = r.perks;
    Ps().weapon = r.weapon;
    Ps().vehiclePos = 1;
    Ps().viewlocked = r.viewlocked;
    // CG_ViewTurnLimits reads these as well as writing them, so they must be set before each call.
    float pitch = 0.0f, yaw = r.shockYaw;
    CG_ViewTurnLimits(0, Ps(), &pitch, &yaw);
    EXPECT_FLOAT_EQ(pitch, r.pitch) << r.what;
    EXPECT_FLOAT_EQ(yaw, r.yaw) << r.what;
  }
  // The limits go out with the user command.
  Ps().eFlags = 0x4000;
  Ps().perks = 0;
  Ps().weapon = limited;
  Ps().viewlocked = 1;
  cg_usercmd_input_t input;
  CG_GetUserCmdInput(0, &Ps(), &input);
  EXPECT_FLOAT_EQ(input.maxPitchSpeed, 30.0f);
  EXPECT_FLOAT_EQ(input.maxYawSpeed, 60.0f);
  Dvar_SetFloatByName("perk_turretRotSpeedMultiplier", 1.25f);
  Dvar_SetBoolByName("vehLockTurretToPlayerView", savedLock);
}

}  // namespace
