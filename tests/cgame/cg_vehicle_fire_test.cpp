// A vehicle's shots on the client, with the project's tank model: the script notification of its
// main gun and turret shots, the push a shell gives the hull at the barrel's flash tag, and the
// turret's fire time that drives the barrel's recoil.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bgame/bgame_public.h"
#include "cgame/cg_events.h"
#include "cgame/cg_test_support.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_weapon_fire.h"
#include "xanim/xanim_public.h"

namespace {

// Fires a tank's weapons through CG_FireWeapon and reads what the shot did from global records:
// the pushes and sounds in cg_weaponFireRecord, the notify counter in cg_leastCounts and the fire
// time in the entity's vehicle record. The fixture starts the client game, then swaps its own
// weapon definitions and snapshots into the globals, and puts the globals back before the base
// class shuts down. Each case calls PlaceTank first, then sets the client vehicle, clears the fire
// record and fires.
constexpr int kTankModel = 2;
constexpr int kTank = 201, kPlayer = 3;
// kWeapons is the highest weapon index, not an array size: the arrays hold kWeapons + 1 entries
// and the loops run through 2, so slot 0 is swapped and restored as well.
constexpr int kShell = 1, kGun = 2, kWeapons = 2;

class VehicleFire : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    cgtest::WriteContentAnims("vehicles.txt");
    cgtest::WriteGameFile("vehicles/demo_tank", cgtest::ReadSourceFile("content/main/vehicles/demo_tank"));
    ASSERT_EQ(Start(), "");
    cgsArray[0].gameModels[kTankModel] = XModelFindOrLoad("vehicle_demo_tank", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(cgsArray[0].gameModels[kTankModel], nullptr);
    // The 1 matches the vehicleType that PlaceTank gives the entity; change both together.
    CG_RegisterVehicleDef(0, "demo_tank", 1);
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) {
      saved_[i] = bg_weaponDefs[i];
      defs_[i] = weapon_def_t{};
      // The global table points into this fixture from here on, so TearDown has to put the old
      // pointers back before the fixture is destroyed.
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = kWeapons;
    defs_[kShell].weaponType = WEAPTYPE_PROJECTILE;
    defs_[kGun].weaponType = WEAPTYPE_BULLET;
    if (!Dvar_FindVar("sv_clientSideBullets")) Dvar_RegisterBool("sv_clientSideBullets", true, 0, "");
    Dvar_SetBoolByName("sv_clientSideBullets", false);
    // make_unique zeroes both snapshots. The client game only borrows them, which is why TearDown
    // nulls snap and nextSnap.
    snaps_ = std::make_unique<cg_snapshot_t[]>(2);
    cgame_glob_t &cg = cgArray[0];
    cg.snap = &snaps_[0];
    cg.nextSnap = &snaps_[1];
    // The turret case expects exactly this value as its fire time.
    cg.time = 4000;
    cg.predictedPlayerState.clientNum = kPlayer;
    cg.predictedPlayerState.viewlocked_entNum = ENTITYNUM_NONE;
    for (cg_client_info_t &ci : cg.animScriptData.clientInfo) ci.attachedVehEntNum = ENTITYNUM_NONE;
    CG_StartSkeletonFrame(0);
  }
  void TearDown() override {
    CG_FreeEntityDObj(0, kTank);
    CG_SetClientVehicle(0, kTank, nullptr);
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    Dvar_SetBoolByName("sv_clientSideBullets", true);
    cgArray[0].snap = cgArray[0].nextSnap = nullptr;
    cgsArray[0].gameModels[kTankModel] = nullptr;
    ClientGameTest::TearDown();
  }
  // Returns the client game's own entity, not a copy, reset to a stationary tank at the origin
  // with zero angles. Calling it again wipes what an earlier case left, such as a turned pose.
  centity_t &PlaceTank(int weapon) {
    centity_t &cent = *CG_GetClientEntity(0, kTank);
    cent.nextState = cgtest::Entity(kTank, ET_VEHICLE);
    cent.nextState.lerp.pos.trType = TR_STATIONARY;
    cent.nextState.un3 = kTankModel;
    cent.nextState.un2.vehicleState.vehicleType = 1;
    cent.nextState.weapon = weapon;
    cent.currentState = cent.nextState;
    Vec3Clear(cent.pose.origin);
    Vec3Clear(cent.pose.angles);
    cent.pose.localClientNum = 0;
    cent.pose.eType = ET_VEHICLE;
    cent.flags |= CENT_VALID;
    // Drops the previous case's record, so a case that makes none can expect a null pointer after
    // its shot.
    cent.vehicle = nullptr;
    CG_InitPoseUnion(&cent);
    // The shot looks up its flash tag on this object's model.
    CG_GetEntityDObjFor(kTank, 0, ET_VEHICLE, cgsArray[0].gameModels[kTankModel]);
    return cent;
  }

