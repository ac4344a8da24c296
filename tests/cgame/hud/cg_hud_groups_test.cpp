// The HUD groups: input and state wake them, their menus show, and they hide strictly after their
// fade time.
#include "cgame/hud/hud_fixture.h"

namespace {

class HudGroups : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    // Full health, standing still: nothing wakes by itself.
    Ps().stats[0] = Ps().stats[2] = 100;
    // No sprint meter wakes unless a case asks for it (the health bar wakes at pm_type 8, which
    // these cases leave alone unless they look at it).
    Ps().pm_type = 8;
    savedWeapons_ = bg_numWeapons;
    savedDef_ = bg_weaponDefs[1];
  }
  void TearDown() override {
    bg_numWeapons = savedWeapons_;
    bg_weaponDefs[1] = savedDef_;
    HudTest::TearDown();
  }

  // Two commands: the previous, then the newest.
  static void Commands(const usercmd_t &previous, const usercmd_t &newest) {
    vkfixture::ClientPushUserCmd(previous);
    vkfixture::ClientPushUserCmd(newest);
  }
  static usercmd_t Buttons(int buttons) {
    usercmd_t cmd{};
    cmd.buttons = buttons;
    return cmd;
  }
  static int Wake(cg_hud_group_t group) { return Cg().hudShowTimes[group]; }
  void Frame(int msec) {
    Cg().time += msec;
    CG_UpdateHudGroups(0);
  }
  // One rifle of weapon index 1 whose clip and ammunition are slot 1.
  void Rifle(int clip, int stock) {
    rifle_ = {};
    rifle_.clipIndex = 1;
    rifle_.ammoIndex = 1;
    rifle_.clipSize = 30;
    rifle_.maxAmmo = 100;
    rifle_.lowAmmoWarningThreshold = 0.2f;
    bg_weaponDefs[1] = &rifle_;
    bg_numWeapons = 1;
    player_state_t &pps = Cg().predictedPlayerState;
    pps.weapons[0] = 1 << 1;
    pps.weapon = 1;
    pps.ammoclip[1] = clip;
    pps.ammo[1] = stock;
  }

  weapon_def_t rifle_{};

 private:
  int savedWeapons_ = 0;
  weapon_def_t *savedDef_ = nullptr;
};

TEST_F(HudGroups, FewerThanTwoCommandsWakeNothing) {
  Frame(0);
  vkfixture::ClientPushUserCmd(Buttons(0x1 | 0x1000));
  Frame(0);
  EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO), 0);
  EXPECT_EQ(Wake(HUD_GROUP_STANCE), 0);
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), 0);
  vkfixture::ClientPushUserCmd(Buttons(0x1));
  Frame(0);
  EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO), Cg().time);
}

TEST_F(HudGroups, AttackWakesTheWeaponInformationExceptOnATurret) {
  Commands(Buttons(0x1), Buttons(0x1));
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO), Cg().time);
  EXPECT_EQ(Wake(HUD_GROUP_OFFHAND), Cg().time);
  EXPECT_TRUE(Shown("weaponinfo"));
  EXPECT_TRUE(Shown("weaponinfo_lowdef"));
  EXPECT_TRUE(Shown("offhandinfo"));
  EXPECT_TRUE(Shown("Compass"));  // woken counts as activity
  // Firing every frame keeps it awake.
  SetFloat("hud_fade_ammodisplay", 0.5f);
  for (int i = 0; i < 10; ++i) {
    vkfixture::ClientPushUserCmd(Buttons(0x1));
    Frame(200);
    EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO), Cg().time);
  }
  // On a turret the fire button does not.
  for (int bits : {0x100, 0x200}) {
    Cg().predictedPlayerState.eFlags = bits;
    const int before = Wake(HUD_GROUP_WEAPON_INFO);
    Commands(Buttons(0x1), Buttons(0x1));
    Frame(10);
    EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO), before) << bits;
  }
}

TEST_F(HudGroups, ReloadWakesTheWeaponInformationUnlessBlockedOrOnATurret) {
  struct row_t {
    int buttons, pmFlags, eFlags;
    bool woken;
  };
  const row_t rows[] = {
      {0x10, 0, 0, true}, {0x20, 0, 0, true}, {0x10, 0x4, 0, false}, {0x20, 0x4, 0, false},
      {0x10, 0, 0x100, false}, {0x4000, 0x4, 0x300, true}, {0x8000, 0, 0x100, true},
  };
  for (const row_t &r : rows) {
    Cg().hudShowTimes[HUD_GROUP_WEAPON_INFO] = 0;
    Cg().predictedPlayerState.pm_flags = r.pmFlags;
    Cg().predictedPlayerState.eFlags = r.eFlags;
    Commands(Buttons(r.buttons), Buttons(r.buttons));
    Frame(10);
    EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO) == Cg().time, r.woken) << std::hex << r.buttons << " " << r.pmFlags;
  }
}

