// A client in this process and a headless client join a dedicated server on the demo map with
// client-side bullets, both with the demo rifle; the headless one fires. This client traces the
// other player's shot itself from his eye, once it finds the flash tag of the rifle in his hand,
// and his muzzle flash plays on that tag.
// A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "bgame/bgame_public.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_shot_ray.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_weapons.h"
#include "effects/effects_public.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/spine_test_support.h"
#include "fixtures/test_client.h"

namespace {

constexpr int CLIENT_STATE_ACTIVE = 10;

class OtherPlayersShots : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_other_shots_server_", "vkweapons", "+set sv_clientSideBullets 1", {{"name", "Watcher"}});
  }
};

using vkfixture::OffRay;

TEST_F(OtherPlayersShots, AnotherPlayersShotIsTracedFromHisEyeAndFlashesAtTheRifleInHisHand) {
  bool active = false;
  for (int frame = 0; frame < 4000 && !active; ++frame) {
    Com_RunFrame();
    active = clientUIActives[0].connectionState == CLIENT_STATE_ACTIVE && cgArray[0].nextSnap;
  }
  ASSERT_TRUE(active) << server_->Output();
  vkfixture::TestClient gunner(server_->port(), "127.0.0.40", 4840);
  vkfixture::GameStateView gs;
  const std::string failed = vkfixture::JoinGame(gunner, "Gunner", &gs);
  ASSERT_EQ(failed, "") << server_->Output();
  const int serverId = vkfixture::ServerIdByte(gs);
  const int gunnerNum = gs.clientNum;
  int time = 100;
  // Both sides run: the gunner sends a command a frame and reads what came, this client runs.
  const auto step = [&](int buttons) {
    if (const vkfixture::SnapshotView *last = gunner.LastSnapshot())
      time = last->serverTime > time ? last->serverTime : time + 1;
    else ++time;
    gunner.SendUserMove(serverId, time, buttons);
    gunner.ReceiveMessages(5);
    Com_RunFrame();
  };
  int rifle = 0;
  const auto gunnerReady = [&] {
    const vkfixture::SnapshotView *last = gunner.LastSnapshot();
    rifle = BG_FindWeaponIndexForName("ar_rifle_mp");
    return last && rifle && last->ps.weapon == rifle && last->ps.weaponstate == 0 &&
           last->ps.ammoclip[BG_GetWeaponDef(rifle)->clipIndex] > 0;
  };
  const auto gunnerSeen = [&] {
    const centity_t *cent = CG_GetClientEntity(0, gunnerNum);
    return cgArray[0].nextSnap && cent && (cent->flags & CENT_VALID) && cent->nextState.weapon == rifle &&
           Com_GetClientDObj(gunnerNum, 0);
  };
  bool ready = false;
  for (int i = 0; i < 3000 && !ready; ++i) {
    step(0);
    ready = gunnerReady() && gunnerSeen();
  }
  ASSERT_TRUE(ready) << server_->Output();
  // The rifle hangs in his hand on this client: the flash tag is on his body's instance, at the
  // hand, not at his feet.
  for (int i = 0; i < 20; ++i) step(0);
  DObj *body = Com_GetClientDObj(gunnerNum, 0);
  ASSERT_NE(body, nullptr);
  const centity_t *cent = CG_GetClientEntity(0, gunnerNum);
  float axis[3][3], flash[3];
  ASSERT_TRUE(CG_DObjGetWorldTagPos(body, &cent->pose, "tag_flash", axis, flash)) << "the rifle is in his hand";
  EXPECT_GT(flash[2] - cent->pose.origin[2], 20.0f);
  EXPECT_LT(Vec3Distance(flash, cent->pose.origin), 80.0f);

  cg_bulletImpactRecord = cg_bullet_impact_record_t{};
  cg_weaponFireRecord = cg_weapon_fire_record_t{};
  cg_leastFxOnTagCount = 0;
  fx_leastLog.count = 0;
  const int clipIndex = BG_GetWeaponDef(rifle)->clipIndex;
  const int clipBefore = gunner.LastSnapshot()->ps.ammoclip[clipIndex];
  bool fired = false;
  for (int i = 0; i < 400 && !fired; ++i) {
    step(BUTTON_ATTACK);
    fired = gunner.LastSnapshot()->ps.ammoclip[clipIndex] < clipBefore;
  }
  ASSERT_TRUE(fired) << server_->Output();
  // Until this client has had the fire event.
  for (int i = 0; i < 200 && cg_bulletImpactRecord.bulletCount == 0; ++i) step(0);
  ASSERT_GE(cg_bulletImpactRecord.bulletCount, 1) << "this client traced the other player's shot";
  EXPECT_EQ(cg_bulletImpactRecord.tracerCount, 0) << "a player's shot draws no tracer of its own";

  // Traced from his eye along his view: the impacts lie on that ray where the world stops it; a
  // shot that hit nothing passes by with a fly-by from there.
  float eye[3], dir[3], right[3], up[3];
  CG_GetEntityEyeOrigin(0, gunnerNum, eye);
  AnglesToVectors(cgArray[0].animScriptData.clientInfo[gunnerNum].viewAngles, dir, right, up);
  const float spread = std::tan(BG_GetWeaponDef(rifle)->hipSpreadMax * static_cast<float>(M_PI) / 180.0f);
  int impacts = 0;
  for (int i = 0; i < fx_leastLog.count && i < FX_LEAST_MAX_PLAYS; ++i) {
    const fx_least_play_t &play = fx_leastLog.plays[i];
    const char *name = play.def ? FX_GetEffectName(play.def) : "";
    if (std::string(name).rfind("impacts/", 0) != 0) continue;
    ++impacts;
    float along = 0;
    const float off = OffRay(eye, dir, play.origin, &along);
    EXPECT_GT(along, 0.0f);
    // His eye and view move a little between the shot and now.
    EXPECT_LT(off, along * spread + 16.0f) << "along his view";
  }
  if (impacts == 0) {
    EXPECT_GE(cg_weaponFireRecord.whizbyCount, 1) << "a miss passes by";
    EXPECT_EQ(cg_weaponFireRecord.whizbyShooter, gunnerNum);
  } else {
    EXPECT_EQ(impacts, cg_bulletImpactRecord.impactCount);
  }
  // The muzzle flash of his shot plays on the flash tag of his entity, as his body is drawn (the
  // fire sound's own flash request names no tag).
  const uint16_t tagFlash = Scr_FindString("tag_flash", SCRIPTINSTANCE_SERVER);
  const auto flashOnTag = [&] {
    for (int i = 0; i < cg_leastFxOnTagCount && i < CG_LEAST_FX_ON_TAG_KEPT; ++i) {
      const cg_fx_on_tag_call_t &call = cg_leastFxOnTagKept[i];
      if (call.entity == gunnerNum && call.effectArg0 == tagFlash) return &call;
    }
    return static_cast<const cg_fx_on_tag_call_t *>(nullptr);
  };
  for (int i = 0; i < 20 && !flashOnTag(); ++i) step(0);
  ASSERT_NE(flashOnTag(), nullptr);
  EXPECT_NE(tagFlash, 0);
  EXPECT_NE(BG_GetWeaponDef(rifle)->worldFlashEffect, nullptr) << "the rifle names its flash";
  EXPECT_EQ(flashOnTag()->effect, BG_GetWeaponDef(rifle)->worldFlashEffect);
}

}  // namespace
