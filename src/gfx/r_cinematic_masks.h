#pragma once
// Rectangles of some loading videos hidden while mature content is off: a fixed table of timed
// rectangles in a 1280 x 720 frame, two active slots, and the code constants made from them.
#include <cstdint>

constexpr int CINEMATIC_MASK_ENTRIES = 10;
constexpr int CINEMATIC_MASK_SLOTS = 2;
constexpr int CINEMATIC_MASK_NAME = 32;

struct cinematic_mask_t {
  char name[CINEMATIC_MASK_NAME];
  float x, y, w, h;
  uint32_t startMs, endMs;
  bool active;
};

struct cinematic_masks_t {
  cinematic_mask_t table[CINEMATIC_MASK_ENTRIES];
  int slots[CINEMATIC_MASK_SLOTS];  // table index, -1 when free
};

// The fixed table with no slot in use.
void R_Cinematic_InitMasks(cinematic_masks_t *masks);
// Frees both slots and makes every entry inactive (a new video).
void R_Cinematic_ClearMasks(cinematic_masks_t *masks);
// Entries of `video` whose time span holds `timeMs` take free slots; slots past their end are freed.
void R_Cinematic_UpdateMasks(cinematic_masks_t *masks, const char *video, uint64_t timeMs);
// The two code constants: each slot's rectangle as (x0, y0, x1, y1) in 0..1 when mature content is
// off (`matureKnown` and not `mature`), else zeros.
void R_Cinematic_MaskConstants(const cinematic_masks_t *masks, bool matureKnown, bool mature, float out[2][4]);
// The same with the client's "cg_mature" setting.
void R_Cinematic_SetMaskConstants(const cinematic_masks_t *masks, float out[2][4]);
