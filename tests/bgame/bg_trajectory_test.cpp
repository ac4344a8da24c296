// Trajectories: every kind's positions and velocities, durations of 0 from a received state, the
// kinds without a velocity form, and the box-range and four-component comparisons.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "bgame/bgame_public.h"
#include "fixtures/drop_error.h"

namespace {

// Checks the position and velocity evaluators against hand-worked tables, against each other by
// finite differences, and with times at the limits of int. Make starts a motion at 1000 ms from
// (10, 20, 30), so an expected position is that base plus whatever the kind makes of the delta in
// the time since then. Times and durations are in milliseconds, velocities in units per second.
// Rejected kinds are checked by the text of the drop error they raise. The last test covers two
// comparison helpers that take no trajectory.
trajectory_t Make(int type, int duration, float dx, float dy, float dz) {
  trajectory_t tr = {};
  tr.trType = type;
  tr.trTime = 1000;
  tr.trDuration = duration;
  Vec3Set(tr.trBase, 10, 20, 30);
  Vec3Set(tr.trDelta, dx, dy, dz);
  return tr;
}

TEST(Trajectory, EveryKindsPositionAndVelocity) {
  // A sine moves fastest at its start, at its amplitude times two pi per cycle: 8 over a cycle of
  // 1000 ms is about 50.3 units per second.
  const float kTwoPi = 6.2831855f;
  const struct {
    const char *what;
    int type;
    int duration;
    // Its meaning depends on the kind: a constant velocity for the linear ones, the amplitude for
    // the sine, the starting velocity for gravity and deceleration, the final velocity for
    // acceleration.
    float delta[3];
    // An absolute time: 1500 is half a second into the motion, and 500 is half a second before it.
    // There the plain linear kind runs backwards to x -40, while the stopping kind waits at its
    // base.
    int at;
    // Accelerating to 100 over 1 s covers 0.5 x 100 x 0.25 = 12.5 by halfway, so x is 22.5;
    // decelerating covers 50 - 12.5 = 37.5, so x is 47.5. Both end 50 units from the base. Under
    // gravity, 400 up for 0.5 s gives 200 - 100 = 100, so z is 130.
    float pos[3];
    // At exactly the end time a linear stop and an acceleration still report their full velocity,
    // and 0 only after it; a deceleration has already reached 0. Before its start a linear stop
    // reports its velocity although its position is held.
    float vel[3];
  } cases[] = {
      {"stationary", TR_STATIONARY, 0, {5, 5, 5}, 3000, {10, 20, 30}, {0, 0, 0}},
      {"interpolate", TR_INTERPOLATE, 0, {5, 5, 5}, 3000, {10, 20, 30}, {0, 0, 0}},
      {"linear", TR_LINEAR, 0, {100, -50, 0}, 1500, {60, -5, 30}, {100, -50, 0}},
      {"linear before its start", TR_LINEAR, 0, {100, 0, 0}, 500, {-40, 20, 30}, {100, 0, 0}},
      {"linear stop, running", TR_LINEAR_STOP, 1000, {100, 0, 0}, 1500, {60, 20, 30}, {100, 0, 0}},
      {"linear stop, at its end", TR_LINEAR_STOP, 1000, {100, 0, 0}, 2000, {110, 20, 30}, {100, 0, 0}},
      {"linear stop, after", TR_LINEAR_STOP, 1000, {100, 0, 0}, 3000, {110, 20, 30}, {0, 0, 0}},
      {"linear stop, before its start", TR_LINEAR_STOP, 1000, {100, 0, 0}, 500, {10, 20, 30}, {100, 0, 0}},
      {"sine at a quarter", TR_SINE, 1000, {0, 0, 8}, 1250, {10, 20, 38}, {0, 0, 0}},
      {"sine at its start", TR_SINE, 1000, {0, 0, 8}, 1000, {10, 20, 30}, {0, 0, 8 * kTwoPi}},
      {"gravity at 500 ms", TR_GRAVITY, 0, {0, 0, 400}, 1500, {10, 20, 130}, {0, 0, 0}},
      {"gravity at 1000 ms", TR_GRAVITY, 0, {0, 0, 400}, 2000, {10, 20, 30}, {0, 0, -400}},
      {"accelerate, halfway", TR_ACCELERATE, 1000, {100, 0, 0}, 1500, {22.5f, 20, 30}, {50, 0, 0}},
      {"accelerate, at its end", TR_ACCELERATE, 1000, {100, 0, 0}, 2000, {60, 20, 30}, {100, 0, 0}},
      {"accelerate, after", TR_ACCELERATE, 1000, {100, 0, 0}, 2500, {60, 20, 30}, {0, 0, 0}},
      {"decelerate, halfway", TR_DECELERATE, 1000, {100, 0, 0}, 1500, {47.5f, 20, 30}, {50, 0, 0}},
      {"decelerate, at its end", TR_DECELERATE, 1000, {100, 0, 0}, 2000, {60, 20, 30}, {0, 0, 0}},
      {"decelerate, after", TR_DECELERATE, 1000, {100, 0, 0}, 2500, {60, 20, 30}, {0, 0, 0}},
      // Durations of 0, as a received state may carry: no division by them.
      {"sine of no duration", TR_SINE, 0, {0, 0, 8}, 1250, {10, 20, 30}, {0, 0, 0}},
      {"accelerate of no duration", TR_ACCELERATE, 0, {100, 0, 0}, 1500, {10, 20, 30}, {0, 0, 0}},
      {"decelerate of no duration", TR_DECELERATE, 0, {100, 0, 0}, 1500, {10, 20, 30}, {0, 0, 0}},
  };
  for (const auto &c : cases) {
    const trajectory_t tr = Make(c.type, c.duration, c.delta[0], c.delta[1], c.delta[2]);
    float pos[3], vel[3];
    BG_EvaluateTrajectory(&tr, c.at, pos);
    BG_EvaluateTrajectoryDelta(&tr, c.at, vel);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(pos[i], c.pos[i], 1e-3f) << c.what << " position " << i;
      EXPECT_NEAR(vel[i], c.vel[i], 1e-3f) << c.what << " velocity " << i;
      EXPECT_FALSE(std::isnan(pos[i]) || std::isnan(vel[i])) << c.what;
    }
  }
}

