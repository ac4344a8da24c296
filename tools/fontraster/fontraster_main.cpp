// Rasterises the development font from a TrueType font of the system at build time: the letters 32
// to 127 in a 16 x 6 grid of an atlas (luminance 255, coverage as alpha), written as the texture file
// images/<name>.vki and the font file fonts/<name> whose glyphs point into it.
// Usage: fontraster <font.ttf> <pixel height> <output folder> <name>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fontwriter/fontwriter.h"
#include "vkiwriter/vkiwriter.h"

namespace {
// Gives the smallest power of two that is at least v: 100 becomes 128, 128 stays, and 1 or less
// gives 1.
int NextPowerOfTwo(int v) {
  int p = 1;
  while (p < v) p <<= 1;
  return p;
}

// The error from creating the folder is not looked at: if the folder is missing, opening the file
// fails and the stream state returned at the end is false.
bool WriteBytes(const std::filesystem::path &path, const std::vector<uint8_t> &bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char **argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s <font.ttf> <pixel height> <output folder> <name>\n", argv[0]);
    return 2;
  }
  // atoi gives 0 for text that is not a number, which the range check below turns away.
  const int pixelHeight = atoi(argv[2]);
  const std::string name = argv[4];
  if (pixelHeight < 6 || pixelHeight > 64) {
    fprintf(stderr, "fontraster: pixel height %s is not 6 to 64\n", argv[2]);
    return 2;
  }
  FT_Library library;
  FT_Face face;
  // FreeType calls return nonzero on failure, and the chain stops at the first one, so no call
  // uses a library or face that was not made.
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face) ||
      FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight))) {
    fprintf(stderr, "fontraster: cannot read the font %s\n", argv[1]);
    return 1;
  }
  // Cells hold the largest glyph.
  const int cellHeight = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6) + 1;
  // A first pass over the letters finds the widest bitmap and adds one spare column; letters that
  // fail to load are passed over.
  int cellWidth = 1;
  for (int letter = 32; letter < 128; ++letter)
    if (!FT_Load_Char(face, static_cast<FT_ULong>(letter), FT_LOAD_RENDER))
      cellWidth = std::max(cellWidth, static_cast<int>(face->glyph->bitmap.width) + 1);
  const int width = NextPowerOfTwo(16 * cellWidth), height = NextPowerOfTwo(6 * cellHeight);
  std::vector<uint8_t> atlas(static_cast<size_t>(width) * height * 2, 0);
  for (size_t i = 0; i < atlas.size(); i += 2) atlas[i] = 255;  // luminance; coverage goes to alpha
  fontwriter::Font font;
  font.name = "fonts/" + name;
  font.pixelHeight = pixelHeight;
  font.material = "fonts/" + name;
  for (int letter = 32; letter < 128; ++letter) {
    fontwriter::Glyph glyph;
    glyph.letter = static_cast<uint16_t>(letter);
    // Letter 65 goes to column 65 % 16 = 1 and row 65 / 16 - 2 = 2, as the first letter, 32,
    // starts row 0.
    const int cellX = (letter % 16) * cellWidth, cellY = (letter / 16 - 2) * cellHeight;
    if (!FT_Load_Char(face, static_cast<FT_ULong>(letter), FT_LOAD_RENDER)) {
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap &bitmap = slot->bitmap;
      // The limits keep a spare column and row in the cell, so neighbours do not touch. The width
      // was measured above and is not cut, but the cell height comes from the font's metrics, so a
      // taller bitmap loses its lowest rows.
      const int w = std::min(static_cast<int>(bitmap.width), cellWidth - 1);
      const int h = std::min(static_cast<int>(bitmap.rows), cellHeight - 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          atlas[(static_cast<size_t>(cellY + y) * width + cellX + x) * 2 + 1] = bitmap.buffer[y * bitmap.pitch + x];
      glyph.x0 = static_cast<int8_t>(slot->bitmap_left);
      // FreeType counts bitmap_top upwards from the baseline, while y0 grows downwards: a top of
      // 12 becomes -12.
      glyph.y0 = static_cast<int8_t>(-slot->bitmap_top);
      // The advance is in 64ths of a pixel, so 640 becomes 10.
      glyph.advance = static_cast<uint8_t>(slot->advance.x >> 6);
      glyph.pixelWidth = static_cast<uint8_t>(w);
      glyph.pixelHeight = static_cast<uint8_t>(h);
      glyph.s0 = static_cast<float>(cellX) / width;
      glyph.t0 = static_cast<float>(cellY) / height;
      glyph.s1 = static_cast<float>(cellX + w) / width;
      glyph.t1 = static_cast<float>(cellY + h) / height;
    }
    // Added even when the letter failed to load, so the font always has 96 glyphs and a letter's
    // index is its code minus 32.
    font.glyphs.push_back(glyph);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  vkiwriter::Image image;
  image.format = 3;         // luminance and alpha
  image.flags = 0x1 | 0x2;  // no picmip, no mipmaps: text stays sharp
  image.width = width;
  image.height = height;
  image.levels = {{atlas}};
  std::vector<uint8_t> file;
  std::string error;
  const std::filesystem::path out = argv[3];
  if (!vkiwriter::Write(image, &file, &error)) {
    fprintf(stderr, "fontraster: %s\n", error.c_str());
    return 1;
  }
  // The font file is written only once the image has been written.
  if (!WriteBytes(out / "images" / (name + ".vki"), file) ||
      !WriteBytes(out / "fonts" / name, fontwriter::Write(font))) {
    fprintf(stderr, "fontraster: cannot write into %s\n", argv[3]);
    return 1;
  }
  return 0;
}
