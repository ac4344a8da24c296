// The UI's drawing wrappers: pictures (mirrored by negative sizes), rotated pictures, fills, the
// load bar, frames and text on the virtual screen through the client's screen placement.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/ui_local.h"

namespace {
// The largest fraction drawn since the last UI_ResetLoadBar, which keeps the bar from moving
// backwards.
float g_loadBarFraction;

// Stands in when the client has set no placement callback: a 640 by 480 screen with one real pixel
// to a virtual unit. It is built on the first call and shared by later ones.
const screen_placement_t &IdentityPlacement() {
  static screen_placement_t place = [] {
    screen_placement_t p{};
    for (int i = 0; i < 2; ++i) {
      p.scaleVirtualToReal[i] = p.scaleVirtualToFull[i] = p.scaleRealToVirtual[i] = 1;
      p.virtualViewableMax[i] = p.realViewableMax[i] = p.realViewportSize[i] = i ? 480.0f : 640.0f;
    }
    return p;
  }();
  return place;
}

void DrawPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horz, int vert, float s0,
                    float t0, float s1, float t1, const float *color, material_t *material) {
  if (uiClient.drawPicAligned) uiClient.drawPicAligned(place, x, y, w, h, horz, vert, s0, t0, s1, t1, color, material);
}

// Without the callback the rectangle stays as it was, which agrees with IdentityPlacement's scale
// of 1.
void ApplyRect(const screen_placement_t *place, float *x, float *y, float *w, float *h, int horz, int vert) {
  if (uiClient.applyRect) uiClient.applyRect(place, x, y, w, h, horz, vert);
}
}  // namespace

const screen_placement_t *UI_LocalPlacement(const ui_context_t *context) {
  if (uiClient.localPlacement) return uiClient.localPlacement(context->localClientNum);
  return &IdentityPlacement();
}

const screen_placement_t *UI_FullPlacement() {
  if (uiClient.fullPlacement) return uiClient.fullPlacement();
  return &IdentityPlacement();
}

void UI_DrawPic(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                const float *color, material_t *material) {
  float s0 = 0, s1 = 1, t0 = 0, t1 = 1;
  // A negative size swaps the texture's edges and keeps x and y as the top left corner: a width of
  // -32 draws 32 units to the right of x, mirrored.
  if (w < 0) {
    w = -w;
    s0 = 1;
    s1 = 0;
  }
  if (h < 0) {
    h = -h;
    t0 = 1;
    t1 = 0;
  }
  DrawPicAligned(place, x, y, w, h, horzAlign, vertAlign, s0, t0, s1, t1, color, material);
}

void UI_DrawRotatedPic(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, const float *color, float angle, material_t *material) {
  // Converted here because the renderer's command takes no placement or alignment. Only the local
  // copies change, and a negative size is not turned into mirroring as in UI_DrawPic.
  ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  R_AddCmdDrawStretchPicRotate(x, y, w, h, angle, color, material);
}

void UI_FillRect(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                 const float *color) {
  if (!uiAssets.whiteMaterial) return;
  // All texture coordinates are 0, so the fill takes its colour from a single point of the white
  // material.
  DrawPicAligned(place, x, y, w, h, horzAlign, vertAlign, 0, 0, 0, 0, color, uiAssets.whiteMaterial);
}

void UI_FillScreenRect(float w, float h, const float *color) {
  if (!uiAssets.whiteMaterial) return;
  // Goes straight to the renderer, so the sizes are not scaled. The rectangle starts 10 outside
  // the corner and ends at w - 10 and h - 10; to reach an edge the caller must add those 10.
  R_AddCmdDrawStretchPic(-10, -10, w, h, 0, 0, 0, 0, color, uiAssets.whiteMaterial);
}

float UI_GetHunkLoadFraction() {
  const int expected = uiClient.expectedHunkUsage ? uiClient.expectedHunkUsage() : 0;
  // Without an expected size there is nothing to measure against, and the division below would be
  // by zero.
  if (expected <= 0) return 0.0f;
  const int used = uiLoadProgress.hunkUsed ? uiLoadProgress.hunkUsed() : 0;
  const float fraction = static_cast<float>(used) / static_cast<float>(expected);
  // Loading may use more than expected, so the fraction is held at 1.
  return fraction > 1.0f ? 1.0f : fraction;
}

