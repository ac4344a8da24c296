// The vehicle rigs of the view on a started client game with a small vehicle model: the driver's
// seat and how far the vehicle's turn reaches the view, the gunner's seat with its lean and firing
// jitter, the chase and kamikaze cameras, and the dog kill camera at the dog's eye tag.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "cg_test_support.h"
#include "cgame/cg_vehicles.h"
#include "cgame/cg_view.h"
#include "fixtures/model_fixture.h"
#include "xanim/xanim_public.h"

namespace {

using fixtures::BoneAt;

// Slots in cgs.gameModels. Place also writes the slot number to the entity's un3 and builds the
// model instance from the same slot.
constexpr int kVehicleModel = 6, kDogModel = 7;
constexpr int kVehicle = 200, kDog = 150;
// kWeapons is the last weapon index, not the size of the table. Slot 0 holds "none", so the loops
// run to i <= kWeapons and the arrays have kWeapons + 1 entries.
constexpr int kGun = 1, kGunner = 2, kWeapons = 2;

// A hull with a driver's gun and one gunner's seat.
modelwriter::Model SeatedVehicle() {
  modelwriter::Model m;
  m.radius = 100;
  // The number after each name is the parent's index in this list, so adding or reordering bones
  // means renumbering the parents: tag_barrel hangs on entry 1, tag_body. There is deliberately
  // one gunner barrel, as a later test sits in seat 2 to find none.
  m.bones = {BoneAt("tag_origin", -1, 0, 0, 0),           BoneAt("tag_body", 0, 0, 0, 20),
             BoneAt("tag_barrel", 1, 40, 0, 30),          BoneAt("tag_player", 1, 0, 0, 10),
             BoneAt("tag_gunner_barrel1", 1, -20, 10, 40), BoneAt("tag_gunner1", 1, -20, 10, 20)};
  m.lods[0].surfsName = "seated_vehicle";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

// A dog whose eye tag sits ahead and above its origin, turned so that its second row points up.
modelwriter::Model EyedDog() {
  modelwriter::Model m;
  m.radius = 40;
  modelwriter::Bone eye = BoneAt("tag_eye", 0, 10, 0, 30);
  // 23170 is sin(45 degrees), the sine of half the turn, scaled by 32767. The turn takes the
  // second row from +y to +z and the third from +z to -y, which is why the kill camera test
  // expects "up" in the second row.
  eye.rotation = {23170, 0, 0};  // 90 degrees about x
  m.bones = {BoneAt("tag_origin", -1, 0, 0, 0), eye};
  m.lods[0].surfsName = "eyed_dog";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

// Puts a one-vehicle, two-weapon setup into the client game's global tables and takes it out again
// afterwards. A test calls Place, then Seat, then Calc, and reads the result from cg_views[0] and
// the predicted player state.
class VehicleView : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    // The model files must exist before XModelFindOrLoad asks for them by name further down.
    fixtures::WriteModel("seated_vehicle", SeatedVehicle());
    fixtures::WriteModel("eyed_dog", EyedDog());
    ASSERT_EQ(Start(), "");
    cgs_t &cgs = cgsArray[0];
    cgs.gameModels[kVehicleModel] = XModelFindOrLoad("seated_vehicle", XModelHunkAlloc, XModelHunkAlloc);
    cgs.gameModels[kDogModel] = XModelFindOrLoad("eyed_dog", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(cgs.gameModels[kVehicleModel], nullptr);
    ASSERT_NE(cgs.gameModels[kDogModel], nullptr);
    savedDefCount_ = cgs.vehicleDefCount;
    cgs.vehicleDefCount = 1;
    cgs.vehicleDefs[0] = cg_vehicle_def_t{};
    // The seat finds its weapon by name, so this must equal the internalName given to
    // defs_[kGunner] below. Index 0 belongs to seat 1, since seat 0 is the driver.
    snprintf(cgs.vehicleDefs[0].cl.gunnerWeapon[0], sizeof(cgs.vehicleDefs[0].cl.gunnerWeapon[0]), "gunner_mp");
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) {
      saved_[i] = bg_weaponDefs[i];
      defs_[i] = weapon_def_t{};
      // The global table now points into this fixture object, which dies with the test, so
      // TearDown has to put the saved pointers back.
      bg_weaponDefs[i] = &defs_[i];
    }
    defs_[0].internalName = "none";
    defs_[kGun].internalName = "driver_gun_mp";
    defs_[kGunner].internalName = "gunner_mp";
    // These two are the limits the gunner test checks: pitch stays within 2 degrees and yaw within
    // 3.
    defs_[kGunner].vertViewJitter = 2.0f;
    defs_[kGunner].horizViewJitter = 3.0f;
    bg_numWeapons = kWeapons;
    cgame_glob_t &cg = cgArray[0];
    cg.time = 1000;
    cg.frametime = 50;
    cg.killcam.lastEntity = ENTITYNUM_NONE;
    player_state_t &ps = cg.predictedPlayerState;
    ps.clientNum = 0;
    ps.killCamEntity = ENTITYNUM_NONE;
    ps.viewlocked_entNum = ENTITYNUM_NONE;
    CG_ClearView(0);
    CG_StartSkeletonFrame(0);
  }
  void TearDown() override {
    // The instances were built from the models in gameModels, so they go before those slots are
    // cleared.
    CG_FreeEntityDObj(0, kVehicle);
    CG_FreeEntityDObj(0, kDog);
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    cgsArray[0].vehicleDefCount = savedDefCount_;
    cgsArray[0].gameModels[kVehicleModel] = cgsArray[0].gameModels[kDogModel] = nullptr;
    ClientGameTest::TearDown();
  }
  static player_state_t &Ps() { return cgArray[0].predictedPlayerState; }
  static cg_view_state_t &V() { return cg_views[0]; }
  // Puts an entity straight into its final state: current and next states are equal and the
  // trajectory is stationary, so there is no movement between snapshots. The yaw goes into the
  // pose alone, so a test turns the hull by writing pose.angles. Calling it again for the same
  // number resets the entity.
  centity_t &Place(int number, int eType, int model, const float *origin, float yaw, int weapon = 0) {
    centity_t &cent = *CG_GetClientEntity(0, number);
    cent.nextState = cgtest::Entity(number, eType);
    cent.nextState.lerp.pos.trType = TR_STATIONARY;
    Vec3Copy(origin, cent.nextState.lerp.pos.trBase);
    cent.nextState.un3 = model;
    cent.nextState.weapon = weapon;
    cent.currentState = cent.nextState;
    Vec3Copy(origin, cent.pose.origin);
    Vec3Set(cent.pose.angles, 0, yaw, 0);
    cent.pose.localClientNum = 0;
    cent.pose.eType = static_cast<uint8_t>(eType);
    cent.flags |= CENT_VALID;
    cent.vehicle = nullptr;
    CG_GetEntityDObjFor(number, 0, eType, cgsArray[0].gameModels[model]);
    return cent;
  }
  // The player sits in the vehicle in a seat (0 drives), the view already in that seat's mode.
  void Seat(int seat) {
    // Assigns the flags instead of adding to them, so a test that needs further eFlags must set
    // them after Seat.
    Ps().eFlags = EF_VEHICLE;
    Ps().vehiclePos = seat;
    Ps().viewlocked_entNum = kVehicle;
    V().viewMode = seat ? 3 : 2;
    V().lastVehicleSeat = seat;
    // Asks the next Calc to take the hull's present angles as the reference for later turns. That
    // Calc clears the flag again, which the tests check.
    V().vehicleRebase = 1;
  }
  static void Calc(int time) {
    cgArray[0].time = time;
    CG_StartSkeletonFrame(0);
    CG_CalcViewValues(0);
  }
  // A tag's world position on an entity's model instance.
  static void TagAt(int number, const char *tag, float *origin, float (*axis)[3] = nullptr) {
    // Receives the tag's axis when the caller passes none.
    float scratch[3][3];
    centity_t *cent = CG_GetClientEntity(0, number);
    ASSERT_TRUE(CG_DObjGetWorldTagPos(Com_GetClientDObj(number, 0), &cent->pose, tag, axis ? axis : scratch, origin))
        << tag;
  }
  // The tolerance applies to each component separately, not to the distance between the points.
  static void ExpectVec(const float *got, const float *want, float tolerance, const char *what) {
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tolerance) << what << " " << k;
  }
  int savedCount_ = 0, savedDefCount_ = 0;
  weapon_def_t *saved_[kWeapons + 1] = {};
  weapon_def_t defs_[kWeapons + 1];
};