// The velocity of every kind that has one is the rate of change of its position, so a client that
// extrapolates with it stays on the path.
TEST(Trajectory, VelocitiesAreTheDerivativesOfThePositions) {
  const int kinds[] = {TR_LINEAR, TR_LINEAR_STOP, TR_SINE, TR_GRAVITY, TR_ACCELERATE, TR_DECELERATE};
  for (int kind : kinds) {
    const trajectory_t tr = Make(kind, 2000, 120, -60, 90);
    // The motion runs from 1000 to 3000 and the samples from 1100 to 2600, clear of both ends,
    // where a velocity may jump and a difference across the jump would match neither side.
    for (int at = 1100; at < 2900; at += 300) {
      float a[3], b[3], vel[3];
      BG_EvaluateTrajectory(&tr, at - 1, a);
      BG_EvaluateTrajectory(&tr, at + 1, b);
      BG_EvaluateTrajectoryDelta(&tr, at, vel);
      // The two positions are 2 ms apart. Dividing by 0.002 enlarges their rounding errors 500
      // times, so the tolerance is wider than in the table above.
      for (int i = 0; i < 3; ++i) EXPECT_NEAR((b[i] - a[i]) / 0.002f, vel[i], 2.0f) << kind << " at " << at << " " << i;
    }
  }
}

TEST(Trajectory, KindsWithoutAVelocityFormAndUnknownKindsAreDropErrors) {
  // One second after the start, kinds 8 and 12 are still at the base x of 10, while 9, 10 and 11
  // have moved by the whole delta to 110. All five have a position, yet the velocity evaluator
  // must refuse them.
  const struct {
    int type;
    float pos0;
  } positions[] = {{8, 10}, {12, 10}, {9, 110}, {10, 110}, {11, 110}};
  for (const auto &p : positions) {
    const trajectory_t tr = Make(p.type, 0, 100, 0, 0);
    float pos[3], vel[3];
    BG_EvaluateTrajectory(&tr, 2000, pos);
    EXPECT_NEAR(pos[0], p.pos0, 1e-3f) << p.type;
    EXPECT_EQ(DropError([&] { BG_EvaluateTrajectoryDelta(&tr, 2000, vel); }),
              "BG_EvaluateTrajectoryDelta: unknown trType: " + std::to_string(p.type));
  }
  // After one second the 400 gained upward is cancelled by the fall, so z is back at 30, as in the
  // gravity row at 1000 ms.
  const trajectory_t gravityLike = Make(11, 0, 0, 0, 400);
  float pos[3];
  BG_EvaluateTrajectory(&gravityLike, 2000, pos);
  EXPECT_NEAR(pos[2], 30.0f, 1e-3f) << "kind 11 falls like kind 5";
  // Just past 12, the highest kind accepted above, then below zero, then far out of range. Both
  // evaluators must refuse them.
  for (int type : {13, -1, 1000}) {
    const trajectory_t tr = Make(type, 0, 0, 0, 0);
    EXPECT_EQ(DropError([&] { BG_EvaluateTrajectory(&tr, 0, pos); }),
              "BG_EvaluateTrajectory: unknown trType: " + std::to_string(type));
    EXPECT_EQ(DropError([&] { BG_EvaluateTrajectoryDelta(&tr, 0, pos); }),
              "BG_EvaluateTrajectoryDelta: unknown trType: " + std::to_string(type));
  }
}

