// The menu runtime: the open stack, visibility, focus, fades, item placement and the frame paint.
#include <climits>
#include <sstream>

#include "fixtures/drop_error.h"
#include "sound/sound_public.h"
#include "ui/menu_fixture.h"

using namespace menutest;

namespace {
// Checks the menu runtime by driving one shared context, uiInfoArray, and reading back its traces:
// the open stack, the window flags, and the logs of scripts, drawing and sounds. Most cases load
// menus, open them, clear the log that setup has filled, make the call under test and compare
// whole lists, so order and repeats count as well as content. Several cases write flag bits
// directly, which sets up a state without running any script. Opening changes focus and stack
// order, so the order of the Menu_Open calls is part of each case.
class MenuRuntime : public MenuTest {
 protected:
  // Lists the open menus from bottom to top, so back() is the menu opened or reopened last. Menus
  // that are shown but not on the stack do not appear here.
  std::vector<std::string> Stack() {
    std::vector<std::string> names;
    for (int i = 0; i < uiInfoArray.openMenuCount; ++i) names.emplace_back(uiInfoArray.menuStack[i]->window.name);
    return names;
  }
  // A filled menu window in its own colour, so the paint order shows in the commands.
  menu_def_t *FilledMenu(const char *name, bool fullscreen, float red) {
    // The paint lines carry this rectangle doubled: 10,10,20,20 comes out as 20 20 40 40, the
    // numbers fixed in Fill. Change the two together.
    menu_def_t *m = AddMenu(name, fullscreen, {10, 10, 20, 20, 0, 0});
    m->window.style = WINDOW_STYLE_FILLED;
    m->window.backColor[0] = red;
    m->window.backColor[3] = 1;
    return m;
  }
  // Builds the draw line a FilledMenu with the same red gives. %g drops trailing zeros, so 0.4f
  // prints as 0.4, and the last three numbers are the menu's green, blue and alpha.
  static std::string Fill(float red) {
    char line[128];
    snprintf(line, sizeof(line), "pic white 20 20 40 40 0 0 0 0 %g 0 0 1", red);
    return line;
  }
};
}  // namespace

TEST_F(MenuRuntime, ReopeningMovesToTheTopAndRunsFocusAndOpenAgain) {
  menu_def_t *a = AddMenu("a");
  menu_def_t *b = AddMenu("b");
  Menu_Open(&uiInfoArray, a);
  Menu_Open(&uiInfoArray, b);
  EXPECT_FALSE(Menu_HasFocus(a));
  // The two opens have logged their own scripts. Clearing here leaves just those of the reopen for
  // the exact comparison.
  UI_ClearScriptLog();
  // Menu names match without regard to case: "A" finds "a". The menu is moved rather than pushed a
  // second time, so the stack goes from a, b to b, a.
  EXPECT_TRUE(Menu_OpenByName(&uiInfoArray, "A"));
  EXPECT_EQ(Stack(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"a:focus", "a:open"}));
  EXPECT_TRUE(Menu_HasFocus(a));
  EXPECT_FALSE(Menu_HasFocus(b));
  EXPECT_EQ(Menu_GetFocused(&uiInfoArray), a);
  EXPECT_FALSE(Menu_OpenByName(&uiInfoArray, "missing"));
}

TEST_F(MenuRuntime, OpeningHandsTheFocusedItemsLeaveAndFocusScripts) {
  menu_def_t *a = AddMenu("a");
  item_def_t *ia = AddItem(a, "ia", ITEM_TYPE_BUTTON);
  // Setting the bit by hand focuses the item without a log entry, so the list below starts with
  // the scripts of the first open.
  ia->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  menu_def_t *b = AddMenu("b");
  item_def_t *ib = AddItem(b, "ib", ITEM_TYPE_BUTTON);
  ib->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Menu_Open(&uiInfoArray, a);
  Menu_Open(&uiInfoArray, b);
  // An open runs in a fixed order: the leave script of the old menu's focused item, the new menu's
  // focus script, its focused item's focus script, then its open script. The first open has no
  // leave entry, as no menu was open before it.
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"a:focus", "a:focus ia", "a:open", "a:leave ia", "b:focus",
                                                 "b:focus ib", "b:open"}));
}

