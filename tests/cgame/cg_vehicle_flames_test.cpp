// A vehicle's flames on a started client game with a small vehicle model: the first gunner seat
// with a flame weapon fires from its flash tag when the seat's player fires (the vehicle when the
// seat is empty), else the vehicle's own flame gun from "tag_flash"; never on a turret or under water.
#include <gtest/gtest.h>

#include <cstdio>

#include "cg_test_support.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "fixtures/model_fixture.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::BoneAt;

// Each case writes a vehicle entity and, if wanted, a rider straight into client 0's state, runs
// CG_VehicleFlames once, and reads the resulting stream back through Flame_ClientEntityInfo. The
// fixture swaps its own weapon and vehicle definitions into the global tables, and TearDown puts
// back the saved weapon pointers and counts. Gunners, Vehicle and Rider must all run before the
// call under test, since together they form its input.
constexpr int kVehicleModel = 6;
constexpr int kVehicle = 200, kGunnerPlayer = 3;
// kWeapons is the highest weapon index, not the number of slots: slot 0 is "none", so arrays need
// kWeapons + 1 entries and loops run to it inclusive.
constexpr int kBulletGunner = 1, kFlameGunner = 2, kFlameGun = 3, kWeapons = 3;
constexpr int kFiring = 0x40, kInVehicle = 0x4000, kOnTurret = 0x100;

// A hull with the vehicle's own flash tag and two gunners' flash tags, each at its own place.
modelwriter::Model FlameVehicle() {
  modelwriter::Model m;
  m.radius = 100;
  m.bones = {BoneAt("tag_origin", -1, 0, 0, 0), BoneAt("tag_flash", 0, 50, 0, 30),
             BoneAt("tag_flash_gunner1", 0, -20, 30, 40), BoneAt("tag_flash_gunner2", 0, -20, -30, 40)};
  m.lods[0].surfsName = "flame_vehicle";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

class VehicleFlames : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    fixtures::WriteModel("flame_vehicle", FlameVehicle());
    ASSERT_EQ(Start(), "");
    cgs_t &cgs = cgsArray[0];
    cgs.gameModels[kVehicleModel] = XModelFindOrLoad("flame_vehicle", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(cgs.gameModels[kVehicleModel], nullptr);
    savedDefCount_ = cgs.vehicleDefCount;
    cgs.vehicleDefCount = 1;
    cgs.vehicleDefs[0] = cg_vehicle_def_t{};
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) {
      saved_[i] = bg_weaponDefs[i];
      defs_[i] = weapon_def_t{};
      // The global table now points into this fixture, so the saved pointers must be back before
      // the fixture is destroyed.
      bg_weaponDefs[i] = &defs_[i];
    }
    table_.name = "vehicle_flame_table";
    table_.flameVar_streamChunkSpeed = 1000.0f;
    table_.flameVar_streamChunkDuration = 1.0f;
    defs_[0].internalName = "none";
    defs_[kBulletGunner].internalName = "bullet_gunner_mp";
    defs_[kFlameGunner].internalName = "flame_gunner_mp";
    defs_[kFlameGun].internalName = "flame_gun_mp";
    // Only these two become flame weapons; the bullet gunner keeps its zeroed type and no flame
    // table, which the cases without a flame seat rely on.
    for (int w : {kFlameGunner, kFlameGun}) {
      defs_[w].weaponType = WEAPTYPE_GAS;
      defs_[w].flameTableThirdPersonDef = &table_;
    }
    bg_numWeapons = kWeapons;
    cgArray[0].time = 1000;
    // The local player is client 0 and the rider is client 3, so the rider's trigger is set on his
    // entity and not in the predicted state.
    cgArray[0].predictedPlayerState.clientNum = 0;
    cgArray[0].predictedPlayerState.waterLevel = 0;
    CG_ClearView(0);
    CG_StartSkeletonFrame(0);
    Flame_Init();
  }
  void TearDown() override {
    Flame_Init();
    CG_FreeEntityDObj(0, kVehicle);
    CG_GetClientEntity(0, kGunnerPlayer)->flags &= ~CENT_VALID;
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    cgsArray[0].vehicleDefCount = savedDefCount_;
    cgsArray[0].gameModels[kVehicleModel] = nullptr;
    ClientGameTest::TearDown();
  }
  // Seats name their weapon by its internalName, and "" leaves a seat without one. Index 0 is
  // gunner seat 1.
  static void Gunners(const char *seat1, const char *seat2) {
    cg_vehicle_def_t &def = cgsArray[0].vehicleDefs[0];
    snprintf(def.cl.gunnerWeapon[0], sizeof(def.cl.gunnerWeapon[0]), "%s", seat1);
    snprintf(def.cl.gunnerWeapon[1], sizeof(def.cl.gunnerWeapon[1]), "%s", seat2);
  }
  // Rebuilds the live entity slot for each case. Current and next state are equal, so there is
  // nothing to interpolate between.
  static centity_t &Vehicle(int eFlags, int weapon) {
    centity_t &cent = *CG_GetClientEntity(0, kVehicle);
    cent.nextState = cgtest::Entity(kVehicle, ET_VEHICLE);
    cent.nextState.lerp.pos.trType = TR_STATIONARY;
    cent.nextState.un3 = kVehicleModel;
    cent.nextState.weapon = weapon;
    cent.nextState.lerp.eFlags = eFlags;
    cent.currentState = cent.nextState;
    // With no rotation a tag's world place is its offset plus this origin: tag_flash_gunner2 at
    // (-20, -30, 40) ends up at (80, -30, 40).
    Vec3Set(cent.pose.origin, 100, 0, 0);
    Vec3Set(cent.pose.angles, 0, 0, 0);
    cent.pose.localClientNum = 0;
    cent.pose.eType = ET_VEHICLE;
    // A plain assignment, not an OR, so the firing marker left by the preceding case is dropped
    // too.
    cent.flags = CENT_VALID;
    CG_GetEntityDObjFor(kVehicle, 0, ET_VEHICLE, cgsArray[0].gameModels[kVehicleModel]);
    return cent;
  }
  // The gunner player in a seat of the vehicle (seat 0: not in it).
  static void Rider(int seat, int eFlags) {
    centity_t &cent = *CG_GetClientEntity(0, kGunnerPlayer);
    if (!seat) {
      // The old rider state stays in the slot; clearing the valid bit alone makes the seat count
      // as empty.
      cent.flags &= ~CENT_VALID;
      return;
    }
    cent.nextState = cgtest::Entity(kGunnerPlayer, ET_PLAYER);
    cent.nextState.lerp.eFlags = eFlags | kInVehicle;
    cent.nextState.otherEntityNum = kVehicle;
    // Rider seats count gunners from 1: seat 2 goes with gunnerWeapon[1] and "tag_flash_gunner2".
    cent.nextState.lerp.u.player.vehicleSeat = seat;
    cent.flags |= CENT_VALID;
  }
  int savedCount_ = 0, savedDefCount_ = 0;
  weapon_def_t *saved_[kWeapons + 1] = {};
  weapon_def_t defs_[kWeapons + 1];
  flame_table_t table_{};
};

