// The project's HUD menus: "ui_mp/hud.txt" loaded by the HUD's start into its own menu context,
// painted by the 2-D pass, their owner draws reaching the dispatcher through the menus' routing,
// woken by the player's commands and faded by the groups' dvars.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "cgame/hud/hud_fixture.h"
#include "fixtures/fs_fixture.h"

namespace {

std::string SourceFile(const std::string &relative) {
  std::ifstream in(std::string(VK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class HudMenus : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    box_.WriteBaseArchive();
    for (const char *file : {"hud.txt", "hud.menu", "menudefinition.h"})
      vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/" + file, SourceFile(std::string("content/main/ui_mp/") + file));
    box_.Start();
    Dvar_SetBool(Dvar_RegisterBool("useFastFile", false, 0, "Enables loading data from fast files."), false);
    UI_RegisterMenuDvars();
    Hunk_Init();
    memset(static_cast<void *>(CG_HudMenuContext(0)), 0, sizeof(ui_context_t));
    uiOwnerDraw = {};
    CG_InitHud(0, nullptr);
    clientUIActives[0].cgameStarted = 1;
    Ps().stats[0] = Ps().stats[2] = 100;
  }
  void TearDown() override {
    CG_ShutdownHud(0);
    uiOwnerDraw = {};
    Hunk_Clear();
    box_.Stop();
    vkfixture::StopFileSystem();
    HudTest::TearDown();
  }

  // The owner-draw routines one 2-D pass reached.
  std::vector<std::string> Frame(int msec, const usercmd_t &cmd) {
    vkfixture::ClientPushUserCmd(cmd);
    Cg().time += msec;
    CG_ClearHudCallLog();
    CG_Draw2D(0);
    std::vector<std::string> draws;
    for (const cg_hud_call_t &call : CG_HudCallLog())
      if (call.request.ownerDraw) draws.push_back(call.routine);
    return draws;
  }
  static bool Has(const std::vector<std::string> &draws, const char *routine) {
    return std::find(draws.begin(), draws.end(), routine) != draws.end();
  }

  vkfixture::FsSandbox box_;
};

TEST_F(HudMenus, TheNineMenusLoadWithTheirOwnerDraws) {
  const ui_context_t *context = CG_HudMenuContext(0);
  ASSERT_EQ(context->menuCount, 9);
  std::vector<std::string> names;
  for (int i = 0; i < context->menuCount; ++i) names.emplace_back(context->menus[i]->window.name);
  for (const char *name : hudtest::kGroupMenus)
    EXPECT_NE(Menu_FindByName(CG_HudMenuContext(0), name), nullptr) << name << " among " << testing::PrintToString(names);
  const menu_def_t *compass = Menu_FindByName(CG_HudMenuContext(0), "Compass");
  ASSERT_NE(compass, nullptr);
  std::vector<int> numbers;
  for (int i = 0; i < compass->itemCount; ++i) numbers.push_back(compass->items[i]->window.ownerDraw);
  EXPECT_NE(std::find(numbers.begin(), numbers.end(), 159), numbers.end());
  // The groups start hidden; the objective information is shown until the intermission.
  EXPECT_FALSE(Shown("Compass"));
  EXPECT_FALSE(Shown("weaponinfo"));
  EXPECT_TRUE(Shown("objectiveinfo"));
}

TEST_F(HudMenus, CommandsWakeTheMenusAndTheFadeDvarsHideThem) {
  SetFloat("hud_fade_ammodisplay", 1.0f);
  SetFloat("hud_fade_compass", 2.0f);
  std::vector<std::string> draws = Frame(10, usercmd_t{});
  EXPECT_TRUE(Has(draws, "CG_DrawWarStatus"));
  EXPECT_FALSE(Has(draws, "CG_DrawAmmoClipAndStock"));
  EXPECT_FALSE(Has(draws, "CG_CompassDrawMap"));
  usercmd_t fire{};
  fire.buttons = 0x1;
  draws = Frame(10, fire);
  EXPECT_TRUE(Has(draws, "CG_DrawAmmoClipAndStock"));
  EXPECT_TRUE(Has(draws, "CG_CompassDrawMap"));
  EXPECT_TRUE(Has(draws, "CG_DrawOffHandIcon"));
  EXPECT_FALSE(Has(draws, "CG_DrawHealthBar"));  // full health
  // Quiet: the ammo goes strictly after 1 s, the compass 2 s after its last wake, the offhand
  // stays (fade 0).
  draws = Frame(1000, usercmd_t{});
  EXPECT_TRUE(Has(draws, "CG_DrawAmmoClipAndStock"));
  draws = Frame(1, usercmd_t{});
  EXPECT_FALSE(Has(draws, "CG_DrawAmmoClipAndStock"));
  EXPECT_TRUE(Has(draws, "CG_CompassDrawMap"));
  // The release of the fire button woke the compass once more, 1000 ms after the shot.
  draws = Frame(2000, usercmd_t{});
  EXPECT_FALSE(Has(draws, "CG_CompassDrawMap"));
  EXPECT_TRUE(Has(draws, "CG_DrawOffHandIcon"));
  // Damage wakes the health bar.
  Ps().stats[0] = 40;
  EXPECT_TRUE(Has(Frame(10, usercmd_t{}), "CG_DrawHealthBar"));
}

TEST_F(HudMenus, TheOwnerDrawsReachTheHudOnlyWhileTheClientGameRuns) {
  usercmd_t fire{};
  fire.buttons = 0x1;
  clientUIActives[0].cgameStarted = 0;
  EXPECT_TRUE(Frame(10, fire).empty());
  clientUIActives[0].cgameStarted = 1;
  EXPECT_FALSE(Frame(10, fire).empty());
}

}  // namespace
