// Perk names and dvars, timed flags, the HUD colour fade, the longest sprint, model collision by
// entity type and the vehicle definition field types.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bgame/bg_dvars.h"
#include "bgame/bgame_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/vehicle_fixture.h"
#include "game/vehicles/game_vehicles_public.h"
#include "periphery_test_support.h"
#include "script/script_public.h"

namespace {

// Checks small helpers of the shared game code one at a time, mostly by calling them with values
// on both sides of a limit and comparing the result. The base fixture starts the rules and names
// the dvars that the tests read or change. The derived fixtures run that setup first and then add
// what their tests need: two weapons placed in the registry, or the script string pools. Some
// helpers also write to the structure they are asked about, so the order of the calls within a
// test matters.
class PeripheryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    periphery::StartRules({&player_sprintTime, &perk_sprintMultiplier, &perk_bulletPenetrationMultiplier,
                           &vehicle_perk_boost_duration_seconds});
  }
};

// The position of a name in bg_perkNames is its perk bit, and the lookup must give it back.
// PERK_COUNT means not found, also for null, an empty name, the bare prefix or a trailing space,
// so a caller must test for it before using the result as a bit.
TEST_F(PeripheryTest, PerkNamesByBitInAnyCase) {
  for (int i = 0; i < PERK_COUNT; ++i) EXPECT_EQ(BG_GetPerkIndexForName(bg_perkNames[i]), i) << bg_perkNames[i];
  struct Case {
    const char *name;
    int bit;
  } cases[] = {
      {"SPECIALTY_ROF", 4}, {"Specialty_LongerSprint", 10}, {"specialty_leadfoot", 29}, {"specialty_gpsjammer", 0},
      {"", PERK_COUNT},     {nullptr, PERK_COUNT},          {"specialty_", PERK_COUNT}, {"specialty_rof ", PERK_COUNT},
      {"rof", PERK_COUNT},
  };
  for (const Case &c : cases) EXPECT_EQ(BG_GetPerkIndexForName(c.name), c.bit) << (c.name ? c.name : "(null)");
}

TEST_F(PeripheryTest, PerkDvarsRegisterWithTheirDefaultsRangesAndFlags) {
  struct Row {
    const dvar_t *const *handle;
    const char *name;
    float value;
    float min;
    float max;
    int flags;
  } floats[] = {
      {&perk_weapSpreadMultiplier, "perk_weapSpreadMultiplier", 0.65f, 0, 1, 0x80},
      {&perk_weapReloadMultiplier, "perk_weapReloadMultiplier", 0.5f, 0, 1, 0x80},
      {&perk_weapRateMultiplier, "perk_weapRateMultiplier", 0.75f, 0, 1, 0x80},
      {&perk_extraBreath, "perk_extraBreath", 5, 0, M_FLT_MAX, 0x80},
      {&perk_bulletPenetrationMultiplier, "perk_bulletPenetrationMultiplier", 2, 0, 30, 0x80},
      {&perk_sprintMultiplier, "perk_sprintMultiplier", 2, 0, M_FLT_MAX, 0x80},
      {&perk_turretRotSpeedMultiplier, "perk_turretRotSpeedMultiplier", 1.25f, 0, M_FLT_MAX, 0x80},
      {&perk_overheatReduction, "perk_overheatReduction", 0.7f, 0, M_FLT_MAX, 0x80},
      {&perk_vehicleReloadReduction, "perk_vehicleReloadReduction", 0.7f, 0, M_FLT_MAX, 0x80},
      {&perk_altMeleeLerpTime, "perk_altMeleeLerpTime", 40, 10, 100, 0x4000},
  };
  for (const Row &r : floats) {
    SCOPED_TRACE(r.name);
    const dvar_t *d = Dvar_FindVar(r.name);
    ASSERT_NE(d, nullptr);
    // The global handle and the registry entry must be the same object, or a change made by name
    // would not reach code that reads the handle.
    EXPECT_EQ(d, *r.handle);
    EXPECT_EQ(d->type, DVAR_TYPE_FLOAT);
    EXPECT_EQ(d->reset.value, r.value);
    EXPECT_EQ(d->domain.value.min, r.min);
    EXPECT_EQ(d->domain.value.max, r.max);
    EXPECT_EQ(d->flags, r.flags);
  }
  EXPECT_EQ(perk_grenadeTossBackTimer->reset.integer, 2500);
  EXPECT_EQ(perk_grenadeTossBackTimer->domain.integer.max, 6000);
  EXPECT_EQ(perk_altMeleeDamage->reset.integer, 200);
  EXPECT_EQ(perk_altMeleeDamage->flags, 0x4000);
  EXPECT_EQ(perk_grenadeDeath->type, DVAR_TYPE_STRING);
  EXPECT_STREQ(perk_grenadeDeath->current.string, "frag_grenade_short_mp");
  EXPECT_STREQ(perk_sprintMultiplier->description, "Multiplier for player_sprinttime");
  // Out of range is clamped or refused by the registry's domain, as for every float dvar.
  Dvar_SetFloat(perk_bulletPenetrationMultiplier, 31.0f);
  // Accepts both outcomes: a value clamped to 30, or a refused one that leaves the old 2.
  EXPECT_LE(perk_bulletPenetrationMultiplier->current.value, 30.0f);
}

