// What the client game's frame hands the HUD's crosshair, overlays and indicators: the view, aim,
// damage and ceiling values; the grenade list, emptied before each entity pass and filled by the
// missiles of the snapshot; and the scope overlay's restriction of the scene, taken into the view
// definition after the 2-D pass and dropped once the overlay is down.
#include <gtest/gtest.h>

#include <cstring>

#include "cgame/cg_frame.h"
#include "cgame/cg_hud_view.h"
#include "cgame/cg_test_support.h"
#include "cgame/cg_view.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/model_fixture.h"
#include "gfx/gfx_public.h"

namespace {

// Indices into both defs_ and the global bg_weaponDefs. kWeapons is the highest index, not the
// number of slots: slot 0 holds "none", so the arrays have kWeapons + 1 elements and the loops run
// up to and including kWeapons.
constexpr int kScoped = 1;
constexpr int kFrag = 2;
constexpr int kWeapons = 2;

// Runs each test on a started client game whose global weapon table points at this fixture's own
// definitions. Tests shape ps_, push it with a snapshot and run a frame, then read the globals of
// client 0.
class HudView : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    fixtures::WriteModel("cg_rig", fixtures::ThreeBoneRig());
    ASSERT_EQ(Start(), "");
    // The old count and pointers must be saved before the next loop overwrites the slots, since
    // TearDown restores from these copies.
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) saved_[i] = bg_weaponDefs[i];
    for (int i = 0; i <= kWeapons; ++i) {
      // Zeroing first means that a weapon has only the properties set below, whatever an earlier
      // test used.
      defs_[i] = weapon_def_t{};
      defs_[i].internalName = "none";
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = kWeapons;
    defs_[kScoped].internalName = "scoped_mp";
    defs_[kScoped].adsOverlayShader = R_MaterialForHandle(R_RegisterMaterialHandle("scope_overlay"));
    defs_[kScoped].adsOverlayWidth = 480;
    defs_[kScoped].adsOverlayHeight = 480;
    defs_[kScoped].adsZoomInFrac = 1;
    defs_[kScoped].adsZoomOutFrac = 1;
    defs_[kFrag].internalName = "frag_mp";
    defs_[kFrag].weaponType = 1;
    defs_[kFrag].projExplosionType = 0;
    defs_[kFrag].timedDetonation = 1;
    // With the grenade 100 units away this radius gives a nearness of 1 - 10000 / 65536, about
    // 0.847, which the grenade test expects.
    defs_[kFrag].explosionRadius = 256;
    // Only a drawn missile reaches the indicator.
    defs_[kFrag].projectileModel = XModelFindOrLoad("cg_rig", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(defs_[kFrag].projectileModel, nullptr);
    // These are globals that outlive a test, so damage times, markers and grenade lists would
    // otherwise carry over into the next one.
    cgFrameArray[0] = {};
    cg_hudView[0] = {};
    ps_ = player_state_t{};
    ps_.otherFlags = 4;  // active
    ps_.commandTime = 1000;
    ps_.viewHeightCurrent = 60;
    ps_.viewangles[0] = 10;
    ps_.viewangles[1] = 30;
    // The zeroed state would name entity 0 here and in the next field, so "none" has to be written
    // out.
    ps_.viewlocked_entNum = ENTITYNUM_NONE;
    ps_.throwBackGrenadeOwner = ENTITYNUM_NONE;
    ps_.clientNum = 0;
  }
  void TearDown() override {
    // The table must stop pointing into defs_ before the fixture is destroyed, or later tests
    // would follow dangling pointers.
    bg_numWeapons = savedCount_;
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    cg_hudView[0] = {};
    ClientGameTest::TearDown();
  }
  // Runs a frame at the given time with the other arguments fixed. The tests require a result of 1
  // before they look at any output.
  int Run(int time) { return CG_RunClientFrame(time, 0, false, false, 0, true); }
  // A frag grenade lying still 100 units ahead of the player.
  static entity_state_t Grenade(int number, int serverTime) {
    entity_state_t s = cgtest::Entity(number, ET_MISSILE);
    s.weapon = kFrag;
    s.lerp.pos.trBase[0] = 100;
    // Launched 1000 before the given time with a fuse of 4000, so 3000 is still left at that time
    // and the grenade has not yet gone off.
    s.lerp.u.missile.launchTime = serverTime - 1000;
    s.lerp.u.missile.fuseTime = 4000;
    s.lerp.u.missile.parentClientNum = 5;
    return s;
  }
  // Pushed by address. Tests change it between pushes to describe the next snapshot.
  player_state_t ps_;
  weapon_def_t defs_[kWeapons + 1];
  weapon_def_t *saved_[kWeapons + 1] = {};
  int savedCount_ = 0;
};

