// Menu input: key routing, mouse movement over items, out-of-bounds clicks, keyboard focus, and
// the per-type keys of items (edit fields, sliders, yes/no, multi, enumerations, bindings,
// owner draws), with the drag captures and the binding display text.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

namespace {
// Turns key and mouse events into focus changes, value changes and scripts on the menus' items.
// Menu_HandleKey is the main path: a key goes first to a binding that waits for it, then to the
// field being edited, then to the focused item, then to the exec keys and last to the built-in
// menu keys. Mouse movement goes through UI_HandleMouseMove, which sets the focus that the key
// path relies on, so it must run before a click is delivered. The modes that last between events
// (editing, waiting for a key, a drag) are held in g_input, one for the whole UI. UI_RunCaptures
// moves an active drag or autoscroll along between events.
constexpr int EDIT_TEXT_MAX = 1023;

// Input modes that last from one event to the next. Each flag goes with a pointer: editing with
// editItem, waitingForKey with bindItem, capture with captureItem, and they are set and cleared
// together. The items are borrowed from their menus, so UI_ResetInputState must run before those
// menus go away.
struct input_state_t {
  bool editing;
  item_def_t *editItem;
  bool waitingForKey;
  item_def_t *bindItem;
  item_def_t *captureItem;
  void (*capture)(ui_context_t *context);
  // The key that started the capture; the autoscroll repeats it to the list box.
  int captureKey;
  float captureX, captureY;
  // Guards against recursion: OutOfBoundsClick passes the click on through Menu_HandleKey, which
  // could call it again.
  bool inOutOfBounds;
  // The list box arrows' autoscroll: when the click repeats, when the repeat speeds up, how often.
  int scrollNext, scrollAdjust, scrollInterval;
};
input_state_t g_input;
// Used only when the client supplies no overstrike hooks. Reading and writing have separate hooks,
// so both must be installed or neither, or the mode set would not be the mode read.
bool g_localOverstrike;

bool IsMouseKey(int key) { return key == K_MOUSE1 || key == K_MOUSE2 || key == K_MOUSE3; }

bool Overstrike(int localClientNum) {
  return uiClient.overstrike ? uiClient.overstrike(localClientNum) : g_localOverstrike;
}
void SetOverstrike(int localClientNum, bool on) {
  if (uiClient.setOverstrike) uiClient.setOverstrike(localClientNum, on);
  else g_localOverstrike = on;
}

// Hit tests are made in pixels through the placement and the rectangle's alignment codes.
bool CursorInRect(ui_context_t *context, float x, float y, float w, float h, int horz, int vert) {
  const screen_placement_t *place = UI_LocalPlacement(context);
  if (uiClient.applyRect) uiClient.applyRect(place, &x, &y, &w, &h, horz, vert);
  // The cursor is kept in the menus' virtual units and has to be scaled to match: with a scale of
  // 2, a cursor at 100 is compared as 200.
  const float cx = context->cursorX * place->scaleVirtualToReal[0];
  const float cy = context->cursorY * place->scaleVirtualToReal[1];
  return cx >= x && cx <= x + w && cy >= y && cy <= y + h;
}

bool CursorInRect(ui_context_t *context, const rect_def_t &r) {
  return CursorInRect(context, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign);
}

// Text is drawn on its baseline: the hit rectangle lies above textRect's y.
bool CursorInTextRect(ui_context_t *context, const item_def_t *item) {
  const rect_def_t &t = item->textRect[0];
  return CursorInRect(context, t.x, t.y - t.h, t.w, t.h, t.horzAlign, t.vertAlign);
}

// All conditions must hold: a visible flag, the enable or disable test, the show or hide test, and
// the item's own visibility. A dvar test is made only if the item asks for one, so an item without
// tests passes.
bool ItemShown(ui_context_t *context, item_def_t *item) {
  return (item->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_POPUP_VISIBLE)) &&
         (!(item->dvarFlags & (ITEM_DVAR_ENABLE | ITEM_DVAR_DISABLE)) || Item_DvarTest(item, ITEM_DVAR_ENABLE)) &&
         (!(item->dvarFlags & (ITEM_DVAR_SHOW | ITEM_DVAR_HIDE)) || Item_DvarTest(item, ITEM_DVAR_SHOW)) &&
         Item_IsVisible(context, item);
}

bool EnabledByDvar(const item_def_t *item) {
  return !(item->dvarFlags & (ITEM_DVAR_ENABLE | ITEM_DVAR_DISABLE)) || Item_DvarTest(item, ITEM_DVAR_ENABLE);
}

int ItemIndex(const menu_def_t *menu, const item_def_t *item) {
  for (int i = 0; i < menu->itemCount; ++i)
    if (menu->items[i] == item) return i;
  return -1;
}

// ---- Mouse enter and leave -----------------------------------------------------------------------
void ItemMouseEnter(ui_context_t *context, item_def_t *item) {
  if (!EnabledByDvar(item) || !Item_IsVisible(context, item)) return;
  uint32_t &flags = item->window.dynamicFlags[0];
  if (!CursorInTextRect(context, item)) {
    // The cursor is still on the item but has left its text, so the exit script for the text alone
    // runs.
    if (flags & WINDOW_MOUSEOVERTEXT) {
      UI_RunItemScript(context, item, item->mouseExitText);
      flags &= ~WINDOW_MOUSEOVERTEXT;
    }
    if (!(flags & WINDOW_HASFOCUS_MOUSE)) {
      UI_RunItemScript(context, item, item->mouseEnter);
      flags |= WINDOW_HASFOCUS_MOUSE;
    }
    if (item->type == ITEM_TYPE_LISTBOX) ListBox_MouseOver(context, item);
    return;
  }
  if (!(flags & WINDOW_MOUSEOVERTEXT)) {
    // When the cursor lands straight on the text, mouseEnterText runs before mouseEnter.
    UI_RunItemScript(context, item, item->mouseEnterText);
    flags |= WINDOW_MOUSEOVERTEXT;
  }
  if (!(flags & WINDOW_HASFOCUS_MOUSE)) {
    UI_RunItemScript(context, item, item->mouseEnter);
    flags |= WINDOW_HASFOCUS_MOUSE;
  }
}

