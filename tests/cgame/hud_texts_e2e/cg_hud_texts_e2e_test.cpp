// A client in this process joins a dedicated server with bots running the test game type that
// kills the bots for the player and tells him a bold notice. The 2-D commands of the client's
// frames show what the server's commands brought: the line the player said coming back as a chat
// line, the kill's centre print naming a bot, and the script's bold notice in the HUD's notice
// window. A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "cgame/cgame_public.h"
#include "cgame/hud/cg_hud_local.h"
#include "client/client.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {

class HudTextsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_hud_texts_server_", "vktexts", "+set demo_bots 2", {{"name", "Watcher"}});
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    DemoGameTest::TearDown();
  }
};

TEST_F(HudTextsEndToEnd, ASayComesBackAsAChatLineAndTheKillAndTheScriptNoticeAreDrawn) {
  ASSERT_TRUE(vkfixture::RunUntilPlayerIsIn()) << server_->Output();
  // A client without a window has not started its menus: the HUD's texts draw with the fonts their
  // start registers and the notice windows through the menu services it sets.
  CL_SetUIServices();
  UI_RegisterAssets();
  R_Set2DCallLog(true);
  Cbuf_AddText(0, "say hello from the watcher\n");
  bool chat = false, centre = false, bold = false;
  const int end = cgArray[0].time + 15000;
  for (int frame = 0; frame < 40000 && cgArray[0].time < end && !(chat && centre && bold); ++frame) {
    R_Clear2DCallLog();
    Com_RunFrame();
    for (const r_2d_command_t &c : R_2DCallLog()) {
      if (c.text.find("hello from the watcher") != std::string::npos) chat = true;
      if (c.text.find("bold notice for the watcher") != std::string::npos) bold = true;
      // The shown centre print in the game's English, naming the killed bot, drawn as it is kept.
      const std::string shown = cg_centerPrints[0].text;
      if (c.kind == R_2D_TEXT && !shown.empty() && c.text == shown && shown.rfind("You killed bot", 0) == 0)
        centre = true;
    }
  }
  EXPECT_TRUE(chat) << "the said line as a chat line\n" << server_->Output();
  EXPECT_TRUE(centre) << "the kill's centre print\n" << server_->Output();
  EXPECT_TRUE(bold) << "the script's bold notice";
}

}  // namespace
