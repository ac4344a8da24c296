// The renderer's world from a map file: the loading steps, surfaces and their index groups, sky,
// probes, the cell tree, the surface order, lightmaps, the light grid, the sun and the static
// models, and a drop error for every bad index a map from a server could carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "collision/collision_public.h"
#include "fixtures/drop_error.h"
#include "fixtures/map_fixture.h"
#include "gfx/gfx_device.h"
#include "gfx/image_test_files.h"
#include "gfx/r_light_defs.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_world_load.h"
#include "gfx/world_fixture.h"

namespace {
using worldfix::Quad;
using worldfix::RendererLumps;
using worldfix::Surface;

using worldfix::Error;

uint32_t Base(const gfx_surface_t &s) { return static_cast<uint32_t>(R_SurfaceI32(s, GFX_SURFACE_BASE_INDEX)); }

class WorldLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void SetUp() override {
    // Map files, not zones, whatever an earlier test left set.
    Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), false);
    // No light definition an earlier test registered writes its atlas texels into the lightmaps.
    R_FreeLightDefs();
    materials.Install();
    models.Install();
    desc = fixtures::SmallWorld();
    // 3: the name of 0 in other letters; 4: a material of no outdoor contents.
    desc.materials.push_back({"FLOOR", 0x10, 1});
    desc.materials.push_back({"inside", 0, 0x4});
    R_ClearTrace();
  }
  void TearDown() override {
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
  gfx_world_t *Load(const RendererLumps &r, const char *name = "maps/mp/wl.d3dbsp") {
    worldfix::LoadMapFile(name, worldfix::Map(desc, r));
    return R_LoadBspWorld(name);
  }
  // An emissive material without lighting, which the order sorts after the lit ones: its index.
  uint16_t AddGlowMaterial() {
    worldfix::MaterialSpec glow;
    glow.lit = false;
    glow.emissive = true;
    const uint16_t index = static_cast<uint16_t>(desc.materials.size());
    desc.materials.push_back({"glow", 0, 1});
    materials.Add("wc/glow", glow);
    return index;
  }
  std::string LoadError(const RendererLumps &r) {
    return Error([&] { Load(r); });
  }
  fixtures::GameFiles files;
  worldfix::Materials materials;
  worldfix::Models models;
  mapwriter::MapDescription desc;
};

// 8192 small quads of one material in rows of 64, in place of the surfaces.
void EightThousandQuads(RendererLumps &r) {
  r.surfaces.clear();
  for (int i = 0; i < 8192; ++i)
    r.surfaces.push_back(Quad(0, static_cast<float>(i % 64), 0, static_cast<float>(i % 64 + 1), 1, 0));
}

RendererLumps ThreeQuads() {
  RendererLumps r;
  r.surfaces = {Quad(0, 0, 0, 64, 64, 0), Quad(1, 64, 0, 128, 64, 0), Quad(3, 128, 0, 192, 64, 8)};
  return r;
}

TEST_F(WorldLoad, StepsPrintInOrderAndTheRecordTakesTheCollisionWorld) {
  gfx_world_t *w = Load(ThreeQuads());
  std::vector<std::string> steps;
  for (const std::string &line : R_Trace())
    if (line.rfind("Loading ", 0) == 0) steps.push_back(line);
  const std::vector<std::string> expected = {
      "Loading materials...\n",         "Loading sun settings...\n",       "Loading primary lights...\n",
      "Loading light regions...\n",     "Loading lightmaps...\n",          "Loading lightgrid colors...\n",
      "Loading lightgrid row data...\n", "Loading lightgrid entries...\n", "Loading lightgrid header...\n",
      "Loading submodels...\n",         "Loading surfaces...\n",           "Loading cull groups...\n",
      "Loading cull group indices...\n", "Loading portal vertices...\n",   "Loading cells...\n",
      "Loading portals...\n",           "Loading nodes and leafs...\n",    "Loading entities...\n",
      "Loading reflection probes...\n"};
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(w->name, "maps/mp/wl.d3dbsp");
  EXPECT_EQ(w->baseName, "wl");
  EXPECT_EQ(w->planeCount, static_cast<int>(cm.numPlanes));
  EXPECT_EQ(w->planes, cm.planes);
  EXPECT_EQ(w->worldSurfaceCount, 3);
  EXPECT_EQ(w->vertexCount, 12);
  EXPECT_EQ(w->vertexLayerData, std::vector<uint8_t>(4, 0)) << "a missing layer lump is four zero bytes";
  EXPECT_EQ(w->primaryLightCount, 2);
  EXPECT_EQ(w->sunPrimaryLightIndex, 1);
  EXPECT_FLOAT_EQ(w->mins[0], 0.0f);
  EXPECT_FLOAT_EQ(w->maxs[0], 192.0f);
  EXPECT_FLOAT_EQ(w->maxs[2], 8.0f);
  EXPECT_EQ(w->cellBitsBytes, 16);
  EXPECT_EQ(w->surfaceVisData[0].size(), 3u);
  EXPECT_EQ(w->sceneEntCellBits.size(), 2048u);
}

TEST_F(WorldLoad, SurfacesSharingMaterialLightmapAndProbeGetConsecutiveIndices) {
  gfx_world_t *w = Load(ThreeQuads());
  // Surface 0 ("floor") and 2 ("FLOOR") group before surface 1; the order keeps their map order
  // (same material, all lit), so indices come out 0, 12, 6.
  ASSERT_EQ(w->surfaces.size(), 3u);
  std::vector<uint32_t> bases;
  for (int i = 0; i < 3; ++i) bases.push_back(Base(w->surfaces[w->surfaceRemap[i]]));
  EXPECT_EQ(bases, (std::vector<uint32_t>{0, 12, 6}));
  EXPECT_EQ(w->indices.size(), 18u);
  for (const gfx_surface_t &s : w->surfaces) {
    EXPECT_EQ(R_SurfaceU16(s, GFX_SURFACE_TRI_COUNT), 2);
    EXPECT_EQ(R_SurfaceFlags(s), GFX_SURFACE_FLAG_SHADOW_CAST);
  }
  // Surfaces without lightmap keep their coordinates (scale 1, offset 0) and get their bounds.
  const gfx_surface_t &third = w->surfaces[w->surfaceRemap[2]];
  float mins[3], maxs[3];
  R_SurfaceBounds(third, mins, maxs);
  EXPECT_FLOAT_EQ(mins[0], 128.0f);
  EXPECT_FLOAT_EQ(maxs[1], 64.0f);
  EXPECT_FLOAT_EQ(w->vertices[0].lmapCoord[0], 0.25f);
  EXPECT_EQ(w->vertices[0].binormalSign, 1.0f);
}

TEST_F(WorldLoad, SkyMaterials) {
  worldfix::MaterialSpec sky;
  sky.flags = 0x08;
  materials.Add("wc/floor", sky);
  RendererLumps r = ThreeQuads();
  r.surfaces.push_back(Quad(0, 0, 64, 64, 128, 0));
  gfx_world_t *w = Load(r);
  // One sky material on several surfaces: all of them listed, in order, lit by the sun.
  ASSERT_EQ(w->skySurfaces.size(), 3u);
  EXPECT_TRUE(std::is_sorted(w->skySurfaces.begin(), w->skySurfaces.end()));
  for (int32_t s : w->skySurfaces) EXPECT_EQ(R_SurfacePrimaryLightIndex(w->surfaces[s]), 1);
  EXPECT_EQ(w->skyImageName, "") << "no colour map: no sky image";
  R_FreeLoadedWorld();
  CM_Unload();
  materials.Add("wc/glass", sky);
  EXPECT_EQ(LoadError(ThreeQuads()),
            "map has at least two different skies: wc/floor and wc/glass\nOnly one sky per map is supported\n");
}

TEST_F(WorldLoad, LightmappedMaterialWithoutLightmapFails) {
  worldfix::MaterialSpec lightmapped;
  lightmapped.samplerFlags = 2;
  materials.Add("wc/glass", lightmapped);
  EXPECT_EQ(LoadError(ThreeQuads()),
            "World surface using material 'wc/glass' doesn't have a lightmap.  This usually means the map was compiled "
            "with a different version of this material than you have locally.");
}

