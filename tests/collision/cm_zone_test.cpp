// A collision map written to a zone from a world loaded from its map file loads back into the same
// model: every array, every pointer into the arrays, the box hull and the model-level queries.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "cm_map_load.h"
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "fixtures/db_fixture.h"
#include "fixtures/map_fixture.h"
#include "xanim/xanim_public.h"
#include "zonewriter/zone_writer_map.h"

namespace {

// Gives a pointer as text that can be compared between two loads, whose addresses differ. A
// pointer inside the array becomes its index. One past the end, or any non-null pointer when the
// array is empty, becomes "own".
template <typename T>
std::string IndexIn(const T *p, const T *base, size_t count) {
  if (!p) return "null";
  if (base && p >= base && p < base + count) return std::to_string(p - base);
  return "own";
}

// Each number gets a leading space, so callers write a label first and no separator. The stream's
// default precision applies: six significant digits, so differences smaller than that do not show
// in the text.
void Floats(std::ostringstream &out, const float *v, int n) {
  for (int i = 0; i < n; ++i) out << ' ' << v[i];
}

// The model as text, one line per record; pointers as indices into the arrays they address.
std::vector<std::string> Dump() {
  std::vector<std::string> lines;
  std::ostringstream out;
  // Ends a record: stores the text gathered so far and empties the stream. A record that skips
  // this call would run into the next one and shift every later line that ExpectSame compares.
  const auto line = [&] {
    lines.push_back(out.str());
    out.str("");
  };
  // The counts come first because they bound the loops below. When two models differ in size, this
  // line shows which array is to blame.
  out << "counts " << cm.numPlanes << ' ' << cm.numStaticModels << ' ' << cm.numMaterials << ' ' << cm.numBrushSides
      << ' ' << cm.numBrushEdges << ' ' << cm.numNodes << ' ' << cm.numLeafs << ' ' << cm.numLeafBrushNodes << ' '
      << cm.numLeafBrushes << ' ' << cm.numLeafSurfaces << ' ' << cm.numVerts << ' ' << cm.numBrushVerts << ' '
      << cm.numPartitionIndices << ' ' << cm.numTris << ' ' << cm.numBorders << ' ' << cm.numPartitions << ' '
      << cm.numAabbTrees << ' ' << cm.numSubmodels << ' ' << cm.numBrushes << ' ' << cm.numClusters << ' '
      << cm.clusterBytes << ' ' << cm.hasVisibility;
  line();
  for (uint32_t i = 0; i < cm.numPlanes; ++i) {
    out << "plane";
    Floats(out, cm.planes[i].normal, 3);
    out << ' ' << cm.planes[i].dist << ' ' << int{cm.planes[i].type} << ' ' << int{cm.planes[i].signBits};
    line();
  }
  // Starts at -1 because the material pointer has one more record in front of its first element,
  // and that record must survive the zone too. The index is signed and 64 bits wide so that -1
  // compares as less than the unsigned count.
  for (int64_t i = -1; i < static_cast<int64_t>(cm.numMaterials); ++i) {
    out << "material " << cm.materials[i].name << ' ' << cm.materials[i].surfaceFlags << ' '
        << cm.materials[i].contents;
    line();
  }
  // The plane is printed as an index into cm.planes. A side whose plane was loaded as a separate
  // copy would read "own" and differ from the disk model, even with equal plane values.
  for (uint32_t i = 0; i < cm.numBrushSides; ++i) {
    const col_brush_side_t &s = cm.brushSides[i];
    out << "side " << IndexIn(s.plane, cm.planes, cm.numPlanes) << ' ' << s.materialNum << ' '
        << s.firstAdjacentSideOffset << ' ' << int{s.edgeCount};
    line();
  }
  out << "edges";
  for (uint32_t i = 0; i < cm.numBrushEdges; ++i) out << ' ' << int{cm.brushEdges[i]};
  line();
  for (uint32_t i = 0; i < cm.numNodes; ++i) {
    out << "node " << IndexIn(cm.nodes[i].plane, cm.planes, cm.numPlanes) << ' ' << cm.nodes[i].children[0] << ' '
        << cm.nodes[i].children[1];
    line();
  }
  // Appends a leaf without ending the line, since both the leaf array and the submodels, the box's
  // included, use it inside their own records.
  const auto leaf = [&](const col_leaf_t &l) {
    out << " leaf " << l.firstCollAabbIndex << ' ' << l.collAabbCount << ' ' << l.brushContents << ' '
        << l.terrainContents;
    Floats(out, l.mins, 3);
    Floats(out, l.maxs, 3);
    out << ' ' << l.leafBrushNode << ' ' << l.cluster;
  };
  for (uint32_t i = 0; i < cm.numLeafs; ++i) {
    leaf(cm.leafs[i]);
    line();
  }
  for (uint32_t i = 0; i < cm.numLeafBrushNodes; ++i) {
    const col_leaf_brush_node_t &n = cm.leafBrushNodes[i];
    out << "brushnode " << int{n.axis} << ' ' << n.leafBrushCount << ' ' << n.contents;
    // The sign of the count decides which part of data is meaningful: above zero it is a list of
    // brush numbers, otherwise a split with two child offsets. Reading the other part would print
    // unrelated bytes. The list is printed by content, so the text does not tell which array it
    // points into.
    if (n.leafBrushCount > 0) {
      if (!n.data.leaf.brushes) out << " null";
      else
        for (int k = 0; k < n.leafBrushCount; ++k) out << ' ' << n.data.leaf.brushes[k];
    } else {
      out << ' ' << n.data.children.dist << ' ' << n.data.children.range << ' ' << n.data.children.childOffset[0] << ' '
          << n.data.children.childOffset[1];
    }
    line();
  }
  out << "leafbrushes";
  for (uint32_t i = 0; i < cm.numLeafBrushes; ++i) out << ' ' << cm.leafBrushes[i];
  line();
  out << "leafsurfaces";
  for (uint32_t i = 0; i < cm.numLeafSurfaces; ++i) out << ' ' << cm.leafSurfaces[i];
  line();
  out << "verts";
  for (uint32_t i = 0; i < cm.numVerts; ++i) Floats(out, cm.verts[i], 3);
  line();
  out << "brushverts";
  for (uint32_t i = 0; i < cm.numBrushVerts; ++i) Floats(out, cm.brushVerts[i], 3);
  line();
  out << "partitionindices";
  for (uint32_t i = 0; i < cm.numPartitionIndices; ++i) out << ' ' << cm.partitionIndices[i];
  line();
  out << "tris";
  // Triangle i owns the three walkable bits 3 * i to 3 * i + 2, lowest bit of a byte first. Edge 1
  // of triangle 3 is bit 10, which is bit 2 of byte 1.
  for (int i = 0; i < cm.numTris; ++i)
    for (int k = 0; k < 3; ++k)
      out << ' ' << cm.triIndices[i][k] << ':' << ((cm.triEdgeWalkable[(3 * i + k) >> 3] >> ((3 * i + k) & 7)) & 1);
  line();
  for (int i = 0; i < cm.numBorders; ++i) {
    out << "border";
    // Reads seven floats in a row starting at distEq, so it relies on the border record being made
    // of floats that follow one another without gaps. A field added to the record needs a new
    // count here.
    Floats(out, &cm.borders[i].distEq[0], 7);
    line();
  }
  for (int i = 0; i < cm.numPartitions; ++i) {
    const col_partition_t &p = cm.partitions[i];
    // The borders pointer is printed as an index, while firstTri and firstPartitionIndex are
    // indices already and need no translation.
    out << "partition " << int{p.triCount} << ' ' << int{p.borderCount} << ' ' << p.firstTri << ' '
        << p.numPartitionIndices << ' ' << p.firstPartitionIndex << ' '
        << IndexIn(p.borders, cm.borders, static_cast<size_t>(cm.numBorders));
    line();
  }
  for (int i = 0; i < cm.numAabbTrees; ++i) {
    const col_aabb_tree_t &t = cm.aabbTrees[i];
    out << "tree";
    Floats(out, t.origin, 3);
    out << ' ' << t.materialIndex << ' ' << t.childCount;
    Floats(out, t.halfSize, 3);
    out << ' ' << t.firstChildOrPartition;
    line();
  }
  const auto submodel = [&](const col_submodel_t &s) {
    Floats(out, s.mins, 3);
    Floats(out, s.maxs, 3);
    out << ' ' << s.radius;
    leaf(s.leaf);
  };
  for (uint32_t i = 0; i < cm.numSubmodels; ++i) {
    out << "submodel";
    submodel(cm.submodels[i]);
    line();
  }
  for (uint32_t i = 0; i <= cm.numBrushes; ++i) {  // the spare box-hull brush too
    const col_brush_t &b = cm.brushes[i];
    out << "brush";
    Floats(out, b.mins, 3);
    out << ' ' << b.contents;
    Floats(out, b.maxs, 3);
    out << ' ' << b.numSides << ' ' << IndexIn(b.sides, cm.brushSides, cm.numBrushSides);
    for (auto &side : b.axialMaterialNum)
      for (int16_t m : side) out << ' ' << m;
    out << ' ' << IndexIn(b.baseAdjacentSide, cm.brushEdges, cm.numBrushEdges);
    for (auto &side : b.firstAdjacentSideOffsets)
      for (int16_t o : side) out << ' ' << o;
    for (auto &side : b.edgeCount)
      for (uint8_t e : side) out << ' ' << int{e};
    out << ' ' << b.numVerts << ' ' << IndexIn(b.verts, cm.brushVerts, cm.numBrushVerts);
    line();
  }
  // The box brush has to be the spare brush behind the last counted one, not a copy of it. The
  // comparison prints 1 or 0, which stays the same wherever the arrays were allocated.
  out << "box " << (cm.boxBrush == &cm.brushes[cm.numBrushes]);
  submodel(cm.boxModel);
  line();
  out << "visibility";
  // The table has one row of clusterBytes bytes per cluster. If either number is zero the loop
  // reads nothing, so the pointer is not touched.
  for (int i = 0; i < cm.numClusters * cm.clusterBytes; ++i) out << ' ' << int{cm.visibility[i]};
  line();
  for (uint32_t i = 0; i < cm.numStaticModels; ++i) {
    const col_static_model_t &s = cm.staticModels[i];
    // The model is identified by its name here, because its address says nothing about the
    // contents. StaticModelsKeepTheirPlacementAndModel compares the pointer itself.
    out << "static " << s.nextInAreaNode << ' ' << (s.model ? s.model->name : "null");
    Floats(out, s.origin, 3);
    Floats(out, &s.invScaledAxis[0][0], 9);
    Floats(out, s.absMins, 3);
    Floats(out, s.absMaxs, 3);
    line();
  }
  // The string is built with its stored length rather than up to the first zero, so a wrong
  // numEntityChars or a terminator counted on one side shows up as a difference.
  out << "ents " << (cm.mapEnts ? std::string(cm.mapEnts->entityString, cm.mapEnts->numEntityChars) : "none");
  line();
  // The model-level queries over every handle, the box's included.
  float mins[3], maxs[3];
  const float origin[3] = {0, 0, 0}, point[3] = {150, 150, 10};
  // The box handle has to stay last: the loop leaves its bounds in mins and maxs, and the
  // temporary box below is made from them.
  for (int handle : {0, 1, 2, 3, BOX_MODEL_HANDLE}) {
    CM_ModelBounds(handle, mins, maxs);
    out << "query " << handle;
    Floats(out, mins, 3);
    Floats(out, maxs, 3);
    out << ' ' << CM_ModelSurfaceFlags(handle) << ' ' << CM_PointInBrushModel(handle, origin, point);
    line();
  }
  // Done after the arrays and the plain queries, so what it sets up for the box cannot leak into
  // the lines above. The point tested next is the box's own minimum corner, which lies exactly on
  // its surface.
  CM_TempBoxModel(mins, maxs, 5);
  out << "tempbox " << CM_PointInBrushModel(BOX_MODEL_HANDLE, origin, mins);
  line();
  // Runs one past the valid clusters at both ends, so the answers for -1 and numClusters are
  // compared as well. A null row prints as its label alone.
  for (int cluster = -1; cluster <= cm.numClusters; ++cluster) {
    const uint8_t *row = CM_ClusterVisibility(cluster);
    out << "row " << cluster;
    for (int k = 0; row && k < cm.clusterBytes; ++k) out << ' ' << int{row[k]};
    line();
  }
  return lines;
}

// Compares a map loaded from disk with the same map loaded from a zone. A test calls RoundTrip,
// then ExpectSame, then makes its own checks on cm, which by then is the zone's model. It calls
// UnloadDirect last, because those checks read memory that belongs to the zone.
class CollisionZone : public DatabaseTest {
 protected:
  void SetUp() override {
    DatabaseTest::SetUp();
    // Registered only when absent, since another test in the same process may have done so
    // already. It is off, so maps are read from their files.
    if (!Dvar_FindVar("useFastFile")) Dvar_RegisterBool("useFastFile", false, DVAR_INIT, "Load from fast files");
  }
  void TearDown() override {
    // The map goes before the database is torn down in the base class, as cm may still refer to a
    // zone's data when a test stopped early.
    CM_Unload();
    Com_CleanupBsp();
    DatabaseTest::TearDown();
  }

