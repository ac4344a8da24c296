#pragma once
// Native records of the collision map: the collision world's solid geometry as the fast-file walk and
// the map loader build it. The collision world keeps the one loaded record, `cm`.
#include <cstdint>

#include "universal/universal_public.h"

struct XModel;

typedef cplane_t col_plane_t;

struct col_material_t {
  char name[64];
  int surfaceFlags;
  int contents;
};

// A non-axial side of a brush.
struct col_brush_side_t {
  col_plane_t *plane;
  uint32_t materialNum;
  uint16_t firstAdjacentSideOffset;
  uint8_t edgeCount;
};

// A convex brush. Its six axial sides are implicit: x = mins.x facing -x, x = maxs.x facing +x, ...
// Side indices in the adjacency bytes count the axial sides first (min x, max x, min y, max y,
// min z, max z), then the non-axial ones.
struct col_brush_t {
  vec3_t mins;
  int contents;
  vec3_t maxs;
  uint32_t numSides;               // non-axial sides only
  col_brush_side_t *sides;         // null when numSides is 0
  int16_t axialMaterialNum[2][3];  // [0][axis] minimum side, [1][axis] maximum side
  uint8_t *baseAdjacentSide;       // into cm.brushEdges
  int16_t firstAdjacentSideOffsets[2][3];
  uint8_t edgeCount[2][3];
  int numVerts;
  vec3_t *verts;  // into cm.brushVerts
};

struct col_node_t {
  col_plane_t *plane;
  int16_t children[2];  // >= 0 a node, < 0 the leaf -1 - child; [0] front (normal . p - dist >= 0)
};

struct col_leaf_t {
  uint16_t firstCollAabbIndex;
  uint16_t collAabbCount;
  int brushContents;
  int terrainContents;
  vec3_t mins;  // bounds of its brushes grown by 0.125
  vec3_t maxs;
  int leafBrushNode;  // into cm.leafBrushNodes, 0 = none
  int16_t cluster;    // -1 = none
};

struct col_leaf_brush_node_leaf_t {
  uint16_t *brushes;
};

struct col_leaf_brush_node_children_t {
  float dist;
  float range;              // the empty gap around dist
  uint16_t childOffset[2];  // in nodes from this node: [0] mins >= dist, [1] maxs <= dist
};

// A node of a leaf's brush kd-tree. leafBrushCount > 0: a leaf of that many brushes; <= 0: a split
// on axis at dist, and when negative the very next node holds the brushes that straddle it.
struct col_leaf_brush_node_t {
  uint8_t axis;
  int16_t leafBrushCount;
  int contents;  // OR of every brush below
  union {
    col_leaf_brush_node_leaf_t leaf;
    col_leaf_brush_node_children_t children;
  } data;
};

// A vertical wall along a partition's outline: the line a x + b y = c (outward normal (a, b)),
// from start along the line for length, top height zBase + zSlope t.
struct col_border_t {
  float distEq[3];
  float zBase;
  float zSlope;
  float start;
  float length;
};

struct col_partition_t {
  uint8_t triCount;
  uint8_t borderCount;
  int firstTri;
  int numPartitionIndices;
  int firstPartitionIndex;
  col_border_t *borders;
};

struct col_aabb_tree_t {
  vec3_t origin;
  uint16_t materialIndex;
  uint16_t childCount;
  vec3_t halfSize;
  int firstChildOrPartition;  // first child tree when childCount > 0, else the partition index
};

struct col_submodel_t {
  vec3_t mins;
  vec3_t maxs;
  float radius;
  col_leaf_t leaf;
};

struct col_static_model_t {
  uint16_t nextInAreaNode;  // 1-based, 0 = end
  XModel *model;
  vec3_t origin;
  float invScaledAxis[3][3];
  vec3_t absMins;
  vec3_t absMaxs;
};

struct col_map_ents_t {
  const char *name;
  char *entityString;
  int numEntityChars;  // including the final NUL
};

// The dynamic-entity tables; world objects own their layout and use, the collision world only
// clears them with the record.
struct col_dynent_tables_t {
  uint16_t dynEntCount[2];
  void *dynEntDefList[2];
  void *dynEntPoseList[2];
  void *dynEntClientList[2];
  void *dynEntCollList[2];
  uint32_t constraintCount;
  void *constraints;
  // From a fast file: the counts of the collision lists and four more run-time lists (32-byte
  // records, one per count in the order of the two entity counts and the two collision counts).
  uint16_t dynEntCollCount[2];
  void *dynEntRuntimeList[4];
};

struct col_map_t {
  const char *name;
  int inUse;
  uint32_t numPlanes;
  col_plane_t *planes;
  uint32_t numStaticModels;
  col_static_model_t *staticModels;
  uint32_t numMaterials;
  col_material_t *materials;  // materials[-1] is an all-zero material (the box hull's sides)
  uint32_t numBrushSides;
  col_brush_side_t *brushSides;
  uint32_t numBrushEdges;
  uint8_t *brushEdges;
  uint32_t numNodes;
  col_node_t *nodes;
  uint32_t numLeafs;
  col_leaf_t *leafs;
  uint32_t numLeafBrushNodes;
  col_leaf_brush_node_t *leafBrushNodes;  // element 0 stands for no brushes
  uint32_t numLeafBrushes;
  uint16_t *leafBrushes;  // one spare element after the last (the box hull's)
  uint32_t numLeafSurfaces;
  uint32_t *leafSurfaces;
  uint32_t numVerts;
  vec3_t *verts;
  uint32_t numBrushVerts;
  vec3_t *brushVerts;
  uint32_t numPartitionIndices;
  uint16_t *partitionIndices;
  int numTris;
  uint16_t (*triIndices)[3];
  uint8_t *triEdgeWalkable;  // bit 3 t + edge
  uint32_t numTriEdgeWalkableBytes;
  int numBorders;
  col_border_t *borders;
  int numPartitions;
  col_partition_t *partitions;
  int numAabbTrees;
  col_aabb_tree_t *aabbTrees;
  uint32_t numSubmodels;
  col_submodel_t *submodels;  // 0 is the world
  uint16_t numBrushes;
  col_brush_t *brushes;  // one spare record after the last (the box hull's brush)
  int numClusters;
  int clusterBytes;
  uint8_t *visibility;
  int hasVisibility;
  col_map_ents_t *mapEnts;
  col_brush_t *boxBrush;
  col_submodel_t boxModel;
  col_dynent_tables_t dynEnts;
  uint32_t checksum;  // 0 for a map read from disk
};

// Submodels a collision map may hold (clip handles above them are temporary models).
constexpr uint32_t MAX_SUBMODELS = 0x3fff;
