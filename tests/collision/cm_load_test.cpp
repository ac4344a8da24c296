#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include "cm_map_load.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/map_fixture.h"
#include "physics/physics_public.h"
#include "xanim/xanim_public.h"
#include "zonewriter/zone_writer_model.h"

namespace {

using mapwriter::BspLump;

using cmload::LoadCollision;

class CollisionLoad : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitMainThread();
    Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void TearDown() override {
    CM_Unload();
    Com_CleanupBsp();
  }
  fixtures::GameFiles files_;
};

// Map files of a test go into a temporary game folder; with none, the fixture refuses instead of
// writing into the working folder (which may be the checkout).
TEST(MapFixture, WritesOnlyInsideAGameFilesSandbox) {
  Sys_InitMainThread();
  EXPECT_THROW(fixtures::GamePath("maps/mp/cm_nowhere.d3dbsp"), std::logic_error);
  EXPECT_THROW(fixtures::WriteMap("maps/mp/cm_nowhere.d3dbsp", fixtures::SmallWorld()), std::logic_error);
  EXPECT_FALSE(std::filesystem::exists("maps/mp/cm_nowhere.d3dbsp"));
  std::string osPath;
  {
    fixtures::GameFiles files;
    osPath = fixtures::GamePath(fixtures::WriteMap("maps/mp/cm_inside.d3dbsp", fixtures::SmallWorld()));
    EXPECT_TRUE(std::filesystem::exists(osPath));
    EXPECT_EQ(osPath.rfind(files.box.root + "/", 0), 0u) << osPath;
  }
  EXPECT_FALSE(std::filesystem::exists(osPath)) << "the sandbox goes with its GameFiles";
}

// Unloading forgets the map whole, its name too (the name's memory goes with the level), and the
// same map then loads afresh from its file.
TEST_F(CollisionLoad, UnloadForgetsTheNameAndTheSameMapLoadsAgain) {
  const mapwriter::MapDescription desc = fixtures::SmallWorld();
  LoadCollision("maps/mp/cm_again.d3dbsp", mapwriter::BuildMap(desc));
  ASSERT_GT(cm.numBrushes, 0);
  CM_Unload();
  Com_CleanupBsp();
  EXPECT_EQ(cm.name, nullptr);
  EXPECT_EQ(cm.inUse, 0);
  cmload::LoadMapFile("maps/mp/cm_again.d3dbsp");
  EXPECT_EQ(cm.inUse, 1);
  EXPECT_STREQ(cm.name, "maps/mp/cm_again.d3dbsp");
  EXPECT_GT(cm.numBrushes, 0);
}

