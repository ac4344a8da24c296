// Fuzz target: any byte string as an animation file; a record read must keep its streams within
// the counts it states.
#include "xanim_fuzz_files.h"

namespace {
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = xfuzz::Init("xanim/fuzz");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!xfuzz::Begin(g_osPath, data, size)) return 0;
  volatile uint32_t sink = 0;
  if (XAnimRecord *r = XAnimLoadFile("fuzz", XModelHunkAlloc)) {
    for (int i = 0; i < r->keyByteCount; ++i) sink = sink + r->keyBytes[i];
    for (int i = 0; i < r->keyShortCount; ++i) sink = sink + r->keyShorts[i];
    for (uint32_t i = 0; i < r->keyValue16Count; ++i) sink = sink + static_cast<uint16_t>(r->keyValues16[i]);
    for (uint32_t i = 0; i < r->bigFrameCount; ++i) sink = sink + r->bigFrameLists[i];
    for (int i = 0; i < r->notetrackCount; ++i) sink = sink + r->notetracks[i].name;
    XAnimFreePartsStrings(r);
  }
  return 0;
}
