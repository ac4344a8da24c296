// The lagometer: its rings of frame and snapshot samples and their drawing at the screen's
// lower right corner.
#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Keeps two rings of samples, one for frames and one for snapshots, and draws the newest 48 of
// each as one-unit columns, newest at the right. The two add functions write at counters that only
// grow, and writers and readers mask them with LAGOMETER_SAMPLES - 1, so the ring size must be a
// power of two. CG_DrawLagometer paints the background first and the samples over it.
lagometer_t lagometer;

namespace {
constexpr int DRAWN_SAMPLES = 48;
constexpr int ALIGN_LEFT = 1, ALIGN_RIGHT = 3;  // horizontal codes; top and bottom match them
const float kYellow[4] = {1, 1, 0, 1};
const float kBlue[4] = {0, 0, 1, 1};
const float kGreen[4] = {0, 1, 0, 1};
const float kRed[4] = {1, 0, 0, 1};
const float kWhite[4] = {1, 1, 1, 1};

void DrawFrameSamples(const screen_placement_t *place, material_t *white) {
  for (int a = 0; a < DRAWN_SAMPLES; ++a) {
    // The scale is 16 units for 300, so an offset of 150 gives a column of 8 and larger ones stop
    // at 16. Before the first sample the index is negative, and the mask turns it into a slot at
    // the ring's end.
    float v = static_cast<float>(lagometer.frameSamples[(lagometer.frameCount - 1 - a) & (LAGOMETER_SAMPLES - 1)]) *
              16.0f / 300.0f;
    const float x = static_cast<float>(-7 - a);
    if (v > 0.0f) {
      if (v > 16.0f) v = 16.0f;
      // Positive offsets rise from the line at -124; negative ones hang below it in blue.
      CL_DrawPicAligned(place, x, -124.0f - v, 1, v, ALIGN_RIGHT, ALIGN_RIGHT, 0, 0, 0, 0, kYellow, white);
    } else if (v < 0.0f) {
      v = -v;
      if (v > 16.0f) v = 16.0f;
      CL_DrawPicAligned(place, x, -124.0f, 1, v, ALIGN_RIGHT, ALIGN_RIGHT, 0, 0, 0, 0, kBlue, white);
    }
  }
}

// Straight to pixels against the right and bottom of the viewable area.
void DrawPixelColumn(const screen_placement_t *place, float x, float y, float height, const float *color,
                     material_t *white) {
  R_AddCmdDrawStretchPic(place->scaleVirtualToReal[0] * x + place->realViewableMax[0],
                         place->scaleVirtualToReal[1] * y + place->realViewableMax[1], place->scaleVirtualToReal[0],
                         place->scaleVirtualToReal[1] * height, 0, 0, 0, 0, color, white);
}

void DrawSnapshotSamples(const screen_placement_t *place, material_t *white) {
  for (int a = 0; a < DRAWN_SAMPLES; ++a) {
    const int slot = (lagometer.snapshotCount - 1 - a) & (LAGOMETER_SAMPLES - 1);
    const int sample = lagometer.snapshotSamples[slot];
    const float x = static_cast<float>(-7 - a);
    if (sample > 0) {
      // A ping of 450 gives 12 units, and 900 or more fills the 24. A sample of 0 draws no column.
      float v = static_cast<float>(sample) * 24.0f / 900.0f;
      if (v > 24.0f) v = 24.0f;
      DrawPixelColumn(place, x, -92.0f - v, v, (lagometer.snapshotFlags[slot] & 1) ? kYellow : kGreen, white);
    } else if (sample < 0) {
      // A dropped snapshot fills the whole band from -116 to -92.
      DrawPixelColumn(place, x, -116.0f, 24.0f, kRed, white);
    }
  }
}

void DrawSyncText(const screen_placement_t *place) {
  font_t *font = cg_hudStates[0].bigDevFont;
  if (!font) return;
  // Subtracting the text's width makes it end at 633, in line with the newest column. Only a
  // position is wanted, so the rectangle placed below has no size.
  float x = 633.0f - static_cast<float>(R_TextWidth("snc", 0, font)), y = 340.0f, w = 0.0f, h = 0.0f;
  ScreenPlace_ApplyRect(place, &x, &y, &w, &h, ALIGN_LEFT, ALIGN_LEFT);
  R_AddCmdDrawText("snc", R_TEXT_ALL_CHARS, font, x, y, place->scaleVirtualToReal[0], place->scaleVirtualToReal[1], 0,
                   kWhite, 0);
}
}  // namespace

void CG_AddLagometerSnapshotInfo(int ping, int flags) {
  // The slot is taken before the counter moves on, so the newest sample is at snapshotCount - 1,
  // where the drawing starts.
  const int slot = lagometer.snapshotCount++ & (LAGOMETER_SAMPLES - 1);
  lagometer.snapshotSamples[slot] = ping;
  // A dropped snapshot (ping -1) has no flags: the slot keeps the old ones.
  if (ping != -1) lagometer.snapshotFlags[slot] = flags;
}

void CG_AddLagometerFrameInfo(int offset) { lagometer.frameSamples[lagometer.frameCount++ & (LAGOMETER_SAMPLES - 1)] = offset; }

void CG_DrawLagometer(int localClientNum) {
  CG_HudRecordCall("CG_DrawLagometer", -1, nullptr);
  const cg_hud_state_t &hs = cg_hudStates[localClientNum];
  if (CG_HudDvarBool("cg_drawLagometer", false) && !hs.localServer) {
    const screen_placement_t *place = CL_ViewPlacement();
    UI_DrawPic(place, -55, -140, 48, 48, ALIGN_RIGHT, ALIGN_RIGHT, nullptr, R_MaterialForHandle(hs.lagometerMaterial));
    material_t *white = R_MaterialForHandle(hs.whiteMaterial);
    DrawFrameSamples(place, white);
    DrawSnapshotSamples(place, white);
    if (CG_HudDvarBool("cg_nopredict", false) || CG_HudDvarBool("g_synchronousClients", false)) DrawSyncText(place);
  }
  // Stands outside the test above, so the interruption notice does not depend on the lagometer
  // being shown.
  CG_DrawConnectionInterrupted(localClientNum);
}
