// A client in this process joins a dedicated server on the demo map with two bots: the snapshots it
// decodes and the commands it sends drive the HUD. Turning the view wakes the compass, firing wakes
// the weapon information, and each fades after its dvar's time once the player is still; the
// lagometer's panel and columns are among the frame's 2-D commands. A test binary of its own: the
// client starts as the game program starts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"

namespace {

class HudEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_hud_server_", "", "+set demo_bots 2 +set sv_botsRandomInput 1", {{"name", "Watcher"}});
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    DemoGameTest::TearDown();
  }
  bool Join() { return vkfixture::RunUntilPlayerIsIn(); }
  // Runs client frames until the client-game time has moved on by msec; whether any 2-D pass of
  // them reached the owner-draw routine.
  bool RunFor(int msec, const char *routine, int *lagometerPanels = nullptr) {
    const int end = cgArray[0].time + msec;
    bool reached = false;
    for (int frame = 0; frame < 20000 && cgArray[0].time < end; ++frame) {
      CG_ClearHudCallLog();
      R_Clear2DCallLog();
      Com_RunFrame();
      for (const cg_hud_call_t &call : CG_HudCallLog())
        if (call.routine == routine) reached = true;
      if (lagometerPanels)
        for (const r_2d_command_t &c : R_2DCallLog())
          if (c.material == "lagometer") ++*lagometerPanels;
    }
    return reached;
  }
};

TEST_F(HudEndToEnd, TheCommandsWakeTheHudMenusAndTheFadeDvarsHideThem) {
  ASSERT_TRUE(Join()) << server_->Output();
  Dvar_SetFloatByName("hud_fade_compass", 1.0f);
  Dvar_SetFloatByName("hud_fade_ammodisplay", 1.0f);
  Dvar_SetBoolByName("cg_drawLagometer", true);
  R_Set2DCallLog(true);
  // Still for a while: the compass sleeps.
  RunFor(1500, "CG_CompassDrawMap");
  EXPECT_FALSE(RunFor(300, "CG_CompassDrawMap"));
  // Turning the view wakes it.
  bool compass = false;
  for (int i = 0; i < 20 && !compass; ++i) {
    const float turn[3] = {0, 2, 0};
    CL_AddViewAngles(0, turn);
    compass = RunFor(50, "CG_CompassDrawMap");
  }
  EXPECT_TRUE(compass);
  // Still again: it fades after its second.
  RunFor(1500, "CG_CompassDrawMap");
  EXPECT_FALSE(RunFor(300, "CG_CompassDrawMap"));
  // Firing wakes the weapon information; it goes a second after the trigger is released.
  Cbuf_AddText(0, "+attack\n");
  EXPECT_TRUE(RunFor(300, "CG_DrawAmmoClipAndStock"));
  Cbuf_AddText(0, "-attack\n");
  int panels = 0;
  RunFor(2000, "CG_DrawAmmoClipAndStock", &panels);
  EXPECT_GT(panels, 0) << "the lagometer's panel was not drawn";
  bool ammo = RunFor(300, "CG_DrawAmmoClipAndStock");
  // A low stock keeps the ammunition shown on purpose; the demo's rifle starts with a full one.
  EXPECT_FALSE(ammo);
}

}  // namespace