TEST_F(WorldLoad, ProbeListsOfOlderCellsAndOfCurrentOnes) {
  desc.version = 21;
  RendererLumps r = ThreeQuads();
  r.cells = {worldfix::Cell{}};
  EXPECT_EQ(Load(r)->cells[0].reflectionProbes, (std::vector<uint8_t>{0}));
  R_FreeLoadedWorld();
  CM_Unload();
  r.probeCount = 4;
  gfx_world_t *w = Load(r);
  EXPECT_EQ(w->reflectionProbes.size(), 5u);
  EXPECT_EQ(w->cells[0].reflectionProbes, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_FLOAT_EQ(w->reflectionProbes[2].origin[0], 200.0f);
  R_FreeLoadedWorld();
  CM_Unload();
  // Current cells carry their own list; an empty one is {0}.
  desc.version = 31;
  r.cells[0].probes = {3, 1};
  EXPECT_EQ(Load(r)->cells[0].reflectionProbes, (std::vector<uint8_t>{3, 1}));
}

TEST_F(WorldLoad, OutdoorBoundsWithoutOutdoorSurfacesAreHalfUnits) {
  RendererLumps r;
  r.surfaces = {Quad(4, 0, 0, 64, 64, 0)};
  gfx_world_t *w = Load(r);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(w->outdoorMins[k], -0.5f);
    EXPECT_FLOAT_EQ(w->outdoorMaxs[k], 0.5f);
    EXPECT_FLOAT_EQ(w->outdoorTransform[5 * k], 1.0f);
    EXPECT_FLOAT_EQ(w->outdoorTransform[12 + k], 0.5f) << "the origin is the middle of the image";
  }
  EXPECT_FLOAT_EQ(w->outdoorTransform[15], 1.0f);
  EXPECT_FLOAT_EQ(w->outdoorTransform[1], 0.0f);
  R_FreeLoadedWorld();
  CM_Unload();
  w = Load(ThreeQuads());
  EXPECT_FLOAT_EQ(w->outdoorMins[0], 0.0f);
  EXPECT_FLOAT_EQ(w->outdoorMaxs[0], 192.0f);
  EXPECT_FLOAT_EQ(w->outdoorMaxs[1], 64.0f);
  EXPECT_FLOAT_EQ(w->outdoorMaxs[2], 8.0f);
  // x: 0..192 becomes 0..1, so 48 is a quarter of the way.
  EXPECT_FLOAT_EQ(48.0f * w->outdoorTransform[0] + w->outdoorTransform[12], 0.25f);
  EXPECT_FLOAT_EQ(8.0f * w->outdoorTransform[10] + w->outdoorTransform[14], 1.0f);
  R_FreeLoadedWorld();
  CM_Unload();
  RendererLumps flat;
  flat.surfaces = {Quad(0, 0, 0, 64, 64, 10)};
  w = Load(flat);
  EXPECT_FLOAT_EQ(w->outdoorMins[2], 9.5f) << "a flat axis widens by half a unit";
  EXPECT_FLOAT_EQ(w->outdoorMaxs[2], 10.5f);
}

TEST_F(WorldLoad, SurfaceOrderRangesAndSecondStream) {
  worldfix::MaterialSpec highLit, lowLit, emissive, plain, blended;
  highLit.primarySort = 30;
  lowLit.primarySort = 5;
  emissive.lit = false;
  emissive.emissive = true;
  plain.lit = false;
  blended.primarySort = 5;
  blended.sortIndex = 9;
  blended.blendweight = true;
  desc.materials = {{"high", 0, 1}, {"low", 0, 1}, {"glow", 0, 1}, {"plain", 0, 1}, {"blend", 0, 1}};
  materials.Add("wc/high", highLit);
  materials.Add("wc/low", lowLit);
  materials.Add("wc/glow", emissive);
  materials.Add("wc/plain", plain);
  materials.Add("wc/blend", blended);
  RendererLumps r;
  r.surfaces = {Quad(3, 0, 0, 1, 1, 0), Quad(2, 0, 0, 1, 1, 0), Quad(0, 0, 0, 1, 1, 0),
                Quad(4, 0, 0, 1, 1, 0), Quad(1, 0, 0, 1, 1, 0), Quad(4, 0, 0, 1, 1, 0)};
  gfx_world_t *w = Load(r);
  std::vector<std::string> order;
  for (const gfx_surface_t &s : w->surfaces) order.push_back(s.material->name);
  EXPECT_EQ(order, (std::vector<std::string>{"wc/low", "wc/blend", "wc/blend", "wc/high", "wc/glow", "wc/plain"}));
  EXPECT_EQ(w->surfaceRemap, (std::vector<uint16_t>{5, 4, 3, 1, 0, 2}));
  EXPECT_EQ(w->litSurfsBegin, 0);
  EXPECT_EQ(w->litSurfsEnd, 3);
  EXPECT_EQ(w->highSortLitSurfsBegin, 3);
  EXPECT_EQ(w->highSortLitSurfsEnd, 4);
  EXPECT_EQ(w->emissiveSurfsBegin, 4);
  EXPECT_EQ(w->emissiveSurfsEnd, 5);
  // The two blended surfaces have their own vertices: the group made last starts the stream.
  EXPECT_EQ(R_SurfaceI32(w->surfaces[1], GFX_SURFACE_STREAM2), 16);
  EXPECT_EQ(R_SurfaceI32(w->surfaces[2], GFX_SURFACE_STREAM2), 0);
  EXPECT_EQ(R_SurfaceI32(w->surfaces[0], GFX_SURFACE_STREAM2), -1);
  EXPECT_EQ(w->vertexStream2Size, 32);
}

// Blended surfaces over each other's vertices, one group for each first vertex, of 65535 vertices
// each: 1024 groups fit the second stream's 256 MB, more are refused. 8200 summed past the int range.
TEST_F(WorldLoad, SecondStreamOfOverlappingGroupsIsHeldTo256MB) {
  worldfix::MaterialSpec blended;
  blended.blendweight = true;
  const uint16_t blend = static_cast<uint16_t>(desc.materials.size());
  desc.materials.push_back({"blend", 0, 1});
  materials.Add("wc/blend", blended);
  const char *const refused = "LoadMap: lump 9 (surfaces): the second vertex stream takes more than 268435456 bytes";
  for (const int groups : {1024, 1025, 8200}) {
    RendererLumps r;
    r.surfaces.resize(static_cast<size_t>(groups));
    std::vector<uint8_t> surfaces;
    for (int i = 0; i < groups; ++i) {
      uint8_t s[28] = {static_cast<uint8_t>(blend), static_cast<uint8_t>(blend >> 8), LIGHTMAP_NONE};
      s[6] = 1;
      std::memcpy(s + 16, &i, 4);
      s[20] = s[21] = 0xFF;
      s[22] = 3;
      surfaces.insert(surfaces.end(), s, s + 28);
    }
    r.extra = {{RL_SURFACES, surfaces},
               {RL_VERTICES, std::vector<uint8_t>(size_t{68} * (static_cast<size_t>(groups) + 65535), 0)},
               {RL_INDICES, {0, 0, 1, 0, 2, 0}}};
    if (groups == 1024) {
      gfx_world_t *w = Load(r);
      EXPECT_EQ(w->vertexStream2Size, 4 * 65535 * 1024);
      EXPECT_EQ(R_SurfaceI32(w->surfaces[w->surfaceRemap[0]], GFX_SURFACE_STREAM2), 4 * 65535 * 1023);
      R_FreeLoadedWorld();
    } else {
      EXPECT_EQ(LoadError(r), refused) << groups;
    }
    CM_Unload();
    Com_CleanupBsp();
  }
}

// Many groups of two surfaces each, the second of each far behind the first: the groups keep the
// order of their first surfaces and their members' map order. A scan of all later surfaces for
// each group took seconds on a map of this many groups.
TEST_F(WorldLoad, ManyIndexGroupsKeepTheirOrder) {
  const uint16_t firstMaterial = static_cast<uint16_t>(desc.materials.size());
  for (int m = 0; m < 1024; ++m) desc.materials.push_back({"g" + std::to_string(m), 0, 1});
  constexpr uint32_t kGroups = 32767;
  RendererLumps r;
  for (uint32_t i = 0; i < 2 * kGroups; ++i) {
    const uint32_t group = i % kGroups;
    Surface s;
    s.material = static_cast<uint16_t>(firstMaterial + group / 32);
    s.lightmap = static_cast<uint8_t>(group % 32);
    const float x = static_cast<float>(i % 256);
    s.verts = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    s.indices = {0, 1, 2};
    r.surfaces.push_back(s);
  }
  // The map's "g0" and "G0" are one material: surface 0's group also takes the last surface.
  desc.materials.push_back({"G0", 0, 1});
  Surface last = r.surfaces[0];
  last.material = static_cast<uint16_t>(desc.materials.size() - 1);
  r.surfaces.push_back(last);
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->surfaces.size(), r.surfaces.size());
  std::vector<uint32_t> bases(r.surfaces.size());
  for (size_t i = 0; i < r.surfaces.size(); ++i) bases[i] = Base(w->surfaces[w->surfaceRemap[i]]);
  EXPECT_EQ(bases[0], 0u);
  EXPECT_EQ(bases[kGroups], 3u);
  EXPECT_EQ(bases[2 * kGroups], 6u);
  for (uint32_t g = 1; g < kGroups; ++g) {
    ASSERT_EQ(bases[g], 9 + 6 * (g - 1)) << g;
    ASSERT_EQ(bases[kGroups + g], 12 + 6 * (g - 1)) << g;
  }
  EXPECT_EQ(w->indices.size(), 3 * r.surfaces.size());
}

