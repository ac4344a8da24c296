// The menu file parser: the value readers over precompiler tokens, the menu and item keyword
// tables with their hashes, the top-level blocks and the parse state one load builds.
#include "ui/ui_parse.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "sound/sound_public.h"
#include "ui/ui_const_expr.h"
#include "ui/ui_expr.h"
#include "ui/ui_local.h"
#include "ui/ui_precomp.h"

namespace {

// One load's shared state: the fade defaults that assetGlobalDef writes, the menu list that
// Menu_New appends to, and the scratch item array the menu being parsed fills. UI_ParseMenuFile
// does not clear it, so menus and fade defaults carry over from file to file until
// UI_ClearMenuParseState runs.
menu_parse_state_t g_state;

// A quoted token does not match, whatever it holds, so menu text such as "{" or ";" in quotes
// cannot open, close or split a block.
bool IsPunct(const precomp_token_t &t, const char *text) { return t.type != TT_STRING && !strcmp(t.text, text); }

bool Read(int handle, precomp_token_t *t) { return Precomp_ReadTokenHandle(handle, t) != 0; }

// No constructor runs on the block. Item_SetType tests typeData.data before any code here has
// written it, so new items need memory that starts as zeros; Menu_Init clears its menu itself.
template <typename T>
T *HunkNew() {
  return static_cast<T *>(Hunk_AllocAlign(static_cast<int>(sizeof(T)), static_cast<int>(alignof(T))));
}

// ---- Numbers: a number, "-" and a number, or "(" and a constant expression ----------------------

bool ConstExprParse(int handle, bool asFloat, int *intValue, float *floatValue) {
  // Held by a unique_ptr so that each of the early error returns below releases it.
  auto state = std::make_unique<const_expr_t>();
  ConstExpr_Reset(state.get());
  // Counts the parentheses opened inside the expression; the outer "(" was already taken by
  // NumberFrom. In "(1+(2*3))" depth goes to 1 at the inner "(", back to 0 at the first ")", and
  // the last ")" finds 0 and ends the loop.
  int depth = 0;
  precomp_token_t t;
  for (;;) {
    if (!Read(handle, &t)) {
      PC_SourceError(handle, "error evaluating expression\n");
      return false;
    }
    const_expr_result_t r{};
    int id;
    // A literal is pushed in the type the caller wants, so an integer keyword takes the token's
    // integer value even when the literal is written with a fraction.
    if (t.type == TT_NUMBER) {
      r = asFloat ? ConstExpr_PushFloat(state.get(), t.floatValue) : ConstExpr_PushInt(state.get(), t.intValue);
    } else if (IsPunct(t, "(")) {
      // Depth is raised before the test, so at most MENU_CONST_EXPR_MAX_DEPTH - 1 inner
      // parentheses can be open at once.
      if (++depth >= MENU_CONST_EXPR_MAX_DEPTH) {
        PC_SourceError(handle, "too much recursive macro expansion\n");
        return false;
      }
      r = ConstExpr_PushOperator(state.get(), CEOP_OPEN);
    } else if (IsPunct(t, ")")) {
      // This ")" pairs with the one the caller consumed, so it ends the expression and is not
      // pushed as an operator.
      if (depth == 0) break;
      --depth;
      r = ConstExpr_PushOperator(state.get(), CEOP_CLOSE);
    } else if (t.type != TT_STRING && ConstExpr_ParseOperator(t.text, &id)) {
      r = ConstExpr_PushOperator(state.get(), id);
    } else {
      PC_SourceError(handle, "expected operator but found %s\n", t.text);
      return false;
    }
    // A push can be refused without raising the error flag, so both fields have to be looked at.
    if (r.error || !r.accepted) {
      PC_SourceError(handle, "error evaluating expression\n");
      return false;
    }
  }
  // The result starts zeroed, that is not accepted, so an expression that is still incomplete at
  // its closing ")" skips the finish step and falls into the error branch below.
  const_expr_result_t r{};
  if (!ConstExpr_IsIncomplete(state.get())) r = ConstExpr_Finish(state.get());
  if (r.error || !r.accepted) {
    PC_SourceError(handle, "error evaluating expression\n");
    return false;
  }
  // Operators may yield the other type than the one asked for, so the result is converted here. A
  // float going to an integer passes through a 32-bit unsigned value first, because a direct cast
  // of a float outside the int range is undefined.
  if (asFloat)
    *floatValue = r.value.type == CONST_EXPR_FLOAT ? Lex_NarrowToFloat(r.value.floatValue)
                                                   : static_cast<float>(r.value.intValue);
  else
    *intValue = r.value.type == CONST_EXPR_FLOAT ? static_cast<int>(Lex_TruncToU32(r.value.floatValue))
                                                 : r.value.intValue;
  return true;
}

// A number whose first token has been read.
bool NumberFrom(int handle, precomp_token_t t, bool asFloat, int *intValue, float *floatValue) {
  // The token is a by-value copy, so replacing it below after a "-" does not change the caller's
  // token.
  if (IsPunct(t, "(")) return ConstExprParse(handle, asFloat, intValue, floatValue);
  bool negate = false;
  if (IsPunct(t, "-")) {
    negate = true;
    if (!Read(handle, &t)) return false;
  }
  // After a "-" the next token must be a plain number: "-5" is read, while "-(2+3)" ends here as
  // an error. The minus can go inside instead, where the expression parser handles it.
  if (t.type != TT_NUMBER) {
    PC_SourceError(handle, asFloat ? "expected float but found %s\n" : "expected integer but found %s\n", t.text);
    return false;
  }
  // The integer is negated as unsigned, because negating the smallest int overflows as signed. 5
  // becomes 0xFFFFFFFB, which is -5, and 0x80000000 simply gives itself back.
  if (asFloat)
    *floatValue = negate ? -t.floatValue : t.floatValue;
  else
    *intValue = negate ? static_cast<int>(0u - static_cast<uint32_t>(t.intValue)) : t.intValue;
  return true;
}

// The output that is not wanted may be null, since asFloat decides which of the two pointers gets
// written.
bool IntFrom(int handle, const precomp_token_t &t, int *value) { return NumberFrom(handle, t, false, value, nullptr); }
bool FloatFrom(int handle, const precomp_token_t &t, float *value) {
  return NumberFrom(handle, t, true, nullptr, value);
}

// An integer written on the same line, when there is one; false only when it is there but bad.
bool OptionalLineInt(int handle, int *value, bool *present) {
  *present = false;
  precomp_token_t t;
  // Peeking leaves the token in the stream. The end of the line counts as "not given", which is a
  // success with present false.
  if (!Precomp_PeekLineTokenHandle(handle, &t)) return true;
  // A word that cannot begin a number belongs to whatever comes next, so it stays unread for the
  // keyword loop.
  if (t.type != TT_NUMBER && !IsPunct(t, "-") && !IsPunct(t, "(")) return true;
  // Takes the very token that was peeked; a "-" or "(" may then draw further tokens through
  // IntFrom.
  Read(handle, &t);
  *present = true;
  return IntFrom(handle, t, value);
}

// The buffer needs limit + 1 bytes, as the terminator can land at out[limit]. The cast to unsigned
// char matters because tolower is undefined for negative values other than EOF.
char *LowerCopy(const char *text, size_t limit, char *out) {
  size_t i = 0;
  for (; text[i] && i < limit; ++i) out[i] = static_cast<char>(tolower(static_cast<unsigned char>(text[i])));
  out[i] = 0;
  return out;
}

// ---- Shared keyword bodies ----------------------------------------------------------------------

bool ParseMaterial(int handle, int imageTrack, material_t **out) {
  const char *name;
  if (!PC_String_Parse(handle, &name)) return false;
  char lower[64];
  // Material names are cut to their first 63 characters to leave room for the terminator, so two
  // names that differ only after that register as the same material.
  LowerCopy(name, 63, lower);
  *out = UI_RegisterMaterial(lower, imageTrack);
  return true;
}

bool ParseInt(int handle, int *value) { return PC_Int_Parse(handle, value); }
bool ParseFloat(int handle, float *value) { return PC_Float_Parse(handle, value); }

// New entries go to the front of the list, so a walk from the head meets the key bound last in the
// file first.
bool ParseExecKey(int handle, exec_key_t **list, bool byCode) {
  int key = 0;
  if (byCode) {
    if (!PC_Int_Parse(handle, &key)) return false;
  } else {
    // Only the first byte of the token names the key: "abc" binds 'a'. The unsigned cast keeps
    // bytes above 127 as 128 to 255 instead of negative numbers.
    precomp_token_t t;
    if (!Read(handle, &t)) return false;
    key = static_cast<unsigned char>(t.text[0]);
  }
  const char *action;
  // The script is read before the entry is allocated and linked, so a bad action block leaves the
  // list as it was.
  if (!PC_Script_Parse(handle, &action)) return false;
  exec_key_t *entry = HunkNew<exec_key_t>();
  entry->key = key;
  entry->action = action;
  entry->next = *list;
  *list = entry;
  return true;
}

// A fresh statement compiled from the source into `statement` (an earlier one is released).
bool CompileInto(int handle, expression_statement_t *statement) {
  // Repeating a keyword in one record replaces its expression. The old entries must be released
  // here, because the next line overwrites the pointer to them.
  Expr_FreeStatement(statement);
  // The compiler is handed an array with room for MAX_TOKENS_PER_STATEMENT entry pointers, so it
  // has to exist before the call below.
  statement->entries = static_cast<expression_entry_t **>(
      Z_Malloc(static_cast<int>(MAX_TOKENS_PER_STATEMENT * sizeof(expression_entry_t *))));
  if (Expr_CompileStatement(handle, statement)) return true;
  Expr_FreeStatement(statement);
  return false;
}

// "visible": "when" or "if" and an expression, or an integer.
bool ParseVisible(int handle, window_def_t *window, expression_statement_t *statement) {
  precomp_token_t t;
  if (!Read(handle, &t)) return false;
  // The words count only when unquoted. A quoted "when" goes on to the integer path and fails
  // there, as a string token is not a number.
  if (t.type != TT_STRING && (!I_stricmp(t.text, "when") || !I_stricmp(t.text, "if"))) {
    window->dynamicFlags[0] |= WINDOW_VISIBLE;
    // A statement that does not compile leaves the flag set, as the word read as a number (0) would.
    CompileInto(handle, statement);
    return true;
  }
  int value;
  if (!IntFrom(handle, t, &value)) return false;
  // Zero leaves the flag alone and does not clear it, so "visible 0" after "visible 1" in the same
  // record keeps the window visible.
  if (value) window->dynamicFlags[0] |= WINDOW_VISIBLE;
  return true;
}

// Reads the word that must follow a part of an "exp" keyword. The message goes straight to the
// console and so carries no file or line; ParseBody then adds its own report with both when the
// keyword fails.
bool ExpectAfterExp(int handle, const char *after, precomp_token_t *t) {
  if (Read(handle, t)) return true;
  Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: line ended early after \"%s\"\n", after);
  return false;
}

