// Script compiler over any source text: scanning, parsing, analysis, emission and linking must
// end in code or in a compile error, never in a crash nor in a string or vector kept once the
// scripts are freed. Included files are the input's second half.
#include <cstdio>
#include <cstdlib>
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
  int before = 0;
  const bool loaded = scr_fuzz_source::LoadInput(text.substr(0, strlen(text.c_str())), &before);
  // A load that went through handed on every reference its trees took; any load, once the scripts
  // are freed, holds no string or vector.
  if (loaded && !Scr_CompileRefsSettled(kInst)) {
    fprintf(stderr, "a compiled load kept references of its trees\n");
    abort();
  }
  Scr_FreeScripts(kInst);
  if (ScrTestMemoryTreeBlocksInUse(kInst) != before) {
    fprintf(stderr, "%d memory tree blocks in use after the scripts were freed, %d before\n",
            ScrTestMemoryTreeBlocksInUse(kInst), before);
    abort();
  }
  return 0;
}
