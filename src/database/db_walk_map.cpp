// Walkers of the map assets: the collision map (into the collision world's own record), the
// common map, the game map's path data and the map entities.
//
// The collision world's queries follow indices and pointers without checking them, so a
// collision map from a zone is checked here as the map loader checks one from disk: every index
// in range, every pointer into the map's own arrays with room for what it addresses, the node
// graph and the terrain trees free of cycles.
#include <climits>
#include <unordered_map>
#include <vector>

#include "database/com_bsp.h"
#include "database/database_public.h"
#include "database/db_walk.h"
#include "database/db_walkers.h"

using namespace dbwalk;

namespace {
// ---- collision map ----

// The collision map being walked: single-element members check against its arrays.
col_map_t *g_walkMap;

// The checks below count on this call not returning: CheckNodes, for one, indexes m.nodes right
// after reporting a missing array.
void Corrupt(const char *what) { DB_CorruptFile(what); }

// A `shared` single plane.
col_plane_t *Load_PlanePtr(uint32_t code) {
  return reinterpret_cast<col_plane_t *>(LoadShared(code, 4, 1, sizeof(col_plane_t), "collision plane"));
}

void Load_BrushSide(col_brush_side_t &side, const uint8_t *image) {
  side.plane = Load_PlanePtr(U32(image, 0));
  side.materialNum = U32(image, 4);
  side.firstAdjacentSideOffset = U16(image, 8);
  side.edgeCount = U8(image, 10);
}

// Elements left from `p` to the end of the array [base, base + count), or 0 when outside it.
template <typename T>
uint64_t RoomIn(const void *p, const T *base, uint64_t count) {
  const uint8_t *b = reinterpret_cast<const uint8_t *>(base), *q = static_cast<const uint8_t *>(p);
  // A pointer between two elements counts as outside, too. For an array of 10 elements of 12
  // bytes, a pointer 84 bytes in is element 7 and leaves room for 3, while one 85 bytes in gives
  // 0.
  if (!base || q < b || q >= b + count * sizeof(T) || (q - b) % sizeof(T)) return 0;
  return count - static_cast<uint64_t>(q - b) / sizeof(T);
}

// Reads one brush and checks it against the arrays in g_walkMap, so the sides, edges, verts and
// material count must be loaded before brushes are. It serves both the brush array and the
// separate box brush.
void Load_Brush(col_brush_t &brush, const uint8_t *image) {
  col_map_t &m = *g_walkMap;
  memcpy(brush.mins, image, 12);
  brush.contents = I32(image, 12);
  memcpy(brush.maxs, image + 16, 12);
  brush.numSides = U32(image, 28);
  memcpy(brush.axialMaterialNum, image + 36, 12);
  memcpy(brush.firstAdjacentSideOffsets, image + 52, 12);
  memcpy(brush.edgeCount, image + 64, 6);
  brush.numVerts = I32(image, 72);
  // Sides: one side read here, or an offset code into the brush-side array.
  const uint32_t sidesCode = U32(image, 32);
  uint64_t sideRoom = 0;
  // An inline code brings exactly one side record, so a brush with more than one side has to use
  // an offset code.
  if (sidesCode == kCodeInline) {
    brush.sides =
        LoadSharedStruct<col_brush_side_t>(sidesCode, 4, 1, 12, TAG_COL_BRUSH_SIDE, "brush side", Load_BrushSide);
    sideRoom = 1;
  } else if (sidesCode) {
    const uint8_t *sideImage = DB_ResolveOffsetCode(sidesCode, 12);
    brush.sides = static_cast<col_brush_side_t *>(FindNative(TAG_COL_BRUSH_SIDE, sideImage, 1, "brush sides"));
    // The room runs to the end of the map's side array: with 100 sides, a brush that starts at
    // side 96 may claim 4.
    sideRoom = RoomIn(brush.sides, m.brushSides, m.numBrushSides);
    if (!sideRoom) sideRoom = 1;  // a single side read earlier
  } else {
    brush.sides = nullptr;
  }
  if (brush.numSides > sideRoom) Corrupt("brush sides");
  brush.baseAdjacentSide = LoadShared(U32(image, 48), 1, 1, 1, "brush edges");
  uint64_t edgeRoom = brush.baseAdjacentSide ? 1 : 0;
  // LoadShared was asked for a single byte; when the pointer falls within the map's edge array,
  // the room grows to the rest of that array.
  if (brush.baseAdjacentSide && U32(image, 48) != kCodeInline) {
    const uint64_t room = RoomIn(brush.baseAdjacentSide, m.brushEdges, m.numBrushEdges);
    if (room) edgeRoom = room;
  }
  for (int side = 0; side < 2; ++side)
    for (int axis = 0; axis < 3; ++axis) {
      // An entry with no edges is skipped and its offset goes unchecked. The offset is widened as
      // an unsigned 16-bit number, so 0xFFFF counts as 65535 and not as -1.
      if (brush.edgeCount[side][axis] &&
          static_cast<uint64_t>(static_cast<uint16_t>(brush.firstAdjacentSideOffsets[side][axis])) +
                  brush.edgeCount[side][axis] >
              edgeRoom)
        Corrupt("brush edges");
      const int material = brush.axialMaterialNum[side][axis];
      // -1 is allowed here because Load_ColMap puts a record in front of the materials. The sides
      // tested below have no such exception.
      if (material < -1 || (material >= 0 && static_cast<uint32_t>(material) >= m.numMaterials))
        Corrupt("brush material");
    }
  for (uint32_t i = 0; i < brush.numSides; ++i) {
    const col_brush_side_t &s = brush.sides[i];
    if (!s.plane || s.materialNum >= m.numMaterials) Corrupt("brush side");
    if (s.edgeCount && uint64_t{s.firstAdjacentSideOffset} + s.edgeCount > edgeRoom) Corrupt("brush edges");
  }
  const uint32_t vertsCode = U32(image, 76);
  brush.verts = reinterpret_cast<vec3_t *>(LoadShared(vertsCode, 4, 1, 12, "brush verts"));
  uint64_t vertRoom = brush.verts ? 1 : 0;
  if (brush.verts && vertsCode != kCodeInline) {
    const uint64_t room = RoomIn(brush.verts, m.brushVerts, m.numBrushVerts);
    if (room) vertRoom = room;
  }
  if (brush.numVerts < 0 || static_cast<uint64_t>(brush.numVerts) > vertRoom) Corrupt("brush verts");
}

// The sign of leafBrushCount chooses the union member: a positive count makes offset 8 a code for
// a list of 16-bit brush indices, while zero or less makes the same bytes the split distance, with
// the child offsets further on. CheckBrushTrees has to branch on the same test.
void Load_LeafBrushNode(col_leaf_brush_node_t &node, const uint8_t *image) {
  node.axis = U8(image, 0);
  node.leafBrushCount = I16(image, 2);
  node.contents = I32(image, 4);
  if (node.leafBrushCount > 0 && U32(image, 8)) {
    node.data.leaf.brushes = reinterpret_cast<uint16_t *>(
        LoadShared(U32(image, 8), 2, static_cast<uint64_t>(node.leafBrushCount), 2, "leaf brushes"));
  } else if (node.leafBrushCount > 0) {
    node.data.leaf.brushes = nullptr;
  } else {
    node.data.children.dist = F32(image, 8);
    node.data.children.range = F32(image, 12);
    node.data.children.childOffset[0] = U16(image, 16);
    node.data.children.childOffset[1] = U16(image, 18);
  }
}

// Needs m.borders loaded first, to measure the room behind a pointer into it. The triangle and
// index ranges are stored as read and tested by CheckTerrain.
void Load_Partition(col_partition_t &p, const uint8_t *image) {
  const col_map_t &m = *g_walkMap;
  p.triCount = U8(image, 0);
  p.borderCount = U8(image, 1);
  p.firstTri = I32(image, 4);
  p.numPartitionIndices = I32(image, 8);
  p.firstPartitionIndex = I32(image, 12);
  const uint32_t code = U32(image, 16);
  p.borders = reinterpret_cast<col_border_t *>(LoadShared(code, 4, 1, sizeof(col_border_t), "partition borders"));
  uint64_t room = p.borders ? 1 : 0;
  if (p.borders && code != kCodeInline) {
    const uint64_t inArray = RoomIn(p.borders, m.borders, static_cast<uint64_t>(m.numBorders));
    if (inArray) room = inArray;
  }
  if (p.borderCount > room) Corrupt("partition borders");
}

void Load_StaticModel(col_static_model_t &model, const uint8_t *image) {
  model.nextInAreaNode = U16(image, 0);
  model.model = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 4)).model;
  memcpy(model.origin, image + 8, 12);
  memcpy(model.invScaledAxis, image + 20, 36);
  memcpy(model.absMins, image + 56, 12);
  memcpy(model.absMaxs, image + 68, 12);
}

