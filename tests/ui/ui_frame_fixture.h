#pragma once
// The menu tests' context with the menus' own scripts and keys in charge: scripts run through the
// command table, keys through the menus' routing; the key table is a small one of the fixture's.
#include <map>
#include <string>

#include "ui/menu_fixture.h"
#include "ui/ui_arenas.h"
#include "ui/ui_parse.h"

namespace menutest {

class UiFrameTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    // The UI's start reads the game types (none is fatal) and the arenas.
    vkfixture::WriteFile(box_.base + "/main_shared/maps/mp/gametypes/dm.gsc", "main() {}\n");
    vkfixture::WriteFile(box_.base + "/main_shared/maps/mp/gametypes/dm.txt", "\"Deathmatch\"\n");
    uiMenuServices.runScript = Item_RunScript;
    uiMenuServices.handleKey = Menu_HandleKey;
    uiMenuServices.evaluateBool = nullptr;
    UI_ResetInputState();
    UI_ClearLocalVars(&uiInfoArray);
    UI_ClearGameScriptLog();
    UI_ClearKeyLog();
    UI_ClearCursorLog();
    bindings_.clear();
    released_ = 0;
    current_ = this;
    uiClient.findKeysBoundToCommand = [](int, const char *command, int keys[2], bool second) {
      keys[0] = keys[1] = -1;
      int found = 0;
      for (auto &[slotKey, text] : current_->bindings_)
        if (slotKey.second == (second ? 1 : 0) && text == command && found < 2) keys[found++] = slotKey.first;
      return found;
    };
    uiClient.setKeyBinding = [](int, int key, int slot, const char *text) {
      if (text[0]) current_->bindings_[{key, slot}] = text;
      else current_->bindings_.erase({key, slot});
    };
    uiClient.getKeyBinding = [](int, int key, int slot) -> const char * {
      auto it = current_->bindings_.find({key, slot});
      return it == current_->bindings_.end() ? "" : it->second.c_str();
    };
    uiClient.keyNumberToName = [](int key, bool) -> const char * {
      static char name[8];
      name[0] = static_cast<char>(toupper(key));
      name[1] = 0;
      return name;
    };
    uiClient.releaseAllKeys = [](int) { ++current_->released_; };
    overstrike_ = false;
    uiClient.overstrike = [](int) { return overstrike_; };
    uiClient.setOverstrike = [](int, bool on) { overstrike_ = on; };
    uiClient.showCursor = nullptr;
    uiClient.setCursorPos = nullptr;
    uiInfoArray.isCursorVisible = 1;
  }
  void TearDown() override {
    if (hunk_) {
      // The loaded menus' expressions are released before the hunk that holds the menus is cleared.
      menu_list_t *list = &UI_MenuParseState()->list;
      for (int i = 0; i < list->menuCount; ++i) Menu_FreeMemory(list->menus[i]);
      // So are those UI_Init loaded (freeing a statement twice is harmless: it empties it).
      for (int i = 0; i < uiInfoArray.menuCount; ++i) Menu_FreeMemory(uiInfoArray.menus[i]);
      uiInfoArray.menuCount = 0;
      UI_ClearMenuParseState();
      Hunk_Clear();
      hunk_ = false;
    }
    UI_SetInitialized(false);
    // The start's map and game-type tables (their names live in the hunk) go with it.
    uiArenas = {};
    UI_ClearArenas();
    UI_ResetInputState();
    UI_ClearLocalVars(&uiInfoArray);
    current_ = nullptr;
    MenuTest::TearDown();
  }

  // Menu files load into the hunk.
  void StartHunk() {
    Hunk_Init();
    UI_ClearMenuParseState();
    hunk_ = true;
  }

  // The cursor at a virtual position (the view is two pixels per unit).
  void MoveCursor(float x, float y) { UI_MouseMove(0, static_cast<int>(x * 2), static_cast<int>(y * 2)); }

  bool hunk_ = false;
  std::map<std::pair<int, int>, std::string> bindings_;
  int released_ = 0;
  static inline UiFrameTest *current_ = nullptr;
  static inline bool overstrike_ = false;
};

}  // namespace menutest
