// The water surface above a point for player movement's water level.
#include "collision/collision_public.h"
#include "server/server_public.h"

namespace {
constexpr int CONTENTS_WATER_SURFACE = 0x20;
constexpr int CONTENTS_BLOCKS_SURFACE = 0x1;
constexpr float NO_WATER = -3.4028235e38f;
}  // namespace

float SV_DepthInWater(const float *point) {
  vec3_t start = {point[0], point[1], point[2] + 200.0f};
  vec3_t end = {point[0], point[1], point[2] - 200.0f};
  vec3_t surface;
  if (!CM_TraceWorldHitPoint(start, end, CONTENTS_WATER_SURFACE, CONTENTS_WATER_SURFACE, surface, nullptr))
    return NO_WATER;
  // A surface above the point counts only when nothing solid lies between them.
  start[2] = point[2] + 5.0f;
  vec3_t blocked;
  float fraction = 1.0f;
  CM_TraceWorldHitPoint(start, surface, CONTENTS_BLOCKS_SURFACE, CONTENTS_BLOCKS_SURFACE, blocked, &fraction);
  return fraction == 1.0f ? surface[2] : NO_WATER;
}
