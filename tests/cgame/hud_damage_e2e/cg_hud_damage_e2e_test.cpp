// A client in this process joins a dedicated server running the test game type that hurts each
// spawned player twice from his right. The snapshots the client decodes drive its HUD, and the 2-D
// commands of its frames show the red flash, the direction marker on the right of the screen
// centre, and the health bar dropping with a red trail that shrinks away. The weapon's reticle of
// the game's own weapon files is drawn too. A test binary of its own: the client starts as the game
// program starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_join_fixture.h"
#include "cgame/cgame_public.h"
#include "cgame/hud/hud_public.h"
#include "fixtures/in_process_client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {

bool IsTrailRed(const r_2d_command_t &c) { return c.color[0] == 1.0f && c.color[1] == 0.0f && c.color[2] == 0.0f; }

class HudDamageEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_hud_damage_server_", "vkhurt", "", {{"name", "Target"}});
  }
  void TearDown() override {
    R_Set2DCallLog(false);
    DemoGameTest::TearDown();
  }
};

TEST_F(HudDamageEndToEnd, AHitFromTheRightFlashesMarksTheRightAndDropsTheHealthBarWithATrail) {
  ASSERT_TRUE(vkfixture::RunUntilPlayerIsIn()) << server_->Output();
  // The health owner draws are a developer's view of the bar.
  Dvar_SetBoolByName("cg_drawHealth", true);
  // A client without a window has not started its menus: the flash fills the screen with their
  // white picture, registered as their start registers it.
  if (!uiAssets.whiteMaterial) UI_RegisterAssets();
  R_Set2DCallLog(true);
  bool flashed = false, flashWithinCap = true, markedRight = false, markedLeft = false, reticle = false;
  bool trailSeen = false, trailShrank = false, trailGoneAfterwards = false, barMatchesHealth = true;
  float lastTrailWidth = -1.0f;
  int barDraws = 0;
  const int end = cgArray[0].time + 9000;
  for (int frame = 0; frame < 40000 && cgArray[0].time < end; ++frame) {
    R_Clear2DCallLog();
    Com_RunFrame();
    if (!cgArray[0].snap) continue;
    const screen_placement_t *place = CL_ViewPlacement();
    const float centreX = place->realViewportSize[0] * 0.5f;
    const player_state_t &ps = cgArray[0].snap->ps;
    const float health = ps.stats[2] > 0 ? static_cast<float>(ps.stats[0]) / static_cast<float>(ps.stats[2]) : 0.0f;
    const r_2d_command_t *bar = nullptr, *trail = nullptr;
    for (const r_2d_command_t &c : R_2DCallLog()) {
      if (c.material == "white" && c.x == -10.0f && c.color[0] == 0.2f && c.color[3] > 0.0f) {
        flashed = true;
        if (c.color[3] > 0.7f + 1e-4f) flashWithinCap = false;
      } else if (c.material == "hit_direction") {
        const float x = (c.quad[0][0] + c.quad[1][0] + c.quad[2][0] + c.quad[3][0]) * 0.25f;
        if (x > centreX + 1.0f) markedRight = true;
        if (x < centreX - 1.0f) markedLeft = true;
      } else if (c.material == "hud_health_bar") {
        (IsTrailRed(c) ? trail : bar) = &c;
      } else if (c.material == "reticle_center") {
        reticle = true;
      }
    }
    if (bar) {
      ++barDraws;
      // The bar is the item's 128 units cut to the health of the snapshot.
      if (std::fabs(bar->w - 128.0f * health * place->scaleVirtualToReal[0]) > 0.5f) barMatchesHealth = false;
    }
    if (trail) {
      EXPECT_NEAR(trail->x, bar ? bar->x + bar->w : -1.0f, 0.5f) << "the trail starts where the bar ends";
      if (trailSeen && trail->w < lastTrailWidth) trailShrank = true;
      trailSeen = true;
      lastTrailWidth = trail->w;
    } else if (trailSeen && bar) {
      trailGoneAfterwards = true;
    }
    if (ps.stats[0] < ps.stats[2] * 0.7f && trailGoneAfterwards) break;
  }
  EXPECT_TRUE(flashed) << server_->Output();
  EXPECT_TRUE(flashWithinCap);
  EXPECT_TRUE(markedRight) << "the hit came from the right";
  EXPECT_FALSE(markedLeft);
  EXPECT_GT(barDraws, 0);
  EXPECT_TRUE(barMatchesHealth);
  EXPECT_TRUE(trailSeen) << "the second hit leaves a trail behind the bar";
  EXPECT_TRUE(trailShrank);
  EXPECT_TRUE(trailGoneAfterwards);
  EXPECT_TRUE(reticle) << "the weapon files name the centre reticle";
}

}  // namespace