// The flag tells a colour given by the file from the white that Menu_Init and MenuItemDef put
// there, since those defaults do not set it.
void SetForeColor(window_def_t *window, const float *color) {
  memcpy(window->foreColor, color, sizeof(window->foreColor));
  window->dynamicFlags[0] |= WINDOW_FORECOLORSET;
}

// ---- Menu keywords ----------------------------------------------------------------------------

bool MenuItemDef(menu_def_t *menu, int handle);

// Handles "exp visible when ...", "exp rect X ..." and "exp rect Y ...". Another word after "exp"
// fails without a message here; ParseBody reports the failure under the keyword "exp", which its
// own token still holds.
bool MenuExp(menu_def_t *menu, int handle) {
  precomp_token_t t;
  if (!Read(handle, &t)) return false;
  if (!I_stricmp(t.text, "visible")) {
    if (!ExpectAfterExp(handle, "visible", &t)) return false;
    // The menu form needs the word "when" before the expression, unlike the item form in ItemExp,
    // which compiles from the very next token.
    if (I_stricmp(t.text, "when")) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: Expected 'when' after \"visible\" but found \"%s\"\n", t.text);
      return false;
    }
    // Set before compiling, so the flag stays even if the expression is bad. That has no lasting
    // effect, because the failure makes Menu_New drop the whole menu.
    menu->window.dynamicFlags[0] |= WINDOW_VISIBLE;
    return CompileInto(handle, &menu->visibleExp);
  }
  if (!I_stricmp(t.text, "rect")) {
    if (!ExpectAfterExp(handle, "exp rect", &t)) return false;
    if (!I_stricmp(t.text, "X")) return CompileInto(handle, &menu->rectXExp);
    if (!I_stricmp(t.text, "Y")) return CompileInto(handle, &menu->rectYExp);
    Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: Expected 'X' or 'Y' after \"exp rect\" but found \"%s\"\n", t.text);
    return false;
  }
  return false;
}

// Returns true so that a keyword without arguments can have this call as its whole handler.
bool MenuStaticBit(menu_def_t *menu, uint32_t bit) {
  menu->window.staticFlags |= bit;
  return true;
}

