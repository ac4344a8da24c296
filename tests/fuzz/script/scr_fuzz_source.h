#pragma once
// Set-up shared by the fuzz targets that compile source text: the input is split at its first
// byte 1 into the main file ("fuzz") and the file it may include ("other"); "print" and "devcall"
// (developer only) are the built-in functions, "show" the built-in method.
#include <algorithm>
#include <cstring>
#include <string>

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

// The most references any live string holds (the table's counts stop at 65,535).
constexpr unsigned int kFreshAtRefs = 16384;
inline unsigned int MostStringRefs() {
  unsigned int most = 0;
  for (unsigned int w = 0; w < MT_NODE_COUNT / 64; w++) {
    for (uint64_t bits = g_scrStringLive[kInst][w]; bits; bits &= bits - 1) {
      const scr_string_t id = static_cast<scr_string_t>(w * 64 + __builtin_ctzll(bits));
      most = std::max(most, *Scr_StringWordBits(kInst, id) & 0xffff);
    }
  }
  return most;
}

// Splits the input into the two files, then compiles and links "fuzz" inside a load pass that the
// caller ends. A compile error is an ordinary outcome.
inline void LoadInput(const std::string &text) {
  const size_t split = text.find("\x01");
  g_main = text.substr(0, split);
  g_other = split == std::string::npos ? "" : text.substr(split + 1);
  // References of a failed compile stay with their strings: the tables start fresh every 64 inputs,
  // and sooner once one string's count nears its limit (a few inputs can take it there, and the
  // fatal error at the limit would end the run as if it were a crash).
  static int runs = 0;
  if (runs++ % 64 == 0 || MostStringRefs() > kFreshAtRefs) {
    Scr_InitStrings(kInst);
    Scr_InitVariables(kInst);
  }
  Scr_SetScriptSourceProvider(Provider);
  Scr_SetBuiltinLookups(kInst, Lookup, LookupMethod);
  Scr_BeginLoadScripts(kInst);
  try {
    RecoveryPoint recovery;
    Scr_LoadScript("fuzz", kInst);
  } catch (const com_error_exception_t &) {
    Com_ResetErrorState();
  }
  Scr_ShutdownAllocNode(kInst);
}
}  // namespace scr_fuzz_source
