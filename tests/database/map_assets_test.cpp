// Collision map, common map, game map and map entities: member kinds, counts and checks.
#include <cstring>

#include "collision/collision_public.h"
#include "database/asset_fixture.h"
#include "database/com_bsp.h"
#include "fixtures/db_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_map.h"

using namespace zonewriter;

namespace {
// These numbers name an asset's type when a test writes it with AddAsset. Once loaded, the assets
// are looked up under ASSET_TYPE_ constants instead, and kColMapSp and kColMapMp both end under
// ASSET_TYPE_COL_MAP_MP.
constexpr int kColMapSp = 11, kColMapMp = 12, kComMap = 13, kGameMapMp = 15, kMapEnts = 16;

// The records of the least world, zeroed whole by the value-initialisation of MiniWorld's base:
// the zone writer copies records as they lie, padding bytes too.
struct MiniWorldRecords {
  col_plane_t planes[2] = {};
  col_node_t nodes[1] = {};
  col_leaf_t leafs[1] = {};
  // Two records for one counted material: m.materials points at the second, so that the zero
  // record lies where index -1 reads.
  col_material_t materials[2] = {};
  vec3_t verts[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  // Twelve rows cover the largest count used, 11. Left at zero, a triangle names vertex 0 three
  // times, which is in range for the three verts, so a test can raise numTris without filling in
  // indices.
  uint16_t tris[12][3] = {};
  uint8_t walkable[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  col_brush_side_t sides[2] = {};
  uint8_t edges[4] = {1, 2, 3, 4};
  col_brush_t brushes[3] = {};
  uint8_t visibility[8] = {0xFF};
  // Entry 0 is left unused: AddBrushes starts the tree at 1, as a leaf's leafBrushNode of 0 also
  // has to load when the map has no leaf-brush nodes at all.
  col_leaf_brush_node_t brushNodes[3] = {};
  uint16_t leafBrushes[2] = {0, 1};
  col_border_t borders[2] = {};
  col_partition_t partitions[1] = {};
  col_aabb_tree_t trees[2] = {};
  col_map_t m{};
};

// The least world the checks accept: one plane, one node over one leaf, a visibility row.
struct MiniWorld : MiniWorldRecords {
  // The pointers in m aim at arrays of this same object, so a copied MiniWorld would still
  // describe the one it was copied from. The tests therefore build each world in place and hand it
  // on by reference.
  MiniWorld() : MiniWorldRecords() {
    planes[0].normal[2] = 1;
    planes[0].type = 2;
    nodes[0].plane = &planes[0];
    // A negative child c names leaf -1 - c, so -1 is leaf 0, the only one. A child of 0 or more is
    // a node index, and 0 here would lead the node back to itself.
    nodes[0].children[0] = nodes[0].children[1] = -1;
    leafs[0].cluster = 0;
    snprintf(materials[1].name, sizeof(materials[1].name), "floor");
    m.name = "maps/mp/mini.d3dbsp";
    m.numPlanes = 2;
    m.planes = planes;
    m.numNodes = 1;
    m.nodes = nodes;
    m.numLeafs = 1;
    m.leafs = leafs;
    m.numMaterials = 1;
    m.materials = &materials[1];  // [-1] is the zero record
    m.numVerts = 3;
    m.verts = verts;
    m.triEdgeWalkable = walkable;
    // The count that comes back after a load follows numTris and not this 8: with one triangle it
    // reads 4.
    m.numTriEdgeWalkableBytes = 8;
    m.triIndices = tris;
    m.numClusters = 1;
    // A row holds one bit per cluster, so 8 bytes have room for 64 clusters, far more than the one
    // in use. The corrupt cases and the last-bit test work at that limit.
    m.clusterBytes = 8;
    m.visibility = visibility;
    m.hasVisibility = 1;
    m.brushes = brushes;
    // The box brush stands right behind the counted brushes. Here numBrushes is 0, so it is entry
    // 0; AddBrushes counts two and moves it to entry 2.
    m.boxBrush = &brushes[0];
  }
  // Two brushes over two sides, edges and a leaf-brush tree; a partition with two borders.
  void AddBrushes() {
    // The sides name the planes crosswise, side 0 to plane 1 and side 1 to plane 0, so a loader
    // that paired them by index would fail the pointer checks.
    sides[0].plane = &planes[1];
    sides[1].plane = &planes[0];
    m.numBrushSides = 2;
    m.brushSides = sides;
    m.numBrushEdges = 4;
    m.brushEdges = edges;
    brushes[0].numSides = 2;
    brushes[0].sides = &sides[0];
    // The edge run ends exactly at the array's end: base 1, offset 1 and count 2 cover edges 2 and
    // 3 of four. Raising the offset to 3 would reach up to index 5, which is how one corrupt case
    // spoils it.
    brushes[0].baseAdjacentSide = &edges[1];
    brushes[0].edgeCount[0][0] = 2;
    brushes[0].firstAdjacentSideOffsets[0][0] = 1;
    // Brush 1 starts at the last side and takes one. A count of 2 would run past the two sides in
    // the array.
    brushes[1].numSides = 1;
    brushes[1].sides = &sides[1];
    brushes[1].contents = 7;
    brushes[2].contents = -1;  // the box hull's spare
    m.numBrushes = 2;
    m.boxBrush = &brushes[2];
    // A count of zero or below makes the node a split, whose data holds children; a positive count
    // makes it a leaf holding brush indices. Child offsets are relative to the node itself, so
    // both offsets of 1 lead from node 1 to node 2.
    brushNodes[1].leafBrushCount = -1;
    brushNodes[1].data.children.childOffset[0] = 1;
    brushNodes[1].data.children.childOffset[1] = 1;
    brushNodes[2].leafBrushCount = 2;
    brushNodes[2].data.leaf.brushes = leafBrushes;
    m.numLeafBrushNodes = 3;
    m.leafBrushNodes = brushNodes;
    m.numLeafBrushes = 2;
    m.leafBrushes = leafBrushes;
    leafs[0].leafBrushNode = 1;
    borders[1].zBase = 9;
    m.numBorders = 2;
    m.borders = borders;
    m.numTris = 1;
    partitions[0].triCount = 1;
    partitions[0].borderCount = 2;
    partitions[0].borders = borders;
    m.numPartitions = 1;
    m.partitions = partitions;
    // Tree 0 has a child, so its firstChildOrPartition is a tree index, 1. Tree 1 has none, so the
    // same member, left at 0, is a partition index there. Giving tree 1 a childCount turns that 0
    // into a link back to tree 0.
    trees[0].childCount = 1;
    trees[0].firstChildOrPartition = 1;
    m.numAabbTrees = 2;
    m.aabbTrees = trees;
  }
};

// Writes a zone of one collision map. The writer callback holds m by reference, which is sound
// because Build is called before this function returns; extras is held by value. The script
// strings must include "dyn_crate", the name that the dynamic entities of the array test carry.
std::vector<uint8_t> Zone(const col_map_t &m, const ColMapExtras &extras = {}, int type = kColMapMp) {
  ZoneWriter w;
  w.AddScriptString("");
  w.AddScriptString("dyn_crate");
  w.AddAsset(type, [&m, extras](StreamWriter &s) { WriteColMap(s, m, extras); });
  return w.Build();
}
// Measures the built content of a one-map zone. The surrounding bytes are the same for each map
// measured, so the difference between two results is what their arrays add.
size_t ContentSize(const col_map_t &m) {
  ZoneWriter w;
  w.AddScriptString("");
  w.AddAsset(kColMapMp, [&m](StreamWriter &s) { WriteColMap(s, m); });
  return w.BuildContent().size();
}
}  // namespace

TEST_F(DatabaseTest, WalkableEdgeBytesByTriangleCount) {
  // The expected sizes fit one bit per triangle edge, rounded up to whole 4-byte words. One
  // triangle has 3 edges and needs 4 bytes; eleven have 33, one more than a word holds, and need
  // 8.
  const struct {
    int tris;
    uint32_t bytes;
  } cases[] = {{0, 0}, {1, 4}, {11, 8}};
  MiniWorld world;
  world.m.numTris = 0;
  const size_t base = ContentSize(world.m);
  for (const auto &c : cases) {
    MiniWorld mini;
    mini.m.numTris = c.tris;
    // A triangle adds three 16-bit indices, 6 bytes, besides its share of the edge bits. For 11
    // triangles the content grows by 66 + 8 = 74 bytes over the empty map.
    EXPECT_EQ(ContentSize(mini.m), base + 6 * c.tris + c.bytes) << c.tris;
    ASSERT_EQ(LoadDirect(Zone(mini.m)), "") << c.tris;
    EXPECT_EQ(cm.numTriEdgeWalkableBytes, c.bytes);
    EXPECT_TRUE(cm.triEdgeWalkable) << "set also when empty";
    if (c.bytes) {
      EXPECT_EQ(cm.triEdgeWalkable[0], 0xFF);
    }
    UnloadDirect();
  }
}

TEST_F(DatabaseTest, CollisionMapArraysPointersAndTheBoxHull) {
  MiniWorld world;
  world.AddBrushes();
  ColMapExtras extras;
  auto crate = std::make_shared<XModelDesc>();
  crate->name = "crate";
  // The pieces name the crate through a plain Ref, without the flag that the entity definitions
  // pass. After loading, both ways must still give the same model pointer.
  auto pieces = std::make_shared<XModelPiecesDesc>(XModelPiecesDesc{"crate_pieces", {{Ref(crate), {1, 2, 3}}}});
  auto preset = std::make_shared<PhysPresetDesc>();
  preset->name = "wood";
  DynEntDefDesc def{Ref(crate, true), Ref(std::make_shared<FxDesc>(FxDesc{"crate_fx", {}})), pieces, Ref(preset),
                    "dyn_crate"};
  DynEntDefDesc second = def;
  second.model = Ref(crate, true);  // by the slot the first reserved
  second.effect = {};
  // The two lists have different lengths, 1 and 2, so counts or pointers swapped between them
  // would show in the checks.
  extras.dynEntDefs[0] = std::vector<DynEntDefDesc>{def};
  extras.dynEntDefs[1] = std::vector<DynEntDefDesc>{second, second};  // the pieces by offset code
  extras.dynEntCollCount[0] = 3;
  extras.runtime = {284, 296, 312};
  extras.constraints = std::vector<PhysConstraintDesc>(2);
  ASSERT_EQ(LoadDirect(Zone(world.m, extras, kColMapSp)), "");
  // Registered as the multiplayer collision map, in the collision world's own record.
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_COL_MAP_MP, "maps/mp/mini.d3dbsp", false, 0).colMap, &cm);
  // These pointers are compared with cm's own arrays, not with the world they were written from,
  // so a pointer passes only when loading has turned it into an address inside the loaded map.
  EXPECT_EQ(cm.brushes[0].sides, &cm.brushSides[0]);
  EXPECT_EQ(cm.brushes[1].sides, &cm.brushSides[1]);
  EXPECT_EQ(cm.brushSides[0].plane, &cm.planes[1]);
  EXPECT_EQ(cm.nodes[0].plane, &cm.planes[0]);
  EXPECT_EQ(cm.brushes[0].baseAdjacentSide, &cm.brushEdges[1]);
  EXPECT_EQ(cm.partitions[0].borders, &cm.borders[0]);
  EXPECT_EQ(cm.leafBrushNodes[2].data.leaf.brushes, cm.leafBrushes);
  EXPECT_EQ(cm.boxBrush, &cm.brushes[2]);
  // The contents value tells the brushes apart: 0 and 7 for the counted ones, -1 for the box hull.
  EXPECT_EQ(cm.boxBrush->contents, -1);
  // The zone holds only the counted material, so the zero record in front of it has to come from
  // the loader. Material number -1 is accepted on a brush's axial sides and falls on this record.
  EXPECT_EQ(cm.materials[-1].contents, 0);
  EXPECT_STREQ(cm.materials[0].name, "floor");
  const col_dynent_tables_t &d = cm.dynEnts;
  EXPECT_EQ(d.dynEntCount[0], 1);
  EXPECT_EQ(d.dynEntCount[1], 2);
  ASSERT_TRUE(d.dynEntDefList[0] && d.dynEntDefList[1]);
  const dynent_def_t *defs = static_cast<const dynent_def_t *>(d.dynEntDefList[0]);
  const dynent_def_t *defs1 = static_cast<const dynent_def_t *>(d.dynEntDefList[1]);
  EXPECT_STREQ(defs[0].model->name, "crate");
  EXPECT_EQ(defs1[0].model, defs[0].model);
  EXPECT_STREQ(defs[0].effect->name, "crate_fx");
  EXPECT_FALSE(defs1[0].effect);
  EXPECT_EQ(defs1[1].pieces, defs[0].pieces);
  ASSERT_EQ(defs[0].pieces->numPieces, 1u);
  EXPECT_EQ(defs[0].pieces->pieces[0].model, defs[0].model);
  EXPECT_EQ(defs[0].pieces->pieces[0].offset[2], 3.0f);
  EXPECT_STREQ(defs[0].physPreset->name, "wood");
  EXPECT_STREQ(Scr_StringIdToText(defs[0].scriptName, SCRIPTINSTANCE_SERVER), "dyn_crate");
  EXPECT_TRUE(d.dynEntPoseList[1] && d.dynEntCollList[0] && d.dynEntRuntimeList[2]);
  // Byte 95 is the last of three 32-byte spans. Reading it as zero shows that the block reaches
  // that far and is cleared up to there.
  EXPECT_EQ(static_cast<const uint8_t *>(d.dynEntRuntimeList[2])[3 * 32 - 1], 0);
  EXPECT_FALSE(d.dynEntPoseList[0]);
  EXPECT_EQ(d.dynEntCollCount[0], 3);
  EXPECT_EQ(d.constraintCount, 2u);
  // Out-of-range clusters get a row of their own that sees nothing.
  EXPECT_EQ(CM_ClusterVisibility(5)[0], 0);
  // Cluster 0 is the one cluster the map has, and its row is the one that was written, beginning
  // with 0xFF. Together with the zero row for cluster 5 this shows that the two are not the same
  // memory.
  EXPECT_EQ(CM_ClusterVisibility(0)[0], 0xFF);

