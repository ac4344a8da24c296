// Trajectories: where an entity that moves on its own is, and how fast it moves, at any time. The
// server and the client evaluate the same description with these functions, so they agree.
#include <cmath>
#include <cstdint>

#include "bgame/bgame_public.h"

namespace {

constexpr float TWO_PI = 6.2831855f;

// A received state carries any times at all: the differences and the end are taken in 64 bits,
// where they cannot wrap.
int64_t Elapsed(const trajectory_t *tr, int atTime) { return static_cast<int64_t>(atTime) - tr->trTime; }
int64_t EndTime(const trajectory_t *tr) { return static_cast<int64_t>(tr->trTime) + tr->trDuration; }

float Seconds(const trajectory_t *tr, int64_t atTime) { return static_cast<float>(atTime - tr->trTime) * 0.001f; }

// The time held at the end of a motion that stops.
int64_t HeldAtEnd(const trajectory_t *tr, int atTime) {
  const int64_t end = EndTime(tr);
  return atTime > end ? end : atTime;
}

// The accelerating and decelerating kinds: direction and rate of change of speed.
void SpeedChange(const trajectory_t *tr, float *dir, float *accel) {
  const float speed = Vec3NormalizeTo(tr->trDelta, dir);
  *accel = speed / (static_cast<float>(tr->trDuration) * 0.001f);
}

}  // namespace

void BG_EvaluateTrajectory(const trajectory_t *tr, int atTime, float *result) {
  switch (tr->trType) {
    case 0:
    case 1:
    case 8:
    case 12:
      Vec3Copy(tr->trBase, result);
      return;
    case 2:
    case 9:
    case 10:
      Vec3Mad(tr->trBase, Seconds(tr, atTime), tr->trDelta, result);
      return;
    case 3: {
      float s = Seconds(tr, HeldAtEnd(tr, atTime));
      if (s < 0.0f) s = 0.0f;
      Vec3Mad(tr->trBase, s, tr->trDelta, result);
      return;
    }
    case 4: {
      // A received state may carry a duration of 0: the motion then has no period and rests.
      if (tr->trDuration == 0) {
        Vec3Copy(tr->trBase, result);
        return;
      }
      const float phase =
          std::sin(static_cast<float>(Elapsed(tr, atTime)) / static_cast<float>(tr->trDuration) * TWO_PI);
      Vec3Mad(tr->trBase, phase, tr->trDelta, result);
      return;
    }
    case 5:
    case 11: {
      const float s = Seconds(tr, atTime);
      Vec3Mad(tr->trBase, s, tr->trDelta, result);
      result[2] -= 400.0f * s * s;
      return;
    }
    case 6:
    case 7: {
      // With a duration of 0 the motion has finished before it began: it rests at its base.
      if (tr->trDuration == 0) {
        Vec3Copy(tr->trBase, result);
        return;
      }
      const float s = Seconds(tr, HeldAtEnd(tr, atTime));
      vec3_t dir;
      float accel;
      SpeedChange(tr, dir, &accel);
      if (tr->trType == 6) {
        Vec3Mad(tr->trBase, accel * s * s * 0.5f, dir, result);
      } else {
        Vec3Mad(tr->trBase, s, tr->trDelta, result);
        Vec3Mad(result, accel * s * s * -0.5f, dir, result);
      }
      return;
    }
    default:
      Com_Error(ERR_DROP, "BG_EvaluateTrajectory: unknown trType: %i", tr->trType);
  }
}

// The velocities are the derivatives of the positions above, so a client that extrapolates from
// them lands where the positions say.
void BG_EvaluateTrajectoryDelta(const trajectory_t *tr, int atTime, float *result) {
  switch (tr->trType) {
    case 0:
    case 1:
      Vec3Clear(result);
      return;
    case 2:
      Vec3Copy(tr->trDelta, result);
      return;
    case 3:
      if (atTime > EndTime(tr)) Vec3Clear(result);
      else Vec3Copy(tr->trDelta, result);
      return;
    case 4: {
      if (tr->trDuration == 0) {
        Vec3Clear(result);
        return;
      }
      const float duration = static_cast<float>(tr->trDuration);
      const float phase = static_cast<float>(Elapsed(tr, atTime)) / duration * TWO_PI;
      Vec3Scale(tr->trDelta, std::cos(phase) * TWO_PI * 1000.0f / duration, result);
      return;
    }
    case 5:
      Vec3Copy(tr->trDelta, result);
      result[2] -= 800.0f * Seconds(tr, atTime);
      return;
    case 6:
    case 7: {
      if (tr->trDuration == 0 || atTime > EndTime(tr)) {
        Vec3Clear(result);
        return;
      }
      // The share of the duration that has passed.
      const float f = Seconds(tr, atTime) / (static_cast<float>(tr->trDuration) * 0.001f);
      Vec3Scale(tr->trDelta, tr->trType == 6 ? f : 1.0f - f, result);
      return;
    }
    default:
      Com_Error(ERR_DROP, "BG_EvaluateTrajectoryDelta: unknown trType: %i", tr->trType);
  }
}

bool BG_IsPointWithinBoxRange(const float *a, const float *b) {
  static constexpr double kRange[3] = {32768.0, 32768.0, 65536.0};
  for (int i = 0; i < 3; ++i) {
    // Compared in double: truncating a far-off float to int would overflow.
    const double v = std::trunc(static_cast<double>(b[i]));
    const double lo = std::trunc(static_cast<double>(a[i]) - kRange[i]);
    const double hi = std::trunc(static_cast<double>(a[i]) + kRange[i]);
    if (!(v >= lo && v <= hi)) return false;
  }
  return true;
}

bool Vec4Compare(const float *a, const float *b) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}
