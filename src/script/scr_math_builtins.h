#pragma once
// The arithmetic built-ins the server's and the client's scripts share: one body each, run over the
// given instance's own parameters. The random draw is the engine's shared state, so both instances
// advance the one sequence. Included at the end of the script face, after the calls it uses.
#include <cmath>
#include <cstdint>

#include "universal/universal_public.h"

namespace scr_math {

// One draw of the shared state: 0..32767.
inline int SharedRand() {
  com_randomSeed = com_randomSeed * 214013u + 2531011u;
  return static_cast<int>(com_randomSeed >> 17);
}

template <scr_instance_t I>
void RandomInt() {
  const int max = Scr_GetInt(I, 0);
  if (max < 1) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "RandomInt parm: %d  ", max);
    Scr_Error("RandomInt parm must be positive integer.\n", I, false);
    return;
  }
  Scr_PushInt(I, static_cast<int>((static_cast<int64_t>(SharedRand()) * max) >> 15));
}

// min + (max - min) x r / 32768, figured in 64 bits: a range wider than the int's (-2e9 to 2e9)
// stays within min..max.
template <scr_instance_t I>
void RandomIntRange() {
  const int min = Scr_GetInt(I, 0);
  const int max = Scr_GetInt(I, 1);
  if (min >= max) {
    Com_Printf(CON_CHANNEL_PARSERSCRIPT, "RandomIntRange parms: %d %d ", min, max);
    Scr_Error("RandomIntRange range must be positive integer.\n", I, false);
    return;
  }
  Scr_PushInt(I, static_cast<int>(min + (((int64_t{max} - min) * SharedRand()) >> 15)));
}

template <scr_instance_t I>
void Distance() {
  float a[3], b[3];
  Scr_GetVector(I, 0, a);
  Scr_GetVector(I, 1, b);
  Scr_PushFloat(I, Vec3Distance(a, b));
}

template <scr_instance_t I>
void Distance2D() {
  float a[3], b[3];
  Scr_GetVector(I, 0, a);
  Scr_GetVector(I, 1, b);
  const float dx = a[0] - b[0], dy = a[1] - b[1];
  Scr_PushFloat(I, sqrtf(dx * dx + dy * dy));
}

template <scr_instance_t I>
void DistanceSquared() {
  float a[3], b[3];
  Scr_GetVector(I, 0, a);
  Scr_GetVector(I, 1, b);
  Scr_PushFloat(I, Vec3DistanceSq(a, b));
}

}  // namespace scr_math
