// Vehicles, turrets, seats, water and vehicle sounds on a started client game, with the project's
// vehicle models and definitions: poses, recoil, wheels, the local gunner's view, seat tags and
// their warnings, ripple timing, the definitions' numbering and the sound model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "cgame/cg_frame.h"
#include "cgame/cg_test_support.h"
#include "cgame/cg_vehicles.h"
#include "fixtures/cg_entities_map.h"
#include "fixtures/print_capture.h"
#include "database/database_public.h"

namespace {

constexpr int kCarModel = 1, kTankModel = 2;
constexpr int kVehicle = 200, kTank = 201, kPlayer = 3;

class Vehicles : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    fixtures::WriteMap("maps/mp/cgtest.d3dbsp", fixtures::ClientEntitiesMap());
    cgtest::WriteContentAnims("vehicles.txt");
    for (const char *name : {"demo_car", "demo_tank"})
      cgtest::WriteGameFile(std::string("vehicles/") + name, cgtest::ReadSourceFile(std::string("content/main/vehicles/") + name));
    ASSERT_EQ(Start(), "");
    cgs_t &cgs = cgsArray[0];
    cgs.gameModels[kCarModel] = XModelFindOrLoad("vehicle_demo_car", XModelHunkAlloc, XModelHunkAlloc);
    cgs.gameModels[kTankModel] = XModelFindOrLoad("vehicle_demo_tank", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(cgs.gameModels[kCarModel], nullptr);
    ASSERT_NE(cgs.gameModels[kTankModel], nullptr);
    CG_RegisterVehicleDef(0, "demo_car", 0);
    CG_RegisterVehicleDef(0, "demo_tank", 1);
    snaps_ = std::make_unique<cg_snapshot_t[]>(2);
    cgame_glob_t &cg = cgArray[0];
    cg.snap = &snaps_[0];
    cg.nextSnap = &snaps_[1];
    cg.snap->serverTime = 1000;
    cg.nextSnap->serverTime = 1050;
    cg.time = 1000;
    cg.frametime = 50;
    cg.frameInterpolation = 0.5f;
    cg.predictedPlayerState.clientNum = kPlayer;
    cg.predictedPlayerState.viewlocked_entNum = ENTITYNUM_NONE;
    for (cg_client_info_t &ci : cg.animScriptData.clientInfo) ci.attachedVehEntNum = ENTITYNUM_NONE;
    cg_vehicleSoundCalls.clear();
    cg_waterCalls.clear();
    CG_StartSkeletonFrame(0);
    CG_ClearScene(0);
  }
  void TearDown() override {
    for (int n : {kVehicle, kTank}) {
      CG_FreeEntityDObj(0, n);
      CG_SetClientVehicle(0, n, nullptr);
    }
    cgArray[0].snap = cgArray[0].nextSnap = nullptr;
    cgsArray[0].gameModels[kCarModel] = cgsArray[0].gameModels[kTankModel] = nullptr;
    ClientGameTest::TearDown();
  }
  centity_t &Place(int number, int eType, int model, int def, float x = 0, float y = 0) {
    centity_t &cent = *CG_GetClientEntity(0, number);
    cent.nextState = cgtest::Entity(number, eType);
    cent.nextState.lerp.pos.trType = TR_STATIONARY;
    Vec3Set(cent.nextState.lerp.pos.trBase, x, y, 0);
    cent.nextState.un3 = model;
    cent.nextState.un2.vehicleState.vehicleType = def;
    cent.nextState.time2 = 63;  // intact
    cent.currentState = cent.nextState;
    Vec3Set(cent.pose.origin, x, y, 0);
    Vec3Clear(cent.pose.angles);
    cent.pose.localClientNum = 0;
    cent.pose.eType = static_cast<uint8_t>(eType);
    cent.flags |= CENT_VALID;
    cent.vehicle = nullptr;  // a fresh vehicle record
    CG_InitPoseUnion(&cent);
    return cent;
  }
  DObj *Obj(int number, int model) {
    return CG_GetEntityDObjFor(number, 0, ET_VEHICLE, cgsArray[0].gameModels[model]);
  }
  std::unique_ptr<cg_snapshot_t[]> snaps_;
};

// ---- poses ----

TEST_F(Vehicles, RecoilPeaksAtAQuarterSecondAndIsGoneAfterTwo) {
  struct row_t {
    int ms;
    float amount;
  } rows[] = {{0, 0.0f}, {250, 24.0f}, {1250, 12.0f * (std::sin(0.2f * static_cast<float>(M_PI) - static_cast<float>(M_PI) / 2) + 1)},
              {1500, 0.0f}, {2000, 0.0f}, {-5, 0.0f}};
  for (const row_t &r : rows) EXPECT_NEAR(CG_VehicleRecoilAmount(r.ms), r.amount, 1e-3f) << r.ms;
  // Through the pose: two seconds after the main gun fired the barrel is home.
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  DObj *obj = Obj(kTank, kTankModel);
  CG_GetVehicleRecord(0, &tank)->mainGunFireTime = 750;
  CG_VehicleUpdatePose(0, obj, &tank);
  EXPECT_FLOAT_EQ(tank.pose.vehicle.recoil, 24.0f);
  cgArray[0].time = 2750;
  CG_VehicleUpdatePose(0, obj, &tank);
  EXPECT_FLOAT_EQ(tank.pose.vehicle.recoil, 0.0f);
}