TEST_F(MenuRuntime, ClosingAMenuThatIsNotOpenOnlyClearsItsBits) {
  menu_def_t *a = AddMenu("a");
  // The bits are set without an open, so the menu looks visible and focused while it is absent
  // from the stack. Closing drops those two bits and leaves the fade bit alone.
  a->window.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_HASFOCUS | WINDOW_FADINGIN;
  Menu_CloseNamed(&uiInfoArray, "a");
  EXPECT_EQ(a->window.dynamicFlags[0], WINDOW_FADINGIN);
  EXPECT_TRUE(Scripts().empty());
  Menu_CloseNamed(&uiInfoArray, "nothing");  // no such menu: nothing happens
}

TEST_F(MenuRuntime, ClosingHandsFocusToTheTopmostVisibleOpenMenu) {
  menu_def_t *a = AddMenu("a");
  menu_def_t *b = AddMenu("b");
  menu_def_t *c = AddMenu("c");
  for (menu_def_t *m : {a, b, c}) Menu_Open(&uiInfoArray, m);
  // b stays on the stack but is hidden, so it is passed over when focus looks for its next owner,
  // even though it lies above a.
  b->window.dynamicFlags[0] &= ~WINDOW_VISIBLE;
  UI_ClearScriptLog();
  Menu_Close(&uiInfoArray, c);
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"c:close", "a:focus"}));
  // a gets focus where it stands. It is not raised over b, so the focused menu need not be the
  // last entry of the stack.
  EXPECT_EQ(Stack(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(Menu_HasFocus(a));
  EXPECT_EQ(c->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_HASFOCUS), 0u);
  // A menu without focus closing hands nothing on.
  UI_ClearScriptLog();
  // b is visible again but has no focus, which a holds. Its close therefore logs no focus script
  // for a.
  b->window.dynamicFlags[0] |= WINDOW_VISIBLE;
  Menu_Close(&uiInfoArray, b);
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"b:close"}));
}

TEST_F(MenuRuntime, CloseAllRunsOnCloseOnlyForVisibleOpenMenus) {
  menu_def_t *a = AddMenu("a");
  menu_def_t *b = AddMenu("b");
  menu_def_t *hud = AddMenu("hud");
  Menu_Open(&uiInfoArray, a);
  Menu_Open(&uiInfoArray, b);
  b->window.dynamicFlags[0] &= ~WINDOW_VISIBLE;
  // Showing by name sets hud visible without putting it on the stack. That gives three kinds of
  // menu to close: open and visible, open but hidden, visible but not open.
  ASSERT_EQ(Menu_ShowByName(&uiInfoArray, "hud"), hud);
  UI_ClearScriptLog();
  Menu_CloseAll(&uiInfoArray);
  // b is taken off the stack silently because it is hidden, and hud loses its bits silently
  // because it was never open.
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"a:close"}));
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(hud->window.dynamicFlags[0], 0u);
}

TEST_F(MenuRuntime, ASeventeenthMenuIsADropErrorThatLeavesTheStack) {
  std::vector<menu_def_t *> menus;
  for (int i = 0; i < 17; ++i) menus.push_back(AddMenu(Intern("m" + std::to_string(i))));
  for (int i = 0; i < 16; ++i) Menu_Open(&uiInfoArray, menus[static_cast<size_t>(i)]);
  const std::vector<std::string> before = Stack();
  UI_ClearScriptLog();
  // The limit is tested before anything is changed: the checks below find the stack, the focus of
  // m15, the flags of m16 and the script log as they were. In the expected text the hex escape
  // ends at T because T is no hex digit; a message starting with a to f would be read as part of
  // the escape.
  EXPECT_EQ(DropError([&] { Menu_Open(&uiInfoArray, menus[16]); }), "\x15Too many menus opened");
  EXPECT_EQ(Stack(), before);
  EXPECT_TRUE(Menu_HasFocus(menus[15]));
  EXPECT_EQ(menus[16]->window.dynamicFlags[0], 0u);
  EXPECT_TRUE(Scripts().empty());
  // Reopening one of the sixteen still works: it only moves.
  Menu_Open(&uiInfoArray, menus[0]);
  EXPECT_EQ(Stack().back(), "m0");
  EXPECT_EQ(uiInfoArray.openMenuCount, 16);
}

