/*
 * Loads bitmap fonts into a registry and measures text with them. R_RegisterFont returns a font
 * already held or has R_LoadFont read the file, check it with R_ParseFontFile and register its
 * materials. The glyphs stay in file form and are decoded at each lookup, so a font is usable only
 * while its file bytes live. The measuring functions step over colour codes and add up glyph
 * advances; line wrapping and the ring version also measure inline icons. R_ClearFonts ends the
 * life of every font pointer handed out.
 */
#include "gfx/r_font.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/r_cmds.h"

namespace {

// Builds the value low byte first, so neither the machine's byte order nor the alignment of `p`
// matters: bytes 10 27 00 00 (hex) give 10000.
uint32_t ReadU32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

float ReadFloat(const uint8_t *p) {
  const uint32_t bits = ReadU32(p);
  float f;
  memcpy(&f, &bits, 4);
  return f;
}

// The string at `offset`: inside the file and ended by a zero byte there.
const char *StringAt(const uint8_t *file, size_t size, uint32_t offset) {
  // The offset is tested first, because `size - offset` would wrap for one past the end.
  if (offset >= size || !memchr(file + offset, 0, size - offset)) return nullptr;
  return reinterpret_cast<const char *>(file + offset);
}

// A letter the font lacks takes the width of the '.' glyph through R_GetCharacterGlyph, and 0 if
// the font is too short for that.
int Advance(unsigned letter, const font_t *font) {
  if (!font) return 0;
  glyph_t glyph;
  return R_GetCharacterGlyph(letter, font, &glyph) ? glyph.dx : 0;
}

// One letter (one or two bytes, never past the end of the text) and its byte count.
unsigned NextLetter(const char *s, int *advance) {
  *advance = 1;
  const unsigned letter = Loc_DecodeLetter(s, advance);
  if (*advance < 1) *advance = 1;
  for (int i = 1; i < *advance; ++i) {
    // A two-byte letter cut off by the end of the text counts as one byte, so the caller lands on
    // the terminator instead of beyond it.
    if (!s[i]) *advance = i;
  }
  return letter;
}

bool IsColorCode(const char *s) { return s[0] == '^' && s[1] >= '0' && s[1] <= '9'; }

// Bytes of the icon escape after the caret (1 or 2, the size byte and the description), cut at
// the end of the text.
int IconEscapeLength(const char *s) {
  // The caret itself is counted, so a complete escape gives 8, and a caret with three bytes before
  // the end gives 4.
  int length = 1;
  while (length < 8 && s[length]) ++length;
  return length;
}

}  // namespace

glyph_t R_FontGlyph(const font_t *font, int index) {
  // No range check: the index must be below the font's glyph count. Byte 7 of the record is not
  // read, and the four texture coordinates begin at byte 8.
  const uint8_t *g = font->glyphs + static_cast<size_t>(index) * FONT_GLYPH_BYTES;
  glyph_t glyph;
  glyph.letter = static_cast<uint16_t>(g[0] | (g[1] << 8));
  glyph.x0 = static_cast<int8_t>(g[2]);
  glyph.y0 = static_cast<int8_t>(g[3]);
  glyph.dx = g[4];
  glyph.pixelWidth = g[5];
  glyph.pixelHeight = g[6];
  glyph.s0 = ReadFloat(g + 8);
  glyph.t0 = ReadFloat(g + 12);
  glyph.s1 = ReadFloat(g + 16);
  glyph.t1 = ReadFloat(g + 20);
  return glyph;
}

// Letters 32 to 127 sit at letter - 32, so 'A' (65) is glyph 33. Glyphs from 96 on must be sorted
// by letter for the binary search. The font must not be null; Advance checks that for its callers.
bool R_GetCharacterGlyph(unsigned letter, const font_t *font, glyph_t *glyph) {
  const int count = font->glyphCount;
  if (letter >= 32 && letter <= 127 && static_cast<int>(letter - 32) < count) {
    *glyph = R_FontGlyph(font, static_cast<int>(letter - 32));
    return true;
  }
  // With 96 glyphs or fewer the range is empty and the search is skipped.
  int low = 96, high = count - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    const glyph_t candidate = R_FontGlyph(font, mid);
    if (candidate.letter == letter) {
      *glyph = candidate;
      return true;
    }
    if (candidate.letter < letter) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  // The '.' glyph stands in, when the font has one.
  if (count <= 14) return false;
  *glyph = R_FontGlyph(font, 14);
  return true;
}

