// The client game feeding the compass: shots heard as entity events ping the shooter (a turret's
// user, a vehicle's driver), and the entity pass tracks vehicles with their drivers, dogs and
// bombs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bgame/bgame_public.h"
#include "cg_test_support.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/hud/cg_compass.h"
#include "fixtures/model_fixture.h"

namespace {

// Checks what shots and entity updates leave in the compass state of local client 0. SetUp fills
// the weapon table, the entities and the snapshot by hand. A test then places entities with Place,
// links drivers with Client, and sends events with Fire or calls an entity handler directly.
// Results are read from cg_compassStates[0], which outlives a call, so CG_CompassReset runs before
// a case that needs untouched records.
constexpr int kRifle = 1, kSilenced = 2, kGrenade = 3, kMine = 4, kBomb = 5, kWeapons = 5;
constexpr int kOwn = 0, kEnemy = 5, kFriend = 6;
constexpr int kTurret = 100, kVehicle = 101, kDog = 130, kMissile = 140;

class CompassCallers : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) {
      saved_[i] = bg_weaponDefs[i];
      defs_[i] = weapon_def_t{};
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = kWeapons;
    // kRifle stays all zero: not silenced and of weapon type 0, which makes it the shot that
    // pings.
    defs_[kSilenced].silenced = 1;
    defs_[kGrenade].weaponType = 1;
    defs_[kMine].weaponType = 6;
    defs_[kBomb].weaponType = 5;
    memset(static_cast<void *>(&cg_entitiesArray[0]), 0, sizeof(cg_entitiesArray[0]));
    // This wipes the client infos as well, so it has to come before the Client calls below.
    cgArray[0] = cgame_glob_t{};
    cgame_glob_t &cg = cgArray[0];
    cg.time = 5000;
    cg.clientNum = kOwn;
    snap_ = cg_snapshot_t{};
    snap_.ps.clientNum = kOwn;
    // Left at zero, the view lock would name entity 0, which is the local player's own number.
    snap_.ps.viewlocked_entNum = ENTITYNUM_NONE;
    cg.snap = cg.nextSnap = &snap_;
    cg.predictedPlayerState.clientNum = kOwn;
    cg.predictedPlayerState.viewlocked_entNum = ENTITYNUM_NONE;
    CG_CompassReset(0);
    Client(kOwn, 1);
    Client(kEnemy, 2);
    Client(kFriend, 1);
    // The position follows from the number, so the enemy, 5, stands at (500, 50).
    for (int n : {kOwn, kEnemy, kFriend}) Place(n, ET_PLAYER, 100.0f * n, 10.0f * n);
  }
  // The globals point into this fixture (defs_, snap_), so they are put back or cleared before it
  // is destroyed.
  void TearDown() override {
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    memset(static_cast<void *>(&cg_entitiesArray[0]), 0, sizeof(cg_entitiesArray[0]));
    CG_CompassReset(0);
    cgArray[0] = cgame_glob_t{};
    ClientGameTest::TearDown();
  }
  // Each call sets the vehicle link back to 1023, a number no entity here uses; a caller that
  // wants a driver sets attachedVehEntNum on the returned reference.
  static cg_client_info_t &Client(int client, int team) {
    cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[client];
    ci.infoValid = 1;
    ci.team = team;
    ci.attachedVehEntNum = 1023;
    return ci;
  }
  // Current state, next state and pose get the same position, so the result doesn't depend on
  // which of them a handler reads. Flags are only added to: whatever an earlier call set on that
  // entity stays.
  static centity_t &Place(int number, int eType, float x, float y) {
    centity_t &cent = *CG_GetClientEntity(0, number);
    cent.nextState = cgtest::Entity(number, eType);
    Vec3Set(cent.nextState.lerp.pos.trBase, x, y, 0);
    cent.currentState = cent.nextState;
    Vec3Set(cent.pose.origin, x, y, 0);
    cent.flags |= CENT_VALID;
    return cent;
  }
  // Works on a copy of the entity state, so the weapon and parameter of one shot don't stay on the
  // entity for the next.
  static void Fire(int number, int event, int weapon, int parm = 0) {
    entity_state_t es = CG_GetClientEntity(0, number)->nextState;
    es.weapon = weapon;
    es.eventParm = parm;
    CG_EntityEvent(0, &es, event);
  }
  static compass_actor_t &Actor(int client) { return cg_compassStates[0].actors[client]; }
  static int Now() { return cgArray[0].time; }

  weapon_def_t defs_[kWeapons + 1];
  weapon_def_t *saved_[kWeapons + 1];
  int savedCount_ = 0;
  cg_snapshot_t snap_;
};

