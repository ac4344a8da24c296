// A client in this process joins a dedicated server on a map with a glass floor (the demo map's
// default surface makes no footsteps) and walks round: its predicted footsteps are played as
// entity events and asked of the sound system with the glass aliases of the view owner's tables,
// on its entity at its place. A test binary of its own: the client starts as the game program
// starts it.
#include "cgame/events_e2e/cg_events_e2e_fixture.h"

namespace {

using eventse2e::EventsEndToEnd;
using eventse2e::CLIENT_STATE_ACTIVE;

TEST_F(EventsEndToEnd, TheListenersOwnFootstepsPlayTheGlassAliasesOfTheViewOwnerWhereItIs) {
  for (int frame = 0; frame < 3000 && !(clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap);
       ++frame)
    Com_RunFrame();
  ASSERT_EQ(clientUIActives[0].connectionState, CLIENT_STATE_ACTIVE);
  // Walks in a tight circle (about a second round) about where it spawned, on the glass.
  Cbuf_AddText(0, "+forward\n");
  int steps = 0;
  for (int frame = 0; frame < 3000 && steps < 8; ++frame) {
    if (frame % 10 == 0) {
      const float turn[3] = {0, 15, 0};
      CL_AddViewAngles(0, turn);
    }
    const size_t before = cg_soundLog.size();
    Com_RunFrame();
    if (cg_soundLog.size() < before) continue;  // the log kept its newer half
    const cgame_glob_t &cg = cgArray[0];
    for (size_t i = before; i < cg_soundLog.size(); ++i) {
      const cg_sound_log_entry_t &e = cg_soundLog[i];
      if (e.stop || std::string(e.alias).rfind("step_", 0) != 0) continue;
      EXPECT_EQ(e.entityNum & 0x3fffffff, cg.predictedPlayerState.clientNum) << e.alias;
      EXPECT_EQ(std::string(e.alias), "step_run_plr_glass") << "the view owner's table, the glass floor";
      // Played where the predicted player stood when its events ran, at most a frame or two ago.
      float d[3];
      Vec3Sub(e.origin, cg.predictedPlayerState.origin, d);
      EXPECT_LT(Vec3Length(d), 32.0f) << e.alias;
      ++steps;
    }
  }
  Cbuf_AddText(0, "-forward\n");
  EXPECT_GE(steps, 8) << "footsteps heard";
}

}  // namespace