// The text's exit script runs before the item's, and only if the text was entered. mouseExit runs
// without a test, so callers must check WINDOW_HASFOCUS_MOUSE first, as Menu_HandleMouseMove does.
void ItemMouseLeave(ui_context_t *context, item_def_t *item) {
  uint32_t &flags = item->window.dynamicFlags[0];
  if (flags & WINDOW_MOUSEOVERTEXT) {
    UI_RunItemScript(context, item, item->mouseExitText);
    flags &= ~WINDOW_MOUSEOVERTEXT;
  }
  UI_RunItemScript(context, item, item->mouseExit);
  // The list box arrow flags go too, so that no arrow stays lit after the cursor has left.
  flags &= ~(WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW | WINDOW_HASFOCUS_MOUSE);
}

// ---- Edit fields -------------------------------------------------------------------------------------
std::string FieldText(const item_def_t *item) {
  const char *value = item->dvar ? Dvar_GetVariantStringByName(item->dvar) : "";
  std::string text = value ? value : "";
  if (text.size() > EDIT_TEXT_MAX) text.resize(EDIT_TEXT_MAX);
  const editfield_def_t *field = Item_EditFieldData(item);
  if (field && field->maxChars > 0 && static_cast<int>(text.size()) > field->maxChars)
    text.resize(static_cast<size_t>(field->maxChars));
  return text;
}

// An item without a dvar has nowhere to keep its value, so the text is dropped.
void SetFieldText(const item_def_t *item, const std::string &text) {
  if (!item->dvar) return;
  if (Dvar_FindVar(item->dvar)) Dvar_SetFromStringByName(item->dvar, text.c_str());
  else Dvar_RegisterString(item->dvar, text.c_str(), DVAR_EXTERNAL, "External Dvar");
}

// True for '^' followed by a digit, both inside the text. A negative position is allowed, so
// callers can look back from the cursor without a check.
bool IsColorCode(const std::string &text, int at) {
  return at >= 0 && at + 1 < static_cast<int>(text.size()) && text[static_cast<size_t>(at)] == '^' &&
         isdigit(static_cast<unsigned char>(text[static_cast<size_t>(at) + 1]));
}

// Scrolls the field just far enough to keep the cursor in the painted part. With maxPaintChars 10
// and offset 0, a cursor at 15 moves the offset to 5; moving the cursor back to 3 then sets it to
// 3.
void FollowCursor(item_def_t *item) {
  editfield_def_t *field = Item_EditFieldData(item);
  if (!field) return;
  int &cursor = item->cursorPos[0];
  if (cursor < field->paintOffset) field->paintOffset = cursor;
  if (field->maxPaintChars > 0 && cursor - field->maxPaintChars > field->paintOffset)
    field->paintOffset = cursor - field->maxPaintChars;
}

void StartEdit(ui_context_t *context, item_def_t *item) {
  Item_TextField_BeginEdit(context->localClientNum, item);
}

// Focus to the next or previous field, editing there when it is a field.
void MoveFieldFocus(ui_context_t *context, item_def_t *item, bool next, bool wrap) {
  menu_def_t *menu = item->parent;
  if (!menu) return;
  item_def_t *focused = next ? Menu_SetNextCursorItem(context, menu, wrap) : Menu_SetPrevCursorItem(context, menu);
  if (focused && UI_IsEditFieldType(focused->type)) {
    StartEdit(context, focused);
    // StartEdit has put the cursor at the end of the text and turned overstrike on. Moving it to
    // the start makes typing replace the old contents.
    focused->cursorPos[0] = 0;
    if (editfield_def_t *field = Item_EditFieldData(focused)) field->paintOffset = 0;
  } else {
    g_input.editing = false;
    g_input.editItem = nullptr;
  }
}

// Returns false only when the character should end the edit: Menu_HandleKey leaves edit mode on
// false. So a letter typed in a numeric field stops the editing, while a character that is merely
// refused returns true and is swallowed.
bool EditFieldCharacter(ui_context_t *context, item_def_t *item, int ch) {
  editfield_def_t *field = Item_EditFieldData(item);
  std::string text = FieldText(item);
  int &cursor = item->cursorPos[0];
  // The dvar may have been shortened since the last key, so the cursor is pulled back inside the
  // text before it is used as an index.
  if (cursor > static_cast<int>(text.size())) cursor = static_cast<int>(text.size());
  // Backspace arrives as character 8 and removes the one character before the cursor; at the start
  // of the text it does nothing.
  if (ch == 8) {
    if (cursor > 0) {
      text.erase(static_cast<size_t>(cursor) - 1, 1);
      --cursor;
      SetFieldText(item, text);
    }
    FollowCursor(item);
    return true;
  }
  // Control characters are ignored, and so are '@' and '^', the latter because it would begin a
  // colour code.
  if (ch < 32 || ch == '@' || ch == '^') return true;
  if (item->type == ITEM_TYPE_VALIDFILEFIELD && !UI_IsValidFileNameCharacter(ch)) return true;
  if (item->type == ITEM_TYPE_NUMERICFIELD && !(ch >= '0' && ch <= '9')) return false;
  if (item->type == ITEM_TYPE_DECIMALFIELD) {
    // A comma is stored as a point, so players used to either sign get a number that can be read.
    if (ch == '.' || ch == ',') ch = '.';
    else if (!(ch >= '0' && ch <= '9')) return false;
  }
  if (item->type == ITEM_TYPE_UPREDITFIELD) ch = toupper(ch);
  // Remembers which field was typed in, as Menu_SetNextCursorItem starts from ui_prevTextEntryBox
  // in this mode and not from the menu's cursor.
  if (Dvar_GetBoolByName("ui_ignoreMousePos") && item->parent)
    Dvar_SetIntByName("ui_prevTextEntryBox", ItemIndex(item->parent, item));
  const int maxChars = field ? field->maxChars : 0;
  // Inserting makes the text longer, so it stops at 255 characters or at maxChars, whichever is
  // smaller.
  if (!Overstrike(context->localClientNum)) {
    if (static_cast<int>(text.size()) >= 255 || (maxChars > 0 && static_cast<int>(text.size()) >= maxChars))
      return true;
    text.insert(static_cast<size_t>(cursor), 1, static_cast<char>(ch));
  } else {
    // Overstrike looks at the cursor and not at the length, so a full field can still be typed
    // over. maxChars is above 0 only when field exists, so field may be used here without a test.
    if (maxChars > 0 && cursor >= maxChars) {
      if (field->maxCharsGotoNext) MoveFieldFocus(context, item, true, false);
      return true;
    }
    if (cursor < static_cast<int>(text.size())) text[static_cast<size_t>(cursor)] = static_cast<char>(ch);
    else text.push_back(static_cast<char>(ch));
  }
  SetFieldText(item, text);
  ++cursor;
  FollowCursor(item);
  // Filling the last place moves straight on: with maxChars 3, the third character is stored, the
  // cursor becomes 3 and the next field gets the focus.
  if (maxChars > 0 && cursor >= maxChars && field->maxCharsGotoNext) MoveFieldFocus(context, item, true, false);
  return true;
}