float UI_GetFastFileLoadFraction() {
  uint32_t n = 0, m = 0, t = 0, l = 0;
  if (uiLoadProgress.fastFileCounters) uiLoadProgress.fastFileCounters(&n, &m, &t, &l);
  // Nothing is reported until this count is known; it also keeps the total above zero.
  if (n == 0) return 0.0f;
  constexpr double CHUNK = 262144.0;
  // One step of m weighs as much as 262144 of l, and both are held to their totals. With n = 4, m
  // = 2 and t = 0 this gives 524288 / 1048576 = 0.5. The double constant keeps the products from
  // overflowing 32 bits.
  const double done = std::min(l, t) + std::min(m, n) * CHUNK;
  const double total = t + n * CHUNK;
  return static_cast<float>(done / total);
}

void UI_ResetLoadBar() { g_loadBarFraction = 0; }

void UI_DrawLoadBar(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                    const float *color, material_t *material) {
  const float fraction = Dvar_GetBoolByName("useFastFile") ? UI_GetFastFileLoadFraction() : UI_GetHunkLoadFraction();
  if (fraction > g_loadBarFraction) g_loadBarFraction = fraction;
  // The width and the texture's right edge shrink together, so the picture is uncovered and not
  // squeezed: at 0.25 a bar of 200 shows 50 units with the first quarter of the image.
  DrawPicAligned(place, x, y, w * g_loadBarFraction, h, horzAlign, vertAlign, 0, 0, g_loadBarFraction, 1, color,
                 material);
}

void UI_DrawTopBottom(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                      float size, const float *color) {
  UI_FillRect(place, x, y, w, size, horzAlign, vertAlign, color);
  // Moved up by its own thickness so that the frame stays inside the rectangle; UI_DrawSides does
  // the same on the right.
  UI_FillRect(place, x, y + h - size, w, size, horzAlign, vertAlign, color);
}

void UI_DrawSides(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                  float size, const float *color) {
  UI_FillRect(place, x, y, size, h, horzAlign, vertAlign, color);
  UI_FillRect(place, x + w - size, y, size, h, horzAlign, vertAlign, color);
}

// The strips run the full width and height, so they overlap in the corners and a translucent
// colour is laid there twice.
void UI_DrawRect(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                 float size, const float *color) {
  UI_DrawTopBottom(place, x, y, w, h, horzAlign, vertAlign, size, color);
  UI_DrawSides(place, x, y, w, h, horzAlign, vertAlign, size, color);
}

void UI_DrawBevelFrame(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, float size, const float *topLeft, const float *bottomRight) {
  UI_FillRect(place, x, y, w, size, horzAlign, vertAlign, topLeft);
  UI_FillRect(place, x, y, size, h, horzAlign, vertAlign, topLeft);
  // Drawn after the top and left strips, so the bottom left and top right corners take the
  // bottomRight colour.
  UI_FillRect(place, x, y + h - size, w, size, horzAlign, vertAlign, bottomRight);
  UI_FillRect(place, x + w - size, y, size, h, horzAlign, vertAlign, bottomRight);
}

// ---- Fonts and text ----------------------------------------------------------------------------
font_t *UI_PickFont(const screen_placement_t *place, int fontStyle, float scale) {
  switch (fontStyle) {
    case 3:
      return uiAssets.smallFont;
    case 1:
      return uiAssets.normalFont;
    case 5:
      return uiAssets.consoleFont;
    case 6:
      return uiAssets.objectiveFont;
    default:
      break;
  }
  // The real size: a scale of 0.5 on a screen with 2.25 pixels to a unit is compared as 1.125.
  const float s = scale * place->scaleVirtualToReal[1];
  if (s <= Dvar_GetFloatByName("ui_smallFont")) return uiAssets.smallFont;
  if (fontStyle == 4) return s >= Dvar_GetFloatByName("ui_bigFont") ? uiAssets.boldFont : uiAssets.normalFont;
  // The larger limit is tested before ui_bigFont, which would otherwise catch these sizes as well.
  if (s >= Dvar_GetFloatByName("ui_extraBigFont")) return uiAssets.extraBigFont;
  if (s >= Dvar_GetFloatByName("ui_bigFont")) return uiAssets.bigFont;
  return uiAssets.normalFont;
}

font_t *UI_GetItemFont(const screen_placement_t *place, int textFont, float scale) {
  // Style 2 is known only here; passed to UI_PickFont directly it would be chosen by size.
  if (textFont == 2) return uiAssets.fixedBigFont;
  return UI_PickFont(place, textFont, scale);
}

