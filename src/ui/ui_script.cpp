// Menu scripts: the token reader, the table of 50 commands, and the hand-over of other words to
// the game's script dispatcher.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/ui_local.h"
#include "ui/ui_profiles.h"

namespace {
// Size of the working copy that Item_RunScript walks. A script longer than 5119 characters is cut
// there, since the last byte holds the terminator.
constexpr int SCRIPT_MAX = 5120;
// Size of the token buffers here and the default size passed by Parse. A smaller buffer has to
// pass its own size, as ParseLocalVar does with 256.
constexpr int TOKEN_MAX = 1024;
// ScriptMenuIndex searches slots 0 to 31.
constexpr int MAX_SCRIPT_MENUS = 32;
// Scripts run inside scripts through open, close and focus: menus whose scripts open each other
// (or a menu that reopens itself) would nest without end.
constexpr int MAX_SCRIPT_NESTING = 64;
// Shared by every Item_RunScript call, because a nested run is reached through a handler and not
// through an argument that could carry the depth.
ui_nesting_t g_scriptNesting;

// Filled by RecordGameScript, which also keeps it from growing past 4096 entries.
std::vector<std::string> g_gameScriptLog;

// Null when the client has not installed the callback or the client number is negative, so the
// result has to be tested before use.
client_ui_state_t *UiState(int localClientNum) {
  return uiClient.uiState && localClientNum >= 0 ? uiClient.uiState(localClientNum) : nullptr;
}
// With no state to read this is false, which makes ingameopen and ingameclose do nothing.
bool Active(int localClientNum) {
  const client_ui_state_t *state = UiState(localClientNum);
  return state && state->connectionState == 10;
}

menu_def_t *MenuOf(item_def_t *item) { return item->parent; }

// Goes through String_Parse, so a token starting with "@" arrives here already translated. The
// array size is lost in the call, so the default only suits buffers of TOKEN_MAX bytes.
bool Parse(const char **cursor, char *out, int size = TOKEN_MAX) { return String_Parse(cursor, out, size); }

// Items of a menu whose name or group matches; "prefix*" matches case-sensitively by prefix.
bool NameMatches(const char *value, const char *pattern) {
  if (!value) return false;
  // The position of the star is the number of characters compared: "slot*" compares 4, so "slot_a"
  // matches and "Slot_a" does not. A lone "*" compares none and matches whatever name is set. Text
  // after the star is ignored.
  if (const char *star = strchr(pattern, '*'))
    return !strncmp(value, pattern, static_cast<size_t>(star - pattern));
  // Without a star the whole name has to match, and case is ignored.
  return !I_stricmp(value, pattern);
}

// Calls fn on the items of the same menu that match by name or by group. An item that matches both
// ways is still visited once, because the two tests are joined in one condition.
template <typename Fn>
void ForMatchingItems(item_def_t *item, const char *name, Fn fn) {
  menu_def_t *menu = MenuOf(item);
  if (!menu) return;
  for (int i = 0; i < menu->itemCount; ++i) {
    item_def_t *other = menu->items[i];
    if (other && (NameMatches(other->window.name, name) || NameMatches(other->window.group, name))) fn(other);
  }
}

// An existing dvar is set from the text under its own type and limits. An unknown name is
// registered as a string dvar, so a script can create a dvar just by setting it.
void SetDvarText(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

enum compare_kind_t { COMPARE_STRING, COMPARE_INT, COMPARE_FLOAT };

// Missing text is compared as "", which atoi and atof read as 0, so it equals a value of "0" in
// the two numeric kinds but not as a string. COMPARE_INT reads leading digits only: "3abc" equals
// "3".
bool DvarMatches(const char *dvarName, const char *value, compare_kind_t kind) {
  const char *current = Dvar_GetVariantStringByName(dvarName);
  if (!current) current = "";
  switch (kind) {
    case COMPARE_STRING:
      return !I_stricmp(current, value);
    case COMPARE_INT:
      return atoi(current) == atoi(value);
    default:
      // A tolerance instead of equality, since text and stored float may differ in the last
      // digits: 0.5 and 0.500001 match, 0.5 and 0.5001 do not.
      return std::fabs(atof(current) - atof(value)) < 0.00001;
  }
}

// Queues the text, so it runs after the current script step has returned. The newline ends the
// command; without it the next text added to the buffer would join the same line.
void AddCommandText(int localClientNum, const char *text) {
  std::string line = text;
  line += '\n';
  Cbuf_AddText(localClientNum, line.c_str());
}

// Runs the text before returning, so the next command of the script already sees its effects. That
// is the difference between execnow and exec.
void ExecuteNow(int localClientNum, const char *text) {
  std::string line = text;
  line += '\n';
  Cmd_ExecuteSingleCommand(localClientNum, 0, line.c_str());
}

// ---- Stat and table arguments -------------------------------------------------------------------
int Stat(int index) {
  // An index outside 0 to 3497, or a missing callback, reads as 0. Script arithmetic can produce
  // such an index, so the check sits here and not in each handler.
  if (index < 0 || index > 3497 || !uiClient.getPlayerStat) return 0;
  return uiClient.getPlayerStat(0, index);
}

// Same range as Stat. A write outside it is dropped without a message.
void SetStat(int index, int value) {
  if (index < 0 || index > 3497 || !uiClient.setPlayerStat) return;
  uiClient.setPlayerStat(0, index, value);
}

int DvarIntValue(const char *name) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) return 0;
  // The stored integer is taken directly, so an enum gives its index and not whatever number its
  // text form would start with.
  if (dvar->type == DVAR_TYPE_INT || dvar->type == DVAR_TYPE_ENUM) return dvar->current.integer;
  return atoi(Dvar_DisplayableValue(dvar));
}

