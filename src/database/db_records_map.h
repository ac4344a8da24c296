#pragma once
// Native records of the map assets that the asset database owns the layout of: dynamic-entity
// definitions of the collision map and the game map's path data. The collision map itself is
// the collision world's `col_map_t`, the common map universal's `com_map_t`.
#include <cstdint>

struct XModel;
struct fx_t;
struct PhysPreset;
struct col_map_t;
struct col_map_ents_t;
struct com_map_t;

// Stream image 16 bytes: 0 model, 4 offset (three floats).
struct xmodel_piece_t {
  XModel *model;
  float offset[3];
};

// Stream image 12 bytes: 0 name, 4 piece count, 8 pieces.
struct xmodel_pieces_t {
  const char *name;
  uint32_t numPieces;
  xmodel_piece_t *pieces;
};

// Stream image 84 bytes: 32 model, 40 effect, 44 pieces, 48 physPreset, 80 scriptName.
struct dynent_def_t {
  XModel *model;
  fx_t *effect;
  xmodel_pieces_t *pieces;
  PhysPreset *physPreset;
  uint16_t scriptName;
  uint8_t raw[84];
};

// Stream image 128 bytes; `raw` holds it with the five script strings (6 to 14) interned.
struct path_node_t {
  const uint8_t *links;  // 12 bytes each, count the 16 bits at 62
  uint8_t raw[128];
};

// Stream image 16 bytes: 0 axis, 4 dist, 8 children (axis >= 0) or leaf {8 nodeCount, 12 nodes}.
struct path_node_tree_t {
  int axis;
  float dist;
  path_node_tree_t *child[2];
  int nodeCount;
  const uint16_t *nodes;
};

// The path data embedded at 4 of the game map's image (offsets relative to it).
struct path_data_t {
  uint32_t nodeCount;
  path_node_t *nodes;
  uint8_t *nodeRuntime;  // 16 bytes per node, run-time only
  const uint16_t *nodeShorts1;
  const uint16_t *nodeShorts2;
  uint32_t visBytesCount;
  const uint8_t *visBytes;
  uint32_t nodeTreeCount;
  path_node_tree_t *nodeTree;
  uint8_t raw[40];
};

struct game_map_t {
  const char *name;
  path_data_t path;
};
