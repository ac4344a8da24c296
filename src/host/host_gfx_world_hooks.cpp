// The renderer's world load's calls above its floor: the collision world and the models.
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "xanim/xanim_public.h"

namespace {
const col_map_t *CollisionMap() { return &cm; }
// With fast files the model is looked up among the loaded assets. Otherwise it is found or loaded
// from loose files, with both of its allocations taken from the hunk.
XModel *RegisterModel(const char *name) {
  if (Dvar_GetBoolByName("useFastFile")) return XModelFindAsset(name);
  return XModelFindOrLoad(name, XModelHunkAlloc, XModelHunkAlloc);
}
// Zero mins and maxs reduce the box trace to a point. The fraction starts at 1, meaning nothing
// was hit.
float PointTraceFraction(const float *start, const float *end, int contents) {
  const float zero[3] = {0, 0, 0};
  trace_t trace{};
  trace.fraction = 1.0f;
  CM_BoxTrace(&trace, start, end, zero, zero, 0, contents);
  return trace.fraction;
}
}  // namespace

gfx_world_hooks_t gfx_world_hooks = {
    .collisionMap = CollisionMap,
    .registerModel = RegisterModel,
    .modelIsDefault = XModelIsDefault,
    .modelBounds = XModelGetBounds,
    .pointTraceFraction = PointTraceFraction,
};