// "+ n" or "- n" applied to a value, or ")" ending it.
int OpParse(const char **cursor, int value) {
  // Reads at least one token beyond the value. For "+ 5 )" after a value of 10 it takes three
  // tokens and returns 15; for ")" it takes one and returns 10. Callers rely on the closing
  // bracket being gone afterwards.
  char token[TOKEN_MAX];
  if (!Parse(cursor, token)) return value;
  if (!strcmp(token, "+") || !strcmp(token, "-")) {
    char number[TOKEN_MAX];
    Parse(cursor, number);
    // The sum wraps as the int would: a dvar or the menu's number may be near the range's ends.
    const int64_t step = atoi(number);
    // The sum is made in 64 bits, where negating the smallest int is also defined, and then cut to
    // 32 bits: 2147483647 + 1 becomes -2147483648.
    value = static_cast<int>(static_cast<uint32_t>(value + (token[0] == '+' ? step : -step)));
    // Takes the ")" after the number, so both forms leave the cursor behind the bracket.
    char discarded[TOKEN_MAX];
    Parse(cursor, discarded);
    return value;
  }
  // The unexpected token has been consumed by now, and the value is returned unchanged.
  if (strcmp(token, ")")) Com_PrintError(CON_CHANNEL_UI, "Script_OpParse cannot handle a '%s'.\n", token);
  return value;
}

// Reads a token past any run of the given skip token.
bool ParseSkipping(const char **cursor, const char *skip, char *out) {
  // The skip token is optional: "( ( 5" and "5" both give "5" when skipping "(". At the end of the
  // text, out is left as "", so callers that ignore the result still hold a terminated string,
  // read as 0 by atoi.
  while (Parse(cursor, out))
    if (strcmp(out, skip)) return true;
  return false;
}

// Starts just after the word dvarInt. For "( x ) + 3 )" with x at 7 it reads the name, drops the
// first ")" and lets OpParse turn 7 into 10 and take the last bracket.
int ParseDvarIntArg(const char **cursor) {
  char name[TOKEN_MAX];
  ParseSkipping(cursor, "(", name);
  const int value = DvarIntValue(name);
  char discarded[TOKEN_MAX];
  Parse(cursor, discarded);
  return OpParse(cursor, value);
}

// Starts just after the word stat. The operator changes the index, not the stat's value: "( 100 )
// + 5 )" reads stat 105. The index may itself come from dvarInt, whose own parser then handles the
// operator.
int ParseStatArg(const char **cursor) {
  char token[TOKEN_MAX];
  ParseSkipping(cursor, "(", token);
  int index;
  if (!I_stricmp(token, "dvarInt")) {
    index = ParseDvarIntArg(cursor);
  } else {
    index = atoi(token);
    char discarded[TOKEN_MAX];
    Parse(cursor, discarded);
    index = OpParse(cursor, index);
  }
  return Stat(index);
}

// Raises an error, whereas StatSetUsingTableArgs tests UseFastFiles first and only warns.
bool TablesUsable() {
  if (Dvar_GetBoolByName("useFastFile")) return true;
  Com_Error(ERR_DROP, "\x15Trying to use a string table with fast file loading disabled.");
  return false;
}

// tablelookup ( table , column , value , return column ): the text, "" when nothing matches.
std::string ParseTableLookup(const char **cursor) {
  // For "( t , 0 , 150 , 4 )" the table is t, column 0 is searched for "150", and the text in
  // column 4 of that row is returned. The value is kept as text, because the table is searched by
  // text; numbers from stat and dvarInt are printed into it.
  char table[TOKEN_MAX], column[TOKEN_MAX], value[TOKEN_MAX], token[TOKEN_MAX];
  do {
    // The loop steps over the command word, commas and brackets, so the caller may stand before or
    // after "tablelookup". Running out of text ends the lookup with "".
    if (!Parse(cursor, table)) return "";
  } while (!I_stricmp(table, "tablelookup") || !strcmp(table, ",") || !strcmp(table, "("));
  ParseSkipping(cursor, ",", column);
  ParseSkipping(cursor, ",", token);
  if (!I_stricmp(token, "stat")) {
    snprintf(value, sizeof(value), "%i", ParseStatArg(cursor));
  } else if (!I_stricmp(token, "dvarInt")) {
    snprintf(value, sizeof(value), "%i", ParseDvarIntArg(cursor));
  } else if (!I_stricmp(token, "dvarString")) {
    char name[TOKEN_MAX];
    ParseSkipping(cursor, "(", name);
    snprintf(value, sizeof(value), "%s", Dvar_GetVariantStringByName(name) ? Dvar_GetVariantStringByName(name) : "");
    char discarded[TOKEN_MAX];
    Parse(cursor, discarded);
  } else {
    snprintf(value, sizeof(value), "%s", token);
  }
  ParseSkipping(cursor, ",", token);
  int returnColumn;
  // "int ( 3 ) + 1 )" gives column 4: the inner number is read, its ")" dropped, and OpParse below
  // applies the rest. A plain number goes to the same OpParse, which takes the bracket closing the
  // lookup.
  if (!I_stricmp(token, "int")) {
    char inner[TOKEN_MAX];
    ParseSkipping(cursor, "(", inner);
    if (!I_stricmp(inner, "stat")) returnColumn = ParseStatArg(cursor);
    else returnColumn = atoi(inner);
    char discarded[TOKEN_MAX];
    Parse(cursor, discarded);
  } else {
    returnColumn = atoi(token);
  }
  returnColumn = OpParse(cursor, returnColumn);
  // Tested after the arguments are read, so the cursor has moved past them even if no lookup takes
  // place.
  if (!TablesUsable()) return "";
  string_table_t *asset = nullptr;
  StringTable_GetAsset(table, &asset);
  if (!asset) return "";
  const char *result = StringTable_Lookup(asset, atoi(column), returnColumn, value);
  // A missing table or row gives "", which the numeric callers turn into 0 through atoi.
  return result ? result : "";
}

