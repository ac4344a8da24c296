// The third-person camera on a small world: it sits behind the eye unless a wall is in the way,
// where the trace pulls it in and lifts it, and it looks at the point ahead of the player. A view
// model's camera tag moves only the first-person view.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "cg_test_support.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "fixtures/model_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "xanim/xanim_public.h"

namespace {

// The small world's east wall starts at x = 480; the camera's box is 4 units wide each way.
constexpr float kWallX = 480.0f;
constexpr float kBox = 4.0f;
constexpr float kRange = 120.0f;  // cg_thirdPersonRange's default

class ThirdPersonView : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    ASSERT_EQ(Start(), "");
    cgArray[0] = cgame_glob_t{};
    cgFrameArray[0] = cg_frame_state_t{};
    cgsArray[0].viewWidth = 640;
    cgsArray[0].viewHeight = 480;
    cgsArray[0].viewAspect = 640.0f / 480.0f;
    CG_ClearView(0);
    cg_shockStates[0] = cg_shock_state_t{};
    cgArray[0].killcam.lastEntity = ENTITYNUM_NONE;
    Ps().viewlocked_entNum = ENTITYNUM_NONE;
    Ps().killCamEntity = ENTITYNUM_NONE;
    Ps().clientNum = 0;
    Ps().viewHeightCurrent = 60.0f;
    Vec3Set(Ps().origin, 400, 0, 0);
    Dvar_SetIntByName("cg_thirdPerson", 1);
  }
  void TearDown() override {
    Dvar_SetIntByName("cg_thirdPerson", 0);
    ClientGameTest::TearDown();
  }
  static player_state_t &Ps() { return cgArray[0].predictedPlayerState; }
  static cg_view_state_t &V() { return cg_views[0]; }
  static void Calc(int time) {
    cgArray[0].time = time;
    CG_CalcViewValues(0);
  }
  // The pitch that looks from the camera at the focus point 512 units ahead of the eye.
  static float PitchToFocus(const float *camera, const float *eye, float yaw) {
    const float rad = yaw * 3.14159265f / 180.0f;
    const float focus[3] = {eye[0] + std::cos(rad) * 512.0f, eye[1] + std::sin(rad) * 512.0f, eye[2]};
    const float dx = focus[0] - camera[0], dy = focus[1] - camera[1];
    float horizontal = std::sqrt(dx * dx + dy * dy);
    if (horizontal < 1.0f) horizontal = 1.0f;
    return -std::atan2(focus[2] - camera[2], horizontal) * 57.2957795f;
  }
};

TEST_F(ThirdPersonView, TheCameraSitsBehindTheEyeAndAWallPullsItInAndLiftsIt) {
  cgArray[0].renderingThirdPerson = 1;
  const float eye[3] = {400, 0, 60};
  // Facing the wall the camera behind is free; facing away it would sink into the wall.
  const float lift = (1.0f - (kWallX - kBox - 400.0f) / kRange) * 32.0f;
  struct row_t {
    const char *what;
    float yaw;
    float x, z;  // where the camera ends
  };
  const row_t rows[] = {
      {"open behind", 0.0f, 400.0f - kRange, 68.0f},
      {"a wall behind", 180.0f, kWallX - kBox, 68.0f + lift},
  };
  for (const row_t &row : rows) {
    Vec3Set(Ps().viewangles, 0, row.yaw, 0);
    Calc(1000);
    const float *org = V().def.vieworg;
    EXPECT_NEAR(org[0], row.x, 0.25f) << row.what;
    EXPECT_NEAR(org[1], 0.0f, 1e-3f) << row.what;
    EXPECT_NEAR(org[2], row.z, 0.25f) << row.what;
    EXPECT_LE(org[0], kWallX - kBox + 1e-3f) << row.what << ": never inside the wall";
    float angles[3];
    AxisToAngles(V().def.viewaxis, angles);
    EXPECT_NEAR(AngleWrap180(angles[1] - row.yaw), 0.0f, 0.01f) << row.what;
    EXPECT_NEAR(AngleWrap180(angles[0]), PitchToFocus(org, eye, row.yaw), 0.01f) << row.what;
    EXPECT_NEAR(V().refdefViewAngles[1], row.yaw, 1e-3f) << row.what << ": the view angles stay the player's";
  }
}