void Load_XModelPiece(xmodel_piece_t &piece, const uint8_t *image) {
  piece.model = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 0)).model;
  memcpy(piece.offset, image + 4, 12);
}

void Load_XModelPieces(xmodel_pieces_t &pieces, const uint8_t *image) {
  pieces.name = LoadString(U32(image, 0));
  pieces.numPieces = U32(image, 4);
  pieces.pieces =
      LoadInlineStruct<xmodel_piece_t>(U32(image, 8), 4, pieces.numPieces, 16, "model pieces", Load_XModelPiece);
}

// The raw copy keeps the file's fields, and the resolved references sit beside it. The pieces
// record is loaded as shared, so more than one entity may refer to it.
void Load_DynEntDef(dynent_def_t &def, const uint8_t *image) {
  memcpy(def.raw, image, sizeof(def.raw));
  def.model = LoadAssetRef(ASSET_TYPE_XMODEL, U32(image, 32)).model;
  def.effect = LoadAssetRef(ASSET_TYPE_FX, U32(image, 40)).fx;
  def.pieces =
      LoadSharedStruct<xmodel_pieces_t>(U32(image, 44), 4, 1, 12, TAG_XMODEL_PIECES, "model pieces", Load_XModelPieces);
  def.physPreset = LoadAssetRef(ASSET_TYPE_PHYSPRESET, U32(image, 48)).physPreset;
  def.scriptName = ScriptString(U16(image, 80));
}

void CheckLeaf(const col_map_t &m, const col_leaf_t &leaf) {
  // The cast makes a negative index fail as a huge one. A map without leaf brush nodes is treated
  // as having one, so index 0 passes.
  if (static_cast<uint32_t>(leaf.leafBrushNode) >= (m.numLeafBrushNodes ? m.numLeafBrushNodes : 1))
    Corrupt("collision leaf brush node");
  if (uint64_t{leaf.firstCollAabbIndex} + leaf.collAabbCount > static_cast<uint64_t>(m.numAabbTrees))
    Corrupt("collision leaf trees");
  // -1 is the only "no cluster"; without visibility every cluster reads the one row, which must
  // hold its bit.
  if (leaf.cluster < -1 || (m.hasVisibility ? leaf.cluster >= m.numClusters
                                            : static_cast<int64_t>(leaf.cluster) >= int64_t{m.clusterBytes} * 8))
    Corrupt("collision leaf cluster");
}