TEST_F(CollisionLoad, SmallWorldMatchesWhatWasWritten) {
  const mapwriter::MapDescription desc = fixtures::SmallWorld();
  uint32_t checksum = 99;
  LoadCollision("maps/mp/cm_small.d3dbsp", mapwriter::BuildMap(desc), &checksum);
  EXPECT_EQ(checksum, 0u);
  EXPECT_EQ(cm.inUse, 1);
  EXPECT_STREQ(cm.name, "maps/mp/cm_small.d3dbsp");
  // Records holding pointers sit at their natural alignment in the hunk.
  auto aligned = [](const auto *p) { return reinterpret_cast<uintptr_t>(p) % alignof(decltype(*p)) == 0; };
  EXPECT_TRUE(aligned(cm.brushes));
  EXPECT_TRUE(aligned(cm.brushSides));
  EXPECT_TRUE(aligned(cm.nodes));
  EXPECT_TRUE(aligned(cm.submodels));
  EXPECT_TRUE(aligned(cm.partitions));
  EXPECT_TRUE(aligned(cm.leafBrushNodes));
  EXPECT_TRUE(aligned(cm.mapEnts));

  // Materials: contents lose bits 0x4 and 0x20000000; index -1 is all zero.
  ASSERT_EQ(cm.numMaterials, 3u);
  EXPECT_STREQ(cm.materials[1].name, "glass");
  EXPECT_EQ(cm.materials[1].surfaceFlags, 0x20);
  EXPECT_EQ(cm.materials[1].contents, 1);
  EXPECT_EQ(cm.materials[-1].name[0], 0);
  EXPECT_EQ(cm.materials[-1].contents, 0);

  // Brushes: world first, then the submodels'.
  ASSERT_EQ(cm.numBrushes, 8);
  const col_brush_t &floor = cm.brushes[0];
  EXPECT_EQ(floor.mins[0], -512.0f);
  EXPECT_EQ(floor.maxs[2], 0.0f);
  EXPECT_EQ(floor.numSides, 0u);
  EXPECT_EQ(floor.sides, nullptr);
  EXPECT_EQ(floor.numVerts, 8);
  EXPECT_EQ(cm.brushes[3].contents, 1);
  EXPECT_EQ(cm.brushes[3].axialMaterialNum[1][2], 1);
  for (int side = 0; side < 2; ++side)
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_EQ(floor.edgeCount[side][axis], 4);
      EXPECT_EQ(floor.firstAdjacentSideOffsets[side][axis], 4 * (2 * axis + side));
    }
  const col_brush_t &ramp = cm.brushes[4];
  ASSERT_EQ(ramp.numSides, 1u);
  EXPECT_NEAR(ramp.sides[0].plane->normal[0], 0.4472136f, 1e-6f);
  EXPECT_EQ(ramp.sides[0].plane->type, 3);
  EXPECT_EQ(ramp.sides[0].firstAdjacentSideOffset, 4 * 6 - 1);  // the cut removed the top's edge with max x
  EXPECT_EQ(cm.numBrushSides, 1u);

  // Submodels: bounds grown by 1, the radius of the grown box, brush trees of their own.
  ASSERT_EQ(cm.numSubmodels, 3u);
  const col_submodel_t &door = cm.submodels[1];
  EXPECT_EQ(door.mins[1], -301.0f);
  EXPECT_EQ(door.maxs[2], 97.0f);
  EXPECT_FLOAT_EQ(door.radius, std::sqrt(17.0f * 17 + 301.0f * 301 + 97.0f * 97));
  EXPECT_EQ(door.leaf.brushContents, 1);
  EXPECT_EQ(CM_FirstLeafBrush(&door.leaf), &cm.brushes[5]);
  EXPECT_FLOAT_EQ(door.leaf.mins[0], -0.125f);
  EXPECT_FLOAT_EQ(door.leaf.maxs[2], 96.125f);

  // The box hull.
  EXPECT_EQ(cm.boxBrush, &cm.brushes[cm.numBrushes]);
  EXPECT_EQ(cm.boxBrush->contents, -1);
  EXPECT_EQ(cm.boxBrush->axialMaterialNum[1][2], -1);
  EXPECT_EQ(cm.leafBrushes[cm.numLeafBrushes], cm.numBrushes);
  const col_leaf_brush_node_t &boxNode = cm.leafBrushNodes[cm.boxModel.leaf.leafBrushNode];
  EXPECT_EQ(boxNode.leafBrushCount, 1);
  EXPECT_EQ(boxNode.data.leaf.brushes, &cm.leafBrushes[cm.numLeafBrushes]);
  EXPECT_EQ(cm.boxModel.leaf.brushContents, -1);
  EXPECT_EQ(cm.boxModel.leaf.mins[0], M_FLT_MAX);
  EXPECT_EQ(cm.leafBrushNodes[0].leafBrushCount, 0);
  EXPECT_EQ(cm.leafBrushNodes[0].contents, 0);

  // Terrain: 2 x 2 cells of two triangles, one partition each, borders on the outline only.
  EXPECT_EQ(cm.numVerts, 9u);
  EXPECT_EQ(cm.numTris, 8);
  EXPECT_EQ(cm.numPartitions, 4);
  EXPECT_EQ(cm.numBorders, 8);
  EXPECT_EQ(cm.partitions[3].triCount, 2);
  EXPECT_EQ(cm.partitions[3].borders, cm.borders + 6);
  for (int t = 0; t < cm.numTris; ++t) {
    const float *v0 = cm.verts[cm.triIndices[t][0]], *v1 = cm.verts[cm.triIndices[t][1]],
                *v2 = cm.verts[cm.triIndices[t][2]];
    vec3_t a, b, n;
    Vec3Sub(v0, v2, a);
    Vec3Sub(v0, v1, b);
    Vec3Cross(a, b, n);
    EXPECT_GT(n[2], 0.0f) << t;
  }
  int terrainLeafs = 0;
  for (uint32_t i = 0; i < cm.numLeafs; ++i) {
    const col_leaf_t &leaf = cm.leafs[i];
    if (leaf.collAabbCount) {
      ++terrainLeafs;
      EXPECT_EQ(leaf.terrainContents, 1);
      EXPECT_EQ(cm.aabbTrees[leaf.firstCollAabbIndex].childCount, 4);
    }
    EXPECT_EQ(leaf.cluster, static_cast<int>(i));
  }
  EXPECT_GE(terrainLeafs, 1);

  // Visibility rows from the file; the entity text keeps every entity here.
  EXPECT_EQ(cm.hasVisibility, 1);
  EXPECT_EQ(cm.numClusters, static_cast<int>(cm.numLeafs));
  EXPECT_EQ(CM_ClusterVisibility(0)[0] & 1, 1);
  EXPECT_STREQ(cm.mapEnts->name, "maps/mp/cm_small.d3dbsp");
  EXPECT_NE(strstr(cm.mapEnts->entityString, "script_brushmodel"), nullptr);
  EXPECT_EQ(cm.mapEnts->numEntityChars, static_cast<int>(strlen(cm.mapEnts->entityString)) + 1);

  // The world tree reaches every world brush.
  std::vector<int> seen(cm.numBrushes, 0);
  for (uint32_t i = 0; i < cm.numLeafs; ++i) {
    std::function<void(const col_leaf_brush_node_t *)> walk = [&](const col_leaf_brush_node_t *node) {
      if (node->leafBrushCount > 0) {
        for (int b = 0; b < node->leafBrushCount; ++b) seen[node->data.leaf.brushes[b]] = 1;
        return;
      }
      if (node->leafBrushCount < 0) walk(node + 1);
      walk(node + node->data.children.childOffset[0]);
      walk(node + node->data.children.childOffset[1]);
    };
    if (cm.leafs[i].leafBrushNode) walk(&cm.leafBrushNodes[cm.leafs[i].leafBrushNode]);
  }
  for (int b = 0; b < 5; ++b) EXPECT_TRUE(seen[b]) << b;

  // A second load of the same map from disk keeps what is there.
  const col_brush_t *brushes = cm.brushes;
  uint32_t again = 5;
  CM_LoadMap("MAPS/mp/cm_small.d3dbsp", &again);
  EXPECT_EQ(cm.brushes, brushes);
  EXPECT_EQ(again, 0u);
}

