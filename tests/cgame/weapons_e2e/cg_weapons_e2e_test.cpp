// A client in this process joins a dedicated server whose test game type spawns the player with the
// demo rifle, sidearm and sniper rifle: the client registers the demo weapons with their view
// models, shows the rifle's at rest, narrows the view in its sights, follows the server's weapon
// selection, and a weapnext changes the next user command's weapon, which the server's
// player state follows a few snapshots later; a forwarded client-game command reaches the server.
// Holding the breath in the sniper rifle's scope plays the breath sounds, and the gasp once the
// server lets go of the held breath after player_breath_hold_time.
// A test binary of its own: the client starts as the game program starts it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cgame/cg_demo_game_fixture.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_view.h"
#include "cgame/cg_weapons.h"
#include "fixtures/game_folder.h"
#include "fixtures/in_process_client.h"
#include "fixtures/net_fixture.h"
#include "fixtures/spine_test_support.h"

namespace {

class WeaponsEndToEnd : public vkfixture::DemoGameTest {
 protected:
  void SetUp() override {
    StartGame("vk_cg_weapons_server_", "vkweapons", "", {{"name", "Gunner"}});
  }
  // The sniper rifle's held breath (the client starts once per process, so this runs in the one case).
  void HoldTheBreathInTheSnipersScope() {
    int sniper = 0;
    ASSERT_TRUE(RunActiveUntil([&] {
      sniper = BG_FindWeaponIndexForName("bolt_sniper_mp");
      return sniper && BG_PlayerHasWeapon(sniper, &cgArray[0].nextSnap->ps) && cgArray[0].weaponSelect;
    })) << server_->Output();
    ASSERT_NE(BG_GetWeaponDef(sniper)->adsOverlayReticle, 0) << "a scoped rifle";
    // Round the primaries to the sniper rifle.
    for (int turn = 0; turn < 4 && cgArray[0].weaponSelect != sniper; ++turn) {
      const int before = cgArray[0].weaponSelect;
      Cbuf_AddText(0, "weapnext\n");
      ASSERT_TRUE(RunActiveUntil([&] { return cgArray[0].weaponSelect != before; }, 400));
    }
    ASSERT_EQ(cgArray[0].weaponSelect, sniper);
    ASSERT_TRUE(RunActiveUntil([&] {
      const player_state_t &ps = cgArray[0].nextSnap->ps;
      return ps.weapon == sniper && ps.weaponstate == 0;
    })) << "raised on the server";
    Cbuf_AddText(0, "toggleads\n");
    ASSERT_TRUE(RunActiveUntil([&] { return cgArray[0].predictedPlayerState.fWeaponPosFrac == 1.0f; }, 2000))
        << "in the scope";

    // Each frame's breath sound, with the client-game time it started at.
    std::vector<std::pair<std::string, int>> sounds;
    bool held = false, letGo = false;
    cg_holdBreaths[0].lastSound = nullptr;
    Cbuf_AddText(0, "+holdbreath\n");
    RunActiveUntil([&] {
      if (const char *sound = cg_holdBreaths[0].lastSound) sounds.emplace_back(sound, cgArray[0].time);
      cg_holdBreaths[0].lastSound = nullptr;
      const bool holding = (cgArray[0].nextSnap->ps.weapFlags & 0x4) != 0;
      held = held || holding;
      letGo = held && !holding;
      return letGo && !sounds.empty() && sounds.back().first == "weap_sniper_breathgasp";
    }, 40000);
    Cbuf_AddText(0, "-holdbreath\n");
    EXPECT_TRUE(held) << "the server's player state held the breath";
    EXPECT_TRUE(letGo) << "and let go of it";
    std::vector<std::string> names;
    for (const auto &[name, time] : sounds) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"weap_sniper_breathin", "weap_sniper_heartbeat", "weap_sniper_breathgasp"}));
    if (names.size() == 3) {
      const int heldMs = sounds[2].second - sounds[0].second;
      const int holdMs = static_cast<int>(Dvar_GetFloatByName("player_breath_hold_time") * 1000.0f);
      EXPECT_GE(heldMs, holdMs - 100) << "the gasp comes after the hold time";
      EXPECT_LT(heldMs, holdMs + 1000);
    }
  }
};