// An index or value of the stat commands: a table lookup, dvarInt with its operator, or a number.
int ParseIndexOrValue(const char **cursor, bool allowDvarInt, bool allowStat) {
  // Each call reads one argument and accepts the "," or "(" before it. In "( 5 , 1 )" the first
  // call steps over "(" and gives 5, and the second steps over "," and gives 1. The flags say
  // which words may stand in place of a number.
  char token[TOKEN_MAX];
  ParseSkipping(cursor, ",", token);
  if (!strcmp(token, "(")) ParseSkipping(cursor, "(", token);
  if (!I_stricmp(token, "tablelookup")) return atoi(ParseTableLookup(cursor).c_str());
  if (allowDvarInt && !I_stricmp(token, "dvarInt")) return ParseDvarIntArg(cursor);
  if (allowStat && !I_stricmp(token, "stat")) return ParseStatArg(cursor);
  return atoi(token);
}

// Consumes the closing ")" tokens and leaves the next token for the script.
void EndStatCommand(const char **cursor) {
  // The number of brackets left varies, because OpParse may already have taken the closing one.
  // Zero or more are therefore accepted.
  char token[TOKEN_MAX];
  for (;;) {
    // Remembered so that the first token that is not a bracket, such as ";" or the next command,
    // can be put back.
    const char *before = *cursor;
    if (!Parse(cursor, token)) return;
    if (strcmp(token, ")")) {
      *cursor = before;
      return;
    }
  }
}

bool UseFastFiles() { return Dvar_GetBoolByName("useFastFile"); }

// ---- The handlers ---------------------------------------------------------------------------------
using handler_t = void (*)(ui_context_t *context, item_def_t *item, const char **cursor);

void FadeIn(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  ForMatchingItems(item, name, [](item_def_t *it) {
    // The opposite fade bit is cleared in the same step, so an item is not left fading both ways.
    // The visible bit is set because the item may have been hidden before.
    it->window.dynamicFlags[0] = (it->window.dynamicFlags[0] & ~WINDOW_FADINGOUT) | WINDOW_VISIBLE | WINDOW_FADINGIN;
  });
}

void FadeOut(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  ForMatchingItems(item, name, [](item_def_t *it) {
    // The item stays marked visible while it fades; clearing that bit here would hide it at once,
    // as Hide does.
    it->window.dynamicFlags[0] = (it->window.dynamicFlags[0] & ~WINDOW_FADINGIN) | WINDOW_VISIBLE | WINDOW_FADINGOUT;
  });
}

void Show(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  ForMatchingItems(item, name, [](item_def_t *it) { it->window.dynamicFlags[0] |= WINDOW_VISIBLE; });
}

void Hide(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  // Focus is dropped together with visibility, so that a hidden item does not keep it.
  ForMatchingItems(item, name,
                   [](item_def_t *it) { it->window.dynamicFlags[0] &= ~(WINDOW_VISIBLE | WINDOW_HASFOCUS); });
}

void ShowMenu(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX];
  if (Parse(cursor, name)) Menu_ShowByName(context, name);
}

void HideMenu(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX];
  if (Parse(cursor, name)) Menu_HideByName(context, name);
}

// The colour a word names on a window, with its dynamic bit; null for another word.
float *ColorOf(window_def_t &window, const char *which, uint32_t *bit) {
  *bit = 0;
  if (!I_stricmp(which, "backcolor")) {
    *bit = WINDOW_BACKCOLORSET;
    return window.backColor;
  }
  if (!I_stricmp(which, "forecolor")) {
    *bit = WINDOW_FORECOLORSET;
    return window.foreColor;
  }
  // Leaves the bit at 0, so the callers' flag update changes nothing for a border colour.
  if (!I_stricmp(which, "bordercolor")) return window.borderColor;
  return nullptr;
}

// Works on the item that runs the script, not on a named one. Components are stored as they are
// read, so "setcolor forecolor 1 0 ;" changes the first two and keeps the other two.
void SetColor(ui_context_t *, item_def_t *item, const char **cursor) {
  char which[TOKEN_MAX];
  if (!Parse(cursor, which)) return;
  uint32_t bit;
  float *color = ColorOf(item->window, which, &bit);
  if (!color) return;
  item->window.dynamicFlags[0] |= bit;
  char number[TOKEN_MAX];
  for (int i = 0; i < 4; ++i) {
    // The components end at the end of the command: a ";" is the script's, not a number.
    const char *before = *cursor;
    if (!Parse(cursor, number)) return;
    if (!strcmp(number, ";")) {
      *cursor = before;
      return;
    }
    color[i] = static_cast<float>(atof(number));
  }
}

void Open(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX];
  if (Parse(cursor, name)) Menu_OpenByName(context, name);
}

void Close(ui_context_t *context, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  // The exact lower-case word "self" means the menu of the running item. Other words are taken as
  // menu names.
  if (!strcmp(name, "self")) Menu_Close(context, MenuOf(item));
  else Menu_CloseNamed(context, name);
}

void InGameOpen(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX];
  // The name is parsed before the state is tested. Swapping the two would leave the name unread
  // when the test fails, and the script loop would take it for a command.
  if (Parse(cursor, name) && Active(context->localClientNum)) Menu_OpenByName(context, name);
}

void InGameClose(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX];
  if (Parse(cursor, name) && Active(context->localClientNum)) Menu_CloseNamed(context, name);
}

void SetBackground(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  // An empty name selects the "$default" material.
  item->window.background = UI_RegisterMaterial(name[0] ? name : "$default", item->imageTrack);
}

