// The client's screen placements: the virtual 640 by 480 screen over the window, its middle 4:3
// sub-screen and the viewable area, the alignment modes, the aligned picture draws; and what the
// menus read of the client (the per-local-client key-catcher record).
#include "client/client.h"
#include "gfx/gfx_public.h"
#include "ui/ui_public.h"

namespace {
screen_placement_t g_localPlacement;
screen_placement_t g_fullPlacement;
bool g_placementsSet;

void EnsurePlacements() {
  if (g_placementsSet) return;
  ScreenPlace_SetupView(640, 480);  // until a view size is given
}

// One axis of a rectangle by an alignment mode (the x or y components of the placement's fields).
void ApplyAxis(const screen_placement_t *p, int axis, float *pos, float *size, int align) {
  const float scale = p->scaleVirtualToReal[axis];
  switch (align) {
    case 1:  // left (top)
      *pos = *pos * scale + p->realViewableMin[axis];
      *size *= scale;
      break;
    case 2:  // centre (middle)
      *pos = *pos * scale + p->realViewportSize[axis] * 0.5f;
      *size *= scale;
      break;
    case 3:  // right (bottom)
      *pos = *pos * scale + p->realViewableMax[axis];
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
    case 7:  // centre of the viewable area
      *pos = (p->realViewableMin[axis] + p->realViewableMax[axis]) * 0.5f + *pos * scale;
      *size *= scale;
      break;
    default:  // 0 and unknown modes: the sub-screen's left (top)
      *pos = *pos * scale + (axis == 0 ? p->subScreenLeft : 0.0f);
      *size *= scale;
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
  ScreenPlace_Setup(&g_localPlacement, 0, 0, static_cast<float>(width), static_cast<float>(height), width, height);
  ScreenPlace_Setup(&g_fullPlacement, 0, 0, static_cast<float>(width), static_cast<float>(height), width, height);
  g_placementsSet = true;
}

void ScreenPlace_Setup(screen_placement_t *p, float x, float y, float width, float height, int windowWidth,
                       int windowHeight, float pixelAspect) {
  *p = {};
  p->realViewportSize[0] = width;
  p->realViewportSize[1] = height;
  const float fourByThree = height * 4.0f / 3.0f / (pixelAspect > 0.0f ? pixelAspect : 1.0f);
  const float subWidth = width < fourByThree ? width : fourByThree;
  const float left = x > 0.0f ? x : 0.0f, top = y > 0.0f ? y : 0.0f;
  const float right = static_cast<float>(windowWidth) < x + width ? static_cast<float>(windowWidth) : x + width;
  const float bottom = static_cast<float>(windowHeight) < y + height ? static_cast<float>(windowHeight) : y + height;
  p->realViewableMin[0] = left - x;
  p->realViewableMin[1] = top - y;
  p->realViewableMax[0] = right - x;
  p->realViewableMax[1] = bottom - y;
  p->scaleVirtualToReal[0] = subWidth / 640.0f;
  p->scaleVirtualToReal[1] = height / 480.0f;
  p->scaleVirtualToFull[0] = width / 640.0f;
  p->scaleVirtualToFull[1] = height / 480.0f;
  p->scaleRealToVirtual[0] = 640.0f / subWidth;
  p->scaleRealToVirtual[1] = 480.0f / height;
  for (int axis = 0; axis < 2; ++axis) {
    p->virtualViewableMin[axis] = p->realViewableMin[axis] * p->scaleRealToVirtual[axis];
    p->virtualViewableMax[axis] = p->realViewableMax[axis] * p->scaleRealToVirtual[axis];
  }
  p->subScreenLeft = (width - subWidth) * 0.5f;
}

float ScreenPlace_ApplyX(const screen_placement_t *place, int mode, float x) {
  float size = 0.0f;
  ApplyAxis(place, 0, &x, &size, mode + 1);
  return x;
}

float ScreenPlace_ApplyY(const screen_placement_t *place, int mode, float y) {
  float size = 0.0f;
  ApplyAxis(place, 1, &y, &size, mode + 1);
  return y;
}

const screen_placement_t *CL_ViewPlacement() { return LocalPlacement(0); }
const screen_placement_t *CL_FullScreenPlacement() { return FullPlacement(); }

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

void CL_AddKeyCatchers(int localClientNum, int bits) {
  if (client_ui_state_t *state = UiState(localClientNum)) state->keyCatchers |= bits;
}

void CL_MaskKeyCatchers(int localClientNum, int mask) {
  client_ui_state_t *state = UiState(localClientNum);
  if (!state) return;
  state->keyCatchers &= mask;
  if (!(state->keyCatchers & KEYCATCH_UI)) state->menuFlags = 0;
}

namespace {
// The placements and the key-catcher record from the start; the rest is filled when the UI starts.
ui_client_services_t PlacementServices() {
  ui_client_services_t services{};
  services.localPlacement = LocalPlacement;
  services.fullPlacement = FullPlacement;
  services.applyRect = ScreenPlace_ApplyRect;
  services.drawPicAligned = CL_DrawPicAligned;
  services.uiState = UiState;
  services.setMenuKeyCatcher = CL_SetMenuKeyCatcher;
  services.maskKeyCatchers = CL_MaskKeyCatchers;
  services.expectedHunkUsage = CL_GetExpectedHunkUsage;
  services.isDemoPlaying = IsDemoPlaying;
  return services;
}
}  // namespace

ui_client_services_t uiClient = PlacementServices();
