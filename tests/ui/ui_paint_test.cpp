// Menu painting: windows, item texts and their colours, the type-specific paints and the debug
// outlines, compared command by command (the view has two pixels per virtual unit).
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>

#include "fixtures/drop_error.h"
#include "ui/menu_fixture.h"

using namespace menutest;

namespace {
class MenuPaint : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    menu_ = AddMenu("m");
    Menu_Open(&uiInfoArray, menu_);
    UI_ClearScriptLog();
  }
  // Paints one item as the menu paint does (placed first).
  void PaintItem(item_def_t *item) {
    Menu_UpdatePosition(menu_);
    Item_Paint(&uiInfoArray, item);
  }
  std::vector<std::string> PaintedLines(item_def_t *item) {
    ClearDrawLog();
    PaintItem(item);
    return DrawLines();
  }
  menu_def_t *menu_ = nullptr;
};

void ExpectColor(const float *c, std::initializer_list<float> e, const char *why) {
  int i = 0;
  for (float v : e) EXPECT_NEAR(c[i++], v, 1e-5) << why << " component " << i - 1;
}
}  // namespace

TEST_F(MenuPaint, YesNoItemsShowTheTranslatedYesOrNoOnEveryPaint) {
  item_def_t *item = AddItem(menu_, "yn", ITEM_TYPE_YESNO, {10, 20, 100, 20, 0, 0});
  item->text = "stale";
  item->dvar = "ui_yes";
  Dvar_SetStringByName("ui_yes", "1");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'Yes' extrabig 20 40 2 2 1 1 1 1 0"}));
  EXPECT_STREQ(item->text, "Yes");
  Dvar_SetStringByName("ui_yes", "0");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'No' extrabig 20 40 2 2 1 1 1 1 0"}));
  item->dvar = nullptr;
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'No' extrabig 20 40 2 2 1 1 1 1 0"}));
}

TEST_F(MenuPaint, AFocusedItemWhoseHideDvarTurnsTrueLosesFocusInThatFrame) {
  item_def_t *hidden = AddItem(menu_, "i0", ITEM_TYPE_BUTTON, {0, 0, 100, 20, 0, 0});
  hidden->text = "A";
  hidden->dvarFlags = ITEM_DVAR_HIDE;
  hidden->enableDvar = "1";
  hidden->dvarTest = "ui_hide";
  item_def_t *next = AddItem(menu_, "i1", ITEM_TYPE_BUTTON, {0, 30, 100, 20, 0, 0});
  next->text = "B";
  hidden->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  menu_->cursorItem[0] = 0;
  Dvar_SetStringByName("ui_hide", "0");
  ClearDrawLog();
  Menu_Paint(&uiInfoArray, menu_);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"text 'A' extrabig 0 0 2 2 0.9 0.45 0 0.9 0",
                                                   "text 'B' extrabig 0 60 2 2 1 1 1 1 0"}));
  Dvar_SetStringByName("ui_hide", "1");
  ClearDrawLog();
  Menu_Paint(&uiInfoArray, menu_);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"text 'B' extrabig 0 60 2 2 0.9 0.45 0 0.9 0"}));
  EXPECT_FALSE(Focused(hidden->window));
  EXPECT_TRUE(Focused(next->window));
  EXPECT_EQ(menu_->cursorItem[0], 1);
  EXPECT_EQ(Scripts(), (std::vector<std::string>{"m:leave i0", "m:focus i1"}));
}

TEST_F(MenuPaint, StyleFiveDrawsOnlyTheMaterialItsDvarNames) {
  item_def_t *item = AddItem(menu_, "pic", ITEM_TYPE_BUTTON, {10, 20, 100, 20, 0, 0});
  item->text = "never shown";
  item->window.style = WINDOW_STYLE_DVAR_SHADER;
  item->dvar = "ui_pic";
  Dvar_SetStringByName("ui_pic", "Menu_Map_Preview");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"pic menu_map_preview 20 40 200 40 0 0 1 1 1 1 1 1"}));
  Dvar_SetStringByName("ui_pic", "other");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"pic other 20 40 200 40 0 0 1 1 1 1 1 1"}));
}

