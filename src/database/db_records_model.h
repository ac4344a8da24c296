#pragma once
// Native records of animations, models, physics presets and physics constraint sets (real
// pointers where the stream holds 4-byte codes, so each is larger than its stream image; `raw`
// keeps the image's plain fields at their stream offsets).
#include <cstdint>

#include "database/db_records_xmodel.h"

struct material_t;

// --- Physics -------------------------------------------------------------------------------

// Stream image 48 bytes: the preset file's keys, 4 bytes each from offset 4.
struct PhysPreset {
  const char *name;
  float mass;
  float bounce;
  float friction;
  int isFrictionInfinity;
  float bulletForceScale;
  float explosiveForceScale;
  const char *sndAliasPrefix;
  float piecesSpreadFraction;
  float piecesUpwardVelocity;
  int canFloat;
  float gravityScale;
};

// Stream image 152 bytes: 0 scrName1, 4 type, 16 scrName2, 20 bone1_name, 32 scrName3,
// 36 bone2_name, 140 material.
struct phys_constraint_t {
  uint16_t scrName1;
  uint16_t scrName2;
  uint16_t scrName3;
  int type;
  const char *bone1_name;
  const char *bone2_name;
  material_t *material;
  uint8_t raw[152];
};

// Stream image 2440 bytes: 0 name, 8 sixteen constraints.
constexpr int PHYS_CONSTRAINT_COUNT = 16;
struct phys_constraints_t {
  const char *name;
  uint32_t count;  // the plain word at 4
  phys_constraint_t constraints[PHYS_CONSTRAINT_COUNT];
};

// --- Model physics collision maps --------------------------------------------------------------------------------

// Stream image 12 bytes: 0 plane (20 bytes, plain).
struct collision_brush_side_t {
  const uint8_t *plane;
  uint8_t raw[12];
};
// Stream image 96 bytes: the collision world's brush layout (28 numSides, 32 sides,
// 48 baseAdjacentSide, 72 numVerts, 76 verts), 80 totalEdgeCount, 84 planes.
struct collision_brush_t {
  uint32_t numSides;
  collision_brush_side_t *sides;
  uint32_t totalEdgeCount;
  const uint8_t *baseAdjacentSide;
  uint32_t numVerts;
  const float *verts;
  const uint8_t *planes;  // numSides planes of 20 bytes
  uint8_t raw[96];
};
// Stream image 68 bytes: 0 brush.
struct collision_geom_t {
  collision_brush_t *brush;
  uint8_t raw[68];
};
// Stream image 20 bytes: 0 count, 4 geoms.
struct collision_geom_list_t {
  uint32_t count;
  collision_geom_t *geoms;
  uint8_t raw[20];
};
