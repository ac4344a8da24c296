// The sound pause follows the renderer's lost-device flag and cl_paused.
#include <gtest/gtest.h>

#include "fixtures/spine_test_support.h"
#include "sound/sound_public.h"

namespace {
TEST(SndPause, LostDeviceFlagOrClientPause) {
  SpineTestInitCommandsAndDvars();
  com_cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0, "Pause the client");
  struct Case {
    bool lost;
    int clientPaused;
    bool paused;
  } cases[] = {{false, 0, false}, {true, 0, true}, {true, 1, true}, {false, 1, true}, {false, 0, false}};
  // The rows share one state and run in order. The last one returns to unpaused, so the check
  // after the loop starts from a known false.
  for (const Case &c : cases) {
    SND_SetLostDevicePause(c.lost);
    Dvar_SetIntByName("cl_paused", c.clientPaused);
    SND_UpdatePause();
    EXPECT_EQ(SND_IsPaused(), c.paused) << c.lost << " " << c.clientPaused;
  }
  // Only the flag changes here and SND_UpdatePause is not called, so SND_IsPaused must still
  // answer from the last update.
  SND_SetLostDevicePause(true);
  EXPECT_FALSE(SND_IsPaused()) << "a change takes effect at the next update";
}
}  // namespace
