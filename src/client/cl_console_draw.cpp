// Drawing of the console: the output window with its version line, scroll bar and text, the
// message windows (minicon, error window, game message windows) with their slide and fade, the
// typewriter lines with their sound, and the chat prompt. Text is drawn straight from the rings.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

// The border is four strips, 2 units thick, laid over the fill inside the rectangle, so the box
// never grows beyond w by h. They take half the fill's brightness and its full alpha.
void Con_DrawBox(const float *color, float x, float y, float w, float h) {
  material_t *white = Con_WhiteMaterial();
  R_AddCmdDrawStretchPic(x, y, w, h, 0, 0, 1, 1, color, white);
  const float border[4] = {color[0] * 0.5f, color[1] * 0.5f, color[2] * 0.5f, color[3]};
  R_AddCmdDrawStretchPic(x, y, 2, h, 0, 0, 1, 1, border, white);
  R_AddCmdDrawStretchPic(x + w - 2, y, 2, h, 0, 0, 1, 1, border, white);
  R_AddCmdDrawStretchPic(x, y, w, 2, 0, 0, 1, 1, border, white);
  R_AddCmdDrawStretchPic(x, y + h - 2, w, 2, 0, 0, 1, 1, border, white);
}

// Null until the renderer has started, so callers that keep the result must allow for that.
material_t *Con_WhiteMaterial() { return cls.rendererStarted ? Material_Register("white", 3) : nullptr; }