  // The marks are cleared before Mark_XAsset runs; flags still set from loading would let the
  // checks pass without any marking. The table lock is held for writing through the clearing, the
  // marking and the checks.
  Sys_LockWrite(&g_dbHashLock);
  for (auto [type, name] : {std::pair{ASSET_TYPE_XMODEL, "crate"},
                            {ASSET_TYPE_FX, "crate_fx"},
                            {ASSET_TYPE_PHYSPRESET, "wood"},
                            {ASSET_TYPE_MAP_ENTS, "x"}})
    if (xasset_entry_t *e = DB_FindXAssetEntry(type, name)) e->inUse = 0;
  // No null check is needed for this entry, as the test has just loaded the map. The loop above
  // does check, because no map entities named "x" were loaded.
  DB_FindXAssetEntry(ASSET_TYPE_COL_MAP_MP, "maps/mp/mini.d3dbsp")->inUse = 0;
  xasset_t asset{ASSET_TYPE_COL_MAP_SP, {}};  // marked as the multiplayer type
  // The header is given the single-player type on purpose, yet the multiplayer entry has to be
  // marked, and from there the model, effect and physics preset that the dynamic entities name.
  asset.header.colMap = &cm;
  Mark_XAsset(&asset);
  EXPECT_TRUE(DB_FindXAssetEntry(ASSET_TYPE_COL_MAP_MP, "maps/mp/mini.d3dbsp")->inUse);
  for (auto [type, name] :
       {std::pair{ASSET_TYPE_XMODEL, "crate"}, {ASSET_TYPE_FX, "crate_fx"}, {ASSET_TYPE_PHYSPRESET, "wood"}})
    EXPECT_TRUE(DB_FindXAssetEntry(type, name)->inUse) << name;
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, LeafBrushNodeOfNoBrushesNeverReadsItsMemberAtEight) {
  for (int16_t count : {0, -1}) {
    MiniWorld world;
    world.AddBrushes();
    // A split whose dist has the bits of the inline code: still plain data.
    world.brushNodes[1].leafBrushCount = count;
    // The split's dist shares its storage with the brush pointer of a leaf node. All ones there
    // would mean inline data if it were taken for that pointer, so the loader has to look at
    // leafBrushCount first, and both 0 and -1 must count as no brushes.
    uint32_t bits = 0xFFFFFFFFu;
    memcpy(&world.brushNodes[1].data.children.dist, &bits, 4);
    ASSERT_EQ(LoadDirect(Zone(world.m)), "") << count;
    // The value is compared as an integer: read as a float, all ones is a NaN, which compares
    // unequal even to itself.
    uint32_t loaded;
    memcpy(&loaded, &cm.leafBrushNodes[1].data.children.dist, 4);
    EXPECT_EQ(loaded, 0xFFFFFFFFu);
    EXPECT_EQ(cm.leafBrushNodes[1].data.children.childOffset[1], 1);
    UnloadDirect();
  }
}

