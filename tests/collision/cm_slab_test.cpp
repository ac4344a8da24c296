#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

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

// The slab record and the reciprocals made from the segment's vectors are, bit for bit, those made
// from its extents: random segments and input that is no number, infinite or zero of either sign.
TEST(SlabTest, VectorSetUpMakesTheSameRecord) {
  slab_cases::Random r{17};
  auto same = [](__m128 a, __m128 b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))) == 0xffff;
  };
  auto check = [&same](const float *start, const float *end) {
    TraceExtents e;
    Vec3Copy(start, e.start);
    Vec3Copy(end, e.end);
    CM_CalcTraceInvDelta(&e);
    const __m128 s = _mm_setr_ps(start[0], start[1], start[2], 0.0f), t = _mm_setr_ps(end[0], end[1], end[2], 0.0f);
    const __m128 inv = CM_InvDelta(s, t);
    EXPECT_TRUE(same(inv, _mm_setr_ps(e.invDelta[0], e.invDelta[1], e.invDelta[2], 0.0f)))
        << start[0] << " " << start[1] << " " << start[2] << " to " << end[0] << " " << end[1] << " " << end[2];
    cm_slab_t a, b;
    CM_SetupSlab(&a, e);
    CM_SetupSlab(&b, s, t, inv);
    EXPECT_TRUE(same(a.start, b.start) && same(a.end, b.end) && same(a.from, b.from) && same(a.invDelta, b.invDelta) &&
                same(a.down, b.down) && same(a.flip, b.flip));
  };
  for (int c = 0; c < 4000; ++c) {
    const TraceExtents e = slab_cases::RandomCase(r, c).segment;
    check(e.start, e.end);
  }
  const float nan = std::nanf(""), inf = INFINITY, tiny = 1e-45f;
  const float odd[][6] = {{nan, 0, 0, 1, nan, 3},           {0, 0, 0, inf, -inf, 3},
                          {-inf, 5, 5, inf, 5, 5},          {-0.0f, 0, 5, 0, -0.0f, 5},
                          {tiny, -tiny, 0, -tiny, tiny, 0}, {1e38f, -1e38f, 0, -1e38f, 1e38f, 0}};
  for (const auto &v : odd) check(v, v + 3);
}

// The fast walks' reciprocals and length of a segment are, bit for bit, those the collision world's
// trace record makes of it (CM_CalcTraceInvDelta, the length of its delta), also for segments
// holding no number.
TEST(SlabTest, ReciprocalsAndLengthAsTheTraceRecords) {
  slab_cases::Random r{23};
  const float nan = std::nanf("");
  for (int c = 0; c < 6000; ++c) {
    TraceExtents e = slab_cases::RandomCase(r, c).segment;
    if (c % 50 == 0) {
      e.start[c % 3] = nan;
      CM_CalcTraceInvDelta(&e);
    }
    const __m128 s = _mm_setr_ps(e.start[0], e.start[1], e.start[2], 0.0f);
    const __m128 t = _mm_setr_ps(e.end[0], e.end[1], e.end[2], 0.0f);
    alignas(16) float got[4];
    _mm_store_ps(got, CM_InvDelta(s, t));
    const float length = CM_SegmentLength(s, t);
    vec3_t delta;
    Vec3Sub(e.end, e.start, delta);
    const float expectedLength = Vec3Length(delta);
    EXPECT_EQ(memcmp(got, e.invDelta, sizeof(vec3_t)), 0) << "case " << c;
    EXPECT_EQ(got[3], 0.0f);
    EXPECT_EQ(memcmp(&length, &expectedLength, sizeof(float)), 0) << "case " << c;
  }
}

}  // namespace
#endif