namespace {
const float kWhite[4] = {1, 1, 1, 1};
constexpr int kNoScaleMode = 5;  // placement mode that keeps real pixels

// A missing dvar yields the fallback. A dvar that is not of the four-float type supplies only
// three components, and alpha becomes 1.
void DvarColor(const char *name, float *out, const float *fallback) {
  const dvar_t *dvar = Dvar_FindVar(name);
  if (!dvar) {
    memcpy(out, fallback, 4 * sizeof(float));
    return;
  }
  for (int i = 0; i < 4; ++i) out[i] = i < 3 || dvar->type == DVAR_TYPE_FLOAT_4 ? dvar->current.vector[i] : 1.0f;
}

// The message windows are hidden only if all four tests agree: the UI catches keys, the dvar does
// not let the HUD draw behind it, the player's pm_type is not 5 and no menu flag is set.
bool MenusHideWindows(int localClientNum) {
  if (!(clientUIActives[localClientNum].keyCatchers & KEYCATCH_UI)) return false;
  if (Dvar_GetBoolByName("cl_hudDrawsBehindUI")) return false;
  if (clients[localClientNum].snap.ps.pm_type == 5) return false;
  return !clientUIActives[localClientNum].menuFlags;
}

// Plays at most one sound per letter period, and only while letters are still appearing: 10
// letters at 50 ms each give 500 ms of sound.
void PlayTypewriterSound(int localClientNum, message_window_t *window, message_line_t *line, int now) {
  if (!Dvar_GetBoolByName("con_typewriterEnabledSounds")) return;
  const int speed = Dvar_GetIntByName("con_typewriterPrintSpeed");
  // Also protects the division by speed below.
  if (speed <= 0) return;
  // The server's time and the print speed may be any int: figured in 64 bits.
  const int64_t t = int64_t{now} - line->typingStartTime;
  const int64_t typing = int64_t{Con_LinePrintableLetters(window, line)} * speed;
  if (t < 0 || t > std::max<int64_t>(typing, Dvar_GetIntByName("con_typewriterDecayStartTime")) || t > typing) return;
  // Start of the letter period that now falls in. With a start of 1000, a speed of 50 and now at
  // 1130, it is 1000 + 50 * 2 = 1100. A last sound at 1060 lies before it, so one plays and 1130
  // is stored; a frame at 1140 still computes 1100 and stays silent.
  const int64_t period = line->typingStartTime + speed * (t / speed);
  if (line->lastTypingSoundTime < period) {
    SND_PlayLocalSoundAliasByName("typewriter", localClientNum, 0);
    line->lastTypingSoundTime = now;
  }
}

// Alignment is worked out in the caller's units, and only then does the placement turn position
// and scale into screen values. Colour and fade come next, and the line's flags choose the draw
// command. The caller must hold the console lock, since the text is read from the ring.
void DrawMessageLine(int localClientNum, message_window_t *window, message_line_t *line, float x, float y,
                     float lineHeight, int horzAlign, int vertAlign, int textAlign, font_t *font, const float *color,
                     int style, float alpha, int now) {
  // A typewriter line whose typing has yet to start stays undrawn, though the window still keeps
  // its row free.
  if ((line->flags & CON_MSG_TYPEWRITER) && line->typingStartTime > now) return;
  if (line->flags & CON_MSG_TYPEWRITER) {
    // Typewriter lines use the objective font when it is loaded, else the caller's. The swap must
    // precede the scale and width, which depend on the font.
    font_t *objective = uiAssets.objectiveFont;
    if (objective) font = objective;
  }
  if (!font || font->pixelHeight <= 0) return;
  // Fits the font to the row: a 24-pixel font in a line height of 12 gets a scale of 0.5.
  float scale = lineHeight / static_cast<float>(font->pixelHeight);
  const float width =
      static_cast<float>(R_TextWidthInRing(window->text, static_cast<unsigned>(window->textSize), static_cast<unsigned>(line->textBufPos), static_cast<unsigned>(line->textBufSize), font));
  // The low two bits place the text horizontally: 1 centres it on x, 2 ends it at x, and otherwise
  // it starts there. The measured width is in font pixels, hence the scale.
  if ((textAlign & 3) == 1) x -= width * scale * 0.5f;
  else if ((textAlign & 3) == 2) x -= width * scale;
  // Bit 4 lowers y by the full text height and bit 8 by half of it; with both set, bit 4 wins.
  if (textAlign & 4) y += static_cast<float>(font->pixelHeight) * scale;
  else if (textAlign & 8) y += static_cast<float>(font->pixelHeight) * scale * 0.5f;
  // The glyph scale goes in as the rectangle's size, so the placement converts it along with the
  // position.
  float w = scale, h = scale;
  ScreenPlace_ApplyRect(CL_ViewPlacement(), &x, &y, &w, &h, horzAlign, vertAlign);
  // A copy, because the caller's colour is const and may be null, which means white.
  float c[4];
  memcpy(c, color ? color : kWhite, sizeof(c));
  c[3] = std::max(0.0f, c[3] * alpha);
  if (line->flags & CON_MSG_TYPEWRITER) {
    const int speed = Dvar_GetIntByName("con_typewriterPrintSpeed");
    const int decayStart = Dvar_GetIntByName("con_typewriterDecayStartTime");
    const int decayDuration = Dvar_GetIntByName("con_typewriterDecayDuration");
    if (line->flags & CON_MSG_GLOW) {
      float base[4], glow[4];
      const dvar_t *baseDvar = Dvar_FindVar("con_typewriterColorBase");
      // Only red, green and blue come from the dvar; alpha is the faded one, so glowing lines fade
      // like the others.
      for (int i = 0; i < 3; ++i) base[i] = baseDvar ? baseDvar->current.vector[i] : 1.0f;
      base[3] = c[3];
      // When several flags are set, the first in this order decides: checkpoint, completed,
      // failed. With none of them, the updated colour is used.
      const char *glowName = (line->flags & CON_MSG_CHECKPOINT)  ? "con_typewriterColorGlowCheckpoint"
                             : (line->flags & CON_MSG_COMPLETED) ? "con_typewriterColorGlowCompleted"
                             : (line->flags & CON_MSG_FAILED)    ? "con_typewriterColorGlowFailed"
                                                                 : "con_typewriterColorGlowUpdated";
      DvarColor(glowName, glow, kWhite);
      R_AddCmdDrawConsoleTextEffects(window->text, window->textSize, line->textBufPos, line->textBufSize, font, x, y,
                                     w, h, base, style, glow, nullptr, nullptr, line->typingStartTime, speed,
                                     decayStart, decayDuration);
    } else {
      R_AddCmdDrawConsoleTextReveal(window->text, window->textSize, line->textBufPos, line->textBufSize, font, x, y,
                                    w, h, c, style, line->typingStartTime, speed, decayStart, decayDuration);
    }
    PlayTypewriterSound(localClientNum, window, line, now);
  } else if (line->flags & CON_MSG_ALTERNATE) {
    R_AddCmdDrawConsoleTextMenu(window->text, window->textSize, line->textBufPos, line->textBufSize, font, x, y, w,
                                h, c, style);
  } else {
    R_AddCmdDrawConsoleText(window->text, window->textSize, line->textBufPos, line->textBufSize, font, x, y, w, h, c,
                            style);
  }
}

// Multiplies two ramps taken from the message's start and end times. With a fade-out of 500 ms and
// 200 ms left, the first gives 0.4.
float LineAlpha(const message_window_t *window, const message_time_t &time, int now, bool slidesIn) {
  float alpha = 1;
  // The server's time may lie anywhere in the int range: the spans are figured in 64 bits.
  const int64_t left = int64_t{time.endTime} - now;
  if (window->fadeOutTime > 0 && left < window->fadeOutTime)
    alpha = static_cast<float>(left) / static_cast<float>(window->fadeOutTime);
  const int64_t age = int64_t{now} - time.startTime;
  int fadeIn = window->fadeInTime;
  int fadeStart = 0;
  // For windows whose lines slide in, the fade-in is held back so that it ends together with the
  // slide. With a scroll of 400 ms and a fade of 250 ms it starts at 150: at age 100 the line is
  // invisible, at age 200 its alpha is 50 / 250 = 0.2.
  if (slidesIn && window->fadeInTime < window->scrollTime) fadeStart = window->scrollTime - window->fadeInTime;
  if (age < fadeStart) return 0;
  if (fadeIn > 0 && age - fadeStart < fadeIn)
    alpha *= static_cast<float>(age - fadeStart) / static_cast<float>(fadeIn);
  // The fade-out ramp turns negative once the end time has passed, so the result is held at 0.
  return std::max(0.0f, alpha);
}

// Draws one window in three steps: expire old lines, work out how far the rows are displaced by a
// scroll in progress, then draw each line at its displaced row with its own alpha.
void DrawMessageWindow(int localClientNum, message_window_t *window, float x, float y, float lineHeight,
                       int horzAlign, int vertAlign, int textAlign, font_t *font, const float *color, int style,
                       int layout) {
  // Leaves before the expiry call, so a window hidden by menus does not drop its old lines here.
  if (MenusHideWindows(localClientNum)) return;
  // Held to the end of the drawing, because both the line table and the text ring are read
  // throughout.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  const int now = Con_Time(localClientNum);
  // Must precede the count, since expiring lines changes activeLines and firstLine.
  Con_ExpireLines(window, now);
  const int count = window->activeLines;
  if (!count) return;
  // Layouts 1 and 2 put the newest line next to y, growing upwards and downwards in turn. Layouts
  // 0 and 3 keep the oldest line on top, with 0 starting at y and 3 ending there.
  const bool newestFirst = layout == 1 || layout == 2;
  float shift = 0;
  if (!newestFirst) {
    const message_time_t &oldest = window->times[window->lines[window->firstLine].messageIndex];
    // During the oldest line's last scrollTime milliseconds the shift grows from 0 to one row.
    // With a scroll of 200, 50 ms left and a line height of 12, it is 150 / 200 * 12 = 9. In
    // layout 0 the rows have thus moved up by one when the line is removed, and nothing jumps.
    if (window->scrollTime > 0 && int64_t{oldest.endTime} - now < window->scrollTime)
      shift = std::round(static_cast<float>(int64_t{now} + window->scrollTime - oldest.endTime) /
                         static_cast<float>(window->scrollTime) * lineHeight);
  } else if (window->scrollTime > 0) {
    // Neighbouring lines of one message share its index, so each message adds to the shift once.
    // Indexes subscript the times array, so -1 matches none of them.
    int previous = -1;
    for (int i = 0; i < count; ++i) {
      const message_line_t &line = window->lines[(window->firstLine + i) % window->lineCapacity];
      if (line.messageIndex == previous) continue;
      previous = line.messageIndex;
      const int64_t age = int64_t{now} - window->times[line.messageIndex].startTime;
      // A new message starts one row off its place and slides in: at age 50 of 200 with a line
      // height of 12 it adds 0.75 * 12 = 9. Messages arriving close together add up. The clamp
      // limits a message whose start time is still ahead to one row.
      if (age < window->scrollTime)
        shift += std::round(
            std::clamp(1.0f - static_cast<float>(age) / static_cast<float>(window->scrollTime), 0.0f, 1.0f) *
            lineHeight);
    }
  }
  for (int i = 0; i < count; ++i) {
    const int ring = newestFirst ? count - 1 - i : i;
    // The line table is a ring: with firstLine 6 and a capacity of 8, the fourth line (ring 3) is
    // entry 1.
    message_line_t &line = window->lines[(window->firstLine + ring) % window->lineCapacity];
    float lineY;
    if (layout == 0) lineY = y + static_cast<float>(i) * lineHeight - shift;
    else if (layout == 3) lineY = y - static_cast<float>(count - i) * lineHeight + shift;
    else if (layout == 2) lineY = y + static_cast<float>(i) * lineHeight - shift;
    else lineY = y - static_cast<float>(i + 1) * lineHeight + shift;
    // Only the newest-first layouts slide new lines in, so only they delay the fade-in.
    const float alpha = LineAlpha(window, window->times[line.messageIndex], now, newestFirst);
    DrawMessageLine(localClientNum, window, &line, x, lineY, lineHeight, horzAlign, vertAlign, textAlign, font, color,
                    style, alpha, now);
  }
}

// A text scale of 1 stands for 48 units, so 12 / 48 matches the line height of 12 that the minicon
// and the error window pass.
font_t *FixedWindowFont() {
  const screen_placement_t *place = CL_ViewPlacement();
  return UI_PickFont(place, 0, 12.0f / 48.0f);
}


// Reads the console window's ring without locking, so it must be called with the console lock
// held, as Con_DrawConsole does.
void DrawOutputWindow() {
  const float left = con.screenMin[0], top = con.screenMin[1] + 32;
  const float width = con.screenMax[0] - left, height = con.screenMax[1] - top;
  static const float outputDefault[4] = {0.35f, 0.35f, 0.3f, 0.75f};
  float color[4];
  DvarColor("con_outputWindowColor", color, outputDefault);
  Con_DrawBox(color, left, top, width, height);
  const float x = left + 6, y = top + 6, w = width - 12, h = height - 12;
  // The version line: the program's own version text.
  char version[256];
  snprintf(version, sizeof(version), "Build %s", Dvar_GetStringByName("version"));
  static const float kYellow[4] = {1, 1, 0, 1};
  if (con_font) R_AddCmdDrawText(version, R_TEXT_ALL_CHARS, con_font, x, y + h - 16 + con.fontHeight, 1, 1, 0, kYellow, 0);
  // Leaves 16 units for the version line and a gap of 4 above it.
  const float textHeight = h - 16 - 4;
  // The scroll bar at the right edge.
  static const float barDefault[4] = {1, 1, 0.95f, 0.6f}, sliderDefault[4] = {0.15f, 0.15f, 0.1f, 0.6f};
  float bar[4], slider[4];
  DvarColor("con_outputBarColor", bar, barDefault);
  DvarColor("con_outputSliderColor", slider, sliderDefault);
  material_t *white = Con_WhiteMaterial();
  R_AddCmdDrawStretchPic(x + w - 10, y, 10, textHeight, 0, 0, 1, 1, bar, white);
  const int active = con.consoleWindow.activeLines, visible = con.visibleLineCount;
  // displayLineOffset is the index just past the last line on show. With 100 lines, 20 visible and
  // an offset of 60, the fraction is (60 - 20) / 80 = 0.5, so the slider sits halfway; an offset
  // of 100 puts it at the bottom.
  if (active > visible && visible >= 0) {
    const float fraction =
        std::clamp(static_cast<float>(con.displayLineOffset - visible) / static_cast<float>(active - visible), 0.0f, 1.0f);
    const float sliderHeight =
        std::max(10.0f, std::ceil(static_cast<float>(visible) / static_cast<float>(active - visible) * textHeight));
    R_AddCmdDrawStretchPic(x + w - 10, y + (textHeight - sliderHeight) * fraction, 10, sliderHeight, 0, 0, 1, 1,
                           slider, white);
  } else {
    // When all lines fit, the slider covers the whole bar.
    R_AddCmdDrawStretchPic(x + w - 10, y, 10, textHeight, 0, 0, 1, 1, slider, white);
  }
  // Without a usable font, the box and the scroll bar are still drawn, but no lines.
  if (!con_font || con.fontHeight <= 0) return;
  const int first = std::max(0, con.displayLineOffset - visible);
  // With fewer lines than rows, the text is pushed to the bottom: 20 rows and an offset of 5 leave
  // 15 blank rows above.
  const int missing = std::max(0, visible - con.displayLineOffset);
  const message_window_t &window = con.consoleWindow;
  for (int i = first; i < con.displayLineOffset && i < active; ++i) {
    const message_line_t &line = window.lines[(window.firstLine + i) % window.lineCapacity];
    // The added 1 puts the first row's y one font height below the top edge, because text is drawn
    // upwards from its y.
    const float lineY = y + static_cast<float>(missing + i - first + 1) * static_cast<float>(con.fontHeight);
    R_AddCmdDrawConsoleText(window.text, window.textSize, line.textBufPos, line.textBufSize, con_font, x, lineY, 1, 1,
                            kWhite, 0);
  }
}
}  // namespace

