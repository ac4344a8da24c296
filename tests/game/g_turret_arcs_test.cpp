// The firing arcs scripts give a turret: right and top are kept negated, and no arc can point to
// the other side.
#include <gtest/gtest.h>

#include "game/g_turret.h"

namespace {

TEST(TurretArcs, EachArcKeepsItsSide) {
  const struct {
    turret_arc_t arc;
    float degrees;
    float pitchMin, yawMin, pitchMax, yawMax;
  } kCases[] = {
      {TURRET_ARC_RIGHT, 30, 0, -30, 0, 0},  {TURRET_ARC_RIGHT, -10, 0, 0, 0, 0},
      {TURRET_ARC_LEFT, 40, 0, 0, 0, 40},    {TURRET_ARC_LEFT, -5, 0, 0, 0, 0},
      {TURRET_ARC_TOP, 15, -15, 0, 0, 0},    {TURRET_ARC_TOP, -1, 0, 0, 0, 0},
      {TURRET_ARC_BOTTOM, 25, 0, 0, 25, 0},  {TURRET_ARC_BOTTOM, -25, 0, 0, 0, 0},
  };
  for (const auto &c : kCases) {
    turret_info_t turret{};
    G_SetTurretArc(&turret, c.arc, c.degrees);
    EXPECT_EQ(turret.arcmin[0], c.pitchMin) << c.arc << " " << c.degrees;
    EXPECT_EQ(turret.arcmin[1], c.yawMin) << c.arc << " " << c.degrees;
    EXPECT_EQ(turret.arcmax[0], c.pitchMax) << c.arc << " " << c.degrees;
    EXPECT_EQ(turret.arcmax[1], c.yawMax) << c.arc << " " << c.degrees;
  }
}

}  // namespace