  // A zone holding the loaded collision map.
  static std::vector<uint8_t> LoadedMapZone() {
    // Serialises the global cm, so it must run while the map is still loaded. The returned bytes
    // stand on their own and outlive CM_Unload.
    zonewriter::ZoneWriter w;
    w.AddScriptString("");
    w.AddAsset(ASSET_TYPE_COL_MAP_MP, [](zonewriter::StreamWriter &s) { zonewriter::WriteColMap(s, cm); });
    return w.Build();
  }
  // Loads the map from disk, writes its zone, and loads that: both models as text.
  void RoundTrip(const mapwriter::MapDescription &desc, const std::string &path) {
    cmload::LoadCollision(path, mapwriter::BuildMap(desc));
    fromDisk = Dump();
    // The order matters: the zone is built while cm still holds the disk model, and that model is
    // dropped before the zone loads, so the second dump cannot be reading leftovers of the first.
    const std::vector<uint8_t> zone = LoadedMapZone();
    CM_Unload();
    Com_CleanupBsp();
    // A failed assertion leaves this helper but not the calling test. fromZone is then still
    // empty, and ExpectSame fails on the line counts.
    ASSERT_EQ(LoadDirect(zone), "");
    // The zone load alone does not make the thread records. They are made here, before Dump runs
    // its queries on the model.
    CM_InitThreadData();
    fromZone = Dump();
  }
  void ExpectSame() {
    // Must stop on unequal sizes, or the loop would index past the shorter dump. The line number
    // in a failure counts Dump's records from 0, where 0 is the counts line.
    ASSERT_EQ(fromDisk.size(), fromZone.size());
    for (size_t i = 0; i < fromDisk.size(); ++i) EXPECT_EQ(fromDisk[i], fromZone[i]) << "line " << i;
  }
  fixtures::GameFiles files_;
  std::vector<std::string> fromDisk, fromZone;
};
}  // namespace

