// Freeing the loaded world lets go of what the world brought with it.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/map_fixture.h"
#include "gfx/gfx_world.h"
#include "gfx/r_water_draw.h"
#include "gfx/r_water_sim.h"
#include "gfx/world_fixture.h"
#include "mapwriter/mapwriter.h"
#include "universal/universal_public.h"

namespace {

// The water of a freed world no longer runs or draws: a later world without water (or a scene of
// no world) would otherwise add the old pool's blocks to its lit list.
TEST(WorldFree, TheFreedWorldsWaterGoesWithIt) {
  fixtures::GameFiles files;
  R_WaterSimInit();
  // An earlier case of the process may have switched the simulation off.
  Dvar_SetBool(Dvar_FindVar("r_watersim_enabled"), true);
  ASSERT_NO_FATAL_FAILURE(worldfix::LoadPoolWorld());
  R_WaterLoadWorld(comWorld);
  const float view[3] = {100, 100, 200};
  R_WaterSimFrame(0, view);
  ASSERT_TRUE(R_WaterSimActive());
  ASSERT_NE(R_WaterStaticGrid(), nullptr);
  R_FreeLoadedWorld();
  EXPECT_EQ(R_WaterStaticGrid(), nullptr);
  EXPECT_FALSE(R_WaterSimActive());
  Com_CleanupBsp();
}

}  // namespace