// Returns true while editing should go on and false when it should end, as EditFieldCharacter
// does. A key with no case of its own, such as a mouse button, changes nothing and returns true.
bool EditFieldKey(ui_context_t *context, item_def_t *item, int key) {
  if (!item->dvar) return false;
  // Typed characters carry K_CHAR_FLAG; everything below deals with plain key codes.
  if (key & K_CHAR_FLAG) return EditFieldCharacter(context, item, key & ~K_CHAR_FLAG);
  std::string text = FieldText(item);
  int &cursor = item->cursorPos[0];
  const int length = static_cast<int>(text.size());
  if (cursor > length) cursor = length;
  switch (key) {
    case K_DEL:
    case K_KP_DEL:
      if (cursor < length) {
        text.erase(static_cast<size_t>(cursor), 1);
        SetFieldText(item, text);
      }
      break;
    case K_RIGHTARROW:
    case K_KP_RIGHTARROW:
      // A colour code is passed in one step together with the character after it: in "^1A" the
      // cursor goes from 0 to 3.
      if (IsColorCode(text, cursor)) cursor += 2;
      if (cursor < static_cast<int>(text.size())) ++cursor;
      break;
    case K_LEFTARROW:
    case K_KP_LEFTARROW:
      // On the way back a colour code counts as a step of its own: in "^1A" the cursor goes from 3
      // to 2 and then to 0.
      if (cursor > 0) cursor -= IsColorCode(text, cursor - 2) ? 2 : 1;
      if (cursor < 0) cursor = 0;
      break;
    case K_HOME:
    case K_KP_HOME:
      cursor = 0;
      if (editfield_def_t *field = Item_EditFieldData(item)) field->paintOffset = 0;
      break;
    case K_END:
    case K_KP_END:
      cursor = length;
      break;
    case K_INS:
    case K_KP_INS:
      SetOverstrike(context->localClientNum, !Overstrike(context->localClientNum));
      break;
    case K_TAB:
    case K_DOWNARROW:
    case K_KP_DOWNARROW:
      // The focus has moved and editItem may be another field now, so this returns without
      // FollowCursor, which would act on the old one.
      MoveFieldFocus(context, item, true, true);
      return true;
    case K_UPARROW:
    case K_KP_UPARROW:
      MoveFieldFocus(context, item, false, false);
      return true;
    case K_ENTER:
    case K_KP_ENTER:
      // The accept script runs while editing is still on; the false then makes Menu_HandleKey end
      // it.
      UI_RunItemScript(context, item, item->accept);
      return false;
    case K_ESCAPE:
      return false;
    default:
      break;
  }
  FollowCursor(item);
  return true;
}

// ---- Sliders, yes/no, multi, enumerations ------------------------------------------------------------
// The bar's left edge in pixels.
void SliderBarLeft(ui_context_t *context, item_def_t *item, float *left) {
  const rect_def_t &r = item->window.rect;
  float x, y, w = 96, h = 16;
  UI_SliderBarOrigin(item, &x, &y);
  if (uiClient.applyRect) uiClient.applyRect(UI_LocalPlacement(context), &x, &y, &w, &h, r.horzAlign, r.vertAlign);
  *left = x;
}

// Sets the value from where the cursor is along the bar. The track begins 6 in from the bar's left
// edge and is 84 long. With a range of 0 to 10, a cursor 42 along the track gives 5.
void SliderFromCursor(ui_context_t *context, item_def_t *item) {
  const editfield_def_t *field = Item_EditFieldData(item);
  if (!field || !item->dvar) return;
  float left;
  SliderBarLeft(context, item, &left);
  float d = context->cursorX * UI_LocalPlacement(context)->scaleVirtualToReal[0] - (left + 6);
  // More than 5 to the left of the track does not count as being on the bar. To the right there is
  // no such limit: the value simply stays at its maximum.
  if (d < -5) return;
  if (d < 0) d = 0;
  if (d > 84) d = 84;
  char text[64];
  snprintf(text, sizeof(text), "%g", static_cast<double>(field->minVal + (field->maxVal - field->minVal) * d / 84));
  SetFieldText(item, text);
}

bool SliderThumbUnderCursor(ui_context_t *context, item_def_t *item) {
  if (!Item_EditFieldData(item) || !item->dvar) return false;
  const rect_def_t &r = item->window.rect;
  float x, y;
  UI_SliderBarOrigin(item, &x, &y);
  // The thumb's centre is found the same way as the value, in reverse: at a fraction of 0.5 it
  // lies at x + 48, and the box tested runs from x + 43 to x + 53.
  const float thumb = x + 6 + UI_SliderFraction(item) * 84;
  return CursorInRect(context, thumb - 5, y - 2, 10, 20, r.horzAlign, r.vertAlign);
}

void SliderDragCapture(ui_context_t *context) {
  if (g_input.captureItem) SliderFromCursor(context, g_input.captureItem);
}

// Repeats the held arrow's key, faster the longer it is held. The interval starts at 500 and drops
// by 40 each time more than 150 has passed on the clock, so after 12 drops it reaches 20 and stays
// there.
void ListBoxAutoScrollCapture(ui_context_t *context) {
  item_def_t *item = g_input.captureItem;
  if (!item) return;
  const int now = context->realTime;
  if (now > g_input.scrollNext) {
    ListBox_HandleKey(context, item, g_input.captureKey, true);
    g_input.scrollNext = now + g_input.scrollInterval;
  }
  if (now > g_input.scrollAdjust) {
    g_input.scrollAdjust = now + 150;
    if (g_input.scrollInterval > 20) g_input.scrollInterval -= 40;
  }
}

void ListBoxThumbCapture(ui_context_t *context) {
  if (g_input.captureItem) ListBox_ThumbDrag(context, g_input.captureItem);
}

