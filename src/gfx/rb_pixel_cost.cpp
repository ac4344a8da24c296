// The pixel-cost colour key, printed when the pixel-cost display is switched off.
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

namespace {
struct pixel_cost_key_t {
  uint8_t cost;  // 1/64 units of the pixel-cost scale
  const char *color;
};
const pixel_cost_key_t kKey[6] = {{0, "black"}, {40, "green"}, {56, "yellow"}, {72, "orange"}, {128, "red"}, {255, "white"}};
}  // namespace

void R_PixelCostPrintKey() {
  Com_Printf(CON_CHANNEL_GFX, "\n---- PIXEL COST KEY ----\n");
  for (const pixel_cost_key_t &row : kKey)
    Com_Printf(CON_CHANNEL_GFX, "  %3.0f%%: %s\n", row.cost * 1.5625f, row.color);
  Com_Printf(CON_CHANNEL_GFX, "----------------------\n\n");
}
