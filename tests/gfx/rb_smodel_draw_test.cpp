// Static models drawn on the real backend over the floor fixture: sixteen small squares of one
// model placed as static models, drawn one by one and then from the static-model cache's device
// buffer, cover the same pixels, take the light of their own blocks and their primary light's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_skin.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_floor_fixture.h"
#include "gfx/rb_model_floor_fixture.h"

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

class SmodelOnDevice : public vkfloor::ModelsOnFloor {
 protected:
  void FloorRegistered() override {
    RegisterModelMaterial();
    if (HasFatalFailure()) return;
    R_InitModelLighting();
    R_ResetModelLighting();
    R_CreateModelLightingImage();
  }
  void TearDown() override {
    if (typesSaved_) memcpy(gfxTechniqueTypeTable, savedTypes_, sizeof(savedTypes_));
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
    if (!StartFloorAndModelMaterial()) return false;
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

  // The lit walk's technique choice as a started renderer makes it (kept for the next case).
  void SetUpTechniqueTypes() {
    memcpy(savedTypes_, gfxTechniqueTypeTable, sizeof(savedTypes_));
    typesSaved_ = true;
    R_SetupTechniqueTypeTable();
    ASSERT_EQ(gfxLightingMode, 3);
  }
  // Writes one constant colour into the lighting blocks of the given instances.
  void PaintBlocks(const std::vector<int> &instances, uint32_t colour) {
    auto *patches = R_ModelLightingPatchList(0);
    patches->count = 0;
    for (int i : instances) {
      const uint16_t handle = R_StaticModelLightingHandle(i);
      ASSERT_NE(handle, 0) << "instance " << i << " holds a block once drawn";
      patches->patches[patches->count] = model_lighting_patch_t{};
      patches->patches[patches->count].block = static_cast<uint16_t>(handle - 1);
      patches->patches[patches->count++].constantColor = colour;
    }
    R_UploadModelLightingPatches(patches);
  }
  // Draws the squares uncached (foliage moving) or from the cache.
  std::vector<uint8_t> DrawSquaresAs(bool cached) {
    Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", !cached);
    std::vector<uint32_t> types;
    std::vector<uint8_t> pixels = DrawSquares(&types);
    EXPECT_EQ(types.size(), 1u);
    if (!types.empty()) {
      EXPECT_EQ(types[0] == static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED), cached) << "type " << types[0];
    }
    EXPECT_EQ(rb_tessStats.draws, 1 + (cached ? 1 : 16));
    return pixels;
  }
  static constexpr int kSquares = 16;
  static float SquareX(int i) { return -18.0f + 12.0f * static_cast<float>(i % 4); }
  static float SquareY(int i) { return -18.0f + 12.0f * static_cast<float>(i / 4); }
  // The red of square i's centre: seen from above, screen right is -y and screen up +x, 96 units
  // across the frame at the squares' height.
  static int SquareRed(const std::vector<uint8_t> &pixels, int i) {
    const float scale = kSize / 2 / 48.0f;
    const auto x = static_cast<uint32_t>(kSize / 2 - SquareY(i) * scale);
    const auto y = static_cast<uint32_t>(kSize / 2 - SquareX(i) * scale);
    return At(pixels, x, y)[0];
  }