  weapon_def_t defs_[kWeapons + 1];
  weapon_def_t *saved_[kWeapons + 1];
  int savedCount_ = 0;
  std::unique_ptr<cg_snapshot_t[]> snaps_;
};

// Only the first row pushes. Every other row changes one condition of it, so a failing row names
// the condition that is no longer checked.
TEST_F(VehicleFire, AShellPushesAFlaggedHullBackFromTheFlashTag) {
  struct Case {
    const char *what;
    bool clientVehicle;
    uint32_t flags;
    bool body;
    int weapon;
    const char *tag;
    bool pushed;
  } cases[] = {
      {"a shell from a flagged hull with a body", true, CG_CLIENT_VEHICLE_FIRE_PUSH, true, kShell, "tag_flash", true},
      {"without the flag", true, 0, true, kShell, "tag_flash", false},
      {"other flags only", true, ~CG_CLIENT_VEHICLE_FIRE_PUSH, true, kShell, "tag_flash", false},
      {"without a body", true, CG_CLIENT_VEHICLE_FIRE_PUSH, false, kShell, "tag_flash", false},
      {"a bullet weapon", true, CG_CLIENT_VEHICLE_FIRE_PUSH, true, kGun, "tag_flash", false},
      {"a tag the model lacks", true, CG_CLIENT_VEHICLE_FIRE_PUSH, true, kShell, "tag_no_such_flash", false},
      {"no client vehicle", false, CG_CLIENT_VEHICLE_FIRE_PUSH, true, kShell, "tag_flash", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    centity_t &tank = PlaceTank(c.weapon);
    cg_client_vehicle_t physics{};
    physics.stateFlags = c.flags;
    physics.hasBody = c.body;
    CG_SetClientVehicle(0, kTank, c.clientVehicle ? &physics : nullptr);
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    CG_FireWeapon(0, &tank.nextState, EV_FIRE_WEAPON, c.tag, c.weapon);
    const cg_weapon_fire_record_t &r = cg_weaponFireRecord;
    // The sound is expected in every row, which shows that a row without a push still fired.
    EXPECT_EQ(r.fireSoundCount, 1);
    ASSERT_EQ(r.vehiclePushCount, c.pushed ? 1 : 0);
    if (!c.pushed) continue;
    EXPECT_EQ(r.vehiclePushEntity, kTank);
    // The barrel points ahead: the hull is pushed straight back at the muzzle, 30 + 10 + 80 ahead
    // of the turret and 70 up.
    EXPECT_NEAR(r.vehiclePushForce[0], -50000.0f, 1e-2f);
    EXPECT_NEAR(r.vehiclePushForce[1], 0.0f, 1e-2f);
    EXPECT_NEAR(r.vehiclePushForce[2], 0.0f, 1e-2f);
    EXPECT_NEAR(r.vehiclePushPoint[0], 120.0f, 1e-3f);
    EXPECT_NEAR(r.vehiclePushPoint[2], 70.0f, 1e-3f);
    // The pose turned a quarter round turns the push with it.
    tank.pose.angles[1] = 90.0f;
    // The pose changed after the last skeleton frame began, so a new one starts before the tag is
    // needed again.
    CG_StartSkeletonFrame(0);
    CG_FireWeapon(0, &tank.nextState, EV_FIRE_WEAPON, c.tag, c.weapon);
    // The record was not cleared between the two shots, and r refers to the live global, so the
    // count goes from 1 to 2.
    EXPECT_EQ(r.vehiclePushCount, 2);
    EXPECT_NEAR(r.vehiclePushForce[0], 0.0f, 1.0f);
    // At yaw 90 forward is +Y, so the force moves from X to Y and the muzzle lies at Y 120. The
    // tolerance is wider because the float cosine of a quarter turn is not exactly zero and is
    // scaled by 50000.
    EXPECT_NEAR(r.vehiclePushForce[1], -50000.0f, 1.0f);
    EXPECT_NEAR(r.vehiclePushPoint[1], 120.0f, 1e-2f);
    CG_SetClientVehicle(0, kTank, nullptr);
  }
}

TEST_F(VehicleFire, TheMainGunAndTurretShotsNotifyAndOnlyTheTurretSetsTheFireTime) {
  struct Case {
    const char *what;
    int event;
    bool record;
    int notifies;
    // A value of -1 means no record may exist after the shot, 0 a record whose time stayed unset,
    // and 4000 the client time of the shot.
    int fireTime;
    int pushes;
  } cases[] = {
      {"the main gun", EV_FIRE_WEAPON, true, 1, 0, 1},
      {"the turret", EV_FIRE_VEHICLE_TURRET, true, 1, 4000, 1},
      {"the turret of a vehicle without its fire-time record", EV_FIRE_VEHICLE_TURRET, false, 1, -1, 1},
      {"a gunner", EV_FIRE_GUNNER_1, true, 0, 0, 0},
      {"the last shot", EV_FIRE_WEAPON_LASTSHOT, true, 0, 0, 0},
  };
  cg_client_vehicle_t physics{};
  physics.stateFlags = CG_CLIENT_VEHICLE_FIRE_PUSH;
  physics.hasBody = true;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    centity_t &tank = PlaceTank(kShell);
    CG_SetClientVehicle(0, kTank, &physics);
    // Asking for the record creates it. Without this call the turret shot must still notify and
    // push, but leave the vehicle pointer null.
    if (c.record) CG_GetVehicleRecord(0, &tank);
    cg_weaponFireRecord = cg_weapon_fire_record_t{};
    // This counter runs on across cases, so the check uses the difference.
    const int notifies = cg_leastCounts.scriptNotifies;
    CG_FireWeapon(0, &tank.nextState, c.event, "tag_flash", kShell);
    EXPECT_EQ(cg_leastCounts.scriptNotifies - notifies, c.notifies);
    EXPECT_EQ(cg_weaponFireRecord.vehiclePushCount, c.pushes);
    if (c.fireTime < 0) {
      EXPECT_EQ(tank.vehicle, nullptr);
    } else {
      ASSERT_NE(tank.vehicle, nullptr);
      // The gunner row follows rows that use the same tank and expects 0, so a record fetched
      // again must not carry over the turret's 4000.
      EXPECT_EQ(static_cast<cg_vehicle_record_t *>(tank.vehicle)->mainGunFireTime, c.fireTime);
    }
  }
  // The fire time starts the barrel's recoil: a quarter second later it is at its peak.
  CG_SetClientVehicle(0, kTank, nullptr);
  centity_t &tank = PlaceTank(kShell);
  CG_GetVehicleRecord(0, &tank);
  CG_FireWeapon(0, &tank.nextState, EV_FIRE_VEHICLE_TURRET, "tag_flash", kShell);
  // Moves the clock from 4000 to 4250, 250 ms after the stored fire time, before the pose is
  // updated.
  cgArray[0].time += 250;
  CG_VehicleUpdatePose(0, CG_GetEntityDObj(kTank, 0), &tank);
  EXPECT_FLOAT_EQ(tank.pose.vehicle.recoil, 24.0f);
}

}  // namespace