// Returns the widest line, unscaled. Colour codes cost neither width nor letters, but a line end
// counts towards `maxLetters`; a limit of 0 or less means none.
int R_TextWidth(const char *text, int maxLetters, const font_t *font) {
  int lineWidth = 0, widest = 0, letters = 0;
  const char *s = text;
  while (*s && (maxLetters <= 0 || letters < maxLetters)) {
    if (IsColorCode(s)) {
      s += 2;
      continue;
    }
    int advance;
    const unsigned letter = NextLetter(s, &advance);
    s += advance;
    ++letters;
    if (letter == '\r' || letter == '\n') {
      lineWidth = 0;
      continue;
    }
    lineWidth += Advance(letter, font);
    if (lineWidth > widest) widest = lineWidth;
  }
  return widest;
}

// Returns where the next line starts. With 10-unit glyphs, scale 1 and a width of 35, "ab cd"
// reaches 40 at 'c' and returns the position after the space, so "cd" goes to the next line.
const char *R_TextLineWrapPosition(const char *text, int maxBytes, int maxWidth, const font_t *font, float scale) {
  int64_t width = 0;
  const char *lineBreak = nullptr;
  const char *s = text;
  const char *last = text;
  while (*s) {
    const char *start = s;
    last = start;
    int advance;
    const unsigned letter = NextLetter(s, &advance);
    s += advance;
    if (letter == '\r') {
      width = 0;
      continue;
    }
    if (letter == '\n') return s;
    // `s` is already past the caret here, so it points at the digit, which adds no width.
    if (letter == '^' && *s >= '0' && *s <= '9') {
      ++s;
    } else if (letter == '^' && (*s == 1 || *s == 2)) {
      if (font && s[1]) {
        width += FontIconExtent(static_cast<signed char>(s[1]), *font);
      }
      // An icon allows a break before it, a space after it. The very start of the text is not
      // taken as a break, as that would give an empty line.
      if (start != text) lineBreak = start;
      s = start + IconEscapeLength(start);
    } else {
      if (font) width += Advance(letter, font);
      // isspace is defined only for byte values, so two-byte letters are kept from it.
      if (start != text && letter < 256 && isspace(static_cast<int>(letter))) lineBreak = s;
    }
    // A word wider than the line is not cut here: with no break so far, the scan goes on to the
    // next one.
    if (lineBreak && static_cast<float>(width) * scale > static_cast<float>(maxWidth)) return lineBreak;
    // Without a break the line ends before the letter that went over, so a two-byte letter is not
    // split.
    if (maxBytes > 0 && s - text > maxBytes) return lineBreak ? lineBreak : start;
  }
  if (maxBytes > 0 && s - text == maxBytes) return lineBreak ? lineBreak : last;
  return s;
}

// `size` must be a power of two for the mask to wrap: with 8, a start of 10 reads from index 2. A
// count above the size is cut to one lap. Each byte is taken as one letter, unlike in R_TextWidth.
int R_TextWidthInRing(const char *buffer, unsigned size, unsigned start, unsigned count, const font_t *font) {
  const unsigned mask = size - 1;
  unsigned left = count < size ? count : size;
  int64_t width = 0;
  for (unsigned i = start & mask; left > 0;) {
    const char c = buffer[i];
    // Zero for the last character, so a closing caret isn't paired with a ring byte outside the
    // counted text.
    const char next = left >= 2 ? buffer[(i + 1) & mask] : 0;
    unsigned used = 1;
    if (c == '^' && next >= '0' && next <= '9') {
      used = 2;
    } else if (c == '^' && (next == 1 || next == 2)) {
      if (font && left >= 3) {
        width += FontIconExtent(static_cast<signed char>(buffer[(i + 2) & mask]), *font);
      }
      used = left < 8 ? left : 8;
    } else {
      // Without the unsigned cast, bytes above 127 could turn into huge letter numbers.
      width += Advance(static_cast<unsigned char>(c), font);
    }
    i = (i + used) & mask;
    left -= used;
  }
  return HeldInt(width);
}

