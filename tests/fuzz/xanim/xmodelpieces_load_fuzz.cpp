// Fuzz target: any byte string as a pieces file (its models missing or the valid "piece").
#include "xanim_fuzz_files.h"

namespace {
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = xfuzz::Init("xmodelpieces/fuzz");
  fixtures::WriteModel("piece", fixtures::ThreeBoneRig("piece"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!xfuzz::Begin(g_osPath, data, size)) return 0;
  volatile float sink = 0;
  if (XModelPieces *p = XModelPiecesFindOrLoad("fuzz"))
    for (int i = 0; i < p->numPieces; ++i) sink = sink + p->pieces[i].offset[0] + p->pieces[i].model->numBones;
  return 0;
}