TEST_F(Vehicles, TreadsScrollWithTheForwardSpeedOnlyWhenTheDefinitionScrolls) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  // 176 units a second for a second at scale 1: the treads move on by one.
  CG_VehicleTreadScroll(nullptr, &tank, 1000, 176.0f);
  const cg_vehicle_record_t *record = CG_GetVehicleRecord(0, &tank);
  EXPECT_NEAR(record->treadScroll[0], 1.0f, 1e-4f);
  EXPECT_NEAR(record->treadScroll[1], 1.0f, 1e-4f);
  CG_VehicleTreadScroll(nullptr, &tank, 500, -176.0f);
  EXPECT_NEAR(record->treadScroll[0], 0.5f, 1e-4f);
  // The car's definition has no scrolling treads: both scrolls are zero.
  centity_t &car = Place(kVehicle, ET_VEHICLE, kCarModel, 0);
  cg_vehicle_record_t *carRecord = CG_GetVehicleRecord(0, &car);
  carRecord->treadScroll[0] = carRecord->treadScroll[1] = 3.0f;
  CG_VehicleTreadScroll(nullptr, &car, 1000, 176.0f);
  EXPECT_FLOAT_EQ(carRecord->treadScroll[0], 0.0f);
  EXPECT_FLOAT_EQ(carRecord->treadScroll[1], 0.0f);
}

TEST_F(Vehicles, ADrawnTanksMaterialTimesRunItsTreadScrollsBehindTheClock) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  cg_vehicle_record_t *record = CG_GetVehicleRecord(0, &tank);
  record->treadScroll[0] = 0.25f;
  record->treadScroll[1] = 0.75f;
  cgArray[0].time = 3000;
  CG_Vehicle(0, &tank);  // standing: the scrolls stay
  ASSERT_EQ(cg_scene[0].dobjs.size(), 1u);
  const cg_scene_dobj_t &drawn = cg_scene[0].dobjs[0];
  EXPECT_FLOAT_EQ(drawn.materialTime, 3.0f - 0.25f);
  EXPECT_FLOAT_EQ(drawn.secondMaterialTime, 3.0f - 0.75f);
  EXPECT_FLOAT_EQ(drawn.burnFraction, 0.0f);
  EXPECT_EQ(drawn.alternateModel, -1) << "no client destructible, so no tread model";
  EXPECT_EQ(drawn.renderFlags, 4);
}

TEST_F(Vehicles, AVehicleRecordStaysWithItsEntityUntilTheEntityIsReset) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  CG_GetVehicleRecord(0, &tank)->mainGunFireTime = 900;
  tank.nextState.time2 = 1;  // a new state keeps it
  EXPECT_EQ(CG_GetVehicleRecord(0, &tank)->mainGunFireTime, 900);
  cg_client_vehicle_t physics{};
  CG_SetClientVehicle(0, kTank, &physics);
  CG_ResetEntity(0, &tank);
  EXPECT_EQ(CG_GetClientVehicle(0, kTank), nullptr);
  EXPECT_EQ(CG_GetVehicleRecord(0, &tank)->mainGunFireTime, 0);
}

TEST_F(Vehicles, OnlyCarsAndTanksHaveWheels) {
  struct row_t {
    int type;
    int wheels;
  } rows[] = {{VEH_WHEELS_4, 4}, {VEH_TANK, 6}, {VEH_PLANE, 0}, {VEH_BOAT, 0}, {VEH_ARTILLERY, 0}, {VEH_HELICOPTER, 0}};
  for (const row_t &r : rows) {
    EXPECT_EQ(CG_VehicleWheelCount(r.type), r.wheels) << r.type;
    cgsArray[0].vehicleDefs[0].def.type = static_cast<int16_t>(r.type);
    centity_t &car = Place(kVehicle, ET_VEHICLE, kCarModel, 0);
    car.vehicle = nullptr;
    CG_VehicleUpdatePose(0, Obj(kVehicle, kCarModel), &car);
    EXPECT_EQ(CG_GetVehicleRecord(0, &car)->hasWheelTraces, r.wheels > 0) << r.type;
  }
}

TEST_F(Vehicles, RenderFlagsFollowTheVehicleFlagBits) {
  const int rows[][2] = {{0x2000, 0x200}, {0x4000, 0x400}, {0x6000, 0x600}, {0x8000, 0x800},
                         {0xA000, 0x100}, {0xC000, 0}, {0xE000, 0}, {0x1fff, 0}};
  for (const auto &r : rows) EXPECT_EQ(CG_VehicleRenderFlags(r[0]), r[1]) << std::hex << r[0];
}

TEST_F(Vehicles, WheelsFollowTheGroundOnlyInSkinnedFrames) {
  centity_t &car = Place(kVehicle, ET_VEHICLE, kCarModel, 0, 0, 0);
  DObj *obj = Obj(kVehicle, kCarModel);
  auto &vp = car.pose.vehicle;
  car.pose.renderRequest = 2;
  CG_VehicleUpdatePose(0, obj, &car);
  for (int i = 0; i < 4; ++i) EXPECT_LT(vp.boneIndex[CG_VEH_BONE_WHEEL + i], CG_BONE_NOT_LOOKED_UP) << i;
  EXPECT_EQ(vp.boneIndex[CG_VEH_BONE_WHEEL + 4], CG_BONE_NOT_LOOKED_UP);  // a car has four
  // A frame the renderer does not skin: the heights stay, the wheel bones are looked up again.
  for (int i = 0; i < 4; ++i) vp.wheelHeight[i] = 0.25f * static_cast<float>(i + 1);
  car.pose.renderRequest = 0;
  CG_VehicleUpdatePose(0, obj, &car);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(vp.wheelHeight[i], 0.25f * static_cast<float>(i + 1));
    EXPECT_EQ(vp.boneIndex[CG_VEH_BONE_WHEEL + i], CG_BONE_NOT_LOOKED_UP);
  }
}