// ---- the driver ----

TEST_F(VehicleView, TheDriverSeesFromTheBarrelRaisedByTheViewHeightAndAlongItsStanceOffset) {
  const float where[3] = {100, 200, 0};
  Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 90, kGun);
  Seat(0);
  Ps().viewHeightCurrent = 40.0f;
  Ps().fWeaponPosFrac = 1.0f;  // fully up: the ducked offsets, no clipping
  // Three different values, so a mixed-up axis would show. At yaw 90 they are expected as +10 in
  // y, -2 in x and +3 in z, the last on top of the view height of 40.
  defs_[kGun].duckedOfsF = 10.0f;
  defs_[kGun].duckedOfsR = 2.0f;
  defs_[kGun].duckedOfsU = 3.0f;
  Calc(1000);
  float barrel[3];
  TagAt(kVehicle, "tag_barrel", barrel);
  // The test never sets the player's origin, so a match means the view calculation moved the
  // player there.
  ExpectVec(Ps().origin, barrel, 0.01f, "the player stands at the barrel");
  // Yaw 90: the barrel's forward is +y, the seat's left -x, its up +z.
  const float eye[3] = {barrel[0] - 2.0f, barrel[1] + 10.0f, barrel[2] + 40.0f + 3.0f};
  ExpectVec(V().def.vieworg, eye, 0.01f, "eye");
  EXPECT_NEAR(AngleWrap180(V().refdefViewAngles[1]), 90.0f, 0.01f);
  EXPECT_NEAR(V().refdefViewAngles[2], 0.0f, 0.01f);
  EXPECT_EQ(V().vehicleRebase, 0) << "the first frame takes the hull as its reference";
}