// Each handler runs with its keyword already read and must take exactly its own arguments, since
// the next token is looked up as a keyword. Returning false gives up the whole menu. The number of
// entries must equal MENU_KEYWORD_COUNT: a missing one would leave a null name for
// Menu_SetupKeywordHash to read.
const menu_keyword_t kMenuKeywords[MENU_KEYWORD_COUNT] = {
    {"name",
     [](menu_def_t *m, int h) {
       const char *name;
       if (!PC_String_Parse(h, &name)) return false;
       // Sized for the full name plus its terminator, so unlike a material name a menu name is
       // lower-cased without being cut. Item names are stored with their case as written.
       std::unique_ptr<char[]> lower(new char[strlen(name) + 1]);
       m->window.name = String_Alloc(LowerCopy(name, strlen(name), lower.get()));
       return true;
     }},
    {"fullscreen", [](menu_def_t *m, int h) { return ParseInt(h, &m->fullscreen); }},
    {"rect", [](menu_def_t *m, int h) { return PC_Rect_Parse(h, &m->window.rect); }},
    {"style", [](menu_def_t *m, int h) { return ParseInt(h, &m->window.style); }},
    {"visible", [](menu_def_t *m, int h) { return ParseVisible(h, &m->window, &m->visibleExp); }},
    {"onOpen", [](menu_def_t *m, int h) { return PC_Script_Parse(h, &m->onOpen); }},
    {"onFocus", [](menu_def_t *m, int h) { return PC_Script_Parse(h, &m->onFocus); }},
    {"onClose", [](menu_def_t *m, int h) { return PC_Script_Parse(h, &m->onClose); }},
    {"onESC", [](menu_def_t *m, int h) { return PC_Script_Parse(h, &m->onESC); }},
    {"border", [](menu_def_t *m, int h) { return ParseInt(h, &m->window.border); }},
    {"borderSize", [](menu_def_t *m, int h) { return ParseFloat(h, &m->window.borderSize); }},
    {"backcolor", [](menu_def_t *m, int h) { return PC_Color_Parse(h, m->window.backColor); }},
    {"forecolor",
     [](menu_def_t *m, int h) {
       // Read into a local first, so a colour that breaks off halfway leaves the default in place
       // and the flag unset.
       float c[4];
       if (!PC_Color_Parse(h, c)) return false;
       SetForeColor(&m->window, c);
       return true;
     }},
    {"bordercolor", [](menu_def_t *m, int h) { return PC_Color_Parse(h, m->window.borderColor); }},
    {"focuscolor", [](menu_def_t *m, int h) { return PC_Color_Parse(h, m->focusColor); }},
    {"disablecolor", [](menu_def_t *m, int h) { return PC_Color_Parse(h, m->disableColor); }},
    {"outlinecolor", [](menu_def_t *m, int h) { return PC_Color_Parse(h, m->window.outlineColor); }},
    {"background", [](menu_def_t *m, int h) { return ParseMaterial(h, m->imageTrack, &m->window.background); }},
    {"ownerdraw", [](menu_def_t *m, int h) { return ParseInt(h, &m->window.ownerDraw); }},
    {"ownerdrawFlag",
     [](menu_def_t *m, int h) {
       int flags;
       if (!ParseInt(h, &flags)) return false;
       // Bits add up, so several ownerdrawFlag lines in one menu combine and none of them replaces
       // the others.
       m->window.ownerDrawFlags |= flags;
       return true;
     }},
    {"outOfBoundsClick", [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_OUT_OF_BOUNDS_CLICK); }},
    {"soundLoop",
     [](menu_def_t *m, int h) {
       const char *name;
       if (!PC_String_Parse(h, &name)) return false;
       // An empty name is accepted and leaves any earlier soundLoop as it was.
       if (name && name[0]) m->soundLoop = name;
       return true;
     }},
    {"itemDef", MenuItemDef},
    {"exp", MenuExp},
    {"popup", [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_POPUP); }},
    {"fadeClamp", [](menu_def_t *m, int h) { return ParseFloat(h, &m->fadeClamp); }},
    {"fadeCycle", [](menu_def_t *m, int h) { return ParseInt(h, &m->fadeCycle); }},
    {"fadeAmount", [](menu_def_t *m, int h) { return ParseFloat(h, &m->fadeAmount); }},
    {"fadeInAmount", [](menu_def_t *m, int h) { return ParseFloat(h, &m->fadeInAmount); }},
    {"execKey", [](menu_def_t *m, int h) { return ParseExecKey(h, &m->execKeys, false); }},
    {"execKeyInt", [](menu_def_t *m, int h) { return ParseExecKey(h, &m->execKeys, true); }},
    {"blurWorld",
     [](menu_def_t *m, int h) {
       if (!ParseFloat(h, &m->blurRadius)) return false;
       // The radius is already stored when it is tested; a negative one fails the keyword, and the
       // menu holding it is freed.
       if (m->blurRadius >= 0) return true;
       PC_SourceError(h, "blur must be >= 0; %g is invalid", static_cast<double>(m->blurRadius));
       return false;
     }},
    {"legacySplitScreenScale",
     [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_LEGACY_SPLIT_SCREEN_SCALE); }},
    {"hiddenDuringScope", [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_HIDDEN_DURING_SCOPE); }},
    {"hiddenDuringFlashbang",
     [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_HIDDEN_DURING_FLASH); }},
    {"hiddenDuringUI", [](menu_def_t *m, int) { return MenuStaticBit(m, WINDOW_STATIC_HIDDEN_DURING_UI); }},
    {"allowedBinding",
     [](menu_def_t *m, int h) {
       const char *binding;
       if (!PC_String_Parse(h, &binding)) return false;
       // A second binding is reported but is not fatal, and it replaces the first.
       if (m->allowedBinding) PC_SourceError(h, "Only one 'allowedBinding' is supported");
       m->allowedBinding = binding;
       return true;
     }},
};

// ---- Item keywords ----------------------------------------------------------------------------

bool ItemStaticBit(item_def_t *item, uint32_t bit) {
  item->window.staticFlags |= bit;
  return true;
}

// The gate for the list box keywords. Item_SetType allocates the type data on the first call and
// does nothing when it already exists for this type. "type" therefore has to come before these
// keywords in an itemDef; with another type the null result makes the handler fail and the item
// with it.
listbox_def_t *ListBox(item_def_t *item) {
  Item_SetType(item, item->type);
  if (item->dataType != ITEM_TYPE_LISTBOX) {
    Com_PrintError(CON_CHANNEL_UI, "Menu Error: Expecting type: ITEM_TYPE_LISTBOX\n");
    return nullptr;
  }
  return item->typeData.listBox;
}

// Works like ListBox, but leaves the check of the type to Item_GetEditFieldDef. The handlers treat
// a null result as a failed keyword.
editfield_def_t *EditField(item_def_t *item) {
  Item_SetType(item, item->type);
  return Item_GetEditFieldDef(item);
}

bool ItemScript(int handle, const char **out) { return PC_Script_Parse(handle, out); }

// The enable, disable, show, hide and focus keywords all store their script in the one enableDvar
// field, and the flag bit tells them apart. Given two of them, the later script replaces the
// earlier while both bits stay set.
bool ItemDvarScript(item_def_t *item, int handle, int flag) {
  if (!PC_Script_Parse(handle, &item->enableDvar)) return false;
  item->dvarFlags |= flag;
  return true;
}

// "dvarStrList" and "dvarFloatList": "{", then display texts and values in turn, up to 32 pairs.
bool ItemMultiList(item_def_t *item, int handle, bool strings) {
  Item_SetType(item, ITEM_TYPE_MULTI);
  // Item_SetType leaves the old data in place when the item already has another kind, so this
  // check keeps a list box or edit field from being written as a multi_def_t.
  if (item->dataType != ITEM_TYPE_MULTI || !item->typeData.multi) return false;
  multi_def_t *multi = item->typeData.multi;
  multi->strDef = strings ? 1 : 0;
  // Starting again from zero lets a second list in the same item replace the first one instead of
  // extending it.
  multi->count = 0;
  precomp_token_t t;
  if (!Read(handle, &t) || !IsPunct(t, "{")) return false;
  // Commas and semicolons between entries are optional noise and are skipped, while a quoted ","
  // is a real entry because IsPunct ignores strings.
  auto next = [&](precomp_token_t *token) {
    for (;;) {
      if (!Read(handle, token)) {
        PC_SourceError(handle, "end of file inside menu item\n");
        return false;
      }
      if (!IsPunct(*token, ",") && !IsPunct(*token, ";")) return true;
    }
  };
  // With dvarFloatList, { "Low" 0; "High" 1.5 } stores "Low" with 0 at index 0 and "High" with 1.5
  // at index 1, leaving count at 2. "}" is looked for only where a display text is due, so each
  // text needs its value.
  for (;;) {
    if (!next(&t)) return false;
    if (IsPunct(t, "}")) return true;
    // Tested before either half is written, so count stays a valid index; one pair too many fails
    // the item and does not cut the list short.
    if (multi->count >= MAX_MULTI_DVARS) {
      PC_SourceError(handle, "more than %i entries in a dvar list", MAX_MULTI_DVARS);
      return false;
    }
    multi->dvarList[multi->count] = String_Alloc(t.text);
    if (!next(&t)) return false;
    // The first token of the value is already read, so floats go through FloatFrom, which still
    // accepts "-1" and "(1/2)".
    if (strings) {
      multi->dvarStr[multi->count] = String_Alloc(t.text);
    } else if (!FloatFrom(handle, t, &multi->dvarValue[multi->count])) {
      return false;
    }
    // Raised only once both halves are stored, so count covers complete pairs.
    ++multi->count;
  }
}