// The item must be both visible and focused. A mouse button must also find the cursor shown and
// over the item, so a focused item ignores clicks made elsewhere.
bool ItemAcceptsKey(ui_context_t *context, item_def_t *item, int key) {
  if (!UI_HasDynamicFlags(item->window, WINDOW_VISIBLE | WINDOW_HASFOCUS)) return false;
  if (IsMouseKey(key)) return context->isCursorVisible && CursorInRect(context, item->window.rect);
  return true;
}

bool IsActivatingKey(int key) {
  return IsMouseKey(key) || key == K_ENTER || key == K_LEFTARROW || key == K_RIGHTARROW || key == K_PGUP ||
         key == K_PGDN;
}

// A mouse button puts the value under the cursor, and the other keys move it by a twentieth of the
// range: 0.5 on a range of 0 to 10, held within the limits. A true result also makes
// Menu_HandleKey run the item's action.
bool SliderKey(ui_context_t *context, item_def_t *item, int key) {
  const editfield_def_t *field = Item_EditFieldData(item);
  if (!item->dvar || !field || !ItemAcceptsKey(context, item, key)) return false;
  if (IsMouseKey(key)) {
    SliderFromCursor(context, item);
    return true;
  }
  float step;
  if (key == K_DPAD_LEFT || key == K_APAD_LEFT || key == K_LEFTARROW || key == K_PGUP) step = -0.05f;
  else if (key == K_DPAD_RIGHT || key == K_APAD_RIGHT || key == K_RIGHTARROW || key == K_PGDN) step = 0.05f;
  else return false;
  float value = Dvar_GetFloatByName(item->dvar) + step * (field->maxVal - field->minVal);
  if (value < field->minVal) value = field->minVal;
  if (value > field->maxVal) value = field->maxVal;
  char text[64];
  snprintf(text, sizeof(text), "%g", static_cast<double>(value));
  SetFieldText(item, text);
  return true;
}

bool YesNoKey(ui_context_t *context, item_def_t *item, int key) {
  if (!item->dvar || !ItemAcceptsKey(context, item, key) || !IsActivatingKey(key)) return false;
  char value[25];
  I_strncpyz(value, Dvar_GetVariantStringByName(item->dvar) ? Dvar_GetVariantStringByName(item->dvar) : "",
             sizeof(value));
  char text[16];
  // The value is read as a number: "0", "" and any text that does not start with a number become
  // "1", while "1" or "5" become "0".
  snprintf(text, sizeof(text), "%i", atoi(value) == 0);
  SetFieldText(item, text);
  return true;
}

// +1, -1, or 0 for a key that does not step.
int StepOf(int key) {
  if (key == K_MOUSE1 || key == K_MOUSE3 || key == K_ENTER || key == K_PGDN || key == K_RIGHTARROW) return 1;
  if (key == K_MOUSE2 || key == K_PGUP || key == K_LEFTARROW) return -1;
  return 0;
}

// Steps through the item's list of values and writes the new one to the dvar. A value that is not
// in the list counts as the first entry, so the step starts from there.
bool MultiKey(ui_context_t *context, item_def_t *item, int key) {
  const multi_def_t *multi = Item_MultiData(item);
  if (!multi || !item->dvar || !ItemAcceptsKey(context, item, key)) return false;
  const int step = StepOf(key);
  // The count is held to the size of the arrays, since it is used to index them.
  const int count = multi->count < MAX_MULTI_DVARS ? multi->count : MAX_MULTI_DVARS;
  if (!step || count <= 0) return false;
  int current = 0;
  if (multi->strDef) {
    const char *value = Dvar_GetVariantStringByName(item->dvar);
    for (int i = 0; i < count; ++i)
      if (multi->dvarStr[i] && value && !I_stricmp(multi->dvarStr[i], value)) {
        current = i;
        break;
      }
  } else {
    const float value = Dvar_GetFloatByName(item->dvar);
    for (int i = 0; i < count; ++i)
      if (multi->dvarValue[i] == value) {
        current = i;
        break;
      }
  }
  // The second remainder keeps the index positive when stepping back: with 4 entries, from 0 by -1
  // gives -1, then 3.
  const int next = ((current + step) % count + count) % count;
  // With a single entry there is nothing to change, but the key still counts as handled.
  if (next == current) return true;
  if (multi->strDef) {
    SetFieldText(item, multi->dvarStr[next] ? multi->dvarStr[next] : "");
  } else {
    char text[64];
    snprintf(text, sizeof(text), "%g", static_cast<double>(multi->dvarValue[next]));
    SetFieldText(item, text);
  }
  return true;
}

// The choices come from another dvar, which must be of the enum type. The item's own dvar may hold
// either an index or one of the names; what is written back is the index.
bool EnumKey(ui_context_t *context, item_def_t *item, int key) {
  const char *enumDvarName = Item_EnumDvarName(item);
  if (!enumDvarName || !item->dvar || !ItemAcceptsKey(context, item, key)) return false;
  const dvar_t *list = Dvar_FindVar(enumDvarName);
  if (!list || list->type != DVAR_TYPE_ENUM) return false;
  const int count = list->domain.enumeration.stringCount;
  const int step = StepOf(key);
  if (!step || count <= 0) return false;
  const char *value = Dvar_GetVariantStringByName(item->dvar);
  int current = 0;
  char *end = nullptr;
  const long index = value ? strtol(value, &end, 10) : 0;
  // Taken as an index only if the whole text is a number within the list: "3" is index 3, while
  // "3x" is looked up as a name. A name that is not found leaves 0.
  if (value && end != value && !*end && index >= 0 && index < count) {
    current = static_cast<int>(index);
  } else {
    for (int i = 0; i < count; ++i)
      if (value && !I_stricmp(list->domain.enumeration.strings[i], value)) current = i;
  }
  const int next = ((current + step) % count + count) % count;
  if (next == current) return true;
  char text[16];
  snprintf(text, sizeof(text), "%i", next);
  SetFieldText(item, text);
  return true;
}

// ---- Binding items ----------------------------------------------------------------------------------
void MarkConfigurationModified() { dvar_modifiedFlags |= DVAR_ARCHIVE; }