TEST_F(Vehicles, ALocalGunnerAimsWithoutLagWhileOthersSeeLerpedAngles) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  DObj *obj = Obj(kTank, kTankModel);
  tank.currentState.lerp.u.vehicle.gunnerAngles[0] = {0.0f, 10.0f};
  tank.nextState.lerp.u.vehicle.gunnerAngles[0] = {10.0f, 30.0f};
  tank.pose.angles[1] = 90.0f;
  player_state_t &ps = cgArray[0].predictedPlayerState;
  ps.viewangles[0] = 5.0f;
  ps.viewangles[1] = 135.0f;
  // Someone else's gun: half way between the snapshots.
  CG_VehicleUpdatePose(0, obj, &tank);
  EXPECT_EQ(tank.pose.vehicle.gunnerYaw[0], CG_AngleToShort16(20.0f));
  EXPECT_EQ(tank.pose.vehicle.gunnerPitch[0], CG_AngleToShort16(5.0f));
  // The local gunner: his view now, relative to the hull (level here, so no tilt).
  ps.eFlags |= 0x4000;
  ps.viewlocked_entNum = kTank;
  ps.vehiclePos = 1;
  CG_VehicleUpdatePose(0, obj, &tank);
  EXPECT_EQ(tank.pose.vehicle.gunnerYaw[0], CG_AngleToShort16(45.0f));
  EXPECT_EQ(tank.pose.vehicle.gunnerPitch[0], CG_AngleToShort16(5.0f));
  EXPECT_NEAR(cg_vehicleGunPitchOffset[0], 0.0f, 1e-4f);
  // A hull pitched 10 degrees nose down, the gunner looking along it: the tilt is the view clamp's
  // offset and comes off his pitch.
  tank.pose.angles[0] = 10.0f;
  ps.viewangles[1] = 90.0f;
  CG_VehicleUpdatePose(0, obj, &tank);
  EXPECT_NEAR(cg_vehicleGunPitchOffset[0], 10.0f, 1e-3f);
  EXPECT_EQ(tank.pose.vehicle.gunnerPitch[0], CG_AngleToShort16(5.0f - cg_vehicleGunPitchOffset[0]));
  EXPECT_EQ(tank.pose.vehicle.gunnerYaw[0], 0);
}

TEST_F(Vehicles, ATankSeatsViewClampFollowsItsTableTheTurretAndTheHullsTilt) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  tank.pose.vehicle.gunYaw = CG_AngleToShort16(90.0f);
  cgame_glob_t &cg = cgArray[0];
  for (cg_snapshot_t *snap : {cg.snap, cg.nextSnap}) {
    snap->ps.eFlags = 0x4000;
    snap->ps.vehiclePos = 1;
  }
  usercmd_t cmd{};
  cmd.angles[1] = 0x8000;  // 180: a quarter round from the turret, which faces 90
  auto clamp = [&](int seat) {
    player_state_t ps{};
    ps.viewlocked_entNum = kTank;
    ps.vehiclePos = seat;
    ps.viewAngleClampRange[0] = 10.0f;
    CG_UpdateVehicleViewClamp(0, &ps, &cmd);
    return ps;
  };
  cg_vehicleGunPitchOffset[0] = 3.0f;
  // Another vehicle keeps the server's clamp.
  player_state_t ps = clamp(1);
  EXPECT_FLOAT_EQ(ps.viewAngleClampBase[0], 0.0f);
  EXPECT_FLOAT_EQ(ps.viewAngleClampRange[0], 10.0f);
  // The gunner of a "t34" at relative yaw 90 has limit 50, raised by the hull's tilt along his view.
  snprintf(cgsArray[0].vehicleDefs[1].name, sizeof(cgsArray[0].vehicleDefs[1].name), "T34");
  EXPECT_EQ(CG_VehicleTableSet(0, kTank), 0);
  EXPECT_FLOAT_EQ(CG_VehicleTurretYaw(0, kTank), 90.0f);
  ps = clamp(1);
  EXPECT_NEAR(ps.viewAngleClampBase[0], 0.5f * (50.0f - 10.0f) + 3.0f, 1e-3f);
  EXPECT_NEAR(ps.viewAngleClampRange[0], 0.5f * (50.0f + 10.0f), 1e-3f);
  // The driver's relative yaw leaves the turret out: 180, where the driver's table gives 5.
  for (cg_snapshot_t *snap : {cg.snap, cg.nextSnap}) snap->ps.vehiclePos = 0;
  ps = clamp(0);
  EXPECT_NEAR(ps.viewAngleClampBase[0], 0.5f * (5.0f - 10.0f), 1e-3f);
  EXPECT_NEAR(ps.viewAngleClampRange[0], 0.5f * (5.0f + 10.0f), 1e-3f);
  // A seat that changed between the snapshots, or an entity that is no vehicle, is left alone.
  cg.snap->ps.vehiclePos = 1;
  ps = clamp(0);
  EXPECT_FLOAT_EQ(ps.viewAngleClampRange[0], 10.0f);
  tank.nextState.eType = ET_GENERAL;
  EXPECT_EQ(CG_VehicleTableSet(0, kTank), -1);
  cg_vehicleGunPitchOffset[0] = 0.0f;
}

