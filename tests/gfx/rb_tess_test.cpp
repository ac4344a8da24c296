// Tessellation routines on the null device: world triangles merged while their indices follow each
// other and their lighting stays, split on a lighting change, and the particle cloud matrix.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_device.h"
#include "gfx/gfx_world.h"
#include "gfx/r_image.h"
#include "gfx/r_material.h"
#include "gfx/r_warnings.h"
#include "gfx/r_clouds.h"
#include "gfx/r_codemesh.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_model_scene.h"
#include "gfx/rb_draw_surf_list.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/rb_tess.h"

namespace {
class WorldTess : public ::testing::Test {
 protected:
  void SetUp() override {
    SpineTestEmptyRegistry();
    SpineTestInitCommandsAndDvars();
    Dvar_RegisterBool("r_lightConflicts", false, 0, "");
    instance = Gpu_CreateNullInstance(&script);
    gpu_device_params_t params;
    params.width = 64;
    params.height = 64;
    ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
    RB_InitBackEndStateIfNeeded(device.get());
    R_InitCmdBufSourceState(&source);
    RB_ResetTessTable();
    passes[0] = material_pass_t{};
    technique = material_technique_t{};
    technique.name = "lit";
    technique.passCount = 1;
    technique.passes = passes;
    set = techset_t{};
    set.name = "test_set";
    set.techniques[TECHNIQUE_LIT] = &technique;
    material = material_t{};
    material.name = "wall";
    material.techniqueSet = &set;
    sorted[0] = &material;
    Material_SetSortedMaterials(sorted, 1);
    // Three one-triangle surfaces whose indices follow each other; 0 and 1 share a lightmap.
    world.vertices.assign(9, gfx_world_vertex_t{});
    world.indices = {0, 1, 2, 0, 1, 2, 0, 1, 2};
    world.surfaces.assign(3, gfx_surface_t{});
    const uint8_t lightmaps[3] = {0, 0, 1};
    for (int i = 0; i < 3; ++i) {
      gfx_surface_t &s = world.surfaces[static_cast<size_t>(i)];
      R_SetSurfaceI32(&s, GFX_SURFACE_BASE_INDEX, 3 * i);
      R_SetSurfaceI32(&s, GFX_SURFACE_FIRST_VERTEX, 3 * i);
      R_SetSurfaceU16(&s, GFX_SURFACE_TRI_COUNT, 1);
      s.raw[GFX_SURFACE_LIGHTMAP_INDEX] = lightmaps[i];
    }
    world.lightmaps.resize(2);
    rgWorld = &world;
    frame = R_FrameSurfaces();
    R_ResetFrameSurfaces(frame);
  }
  void TearDown() override {
    RB_ResetTessTable();
    Material_SetSortedMaterials(nullptr, 0);
    rgWorld = nullptr;
    gfxCmdBufState = gfx_cmd_buf_state_t{};
  }
  // One draw surface whose record holds `surfaces`, walked with technique type `techType`.
  void Draw(std::vector<uint16_t> surfaces, int techType = TECHNIQUE_LIT) {
    frame->surfData[0] = static_cast<uint32_t>(surfaces.size());
    for (size_t k = 0; k < surfaces.size(); k += 2)
      frame->surfData[1 + k / 2] = surfaces[k] | (k + 1 < surfaces.size() ? uint32_t{surfaces[k + 1]} << 16 : 0u);
    frame->surfData[1 + (surfaces.size() + 1) / 2] = 0;
    key = 0;
    rb_draw_list_t list{};
    list.drawSurfs = &key;
    list.count = 1;
    list.techType = techType;
    rb_tessStats = {};
    RB_DrawSurfList(nullptr, list, &source, &gfxCmdBufState);
  }
  // Writes the scene-surface records at word `at` of a brush model of `count` surfaces from `first`,
  // unturned at x.
  static void PlaceBModel(int first, int count, uint32_t at, float x = 0) {
    gfx_brush_model_t model{};
    model.startSurface = first, model.surfaceCount = count;
    gfx_scene_bmodel_t placed{};
    placed.bmodel = &model;
    placed.quat[3] = 1;
    placed.origin[0] = x;
    R_WriteBModelSurfRecords(placed, at);
  }
  // A brush-model key naming scene-surface entry `entry`.
  static gfx_draw_surf_t BModelKey(uint32_t entry, uint32_t lightmap = 0, uint32_t probe = 0) {
    gfx_draw_surf_t k = R_SetDrawSurfField(0, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_BMODEL);
    k = R_SetDrawSurfField(k, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, lightmap);
    k = R_SetDrawSurfField(k, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, probe);
    return R_SetDrawSurfField(k, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, entry);
  }
  // Walks `keys` with technique type `techType`; the draws made.
  int Walk(const std::vector<gfx_draw_surf_t> &keys, int techType) {
    rb_draw_list_t list{};
    list.drawSurfs = keys.data();
    list.count = static_cast<uint32_t>(keys.size());
    list.techType = techType;
    rb_tessStats = {};
    RB_DrawSurfList(nullptr, list, &source, &gfxCmdBufState);
    return rb_tessStats.draws;
  }

  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance;
  std::unique_ptr<GpuDevice> device;
  gfx_cmd_buf_source_state_t source{};
  material_pass_t passes[1];
  material_technique_t technique;
  techset_t set;
  material_t material;
  material_t *sorted[1];
  gfx_world_t world{};
  gfx_frame_surfaces_t *frame = nullptr;
  gfx_draw_surf_t key = 0;
};

TEST_F(WorldTess, SurfacesMergeUntilTheLightmapChangesAndLightConflictsSplitEveryOne) {
  Draw({0, 1, 2});
  EXPECT_EQ(rb_tessStats.draws, 2) << "0 and 1 in one draw, 2 with its own lightmap";
  EXPECT_EQ(rb_tessStats.lightingChanges, 2);
  Dvar_SetBoolByName("r_lightConflicts", true);
  Draw({0, 1, 2});
  EXPECT_EQ(rb_tessStats.draws, 3);
  Dvar_SetBoolByName("r_lightConflicts", false);
  // Outside the lit technique lightmaps are ignored: one draw for all three.
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  Draw({0, 1, 2}, TECHNIQUE_UNLIT);
  EXPECT_EQ(rb_tessStats.draws, 1);
  EXPECT_EQ(rb_tessStats.lightingChanges, 0);
  // Indices that do not follow each other break the merge.
  Draw({2, 0}, TECHNIQUE_UNLIT);
  EXPECT_EQ(rb_tessStats.draws, 2);
}

// A lit run binds its probe's cube to the reflection-probe sampler; a probe index past the world's
// probes binds none.
TEST_F(WorldTess, ALitRunBindsItsProbesCube) {
  gfx_image_t cubes[2];
  world.reflectionProbes.resize(2);
  world.reflectionProbes[0].image = &cubes[0];
  world.reflectionProbes[1].image = &cubes[1];
  constexpr int kProbeSampler = 30;
  world.surfaces[0].raw[GFX_SURFACE_PROBE_INDEX] = 1;
  Draw({0});
  EXPECT_EQ(source.codeImages[kProbeSampler], &cubes[1]);
  world.surfaces[0].raw[GFX_SURFACE_PROBE_INDEX] = 0;
  Draw({0});
  EXPECT_EQ(source.codeImages[kProbeSampler], &cubes[0]);
  world.surfaces[0].raw[GFX_SURFACE_PROBE_INDEX] = 9;
  Draw({0});
  EXPECT_EQ(source.codeImages[kProbeSampler], nullptr);
}

// Brush entities: the walk hands the routine a run of keys naming entries in the frame's
// scene-surface words. Surfaces of one placement whose indices follow each other share a draw; a
// new placement, or in the lit technique a new lightmap, starts another. Entries outside the words
// and entries whose header would not lie before them draw nothing and are still consumed.
TEST_F(WorldTess, BrushEntitySurfacesMergeUnderOnePlacementAndBrokenEntriesDrawNothing) {
  PlaceBModel(0, 2, 8);       // a door
  PlaceBModel(2, 1, 24, 40);  // a lid
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  const std::vector<gfx_draw_surf_t> three = {BModelKey(8, 0), BModelKey(12, 0), BModelKey(24, 1)};
  EXPECT_EQ(Walk(three, TECHNIQUE_UNLIT), 2) << "the door's two surfaces in one draw, the lid under its own placement";
  EXPECT_EQ(source.matrices[0][3][0], 40.0f) << "the lid's placement is the last one set";
  EXPECT_EQ(source.vectors[CONST_SRC_CODE_DESTRUCTIBLE_PARMS][0], 0.0f);
  EXPECT_EQ(Walk(three, TECHNIQUE_LIT), 2) << "in the lit technique the lightmap ends the first run";
  // One placement whose surfaces' indices do not follow each other: two draws.
  EXPECT_EQ(Walk({BModelKey(12, 0), BModelKey(8, 0)}, TECHNIQUE_UNLIT), 2);
  // An entry past the words, and entries inside headers, whose header words would not lie before them.
  const std::vector<gfx_draw_surf_t> broken = {BModelKey(65534, 0), BModelKey(4, 0), BModelKey(20, 0)};
  const int stoppedBefore = RB_StoppedWalkCount();
  EXPECT_EQ(Walk(broken, TECHNIQUE_UNLIT), 0);
  EXPECT_EQ(RB_StoppedWalkCount(), stoppedBefore) << "every key consumed";
}

// A lit brush-model run reads its key's probe: the probe's cube, and none (so the pass falls back
// on the black cube) for a probe without an image or out of range, never an earlier run's cube.
TEST_F(WorldTess, ALitBrushModelRunTakesItsKeysProbeAndNoneWithoutAnImage) {
  PlaceBModel(0, 1, 8);
  gfx_image_t cube;
  world.reflectionProbes.resize(2);
  world.reflectionProbes[0].image = &cube;
  constexpr int kProbeSampler = 30;
  const struct {
    uint32_t probe;
    const gfx_image_t *want;
  } rows[] = {{0, &cube}, {1, nullptr}, {0, &cube}, {9, nullptr}};
  for (const auto &row : rows) {
    EXPECT_EQ(Walk({BModelKey(8, 0, row.probe)}, TECHNIQUE_LIT), 1) << "probe " << row.probe;
    EXPECT_EQ(source.codeImages[kProbeSampler], row.want) << "probe " << row.probe;
  }
}

TEST_F(WorldTess, BrokenRecordsAndSurfacesDrawNothingBadly) {
  // A surface index past the world, a surface whose indices run past the array.
  R_SetSurfaceI32(&world.surfaces[1], GFX_SURFACE_BASE_INDEX, 8);
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  Draw({7, 1, 0}, TECHNIQUE_UNLIT);
  EXPECT_EQ(rb_tessStats.draws, 1) << "only surface 0";
}

// A zone's surface may name any first vertex; one near the int's end, with indices above 0, lies past
// the world's vertices however the sum is figured, and draws nothing in a world run or a brush model.
TEST_F(WorldTess, AFirstVertexNearTheIntsEndDrawsNothing) {
  set.techniques[TECHNIQUE_UNLIT] = &technique;
  world.indices[3] = 1;
  for (const int first : {INT32_MAX, INT32_MAX - 1, INT32_MAX - 65534}) {
    R_SetSurfaceI32(&world.surfaces[1], GFX_SURFACE_FIRST_VERTEX, first);
    Draw({1}, TECHNIQUE_UNLIT);
    EXPECT_EQ(rb_tessStats.draws, 0) << first;
  }
  R_SetSurfaceI32(&world.surfaces[1], GFX_SURFACE_FIRST_VERTEX, 3);
  Draw({1}, TECHNIQUE_UNLIT);
  EXPECT_EQ(rb_tessStats.draws, 1) << "the same surface on the world's vertices draws";
  R_SetSurfaceI32(&world.surfaces[1], GFX_SURFACE_FIRST_VERTEX, INT32_MAX);
  PlaceBModel(1, 1, 8);
  EXPECT_EQ(Walk({BModelKey(8)}, TECHNIQUE_UNLIT), 0);
  R_SetSurfaceI32(&world.surfaces[1], GFX_SURFACE_FIRST_VERTEX, 3);
  EXPECT_EQ(Walk({BModelKey(8)}, TECHNIQUE_UNLIT), 1) << "the same surface on the world's vertices draws";
}

// With r_pretess the front end copies a run's indices into the frame's store in groups of one
// lightmap and probe; the back end draws each group in one call. A store without room falls back
// to the plain record; a record naming indices past those stored draws nothing.
TEST_F(WorldTess, PreTessellatedRunsDrawOneGroupPerLightmap) {
  Dvar_RegisterBool("r_pretess", true, 0, "");
  Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "");
  R_InitDrawSurfLists();
  world.bspDrawSurfs = {0, 0, 0};
  const std::vector<uint8_t> visible = {1, 1, 1};
  // Surface 1's triangle in the other order, so that the copy is seen to follow the surface.
  world.indices = {0, 1, 2, 2, 1, 0, 0, 1, 2};
  const auto generate = [&] {
    R_ResetDrawSurfLists();
    R_AddWorldSurfaces(world, visible.data(), GFX_LIST_WORLD_LIT, 0, 3, -1);
    EXPECT_EQ(gfx_draw_surf_partial_lists.count[GFX_LIST_WORLD_LIT].load(), 1);
    return gfx_draw_surf_partial_lists.buffer[GFX_LIST_WORLD_LIT][0];
  };
  const auto walk = [&](gfx_draw_surf_t surf) { Walk({surf}, TECHNIQUE_LIT); };
  const gfx_draw_surf_t surf = generate();
  EXPECT_EQ(R_DrawSurfField(surf, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), uint32_t{GFX_SURF_TRIANGLES_PRETESS});
  const uint32_t at = R_DrawSurfField(surf, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
  EXPECT_EQ(std::vector<uint32_t>(frame->surfData + at, frame->surfData + at + 5),
            (std::vector<uint32_t>{2, 0, 0 | 2u << 16, 2 | 1u << 16, 0}))
      << "two groups: surfaces 0 and 1 on lightmap 0, surface 2 on lightmap 1";
  ASSERT_EQ(frame->preTessIndexCount.load(), 9u);
  EXPECT_EQ(std::vector<uint16_t>(frame->preTessIndices, frame->preTessIndices + 9),
            (std::vector<uint16_t>{0, 1, 2, 5, 4, 3, 6, 7, 8}))
      << "each surface's indices on the world's vertices";
  walk(surf);
  EXPECT_EQ(rb_tessStats.draws, 2);
  EXPECT_EQ(rb_tessStats.lightingChanges, 2);

  // No room left: the plain record, drawn by the triangles' routine.
  frame->preTessIndexCount = GFX_PRETESS_INDICES - 8;
  const gfx_draw_surf_t plain = generate();
  EXPECT_EQ(R_DrawSurfField(plain, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), uint32_t{GFX_SURF_TRIANGLES});
  walk(plain);
  EXPECT_EQ(rb_tessStats.draws, 2);

  // The store holds fewer indices than the record names: the group past them is skipped.
  frame->preTessIndexCount = 6;
  walk(surf);
  EXPECT_EQ(rb_tessStats.draws, 1) << "only the first group";
}

TEST(ParticleCloudMatrix, AZeroAxisTakesTheRadiiAndAnAxisKeepsTheFirstRadius) {
  float m[4];
  const float zero[2] = {0, 0};
  R_ParticleCloudMatrix(3, 5, zero, m);
  EXPECT_EQ(std::vector<float>(m, m + 4), (std::vector<float>{3, 0, 0, 5}));
  const float axis[2] = {0.6f, 0.8f};
  R_ParticleCloudMatrix(4, 2, axis, m);
  EXPECT_NEAR(std::hypot(m[0], m[1]), 4, 1e-5);
  EXPECT_NEAR(std::hypot(m[2], m[3]), 4, 1e-5) << "|d| = 1 below r0 stretches the second column to r0";
}
}  // namespace

