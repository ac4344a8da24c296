// Light-definition files from any bytes, and the atlas row fill of any texels at any column.
#include <cstdint>
#include <vector>

#include "gfx/r_light_defs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exact-size copy, so a read past the file shows.
  std::vector<uint8_t> file(data, data + size);
  r_light_def_file_t parsed;
  if (R_ParseLightDefFile(file.empty() ? nullptr : file.data(), file.size(), &parsed) &&
      parsed.imageName.size() + 2 > size)
    __builtin_trap();  // the name and its NUL must lie inside the file
  if (size < 3) return 0;
  // The first bytes choose a column and scale; the image name's bytes serve as texels.
  const int column = static_cast<int8_t>(data[0]) * 5;
  const int scale = 1 + data[1] % 4;
  const int width = static_cast<int>((size - 2) / 4);
  std::vector<uint32_t> row(static_cast<size_t>(ATTENUATION_ATLAS_WIDTH) * scale);
  if (width > 0)
    R_CopyAttenuationRowToAtlas(data + 2, width, column, scale, row.data(), static_cast<int>(row.size()));
  return 0;
}