TEST_F(Vehicles, ControllersTurnTheTurretAndPushTheBarrelBack) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  DObj *obj = Obj(kTank, kTankModel);
  tank.currentState.lerp.u.vehicle.gunYaw = tank.nextState.lerp.u.vehicle.gunYaw = 90.0f;
  CG_GetVehicleRecord(0, &tank)->mainGunFireTime = 750;  // full recoil
  CG_VehicleUpdatePose(0, obj, &tank);
  vec3_t barrel, recoil;
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &tank.pose, "tag_barrel", barrel));
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &tank.pose, "barrel_recoil", recoil));
  // Turned a quarter left the barrel points along +y; the recoil pulls its tip 24 back of 10 out.
  EXPECT_NEAR(barrel[0], 0.0f, 1e-3f);
  EXPECT_NEAR(barrel[1], 30.0f, 1e-3f);
  EXPECT_NEAR(recoil[1], 30.0f + 10.0f - 24.0f, 1e-3f);
}

TEST_F(Vehicles, APhysicsVehiclesWheelsFollowItsSuspensionSmoothed) {
  centity_t &car = Place(kVehicle, ET_VEHICLE, kCarModel, 0);
  DObj *obj = Obj(kVehicle, kCarModel);
  cg_client_vehicle_t physics{};
  for (int i = 0; i < 6; ++i) {
    physics.suspensionOffset[i] = 4.0f;
    physics.wheelRotation[i] = 1.0f;
    physics.wheelYaw[i] = 120.0f;
    physics.wheelSurfType[i] = 13;
  }
  CG_SetClientVehicle(0, kVehicle, &physics);
  car.pose.renderRequest = 2;
  cgArray[0].frametime = 10;  // smoothing factor 0.3
  CG_VehicleUpdatePose(0, obj, &car);
  const auto &vp = car.pose.vehicle;
  EXPECT_NEAR(vp.wheelHeight[0], 1.2f, 1e-5f);
  EXPECT_NEAR(vp.wheelSpinAngle[0], 57.295776f, 1e-4f);
  EXPECT_NEAR(vp.wheelSteerAngle[0], 30.0f, 1e-4f);  // front wheels steer
  EXPECT_FLOAT_EQ(vp.wheelSteerAngle[2], 0.0f);
  EXPECT_EQ(vp.wheelHeight[4], 0.0f);  // a car has no middle wheels
  EXPECT_EQ(CG_GetVehicleRecord(0, &car)->wheelSurfType[5], 13);
  EXPECT_EQ(vp.bodyPitch, 0);
  // Asked not to smooth it takes the offset at once; airborne, nothing steers and the water is
  // disturbed below it.
  physics.noSmoothing = true;
  physics.stateFlags = 0x10;
  cg_waterCalls.clear();
  CG_VehicleUpdatePose(0, obj, &car);
  EXPECT_FLOAT_EQ(vp.wheelHeight[0], 4.0f);
  EXPECT_FLOAT_EQ(vp.wheelSteerAngle[0], 0.0f);
  ASSERT_EQ(cg_waterCalls.size(), 1u);
  EXPECT_EQ(cg_waterCalls[0].kind, 'd');
}

TEST_F(Vehicles, ClientPredictedVehiclesHandTheirLerpedTrajectoriesOver) {
  cgame_glob_t &cg = cgArray[0];
  cg.nextSnap->ps.commandTime = 1040;
  trajectory_t from{}, to{};
  from.trType = TR_INTERPOLATE;
  to.trType = TR_LINEAR;
  from.trDuration = 100;
  to.trDuration = 201;
  Vec3Set(from.trBase, 0, 0, 350);
  Vec3Set(to.trBase, 10, 20, 10);
  trajectory_t pos, apos;
  CG_LerpTrajectory(&pos, &cg, &from, &to, 0.5f, false);
  CG_LerpTrajectory(&apos, &cg, &from, &to, 0.5f, true);
  EXPECT_EQ(pos.trType, TR_LINEAR);
  EXPECT_EQ(pos.trDuration, 150);  // 150.5 rounded down
  EXPECT_EQ(pos.trTime, 1040);
  EXPECT_FLOAT_EQ(pos.trBase[2], 180.0f);
  EXPECT_FLOAT_EQ(apos.trBase[2], 360.0f);  // 350 to 10 the short way
  // A remote vehicle with a physics body: placed by interpolation, its lerped state handed over.
  cg_vehicleHandovers.clear();
  centity_t &car = Place(kVehicle, ET_VEHICLE, kCarModel, 0);
  car.currentState.lerp.pos.trType = car.nextState.lerp.pos.trType = TR_STATIONARY;
  Vec3Set(car.nextState.lerp.pos.trBase, 100, 0, 0);
  cg_client_vehicle_t physics{};
  physics.hasBody = true;
  CG_SetClientVehicle(0, kVehicle, &physics);
  CG_UpdateClientVehicle(&cg, &car, 1100);
  EXPECT_FLOAT_EQ(car.pose.origin[0], 50.0f);
  ASSERT_EQ(cg_vehicleHandovers.size(), 1u);
  EXPECT_FLOAT_EQ(cg_vehicleHandovers[0].pos.trBase[0], 50.0f);
  EXPECT_NEAR(cg_vehicleHandovers[0].dt, 0.06f, 1e-6f);
  // The driven one takes its body's pose and hands each next snapshot over once.
  physics.local = true;
  Vec3Set(physics.bodyOrigin, 7, 8, 9);
  CG_UpdateClientVehicle(&cg, &car, 1100);
  CG_UpdateClientVehicle(&cg, &car, 1110);
  EXPECT_FLOAT_EQ(car.pose.origin[1], 8.0f);
  EXPECT_EQ(cg_vehicleHandovers.size(), 2u);
  // Without a body a remote one is left alone.
  physics.local = physics.hasBody = false;
  CG_UpdateClientVehicle(&cg, &car, 1120);
  EXPECT_FLOAT_EQ(car.pose.origin[1], 8.0f);
  EXPECT_EQ(cg_vehicleHandovers.size(), 2u);
}

