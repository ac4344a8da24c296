// Static models drawn on the real backend over the floor fixture: sixteen small squares of one
// model placed as static models, drawn one by one and then from the static-model cache's device
// buffer, cover the same pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_skin.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_floor_fixture.h"

namespace {
using vkfloor::kSize;

// A 6-unit square around the model's origin at height 16, in both windings.
struct SquareModel {
  GfxPackedVertex verts[4]{};
  uint16_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  XSurface surface{};
  material_t *materials[1] = {};
  XModel model{};
  explicit SquareModel(material_t *material) {
    const float corners[4][2] = {{-3, -3}, {3, -3}, {3, 3}, {-3, 3}};
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0}, st[2] = {0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
      GfxPackedVertex &v = verts[i];
      v.xyz[0] = corners[i][0], v.xyz[1] = corners[i][1], v.xyz[2] = 16;
      v.binormalSign = 1;
      for (uint8_t &c : v.color) c = 255;
      v.texCoord = Vec2PackTexCoords(st);
      v.normal = R_PackUnitVec(up);
      v.tangent = R_PackUnitVec(along);
    }
    surface.vertCount = 4;
    surface.triCount = 4;
    surface.verts = verts;
    surface.triIndices = tris;
    materials[0] = material;
    model.numSurfaces = 1;
    model.surfaces = &surface;
    model.materials = materials;
    model.numLods = 1;
    model.lods[0].dist = 1e9f;
    model.lods[0].numSurfaces = 1;
    model.radius = 8;
  }
};

class SmodelOnDevice : public vkfloor::FloorOnDevice {
 protected:
  void FloorRegistered() override {
    model_ = Material_Register("mc/test_model", 9);
    ASSERT_NE(model_, nullptr);
    ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_LIT));
    Material_SetKeyTemplate(model_, uint64_t{1} << DRAWSURF_MATERIAL_SHIFT);
    R_InitModelLighting();
    R_ResetModelLighting();
    R_CreateModelLightingImage();
  }
  void TearDown() override {
    R_InitStaticModelCacheForWorld(nullptr);
    Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", true);
    Dvar_SetBoolByName("r_smp_worker", true);
    world_.staticModelDrawInsts.clear();
    square_.reset();
    R_CreateModelLightingImage();
    R_ShutdownModelLighting();
    FloorOnDevice::TearDown();
  }
  bool StartSquares() {
    StartOnDevice();
    if (IsSkipped() || HasFatalFailure()) return false;
    sortedBoth_[0] = floor_, sortedBoth_[1] = model_;
    Material_SetSortedMaterials(sortedBoth_, 2);
    square_ = std::make_unique<SquareModel>(model_);
    // Sixteen squares in a 4 x 4 grid 12 units apart, all inside the view at their height.
    for (int i = 0; i < 16; ++i) {
      gfx_static_model_draw_inst_t inst{};
      inst.model = &square_->model;
      inst.scale = 1;
      inst.cullDist = 1e9f;
      inst.origin[0] = -18.0f + 12.0f * static_cast<float>(i % 4);
      inst.origin[1] = -18.0f + 12.0f * static_cast<float>(i / 4);
      for (int k = 0; k < 3; ++k) inst.axis[k][k] = 1;
      world_.staticModelDrawInsts.push_back(inst);
    }
    Dvar_SetBoolByName("r_smp_worker", false);  // fills run as the models are added
    R_InitStaticModelCacheForWorld(&world_);
    // Every lighting block mid grey: the colour as painted.
    auto *patches = R_ModelLightingPatchList(0);
    patches->count = 0;
    for (int b = 0; b < 32; ++b) {
      patches->patches[patches->count] = model_lighting_patch_t{};
      patches->patches[patches->count].block = static_cast<uint16_t>(b);
      patches->patches[patches->count++].constantColor = 0xFF808080u;
    }
    R_UploadModelLightingPatches(patches);
    return true;
  }
  // One frame of the floor and the squares' static-model surfaces, read back; `types` gets the
  // surface types of the squares' keys.
  std::vector<uint8_t> DrawSquares(std::vector<uint32_t> *types) {
    R_ResetDrawSurfLists();
    // The floor's record holds the stream's first three words.
    surfaces_->surfDataUsed = 3;
    R_BeginStaticModelCacheFrame(0);
    std::vector<uint8_t> visible(world_.staticModelDrawInsts.size(), 1);
    gfx_smodel_view_parms_t parms{};
    parms.lodScale = 1;
    parms.projectionFactor = 1;
    parms.thinLower = parms.thinUpper = 255;
    R_AddStaticModelSurfaces(&world_, visible.data(), parms);
    RB_UploadStaticModelCacheVerts(dx.device.get(), 0);
    const int count = gfx_draw_surf_partial_lists.count[GFX_LIST_SMODEL_LIT].load();
    const gfx_draw_surf_t *keys = gfx_draw_surf_partial_lists.buffer[GFX_LIST_SMODEL_LIT];
    types->clear();
    for (int i = 0; i < count && i < 8; ++i) {
      surfaces_->drawSurfs[1 + i] = keys[i];
      types->push_back(R_DrawSurfField(keys[i], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS));
    }
    surfaces_->drawSurfCount = 1 + std::min(count, 8);
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = surfaces_->drawSurfCount;
    return DrawFrame("$gray");
  }

  material_t *model_ = nullptr;
  material_t *sortedBoth_[2] = {};
  std::unique_ptr<SquareModel> square_;
};

TEST_F(SmodelOnDevice, CachedSquaresCoverTheSamePixelsAsUncachedOnes) {
  if (!StartSquares()) return;
  std::vector<uint32_t> types;
  Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", true);  // the cache is off while foliage moves
  const std::vector<uint8_t> uncached = DrawSquares(&types);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_NE(types[0], static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED));
  EXPECT_EQ(rb_tessStats.draws, 1 + 16) << "the floor, then one draw per square";
  // The world load's assignment caches the model (sixteen of it, each covering its own spot).
  const smc_lod_assignment_t assignment = R_StaticModelCacheAssignment(&square_->model, 0);
  ASSERT_NE(assignment.group, 0);
  Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", false);
  const std::vector<uint8_t> cached = DrawSquares(&types);
  ASSERT_EQ(types.size(), 1u);
  EXPECT_EQ(types[0], static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED));
  EXPECT_EQ(rb_tessStats.draws, 1 + 1) << "the floor, then every square in one draw";
  // A second frame draws from what the first one filled.
  const std::vector<uint8_t> again = DrawSquares(&types);
  EXPECT_TRUE(again == cached) << "the blocks stay in the buffer";
  // The floor is a grey stone, the squares the model material's red: every pixel agrees on which.
  const auto isSquare = [](const uint8_t *c) { return c[0] > 2 * c[1] + 20 && c[0] > 2 * c[2] + 20; };
  int squares = 0, differ = 0;
  for (uint32_t y = 0; y < kSize; ++y)
    for (uint32_t x = 0; x < kSize; ++x) {
      const bool u = isSquare(At(uncached, x, y)), c = isSquare(At(cached, x, y));
      squares += u;
      differ += u != c;
    }
  EXPECT_GT(squares, 16 * 9) << "each square covers a few pixels";
  EXPECT_EQ(differ, 0);
  ExpectNoValidationMessages();
}
}  // namespace