// Unlike SetColor, the four numbers are read into a local array first, so if one is missing no
// item is changed.
void SetItemColor(ui_context_t *, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX], which[TOKEN_MAX], number[TOKEN_MAX];
  if (!Parse(cursor, name) || !Parse(cursor, which)) return;
  float color[4];
  for (float &c : color) {
    if (!Parse(cursor, number)) return;
    c = static_cast<float>(atof(number));
  }
  ForMatchingItems(item, name, [&](item_def_t *it) {
    uint32_t bit;
    float *target = ColorOf(it->window, which, &bit);
    if (!target) return;
    // Only forecolor raises its bit here, while SetColor does so for backcolor too.
    if (bit == WINDOW_FORECOLORSET) it->window.dynamicFlags[0] |= bit;
    memcpy(target, color, sizeof(color));
  });
}

// Shared by focusfirst and setfocus, so that giving focus to an edit field also starts text entry
// in it.
void StartEditingIfField(ui_context_t *context, item_def_t *item) {
  if (UI_IsEditFieldType(item->type)) Item_TextField_BeginEdit(context->localClientNum, item);
}

void FocusFirst(ui_context_t *context, item_def_t *item, const char **) {
  menu_def_t *menu = MenuOf(item);
  if (!menu) return;
  item_def_t *focused = nullptr;
  // The item under the mouse first, then the items in order.
  if (UI_HandleMouseMove(context))
    for (int i = 0; i < menu->itemCount && !focused; ++i)
      if (menu->items[i] && (menu->items[i]->window.dynamicFlags[0] & WINDOW_HASFOCUS)) focused = menu->items[i];
  // Runs only if the mouse pass found nothing. Item_SetFocus decides whether an item accepts
  // focus, and the first one that does ends the search.
  for (int i = 0; i < menu->itemCount && !focused; ++i)
    if (Item_SetFocus(context, menu->items[i], context->cursorX, context->cursorY)) focused = menu->items[i];
  if (!focused) {
    const char *name = menu->window.name  ? menu->window.name
                       : item->window.name ? item->window.name
                                           : "itemDef's unnamed menu";
    Com_Printf(CON_CHANNEL_UI, "focusFirst: no itemDefs in %s were selectable\n", name);
    return;
  }
  StartEditingIfField(context, focused);
}

// Finds the first item with exactly this name, ignoring case. Groups and "*" patterns are not
// considered, because only one item can be the target.
void SetFocus(ui_context_t *context, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  menu_def_t *menu = MenuOf(item);
  item_def_t *found = nullptr;
  for (int i = 0; menu && i < menu->itemCount && !found; ++i)
    if (menu->items[i] && menu->items[i]->window.name && !I_stricmp(menu->items[i]->window.name, name))
      found = menu->items[i];
  if (!found) {
    Com_Printf(CON_CHANNEL_UI, "setFocus: could not find widget named '%s'\n", name);
    return;
  }
  // The item's own corner is passed as the position, where FocusFirst passes the real cursor.
  if (!Item_SetFocus(context, found, found->window.rect.x, found->window.rect.y)) {
    Com_PrintError(CON_CHANNEL_UI,
                   "setFocus: error focusing widget '%s' (widget was found but could not accept focus)\n", name);
    return;
  }
  StartEditingIfField(context, found);
}

// Tries the items marked ITEM_DVAR_FOCUS whose dvarTest is this dvar and whose test passes. If one
// refuses focus the search goes on, and the first to accept ends it. Text entry is not started
// here.
void SetFocusByDvar(ui_context_t *context, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX];
  if (!Parse(cursor, name)) return;
  menu_def_t *menu = MenuOf(item);
  for (int i = 0; menu && i < menu->itemCount; ++i) {
    item_def_t *it = menu->items[i];
    if (!it || !(it->dvarFlags & ITEM_DVAR_FOCUS)) continue;
    // Checked before the names are compared, so a focus-marked item without dvarTest raises the
    // error even when the script asked about another dvar.
    if (!it->dvarTest || !it->dvarTest[0])
      Com_Error(ERR_DROP, "\x15Script_SetFocusByDvar: Item's dvarTest field is empty.");
    if (I_stricmp(it->dvarTest, name) || !Item_DvarTest(it, ITEM_DVAR_FOCUS)) continue;
    if (Item_SetFocus(context, it, it->window.rect.x, it->window.rect.y)) return;
  }
}

// dvarString ( a ) or dvarString ( a + b ): the texts of the dvars joined.
std::string ParseDvarStringForm(const char **cursor) {
  // Starts just after the word dvarString. With a holding "map" and b holding "_01", "( a + b )"
  // gives "map_01". For a single name, the token read after it is the closing bracket.
  char token[TOKEN_MAX];
  std::string value;
  ParseSkipping(cursor, "(", token);
  value = Dvar_GetVariantStringByName(token) ? Dvar_GetVariantStringByName(token) : "";
  if (!Parse(cursor, token)) return value;
  if (!strcmp(token, "+")) {
    char second[TOKEN_MAX];
    if (Parse(cursor, second)) {
      const char *text = Dvar_GetVariantStringByName(second);
      value += text ? text : "";
    }
    Parse(cursor, token);  // ")"
  }
  return value;
}

void SetDvar(ui_context_t *, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX], value[TOKEN_MAX];
  if (!Parse(cursor, name) || !Parse(cursor, value)) return;
  // The word dvarString in place of the value means that the text comes from other dvars; anything
  // else is stored as it stands.
  if (!I_stricmp(value, "dvarString")) {
    SetDvarText(name, ParseDvarStringForm(cursor).c_str());
    return;
  }
  SetDvarText(name, value);
}

void Exec(ui_context_t *context, item_def_t *, const char **cursor) {
  char text[TOKEN_MAX];
  if (Parse(cursor, text)) AddCommandText(context->localClientNum, text);
}

void ExecNow(ui_context_t *context, item_def_t *, const char **cursor) {
  char text[TOKEN_MAX];
  if (Parse(cursor, text)) ExecuteNow(context->localClientNum, text);
}