TEST_F(HudGroups, MovingTheMouseOrWalkingKeepsTheCompassAwake) {
  SetFloat("hud_fade_compass", 1.0f);
  usercmd_t a{}, b{};
  b.angles[1] = 100;
  Commands(a, b);
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), Cg().time);
  EXPECT_TRUE(Shown("Compass"));
  usercmd_t walk{};
  walk.forwardmove = 127;
  for (int i = 0; i < 5; ++i) {
    vkfixture::ClientPushUserCmd(walk);
    Frame(600);
    EXPECT_EQ(Wake(HUD_GROUP_COMPASS), Cg().time);
  }
  usercmd_t strafe{};
  strafe.rightmove = -20;
  vkfixture::ClientPushUserCmd(strafe);
  Frame(600);
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), Cg().time);
  // Standing still it fades after a second.
  vkfixture::ClientPushUserCmd(usercmd_t{});
  vkfixture::ClientPushUserCmd(usercmd_t{});
  Frame(1000);
  EXPECT_TRUE(Shown("Compass"));
  vkfixture::ClientPushUserCmd(usercmd_t{});
  Frame(1);
  EXPECT_FALSE(Shown("Compass"));
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), 0);
}

TEST_F(HudGroups, AHeldStanceKeepsTheStanceAwakeAndAReleasedOneExpires) {
  SetFloat("hud_fade_stance", 1.7f);
  Commands(Buttons(0), Buttons(0x200));  // crouch pressed: a change
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_STANCE), Cg().time);
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), Cg().time);
  // Held: no change, still awake, and the compass is not woken by it.
  const int compass = Wake(HUD_GROUP_COMPASS);
  for (int i = 0; i < 4; ++i) {
    vkfixture::ClientPushUserCmd(Buttons(0x200));
    Frame(1000);
    EXPECT_EQ(Wake(HUD_GROUP_STANCE), Cg().time);
  }
  EXPECT_EQ(Wake(HUD_GROUP_COMPASS), compass);
  // Released: the release is a change, then it stays 1700 ms and hides strictly after.
  vkfixture::ClientPushUserCmd(Buttons(0));
  Frame(10);
  const int released = Cg().time;
  EXPECT_EQ(Wake(HUD_GROUP_STANCE), released);
  vkfixture::ClientPushUserCmd(Buttons(0));
  Frame(1700);
  EXPECT_TRUE(Shown("stance"));
  vkfixture::ClientPushUserCmd(Buttons(0));
  Frame(1);
  EXPECT_FALSE(Shown("stance"));
  EXPECT_EQ(Wake(HUD_GROUP_STANCE), 0);
}

TEST_F(HudGroups, ThePlayerStateStanceBitsKeepTheStanceAwake) {
  for (int bits : {0x8 | 0x100, 0x4 | 0x200}) {
    Cg().hudShowTimes[HUD_GROUP_STANCE] = 0;
    Ps().eFlags = bits;
    Frame(10);
    EXPECT_EQ(Wake(HUD_GROUP_STANCE), Cg().time) << bits;
  }
  Cg().hudShowTimes[HUD_GROUP_STANCE] = 0;
  Ps().eFlags = 0x8 | 0x200;
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_STANCE), 0);
}

TEST_F(HudGroups, HealthBelowTheInjuredLevelKeepsTheBarAwakeUntilFull) {
  Ps().pm_type = 0;
  Ps().stats[0] = 99;
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_HEALTH), Cg().time);
  EXPECT_TRUE(Shown("Health"));
  Frame(5000);
  EXPECT_EQ(Wake(HUD_GROUP_HEALTH), Cg().time);
  // Full again: it stays hud_fade_healthbar (2 s) and hides strictly after.
  Ps().stats[0] = 100;
  Frame(2000);
  EXPECT_TRUE(Shown("Health"));
  Frame(1);
  EXPECT_FALSE(Shown("Health"));
  EXPECT_EQ(Wake(HUD_GROUP_HEALTH), 0);
  // A lower injured level leaves slight damage alone; a dead or health-less state wakes it.
  SetFloat("hud_health_startpulse_injured", 0.5f);
  Ps().stats[0] = 60;
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_HEALTH), 0);
  Ps().stats[2] = 0;
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_HEALTH), Cg().time);
}

TEST_F(HudGroups, AFadeOfZeroKeepsAGroupForever) {
  Commands(Buttons(0), Buttons(0x1));
  Frame(10);
  ASSERT_TRUE(Shown("weaponinfo"));  // hud_fade_ammodisplay is 0
  ASSERT_TRUE(Shown("Compass"));     // hud_fade_compass is 0
  ASSERT_TRUE(Shown("offhandinfo"));  // hud_fade_offhand is 0
  for (int i = 0; i < 5; ++i) Frame(1000000);
  EXPECT_TRUE(Shown("weaponinfo"));
  EXPECT_TRUE(Shown("Compass"));
  EXPECT_TRUE(Shown("offhandinfo"));
  EXPECT_EQ(CG_GetHudFadeColor(0, Wake(HUD_GROUP_WEAPON_INFO), 0, Dvar_FindVar("hud_fade_ammodisplay")), 1.0f);
}

