// One frame of the demo map on the real backend with everything a game frame shows at once: the
// world with its crates, an animated model added to the scene, an additive effect sprite
// written by the effects' worker commands and a line of HUD text over it all, read back and checked
// at each one's own pixels against the same view drawn with the world alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "effects/effects_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_font.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_model_buffers.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_sun.h"
#include "gfx/r_tables.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_load.h"
#include "gfx/rb_demo_map_fixture.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_post.h"
#include "gfx/rb_state.h"
#include "gfx/rb_tess.h"
#include "script/script_public.h"
#include "universal/universal_public.h"
#include "xanim/xanim_public.h"

namespace {
using vkdemomap::Brightness;
using vkdemomap::DemoMapDeviceTest;
using vkdemomap::kHeight;
using vkdemomap::kWidth;
using vkdemomap::Rgb;

// The animated model: the content's test model (a body box on its root, an arm skinned to its
// elbow) standing at `where`, its bones in their base pose moved there.
struct Instance {
  XModel *models[1] = {};
  uint32_t hidden[4] = {};
  float where[3] = {};
  std::vector<dobj_anim_mat_t> mats;
};
bool Describe(const DObj *obj, gfx_dobj_desc_t *out) {
  const Instance *d = reinterpret_cast<const Instance *>(obj);
  out->modelCount = 1;
  out->models = d->models;
  out->boneCount = d->models[0]->numBones;
  out->hiddenParts = d->hidden;
  out->hasAnimTree = true;
  out->radius = d->models[0]->radius;
  return true;
}
const dobj_anim_mat_t *CalcSkeleton(DObj *obj, const uint32_t *, const void *) {
  return reinterpret_cast<Instance *>(obj)->mats.data();
}
void Placement(const void *placement, float *origin, float *angles) {
  memcpy(origin, placement, 3 * sizeof(float));
  memset(angles, 0, 3 * sizeof(float));
}

// Loaded models come from an arena that lives as long as the process, as the loader's records
// point into it.
std::vector<std::unique_ptr<uint8_t[]>> g_loaded;
void *LoadAlloc(int size) {
  g_loaded.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(size)));
  return g_loaded.back().get();
}

