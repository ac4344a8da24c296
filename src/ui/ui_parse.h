#pragma once
// The menu file parser's tables and value readers, for the parser's own files and its tests.
#include "ui/ui_public.h"

constexpr int MENU_KEYWORD_COUNT = 37;
constexpr int ITEM_KEYWORD_COUNT = 75;
constexpr int SCRIPT_COMMAND_COUNT = 50;
constexpr int MENU_KEYWORD_HASH = 128;
constexpr int ITEM_KEYWORD_HASH = 256;
constexpr int STRING_POOL_HASH = 2048;
constexpr int MENU_LIST_FILE_MAX = 32767;
constexpr int MENU_TEXT_FILE_BUFFER = 4096;
constexpr int MENU_SCRIPT_BLOCK_MAX = 5120;
constexpr int MENU_CONST_EXPR_MAX_DEPTH = 17;

struct menu_keyword_t {
  const char *name;
  bool (*handler)(menu_def_t *menu, int handle);
};
struct item_keyword_t {
  const char *name;
  bool (*handler)(item_def_t *item, int handle);
};

// The tables in their order, and the rows the hashes find (null when the name has none).
const menu_keyword_t *Menu_KeywordTable();
const item_keyword_t *Item_KeywordTable();
const menu_keyword_t *Menu_FindKeyword(const char *name);
const item_keyword_t *Item_FindKeyword(const char *name);
int Menu_KeywordBucket(const char *name);
int Item_KeywordBucket(const char *name);

// The names of the menu script commands in their order, and the first row of a name (-1 when none).
const char *const *UI_ScriptCommandNames();
int UI_FindScriptCommand(const char *name);

// The value readers over a precompiler source handle.
bool PC_Int_Parse(int handle, int *value);
bool PC_Float_Parse(int handle, float *value);
bool PC_String_Parse(int handle, const char **out);
bool PC_Color_Parse(int handle, float *color);
bool PC_Rect_Parse(int handle, rect_def_t *rect);
bool PC_Script_Parse(int handle, const char **out);
// Prints "Menu load error: <file>, line <n>: <text>" for the source.
void PC_SourceError(int handle, const char *fmt, ...) VK_PRINTF(2, 3);

// The parse state's defaults and list, as the last load left them.
struct menu_parse_state_t {
  float fadeClamp;
  int fadeCycle;
  float fadeAmount;
  float fadeInAmount;
  menu_list_t list;
  menu_def_t *menus[MAX_LOADED_MENUS];
  item_def_t *items[MAX_MENU_ITEMS];
};
menu_parse_state_t *UI_MenuParseState();
void UI_ClearMenuParseState();

void Item_SetType(item_def_t *item, int type);