// Works in two steps: a click on the item or Enter starts the wait, and the next usable key is
// then bound to the command in the item's dvar. While it waits, Menu_HandleKey sends keys straight
// here, whichever item has the focus.
bool BindKey(ui_context_t *context, item_def_t *item, int key, bool down) {
  const int slot = item->type == ITEM_TYPE_BIND2 ? 1 : 0;
  if (!g_input.waitingForKey) {
    if (!down) return false;
    const bool click = key == K_MOUSE1 && context->isCursorVisible && CursorInRect(context, item->window.rect);
    if (!click && key != K_ENTER) return false;
    g_input.waitingForKey = true;
    g_input.bindItem = item;
    return true;
  }
  // The press that is being bound can also arrive as a typed character, so characters are
  // swallowed without ending the wait.
  if (key & K_CHAR_FLAG) return true;
  if (!down) return true;
  if (key == K_ESCAPE) {
    g_input.waitingForKey = false;
    g_input.bindItem = nullptr;
    return true;
  }
  // The backquote key cannot be bound from here; the wait goes on for another key.
  if (key == K_BACKQUOTE) return true;
  const char *command = item->dvar ? item->dvar : "";
  int keys[2] = {-1, -1};
  const int found = uiClient.findKeysBoundToCommand
                        ? uiClient.findKeysBoundToCommand(context->localClientNum, command, keys, slot != 0)
                        : 0;
  // A command keeps at most two keys. With one key bound, the new one is added to it; with two,
  // both are taken off and the new one stands alone. Backspace takes off what is bound and adds
  // nothing.
  if (key == K_BACKSPACE || found == 2) {
    for (int i = 0; i < found; ++i)
      if (keys[i] >= 0 && uiClient.setKeyBinding) uiClient.setKeyBinding(context->localClientNum, keys[i], slot, "");
    MarkConfigurationModified();
  }
  if (key != K_BACKSPACE) {
    // Binding comes after the unbinding above: if the new key is one of the old two, the other
    // order would wipe it again.
    if (uiClient.setKeyBinding) uiClient.setKeyBinding(context->localClientNum, key, slot, command);
    MarkConfigurationModified();
  }
  g_input.waitingForKey = false;
  g_input.bindItem = nullptr;
  return true;
}

// ---- Captures ----------------------------------------------------------------------------------------
void EndCapture() {
  g_input.captureItem = nullptr;
  g_input.capture = nullptr;
  ListBox_EndThumbDrag();
}

bool ItemHandleKey(ui_context_t *context, item_def_t *item, int key, bool down) {
  // The next key event that gets here ends the capture, a release as well as a press, so letting
  // the button go is what stops a drag. The event does nothing else to the item.
  if (g_input.capture) {
    EndCapture();
    return false;
  }
  // The capture is set up first, and the same press then goes on to SliderKey below, so the value
  // changes at once and the drag carries on from there.
  if (down && IsMouseKey(key) && item->type == ITEM_TYPE_SLIDER && SliderThumbUnderCursor(context, item)) {
    g_input.captureItem = item;
    g_input.capture = SliderDragCapture;
    g_input.captureKey = key;
    g_input.captureX = context->cursorX;
    g_input.captureY = context->cursorY;
  }
  if (down && IsMouseKey(key) && item->type == ITEM_TYPE_LISTBOX && item->typeData.listBox) {
    const uint32_t over = ListBox_OverLB(context, item, context->cursorX, context->cursorY);
    // An arrow starts the autoscroll and the thumb starts a drag; other parts of the list box only
    // get the key below.
    if (over & (WINDOW_LB_LEFTARROW | WINDOW_LB_RIGHTARROW)) {
      g_input.captureItem = item;
      g_input.capture = ListBoxAutoScrollCapture;
      g_input.captureKey = key;
      // The click itself scrolls once through UI_ListBoxHandleKey, and the repeats begin after a
      // pause of 500, so that a short click moves one step.
      g_input.scrollNext = context->realTime + 500;
      g_input.scrollAdjust = context->realTime + 150;
      g_input.scrollInterval = 500;
    } else if (over & WINDOW_LB_THUMB) {
      g_input.captureItem = item;
      g_input.capture = ListBoxThumbCapture;
      g_input.captureKey = key;
      g_input.captureX = context->cursorX;
      g_input.captureY = context->cursorY;
    }
  }
  // Releases matter only to the captures above; items act on the press.
  if (!down) return false;
  switch (item->type) {
    case ITEM_TYPE_LISTBOX:
      return UI_ListBoxHandleKey(context, item, key);
    case ITEM_TYPE_OWNERDRAW:
      return UI_OwnerDraw_HandleKey(item->window.ownerDraw, key) != 0;
    case ITEM_TYPE_SLIDER:
      return SliderKey(context, item, key);
    case ITEM_TYPE_YESNO:
      return YesNoKey(context, item, key);
    case ITEM_TYPE_MULTI:
      return MultiKey(context, item, key);
    case ITEM_TYPE_DVARENUM:
      return EnumKey(context, item, key);
    case ITEM_TYPE_BIND:
    case ITEM_TYPE_BIND2:
      return BindKey(context, item, key, down);
    default:
      return false;
  }
}

// Looks at every menu of the context and not only at the stack, since a menu can be visible
// without being on it.
bool AnyMenuShown(ui_context_t *context) {
  for (int i = 0; i < context->menuCount; ++i)
    if (context->menus[i] && (context->menus[i]->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_POPUP_VISIBLE)))
      return true;
  return false;
}

// A visible item under the cursor that is not a decoration (text items by their text).
bool ItemUnderCursor(ui_context_t *context, menu_def_t *menu) {
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *item = menu->items[i];
    if (!item || !(item->window.dynamicFlags[0] & WINDOW_VISIBLE) ||
        (item->window.staticFlags & WINDOW_STATIC_DECORATION))
      continue;
    if (item->type == ITEM_TYPE_TEXT) {
      if (item->text && CursorInTextRect(context, item)) return true;
    } else if (CursorInRect(context, item->window.rect)) {
      return true;
    }
  }
  return false;
}