namespace {
// Two instances of a one-triangle model, generated by the static-model pass and drawn by its
// routine: one draw per instance, each with its own world matrix; the surface's vertices go into
// the vertex ring, which starts again at its beginning when they would pass its end.
TEST_F(WorldTess, StaticModelInstancesDrawFromTheRingsWithTheirOwnMatrices) {
  GfxPackedVertex verts[3] = {};
  uint16_t tris[3] = {0, 1, 2};
  XSurface surface{};
  surface.vertCount = 3;
  surface.triCount = 1;
  surface.verts = verts;
  surface.triIndices = tris;
  material_t *materials[1] = {&material};
  XModel model{};
  model.numSurfaces = 1;
  model.surfaces = &surface;
  model.materials = materials;
  model.numLods = 1;
  model.lods[0].dist = 1000;
  model.lods[0].numSurfaces = 1;
  model.radius = 10;
  world.staticModelDrawInsts.assign(2, gfx_static_model_draw_inst_t{});
  for (int i = 0; i < 2; ++i) {
    gfx_static_model_draw_inst_t &inst = world.staticModelDrawInsts[static_cast<size_t>(i)];
    inst.model = &model;
    inst.scale = 2;
    inst.cullDist = 5000;
    inst.origin[0] = 100.0f * static_cast<float>(i + 1);
    for (int k = 0; k < 3; ++k) inst.axis[k][k] = 1;
  }
  std::vector<uint8_t> visible(2, 1);
  gfx_smodel_view_parms_t parms{};
  parms.lodScale = 1;
  parms.projectionFactor = 1;
  parms.thinLower = parms.thinUpper = 255;
  R_InitDrawSurfLists();
  R_AddStaticModelSurfaces(&world, visible.data(), parms);
  ASSERT_EQ(gfx_draw_surf_partial_lists.count[GFX_LIST_SMODEL_LIT].load(), 1);
  gfxDynamicVertexRing.used = gfxDynamicVertexRing.total - 16;
  EXPECT_EQ(Walk({gfx_draw_surf_partial_lists.buffer[GFX_LIST_SMODEL_LIT][0]}, TECHNIQUE_LIT), 2);
  EXPECT_EQ(gfxDynamicVertexRing.used, 3u * 32) << "the ring started again at its beginning";
  EXPECT_FLOAT_EQ(source.matrices[0][0][0], 2) << "axis times scale";
  EXPECT_FLOAT_EQ(source.matrices[0][3][0], 200) << "the last instance's origin minus the eye";
  world.staticModelDrawInsts.clear();
}
}  // namespace