TEST_F(VehicleView, TheVehiclesTurnReachesTheViewAsFarAsTheInfluence) {
  struct row_t {
    float influence, turned;
  };
  // The hull turns from 10 to 40 degrees, which is 30. At an influence of 0.5 the view gains 15
  // and goes from yaw 20 to 35.
  const row_t rows[] = {{0.0f, 0.0f}, {0.5f, 15.0f}, {1.0f, 30.0f}};
  const float where[3] = {0, 0, 0};
  for (const row_t &row : rows) {
    CG_ClearView(0);
    Dvar_SetFloatByName("cg_viewVehicleInfluence", row.influence);
    // Also turns the hull back to 10 degrees, since the row before left it at 40.
    Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 10);
    Seat(0);
    Vec3Set(Ps().viewangles, 5, 20, 0);
    Calc(1000);
    // The first Calc merely records the hull at 10 degrees. Without it there would be no reference
    // from which to measure the turn below.
    EXPECT_NEAR(Ps().viewangles[1], 20.0f, 0.01f) << "no turn yet at " << row.influence;
    CG_GetClientEntity(0, kVehicle)->pose.angles[1] = 40.0f;
    Calc(1050);
    EXPECT_NEAR(AngleWrap180(Ps().viewangles[1]), 20.0f + row.turned, 0.02f) << row.influence;
    EXPECT_NEAR(AngleWrap180(Ps().viewangles[0]), 5.0f, 0.02f) << row.influence;
    EXPECT_FLOAT_EQ(Ps().viewangles[2], 0.0f);
    // The reference follows the hull: standing still afterwards turns nothing more.
    Calc(1100);
    // Had the reference stayed at 10 degrees, the 0.5 row would gain another 15 here and read 50
    // instead of 35.
    EXPECT_NEAR(AngleWrap180(Ps().viewangles[1]), 20.0f + row.turned, 0.02f) << row.influence;
  }
  Dvar_SetFloatByName("cg_viewVehicleInfluence", 0.0f);
}