// Handles a click outside the menu in three steps: close the menu if it asks for that, pass the
// click on to another menu under the cursor, and give input back to the game if nothing is left on
// screen.
void OutOfBoundsClick(ui_context_t *context, menu_def_t *menu, int key, bool down) {
  if (down && (menu->window.staticFlags & WINDOW_STATIC_OUT_OF_BOUNDS_CLICK)) {
    // onClose runs while the menu is still marked visible, and only then, so it is not run a
    // second time for a menu already hidden.
    if (menu->window.dynamicFlags[0] & WINDOW_VISIBLE) UI_RunMenuScript(context, menu, menu->onClose);
    menu->window.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
  }
  // From the top of the stack down, so of two overlapping menus the upper one gets the click. A
  // menu counts only if the cursor is on one of its items, not on its bare background.
  for (int i = context->openMenuCount - 1; i >= 0; --i) {
    menu_def_t *other = context->menuStack[i];
    if (!(other->window.dynamicFlags[0] & WINDOW_VISIBLE) || !CursorInRect(context, other->window.rect) ||
        !ItemUnderCursor(context, other))
      continue;
    // Only one menu may have the focus, so it is taken from the whole stack before it is given to
    // this one.
    for (int j = 0; j < context->openMenuCount; ++j) context->menuStack[j]->window.dynamicFlags[0] &= ~WINDOW_HASFOCUS;
    other->window.dynamicFlags[0] |= WINDOW_VISIBLE | WINDOW_HASFOCUS;
    // Moves the item focus to what lies under the cursor first, because Menu_HandleKey delivers
    // the click to the focused item.
    UI_HandleMouseMove(context);
    Menu_HandleMouseMove(context, other);
    Menu_HandleKey(context, other, key, down);
    // One menu gets the click. Its scripts may also have changed the stack, so the walk must not
    // go on.
    break;
  }
  if (AnyMenuShown(context)) return;
  const int lc = context->localClientNum;
  // No menu is left: the menu's key catcher is taken away, the held keys are released and the
  // pause ends, or the game would stay frozen with nothing to close.
  if (lc >= 0) {
    if (uiClient.maskKeyCatchers) uiClient.maskKeyCatchers(lc, ~KEYCATCH_UI);
    if (uiClient.uiState)
      if (client_ui_state_t *state = uiClient.uiState(lc)) state->menuFlags = 0;
  }
  if (uiClient.releaseAllKeys) uiClient.releaseAllKeys(lc);
  Dvar_SetIntByName("cl_paused", 0);
}

// Runs the first entry for the key and no later one. With a null item the action runs as the
// menu's own script.
bool RunExecKeys(ui_context_t *context, const exec_key_t *keys, int key, item_def_t *item, menu_def_t *menu) {
  for (const exec_key_t *k = keys; k; k = k->next) {
    if (k->key != key) continue;
    if (item) UI_RunItemScript(context, item, k->action);
    else UI_RunMenuScript(context, menu, k->action);
    return true;
  }
  return false;
}

void ItemAction(ui_context_t *context, item_def_t *item) { UI_RunItemScript(context, item, item->action); }
}  // namespace

// ---- Entry points ------------------------------------------------------------------------------------
bool UI_IsEditingField() { return g_input.editing; }
bool UI_IsWaitingForKey() { return g_input.waitingForKey; }
item_def_t *UI_EditItem() { return g_input.editing ? g_input.editItem : nullptr; }

// Drops all modes and the item pointers that go with them. No script runs and nothing is written
// to a dvar.
void UI_ResetInputState() {
  g_input = {};
  g_localOverstrike = false;
}

bool UI_IsEditFieldType(int type) {
  return type == ITEM_TYPE_EDITFIELD || type == ITEM_TYPE_NUMERICFIELD || type == ITEM_TYPE_VALIDFILEFIELD ||
         type == ITEM_TYPE_DECIMALFIELD || type == ITEM_TYPE_UPREDITFIELD;
}

bool UI_IsValidFileNameCharacter(int ch) {
  if (ch < 32 || ch > 126) return false;
  // Excludes the characters that Windows does not allow in file names. strchr would also match a
  // 0, but the range test above has already refused it.
  return !strchr("\\/:*?\"<>|", ch);
}

// Puts the cursor after the last character and turns overstrike on, so typing adds to the end
// until the cursor is moved back. An item without a dvar cannot be edited and leaves the mode
// unchanged.
void Item_TextField_BeginEdit(int localClientNum, item_def_t *item) {
  if (!item || !item->dvar) return;
  if (editfield_def_t *field = Item_EditFieldData(item)) field->paintOffset = 0;
  item->cursorPos[0] = static_cast<int>(FieldText(item).size());
  SetOverstrike(localClientNum, true);
  g_input.editing = true;
  g_input.editItem = item;
  // Keeps the menu's cursor on the edited item, so Tab and the arrows go on from this field.
  if (item->parent) item->parent->cursorItem[0] = ItemIndex(item->parent, item);
}

void Item_Action(ui_context_t *context, item_def_t *item) { ItemAction(context, item); }

bool Item_HandleKey(ui_context_t *context, item_def_t *item, int key, bool down) {
  return ItemHandleKey(context, item, key, down);
}

// To be called regularly, not only on input: a drag follows the cursor, and the autoscroll keeps
// its times, from here.
void UI_RunCaptures(ui_context_t *context) {
  if (g_input.capture) g_input.capture(context);
}

// Moves the focus forward and returns the item that took it, or null. With ui_ignoreMousePos set,
// only edit fields that have maxCharsGotoNext are tried, from the field last typed in to the end
// of the menu; otherwise each item gets its turn, going round past the end.
item_def_t *Menu_SetNextCursorItem(ui_context_t *context, menu_def_t *menu, bool wrap) {
  if (menu->itemCount <= 0) return nullptr;
  int &cursor = menu->cursorItem[0];
  if (Dvar_GetBoolByName("ui_ignoreMousePos")) {
    if (!Dvar_FindVar("ui_prevTextEntryBox"))
      Dvar_RegisterString("ui_prevTextEntryBox", "-1", DVAR_EXTERNAL, "External Dvar");
    int walk = Dvar_GetIntByName("ui_prevTextEntryBox");
    // -1 means that no field was typed in yet, so the menu's own cursor is the start.
    if (walk == -1) walk = cursor < 0 ? 0 : cursor;
    const int start = walk;
    while (walk < menu->itemCount - 1) {
      ++walk;
      Dvar_SetIntByName("ui_prevTextEntryBox", walk);
      cursor = walk;
      item_def_t *item = menu->items[walk];
      if (item && UI_IsEditFieldType(item->type) && Item_EditFieldData(item) &&
          Item_EditFieldData(item)->maxCharsGotoNext &&
          Item_SetFocus(context, item, context->cursorX, context->cursorY))
        return item;
    }
    // No further field was found. Without wrap, the position goes back and the starting item is
    // returned, so editing can stay there; with wrap, the remembered field becomes 0 and the
    // result is null.
    if (!wrap) {
      Dvar_SetIntByName("ui_prevTextEntryBox", start);
      cursor = start;
      return start >= 0 && start < menu->itemCount ? menu->items[start] : nullptr;
    }
    Dvar_SetIntByName("ui_prevTextEntryBox", 0);
    cursor = start;
    return nullptr;
  }
  const int start = cursor;
  const int from = cursor < 0 ? 0 : cursor;
  // Forward to the end, then once more from the first item back round to the start.
  for (int step = 1; step <= menu->itemCount; ++step) {
    // In 64 bits: the cursor may be where ui_prevTextEntryBox, which may hold any index, left it.
    const int at = static_cast<int>((static_cast<int64_t>(from) + step) % menu->itemCount);
    // The cursor is set before the item is asked and is put back if none accepts. With 4 items and
    // the cursor at 2, the order is 3, 0, 1 and then 2 itself.
    cursor = at;
    if (Item_SetFocus(context, menu->items[at], context->cursorX, context->cursorY)) return menu->items[at];
  }
  cursor = start;
  return nullptr;
}