namespace {
// Code meshes of one material: contiguous ones without arguments merge; one with arguments between
// two without breaks the merge into three draws and brings its arguments.
TEST_F(WorldTess, ACodeMeshWithArgumentsBetweenTwoWithoutGivesThreeDraws) {
  const float args[1][4] = {{1, 2, 3, 4}};
  struct Case {
    std::vector<gfx_code_mesh_t> meshes;
    int draws;
  } cases[] = {
      {{{0, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 0, 0}}, 1},
      {{{0, 1, 0, 0}, {1, 1, 0, 1}, {2, 1, 0, 0}}, 3},
      {{{0, 1, 0, 0}, {5, 1, 0, 0}}, 2},  // not contiguous
  };
  set.techniques[TECHNIQUE_EMISSIVE] = &technique;
  for (const Case &c : cases) {
    gfx_code_mesh_frame_t frame{};
    frame.meshes = c.meshes.data();
    frame.meshCount = static_cast<uint32_t>(c.meshes.size());
    frame.args = args;
    frame.argCount = 1;
    frame.vertexCount = 16;
    RB_SetCodeMeshFrame(&frame);
    std::vector<gfx_draw_surf_t> keys;
    for (uint32_t i = 0; i < c.meshes.size(); ++i)
      keys.push_back(R_SetDrawSurfField(i, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_CODE_MESH));
    EXPECT_EQ(Walk(keys, TECHNIQUE_EMISSIVE), c.draws) << c.meshes.size();
  }
  EXPECT_FLOAT_EQ(source.vectors[57][2], 3) << "the arguments of the middle mesh";
  RB_SetCodeMeshFrame(nullptr);
}
}  // namespace

