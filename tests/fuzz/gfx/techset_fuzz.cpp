// Fuzz target: any text as a technique set file (its techniques are the files of the set up).
#include "material_fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  material_fuzz::Init();
  material_fuzz::WriteSeeds({material_fuzz::Files()["techsets/simple.techset"],
                             "\"lit\": \"fakelight normal\": simple;\n\"unlit\": simple;\n"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static int runs;
  material_fuzz::Files()["techsets/fuzz.techset"].assign(reinterpret_cast<const char *>(data), size);
  material_fuzz::Run([&] {
    if (techset_t *set = Material_FindTechniqueSet("fuzz")) (void)set;
    Material_RegisterTechniqueSet("fuzz");
  });
  // The registries keep what loaded; they start over now and then.
  if (++runs % 64 == 0 || Material_FindTechniqueSet("fuzz")) Material_Shutdown();
  R_ClearMaterialLog();
  return 0;
}
