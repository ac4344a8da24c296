// Fuzz target: any text as a state map file.
#include "material_fuzz_files.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  material_fuzz::Init();
  material_fuzz::WriteSeeds(
      {material_fuzz::Files()["statemaps/default.sm"],
       "alphaTest { mtlAlphaTest == GT0 && mtlCullFace == Back: LT128; default: passthrough; }\n"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The parser gets no length, so the copy supplies the terminating NUL that the raw input lacks.
  const std::string text(reinterpret_cast<const char *>(data), size);
  material_fuzz::Run([&] {
    statemap_t map;
    if (Material_ParseStateMap("statemaps/fuzz.sm", text.c_str(), &map)) {
      map.name = "fuzz";
      // The first two text bytes also serve as state words, each repeated four times: 0x12 becomes
      // 0x12121212. A missing byte gives 0, so empty input is still evaluated.
      gfx_state_bits_t state{{size ? data[0] * 0x01010101u : 0, size > 1 ? data[1] * 0x01010101u : 0}};
      Material_EvalStateMap(&map, "fuzz", 0, state);
    }
  });
  R_ClearMaterialLog();
  return 0;
}
