// Terrain traces on the room map's patches: point traces single- and double-sided, capsule faces,
// edges with their walkable bits, start-solid, the border walls, the stamps that test a partition
// once per trace, the line tests over items, and walk stacks deeper than the fixed one.
#include <climits>
#include <cmath>
#include <cstring>

#include "cm_map_load.h"
#include "cm_query_fixture.h"
#include "collision/cm_trace_local.h"
#include "universal/universal_public.h"

namespace cmq {
namespace {

class TerrainTrace : public QueryTest {
 protected:
  void SetUp() override { Load(Room(), "cmq_terrain"); }
  void TearDown() override {
    Dvar_SetBoolByName("doublesided_raycasts", false);
    QueryTest::TearDown();
  }
};

TEST_F(TerrainTrace, PointTracesSingleAndDoubleSided) {
  struct Case {
    const char *what;
    float start[3], end[3];
    bool doubleSided;
    float fraction, normalZ;
    int surfaceFlags;
  } cases[] = {
      // No pull-back for points on terrain: the hit lies on the face.
      {"from above", {-850, 560, 200}, {-850, 560, 0}, false, 0.5f, 1, 0x40},
      {"from below", {-850, 560, 60}, {-850, 560, 150}, false, 1.0f, 0, 0},
      {"from below, double-sided", {-850, 560, 60}, {-850, 560, 150}, true, 40.0f / 90, -1, 0x40},
      {"from above, double-sided", {-850, 560, 200}, {-850, 560, 0}, true, 0.5f, 1, 0x40},
      // A material with contents 0x20 keeps the single-sided test.
      {"water from below, double-sided", {-570, 540, 20}, {-570, 540, 80}, true, 1.0f, 0, 0},
      {"water from above, double-sided", {-570, 540, 80}, {-570, 540, 20}, true, 0.5f, 1, 0x80},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Dvar_SetBoolByName("doublesided_raycasts", c.doubleSided);
    const trace_t t = Point(c.start, c.end);
    EXPECT_FLOAT_EQ(t.fraction, c.fraction);
    EXPECT_EQ(t.surfaceFlags, c.surfaceFlags);
    if (c.fraction < 1.0f) {
      EXPECT_FLOAT_EQ(t.normal[2], c.normalZ);
      ASSERT_NE(t.material, nullptr);
      EXPECT_EQ(t.material, &cm.materials[c.surfaceFlags == 0x80 ? MAT_WATER : MAT_GRASS]);
      EXPECT_EQ(t.contents, c.surfaceFlags == 0x80 ? CONTENTS_WATER : CONTENTS_SOLID);
      EXPECT_EQ(t.startsolid, 0);
    }
  }
}

TEST_F(TerrainTrace, CapsuleFacesEdgesAndWalkable) {
  // A sphere sinking slightly as it moves onto the rim (x -896, z 100) from 2 below: it first
  // touches the edge (radius 8 + 0.125) at rimT, from below, so the normal points down.
  const float d0[2] = {-54, -2}, dd[2] = {100, -4}, u = 8.125f;
  const float qa = dd[0] * dd[0] + dd[1] * dd[1], qb = d0[0] * dd[0] + d0[1] * dd[1];
  const float qc = d0[0] * d0[0] + d0[1] * d0[1] - u * u;
  const float rimT = (-qb - std::sqrt(qb * qb - qa * qc)) / qa;
  const float rimN[2] = {(d0[0] + rimT * dd[0]) / u, (d0[1] + rimT * dd[1]) / u};
  const float steepN[3] = {-2 / std::sqrt(5.0f), 0, 1 / std::sqrt(5.0f)};
  struct Case {
    const char *what;
    float start[3], end[3];
    const float *mins, *maxs;
    float fraction;  // < 0: only below 1
    float normal[3];
    int walkable, startsolid;
  } cases[] = {
      {"cube onto the flat face",
       {-850, 560, 200},
       {-850, 560, 50},
       kCubeMins,
       kCubeMaxs,
       (200 - 108.125f) / 150,
       {0, 0, 1},
       1,
       0},
      // The face hit leaves walkable to the final rule: the steep normal is not walkable.
      {"cube onto the steep face",
       {-864, -864, 200},
       {-864, -864, 40},
       kCubeMins,
       kCubeMaxs,
       -1,
       {steepN[0], steepN[1], steepN[2]},
       0,
       0},
      // The edge's walkable bit decides, even for a normal pointing down.
      {"cube into the flat patch's walkable rim",
       {-950, 560, 98},
       {-850, 560, 94},
       kCubeMins,
       kCubeMaxs,
       rimT,
       {rimN[0], 0, rimN[1]},
       1,
       0},
      // Start-solid keeps the final walkable rule away.
      {"cube already cutting the face", {-850, 560, 104}, {-850, 560, 50}, kCubeMins, kCubeMaxs, 0.0f, {0, 0, 1}, 0, 1},
      // The border wall stops the capsule 0.125 short.
      {"player against the border wall",
       {-950, 560, 54},
       {-850, 560, 54},
       kPlayerMins,
       kPlayerMaxs,
       (54 - 15.125f) / 100,
       {-1, 0, 0},
       0,
       0},
      // No cylinder: the same move under the rim meets no wall and no face.
      {"cube under the rim", {-950, 560, 90}, {-850, 560, 89}, kCubeMins, kCubeMaxs, 1.0f, {0, 0, 0}, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const trace_t t = Box(c.start, c.end, c.mins, c.maxs);
    if (c.fraction < 0) {
      EXPECT_GT(t.fraction, 0.0f);
      EXPECT_LT(t.fraction, 1.0f);
    } else {
      EXPECT_NEAR(t.fraction, c.fraction, 2e-5f);
    }
    if (t.fraction < 1.0f) {
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.normal[i], c.normal[i], 2e-4f) << i;
      EXPECT_EQ(t.surfaceFlags, 0x40);
    }
    EXPECT_EQ(t.walkable, c.walkable);
    EXPECT_EQ(t.startsolid, c.startsolid);
  }
  // The wall stop leaves the box's face 0.125 from the patch's outline.
  const float start[3] = {-950, 560, 54}, end[3] = {-850, 560, 54};
  const trace_t t = Box(start, end, kPlayerMins, kPlayerMaxs);
  EXPECT_NEAR(start[0] + t.fraction * 100 + 15, FLAT_X - 0.125f, 1e-3f);
}

// The leaf tree (no children) of a patch that holds the point.
const col_aabb_tree_t *LeafTreeAt(float x, float y) {
  for (int i = 0; i < cm.numAabbTrees; ++i) {
    const col_aabb_tree_t &t = cm.aabbTrees[i];
    if (!t.childCount && std::fabs(x - t.origin[0]) < t.halfSize[0] && std::fabs(y - t.origin[1]) < t.halfSize[1])
      return &t;
  }
  return nullptr;
}

TEST_F(TerrainTrace, PartitionTestedOncePerTrace) {
  const col_aabb_tree_t *tree = LeafTreeAt(-850, 560);
  ASSERT_NE(tree, nullptr);
  const col_partition_t *partition = &cm.partitions[tree->firstChildOrPartition];
  const col_material_t *material = &cm.materials[tree->materialIndex];
  const float start[3] = {-850, 560, 200}, end[3] = {-850, 560, 0};
  trace_work_t w;
  CM_FillPointTraceWork(&w, start, end, -1);
  trace_t t = Clear();
  CM_TraceThroughPartition(&w, partition, material, &t);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  // Reached again within the same trace (another leaf, another tree): skipped.
  t = Clear();
  CM_TraceThroughPartition(&w, partition, material, &t);
  EXPECT_EQ(t.fraction, 1.0f);
  // A new trace tests it again.
  CM_FillPointTraceWork(&w, start, end, -1);
  CM_TraceThroughPartition(&w, partition, material, &t);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
}

// The count each trace raises reaches the int's end on a long run: the next trace counts from 1
// again with the stamps cleared, and tests every partition once as any trace does.
TEST_F(TerrainTrace, TraceCountPastTheIntsEndStartsAgain) {
  const float start[3] = {-850, 560, 200}, end[3] = {-850, 560, 0};
  const float fresh = Point(start, end).fraction;
  EXPECT_FLOAT_EQ(fresh, 0.5f);
  trace_thread_info_t *info = CM_GetTraceThreadInfo();
  ASSERT_NE(info, nullptr);
  info->checkCount = INT_MAX - 1;
  EXPECT_EQ(Point(start, end).fraction, fresh);  // stamps this partition with INT_MAX
  EXPECT_EQ(Point(start, end).fraction, fresh);
  EXPECT_EQ(info->checkCount, 1);
  for (int i = 0; i < cm.numPartitions; ++i) EXPECT_LE(info->partitionStamps[i].load(), 1) << "partition " << i;
  EXPECT_EQ(Point(start, end).fraction, fresh);
}

TEST_F(TerrainTrace, ItemsAndRayTriangles) {
  const col_aabb_tree_t *tree = LeafTreeAt(-850, 560);
  ASSERT_NE(tree, nullptr);
  const col_partition_t *partition = &cm.partitions[tree->firstChildOrPartition];
  const cm_collision_item_t items[] = {{0, tree}};
  const float start[3] = {-850, 560, 200}, end[3] = {-850, 560, 0};

  // A line through the items names the triangle after the brushes.
  trace_t t = Clear();
  int hitIndex = 0;
  CM_TraceLineThroughItems(start, end, &t, 1, items, &hitIndex);
  EXPECT_FLOAT_EQ(t.fraction, 0.5f);
  EXPECT_GE(hitIndex, cm.numBrushes + partition->firstTri);
  EXPECT_LT(hitIndex, cm.numBrushes + partition->firstTri + partition->triCount);
  EXPECT_EQ(t.surfaceFlags, 0x40);
  EXPECT_FLOAT_EQ(t.normal[2], 1.0f);

  // The box trace over the same item list: the tree's material is taken over.
  t = Clear();
  CM_BoxTrace(&t, start, end, kCubeMins, kCubeMaxs, 0, -1, items, 1);
  EXPECT_NEAR(t.fraction, (200 - 108.125f) / 200, 1e-5f);
  EXPECT_EQ(t.material, &cm.materials[MAT_GRASS]);
  const float inside[3] = {-850, 560, 102};
  t = Clear();
  CM_BoxTrace(&t, inside, inside, kCubeMins, kCubeMaxs, 0, -1, items, 1);
  EXPECT_EQ(t.allsolid, 1);
  EXPECT_EQ(t.surfaceFlags, 0x40);

  // The two-sided ray test from either side; a ray along the face never hits.
  const float down[3] = {0, 0, -200}, up[3] = {0, 0, 200}, along[3] = {10, 0, 0};
  const float below[3] = {-850, 560, 0}, onFace[3] = {-850, 560, 100};
  struct Case {
    const float *from, *delta;
    bool hit;
    float limit;
  } cases[] = {{start, down, true, 0.5f}, {below, up, true, 0.5f}, {onFace, along, false, 1.0f}};
  for (const Case &c : cases) {
    bool hit = false;
    float limit = 1.0f;
    for (int k = 0; k < partition->triCount; ++k)
      hit |= CM_RayTriangleIntersect(c.from, c.delta, cm.triIndices[partition->firstTri + k], &limit);
    EXPECT_EQ(hit, c.hit);
    EXPECT_FLOAT_EQ(limit, c.limit);
  }
  EXPECT_TRUE(CM_SegmentHitsItems(start, 1, items, end));
  const float besideA[3] = {-700, 560, 200}, besideB[3] = {-700, 560, 0};
  EXPECT_FALSE(CM_SegmentHitsItems(besideA, 1, items, besideB));

  // The flamethrower's sphere of radius 5 stops 5 above the face.
  float fraction = 1.0f, normal[3] = {};
  int surfaceFlags = 0;
  const float sphereDelta[3] = {0, 0, -200};
  CM_TraceSphereThroughTerrainTree(start, sphereDelta, &fraction, tree, normal, &surfaceFlags);
  EXPECT_FLOAT_EQ(fraction, 95.0f / 200);
  EXPECT_FLOAT_EQ(normal[2], 1.0f);
  EXPECT_EQ(surfaceFlags, 0x40);
  // Starting 2 behind the face, well inside a triangle: the point nearest the projection is the
  // projection itself, which the sphere already touches.
  const float behind[3] = {-874, 555, 98};
  fraction = 1.0f;
  surfaceFlags = 0;
  Vec3Clear(normal);
  CM_TraceSphereThroughTerrainTree(behind, sphereDelta, &fraction, LeafTreeAt(-874, 555), normal, &surfaceFlags);
  EXPECT_EQ(fraction, 0.0f);
  EXPECT_FLOAT_EQ(normal[2], 1.0f);
  EXPECT_EQ(surfaceFlags, 0x40);
  // Moving away from the face: nothing.
  const float away[3] = {0, 0, 200};
  fraction = 1.0f;
  CM_TraceSphereThroughTerrainTree(behind, away, &fraction, LeafTreeAt(-874, 555), normal, &surfaceFlags);
  EXPECT_EQ(fraction, 1.0f);
}

// Appends a chain of trees under the first patch's root: each link holds the next link and a leaf
// of partition 0, so a walk keeps one waiting leaf per level.
void ChainTrees(std::vector<mapwriter::BspLump> &lumps, int links) {
  mapwriter::BspLump *trees = fixtures::FindLump(lumps, 36);
  std::vector<uint8_t> &b = trees->bytes;
  const uint32_t root = 0;
  auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const std::vector<uint8_t> rootRecord(b.begin(), b.begin() + 32);
  const uint32_t first = static_cast<uint32_t>(b.size() / 32);
  put16(root * 32 + 26, 2);
  put32(root * 32 + 28, first);
  for (int j = 0; j < links; ++j) {
    const uint32_t at = first + 2 * j;
    for (int k = 0; k < 2; ++k) b.insert(b.end(), rootRecord.begin(), rootRecord.end());
    const bool last = j == links - 1;
    put16(at * 32 + 26, last ? 0 : 2);
    put32(at * 32 + 28, last ? 0 : at + 2);
    put16((at + 1) * 32 + 26, 0);
    put32((at + 1) * 32 + 28, 0);
  }
}

class TerrainStack : public QueryTest {};

TEST_F(TerrainStack, DeepTreesWalkInOrderOrAreRefused) {
  mapwriter::MapDescription d = Room();
  std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(d);
  // Tree 0 is the flat patch's root: 300 links need a stack deeper than the fixed 128.
  ChainTrees(lumps, 300);
  cmload::LoadCollision("maps/mp/cmq_deep.d3dbsp", mapwriter::AssembleBsp(31, lumps));
  ASSERT_GT(cm.numAabbTrees, 600);
  // Partition 0 (cell 0 of the flat patch) is reached through the chain.
  const float start[3] = {-880, 520, 200}, end[3] = {-880, 520, 0};
  EXPECT_FLOAT_EQ(Point(start, end).fraction, 0.5f);
  CM_Unload();
  Com_CleanupBsp();

  lumps = mapwriter::BuildLumps(d);
  ChainTrees(lumps, 70000);
  const std::string error =
      DropError([&] { cmload::LoadCollision("maps/mp/cmq_deeper.d3dbsp", mapwriter::AssembleBsp(31, lumps)); });
  EXPECT_NE(error.find("walk stack"), std::string::npos) << error;
  EXPECT_EQ(cm.inUse, 0);
}

// The load error of a map whose lumps were changed, or "<none>".
std::string LoadError(std::vector<mapwriter::BspLump> &lumps, const std::string &name) {
  const std::string path = "maps/mp/" + name + ".d3dbsp";
  const std::string error = DropError([&] { cmload::LoadCollision(path, mapwriter::AssembleBsp(31, lumps)); });
  EXPECT_EQ(cm.inUse, error == "<none>" ? 1 : 0);
  CM_Unload();
  Com_CleanupBsp();
  return error;
}

TEST_F(TerrainStack, WalksThatWouldNotEndAreRefused) {
  const mapwriter::MapDescription d = Room();
  // Trees sharing children so that each tree leads to the next two: the walk would visit a
  // Fibonacci number of trees.
  std::vector<mapwriter::BspLump> lumps = mapwriter::BuildLumps(d);
  std::vector<uint8_t> &b = fixtures::FindLump(lumps, 36)->bytes;
  const std::vector<uint8_t> rootRecord(b.begin(), b.begin() + 32);
  auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); };
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
  };
  const uint32_t first = static_cast<uint32_t>(b.size() / 32);
  const int links = 60;
  put16(26, 2);
  put32(28, first);
  for (int j = 0; j < links + 2; ++j) {
    b.insert(b.end(), rootRecord.begin(), rootRecord.end());
    const size_t at = (first + j) * 32;
    put16(at + 26, j < links ? 2 : 0);
    put32(at + 28, j < links ? first + j + 1 : 0);
  }
  std::string error = LoadError(lumps, "cmq_shared_trees");
  EXPECT_NE(error.find("lump 36: tree"), std::string::npos) << error;
  EXPECT_NE(error.find("leads to more than"), std::string::npos) << error;

  // A BSP node shared by both sides of the root: every descent through it would repeat.
  lumps = mapwriter::BuildLumps(d);
  std::vector<uint8_t> &nodes = fixtures::FindLump(lumps, 27)->bytes;
  ASSERT_GE(nodes.size(), 72u);
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < 4; ++i) nodes[4 + 4 * side + i] = i == 0 ? 1 : 0;  // root's children: node 1, node 1
  error = LoadError(lumps, "cmq_node_shared");
  EXPECT_NE(error.find("lump 27: node 1 is reached twice"), std::string::npos) << error;
  // Unchanged, the same map loads.
  lumps = mapwriter::BuildLumps(d);
  EXPECT_EQ(LoadError(lumps, "cmq_good"), "<none>");
}

}  // namespace
}  // namespace cmq
