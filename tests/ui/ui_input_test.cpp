// Menu input: key routing, edit fields of every type, sliders, yes/no, multi and enumeration
// stepping, binding items, the binding display text, focus movement and out-of-bounds clicks.
#include <cstring>
#include <memory>

#include "ui/ui_frame_fixture.h"

using namespace menutest;

namespace {
constexpr int CHAR = K_CHAR_FLAG;
constexpr int ENTER = K_ENTER, ESCAPE = K_ESCAPE, TAB = K_TAB, BACKSPACE = K_BACKSPACE, LEFT = K_LEFTARROW,
              RIGHT = K_RIGHTARROW, PGUP = K_PGUP, PGDN = K_PGDN;
// The engine's key list names no first mouse button or wheel.
constexpr int MOUSE1 = 200, MOUSE2 = K_MOUSE2, MWHEELUP = 206, DEL = K_DEL, HOME = K_HOME, END = K_END;

class UiInput : public UiFrameTest {
 protected:
  void SetUp() override {
    UiFrameTest::SetUp();
    menu_ = AddMenu("options", true);
    Menu_Open(&uiInfoArray, menu_);
    clientUIActives[0].keyCatchers = KEYCATCH_UI;
  }
  void Key(int key, bool down = true) { Menu_HandleKey(&uiInfoArray, menu_, key, down); }
  void Type(const char *text) {
    for (const char *c = text; *c; ++c) Key(static_cast<unsigned char>(*c) | CHAR);
  }
  item_def_t *Field(const char *name, int type, const char *dvar, const char *value, float y = 10) {
    item_def_t *item = AddItem(menu_, name, type, {10, y, 200, 20, 0, 0});
    item->dvar = Intern(dvar);
    Dvar_RegisterString(dvar, "", 0, "test");
    Dvar_SetStringByName(dvar, value);
    return item;
  }
  static std::string Text(const char *dvar) { return Dvar_GetVariantStringByName(dvar); }
  menu_def_t *menu_ = nullptr;
};
}  // namespace

TEST_F(UiInput, EditFieldTypesTakeTheirCharacters) {
  struct edit_case_t {
    int type;
    const char *start;
    const char *typed;
    const char *result;
    bool stillEditing;
  };
  const edit_case_t cases[] = {
      {ITEM_TYPE_EDITFIELD, "ab", "c^@d", "abcd", true},
      {ITEM_TYPE_NUMERICFIELD, "12", "3", "123", true},
      // A letter ends editing of a numeric field without a change.
      {ITEM_TYPE_NUMERICFIELD, "12", "a", "12", false},
      {ITEM_TYPE_DECIMALFIELD, "1", ",5", "1.5", true},
      {ITEM_TYPE_DECIMALFIELD, "1", "x", "1", false},
      {ITEM_TYPE_UPREDITFIELD, "A", "bc", "ABC", true},
      {ITEM_TYPE_VALIDFILEFIELD, "f", "/:x", "fx", true},
  };
  for (const edit_case_t &c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + c.typed);
    UI_ResetInputState();
    item_def_t *item = Field("f", c.type, "ui_edit", c.start);
    menu_->itemCount = 1;
    menu_->items[0] = item;
    item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
    Key(ENTER);
    ASSERT_TRUE(UI_IsEditingField());
    // ENTER starts with the cursor at 0 in overstrike: move to the end and insert.
    Key(END);
    uiClient.setOverstrike(0, false);
    Type(c.typed);
    EXPECT_EQ(Text("ui_edit"), c.result);
    EXPECT_EQ(UI_IsEditingField(), c.stillEditing);
  }
}

