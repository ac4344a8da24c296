// Script compiler over any source text: scanning, parsing, analysis, emission and linking must
// end in code or in a compile error, never in a crash. Included files are the input's second half.
#include <cstdio>
#include <cstring>
#include <string>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_local.h"
#include "script/script_public.h"
#include "universal/universal_public.h"

namespace {
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
std::string g_main, g_other;

bool Provider(scr_instance_t, const char *name, std::string *text) {
  if (!strcmp(name, "fuzz")) *text = g_main;
  else if (!strcmp(name, "other")) *text = g_other;
  else return false;
  return true;
}

void Handler() {}
void MethodHandler(scr_entref_t) {}
scr_function_t Lookup(const char **name, int *developerOnly) {
  *developerOnly = !strcmp(*name, "devcall");
  return !strcmp(*name, "print") || *developerOnly ? Handler : nullptr;
}
scr_method_t LookupMethod(const char **name, int *developerOnly) {
  *developerOnly = 0;
  return !strcmp(*name, "show") ? MethodHandler : nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, strlen(text.c_str()));
  const size_t split = text.find("\x01");
  g_main = text.substr(0, split);
  g_other = split == std::string::npos ? "" : text.substr(split + 1);
  static int runs = 0;
  // References of a failed compile stay with their strings; a fresh table now and then keeps it roomy.
  if (runs++ % 64 == 0) {
    Scr_InitStrings(kInst);
    Scr_InitVariables(kInst);
  }
  scrDebugSwitches[kInst].developerScript = size & 1;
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
  Scr_EndLoadScripts(kInst);
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  return 0;
}
