// The menu file parser over menu texts held in memory: the value readers, every menu and item
// keyword, the type rules, the limits, the messages and the list files.
#include <cmath>
#include <functional>

#include "fixtures/drop_error.h"
#include "fixtures/menu_files.h"
#include "fixtures/print_capture.h"
#include "gfx/gfx_public.h"
#include "ui/menu_fixture.h"
#include "ui/ui_expr.h"
#include "ui/ui_parse.h"
#include "ui/ui_precomp.h"
#include "ui_text_files.h"

using namespace menutest;

namespace {

// Fixture for parser tests. Parse and ReadValue put a text into an in-memory file, run the parser
// over it and keep what was printed in printed_. Loaded menus hang off the one shared parse state,
// so a menu or item pointer is good only until the next Parse, ParseMenu, ParseItem or FreeLoaded.
// A test that needs two menus has to finish with the first before it parses the second.
class MenuParse : public MenuTest {
 protected:
  // The base fixture comes up first, then the hunk, then the parse state is emptied so that no
  // menu or global fade default from an earlier test is seen by this one.
  void SetUp() override {
    MenuTest::SetUp();
    Hunk_Init();
    UI_ClearMenuParseState();
  }
  // Runs in the reverse order of SetUp. FreeLoaded follows the menu pointers in the list, so it
  // has to run before the hunk is cleared and before the base fixture goes away.
  void TearDown() override {
    FreeLoaded();
    Hunk_Clear();
    MenuTest::TearDown();
  }

  // Releases the expressions of the menus the last load made (a load forgets the list before it).
  static void FreeLoaded() {
    // The list is a member of the shared parse state, not a copy. The loop needs its count and
    // pointers, so the state is cleared last; after that the list is empty and a second call, such
    // as the one in TearDown, has nothing to free.
    menu_list_t *list = &UI_MenuParseState()->list;
    for (int i = 0; i < list->menuCount; ++i) Menu_FreeMemory(list->menus[i]);
    UI_ClearMenuParseState();
  }

  // Parses `text` as the menu file "test.menu"; what was printed is in printed_.
  menu_list_t *Parse(const std::string &text) {
    // Empties the shared list first, so the count returned belongs to this text alone. The list
    // pointer can be taken after that and returned, since parsing fills the same list in place.
    FreeLoaded();
    menu_list_t *list = &UI_MenuParseState()->list;
    ui_test::MemoryFiles memory(ui_test::FileMap{{"test.menu", text}});
    PrintCapture capture;
    // The result is true even for texts whose menu is rejected. A rejected menu shows up as a
    // lower menuCount and a message, so tests look at those and not at this value.
    EXPECT_TRUE(UI_ParseMenuFile("test.menu", 0));
    printed_ = capture.Text();
    // The parser must have closed its source by now, also when it gave up in the middle of a menu.
    // An open one left behind by any text in these tests is caught here.
    EXPECT_EQ(0, Precomp_OpenSourceCount());
    return list;
  }

  // The first menu of `body` (inside a menudef with name m), or null.
  menu_def_t *ParseMenu(const std::string &body) {
    // The name comes first because a menu without one is rejected. The body may name the menu
    // again and the later name wins: "name MainMenu" is parsed as "menuDef { name m name MainMenu
    // }". The result is null when a keyword in the body made the menu fail.
    menu_list_t *list = Parse("menuDef { name m " + body + " }");
    return list->menuCount ? list->menus[0] : nullptr;
  }
  // Wraps the body in an itemDef inside the menu m and returns that menu's first item. An item
  // that fails takes its menu with it, so the result is null both for a rejected menu and for a
  // menu without items.
  item_def_t *ParseItem(const std::string &body) {
    menu_def_t *menu = ParseMenu("itemDef { " + body + " }");
    return menu && menu->itemCount ? menu->items[0] : nullptr;
  }

  // A value reader over `text` as its own source; the next token afterwards goes to rest_.
  template <typename F>
  bool ReadValue(const std::string &text, F read) {
    // Runs one reader directly on a source handle, without a menu around it. Reading one more
    // token afterwards shows exactly where the reader stopped, which is how the tests see that
    // optional values were left alone.
    ui_test::MemoryFiles memory(ui_test::FileMap{{"value.menu", text}});
    PrintCapture capture;
    const int handle = Precomp_LoadSourceHandle("value.menu", nullptr);
    EXPECT_NE(0, handle);
    const bool ok = read(handle);
    precomp_token_t token;
    // An empty rest_ means the reader used up the source, or that the next token was itself empty.
    rest_ = Precomp_ReadTokenHandle(handle, &token) ? token.text : "";
    Precomp_FreeSourceHandle(handle);
    printed_ = capture.Text();
    return ok;
  }

  // Looks in the text of the last Parse or ReadValue. Tests that hold a PrintCapture of their own
  // have to search that capture, because printed_ does not follow it.
  bool Printed(const std::string &text) const { return printed_.find(text) != std::string::npos; }