bool ItemExp(item_def_t *item, int handle) {
  precomp_token_t t;
  if (!Read(handle, &t)) return false;
  if (!I_stricmp(t.text, "visible")) {
    // No "when" is expected here: the expression begins with the token after "visible". The flag
    // is set first, as for a menu, so that the expression applies to a window marked visible.
    item->window.dynamicFlags[0] |= WINDOW_VISIBLE;
    return CompileInto(handle, &item->visibleExp);
  }
  if (!I_stricmp(t.text, "text")) return CompileInto(handle, &item->textExp);
  if (!I_stricmp(t.text, "material")) return CompileInto(handle, &item->materialExp);
  if (!I_stricmp(t.text, "rect")) {
    if (!ExpectAfterExp(handle, "exp rect", &t)) return false;
    if (!I_stricmp(t.text, "X")) return CompileInto(handle, &item->rectXExp);
    if (!I_stricmp(t.text, "Y")) return CompileInto(handle, &item->rectYExp);
    if (!I_stricmp(t.text, "W")) return CompileInto(handle, &item->rectWExp);
    if (!I_stricmp(t.text, "H")) return CompileInto(handle, &item->rectHExp);
    Com_PrintError(CON_CHANNEL_SYSTEM,
                   "ERROR: Expected 'X', 'Y', 'W', or 'H' after \"exp rect\" but found \"%s\"\n", t.text);
    return false;
  }
  if (!I_stricmp(t.text, "forecolor")) {
    if (!ExpectAfterExp(handle, "exp forecolor", &t)) return false;
    // Only the alpha channel of the text colour can be driven by an expression; red, green and
    // blue come from the fixed colour.
    if (!I_stricmp(t.text, "A")) return CompileInto(handle, &item->forecolorAExp);
    Com_PrintError(CON_CHANNEL_SYSTEM, "ERROR: Expected 'A' after \"exp forecolor\" but found \"%s\"\n", t.text);
    return false;
  }
  return false;
}

// The game message window keywords take the four windows 0 to 3 only.
bool ItemGameMsgWindow(int handle, int *value, const char *what) {
  if (!PC_Int_Parse(handle, value)) return false;
  if (*value >= 0 && *value <= 3) return true;
  PC_SourceError(handle, "%s %i is outside 0 to 3", what, *value);
  return false;
}

bool ItemTextFile(item_def_t *item, int handle) {
  const char *name;
  if (!PC_String_Parse(handle, &name)) return false;
  // Cleared first, so that each way out below that loads nothing leaves the item without text,
  // even if an earlier "text" keyword gave it some.
  item->text = nullptr;
  void *buffer = nullptr;
  const int length = FS_ReadFile(name, &buffer);
  // A file that cannot be read is not an error for the menu: the keyword succeeds and parsing goes
  // on.
  if (length < 0 || !buffer) return true;
  // The file's temporary block goes before anything else is taken from the hunk.
  const std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
  FS_FreeFile(buffer);
  // The length may be at most MENU_TEXT_FILE_BUFFER - 1. A longer file is reported and leaves the
  // text null, but the item is still kept.
  if (length >= MENU_TEXT_FILE_BUFFER) {
    Com_PrintError(CON_CHANNEL_SYSTEM, "Menu file %s is larger than the %i byte buffer used to parse menu files\n",
                   name, MENU_TEXT_FILE_BUFFER);
    return true;
  }
  item->text = String_Alloc(text.c_str());
  return true;
}

bool ItemColumns(item_def_t *item, int handle) {
  listbox_def_t *box = ListBox(item);
  if (!box) return false;
  int count;
  if (!PC_Int_Parse(handle, &count)) return false;
  // The count is held to the size of columnInfo, which the loop below indexes.
  if (count > MAX_LB_COLUMNS) count = MAX_LB_COLUMNS;
  box->numColumns = count;
  for (int i = 0; i < count; ++i) {
    column_info_t &c = box->columnInfo[i];
    if (!PC_Int_Parse(handle, &c.pos) || !PC_Int_Parse(handle, &c.width) || !PC_Int_Parse(handle, &c.maxChars))
      return false;
    bool present;
    c.alignment = 0;
    // A fourth number counts as the alignment only when it is on the same line as maxChars. "5 100
    // 20 1" gives position 5, width 100, 20 characters and alignment 1. A column without an
    // alignment must therefore end its line, or the position of the next column would be taken for
    // it.
    if (!OptionalLineInt(handle, &c.alignment, &present)) return false;
  }
  return true;
}

