// The performance histories fed by the renderer: each frame's end hands the render thread's
// measured time to the client game's histories.
#include <gtest/gtest.h>

#include "cg_test_support.h"
#include "cgame/cg_frame.h"
#include "gfx/gfx_public.h"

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

}  // namespace
