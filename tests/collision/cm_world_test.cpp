/*
 * Checks what a loaded map leaves in the global collision world and how queries read it back.
 * Tests on the fixture build a map from a description, or run the writer program for one, load it
 * into cm and then ask about bounds, points and cluster visibility. cm is shared by the whole
 * process, so the fixture unloads after each test. The plain tests need no loaded map: they check
 * hit ids in a trace record and the terrain the map builder refuses.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cm_map_load.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/map_fixture.h"

namespace {

class CollisionWorld : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void Load(const mapwriter::MapDescription &d, const std::string &path) {
    cmload::LoadCollision(path, mapwriter::BuildMap(d));
  }
  // Runs after a failed assertion too, and after a test that has already unloaded, so CM_Unload
  // must bear a second call in a row.
  void TearDown() override {
    CM_Unload();
    Com_CleanupBsp();
  }
  fixtures::GameFiles files_;
};

TEST(TraceRecord, EntityHitId) {
  // Entity hits keep their own id, both dynent types give 1022 whatever id they carry, and no hit
  // or an unknown type (7) gives 1023.
  struct Case {
    int hitType;
    uint16_t hitId, expected;
  } cases[] = {{TRACE_HITTYPE_NONE, 5, 1023},         {TRACE_HITTYPE_ENTITY, 1022, 1022},
               {TRACE_HITTYPE_ENTITY, 17, 17},        {TRACE_HITTYPE_DYNENT_MODEL, 3, 1022},
               {TRACE_HITTYPE_DYNENT_BRUSH, 3, 1022}, {7, 3, 1023}};
  for (const Case &c : cases) {
    trace_t trace = {};
    trace.fraction = 1.0f;
    trace.hitType = c.hitType;
    trace.hitId = c.hitId;
    EXPECT_EQ(Trace_GetEntityHitId(&trace), c.expected) << c.hitType;
  }
}

TEST_F(CollisionWorld, ModelQueries) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  mapwriter::Brush wedge;
  wedge.mins = {0, 0, 0};
  wedge.maxs = {100, 100, 100};
  wedge.material = 1;
  wedge.cuts = {{{1, 0, 1}, 100, -1}};  // x + z <= 100
  d.submodels.push_back({{wedge}});
  Load(d, "maps/mp/cm_world_queries.d3dbsp");
  // The wedge was pushed last, so it has the highest of the four handles, 3.
  ASSERT_EQ(cm.numSubmodels, 4u);

  float mins[3], maxs[3];
  CM_ModelBounds(1, mins, maxs);
  EXPECT_EQ(mins[0], -1.0f);
  EXPECT_EQ(maxs[1], -199.0f);
  EXPECT_EQ(CM_ModelSurfaceFlags(1), 0x10);
  EXPECT_EQ(CM_ModelSurfaceFlags(3), 0x20);
  EXPECT_EQ(CM_ModelSurfaceFlags(BOX_MODEL_HANDLE), 0);
  EXPECT_EQ(CM_ModelSurfaceFlags(12345), 0);

  const float origin[3] = {1000, 0, 0};
  // Points are in world space and the model sits at x = 1000. The second becomes (60, 10, 50),
  // where x + z = 110 lies beyond the cut at 100; the fourth becomes (50, 50, 40), where 90 is
  // inside.
  struct Case {
    float point[3];
    bool inside;
  } cases[] = {{{1010, 10, 10}, true},
               {{1060, 10, 50}, false},  // above the cut
               {{1000, 10, 10}, false},  // on a face: not strictly inside
               {{1050, 50, 40}, true},
               {{1101, 50, 0}, false}};
  for (const Case &c : cases)
    EXPECT_EQ(CM_PointInBrushModel(3, origin, c.point), c.inside) << c.point[0] << " " << c.point[2];

  // The thread's temporary box.
  const float bmins[3] = {-5, -6, -7}, bmaxs[3] = {5, 6, 7}, zero[3] = {0, 0, 0};
  EXPECT_EQ(CM_TempBoxModel(bmins, bmaxs, 0x11), BOX_MODEL_HANDLE);
  CM_ModelBounds(BOX_MODEL_HANDLE, mins, maxs);
  EXPECT_EQ(mins[1], -6.0f);
  EXPECT_EQ(maxs[2], 7.0f);
  CM_ModelBounds(0x7000, mins, maxs);  // any handle beyond the submodels names the box
  EXPECT_EQ(maxs[0], 5.0f);
  const float in[3] = {4, 5, 6}, out[3] = {6, 0, 0};
  EXPECT_TRUE(CM_PointInBrushModel(BOX_MODEL_HANDLE, zero, in));
  EXPECT_FALSE(CM_PointInBrushModel(BOX_MODEL_HANDLE, zero, out));
  trace_thread_info_t *info = CM_GetTraceThreadInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->boxBrush->contents, 0x11);
  EXPECT_EQ(cm.boxBrush->contents, -1);  // the shared hull is untouched
  // The bounds and point queries above leave the thread's check count and partition stamps at
  // zero.
  EXPECT_EQ(info->checkCount, 0);
  for (int i = 0; i < cm.numPartitions; ++i) EXPECT_EQ(info->partitionStamps[i].load(), 0);

  // Static because the thread's record keeps the pointer itself, which would otherwise dangle once
  // the test returns.
  static const cmodel_collision_list_t list = {0, nullptr};
  EXPECT_EQ(CM_TempModelCollision(&list), TEMP_MODEL_HANDLE);
  EXPECT_EQ(*info->modelCollision, &list);
}

TEST_F(CollisionWorld, ClusterRows) {
  Load(fixtures::SmallWorld(), "maps/mp/cm_world_vis.d3dbsp");
  ASSERT_EQ(cm.hasVisibility, 1);
  ASSERT_GE(cm.numClusters, 2);
  const uint8_t *row0 = CM_ClusterVisibility(0);
  EXPECT_EQ(CM_ClusterVisibility(1), row0 + cm.clusterBytes);
  EXPECT_EQ(row0[0] & 3, 3);
  // Clusters outside the data see nothing, instead of reading past the rows.
  for (int cluster : {-1, cm.numClusters, 100000}) {
    // The ids tried are one below the range, the first past its end and one far beyond.
    const uint8_t *row = CM_ClusterVisibility(cluster);
    ASSERT_NE(row, nullptr);
    for (int i = 0; i < cm.clusterBytes; ++i) EXPECT_EQ(row[i], 0);
  }
}

// Nothing outlives the unload, the name neither: its memory goes with the level.
TEST_F(CollisionWorld, UnloadClearsTheWholeWorldItsNameToo) {
  Load(fixtures::SmallWorld(), "maps/mp/cm_world_unload.d3dbsp");
  CM_Unload();
  EXPECT_EQ(cm.name, nullptr);
  EXPECT_EQ(cm.inUse, 0);
  EXPECT_EQ(cm.numBrushes, 0);
  EXPECT_EQ(cm.brushes, nullptr);
}

// The command-line writer compiles the demo map description into a map that loads.
TEST(MapWriter, RefusesTerrainItCannotIndex) {
  // Columns and rows count cells, so a patch needs (columns + 1) * (rows + 1) heights: 2 by 2
  // needs 9, and 8 is refused. The first case has its right 3 heights, so only the empty side can
  // be at fault. 255 by 256 gives 65,792 vertices. In the last, 2^31 * 2^31 wraps to 0 in 32 bits
  // and would match the empty height list.
  const struct {
    int columns, rows;
    size_t heights;
    const char *error;
  } cases[] = {
      {0, 2, 3, "a terrain patch needs at least one cell"},
      {2, 2, 8, "a terrain patch has the wrong number of heights"},
      {255, 256, 0, "too many terrain vertices"},
      {0x7fffffff, 0x7fffffff, 0, "too many terrain vertices"},  // the count would wrap in 32 bits
  };
  for (const auto &c : cases) {
    mapwriter::MapDescription d = fixtures::SmallWorld();
    d.terrain[0].columns = c.columns;
    d.terrain[0].rows = c.rows;
    d.terrain[0].heights.assign(c.heights, 0.0f);
    try {
      mapwriter::BuildMap(d);
      ADD_FAILURE() << c.error;
    } catch (const std::runtime_error &e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

TEST_F(CollisionWorld, DemoMapFromTheWriterProgram) {
  // The writer is expected in the game binary's directory: the path is cut at its last slash.
  const std::string tool = std::string(VK_GAME_BINARY).substr(0, std::string(VK_GAME_BINARY).rfind('/')) + "/mapwriter";
  std::filesystem::create_directories(fixtures::GamePath("maps/mp"));
  const std::string cmd =
      tool + " " VK_SOURCE_DIR "/content/maps/mp_demo.txt " + fixtures::GamePath("maps/mp/mp_demo.d3dbsp");
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  cmload::LoadMapFile("maps/mp/mp_demo.d3dbsp");
  EXPECT_EQ(cm.numSubmodels, 2u);
  // the yard's thirteen (its floor in five around the corner pool), six crates and the glowing panel
  // (no contents)
  EXPECT_EQ(cm.numBrushes, 20);
  EXPECT_EQ(cm.numPartitions, 16);
  EXPECT_EQ(cm.brushes[6].numSides, 1u);
  Com_LoadWorldFromBsp("maps/mp/mp_demo.d3dbsp");
  EXPECT_EQ(comWorld.primaryLightCount, 4u);
  EXPECT_STREQ(comWorld.primaryLights[2].name, "demo_sun");
  EXPECT_STREQ(comWorld.primaryLights[3].name, "demo_platform_spot");

  const std::string bad = fixtures::GamePath("maps/mp/bad_description.txt");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the writer reads it.
  std::ofstream(bad) << "brush 1 2 3\n";
  // A command that cannot start also returns nonzero, but the successful run above has shown that
  // the tool starts.
  EXPECT_NE(std::system((tool + " " + bad + " " + fixtures::GamePath("maps/mp/never.d3dbsp") + " 2>/dev/null").c_str()),
            0);
}

}  // namespace
