// Another player's body instance with the gun in hand, from the project's body and rifle models:
// the world model of the variant in use hangs from the hand's weapon bone, so a shot finds the
// flash tag on the player; the wall test's hiding and the knife change what is attached.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "bgame/bgame_public.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_test_support.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int kShooter = 5;
constexpr int kRifle = 1, kKnifeRifle = 2, kWeapons = 2;

class PlayerWeaponModel : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    cgtest::WriteContentAnims("body_mp_default.txt");
    cgtest::WriteContentAnims("weapon_world_models.txt");
    ASSERT_EQ(Start(), "");
    body_ = XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc);
    gun_ = XModelFindOrLoad("weapon_ar_rifle", XModelHunkAlloc, XModelHunkAlloc);
    ASSERT_NE(body_, nullptr);
    ASSERT_NE(gun_, nullptr);
    savedCount_ = bg_numWeapons;
    for (int i = 0; i <= kWeapons; ++i) {
      saved_[i] = bg_weaponDefs[i];
      defs_[i] = weapon_def_t{};
      bg_weaponDefs[i] = &defs_[i];
    }
    bg_numWeapons = kWeapons;
    defs_[kRifle].worldModel[0] = gun_;
    // The second variant and the knife are told apart by which model hangs where.
    defs_[kKnifeRifle].worldModel[3] = gun_;
    defs_[kKnifeRifle].worldKnifeModel = body_;
    // The body has no left weapon bone: the left hand's is named by the dvar.
    Dvar_SetStringByName("cg_weaponleftbone", "j_wrist_le");
    Dvar_SetStringByName("cg_weaponrightbone", "tag_weapon_right");
  }
  void TearDown() override {
    CG_FreeEntityDObj(0, kShooter);
    Dvar_SetStringByName("cg_weaponleftbone", "tag_weapon_left");
    for (int i = 0; i <= kWeapons; ++i) bg_weaponDefs[i] = saved_[i];
    bg_numWeapons = savedCount_;
    ClientGameTest::TearDown();
  }
  static uint16_t Tag(const char *name) { return Scr_FindString(name, SCRIPTINSTANCE_SERVER); }

  XModel *body_ = nullptr, *gun_ = nullptr;
  weapon_def_t defs_[kWeapons + 1];
  weapon_def_t *saved_[kWeapons + 1];
  int savedCount_ = 0;
};

TEST_F(PlayerWeaponModel, TheHeldWeaponOfTheVariantInUseHangsFromTheGunHandsBone) {
  struct Case {
    const char *what;
    int weapon;
    uint8_t variant;
    int leftHand;
    uint16_t count;  // after the body
    const char *secondTag;
  } cases[] = {
      {"the rifle in the right hand", kRifle, 0, 0, 1, "tag_weapon_right"},
      {"the gun-hand notetrack named the left", kRifle, 0, 1, 1, "j_wrist_le"},
      {"a variant without a model", kRifle, 2, 0, 0, nullptr},
      {"the variant in use, the last weapon of the list", kKnifeRifle, 3, 0, 1,
       "tag_weapon_right"},
      {"no weapon", 0, 0, 0, 0, nullptr},
      {"a weapon past the list", kWeapons + 1, 0, 0, 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kShooter];
    ci.lastWeapon = c.weapon;
    ci.lastWeaponModel = c.variant;
    ci.leftHandGun = c.leftHand;
    dobj_model_entry_t models[DOBJ_MAX_SUBMODELS] = {};
    models[0] = {body_, 0, 0};
    const uint16_t count = CG_BuildWeaponAttachments(models, 1, &ci);
    ASSERT_EQ(count, 1 + c.count);
    if (!c.count) continue;
    EXPECT_EQ(models[1].model, gun_);
    EXPECT_EQ(models[1].attachBone, Tag(c.secondTag));
    EXPECT_NE(models[1].attachBone, 0) << "the body has the bone";
    EXPECT_EQ(models[1].ignoreCollision, 0);
  }
  // A full list takes nothing more.
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kShooter];
  ci.lastWeapon = kRifle;
  ci.lastWeaponModel = 0;
  dobj_model_entry_t full[DOBJ_MAX_SUBMODELS] = {};
  EXPECT_EQ(CG_BuildWeaponAttachments(full, DOBJ_MAX_SUBMODELS, &ci), DOBJ_MAX_SUBMODELS);
}

