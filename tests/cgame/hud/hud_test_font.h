#pragma once
// The glyphs of the HUD tests' font: the 96 printable characters from the space, every letter 8
// pixels wide, for a font of 16-pixel height whose texts the HUD measures and lays out.
#include <cstdint>
#include <vector>

namespace hudtest {

inline std::vector<uint8_t> EightPixelGlyphs() {
  std::vector<uint8_t> glyphs(96 * 24, 0);
  for (int i = 0; i < 96; ++i) {
    glyphs[i * 24] = static_cast<uint8_t>(32 + i);
    glyphs[i * 24 + 4] = 8;
  }
  return glyphs;
}

}  // namespace hudtest
