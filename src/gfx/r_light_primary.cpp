// Primary-light reach: region hulls, the chosen light of a model and the entity light bits.
#include "gfx/r_light_primary.h"

#include <cmath>
#include <cstring>

#include "universal/universal_public.h"

namespace {
// Works out which non-sun primary lights reach a point, sphere or box, and keeps the answers as
// bits in the world. The shape is first tried against the light's sphere or cone, and most callers
// then ask whether the light's region hulls exclude it. The two choosing functions return one
// light index, while the marking functions set bits that the matching clear and query functions
// address through the same index formula. Marking only adds bits, so stale ones stay until the
// clear function runs for that entity.
constexpr int MAX_SCENE_ENTITY_SLOTS = 1536;
// The region's nine fixed slab directions: x, y, z, x + y, x - y, x + z, x - z, y + z, y - z.
constexpr float kSlabDirs[9][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, -1, 0},
                                   {1, 0, 1}, {1, 0, -1}, {0, 1, 1}, {0, 1, -1}};

// The region holds its floats as raw bytes, so they are copied out rather than read through a
// cast. Floats 0 to 8 are the slab midpoints and 9 to 17 the half-widths, both in the order of
// kSlabDirs.
float RegionFloat(const gfx_world_light_region_t &r, int i) {
  float v;
  std::memcpy(&v, r.region + 4 * i, 4);
  return v;
}

// Non-sun lights fill the indices from here up to primaryLightCount. With the sun at 1 and 5
// lights, they are 2, 3 and 4.
int FirstNonSun(const gfx_world_t &world) { return world.sunPrimaryLightIndex + 1; }
// This count is the stride of the bit arrays. It is held at 0 so that a negative value never
// reaches the size_t products below.
int NonSunCount(const gfx_world_t &world) {
  const int n = world.primaryLightCount - FirstNonSun(world);
  return n > 0 ? n : 0;
}

const com_primary_light_t *Light(const gfx_world_t &world, int light) {
  if (light < 0 || static_cast<size_t>(light) >= world.primaryLights.size()) return nullptr;
  return &world.primaryLights[light];
}

// Calls fn(region) for each region of the light whose data lies inside the world's arrays.
template <typename Fn>
bool ForEachRegion(const gfx_world_t &world, int light, Fn fn) {
  // False means both "no regions" and "no region accepted", so callers that negate the result must
  // test regionCount first.
  if (light < 0 || static_cast<size_t>(light) >= world.lightRegions.size()) return false;
  const gfx_world_light_regions_t &list = world.lightRegions[light];
  if (list.regionCount == 0) return false;
  for (uint32_t i = 0; i < list.regionCount; ++i) {
    // The sum is made in 64 bits so that it cannot wrap before the bounds test.
    const int64_t at = static_cast<int64_t>(list.firstRegion) + i;
    if (at < 0 || static_cast<size_t>(at) >= world.lightRegionList.size()) break;
    if (fn(world.lightRegionList[static_cast<size_t>(at)])) return true;
  }
  return false;
}

// Whether the point (relative to the light) lies inside every slab, each widened by widen(dir).
template <typename Widen>
bool InsideRegion(const gfx_world_t &world, const gfx_world_light_region_t &r, const float p[3], Widen widen) {
  for (int s = 0; s < 9; ++s) {
    // The directions are not unit length, and the stored midpoints and half-widths are compared on
    // that same scale. For x + y the point (3, 4, 0) gives 7; with midpoint 5 and half-width 3 the
    // distance 2 is inside. A point exactly on the face counts as outside.
    const float d = kSlabDirs[s][0] * p[0] + kSlabDirs[s][1] * p[1] + kSlabDirs[s][2] * p[2];
    if (std::fabs(d - RegionFloat(r, s)) >= RegionFloat(r, 9 + s) + widen(kSlabDirs[s])) return false;
  }
  for (uint32_t a = 0; a < r.hullAxisCount; ++a) {
    // An extra axis is 20 bytes: direction, midpoint, half-width. With firstHullAxis 3 the second
    // axis starts at byte 80. An axis past the end of the array stops the loop, and the slabs
    // already passed decide.
    const int64_t at = (static_cast<int64_t>(r.firstHullAxis) + a) * 20;
    if (at < 0 || static_cast<size_t>(at) + 20 > world.lightRegionAxes.size()) break;
    float axis[5];
    std::memcpy(axis, world.lightRegionAxes.data() + at, 20);
    const float d = axis[0] * p[0] + axis[1] * p[1] + axis[2] * p[2];
    if (std::fabs(d - axis[3]) >= axis[4] + widen(axis)) return false;
  }
  return true;
}

// The cone test is used only for type 2 with a cosine of 0 or more, a half-angle of at most 90
// degrees. Other lights are treated as full spheres.
bool TouchesBox(const com_primary_light_t &l, const float centre[3], const float half[3]) {
  return !(l.type == 2 && l.outerCos >= 0.0f ? BoxOutsideCone(centre, l.origin, half, l.direction, l.outerCos, l.radius)
                                             : BoxOutsideSphere(half, centre, l.origin, l.radius));
}

