// The shared spread draw: a bullet's place in the spread disc and the far end of each bullet of a
// shot, the one path the server's bullets and the clients' drawn bullets take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "bgame/bg_weapons_local.h"
#include "universal/universal_public.h"

namespace {

// The minimal-standard generator with its 32-entry shuffle, in 64-bit arithmetic, as a reference.
double Reference(int64_t *seed) {
  // A product of two 31-bit numbers fits easily in 64 bits, so the modulus is taken directly. C++
  // keeps the sign of the dividend, hence the correction: a state of -1 gives -16807 and then
  // 2147466840.
  auto step = [](int64_t s) {
    s = (16807 * s) % 2147483647;
    return s < 0 ? s + 2147483647 : s;
  };
  int64_t table[32];
  // A positive seed is negated on entry and comes back positive, so a second call negates it again
  // and refills the whole table.
  int64_t s = -*seed;
  // Forty steps are run: the first eight (j 39 to 32) are thrown away, the rest fill the table
  // from entry 31 down to 0.
  for (int j = 39; j >= 0; --j) {
    s = step(s);
    if (j < 32) table[j] = s;
  }
  *seed = step(s);
  // States stay below 2^31, so shifting by 26 leaves an index from 0 to 31. The cap keeps the draw
  // below 1.
  return std::min(static_cast<double>(table[table[0] >> 26]) * 4.656612875245797e-10, 0.99999988);
}

TEST(BulletSpread, TheDiscPointFollowsTwoDrawsOfTheSeed) {
  for (int start : {1, 1000, 123456, 987654321}) {
    int seed = start;
    float x, y;
    BG_RandomBulletDir(&seed, &x, &y);
    int64_t ref = start;
    // The order of the draws matters: the first is the angle, the second the radius.
    const double a = Reference(&ref) * 360.0 * M_PI / 180.0;
    const double r = Reference(&ref);
    EXPECT_NEAR(x, std::cos(a) * r, 1e-5) << start;
    EXPECT_NEAR(y, std::sin(a) * r, 1e-5) << start;
    EXPECT_LE(x * x + y * y, 1.0f) << start;
    EXPECT_EQ(static_cast<int64_t>(seed), ref) << "the seed advances past both draws";
  }
}

TEST(BulletSpread, EachBulletOfAShotEndsInsideTheSpreadAtItsOwnPoint) {
  const float origin[3] = {10, 20, 30}, forward[3] = {1, 0, 0}, right[3] = {0, -1, 0}, up[3] = {0, 0, 1};
  struct Weapon {
    const char *name;
    int shots;
    float range, radius;
  } weapons[] = {{"rifle", 1, 8192, 50}, {"shotgun", 8, 1000, 120}, {"sniper", 1, 8192, 0}};
  for (const Weapon &w : weapons) {
    std::set<std::pair<float, float>> ends;
    for (int i = 0; i < w.shots; ++i) {
      float end[3], again[3];
      BG_BulletSpreadEnd(5000 + i, origin, forward, right, up, w.range, w.radius, end);
      BG_BulletSpreadEnd(5000 + i, origin, forward, right, up, w.range, w.radius, again);
      EXPECT_EQ(memcmp(end, again, sizeof(end)), 0) << w.name << ": the same seed, the same end";
      EXPECT_FLOAT_EQ(end[0], origin[0] + w.range) << w.name;
      const float dy = end[1] - origin[1], dz = end[2] - origin[2];
      EXPECT_LE(std::sqrt(dy * dy + dz * dz), w.radius + 1e-3f) << w.name;
      int seed = 5000 + i;
      float x, y;
      BG_RandomBulletDir(&seed, &x, &y);
      // The right vector is -y here, so a positive x moves the end towards smaller y, while y
      // moves it up.
      EXPECT_FLOAT_EQ(end[1], origin[1] - x * w.radius) << w.name;
      EXPECT_FLOAT_EQ(end[2], origin[2] + y * w.radius) << w.name;
      ends.insert({end[1], end[2]});
    }
    if (w.radius > 0) {
      EXPECT_EQ(static_cast<int>(ends.size()), w.shots) << w.name << ": seeds s to s + n - 1 differ";
    }
  }
}

}  // namespace