// ---- turrets ----

TEST_F(Vehicles, TurretPivotAndTheLocalUsersView) {
  vec3_t pivot;
  CG_TurretPivotTranslation(0.0f, 0.0f, 8.0f, pivot);
  EXPECT_NEAR(pivot[0], 8.0f, 1e-5f);
  EXPECT_NEAR(pivot[1], 0.0f, 1e-5f);
  CG_TurretPivotTranslation(90.0f, 0.0f, 8.0f, pivot);
  EXPECT_NEAR(pivot[2], -8.0f, 1e-5f);
  centity_t &gun = Place(kVehicle, ET_MG42, 0, 0);
  gun.currentState.lerp.u.turret.gunAngles[1] = 10.0f;
  gun.nextState.lerp.u.turret.gunAngles[1] = 30.0f;
  CG_TurretUpdatePose(&gun);
  EXPECT_FALSE(gun.pose.turret.localUse);
  EXPECT_FLOAT_EQ(gun.pose.turret.gunAngles[1], 20.0f);
  player_state_t &ps = cgArray[0].predictedPlayerState;
  ps.eFlags |= 0x300;
  ps.viewlocked_entNum = kVehicle;
  gun.pose.renderRequest = 2;
  CG_TurretUpdatePose(&gun);
  EXPECT_TRUE(gun.pose.turret.localUse);
  EXPECT_EQ(gun.pose.turret.viewAngles, ps.viewangles);
  EXPECT_EQ(gun.pose.renderRequest, 0);
}

// ---- seats ----

TEST_F(Vehicles, OnlyPlayersAttachedToAVehicleAbove80Ride) {
  Place(kTank, ET_VEHICLE, kTankModel, 1);
  centity_t &other = Place(80, ET_VEHICLE, kTankModel, 1);
  (void)other;
  centity_t &player = *CG_GetClientEntity(0, kPlayer);
  player.nextState = cgtest::Entity(kPlayer, ET_PLAYER);
  player.nextState.clientNum = kPlayer;
  player.nextState.lerp.eFlags = 0x4000;
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kPlayer];
  const struct {
    int vehicle;
    int eFlags;
    bool rides;
  } rows[] = {{kTank, 0x4000, true}, {80, 0x4000, false}, {79, 0x4000, false}, {kTank, 0, false},
              {ENTITYNUM_NONE, 0x4000, false}, {5000, 0x4000, false}};
  for (const auto &r : rows) {
    ci.attachedVehEntNum = r.vehicle;
    player.nextState.lerp.eFlags = r.eFlags;
    EXPECT_EQ(CG_IsPlayerInVehicle(kPlayer, 0), r.rides) << r.vehicle << " " << r.eFlags;
  }
  CG_FreeEntityDObj(0, 80);
}

TEST_F(Vehicles, ARiderSitsAtHisSeatTagOrAtTheOriginWithAWarning) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1, 100, 0);
  cg_client_info_t ci{};
  ci.attachedVehEntNum = kTank;
  ci.attachedVehSeat = 0;
  vec3_t origin, angles;
  CG_GetPlayerVehicleSeatPose(&ci, 0, angles, origin);
  EXPECT_NEAR(origin[0], 140.0f, 1e-3f);  // tag_driver: 40 ahead, 15 left, 30 up
  EXPECT_NEAR(origin[1], 15.0f, 1e-3f);
  EXPECT_NEAR(origin[2], 30.0f, 1e-3f);
  // The entity pass places a riding player there.
  centity_t &player = *CG_GetClientEntity(0, kPlayer);
  player.nextState = cgtest::Entity(kPlayer, ET_PLAYER);
  player.nextState.clientNum = kPlayer;
  player.nextState.lerp.eFlags = 0x4000;
  player.currentState = player.nextState;
  player.flags |= CENT_VALID;
  cgArray[0].animScriptData.clientInfo[kPlayer].attachedVehEntNum = kTank;
  cgArray[0].animScriptData.clientInfo[kPlayer].attachedVehSeat = 0;
  CG_AddPacketEntity(0, kPlayer);
  EXPECT_NEAR(player.pose.origin[0], 140.0f, 1e-3f);
  EXPECT_NEAR(player.pose.origin[2], 30.0f, 1e-3f);
  // The vehicle left the snapshot: the rider at the origin, and a warning at most once a second
  // however many frames the server's states keep it so.
  tank.flags &= ~CENT_VALID;
  PrintCapture capture;
  for (int frame = 0; frame < 3; ++frame) {
    CG_GetPlayerVehicleSeatPose(&ci, 0, angles, origin);
    EXPECT_FLOAT_EQ(Vec3Length(origin), 0.0f);
  }
  int warnings = 0;
  for (size_t at = 0; (at = capture.Text().find("Vehicle being used by a player was not included in latest snapshot.", at)) !=
                      std::string::npos;
       ++at)
    ++warnings;
  EXPECT_EQ(warnings, 1);
}