TEST_F(MenuPaint, WindowStylesAndBorders) {
  Dvar_SetFloatByName("ui_borderLowLightScale", 0.5f);
  const std::string top = "20 40 200 4", bottom = "20 136 200 4", left = "20 40 4 100", right = "216 40 4 100";
  const std::string bc = " 0 0 0 0 0.8 0.6 0.4 1", low = " 0 0 0 0 0.4 0.3 0.2 1";
  struct Case {
    int style, border;
    bool background, foreColorSet;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {0, 0, true, false, {}},
      {1, 0, false, false, {"pic white 20 40 200 100 0 0 0 0 0.2 0.3 0.4 1"}},
      {1, 0, true, false, {"pic bg 20 40 200 100 0 0 1 1 0.2 0.3 0.4 1"}},
      {2, 0, true, false, {}},
      {3, 0, true, false, {"pic bg 20 40 200 100 0 0 1 1 1 1 1 1"}},
      {3, 0, true, true, {"pic bg 20 40 200 100 0 0 1 1 0.5 0.5 0.5 0.5"}},
      {4, 0, true, false, {}},
      {5, 0, false, false, {}},
      {6, 0, true, false, {"pic bg 20 40 0 100 0 0 0 1 1 1 1 1"}},
      {0,
       1,
       false,
       false,
       {"pic white " + top + bc, "pic white " + bottom + bc, "pic white " + left + bc, "pic white " + right + bc}},
      {0, 2, false, false, {"pic white " + top + bc, "pic white " + bottom + bc}},
      {0, 3, false, false, {"pic white " + left + bc, "pic white " + right + bc}},
      {0, 4, false, false, {}},
      {0,
       5,
       false,
       false,
       {"pic white " + top + bc, "pic white " + left + bc, "pic white " + bottom + low, "pic white " + right + low}},
      {0,
       6,
       false,
       false,
       {"pic white " + top + low, "pic white " + left + low, "pic white " + bottom + bc, "pic white " + right + bc}},
      // With a border the fill is inset by the border size (and one more on the far sides).
      {1,
       2,
       false,
       false,
       {"pic white 24 44 194 94 0 0 0 0 0.2 0.3 0.4 1", "pic white " + top + bc, "pic white " + bottom + bc}},
  };
  for (const Case &c : cases) {
    window_def_t w{};
    w.rect = {10, 20, 100, 50, 0, 0};
    w.style = c.style;
    w.border = c.border;
    w.borderSize = 2;
    const float back[4] = {0.2f, 0.3f, 0.4f, 1}, fore[4] = {0.5f, 0.5f, 0.5f, 0.5f}, border[4] = {0.8f, 0.6f, 0.4f, 1};
    memcpy(w.backColor, back, sizeof(back));
    memcpy(w.foreColor, fore, sizeof(fore));
    memcpy(w.borderColor, border, sizeof(border));
    if (c.background) w.background = Material("bg");
    if (c.foreColorSet) w.dynamicFlags[0] |= WINDOW_FORECOLORSET;
    ClearDrawLog();
    Window_Paint(&uiInfoArray, &w, 0, 0, 1, 0);
    EXPECT_EQ(DrawLines(), c.lines) << "style " << c.style << " border " << c.border;
  }
}

TEST_F(MenuPaint, TextExtentsForEveryAlignment) {
  item_def_t *item = AddItem(menu_, "t", ITEM_TYPE_TEXT, {100, 50, 200, 40, 0, 0});
  item->textAlignX = 5;
  item->textAlignY = 3;
  Menu_UpdatePosition(menu_);
  // "abcd" is 32 wide and the line 24 high at scale 0.5.
  const float xs[] = {5, 89, 173}, ys[] = {3, 27, 35, 43};
  for (int horz = 0; horz < 3; ++horz)
    for (int vert = 0; vert < 4; ++vert) {
      item->textAlign = horz | (vert << 2);
      item->textRect[0] = {};
      Item_SetTextExtents(0, item, "abcd");
      const rect_def_t &t = item->textRect[0];
      EXPECT_FLOAT_EQ(t.x, 100 + xs[horz]) << item->textAlign;
      EXPECT_FLOAT_EQ(t.y, 50 + ys[vert]) << item->textAlign;
      EXPECT_FLOAT_EQ(t.w, 32);
      EXPECT_FLOAT_EQ(t.h, 24);
    }
  // A border moves the text by its size; a rectangle already computed stays for left alignment.
  item->window.border = 1;
  item->window.borderSize = 2;
  item->textAlign = 0;
  item->textRect[0] = {};
  Item_SetTextExtents(0, item, "abcd");
  EXPECT_FLOAT_EQ(item->textRect[0].x, 107);
  EXPECT_FLOAT_EQ(item->textRect[0].y, 55);
  Item_SetTextExtents(0, item, "abcdefgh");
  EXPECT_FLOAT_EQ(item->textRect[0].w, 32);
  // An edit field with a dvar leaves room for the value, an owner-draw for its own width.
  item->window.border = 0;
  item->type = ITEM_TYPE_EDITFIELD;
  item->dvar = "ui_edit";
  Dvar_SetStringByName("ui_edit", "xy");
  item->textAlign = 2;
  Item_SetTextExtents(0, item, "abcd");
  EXPECT_FLOAT_EQ(item->textRect[0].x, 100 + 5 + 200 - 32 - 16);
  item->type = ITEM_TYPE_OWNERDRAW;
  item->dvar = nullptr;
  uiOwnerDraw.textWidth = [](int, int, font_t *, float) { return 40.0f; };
  item->textAlign = 1;
  Item_SetTextExtents(0, item, "abcd");
  EXPECT_FLOAT_EQ(item->textRect[0].x, 100 + 5 + (200 - 32 - 40) / 2.0f);
}