// The sign of the duration chooses the kind: negative stays on for that long and then goes off,
// positive fades in and then stays on, and 0 is on without an end. Asking can change the flag, so
// the order of these calls is part of the test.
TEST_F(PeripheryTest, TimedFlagsAndTheirFractions) {
  // On for 500 ms, then off for good.
  timed_flag_t out{{0, 0}, 1, 1000, -500};
  // The end is included: 1000 + 500 = 1500 still reads as on, and 1501 is the first time that
  // turns the flag off.
  EXPECT_TRUE(BG_TimedFlagIsOn(&out, 1500));
  // The fraction falls as the time runs out: 250 of the 500 ms are left.
  EXPECT_FLOAT_EQ(BG_TimedFlagFraction(1250, &out), 0.5f);
  EXPECT_FLOAT_EQ(BG_TimedFlagFraction(1000, &out), 1.0f);
  EXPECT_FALSE(BG_TimedFlagIsOn(&out, 1501));
  EXPECT_EQ(out.on, 0);
  // At 1250 the flag had read 0.5 before. Now the expiry seen at 1501 has cleared it, and going
  // back in time does not bring it back.
  EXPECT_EQ(BG_TimedFlagFraction(1250, &out), 0.0f);

  timed_flag_t fading{{0, 0}, 1, 1000, -500};
  // The fraction call clears an expired flag on its own, without BG_TimedFlagIsOn being asked
  // first.
  EXPECT_EQ(BG_TimedFlagFraction(1501, &fading), 0.0f);
  EXPECT_EQ(fading.on, 0);

  // Fades in over 300 ms, then on for good.
  timed_flag_t in{{0, 0}, 1, 1000, 300};
  EXPECT_FLOAT_EQ(BG_TimedFlagFraction(1150, &in), 0.5f);
  EXPECT_EQ(in.duration, 300);
  EXPECT_EQ(BG_TimedFlagFraction(1301, &in), 1.0f);
  // A finished fade-in is stored as duration 0. From then on the start time no longer counts, so
  // even time 0 reads as fully on.
  EXPECT_EQ(in.duration, 0);
  EXPECT_TRUE(BG_TimedFlagIsOn(&in, 100000));
  EXPECT_EQ(BG_TimedFlagFraction(0, &in), 1.0f);

  timed_flag_t turnsPermanent{{0, 0}, 1, 1000, 300};
  // A fading flag already counts as on, and asking during the fade leaves the duration alone.
  EXPECT_TRUE(BG_TimedFlagIsOn(&turnsPermanent, 1200));
  EXPECT_EQ(turnsPermanent.duration, 300);
  EXPECT_TRUE(BG_TimedFlagIsOn(&turnsPermanent, 1301));
  EXPECT_EQ(turnsPermanent.duration, 0);

  // A hold reads as off and touches nothing.
  for (int which = 0; which < 2; ++which) {
    timed_flag_t held{{0, 0}, 1, 1000, -500};
    held.hold[which] = 1;
    // Time 5000 is far past the end and would normally clear the flag. Either of the two holds
    // prevents that, so the timing is still there when the hold is lifted.
    EXPECT_FALSE(BG_TimedFlagIsOn(&held, 5000));
    EXPECT_EQ(held.on, 1);
    EXPECT_EQ(held.startTime, 1000);
    EXPECT_EQ(held.duration, -500);
  }
  // A duration of 0 means endless only while the flag is on; it does not turn one on.
  timed_flag_t off{{0, 0}, 0, 1000, 0};
  EXPECT_FALSE(BG_TimedFlagIsOn(&off, 1000));
  EXPECT_EQ(BG_TimedFlagFraction(1000, &off), 0.0f);
  timed_flag_t always{{0, 0}, 1, 1000, 0};
  EXPECT_TRUE(BG_TimedFlagIsOn(&always, 0));
  EXPECT_EQ(BG_TimedFlagFraction(0, &always), 1.0f);
}

