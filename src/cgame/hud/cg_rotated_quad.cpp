// Rotated quads: corner points turned in virtual units and drawn as one quad picture.
#include "cgame/hud/cg_rotated_quad.h"

#include <cmath>

#include "client/client_public.h"
#include "gfx/gfx_public.h"

namespace {
// Turns four corner points about a centre and sends them to the renderer as one quad. The aligned
// and rectangle forms reduce their input step by step to CG_DrawRotatedQuadPoints, which gets its
// corners from CG_RotatedQuadCorners. CG_DrawVerticalStrip does not turn anything and builds its
// own corners.
constexpr float DEG_TO_RAD = 0.0174532924f;
}  // namespace

void CG_RotatedQuadCorners(const screen_placement_t *place, const float (*points)[2], float centerX, float centerY,
                           float angle, float (*out)[2]) {
  const float c = std::cos(angle * DEG_TO_RAD);
  const float s = std::sin(angle * DEG_TO_RAD);
  for (int i = 0; i < 4; ++i) {
    // Turning happens in virtual units. With 2 pixels per unit across and 1 down, the point (20,
    // 0) becomes (10, 0), turns by 90 degrees to (0, 10) and lands 10 pixels below the centre. The
    // centre is in pixels already and is added last.
    const float vx = points[i][0] * place->scaleRealToVirtual[0];
    const float vy = points[i][1] * place->scaleRealToVirtual[1];
    out[i][0] = (vx * c - vy * s) * place->scaleVirtualToReal[0] + centerX;
    out[i][1] = (vx * s + vy * c) * place->scaleVirtualToReal[1] + centerY;
  }
}

void CG_DrawRotatedQuadPoints(const screen_placement_t *place, const float (*points)[2], float centerX,
                              float centerY, float angle, const float *color, material_t *material) {
  float corners[4][2];
  CG_RotatedQuadCorners(place, points, centerX, centerY, angle, corners);
  R_AddCmdDrawQuadPic(corners, color, material);
}

void CG_DrawRotatedQuad(const screen_placement_t *place, float x, float y, float w, float h, float angle,
                        const float *color, material_t *material) {
  const float hw = w * 0.5f, hh = h * 0.5f;
  const float points[4][2] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
  CG_DrawRotatedQuadPoints(place, points, x + hw, y + hh, angle, color, material);
}

void CG_DrawRotatedPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                              int vertAlign, float angle, const float *color, material_t *material) {
  // Changes the four values in place from virtual units to pixels, which CG_DrawRotatedQuad
  // expects.
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  CG_DrawRotatedQuad(place, x, y, w, h, angle, color, material);
}

void CG_DrawVerticalStrip(const screen_placement_t *place, float x, float y, float h, int horzAlign, int vertAlign,
                          const float *color, material_t *material) {
  float w = 2.0f;
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, horzAlign, vertAlign);
  // The order starts at the top right and goes down first; this is what lays the texture's first
  // axis along the strip.
  const float corners[4][2] = {{x + w * 0.5f, y}, {x + w * 0.5f, y + h}, {x - w * 0.5f, y + h}, {x - w * 0.5f, y}};
  R_AddCmdDrawQuadPic(corners, color, material);
}