  // Overwritten by every Parse and ReadValue; copy it before the next call if both texts are
  // needed.
  std::string printed_;
  std::string rest_;
};

// Compares without a tolerance. That works because the colours in these tests are values such as
// 0.5 and 0.25, which a float holds exactly; a value like 0.1 would have to be written as a float
// literal on the expected side.
bool Color(const float *c, float r, float g, float b, float a) {
  return c[0] == r && c[1] == g && c[2] == b && c[3] == a;
}
// A null string counts as a mismatch, so a field the parser never set fails the check instead of
// crashing strcmp. The comparison keeps case.
bool Str(const char *s, const char *expected) { return s && !strcmp(s, expected); }

// Runs the same texts through the integer and the float reader, so one table shows both where they
// agree and where the integer reader drops the fraction.
TEST_F(MenuParse, IntegerAndFloatReaders) {
  struct Case {
    // On success message is null and i and f are the expected results. On failure message is a
    // format whose %s, where it has one, stands for the name of the reader.
    const char *text;
    bool ok;
    int i;
    float f;
    const char *message;
  };
  std::string deep;
  for (int i = 0; i < 18; ++i) deep += "( ";  // the first opens the expression at depth 0
  // The integer reader cuts towards zero, so 2.5 gives 2 and -2.5 gives -2, while ( 7 / 2 ) gives
  // 3 and 3.5. Multiplication binds tighter than subtraction: 640 - 2 * 20 is 640 - 40 = 600,
  // where plain left to right would give 12760. Inner brackets come first, so ( 1 + 2 ) * 3 is 9.
  // A comparison gives 1 when it holds.
  const Case cases[] = {
      {"5", true, 5, 5.0f, nullptr},
      {"-5", true, -5, -5.0f, nullptr},
      {"2.5", true, 2, 2.5f, nullptr},
      {"-2.5", true, -2, -2.5f, nullptr},
      {"( 640 - 2 * 20 )", true, 600, 600.0f, nullptr},
      {"( 7 / 2 )", true, 3, 3.5f, nullptr},
      {"( 1 < 2 )", true, 1, 1.0f, nullptr},
      {"( ( 1 + 2 ) * 3 )", true, 9, 9.0f, nullptr},
      {"x", false, 0, 0, "expected %s but found x"},
      {"- x", false, 0, 0, "expected %s but found x"},
      {"( 1 + x )", false, 0, 0, "expected operator but found x"},
      {"( 1 + )", false, 0, 0, "error evaluating expression"},
      {"( 1 + 2", false, 0, 0, "error evaluating expression"},
  };
  for (const Case &c : cases) {
    int i = 0;
    float f = 0;
    EXPECT_EQ(c.ok, ReadValue(c.text, [&](int h) { return PC_Int_Parse(h, &i); })) << c.text;
    // The float reader's call replaces printed_, so the integer reader's output is put aside
    // before it.
    const std::string intPrinted = printed_;
    EXPECT_EQ(c.ok, ReadValue(c.text, [&](int h) { return PC_Float_Parse(h, &f); })) << c.text;
    if (c.ok) {
      EXPECT_EQ(c.i, i) << c.text;
      EXPECT_FLOAT_EQ(c.f, f) << c.text;
      EXPECT_EQ("", printed_) << c.text;
    } else {
      // Some messages have no %s. The extra argument is then ignored by snprintf, so one call
      // serves both kinds.
      char intMessage[128], floatMessage[128];
      snprintf(intMessage, sizeof(intMessage), c.message, "integer");
      snprintf(floatMessage, sizeof(floatMessage), c.message, "float");
      EXPECT_NE(std::string::npos, intPrinted.find(intMessage)) << c.text << ": " << intPrinted;
      EXPECT_NE(std::string::npos, printed_.find(floatMessage)) << c.text << ": " << printed_;
      EXPECT_NE(std::string::npos, printed_.find("Menu load error: value.menu, line 1: ")) << printed_;
    }
  }
  int i;
  // One bracket opens the expression and 17 more nest inside it, which is past the depth limit.
  // The properly closed nest further down stays within the limit and must still give its value.
  EXPECT_FALSE(ReadValue(deep + "1", [&](int h) { return PC_Int_Parse(h, &i); }));
  EXPECT_TRUE(Printed("too much recursive macro expansion\n")) << printed_;
  EXPECT_TRUE(ReadValue("( ( ( ( ( ( ( ( ( ( ( ( ( ( ( ( 1 ) ) ) ) ) ) ) ) ) ) ) ) ) ) ) )",
                        [&](int h) { return PC_Int_Parse(h, &i); }));
  EXPECT_EQ(1, i);
}

// Covers the readers that take more than one token. What matters beside the values is where each
// reader stops, since the next keyword of a menu follows directly.
TEST_F(MenuParse, ColourRectangleStringAndScriptReaders) {
  float c[4];
  // Each component goes through the float rules, so ( 1 / 2 ) is one component worth 0.5. Exactly
  // four are taken and next is left for the caller.
  EXPECT_TRUE(ReadValue("1 0.5 -0.25 ( 1 / 2 ) next", [&](int h) { return PC_Color_Parse(h, c); }));
  EXPECT_TRUE(Color(c, 1, 0.5f, -0.25f, 0.5f));
  EXPECT_EQ("next", rest_);
  EXPECT_FALSE(ReadValue("1 0.5", [&](int h) { return PC_Color_Parse(h, c); }));

  rect_def_t r{};
  // The two alignments are optional and must stand on the same line as the rectangle. Here the
  // line ends after 40, so both become 0 and the word on the next line is not touched.
  EXPECT_TRUE(ReadValue("10 20 30 40\nnext", [&](int h) { return PC_Rect_Parse(h, &r); }));
  EXPECT_EQ(10, r.x);
  EXPECT_EQ(40, r.h);
  EXPECT_EQ(0, r.horzAlign);
  EXPECT_EQ("next", rest_);
  EXPECT_TRUE(ReadValue("10 20 30 40 1 2 next", [&](int h) { return PC_Rect_Parse(h, &r); }));
  EXPECT_EQ(1, r.horzAlign);
  EXPECT_EQ(2, r.vertAlign);
  EXPECT_EQ("next", rest_);
  // The 3 is on the line and is taken as horzAlign; the 4 is on the next line and stays unread. r
  // still holds vertAlign 2 from the call before, so the 0 shows that the reader writes the field
  // even when the value is left out.
  EXPECT_TRUE(ReadValue("10 20 30 40 3\n4", [&](int h) { return PC_Rect_Parse(h, &r); }));
  EXPECT_EQ(3, r.horzAlign);
  EXPECT_EQ(0, r.vertAlign);
  EXPECT_EQ("4", rest_);
  // A closing brace on the same line is not an alignment and has to stay in the source, or the
  // block around the rectangle would never see its end.
  EXPECT_TRUE(ReadValue("0 0 640 480 }", [&](int h) { return PC_Rect_Parse(h, &r); }));
  EXPECT_EQ("}", rest_);

  const char *s = nullptr;
  // A script is stored as its tokens in order, each followed by a space. A token of one character
  // is stored bare and others get quotes, so { a bc } becomes a "bc" with a trailing space.
  EXPECT_TRUE(ReadValue("{ a bc }", [&](int h) { return PC_Script_Parse(h, &s); }));
  EXPECT_STREQ("a \"bc\" ", s);
  // Quoted text with a space stays one token, the semicolon is stored bare as a single character,
  // and an empty string keeps its quotes so that it is still a token when the script is read
  // again.
  EXPECT_TRUE(ReadValue("{ play \"sound x\" ; close self ; \"\" }", [&](int h) { return PC_Script_Parse(h, &s); }));
  EXPECT_STREQ("\"play\" \"sound x\" ; \"close\" \"self\" ; \"\" ", s);
  // The opening brace is required, and so is the closing one: the next call runs into the end of
  // the text and fails too.
  EXPECT_FALSE(ReadValue("a }", [&](int h) { return PC_Script_Parse(h, &s); }));
  EXPECT_FALSE(ReadValue("{ a", [&](int h) { return PC_Script_Parse(h, &s); }));
  // 5120 characters fit: 1280 tokens of "ab" take 5 each with their quotes and space.
  std::string block = "{";
  // Each ab is stored with two quotes and a space, 5 characters, so the 1024 tokens made here give
  // 1024 * 5 = 5120, the longest script that is accepted.
  for (int n = 0; n < 1024; ++n) block += " ab";
  EXPECT_TRUE(ReadValue(block + " }", [&](int h) { return PC_Script_Parse(h, &s); }));
  EXPECT_EQ(5120u, strlen(s));
  // The bare x and its space would bring the script to 5122 characters, so the whole block is
  // refused and the message quotes how it begins.
  EXPECT_FALSE(ReadValue(block + " x }", [&](int h) { return PC_Script_Parse(h, &s); }));
  EXPECT_TRUE(Printed("action block too long that starts with: \"ab\" \"ab\" ")) << printed_.substr(0, 200);

  const char *a = nullptr, *b = nullptr;
  // The same word with and without quotes gives the same token text, so both reads must return one
  // address.
  EXPECT_TRUE(ReadValue("\"same\" same", [&](int h) { return PC_String_Parse(h, &a) && PC_String_Parse(h, &b); }));
  EXPECT_EQ(a, b);  // interned once
  EXPECT_EQ(String_Alloc(""), String_Alloc(""));
  // Null stays null instead of becoming an empty string, and strings that differ only in case are
  // kept apart.
  EXPECT_EQ(nullptr, String_Alloc(nullptr));
  EXPECT_NE(String_Alloc("Same"), String_Alloc("same"));
}

// One row for each keyword: keyword is the name expected in the parser's table, text is a menu
// body that uses it, and check looks for its effect in the parsed menu.
struct MenuKeywordCase {
  const char *keyword;
  const char *text;
  std::function<bool(const menu_def_t &)> check;
};

// Pins the keyword table against one example per row. Row k here is compared with row k of
// Menu_KeywordTable, so a new keyword needs its example at the same position.
TEST_F(MenuParse, EveryMenuKeyword) {
  // Some rows show more than a stored value. A menu name is turned to lower case, fullscreen 1
  // replaces the small rectangle given before it with 640 by 480, and ownerdrawFlag adds bits, so
  // 4 and then 1 give 5.
  const std::vector<MenuKeywordCase> cases = {
      {"name", "name MainMenu", [](const menu_def_t &m) { return Str(m.window.name, "mainmenu"); }},
      {"fullscreen", "rect 5 5 5 5 fullscreen 1",
       [](const menu_def_t &m) { return m.fullscreen == 1 && m.window.rect.w == 640 && m.window.rect.h == 480; }},
      {"rect", "rect 10 20 30 40 1 2",
       [](const menu_def_t &m) {
         return m.window.rect.x == 10 && m.window.rect.h == 40 && m.window.rect.horzAlign == 1 &&
                m.window.rect.vertAlign == 2;
       }},
      {"style", "style 3", [](const menu_def_t &m) { return m.window.style == 3; }},
      {"visible", "visible 1", [](const menu_def_t &m) { return (m.window.dynamicFlags[0] & WINDOW_VISIBLE) != 0; }},
      {"onOpen", "onOpen { open x }", [](const menu_def_t &m) { return Str(m.onOpen, "\"open\" x "); }},
      {"onFocus", "onFocus { f }", [](const menu_def_t &m) { return Str(m.onFocus, "f "); }},
      {"onClose", "onClose { c }", [](const menu_def_t &m) { return Str(m.onClose, "c "); }},
      {"onESC", "onESC { e }", [](const menu_def_t &m) { return Str(m.onESC, "e "); }},
      {"border", "border 1", [](const menu_def_t &m) { return m.window.border == 1; }},
      {"borderSize", "borderSize 2.5", [](const menu_def_t &m) { return m.window.borderSize == 2.5f; }},
      {"backcolor", "backcolor 0.5 0.25 0 1",
       [](const menu_def_t &m) { return Color(m.window.backColor, 0.5f, 0.25f, 0, 1); }},
      {"forecolor", "forecolor 0.5 0.25 0 1",
       [](const menu_def_t &m) {
         // A foreground colour also sets a dynamic flag beside the four components, and the check
         // wants both.
         return Color(m.window.foreColor, 0.5f, 0.25f, 0, 1) && (m.window.dynamicFlags[0] & 0x10000);
       }},
      {"bordercolor", "bordercolor 1 0 0 1", [](const menu_def_t &m) { return Color(m.window.borderColor, 1, 0, 0, 1); }},
      {"focuscolor", "focuscolor 0 1 0 1", [](const menu_def_t &m) { return Color(m.focusColor, 0, 1, 0, 1); }},
      {"disablecolor", "disablecolor 0 0 1 1", [](const menu_def_t &m) { return Color(m.disableColor, 0, 0, 1, 1); }},
      {"outlinecolor", "outlinecolor 1 1 0 1",
       [](const menu_def_t &m) { return Color(m.window.outlineColor, 1, 1, 0, 1); }},
      {"background", "background \"UI/Back\"",
       [](const menu_def_t &m) { return m.window.background == MenuTest::Material("ui/back"); }},
      {"ownerdraw", "ownerdraw 205", [](const menu_def_t &m) { return m.window.ownerDraw == 205; }},
      {"ownerdrawFlag", "ownerdrawFlag 4 ownerdrawFlag 1",
       [](const menu_def_t &m) { return m.window.ownerDrawFlags == 5; }},
      {"outOfBoundsClick", "outOfBoundsClick",
       [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 25)) != 0; }},
      {"soundLoop", "soundLoop \"music\"", [](const menu_def_t &m) { return Str(m.soundLoop, "music"); }},
      {"itemDef", "itemDef { name a } itemDef { name b }",
       [](const menu_def_t &m) {
         // Items keep the order of the text, and each one points back to the menu that holds it.
         return m.itemCount == 2 && Str(m.items[1]->window.name, "b") && m.items[0]->parent == &m;
       }},
      {"exp", "exp visible when ( 1 ) exp rect X ( 5 ) exp rect Y ( 6 )",
       [](const menu_def_t &m) {
         // exp visible also sets the visible flag, so the expression decides from then on. A
         // single number in brackets compiles to two entries.
         return m.visibleExp.numEntries == 2 && m.rectXExp.numEntries == 2 && m.rectYExp.numEntries == 2 &&
                (m.window.dynamicFlags[0] & WINDOW_VISIBLE);
       }},
      {"popup", "popup", [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 24)) != 0; }},
      {"fadeClamp", "fadeClamp 0.5", [](const menu_def_t &m) { return m.fadeClamp == 0.5f; }},
      {"fadeCycle", "fadeCycle 7", [](const menu_def_t &m) { return m.fadeCycle == 7; }},
      {"fadeAmount", "fadeAmount 0.25", [](const menu_def_t &m) { return m.fadeAmount == 0.25f; }},
      {"fadeInAmount", "fadeInAmount 0.75", [](const menu_def_t &m) { return m.fadeInAmount == 0.75f; }},
      {"execKey", "execKey \"a\" { x } execKey b { y }",
       [](const menu_def_t &m) {
         // A new key goes to the front of the list, so a followed by b leaves b first with a
         // behind it.
         return m.execKeys && m.execKeys->key == 'b' && Str(m.execKeys->action, "y ") && m.execKeys->next &&
                m.execKeys->next->key == 'a';
       }},
      {"execKeyInt", "execKeyInt 13 { go }",
       [](const menu_def_t &m) { return m.execKeys && m.execKeys->key == 13 && Str(m.execKeys->action, "\"go\" "); }},
      {"blurWorld", "blurWorld 2.5", [](const menu_def_t &m) { return m.blurRadius == 2.5f; }},
      {"legacySplitScreenScale", "legacySplitScreenScale",
       [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 26)) != 0; }},
      {"hiddenDuringScope", "hiddenDuringScope",
       [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 29)) != 0; }},
      {"hiddenDuringFlashbang", "hiddenDuringFlashbang",
       [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 28)) != 0; }},
      {"hiddenDuringUI", "hiddenDuringUI",
       [](const menu_def_t &m) { return (m.window.staticFlags & (1u << 30)) != 0; }},
      {"allowedBinding", "allowedBinding \"+attack\"",
       [](const menu_def_t &m) { return Str(m.allowedBinding, "+attack"); }},
  };
  // Stops the test when the sizes differ, because the loop uses one index for both tables and
  // would otherwise read past the end of the shorter one.
  ASSERT_EQ(static_cast<size_t>(MENU_KEYWORD_COUNT), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const MenuKeywordCase &c = cases[k];
    EXPECT_STREQ(Menu_KeywordTable()[k].name, c.keyword);
    // Every row gets a menu of its own, and parsing it frees the menu of the row before.
    const menu_def_t *menu = ParseMenu(c.text);
    ASSERT_NE(nullptr, menu) << c.keyword << "\n" << printed_;
    EXPECT_TRUE(c.check(*menu)) << c.keyword;
    EXPECT_EQ(std::string::npos, printed_.find("error")) << c.keyword << "\n" << printed_;
  }
  // A menu's defaults.
  const menu_def_t *menu = ParseMenu("");
  EXPECT_EQ(-1, menu->cursorItem[0]);
  EXPECT_EQ(1.0f, menu->window.borderSize);
  EXPECT_TRUE(Color(menu->window.foreColor, 1, 1, 1, 1));
}