TEST_F(VehicleView, AThirdPersonDriverIsChasedFromBehindAndAbove) {
  const float where[3] = {0, 0, 0};
  Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 90);
  Seat(0);
  // Must follow Seat, which overwrites eFlags.
  Ps().eFlags |= 0x10000;
  cgArray[0].renderingThirdPerson = 1;
  Calc(1000);
  // At yaw 90 forward is +y, so 400 behind the vehicle is y = -400, and the camera is 200 above
  // it.
  const float camera[3] = {0, -400, 200};
  ExpectVec(V().def.vieworg, camera, 0.01f, "camera");
  float toward[3] = {0, 400, -200};
  Vec3Normalize(toward);
  ExpectVec(V().def.viewaxis[0], toward, 1e-4f, "looking at the vehicle");
}

TEST_F(VehicleView, TheKamikazeCameraSitsBehindTheOriginTagWithItsOwnFieldOfView) {
  const float where[3] = {50, 0, 100};
  Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 180);
  Seat(0);
  Ps().vehicleType = 2;
  Calc(1000);
  // At yaw 180 forward is -x, so 110 behind is x = 50 + 110 = 160. The height is 100 + 50.
  const float camera[3] = {50 + 110, 0, 150};
  ExpectVec(V().def.vieworg, camera, 0.01f, "camera");
  // The half turn is expected to wrap to -180. A result of +180 would be the same direction but
  // miss by 360.
  EXPECT_NEAR(AngleWrap180(V().refdefViewAngles[1]), -180.0f, 0.01f);
  EXPECT_NEAR(AngleWrap180(Ps().viewangles[1]), -180.0f, 0.01f) << "the player's angles follow";
  EXPECT_FLOAT_EQ(V().fov, 45.0f);
  Dvar_SetFloatByName("cg_kamikazeCamFov", 70.0f);
  Calc(1050);
  EXPECT_FLOAT_EQ(V().fov, 70.0f);
  Dvar_SetFloatByName("cg_kamikazeCamFov", 45.0f);
}

// ---- the gunner ----

TEST_F(VehicleView, AGunnerSeesFromHisBarrelLeansToHisSeatAndShakesWhileFiring) {
  const float where[3] = {0, 0, 0};
  centity_t &vehicle = Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 0);
  Seat(1);
  // A yaw away from the barrel's, so that the 0 expected below must come from the barrel and not
  // from the player's own angles.
  Vec3Set(Ps().viewangles, 0, 45, 0);
  Calc(1000);
  float barrel[3], gunner[3];
  TagAt(kVehicle, "tag_gunner_barrel1", barrel);
  TagAt(kVehicle, "tag_gunner1", gunner);
  ExpectVec(V().def.vieworg, barrel, 0.01f, "at the barrel");
  EXPECT_NEAR(AngleWrap180(V().refdefViewAngles[1]), 0.0f, 0.01f) << "along the barrel";
  EXPECT_EQ(V().vehicleRebase, 0);

  Ps().leanf = 1.0f;
  Calc(1050);
  // At full lean the eye leaves the barrel for the seat's tag, 53 above it. The tag positions read
  // earlier still hold because the vehicle has not moved.
  const float leaned[3] = {gunner[0], gunner[1], gunner[2] + 53.0f};
  ExpectVec(V().def.vieworg, leaned, 0.01f, "leaned out");
  Ps().leanf = 0.0f;

  cg_vehicle_record_t *record = CG_GetVehicleRecord(0, &vehicle);
  ASSERT_NE(record, nullptr);
  struct row_t {
    int sinceFire;
    bool shakes;
  };
  for (const row_t &row : {row_t{50, true}, row_t{150, false}}) {
    record->gunnerFireTime[0] = 2000 - row.sinceFire;
    bool moved = false;
    for (int frame = 0; frame < 8; ++frame) {
      // The shot time moves along with the clock, so its age stays the same over the eight frames:
      // in frame 3 of the first row the shot is at 1953 and the time 2003, still 50 ms.
      record->gunnerFireTime[0] = 2000 + frame - row.sinceFire;
      Calc(2000 + frame);
      const float pitch = AngleWrap180(V().refdefViewAngles[0]), yaw = AngleWrap180(V().refdefViewAngles[1]);
      EXPECT_LE(std::fabs(pitch), 2.0f);
      EXPECT_LE(std::fabs(yaw), 3.0f);
      // One shaken frame is enough. The comparison with exactly zero relies on the vehicle
      // standing at yaw 0, where the barrel itself adds no angle.
      moved = moved || pitch != 0.0f || yaw != 0.0f;
    }
    EXPECT_EQ(moved, row.shakes) << row.sinceFire << " ms after a shot";
  }
}

