// Font files and texts from any bytes: the parse, glyph lookup, width, wrap and ring measures.
#include <cstdio>
#include <string>
#include <vector>

#include "gfx/r_font.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the input into a font file and a text.
  const size_t split = 1 + (data[0] * (size - 1)) / 256;
  const std::string text(reinterpret_cast<const char *>(data + split), size - split);
  font_file_t file;
  std::string error;
  const std::vector<uint8_t> bytes(data + 1, data + split);
  if (!R_ParseFontFile(bytes.data(), bytes.size(), &file, &error)) return 0;
  glyph_t glyph;
  for (unsigned letter = 0; letter < 300; letter += 7) R_GetCharacterGlyph(letter, &file.font, &glyph);
  R_TextWidth(text.c_str(), 0, &file.font);
  R_TextWidth(text.c_str(), 3, &file.font);
  R_TextLineWrapPosition(text.c_str(), 0, 40, &file.font, 1.0f);
  R_TextLineWrapPosition(text.c_str(), static_cast<int>(text.size() / 2), 40, nullptr, 1.0f);
  char ring[64] = {};
  text.copy(ring, sizeof(ring));
  R_TextWidthInRing(ring, 64, data[0], static_cast<unsigned>(text.size()), &file.font);
  return 0;
}