TEST_F(DatabaseTest, CorruptCollisionMapsAreZoneErrors) {
  struct Case {
    const char *what;
    std::function<void(MiniWorld &)> spoil;
  };
  // Each case spoils one rule of a world that otherwise loads, so the error can come from that
  // rule alone. Many go just one past a limit, such as cluster 1 of one or vertex 3 of three.
  // Others go further: child -5 would be leaf 4 of one, and split offset 5 leads from node 1 to
  // node 6 of three.
  const Case cases[] = {
      {"node child beyond the nodes", [](MiniWorld &w) { w.nodes[0].children[0] = 3; }},
      {"node leaf beyond the leafs", [](MiniWorld &w) { w.nodes[0].children[1] = -5; }},
      {"node leading back to itself", [](MiniWorld &w) { w.nodes[0].children[0] = 0; }},
      {"leaf brush beyond the brushes", [](MiniWorld &w) { w.leafBrushes[1] = 9; }},
      {"leaf brush node beyond the nodes", [](MiniWorld &w) { w.leafs[0].leafBrushNode = 7; }},
      {"split child beyond the nodes", [](MiniWorld &w) { w.brushNodes[1].data.children.childOffset[0] = 5; }},
      {"more sides than the array holds", [](MiniWorld &w) { w.brushes[1].numSides = 2; }},
      {"edges beyond the array", [](MiniWorld &w) { w.brushes[0].firstAdjacentSideOffsets[0][0] = 3; }},
      {"side material beyond the materials", [](MiniWorld &w) { w.sides[0].materialNum = 4; }},
      {"axial material below -1", [](MiniWorld &w) { w.brushes[0].axialMaterialNum[1][2] = -2; }},
      {"borders beyond the array", [](MiniWorld &w) { w.partitions[0].borderCount = 3; }},
      {"partition triangles beyond the triangles", [](MiniWorld &w) { w.partitions[0].triCount = 2; }},
      {"triangle vertex beyond the verts", [](MiniWorld &w) { w.tris[0][1] = 3; }},
      {"tree leading back to itself", [](MiniWorld &w) { w.trees[1].childCount = 1; }},
      {"tree partition beyond the partitions", [](MiniWorld &w) { w.trees[1].firstChildOrPartition = 1; }},
      {"leaf cluster beyond the clusters", [](MiniWorld &w) { w.leafs[0].cluster = 1; }},
      {"leaf cluster below none", [](MiniWorld &w) { w.leafs[0].cluster = -2; }},
      {"leaf cluster beyond the one row without visibility",
       [](MiniWorld &w) {
         w.m.hasVisibility = 0;
         // Without visibility the limit is the number of bits in the single row and not
         // numClusters. Eight bytes give clusters 0 to 63, so 64 is the first one outside.
         w.leafs[0].cluster = 64;  // the row holds 8 bytes
       }},
      {"leaf trees beyond the trees", [](MiniWorld &w) { w.leafs[0].collAabbCount = 3; }},
      {"rows too short for the clusters",
       [](MiniWorld &w) {
         // 65 clusters need 65 bits, which is 9 bytes a row, one more than clusterBytes gives.
         w.m.numClusters = 65;
         w.m.clusterBytes = 8;
       }},
      {"no nodes", [](MiniWorld &w) { w.m.numNodes = 0; }},
      {"tree material beyond the materials", [](MiniWorld &w) { w.trees[1].materialIndex = 1; }},
      {"no row without visibility",
       [](MiniWorld &w) {
         // A map without visibility still reads one row for all its clusters. With no clusters
         // there is no row to read, so the map has to be refused.
         w.m.hasVisibility = 0;
         w.m.numClusters = 0;
       }},
  };
  for (const Case &c : cases) {
    // A fresh world for each case keeps the spoiled fields from adding up.
    MiniWorld world;
    world.AddBrushes();
    c.spoil(world);
    ExpectCorruptZone(Zone(world.m), c.what);
  }
  // A side of a brush's own (coded -1) is one side: it serves a brush of one side, not of two.
  for (uint32_t numSides : {1u, 2u}) {
    MiniWorld world;
    world.AddBrushes();
    // This side lies outside world.sides, so it cannot be written as an offset into the side array
    // and goes into the zone inline, after the brush that owns it.
    col_brush_side_t own;
    std::memset(&own, 0, sizeof(own));  // the zone holds its padding byte too
    own.plane = &world.planes[0];
    world.brushes[1].sides = &own;
    world.brushes[1].numSides = numSides;
    const std::string error = LoadDirect(Zone(world.m));
    if (numSides == 1) {
      EXPECT_EQ(error, "");
      // Even when the side is the brush's own, its plane is shared: it has to resolve into the
      // map's plane array.
      EXPECT_EQ(cm.brushes[1].sides->plane, &cm.planes[0]);
    } else {
      EXPECT_NE(error.find("brush sides"), std::string::npos) << error;
    }
    UnloadDirect();
  }
  // A side of its own needs a plane.
  MiniWorld world;
  world.AddBrushes();
  col_brush_side_t planeless;
  std::memset(&planeless, 0, sizeof(planeless));
  // The brush keeps its count of 1 from AddBrushes, which suits a side of its own, so the null
  // plane is all that is wrong here.
  world.brushes[1].sides = &planeless;
  EXPECT_NE(LoadDirect(Zone(world.m)).find("brush side"), std::string::npos);
  UnloadDirect();
}