TEST_F(MenuPaint, WrappedCentredTextIsBalancedOverItsLines) {
  item_def_t *item = AddItem(menu_, "w", ITEM_TYPE_TEXT, {100, 50, 100, 40, 0, 0});
  item->window.staticFlags = WINDOW_STATIC_AUTOWRAPPED;
  item->textAlign = 1;
  item->textAlignX = 50;
  item->textAlignY = 20;
  // 136 units in a 100-unit rectangle: two lines; filling the first would give "aa bb cc dd " and
  // "ee ff", balancing gives nine and eight letters.
  item->text = "aa bb cc dd ee ff";
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'aa bb cc ' extrabig 228 140 2 2 1 1 1 1 0",
                                                          "text 'dd ee ff' extrabig 236 192 2 2 1 1 1 1 0"}));
  const rect_def_t &t = item->textRect[0];
  EXPECT_FLOAT_EQ(t.x, 114);
  EXPECT_FLOAT_EQ(t.y, 46);
  EXPECT_FLOAT_EQ(t.w, 72);
  EXPECT_FLOAT_EQ(t.h, 50);
  // Left-aligned text is not balanced: lines are filled.
  item->textAlign = 0;
  item->textAlignX = 0;
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'aa bb cc dd ' extrabig 200 140 2 2 1 1 1 1 0",
                                                          "text 'ee ff' extrabig 200 192 2 2 1 1 1 1 0"}));
}

// A menu file's text scale and rectangle may be any floats. A word wider than 2^28 units in a
// slightly narrower rectangle made the balancing steps of 8 stop changing the width, and the same
// test repeated forever; sizes past the int range reached conversions that must not overflow.
TEST_F(MenuPaint, WrappedCentredTextOfAnySizeEnds) {
  item_def_t *item = AddItem(menu_, "w", ITEM_TYPE_TEXT, {0, 0, 100, 40, 0, 0});
  item->window.staticFlags = WINDOW_STATIC_AUTOWRAPPED;
  item->textAlign = 1;
  item->text = "abcdefgh";  // one word: it never wraps
  struct Case {
    float scale, width;
  } cases[] = {
      {4194304.0f, 536870912.0f - 1048576.0f},  // the word is 2^29 units wide
      {1e30f, 1e30f},
      {0.5f, 1e-30f},
      {1e30f, 1e-30f},
  };
  for (const Case &c : cases) {
    item->textScale = c.scale;
    item->window.rectClient.w = c.width;
    const std::vector<std::string> lines = PaintedLines(item);
    ASSERT_EQ(lines.size(), 1u) << c.scale << " " << c.width;
    EXPECT_EQ(lines[0].rfind("text 'abcdefgh' ", 0), 0u) << lines[0];
  }
}

