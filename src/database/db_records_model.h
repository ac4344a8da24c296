#pragma once
// Native records of animations, models, physics presets and physics constraint sets (real
// pointers where the stream holds 4-byte codes, so each is larger than its stream image; `raw`
// keeps the image's plain fields at their stream offsets).
#include <cstdint>

#include "xanim/xanim_public.h"

struct material_t;

// --- Animations ----------------------------------------------------------------------------

// Stream layout kept as is (the script string is remapped in place): 0 name, 4 time.
struct xanim_notify_t {
  uint16_t name;
  uint16_t pad;
  float time;
};
static_assert(sizeof(xanim_notify_t) == 8);

// Frame indices are 16 bits when the animation's frameCount is above 255, else 8 bits.
struct xanim_delta_trans_t {
  uint16_t size;
  uint8_t smallTrans;
  const float *frame0;  // size 0: three floats
  const float *mins;    // size above 0: three floats, then frameSize
  const float *frameSize;
  const void *indices;    // size + 1 entries
  const uint8_t *frames;  // (size + 1) * 3 bytes with smallTrans, else * 6
};
struct xanim_delta_quat_t {
  uint16_t size;
  const int16_t *frame0;  // size 0: two values
  const void *indices;
  const uint8_t *frames;  // (size + 1) * 4 bytes
};
struct xanim_delta_part_t {
  xanim_delta_trans_t *trans;
  xanim_delta_quat_t *quat;
};

// Stream image 88 bytes (counts at 4..14, 27, 28, 32, 36).
struct xanim_data_t {
  const char *name;
  uint16_t byteCount, shortCount, intCount, byteCount2, intCount2, frameCount;
  uint8_t nameCount, notifyCount;
  uint32_t shortCount2, indexCount;
  uint16_t *names;  // script strings
  xanim_notify_t *notify;
  xanim_delta_part_t *deltaPart;
  const uint8_t *byteData;
  const uint16_t *shortData;
  const int32_t *intData;
  const uint16_t *shortData2;
  const uint8_t *byteData2;
  const int32_t *intData2;
  const void *indices;  // 16-bit entries when frameCount is above 255
  uint8_t raw[88];
};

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
