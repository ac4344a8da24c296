#pragma once
// The outdoor height image: for each of 512 x 512 columns over the outdoor bounds, the height of
// the highest solid surface, scaled into 0..255 across the bounds' height range.
#include <cstdint>

constexpr int OUTDOOR_IMAGE_SIZE = 512;
constexpr int OUTDOOR_HEIGHT_LEVELS = 256;
constexpr int OUTDOOR_TRACE_CONTENTS = 0x2001;

struct outdoor_scale_t {
  float scale[3];
  float inverse[3];
  float offset[3];
};

// The stored bounds: an axis still at 131072 (no outdoor surfaces) gets 0 for both; an axis thinner
// than 1 unit is widened by 0.5 on each side.
void R_SetOutdoorBounds(const float *mins, const float *maxs, float *outMins, float *outMaxs);
// Per axis: scale = (size - 1) / (maxs - mins), its inverse, and offset = -scale x mins.
outdoor_scale_t R_SetupOutdoorScale(const float *mins, const float *maxs);

// A point trace from start down to end: the fraction of the way to the first solid (1 for none).
typedef float (*outdoor_trace_t)(const float *start, const float *end, void *context);
// The collision world's point trace against contents 0x2001 (through the world hooks).
float R_OutdoorCollisionTrace(const float *start, const float *end, void *context);
// Fills 512 x 512 bytes, row y holding columns x = 0..511.
void R_FillOutdoorHeights(const float *mins, const float *maxs, outdoor_trace_t trace, void *context, uint8_t *out);

struct gfx_world_t;
// The "$outdoor" image's texels for a world (its outdoor bounds, the collision world's traces):
// 512 x 512 L8; zeros without a world.
void R_GenerateOutdoorPixels(const gfx_world_t *world, uint8_t *out);
// At world registration: refills the "$outdoor" image when it has been made.
void R_RefreshOutdoorImage(const gfx_world_t *world);
