#pragma once
// Bitmap fonts: the loose font file, glyph lookup and text measurement.
#include <cstddef>
#include <cstdint>
#include <string>

#include "database/database_public.h"

constexpr int FONT_GLYPH_BYTES = 24;
constexpr int FONT_FILE_HEADER = 16;
constexpr int FONT_MAX_REGISTERED = 16;

struct glyph_t {
  uint16_t letter;
  int8_t x0;
  int8_t y0;
  uint8_t dx;  // advance
  uint8_t pixelWidth;
  uint8_t pixelHeight;
  float s0, t0, s1, t1;
};

// One glyph record of a font (glyphs are kept as their 24 file bytes).
glyph_t R_FontGlyph(const font_t *font, int index);
// Null when the font has no glyph for the letter and no fallback glyph ('.', glyph 14).
bool R_GetCharacterGlyph(unsigned letter, const font_t *font, glyph_t *glyph);
int R_TextWidth(const char *text, int maxLetters, const font_t *font);
const char *R_TextLineWrapPosition(const char *text, int maxBytes, int maxWidth, const font_t *font, float scale);
int R_TextWidthInRing(const char *buffer, unsigned size, unsigned start, unsigned count, const font_t *font);

// The font file parsed in place: `font` points into `file` (which must outlive it) for the name,
// the glyphs and the material name. False with a reason when an offset, a string or the glyph
// table does not lie inside the file.
struct font_file_t {
  font_t font;
  const char *materialName;
};
bool R_ParseFontFile(const uint8_t *file, size_t size, font_file_t *out, std::string *error);

// A loose font by name (compared ignoring case), loaded on first use; at most 16. Errors drop:
// "R_RegisterFont: Too many fonts registered already.\n" and "R_RegisterFont: Error while
// reading font '%s'".
font_t *R_RegisterFont(const char *name, int imageTrack);
// Loads the file "name": null, with a message, when it is missing, too small or damaged.
font_t *R_LoadFont(const char *name, int imageTrack);
int R_RegisteredFontCount();
// Forgets every registered font (the renderer's shutdown).
void R_ClearFonts();
// The renderer's small development font "fonts/smalldevfont", registered by R_Init (null when
// the file system has no such file).
extern font_t *rgSmallDevFont;
void R_RegisterDevFont();
