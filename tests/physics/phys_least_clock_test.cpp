// The least bodies and the client's physics step follow a clock that on the client is the
// server's: times anywhere in the int range, jumping across it, give the elapsed time they stand for.
#include <gtest/gtest.h>

#include <climits>

#include "physics/physics_public.h"

namespace {

class PhysClock : public ::testing::Test {
 protected:
  void SetUp() override {
    Phys_LeastSetSchedule({1.0f, 1000, false});
    Phys_ClientShutdown();
  }
  void TearDown() override {
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
    Phys_ClientShutdown();
  }
};

TEST_F(PhysClock, BodiesFallAndSleepByTheTimeSinceTheirCreationAcrossTheRange) {
  const struct {
    int created, now;
    float z;  // a unit a second from 0
    bool asleep;
  } cases[] = {
      {0, 500, -0.5f, false},
      {INT_MIN + 1000, INT_MIN + 3000, -2.0f, true},
      {-2000000000, 2000000000, -4.0e6f, true},  // the difference is past the int range
      {INT_MIN, INT_MAX, -4294967.5f, true},     // the widest jump
      {2000000000, -2000000000, 0.0f, false},    // back across the range: no time went by
      {INT_MAX, INT_MIN, 0.0f, false},
  };
  const float origin[3] = {0, 0, 0}, quat[4] = {0, 0, 0, 1};
  for (const auto &c : cases) {
    Phys_RunToTime(c.created);
    const int body = Phys_ObjCreate(1, origin, quat, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(body, 0);
    Phys_RunToTime(c.now);
    float position[3], q[4];
    Phys_ObjGetInterpolatedState(1, body, position, q);
    EXPECT_FLOAT_EQ(position[2], c.z) << c.created << " to " << c.now;
    EXPECT_EQ((Phys_ObjGetBodyFlags(1, body) & PHYS_BODY_ASLEEP) != 0, c.asleep) << c.created << " to " << c.now;
    Phys_ObjRelease(1, body);
  }
  EXPECT_EQ(Phys_LeastBodyCount(), 0);
}

TEST_F(PhysClock, AClientStepAcrossTheRangeCountsItsTimeHeldAtTheIntsEnd) {
  const struct {
    int from, to, stepped;
  } cases[] = {
      {1000, 1050, 50},
      {-2000000000, 2000000000, INT_MAX},
      {INT_MIN, INT_MAX, INT_MAX},
      {INT_MAX, INT_MIN, 0},  // a step back counts nothing
  };
  for (const auto &c : cases) {
    Phys_ClientShutdown();
    Phys_ClientFrame(c.from);
    Phys_ClearClientFrameCounters();
    Phys_ClientFrame(c.to);
    EXPECT_EQ(Phys_GetClientFrameCounters().steppedMsec, c.stepped) << c.from << " to " << c.to;
  }
  // Without the counters cleared, two long steps stay at the end as well.
  Phys_ClientShutdown();
  Phys_ClientFrame(-2000000000);
  Phys_ClientFrame(0);
  Phys_ClientFrame(2000000000);
  EXPECT_EQ(Phys_GetClientFrameCounters().steppedMsec, INT_MAX);
}

}  // namespace
