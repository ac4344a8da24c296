// Where in its spread a bullet goes: one code path for the server's bullets and the clients' own,
// so that the same seed ends both at the same point.
#include <cmath>

#include "bgame/bg_weapons_local.h"

void BG_RandomBulletDir(int *seed, float *x, float *y) {
  const float a = BG_SeededRandomFloat(seed) * 360.0f * static_cast<float>(M_PI) / 180.0f;
  const float r = BG_SeededRandomFloat(seed);
  *x = std::cos(a) * r;
  *y = std::sin(a) * r;
}

void BG_BulletSpreadEnd(int seed, const float *origin, const float *forward, const float *right, const float *up,
                        float range, float spreadRadius, float *end) {
  float x, y;
  BG_RandomBulletDir(&seed, &x, &y);
  for (int i = 0; i < 3; ++i)
    end[i] = origin[i] + forward[i] * range + right[i] * (x * spreadRadius) + up[i] * (y * spreadRadius);
}
