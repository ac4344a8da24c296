// List boxes over the mods feeder: geometry and scroll bar, keys, wheel and clicks, double click,
// paging, the thumb drag and the arrows' autoscroll, painting of rows, columns and pictures, and
// feederTop and feederBottom on both kinds.
#include <cmath>
#include <cstring>
#include <string>

#include "ui/menu_fixture.h"
#include "ui/ui_feeders.h"

using namespace menutest;

namespace {
constexpr int UP = 154, DOWN = 155, LEFT = 156, RIGHT = 157, PGDN = 163, PGUP = 164, HOME = 165, END = 166;
constexpr int MOUSE1 = 200, MWHEELDOWN = 205, MWHEELUP = 206;

class ListBoxTest : public MenuTest {
 protected:
  void SetUp() override {
    MenuTest::SetUp();
    UI_ClearFeederLists();
    ListBox_ResetClickTime();
    UI_ResetInputState();
    uiAssets.scrollBar = Material("ui_scrollbar");
    uiAssets.scrollBarArrowUp = Material("ui_scrollbar_arrow_up_a");
    uiAssets.scrollBarArrowDown = Material("ui_scrollbar_arrow_dwn_a");
    uiAssets.scrollBarArrowLeft = Material("ui_scrollbar_arrow_left");
    uiAssets.scrollBarArrowRight = Material("ui_scrollbar_arrow_right");
    uiAssets.scrollBarThumb = Material("ui_scrollbar_thumb");
    menu_ = AddMenu("mods");
    // Rows 16 high in a box of 5 rows and the 2-unit frame.
    item_ = AddItem(menu_, "list", ITEM_TYPE_LISTBOX, {100, 100, 200, 82, 0, 0});
    item_->special = FEEDER_MODS;
    item_->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
    item_->onListboxSelectionChange = "changed";
    box_.elementHeight = 16;
    box_.elementWidth = 180;
    box_.doubleClick = "launch";
    const float disable[4] = {0.25f, 0.25f, 0.25f, 1};
    memcpy(box_.disableColor, disable, sizeof(disable));
    item_->typeData.listBox = &box_;
    uiInfoArray.isCursorVisible = 1;
    Cursor(150, 110);
  }
  void TearDown() override {
    UI_ClearFeederLists();
    UI_ResetInputState();
    MenuTest::TearDown();
  }
  void Mods(int count) {
    for (int i = 0; i < count; ++i) uiFeederLists.mods.push_back({"mod" + std::to_string(i), ""});
  }
  void Cursor(float x, float y) {
    uiInfoArray.cursorX = x;
    uiInfoArray.cursorY = y;
  }
  bool Key(int key) { return ListBox_HandleKey(&uiInfoArray, item_, key, true); }
  int Start() const { return box_.startPos[0]; }
  int Selected() const { return item_->cursorPos[0]; }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const DrawRecord &r : DrawLog())
      if (r.kind == R_2D_TEXT) out.push_back(r.text);
    return out;
  }

  menu_def_t *menu_ = nullptr;
  item_def_t *item_ = nullptr;
  listbox_def_t box_{};
};
}  // namespace

TEST_F(ListBoxTest, GeometryOfRowsScrollAndThumb) {
  struct geometry_case_t {
    float h, w, elementHeight, elementWidth;
    bool horizontal;
    int rows;
  };
  const geometry_case_t cases[] = {
      {33, 200, 16, 180, false, 1},  // (33 - 2) / 16 cut to 1
      {82, 200, 16, 180, false, 5},
      {82, 200, 0, 180, false, 0},   // a zero height shows nothing instead of dividing by it
      {82, 200, -4, 180, false, 0},
      {1, 200, 16, 180, false, 0},   // never below 0
      {82, 200, 16, 66, true, 3},    // horizontal: (200 - 2) / 66
      {82, 200, 16, 0, true, 0},
  };
  for (const geometry_case_t &c : cases) {
    item_->window.rect.h = c.h;
    item_->window.rect.w = c.w;
    box_.elementHeight = c.elementHeight;
    box_.elementWidth = c.elementWidth;
    item_->window.staticFlags = c.horizontal ? WINDOW_STATIC_HORIZONTAL : 0;
    EXPECT_EQ(c.rows, ListBox_VisibleRows(item_)) << c.h << " " << c.elementHeight << " " << c.elementWidth;
  }
  item_->window.staticFlags = 0;
  item_->window.rect = {100, 100, 200, 82, 0, 0};
  box_.elementHeight = 16;
  EXPECT_EQ(0, ListBox_MaxScroll(0, item_));
  EXPECT_FLOAT_EQ(117, ListBox_ThumbPosition(0, item_));  // max scroll 0: the thumb sits at 17
  Mods(9);
  EXPECT_EQ(4, ListBox_MaxScroll(0, item_));
  box_.startPos[0] = 2;
  EXPECT_FLOAT_EQ(100 + 17 + 2 * (82 - 50) / 4.0f, ListBox_ThumbPosition(0, item_));
}

