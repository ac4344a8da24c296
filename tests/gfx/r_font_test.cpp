#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "fixtures/drop_error.h"
#include "fixtures/fs_fixture.h"
#include "fixtures/spine_test_support.h"
#include "fontwriter/fontwriter.h"
#include "gfx/r_font.h"

namespace {

// Letters advance 10, '.' 3 and 'W' 20; one extra glyph for letter 233 advancing 9.
struct TestFont {
  std::vector<uint8_t> bytes;
  font_file_t file{};
  explicit TestFont(int glyphs = -1) {
    fontwriter::Font font = fontwriter::MonospaceFont("testfont", 16, 10);
    font.glyphs['.' - 32].advance = 3;
    font.glyphs['W' - 32].advance = 20;
    fontwriter::Glyph extra{};
    extra.letter = 233;
    extra.advance = 9;
    font.glyphs.push_back(extra);
    if (glyphs >= 0) font.glyphs.resize(glyphs);
    bytes = fontwriter::Write(font);
    std::string error;
    EXPECT_TRUE(R_ParseFontFile(bytes.data(), bytes.size(), &file, &error)) << error;
  }
  const font_t *font() const { return &file.font; }
};

TEST(Font, FileRoundTripsThroughTheWriter) {
  TestFont font;
  EXPECT_STREQ(font.font()->name, "testfont");
  EXPECT_STREQ(font.file.materialName, "fonts/testfont");
  EXPECT_EQ(font.font()->pixelHeight, 16);
  EXPECT_EQ(font.font()->glyphCount, 97);
  const glyph_t a = R_FontGlyph(font.font(), 'a' - 32);
  EXPECT_EQ(a.letter, 'a');
  EXPECT_EQ(a.dx, 10);
  EXPECT_FLOAT_EQ(a.s0, ('a' % 16) / 16.0f);
}

TEST(Font, DamagedFilesAreRefused) {
  const std::vector<uint8_t> good = TestFont().bytes;
  const auto put = [](std::vector<uint8_t> *b, size_t at, uint32_t v) { memcpy(b->data() + at, &v, 4); };
  struct Case {
    const char *what;
    size_t at;
    uint32_t value;
    size_t keep;
  };
  const Case cases[] = {
      {"fifteen bytes", 0, 0, 15},
      {"name offset past the end", 0, 0xFFFFFF00u, 0},
      {"material offset past the end", 12, static_cast<uint32_t>(good.size()), 0},
      {"glyph count too large", 8, 1000, 0},
      {"negative glyph count", 8, 0xFFFFFFFFu, 0},
      {"huge glyph count", 8, 0x7FFFFFFFu, 0},
      {"unterminated material name", 0, 0, good.size() - 1},
  };
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes = good;
    if (c.keep == 0) put(&bytes, c.at, c.value);
    if (c.keep) bytes.resize(c.keep);
    font_file_t file;
    std::string error;
    EXPECT_FALSE(R_ParseFontFile(bytes.data(), bytes.size(), &file, &error)) << c.what;
  }
}

TEST(Font, GlyphLookupAndFallback) {
  TestFont font;
  glyph_t glyph;
  ASSERT_TRUE(R_GetCharacterGlyph('W', font.font(), &glyph));
  EXPECT_EQ(glyph.dx, 20);
  ASSERT_TRUE(R_GetCharacterGlyph(233, font.font(), &glyph));
  EXPECT_EQ(glyph.dx, 9);
  ASSERT_TRUE(R_GetCharacterGlyph(200, font.font(), &glyph));  // no glyph: the '.'
  EXPECT_EQ(glyph.letter, '.');
  // A font too small to hold '.' has no fallback, and its missing letters measure nothing.
  TestFont tiny(10);
  EXPECT_FALSE(R_GetCharacterGlyph(200, tiny.font(), &glyph));
  EXPECT_FALSE(R_GetCharacterGlyph('z', tiny.font(), &glyph));
  EXPECT_TRUE(R_GetCharacterGlyph('#', tiny.font(), &glyph));
  EXPECT_EQ(R_TextWidth("z\xc8#", 0, tiny.font()), 10);
}

TEST(Font, TextWidth) {
  TestFont font;
  struct Case {
    const char *text;
    int maxLetters, width;
  };
  const Case cases[] = {
      {"", 0, 0},
      {"abc", 0, 30},
      {"^1abc", 0, 30},
      {"^^1a", 0, 20},  // the first caret measures, the second starts a colour code
      {"a^", 0, 20},
      {"ab\ncde", 0, 30},
      {"abc\rW", 0, 30},
      {"abcd", 2, 20},
      {"^1abcd", 2, 20},
      {"\xc8", 0, 3},
      {"W.W", 0, 43},
      {"\xe9\xe9", 0, 18},
      // The bytes of an icon escape measure as letters (byte 1 has no glyph: the '.').
      {"^\x01\x30"
       "abcde",
       0, 73},
  };
  for (const Case &c : cases) EXPECT_EQ(R_TextWidth(c.text, c.maxLetters, font.font()), c.width) << c.text;
}

