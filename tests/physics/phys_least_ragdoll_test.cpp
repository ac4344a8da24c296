// Ragdolls without the rigid-body world: the pool of 32 and its message, the states a ragdoll runs
// through while its model appears (or does not), the root position rule, the launch queue and the
// pose written into the model's skeleton.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "fixtures/print_capture.h"
#include "physics/physics_public.h"

namespace {

// The model roots the client game reports, by entity number; absent entities have no instance.
struct FakeModels {
  static bool present[1024];
  static float root[1024][3];
  static bool RootPose(int, int entityNum, float *position) {
    if (entityNum < 0 || entityNum >= 1024 || !present[entityNum]) return false;
    std::memcpy(position, root[entityNum], sizeof(float) * 3);
    return true;
  }
};
bool FakeModels::present[1024];
float FakeModels::root[1024][3];

// Every root turned a quarter about z, as a scaled quaternion.
bool QuarterTurn(int, int, float *quat) {
  quat[0] = quat[1] = 0.0f;
  quat[2] = quat[3] = 1.0f;
  return true;
}

class RagdollTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    Ragdoll_RegisterDvars();
    DefaultDvars();
    Ragdoll_Init();
    std::memset(FakeModels::present, 0, sizeof(FakeModels::present));
    const ragdoll_client_hooks_t hooks = {FakeModels::RootPose, nullptr};
    Ragdoll_SetClientHooks(&hooks);
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  void TearDown() override {
    DefaultDvars();
    Ragdoll_Init();
    Ragdoll_SetClientHooks(nullptr);
    Phys_LeastSetSchedule({0.0f, -1, false});
    Phys_RunToTime(0);
  }
  // Dvars outlive a test: every case starts from and leaves the defaults.
  static void DefaultDvars() {
    Dvar_SetBoolByName("ragdoll_enable", true);
    Dvar_SetIntByName("ragdoll_max_life", 9000);
    Dvar_SetIntByName("ragdoll_max_simulating", 16);
    if (Dvar_FindVar("cl_paused")) Dvar_SetIntByName("cl_paused", 0);
  }
  static void Place(int entityNum, float x, float y, float z) {
    FakeModels::present[entityNum] = true;
    FakeModels::root[entityNum][0] = x;
    FakeModels::root[entityNum][1] = y;
    FakeModels::root[entityNum][2] = z;
  }
  // One engine frame of 50 ms: the physics clock first, then the ragdolls.
  void Frame() {
    now_ += 50;
    Phys_RunToTime(now_);
    Ragdoll_Frame(50);
  }
  // A ragdoll for entity 64 at the origin, run the two frames its capture takes: its handle, which
  // must be simulating by then.
  void StartSimulating(int *handle) {
    Place(64, 0, 0, 0);
    *handle = Ragdoll_Create(0, 64, 0, 1);
    Frame();
    Frame();
    ASSERT_EQ(Ragdoll_GetState(*handle), RAGDOLL_SIMULATING);
  }
  int now_ = 0;
};

TEST_F(RagdollTest, PoolHoldsThirtyTwoThenFailsWithTheEntityInItsMessage) {
  for (int i = 0; i < RAGDOLL_MAX; ++i) EXPECT_EQ(Ragdoll_Create(0, 64 + i, 0, 1), i + 1);
  std::string text;
  {
    PrintCapture capture;
    EXPECT_EQ(Ragdoll_Create(0, 200, 0, 1), 0);
    text = capture.Text();
  }
  EXPECT_NE(text.find("Ragdoll allocation failed, out of ragdoll bodies (obj 200)"), std::string::npos) << text;
  // Asked again every frame, the full pool is reported once until a record frees.
  {
    PrintCapture capture;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Ragdoll_Create(0, 201 + i, 0, 1), 0);
    EXPECT_EQ(capture.Text().find("Ragdoll allocation failed"), std::string::npos);
  }
  // Sharing an existing ragdoll of the entity needs no free record.
  EXPECT_EQ(Ragdoll_Create(0, 70, 0, 1), 7);
  EXPECT_EQ(Ragdoll_RefCount(7), 2);
  // The last reference frees the record for the next entity.
  Ragdoll_Release(3);
  EXPECT_EQ(Ragdoll_RefCount(3), 0);
  EXPECT_EQ(Ragdoll_GetState(3), -1);
  EXPECT_EQ(Ragdoll_Create(0, 201, 0, 1), 3);
  {
    PrintCapture capture;
    EXPECT_EQ(Ragdoll_Create(0, 202, 0, 1), 0);
    EXPECT_NE(capture.Text().find("(obj 202)"), std::string::npos) << "full again after a record freed";
  }
}

