// Fuzz target: any bytes as a raw material file: every offset, count and name must lie inside the
// file, and a bad file fails the material without a stray read.
#include "material_fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  material_fuzz::Init();
  material_fuzz::WriteSeeds({material_fuzz::RawMaterialSeed()});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int runs;
  // An exact copy of the input, so that any read past its end is seen.
  std::vector<uint8_t> bytes(data, data + size);
  material_fuzz::Run([&] { Material_LoadRaw("fuzz", bytes.data(), bytes.size(), 0); });
  if (++runs % 256 == 0) Material_Shutdown();
  R_ClearMaterialLog();
  return 0;
}