TEST_F(WorldLoad, PiecePivotsAndTheirTriangleLimit) {
  worldfix::MaterialSpec pieces;
  pieces.flags = 0x20;
  materials.Add("wc/floor", pieces);
  RendererLumps r;
  Surface two = Quad(0, 0, 0, 2, 2, 0);
  // A second, separate triangle.
  two.verts.push_back({10, 10, 3}), two.verts.push_back({13, 10, 3}), two.verts.push_back({10, 13, 3});
  two.indices.insert(two.indices.end(), {4, 5, 6});
  r.surfaces = {two};
  gfx_world_t *w = Load(r);
  // The quad's corners counted once per triangle: (0+2+2 + 0+2+0) / 6 = 1 on x and y.
  EXPECT_FLOAT_EQ(w->vertices[0].texCoord[0], 1.0f);
  EXPECT_FLOAT_EQ(w->vertices[0].texCoord[1], 1.0f);
  EXPECT_FLOAT_EQ(w->vertices[0].lmapCoord[0], 0.0f);
  EXPECT_FLOAT_EQ(w->vertices[0].lmapCoord[1], 1.0f);
  EXPECT_FLOAT_EQ(w->vertices[4].texCoord[0], 11.0f);
  EXPECT_FLOAT_EQ(w->vertices[4].lmapCoord[0], 3.0f);
  R_FreeLoadedWorld();
  CM_Unload();
  Surface many;
  many.material = 0;
  for (int t = 0; t < 1025; ++t) {
    const uint16_t first = static_cast<uint16_t>(many.verts.size());
    many.verts.push_back({0, 0, 0}), many.verts.push_back({1, 0, 0}), many.verts.push_back({0, 1, 0});
    many.indices.insert(many.indices.end(), {first, static_cast<uint16_t>(first + 1), static_cast<uint16_t>(first + 2)});
  }
  r.surfaces = {many};
  const std::string error = LoadError(r);
  EXPECT_EQ(error.rfind("LoadMap: lump 9 (surfaces): surface 0 of material 'floor' has 1025 triangles", 0), 0u)
      << error;
}

// Triangles joined in a chain whose order runs against their numbers (0, then the last down to 1):
// a piece found by repeated passes over the pairs took a pass for every link, and is one piece.
// Every second chain link is left out for `split`, which gives pieces of two triangles each. Many
// surfaces of one long piece took most of a minute.
Surface BackwardChain(int triangles, bool split) {
  Surface s;
  std::vector<int> path = {0};
  for (int t = triangles - 1; t > 0; --t) path.push_back(t);
  std::vector<std::array<uint16_t, 3>> corners(static_cast<size_t>(triangles));
  uint16_t next = 0;
  auto vertex = [&] {
    s.verts.push_back({static_cast<float>(next % 7), static_cast<float>(next % 5), static_cast<float>(next % 3)});
    return next++;
  };
  std::vector<int> filled(static_cast<size_t>(triangles), 0);
  for (size_t p = 0; p + 1 < path.size(); ++p) {
    if (split && (p & 1)) continue;
    const uint16_t shared = vertex();
    corners[path[p]][filled[path[p]]++] = shared;
    corners[path[p + 1]][filled[path[p + 1]]++] = shared;
  }
  for (int t = 0; t < triangles; ++t) {
    while (filled[t] < 3) corners[t][filled[t]++] = vertex();
    s.indices.insert(s.indices.end(), corners[t].begin(), corners[t].end());
  }
  return s;
}

TEST_F(WorldLoad, PiecePivotsOfLongPiecesInAnyOrder) {
  worldfix::MaterialSpec pieces;
  pieces.flags = 0x20;
  materials.Add("wc/floor", pieces);
  for (const bool split : {false, true}) {
    SCOPED_TRACE(split ? "pieces of two" : "one piece");
    RendererLumps r;
    const size_t surfaces = split ? 2 : 96;
    for (size_t i = 0; i < surfaces; ++i) r.surfaces.push_back(BackwardChain(1024, split));
    const Surface &s = r.surfaces[0];
    // Each piece's centroid, its corners summed in triangle order.
    std::vector<int> piece(1024);
    std::vector<int> path = {0};
    for (int t = 1023; t > 0; --t) path.push_back(t);
    for (size_t p = 0; p < path.size(); ++p) piece[path[p]] = split ? std::min(path[p & ~size_t{1}], path[p | 1]) : 0;
    std::vector<std::array<double, 3>> sum(1024, {0, 0, 0});
    std::vector<int> count(1024, 0);
    for (int t = 0; t < 1024; ++t)
      for (int i = 0; i < 3; ++i) {
        const worldfix::Vec3 &v = s.verts[s.indices[3 * t + i]];
        for (int k = 0; k < 3; ++k) sum[piece[t]][k] += v[k];
        ++count[piece[t]];
      }
    gfx_world_t *w = Load(r);
    ASSERT_EQ(w->vertices.size(), surfaces * s.verts.size());
    for (size_t surface = 0; surface < surfaces; ++surface)
      for (int t = 0; t < 1024; ++t)
        for (int i = 0; i < 3; ++i) {
          const gfx_world_vertex_t &v = w->vertices[surface * s.verts.size() + s.indices[3 * t + i]];
          const std::array<double, 3> &c = sum[piece[t]];
          ASSERT_EQ(v.texCoord[0], static_cast<float>(c[0] / count[piece[t]])) << surface << " " << t;
          ASSERT_EQ(v.texCoord[1], static_cast<float>(c[1] / count[piece[t]])) << surface << " " << t;
          ASSERT_EQ(v.lmapCoord[0], static_cast<float>(c[2] / count[piece[t]])) << surface << " " << t;
          ASSERT_EQ(v.lmapCoord[1], 1.0f);
        }
    R_FreeLoadedWorld();
    CM_Unload();
  }
}

// ---- the cell tree ----

TEST(WorldCellTree, LeafNodeCollapseAndLimits) {
  // One leaf and no nodes: one word.
  EXPECT_EQ(R_EncodeCellTree({}, {2}, 3, 1), (std::vector<uint16_t>{3}));
  // A node whose two subtrees end in cell 1 becomes a leaf word; the other side keeps its node.
  const std::vector<r_bsp_node_t> nodes = {{0, {1, -3}}, {1, {-1, -2}}};
  EXPECT_EQ(R_EncodeCellTree(nodes, {1, 1, 0}, 2, 2), (std::vector<uint16_t>{3, 3, 2, 1}));
  // Both ends in different cells: plane words are plane + cells + 1, the second word the distance to child 1.
  EXPECT_EQ(R_EncodeCellTree(nodes, {1, 0, -1}, 2, 2), (std::vector<uint16_t>{3, 6, 4, 3, 2, 1, 0}));
  EXPECT_EQ(Error([] { R_EncodeCellTree({{65535, {-1, -2}}}, {0, -1}, 1, 70000); }), "Max planes exceeded");
  // 65,536 leafs alternating between two cells: the first subtree is longer than 65,535 words.
  std::vector<r_bsp_node_t> big;
  std::vector<int16_t> leafs(65536);
  for (int i = 0; i < 65536; ++i) leafs[i] = static_cast<int16_t>(i & 1);
  for (int i = 0; i < 65535; ++i) {
    const int a = 2 * i + 1, b = 2 * i + 2;
    big.push_back({0, {a < 65535 ? a : -1 - (a - 65535), b < 65535 ? b : -1 - (b - 65535)}});
  }
  EXPECT_EQ(Error([&] { R_EncodeCellTree(big, leafs, 2, 1); }), "Max cells exceeded");
  // Bad children and leaf cells are drop errors, and so is a node that is its own descendant.
  EXPECT_NE(Error([] { R_EncodeCellTree({{0, {1, -1}}}, {0}, 1, 1); }).find("LoadMap: lump 27"), std::string::npos);
  EXPECT_NE(Error([] { R_EncodeCellTree({{0, {-1, -2}}}, {0, 4}, 1, 1); }).find("LoadMap: lump 28"),
            std::string::npos);
  EXPECT_NE(Error([] { R_EncodeCellTree({{0, {0, -1}}}, {0}, 1, 1); }).find("its own descendant"),
            std::string::npos);
}

// ---- broken maps ----

mapwriter::BspLump Raw(uint32_t id, std::vector<uint8_t> bytes) { return {id, std::move(bytes)}; }
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t w : words)
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(w >> (8 * b)));
  return out;
}

