// The 2-D call log: while on, each 2-D adder's call is kept, in order, as the caller gave it
// (colours as floats, materials and fonts by name), before the command list codes it. Tests of the
// menus and the HUD compare whole sequences through it.
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "gfx/r_2d_log.h"

namespace {
// Nothing in the logging functions tests this flag: they append whatever its value, so a caller
// that wants logging to depend on it checks R_2DCallLogOn first.
bool g_on;
std::vector<r_2d_command_t> g_commands;
// A long run keeps only the newer half once the list is full.
constexpr size_t COMMANDS_MAX = 16384;

// The returned reference points into g_commands, so it holds only until the next append or clear,
// either of which may move or destroy the entry.
r_2d_command_t &Append(r_2d_kind_t kind, const float *color, const material_t *material) {
  // At 16384 entries the oldest 8192 go and the new one becomes the 8193rd, so an index into the
  // log does not stay valid across appends.
  if (g_commands.size() >= COMMANDS_MAX) g_commands.erase(g_commands.begin(), g_commands.begin() + COMMANDS_MAX / 2);
  r_2d_command_t &cmd = g_commands.emplace_back();
  cmd.kind = kind;
  if (material && material->name) cmd.material = material->name;
  static const float white[4] = {1, 1, 1, 1};
  // A null colour is logged as opaque white, so it compares equal to an explicit 1, 1, 1, 1.
  memcpy(cmd.color, color ? color : white, sizeof(cmd.color));
  return cmd;
}
}  // namespace

bool R_2DCallLogOn() { return g_on; }

void R_Log2DPic(r_2d_kind_t kind, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                float angle, const float *color, const material_t *material) {
  r_2d_command_t &cmd = Append(kind, color, material);
  cmd.x = x;
  cmd.y = y;
  cmd.w = w;
  cmd.h = h;
  cmd.s0 = s0;
  cmd.t0 = t0;
  cmd.s1 = s1;
  cmd.t1 = t1;
  if (kind == R_2D_STRETCH_PIC_ROTATE) {
    // fmod keeps the sign of its input, so negative results are lifted into the 0 to 360 range:
    // 725 gives 5, and -90 gives 270.
    const float a = std::fmod(angle, 360.0f);
    cmd.angle = a < 0 ? a + 360.0f : a;
  }
}

void R_Log2DScreen(r_2d_kind_t kind, int slot, int timeMs, float white, float shot, float s, float t, float ds,
                   float dt) {
  r_2d_command_t &cmd = Append(kind, nullptr, nullptr);
  cmd.slot = slot;
  cmd.timeMs = timeMs;
  cmd.white = white;
  cmd.shot = shot;
  cmd.s0 = s;
  cmd.t0 = t;
  // The call gives an extent but the log keeps the end coordinate, as for pics: s 0.25 with ds 0.5
  // is stored as s1 0.75.
  cmd.s1 = s + ds;
  cmd.t1 = t + dt;
}

void R_Log2DQuad(const float verts[4][2], const float *color, const material_t *material) {
  r_2d_command_t &cmd = Append(R_2D_QUAD_PIC, color, material);
  memcpy(cmd.quad, verts, sizeof(cmd.quad));
}

static r_2d_command_t &AppendText(r_2d_kind_t kind, int maxChars, const font_t *font, float x, float y, float xScale,
                                  float yScale, const float *color, int style) {
  r_2d_command_t &cmd = Append(kind, color, nullptr);
  cmd.maxChars = maxChars;
  if (font && font->name) cmd.font = font->name;
  cmd.x = x;
  cmd.y = y;
  cmd.xScale = xScale;
  cmd.yScale = yScale;
  cmd.style = style;
  return cmd;
}

void R_Log2DText(const char *text, int maxChars, const font_t *font, float x, float y, float xScale, float yScale,
                 float rotation, const float *color, int style) {
  r_2d_command_t &cmd = AppendText(R_2D_TEXT, maxChars, font, x, y, xScale, yScale, color, style);
  cmd.text = text ? text : "";
  // Kept exactly as given, not wrapped as a rotated pic's angle is.
  cmd.angle = rotation;
}

void R_Log2DTextEffects(int fxBirthTime, int fxLetterTime, int fxDecayStartTime, int fxDecayDuration) {
  // The effects belong to the text logged just before. If another kind of command came in between,
  // or the log was cleared, they are dropped.
  if (g_commands.empty() || g_commands.back().kind != R_2D_TEXT) return;
  r_2d_command_t &cmd = g_commands.back();
  cmd.fxBirthTime = fxBirthTime;
  cmd.fxLetterTime = fxLetterTime;
  cmd.fxDecayStartTime = fxDecayStartTime;
  cmd.fxDecayDuration = fxDecayDuration;
}

void R_Log2DCursor(int cursorPos, char cursorChar) {
  // Follows the same last-entry rule as the effects. Neither call appends, so both can amend one
  // text, in either order.
  if (g_commands.empty() || g_commands.back().kind != R_2D_TEXT) return;
  g_commands.back().cursorPos = cursorPos;
  g_commands.back().cursorChar = cursorChar;
}

void R_Log2DConsoleText(const char *pool, int poolSize, int first, int count, const font_t *font, float x, float y,
                        float xScale, float yScale, const float *color, int style, r_2d_console_text_t kind,
                        const float *glowColor, int fxBirthTime, int fxLetterTime, int fxDecayStartTime,
                        int fxDecayDuration) {
  r_2d_command_t &cmd = AppendText(R_2D_CONSOLE_TEXT, count, font, x, y, xScale, yScale, color, style);
  if (pool && poolSize > 0 && count > 0) {
    // Stopping at poolSize keeps a count larger than the ring from reading the same characters
    // twice.
    for (int i = 0; i < count && i < poolSize; ++i) {
      // The double modulo wraps both ends: with poolSize 8, first 6 and count 4 read slots 6, 7,
      // 0, 1, and first -1 starts at slot 7.
      const char c = pool[((first + i) % poolSize + poolSize) % poolSize];
      if (!c) break;
      cmd.text += c;
    }
  }
  // The ring values stay as passed, so ringLength can exceed the length of the text when a zero
  // character ended the copy early.
  cmd.ringSize = poolSize;
  cmd.ringStart = first;
  cmd.ringLength = count;
  cmd.consoleKind = kind;
  if (glowColor) memcpy(cmd.glowColor, glowColor, sizeof(cmd.glowColor));
  cmd.fxBirthTime = fxBirthTime;
  cmd.fxLetterTime = fxLetterTime;
  cmd.fxDecayStartTime = fxDecayStartTime;
  cmd.fxDecayDuration = fxDecayDuration;
}

// Switching either way empties the log, so read the commands before turning it off.
void R_Set2DCallLog(bool on) {
  g_on = on;
  g_commands.clear();
}
// This is the live list, not a snapshot: copy it to keep a sequence past further logging or a
// clear.
const std::vector<r_2d_command_t> &R_2DCallLog() { return g_commands; }
void R_Clear2DCallLog() { g_commands.clear(); }