// A rectangle millions of units wide took the balancing steps of 8 towards its width millions of
// times on every paint when the lines never came to the count wanted (one long word, or lines
// ended by line breaks): seconds for each paint of the menu.
TEST_F(MenuPaint, WrappedCentredTextInAHugeRectangleIsBalancedAtOnce) {
  item_def_t *item = AddItem(menu_, "w", ITEM_TYPE_TEXT, {0, 0, 100, 40, 0, 0});
  item->window.staticFlags = WINDOW_STATIC_AUTOWRAPPED;
  item->textAlign = 1;
  const std::string word(96, 'w');
  struct Case {
    std::string text;
    size_t lines;
  } cases[] = {{word, 1}, {"aaaaaaaa\nbbbbbbbb\ncccccccc", 3}, {"aaaa bbbb cccc dddd", 2}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    item->text = c.text.c_str();
    // The widest line is 2^27 - 2^20 units, the rectangle 2^20 less.
    const size_t widest = c.text.find('\n') == std::string::npos ? c.text.size() : c.text.find('\n');
    item->textScale = (134217728.0f - 1048576.0f) / (16.0f * static_cast<float>(widest));
    item->window.rectClient.w = 134217728.0f - 2097152.0f;
    const int start = Sys_Milliseconds();
    const std::vector<std::string> lines = PaintedLines(item);
    EXPECT_LT(Sys_Milliseconds() - start, 2000);
    EXPECT_EQ(lines.size(), c.lines);
  }
}

TEST_F(MenuPaint, FocusPulseBlinkAndDisabledColourAtSampleTimes) {
  item_def_t *item = AddItem(menu_, "c", ITEM_TYPE_BUTTON);
  const float fore[4] = {1, 0.5f, 0.25f, 1};
  memcpy(item->window.foreColor, fore, sizeof(fore));
  item->textStyle = 1;
  struct Case {
    int time;
    bool focused;
    std::initializer_list<float> color;
  };
  const Case cases[] = {
      {0, false, {0.9f, 0.45f, 0.225f, 0.9f}},                         // bit 8 clear: pulsing
      {256, false, {1, 0.5f, 0.25f, 1}},                               // bit 8 set: plain
      {600, false, {0.8010642f, 0.4005321f, 0.2002661f, 0.8010642f}},  // sin(8)
      {800, false, {1, 0.5f, 0.25f, 1}},
      {150, true, {0.8090703f, 0.4045351f, 0, 0.8090703f}},  // the menu's focus colour, sin(2)
      {300, true, {0.9756802f, 0.4878401f, 0, 0.9756802f}},  // sin(4)
  };
  for (const Case &c : cases) {
    uiInfoArray.realTime = c.time;
    item->window.dynamicFlags[0] = WINDOW_VISIBLE | (c.focused ? WINDOW_HASFOCUS : 0);
    float color[4];
    Item_TextColor(&uiInfoArray, item, color);
    ExpectColor(color, c.color, std::to_string(c.time).c_str());
  }
  // While the choice group is "popmenu" a focused item of a menu that is no pop-up stays plain.
  UI_SetLocalVarString(&uiInfoArray, "ui_choicegroup", "popmenu");
  float color[4];
  Item_TextColor(&uiInfoArray, item, color);
  ExpectColor(color, {1, 0.5f, 0.25f, 1}, "popmenu");
  menu_->window.staticFlags = WINDOW_STATIC_POPUP;
  Item_TextColor(&uiInfoArray, item, color);
  ExpectColor(color, {0.9756802f, 0.4878401f, 0, 0.9756802f}, "pop-up menu");
  // A failed enable test gives the disabled colour.
  item->dvarFlags = ITEM_DVAR_ENABLE;
  item->enableDvar = "1";
  item->dvarTest = "ui_on";
  Dvar_SetStringByName("ui_on", "0");
  Item_TextColor(&uiInfoArray, item, color);
  ExpectColor(color, {0.5f, 0.5f, 0.5f, 1}, "disabled");
  Dvar_SetStringByName("ui_on", "1");
  item->dvarFlags = ITEM_DVAR_DISABLE;
  Item_TextColor(&uiInfoArray, item, color);
  ExpectColor(color, {0.5f, 0.5f, 0.5f, 1}, "disableDvar matched");
}

TEST_F(MenuPaint, SliderThumbAndAnEmptyRange) {
  item_def_t *item = AddItem(menu_, "s", ITEM_TYPE_SLIDER, {100, 50, 200, 30, 0, 0});
  item->textAlignX = 10;
  item->textAlignY = 5;
  item->dvar = "ui_slide";
  struct Case {
    float minVal, maxVal;
    const char *value;
    const char *thumb;
  };
  // Bar at (110, 55): 96 by 16; the thumb 10 by 20 at the position less 5, 2 above the bar.
  const Case cases[] = {
      {0, 10, "5", "pic ui_sliderbutt_1 306 106 20 40 0 0 1 1 1 1 1 1"},
      {0, 10, "20", "pic ui_sliderbutt_1 390 106 20 40 0 0 1 1 1 1 1 1"},
      {0, 10, "-3", "pic ui_sliderbutt_1 222 106 20 40 0 0 1 1 1 1 1 1"},
      // "dvar" leaves minVal and maxVal at -1: the thumb sits at the left end.
      {-1, -1, "5", "pic ui_sliderbutt_1 222 106 20 40 0 0 1 1 1 1 1 1"},
  };
  for (const Case &c : cases) {
    item->typeData.editField->minVal = c.minVal;
    item->typeData.editField->maxVal = c.maxVal;
    Dvar_SetStringByName("ui_slide", c.value);
    EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"pic ui_slider2 220 110 192 32 0 0 1 1 1 1 1 1", c.thumb}))
        << c.value;
  }
  item->textAlign = 1 | 8;  // centre, middle: the bar moves by half the free room
  EXPECT_EQ(PaintedLines(item)[0], "pic ui_slider2 324 124 192 32 0 0 1 1 1 1 1 1");
}

