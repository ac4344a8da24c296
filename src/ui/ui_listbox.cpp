// List boxes: geometry and scroll bar, hover and selection, keys, wheel and clicks, double click,
// paging, the thumb drag and painting of rows, columns and pictures.
#include <cmath>
#include <cstring>

#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

namespace {

// Key codes ListBox_HandleKey tells apart. A code it has no case for, such as an up arrow in a
// horizontal box, ends in RunItemExecKeys.
enum : int {
  LB_K_BUTTON_A = 1,
  LB_K_DPAD_UP = 20,
  LB_K_DPAD_DOWN = 21,
  LB_K_DPAD_LEFT = 22,
  LB_K_DPAD_RIGHT = 23,
  LB_K_APAD_UP = 28,
  LB_K_APAD_DOWN = 29,
  LB_K_APAD_LEFT = 30,
  LB_K_APAD_RIGHT = 31,
  LB_K_UPARROW = 154,
  LB_K_DOWNARROW = 155,
  LB_K_LEFTARROW = 156,
  LB_K_RIGHTARROW = 157,
  LB_K_PGDN = 163,
  LB_K_PGUP = 164,
  LB_K_HOME = 165,
  LB_K_END = 166,
  LB_K_KP_HOME = 182,
  LB_K_KP_UPARROW = 183,
  LB_K_KP_PGUP = 184,
  LB_K_KP_LEFTARROW = 185,
  LB_K_KP_RIGHTARROW = 187,
  LB_K_KP_END = 188,
  LB_K_KP_DOWNARROW = 189,
  LB_K_KP_PGDN = 190,
  LB_K_MOUSE1 = 200,
  LB_K_MOUSE2 = 201,
  LB_K_MWHEELDOWN = 205,
  LB_K_MWHEELUP = 206,
};

// Side of the square arrows and thumb, and thickness of the bar. The literals 17 (16 + 1) and 50
// (3 * 16 + 2) in the thumb arithmetic go with this value, so a new size means changing them too.
constexpr float SCROLLBAR_SIZE = 16.0f;
constexpr int DOUBLE_CLICK_MS = 300;

// The realTime before which another click may count as a double click. One value serves the list
// boxes together; Click renews it and ListBox_ResetClickTime clears it.
int g_clickDeadline;

bool Horizontal(const item_def_t *item) { return (item->window.staticFlags & WINDOW_STATIC_HORIZONTAL) != 0; }

// Checks dataType before reading typeData.listBox, and gives null for a null item or another type.
// The entry points use that null as their sign to do nothing.
listbox_def_t *Box(item_def_t *item) {
  return item && item->dataType == ITEM_TYPE_LISTBOX ? item->typeData.listBox : nullptr;
}

// A negative count from the feeder becomes 0, so the scroll limit and the row wrapping work from a
// real length.
int Count(int localClientNum, item_def_t *item) {
  const int count = UI_Feeder_GetCount(localClientNum, item->special);
  return count < 0 ? 0 : count;
}

bool CursorIn(ui_context_t *context, float x, float y, float w, float h) {
  return context->cursorX >= x && context->cursorX <= x + w && context->cursorY >= y && context->cursorY <= y + h;
}

// Both edges are inside, so neighbouring rectangles share a border and the order of tests in
// ListBox_OverLB decides who gets it. A negative width or height is never hit.
bool PointIn(float px, float py, float x, float y, float w, float h) {
  return px >= x && px <= x + w && py >= y && py <= y + h;
}

void TellFeeder(ui_context_t *context, item_def_t *item, int row) {
  UI_Feeder_Select(context->localClientNum, item->special, row);
}

// Keeps startPos between 0 and the last useful scroll position. With 10 rows and 4 visible the
// limit is 6, so a start of 8 becomes 6 and a start of -2 becomes 0.
void ClampStart(int localClientNum, item_def_t *item, listbox_def_t *box) {
  const int maxScroll = ListBox_MaxScroll(localClientNum, item);
  if (box->startPos[0] > maxScroll) box->startPos[0] = maxScroll;
  if (box->startPos[0] < 0) box->startPos[0] = 0;
}

// One row up or down (n = -1 or +1).
void MoveOne(ui_context_t *context, item_def_t *item, listbox_def_t *box, int n) {
  const int lc = context->localClientNum;
  // Without a selection the view itself moves, and it stops at either end instead of wrapping.
  if (box->notselectable) {
    const int next = box->startPos[0] + n;
    if (next >= 0 && next <= ListBox_MaxScroll(lc, item)) box->startPos[0] = next;
    return;
  }
  const int count = Count(lc, item);
  // An empty list has to leave here: the wrap below would otherwise select row 0 or -1.
  if (count <= 0) return;
  int row = item->cursorPos[0] + n;
  // The selection wraps: in a list of 10, one down from row 9 gives row 0 and one up from row 0
  // gives row 9. ListBox_SetCursor then scrolls the new row into view and tells the feeder.
  if (row >= count) row = 0;
  if (row < 0) row = count - 1;
  ListBox_SetCursor(lc, item, row, ListBox_VisibleRows(item));
}

// A page up or down (n = minus or plus the visible rows).
void Page(ui_context_t *context, item_def_t *item, listbox_def_t *box, int n) {
  const int lc = context->localClientNum;
  // View and selection move by the same amount and are held separately, without wrapping. With 10
  // rows, 4 visible, start 4 and cursor 5, a page down gives start 6 (8 held) and cursor 9.
  box->startPos[0] += n;
  ClampStart(lc, item, box);
  if (box->notselectable) return;
  const int count = Count(lc, item);
  int row = item->cursorPos[0] + n;
  if (row > count - 1) row = count - 1;
  // Comes after the upper limit because an empty list makes that limit -1, which this line turns
  // into row 0.
  if (row < 0) row = 0;
  item->cursorPos[0] = row;
  TellFeeder(context, item, row);
}

// The caller decides when the script runs; the old and new rows are not compared here. Only the
// single-step keys of vertical boxes call it.
void RunSelectionChange(ui_context_t *context, item_def_t *item) {
  if (item->onListboxSelectionChange) UI_RunItemScript(context, item, item->onListboxSelectionChange);
}

// The first entry bound to the key wins and later ones for the same key are not run. False tells
// the caller that the key was not used.
bool RunItemExecKeys(ui_context_t *context, item_def_t *item, int key) {
  for (const exec_key_t *k = item->execKeys; k; k = k->next) {
    if (k->key != key) continue;
    UI_RunItemScript(context, item, k->action);
    return true;
  }
  return false;
}

// Moves only the view: the selected row stays as it is, even when it leaves the visible range, and
// the feeder is not told.
void ScrollBy(ui_context_t *context, item_def_t *item, listbox_def_t *box, int n) {
  box->startPos[0] += n;
  ClampStart(context->localClientNum, item, box);
}

// Acts on the scroll bar flags and the mousePos that ListBox_MouseOver stored, not on the cursor's
// place, so the hover pass has to come first. It returns true on every path, which marks the click
// as used.
bool Click(ui_context_t *context, item_def_t *item, listbox_def_t *box) {
  const int lc = context->localClientNum;
  const uint32_t flags = item->window.dynamicFlags[0];
  const int visible = ListBox_VisibleRows(item);
  if (flags & WINDOW_LB_LEFTARROW) {
    ScrollBy(context, item, box, -1);
  } else if (flags & WINDOW_LB_RIGHTARROW) {
    ScrollBy(context, item, box, 1);
  } else if (flags & WINDOW_LB_PGUP) {
    // A click on the bar between an arrow and the thumb scrolls by a full view, towards the side
    // of the thumb that was hit.
    ScrollBy(context, item, box, -visible);
  } else if (flags & WINDOW_LB_PGDN) {
    ScrollBy(context, item, box, visible);
  } else if (flags & WINDOW_LB_THUMB) {
    // A press on the thumb starts its drag and picks no row.
  } else {
    // Done before cursorPos is read below, so a change made by the update counts in the comparison
    // with the clicked row.
    if (item->special == 25.0f) {
      UI_Feeder_UpdateSelection(item, lc);
      TellFeeder(context, item, item->cursorPos[0]);
    }
    if (UI_IsSquadFeeder(item->special)) {
      // A squad's header row is no entry of the list; member rows map to list positions.
      if (UI_SquadRowIsHeader(box->mousePos)) return true;
      // From here mousePos is a list position, the same kind of number as cursorPos, instead of a
      // shown row that counts headers.
      box->mousePos = UI_SquadFeederRow(box->mousePos);
    }
    const int now = context->realTime;
    const int cursor = item->cursorPos[0];
    // The first click selects the row; a second one on it in time, while it is in view, runs the
    // script. After a click at 1000 the deadline is 1300: a click at 1299 counts, one at 1300 does
    // not.
    if (now < g_clickDeadline && box->mousePos == cursor && cursor >= box->startPos[0] &&
        cursor <= box->endPos[0] && box->doubleClick)
      UI_RunItemScript(context, item, box->doubleClick);
    // Set after the test, since a click would otherwise always find itself in time. It is renewed
    // after a double click too, so a third quick click on the row runs the script again.
    g_clickDeadline = now + DOUBLE_CLICK_MS;
    const int count = Count(lc, item);
    // A click on the row already selected does not tell the feeder again, and a negative row is
    // ignored.
    if (box->mousePos != cursor && box->mousePos >= 0 && (cursor < 0 || box->mousePos < count)) {
      item->cursorPos[0] = box->mousePos;
      TellFeeder(context, item, box->mousePos);
    }
  }
  return true;
}

const float kWhite[4] = {1, 1, 1, 1};

// Rows shown for a feeder's count: the squad lists add their header rows.
int ShownRows(int count, bool squads) {
  // Walks the shown rows until all members are passed, counting headers on the way. If rows 0 and
  // 3 are headers, 3 members take rows 0 to 4, so the result is 5. The bound in the loop ends the
  // walk even if too many rows claim to be headers.
  if (!squads) return count;
  int shown = 0, members = 0;
  // Each of at most 33 squads adds one header.
  while (members < count && shown < count + 34) {
    if (!UI_SquadRowIsHeader(shown)) ++members;
    ++shown;
  }
  return shown;
}

// The highlight of the selected row: the highlight texture, or a fill with a border.
void Highlight(ui_context_t *context, item_def_t *item, listbox_def_t *box, float x, float y, float width) {
  const screen_placement_t *place = UI_LocalPlacement(context);
  const rect_def_t &r = item->window.rect;
  const float h = box->elementHeight;
  if (box->highlightTexture) {
    // The width leaves out the scroll bar. The caller's x is one unit inside the rectangle, so for
    // a width of 200 the picture spans 3 to 183 from the left edge, and 183 is where the bar is
    // painted.
    UI_DrawPic(place, x + 2, y + h / 7, width - SCROLLBAR_SIZE - 4, h - 2, r.horzAlign, r.vertAlign,
               item->window.outlineColor, box->highlightTexture);
  } else {
    UI_FillRect(place, x + 2, y + 2, width - SCROLLBAR_SIZE - 4, h, r.horzAlign, r.vertAlign,
                item->window.outlineColor);
    // The border starts one unit left of and above the fill and is one unit wider and higher, so
    // both end at the same right and bottom edges.
    UI_DrawRect(place, x + 1, y + 1, width - SCROLLBAR_SIZE - 3, h + 1, r.horzAlign, r.vertAlign, 1,
                item->window.outlineColor);
  }
}

// The feeder answers with a text or sets a material; a material wins and the text is then not
// drawn. Position and size come from the caller, so this serves single cells and columns alike.
void PaintCell(ui_context_t *context, item_def_t *item, listbox_def_t *box, int row, int column, float x, float y,
               float width, int maxChars, int alignment, bool selected) {
  const screen_placement_t *place = UI_LocalPlacement(context);
  const rect_def_t &r = item->window.rect;
  material_t *material = nullptr;
  const char *text = UI_Feeder_GetItemText(context->localClientNum, item, item->special, row, column, &material);
  const float h = box->elementHeight;
  if (material) {
    // This feeder's pictures fill the whole cell; others are inset to leave a gap between
    // neighbours.
    if (item->special == 47.0f) UI_DrawPic(place, x, y, width, h, r.horzAlign, r.vertAlign, kWhite, material);
    else UI_DrawPic(place, x, y + 2, width - 1, h - 3, r.horzAlign, r.vertAlign, kWhite, material);
    return;
  }
  if (!text || !text[0]) return;
  font_t *font = UI_GetItemFont(place, item->textFont, item->textScale);
  float tx = x;
  // Alignment 1 centres and 2 sets the text to the right; other values keep it left. A text of 40
  // in a cell of 100 moves by 30 or by 60. A text wider than the cell stays at the left edge, so
  // its beginning remains visible.
  if (alignment == 1 || alignment == 2) {
    const float textWidth = static_cast<float>(UI_TextWidth(text, maxChars, font, item->textScale));
    const float room = width - textWidth;
    if (room > 0) tx += alignment == 1 ? room / 2 : room;
  }
  float color[4];
  // A copy, because the feeder may change the colour for this one row and the item's own foreColor
  // must stay as it is for the next.
  memcpy(color, item->window.foreColor, sizeof(color));
  UI_Feeder_GetRowColor(context, color, item, row, selected);
  UI_DrawText(place, text, maxChars, font, tx + item->textAlignX, y + h + item->textAlignY, r.horzAlign, r.vertAlign,
              item->textScale, color, item->textStyle);
}

void PaintScrollBar(ui_context_t *context, item_def_t *item) {
  const screen_placement_t *place = UI_LocalPlacement(context);
  const rect_def_t &r = item->window.rect;
  // Asks for the dragged position, which falls back to the one derived from startPos when this
  // item is not being dragged.
  const float thumb = ListBox_DraggedThumbPosition(context, item);
  if (Horizontal(item)) {
    const float y = r.y + r.h - SCROLLBAR_SIZE - 1;
    UI_DrawPic(place, r.x + 1, y, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign, kWhite,
               uiAssets.scrollBarArrowLeft);
    // The bar overlaps each arrow by one unit so no gap shows: for a width of 200 it spans 16 to
    // 184, while the arrows end at 17 and start at 183.
    UI_DrawPic(place, r.x + 1 + SCROLLBAR_SIZE - 1, y, r.w - 2 * SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign,
               r.vertAlign, kWhite, uiAssets.scrollBar);
    UI_DrawPic(place, r.x + r.w - SCROLLBAR_SIZE - 1, y, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign,
               kWhite, uiAssets.scrollBarArrowRight);
    UI_DrawPic(place, thumb, y, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign, kWhite,
               uiAssets.scrollBarThumb);
    return;
  }
  const float x = r.x + r.w - SCROLLBAR_SIZE - 1;
  UI_DrawPic(place, x, r.y + 1, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign, kWhite,
             uiAssets.scrollBarArrowUp);
  UI_DrawPic(place, x, r.y + 1 + SCROLLBAR_SIZE - 1, SCROLLBAR_SIZE, r.h - 2 * SCROLLBAR_SIZE, r.horzAlign,
             r.vertAlign, kWhite, uiAssets.scrollBar);
  UI_DrawPic(place, x, r.y + r.h - SCROLLBAR_SIZE - 1, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign,
             kWhite, uiAssets.scrollBarArrowDown);
  // Drawn last so that the thumb lies on top of the bar.
  UI_DrawPic(place, x, thumb, SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.horzAlign, r.vertAlign, kWhite,
             uiAssets.scrollBarThumb);
}

// The thumb being dragged and where the cursor was when the drag began.
item_def_t *g_thumbDragItem;

}  // namespace

