// Local entities: the pool of 128 with its free list and oldest-first reuse, the tracers' drawn
// length and lifetime, the pool shared by the effects pass and the main thread's spawns, and the
// laser sight's beam and light.
#include <gmock/gmock.h>

#include <climits>
#include <cmath>
#include <thread>

#include "cg_test_support.h"
#include "cgame/cg_events.h"
#include "cgame/cg_weapon_fire.h"
#include "effects/effects_public.h"

namespace {

class LocalEntities : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    CG_InitLocalEntities(0);
    cg_tracerBeams.clear();
    cgArray[0].time = 1000;
  }
  static std::vector<int> ActiveStartTimes() {
    std::vector<int> times;
    const cg_local_entities_t &les = cg_localEntities[0];
    for (const local_entity_t *le = les.sentinel.next; le != &les.sentinel; le = le->next) times.push_back(le->pos.trTime);
    return times;
  }
  static void Spawn(int startTime, float length = 1000, float speed = 1000) {
    const float start[3] = {0, 0, 0};
    const float end[3] = {length, 0, 0};
    CG_SpawnTracer(0, start, end, startTime, speed);
  }
};

TEST_F(LocalEntities, A129thTracerReusesTheOldestAndTheOthersKeepTheirOrder) {
  for (int i = 0; i < 128; ++i) Spawn(100 + i);
  std::vector<int> expected = ActiveStartTimes();
  ASSERT_EQ(expected.size(), 128u);
  EXPECT_EQ(cg_localEntities[0].freeList, nullptr);
  Spawn(500);
  expected.erase(expected.begin());
  expected.push_back(500);
  EXPECT_EQ(ActiveStartTimes(), expected);
}

TEST_F(LocalEntities, TracersDrawUpToTheirEndAndLeaveOnTime) {
  // 1000 units at 1000 units a second from time 1000; the frame at 1900 has 100 units left.
  Spawn(1000);
  cgArray[0].time = 1500;
  CG_AddLocalEntities(0);
  ASSERT_EQ(cg_tracerBeams.size(), 1u);
  EXPECT_NEAR(cg_tracerBeams[0].nearPoint[0], 500, 0.01);
  EXPECT_NEAR(cg_tracerBeams[0].farPoint[0], 660, 0.01);  // cg_tracerlength 160
  cgArray[0].time = 1900;
  CG_AddLocalEntities(0);
  ASSERT_EQ(cg_tracerBeams.size(), 2u);
  EXPECT_NEAR(cg_tracerBeams[1].farPoint[0], 1000, 0.01);  // shorter than cg_tracerlength: its end
  cgArray[0].time = 2000;
  CG_AddLocalEntities(0);
  EXPECT_EQ(cg_tracerBeams.size(), 2u);
  EXPECT_TRUE(ActiveStartTimes().empty());
}

TEST_F(LocalEntities, AFlightTimeTheClockCannotHoldIsCut) {
  const struct {
    const char *name;
    float endX;
    int startTime;
    int endTime;
  } cases[] = {
      {"an ordinary path", 1500, 1000, 2500},
      {"a path far past the world", 1e14f, 1000, INT_MAX},
      {"an endless path", INFINITY, -50, INT_MAX - 50},
      {"no number", NAN, 1000, 1000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    CG_InitLocalEntities(0);
    const float start[3] = {0, 0, 0};
    const float end[3] = {c.endX, 0, 0};
    CG_SpawnTracer(0, start, end, c.startTime, 1000);
    const local_entity_t *le = cg_localEntities[0].sentinel.next;
    ASSERT_NE(le, &cg_localEntities[0].sentinel);
    EXPECT_EQ(le->endTime, c.endTime);
  }
}

// A bullet's tracer starts up to half a frame back; at the least of the clock, which follows the
// server's, that start is held there instead of wrapping round to the range's other end.
TEST_F(LocalEntities, ABulletTracerAtTheClocksLeastStartsThere) {
  cgArray[0].time = INT_MIN;
  cgArray[0].frametime = 1000;
  const float start[3] = {0, 0, 0};
  const float end[3] = {1000, 0, 0};
  for (int i = 0; i < 32; ++i) CG_SpawnBulletTracer(0, start, end);
  const std::vector<int> times = ActiveStartTimes();
  ASSERT_EQ(times.size(), 32u);
  for (int time : times) EXPECT_EQ(time, INT_MIN);
  cgArray[0].frametime = 0;
}

TEST_F(LocalEntities, ATracerStartingInTheFutureIsFreedAtOnce) {
  Spawn(1200);
  CG_AddLocalEntities(0);
  EXPECT_TRUE(cg_tracerBeams.empty());
  EXPECT_TRUE(ActiveStartTimes().empty());
}

TEST_F(LocalEntities, FreeingARecordNotActiveIsAnError) {
  local_entity_t loose{};
  EXPECT_EQ(cgtest::ErrorOf([&] { CG_FreeLocalEntity(0, &loose); }), "1:\x15" "CG_FreeLocalEntity: not active");
}

// The effects pass may run on a worker while the main thread spawns tracers: both take the pool's lock.
TEST(LocalEntityThreads, SpawnsWhileThePassWalksThePool) {
  CG_InitLocalEntities(0);
  cgArray[0].time = 1000;
  constexpr int kRounds = 2000;
  std::thread pass([] {
    for (int i = 0; i < kRounds; ++i) CG_AddLocalEntities(0);
  });
  const float start[3] = {0, 0, 0};
  const float end[3] = {1000, 0, 0};
  for (int i = 0; i < kRounds; ++i) CG_SpawnTracer(0, start, end, 900 + (i % 200), 1000);
  pass.join();
  // Whatever interleaving ran, the lists are whole: every record is active or free, once.
  const cg_local_entities_t &les = cg_localEntities[0];
  int active = 0, free = 0;
  for (const local_entity_t *le = les.sentinel.next; le != &les.sentinel && active <= 128; le = le->next) ++active;
  for (const local_entity_t *le = les.freeList; le && free <= 128; le = le->prev) ++free;
  EXPECT_EQ(active + free, 128);
  cg_tracerBeams.clear();
  CG_InitLocalEntities(0);
}

class LaserSight : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    ASSERT_EQ(Start(), "");
    FX_ClearBeamLists(0);
  }
  static cg_orientation_t Facing(float x, float y, float z, float fx, float fy, float fz) {
    cg_orientation_t o{};
    Vec3Set(o.origin, x, y, z);
    Vec3Set(o.axis[0], fx, fy, fz);
    return o;
  }
};