// The leave-focus scripts an open runs may open or close menus, the opening one too: the open
// works on the stack as they left it.
TEST_F(MenuRuntime, AnOpenFollowsTheStackItsLeaveFocusScriptsLeave) {
  // A stand-in for the script commands: "open name" and "close name" words in turn.
  uiMenuServices.runScript = [](ui_context_t *context, item_def_t *, const char *script) {
    std::istringstream words(script);
    std::string command, name;
    // Words are taken in pairs, so "close b open c" is two commands run left to right. A pair with
    // another first word is skipped, and an odd word at the end stops the loop.
    while (words >> command >> name) {
      if (command == "open") Menu_OpenByName(context, name.c_str());
      if (command == "close") Menu_CloseNamed(context, name.c_str());
    }
  };
  struct Case {
    std::vector<std::string> open;
    const char *leaveFocus;  // of the focused item of the top menu
    const char *opened;
    std::vector<std::string> stack;
  };
  // Third case, step by step: the stack is a, b and b is reopened. The leave script closes b,
  // leaving a, then opens c, giving a, c. The open then pushes b for a, c, b. A stack position
  // remembered from before the script would be wrong by then. In the second case the script has
  // already opened b, and b must still appear once.
  const Case cases[] = {
      {{"a"}, "close a", "a", {"a"}},
      {{"a"}, "open b", "b", {"a", "b"}},
      {{"a", "b"}, "close b open c", "b", {"a", "c", "b"}},
      {{"a", "b"}, "close a close b", "c", {"c"}},
  };
  for (const char *name : {"a", "b", "c"}) AddMenu(name);
  for (const Case &c : cases) {
    Menu_CloseAll(&uiInfoArray);
    for (const std::string &name : c.open) Menu_OpenByName(&uiInfoArray, name.c_str());
    ASSERT_EQ(Stack(), c.open);
    menu_def_t *top = Menu_FindByName(&uiInfoArray, c.open.back().c_str());
    item_def_t *item = AddItem(top, "item", ITEM_TYPE_BUTTON);
    item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
    item->leaveFocus = c.leaveFocus;
    // Opening works on menus that are already loaded, so the loaded count must be the same
    // afterwards, whatever the script opened or closed.
    const int loaded = uiInfoArray.menuCount;
    Menu_OpenByName(&uiInfoArray, c.opened);
    EXPECT_EQ(Stack(), c.stack) << c.leaveFocus;
    EXPECT_EQ(uiInfoArray.menuCount, loaded) << c.leaveFocus;
    EXPECT_TRUE(Menu_HasFocus(Menu_FindByName(&uiInfoArray, c.opened))) << c.leaveFocus;
    // Takes the scripted item out of the menu again. Otherwise its leave script would run during
    // the opens that set up the next case.
    top->itemCount = 0;
  }
  // A sixteenth menu opened by a leave-focus script leaves no room for the one being opened.
  Menu_CloseAll(&uiInfoArray);
  std::vector<std::string> full;
  // Fills 15 of the 16 places, so there is still room when the open of b begins.
  for (int i = 0; i < 15; ++i) {
    full.push_back(Intern("m" + std::to_string(i)));
    AddMenu(Intern(full.back()));
    Menu_OpenByName(&uiInfoArray, full.back().c_str());
  }
  item_def_t *item = AddItem(Menu_FindByName(&uiInfoArray, "m14"), "item", ITEM_TYPE_BUTTON);
  item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  item->leaveFocus = "open a";
  full.push_back("a");
  // The script's open of a takes the sixteenth place, so room counted before the scripts ran is
  // out of date. The error comes after the script has done its work, which is why a stays on the
  // stack while b never gets there.
  EXPECT_EQ(DropError([&] { Menu_OpenByName(&uiInfoArray, "b"); }), "\x15Too many menus opened");
  EXPECT_EQ(Stack(), full);
  EXPECT_EQ(uiInfoArray.openMenuCount, MAX_OPEN_MENUS);
}

