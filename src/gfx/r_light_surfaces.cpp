// Per-light world surfaces.
#include "gfx/r_light_surfaces.h"

#include <algorithm>
#include <cmath>

#include "gfx/r_tables.h"
#include "universal/universal_public.h"

namespace {
// A point p is inside when dot(normal, p) + dist is not negative. A positive offset moves the
// plane back against its normal: the far plane of a light at the world origin with radius 100 ends
// 100 units out.
void SetPlane(gfx_cull_plane_t *plane, const float normal[3], const float through[3], float offset) {
  for (int k = 0; k < 3; ++k) plane->normal[k] = normal[k];
  plane->dist = -Vec3Dot(normal, through) + offset;
  R_SetCullPlaneCornerOffsets(plane);
}
}  // namespace

void R_SpotLightFrustumPlanes(const gfx_dlight_t &light, gfx_cull_plane_t planes[6]) {
  // The light shines against its stored direction, from the apex at its origin.
  float shine[3] = {-light.dir[0], -light.dir[1], -light.dir[2]};
  Vec3Normalize(shine);
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(shine[k]) > std::fabs(shine[largest])) largest = k;
  float helper[3] = {0, 0, 0};
  // The helper is an axis other than the dominant one, so it cannot be parallel to shine and the
  // cross product does not vanish. For shine (0, 0, -1) it is the x axis.
  helper[(largest + 1) % 3] = 1;
  float right[3], up[3];
  Vec3Cross(shine, helper, right);
  Vec3Normalize(right);
  Vec3Cross(right, shine, up);
  // The clamp keeps the value under the root from going negative.
  const float c = std::clamp(light.cosHalfFovOuter, -1.0f, 1.0f), s = std::sqrt(1.0f - c * c);
  SetPlane(&planes[0], shine, light.origin, -light.nearDistance);
  const float back[3] = {-shine[0], -shine[1], -shine[2]};
  SetPlane(&planes[1], back, light.origin, light.radius);
  const float *sides[4] = {right, right, up, up};
  const float signs[4] = {1, -1, 1, -1};
  for (int i = 0; i < 4; ++i) {
    float n[3];
    // For a point t ahead and u to the side this gives s * t - c * u, which is zero on the edge of
    // the cone. With c 0.8 and s 0.6, a point 10 ahead is inside up to 7.5 sideways. The four
    // sides form a square pyramid around the round cone.
    for (int k = 0; k < 3; ++k) n[k] = -c * signs[i] * sides[i][k] + s * shine[k];
    SetPlane(&planes[2 + i], n, light.origin, 0);
  }
}

bool R_LightTouchesBox(const gfx_dlight_t &light, const gfx_cull_plane_t spotPlanes[6], const float mins[3],
                       const float maxs[3]) {
  if (light.kind == 2) return !R_BoxOutsidePlanes(6, mins, maxs, spotPlanes);
  float distSq = 0;
  for (int k = 0; k < 3; ++k) {
    // Per axis, the gap from the origin to the nearest face, or 0 when the origin lies between the
    // faces. The sum is the squared distance to the box's closest point.
    const float d = light.origin[k] < mins[k] ? mins[k] - light.origin[k]
                    : light.origin[k] > maxs[k] ? light.origin[k] - maxs[k]
                                                : 0.0f;
    distSq += d * d;
  }
  return distSq <= light.radius * light.radius;
}

std::vector<uint16_t> R_LightWorldSurfaces(const gfx_world_t &world, const gfx_dlight_t &light) {
  gfx_cull_plane_t planes[6];
  // The planes stay unset for other kinds, for which R_LightTouchesBox does not read them.
  if (light.kind == 2) R_SpotLightFrustumPlanes(light, planes);
  std::vector<uint16_t> out;
  // Indices are returned as uint16_t, so surfaces from 65536 on cannot be named.
  const size_t count = std::min<size_t>(world.surfaces.size(), 65536);
  for (size_t i = 0; i < count && out.size() < GFX_MAX_LIGHT_SURFACES; ++i) {
    float mins[3], maxs[3];
    R_SurfaceBounds(world.surfaces[i], mins, maxs);
    if (R_LightTouchesBox(light, planes, mins, maxs)) out.push_back(static_cast<uint16_t>(i));
  }
  return out;
}

int R_LightDrawListTechnique(const gfx_dlight_t &light, bool spotShadowsOn, bool shadowed) {
  if (light.kind != 2) return TECHNIQUE_LIGHT_OMNI;
  return spotShadowsOn && shadowed ? TECHNIQUE_LIGHT_SPOT_SHADOW : TECHNIQUE_LIGHT_SPOT;
}
