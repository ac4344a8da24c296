// The view model: made at registration from the hand and gun models, its animation following the
// predicted player state, and added to the scene only while the view shows it.
#include <climits>

#include "cgame/cg_entities.h"
#include "cgame/cg_events.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_test_aliases.h"
#include "cgame/cg_weapon_fire.h"
#include "ui/ui_public.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "cgame/cg_view.h"
#include "cgame/cg_vision.h"
#include "fixtures/drop_error.h"
#include "fixtures/model_fixture.h"
#include "weapons_support.h"
#include "effects/effects_public.h"
#include "sound/sound_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {

using namespace cgweap;

// Writes an animation that has nothing set but its looping flag and frame count. The count is
// narrowed to 16 bits, so it must not exceed 65535.
void WriteViewAnim(const std::string &name, bool looping, int frames) {
  modelwriter::Anim anim;
  anim.looping = looping;
  anim.frameCount = static_cast<uint16_t>(frames);
  fixtures::WriteAnim(name, anim);
}

// The extra keys are appended after the defaults, so a key given again comes later in the list.
// The notetrack test relies on this: its own reloadAnim has to win over vm_reload.
WeaponKeys ViewModelKeys(const WeaponKeys &extra = {}) {
  WeaponKeys keys = {{"handModel", "vm_hands"}, {"gunModel", "vm_gun"}, {"idleAnim", "vm_idle"},
                     {"fireAnim", "vm_fire"},   {"reloadAnim", "vm_reload"}};
  keys.insert(keys.end(), extra.begin(), extra.end());
  return keys;
}

// Weapons here have real hand and gun models, so registration builds a view model object that the
// tests can inspect. SetUp writes the shared models and animations to the fixture files; Register
// then turns a set of keys into a weapon index.
class ViewWeapon : public WeaponsTest {
 protected:
  void SetUp() override {
    WeaponsTest::SetUp();
    // The object tables are set up once for the process, and a second test must not do it again.
    if (!com_dobjsSetUp) Com_InitDObjs();
    XAnimInitInfoPool();
    // The weapon files' models load as a started client loads them.
    savedModelHook_ = info_assetHooks.registerModel;
    // The hook is a plain function pointer, so the lambda cannot capture anything. The earlier
    // hook is kept in savedModelHook_ and put back last in TearDown.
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
    // Scene entries hold DObj pointers, so the scene is emptied before the base fixture's
    // teardown.
    CG_ClearScene(0);
    WeaponsTest::TearDown();
    info_assetHooks.registerModel = savedModelHook_;
  }
  void *(*savedModelHook_)(const char *) = nullptr;
  // The weapon file has to exist before the lookup, because an unknown name makes the lookup load
  // it and hand it to CG_RegisterWeapon. The index returned is the one used for Give and
  // Ps().weapon.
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
  // A view model's object handle is 1536 plus the weapon index, so each weapon has its own. Its
  // two models are the hands and the gun.
  EXPECT_EQ(obj, Com_GetClientDObj(1536 + rifle, 0));
  EXPECT_EQ(obj->modelCount, 2);
  // Right after registration the idle animation carries the full weight and the others none.
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, CG_VIEWMODEL_IDLE), 1.0f);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, 3), 0.0f);
  CG_ShutdownWeaponDefs();
  EXPECT_EQ(Com_GetClientDObj(1536 + rifle, 0), nullptr) << "the shutdown frees it";
  // The weapon side is set up again, since TearDown expects it to be running.
  CG_SetupWeaponDef();
}

TEST_F(ViewWeapon, BadAnimationsEndTheRegistration) {
  files_.Weapon("idle_less_mp", Primary("idle_less", {{"handModel", "vm_hands"}, {"gunModel", "vm_gun"}}));
  // The expected text is split after "\x15" because the C that follows is a hex digit and would
  // otherwise be read as part of the escape.
  EXPECT_EQ(DropError([] { BG_GetWeaponIndexForName("idle_less_mp", CG_RegisterWeapon); }),
            "\x15" "CG_RegisterWeapon: No idle anim specified for [idle_less_mp]");
  // vm_idle was written as looping, so naming it as the aim-up animation is enough to trigger the
  // second error.
  files_.Weapon("looping_ads_mp", Primary("looping_ads", ViewModelKeys({{"adsUpAnim", "vm_idle"}})));
  EXPECT_EQ(DropError([] { BG_GetWeaponIndexForName("looping_ads_mp", CG_RegisterWeapon); }),
            "\x15" "CG_RegisterWeapon: ADS anim [vm_idle] cannot be looping");
}

TEST_F(ViewWeapon, TheAnimationFollowsTheWeaponAnimationAndItsToggle) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  // Each CG_UpdateViewWeaponAnim call advances the animations by this frame time; with 0 the later
  // comparisons of animation time could not see any progress.
  cgArray[0].frametime = 16;
  DObj *obj = CG_GetWeaponViewModel(rifle, 0);
  ASSERT_NE(obj, nullptr);
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, CG_VIEWMODEL_IDLE);
  // Animation number 13 selects entry 9 of the weapon's animation table. The two numberings
  // differ, so the tests name both.
  Ps().weapAnim = 13;  // reload
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, 9);
  EXPECT_FLOAT_EQ(XAnimGetWeight(obj->animTree, 9), 1.0f);
  // The same number again changes nothing; the toggle bit plays it anew.
  const float time = XAnimGetTime(obj->animTree, 9);
  CG_UpdateViewWeaponAnim(0);
  EXPECT_GT(XAnimGetTime(obj->animTree, 9), time);
  const float played = XAnimGetTime(obj->animTree, 9);
  // The number under the toggle bit 0x200 is still 13. Only the whole value differs from the last
  // one, and that is what makes the animation start over; lastWeapAnim therefore keeps the bit
  // too.
  Ps().weapAnim = 13 | 0x200;
  CG_UpdateViewWeaponAnim(0);
  EXPECT_LT(XAnimGetTime(obj->animTree, 9), played) << "restarted";
  EXPECT_EQ(cg_weaponInfos[rifle].lastWeapAnim, 13 | 0x200);
  // Past the player states that play: every view model back to its idle.
  Ps().pm_type = 8;
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, CG_VIEWMODEL_IDLE);
}

TEST_F(ViewWeapon, AnAnimationOfATinyFrameRatePlaysAtTheLongestLengthsRate) {
  // A fast file's frame rate may be any float: a tiny one gives a length past the int's end.
  const int rifle = Register("vm_rifle_mp", ViewModelKeys({{"reloadTime", "2000"}}));
  Give(rifle);
  Ps().weapon = rifle;
  cgArray[0].frametime = 16;
  DObj *obj = CG_GetWeaponViewModel(rifle, 0);
  ASSERT_NE(obj, nullptr);
  // This is the loaded animation's own record, not a copy, so the frame rate changed here has to
  // be put back at the end.
  XAnimRecord *reload = cg_weaponInfos[rifle].anims->entries[9].parts;
  ASSERT_NE(reload, nullptr);
  const float rate = reload->framerate;
  // At this rate 61 frames would last about 6e31 seconds, far more milliseconds than an int can
  // hold.
  reload->framerate = 1e-30f;
  CG_UpdateViewWeaponAnim(0);
  Ps().weapAnim = 13;  // reload
  CG_UpdateViewWeaponAnim(0);
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, 9);
  // Its length, held at the int's end, against the reload time of 2 s: it plays to its end at once.
  EXPECT_FLOAT_EQ(XAnimGetTime(obj->animTree, 9), 1.0f);
  reload->framerate = rate;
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
  // Each later row changes one condition of the first, so a wrong result points at that condition.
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
    // An entry counts only if it is this rifle's object under entity number 1023, the number the
    // view weapon is added with.
    for (const cg_scene_dobj_t &d : Scene().dobjs)
      if (d.obj == CG_GetWeaponViewModel(rifle, 0) && d.entityNum == 1023) drawn = true;
    EXPECT_EQ(drawn, r.drawn) << r.what;
  }
  Dvar_SetBoolByName("cg_drawGun", true);
}