TEST_F(MenuRuntime, OwnerDrawFlagsAgainstTheNetworkSource) {
  menu_def_t *m = AddMenu("m");
  m->window.dynamicFlags[0] = WINDOW_VISIBLE;
  struct Case {
    int flags, netSource;
    bool visible;
  };
  // Bit 0x4 shows the menu when the source is 2, and bit 0x1000 when it is not 2. With both set,
  // each source fails one test: 2 passes 0x4 but fails 0x1000, and 1 does the reverse. Flags 0 and
  // 0x10 put no condition on the source.
  const Case cases[] = {{0x4, 0, false},    {0x4, 1, false},    {0x4, 2, true},    {0x4, 3, false},
                        {0x1000, 0, true},  {0x1000, 2, false}, {0x1000, 3, true}, {0x1004, 2, false},
                        {0x1004, 1, false}, {0, 2, true},       {0x10, 2, true}};
  for (const Case &c : cases) {
    m->window.ownerDrawFlags = c.flags;
    Dvar_SetIntByName("ui_netSource", c.netSource);
    EXPECT_EQ(Menu_IsVisible(&uiInfoArray, m), c.visible) << c.flags << " " << c.netSource;
  }
}

TEST_F(MenuRuntime, HiddenDuringScopeFlashAndUi) {
  menu_def_t *m = AddMenu("m");
  m->window.dynamicFlags[0] = WINDOW_VISIBLE;
  m->window.staticFlags = WINDOW_STATIC_HIDDEN_DURING_SCOPE | WINDOW_STATIC_HIDDEN_DURING_FLASH;
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, m));  // no client game: neither test is asked
  // Static so that the lambdas below can read them without a capture. They are assigned rather
  // than initialised, so a repeated run in the same process starts from the same values.
  static bool running, scope, flash;
  running = false;
  scope = flash = true;
  uiCGame.isRunning = [](int) { return running; };
  uiCGame.isScopeOverlayActive = [](int) { return scope; };
  uiCGame.isFlashbanged = [](int) { return flash; };
  // Scope and flash both report true here, but the menu stays visible because the client game is
  // not running.
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, m));
  running = true;
  EXPECT_FALSE(Menu_IsVisible(&uiInfoArray, m));
  scope = false;
  // The flash alone is enough to hide the menu. Either condition hides it, and both must be off
  // before it shows again.
  EXPECT_FALSE(Menu_IsVisible(&uiInfoArray, m));
  flash = false;
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, m));
  m->window.staticFlags = WINDOW_STATIC_HIDDEN_DURING_UI;
  clientUIActives[0].keyCatchers = KEYCATCH_UI;
  EXPECT_FALSE(Menu_IsVisible(&uiInfoArray, m));
  // Another key catcher bit does not hide the menu; the test is for the KEYCATCH_UI bit, not for a
  // nonzero value.
  clientUIActives[0].keyCatchers = 0x1;
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, m));
  // A visibility expression that nothing can evaluate yet hides.
  expression_entry_t entry{1, 0, {}};
  expression_entry_t *entries[] = {&entry};
  m->visibleExp = {1, entries};
  EXPECT_FALSE(Menu_IsVisible(&uiInfoArray, m));
  // The stub gives its answer through r and its success through the return value. It never reads
  // the expression, so the entry above needs no meaningful content.
  uiMenuServices.evaluateBool = [](ui_context_t *, const expression_statement_t *, bool *r) {
    *r = true;
    return true;
  };
  EXPECT_TRUE(Menu_IsVisible(&uiInfoArray, m));
}

TEST_F(MenuRuntime, FullScreenMenusCutThePaintBothWays) {
  menu_def_t *m1 = FilledMenu("m1", true, 0.1f);
  menu_def_t *m2 = FilledMenu("m2", false, 0.2f);
  menu_def_t *m3 = FilledMenu("m3", false, 0.3f);
  menu_def_t *m4 = FilledMenu("m4", true, 0.4f);
  for (menu_def_t *m : {m1, m2, m3, m4}) Menu_Open(&uiInfoArray, m);
  Menu_PaintAll(&uiInfoArray);
  // m1 and m4 are both full screen. Painting starts at the topmost full-screen menu, so m4 covers
  // all that lies below it.
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{Fill(0.4f)}));

  Menu_CloseAll(&uiInfoArray);
  // With m2 full screen in the middle, the paint drops m1 below it and keeps m3 above it, in stack
  // order.
  m2->fullscreen = 1;
  for (menu_def_t *m : {m1, m2, m3}) Menu_Open(&uiInfoArray, m);
  ClearDrawLog();
  Menu_PaintAll(&uiInfoArray);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{Fill(0.2f), Fill(0.3f)}));
  EXPECT_TRUE(Menu_AnyFullScreenOpen(&uiInfoArray));
}

