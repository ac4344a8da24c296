#include "gfx/r_light_smodel.h"

#include <gtest/gtest.h>

#include <vector>

#include "database/database_public.h"

namespace {
com_primary_light_t Light(uint8_t type, float x, float y, float z, float radius) {
  com_primary_light_t l{};
  l.type = type;
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  return l;
}

gfx_world_t WorldWith(const std::vector<com_primary_light_t> &lights) {
  gfx_world_t w{};
  w.sunPrimaryLightIndex = 1;
  w.primaryLights.assign(2, com_primary_light_t{});
  w.primaryLights[1].type = 1;
  w.primaryLights.insert(w.primaryLights.end(), lights.begin(), lights.end());
  w.primaryLightCount = static_cast<int>(w.primaryLights.size());
  w.lightRegions.assign(w.primaryLights.size(), gfx_world_light_regions_t{0, 0});
  return w;
}

// A model of two LODs: LOD 0 a vertex at the origin only, the last LOD the given vertices.
struct model_fixture_t {
  std::vector<GfxPackedVertex> lod0, last;
  XSurface surfaces[2] = {};
  XModel model{};
  explicit model_fixture_t(const std::vector<std::vector<float>> &points) {
    lod0.resize(1);
    for (const auto &p : points) {
      GfxPackedVertex v{};
      v.xyz[0] = p[0], v.xyz[1] = p[1], v.xyz[2] = p[2];
      last.push_back(v);
    }
    surfaces[0].verts = lod0.data();
    surfaces[0].vertCount = 1;
    surfaces[1].verts = last.data();
    surfaces[1].vertCount = static_cast<uint16_t>(last.size());
    model.surfaces = surfaces;
    model.numSurfaces = 2;
    model.numLods = 2;
    model.lods[0].numSurfaces = 1;
    model.lods[0].firstSurface = 0;
    model.lods[1].numSurfaces = 1;
    model.lods[1].firstSurface = 1;
  }
};

constexpr float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

TEST(StaticModelPrimaryLight, VotesOfTheLastLod) {
  const float origin[3] = {0, 0, 0}, mins[3] = {-10, -10, -10}, maxs[3] = {10, 10, 10};
  struct case_t {
    const char *what;
    std::vector<com_primary_light_t> lights;
    std::vector<std::vector<float>> vertices;
    int expected;
  };
  const std::vector<case_t> cases = {
      {"nothing reaches the bounds", {Light(3, 500, 0, 0, 50)}, {{0, 0, 0}}, 0},
      // Light 2 reaches the box and holds one vertex, light 3 holds two: the most votes win.
      {"most votes", {Light(3, -20, 0, 0, 15), Light(3, 20, 0, 0, 15)}, {{-8, 0, 0}, {8, 0, 0}, {9, 0, 0}}, 3},
      // A tie: the earlier light keeps it, even when the later one got its votes first.
      {"a tie keeps the earlier light", {Light(3, -20, 0, 0, 15), Light(3, 20, 0, 0, 15)},
       {{8, 0, 0}, {9, 0, 0}, {-8, 0, 0}, {-9, 0, 0}}, 2},
      // A vertex in both lights votes for the first in index order.
      {"first holding light takes the vote", {Light(3, -5, 0, 0, 30), Light(3, 5, 0, 0, 30)}, {{4, 0, 0}}, 2},
      {"no vertex inside any light", {Light(3, 25, 0, 0, 16)}, {{-9, 0, 0}}, 0},
      {"a single candidate ends at its first vote", {Light(3, 20, 0, 0, 15)}, {{-9, 0, 0}, {9, 0, 0}}, 2},
      // Type 1 (a second sun) and type 0 are never candidates.
      {"suns are not candidates", {Light(1, 0, 0, 0, 100), Light(0, 0, 0, 0, 100)}, {{0, 0, 0}}, 0},
  };
  for (const case_t &c : cases) {
    const gfx_world_t world = WorldWith(c.lights);
    model_fixture_t model(c.vertices);
    EXPECT_EQ(R_GetStaticModelPrimaryLight(world, mins, maxs, &model.model, kIdentity, origin, 1.0f), c.expected)
        << c.what;
  }
}

TEST(StaticModelPrimaryLight, PlacementAndSpotCone) {
  // The placement moves and scales the vertices: a model vertex at x 1 lands at x 105 (scale 5).
  const float origin[3] = {100, 0, 0}, mins[3] = {90, -10, -10}, maxs[3] = {110, 10, 10};
  {
    const gfx_world_t world = WorldWith({Light(3, 80, 0, 0, 20), Light(3, 120, 0, 0, 20)});
    model_fixture_t model({{1, 0, 0}, {2, 0, 0}, {-1.9f, 0, 0}});
    EXPECT_EQ(R_GetStaticModelPrimaryLight(world, mins, maxs, &model.model, kIdentity, origin, 5.0f), 3);
  }
  {
    // A spot light above, shining down (its direction points back up at it): only vertices inside
    // the cone vote.
    com_primary_light_t spot = Light(2, 100, 0, 50, 200);
    spot.direction[2] = 1;
    spot.outerCos = 0.9f;
    const gfx_world_t world = WorldWith({spot, Light(3, 100, 0, 0, 200)});
    model_fixture_t inside({{0, 0, 0}});
    EXPECT_EQ(R_GetStaticModelPrimaryLight(world, mins, maxs, &inside.model, kIdentity, origin, 1.0f), 2);
    // 50 units down and 40 across: outside the cone, so the omni light takes the vote.
    model_fixture_t outside({{8, 0, 0}});
    EXPECT_EQ(R_GetStaticModelPrimaryLight(world, mins, maxs, &outside.model, kIdentity, origin, 5.0f), 3);
  }
}
}  // namespace
