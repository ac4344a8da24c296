#pragma once
// Small numeric routines of the renderer.
#include <cstdint>

// Reflectance of unpolarised light from a medium of index indexFrom into one of indexTo.
float R_FresnelReflectance(float indexFrom, float indexTo, float cosIncidence);

struct r_cull_plane_t {
  float normal[3];
  float dist;
  uint32_t unused;
};
// True when the sphere lies wholly on the negative side of one of the planes.
bool R_SphereOutsidePlanes(const float *centre, float radius, const r_cull_plane_t *planes, int count);

struct r_priority_t {
  int slot;
  float priority;
};
bool R_PriorityLess(const r_priority_t &a, const r_priority_t &b);