// Both parameters are fixed at compile time, so one body serves the six execOnDvar and
// execNowOnDvar entries of the table.
template <compare_kind_t kind, bool now>
void ExecOnDvar(ui_context_t *context, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX], value[TOKEN_MAX], text[TOKEN_MAX];
  // The three arguments are read before the comparison, so a dvar that does not match still leaves
  // the cursor behind the whole command.
  if (!Parse(cursor, name) || !Parse(cursor, value) || !Parse(cursor, text)) return;
  if (!DvarMatches(name, value, kind)) return;
  if (now) ExecuteNow(context->localClientNum, text);
  else AddCommandText(context->localClientNum, text);
}

void Play(ui_context_t *context, item_def_t *, const char **cursor) {
  char alias[TOKEN_MAX];
  if (!Parse(cursor, alias)) return;
  UI_PlayMenuSound(context->localClientNum, alias);
}

// The position of the menu's name in the client's script menu list, ignoring case, or -1 for an
// unnamed or unlisted menu. RespondToScriptMenu sends the number either way.
int ScriptMenuIndex(const menu_def_t *menu) {
  if (!menu || !menu->window.name || !uiClient.scriptMenuName) return -1;
  for (int i = 0; i < MAX_SCRIPT_MENUS; ++i) {
    const char *name = uiClient.scriptMenuName(i);
    if (name && !I_stricmp(name, menu->window.name)) return i;
  }
  return -1;
}

void RespondToScriptMenu(ui_context_t *context, item_def_t *item, const char *response) {
  if (!UI_IsInitialized()) return;
  // The response takes at most 1023 characters. The fixed text, two ints of up to 11 characters
  // each and the terminator need 33 more, so 64 extra bytes are enough.
  char line[TOKEN_MAX + 64];
  snprintf(line, sizeof(line), "cmd mr %i %i %s\n", Dvar_GetIntByName("sv_serverId"), ScriptMenuIndex(MenuOf(item)),
           response);
  // The newline is already part of the format, so this goes to the buffer directly and not through
  // AddCommandText.
  Cbuf_AddText(context->localClientNum, line);
}

void ScriptMenuResponse(ui_context_t *context, item_def_t *item, const char **cursor) {
  char response[TOKEN_MAX];
  if (Parse(cursor, response)) RespondToScriptMenu(context, item, response);
}

template <compare_kind_t kind>
void ScriptMenuRespondOnDvar(ui_context_t *context, item_def_t *item, const char **cursor) {
  char name[TOKEN_MAX], value[TOKEN_MAX], response[TOKEN_MAX];
  if (!Parse(cursor, name) || !Parse(cursor, value) || !Parse(cursor, response)) return;
  if (DvarMatches(name, value, kind)) RespondToScriptMenu(context, item, response);
}

// The value buffer has to hold 256 bytes, as the four setters provide. Both words are read before
// the variable is looked up, so a missing value does not create one. On false the setters leave
// everything unchanged.
bool ParseLocalVar(ui_context_t *context, const char **cursor, ui_local_var_t **var, char *value) {
  char name[256];
  if (!Parse(cursor, name, sizeof(name)) || !Parse(cursor, value, 256)) return false;
  *var = UI_GetOrCreateLocalVar(context, name);
  return *var != nullptr;
}

void SetLocalVarBool(ui_context_t *context, item_def_t *, const char **cursor) {
  ui_local_var_t *var;
  char value[256];
  // Only a number other than 0 counts as true: "2" is true, while "yes" reads as 0 and is false.
  if (ParseLocalVar(context, cursor, &var, value)) UI_SetLocalVarBool(context, var, atoi(value) != 0);
}

void SetLocalVarInt(ui_context_t *context, item_def_t *, const char **cursor) {
  ui_local_var_t *var;
  char value[256];
  if (ParseLocalVar(context, cursor, &var, value)) UI_SetLocalVarInt(context, var, atoi(value));
}

void SetLocalVarFloat(ui_context_t *context, item_def_t *, const char **cursor) {
  ui_local_var_t *var;
  char value[256];
  if (ParseLocalVar(context, cursor, &var, value))
    UI_SetLocalVarFloat(context, var, static_cast<float>(atof(value)));
}

void SetLocalVarString(ui_context_t *context, item_def_t *, const char **cursor) {
  ui_local_var_t *var;
  char value[256];
  if (ParseLocalVar(context, cursor, &var, value)) UI_SetLocalVarString(context, var, value);
}

void FeederTop(ui_context_t *context, item_def_t *item, const char **) { UI_ListBoxToTop(context, item); }
void FeederBottom(ui_context_t *context, item_def_t *item, const char **) { UI_ListBoxToBottom(context, item); }

// The translation happens inside Parse, which replaces an "@" token by its localized text, so
// value is ready to store. With the dvarString form, the inner dvar holds the name of the dvar to
// set.
void SetDvarFromLocString(ui_context_t *, item_def_t *, const char **cursor) {
  char token[TOKEN_MAX];
  ParseSkipping(cursor, "(", token);
  // Copied because token is used again for the closing bracket before the name is needed.
  std::string name = token;
  if (!I_stricmp(token, "dvarString")) {
    char inner[TOKEN_MAX];
    ParseSkipping(cursor, "(", inner);
    name = Dvar_GetVariantStringByName(inner) ? Dvar_GetVariantStringByName(inner) : "";
    Parse(cursor, inner);  // ")"
  }
  char value[TOKEN_MAX];
  ParseSkipping(cursor, ",", value);
  Parse(cursor, token);  // ")"
  // An empty name sets nothing, but the arguments have been consumed by then.
  if (!name.empty()) Dvar_SetCommand(name.c_str(), value);
}

