// Least collision-map bounds over the least brush boxes; the physics work replaces this file.
#include "physics/physics_public.h"
#include "universal/q_math.h"
#include "xanim/xanim_public.h"

int Phys_GetCollmapBounds(const float (*axis)[3], float *mins, float *maxs, const XModel *model) {
  ClearBounds(mins, maxs);
  const PhysCollmap *map = model->physCollmap;
  if (!map || !map->count) return 0;
  for (unsigned int g = 0; g < map->count; ++g) {
    const PhysGeomInfo &geom = map->geoms[g];
    for (int corner = 0; corner < 8; ++corner) {
      const vec3_t p = {(corner & 1) ? geom.maxs[0] : geom.mins[0], (corner & 2) ? geom.maxs[1] : geom.mins[1],
                        (corner & 4) ? geom.maxs[2] : geom.mins[2]};
      vec3_t out;
      for (int j = 0; j < 3; ++j) out[j] = p[0] * axis[0][j] + p[1] * axis[1][j] + p[2] * axis[2][j];
      AddPointToBounds(out, mins, maxs);
    }
  }
  return 1;
}