TEST_F(RagdollTest, SharingAndReferences) {
  struct Case {
    const char *name;
    int share;
    int expectedHandle;
    int expectedRefs;
  };
  const Case cases[] = {
      {"shared with the live ragdoll of the entity", 1, 1, 2},
      {"unshared takes its own record", 0, 2, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ragdoll_Init();
    ASSERT_EQ(Ragdoll_Create(0, 65, 0, 1), 1);
    EXPECT_EQ(Ragdoll_Create(0, 65, 0, c.share), c.expectedHandle);
    EXPECT_EQ(Ragdoll_RefCount(c.expectedHandle), c.expectedRefs);
  }
  // One release of a shared ragdoll keeps it alive; the second ends it.
  Ragdoll_Init();
  const int h = Ragdoll_Create(0, 66, 0, 1);
  ASSERT_EQ(Ragdoll_Create(0, 66, 0, 1), h);
  Ragdoll_Release(h);
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_WAITING);
  Ragdoll_Release(h);
  EXPECT_EQ(Ragdoll_GetState(h), -1);
  // Unknown handles are ignored.
  for (int bad : {0, -1, RAGDOLL_MAX + 1}) {
    Ragdoll_Release(bad);
    Ragdoll_SetState(bad, RAGDOLL_FROZEN);
    EXPECT_EQ(Ragdoll_GetState(bad), -1);
  }
}

TEST_F(RagdollTest, WithoutItsModelARagdollTimesOutAfterFourFrames) {
  const int h = Ragdoll_Create(0, 64, 0, 1);
  ASSERT_GT(h, 0);
  std::string text;
  {
    PrintCapture capture;
    for (int i = 0; i < 4; ++i) {
      Frame();
      EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_WAITING) << "frame " << i;
    }
    EXPECT_EQ(text.find("timed out"), std::string::npos);
    Frame();
    text = capture.Text();
  }
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_IDLE);
  EXPECT_NE(text.find("Ragdoll activation timed out waiting for dobj 0x0"), std::string::npos) << text;
  // The handle stays the caller's until released.
  EXPECT_EQ(Ragdoll_RefCount(h), 1);
}

TEST_F(RagdollTest, StatesFromTheModelToSimulationAndTheRootOriginRule) {
  const int h = Ragdoll_Create(0, 64, 0, 1);
  ASSERT_GT(h, 0);
  float point[3] = {1, 2, 3};
  EXPECT_FALSE(Ragdoll_GetRootOrigin(h, point));
  Place(64, 100, 0, 40);
  Frame();  // the model appears: the first pose is captured
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_CAPTURING);
  EXPECT_FALSE(Ragdoll_GetRootOrigin(h, point));
  EXPECT_FLOAT_EQ(point[0], 1.0f) << "before state 3 the point is left alone";
  EXPECT_FLOAT_EQ(point[2], 3.0f);
  Place(64, 105, 0, 40);  // the second capture finds it 5 units on
  const int bodies = Phys_LeastBodyCount();
  Frame();  // the second capture, the body, simulation
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_SIMULATING);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies + 1);
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, point));
  EXPECT_FLOAT_EQ(point[0], 105.0f);
  EXPECT_FLOAT_EQ(point[2], 40.0f);
  // The body is given no speed: it stays until the world's schedule moves it.
  Place(64, 300, 0, 40);
  Frame();
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, point));
  EXPECT_FLOAT_EQ(point[0], 105.0f);
  Phys_LeastSetSchedule({100.0f, -1, false});
  Frame();
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, point));
  EXPECT_NEAR(point[2], 40.0f - 10.0f, 1e-3f) << "100 units a second for the 100 ms since its creation";
  // The last reference freezes it, releases its body and frees the record.
  Ragdoll_Release(h);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies);
  EXPECT_FALSE(Ragdoll_GetRootOrigin(h, point));
}

TEST_F(RagdollTest, ASimulatedRagdollFreezesWhenItRestsFallsOrAges) {
  struct Case {
    const char *name;
    phys_least_schedule_t schedule;
    int maxLifeMs;
    int framesToFreeze;  // frames after simulation started
  };
  const Case cases[] = {
      // Asleep from the start: 50 ms still in the frame the simulation starts, past 250 ms five
      // frames later.
      {"at rest", {0.0f, 0, false}, 9000, 5},
      // 40000 units a second: below -1600 within the first frame.
      {"fallen out of the world", {40000.0f, -1, false}, 9000, 1},
      {"past its life", {0.0f, -1, false}, 120, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Ragdoll_Init();
    Phys_LeastSetSchedule(c.schedule);
    Dvar_SetIntByName("ragdoll_max_life", c.maxLifeMs);
    int h = 0;
    ASSERT_NO_FATAL_FAILURE(StartSimulating(&h));
    const int bodies = Phys_LeastBodyCount();
    int frames = 0;
    while (Ragdoll_GetState(h) == RAGDOLL_SIMULATING && frames < 100) {
      Frame();
      ++frames;
    }
    EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_FROZEN);
    EXPECT_EQ(frames, c.framesToFreeze);
    EXPECT_EQ(Phys_LeastBodyCount(), bodies - 1) << "a frozen ragdoll keeps no body";
    // The frozen ragdoll still reports where it came to rest.
    float point[3] = {};
    EXPECT_TRUE(Ragdoll_GetRootOrigin(h, point));
  }
}

