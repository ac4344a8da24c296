// Script files with debug information over any source text: the position tables, the compile
// error report and the lookups of every code position must end in a report, never in a crash.
#include <cstdio>
#include <cstring>
#include <string>

#include "script/scr_compile_services.h"
#include "script/scr_compiler.h"
#include "script/scr_debugreport.h"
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
scr_function_t Lookup(const char **name, int *developerOnly) {
  *developerOnly = !strcmp(*name, "devcall");
  return !strcmp(*name, "print") || *developerOnly ? Handler : nullptr;
}
scr_method_t LookupMethod(const char **, int *developerOnly) {
  *developerOnly = 0;
  return nullptr;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  // Zero bytes, tabs and CRs all stay: the copies of the texts must cope with them.
  std::string text(reinterpret_cast<const char *>(data), size);
  const size_t split = text.find("\x01");
  g_main = text.substr(0, split);
  g_other = split == std::string::npos ? "" : text.substr(split + 1);
  static int runs = 0;
  if (runs++ % 64 == 0) {
    Scr_InitStrings(kInst);
    Scr_InitVariables(kInst);
  }
  scrDebugSwitches[kInst] = {1, static_cast<uint8_t>(size & 1), 1};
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
  const uint32_t programSize = Scr_ProgramSize(kInst);
  for (uint32_t offset = 0; offset <= programSize + 1; offset++) {
    std::string file;
    int line = 0, column = 0;
    Scr_FindSourcePosOfCode(kInst, offset, static_cast<int>(offset % 3), &file, &line, &column);
    char lineText[1024];
    Scr_GetCodePosLineText(lineText, Scr_ProgramBase(kInst) + offset, kInst);
    Scr_PrintCodePos(kInst, CON_CHANNEL_PARSERSCRIPT, static_cast<int>(offset % 3), Scr_ProgramBase(kInst) + offset);
  }
  Scr_EndLoadScripts(kInst);
  Scr_FreeScripts(kInst);
  return 0;
}