// The rules for menu handlers hold here too, with ITEM_KEYWORD_COUNT as the number of entries.
// Keywords run in file order and some depend on it: "type" comes before the list box and edit
// field words, and "rect" before "origin". "feeder" and "special" write the same field, so the
// later one wins.
const item_keyword_t kItemKeywords[ITEM_KEYWORD_COUNT] = {
    {"name", [](item_def_t *i, int h) { return PC_String_Parse(h, &i->window.name); }},
    {"text", [](item_def_t *i, int h) { return PC_String_Parse(h, &i->text); }},
    {"textfile", ItemTextFile},
    {"textsavegame",
     [](item_def_t *i, int) {
       i->itemFlags |= ITEM_FLAG_SAVE_GAME_INFO;
       i->text = String_Alloc("savegameinfo");
       return true;
     }},
    {"textcinematicsubtitle",
     [](item_def_t *i, int) {
       i->itemFlags |= ITEM_FLAG_CINEMATIC_SUBTITLE;
       i->text = String_Alloc("cinematicsubtitle");
       return true;
     }},
    {"group", [](item_def_t *i, int h) { return PC_String_Parse(h, &i->window.group); }},
    {"rect", [](item_def_t *i, int h) { return PC_Rect_Parse(h, &i->window.rectClient); }},
    {"origin",
     [](item_def_t *i, int h) {
       // Moves the rectangle by an offset. After "rect 10 20 100 30", "origin 5 5" gives x 15 and
       // y 25; written the other way round, "rect" overwrites the offset.
       int x, y;
       if (!PC_Int_Parse(h, &x) || !PC_Int_Parse(h, &y)) return false;
       i->window.rectClient.x += static_cast<float>(x);
       i->window.rectClient.y += static_cast<float>(y);
       return true;
     }},
    {"style", [](item_def_t *i, int h) { return ParseInt(h, &i->window.style); }},
    {"decoration", [](item_def_t *i, int) { return ItemStaticBit(i, WINDOW_STATIC_DECORATION); }},
    {"notselectable",
     [](item_def_t *i, int) {
       // The shape shared by the list box flags: a null box means the item is not a list box, and
       // returning false then fails the item.
       listbox_def_t *box = ListBox(i);
       if (box) box->notselectable = 1;
       return box != nullptr;
     }},
    {"noscrollbars",
     [](item_def_t *i, int) {
       listbox_def_t *box = ListBox(i);
       if (box) box->noScrollBars = 1;
       return box != nullptr;
     }},
    {"usepaging",
     [](item_def_t *i, int) {
       listbox_def_t *box = ListBox(i);
       if (box) box->usePaging = 1;
       return box != nullptr;
     }},
    {"autowrapped", [](item_def_t *i, int) { return ItemStaticBit(i, WINDOW_STATIC_AUTOWRAPPED); }},
    {"horizontalscroll", [](item_def_t *i, int) { return ItemStaticBit(i, WINDOW_STATIC_HORIZONTAL); }},
    {"type",
     [](item_def_t *i, int h) {
       if (!ParseInt(h, &i->type)) return false;
       // Allocates the data for the type at once, so keywords that look at dataType, such as
       // "dvar", already see it. If other data exists, the call only reports the clash and the
       // data stays as it was, though item->type has changed.
       Item_SetType(i, i->type);
       return true;
     }},
    {"elementwidth",
     [](item_def_t *i, int h) {
       // The short circuit means the argument is not read when there is no list box, which does
       // not upset the stream because the item is given up then anyway.
       listbox_def_t *box = ListBox(i);
       return box && ParseFloat(h, &box->elementWidth);
     }},
    {"elementheight",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && ParseFloat(h, &box->elementHeight);
     }},
    {"feeder", [](item_def_t *i, int h) { return ParseFloat(h, &i->special); }},
    {"elementtype",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && ParseInt(h, &box->elementStyle);
     }},
    {"columns", ItemColumns},
    {"border", [](item_def_t *i, int h) { return ParseInt(h, &i->window.border); }},
    {"bordersize", [](item_def_t *i, int h) { return ParseFloat(h, &i->window.borderSize); }},
    {"visible", [](item_def_t *i, int h) { return ParseVisible(h, &i->window, &i->visibleExp); }},
    {"ownerdraw",
     [](item_def_t *i, int h) {
       if (!ParseInt(h, &i->window.ownerDraw)) return false;
       // Sets the type directly without Item_SetType, so no type data is allocated by this
       // keyword.
       i->type = ITEM_TYPE_OWNERDRAW;
       return true;
     }},
    {"align", [](item_def_t *i, int h) { return ParseInt(h, &i->alignment); }},
    {"textalign",
     [](item_def_t *i, int h) {
       if (!ParseInt(h, &i->textAlign)) return false;
       // Values up to 15 whose low two bits are not both set pass: 5 is fine as 5 & 3 is 1, while
       // 7 is reported as 7 & 3 is 3, and 16 is over the limit. The report is only a warning, and
       // the value is kept.
       if (i->textAlign > 15 || (i->textAlign & 3) == 3) PC_SourceError(h, "expected ITEM_ALIGN_* value\n");
       return true;
     }},
    {"textalignx", [](item_def_t *i, int h) { return ParseFloat(h, &i->textAlignX); }},
    {"textaligny", [](item_def_t *i, int h) { return ParseFloat(h, &i->textAlignY); }},
    {"textscale", [](item_def_t *i, int h) { return ParseFloat(h, &i->textScale); }},
    {"textstyle", [](item_def_t *i, int h) { return ParseInt(h, &i->textStyle); }},
    {"textfont", [](item_def_t *i, int h) { return ParseInt(h, &i->textFont); }},
    {"backcolor", [](item_def_t *i, int h) { return PC_Color_Parse(h, i->window.backColor); }},
    {"forecolor",
     [](item_def_t *i, int h) {
       float c[4];
       if (!PC_Color_Parse(h, c)) return false;
       SetForeColor(&i->window, c);
       return true;
     }},
    {"bordercolor", [](item_def_t *i, int h) { return PC_Color_Parse(h, i->window.borderColor); }},
    {"outlinecolor", [](item_def_t *i, int h) { return PC_Color_Parse(h, i->window.outlineColor); }},
    {"background", [](item_def_t *i, int h) { return ParseMaterial(h, i->imageTrack, &i->window.background); }},
    {"onFocus", [](item_def_t *i, int h) { return ItemScript(h, &i->onFocus); }},
    {"leaveFocus", [](item_def_t *i, int h) { return ItemScript(h, &i->leaveFocus); }},
    {"mouseEnter", [](item_def_t *i, int h) { return ItemScript(h, &i->mouseEnter); }},
    {"mouseExit", [](item_def_t *i, int h) { return ItemScript(h, &i->mouseExit); }},
    {"mouseEnterText", [](item_def_t *i, int h) { return ItemScript(h, &i->mouseEnterText); }},
    {"mouseExitText", [](item_def_t *i, int h) { return ItemScript(h, &i->mouseExitText); }},
    {"action", [](item_def_t *i, int h) { return ItemScript(h, &i->action); }},
    {"accept", [](item_def_t *i, int h) { return ItemScript(h, &i->accept); }},
    {"special", [](item_def_t *i, int h) { return ParseFloat(h, &i->special); }},
    {"dvar",
     [](item_def_t *i, int h) {
       if (!PC_String_Parse(h, &i->dvar)) return false;
       // Asks dataType and not type, because dataType tells which typeData member is in use. The
       // limits are reset only if the edit field already exists, so "dvar" has to follow "type" to
       // have this effect.
       if (Item_IsEditFieldType(i->dataType) && i->typeData.editField) {
         editfield_def_t *field = i->typeData.editField;
         field->minVal = field->maxVal = field->defVal = -1;
       }
       return true;
     }},
    {"maxChars",
     [](item_def_t *i, int h) {
       editfield_def_t *field = EditField(i);
       return field && ParseInt(h, &field->maxChars);
     }},
    {"maxCharsGotoNext",
     [](item_def_t *i, int) {
       editfield_def_t *field = EditField(i);
       if (field) field->maxCharsGotoNext = 1;
       return field != nullptr;
     }},
    {"maxPaintChars",
     [](item_def_t *i, int h) {
       editfield_def_t *field = EditField(i);
       return field && ParseInt(h, &field->maxPaintChars);
     }},
    {"focusSound",
     [](item_def_t *i, int h) {
       const char *name;
       if (!PC_String_Parse(h, &name)) return false;
       // The alias is looked up while parsing, and the item keeps the result, not the name.
       i->focusSound = SND_FindAliasList(name);
       return true;
     }},
    {"dvarFloat",
     [](item_def_t *i, int h) {
       // The arguments are the dvar, then default, minimum and maximum: "dvarFloat sens 5 1 30"
       // stores defVal 5, minVal 1 and maxVal 30. Note that the default comes first.
       editfield_def_t *field = EditField(i);
       if (!field || !PC_String_Parse(h, &i->dvar)) return false;
       return ParseFloat(h, &field->defVal) && ParseFloat(h, &field->minVal) && ParseFloat(h, &field->maxVal);
     }},
    {"dvarStrList", [](item_def_t *i, int h) { return ItemMultiList(i, h, true); }},
    {"dvarFloatList", [](item_def_t *i, int h) { return ItemMultiList(i, h, false); }},
    {"dvarEnumList",
     [](item_def_t *i, int h) {
       const char *name;
       if (!PC_String_Parse(h, &name)) return false;
       // The name itself sits in typeData for this type, with no separate record. Once it is
       // stored, typeData.data is no longer null, and Item_SetType refuses a change to another
       // type.
       Item_SetType(i, ITEM_TYPE_DVARENUM);
       if (i->dataType != ITEM_TYPE_DVARENUM) return false;
       // A repeated list is reported but accepted, and the later name replaces the earlier.
       if (i->typeData.enumDvarName) PC_SourceError(h, "enumDvarList already given");
       i->typeData.enumDvarName = name;
       return true;
     }},
    {"ownerdrawFlag",
     [](item_def_t *i, int h) {
       int flags;
       if (!ParseInt(h, &flags)) return false;
       i->window.ownerDrawFlags |= flags;
       return true;
     }},
    {"enableDvar", [](item_def_t *i, int h) { return ItemDvarScript(i, h, ITEM_DVAR_ENABLE); }},
    {"dvarTest", [](item_def_t *i, int h) { return PC_String_Parse(h, &i->dvarTest); }},
    {"disableDvar", [](item_def_t *i, int h) { return ItemDvarScript(i, h, ITEM_DVAR_DISABLE); }},
    {"showDvar", [](item_def_t *i, int h) { return ItemDvarScript(i, h, ITEM_DVAR_SHOW); }},
    {"hideDvar", [](item_def_t *i, int h) { return ItemDvarScript(i, h, ITEM_DVAR_HIDE); }},
    {"focusDvar", [](item_def_t *i, int h) { return ItemDvarScript(i, h, ITEM_DVAR_FOCUS); }},
    {"doubleclick",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && PC_Script_Parse(h, &box->doubleClick);
     }},
    {"execKey", [](item_def_t *i, int h) { return ParseExecKey(h, &i->execKeys, false); }},
    {"execKeyInt", [](item_def_t *i, int h) { return ParseExecKey(h, &i->execKeys, true); }},
    {"exp", ItemExp},
    {"gamemsgwindowindex",
     [](item_def_t *i, int h) { return ItemGameMsgWindow(h, &i->gameMsgWindowIndex, "gamemsgwindowindex"); }},
    {"gamemsgwindowmode",
     [](item_def_t *i, int h) { return ItemGameMsgWindow(h, &i->gameMsgWindowMode, "gamemsgwindowmode"); }},
    {"selectBorder",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && PC_Color_Parse(h, box->selectBorder);
     }},
    {"disablecolor",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && PC_Color_Parse(h, box->disableColor);
     }},
    {"focusColor",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && PC_Color_Parse(h, box->focusColor);
     }},
    {"selectIcon",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && ParseMaterial(h, i->imageTrack, &box->selectIcon);
     }},
    {"backgroundItemListbox",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && ParseMaterial(h, i->imageTrack, &box->backgroundItemListbox);
     }},
    {"highlightTexture",
     [](item_def_t *i, int h) {
       listbox_def_t *box = ListBox(i);
       return box && ParseMaterial(h, i->imageTrack, &box->highlightTexture);
     }},
    {"onListboxSelectionChange", [](item_def_t *i, int h) { return ItemScript(h, &i->onListboxSelectionChange); }},
};