TEST_F(Vehicles, EmptyVehicleConfigstringsLeaveNoGaps) {
  cgtest::SetConfigStrings({{CS_VEHICLES + 0, ""}, {CS_VEHICLES + 1, "demo_tank"}, {CS_VEHICLES + 2, ""},
                            {CS_VEHICLES + 5, "demo_car"}});
  CG_RegisterVehicleDefs(0);
  const cgs_t &cgs = cgsArray[0];
  ASSERT_EQ(cgs.vehicleDefCount, 2);
  EXPECT_STREQ(cgs.vehicleDefs[0].name, "demo_tank");
  EXPECT_STREQ(cgs.vehicleDefs[1].name, "demo_car");
  EXPECT_EQ(cgs.vehicleDefs[0].def.type, VEH_TANK);
  EXPECT_EQ(cgs.vehicleDefs[0].cl.trackLengthInches, 24);
  EXPECT_STREQ(cgs.vehicleDefs[0].cl.gunnerWeapon[0], "demo_tank_mg");
  // A definition index past those read gives no definition.
  entity_state_t es{};
  es.un2.vehicleState.vehicleType = 2;
  EXPECT_EQ(CG_ClientVehicleDef(0, &es), nullptr);
  es.un2.vehicleState.vehicleType = 0x10001;  // only the low 16 bits count
  EXPECT_EQ(CG_ClientVehicleDef(0, &es), &cgs.vehicleDefs[1]);
}

// ---- water ----

TEST_F(Vehicles, RipplesComeRarerWhenSlowAndOftenerWhenFastInWater) {
  centity_t &dog = Place(kVehicle, ET_ACTOR, 0, 0);
  struct row_t {
    float speed;
    bool inWater;
    int delay;  // with the shared draw below
  } rows[] = {{0.0f, false, 0}, {4.9f, true, 0}, {5.0f, false, 0}, {50.0f, true, 0}};
  for (row_t &r : rows) {
    com_randomSeed = 1234;
    const uint32_t next = 1234u * 214013u + 2531011u;
    const long long base = 400 + 200LL * static_cast<long long>(next >> 17) / 32768;
    r.delay = r.speed < 5.0f ? static_cast<int>(base * 3) : r.inWater ? static_cast<int>(static_cast<float>(base) * 0.5f) : static_cast<int>(base);
    CG_ScheduleNextRipple(&dog, 1000, r.speed, r.inWater);
    EXPECT_EQ(CG_GetNextRippleTime(&dog), 1000 + r.delay) << r.speed;
  }
  // Other entity types never ripple.
  centity_t &car = Place(kTank, ET_VEHICLE, kTankModel, 1);
  EXPECT_EQ(CG_GetNextRippleTime(&car), 2147483647);
}

TEST_F(Vehicles, ADogExactlyAtTheSurfaceIsInWater) {
  centity_t &dog = Place(kVehicle, ET_ACTOR, 0, 0);
  Vec3Set(dog.pose.origin, 10, 20, 30);
  cg_water_state_t &w = dog.pose.actor.water;
  w.height = 30.0f;                 // the surface at the dog's origin
  w.nextCheckTime = 1 << 30;        // not measured again this frame
  w.nextRippleTime = 0;
  CG_EntityWaterEffects(&dog);
  ASSERT_FALSE(cg_waterCalls.empty());
  EXPECT_EQ(cg_waterCalls.front().kind, 'r');
  EXPECT_EQ(cg_waterCalls.front().what, "bio/player/fx_player_water_knee_ripple");
  EXPECT_FLOAT_EQ(cg_waterCalls.front().point[2], 30.0f);
  EXPECT_EQ(cg_waterCalls.back().kind, 's');
  // Just below the surface it is not.
  cg_waterCalls.clear();
  w.height = 29.9f;
  w.nextRippleTime = 0;
  CG_EntityWaterEffects(&dog);
  for (const cg_water_call_t &c : cg_waterCalls) EXPECT_NE(c.kind, 'r');
}

// ---- sounds ----

TEST_F(Vehicles, EngineGearsClacksAndTurretFades) {
  const cg_vehicle_client_def_t &tank = cgsArray[0].vehicleDefs[1].cl;
  // Gear two from exactly the change speed on.
  EXPECT_FLOAT_EQ(CG_VehicleEngineRPM(tank, tank.gearChangeMPH, false), tank.gear2MinRPMs);
  EXPECT_FLOAT_EQ(CG_VehicleEngineRPM(tank, 0.0f, false), tank.gear1MinRPMs);
  EXPECT_FLOAT_EQ(CG_VehicleEngineRPM(tank, 4.0f, false), tank.gear1MinRPMs + (tank.gear1MaxRPMs - tank.gear1MinRPMs) / 2);
  EXPECT_FLOAT_EQ(CG_VehicleEngineRPM(tank, 20.0f, false), tank.gear2MaxRPMs);
  EXPECT_FLOAT_EQ(CG_VehicleEngineRPM(tank, 5.0f, true), tank.idleRPMs);
  const struct {
    float damage;
    float omit;
  } clacks[] = {{0.0f, 0.0f}, {0.2f, 0.0f}, {0.5f, 0.3f}, {0.8f, 0.6f}, {1.0f, 0.6f}};
  for (const auto &c : clacks) EXPECT_NEAR(CG_VehicleClackOmitChance(tank, c.damage), c.omit, 1e-5f) << c.damage;
  // The yaw runs from -right to +left; the last 3 degrees fade.
  const struct {
    float angle;
    float factor;
  } fades[] = {{0.0f, 1.0f}, {176.0f, 1.0f}, {177.0f, 1.0f}, {178.5f, 0.5f}, {180.0f, 0.0f}, {-179.0f, 1.0f / 3}};
  for (const auto &f : fades) EXPECT_NEAR(CG_TurretRotateFade(f.angle, 180.0f, 180.0f), f.factor, 1e-5f) << f.angle;
  const int hardness[][2] = {{0, -1}, {5, 1}, {13, 1}, {28, 1}, {10, 0}, {6, 0}, {20, 0}};
  for (const auto &h : hardness) EXPECT_EQ(CG_SurfaceClackHardness(h[0]), h[1]) << h[0];
}