TEST_F(UiInput, EditingKeysMoveDeleteAndEndOnEnter) {
  item_def_t *item = Field("name", ITEM_TYPE_EDITFIELD, "ui_name", "ab^1cd");
  item->accept = "setdvar ui_accepted 1";
  Item_TextField_BeginEdit(0, item);
  EXPECT_EQ(item->cursorPos[0], 6);
  EXPECT_TRUE(uiClient.overstrike(0));
  Key(LEFT);  // over "d"
  Key(LEFT);  // over "c"
  Key(LEFT);  // over the colour code as one step
  EXPECT_EQ(item->cursorPos[0], 2);
  Key(HOME);
  Key(DEL);
  EXPECT_EQ(Text("ui_name"), "b^1cd");
  Key(8 | CHAR);  // nothing before the cursor
  EXPECT_EQ(Text("ui_name"), "b^1cd");
  Key(RIGHT);
  Key(8 | CHAR);
  EXPECT_EQ(Text("ui_name"), "^1cd");
  Key(ENTER);
  EXPECT_FALSE(UI_IsEditingField());
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_accepted"), "1");
  // Escape ends editing too; key-ups change nothing.
  Item_TextField_BeginEdit(0, item);
  Key(ESCAPE, false);
  EXPECT_TRUE(UI_IsEditingField());
  Key(ESCAPE);
  EXPECT_FALSE(UI_IsEditingField());
}

TEST_F(UiInput, FullFieldInOverstrikeMovesToTheNextFieldUnwritten) {
  item_def_t *first = Field("first", ITEM_TYPE_EDITFIELD, "ui_first", "abc", 10);
  item_def_t *second = Field("second", ITEM_TYPE_EDITFIELD, "ui_second", "", 40);
  first->typeData.editField->maxChars = 3;
  first->typeData.editField->maxCharsGotoNext = 1;
  first->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Item_TextField_BeginEdit(0, first);
  Type("d");
  EXPECT_EQ(Text("ui_first"), "abc");
  EXPECT_TRUE(Focused(second->window));
  EXPECT_EQ(UI_EditItem(), second);
  Type("xy");
  EXPECT_EQ(Text("ui_second"), "xy");
  // In insert mode a full field takes nothing more.
  UI_ResetInputState();
  Item_TextField_BeginEdit(0, first);
  uiClient.setOverstrike(0, false);
  Type("z");
  EXPECT_EQ(Text("ui_first"), "abc");
  EXPECT_EQ(UI_EditItem(), first);
}

TEST_F(UiInput, ClickingAnotherPlaceEndsEditingAndRoutesTheClick) {
  item_def_t *field = Field("name", ITEM_TYPE_EDITFIELD, "ui_name", "abc", 10);
  item_def_t *button = AddItem(menu_, "button", ITEM_TYPE_BUTTON, {10, 100, 100, 20, 0, 0});
  button->action = "setdvar ui_clicked 1";
  Item_TextField_BeginEdit(0, field);
  MoveCursor(20, 110);
  Key(MOUSE1);
  EXPECT_FALSE(UI_IsEditingField());
  EXPECT_TRUE(Focused(button->window));
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_clicked"), "1");
}

TEST_F(UiInput, SlidersStepByFivePercentAndFollowTheCursorAcross84Pixels) {
  item_def_t *slider = AddItem(menu_, "volume", ITEM_TYPE_SLIDER, {100, 100, 200, 20, 0, 0});
  slider->dvar = "ui_volume";
  Dvar_RegisterFloat("ui_volume", 0.5f, 0, 10, 0, "test");
  slider->typeData.editField->minVal = 0;
  slider->typeData.editField->maxVal = 2;
  slider->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Dvar_SetFloatByName("ui_volume", 1.0f);
  Key(RIGHT);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 1.1f);
  Key(PGUP);
  Key(PGUP);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 0.9f);
  Dvar_SetFloatByName("ui_volume", 1.98f);
  Key(RIGHT);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 2.0f);
  // The bar starts at 200 pixels; its span is 6 to 90 pixels past that.
  MoveCursor(124, 105);  // 248 pixels: 42 of 84
  Key(MOUSE1);
  Key(MOUSE1, false);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 1.0f);
  MoveCursor(160, 105);  // past the end
  Key(MOUSE1);
  Key(MOUSE1, false);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 2.0f);
  MoveCursor(101, 105);  // 202 pixels: d = -4, clamped to 0
  Key(MOUSE1);
  Key(MOUSE1, false);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_volume"), 0.0f);
}