// UI_FindScriptCommand returns the index into this table, so reordering it changes the number
// callers get for a command. All SCRIPT_COMMAND_COUNT slots must be filled, as the search compares
// each without a null check.
const char *const kScriptCommands[SCRIPT_COMMAND_COUNT] = {
    "fadein",
    "fadeout",
    "show",
    "hide",
    "showMenu",
    "hideMenu",
    "setcolor",
    "open",
    "close",
    "ingameopen",
    "ingameclose",
    "setbackground",
    "setitemcolor",
    "focusfirst",
    "setfocus",
    "setfocusbydvar",
    "setdvar",
    "exec",
    "execnow",
    "execOnDvarStringValue",
    "execOnDvarIntValue",
    "execOnDvarFloatValue",
    "execNowOnDvarStringValue",
    "execNowOnDvarIntValue",
    "execNowOnDvarFloatValue",
    "play",
    "scriptmenuresponse",
    "scriptMenuRespondOnDvarStringValue",
    "scriptMenuRespondOnDvarIntValue",
    "scriptMenuRespondOnDvarFloatValue",
    "setLocalVarBool",
    "setLocalVarInt",
    "setLocalVarFloat",
    "setLocalVarString",
    "feederTop",
    "feederBottom",
    "setDvarFromLocString",
    "openforgametype",
    "closeforgametype",
    "statsetbitmask",
    "statclearbitmask",
    "statSetUsingTable",
    "statSetOnDvarStringValue",
    "statGetInDvarUsingTable",
    "setDvarStringUsingTable",
    "setAttachmentOnType",
    "getautoupdate",
    "joinNewSquad",
    "removeFromSquad",
    "inviteToSquad",
};

// One pointer per bucket, with no chain for names that collide. Both tables point into the
// constant keyword tables and own nothing.
const menu_keyword_t *g_menuHash[MENU_KEYWORD_HASH];
const item_keyword_t *g_itemHash[ITEM_KEYWORD_HASH];
// Set once each table is filled, so that the first lookup builds it and later ones go straight to
// the bucket.
bool g_menuHashReady, g_itemHashReady;

// Sums each lower-cased character times its position plus base, folds in the higher bits and
// masks. For "exp" with base 128: 101*128 + 120*129 + 112*130 = 42968, and adding 42968 >> 8 = 167
// gives 43135 before the mask. Case does not matter, and the sum may wrap because it is unsigned.
// The mask reaches every bucket only if the table size is a power of two.
int KeywordBucket(const char *name, int base, int mask) {
  uint32_t h = 0;
  for (int i = 0; name[i]; ++i)
    h += static_cast<uint32_t>(tolower(static_cast<unsigned char>(name[i]))) * static_cast<uint32_t>(i + base);
  return static_cast<int>(((h >> 8) + h) & static_cast<uint32_t>(mask));
}

// A braced body of keywords: "{", then keywords (";" skipped) until "}". A word the table does not
// hold is reported and passed over; a keyword that fails fails the body.
template <typename Record, typename Keyword>
bool ParseBody(int handle, Record *record, const Keyword *(*find)(const char *), const char *unknown,
               const char *failed, const char *endOfFile) {
  // The unknown and failed texts are used as formats and must hold exactly one %s for the word,
  // while endOfFile is printed as plain text.
  precomp_token_t t;
  if (!Read(handle, &t) || !IsPunct(t, "{")) return false;
  for (;;) {
    if (!Read(handle, &t)) {
      PC_SourceError(handle, "%s", endOfFile);
      return false;
    }
    if (IsPunct(t, "}")) return true;
    if (IsPunct(t, ";")) continue;
    // A quoted word is not looked up, so it is treated as unknown even when it spells a keyword.
    const Keyword *keyword = t.type == TT_STRING ? nullptr : find(t.text);
    if (!keyword) {
      PC_SourceError(handle, unknown, t.text);
      // Only the one word is skipped. Its arguments come round as words of their own and are
      // looked up in turn.
      continue;
    }
    // The handler reads its arguments from the same source with its own tokens, so t still holds
    // the keyword for the message below.
    if (!keyword->handler(record, handle)) {
      PC_SourceError(handle, failed, t.text);
      return false;
    }
  }
}

// Runs inside the menu's own ParseBody, by way of the itemDef handler. A bad item keyword
// therefore fails the item, then the menu, and finally ends the reading of the file.
bool Item_Parse(int handle, item_def_t *item) {
  return ParseBody(handle, item, Item_FindKeyword, "unknown menu item keyword %s",
                   "couldn't parse menu item keyword %s", "end of file inside menu item\n");
}

// Skips a braced block whose "{" is next.
bool SkipBlock(int handle) {
  precomp_token_t t;
  if (!Read(handle, &t) || !IsPunct(t, "{")) return false;
  // Follows nesting, so "{ a { b } }" goes 1, 2, 1, 0 and stops after the outer brace. Braces in
  // quotes are not counted.
  for (int depth = 1; depth > 0;) {
    if (!Read(handle, &t)) return false;
    if (IsPunct(t, "{")) ++depth;
    if (IsPunct(t, "}")) --depth;
  }
  return true;
}

bool MenuItemDef(menu_def_t *menu, int handle) {
  if (menu->itemCount >= MAX_MENU_ITEMS) {
    // The block's keywords must not land on the menu itself.
    PC_SourceError(handle, "menu %s already has %i items; itemDef skipped", menu->window.name ? menu->window.name : "",
                   MAX_MENU_ITEMS);
    // Skipping the block counts as success, so a menu with too many items keeps the ones it has.
    return SkipBlock(handle);
  }
  item_def_t *item = HunkNew<item_def_t>();
  item->imageTrack = menu->imageTrack;
  // Defaults go in before the body is parsed, so that keywords can override them.
  item->textScale = 0.55f;
  item->window.borderSize = 1.0f;
  for (float &c : item->window.foreColor) c = 1.0f;
  if (!Item_Parse(handle, item)) {
    Item_FreeMemory(item);
    return false;
  }
  // Both fields are checked because a later "ownerdraw" can change type after the list box data
  // was made, and the union may be read as a list box only when dataType says so.
  if (item->type == ITEM_TYPE_LISTBOX && item->dataType == ITEM_TYPE_LISTBOX && item->typeData.listBox) {
    item->typeData.listBox->startPos[0] = 0;
    item->typeData.listBox->endPos[0] = 0;
    item->cursorPos[0] = 0;
  }
  item->parent = menu;
  // Linked only after a clean parse, so the menu does not point at an item that was freed. At this
  // stage items is the scratch array in g_state, whose bound is the check at the top.
  menu->items[menu->itemCount++] = item;
  return true;
}

