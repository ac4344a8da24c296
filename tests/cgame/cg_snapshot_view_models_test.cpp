// The snapshot transition and the view models: a registered weapon's instance takes the gun of the
// player state's model variant, and the hands the player state's view-model configstring names
// (loaded then, when it came after the start).
#include <gtest/gtest.h>

#include <optional>

#include "cgame/cg_test_support.h"
#include "cgame/cg_weapons.h"
#include "fixtures/model_fixture.h"
#include "fixtures/weapon_fixture.h"
#include "xanim/xanim_public.h"

namespace {

class SnapshotViewModels : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    // The instances' animation infos and the client instances, as a started client has them.
    XAnimInitInfoPool();
    if (!com_dobjsSetUp) Com_InitDObjs();
    ASSERT_EQ(Start(), "");
    weapons_.emplace(true);
    CG_SetupWeaponDef();
    savedModelHook_ = info_assetHooks.registerModel;
    info_assetHooks.registerModel = [](const char *name) -> void * {
      return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
    };
    for (const char *name : {"vm_hands", "vm_class_hands", "vm_gun", "vm_gun_scoped"})
      fixtures::WriteModel(name, fixtures::HitGun());
    modelwriter::Anim idle;
    idle.looping = true;
    idle.frameCount = 30;
    fixtures::WriteAnim("vm_idle", idle);
    weapons_->Weapon("vm_rifle_mp", fixtures::RifleKeys({{"handModel", "vm_hands"},
                                                         {"gunModel", "vm_gun"},
                                                         {"gunModel2", "vm_gun_scoped"},
                                                         {"idleAnim", "vm_idle"}}));
    weapon_ = BG_GetWeaponIndexForName("vm_rifle_mp", CG_RegisterWeapon);
  }
  void TearDown() override {
    CG_ShutdownWeaponDefs();
    info_assetHooks.registerModel = savedModelHook_;
    weapons_.reset();
    ClientGameTest::TearDown();
  }
  // The view model's models in order (hands first, then the gun), by name.
  std::vector<std::string> Models() const {
    std::vector<std::string> names;
    const DObj *obj = CG_GetWeaponViewModel(weapon_, 0);
    if (!obj) return names;
    for (int i = 0; i < obj->modelCount; ++i) names.emplace_back(obj->models[i]->name);
    return names;
  }
  void Transition(int serverTime, const player_state_t &ps) {
    Push(serverTime, {}, {}, 0, &ps);
    ProcessAt(serverTime);
  }

  std::optional<fixtures::WeaponFiles> weapons_;
  void *(*savedModelHook_)(const char *) = nullptr;
  int weapon_ = 0;
};

TEST_F(SnapshotViewModels, TheGunVariantAndTheHandsFollowThePlayerState) {
  ASSERT_GT(weapon_, 0);
  ASSERT_NE(CG_GetWeaponViewModel(weapon_, 0), nullptr);
  using V = std::vector<std::string>;
  EXPECT_EQ(Models(), (V{"vm_hands", "vm_gun"}));
  player_state_t ps{};
  ps.weapon = weapon_;
  struct row_t {
    const char *what;
    int variant, viewmodelIndex;
    V models;
  };
  // The hands' configstring arrives after the start: the transition loads the model.
  strings_[CS_MODELS + 5] = "vm_class_hands";
  cgtest::SetConfigStrings(strings_);
  const row_t rows[] = {
      {"the first snapshot: variant 0, no class hands", 0, 0, {"vm_hands", "vm_gun"}},
      {"the second gun", 1, 0, {"vm_hands", "vm_gun_scoped"}},
      {"a variant the weapon has no gun for keeps the last", 2, 0, {"vm_hands", "vm_gun_scoped"}},
      {"the class's hands", 1, 5, {"vm_class_hands", "vm_gun_scoped"}},
      {"an index that names no model keeps them", 0, 6, {"vm_class_hands", "vm_gun"}},
  };
  int time = 1000;
  for (const row_t &r : rows) {
    ps.weaponModels[weapon_] = static_cast<uint8_t>(r.variant);
    ps.viewmodelIndex = r.viewmodelIndex;
    Transition(time += 50, ps);
    EXPECT_EQ(Models(), r.models) << r.what;
  }
  // The rebuilt instance keeps its animation tree and plays its idle.
  const DObj *obj = CG_GetWeaponViewModel(weapon_, 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj->animTree, cg_weaponInfos[weapon_].tree);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, CG_VIEWMODEL_IDLE), 1.0f);
}

}  // namespace