TEST_F(ListBoxTest, ScrollBarPartsUnderThePointInOrder) {
  Mods(9);
  box_.startPos[0] = 2;  // thumb at 133
  struct over_case_t {
    float x, y;
    uint32_t bit;
  };
  const over_case_t cases[] = {
      {290, 105, WINDOW_LB_LEFTARROW}, {290, 175, WINDOW_LB_RIGHTARROW}, {290, 140, WINDOW_LB_THUMB},
      {290, 120, WINDOW_LB_PGUP},      {290, 160, WINDOW_LB_PGDN},       {150, 140, 0},
  };
  for (const over_case_t &c : cases) EXPECT_EQ(c.bit, ListBox_OverLB(&uiInfoArray, item_, c.x, c.y)) << c.y;
}

TEST_F(ListBoxTest, EmptyFeederDrawsNoRowsAndBottomSelectsRowZero) {
  ListBox_Paint(&uiInfoArray, item_);
  EXPECT_TRUE(Texts().empty());
  UI_ListBoxToBottom(&uiInfoArray, item_);
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(0, Start());
}

TEST_F(ListBoxTest, NotSelectableMovesOnlyItsView) {
  Mods(8);
  box_.notselectable = 1;
  item_->cursorPos[0] = 1;
  const int keys[] = {DOWN, MWHEELDOWN, DOWN, DOWN, DOWN};  // max scroll 3: the last one stays
  for (int key : keys) EXPECT_TRUE(Key(key));
  EXPECT_EQ(3, Start());
  EXPECT_TRUE(Key(MWHEELUP));
  EXPECT_TRUE(Key(UP));
  EXPECT_EQ(1, Start());
  EXPECT_EQ(1, Selected());
  EXPECT_EQ(0, uiFeederLists.selectedMod);
  UI_ListBoxToBottom(&uiInfoArray, item_);
  EXPECT_EQ(3, Start());
  UI_ListBoxToTop(&uiInfoArray, item_);
  EXPECT_EQ(0, Start());
  EXPECT_EQ(1, Selected());
}

TEST_F(ListBoxTest, SelectableArrowsSelectWrapAndKeepTheRowInView) {
  Mods(8);
  item_->cursorPos[0] = 0;
  EXPECT_TRUE(Key(UP));  // before row 0: the last row
  EXPECT_EQ(7, Selected());
  EXPECT_EQ(3, Start());
  EXPECT_EQ(7, uiFeederLists.selectedMod);
  EXPECT_TRUE(Key(DOWN));  // past the last: row 0
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(0, Start());
  EXPECT_TRUE(Key(MWHEELDOWN));
  EXPECT_EQ(1, Selected());
  const auto scripts = Scripts();
  ASSERT_EQ(3u, scripts.size());
  EXPECT_EQ("mods:changed", scripts[0]);
  // The cursor outside the box: the keys are not the list's.
  Cursor(50, 50);
  EXPECT_FALSE(Key(DOWN));
  EXPECT_EQ(1, Selected());
}

TEST_F(ListBoxTest, PagingHomeAndEnd) {
  Mods(12);
  item_->cursorPos[0] = 0;
  EXPECT_TRUE(Key(PGDN));
  EXPECT_EQ(5, Start());
  EXPECT_EQ(5, Selected());
  EXPECT_TRUE(Key(PGDN));
  EXPECT_EQ(7, Start());  // max scroll
  EXPECT_EQ(10, Selected());
  EXPECT_TRUE(Key(PGDN));
  EXPECT_EQ(11, Selected());  // clamped to the last row
  EXPECT_TRUE(Key(PGUP));
  EXPECT_EQ(2, Start());
  EXPECT_EQ(6, Selected());
  EXPECT_TRUE(Key(END));
  EXPECT_EQ(11, Selected());
  EXPECT_EQ(7, Start());
  EXPECT_TRUE(Key(HOME));
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(0, Start());
  EXPECT_EQ(0, uiFeederLists.selectedMod);
}