TEST_F(PeripheryTest, HudColourFade) {
  hudelem_t e{};
  e.fromColor.rgba = 0;
  for (int i = 0; i < 4; ++i) e.color.bytes[i] = 255;
  e.fadeStartTime = 1000;
  e.fadeTime = 1000;
  hudelem_color_t out;
  BG_LerpHudColor(1500, &out, &e);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out.bytes[i], 127) << i;  // 127.5 truncated
  // Before the start the colour is the old one, and from start + fade time = 2000 it is exactly
  // the new one.
  BG_LerpHudColor(500, &out, &e);
  EXPECT_EQ(out.rgba, e.fromColor.rgba);
  BG_LerpHudColor(2000, &out, &e);
  EXPECT_EQ(out.rgba, e.color.rgba);
  // Channels fade each their own way, downwards too.
  e.fromColor.bytes[0] = 200, e.color.bytes[0] = 100;
  e.fromColor.bytes[1] = 10, e.color.bytes[1] = 11;
  // A quarter of the way: 200 - 0.25 * 100 = 175, and 10 + 0.25 * 1 = 10.25, which is cut to 10.
  BG_LerpHudColor(1250, &out, &e);
  EXPECT_EQ(out.bytes[0], 175);
  EXPECT_EQ(out.bytes[1], 10);
  // A fade time of 0 or less gives the final colour at once, so the time is never divided by it.
  for (int fadeTime : {0, -5}) {
    e.fadeTime = fadeTime;
    BG_LerpHudColor(1000, &out, &e);
    EXPECT_EQ(out.rgba, e.color.rgba) << fadeTime;
  }
}

// Two registered weapons of known sprint scales, taken out again at the end.
class SprintWeaponsTest : public PeripheryTest {
 protected:
  void SetUp() override {
    PeripheryTest::SetUp();
    BG_GetDefaultWeaponDef();
    full_.internalName = "full_mp";
    full_.sprintDurationScale = 1.0f;
    half_.internalName = "half_mp";
    half_.sprintDurationScale = 0.5f;
    savedCount_ = bg_numWeapons;
    // The registry now points at members of this fixture. Slot 0 is left alone, as the last case
    // reads the "none" weapon from it.
    bg_weaponDefs[1] = &full_;
    bg_weaponDefs[2] = &half_;
    bg_numWeapons = 2;
  }
  void TearDown() override {
    // The two definitions die with the fixture, so their pointers must leave the registry first.
    bg_weaponDefs[1] = bg_weaponDefs[2] = nullptr;
    bg_numWeapons = savedCount_;
  }
  weapon_def_t full_{}, half_{};
  int savedCount_ = 0;
};

// The time is player_sprintTime in milliseconds, times the weapon's scale, times the perk's
// multiplier, and at most 16383. With 4 seconds that makes 4000 for the full weapon, 2000 for the
// half one and 8000 for the full one with the perk.
TEST_F(SprintWeaponsTest, MaxSprintTimeWithTheWeaponThePerkAndItsCap) {
  player_state_t ps{};
  ps.weapon = 1;
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 4000);
  ps.weapon = 2;
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 2000);
  ps.weapon = 1;
  ps.perks = 1 << PERK_BIT_LONGERSPRINT;
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 8000);
  ps.perks = ~(1 << PERK_BIT_LONGERSPRINT);  // every other perk changes nothing
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 4000);
  ps.perks = 1 << PERK_BIT_LONGERSPRINT;
  Dvar_SetFloat(player_sprintTime, 12.8f);
  // 12.8 * 1000 * 2 would be 25600, so the cap applies.
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 16383);
  // The product is now far beyond an int, so the cap has to act before the value is converted.
  Dvar_SetFloat(perk_sprintMultiplier, 1e30f);
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 16383);
  Dvar_SetFloat(perk_sprintMultiplier, 0.0f);
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), 0);
  Dvar_SetFloat(perk_sprintMultiplier, 2.0f);
  Dvar_SetFloat(player_sprintTime, 1.2345f);
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), static_cast<int>(1.2345f * 1000.0f * 2.0f));
  // In a vehicle the boost time replaces the weapon's sprint.
  ps.eFlags = EF_VEHICLE;
  // The weapon with half the scale is chosen to show that a vehicle ignores it: 0.74 seconds give
  // 740, not 370. The perk still doubles that to 1480.
  ps.weapon = 2;
  ps.perks = 0;
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), static_cast<int>(0.74f * 1000.0f));
  ps.perks = 1 << PERK_BIT_LONGERSPRINT;
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), static_cast<int>(0.74f * 1000.0f * 2.0f));
  // An index past the registry is the "none" weapon.
  ps.eFlags = 0;
  ps.perks = 0;
  ps.weapon = 200;
  Dvar_SetFloat(player_sprintTime, 4.0f);
  EXPECT_EQ(BG_GetMaxSprintTime(&ps), static_cast<int>(BG_GetWeaponDef(0)->sprintDurationScale * 4000.0f));
}

