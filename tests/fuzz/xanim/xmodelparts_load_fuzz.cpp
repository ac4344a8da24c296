// Fuzz target: any byte string as the parts file of a valid xmodel file.
#include "xanim_fuzz_files.h"

namespace {
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = xfuzz::Init("xmodelparts/fuzz");
  const modelwriter::Model rig = fixtures::ThreeBoneRig("fuzz");
  fixtures::WriteFileBytes("xmodel/fuzz", modelwriter::WriteXModelFile(rig));
  fixtures::WriteFileBytes("xmodelsurfs/fuzz", modelwriter::WriteXModelSurfs(rig.lods[0]));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!xfuzz::Begin(g_osPath, data, size)) return 0;
  volatile float sink = 0;
  if (XModel *m = XModelReadFile("fuzz", XModelHunkAlloc, XModelHunkAlloc))
    for (int b = 0; b < m->numBones; ++b) sink = sink + m->basePose[b].trans[0] + m->boneNames[b];
  return 0;
}
