// Menu painting: a window's background and border, and each item by type, with the overlays of the
// frame paint.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/ui_feeders.h"
#include "ui/ui_local.h"

namespace {
// Paints menu windows and the items in them. Item_Paint settles an item's visibility, applies its
// expressions to alpha, rectangle and material, has Window_Paint draw the background and border,
// and then paints the content by item type. Item_Text_Paint picks the text, its colour and its
// rectangle; edit fields and owner draws place their value to the right of that rectangle, so the
// text has to go first. Painting writes to the item: faded alpha, expression results and text
// rectangles stay in it. For the shown-menu overlay, UI_BeginShownMenus must run before
// UI_NoteShownMenu adds names and UI_DrawOverlays prints them.
const float kWhite[4] = {1, 1, 1, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kRed[4] = {1, 0, 0, 1};

const screen_placement_t *Placement(ui_context_t *context) { return UI_LocalPlacement(context); }

font_t *ItemFont(ui_context_t *context, const item_def_t *item) {
  return UI_GetItemFont(Placement(context), item->textFont, item->textScale);
}

float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// Declared ahead because PaintOwnerDraw uses it before its definition, which needs
// UI_LerpColorPulse.
void ItemColor(ui_context_t *context, item_def_t *item, float *color, bool choiceGroupRule);

// A float read from an expression: failed gives 0.
float EvaluateNumber(ui_context_t *context, const expression_statement_t &statement) {
  float value = 0;
  // A missing evaluator counts as a failure too, so an x expression then puts the item at its
  // parent's left edge.
  if (!uiMenuServices.evaluateNumber || !uiMenuServices.evaluateNumber(context, &statement, &value)) return 0;
  return value;
}

// The value text of an item's dvar, at most 1023 characters.
const char *DvarText(const char *name, char *buffer, size_t size) {
  // The text goes through "%s" so that percent signs in a dvar are not taken as a format; a null
  // name gives an empty string.
  snprintf(buffer, size, "%s", name ? Dvar_GetVariantStringByName(name) : "");
  return buffer;
}

// The text a type-specific paint shows in place of the item's own text.
void PaintTextAs(ui_context_t *context, item_def_t *item, const char *text) {
  const char *own = item->text;
  item->text = text;
  Item_Text_Paint(context, item);
  // Put back because the text shown may belong to a dvar or a multi list. This also undoes the ""
  // that Item_Text_Paint stores for cinematic subtitles.
  item->text = own;
}

}  // namespace

// Places the 96 by 16 bar within the item's rectangle and drops any fraction of the result.
// PaintSlider draws from this point.
void UI_SliderBarOrigin(const item_def_t *item, float *x, float *y) {
  const rect_def_t &r = item->window.rect;
  *x = r.x + item->textAlignX;
  *y = r.y + item->textAlignY;
  // The low two bits of textAlign hold the horizontal choice and the next two the vertical one. In
  // a rectangle 200 wide, 1 centres the bar at (200 - 96) / 2 = 52 and 2 moves it to 104, flush
  // right.
  const int horz = item->textAlign & 3, vert = item->textAlign & 12;
  if (horz == 2) *x += r.w - 96;
  else if (horz == 1) *x += (r.w - 96) / 2;
  if (vert == 12) *y += r.h - 16;
  else if (vert == 8) *y += (r.h - 16) / 2;
  *x = std::trunc(*x);
  *y = std::trunc(*y);
}

// Gives the thumb's place along the range: with limits 0 and 10, a value of 2.5 gives 0.25. The
// value is held to the limits for display and the dvar itself is not changed. An item without edit
// field data gives 0.
float UI_SliderFraction(const item_def_t *item) {
  const editfield_def_t *field = Item_EditFieldData(item);
  if (!field) return 0;
  float value = item->dvar ? Dvar_GetFloatByName(item->dvar) : 0;
  if (value < field->minVal) value = field->minVal;
  if (value > field->maxVal) value = field->maxVal;
  // An empty range ("dvar" sets both ends to -1) puts the thumb at the left end.
  return field->maxVal != field->minVal ? (value - field->minVal) / (field->maxVal - field->minVal) : 0;
}

namespace {
void PaintSlider(ui_context_t *context, item_def_t *item) {
  const rect_def_t &r = item->window.rect;
  float x, y;
  UI_SliderBarOrigin(item, &x, &y);
  const screen_placement_t *place = Placement(context);
  UI_DrawPic(place, x, y, 96, 16, r.horzAlign, r.vertAlign, item->window.foreColor, uiAssets.sliderBar);
  // The thumb's centre travels 84 units and keeps 6 clear at each end of the 96-unit bar. A
  // fraction of 0.25 puts it at x + 27, and the 10-wide picture starts 5 to the left of that.
  const float thumb = x + 6 + UI_SliderFraction(item) * 84;
  UI_DrawPic(place, thumb - 5, y - 2, 10, 20, r.horzAlign, r.vertAlign, item->window.foreColor, uiAssets.sliderThumb);
}

// Finds the label that belongs to the dvar's present value. A value that matches no entry gives an
// empty string, so the item shows no text.
const char *MultiText(const item_def_t *item) {
  const multi_def_t *multi = Item_MultiData(item);
  if (!multi) return "<dvarStrList or dvarFloatList not set>";
  // Held to MAX_MULTI_DVARS so that a larger count cannot run past the arrays.
  const int count = multi->count < MAX_MULTI_DVARS ? multi->count : MAX_MULTI_DVARS;
  if (multi->strDef) {
    const char *value = item->dvar ? Dvar_GetVariantStringByName(item->dvar) : "";
    for (int i = 0; i < count; ++i)
      if (multi->dvarStr[i] && !I_stricmp(multi->dvarStr[i], value))
        return multi->dvarList[i] ? multi->dvarList[i] : "";
  } else {
    // Numeric lists need an exact float match: a dvar of 0.31 finds nothing when the list holds
    // 0.3.
    const float value = item->dvar ? Dvar_GetFloatByName(item->dvar) : 0;
    for (int i = 0; i < count; ++i)
      if (multi->dvarValue[i] == value) return multi->dvarList[i] ? multi->dvarList[i] : "";
  }
  return "";
}

// Accepts the dvar's value either as an index into the enum's strings or as one of the strings,
// ignoring case. The item's own dvar supplies the value, and the dvar named by the enum data
// supplies the strings.
const char *EnumText(const item_def_t *item) {
  const char *enumDvarName = Item_EnumDvarName(item);
  if (!enumDvarName) return "<dvarEnumList not set>";
  const dvar_t *list = Dvar_FindVar(enumDvarName);
  if (!list || list->type != DVAR_TYPE_ENUM) return "<not an enum dvar>";
  const int count = list->domain.enumeration.stringCount;
  if (count <= 0) return "";
  const char *value = item->dvar ? Dvar_GetVariantStringByName(item->dvar) : "";
  char *end = nullptr;
  const long index = strtol(value, &end, 10);
  // The number must fill the whole value and lie within the list: "2" picks strings[2], while "2x"
  // or an index past the end goes on to the comparison by name. A value that fits both ways is
  // taken as an index.
  if (end != value && !*end && index >= 0 && index < count) return list->domain.enumeration.strings[index];
  for (int i = 0; i < count; ++i)
    if (!I_stricmp(list->domain.enumeration.strings[i], value)) return list->domain.enumeration.strings[i];
  return "";
}

// Paints the label, then the dvar's value after it. Extents are set even without a label, since
// the value's position comes from textRect.
void PaintEditField(ui_context_t *context, item_def_t *item) {
  // The item's own text first; without one the value starts at the text position.
  if (item->text) Item_Text_Paint(context, item);
  else Item_SetTextExtents(context->localClientNum, item, "");
  char value[1024];
  DvarText(item->dvar, value, sizeof(value));
  const dvar_t *dvar = item->dvar ? Dvar_FindVar(item->dvar) : nullptr;
  // A float dvar is shown with two decimals here, so 1.5 becomes "1.50"; other fields show the
  // dvar's text as it is.
  if (item->type == ITEM_TYPE_DECIMALFIELD && dvar && dvar->type == DVAR_TYPE_FLOAT) {
    snprintf(value, sizeof(value), "%.2f", dvar->current.value);
    const int language = Dvar_GetIntByName("loc_language");
    // These language numbers use a decimal comma, turning "1.50" into "1,50". Just the local copy
    // changes, so the dvar keeps its point.
    const bool comma = (language >= 1 && language <= 4) || language == 6 || language == 7 || language == 14;
    if (char *point = strchr(value, '.'); point && comma) *point = ',';
  }
  const editfield_def_t *field = Item_EditFieldData(item);
  const int offset = field ? field->paintOffset : 0;
  const int maxPaint = field ? field->maxPaintChars : 0;
  // An offset of 3 into "abcdef" shows "def". An offset beyond the end, as when the value has
  // become shorter, is ignored and the value is shown from its start, which keeps the pointer
  // inside the buffer.
  const char *shown = value + (offset > 0 && offset <= static_cast<int>(strlen(value)) ? offset : 0);
  float color[4];
  if (UI_HasDynamicFlags(item->window, WINDOW_VISIBLE | WINDOW_HASFOCUS) && item->parent)
    UI_LerpColorPulse(item->parent->focusColor, context->realTime, color);
  else memcpy(color, item->window.foreColor, sizeof(color));
  const rect_def_t &t = item->textRect[0];
  // The gap of 8 units separates label and value, and is left out when there is no label.
  const float x = t.x + t.w + (item->text && item->text[0] ? 8.0f : 0.0f);
  UI_DrawText(Placement(context), shown, maxPaint, ItemFont(context, item), x, t.y, t.horzAlign, t.vertAlign,
              item->textScale, color, item->textStyle);
}

void PaintOwnerDraw(ui_context_t *context, item_def_t *item) {
  float color[4];
  // Done before the hook test because ItemColor also moves the fade of the item's alpha on.
  ItemColor(context, item, color, false);
  if (!uiOwnerDraw.paint) {
    // Without a paint hook the label is all that can be drawn.
    if (item->text) Item_Text_Paint(context, item);
    return;
  }
  const rect_def_t &r = item->window.rect;
  const rect_def_t *parentRect = item->parent ? &item->parent->window.rect : nullptr;
  font_t *font = ItemFont(context, item);
  if (!item->text) {
    uiOwnerDraw.paint(context->localClientNum, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, item->textAlignX,
                      item->textAlignY, item->window.ownerDraw, font, item->textScale, color, item->window.background,
                      item->textStyle, item->textAlign, parentRect);
    return;
  }
  Item_Text_Paint(context, item);
  const rect_def_t &t = item->textRect[0];
  const float x = t.x + t.w + (item->text[0] ? 8.0f : 0.0f);
  // The horizontal offset is passed as 0 because x comes from the text rectangle, which already
  // includes textAlignX. The call for items without text passes the offset itself, as its x is the
  // bare left edge.
  uiOwnerDraw.paint(context->localClientNum, x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, 0, item->textAlignY,
                    item->window.ownerDraw, font, item->textScale, color, item->window.background, item->textStyle,
                    item->textAlign, parentRect);
}

// Hands the window on to the client, and does so while the client's game is running.
void PaintGameMessageWindow(ui_context_t *context, item_def_t *item) {
  if (!uiCGame.isRunning || !uiCGame.isRunning(context->localClientNum)) return;
  // A window number outside the client's four windows is never handed on (the menu files refuse
  // it when they are read).
  if (item->gameMsgWindowIndex < 0 || item->gameMsgWindowIndex >= 4) return;
  // Unlike a bad window number, which is passed over quietly, a bad mode drops with an error. The
  // test comes before the hook is looked at, so it does not depend on the hook being set.
  if (item->gameMsgWindowMode < 0 || item->gameMsgWindowMode >= 4)
    Com_Error(ERR_DROP, "Game message window mode %d is not valid.", item->gameMsgWindowMode);
  if (!uiClient.drawGameMessageWindow) return;
  const rect_def_t &r = item->window.rect;
  // Held: a menu file's rectangle may lie anywhere.
  uiClient.drawGameMessageWindow(context->localClientNum, item->gameMsgWindowIndex, TruncToIntClamped(r.x),
                                 TruncToIntClamped(r.y), r.horzAlign, r.vertAlign, ItemFont(context, item),
                                 item->textScale, item->window.foreColor, item->textStyle, item->textAlign,
                                 item->gameMsgWindowMode);
}

// ---- Overlays ------------------------------------------------------------------------------------
char g_shownList[1024];
// Offset in g_shownList at which the current line begins; UI_NoteShownMenu measures the line from
// here to decide when to break it.
size_t g_shownLineStart;
}  // namespace

// Swings each component, alpha included, between its full value and 0.8 of it. At time 0 the sine
// is 0 and the pulse 0.5, so a component of 1 comes out as 0.9.
void UI_LerpColorPulse(const float *color, int time, float *out) {
  // The integer division makes the colour change in steps, once every 75 units of time.
  const float pulse = (std::sin(static_cast<float>(time / 75)) + 1.0f) * 0.5f;
  for (int i = 0; i < 4; ++i) out[i] = Clamp01(color[i] + (0.8f * color[i] - color[i]) * pulse);
}

// Draws the background first and the border after it. The fade arguments matter to the filled
// style with a material; the other styles do not step the fade.
void Window_Paint(ui_context_t *context, window_def_t *w, float fadeAmount, float fadeInAmount, float fadeClamp,
                  int fadeCycle) {
  const screen_placement_t *place = Placement(context);
  const rect_def_t &r = w->rect;
  if (UI_IsDebugMode()) UI_DrawRect(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, 1, kWhite);
  if (w->style == 0 && w->border == 0) return;
  // A copy is inset, so the window's own rectangle stays as it is for the border and for the next
  // frame. With a width of 100 and a border of 1, the fill starts 1 unit in and is 98 wide.
  rect_def_t fill = r;
  if (w->border) {
    fill.x += w->borderSize;
    fill.y += w->borderSize;
    fill.w -= w->borderSize + 1;
    fill.h -= w->borderSize + 1;
  }
  // Null unless a fore colour was set, so the material is drawn without a tint from this window.
  const float *tint = (w->dynamicFlags[0] & WINDOW_FORECOLORSET) ? w->foreColor : nullptr;
  switch (w->style) {
    case WINDOW_STYLE_FILLED:
      if (w->background) {
        // Steps the alpha of backColor in place ahead of the draw, so this frame already shows the
        // new value.
        Window_FadeStep(context, w, &w->backColor[3], fadeAmount, fadeInAmount, fadeClamp, fadeCycle);
        UI_DrawPic(place, fill.x, fill.y, fill.w, fill.h, fill.horzAlign, fill.vertAlign, w->backColor, w->background);
      } else {
        UI_FillRect(place, fill.x, fill.y, fill.w, fill.h, fill.horzAlign, fill.vertAlign, w->backColor);
      }
      break;
    case WINDOW_STYLE_SHADER:
      UI_DrawPic(place, fill.x, fill.y, fill.w, fill.h, fill.horzAlign, fill.vertAlign, tint, w->background);
      break;
    case WINDOW_STYLE_DVAR_SHADER:
      // For items, Item_Paint has just set this from the dvar's text.
      if (w->background)
        UI_DrawPic(place, fill.x, fill.y, fill.w, fill.h, fill.horzAlign, fill.vertAlign, tint, w->background);
      break;
    case WINDOW_STYLE_LOADBAR:
      UI_DrawLoadBar(place, fill.x, fill.y, fill.w, fill.h, fill.horzAlign, fill.vertAlign, tint, w->background);
      break;
    default:
      break;
  }
  switch (w->border) {
    case WINDOW_BORDER_FULL:
      UI_DrawRect(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, w->borderSize, w->borderColor);
      break;
    case WINDOW_BORDER_HORZ:
      UI_DrawTopBottom(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, w->borderSize, w->borderColor);
      break;
    case WINDOW_BORDER_VERT:
      UI_DrawSides(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, w->borderSize, w->borderColor);
      break;
    case WINDOW_BORDER_RAISED:
    // Both styles use the border colour and a copy with its red, green and blue scaled by
    // ui_borderLowLightScale, alpha unchanged. Sunken passes the same pair in the opposite order.
    case WINDOW_BORDER_SUNKEN: {
      float low[4];
      const float scale = Dvar_GetFloatByName("ui_borderLowLightScale");
      for (int i = 0; i < 3; ++i) low[i] = w->borderColor[i] * scale;
      low[3] = w->borderColor[3];
      const bool raised = w->border == WINDOW_BORDER_RAISED;
      UI_DrawBevelFrame(place, r.x, r.y, r.w, r.h, r.horzAlign, r.vertAlign, w->borderSize,
                        raised ? w->borderColor : low, raised ? low : w->borderColor);
      break;
    }
    default:
      break;
  }
}

namespace {
// The colour of an item's text: the fade step, the focus pulse (with the pop-up choice-group rule
// for texts), the blink of text style 1, and the disabled colour.
void ItemColor(ui_context_t *context, item_def_t *item, float *color, bool choiceGroupRule) {
  menu_def_t *parent = item->parent;
  // The fade settings belong to the menu, so an item without a parent keeps its alpha. The step
  // precedes the colour choice, which may copy foreColor.
  if (parent)
    Window_FadeStep(context, &item->window, &item->window.foreColor[3], parent->fadeAmount, parent->fadeInAmount,
                    parent->fadeClamp, parent->fadeCycle);
  const char *group = choiceGroupRule ? UI_GetLocalVarString(context, "ui_choicegroup") : nullptr;
  // While ui_choicegroup is "popmenu", focused items of menus that lack the popup flag do not
  // pulse.
  const bool popGroup =
      group && !strcmp(group, "popmenu") && parent && !(parent->window.staticFlags & WINDOW_STATIC_POPUP);
  const bool focused = UI_HasDynamicFlags(item->window, WINDOW_VISIBLE | WINDOW_HASFOCUS);
  if (focused && parent && !popGroup) UI_LerpColorPulse(parent->focusColor, context->realTime, color);
  else if (!focused && item->textStyle == 1 && !(context->realTime & 256))
    UI_LerpColorPulse(item->window.foreColor, context->realTime, color);
  else memcpy(color, item->window.foreColor, sizeof(float) * 4);
  // Comes last so that the disabled colour replaces whatever was chosen above, pulse and faded
  // alpha included.
  if ((item->dvarFlags & (ITEM_DVAR_ENABLE | ITEM_DVAR_DISABLE)) && !Item_DvarTest(item, ITEM_DVAR_ENABLE) && parent)
    memcpy(color, parent->disableColor, sizeof(float) * 4);
}
}  // namespace

// Applies the pop-up choice-group rule; PaintOwnerDraw calls ItemColor without it, so an
// owner-drawn value may pulse while its label does not.
void Item_TextColor(ui_context_t *context, item_def_t *item, float *color) { ItemColor(context, item, color, true); }

// Measures the text and stores its rectangle for one local client. The stored y is the lower edge
// of the text, as the debug frame in Item_Paint shows by starting at t.y - t.h.
void Item_SetTextExtents(int localClientNum, item_def_t *item, const char *text) {
  rect_def_t &t = item->textRect[localClientNum];
  const int horz = item->textAlign & 3;
  const bool editField = item->type == ITEM_TYPE_EDITFIELD || item->type == ITEM_TYPE_NUMERICFIELD ||
                         item->type == ITEM_TYPE_VALIDFILEFIELD || item->type == ITEM_TYPE_DECIMALFIELD ||
                         item->type == ITEM_TYPE_UPREDITFIELD;
  const bool dvarBound = item->dvar && editField;
  // A width of 0 means not yet measured. After that the rectangle is kept, except for centred or
  // right-aligned items that are owner-drawn or have a dvar, where a change in the value's width
  // can shift the start. Setting the width to 0 forces a fresh measurement.
  if (t.w != 0 && (horz == 0 || (item->type != ITEM_TYPE_OWNERDRAW && !item->dvar))) return;
  const screen_placement_t *place =
      uiClient.localPlacement ? uiClient.localPlacement(localClientNum) : UI_FullPlacement();
  font_t *font = UI_GetItemFont(place, item->textFont, item->textScale);
  const int width = UI_TextWidth(text, 0, font, item->textScale);
  const int height = UI_TextHeight(font, item->textScale);
  float x = item->textAlignX, y = item->textAlignY;
  const rect_def_t &r = item->window.rect;
  if (horz == 1 || horz == 2) {
    // Label and value are aligned as one block, so the value's width comes off the free space too.
    // With a rectangle 200 wide, a label of 60 and a value of 40, 100 is left: centring starts the
    // label at 50, right alignment at 100.
    float free = r.w - static_cast<float>(width);
    if (item->type == ITEM_TYPE_OWNERDRAW && uiOwnerDraw.textWidth)
      free -= uiOwnerDraw.textWidth(localClientNum, item->window.ownerDraw, font, item->textScale);
    if (dvarBound)
      free -= static_cast<float>(UI_TextWidth(Dvar_GetVariantStringByName(item->dvar), 0, font, item->textScale));
    if (horz == 1) free /= 2;
    x += free;
  }
  // 4 puts the text against the top, 8 in the middle and 12 at the bottom. For the middle, a
  // height of 40 with text 10 high gives y = 25, so the text covers 15 to 25. Without any of these
  // bits the lower edge sits on the rectangle's top plus the offset.
  switch (item->textAlign & 12) {
    case 4:
      y += static_cast<float>(height);
      break;
    case 8:
      y = (r.h + static_cast<float>(height)) / 2 + item->textAlignY;
      break;
    case 12:
      y = r.h + item->textAlignY;
      break;
    default:
      break;
  }
  if (item->window.border) {
    x += item->window.borderSize;
    y += item->window.borderSize;
  }
  t = {r.x + x, r.y + y, static_cast<float>(width), static_cast<float>(height), r.horzAlign, r.vertAlign};
}

// Takes the item's own text first, then its text expression, then its dvar. Colour and extents are
// worked out once the final text is known, since the width depends on it.
void Item_Text_Paint(ui_context_t *context, item_def_t *item) {
  // The empty text is written into the item itself and makes the function return below with
  // nothing drawn.
  if (item->itemFlags & ITEM_FLAG_CINEMATIC_SUBTITLE) item->text = "";
  const char *text = item->text;
  // Declared outside the branch because text may point into it right up to the draw.
  char value[1024];
  if (!text) {
    const char *fromExp = nullptr;
    if (UI_HasExpression(item->textExp) && uiMenuServices.evaluateText &&
        uiMenuServices.evaluateText(context, &item->textExp, &fromExp) && fromExp)
      text = fromExp;
    else text = DvarText(item->dvar, value, sizeof(value));
  }
  // A leading '@' marks a string reference, and the rest is the key to translate. This holds for
  // text from an expression or a dvar as well.
  if (text[0] == '@') text = UI_TranslateString(text + 1);
  // Returning here leaves the text rectangle and the fade as they were.
  if (!text[0]) return;
  float color[4];
  Item_TextColor(context, item, color);
  Item_SetTextExtents(context->localClientNum, item, text);
  font_t *font = ItemFont(context, item);
  const rect_def_t &r = item->window.rect;
  if (item->window.staticFlags & WINDOW_STATIC_AUTOWRAPPED) {
    // Wrapped text is given the corner of the item's rectangle plus offsets and border, not the
    // measured start of a single line. The alignment and the full rectangle go along with it.
    float x = r.x + item->textAlignX, y = r.y + item->textAlignY;
    if (item->window.border) {
      x += item->window.borderSize;
      y += item->window.borderSize;
    }
    UI_DrawWrappedText(Placement(context), text, &item->textRect[context->localClientNum], font, x, y, item->textScale,
                       color, item->textStyle, item->textAlign, &r);
    return;
  }
  const rect_def_t &t = item->textRect[context->localClientNum];
  UI_DrawText(Placement(context), text, 0, font, t.x, t.y, t.horzAlign, t.vertAlign, item->textScale, color,
              item->textStyle);
}

// Brings one item up to date and draws it. Visibility comes first, then expressions, then the
// window, and the content last so that it lies on top of the background.
void Item_Paint(ui_context_t *context, item_def_t *item) {
  window_def_t &w = item->window;
  // The flags decide visibility anew on each paint. Hiding also takes the focus away, and showing
  // the item again does not give it back.
  if (w.ownerDrawFlags) {
    if (UI_NetSourceAllows(w.ownerDrawFlags)) w.dynamicFlags[0] |= WINDOW_VISIBLE;
    else w.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS);
  }
  if ((item->dvarFlags & (ITEM_DVAR_SHOW | ITEM_DVAR_HIDE)) && !Item_DvarTest(item, ITEM_DVAR_SHOW)) {
    // An item hidden by its dvar while it has the focus sends its menu a down-arrow press, as if
    // the player had moved on.
    if (UI_HasDynamicFlags(w, WINDOW_VISIBLE | WINDOW_HASFOCUS) && item->parent)
      UI_MenuHandleKey(context, item->parent, UI_KEY_DOWNARROW, true);
    return;
  }
  // Evaluated ahead of the visibility test, so the alpha stays current even while the item is not
  // drawn.
  if (UI_HasExpression(item->forecolorAExp)) w.foreColor[3] = EvaluateNumber(context, item->forecolorAExp);
  if (!Item_IsVisible(context, item)) return;
  const rect_def_t *parentRect = item->parent ? &item->parent->window.rect : nullptr;
  // Expression positions are relative to the parent: 10 in a menu at x 50 gives 60. The result
  // replaces the old position, so repeated paints do not add up. Width and height are taken as
  // they come.
  if (UI_HasExpression(item->rectXExp))
    w.rect.x = EvaluateNumber(context, item->rectXExp) + (parentRect ? parentRect->x : 0);
  if (UI_HasExpression(item->rectYExp))
    w.rect.y = EvaluateNumber(context, item->rectYExp) + (parentRect ? parentRect->y : 0);
  if (UI_HasExpression(item->rectWExp)) w.rect.w = EvaluateNumber(context, item->rectWExp);
  if (UI_HasExpression(item->rectHExp)) w.rect.h = EvaluateNumber(context, item->rectHExp);
  const char *materialName = nullptr;
  const char *fromExp = nullptr;
  // For this style the dvar's text names the material and the material expression is not
  // consulted. If neither source applies, materialName stays null and the background is left
  // alone.
  if (w.style == WINDOW_STYLE_DVAR_SHADER) materialName = item->dvar ? Dvar_GetVariantStringByName(item->dvar) : "";
  else if (UI_HasExpression(item->materialExp) && uiMenuServices.evaluateText &&
           uiMenuServices.evaluateText(context, &item->materialExp, &fromExp))
    materialName = fromExp ? fromExp : "";
  if (materialName) {
    char name[64];
    // Names are cut to 63 characters and lower-cased before they are registered, in each paint, so
    // a changed dvar or expression shows at once.
    snprintf(name, sizeof(name), "%s", materialName);
    for (char *c = name; *c; ++c) *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    w.background = UI_RegisterMaterial(name, item->imageTrack);
  }
  menu_def_t *parent = item->parent;
  Window_Paint(context, &w, parent ? parent->fadeAmount : 0, parent ? parent->fadeInAmount : 0,
               parent ? parent->fadeClamp : 0, parent ? parent->fadeCycle : 0);
  if (UI_IsDebugMode()) {
    const rect_def_t &t = item->textRect[0];
    // Text is measured further down, so this frame shows the rectangle left by an earlier
    // measurement.
    UI_DrawRect(Placement(context), t.x, t.y - t.h, t.w, t.h, t.horzAlign, t.vertAlign, 1, kGreen);
  }
  // The dvar holds a material name here, which must not be painted as text as well.
  if (w.style == WINDOW_STYLE_DVAR_SHADER) return;
  switch (item->type) {
    case ITEM_TYPE_TEXT:
    case ITEM_TYPE_BUTTON:
      Item_Text_Paint(context, item);
      break;
    case ITEM_TYPE_EDITFIELD:
    case ITEM_TYPE_NUMERICFIELD:
    case ITEM_TYPE_VALIDFILEFIELD:
    case ITEM_TYPE_DECIMALFIELD:
    case ITEM_TYPE_UPREDITFIELD:
      PaintEditField(context, item);
      break;
    case ITEM_TYPE_OWNERDRAW:
      PaintOwnerDraw(context, item);
      break;
    case ITEM_TYPE_SLIDER:
      PaintSlider(context, item);
      break;
    case ITEM_TYPE_YESNO: {
      const bool yes = item->dvar && Dvar_GetFloatByName(item->dvar) != 0;
      // A missing dvar reads as no, and any value other than 0 as yes. Unlike the multi and enum
      // items, which restore their text, this one keeps the translated word in item->text.
      item->text = UI_TranslateString(yes ? "EXE_YES" : "EXE_NO");
      Item_Text_Paint(context, item);
      break;
    }
    case ITEM_TYPE_MULTI:
      PaintTextAs(context, item, MultiText(item));
      break;
    case ITEM_TYPE_DVARENUM:
      PaintTextAs(context, item, EnumText(item));
      break;
    case ITEM_TYPE_BIND:
    case ITEM_TYPE_BIND2:
      // The binding texts come with the menu input; until then the item shows its own text.
      Item_Text_Paint(context, item);
      break;
    case ITEM_TYPE_GAME_MESSAGE_WINDOW:
      PaintGameMessageWindow(context, item);
      break;
    case ITEM_TYPE_LISTBOX:
      ListBox_Paint(context, item);
      break;
    default:
      break;
  }
}