void Con_DrawConsole(int localClientNum) {
  // Printing threads write the rings: the drawing reads them under the same lock.
  CriticalSectionGuard guard(CRITSECT_CONSOLE);
  if (!con.initialized) Con_InitOnce();
  // Runs before the test for an open console, so a pending line is committed even in frames where
  // the console is closed.
  Con_CommitPendingLine();
  if (localClientNum != 0 || !(clientUIActives[localClientNum].keyCatchers & 1)) {
    // Closing the console also drops the output window, which stays hidden until the flag is set
    // again.
    con.outputVisible = false;
    return;
  }
  if (con.outputVisible) DrawOutputWindow();
  Con_DrawInput(localClientNum);
}

void Con_DrawMiniConsole(int localClientNum) {
  if (localClientNum != 0 || !con.initialized) return;
  message_window_t &minicon = con_localWindows[localClientNum].miniconWindow;
  const int lines = Dvar_GetIntByName("con_miniconlines");
  // A setting of 0 is stored as a capacity of 1, so the two would differ in each frame; an empty
  // one-line window therefore counts as matching 0.
  if (lines != minicon.lineCapacity && !(lines == 0 && minicon.lineCapacity == 1 && !minicon.activeLines)) {
    CriticalSectionGuard guard(CRITSECT_CONSOLE);
    // The window takes the new size empty.
    minicon.lineCapacity = std::clamp(lines, 1, CON_MINICON_LINES_MAX);
    // The positions must be reset along with the capacity, because an old firstLine could lie
    // beyond the new size.
    minicon.textPos = minicon.firstLine = minicon.activeLines = minicon.messageIndex = 0;
  }
  // Comes after the resize, so that setting the dvar to 0 also empties the window.
  if (lines <= 0) return;
  DrawMessageWindow(localClientNum, &minicon, 2, 4, 12, 1, 1, 4, FixedWindowFont(), kWhite, 0, 0);
}

