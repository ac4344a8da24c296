// The view model: made at registration from the hand and gun models, its animation following the
// predicted player state, and added to the scene only while the view shows it.
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "fixtures/drop_error.h"
#include "fixtures/model_fixture.h"
#include "weapons_support.h"
#include "xanim/xanim_public.h"

namespace {

using namespace cgweap;

void WriteViewAnim(const std::string &name, bool looping, int frames) {
  modelwriter::Anim anim;
  anim.looping = looping;
  anim.frameCount = static_cast<uint16_t>(frames);
  fixtures::WriteAnim(name, anim);
}

WeaponKeys ViewModelKeys(const WeaponKeys &extra = {}) {
  WeaponKeys keys = {{"handModel", "vm_hands"}, {"gunModel", "vm_gun"}, {"idleAnim", "vm_idle"},
                     {"fireAnim", "vm_fire"},   {"reloadAnim", "vm_reload"}};
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

class ViewWeapon : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    if (!com_dobjsSetUp) Com_InitDObjs();
    XAnimInitInfoPool();
    // The weapon files' models load as a started client loads them.
    savedModelHook_ = info_assetHooks.registerModel;
    info_assetHooks.registerModel = [](const char *name) -> void * {
      return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
    };
    fixtures::WriteModel("vm_hands", fixtures::HitGun());
    fixtures::WriteModel("vm_gun", fixtures::HitGun());
    WriteViewAnim("vm_idle", true, 30);
    WriteViewAnim("vm_fire", false, 6);
    WriteViewAnim("vm_reload", false, 61);
    CG_ClearScene(0);
  }
  void TearDown() override {
    CG_ClearScene(0);
    WeaponsTest::TearDown();
    info_assetHooks.registerModel = savedModelHook_;
  }
  void *(*savedModelHook_)(const char *) = nullptr;
  int Register(const std::string &name, const WeaponKeys &keys) {
    files_.Weapon(name, Primary(name, keys));
    return BG_GetWeaponIndexForName(name.c_str(), CG_RegisterWeapon);
  }
  const cg_scene_t &Scene() { return cg_scene[0]; }
};

TEST_F(ViewWeapon, RegistrationMakesTheViewModelOnlyWithHands) {
  const int plain = Register("plain_mp", {});
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  EXPECT_EQ(CG_GetWeaponViewModel(plain, 0), nullptr) << "no hand model";
  DObj *obj = CG_GetWeaponViewModel(rifle, 0);
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(obj, Com_GetClientDObj(1536 + rifle, 0));
  EXPECT_EQ(obj->modelCount, 2);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, CG_VIEWMODEL_IDLE), 1.0f);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, 3), 0.0f);
  CG_ShutdownWeaponDefs();
  EXPECT_EQ(Com_GetClientDObj(1536 + rifle, 0), nullptr) << "the shutdown frees it";
  CG_SetupWeaponDef();
}

TEST_F(ViewWeapon, BadAnimationsEndTheRegistration) {
  files_.Weapon("idle_less_mp", Primary("idle_less", {{"handModel", "vm_hands"}, {"gunModel", "vm_gun"}}));
  EXPECT_EQ(DropError([] { BG_GetWeaponIndexForName("idle_less_mp", CG_RegisterWeapon); }),
            "\x15" "CG_RegisterWeapon: No idle anim specified for [idle_less_mp]");
  files_.Weapon("looping_ads_mp", Primary("looping_ads", ViewModelKeys({{"adsUpAnim", "vm_idle"}})));
  EXPECT_EQ(DropError([] { BG_GetWeaponIndexForName("looping_ads_mp", CG_RegisterWeapon); }),
            "\x15" "CG_RegisterWeapon: ADS anim [vm_idle] cannot be looping");
}