// Each type is asked twice. Without a brush model only actors and players do without model
// collision; with one, only vehicles and their corpses still use it.
TEST_F(PeripheryTest, ModelCollisionByEntityType) {
  for (int type = 0; type < ENTITY_TYPE_COUNT; ++type) {
    entity_state_t s{};
    s.eType = type;
    const bool expected = type != ET_ACTOR && type != ET_PLAYER;
    EXPECT_EQ(BG_EntityUsesModelCollision(&s), expected) << BG_GetEntityTypeName(type);
    s.solid = 0xFFFFFF;  // a brush model
    const bool vehicle = type == ET_VEHICLE || type == ET_VEHICLE_CORPSE;
    EXPECT_EQ(BG_EntityUsesModelCollision(&s), vehicle) << BG_GetEntityTypeName(type);
  }
}

class VehicleFieldTest : public PeripheryTest {
 protected:
  void SetUp() override {
    PeripheryTest::SetUp();
    // The pools outlive a single test, so they are set up only when that has not been done yet.
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  }
};

TEST_F(VehicleFieldTest, EveryCustomTypeFromAVehicleText) {
  // Both wheel tags must be interned before the parse, because the parser only looks strings up. A
  // tag that is not known gives 0 and is not added to the pool.
  const scr_string_t left = Scr_InternString("tag_wheel_left", SCRIPTINSTANCE_SERVER, 1);
  const scr_string_t right = Scr_InternString("tag_wheel_right", SCRIPTINSTANCE_SERVER, 1);
  vehicle_def_t def{};
  def.extraWheelRight2 = 77;  // an empty value leaves the field alone
  ASSERT_TRUE(VEH_ParseVehicleFields(&def, fixtures::kTankVehicleText));
  EXPECT_EQ(def.type, VEH_TANK);
  EXPECT_EQ(def.tractionType, TRACTION_TYPE_ALL_WD);
  // Speeds in the text are miles per hour and are stored as inches per second, at 17.6 to one: 176
  // stands for 10 mph.
  EXPECT_FLOAT_EQ(def.maxSpeed, 176.0f);
  EXPECT_FLOAT_EQ(def.physMaxSpeed, 176.0f);  // the key fills both speed blocks
  EXPECT_FLOAT_EQ(def.accel, 44.0f);
  EXPECT_FLOAT_EQ(def.physAccel, 44.0f);
  EXPECT_FLOAT_EQ(def.collisionSpeed, 352.0f);
  EXPECT_FLOAT_EQ(def.engineSndSpeed, 88.0f);
  EXPECT_FLOAT_EQ(def.nitrousBodyMass, 1.5f);
  EXPECT_EQ(def.extraWheelLeft1, static_cast<int32_t>(left));
  EXPECT_EQ(def.extraWheelRight1, static_cast<int32_t>(right));
  EXPECT_EQ(def.extraWheelLeft2, 0);  // no such script string: nothing is created
  EXPECT_EQ(Scr_FindString("tag_no_such_wheel", SCRIPTINSTANCE_SERVER), 0u);
  EXPECT_EQ(def.extraWheelRight2, 77);
}

