// Player traces: the geometry around the swept box is gathered into the context's cache, which
// later traces of the step reuse while they stay inside it, then the side traces against it.
// Also the vector helpers of the movement code.
#include <cmath>
#include <cstring>

#include "bgame/bg_local.h"

bool bg_traceBypassGathering = false;

void BG_CollectColGeomsForTrace(colgeom_visitor_inlined_t<PMOVE_CACHE_SIZE> *cache, const float *start,
                                const float *mins, const float *maxs, const float *end, int mask) {
  static constexpr float kExtent[3] = {70.0f, 70.0f, 20.0f};
  vec3_t boxMins, boxMaxs;
  for (int i = 0; i < 3; ++i) {
    const float centre = (mins[i] + maxs[i]) * 0.5f;
    const float half = maxs[i] - centre;
    const float a = start[i] + centre, b = end[i] + centre;
    boxMins[i] = (a < b ? a : b) - half - 1.0f;
    boxMaxs[i] = (a > b ? a : b) + half + 1.0f;
  }
  cache->gather_in_box(boxMins, boxMaxs, mask, kExtent);
  if (cache->itemCount == PMOVE_CACHE_SIZE) {
    // Items past the capacity were dropped; the empty list makes the side trace the whole world.
    Com_StatMonWarning(8, "code_warning_collision");
    cache->itemCount = 0;
  }
}

void BG_PlayerTraceSimple(player_move_t *pm, trace_t *results, const float *start, const float *mins, const float *maxs,
                          const float *end, int passEntityNum, int contentMask) {
  const bg_side_callbacks_t &side = bgSideCallbacks[pm->side];
  if (bg_traceBypassGathering) {
    side.trace(results, start, mins, maxs, end, passEntityNum, contentMask, nullptr, 0);
    return;
  }
  BG_CollectColGeomsForTrace(&pm->collisionCache, start, mins, maxs, end, MASK_COLGEOM_GATHER);
  side.trace(results, start, mins, maxs, end, passEntityNum, contentMask, pm->collisionCache.items,
             pm->collisionCache.itemCount);
}

void BG_PlayerTrace(player_move_t *pm, trace_t *results, const float *start, const float *mins, const float *maxs,
                    const float *end, int passEntityNum, int contentMask) {
  BG_PlayerTraceSimple(pm, results, start, mins, maxs, end, passEntityNum, contentMask);
  if (!results->startsolid || !(results->contents & BG_CONTENTS_BODY)) return;
  BG_AddTouchEnt(pm, Trace_GetEntityHitId(results));
  pm->traceMask &= ~BG_CONTENTS_BODY;
  contentMask &= ~BG_CONTENTS_BODY;
  const bg_side_callbacks_t &side = bgSideCallbacks[pm->side];
  if (bg_traceBypassGathering) side.trace(results, start, mins, maxs, end, passEntityNum, contentMask, nullptr, 0);
  else
    side.trace(results, start, mins, maxs, end, passEntityNum, contentMask, pm->collisionCache.items,
               pm->collisionCache.itemCount);
}

void BG_ClipVelocity(const float *in, const float *normal, float *out) {
  const float d = Vec3Dot(in, normal);
  const float change = d - std::fabs(d) * 0.001f;
  for (int i = 0; i < 3; ++i) out[i] = in[i] - normal[i] * change;
}

void BG_ProjectVelocity(const float *normal, const float *in, float *out) {
  const float horizontalSq = in[0] * in[0] + in[1] * in[1];
  if (std::fabs(normal[2]) < 0.001f || horizontalSq == 0.0f) {
    Vec3Copy(in, out);
    return;
  }
  const float newZ = -(normal[0] * in[0] + normal[1] * in[1]) / normal[2];
  const float scale = std::sqrt((in[2] * in[2] + horizontalSq) / (newZ * newZ + horizontalSq));
  if (scale < 1.0f || newZ < 0.0f || in[2] > 0.0f) {
    const vec3_t projected = {in[0] * scale, in[1] * scale, newZ * scale};
    Vec3Copy(projected, out);
    return;
  }
  // Left as it was: a caller with separate vectors gets the input, never an unset output.
  Vec3Copy(in, out);
}

void Vec2NormalizeFast(float *v) {
  const float lengthSq = v[0] * v[0] + v[1] * v[1];
  int32_t bits;
  memcpy(&bits, &lengthSq, sizeof(bits));
  bits = 0x5F3759DF - (bits >> 1);
  float guess;
  memcpy(&guess, &bits, sizeof(guess));
  guess *= 1.5f - 0.5f * lengthSq * guess * guess;
  v[0] *= guess;
  v[1] *= guess;
}

float FloatSin(float x) { return std::sin(x); }

float FloatPow(float x, float y) {
  return static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(y)));
}

// The offset is added in double precision, where it breaks the ties of halves upward; in single
// precision it would vanish for every value above 2^-7.
int FloatRoundToInt(float x) { return static_cast<int>(std::lrint(static_cast<double>(x) + 9.313225746154785e-10)); }

void Matrix44FromRows(float (*out)[4], const float *row0, const float *row1, const float *row2, const float *row3) {
  const float *rows[4] = {row0, row1, row2, row3};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = rows[r][c];
}