TEST_F(LaserSight, AMissEndsHalfAUnitShortWithAlpha0AndAHitAtOnceHasAlpha255) {
  const centity_t &cent = cg_entitiesArray[0][5];
  const float eye[3] = {0, 0, 100};
  const cg_orientation_t up = Facing(0, 0, 100, 0, 0, 1);
  CG_DrawLaserBeam(0, eye, &cent, &up);
  const fx_least_lists_t &lists = fx_leastLists[0];
  ASSERT_EQ(lists.beamCount, 1);
  EXPECT_NEAR(lists.beams[0].end[2], 100 + 1500 - 0.5f, 0.01);
  EXPECT_EQ(lists.beams[0].endColor, 0x00ffffffu);
  EXPECT_EQ(lists.beams[0].beginColor, 0xffffffffu);
  EXPECT_FLOAT_EQ(lists.beams[0].beginWidth, 0.8f);
  // Starting on the floor the trace hits at fraction 0.
  const cg_orientation_t buried = Facing(0, 0, 0.1f, 0, 0, -1);
  CG_DrawLaserBeam(0, eye, &cent, &buried);
  ASSERT_EQ(lists.beamCount, 2);
  EXPECT_EQ(lists.beams[1].endColor >> 24, 255u);
}

TEST_F(LaserSight, ALightOfLessThan4UnitsBecomesA4UnitSegmentAboutItsMiddle) {
  const centity_t &cent = cg_entitiesArray[0][5];
  const float eye[3] = {0, 0, 20};
  // Down onto the floor 10 units below: light end 10 + 3 = 13, begin 13: one point, made 4 long.
  const cg_orientation_t down = Facing(0, 0, 10, 0, 0, -1);
  CG_DrawLaserBeam(0, eye, &cent, &down);
  const fx_least_lists_t &lists = fx_leastLists[0];
  ASSERT_EQ(lists.laserLightCount, 1);
  // The floor is hit within the trace's clip distance of z 0.
  EXPECT_NEAR(lists.laserLights[0].begin[2], 10 - 11, 0.1);
  EXPECT_NEAR(lists.laserLights[0].end[2], 10 - 15, 0.1);
  EXPECT_NEAR(lists.laserLights[0].begin[2] - lists.laserLights[0].end[2], 4, 0.001);
}

TEST_F(LaserSight, BeamsPastTheFrameList96AreDropped) {
  const centity_t &cent = cg_entitiesArray[0][5];
  const float eye[3] = {0, 0, 100};
  const cg_orientation_t up = Facing(0, 0, 100, 0, 0, 1);
  for (int i = 0; i < 100; ++i) CG_DrawLaserBeam(0, eye, &cent, &up);
  EXPECT_EQ(fx_leastLists[0].beamCount, 96);
  EXPECT_EQ(fx_leastLists[0].laserLightCount, 96);
}

}  // namespace
