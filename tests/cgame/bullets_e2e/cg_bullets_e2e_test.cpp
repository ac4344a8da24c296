// A client in this process joins a dedicated server on the demo map with the demo rifle in hand
// and fires it: with client-side bullets the client traces the shot itself and its impacts lie
// along the view where the world stops the bullet, with no fly-by of its own shot; once the server
// takes the bullets back, the client draws nothing itself and the server's hit event shows the
// impact.
// A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bgame/bgame_public.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_shot_ray.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_weapons.h"
#include "effects/effects_public.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/spine_test_support.h"

namespace {

class BulletsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_bullets_server_", "vkweapons", "+set sv_clientSideBullets 1", {{"name", "Shooter"}});
  }
  void ShootAndCheck(bool clientSide);
};

using vkfixture::OffRay;

// One shot of the rifle in hand and where its impacts played.
void BulletsEndToEnd::ShootAndCheck(bool clientSide) {
  int rifle = 0;
  ASSERT_TRUE(RunActiveUntil([&] {
    rifle = BG_FindWeaponIndexForName("ar_rifle_mp");
    const player_state_t &ps = cgArray[0].nextSnap->ps;
    return rifle && ps.weapon == rifle && cgArray[0].weaponSelect == rifle && CG_GetWeaponViewModel(rifle, 0) &&
           ps.ammoclip[BG_GetWeaponDef(rifle)->clipIndex] > 0;
  })) << server_->Output();
  // Let the raise finish, then one shot.
  RunActiveUntil([] { return cgArray[0].predictedPlayerState.weaponstate == 0; }, 400);
  cg_bulletImpactRecord = cg_bullet_impact_record_t{};
  cg_weaponFireRecord = cg_weapon_fire_record_t{};
  fx_leastLog.count = 0;
  const int clipBefore = cgArray[0].nextSnap->ps.ammoclip[BG_GetWeaponDef(rifle)->clipIndex];
  float origin[3], dir[3];
  Cbuf_AddText(0, "+attack\n");
  const bool fired = RunActiveUntil([&] {
    return cgArray[0].nextSnap->ps.ammoclip[BG_GetWeaponDef(rifle)->clipIndex] < clipBefore;
  }, 2000);
  Cbuf_AddText(0, "-attack\n");
  ASSERT_TRUE(fired) << server_->Output();
  // The hit events of the server's bullets take a snapshot or two more.
  RunActiveUntil([] { return false; }, 60);
  CG_GetPlayerViewOrigin(0, &cgArray[0].predictedPlayerState, origin);
  float right[3], up[3];
  AnglesToVectors(cgArray[0].predictedPlayerState.viewangles, dir, right, up);

  // Every effect played free-standing at a point of the world; the impacts are among them.
  std::vector<const fx_least_play_t *> impacts;
  for (int i = 0; i < fx_leastLog.count && i < FX_LEAST_MAX_PLAYS; ++i) {
    const fx_least_play_t &play = fx_leastLog.plays[i];
    const char *name = play.def ? FX_GetEffectName(play.def) : "";
    if (std::string(name).rfind("impacts/", 0) == 0) impacts.push_back(&play);
  }
  if (clientSide) {
    ASSERT_GE(cg_bulletImpactRecord.bulletCount, 1) << "the client traced the shot";
    ASSERT_GE(cg_bulletImpactRecord.impactCount, 1);
    EXPECT_EQ(cg_weaponFireRecord.whizbyCount, 0) << "no fly-by of the own shot";
  } else {
    EXPECT_EQ(cg_bulletImpactRecord.bulletCount, 0) << "the client leaves the bullets to the server";
  }
  ASSERT_FALSE(impacts.empty()) << "an impact effect played";
  for (const fx_least_play_t *play : impacts) {
    float along = 0;
    const float off = OffRay(origin, dir, play->origin, &along);
    EXPECT_GT(along, 0.0f);
    // Within the rifle's widest spread (and the server's whole-unit event origin).
    const float spread = std::tan(BG_GetWeaponDef(rifle)->hipSpreadMax * static_cast<float>(M_PI) / 180.0f);
    EXPECT_LT(off, along * spread + 2.0f) << "along the view";
    // The world stops a trace at that point.
    trace_t tr;
    const float zero[3] = {0, 0, 0};
    float past[3];
    Vec3Mad(play->origin, 4.0f, dir, past);
    CG_TraceWorld(&tr, origin, zero, zero, past);
    EXPECT_LT(tr.fraction, 1.0f) << "a surface of the world";
  }
}

TEST_F(BulletsEndToEnd, TheRiflesShotLandsOnTheWorldAlongTheViewDrawnByTheClientOrTheServer) {
  {
    SCOPED_TRACE("client-side bullets");
    ShootAndCheck(true);
  }
  // The server takes the bullets back; the client hears of it with the server's settings.
  server_->Console("set sv_clientSideBullets 0");
  ASSERT_TRUE(RunActiveUntil([] { return !Dvar_GetBoolByName("sv_clientSideBullets"); }, 2000));
  {
    SCOPED_TRACE("the server's bullets");
    ShootAndCheck(false);
  }
}

}  // namespace
