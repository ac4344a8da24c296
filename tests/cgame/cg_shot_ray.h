#pragma once
// Where a shot's impacts lie against the ray it was fired along, for the bullets' end-to-end tests.
#include "universal/universal_public.h"

namespace vkfixture {

// The distance of a point from the ray, and how far along it the point lies.
inline float OffRay(const float *origin, const float *dir, const float *point, float *along) {
  float d[3];
  Vec3Sub(point, origin, d);
  *along = Vec3Dot(d, dir);
  float onRay[3];
  Vec3Mad(origin, *along, dir, onRay);
  return Vec3Distance(onRay, point);
}

}  // namespace vkfixture