TEST_F(WorldLoad, EveryBadIndexIsADropErrorNamingItsLump) {
  struct bad_case_t {
    const char *what;
    std::function<void(RendererLumps &)> change;
    const char *prefix;
  };
  const std::vector<bad_case_t> cases = {
      {"material", [](RendererLumps &r) { r.surfaces[0].material = 9; },
       "LoadMap: lump 9 (surfaces): surface 0 names material 9"},
      {"index past the surface's vertices", [](RendererLumps &r) { r.surfaces[1].indices[2] = 4; },
       "LoadMap: lump 11 (surfaces): surface 1 index 2 is vertex 4"},
      {"lightmap", [](RendererLumps &r) { r.surfaces[0].lightmap = 40; },
       "LoadMap: lump 9 (surfaces): surface 0 names lightmap 40"},
      {"layer offset", [](RendererLumps &r) { r.surfaces[0].layerOffset = 5; }, "LoadMap: lump 42 (surfaces)"},
      {"probe", [](RendererLumps &r) { r.surfaces[2].probe = 1; }, "LoadMap: lump 9 (surfaces): surface"},
      {"cell probe", [](RendererLumps &r) { r.cells = {worldfix::Cell{}}, r.cells[0].probes = {2}; },
       "LoadMap: lump 25 (cells): cell 0 lists probe 2"},
      {"AABB surfaces",
       [](RendererLumps &r) {
         r.aabb = {{0, 4, 0}};
       },
       "LoadMap: lump 24 (AABB trees): node 0"},
      {"AABB children",
       [](RendererLumps &r) {
         r.aabb = {{0, 0, 2}, {0, 1, 0}};
       },
       "LoadMap: lump 24 (AABB trees): node 0 has 2 children"},
      {"cell tree", [](RendererLumps &r) { r.cells = {worldfix::Cell{}}, r.cells[0].aabbTree = 3; },
       "LoadMap: lump 25 (cells): cell 0 names AABB tree 3"},
      // A cell copies the tree it names: 65,534 cells naming one tree of 65,535 nodes asked for
      // hundreds of gigabytes, and the load ended the program.
      {"cells sharing one big AABB tree",
       [](RendererLumps &r) {
         r.aabb.assign(65535, {0, 0, 0});
         r.aabb[0].childCount = 65534;
         r.cells.assign(65534, worldfix::Cell{});
       },
       "LoadMap: lump 25 (cells): cell 32: the cells' AABB trees hold more than 2097152 nodes"},
      // Every node's surfaces are gathered and sorted: nodes that each name every surface took
      // their count times the surfaces' (minutes for a map of many surfaces), and cells copying such
      // a tree multiplied it.
      {"AABB nodes naming every surface",
       [](RendererLumps &r) {
         EightThousandQuads(r);
         r.aabb.assign(65535, {0, 8192, 0});
         r.aabb[0] = {0, 0, 65534};
       },
       "LoadMap: lump 24 (AABB trees): node 1025: the nodes name more than 8388608 surfaces"},
      {"cells sharing a tree naming many surfaces",
       [](RendererLumps &r) {
         EightThousandQuads(r);
         r.aabb.assign(1000, {0, 8192, 0});
         r.aabb[0] = {0, 0, 999};
         r.cells.assign(64, worldfix::Cell{});
       },
       "LoadMap: lump 25 (cells): cell 1: the cells' AABB trees name more than 8388608 surfaces"},
      {"cell portals", [](RendererLumps &r) { r.cells = {worldfix::Cell{}}, r.cells[0].portalCount = 1; },
       "LoadMap: lump 25 (cells): cell 0 names portals"},
      {"cell cull groups", [](RendererLumps &r) { r.cells = {worldfix::Cell{}}, r.cells[0].cullGroupCount = 1; },
       "LoadMap: lump 25 (cells): cell 0 names cull group indices"},
      {"portal plane",
       [](RendererLumps &r) {
         r.portals = {{100000, 0, 0, 0}};
       },
       "LoadMap: lump 26 (portals): portal 0 names plane"},
      {"portal cell",
       [](RendererLumps &r) {
         r.portals = {{0, 5, 0, 0}};
       },
       "LoadMap: lump 26 (portals): portal 0 leads into cell 5"},
      {"portal vertices",
       [](RendererLumps &r) {
         r.portals = {{0, 0, 0, 3}}, r.portalVerts = {{0, 0, 0}};
       },
       "LoadMap: lump 26 (portals): portal 0 names vertices 0 (+3) of 1"},
      {"leaf cell", [](RendererLumps &r) { r.leafCells = {7}; },
       "LoadMap: lump 28 (nodes and leafs): leaf 0 names cell 7"},
      {"cull group surfaces",
       [](RendererLumps &r) {
         r.extra.push_back(Raw(12, std::vector<uint8_t>(24, 0))), r.extra.back().bytes.resize(32, 0),
             r.extra.back().bytes[28] = 9;
       },
       "LoadMap: lump 12 (cull groups): group 0"},
      {"cull group index", [](RendererLumps &r) { r.extra.push_back(Raw(13, Words({0}))); },
       "LoadMap: lump 13 (cull group indices): entry 0 names group 0 of 0"},
      {"distance-level surfaces", [](RendererLumps &r) { r.extra.push_back(Raw(61, Words({3}))); },
       "LoadMap: lump 61 (distance levels): entry 0 names surface 3 of 3"},
      {"distance-level range",
       [](RendererLumps &r) {
         r.extra.push_back(Raw(60, Words({0, 0, 2})));
       },
       "LoadMap: lump 60 (distance levels): level 0 names surfaces 0 (+2) of 0"},
      {"distance-level group",
       [](RendererLumps &r) {
         r.extra.push_back(Raw(59, Words({0, 0, 0, 0, 0, 1})));
       },
       "LoadMap: lump 59 (distance levels): group 0 names levels 0 (+1) of 0"},
      {"light region counts", [](RendererLumps &r) { r.extra.push_back(Raw(62, {0})); },
       "LoadMap: lump 62 (light regions): 1 counts for 2"},
      {"light regions",
       [](RendererLumps &r) {
         r.extra.push_back(Raw(62, {0, 2}));
       },
       "LoadMap: lump 63 (light regions): light 1 takes regions 0 (+2) of 0"},
      {"vertex range", [](RendererLumps &r) { r.extra.push_back(Raw(10, std::vector<uint8_t>(68 * 10, 0))); },
       "LoadMap: lump 10 (surfaces): surface 2 names vertices 8 to 12 of 10"},
      {"index range", [](RendererLumps &r) { r.extra.push_back(Raw(11, std::vector<uint8_t>(2 * 16, 0))); },
       "LoadMap: lump 11 (surfaces): surface 2 names indices 12 to 18 of 16"},
      {"hull axes",
       [](RendererLumps &r) {
         std::vector<uint8_t> region(76, 0);
         region[72] = 2;
         r.extra.push_back(Raw(62, {0, 1}));
         r.extra.push_back(Raw(63, region));
       },
       "LoadMap: lump 64 (light regions): region 0 takes hull axes 0 (+2) of 0"},
  };
  for (const bad_case_t &c : cases) {
    RendererLumps r = ThreeQuads();
    c.change(r);
    const std::string error = LoadError(r);
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.what << ": " << error;
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
}

// The order moves the glowing surfaces (map 0 and 3) after the lit ones: the trees and the cull
// groups name sorted surfaces, a scattered range becoming leaves or extra groups.
TEST_F(WorldLoad, TreesAndCullGroupsNameTheSortedSurfaces) {
  const uint16_t glowing = AddGlowMaterial();
  RendererLumps r;
  for (int i = 0; i < 5; ++i) r.surfaces.push_back(Quad(i == 0 || i == 3 ? glowing : 0, 10.0f * i, 0, 10.0f * i + 1, 1, 0));
  // Cell 0: a leaf over map 0..2. Cell 1: a node over map 3..4 whose child lists map 3.
  r.aabb = {{0, 3, 0}, {3, 2, 1}, {3, 1, 0}};
  r.cells = {worldfix::Cell{}, worldfix::Cell{}};
  r.cells[0].cullGroupCount = 1;
  r.cells[1].aabbTree = 1, r.cells[1].firstCullGroup = 1, r.cells[1].cullGroupCount = 1;
  mapwriter::Bytes groups, groupIndices;
  groups.V3({-1, -1, -1}), groups.V3({22, 2, 1}), groups.I32(0), groups.I32(3);
  groups.V3({20, -1, -1}), groups.V3({42, 2, 1}), groups.I32(3), groups.I32(2);
  groupIndices.U32(0), groupIndices.U32(1);
  r.extra.push_back(Raw(RL_CULL_GROUPS, groups.data));
  r.extra.push_back(Raw(RL_CULL_GROUP_INDICES, groupIndices.data));
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->surfaceRemap, (std::vector<uint16_t>{3, 0, 1, 4, 2}));
  auto Range = [](const gfx_aabb_tree_t &n) { return std::make_pair(int{n.startSurface}, int{n.surfaceCount}); };

  // Cell 0's leaf lists sorted {0, 1} and {3}: a leaf per run, each with its surfaces' bounds.
  const std::vector<gfx_aabb_tree_t> &a = w->cells[0].aabbTree;
  ASSERT_EQ(a.size(), 3u);
  EXPECT_EQ(w->cells[0].aabbTreeCount, 3);
  EXPECT_EQ(a[0].surfaceCount, 0);
  ASSERT_EQ(a[0].childCount, 2);
  const gfx_aabb_tree_t &lit = a[static_cast<size_t>(a[0].childrenOffset)], &glows = a[a[0].childrenOffset + 1u];
  EXPECT_EQ(Range(lit), std::make_pair(0, 2));
  EXPECT_EQ(Range(glows), std::make_pair(3, 1));
  EXPECT_FLOAT_EQ(lit.mins[0], 10.0f);
  EXPECT_FLOAT_EQ(lit.maxs[0], 21.0f);
  EXPECT_FLOAT_EQ(glows.mins[0], 0.0f);
  EXPECT_FLOAT_EQ(glows.maxs[0], 1.0f);
  EXPECT_FLOAT_EQ(a[0].mins[0], 0.0f) << "the node keeps its bounds";
  EXPECT_FLOAT_EQ(a[0].maxs[0], 21.0f);

  // Cell 1's node lists sorted {2, 4}; its child lists 4, so the node keeps 2 alone, in place.
  const std::vector<gfx_aabb_tree_t> &b = w->cells[1].aabbTree;
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(Range(b[0]), std::make_pair(2, 1));
  ASSERT_EQ(b[0].childCount, 1);
  EXPECT_EQ(Range(b[1]), std::make_pair(4, 1));

  // Each group keeps its first run; the others follow it as groups of its bounds, and each cell's
  // entries stay one range.
  ASSERT_EQ(w->cullGroups.size(), 4u);
  const std::pair<int, int> ranges[4] = {{0, 2}, {2, 1}, {3, 1}, {4, 1}};
  for (size_t g = 0; g < 4; ++g)
    EXPECT_EQ(std::make_pair(w->cullGroups[g].startSurface, w->cullGroups[g].surfaceCount), ranges[g]) << g;
  EXPECT_FLOAT_EQ(w->cullGroups[2].maxs[0], 22.0f);
  EXPECT_FLOAT_EQ(w->cullGroups[3].mins[0], 20.0f);
  EXPECT_EQ(w->cullGroupIndices, (std::vector<uint32_t>{0, 2, 1, 3}));
  EXPECT_EQ(std::make_pair(w->cells[0].firstCullGroup, w->cells[0].cullGroupCount), std::make_pair(0, 2));
  EXPECT_EQ(std::make_pair(w->cells[1].firstCullGroup, w->cells[1].cullGroupCount), std::make_pair(2, 2));
}