TEST_F(Vehicles, AnEmptyStandingVehicleIsSilentUnlessItBurns) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  CG_VehicleSounds(0, &tank);
  EXPECT_TRUE(cg_vehicleSoundCalls.empty());
  tank.nextState.time2 = 20;  // hull health 20/63
  CG_VehicleSounds(0, &tank);
  ASSERT_EQ(cg_vehicleSoundCalls.size(), 1u);
  EXPECT_EQ(cg_vehicleSoundCalls[0].alias, "tank_burning_3p_loop");
  // Occupied: the engine's idle and load loops join.
  cg_vehicleSoundCalls.clear();
  tank.nextState.time2 = 63;
  cgArray[0].animScriptData.clientInfo[7].attachedVehEntNum = kTank;
  CG_VehicleSounds(0, &tank);
  ASSERT_EQ(cg_vehicleSoundCalls.size(), 2u);
  EXPECT_EQ(cg_vehicleSoundCalls[0].alias, "demo_tank_engine");
  EXPECT_EQ(cg_vehicleSoundCalls[1].alias, "demo_tank_engine_load");
  EXPECT_FLOAT_EQ(cg_vehicleSoundCalls[0].pitch, 700.0f / 2000.0f);
}

TEST_F(Vehicles, TreadsOnSurfacesOfTypeZeroNeverClack) {
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  cg_client_vehicle_t physics{};
  physics.speed = 200.0f;
  physics.throttle = 1.0f;
  CG_SetClientVehicle(0, kTank, &physics);
  cgArray[0].animScriptData.clientInfo[7].attachedVehEntNum = kTank;
  auto clacks = [] {
    int n = 0;
    for (const cg_vehicle_sound_call_t &c : cg_vehicleSoundCalls) n += c.alias.rfind("demo_tank_clack", 0) == 0;
    return n;
  };
  for (int frame = 0; frame < 20; ++frame) CG_VehicleSounds(0, &tank);
  EXPECT_EQ(clacks(), 0);
  // On concrete under one wheel a side clacks once per track length travelled (24 inches at 10
  // inches a frame) with every clack kept (no damage).
  CG_GetVehicleRecord(0, &tank)->wheelSurfType[0] = 5;
  cg_vehicleSoundCalls.clear();
  for (int frame = 0; frame < 24; ++frame) CG_VehicleSounds(0, &tank);
  EXPECT_EQ(clacks(), 10);
  // A definition without a track length has no laps to count: no clacks (and no division by 0).
  cgsArray[0].vehicleDefs[1].cl.trackLengthInches = 0;
  cg_vehicleSoundCalls.clear();
  for (int frame = 0; frame < 24; ++frame) CG_VehicleSounds(0, &tank);
  EXPECT_EQ(clacks(), 0);
}

// A local driver's main gun overheats by the vehicle's overheating bit (24 of time2), as every other
// seat does, not by the union word that holds the gun's yaw.
TEST_F(Vehicles, ALocalDriversMainGunOverheatFollowsTheSeatBit) {
  constexpr int kGun = 1;
  weapon_def_t *saved = bg_weaponDefs[kGun];
  const int savedCount = bg_numWeapons;
  weapon_def_t gun{};
  gun.internalName = "demo_tank_gun";
  snd_alias_list_t overheat{"demo_gun_overheat", nullptr, 0};
  snd_alias_list_t overheatPlayer{"demo_gun_overheat_plr", nullptr, 0};
  gun.overheatSound = &overheat;
  gun.overheatSoundPlayer = &overheatPlayer;
  bg_weaponDefs[kGun] = &gun;
  if (bg_numWeapons < kGun) bg_numWeapons = kGun;
  centity_t &tank = Place(kTank, ET_VEHICLE, kTankModel, 1);
  tank.nextState.weapon = kGun;
  cg_client_vehicle_t physics{};
  CG_SetClientVehicle(0, kTank, &physics);
  cg_client_info_t &own = cgArray[0].animScriptData.clientInfo[kPlayer];
  own.attachedVehEntNum = kTank;
  own.attachedVehSeat = 0;
  auto overheats = [] {
    int n = 0;
    for (const cg_vehicle_sound_call_t &c : cg_vehicleSoundCalls) n += c.alias == "demo_gun_overheat_plr";
    return n;
  };
  struct row_t {
    const char *what;
    float gunYaw;
    bool bit;
    int sounds;
  } rows[] = {
      {"a turned gun without the bit is not overheating", 45.0f, false, 0},
      {"the bit starts the sound once", 0.0f, true, 1},
      {"and it is not repeated while the bit stays", 0.0f, true, 1},
      {"the bit clears", 45.0f, false, 1},
      {"and a new overheat sounds again", 45.0f, true, 2},
  };
  for (const row_t &r : rows) {
    tank.currentState.lerp.u.vehicle.gunYaw = r.gunYaw;
    tank.nextState.time2 = 63 | (r.bit ? 1 << 24 : 0);
    CG_VehicleSounds(0, &tank);
    EXPECT_EQ(overheats(), r.sounds) << r.what;
    EXPECT_EQ((physics.soundFlags & CG_VEH_SND_MAIN_OVERHEAT) != 0, r.bit) << r.what;
  }
  bg_weaponDefs[kGun] = saved;
  bg_numWeapons = savedCount;
}