// A received state can carry times whose sums and differences leave the int range: each motion
// still goes by the true times.
TEST(Trajectory, TimesNearTheEndsOfTheRangeDoNotWrap) {
  const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
  const struct {
    const char *what;
    int type;
    // Start plus duration would wrap to a large negative end time for the first two rows, and the
    // motion would seem long over: x 110 instead of 10 + 100 x 0.01 = 11.
    int start;
    int duration;
    // From the lowest int to the highest is 4294967295 ms. Wrapped to 32 bits that is -1 ms, which
    // would put the linear row at x 9.9.
    int at;
    float x;   // the position's first component
    float vx;  // and the velocity's
  } cases[] = {
      // 10 ms into a motion whose end lies past the range: still running.
      {"linear stop, end past the range", TR_LINEAR_STOP, kMax - 10, 1000, kMax, 11, 100},
      {"decelerate, end past the range", TR_DECELERATE, kMax - 10, 1000, kMax, 10.995f, 99},
      // Long after a start at the range's low end: the time passed is larger than an int holds.
      {"linear from the lowest time", TR_LINEAR, kMin, 0, kMax, 10 + 4294967.295f * 100, 100},
      {"linear stop ended long ago", TR_LINEAR_STOP, kMin, 1000, kMax, 110, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    trajectory_t tr = Make(c.type, c.duration, 100, 0, 0);
    // Replaces the start of 1000 that Make sets.
    tr.trTime = c.start;
    float pos[3], vel[3];
    BG_EvaluateTrajectory(&tr, c.at, pos);
    BG_EvaluateTrajectoryDelta(&tr, c.at, vel);
    // The tolerance grows with the value: near 4.3e8 neighbouring floats are 32 apart, while the
    // small rows still need a bound close to 0.01.
    EXPECT_NEAR(pos[0], c.x, std::fabs(c.x) * 1e-5f + 0.01f);
    EXPECT_NEAR(vel[0], c.vx, 0.5f);
  }
}

TEST(Trajectory, BoxRangeAndFourComponentComparison) {
  const float a[3] = {100.5f, -200, 0};
  // Along x the limit lies just under a difference of 32769: 32868.9 - 100.5 = 32768.4 is inside,
  // 32869.5 - 100.5 = 32769 is not. Along z it is about twice that, with 65536.9 inside and 65537
  // outside. A huge value or a NaN must count as outside, though a NaN fails every ordered
  // comparison.
  const struct {
    float b[3];
    bool inside;
  } cases[] = {
      {{100, -200, 0}, true},     {{32868.9f, 0, 0}, true},
      {{32869.5f, 0, 0}, false},  {{-32667, 0, 0}, true},
      {{-32668.5f, 0, 0}, false}, {{0, 0, 65536}, true},
      {{0, 0, 65537}, false},     {{0, 0, -65536.9f}, true},
      {{0, 1e30f, 0}, false},     {{0, std::numeric_limits<float>::quiet_NaN(), 0}, false},
  };
  for (const auto &c : cases) EXPECT_EQ(BG_IsPointWithinBoxRange(a, c.b), c.inside) << c.b[0] << " " << c.b[1];
  const float q[4] = {1, 2, 3, 4}, same[4] = {1, 2, 3, 4}, other[4] = {1, 2, 3, 5};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float withNan[4] = {1, 2, nan, 4};
  EXPECT_TRUE(Vec4Compare(q, same));
  EXPECT_FALSE(Vec4Compare(q, other));
  // A NaN is not equal to itself, so even an array compared with itself differs; a comparison of
  // the raw bytes would call it equal.
  EXPECT_FALSE(Vec4Compare(withNan, withNan));
}

}  // namespace