TEST_F(ViewWeapon, TheRocketAndTheKnifeAttachWhileTheyShow) {
  fixtures::WriteModel("vm_rocket", fixtures::HitGun());
  fixtures::WriteModel("vm_knife", fixtures::HitGun());
  // The times are in seconds in the file: a reload of 3000 ms, with the rocket shown once more
  // than 1000 ms of it have passed.
  const int launcher = Register("vm_launcher_mp", ViewModelKeys({{"rocketModel", "vm_rocket"},
                                                                  {"knifeModel", "vm_knife"},
                                                                  {"reloadTime", "3"},
                                                                  {"reloadShowRocketTime", "1"}}));
  Give(launcher, 1);
  Ps().weapon = launcher;
  cgArray[0].frametime = 16;
  const weapon_def_t *def = BG_GetWeaponDef(launcher);
  ASSERT_NE(def->rocketModel, nullptr);
  // The object is fetched anew after every update, because attaching or detaching a model may
  // rebuild it and an older pointer would be stale. A missing object gives -1, which no
  // expectation matches.
  const auto models = [&] {
    CG_UpdateViewWeaponAnim(0);
    const DObj *obj = CG_GetWeaponViewModel(launcher, 0);
    return obj ? static_cast<int>(obj->modelCount) : -1;
  };
  // Three models: hands, gun and rocket.
  EXPECT_EQ(models(), 3) << "a loaded rocket shows";
  EXPECT_EQ(cg_weaponInfos[launcher].rocketModel, def->rocketModel);
  Ps().ammoclip[def->clipIndex] = 0;
  EXPECT_EQ(models(), 2) << "fired: gone";
  // Reloading: it shows again once more of the reload has passed than its show time.
  Ps().weaponstate = 7;
  // weaponTime counts down. With 2500 ms left only 500 of the 3000 have passed, short of 1000;
  // with 1500 left, 1500 have passed and the rocket is back.
  Ps().weaponTime = 2500;
  EXPECT_EQ(models(), 2) << "early in the reload";
  Ps().weaponTime = 1500;
  EXPECT_EQ(models(), 3) << "late in the reload";
  Ps().weaponstate = 0;
  Ps().ammoclip[def->clipIndex] = 1;
  // The knife comes on top of the loaded rocket and makes four models. When the animation number
  // leaves 8 it is detached again and its pointer is null.
  Ps().weapAnim = 8;  // melee
  EXPECT_EQ(models(), 4) << "the knife in hand while meleeing";
  Ps().weapAnim = 0;
  EXPECT_EQ(models(), 3);
  EXPECT_EQ(cg_weaponInfos[launcher].knifeModel, nullptr);
  // Another gun variant in the player state rebuilds the instance only with a gun of that variant.
  Ps().weaponModels[launcher] = 1;
  const DObj *before = CG_GetWeaponViewModel(launcher, 0);
  CG_UpdateWeaponModelVariants(0, Ps());
  // The unchanged pointer shows that nothing was rebuilt, and modelVariant stays 0 because the
  // requested variant was not taken up.
  EXPECT_EQ(CG_GetWeaponViewModel(launcher, 0), before) << "no second gun model";
  EXPECT_EQ(cg_weaponInfos[launcher].modelVariant, 0);
}

TEST_F(ViewWeapon, VisionEffectsComeFromTheSetInUse) {
  CG_RegisterNightVisionDvars();
  const int savedState = clientUIActives[0].connectionState;
  // cg_views is global, so the whole view state is copied here and restored at the end; later
  // tests would otherwise inherit the film and glow settings.
  const cg_view_state_t savedView = cg_views[0];
  // Night vision counts as on only with the connection state at 10. The check with state 5 further
  // down turns it off although the weapon flag is set.
  clientUIActives[0].connectionState = 10;
  cgame_glob_t &cg = cgArray[0];
  // Only the night set is given a blend type. The plain set stays as it was, so the second row has
  // no set to take its effects from.
  cg.visionBlend[CG_VISION_NIGHT].type = 1;
  cg.visionCurrent[CG_VISION_NIGHT].filmEnable = true;
  cg.visionCurrent[CG_VISION_NIGHT].filmContrast = 1.5f;
  cg.visionCurrent[CG_VISION_NIGHT].filmDarkTint[1] = 0.7f;
  cg.visionCurrent[CG_VISION_NIGHT].glow = true;
  cg.visionCurrent[CG_VISION_NIGHT].glowBloomCutoff = 0.4f;
  cg.visionCurrent[CG_VISION_NIGHT].reviveFXEnable = true;
  cg.visionCurrent[CG_VISION_NIGHT].reviveFXContrastEdge = 1.25f;
  cg.visionCurrent[CG_VISION_NIGHT].reviveFXLightTintCenter[2] = 0.3f;
  cg.visionCurrent[CG_VISION_NIGHT].reviveFXBlurRadiusEdge = 4.0f;
  cg_views[0].def.film.enabled = true;
  struct row_t {
    const char *what;
    int weapFlags;
    bool disabled;
    bool film;
  };
  // The enabled row comes first on purpose: the two after it must actively switch film, glow and
  // revive off, or the values of the first row would still stand.
  const row_t rows[] = {
      {"night vision on: its set", 0x40, false, true},
      {"night vision off: the plain set is not loaded", 0, false, false},
      {"night vision's effects disabled", 0x40, true, false},
  };
  for (const row_t &r : rows) {
    Ps().weapFlags = r.weapFlags;
    Dvar_SetBoolByName("nightVisionDisableEffects", r.disabled);
    CG_UpdateVisionEffects(0);
    const gfx_view_def_t &def = cg_views[0].def;
    EXPECT_EQ(def.film.enabled, r.film) << r.what;
    EXPECT_EQ(def.glow.enabled, r.film) << r.what;
    EXPECT_EQ(def.revive.enabled, r.film) << r.what;
    EXPECT_EQ(def.revive.clientDriven, r.film) << r.what;
    if (r.film) {
      EXPECT_FLOAT_EQ(def.revive.edge.contrast, 1.25f);
      EXPECT_FLOAT_EQ(def.revive.center.lightTint[2], 0.3f);
      EXPECT_FLOAT_EQ(def.revive.blurRadius, 4.0f);
      EXPECT_FLOAT_EQ(def.film.contrast, 1.5f);
      EXPECT_FLOAT_EQ(def.film.darkTint[1], 0.7f);
      EXPECT_FLOAT_EQ(def.glow.bloomCutoff, 0.4f);
    }
  }
  // No world is loaded: no sun, so no glare.
  cg_views[0].def.glare.intensity = 1.0f;
  CG_UpdateVisionEffects(0);
  EXPECT_FLOAT_EQ(cg_views[0].def.glare.intensity, 0.0f);
  EXPECT_FLOAT_EQ(cg_views[0].def.glare.screenX, 0.5f);
  Ps().weapFlags = 0x40;
  clientUIActives[0].connectionState = 5;
  EXPECT_FALSE(CG_IsNightVisionOn(0)) << "not while the client is not active";
  Dvar_SetBoolByName("nightVisionDisableEffects", false);
  clientUIActives[0].connectionState = savedState;
  cg_views[0] = savedView;
}

TEST_F(ViewWeapon, TheLocalPlayerAndTheGuidedSight) {
  snap_.ps.clientNum = 3;
  // Either flag makes the snapshot's client number count as the local player: 0x4 while playing
  // and 0x2 while following. With neither, even the matching number 3 is refused.
  snap_.ps.otherFlags = 0x4;
  EXPECT_TRUE(CG_IsLocalPlayerEntity(0, 3));
  EXPECT_FALSE(CG_IsLocalPlayerEntity(0, 4));
  snap_.ps.otherFlags = 0x2;
  EXPECT_TRUE(CG_IsLocalPlayerEntity(0, 3)) << "following";
  snap_.ps.otherFlags = 0;
  EXPECT_FALSE(CG_IsLocalPlayerEntity(0, 3)) << "neither playing nor following";
  cgArray[0].nextSnap = nullptr;
  EXPECT_FALSE(CG_IsLocalPlayerEntity(0, 3)) << "no snapshot yet";
  // The snapshot pointer is put back before the second half, which goes on to read the player
  // state.
  cgArray[0].nextSnap = &snap_;

  const int guided = Register("vm_guided_mp", ViewModelKeys({{"adsOverlayInterface", "Javelin"}}));
  const int plain = Register("vm_plain_sight_mp", ViewModelKeys());
  ASSERT_EQ(BG_GetWeaponDef(guided)->adsOverlayInterface, 1);
  struct row_t {
    int weapon;
    float fraction;
    bool active;
  };
  // The sight counts only when it is fully up: 0.9 is not enough for the guided weapon, and 1.0
  // does nothing for a weapon without the overlay.
  for (const row_t &r : {row_t{guided, 1.0f, true}, row_t{guided, 0.9f, false}, row_t{plain, 1.0f, false}}) {
    Ps().weapon = r.weapon;
    Ps().fWeaponPosFrac = r.fraction;
    EXPECT_EQ(CG_IsJavelinAdsActive(0), r.active) << r.weapon << " at " << r.fraction;
  }
}

