// The performance histories fed by the renderer: each frame's end hands the render thread's
// measured time to the client game's histories; the script instances' times and the client
// physics step's counters fill the others.
#include <gtest/gtest.h>

#include "cg_test_support.h"
#include "cgame/cg_frame.h"
#include "gfx/gfx_public.h"
#include "physics/physics_public.h"
#include "script/script_public.h"

namespace {

int g_calls = 0;
int g_lastMsec = -1;
void RecordPerf(int rendererMsec) {
  ++g_calls;
  g_lastMsec = rendererMsec;
}

class PerfHistories : public ::testing::Test {
 protected:
  void SetUp() override { SpineTestInitCore(); }
};

TEST_F(PerfHistories, EachFrameEndFeedsTheClientGamesHistoriesOnce) {
  EXPECT_EQ(gfx_hooks.perfHistories, &CG_UpdatePerfHistories) << "the engine wires the client game in";
  const gfx_hooks_t saved = gfx_hooks;
  gfx_hooks.perfHistories = RecordPerf;
  g_calls = 0;
  R_EndFrame();
  R_EndFrame();
  gfx_hooks = saved;
  EXPECT_EQ(g_calls, 2);
  EXPECT_GE(g_lastMsec, 0);

  // Through the real entry the renderer's time lands in the fourth history.
  CG_InitPerfHistories();
  R_EndFrame();
  EXPECT_EQ(cg_perfHistories[3].index, 1);
  EXPECT_EQ(cg_perfHistories[0].index, 1);
  EXPECT_GE(cg_perfHistories[3].last, 0);
}

// A client frame with a level script whose one thread, a few ticks in, runs a long loop inside the
// frame's client-script step.
const char *const kSpinningLevel = R"(
main()
{
	level thread spin();
}
spin()
{
	wait 0.05;
	n = 0;
	for ( i = 0; i < 500000; i++ )
		n = n + 1;
}
)";

class FedHistories : public cgtest::ClientGameTest {
 protected:
  void SetUp() override {
    ClientGameTest::SetUp();
    Phys_LeastSetSchedule({0.0f, -1, false});
  }
  void TearDown() override {
    if (body_) Phys_ObjRelease(1, body_);
    ClientGameTest::TearDown();
    Dvar_SetBoolByName("cg_usingClientScripts", false);
  }
  void StartWithPlayer() {
    cgFrameArray[0] = {};
    player_state_t ps{};
    ps.otherFlags = 4;  // active
    ps.commandTime = 1000;
    Push(1000, {}, {}, 0, &ps);
  }
  static int Frame(int time) { return CG_RunClientFrame(time, 0, false, false, 0, true); }
  int body_ = 0;
};

TEST_F(FedHistories, TheClientPhysicsStepsCountersFillTheFifthAndSixthHistories) {
  ASSERT_EQ(Start(), "");
  StartWithPlayer();
  const float origin[3] = {0, 0, 0}, quat[4] = {0, 0, 0, 1}, mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
  CG_InitPerfHistories();
  // {frame time, simulated milliseconds the step advanced}: the first step only sets the clock,
  // time going back advances nothing.
  const struct {
    int time;
    int stepped;
  } frames[] = {{1000, 0}, {1040, 40}, {1056, 16}, {1030, 0}, {1050, 20}};
  for (const auto &f : frames) {
    ASSERT_EQ(Frame(f.time), 1) << f.time;
    if (!body_) body_ = Phys_ObjCreate(1, origin, quat, nullptr, mins, maxs, 0);  // at the clock of 1000
    ASSERT_NE(body_, 0);
    EXPECT_EQ(Phys_GetClientFrameCounters().steppedMsec, f.stepped) << f.time;
    CG_UpdatePerfHistories(0);
    EXPECT_EQ(cg_perfHistories[4].last, f.stepped) << f.time;
    EXPECT_EQ(cg_perfHistories[5].last, Phys_GetClientFrameCounters().bodyCount) << f.time;
    if (f.time != 1000) {
      EXPECT_EQ(cg_perfHistories[5].last, Phys_LeastBodyCount()) << f.time;
      EXPECT_GE(cg_perfHistories[5].last, 1) << "the client's body is in the world";
    }
  }
  // The step moves the world's clock that the bodies follow.
  Phys_LeastSetSchedule({100.0f, -1, false});
  float position[3], q[4];
  Phys_ObjGetInterpolatedState(1, body_, position, q);
  EXPECT_FLOAT_EQ(position[2], -100.0f * 0.05f) << "created at 1000, the clock at 1050";
  // A frame that draws nothing clears the counters and steps nothing.
  EXPECT_EQ(CG_RunClientFrame(1100, 0, false, false, 0, false), 0);
  EXPECT_EQ(Phys_GetClientFrameCounters().steppedMsec, 0);
  // Shutdown starts the next step afresh: no advance from the old map's clock.
  CG_Shutdown(0);
  started_ = false;
  Phys_ClientFrame(5000);
  EXPECT_EQ(Phys_GetClientFrameCounters().steppedMsec, 0);
}