// The item counterpart of MenuKeywordCase: text is the body of an itemDef and check sees the
// parsed item.
struct ItemKeywordCase {
  const char *keyword;
  const char *text;
  std::function<bool(const item_def_t &)> check;
};

TEST_F(MenuParse, EveryItemKeyword) {
  // The textfile row reads this file, and its contents become the text of the item with the line
  // break kept.
  vkfixture::WriteFile(box_.base + "/main_shared/ui/notes.txt", "Line one\nLine two");
  // What typeData holds depends on dataType. These two helpers give the pointer only when the type
  // fits and null otherwise, so a wrong type fails the check instead of being read as the wrong
  // structure.
  auto lb = [](const item_def_t &i) { return i.dataType == ITEM_TYPE_LISTBOX ? i.typeData.listBox : nullptr; };
  auto ef = [](const item_def_t &i) { return Item_IsEditFieldType(i.dataType) ? i.typeData.editField : nullptr; };
  // In the order of Item_KeywordTable. List box and edit field keywords write into data that the
  // type keyword creates, so their rows start with type 6 or type 4. origin shifts the rectangle
  // before it: 10 + 5 = 15 and 20 - 6 = 14. feeder and special write the same field, and ownerdraw
  // also sets the type to 8. Unlike a menu name, an item name keeps its case.
  const std::vector<ItemKeywordCase> cases = {
      {"name", "name Play", [](const item_def_t &i) { return Str(i.window.name, "Play"); }},
      {"text", "text \"@MENU_PLAY\"", [](const item_def_t &i) { return Str(i.text, "@MENU_PLAY"); }},
      {"textfile", "textfile \"ui/notes.txt\"", [](const item_def_t &i) { return Str(i.text, "Line one\nLine two"); }},
      {"textsavegame", "textsavegame",
       [](const item_def_t &i) { return (i.itemFlags & 1) && Str(i.text, "savegameinfo"); }},
      {"textcinematicsubtitle", "textcinematicsubtitle",
       [](const item_def_t &i) { return (i.itemFlags & 2) && Str(i.text, "cinematicsubtitle"); }},
      {"group", "group grp", [](const item_def_t &i) { return Str(i.window.group, "grp"); }},
      {"rect", "rect 1 2 3 4 2 1",
       [](const item_def_t &i) { return i.window.rectClient.w == 3 && i.window.rectClient.horzAlign == 2; }},
      {"origin", "rect 10 20 30 40 origin 5 -6",
       [](const item_def_t &i) { return i.window.rectClient.x == 15 && i.window.rectClient.y == 14; }},
      {"style", "style 1", [](const item_def_t &i) { return i.window.style == 1; }},
      {"decoration", "decoration", [](const item_def_t &i) { return (i.window.staticFlags & (1u << 20)) != 0; }},
      {"notselectable", "type 6 notselectable", [lb](const item_def_t &i) { return lb(i) && lb(i)->notselectable; }},
      {"noscrollbars", "type 6 noscrollbars", [lb](const item_def_t &i) { return lb(i) && lb(i)->noScrollBars; }},
      {"usepaging", "type 6 usepaging", [lb](const item_def_t &i) { return lb(i) && lb(i)->usePaging; }},
      {"autowrapped", "autowrapped", [](const item_def_t &i) { return (i.window.staticFlags & (1u << 23)) != 0; }},
      {"horizontalscroll", "horizontalscroll",
       [](const item_def_t &i) { return (i.window.staticFlags & (1u << 21)) != 0; }},
      {"type", "type 1", [](const item_def_t &i) { return i.type == 1 && i.dataType == 1 && !i.typeData.data; }},
      {"elementwidth", "type 6 elementwidth 12",
       [lb](const item_def_t &i) { return lb(i) && lb(i)->elementWidth == 12; }},
      {"elementheight", "type 6 elementheight 13",
       [lb](const item_def_t &i) { return lb(i) && lb(i)->elementHeight == 13; }},
      {"feeder", "feeder 4", [](const item_def_t &i) { return i.special == 4; }},
      {"elementtype", "type 6 elementtype 1", [lb](const item_def_t &i) { return lb(i) && lb(i)->elementStyle == 1; }},
      {"columns", "type 6 columns 2 0 10 5\n 10 20 6 1\n",
       [lb](const item_def_t &i) {
         // After the count come the rows: position, a second number, maxChars and an alignment
         // that may be left out. The first row, 0 10 5, ends with its line and gets alignment 0;
         // the second, 10 20 6 1, gets alignment 1.
         const listbox_def_t *b = lb(i);
         return b && b->numColumns == 2 && b->columnInfo[0].maxChars == 5 && b->columnInfo[0].alignment == 0 &&
                b->columnInfo[1].pos == 10 && b->columnInfo[1].alignment == 1;
       }},
      {"border", "border 2", [](const item_def_t &i) { return i.window.border == 2; }},
      {"bordersize", "bordersize 3", [](const item_def_t &i) { return i.window.borderSize == 3; }},
      {"visible", "visible 1", [](const item_def_t &i) { return (i.window.dynamicFlags[0] & WINDOW_VISIBLE) != 0; }},
      {"ownerdraw", "ownerdraw 7", [](const item_def_t &i) { return i.window.ownerDraw == 7 && i.type == 8; }},
      {"align", "align 1", [](const item_def_t &i) { return i.alignment == 1; }},
      {"textalign", "textalign 2", [](const item_def_t &i) { return i.textAlign == 2; }},
      {"textalignx", "textalignx 2.5", [](const item_def_t &i) { return i.textAlignX == 2.5f; }},
      {"textaligny", "textaligny -3", [](const item_def_t &i) { return i.textAlignY == -3; }},
      {"textscale", "textscale 0.25", [](const item_def_t &i) { return i.textScale == 0.25f; }},
      {"textstyle", "textstyle 3", [](const item_def_t &i) { return i.textStyle == 3; }},
      {"textfont", "textfont 2", [](const item_def_t &i) { return i.textFont == 2; }},
      {"backcolor", "backcolor 0 0 0 0.5", [](const item_def_t &i) { return Color(i.window.backColor, 0, 0, 0, 0.5f); }},
      {"forecolor", "forecolor 1 0 0 1",
       [](const item_def_t &i) { return Color(i.window.foreColor, 1, 0, 0, 1) && (i.window.dynamicFlags[0] & 0x10000); }},
      {"bordercolor", "bordercolor 0 1 0 1",
       [](const item_def_t &i) { return Color(i.window.borderColor, 0, 1, 0, 1); }},
      {"outlinecolor", "outlinecolor 0 0 1 1",
       [](const item_def_t &i) { return Color(i.window.outlineColor, 0, 0, 1, 1); }},
      {"background", "background white",
       [](const item_def_t &i) { return i.window.background == MenuTest::Material("white"); }},
      {"onFocus", "onFocus { a }", [](const item_def_t &i) { return Str(i.onFocus, "a "); }},
      {"leaveFocus", "leaveFocus { b }", [](const item_def_t &i) { return Str(i.leaveFocus, "b "); }},
      {"mouseEnter", "mouseEnter { c }", [](const item_def_t &i) { return Str(i.mouseEnter, "c "); }},
      {"mouseExit", "mouseExit { d }", [](const item_def_t &i) { return Str(i.mouseExit, "d "); }},
      {"mouseEnterText", "mouseEnterText { e }", [](const item_def_t &i) { return Str(i.mouseEnterText, "e "); }},
      {"mouseExitText", "mouseExitText { f }", [](const item_def_t &i) { return Str(i.mouseExitText, "f "); }},
      {"action", "action { play x }", [](const item_def_t &i) { return Str(i.action, "\"play\" x "); }},
      {"accept", "accept { g }", [](const item_def_t &i) { return Str(i.accept, "g "); }},
      {"special", "special 2.5", [](const item_def_t &i) { return i.special == 2.5f; }},
      {"dvar", "type 4 dvar ui_name",
       [ef](const item_def_t &i) { return Str(i.dvar, "ui_name") && ef(i) && ef(i)->minVal == -1 && ef(i)->defVal == -1; }},
      {"maxChars", "type 4 maxChars 10", [ef](const item_def_t &i) { return ef(i) && ef(i)->maxChars == 10; }},
      {"maxCharsGotoNext", "type 4 maxCharsGotoNext",
       [ef](const item_def_t &i) { return ef(i) && ef(i)->maxCharsGotoNext == 1; }},
      {"maxPaintChars", "type 4 maxPaintChars 12", [ef](const item_def_t &i) { return ef(i) && ef(i)->maxPaintChars == 12; }},
      {"focusSound", "focusSound \"no_such_alias\"", [](const item_def_t &i) { return i.focusSound == nullptr; }},
      {"dvarFloat", "type 10 dvarFloat ui_volume 0.5 0 1",
       [ef](const item_def_t &i) {
         // The values come in the order default, minimum, maximum. The plain dvar keyword has none
         // of them and leaves the default and the minimum at -1.
         return Str(i.dvar, "ui_volume") && ef(i) && ef(i)->defVal == 0.5f && ef(i)->minVal == 0 && ef(i)->maxVal == 1;
       }},
      {"dvarStrList", "type 12 dvarStrList { \"Low\" ; \"lo\" ; \"High\" , \"hi\" }",
       [](const item_def_t &i) {
         // Label and value alternate, and both the semicolon and the comma are skipped as
         // separators. strDef 1 marks values kept as strings in dvarStr.
         const multi_def_t *m = i.typeData.multi;
         return m && m->count == 2 && m->strDef == 1 && Str(m->dvarList[1], "High") && Str(m->dvarStr[1], "hi");
       }},
      {"dvarFloatList", "type 12 dvarFloatList { \"Off\" 0 \"Half\" 0.5 \"Neg\" -1 }",
       [](const item_def_t &i) {
         // The float list stores its numbers in dvarValue and has strDef 0. Negative numbers are
         // read as one value, so "Neg" is paired with -1.
         const multi_def_t *m = i.typeData.multi;
         return m && m->count == 3 && m->strDef == 0 && m->dvarValue[1] == 0.5f && m->dvarValue[2] == -1;
       }},
      {"dvarEnumList", "type 13 dvarEnumList ui_mode",
       [](const item_def_t &i) { return i.dataType == 13 && Str(i.typeData.enumDvarName, "ui_mode"); }},
      {"ownerdrawFlag", "ownerdrawFlag 2 ownerdrawFlag 8", [](const item_def_t &i) { return i.window.ownerDrawFlags == 10; }},
      {"enableDvar", "enableDvar { \"1\" }",
       [](const item_def_t &i) { return Str(i.enableDvar, "1 ") && i.dvarFlags == 1; }},
      {"dvarTest", "dvarTest ui_x", [](const item_def_t &i) { return Str(i.dvarTest, "ui_x"); }},
      {"disableDvar", "disableDvar { 0 }", [](const item_def_t &i) { return i.dvarFlags == 2; }},
      {"showDvar", "showDvar { 0 }", [](const item_def_t &i) { return i.dvarFlags == 4; }},
      {"hideDvar", "hideDvar { 0 }", [](const item_def_t &i) { return i.dvarFlags == 8; }},
      {"focusDvar", "focusDvar { 0 }", [](const item_def_t &i) { return i.dvarFlags == 16; }},
      {"doubleclick", "type 6 doubleclick { go }",
       [lb](const item_def_t &i) { return lb(i) && Str(lb(i)->doubleClick, "\"go\" "); }},
      {"execKey", "execKey \"q\" { x }", [](const item_def_t &i) { return i.execKeys && i.execKeys->key == 'q'; }},
      {"execKeyInt", "execKeyInt 200 { x }", [](const item_def_t &i) { return i.execKeys && i.execKeys->key == 200; }},
      {"exp",
       "exp visible ( 1 ) exp text ( \"a\" ) exp material ( \"m\" ) exp rect X ( 1 ) exp rect Y ( 2 ) "
       "exp rect W ( 3 ) exp rect H ( 4 ) exp forecolor A ( 0.5 )",
       [](const item_def_t &i) {
         // The word when may be left out after exp visible, as it is here. Each bracketed value
         // compiles to two entries, whether it is a number or a string.
         return (i.window.dynamicFlags[0] & WINDOW_VISIBLE) && i.visibleExp.numEntries == 2 &&
                i.textExp.numEntries == 2 && i.materialExp.numEntries == 2 && i.rectXExp.numEntries == 2 &&
                i.rectYExp.numEntries == 2 && i.rectWExp.numEntries == 2 && i.rectHExp.numEntries == 2 &&
                i.forecolorAExp.numEntries == 2;
       }},
      {"gamemsgwindowindex", "gamemsgwindowindex 3", [](const item_def_t &i) { return i.gameMsgWindowIndex == 3; }},
      {"gamemsgwindowmode", "gamemsgwindowmode 1", [](const item_def_t &i) { return i.gameMsgWindowMode == 1; }},
      {"selectBorder", "type 6 selectBorder 1 0 0 1",
       [lb](const item_def_t &i) { return lb(i) && Color(lb(i)->selectBorder, 1, 0, 0, 1); }},
      {"disablecolor", "type 6 disablecolor 0.5 0.5 0.5 1",
       [lb](const item_def_t &i) { return lb(i) && Color(lb(i)->disableColor, 0.5f, 0.5f, 0.5f, 1); }},
      {"focusColor", "type 6 focusColor 0 1 1 1",
       [lb](const item_def_t &i) { return lb(i) && Color(lb(i)->focusColor, 0, 1, 1, 1); }},
      {"selectIcon", "type 6 selectIcon \"Icon\"",
       [lb](const item_def_t &i) { return lb(i) && lb(i)->selectIcon == MenuTest::Material("icon"); }},
      {"backgroundItemListbox", "type 6 backgroundItemListbox \"row\"",
       [lb](const item_def_t &i) { return lb(i) && lb(i)->backgroundItemListbox == MenuTest::Material("row"); }},
      {"highlightTexture", "type 6 highlightTexture \"hl\"",
       [lb](const item_def_t &i) { return lb(i) && lb(i)->highlightTexture == MenuTest::Material("hl"); }},
      {"onListboxSelectionChange", "onListboxSelectionChange { sel }",
       [](const item_def_t &i) { return Str(i.onListboxSelectionChange, "\"sel\" "); }},
  };
  // The same guard as for the menu keywords: both tables are walked with one index, so their sizes
  // must agree first.
  ASSERT_EQ(static_cast<size_t>(ITEM_KEYWORD_COUNT), cases.size());
  for (size_t k = 0; k < cases.size(); ++k) {
    const ItemKeywordCase &c = cases[k];
    EXPECT_STREQ(Item_KeywordTable()[k].name, c.keyword);
    const item_def_t *item = ParseItem(c.text);
    ASSERT_NE(nullptr, item) << c.keyword << "\n" << printed_;
    EXPECT_TRUE(c.check(*item)) << c.keyword;
    EXPECT_EQ(std::string::npos, printed_.find("error")) << c.keyword << "\n" << printed_;
  }
  // An item's defaults.
  const item_def_t *item = ParseItem("");
  EXPECT_EQ(0.55f, item->textScale);
  EXPECT_EQ(1.0f, item->window.borderSize);
  EXPECT_TRUE(Color(item->window.foreColor, 1, 1, 1, 1));
}

