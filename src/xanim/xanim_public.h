#pragma once
// Animated models. Least declarations for the collision world's static models (definitions in
// xmodel_least_collision.cpp); the animated-models work replaces them.
#include "universal/com_types.h"

struct PhysCollmap;

// The model asset, as far as the collision world reads it.
struct XModel {
  const char *name;
  int contents;  // OR of its collision surfaces' contents; 0 = not collidable
  PhysCollmap *physCollmap;  // null: no physics collision
};

// The loader's lookup of a model by name (fast-file or disk variant by useFastFile); null when the
// model cannot be found.
XModel *modelLookupByName(const char *name);