TEST_F(MenuPaint, MultiAndEnumerationChoices) {
  item_def_t *item = AddItem(menu_, "multi", ITEM_TYPE_MULTI, {0, 0, 100, 20, 0, 0});
  item->dvar = "ui_choice";
  EXPECT_EQ(PaintedLines(item)[0], "text '<dvarStrList or dvarFloatList not set>' extrabig 0 0 2 2 1 1 1 1 0");
  multi_def_t multi{};
  multi.dvarList[0] = "Low";
  multi.dvarList[1] = "High";
  multi.dvarStr[0] = "lo";
  multi.dvarStr[1] = "hi";
  multi.dvarValue[0] = 1;
  multi.dvarValue[1] = 2;
  multi.count = 2;
  multi.strDef = 1;
  item->typeData.multi = &multi;
  Dvar_SetStringByName("ui_choice", "HI");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'High' extrabig 0 0 2 2 1 1 1 1 0"}));
  multi.strDef = 0;
  Dvar_SetStringByName("ui_choice", "1");
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'Low' extrabig 0 0 2 2 1 1 1 1 0"}));
  Dvar_SetStringByName("ui_choice", "3");
  EXPECT_TRUE(PaintedLines(item).empty());  // nothing matches: the empty text draws nothing

  item_def_t *choice = AddItem(menu_, "enum", ITEM_TYPE_DVARENUM, {0, 0, 100, 20, 0, 0});
  choice->dvar = "ui_pick";
  EXPECT_EQ(PaintedLines(choice)[0], "text '<dvarEnumList not set>' extrabig 0 0 2 2 1 1 1 1 0");
  choice->typeData.enumDvarName = "ui_notEnum";
  Dvar_SetStringByName("ui_notEnum", "x");
  EXPECT_EQ(PaintedLines(choice)[0], "text '<not an enum dvar>' extrabig 0 0 2 2 1 1 1 1 0");
  static const char *kModes[] = {"windowed", "fullscreen", nullptr};
  Dvar_RegisterEnum("ui_modes", kModes, 0, 0, "modes");
  choice->typeData.enumDvarName = "ui_modes";
  Dvar_SetStringByName("ui_pick", "1");
  EXPECT_EQ(PaintedLines(choice)[0], "text 'fullscreen' extrabig 0 0 2 2 1 1 1 1 0");
  Dvar_SetStringByName("ui_pick", "WINDOWED");
  EXPECT_EQ(PaintedLines(choice)[0], "text 'windowed' extrabig 0 0 2 2 1 1 1 1 0");
}

