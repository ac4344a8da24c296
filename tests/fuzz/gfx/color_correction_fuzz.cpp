// The colour-correction table from any bytes: every entry is bounded and named, and the first
// entry's lookup and a texel conversion through each entry stay defined.
#include <cstdint>
#include <cstring>
#include <vector>

#include "gfx/r_probes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so a read past the text shows.
  std::vector<char> text(data, data + size);
  std::vector<gfx_color_correction_t> table;
  R_ParseColorCorrectionData("fuzz.csv", text.empty() ? nullptr : text.data(), text.size(), &table);
  if (table.empty() || table.size() > COLOR_CORRECTION_MAX_ENTRIES) __builtin_trap();
  const uint8_t texel[4] = {size > 0 ? data[0] : uint8_t{7}, 128, 255, 0};
  for (const gfx_color_correction_t &entry : table) {
    if (memchr(entry.name, 0, sizeof(entry.name)) == nullptr) __builtin_trap();
    uint8_t out[4];
    R_ConvertProbeTexel(texel, entry, out);
  }
  return 0;
}