TEST_F(HudView, TheFrameHandsTheHudItsViewAimDamageAndCeiling) {
  Push(1000, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1000), 1);
  // A hit from the side: the kick of 50 damage (bg_viewKickScale 0.2) is the flash's value.
  CG_DamageFeedback(64, 0, 0, 50);
  Push(1050, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1050), 1);
  const cg_hud_view_t &v = cg_hudView[0];
  const cg_frame_state_t &fs = cgFrameArray[0];
  const cg_view_state_t &view = cg_views[0];
  EXPECT_EQ(v.damageTime, fs.damageTime);
  // The hit was taken after the frame at 1000, and the stored time lies 500 beyond that: 1000 +
  // 500 = 1500. It is not the time of the second frame.
  EXPECT_EQ(v.damageTime, 1500);
  EXPECT_FLOAT_EQ(v.damageValue, 10.0f);
  // A start time of zero counts as an unused marker. The loop compares every slot with the frame
  // state, then the count shows that one hit marked one direction only.
  int marked = 0;
  for (int i = 0; i < CG_HUD_DAMAGE_MARKERS; ++i) {
    EXPECT_EQ(v.damageMarkers[i].startTime, fs.damageDirections[i].startTime) << i;
    EXPECT_EQ(v.damageMarkers[i].duration, fs.damageDirections[i].duration) << i;
    EXPECT_FLOAT_EQ(v.damageMarkers[i].yaw, fs.damageDirections[i].yaw) << i;
    if (v.damageMarkers[i].startTime) ++marked;
  }
  EXPECT_EQ(marked, 1);
  EXPECT_FLOAT_EQ(v.tanHalfFovX, view.def.tanHalfFovX);
  EXPECT_FLOAT_EQ(v.tanHalfFovY, view.def.tanHalfFovY);
  EXPECT_GT(v.tanHalfFovX, 0.0f);
  // No view weapon (weapon 0): the aim is the view's angles.
  EXPECT_FLOAT_EQ(v.aimAngles[0], 10.0f);
  // The pitch of 10 and yaw of 30 are those SetUp put into ps_.viewangles.
  EXPECT_FLOAT_EQ(v.aimAngles[1], 30.0f);
  EXPECT_FLOAT_EQ(v.viewYaw, fs.viewAngles[1]);
  EXPECT_EQ(v.viewportWidth, view.def.width);
  EXPECT_EQ(v.viewportHeight, view.def.height);
  EXPECT_FLOAT_EQ(v.ceilingHeight, fs.overheadClearance);
  EXPECT_FALSE(v.nightVisionOn) << "the client is not in a game";
  for (int talker : v.talkers) EXPECT_EQ(talker, -1) << "nobody was heard";
}

