// The project's own front end: the menu lists and menus of content/main/ui_mp started as the UI
// starts them, then driven with keys and the cursor as a player would.
#include <cstring>

#include "fixtures/drop_error.h"
#include "fixtures/menu_files.h"
#include "ui/ui_expr.h"
#include "ui/ui_frame_fixture.h"

using namespace menutest;

namespace {
class FrontEnd : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    for (const char *file : {"menus.txt", "patch_menus.txt", "menudefinition.h", "main.menu", "item_types.menu",
                             "options.menu", "popups.menu", "scoreboard.menu", "mods.menu", "profiles.menu"})
      vkfixture::WriteFile(box_.base + "/main_shared/ui_mp/" + file,
                           vkfixture::ReadSourceFile(std::string("content/main/ui_mp/") + file));
    vkfixture::WriteFile(box_.base + "/main_shared/ui/default.menu",
                         vkfixture::ReadSourceFile("content/main/ui/default.menu"));
    StartHunk();
    static cmd_function_s record;
    quits_ = 0;
    if (!Cmd_FindCommand("quit")) Cmd_AddCommand("quit", [] { ++quits_; }, &record);
    Dvar_RegisterString("name", "Player", 0, "name");
    // A client: the Quit button shows only off a dedicated server.
    if (Dvar_FindVar("dedicated")) Dvar_SetIntByName("dedicated", 0);
    ASSERT_EQ(DropError([] { UI_Init(0); }), "<none>");
    // UI_Init put the real script runner in charge; the menus' expressions are evaluated too.
    uiMenuServices.evaluateBool = UI_ExprEvaluateBool;
    uiMenuServices.evaluateNumber = UI_ExprEvaluateNumber;
    uiMenuServices.evaluateText = UI_ExprEvaluateText;
    uiMenuServices.freeStatement = Expr_FreeStatement;
    clientUIActives[0].connectionState = 0;
  }
  void TearDown() override {
    while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
    Menu_CloseAll(&uiInfoArray);
    UiFrameTest::TearDown();
  }
  // A click at the middle of a named item of a menu.
  void Click(const char *menuName, const char *itemName) {
    menu_def_t *menu = Menu_FindByName(&uiInfoArray, menuName);
    ASSERT_NE(menu, nullptr) << menuName;
    Menu_UpdatePosition(menu);
    for (int i = 0; i < menu->itemCount; ++i) {
      item_def_t *item = menu->items[i];
      if (!item->window.name || strcmp(item->window.name, itemName)) continue;
      const rect_def_t r = item->window.rect;
      // Items centred horizontally are placed from the middle of the screen: 320 is x 0.
      const float x = r.horzAlign == 2 ? 320 + r.x + r.w / 2 : r.x + r.w / 2;
      MoveCursor(x, r.y + r.h / 2);
      UI_HandleKey(0, 200, 1);
      UI_HandleKey(0, 200, 0);
      return;
    }
    FAIL() << itemName;
  }
  const char *Top() {
    return uiInfoArray.openMenuCount ? uiInfoArray.menuStack[uiInfoArray.openMenuCount - 1]->window.name : "";
  }
  static inline int quits_ = 0;
};
}  // namespace

TEST_F(FrontEnd, MainOptionsAndQuitWork) {
  for (const char *name : {"main", "options", "quit_popmenu", "error_popmenu", "connect", "quickmessage"})
    EXPECT_NE(Menu_FindByName(&uiInfoArray, name), nullptr) << name;
  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);
  EXPECT_STREQ(Top(), "main");
  Click("main", "options");
  EXPECT_STREQ(Top(), "options");
  // The yes/no toggles, the name takes typed letters, a binding takes a key.
  Dvar_RegisterString("ui_invertMouse", "0", 0, "test");
  Click("options", "invert");
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_invertMouse"), "1");
  Click("options", "name");
  ASSERT_TRUE(UI_IsEditingField());
  for (const char *c = "Zed"; *c; ++c) UI_HandleKey(0, *c | 0x400, 1);
  UI_HandleKey(0, 13, 1);
  EXPECT_STREQ(Dvar_GetStringByName("name"), "PlayerZed");
  Click("options", "bind_forward");
  EXPECT_TRUE(UI_IsWaitingForKey());
  UI_HandleKey(0, 'u', 1);
  EXPECT_EQ(bindings_[std::make_pair('u', 0)], "+forward");
  // ESC goes back to the main menu, whose Quit asks first.
  UI_HandleKey(0, 27, 1);
  EXPECT_STREQ(Top(), "main");
  Click("main", "quit");
  EXPECT_STREQ(Top(), "quit_popmenu");
  Click("quit_popmenu", "no");
  EXPECT_STREQ(Top(), "main");
  Click("main", "quit");
  Click("quit_popmenu", "yes");
  while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  EXPECT_EQ(quits_, 1);
}

TEST_F(FrontEnd, AnErrorMessageOpensItsPopupOverMain) {
  Dvar_RegisterString("com_errorMessage", "", 0, "error");
  Dvar_SetStringByName("com_errorMessage", "Lost the server");
  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);
  EXPECT_STREQ(Top(), "error_popmenu");
  Click("error_popmenu", "ok");
  EXPECT_STREQ(Dvar_GetStringByName("com_errorMessage"), "");
  EXPECT_STREQ(Top(), "main");
}
