// Bots wander at random (without firing) on the map with the glass floor while a client of this
// process stands and listens: their footsteps reach it in their entities' events and play at the
// bots. A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include "cgame/events_e2e/cg_events_e2e_fixture.h"

namespace {

using eventse2e::EventsEndToEnd;

// Bots that wander at random (without firing) on the same map.
class BotEventsEndToEnd : public EventsEndToEnd {
 protected:
  BotEventsEndToEnd()
      : EventsEndToEnd("+set demo_bots 2 +set sv_botsRandomInput 1 +set sv_botsPressAttackBtn 0") {}
};

// The listener stands still; the bots' footsteps come in their entities' events and play with
// the glass aliases of another player's tables, at the bot.
TEST_F(BotEventsEndToEnd, TheListenerHearsTheBotsFootstepsWhereTheyWalk) {
  ASSERT_TRUE(Enter()) << server_->Output();
  std::set<int> walkers;
  int steps = 0;
  for (int frame = 0; frame < 6000 && (steps < 6 || walkers.size() < 2); ++frame) {
    const size_t before = cg_soundLog.size();
    Com_RunFrame();
    if (cg_soundLog.size() < before) continue;  // the log kept its newer half
    const cgame_glob_t &cg = cgArray[0];
    for (size_t i = before; i < cg_soundLog.size(); ++i) {
      const cg_sound_log_entry_t &e = cg_soundLog[i];
      const std::string alias = e.alias;
      if (e.stop || alias.find("step_") == std::string::npos) continue;
      const int entity = e.entityNum & CG_SOUND_ENTITY_MASK;
      if (entity == cg.predictedPlayerState.clientNum) continue;
      ASSERT_GE(entity, 0);
      ASSERT_LT(entity, MAX_CLIENTS);
      // Another player's table, on the glass; a bot has no perks, so the loud form.
      EXPECT_EQ(alias.rfind("step_", 0), 0u) << alias;
      EXPECT_EQ(alias.find("_plr_"), std::string::npos) << alias;
      EXPECT_NE(alias.find("_glass"), std::string::npos) << alias;
      // At the bot, where its entity stood when its events ran.
      float d[3];
      Vec3Sub(e.origin, cg_entitiesArray[0][entity].nextState.lerp.pos.trBase, d);
      EXPECT_LT(Vec3Length(d), 48.0f) << alias;
      walkers.insert(entity);
      ++steps;
    }
  }
  EXPECT_GE(steps, 6) << "bot footsteps heard\n" << server_->Output();
  EXPECT_EQ(walkers.size(), 2u) << "both bots heard";
}

}  // namespace
