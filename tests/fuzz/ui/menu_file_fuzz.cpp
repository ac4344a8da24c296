// Any text as a menu file through the menu parser (read through the precompiler from memory),
// then every expression the parsed menus and items hold compiled, evaluated as a truth value, a
// number and a text. Nothing may crash, leak or trip the sanitizers; a raised error ends the run.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "ui/ui_expr.h"
#include "ui/ui_parse.h"
#include "ui/ui_precomp.h"

namespace {

std::string g_text;

bool ReadFile(const char *name, std::string *text) {
  if (strcmp(name, "fuzz.menu") != 0) return false;
  *text = g_text;
  return true;
}

void EvaluateAll(const expression_statement_t &statement) {
  if (!statement.numEntries) return;
  expr_value_t value;
  if (Expr_Evaluate(0, &statement, &value)) {
    Expr_ValueToBool(value);
    Expr_ValueToFloat(value);
    Expr_ValueToInt(value);
    if (!Expr_ValueToText(value)) abort();
  }
  if (!Expr_EvaluateToText(0, &statement)) abort();
}

void EvaluateMenu(const menu_def_t *menu) {
  EvaluateAll(menu->visibleExp);
  EvaluateAll(menu->rectXExp);
  EvaluateAll(menu->rectYExp);
  for (int i = 0; i < menu->itemCount; ++i) {
    const item_def_t *item = menu->items[i];
    if (!item || item->parent != menu) abort();
    for (const expression_statement_t *s : {&item->visibleExp, &item->textExp, &item->materialExp, &item->rectXExp,
                                            &item->rectYExp, &item->rectWExp, &item->rectHExp, &item->forecolorAExp})
      EvaluateAll(*s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  UI_RegisterMenuDvars();
  Hunk_Init();
  Lex_SetFileReader(ReadFile);
  // No renderer runs here: materials are names only.
  uiMenuServices.registerMaterial = [](const char *, int) -> material_t * { return nullptr; };
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  g_text.assign(reinterpret_cast<const char *>(data), size);
  // The first byte picks the expression debug level, so its prints are walked too.
  Dvar_SetIntByName("uiscript_debug", size ? data[0] % 3 : 0);
  UI_ClearMenuParseState();
  FuzzGuarded([] { UI_ParseMenuFile("fuzz.menu", 0); });
  if (Precomp_OpenSourceCount() != 0) abort();
  menu_list_t *list = &UI_MenuParseState()->list;
  for (int i = 0; i < list->menuCount; ++i) {
    FuzzGuarded([&] { EvaluateMenu(list->menus[i]); });
    Menu_FreeMemory(list->menus[i]);
  }
  UI_ClearMenuParseState();
  Hunk_Clear();
  return 0;
}
