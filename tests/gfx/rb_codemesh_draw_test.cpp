// Code meshes drawn on the real backend: additive sprites written as quad stamps into the frame's
// code meshes, sent to the device and drawn by the emissive list over black and over the floor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/r_quadstamp.h"
#include "gfx/rb_codemesh.h"
#include "gfx/rb_floor_fixture.h"
#include "gfx/rb_state.h"

namespace {
using vkfloor::kSize;

class CodeMeshOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void TearDown() override {
    RB_ReleaseCodeMeshes(dx.device.get(), &upload_);
    R_BeginEffectsGeometryFrame(0, 0);
    gfxEmissiveTechType = savedEmissive_;
    FloorOnDevice::TearDown();
  }
  // The additive sprite material, drawing a plain white map so the sprite's colour is exact.
  bool StartSprites() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    sprite_ = Material_Register("fx_additive_sprite", 9);
    const material_t *plain = Material_Find("$default");
    EXPECT_NE(sprite_, nullptr);
    EXPECT_NE(plain, nullptr);
    if (!sprite_ || !plain || !sprite_->textureCount || !plain->textureCount) return false;
    sprite_->textureTable[0].u.image = plain->textureTable[0].u.image;
    mine_[0] = floor_;
    mine_[1] = sprite_;
    Material_SetSortedMaterials(mine_, 2);
    gfxEmissiveTechType = TECHNIQUE_EMISSIVE;
    R_BeginEffectsGeometryFrame(0, 1);
    R_LockDynamicVertexBuffer();
    return true;
  }
  // A sprite facing the camera (which looks down -z with +y to its left and +x up) at height 10.
  void AddSprite(float y, float radius, uint8_t r, uint8_t g) {
    const uint8_t rgba[4] = {r, g, 0, 255};
    const float origin[3] = {0, y, 10}, axis[3] = {0, 0, -1}, left[3] = {0, radius, 0}, up[3] = {radius, 0, 0};
    R_BuildQuadStampCodeMeshVerts(rgba, origin, axis, left, up, sprite_, 0, 0, 1, 1);
  }
  // The frame with the floor (or none) and the code meshes in the emissive list.
  std::vector<uint8_t> Draw(bool floor) {
    const gfx_effects_geometry_t *g = R_EffectsGeometry();
    const uint32_t meshes = g->codeMeshCount.load();
    surfaces_->drawSurfCount = 1;
    for (uint32_t i = 0; i < meshes; ++i) {
      gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 1);
      key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_CODE_MESH);
      surfaces_->drawSurfs[surfaces_->drawSurfCount++] = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT,
                                                                            DRAWSURF_OBJECT_BITS, i);
    }
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = floor ? 1 : 0;
    view_->drawLists[GFX_LIST_EMISSIVE] = {1, static_cast<int>(meshes), TECHNIQUE_EMISSIVE, view_.get(), {}, 1,
                                           nullptr};
    EXPECT_TRUE(RB_UploadCodeMeshes(dx.device.get(), *g, &upload_));
    Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
    return DrawFrame("$gray");
  }
  // The pixel that world point (x, y) at the sprites' height lands on (54 units below the camera).
  static std::pair<uint32_t, uint32_t> Pixel(float x, float y) {
    const float half = kSize / 2.0f;
    return {static_cast<uint32_t>(half - y / 54 * half), static_cast<uint32_t>(half - x / 54 * half)};
  }
  void ExpectColor(const std::vector<uint8_t> &pixels, float x, float y, int r, int g, int b) {
    const auto [px, py] = Pixel(x, y);
    const uint8_t *c = At(pixels, px, py);
    EXPECT_NEAR(c[0], r, 2) << "world " << x << "," << y;
    EXPECT_NEAR(c[1], g, 2) << "world " << x << "," << y;
    EXPECT_NEAR(c[2], b, 2) << "world " << x << "," << y;
  }

  material_t *sprite_ = nullptr;
  material_t *mine_[2] = {};
  rb_code_mesh_upload_t upload_;
  int savedEmissive_ = gfxEmissiveTechType;
};

TEST_F(CodeMeshOnDevice, OverlappingAdditiveSpritesAddUpOverBlack) {
  if (!StartSprites()) return;
  AddSprite(-8, 20, 128, 0);
  AddSprite(8, 20, 0, 128);
  const std::vector<uint8_t> pixels = Draw(false);
  ExpectColor(pixels, 0, 0, 128, 128, 0);
  ExpectColor(pixels, 0, -22, 128, 0, 0);
  ExpectColor(pixels, 0, 22, 0, 128, 0);
  ExpectColor(pixels, 0, -40, 0, 0, 0);
  ExpectColor(pixels, 0, 40, 0, 0, 0);
  ExpectNoValidationMessages();
}

TEST_F(CodeMeshOnDevice, ASpriteBeforeTheFloorAddsToItsColour) {
  if (!StartSprites()) return;
  const std::vector<uint8_t> bare = Draw(true);
  AddSprite(0, 8, 64, 0);
  const std::vector<uint8_t> lit = Draw(true);
  for (float y : {-4.0f, 0.0f, 4.0f}) {
    const auto [px, py] = Pixel(0, y);
    const uint8_t *before = At(bare, px, py), *after = At(lit, px, py);
    EXPECT_NEAR(after[0], std::min(255, before[0] + 64), 2) << y;
    EXPECT_NEAR(after[1], before[1], 2) << y;
    EXPECT_NEAR(after[2], before[2], 2) << y;
  }
  const auto [px, py] = Pixel(0, 20);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(At(lit, px, py)[k], At(bare, px, py)[k]) << "beside the sprite";
  ExpectNoValidationMessages();
}
}  // namespace
