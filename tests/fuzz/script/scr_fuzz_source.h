#pragma once
// Set-up shared by the fuzz targets that compile source text: the input is split at its first
// byte 1 into the main file ("fuzz") and the file it may include ("other"); "print" and "devcall"
// (developer only) are the built-in functions, "show" the built-in method.
#include <cstring>
#include <string>

#include "../../script/scr_shared.h"
#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace scr_fuzz_source {
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
inline std::string g_main, g_other;

inline bool Provider(scr_instance_t, const char *name, std::string *text) {
  if (!strcmp(name, "fuzz")) *text = g_main;
  else if (!strcmp(name, "other")) *text = g_other;
  else return false;
  return true;
}

inline void Handler() {}
inline void MethodHandler(scr_entref_t) {}
inline scr_function_t Lookup(const char **name, int *developerOnly) {
  *developerOnly = !strcmp(*name, "devcall");
  return !strcmp(*name, "print") || *developerOnly ? Handler : nullptr;
}
inline scr_method_t LookupMethod(const char **name, int *developerOnly) {
  *developerOnly = 0;
  return !strcmp(*name, "show") ? MethodHandler : nullptr;
}

// Splits the input into the two files, then compiles and links "fuzz" inside a load pass that the
// caller ends. A compile error is an ordinary outcome; true when the load went through. Blocks in
// use before the compile go to *blocksBefore.
inline bool LoadInput(const std::string &text, int *blocksBefore = nullptr) {
  const size_t split = text.find("\x01");
  g_main = text.substr(0, split);
  g_other = split == std::string::npos ? "" : text.substr(split + 1);
  // The tables start fresh every 64 inputs, so that one input's state never reaches far.
  static int runs = 0;
  if (runs++ % 64 == 0) {
    Scr_InitStrings(kInst);
    Scr_InitVariables(kInst);
  }
  Scr_SetScriptSourceProvider(Provider);
  Scr_SetBuiltinLookups(kInst, Lookup, LookupMethod);
  if (blocksBefore) *blocksBefore = ScrTestMemoryTreeBlocksInUse(kInst);
  Scr_BeginLoadScripts(kInst);
  bool loaded = false;
  try {
    RecoveryPoint recovery;
    loaded = Scr_LoadScript("fuzz", kInst) != 0;
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  Scr_ShutdownAllocNode(kInst);
  return loaded;
}
}  // namespace scr_fuzz_source