class DemoFrameOnDevice : public DemoMapDeviceTest {
 protected:
  DemoFrameOnDevice() : DemoMapDeviceTest("demo_frame_cache", true) {}
  void SetUp() override {
    DemoMapDeviceTest::SetUp();
    savedHooks_ = gfx_model_hooks;
    gfx_model_hooks = {Describe, CalcSkeleton, nullptr, Placement, nullptr};
    savedEmissive_ = gfxEmissiveTechType;
    // The code images as the renderer's start sets them, whatever an earlier test left.
    memcpy(savedCodeImages_, gfxCodeImages, sizeof(savedCodeImages_));
    R_InitCodeImages();
  }
  void ReleaseScene() override {
    FX_SpriteBegin();
    R_ClearFonts();
    if (instance_.models[0]) {
      R_FreeXModelBuffers(instance_.models[0]);
      for (int b = 0; b < instance_.models[0]->numBones; ++b)
        if (instance_.models[0]->boneNames[b]) Scr_RemoveRefToString(instance_.models[0]->boneNames[b], SCRIPTINSTANCE_SERVER);
    }
    gfx_model_hooks = savedHooks_;
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ClearSceneEntLightingHandles();
  }
  void TearDown() override {
    DemoMapDeviceTest::TearDown();
    gfxEmissiveTechType = savedEmissive_;
    memcpy(gfxCodeImages, savedCodeImages_, sizeof(savedCodeImages_));
  }
  // The demo map, the test model, the sprite's material and the HUD's font.
  void Start() {
    DemoMapDeviceTest::Start();
    if (IsSkipped() || HasFatalFailure()) return;
    // The model is read for a client too.
    const int dedicated = Dvar_GetIntByName("dedicated");
    Dvar_SetIntByName("dedicated", 0);
    XModel *model = XModelReadFile("test_model", LoadAlloc, LoadAlloc);
    Dvar_SetIntByName("dedicated", dedicated);
    ASSERT_NE(model, nullptr);
    R_CreateXModelBuffers(model);
    instance_.models[0] = model;
    sprite_ = Material_Register("fx_additive_sprite", 9);
    ASSERT_NE(sprite_, nullptr);
    gfxEmissiveTechType = TECHNIQUE_EMISSIVE;
    R_RegisterDevFont();
    ASSERT_NE(rgSmallDevFont, nullptr);
    // The materials registered after the world take their keys as a started renderer's frame start
    // gives them.
    ASSERT_TRUE(R_SortMaterialsAtFrameStart());
  }
  // The floor-shadow cases' scene: the model on the floor at (-300, 200) with the sun high in the
  // north-east, so that the body (16 wide, 12 to 20 above the floor) shadows the floor about 7 to 11
  // units south-west of it; the eye that sees both, the pixel of a point in the shadow (sx, sy) and
  // of one beside it (bx, by).
  struct FloorShadow {
    gfx_view_def_t eye{};
    uint32_t sx = 0, sy = 0, bx = 0, by = 0;
  };
  void PlaceOverFloorShadow(FloorShadow *shadow) {
    instance_.where[0] = -300, instance_.where[1] = 200, instance_.where[2] = 0;
    shadow->eye = EyeAt(-450, 50, 76, 45);
    const float shadowPoint[3] = {-310, 192, 0}, besidePoint[3] = {-310, 160, 0};
    ASSERT_TRUE(Project(shadow->eye, shadowPoint, &shadow->sx, &shadow->sy));
    ASSERT_TRUE(Project(shadow->eye, besidePoint, &shadow->bx, &shadow->by));
  }
  struct Extras {
    bool model = false, sprite = false, text = false;
    // A second instance of the model, at `receiver_.where`, its shader parameters putting it in the
    // shadow cookies (flag 8).
    bool receiver = false;
    // The effects' work: the "fx remaining" command queued here (0), the three commands the client
    // game's frame hands over in its order (1), or none (2).
    int effectsWork = 0;
  };
  // One frame as the client game builds it: the scene cleared, the entity added, the effects
  // camera placed and the sprite listed, the effects' remaining work queued, the scene rendered,
  // then the HUD's text.
  std::vector<uint8_t> Draw(const gfx_view_def_t &def, Extras extras) {
    frame_.Frame([&] {
      R_ApplyFrameDvarChanges();
      R_ClearScene(0);
      FX_SpriteBegin();
      R_BeginScene(&def);
      if (extras.effectsWork == 1) R_QueueEffectsWorkerCmd(WRKCMD_FX_NON_DEPENDENT, FX_GetSystem(0), 0);
      if (extras.model) {
        const XModel *model = instance_.models[0];
        instance_.mats.assign(model->basePose, model->basePose + model->numBones);
        for (dobj_anim_mat_t &mat : instance_.mats)
          for (int i = 0; i < 3; ++i) mat.trans[i] += instance_.where[i];
        R_AddDObjToScene(instance_.where, 0, 0, 0, reinterpret_cast<const DObj *>(&instance_), 7, nullptr, 0, 0, -1);
      }
      if (extras.receiver) {
        const XModel *model = instance_.models[0];
        receiver_.models[0] = instance_.models[0];
        receiver_.mats.assign(model->basePose, model->basePose + model->numBones);
        for (dobj_anim_mat_t &mat : receiver_.mats)
          for (int i = 0; i < 3; ++i) mat.trans[i] += receiver_.where[i];
        R_AddDObjToScene(receiver_.where, 8, 0, 0, reinterpret_cast<const DObj *>(&receiver_), 8, nullptr, 0, 0, -1);
      }
      FX_SetCamera(0, def.vieworg, def.viewaxis, 0);
      if (extras.effectsWork == 1) R_QueueEffectsWorkerCmd(WRKCMD_FX_SPOT_LIGHT, FX_GetSystem(0), 0);
      if (extras.sprite) {
        fx_sprite_t sprite{};
        sprite.material = sprite_;
        memcpy(sprite.pos, spritePos_, sizeof(sprite.pos));
        sprite.color[0] = 0.5f, sprite.color[3] = 1;
        sprite.radius = kSpriteRadius;
        FX_SpriteAdd(&sprite);
      }
      if (extras.effectsWork == 0) {
        fx_remaining_cmd_t fx{};
        R_AddWorkerCmd(WRKCMD_FX_REMAINING, &fx);
      } else if (extras.effectsWork == 1) {
        R_QueueEffectsWorkerCmd(WRKCMD_FX_REMAINING, FX_GetSystem(0), 0);
      }
      R_RenderSceneRegistered(&def, 0);
      if (extras.text) {
        const float white[4] = {1, 1, 1, 1};
        R_AddCmdDrawText("DEMO", R_TEXT_ALL_CHARS, rgSmallDevFont, kTextX, kTextY, 1, 1, 0, white, 0);
      }
    });
    return frame_.Pixels();
  }
  static constexpr float kSpriteRadius = 6;
  static constexpr float kTextX = 4, kTextY = 12;
  int savedEmissive_ = 0;
  gfx_code_image_t savedCodeImages_[GFX_CODE_SAMPLER_COUNT] = {};
  gfx_model_hooks_t savedHooks_{};
  Instance instance_, receiver_;
  material_t *sprite_ = nullptr;
  float spritePos_[3] = {};
};