TEST_F(CollisionLoad, EveryVersionLoadsTheSameModel) {
  for (uint32_t version : {6u, 12u, 14u, 15u, 18u, 19u, 24u, 27u, 31u}) {
    mapwriter::MapDescription d = fixtures::SmallWorld();
    d.version = version;
    const std::string path = "maps/mp/cm_version" + std::to_string(version) + ".d3dbsp";
    LoadCollision(path, mapwriter::BuildMap(d));
    EXPECT_EQ(cm.numBrushes, 8) << version;
    EXPECT_EQ(cm.numSubmodels, 3u) << version;
    EXPECT_EQ(cm.numPartitions, 4) << version;
    EXPECT_EQ(cm.brushes[4].numSides, 1u) << version;
    EXPECT_EQ(cm.hasVisibility, 1) << version;
    int terrainLeafs = 0;
    for (uint32_t i = 0; i < cm.numLeafs; ++i) terrainLeafs += cm.leafs[i].collAabbCount;
    EXPECT_GE(terrainLeafs, 1) << version;  // the leaf record form follows the version
    CM_Unload();
    Com_CleanupBsp();
  }
}

mapwriter::Brush B(float x0, float y0, float z0, float x1, float y1, float z1, int material = 0) {
  mapwriter::Brush b;
  b.mins = {x0, y0, z0};
  b.maxs = {x1, y1, z1};
  b.material = material;
  return b;
}

// A submodel's brush tree from a list of boxes (each call loads a map of its own name).
const col_leaf_brush_node_t *SubmodelTree(const std::vector<mapwriter::Brush> &brushes) {
  static int serial;
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.submodels = {{brushes}};
  LoadCollision("maps/mp/cm_tree" + std::to_string(++serial) + ".d3dbsp", mapwriter::BuildMap(d));
  return &cm.leafBrushNodes[cm.submodels[1].leaf.leafBrushNode];
}

