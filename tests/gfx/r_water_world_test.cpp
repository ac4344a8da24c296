#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database_public.h"
#include "fixtures/map_fixture.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_water_sim.h"
#include "mapwriter/mapwriter.h"
#include "universal/universal_public.h"

namespace {

// A pool in square (0, 0) of a 3 x 3 static water grid (squares of 400 units from -400), written by
// the map writer, read by the engine core and taken by the renderer's water.
TEST(WaterWorld, TheMapWritersPoolIsTheStaticWaterTheRendererReads) {
  fixtures::GameFiles files;
  // The simulation's settings on this test's dvars.
  R_WaterSimInit();
  mapwriter::MapDescription d = fixtures::SmallWorld();
  mapwriter::MapDescription parsed;
  std::string error;
  ASSERT_TRUE(mapwriter::ParseDescription("watergrid -1 -1 2 2\nwater 0 0 64\n", &parsed, &error)) << error;
  d.water = parsed.water;
  fixtures::WriteFileBytes("maps/mp/pool.d3dbsp", mapwriter::BuildMap(d));
  Com_LoadBsp("maps/mp/pool.d3dbsp");
  Com_LoadWorldFromBsp("pool");
  ASSERT_EQ(comWorld.gridCellCount, 9u);
  R_WaterLoadWorld(comWorld);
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

}  // namespace