TEST_F(UiInput, SliderThumbDragFollowsTheCursorEachFrame) {
  item_def_t *slider = AddItem(menu_, "volume", ITEM_TYPE_SLIDER, {100, 100, 200, 20, 0, 0});
  slider->dvar = "ui_drag";
  Dvar_RegisterFloat("ui_drag", 0, 0, 10, 0, "test");
  slider->typeData.editField->maxVal = 1;
  MoveCursor(103, 105);  // over the thumb at the left end
  EXPECT_TRUE(Focused(slider->window));
  Key(MOUSE1);
  MoveCursor(124, 105);
  UI_RunCaptures(&uiInfoArray);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_drag"), 0.5f);
  Key(MOUSE1, false);  // the release ends the drag
  MoveCursor(140, 105);
  UI_RunCaptures(&uiInfoArray);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("ui_drag"), 0.5f);
}

TEST_F(UiInput, YesNoMultiAndEnumerationStep) {
  item_def_t *yesno = Field("yesno", ITEM_TYPE_YESNO, "ui_yes", "0", 10);
  yesno->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Key(ENTER);
  EXPECT_EQ(Text("ui_yes"), "1");
  Key(' ');
  EXPECT_EQ(Text("ui_yes"), "1");
  Key(LEFT);
  EXPECT_EQ(Text("ui_yes"), "0");

  menu_->itemCount = 0;
  item_def_t *multi = Field("multi", ITEM_TYPE_MULTI, "ui_mode", "war", 10);
  multi_def_t choices{};
  choices.count = 3;
  choices.strDef = 1;
  const char *texts[] = {"dm", "war", "sd"};
  for (int i = 0; i < 3; ++i) choices.dvarList[i] = choices.dvarStr[i] = texts[i];
  multi->typeData.multi = &choices;
  multi->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Key(RIGHT);
  EXPECT_EQ(Text("ui_mode"), "sd");
  Key(RIGHT);
  EXPECT_EQ(Text("ui_mode"), "dm");
  Key(PGUP);
  EXPECT_EQ(Text("ui_mode"), "sd");
  // Float lists write "%g"; an unknown value counts as the first entry.
  multi_def_t numbers{};
  numbers.count = 2;
  numbers.dvarValue[0] = 0.5f;
  numbers.dvarValue[1] = 2;
  multi->typeData.multi = &numbers;
  Dvar_SetStringByName("ui_mode", "7");
  Key(PGDN);
  EXPECT_EQ(Text("ui_mode"), "2");

  menu_->itemCount = 0;
  static const char *values[] = {"low", "medium", "high", nullptr};
  Dvar_RegisterEnum("ui_qualityList", values, 0, 0, "test");
  item_def_t *choice = Field("enum", ITEM_TYPE_DVARENUM, "ui_quality", "2", 10);
  choice->typeData.enumDvarName = "ui_qualityList";
  choice->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  Key(RIGHT);
  EXPECT_EQ(Text("ui_quality"), "0");
  Key(MOUSE2);  // outside the item: not accepted
  EXPECT_EQ(Text("ui_quality"), "0");
  Key(LEFT);
  EXPECT_EQ(Text("ui_quality"), "2");
}

