#pragma once
// The demo map from the packed default content on the real backend, loaded as a client loads it:
// the device with its frame buffer's depth, the materials, the collision and render worlds, the
// worker queues and the draw-surface lists, views of it drawn into a frame target and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/vulkan_required.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_scene.h"
#include "gfx/r_sun.h"
#include "gfx/r_tables.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_load.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_state.h"
#include "gfx/rb_tess.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace vkdemomap {
constexpr uint32_t kWidth = 160, kHeight = 120;
constexpr const char *kDemo = "maps/mp/mp_demo.d3dbsp";

class DemoMapDeviceTest : public testing::Test {
 protected:
  // The case's shader cache is named by cacheTag; with modelLighting the models' lighting starts
  // with the device and stops with it.
  DemoMapDeviceTest(const char *cacheTag, bool modelLighting) : cacheTag_(cacheTag), modelLighting_(modelLighting) {}

  void SetUp() override {
    cache_ = StartOnTheDefaultContent(cacheTag_);
    savedMode_ = gfxLightingMode;
    gfxLightingMode = 3;
    savedSamples_ = dx.multiSampleType;
    dx.multiSampleType = 0;
    // The state cache starts from nothing bound: this device is new.
    gfxCmdBufState = gfx_cmd_buf_state_t{};
    // The frusta start not set up, as in a process of its own: a frame's entity pre-cull reads the
    // sun partitions' frusta of the last frame that set them, which an earlier case's world left.
    R_ResetViewFrusta();
    // The demo map's surfaces have the sun as their primary light: they draw with their sun
    // technique, through the lighting mode's technique types as a device start sets them up.
    memcpy(savedTypes_, gfxTechniqueTypeTable, sizeof(savedTypes_));
    R_SetupTechniqueTypeTable();
  }
  void TearDown() override {
    R_EndFrame();
    ReleaseScene();
    RB_ResetTessTable();
    rgWorld = nullptr;
    R_FreeLoadedWorld();
    // The world load filled the sun record with this case's materials, which go with it.
    *R_WorldSunFx() = {};
    CM_Unload();
    Com_CleanupBsp();
    if (hunk_) Hunk_Clear();
    backEnd.frame = nullptr;
    gfxCmdBufState = gfx_cmd_buf_state_t{};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    if (depth_ && dx.device) {
      dx.device->WaitIdle();
      dx.device->DestroyImage(depth_);
    }
    if (modelLighting_) R_ShutdownModelLighting();
    frame_.Release();
    // With the images gone the lighting volume forgets its image rather than keep it dangling.
    R_CreateModelLightingImage();
    gfxLightingMode = savedMode_;
    memcpy(gfxTechniqueTypeTable, savedTypes_, sizeof(savedTypes_));
    dx.multiSampleType = savedSamples_;
    Material_SetShaderCacheRoot("");
    vkfixture::RemoveTree(cache_);
  }
  // What a case added to the scene, let go after the frame ends and before the world goes.
  virtual void ReleaseScene() {}