TEST(Font, WrapPositions) {
  TestFont font;
  struct Case {
    const char *text;
    int maxBytes, maxWidth;
    bool withFont;
    int position;
  };
  const Case cases[] = {
      {"aa bb cc", 0, 35, true, 3},            // breaks after the space that fits
      {"aa bb cc", 0, 100, true, 8},           // everything fits
      {"aaaaaa", 0, 35, true, 6},              // no whitespace: never broken by width
      {"aaaaaa", 4, 35, true, 4},              // cut at maxBytes
      {"aaaa", 4, 100, true, 3},               // ends exactly at maxBytes: the last letter's start
      {"a b", 3, 100, true, 2},                // ... or the last break
      {"ab\ncd", 0, 100, true, 3},             // a line break ends the line after it
      {"a\rbbbb", 0, 35, true, 6},             // a carriage return starts the width again
      {" aaaa", 0, 35, true, 5},               // whitespace at the start is no break
      {"aa bb cc dd", 0, 5, false, 11},        // without a font nothing has width
      {"ab^\x01\x30xxxxxcd", 0, 35, true, 2},  // an icon is a break before it, 16 wide
      {"a^\x01", 0, 35, true, 3},              // an icon cut by the end of the text
      {"^1aa bb", 0, 50, true, 7},             // colour codes are free
  };
  for (const Case &c : cases) {
    const char *end = R_TextLineWrapPosition(c.text, c.maxBytes, c.maxWidth, c.withFont ? font.font() : nullptr, 1.0f);
    EXPECT_EQ(end - c.text, c.position) << c.text;
  }
  // The scale applies to the width.
  EXPECT_EQ(R_TextLineWrapPosition("aa bb cc", 0, 35, font.font(), 0.5f) - "aa bb cc", 6);
}

TEST(Font, WidthInRing) {
  TestFont font;
  char ring[16] = {};
  memcpy(ring, "cd^1W", 5);
  memcpy(ring + 14, "ab", 2);
  EXPECT_EQ(R_TextWidthInRing(ring, 16, 14, 7, font.font()), 60);  // a b c d, ^1 skipped, W
  EXPECT_EQ(R_TextWidthInRing(ring, 16, 14, 5, font.font()), 50);  // the caret alone measures
  EXPECT_EQ(R_TextWidthInRing(ring, 16, 30, 2, font.font()), 20);  // the start wraps too
}

// A font's file can give it any height: icons whose extent passes the int range measure wide (or
// far back) instead of wrapping round to the other sign.
TEST(Font, IconsOfAHugeFontKeepTheirSign) {
  TestFont font;
  font.file.font.pixelHeight = 1 << 30;
  char ring[16] = {};
  memcpy(ring, "^\x01\x7f.....a", 9);
  EXPECT_EQ(R_TextWidthInRing(ring, 16, 0, 9, font.font()), INT_MAX);
  ring[2] = '\x80';
  EXPECT_EQ(R_TextWidthInRing(ring, 16, 0, 9, font.font()), INT_MIN);
  const char *text = "aa ^\x01\x7fxxxxxbb";
  EXPECT_EQ(R_TextLineWrapPosition(text, 0, 1000, font.font(), 1.0f) - text, 3);
}

// Loose fonts through the file system: registration by name ignoring case, the table of 16, and
// the messages of missing, small and damaged files.
TEST(Font, RegistrationThroughTheFileSystem) {
  SpineTestInitCore();
  vkfixture::FsSandbox sandbox;
  fontwriter::Font font = fontwriter::MonospaceFont("console", 16, 8);
  std::vector<vkfixture::ZipMember> members;
  for (int i = 0; i < 17; ++i) {
    font.name = "fonts/f" + std::to_string(i);
    const std::vector<uint8_t> bytes = fontwriter::Write(font);
    members.push_back({font.name, std::string(bytes.begin(), bytes.end())});
  }
  fontwriter::Font plain = font;
  plain.material = "";
  plain.name = "fonts/plain";
  const std::vector<uint8_t> plainBytes = fontwriter::Write(plain);
  members.push_back({"fonts/plain", std::string(plainBytes.begin(), plainBytes.end())});
  members.push_back({"fonts/small", std::string(15, 'x')});
  std::vector<uint8_t> damaged = fontwriter::Write(font);
  damaged[8] = 0xFF;  // glyph count far past the file
  members.push_back({"fonts/damaged", std::string(damaged.begin(), damaged.end())});
  sandbox.WriteBaseArchive(members);
  sandbox.Start();
  R_ClearFonts();
  font_t *first = R_RegisterFont("fonts/f0", 3);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(R_RegisterFont("FONTS/F0", 3), first);
  EXPECT_EQ(first->glyphCount, 96);
  ASSERT_NE(first->material, nullptr);
  EXPECT_STREQ(first->material->name, "fonts/console");
  EXPECT_STREQ(first->glowMaterial->name, "fonts/console_glow");
  font_t *withoutMaterial = R_RegisterFont("fonts/plain", 3);
  EXPECT_EQ(withoutMaterial->material, nullptr);
  EXPECT_STREQ(withoutMaterial->glowMaterial->name, "_glow");
  {
    PrintCapture capture;
    EXPECT_EQ(DropError([] { R_RegisterFont("fonts/none", 3); }),
              "R_RegisterFont: Error while reading font 'fonts/none'");
    EXPECT_NE(capture.Text().find("ERROR: Couldn't find font 'fonts/none'"), std::string::npos);
    EXPECT_EQ(R_LoadFont("fonts/small", 3), nullptr);
    EXPECT_NE(capture.Text().find("ERROR: Font file 'fonts/small' too small"), std::string::npos);
    EXPECT_EQ(R_LoadFont("fonts/damaged", 3), nullptr);
  }
  for (int i = 1; R_RegisteredFontCount() < 16; ++i) R_RegisterFont(("fonts/f" + std::to_string(i)).c_str(), 3);
  EXPECT_EQ(DropError([] { R_RegisterFont("fonts/f16", 3); }), "R_RegisterFont: Too many fonts registered already.\n");
  EXPECT_EQ(R_RegisterFont("fonts/f0", 3), first);  // known fonts are still found
  // The development font is one of the registry's: clearing it leaves no pointer behind.
  rgSmallDevFont = first;
  R_ClearFonts();
  EXPECT_EQ(rgSmallDevFont, nullptr);
}

}  // namespace