// From south of the west crates, looking north: the floor, the brush crate ahead, the test model
// standing on the floor to the left, the sprite in the air to the right and the text in the
// top-left corner.
TEST_F(DemoFrameOnDevice, TheWorldACrateAnAnimatedModelASpriteAndTextEachShowAtTheirPixels) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  const gfx_view_def_t eye = EyeAt(-670, -330, 76, 90);
  instance_.where[0] = -700, instance_.where[1] = -260, instance_.where[2] = 40;
  spritePos_[0] = -630, spritePos_[1] = -250, spritePos_[2] = 90;
  const std::vector<uint8_t> world = Draw(eye, {});
  const std::vector<uint8_t> all = Draw(eye, {true, true, true});
  ASSERT_EQ(all.size(), size_t{kWidth} * kHeight * 4);

  // The floor before the eye: drawn, lit, and the same with or without the rest.
  const float floorPoint[3] = {-600, -200, 0};
  uint32_t fx = 0, fy = 0;
  ASSERT_TRUE(Project(eye, floorPoint, &fx, &fy));
  EXPECT_GT(Brightness(At(all, fx, fy)), 60) << Rgb(At(all, fx, fy));
  EXPECT_NE(At(all, fx, fy)[2], 255) << "not the clear colour";
  EXPECT_EQ(Rgb(At(all, fx, fy)), Rgb(At(world, fx, fy)));

  // The crate's south face: drawn in the walls' plaster, a little redder than blue, and the same
  // with or without the rest.
  const float cratePoint[3] = {-670, -160, 32};
  uint32_t cx = 0, cy = 0;
  ASSERT_TRUE(Project(eye, cratePoint, &cx, &cy));
  const uint8_t *crate = At(all, cx, cy);
  EXPECT_GT(Brightness(crate), 60) << Rgb(crate);
  EXPECT_GT(crate[0], crate[2]) << "plaster: " << Rgb(crate);
  EXPECT_NE(crate[2], 255) << "not the clear colour";
  EXPECT_EQ(Rgb(crate), Rgb(At(world, cx, cy)));

  // The animated model's body: red where it stands, and not red in the world alone.
  const float bodyPoint[3] = {-700, -260, 56};
  uint32_t mx = 0, my = 0;
  ASSERT_TRUE(Project(eye, bodyPoint, &mx, &my));
  const uint8_t *body = At(all, mx, my), *behind = At(world, mx, my);
  EXPECT_GT(body[0], 2 * body[1] + 20) << Rgb(body);
  EXPECT_GT(body[0], 2 * body[2] + 20) << Rgb(body);
  EXPECT_FALSE(behind[0] > 2 * behind[1] + 20 && behind[0] > 2 * behind[2] + 20) << Rgb(behind);

  // The sprite adds red to what lies behind it at its centre, nothing to green or blue.
  uint32_t sx = 0, sy = 0;
  ASSERT_TRUE(Project(eye, spritePos_, &sx, &sy));
  const uint8_t *lit = At(all, sx, sy), *under = At(world, sx, sy);
  EXPECT_GE(lit[0], std::min(255, under[0] + 40)) << Rgb(lit) << " over " << Rgb(under);
  EXPECT_NEAR(lit[1], under[1], 2) << Rgb(lit) << " over " << Rgb(under);
  EXPECT_NEAR(lit[2], under[2], 2) << Rgb(lit) << " over " << Rgb(under);

  // The text's glyphs: white pixels in its corner, none there in the world alone.
  const auto whiteIn = [](const std::vector<uint8_t> &f, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    int n = 0;
    for (uint32_t y = y0; y < y1; ++y)
      for (uint32_t x = x0; x < x1; ++x) {
        const uint8_t *c = At(f, x, y);
        n += c[0] > 200 && c[1] > 200 && c[2] > 200;
      }
    return n;
  };
  EXPECT_GT(whiteIn(all, 0, 0, 48, 16), 10) << "the text's glyphs";
  EXPECT_EQ(whiteIn(world, 0, 0, 48, 16), 0);

  // Everything else is the world's frame exactly: the model, the sprite and the text change only
  // the pixels about their own places.
  const auto near = [](uint32_t x, uint32_t y, uint32_t cx, uint32_t cy, uint32_t r) {
    return x + r >= cx && x <= cx + r && y + r >= cy && y <= cy + r;
  };
  int strays = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      if ((x < 48 && y < 16) || near(x, y, mx, my, 32) || near(x, y, sx, sy, 8)) continue;
      strays += memcmp(At(all, x, y), At(world, x, y), 3) != 0;
    }
  EXPECT_EQ(strays, 0);
  ExpectNoValidationMessages();
}