TEST_F(CompassCallers, APlayersShotPingsItsRecordUnlessSilencedAGrenadeOrAMine) {
  const struct {
    const char *what;
    int shooter, weapon;
    bool pinged;
  } rows[] = {
      {"an enemy's rifle", kEnemy, kRifle, true},
      {"a friend's rifle", kFriend, kRifle, true},
      {"a silenced rifle", kEnemy, kSilenced, false},
      {"a grenade", kEnemy, kGrenade, false},
      {"a mine", kEnemy, kMine, false},
      {"the local player's own shot", kOwn, kRifle, false},
  };
  for (const auto &r : rows) {
    CG_CompassReset(0);
    Fire(r.shooter, EV_FIRE_WEAPON, r.weapon);
    // After the reset a record that wasn't pinged reads 0; a pinged one reads 5000 + 200 = 5200.
    EXPECT_EQ(Actor(r.shooter).firingTime, r.pinged ? Now() + 200 : 0) << r.what;
  }
  // An enemy's shot also marks where it was fired from.
  CG_CompassReset(0);
  Fire(kEnemy, EV_FIRE_WEAPON_LASTSHOT, kRifle);
  EXPECT_FLOAT_EQ(Actor(kEnemy).lastEnemyPos[0], 500);
  EXPECT_FLOAT_EQ(Actor(kEnemy).lastEnemyPos[1], 50);
}

TEST_F(CompassCallers, ATurretPingsItsUserAndAVehicleTurretItsDriverForFiftyMilliseconds) {
  Place(kTurret, ET_MG42, 0, 0);
  // The event parameter carries the turret user's client number, here 5, and the firing time
  // becomes 5000 + 50 = 5050.
  Fire(kTurret, EV_FIRE_WEAPON_MG42, kRifle, kEnemy);
  EXPECT_EQ(Actor(kEnemy).firingTime, Now() + 50);
  // Not for the view's own turret, a user missing from the snapshot or a user out of range.
  CG_CompassReset(0);
  snap_.ps.viewlocked_entNum = kTurret;
  Fire(kTurret, EV_FIRE_WEAPON_MG42, kRifle, kEnemy);
  EXPECT_EQ(Actor(kEnemy).firingTime, 0);
  snap_.ps.viewlocked_entNum = ENTITYNUM_NONE;
  CG_GetClientEntity(0, kEnemy)->flags &= ~CENT_VALID;
  Fire(kTurret, EV_FIRE_WEAPON_MG42, kRifle, kEnemy);
  EXPECT_EQ(Actor(kEnemy).firingTime, 0);
  Fire(kTurret, EV_FIRE_WEAPON_MG42, kRifle, 5000);
  CG_GetClientEntity(0, kEnemy)->flags |= CENT_VALID;

  Place(kVehicle, ET_VEHICLE, 800, 900);
  Fire(kVehicle, EV_FIRE_VEHICLE_TURRET, kRifle);
  EXPECT_EQ(Actor(kEnemy).firingTime, 0) << "no driver yet";
  Client(kEnemy, 2).attachedVehEntNum = kVehicle;
  Fire(kVehicle, EV_FIRE_VEHICLE_TURRET, kRifle);
  EXPECT_EQ(Actor(kEnemy).firingTime, Now() + 50);
  // 800 is the vehicle's x; the driver's own entity still stands at 500.
  EXPECT_FLOAT_EQ(Actor(kEnemy).lastEnemyPos[0], 800);
}

