// Both sides with the player animation script loaded into each side's block: one command stream
// gives bit-identical player states, the bob cycle and animation numbers included.
#include <gtest/gtest.h>

#include <cstring>

#include "bgame/bg_animation_local.h"
#include "cgame/cgame_public.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/move_fixture.h"
#include "game/game_public.h"

namespace {

TEST(AnimatedSides, OneCommandStreamGivesBitIdenticalFootstepsAndAnimations) {
  fixtures::MovementWorld world(movemaps::MovementRoom(), "anim_sides");
  fixtures::AnimScriptFiles files(true);
  files.WriteContent();
  anim_script_data_t *clientBlock = files.NewBlock(false);
  ASSERT_EQ(files.Load(clientBlock, "anim_sides"), "");
  anim_script_data_t *serverBlock = files.NewBlock(true);
  ASSERT_EQ(files.Load(serverBlock, "anim_sides"), "");
  // Land, run forward, strafe right, run back, stand still: 50 ms commands.
  std::vector<usercmd_t> cmds(100);
  for (size_t i = 0; i < cmds.size(); ++i) {
    cmds[i] = {};
    cmds[i].serverTime = 1000 + 50 * static_cast<int>(i + 1);
    cmds[i].forwardmove = static_cast<int8_t>(i < 10 ? 0 : i < 40 ? 127 : i < 60 ? 0 : i < 80 ? -127 : 0);
    cmds[i].rightmove = static_cast<int8_t>(i >= 40 && i < 60 ? 127 : 0);
  }
  player_state_t server = {};
  server.commandTime = 1000;
  server.groundEntityNum = ENTITYNUM_WORLD;
  server.viewHeightTarget = 60;
  server.speed = 190;
  server.moveSpeedScaleMultiplier = 1.0f;
  Vec3Set(server.origin, 0, 0, 0.125f);
  player_state_t client = server;
  usercmd_t serverLast = {}, clientLast = {};
  serverLast.serverTime = clientLast.serverTime = 1000;
  int legsChanges = 0, bobMoves = 0;
  int lastLegs = 0;
  for (size_t i = 0; i < cmds.size(); ++i) {
    const int bob = server.bobCycle;
    Com_SRand(91 + static_cast<uint32_t>(i));
    globalScriptData = serverBlock;
    G_ClientMoveThink(0, &server, &cmds[i], &serverLast);
    serverLast = cmds[i];
    Com_SRand(91 + static_cast<uint32_t>(i));
    globalScriptData = clientBlock;
    CG_PredictPlayerCommand(0, &client, &cmds[i], &clientLast);
    clientLast = cmds[i];
    ASSERT_EQ(memcmp(&server, &client, sizeof(player_state_t)), 0) << "command " << i;
    if (server.bobCycle != bob) ++bobMoves;
    if (server.legsAnim != lastLegs) ++legsChanges;
    lastLegs = server.legsAnim;
  }
  // The legs changed animation with the movement and the bob cycle ran (the room's floor has no
  // footstep sounds; the events are compared with the rest of the state).
  EXPECT_GE(legsChanges, 4);
  EXPECT_GT(bobMoves, 20);
  EXPECT_NE(server.legsAnim & ~ANIM_TOGGLEBIT, 0);
  EXPECT_EQ(BG_ConditionMask(serverBlock->clientInfo[0].conditionValues[ANIM_COND_MOVETYPE]),
            BG_ConditionMask(clientBlock->clientInfo[0].conditionValues[ANIM_COND_MOVETYPE]));
}

}  // namespace