  void Start(uint32_t width = kWidth, uint32_t height = kHeight) {
    std::string whyNot;
    frame_.instance = ValidatedVulkanInstance(&whyNot);
    if (!frame_.instance) VK_NO_VULKAN_DEVICE(whyNot);
    messagesBefore_ = Gpu_ValidationMessageCount();
    source_ = Image_FileSystemSource(FS_THREAD_MAIN);
    frame_.Use(MakeDevice(frame_.instance.get(), width, height), width, height, source_.get());
    if (HasFatalFailure()) return;
    // The frame buffer's depth, as the device's own targets have it.
    ASSERT_EQ(dx.device->CreateImage(width, height, GPU_FORMAT_D24S8, 1, &depth_), GPU_OK);
    gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER].depthStencil = depth_;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    R_StartMaterialSystem();
    if (modelLighting_) R_InitModelLighting();
    // The models' lighting volume on this device, as a renderer start makes it: whatever volume an
    // earlier case left went with its device.
    R_CreateModelLightingImage();
    Hunk_Init();
    hunk_ = true;
    // The collision map names its materials and entities by script strings.
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    Com_LoadBsp(kDemo);
    uint32_t checksum = 0;
    // The map is loaded as a client loads it: a dedicated server's models have no surfaces to draw.
    const int dedicated = Dvar_GetIntByName("dedicated");
    Dvar_SetIntByName("dedicated", 0);
    CM_LoadMap(kDemo, &checksum);
    Com_LoadWorldFromBsp(kDemo);
    const std::string loaded = DropError([] { R_LoadWorld(kDemo, nullptr); });
    Dvar_SetIntByName("dedicated", dedicated);
    ASSERT_EQ(loaded, "<none>");
    ASSERT_NE(rgWorld, nullptr);
    RB_ResetTessTable();
    R_InitWorkerCmdQueues();
    R_InitDrawSurfLists();
    vidConfig.sceneWidth = static_cast<int>(width);
    vidConfig.sceneHeight = static_cast<int>(height);
    Dvar_SetFromStringByName("r_clear", "3");
    Dvar_SetFromStringByName("r_clearColor", "0 0 1 1");
  }
  // One frame of the registered scene through the view, read back.
  std::vector<uint8_t> Draw(const gfx_view_def_t &def) {
    frame_.Frame([&] {
      // The settings' per-frame state (the colour-map override among them), as a started
      // renderer's frame start takes it.
      R_ApplyFrameDvarChanges();
      R_BeginScene(&def);
      R_RenderSceneRegistered(&def, 0);
    });
    return frame_.Pixels();
  }
  // A player's eye at a point, looking along a yaw.
  static gfx_view_def_t EyeAt(float x, float y, float z, float yawDegrees) {
    gfx_view_def_t def{};
    def.tanHalfFovX = 1;
    def.tanHalfFovY = 0.75f;
    def.vieworg[0] = x, def.vieworg[1] = y, def.vieworg[2] = z;
    const float yaw = yawDegrees * 3.14159265f / 180;
    const float axis[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
    memcpy(def.viewaxis, axis, sizeof(axis));
    def.width = static_cast<int>(kWidth);
    def.height = static_cast<int>(kHeight);
    return def;
  }
  // The pixel a world point projects to (false behind the eye or outside the frame).
  bool Project(const gfx_view_def_t &def, const float point[3], uint32_t *x, uint32_t *y) const {
    gfx_view_parms_t parms;
    R_SetupViewParms(&def, &parms);
    float clip[4] = {};
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) clip[c] += (k < 3 ? point[k] : 1.0f) * parms.viewProjectionMatrix[k][c];
    if (clip[3] <= 0) return false;
    const float nx = clip[0] / clip[3], ny = clip[1] / clip[3];
    const float px = (nx * 0.5f + 0.5f) * kWidth, py = (0.5f - ny * 0.5f) * kHeight;
    if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) return false;
    *x = static_cast<uint32_t>(px), *y = static_cast<uint32_t>(py);
    return true;
  }
  static const uint8_t *At(const std::vector<uint8_t> &pixels, uint32_t x, uint32_t y) {
    return &pixels[(y * kWidth + x) * 4];
  }
  void ExpectNoValidationMessages() {
    EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore_);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }

  FrameTarget frame_;
  std::unique_ptr<image_file_source_t> source_;
  std::string cache_;
  int savedMode_ = 0, savedSamples_ = 0, messagesBefore_ = 0;
  bool hunk_ = false;
  gpu_image_t depth_ = 0;
  uint8_t savedTypes_[sizeof(gfxTechniqueTypeTable)] = {};

 private:
  const char *cacheTag_;
  bool modelLighting_;
};

inline std::string Rgb(const uint8_t *c) {
  return std::to_string(c[0]) + " " + std::to_string(c[1]) + " " + std::to_string(c[2]);
}
inline int Brightness(const uint8_t *c) { return c[0] + c[1] + c[2]; }

}  // namespace vkdemomap