TEST_F(ViewWeapon, TheAnimationFollowsTheWeaponAnimationAndItsToggle) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  cgArray[0].frametime = 16;
  DObj *obj = CG_GetWeaponViewModel(rifle, 0);
  ASSERT_NE(obj, nullptr);
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, CG_VIEWMODEL_IDLE);
  Ps().weapAnim = 13;  // reload
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, 9);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, 9), 1.0f);
  // The same number again changes nothing; the toggle bit plays it anew.
  const float time = XAnimGetTime(obj->animTree, 9);
  CG_UpdateViewWeaponAnim(0);
  EXPECT_GT(XAnimGetTime(obj->animTree, 9), time);
  const float played = XAnimGetTime(obj->animTree, 9);
  Ps().weapAnim = 13 | 0x200;
  CG_UpdateViewWeaponAnim(0);
  EXPECT_LT(XAnimGetTime(obj->animTree, 9), played) << "restarted";
  EXPECT_EQ(cg_weaponInfos[rifle].lastWeapAnim, 13 | 0x200);
  // Past the player states that play: every view model back to its idle.
  Ps().pm_type = 8;
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, CG_VIEWMODEL_IDLE);
}

TEST_F(ViewWeapon, TheSceneGetsTheViewModelOnlyWhenItShows) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  struct row_t {
    const char *what;
    int eFlags, pmType;
    bool drawGun, thirdPerson;
    bool drawn;
  };
  const row_t rows[] = {
      {"first person", 0, 0, true, false, true},
      {"cg_drawGun 0", 0, 0, false, false, false},
      {"on a turret", 0x100, 0, true, false, false},
      {"a spectator", 0, 4, true, false, false},
      {"third person", 0, 0, true, true, false},
  };
  for (const row_t &r : rows) {
    CG_ClearScene(0);
    Ps().eFlags = r.eFlags;
    Ps().pm_type = r.pmType;
    cgArray[0].renderingThirdPerson = r.thirdPerson;
    Dvar_SetBoolByName("cg_drawGun", r.drawGun);
    CG_AddViewWeapon(0);
    bool drawn = false;
    for (const cg_scene_dobj_t &d : Scene().dobjs)
      if (d.obj == CG_GetWeaponViewModel(rifle, 0) && d.entityNum == 1023) drawn = true;
    EXPECT_EQ(drawn, r.drawn) << r.what;
  }
  Dvar_SetBoolByName("cg_drawGun", true);
}

}  // namespace

namespace {

// Frames of 50 ms holding the breath for holdMs, then released: the sounds in order.
std::vector<std::string> BreathSounds(int holdMs, int afterMs = 0) {
  cg_hold_breath_t breath;
  std::vector<std::string> sounds;
  const auto step = [&](bool holding) {
    if (const char *s = CG_HoldBreathStep(breath, holding, 50)) sounds.emplace_back(s);
  };
  for (int t = 0; t < holdMs; t += 50) step(true);
  for (int t = 0; t <= afterMs; t += 50) step(false);
  return sounds;
}

TEST(HoldBreath, BreathSoundsAndTheGaspAfterTheHoldTime) {
  BG_RegisterDvars();
  Dvar_SetFloatByName("player_breath_hold_time", 4.5f);
  Dvar_SetFloatByName("player_breath_snd_delay", 1.0f);
  using V = std::vector<std::string>;
  EXPECT_EQ(BreathSounds(2000), (V{"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathout"}));
  EXPECT_EQ(BreathSounds(500), (V{"weap_sniper_breathin", "weap_sniper_heartbeat"}))
      << "released within the sound delay: no breath-out";
  EXPECT_EQ(BreathSounds(5000), (V{"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathgasp"}))
      << "held past player_breath_hold_time";
  EXPECT_EQ(BreathSounds(0, 500), V{}) << "never held";
  // A new breath soon after the last waits for the delay before its breath-in.
  cg_hold_breath_t breath;
  EXPECT_STREQ(CG_HoldBreathStep(breath, true, 50), "weap_sniper_breathin");
  CG_HoldBreathStep(breath, false, 50);
  EXPECT_EQ(CG_HoldBreathStep(breath, true, 50), nullptr);
  EXPECT_EQ(breath.breathTime, 50);
}

}  // namespace