// The client game's frame hands the effects' three commands over in its order (the independent
// update, the spot light, the rest): the sprite it listed adds its red over the world, and without
// the hand-over the same frame shows the world alone.
TEST_F(DemoFrameOnDevice, TheClientGamesEffectsHandOverDrawsItsSprite) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  const gfx_view_def_t eye = EyeAt(-670, -330, 76, 90);
  spritePos_[0] = -630, spritePos_[1] = -250, spritePos_[2] = 90;
  const std::vector<uint8_t> world = Draw(eye, {});
  Extras handedOver;
  handedOver.sprite = true;
  handedOver.effectsWork = 1;
  const std::vector<uint8_t> drawn = Draw(eye, handedOver);
  Extras notHanded = handedOver;
  notHanded.effectsWork = 2;
  const std::vector<uint8_t> missing = Draw(eye, notHanded);
  ASSERT_EQ(drawn.size(), size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(missing.size(), drawn.size());
  uint32_t sx = 0, sy = 0;
  ASSERT_TRUE(Project(eye, spritePos_, &sx, &sy));
  const uint8_t *lit = At(drawn, sx, sy), *under = At(world, sx, sy);
  EXPECT_GE(lit[0], std::min(255, under[0] + 40)) << Rgb(lit) << " over " << Rgb(under);
  EXPECT_NEAR(lit[1], under[1], 2) << Rgb(lit) << " over " << Rgb(under);
  EXPECT_NEAR(lit[2], under[2], 2) << Rgb(lit) << " over " << Rgb(under);
  EXPECT_EQ(Rgb(At(missing, sx, sy)), Rgb(under)) << "nothing queued, nothing drawn";
  ExpectNoValidationMessages();
}