// Nodes reach leaves in a bounded number of steps without ever coming back to a node.
void CheckNodes(const col_map_t &m) {
  if (!m.numNodes || !m.nodes) Corrupt("collision nodes");
  for (uint32_t i = 0; i < m.numNodes; ++i) {
    if (!m.nodes[i].plane) Corrupt("collision node plane");
    for (int child : m.nodes[i].children) {
      // A child of 0 or more is a node index; a negative one names leaf -1 - child, so -1 is leaf
      // 0 and -5 is leaf 4.
      if (child >= 0 && static_cast<uint32_t>(child) >= m.numNodes) Corrupt("collision node child");
      if (child < 0 && static_cast<uint32_t>(-1 - child) >= m.numLeafs) Corrupt("collision node leaf");
    }
  }
  uint32_t node;
  int child;
  // Runs after the range tests, because the walk indexes its own arrays by child without checking.
  const col_node_graph_fault_t fault = DB_CheckNodeGraph(m.nodes, m.numNodes, &node, &child);
  if (fault == COL_NODES_CYCLE) Corrupt("collision node cycle");
  if (fault == COL_NODES_TOO_DEEP) Corrupt("collision node depth");
}

// Tests the links from trees to partitions, and from partitions to triangles, indices and
// vertices. The sums are widened to 64 bits, so a start near the 32-bit limit cannot wrap past a
// test.
void CheckTerrain(const col_map_t &m) {
  for (int i = 0; i < m.numTris; ++i)
    for (int k = 0; k < 3; ++k)
      if (!m.triIndices || m.triIndices[i][k] >= m.numVerts) Corrupt("collision triangle");
  for (uint32_t i = 0; i < m.numPartitionIndices; ++i)
    if (m.partitionIndices[i] >= m.numVerts) Corrupt("collision partition index");
  for (int i = 0; i < m.numPartitions; ++i) {
    const col_partition_t &p = m.partitions[i];
    if (p.firstTri < 0 || int64_t{p.firstTri} + p.triCount > m.numTris) Corrupt("collision partition");
    if (p.firstPartitionIndex < 0 || p.numPartitionIndices < 0 ||
        int64_t{p.firstPartitionIndex} + p.numPartitionIndices > int64_t{m.numPartitionIndices})
      Corrupt("collision partition");
  }
  for (int i = 0; i < m.numAabbTrees; ++i) {
    const col_aabb_tree_t &t = m.aabbTrees[i];
    // With children, the field starts a run of trees: first 5 and count 3 means trees 5, 6 and 7.
    // Without, it names one partition.
    if (t.childCount ? t.firstChildOrPartition < 0 || int64_t{t.firstChildOrPartition} + t.childCount > m.numAabbTrees
                     : t.firstChildOrPartition < 0 || t.firstChildOrPartition >= m.numPartitions)
      Corrupt("collision tree");
    if (t.materialIndex >= m.numMaterials) Corrupt("collision tree material");
  }
  int tree, child;
  // The cycle search adds child numbers to this field and uses the sums as indices unchecked, so
  // the loop above has to pass first.
  if (DB_FindAabbTreeCycle(m.aabbTrees, m.numAabbTrees, &tree, &child)) Corrupt("collision tree cycle");
}

void CheckBrushTrees(const col_map_t &m) {
  for (uint32_t i = 0; i < m.numLeafBrushNodes; ++i) {
    const col_leaf_brush_node_t &node = m.leafBrushNodes[i];
    if (node.leafBrushCount > 0) {
      // Index 0 is the all-zero node that stands for no brushes.
      if (!node.data.leaf.brushes) {
        if (i) Corrupt("leaf brushes");
        continue;
      }
      // numBrushes names the box hull's spare brush.
      for (int k = 0; k < node.leafBrushCount; ++k)
        if (node.data.leaf.brushes[k] > m.numBrushes) Corrupt("leaf brush index");
      continue;
    }
    // Offsets lead forward (an empty node holds 0 in both), so they stay in the array.
    const uint16_t *offsets = node.data.children.childOffset;
    // Both offsets at 0 mark an empty node, whose axis is let through untested.
    if ((offsets[0] || offsets[1]) && node.axis > 2) Corrupt("leaf brush node axis");
    // Offsets are relative to the node itself: offset 5 in node 10 means node 15.
    for (int k = 0; k < 2; ++k)
      if (uint64_t{i} + offsets[k] >= m.numLeafBrushNodes) Corrupt("leaf brush node child");
    // A negative count also requires the node right after this one to exist, so the last node
    // cannot have it.
    if (node.leafBrushCount < 0 && uint64_t{i} + 1 >= m.numLeafBrushNodes) Corrupt("leaf brush node child");
  }
}