// Uses layout 0 like the minicon: oldest line on top, the rest moving up as it expires.
void Con_DrawErrors(int localClientNum) {
  if (localClientNum != 0 || !con.initialized) return;
  DrawMessageWindow(localClientNum, &con_localWindows[localClientNum].errorWindow, 2, 300, 12, 1, 1, 4,
                    FixedWindowFont(), kWhite, 0, 0);
}

void Con_DrawGameMessageWindow(int windowIndex, int localClientNum, float x, float y, int horzAlign, int vertAlign,
                               float textScale, const float *color, int textStyle, int textAlignMode, int mode) {
  if (localClientNum != 0 || windowIndex < 0 || windowIndex >= CON_GAME_WINDOWS || !con.initialized) return;
  // While the game is paused, these windows are neither drawn nor expired from here.
  if (cl_paused && cl_paused->current.integer) return;
  // Rounded to a whole unit so that rows are evenly spaced: a text scale of 0.26 gives 12.48,
  // hence 12.
  const float lineHeight = std::round(textScale * 48.0f);
  font_t *font = UI_PickFont(CL_ViewPlacement(), textStyle == 4 ? 4 : 0, textScale);
  DrawMessageWindow(localClientNum, &con_localWindows[localClientNum].gameMsgWindows[windowIndex], x, y, lineHeight,
                    horzAlign, vertAlign, textAlignMode, font, color, textStyle, mode);
}

