#pragma once
// Animated models. Least declarations for the collision world's static models (definitions in
// xmodel_least_collision.cpp); the animated-models work replaces them.
#include "universal/com_types.h"

struct PhysCollmap;
struct trace_t;

// The model asset, as far as the collision world reads it.
struct XModel {
  const char *name;
  int contents;  // OR of its collision surfaces' contents; 0 = not collidable
  PhysCollmap *physCollmap;  // null: no physics collision
};

// The loader's lookup of a model by name (fast-file or disk variant by useFastFile); null when the
// model cannot be found.
XModel *modelLookupByName(const char *name);
// A line in the model's own frame against its collision surfaces whose contents meet the mask:
// a hit nearer than the trace's fraction lowers it and sets the normal (model frame). Returns the
// hit surface index, or -1 when nothing was hit.
int XModelTraceLine(const float *start, const float *end, const XModel *model, trace_t *trace, int contentmask);