// Runs once the whole map is loaded, since its tests cross from one array to another. The array
// list comes first: the later loops index by count and rely on it for a non-null pointer. The
// nodes are not in the list, as CheckNodes makes that test itself.
void CheckColMap(const col_map_t &m) {
  // The queries index these arrays by their counts: a count needs its array.
  const std::pair<uint64_t, const void *> arrays[] = {{m.numStaticModels, m.staticModels},
                                                      {m.numMaterials, m.materials},
                                                      {m.numBrushSides, m.brushSides},
                                                      {m.numLeafs, m.leafs},
                                                      {m.numLeafBrushNodes, m.leafBrushNodes},
                                                      {m.numLeafBrushes, m.leafBrushes},
                                                      {m.numVerts, m.verts},
                                                      {m.numBrushVerts, m.brushVerts},
                                                      {m.numPartitionIndices, m.partitionIndices},
                                                      {static_cast<uint64_t>(m.numTris), m.triIndices},
                                                      {static_cast<uint64_t>(m.numTris), m.triEdgeWalkable},
                                                      {static_cast<uint64_t>(m.numBorders), m.borders},
                                                      {static_cast<uint64_t>(m.numPartitions), m.partitions},
                                                      {static_cast<uint64_t>(m.numAabbTrees), m.aabbTrees},
                                                      {m.numSubmodels, m.submodels},
                                                      {m.numPlanes, m.planes},
                                                      {m.numBrushEdges, m.brushEdges},
                                                      {m.numLeafSurfaces, m.leafSurfaces}};
  for (const auto &[count, array] : arrays)
    if (count && !array) Corrupt("collision array missing");
  if (m.numSubmodels > MAX_SUBMODELS) Corrupt("collision submodels");
  if (m.numClusters < 0 || m.clusterBytes < 0) Corrupt("collision visibility");
  // One bit per cluster: 100 clusters need at least 13 bytes, which hold 104 bits.
  if (m.hasVisibility && static_cast<uint64_t>(m.clusterBytes) * 8 < static_cast<uint64_t>(m.numClusters))
    Corrupt("collision visibility");
  // Without visibility every cluster gets the one row the map carries.
  if (!m.visibility || (!m.hasVisibility && (!m.clusterBytes || m.numClusters < 1))) Corrupt("collision visibility");
  // The value may equal the model count, so the accepted range is 0 to numStaticModels inclusive.
  for (uint32_t i = 0; i < m.numStaticModels; ++i)
    if (m.staticModels[i].nextInAreaNode > m.numStaticModels) Corrupt("collision static model");
  for (uint32_t i = 0; i < m.numBrushSides; ++i)
    if (!m.brushSides[i].plane || m.brushSides[i].materialNum >= m.numMaterials) Corrupt("collision brush side");
  CheckNodes(m);
  for (uint32_t i = 0; i < m.numLeafs; ++i) CheckLeaf(m, m.leafs[i]);
  for (uint32_t i = 0; i < m.numSubmodels; ++i) CheckLeaf(m, m.submodels[i].leaf);
  CheckLeaf(m, m.boxModel.leaf);
  CheckBrushTrees(m);
  CheckTerrain(m);
}
}  // namespace

// Walks depth first from node 0 with its own stack, so a deep graph does not use up the call
// stack. A stack entry holds a node and the number of the child to take next. Children must
// already be in range. A cycle reports both ends of the closing edge; a graph that is too deep
// reports only the node. Nodes not reachable from node 0 are not visited.
col_node_graph_fault_t DB_CheckNodeGraph(const col_node_t *nodes, uint32_t count, uint32_t *node, int *child) {
  if (!count) return COL_NODES_SOUND;
  std::vector<uint8_t> state(count, 0);    // 0 unseen, 1 on the path, 2 done
  std::vector<uint32_t> height(count, 0);  // nodes on the longest path down, for done nodes
  std::vector<std::pair<uint32_t, int>> stack{{0, 0}};
  state[0] = 1;
  while (!stack.empty()) {
    const uint32_t at = stack.back().first;
    // Both children are finished, so the height is known: 1 for a node whose children are both
    // leaves, otherwise one more than the taller child node.
    if (stack.back().second == 2) {
      uint32_t h = 0;
      for (int c : nodes[at].children)
        if (c >= 0 && height[c] > h) h = height[c];
      if ((height[at] = h + 1) > COL_MAX_NODE_DEPTH) {
        *node = at;
        return COL_NODES_TOO_DEEP;
      }
      state[at] = 2;
      stack.pop_back();
      continue;
    }
    // The entry moves on to its next child before anything is pushed, because a push may
    // reallocate the stack.
    const int to = nodes[at].children[stack.back().second++];
    if (to < 0) continue;
    // A child still on the path is an ancestor of this node or the node itself; reaching a
    // finished one is no cycle.
    if (state[to] == 1) {
      *node = at;
      *child = to;
      return COL_NODES_CYCLE;
    }
    if (!state[to]) {
      state[to] = 1;
      stack.push_back({static_cast<uint32_t>(to), 0});
    }
  }
  return COL_NODES_SOUND;
}

// The same search as in DB_CheckNodeGraph, but with childCount children per tree, every tree tried
// as a start and no depth limit. The caller must have checked that child ranges lie inside the
// array, as state is indexed by them directly.
bool DB_FindAabbTreeCycle(const col_aabb_tree_t *trees, int count, int *tree, int *child) {
  std::vector<uint8_t> state(static_cast<size_t>(count > 0 ? count : 0), 0);  // 1 being walked, 2 done
  std::vector<std::pair<int, int>> stack;
  for (int root = 0; root < count; ++root) {
    if (state[root]) continue;
    state[root] = 1;
    stack.push_back({root, 0});
    while (!stack.empty()) {
      // These are references into the stack, so that next++ is kept for the next round. They turn
      // invalid when push_back reallocates, which is why the push is the last step of the loop
      // body.
      auto &[at, next] = stack.back();
      const col_aabb_tree_t &t = trees[at];
      // A tree with childCount 0 is finished at once, before its partition number could be taken
      // for a child.
      if (next == t.childCount) {
        state[at] = 2;
        stack.pop_back();
        continue;
      }
      const int to = t.firstChildOrPartition + next++;
      if (state[to] == 1) {
        *tree = at;
        *child = to;
        return true;
      }
      if (!state[to]) {
        state[to] = 1;
        stack.push_back({to, 0});
      }
    }
  }
  return false;
}