TEST_F(Vehicles, AHelicoptersRotorsTurnFromItsFirstInstance) {
  XAnimInit();  // the animation info pool a game's start prepares
  XModel *model = XModelFindOrLoad("vehicle_demo_helicopter", XModelHunkAlloc, XModelHunkAlloc);
  ASSERT_NE(model, nullptr);
  centity_t &heli = Place(kVehicle, ET_HELICOPTER, 0, 0);
  DObj *obj = CG_GetEntityDObjFor(kVehicle, 0, ET_HELICOPTER, model);
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->animTree, nullptr);
  const xanim_list_t *list = obj->animTree->anims;
  ASSERT_EQ(list->size, 2u);
  EXPECT_EQ(list->entries[0].primitive, 0);
  EXPECT_EQ(list->entries[0].numAnims, 1);
  EXPECT_EQ(list->entries[0].blend.firstChild, 1);
  ASSERT_EQ(list->entries[1].primitive, 1);
  EXPECT_FALSE(XAnimIsDefault(list->entries[1].parts)) << "the project's own rotor animation";
  vec3_t rest, turned;
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &heli.pose, "main_rotor", rest));
  EXPECT_NEAR(rest[0], 0.0f, 1e-3f);
  // Blended in over 0.2 s, played at 1.5 times its rate: after 0.3 s it is fully on and under way.
  for (int frame = 0; frame < 6; ++frame) CG_UpdateAnimTrees(&cgArray[0], obj);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, CG_HELICOPTER_ANIM_ROTORS), 1.0f);
  EXPECT_GT(XAnimGetTime(obj->animTree, CG_HELICOPTER_ANIM_ROTORS), 0.3f);
  CG_StartSkeletonFrame(0);
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &heli.pose, "main_rotor", turned));
  EXPECT_GT(turned[0], 5.0f);
  EXPECT_NEAR(turned[2], 100.0f, 1e-3f);
  // A helicopter that comes again shares the one list: instances coming and going cost no memory.
  CG_FreeEntityDObj(0, kVehicle);
  obj = CG_GetEntityDObjFor(kVehicle, 0, ET_HELICOPTER, model);
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->animTree, nullptr);
  EXPECT_EQ(obj->animTree->anims, list);
}

TEST_F(Vehicles, ATurretIdlesAndFiresByItsWeaponsAnimations) {
  constexpr int kGun = 1;
  weapon_def_t *saved = bg_weaponDefs[kGun];
  const int savedCount = bg_numWeapons;
  weapon_def_t gun{};
  gun.internalName = "demo_turret";
  gun.animNames[1] = "german_shepherd_idle";  // idleAnim
  gun.animNames[3] = "german_shepherd_walk";  // fireAnim
  bg_weaponDefs[kGun] = &gun;
  if (bg_numWeapons < kGun) bg_numWeapons = kGun;
  centity_t &turret = Place(kVehicle, ET_MG42, 0, 0);
  turret.nextState.weapon = kGun;
  DObj *obj = CG_GetEntityDObjFor(kVehicle, 0, ET_MG42, cgsArray[0].gameModels[kTankModel]);
  ASSERT_NE(obj, nullptr);
  ASSERT_NE(obj->animTree, nullptr);
  const xanim_list_t *list = obj->animTree->anims;
  ASSERT_EQ(list->size, 3u);
  EXPECT_EQ(list->entries[0].numAnims, 2);
  EXPECT_EQ(list->entries[0].blend.firstChild, 1);
  EXPECT_EQ(list->entries[CG_TURRET_ANIM_IDLE].parts, XAnimFindData("german_shepherd_idle", XModelHunkAlloc));
  EXPECT_EQ(list->entries[CG_TURRET_ANIM_FIRE].parts, XAnimFindData("german_shepherd_walk", XModelHunkAlloc));
  // A turret whose weapon is unknown has no animations of its own.
  CG_FreeEntityDObj(0, kVehicle);
  turret.nextState.weapon = 0;
  obj = CG_GetEntityDObjFor(kVehicle, 0, ET_MG42, cgsArray[0].gameModels[kTankModel]);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->animTree, nullptr);
  CG_FreeEntityDObj(0, kVehicle);
  bg_weaponDefs[kGun] = saved;
  bg_numWeapons = savedCount;
}

TEST_F(Vehicles, ATurretOverheatsOncePerOverheatAndIsHiddenBehindASightOverlay) {
  centity_t &gun = Place(kVehicle, ET_MG42, 0, 0);
  gun.nextState.index = kTankModel;
  gun.nextState.lerp.u.turret.overheating = 1;
  CG_Turret(0, &gun);
  EXPECT_NE(gun.flags & 0x100, 0u);
  ASSERT_EQ(cg_scene[0].dobjs.size(), 1u);
  EXPECT_FLOAT_EQ(cg_scene[0].dobjs[0].lightingOrigin[2], 32.0f);
  gun.nextState.lerp.u.turret.overheating = 0;
  CG_Turret(0, &gun);
  EXPECT_EQ(gun.flags & 0x100, 0u);
  // A hidden turret is neither posed nor drawn.
  CG_ClearScene(0);
  gun.nextState.lerp.eFlags |= 0x20;
  CG_Turret(0, &gun);
  EXPECT_TRUE(cg_scene[0].dobjs.empty());
}

}  // namespace