// The static crate standing on the west brush crate draws with the model vertex's technique in its
// white model material: lit grey, brighter than the plaster wall the same frame shows there
// without it, and the same in two frames running.
TEST_F(DemoFrameOnDevice, TheStaticCrateOnTheBrushCrateDrawsInItsModelMaterial) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  gfx_static_model_draw_inst_t *crate = nullptr;
  for (gfx_static_model_draw_inst_t &inst : rgWorld->staticModelDrawInsts)
    if (inst.origin[0] == -670 && inst.origin[1] == -130) crate = &inst;
  ASSERT_NE(crate, nullptr);
  ASSERT_NE(crate->model, nullptr);
  ASSERT_EQ(crate->model->numSurfaces, 1) << "read with its surfaces";
  ASSERT_NE(crate->model->materials[0], nullptr);
  EXPECT_STREQ(crate->model->materials[0]->name, "mc/model_default");
  const gfx_view_def_t eye = EyeAt(-670, -330, 76, 90);
  const std::vector<uint8_t> drawn = Draw(eye, {});
  const std::vector<uint8_t> next = Draw(eye, {});
  const XModel *model = crate->model;
  crate->model = nullptr;
  const std::vector<uint8_t> without = Draw(eye, {});
  crate->model = model;
  // Its south face, above the brush crate's top.
  const float facePoint[3] = {-670, -158, 90};
  uint32_t x = 0, y = 0;
  ASSERT_TRUE(Project(eye, facePoint, &x, &y));
  const uint8_t *face = At(drawn, x, y), *behind = At(without, x, y);
  EXPECT_NE(Rgb(face), "0 0 255") << "not the clear colour";
  EXPECT_LT(std::max({face[0], face[1], face[2]}) - std::min({face[0], face[1], face[2]}), 40) << "grey: " << Rgb(face);
  EXPECT_GT(Brightness(face), Brightness(behind) + 100) << Rgb(face) << " over " << Rgb(behind);
  // The next frame (the other frame record) lights it the same: its lighting block is the one the
  // record being drawn was given.
  EXPECT_EQ(Rgb(At(next, x, y)), Rgb(face));
  ExpectNoValidationMessages();
}

