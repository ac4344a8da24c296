#include "gfx/r_light_primary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {
com_primary_light_t Omni(float x, float y, float z, float radius, int8_t priority = 0) {
  com_primary_light_t l{};
  l.type = 3;
  l.setting3 = static_cast<uint8_t>(priority);
  l.origin[0] = x, l.origin[1] = y, l.origin[2] = z;
  l.radius = radius;
  return l;
}
com_primary_light_t Spot(float x, float y, float z, float radius, const float dir[3], float cosine) {
  com_primary_light_t l = Omni(x, y, z, radius);
  l.type = 2;
  for (int k = 0; k < 3; ++k) l.direction[k] = dir[k];
  l.outerCos = cosine;
  return l;
}

// A world with the sun at 1 and the given non-sun lights from 2 on.
gfx_world_t WorldWith(const std::vector<com_primary_light_t> &lights) {
  gfx_world_t w{};
  w.sunPrimaryLightIndex = 1;
  w.primaryLights.assign(2, com_primary_light_t{});
  w.primaryLights[1].type = 1;
  w.primaryLights.insert(w.primaryLights.end(), lights.begin(), lights.end());
  w.primaryLightCount = static_cast<int>(w.primaryLights.size());
  w.lightRegions.assign(w.primaryLights.size(), gfx_world_light_regions_t{0, 0});
  const int n = w.primaryLightCount - 2;
  w.primaryLightEntityShadowBits.assign((static_cast<size_t>(n) * 8192 + 31) / 32, 0);
  w.dynEntCount[0] = w.dynEntCount[1] = 4;
  for (auto &bits : w.primaryLightDynEntShadowBits) bits.assign((static_cast<size_t>(n) * 4 + 31) / 32, 0);
  w.nonSunPrimaryLightForModelDynEnt.assign(4, 0xEE);
  return w;
}

// A region of the nine fixed slabs: an axis box of the given half-size around `centre` (relative to
// the light), the diagonal slabs wide enough to cut nothing, and extra slabs of {dir, centre, half}.
void AddRegion(gfx_world_t &w, int light, const float centre[3], float half, const std::vector<std::vector<float>> &extra = {}) {
  gfx_world_light_region_t r{};
  float f[18];
  for (int k = 0; k < 3; ++k) f[k] = centre[k], f[9 + k] = half;
  for (int k = 3; k < 9; ++k) f[k] = 0, f[9 + k] = 1e6f;
  std::memcpy(r.region, f, sizeof(f));
  r.firstHullAxis = static_cast<int32_t>(w.lightRegionAxes.size() / 20);
  r.hullAxisCount = static_cast<uint32_t>(extra.size());
  for (const auto &e : extra) {
    const size_t at = w.lightRegionAxes.size();
    w.lightRegionAxes.resize(at + 20);
    std::memcpy(w.lightRegionAxes.data() + at, e.data(), 20);
  }
  gfx_world_light_regions_t &list = w.lightRegions[light];
  if (list.regionCount == 0) list.firstRegion = static_cast<int32_t>(w.lightRegionList.size());
  ASSERT_EQ(list.firstRegion + static_cast<int32_t>(list.regionCount), static_cast<int32_t>(w.lightRegionList.size()));
  w.lightRegionList.push_back(r);
  ++list.regionCount;
}

TEST(LightRegions, PointAndBoxTestsWithMarginsAndExtraSlabs) {
  gfx_world_t w = WorldWith({Omni(100, 0, 0, 500), Omni(0, 0, 0, 500)});
  const float zero[3] = {0, 0, 0};
  // Light 2: a box of half-size 10 around its origin, cut by an extra slab along x.
  AddRegion(w, 2, zero, 10, {{1, 0, 0, 4, 2}});  // x within (2, 6) of the light
  const float inside[3] = {104, 0, 0}, nearEdge[3] = {107, 0, 0}, far[3] = {130, 0, 0};
  EXPECT_FALSE(R_PointOutsideLightRegions(w, inside, 2, 0));
  EXPECT_TRUE(R_PointOutsideLightRegions(w, nearEdge, 2, 0));   // past the extra slab
  EXPECT_FALSE(R_PointOutsideLightRegions(w, nearEdge, 2, 1.5f));  // the margin widens it
  EXPECT_TRUE(R_PointOutsideLightRegions(w, far, 2, 1.5f));
  const float rel[3] = {4, 0, 0}, relOut[3] = {4, 11, 0};
  EXPECT_TRUE(R_PointInLightRegion(w, w.lightRegionList[0], rel));
  EXPECT_FALSE(R_PointInLightRegion(w, w.lightRegionList[0], relOut));
  // The box's extent along each slab widens it: half-size 2 on x reaches the slab from x = 7.
  const float half[3] = {2, 2, 2}, small[3] = {0.5f, 0.5f, 0.5f};
  EXPECT_FALSE(R_BoxOutsideLightRegions(w, nearEdge, 2, half));
  EXPECT_TRUE(R_BoxOutsideLightRegions(w, nearEdge, 2, small));
  // A second region holding the point lets it in.
  const float side[3] = {30, 0, 0};
  AddRegion(w, 2, side, 5);
  EXPECT_FALSE(R_PointOutsideLightRegions(w, far, 2, 0));
  // A light without regions excludes nothing.
  EXPECT_FALSE(R_PointOutsideLightRegions(w, far, 3, 0));
  EXPECT_FALSE(R_BoxOutsideLightRegions(w, far, 3, small));
}