// Looks every name up through the hash and expects the address of the very row it came from. Two
// names that share a bucket, or a name listed twice, would make one of them return a different
// row.
TEST_F(MenuParse, EveryKeywordAndCommandFindsItsOwnRow) {
  for (int k = 0; k < MENU_KEYWORD_COUNT; ++k) {
    const char *name = Menu_KeywordTable()[k].name;
    EXPECT_EQ(&Menu_KeywordTable()[k], Menu_FindKeyword(name)) << name;
    // Lookup ignores case, so menu files may spell keywords in any mix. The cast to unsigned char
    // is needed because toupper is undefined for negative values.
    std::string upper = name;
    for (char &c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(&Menu_KeywordTable()[k], Menu_FindKeyword(upper.c_str())) << name;
  }
  for (int k = 0; k < ITEM_KEYWORD_COUNT; ++k) {
    const char *name = Item_KeywordTable()[k].name;
    EXPECT_EQ(&Item_KeywordTable()[k], Item_FindKeyword(name)) << name;
  }
  // Script commands are identified by their index, with -1 for an unknown name, so the order of
  // the name list is part of what is checked.
  for (int k = 0; k < SCRIPT_COMMAND_COUNT; ++k)
    EXPECT_EQ(k, UI_FindScriptCommand(UI_ScriptCommandNames()[k])) << UI_ScriptCommandNames()[k];
  EXPECT_EQ(nullptr, Menu_FindKeyword("nosuchkeyword"));
  EXPECT_EQ(nullptr, Item_FindKeyword("nosuchkeyword"));
  EXPECT_EQ(-1, UI_FindScriptCommand("nosuchcommand"));
  EXPECT_STREQ("inviteToSquad", UI_ScriptCommandNames()[SCRIPT_COMMAND_COUNT - 1]);
  // The buckets as the hash gives them.
  EXPECT_EQ(((('a' * 128) >> 8) + 'a' * 128) & 127, Menu_KeywordBucket("A"));
  // Letters are lower-cased, multiplied by a weight that grows by one per position, and summed;
  // the sum shifted right by 8 is added and the low bits are kept, 7 for menus and 8 for items.
  // For ab: 97 * 3855 + 98 * 3856 = 751823, shifted 2936, together 754759, and the low 8 bits are
  // 71. For A in the menu table the result is 48.
  EXPECT_EQ(((('a' * 3855 + 'b' * 3856) >> 8) + 'a' * 3855 + 'b' * 3856) & 255, Item_KeywordBucket("ab"));
}

// The type keyword creates the data that later keywords write into, so the order of keywords
// inside an itemDef matters. These cases show what happens on a second type, on a missing type and
// on a wrong one.
TEST_F(MenuParse, TypeRulesAndTypeData) {
  // The second type changes only the type field and prints a warning. dataType stays with the list
  // box that was made first, so elementwidth still finds its data and the item is kept.
  item_def_t *item = ParseItem("type 6 type 4 elementwidth 5");
  ASSERT_NE(nullptr, item);
  EXPECT_TRUE(Printed("Attempting to change type from 6 to 4.\nMove the type definition higher up in the itemDef.\n"))
      << printed_;
  EXPECT_EQ(4, item->type);
  EXPECT_EQ(ITEM_TYPE_LISTBOX, item->dataType);
  EXPECT_EQ(0, item->cursorPos[0]);
  // List box keywords on another type fail the item, and with it the menu.
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { type 1 elementwidth 5 } }")->menuCount);
  EXPECT_TRUE(Printed("Menu Error: Expecting type: ITEM_TYPE_LISTBOX\n")) << printed_;
  EXPECT_TRUE(Printed("couldn't parse menu item keyword elementwidth")) << printed_;
  // A list box keyword before any type makes a text item with no list box.
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { notselectable } }")->menuCount);
  // What a lone type keyword should leave behind: an edit field with the given maxPaintChars, a
  // list box, a multi list, or nothing.
  struct TypeData {
    int type;
    int maxPaintChars;  // -1: no edit field
    bool listBox, multi;
  };
  // Types 4, 9, 16, 17 and 18 get an edit field with maxPaintChars 256; 0, 10, 11 and 14 get one
  // with 0. Type 6 gets a list box, 12 a multi list, and 1 and 19 get no data.
  const TypeData types[] = {{0, 0, false, false},   {1, -1, false, false}, {4, 256, false, false},
                            {6, -1, true, false},   {9, 256, false, false}, {10, 0, false, false},
                            {11, 0, false, false},  {12, -1, false, true},  {14, 0, false, false},
                            {16, 256, false, false}, {17, 256, false, false}, {18, 256, false, false},
                            {19, -1, false, false}};
  for (const TypeData &t : types) {
    item = ParseItem("type " + std::to_string(t.type));
    ASSERT_NE(nullptr, item) << t.type;
    EXPECT_EQ(t.type, item->dataType);
    // A value of 0 still means that an edit field must exist, so the test is for zero or more and
    // not for non-zero.
    if (t.maxPaintChars >= 0) {
      ASSERT_NE(nullptr, item->typeData.editField) << t.type;
      EXPECT_EQ(t.maxPaintChars, item->typeData.editField->maxPaintChars) << t.type;
    } else if (!t.listBox && !t.multi) {
      EXPECT_EQ(nullptr, item->typeData.data) << t.type;
    } else {
      EXPECT_NE(nullptr, item->typeData.data) << t.type;
    }
  }
  // An edit-field keyword on a button has nothing to write into.
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { type 1 maxChars 4 } }")->menuCount);
}

