// Least form of the renderer's 2-D adders until the frame's command list carries them: each
// command is kept, in order, in a list that tests read, and draws nothing.
#include <cmath>
#include <cstring>

#include "database/database_public.h"
#include "gfx/gfx_public.h"

namespace {
// Stands in for the 2-D drawing calls by recording their arguments. The R_AddCmdDraw functions go
// through Append, which makes the entry and sets its kind, colour and material, and then fill in
// the fields of their own kind. Materials and fonts are recorded by name, and the one list is
// shared by all callers until R_ClearLeast2DCommands empties it.
std::vector<r_2d_command_t> g_commands;
// A long run keeps only the newer half once the list is full.
constexpr size_t COMMANDS_MAX = 16384;

r_2d_command_t &Append(r_2d_kind_t kind, const float *color, const material_t *material) {
  // At 16384 commands the oldest 8192 are erased, so the new one lands at index 8192. The rest
  // shift down, which makes earlier references into the list stale.
  if (g_commands.size() >= COMMANDS_MAX) g_commands.erase(g_commands.begin(), g_commands.begin() + COMMANDS_MAX / 2);
  r_2d_command_t &cmd = g_commands.emplace_back();
  cmd.kind = kind;
  if (material && material->name) cmd.material = material->name;
  static const float white[4] = {1, 1, 1, 1};
  // A null colour is recorded as opaque white, so a reader cannot tell the two apart.
  memcpy(cmd.color, color ? color : white, sizeof(cmd.color));
  return cmd;
}

void StretchPic(r_2d_kind_t kind, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                const float *color, const material_t *material) {
  r_2d_command_t &cmd = Append(kind, color, material);
  cmd.x = x;
  cmd.y = y;
  cmd.w = w;
  cmd.h = h;
  cmd.s0 = s0;
  cmd.t0 = t0;
  cmd.s1 = s1;
  cmd.t1 = t1;
}
}  // namespace

void R_AddCmdDrawStretchPic(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                            const float *color, material_t *material) {
  StretchPic(R_2D_STRETCH_PIC, x, y, w, h, s0, t0, s1, t1, color, material);
}

void R_AddCmdDrawStretchPicFlipST(float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                                  const float *color, material_t *material) {
  StretchPic(R_2D_STRETCH_PIC_FLIP_ST, x, y, w, h, s0, t0, s1, t1, color, material);
}

void R_AddCmdDrawStretchPicRotate(float x, float y, float w, float h, float angle, const float *color,
                                  material_t *material) {
  StretchPic(R_2D_STRETCH_PIC_ROTATE, x, y, w, h, 0, 0, 1, 1, color, material);
  // fmod keeps the sign of the angle, so a negative remainder is moved up one turn: 725 gives 5
  // and -90 gives 270.
  float a = std::fmod(angle, 360.0f);
  if (a < 0) a += 360.0f;
  g_commands.back().angle = a;
}

void R_AddCmdDrawQuadPic(const float verts[4][2], const float *color, material_t *material) {
  r_2d_command_t &cmd = Append(R_2D_QUAD_PIC, color, material);
  memcpy(cmd.quad, verts, sizeof(cmd.quad));
}

void R_AddCmdDrawText(const char *text, int maxChars, font_t *font, float x, float y, float xScale, float yScale,
                      const float *color, int style) {
  r_2d_command_t &cmd = Append(R_2D_TEXT, color, nullptr);
  cmd.text = text ? text : "";
  cmd.maxChars = maxChars;
  if (font && font->name) cmd.font = font->name;
  cmd.x = x;
  cmd.y = y;
  cmd.xScale = xScale;
  cmd.yScale = yScale;
  cmd.style = style;
}

// Returns the live list, not a copy, so later draw calls and the clear show through the reference.
const std::vector<r_2d_command_t> &R_Least2DCommands() { return g_commands; }
void R_ClearLeast2DCommands() { g_commands.clear(); }
