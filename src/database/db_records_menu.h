#pragma once
// Native records of menu lists, menus and items (real pointers where the stream holds 4-byte
// codes, so each is larger than its stream image; `raw` keeps the plain fields at their
// stream offsets).
#include <cstdint>

struct material_t;
struct snd_alias_list_t;
struct menu_def_t;

// The window's state-flags word: the same place in every window record (the menu system's).
constexpr int WINDOW_STATE_FLAGS_OFFSET = 28;

// Stream image 156 bytes, embedded at 0 of every menu and item: 0 name, 52 group,
// 152 background.
struct window_def_t {
  const char *name;
  const char *group;
  material_t *background;
  int stateFlags;
  uint8_t raw[156];
};

// Stream image 12 bytes: 0 key, 4 action, 8 next.
struct item_key_handler_t {
  int key;
  const char *action;
  item_key_handler_t *next;
};

// Stream image 12 bytes: 0 type, 4 dataType, 8 a text (dataType 2) or a plain value.
struct expression_entry_t {
  int type;
  int dataType;
  union {
    const char *string;
    uint32_t value;
  } operand;
};

// Embedded 8 bytes: 0 numEntries, 4 entries.
struct statement_t {
  int numEntries;
  expression_entry_t **entries;
};

// Stream image 364 bytes: 288 doubleclick, 352/356/360 the three list-box materials.
struct listbox_def_t {
  const char *doubleclick;
  material_t *selectIcon;
  material_t *backgroundItemListbox;
  material_t *highlightTexture;
  uint8_t raw[364];
};

// Stream image 392 bytes: 0 and 128 two tables of 32 texts.
constexpr int MULTI_DEF_ENTRIES = 32;
struct multi_def_t {
  const char *dvarList[MULTI_DEF_ENTRIES];
  const char *dvarStr[MULTI_DEF_ENTRIES];
  uint8_t raw[392];
};

constexpr int ITEM_TYPE_LISTBOX = 6;
constexpr int ITEM_TYPE_MULTI = 12;
constexpr int ITEM_TYPE_DVARENUM = 13;

// Stream image 376 bytes (type at 180, parent at 232, type data at 304).
constexpr int ITEM_EXPRESSION_COUNT = 8;
struct item_def_t {
  window_def_t window;
  const char *text;
  const char *mouseEnterText;
  const char *mouseExitText;
  const char *mouseEnter;
  const char *mouseExit;
  const char *action;
  const char *accept;
  const char *onFocus;
  const char *leaveFocus;
  const char *dvar;
  const char *dvarTest;
  const char *onListboxSelectionChange;
  item_key_handler_t *onKey;
  const char *enableDvar;
  snd_alias_list_t *focusSound;
  int type;
  union {
    listbox_def_t *listBox;
    const uint8_t *editField;  // 32 bytes
    multi_def_t *multi;
    const char *enumDvarName;
    const void *data;
  } typeData;
  // visible, text, material, rect X, Y, W, H and forecolor A expressions, in that order.
  statement_t expressions[ITEM_EXPRESSION_COUNT];
  menu_def_t *parent;
  uint8_t raw[376];
};

// Stream image 288 bytes (itemCount at 164, items at 284).
struct menu_def_t {
  window_def_t window;
  const char *unkeyedText;
  const char *onOpen;
  const char *onFocus;
  const char *onClose;
  const char *onESC;
  item_key_handler_t *execKey;
  statement_t visibleExp;
  const char *allowedBinding;
  const char *soundLoop;
  statement_t rectXExp;
  statement_t rectYExp;
  int itemCount;
  item_def_t **items;
  uint8_t raw[288];
};

// Stream image 12 bytes: 0 name, 4 menuCount, 8 menus.
struct menu_list_t {
  const char *name;
  int menuCount;
  menu_def_t **menus;
};