// A later "type" in a menu file changes the type an item paints as but keeps the data the item was
// given first ("type 4 type 12"): a paint reads the data only as the kind it was made, never a
// multi list from an edit field's few bytes nor an edit field from a dvar name's.
TEST_F(MenuPaint, ItemsRetypedAfterTheirDataPaintAsHavingNone) {
  Dvar_SetStringByName("ui_retyped", "Player");
  // Each of its own size on the heap, so a read past one is a read past its block.
  auto field = std::make_unique<editfield_def_t>();
  field->minVal = field->maxVal = field->defVal = -1;
  auto multi = std::make_unique<multi_def_t>();
  const char *const choices[] = {"Low", "High", "Max", "Off", "On", "Auto", "Mid"};
  for (int i = 0; i < 7; ++i) multi->dvarList[i] = multi->dvarStr[i] = choices[i];
  multi->count = 7;
  multi->strDef = 1;
  std::unique_ptr<char[]> enumName(new char[9]);
  memcpy(enumName.get(), "ui_modes", 9);
  const std::string plain = "text 'Player' extrabig 20 40 2 2 1 1 1 1 0";
  struct Case {
    int paintsAs, madeAs;
    void *data;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {ITEM_TYPE_EDITFIELD, ITEM_TYPE_MULTI, multi.get(), {plain}},
      {ITEM_TYPE_EDITFIELD, ITEM_TYPE_DVARENUM, enumName.get(), {plain}},
      {ITEM_TYPE_MULTI,
       ITEM_TYPE_EDITFIELD,
       field.get(),
       {"text '<dvarStrList or dvarFloatList not set>' extrabig 20 40 2 2 1 1 1 1 0"}},
      {ITEM_TYPE_DVARENUM,
       ITEM_TYPE_EDITFIELD,
       field.get(),
       {"text '<dvarEnumList not set>' extrabig 20 40 2 2 1 1 1 1 0"}},
      {ITEM_TYPE_SLIDER,
       ITEM_TYPE_MULTI,
       multi.get(),
       {"pic ui_slider2 20 40 192 32 0 0 1 1 1 1 1 1", "pic ui_sliderbutt_1 22 36 20 40 0 0 1 1 1 1 1 1"}},
  };
  for (const Case &c : cases) {
    item_def_t *item = AddItem(menu_, "retyped", c.paintsAs, {10, 20, 200, 20, 0, 0});
    item->dvar = "ui_retyped";
    item->dataType = c.madeAs;
    item->typeData.data = c.data;
    EXPECT_EQ(PaintedLines(item), c.lines) << c.paintsAs << " made as " << c.madeAs;
  }
}

// A menu file's rectangle may lie past the int range: the window's place is held at its ends.
TEST_F(MenuPaint, AGameMessageWindowFarOffIsHeldAtTheIntRangesEnds) {
  item_def_t *item = AddItem(menu_, "gmw", ITEM_TYPE_GAME_MESSAGE_WINDOW, {1e30f, -1e30f, 100, 20, 0, 0});
  static std::vector<std::pair<int, int>> places;
  places.clear();
  uiClient.drawGameMessageWindow = [](int, int, int x, int y, int, int, font_t *, float, const float *, int, int, int) {
    places.push_back({x, y});
  };
  uiCGame.isRunning = [](int) { return true; };
  item->gameMsgWindowIndex = 1;
  item->gameMsgWindowMode = 0;
  PaintItem(item);
  EXPECT_EQ(places, (std::vector<std::pair<int, int>>{{INT_MAX, INT_MIN}}));
}

TEST_F(MenuPaint, GameMessageWindowsOutsideTheFourAreSkipped) {
  item_def_t *item = AddItem(menu_, "gmw", ITEM_TYPE_GAME_MESSAGE_WINDOW, {30.5f, 40.7f, 100, 20, 0, 0});
  static std::vector<std::string> calls;
  calls.clear();
  uiClient.drawGameMessageWindow = [](int lc, int index, int x, int y, int, int, font_t *font, float, const float *,
                                      int, int, int mode) {
    calls.push_back(std::to_string(lc) + " " + std::to_string(index) + " " + std::to_string(x) + " " +
                    std::to_string(y) + " " + font->name + " " + std::to_string(mode));
  };
  item->gameMsgWindowIndex = 2;
  item->gameMsgWindowMode = 1;
  PaintItem(item);
  EXPECT_TRUE(calls.empty());  // the client game is not running
  uiCGame.isRunning = [](int) { return true; };
  struct Case {
    int index, mode;
    bool drawn;
  };
  // A window outside the four is skipped before its mode is looked at; a bad mode is a drop error.
  const Case cases[] = {{2, 1, true}, {0, 3, true}, {4, 0, false}, {-1, 9, false}, {1000000, 0, false}};
  for (const Case &c : cases) {
    calls.clear();
    item->gameMsgWindowIndex = c.index;
    item->gameMsgWindowMode = c.mode;
    PaintItem(item);
    if (c.drawn)
      EXPECT_EQ(calls, (std::vector<std::string>{"0 " + std::to_string(c.index) + " 30 40 extrabig " +
                                                 std::to_string(c.mode)}));
    else EXPECT_TRUE(calls.empty()) << c.index << " " << c.mode;
  }
  calls.clear();
  item->gameMsgWindowIndex = 3;
  item->gameMsgWindowMode = 4;
  EXPECT_EQ(DropError([&] { PaintItem(item); }), "Game message window mode 4 is not valid.");
  item->gameMsgWindowMode = -1;
  EXPECT_EQ(DropError([&] { PaintItem(item); }), "Game message window mode -1 is not valid.");
  EXPECT_TRUE(calls.empty());
}