TEST_F(ListBoxTest, ClicksSelectAndOnlyQuickSecondClicksRunTheDoubleClick) {
  Mods(8);
  item_->cursorPos[0] = 0;
  uiInfoArray.realTime = 1000;
  Cursor(150, 101 + 16 * 2 + 8);  // row 2
  ListBox_Paint(&uiInfoArray, item_);
  ListBox_MouseOver(&uiInfoArray, item_);
  EXPECT_EQ(2, box_.mousePos);
  EXPECT_TRUE(Key(MOUSE1));
  EXPECT_EQ(2, Selected());
  EXPECT_EQ(2, uiFeederLists.selectedMod);
  uiInfoArray.realTime = 1300;  // 300 ms later: too late
  EXPECT_TRUE(Key(MOUSE1));
  EXPECT_TRUE(Scripts().empty());
  uiInfoArray.realTime = 1599;
  EXPECT_TRUE(Key(MOUSE1));
  ASSERT_EQ(1u, Scripts().size());
  EXPECT_EQ("mods:launch", Scripts()[0]);
}

// A menu file's element size may be tiny: the row under the cursor lies past the int range and is
// held at the last row shown, as a row past the end is.
TEST_F(ListBoxTest, ATinyElementSizePutsTheCursorOnTheLastRow) {
  Mods(8);
  for (bool horizontal : {false, true}) {
    item_->window.staticFlags = horizontal ? WINDOW_STATIC_HORIZONTAL : 0;
    box_.elementWidth = box_.elementHeight = 1e-30f;
    box_.startPos[0] = 5;
    box_.endPos[0] = 7;
    Cursor(150, 140);
    ListBox_MouseOver(&uiInfoArray, item_);
    EXPECT_EQ(7, box_.mousePos) << horizontal;
  }
}

TEST_F(ListBoxTest, ArrowAndPageClicksScrollTheView) {
  Mods(12);
  item_->cursorPos[0] = 0;
  struct click_case_t {
    float y;
    int start;
  };
  const click_case_t cases[] = {
      {175, 1},  // down arrow
      {175, 2},
      {105, 1},  // up arrow
      {105, 0},
      {105, 0},  // not below 0
      {150, 5},  // page-down area below the thumb
      {125, 0},  // page-up area above the thumb
  };
  for (const click_case_t &c : cases) {
    Cursor(290, c.y);
    ListBox_MouseOver(&uiInfoArray, item_);
    EXPECT_TRUE(Key(MOUSE1));
    EXPECT_EQ(c.start, Start()) << c.y;
  }
  EXPECT_EQ(0, Selected());
}

TEST_F(ListBoxTest, ThumbDragFollowsTheCursor) {
  Mods(12);  // max scroll 7
  Cursor(290, 118);
  ListBox_MouseOver(&uiInfoArray, item_);
  ASSERT_TRUE(item_->window.dynamicFlags[0] & WINDOW_LB_THUMB);
  Item_HandleKey(&uiInfoArray, item_, MOUSE1, true);
  Cursor(290, 100 + 17 + 8 + 16);  // half the track of 32
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(3, Start());
  Cursor(290, 400);
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(7, Start());
  Cursor(290, 0);
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(0, Start());
  Item_HandleKey(&uiInfoArray, item_, MOUSE1, false);  // any key event ends the drag
  Cursor(290, 400);
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(0, Start());
}

// A rectangle's expressions may make it NaN or infinite while the thumb is dragged (a dvar read as
// "nan"): the thumb's place was then NaN, whose conversion was undefined and put the view at the
// int's least.
TEST_F(ListBoxTest, AThumbDragOverARectangleWithoutPlaceStartsAtTheTop) {
  const struct {
    float y;
    int mods;
  } cases[] = {{std::nanf(""), 12}, {-INFINITY, 3}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.y);
    UI_ClearFeederLists();
    Mods(12);
    item_->window.rect.y = 100;
    Cursor(290, 118);
    ListBox_MouseOver(&uiInfoArray, item_);
    ASSERT_TRUE(item_->window.dynamicFlags[0] & WINDOW_LB_THUMB);
    Item_HandleKey(&uiInfoArray, item_, MOUSE1, true);
    uiFeederLists.mods.resize(static_cast<size_t>(c.mods));
    item_->window.rect.y = c.y;
    UI_RunCaptures(&uiInfoArray);
    EXPECT_EQ(0, Start());
    Item_HandleKey(&uiInfoArray, item_, MOUSE1, false);
  }
}