TEST_F(CollisionLoad, LeafBrushTrees) {
  // Three brushes overlapping on every axis: one leaf of three.
  const col_leaf_brush_node_t *node =
      SubmodelTree({B(0, 0, 0, 10, 10, 10), B(5, 5, 5, 15, 15, 15), B(8, 2, 3, 20, 9, 9)});
  EXPECT_EQ(node->leafBrushCount, 3);

  // Two separated pairs along x: a split on x between them, a leaf of two on each side.
  node = SubmodelTree(
      {B(0, 0, 0, 10, 10, 10), B(2, 0, 0, 12, 10, 10), B(100, 0, 0, 110, 10, 10), B(102, 0, 0, 112, 10, 10)});
  ASSERT_EQ(node->leafBrushCount, 0);
  EXPECT_EQ(node->axis, 0);
  EXPECT_FLOAT_EQ(node->data.children.dist, 56.0f);  // midway between 12 and 100
  EXPECT_FLOAT_EQ(node->data.children.range, 44.0f);
  const col_leaf_brush_node_t *front = node + node->data.children.childOffset[0];
  const col_leaf_brush_node_t *back = node + node->data.children.childOffset[1];
  EXPECT_EQ(front->leafBrushCount, 2);
  EXPECT_EQ(back->leafBrushCount, 2);
  EXPECT_GE(cm.brushes[front->data.leaf.brushes[0]].mins[0], 100.0f);
  EXPECT_LE(cm.brushes[back->data.leaf.brushes[1]].maxs[0], 12.0f);
  EXPECT_EQ(node->contents, 1);

  // A brush that straddles the split gets a subtree of its own, stored as the next node.
  node = SubmodelTree({B(0, 0, 0, 10, 10, 10), B(2, 0, 0, 12, 10, 10), B(100, 0, 0, 110, 10, 10),
                       B(102, 0, 0, 112, 10, 10), B(-50, 20, 0, 200, 30, 10, 1)});
  ASSERT_EQ(node->leafBrushCount, -1);
  EXPECT_EQ(node[1].leafBrushCount, 1);
  EXPECT_FLOAT_EQ(cm.brushes[node[1].data.leaf.brushes[0]].mins[0], -50.0f);
  // The submodel's surface flags come from the first brush reached, its minimum-x side.
  EXPECT_EQ(CM_ModelSurfaceFlags(1), 0x20);
}

TEST_F(CollisionLoad, VisibilityAndEntityText) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.visibility = false;
  d.entities.push_back({{{"classname", "misc_model"}, {"model", "xmodel/crate"}}});
  d.entities.push_back({{{"classname", "LIGHT"}}});
  d.entities.push_back({{{"classname", "light"}, {"pl#", "3"}}});
  d.entities.push_back({{{"classname", "Func_Group"}}});
  d.entities.push_back({{{"classname", "info_player_start"}, {"origin", "1 2 3"}}});
  LoadCollision("maps/mp/cm_novis.d3dbsp", mapwriter::BuildMap(d));
  EXPECT_EQ(cm.hasVisibility, 0);
  EXPECT_EQ(cm.numClusters, 1);
  const int leafClusters = static_cast<int>(cm.numLeafs);
  EXPECT_EQ(cm.clusterBytes, ((leafClusters + 63) >> 3) & ~7);
  const uint8_t *row = CM_ClusterVisibility(-1);
  EXPECT_EQ(row, CM_ClusterVisibility(0));
  EXPECT_EQ(row, CM_ClusterVisibility(12345));
  for (int i = 0; i < cm.clusterBytes; ++i) EXPECT_EQ(row[i], 0xff);

  const std::string text = cm.mapEnts->entityString;
  EXPECT_EQ(text.find("misc_model"), std::string::npos);
  EXPECT_EQ(text.find("LIGHT"), std::string::npos);
  EXPECT_EQ(text.find("Func_Group"), std::string::npos);
  EXPECT_NE(text.find("\"pl#\" \"3\""), std::string::npos);
  EXPECT_NE(text.find("info_player_start"), std::string::npos);
  EXPECT_EQ(text.rfind("{", 0), 0u);  // starts at the first kept entity
}

TEST_F(CollisionLoad, NoVisibilityWithoutClusters) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.visibility = false;
  std::vector<BspLump> lumps = mapwriter::BuildLumps(d);
  BspLump *leafs = fixtures::FindLump(lumps, 28);
  for (size_t i = 0; i < leafs->bytes.size(); i += 24) memset(&leafs->bytes[i], 0xff, 4);  // every cluster -1
  LoadCollision("maps/mp/cm_noclusters.d3dbsp", mapwriter::AssembleBsp(31, lumps));
  EXPECT_EQ(cm.clusterBytes, 0);
  EXPECT_EQ(cm.numClusters, 1);
}

