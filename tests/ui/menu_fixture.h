#pragma once
// Menus built in code for the runtime and painting tests: a context on a 1280 by 960 view (two
// pixels per virtual unit), fonts of 8-pixel letters and 24-pixel height (at text scale 0.5 a
// letter is 8 virtual units wide), materials by name, and the English strings the menus translate.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "client/client_public.h"
#include "database/database_public.h"
#include "fixtures/fs_fixture.h"
#include "ui/draw_log.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

namespace menutest {

inline const char kStrings[] = "REFERENCE YES\nLANG_ENGLISH \"Yes\"\n"
                               "REFERENCE NO\nLANG_ENGLISH \"No\"\n"
                               "REFERENCE TITLE\nLANG_ENGLISH \"Title &&1\"\n"
                               "ENDMARKER\n";

class MenuTest : public testing::Test {
 protected:
  void SetUp() override {
    box_.WriteBaseArchive();
    vkfixture::WriteFile(box_.base + "/main/english/localizedstrings/exe.str", kStrings);
    box_.Start();
    // A bool (the load bar and the translation read it), off: no fast files here.
    Dvar_SetBool(Dvar_RegisterBool("useFastFile", false, 0, "Enables loading data from fast files."), false);
    UI_RegisterMenuDvars();
    savedClient_ = uiClient;
    uiCGame = {};
    uiMenuServices = {};
    uiMenuServices.registerMaterial = [](const char *name, int) { return Material(name); };
    uiOwnerDraw = {};
    uiLoadProgress = {};
    memset(&uiInfoArray, 0, sizeof(uiInfoArray));
    uiInfoArray.screenWidth = 1280;
    uiInfoArray.screenHeight = 960;
    ScreenPlace_SetupView(1280, 960);
    clientUIActives[0].keyCatchers = 0;
    clientUIActives[0].menuFlags = 0;
    glyphs_.assign(96 * 24, 0);
    for (int i = 0; i < 96; ++i) {
      glyphs_[i * 24] = static_cast<uint8_t>(32 + i);
      glyphs_[i * 24 + 4] = 8;  // dx
    }
    const char *names[] = {"small", "normal", "big", "extrabig", "bold", "console", "objective", "fixedbig"};
    for (int i = 0; i < 8; ++i) fonts_[i] = {names[i], 24, 96, nullptr, nullptr, glyphs_.data()};
    uiAssets = {&fonts_[0],
                &fonts_[1],
                &fonts_[2],
                &fonts_[3],
                &fonts_[4],
                &fonts_[5],
                &fonts_[6],
                &fonts_[7],
                Material("white"),
                Material("ui_slider2"),
                Material("ui_sliderbutt_1"),
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                nullptr,
                nullptr};
    UI_SetDebugMode(false);
    UI_ClearScriptLog();
    UI_ClearMenuSoundLog();
    UI_ResetLoadBar();
    ClearDrawLog();
  }
  void TearDown() override {
    uiClient = savedClient_;
    uiMenuServices = {};
    uiCGame = {};
    uiAssets = {};
    UI_SetDebugMode(false);
    memset(&uiInfoArray, 0, sizeof(uiInfoArray));
    R_Set2DCallLog(false);
    if (const dvar_t *w = Dvar_FindVar("loc_warnings")) Dvar_SetBool(w, false);
  }

  // A material record by name, kept for the process (handles stay valid across tests).
  static material_t *Material(const char *name) {
    static std::deque<material_t> materials;
    static std::deque<std::string> materialNames;
    for (material_t &m : materials)
      if (!strcmp(m.name, name)) return &m;
    materialNames.emplace_back(name);
    materials.emplace_back();
    materials.back().name = materialNames.back().c_str();
    return &materials.back();
  }

  const char *Intern(const std::string &text) { return strings_.emplace_back(text).c_str(); }

  // A loaded menu whose open, close and focus scripts are recorded as "<menu>:open" and so on.
  menu_def_t *AddMenu(const char *name, bool fullscreen = false, rect_def_t rect = {0, 0, 640, 480, 0, 0}) {
    menu_def_t &m = menus_.emplace_back();
    m.window.name = Intern(name);
    m.window.rect = rect;
    m.window.borderSize = 1;
    m.fullscreen = fullscreen;
    m.cursorItem[0] = -1;
    m.onOpen = "open";
    m.onClose = "close";
    m.onFocus = "focus";
    m.fadeCycle = 10;
    m.fadeClamp = 1;
    m.fadeAmount = 0.1f;
    m.fadeInAmount = 0.1f;
    const float focus[4] = {1, 0.5f, 0, 1}, disable[4] = {0.5f, 0.5f, 0.5f, 1};
    memcpy(m.focusColor, focus, sizeof(focus));
    memcpy(m.disableColor, disable, sizeof(disable));
    m.items = itemArrays_.emplace_back(MAX_MENU_ITEMS, nullptr).data();
    EXPECT_TRUE(UI_AddLoadedMenu(&uiInfoArray, &m));
    return &m;
  }

  // A visible item of a menu, whose focus scripts are recorded as "<menu>:focus <item>" and
  // "<menu>:leave <item>".
  item_def_t *AddItem(menu_def_t *menu, const char *name, int type, rect_def_t rect = {0, 0, 100, 20, 0, 0}) {
    item_def_t &item = items_.emplace_back();
    item.window.name = Intern(name);
    item.window.rectClient = rect;
    item.window.rect = rect;
    item.window.borderSize = 1;
    item.window.dynamicFlags[0] = WINDOW_VISIBLE;
    for (float &c : item.window.foreColor) c = 1;
    item.type = type;
    item.dataType = type;
    item.textScale = 0.5f;
    item.parent = menu;
    item.onFocus = Intern(std::string("focus ") + name);
    item.leaveFocus = Intern(std::string("leave ") + name);
    if (Item_IsEditFieldType(type)) {
      item.typeData.editField = &editFields_.emplace_back();
    }
    menu->items[menu->itemCount++] = &item;
    return &item;
  }

  static std::vector<std::string> Scripts() { return UI_ScriptLog(); }

  vkfixture::FsSandbox box_;
  ui_client_services_t savedClient_{};
  std::vector<uint8_t> glyphs_;
  font_t fonts_[8]{};
  std::deque<std::string> strings_;
  std::deque<menu_def_t> menus_;
  std::deque<item_def_t> items_;
  std::deque<editfield_def_t> editFields_;
  std::deque<std::vector<item_def_t *>> itemArrays_;
};

inline bool Focused(const window_def_t &w) {
  return (w.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_HASFOCUS)) == (WINDOW_VISIBLE | WINDOW_HASFOCUS);
}

}  // namespace menutest