TEST_F(MenuParse, MultiListsHoldThirtyTwoPairs) {
  std::string pairs;
  // Builds "t0" 0 to "t31" 31. The numbers also read as strings, which lets the string list below
  // use the same text.
  for (int i = 0; i < 32; ++i) pairs += " \"t" + std::to_string(i) + "\" " + std::to_string(i);
  item_def_t *item = ParseItem("type 12 dvarFloatList {" + pairs + " }");
  ASSERT_NE(nullptr, item) << printed_;
  EXPECT_EQ(32, item->typeData.multi->count);
  EXPECT_EQ(31.0f, item->typeData.multi->dvarValue[31]);
  // The extra pair is the 33rd. The keyword fails instead of dropping the pair, and the item and
  // the menu are lost with it.
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { type 12 dvarStrList {" + pairs + " \"x\" \"y\" } } }")->menuCount);
  EXPECT_TRUE(Printed("couldn't parse menu item keyword dvarStrList")) << printed_;
  // The text ends inside the list, so the failure is reported as an end of file within the item.
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { type 12 dvarStrList { \"a\" ")->menuCount);
  EXPECT_TRUE(Printed("end of file inside menu item\n")) << printed_;
}

TEST_F(MenuParse, GameMessageWindowsOutsideTheFourFail) {
  // Index and mode share the range 0 to 3. The values just outside it fail the menu, and the line
  // after the loop checks that 0 and 3 themselves are accepted.
  for (const char *text : {"gamemsgwindowindex 4", "gamemsgwindowindex -1", "gamemsgwindowmode 4"}) {
    EXPECT_EQ(0, Parse(std::string("menuDef { name m itemDef { ") + text + " } }")->menuCount) << text;
    EXPECT_TRUE(Printed("is outside 0 to 3")) << printed_;
  }
  ASSERT_NE(nullptr, ParseItem("gamemsgwindowindex 0 gamemsgwindowmode 3"));
}