TEST_F(VehicleView, AGunnerWithoutAWeaponOrBarrelKeepsTheViewAsItWas) {
  const float where[3] = {0, 0, 0};
  Place(kVehicle, ET_VEHICLE, kVehicleModel, where, 0);
  Seat(2);  // the model has no second barrel
  // A spot away from the vehicle's tags, so a view that jumped to one of them would be noticed.
  Vec3Set(Ps().origin, 7, 8, 9);
  Calc(1000);
  const float unchanged[3] = {7, 8, 9};
  ExpectVec(V().def.vieworg, unchanged, 0.01f, "no barrel");
  Seat(1);
  // Seat 1 does have a barrel, so this case turns on the weapon name alone.
  cgsArray[0].vehicleDefs[0].cl.gunnerWeapon[0][0] = '\0';
  Calc(1050);
  ExpectVec(V().def.vieworg, unchanged, 0.01f, "no weapon");
}

// ---- the dog kill camera ----

TEST_F(VehicleView, TheDogKillCameraStartsFromTheDogsEyeTag) {
  struct row_t {
    bool withModel;
    float eye[3], forward[3], up[3];
  };
  // The tag's rows run forward, up and minus left; without an instance, 32 above the origin.
  const row_t rows[] = {{true, {210, 0, 30}, {1, 0, 0}, {0, 0, 1}}, {false, {200, 0, 32}, {1, 0, 0}, {0, 0, 1}}};
  for (const row_t &row : rows) {
    CG_ClearView(0);
    const float where[3] = {200, 0, 0};
    Place(kDog, ET_GENERAL, kDogModel, where, 0);
    // Place has just built the instance, so it is freed afterwards to leave the dog without tags.
    if (!row.withModel) CG_FreeEntityDObj(0, kDog);
    cgArray[0].killcam.active = cgArray[0].killcam.wasActive = 1;
    cgArray[0].killcam.kind = 4;
    Ps().killCamEntity = kDog;
    Vec3Set(Ps().origin, 0, 0, 0);
    Calc(1000);
    float p[3];
    // For the first row, 40 back and 10 up from the eye (210, 0, 30) gives (170, 0, 40).
    Vec3Mad(row.eye, -40.0f, row.forward, p);
    Vec3Mad(p, 10.0f, row.up, p);
    const float target[3] = {0, 0, 50};
    float toward[3];
    Vec3Sub(target, p, toward);
    // Vec3Normalize returns the length from before, about 170.3 in the first row. The added 20
    // puts the camera that much further back on the line from the target through p, at about
    // (189.97, 0, 38.83).
    const float dist = Vec3Normalize(toward) + 20.0f;
    float camera[3];
    Vec3Mad(target, -dist, toward, camera);
    ExpectVec(V().def.vieworg, camera, 0.01f, row.withModel ? "from the eye tag" : "from above the origin");
    EXPECT_FLOAT_EQ(V().fov, 90.0f);
  }
}

}  // namespace
