// Least form of the client's screen placement and of what the menus read of the client, until the
// client's screen work lands: placements over the view size (no safe-area margins, one sub-screen),
// the aligned picture draws, and the per-local-client key-catcher record.
#include "client/client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {
screen_placement_t g_localPlacement;
screen_placement_t g_fullPlacement;
bool g_placementsSet;

void SetupPlacement(screen_placement_t &p, float width, float height) {
  p = {};
  p.realViewportSize[0] = width;
  p.realViewportSize[1] = height;
  p.scaleVirtualToReal[0] = p.scaleVirtualToFull[0] = width / 640.0f;
  p.scaleVirtualToReal[1] = p.scaleVirtualToFull[1] = height / 480.0f;
  p.scaleRealToVirtual[0] = 640.0f / width;
  p.scaleRealToVirtual[1] = 480.0f / height;
  p.virtualViewableMax[0] = 640;
  p.virtualViewableMax[1] = 480;
  p.realViewableMax[0] = width;
  p.realViewableMax[1] = height;
}

void EnsurePlacements() {
  if (g_placementsSet) return;
  ScreenPlace_SetupView(640, 480);  // until a view size is given
}

// One axis: the position and size in pixels for an alignment code.
void ApplyAxis(const screen_placement_t *p, int axis, float *pos, float *size, int align) {
  const float scale = p->scaleVirtualToReal[axis];
  switch (align) {
    case 0:  // left (top) of the sub-screen
      *pos = p->subScreenLeft * (axis == 0) + *pos * scale;
      *size *= scale;
      break;
    case 1:  // left (top) of the safe area
      *pos = p->realViewableMin[axis] + *pos * scale;
      *size *= scale;
      break;
    case 2:  // centre
      *pos = p->realViewportSize[axis] * 0.5f + *pos * scale;
      *size *= scale;
      break;
    case 3:  // right (bottom) of the safe area
      *pos = p->realViewableMax[axis] + *pos * scale;
      *size *= scale;
      break;
    case 4:  // full screen
      *pos *= p->scaleVirtualToFull[axis];
      *size *= p->scaleVirtualToFull[axis];
      break;
    case 5:  // no scaling
      break;
    case 6:  // pixels to virtual units
      *pos *= p->scaleRealToVirtual[axis];
      *size *= p->scaleRealToVirtual[axis];
      break;
    case 7:  // centre of the safe area
      *pos = (p->realViewableMin[axis] + p->realViewableMax[axis]) * 0.5f + *pos * scale;
      *size *= scale;
      break;
    default:
      break;
  }
}

const screen_placement_t *LocalPlacement(int) {
  EnsurePlacements();
  return &g_localPlacement;
}
const screen_placement_t *FullPlacement() {
  EnsurePlacements();
  return &g_fullPlacement;
}
client_ui_state_t *UiState(int localClientNum) { return localClientNum == 0 ? &clientUIActives[0] : nullptr; }
bool IsDemoPlaying() { return clientConnections[0].demoplaying != 0; }
}  // namespace

void ScreenPlace_SetupView(int width, int height) {
  // A view without pixels (a window being made or minimised) keeps the virtual size.
  if (width <= 0 || height <= 0) {
    width = 640;
    height = 480;
  }
  SetupPlacement(g_localPlacement, static_cast<float>(width), static_cast<float>(height));
  SetupPlacement(g_fullPlacement, static_cast<float>(width), static_cast<float>(height));
  g_placementsSet = true;
}

void ScreenPlace_ApplyRect(const screen_placement_t *place, float *x, float *y, float *w, float *h, int horzAlign,
                           int vertAlign) {
  ApplyAxis(place, 0, x, w, horzAlign);
  ApplyAxis(place, 1, y, h, vertAlign);
}

void CL_DrawPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, float s0, float t0, float s1, float t1, const float *color,
                       material_t *material) {
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  R_AddCmdDrawStretchPic(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CL_DrawPicFlipSTAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                             int vertAlign, float s0, float t0, float s1, float t1, const float *color,
                             material_t *material) {
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  R_AddCmdDrawStretchPicFlipST(x, y, w, h, s0, t0, s1, t1, color, material);
}

void CL_DrawRotatedPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                              int vertAlign, float angle, const float *color, material_t *material) {
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  R_AddCmdDrawStretchPicRotate(x, y, w, h, angle, color, material);
}

// The menu bit joins the console bit; masking the menu bit away also ends the menus' capture of
// the keys.
void CL_SetMenuKeyCatcher(int localClientNum) {
  if (client_ui_state_t *state = UiState(localClientNum)) state->keyCatchers = (state->keyCatchers & 0x1) | KEYCATCH_UI;
}

void CL_MaskKeyCatchers(int localClientNum, int mask) {
  client_ui_state_t *state = UiState(localClientNum);
  if (!state) return;
  state->keyCatchers &= mask;
  if (!(state->keyCatchers & KEYCATCH_UI)) state->menuFlags = 0;
}

ui_client_services_t uiClient = {
    LocalPlacement, FullPlacement,        ScreenPlace_ApplyRect, CL_DrawPicAligned,
    UiState,        CL_SetMenuKeyCatcher, CL_MaskKeyCatchers,    nullptr,
    CL_GetExpectedHunkUsage, IsDemoPlaying,
};