namespace {
// Looks for "^" followed by a byte of 1 or 2. At the last character c[1] is the terminator, so the
// test stays inside the string.
bool HasIconEscape(const char *text) {
  for (const char *c = text; *c; ++c)
    if (c[0] == '^' && (c[1] == 1 || c[1] == 2)) return true;
  return false;
}

// The width where the steps of 8 from `width` (each a float sum) stop below min(rectangle, 2^27):
// the first whose line count is n; the rectangle's width when a count falls below n first (it
// never rises again); otherwise the first step past that bound. Within a power of two (below 2^24,
// within all of it) the float sums are exact, so each such run of steps is halved alone.
template <typename CountLines>
float FirstBalancedWidth(float width, float rectWidth, int n, const CountLines &countLines) {
  const double limit = std::min(static_cast<double>(rectWidth), 134217728.0);
  while (width < limit) {
    // The end of the range where float spacing is constant, the next power of two: a width of
    // 20000000 gives 33554432.
    const double runEnd = width < 16777216.0f ? 16777216.0 : std::exp2(std::floor(std::log2(width)) + 1);
    const double end = std::min(limit, runEnd);
    // From 100 to an end of 130 there are ceil(30 / 8) = 4 steps: 100, 108, 116 and 124. The
    // loop's test guarantees at least one.
    const int64_t steps = static_cast<int64_t>(std::ceil((end - width) / 8.0));  // the sums below `end`
    auto step = [&](int64_t k) { return static_cast<float>(width + 8.0 * static_cast<double>(k)); };
    // Finds the first step with at most n lines, which is right only if the count doesn't rise
    // with the width. If no step qualifies, low ends at steps.
    int64_t low = 0, high = steps;
    while (low < high) {
      const int64_t mid = low + (high - low) / 2;
      if (countLines(step(mid)) <= n) high = mid;
      else low = mid + 1;
    }
    if (low < steps) return countLines(step(low)) == n ? step(low) : rectWidth;
    // The step that leaves this run is added as a float, so it rounds just as the caller's own
    // loop would.
    width = step(steps - 1) + 8.0f;
  }
  return width;
}

float FontScale(const font_t *font, float scale) {
  // Turns a scale relative to a 48-unit letter height into one for this font's own size: 0.5 with
  // a 24-pixel font gives 1.0. A missing font or one without height gives 0, not a division by
  // zero.
  return font && font->pixelHeight > 0 ? scale * 48.0f / static_cast<float>(font->pixelHeight) : 0.0f;
}
}  // namespace

int UI_TextWidth(const char *text, int maxChars, font_t *font, float scale) {
  if (!font || !text) return 0;
  // Held: a menu file's text scale may be any float.
  return TruncToIntClamped(static_cast<float>(R_TextWidth(text, maxChars, font)) * FontScale(font, scale));
}

// The nominal height, the same for each font: scale 0.5 gives 24. The wrapped text's line spacing
// and vertical alignment rest on it.
int UI_TextHeight(font_t *, float scale) { return TruncToIntClamped(scale * 48.0f); }

void UI_DrawText(const screen_placement_t *place, const char *text, int maxChars, font_t *font, float x, float y,
                 int horzAlign, int vertAlign, float scale, const float *color, int style) {
  if (!font) return;
  // Only the position is placed. The size of the letters is scaled separately below, so an empty
  // rectangle is enough.
  float w = 0, h = 0;
  ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  const float fontScale = FontScale(font, scale);
  // The menus' limit 0 means every letter; the renderer's text command draws exactly maxChars.
  if (maxChars <= 0) maxChars = R_TEXT_ALL_CHARS;
  R_AddCmdDrawText(text, maxChars, font, x, y, fontScale * place->scaleVirtualToReal[0],
                   fontScale * place->scaleVirtualToReal[1], 0, color, style);
}