// Draws the translated prompt, then the input field directly to its right.
void Con_DrawSay(int localClientNum, float x, float y) {
  if (localClientNum != 0 || !(clientUIActives[localClientNum].keyCatchers & 0x20)) return;
  chat_field_t &chat = chatField[localClientNum];
  const float scale = chat.field.charHeight / 48.0f;
  font_t *font = UI_PickFont(CL_FullScreenPlacement(), 0, scale);
  char prompt[256];
  snprintf(prompt, sizeof(prompt), "%s: ", Loc_TranslateExeString(chat.teamChat ? "EXE_SAYTEAM" : "EXE_SAY"));
  float promptWidth = 0;
  // Without a usable font the prompt is left out, its width stays 0 and the field starts at x.
  if (font && font->pixelHeight > 0) {
    // Brings the chosen font to the field's character height: a height of 16 with a 32-pixel font
    // gives 0.5. The same factor turns the measured prompt width into the field's offset.
    const float fontScale = scale * 48.0f / static_cast<float>(font->pixelHeight);
    // The prompt stays at the given point, unscaled.
    CL_DrawTextAlignedRaw(CL_FullScreenPlacement(), prompt, R_TEXT_ALL_CHARS, font, x, y, fontScale, fontScale,
                          kNoScaleMode, kNoScaleMode, kWhite, 0);
    promptWidth = static_cast<float>(R_TextWidth(prompt, 0, font)) * fontScale;
  }
  Field_Draw(&chat.field, localClientNum, x + promptWidth, y, 0, 0, kWhite);
}
