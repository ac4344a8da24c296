// Golden byte images of the map records: map entities, the common map, the game map and the
// collision map, written field by field from the format, loaded through the reader and compared
// with the writer's bytes.
#include <cstring>

#include "collision/collision_public.h"
#include "database/golden_fixture.h"
#include "script/script_public.h"
#include "universal/com_bsp.h"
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