// Builds the map in three stages: counts, then arrays, then checks. The arrays are not loaded in
// the order of their offsets, because some records point into others: sides, edges, verts and
// borders must exist before the brushes and partitions that refer to them.
col_map_t Load_ColMap(const uint8_t *image) {
  col_map_t m{};
  g_walkMap = &m;
  // The pointer refers to a local object, so it is cleared on each way out of the function,
  // exceptions included.
  struct Reset {
    ~Reset() { g_walkMap = nullptr; }
  } reset;
  m.inUse = I32(image, 4);
  m.numPlanes = U32(image, 8);
  m.numStaticModels = U32(image, 16);
  m.numMaterials = U32(image, 24);
  m.numBrushSides = U32(image, 32);
  m.numBrushEdges = U32(image, 40);
  m.numNodes = U32(image, 48);
  m.numLeafs = U32(image, 56);
  m.numLeafBrushNodes = U32(image, 64);
  m.numLeafBrushes = U32(image, 72);
  m.numLeafSurfaces = U32(image, 80);
  m.numVerts = U32(image, 88);
  m.numBrushVerts = U32(image, 96);
  m.numPartitionIndices = U32(image, 104);
  m.numTris = I32(image, 112);
  m.numBorders = I32(image, 124);
  m.numPartitions = I32(image, 132);
  m.numAabbTrees = I32(image, 140);
  m.numSubmodels = U32(image, 148);
  m.numBrushes = U16(image, 156);
  m.numClusters = I32(image, 164);
  m.clusterBytes = I32(image, 168);
  m.hasVisibility = I32(image, 176);
  memcpy(&m.boxModel, image + 188, sizeof(m.boxModel));
  m.checksum = U32(image, 328);
  // These four are signed in the image but are cast to unsigned as array sizes below.
  if (m.numTris < 0 || m.numBorders < 0 || m.numPartitions < 0 || m.numAabbTrees < 0) Corrupt("collision counts");

  m.name = LoadString(U32(image, 0));
  m.planes = reinterpret_cast<col_plane_t *>(LoadShared(U32(image, 12), 4, m.numPlanes, 20, "collision planes"));
  m.staticModels =
      LoadInlineStruct<col_static_model_t>(U32(image, 20), 4, m.numStaticModels, 80, "static models", Load_StaticModel);
  if (const uint8_t *materials = LoadInline(U32(image, 28), 4, m.numMaterials, 72, "collision materials")) {
    // One all-zero record in front: index -1 is the box hull's material.
    col_material_t *copy = NativeArray<col_material_t>(uint64_t{m.numMaterials} + 1);
    memcpy(copy + 1, materials, size_t{m.numMaterials} * sizeof(col_material_t));
    // The pointer skips the extra record, so that materials[-1] is valid and the file's own
    // indices stay unchanged.
    m.materials = copy + 1;
  }
  if (const uint32_t code = U32(image, 36)) {
    uint8_t *sides = LoadInline(code, 4, m.numBrushSides, 12, "brush sides");
    m.brushSides = NativeArray<col_brush_side_t>(m.numBrushSides);
    // Records which native side belongs to which 12-byte image, the link Load_Brush needs to turn
    // an offset code into a pointer to these sides.
    RememberNative(TAG_COL_BRUSH_SIDE, sides, 12, m.brushSides, sizeof(col_brush_side_t), m.numBrushSides);
    for (uint32_t i = 0; i < m.numBrushSides; ++i) Load_BrushSide(m.brushSides[i], sides + 12 * i);
  }
  m.brushEdges = LoadInline(U32(image, 44), 1, m.numBrushEdges, 1, "brush edges");
  m.nodes = LoadInlineStruct<col_node_t>(U32(image, 52), 4, m.numNodes, 8, "collision nodes",
                                         [](col_node_t &node, const uint8_t *nodeImage) {
                                           node.plane = Load_PlanePtr(U32(nodeImage, 0));
                                           node.children[0] = I16(nodeImage, 4);
                                           node.children[1] = I16(nodeImage, 6);
                                         });
  m.leafs = reinterpret_cast<col_leaf_t *>(LoadInline(U32(image, 60), 4, m.numLeafs, 44, "collision leafs"));
  // Loaded ahead of the leaf brush nodes, although its code comes later in the image, since the
  // nodes' lists are loaded as shared and may lie in this array.
  m.leafBrushes = reinterpret_cast<uint16_t *>(LoadInline(U32(image, 76), 2, m.numLeafBrushes, 2, "leaf brushes"));
  m.leafBrushNodes = LoadInlineStruct<col_leaf_brush_node_t>(U32(image, 68), 4, m.numLeafBrushNodes, 20,
                                                             "leaf brush nodes", Load_LeafBrushNode);
  m.leafSurfaces = reinterpret_cast<uint32_t *>(LoadInline(U32(image, 84), 4, m.numLeafSurfaces, 4, "leaf surfaces"));
  m.verts = reinterpret_cast<vec3_t *>(LoadInline(U32(image, 92), 4, m.numVerts, 12, "collision verts"));
  m.brushVerts = reinterpret_cast<vec3_t *>(LoadInline(U32(image, 100), 4, m.numBrushVerts, 12, "brush verts"));
  m.partitionIndices =
      reinterpret_cast<uint16_t *>(LoadInline(U32(image, 108), 2, m.numPartitionIndices, 2, "partition indices"));
  m.triIndices = reinterpret_cast<uint16_t(*)[3]>(
      LoadInline(U32(image, 116), 2, static_cast<uint32_t>(m.numTris), 6, "collision triangles"));
  // Three bits per triangle, in whole 32-bit words.
  m.numTriEdgeWalkableBytes =
      static_cast<uint32_t>(((uint64_t{static_cast<uint32_t>(m.numTris)} * 3 + 31) >> 3) & ~uint64_t{3});
  // 10 triangles take 30 bits and give (30 + 31) >> 3 = 7, masked to 4 bytes; 11 take 33 bits and
  // give 8 bytes.
  m.triEdgeWalkable = LoadInline(U32(image, 120), 1, m.numTriEdgeWalkableBytes, 1, "walkable edges");
  m.borders = reinterpret_cast<col_border_t *>(
      LoadInline(U32(image, 128), 4, static_cast<uint32_t>(m.numBorders), 28, "collision borders"));
  m.partitions = LoadInlineStruct<col_partition_t>(U32(image, 136), 4, static_cast<uint32_t>(m.numPartitions), 20,
                                                   "collision partitions", Load_Partition);
  m.aabbTrees = reinterpret_cast<col_aabb_tree_t *>(
      LoadInline(U32(image, 144), 16, static_cast<uint32_t>(m.numAabbTrees), 32, "collision trees"));
  m.submodels =
      reinterpret_cast<col_submodel_t *>(LoadInline(U32(image, 152), 4, m.numSubmodels, 72, "collision submodels"));
  // The brushes get one spare record after the last: the box hull's brush.
  col_brush_t *brushes = NativeArray<col_brush_t>(uint64_t{m.numBrushes} + 1);
  if (const uint32_t code = U32(image, 160)) {
    uint8_t *images = LoadInline(code, 16, m.numBrushes, 80, "collision brushes");
    // Registered before the first brush is loaded and before the box brush, whose code may name
    // one of these.
    RememberNative(TAG_COL_MAP_BRUSH, images, 80, brushes, sizeof(col_brush_t), m.numBrushes);
    m.brushes = brushes;
    for (uint32_t i = 0; i < m.numBrushes; ++i) Load_Brush(brushes[i], images + 80 * i);
  }
  // Dividing the limit avoids forming a product that is too large: with 65536 clusters the limit
  // is 32767 bytes each, so 32768 is refused. The zero test keeps the divisor from being 0.
  if (m.numClusters &&
      static_cast<uint64_t>(m.clusterBytes) > static_cast<uint64_t>(INT_MAX) / static_cast<uint64_t>(m.numClusters))
    Corrupt("collision visibility");
  m.visibility =
      LoadInline(U32(image, 172), 1, static_cast<uint64_t>(m.numClusters) * static_cast<uint64_t>(m.clusterBytes), 1,
                 "collision visibility");
  m.mapEnts = LoadAssetRef(ASSET_TYPE_MAP_ENTS, U32(image, 180)).mapEnts;
  if (col_brush_t *box =
          LoadSharedStruct<col_brush_t>(U32(image, 184), 16, 1, 80, TAG_COL_MAP_BRUSH, "box brush", Load_Brush)) {
    // The box brush is copied into the spare slot by value, so it can be named by index
    // numBrushes; CheckBrushTrees lets that index through.
    brushes[m.numBrushes] = *box;
  }
  // Set even when the image has no brush array, since the spare record exists regardless.
  m.brushes = brushes;
  m.boxBrush = &brushes[m.numBrushes];

  col_dynent_tables_t &d = m.dynEnts;
  d.dynEntCount[0] = U16(image, 262);
  d.dynEntCount[1] = U16(image, 264);
  d.dynEntCollCount[0] = U16(image, 266);
  d.dynEntCollCount[1] = U16(image, 268);
  for (int i = 0; i < 2; ++i)
    d.dynEntDefList[i] = LoadInlineStruct<dynent_def_t>(U32(image, 272 + 4 * i), 4, d.dynEntCount[i], 84,
                                                        "dynamic entities", Load_DynEntDef);
  const auto runtime = [&](size_t offset, uint64_t count, uint64_t size) {
    return LoadRuntime(U32(image, offset), 4, count, size, "dynamic entities");
  };
  for (int i = 0; i < 2; ++i) d.dynEntPoseList[i] = runtime(280 + 4 * i, d.dynEntCount[i], 32);
  for (int i = 0; i < 2; ++i) d.dynEntClientList[i] = runtime(288 + 4 * i, d.dynEntCount[i], 16);
  for (int i = 0; i < 2; ++i) d.dynEntCollList[i] = runtime(296 + 4 * i, d.dynEntCollCount[i], 8);
  // The first two lists match the entity counts and the last two the collision counts, in the
  // order of the codes from offset 304 on.
  const uint16_t counts[4] = {d.dynEntCount[0], d.dynEntCount[1], d.dynEntCollCount[0], d.dynEntCollCount[1]};
  for (int i = 0; i < 4; ++i) d.dynEntRuntimeList[i] = runtime(304 + 4 * i, counts[i], 32);
  d.constraintCount = U32(image, 320);
  d.constraints = LoadInlineStruct<phys_constraint_t>(U32(image, 324), 4, d.constraintCount, 152,
                                                      "collision constraints", Load_PhysConstraint);
  // Comes after the last load, and before the row below is sized by clusterBytes, which the checks
  // have proved not negative.
  CheckColMap(m);
  if (m.hasVisibility) db_hooks.setOutOfRangeVisibilityRow(NativeArray<uint8_t>(static_cast<uint64_t>(m.clusterBytes)));
  return m;
}

