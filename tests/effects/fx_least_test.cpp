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

}  // namespace