// The shock's time left for the sway is figured in 64 bits: a cg_shellshock line may give any
// duration, and a negative one less the time wrapped round to a shock still running.
TEST_F(ViewWeapon, TheSwayIsLargerOnlyWhileAShockRuns) {
  const int rifle = Register("vm_sway_mp", ViewModelKeys({{"swayMaxAngle", "30"},
                                                          {"swayLerpSpeed", "6"},
                                                          {"swayYawScale", "1"},
                                                          {"swayHorizScale", "1"},
                                                          {"swayShellShockScale", "3"}}));
  Give(rifle);
  Ps().weapon = rifle;
  cgArray[0].frametime = 16;
  shellshock_params_t params{};
  cgArray[0].shellshockParams = &params;
  // By time 6000 the shock is 1000 ms old. A duration of 10000 leaves 9000 ms and 500 ended 500 ms
  // ago. INT_MIN less 1000 would wrap to 2,147,482,648 in 32 bits and look like a very long shock.
  cgArray[0].shellshockStartTime = 5000;
  cgArray[0].time = 6000;
  // The sway carries over from frame to frame, so each call resets it and makes the same 2 degree
  // turn. That makes the results comparable with exact equality.
  const auto swayWith = [&](int duration) {
    cg_viewWeapons[0] = cg_view_weapon_t{};
    Ps().viewangles[1] = 2.0f;
    cgArray[0].shellshockDuration = duration;
    CG_AddViewWeapon(0);
    return cg_viewWeapons[0].motion.swayAngles[1];
  };
  const float calm = swayWith(0);
  const float shocked = swayWith(10000);
  ASSERT_NE(calm, 0.0f);
  ASSERT_GT(std::fabs(shocked), std::fabs(calm) * 2.0f);
  EXPECT_EQ(swayWith(INT_MAX), shocked);
  EXPECT_EQ(swayWith(500), calm);
  EXPECT_EQ(swayWith(INT_MIN), calm);
  // The parameters are a local of this test, so the global pointer to them must be cleared before
  // it returns.
  cgArray[0].shellshockParams = nullptr;
  cgArray[0].shellshockStartTime = cgArray[0].shellshockDuration = 0;
  Ps().viewangles[1] = 0.0f;
  cg_viewWeapons[0] = cg_view_weapon_t{};
}

TEST_F(ViewWeapon, ThePlacementFollowsTheViewAndTheGunDvars) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  cgArray[0].frametime = 16;
  for (const char *name : {"cg_gun_x", "cg_gun_y", "cg_gun_z"})
    if (!Dvar_FindVar(name)) Dvar_RegisterFloat(name, 0.0f, -1000.0f, 1000.0f, DVAR_CHEAT, "");
  cg_view_state_t &view = cg_views[0];
  const cg_view_state_t savedView = view;
  // With the eye at 100, 0, 50 and identity axes, cg_gun_x 3 and cg_gun_z -2 give an expected
  // placement of 103, 0, 48.
  view.def.vieworg[0] = 100.0f;
  view.def.vieworg[2] = 50.0f;
  for (int i = 0; i < 3; ++i) view.def.viewaxis[i][i] = 1.0f;
  Dvar_SetFloatByName("cg_gun_x", 3.0f);
  Dvar_SetFloatByName("cg_gun_z", -2.0f);
  CG_ClearScene(0);
  CG_AddViewWeapon(0);
  const cg_view_weapon_t &vw = cg_viewWeapons[0];
  EXPECT_NEAR(vw.origin[0], 103.0f, 1e-4f);
  EXPECT_NEAR(vw.origin[1], 0.0f, 1e-4f);
  EXPECT_NEAR(vw.origin[2], 48.0f, 1e-4f);
  const cg_scene_dobj_t *entry = nullptr;
  for (const cg_scene_dobj_t &d : Scene().dobjs)
    if (d.entityNum == 1023) entry = &d;
  ASSERT_NE(entry, nullptr);
  EXPECT_NEAR(entry->origin[0], 103.0f, 1e-4f) << "the scene gets the placement";
  EXPECT_NEAR(entry->origin[2], 48.0f, 1e-4f);
  // Crouched, the stance offsets move the gun along the view's axes.
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(rifle));
  // The definition belongs to the registry, so a full copy is kept and written back once the
  // stance offsets have been tried.
  const weapon_def_t savedDef = *def;
  def->duckedOfsR = 2.0f;
  def->duckedOfsU = 1.0f;
  // The rate is high enough for one 16 ms frame to cover the whole distance (1000 * 0.016 = 16,
  // more than the full way). The gun therefore moves 2 to the side and from 48 up to 49 in a
  // single call.
  def->posMoveRate = 1000.0f;
  Ps().viewHeightTarget = 40;
  CG_AddViewWeapon(0);
  EXPECT_NEAR(vw.origin[1], 2.0f, 1e-4f);
  EXPECT_NEAR(vw.origin[2], 49.0f, 1e-4f);
  *def = savedDef;
  Ps().viewHeightTarget = 0;
  // The offset is kept between frames and would take time to decay, so it is cleared by hand
  // before the next checks.
  memset(cg_viewWeapons[0].movementOffset, 0, sizeof(cg_viewWeapons[0].movementOffset));
  // Not aimed: bullets leave along the view.
  Ps().viewangles[0] = 10.0f;
  Ps().viewangles[1] = 20.0f;
  CG_AddViewWeapon(0);
  EXPECT_FLOAT_EQ(vw.bulletAngles[0], 10.0f);
  EXPECT_FLOAT_EQ(vw.bulletAngles[1], 20.0f);
  EXPECT_FLOAT_EQ(vw.adsOffset[0], 0.0f);
  // Without a weapon nothing is placed, the bullets follow the view.
  Ps().weapon = 0;
  Ps().viewangles[1] = 30.0f;
  CG_AddViewWeapon(0);
  EXPECT_FLOAT_EQ(vw.bulletAngles[1], 30.0f);
  Dvar_SetFloatByName("cg_gun_x", 0.0f);
  Dvar_SetFloatByName("cg_gun_z", 0.0f);
  view = savedView;
}

TEST_F(ViewWeapon, ACameraTagOnTheViewModelBecomesTheFirstPersonView) {
  // The tag sits 10 ahead and 5 above the gun's root, turned 90 degrees to the left.
  modelwriter::Model gun = fixtures::BoneChain(1, 1, "vm_camera_gun_lod0");
  gun.bones[1].name = "tag_camera";
  // The rotation is a quaternion packed with 32767 as one: 23170 / 32767 is about 0.7071, the sine
  // of 45 degrees, which is the half angle of a 90 degree turn about z.
  gun.bones[1].offset = {10, 0, 5};
  gun.bones[1].rotation = {0, 0, 23170};
  fixtures::WriteModel("vm_camera_gun", gun);
  const int camera =
      Register("vm_camera_mp", {{"handModel", "vm_hands"}, {"gunModel", "vm_camera_gun"}, {"idleAnim", "vm_idle"}});
  const int plain = Register("vm_plain_mp", ViewModelKeys());
  ASSERT_NE(CG_GetWeaponViewModel(camera, 0), nullptr);
  ASSERT_NE(CG_GetWeaponViewModel(plain, 0), nullptr);
  struct row_t {
    const char *what;
    int pmType, eFlags;
    int weapon;  // 0: the camera gun
    bool moves;
  };
  const row_t rows[] = {
      {"on foot", 0, 0, 0, true},
      {"pm_type 2", 2, 0, 0, false},
      {"pm_type 3", 3, 0, 0, false},
      {"in a vehicle", 0, EF_VEHICLE, 0, false},
      {"on a turret", 0, 0x100, 0, false},
      {"a view model without the tag", 0, 0, plain, false},
  };
  const cg_view_state_t savedView = cg_views[0];
  // Computes one complete view from a clean start. The view and frame state are reset so nothing
  // carries over between rows, no entity locks the view or drives a kill cam, and a new skeleton
  // frame makes the tag be read again for the weapon now in hand.
  const auto viewOf = [&](const row_t &row, int weapon, float *origin, float *angles) {
    CG_ClearView(0);
    cgFrameArray[0] = cg_frame_state_t{};
    Ps().weapon = weapon;
    Ps().pm_type = row.pmType;
    Ps().eFlags = row.eFlags;
    Ps().viewlocked_entNum = ENTITYNUM_NONE;
    Ps().killCamEntity = ENTITYNUM_NONE;
    Vec3Set(Ps().origin, 100, 200, 0);
    Vec3Set(Ps().viewangles, 0, 90, 0);
    Ps().viewHeightCurrent = 60.0f;
    CG_StartSkeletonFrame(0);
    CG_CalcViewValues(0);
    Vec3Copy(cg_views[0].def.vieworg, origin);
    Vec3Copy(cg_views[0].refdefViewAngles, angles);
  };
  for (const row_t &row : rows) {
    float baseOrigin[3], baseAngles[3], origin[3], angles[3];
    // The plain gun under the same flags gives the reference view. What differs in the second call
    // is then due to the camera tag alone, whatever else the flags do to the view.
    viewOf(row, plain, baseOrigin, baseAngles);
    viewOf(row, row.weapon ? row.weapon : camera, origin, angles);
    // Looking along +y: the tag lies 10 further along y and 5 higher, and looks along -x.
    const float expected[3] = {baseOrigin[0], baseOrigin[1] + (row.moves ? 10.0f : 0.0f),
                               baseOrigin[2] + (row.moves ? 5.0f : 0.0f)};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[k], expected[k], 1e-3f) << row.what << " " << k;
    // The base yaw of 90 plus the tag's 90 lands on 180, right where angles wrap, so the
    // difference is wrapped before it is compared.
    EXPECT_NEAR(AngleWrap180(angles[1] - baseAngles[1]), row.moves ? 90.0f : 0.0f, 1e-2f) << row.what;
    EXPECT_NEAR(angles[0], baseAngles[0], 1e-2f) << row.what;
    if (row.moves) {
      // The view weapon was placed at the view the tag was read from.
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(cg_viewWeapons[0].origin[k], baseOrigin[k], 1e-3f) << row.what;
      EXPECT_NEAR(cg_views[0].def.viewaxis[0][0], -1.0f, 1e-3f) << "the axis is the tag's";
    }
  }
  cg_views[0] = savedView;
}

