// Script files with debug information over any source text: the position tables, the compile
// error report and the lookups of every code position must end in a report, never in a crash.
#include <cstdio>
#include <string>

#include "scr_fuzz_source.h"
#include "script/scr_debugreport.h"

using scr_fuzz_source::kInst;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  scrDebugSwitches[kInst] = {1, static_cast<uint8_t>(size & 1), 1};
  // Zero bytes, tabs and CRs all stay: the copies of the texts must cope with them.
  scr_fuzz_source::LoadInput(std::string(reinterpret_cast<const char *>(data), size));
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