TEST_F(CollisionZone, SmallWorldFromAZoneIsTheWorldFromItsMapFile) {
  RoundTrip(fixtures::SmallWorld(), "maps/mp/cm_zone.d3dbsp");
  ExpectSame();
  // Two empty models would also compare equal, so these checks make sure there was something to
  // compare.
  EXPECT_GT(cm.numBrushes, 0);
  EXPECT_GT(cm.numPartitions, 0);
  ASSERT_TRUE(cm.mapEnts);
  // Dump leaves the map's name out, so it is checked separately.
  EXPECT_STREQ(cm.name, "maps/mp/cm_zone.d3dbsp");
  UnloadDirect();
}

TEST_F(CollisionZone, WorldWithoutVisibilityFromAZoneIsTheSame) {
  mapwriter::MapDescription d = fixtures::SmallWorld();
  d.visibility = false;
  RoundTrip(d, "maps/mp/cm_zone_novis.d3dbsp");
  ExpectSame();
  // Shows that the option took effect. The two dumps would also match if both had visibility.
  EXPECT_FALSE(cm.hasVisibility);
  UnloadDirect();
}

// Static models placed from the entity text name their models; the zone refers to them by name.
TEST_F(CollisionZone, StaticModelsKeepTheirPlacementAndModel) {
  auto brush = std::make_shared<zonewriter::BrushDesc>();
  brush->mins = {-8, -8, 0};
  brush->maxs = {8, 8, 16};
  auto crate = std::make_shared<zonewriter::XModelDesc>();
  crate->name = "crate";
  crate->collisionGeoms = std::make_shared<zonewriter::GeomListDesc>(zonewriter::GeomListDesc{{brush}});
  zonewriter::ZoneWriter models;
  models.AddScriptString("");
  models.AddAsset(ASSET_TYPE_XMODEL, [crate](zonewriter::StreamWriter &s) { zonewriter::WriteXModel(s, *crate); });
  // The model goes into a zone of its own, so that RoundTrip can load the map's zone while this
  // one stays in place.
  ASSERT_EQ(LoadDirect(models.Build(), 21, "models"), "");
  // The map loads from its file with fast files off: the zone's model stands in the loose cache.
  Hunk_AddFileData("crate", XMODEL_DATA_MODEL, DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "crate", false, 0).model,
                   XModelHunkAlloc);
  mapwriter::MapDescription d = fixtures::SmallWorld();
  // The turn and the scale of 2 keep the inverse scaled axes away from the identity, so losing
  // them would change the dump. The model is found as "crate" despite the upper-case prefix and
  // the backslash.
  d.entities.push_back({{{"classname", "misc_model"},
                         {"model", "XMODEL\\crate"},
                         {"origin", "100 200 300"},
                         {"angles", "0 90 0"},
                         {"modelscale", "2"}}});
  RoundTrip(d, "maps/mp/cm_zone_static.d3dbsp");
  ExpectSame();
  ASSERT_EQ(cm.numStaticModels, 1u);
  // The static model must point at the very model of the other zone, not at a copy with the same
  // name.
  EXPECT_EQ(cm.staticModels[0].model, DB_FindXAssetHeader(ASSET_TYPE_XMODEL, "crate", false, 0).model);
  EXPECT_EQ(cm.staticModels[0].origin[1], 200.0f);
  // The map's zone is unloaded first because its static model points into the zone that goes next.
  UnloadDirect();
  UnloadDirect(21);
}