TEST(PrimaryLightChoice, PriorityTiesRegionsConesAndReach) {
  const float down[3] = {0, 0, 1};  // from the lit side toward the light: the spot points down
  gfx_world_t w = WorldWith({Omni(0, 0, 0, 100, 1), Omni(50, 0, 0, 100, 1), Omni(1000, 0, 0, 100, 5),
                             Spot(0, 0, 500, 400, down, 0.9f)});
  const float mins[3] = {20, -5, -5}, maxs[3] = {30, 5, 5};
  // Lights 2 and 3 touch with equal priority: the lower index wins.
  EXPECT_EQ(R_PrimaryLightForBox(w, mins, maxs), 2);
  const float centre[3] = {25, 0, 0};
  EXPECT_EQ(R_PrimaryLightForSphere(w, centre, 5), 2);
  // A higher priority wins wherever it reaches; light 4 reaches only boxes by it.
  const float fmins[3] = {950, 0, 0}, fmaxs[3] = {960, 1, 1};
  EXPECT_EQ(R_PrimaryLightForBox(w, fmins, fmaxs), 4);
  // A light without regions reaches every box within its radius, and nothing beyond.
  const float edgeMins[3] = {-99, 0, 0}, edgeMaxs[3] = {-98, 1, 1}, outMins[3] = {-120, 0, 0}, outMaxs[3] = {-110, 1, 1};
  EXPECT_EQ(R_PrimaryLightForBox(w, edgeMins, edgeMaxs), 2);
  EXPECT_EQ(R_PrimaryLightForBox(w, outMins, outMaxs), 0);
  // The spot's cone: below it on its axis is lit, beside the cone is not.
  const float underMins[3] = {-1, -1, 200}, underMaxs[3] = {1, 1, 201};
  const float besideMins[3] = {200, 0, 250}, besideMaxs[3] = {201, 1, 251};
  EXPECT_EQ(R_PrimaryLightForBox(w, underMins, underMaxs), 5);
  EXPECT_EQ(R_PrimaryLightForBox(w, besideMins, besideMaxs), 0);
  // A region on light 2 that leaves the box out hands it to light 3.
  const float elsewhere[3] = {-50, 0, 0};
  AddRegion(w, 2, elsewhere, 5);
  EXPECT_EQ(R_PrimaryLightForBox(w, mins, maxs), 3);
  EXPECT_EQ(R_PrimaryLightForSphere(w, centre, 5), 3);
}

TEST(PrimaryLightBits, EntitiesAndDynamicEntities) {
  gfx_world_t w = WorldWith({Omni(0, 0, 0, 100), Omni(150, 0, 0, 100), Omni(1000, 0, 0, 10)});
  const float centre[3] = {90, 0, 0};
  R_MarkEntityPrimaryLights(w, 1, 7, centre, 20);
  EXPECT_TRUE(R_EntityHasPrimaryLight(w, 1, 7, 2));
  EXPECT_TRUE(R_EntityHasPrimaryLight(w, 1, 7, 3));
  EXPECT_FALSE(R_EntityHasPrimaryLight(w, 1, 7, 4));
  EXPECT_FALSE(R_EntityHasPrimaryLight(w, 0, 7, 2));  // another local client's slot
  R_ClearEntityPrimaryLights(w, 1, 7);
  EXPECT_FALSE(R_EntityHasPrimaryLight(w, 1, 7, 2));
  EXPECT_FALSE(R_EntityHasPrimaryLight(w, 1, 7, 3));
  const float mins[3] = {95, -1, -1}, maxs[3] = {97, 1, 1};
  R_MarkEntityPrimaryLightsForBox(w, 0, 3, mins, maxs);
  EXPECT_TRUE(R_EntityHasPrimaryLight(w, 0, 3, 2));
  EXPECT_TRUE(R_EntityHasPrimaryLight(w, 0, 3, 3));
  // The nearest touching light's origin wins for a dynamic entity, kept for model entities.
  const float dmins[3] = {98, -1, -1}, dmaxs[3] = {110, 1, 1};
  EXPECT_EQ(R_MarkDynEntPrimaryLights(w, dmins, dmaxs, 2, 0), 3);
  EXPECT_EQ(w.nonSunPrimaryLightForModelDynEnt[2], 3);
  EXPECT_TRUE(R_DynEntHasPrimaryLight(w, 2, 0, 2));
  EXPECT_FALSE(R_DynEntHasPrimaryLight(w, 2, 1, 2));  // the brush set is its own
  const float nowhere[3] = {5000, 0, 0}, nowhereMax[3] = {5001, 1, 1};
  EXPECT_EQ(R_MarkDynEntPrimaryLights(w, nowhere, nowhereMax, 1, 1), 0);
  EXPECT_EQ(w.nonSunPrimaryLightForModelDynEnt[1], 0xEE);  // brush entities keep no choice
  R_ClearDynEntPrimaryLights(w, 2, 0);
  EXPECT_FALSE(R_DynEntHasPrimaryLight(w, 2, 0, 2));
  EXPECT_FALSE(R_DynEntHasPrimaryLight(w, 2, 0, 3));
}
}  // namespace
