// Text drawing on the render thread: every letter is a rotated screen quad of its font's glyph,
// with colour codes, inline icons, line breaks, fixed pitch, shadow, glow, the edit cursor and the
// timed reveal and decay of HUD and menu text.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/r_font.h"
#include "gfx/r_material.h"
#include "universal/universal_public.h"

namespace {
// RGB for the digits after a caret, used by DrawPass for digits below 8 that no earlier branch has
// taken. There is no alpha here: it comes from the text's own colour.
const uint8_t kColorTable[8][3] = {{0, 0, 0},     {255, 51, 51}, {0, 255, 0},   {255, 255, 0},
                                   {0, 0, 255},   {0, 255, 255}, {238, 192, 98}, {255, 255, 255}};
const char kRandomLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz1234567890";
// 26 capitals, 26 small letters and 10 digits. The literal's closing NUL is left out, so the
// modulo in DrawPass cannot pick it.
constexpr int kRandomLetterCount = 62;
const float kGlowOffsets[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};

struct rgba_t {
  uint8_t r, g, b, a;
};

// The colour word holds its bytes in memory as blue, green, red, alpha. On a little-endian machine
// 0x80FF3300 gives r 255, g 51, b 0, a 128. Pack is the exact inverse, so the two byte orders must
// change together.
rgba_t Unpack(uint32_t word) {
  uint8_t b[4];
  memcpy(b, &word, 4);
  return {b[2], b[1], b[0], b[3]};
}

uint32_t Pack(rgba_t c) {
  const uint8_t b[4] = {c.b, c.g, c.r, c.a};
  uint32_t word;
  memcpy(&word, b, 4);
  return word;
}

// Rounds first and clamps as a long, so a product outside 0..255 saturates instead of wrapping:
// 255 at 0.06 is 15.3 and gives 15.
uint8_t Scale(uint8_t v, float f) { return static_cast<uint8_t>(std::clamp(std::lround(v * f), 0L, 255L)); }

// Letters whose glyphs are drawn in white, so that colour codes do not tint them; they take just
// the alpha of the current colour.
bool IsIconLetter(unsigned letter) {
  return (letter >= 1 && letter <= 6) || (letter >= 14 && letter <= 23) || (letter >= 28 && letter <= 31) ||
         letter == 188 || letter == 189;
}

// The letter at `text` (one or two bytes, never past the text's NUL).
unsigned DecodeLetter(const char *text, int *advance) {
  // The loops that walk a text rely on two rules kept here: the advance is at least 1, so they
  // cannot stall, and a two-byte letter whose second byte is the NUL counts as one byte, so they
  // do not step over the end.
  const unsigned letter = Loc_DecodeLetter(text, advance);
  if (*advance < 1) *advance = 1;
  if (*advance > 1 && !text[1]) *advance = 1;
  return letter;
}

// The pen in the text's own (unrotated) frame, and the text's rotation about its start.
struct pen_t {
  float startX, startY;
  float sinA, cosA;
  float x, y;  // offsets from the start
  // Turns an offset by the text's angle about the start. At 90 degrees (sine 1, cosine 0) the
  // offset (10, 0) lands at (startX, startY + 10).
  void Place(float dx, float dy, float *outX, float *outY) const {
    *outX = startX + dx * cosA - dy * sinA;
    *outY = startY + dx * sinA + dy * cosA;
  }
};

// Just the rectangle's corner is rotated here. Width and height go on unrotated, with the same
// sine and cosine, so that the quad turns by the same angle as the line it stands on.
void DrawRect(material_t *material, const pen_t &pen, float dx, float dy, float w, float h, float s0, float t0,
              float s1, float t1, uint32_t color) {
  float x, y;
  pen.Place(dx, dy, &x, &y);
  RB_DrawStretchPicRotate(material, x, y, w, h, s0, t0, s1, t1, pen.sinA, pen.cosA, color);
}

// Filled once per command, then read by both the plain and the glow pass, so the two agree on
// which letters show, on the scrambled one and on the fade.
struct text_state_t {
  const gfx_cmd_draw_text_t *cmd;
  font_t *font;
  int visible = INT_MAX;   // letters fully shown
  bool decoding = false;   // one more letter shows, scrambled
  float fade = 1.0f;       // alpha factor of the decay
  int32_t randomStart = 1;  // the scrambler's generator state
};

// Steps in unsigned arithmetic, where overflow wraps by definition; a signed product would be
// undefined behaviour.
int32_t Lcg(int32_t state) {
  return static_cast<int32_t>(static_cast<uint32_t>(state) * 1103515245u + 12345u);
}

// The reveal and decay state; false when nothing shows.
bool RevealState(const gfx_cmd_draw_text_t *cmd, int textBytes, text_state_t *st) {
  const uint32_t flags = cmd->renderFlags;
  // The times come from the server's elements: figured in 64 bits, so that none overflows.
  const int64_t elapsed = static_cast<int64_t>(backEnd.time) - cmd->fxBirthTime;
  const int64_t decayStart = cmd->fxDecayStartTime, decayDuration = cmd->fxDecayDuration;
  auto decayFade = [&]() {
    // The decay start counts from the birth time. With a start of 2000 and a duration of 500, an
    // elapsed time of 2125 gives 0.75. A duration of zero or less drops straight to 0, which also
    // keeps the division away from zero.
    if (elapsed <= decayStart) return 1.0f;
    if (decayDuration <= 0) return 0.0f;
    return 1.0f - static_cast<float>(elapsed - decayStart) / static_cast<float>(decayDuration);
  };
  const bool pastDecay = elapsed > decayStart + decayDuration;
  // Fade-in text is tested first, so it ignores the letter-by-letter flags if both are set. Text
  // with none of these flags keeps the defaults: all letters, full alpha, no end.
  if (flags & TEXT_RENDERFLAG_FADEIN) {
    if (pastDecay) return false;
    st->fade = decayFade();
  } else if (flags & (TEXT_RENDERFLAG_TYPEWRITER | TEXT_RENDERFLAG_FX_DECODE)) {
    if (pastDecay) return false;
    const int n = std::min(cmd->maxChars, R_CountPrintableLetters(cmd->text, textBytes));
    const int letterTime = cmd->fxLetterTime;
    const bool decode = !(flags & TEXT_RENDERFLAG_TYPEWRITER);
    const uint32_t birth = static_cast<uint32_t>(cmd->fxBirthTime);
    // With 100 ms a letter and five letters, 250 ms gives k = 2: the typewriter shows two letters,
    // the decoder two and a scrambled third. From 500 ms on all five show. A birth time still
    // ahead counts as zero letters. The product is 64-bit, so it cannot overflow.
    if (letterTime > 0 && elapsed < static_cast<int64_t>(letterTime) * n) {
      const int k = elapsed > 0 ? static_cast<int>(elapsed / letterTime) : 0;
      st->visible = k;
      if (decode) {
        st->decoding = true;
        // The seed changes about every quarter of a letter's time, so a scrambled letter holds
        // still for a moment instead of flickering each frame. At 100 ms a letter and 250 elapsed,
        // the step is (250 - 200) / 25 = 2. Letter times under 4 would divide by zero, so they
        // keep step 0.
        const int quarter = letterTime / 4;
        const int step = quarter ? static_cast<int>((elapsed - static_cast<int64_t>(k) * letterTime) / quarter) : 0;
        st->randomStart = static_cast<int32_t>((static_cast<uint32_t>(step + n + k) + birth) * 3265436265u -
                                               740551042u);
      }
    } else {
      // The fade applies once the reveal is over; a decay start that falls within the reveal
      // leaves the letters at full alpha until then.
      st->fade = decayFade();
      if (decode && elapsed > decayStart)
        st->randomStart = static_cast<int32_t>((static_cast<uint32_t>(n) + birth) * 3265436265u - 740551042u);
    }
  }
  return st->fade > 0.0f;
}

uint32_t WithFade(rgba_t c, float fade) {
  c.a = Scale(c.a, fade);
  return Pack(c);
}

void DrawCursor(const text_state_t &st, const pen_t &pen, material_t *material, uint32_t color) {
  glyph_t glyph;
  // A font without the cursor's glyph shows no cursor.
  if (!R_GetCharacterGlyph(static_cast<uint8_t>(st.cmd->cursorLetter), st.font, &glyph)) return;
  const float xs = st.cmd->xScale, ys = st.cmd->yScale;
  DrawRect(material, pen, pen.x + glyph.x0 * xs, pen.y + glyph.y0 * ys, glyph.pixelWidth * xs,
           glyph.pixelHeight * ys, glyph.s0, glyph.t0, glyph.s1, glyph.t1, color);
}

// Walks the text once for one pass. The glow pass takes the same steps as the plain one, moving
// the pen even for what it does not draw, so that its quads stay under the same letters.
void DrawPass(const text_state_t &st, int textBytes, bool glowPass) {
  const gfx_cmd_draw_text_t *cmd = st.cmd;
  font_t *font = st.font;
  material_t *material = glowPass ? font->glowMaterial : font->material;
  if (!material) return;
  const uint32_t flags = cmd->renderFlags;
  const float xs = cmd->xScale, ys = cmd->yScale;
  const float angle = cmd->rotation * 0.017453292f;
  // The start is moved back by half a scaled unit on each axis, and the rotation turns about that
  // moved point. The initialisers follow the field order of pen_t: sine before cosine.
  pen_t pen{cmd->x - xs * 0.5f, cmd->y - ys * 0.5f, std::sin(angle), std::cos(angle), 0, 0};
  const rgba_t own = Unpack(cmd->color);
  rgba_t color = own;
  // Subtitle text glows just after colour code 2; the next colour code switches the glow off
  // again.
  bool glowAllowed = !(flags & TEXT_RENDERFLAG_SUBTITLETEXT);
  glyph_t monoGlyph{};
  // Fixed pitch takes the advance of 'o' for each letter. A font without that glyph falls back to
  // each letter's own advance.
  const bool mono = (flags & TEXT_RENDERFLAG_FORCEMONOSPACE) && R_GetCharacterGlyph('o', font, &monoGlyph);
  int32_t random = st.randomStart;
  // Two separate counts: drawn is held against maxChars and the reveal, position against
  // cursorPos. A colour code adds 2 to position and nothing to drawn, an icon adds 8 and 1, a line
  // break 1 and 0. In "^1ab" the cursor can stand at 0, 2, 3 or 4; a cursorPos of 1 matches
  // nothing.
  int drawn = 0, position = 0;
  const char *text = cmd->text;
  const int length = static_cast<int>(strnlen(text, static_cast<size_t>(textBytes)));
  const bool cursor = (flags & TEXT_RENDERFLAG_CURSOR) && !glowPass;
  // The 1 is added just while decoding, when visible is a real count; added to the default INT_MAX
  // it would overflow.
  const int shown = st.decoding ? st.visible + 1 : st.visible;
  for (int i = 0; i < length && drawn < cmd->maxChars && drawn < shown;) {
    if (cursor && position == cmd->cursorPos) DrawCursor(st, pen, material, WithFade(own, st.fade));
    int advance = 1;
    const unsigned letter = DecodeLetter(text + i, &advance);
    if (letter == '^' && i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') {
      const int digit = text[i + 1] - '0';
      glowAllowed = !(flags & TEXT_RENDERFLAG_SUBTITLETEXT);
      // This code brings back the command's own colour, not a fixed one.
      if (digit == ColorIndex('7')) {
        color = own;
      } else if ((flags & TEXT_RENDERFLAG_SUBTITLETEXT) && digit == 2) {
        color = {230, 255, 230, Scale(own.a, 0.86274517f)};
        glowAllowed = true;
      } else if (digit < 8) {
        color = {kColorTable[digit][0], kColorTable[digit][1], kColorTable[digit][2], own.a};
      } else {
        uint8_t rgba[4];
        // For digits 8 and 9 the alpha that comes back is ignored in favour of the text's own, as
        // with the table.
        RB_TextCodeColor(digit, rgba);
        color = {rgba[0], rgba[1], rgba[2], own.a};
      }
      i += 2;
      position += 2;
      continue;
    }
    if (letter == '^' && i + 1 < length && (text[i + 1] == 1 || text[i + 1] == 2)) {
      // An icon: the kind, a width and a height code and a 4-byte material reference (seven bytes
      // after the caret); an escape cut by the end of the text is dropped.
      if (i + 8 > length) break;
      // The codes are read as unsigned bytes, since a plain char may be signed and would turn
      // codes above 127 negative.
      const int widthCode = static_cast<uint8_t>(text[i + 2]), heightCode = static_cast<uint8_t>(text[i + 3]);
      const uint32_t ref = R_TextIconRef(text + i + 4);
      const float w = static_cast<float>(FontIconExtent(widthCode, *font)) * xs;
      const float h = static_cast<float>(FontIconExtent(heightCode, *font)) * ys;
      material_t *icon = R_CmdMaterial(ref);
      // With no material, or in the glow pass, the icon's space is still taken, so the letters
      // after it stay in place.
      if (icon && !glowPass) {
        const bool flip = text[i + 1] == 2;
        const rgba_t white = {255, 255, 255, color.a};
        // The icon stands on the pen's line, reaching up by its height. Kind 2 swaps the left and
        // right texture edges, which mirrors it.
        DrawRect(icon, pen, pen.x, pen.y - h, w, h, flip ? 1.0f : 0.0f, 0, flip ? 0.0f : 1.0f, 1, WithFade(white, st.fade));
      }
      pen.x += w;
      i += 8;
      position += 8;
      ++drawn;
      continue;
    }
    if (letter == '\n' || letter == '\r') {
      // Both characters return the pen to the line's start but only '\n' moves it down, so "\r\n"
      // makes one break.
      pen.x = 0;
      if (letter == '\n') pen.y += static_cast<float>(font->pixelHeight) * ys;
      i += advance;
      ++position;
      continue;
    }
    glyph_t glyph;
    const bool scrambled = st.decoding && drawn == st.visible;
    unsigned shownLetter = letter;
    bool cell = false;
    int cellIndex = 0;
    if (scrambled) {
      random = Lcg(random);
      // Uses the state's upper bits. A state of 1 steps to 1103527590, which gives r = 16838:
      // even, so a letter is shown, number 16838 % 62 = 36, 'k'. An odd r picks one of the strip's
      // 16 cells instead.
      const int r = (random / 65536) & 0x7FFF;
      if (r & 1) {
        cell = true;
        cellIndex = ((Lcg(random) / 65536) & 0x7FFF) % 16;
      } else {
        shownLetter = static_cast<uint8_t>(kRandomLetters[r % kRandomLetterCount]);
      }
    }
    // A strip cell borrows the metrics of 'O'. A letter without a glyph counts as drawn and takes
    // a cursor position, but leaves the pen where it is.
    if (!R_GetCharacterGlyph(cell ? 'O' : shownLetter, font, &glyph)) {
      i += advance;
      ++position;
      ++drawn;
      continue;
    }
    const float gx = pen.x + glyph.x0 * xs, gy = pen.y + glyph.y0 * ys;
    const float gw = glyph.pixelWidth * xs, gh = glyph.pixelHeight * ys;
    rgba_t letterColor = IsIconLetter(shownLetter) ? rgba_t{255, 255, 255, color.a} : color;
    // The scrambled letter has a fixed alpha of 192, whatever the text's own alpha.
    if (scrambled) letterColor.a = Scale(192, 1.0f);
    const uint32_t packed = WithFade(letterColor, st.fade);
    if (cell) {
      material_t *strip = R_CmdMaterial(glowPass ? cmd->fxMaterialGlow : cmd->fxMaterial);
      if (strip)
        DrawRect(strip, pen, gx, gy, gw, gh, cellIndex / 16.0f, 0, (cellIndex + 1) / 16.0f, 1, packed);
    } else if (!glowPass) {
      // The shadow goes first so that the letter covers it. Its offset is in the text's frame, so
      // it turns with the text, but it does not grow with the scale.
      if (flags & TEXT_RENDERFLAG_DROPSHADOW) {
        const float offset = (flags & TEXT_RENDERFLAG_DROPSHADOW_EXTRA) ? 2.0f : 1.0f;
        DrawRect(material, pen, gx + offset, gy + offset, gw, gh, glyph.s0, glyph.t0, glyph.s1, glyph.t1,
                 WithFade({0, 0, 0, letterColor.a}, st.fade));
      }
      DrawRect(material, pen, gx, gy, gw, gh, glyph.s0, glyph.t0, glyph.s1, glyph.t1, packed);
    } else if (glowAllowed) {
      const rgba_t glow = (flags & TEXT_RENDERFLAG_GLOW_FORCE_COLOR)
                              ? Unpack(cmd->glowForceColor)
                              : rgba_t{Scale(letterColor.r, 0.06f), Scale(letterColor.g, 0.06f),
                                       Scale(letterColor.b, 0.06f), letterColor.a};
      // Four copies, shifted diagonally by two scaled units. Each quad grows about its centre: a
      // 16 by 16 glyph starts 6 to the left and 1 up and becomes 28 by 18 (0.375 * 2 + 1 = 1.75,
      // 0.0625 * 2 + 1 = 1.125).
      for (const auto &o : kGlowOffsets)
        DrawRect(material, pen, gx + o[0] * 2 * xs - gw * 0.375f, gy + o[1] * 2 * ys - gh * 0.0625f, gw * 1.75f,
                 gh * 1.125f, glyph.s0, glyph.t0, glyph.s1, glyph.t1, WithFade(glow, st.fade));
    }
    pen.x += (mono ? monoGlyph.dx : glyph.dx) * xs;
    if (flags & TEXT_RENDERFLAG_PADDING) pen.x += xs * cmd->padding;
    i += advance;
    ++position;
    ++drawn;
  }
  // The loop draws the cursor before the letter at its position; this covers a cursor behind the
  // last letter, or in an empty text.
  if (cursor && position == cmd->cursorPos) DrawCursor(st, pen, material, WithFade(own, st.fade));
}
}  // namespace