// Leaves exactly the prefix in the buffer, by whose length UI_NoteShownMenu recognises the first
// name.
void UI_BeginShownMenus() {
  snprintf(g_shownList, sizeof(g_shownList), "ui_showlist: ");
  g_shownLineStart = 0;
}

void UI_NoteShownMenu(const menu_def_t *menu) {
  const size_t len = strlen(g_shownList);
  const char *name = menu->window.name ? menu->window.name : "";
  const bool first = len == strlen("ui_showlist: ");
  const char *separator = "";
  // The line is broken before a name once it holds 80 characters or more, so a line can run past
  // 80 by the length of its last name.
  if (!first) separator = len - g_shownLineStart >= 80 ? ",\n  " : ", ";
  // The new line begins after the comma and the line feed, hence the 2; the two spaces of indent
  // count towards its length.
  if (!first && len - g_shownLineStart >= 80) g_shownLineStart = len + 2;
  // Bounded by the space left, so a full buffer cuts the list short and later names are dropped.
  snprintf(g_shownList + len, sizeof(g_shownList) - len, "%s%s", separator, name);
}

void UI_DrawDebugMenuName(ui_context_t *context, const menu_def_t *menu) {
  const screen_placement_t *place = Placement(context);
  // A menu file's name may be as long as its token: va's buffer could not hold it with its label,
  // and overran, which dropped the connection.
  char text[MAX_STRING_CHARS + 8];
  snprintf(text, sizeof(text), "menu: %s", menu->window.name ? menu->window.name : "");
  UI_DrawText(place, text, 0, UI_PickFont(place, 0, 0.5f), 200, 45, 0, 0, 0.5f, kWhite, 0);
}