// Also forgets a thumb drag, so that no later item is taken for the one being dragged.
void ListBox_ResetClickTime() {
  g_clickDeadline = 0;
  g_thumbDragItem = nullptr;
}

// Counts whole rows only, with 2 units taken off for the border. With rows of 20, a height of 102
// shows 5 and a height of 100 shows 4. ListBox_Paint starts from the same reduced length.
int ListBox_VisibleRows(const item_def_t *item) {
  const listbox_def_t *box = item && item->dataType == ITEM_TYPE_LISTBOX ? item->typeData.listBox : nullptr;
  if (!box) return 0;
  const bool horizontal = Horizontal(item);
  const float size = horizontal ? box->elementWidth : box->elementHeight;
  // A zero or negative element size shows no rows rather than dividing by it.
  if (!(size > 0)) return 0;
  const float length = (horizontal ? item->window.rect.w : item->window.rect.h) - 2;
  const float rows = std::trunc(length / size);
  // Written as a negated test so that NaN gives 0 as well as a negative length.
  if (!(rows > 0)) return 0;
  // The limit is applied before the cast, since converting a float outside the int range is
  // undefined.
  return rows > 1e6f ? 1000000 : static_cast<int>(rows);
}

// The largest useful startPos, which puts the last row at the end of the view: 10 rows with 4
// visible give 6. A list that fits gives 0.
int ListBox_MaxScroll(int localClientNum, item_def_t *item) {
  const int rows = Count(localClientNum, item) - ListBox_VisibleRows(item);
  return rows < 0 ? 0 : rows;
}

