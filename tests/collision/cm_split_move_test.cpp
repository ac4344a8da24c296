/*
 * Checks, from the signed distances of a move's two ends and an offset, which side the move starts
 * on, the fractions where it splits, and whether it needs splitting at all.
 */
#include <gtest/gtest.h>

#include "collision/cm_trace_local.h"

namespace {

struct SplitCase {
  float t1, t2, offset;
  bool exactParallel;
  int side;
  // From 4 to -4 with offset 1 the move spans 8, so frac is (4 + 1) / 8 and frac2 is (4 - 1) / 8.
  float frac, frac2;
};

// The trace walks treat a move within 2^-21 of parallel as wholly in front; the entity area walks
// split anything not exactly parallel.
TEST(SplitMove, SidesAndFractions) {
  // Nonzero but under the threshold, so only exactParallel splits it; 1 / tiny is then far above
  // 1, and the fractions clamp to 1 and 0.
  const float tiny = SPLIT_PARALLEL_EPSILON * 0.5f;
  const SplitCase cases[] = {
      {4.0f, -4.0f, 1.0f, false, 0, 5.0f / 8.0f, 3.0f / 8.0f},
      {4.0f, -4.0f, 1.0f, true, 0, 5.0f / 8.0f, 3.0f / 8.0f},
      {-4.0f, 4.0f, 1.0f, false, 1, 5.0f / 8.0f, 3.0f / 8.0f},
      {0.5f, 0.5f, 1.0f, false, 0, 1.0f, 0.0f},
      {0.5f, 0.5f, 1.0f, true, 0, 1.0f, 0.0f},
      {0.0f, tiny, 1.0f, false, 0, 1.0f, 0.0f},
      {0.0f, tiny, 1.0f, true, 1, 1.0f, 0.0f},
      {10.0f, -1.0f, 0.5f, false, 0, 10.5f / 11.0f, 9.5f / 11.0f},
  };
  for (const SplitCase &c : cases) {
    const trace_split_t s = CM_SplitMove(c.t1, c.t2, c.offset, c.exactParallel);
    EXPECT_EQ(s.side, c.side) << c.t1 << " " << c.t2 << " exact " << c.exactParallel;
    EXPECT_FLOAT_EQ(s.frac, c.frac) << c.t1 << " " << c.t2 << " exact " << c.exactParallel;
    EXPECT_FLOAT_EQ(s.frac2, c.frac2) << c.t1 << " " << c.t2 << " exact " << c.exactParallel;
  }
}

TEST(SplitMove, MoveSide) {
  EXPECT_EQ(CM_MoveSide(2.0f, 3.0f, 1.0f), 0);
  // Ends exactly at the offset still count as wholly in front.
  EXPECT_EQ(CM_MoveSide(1.0f, 1.0f, 1.0f), 0);
  EXPECT_EQ(CM_MoveSide(-2.0f, -1.0f, 1.0f), 1);
  EXPECT_EQ(CM_MoveSide(2.0f, -2.0f, 1.0f), -1);
  // Both ends are positive but nearer than the offset, so neither side holds the whole move.
  EXPECT_EQ(CM_MoveSide(0.5f, 0.9f, 1.0f), -1);
}

}  // namespace