TEST_F(MenuRuntime, MenusShownByNameArePaintedBeforeTheStack) {
  menu_def_t *top = FilledMenu("top", false, 0.5f);
  FilledMenu("hud", false, 0.6f);
  FilledMenu("hidden", false, 0.7f);
  Menu_Open(&uiInfoArray, top);
  ASSERT_TRUE(Menu_ShowByName(&uiInfoArray, "HUD"));
  Menu_PaintAll(&uiInfoArray);
  // hud comes first, so the open menu is drawn over it. The menu named hidden is loaded but never
  // shown and leaves no line.
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{Fill(0.6f), Fill(0.5f)}));
  ClearDrawLog();
  Menu_HideByName(&uiInfoArray, "hud");
  // The filter keeps out top, which is still open, and does not bring back hud, which was just
  // hidden. Nothing is left to paint.
  Dvar_SetStringByName("ui_showMenuOnly", "hud");
  Menu_PaintAll(&uiInfoArray);
  EXPECT_TRUE(DrawLines().empty());
  Dvar_SetStringByName("ui_showMenuOnly", "");
}

TEST_F(MenuRuntime, ItemSetFocusRules) {
  // front covers 0 to 200 on both axes and back covers 100 to 300, so they share 100 to 200. The
  // point 150,150 lies in both menus, while 250,250 lies in back alone. front is opened last and
  // holds the focus.
  menu_def_t *front = AddMenu("front", false, {0, 0, 200, 200, 0, 0});
  menu_def_t *back = AddMenu("back", false, {100, 100, 200, 200, 0, 0});
  item_def_t *other = AddItem(back, "other", ITEM_TYPE_BUTTON, {100, 100, 50, 50, 0, 0});
  item_def_t *button = AddItem(back, "button", ITEM_TYPE_BUTTON, {150, 150, 50, 50, 0, 0});
  item_def_t *text = AddItem(back, "text", ITEM_TYPE_TEXT, {150, 150, 50, 50, 0, 0});
  text->textRect[0] = {150, 150, 40, 12, 0, 0};
  Menu_Open(&uiInfoArray, back);
  Menu_Open(&uiInfoArray, front);
  other->window.dynamicFlags[0] |= WINDOW_HASFOCUS;

  // Rule 1: nothing, a decoration, an item without the visible bit.
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, nullptr, 0, 0));
  button->window.staticFlags = WINDOW_STATIC_DECORATION;
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, button, 250, 250));
  button->window.staticFlags = 0;
  button->window.dynamicFlags[0] = 0;
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, button, 250, 250));
  button->window.dynamicFlags[0] = WINDOW_VISIBLE;
  // Rule 2: already focused.
  UI_ClearScriptLog();
  // The item that already has focus is accepted before the overlap rule is reached: 120,120 lies
  // in the shared area, and the call still succeeds without running a script.
  EXPECT_TRUE(Item_SetFocus(&uiInfoArray, other, 120, 120));
  EXPECT_TRUE(Scripts().empty());
  // Rule 3: the focused menu keeps the overlap of the two menus.
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, button, 150, 150));
  EXPECT_TRUE(Focused(other->window));
  // Rule 4: disabled by its dvar test.
  Dvar_SetStringByName("ui_gate", "0");
  button->dvarTest = "ui_gate";
  // The item is enabled while ui_gate matches this value. At "0" the focus is refused, and at "1"
  // the same point is accepted below.
  button->enableDvar = "1";
  button->dvarFlags = ITEM_DVAR_ENABLE;
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, button, 250, 250));
  Dvar_SetStringByName("ui_gate", "1");
  // Rules 5 to 7 outside the overlap: the focus moves, the scripts run, the cursor item follows.
  UI_ClearScriptLog();
  EXPECT_TRUE(Item_SetFocus(&uiInfoArray, button, 250, 250));
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"back:leave other", "back:focus button"}));
  EXPECT_FALSE(Focused(other->window));
  // The cursor item is an index in the order the items were added: other is 0, button 1 and text
  // 2.
  EXPECT_EQ(back->cursorItem[0], 1);
  // Rule 6: a text item outside its text rectangle gives the focus back.
  UI_ClearScriptLog();
  EXPECT_FALSE(Item_SetFocus(&uiInfoArray, text, 250, 250));
  // The old item has already run its leave script when the text rectangle is tested, so giving the
  // focus back runs its focus script again. The text item logs nothing, and the cursor item stays
  // at 1.
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"back:leave button", "back:focus button"}));
  EXPECT_TRUE(Focused(button->window));
  EXPECT_EQ(back->cursorItem[0], 1);
  // Inside it (and inside the front menu, which now does not have focus once back is focused).
  Menu_Close(&uiInfoArray, front);
  UI_ClearScriptLog();
  // The text rectangle spans 150 to 190 across and 150 to 162 down, so 160,155 is inside. The
  // point also lies within front, which is why front is closed first.
  EXPECT_TRUE(Item_SetFocus(&uiInfoArray, text, 160, 155));
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"back:leave button", "back:focus text"}));
  EXPECT_EQ(back->cursorItem[0], 2);
}

