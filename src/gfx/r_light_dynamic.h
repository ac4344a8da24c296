#pragma once
// Dynamic lights the client game and effects add each frame (at most 32), and the choice of those
// drawn this frame.
#include <cstdint>

#include "gfx/gfx_public.h"

constexpr int MAX_ADDED_DLIGHTS = 32;

struct gfx_dlight_t {
  uint8_t kind;         // 2 spot, 3 omni
  uint8_t castsShadows;  // spot lights: r_spotLightShadows when added
  uint16_t spot;        // spot lights: 1000
  float color[3];
  float dir[3];     // spot lights: the negated given direction
  float origin[3];  // spot lights: the cone's apex
  float radius;     // spot lights: the range from the apex
  float cosHalfFovOuter, cosHalfFovInner;
  int32_t flags;        // spot lights: 1
  int32_t cachedIndex;  // -1 when added
  const void *def;      // the default light definition
  float nearDistance;   // spot lights: the apex's distance behind the given origin
};

// The scene reset: no lights added.
void R_ClearDynamicLights();
int R_DynamicLightCount();
const gfx_dlight_t *R_DynamicLights();
// The definition every added light takes (null until light definitions load).
void R_SetDefaultDynamicLightDef(const void *def);

// The added lights kept this frame, at most r_dlightLimit: spot lights first, then by squared
// distance from the view over squared radius. Copies them into `out` and returns their count.
int R_SelectDynamicLights(const float viewOrigin[3], gfx_dlight_t out[MAX_ADDED_DLIGHTS]);
