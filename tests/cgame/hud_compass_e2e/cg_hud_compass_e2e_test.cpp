// A client in this process joins a dedicated server on the demo map with three bots: the map
// script sets the compass map, the snapshots keep the bots' compass records at their positions,
// and the scoreboard's "score" request brings back the four players' scores. A test binary of its
// own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "cgame/cg_join_fixture.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"

namespace {

class CompassAndScoresEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    serverDir_ = vkfixture::MakeGameFolder("vk_cg_compass_server_");
    server_ = vkfixture::StartDemoServer(serverDir_, "+set demo_bots 3 +set sv_botsRandomInput 1");
    ASSERT_TRUE(server_);
    vkfixture::StartInProcessClient(server_->port(), {{"name", "Watcher"}});
  }
  void TearDown() override {
    CG_ScoresUp(0);
    vkfixture::StopInProcessClient();
    server_.reset();
    std::filesystem::remove_all(serverDir_);
  }
  bool Join() { return vkfixture::RunUntilPlayerIsIn(); }
  void RunFor(int msec) {
    const int end = cgArray[0].time + msec;
    for (int frame = 0; frame < 20000 && cgArray[0].time < end; ++frame) {
      Com_RunFrame();
      CG_ClearHudCallLog();
    }
  }
  std::filesystem::path serverDir_;
  std::unique_ptr<vkfixture::RunningGame> server_;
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
