// Least collision-map bounds over the boxes of the model's collision brushes until the physics
// subsystem lands.
#include <cstring>

#include "database/database_public.h"
#include "physics/physics_public.h"
#include "universal/universal_public.h"

int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model) {
  ClearBounds(mins, maxs);
  const collision_geom_list_t *map = model->physCollmap;
  if (!map) return 0;
  int brushes = 0;
  for (uint32_t g = 0; g < map->count; ++g) {
    const collision_brush_t *brush = map->geoms[g].brush;
    if (!brush) continue;
    ++brushes;
    // The brush record starts with the collision world's brush layout: mins at 0, maxs at 16.
    vec3_t box[2];
    memcpy(box[0], brush->raw, sizeof(box[0]));
    memcpy(box[1], brush->raw + 16, sizeof(box[1]));
    for (int corner = 0; corner < 8; ++corner) {
      const vec3_t p = {box[corner & 1][0], box[(corner >> 1) & 1][1], box[(corner >> 2) & 1][2]};
      vec3_t out;
      for (int j = 0; j < 3; ++j) out[j] = p[0] * axis[0][j] + p[1] * axis[1][j] + p[2] * axis[2][j];
      AddPointToBounds(out, mins, maxs);
    }
  }
  return brushes != 0;
}