namespace {
// Rope meshes draw from the code-mesh buffers: contiguous ropes of one model-lighting block merge;
// a rope of another block, or one whose indices do not follow, starts a draw that takes its block's
// coordinates (no block: the volume's first, the grid's ambient colour).
TEST_F(WorldTess, RopesMergeWhileContiguousAndOfOneLightingBlock) {
  struct Case {
    const char *what;
    std::vector<gfx_code_mesh_t> ropes;  // {first triangle, triangles, lighting block, 1}
    int draws;
    float coords[2];  // of the last draw
  } cases[] = {
      {"one block, contiguous", {{0, 8, 0, 1}, {8, 8, 0, 1}}, 1, {2.0f / 256, 0}},
      {"two blocks", {{0, 8, 0, 1}, {8, 8, 3, 1}}, 2, {0, 0}},
      {"not contiguous", {{0, 8, 0, 1}, {20, 8, 0, 1}}, 2, {2.0f / 256, 0}},
  };
  R_GetModelLightingCoords(3, cases[1].coords);
  set.techniques[TECHNIQUE_LIT] = &technique;
  for (const Case &c : cases) {
    gfx_code_mesh_frame_t frame{};
    frame.meshes = c.ropes.data();
    frame.meshCount = static_cast<uint32_t>(c.ropes.size());
    frame.vertexCount = 64;
    RB_SetCodeMeshFrame(&frame);
    std::vector<gfx_draw_surf_t> keys;
    for (uint32_t i = 0; i < c.ropes.size(); ++i)
      keys.push_back(R_SetDrawSurfField(i, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_ROPE_MESH));
    source.vectors[59][0] = source.vectors[59][1] = -1;
    EXPECT_EQ(Walk(keys, TECHNIQUE_LIT), c.draws) << c.what;
    EXPECT_FLOAT_EQ(source.vectors[59][0], c.coords[0]) << c.what;
    EXPECT_FLOAT_EQ(source.vectors[59][1], c.coords[1]) << c.what;
    EXPECT_FLOAT_EQ(source.vectors[59][2], 0.5f) << c.what;
  }
  RB_SetCodeMeshFrame(nullptr);
}
}  // namespace