TEST_F(ViewWeapon, MuzzleFlashesPlayOnceOnTheViewOrWorldModel) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  Ps().clientNum = 0;
  snap_.ps.clientNum = 0;
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  // Two distinct addresses are enough to tell the flashes apart, because the last effect is
  // compared only by pointer.
  static int viewFlash, worldFlash;
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(rifle));
  def->viewFlashEffect = reinterpret_cast<fx_t *>(&viewFlash);
  def->worldFlashEffect = reinterpret_cast<fx_t *>(&worldFlash);
  centity_t *own = CG_GetClientEntity(0, 0);
  ASSERT_NE(own, nullptr);
  own->nextState.number = 0;
  // The view weapon: the fired flag plays the view flash on the view model once.
  own->flags |= 0x4;
  int count = cg_leastFxOnTagCount;
  CG_AddViewWeapon(0);
  EXPECT_EQ(cg_leastFxOnTagCount, count + 1);
  EXPECT_EQ(cg_leastFxOnTagLast.effect, &viewFlash);
  // The view flash is bound to the view model's object handle, 1536 plus the weapon, and not to
  // the player's entity number. The world flash further down uses the entity number 5.
  EXPECT_EQ(cg_leastFxOnTagLast.entity, 1536 + rifle);
  EXPECT_EQ(own->flags & 0x4, 0u);
  CG_AddViewWeapon(0);
  EXPECT_EQ(cg_leastFxOnTagCount, count + 1) << "once per shot";
  // With the gun hidden the flag is still used up, but nothing plays.
  Dvar_SetBoolByName("cg_drawGun", false);
  // If the flag stayed set while the gun is hidden, the old shot would flash as soon as the gun
  // was drawn again.
  own->flags |= 0x4;
  count = cg_leastFxOnTagCount;
  CG_AddViewWeapon(0);
  EXPECT_EQ(cg_leastFxOnTagCount, count);
  EXPECT_EQ(own->flags & 0x4, 0u);
  Dvar_SetBoolByName("cg_drawGun", true);
  // Another player's shot plays the world flash on that player.
  centity_t *other = CG_GetClientEntity(0, 5);
  ASSERT_NE(other, nullptr);
  other->nextState.number = 5;
  other->nextState.weapon = rifle;
  other->flags |= 0x4;
  count = cg_leastFxOnTagCount;
  // The call is made without a player state, as for a player seen in the world.
  CG_AddPlayerWeapon(nullptr, 0, other, true);
  EXPECT_EQ(cg_leastFxOnTagCount, count + 1);
  EXPECT_EQ(cg_leastFxOnTagLast.effect, &worldFlash);
  EXPECT_EQ(cg_leastFxOnTagLast.entity, 5);
  EXPECT_EQ(other->flags & 0x4, 0u);
  // The own player's entity seen from outside the view weapon is the view's business: untouched.
  own->flags |= 0x4;
  own->nextState.weapon = rifle;
  count = cg_leastFxOnTagCount;
  // Were the flag cleared here, CG_AddViewWeapon would have nothing left to play for the own
  // player's shot.
  CG_AddPlayerWeapon(nullptr, 0, own, true);
  EXPECT_EQ(cg_leastFxOnTagCount, count);
  EXPECT_NE(own->flags & 0x4, 0u);
  own->flags = 0;
  other->flags = 0;
  other->nextState = entity_state_t{};
  def->viewFlashEffect = def->worldFlashEffect = nullptr;
}

}  // namespace

namespace {

// Gives the three ducked offsets different values, so a mixed-up axis would show in the results.
// clipIndex -1 means no clip, and the prone rate is five times the standard one so the rows can
// tell which rate was used.
weapon_def_t OffsetWeapon() {
  weapon_def_t def{};
  def.clipIndex = -1;
  def.posMoveRate = 1.0f;
  def.posProneMoveRate = 5.0f;
  def.duckedOfsF = 1.0f;
  def.duckedOfsR = 2.0f;
  def.duckedOfsU = 3.0f;
  def.standMoveF = 4.0f;
  def.standMoveU = -2.0f;
  def.standMoveMinSpeed = 0.0f;
  return def;
}

// The movement offset after frames of frameMs from rest, at the aim fraction.
struct offset_row_t {
  // The stored offset is what the function carries from frame to frame; out is that offset after
  // the aim fraction has reduced it. The two are listed separately because aiming must not change
  // the stored value.
  const char *what;
  int viewHeightTarget;
  float viewHeightCurrent;
  int weaponstate;
  float speed;
  float aimFraction;
  int frames, frameMs;
  float posMoveRate;
  float stored[3];
  float out[3];
};

TEST(ViewWeaponOffset, MovementAndStanceOffsetsTowardTheirTargets) {
  if (!Dvar_FindVar("cg_gun_ofs_f")) Dvar_RegisterFloat("cg_gun_ofs_f", 0.0f, -1000.0f, 1000.0f, DVAR_CHEAT, "");
  Dvar_SetFloatByName("cg_gun_ofs_f", 0.5f);
  // Crouched, the forward target is 1 + 0.5 from the dvar = 1.5. One 100 ms step at rate 1 covers
  // a tenth, 0.15, and at the prone rate 5 a half, 0.75. Aim fraction 0.25 leaves 1 - 2 * 0.25 =
  // 0.5 of it. A speed of 100 out of 200 gives half of standMoveF and standMoveU: 2 and -1.
  const offset_row_t rows[] = {
      {"standing still stays", 60, 60.0f, 0, 0.0f, 0.0f, 10, 16, 1.0f, {0, 0, 0}, {0, 0, 0}},
      {"crouched reaches the ducked offsets plus cg_gun_ofs", 40, 40.0f, 0, 0.0f, 0.0f, 1, 100, 100.0f,
       {1.5f, 2, 3}, {1.5f, 2, 3}},
      {"one step is the rate times the distance", 40, 40.0f, 0, 0.0f, 0.0f, 1, 100, 1.0f,
       {0.15f, 0.2f, 0.3f}, {0.15f, 0.2f, 0.3f}},
      {"lying down the prone rate", 40, 11.0f, 0, 0.0f, 0.0f, 1, 100, 1.0f,
       {0.75f, 1.0f, 1.5f}, {0.75f, 1.0f, 1.5f}},
      {"aim fraction 0.25 counts half", 40, 40.0f, 0, 0.0f, 0.25f, 1, 100, 100.0f,
       {1.5f, 2, 3}, {0.75f, 1, 1.5f}},
      {"aim fraction 0.5 not at all", 40, 40.0f, 0, 0.0f, 0.5f, 1, 100, 100.0f, {1.5f, 2, 3}, {0, 0, 0}},
      {"aim fraction 0.8 not at all", 40, 40.0f, 0, 0.0f, 0.8f, 1, 100, 100.0f, {1.5f, 2, 3}, {0, 0, 0}},
      {"half the player's speed moves half", 60, 60.0f, 0, 100.0f, 0.0f, 1, 100, 100.0f,
       {2, 0, -1}, {2, 0, -1}},
      {"reloading does not move", 60, 60.0f, 7, 100.0f, 0.0f, 1, 100, 100.0f, {0, 0, 0}, {0, 0, 0}},
  };
  for (const offset_row_t &r : rows) {
    weapon_def_t def = OffsetWeapon();
    def.posMoveRate = r.posMoveRate;
    player_state_t ps{};
    ps.viewHeightTarget = r.viewHeightTarget;
    ps.viewHeightCurrent = r.viewHeightCurrent;
    ps.weaponstate = r.weaponstate;
    ps.speed = 200;
    ps.fWeaponPosFrac = r.aimFraction;
    float stored[3] = {0, 0, 0}, out[3] = {0, 0, 0};
    // stored is passed back in on every frame, so a row with several frames tests the accumulated
    // movement and not just one step.
    for (int f = 0; f < r.frames; ++f) CG_CalcWeaponMovementOffset(ps, &def, r.speed, r.frameMs, stored, out);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(stored[i], r.stored[i], 1e-4f) << r.what << " stored " << i;
      EXPECT_NEAR(out[i], r.out[i], 1e-4f) << r.what << " out " << i;
    }
  }
  // The dvar outlives the test, so it goes back to 0.
  Dvar_SetFloatByName("cg_gun_ofs_f", 0.0f);
}

