// Text layout on the executor's batch: colour codes, letter limits, the timed reveal and decay,
// the glow pass of menu text, the cursor, and texts cut short in the middle of an escape.
#include <gtest/gtest.h>

#include <climits>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/gfx_text_fixture.h"
#include "gfx/rb_batch_fixture.h"

namespace {
struct Rgba {
  int r, g, b, a;
  bool operator==(const Rgba &o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
// GoogleTest uses this to print both colours when a comparison fails, instead of dumping raw
// bytes.
std::ostream &operator<<(std::ostream &out, const Rgba &c) {
  return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}
// The packed colour lies in memory as blue, green, red, alpha, so the first and third bytes trade
// places: bytes 51, 51, 255, 255 come back as (255, 51, 51, 255).
Rgba ColorOf(const gfx_vertex_t &v) {
  uint8_t b[4];
  memcpy(b, &v.color, 4);
  return {b[2], b[1], b[0], b[3]};
}

class TextDrawing : public BatchTest {
 protected:
  // Quads drawn with a material, in order.
  static int QuadsWith(const material_t *m) {
    // Four vertices make a quad, and one material may be spread over several draws, so the sum
    // runs over the whole log.
    int n = 0;
    for (const rb_draw_record_t &d : RB_DrawLog())
      if (d.material == m->name) n += static_cast<int>(d.verts.size() / 4);
    return n;
  }
  // The first vertex of every quad drawn with the material.
  static std::vector<gfx_vertex_t> QuadStarts(const material_t *m) {
    // Log order is kept, so index i is the i-th quad drawn with the material; the tests rely on
    // this to tell letters, cursor and shadows apart.
    std::vector<gfx_vertex_t> out;
    for (const rb_draw_record_t &d : RB_DrawLog())
      if (d.material == m->name)
        for (size_t i = 0; i < d.verts.size(); i += 4) out.push_back(d.verts[i]);
    return out;
  }
  // The cast is unchecked: call this right after adding a text and before EndAndExecute, while
  // that text is still the last command. Changes go straight into the queued command.
  gfx_cmd_draw_text_t *LastText() { return reinterpret_cast<gfx_cmd_draw_text_t *>(R_CurrentCmdList()->lastCmd); }
  NamedMaterial glyphs{"glyphs"}, glow{"glow"};
  // Declared after the two materials because it takes their addresses, and members are built in
  // declaration order.
  TestFont font{&glyphs.m, &glow.m};
};

TEST_F(TextDrawing, ColourCodesColourTheLettersAndCountTwoCursorPositions) {
  const float own[4] = {0, 0, 1, 1};
  // Position 12 counts every character of the string, codes included: 2 + 3 + 2 + 5.
  R_AddCmdDrawTextWithCursor("^1abc^7defgh", R_TEXT_ALL_CHARS, &font.font, 100, 50, 1, 1, 0, own, 0, 12, '|');
  EndAndExecute();
  const std::vector<gfx_vertex_t> quads = QuadStarts(&glyphs.m);
  ASSERT_EQ(quads.size(), 9u) << "eight letters and the cursor at position 12, the end";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ColorOf(quads[i]), (Rgba{255, 51, 51, 255})) << i;
  // "^7" goes back to the colour passed in, here blue, rather than to a fixed one.
  for (int i = 3; i < 8; ++i) EXPECT_EQ(ColorOf(quads[i]), (Rgba{0, 0, 255, 255})) << i;
  // The pen starts half a scale up and left and advances 8 per letter; the glyph sits 8 above it.
  EXPECT_FLOAT_EQ(quads[0].xyzw[0], 99.5f);
  EXPECT_FLOAT_EQ(quads[0].xyzw[1], 41.5f);
  // Seven advances of 8 put "h" at 155.5; the four characters of the two codes move the pen by
  // nothing.
  EXPECT_FLOAT_EQ(quads[7].xyzw[0], 99.5f + 7 * 8);
  EXPECT_FLOAT_EQ(quads[8].xyzw[0], 99.5f + 8 * 8) << "the cursor after the last letter";
  // The cursor elsewhere: before the fourth letter of the text ("d" at position 7).
  SetUp();
  R_AddCmdDrawTextWithCursor("^1abc^7defgh", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, own, 0, 7, '|');
  EndAndExecute();
  const std::vector<gfx_vertex_t> again = QuadStarts(&glyphs.m);
  ASSERT_EQ(again.size(), 9u);
  // Quads 0 to 2 are "abc", so 3 and 4 are the cursor and "d" in either order. Were the cursor
  // drawn last, these two would be "d" and "e", 8 apart.
  EXPECT_FLOAT_EQ(again[3].xyzw[0], again[4].xyzw[0]) << "the cursor is drawn at the pen of \"d\"";
}

TEST_F(TextDrawing, MaxCharsLimitsTheLettersDrawn) {
  R_AddCmdDrawText("abcde", 3, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  // A limit of 0 means no letters, not no limit, so the two texts together give 3 quads.
  R_AddCmdDrawText("abcde", 0, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  EndAndExecute();
  EXPECT_EQ(QuadsWith(&glyphs.m), 3);
}

TEST_F(TextDrawing, TimedRevealsAndDecays) {
  struct Case {
    const char *what;
    uint32_t flags;
    int elapsed;
    int letterTime, decayStart, decayDuration;
    int quads;
    int alpha;  // of the first letter
  };
  // Elapsed time counts from the birth time. At 250 with 100 per letter, two letters are out; at
  // 5050 the decay that began at 5000 is 50 of 100 through, leaving half of 255. In the overflow
  // cases, five letters of 500000000 make 2500000000, above INT_MAX, and INT_MAX + 100 would wrap
  // to a negative end.
  const std::vector<Case> cases = {
      {"typewriter at 250 of 100 per letter", TEXT_RENDERFLAG_TYPEWRITER, 250, 100, 5000, 100, 2, 255},
      {"typewriter done", TEXT_RENDERFLAG_TYPEWRITER, 900, 100, 5000, 100, 5, 255},
      {"typewriter decaying halfway", TEXT_RENDERFLAG_TYPEWRITER, 5050, 100, 5000, 100, 5, 128},
      {"typewriter past its decay", TEXT_RENDERFLAG_TYPEWRITER, 5101, 100, 5000, 100, 0, 0},
      {"fade-in showing", TEXT_RENDERFLAG_FADEIN, 10, 100, 5000, 100, 5, 255},
      {"fade-in past its decay", TEXT_RENDERFLAG_FADEIN, 5101, 100, 5000, 100, 0, 0},
      {"decoding: one more letter, scrambled", TEXT_RENDERFLAG_FX_DECODE, 250, 100, 5000, 100, 3, 255},
      {"no decay time past the start", TEXT_RENDERFLAG_FADEIN, 5000, 100, 4999, 0, 0, 0},
      // Times a server can send whose products and sums pass the int range.
      {"a reveal longer than the int range", TEXT_RENDERFLAG_TYPEWRITER, 250, 500000000, 5000, 100, 0, 0},
      {"a decay ending past the int range", TEXT_RENDERFLAG_FADEIN, 10, 100, INT_MAX, 100, 5, 255},
  };
  for (const Case &c : cases) {
    SetUp();
    R_AddCmdDrawText("abcde", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
    gfx_cmd_draw_text_t *cmd = LastText();
    // Added to the flags the command already has, so those set when it was queued stay.
    cmd->renderFlags |= c.flags;
    cmd->fxBirthTime = 1000;
    cmd->fxLetterTime = c.letterTime;
    cmd->fxDecayStartTime = c.decayStart;
    cmd->fxDecayDuration = c.decayDuration;
    // The clock must be set before the commands run, since the reveal and decay are worked out
    // during execution.
    backEnd.time = 1000 + c.elapsed;
    EndAndExecute();
    // A scrambled letter may be a cell of the fx strip, which this text has none of.
    const int drawn = QuadsWith(&glyphs.m);
    if (c.flags == TEXT_RENDERFLAG_FX_DECODE) {
      EXPECT_GE(drawn, c.quads - 1) << c.what;
      EXPECT_LE(drawn, c.quads) << c.what;
    } else {
      EXPECT_EQ(drawn, c.quads) << c.what;
    }
    // A case that expects no quads has no first letter to look at, so its alpha is not compared.
    // The tolerance of 1 covers the rounding of 127.5.
    if (c.quads) {
      EXPECT_NEAR(ColorOf(QuadStarts(&glyphs.m)[0]).a, c.alpha, 1) << c.what;
    }
  }
}

TEST_F(TextDrawing, TheGlowPassSkipsMenuTextUntilItsGreenCode) {
  const float glowColor[4] = {1, 0, 0, 1};
  R_AddCmdDrawMenuText("ab^2cd", &font.font, 0, 0, 1, 1, nullptr, 0, glowColor, false);
  EndAndExecute();
  EXPECT_EQ(QuadsWith(&glyphs.m), 4);
  // "a" and "b" come before the code and add nothing here, though all four letters are in the
  // normal pass.
  EXPECT_EQ(QuadsWith(&glow.m), 8) << "four copies of each of the two letters after \"^2\"";
  const std::vector<gfx_vertex_t> first = QuadStarts(&glyphs.m);
  EXPECT_EQ(ColorOf(first[2]), (Rgba{230, 255, 230, 220})) << "the menu's green";
  EXPECT_EQ(ColorOf(QuadStarts(&glow.m)[0]), (Rgba{26, 0, 0, 255})) << "the given glow colour";
  // Text that is not menu text glows everywhere, in 6 % of its colour.
  SetUp();
  R_AddCmdDrawText("ab", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  // The style passed above is 0, so the glow is switched on in the queued command itself.
  LastText()->renderFlags |= TEXT_RENDERFLAG_GLOW;
  EndAndExecute();
  EXPECT_EQ(QuadsWith(&glow.m), 8);
  // 6 % of 255 is 15.3, stored as 15; alpha is not scaled down.
  EXPECT_EQ(ColorOf(QuadStarts(&glow.m)[0]), (Rgba{15, 15, 15, 255}));
}

TEST_F(TextDrawing, ShadowsFixedPitchAndLineBreaks) {
  R_AddCmdDrawText("ii\nio", R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, R_TEXT_STYLE_SHADOWED_MORE);
  R_AddCmdDrawText("ii", R_TEXT_ALL_CHARS, &font.font, 0, 100, 1, 1, 0, nullptr, R_TEXT_STYLE_MONOSPACE);
  EndAndExecute();
  const std::vector<gfx_vertex_t> q = QuadStarts(&glyphs.m);
  // Each shadowed letter is a shadow quad followed by its own, so odd indices 1 to 7 are the
  // letters "i", "i", "i", "o". The line break draws nothing, and 8 and 9 are the fixed pitch
  // text.
  ASSERT_EQ(q.size(), 8u + 2u);
  EXPECT_EQ(ColorOf(q[0]), (Rgba{0, 0, 0, 255})) << "the shadow first";
  EXPECT_FLOAT_EQ(q[0].xyzw[0] - q[1].xyzw[0], 2) << "offset 2 with style 6";
  EXPECT_FLOAT_EQ(q[3].xyzw[0] - q[1].xyzw[0], 4) << "\"i\" advances 4";
  EXPECT_FLOAT_EQ(q[5].xyzw[0], q[1].xyzw[0]) << "a line break goes back to the start";
  EXPECT_FLOAT_EQ(q[5].xyzw[1] - q[1].xyzw[1], 10) << "down by the font height";
  EXPECT_FLOAT_EQ(q[9].xyzw[0] - q[8].xyzw[0], 8) << "fixed pitch advances as \"o\"";
}

TEST_F(TextDrawing, EscapesCutByTheEndOfTheTextAreDropped) {
  NamedMaterial icon("icon");
  char withIcon[16] = "a";
  // The escape fills bytes 1 to 8, which is why "b" goes to index 9; another length would leave a
  // gap or overwrite its end.
  ASSERT_EQ(R_TextIconEscape(&icon.m, 48, 48, false, withIcon + 1), 8);
  withIcon[9] = 'b';
  withIcon[10] = 0;
  // The cuts fall right after the escape's type byte, two bytes later, and at seven bytes, one
  // short of the eight written above. Skipping a fixed length here would carry the reader past the
  // terminator.
  for (const char *text : {"ab^\x01", "ab^\x01\x30\x30", "ab^\x02\x30\x30\x81\x81\x81"}) {
    SetUp();
    R_AddCmdDrawText(text, R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
    EndAndExecute();
    EXPECT_EQ(QuadsWith(&glyphs.m), 2) << "only the two letters of " << text;
    EXPECT_EQ(QuadsWith(&icon.m), 0);
  }
  SetUp();
  R_AddCmdDrawText(withIcon, R_TEXT_ALL_CHARS, &font.font, 0, 0, 1, 1, 0, nullptr, 0);
  EndAndExecute();
  EXPECT_EQ(QuadsWith(&icon.m), 1);
  const std::vector<gfx_vertex_t> letters = QuadStarts(&glyphs.m);
  // Only "a" and "b" are glyph quads, as the icon draws with its own material. Its width is 336 /
  // 32 = 10.5, cut to 10, and adds to the 8 that "a" advances.
  ASSERT_EQ(letters.size(), 2u);
  // The icon is ((48 - 16) x 10 + 16) / 32 = 10 wide.
  EXPECT_FLOAT_EQ(letters[1].xyzw[0] - letters[0].xyzw[0], 8 + 10);
}
}  // namespace