TEST_F(MenuRuntime, FadeStepsClampAndFadeOutEndVisibility) {
  window_def_t w{};
  w.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_FADINGIN;
  float alpha = 0;
  struct Step {
    int time;
    float alpha;
    int nextTime;
    bool fadingIn;
  };
  // fadeCycle 10, fadeInAmount 0.3, fadeClamp 0.8.
  const Step in[] = {{0, 0, 0, true},      {1, 0.3f, 11, true},   {11, 0.3f, 11, true},
                     {12, 0.6f, 22, true}, {23, 0.8f, 33, false}, {40, 0.8f, 33, false}};
  for (const Step &s : in) {
    uiInfoArray.realTime = s.time;
    Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, 10);
    EXPECT_FLOAT_EQ(alpha, s.alpha) << s.time;
    EXPECT_EQ(w.nextTime, s.nextTime) << s.time;
    EXPECT_EQ((w.dynamicFlags[0] & WINDOW_FADINGIN) != 0, s.fadingIn) << s.time;
  }
  w.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_FADINGOUT;
  alpha = 0.5f;
  // nextTime is still 33 from the fade-in, so 34 is the first time that steps. It sets nextTime to
  // 44, which makes 45 the next one.
  uiInfoArray.realTime = 34;
  Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, 10);
  EXPECT_FLOAT_EQ(alpha, 0.25f);
  EXPECT_TRUE(w.dynamicFlags[0] & WINDOW_VISIBLE);
  uiInfoArray.realTime = 45;
  Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, 10);
  EXPECT_FLOAT_EQ(alpha, 0);
  // Reaching zero clears the visible bit together with the fade-out bit, so a window that has
  // faded out also counts as hidden.
  EXPECT_EQ(w.dynamicFlags[0], 0u);
}

// A menu file's fade cycle may be any int: the next step's time is held at the int's end, so a
// cycle past the clock's range steps once and then waits, rather than wrapping to every frame.
TEST_F(MenuRuntime, AFadeCyclePastTheClocksRangeStepsOnce) {
  window_def_t w{};
  w.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_FADINGIN;
  float alpha = 0;
  uiInfoArray.realTime = 1000;
  // 1000 + INT_MAX does not fit in an int. nextTime is held at INT_MAX, and no later time can be
  // strictly greater than that.
  Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, INT_MAX);
  EXPECT_FLOAT_EQ(alpha, 0.3f);
  EXPECT_EQ(w.nextTime, INT_MAX);
  uiInfoArray.realTime = 1001;
  Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, INT_MAX);
  EXPECT_FLOAT_EQ(alpha, 0.3f) << "the next step lies past the clock's end";
  // A negative cycle below the clock's range is held at the int's least: each later frame steps.
  w.nextTime = INT_MIN;
  // Ten past the least int is later than nextTime, so this call steps. Adding the cycle of INT_MIN
  // falls far below the int range and is held at INT_MIN, which leaves the next frame free to step
  // too.
  uiInfoArray.realTime = INT_MIN + 10;
  Window_FadeStep(&uiInfoArray, &w, &alpha, 0.25f, 0.3f, 0.8f, INT_MIN);
  EXPECT_FLOAT_EQ(alpha, 0.6f);
  EXPECT_EQ(w.nextTime, INT_MIN);
}