col_map_ents_t Load_MapEnts(const uint8_t *image) {
  col_map_ents_t ents{};
  ents.name = LoadString(U32(image, 0));
  ents.numEntityChars = I32(image, 8);
  if (ents.numEntityChars < 0) Corrupt("map entities");
  ents.entityString = reinterpret_cast<char *>(
      LoadInline(U32(image, 4), 1, static_cast<uint32_t>(ents.numEntityChars), 1, "map entities"));
  // The entity parser reads up to the terminating NUL: the text must hold one.
  if (ents.entityString && (!ents.numEntityChars || ents.entityString[ents.numEntityChars - 1]))
    Corrupt("map entities");
  return ents;
}

com_map_t Load_ComMap(const uint8_t *image) {
  com_map_t map{};
  map.inUse = I32(image, 4);
  map.primaryLightCount = U32(image, 8);
  map.gridFirstColumn = I32(image, 16);
  map.gridFirstRow = I32(image, 20);
  map.gridEndColumn = I32(image, 24);
  map.gridEndRow = I32(image, 28);
  map.gridCellCount = U32(image, 32);
  map.burnFirstColumn = I32(image, 40);
  map.burnFirstRow = I32(image, 44);
  map.burnEndColumn = I32(image, 48);
  map.burnEndRow = I32(image, 52);
  map.burnCellCount = U32(image, 56);
  map.name = LoadString(U32(image, 0));
  map.primaryLights =
      LoadInlineStruct<com_primary_light_t>(U32(image, 12), 4, map.primaryLightCount, 72, "primary lights",
                                            [](com_primary_light_t &light, const uint8_t *lightImage) {
                                              // The first 68 bytes are plain fields and copied as
                                              // a block; the name behind them is a string code and
                                              // has to be resolved.
                                              memcpy(&light, lightImage, 68);
                                              light.name = LoadString(U32(lightImage, 68));
                                            });
  map.gridCells =
      reinterpret_cast<com_grid_cell_t *>(LoadInline(U32(image, 36), 4, map.gridCellCount, 8, "grid cells"));
  map.burnCells = LoadInlineStruct<com_burn_cell_t>(U32(image, 60), 4, map.burnCellCount, 12, "burn cells",
                                                    [](com_burn_cell_t &cell, const uint8_t *cellImage) {
                                                      cell.column = I32(cellImage, 0);
                                                      cell.row = I32(cellImage, 4);
                                                      cell.data = LoadInline(U32(cellImage, 8), 1, 1, 32, "burn cell");
                                                    });
  return map;
}