bool TouchesSphere(const com_primary_light_t &l, const float centre[3], float radius) {
  // Squares are compared to avoid a root. Radii 10 and 30 at distance 40 give 1600 against 1600,
  // which is not a touch.
  const float dx = centre[0] - l.origin[0], dy = centre[1] - l.origin[1], dz = centre[2] - l.origin[2];
  const float reach = radius + l.radius;
  if (dx * dx + dy * dy + dz * dz >= reach * reach) return false;
  if (l.type == 2 && l.outerCos >= 0.0f && SphereOutsideCone(centre, l.direction, l.origin, l.outerCos, radius))
    return false;
  return true;
}

void BoxCentreHalf(const float mins[3], const float maxs[3], float centre[3], float half[3]) {
  for (int k = 0; k < 3; ++k) centre[k] = (mins[k] + maxs[k]) * 0.5f, half[k] = (maxs[k] - mins[k]) * 0.5f;
}

// A bit past the end of the array is dropped silently, and GetBit reads such a bit as clear. Bit
// 70 is bit 6 of word 2.
void SetBit(std::vector<uint32_t> &bits, size_t bit, bool on) {
  if (bit / 32 >= bits.size()) return;
  if (on)
    bits[bit / 32] |= 1u << (bit % 32);
  else
    bits[bit / 32] &= ~(1u << (bit % 32));
}
bool GetBit(const std::vector<uint32_t> &bits, size_t bit) {
  return bit / 32 < bits.size() && (bits[bit / 32] >> (bit % 32)) & 1u;
}
// With 3 non-sun lights starting at 2, client 1, entity 2 and light 4 give (2 + 1536) * 3 + 2 =
// 4616, bit 8 of word 144.
size_t EntityBit(const gfx_world_t &world, int localClient, int entity, int light) {
  return static_cast<size_t>(entity + localClient * MAX_SCENE_ENTITY_SLOTS) * NonSunCount(world) +
         (light - FirstNonSun(world));
}
size_t DynEntBit(const gfx_world_t &world, int dynEnt, int light) {
  return static_cast<size_t>(dynEnt) * NonSunCount(world) + (light - FirstNonSun(world));
}
}  // namespace

bool R_PointInLightRegion(const gfx_world_t &world, const gfx_world_light_region_t &region, const float relative[3]) {
  return InsideRegion(world, region, relative, [](const float *) { return 0.0f; });
}

bool R_PointOutsideLightRegions(const gfx_world_t &world, const float point[3], int light, float margin) {
  const com_primary_light_t *l = Light(world, light);
  // A light without regions excludes nothing, so it answers false here, before the negation below
  // could turn "no regions" into "outside".
  if (!l || light >= static_cast<int>(world.lightRegions.size()) || world.lightRegions[light].regionCount == 0)
    return false;
  const float p[3] = {point[0] - l->origin[0], point[1] - l->origin[1], point[2] - l->origin[2]};
  return !ForEachRegion(world, light, [&](const gfx_world_light_region_t &r) {
    return InsideRegion(world, r, p, [margin](const float *) { return margin; });
  });
}

bool R_BoxOutsideLightRegions(const gfx_world_t &world, const float centre[3], int light, const float half[3]) {
  const com_primary_light_t *l = Light(world, light);
  if (!l || light >= static_cast<int>(world.lightRegions.size()) || world.lightRegions[light].regionCount == 0)
    return false;
  const float p[3] = {centre[0] - l->origin[0], centre[1] - l->origin[1], centre[2] - l->origin[2]};
  return !ForEachRegion(world, light, [&](const gfx_world_light_region_t &r) {
    // The widening is the box's half-extent projected on the slab direction: a half-size of (16,
    // 8, 4) along x + y adds 24. For a hull axis only the first three of its five floats are read.
    return InsideRegion(world, r, p, [half](const float *dir) {
      return std::fabs(dir[0]) * half[0] + std::fabs(dir[1]) * half[1] + std::fabs(dir[2]) * half[2];
    });
  });
}

int R_PrimaryLightForBox(const gfx_world_t &world, const float mins[3], const float maxs[3]) {
  float centre[3], half[3];
  BoxCentreHalf(mins, maxs, centre, half);
  int best = 0, bestPriority = 0;
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i) {
    const com_primary_light_t *l = Light(world, i);
    if (!l || !TouchesBox(*l, centre, half) || R_BoxOutsideLightRegions(world, centre, i, half)) continue;
    // The priority is read as a signed byte, so a stored 255 ranks as -1, below 0.
    const int priority = static_cast<int8_t>(l->setting3);
    // Testing best first lets a light of negative priority win when it is the only one touching.
    // The strict comparison keeps the earlier light on a tie.
    if (!best || priority > bestPriority) best = i, bestPriority = priority;
  }
  return best;
}

