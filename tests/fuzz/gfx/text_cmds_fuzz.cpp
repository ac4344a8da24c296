// Texts and command runs from any bytes: the text adders and their layout, and the executor over
// an arbitrary run, on no device (the batch is laid out and flushed without drawing).
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>

#include "fixtures/gfx_text_fixture.h"
#include "gfx/r_cmds.h"

namespace {
material_t g_glyphs{}, g_glow{};
TestFont *g_font;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  if (!freopen("/dev/null", "w", stdout)) return 0;
  g_glyphs.name = "glyphs";
  g_glow.name = "glow";
  g_font = new TestFont(&g_glyphs, &g_glow);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The first 16 bytes are settings and the text starts after them, so exactly 16 bytes means an
  // empty text. Several settings bytes are used twice, for instance 8 to 11 as both times and
  // colours.
  if (size < 16) return 0;
  uint32_t flags;
  int32_t maxChars, times[4];
  memcpy(&flags, data, 4);
  memcpy(&maxChars, data + 4, 4);
  // Signed bytes let times go negative: the range is -4736 to 4699.
  for (int i = 0; i < 4; ++i) times[i] = static_cast<int8_t>(data[8 + i]) * 37;
  const uint8_t mode = data[12], cursor = data[13];
  const std::string text(reinterpret_cast<const char *>(data + 16), size - 16);
  // Back-end state is global, so it is cleared to keep one input from affecting the next.
  backEnd = {};
  backEnd.renderTargetWidth = 640;
  backEnd.renderTargetHeight = 480;
  backEnd.time = data[14] * 11;
  RB_BeginSurface(nullptr, 4);
  R_RewindCmdList(R_CurrentCmdList());
  R_BeginFrame();
  if (mode & 0x80) {
    // The bytes as a command run of their own, ended by a marker.
    gfx_cmd_list_t *list = R_CurrentCmdList();
    const size_t room = static_cast<size_t>(R_CmdListCapacity() - GFX_CMD_RESERVE) - list->used;
    // The length is rounded down to a multiple of four, so 23 bytes become 20, and is then held to
    // the room left in front of the reserve.
    const size_t n = std::min(text.size() & ~size_t{3}, room);
    memcpy(list->base + list->used, text.data(), n);
    list->used += static_cast<int>(n);
  } else {
    const float color[4] = {data[8] / 255.0f, 1, 0.5f, data[9] / 255.0f};
    const float glow[4] = {1, 0, 0, data[10] / 255.0f};
    switch (mode % 5) {
      case 0:
        R_AddCmdDrawText(text.c_str(), maxChars, &g_font->font, 10, 20, 1, 1.5f, data[15], color, data[11]);
        break;
      case 1:
        R_AddCmdDrawTextWithCursor(text.c_str(), maxChars, &g_font->font, 10, 20, 2, 1, 0, color, data[11],
                                   static_cast<int8_t>(cursor), '_');
        break;
      case 2:
        R_AddCmdDrawMenuText(text.c_str(), &g_font->font, 0, 0, 1, 1, color, data[11], glow, data[15] & 1);
        break;
      case 3:
        // This adder takes a length instead of relying on a NUL, and the mask keeps the count
        // between 0 and 65535.
        R_AddCmdDrawConsoleText(text.data(), static_cast<int>(text.size()), cursor, maxChars & 0xFFFF, &g_font->font,
                                0, 0, 1, 1, color, data[11]);
        break;
      default:
        R_AddCmdDrawTextWithEffects(text.c_str(), maxChars, &g_font->font, 5, 5, 1, 1, 45, color, data[11],
                                    &g_glyphs, &g_glow, times[0] | 1, times[1], times[2], times[3]);
        break;
    }
    // Any flags and effect times on the text just added.
    if (gfx_cmd_header_t *last = R_CurrentCmdList()->lastCmd) {
      auto *cmd = reinterpret_cast<gfx_cmd_draw_text_t *>(last);
      // Flipping, not assigning, keeps the flags the adder set wherever the input's bits are zero.
      cmd->renderFlags ^= flags;
      cmd->fxBirthTime = times[0];
      cmd->fxLetterTime = times[1];
      cmd->fxDecayStartTime = times[2];
      cmd->fxDecayDuration = times[3];
      // Cursor byte 255 becomes -1, so positions before the text are tried too.
      cmd->cursorPos = static_cast<int8_t>(cursor);
    }
  }
  R_EndFrame();
  // The list is fetched again after the frame ends, and endedUsed bounds both the executor and the
  // decoder that walks the same bytes afterwards.
  const gfx_cmd_list_t *list = R_LastEndedCmdList();
  RB_ExecuteRenderCommandsLoop(list->base, list->base + list->endedUsed);
  R_DecodeCommands(list->base, list->endedUsed);
  return 0;
}