// A comb 250 nodes deep: a chain of nodes over map 0..2, each with a leaf over map 0..32767 beside
// its child, of lit and glowing surfaces in turn, which the order makes two runs. Each chain node
// drops what its subtree lists; the subtree's surfaces were gathered and sorted for each node,
// which held the load for over twenty seconds.
TEST_F(WorldLoad, DeepTreesDropWhatTheirSubtreesListInTime) {
  const uint16_t glowing = AddGlowMaterial();
  RendererLumps r;
  for (int i = 0; i < 65535; ++i) {
    Surface s;
    s.material = i % 2 ? glowing : 0;
    const float x = static_cast<float>(i % 256);
    s.verts = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    s.indices = {0, 1, 2};
    r.surfaces.push_back(s);
  }
  // Node 0 and the odd nodes are the chain, each but the last with the next chain node and a leaf.
  for (int32_t k = 0; k < 499; ++k) {
    const bool chain = k == 0 || k % 2;
    r.aabb.push_back({0, chain ? 3 : 32768, chain && k < 497 ? 2 : 0});
  }
  gfx_world_t *w = Load(r);
  const std::vector<gfx_aabb_tree_t> &tree = w->cells[0].aabbTree;
  // The chain's inner nodes list nothing of their own; the last and each leaf become two leaves.
  EXPECT_EQ(tree.size(), 249u + 3 + 249 * 3);
  size_t named = 0;
  for (const gfx_aabb_tree_t &n : tree) {
    named += n.surfaceCount;
    if (n.surfaceCount) {
      ASSERT_TRUE(n.startSurface == 0 || n.startSurface == 32768) << n.startSurface;
    }
  }
  EXPECT_EQ(named, 249u * 32768 + 3);
  EXPECT_EQ(tree[0].surfaceCount, 0);
}

// Cull groups that each name all 65535 surfaces: the order's runs of each group are found by
// sorting its surfaces, so 16384 such groups (a lump of 512 KB) held the load for seconds. The
// groups are held to the eight million names the trees are held to.
TEST_F(WorldLoad, CullGroupsNameAtMostEightMillionSurfaces) {
  RendererLumps r;
  for (int i = 0; i < 65535; ++i) {
    Surface s;
    const float x = static_cast<float>(i % 256);
    s.verts = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    s.indices = {0, 1, 2};
    r.surfaces.push_back(s);
  }
  const auto groups = [](int count, int32_t surfaces) {
    mapwriter::Bytes bytes;
    for (int g = 0; g < count; ++g) bytes.V3({0, 0, 0}), bytes.V3({1, 1, 1}), bytes.I32(0), bytes.I32(surfaces);
    return bytes.data;
  };
  // 128 groups of 65535 surfaces and one of 128 are the most.
  r.extra = {{RL_CULL_GROUPS, groups(128, 65535)}};
  mapwriter::Bytes last;
  last.V3({0, 0, 0}), last.V3({1, 1, 1}), last.I32(0), last.I32(128);
  r.extra[0].bytes.insert(r.extra[0].bytes.end(), last.data.begin(), last.data.end());
  EXPECT_EQ(Load(r)->cullGroups.size(), 129u);
  R_FreeLoadedWorld();
  CM_Unload();
  r.extra[0].bytes.back() = 0, r.extra[0].bytes[r.extra[0].bytes.size() - 4] = 129;
  EXPECT_EQ(LoadError(r), "LoadMap: lump 12 (cull groups): group 128: the groups name more than 8388608 surfaces");
  R_FreeLoadedWorld();
  CM_Unload();
  r.extra = {{RL_CULL_GROUPS, groups(16384, 65535)}};
  EXPECT_EQ(LoadError(r), "LoadMap: lump 12 (cull groups): group 128: the groups name more than 8388608 surfaces");
}

// One group of 127 levels that each name the 65535 entries of the surface list is the most; a
// second group over the same levels is refused. The attachment walked every level of every group
// through its surfaces, so a small lump of such groups held it for as long as their product.
TEST_F(WorldLoad, DistanceLevelsNameAtMostEightMillionSurfaces) {
  RendererLumps r = ThreeQuads();
  mapwriter::Bytes levels, surfaces, group;
  for (int k = 0; k < 128; ++k) levels.F32(1000.0f * k), levels.U32(0), levels.U16(65535), levels.U16(0);
  for (int e = 0; e < 65535; ++e) surfaces.U32(1);
  group.V3({0, 0, 0}), group.F32(1e6f), group.U32(0), group.U16(127), group.U16(0);
  r.extra = {{RL_LOD_GROUPS, group.data}, {RL_LOD_LEVELS, levels.data}, {RL_LOD_SURFACES, surfaces.data}};
  gfx_world_t *w = Load(r);
  EXPECT_EQ(w->lodGroups.size(), 22u);
  gfx_world_t *const saved = rgWorld;
  rgWorld = w;
  R_InitWorldFade(w);
  ASSERT_NE(R_WorldFadeBytes(), nullptr);
  EXPECT_EQ(R_WorldFadeBytes()[w->surfaceRemap[1]], 0) << "every level past the first starts hidden";
  R_ShutdownWorldFade();
  rgWorld = saved;
  R_FreeLoadedWorld();
  CM_Unload();
  r.extra[0].bytes.insert(r.extra[0].bytes.end(), group.data.begin(), group.data.end());
  EXPECT_EQ(LoadError(r), "LoadMap: lump " + std::to_string(RL_LOD_GROUPS) +
                              " (distance levels): group 1: the groups' levels name more than 8388608 surfaces");
}

TEST_F(WorldLoad, EmptySurfaceOrVertexListsFail) {
  RendererLumps r;
  EXPECT_EQ(LoadError(r), "LoadMap: no surfaces in maps/mp/wl.d3dbsp");
}

}  // namespace

// ---- lightmaps and the light grid ----

namespace {
TEST_F(WorldLoad, LightmapLumpMustMatchTheLightmapsUsed) {
  RendererLumps r = ThreeQuads();
  r.lightmaps = worldfix::Lightmap(7);
  r.surfaces[1].lightmap = 1;
  EXPECT_EQ(LoadError(r), "LoadMap: funny lump size in maps/mp/wl.d3dbsp");
  R_FreeLoadedWorld();
  CM_Unload();
  r.surfaces[1].lightmap = 0;
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->lightmaps.size(), 1u);
  EXPECT_EQ(w->lightmaps[0].width, 1);
  EXPECT_EQ(w->lightmaps[0].height, 1);
  EXPECT_EQ(w->lightmaps[0].primary, std::vector<uint8_t>(1024 * 1024, 7));
  EXPECT_EQ(w->lightmaps[0].secondary, std::vector<uint8_t>(512 * 1024 * 4, 7));
  const gfx_surface_t &lit = w->surfaces[w->surfaceRemap[1]];
  EXPECT_EQ(lit.raw[GFX_SURFACE_LIGHTMAP_INDEX], 0);
  EXPECT_EQ(w->surfaces[w->surfaceRemap[0]].raw[GFX_SURFACE_LIGHTMAP_INDEX], 31);
}

