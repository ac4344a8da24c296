// The static-model cache and the distance levels of a written test map: sixteen crates of one
// model placed by the map's entities take a cache group at world load, and its pillar in two
// distance levels shows only its first level until the view moves away.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "collision/collision_public.h"
#include "fixtures/map_fixture.h"
#include "gfx/world_fixture.h"
#include "gfx/r_lod_fade.h"
#include "gfx/r_material.h"
#include "gfx/r_smodel_cache.h"
#include "gfx/r_world_load.h"

namespace {
// A yard with a pillar in two distance levels and sixteen crates in a 4 x 4 grid 64 units apart.
std::string CrateYard() {
  std::string text =
      "material floor 0 1\n"
      "cell -1024 -1024 -64 1024 1024 512\n"
      "brush -1024 -1024 -16 1024 1024 0 0\n"
      "lodgroup 0 0 64 100 4000\n"
      "lodlevel 100\n"
      "brush -16 -16 0 16 16 128 0\n"
      "lodlevel 1500\n"
      "brush -8 -8 0 8 8 128 0\n"
      "lodend\n"
      "entity\n"
      "\"classname\" \"worldspawn\"\n";
  for (int i = 0; i < 16; ++i)
    text += "entity\n\"classname\" \"misc_model\"\n\"model\" \"crate\"\n\"origin\" \"" +
            std::to_string(200 + 64 * (i % 4)) + " " + std::to_string(200 + 64 * (i / 4)) + " 0\"\n";
  return text;
}

// A box of 8 vertices and 12 triangles: 36 indices need 9 slots of 4, so a 16-vertex block.
struct CrateSurface {
  GfxPackedVertex verts[8]{};
  uint16_t tris[36] = {0, 1, 2, 0, 2, 3, 4, 6, 5, 4, 7, 6, 0, 4, 5, 0, 5, 1,
                       1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3, 3, 7, 4, 3, 4, 0};
  XSurface surface{};
  CrateSurface() {
    for (int i = 0; i < 8; ++i) {
      verts[i].xyz[0] = (i & 1) ? 16.0f : -16.0f;
      verts[i].xyz[1] = (i & 2) ? 16.0f : -16.0f;
      verts[i].xyz[2] = (i & 4) ? 32.0f : 0.0f;
      verts[i].binormalSign = 1;
    }
    surface.vertCount = 8;
    surface.triCount = 12;
    surface.verts = verts;
    surface.triIndices = tris;
  }
};

class CrateYardLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void SetUp() override {
    Dvar_SetBool(const_cast<dvar_t *>(Dvar_FindVar("useFastFile")), false);
    materials.Install();
    models.Install();
    crate = models.Add("crate", {-16, -16, 0}, {16, 16, 32}, 1, 5000);
    crate->numSurfaces = 1;
    crate->surfaces = &box.surface;
    crate->lods[0].numSurfaces = 1;
  }
  void TearDown() override {
    R_InitStaticModelCacheForWorld(nullptr);
    R_ShutdownWorldFade();
    rgWorld = nullptr;
    R_FreeLoadedWorld();
    CM_Unload();
    Com_CleanupBsp();
  }
  fixtures::GameFiles files;
  worldfix::Materials materials;
  worldfix::Models models;
  CrateSurface box;
  XModel *crate = nullptr;
};

TEST_F(CrateYardLoad, SixteenCratesAreCachedAndThePillarShowsItsFirstLevel) {
  mapwriter::MapDescription desc;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription(CrateYard(), &desc, &error)) << error;
  desc.renderer = true;
  worldfix::LoadMapFile("maps/mp/crateyard.d3dbsp", mapwriter::BuildMap(desc));
  gfx_world_t *world = R_LoadBspWorld("maps/mp/crateyard.d3dbsp");
  ASSERT_NE(world, nullptr);
  ASSERT_EQ(world->staticModelDrawInsts.size(), 16u);
  for (const gfx_static_model_draw_inst_t &inst : world->staticModelDrawInsts) EXPECT_EQ(inst.model, crate);
  R_InitStaticModelCacheForWorld(world);
  const smc_lod_assignment_t assignment = R_StaticModelCacheAssignment(crate, 0);
  EXPECT_EQ(assignment.group, 1) << "the only candidate goes to the first group";
  EXPECT_EQ(assignment.sizeClass, 4) << "a 16-vertex block";
  // One crate fewer and the model is not worth caching.
  world->staticModelDrawInsts.pop_back();
  R_InitStaticModelCacheForWorld(world);
  EXPECT_EQ(R_StaticModelCacheAssignment(crate, 0).group, 0);

  rgWorld = world;
  R_InitWorldFade(world);
  ASSERT_EQ(R_WorldFadeStates().size(), 1u);
  const uint8_t *fade = R_WorldFadeBytes();
  ASSERT_NE(fade, nullptr);
  int shown = 0, hidden = 0;
  for (int s = 0; s < world->worldSurfaceCount; ++s) {
    shown += fade[s] == 255;
    hidden += fade[s] == 0;
  }
  EXPECT_EQ(hidden, 6) << "the second level's six faces";
  EXPECT_EQ(shown, world->worldSurfaceCount - 6);
}
}  // namespace