// The blocked cases keep the trigger pressed, so only the block can stop the fire: on a turret the
// flags are 0x40 | 0x100 = 0x140, yet firing must be false.
TEST_F(VehicleFlames, TheFirstFlameGunnerSeatFiresFromItsFlashTagWhenItsPlayerFires) {
  struct Case {
    const char *what;
    const char *seat1, *seat2;
    int vehicleWeapon, vehicleFlags;
    int riderSeat, riderFlags;
    int waterLevel;
    // A stream can exist without firing: a flame weapon that is held or blocked gives streams true
    // and firing false.
    bool streams, firing;
    const char *tag;  // where a firing stream starts
  } cases[] = {
      {"seat 2's player fires", "bullet_gunner_mp", "flame_gunner_mp", 0, 0, 2, kFiring, 0, true, true,
       "tag_flash_gunner2"},
      {"seat 2's player holds fire though the vehicle's bit is set", "bullet_gunner_mp", "flame_gunner_mp", 0, kFiring,
       2, 0, 0, true, false, nullptr},
      {"the bullet gunner's trigger does not fire the flames", "bullet_gunner_mp", "flame_gunner_mp", 0, 0, 1,
       kFiring, 0, true, false, nullptr},
      {"seat 2 empty: the vehicle fires it", "", "flame_gunner_mp", 0, kFiring, 0, 0, 0, true, true,
       "tag_flash_gunner2"},
      {"the first flame seat wins", "flame_gunner_mp", "flame_gunner_mp", kFlameGun, kFiring, 0, 0, 0, true, true,
       "tag_flash_gunner1"},
      {"no flame seat: the vehicle's own flame gun", "bullet_gunner_mp", "", kFlameGun, kFiring, 0, 0, 0, true, true,
       "tag_flash"},
      {"no flame weapon at all", "bullet_gunner_mp", "", kBulletGunner, kFiring, 0, 0, 0, false, false, nullptr},
      {"on a turret", "", "", kFlameGun, kFiring | kOnTurret, 0, 0, 0, true, false, nullptr},
      {"the local player under water", "", "", kFlameGun, kFiring, 0, 0, 3, true, false, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // All cases share one entity number, so a stream left from the case before would break the one
    // that expects none.
    Flame_Init();
    Gunners(c.seat1, c.seat2);
    centity_t &vehicle = Vehicle(c.vehicleFlags, c.vehicleWeapon);
    Rider(c.riderSeat, c.riderFlags);
    cgArray[0].predictedPlayerState.waterLevel = c.waterLevel;
    CG_VehicleFlames(0, &vehicle);
    // Starts as the opposite of the expected value, so a call that never writes it fails the
    // check.
    bool firing = !c.firing;
    float origin[3];
    ASSERT_EQ(Flame_ClientEntityInfo(kVehicle, &firing, origin, nullptr), c.streams);
    if (!c.streams) continue;
    EXPECT_EQ(firing, c.firing);
    EXPECT_EQ((vehicle.flags & 0x4) != 0, c.firing) << "the firing marker";
    if (!c.tag) continue;
    float axis[3][3], want[3];
    ASSERT_TRUE(CG_DObjGetWorldTagPos(Com_GetClientDObj(kVehicle, 0), &vehicle.pose, c.tag, axis, want));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[k], want[k], 0.01f) << c.tag << " " << k;
  }
}

}  // namespace
