// The project's own front end: the menu lists and menus of content/main/ui_mp started as the UI
// starts them, then driven with keys and the cursor as a player would.
#include <algorithm>
#include <cstring>

#include "fixtures/drop_error.h"
#include "fixtures/menu_files.h"
#include "ui/ui_expr.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_frame_fixture.h"

using namespace menutest;

namespace {
class FrontEnd : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    for (const char *file : {"menus.txt", "patch_menus.txt", "menudefinition.h", "main.menu", "item_types.menu",
                             "options.menu", "popups.menu", "scoreboard.menu", "mods.menu", "profiles.menu",
                             "joinserver.menu", "createserver.menu"})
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
  for (const char *c = "Zed"; *c; ++c) UI_HandleKey(0, *c | K_CHAR_FLAG, 1);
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

namespace {
std::vector<std::string> g_browserCommands;
cmd_function_s g_browserRecords[2];
void RecordBrowserCommand() {
  std::string line = Cmd_GetArg(0);
  for (int i = 1; i < Cmd_Argc(); ++i) line += std::string(" ") + Cmd_GetArg(i);
  g_browserCommands.push_back(line);
}
}  // namespace

// The join screen of the project's menus over a client with one local server: opening it refreshes
// the local network, the list shows the server, and Join connects to it.
TEST_F(FrontEnd, TheJoinScreenListsTheLocalServerAndJoinsIt) {
  g_browserCommands.clear();
  for (int i = 0; i < 2; ++i) {
    const char *name = i ? "connect" : "localservers";
    if (Cmd_FindCommand(name)) Cmd_RemoveCommand(name);
    Cmd_AddCommand(name, RecordBrowserCommand, &g_browserRecords[i]);
  }
  static const char kInfo[] =
      "\\hostname\\Test box\\mapname\\mp_demo\\clients\\3\\sv_maxclients\\18\\gametype\\dm\\ping\\30"
      "\\addr\\10.0.0.7:28960";
  uiServerSource = {};
  uiServerSource.count = [](int source) { return source == 0 ? 1 : 0; };
  uiServerSource.info = [](int, int, char *buffer, int size) { snprintf(buffer, static_cast<size_t>(size), "%s", kInfo); };
  uiServerSource.ping = [](int, int) { return 30; };
  // As the client marks it: a listed server that answered is examined once per refresh.
  static int visible;
  visible = 1;
  uiServerSource.visible = [](int, int) { return visible; };
  uiServerSource.setVisible = [](int, int, int v) { visible = v; };
  uiClient.serverCount = UI_ServerList_DisplayCount;
  uiClient.serverInfo = UI_ServerList_DisplayInfo;
  Dvar_SetIntByName("ui_netSource", 0);

  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);
  Click("main", "join");
  EXPECT_STREQ(Top(), "joinserver");
  EXPECT_EQ(g_browserCommands, (std::vector<std::string>{"localservers"}));
  UI_UpdateFrameTime(5000);
  UI_Refresh(0);
  EXPECT_FALSE(uiServerList.refreshActive);
  ASSERT_EQ(UI_Feeder_GetCount(0, FEEDER_SERVERS), 1);
  material_t *picture = nullptr;
  EXPECT_STREQ(UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, 0, 2, &picture), "Test box");
  EXPECT_STREQ(UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, 0, 4, &picture), "3 (18)");
  EXPECT_STREQ(UI_Feeder_GetItemText(0, nullptr, FEEDER_SERVERS, 0, 10, &picture), "30");
  UI_Feeder_Select(0, FEEDER_SERVERS, 0);
  Click("joinserver", "join");
  while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  EXPECT_EQ(g_browserCommands.back(), "connect 10.0.0.7:28960");

  Cmd_RemoveCommand("localservers");
  Cmd_RemoveCommand("connect");
  uiServerSource = {};
  uiServerList.count = 0;
  UI_ClearFeederLists();
}

// The mods menu of the project's menus over three mod folders of the per-user folder: the list
// loads as the menu opens, the wheel and the arrow keys move the selection, a click selects a row
// and a double click runs that mod.
TEST_F(FrontEnd, TheModsListSelectsByWheelKeysAndClicksAndADoubleClickRunsTheMod) {
  const std::string mods = std::string(Dvar_GetStringByName("fs_localAppData")) + "/mods";
  for (const char *folder : {"alpha", "beta", "gamma"})
    vkfixture::WriteFile(mods + "/" + folder + "/description.txt", std::string("The ") + folder + " mod");
  static cmd_function_s record;
  static int restarts;
  restarts = 0;
  if (Cmd_FindCommand("vid_restart")) Cmd_RemoveCommand("vid_restart");
  Cmd_AddCommand("vid_restart", [] { ++restarts; }, &record);

  ASSERT_EQ(UI_OpenMenuById(0, 1), 1);  // the menus take the keys
  ASSERT_TRUE(Menu_OpenByName(&uiInfoArray, "mods"));
  ASSERT_EQ(UI_Feeder_GetCount(0, FEEDER_MODS), 3);
  menu_def_t *menu = Menu_FindByName(&uiInfoArray, "mods");
  item_def_t *list = nullptr;
  for (int i = 0; i < menu->itemCount; ++i)
    if (!strcmp(menu->items[i]->window.name, "modlist")) list = menu->items[i];
  ASSERT_NE(list, nullptr);
  std::vector<std::string> folders;
  for (const ui_feeder_mod_t &mod : uiFeederLists.mods) folders.push_back(mod.folder);
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  // Keys reach the focused list box with the cursor over it; a frame paints the rows first.
  const rect_def_t r = list->window.rect;
  UI_Refresh(0);
  MoveCursor(r.x + 20, r.y + 10);
  const int start = list->cursorPos[0];
  UI_HandleKey(0, 155, 1);  // down arrow
  EXPECT_EQ(list->cursorPos[0], start + 1);
  UI_HandleKey(0, 154, 1);  // up arrow
  EXPECT_EQ(list->cursorPos[0], start);
  UI_HandleKey(0, 205, 1);  // wheel down
  EXPECT_EQ(list->cursorPos[0], start + 1);
  UI_HandleKey(0, 206, 1);  // wheel up
  EXPECT_EQ(list->cursorPos[0], start);

  // A click on the third row selects it; a second click at once runs the mod.
  UI_Refresh(0);
  MoveCursor(r.x + 20, r.y + 2 * 20 + 10);
  UI_HandleKey(0, 200, 1);
  UI_HandleKey(0, 200, 0);
  EXPECT_EQ(list->cursorPos[0], 2);
  EXPECT_EQ(uiFeederLists.selectedMod, 2);
  const std::string chosen = uiFeederLists.mods[2].folder;
  UI_HandleKey(0, 200, 1);
  UI_HandleKey(0, 200, 0);
  while (Cbuf_HasText(0)) Cbuf_Execute(0, 0);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(std::string(Dvar_GetStringByName("fs_game")), "mods/" + chosen);
  Cmd_RemoveCommand("vid_restart");
  Dvar_SetStringByName("fs_game", "");
  UI_ClearFeederLists();
}
