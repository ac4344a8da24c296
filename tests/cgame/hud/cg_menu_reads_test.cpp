// What the menu expressions read of the client game and the HUD, against HUD and client-game
// states set here: the fades of the weapon corner and the compass, the scoreboard and kill cam,
// the local team, the player-state flags and the flash-bang test.
#include "hud_fixture.h"

using namespace hudtest;

namespace {
class MenuReads : public HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    CG_InstallMenuReads();
  }
};
}  // namespace

TEST_F(MenuReads, HudFadesFollowTheGroupsWakeTimes) {
  Dvar_SetFloatByName("hud_fade_compass", 2.0f);
  Dvar_SetFloatByName("hud_fade_ammodisplay", 1.0f);
  Cg().hudShowTimes[HUD_GROUP_COMPASS] = Cg().time - 1650;  // 350 ms left of 2 s: half faded
  Cg().hudShowTimes[HUD_GROUP_WEAPON_INFO] = Cg().time - 650;
  ASSERT_NE(nullptr, uiCGame.hudFade);
  EXPECT_FLOAT_EQ(0.5f, uiCGame.hudFade(0, 2));
  EXPECT_FLOAT_EQ(0.5f, uiCGame.hudFade(0, 1));
  Cg().hudShowTimes[HUD_GROUP_COMPASS] = Cg().time - 2000;
  EXPECT_FLOAT_EQ(0.0f, uiCGame.hudFade(0, 2));
  Cg().predictedPlayerState.weapFlags |= 0x80;  // the player state hides the ammunition
  EXPECT_FLOAT_EQ(0.0f, uiCGame.hudFade(0, 1));
  Dvar_SetFloatByName("hud_fade_compass", 0.0f);  // no fade: always shown
  EXPECT_FLOAT_EQ(1.0f, uiCGame.hudFade(0, 2));
}

TEST_F(MenuReads, ClientGameFlagsAndTeam) {
  EXPECT_FALSE(uiCGame.scoreboardShown(0));
  cg_scoreboardStates[0].showScores = true;
  EXPECT_TRUE(uiCGame.scoreboardShown(0));
  EXPECT_FALSE(uiCGame.inKillcam(0));
  Cg().killcam.active = 1;
  EXPECT_TRUE(uiCGame.inKillcam(0));
  Cg().clientNum = 5;
  cg_client_info_t &info = Cg().animScriptData.clientInfo[5];
  info.team = 2;
  EXPECT_EQ(0, uiCGame.localTeam(0));  // not valid yet
  info.infoValid = 1;
  EXPECT_EQ(2, uiCGame.localTeam(0));
  EXPECT_EQ(5, uiCGame.localClientNumber(0));
  Cg().predictedPlayerState.otherFlags = 0x10;
  EXPECT_EQ(0x10, uiCGame.otherFlags(0));
  Ps().pm_type = 5;
  EXPECT_EQ(5, uiCGame.pmType(0));
}

TEST_F(MenuReads, FlashbangedByTheVisionOfTheFlash) {
  ASSERT_NE(nullptr, uiCGame.isFlashbanged);
  Ps().visionSetLerpRatio = 0.2f;
  EXPECT_FALSE(uiCGame.isFlashbanged(0));
  Ps().visionSetLerpRatio = 0.25f;
  EXPECT_TRUE(uiCGame.isFlashbanged(0));
  Ps().perks |= 1 << 24;  // the perk that shields from it
  EXPECT_FALSE(uiCGame.isFlashbanged(0));
}