TEST_F(MenuParse, ItemsBeyond256AreNotRead) {
  std::string body;
  // Two items more than a menu holds. Each carries a name and a rectangle, keywords that a menu
  // knows as well, so that a block which is not skipped as a whole would be noticed on the menu.
  for (int i = 0; i < 258; ++i) body += "itemDef { name i" + std::to_string(i) + " rect 1 2 3 4 } ";
  menu_def_t *menu = ParseMenu(body + "style 2");
  ASSERT_NE(nullptr, menu) << printed_.substr(0, 500);
  EXPECT_EQ(256, menu->itemCount);
  EXPECT_STREQ("i255", menu->items[255]->window.name);
  // Had the words of the last two blocks been read as menu keywords, the menu would now be called
  // i257 and be 3 wide. style 2 comes after them and must still be read, so skipping ends at the
  // right brace.
  EXPECT_STREQ("m", menu->window.name);
  EXPECT_EQ(0, menu->window.rect.w);  // the skipped blocks' keywords stay off the menu
  EXPECT_EQ(2, menu->window.style);
}

// Checks two separate limits of 512: the menus in the parser's list, and the menus in a context
// that lists are added to.
TEST_F(MenuParse, MenusPerListAndPerContextStopAt512) {
  std::string text;
  for (int i = 0; i < 512; ++i) text += "menuDef { name m" + std::to_string(i) + " }\n";
  EXPECT_EQ(512, Parse(text)->menuCount);
  menu_list_t *list = &UI_MenuParseState()->list;
  ui_context_t *context = &uiInfoArray;
  // The context is global and may hold menus from earlier tests, so it is emptied to give the
  // whole list room.
  context->menuCount = 0;
  EXPECT_EQ("<none>", DropError([&] { UI_AddMenuList(context, list); }));
  EXPECT_EQ(512, context->menuCount);
  // The context is full, so adding the list again drops. The literal is split after \x14 because
  // the E that follows is a hex digit and would otherwise become part of the escape.
  EXPECT_EQ("\x15UI_AddMenu: \x14" "EXE_ERR_OUT_OF_MEMORY", DropError([&] { UI_AddMenuList(context, list); }));
  // A null list is accepted and adds nothing, even with the context full. The count then goes back
  // to 0 so that the global context does not keep menus that TearDown frees.
  UI_AddMenuList(context, nullptr);
  context->menuCount = 0;
  // Parsed without the Parse helper, which would empty the list first. The 512 menus are still
  // there, so the next menu has no room.
  ui_test::MemoryFiles memory(ui_test::FileMap{{"more.menu", "menuDef { name extra }"}});
  PrintCapture capture;
  EXPECT_EQ("\x15Menu_New: \x14" "EXE_ERR_OUT_OF_MEMORY", DropError([&] { UI_ParseMenuFile("more.menu", 0); }));
  // The drop leaves the parser in the middle of a file, and the source has to be closed all the
  // same.
  EXPECT_EQ(0, Precomp_OpenSourceCount());
}

TEST_F(MenuParse, ColumnsAboveSixteenReadSixteenRows) {
  std::string rows;
  // Every row starts on a new line with its own index as the position, so the last stored column
  // must be at 15.
  for (int i = 0; i < 17; ++i) rows += "\n" + std::to_string(i) + " 10 5";
  item_def_t *item = ParseItem("type 6 columns 17" + rows);
  ASSERT_NE(nullptr, item);
  EXPECT_EQ(16, item->typeData.listBox->numColumns);
  EXPECT_EQ(15, item->typeData.listBox->columnInfo[15].pos);
  // The 17th row is not read as a column. Its first number, 16, is then met as an item keyword,
  // which is reported but does not fail the item.
  EXPECT_TRUE(Printed("unknown menu item keyword 16")) << printed_;
}

