// Both sides: one command stream moved through the server's client think and the client's
// prediction on one map gives bit-identical player states after every command. Each side traces
// its own world (the same boxes linked in both), and the engine's generator is seeded alike.
#include <gtest/gtest.h>

#include <cstring>

#include "cgame/cgame_public.h"
#include "fixtures/move_fixture.h"
#include "game/game_public.h"
#include "universal/universal_public.h"

namespace {

const float kPlayerMins[3] = {-15, -15, 0}, kPlayerMaxs[3] = {15, 15, 72};

player_state_t StartState(float x, float y) {
  player_state_t ps = {};
  ps.commandTime = 1000;
  ps.clientNum = 0;
  ps.groundEntityNum = ENTITYNUM_NONE;
  ps.viewHeightTarget = 60;
  ps.speed = 190;
  ps.moveSpeedScaleMultiplier = 1.0f;
  Vec3Set(ps.origin, x, y, 1);
  return ps;
}

TEST(BothSides, OneCommandStreamGivesBitIdenticalStatesOnServerAndClient) {
  fixtures::MovementWorld world(movemaps::MovementRoom(), "move_sides");
  const float other[3] = {40, 0, 1};
  BG_LeastLinkEntity(&g_moveEntities, 5, other, kPlayerMins, kPlayerMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  BG_LeastLinkEntity(&cg_moveEntities, 5, other, kPlayerMins, kPlayerMaxs, 0x2000000, ENTITYNUM_NONE, 1);
  const std::vector<usercmd_t> cmds = movemaps::ParseCommandTable(movemaps::RunStrafeTurnStream(), 1000);
  ASSERT_EQ(cmds.size(), 10u);
  // The same stream from three spots: the open floor, the pool and beside the other player.
  const float spots[][2] = {{0, 0}, {movemaps::POOL_X, movemaps::POOL_Y}, {20, 0}};
  for (const auto &spot : spots) {
    player_state_t server = StartState(spot[0], spot[1]);
    player_state_t client = server;
    usercmd_t serverLast = {}, clientLast = {};
    serverLast.serverTime = clientLast.serverTime = 1000;
    for (size_t i = 0; i < cmds.size(); ++i) {
      Com_SRand(77 + static_cast<uint32_t>(i));
      G_ClientMoveThink(0, &server, &cmds[i], &serverLast);
      serverLast = cmds[i];
      Com_SRand(77 + static_cast<uint32_t>(i));
      CG_PredictPlayerCommand(0, &client, &cmds[i], &clientLast);
      clientLast = cmds[i];
      ASSERT_EQ(memcmp(&server, &client, sizeof(player_state_t)), 0) << "command " << i << " at " << spot[0];
      EXPECT_EQ(server.commandTime, cmds[i].serverTime);
    }
    if (spot[0] == movemaps::POOL_X) {
      EXPECT_EQ(server.waterLevel, 2);
    }
  }
}

}  // namespace
