#pragma once
// Writes loose font files: a header of four 32-bit words, the 24-byte glyph records, the strings.
#include <cstdint>
#include <string>
#include <vector>

namespace fontwriter {

struct Glyph {
  uint16_t letter;
  int8_t x0 = 0, y0 = 0;
  uint8_t advance = 0, pixelWidth = 0, pixelHeight = 0;
  float s0 = 0, t0 = 0, s1 = 0, t1 = 0;
};

struct Font {
  std::string name;
  int pixelHeight = 16;
  std::string material;
  std::vector<Glyph> glyphs;  // 0-95 the letters 32-127, then the others by ascending letter
};

// A font whose letters 32-127 advance by `advance(letter)` plus extra glyphs.
Font MonospaceFont(const std::string &name, int pixelHeight, int advance);
std::vector<uint8_t> Write(const Font &font);

}  // namespace fontwriter
