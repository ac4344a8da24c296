#pragma once
// The menu system's records: windows, items with their type data, menus and menu lists. The menu
// parser and the fast-file walk both fill them; the menu runtime works on them. Pointers are
// native; the walk decodes each stream image field by field.
#include <cstdint>

struct material_t;
struct snd_alias_list_t;
struct menu_def_t;

constexpr int MAX_MENU_ITEMS = 256;
constexpr int MAX_MULTI_DVARS = 32;
constexpr int MAX_LB_COLUMNS = 16;
// Menu records keep one word per local client; there is one.
constexpr int MAX_UI_LOCAL_CLIENTS = 1;

// A rectangle on the virtual 640 by 480 screen with its screen-placement alignment codes.
struct rect_def_t {
  float x, y, w, h;
  int horzAlign;
  int vertAlign;
};

// Window styles.
constexpr int WINDOW_STYLE_EMPTY = 0;
constexpr int WINDOW_STYLE_FILLED = 1;
constexpr int WINDOW_STYLE_GRADIENT = 2;
constexpr int WINDOW_STYLE_SHADER = 3;
constexpr int WINDOW_STYLE_TEAMCOLOR = 4;
constexpr int WINDOW_STYLE_DVAR_SHADER = 5;
constexpr int WINDOW_STYLE_LOADBAR = 6;

// Border codes.
constexpr int WINDOW_BORDER_NONE = 0;
constexpr int WINDOW_BORDER_FULL = 1;
constexpr int WINDOW_BORDER_HORZ = 2;
constexpr int WINDOW_BORDER_VERT = 3;
constexpr int WINDOW_BORDER_KCGRADIENT = 4;
constexpr int WINDOW_BORDER_RAISED = 5;
constexpr int WINDOW_BORDER_SUNKEN = 6;

// staticFlags bits.
constexpr uint32_t WINDOW_STATIC_DECORATION = 1u << 20;
constexpr uint32_t WINDOW_STATIC_HORIZONTAL = 1u << 21;
constexpr uint32_t WINDOW_STATIC_AUTOWRAPPED = 1u << 23;
constexpr uint32_t WINDOW_STATIC_POPUP = 1u << 24;
constexpr uint32_t WINDOW_STATIC_OUT_OF_BOUNDS_CLICK = 1u << 25;
constexpr uint32_t WINDOW_STATIC_LEGACY_SPLIT_SCREEN_SCALE = 1u << 26;
constexpr uint32_t WINDOW_STATIC_HIDDEN_DURING_FLASH = 1u << 28;
constexpr uint32_t WINDOW_STATIC_HIDDEN_DURING_SCOPE = 1u << 29;
constexpr uint32_t WINDOW_STATIC_HIDDEN_DURING_UI = 1u << 30;

// dynamicFlags bits.
constexpr uint32_t WINDOW_HASFOCUS_MOUSE = 0x1;  // the mouse is over the item
constexpr uint32_t WINDOW_HASFOCUS = 0x2;
constexpr uint32_t WINDOW_VISIBLE = 0x4;
constexpr uint32_t WINDOW_FADINGOUT = 0x10;
constexpr uint32_t WINDOW_FADINGIN = 0x20;
constexpr uint32_t WINDOW_MOUSEOVERTEXT = 0x40;
constexpr uint32_t WINDOW_LB_LEFTARROW = 0x100;
constexpr uint32_t WINDOW_LB_RIGHTARROW = 0x200;
constexpr uint32_t WINDOW_LB_THUMB = 0x400;
constexpr uint32_t WINDOW_LB_PGUP = 0x800;
constexpr uint32_t WINDOW_LB_PGDN = 0x1000;
constexpr uint32_t WINDOW_POPUP_VISIBLE = 0x4000;
constexpr uint32_t WINDOW_BACKCOLORSET = 0x8000;
constexpr uint32_t WINDOW_FORECOLORSET = 0x10000;