// A frozen ragdoll lasts as long as its corpse: at the longest frames the host hands out (5 s, as
// a time scale makes them) its time in the state passes the int's end within hours of play. The
// sum is held there (the undefined-behaviour sanitizer sees the overflow it was).
TEST_F(RagdollTest, AFrozenRagdollOutlastsTheIntOfItsStateTime) {
  Dvar_SetIntByName("ragdoll_max_life", 120);
  int h = 0;
  ASSERT_NO_FATAL_FAILURE(StartSimulating(&h));
  for (int i = 0; i < 4 && Ragdoll_GetState(h) == RAGDOLL_SIMULATING; ++i) Frame();
  ASSERT_EQ(Ragdoll_GetState(h), RAGDOLL_FROZEN);
  float rest[3] = {};
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, rest));
  constexpr int kLongestFrame = 5000;
  for (int i = 0; i < INT_MAX / kLongestFrame + 2; ++i) Ragdoll_Frame(kLongestFrame);
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_FROZEN);
  float point[3] = {};
  EXPECT_TRUE(Ragdoll_GetRootOrigin(h, point));
  EXPECT_EQ(std::memcmp(point, rest, sizeof(point)), 0);
}

TEST_F(RagdollTest, SimulationLimitAndFailures) {
  // With no ragdoll allowed to simulate none is created.
  Dvar_SetIntByName("ragdoll_max_simulating", 0);
  EXPECT_EQ(Ragdoll_Create(0, 64, 0, 1), 0);
  // With one allowed, the second ragdoll that reaches simulation freezes at once.
  Dvar_SetIntByName("ragdoll_max_simulating", 1);
  Place(64, 0, 0, 0);
  Place(65, 50, 0, 0);
  const int a = Ragdoll_Create(0, 64, 0, 1);
  const int b = Ragdoll_Create(0, 65, 0, 1);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  Frame();
  Frame();
  EXPECT_EQ(Ragdoll_GetState(a), RAGDOLL_SIMULATING);
  EXPECT_EQ(Ragdoll_GetState(b), RAGDOLL_FROZEN);
  // ...and while one simulates, no further ragdoll is made.
  EXPECT_EQ(Ragdoll_Create(0, 66, 0, 1), 0);
  Dvar_SetIntByName("ragdoll_max_simulating", 16);
  // A body the world cannot make sends the ragdoll back to idle.
  Phys_LeastSetSchedule({0.0f, -1, true});
  Place(67, 0, 0, 0);
  const int c = Ragdoll_Create(0, 67, 0, 1);
  Frame();
  {
    PrintCapture capture;
    Frame();
    EXPECT_NE(capture.Text().find("Ragdoll: Failed to create rigid body"), std::string::npos);
  }
  EXPECT_EQ(Ragdoll_GetState(c), RAGDOLL_IDLE);
}

TEST_F(RagdollTest, LaunchQueueHoldsTwoAndEmptiesWhileSimulating) {
  Place(64, 0, 0, 0);
  const int h = Ragdoll_Create(0, 64, 0, 1);
  const float up[3] = {0, 0, 30};
  const float sideways[3] = {1000, 0, 0};
  EXPECT_TRUE(Ragdoll_QueueLaunch(h, up, 1));
  EXPECT_TRUE(Ragdoll_QueueLaunch(h, sideways, 0));
  EXPECT_FALSE(Ragdoll_QueueLaunch(h, up, 1)) << "a third pending launch is refused";
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(h), 2);
  EXPECT_FALSE(Ragdoll_QueueLaunch(0, up, 1));
  EXPECT_FALSE(Ragdoll_QueueLaunch(RAGDOLL_MAX + 1, up, 1));
  Frame();
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(h), 2) << "launches wait for the simulation";
  Frame();  // simulating: the queue empties and takes two again
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(h), 0);
  EXPECT_TRUE(Ragdoll_QueueLaunch(h, up, 1));
  EXPECT_TRUE(Ragdoll_QueueLaunch(h, up, 0));
  // The pushes wait for the rigid-body world: the least body stays where it was made.
  float before[3], after[3];
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, before));
  Frame();
  ASSERT_TRUE(Ragdoll_GetRootOrigin(h, after));
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(h), 0);
  EXPECT_FLOAT_EQ(after[2], before[2]);
  // A ragdoll that no longer simulates keeps what it is given pending.
  Ragdoll_SetState(h, RAGDOLL_FROZEN);
  EXPECT_TRUE(Ragdoll_QueueLaunch(h, up, 1));
  Frame();
  EXPECT_EQ(Ragdoll_QueuedLaunchCount(h), 1);
}

