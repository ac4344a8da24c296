/*
 * Builds a top-down height map by dropping one vertical trace per column through the world's
 * bounds and storing where it stops as a byte. R_SetOutdoorBounds keeps each axis wide enough to
 * divide by, and R_SetupOutdoorScale turns such bounds into the world-to-grid mapping.
 * R_RefreshOutdoorImage runs the fill for a world and uploads the result into an image that
 * already exists.
 */
#include "gfx/r_outdoor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_image.h"

namespace {
constexpr float kNoOutdoorBound = 131072.0f;
const int kGridSize[3] = {OUTDOOR_IMAGE_SIZE, OUTDOOR_IMAGE_SIZE, OUTDOOR_HEIGHT_LEVELS};
}  // namespace

void R_SetOutdoorBounds(const float *mins, const float *maxs, float *outMins, float *outMaxs) {
  for (int k = 0; k < 3; ++k) {
    float lo = mins[k], hi = maxs[k];
    // One end still at the marker discards the whole axis, which the next step then widens to
    // -0.5..0.5.
    if (std::fabs(lo) == kNoOutdoorBound || std::fabs(hi) == kNoOutdoorBound) lo = hi = 0.0f;
    if (hi - lo < 1.0f) {
      lo -= 0.5f;
      hi += 0.5f;
    }
    outMins[k] = lo;
    outMaxs[k] = hi;
  }
}

outdoor_scale_t R_SetupOutdoorScale(const float *mins, const float *maxs) {
  outdoor_scale_t s;
  for (int k = 0; k < 3; ++k) {
    // Maps mins to 0 and maxs to the last index, 511 across and 255 in height, so maxs must exceed
    // mins.
    s.scale[k] = static_cast<float>(kGridSize[k] - 1) / (maxs[k] - mins[k]);
    s.inverse[k] = 1.0f / s.scale[k];
    s.offset[k] = -s.scale[k] * mins[k];
  }
  return s;
}

float R_OutdoorCollisionTrace(const float *start, const float *end, void *) {
  // The collision world sits above the renderer: the host hands its trace in.
  if (!gfx_world_hooks.pointTraceFraction) return 1.0f;
  return gfx_world_hooks.pointTraceFraction(start, end, OUTDOOR_TRACE_CONTENTS);
}

void R_FillOutdoorHeights(const float *mins, const float *maxs, outdoor_trace_t trace, void *context, uint8_t *out) {
  const outdoor_scale_t s = R_SetupOutdoorScale(mins, maxs);
  for (int i = 0; i < OUTDOOR_IMAGE_SIZE; ++i) {
    for (int j = 0; j < OUTDOOR_IMAGE_SIZE; ++j) {
      // Samples column centres: with mins 0 and maxs 511 the scale is 1 and column 0 traces at
      // 0.5.
      const float x = (j + 0.5f - s.offset[0]) * s.inverse[0];
      const float y = (i + 0.5f - s.offset[1]) * s.inverse[1];
      // The extra unit at each end takes in surfaces lying exactly on the bounds; a miss ends
      // below mins and clamps to level 0.
      const float start[3] = {x, y, maxs[2] + 1.0f};
      const float end[3] = {x, y, mins[2] - 1.0f};
      const float fraction = trace(start, end, context);
      const float height = start[2] + (end[2] - start[2]) * fraction;
      // The floor, as rounding to nearest just below the half: clamped before the conversion.
      double level = std::nearbyint(static_cast<double>(height * s.scale[2] + s.offset[2]) - 0.4999999990686774);
      // The negated test also turns a NaN into 0 before the cast.
      if (!(level >= 0.0)) level = 0.0;
      if (level > 255.0) level = 255.0;
      out[i * OUTDOOR_IMAGE_SIZE + j] = static_cast<uint8_t>(level);
    }
  }
}

void R_GenerateOutdoorPixels(const gfx_world_t *world, uint8_t *out) {
  if (!world) {
    memset(out, 0, OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE);
    return;
  }
  R_FillOutdoorHeights(world->outdoorMins, world->outdoorMaxs, R_OutdoorCollisionTrace, nullptr, out);
}

void R_RefreshOutdoorImage(const gfx_world_t *world) {
  gfx_image_t *image = Image_FindInHash("$outdoor");
  if (!image || !image->texture) return;
  std::vector<uint8_t> pixels(OUTDOOR_IMAGE_SIZE * OUTDOOR_IMAGE_SIZE);
  R_GenerateOutdoorPixels(world, pixels.data());
  Image_UploadLevel(image, 0, 0, pixels.data());
}
