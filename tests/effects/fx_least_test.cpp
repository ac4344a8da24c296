// The least effects' records: the frame notes and the logs of plays and kills.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "effects/effects_public.h"

namespace {

// The far distance is the server's configstring when the renderer's own is 0: any float reaches the
// camera's note, which shows it as an int held within the int's range.
TEST(FxLeastFrame, CameraNoteHoldsTheFarDistanceInTheInt) {
  const struct {
    float zfar;
    const char *note;
  } cases[] = {
      {1000.5f, "fx camera 1000"},
      {1e20f, "fx camera 2147483647"},
      {-1e20f, "fx camera -2147483648"},
      {INFINITY, "fx camera 2147483647"},
      {NAN, "fx camera 0"},
  };
  const float origin[3] = {0, 0, 0};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.note);
    std::vector<std::string> log;
    FX_SetFrameCallLog(&log);
    FX_SetCamera(0, origin, axis, c.zfar);
    FX_SetFrameCallLog(nullptr);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], c.note);
  }
}

// Plays and kills are counted past their logs for as long as the client runs (the server's events
// start them): the counts are held at the int's end, so no play or kill lands before a log.
TEST(FxLeastPlay, CountsHeldAtTheIntsEnd) {
  const float origin[3] = {1, 2, 3};
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const fx_t *def = FX_RegisterEffect("fx_least_test/boom");
  ASSERT_NE(def, nullptr);
  fx_leastLog.count = INT_MAX - 1;
  fx_leastKills.count = INT_MAX - 1;
  for (int i = 0; i < 3; ++i) {
    FX_PlayOrientedEffect(0, def, 100, origin, axis);
    FX_PlayBoltedEffect(0, def, 100, 7, 511);
    FX_KillEffectDef(0, def);
  }
  EXPECT_EQ(fx_leastLog.count, INT_MAX);
  EXPECT_EQ(fx_leastKills.count, INT_MAX);
  fx_leastLog.count = 0;
  fx_leastKills.count = 0;
  FX_PlayBoltedEffect(0, def, 200, 7, 511);
  EXPECT_EQ(fx_leastLog.count, 1);
  EXPECT_EQ(fx_leastLog.plays[0].time, 200);
  EXPECT_EQ(fx_leastLog.plays[0].boltEntity, 7);
  fx_leastLog.count = 0;
}

}  // namespace