TEST_F(HudGroups, LowStockAndLowClipWakeTheWeaponInformation) {
  struct row_t {
    int clip, stock;
    bool stockLow, clipLow;
  };
  // Stock low at 20 % of the 100 maximum; clip low at 0.2 x 30 = 6 rounds.
  const row_t rows[] = {
      {30, 21, false, false}, {30, 20, true, false}, {30, 0, true, false},
      {7, 50, false, false},  {6, 50, false, true},  {0, 50, false, true},
  };
  for (const row_t &r : rows) {
    Rifle(r.clip, r.stock);
    EXPECT_EQ(CG_IsStockLow(0, 1), r.stockLow) << r.clip << " " << r.stock;
    EXPECT_EQ(CG_IsClipLow(0, 1), r.clipLow) << r.clip << " " << r.stock;
    Cg().hudShowTimes[HUD_GROUP_WEAPON_INFO] = 0;
    Frame(10);
    EXPECT_EQ(Wake(HUD_GROUP_WEAPON_INFO) == Cg().time, r.stockLow || r.clipLow) << r.clip << " " << r.stock;
  }
  // No weapon, an unknown one, a negative clip and clip-only weapons are never low by clip.
  Rifle(0, 0);
  EXPECT_FALSE(CG_IsStockLow(0, 0));
  EXPECT_FALSE(CG_IsClipLow(0, 0));
  EXPECT_FALSE(CG_IsClipLow(0, 2));
  Cg().predictedPlayerState.ammoclip[1] = -1;
  EXPECT_FALSE(CG_IsClipLow(0, 1));
  rifle_.clipOnly = 1;
  Cg().predictedPlayerState.ammoclip[1] = 0;
  EXPECT_FALSE(CG_IsClipLow(0, 1));
}

TEST_F(HudGroups, TheDisplayedWeaponIsTheSelectedOneWhenOwned) {
  Rifle(30, 100);
  Cg().predictedPlayerState.weapon = 0;
  Cg().weaponSelect = 1;
  EXPECT_EQ(CG_GetDisplayedWeapon(0), 1);
  Cg().weaponSelect = 2;  // past the weapon count
  EXPECT_EQ(CG_GetDisplayedWeapon(0), 0);
  Cg().weaponSelect = 1;
  Cg().predictedPlayerState.weapons[0] = 0;  // not owned
  EXPECT_EQ(CG_GetDisplayedWeapon(0), 0);
}

TEST_F(HudGroups, TheVoiceMenuClosesAfter2500ms) {
  Menu_Open(CG_HudMenuContext(0), Menu_FindByName(CG_HudMenuContext(0), "voiceMenu"));
  ASSERT_EQ(CG_HudMenuContext(0)->openMenuCount, 1);
  cg_hudStates[0].voiceMenuOpenTime = Cg().time;
  Frame(2500);
  EXPECT_EQ(CG_HudMenuContext(0)->openMenuCount, 1);
  EXPECT_EQ(cg_hudStates[0].voiceMenuOpenTime, Cg().time - 2500);
  Frame(1);
  EXPECT_EQ(CG_HudMenuContext(0)->openMenuCount, 0);
  EXPECT_EQ(cg_hudStates[0].voiceMenuOpenTime, 0);
}

TEST_F(HudGroups, TheObjectiveInformationLeavesAtTheIntermission) {
  Menu_ShowByName(CG_HudMenuContext(0), "objectiveinfo");
  cg_hudStates[0].intermission = 1;
  cg_hudStates[0].intermissionTime = Cg().time;
  Frame(100);
  EXPECT_TRUE(Shown("objectiveinfo"));
  Frame(1);
  EXPECT_FALSE(Shown("objectiveinfo"));
}

TEST_F(HudGroups, TheSprintMeterWakesWhileSprintingOrRecovering) {
  Ps().pm_type = 0;
  player_state_t &pps = Cg().predictedPlayerState;
  pps.sprintState.lastSprintStart = Cg().time + 10;
  pps.sprintState.lastSprintEnd = Cg().time - 100;
  Frame(10);
  EXPECT_EQ(Wake(HUD_GROUP_SPRINT), Cg().time);
  EXPECT_TRUE(Shown("sprintMeter"));
  // With pm_type 8 nothing wakes it, and it expires after hud_fade_sprint.
  Ps().pm_type = 8;
  Frame(1700);
  EXPECT_TRUE(Shown("sprintMeter"));
  Frame(1);
  EXPECT_FALSE(Shown("sprintMeter"));
}

}  // namespace