// Goes through what the parser says about bad input and what it does next: an unknown keyword is
// skipped, while a known keyword with a bad value mostly costs the whole menu.
TEST_F(MenuParse, BlurVisibilityAndMessages) {
  EXPECT_EQ(0, Parse("menuDef { name m blurWorld -1 }")->menuCount);
  EXPECT_TRUE(Printed("blur must be >= 0; -1 is invalid")) << printed_;
  EXPECT_TRUE(Printed("couldn't parse menu keyword blurWorld")) << printed_;

  menu_def_t *hidden = ParseMenu("visible 0");
  // A plain 0 leaves both the flag and the expression unset, so the menu is simply hidden.
  EXPECT_EQ(0u, hidden->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_EQ(0, hidden->visibleExp.numEntries);
  menu_def_t *shown = ParseMenu("visible when ( 0 )");
  // With when, the flag is set whatever the expression says, and the expression gives the answer
  // later. Here ( 0 ) evaluates to false, so the flag alone does not mean that the menu shows.
  EXPECT_NE(0u, shown->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_EQ(2, shown->visibleExp.numEntries);
  expr_value_t value;
  ASSERT_TRUE(Expr_Evaluate(0, &shown->visibleExp, &value));
  EXPECT_FALSE(Expr_ValueToBool(value));
  // A statement that does not compile leaves the flag set and no expression.
  menu_def_t *broken = ParseMenu("visible when ( { )");
  ASSERT_NE(nullptr, broken) << printed_;
  EXPECT_NE(0u, broken->window.dynamicFlags[0] & WINDOW_VISIBLE);
  EXPECT_EQ(0, broken->visibleExp.numEntries);

  Parse("menuDef { name m\n wobble 3\n itemDef { shimmer } }\nbogus\nassetGlobalDef { fadeCycle 9 blink }");
  EXPECT_TRUE(Printed("Menu load error: test.menu, line 2: unknown menu keyword wobble\n")) << printed_;
  EXPECT_TRUE(Printed("Menu load error: test.menu, line 3: unknown menu item keyword shimmer\n")) << printed_;
  EXPECT_TRUE(Printed("Unknown token bogus in menu file.  Expected \"menudef\" or \"assetglobaldef\".\n")) << printed_;
  EXPECT_TRUE(Printed("Unknown token blink in assetGlobalDef.  Valid commands are 'fadeClamp', 'fadeCycle', "
                      "'fadeAmount', and 'fadeInAmount'\n"))
      << printed_;
  EXPECT_TRUE(Printed("\tLoading 'test.menu'...\n")) << printed_;
  EXPECT_EQ(1, UI_MenuParseState()->list.menuCount);
  EXPECT_EQ(9, UI_MenuParseState()->fadeCycle);

  EXPECT_EQ(0, Parse("menuDef { style 1 }")->menuCount);
  EXPECT_TRUE(Printed("menu has no name")) << printed_;
  EXPECT_EQ(0, Parse("menuDef { name m ")->menuCount);
  EXPECT_TRUE(Printed("end of file inside menu\n")) << printed_;
  // A failed menu stops the file.
  EXPECT_EQ(1, Parse("menuDef { name a } menuDef { name b rect x } menuDef { name c }")->menuCount);
  EXPECT_TRUE(Printed("expected float but found x")) << printed_;
  // The global defaults reach the menus after them; textalign checks its value.
  menu_def_t *menu = Parse("assetGlobalDef { fadeClamp 0.5 ; fadeAmount 0.25 fadeInAmount 0.125 }\n"
                           "menuDef { name m itemDef { textalign 19 } }")
                         ->menus[0];
  // The menu took these from the assetGlobalDef before it without any fade keyword of its own. The
  // semicolon in that block is skipped as a separator.
  EXPECT_EQ(0.5f, menu->fadeClamp);
  EXPECT_EQ(0.125f, menu->fadeInAmount);
  // An alignment outside the known values is reported but still stored, and the item and its menu
  // are kept.
  EXPECT_EQ(19, menu->items[0]->textAlign);
  EXPECT_TRUE(Printed("expected ITEM_ALIGN_* value\n")) << printed_;
  // The second binding is reported but wins: the field ends up as b.
  ParseMenu("allowedBinding a allowedBinding b");
  EXPECT_TRUE(Printed("Only one 'allowedBinding' is supported")) << printed_;
  EXPECT_STREQ("b", UI_MenuParseState()->list.menus[0]->allowedBinding);
  // The exp keyword's own messages.
  EXPECT_EQ(0, Parse("menuDef { name m exp visible")->menuCount);
  EXPECT_TRUE(Printed("ERROR: line ended early after \"visible\"\n")) << printed_;
  EXPECT_EQ(0, Parse("menuDef { name m exp rect")->menuCount);
  EXPECT_TRUE(Printed("ERROR: line ended early after \"exp rect\"\n")) << printed_;
  EXPECT_EQ(0, Parse("menuDef { name m itemDef { exp forecolor")->menuCount);
  EXPECT_TRUE(Printed("ERROR: line ended early after \"exp forecolor\"\n")) << printed_;
  struct ExpCase {
    const char *text;
    const char *message;
  };
  // In all of these the keyword fails and the menu is lost. That includes a text expression that
  // does not compile, unlike the broken visible when statement above, which keeps its menu.
  const ExpCase expCases[] = {
      {"exp visible if ( 1 )", "ERROR: Expected 'when' after \"visible\" but found \"if\"\n"},
      {"exp rect Z ( 1 )", "ERROR: Expected 'X' or 'Y' after \"exp rect\" but found \"Z\"\n"},
      {"itemDef { exp rect Q ( 1 ) }", "ERROR: Expected 'X', 'Y', 'W', or 'H' after \"exp rect\" but found \"Q\"\n"},
      {"itemDef { exp forecolor R ( 1 ) }", "ERROR: Expected 'A' after \"exp forecolor\" but found \"R\"\n"},
      {"itemDef { exp text ( { ) }", "ERROR: Unknown token '{'\n"},
  };
  for (const ExpCase &c : expCases) {
    EXPECT_EQ(0, Parse(std::string("menuDef { name m ") + c.text + " }")->menuCount) << c.text;
    EXPECT_TRUE(Printed(c.message)) << c.text << "\n" << printed_;
  }
  // A file that is not there.
  {
    // With no files in memory the parse call itself returns false, the one case here where it
    // does. The local capture is searched because printed_ is not filled on this path.
    ui_test::MemoryFiles none(ui_test::FileMap{});
    PrintCapture capture;
    EXPECT_FALSE(UI_ParseMenuFile("missing.menu", 0));
    EXPECT_NE(std::string::npos, capture.Text().find("Couldn't find menu file 'missing.menu'\n"));
  }
}

TEST_F(MenuParse, MenuFilesSeeThePcDefine) {
  // The body starts and ends with a line break so that each directive stands at the start of its
  // own line.
  menu_def_t *menu = ParseMenu("\n#ifdef PC\nstyle 4\n#else\nstyle 5\n#endif\n");
  ASSERT_NE(nullptr, menu);
  EXPECT_EQ(4, menu->window.style);
  // Items are placed from the menu's position once it is read.
  menu = ParseMenu("rect 100 50 200 200 itemDef { rect 10 20 30 40 }");
  // The rectangle of an item is relative to its menu: 100 + 10 = 110 across and 50 + 20 = 70 down.
  EXPECT_EQ(110, menu->items[0]->window.rect.x);
  EXPECT_EQ(70, menu->items[0]->window.rect.y);
}

// For the loaders that take a file name and read from the game folder. Files are written to disk
// here, and each test holds its own PrintCapture since the Parse helper is not used.
class MenuLists : public MenuParse {
 protected:
  // A loose file of the shared game folder (the main folder takes loose files only in archives).
  void Write(const std::string &name, const std::string &text) {
    vkfixture::WriteFile(box_.base + "/main_shared/" + name, text);
  }
};

TEST_F(MenuLists, LoadMenusReadsLoadmenuBlocks) {
  // The list has a comment line, outer braces, file names with and without quotes, a word that is
  // not loadmenu and a second block. The unknown word must not stop the second block from being
  // read.
  Write("ui_mp/list.txt", "// menus\n{\n loadmenu { \"ui_mp/a.menu\" ui_mp/b.menu }\n other\n loadmenu { \"ui_mp/c.menu\" }\n}\n");
  Write("ui_mp/a.menu", "menuDef { name a }");
  Write("ui_mp/b.menu", "menuDef { name b } menuDef { name b2 }");
  // The name of this menu comes from a macro in the included file, so both the include and the
  // expansion have to work for menu c to be found.
  Write("ui_mp/c.menu", "#include \"ui_mp/inc.h\"\nmenuDef { name C_NAME }");
  Write("ui_mp/inc.h", "#define C_NAME c\n");
  PrintCapture capture;
  menu_list_t *list = UI_LoadMenus("ui_mp/list.txt", 0);
  // Menus follow the order of the files in the list and of the blocks in each file: a, b, b2, c.
  ASSERT_EQ(4, list->menuCount) << capture.Text();
  EXPECT_STREQ("ui_mp/list.txt", list->name);
  EXPECT_STREQ("a", list->menus[0]->window.name);
  EXPECT_STREQ("b2", list->menus[2]->window.name);
  EXPECT_STREQ("c", list->menus[3]->window.name);
  uiInfoArray.menuCount = 0;
  UI_AddMenuList(&uiInfoArray, list);
  EXPECT_EQ(4, uiInfoArray.menuCount);
  // The same address is expected back, so the context refers to the menus of the list and does not
  // copy them.
  EXPECT_EQ(list->menus[3], Menu_FindByName(&uiInfoArray, "c"));
}

TEST_F(MenuLists, MissingListsAndTheDefaultMenu) {
  PrintCapture capture;
  // The missing list falls back to the default menu, which is missing as well, and only that
  // drops. The literal is split after \x15 because the d that follows is a hex digit and would be
  // read into the escape.
  EXPECT_EQ("\x15" "default.menu file not found. This is a default menu that you should have.\n",
            DropError([&] { UI_LoadMenus("ui_mp/none.txt", 0); }));
  EXPECT_NE(std::string::npos, capture.Text().find("^3WARNING: menu file not found: ui_mp/none.txt\n"));
  EXPECT_EQ("\x15" "default.menu file not found. This is a default menu that you should have.\n",
            DropError([&] { UI_LoadMenu("ui_mp/none.menu", 0); }));
  // With the default in place both loaders return it as the only menu. The second call also gives
  // a count of 1, so a load starts a new list and does not add to the one before.
  Write("ui/default.menu", "menuDef { name default_menu fullscreen 1 }");
  menu_list_t *list = UI_LoadMenus("ui_mp/none.txt", 0);
  ASSERT_EQ(1, list->menuCount);
  EXPECT_STREQ("default_menu", list->menus[0]->window.name);
  list = UI_LoadMenu("ui_mp/none.menu", 0);
  ASSERT_EQ(1, list->menuCount);
  EXPECT_NE(std::string::npos, capture.Text().find("WARNING: menu file not found: ui_mp/none.menu\n"));
  Write("ui_mp/one.menu", "menuDef { name one }");
  EXPECT_STREQ("one", UI_LoadMenu("ui_mp/one.menu", 0)->menus[0]->window.name);
}

TEST_F(MenuLists, ListFilesOf32768BytesAreRefused) {
  std::string text = "loadmenu { \"ui_mp/a.menu\" }\n";
  Write("ui_mp/a.menu", "menuDef { name a }");
  // Spaces pad the file to exactly 32767 bytes, the largest size allowed, and the block at its
  // start still loads. One byte more drops with both numbers in the message.
  Write("ui_mp/fits.txt", text + std::string(32767 - text.size(), ' '));
  PrintCapture capture;
  EXPECT_EQ(1, UI_LoadMenus("ui_mp/fits.txt", 0)->menuCount);
  Write("ui_mp/big.txt", text + std::string(32768 - text.size(), ' '));
  EXPECT_EQ("\x15^1menu file too large: ui_mp/big.txt is 32768, max allowed is 32767",
            DropError([&] { UI_LoadMenus("ui_mp/big.txt", 0); }));
}

TEST_F(MenuLists, MaterialAliasFiles) {
  PrintCapture capture;
  UI_LoadMaterialAliases("");
  // A missing alias file is only warned about, so loading goes on without aliases.
  UI_LoadMaterialAliases("maps/mp/none.csv");
  EXPECT_NE(std::string::npos, capture.Text().find("WARNING: Could not find 'maps/mp/none.csv'.\n"));
  // Key and value may be parted by a comma or by spaces, lines may end in either style, and an
  // empty line is skipped. Lookups put a $ before the key, and Compass_Map is found in lower case.
  Write("maps/mp/mp_demo.csv", "Compass_Map,compass_demo\nhud_icon   icon_demo\r\n\n");
  UI_LoadMaterialAliases("maps/mp/mp_demo.csv");
  EXPECT_EQ(MenuTest::Material("compass_demo"), Material_FindAlias("$compass_map"));
  EXPECT_EQ(MenuTest::Material("icon_demo"), Material_FindAlias("$hud_icon"));
  // The key is cut without a message: the $ and 62 of the 70 letters remain, 63 characters in all.
  const std::string longKey(70, 'k');
  Write("maps/mp/long.csv", longKey + ",m\n");
  UI_LoadMaterialAliases("maps/mp/long.csv");
  EXPECT_EQ(MenuTest::Material("m"), Material_FindAlias(("$" + longKey.substr(0, 62)).c_str()));
  // A key with no value after it drops, naming the key and the file.
  Write("maps/mp/bad.csv", "lonely\n");
  EXPECT_EQ("key 'lonely' missing value in 'maps/mp/bad.csv'\n",
            DropError([&] { UI_LoadMaterialAliases("maps/mp/bad.csv"); }));
  // 255 characters is the limit for a key in the file. Shorter keys that are too long for an alias
  // are cut, as above, but one of 256 drops.
  const std::string hugeKey(256, 'h');
  Write("maps/mp/huge.csv", hugeKey + ",m\n");
  EXPECT_EQ("key '" + hugeKey + "' is 256 > 255 characters long",
            DropError([&] { UI_LoadMaterialAliases("maps/mp/huge.csv"); }));
}

TEST_F(MenuLists, TheProjectsListsLoad) {
  // The project's content as the game folder holds it.
  for (const char *name : {"ui/default.menu", "ui_mp/menus.txt", "ui_mp/patch_menus.txt", "ui_mp/main.menu",
                           "ui_mp/item_types.menu", "ui_mp/options.menu", "ui_mp/popups.menu",
                           "ui_mp/scoreboard.menu", "ui_mp/mods.menu", "ui_mp/profiles.menu", "ui_mp/menudefinition.h",
                           "ui_mp/joinserver.menu", "ui_mp/createserver.menu"})
    Write(name, vkfixture::ReadSourceFile(std::string("content/main/") + name));
  PrintCapture capture;
  menu_list_t *list = UI_LoadMenus("ui_mp/menus.txt", 0);
  const std::string printed = capture.Text();
  // Leaving out the first letter makes the search match both error and Error.
  EXPECT_EQ(std::string::npos, printed.find("rror")) << printed;
  ASSERT_GE(list->menuCount, 2) << printed;
  bool hasMain = false, hasScoreboard = false, hasEndOfGame = false;
  for (int m = 0; m < list->menuCount; ++m) {
    hasMain |= !strcmp(list->menus[m]->window.name, "main");
    // The client game opens it by name for the scores key and the intermission.
    hasScoreboard |= !strcmp(list->menus[m]->window.name, "scoreboard");
    // And the end-of-game screen at the intermission.
    hasEndOfGame |= !strcmp(list->menus[m]->window.name, "endofgame");
  }
  EXPECT_TRUE(hasMain);
  EXPECT_TRUE(hasScoreboard);
  EXPECT_TRUE(hasEndOfGame);
  // Indexed by the type number of the parsed items, so every item in these menus has to have a
  // type from 0 to 21. The menus together must use each of the 22 at least once.
  bool types[22] = {};
  for (int m = 0; m < list->menuCount; ++m)
    for (int i = 0; i < list->menus[m]->itemCount; ++i) types[list->menus[m]->items[i]->type] = true;
  for (int t = 0; t < 22; ++t) EXPECT_TRUE(types[t]) << "item type " << t;
  // Loading forgets the previous list without freeing its expressions, so they are released before
  // each new load.
  FreeLoaded();
  menu_list_t *patch = UI_LoadMenus("ui_mp/patch_menus.txt", 0);
  EXPECT_GE(patch->menuCount, 1);
  FreeLoaded();
  // The name does not exist, so this loads the project's own default menu, copied to the folder at
  // the start.
  menu_list_t *fallback = UI_LoadMenus("ui_mp/none.txt", 0);
  ASSERT_EQ(1, fallback->menuCount);
  EXPECT_STREQ("default_menu", fallback->menus[0]->window.name);
  // Every item type the fixture menu builds parses too.
  Write("ui_mp/fixture.menu", vkfixture::EveryItemTypeMenu("fixture"));
  FreeLoaded();
  EXPECT_EQ(1, UI_LoadMenu("ui_mp/fixture.menu", 0)->menuCount);
}

}  // namespace
