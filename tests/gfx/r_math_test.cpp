#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "gfx/r_math.h"

namespace {

TEST(RendererMath, FresnelReflectance) {
  // Equal media reflect nothing, whatever the angle short of grazing.
  for (const float c : {1.0f, 0.9f, 0.5f, 0.1f, -0.5f})
    EXPECT_NEAR(R_FresnelReflectance(1.333f, 1.333f, c), 0.0f, 1e-12) << c;
  // Grazing incidence reflects everything, as does total internal reflection.
  EXPECT_FLOAT_EQ(R_FresnelReflectance(1.0f, 1.333f, 0.0f), 1.0f);
  EXPECT_FLOAT_EQ(R_FresnelReflectance(1.333f, 1.0f, 0.2f), 1.0f);
  // Straight on: the closed form, and the general form tends to it.
  const float straight = ((1.0f - 1.333f) / (1.0f + 1.333f)) * ((1.0f - 1.333f) / (1.0f + 1.333f));
  EXPECT_NEAR(R_FresnelReflectance(1.0f, 1.333f, 1.0f), straight, 1e-7);
  EXPECT_NEAR(R_FresnelReflectance(1.0f, 1.333f, -1.0f), straight, 1e-7);
  EXPECT_NEAR(R_FresnelReflectance(1.0f, 1.333f, 0.9999f), straight, 1e-5);
  // Reflectance grows towards grazing.
  EXPECT_LT(R_FresnelReflectance(1.0f, 1.5f, 0.9f), R_FresnelReflectance(1.0f, 1.5f, 0.3f));
}

TEST(RendererMath, SphereOutsidePlanes) {
  const r_cull_plane_t planes[2] = {{{1, 0, 0}, 0, 0}, {{0, 1, 0}, -10, 0}};
  const float touching[3] = {-2, 20, 0};
  EXPECT_FALSE(R_SphereOutsidePlanes(touching, 2, planes, 2));  // distance exactly -radius
  const float beyond[3] = {-2.001f, 20, 0};
  EXPECT_TRUE(R_SphereOutsidePlanes(beyond, 2, planes, 2));
  const float belowSecond[3] = {5, 7, 0};
  EXPECT_TRUE(R_SphereOutsidePlanes(belowSecond, 2, planes, 2));
  EXPECT_FALSE(R_SphereOutsidePlanes(belowSecond, 2, planes, 1));
  EXPECT_FALSE(R_SphereOutsidePlanes(beyond, 2, planes, 0));
}

TEST(RendererMath, PrioritySortIsAscending) {
  std::vector<r_priority_t> records = {{1, 5.0f}, {2, 0.5f}, {3, 2.0f}};
  std::sort(records.begin(), records.end(), R_PriorityLess);
  EXPECT_EQ(records[0].slot, 2);
  EXPECT_EQ(records[1].slot, 3);
  EXPECT_EQ(records[2].slot, 1);
  EXPECT_FALSE(R_PriorityLess({1, 1.0f}, {2, 1.0f}));
}

}  // namespace
