// Any text as a menu script (bytes from 0x80 up standing for the script commands' names), run
// through the script runner on the project's own front-end menus: with each menu's own stand-in
// item and with each of its items, then the keys that the script left waiting or editing. Nothing
// may crash, leak or trip the sanitizers; a raised error ends the step.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/core_setup.h"
#include "fixtures/fuzz_guard.h"
#include "ui/ui_lexer.h"
#include "ui/ui_parse.h"

namespace {

// The demo menus of the source tree (a compiler cache can make __FILE__ relative to the build folder).
std::string ContentFolder() { return std::string(VK_SOURCE_DIR) + "/content/main/"; }

bool ReadFile(const char *name, std::string *text) {
  std::ifstream in(ContentFolder() + name, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  *text = out.str();
  return true;
}

std::vector<std::string> g_commandNames;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  Sys_InitMainThread();
  SpineTestInitCommandsAndDvars();
  UI_RegisterDvars();
  Hunk_Init();
  Lex_SetFileReader(ReadFile);
  uiMenuServices.registerMaterial = [](const char *, int) -> material_t * { return nullptr; };
  // "execnow" runs console commands at once: none is left that could quit or write files.
  Cmd_ForEachCommand([](const char *name) { g_commandNames.emplace_back(name); });
  for (const std::string &name : g_commandNames) Cmd_RemoveCommand(name.c_str());
  for (const char *file : {"ui_mp/main.menu", "ui_mp/item_types.menu", "ui_mp/options.menu", "ui_mp/popups.menu"})
    FuzzGuarded([&] { UI_ParseMenuFile(file, 0); });
  UI_AddMenuList(&uiInfoArray, &UI_MenuParseState()->list);
  // Without the menus every input would run nothing and the target would pass while testing nothing.
  if (uiInfoArray.menuCount == 0) {
    fprintf(stderr, "menu_script_fuzz: no menu loaded from %s\n", ContentFolder().c_str());
    abort();
  }
  uiMenuServices.runScript = Item_RunScript;
  uiMenuServices.handleKey = Menu_HandleKey;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  // A byte from 0x80 up names the script command of its index (a fuzzer seldom spells one), with
  // a space on each side; every other byte stands for itself.
  std::string script;
  for (size_t i = 0; i < size; ++i) {
    const char *name = data[i] >= 0x80 ? UI_ScriptCommandName(data[i] - 0x80) : nullptr;
    if (!name) {
      script += static_cast<char>(data[i]);
      continue;
    }
    script += ' ';
    script += name;
    script += ' ';
  }
  ui_context_t *context = &uiInfoArray;
  for (int m = 0; m < context->menuCount; ++m) {
    menu_def_t *menu = context->menus[m];
    item_def_t stand{};
    stand.parent = menu;
    FuzzGuarded([&] { Item_RunScript(context, &stand, script.c_str()); });
    for (int i = 0; i < menu->itemCount; ++i)
      FuzzGuarded([&] { Item_RunScript(context, menu->items[i], script.c_str()); });
    // Whatever the script left focused, waiting or editing takes a few keys.
    for (int key : {'a' | 0x400, 13, 155, 27})
      FuzzGuarded([&] { Menu_HandleKey(context, menu, key, true); });
  }
  FuzzGuarded([&] { Menu_CloseAll(context); });
  UI_ResetInputState();
  UI_ClearLocalVars(context);
  UI_ClearGameScriptLog();
  // Queued console text is never run here.
  if (Cbuf_HasText(0)) Cbuf_Init();
  return 0;
}