// ownerDrawFlags bits read by the visibility tests against ui_netSource.
constexpr int UI_SHOW_FAVORITESERVERS = 0x4;
constexpr int UI_SHOW_NOTFAVORITESERVERS = 0x1000;

// The head shared by menus and items (stream image 156 bytes, the fields below in order as
// 32-bit words).
struct window_def_t {
  const char *name;
  rect_def_t rect;
  rect_def_t rectClient;
  const char *group;
  int style;
  int border;
  int ownerDraw;
  int ownerDrawFlags;
  float borderSize;
  uint32_t staticFlags;
  uint32_t dynamicFlags[MAX_UI_LOCAL_CLIENTS];
  int nextTime;
  float foreColor[4];
  float backColor[4];
  float borderColor[4];
  float outlineColor[4];
  material_t *background;
};

// One entry of a compiled menu expression; its meaning belongs to the expression language.
struct expression_entry_t {
  int type;
  int dataType;
  union {
    const char *string;
    uint32_t value;
  } operand;
};

// A compiled menu expression: empty (no entries) when the file wrote none.
struct expression_statement_t {
  int numEntries;
  expression_entry_t **entries;
};

// A key script of an item or menu; lists are built by prepending.
struct exec_key_t {
  int key;
  const char *action;
  exec_key_t *next;
};

// Item types.
constexpr int ITEM_TYPE_TEXT = 0;
constexpr int ITEM_TYPE_BUTTON = 1;
constexpr int ITEM_TYPE_RADIOBUTTON = 2;
constexpr int ITEM_TYPE_CHECKBOX = 3;
constexpr int ITEM_TYPE_EDITFIELD = 4;
constexpr int ITEM_TYPE_COMBO = 5;
constexpr int ITEM_TYPE_LISTBOX = 6;
constexpr int ITEM_TYPE_MODEL = 7;
constexpr int ITEM_TYPE_OWNERDRAW = 8;
constexpr int ITEM_TYPE_NUMERICFIELD = 9;
constexpr int ITEM_TYPE_SLIDER = 10;
constexpr int ITEM_TYPE_YESNO = 11;
constexpr int ITEM_TYPE_MULTI = 12;
constexpr int ITEM_TYPE_DVARENUM = 13;
constexpr int ITEM_TYPE_BIND = 14;
constexpr int ITEM_TYPE_MENUMODEL = 15;
constexpr int ITEM_TYPE_VALIDFILEFIELD = 16;
constexpr int ITEM_TYPE_DECIMALFIELD = 17;
constexpr int ITEM_TYPE_UPREDITFIELD = 18;
constexpr int ITEM_TYPE_GAME_MESSAGE_WINDOW = 19;
constexpr int ITEM_TYPE_DEFAULT_KEYS = 20;
constexpr int ITEM_TYPE_BIND2 = 21;

// The types whose type data is an edit field.
inline bool Item_IsEditFieldType(int type) {
  switch (type) {
    case ITEM_TYPE_TEXT:
    case ITEM_TYPE_EDITFIELD:
    case ITEM_TYPE_NUMERICFIELD:
    case ITEM_TYPE_SLIDER:
    case ITEM_TYPE_YESNO:
    case ITEM_TYPE_BIND:
    case ITEM_TYPE_VALIDFILEFIELD:
    case ITEM_TYPE_DECIMALFIELD:
    case ITEM_TYPE_UPREDITFIELD:
      return true;
    default:
      return false;
  }
}

// Stream image 32 bytes (the last word is unused).
struct editfield_def_t {
  float minVal, maxVal, defVal;
  int maxChars;
  int maxCharsGotoNext;
  int maxPaintChars;
  int paintOffset;
};

struct column_info_t {
  int pos, width, maxChars, alignment;
};

// Stream image 364 bytes.
struct listbox_def_t {
  int mousePos;
  int startPos[MAX_UI_LOCAL_CLIENTS];
  int endPos[MAX_UI_LOCAL_CLIENTS];
  float elementWidth, elementHeight;
  int elementStyle;
  int numColumns;
  column_info_t columnInfo[MAX_LB_COLUMNS];
  const char *doubleClick;
  int notselectable, noScrollBars, usePaging;
  float selectBorder[4], disableColor[4], focusColor[4];
  material_t *selectIcon;
  material_t *backgroundItemListbox;
  material_t *highlightTexture;
};