namespace {
// A depth-hack entity draws in [0, 1/64] with depthFromClip's w negated; the next ordinary object
// (world triangles here) is back in [1/64, 1] with the w restored. A shadow caster list never
// switches it on.
TEST_F(WorldTess, ADepthHackEntityDrawsNearAndTheNextObjectReturns) {
  source.vectors[56][3] = 2;
  RB_SetDepthHack(&source, &gfxCmdBufState, true, true);
  EXPECT_FLOAT_EQ(gfxCmdBufState.depthRangeNear, 0);
  EXPECT_FLOAT_EQ(gfxCmdBufState.depthRangeFar, 1.0f / 64);
  EXPECT_FLOAT_EQ(source.vectors[56][3], -2);
  Draw({0});
  EXPECT_FLOAT_EQ(gfxCmdBufState.depthRangeNear, 1.0f / 64);
  EXPECT_FLOAT_EQ(gfxCmdBufState.depthRangeFar, 1);
  EXPECT_FLOAT_EQ(source.vectors[56][3], 2);
  const uint16_t version = source.constantVersions[56];
  RB_SetDepthHack(&source, &gfxCmdBufState, true, false);
  EXPECT_FLOAT_EQ(source.vectors[56][3], 2) << "not in a caster list";
  EXPECT_EQ(source.constantVersions[56], version);
}
}  // namespace