TEST(ViewWeaponOffset, TheRocketShowsFromItsTimeInAReloadWhateverTheFilesTimes) {
  weapon_def_t def{};
  // The model only has to be non-null here. With no clip to hold a loaded round, the reload times
  // alone decide.
  def.rocketModel = reinterpret_cast<XModel *>(&def);
  def.clipIndex = -1;
  player_state_t ps{};
  ps.weaponstate = 7;
  ps.weaponTime = 100;
  struct row_t {
    int reloadTime, showTime;
    bool shows;
  };
  // With 100 ms left, 900 of 1000 ms have passed: more than 500, less than 950. INT_MIN less 100
  // would wrap to 2,147,483,548 in 32 bits and show the rocket; INT_MAX less 100 is still more
  // than INT_MAX - 200.
  for (const row_t &r : {row_t{1000, 500, true}, row_t{1000, 950, false}, row_t{INT_MIN, 0, false},
                         row_t{INT_MAX, INT_MAX - 200, true}}) {
    def.reloadTime = r.reloadTime;
    def.reloadShowRocketTime = r.showTime;
    EXPECT_EQ(CG_IsRocketVisible(ps, &def), r.shows) << r.reloadTime << " " << r.showTime;
  }
}

TEST(ViewWeaponOffset, LandingDipAndShellshockSway) {
  struct dip_t {
    int d;
    float expected;
  };
  // The dip grows evenly for 150 ms to a quarter of the -12 given, which is -3, and then returns
  // to 0 over the next 300 ms. So 60 ms gives -3 * 60 / 150 = -1.2, and 300 ms is halfway back at
  // -1.5. Times before the landing give 0.
  for (const dip_t &r : {dip_t{-5, 0.0f}, dip_t{0, 0.0f}, dip_t{60, -1.2f}, dip_t{150, -3.0f}, dip_t{300, -1.5f},
                         dip_t{450, 0.0f}, dip_t{2000, 0.0f}})
    EXPECT_NEAR(CG_WeaponLandingDip(r.d, -12.0f), r.expected, 1e-5f) << r.d;
  EXPECT_FLOAT_EQ(CG_WeaponSwayShockScale(0, 500, 3.0f), 1.0f) << "no shock left";
  EXPECT_FLOAT_EQ(CG_WeaponSwayShockScale(800, 500, 3.0f), 3.0f) << "more than the fade left";
  // Halfway through the fade the scale lies midway between 1 and 3.
  EXPECT_FLOAT_EQ(CG_WeaponSwayShockScale(250, 500, 3.0f), 2.0f) << "half the fade: halfway, smoothly";
  EXPECT_FLOAT_EQ(CG_WeaponSwayShockScale(250, 0, 3.0f), 3.0f) << "no fade time";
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
  // 2000 ms exceeds the 1 s sound delay but not the 4.5 s hold time, so an ordinary breath-out
  // follows. 500 ms is within the delay and ends silently, while 5000 ms is past the hold time and
  // ends in the gasp.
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
  // The new breath is already being counted, one frame of 50 ms, although its breath-in sound has
  // not been played yet.
  EXPECT_EQ(breath.breathTime, 50);
}

TEST(HoldBreath, ABreathHeldOverAFrameOfTheIntsGreatestEndsInTheGasp) {
  BG_RegisterDvars();
  Dvar_SetFloatByName("player_breath_hold_time", 4.5f);
  Dvar_SetFloatByName("player_breath_snd_delay", 1.0f);
  cg_hold_breath_t breath;
  std::vector<std::string> sounds;
  // After two frames the count is near 100 ms; adding INT_MAX to it without a limit would
  // overflow, and the breath could seem shorter than the hold time. The gasp at the end shows that
  // the count stayed high.
  for (int frame : {50, 50, INT_MAX, INT_MAX})
    if (const char *s = CG_HoldBreathStep(breath, true, frame)) sounds.emplace_back(s);
  if (const char *s = CG_HoldBreathStep(breath, false, INT_MAX)) sounds.emplace_back(s);
  EXPECT_EQ(sounds,
            (std::vector<std::string>{"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathgasp"}));
  // -1 means that no breath is being held.
  EXPECT_EQ(breath.breathTime, -1);
}

}  // namespace

namespace {

TEST(SunGlare, TheSunsPlaceOnTheScreenAndItsStrength) {
  // Row 0 is forward, row 1 left and row 2 up, so a sun direction's components can be read
  // directly as those three amounts.
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  struct row_t {
    const char *what;
    float sun[3];
    float x, y, intensity;
  };
  // To the left, 0.8 / 0.6 is 1.333 and the place is 0.5 * (1 - 0.667) = 0.167 across the screen.
  // The strength rises from 0 at a forward part of 0.3 to 1 at 1.0: 0.6 gives 0.3 / 0.7 = 0.43,
  // and 0.2 gives none. A sun behind or square to the view is put in the middle.
  const row_t rows[] = {
      {"straight ahead", {1, 0, 0}, 0.5f, 0.5f, 1.0f},
      {"ahead and to the left", {0.6f, 0.8f, 0}, 0.5f * (1.0f - 0.5f * 0.8f / 0.6f), 0.5f, 0.3f * 1.4285715f},
      {"ahead and above", {0.6f, 0, 0.8f}, 0.5f, 0.5f * (1.0f - 0.5f * 0.8f / 0.6f), 0.3f * 1.4285715f},
      {"far to the right: placed, but no glare", {0.2f, -0.9798f, 0}, 0.5f * (1.0f + 0.5f * 0.9798f / 0.2f), 0.5f, 0.0f},
      {"behind", {-1, 0, 0}, 0.5f, 0.5f, 0.0f},
      {"square to the view", {0, 0, 1}, 0.5f, 0.5f, 0.0f},
  };
  for (const row_t &r : rows) {
    gfx_glare_def_t glare{};
    CG_CalcSunGlare(r.sun, axis, 1.0f, 1.0f, &glare);
    EXPECT_NEAR(glare.screenX, r.x, 1e-4f) << r.what;
    EXPECT_NEAR(glare.screenY, r.y, 1e-4f) << r.what;
    EXPECT_NEAR(glare.intensity, r.intensity, 1e-4f) << r.what;
    EXPECT_FLOAT_EQ(glare.spreadX, 0.25f) << r.what;
    EXPECT_FLOAT_EQ(glare.spreadY, 0.25f) << r.what;
  }
  // A narrower view puts the same sun further out.
  gfx_glare_def_t narrow{};
  const float left[3] = {0.6f, 0.8f, 0};
  // Halving the horizontal extent doubles the offset: 0.5 * (1 - 1.333) = -0.167. The position is
  // not held to the screen and may lie beyond its edge.
  CG_CalcSunGlare(left, axis, 0.5f, 1.0f, &narrow);
  EXPECT_NEAR(narrow.screenX, 0.5f * (1.0f - 0.8f / 0.6f), 1e-4f);
}

TEST_F(ViewWeapon, TheViewModelsFocusMovesTowardTheWeaponsAsTheSightsComeUp) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  // The player state gives 2 to 8 and the weapon 10 to 20, mixed by the aim fraction. Half up
  // gives 2 + 0.5 * 8 = 6 and 8 + 0.5 * 12 = 14.
  Ps().dofViewmodelStart = 2.0f;
  Ps().dofViewmodelEnd = 8.0f;
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(rifle));
  def->adsDofStart = 10.0f;
  def->adsDofEnd = 20.0f;
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  const cg_view_state_t savedView = cg_views[0];
  struct row_t {
    const char *what;
    float fraction;
    bool drawGun, thirdPerson;
    float start, end;
  };
  const row_t rows[] = {
      {"from the hip", 0.0f, true, false, 2.0f, 8.0f},
      {"half up", 0.5f, true, false, 6.0f, 14.0f},
      {"in the sights", 1.0f, true, false, 10.0f, 20.0f},
      {"the gun hidden: cleared", 0.5f, false, false, 0.0f, 0.0f},
      {"third person: cleared", 0.5f, true, true, 0.0f, 0.0f},
  };
  for (const row_t &r : rows) {
    // No row expects 99, so the two cleared rows prove that zeros are written when the gun is not
    // shown.
    cg_views[0].def.dof.viewModelStart = cg_views[0].def.dof.viewModelEnd = 99.0f;
    Ps().fWeaponPosFrac = r.fraction;
    Dvar_SetBoolByName("cg_drawGun", r.drawGun);
    cgArray[0].renderingThirdPerson = r.thirdPerson;
    CG_AddViewWeapon(0);
    EXPECT_FLOAT_EQ(cg_views[0].def.dof.viewModelStart, r.start) << r.what;
    EXPECT_FLOAT_EQ(cg_views[0].def.dof.viewModelEnd, r.end) << r.what;
  }
  Dvar_SetBoolByName("cg_drawGun", true);
  cg_views[0] = savedView;
}