TEST_F(FedHistories, TheClientPhysicsBoundsHoldTheClientsBodiesUntilShutdown) {
  ASSERT_EQ(Start(), "");
  StartWithPlayer();
  const float quat[4] = {0, 0, 0, 1}, mins[3] = {-1, -1, -1}, maxs[3] = {1, 1, 1};
  // A client entity's body, a ragdoll's and a server entity's, all made at the clock of 1000, far
  // enough out that no other body of the process widens the box.
  const struct {
    int set;
    float origin[3];
  } made[] = {{1, {10000, -20000, 30000}}, {2, {-5000, 40000, -30000}}, {0, {90000, 90000, 90000}}};
  Phys_RunToTime(1000);
  int bodies[3] = {};
  for (int i = 0; i < 3; ++i) bodies[i] = Phys_ObjCreate(made[i].set, made[i].origin, quat, nullptr, mins, maxs, 0);
  Phys_LeastSetSchedule({100.0f, -1, false});
  // {frame time, box expected after its step}: the bodies fall 100 units a second and the box
  // keeps where they were; the server's body stays out of it.
  const struct {
    int time;
    float mins[3], maxs[3];
  } frames[] = {{1000, {-5000, -20000, -30000}, {10000, 40000, 30000}},
                {1500, {-5000, -20000, -30050}, {10000, 40000, 30000}}};
  for (const auto &f : frames) {
    EXPECT_EQ(Frame(f.time), 1) << f.time;
    float bmins[3], bmaxs[3];
    Phys_GetClientBounds(bmins, bmaxs);
    for (int k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(bmins[k], f.mins[k]) << f.time << " axis " << k;
      EXPECT_FLOAT_EQ(bmaxs[k], f.maxs[k]) << f.time << " axis " << k;
    }
  }
  // Shutdown leaves the empty box, so the next map's box holds only its own bodies.
  CG_Shutdown(0);
  started_ = false;
  float bmins[3], bmaxs[3];
  Phys_GetClientBounds(bmins, bmaxs);
  for (int k = 0; k < 3; ++k) {
    EXPECT_FLOAT_EQ(bmins[k], 1e38f) << k;
    EXPECT_FLOAT_EQ(bmaxs[k], -1e38f) << k;
  }
  for (int i = 0; i < 3; ++i)
    if (bodies[i]) Phys_ObjRelease(made[i].set, bodies[i]);
}

TEST_F(FedHistories, TheScriptInstancesTimesFillTheSecondAndThirdHistories) {
  Dvar_SetBoolByName("cg_usingClientScripts", true);
  if (!Dvar_FindVar("mapname")) Dvar_RegisterString("mapname", "cgtest", DVAR_ROM, "The current map name");
  Dvar_SetFromStringByName("mapname", "cgtest");
  cgtest::WriteGameFile("codescripts/delete.gsc", cgtest::ReadSourceFile("content/main/codescripts/delete.gsc"));
  cgtest::WriteGameFile("codescripts/struct.gsc", cgtest::ReadSourceFile("content/main/codescripts/struct.gsc"));
  cgtest::WriteGameFile("clientscripts/mp/_callbacks.csc",
                        "statechange( a, b, c )\n{\n}\nmaprestart()\n{\n}\nlocalclientconnect( a )\n{\n}\n"
                        "localclientdisconnect( a )\n{\n}\nentityspawned( a )\n{\n}\n");
  cgtest::WriteGameFile("clientscripts/mp/_footsteps.csc", "playFootstep( a, b, c, d )\n{\n}\n");
  cgtest::WriteGameFile("clientscripts/mp/_dogs.csc",
                        "playDogstep( a, b, c, d, e )\n{\n}\nsoundNotify( a, b, c )\n{\n}\n");
  cgtest::WriteGameFile("clientscripts/mp/cgtest.csc", kSpinningLevel);
  ASSERT_EQ(Start(), "");
  StartWithPlayer();
  CG_InitPerfHistories();
  int spunAt = 0;
  for (int time = 1000; time <= 1400 && !spunAt; time += 16) {
    ASSERT_EQ(Frame(time), 1);
    CG_UpdatePerfHistories(0);
    EXPECT_EQ(cg_perfHistories[2].last, Scr_GetThreadProfileMs(SCRIPTINSTANCE_CLIENT));
    EXPECT_EQ(cg_perfHistories[1].last, Scr_GetThreadProfileMs(SCRIPTINSTANCE_SERVER));
    if (cg_perfHistories[2].last > 0) spunAt = time;
  }
  ASSERT_NE(spunAt, 0) << "the long loop's frame shows its milliseconds";
  // The next frame's client-script step starts its count again: the thread has ended.
  ASSERT_EQ(Frame(spunAt + 16), 1);
  CG_UpdatePerfHistories(0);
  EXPECT_EQ(cg_perfHistories[2].last, 0);
  // The server instance's count of its last game frame lands in the second history.
  Scr_ClearThreadProfileMs(SCRIPTINSTANCE_SERVER);
  CG_UpdatePerfHistories(0);
  EXPECT_EQ(cg_perfHistories[1].last, 0);
}

}  // namespace