bool Menu_Parse(int handle, menu_def_t *menu) {
  return ParseBody(handle, menu, Menu_FindKeyword, "unknown menu keyword %s", "couldn't parse menu keyword %s",
                   "end of file inside menu\n");
}

void Menu_Init(menu_def_t *menu, int imageTrack) {
  memset(menu, 0, sizeof(*menu));
  menu->cursorItem[0] = -1;
  // The defaults are copied now, before the body is read. An assetGlobalDef therefore affects the
  // menus that follow it in the load, not those already parsed, and a menu's own fade keywords
  // still win.
  menu->fadeCycle = g_state.fadeCycle;
  menu->fadeClamp = g_state.fadeClamp;
  menu->fadeAmount = g_state.fadeAmount;
  menu->fadeInAmount = g_state.fadeInAmount;
  menu->imageTrack = imageTrack;
  // Borrowed, not owned: each menu collects its items in the same scratch array, which works
  // because menus are parsed one at a time and Menu_PostParse moves the pointers out before the
  // next one starts.
  menu->items = g_state.items;
  menu->window.borderSize = 1.0f;
  for (float &c : menu->window.foreColor) c = 1.0f;
}

void Menu_PostParse(menu_def_t *menu) {
  // Gives the menu its own array of exactly the size it needs. Without this the next menu would
  // overwrite these pointers in the scratch array. An empty menu still gets one slot, so the
  // request is not for zero bytes.
  auto **items = static_cast<item_def_t **>(
      Hunk_AllocAlign(static_cast<int>(sizeof(item_def_t *) * (menu->itemCount > 0 ? menu->itemCount : 1)),
                      static_cast<int>(alignof(item_def_t *))));
  memcpy(items, menu->items, sizeof(item_def_t *) * static_cast<size_t>(menu->itemCount));
  menu->items = items;
  // A fullscreen menu covers the whole 640 by 480 area whatever its "rect" said, keeping only the
  // alignments. It is done before the position update, which has to see the final rectangle.
  if (menu->fullscreen) menu->window.rect = {0, 0, 640, 480, menu->window.rect.horzAlign, menu->window.rect.vertAlign};
  Menu_UpdatePosition(menu);
}

bool Menu_New(int handle, int imageTrack) {
  // The literal is split after \x14 because a hex escape takes every hex digit that follows, and
  // the E of EXE would become part of it.
  if (g_state.list.menuCount >= MAX_LOADED_MENUS) Com_Error(ERR_DROP, "\x15Menu_New: \x14" "EXE_ERR_OUT_OF_MEMORY");
  menu_def_t *menu = HunkNew<menu_def_t>();
  Menu_Init(menu, imageTrack);
  if (!Menu_Parse(handle, menu)) {
    Menu_FreeMemory(menu);
    return false;
  }
  // Checked after the body, since "name" may stand anywhere in it.
  if (!menu->window.name) {
    PC_SourceError(handle, "menu has no name");
    Menu_FreeMemory(menu);
    return false;
  }
  Menu_PostParse(menu);
  // The menu joins the list as the last step, so the list holds only menus that parsed, have a
  // name and own their item array.
  g_state.list.menus[g_state.list.menuCount++] = menu;
  return true;
}

// Sets the fade defaults in g_state. Settings made before a failure stay in force, as nothing is
// rolled back.
bool AssetGlobalDef_Parse(int handle) {
  precomp_token_t t;
  if (!Read(handle, &t) || !IsPunct(t, "{")) return false;
  for (;;) {
    if (!Read(handle, &t)) return false;
    if (IsPunct(t, "}")) return true;
    if (IsPunct(t, ";")) continue;
    bool ok;
    if (!I_stricmp(t.text, "fadeClamp"))
      ok = PC_Float_Parse(handle, &g_state.fadeClamp);
    else if (!I_stricmp(t.text, "fadeCycle"))
      ok = PC_Int_Parse(handle, &g_state.fadeCycle);
    else if (!I_stricmp(t.text, "fadeAmount"))
      ok = PC_Float_Parse(handle, &g_state.fadeAmount);
    else if (!I_stricmp(t.text, "fadeInAmount"))
      ok = PC_Float_Parse(handle, &g_state.fadeInAmount);
    else {
      PC_SourceError(handle,
                     "Unknown token %s in assetGlobalDef.  Valid commands are 'fadeClamp', 'fadeCycle', "
                     "'fadeAmount', and 'fadeInAmount'\n",
                     t.text);
      // Passes over the unknown word only; the block goes on with the next token.
      continue;
    }
    if (!ok) return false;
  }
}

// Frees a source handle however the parse ends (a drop error unwinds through it).
struct SourceGuard {
  int handle;
  ~SourceGuard() { Precomp_FreeSourceHandle(handle); }
};

}  // namespace

// ---- Value readers ------------------------------------------------------------------------------

void PC_SourceError(int handle, const char *fmt, ...) {
  // Reports and returns; whether the parse stops is up to the caller's return value. Messages over
  // 1023 characters are cut by vsnprintf.
  char text[1024];
  va_list args;
  va_start(args, fmt);
  vsnprintf(text, sizeof(text), fmt, args);
  va_end(args);
  // File and line have usable values beforehand, so the message can be printed even if the lookup
  // does not fill them in.
  char file[LEX_MAX_PATH] = "";
  int line = 0;
  Precomp_SourceFileAndLine(handle, file, &line);
  Com_PrintError(CON_CHANNEL_UI, "Menu load error: %s, line %d: %s\n", file, line, text);
}

bool PC_Int_Parse(int handle, int *value) {
  precomp_token_t t;
  return Read(handle, &t) && IntFrom(handle, t, value);
}

bool PC_Float_Parse(int handle, float *value) {
  precomp_token_t t;
  return Read(handle, &t) && FloatFrom(handle, t, value);
}

bool PC_String_Parse(int handle, const char **out) {
  precomp_token_t t;
  // Any token will do, quoted or bare, so numbers and punctuation are taken as their text as well.
  if (!Read(handle, &t)) return false;
  *out = String_Alloc(t.text);
  return true;
}

bool PC_Color_Parse(int handle, float *color) {
  // Components are written one by one, so a failure at the third leaves the first two changed.
  // Callers that must keep the old colour read into a local array.
  for (int i = 0; i < 4; ++i)
    if (!PC_Float_Parse(handle, &color[i])) return false;
  return true;
}

bool PC_Rect_Parse(int handle, rect_def_t *rect) {
  if (!PC_Float_Parse(handle, &rect->x) || !PC_Float_Parse(handle, &rect->y) || !PC_Float_Parse(handle, &rect->w) ||
      !PC_Float_Parse(handle, &rect->h))
    return false;
  // The alignments are optional, and zero stands when they are left out. "rect 0 0 640 480" at the
  // end of a line gives 0 and 0, and "rect 0 0 640 480 1 2" gives horizontal 1 and vertical 2.
  rect->horzAlign = rect->vertAlign = 0;
  bool present;
  if (!OptionalLineInt(handle, &rect->horzAlign, &present)) return false;
  // The vertical alignment is looked for only after a horizontal one, so a single extra number is
  // the horizontal one.
  if (present && !OptionalLineInt(handle, &rect->vertAlign, &present)) return false;
  return true;
}

