// A client in this process joins a dedicated server on the demo map with three bots: the map
// script sets the compass map, the snapshots keep the bots' compass records at their positions,
// and the scoreboard's "score" request brings back the four players' scores. A test binary of its
// own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "database/database_public.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {

class CompassAndScoresEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_compass_server_", "", "+set demo_bots 3 +set sv_botsRandomInput 1", {{"name", "Watcher"}});
  }
  void TearDown() override {
    CG_ScoresUp(0);
    DemoGameTest::TearDown();
  }
  bool Join() { return vkfixture::RunUntilPlayerIsIn(); }
  void RunFor(int msec) {
    const int end = cgArray[0].time + msec;
    for (int frame = 0; frame < 20000 && cgArray[0].time < end; ++frame) {
      Com_RunFrame();
      CG_ClearHudCallLog();
    }
  }
};

TEST_F(CompassAndScoresEndToEnd, TheMapScriptSetsTheCompassMapAndTheBotsAndScoresArrive) {
  ASSERT_TRUE(Join()) << server_->Output();
  const cgame_glob_t &cg = cgArray[0];
  // setminimap( "compass_map_mp_demo", 1024, 1024, -1024, -1024 ) with north along +x.
  EXPECT_STREQ(R_MaterialHandleName(cg.compassMapMaterial), "compass_map_mp_demo");
  EXPECT_FLOAT_EQ(cg.compassMapUpperLeft[0], 1024);
  EXPECT_FLOAT_EQ(cg.compassMapUpperLeft[1], 1024);
  EXPECT_NEAR(cg.compassMapWidth, 2048, 1e-2);
  EXPECT_NEAR(cg.compassMapHeight, 2048, 1e-2);
  // The pictures come from the installation's archive: the map writer's top view of the yard (256
  // pixels a side, four bytes each), and the compass, weapon-corner and scoreboard pictures, each a
  // material of its own with its image.
  auto fileSize = [](const std::string &path) {
    void *buffer = nullptr;
    const int size = FS_ReadFile(path.c_str(), &buffer);
    if (buffer) FS_FreeFile(buffer);
    return size;
  };
  EXPECT_GE(fileSize("images/compass_map_mp_demo.vki"), 256 * 256 * 4);
  EXPECT_GT(fileSize("materials/compass_map_mp_demo"), 0);
  for (const char *name : {"compass_frame", "compassping_friendly_mp", "compassping_enemy", "compass_radarline",
                           "compassping_dog", "hud_fullmap_border", "ammo_counter_bullet", "ammo_counter_rocket",
                           "hud_dpad_arrow", "stance_stand", "stance_prone", "hud_meter_bar", "decode_characters",
                           "hud_squad_symbol", "hudscoreboardscroll_uparrow"}) {
    EXPECT_GT(fileSize(std::string("materials/") + name), 0) << name;
    EXPECT_GT(fileSize(std::string("images/") + name + ".vki"), 0) << name;
  }
  // The HUD's texts from the English localized archive.
  for (const auto &[key, text] : {std::pair{"CGAME_SB_PING", "Ping"}, std::pair{"CGAME_SPECTATORS", "Spectators"},
                                  std::pair{"WEAPON_NO_AMMO", "No ammo"}, std::pair{"WEAPON_AR_RIFLE", "Assault rifle"},
                                  std::pair{"PLATFORM_STANCEHINT_PRONE", "Press &&1 to go prone"}})
    EXPECT_STREQ(UI_TranslateString(key), text) << key;
  RunFor(500);
  // Every bot the snapshot carries as a live player has a fresh record at its position.
  int bots = 0;
  for (int i = 0; i < cg.snap->numEntities; ++i) {
    const entity_state_t &es = cg.snap->entities[i];
    if (es.eType != 1 || es.number == cg.clientNum || (es.lerp.eFlags & 0x40000)) continue;
    float pos[2];
    EXPECT_TRUE(CG_CompassGetActorPos(0, es.number, pos)) << es.number;
    EXPECT_FLOAT_EQ(pos[0], es.lerp.pos.trBase[0]) << es.number;
    EXPECT_FLOAT_EQ(pos[1], es.lerp.pos.trBase[1]) << es.number;
    ++bots;
  }
  EXPECT_GT(bots, 0);
  // The scoreboard held open asks for the scores; the answer lists the four players.
  CG_ScoresDown(0);
  bool listed = false;
  for (int i = 0; i < 40 && !listed; ++i) {
    RunFor(100);
    listed = CG_GetScoreCount(0) == 4;
  }
  EXPECT_TRUE(listed) << CG_GetScoreCount(0);
}

}  // namespace
