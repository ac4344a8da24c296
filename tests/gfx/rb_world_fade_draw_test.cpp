// A world surface of a distance level cross-fading on the real backend: drawn at fade 128 of 255
// (key fade level 8) over the surface it replaces, it shows half of its colour over the other's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gfx/r_drawsurf.h"
#include "gfx/r_skin.h"
#include "gfx/rb_floor_fixture.h"

namespace {
using vkfloor::kSize;

class WorldFadeOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void FloorRegistered() override {
    grass_ = Material_Register("wc/grass", 9);
    ASSERT_NE(grass_, nullptr);
    for (int t : {TECHNIQUE_LIT, TECHNIQUE_LIT_FADE, TECHNIQUE_LIT_SUN, TECHNIQUE_LIT_SUN_FADE})
      ASSERT_TRUE(Material_HasTechnique(grass_, t)) << t;
  }
  void TearDown() override {
    if (typesSaved_) memcpy(gfxTechniqueTypeTable, savedTypes_, sizeof(savedTypes_));
    FloorOnDevice::TearDown();
  }
  bool StartFloors() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    sortedBoth_[0] = floor_, sortedBoth_[1] = grass_;
    Material_SetSortedMaterials(sortedBoth_, 2);
    // The lit walk's technique choice as a started renderer makes it.
    memcpy(savedTypes_, gfxTechniqueTypeTable, sizeof(savedTypes_));
    typesSaved_ = true;
    R_SetupTechniqueTypeTable();
    // The floor faces up, towards a sun overhead.
    const float up[3] = {0, 0, 1};
    for (gfx_world_vertex_t &v : world_.vertices) v.normal = R_PackUnitVec(up);
    // The floor in one winding as surface 1 (record at word 3): a blended surface drawn in both
    // windings would blend twice.
    world_.surfaces.push_back(world_.surfaces[0]);
    R_SetSurfaceU16(&world_.surfaces[1], GFX_SURFACE_TRI_COUNT, 2);
    surfaces_->surfData[3] = 1;
    surfaces_->surfData[4] = 1;
    // A zero word ends the record's run: what an earlier frame left after it would be drawn too.
    surfaces_->surfData[5] = 0;
    world_.primaryLights.assign(2, com_primary_light_t{});
    world_.primaryLights[1].type = 1;
    for (int k = 0; k < 3; ++k) view_->sunPosition[k] = 0, view_->sunDiffuse[k] = 0.25f;
    view_->sunPosition[2] = 1;
    view_->sunDiffuse[3] = 1;
    return true;
  }
  // The one-winding floor's record under each given key (material 0 the floor, 1 the grass), read
  // back.
  std::vector<uint8_t> Draw(const std::vector<gfx_draw_surf_t> &keys) {
    for (size_t i = 0; i < keys.size(); ++i) surfaces_->drawSurfs[i] = keys[i];
    surfaces_->drawSurfCount = static_cast<int>(keys.size());
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = surfaces_->drawSurfCount;
    return DrawFrame("$gray");
  }
  static gfx_draw_surf_t Key(int material, uint32_t light, uint32_t fadeByte) {
    gfx_draw_surf_t key = R_SetDrawSurfField(3, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, material);
    key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, light);
    if (fadeByte != 255) {
      // As the faded world-surface list writes it: the byte over 16 (at least 1), sorted late.
      key = R_SetDrawSurfField(key, DRAWSURF_FADE_SHIFT, DRAWSURF_FADE_BITS, std::max(1u, fadeByte / 16));
      key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS, 43);
    }
    return key;
  }

  material_t *grass_ = nullptr;
  material_t *sortedBoth_[2] = {};
  uint8_t savedTypes_[sizeof(gfxTechniqueTypeTable)] = {};
  bool typesSaved_ = false;
};

// Without a primary light and under the sun: the grass fading in at 128 over the floor it replaces
// reads as the mean of the two drawn alone at every pixel of the floor, at 64 a quarter of the way.
TEST_F(WorldFadeOnDevice, ASurfaceAtFadeHalfShowsHalfItsColourOverTheOneItReplaces) {
  if (!StartFloors()) return;
  for (const uint32_t light : {0u, 1u}) {
    const std::vector<uint8_t> floor = Draw({Key(0, light, 255)});
    const std::vector<uint8_t> grass = Draw({Key(1, light, 255)});
    for (const uint32_t fade : {128u, 64u}) {
      const std::vector<uint8_t> both = Draw({Key(0, light, 255), Key(1, light, fade)});
      EXPECT_EQ(rb_tessStats.draws, 2);
      const int level = static_cast<int>(fade / 16);
      int pixels = 0, off = 0, differ = 0;
      // The floor fills the frame's middle half.
      for (uint32_t y = kSize / 4 + 1; y < 3 * kSize / 4 - 1; ++y)
        for (uint32_t x = kSize / 4 + 1; x < 3 * kSize / 4 - 1; ++x) {
          const uint8_t *f = At(floor, x, y), *g = At(grass, x, y), *b = At(both, x, y);
          ++pixels;
          for (int c = 0; c < 3; ++c) {
            off += std::abs(16 * b[c] - (level * g[c] + (16 - level) * f[c])) > 16 * 2;
            differ += std::abs(f[c] - g[c]) > 16;
          }
        }
      EXPECT_EQ(off, 0) << "light " << light << ", fade " << fade << ": within 2 at every pixel";
      EXPECT_GT(differ, pixels) << "light " << light << ": the two materials read differently";
    }
  }
  ExpectNoValidationMessages();
}
}  // namespace
