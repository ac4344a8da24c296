// Fuzz target: any byte string as an xmodel file whose LOD-0 parts and surfaces files are valid;
// every refusal must be a report and a null model, never a crash or a stray read.
#include "xanim_fuzz_files.h"

namespace {
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = xfuzz::Init("xmodel/fuzz");
  const modelwriter::Model rig = fixtures::ThreeBoneRig("rig_lod0");
  fixtures::WriteFileBytes("xmodelparts/rig_lod0", modelwriter::WriteXModelParts(rig));
  fixtures::WriteFileBytes("xmodelsurfs/rig_lod0", modelwriter::WriteXModelSurfs(rig.lods[0]));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!xfuzz::Begin(g_osPath, data, size)) return 0;
  volatile float sink = 0;
  if (XModel *m = XModelReadFile("fuzz", XModelHunkAlloc, XModelHunkAlloc)) {
    for (int i = 0; i < m->numCollSurfaces; ++i)
      sink = sink + (m->collSurfaces[i].tris ? m->collSurfaces[i].tris[0].plane[3] : 0.0f);
    sink = sink + m->mins[0] + m->basePose[m->numBones ? m->numBones - 1 : 0].trans[0];
  }
  return 0;
}