TEST_F(ListBoxTest, HeldArrowAutoscrollsFasterOverTime) {
  Mods(40);
  uiInfoArray.realTime = 10000;
  Cursor(290, 175);
  ListBox_MouseOver(&uiInfoArray, item_);
  Item_HandleKey(&uiInfoArray, item_, MOUSE1, true);  // the click itself scrolls one row
  EXPECT_EQ(1, Start());
  uiInfoArray.realTime = 10400;
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(1, Start());  // the first repeat waits 500 ms
  uiInfoArray.realTime = 10501;
  UI_RunCaptures(&uiInfoArray);
  EXPECT_EQ(2, Start());
  for (int t = 10502; t < 12500; t += 10) {
    uiInfoArray.realTime = t;
    UI_RunCaptures(&uiInfoArray);
  }
  // The interval shrinks by 40 every 150 ms: far more than four more repeats in two seconds.
  EXPECT_GT(Start(), 8);
}

TEST_F(ListBoxTest, PaintsRowsColumnsAndColours) {
  for (int i = 0; i < 7; ++i) uiFeederLists.mods.push_back({"f" + std::to_string(i), i == 1 ? "" : "Mod " + std::to_string(i)});
  item_->cursorPos[0] = 1;
  box_.startPos[0] = 1;
  ListBox_Paint(&uiInfoArray, item_);
  const std::vector<std::string> expected = {"f1", "Mod 2", "Mod 3", "Mod 4", "Mod 5"};
  EXPECT_EQ(expected, Texts());
  EXPECT_EQ(5, box_.endPos[0]);
  // Without focus every row takes the disable colour.
  item_->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
  ClearDrawLog();
  ListBox_Paint(&uiInfoArray, item_);
  for (const DrawRecord &r : DrawLog()) {
    if (r.kind == R_2D_TEXT) {
      EXPECT_FLOAT_EQ(0.25f, r.color[0]) << r.text;
    }
  }
  // Focused, the other rows take the fore colour.
  item_->window.dynamicFlags[0] |= WINDOW_HASFOCUS;
  ClearDrawLog();
  ListBox_Paint(&uiInfoArray, item_);
  for (const DrawRecord &r : DrawLog()) {
    if (r.kind == R_2D_TEXT && r.text != "f1") {
      EXPECT_FLOAT_EQ(1.0f, r.color[0]) << r.text;
    }
  }
  // Columns: each cell at its column's place, the scroll bar's pictures drawn.
  box_.numColumns = 2;
  box_.columnInfo[0] = {0, 60, 10, 0};
  box_.columnInfo[1] = {80, 60, 10, 2};
  ClearDrawLog();
  ListBox_Paint(&uiInfoArray, item_);
  bool thumb = false;
  for (const DrawRecord &r : DrawLog()) thumb = thumb || r.material == "ui_scrollbar_thumb";
  EXPECT_TRUE(thumb);
  EXPECT_EQ(10u, Texts().size());  // the mods feeder gives its text for every column
}

TEST_F(ListBoxTest, HorizontalListMovesByLeftAndRight) {
  Mods(6);
  item_->window.staticFlags |= WINDOW_STATIC_HORIZONTAL;
  box_.elementWidth = 66;  // 3 visible
  item_->cursorPos[0] = 0;
  EXPECT_TRUE(Key(RIGHT));
  EXPECT_TRUE(Key(RIGHT));
  EXPECT_TRUE(Key(RIGHT));
  EXPECT_EQ(3, Selected());
  EXPECT_EQ(1, Start());
  EXPECT_TRUE(Key(LEFT));
  EXPECT_EQ(2, Selected());
  EXPECT_FALSE(Key(DOWN));  // vertical keys are not a horizontal list's
  UI_ListBoxToBottom(&uiInfoArray, item_);
  EXPECT_EQ(5, Selected());
  EXPECT_EQ(3, Start());
  UI_ListBoxToTop(&uiInfoArray, item_);
  EXPECT_EQ(0, Selected());
  EXPECT_EQ(0, Start());
  box_.notselectable = 1;
  EXPECT_TRUE(Key(RIGHT));
  EXPECT_EQ(1, Start());
  EXPECT_EQ(0, Selected());
  // Hover over the second visible picture column.
  Cursor(100 + 66 + 10, 120);
  ListBox_Paint(&uiInfoArray, item_);
  ListBox_MouseOver(&uiInfoArray, item_);
  EXPECT_EQ(2, box_.mousePos);
}

TEST_F(ListBoxTest, FeederSelectionSelectsInEveryMatchingListBox) {
  Mods(10);
  box_.startPos[0] = 4;
  UI_FeederSelection(&uiInfoArray, menu_, FEEDER_MODS, 2);
  EXPECT_EQ(2, Selected());
  EXPECT_EQ(2, Start());
  EXPECT_EQ(2, uiFeederLists.selectedMod);
  box_.startPos[0] = 3;
  UI_FeederSelection(&uiInfoArray, menu_, FEEDER_MODS, 0);
  EXPECT_EQ(0, Start());
}
