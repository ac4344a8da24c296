// Fuzz target: any byte string as the surfaces file of a valid xmodel file (three surfaces).
#include "xanim_fuzz_files.h"

namespace {
// Each input replaces the surfaces file on disk while the matching model and parts files, written
// once at start-up, stay valid; a model that loads has its triangle indices followed into its
// vertices.
std::string g_osPath;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_osPath = xfuzz::Init("xmodelsurfs/fuzz");
  const modelwriter::Model rig = fixtures::ThreeBoneRig("fuzz");
  fixtures::WriteFileBytes("xmodel/fuzz", modelwriter::WriteXModelFile(rig));
  fixtures::WriteFileBytes("xmodelparts/fuzz", modelwriter::WriteXModelParts(rig));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (!xfuzz::Begin(g_osPath, data, size)) return 0;
  volatile uint32_t sink = 0;
  if (XModel *m = XModelReadFile("fuzz", XModelHunkAlloc, XModelHunkAlloc))
    for (int s = 0; s < m->numSurfaces; ++s) {
      const XSurface &surface = m->surfaces[s];
      // The volatile sink keeps the compiler from dropping these vertex reads.
      for (int i = 0; i < 3 * surface.triCount; ++i) sink = sink + surface.verts[surface.triIndices[i]].normal;
    }
  return 0;
}