// Walks backwards through each item once and goes round at the start: with 4 items and the cursor
// at 0, it tries 3, 2, 1 and then 0. If none takes the focus, the cursor is put back.
item_def_t *Menu_SetPrevCursorItem(ui_context_t *context, menu_def_t *menu) {
  if (menu->itemCount <= 0) return nullptr;
  int &cursor = menu->cursorItem[0];
  const int start = cursor;
  // A cursor past the items (ui_prevTextEntryBox may have left it anywhere) steps back from the end
  // as one before them does: stepping back from it read past the item list.
  int at = cursor < 0 || cursor > menu->itemCount ? menu->itemCount : cursor;
  for (int steps = 0; steps < menu->itemCount; ++steps) {
    --at;
    if (at < 0) at = menu->itemCount - 1;
    cursor = at;
    if (Item_SetFocus(context, menu->items[at], context->cursorX, context->cursorY)) return menu->items[at];
  }
  cursor = start;
  return nullptr;
}

bool Menu_HandleMouseMove(ui_context_t *context, menu_def_t *menu) {
  // During a drag or while a binding waits for its key, the focus must stay where it is, so
  // movement is ignored.
  if (!menu || !context->isCursorVisible || g_input.capture || g_input.waitingForKey) return false;
  if (!(menu->window.dynamicFlags[0] & (WINDOW_VISIBLE | WINDOW_POPUP_VISIBLE))) return false;
  item_def_t *remembered = nullptr;
  bool focusTaken = false;
  // Two passes: the first only handles items the cursor has left, the second those it is on. So
  // all exit scripts run before any enter script, whatever the order of the items.
  for (int pass = 0; pass < 2; ++pass) {
    // Backwards, so where items overlap the later one is offered the focus first.
    for (int i = menu->itemCount - 1; i >= 0; --i) {
      item_def_t *item = menu->items[i];
      if (!item || !ItemShown(context, item)) continue;
      // The item that already had the focus, kept in case no item under the cursor takes it.
      if (!remembered && UI_HasDynamicFlags(item->window, WINDOW_VISIBLE | WINDOW_HASFOCUS)) remembered = item;
      const bool inside = item->type == ITEM_TYPE_TEXT && item->text ? CursorInTextRect(context, item)
                                                                      : CursorInRect(context, item->window.rect);
      if (!inside) {
        if (item->window.dynamicFlags[0] & WINDOW_HASFOCUS_MOUSE) ItemMouseLeave(context, item);
        continue;
      }
      if (pass == 0 || !(item->window.dynamicFlags[0] & WINDOW_VISIBLE) ||
          (item->window.dynamicFlags[0] & WINDOW_FADINGOUT))
        continue;
      ItemMouseEnter(context, item);
      // Only one item may take the focus per move, but the others under the cursor still get their
      // mouseEnter scripts.
      if (!focusTaken && Item_SetFocus(context, item, context->cursorX, context->cursorY)) {
        focusTaken = true;
        remembered = item;
      }
    }
  }
  if (focusTaken) return true;
  // Nothing took the focus: the old item keeps it while the cursor is still on it and loses it
  // otherwise.
  if (remembered && !CursorInRect(context, remembered->window.rect)) Menu_ClearFocus(context, menu);
  return false;
}

bool UI_HandleMouseMove(ui_context_t *context) {
  menu_def_t *focused = Menu_GetFocused(context);
  // A focused popup takes all movement, so nothing beneath it reacts.
  if (focused && (focused->window.staticFlags & WINDOW_STATIC_POPUP)) return Menu_HandleMouseMove(context, focused);
  for (int i = context->openMenuCount - 1; i >= 0; --i) {
    menu_def_t *menu = context->menuStack[i];
    if (Menu_HandleMouseMove(context, menu)) return true;
    // A fullscreen menu covers all that is below it in the stack, so the search ends there.
    if (menu->fullscreen) break;
  }
  return false;
}