TEST_F(MenuPaint, DebugModeOutlinesWindowsTextsAndTheMenu) {
  menu_->window.rect = {10, 10, 20, 20, 0, 0};
  item_def_t *item = AddItem(menu_, "i", ITEM_TYPE_BUTTON, {0, 0, 10, 10, 0, 0});
  item->text = "ab";
  UI_SetDebugMode(true);
  ClearDrawLog();
  Menu_Paint(&uiInfoArray, menu_);
  const std::string w = " 0 0 0 0 1 1 1 1", g = " 0 0 0 0 0 1 0 1";
  EXPECT_EQ(DrawLines(),
            (std::vector<std::string>{// the menu window
                                      "pic white 20 20 40 2" + w, "pic white 20 58 40 2" + w,
                                      "pic white 20 20 2 40" + w, "pic white 58 20 2 40" + w,
                                      // the item window
                                      "pic white 20 20 20 2" + w, "pic white 20 38 20 2" + w,
                                      "pic white 20 20 2 20" + w, "pic white 38 20 2 20" + w,
                                      // the text rectangle of the frame before (none yet)
                                      "pic white 0 0 0 2" + g, "pic white 0 -2 0 2" + g, "pic white 0 0 2 0" + g,
                                      "pic white -2 0 2 0" + g, "text 'ab' extrabig 20 20 2 2 1 1 1 1 0",
                                      // the menu rectangle again, last
                                      "pic white 20 20 40 2" + w, "pic white 20 58 40 2" + w,
                                      "pic white 20 20 2 40" + w, "pic white 58 20 2 40" + w}));
  ClearDrawLog();
  uiInfoArray.cursorX = 100;
  uiInfoArray.cursorY = 50;
  Menu_PaintAll(&uiInfoArray);
  std::vector<std::string> texts;
  for (const DrawRecord &r : DrawLog())
    if (r.kind == R_2D_TEXT)
      texts.push_back(r.text + " @" + std::to_string(static_cast<int>(r.x)) + "," +
                      std::to_string(static_cast<int>(r.y)));
  EXPECT_EQ(texts,
            (std::vector<std::string>{"ab @20,20", "menu: m @400,90", "fps: 0.000000 @400,50", "x: 100, y: 50 @10,50",
                                      "x: 200, y: 100 @10,90", "x: -540, y: 50 @1000,50", "x: -1080, y: 100 @1000,90",
                                      "x: -540, y: -430 @1000,890", "x: -1080, y: -860 @1000,930",
                                      "x: 100, y: -430 @10,890", "x: 200, y: -860 @10,930"}));
}

// A menu file's name is as long as its token: the debug label shows it whole.
TEST_F(MenuPaint, DebugModeShowsALongMenuNameWhole) {
  static const std::string name(1020, 'n');
  menu_->window.name = name.c_str();
  UI_SetDebugMode(true);
  ClearDrawLog();
  Menu_PaintAll(&uiInfoArray);
  UI_SetDebugMode(false);
  bool shown = false;
  for (const DrawRecord &r : DrawLog()) shown = shown || (r.kind == R_2D_TEXT && r.text == "menu: " + name);
  EXPECT_TRUE(shown);
}

TEST_F(MenuPaint, ShowListNamesThePaintedMenus) {
  AddMenu("hud")->window.dynamicFlags[0] = WINDOW_VISIBLE;
  Dvar_SetBoolByName("ui_showlist", true);
  Menu_PaintAll(&uiInfoArray);
  const std::vector<DrawRecord> log = DrawLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(Describe(log.back()), "text 'ui_showlist: hud, m' small 0 640 0.8 0.8 0.75 1 0.5 1 0");
  Dvar_SetBoolByName("ui_showlist", false);
}