// A later "type" in a menu file changes the type an item takes keys as but keeps the data it was
// given first: a key reads the data only as the kind it was made, never a multi list from an edit
// field's few bytes nor an edit field from a dvar name's. The item then steps nothing.
TEST_F(UiInput, ItemsRetypedAfterTheirDataTakeKeysAsHavingNone) {
  // Each of its own size on the heap, so a read past one is a read past its block.
  auto field = std::make_unique<editfield_def_t>();
  field->minVal = 0;
  field->maxVal = 100;
  auto multi = std::make_unique<multi_def_t>();
  const char *const choices[] = {"Low", "High"};
  for (int i = 0; i < 2; ++i) multi->dvarList[i] = multi->dvarStr[i] = choices[i];
  multi->count = 2;
  multi->strDef = 1;
  std::unique_ptr<char[]> enumName(new char[9]);
  memcpy(enumName.get(), "ui_modes", 9);
  struct Case {
    int takesKeysAs, madeAs;
    void *data;
  } cases[] = {
      {ITEM_TYPE_MULTI, ITEM_TYPE_EDITFIELD, field.get()},    {ITEM_TYPE_MULTI, ITEM_TYPE_DVARENUM, enumName.get()},
      {ITEM_TYPE_DVARENUM, ITEM_TYPE_EDITFIELD, field.get()}, {ITEM_TYPE_SLIDER, ITEM_TYPE_MULTI, multi.get()},
      {ITEM_TYPE_SLIDER, ITEM_TYPE_DVARENUM, enumName.get()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.takesKeysAs << " made as " << c.madeAs);
    menu_->itemCount = 0;
    item_def_t *item = Field("retyped", c.takesKeysAs, "ui_retyped", "50", 10);
    item->dataType = c.madeAs;
    item->typeData.data = c.data;
    item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
    for (const int key : {RIGHT, LEFT, PGDN}) Key(key);
    EXPECT_EQ(Text("ui_retyped"), "50");
  }
}

TEST_F(UiInput, BindingItemsCaptureReplaceAndUnbind) {
  item_def_t *bind = AddItem(menu_, "forward", ITEM_TYPE_BIND, {10, 10, 200, 20, 0, 0});
  bind->dvar = "+forward";
  bind->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  dvar_modifiedFlags &= ~DVAR_ARCHIVE;
  Key(ENTER);
  EXPECT_TRUE(UI_IsWaitingForKey());
  // While waiting every key goes to the binding: characters and "`" are ignored.
  Key('x' | CHAR);
  Key('`');
  EXPECT_TRUE(UI_IsWaitingForKey());
  Key('w');
  EXPECT_FALSE(UI_IsWaitingForKey());
  EXPECT_EQ(bindings_[std::make_pair('w', 0)], "+forward");
  EXPECT_TRUE(dvar_modifiedFlags & DVAR_ARCHIVE);
  Key(ENTER);
  Key('i');
  EXPECT_EQ(bindings_.size(), 2u);
  // Two keys bound: both are replaced by the pressed one.
  Key(ENTER);
  Key('k');
  EXPECT_EQ(bindings_.size(), 1u);
  EXPECT_EQ(bindings_[std::make_pair('k', 0)], "+forward");
  // ESCAPE changes nothing; BACKSPACE unbinds.
  Key(ENTER);
  Key(ESCAPE);
  EXPECT_FALSE(UI_IsWaitingForKey());
  EXPECT_EQ(bindings_.size(), 1u);
  Key(ENTER);
  Key('j');
  Key(ENTER);
  Key(BACKSPACE);
  EXPECT_TRUE(bindings_.empty());
  // The second slot is the type with the second binding.
  bind->type = ITEM_TYPE_BIND2;
  Key(ENTER);
  Key('q');
  EXPECT_EQ(bindings_[std::make_pair('q', 1)], "+forward");
}