TEST_F(ViewWeapon, TheLaserSightLeavesTheFlashTagWhenForcedOrInNightVision) {
  modelwriter::Model gun = fixtures::BoneChain(1, 1, "vm_laser_gun_lod0");
  gun.bones[1].name = "tag_flash";
  // The tag lies 10 ahead of its parent bone, which puts the beam's start in front of the eye at x
  // = 100.
  gun.bones[1].offset = {10, 0, 0};
  fixtures::WriteModel("vm_laser_gun", gun);
  const int rifle = Register("vm_laser_mp", {{"handModel", "vm_hands"}, {"gunModel", "vm_laser_gun"},
                                             {"idleAnim", "vm_idle"}, {"laserSightDuringNightvision", "1"}});
  const int plain = Register("vm_rifle_mp", ViewModelKeys());
  ASSERT_EQ(BG_GetWeaponDef(rifle)->laserSightDuringNightvision, 1);
  // The beam is traced through a world.
  fixtures::WriteMap("maps/mp/vm_laser.d3dbsp", fixtures::SmallWorld());
  uint32_t checksum = 0;
  // The map file is loaded before the collision world is built from it, and the end of the test
  // undoes the two in reverse.
  Com_LoadBsp("maps/mp/vm_laser.d3dbsp");
  CM_LoadMap("maps/mp/vm_laser.d3dbsp", &checksum);
  CM_InitThreadData();
  Give(rifle);
  Give(plain);
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  if (!Dvar_FindVar("cg_laserForceOn")) Dvar_RegisterBool("cg_laserForceOn", false, DVAR_CHEAT, "Laser force on");
  CG_RegisterNightVisionDvars();
  const int savedState = clientUIActives[0].connectionState;
  const cg_view_state_t savedView = cg_views[0];
  clientUIActives[0].connectionState = 10;
  cg_view_state_t &view = cg_views[0];
  view.def.vieworg[0] = 100.0f;
  view.def.vieworg[2] = 50.0f;
  for (int i = 0; i < 3; ++i) view.def.viewaxis[i][i] = 1.0f;
  struct row_t {
    const char *what;
    int weapon;
    bool forced, nightVision, drawGun;
    int beams;
  };
  // A beam needs three things at once: a reason (forced, or night vision with a weapon that has
  // the key), a tag on the gun to start from, and a gun that is drawn. Each row without a beam
  // lacks one of them.
  const row_t rows[] = {
      {"forced on", plain, true, false, true, 0},  // no laser or flash tag on its gun
      {"forced on, a flash tag", rifle, true, false, true, 1},
      {"night vision with a weapon that lases in it", rifle, false, true, true, 1},
      {"night vision with one that does not", plain, false, true, true, 0},
      {"neither", rifle, false, false, true, 0},
      {"forced, but the gun hidden", rifle, true, false, false, 0},
  };
  for (const row_t &r : rows) {
    // The list keeps beams from earlier calls, so it is emptied for each row and the count belongs
    // to that row's single call.
    FX_ClearBeamLists(0);
    Ps().weapon = r.weapon;
    Ps().weapFlags = r.nightVision ? 0x40 : 0;
    Dvar_SetBoolByName("cg_laserForceOn", r.forced);
    Dvar_SetBoolByName("cg_drawGun", r.drawGun);
    // A new skeleton frame makes the tags be worked out again for the weapon just selected.
    CG_StartSkeletonFrame(0);
    CG_AddViewWeapon(0);
    ASSERT_EQ(fx_leastLists[0].beamCount, r.beams) << r.what;
    // Without a beam the entry read below would hold nothing from this row.
    if (!r.beams) continue;
    const fx_beam_t &beam = fx_leastLists[0].beams[0];
    EXPECT_GT(beam.begin[0], 100.0f) << r.what << ": from the gun's muzzle, ahead of the eye";
    EXPECT_GT(beam.end[0], beam.begin[0]) << r.what << ": along the view";
    EXPECT_NEAR(beam.end[1], beam.begin[1], 1e-3f) << r.what;
    EXPECT_NEAR(beam.end[2], beam.begin[2], 1e-3f) << r.what;
  }
  CM_Unload();
  Com_CleanupBsp();
  Dvar_SetBoolByName("cg_laserForceOn", false);
  Dvar_SetBoolByName("cg_drawGun", true);
  clientUIActives[0].connectionState = savedState;
  cg_views[0] = savedView;
  FX_ClearBeamLists(0);
}

TEST_F(ViewWeapon, AFlamethrowerFeedsItsFlamesFromTheViewWeaponsPlacement) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  Ps().clientNum = 0;
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(rifle));
  const int savedClass = def->weaponClass;
  flame_table_t *savedTable = def->flameTableFirstPersonDef;
  // The table is a local, so before the test returns the flames are initialised again and the
  // definition gets its earlier table back.
  flame_table_t table{};
  table.name = "vm_flame_table";
  def->flameTableFirstPersonDef = &table;
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  for (bool drawGun : {true, false}) {
    Dvar_SetBoolByName("cg_drawGun", drawGun);
    // Starting the flames afresh drops what the previous pass fed them; otherwise the first check
    // of the second pass would still find that information.
    Flame_Init();
    def->weaponClass = 0;
    CG_AddViewWeapon(0);
    EXPECT_FALSE(Flame_ClientEntityInfo(0, nullptr, nullptr, nullptr)) << "a rifle has no flames";
    def->weaponClass = 9;
    CG_AddViewWeapon(0);
    // It starts as true, so the false read afterwards must have been written by the call. Eye flag
    // 0x40, which means firing, is not set in this test.
    bool firing = true;
    float origin[3];
    ASSERT_TRUE(Flame_ClientEntityInfo(0, &firing, origin, nullptr)) << "drawn or not: " << drawGun;
    EXPECT_FALSE(firing);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(origin[i], cg_viewWeapons[0].origin[i]);
  }
  Flame_Init();
  def->weaponClass = savedClass;
  def->flameTableFirstPersonDef = savedTable;
  Dvar_SetBoolByName("cg_drawGun", true);
}

