// Script compiler over any source text: scanning, parsing, analysis, emission and linking must
// end in code or in a compile error, never in a crash. Included files are the input's second half.
#include <cstdio>
#include <cstring>
#include <string>

#include "scr_fuzz_source.h"

using scr_fuzz_source::kInst;

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 65536) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  scrDebugSwitches[kInst].developerScript = size & 1;
  scr_fuzz_source::LoadInput(text.substr(0, strlen(text.c_str())));
  Scr_EndLoadScripts(kInst);
  Scr_ReleaseUserStrings(kInst, SCR_STRING_USER_MAP);
  return 0;
}