TEST_F(WorldLoad, SevenLightmapsMergeTwoByTwoThenOneByTwoThenOne) {
  RendererLumps r;
  for (int i = 0; i < 7; ++i) {
    r.surfaces.push_back(Quad(0, 64.0f * i, 0, 64.0f * i + 64, 64, 0));
    r.surfaces.back().lightmap = static_cast<uint8_t>(i);
  }
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->lightmaps.size(), 3u);
  const int sizes[3][2] = {{2, 2}, {1, 2}, {1, 1}};
  for (int g = 0; g < 3; ++g) {
    EXPECT_EQ(w->lightmaps[g].width, sizes[g][0]) << g;
    EXPECT_EQ(w->lightmaps[g].height, sizes[g][1]) << g;
    EXPECT_EQ(w->lightmaps[g].primary.size(), 1024u * 1024 * sizes[g][0] * sizes[g][1]);
    EXPECT_TRUE(std::all_of(w->lightmaps[g].primary.begin(), w->lightmaps[g].primary.end(),
                            [](uint8_t b) { return b == 255; }))
        << "without lump 1 every texel is 255";
  }
  // Equal weights: the first pair (0, 1) starts the group as 1, 0, then 2 and 3; then 5, 4; then 6.
  const struct {
    int lightmap, group;
    float u, v;
  } placed[] = {{1, 0, 0.125f, 0.25f}, {0, 0, 0.625f, 0.25f}, {2, 0, 0.125f, 0.75f}, {3, 0, 0.625f, 0.75f},
                {5, 1, 0.25f, 0.25f},  {4, 1, 0.25f, 0.75f},  {6, 2, 0.25f, 0.5f}};
  for (const auto &p : placed) {
    const gfx_surface_t &s = w->surfaces[w->surfaceRemap[p.lightmap]];
    EXPECT_EQ(s.raw[GFX_SURFACE_LIGHTMAP_INDEX], p.group) << p.lightmap;
    const gfx_world_vertex_t &v = w->vertices[R_SurfaceI32(s, GFX_SURFACE_FIRST_VERTEX)];
    EXPECT_FLOAT_EQ(v.lmapCoord[0], p.u) << p.lightmap;
    EXPECT_FLOAT_EQ(v.lmapCoord[1], p.v) << p.lightmap;
  }
  EXPECT_NE(std::find(R_Trace().begin(), R_Trace().end(), "3 merged lightmaps from 7 original lightmaps\n"),
            R_Trace().end());
}

// The seven lightmaps of the test above, their surfaces of the last of 65535 materials, among 65528
// unlit surfaces of a material each, in a map of 262144 materials: the weights come out as there and the merges with
// them. A pass over every surface for each material held the load for seconds.
TEST_F(WorldLoad, ManyMaterialsWeighTheirLightmapsInOnePass) {
  desc.materials.clear();
  for (int m = 0; m < 1 << 18; ++m) desc.materials.push_back({"m" + std::to_string(m), 0, 1});
  RendererLumps r;
  for (int i = 0; i < 65535; ++i) {
    Surface s;
    s.material = static_cast<uint16_t>(i < 7 ? 65534 : i - 7);
    s.lightmap = static_cast<uint8_t>(i < 7 ? i : LIGHTMAP_NONE);
    const float x = static_cast<float>(i % 256);
    s.verts = {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}};
    s.indices = {0, 1, 2};
    r.surfaces.push_back(s);
  }
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->lightmaps.size(), 3u);
  const int groupOf[7] = {0, 0, 0, 0, 1, 1, 2};
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(w->surfaces[w->surfaceRemap[i]].raw[GFX_SURFACE_LIGHTMAP_INDEX], groupOf[i]) << i;
  EXPECT_EQ(w->lightmaps[0].width, 2);
  EXPECT_EQ(w->lightmaps[0].height, 2);
  R_FreeLoadedWorld();
  CM_Unload();
  // A million surfaces of lightmap 0 are refused for their number, after the weights: that pass
  // took more than a minute.
  r.extra.push_back(Raw(RL_SURFACES, std::vector<uint8_t>(size_t{28} << 20, 0)));
  EXPECT_EQ(LoadError(r), "LoadMap: lump 9 (surfaces): 1048576 surfaces, more than 65535");
}

std::vector<uint8_t> Header(uint16_t rowMin, uint16_t rowMax, std::vector<uint16_t> starts, size_t size = 0) {
  std::vector<uint8_t> h;
  auto u16 = [&](uint32_t v) { h.push_back(static_cast<uint8_t>(v)), h.push_back(static_cast<uint8_t>(v >> 8)); };
  u16(rowMin), u16(0), u16(0), u16(rowMax), u16(3), u16(1);
  for (uint32_t w : {0u, 1u}) u16(w & 0xFFFF), u16(w >> 16);
  for (uint16_t s : starts) u16(s);
  if (size) h.resize(size, 0);
  return h;
}

// One row of three columns and two heights: a skip of one column, then a run of two columns of both heights.
std::vector<uint8_t> OneRow(uint32_t firstEntry = 0, uint8_t runColumns = 2) {
  std::vector<uint8_t> row = {0, 0, 3, 0, 0, 0, 2, 0};
  for (int b = 0; b < 4; ++b) row.push_back(static_cast<uint8_t>(firstEntry >> (8 * b)));
  for (uint8_t b : {uint8_t{1}, uint8_t{0}, runColumns, uint8_t{2}, uint8_t{0}}) row.push_back(b);
  row.resize(20, 0);
  return row;
}

TEST_F(WorldLoad, LightGridHeaderRowsAndEntries) {
  RendererLumps r = ThreeQuads();
  // Without entries: the empty grid.
  gfx_world_t *w = Load(r);
  EXPECT_EQ(w->lightGrid.rowDataStart, (std::vector<uint16_t>{0xFFFF}));
  EXPECT_EQ(w->lightGrid.rowAxis, 0u);
  EXPECT_EQ(w->lightGrid.colAxis, 1u);
  EXPECT_EQ(w->lightGrid.ColorCount(), 1u) << "the direction record is appended";
  EXPECT_EQ(w->lightGrid.colors[0], 0) << "the first direction points straight down";
  R_FreeLoadedWorld();
  CM_Unload();

  const std::vector<uint8_t> entries(16, 0), colors(168, 9);
  auto grid = [&](std::vector<uint8_t> header, std::vector<uint8_t> rows, std::vector<uint8_t> e) {
    RendererLumps g = ThreeQuads();
    g.extra = {Raw(2, std::move(e)), Raw(3, colors), Raw(44, std::move(header)), Raw(45, std::move(rows))};
    return g;
  };
  w = Load(grid(Header(5, 5, {0}), OneRow(), entries));
  EXPECT_EQ(w->lightGrid.rowDataStart, (std::vector<uint16_t>{0}));
  EXPECT_EQ(w->lightGrid.mins[0], 5);
  EXPECT_EQ(w->lightGrid.EntryCount(), 4u);
  EXPECT_EQ(w->lightGrid.ColorCount(), 2u);
  EXPECT_EQ(w->lightGrid.colors[0], 9);
  R_FreeLoadedWorld();
  CM_Unload();

  const struct {
    const char *what;
    RendererLumps lumps;
    const char *prefix;
  } bad[] = {
      {"19-byte header", grid(Header(5, 5, {0}, 19), OneRow(), entries), "light grid header is truncated"},
      {"header of another row range", grid(Header(5, 6, {0}), OneRow(), entries), "light grid header has unexpected size"},
      {"row start", grid(Header(5, 5, {9}), OneRow(), entries), "LoadMap: lump 44 (lightgrid header): row 0 starts"},
      {"run past the columns", grid(Header(5, 5, {0}), OneRow(0, 3), entries), "LoadMap: lump 45 (lightgrid row data): row 0 covers 4"},
      {"entries", grid(Header(5, 5, {0}), OneRow(1), entries), "LoadMap: lump 2 (lightgrid entries): row 0 names entries 1 (+4) of 4"},
      {"colour index", grid(Header(5, 5, {0}), OneRow(), {0, 0, 0, 0, 2, 0, 0, 0}), "LoadMap: lump 2 (lightgrid entries): entry 1 names colour 2 of 2"},
  };
  for (const auto &c : bad) {
    const std::string error = LoadError(c.lumps);
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.what << ": " << error;
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
}

// Every one of 65536 rows starts at one row of 65535 columns, each a run of its own: the rows are
// checked once for their shared start. A walk of the runs for each row held the load for over a second.
TEST_F(WorldLoad, LightGridRowsSharingTheirDataAreCheckedOnce) {
  std::vector<uint8_t> row = {0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 0, 0, 0, 0};
  for (int c = 0; c < 0xFFFF; ++c) row.push_back(1), row.push_back(0);
  RendererLumps r = ThreeQuads();
  r.extra = {Raw(2, std::vector<uint8_t>(4, 0)), Raw(3, std::vector<uint8_t>(168, 9)),
             Raw(44, Header(0, 0xFFFF, std::vector<uint16_t>(0x10000, 0))), Raw(45, row)};
  gfx_world_t *w = Load(r);
  EXPECT_EQ(w->lightGrid.rowDataStart, std::vector<uint16_t>(0x10000, 0));
  EXPECT_EQ(w->lightGrid.EntryCount(), 1u);
  R_FreeLoadedWorld();
  CM_Unload();
  // A shared start past the data is named at its first row.
  r.extra[2] = Raw(44, Header(0, 2, {0xFFFF, 0x9000, 0x9000}));
  EXPECT_EQ(LoadError(r).rfind("LoadMap: lump 44 (lightgrid header): row 1 starts at byte 147456", 0), 0u);
}
}  // namespace