TEST_F(CompassCallers, TheEntityPassTracksVehiclesWithTheirDriversDogsAndBombs) {
  // Vehicles and dogs are handled only with a model instance.
  fixtures::WriteModel("cg_rig", fixtures::ThreeBoneRig());
  XModel *rig = XModelFindOrLoad("cg_rig", XModelHunkAlloc, XModelHunkAlloc);
  ASSERT_NE(rig, nullptr);
  cgsArray[0].gameModels[1] = rig;
  centity_t &vehicle = Place(kVehicle, ET_VEHICLE, 800, 900);
  // The same index the rig was stored under in gameModels, which is how the vehicle gets its
  // model.
  vehicle.nextState.un3 = 1;
  Client(kEnemy, 2).attachedVehEntNum = kVehicle;
  CG_Vehicle(0, &vehicle);
  const compass_tracked_t &tracked = cg_compassStates[0].vehicles[0];
  EXPECT_EQ(tracked.entityNum, kVehicle);
  EXPECT_FLOAT_EQ(tracked.lastPos[0], 800);
  EXPECT_EQ(tracked.lastUpdateTime, Now());
  EXPECT_EQ(Actor(kEnemy).inVehicle, 1);
  EXPECT_EQ(Actor(kEnemy).lastUpdateTime, Now());
  // A wreck and a hidden vehicle are not tracked.
  CG_CompassReset(0);
  CG_Vehicle(0, &Place(kVehicle + 1, ET_VEHICLE_CORPSE, 0, 0));
  centity_t &hidden = Place(kVehicle + 2, ET_VEHICLE, 0, 0);
  hidden.nextState.lerp.eFlags |= 0x20;
  CG_Vehicle(0, &hidden);
  for (const compass_tracked_t &v : cg_compassStates[0].vehicles) EXPECT_EQ(v.entityNum, 0);

  centity_t &dog = Place(kDog, ET_ACTOR, -300, 40);
  const dobj_model_entry_t entry{rig, 0, 0};
  Com_ClientDObjCreate(kDog, &entry, 1, nullptr, 0);
  CG_Actor(0, &dog);
  // Both instances use the rig, so they are freed before gameModels lets go of it.
  for (int n : {kVehicle, kDog}) CG_FreeEntityDObj(0, n);
  cgsArray[0].gameModels[1] = nullptr;
  EXPECT_EQ(cg_compassStates[0].dogs[0].entityNum, kDog);
  EXPECT_FLOAT_EQ(cg_compassStates[0].dogs[0].lastPos[0], -300);

  // A bomb leaves one flak point per new state; other missiles none.
  centity_t &rocket = Place(kMissile, ET_MISSILE, 10, 10);
  rocket.nextState.weapon = kRifle;
  CG_Missile(0, &rocket);
  auto points = [] {
    int n = 0;
    for (const compass_flak_t &f : cg_compassStates[0].flak) n += f.time == cgArray[0].time;
    return n;
  };
  EXPECT_EQ(points(), 0);
  centity_t &bomb = Place(kMissile + 1, ET_MISSILE, 10, 10);
  bomb.nextState.weapon = kBomb;
  CG_Missile(0, &bomb);
  // The first call sets CENT_MISSILE_LAUNCHED, so this repeat adds nothing; clearing the flag
  // below makes the bomb count as new and the total becomes 2.
  CG_Missile(0, &bomb);
  EXPECT_EQ(points(), 1);
  bomb.flags &= ~CENT_MISSILE_LAUNCHED;
  CG_Missile(0, &bomb);
  EXPECT_EQ(points(), 2);
}

}  // namespace