// The place of a name in each list is the number it must parse to, so the lists have to keep the
// order of the enums.
TEST_F(VehicleFieldTest, TypeNamesInAnyCase) {
  const char *types[] = {"4 wheel", "TANK", "Plane", "boat", "ARTILLERY", "helicopter"};
  for (int i = 0; i < 6; ++i) {
    vehicle_def_t def{};
    // Starts at -1 so that the first name, whose value is 0, has to be written to pass.
    def.type = -1;
    EXPECT_TRUE(BG_ParseVehicleCustomField(&def, types[i], VFT_TYPE, 0));
    EXPECT_EQ(def.type, i) << types[i];
  }
  const char *tractions[] = {"TRACTION_TYPE_FRONT", "traction_type_back", "Traction_Type_All_WD"};
  for (int i = 0; i < 3; ++i) {
    vehicle_def_t def{};
    def.tractionType = -1;
    EXPECT_TRUE(BG_ParseVehicleCustomField(&def, tractions[i], VFT_TRACTION_TYPE, 0));
    EXPECT_EQ(def.tractionType, i) << tractions[i];
  }
}

TEST_F(VehicleFieldTest, UnknownNamesAndBadTypesAreDropErrorsThatStoreNothing) {
  vehicle_def_t def{};
  // Both fields get valid values beforehand, so a parser that stored something before raising its
  // error would be noticed.
  def.type = 3;
  def.tractionType = 2;
  EXPECT_NE(DropError([&] { BG_ParseVehicleCustomField(&def, "hovercraft", VFT_TYPE, 0); }).find("hovercraft"),
            std::string::npos);
  EXPECT_EQ(def.type, 3);
  // One letter longer than a valid name: the whole word has to match, not just its beginning.
  EXPECT_NE(DropError([&] { BG_ParseVehicleCustomField(&def, "4 wheels", VFT_TYPE, 0); }), "<none>");
  EXPECT_NE(DropError([&] {
              BG_ParseVehicleCustomField(&def, "TRACTION_TYPE_SIDE", VFT_TRACTION_TYPE, 0);
            }).find("TRACTION_TYPE_SIDE"),
            std::string::npos);
  EXPECT_EQ(def.tractionType, 2);
  for (int type : {11, 17, 0, -1}) {
    // The message is split after \x15 because the B and a that follow are hex digits and would be
    // read as part of the escape.
    EXPECT_EQ(DropError([&] { BG_ParseVehicleCustomField(&def, "1", type, 0); }), "\x15"
                                                                                  "Bad vehicle field type " +
                                                                                      std::to_string(type) + "\n");
  }
  // The whole text stops at the bad name.
  def = {};
  EXPECT_NE(DropError([&] { VEH_ParseVehicleFields(&def, "\\type\\hovercraft\\maxSpeed\\10"); }), "<none>");
}

// The last argument is the byte offset of the field to fill. -3.5 mph becomes -3.5 * 17.6 = -61.6,
// and text that is no number gives 0 without an error.
TEST_F(VehicleFieldTest, NumbersConvertAtTheOffset) {
  vehicle_def_t def{};
  EXPECT_TRUE(BG_ParseVehicleCustomField(&def, "-3.5", VFT_MPH_TO_INCHES_PER_SECOND,
                                         static_cast<int>(offsetof(vehicle_def_t, collisionSpeed))));
  EXPECT_FLOAT_EQ(def.collisionSpeed, -61.6f);
  EXPECT_TRUE(BG_ParseVehicleCustomField(&def, "junk", VFT_POUNDS_TO_GAME_MASS,
                                         static_cast<int>(offsetof(vehicle_def_t, nitrousBodyMass))));
  EXPECT_EQ(def.nitrousBodyMass, 0.0f);
  // Only the field at the given offset may change, so its neighbour stays 0.
  EXPECT_EQ(def.maxSpeed, 0.0f);
}

TEST_F(PeripheryTest, SmallAllocatorAndMax) {
  Hunk_Init();
  // An odd size first: the second block must still start on a multiple of 4, although the first
  // asked for only 3 bytes.
  void *a = BG_AnimDataHunkAlloc(3);
  void *b = BG_AnimDataHunkAlloc(5);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 4, 0u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 4, 0u);
  EXPECT_NE(a, b);
  // Gives back both blocks at once, so a and b must not be used after this.
  Hunk_Clear();
  EXPECT_EQ(BG_Max(3, -7), 3);
  EXPECT_EQ(BG_Max(-7, 3), 3);
  EXPECT_EQ(BG_Max(INT32_MIN, INT32_MIN), INT32_MIN);
}

}  // namespace
