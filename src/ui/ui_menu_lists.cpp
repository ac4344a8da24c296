// Menu lists: the interned strings of menu records, the list files of "loadmenu" blocks and single
// menu files with their fallback, the menu list asset, adding a list to a context, and the key and
// material alias files.
#include <cctype>
#include <cstring>
#include <string>

#include "ui/ui_local.h"
#include "ui/ui_parse.h"

namespace {

// Loads menus into the list held by the UI parse state and keeps the strings they share.
// UI_LoadMenus reads a list file and passes each name in its loadmenu blocks to UI_ParseMenuFile,
// while UI_LoadMenu parses one menu file. Both begin by clearing the parse state and return a
// pointer into it, and both fall back to the default menu, whose absence is a drop error.
// String_Alloc interns text in a hash table in the hunk, so its pointers last no longer than the
// hunk data.
constexpr char kDefaultMenu[] = "ui/default.menu";
constexpr char kStringPoolName[] = "menu string pool";

struct string_node_t {
  string_node_t *next;
  const char *text;
};

void *HunkAlloc(int size) { return Hunk_AllocAlign(size, 8); }

// The pool's buckets live in the hunk as a file-data record, so a cleared hunk takes them along.
string_node_t **StringPool() {
  // Looked up on each call and not kept in a static, which would dangle once the hunk is cleared.
  auto **pool = static_cast<string_node_t **>(Hunk_FindFileData(kStringPoolName, ASSET_TYPE_MENULIST));
  if (pool) return pool;
  // No bucket is set to null here, so the table relies on the hunk handing out zeroed memory.
  pool = static_cast<string_node_t **>(
      Hunk_AllocAlign(static_cast<int>(STRING_POOL_HASH * sizeof(string_node_t *)), alignof(string_node_t *)));
  Hunk_AddFileData(kStringPoolName, ASSET_TYPE_MENULIST, pool, HunkAlloc);
  return pool;
}

int StringHash(const char *text) {
  // Each lower-cased character is weighted by its position plus 119: "ab" gives 97*119 + 98*120 =
  // 23303 before the mask. The mask needs STRING_POOL_HASH to be a power of two. "Main" and "main"
  // share a bucket, and String_Alloc's strcmp still keeps them apart.
  uint32_t h = 0;
  for (int i = 0; text[i]; ++i)
    h += static_cast<uint32_t>(tolower(static_cast<unsigned char>(text[i]))) * static_cast<uint32_t>(i + 119);
  return static_cast<int>(h & (STRING_POOL_HASH - 1));
}

[[noreturn]] void DefaultMenuMissing() {
  // The literal is split after \x15 because the "de" of "default" would otherwise be read as part
  // of the hex escape.
  Com_Error(ERR_DROP, "\x15" "default.menu file not found. This is a default menu that you should have.\n");
}

// Ends the list file's parse session however the load ends.
struct ParseSessionGuard {
  explicit ParseSessionGuard(const char *name) { Com_BeginParseSession(name); }
  ~ParseSessionGuard() { Com_EndParseSession(); }
};

void LoadMenusFromList(const char *listName, const char *text, int imageTrack) {
  ParseSessionGuard session(listName);
  const char *p = text;
  for (;;) {
    std::string token = Com_Parse(&p);
    if (!p || token.empty() || token == "}") return;
    // Other tokens are skipped, which is how an outer "{" before the first loadmenu is passed
    // over; a "}" at this level ends the list.
    if (I_stricmp(token.c_str(), "loadmenu")) continue;
    token = Com_Parse(&p);
    if (token != "{") {
      Com_PrintWarning(CON_CHANNEL_UI, "expected '{' after loadmenu in %s but found '%s'\n", listName,
                       token.c_str());
      return;
    }
    for (;;) {
      const std::string menuFile = Com_Parse(&p);
      // An unclosed block ends the load here, with the files named so far already parsed.
      if (!p || menuFile.empty()) return;
      if (menuFile == "}") break;
      // The result is ignored, so one file that fails does not stop the rest of the list.
      UI_ParseMenuFile(menuFile.c_str(), imageTrack);
    }
  }
}

}  // namespace

// Equal texts, compared with case, share one pointer, so callers must not write through it. Null
// stays null, and the empty string needs no pool entry.
const char *String_Alloc(const char *text) {
  static const char kEmpty[] = "";
  if (!text) return nullptr;
  if (!text[0]) return kEmpty;
  string_node_t **pool = StringPool();
  const int hash = StringHash(text);
  for (string_node_t *node = pool[hash]; node; node = node->next)
    if (!strcmp(node->text, text)) return node->text;
  const size_t length = strlen(text);
  char *copy = static_cast<char *>(Hunk_AllocAlign(static_cast<int>(length + 1), 1));
  memcpy(copy, text, length + 1);
  auto *node = static_cast<string_node_t *>(
      Hunk_AllocAlign(static_cast<int>(sizeof(string_node_t)), alignof(string_node_t)));
  node->text = copy;
  node->next = pool[hash];
  pool[hash] = node;
  return copy;
}

