// The world's entity string: the worldspawn's sun settings and sun light, the "misc_model" static
// models with ground lighting and their primary light, and their placement into the cells' trees.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/drop_error.h"
#include "fixtures/print_capture.h"
#include "gfx/world_fixture.h"
#include "gfx/r_world_load.h"

namespace {

using worldfix::Error;

// Feeds entity strings and hand-built boxes to the loader and checks what it leaves in a
// gfx_world_t. The sun keys go through R_LoadSunSettings into sunParse, which R_BuildSunLight then
// reads, so that order matters. R_LoadEntities fills two parallel arrays, staticModelInsts and
// staticModelDrawInsts, plus the model counts of the primary lights. R_PlaceStaticModels walks the
// cell tree with each instance's bounds and writes its index into the trees of the cells it
// reaches. Expected failures are compared by their message text.
TEST(WorldSunSettings, WorldspawnKeys) {
  gfx_world_t world{};
  // The key is written "SunDirection" here, and its value still reaches the sun light below. The
  // second entity's ambient of 7 must not replace the worldspawn's 100.
  R_LoadSunSettings(&world, "{ \"classname\" \"worldspawn\" \"ambient\" \"100\" \"suncolor\" \"0 0 0\" "
                            "\"sunlight\" \"2\" \"SunDirection\" \"-90 0 0\" \"_color\" \"0.5 0.25 1\" "
                            "\"sundiffusecolor\" \"2 4 1\" \"name\" \"dusk\" }\n{ \"ambient\" \"7\" }");
  const gfx_sun_parse_t &s = world.sunParse;
  // 100 becomes 100 * 4 / 255 = 1.5686275.
  EXPECT_FLOAT_EQ(s.ambientScale, 1.5686275f) << "above 2: the old 0-255 scale";
  // The black suncolor of the string comes out as white, not as a sun without light.
  EXPECT_FLOAT_EQ(s.sunColor[0], 1.0f);
  EXPECT_FLOAT_EQ(s.sunColor[2], 1.0f);
  // Colors are divided by their largest component: "2 4 1" gives 0.5, 1, 0.25. The ambient color
  // "0.5 0.25 1" already peaks at 1 and stays as it is.
  EXPECT_FLOAT_EQ(s.sunDiffuseColor[0], 0.5f);
  EXPECT_FLOAT_EQ(s.sunDiffuseColor[1], 1.0f);
  EXPECT_TRUE(s.sunDiffuseColorSet);
  EXPECT_FLOAT_EQ(s.ambientColor[1], 0.25f);
  // Neither this fraction nor the scatter amount below has a key in the string, so both are
  // defaults.
  EXPECT_FLOAT_EQ(s.diffuseFraction, 0.5f);
  EXPECT_FLOAT_EQ(s.treeScatterAmount, 1.0f);
  EXPECT_STREQ(s.name, "dusk");
  EXPECT_TRUE(world.skyBoxModel.empty()) << "no skyBoxModel: none";
  R_BuildSunLight(&world);
  EXPECT_EQ(world.sunLight.type, 1);
  // A pitch of -90 points straight up, so the direction is +z.
  EXPECT_NEAR(world.sunLight.dir[2], 1.0f, 1e-6f);
  EXPECT_NEAR(world.sunLight.dir[0], 0.0f, 1e-6f);
  // The sun gets what the ambient leaves of sunlight 2, about 0.431, and the default fraction of
  // 0.5 halves that to about 0.216.
  EXPECT_FLOAT_EQ(world.sunLight.color[0], (2.0f - 1.5686275f) * 0.5f);

  // Exactly 2 is still taken as a plain scale; only values above it are converted.
  R_LoadSunSettings(&world, "{ \"ambient\" \"2\" \"skyBoxModel\" \"sky_dome\" }");
  EXPECT_FLOAT_EQ(world.sunParse.ambientScale, 2.0f);
  EXPECT_EQ(world.skyBoxModel, "sky_dome");
}

class StaticModels : public ::testing::Test {
 protected:
  void SetUp() override {
    models.Install();
    // Valid light indexes are 0 to 4, and primaryLightLists needs an entry for each, since loading
    // counts models per light.
    world.primaryLightCount = 5;
    world.sunPrimaryLightIndex = 1;
    world.primaryLightLists.resize(5);
    // rwLoad outlives the test and one case below changes its version, so it is set again for each
    // test.
    rwLoad.version = 31;
    models.Add("crate", {-16, -16, 0}, {16, 16, 32});
    // The last argument makes this a model without ground lighting.
    models.Add("plain", {-1, -1, 0}, {1, 1, 2}, 0);
  }
  gfx_world_t world{};
  worldfix::Models models;
};

TEST_F(StaticModels, GroundLightingAndPrimaryLight) {
  // The first entity names its model with the "xmodel/" prefix and the third has its classname in
  // capitals; both must load like the plain spellings.
  R_LoadEntities(&world,
                 "{ \"classname\" \"worldspawn\" }\n"
                 "{ \"classname\" \"misc_model\" \"model\" \"xmodel/crate\" \"origin\" \"10 20 30\" \"gndLt\" \"FF8040FF\" "
                 "\"angle\" \"90\" \"modelscale\" \"2\" \"spawnflags\" \"2\" }\n"
                 "{ \"classname\" \"MISC_MODEL\" \"model\" \"crate\" \"origin\" \"0 0 0\" \"gndLt\" \"FF8040FF03\" }\n"
                 "{ \"classname\" \"misc_model\" \"model\" \"plain\" \"origin\" \"0 0 0\" \"gndLt\" \"FF8040FF03\" }\n");
  ASSERT_EQ(world.staticModelInsts.size(), 3u);
  const gfx_static_model_inst_t &a = world.staticModelInsts[0];
  // The first and third bytes swap places: the text FF 80 40 FF is stored as 40 80 FF FF.
  EXPECT_EQ(std::vector<uint8_t>(a.groundLighting, a.groundLighting + 4), (std::vector<uint8_t>{0x40, 0x80, 0xFF, 0xFF}));
  const gfx_static_model_draw_inst_t &d = world.staticModelDrawInsts[0];
  EXPECT_EQ(d.primaryLightIndex, 1) << "four pairs: the sun";
  // Spawnflags 2 in the map turns into bit 1 of the instance.
  EXPECT_EQ(d.flags, 1);
  EXPECT_FLOAT_EQ(d.scale, 2.0f);
  EXPECT_FLOAT_EQ(d.cullDist, 2000.0f);
  // Turned a quarter and doubled: x spans 10 +- 32, y 20 +- 32, z 30 to 94.
  EXPECT_NEAR(a.mins[0], -22.0f, 1e-3f);
  EXPECT_NEAR(a.maxs[1], 52.0f, 1e-3f);
  EXPECT_NEAR(a.maxs[2], 94.0f, 1e-3f);
  EXPECT_EQ(world.staticModelDrawInsts[1].primaryLightIndex, 3) << "a fifth pair names the light";
  EXPECT_EQ(world.staticModelDrawInsts[2].primaryLightIndex, 1) << "a model without ground lighting";
  EXPECT_EQ(world.staticModelInsts[2].groundLighting[0], 0);
  // The first crate and the plain model fall to the sun, the second crate to light 3.
  EXPECT_EQ(world.primaryLightLists[1].staticModelCount, 2);
  EXPECT_EQ(world.primaryLightLists[3].staticModelCount, 1);

  // Version 14 counts lights from 0 in the map.
  gfx_world_t old{};
  old.primaryLightCount = 5;
  old.sunPrimaryLightIndex = 1;
  old.primaryLightLists.resize(5);
  rwLoad.version = 14;
  R_LoadEntities(&old, "{ \"classname\" \"misc_model\" \"model\" \"crate\" \"origin\" \"0 0 0\" \"gndLt\" \"FF8040FF03\" }");
  // The same pair 03 that gave light 3 above is moved up by one to 4, still below the count of 5.
  EXPECT_EQ(old.staticModelDrawInsts[0].primaryLightIndex, 4);
}

TEST_F(StaticModels, BadEntities) {
  const struct {
    // Messages are compared whole, so the trailing newline that only some of them have counts too.
    const char *text, *error;
  } cases[] = {
      {"{ \"classname\" \"misc_model\" \"model\" \"crate\" \"origin\" \"0 0 0\" \"gndLt\" \"FF80\" }",
       "R_Vec4ForKeyHex: invalid value\n"},
      {"{ \"classname\" \"misc_model\" \"origin\" \"1 2 3\" }",
       "R_CheckValidStaticModel: no model specified in misc_model at (1 2 3)"},
      {"{ \"classname\" \"misc_model\" \"model\" \"crate\" }", "R_CheckValidStaticModel: no origin specified"},
      {"{ \"origin\" \"1 2 3\" }", "R_LoadEntities: entity without a classname\n"},
      {"{ \"classname\" \"misc_model\" \"model\" \"crate\" \"origin\" \"0 0 0\" \"gndLt\" \"FF8040FF09\" }",
       "LoadMap: lump 39 (entities): misc_model at (0 0 0) names primary light 9 of 5"},
  };
  for (const auto &c : cases) EXPECT_EQ(Error([&] { R_LoadEntities(&world, c.text); }), c.error) << c.text;
  std::string many = "{ \"classname\" \"x\"";
  // With the classname this makes 65 pairs, one more than the 64 that fit.
  for (int i = 0; i < 64; ++i) many += " \"k" + std::to_string(i) + "\" \"v\"";
  many += " }";
  EXPECT_EQ(Error([&] { R_LoadEntities(&world, many); }), "R_LoadEntities: MAX_SPAWN_VARS (64) reached\n");
}

TEST_F(StaticModels, UnloadableModelTakesTheDefault) {
  PrintCapture capture;
  R_LoadEntities(&world, "{ \"classname\" \"misc_model\" \"model\" \"missing\" \"origin\" \"1 2 3\" }");
  ASSERT_EQ(world.staticModelDrawInsts.size(), 1u);
  EXPECT_STREQ(world.staticModelDrawInsts[0].model->name, "default_static_model");
  EXPECT_NE(capture.Text().find("bad static model 'missing' at (1 2 3)\n"), std::string::npos) << capture.Text();
  // With the fallback itself gone, a missing model stops the load instead of printing a warning.
  models.Remove("default_static_model");
  EXPECT_EQ(Error([&] { R_LoadEntities(&world, "{ \"classname\" \"misc_model\" \"model\" \"missing\" \"origin\" \"1 2 3\" }"); }),
            "R_CheckValidStaticModel: could not find xmodel 'default_static_model'");
}

// Two cells split by the plane x = 0 (cell 0 in front), each a single leaf node without surfaces.
class CellPlacement : public ::testing::Test {
 protected:
  void SetUp() override {
    plane.normal[0] = 1;
    plane.dist = 0;
    // Derived from the normal, so it has to follow the assignments above.
    SetPlaneSignbits(&plane);
    // The world only points at the fixture's plane, which must live as long as the world is used.
    world.planes = &plane;
    world.planeCount = 1;
    world.cells.resize(2);
    for (gfx_world_cell_t &c : world.cells) {
      c.aabbTree.resize(1);
      c.aabbTreeCount = 1;
    }
    // One inner node of two words, then a word per leaf holding its cell number plus one: 1 is
    // cell 0 in front, 2 is cell 1 behind.
    world.cellTree = {3, 3, 1, 2};
    world.reflectionProbes.resize(1);
  }
  // Adds a cube with its low corner at (x, y, 0). Both arrays grow together because one index
  // names the same model in each.
  void AddModel(float x, float y, float size = 2) {
    gfx_static_model_inst_t inst{};
    inst.mins[0] = x, inst.mins[1] = y, inst.mins[2] = 0;
    inst.maxs[0] = x + size, inst.maxs[1] = y + size, inst.maxs[2] = size;
    world.staticModelInsts.push_back(inst);
    world.staticModelDrawInsts.push_back({});
  }
  cplane_t plane{};
  gfx_world_t world{};
};

TEST_F(CellPlacement, AModelAcrossTheBoundaryIsInBothTrees) {
  // Spans x from -10 to 10, while the next model covers 50 to 52 and stays in front.
  AddModel(-10, 0, 20);
  AddModel(50, 0);
  R_PlaceStaticModels(&world);
  EXPECT_EQ(world.cells[0].aabbTree[0].staticModelIndexes, (std::vector<uint16_t>{0, 1}));
  EXPECT_EQ(world.cells[1].aabbTree[0].staticModelIndexes, (std::vector<uint16_t>{0}));
  const float front[3] = {5, 0, 0}, back[3] = {-5, 0, 0};
  EXPECT_EQ(R_CellForPointInWorld(world, front), 0);
  EXPECT_EQ(R_CellForPointInWorld(world, back), 1);
}

TEST_F(CellPlacement, CrowdedLeavesSplitIntoQuadrants) {
  for (int i = 0; i < 7; ++i) AddModel(10.0f + i, 10);
  R_PlaceStaticModels(&world);
  EXPECT_EQ(world.cells[0].aabbTreeCount, 1) << "seven models stay in their leaf";
  EXPECT_EQ(world.cells[0].aabbTree[0].staticModelCount, 7);

  world.staticModelInsts.clear();
  world.staticModelDrawInsts.clear();
  // The first placement left its indexes in the trees, so they go back to a single empty root
  // before placing again.
  for (gfx_world_cell_t &c : world.cells) c.aabbTree.assign(1, gfx_aabb_tree_t{});
  for (int i = 0; i < 4; ++i) AddModel(10.0f + i, 10);
  // The two groups lie at opposite corners. The other two quadrants hold nothing and get no child,
  // hence two children and a tree of three nodes.
  for (int i = 0; i < 4; ++i) AddModel(100.0f + i, 100);
  R_PlaceStaticModels(&world);
  const std::vector<gfx_aabb_tree_t> &tree = world.cells[0].aabbTree;
  ASSERT_EQ(world.cells[0].aabbTreeCount, 3);
  EXPECT_EQ(tree[0].childCount, 2);
  EXPECT_EQ(tree[0].staticModelCount, 8);
  EXPECT_EQ(tree[0].childrenOffset, 1);
  EXPECT_EQ(tree[1].staticModelIndexes, (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(tree[2].staticModelIndexes, (std::vector<uint16_t>{4, 5, 6, 7}));
  EXPECT_FLOAT_EQ(tree[2].mins[0], 100.0f) << "a child without surfaces takes its models' bounds";
}

// Boxes across every one of 16,384 cells, each a leaf of a balanced cell tree: every model is in
// every cell's tree, in model order. The cells a box reached were searched for each leaf again,
// which took the leaves times the cells for every model (about 20 seconds for these).
TEST_F(CellPlacement, BoxesAcrossManyCellsReachEachOnce) {
  constexpr int kCells = 16384;
  std::vector<r_bsp_node_t> nodes(kCells - 1);
  std::vector<int16_t> leafCells(kCells);
  for (int n = 0; n < kCells - 1; ++n) {
    nodes[n].plane = 0;
    for (int side = 0; side < 2; ++side) {
      const int child = 2 * n + 1 + side;
      // Nodes are numbered as in a binary heap, and numbers from kCells - 1 up are leaves, stored
      // as -1 minus the leaf number. Node 8191 has children 16383 and 16384, which are leaves 0
      // and 1, stored as -1 and -2.
      nodes[n].children[side] = child < kCells - 1 ? child : -1 - (child - (kCells - 1));
    }
  }
  for (int i = 0; i < kCells; ++i) leafCells[i] = static_cast<int16_t>(i);
  world.cells.resize(kCells);
  for (gfx_world_cell_t &c : world.cells) {
    c.aabbTree.resize(1);
    c.aabbTreeCount = 1;
  }
  world.cellTree = R_EncodeCellTree(nodes, leafCells, kCells, 1);
  // Every node uses the plane x = 0 and each box runs from -1e6 to 1e6, so both sides are taken at
  // every node.
  for (int i = 0; i < 1024; ++i) AddModel(-1e6f, -1e6f, 2e6f);
  R_PlaceStaticModels(&world);
  std::vector<uint16_t> all(1024);
  for (int i = 0; i < 1024; ++i) all[i] = static_cast<uint16_t>(i);
  // Stops at the first wrong cell, as each failure prints lists of 1024 indexes.
  for (int c = 0; c < kCells; ++c) ASSERT_EQ(world.cells[c].aabbTree[0].staticModelIndexes, all) << c;
}

// Boxes across a balanced cell tree of 16,384 leaves, every other one outside the cells: each box
// reads the whole tree. The walks are held to 2^28 words in all, as 65535 such models read two
// billion and held the load for many seconds; 8192 read the most.
TEST_F(CellPlacement, TheModelsWalksThroughTheCellTreeAreHeld) {
  constexpr int kLeaves = 16384;
  std::vector<r_bsp_node_t> nodes(kLeaves - 1);
  std::vector<int16_t> leafCells(kLeaves);
  for (int n = 0; n < kLeaves - 1; ++n) {
    nodes[n].plane = 0;
    for (int side = 0; side < 2; ++side) {
      const int child = 2 * n + 1 + side;
      nodes[n].children[side] = child < kLeaves - 1 ? child : -1 - (child - (kLeaves - 1));
    }
  }
  // Even leaves all lead to cell 0 and odd ones to no cell, so cell 1 is never reached.
  for (int i = 0; i < kLeaves; ++i) leafCells[i] = static_cast<int16_t>(i % 2 ? -1 : 0);
  world.cellTree = R_EncodeCellTree(nodes, leafCells, 2, 1);
  // Two words for each of the 16383 inner nodes and one for each of the 16384 leaves: 49150.
  ASSERT_EQ(world.cellTree.size(), 3u * (kLeaves - 1) + 1);
  // A walk visits 16383 + 16384 = 32767 nodes, so 8192 walks make 268427264, just within the limit
  // of 268435456. One more model would pass it.
  for (int i = 0; i < 8192; ++i) AddModel(-1e6f, -1e6f, 2e6f);
  R_PlaceStaticModels(&world);
  // Each box reaches cell 0 through 8192 different leaves but is listed there once.
  EXPECT_EQ(world.cells[0].aabbTree[0].staticModelCount, 8192);
  EXPECT_EQ(world.cells[1].aabbTree[0].staticModelCount, 0);
  // Tops the models up to 65535, whose indexes still fit in 16 bits.
  for (int i = 8192; i < 65535; ++i) AddModel(-1e6f, -1e6f, 2e6f);
  for (gfx_world_cell_t &c : world.cells) c.aabbTree.assign(1, gfx_aabb_tree_t{});
  EXPECT_EQ(Error([&] { R_PlaceStaticModels(&world); }),
            "LoadMap: lump 39 (entities): the static models reach more than 268435456 nodes of the cell tree");
}

}  // namespace