namespace {
// One cloud a call: a zero axis takes its radii; the colour bytes come back as red, green, blue,
// alpha.
// The sprite set made at device start (4,096 vertices of 20 bytes and the quad indices) is what
// every cloud of the frame record draws; without it, or after the device lets it go, the clouds
// draw nothing.
TEST_F(WorldTess, TheFramesCloudsDrawFromTheSpriteSetMadeAtDeviceStart) {
  ASSERT_TRUE(R_CreateParticleCloudDeviceBuffers(device.get()));
  const gfx_particle_cloud_buffers_t buffers = R_ParticleCloudDeviceBuffers();
  EXPECT_NE(buffers.vertices, 0u);
  EXPECT_NE(buffers.indices, 0u);
  std::unique_ptr<GpuDevice> saved = std::move(dx.device);
  dx.device = std::move(device);
  gfx_effects_geometry_t &geometry = *R_EffectsGeometryOf(0);
  geometry.clouds[0] = gfx_particle_cloud_record_t{};
  geometry.clouds[0].radius[0] = 5;
  geometry.clouds[0].radius[1] = 9;
  geometry.clouds[0].color[2] = 255;  // red
  geometry.cloudCount = 1;
  set.techniques[TECHNIQUE_EMISSIVE] = &technique;
  const gfx_draw_surf_t key =
      R_SetDrawSurfField(0, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_PARTICLE_CLOUD);
  rb_draw_list_t list{};
  list.drawSurfs = &key;
  list.count = 1;
  list.techType = TECHNIQUE_EMISSIVE;
  const auto draw = [&] {
    rb_tessStats = {};
    RB_BeginParticleCloudFrame(0);
    RB_DrawSurfList(nullptr, list, &source, &gfxCmdBufState);
    return rb_tessStats.draws;
  };
  EXPECT_EQ(draw(), 1);
  EXPECT_EQ(gfxCmdBufState.prim.streams[0].buffer, buffers.vertices);
  EXPECT_EQ(gfxCmdBufState.prim.streams[0].stride, 20u);
  EXPECT_EQ(gfxCmdBufState.prim.indexBuffer, buffers.indices);
  EXPECT_EQ(std::vector<float>(source.vectors[55], source.vectors[55] + 4), (std::vector<float>{5, 0, 0, 9}));
  EXPECT_FLOAT_EQ(source.vectors[17][0], 1) << "red first";
  R_ReleaseParticleCloudDeviceBuffers(dx.device.get());
  EXPECT_EQ(R_ParticleCloudDeviceBuffers().vertices, 0u);
  EXPECT_EQ(draw(), 0) << "no sprite set, no clouds";
  geometry.cloudCount = 0;
  device = std::move(dx.device);
  dx.device = std::move(saved);
}

TEST_F(WorldTess, ACloudWithAZeroAxisTakesItsRadii) {
  gfx_particle_cloud_t clouds[2] = {};
  clouds[1].radius[0] = 3;
  clouds[1].radius[1] = 7;
  clouds[1].color[0] = 255;  // blue
  clouds[1].color[3] = 51;
  gfx_particle_cloud_frame_t frame{clouds, 2, 0};
  RB_SetParticleCloudFrame(&frame);
  set.techniques[TECHNIQUE_EMISSIVE] = &technique;
  const gfx_draw_surf_t base =
      R_SetDrawSurfField(0, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_PARTICLE_CLOUD);
  EXPECT_EQ(Walk({base | 1, base | 1}, TECHNIQUE_EMISSIVE), 2) << "one cloud a call";
  EXPECT_EQ(std::vector<float>(source.vectors[55], source.vectors[55] + 4), (std::vector<float>{3, 0, 0, 7}));
  EXPECT_FLOAT_EQ(source.vectors[17][2], 1);
  EXPECT_FLOAT_EQ(source.vectors[17][3], 0.2f);
  RB_SetParticleCloudFrame(nullptr);
}
}  // namespace

