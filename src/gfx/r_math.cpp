/*
 * Computes Fresnel reflectance, tests a sphere against planes and orders entries by ascending
 * priority, in independent functions that keep no state.
 */
#include "gfx/r_math.h"

#include <cmath>

float R_FresnelReflectance(float indexFrom, float indexTo, float cosIncidence) {
  const double from = indexFrom, to = indexTo;
  const double thetaI = std::acos(std::fabs(static_cast<double>(cosIncidence)));
  double reflectance;
  if (thetaI == 0.0) {
    // Straight on, both ratios of the general form are 0 / 0; their common limit is this.
    const double r = (from - to) / (from + to);
    reflectance = r * r;
  } else {
    double s = std::sin(thetaI) * (from / to);
    // Past the critical angle asin would give NaN; clamped to 1, thetaT is 90 degrees and the
    // reflectance comes to 1.
    s = s < -1.0 ? -1.0 : (s > 1.0 ? 1.0 : s);
    const double thetaT = std::asin(s);
    const double rs = std::sin(thetaI - thetaT) / std::sin(thetaI + thetaT);
    const double rp = std::tan(thetaI - thetaT) / std::tan(thetaI + thetaT);
    reflectance = (rs * rs + rp * rp) * 0.5;
  }
  float result = static_cast<float>(reflectance);
  // Written negated so that NaN also becomes 0.
  if (!(result >= 0.0f)) result = 0.0f;
  return result > 1.0f ? 1.0f : result;
}

// Normals must be unit length; a touching sphere is not outside.
bool R_SphereOutsidePlanes(const float *centre, float radius, const r_cull_plane_t *planes, int count) {
  for (int i = 0; i < count; ++i) {
    const float *n = planes[i].normal;
    if (n[0] * centre[0] + n[1] * centre[1] + n[2] * centre[2] + planes[i].dist < -radius) return true;
  }
  return false;
}

bool R_PriorityLess(const r_priority_t &a, const r_priority_t &b) { return a.priority < b.priority; }
