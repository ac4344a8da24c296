// Code meshes drawn on the real backend: additive sprites written as quad stamps into the frame's
// code meshes, sent to the device and drawn by the emissive list over black and over the floor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "effects/effects_public.h"
#include "gfx/r_clouds.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_quadstamp.h"
#include "gfx/r_ropes.h"
#include "gfx/rb_codemesh.h"
#include "gfx/rb_floor_fixture.h"
#include "gfx/rb_state.h"

namespace {
using vkfloor::kSize;

class CodeMeshOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void TearDown() override {
    RB_ReleaseCodeMeshes(dx.device.get(), &upload_);
    RB_ReleaseMarkMeshes(dx.device.get(), &marks_);
    FX_LeastClearMarks();
    R_BeginEffectsGeometryFrame(0, 0);
    gfxEmissiveTechType = savedEmissive_;
    R_ShutdownModelLighting();
    FloorOnDevice::TearDown();
    // With the images gone the lighting volume's image is forgotten rather than kept dangling.
    R_CreateModelLightingImage();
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
  material_t *mine_[3] = {};
  rb_code_mesh_upload_t upload_;
  rb_mark_mesh_upload_t marks_;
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

namespace {
TEST_F(CodeMeshOnDevice, AFloorMarkShowsItsColourAtItsCentreAndTheFloorBesideIt) {
  if (!StartSprites()) return;
  material_t *decal = Material_Register("wc/mark_decal", 9);
  ASSERT_NE(decal, nullptr);
  mine_[2] = decal;
  Material_SetSortedMaterials(mine_, 3);
  const int savedLit = gfxLitTechType;
  gfxLitTechType = TECHNIQUE_LIT;
  // The floor is found by the mark query: one cell whose cull group holds it.
  world_.surfaces[0].material = floor_;
  const float mins[3] = {-32, -32, 0}, maxs[3] = {32, 32, 0};
  R_SetSurfaceBounds(&world_.surfaces[0], mins, maxs);
  world_.cellTree = {1};
  world_.cells.resize(1);
  world_.cells[0].cullGroupCount = 1;
  world_.cells[0].firstCullGroup = 0;
  world_.cullGroups = {{{-32, -32, -1}, {32, 32, 1}, 1, 0}};
  world_.cullGroupIndices = {0};
  const std::vector<uint8_t> bare = Draw(true);
  fx_least_mark_t mark{};
  mark.material = decal;
  const float axis[3][3] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
  memcpy(mark.axis, axis, sizeof(axis));
  mark.radius = 8;
  mark.color[0] = mark.color[1] = mark.color[2] = mark.color[3] = 255;
  FX_ImpactMark(&mark);
  R_AddLeastEffectMarks();
  const gfx_effects_geometry_t *g = R_EffectsGeometry();
  ASSERT_EQ(g->markMeshCount.load(), 1u);
  surfaces_->drawSurfs[1] = R_SetDrawSurfField(
      R_SetDrawSurfField(uint64_t{2} << DRAWSURF_MATERIAL_SHIFT, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS,
                         GFX_SURF_MARK_MESH),
      DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, 0);
  surfaces_->drawSurfCount = 2;
  view_->drawLists[GFX_LIST_LIT].drawSurfCount = 1;
  view_->drawLists[GFX_LIST_DECAL] = {1, 1, TECHNIQUE_LIT, view_.get(), {}, 1, nullptr};
  ASSERT_TRUE(RB_UploadMarkMeshes(dx.device.get(), *g, &marks_));
  Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
  const std::vector<uint8_t> marked = DrawFrame("$gray");
  gfxLitTechType = savedLit;
  // The camera is 64 units above the floor: 2 units a pixel.
  const uint8_t *centre = At(marked, 32, 32), *floorCentre = At(bare, 32, 32);
  for (int k = 0; k < 3; ++k) EXPECT_LT(centre[k] + 40, floorCentre[k]) << "the dark scorch at the centre";
  for (const auto &[x, y] : {std::pair{22u, 32u}, std::pair{42u, 32u}, std::pair{32u, 21u}}) {
    for (int k = 0; k < 3; ++k) EXPECT_EQ(At(marked, x, y)[k], At(bare, x, y)[k]) << "beside the mark " << x << "," << y;
  }
  ExpectNoValidationMessages();
}
}  // namespace

namespace {
// A particle cloud added to the scene, drawn from the sprite set about its origin: every sprite of
// the set spreads over the cloud's centre, so its colour adds up there (to full blue from a quarter),
// and nothing shows beside it.
TEST_F(CodeMeshOnDevice, AParticleCloudDrawsItsSpritesAboutItsOrigin) {
  if (!StartSprites()) return;
  material_t *cloudMaterial = Material_Register("fx_cloud", 9);
  ASSERT_NE(cloudMaterial, nullptr);
  ASSERT_TRUE(Material_HasTechnique(cloudMaterial, TECHNIQUE_EMISSIVE));
  const material_t *plain = Material_Find("$default");
  ASSERT_TRUE(cloudMaterial->textureCount && plain && plain->textureCount);
  cloudMaterial->textureTable[0].u.image = plain->textureTable[0].u.image;
  mine_[2] = cloudMaterial;
  Material_SetSortedMaterials(mine_, 3);
  ASSERT_TRUE(R_CreateParticleCloudDeviceBuffers(dx.device.get()));
  const auto drawCloudAt = [&](float y) {
    R_BeginEffectsGeometryFrame(0, 1);
    gfx_particle_cloud_record_t *cloud = R_AddParticleCloudToScene(cloudMaterial);
    EXPECT_NE(cloud, nullptr);
    if (!cloud) return std::vector<uint8_t>{};
    cloud->origin[1] = y, cloud->origin[2] = 10;
    cloud->scale = 1;
    cloud->radius[0] = cloud->radius[1] = 4;
    cloud->color[0] = 64, cloud->color[3] = 255;  // blue: the first byte
    gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 2);
    surfaces_->drawSurfs[1] = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS,
                                                 GFX_SURF_PARTICLE_CLOUD);
    surfaces_->drawSurfCount = 2;
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = 0;
    view_->drawLists[GFX_LIST_EMISSIVE] = {1, 1, TECHNIQUE_EMISSIVE, view_.get(), {}, 1, nullptr};
    RB_BeginParticleCloudFrame(0);
    Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
    std::vector<uint8_t> pixels = DrawFrame("$gray");
    EXPECT_EQ(rb_tessStats.draws, 1) << "the cloud";
    return pixels;
  };
  const std::vector<uint8_t> here = drawCloudAt(0), moved = drawCloudAt(20);
  R_ReleaseParticleCloudDeviceBuffers(dx.device.get());
  ASSERT_FALSE(here.empty() || moved.empty());
  ExpectColor(here, 0, 0, 0, 0, 255);
  ExpectColor(here, 0, 20, 0, 0, 0);
  ExpectColor(here, 20, 0, 0, 0, 0);
  ExpectColor(moved, 0, 20, 0, 0, 255);
  ExpectColor(moved, 0, 0, 0, 0, 0);
  ExpectNoValidationMessages();
}
}  // namespace