TEST_F(UiInput, BindingDisplayTextNamesTheKeys) {
  char text[256];
  EXPECT_EQ(UI_GetBindingDisplayText(text, "+attack", 0, false), 0);
  EXPECT_STREQ(text, "KEY_UNBOUND");
  bindings_[std::make_pair('a', 0)] = "+attack";
  EXPECT_EQ(UI_GetBindingDisplayText(text, "+attack", 0, false), 1);
  EXPECT_STREQ(text, "A");
  bindings_[std::make_pair('b', 0)] = "+attack";
  EXPECT_EQ(UI_GetBindingDisplayText(text, "+attack", 0, false), 2);
  EXPECT_STREQ(text, "A KEY_OR B");
  EXPECT_EQ(UI_GetBindingDisplayText(text, "+attack", 0, true), 0);
}

TEST_F(UiInput, RoutingEdgeCases) {
  item_def_t *a = AddItem(menu_, "a", ITEM_TYPE_BUTTON, {10, 10, 100, 20, 0, 0});
  item_def_t *b = AddItem(menu_, "b", ITEM_TYPE_BUTTON, {10, 40, 100, 20, 0, 0});
  a->action = "setdvar ui_action a";
  // TAB walks the items with wrap.
  Key(TAB);
  EXPECT_TRUE(Focused(b->window));
  Key(TAB);
  EXPECT_TRUE(Focused(a->window));
  Key(ENTER);
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_action"), "a");
  // The wheel is for list boxes only.
  Key(MWHEELUP);
  EXPECT_TRUE(Focused(a->window));
  // Key scripts: the menu's first, then the focused items'.
  exec_key_t itemKey{'z', "setdvar ui_keyed item", nullptr};
  a->execKeys = &itemKey;
  Key('z');
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_keyed"), "item");
  exec_key_t menuKey{'z', "setdvar ui_keyed menu", nullptr};
  menu_->execKeys = &menuKey;
  Key('z');
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_keyed"), "menu");
  EXPECT_TRUE(UI_MenuAcceptsKey('z'));
  EXPECT_FALSE(UI_MenuAcceptsKey('y'));
  menu_->execKeys = nullptr;
  // ESCAPE runs the menu's onESC.
  menu_->onESC = "setdvar ui_escaped 1";
  Key(ESCAPE);
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_escaped"), "1");
  // With no item taking focus, TAB leaves cursorItem unchanged and gives nothing.
  a->window.dynamicFlags[0] = 0;
  b->window.dynamicFlags[0] = 0;
  menu_->cursorItem[0] = 1;
  EXPECT_EQ(Menu_SetNextCursorItem(&uiInfoArray, menu_, true), nullptr);
  EXPECT_EQ(menu_->cursorItem[0], 1);
  EXPECT_EQ(Menu_SetPrevCursorItem(&uiInfoArray, menu_), nullptr);
  EXPECT_EQ(menu_->cursorItem[0], 1);
}

TEST_F(UiInput, AllowedBindingRunsTheKeysBindingAtOnce) {
  static int ran;
  ran = 0;
  static cmd_function_s record;
  if (!Cmd_FindCommand("togglescores_test")) Cmd_AddCommand("togglescores_test", [] { ++ran; }, &record);
  menu_->allowedBinding = "togglescores_test";
  bindings_[std::make_pair(TAB, 0)] = "togglescores_test";
  item_def_t *a = AddItem(menu_, "a", ITEM_TYPE_BUTTON, {10, 10, 100, 20, 0, 0});
  Key(TAB);
  EXPECT_EQ(ran, 1);
  EXPECT_FALSE(Focused(a->window));
}