bool PC_Script_Parse(int handle, const char **out) {
  precomp_token_t t;
  if (!Read(handle, &t) || !IsPunct(t, "{")) return false;
  // One byte more than the limit, for the terminator.
  char script[MENU_SCRIPT_BLOCK_MAX + 1];
  size_t length = 0;
  script[0] = 0;
  for (;;) {
    if (!Read(handle, &t)) return false;
    // The first unquoted "}" ends the script, as nested blocks are not counted.
    if (IsPunct(t, "}")) break;
    const size_t tokenLength = strlen(t.text);
    // Tokens are written back out with a space after each, and those that are not exactly one
    // character long get quotes. { open main; } becomes "open" "main" ; with the ";" left bare as
    // a separator. An empty string keeps its place as a pair of quotes.
    const bool bare = tokenLength == 1;
    const size_t add = tokenLength + (bare ? 0 : 2) + 1;
    // Counts the quotes and the space before anything is copied: "open" needs 4 + 2 + 1 = 7 bytes,
    // and ";" needs 2.
    if (length + add > MENU_SCRIPT_BLOCK_MAX) {
      Com_PrintError(CON_CHANNEL_SYSTEM, "action block too long that starts with: %s\n", script);
      return false;
    }
    if (!bare) script[length++] = '"';
    memcpy(script + length, t.text, tokenLength);
    length += tokenLength;
    if (!bare) script[length++] = '"';
    script[length++] = ' ';
    // Terminated after each token so that the error message above can print what has been gathered
    // so far.
    script[length] = 0;
  }
  *out = String_Alloc(script);
  return true;
}

// ---- Tables -------------------------------------------------------------------------------------

const menu_keyword_t *Menu_KeywordTable() { return kMenuKeywords; }
const item_keyword_t *Item_KeywordTable() { return kItemKeywords; }
// The bases differ between the two tables. Filling and looking up must go through the same
// function, or a keyword would be stored in one bucket and sought in another.
int Menu_KeywordBucket(const char *name) { return KeywordBucket(name, 128, MENU_KEYWORD_HASH - 1); }
int Item_KeywordBucket(const char *name) { return KeywordBucket(name, 3855, ITEM_KEYWORD_HASH - 1); }

void Menu_SetupKeywordHash() {
  memset(g_menuHash, 0, sizeof(g_menuHash));
  // A later entry overwrites an earlier one in the same bucket, and the earlier keyword could then
  // no longer be found. A new keyword, or a change to the base or table size, has to keep all
  // names in separate buckets.
  for (const menu_keyword_t &k : kMenuKeywords) g_menuHash[Menu_KeywordBucket(k.name)] = &k;
  g_menuHashReady = true;
}

void Item_SetupKeywordHash() {
  memset(g_itemHash, 0, sizeof(g_itemHash));
  // The same rule as for menus applies: one name per bucket, with the last one stored winning.
  for (const item_keyword_t &k : kItemKeywords) g_itemHash[Item_KeywordBucket(k.name)] = &k;
  g_itemHashReady = true;
}

const menu_keyword_t *Menu_FindKeyword(const char *name) {
  if (!g_menuHashReady) Menu_SetupKeywordHash();
  const menu_keyword_t *k = g_menuHash[Menu_KeywordBucket(name)];
  // Unknown words can land in an occupied bucket too, so the name itself is compared, ignoring
  // case just as the hash does.
  return k && !I_stricmp(k->name, name) ? k : nullptr;
}

const item_keyword_t *Item_FindKeyword(const char *name) {
  if (!g_itemHashReady) Item_SetupKeywordHash();
  const item_keyword_t *k = g_itemHash[Item_KeywordBucket(name)];
  return k && !I_stricmp(k->name, name) ? k : nullptr;
}

const char *const *UI_ScriptCommandNames() { return kScriptCommands; }

int UI_FindScriptCommand(const char *name) {
  // A linear search that ignores case and returns the table index, or -1 for a word that is not a
  // command.
  for (int i = 0; i < SCRIPT_COMMAND_COUNT; ++i)
    if (!I_stricmp(kScriptCommands[i], name)) return i;
  return -1;
}

// ---- Items' type data ---------------------------------------------------------------------------

void Item_SetType(item_def_t *item, int type) {
  // Once data exists the type is fixed, because the other kinds share the same storage. Asking
  // again for the same type is silent, which lets ListBox and EditField call this for each
  // keyword; another type is reported and ignored.
  if (item->typeData.data) {
    if (item->dataType != type)
      Com_PrintError(CON_CHANNEL_UI,
                     "Attempting to change type from %d to %d.\nMove the type definition higher up in the itemDef.\n",
                     item->dataType, type);
    return;
  }
  // A type that needs no data leaves typeData.data null, so it can still be changed by a later
  // call.
  item->dataType = type;
  if (type == ITEM_TYPE_LISTBOX) {
    item->typeData.listBox = HunkNew<listbox_def_t>();
  } else if (Item_IsEditFieldType(type)) {
    editfield_def_t *field = HunkNew<editfield_def_t>();
    // These typed-in fields get 256 visible characters unless a "maxPaintChars" keyword says
    // otherwise afterwards; other edit field types keep the value from the allocation.
    if ((type == ITEM_TYPE_EDITFIELD || type == ITEM_TYPE_NUMERICFIELD || type == ITEM_TYPE_VALIDFILEFIELD ||
         type == ITEM_TYPE_DECIMALFIELD || type == ITEM_TYPE_UPREDITFIELD) &&
        field->maxPaintChars == 0)
      field->maxPaintChars = 256;
    item->typeData.editField = field;
  } else if (type == ITEM_TYPE_MULTI) {
    item->typeData.multi = HunkNew<multi_def_t>();
  }
}

// ---- Files and state ----------------------------------------------------------------------------

menu_parse_state_t *UI_MenuParseState() { return &g_state; }

void UI_ClearMenuParseState() {
  memset(&g_state, 0, sizeof(g_state));
  // Clearing has just nulled this pointer, so it must be set again to the array inside the state
  // before a menu can be added.
  g_state.list.menus = g_state.menus;
}

bool UI_ParseMenuFile(const char *fileName, int imageTrack) {
  Com_Printf(CON_CHANNEL_UI, "\tLoading '%s'...\n", fileName);
  // Covers a first load made without UI_ClearMenuParseState, when the static state is still all
  // zeros.
  if (!g_state.list.menus) g_state.list.menus = g_state.menus;
  // The list of defines for the precompiler, ended by a null pointer.
  const char *defines[] = {"PC", nullptr};
  const int handle = Precomp_LoadSourceHandle(fileName, defines);
  if (!handle) {
    Com_PrintError(CON_CHANNEL_UI, "Couldn't find menu file '%s'\n", fileName);
    return false;
  }
  // Made only after the zero check, so the destructor gets the handle of a source that really was
  // loaded.
  SourceGuard guard{handle};
  precomp_token_t t;
  while (Read(handle, &t)) {
    // Loose braces are passed over, so a file may wrap all its blocks in an outer pair.
    if (IsPunct(t, "{") || IsPunct(t, "}")) continue;
    if (!I_stricmp(t.text, "assetGlobalDef")) {
      if (!AssetGlobalDef_Parse(handle)) break;
      continue;
    }
    if (!I_stricmp(t.text, "menudef")) {
      // A failed menu ends the reading of this file, as the position inside its block is unknown.
      // Menus already in the list are kept.
      if (!Menu_New(handle, imageTrack)) break;
      continue;
    }
    PC_SourceError(handle, "Unknown token %s in menu file.  Expected \"menudef\" or \"assetglobaldef\".\n", t.text);
  }
  // True means that the file was found and opened, not that all of it parsed; a block that failed
  // shows up only in the printed errors and in the missing menus.
  return true;
}