void UI_DrawOverlays(ui_context_t *context) {
  if (Dvar_GetBoolByName("ui_showlist")) {
    static const float color[4] = {0.75f, 1, 0.5f, 1};
    // The list moves down from 320 to 400 when there is a frame rate. It needs just its dvar,
    // while the text below needs debug mode.
    UI_DrawText(UI_FullPlacement(), g_shownList, 0, uiAssets.smallFont, 0, context->fps != 0 ? 400.0f : 320.0f, 0, 0,
                0.2f, color, 0);
  }
  if (!UI_IsDebugMode()) return;
  const screen_placement_t *place = Placement(context);
  UI_DrawText(place, va("fps: %f", context->fps), 0, UI_PickFont(place, 0, 0.5f), 200, 25, 0, 0, 0.5f, kWhite, 0);
  const float x = context->cursorX, y = context->cursorY;
  // Scale from the 640 by 480 menu space to the screen: at 1280 by 960 both factors are 2.
  const float px = static_cast<float>(context->screenWidth) / 640.0f,
              py = static_cast<float>(context->screenHeight) / 480.0f;
  struct Corner {
    float at[2], dx, dy;
  };
  // Each entry holds where the label goes and the shift that makes the cursor relative to that
  // corner of the menu space. A cursor at x 600 reads as -40 in the two right-hand labels.
  const Corner corners[] = {{{5, 25}, 0, 0}, {{500, 25}, -640, 0}, {{500, 445}, -640, -480}, {{5, 445}, 0, -480}};
  for (const Corner &c : corners) {
    const float vx = x + c.dx, vy = y + c.dy;
    UI_DrawText(place, va("x: %.0f, y: %.0f", vx, vy), 0, uiAssets.smallFont, c.at[0], c.at[1], 0, 0, 0.5f, kRed, 0);
    // The second line, 20 units lower, gives the same offset in screen pixels: -40 becomes -80 on
    // a screen 1280 wide.
    UI_DrawText(place, va("x: %.0f, y: %.0f", vx * px, vy * py), 0, uiAssets.smallFont, c.at[0], c.at[1] + 20, 0, 0,
                0.5f, kRed, 0);
  }
}