// Puts the text of the item's dvar in place of the first "%s": "menu_%s" with "war" gives
// "menu_war". It is a plain text replacement and not a printf format, so other percent signs stay.
// Without a dvar the "%s" is simply removed.
std::string MenuNameForGameType(item_def_t *item, const char *format) {
  std::string value;
  if (item->dvar) {
    const dvar_t *dvar = Dvar_FindVar(item->dvar);
    if (dvar) value = Dvar_DisplayableValue(dvar);
  }
  std::string name = format;
  const size_t at = name.find("%s");
  if (at != std::string::npos) name.replace(at, 2, value);
  return name;
}

void OpenForGameType(ui_context_t *context, item_def_t *item, const char **cursor) {
  char format[TOKEN_MAX];
  if (Parse(cursor, format)) Menu_OpenByName(context, MenuNameForGameType(item, format).c_str());
}

void CloseForGameType(ui_context_t *context, item_def_t *item, const char **cursor) {
  char format[TOKEN_MAX];
  if (Parse(cursor, format)) Menu_CloseNamed(context, MenuNameForGameType(item, format).c_str());
}

// Stats 150 to 187 are the new-perk marks: while clearPerkNewHack is set they only go from 2 to 1.
bool IsPerkNewMark(int index) { return index >= 150 && index <= 187; }

// Both arguments are dvar names, not numbers. The closing bracket is left for EndStatCommand.
void ParseTwoDvarInts(const char **cursor, int *a, int *b) {
  char first[TOKEN_MAX], second[TOKEN_MAX];
  ParseSkipping(cursor, "(", first);
  ParseSkipping(cursor, ",", second);
  *a = DvarIntValue(first);
  *b = DvarIntValue(second);
}

// Sets bits and keeps the others: a stat of 5 with mask 2 becomes 7. The index and the mask both
// come from dvars.
void StatSetBitmask(ui_context_t *, item_def_t *, const char **cursor) {
  int index, mask;
  ParseTwoDvarInts(cursor, &index, &mask);
  EndStatCommand(cursor);
  if (Dvar_GetBoolByName("clearPerkNewHack") && IsPerkNewMark(index)) {
    // For a mark in the range the mask is ignored. A 2 becomes 1 and other values stay, so running
    // the command again changes nothing.
    if (Stat(index) == 2) SetStat(index, 1);
    return;
  }
  SetStat(index, Stat(index) | mask);
}

void StatClearBitmask(ui_context_t *, item_def_t *, const char **cursor) {
  int index, mask;
  ParseTwoDvarInts(cursor, &index, &mask);
  EndStatCommand(cursor);
  if (Dvar_GetBoolByName("clearPerkNewHack") && IsPerkNewMark(index)) return;
  // The reverse of StatSetBitmask: a stat of 7 with mask 2 becomes 5. Marks in the perk range were
  // left alone by the return above.
  SetStat(index, Stat(index) & ~mask);
}

// Skips a command's bracketed arguments, so that they are not read as commands.
void SkipBracketedArgs(const char **cursor) {
  // Depth follows nested brackets: in "( 5 , tablelookup ( t , 0 ) )" it goes 1, 2, 1, 0 and stops
  // at the last one. A ";" ends the skip even inside brackets and is put back.
  char token[TOKEN_MAX];
  int depth = 0;
  for (;;) {
    const char *before = *cursor;
    if (!Parse(cursor, token)) return;
    if (!strcmp(token, ";")) {
      *cursor = before;
      return;
    }
    if (!strcmp(token, "(")) ++depth;
    else if (!strcmp(token, ")") && --depth <= 0) return;
  }
}

void StatSetUsingTableArgs(const char **cursor) {
  if (!UseFastFiles()) {
    Com_PrintWarning(CON_CHANNEL_UI, "You can only do table lookups when using fastfiles.\n");
    SkipBracketedArgs(cursor);
    return;
  }
  // The two arguments are read in separate statements because each call moves the cursor, and C++
  // does not fix the order in which the arguments of one call are evaluated.
  const int index = ParseIndexOrValue(cursor, true, false);
  const int value = ParseIndexOrValue(cursor, false, false);
  SetStat(index, value);
}

void StatSetUsingTable(ui_context_t *, item_def_t *, const char **cursor) {
  StatSetUsingTableArgs(cursor);
  EndStatCommand(cursor);
}

// The form is "( dvar , expected , index , value )". After the first two are read, the cursor
// stands where the index and value remain, which is what StatSetUsingTable reads.
void StatSetOnDvarStringValue(ui_context_t *, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX], value[TOKEN_MAX];
  ParseSkipping(cursor, "(", name);
  ParseSkipping(cursor, ",", value);
  std::string expected = value;
  if (!I_stricmp(value, "tablelookup")) expected = ParseTableLookup(cursor);
  const char *current = Dvar_GetVariantStringByName(name);
  if (!I_stricmp(current ? current : "", expected.c_str())) {
    // The null context and item are allowed because StatSetUsingTable uses neither.
    StatSetUsingTable(nullptr, nullptr, cursor);
    return;
  }
  // Skip to the end of this command; the ";" is read again by the script.
  for (;;) {
    const char *before = *cursor;
    char token[TOKEN_MAX];
    if (!Parse(cursor, token)) return;
    if (!strcmp(token, ";")) {
      *cursor = before;
      return;
    }
  }
}

void StatGetInDvarUsingTable(ui_context_t *, item_def_t *, const char **cursor) {
  const int value = ParseIndexOrValue(cursor, true, true);
  char name[TOKEN_MAX];
  ParseSkipping(cursor, ",", name);
  EndStatCommand(cursor);
  // The longest int, "-2147483648", takes 11 characters and a terminator, so 16 bytes are enough.
  char text[16];
  snprintf(text, sizeof(text), "%i", value);
  SetDvarText(name, text);
}