TEST_F(ViewWeapon, AFlamethrowerFiresOnlyAboveTheWaterAndStampsItsFireOncePerBoltTime) {
  const int rifle = Register("vm_rifle_mp", ViewModelKeys());
  Give(rifle);
  Ps().weapon = rifle;
  Ps().clientNum = 0;
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(rifle));
  const int savedClass = def->weaponClass, savedBolt = def->rechamberBoltTime;
  flame_table_t *savedTable = def->flameTableFirstPersonDef;
  flame_table_t table{};
  table.name = "vm_flame_fire_table";
  table.flameVar_streamChunkSpeed = 1000.0f;
  table.flameVar_streamChunkDuration = 1.0f;
  def->flameTableFirstPersonDef = &table;
  def->weaponClass = 9;
  // A bolt time of 100 ms sets the spacing of the fire stamps checked in the second half.
  def->rechamberBoltTime = 100;
  const int savedTime = cgArray[0].time;
  struct Case {
    const char *what;
    int waterLevel;
    bool firing;
  } cases[] = {
      {"dry", 0, true},
      {"waist deep", 2, true},
      {"under water", 3, false},
      {"deeper", 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Flame_Init();
    Ps().eFlags = 0x40;
    Ps().waterLevel = c.waterLevel;
    cgArray[0].time = 1000;
    CG_AddViewWeapon(0);
    // Preset to the opposite of the expected value, so a call that wrote nothing would fail.
    bool firing = !c.firing;
    ASSERT_TRUE(Flame_ClientEntityInfo(0, &firing, nullptr, nullptr));
    EXPECT_EQ(firing, c.firing);
  }
  // Firing on, the stamp moves only once more than the bolt time has passed since it.
  struct Stamp {
    int time, stamp;
  } stamps[] = {{2000, 2000}, {2050, 2000}, {2100, 2000}, {2101, 2101}, {2300, 2300}};
  Flame_Init();
  Ps().eFlags = 0x40;
  Ps().waterLevel = 0;
  for (const Stamp &st : stamps) {
    cgArray[0].time = st.time;
    CG_AddViewWeapon(0);
    EXPECT_EQ(cg_viewWeapons[0].lastFireTime, st.stamp) << "at " << st.time;
  }
  Ps().eFlags = 0;
  // 2500 is 200 ms after the last stamp, more than the bolt time, so only the released trigger can
  // be what keeps it at 2300.
  cgArray[0].time = 2500;
  CG_AddViewWeapon(0);
  EXPECT_EQ(cg_viewWeapons[0].lastFireTime, 2300) << "not firing: no stamp";
  Flame_Init();
  cgArray[0].time = savedTime;
  def->weaponClass = savedClass;
  def->rechamberBoltTime = savedBolt;
  def->flameTableFirstPersonDef = savedTable;
}

TEST_F(ViewWeapon, TheHeldBreathTurnsTheBusesTowardItsVolumesAndReleasesThem) {
  BG_RegisterDvars();
  Dvar_SetFloatByName("player_breath_snd_lerp", 2.0f);
  shellshock_params_t params{};
  // All buses stay at 1 except the first at 0.2, so bus 1 can show that the fade leaves a bus
  // alone when its held volume is the normal one.
  for (float &v : params.busVolumes) v = 1.0f;
  params.busVolumes[0] = 0.2f;
  shellshock_params_t *savedParams = cgsArray[0].holdBreathParams;
  cgsArray[0].holdBreathParams = &params;
  cg_holdBreaths[0] = cg_hold_breath_t{};
  cgArray[0].frametime = 100;
  // The slot is freed first and the one heard without it is noted. The assertion that it is lower
  // makes sure that a later match with the breath's slot means it was switched on.
  SND_DeactivateBusVolumes(CG_HOLD_BREATH_BUS_SLOT, 0);
  const int heard = SND_GetCurrentBusVolumeSlot();
  ASSERT_LT(heard, CG_HOLD_BREATH_BUS_SLOT);
  CG_UpdateHoldBreath(0);
  EXPECT_EQ(SND_GetCurrentBusVolumeSlot(), heard) << "no breath held";
  Ps().weapFlags = 0x4;
  // The fade rises by 2 a second: 0.2, then 0.4 of the way to the held volumes.
  for (float fade : {0.2f, 0.4f}) {
    CG_UpdateHoldBreath(0);
    ASSERT_EQ(SND_GetCurrentBusVolumeSlot(), CG_HOLD_BREATH_BUS_SLOT) << fade;
    EXPECT_NEAR(SND_GetBusVolumeTarget(CG_HOLD_BREATH_BUS_SLOT, 0), (0.2f - 1.0f) * fade + 1.0f, 1e-5f) << fade;
    EXPECT_FLOAT_EQ(SND_GetBusVolumeTarget(CG_HOLD_BREATH_BUS_SLOT, 1), 1.0f) << fade;
  }
  Ps().weapFlags = 0;
  CG_UpdateHoldBreath(0);
  EXPECT_EQ(SND_GetCurrentBusVolumeSlot(), heard) << "let go";
  EXPECT_EQ(cg_holdBreaths[0].breathTime, -1);
  // The parameters are local to this test, so the shared pointer is put back before they go out of
  // scope.
  cgsArray[0].holdBreathParams = savedParams;
  cg_holdBreaths[0] = cg_hold_breath_t{};
}

TEST_F(ViewWeapon, AScopesOverlayStandsForTheGun) {
  const int scoped = Register("vm_scoped_mp", ViewModelKeys({{"aimDownSight", "1"}, {"adsOverlayReticle", "crosshair"},
                                                              {"adsZoomInFrac", "0.5"}, {"adsZoomOutFrac", "0.5"}}));
  const int plain = Register("vm_rifle_mp", ViewModelKeys({{"aimDownSight", "1"}}));
  ASSERT_NE(BG_GetWeaponDef(scoped)->adsOverlayReticle, 0);
  Give(scoped);
  Give(plain);
  Dvar_RegisterBool("cg_drawGun", true, DVAR_CHEAT, "Draw the view model");
  Dvar_SetBoolByName("cg_drawGun", true);
  struct row_t {
    const char *what;
    int weapon;
    float fraction;
    bool drawn;
  };
  // At exactly 0.5, the overlay's zoom fraction, the gun still draws; the fraction has to go
  // beyond it. Plain sights never hide the gun, since no overlay takes its place.
  const row_t rows[] = {
      {"a scope from the hip", scoped, 0.0f, true},
      {"a scope not yet past its overlay's threshold", scoped, 0.5f, true},
      {"looking through the scope", scoped, 1.0f, false},
      {"plain sights all the way up", plain, 1.0f, true},
  };
  for (const row_t &r : rows) {
    // Without clearing, the gun added for an earlier row would still be found in the rows that
    // expect none.
    CG_ClearScene(0);
    Ps().weapon = r.weapon;
    Ps().fWeaponPosFrac = r.fraction;
    CG_AddViewWeapon(0);
    bool drawn = false;
    for (const cg_scene_dobj_t &d : Scene().dobjs)
      if (d.entityNum == 1023) drawn = true;
    EXPECT_EQ(drawn, r.drawn) << r.what;
  }
}

TEST_F(ViewWeapon, AThrowIsHeardAtTheFlashTagOfTheViewWeaponWhereItIsNow) {
  modelwriter::Model gun = fixtures::BoneChain(1, 1, "vm_throw_gun_lod0");
  gun.bones[1].name = "tag_flash";
  gun.bones[1].offset = {10, 0, 0};
  fixtures::WriteModel("vm_throw_gun", gun);
  const int frag = Register("vm_frag_mp", {{"handModel", "vm_hands"}, {"gunModel", "vm_throw_gun"},
                                           {"idleAnim", "vm_idle"}, {"inventoryType", "offhand"},
                                           {"offhandClass", "Frag Grenade"}, {"weaponType", "grenade"}});
  cgtest::AddTestAlias("vm_frag_throw_plr");
  weapon_def_t *def = const_cast<weapon_def_t *>(BG_GetWeaponDef(frag));
  def->fireSoundPlayer = cgtest::FindTestAlias("vm_frag_throw_plr");
  DObj *obj = CG_GetWeaponViewModel(frag, 0);
  ASSERT_NE(obj, nullptr);
  Ps().weapon = frag;
  snap_.ps.clientNum = 0;
  // This is the only skeleton frame the test starts, so the pose read below stays the one in use
  // when the throw comes.
  CG_StartSkeletonFrame(0);
  // The tag read once this frame at the old placement...
  cg_view_weapon_t &vw = cg_viewWeapons[0];
  const float still[4] = {0, 0, 0, 1}, start[3] = {0, 0, 0};
  // The first placement is at the origin without rotation, so the later move to x = 500 is also
  // the exact distance the sound must shift.
  CG_SetViewWeaponPlacement(0, still, start);
  cpose_t pose{};
  CG_ViewWeaponPose(0, &pose);
  float before[3];
  // Reading the tag here makes the frame's pose be worked out at the old placement. A throw that
  // took that position as it stands would be heard 500 units behind the gun.
  ASSERT_TRUE(CG_DObjGetTagOrigin(obj, &pose, "tag_flash", before));
  // ...then the view weapon moves on before the throw.
  vw.origin[0] = 500.0f;
  entity_state_t es{};
  es.number = 0;
  es.eventParm = frag;
  cg_soundLog.clear();
  CG_OffhandEvent(0, EV_USE_OFFHAND, &es, true);
  ASSERT_EQ(cg_soundLog.size(), 1u);
  EXPECT_STREQ(cg_soundLog[0].alias, "vm_frag_throw_plr");
  EXPECT_NEAR(cg_soundLog[0].origin[0], before[0] + 500.0f, 1e-3f) << "at the tag where the gun is now";
  EXPECT_NEAR(cg_soundLog[0].origin[1], before[1], 1e-3f);
  EXPECT_NEAR(cg_soundLog[0].origin[2], before[2], 1e-3f);
  def->fireSoundPlayer = nullptr;
  cgtest::TestAliases().clear();
}

