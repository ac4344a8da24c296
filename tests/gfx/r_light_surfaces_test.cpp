/*
 * Checks which boxes and world surfaces a light reaches, and which technique its draw list gets.
 * Two helpers build zeroed lights of kind 3 (a sphere) and kind 2 (a cone). Table cases go
 * straight to the box test, a spot's frustum planes being computed first. The second test then
 * gives surfaces bounds and collects the indices of those a light touches.
 */
#include "gfx/r_light_surfaces.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gfx/r_tables.h"

namespace {
gfx_dlight_t Omni(float x, float y, float z, float radius) {
  gfx_dlight_t l{};
  l.kind = 3;
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  return l;
}
// A spot at the origin shining along +x (its stored direction points back), a 30-degree half angle.
gfx_dlight_t Spot(float nearDistance, float range) {
  gfx_dlight_t l{};
  l.kind = 2;
  l.dir[0] = -1;
  l.radius = range;
  l.nearDistance = nearDistance;
  l.cosHalfFovOuter = std::cos(30.0f * 3.14159265f / 180);
  return l;
}

TEST(LightSurfaces, OmniSphereAndSpotFrustum) {
  struct case_t {
    const char *what;
    gfx_dlight_t light;
    float mins[3], maxs[3];
    bool touches;
  };
  // The sphere test measures to the box's nearest point, and touching counts. For mins {8, 8, -1}
  // that point is (8, 8, 0), at squared distance 128 against 100, so the box misses although each
  // axis alone is within 10. The cone is about 11.5 wide at x 20, so a box spanning y 10 to 14
  // straddles its edge.
  const case_t cases[] = {
      {"omni: box within the radius", Omni(0, 0, 0, 10), {9, -1, -1}, {12, 1, 1}, true},
      {"omni: box exactly at the radius", Omni(0, 0, 0, 10), {10, 0, 0}, {12, 1, 1}, true},
      {"omni: box beyond a corner", Omni(0, 0, 0, 10), {8, 8, -1}, {9, 9, 1}, false},
      {"spot: ahead inside the cone", Spot(2, 100), {40, -2, -2}, {44, 2, 2}, true},
      {"spot: behind the apex", Spot(2, 100), {-10, -2, -2}, {-5, 2, 2}, false},
      {"spot: before the near distance", Spot(5, 100), {1, -0.1f, -0.1f}, {2, 0.1f, 0.1f}, false},
      {"spot: beyond the range", Spot(2, 100), {101, -1, -1}, {110, 1, 1}, false},
      {"spot: beside the cone", Spot(2, 100), {20, 30, -1}, {22, 32, 1}, false},
      {"spot: across the cone's edge", Spot(2, 100), {20, 10, -1}, {22, 14, 1}, true},
  };
  for (const case_t &c : cases) {
    gfx_cull_plane_t planes[6];
    // Planes stay unset for an omni light, so its result must not depend on them.
    if (c.light.kind == 2) R_SpotLightFrustumPlanes(c.light, planes);
    EXPECT_EQ(R_LightTouchesBox(c.light, planes, c.mins, c.maxs), c.touches) << c.what;
  }
}

TEST(LightSurfaces, WorldSurfacesInOrderAtMost1024AndTechniques) {
  gfx_world_t world{};
  world.surfaces.resize(1500);
  for (size_t i = 0; i < world.surfaces.size(); ++i) {
    // Every third surface sits inside the light, the others far off.
    const float at = i % 3 == 0 ? 0.0f : 5000.0f;
    const float mins[3] = {at, at, at}, maxs[3] = {at + 1, at + 1, at + 1};
    R_SetSurfaceBounds(&world.surfaces[i], mins, maxs);
  }
  const std::vector<uint16_t> some = R_LightWorldSurfaces(world, Omni(0, 0, 0, 50));
  ASSERT_EQ(some.size(), 500u);
  for (size_t k = 0; k < some.size(); ++k) EXPECT_EQ(some[k], 3 * k);
  // This radius reaches all 1500 surfaces; the list stops at 1024 and keeps the lowest indices,
  // hence 1023 last.
  const std::vector<uint16_t> capped = R_LightWorldSurfaces(world, Omni(0, 0, 0, 1e5f));
  EXPECT_EQ(capped.size(), 1024u);
  EXPECT_EQ(capped.back(), 1023);
  // A light touching nothing has no surfaces, so no list.
  EXPECT_TRUE(R_LightWorldSurfaces(world, Omni(-9000, 0, 0, 10)).empty());
  EXPECT_EQ(R_LightDrawListTechnique(Omni(0, 0, 0, 1), true, true), TECHNIQUE_LIGHT_OMNI);
  // The shadow technique needs both flags; clearing either falls back to the plain spot one.
  EXPECT_EQ(R_LightDrawListTechnique(Spot(1, 10), true, true), TECHNIQUE_LIGHT_SPOT_SHADOW);
  EXPECT_EQ(R_LightDrawListTechnique(Spot(1, 10), false, true), TECHNIQUE_LIGHT_SPOT);
  EXPECT_EQ(R_LightDrawListTechnique(Spot(1, 10), true, false), TECHNIQUE_LIGHT_SPOT);
}
}  // namespace
