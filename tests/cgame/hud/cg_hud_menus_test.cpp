// The project's HUD menus: "ui_mp/hud.txt" loaded by the HUD's start into its own menu context,
// painted by the 2-D pass, their owner draws reaching the dispatcher through the menus' routing,
// woken by the player's commands and faded by the groups' dvars.
#include <algorithm>
#include <filesystem>
#include <map>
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

// The menus without their items' pictures: those need the renderer's whole content (techniques,
// shaders), which this sandbox does not hold; the pictures' own test reads the menu file.
std::string WithoutBackgrounds(const std::string &menu) {
  std::istringstream in(menu);
  std::string out;
  for (std::string line; std::getline(in, line);)
    if (line.find("\tbackground\t") == std::string::npos) out += line + "\n";
  return out;
}

class HudMenus : public hudtest::HudTest {
 protected:
  void SetUp() override {
    HudTest::SetUp();
    box_.WriteBaseArchive();
    for (const char *file : {"hud.txt", "hud.menu", "menudefinition.h"})
      vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/" + file,
                           WithoutBackgrounds(SourceFile(std::string("content/main/ui_mp/") + file)));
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

TEST_F(HudMenus, TheMenusLoadWithTheirOwnerDraws) {
  const ui_context_t *context = CG_HudMenuContext(0);
  // The groups' nine, the full map, the texts and the capture progress.
  ASSERT_EQ(context->menuCount, 12);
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

// The owner-draw numbers of a menu's items.
std::vector<int> OwnerDraws(const char *menu) {
  std::vector<int> numbers;
  if (const menu_def_t *m = Menu_FindByName(CG_HudMenuContext(0), menu))
    for (int i = 0; i < m->itemCount; ++i) numbers.push_back(m->items[i]->window.ownerDraw);
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

TEST_F(HudMenus, EachCornerCarriesItsLayersAndTheFullMapEveryFullMapLayer) {
  const struct {
    const char *menu;
    std::vector<int> numbers;
  } cases[] = {
      {"Compass", {145, 147, 148, 149, 150, 151, 152, 154, 158, 159, 170}},
      {"weaponinfo", {5, 6, 7, 8, 9, 10, 81, 82, 165, 166, 167, 168, 169, 290, 291, 292, 293, 294, 295, 296, 297}},
      {"weaponinfo_lowdef", {116, 117, 118, 119, 120}},
      {"stance", {20}},
      {"sprintMeter", {114, 115}},
      {"offhandinfo", {103, 104, 105, 106}},
      {"Health", {79, 98, 112}},
      // The war status, the capture progress and the driven vehicle's parts and turret.
      {"objectiveinfo", {91, 92, 93, 94, 95, 96, 135}},
      {"progressmeter", {284, 285, 286, 287}},
      // The two notice windows are no owner draws.
      {"hudtexts", {0, 0, 71, 72, 80, 90, 113}},
      // 184 draws nothing and has no item.
      {"fullmap", {176, 177, 178, 179, 180, 181, 182, 183, 185, 186, 187, 188}},
  };
  for (const auto &c : cases) EXPECT_EQ(OwnerDraws(c.menu), c.numbers) << c.menu;
  // The full map and the capture progress start hidden: whoever needs them opens them by name.
  EXPECT_FALSE(Shown("fullmap"));
  EXPECT_FALSE(Shown("progressmeter"));
  EXPECT_TRUE(Shown("hudtexts")) << "the texts show whenever the HUD does";
}

TEST_F(HudMenus, EveryPictureTheHudNamesIsInTheContent) {
  // The materials of the menus' items and the ones the HUD's draws name: each is described, so a
  // real client shows a picture rather than the default material.
  const std::string materials = SourceFile("content/materials/hud.txt") + SourceFile("content/materials/builtins.txt") +
                                SourceFile("content/materials/crosshair.txt");
  auto described = [&](const std::string &name) {
    return materials.find("material " + name + " ") != std::string::npos ||
           materials.find("material " + name + "\n") != std::string::npos;
  };
  std::vector<std::string> names;
  std::istringstream menus(SourceFile("content/main/ui_mp/hud.menu"));
  for (std::string word; menus >> word;) {
    if (word != "background") continue;
    std::string quoted;
    menus >> quoted;
    names.push_back(quoted.size() > 2 ? quoted.substr(1, quoted.size() - 2) : quoted);
  }
  EXPECT_GE(names.size(), 10u);
  for (const char *name :
       {"ammo_counter_bullet", "ammo_counter_riflebullet", "ammo_counter_shotgunshell", "ammo_counter_rocket",
        "ammo_counter_beltbullet", "hud_dpad_arrow", "stance_stand", "stance_crouch", "stance_prone", "stance_swim",
        "stance_flash", "decode_characters", "decode_characters_glow", "compass_map_mp_demo", "compass_radarline",
        "compassping_friendly_mp", "compassping_friendlyfiring_mp", "compassping_friendlyyelling_mp",
        "objective_friendly_chat", "compassping_squad_mp", "compassping_squad_fire_mp", "compassping_squadyelling_mp",
        "compassping_enemy", "compassping_enemyfiring", "compassping_dog", "hud_objective_tank",
        "compass_objpoint_flak_friendly", "compass_objpoint_flak_busy", "waypoint_recon_artillery_strike",
        "compass_squad_attack", "compass_waypoint_second_chance", "hud_squad_symbol", "hudscoreboardscroll_uparrow",
        "hudscoreboardscroll_downarrow", "hudscoreboardscroll_upkey", "hudscoreboardscroll_downkey",
        "reticle_center", "reticle_side", "scope_overlay", "nightvision_overlay_goggles", "hit_direction",
        "hud_grenadeicon", "hud_grenadethrowback", "hud_flashbangicon", "hud_grenadepointer", "voice_on"})
    names.emplace_back(name);
  for (const std::string &name : names) EXPECT_TRUE(described(name)) << name;
}

// Every weapon file names its HUD icon, ammo icon and action-slot icon, each a material of the
// HUD's with a painted picture, so the weapon corner and the action slots draw them.
TEST_F(HudMenus, EveryWeaponNamesItsIconsWithTheirPictures) {
  const std::string materials = SourceFile("content/materials/hud.txt");
  const std::string pictures = SourceFile("content/pictures/hud.txt");
  int weapons = 0;
  for (const auto &entry : std::filesystem::directory_iterator(std::string(VK_SOURCE_DIR) + "/content/main/weapons/mp")) {
    const std::string file = entry.path().filename().string();
    std::string text = SourceFile("content/main/weapons/mp/" + file);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> fields;
    for (size_t at = 0; at <= text.size();) {
      const size_t next = std::min(text.find('\\', at), text.size());
      fields.push_back(text.substr(at, next - at));
      at = next + 1;
    }
    ASSERT_FALSE(fields.empty()) << file;
    EXPECT_EQ(fields[0], "WEAPONFILE") << file;
    for (const char *key : {"hudIcon", "ammoCounterIcon", "dpadIcon"}) {
      int found = 0;
      for (size_t i = 1; i + 1 < fields.size(); i += 2) {
        if (fields[i] != key) continue;
        ++found;
        const std::string &name = fields[i + 1];
        EXPECT_NE(materials.find("material " + name + " "), std::string::npos) << file << " " << key << " " << name;
        EXPECT_NE(pictures.find("picture " + name + " "), std::string::npos) << file << " " << key << " " << name;
      }
      EXPECT_EQ(found, 1) << file << " names " << key << " " << found << " times";
    }
    ++weapons;
  }
  EXPECT_GE(weapons, 10);
}

TEST_F(HudMenus, EveryWeaponNamesADescribedReticle) {
  // The game's weapon files: each has a centre reticle, a gun or launcher also its side pieces, and
  // every picture named is one the content describes.
  const std::string materials = SourceFile("content/materials/crosshair.txt");
  const std::filesystem::path folder = std::filesystem::path(VK_SOURCE_DIR) / "content/main/weapons/mp";
  int weapons = 0;
  for (const auto &entry : std::filesystem::directory_iterator(folder)) {
    std::vector<std::string> words;
    std::istringstream text(SourceFile("content/main/weapons/mp/" + entry.path().filename().string()));
    for (std::string word; std::getline(text, word, '\\');) words.push_back(word);
    std::map<std::string, std::string> keys;
    for (size_t i = 1; i + 1 < words.size(); i += 2) keys[words[i]] = words[i + 1];
    const std::string name = entry.path().filename().string();
    ++weapons;
    ASSERT_TRUE(keys.count("reticleCenter")) << name;
    EXPECT_GT(std::stoi(keys["reticleCenterSize"]), 0) << name;
    if (keys["weaponType"] != "grenade") {
      EXPECT_TRUE(keys.count("reticleSide")) << name;
    }
    for (const char *field : {"reticleCenter", "reticleSide", "adsOverlayShader"}) {
      if (keys.count(field)) {
        EXPECT_NE(materials.find("material " + keys[field] + " "), std::string::npos) << name << " " << field;
      }
    }
  }
  EXPECT_GE(weapons, 10);
}

TEST_F(HudMenus, CommandsWakeTheMenusAndTheFadeDvarsHideThem) {
  SetFloat("hud_fade_ammodisplay", 1.0f);
  SetFloat("hud_fade_compass", 2.0f);
  std::vector<std::string> draws = Frame(10, usercmd_t{});
  EXPECT_TRUE(Has(draws, "CG_DrawWarStatus"));
  // The progress and vehicle pieces are asked every frame and draw only in their states.
  EXPECT_TRUE(Has(draws, "CG_DrawVehicleStatusIcon"));
  EXPECT_TRUE(Has(draws, "CG_DrawVehicleTurretIcon"));
  EXPECT_FALSE(Has(draws, "CG_DrawProgressMeter"));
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

// Shown by name (a game mode's script menu does that), the capture progress draws its four pieces.
TEST_F(HudMenus, TheProgressMeterShownByNameDrawsItsPieces) {
  EXPECT_FALSE(Has(Frame(10, usercmd_t{}), "CG_DrawProgressMeter"));
  ASSERT_TRUE(Menu_ShowByName(CG_HudMenuContext(0), "progressmeter"));
  const std::vector<std::string> draws = Frame(10, usercmd_t{});
  for (const char *routine :
       {"CG_DrawProgressMeter", "CG_DrawProgressMeterBar", "CG_DrawProgressMeterFrame", "CG_DrawProgressMeterBlink"})
    EXPECT_TRUE(Has(draws, routine)) << routine;
  Menu_HideByName(CG_HudMenuContext(0), "progressmeter");
  EXPECT_FALSE(Has(Frame(10, usercmd_t{}), "CG_DrawProgressMeter"));
}

TEST_F(HudMenus, TheBoldNoticesCentreOnTheScreenAndTheNoticesSitLeft) {
  // Each window is drawn from one anchor: centred text is centred on the anchor itself, so the
  // bold notices' anchor is the screen's centre (offset 0 from it), not a box's left edge.
  struct drawn_t {
    int x, y, horzAlign, textAlign;
  };
  static std::map<int, drawn_t> windows;
  windows.clear();
  const auto saved = uiClient.drawGameMessageWindow;
  uiClient.drawGameMessageWindow = [](int, int index, int x, int y, int horzAlign, int, font_t *, float,
                                      const float *, int, int textAlign, int) {
    windows[index] = {x, y, horzAlign, textAlign};
  };
  Frame(10, usercmd_t{});
  uiClient.drawGameMessageWindow = saved;
  ASSERT_EQ(windows.count(1), 1u);
  EXPECT_EQ(windows[1].x, 0);
  EXPECT_EQ(windows[1].y, 100);
  EXPECT_EQ(windows[1].horzAlign, 2) << "placed from the screen's centre";
  EXPECT_EQ(windows[1].textAlign, 1) << "centred text";
  ASSERT_EQ(windows.count(0), 1u);
  EXPECT_EQ(windows[0].x, 8);
  EXPECT_EQ(windows[0].horzAlign, 1);
  EXPECT_EQ(windows[0].textAlign, 0);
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
