// A client in this process joins a dedicated server running the test game type, whose script calls
// the game's built-ins on the spawned player: the message, the client settings, the vision set, the
// shellshock and the earthquakes reach the client game's view, and the server console's map_restart
// reaches its map restart. A test binary of its own: the client starts as the game program starts
// it, with engine state (its hunk) that no other case of the client game shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_view.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/print_capture.h"
#include "fixtures/spine_test_support.h"
#include "gfx/gfx_public.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;

// Whether the renderer was asked for the shock's flash since the log was last emptied.
bool AskedForShockFlash() {
  for (const r_2d_command_t &c : R_2DCallLog())
    if (c.kind == R_2D_SHELLSHOCK_FLASH) return true;
  return false;
}

bool HasEffectStarting(const std::string &prefix) {
  for (const std::string &e : CG_ServerCmdEffects())
    if (e.rfind(prefix, 0) == 0) return true;
  return false;
}

class ViewEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_view_server_", "vkview", "", {{"name", "Viewer"}, {"cg_showmiss", "1"}});
    R_Set2DCallLog(true);
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    R_Clear2DCallLog();
    DemoGameTest::TearDown();
  }
};

TEST_F(ViewEndToEnd, TheGameTypesBuiltInsReachTheViewAndMapRestartReachesTheClientGame) {
  PrintCapture capture;
  bool shaken = false, shakeWithinAmplitude = true, looped = false, flashed = false, lookSlowed = false;
  bool visionBlending = false, dvarSet = false;
  float largestShakePitch = 0.0f;
  // Frames until every effect has been seen (the client's frames run as fast as the loopback allows;
  // the count bounds the run, not a time).
  for (int frame = 0; frame < 4000; ++frame) {
    Com_RunFrame();
    if (clientUIActives[0].connectionState != CLIENT_STATE_ACTIVE || !cgArray[0].nextSnap) continue;
    const cg_view_state_t &view = cg_views[0];
    // The strongest running shake at the view and what it may add to the pitch.
    float strength = 0.0f, scale = 0.0f;
    for (const cg_shake_t &shake : view.shakes) {
      cg_shake_t copy = shake;
      if (CG_ShakeStrengthAtView(0, &copy) && copy.strength > strength) {
        strength = copy.strength;
        scale = copy.fadedScale;
      }
    }
    if (strength > 0.0f) {
      shaken = true;
      const float pitch = std::fabs(AngleWrap180(view.refdefViewAngles[0] - cgArray[0].predictedPlayerState.viewangles[0]));
      // Beside the shake only the shellshock's kick (its radius 0.1) and the damage kick move the pitch.
      if (pitch > scale * (strength > 1 ? 1 : strength) * 18.0f + 0.2f) shakeWithinAmplitude = false;
      largestShakePitch = std::fmax(largestShakePitch, pitch);
    }
    looped = looped || HasEffectStarting("shock loop start shellshock_loop rate 1");
    flashed = flashed || AskedForShockFlash();
    R_Clear2DCallLog();
    lookSlowed = lookSlowed || cg_shockStates[0].sensitivityScale < 1.0f;
    visionBlending = visionBlending || (cgArray[0].visionBlend[0].type == 3 && !strcmp(cgArray[0].nakedVisionName, "mp_demo"));
    const dvar_t *value = Dvar_FindVar("cg_viewTestValue");
    dvarSet = dvarSet || (value && !strcmp(value->current.string, "7"));
    if (shaken && looped && flashed && lookSlowed && visionBlending && dvarSet && largestShakePitch > 0.01f &&
        cg_shockStates[0].sensitivityScale == 1.0f && cgArray[0].visionBlend[0].type == 1)
      break;
  }
  const std::string printed = capture.Text();
  EXPECT_NE(printed.find("view test begins"), std::string::npos) << printed.substr(printed.size() > 3000 ? printed.size() - 3000 : 0);
  EXPECT_TRUE(dvarSet);
  const dvar_t *action = Dvar_FindVar("activeAction");
  ASSERT_NE(action, nullptr);
  EXPECT_STREQ(action->current.string, "");
  EXPECT_NE(printed.find("The server may not set the dvar activeAction"), std::string::npos);
  EXPECT_TRUE(visionBlending);
  EXPECT_EQ(cgArray[0].visionBlend[0].type, 1) << "the two seconds' blend ends on the set";
  EXPECT_TRUE(flashed);
  EXPECT_TRUE(looped);
  EXPECT_TRUE(lookSlowed);
  EXPECT_FLOAT_EQ(cg_shockStates[0].sensitivityScale, 1.0f) << "look control falls back to 1";
  EXPECT_TRUE(shaken);
  EXPECT_TRUE(shakeWithinAmplitude) << largestShakePitch;
  EXPECT_GT(largestShakePitch, 0.01f);

  // The server console's quick restart keeps the connection: the client game runs its map restart.
  cg_serverCmdState[0].mapRestarted = 0;
  server_->Console("fast_restart");
  bool restarted = false;
  for (int frame = 0; frame < 2000 && !restarted; ++frame) {
    Com_RunFrame();
    restarted = cg_serverCmdState[0].mapRestarted != 0;
  }
  EXPECT_TRUE(restarted) << server_->Output();
  EXPECT_NE(capture.Text().find("CG_MapRestart\n"), std::string::npos);
}

}  // namespace
