#pragma once
// Physics. Least declarations for the collision world's static models (definitions in
// phys_least_collision.cpp); the physics work replaces them.
#include "universal/com_types.h"

struct XModel;

// One collision brush of a physics collision map, as far as its bounds go.
struct PhysGeomInfo {
  vec3_t mins;
  vec3_t maxs;
};

struct PhysCollmap {
  const char *name;
  unsigned int count;
  PhysGeomInfo *geoms;
};

// Bounds of the eight corners of every collision brush's box of the model's physics collision map
// under the (already scaled) axis; 0 with the bounds left cleared when the model has no brushes.
int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model);