// Static models come from a zone loaded through the asset database: "crate" has one collision
// brush, "ghost" none.
class CollisionStaticModels : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
    auto brush = std::make_shared<zonewriter::BrushDesc>();
    brush->mins = {-8, -8, 0};
    brush->maxs = {8, 8, 16};
    auto crate = std::make_shared<zonewriter::XModelDesc>();
    crate->name = "crate";
    crate->collisionGeoms = std::make_shared<zonewriter::GeomListDesc>(zonewriter::GeomListDesc{{brush}});
    auto ghost = std::make_shared<zonewriter::XModelDesc>();
    ghost->name = "ghost";
    zonewriter::ZoneWriter w;
    w.AddScriptString("");
    for (const std::shared_ptr<zonewriter::XModelDesc> &m : {crate, ghost})
      w.AddAsset(ASSET_TYPE_XMODEL, [m](zonewriter::StreamWriter &s) { zonewriter::WriteXModel(s, *m); });
    ASSERT_EQ(LoadDirect(w.Build()), "");
    // Fast files are off while the map loads from its file: the zone's model stands in the loose
    // model cache, where the lookup finds it.
    Hunk_AddFileData("crate", XMODEL_DATA_MODEL, DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "crate", false, 0).model,
                     XModelHunkAlloc);
  }
  void TearDown() override {
    CM_Unload();
    Com_CleanupBsp();
    UnloadDirect();
    DatabaseTest::TearDown();
  }
  fixtures::GameFiles files_;
};

TEST_F(CollisionStaticModels, PlacedFromTheEntityText) {
  const XModel *crate = DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "crate", false, 0).model;
  ASSERT_TRUE(crate && crate->physCollmap);
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.entities.push_back({{{"classname", "misc_model"},
                         {"model", "XMODEL\\crate"},
                         {"origin", "100 200 300"},
                         {"angles", "0 90 0"},
                         {"modelscale", "2"}}});
  d.entities.push_back({{{"classname", "misc_model"}, {"model", "ghost"}}});  // no collision map: left out
  d.entities.push_back({{{"classname", "misc_model"}, {"model", "missing_model"}}});
  d.entities.push_back({{{"model", "xmodelcrate"}, {"classname", "misc_model"}, {"origin", "1 2"}}});
  LoadCollision("maps/mp/cm_static.d3dbsp", mapwriter::BuildMap(d));
  ASSERT_EQ(cm.numStaticModels, 1u);
  const col_static_model_t &sm = cm.staticModels[0];
  EXPECT_EQ(sm.model, crate);
  EXPECT_EQ(sm.origin[2], 300.0f);
  // Yaw 90 at scale 2: x spans -16..16 from y, y spans -16..16, z 0..32.
  EXPECT_NEAR(sm.absMins[0], 84.0f, 1e-3f);
  EXPECT_NEAR(sm.absMaxs[1], 216.0f, 1e-3f);
  EXPECT_NEAR(sm.absMaxs[2], 332.0f, 1e-3f);
  EXPECT_NEAR(sm.invScaledAxis[1][0], 0.5f, 1e-6f);  // transpose of the axis over the scale
  EXPECT_NEAR(sm.invScaledAxis[0][1], -0.5f, 1e-6f);
  CM_Unload();
  Com_CleanupBsp();

  // A missing name or a zero scale stops the load.
  d = fixtures::SmallWorld();
  d.entities.push_back({{{"classname", "misc_model"}, {"origin", "1.4 -2.6 3"}}});
  EXPECT_EQ(DropError([&] { LoadCollision("maps/mp/cm_static_bad.d3dbsp", mapwriter::BuildMap(d)); }),
            "\x15Missing model name at 1 -3 3");
  EXPECT_EQ(cm.inUse, 0);
  d = fixtures::SmallWorld();
  d.entities.push_back({{{"classname", "misc_model"}, {"model", "crate"}, {"modelscale", "0"}}});
  EXPECT_EQ(DropError([&] { LoadCollision("maps/mp/cm_static_bad.d3dbsp", mapwriter::BuildMap(d)); }),
            "\x15Static model [crate] has scale of 0.0");
}

}  // namespace