TEST_F(MenuRuntime, ItemPlacementWithBordersAndInheritedAlignment) {
  menu_def_t *m = AddMenu("m", false, {100, 50, 300, 200, 2, 1});
  item_def_t *inherits = AddItem(m, "inherits", ITEM_TYPE_BUTTON, {10, 20, 30, 40, 0, 0});
  item_def_t *own = AddItem(m, "own", ITEM_TYPE_BUTTON, {5, 6, 7, 8, 3, 0});
  inherits->textRect[0] = {1, 2, 3, 4, 0, 0};
  Menu_UpdatePosition(m);
  auto expectRect = [](const rect_def_t &r, rect_def_t e) {
    EXPECT_FLOAT_EQ(r.x, e.x);
    EXPECT_FLOAT_EQ(r.y, e.y);
    EXPECT_FLOAT_EQ(r.w, e.w);
    EXPECT_FLOAT_EQ(r.h, e.h);
    EXPECT_EQ(r.horzAlign, e.horzAlign);
    EXPECT_EQ(r.vertAlign, e.vertAlign);
  };
  // The position is the menu's plus the item's: 100 + 10 and 50 + 20. Size is unchanged. The
  // item's alignment is 0,0, so it takes the menu's 2,1.
  expectRect(inherits->window.rect, {110, 70, 30, 40, 2, 1});
  // A horizontal alignment of its own keeps the item's pair as it is. The zero vertical value is
  // not filled in from the menu, so the result is 3,0 and not 3,1.
  expectRect(own->window.rect, {105, 56, 7, 8, 3, 0});
  // An update clears the width and height of the text rectangle and keeps its corner.
  expectRect(inherits->textRect[0], {1, 2, 0, 0, 0, 0});
  m->window.border = WINDOW_BORDER_FULL;
  m->window.borderSize = 2;
  Menu_UpdatePosition(m);
  // The border size is added on both axes: 100 + 10 + 2 and 50 + 20 + 2. The second update starts
  // again from the item's own offset, so positions do not build up over repeated calls.
  expectRect(inherits->window.rect, {112, 72, 30, 40, 2, 1});
}

TEST_F(MenuRuntime, ASoundLoopFadesTheMenuVolumeWhenTheMenuOpens) {
  menu_def_t *m = AddMenu("m");
  m->soundLoop = "no_such_alias";
  Dvar_SetIntByName("dedicated", 1);
  // Sets another fade first, so that the 1 and 4 read back below come from opening the menu.
  SND_SetMasterFade(0.0f, 0.5f);
  Menu_Open(&uiInfoArray, m);
  EXPECT_EQ(UI_MenuSoundLog(), (std::vector<std::string>{"fade 1 4"}));
  // The fade reaches the sound system: target 1 at 4 per second.
  EXPECT_EQ(SND_MasterFadeTarget(), 1.0f);
  EXPECT_EQ(SND_MasterFadeRate(), 4.0f);
  Dvar_SetIntByName("dedicated", 0);
  // Painting plays it again; a missing alias is reported when asked for.
  Dvar_SetBoolByName("snd_reportSndAliasErrors", true);
  const std::string out = vkfixture::CaptureOutput([&] { Menu_Paint(&uiInfoArray, m); });
  Dvar_SetBoolByName("snd_reportSndAliasErrors", false);
  EXPECT_EQ(out, "Missing sound alias 'no_such_alias'\n");
  // The log was not cleared after the open, so the second entry is the one from painting.
  EXPECT_EQ(UI_MenuSoundLog(), (std::vector<std::string>{"fade 1 4", "fade 1 4"}));
}