  std::unique_ptr<SquareModel> square_;
  uint8_t savedTypes_[sizeof(gfxTechniqueTypeTable)] = {};
  bool typesSaved_ = false;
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

namespace {
// Cached squares are one draw, yet each takes the light of its own block from the lighting word its
// cached vertices carry: a dim block, a brighter one and the others mid grey read as the same
// squares drawn one by one with their blocks' coordinates.
TEST_F(SmodelOnDevice, CachedSquaresTakeTheLightOfTheirOwnBlocks) {
  if (!StartSquares()) return;
  SetUpTechniqueTypes();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_LIT_INSTANCED));
  DrawSquaresAs(true);  // every square holds a block and a cache block from here on
  PaintBlocks({0}, 0xFF303030u);
  PaintBlocks({9}, 0xFF606060u);
  const std::vector<uint8_t> uncached = DrawSquaresAs(false);
  const std::vector<uint8_t> cached = DrawSquaresAs(true);
  // The colour map's red (200) times twice the block's grey.
  struct {
    int square, red;
  } const cases[] = {{0, 200 * 2 * 0x30 / 255}, {9, 200 * 2 * 0x60 / 255}, {5, 200}, {15, 200}};
  for (const auto &c : cases) {
    EXPECT_NEAR(SquareRed(uncached, c.square), c.red, 12) << "square " << c.square << " drawn alone";
    EXPECT_NEAR(SquareRed(cached, c.square), c.red, 12) << "square " << c.square << " from the cache";
  }
  for (int i = 0; i < kSquares; ++i)
    EXPECT_NEAR(SquareRed(cached, i), SquareRed(uncached, i), 3) << "square " << i;
  ExpectNoValidationMessages();
}

// Static models whose primary light is the sun, an omni or a spot light draw with the model set's
// variant for it, cached or not: the light's colour on faces turned towards it over the light of
// their blocks, falling off with the light's distance from each square and at the spot's cone.
TEST_F(SmodelOnDevice, SquaresTakeTheirPrimaryLightOverTheirBlocks) {
  if (!StartSquares()) return;
  SetUpTechniqueTypes();
  if (HasFatalFailure()) return;
  for (int t : {TECHNIQUE_LIT_SUN, TECHNIQUE_LIT_OMNI, TECHNIQUE_LIT_SPOT, TECHNIQUE_LIT_INSTANCED_SUN,
                TECHNIQUE_LIT_INSTANCED_OMNI, TECHNIQUE_LIT_INSTANCED_SPOT})
    ASSERT_TRUE(Material_HasTechnique(model_, t)) << t;
  DrawSquaresAs(true);
  std::vector<int> all;
  for (int i = 0; i < kSquares; ++i) all.push_back(i);
  PaintBlocks(all, 0xFF202020u);  // a quarter of the colour map's red
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  for (gfx_static_model_draw_inst_t &inst : world_.staticModelDrawInsts) inst.primaryLightIndex = 1;
  const auto expectEveryWay = [&](const char *what, const auto &amount) {
    for (const bool cached : {false, true}) {
      const std::vector<uint8_t> pixels = DrawSquaresAs(cached);
      for (int i = 0; i < kSquares; ++i) {
        const float red = std::min(255.0f, 200 * (0.25f + amount(i)));
        EXPECT_NEAR(SquareRed(pixels, i), red, 12) << what << ", square " << i << (cached ? " cached" : " alone");
      }
    }
  };
  light.type = 1;
  for (int k = 0; k < 3; ++k) view_->sunPosition[k] = 0, view_->sunDiffuse[k] = 1;
  view_->sunDiffuse[3] = 1;
  view_->sunPosition[2] = 1;
  expectEveryWay("the sun overhead", [](int) { return 1.0f; });
  view_->sunPosition[2] = -1;
  expectEveryWay("the sun below", [](int) { return 0.0f; });
  // 32 units over square 5, radius 64: the falloff squared times the cosine towards the light.
  light.type = 3;
  light.origin[0] = SquareX(5), light.origin[1] = SquareY(5), light.origin[2] = 16 + 32;
  light.radius = 64;
  for (float &c : light.colour) c = 1;
  const auto omni = [](int i) {
    const float dx = SquareX(i) - SquareX(5), dy = SquareY(i) - SquareY(5);
    const float d = std::sqrt(dx * dx + dy * dy + 32 * 32), falloff = std::max(0.0f, 1 - d / 64);
    return falloff * falloff * 32 / d;
  };
  expectEveryWay("an omni light", omni);
  // The same light as a spot pointing down, its cone between cosines 0.9 and 0.95: full under it,
  // cut at the squares around by the cone's linear edge, nothing beyond.
  light.type = 2;
  light.direction[2] = 1;
  light.outerCos = 0.9f;
  light.innerCos = 0.95f;
  expectEveryWay("a spot light", [&](int i) {
    const float dx = SquareX(i) - SquareX(5), dy = SquareY(i) - SquareY(5);
    const float d = std::sqrt(dx * dx + dy * dy + 32 * 32);
    return omni(i) * std::clamp((32 / d - 0.9f) / 0.05f, 0.0f, 1.0f);
  });
  ExpectNoValidationMessages();
}