namespace {
// The path nodes of the game map being walked: tree leaves name them by index.
uint32_t g_walkPathNodeCount;

// Declared ahead because the two functions call each other: this one loads its children through
// Load_PathNodeTreePtr, which passes it as the callback.
void Load_PathNodeTree(path_node_tree_t &tree, const uint8_t *image);

path_node_tree_t *Load_PathNodeTreePtr(uint32_t code) {
  return LoadSharedStruct<path_node_tree_t>(code, 4, 1, 16, TAG_PATH_NODE_TREE, "path node tree", Load_PathNodeTree);
}

// Children are read where they are met: the depth is bounded.
void Load_PathNodeTree(path_node_tree_t &tree, const uint8_t *image) {
  NestingGuard guard("path node tree nested too deep");
  tree.axis = I32(image, 0);
  memcpy(&tree.dist, image + 4, 4);
  // An axis of 0 or more is a split, and offsets 8 and 12 hold the codes of its two children. A
  // negative axis is a leaf, and the same bytes hold an index count and the code of its list.
  if (tree.axis >= 0) {
    tree.child[0] = Load_PathNodeTreePtr(U32(image, 8));
    tree.child[1] = Load_PathNodeTreePtr(U32(image, 12));
  } else {
    tree.nodeCount = I32(image, 8);
    if (tree.nodeCount < 0) Corrupt("path node tree leaf");
    tree.nodes = reinterpret_cast<const uint16_t *>(
        LoadInline(U32(image, 12), 2, static_cast<uint32_t>(tree.nodeCount), 2, "path node tree leaf"));
    if (tree.nodeCount && !tree.nodes) Corrupt("path node tree leaf");
    // Compared with the count Load_GameMap stored; that is 0 when the map has no nodes, so any
    // index then fails.
    for (int i = 0; tree.nodes && i < tree.nodeCount; ++i)
      if (tree.nodes[i] >= g_walkPathNodeCount) Corrupt("path node tree leaf");
  }
}

// Children addressed by offset code may lead back up a tree: a descent would never end.
void CheckPathTrees(const path_data_t &path) {
  // Keyed by address and not by index, since children may be read outside the nodeTree array.
  // Looking up an unseen tree adds it with state 0.
  std::unordered_map<const path_node_tree_t *, uint8_t> state;  // 1 on the path, 2 done
  std::vector<std::pair<const path_node_tree_t *, int>> stack;
  for (uint32_t root = 0; root < path.nodeTreeCount; ++root) {
    if (state[&path.nodeTree[root]]) continue;
    state[&path.nodeTree[root]] = 1;
    stack.push_back({&path.nodeTree[root], 0});
    while (!stack.empty()) {
      auto &[tree, next] = stack.back();
      if (tree->axis < 0 || next == 2) {
        state[tree] = 2;
        stack.pop_back();
        continue;
      }
      const path_node_tree_t *child = tree->child[next++];
      if (!child) continue;
      // Inserting into the map does not move its elements, so the reference holds; the push, which
      // can move stack entries, comes last.
      uint8_t &seen = state[child];
      if (seen == 1) Corrupt("path node tree cycle");
      if (!seen) {
        seen = 1;
        stack.push_back({child, 0});
      }
    }
  }
}

void Load_PathNode(path_node_t &node, const uint8_t *image) {
  memcpy(node.raw, image, sizeof(node.raw));
  // Five script string ids are translated and written back into the raw copy, where Mark_GameMap
  // later reads them from the same offsets.
  for (size_t offset : {6, 8, 10, 12, 14}) {
    const uint16_t id = ScriptString(U16(image, offset));
    memcpy(node.raw + offset, &id, 2);
  }
  node.links = LoadInline(U32(image, 64), 4, U16(image, 62), 12, "path node links");
}
}  // namespace

