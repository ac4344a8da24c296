// The world's brush models as the dynamic entities move them: their records by submodel index,
// their surface counts and the world box a moved brush model is culled and drawn by.
#include <cstring>

#include "gfx/gfx_world.h"
#include "gfx/gfx_public.h"

gfx_brush_model_t *R_GetWorldBrushModel(int index) {
  gfx_world_t *world = rgWorld;
  if (!world || index < 0 || static_cast<size_t>(index) >= world->models.size()) return nullptr;
  return &world->models[static_cast<size_t>(index)];
}

int R_BrushModelSurfaceCount(const gfx_brush_model_t *bmodel) { return bmodel ? bmodel->surfaceCount : 0; }

void R_BrushModelLocalBounds(const gfx_brush_model_t *bmodel, float mins[3], float maxs[3]) {
  std::memcpy(mins, bmodel->mins, sizeof(bmodel->mins));
  std::memcpy(maxs, bmodel->maxs, sizeof(bmodel->maxs));
}

void R_SetBrushModelWorldBounds(gfx_brush_model_t *bmodel, const float mins[3], const float maxs[3]) {
  std::memcpy(bmodel->worldMins, mins, sizeof(bmodel->worldMins));
  std::memcpy(bmodel->worldMaxs, maxs, sizeof(bmodel->worldMaxs));
}