TEST_F(PlayerWeaponModel, TheFlashTagOfTheBodyInstanceSitsAtTheMuzzleInTheHand) {
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kShooter];
  ci.lastWeapon = kRifle;
  ci.lastWeaponModel = 0;
  ci.leftHandGun = 0;
  dobj_model_entry_t models[DOBJ_MAX_SUBMODELS] = {};
  models[0] = {body_, 0, 0};
  const uint16_t count = CG_BuildWeaponAttachments(models, 1, &ci);
  CG_CreateEntityDObj(models, count, nullptr, kShooter, 0, &ci);
  DObj *obj = CG_GetEntityDObj(kShooter, 0);
  ASSERT_NE(obj, nullptr);
  cpose_t pose{};
  pose.localClientNum = 0;
  pose.origin[0] = 100.0f;
  CG_StartSkeletonFrame(0);
  float axis[3][3], hand[3], flash[3], brass[3];
  ASSERT_TRUE(CG_DObjGetWorldTagPos(obj, &pose, "tag_weapon_right", axis, hand));
  ASSERT_TRUE(CG_DObjGetWorldTagPos(obj, &pose, "tag_flash", axis, flash)) << "the shot's tag is on the player";
  ASSERT_TRUE(CG_DObjGetWorldTagPos(obj, &pose, "tag_brass", axis, brass));
  // The muzzle lies 26 along the hand bone's x and 2 along its z, the brass 8 along x.
  float expected[3], offset[3];
  float handAxis[3][3];
  CG_DObjGetWorldTagPos(obj, &pose, "tag_weapon_right", handAxis, hand);
  for (int i = 0; i < 3; ++i) expected[i] = hand[i] + 26.0f * handAxis[0][i] + 2.0f * handAxis[2][i];
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(flash[i], expected[i], 1e-3f) << i;
  Vec3Sub(brass, hand, offset);
  EXPECT_NEAR(Vec3Dot(offset, handAxis[0]), 8.0f, 1e-3f);
  // Without the gun (the wall test hid it) the tag is gone with it.
  CG_CreateEntityDObj(models, 1, nullptr, kShooter, 0, &ci);
  obj = CG_GetEntityDObj(kShooter, 0);
  ASSERT_NE(obj, nullptr);
  CG_StartSkeletonFrame(0);
  EXPECT_FALSE(CG_DObjGetWorldTagPos(obj, &pose, "tag_flash", axis, flash));
}

TEST_F(PlayerWeaponModel, AKnifeMeleeShowsTheKnifeInTheHandUntilTheTorsoMovesOn) {
  globalScriptData = &cgArray[0].animScriptData;
  player_anim_t &melee = cgArray[0].animScriptData.animations[1];
  const int savedFlags = melee.flags;
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kShooter];
  ci.lastWeapon = kKnifeRifle;
  ci.lastWeaponModel = 0;  // the variant without a gun: only the knife can hang
  ci.torso.animation = &melee;
  ci.torso.animationNumber = 1;
  centity_t &cent = *CG_GetClientEntity(0, kShooter);
  cent.nextState = cgtest::Entity(kShooter, ET_PLAYER);
  cent.nextState.clientNum = kShooter;
  cent.nextState.weapon = kKnifeRifle;
  cent.pose.localClientNum = 0;
  struct Step {
    const char *what;
    bool knifeAnim;
    uint16_t attached;
  } steps[] = {{"a knife melee", true, 1}, {"the same melee", true, 1}, {"the torso moved on", false, 0}};
  bool shown = false;
  for (const Step &step : steps) {
    SCOPED_TRACE(step.what);
    melee.flags = step.knifeAnim ? (savedFlags | ANIMFL_KNIFE_MELEE) : (savedFlags & ~ANIMFL_KNIFE_MELEE);
    ci.dobjDirty = 0;
    CG_UpdatePlayerWeaponVisibility(nullptr, &cent);
    EXPECT_EQ(ci.dobjDirty, step.knifeAnim != shown ? 1 : 0) << "a change rebuilds the body";
    shown = step.knifeAnim;
    dobj_model_entry_t models[DOBJ_MAX_SUBMODELS] = {};
    ASSERT_EQ(CG_BuildWeaponAttachments(models, 0, &ci), step.attached);
    if (!step.attached) continue;
    EXPECT_EQ(models[0].model, defs_[kKnifeRifle].worldKnifeModel);
    EXPECT_EQ(models[0].attachBone, Tag("tag_inhand"));
  }
  melee.flags = savedFlags;
  ci.torso.animation = nullptr;
}

TEST_F(PlayerWeaponModel, TheWallCheckKeepsItsPaceWhereverTheServersClockStands) {
  // The clock follows the server's: a check due near the int's end, and a clock jumping across
  // the whole range, are figured without an overflow.
  cg_client_info_t &ci = cgArray[0].animScriptData.clientInfo[kShooter];
  ci.lastWeapon = kRifle;
  ci.lastWeaponModel = 0;
  centity_t &cent = *CG_GetClientEntity(0, kShooter);
  cent.nextState = cgtest::Entity(kShooter, ET_PLAYER);
  cent.nextState.clientNum = kShooter;
  cent.nextState.weapon = kRifle;
  cent.pose.localClientNum = 0;
  ASSERT_FALSE(CG_IsWeaponHidden(0, &cent)) << "a hidden gun skips the paced check";
  const int savedTime = cgArray[0].time;
  for (const int now : {INT_MAX - 300, INT_MIN, INT_MAX - 300, INT_MAX - 50, INT_MAX, INT_MIN + 10, 0}) {
    SCOPED_TRACE(now);
    cgArray[0].time = now;
    CG_UpdatePlayerWeaponVisibility(nullptr, &cent);
    EXPECT_FALSE(CG_IsWeaponHidden(0, &cent)) << "without a pose the gun stays as it was";
  }
  cgArray[0].time = savedTime;
}

}  // namespace