// Squares lit by the sun with its shadow map, drawn alone and from the cache: those whose point in
// the map lies behind the map's cleared depth keep only the light of their block, the others take
// the sun's too; a frame whose sun casts no shadow lights them all.
TEST_F(SmodelOnDevice, SquaresInTheSunsShadowKeepOnlyTheLightOfTheirBlocks) {
  if (!StartSquares()) return;
  SetUpTechniqueTypes();
  if (HasFatalFailure()) return;
  for (int t : {TECHNIQUE_LIT_SUN_SHADOW, TECHNIQUE_LIT_INSTANCED_SUN_SHADOW})
    ASSERT_TRUE(Material_HasTechnique(model_, t)) << t;
  DrawSquaresAs(true);
  std::vector<int> all;
  for (int i = 0; i < kSquares; ++i) all.push_back(i);
  PaintBlocks(all, 0xFF202020u);  // a quarter of the colour map's red
  vkfloor::SunOverheadAsPrimaryLight(&world_, view_.get());
  for (gfx_static_model_draw_inst_t &inst : world_.staticModelDrawInsts) inst.primaryLightIndex = 1;
  // Every point's depth in the sun map is past the cleared depth of 1 beyond x 8.
  gfx_sun_shadow_t &sun = R_ViewSunShadow(view_.get());
  vkfloor::SunShadowAtTheMiddleTexel(view_.get());
  vkfloor::Restore restore{[&] {
    vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SUN);
    sun = {};
    view_->shadowType = 0;
    memset(view_->shadowCastingLights, 0, sizeof(view_->shadowCastingLights));
  }};
  vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SUN, 1024);
  if (HasFatalFailure()) return;
  view_->shadowType = 2;
  for (const bool casts : {true, false}) {
    view_->shadowCastingLights[0] = casts ? 1u << 1 : 0;
    for (const bool cached : {false, true}) {
      const std::vector<uint8_t> pixels = DrawSquaresAs(cached);
      for (int i = 0; i < kSquares; ++i) {
        const bool shadowed = casts && SquareX(i) > 8;
        EXPECT_NEAR(SquareRed(pixels, i), shadowed ? 50 : 250, 12)
            << (casts ? "the sun casts" : "the sun casts no shadow") << ", square " << i
            << (cached ? " cached" : " alone");
      }
    }
  }
  ExpectNoValidationMessages();
}

