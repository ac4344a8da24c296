// The runners of the damage and death callbacks, through a test game type whose callbacks keep
// self and every parameter by position: order and types per callback, undefined entities and
// vectors, the means-of-death names and "badMOD".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fixtures/game_start_fixture.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"

namespace {

constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;

// SetUp starts the room's game and picks two entities to be victim and opponent. A test calls a
// runner, then reads back what the script callback left in level.callback and level.args, so the
// check must come before the next runner overwrites both.
class Callbacks : public fixtures::GameStartTest {
 protected:
  void SetUp() override {
    GameStartTest::SetUp();
    ASSERT_EQ(StartRoom(), "");
    self_ = FindByClass("script_brushmodel");
    other_ = FindByClass("mp_dm_spawn");
    ASSERT_NE(self_, nullptr);
    ASSERT_NE(other_, nullptr);
  }

  static std::string Text(scr_value_t v) { return fixtures::ScriptValueText(v, true); }

  // The callback that ran and self then its parameters (count of them).
  std::vector<std::string> Recorded(int count) {
    // Index 0 of level.args holds self and the parameters start at 1, which is why the loop runs
    // up to and including count. An index that is not found reads as "undefined", just like a
    // parameter passed as undefined. Without an args array the result has the name alone and can't
    // equal a full list.
    std::vector<std::string> out{StringOf(LevelField("callback"))};
    const scr_value_t args = LevelField("args");
    if (args.type != SCR_TYPE_OBJECT) return out;
    for (int i = 0; i <= count; ++i) {
      const unsigned int index = Scr_FindArrayIndex(kInst, args.u.pointerValue, i);
      out.push_back(index ? Text(Scr_GetVariableValue(kInst, index)) : "undefined");
    }
    return out;
  }

  // The pointer's distance from g_entities is the entity number, so ent must point into that
  // array.
  std::string Ent(const gentity *ent) { return "ent" + std::to_string(ent - g_entities); }

  gentity *self_ = nullptr;
  gentity *other_ = nullptr;
};

TEST_F(Callbacks, DamageRunnersPassTheirValuesInTheScriptsOrder) {
  const int weapon = G_GetWeaponIndexForName("defaultweapon_mp");
  ASSERT_GT(weapon, 0);
  const float point[3] = {1, 2, 3};
  const float dir[3] = {0, 0, -1};
  using Values = std::vector<std::string>;

  // The callback gets names where the call gives numbers: means of death 2 becomes
  // "MOD_RIFLE_BULLET" and hit location 2 becomes "head". The flags 0x8 arrive as the plain
  // integer 8, and the null inflictor and direction arrive as undefined.
  GScr_RunPlayerDamageCallback(self_, other_, nullptr, 42, 0x8, 2, weapon, point, nullptr, 2, 17);
  EXPECT_EQ(Recorded(10),
            (Values{"PlayerDamage", Ent(self_), Ent(other_), "undefined", "42", "8", "\"MOD_RIFLE_BULLET\"",
                    "\"defaultweapon_mp\"", "(1 2 3)", "undefined", "\"head\"", "17"}));
  // The same damage to an actor gives the same values.
  GScr_RunActorDamageCallback(self_, other_, nullptr, 42, 0x8, 2, weapon, point, nullptr, 2, 17);
  EXPECT_EQ(Recorded(10),
            (Values{"ActorDamage", Ent(self_), Ent(other_), "undefined", "42", "8", "\"MOD_RIFLE_BULLET\"",
                    "\"defaultweapon_mp\"", "(1 2 3)", "undefined", "\"head\"", "17"}));
  // Means of death 20 has no name and becomes "badMOD", weapon 0 becomes "none" and hit location
  // 18 "gun". This time the attacker is the null entity, so swapped entity parameters would show.
  GScr_RunVehicleDamageCallback(self_, nullptr, other_, 5, 1, 20, 0, nullptr, dir, 18, 1, 9, 2, 77);
  EXPECT_EQ(Recorded(13), (Values{"VehicleDamage", Ent(self_), "undefined", Ent(other_), "5", "1", "\"badMOD\"",
                                  "\"none\"", "undefined", "(0 0 -1)", "\"gun\"", "1", "9", "2", "77"}));
  // The radius callback: damage flags always 5, time offset always 0, weapon -1 as "none".
  GScr_RunVehicleRadiusDamageCallback(self_, other_, other_, 30, 100.0f, 10.0f, 4, -1, point, 256.0f, -1.0f, nullptr);
  // The 5 after "10f" and the closing 0 are supplied by the runner, as the call passes neither.
  // The f suffix shows that the damages, the radius and the cone stay floats in the script.
  EXPECT_EQ(Recorded(13), (Values{"VehicleRadiusDamage", Ent(self_), Ent(other_), Ent(other_), "30", "100f", "10f", "5",
                                  "\"MOD_GRENADE_SPLASH\"", "\"none\"", "(1 2 3)", "256f", "-1f", "undefined", "0"}));
}

TEST_F(Callbacks, DeathRunnersPassTheirValuesInTheScriptsOrder) {
  const float dir[3] = {1, 0, 0};
  using Values = std::vector<std::string>;
  GScr_RunPlayerKilledCallback(self_, nullptr, nullptr, 100, 13, 0, dir, 5, 3, -1);
  EXPECT_EQ(Recorded(9), (Values{"PlayerKilled", Ent(self_), "undefined", "undefined", "100", "\"MOD_SUICIDE\"",
                                 "\"none\"", "(1 0 0)", "\"torso_lower\"", "3", "-1"}));
  GScr_RunPlayerLastStandCallback(self_, other_, other_, 60, 19, 0, nullptr, 0, 4);
  // The runner appends the closing 0 itself: the call ends with 4, yet the callback receives nine
  // parameters.
  EXPECT_EQ(Recorded(9), (Values{"PlayerLastStand", Ent(self_), Ent(other_), Ent(other_), "60", "\"MOD_DROWN\"",
                                 "\"none\"", "undefined", "\"none\"", "4", "0"}));
  GScr_RunActorKilledCallback(self_, other_, nullptr, 7, 25, 0, dir, 1, 2);
  EXPECT_EQ(Recorded(8), (Values{"ActorKilled", Ent(self_), Ent(other_), "undefined", "7", "\"badMOD\"", "\"none\"",
                                 "(1 0 0)", "\"helmet\"", "2"}));
}

TEST_F(Callbacks, TheHitLocationTableScalesFromItsFile) {
  // The table is indexed by the same hit location numbers the runners turn into names, so 2 is
  // "head" here as well.
  EXPECT_EQ(hitLocationScale[2], 1.5f);   // head
  EXPECT_EQ(hitLocationScale[1], 1.25f);  // helmet
  EXPECT_EQ(hitLocationScale[4], 1.0f);   // torso_upper keeps the default
  EXPECT_STREQ(G_GetHitLocationName(18), "gun");
}

}  // namespace