int R_CountPrintableLetters(const char *text, int textBytes) {
  // A negative size becomes 0 here; cast to size_t it would turn into a huge bound.
  const int length = static_cast<int>(strnlen(text, static_cast<size_t>(std::max(textBytes, 0))));
  int count = 0;
  for (int i = 0; i < length;) {
    if (text[i] == '^' && i + 1 < length && text[i + 1] >= '0' && text[i + 1] <= '9') {
      i += 2;
      continue;
    }
    int advance = 1;
    const unsigned letter = DecodeLetter(text + i, &advance);
    i += advance;
    // Line breaks and colour codes take no reveal time: "^1ab" and a newline count as 2.
    if (letter != '\n' && letter != '\r') ++count;
  }
  return count;
}

void RB_TextCodeColor(int digit, uint8_t rgba[4]) {
  if (!R_GetCodeColor(static_cast<char>('0' + digit), rgba)) rgba[0] = rgba[1] = rgba[2] = rgba[3] = 255;
}

void RB_DrawText2D(const gfx_cmd_draw_text_t *cmd, int textBytes) {
  text_state_t st;
  st.cmd = cmd;
  st.font = R_CmdFont(cmd->font);
  // With no letters allowed, a text with the cursor flag still goes on, since DrawPass can draw
  // the cursor without entering its loop.
  if (!st.font || (cmd->maxChars <= 0 && !(cmd->renderFlags & TEXT_RENDERFLAG_CURSOR))) return;
  if (!RevealState(cmd, textBytes, &st)) return;
  DrawPass(st, textBytes, false);
  if (cmd->renderFlags & TEXT_RENDERFLAG_GLOW) DrawPass(st, textBytes, true);
}