// Stream image 392 bytes.
struct multi_def_t {
  const char *dvarList[MAX_MULTI_DVARS];
  const char *dvarStr[MAX_MULTI_DVARS];
  float dvarValue[MAX_MULTI_DVARS];
  int count;
  int strDef;
};

// Stream image 376 bytes (the fields below in order as 32-bit words).
struct item_def_t {
  window_def_t window;
  rect_def_t textRect[MAX_UI_LOCAL_CLIENTS];
  int type;
  int dataType;
  int alignment;
  int textFont;
  int textAlign;
  float textAlignX, textAlignY;
  float textScale;
  int textStyle;
  int gameMsgWindowIndex;
  int gameMsgWindowMode;
  const char *text;
  int itemFlags;
  menu_def_t *parent;
  const char *mouseEnterText, *mouseExitText, *mouseEnter, *mouseExit, *action, *accept, *onFocus, *leaveFocus;
  const char *dvar;
  const char *dvarTest;
  const char *onListboxSelectionChange;
  exec_key_t *execKeys;
  const char *enableDvar;
  int dvarFlags;
  snd_alias_list_t *focusSound;
  float special;
  int cursorPos[MAX_UI_LOCAL_CLIENTS];
  union {
    editfield_def_t *editField;
    listbox_def_t *listBox;
    multi_def_t *multi;
    const char *enumDvarName;
    void *data;
  } typeData;
  int imageTrack;
  expression_statement_t visibleExp, textExp, materialExp, rectXExp, rectYExp, rectWExp, rectHExp, forecolorAExp;
};

// An item's type data by the kind it was made as: a later "type" in a menu file changes the type
// the item paints and takes keys as but keeps the data it has, which is then of another kind and size.
inline editfield_def_t *Item_EditFieldData(const item_def_t *item) {
  return Item_IsEditFieldType(item->dataType) ? item->typeData.editField : nullptr;
}
inline multi_def_t *Item_MultiData(const item_def_t *item) {
  return item->dataType == ITEM_TYPE_MULTI ? item->typeData.multi : nullptr;
}
inline const char *Item_EnumDvarName(const item_def_t *item) {
  return item->dataType == ITEM_TYPE_DVARENUM ? item->typeData.enumDvarName : nullptr;
}

// itemFlags bits.
constexpr int ITEM_FLAG_SAVE_GAME_INFO = 0x1;
constexpr int ITEM_FLAG_CINEMATIC_SUBTITLE = 0x2;

// dvarFlags bits.
constexpr int ITEM_DVAR_ENABLE = 0x1;
constexpr int ITEM_DVAR_DISABLE = 0x2;
constexpr int ITEM_DVAR_SHOW = 0x4;
constexpr int ITEM_DVAR_HIDE = 0x8;
constexpr int ITEM_DVAR_FOCUS = 0x10;

// Stream image 288 bytes: the window, a text no keyword fills (156), then the fields below in
// order from 160, one unused word at 192, onOpen at 196.
struct menu_def_t {
  window_def_t window;
  int fullscreen;
  int itemCount;
  int cursorItem[MAX_UI_LOCAL_CLIENTS];
  int fadeCycle;
  float fadeClamp;
  float fadeAmount;
  float fadeInAmount;
  float blurRadius;
  const char *onOpen, *onFocus, *onClose, *onESC;
  exec_key_t *execKeys;
  expression_statement_t visibleExp;
  const char *allowedBinding;
  const char *soundLoop;
  int imageTrack;
  float focusColor[4];
  float disableColor[4];
  expression_statement_t rectXExp, rectYExp;
  item_def_t **items;
  const char *unkeyedText;
};

// The menu list asset (menufile): a named set of menus.
struct menu_list_t {
  const char *name;
  int menuCount;
  menu_def_t **menus;
};