game_map_t Load_GameMap(const uint8_t *image) {
  game_map_t map{};
  path_data_t &path = map.path;
  // The path data starts 4 bytes into the image; the offsets read through p count from there.
  const uint8_t *p = image + 4;
  memcpy(path.raw, p, sizeof(path.raw));
  path.nodeCount = U32(p, 0);
  path.visBytesCount = U32(p, 24);
  path.nodeTreeCount = U32(p, 32);
  map.name = LoadString(U32(image, 0));
  path.nodes = LoadInlineStruct<path_node_t>(U32(p, 4), 4, path.nodeCount, 128, "path nodes", Load_PathNode);
  g_walkPathNodeCount = path.nodes ? path.nodeCount : 0;
  path.nodeRuntime = nullptr;
  // This array lives in the runtime block, so the stream is switched for one load and switched
  // back at once; the loads after it must read from the earlier block.
  if (U32(p, 8)) {
    DB_PushStreamPos(XFILE_BLOCK_RUNTIME);
    path.nodeRuntime = LoadInline(U32(p, 8), 16, path.nodeCount, 16, "path nodes");
    DB_PopStreamPos();
  }
  path.nodeShorts1 = reinterpret_cast<const uint16_t *>(LoadInline(U32(p, 16), 2, path.nodeCount, 2, "path nodes"));
  path.nodeShorts2 = reinterpret_cast<const uint16_t *>(LoadInline(U32(p, 20), 2, path.nodeCount, 2, "path nodes"));
  path.visBytes = LoadInline(U32(p, 28), 1, path.visBytesCount, 1, "path visibility");
  if (const uint32_t code = U32(p, 36)) {
    // Children coded by offset may address trees of the array.
    uint8_t *images = LoadInline(code, 4, path.nodeTreeCount, 16, "path node trees");
    path.nodeTree = NativeArray<path_node_tree_t>(path.nodeTreeCount);
    // Registered before the loop, so a child code that leads to a later tree of the array finds
    // its native object.
    RememberNative(TAG_PATH_NODE_TREE, images, 16, path.nodeTree, sizeof(path_node_tree_t), path.nodeTreeCount);
    for (uint32_t i = 0; i < path.nodeTreeCount; ++i) Load_PathNodeTree(path.nodeTree[i], images + 16 * i);
    // Needs the whole array filled: a tree loaded early may refer to one that is filled later.
    CheckPathTrees(path);
  }
  return map;
}

// Marks the assets Load_ColMap took by reference: the static models, the map entities, and those
// of both dynamic entity lists and of the constraints.
void Mark_ColMap(const col_map_t *m) {
  if (m->staticModels)
    for (uint32_t i = 0; i < m->numStaticModels; ++i) MarkHeader(ASSET_TYPE_XMODEL, m->staticModels[i].model);
  MarkHeader(ASSET_TYPE_MAP_ENTS, m->mapEnts);
  const col_dynent_tables_t &d = m->dynEnts;
  for (int list = 0; list < 2; ++list) {
    const dynent_def_t *defs = static_cast<const dynent_def_t *>(d.dynEntDefList[list]);
    if (!defs) continue;
    for (int i = 0; i < d.dynEntCount[list]; ++i) {
      const dynent_def_t &def = defs[i];
      MarkHeader(ASSET_TYPE_XMODEL, def.model);
      MarkHeader(ASSET_TYPE_FX, def.effect);
      if (def.pieces && def.pieces->pieces)
        for (uint32_t k = 0; k < def.pieces->numPieces; ++k) MarkHeader(ASSET_TYPE_XMODEL, def.pieces->pieces[k].model);
      MarkHeader(ASSET_TYPE_PHYSPRESET, def.physPreset);
      MarkScriptString(def.scriptName);
    }
  }
  if (const phys_constraint_t *constraints = static_cast<const phys_constraint_t *>(d.constraints))
    for (uint32_t i = 0; i < d.constraintCount; ++i) Mark_PhysConstraint(constraints[i]);
}

// Reads the ids from the raw copy, where Load_PathNode left the translated values and not the
// file's.
void Mark_GameMap(const game_map_t *map) {
  if (!map->path.nodes) return;
  for (uint32_t i = 0; i < map->path.nodeCount; ++i)
    for (size_t offset : {6, 8, 10, 12, 14}) MarkScriptString(U16(map->path.nodes[i].raw, offset));
}
