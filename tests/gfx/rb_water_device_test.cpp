// Dynamic water drawn on the real backend: the content's flat water material over a world water
// grid, its blocks stepped in place and drawn by the lit list above the demo floor, before and
// after a splash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "gfx/r_drawsurf.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_water_sim.h"
#include "gfx/rb_floor_fixture.h"
#include "gfx/rb_state.h"

namespace {
using vkfloor::kSize;

void RunInPlace(const water_sim_cmd_t &cmd) { R_WaterSimStep(&cmd); }

constexpr int16_t kWaterHeight = 40;

class WaterOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void TearDown() override {
    R_SetWaterMaterial(nullptr);
    R_WaterSimSetQueue(nullptr);
    R_WaterSimReset(nullptr, 45);
    R_BeginWaterFrame(0);
    if (dx.device) RB_ReleaseWaterDeviceBuffers(dx.device.get());
    FloorOnDevice::TearDown();
  }
  // The flat water over the whole field at height 20, stepped until every block has two shapes.
  bool StartWater() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    water_ = Material_Register("water_flat", 9);
    EXPECT_NE(water_, nullptr);
    if (!water_) return false;
    EXPECT_TRUE(Material_HasTechnique(water_, TECHNIQUE_LIT));
    int waterTextures = 0;
    for (int i = 0; i < water_->textureCount; ++i)
      waterTextures += water_->textureTable[i].semantic == TEXTURE_SEMANTIC_WATER_MAP;
    EXPECT_EQ(waterTextures, 1) << "the texture that marks it as water";
    mine_[0] = floor_;
    mine_[1] = water_;
    Material_SetSortedMaterials(mine_, 2);
    R_WaterSimInit();
    R_WaterSimSetQueue(RunInPlace);
    R_WaterSimSetDevice(nullptr);
    samples_.assign(40 * 40, water_static_sample_t{kWaterHeight, 0, 1, {255, 255, 255, 255}});
    grid_ = {{-20, -20}, 40, 40, samples_.data()};
    R_WaterSimReset(&grid_, 45);
    // No seeded waves: only the splash disturbs the surface.
    Dvar_SetFloat(Dvar_FindVar("r_watersim_waveSeedDelay"), 50000);
    Dvar_SetFromStringByName("r_watersim_windAmount", "0");
    Dvar_SetFromStringByName("r_watersim_foamAppear", "0");
    R_SetWaterMaterial(water_);
    Step(40);
    return true;
  }
  void Step(int frames) {
    for (int frame = 0; frame < frames; ++frame) R_WaterSimFrame(18, eye_);
  }
  // The floor and every water block in the lit list, drawn and read back.
  std::vector<uint8_t> DrawWater() {
    R_InitDrawSurfLists();
    R_ResetDrawSurfLists();
    R_BeginWaterFrame(0);
    const int added = R_AddWaterDrawSurfs(eye_, nullptr, 0);
    EXPECT_GT(added, 0);
    const int n = gfx_draw_surf_partial_lists.count[1].load();
    // The keys name the water by its place in this case's two sorted materials.
    for (int i = 0; i < n; ++i)
      surfaces_->drawSurfs[1 + i] =
          R_SetDrawSurfField(gfx_draw_surf_partial_lists.buffer[1][i], DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 1);
    surfaces_->drawSurfCount = 1 + n;
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = 1 + n;
    Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
    std::vector<uint8_t> pixels = DrawFrame("$white");
    EXPECT_GE(rb_tessStats.draws, n) << "the floor and the blocks";
    return pixels;
  }

  material_t *water_ = nullptr;
  material_t *mine_[2] = {};
  std::vector<water_static_sample_t> samples_;
  water_static_grid_t grid_{};
  const float eye_[3] = {0, 0, 64};
};

// Still water covers the whole frame, floor included, in the material's colour (0.1 0.3 0.6); a
// splash under the eye moves the surface (foam is off, so the change is the moving surface's own
// shading), its pixels change, and the floor still lies beneath the water.
TEST_F(WaterOnDevice, FlatWaterCoversItsAreaAndASplashMovesItsPixels) {
  if (!StartWater()) return;
  Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
  const std::vector<uint8_t> bare = DrawFrame("$white");
  ASSERT_EQ(bare.size(), static_cast<size_t>(kSize) * kSize * 4);
  const std::vector<uint8_t> still = DrawWater();
  ASSERT_EQ(still.size(), static_cast<size_t>(kSize) * kSize * 4);
  const int expected[3] = {26, 77, 153};
  for (uint32_t y : {4u, 32u, 60u})
    for (uint32_t x : {4u, 32u, 60u})
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(At(still, x, y)[k], expected[k], 3) << x << "," << y << " " << k;

  const float at[3] = {0, 0, kWaterHeight};
  R_WaterSimAddSplash(at, 100, 30);
  Step(40);
  const std::vector<uint8_t> splashed = DrawWater();
  ASSERT_EQ(splashed.size(), still.size());
  int changed = 0;
  for (uint32_t y = 16; y < 48; ++y)
    for (uint32_t x = 16; x < 48; ++x)
      for (int k = 0; k < 3; ++k)
        if (std::abs(At(splashed, x, y)[k] - At(still, x, y)[k]) > 4) {
          ++changed;
          break;
        }
  EXPECT_GT(changed, 32) << "pixels of the middle moved by the splash";
  // Nothing of the floor shows through: it lies beneath the water everywhere.
  int floorShows = 0;
  for (uint32_t y = 16; y < 48; ++y)  // the floor covers the middle half
    for (uint32_t x = 16; x < 48; ++x) {
      bool same = true;
      for (int k = 0; k < 3; ++k) same = same && std::abs(At(splashed, x, y)[k] - At(bare, x, y)[k]) <= 2;
      floorShows += same;
    }
  EXPECT_EQ(floorShows, 0);
  ExpectNoValidationMessages();
}

}  // namespace