// Lays glyphs in the world: xStep and yStep are the world vectors of one glyph unit across and
// down. Colour codes, icons and line breaks get no special handling here, so a caret is looked up
// like other letters.
void RB_DrawText3D(const char *text, int textBytes, font_t *font, const float *org, const float *xStep,
                   const float *yStep, uint32_t color) {
  // Closes the batch in progress before the switch to 3D, so that quads already queued are not
  // drawn under the new view.
  RB_EndTessSurface();
  RB_Set3D();
  if (!font || !font->material) return;
  float pen[3];
  for (int k = 0; k < 3; ++k) pen[k] = org[k] - xStep[k] * 0.5f - yStep[k] * 0.5f;
  const int length = static_cast<int>(strnlen(text, static_cast<size_t>(std::max(textBytes, 0))));
  const rgba_t own = Unpack(color);
  for (int i = 0; i < length;) {
    int advance = 1;
    const unsigned letter = DecodeLetter(text + i, &advance);
    i += advance;
    glyph_t glyph;
    if (!R_GetCharacterGlyph(letter, font, &glyph)) continue;
    const uint32_t c = IsIconLetter(letter) ? Pack({255, 255, 255, own.a}) : color;
    // Room is asked for before vertexCount is read, so the index stays right even if making room
    // changes the count.
    RB_CheckTessOverflow(font->material, 4, 6);
    const int v = tess.vertexCount;
    float corner[3];
    for (int k = 0; k < 3; ++k) corner[k] = pen[k] + xStep[k] * glyph.x0 + yStep[k] * glyph.y0;
    const float w = glyph.pixelWidth, h = glyph.pixelHeight;
    // Corners run top left, top right, bottom right, bottom left. The texture corners below must
    // keep the same order, or the glyph comes out twisted.
    const float offsets[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    const float st[4][2] = {{glyph.s0, glyph.t0}, {glyph.s1, glyph.t0}, {glyph.s1, glyph.t1}, {glyph.s0, glyph.t1}};
    for (int q = 0; q < 4; ++q) {
      gfx_vertex_t &out = tess.verts[v + q];
      for (int k = 0; k < 3; ++k) out.xyzw[k] = corner[k] + xStep[k] * offsets[q][0] + yStep[k] * offsets[q][1];
      out.xyzw[3] = 1;
      out.color = c;
      out.texCoord[0] = st[q][0], out.texCoord[1] = st[q][1];
      out.normal = GFX_PACKED_NORMAL_2D;
    }
    RB_EndQuad(false);
    // The advance is in glyph units: a dx of 10 with an xStep of (0.5, 0, 0) moves the pen 5 along
    // x.
    for (int k = 0; k < 3; ++k) pen[k] += xStep[k] * glyph.dx;
  }
  RB_EndTessSurface();
}
