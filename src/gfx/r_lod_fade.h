#pragma once
// World surface distance levels: each group shows one of its levels by the view's distance and
// cross-fades between neighbouring levels instead of popping. The fade lives in one byte per
// world surface (255 shown, 0 hidden), read by the faded world-surface generator.
#include <cstdint>
#include <vector>

struct gfx_world_t;

struct gfx_world_fade_state_t {
  float fade;
  uint8_t currentLevel;
  uint8_t targetLevel;
  int group;
};

// At world load: every fade byte 255, every group at level 1 with the other levels hidden.
void R_InitWorldFade(const gfx_world_t *world);
void R_ShutdownWorldFade();
// Once per scene before the world surfaces: the scene time in seconds drives the fades.
void R_UpdateWorldFadeAt(const float *viewOrigin, float seconds);
// The scene driver's form: the scene record's time.
void R_UpdateWorldFade(const float *viewOrigin);
// Sets every surface of a level range's fade byte to the integer part of fade x 255.
void R_SetWorldFadeRange(uint32_t range, float fade);

// Null while the world has no groups.
const uint8_t *R_WorldFadeBytes();
const std::vector<gfx_world_fade_state_t> &R_WorldFadeStates();
// The target level of group `group` for a view at `viewOrigin`.
int R_WorldFadeTargetLevel(int group, const float *viewOrigin);