// Maps startPos onto the thumb's travel, which is the length less both arrows, the thumb and 2
// units. For a top of 100, a height of 250 and a maximum of 10, start 0 gives 117, start 5 gives
// 217 and start 10 gives 317.
float ListBox_ThumbPosition(int localClientNum, item_def_t *item) {
  listbox_def_t *box = Box(item);
  const rect_def_t &r = item->window.rect;
  const bool horizontal = Horizontal(item);
  const float origin = horizontal ? r.x : r.y;
  const float length = horizontal ? r.w : r.h;
  const int maxScroll = ListBox_MaxScroll(localClientNum, item);
  // A list that fits has no scroll range to divide by, so its thumb rests at the beginning.
  if (!box || maxScroll <= 0) return origin + 17;
  return origin + 17 + static_cast<float>(box->startPos[0]) * (length - 50) / static_cast<float>(maxScroll);
}

// Returns the flag of the one part under the point, or 0. Arrows are tested first, then the thumb,
// then the stretches before and after it, which decides points on shared edges.
uint32_t ListBox_OverLB(ui_context_t *context, item_def_t *item, float x, float y) {
  const rect_def_t &r = item->window.rect;
  const float thumb = ListBox_ThumbPosition(context->localClientNum, item);
  if (Horizontal(item)) {
    const float by = r.y + r.h - SCROLLBAR_SIZE;
    if (PointIn(x, y, r.x, by, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_LEFTARROW;
    if (PointIn(x, y, r.x + r.w - SCROLLBAR_SIZE, by, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_RIGHTARROW;
    if (PointIn(x, y, thumb, by, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_THUMB;
    if (PointIn(x, y, r.x + SCROLLBAR_SIZE, by, thumb - r.x - SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_PGUP;
    if (PointIn(x, y, thumb + SCROLLBAR_SIZE, by, r.x + r.w - SCROLLBAR_SIZE - thumb - SCROLLBAR_SIZE, SCROLLBAR_SIZE))
      return WINDOW_LB_PGDN;
    return 0;
  }
  const float bx = r.x + r.w - SCROLLBAR_SIZE;
  // A vertical box reports its upper arrow as LEFTARROW and its lower one as RIGHTARROW, so Click
  // needs no case for the direction.
  if (PointIn(x, y, bx, r.y, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_LEFTARROW;
  if (PointIn(x, y, bx, r.y + r.h - SCROLLBAR_SIZE, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_RIGHTARROW;
  if (PointIn(x, y, bx, thumb, SCROLLBAR_SIZE, SCROLLBAR_SIZE)) return WINDOW_LB_THUMB;
  if (PointIn(x, y, bx, r.y + SCROLLBAR_SIZE, SCROLLBAR_SIZE, thumb - r.y - SCROLLBAR_SIZE)) return WINDOW_LB_PGUP;
  if (PointIn(x, y, bx, thumb + SCROLLBAR_SIZE, SCROLLBAR_SIZE, r.y + r.h - SCROLLBAR_SIZE - thumb - SCROLLBAR_SIZE))
    return WINDOW_LB_PGDN;
  return 0;
}

// Selects the row, scrolls just far enough to show it and tells the feeder, even if the row is
// unchanged. The row is not checked against the count, so the caller must pass a valid one.
void ListBox_SetCursor(int localClientNum, item_def_t *item, int row, int visibleRows) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  item->cursorPos[0] = row;
  if (row < box->startPos[0]) box->startPos[0] = row;
  else if (row - visibleRows >= box->startPos[0]) box->startPos[0] = row - visibleRows + 1;
  UI_Feeder_Select(localClientNum, item->special, row);
}

void ListBox_MouseOver(ui_context_t *context, item_def_t *item) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  uint32_t &flags = item->window.dynamicFlags[0];
  // The old part must be cleared first because the new one is only OR-ed in; otherwise flags of
  // parts the cursor has left would pile up.
  flags &= ~(WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_LB_THUMB | WINDOW_LB_PGUP | WINDOW_LB_PGDN);
  flags |= ListBox_OverLB(context, item, context->cursorX, context->cursorY);
  // Over the scroll bar mousePos keeps its last row, as no row is under the cursor.
  if (flags & (WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_LB_THUMB | WINDOW_LB_PGUP | WINDOW_LB_PGDN)) return;
  const rect_def_t &r = item->window.rect;
  if (!CursorIn(context, r.x, r.y, r.w, r.h)) return;
  // Held at the int range's ends: a menu file's element size may be tiny, which puts the row past it.
  int64_t offset;
  if (Horizontal(item)) {
    if (!(box->elementWidth > 0)) return;
    offset = TruncToIntClamped((context->cursorX - r.x) / box->elementWidth);
  } else {
    if (!(box->elementHeight > 0)) return;
    // Subtracting a half before rounding picks the row whose span holds the cursor. With a top of
    // 100, rows of 20 and the cursor at 145, 43 / 20 is 2.15, less 0.5 is 1.65, which rounds to
    // offset 2.
    offset = TruncToIntClamped(std::round((context->cursorY - 2 - r.y) / box->elementHeight - 0.5f));
  }
  // The sum is made in 64 bits and then held to the int range, so a huge offset cannot overflow.
  int row = HeldInt(box->startPos[0] + offset);
  // endPos is the last row ListBox_Paint placed, so the space below a short list counts as its
  // last row.
  if (row > box->endPos[0]) row = box->endPos[0];
  box->mousePos = row;
}

// Returns true when the key was used. Releases are refused at once; the steps and pages of the
// box's own direction are tried first, then the keys common to both directions, then the item's
// own key scripts.
bool ListBox_HandleKey(ui_context_t *context, item_def_t *item, int key, bool down) {
  listbox_def_t *box = Box(item);
  if (!box || !down) return false;
  UI_Feeder_UpdateSelection(item, context->localClientNum);
  const rect_def_t &r = item->window.rect;
  // Without focus and a visible cursor inside the rectangle the key is left to others, and the
  // item's own key scripts are not reached either.
  if (!(item->window.dynamicFlags[0] & WINDOW_HASFOCUS) || !context->isCursorVisible ||
      !CursorIn(context, r.x, r.y, r.w, r.h))
    return false;
  const int visible = ListBox_VisibleRows(item);
  if (Horizontal(item)) {
    switch (key) {
      case LB_K_LEFTARROW:
      case LB_K_KP_LEFTARROW:
      case LB_K_APAD_LEFT:
        MoveOne(context, item, box, -1);
        return true;
      case LB_K_DPAD_LEFT:
        // Only the direction pad follows usePaging; the arrow keys and the stick keep moving by
        // one row.
        if (box->usePaging) Page(context, item, box, -visible);
        else MoveOne(context, item, box, -1);
        return true;
      case LB_K_RIGHTARROW:
      case LB_K_KP_RIGHTARROW:
      case LB_K_APAD_RIGHT:
        MoveOne(context, item, box, 1);
        return true;
      case LB_K_DPAD_RIGHT:
        if (box->usePaging) Page(context, item, box, visible);
        else MoveOne(context, item, box, 1);
        return true;
      default:
        break;
    }
  } else {
    switch (key) {
      case LB_K_DPAD_UP:
        if (box->usePaging) {
          Page(context, item, box, -visible);
          return true;
        }
        [[fallthrough]];
      case LB_K_UPARROW:
      case LB_K_KP_UPARROW:
      case LB_K_APAD_UP:
      // The wheel acts like an arrow key here: it moves the selection, with wrapping, and scrolls
      // only as far as the new row needs.
      case LB_K_MWHEELUP:
        MoveOne(context, item, box, -1);
        RunSelectionChange(context, item);
        return true;
      case LB_K_DPAD_DOWN:
        if (box->usePaging) {
          Page(context, item, box, visible);
          return true;
        }
        [[fallthrough]];
      case LB_K_DOWNARROW:
      case LB_K_KP_DOWNARROW:
      case LB_K_APAD_DOWN:
      case LB_K_MWHEELDOWN:
        MoveOne(context, item, box, 1);
        RunSelectionChange(context, item);
        return true;
      default:
        break;
    }
  }
  switch (key) {
    case LB_K_BUTTON_A:
    case LB_K_MOUSE1:
    case LB_K_MOUSE2:
      return Click(context, item, box);
    case LB_K_HOME:
    case LB_K_KP_HOME:
      UI_ListBoxToTop(context, item);
      return true;
    case LB_K_END:
    case LB_K_KP_END:
      UI_ListBoxToBottom(context, item);
      return true;
    case LB_K_PGUP:
    case LB_K_KP_PGUP:
      Page(context, item, box, -visible);
      return true;
    case LB_K_PGDN:
    case LB_K_KP_PGDN:
      Page(context, item, box, visible);
      return true;
    default:
      return RunItemExecKeys(context, item, key);
  }
}

bool UI_ListBoxHandleKey(ui_context_t *context, item_def_t *item, int key) {
  return ListBox_HandleKey(context, item, key, true);
}

// Sets the view and the selection without asking for the count, so row 0 is reported to the feeder
// even for an empty list.
void UI_ListBoxToTop(ui_context_t *context, item_def_t *item) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  box->startPos[0] = 0;
  if (box->notselectable) return;
  item->cursorPos[0] = 0;
  TellFeeder(context, item, 0);
}

void UI_ListBoxToBottom(ui_context_t *context, item_def_t *item) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  const int lc = context->localClientNum;
  if (box->notselectable) {
    box->startPos[0] = ListBox_MaxScroll(lc, item);
    return;
  }
  const int count = Count(lc, item);
  // ListBox_SetCursor scrolls the last row into view; an empty list selects row 0 instead of -1.
  ListBox_SetCursor(lc, item, count > 0 ? count - 1 : 0, ListBox_VisibleRows(item));
}

// The reverse of ListBox_ThumbPosition, with 8 taken off so that the thumb's middle follows the
// cursor. For a top of 100, a height of 250 and a maximum of 10, a cursor at 225 gives (225 - 117
// - 8) * 10 / 200, so start 5.
void ListBox_ThumbDrag(ui_context_t *context, item_def_t *item) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  // Marks the item as dragged until ListBox_EndThumbDrag or ListBox_ResetClickTime; in between its
  // thumb is painted at the cursor.
  g_thumbDragItem = item;
  const rect_def_t &r = item->window.rect;
  const bool horizontal = Horizontal(item);
  const float cursor = horizontal ? context->cursorX : context->cursorY;
  const float origin = horizontal ? r.x : r.y;
  const float length = (horizontal ? r.w : r.h) - 50;
  const int maxScroll = ListBox_MaxScroll(context->localClientNum, item);
  // A box too short for any thumb travel keeps its startPos, and the division below is avoided.
  if (!(length > 0)) return;
  const float pos = (cursor - (origin + 17) - 8) * static_cast<float>(maxScroll) / length;
  // A NaN place (a rectangle's expression may make it so) starts at the top as one before it does.
  int start = pos > 1e6f ? 1000000 : (pos >= 0 ? static_cast<int>(pos) : 0);
  if (start > maxScroll) start = maxScroll;
  box->startPos[0] = start;
}

// The next paint takes the thumb from startPos again, so it settles at the exact place of the
// first visible row.
void ListBox_EndThumbDrag() { g_thumbDragItem = nullptr; }

// While dragged, the thumb follows the cursor smoothly instead of jumping from row to row as
// startPos does.
float ListBox_DraggedThumbPosition(ui_context_t *context, item_def_t *item) {
  const rect_def_t &r = item->window.rect;
  if (g_thumbDragItem != item) return ListBox_ThumbPosition(context->localClientNum, item);
  const bool horizontal = Horizontal(item);
  const float origin = horizontal ? r.x : r.y;
  const float length = horizontal ? r.w : r.h;
  float pos = (horizontal ? context->cursorX : context->cursorY) - SCROLLBAR_SIZE / 2;
  if (pos < origin + SCROLLBAR_SIZE) pos = origin + SCROLLBAR_SIZE;
  // Keeps the thumb between the arrows: for a top of 100 and a height of 250 it stays within 116
  // to 318. This limit comes second and so wins in a box too short for both.
  if (pos > origin + length - 2 * SCROLLBAR_SIZE) pos = origin + length - 2 * SCROLLBAR_SIZE;
  return pos;
}

// Applies a selection made elsewhere to each list box of the menu that shows this feeder; a null
// menu means the focused one. The row is stored as given, without a check against the count.
void UI_FeederSelection(ui_context_t *context, menu_def_t *menu, float feeder, int row) {
  if (!menu) menu = Menu_GetFocused(context);
  if (!menu) return;
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *item = menu->items[i];
    if (!item || item->special != feeder) continue;
    if (item->type != ITEM_TYPE_LISTBOX || !Box(item)) {
      Com_PrintError(CON_CHANNEL_UI, "Menu Error: Expecting type: ITEM_TYPE_LISTBOX\n");
      continue;
    }
    listbox_def_t *box = Box(item);
    item->cursorPos[0] = row;
    // The view moves only for row 0 or a row above it; a row further down leaves startPos alone.
    if (row == 0) box->startPos[0] = 0;
    else if (row < box->startPos[0]) box->startPos[0] = row;
    UI_Feeder_Select(context->localClientNum, feeder, row);
  }
}

void ListBox_Paint(ui_context_t *context, item_def_t *item) {
  listbox_def_t *box = Box(item);
  if (!box) return;
  const int lc = context->localClientNum;
  const screen_placement_t *place = UI_LocalPlacement(context);
  const rect_def_t &r = item->window.rect;
  const bool horizontal = Horizontal(item);
  // Done before any row is drawn, so the highlight below uses the updated selection.
  if (!horizontal) UI_Feeder_UpdateSelection(item, lc);
  if (!box->noScrollBars) PaintScrollBar(context, item);
  const bool squads = UI_IsSquadFeeder(item->special);
  const int count = ShownRows(Count(lc, item), squads);
  const bool focused = (item->window.dynamicFlags[0] & WINDOW_HASFOCUS) != 0;
  // Gives endPos a value even when no row is drawn; the loop then raises it to the last row
  // placed.
  box->endPos[0] = box->startPos[0];
  const float size = horizontal ? box->elementWidth : box->elementHeight;
  if (!(size > 0)) return;
  float x = r.x + 1, y = r.y + 1;
  float room = (horizontal ? r.w : r.h) - 2;
  // A row is drawn only if it fits whole. startPos and endPos count shown rows, headers included,
  // while row below is the feeder's own number.
  for (int shown = box->startPos[0]; shown < count && room >= size; ++shown) {
    // The squad lists' header rows take their place and draw nothing of the feeder.
    const bool header = squads && UI_SquadRowIsHeader(shown);
    const int row = squads ? UI_SquadFeederRow(shown) : shown;
    const bool selected = !header && row == item->cursorPos[0];
    if (header) {
    } else if (box->elementStyle == 1 || horizontal) {
      material_t *material = nullptr;
      if (item->special == FEEDER_MAPS) material = UI_Feeder_MapPicture(row);
      else UI_Feeder_GetItemText(lc, item, item->special, row, 0, &material);
      if (material) UI_DrawPic(place, x + 1, y + 1, box->elementWidth - 2, box->elementHeight - 2, r.horzAlign,
                               r.vertAlign, kWhite, material);
      if (selected)
        UI_DrawRect(place, x, y, box->elementWidth, box->elementHeight, r.horzAlign, r.vertAlign, 1, kWhite);
      // Horizontal boxes of other styles also draw the cell through PaintCell, on top of the
      // picture and the selection frame.
      if (box->elementStyle != 1) PaintCell(context, item, box, row, 0, x, y, box->elementWidth, 0, 0, selected);
    } else {
      if (item->window.style == 0) {
        if (box->backgroundItemListbox)
          UI_DrawPic(place, x + 2, y + box->elementHeight / 7, r.w - SCROLLBAR_SIZE - 4, box->elementHeight - 2,
                     r.horzAlign, r.vertAlign, item->window.backColor, box->backgroundItemListbox);
        else
          UI_FillRect(place, x + 2, y + 2, r.w - SCROLLBAR_SIZE - 4, box->elementHeight, r.horzAlign, r.vertAlign,
                      item->window.backColor);
      }
      if (selected) {
        Highlight(context, item, box, x, y, r.w);
        if (!box->notselectable && box->selectIcon)
          UI_DrawPic(place, x - box->elementWidth / 9, y + box->elementHeight / 5, box->elementHeight - 4,
                     box->elementHeight - 4, r.horzAlign, r.vertAlign, kWhite, box->selectIcon);
        // A focused box draws the highlight a second time over the first; among the squad lists
        // only these two feeders do so.
        if (focused && (!squads || item->special == 50.0f || item->special == 53.0f))
          Highlight(context, item, box, x, y, r.w);
      }
      if (box->numColumns > 0) {
        // Held to MAX_LB_COLUMNS so that a larger numColumns does not read past the columns in
        // columnInfo.
        const int columns = box->numColumns > MAX_LB_COLUMNS ? MAX_LB_COLUMNS : box->numColumns;
        for (int c = 0; c < columns; ++c) {
          const column_info_t &col = box->columnInfo[c];
          PaintCell(context, item, box, row, c, x + static_cast<float>(col.pos), y, static_cast<float>(col.width),
                    col.maxChars, col.alignment, selected);
        }
      } else {
        PaintCell(context, item, box, row, 0, x, y, box->elementWidth, 0, 0, selected);
      }
    }
    // Inclusive, and headers count. ListBox_MouseOver limits the hovered row by it and Click
    // checks that the selected row is in view, so both depend on the last paint.
    box->endPos[0] = shown;
    if (horizontal) x += size;
    else y += size;
    room -= size;
  }
}
