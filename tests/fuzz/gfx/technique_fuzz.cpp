// Fuzz target: any text as a technique file, with the shaders, state map and argument blocks it
// may name.
#include "material_fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  material_fuzz::Init();
  material_fuzz::WriteSeeds({material_fuzz::Files()["techniques/simple.tech"]});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int runs;
  const std::string text(reinterpret_cast<const char *>(data), size);
  material_fuzz::Run([&] { Material_ParseTechnique(1, "fuzz", text.c_str()); });
  if (++runs % 256 == 0) Material_Shutdown();
  R_ClearMaterialLog();
  return 0;
}