// Each stage below may use the key up; only what is left reaches the next one. Releases matter to
// ItemHandleKey alone, which needs them to end a capture.
void Menu_HandleKey(ui_context_t *context, menu_def_t *menu, int key, bool down) {
  if (g_input.waitingForKey) {
    // The key goes to the item that waits and not to the focused one; releases are dropped here.
    if (down && g_input.bindItem) BindKey(context, g_input.bindItem, key, down);
    return;
  }
  if (g_input.editing) {
    if (!down) return;
    item_def_t *item = g_input.editItem;
    if (!item || !EditFieldKey(context, item, key)) {
      g_input.editing = false;
      g_input.editItem = nullptr;
      return;
    }
    // A mouse button ends the edit but is not used up: the focus is brought up to date, and the
    // click then acts on whatever is under the cursor.
    if (!IsMouseKey(key)) return;
    g_input.editing = false;
    g_input.editItem = nullptr;
    UI_HandleMouseMove(context);
  }
  if (!menu) return;
  const bool character = (key & K_CHAR_FLAG) != 0;
  if (down && !character) {
    // Lets one bound command work while the menu is open, such as the key that opened it. It runs
    // at once and the key goes no further.
    if (menu->allowedBinding && uiClient.getKeyBinding) {
      const char *binding = uiClient.getKeyBinding(context->localClientNum, key, 0);
      if (binding && binding[0] && !I_stricmp(binding, menu->allowedBinding)) {
        std::string line = binding;
        line += '\n';
        Cmd_ExecuteSingleCommand(context->localClientNum, 0, line.c_str());
        return;
      }
    }
    // Popups and fullscreen menus have no outside: clicks beyond their rectangle are treated like
    // any other key.
    if (!(menu->window.staticFlags & WINDOW_STATIC_POPUP) && !menu->fullscreen &&
        !CursorInRect(context, menu->window.rect) && IsMouseKey(key)) {
      if (!g_input.inOutOfBounds) {
        g_input.inOutOfBounds = true;
        OutOfBoundsClick(context, menu, key, down);
        g_input.inOutOfBounds = false;
      }
      return;
    }
  }
  item_def_t *item = nullptr;
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *it = menu->items[i];
    // If several items are marked as focused, the last one wins.
    if (it && UI_HasDynamicFlags(it->window, WINDOW_VISIBLE | WINDOW_HASFOCUS) && Item_IsVisible(context, it))
      item = it;
  }
  // With no focus, the first item of the default keys type stands in and receives the key.
  if (!item)
    for (int i = 0; i < menu->itemCount && !item; ++i)
      if (menu->items[i] && menu->items[i]->type == ITEM_TYPE_DEFAULT_KEYS) item = menu->items[i];
  // The wheel is for list boxes only. The wheel cases further down are therefore reached only when
  // a list box did not use the key itself.
  if ((key == K_MWHEELDOWN || key == K_MWHEELUP) && (!item || item->type != ITEM_TYPE_LISTBOX)) return;
  // The item has changed its value or state by the time its action runs, so the script sees the
  // new value.
  if (item && ItemHandleKey(context, item, key, down)) {
    ItemAction(context, item);
    return;
  }
  if (!down) return;
  // Scripted keys come before the built-in ones, so a menu can give Enter or Escape its own
  // meaning. The menu's keys go first, then those of its items.
  if (key >= 1 && key <= 255) {
    if (RunExecKeys(context, menu->execKeys, key, nullptr, menu)) return;
    for (int i = 0; i < menu->itemCount; ++i) {
      item_def_t *it = menu->items[i];
      if (!it || !(it->window.dynamicFlags[0] & WINDOW_VISIBLE)) continue;
      // An item's keys work only while it has the focus, except on decorations, which need none.
      if (!(it->window.dynamicFlags[0] & WINDOW_HASFOCUS) && !(it->window.staticFlags & WINDOW_STATIC_DECORATION))
        continue;
      if (!Item_IsVisible(context, it) || !EnabledByDvar(it)) continue;
      if (RunExecKeys(context, it->execKeys, key, it, menu)) return;
    }
  }
  switch (key) {
    case K_BUTTON_A:
    case K_ENTER:
    case K_BUTTON_START:
    case K_KP_ENTER:
    case K_MOUSE3:
      if (!item) return;
      // From the keyboard the cursor starts at the first character, so typing replaces the text; a
      // mouse click further down leaves it at the end.
      if (UI_IsEditFieldType(item->type)) {
        StartEdit(context, item);
        item->cursorPos[0] = 0;
        SetOverstrike(context->localClientNum, true);
      } else {
        ItemAction(context, item);
      }
      return;
    case K_BUTTON_B:
    case K_BUTTON_BACK:
    case K_ESCAPE:
      if (!g_input.waitingForKey) UI_RunMenuScript(context, menu, menu->onESC);
      return;
    case K_TAB:
    case K_DOWNARROW:
    case K_RIGHTARROW:
    case K_KP_DOWNARROW:
    case K_MWHEELDOWN:
      Menu_SetNextCursorItem(context, menu, true);
      return;
    case K_UPARROW:
    case K_LEFTARROW:
    case K_KP_UPARROW:
    case K_MWHEELUP:
      Menu_SetPrevCursorItem(context, menu);
      return;
    case K_F11:
      // The debug view and the screenshot key work only with "developer" set.
      if (Dvar_GetIntByName("developer")) UI_SetDebugMode(!UI_IsDebugMode());
      return;
    case K_F12:
      if (Dvar_GetIntByName("developer")) Cbuf_AddText(context->localClientNum, "screenshot\n");
      return;
    case K_MOUSE1:
    case K_MOUSE2:
      if (!item) return;
      // A text item is hit by its text and other items by their whole rectangle. The test is
      // needed because an item can keep the focus after the cursor has left it.
      if (item->type != ITEM_TYPE_TEXT) {
        if (!CursorInRect(context, item->window.rect)) return;
        if (UI_IsEditFieldType(item->type)) Item_TextField_BeginEdit(context->localClientNum, item);
        else ItemAction(context, item);
      } else if (CursorInTextRect(context, item)) {
        ItemAction(context, item);
      }
      return;
    default:
      return;
  }
}

// out must have room for 256 bytes. Returns how many keys are bound, 0 if the lookup fails or its
// hook is missing; the text then says that no key is bound.
int UI_GetBindingDisplayText(char *out, const char *command, int localClientNum, bool second) {
  int keys[2] = {-1, -1};
  const int found =
      uiClient.findKeysBoundToCommand ? uiClient.findKeysBoundToCommand(localClientNum, command, keys, second) : 0;
  // Uses the translated key name if there is one, else the raw name, so a key without a
  // translation still shows up.
  auto name = [](int key) -> std::string {
    const char *raw = uiClient.keyNumberToName ? uiClient.keyNumberToName(key, true) : "";
    const char *translated = raw ? Loc_GetLocalizedString(raw) : nullptr;
    return translated ? translated : (raw ? raw : "");
  };
  std::string text;
  if (found <= 0) {
    text = UI_TranslateString("KEY_UNBOUND");
  } else if (found == 1) {
    text = name(keys[0]);
  } else {
    // Two keys are joined by the translated word for "or", giving for example "W or UP" in
    // English.
    text = name(keys[0]) + " " + UI_TranslateString("KEY_OR") + " " + name(keys[1]);
  }
  I_strncpyz(out, text.c_str(), 256);
  return found < 0 ? 0 : found;
}


// Must run before menus get input: the menu code reaches scripts, keys and cursor updates through
// these hooks.
void UI_InstallMenuHandlers() {
  uiMenuServices.runScript = Item_RunScript;
  uiMenuServices.handleKey = Menu_HandleKey;
  uiMenuServices.applyCursor = [](ui_context_t *context, menu_def_t *menu) { Menu_HandleMouseMove(context, menu); };
}