// Squares lit by a spot light with its shadow tile, drawn alone and from the cache: those whose point
// in the tile lies behind its cleared depth keep only the light of their block, the others take
// the light's too; without a spot map on the device every square takes it.
TEST_F(SmodelOnDevice, SquaresInASpotLightsShadowKeepOnlyTheLightOfTheirBlocks) {
  if (!StartSquares()) return;
  SetUpTechniqueTypes();
  if (HasFatalFailure()) return;
  for (int t : {TECHNIQUE_LIT_SPOT_SHADOW, TECHNIQUE_LIT_INSTANCED_SPOT_SHADOW})
    ASSERT_TRUE(Material_HasTechnique(model_, t)) << t;
  DrawSquaresAs(true);
  std::vector<int> all;
  for (int i = 0; i < kSquares; ++i) all.push_back(i);
  PaintBlocks(all, 0xFF202020u);  // a quarter of the colour map's red
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  for (gfx_static_model_draw_inst_t &inst : world_.staticModelDrawInsts) inst.primaryLightIndex = 1;
  // 32 units over the middle of the grid, pointing down, its cone wide enough for every square.
  light.type = 2;
  light.origin[2] = 16 + 32;
  light.radius = 200;
  light.direction[2] = 1;
  light.outerCos = 0.1f;
  light.innerCos = 0.2f;
  for (float &c : light.colour) c = 1;
  const auto amount = [](int i) {
    const float dx = SquareX(i), dy = SquareY(i);
    const float d = std::sqrt(dx * dx + dy * dy + 32 * 32), falloff = std::max(0.0f, 1 - d / 200);
    return falloff * falloff * 32 / d;
  };
  // The light's tile is the spot map's first; every point reads its middle texel, at a depth of
  // 0.5 + x / 16 (world x): past the cleared depth of 1 beyond x 8.
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view_.get());
  vkfloor::Restore restore{[&] {
    vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT);
    spots = {};
    view_->shadowType = 0;
    memset(view_->shadowCastingLights, 0, sizeof(view_->shadowCastingLights));
  }};
  spots = {};
  spots.count = 1;
  spots.light[0] = 1;
  const float origin[3] = {0, 0, 48}, forward[3] = {0, 0, -1};
  R_SetupSpotShadow(0, false, origin, forward, light.outerCos, 0, light.radius, &spots.shadows[0]);
  float(&lookup)[4][4] = spots.shadows[0].lookupMatrix;
  memset(lookup, 0, sizeof(lookup));
  lookup[0][2] = 1.0f / 16;
  lookup[3][0] = 0.5f, lookup[3][1] = 0.125f, lookup[3][2] = 0.5f, lookup[3][3] = 1;
  view_->shadowType = 2;
  view_->shadowCastingLights[0] = 1u << 1;
  vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT, 512);
  if (HasFatalFailure()) return;
  for (const bool withMap : {true, false}) {
    if (!withMap) vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT);
    for (const bool cached : {false, true}) {
      const std::vector<uint8_t> pixels = DrawSquaresAs(cached);
      for (int i = 0; i < kSquares; ++i) {
        const bool shadowed = withMap && SquareX(i) > 8;
        const float red = std::min(255.0f, 200 * (0.25f + (shadowed ? 0 : amount(i))));
        EXPECT_NEAR(SquareRed(pixels, i), red, 12)
            << (withMap ? "with the map" : "without a map") << ", square " << i << (cached ? " cached" : " alone");
      }
    }
  }
  ExpectNoValidationMessages();
}