// The second argument is either plain text or a tablelookup. The result stays text, so a cell that
// is not a number is stored unchanged.
void SetDvarStringUsingTable(ui_context_t *, item_def_t *, const char **cursor) {
  char name[TOKEN_MAX], token[TOKEN_MAX];
  ParseSkipping(cursor, "(", name);
  ParseSkipping(cursor, ",", token);
  std::string value = token;
  if (!I_stricmp(token, "tablelookup")) value = ParseTableLookup(cursor);
  EndStatCommand(cursor);
  SetDvarText(name, value.c_str());
}

void SetAttachmentOnType(ui_context_t *, item_def_t *, const char **cursor) {
  char which[TOKEN_MAX], attachment[TOKEN_MAX];
  ParseSkipping(cursor, "(", which);
  ParseSkipping(cursor, ",", attachment);
  // The arguments are finished before the slot word is checked, so an unknown word is reported
  // without its arguments being read as commands.
  EndStatCommand(cursor);
  if (!I_stricmp(which, "primary")) SetDvarText("ui_primary_attachment_slot", attachment);
  else if (!I_stricmp(which, "secondary")) SetDvarText("ui_secondary_attachment_slot", attachment);
  else Com_PrintError(CON_CHANNEL_UI, "Script_SetAttachmentOnType cannot handle a '%s'.\n", which);
}

// Does nothing unless an update is flagged and an address is set, and it refuses an address that
// UI_IsUpdateAddress rejects.
void GetAutoUpdate(ui_context_t *, item_def_t *, const char **) {
  if (!Dvar_GetBoolByName("cl_updateavailable")) return;
  const char *address = Dvar_GetStringByName("cl_updatefiles");
  if (!address || !address[0]) return;
  // Only a secure web address is handed to the browser.
  if (!UI_IsUpdateAddress(address)) {
    Com_Printf(CON_CHANNEL_UI, "Not opening the update address \"%s\": only https addresses are opened.\n", address);
    return;
  }
  // The client's callback, when installed, takes the place of the system call.
  if (uiClient.shellOpenAndQuit) uiClient.shellOpenAndQuit(address);
  else Sys_ShellOpenAndQuit(address);
}

// Like the two squad commands below, it reads no arguments and does nothing while its client
// callback is unset.
void JoinNewSquad(ui_context_t *, item_def_t *, const char **) {
  if (uiClient.joinSelectedSquad) uiClient.joinSelectedSquad();
}

void RemoveFromSquad(ui_context_t *, item_def_t *, const char **) {
  if (uiClient.removeSelectedFromSquad) uiClient.removeSelectedFromSquad();
}

void InviteToSquad(ui_context_t *, item_def_t *, const char **) {
  if (uiClient.inviteSelectedToSquad) uiClient.inviteSelectedToSquad();
}

// A handler is called with the cursor just behind its command word and has to consume exactly its
// own arguments. Whatever it leaves is read by Item_RunScript as the next command.
struct command_t {
  const char *name;
  handler_t handler;
};

// Names are matched without regard to case. The array size is fixed, so a new command needs
// UI_SCRIPT_COMMAND_COUNT raised with it: too many entries do not compile, and too few leave a
// null name for the search to compare. The order is visible through UI_ScriptCommandName.
const command_t kCommands[UI_SCRIPT_COMMAND_COUNT] = {
    {"fadein", FadeIn},
    {"fadeout", FadeOut},
    {"show", Show},
    {"hide", Hide},
    {"showMenu", ShowMenu},
    {"hideMenu", HideMenu},
    {"setcolor", SetColor},
    {"open", Open},
    {"close", Close},
    {"ingameopen", InGameOpen},
    {"ingameclose", InGameClose},
    {"setbackground", SetBackground},
    {"setitemcolor", SetItemColor},
    {"focusfirst", FocusFirst},
    {"setfocus", SetFocus},
    {"setfocusbydvar", SetFocusByDvar},
    {"setdvar", SetDvar},
    {"exec", Exec},
    {"execnow", ExecNow},
    {"execOnDvarStringValue", ExecOnDvar<COMPARE_STRING, false>},
    {"execOnDvarIntValue", ExecOnDvar<COMPARE_INT, false>},
    {"execOnDvarFloatValue", ExecOnDvar<COMPARE_FLOAT, false>},
    {"execNowOnDvarStringValue", ExecOnDvar<COMPARE_STRING, true>},
    {"execNowOnDvarIntValue", ExecOnDvar<COMPARE_INT, true>},
    {"execNowOnDvarFloatValue", ExecOnDvar<COMPARE_FLOAT, true>},
    {"play", Play},
    {"scriptmenuresponse", ScriptMenuResponse},
    {"scriptMenuRespondOnDvarStringValue", ScriptMenuRespondOnDvar<COMPARE_STRING>},
    {"scriptMenuRespondOnDvarIntValue", ScriptMenuRespondOnDvar<COMPARE_INT>},
    {"scriptMenuRespondOnDvarFloatValue", ScriptMenuRespondOnDvar<COMPARE_FLOAT>},
    {"setLocalVarBool", SetLocalVarBool},
    {"setLocalVarInt", SetLocalVarInt},
    {"setLocalVarFloat", SetLocalVarFloat},
    {"setLocalVarString", SetLocalVarString},
    {"feederTop", FeederTop},
    {"feederBottom", FeederBottom},
    {"setDvarFromLocString", SetDvarFromLocString},
    {"openforgametype", OpenForGameType},
    {"closeforgametype", CloseForGameType},
    {"statsetbitmask", StatSetBitmask},
    {"statclearbitmask", StatClearBitmask},
    {"statSetUsingTable", StatSetUsingTable},
    {"statSetOnDvarStringValue", StatSetOnDvarStringValue},
    {"statGetInDvarUsingTable", StatGetInDvarUsingTable},
    {"setDvarStringUsingTable", SetDvarStringUsingTable},
    {"setAttachmentOnType", SetAttachmentOnType},
    {"getautoupdate", GetAutoUpdate},
    {"joinNewSquad", JoinNewSquad},
    {"removeFromSquad", RemoveFromSquad},
    {"inviteToSquad", InviteToSquad},
};

