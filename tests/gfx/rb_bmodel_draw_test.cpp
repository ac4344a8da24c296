// Brush entities drawn on the real backend: a bar of two world surfaces, a submodel of the floor
// fixture's world with its own lightmap, added to the scene, given its records and keys by the
// camera pass and drawn through the back end's list walk under the entity's placement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gfx/r_entity_vis.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_workers.h"
#include "gfx/rb_floor_fixture.h"

namespace {
using vkfloor::kSize;
struct Vec3 {
  float v[3];
};

class BModelOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void TearDown() override {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    FloorOnDevice::TearDown();
  }
  // The floor under a black bake, and the bar: x from -12 to 12, y from -4 to 4 in its own
  // space, split at x 0 into two surfaces whose indices follow each other, lit by a white bake.
  bool StartBar() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    // The bar's keys name the floor's material by its place in the sorted list (the only one).
    Material_SetKeyTemplate(floor_, Material_KeyTemplate(floor_) & ~DRAWSURF_MATERIAL_MASK);
    const float xs[3] = {-12, 0, 12};
    for (int half = 0; half < 2; ++half) {
      const uint16_t first = static_cast<uint16_t>(world_.vertices.size());
      const float corners[4][2] = {{xs[half], -4}, {xs[half + 1], -4}, {xs[half + 1], 4}, {xs[half], 4}};
      for (const auto &corner : corners) {
        gfx_world_vertex_t v{};
        v.xyz[0] = corner[0], v.xyz[1] = corner[1];
        for (uint8_t &c : v.color) c = 255;
        v.texCoord[0] = v.texCoord[1] = 0.5f;
        v.lmapCoord[0] = v.lmapCoord[1] = 0.5f;
        world_.vertices.push_back(v);
      }
      gfx_surface_t s{};
      s.material = floor_;
      s.raw[GFX_SURFACE_LIGHTMAP_INDEX] = 1;
      R_SetSurfaceI32(&s, GFX_SURFACE_BASE_INDEX, static_cast<int>(world_.indices.size()));
      R_SetSurfaceI32(&s, GFX_SURFACE_FIRST_VERTEX, first);
      R_SetSurfaceU16(&s, GFX_SURFACE_TRI_COUNT, 4);
      // Both windings, as the floor's: a turned entity never shows its back.
      for (uint16_t i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) world_.indices.push_back(i);
      world_.surfaces.push_back(s);
    }
    world_.lightmaps.resize(2);
    world_.lightmaps[1].primaryImage = world_.lightmaps[1].secondaryImage = Image_FindInHash("$white");
    bar_.startSurface = 1;
    bar_.surfaceCount = 2;
    bar_.mins[0] = -12, bar_.mins[1] = -4, bar_.mins[2] = 0;
    bar_.maxs[0] = 12, bar_.maxs[1] = 4, bar_.maxs[2] = 0;
    return true;
  }
  // One frame of the floor and the bar entities at `places` (origin, then angles), through the
  // scene's camera pass; the draws the frame made are kept in draws_.
  std::vector<uint8_t> DrawBars(const std::vector<std::pair<Vec3, Vec3>> &places) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ResetDrawSurfLists();
    record_.skinnedVbIndex = R_FrontEndFrame()->skinnedVbIndex;
    R_BeginModelSceneFrame(++frameNumber_);
    int entnum = 20;
    for (const auto &place : places) R_AddBrushModelToScene(&bar_, place.first.v, place.second.v, entnum++);
    EXPECT_EQ(R_SceneBModelCount(), static_cast<int>(places.size()));
    R_CombineEntityVisibility(0);
    const uint32_t view = 0;
    R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &view);
    R_WaitWorkerCmdsOfType(WRKCMD_ADD_SCENE_ENT);
    const int count = gfx_draw_surf_partial_lists.count[GFX_SCENE_ENT_LIST_LIT].load();
    EXPECT_EQ(count, 2 * static_cast<int>(places.size())) << "both surfaces of every bar";
    const gfx_draw_surf_t *keys = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT];
    for (int i = 0; i < count && i < 8; ++i) surfaces_->drawSurfs[1 + i] = keys[i];
    surfaces_->drawSurfCount = 1 + std::min(count, 8);
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = surfaces_->drawSurfCount;
    std::vector<uint8_t> pixels = DrawFrame("$black", "$black");
    draws_ = rb_tessStats.draws;
    return pixels;
  }
  // The pixel of world point (x, y) at the bar's height, 16 units above the floor, seen from the
  // camera 64 units above it: screen right is -y, screen up +x.
  static std::pair<uint32_t, uint32_t> BarPixel(float x, float y) {
    const float scale = kSize / 2 / 48.0f;
    return {static_cast<uint32_t>(kSize / 2 - y * scale), static_cast<uint32_t>(kSize / 2 - x * scale)};
  }
  bool IsBar(const std::vector<uint8_t> &pixels, float x, float y) {
    const auto p = BarPixel(x, y);
    const uint8_t *c = At(pixels, p.first, p.second);
    return c[0] + c[1] + c[2] > 60;
  }
  bool IsDarkFloor(const std::vector<uint8_t> &pixels, float x, float y) {
    const auto p = BarPixel(x, y);
    const uint8_t *c = At(pixels, p.first, p.second);
    return c[0] == 0 && c[1] == 0 && c[2] == 0;
  }

  gfx_brush_model_t bar_{};
  int frameNumber_ = 1;
  int draws_ = 0;
};

// The bar lies where its entity puts it and turns with its angles; its two surfaces, whose indices
// follow each other under one placement, go out in one draw, a second entity in one more.
TEST_F(BModelOnDevice, BrushEntitiesDrawUnderTheirPlacementMergingASurfaceRunOfOnePlacement) {
  if (!StartBar()) return;
  const std::vector<uint8_t> still = DrawBars({{{{0, 0, 16}}, {{0, 0, 0}}}});
  EXPECT_EQ(draws_, 2) << "the floor, then both surfaces of the bar in one draw";
  EXPECT_TRUE(IsBar(still, 0, 0));
  EXPECT_TRUE(IsBar(still, 9, 0)) << "along its length";
  EXPECT_TRUE(IsBar(still, -9, 0)) << "both surfaces";
  EXPECT_TRUE(IsDarkFloor(still, 0, 9)) << "beside it the floor under its black bake";

  // Turned a quarter about the vertical and moved 10 along y: its length along y from -2 to 22.
  const std::vector<uint8_t> turned = DrawBars({{{{0, 10, 16}}, {{0, 90, 0}}}});
  EXPECT_EQ(draws_, 2);
  EXPECT_TRUE(IsBar(turned, 0, 19));
  EXPECT_TRUE(IsBar(turned, 0, 1));
  EXPECT_TRUE(IsDarkFloor(turned, 9, 0)) << "where its length lay before the turn";
  EXPECT_TRUE(IsDarkFloor(turned, 0, -8));

  // Two bars: each placement its own draw, each where it is put.
  const std::vector<uint8_t> two = DrawBars({{{{0, -12, 16}}, {{0, 0, 0}}}, {{{0, 12, 16}}, {{0, 0, 0}}}});
  EXPECT_EQ(draws_, 3) << "the floor and one draw per bar";
  EXPECT_TRUE(IsBar(two, 9, -12));
  EXPECT_TRUE(IsBar(two, -9, 12));
  EXPECT_TRUE(IsDarkFloor(two, 0, 0)) << "between them";
  ExpectNoValidationMessages();
}
}  // namespace
