/*
 * Builds a font in memory and flattens it into one byte buffer. MonospaceFont fills a grid of 96
 * equal glyphs, and Write lays out header, glyph records and strings, filling in each header word
 * once its value is known.
 */
#include "fontwriter/fontwriter.h"

#include <cstring>

namespace fontwriter {
namespace {

// Stores the low byte first whatever the host's order. The four bytes must already exist in the
// vector.
void PutU32(std::vector<uint8_t> *out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void PutFloat(std::vector<uint8_t> *out, size_t at, float f) {
  uint32_t bits;
  memcpy(&bits, &f, 4);
  PutU32(out, at, bits);
}

}  // namespace

Font MonospaceFont(const std::string &name, int pixelHeight, int advance) {
  Font font;
  font.name = name;
  font.pixelHeight = pixelHeight;
  font.material = "fonts/" + name;
  for (int letter = 32; letter < 128; ++letter) {
    Glyph glyph;
    glyph.letter = static_cast<uint16_t>(letter);
    glyph.advance = static_cast<uint8_t>(advance);
    glyph.pixelWidth = static_cast<uint8_t>(advance);
    glyph.pixelHeight = static_cast<uint8_t>(pixelHeight);
    // The texture is 16 letters wide and 6 high, starting at letter 32: letter 65 is in column 1
    // and row 65 / 16 - 2 = 2, so s0 is 0.0625 and t0 is 2/6.
    glyph.s0 = static_cast<float>(letter % 16) / 16.0f;
    glyph.t0 = static_cast<float>(letter / 16 - 2) / 6.0f;
    glyph.s1 = glyph.s0 + 1.0f / 16.0f;
    glyph.t1 = glyph.t0 + 1.0f / 6.0f;
    font.glyphs.push_back(glyph);
  }
  return font;
}

std::vector<uint8_t> Write(const Font &font) {
  const size_t glyphEnd = 16 + 24 * font.glyphs.size();
  std::vector<uint8_t> out(glyphEnd, 0);
  for (size_t i = 0; i < font.glyphs.size(); ++i) {
    const Glyph &g = font.glyphs[i];
    const size_t at = 16 + 24 * i;
    out[at] = static_cast<uint8_t>(g.letter);
    out[at + 1] = static_cast<uint8_t>(g.letter >> 8);
    out[at + 2] = static_cast<uint8_t>(g.x0);
    out[at + 3] = static_cast<uint8_t>(g.y0);
    out[at + 4] = g.advance;
    out[at + 5] = g.pixelWidth;
    out[at + 6] = g.pixelHeight;
    PutFloat(&out, at + 8, g.s0);
    PutFloat(&out, at + 12, g.t0);
    PutFloat(&out, at + 16, g.s1);
    PutFloat(&out, at + 20, g.t1);
  }
  // The size before a string is appended is that string's offset; with two glyphs the name starts
  // at 16 + 48 = 64.
  PutU32(&out, 0, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), font.name.begin(), font.name.end());
  out.push_back(0);
  PutU32(&out, 12, static_cast<uint32_t>(out.size()));
  out.insert(out.end(), font.material.begin(), font.material.end());
  out.push_back(0);
  PutU32(&out, 4, static_cast<uint32_t>(font.pixelHeight));
  PutU32(&out, 8, static_cast<uint32_t>(font.glyphs.size()));
  return out;
}

}  // namespace fontwriter