TEST_F(MenuPaint, EditFieldsDrawTheirValueAfterTheirText) {
  item_def_t *item = AddItem(menu_, "name", ITEM_TYPE_EDITFIELD, {10, 20, 200, 20, 0, 0});
  item->text = "Name:";
  item->dvar = "ui_name";
  Dvar_SetStringByName("ui_name", "Player");
  item->typeData.editField->paintOffset = 2;
  item->typeData.editField->maxPaintChars = 3;
  // "Name:" is 40 wide: the value starts 8 after it, from its third letter, at most three letters.
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'Name:' extrabig 20 40 2 2 1 1 1 1 0",
                                                          "text 'ayer' extrabig 116 40 2 2 1 1 1 1 0 max 3"}));
  item->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  EXPECT_EQ(PaintedLines(item)[1], "text 'ayer' extrabig 116 40 2 2 0.9 0.45 0 0.9 0 max 3");
  // Without a text of its own the value starts at the text position.
  item->window.dynamicFlags[0] = WINDOW_VISIBLE;
  item->text = nullptr;
  item->typeData.editField->paintOffset = 0;
  item->typeData.editField->maxPaintChars = 0;
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'Player' extrabig 20 40 2 2 1 1 1 1 0"}));
  // A decimal field shows a float dvar with two decimals and the language's separator.
  item_def_t *decimal = AddItem(menu_, "dec", ITEM_TYPE_DECIMALFIELD, {10, 20, 200, 20, 0, 0});
  decimal->dvar = "ui_decimal";
  Dvar_RegisterFloat("ui_decimal", 2.5f, 0, 10, 0, "a decimal");
  EXPECT_EQ(PaintedLines(decimal), (std::vector<std::string>{"text '2.50' extrabig 20 40 2 2 1 1 1 1 0"}));
  Dvar_SetIntByName("loc_language", LANGUAGE_GERMAN);
  EXPECT_EQ(PaintedLines(decimal), (std::vector<std::string>{"text '2,50' extrabig 20 40 2 2 1 1 1 1 0"}));
  Dvar_SetIntByName("loc_language", LANGUAGE_ENGLISH);
}

TEST_F(MenuPaint, OwnerDrawItemsAreHandedOnWithTheirPlace) {
  item_def_t *item = AddItem(menu_, "od", ITEM_TYPE_OWNERDRAW, {10, 20, 100, 30, 1, 2});
  item->window.ownerDraw = 250;
  item->textAlignX = 3;
  item->textAlignY = 4;
  item->textStyle = 6;
  item->textAlign = 5;
  item->window.background = Material("od_bg");
  static std::vector<std::string> calls;
  calls.clear();
  uiOwnerDraw.paint = [](int lc, float x, float y, float w, float h, int horz, int vert, float alignX, float alignY,
                         int ownerDraw, font_t *font, float scale, const float *color, material_t *material, int style,
                         int textAlign, const rect_def_t *parent) {
    char line[256];
    snprintf(line, sizeof(line), "%d %g %g %g %g %d %d %g %g %d %s %g %g %s %d %d %g", lc, x, y, w, h, horz, vert,
             alignX, alignY, ownerDraw, font->name, scale, color[3], material->name, style, textAlign, parent->w);
    calls.push_back(line);
  };
  PaintItem(item);
  EXPECT_TRUE(DrawLines().empty());
  EXPECT_EQ(calls, (std::vector<std::string>{"0 10 20 100 30 1 2 3 4 250 extrabig 0.5 1 od_bg 6 5 640"}));
  // With a text the text comes first and the owner-draw follows it, 8 further on.
  calls.clear();
  item->text = "HP";
  item->textAlign = 0;
  ClearDrawLog();
  PaintItem(item);
  EXPECT_EQ(DrawLines(), (std::vector<std::string>{"text 'HP' extrabig 26 528 2 2 1 1 1 1 6"}));
  EXPECT_EQ(calls, (std::vector<std::string>{"0 37 20 100 30 1 2 0 4 250 extrabig 0.5 1 od_bg 6 0 640"}));
}

TEST_F(MenuPaint, ItemOwnerDrawFlagsRecomputeVisibilityFromTheNetworkSource) {
  item_def_t *item = AddItem(menu_, "fav", ITEM_TYPE_BUTTON, {0, 0, 100, 20, 0, 0});
  item->text = "F";
  item->window.ownerDrawFlags = UI_SHOW_FAVORITESERVERS;
  item->window.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_HASFOCUS;
  Dvar_SetIntByName("ui_netSource", 1);
  EXPECT_TRUE(PaintedLines(item).empty());
  EXPECT_EQ(item->window.dynamicFlags[0], 0u);
  Dvar_SetIntByName("ui_netSource", 2);
  EXPECT_EQ(PaintedLines(item), (std::vector<std::string>{"text 'F' extrabig 0 0 2 2 1 1 1 1 0"}));
  EXPECT_EQ(item->window.dynamicFlags[0], WINDOW_VISIBLE);
}