// The squares as casters of a spot light's shadow: low in the west on the first row's line, the light
// looks down past them; the static models its frustum reaches are drawn into its tile, and the
// floor behind the first square (its shadow twice as far from the light, at x 6..18, y -24..-12)
// loses the light while the floor beside that shadow and on the light's side keeps it.
TEST_F(SmodelOnDevice, TheSquaresCastASpotLightsShadowOnTheFloorBehindThem) {
  if (!StartSquares()) return;
  SetUpTechniqueTypes();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(Material_HasTechnique(floor_, TECHNIQUE_LIT_SPOT_SHADOW));
  ASSERT_TRUE(Material_Flags(model_) & MTL_FLAG_SHADOW_CASTER);
  const gfx_metrics_t savedMetrics = gfxMetrics;
  gfxMetrics.shadowmapBuildDepth = true;
  for (gfx_static_model_draw_inst_t &inst : world_.staticModelDrawInsts) {
    gfx_static_model_inst_t placed{};
    for (int k = 0; k < 3; ++k) placed.mins[k] = inst.origin[k] - 3, placed.maxs[k] = inst.origin[k] + 3;
    placed.mins[2] = 16, placed.maxs[2] = 16;
    world_.staticModelInsts.push_back(placed);
  }
  const float origin[3] = {-48, -18, 32}, forward[3] = {60.0f / 68, 0, -32.0f / 68};
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  light.type = 2;
  for (int k = 0; k < 3; ++k) light.origin[k] = origin[k], light.direction[k] = -forward[k], light.colour[k] = 1;
  light.radius = 400;
  light.outerCos = 0.5f;
  light.innerCos = 0.6f;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view_.get());
  vkfloor::Restore restore{[&] {
    vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT);
    spots = {};
    view_->shadowType = 0;
    memset(view_->shadowCastingLights, 0, sizeof(view_->shadowCastingLights));
    surfaces_->drawSurfs[0] = 0;
    world_.staticModelInsts.clear();
    gfxMetrics = savedMetrics;
  }};
  vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT, 512);
  if (HasFatalFailure()) return;
  view_->shadowType = 2;
  view_->shadowCastingLights[0] = 1u << 1;
  // The floor faces up, towards the light, and takes it as its primary light; the squares too.
  const float upright[3] = {0, 0, 1};
  for (gfx_world_vertex_t &v : world_.vertices) v.normal = R_PackUnitVec(upright);
  for (gfx_static_model_draw_inst_t &inst : world_.staticModelDrawInsts) inst.primaryLightIndex = 1;
  const auto frame = [&](bool casters) {
    surfaces_->drawSurfs[0] = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 1);
    R_ResetDrawSurfLists();
    surfaces_->surfDataUsed = 3;
    R_BeginStaticModelCacheFrame(0);
    std::vector<uint8_t> visible(world_.staticModelDrawInsts.size(), 1);
    gfx_smodel_view_parms_t parms{};
    parms.lodScale = 1;
    parms.projectionFactor = 1;
    parms.thinLower = parms.thinUpper = 255;
    R_AddStaticModelSurfaces(&world_, visible.data(), parms);
    RB_UploadStaticModelCacheVerts(dx.device.get(), 0);
    const int count = std::min(gfx_draw_surf_partial_lists.count[GFX_LIST_SMODEL_LIT].load(), 8);
    const gfx_draw_surf_t *keys = gfx_draw_surf_partial_lists.buffer[GFX_LIST_SMODEL_LIT];
    for (int i = 0; i < count; ++i) surfaces_->drawSurfs[1 + i] = keys[i];
    surfaces_->drawSurfCount = 1 + count;
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = surfaces_->drawSurfCount;
    spots = {};
    spots.count = 1;
    spots.light[0] = 1;
    R_SetupSpotShadow(0, false, origin, forward, light.outerCos, 0, light.radius, &spots.shadows[0]);
    R_BuildSpotShadowDrawLists(view_.get(), TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
    EXPECT_GT(spots.shadows[0].casterCount, 0) << "the squares the light's frustum reaches";
    if (!casters) spots.shadows[0].casterCount = 0;
    return DrawFrame("$gray");
  };
  // A floor point seen from above: screen right is -y, screen up +x, 128 units across the frame.
  const auto floorPixel = [](float x, float y) {
    const float scale = kSize / 2 / 64.0f;
    return std::pair{static_cast<uint32_t>(kSize / 2 - y * scale), static_cast<uint32_t>(kSize / 2 - x * scale)};
  };
  const auto brightness = [](const uint8_t *c) { return c[0] + c[1] + c[2]; };
  // Each point seen past the squares (three quarters of the way to it at their height).
  const auto inShadow = floorPixel(14, -13), beside = floorPixel(14, -6), lightSide = floorPixel(-2, -13);
  Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", true);  // the squares drawn one by one
  const std::vector<uint8_t> cast = frame(true), uncast = frame(false);
  const int shaded = brightness(At(cast, inShadow.first, inShadow.second));
  const int unshaded = brightness(At(uncast, inShadow.first, inShadow.second));
  EXPECT_LT(shaded + 60, unshaded) << "behind the first square " << shaded << ", without casters " << unshaded;
  for (const auto &[point, what] : {std::pair{beside, "beside the shadow"}, std::pair{lightSide, "on the light's side"}})
    EXPECT_NEAR(brightness(At(cast, point.first, point.second)), brightness(At(uncast, point.first, point.second)), 3)
        << what;
  ExpectNoValidationMessages();
}
}  // namespace