// Copies nothing: name, material name and glyphs in `out` point into `file`, which must outlive
// them. `error` is written only on failure.
bool R_ParseFontFile(const uint8_t *file, size_t size, font_file_t *out, std::string *error) {
  if (size <= 15) return *error = "too small", false;
  const uint32_t nameOffset = ReadU32(file);
  const int32_t pixelHeight = static_cast<int32_t>(ReadU32(file + 4));
  const int32_t glyphCount = static_cast<int32_t>(ReadU32(file + 8));
  const uint32_t materialOffset = ReadU32(file + 12);
  // The sign is tested first and the product taken in 64 bits, so neither a negative nor a huge
  // count can pass as a small size.
  if (glyphCount < 0 || static_cast<uint64_t>(glyphCount) * FONT_GLYPH_BYTES > size - FONT_FILE_HEADER) {
    return *error = "glyph count " + std::to_string(glyphCount) + " does not fit the file", false;
  }
  const char *name = StringAt(file, size, nameOffset);
  const char *material = StringAt(file, size, materialOffset);
  if (!name || !material) return *error = "a name lies outside the file", false;
  out->font = {};
  out->font.name = name;
  out->font.pixelHeight = pixelHeight;
  out->font.glyphCount = glyphCount;
  out->font.glyphs = file + FONT_FILE_HEADER;
  out->materialName = material;
  return true;
}

namespace {

// A loaded font and the file bytes its pointers lead into.
struct loaded_font_t {
  // Must not be resized or reassigned once `file` is parsed, or its pointers would dangle.
  std::vector<uint8_t> bytes;
  font_file_t file;
};
// Held by pointer, so the font addresses handed out stay valid when the vector grows.
std::vector<std::unique_ptr<loaded_font_t>> registeredFonts;

}  // namespace

font_t *R_LoadFont(const char *name, int imageTrack) {
  void *buffer = nullptr;
  const int length = FS_ReadFile(name, &buffer);
  if (length < 0) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: Couldn't find font '%s'\n", name);
    return nullptr;
  }
  auto font = std::make_unique<loaded_font_t>();
  const uint8_t *data = static_cast<const uint8_t *>(buffer);
  // The font keeps its own copy, so the file system's buffer can be freed before any of the checks
  // below return.
  font->bytes.assign(data, data + length);
  FS_FreeFile(buffer);
  if (length <= 15) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: Font file '%s' too small\n", name);
    return nullptr;
  }
  std::string error;
  if (!R_ParseFontFile(font->bytes.data(), font->bytes.size(), &font->file, &error)) {
    Com_PrintError(CON_CHANNEL_GFX, "ERROR: Font file '%s' is damaged: %s\n", name, error.c_str());
    return nullptr;
  }
  const char *materialName = font->file.materialName;
  // No default material exists yet to stand in for an empty name: the font then has none.
  font->file.font.material = materialName[0] ? Material_RegisterFromFile(materialName, imageTrack) : nullptr;
  // The glow material is named after the normal one: "fonts/a" asks for "fonts/a_glow".
  const std::string glow = std::string(materialName) + "_glow";
  font->file.font.glowMaterial = Material_RegisterFromFile(glow.c_str(), imageTrack);
  // Reached only after a good parse; on the earlier returns the unique_ptr frees the font and
  // nothing is registered.
  registeredFonts.push_back(std::move(font));
  return &registeredFonts.back()->file.font;
}

font_t *R_RegisterFont(const char *name, int imageTrack) {
  for (const auto &font : registeredFonts) {
    // Compares with the name stored inside the font file, ignoring case, so a font is found again
    // only if that name matches the one asked for.
    if (I_stricmp(font->file.font.name, name) == 0) return &font->file.font;
  }
  // Tested after the search, so fonts already held are still returned when the registry is full.
  if (static_cast<int>(registeredFonts.size()) >= FONT_MAX_REGISTERED) {
    Com_Error(ERR_DROP, "R_RegisterFont: Too many fonts registered already.\n");
  }
  font_t *font = R_LoadFont(name, imageTrack);
  if (!font) Com_Error(ERR_DROP, "R_RegisterFont: Error while reading font '%s'", name);
  return font;
}

int R_RegisteredFontCount() { return static_cast<int>(registeredFonts.size()); }

// The development font lives in the registry too.
void R_ClearFonts() {
  // Comes before the clear, while the fonts still exist; after it every font_t pointer is dead,
  // which is why rgSmallDevFont is reset too.
  R_ForgetCmdFontRefs();
  registeredFonts.clear();
  rgSmallDevFont = nullptr;
}