namespace {
// Static models through the cache: 20 instances of a cached level give one record of handles,
// one draw from the cache's buffer at its group's region; uncached instances read their own
// lighting block.
class CachedSmodelTess : public WorldTess {
 protected:
  void SetUp() override {
    WorldTess::SetUp();
    R_RegisterDvars();
    Dvar_SetBoolByName("r_smp_worker", false);  // fills run on the calling thread
    Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", false);
    Dvar_SetBoolByName("r_smc_enable", true);
    for (uint16_t &t : tris) t = static_cast<uint16_t>(&t - tris) % 3;
    surfaces[0].vertCount = 3;
    surfaces[0].triCount = 1;
    surfaces[1].vertCount = 3;
    surfaces[1].triCount = 2;
    for (XSurface &s : surfaces) {
      s.verts = verts;
      s.triIndices = tris;
    }
    materials[0] = materials[1] = &material;
    model.numSurfaces = 2;
    model.surfaces = surfaces;
    model.materials = materials;
    model.numLods = 1;
    model.lods[0].dist = 1000;
    model.lods[0].numSurfaces = 2;
    model.radius = 10;
    world.staticModelDrawInsts.assign(20, gfx_static_model_draw_inst_t{});
    for (size_t i = 0; i < world.staticModelDrawInsts.size(); ++i) {
      gfx_static_model_draw_inst_t &inst = world.staticModelDrawInsts[i];
      inst.model = &model;
      inst.scale = 1;
      inst.cullDist = 5000;
      inst.origin[0] = 10.0f * static_cast<float>(i);
      for (int k = 0; k < 3; ++k) inst.axis[k][k] = 1;
    }
    visible.assign(20, 1);
    parms.lodScale = 1;
    parms.projectionFactor = 1;
    parms.thinLower = parms.thinUpper = 255;
    R_InitStaticModelCacheForWorld(&world);
    // Every lighting block free, whatever an earlier case handed out.
    R_InitModelLighting();
    R_ResetModelLighting();
  }
  void TearDown() override {
    R_InitStaticModelCacheForWorld(nullptr);
    Dvar_SetBoolByName("r_smp_worker", true);
    Dvar_SetBoolByName("r_gfxopt_dynamic_foliage", true);
    world.staticModelDrawInsts.clear();
    WorldTess::TearDown();
  }
  // The frame's static models built into record 0, uploaded and walked; the lit list's keys.
  std::vector<gfx_draw_surf_t> BuildAndDraw() {
    R_BeginStaticModelCacheFrame(0);
    R_InitDrawSurfLists();
    R_ResetFrameSurfaces(frame);
    R_AddStaticModelSurfaces(&world, visible.data(), parms);
    RB_UploadStaticModelCacheVerts(device.get(), 0);
    const int count = gfx_draw_surf_partial_lists.count[GFX_LIST_SMODEL_LIT].load();
    std::vector<gfx_draw_surf_t> keys(gfx_draw_surf_partial_lists.buffer[GFX_LIST_SMODEL_LIT],
                                      gfx_draw_surf_partial_lists.buffer[GFX_LIST_SMODEL_LIT] + count);
    gfxDynamicIndexRing.used = 0;
    Walk(keys, TECHNIQUE_LIT);
    return keys;
  }
  GfxPackedVertex verts[3] = {};
  uint16_t tris[6] = {};
  XSurface surfaces[2] = {};
  material_t *materials[2] = {};
  XModel model{};
  std::vector<uint8_t> visible;
  gfx_smodel_view_parms_t parms{};
};

TEST_F(CachedSmodelTess, ACachedLevelDrawsEveryInstanceOfASurfaceInOneCallFromItsGroup) {
  R_SetStaticModelCacheAssignment(&model, 0, {3, 4});  // group 3, 16-vertex blocks
  const std::vector<gfx_draw_surf_t> keys = BuildAndDraw();
  ASSERT_EQ(keys.size(), 1u) << "both surfaces' records under the one material's key";
  for (gfx_draw_surf_t k : keys)
    EXPECT_EQ(R_DrawSurfField(k, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
              static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED));
  EXPECT_EQ(rb_tessStats.draws, 2) << "one draw per surface's record for all 20 instances";
  EXPECT_EQ(gfxDynamicIndexRing.used, 20u * 3 + 20u * 6) << "every instance's cached indices copied";
  ASSERT_NE(RB_StaticModelCacheBuffer(), 0u);
  const gfx_stream_t &stream = gfxCmdBufState.prim.streams[0];
  EXPECT_EQ(stream.buffer, RB_StaticModelCacheBuffer());
  EXPECT_EQ(stream.stride, 32u);
  EXPECT_EQ(stream.offset, 2u * 65536 * 32) << "the third group's region";
  EXPECT_EQ(gfxCmdBufState.prim.vertexFormat, 15);
  // The second surface's indices follow the first's in each block: instance 0's block holds
  // 0 1 2 then 3 + (0 1 2 0 1 2), relative to the group's region.
  const uint16_t handle = R_StaticModelCacheHandle(0, 0);
  ASSERT_NE(handle, 0);
  const int first = R_StaticModelCacheFirstVertex(handle);
  const uint16_t *cached = R_StaticModelCacheIndices() + static_cast<size_t>(first) * 4;
  EXPECT_EQ(cached[3], static_cast<uint16_t>(first + 3));
  EXPECT_EQ(R_StaticModelCacheVertices()[first + 3].xyz[0], 0.0f);
  EXPECT_EQ(R_StaticModelCacheVertices()[R_StaticModelCacheFirstVertex(R_StaticModelCacheHandle(5, 0))].xyz[0], 50.0f)
      << "the upload put the fills where their handles point";
  // Without the cache (off, or dynamic foliage on) the same models are drawn one by one.
  Dvar_SetBoolByName("r_smc_enable", false);
  const std::vector<gfx_draw_surf_t> uncached = BuildAndDraw();
  ASSERT_EQ(uncached.size(), 1u);
  EXPECT_NE(R_DrawSurfField(uncached[0], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
            static_cast<uint32_t>(GFX_SURF_SMODEL_CACHED));
  EXPECT_EQ(rb_tessStats.draws, 40);
}

TEST_F(CachedSmodelTess, UncachedInstancesReadTheirOwnLightingBlockAndALevelNeverCachedStaysUncached) {
  // Not chosen by the world load's assignment: the level is never cached.
  R_SetStaticModelCacheAssignment(&model, 0, {0, 0});
  const std::vector<gfx_draw_surf_t> keys = BuildAndDraw();
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_EQ(rb_tessStats.draws, 40);
  const uint16_t handle = R_StaticModelLightingHandle(19);
  ASSERT_NE(handle, 0) << "every drawn model holds a lighting block";
  float want[4];
  R_GetModelLightingCoords(handle, want);
  for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(source.vectors[59][k], want[k]) << k;
  EXPECT_EQ(R_StaticModelCacheDrawLighting(19), handle);
}
}  // namespace

namespace {
TEST_F(CachedSmodelTess, AModelGivenANewLightingBlockIsFilledAgainWithItsCoordinates) {
  R_SetStaticModelCacheAssignment(&model, 0, {1, 4});
  BuildAndDraw();
  const uint16_t before = R_StaticModelCacheHandle(10, 0), unseen = R_StaticModelCacheHandle(0, 0);
  ASSERT_NE(before, 0);
  const uint16_t lightingBefore = R_StaticModelLightingHandle(10);
  // Every block handed out again, and only the second half in view: instance 10 takes the first.
  R_ResetModelLighting();
  std::fill(visible.begin(), visible.begin() + 10, 0);
  BuildAndDraw();
  const uint16_t lighting = R_StaticModelLightingHandle(10);
  ASSERT_NE(lighting, lightingBefore);
  const uint16_t after = R_StaticModelCacheHandle(10, 0);
  ASSERT_NE(after, 0);
  EXPECT_NE(after, before) << "filled again into a new block";
  const std::vector<uint16_t> &fills = R_StaticModelCacheFrameFills();
  EXPECT_NE(std::find(fills.begin(), fills.end(), after), fills.end());
  const smc_vertex_t &v = R_StaticModelCacheVertices()[R_StaticModelCacheFirstVertex(after)];
  EXPECT_EQ(v.lighting & 0xFF, static_cast<uint32_t>(lighting * 4 - 2) & 0xFF) << "the new block's column";
  EXPECT_EQ(R_StaticModelCacheHandle(0, 0), unseen) << "a model out of view keeps its block until it is drawn";
}
}  // namespace
