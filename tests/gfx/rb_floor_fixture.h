#pragma once
// A floor of the demo map's floor material under a camera 64 units above it looking straight
// down, drawn on the real backend through the back end's frame and read back: the device, the
// materials, a one-surface world lit by one lightmap, the frame record and its view.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/vulkan_required.h"
#include "gfx/gfx_world.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_scene.h"
#include "gfx/r_sun.h"
#include "gfx/rb_frame_target.h"
#include "gfx/rb_scene_passes.h"
#include "gfx/rb_sun.h"
#include "gfx/rb_tess.h"

namespace vkfloor {
constexpr uint32_t kSize = 64;

class FloorOnDevice : public testing::Test {
 protected:
  void SetUp() override {
    cache_ = StartOnTheDefaultContent("world_draw_cache");
    savedMode_ = gfxLightingMode;
    gfxLightingMode = 3;
    savedSamples_ = dx.multiSampleType;
    dx.multiSampleType = 0;
    // No sun: a record or query state an earlier case left would draw its sprite and glare over
    // the floor.
    *R_WorldSunFx() = {};
    R_ResetSunEffectState();
  }
  void TearDown() override {
    RB_ResetTessTable();
    Material_SetSortedMaterials(nullptr, 0);
    rgWorld = nullptr;
    backEnd.frame = nullptr;
    gfxCmdBufState = gfx_cmd_buf_state_t{};
    gfxRenderTargets[R_RENDERTARGET_SCENE] = {};
    frame_.Release();
    gfxLightingMode = savedMode_;
    dx.multiSampleType = savedSamples_;
    Material_SetShaderCacheRoot("");
    vkfixture::RemoveTree(cache_);
  }
  // The software device (skipped, or failed under CI, without one), then Start(); the validation
  // layer's count is kept for ExpectNoValidationMessages.
  void StartOnDevice() {
    std::string whyNot;
    frame_.instance = ValidatedVulkanInstance(&whyNot);
    if (!frame_.instance) VK_NO_VULKAN_DEVICE(whyNot);
    messagesBefore_ = Gpu_ValidationMessageCount();
    Start();
  }
  void ExpectNoValidationMessages() {
    EXPECT_EQ(Gpu_ValidationMessageCount(), messagesBefore_);
    for (const std::string &message : Gpu_ValidationMessages()) ADD_FAILURE() << message;
  }
  // The device, the materials and a world of one 64 x 64 floor square at height 0 around the origin,
  // in both windings, lit by one lightmap.
  void Start() {
    source_ = Image_FileSystemSource(FS_THREAD_MAIN);
    frame_.Use(MakeDevice(frame_.instance.get(), kSize, kSize), kSize, kSize, source_.get());
    DeviceMade();
    if (HasFatalFailure()) return;
    gfxRenderTargets[R_RENDERTARGET_SCENE] = gfxRenderTargets[R_RENDERTARGET_FRAME_BUFFER];
    R_StartMaterialSystem();
    floor_ = Material_Register("wc/floor", 9);
    ASSERT_NE(floor_, nullptr);
    ASSERT_NE(floor_->techniqueSet, nullptr);
    FloorRegistered();
    if (HasFatalFailure()) return;
    sorted_[0] = floor_;
    Material_SetSortedMaterials(sorted_, 1);
    RB_ResetTessTable();
    const float corners[4][2] = {{-32, -32}, {32, -32}, {32, 32}, {-32, 32}};
    world_.vertices.assign(4, gfx_world_vertex_t{});
    for (int i = 0; i < 4; ++i) {
      gfx_world_vertex_t &v = world_.vertices[static_cast<size_t>(i)];
      v.xyz[0] = corners[i][0], v.xyz[1] = corners[i][1], v.xyz[2] = 0;
      for (uint8_t &c : v.color) c = 255;
      v.texCoord[0] = (corners[i][0] + 32) / 64, v.texCoord[1] = (corners[i][1] + 32) / 64;
      v.lmapCoord[0] = v.lmapCoord[1] = 0.5f;
    }
    world_.indices = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    world_.surfaces.assign(1, gfx_surface_t{});
    R_SetSurfaceI32(&world_.surfaces[0], GFX_SURFACE_BASE_INDEX, 0);
    R_SetSurfaceI32(&world_.surfaces[0], GFX_SURFACE_FIRST_VERTEX, 0);
    R_SetSurfaceU16(&world_.surfaces[0], GFX_SURFACE_TRI_COUNT, 4);
    world_.lightmaps.resize(1);
    rgWorld = &world_;
    // The frame record: the surface's record and its key (material 0, world triangles, record 0).
    surfaces_ = R_FrameSurfaces();
    R_ResetFrameSurfaces(surfaces_);
    surfaces_->surfData[0] = 1;
    surfaces_->surfData[1] = 0;
    surfaces_->surfData[2] = 0;
    surfaces_->drawSurfs[0] = 0;
    surfaces_->drawSurfCount = 1;
    // The camera 64 units above the origin, looking down with a quarter turn of view: the floor
    // fills the middle half of the frame.
    gfx_view_def_t def{};
    def.tanHalfFovX = def.tanHalfFovY = 1;
    def.vieworg[2] = 64;
    const float axis[3][3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    memcpy(def.viewaxis, axis, sizeof(axis));
    def.zNear = 4;
    view_ = std::make_unique<gfx_view_info_t>();
    R_SetupViewParms(&def, &view_->viewParms);
    view_->sceneViewport = {0, 0, static_cast<int>(kSize), static_cast<int>(kSize)};
    view_->scissorViewport = view_->sceneViewport;
    view_->frame = &record_;
    for (gfx_draw_list_info_t &list : view_->drawLists) list.baseTechType = TECHNIQUE_EMISSIVE;
    view_->drawLists[GFX_LIST_LIT] = {0, 1, TECHNIQUE_LIT, view_.get(), {}, 1, nullptr};
    record_.surfaces = surfaces_;
    record_.sceneViews = view_.get();
    record_.viewInfoCount = 1;
    record_.issueFlags = R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT;
    Dvar_SetFromStringByName("r_clear", "3");
    Dvar_SetFromStringByName("r_clearColor", "0 0 1 1");
  }
  // What a case adds once the device is made (before the scene target copies the frame buffer), and
  // once the floor's material is registered.
  virtual void DeviceMade() {}
  virtual void FloorRegistered() {}
  // One frame with the lightmap pair's images, read back: the baked light (the secondary image)
  // and how much of the primary light reaches the floor (the primary image).
  std::vector<uint8_t> DrawFrame(const char *bakedLight, const char *primaryReaches = "$white") {
    world_.lightmaps[0].primaryImage = Image_FindInHash(primaryReaches);
    world_.lightmaps[0].secondaryImage = Image_FindInHash(bakedLight);
    EXPECT_NE(world_.lightmaps[0].primaryImage, nullptr) << primaryReaches;
    EXPECT_NE(world_.lightmaps[0].secondaryImage, nullptr) << bakedLight;
    rb_tessStats = {};
    RB_BeginFrame(&record_);
    RB_ExecuteFrameCommands();
    EXPECT_EQ(dx.device->Present(), GPU_OK);
    return frame_.Pixels();
  }
  static const uint8_t *At(const std::vector<uint8_t> &pixels, uint32_t x, uint32_t y) {
    return &pixels[(y * kSize + x) * 4];
  }

  FrameTarget frame_;
  std::unique_ptr<image_file_source_t> source_;
  std::string cache_;
  int savedMode_ = 0, savedSamples_ = 0;
  int messagesBefore_ = 0;
  material_t *floor_ = nullptr;
  material_t *sorted_[1] = {};
  gfx_world_t world_{};
  gfx_frame_surfaces_t *surfaces_ = nullptr;
  std::unique_ptr<gfx_view_info_t> view_;
  gfx_backend_frame_t record_;
};

}  // namespace vkfloor