TEST_F(MenuRuntime, LocalClientEntryPointsAndTheKeyCatchers) {
  menu_def_t *a = AddMenu("quickmessage");
  menu_def_t *b = AddMenu("ingame");
  clientUIActives[0].connectionState = 10;
  EXPECT_TRUE(UI_OpenQuickMessage(0));
  EXPECT_EQ(Stack(), (std::vector<std::string>{"quickmessage"}));
  EXPECT_EQ(UI_GetActiveScreen(), 7);
  EXPECT_EQ(clientUIActives[0].keyCatchers & KEYCATCH_UI, KEYCATCH_UI);
  EXPECT_EQ(clientUIActives[0].menuFlags, 1);
  EXPECT_FLOAT_EQ(uiInfoArray.cursorX, 639);
  // The quick-message menu has focus and the screen is 7: the in-game menu is refused.
  EXPECT_FALSE(UI_OpenInGameMenu(0, "ingame", false));
  UI_SetActiveScreen(9);
  EXPECT_TRUE(UI_OpenInGameMenu(0, "ingame", true));
  // The in-game menu replaces the stack instead of joining it: the quick-message menu is gone.
  EXPECT_EQ(Stack(), (std::vector<std::string>{"ingame"}));
  EXPECT_TRUE(UI_OpenInGameMenu(0, "INGAME", false));  // already focused
  EXPECT_TRUE(Menu_IsVisibleByName("ingame"));
  // Closing all undoes what opening set for the client: the stack, the active screen, the menu key
  // catcher and the menu flags all go back to empty or zero.
  UI_CloseAllMenus(0);
  EXPECT_TRUE(Stack().empty());
  EXPECT_EQ(UI_GetActiveScreen(), 0);
  EXPECT_EQ(clientUIActives[0].keyCatchers & KEYCATCH_UI, 0);
  EXPECT_EQ(clientUIActives[0].menuFlags, 0);
  EXPECT_FALSE(Menu_HasFocus(a) || Menu_HasFocus(b));
  clientUIActives[0].connectionState = 0;
  // The same call succeeded at connection state 10. At state 0 it is refused although the menu is
  // loaded.
  EXPECT_FALSE(UI_OpenQuickMessage(0));
}

TEST_F(MenuRuntime, MapRestartDismissesMenusOrReleasesTheKeys) {
  menu_def_t *a = AddMenu("a");
  menu_def_t *full = AddMenu("full", true);
  Menu_Open(&uiInfoArray, a);
  UI_DismissMenusOnMapRestart(0);
  EXPECT_TRUE(Stack().empty());  // a focused menu and no full-screen one: all close
  Menu_Open(&uiInfoArray, full);
  UI_DismissMenusOnMapRestart(0);
  EXPECT_EQ(Stack(), (std::vector<std::string>{"full"}));
  // Without a focused menu the menu key catcher goes, and the key capture with it.
  full->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
  clientUIActives[0].keyCatchers = KEYCATCH_UI | 0x1;
  clientUIActives[0].menuFlags = 1;
  UI_DismissMenusOnMapRestart(-1);
  // Client -1 is ignored, and the state of client 0 stays untouched.
  EXPECT_EQ(clientUIActives[0].keyCatchers, KEYCATCH_UI | 0x1);
  UI_DismissMenusOnMapRestart(0);
  // The menu's bit alone is removed. The other catcher, 0x1, survives, so the value must be masked
  // rather than set to zero.
  EXPECT_EQ(clientUIActives[0].keyCatchers, 0x1);
  EXPECT_EQ(clientUIActives[0].menuFlags, 0);
  EXPECT_EQ(Stack(), (std::vector<std::string>{"full"}));
}

TEST_F(MenuRuntime, ErrorPopupDvarsAreCleared) {
  Dvar_SetStringByName("com_errorMessage", "boom");
  // Starts as true, so the false read at the end shows that the clear changed it.
  Dvar_RegisterBool("com_isNotice", true, 0, "notice");
  UI_ClearErrorPopupDvars();
  for (const char *name : {"error_menu_info", "com_errorMessage", "com_errorTitle", "ui_onCloseArgs"}) {
    // Three of the four names are not set by this test. Looking each one up first tells a dvar
    // that is missing from one that exists and is empty, and stops the test at the first missing
    // name.
    ASSERT_TRUE(Dvar_FindVar(name)) << name;
    EXPECT_STREQ(Dvar_GetStringByName(name), "") << name;
  }
  EXPECT_FALSE(Dvar_GetBoolByName("com_isNotice"));
}