// Without visibility every cluster reads the one row: its last bit is still a cluster.
TEST_F(DatabaseTest, WithoutVisibilityTheRowsLastBitIsACluster) {
  MiniWorld world;
  world.AddBrushes();
  world.m.hasVisibility = 0;
  // The row's 8 bytes are 64 bits, and bit 63 is the last. numClusters is still 1, so this loads
  // only if the row's size sets the limit.
  world.leafs[0].cluster = 63;
  EXPECT_EQ(LoadDirect(Zone(world.m)), "");
  UnloadDirect();
}

TEST_F(DatabaseTest, CommonMapLightsGridAndBurnCells) {
  ComMapDesc map;
  map.name = "maps/mp/mini.d3dbsp";
  // A light is 68 raw bytes. The test fills two places and reads them back as members: byte 0 as
  // the type, 3, and the float at 44 as the radius, 300. The second light uses the same bytes but
  // has no name, which must load as null.
  std::vector<uint8_t> light(68, 0);
  light[0] = 3;
  const float radius = 300;
  memcpy(light.data() + 44, &radius, 4);
  map.lights = std::vector<std::pair<std::vector<uint8_t>, std::optional<std::string>>>{{light, "sun"}, {light, {}}};
  map.raw[16] = 2;  // gridFirstColumn
  // Sixteen bytes load as two grid cells, so a cell takes 8.
  map.gridCells = std::vector<uint8_t>(16, 7);
  std::vector<uint8_t> burn(32, 9);
  // The second number of each burn cell is its row, as the 4 read back from the second cell shows.
  // That cell has no data and must load with a null pointer, while the first is read up to the
  // last of its 32 bytes.
  map.burnCells = std::vector<std::tuple<int, int, std::optional<std::vector<uint8_t>>>>{{1, 2, burn}, {3, 4, {}}};
  ZoneWriter w;
  w.AddAsset(kComMap, [map](StreamWriter &s) { WriteComMap(s, map); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  EXPECT_EQ(DB_FindXAssetHeader(ASSET_TYPE_COM_MAP, "maps/mp/mini.d3dbsp", false, 0).comMap, &comWorld);
  ASSERT_EQ(comWorld.primaryLightCount, 2u);
  EXPECT_EQ(comWorld.primaryLights[0].type, 3);
  EXPECT_EQ(comWorld.primaryLights[0].radius, 300.0f);
  EXPECT_STREQ(comWorld.primaryLights[0].name, "sun");
  EXPECT_FALSE(comWorld.primaryLights[1].name);
  EXPECT_EQ(comWorld.gridFirstColumn, 2);
  ASSERT_EQ(comWorld.gridCellCount, 2u);
  EXPECT_EQ(comWorld.gridCells[1].byte1, 7);
  ASSERT_EQ(comWorld.burnCellCount, 2u);
  EXPECT_EQ(comWorld.burnCells[1].row, 4);
  EXPECT_EQ(comWorld.burnCells[0].data[31], 9);
  EXPECT_FALSE(comWorld.burnCells[1].data);
  UnloadDirect();
}

TEST_F(DatabaseTest, MapEntitiesAndTheirTerminator) {
  const std::string text = "{\n\"classname\" \"worldspawn\"\n}\n";
  ZoneWriter w;
  w.AddAsset(kMapEnts, [text](StreamWriter &s) {
    // The range ends one past size() to take in the string's closing NUL. The text is 29
    // characters long, so 30 bytes are written, and the loaded count includes the terminator.
    WriteMapEnts(s, "maps/mp/mini.d3dbsp", std::vector<uint8_t>(text.c_str(), text.c_str() + text.size() + 1));
  });
  // The 12-byte image, the name, then the text unaligned.
  std::vector<uint8_t> expected(12, 0);
  // The image is three words: inline codes for the name and the text, then the count. With a
  // 20-byte name and 30 bytes of text the record comes to 12 + 20 + 30 = 62 bytes.
  const uint32_t words[3] = {kCodeInline, kCodeInline, static_cast<uint32_t>(text.size() + 1)};
  memcpy(expected.data(), words, 12);
  const std::string name = "maps/mp/mini.d3dbsp";
  expected.insert(expected.end(), name.c_str(), name.c_str() + name.size() + 1);
  expected.insert(expected.end(), text.c_str(), text.c_str() + text.size() + 1);
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const col_map_ents_t *ents = DB_FindXAssetHeader(ASSET_TYPE_MAP_ENTS, "maps/mp/mini.d3dbsp", false, 0).mapEnts;
  ASSERT_TRUE(ents);
  EXPECT_EQ(ents->numEntityChars, static_cast<int>(text.size() + 1));
  EXPECT_EQ(ents->entityString, text);
  UnloadDirect();
  ZoneWriter bad;
  bad.AddAsset(kMapEnts, [text](StreamWriter &s) {
    // Here the last byte is the newline. Text that does not end in NUL has to be refused, since a
    // reader of entityString would run past its end.
    WriteMapEnts(s, "m", std::vector<uint8_t>(text.begin(), text.end()));  // no NUL
  });
  EXPECT_NE(LoadDirect(bad.Build()).find("map entities"), std::string::npos);
  UnloadDirect();
}

TEST_F(DatabaseTest, GameMapPathNodesAndTrees) {
  GameMapDesc map;
  map.name = "maps/mp/mini.d3dbsp";
  PathNodeDesc node;
  node.targetname = "node_a";
  node.animscript = "stand";
  node.links = std::vector<uint8_t>(24, 5);
  // The second node is left at its defaults, so its links must come back null beside the filled
  // ones of the first.
  PathNodeDesc other;
  map.nodes = std::vector<PathNodeDesc>{node, other};
  map.nodeRuntime = true;
  map.shorts1 = std::vector<uint16_t>{1, 2};
  map.visBytes = std::vector<uint8_t>{1, 2, 3};
  auto leafA = std::make_shared<PathNodeTreeDesc>();
  // A leaf lists path nodes by index. Both 0 and 1 are in range for the map's two nodes.
  leafA->nodes = std::vector<uint16_t>{0, 1};
  auto empty = std::make_shared<PathNodeTreeDesc>();  // nodeCount 0: nothing after its 16 bytes
  // An empty list is not the same as no list: the tree loads with nodeCount 0 and a pointer that
  // is still set.
  empty->nodes = std::vector<uint16_t>{};
  auto root = std::make_shared<PathNodeTreeDesc>();
  root->axis = 1;
  root->dist = 64;
  root->child[0] = leafA;  // read here
  root->child[1] = empty;  // an element of the array, by offset code
  // Only root and empty are elements of the array. leafA is reached through root alone, so it is
  // written inline, while child 1 must load as the address of element 1.
  map.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{root, empty};
  ZoneWriter w;
  for (const char *s : {"", "node_a", "stand"}) w.AddScriptString(s);
  w.AddAsset(kGameMapMp, [map](StreamWriter &s) { WriteGameMap(s, map); });
  ASSERT_EQ(LoadDirect(w.Build()), "");
  const game_map_t *g = DB_FindXAssetHeader(ASSET_TYPE_GAME_MAP_MP, "maps/mp/mini.d3dbsp", false, 0).gameMap;
  ASSERT_TRUE(g);
  const path_data_t &p = g->path;
  ASSERT_EQ(p.nodeCount, 2u);
  // The node's record is looked at as raw bytes: the script string id of targetname lies at 6 and
  // that of animscript at 14. After loading they are ids of the running string table, which is why
  // they are turned back into text for the check.
  uint16_t id;
  memcpy(&id, p.nodes[0].raw + 6, 2);
  EXPECT_STREQ(Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER), "node_a");
  memcpy(&id, p.nodes[0].raw + 14, 2);
  EXPECT_STREQ(Scr_StringIdToText(id, SCRIPTINSTANCE_SERVER), "stand");
  EXPECT_EQ(p.nodes[0].links[23], 5);
  EXPECT_FALSE(p.nodes[1].links);
  EXPECT_TRUE(p.nodeRuntime);
  // The runtime block has to start on a 16-byte boundary, whatever was loaded before it.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(p.nodeRuntime) % 16, 0u);
  EXPECT_EQ(p.nodeShorts1[1], 2);
  EXPECT_FALSE(p.nodeShorts2);
  EXPECT_EQ(p.visBytes[2], 3);
  ASSERT_EQ(p.nodeTreeCount, 2u);
  EXPECT_EQ(p.nodeTree[0].axis, 1);
  ASSERT_TRUE(p.nodeTree[0].child[0]);
  EXPECT_EQ(p.nodeTree[0].child[0]->nodeCount, 2);
  EXPECT_EQ(p.nodeTree[0].child[0]->nodes[1], 1);
  EXPECT_EQ(p.nodeTree[0].child[1], &p.nodeTree[1]);
  EXPECT_EQ(p.nodeTree[1].nodeCount, 0);
  EXPECT_TRUE(p.nodeTree[1].nodes);

  Sys_LockWrite(&g_dbHashLock);
  xasset_t asset{ASSET_TYPE_GAME_MAP_MP, {}};
  asset.header.gameMap = const_cast<game_map_t *>(g);
  Mark_XAsset(&asset);  // adds the asset bit again to the nodes' script strings
  Sys_UnlockWrite(&g_dbHashLock);
  UnloadDirect();
}

TEST_F(DatabaseTest, PathTreeByteLayoutAndCycles) {
  GameMapDesc map;
  map.name = "g";
  auto leaf = std::make_shared<PathNodeTreeDesc>();
  leaf->nodes = std::vector<uint16_t>{};
  map.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{leaf};
  ZoneWriter w;
  w.AddAsset(kGameMapMp, [map](StreamWriter &s) { WriteGameMap(s, map); });
  // A 44-byte image with the name's code at 0, the tree count at 36 and the trees' code at 40. The
  // tree follows the two-byte name directly, at byte 46, with no padding in the zone.
  std::vector<uint8_t> expected(44, 0);
  Put32(expected, 0, kCodeInline);
  Put32(expected, 36, 1);
  Put32(expected, 40, kCodeInline);
  expected.insert(expected.end(), {'g', 0});
  std::vector<uint8_t> tree(16, 0);
  Put32(tree, 0, 0xFFFFFFFFu);   // axis -1: a leaf
  Put32(tree, 12, kCodeInline);  // nodeCount 0, member set: nothing follows
  expected.insert(expected.end(), tree.begin(), tree.end());
  EXPECT_EQ(AssetData(w, 1), expected);
  ASSERT_EQ(LoadDirect(w.Build()), "");
  UnloadDirect();

  // A child coded with the offset of its own parent.
  GameMapDesc loop;
  loop.name = "g";
  auto self = std::make_shared<PathNodeTreeDesc>();
  self->axis = 0;
  // The tree is its own child, so the child is written as an offset to a record already in the
  // zone. A loader that followed it without keeping track would recurse without end; it has to
  // report the cycle instead.
  self->child[0] = self;
  loop.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{self};
  ZoneWriter l;
  l.AddAsset(kGameMapMp, [loop](StreamWriter &s) { WriteGameMap(s, loop); });
  EXPECT_NE(LoadDirect(l.Build()).find("path node tree cycle"), std::string::npos);
  UnloadDirect();
  self->child[0] = nullptr;  // break the shared_ptr cycle

  // A leaf naming a path node the map does not have.
  GameMapDesc beyond;
  beyond.name = "g";
  beyond.nodes = std::vector<PathNodeDesc>(1);
  auto named = std::make_shared<PathNodeTreeDesc>();
  // The map has one path node, so 0 is the only valid index and 1 is the first beyond it.
  named->nodes = std::vector<uint16_t>{1};
  beyond.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{named};
  ZoneWriter b;
  b.AddScriptString("");
  b.AddAsset(kGameMapMp, [beyond](StreamWriter &s) { WriteGameMap(s, beyond); });
  EXPECT_NE(LoadDirect(b.Build()).find("path node tree leaf"), std::string::npos);
  UnloadDirect();
}

// The image, then each array in the stated order: planes, materials, nodes, leafs, verts, the
// (empty) triangle arrays, visibility and the box brush, with no byte spent on alignment.
TEST_F(DatabaseTest, CollisionMapByteLayout) {
  MiniWorld world;
  ZoneWriter w;
  w.AddAsset(kColMapMp, [&world](StreamWriter &s) { WriteColMap(s, world.m); });
  const std::vector<uint8_t> content = w.BuildContent();
  // From here on, offsets count from the start of the map's own image, which begins 60 bytes into
  // the content.
  const uint8_t *p = content.data() + 36 + 16 + 8;
  const auto u32 = [&](size_t at) {
    uint32_t v;
    memcpy(&v, p + at, 4);
    return v;
  };
  const std::pair<size_t, uint32_t> image[] = {{0, kCodeInline},
                                               {8, 2},
                                               {12, kCodeInline},
                                               {24, 1},
                                               {28, kCodeInline},
                                               {48, 1},
                                               {52, kCodeInline},
                                               {56, 1},
                                               {60, kCodeInline},
                                               {88, 3},
                                               {92, kCodeInline},
                                               {116, kCodeInline},
                                               {120, kCodeInline},
                                               {164, 1},
                                               {168, 8},
                                               {172, kCodeInline},
                                               {176, 1},
                                               {184, kCodeInline},
                                               {36, 0},
                                               {160, kCodeInline}};
  // Arrays that are present carry the inline code next to their count, such as 2 at 8 for the
  // planes and 3 at 88 for the verts. The codes at 116 and 120 are set although the map has no
  // triangles.
  for (const auto &[at, value] : image) EXPECT_EQ(u32(at), value) << at;
  // The image is 332 bytes long and the data it refers to follows. From here `at` moves on by the
  // size of each piece, so a wrong size or order upsets the checks after it.
  size_t at = 332;
  const std::string name = "maps/mp/mini.d3dbsp";
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(p + at)), name);
  at += name.size() + 1;
  EXPECT_EQ(memcmp(p + at, world.planes, 40), 0);
  at += 40;
  // One 72-byte record is written, the counted material; the zero record in front of it stays out
  // of the zone.
  EXPECT_EQ(memcmp(p + at, &world.materials[1], 72), 0);
  at += 72;
  // Only a non-zero code is asked for here. That it leads to plane 0 is checked at the end, once
  // the zone has been loaded.
  EXPECT_NE(u32(at), 0u);               // the node's plane: an offset code into the planes
  EXPECT_EQ(u32(at + 4), 0xFFFFFFFFu);  // children -1 and -1
  at += 8;
  EXPECT_EQ(memcmp(p + at, world.leafs, 44), 0);
  at += 44;
  EXPECT_EQ(memcmp(p + at, world.verts, 36), 0);
  at += 36;
  EXPECT_EQ(memcmp(p + at, world.visibility, 8), 0);
  at += 8;
  // The pieces up to the visibility row end at 560. With the 80-byte box brush and the 60 bytes in
  // front of the image, the content must be 700 bytes, so a stray padding byte would be noticed.
  EXPECT_EQ(content.size(), 36 + 16 + 8 + at + 80);  // the box brush closes the record
  ASSERT_EQ(LoadDirect(w.Build()), "");
  EXPECT_EQ(cm.nodes[0].plane, &cm.planes[0]);
  UnloadDirect();
}
