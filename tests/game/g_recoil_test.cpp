// The server row's weapon-event operation: the three fire events kick the game client's view as
// the shared recoil computes it; every other event, and the client row, leave it alone.
#include <gtest/gtest.h>

#include "bgame/bgame_public.h"
#include "fixtures/weapon_fixture.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

class RecoilHook : public ::testing::Test {
 protected:
  void SetUp() override {
    BG_SetupWeaponDefsForSide(WEAPDEFS_OWNER_SERVER, nullptr, false);
    files_.Weapon("kick_mp", fixtures::RifleKeys({{"hipViewKickPitchMin", "2"},
                                                  {"hipViewKickPitchMax", "2"},
                                                  {"hipViewKickYawMin", "1"},
                                                  {"hipViewKickYawMax", "1"}}));
    const int weapon = BG_GetWeaponIndexForName("kick_mp", nullptr);
    ASSERT_GT(weapon, 0);
    client_ = {};
    client_.ps.weapon = weapon;
    g_entities[3].client = &client_;
  }
  void TearDown() override { g_entities[3].client = nullptr; }
  void Reset() { Vec3Set(client_.kickAngles, 7, 8, 9); }
  fixtures::WeaponFiles files_;
  gclient_t client_;
};

TEST_F(RecoilHook, OnlyTheThreeFireEventsKick) {
  for (int event : {int{EV_FIRE_WEAPON}, int{EV_FIRE_WEAPON_LASTSHOT}, int{EV_FIRE_WEAPON_MG42}}) {
    SCOPED_TRACE(event);
    Reset();
    bgSideCallbacks[BG_SIDE_SERVER].weaponEventHook(3, event);
    EXPECT_FLOAT_EQ(client_.kickAngles[0], -2.0f);
    EXPECT_FLOAT_EQ(client_.kickAngles[1], 1.0f);
    EXPECT_FLOAT_EQ(client_.kickAngles[2], -0.5f);
  }
  for (int event : {int{EV_RELOAD}, int{EV_FIRE_MELEE}, int{EV_WEAPON_DEPLOYING}, 0, 174}) {
    SCOPED_TRACE(event);
    Reset();
    G_WeaponFireRecoilHook(3, event);
    EXPECT_FLOAT_EQ(client_.kickAngles[0], 7.0f);
    EXPECT_FLOAT_EQ(client_.kickAngles[1], 8.0f);
    EXPECT_FLOAT_EQ(client_.kickAngles[2], 9.0f);
  }
  EXPECT_EQ(bgSideCallbacks[BG_SIDE_CLIENT].weaponEventHook, nullptr);
  // Entities without a game client, and numbers outside the client slots, are ignored.
  g_entities[4].client = nullptr;
  G_WeaponFireRecoilHook(4, EV_FIRE_WEAPON);
  G_WeaponFireRecoilHook(-1, EV_FIRE_WEAPON);
  G_WeaponFireRecoilHook(ENTITYNUM_WORLD, EV_FIRE_WEAPON);
}

}  // namespace
