// The server's HUD elements and the weapon corner end to end: a dedicated server runs a game type of
// the test's own that gives each spawned player a count-down timer of 5 seconds and a value of 5
// under a label with its placeholder; the client in this process decodes them from its snapshots,
// and the frame's 2-D commands show the timer counting down, the filled label, and the clip of the
// counter dropping as the player fires through the server's weapon firing. A test binary of its own:
// the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {

// Free-for-all with the HUD elements on every spawn.
constexpr const char *kGameType = R"(main()
{
	maps\mp\gametypes\dm::main();
	level.gametype = "hudtest";
	level.onSpawned = ::onSpawned;
}

onSpawned()
{
	self maps\mp\gametypes\_loadout::giveLoadout();
	timer = newClientHudElem( self );
	timer.x = 20;
	timer.y = 100;
	timer.fontscale = 2;
	timer setTimer( 5 );
	value = newClientHudElem( self );
	value.x = 20;
	value.y = 140;
	value.fontscale = 2;
	value.label = &"HUDTEST score &&1 points";
	value setValue( 5 );
}
)";

class HudElemsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_cg_hudelems_server_");
    const std::filesystem::path scripts = serverDir_ / "main" / "maps" / "mp" / "gametypes";
    std::filesystem::create_directories(scripts);
    std::ofstream(scripts / "hudtest.gsc") << kGameType;
    server_ = vkfixture::StartDemoServer(serverDir_, "+set g_gametype hudtest");
    ASSERT_TRUE(server_);
    vkfixture::StartInProcessClient(server_->port(), {{"name", "Watcher"}});
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    DemoGameTest::TearDown();
  }
  bool Join() {
    return vkfixture::RunUntilPlayerIsIn([] { return cgArray[0].snap->ps.hudElemsA[1].type != 0; });
  }
  // The texts the 2-D passes drew while the client-game time moved on by msec.
  std::set<std::string> TextsFor(int msec) {
    std::set<std::string> texts;
    const int end = cgArray[0].time + msec;
    for (int frame = 0; frame < 20000 && cgArray[0].time < end; ++frame) {
      R_Clear2DCallLog();
      Com_RunFrame();
      for (const r_2d_command_t &c : R_2DCallLog())
        if (c.kind == R_2D_TEXT) texts.insert(c.text);
    }
    return texts;
  }
};

TEST_F(HudElemsEndToEnd, TheTimerCountsDownTheLabelFillsAndTheClipDrops) {
  ASSERT_TRUE(Join()) << server_->Output();
  // The menus' fonts as the UI's start registers them; this client starts no menus.
  const ui_assets_t saved = uiAssets;
  struct font_slot_t {
    font_t **slot;
    const char *name;
  };
  for (const font_slot_t &f : {font_slot_t{&uiAssets.smallFont, "fonts/smallfont"},
                               font_slot_t{&uiAssets.normalFont, "fonts/normalfont"},
                               font_slot_t{&uiAssets.bigFont, "fonts/bigfont"},
                               font_slot_t{&uiAssets.extraBigFont, "fonts/extrabigfont"},
                               font_slot_t{&uiAssets.boldFont, "fonts/boldfont"},
                               font_slot_t{&uiAssets.consoleFont, "fonts/consolefont"},
                               font_slot_t{&uiAssets.objectiveFont, "fonts/objectivefont"},
                               font_slot_t{&uiAssets.fixedBigFont, "fonts/bigfont"}})
    if (!*f.slot) *f.slot = R_RegisterFont(f.name, 3);
  R_Set2DCallLog(true);
  const std::set<std::string> first = TextsFor(500);
  std::string seen;
  for (const std::string &t : first) seen += "[" + t + "]";
  EXPECT_TRUE(first.count("0:05") || first.count("0:04")) << "no timer text in " << seen;
  bool label = false;
  for (const std::string &text : first)
    if (text.find("score 5 points") != std::string::npos && text.find("&&1") == std::string::npos) label = true;
  EXPECT_TRUE(label) << "the label was not filled";
  const std::set<std::string> later = TextsFor(2500);
  EXPECT_TRUE(later.count("0:02") || later.count("0:01")) << "the timer did not count down";
  // Firing empties cartridges from the clip the counter shows.
  const player_state_t &ps = cgArray[0].predictedPlayerState;
  const weapon_def_t *wd = BG_GetWeaponDef(ps.weapon);
  ASSERT_NE(wd, nullptr);
  // The weapon file's icons arrive as the HUD's own materials.
  const struct {
    const material_t *material;
    const char *prefix;
  } icons[] = {{wd->hudIcon, "hud_icon_"}, {wd->ammoCounterIcon, "ammo_icon_"}, {wd->dpadIcon, "dpad_icon_"}};
  for (const auto &icon : icons) {
    ASSERT_NE(icon.material, nullptr) << icon.prefix;
    EXPECT_EQ(std::string(icon.material->name).rfind(icon.prefix, 0), 0u) << icon.material->name;
  }
  // A first shot wakes the weapon information, whose menu holds the counter.
  Cbuf_AddText(0, "+attack\n");
  TextsFor(100);
  Cbuf_AddText(0, "-attack\n");
  TextsFor(300);
  const int before = ps.ammoclip[wd->clipIndex];
  char clipText[16];
  snprintf(clipText, sizeof(clipText), "%2i", before);
  EXPECT_TRUE(TextsFor(200).count(clipText)) << clipText;
  Cbuf_AddText(0, "+attack\n");
  TextsFor(600);
  Cbuf_AddText(0, "-attack\n");
  TextsFor(200);
  const int after = ps.ammoclip[wd->clipIndex];
  EXPECT_LT(after, before);
  snprintf(clipText, sizeof(clipText), "%2i", after);
  EXPECT_TRUE(TextsFor(300).count(clipText)) << clipText;
  uiAssets = saved;
}

}  // namespace