// ---- the map writer's renderer lumps ----

namespace {
class WrittenWorld : public WorldLoad {
 protected:
  void Describe(uint32_t version) {
    desc = fixtures::SmallWorld();
    desc.version = version;
    desc.renderer = true;
    // West and east of x = 0, joined by a doorway.
    desc.cells = {{{-512, -512, -16}, {0, 512, 256}}, {{0, -512, -16}, {512, 512, 256}}};
    desc.portals = {{0, 1, {0, -64, 0}, {0, 64, 96}}};
    desc.entities[0].keys.push_back({"sunlight", "0.6"});
    desc.entities[0].keys.push_back({"ambient", "0.25"});
    desc.entities[0].keys.push_back({"sundirection", "-60 30 0"});
  }
};

TEST_F(WrittenWorld, FacesCellsPortalsTreesAndBakedLightLoadInEveryVersion) {
  for (uint32_t version : {14u, 21u, 31u}) {
    SCOPED_TRACE(version);
    Describe(version);
    gfx_world_t *w = R_LoadBspWorld([&] {
      worldfix::LoadMapFile("maps/mp/written.d3dbsp", mapwriter::BuildMap(desc));
      return "maps/mp/written.d3dbsp";
    }());
    // Five world brushes of six faces (the glass too), the floor's top cut in two at the cells'
    // wall, and the terrain; two submodels of 6 and 12.
    EXPECT_EQ(w->worldSurfaceCount, 32);
    ASSERT_EQ(w->models.size(), 3u);
    EXPECT_EQ(w->models[1].surfaceCount, 6);
    EXPECT_EQ(w->models[2].startSurface, 38);
    ASSERT_EQ(w->cells.size(), 2u);
    ASSERT_EQ(w->portals.size(), 2u);
    EXPECT_EQ(w->portals[0].cell, 1);
    EXPECT_EQ(w->portals[1].cell, 0);
    EXPECT_EQ(w->cells[0].portalCount, 1);
    EXPECT_EQ(w->cells[1].firstPortal, 1);
    EXPECT_FLOAT_EQ(w->portals[0].plane[0], 1.0f) << "the west cell's portal faces east";
    EXPECT_EQ(w->portals[0].vertexCount, 4);
    // Points on either side of the doorway find their cells.
    const float west[3] = {-200, 0, 50}, east[3] = {200, 0, 50};
    EXPECT_EQ(R_CellForPointInWorld(*w, west), 0);
    EXPECT_EQ(R_CellForPointInWorld(*w, east), 1);
    // Every world surface sits in one cell's tree, and the cull groups cover them.
    int inTrees = 0;
    for (const gfx_world_cell_t &c : w->cells) {
      inTrees += c.aabbTree[0].surfaceCount;
      EXPECT_EQ(c.cullGroupCount, 1);
    }
    EXPECT_EQ(inTrees, 32);
    ASSERT_FALSE(w->lightmaps.empty());
    // The sun is the surfaces' primary light, which the shaders add: the primary image says only
    // whether it reaches a texel; the secondary image holds the light from elsewhere (the ambient
    // 0.25), at half resolution, the same in both halves, grey with full alpha, and nothing where
    // no surface lies.
    const std::vector<uint8_t> &texels = w->lightmaps[0].primary;
    const auto [lo, hi] = std::minmax_element(texels.begin(), texels.end());
    EXPECT_EQ(*lo, 0);
    EXPECT_EQ(*hi, 255) << "some texels in the sun";
    EXPECT_EQ(std::count_if(texels.begin(), texels.end(), [](uint8_t t) { return t != 0 && t != 255; }), 0);
    ASSERT_EQ(w->lightmaps.size(), 1u) << "the small world bakes into one lightmap";
    const std::vector<uint8_t> &secondary = w->lightmaps[0].secondary;
    int ambient = 0, wrong = 0, sunlitWithoutSurface = 0;
    for (size_t row = 0; row < 512; ++row)
      for (size_t x = 0; x < 512; ++x) {
        const uint8_t *texel = &secondary[(row * 512 + x) * 4], *lower = &secondary[((row + 512) * 512 + x) * 4];
        if (texel[0] == 64) ++ambient;
        if ((texel[0] != 0 && texel[0] != 64) || texel[1] != texel[0] || texel[2] != texel[0] || texel[3] != 255 ||
            memcmp(texel, lower, 4) != 0)
          ++wrong;
        if (texels[2 * row * 1024 + 2 * x] == 255 && texel[0] == 0) ++sunlitWithoutSurface;
      }
    EXPECT_GT(ambient, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(sunlitWithoutSurface, 0);
    if (version > 15) {
      EXPECT_GT(w->lightGrid.EntryCount(), 0u);
      EXPECT_EQ(w->lightGrid.rowDataStart.size(), static_cast<size_t>(w->lightGrid.maxs[0] - w->lightGrid.mins[0] + 1));
      EXPECT_EQ(w->lightGrid.ColorCount(), 3u);
    } else {
      EXPECT_EQ(w->lightGrid.rowDataStart, (std::vector<uint16_t>{0xFFFF}));
    }
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
}

// A cell wall where no brush face lies: the written tree still splits there, so points just either
// side of it find their own cells (a leaf reaching across would give its far side the wrong cell, and
// a view from there the wrong portals).
TEST_F(WrittenWorld, PointsBesideACellWallAwayFromEveryFaceFindTheirOwnCells) {
  for (const float wall : {37.0f, -37.0f, 150.0f}) {
    SCOPED_TRACE(wall);
    Describe(31);
    desc.cells = {{{-512, -512, -16}, {wall, 512, 256}}, {{wall, -512, -16}, {512, 512, 256}}};
    desc.portals = {{0, 1, {wall, -64, 0}, {wall, 64, 96}}};
    gfx_world_t *w = R_LoadBspWorld([&] {
      worldfix::LoadMapFile("maps/mp/written.d3dbsp", mapwriter::BuildMap(desc));
      return "maps/mp/written.d3dbsp";
    }());
    ASSERT_NE(w, nullptr);
    for (const float y : {-400.0f, 0.0f, 400.0f}) {
      const float west[3] = {wall - 10, y, 50}, east[3] = {wall + 10, y, 50};
      EXPECT_EQ(R_CellForPointInWorld(*w, west), 0) << "y " << y;
      EXPECT_EQ(R_CellForPointInWorld(*w, east), 1) << "y " << y;
    }
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
}

TEST_F(WrittenWorld, CellAndPortalStatements) {
  mapwriter::MapDescription parsed;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription("material floor 0 1\nbrush 0 0 0 64 64 8\ncell 0 0 0 64 64 64\n"
                                          "cell 64 0 0 128 64 64\nportal 0 1 64 0 0 64 64 64\n",
                                          &parsed, &error))
      << error;
  EXPECT_TRUE(parsed.renderer);
  ASSERT_EQ(parsed.cells.size(), 2u);
  EXPECT_FLOAT_EQ(parsed.cells[1].mins[0], 64.0f);
  ASSERT_EQ(parsed.portals.size(), 1u);
  EXPECT_EQ(parsed.portals[0].to, 1);
  EXPECT_FALSE(mapwriter::ParseDescription("portal 0 1 2\n", &parsed, &error));
  EXPECT_NE(error.find("portal FROM TO"), std::string::npos) << error;
}
}  // namespace

// ---- the demo map ----

namespace {
TEST_F(WorldLoad, DemoMapLoadsWithItsCellsSunAndCrates) {
  mapwriter::MapDescription demo;
  std::string error;
  ASSERT_TRUE(worldfix::ReadDemoMap(&demo, &error)) << error;
  models.Add("crate", {-24, -24, 0}, {24, 24, 48});
  models.Add("plant", {-14, -14, 0}, {14, 14, 40});
  worldfix::LoadMapFile("maps/mp/mp_demo.d3dbsp", mapwriter::BuildMap(demo));
  gfx_world_t *w = R_LoadBspWorld("maps/mp/mp_demo.d3dbsp");
  ASSERT_EQ(w->cells.size(), 3u);
  EXPECT_EQ(w->portals.size(), 4u);
  const struct {
    float p[3];
    int cell;
  } points[] = {{{0, 500, 50}, 0}, {{-500, -600, 50}, 1}, {{500, -600, 50}, 2}};
  for (const auto &c : points) EXPECT_EQ(R_CellForPointInWorld(*w, c.p), c.cell) << c.p[0] << " " << c.p[1];
  EXPECT_EQ(w->cells[1].portalCount, 1) << "the south-west sees the north only";
  EXPECT_EQ(w->portals[w->cells[1].firstPortal].cell, 0);
  // Three crates and the plant.
  ASSERT_EQ(w->staticModelDrawInsts.size(), 4u);
  int crates = 0, plants = 0;
  for (const gfx_static_model_draw_inst_t &inst : w->staticModelDrawInsts) {
    ASSERT_NE(inst.model, nullptr);
    crates += std::string(inst.model->name) == "crate";
    plants += std::string(inst.model->name) == "plant";
  }
  EXPECT_EQ(crates, 3);
  EXPECT_EQ(plants, 1);
  EXPECT_FLOAT_EQ(w->sunParse.sunLight, 1.2f);
  EXPECT_FLOAT_EQ(w->sunParse.sunDirection[0], -55.0f);
  EXPECT_FALSE(w->lightmaps.empty());
  EXPECT_GT(w->lightGrid.EntryCount(), 0u);
  EXPECT_GT(w->worldSurfaceCount, 60);
}
}  // namespace

// ---- attach ----

namespace {
TEST_F(WorldLoad, LoadedWorldAttachesAndKeysItsSurfaces) {
  worldfix::MaterialSpec caster;
  caster.flags = MTL_FLAG_SHADOW_CASTER;
  materials.Add("wc/floor", caster);
  mapwriter::PrimaryLight omni;
  omni.type = 3;
  omni.origin = {0, 32, 16};
  omni.radius = 60;
  desc.lights = {omni};
  desc.entities[0].keys.push_back({"sunlight", "1.5"});
  worldfix::LoadMapFile("maps/mp/attach.d3dbsp", worldfix::Map(desc, ThreeQuads()));
  R_RegisterLightTweakDvars();
  int checksum = -1;
  R_LoadWorld("maps/mp/attach.d3dbsp", &checksum);
  ASSERT_NE(rgWorld, nullptr);
  EXPECT_EQ(rgWorld->name, "maps/mp/attach.d3dbsp");
  EXPECT_EQ(checksum, 0) << "a world from a map file carries no checksum";
  EXPECT_TRUE(rgWorld->hasVertexBuffer);
  EXPECT_EQ(rgWorld->primaryLightCount, 3);
  // The attach keys the surfaces: no frame start need come first.
  ASSERT_EQ(rgWorld->bspDrawSurfs.size(), 3u);
  EXPECT_EQ(rgWorld->bspDrawSurfs[rgWorld->surfaceRemap[0]] & 0xFFFFFFFFull,
            Material_KeyTemplate(rgWorld->surfaces[rgWorld->surfaceRemap[0]].material) & 0xFFFFFFFFull);
  EXPECT_TRUE(rgWorld->surfaceVisScratch[0] & (1u << rgWorld->surfaceRemap[0]));
  R_UpdateWorldSurfaceKeys();
  // The two "floor" surfaces (map order 0 and 2) cast shadows; only the one near the light is listed.
  ASSERT_EQ(rgWorld->bspDrawSurfs.size(), 3u);
  const int first = rgWorld->surfaceRemap[0], third = rgWorld->surfaceRemap[2];
  EXPECT_TRUE(rgWorld->surfaceVisScratch[0] & (1u << first));
  EXPECT_TRUE(rgWorld->surfaceVisScratch[0] & (1u << third));
  EXPECT_FALSE(rgWorld->surfaceVisScratch[0] & (1u << rgWorld->surfaceRemap[1]));
  EXPECT_EQ(rgWorld->primaryLightLists[2].surfaces, (std::vector<uint16_t>{static_cast<uint16_t>(first)}));
  R_ReleaseWorld();
  EXPECT_FALSE(rgWorld->hasVertexBuffer);
  R_ReloadWorld();
  EXPECT_TRUE(rgWorld->hasVertexBuffer);
  rgWorld = nullptr;
}
}  // namespace

// ---- old maps' light-grid points ----

namespace {
gfx_light_grid_t GridWithColors(int colors) {
  gfx_light_grid_t grid{};
  grid.sunPrimaryLightIndex = 1;
  for (int c = 0; c < colors; ++c) grid.colors.insert(grid.colors.end(), 168, static_cast<uint8_t>(c));
  return grid;
}

TEST(WorldLightGridPoints, RowsRunsSkipsAndFilledHeights) {
  gfx_light_grid_t grid = GridWithColors(3);
  // One row (x = 10, the narrower axis) with columns 0 and 600; column 0 has heights 4 and 6.
  std::vector<r_light_grid_point_t> points = {
      {{10, 0, 4}, 2, 1, 0}, {{10, 0, 6}, 2, 1, 0}, {{10, 600, 5}, 1, 0, 0}, {{11, 0, 5}, 0, 1, 0}};
  ASSERT_TRUE(R_EncodeLightGridRows(points, &grid));
  EXPECT_EQ(grid.rowAxis, 0u);
  EXPECT_EQ(grid.mins[0], 10);
  EXPECT_EQ(grid.maxs[1], 600);
  ASSERT_EQ(grid.rowDataStart.size(), 2u);
  const std::vector<uint8_t> &d = grid.rawRowData;
  const std::vector<uint8_t> row0 = {0, 0, 89, 2, 4, 0, 3, 0, 0, 0, 0, 0,  // cols 0..600, heights 4..6, entry 0
                                     1, 3, 0,                            // column 0: three heights
                                     255, 0, 255, 0, 89, 0,              // 599 empty columns
                                     1, 1, 1};                           // column 600 at height 5
  ASSERT_GE(d.size(), row0.size());
  EXPECT_EQ(std::vector<uint8_t>(d.begin(), d.begin() + static_cast<long>(row0.size())), row0);
  EXPECT_EQ(grid.rowDataStart[1], 6) << "24 bytes: rows start on four-byte boundaries";
  // Entries: heights 4, (5 filled with colour 0 and the sun), 6, then column 600; the sun's most
  // used colour (2) became colour 0.
  ASSERT_EQ(grid.EntryCount(), 5u);
  const uint8_t expected[5][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {1, 0, 0, 0}, {2, 0, 1, 0}};
  for (int e = 0; e < 5; ++e)
    EXPECT_EQ(std::vector<uint8_t>(grid.entries.begin() + 4 * e, grid.entries.begin() + 4 * e + 4),
              std::vector<uint8_t>(expected[e], expected[e] + 4))
        << e;
  EXPECT_EQ(grid.colors[0], 2) << "colour records swapped too";
  EXPECT_EQ(grid.colors[2 * 168], 0);
}

TEST(WorldLightGridPoints, TooTallRowLeavesTheEmptyGrid) {
  gfx_light_grid_t grid = GridWithColors(1);
  R_ClearTrace();
  EXPECT_FALSE(R_EncodeLightGridRows({{{0, 0, 0}, 0, 0, 0}, {{0, 0, 256}, 0, 0, 0}}, &grid));
  EXPECT_EQ(grid.rowDataStart, (std::vector<uint16_t>{0xFFFF}));
  EXPECT_TRUE(grid.entries.empty());
  EXPECT_NE(std::find(R_Trace().begin(), R_Trace().end(),
                      "light grid vertical variation is too extreme -- ignoring light grid\n"),
            R_Trace().end());
  // 255 is still fine, with the high byte of each run's start.
  EXPECT_TRUE(R_EncodeLightGridRows({{{0, 0, 0}, 0, 0, 0}, {{0, 1, 255}, 0, 0, 0}}, &grid));
  EXPECT_EQ(grid.rawRowData.size(), 20u);
  EXPECT_EQ(grid.rawRowData[12 + 4 + 2], 255) << "the second run starts 255 up";
}
}  // namespace

namespace {
TEST_F(WorldLoad, TheSecondaryLightmapsFirstRowCarriesTheAttenuationAtlas) {
  // A light definition of two texels in the table: its row lands in row 0 of the secondary image,
  // borders included (scale 1 for a group one lightmap wide); the rows below keep the lump's data.
  vkiwriter::Image atten{};
  atten.format = IMG_FORMAT_ARGB32;
  atten.width = 2, atten.height = 1, atten.flags = IMAGE_FLAG_NOMIPMAPS;
  atten.levels = {{std::vector<uint8_t>{10, 20, 30, 40, 50, 60, 70, 80}}};
  fixtures::WriteFileBytes("images/atten_two.vki", WriteOrDie(atten));
  fixtures::WriteFileBytes("lights/two", {1, 'a', 't', 't', 'e', 'n', '_', 't', 'w', 'o', 0});
  ASSERT_NE(R_RegisterLightDef("two"), nullptr);
  RendererLumps r = ThreeQuads();
  r.lightmaps = worldfix::Lightmap(7);
  r.surfaces[1].lightmap = 0;
  gfx_world_t *w = Load(r);
  ASSERT_EQ(w->lightmaps.size(), 1u);
  const std::vector<uint8_t> &s = w->lightmaps[0].secondary;
  // The file keeps B, G, R, A; the atlas row holds the same bytes: border, two texels, border.
  const uint8_t expected[16] = {10, 20, 30, 40, 10, 20, 30, 40, 50, 60, 70, 80, 50, 60, 70, 80};
  EXPECT_EQ(std::vector<uint8_t>(s.begin(), s.begin() + 16), std::vector<uint8_t>(expected, expected + 16));
  EXPECT_EQ(s[16], 7);
  EXPECT_EQ(s[512 * 4], 7);
  R_FreeLightDefs();
}
}  // namespace