material_t *UI_RegisterMaterial(const char *name, int imageTrack) {
  if (uiMenuServices.registerMaterial) return uiMenuServices.registerMaterial(name, imageTrack);
  // The front end's materials are loose files of the game folder unless a loaded zone holds them.
  if (Dvar_GetBoolByName("useFastFile") && name[0] && DB_IsXAssetDefault(ASSET_TYPE_MATERIAL, name))
    return Material_RegisterFromFile(name, imageTrack);
  return Material_Register(name, imageTrack);
}

menu_list_t *UI_LoadMenus(const char *listName, int imageTrack) {
  UI_ClearMenuParseState();
  menu_list_t *list = &UI_MenuParseState()->list;
  list->name = String_Alloc(listName);
  void *buffer = nullptr;
  const int length = FS_ReadFile(listName, &buffer);
  if (length < 0 || !buffer) {
    Com_Printf(CON_CHANNEL_UI, "^3WARNING: menu file not found: %s\n", listName);
    // The list's stand-in is a menu itself: it is parsed as one.
    if (!UI_ParseMenuFile(kDefaultMenu, imageTrack)) DefaultMenuMissing();
    return list;
  }
  if (length > MENU_LIST_FILE_MAX) {
    // Freed first, because Com_Error with ERR_DROP does not come back to this function.
    FS_FreeFile(buffer);
    Com_Error(ERR_DROP, "\x15^1menu file too large: %s is %i, max allowed is %i", listName, length,
              MENU_LIST_FILE_MAX);
  }
  // One byte more than the limit leaves room for the terminator when a file is exactly
  // MENU_LIST_FILE_MAX long. Being static, the buffer serves one list load at a time.
  static char text[MENU_LIST_FILE_MAX + 1];
  memcpy(text, buffer, static_cast<size_t>(length));
  text[length] = 0;
  FS_FreeFile(buffer);
  LoadMenusFromList(listName, text, imageTrack);
  return list;
}

menu_list_t *UI_LoadMenu(const char *menuFile, int imageTrack) {
  UI_ClearMenuParseState();
  menu_list_t *list = &UI_MenuParseState()->list;
  list->name = String_Alloc(menuFile);
  if (!UI_ParseMenuFile(menuFile, imageTrack)) {
    Com_Printf(CON_CHANNEL_UI, "WARNING: menu file not found: %s\n", menuFile);
    // The list keeps the name of the requested file even when it holds the default menu.
    if (!UI_ParseMenuFile(kDefaultMenu, imageTrack)) DefaultMenuMissing();
  }
  return list;
}

menu_list_t *UI_LoadMenuListAsset(const char *name) {
  return DB_FindXAssetHeader(ASSET_TYPE_MENULIST, name, true, -1).menuList;
}

void UI_AddMenuList(ui_context_t *context, const menu_list_t *list) {
  if (!list) return;
  for (int i = 0; i < list->menuCount; ++i) {
    // Tested before each store, so the array is never overrun; the menus themselves stay shared
    // with the list.
    if (context->menuCount >= MAX_LOADED_MENUS) Com_Error(ERR_DROP, "\x15UI_AddMenu: \x14" "EXE_ERR_OUT_OF_MEMORY");
    context->menus[context->menuCount++] = list->menus[i];
  }
}

void UI_LoadMaterialAliases(const char *fileName) {
  if (!fileName || !fileName[0]) return;
  void *buffer = nullptr;
  const int length = FS_ReadFile(fileName, &buffer);
  if (length < 0 || !buffer) {
    Com_Printf(CON_CHANNEL_UI, "WARNING: Could not find '%s'.\n", fileName);
    return;
  }
  const std::string text(static_cast<const char *>(buffer), static_cast<size_t>(length));
  FS_FreeFile(buffer);
  // Carriage return counts as a separator, so lines ending in \r\n lose it with the other trailing
  // separators.
  auto separator = [](char c) { return c == ',' || c == ' ' || c == '\t' || c == '\r'; };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    size_t k = 0;
    while (k < line.size() && separator(line[k])) ++k;
    size_t keyEnd = k;
    while (keyEnd < line.size() && !separator(line[keyEnd])) ++keyEnd;
    // A line that is empty or holds nothing but separators is skipped.
    if (keyEnd == k) continue;
    const std::string key = line.substr(k, keyEnd - k);
    size_t v = keyEnd;
    while (v < line.size() && separator(line[v])) ++v;
    size_t valueEnd = line.size();
    while (valueEnd > v && separator(line[valueEnd - 1])) --valueEnd;
    // Separators inside the value survive, since just its ends are trimmed: "Back, my mat\r" gives
    // the key "Back" and the value "my mat".
    const std::string value = line.substr(v, valueEnd - v);
    if (key.size() > 255)
      Com_Error(ERR_DROP, "key '%s' is %i > %i characters long", key.c_str(), static_cast<int>(key.size()), 255);
    if (value.empty()) Com_Error(ERR_DROP, "key '%s' missing value in '%s'\n", key.c_str(), fileName);
    std::string alias = "$";
    for (char c : key) alias += static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The "$" counts towards the 63 characters, so keys that agree in their first 62 characters,
    // ignoring case, end up with the same alias.
    if (alias.size() > 63) alias.resize(63);
    Material_RegisterAlias(alias.c_str(), UI_RegisterMaterial(value.c_str(), 3));
  }
}
