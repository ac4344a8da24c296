#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/slab_cases.h"
#include "collision/cm_slab.h"

#if defined(__SSE2__)
namespace {

struct SlabCase {
  const char *what;
  vec3_t start, end;
  float fraction;
};

bool Misses(const TraceExtents &e, const float *mins, const float *maxs, float fraction) {
  cm_slab_t slab;
  CM_SetupSlab(&slab, e);
  // The fourth lanes hold what follows a box in memory: anything, a number or not.
  const __m128 lo = _mm_setr_ps(mins[0], mins[1], mins[2], std::nanf("")),
               hi = _mm_setr_ps(maxs[0], maxs[1], maxs[2], -1e30f);
  return CM_SlabMisses(slab, e, lo, hi, fraction);
}

// The side-by-side slab test decides every case as the collision world's slab test does, both
// ways: segments starting, ending and running on faces, still on some axes or on all, fractions of
// 0 and almost 0, boxes flat on an axis, zeros of both signs, coordinates far from the origin.
TEST(SlabTest, DecidesAsTheCollisionWorldsTest) {
  slab_cases::Random r{4242};
  int reached = 0, missed = 0;
  for (int c = 0; c < 40000; ++c) {
    const float base = slab_cases::Base(c);
    float mins[3], maxs[3], faces[6];
    int nFaces = 0;
    slab_cases::Box(r, base, mins, maxs, faces, &nFaces);
    const TraceExtents e = slab_cases::Segment(r, base, faces, nFaces, mins, maxs);
    const float fraction = slab_cases::Fraction(r);
    const bool expected = CM_TraceBox(&e, mins, maxs, fraction);
    ASSERT_EQ(Misses(e, mins, maxs, fraction), expected)
        << "case " << c << " start " << e.start[0] << " " << e.start[1] << " " << e.start[2] << " end " << e.end[0]
        << " " << e.end[1] << " " << e.end[2] << " fraction " << fraction;
    ++(expected ? missed : reached);
  }
  EXPECT_GT(reached, 5000);
  EXPECT_GT(missed, 5000);
}

// Table cases of each way the test misses or reaches a box from (0,0,0) to (10,10,10), and input
// that is no number, which the collision world's test decides.
TEST(SlabTest, EachWayOfMissing) {
  const float nan = std::nanf("");
  const SlabCase cases[] = {
      {"through the middle", {-5, 5, 5}, {15, 5, 5}, 1.0f},
      {"wholly beyond the far face", {12, 5, 5}, {20, 5, 5}, 1.0f},
      {"wholly before the near face", {-20, 5, 5}, {-12, 5, 5}, 1.0f},
      {"downward through", {15, 5, 5}, {-5, 5, 5}, 1.0f},
      {"entry past the fraction", {-10, 5, 5}, {30, 5, 5}, 0.2f},
      {"entry before the fraction", {-10, 5, 5}, {30, 5, 5}, 0.3f},
      {"starting inside at fraction 0", {5, 5, 5}, {30, 5, 5}, 0.0f},
      {"entering at fraction 0", {-5, 5, 5}, {30, 5, 5}, 0.0f},
      {"leaves one slab before entering the other", {-5, 26, 5}, {25, -4, 5}, 1.0f},
      {"starts past its only exit", {5, 5, 5}, {5, 5, 5}, 1.0f},
      {"still outside", {-1, 5, 5}, {-1, 5, 5}, 1.0f},
      {"start no number", {nan, 5, 5}, {15, 5, 5}, 1.0f},
      {"end no number", {-5, 5, 5}, {15, nan, 5}, 1.0f},
      {"fraction no number", {-5, 5, 5}, {15, 5, 5}, nan},
      {"fraction no number, exit before entry", {-5, 26, 5}, {25, -4, 5}, nan},
  };
  const float mins[3] = {0, 0, 0}, maxs[3] = {10, 10, 10};
  for (const SlabCase &c : cases) {
    TraceExtents e;
    Vec3Copy(c.start, e.start);
    Vec3Copy(c.end, e.end);
    CM_CalcTraceInvDelta(&e);
    EXPECT_EQ(Misses(e, mins, maxs, c.fraction), CM_TraceBox(&e, mins, maxs, c.fraction)) << c.what;
  }
}

}  // namespace
#endif