namespace {
// A rope tessellated into the frame's code meshes and drawn by the lit list from the model-lighting
// volume: a near rope is a tube that covers the line it follows in its block's light, and nothing
// shows beside it; a block twice as bright reads brighter.
TEST_F(CodeMeshOnDevice, ARopeDrawsAlongItsPointsInTheLightOfItsBlock) {
  if (!StartSprites()) return;
  material_t *ropeMaterial = Material_Register("rope", 9);
  ASSERT_NE(ropeMaterial, nullptr);
  ASSERT_TRUE(Material_HasTechnique(ropeMaterial, TECHNIQUE_LIT));
  mine_[2] = ropeMaterial;
  Material_SetSortedMaterials(mine_, 3);
  R_InitModelLighting();
  R_CreateModelLightingImage();
  auto *patches = R_ModelLightingPatchList(0);
  patches->count = 2;
  patches->patches[0] = model_lighting_patch_t{};
  patches->patches[0].block = 0, patches->patches[0].constantColor = 0xFF404040u;
  patches->patches[1] = model_lighting_patch_t{};
  patches->patches[1].block = 1, patches->patches[1].constantColor = 0xFF808080u;
  R_UploadModelLightingPatches(patches);
  const auto drawRope = [&](uint16_t handle) {
    R_BeginEffectsGeometryFrame(0, 1);
    R_ResetDrawSurfLists();
    gfx_rope_t rope{};
    rope.material = ropeMaterial;
    rope.pointCount = 3;
    for (int i = 0; i < 3; ++i) rope.points[i][1] = -16.0f + 16.0f * static_cast<float>(i), rope.points[i][2] = 10;
    rope.width = 8;
    rope.color[0] = rope.color[1] = rope.color[2] = rope.color[3] = 255;
    rope.lightingValue = handle;
    EXPECT_TRUE(R_AddRopeToScene(&rope));
    const float viewOrigin[3] = {0, 0, 64};
    R_AddRopesFrom(viewOrigin);
    const gfx_effects_geometry_t *g = R_EffectsGeometry();
    const uint32_t meshes = g->codeMeshCount.load();
    EXPECT_GE(meshes, 1u);
    surfaces_->drawSurfCount = 1;
    for (uint32_t i = 0; i < meshes && i < 8; ++i) {
      gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_MATERIAL_SHIFT, DRAWSURF_MATERIAL_BITS, 2);
      key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_ROPE_MESH);
      surfaces_->drawSurfs[surfaces_->drawSurfCount++] =
          R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, i);
    }
    view_->drawLists[GFX_LIST_LIT] = {1, surfaces_->drawSurfCount - 1, TECHNIQUE_LIT, view_.get(), {}, 1, nullptr};
    EXPECT_TRUE(RB_UploadCodeMeshes(dx.device.get(), *g, &upload_));
    Dvar_SetFromStringByName("r_clearColor", "0 0 0 1");
    return DrawFrame("$gray");
  };
  const std::vector<uint8_t> dim = drawRope(1), bright = drawRope(2);
  for (float y : {-12.0f, 0.0f, 12.0f}) {
    const auto [px, py] = Pixel(0, y);
    const uint8_t *d = At(dim, px, py), *b = At(bright, px, py);
    EXPECT_GT(d[0], 40) << "the rope at " << y;
    EXPECT_NEAR(d[0], d[1], 2);
    EXPECT_NEAR(d[0], d[2], 2);
    EXPECT_GT(b[0], d[0] + 30) << "the brighter block at " << y;
  }
  ExpectColor(dim, 16, 0, 0, 0, 0);
  ExpectColor(dim, 0, 24, 0, 0, 0);
  ExpectNoValidationMessages();
}
}  // namespace
