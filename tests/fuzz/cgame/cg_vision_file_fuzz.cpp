// The vision-file reader: each input is the text of a vision file, read into a set that starts
// from known values. Whatever the text, every value of the set stays a finite number.
#include <cmath>
#include <cstring>
#include <string>

#include "cg_fuzz_support.h"
#include "cgame/cg_vision.h"
#include "fixtures/fuzz_guard.h"
#include "universal/universal_public.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  vkfixture::InitFuzzedClientGameOnce();
  const std::string text(reinterpret_cast<const char *>(data), size);
  vision_set_t set{};
  FuzzGuarded([&] { CG_ParseVisionText(text.c_str(), "vision/fuzz.vision", &set); });
  for (const vision_field_t &field : cg_visionFields) {
    if (field.kind == VISION_FIELD_BOOL) continue;
    const int count = field.kind == VISION_FIELD_VEC3 ? 3 : 1;
    float values[3];
    memcpy(values, reinterpret_cast<const char *>(&set) + field.offset, sizeof(float) * count);
    for (int k = 0; k < count; ++k)
      if (!std::isfinite(values[k])) __builtin_trap();
  }
  return 0;
}
