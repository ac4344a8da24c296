// Golden byte images of the map records: map entities, the common map, the game map and the
// collision map, written field by field from the format, loaded through the reader and compared
// with the writer's bytes.
#include <cstring>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "database/golden_fixture.h"
#include "script/script_public.h"
#include "zonewriter/zone_writer_map.h"

using namespace golden;
using namespace zonewriter;

namespace {
constexpr int kComMap = 13, kGameMapMp = 15, kMapEnts = 16;
}  // namespace

TEST_F(GoldenTest, MapEntitiesNameThenUnalignedText) {
  Bytes g;
  g.U32(kFollows);  // 0 name
  g.U32(kFollows);  // 4 entityString
  g.I32(5);         // 8 numEntityChars, the final 0 included
  g.Text("ents");
  g.Text("{ }\n");  // 5 bytes
  ASSERT_TRUE(Load({{kMapEnts, kFollows}}, {}, g));
  const col_map_ents_t *e = DB_FindXAssetHeader(ASSET_TYPE_MAP_ENTS, "ents", false, 0).mapEnts;
  ASSERT_TRUE(e && e->entityString);
  EXPECT_EQ(e->numEntityChars, 5);
  EXPECT_STREQ(e->entityString, "{ }\n");

  ZoneWriter w;
  w.AddAsset(kMapEnts, [](StreamWriter &s) { WriteMapEnts(s, "ents", std::vector<uint8_t>{'{', ' ', '}', '\n', 0}); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, CommonMapLightsGridCellsAndBurnCells) {
  Bytes g;
  size_t r = g.Mark();
  g.U32(kFollows);                  // 0 name
  g.To(r, 8).U32(1);                // 8 primaryLightCount
  g.U32(kFollows);                  // 12 primaryLights
  g.I32(-2).I32(-3).I32(4).I32(5);  // 16..28 grid first column, first row, end column, end row
  g.U32(1);                         // 32 gridCellCount
  g.U32(kFollows);                  // 36 gridCells
  g.To(r, 56).U32(1);               // 56 burnCellCount
  g.U32(kFollows);                  // 60 burnCells
  g.Text("cm");
  r = g.Mark();                      // primaryLights[0] (72)
  g.U8(3);                           // 0 type: omni
  g.To(r, 68).U32(kFollows);         // 68 name
  g.Text("l0");                      // its name
  g.I16(-32768).U8(1).U8(2).U32(7);  // gridCells[0] (8 bytes, aligned to 4)
  g.I32(3).I32(4).U32(kFollows);     // burnCells[0]: 0 column, 4 row, 8 data
  g.Fill(32, 0x9A);                  // its data: 32 bytes, unaligned
  ASSERT_TRUE(Load({{kComMap, kFollows}}, {}, g));
  const com_map_t *m = DB_FindXAssetHeader(ASSET_TYPE_COM_MAP, "cm", false, 0).comMap;
  ASSERT_TRUE(m && m->primaryLights && m->gridCells && m->burnCells);
  EXPECT_EQ(m->primaryLightCount, 1u);
  EXPECT_EQ(m->primaryLights[0].type, 3);
  EXPECT_STREQ(m->primaryLights[0].name, "l0");
  EXPECT_EQ(m->gridFirstColumn, -2);
  EXPECT_EQ(m->gridEndRow, 5);
  EXPECT_EQ(m->gridCells[0].value, -32768);
  EXPECT_EQ(m->gridCells[0].word, 7u);
  EXPECT_EQ(m->burnCells[0].column, 3);
  EXPECT_EQ(m->burnCells[0].row, 4);
  ASSERT_TRUE(m->burnCells[0].data);
  EXPECT_EQ(m->burnCells[0].data[31], 0x9A);

  ComMapDesc d;
  d.name = "cm";
  for (auto [at, v] : {std::pair{16, -2}, {20, -3}, {24, 4}, {28, 5}}) memcpy(d.raw.data() + at, &v, 4);
  std::vector<uint8_t> light(68, 0);
  light[0] = 3;
  d.lights = std::vector<std::pair<std::vector<uint8_t>, std::optional<std::string>>>{{light, "l0"}};
  d.gridCells = std::vector<uint8_t>{0x00, 0x80, 1, 2, 7, 0, 0, 0};
  d.burnCells =
      std::vector<std::tuple<int, int, std::optional<std::vector<uint8_t>>>>{{3, 4, std::vector<uint8_t>(32, 0x9A)}};
  ZoneWriter w;
  w.AddAsset(kComMap, [d](StreamWriter &s) { WriteComMap(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, GameMapPathNodesRunTimeArrayAndTreesSharedByOffsetCode) {
  // Block "virtual": the script strings 0..17, the asset array 20..27, "gm" 28..30, the node
  // 32..159, its links 160..171, the shorts 172..173, the visibility bytes 174..175, the trees
  // 176..207 (tree[1] at 192), tree[0]'s first child 208..223 and its node list 224..225.
  const std::vector<std::string> strings = {"", "tn", "tg"};
  Bytes g;
  size_t r = g.Mark();
  g.U32(kFollows);  // 0 name; the path data from 4:
  g.U32(1);         // 4 (0) nodeCount
  g.U32(kFollows);  // 8 (4) nodes
  g.U32(kFollows);  // 12 (8) nodeRuntime: block "runtime", not in the stream
  g.U32(0);         // 16 (12) plain
  g.U32(kFollows);  // 20 (16) nodeShorts1
  g.U32(kNull);     // 24 (20) nodeShorts2
  g.U32(2);         // 28 (24) visBytes count
  g.U32(kFollows);  // 32 (28) visBytes
  g.U32(2);         // 36 (32) nodeTree count
  g.U32(kFollows);  // 40 (36) nodeTree
  g.Text("gm");
  r = g.Mark();        // nodes[0] (128)
  g.U16(2);            // 0 type
  g.To(r, 6).U16(1);   // 6 targetname: script string 1
  g.U16(0);            // 8 script_linkname
  g.U16(0);            // 10 script_noteworthy
  g.U16(2);            // 12 target: script string 2
  g.U16(0);            // 14 animscript
  g.To(r, 62).U16(1);  // 62 link count
  g.U32(kFollows);     // 64 links
  g.To(r, 128);
  g.Fill(12, 0x4B);            // links[0]
  g.U16(0x1234);               // nodeShorts1: nodeCount entries
  g.U8(0xF0).U8(0x0F);         // visBytes
  g.I32(0).F32(1.5f);          // nodeTree[0]: 0 axis 0, 4 dist
  g.U32(kFollows);             // 8 child[0] follows
  g.U32(Code(kVirtual, 192));  // 12 child[1]: nodeTree[1]
  g.I32(-1).F32(0);            // nodeTree[1]: a leaf
  g.U32(0).U32(kFollows);      // 8 nodeCount 0, 12 nodes: set, nothing follows
  g.I32(-1).F32(0);            // nodeTree[0].child[0]: a leaf
  g.U32(1).U32(kFollows);      // 8 nodeCount 1, 12 nodes
  g.U16(0);                    // its node list
  ASSERT_TRUE(Load({{kGameMapMp, kFollows}}, strings, g));
  const game_map_t *m = DB_FindXAssetHeader(ASSET_TYPE_GAME_MAP_MP, "gm", false, 0).gameMap;
  ASSERT_TRUE(m);
  const path_data_t &p = m->path;
  ASSERT_EQ(p.nodeCount, 1u);
  ASSERT_TRUE(p.nodes);
  uint16_t targetname, target;
  memcpy(&targetname, p.nodes[0].raw + 6, 2);
  memcpy(&target, p.nodes[0].raw + 12, 2);
  EXPECT_STREQ(Scr_StringIdToText(targetname, SCRIPTINSTANCE_SERVER), "tn");
  EXPECT_STREQ(Scr_StringIdToText(target, SCRIPTINSTANCE_SERVER), "tg");
  ASSERT_TRUE(p.nodes[0].links);
  EXPECT_EQ(p.nodes[0].links[11], 0x4B);
  ASSERT_TRUE(p.nodeRuntime);
  EXPECT_EQ(p.nodeRuntime[15], 0);
  EXPECT_EQ(p.nodeShorts1[0], 0x1234);
  EXPECT_FALSE(p.nodeShorts2);
  EXPECT_EQ(p.visBytes[1], 0x0F);
  ASSERT_EQ(p.nodeTreeCount, 2u);
  const path_node_tree_t *t = p.nodeTree;
  EXPECT_EQ(t[0].axis, 0);
  EXPECT_EQ(t[0].dist, 1.5f);
  ASSERT_TRUE(t[0].child[0]);
  EXPECT_EQ(t[0].child[0]->nodeCount, 1);
  EXPECT_EQ(t[0].child[1], &t[1]);
  EXPECT_TRUE(t[1].nodes);
  EXPECT_EQ(t[1].nodeCount, 0);

  GameMapDesc d;
  d.name = "gm";
  PathNodeDesc node;
  node.raw[0] = 2;
  node.targetname = "tn";
  node.target = "tg";
  node.links = std::vector<uint8_t>(12, 0x4B);
  d.nodes = std::vector<PathNodeDesc>{node};
  d.nodeRuntime = true;
  d.shorts1 = std::vector<uint16_t>{0x1234};
  d.visBytes = std::vector<uint8_t>{0xF0, 0x0F};
  auto leaf = std::make_shared<PathNodeTreeDesc>();
  leaf->nodes = std::vector<uint16_t>{0};
  auto empty = std::make_shared<PathNodeTreeDesc>();
  empty->nodes = std::vector<uint16_t>{};
  auto root = std::make_shared<PathNodeTreeDesc>();
  root->axis = 0;
  root->dist = 1.5f;
  root->child[0] = leaf;
  root->child[1] = empty;
  d.trees = std::vector<std::shared_ptr<PathNodeTreeDesc>>{root, empty};
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kGameMapMp, [d](StreamWriter &s) { WriteGameMap(s, d); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, strings), g.data));
}

namespace {
constexpr int kColMapMp = 12;
// A plane image: normal, dist, type, signBits, two spare bytes.
void Plane(Bytes &g, float x, float y, float z, float dist, uint8_t type) {
  g.F32(x).F32(y).F32(z).F32(dist).U8(type).U8(0).U16(0);
}
}  // namespace

TEST_F(GoldenTest, CollisionMapArraysPointIntoEachOtherByOffsetCode) {
  // Block "virtual": the asset array 0..7, "cmap" 8..12, the planes 16..55, the material
  // 56..127, the side 128..139, the edges 140..141, the node 144..151, the leaf 152..195, the
  // leaf brushes 196..197, the leaf-brush nodes 200..239, the vertices 240..275, the brush vertex
  // 276..287, the triangle 288..293, its walkable bits 294..297, the border 300..327, the
  // partition 328..347, the brush 352..431 (align 16), the visibility row 432, "me" and "x"
  // 433..437, the box brush 448..527 with its own side 528..539, plane 540..559, edge 560 and
  // vertex 564..575. The reader also checks the world's consistency (sides name a material,
  // nodes a leaf, triangles their vertices, and one visibility row is needed).
  Bytes g;
  size_t r = g.Mark();
  g.U32(kFollows);             // 0 name
  g.To(r, 8).U32(2);           // 8 numPlanes
  g.U32(kFollows);             // 12 planes
  g.To(r, 24).U32(1);          // 24 numMaterials
  g.U32(kFollows);             // 28 materials
  g.U32(1);                    // 32 numBrushSides
  g.U32(kFollows);             // 36 brushSides
  g.U32(2);                    // 40 numBrushEdges
  g.U32(kFollows);             // 44 brushEdges
  g.U32(1);                    // 48 numNodes
  g.U32(kFollows);             // 52 nodes
  g.U32(1);                    // 56 numLeafs
  g.U32(kFollows);             // 60 leafs
  g.U32(2);                    // 64 numLeafBrushNodes
  g.U32(kFollows);             // 68 leafBrushNodes
  g.U32(1);                    // 72 numLeafBrushes
  g.U32(kFollows);             // 76 leafBrushes
  g.To(r, 88).U32(3);          // 88 numVerts
  g.U32(kFollows);             // 92 verts
  g.U32(1);                    // 96 numBrushVerts
  g.U32(kFollows);             // 100 brushVerts
  g.To(r, 112).I32(1);         // 112 numTris
  g.U32(kFollows);             // 116 triIndices
  g.U32(kFollows);             // 120 triEdgeWalkable
  g.I32(1);                    // 124 numBorders
  g.U32(kFollows);             // 128 borders
  g.I32(1);                    // 132 numPartitions
  g.U32(kFollows);             // 136 partitions
  g.To(r, 156).U16(1);         // 156 numBrushes
  g.To(r, 160).U32(kFollows);  // 160 brushes
  g.To(r, 164).I32(1);         // 164 numClusters
  g.I32(1);                    // 168 clusterBytes
  g.U32(kFollows);             // 172 visibility
  g.I32(0);                    // 176 hasVisibility: one row serves every cluster
  g.U32(kFollows);             // 180 mapEnts
  g.U32(kFollows);             // 184 boxBrush
  g.To(r, 328).U32(0x1234);    // 328 checksum
  g.Text("cmap");
  Plane(g, 1, 0, 0, 8, 0);  // planes[0]
  Plane(g, 0, 0, 1, 4, 2);  // planes[1]
  r = g.Mark();             // materials[0] (72): 0 name, 64 surfaceFlags, 68 contents
  g.Text("mat");
  g.To(r, 68).I32(1);
  g.U32(Code(kVirtual, 36));    // brushSides[0]: 0 plane = planes[1]
  g.U32(0).U16(0).U8(2).U8(0);  //   4 materialNum, 8 firstAdjacentSideOffset, 10 edgeCount
  g.U8(1).U8(0);                // brushEdges
  g.U32(Code(kVirtual, 16));    // nodes[0]: 0 plane = planes[0]
  g.I16(-1).I16(-1);            //   4 children: leaf 0 on both sides
  g.Zeros(44);                  // leafs[0]: no brush node, no trees, cluster 0
  g.U16(0);                     // leafBrushes
  g.U8(0).U8(0).I16(0);         // leafBrushNodes[0]: 0 axis, 2 leafBrushCount 0
  g.I32(1);                     //   4 contents
  g.F32(2).F32(0.5f);           //   8 dist (the member at 8 is not a pointer here), 12 range
  g.U16(1).U16(0);              //   16 childOffset
  g.U8(0).U8(0).I16(1);         // leafBrushNodes[1]: leafBrushCount 1
  g.I32(1);                     //   4 contents
  g.U32(Code(kVirtual, 196));   //   8 brushes = leafBrushes
  g.Zeros(8);
  g.Zeros(36);                           // verts
  g.F32(3).F32(4).F32(5);                // brushVerts[0]
  g.U16(0).U16(1).U16(2);                // triIndices[0]
  g.U8(0x07).Zeros(3);                   // triEdgeWalkable: ((1 * 3 + 31) >> 3) & ~3 = 4 bytes
  g.Zeros(28);                           // borders[0]
  g.U8(1).U8(1).U16(0);                  // partitions[0]: 0 triCount, 1 borderCount
  g.I32(0).I32(0).I32(0);                //   4 firstTri, 8 numPartitionIndices, 12 firstPartitionIndex
  g.U32(Code(kVirtual, 300));            //   16 borders = borders[0]
  r = g.Mark();                          // brushes[0] (80)
  g.F32(-1).F32(-1).F32(-1);             //   0 mins
  g.I32(1);                              //   12 contents
  g.F32(1).F32(1).F32(1);                //   16 maxs
  g.U32(1);                              //   28 numSides
  g.U32(Code(kVirtual, 128));            //   32 sides = brushSides[0]
  g.To(r, 48).U32(Code(kVirtual, 140));  // 48 baseAdjacentSide = brushEdges[0]
  g.To(r, 72).I32(1);                    //   72 numVerts
  g.U32(Code(kVirtual, 276));            //   76 verts = brushVerts[0]
  g.U8(0xFF);                            // visibility: numClusters * clusterBytes
  g.U32(kFollows).U32(kFollows).I32(2);  // the map entities: name, entityString, numEntityChars
  g.Text("me");
  g.Text("x");
  r = g.Mark();                   // the box brush (80): its own side, edge and vertex
  g.To(r, 28).U32(1);             //   28 numSides
  g.U32(kFollows);                //   32 sides: ONE side follows
  g.To(r, 48).U32(kFollows);      //   48 baseAdjacentSide: ONE byte follows
  g.To(r, 72).I32(1);             //   72 numVerts
  g.U32(kFollows);                //   76 verts: ONE vertex follows
  g.U32(kFollows).U32(0).U32(0);  // its side: 0 plane follows
  Plane(g, 0, 1, 0, 2, 1);        // that plane
  g.U8(9);                        // its edge byte
  g.F32(6).F32(7).F32(8);         // its vertex
  ASSERT_TRUE(Load({{kColMapMp, kFollows}}, {}, g));
  const col_map_t *m = DB_FindXAssetHeader(ASSET_TYPE_COL_MAP_MP, "cmap", false, 0).colMap;
  ASSERT_TRUE(m);
  EXPECT_EQ(m->checksum, 0x1234u);
  ASSERT_EQ(m->numPlanes, 2u);
  EXPECT_EQ(m->planes[1].type, 2);
  ASSERT_TRUE(m->brushSides && m->nodes && m->leafBrushNodes && m->partitions && m->brushes);
  EXPECT_EQ(m->brushSides[0].plane, &m->planes[1]);
  EXPECT_EQ(m->brushSides[0].edgeCount, 2);
  EXPECT_EQ(m->nodes[0].plane, &m->planes[0]);
  EXPECT_EQ(m->nodes[0].children[1], -1);
  ASSERT_TRUE(m->materials && m->leafs && m->verts && m->visibility);
  EXPECT_STREQ(m->materials[0].name, "mat");
  EXPECT_EQ(m->materials[0].contents, 1);
  EXPECT_EQ(m->visibility[0], 0xFF);
  EXPECT_EQ(m->leafBrushNodes[0].leafBrushCount, 0);
  EXPECT_EQ(m->leafBrushNodes[0].data.children.dist, 2.0f);
  EXPECT_EQ(m->leafBrushNodes[0].data.children.childOffset[0], 1);
  EXPECT_EQ(m->leafBrushNodes[1].data.leaf.brushes, m->leafBrushes);
  EXPECT_EQ(m->numTriEdgeWalkableBytes, 4u);
  EXPECT_EQ(m->triEdgeWalkable[0], 0x07);
  EXPECT_EQ(m->triIndices[0][2], 2);
  EXPECT_EQ(m->partitions[0].borders, m->borders);
  EXPECT_EQ(m->numBrushes, 1);
  EXPECT_EQ(m->brushes[0].sides, m->brushSides);
  EXPECT_EQ(m->brushes[0].baseAdjacentSide, m->brushEdges);
  EXPECT_EQ(m->brushes[0].verts, m->brushVerts);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(m->brushes) % 16, 0u);
  ASSERT_TRUE(m->mapEnts);
  EXPECT_STREQ(m->mapEnts->name, "me");
  EXPECT_STREQ(m->mapEnts->entityString, "x");
  const col_brush_t *box = m->boxBrush;
  ASSERT_TRUE(box && box->sides && box->sides->plane && box->baseAdjacentSide && box->verts);
  EXPECT_EQ(box->sides->plane->normal[1], 1.0f);
  EXPECT_EQ(*box->baseAdjacentSide, 9);
  EXPECT_EQ(box->verts[0][2], 8.0f);
  EXPECT_FALSE(m->staticModels);

  // The writer takes a collision world in memory and finds the pointers into its own arrays.
  col_plane_t planes[2] = {{{1, 0, 0}, 8, 0, 0, {}}, {{0, 0, 1}, 4, 2, 0, {}}};
  col_material_t material{};
  strcpy(material.name, "mat");
  material.contents = 1;
  col_leaf_t leaf{};
  vec3_t verts[3] = {};
  uint8_t visibility = 0xFF;
  col_brush_side_t side{&planes[1], 0, 0, 2};
  uint8_t edges[2] = {1, 0};
  col_node_t node{&planes[0], {-1, -1}};
  uint16_t leafBrushes[1] = {0};
  col_leaf_brush_node_t nodes[2] = {};
  nodes[0].contents = 1;
  nodes[0].data.children = {2, 0.5f, {1, 0}};
  nodes[1].leafBrushCount = 1;
  nodes[1].contents = 1;
  nodes[1].data.leaf.brushes = leafBrushes;
  vec3_t brushVerts[1] = {{3, 4, 5}};
  uint16_t tris[1][3] = {{0, 1, 2}};
  uint8_t walkable[4] = {7, 0, 0, 0};
  col_border_t border{};
  col_partition_t partition{1, 1, 0, 0, 0, &border};
  col_brush_t brush{};
  for (int i = 0; i < 3; ++i) brush.mins[i] = -1, brush.maxs[i] = 1;
  brush.contents = 1;
  brush.numSides = 1;
  brush.sides = &side;
  brush.baseAdjacentSide = edges;
  brush.numVerts = 1;
  brush.verts = brushVerts;
  col_plane_t boxPlane{{0, 1, 0}, 2, 1, 0, {}};
  col_brush_side_t boxSide{&boxPlane, 0, 0, 0};
  uint8_t boxEdge = 9;
  vec3_t boxVert[1] = {{6, 7, 8}};
  col_brush_t boxBrush{};
  boxBrush.numSides = 1;
  boxBrush.sides = &boxSide;
  boxBrush.baseAdjacentSide = &boxEdge;
  boxBrush.numVerts = 1;
  boxBrush.verts = boxVert;
  char entityText[] = "x";
  col_map_ents_t ents{"me", entityText, 2};
  col_map_t c{};
  c.name = "cmap";
  c.numPlanes = 2, c.planes = planes;
  c.numMaterials = 1, c.materials = &material;
  c.numLeafs = 1, c.leafs = &leaf;
  c.numVerts = 3, c.verts = verts;
  c.numClusters = 1, c.clusterBytes = 1, c.visibility = &visibility;
  c.numBrushSides = 1, c.brushSides = &side;
  c.numBrushEdges = 2, c.brushEdges = edges;
  c.numNodes = 1, c.nodes = &node;
  c.numLeafBrushNodes = 2, c.leafBrushNodes = nodes;
  c.numLeafBrushes = 1, c.leafBrushes = leafBrushes;
  c.numBrushVerts = 1, c.brushVerts = brushVerts;
  c.numTris = 1, c.triIndices = tris, c.triEdgeWalkable = walkable, c.numTriEdgeWalkableBytes = 4;
  c.numBorders = 1, c.borders = &border;
  c.numPartitions = 1, c.partitions = &partition;
  c.numBrushes = 1, c.brushes = &brush;
  c.mapEnts = &ents;
  c.boxBrush = &boxBrush;
  c.checksum = 0x1234;
  ZoneWriter w;
  w.AddAsset(kColMapMp, [&c](StreamWriter &s) { WriteColMap(s, c); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, {}), g.data));
}

TEST_F(GoldenTest, CollisionMapDynamicEntitiesRunTimeTablesAndConstraints) {
  // The least consistent world (one plane, one node, one leaf, one visibility row) with one
  // dynamic entity. Block "virtual": the script strings 0..11, the asset array 12..19, "dm"
  // 20..22, the plane 24..43.
  const std::vector<std::string> strings = {"", "dyn"};
  Bytes g;
  const size_t r = g.Mark();
  g.U32(kFollows);             // 0 name
  g.To(r, 8).U32(1);           // 8 numPlanes
  g.U32(kFollows);             // 12 planes
  g.To(r, 48).U32(1);          // 48 numNodes
  g.U32(kFollows);             // 52 nodes
  g.U32(1);                    // 56 numLeafs
  g.U32(kFollows);             // 60 leafs
  g.To(r, 164).I32(1);         // 164 numClusters
  g.I32(1);                    // 168 clusterBytes
  g.U32(kFollows);             // 172 visibility
  g.To(r, 262).U16(1);         // 262 dynamic entities of the first list
  g.U16(0);                    // 264 of the second
  g.U16(1);                    // 266 collision entries of the first list
  g.U16(0);                    // 268 of the second
  g.To(r, 272).U32(kFollows);  // 272 dynEntDefs0
  g.U32(kNull);                // 276 dynEntDefs1
  g.U32(kFollows);             // 280 poses (block "runtime"): 32 bytes per entity
  g.U32(kNull);                // 284
  g.U32(kFollows);             // 288 client records: 16 bytes per entity
  g.U32(kNull);                // 292
  g.U32(kFollows);             // 296 collision records: 8 bytes per entry
  g.U32(kNull);                // 300
  g.U32(kFollows);             // 304 32 bytes per entity of the first list
  g.U32(kNull);                // 308
  g.U32(kFollows);             // 312 32 bytes per collision entry of the first list
  g.U32(kNull);                // 316
  g.U32(1);                    // 320 constraint count
  g.U32(kFollows);             // 324 constraints
  g.To(r, 332);
  g.Text("dm");
  Plane(g, 0, 0, 1, 0, 2);    // planes[0]
  g.U32(Code(kVirtual, 24));  // nodes[0]: 0 plane = planes[0]
  g.I16(-1).I16(-1);          //   4 children: leaf 0
  g.Zeros(44);                // leafs[0]
  g.U8(1);                    // visibility
  size_t d = g.Mark();        // dynEntDefs0[0] (84)
  g.To(d, 32).U32(kFollows);  // 32 model
  g.To(d, 40).U32(kNull);     // 40 effect
  g.U32(kFollows);            // 44 pieces
  g.U32(kFollows);            // 48 physPreset
  g.To(d, 80).U16(1);         // 80 scriptName: script string 1
  g.To(d, 84);
  NamedRecord(g, 228, "dmodel");         // its model
  g.U32(kFollows).U32(1).U32(kFollows);  // its pieces: 0 name, 4 count, 8 pieces
  g.Text("pcs");
  g.U32(kFollows).F32(1).F32(2).F32(3);  // pieces[0]: 0 model, 4 offset
  NamedRecord(g, 228, "piece_m");        // the piece's model
  d = g.Mark();                          // its physics preset (48)
  g.U32(kFollows).F32(1);
  g.To(d, 48);
  g.Text("dp");
  d = g.Mark();               // constraints[0] (152); the run-time tables take nothing
  g.U16(1);                   // 0 scrName1
  g.To(d, 20).U32(kFollows);  // 20 bone1_name
  g.To(d, 152);
  g.Text("b1");
  ASSERT_TRUE(Load({{kColMapMp, kFollows}}, strings, g));
  const col_map_t *m = DB_FindXAssetHeader(ASSET_TYPE_COL_MAP_MP, "dm", false, 0).colMap;
  ASSERT_TRUE(m);
  const col_dynent_tables_t &t = m->dynEnts;
  EXPECT_EQ(t.dynEntCount[0], 1);
  EXPECT_EQ(t.dynEntCollCount[0], 1);
  const dynent_def_t *def = static_cast<const dynent_def_t *>(t.dynEntDefList[0]);
  ASSERT_TRUE(def && def->model && def->pieces && def->physPreset);
  EXPECT_FALSE(t.dynEntDefList[1]);
  EXPECT_STREQ(def->model->name, "dmodel");
  EXPECT_FALSE(def->effect);
  EXPECT_STREQ(def->pieces->name, "pcs");
  ASSERT_EQ(def->pieces->numPieces, 1u);
  EXPECT_STREQ(def->pieces->pieces[0].model->name, "piece_m");
  EXPECT_EQ(def->pieces->pieces[0].offset[2], 3.0f);
  EXPECT_STREQ(def->physPreset->name, "dp");
  EXPECT_STREQ(Scr_StringIdToText(def->scriptName, SCRIPTINSTANCE_SERVER), "dyn");
  for (const void *table : {t.dynEntPoseList[0], t.dynEntClientList[0], t.dynEntCollList[0], t.dynEntRuntimeList[0],
                            t.dynEntRuntimeList[2]})
    EXPECT_TRUE(table);
  EXPECT_FALSE(t.dynEntPoseList[1]);
  EXPECT_EQ(static_cast<const uint8_t *>(t.dynEntPoseList[0])[31], 0);
  ASSERT_EQ(t.constraintCount, 1u);
  const phys_constraint_t *c = static_cast<const phys_constraint_t *>(t.constraints);
  ASSERT_TRUE(c);
  EXPECT_STREQ(Scr_StringIdToText(c->scrName1, SCRIPTINSTANCE_SERVER), "dyn");
  EXPECT_STREQ(c->bone1_name, "b1");

  col_plane_t plane{{0, 0, 1}, 0, 2, 0, {}};
  col_node_t node{&plane, {-1, -1}};
  col_leaf_t leaf{};
  uint8_t visibility = 1;
  col_map_t cmap{};
  cmap.name = "dm";
  cmap.numPlanes = 1, cmap.planes = &plane;
  cmap.numNodes = 1, cmap.nodes = &node;
  cmap.numLeafs = 1, cmap.leafs = &leaf;
  cmap.numClusters = 1, cmap.clusterBytes = 1, cmap.visibility = &visibility;
  const auto model = [](const char *name) {
    auto x = std::make_shared<XModelDesc>();
    x->name = name;
    x->boneArrays = false;
    return Ref(x);
  };
  ColMapExtras extras;
  DynEntDefDesc dyn;
  dyn.model = model("dmodel");
  dyn.pieces = std::make_shared<XModelPiecesDesc>();
  dyn.pieces->name = "pcs";
  dyn.pieces->pieces = {{model("piece_m"), {1, 2, 3}}};
  dyn.physPreset = Ref(std::make_shared<PhysPresetDesc>(PhysPresetDesc{"dp", 1, std::nullopt}));
  dyn.scriptName = "dyn";
  extras.dynEntDefs[0] = std::vector<DynEntDefDesc>{dyn};
  extras.dynEntCollCount[0] = 1;
  extras.runtime = {280, 288, 296, 304, 312};
  PhysConstraintDesc constraint;
  constraint.scrName1 = "dyn";
  constraint.bone1 = "b1";
  extras.constraints = std::vector<PhysConstraintDesc>{constraint};
  ZoneWriter w;
  for (const std::string &s : strings) w.AddScriptString(s);
  w.AddAsset(kColMapMp, [&](StreamWriter &s) { WriteColMap(s, cmap, extras); });
  EXPECT_TRUE(SameBytes(WriterData(w, 1, strings), g.data));
}