void RecordGameScript(const char **cursor, int localClientNum, const char *script) {
  // Each word handed over is noted with the rest of the script, then the game's dispatcher runs it.
  const char *peek = *cursor;
  // The cursor already stands behind the word that was not in the table, so this is the token
  // after it. For client 0, "foo start fast" is logged as "0:start|fast".
  char word[TOKEN_MAX] = "";
  std::string line = std::to_string(localClientNum) + ":";
  if (Parse(&peek, word)) line += word;
  while (*peek == ' ') ++peek;
  line += "|";
  line += peek;
  // Drops the oldest 2048 entries at once, so the costly shift of the vector does not happen on
  // every later word.
  if (g_gameScriptLog.size() >= 4096) g_gameScriptLog.erase(g_gameScriptLog.begin(), g_gameScriptLog.begin() + 2048);
  g_gameScriptLog.push_back(line);
  // Gets the real cursor, which the peeking above did not move, so the dispatcher reads its own
  // arguments.
  UI_RunGameScript(cursor, localClientNum, script);
}
}  // namespace

// A replaceable hook for words outside the table. If it is null, Item_RunScript passes over such
// words one at a time.
ui_game_script_t uiGameScript = RecordGameScript;

// An index outside the table gives null.
const char *UI_ScriptCommandName(int index) {
  return index >= 0 && index < UI_SCRIPT_COMMAND_COUNT ? kCommands[index].name : nullptr;
}

// A reference to the live log, so its contents change when a script hands over another word or the
// log is cleared.
const std::vector<std::string> &UI_GameScriptLog() { return g_gameScriptLog; }
void UI_ClearGameScriptLog() { g_gameScriptLog.clear(); }

bool UI_IsUpdateAddress(const char *address) {
  // The comparison is case-sensitive, so the scheme has to be in lower case. Character 8 is the
  // first of the host: it has to exist and must not be another slash.
  if (strncmp(address, "https://", 8) || !address[8] || address[8] == '/') return false;
  // Read as unsigned char because isalnum is undefined for negative values. Characters outside the
  // list, such as a space, a double quote or a backslash, reject the whole address.
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(address); *p; ++p)
    if (!isalnum(*p) && !strchr("-._~:/?#[]@!$&'()*+,;=%", *p)) return false;
  return true;
}

// The token reader behind the commands and their arguments. At the end of the script it returns
// false and empties out, which ParseSkipping and its callers rely on. Text longer than size - 1 is
// cut.
bool String_Parse(const char **cursor, char *out, int size) {
  if (size <= 0) return false;
  char token[TOKEN_MAX];
  if (!UI_NextScriptToken(cursor, token, sizeof(token))) {
    out[0] = 0;
    return false;
  }
  const char *text = token;
  // "@" marks a reference to localized text, looked up without the sign. This applies to every
  // token read here. If there is no translation, the token is returned as written, "@" included,
  // and loc_warnings decides whether that is reported.
  if (token[0] == '@') {
    const char *translated = Loc_GetLocalizedString(token + 1);
    if (translated) {
      text = translated;
    } else if (Dvar_GetBoolByName("loc_warnings")) {
      if (Dvar_GetBoolByName("loc_warningsAsErrors"))
        Com_Error(ERR_LOCALIZATION, "Could not translate menu string reference %s", token);
      else Com_Printf(CON_CHANNEL_UI, "WARNING: Could not translate menu string reference %s\n", token);
    }
  }
  I_strncpyz(out, text, size);
  return true;
}

// False for the end of the script or an empty token, and value is then untouched. A token that is
// not a number succeeds with 0.
bool Script_ParseIntArg(const char **cursor, int *value) {
  char token[TOKEN_MAX];
  if (!String_Parse(cursor, token, sizeof(token)) || !token[0]) return false;
  *value = atoi(token);
  return true;
}

// Reads a word, looks it up in kCommands, and lets the handler move the shared cursor over its
// arguments before the next word is read. Words not in the table go to uiGameScript with the same
// cursor. A handler may open, close or focus something and so enter this function again before it
// returns.
void Item_RunScript(ui_context_t *context, item_def_t *item, const char *script) {
  if (!item || !script || !script[0]) return;
  // Has to be a named object that lives until the function returns, so that runs started by the
  // handlers below count as nested in this one.
  const ui_nested_run_t nested(g_scriptNesting, MAX_SCRIPT_NESTING);
  if (nested.metHere())
    Com_PrintError(CON_CHANNEL_UI, "Menu script not run: scripts nested more than %i deep\n", MAX_SCRIPT_NESTING);
  // This decides whether the script runs; the test above only controls the message.
  if (nested.refused()) return;
  char text[SCRIPT_MAX];
  memset(text, 0, sizeof(text));
  // The cursor walks this copy, so parsing does not depend on the caller's text staying unchanged
  // while handlers run.
  I_strncpyz(text, script, sizeof(text));
  const char *cursor = text;
  char token[TOKEN_MAX];
  while (String_Parse(&cursor, token, sizeof(token))) {
    // Separators carry no meaning of their own: a command ends where its handler stops reading, so
    // empty commands such as ";;" are harmless.
    if (!strcmp(token, ";")) continue;
    const command_t *found = nullptr;
    for (const command_t &command : kCommands)
      if (!I_stricmp(token, command.name)) {
        found = &command;
        break;
      }
    if (found) found->handler(context, item, &cursor);
    else if (uiGameScript) uiGameScript(&cursor, context->localClientNum, text);
  }
}
