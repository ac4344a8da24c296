// The project's own player animation content: the script, the anim types and the player tree load
// into both blocks without a warning, every animation of the tree is named by the script, and a
// running player's legs and torso numbers follow movement and firing.
#include <gtest/gtest.h>

#include "bgame/bg_animation_local.h"
#include "fixtures/anim_script_fixture.h"
#include "fixtures/print_capture.h"
#include "legs_test_support.h"

namespace {

using fixtures::AnimIndex;

class PlayerAnimContent : public ::testing::Test {
 protected:
  void SetUp() override { animCount_ = files_.WriteContent(); }
  fixtures::AnimScriptFiles files_;
  size_t animCount_ = 0;
};

TEST_F(PlayerAnimContent, LoadsIntoBothBlocksWithoutAWarning) {
  PrintCapture capture;
  anim_script_data_t *client = files_.NewBlock(false);
  ASSERT_EQ(files_.Load(client, "mp_demo"), "");
  anim_script_data_t *server = files_.NewBlock(true);
  ASSERT_EQ(files_.Load(server, "mp_demo"), "");
  const std::string printed = capture.Text();
  EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
  EXPECT_EQ(printed.find("ERROR"), std::string::npos) << printed;
  // Every animation of the tree is used: none is pruned or left unused but the body-part nodes.
  int unused = 0;
  for (int i = 1; i < server->numAnimations; ++i)
    if (server->animations[i].flags & ANIMFL_UNUSED) ++unused;
  EXPECT_EQ(unused, 3);
  EXPECT_EQ(server->numAnimations, static_cast<int>(animCount_) + 4);  // and root and the three nodes
  // Moving animations stand for the speeds their root motion gives.
  globalScriptData = server;
  EXPECT_NEAR(server->animations[AnimIndex("pb_run_forward")].moveSpeed, 190.5f, 1.0f);
  EXPECT_NEAR(server->animations[AnimIndex("pb_climb_up")].moveSpeed, 95.0f, 1.0f);
  EXPECT_EQ(server->animations[AnimIndex("pb_climb_up")].flags & ANIMFL_LADDERANIM, ANIMFL_LADDERANIM);
  EXPECT_EQ(server->animations[AnimIndex("pb_stand_idle")].moveSpeed, 0.0f);
  EXPECT_EQ(server->numScriptItems, client->numScriptItems);
}

TEST_F(PlayerAnimContent, ARunningPlayersLegsAndTorsoFollowMovementAndFiring) {
  fixtures::MovementDvars dvars;
  anim_script_data_t *block = files_.NewBlock(true);
  ASSERT_EQ(files_.Load(block, "mp_demo"), "");
  legstest::StandingMover mover(0, 50, 3);
  player_state_t &ps = mover.ps;
  player_move_t &pm = mover.pm;
  player_move_locals_t &pml = mover.pml;
  pm.cmd.forwardmove = 0;
  BG_SetConditionBit(3, WEAPCLASS_RIFLE, ANIM_COND_WEAPONCLASS);
  BG_SetConditionBit(3, 5, ANIM_COND_PLAYERANIMTYPE);  // autorifle
  auto legs = [&] { return block->animations[ps.legsAnim & ~ANIM_TOGGLEBIT].name; };
  auto torso = [&] { return block->animations[ps.torsoAnim & ~ANIM_TOGGLEBIT].name; };

  BG_Footsteps(&pm, &pml);
  EXPECT_STREQ(legs(), "pb_stand_idle");
  EXPECT_STREQ(torso(), "root");  // "both": the torso follows the legs
  const struct {
    float vx;
    int forward, right, pmFlags;
    const char *legs;
  } moves[] = {
      {190, 127, 0, 0, "pb_run_forward"},
      {190, 0, -127, 0, "pb_run_strafe_left"},
      {-130, -127, 0, PMF_BACKWARDS_RUN, "pb_run_back"},
      {60, 127, 0, PMF_WALKING, "pb_walk_forward"},
      {280, 127, 0, PMF_SPRINTING, "pb_sprint"},
  };
  for (const auto &m : moves) {
    SCOPED_TRACE(m.legs);
    ps.velocity[0] = m.vx;
    pm.cmd.forwardmove = static_cast<int8_t>(m.forward);
    pm.cmd.rightmove = static_cast<int8_t>(m.right);
    ps.pm_flags = m.pmFlags;
    BG_Footsteps(&pm, &pml);
    EXPECT_STREQ(legs(), m.legs);
  }
  // Firing plays on the torso and holds it; the legs keep running.
  ps.pm_flags = 0;
  ps.velocity[0] = 190;
  pm.cmd.rightmove = 0;
  pm.cmd.forwardmove = 127;
  BG_Footsteps(&pm, &pml);
  const int running = ps.legsAnim;
  EXPECT_EQ(BG_AnimScriptEvent(&ps, ANIM_EVENT_FIREWEAPON, false, true), -1);  // a torso start only
  EXPECT_STREQ(torso(), "pt_fire_rifle");
  EXPECT_GT(ps.torsoTimer, 50);
  EXPECT_EQ(block->animations[ps.torsoAnim & ~ANIM_TOGGLEBIT].flags & ANIMFL_FIREANIM, ANIMFL_FIREANIM);
  BG_Footsteps(&pm, &pml);
  EXPECT_EQ(ps.legsAnim, running);
  // A reload on the server's block never restarts.
  EXPECT_EQ(block->animations[AnimIndex("pt_reload_rifle")].restart, 0);
}

}  // namespace