// Wraps the text and draws it line by line, reporting the covered area in textRect if given. With
// an empty text or no font it returns before writing textRect, so the caller must not count on it
// being set.
void UI_DrawWrappedText(const screen_placement_t *place, const char *text, rect_def_t *textRect, font_t *font, float x,
                        float y, float scale, const float *color, int style, int textAlign,
                        const rect_def_t *wrapRect) {
  if (!font || !text || !text[0]) return;
  const float fontScale = FontScale(font, scale);
  // The low two bits align horizontally and the next two vertically: 9 means centred (1) and in
  // the middle (8).
  const int horz = textAlign & 3, vert = textAlign & 12;
  const int lineHeight = UI_TextHeight(font, scale);
  float wrapWidth = wrapRect->w;
  const int textWidth = UI_TextWidth(text, 0, font, scale);
  // Repeats the breaking rules of the drawing loop below. The two must stay alike, or the width is
  // balanced for a different number of lines than is drawn.
  auto countLines = [&](float width) {
    int lines = 0;
    const char *p = text;
    while (*p) {
      const char *end = R_TextLineWrapPosition(p, 1024, TruncToIntClamped(width), font, fontScale);
      // Steps on at least one character, so a width too small for a single letter can't loop
      // forever.
      if (end <= p) end = p + 1;
      ++lines;
      p = end;
      while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    }
    return lines;
  };
  if (horz == 1 && textWidth > wrapRect->w && wrapRect->w > 0) {
    // Centred text gets lines of similar length and not a short last one. For text 500 wide in a
    // rectangle of 400 this gives 2 lines and a first try of 250, widened by 8 until the words
    // really fit in 2.
    const int n = TruncToIntClamped(std::ceil(static_cast<float>(textWidth) / wrapRect->w));
    float width = std::ceil(static_cast<float>(textWidth) / static_cast<float>(n));
    // A menu file's rectangle may be millions of units wide, and the steps of 8 towards it ran for
    // seconds on every paint. Without icons (whose extents may be negative) a wider line never
    // wraps into more lines, so the first step whose count reaches n is found by halving the
    // steps below 2^27; past them the steps go on as before.
    if (!HasIconEscape(text)) width = FirstBalancedWidth(width, wrapRect->w, n, countLines);
    while (width < wrapRect->w && countLines(width) != n) {
      // Past 2^27 a step of 8 no longer changes the float, and the same test would repeat forever:
      // the steps could only have ended at the rectangle's width.
      if (width + 8 == width) {
        width = wrapRect->w;
        break;
      }
      width += 8;
    }
    wrapWidth = width < wrapRect->w ? width : wrapRect->w;
  }
  float lineY = y;
  // Finds the first line's baseline. With a height of 100 and a line height of 24, top puts it at
  // y + 24, middle at y + 62 and bottom at y + 100. Without these bits y is the baseline itself.
  // Further lines run down from there.
  if (vert == 4) lineY += static_cast<float>(lineHeight);
  else if (vert == 8) lineY += (wrapRect->h + static_cast<float>(lineHeight)) / 2;
  else if (vert == 12) lineY += wrapRect->h;
  const float top = lineY - static_cast<float>(lineHeight);
  float widestX = x, maxWidth = 0;
  bool any = false;
  const char *p = text;
  char line[1025];
  while (*p) {
    const char *end = R_TextLineWrapPosition(p, 1024, TruncToIntClamped(wrapWidth), font, fontScale);
    if (end <= p) end = p + 1;
    size_t len = static_cast<size_t>(end - p);
    // Keeps a line and its terminator within the 1025 bytes of the buffer.
    if (len > 1024) len = 1024;
    memcpy(line, p, len);
    line[len] = 0;
    while (len && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = 0;
    const float lineWidth = static_cast<float>(UI_TextWidth(line, 0, font, scale));
    float lineX = x;
    if (horz == 1) lineX -= lineWidth / 2;
    else if (horz == 2) lineX -= lineWidth;
    UI_DrawText(place, line, 0, font, lineX, lineY, wrapRect->horzAlign, wrapRect->vertAlign, scale, color, style);
    // The reported rectangle starts where the widest line starts. The flag lets the first line
    // count even if its width is 0.
    if (!any || lineWidth > maxWidth) {
      widestX = lineX;
      maxWidth = lineWidth;
    }
    any = true;
    // Two units of space between lines, added in 64 bits because the line height may already be
    // the largest int.
    lineY += static_cast<float>(static_cast<int64_t>(lineHeight) + 2);
    p = end;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
  }
  if (textRect) {
    textRect->x = widestX;
    textRect->y = top;
    textRect->w = maxWidth;
    // Takes back the advance after the last line: two lines of height 24 from baseline 124 leave
    // lineY at 176 and top at 100, so h is 176 - 26 - 100 = 50.
    textRect->h = lineY - static_cast<float>(static_cast<int64_t>(lineHeight) + 2) - top;  // down to the last baseline
    textRect->horzAlign = wrapRect->horzAlign;
    textRect->vertAlign = wrapRect->vertAlign;
  }
}