// Writes the entity and the predicted state directly and calls CG_FillHudView by itself, so that
// each case differs only in the locked number and the entity type.
TEST_F(HudView, TheStatusWordIsThatOfTheVehicleTheViewIsLockedTo) {
  Push(1000, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1000), 1);
  constexpr int kVehicle = 200;
  centity_t &vehicle = *CG_GetClientEntity(0, kVehicle);
  vehicle.nextState = cgtest::Entity(kVehicle, ET_VEHICLE);
  // Several fields packed into one word: 63 in the lowest bits, 10 from bit 6, 21 from bit 12 and
  // a flag at bit 19. The HUD is expected to receive the whole word unchanged.
  vehicle.nextState.time2 = 63 | (10 << 6) | (21 << 12) | (1 << 19);
  struct Case {
    const char *what;
    int viewlocked;
    int eType;
    int status;
  } cases[] = {
      {"the driven vehicle", kVehicle, ET_VEHICLE, 63 | (10 << 6) | (21 << 12) | (1 << 19)},
      {"a wreck", kVehicle, ET_VEHICLE_CORPSE, 0},
      {"no locked view", ENTITYNUM_NONE, ET_VEHICLE, 0},
      {"a number past the entities", CG_MAX_ENTITIES + 5, ET_VEHICLE, 0},
      {"a negative number", -3, ET_VEHICLE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // time2 keeps its value in every case, so a status of 0 for the wreck comes from the type and
    // not from an empty word.
    vehicle.nextState.eType = c.eType;
    cgArray[0].predictedPlayerState.viewlocked_entNum = c.viewlocked;
    // Neither expected result is -1, so a fill that left the field alone would fail, also where 0
    // is expected.
    cg_hudView[0].vehicleStatus = -1;
    CG_FillHudView(0);
    EXPECT_EQ(cg_hudView[0].vehicleStatus, c.status);
  }
  vehicle = centity_t{};
}

TEST_F(HudView, EachFrameListsTheGrenadesOfItsOwnEntityPass) {
  cg_hudView[0].grenadeCount = 7;  // a stale list of an earlier frame
  Push(1000, {Grenade(100, 1000)}, {}, 0, &ps_);
  ASSERT_EQ(Run(1000), 1);
  ASSERT_EQ(cg_hudView[0].grenadeCount, 1);
  const cg_grenade_indicator_t &g = cg_hudView[0].grenades[0];
  EXPECT_FLOAT_EQ(g.origin[0], 100.0f);
  EXPECT_NEAR(g.nearness, 1.0f - 100.0f * 100.0f / (256.0f * 256.0f), 1e-5f);
  EXPECT_EQ(g.material, R_RegisterMaterialHandle("hud_grenadeicon"));
  // Grenade 100 is in both snapshots. A list that was not emptied would hold 1 + 2 = 3 entries
  // here.
  Push(1050, {Grenade(100, 1000), Grenade(101, 1000)}, {}, 0, &ps_);
  ASSERT_EQ(Run(1050), 1);
  EXPECT_EQ(cg_hudView[0].grenadeCount, 2) << "not added to the last frame's list";
  Push(1100, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1100), 1);
  // The count is checked only after a second empty snapshot. The frame at 1100 merely has to run.
  Push(1150, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1150), 1);
  EXPECT_EQ(cg_hudView[0].grenadeCount, 0) << "the grenades are gone from the snapshot";
}

TEST_F(HudView, TheScopeOverlayRestrictsTheFramesSceneWhileItIsUp) {
  // The view is wider than the 480 by 480 overlay, which leaves room at the sides for the scene to
  // be cut down.
  cgsArray[0].viewWidth = 640;
  cgsArray[0].viewHeight = 480;
  ps_.weapon = kScoped;
  ps_.fWeaponPosFrac = 1;
  Push(1000, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1000), 1);
  const gfx_view_def_t &def = cg_views[0].def;
  // Fatal on failure, because the rectangle below has no meaning unless the scissor is in use.
  ASSERT_TRUE(def.useScissor);
  EXPECT_GT(def.scissorWidth, 0);
  EXPECT_GT(def.scissorHeight, 0);
  EXPECT_GE(def.scissorX, def.x);
  EXPECT_LE(def.scissorX + def.scissorWidth, def.x + def.width);
  EXPECT_LE(def.scissorY + def.scissorHeight, def.y + def.height);
  // The sights come down: the next frame draws the whole view again.
  ps_.fWeaponPosFrac = 0;
  Push(1050, {}, {}, 0, &ps_);
  // Both snapshots have the sights down, and no frame runs between them.
  Push(1100, {}, {}, 0, &ps_);
  ASSERT_EQ(Run(1100), 1);
  EXPECT_FALSE(cg_views[0].def.useScissor);
}

}  // namespace