TEST_F(ViewWeapon, ViewModelNotetracksPlayTheNightVisionAndTheMappedSounds) {
  // The map is a list of pairs, a notetrack name and then its sound. The name clip_out occurs
  // twice in different case, and both of its sounds must be returned in the order they are listed.
  const int mapped = Register("vm_mapped_mp", ViewModelKeys({{"notetrackSoundMap", "Clip_Out vm_clip_out clip_in vm_clip_in "
                                                                                 "clip_out vm_clip_rattle"}}));
  const int plain = Register("vm_rifle_mp", ViewModelKeys());
  const weapon_def_t *def = BG_GetWeaponDef(mapped);
  struct row_t {
    const char *what;
    int weapon;
    const char *notetrack;
    std::vector<std::string> sounds;
  };
  const row_t rows[] = {
      {"night vision on", plain, "NVG_on_powerup", {"item_nightvision_on"}},
      {"night vision off, any case", plain, "nvg_off_powerdown", {"item_nightvision_off"}},
      {"the end of an animation", mapped, "end", {}},
      {"a mapped name, every pair of it", mapped, "CLIP_OUT", {"vm_clip_out", "vm_clip_rattle"}},
      {"another mapped name", mapped, "clip_in", {"vm_clip_in"}},
      {"a name no pair has", mapped, "vm_no_such_note_anywhere", {}},
      {"a weapon without a map", plain, "clip_out", {}},
  };
  // Stops early if the map was not read in, because every mapped row below would then fail for
  // that one reason.
  ASSERT_NE(def->notetrackSoundMapKeys[0], 0);
  for (const row_t &r : rows) {
    const char *sounds[21];
    // The count returned says how many entries of the array were filled; the rest are
    // uninitialised, so the vector is built from just those.
    const int n = CG_ViewModelNotetrackSounds(BG_GetWeaponDef(r.weapon), r.notetrack, sounds, 21);
    EXPECT_EQ(std::vector<std::string>(sounds, sounds + n), r.sounds) << r.what;
  }
  const char *one[1];
  // Two pairs match, but the array has room for one. The limit keeps the second from being written
  // past its end.
  EXPECT_EQ(CG_ViewModelNotetrackSounds(def, "clip_out", one, 1), 1) << "no more than asked for";
}

TEST_F(ViewWeapon, TheMenusReadTheScopeTheTurretsScopeNightVisionAndTheGuidedSight) {
  const int scoped = Register("vm_scoped_mp", ViewModelKeys({{"aimDownSight", "1"}, {"adsOverlayReticle", "crosshair"},
                                                              {"adsZoomInFrac", "0.5"}, {"adsZoomOutFrac", "0.5"}}));
  const int turret = Register("vm_turret_mp", ViewModelKeys());
  const int plain = Register("vm_rifle_mp", ViewModelKeys());
  Give(scoped);
  // Fills in the functions through which the menus ask the client game. The assertions that follow
  // end the test before a null one could be called.
  CG_InstallWeaponMenuReads();
  ASSERT_NE(uiCGame.isScopeOverlayActive, nullptr);
  ASSERT_NE(uiCGame.turretScoped, nullptr);
  ASSERT_NE(uiCGame.nightVisionOn, nullptr);
  ASSERT_NE(uiCGame.adsJavelin, nullptr);
  CG_RegisterNightVisionDvars();
  const int savedState = clientUIActives[0].connectionState;
  clientUIActives[0].connectionState = 10;
  weapon_def_t *turretDef = const_cast<weapon_def_t *>(BG_GetWeaponDef(turret));
  static int overlay;
  centity_t *mount = CG_GetClientEntity(0, 7);
  ASSERT_NE(mount, nullptr);
  // The turret's weapon is found through the entity the player is locked to: viewlocked_entNum 7
  // leads to this entity, whose state names the turret weapon.
  mount->nextState.weapon = turret;
  struct row_t {
    const char *what;
    int weapon;
    float fraction;
    bool onTurret, turretHasOverlay;
    bool overlayUp, turretScoped;
  };
  const row_t rows[] = {
      {"from the hip", scoped, 0.0f, false, false, false, false},
      {"through the scope", scoped, 1.0f, false, false, true, false},
      {"plain sights", plain, 1.0f, false, false, false, false},
      {"on a turret with a scope", plain, 0.0f, true, true, false, true},
      {"on a turret without one", plain, 0.0f, true, false, false, false},
  };
  // The player's own weapon and the turret's overlay are set for each row, so a scope left over
  // from the row before cannot count.
  for (const row_t &r : rows) {
    Ps().weapon = r.weapon;
    Ps().fWeaponPosFrac = r.fraction;
    Ps().eFlags = r.onTurret ? 0x100 : 0;
    Ps().viewlocked = r.onTurret ? 1 : 0;
    Ps().viewlocked_entNum = r.onTurret ? 7 : 0;
    turretDef->adsOverlayShader = r.turretHasOverlay ? reinterpret_cast<material_t *>(&overlay) : nullptr;
    EXPECT_EQ(uiCGame.isScopeOverlayActive(0), r.overlayUp) << r.what;
    EXPECT_EQ(uiCGame.turretScoped(0), r.turretScoped) << r.what;
    // The combined question is true when either the player's own scope or the turret's is up.
    EXPECT_EQ(CG_IsScopedTurretOrOverlay(0), r.overlayUp || r.turretScoped) << r.what;
  }
  Ps().weapFlags = 0x40;
  EXPECT_TRUE(uiCGame.nightVisionOn(0));
  clientUIActives[0].connectionState = 5;
  Ps().eFlags = 0;
  // This is the same weapon and fraction that showed the overlay in the second row, so only the
  // connection state can be what makes the answer false.
  Ps().weapon = scoped;
  Ps().fWeaponPosFrac = 1.0f;
  EXPECT_FALSE(CG_IsScopedTurretOrOverlay(0)) << "not before the client is active";
  EXPECT_FALSE(uiCGame.nightVisionOn(0));
  turretDef->adsOverlayShader = nullptr;
  mount->nextState = entity_state_t{};
  clientUIActives[0].connectionState = savedState;
}

TEST_F(ViewWeapon, TheViewModelsAdvanceCollectsTheNotetracksItPasses) {
  modelwriter::Anim reload;
  reload.frameCount = 10;
  // The note sits at frame 2 of 10, so the animation has to be advanced past it and merely
  // starting the reload is not enough.
  reload.notetracks = {{"nvg_on_powerup", 2}};
  fixtures::WriteAnim("vm_reload_noted", reload);
  const int rifle = Register("vm_noted_mp", ViewModelKeys({{"reloadAnim", "vm_reload_noted"}}));
  Give(rifle);
  Ps().weapon = rifle;
  cgArray[0].frametime = 16;
  ASSERT_NE(CG_GetWeaponViewModel(rifle, 0), nullptr);
  // One update settles the view model on its idle, so the change to the reload below is seen as a
  // new animation.
  CG_UpdateViewWeaponAnim(0);
  Ps().weapAnim = 13;  // reload
  bool passed = false;
  // The hits are read after every update, as the note is passed in only one of them. The limit of
  // 200 frames at 16 ms, 3.2 seconds, keeps the loop from running forever if the note never comes.
  for (int frame = 0; frame < 200 && !passed; ++frame) {
    CG_UpdateViewWeaponAnim(0);
    int count = 0;
    const xanim_notetrack_hit_t *hits = XAnimGetNotetrackHits(&count);
    for (int i = 0; i < count; ++i)
      if (hits[i].name && !strcmp(hits[i].name, "nvg_on_powerup")) passed = true;
  }
  EXPECT_TRUE(passed);
}

}  // namespace
