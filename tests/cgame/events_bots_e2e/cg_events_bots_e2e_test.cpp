// Bots wander at random (without firing) on the map with the glass floor while a client of this
// process stands and listens: their footsteps reach it in their entities' events and play at the
// bots; then it shoots one, and the kill is announced, and throws its grenade, which explodes on
// the glass. A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "cgame/cg_view.h"
#include "cgame/events_e2e/cg_events_e2e_fixture.h"

namespace {

using eventse2e::EventsEndToEnd;

// Bots that wander at random (without firing) on the same map.
class BotEventsEndToEnd : public EventsEndToEnd {
 protected:
  BotEventsEndToEnd()
      : EventsEndToEnd("+set demo_bots 2 +set sv_botsRandomInput 1 +set sv_botsPressAttackBtn 0") {}
  void SetUp() override {
    // The grenade's explosion sounds of every surface, silent, so that the log shows the one picked.
    for (int s = 0; s < CG_SURFACE_TYPES; ++s) cgtest::AddTestAlias(std::string("grenade_explode_") + cg_surfaceNames[s]);
    EventsEndToEnd::SetUp();
  }
};

// The listener stands still first: the bots' footsteps come in their entities' events and play
// with the glass aliases of another player's tables, at the bot.
TEST_F(BotEventsEndToEnd, TheBotsStepsAKillAndAGrenadeReachTheListener) {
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
  ASSERT_FALSE(walkers.empty());

  // The bots stand still now; the listener aims at one and fires until it falls: the kill's
  // obituary line names both, and the killer sees the centre print.
  server_->Console("set sv_botsRandomInput 0");
  const int target = *walkers.begin();
  const int lines = cg_lastObituary.count, prints = cg_lastCenterPrint.count;
  const auto normalize = [](float a) { return a - 360.0f * std::floor((a + 180.0f) / 360.0f); };
  Cbuf_AddText(0, "+attack\n");
  for (int frame = 0; frame < 6000 && cg_lastObituary.count == lines; ++frame) {
    const player_state_t &ps = cgArray[0].predictedPlayerState;
    const float *at = cg_entitiesArray[0][target].nextState.lerp.pos.trBase;
    const float d[3] = {at[0] - ps.origin[0], at[1] - ps.origin[1], at[2] + 40.0f - ps.origin[2] - ps.viewHeightCurrent};
    const float yaw = std::atan2(d[1], d[0]) * 180.0f / static_cast<float>(M_PI);
    const float pitch = -std::atan2(d[2], std::sqrt(d[0] * d[0] + d[1] * d[1])) * 180.0f / static_cast<float>(M_PI);
    const float turn[3] = {normalize(pitch - ps.viewangles[0]), normalize(yaw - ps.viewangles[1]), 0};
    CL_AddViewAngles(0, turn);
    Com_RunFrame();
  }
  Cbuf_AddText(0, "-attack\n");
  Com_RunFrame();
  ASSERT_GT(cg_lastObituary.count, lines) << "no kill\n" << server_->Output();
  EXPECT_STREQ(cg_lastObituary.attacker, "Listener");
  EXPECT_EQ(std::string(cg_lastObituary.victim).rfind("bot", 0), 0u) << cg_lastObituary.victim;
  EXPECT_NE(cg_lastObituary.icon[0], 0) << "the weapon's kill icon";
  ASSERT_GT(cg_lastCenterPrint.count, prints);
  EXPECT_NE(std::string(cg_lastCenterPrint.text).find(cg_lastObituary.victim), std::string::npos)
      << cg_lastCenterPrint.text;

  // It throws its grenade: the explosion sounds from the world at the grenade's point on the glass,
  // and asks for a camera shake there.
  for (cg_shake_t &shake : cg_views[0].shakes) shake = cg_shake_t{};
  const size_t sounds = cg_soundLog.size();
  Cbuf_AddText(0, "+frag\n");
  for (int frame = 0; frame < 5; ++frame) Com_RunFrame();
  Cbuf_AddText(0, "-frag\n");
  const cg_sound_log_entry_t *explosion = nullptr;
  for (int frame = 0; frame < 4000 && !explosion; ++frame) {
    Com_RunFrame();
    for (size_t i = std::min(sounds, cg_soundLog.size()); i < cg_soundLog.size() && !explosion; ++i)
      if (std::string(cg_soundLog[i].alias).rfind("grenade_explode_", 0) == 0) explosion = &cg_soundLog[i];
  }
  ASSERT_NE(explosion, nullptr) << "no explosion heard\n" << server_->Output();
  EXPECT_STREQ(explosion->alias, "grenade_explode_glass");
  EXPECT_EQ(explosion->entityNum & CG_SOUND_ENTITY_MASK, 1022) << "the world's entity";
  EXPECT_NEAR(explosion->origin[2], 0.0f, 16.0f) << "on the floor";
  const cg_shake_t *shake = nullptr;
  for (const cg_shake_t &s : cg_views[0].shakes)
    if (s.duration > 0) shake = &s;
  ASSERT_NE(shake, nullptr) << "no camera shake";
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(shake->origin[i], explosion->origin[i]);
  EXPECT_FLOAT_EQ(shake->radius, 768.0f) << "three times the demo grenade's explosion radius of 256";
}

}  // namespace
