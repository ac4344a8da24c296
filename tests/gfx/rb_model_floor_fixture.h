#pragma once
// Models drawn over the floor fixture: the test model's material sorted after the floor's, the
// shadow maps of the sun and of the spot lights on the device, and the sun as the world's primary
// light, for the animated-model and static-model draw tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "gfx/r_drawsurf.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/rb_floor_fixture.h"

namespace vkfloor {

// Runs `undo` when the case leaves the scope, however it leaves it.
struct Restore {
  std::function<void()> undo;
  ~Restore() { undo(); }
};

// The device's shadow map of a render target (the sun's 1024 wide, the spot lights' 512), 2048
// high, as a started renderer makes it; and its release.
inline void MakeShadowMap(int target, uint32_t width) {
  gfx_render_target_t &map = gfxRenderTargets[target];
  ASSERT_EQ(dx.device->CreateImage(width, 2048, GPU_FORMAT_RGBA8, 1, &map.color), GPU_OK);
  ASSERT_EQ(dx.device->CreateImage(width, 2048, GPU_FORMAT_D24S8, 1, &map.depthStencil), GPU_OK);
  map.width = width, map.height = 2048;
}
inline void DropShadowMap(int target) {
  gfx_render_target_t &map = gfxRenderTargets[target];
  if (dx.device) dx.device->WaitIdle();
  if (map.color) dx.device->DestroyImage(map.color);
  if (map.depthStencil) dx.device->DestroyImage(map.depthStencil);
  map = {};
}

// The world's primary light 1 (the first is none) is the sun, straight above at full diffuse.
inline void SunOverheadAsPrimaryLight(gfx_world_t *world, gfx_view_info_t *view) {
  world->primaryLights.assign(2, com_primary_light_t{});
  world->primaryLights[1].type = 1;
  world->sunPrimaryLightIndex = 1;
  for (int k = 0; k < 3; ++k) view->sunPosition[k] = 0, view->sunDiffuse[k] = 1;
  view->sunPosition[2] = 1, view->sunDiffuse[3] = 1;
}

// The view's sun record: the near partition fills the map's upper half; every point samples its
// middle texel, at a depth of 0.5 + x / 16 (world x). Far coordinates fall outside the far half, so
// only the near partition answers.
inline void SunShadowAtTheMiddleTexel(gfx_view_info_t *view) {
  gfx_sun_shadow_t &sun = R_ViewSunShadow(view);
  sun = {};
  sun.partitions[0].viewport = {0, 0, 1024, 1024};
  sun.lookupMatrix[0][2] = 1.0f / 16;
  sun.lookupMatrix[3][0] = 0.5f, sun.lookupMatrix[3][1] = 0.25f, sun.lookupMatrix[3][2] = 0.5f;
  sun.lookupMatrix[3][3] = 1;
  const float nearRect[4] = {0, 0, 1, 0.5f};
  memcpy(sun.nearRect, nearRect, sizeof(nearRect));
  view->shadowmapSwitchPartition[0] = 2, view->shadowmapSwitchPartition[3] = 1;
}

class ModelsOnFloor : public FloorOnDevice {
 protected:
  // The content's test model material, lit, its keys after the floor's.
  void RegisterModelMaterial() {
    model_ = Material_Register("mc/test_model", 9);
    ASSERT_NE(model_, nullptr);
    ASSERT_NE(model_->techniqueSet, nullptr);
    ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_LIT));
    Material_SetKeyTemplate(model_, uint64_t{1} << DRAWSURF_MATERIAL_SHIFT);
  }
  // The device, the floor and the model's material, sorted after the floor's; false when the case
  // has no device or failed.
  bool StartFloorAndModelMaterial() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    sortedBoth_[0] = floor_, sortedBoth_[1] = model_;
    Material_SetSortedMaterials(sortedBoth_, 2);
    return true;
  }

  material_t *model_ = nullptr;
  material_t *sortedBoth_[2] = {};
};

}  // namespace vkfloor