// A zone's brush tree nodes may name any later node as a child, or the node itself: trees whose
// walks would step on the spot for ever, repeat shared children once per path, or recurse without
// a bound are refused when the map's thread records are made; the trees a map file gives load.
TEST_F(CollisionZone, BrushTreesWhoseWalksWouldNotEndAreRefused) {
  // Grows the node array by the nodes `add` appends (given a copy of a leaf node of the map) and
  // roots the first leaf holding brushes at the first of them; `add` may change node 0 too.
  const auto loadWithTree =
      [&](const std::string &path,
          const std::function<void(std::vector<col_leaf_brush_node_t> &, const col_leaf_brush_node_t &)> &add) {
        cmload::LoadCollision(path, mapwriter::BuildMap(fixtures::SmallWorld()));
        col_leaf_t *leaf = nullptr;
        // Node index 0 stands for no brushes, so a leaf with it is passed over. The leaf chosen
        // must have a plain brush list as its root, which gives the cases a valid node to copy.
        for (uint32_t i = 0; i < cm.numLeafs && !leaf; ++i)
          if (cm.leafs[i].leafBrushNode && cm.leafBrushNodes[cm.leafs[i].leafBrushNode].leafBrushCount > 0)
            leaf = &cm.leafs[i];
        // An ASSERT cannot be used in a lambda that returns a value, so the code goes on after a
        // failure and checks for null again below.
        EXPECT_TRUE(leaf);
        std::vector<col_leaf_brush_node_t> nodes(cm.leafBrushNodes, cm.leafBrushNodes + cm.numLeafBrushNodes);
        const uint32_t first = static_cast<uint32_t>(nodes.size());
        const col_leaf_brush_node_t brushes = nodes[leaf ? leaf->leafBrushNode : 0];
        add(nodes, brushes);
        // When a case changed node 0 and appended nothing, the leaf keeps its old root.
        if (leaf && nodes.size() > first) leaf->leafBrushNode = static_cast<int>(first);
        // cm borrows the vector's storage until the unload. This must come after add has run,
        // since appending can move the nodes.
        cm.leafBrushNodes = nodes.data();
        cm.numLeafBrushNodes = static_cast<uint32_t>(nodes.size());
        const std::vector<uint8_t> zone = LoadedMapZone();
        CM_Unload();
        Com_CleanupBsp();
        EXPECT_EQ(LoadDirect(zone), "");
        const std::string error = DropError([] { CM_InitThreadData(); });
        UnloadDirect();
        return error;
      };
  // Child offsets count from the split's own index, so 0 means the split itself and 1 the node
  // right behind it. A count of 0 is a plain split; -1 adds straddlers, which are the next node.
  const auto split = [](int16_t count, uint16_t side0, uint16_t side1) {
    col_leaf_brush_node_t node{};
    node.leafBrushCount = count;
    node.contents = -1;
    node.data.children.dist = 0.0f;
    node.data.children.childOffset[0] = side0;
    node.data.children.childOffset[1] = side1;
    return node;
  };
  // Splits one below the other, each with a leaf of brushes on its other side.
  const auto chain = [&](int levels) {
    return [&split, levels](std::vector<col_leaf_brush_node_t> &nodes, const col_leaf_brush_node_t &leaf) {
      for (int k = 0; k < levels; ++k) {
        // Side 0 skips over the leaf to the next split and side 1 is that leaf. With two levels
        // the nodes are split, leaf, split, leaf, leaf, and the last split's side 0 lands on the
        // final leaf added after the loop.
        nodes.push_back(split(0, 2, 1));
        nodes.push_back(leaf);
      }
      nodes.push_back(leaf);
    };
  };
  struct Case {
    const char *label;
    std::function<void(std::vector<col_leaf_brush_node_t> &, const col_leaf_brush_node_t &)> add;
    std::string error;  // a part of the drop error's text, or "<none>"
  } cases[] = {
      {"a split whose side 0 is itself",
       [&](auto &nodes, const auto &leaf) {
         // Offset 0 on side 0 makes the child the same node.
         nodes.push_back(split(0, 0, 1));
         nodes.push_back(leaf);
       },
       "leads back to itself"},
      {"a split with straddlers whose side 1 is itself, below a good split",
       [&](auto &nodes, const auto &leaf) {
         // The good split's side 0 is the bad split behind it and its side 1 is the last leaf. The
         // bad split has its straddlers at +1, side 0 at +2 and side 1 at itself, so the loop is
         // found below the root.
         nodes.push_back(split(0, 1, 3));
         nodes.push_back(split(-1, 2, 0));
         nodes.push_back(leaf);
         nodes.push_back(leaf);
       },
       "leads back to itself"},
      {"splits whose straddlers and both sides are the next split",
       [&](auto &nodes, const auto &leaf) {
         // Each split reaches the next in three ways, so walks triple per level though there are
         // just 41 nodes. Counted once per path, the first 15 levels already make 7174453 nodes,
         // over the limit of 4194304.
         for (int k = 0; k < 40; ++k) nodes.push_back(split(-1, 1, 1));
         nodes.push_back(leaf);
       },
       "leads to more than 4194304 nodes"},
      // Node 0 stands for no brushes, and the traces enter it for a leaf without any whose contents
      // say it holds some: once it holds contents it is walked.
      {"node 0 as a split onto itself, holding contents", [&](auto &nodes, const auto &) { nodes[0] = split(0, 0, 0); },
       "brush tree node 0 leads back to itself"},
      {"node 0 as brushes without their list, holding contents",
       [&](auto &nodes, const auto &) {
         // Clearing the node leaves its brush pointer null, while the count then claims one brush.
         // The contents make the node count as walked.
         nodes[0] = {};
         nodes[0].leafBrushCount = 1;
         nodes[0].contents = -1;
       },
       "brush tree node 0 names no brushes"},
      {"a tree 1024 splits deep", chain(1024), "<none>"},
      {"a tree 1025 splits deep", chain(1025), "makes a tree deeper than 1024"},
  };
  // Each case starts from a freshly loaded map, so one case's nodes cannot affect the next. The
  // last two pin the depth limit from both sides: 1024 splits pass and 1025 do not, the leaf below
  // them not being counted.
  for (const Case &c : cases) {
    const std::string error = loadWithTree("maps/mp/cm_zone_brush_tree.d3dbsp", c.add);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.label << ": " << error;
  }
}

// The collision-query tests once more, each on its map loaded back from a zone (this binary run
// again with VK_CM_FROM_ZONE set).
TEST(CollisionQueriesFromZones, EveryQueryTestPasses) {
  // Keeps the child process from starting another one if this test is ever selected there.
  if (getenv("VK_CM_FROM_ZONE")) GTEST_SKIP() << "already in the zone run";
  char self[4096];
  // readlink writes no terminator, so one byte is held back for the zero stored below. The length
  // is checked first, as a failure returns -1, which would be used as an index.
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  const std::string cmd = std::string("VK_CM_FROM_ZONE=1 '") + self +
                          "' --gtest_filter='BoxTrace*:SightTrace*:LeafQuery*:TerrainTrace*:TerrainStack*:AreaTree*:"
                          "ParallelTraces*' > /dev/null 2>&1";
  // The child's output is thrown away, so the message gives the command to run by hand. The status
  // is 0 only when the child exits with 0, which gtest does when no test failed.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << "run: " << cmd;
}