TEST_F(WeaponsEndToEnd, WeapnextReachesTheServersPlayerStateAndCommandsAreForwarded) {
  int rifle = 0, sidearm = 0, sniper = 0;
  ASSERT_TRUE(RunActiveUntil([&] {
    rifle = BG_FindWeaponIndexForName("ar_rifle_mp");
    sidearm = BG_FindWeaponIndexForName("sidearm_mp");
    sniper = BG_FindWeaponIndexForName("bolt_sniper_mp");
    const player_state_t &ps = cgArray[0].nextSnap->ps;
    return rifle && sidearm && sniper && ps.weapon == rifle && cgArray[0].weaponSelect == rifle &&
           BG_PlayerHasWeapon(sniper, &ps) && BG_PlayerHasWeapon(sidearm, &ps);
  })) << server_->Output();
  for (int w : {rifle, sidearm, sniper}) EXPECT_TRUE(CG_IsWeaponRegistered(w)) << w;

  // The demo weapons' view models load from the installed content; the rifle's is in the scene as
  // the view weapon, at rest in its idle.
  for (int w : {rifle, sidearm, sniper}) EXPECT_NE(CG_GetWeaponViewModel(w, 0), nullptr) << w;
  const DObj *viewModel = CG_GetWeaponViewModel(rifle, 0);
  ASSERT_NE(viewModel, nullptr);
  bool inScene = false;
  ASSERT_TRUE(RunActiveUntil([&] {
    for (const cg_scene_dobj_t &d : cg_scene[0].dobjs)
      if (d.entityNum == 1023 && d.obj == viewModel) inScene = true;
    return inScene;
  }, 200));
  EXPECT_EQ(cg_weaponInfos[rifle].lastAnimEntry, CG_VIEWMODEL_IDLE);
  EXPECT_FLOAT_EQ(XAnimGetWeight(viewModel->animTree, CG_VIEWMODEL_IDLE), 1.0f);

  // Into the rifle's sights: the server raises the aim fraction and the field of view narrows to
  // the rifle's zoom; out again, it widens back.
  const float zoomFov = BG_GetWeaponDef(rifle)->adsZoomFov * Dvar_GetFloatByName("cg_fovScale");
  const float wideFov = Dvar_GetFloatByName("cg_fov") * Dvar_GetFloatByName("cg_fovScale");
  ASSERT_LT(zoomFov, wideFov);
  Cbuf_AddText(0, "toggleads\n");
  EXPECT_TRUE(RunActiveUntil([&] { return std::fabs(cg_views[0].fov - zoomFov) < 0.01f; }, 1000)) << cg_views[0].fov;
  Cbuf_AddText(0, "toggleads\n");
  EXPECT_TRUE(RunActiveUntil([&] { return std::fabs(cg_views[0].fov - wideFov) < 0.01f; }, 1000)) << cg_views[0].fov;

  // The next primary after the rifle in index order is the one the server's player state takes.
  int expected = 0;
  const player_state_t owned = cgArray[0].nextSnap->ps;
  for (int i = rifle % bg_numWeapons + 1; i != rifle; i = i % bg_numWeapons + 1)
    if (BG_PlayerHasWeapon(i, &owned) && BG_GetWeaponDef(i)->inventoryType == 0) {
      expected = i;
      break;
    }
  ASSERT_NE(expected, 0);
  Cbuf_AddText(0, "weapnext\n");
  ASSERT_TRUE(RunActiveUntil([&] { return cgArray[0].weaponSelect == expected; }, 200));
  cg_usercmd_input_t input;
  CG_GetUserCmdInput(0, &cgArray[0].predictedPlayerState, &input);
  EXPECT_EQ(input.weapon, expected);
  EXPECT_TRUE(RunActiveUntil([&] { return cgArray[0].nextSnap->ps.weapon == expected; })) << "the server follows";

  // A forwarded command reaches the server as a client command.
  Cbuf_AddText(0, "say weapons test hello\n");
  bool heard = false;
  for (int frame = 0; frame < 2000 && !heard; ++frame) {
    Com_RunFrame();
    heard = server_->Output().find("weapons test hello") != std::string::npos;
  }
  EXPECT_TRUE(heard) << server_->Output();

  HoldTheBreathInTheSnipersScope();
}

}  // namespace
