#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_public.h"
#include "fixtures/map_fixture.h"
#include "gfx/r_material_fixture.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_water_sim.h"
#include "gfx/world_fixture.h"
#include "mapwriter/mapwriter.h"
#include "universal/universal_public.h"

namespace {

// A pool in square (0, 0) of a 3 x 3 static water grid (squares of 400 units from -400), written by
// the map writer, read by the engine core and taken by the renderer's water.
TEST(WaterWorld, TheMapWritersPoolIsTheStaticWaterTheRendererReads) {
  fixtures::GameFiles files;
  // The simulation's settings on this test's dvars.
  R_WaterSimInit();
  ASSERT_NO_FATAL_FAILURE(worldfix::LoadPoolWorld());
  ASSERT_EQ(comWorld.gridCellCount, 9u);
  R_WaterLoadWorld(comWorld);
  EXPECT_EQ(R_WaterMaterial(), nullptr) << "these files hold no water material, and none stands in";
  const water_static_grid_t *grid = R_WaterStaticGrid();
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->width, 3);
  EXPECT_EQ(grid->height, 3);
  struct Case {
    float x, y, height;
  };
  for (const Case &c : {Case{100, 100, 64}, Case{387, 10, 64}, Case{-300, 0, WATER_NO_HEIGHT},
                        Case{-500, 0, WATER_NO_HEIGHT}, Case{1300, 0, WATER_NO_HEIGHT}}) {
    const float p[3] = {c.x, c.y, 0};
    EXPECT_EQ(R_StaticWaterHeight(grid, p), c.height) << c.x << " " << c.y;
  }
  const float view[3] = {100, 100, 200};
  R_WaterSimFrame(0, view);
  EXPECT_TRUE(R_WaterSimActive()) << "a map with water runs the simulation";
  R_WaterUnloadWorld();
  EXPECT_EQ(R_WaterStaticGrid(), nullptr);
  EXPECT_FALSE(R_WaterSimActive());
  Com_CleanupBsp();
}

// The demo map's pool, sunk into the yard's south-east corner: its surface lies 8 units below the
// floor, so the squares around it that must hold its height (water samples are the corners of
// 400-unit squares) answer a height under the floor. No point of the floor outside the pool is
// under water, the yard's middle has no water at all, and the simulation around a viewer over the
// pool takes the pool's height there, moving, and none under the yard's middle.
TEST(WaterWorld, TheDemoMapsPoolIsWetOnlyBelowTheFloor) {
  fixtures::GameFiles files;
  R_WaterSimInit();
  mapwriter::MapDescription demo;
  std::string error;
  ASSERT_TRUE(worldfix::ReadDemoMap(&demo, &error)) << error;
  fixtures::WriteFileBytes("maps/mp/demo_pool.d3dbsp", mapwriter::BuildMap(demo));
  Com_LoadBsp("maps/mp/demo_pool.d3dbsp");
  Com_LoadWorldFromBsp("demo_pool");
  R_WaterLoadWorld(comWorld);
  const water_static_grid_t *grid = R_WaterStaticGrid();
  ASSERT_NE(grid, nullptr);
  const float floorTop = 0, poolBottom = -32;
  const float pool[3] = {896, -896, 0};
  EXPECT_EQ(R_StaticWaterHeight(grid, pool), -8.0f);
  EXPECT_GT(R_StaticWaterHeight(grid, pool), poolBottom);
  const float middle[3] = {0, 0, 0};
  EXPECT_EQ(R_StaticWaterHeight(grid, middle), WATER_NO_HEIGHT);
  // The yard's floor, every 16 units, outside the pool (x 800 to 992, y -992 to -800).
  int wetOutside = 0;
  for (float x = -984; x <= 984; x += 16)
    for (float y = -984; y <= 984; y += 16) {
      if (x > 800 && y < -800) continue;
      const float p[3] = {x, y, floorTop};
      if (R_StaticWaterHeight(grid, p) >= floorTop) ++wetOutside;
    }
  EXPECT_EQ(wetOutside, 0);

  const float view[3] = {896, -896, 60};
  R_WaterSimFrame(0, view);
  ASSERT_TRUE(R_WaterSimActive());
  int column, row;
  ASSERT_TRUE(R_WaterSimCellAt(pool, &column, &row));
  EXPECT_EQ(R_WaterSimBaseHeight(column, row), -8);
  EXPECT_LT(R_WaterSimShore(column, row), 0) << "the pool's water moves";
  ASSERT_TRUE(R_WaterSimCellAt(middle, &column, &row));
  EXPECT_EQ(R_WaterSimShore(column, row), 0) << "no water under the yard's middle";
  R_WaterUnloadWorld();
  Com_CleanupBsp();
}

TEST(WaterWorld, TheWaterStatementsRefuseBadValues) {
  for (const char *text : {"watergrid 0 0 0 1\n", "watergrid 0 0 1\n", "water 0 0 -32768\n", "water 0 0 40000\n",
                           "water 0 0\n"}) {
    mapwriter::MapDescription d;
    std::string error;
    EXPECT_FALSE(mapwriter::ParseDescription(text, &d, &error)) << text;
  }
  mapwriter::MapDescription d = fixtures::SmallWorld();
  mapwriter::MapDescription parsed;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription("watergrid 0 0 2 2\nwater 5 0 10\n", &parsed, &error)) << error;
  d.water = parsed.water;
  EXPECT_THROW(mapwriter::BuildLumps(d), std::runtime_error) << "a sample outside the grid";
}

// A world with a water grid and no water material of its own draws its water with the content's
// flat water, and takes the content's spray; unloading the world lets them go.
TEST(WaterWorld, AWorldWithWaterAndNoWaterMaterialTakesTheFlatWater) {
  const std::string cache = StartOnTheDefaultContent("water_content");
  R_StartMaterialSystem();
  R_WaterSimInit();
  com_grid_cell_t cells[4];
  for (com_grid_cell_t &c : cells) c = com_grid_cell_t{64, 0, 1, 0xFFFFFFFFu};
  com_map_t map{};
  map.gridFirstColumn = map.gridFirstRow = -1;
  map.gridEndColumn = map.gridEndRow = 1;
  map.gridCellCount = 4;
  map.gridCells = cells;
  R_WaterLoadWorld(map);
  const material_t *water = R_WaterMaterial();
  ASSERT_NE(water, nullptr) << "the flat water";
  EXPECT_STREQ(water->name, "water_flat");
  EXPECT_TRUE(Material_HasTechnique(water, TECHNIQUE_LIT));
  const material_t *spray = R_WaterSprayMaterial();
  ASSERT_NE(spray, nullptr) << "the spray goes with the water";
  EXPECT_STREQ(spray->name, "water_dynamic_spray");
  for (const std::string &line : R_MaterialLog()) EXPECT_EQ(line.find("ERROR"), std::string::npos) << line;
  R_WaterUnloadWorld();
  EXPECT_EQ(R_WaterMaterial(), nullptr);
  EXPECT_EQ(R_WaterSprayMaterial(), nullptr);
  Material_Shutdown();
  Material_SetShaderCacheRoot("");
  vkfixture::RemoveTree(cache);
}

}  // namespace