TEST_F(RagdollTest, NothingAdvancesWhileDisabledOrPaused) {
  Place(64, 0, 0, 0);
  const int h = Ragdoll_Create(0, 64, 0, 1);
  ASSERT_EQ(Ragdoll_GetState(h), RAGDOLL_CAPTURING) << "entering the wait runs its update at once";
  Dvar_SetBoolByName("ragdoll_enable", false);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_CAPTURING);
  Dvar_SetBoolByName("ragdoll_enable", true);
  Dvar_RegisterInt("cl_paused", 1, 0, 2, DVAR_NOFLAG, "paused");
  Dvar_SetIntByName("cl_paused", 1);
  for (int i = 0; i < 3; ++i) Frame();
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_CAPTURING);
  Dvar_SetIntByName("cl_paused", 0);
  Frame();
  Frame();
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_SIMULATING);
}

TEST_F(RagdollTest, RestartBeginsAgainFromIdle) {
  int h = 0;
  ASSERT_NO_FATAL_FAILURE(StartSimulating(&h));
  const int bodies = Phys_LeastBodyCount();
  EXPECT_EQ(Ragdoll_Create(0, 64, 1, 1), h);
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_CAPTURING);
  EXPECT_EQ(Phys_LeastBodyCount(), bodies - 1);
  // Without restart a shared ragdoll goes on where it was.
  Frame();
  Frame();
  ASSERT_EQ(Ragdoll_GetState(h), RAGDOLL_SIMULATING);
  EXPECT_EQ(Ragdoll_Create(0, 64, 0, 1), h);
  EXPECT_EQ(Ragdoll_GetState(h), RAGDOLL_SIMULATING);
}

TEST_F(RagdollTest, FromItsBodyOnTheRagdollWritesItsPoseIntoTheRootBoneOnly) {
  const ragdoll_client_hooks_t hooks = {FakeModels::RootPose, QuarterTurn};
  Ragdoll_SetClientHooks(&hooks);
  const int h = Ragdoll_Create(0, 64, 0, 1);
  ASSERT_GT(h, 0);
  dobj_anim_mat_t mats[2] = {};
  uint32_t wanted[4] = {0xC0000000u, 0, 0, 0}, set[4] = {};
  const float viewOffset[3] = {100, 0, 0};
  phys_skeleton_t skeleton{mats, 2, wanted, set, viewOffset};
  Place(64, 100, 0, 40);
  Frame();
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_EQ(set[0], 0u) << "no body yet: the animation poses the root";
  Frame();
  ASSERT_EQ(Ragdoll_GetState(h), RAGDOLL_SIMULATING);
  Phys_LeastSetSchedule({100.0f, -1, false});
  Frame();  // 5 units down
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_EQ(set[0], 0x80000000u) << "bone 0 alone";
  EXPECT_NEAR(mats[0].trans[0], 0.0f, 1e-4f);
  EXPECT_NEAR(mats[0].trans[2], 35.0f, 1e-4f);
  EXPECT_FLOAT_EQ(mats[0].quat[2], 1.0f) << "turned as the root was when its body was made";
  EXPECT_FLOAT_EQ(mats[0].transWeight, 1.0f);
  // A root set already, or not wanted, is left as it is.
  mats[0] = {};
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_FLOAT_EQ(mats[0].trans[2], 0.0f);
  set[0] = 0;
  wanted[0] = 0x40000000u;
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_EQ(set[0], 0u);
  // Frozen, it keeps writing where it came to rest.
  Ragdoll_SetState(h, RAGDOLL_FROZEN);
  wanted[0] = 0xC0000000u;
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_NEAR(mats[0].trans[2], 35.0f, 1e-4f);
  Ragdoll_Release(h);
  set[0] = 0;
  mats[0] = {};
  Ragdoll_WriteSkeleton(h, &skeleton);
  EXPECT_EQ(set[0], 0u) << "a released handle writes nothing";
}

}  // namespace