// The animated model in the sun shadows the floor: standing in the open yard, with the sun's map on
// the device its body, drawn into the partitions, holds the sun back from the floor on the side away
// from the sun, while the floor beside the shadow keeps the sun; the frame without the map, and the
// frame with the map but without the model, light the shadow's floor in full.
TEST_F(DemoFrameOnDevice, TheAnimatedModelInTheSunShadowsTheFloor) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  gfx_render_target_t &map = gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SUN];
  const gfx_metrics_t savedMetrics = gfxMetrics;
  const auto dropMap = [&] {
    if (dx.device) dx.device->WaitIdle();
    if (map.color) dx.device->DestroyImage(map.color);
    if (map.depthStencil) dx.device->DestroyImage(map.depthStencil);
    map = {};
  };
  struct Restore {
    std::function<void()> undo;
    ~Restore() { undo(); }
  } restore{[&] {
    dropMap();
    gfxMetrics = savedMetrics;
  }};
  gfxMetrics.shadowmapBuildDepth = true;
  ASSERT_EQ(dx.device->CreateImage(1024, 2048, GPU_FORMAT_RGBA8, 1, &map.color), GPU_OK);
  ASSERT_EQ(dx.device->CreateImage(1024, 2048, GPU_FORMAT_D24S8, 1, &map.depthStencil), GPU_OK);
  map.width = 1024, map.height = 2048;
  FloorShadow shadowScene;
  ASSERT_NO_FATAL_FAILURE(PlaceOverFloorShadow(&shadowScene));
  const auto &[eye, sx, sy, bx, by] = shadowScene;
  Extras model;
  model.model = true;
  const std::vector<uint8_t> cast = Draw(eye, model), empty = Draw(eye, {});
  dropMap();
  const std::vector<uint8_t> uncast = Draw(eye, model);
  ASSERT_EQ(cast.size(), size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(uncast.size(), cast.size());
  const int shaded = Brightness(At(cast, sx, sy)), unshaded = Brightness(At(uncast, sx, sy));
  EXPECT_LT(shaded + 60, unshaded) << "in the body's shadow " << Rgb(At(cast, sx, sy)) << ", without the map "
                                   << Rgb(At(uncast, sx, sy));
  EXPECT_LT(shaded + 60, Brightness(At(cast, bx, by))) << "beside the shadow " << Rgb(At(cast, bx, by));
  EXPECT_NEAR(Brightness(At(cast, bx, by)), Brightness(At(uncast, bx, by)), 3) << "the floor beside keeps the sun";
  EXPECT_NEAR(Brightness(At(empty, sx, sy)), unshaded, 3) << "the shadow is the model's";
  ExpectNoValidationMessages();
}
// Shadow cookies instead of shadow maps for one case: the cookie target as a started renderer makes
// it, and the model's root bone given the body's box (the content's model gives its bones no volume,
// and the cookie is fitted to the boxes of the caster's bones). The target, the volume and both
// shadow settings are put back however the case ends.
struct CookiesInsteadOfMaps {
  gfx_render_target_t &target = gfxRenderTargets[R_RENDERTARGET_SHADOWCOOKIE];
  const std::string smEnable = Dvar_GetVariantStringByName("sm_enable");
  const std::string scEnable = Dvar_GetVariantStringByName("sc_enable");
  XModel *model = nullptr;
  XModelBoneVolume savedVolume{};
  void Start(XModel *caster) {
    ASSERT_NE(caster->boneVolumes, nullptr);
    model = caster;
    savedVolume = model->boneVolumes[0];
    model->boneVolumes[0] = {{-8, -8, 12}, {8, 8, 20}, {0, 0, 16}, 128};
    ASSERT_EQ(dx.device->CreateImage(128, 128, GPU_FORMAT_RGBA8, 1, &target.color), GPU_OK);
    ASSERT_EQ(dx.device->CreateImage(128, 128, GPU_FORMAT_D24S8, 1, &target.depthStencil), GPU_OK);
    target.width = target.height = 128;
    Dvar_SetFromStringByName("sm_enable", "0");
  }
  ~CookiesInsteadOfMaps() {
    if (dx.device) dx.device->WaitIdle();
    if (target.color) dx.device->DestroyImage(target.color);
    if (target.depthStencil) dx.device->DestroyImage(target.depthStencil);
    target = {};
    RB_ReleaseRenderTargetImages();
    if (model) model->boneVolumes[0] = savedVolume;
    Dvar_SetFromStringByName("sm_enable", smEnable.c_str());
    Dvar_SetFromStringByName("sc_enable", scEnable.c_str());
  }
};
// With shadow cookies instead of shadow maps the animated model's cookie darkens the floor it
// shadows along the sun: the floor beside the shadow, and every pixel away from the model and its
// shadow, stay as the frame without cookies draws them; without the model the floor is unchanged.
TEST_F(DemoFrameOnDevice, TheAnimatedModelsShadowCookieDarkensTheFloorUnderItAlongTheSun) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  CookiesInsteadOfMaps cookies;
  // The body's box as the root's volume: the arm stays within the elbow's point.
  ASSERT_NO_FATAL_FAILURE(cookies.Start(instance_.models[0]));
  FloorShadow shadowScene;
  ASSERT_NO_FATAL_FAILURE(PlaceOverFloorShadow(&shadowScene));
  const auto &[eye, sx, sy, bx, by] = shadowScene;
  Extras withModel;
  withModel.model = true;
  Dvar_SetFromStringByName("sc_enable", "1");
  const std::vector<uint8_t> cookie = Draw(eye, withModel), empty = Draw(eye, {});
  Dvar_SetFromStringByName("sc_enable", "0");
  const std::vector<uint8_t> plain = Draw(eye, withModel), plainEmpty = Draw(eye, {});
  ASSERT_EQ(cookie.size(), size_t{kWidth} * kHeight * 4);
  ASSERT_EQ(plain.size(), cookie.size());
  const int shaded = Brightness(At(cookie, sx, sy)), unshaded = Brightness(At(plain, sx, sy));
  EXPECT_LT(shaded + 40, unshaded) << "in the cookie's shadow " << Rgb(At(cookie, sx, sy)) << ", without cookies "
                                   << Rgb(At(plain, sx, sy));
  EXPECT_GT(shaded, 20) << "darkened, not black: " << Rgb(At(cookie, sx, sy));
  // Once: the cookie takes half the sun's light from the floor it covers, whatever else is drawn.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(At(cookie, sx, sy)[k], At(plain, sx, sy)[k] / 2.0, 2) << "channel " << k;
  EXPECT_EQ(Rgb(At(cookie, bx, by)), Rgb(At(plain, bx, by))) << "the floor beside the shadow";
  // Every changed pixel is darker, and lies about the model and its shadow.
  uint32_t mx = 0, my = 0;
  const float body[3] = {-300, 200, 16};
  ASSERT_TRUE(Project(eye, body, &mx, &my));
  int changed = 0, brighter = 0, strays = 0;
  for (uint32_t y = 0; y < kHeight; ++y)
    for (uint32_t x = 0; x < kWidth; ++x) {
      const uint8_t *a = At(cookie, x, y), *b = At(plain, x, y);
      if (memcmp(a, b, 3) == 0) continue;
      ++changed;
      brighter += Brightness(a) > Brightness(b);
      const uint32_t cx = (sx + mx) / 2, cy = (sy + my) / 2;
      strays += (x + 16 < cx || x > cx + 16 || y + 16 < cy || y > cy + 16);
    }
  EXPECT_GT(changed, 0);
  EXPECT_EQ(brighter, 0);
  EXPECT_EQ(strays, 0) << "the cookie darkens nothing away from its caster";
  // No model, no cookie: the floor is the same with cookies on and off.
  EXPECT_EQ(empty, plainEmpty);
  ExpectNoValidationMessages();
}
// A model in the cookies receives another's cookie: with the caster raised above the floor, the top
// of a second model standing where the caster's shadow falls is darkened along the sun with cookies
// on, exactly once, and drawn as without cookies when the caster stands aside.
TEST_F(DemoFrameOnDevice, AModelInTheCookiesTakesTheShadowOfAnotherModelsCookie) {
  Start();
  if (IsSkipped() || HasFatalFailure()) return;
  CookiesInsteadOfMaps cookies;
  // The root's volume the body's box, as in the floor case.
  ASSERT_NO_FATAL_FAILURE(cookies.Start(instance_.models[0]));
  // The caster's body (52 to 60 high) above the floor; the sun's ray through its centre meets the
  // height of the receiver's top (20) about 44 units from it towards the sun's far side, where the
  // receiver stands.
  const float sun[3] = {0.469846f, 0.32899f, 0.819152f};
  instance_.where[0] = -300, instance_.where[1] = 200, instance_.where[2] = 40;
  const float along = (56.0f - 20.0f) / sun[2];
  const float top[3] = {-300 - along * sun[0], 200 - along * sun[1], 20};
  receiver_.where[0] = top[0], receiver_.where[1] = top[1], receiver_.where[2] = 0;
  const gfx_view_def_t eye = EyeAt(-450, 50, 76, 45);
  uint32_t tx = 0, ty = 0;
  ASSERT_TRUE(Project(eye, top, &tx, &ty));
  Extras both;
  both.model = both.receiver = true;
  Dvar_SetFromStringByName("sc_enable", "1");
  const std::vector<uint8_t> cookie = Draw(eye, both);
  Dvar_SetFromStringByName("sc_enable", "0");
  const std::vector<uint8_t> plain = Draw(eye, both);
  // The caster moved aside: its cookie no longer reaches the receiver.
  instance_.where[0] = -200;
  Dvar_SetFromStringByName("sc_enable", "1");
  const std::vector<uint8_t> aside = Draw(eye, both);
  Dvar_SetFromStringByName("sc_enable", "0");
  const std::vector<uint8_t> asidePlain = Draw(eye, both);
  ASSERT_EQ(cookie.size(), size_t{kWidth} * kHeight * 4);
  const uint8_t *shaded = At(cookie, tx, ty), *lit = At(plain, tx, ty);
  EXPECT_GT(lit[0], 2 * lit[1] + 20) << "the receiver's red top: " << Rgb(lit);
  // Under the whole caster its cookie takes half the sun's light from the top once: the top's own
  // face alone, not the faces, the arm or the floor behind it.
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(shaded[k], lit[k] / 2.0, 2) << "channel " << k << " under the caster's cookie " << Rgb(shaded)
                                            << ", without " << Rgb(lit);
  EXPECT_EQ(Rgb(At(aside, tx, ty)), Rgb(At(asidePlain, tx, ty))) << "the caster aside";
  ExpectNoValidationMessages();
}
}  // namespace