TEST_F(ThirdPersonView, TheCameraAngleTurnsTheCameraRoundTheEyeUntilTheWallStopsIt) {
  cgArray[0].renderingThirdPerson = 1;
  Vec3Set(Ps().viewangles, 0, 0, 0);
  // 90 degrees: the camera stands to the player's left (+y), in the open; 180 degrees it is
  // sent ahead of the player, into the wall at x = 480.
  struct row_t {
    float angle;
    float x, y;
    bool blocked;
  };
  for (const row_t &row : {row_t{90.0f, 400.0f, kRange, false}, row_t{180.0f, kWallX - kBox, 0.0f, true}}) {
    Dvar_SetFloatByName("cg_thirdPersonAngle", row.angle);
    Calc(1000);
    EXPECT_NEAR(V().def.vieworg[0], row.x, 0.25f) << row.angle;
    EXPECT_NEAR(V().def.vieworg[1], row.y, 0.25f) << row.angle;
    if (row.blocked) EXPECT_GT(V().def.vieworg[2], 68.0f + 1.0f) << row.angle << ": lifted by the second trace";
    else EXPECT_NEAR(V().def.vieworg[2], 68.0f, 1e-3f) << row.angle;
    float angles[3];
    AxisToAngles(V().def.viewaxis, angles);
    EXPECT_NEAR(AngleWrap180(angles[1] + row.angle), 0.0f, 0.01f) << row.angle;
  }
  Dvar_SetFloatByName("cg_thirdPersonAngle", 0.0f);
}

// A gun whose view model has "tag_camera" 10 ahead of its root: it moves the first-person view,
// never the third-person camera.
class ThirdPersonCameraTag : public ThirdPersonView {
 protected:
  void SetUp() override {
    ThirdPersonView::SetUp();
    if (HasFatalFailure()) return;
    if (!com_dobjsSetUp) Com_InitDObjs();
    XAnimInitInfoPool();
    savedModelHook_ = info_assetHooks.registerModel;
    info_assetHooks.registerModel = [](const char *name) -> void * {
      return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
    };
    weapons_.emplace(true);
    CG_RegisterWeaponDvars();
    CG_SetupWeaponDef();
    fixtures::WriteModel("tp_hands", fixtures::HitGun());
    modelwriter::Model gun = fixtures::BoneChain(1, 1, "tp_camera_gun_lod0");
    gun.bones[1].name = "tag_camera";
    gun.bones[1].offset = {10, 0, 5};
    fixtures::WriteModel("tp_camera_gun", gun);
    modelwriter::Anim idle;
    idle.looping = true;
    idle.frameCount = 30;
    fixtures::WriteAnim("tp_idle", idle);
    weapons_->Weapon("tp_camera_mp",
                     fixtures::RifleKeys({{"ammoName", "tp_camera_ammo"},
                                          {"clipName", "tp_camera_clip"},
                                          {"handModel", "tp_hands"},
                                          {"gunModel", "tp_camera_gun"},
                                          {"idleAnim", "tp_idle"}}));
    weapons_->Weapon("tp_plain_mp", fixtures::RifleKeys({{"ammoName", "tp_plain_ammo"},
                                                         {"clipName", "tp_plain_clip"},
                                                         {"handModel", "tp_hands"},
                                                         {"gunModel", "tp_hands"},
                                                         {"idleAnim", "tp_idle"}}));
    camera_ = BG_GetWeaponIndexForName("tp_camera_mp", CG_RegisterWeapon);
    plain_ = BG_GetWeaponIndexForName("tp_plain_mp", CG_RegisterWeapon);
  }
  void TearDown() override {
    CG_ShutdownWeaponDefs();
    weapons_.reset();
    if (savedModelHook_) info_assetHooks.registerModel = savedModelHook_;
    ThirdPersonView::TearDown();
  }
  void *(*savedModelHook_)(const char *) = nullptr;
  std::optional<fixtures::WeaponFiles> weapons_;
  int camera_ = 0, plain_ = 0;
};

TEST_F(ThirdPersonCameraTag, TheTagMovesOnlyTheFirstPersonView) {
  ASSERT_GT(camera_, 0);
  ASSERT_GT(plain_, 0);
  ASSERT_NE(CG_GetWeaponViewModel(camera_, 0), nullptr);
  ASSERT_NE(CG_GetWeaponViewModel(plain_, 0), nullptr);
  Vec3Set(Ps().viewangles, 0, 180, 0);  // the wall behind
  const auto viewOf = [&](int third, int weapon, float *origin) {
    CG_ClearView(0);
    cgFrameArray[0] = cg_frame_state_t{};
    cgArray[0].renderingThirdPerson = third;
    Ps().weapon = weapon;
    CG_StartSkeletonFrame(0);
    Calc(1000);
    Vec3Copy(V().def.vieworg, origin);
  };
  float bare[3], tagged[3];
  viewOf(0, plain_, bare);
  viewOf(0, camera_, tagged);
  // Looking along -x: the tag lies 10 further along -x and 5 higher.
  EXPECT_NEAR(tagged[0], bare[0] - 10.0f, 1e-2f) << "first person follows the tag";
  EXPECT_NEAR(tagged[2], bare[2] + 5.0f, 1e-2f);
  viewOf(1, plain_, bare);
  viewOf(1, camera_, tagged);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(tagged[k], bare[k], 1e-3f) << k << ": third person ignores the tag";
  EXPECT_NEAR(tagged[0], kWallX - kBox, 0.25f) << "and is still pulled in by the wall";
}

}  // namespace
