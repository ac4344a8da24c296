// The server's built-in function and method tables and their lookup by name, as the script
// compiler uses them. Only the built-ins that need no game record are here so far.
#include <cstring>
#include <string>

#include "game/script/game_script_public.h"
#include "universal/universal_public.h"

namespace {

constexpr scr_instance_t kServer = SCRIPTINSTANCE_SERVER;

void GScr_IsDefined() {
  const unsigned int type = Scr_GetType(kServer, 0);
  bool defined = type != SCR_TYPE_UNDEFINED;
  // A removed entity or an ended thread no longer counts as defined.
  if (type == SCR_TYPE_OBJECT) {
    const unsigned int objectType = Scr_GetObjectType(kServer, 0);
    defined = objectType != SCR_TYPE_REMOVED_ENTITY && objectType != SCR_TYPE_REMOVED_THREAD;
  }
  Scr_PushInt(kServer, defined ? 1 : 0);
}

void GScr_PrintLn() {
  std::string line;
  for (int i = 0; i < Scr_GetNumParam(kServer); i++) line += Scr_GetDebugString(kServer, (unsigned int)i);
  Com_Printf(CON_CHANNEL_SCRIPT, "%s\n", line.c_str());
}

const gscr_builtin_def_t kFunctions[] = {
    {"isdefined", GScr_IsDefined, 0},
    {"println", GScr_PrintLn, 1},
};

// Method families, searched one after another.
const gscr_method_def_t *const kMethodFamilies[] = {nullptr};
const size_t kMethodFamilySizes[] = {0};

}  // namespace

scr_function_t GScr_FindFunction(const char **name, int *developer) {
  for (const gscr_builtin_def_t &row : kFunctions) {
    if (strcmp(*name, row.name) != 0) continue;
    *name = row.name;
    *developer = row.developer;
    return row.handler;
  }
  return nullptr;
}

scr_method_t GScr_FindMethod(const char **name, int *developer) {
  for (size_t f = 0; f < sizeof(kMethodFamilies) / sizeof(kMethodFamilies[0]); f++) {
    for (size_t i = 0; i < kMethodFamilySizes[f]; i++) {
      const gscr_method_def_t &row = kMethodFamilies[f][i];
      if (strcmp(*name, row.name) != 0) continue;
      *name = row.name;
      *developer = row.developer;
      return row.handler;
    }
  }
  return nullptr;
}