int R_PrimaryLightForSphere(const gfx_world_t &world, const float centre[3], float radius) {
  int best = 0, bestPriority = 0;
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i) {
    const com_primary_light_t *l = Light(world, i);
    // The sphere is tested against the regions as its centre, with the radius as margin.
    if (!l || !TouchesSphere(*l, centre, radius) || R_PointOutsideLightRegions(world, centre, i, radius)) continue;
    const int priority = static_cast<int8_t>(l->setting3);
    if (!best || priority > bestPriority) best = i, bestPriority = priority;
  }
  return best;
}

// Uses the sphere and cone test alone; unlike the box variant it does not ask the regions.
void R_MarkEntityPrimaryLights(gfx_world_t &world, int localClient, int entity, const float centre[3], float radius) {
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i) {
    const com_primary_light_t *l = Light(world, i);
    if (l && TouchesSphere(*l, centre, radius))
      SetBit(world.primaryLightEntityShadowBits, EntityBit(world, localClient, entity, i), true);
  }
}

void R_MarkEntityPrimaryLightsForBox(gfx_world_t &world, int localClient, int entity, const float mins[3],
                                     const float maxs[3]) {
  float centre[3], half[3];
  BoxCentreHalf(mins, maxs, centre, half);
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i) {
    const com_primary_light_t *l = Light(world, i);
    if (!l) continue;
    float distSq = 0.0f;
    for (int k = 0; k < 3; ++k) {
      // Per axis, the distance from the light to the nearest face, or 0 when it lies between them:
      // origin 10 with mins 16 and maxs 48 gives 6.
      const float d = l->origin[k] < mins[k] ? mins[k] - l->origin[k] : l->origin[k] > maxs[k] ? l->origin[k] - maxs[k] : 0.0f;
      distSq += d * d;
    }
    // Written as a negated less-than so that a distance that is not a number skips the light.
    if (!(distSq < l->radius * l->radius)) continue;
    // The range was settled just above, so this cone test takes no radius.
    if (l->type == 2 && l->outerCos >= 0.0f && BoxOutsideConeNoRadius(centre, l->direction, half, l->origin, l->outerCos))
      continue;
    if (R_BoxOutsideLightRegions(world, centre, i, half)) continue;
    SetBit(world.primaryLightEntityShadowBits, EntityBit(world, localClient, entity, i), true);
  }
}

void R_ClearEntityPrimaryLights(gfx_world_t &world, int localClient, int entity) {
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i)
    SetBit(world.primaryLightEntityShadowBits, EntityBit(world, localClient, entity, i), false);
}

bool R_EntityHasPrimaryLight(const gfx_world_t &world, int localClient, int entity, int light) {
  // Without this range check the index would fall into a neighbouring entity's block of bits.
  if (light < FirstNonSun(world) || light >= world.primaryLightCount) return false;
  return GetBit(world.primaryLightEntityShadowBits, EntityBit(world, localClient, entity, light));
}

int R_MarkDynEntPrimaryLights(gfx_world_t &world, const float mins[3], const float maxs[3], int dynEnt, int kind) {
  if (kind < 0 || kind > 1 || dynEnt < 0) return 0;
  float centre[3], half[3];
  BoxCentreHalf(mins, maxs, centre, half);
  int nearest = 0;
  float nearestSq = 0.0f;
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i) {
    const com_primary_light_t *l = Light(world, i);
    if (!l || !TouchesBox(*l, centre, half) || R_BoxOutsideLightRegions(world, centre, i, half)) continue;
    SetBit(world.primaryLightDynEntShadowBits[kind], DynEntBit(world, dynEnt, i), true);
    const float dx = l->origin[0] - centre[0], dy = l->origin[1] - centre[1], dz = l->origin[2] - centre[2];
    const float sq = dx * dx + dy * dy + dz * dz;
    // Nearness decides here, not the priority used by R_PrimaryLightForBox. Equal distances keep
    // the earlier light.
    if (!nearest || sq < nearestSq) nearest = i, nearestSq = sq;
  }
  // Only models keep their nearest light. The entry is written even when nothing touches, so 0
  // replaces an older choice.
  if (kind == 0 && static_cast<size_t>(dynEnt) < world.nonSunPrimaryLightForModelDynEnt.size())
    world.nonSunPrimaryLightForModelDynEnt[dynEnt] = static_cast<uint8_t>(nearest);
  return nearest;
}

// Only the bits are cleared; a model's stored nearest light stays until it is marked again.
void R_ClearDynEntPrimaryLights(gfx_world_t &world, int dynEnt, int kind) {
  if (kind < 0 || kind > 1 || dynEnt < 0) return;
  for (int i = FirstNonSun(world); i < world.primaryLightCount; ++i)
    SetBit(world.primaryLightDynEntShadowBits[kind], DynEntBit(world, dynEnt, i), false);
}

bool R_DynEntHasPrimaryLight(const gfx_world_t &world, int dynEnt, int kind, int light) {
  if (kind < 0 || kind > 1 || dynEnt < 0 || light < FirstNonSun(world) || light >= world.primaryLightCount) return false;
  return GetBit(world.primaryLightDynEntShadowBits[kind], DynEntBit(world, dynEnt, light));
}