TEST_F(UiInput, OutOfBoundsClickClosesAPopupAndHandsTheKeysBack) {
  Menu_Close(&uiInfoArray, menu_);
  menu_def_t *popup = AddMenu("popup", false, {200, 200, 100, 100, 0, 0});
  popup->window.staticFlags |= WINDOW_STATIC_OUT_OF_BOUNDS_CLICK;
  popup->onClose = "setdvar ui_closed 1";
  AddItem(popup, "inside", ITEM_TYPE_BUTTON, {0, 0, 50, 20, 0, 0});
  Menu_Open(&uiInfoArray, popup);
  MoveCursor(10, 10);
  Menu_HandleKey(&uiInfoArray, popup, MOUSE1, true);
  EXPECT_FALSE(popup->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_closed"), "1");
  EXPECT_FALSE(clientUIActives[0].keyCatchers & KEYCATCH_UI);
  EXPECT_EQ(released_, 1);
}

TEST_F(UiInput, OutOfBoundsClickReachesTheMenuUnderTheCursor) {
  Menu_Close(&uiInfoArray, menu_);
  menu_def_t *under = AddMenu("under", false, {0, 0, 100, 100, 0, 0});
  item_def_t *button = AddItem(under, "button", ITEM_TYPE_BUTTON, {10, 10, 50, 20, 0, 0});
  button->action = "setdvar ui_under 1";
  menu_def_t *top = AddMenu("top", false, {300, 300, 100, 100, 0, 0});
  Menu_Open(&uiInfoArray, under);
  Menu_Open(&uiInfoArray, top);
  EXPECT_FALSE(Menu_HasFocus(under));
  uiInfoArray.cursorX = 20;
  uiInfoArray.cursorY = 15;
  Menu_HandleKey(&uiInfoArray, top, MOUSE1, true);
  EXPECT_TRUE(Menu_HasFocus(under));
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_under"), "1");
  EXPECT_TRUE(clientUIActives[0].keyCatchers & KEYCATCH_UI);
}

TEST_F(UiInput, MouseMoveEntersLeavesAndFocuses) {
  item_def_t *a = AddItem(menu_, "a", ITEM_TYPE_BUTTON, {10, 10, 100, 20, 0, 0});
  a->mouseEnter = "setdvar ui_over entered";
  a->mouseExit = "setdvar ui_over left";
  MoveCursor(20, 20);
  EXPECT_TRUE(Focused(a->window));
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_over"), "entered");
  MoveCursor(300, 300);
  EXPECT_STREQ(Dvar_GetVariantStringByName("ui_over"), "left");
  EXPECT_FALSE(a->window.dynamicFlags[0] & WINDOW_HASFOCUS);
}

// With ui_ignoreMousePos set, the next-field walk starts from ui_prevTextEntryBox, which may hold any
// index, and leaves the menu's cursor there: stepping back from a cursor past the items read past
// the item list, and stepping on from the int's greatest overflowed.
TEST_F(UiInput, FocusStepsFromACursorPastTheItemsStayInTheList) {
  item_def_t *items[3];
  for (int i = 0; i < 3; ++i)
    items[i] = AddItem(menu_, ("i" + std::to_string(i)).c_str(), ITEM_TYPE_BUTTON,
                       {10, 10 + 30.0f * static_cast<float>(i), 100, 20, 0, 0});
  const struct {
    int entryBox;
    bool wrap;
    bool backwards;
    int focused;
  } cases[] = {
      {1000, true, true, 2},
      {2147483647, false, true, 2},
      {2147483647, false, false, 2},  // the int's greatest is 1 past a multiple of 3
      {1000, true, false, 2},         // 1000 is 1 past one too
      {3, true, true, 2},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.entryBox) + (c.backwards ? " back" : " on"));
    Dvar_SetBoolByName("ui_ignoreMousePos", true);
    Dvar_SetIntByName("ui_prevTextEntryBox", c.entryBox);
    EXPECT_EQ(Menu_SetNextCursorItem(&uiInfoArray, menu_, c.wrap), nullptr);
    EXPECT_EQ(menu_->cursorItem[0], c.entryBox);
    Dvar_SetBoolByName("ui_ignoreMousePos", false);
    item_def_t *focused =
        c.backwards ? Menu_SetPrevCursorItem(&uiInfoArray, menu_) : Menu_SetNextCursorItem(&uiInfoArray, menu_, true);
    EXPECT_EQ(focused, items[c.focused]);
    EXPECT_EQ(menu_->cursorItem[0], c.focused);
  }
}
