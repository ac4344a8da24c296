#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "collision/cm_trace_local.h"
#include "fixtures/slab_cases.h"

namespace {

#if defined(__SSE2__)
// The group test with each group's faces grown by the half size, vector step for vector step: what
// the walks' group test must let through at least.
unsigned GrownFacesGroupReach(const TraceExtents &e, const float *half, const cm_area_lane_group_t &g, int mask,
                              float fraction) {
  const char *base = reinterpret_cast<const char *>(&g);
  const __m128i contents = _mm_load_si128(reinterpret_cast<const __m128i *>(g.contents));
  const __m128 noContents =
      _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(contents, _mm_set1_epi32(mask)), _mm_setzero_si128()));
  const __m128 inf = _mm_set1_ps(__builtin_inff());
  __m128 enter = _mm_setzero_ps();
  __m128 leave = _mm_max_ps(_mm_set1_ps(1.17549435e-38f), _mm_set1_ps(fraction));
  for (int i = 0; i < 3; ++i) {
    const bool down = e.end[i] < e.start[i];
    const __m128 flip = _mm_castsi128_ps(_mm_set1_epi32(down ? static_cast<int>(0x80000000u) : 0));
    const __m128 grow = _mm_set1_ps(half ? half[i] : 0.0f);
    const __m128 start = _mm_set1_ps(e.start[i]);
    const __m128 end = _mm_xor_ps(_mm_set1_ps(e.end[i]), flip);
    const __m128 inv = _mm_set1_ps(e.start[i] == e.end[i] ? -__builtin_inff() : e.invDelta[i]);
    const size_t mins = offsetof(cm_area_lane_group_t, mins) + sizeof(float) * AREA_LANES * i;
    const size_t maxs = offsetof(cm_area_lane_group_t, maxs) + sizeof(float) * AREA_LANES * i;
    __m128 nearFace = _mm_load_ps(reinterpret_cast<const float *>(base + (down ? maxs : mins)));
    __m128 farFace = _mm_load_ps(reinterpret_cast<const float *>(base + (down ? mins : maxs)));
    if (half) {
      nearFace = _mm_add_ps(nearFace, _mm_xor_ps(_mm_xor_ps(grow, _mm_set1_ps(-0.0f)), flip));
      farFace = _mm_add_ps(farFace, _mm_xor_ps(grow, flip));
    }
    const __m128 tNear = _mm_mul_ps(inv, _mm_sub_ps(start, nearFace));
    const __m128 tFar = _mm_mul_ps(inv, _mm_sub_ps(start, farFace));
    const __m128 leaves = _mm_cmpgt_ps(end, _mm_xor_ps(farFace, flip));
    enter = _mm_max_ps(tNear, enter);
    leave = _mm_min_ps(_mm_max_ps(_mm_andnot_ps(leaves, inf), tFar), leave);
  }
  return ~static_cast<unsigned>(_mm_movemask_ps(_mm_or_ps(noContents, _mm_cmpge_ps(enter, leave)))) & 0xfu;
}
#endif

struct LaneFigures {
  int reached = 0;      // lanes the slab test reports reached (each must pass)
  int missed = 0;       // lanes it reports missed
  int passedExtra = 0;  // of those, lanes the group test let through
};

// Every lane whose contents meet the mask and whose (grown) box the collision world's slab test
// reports reached must pass the group test; the rest should mostly be rejected.
template <bool Sized>
void CheckGroup(const TraceExtents &e, const float *half, const cm_area_lane_group_t &g, int mask, float fraction,
                LaneFigures *figures) {
  cm_area_lane_test_t t;
  CM_SetupLaneTest(&t, e, half, mask);
  const unsigned bits = CM_LaneGroupReach(t, g, fraction);
  for (int lane = 0; lane < g.count; ++lane) {
    if (!(g.contents[lane] & mask)) {
      EXPECT_FALSE(bits & (1u << lane)) << "lane " << lane << " has no contents in the mask";
      continue;
    }
    vec3_t mins, maxs;
    for (int i = 0; i < 3; ++i) {
      mins[i] = g.mins[i][lane] - (Sized ? half[i] : 0.0f);
      maxs[i] = g.maxs[i][lane] + (Sized ? half[i] : 0.0f);
    }
    if (!CM_TraceBox(&e, mins, maxs, fraction)) {
      ++figures->reached;
      EXPECT_TRUE(bits & (1u << lane)) << "lane " << lane << " start " << e.start[0] << " " << e.start[1] << " "
                                       << e.start[2] << " end " << e.end[0] << " " << e.end[1] << " " << e.end[2]
                                       << " box " << mins[0] << " " << mins[1] << " " << mins[2] << " / " << maxs[0]
                                       << " " << maxs[1] << " " << maxs[2] << " fraction " << fraction;
    } else {
      ++figures->missed;
      if (bits & (1u << lane)) ++figures->passedExtra;
    }
  }
  EXPECT_EQ(bits >> g.count, 0u) << "unused lanes pass";
#if defined(__SSE2__)
  const unsigned grown = GrownFacesGroupReach(e, Sized ? half : nullptr, g, mask, fraction);
  EXPECT_EQ(grown & ~bits, 0u) << "lanes the grown faces let through are rejected";
  if (!Sized || (half[0] == 0.0f && half[1] == 0.0f && half[2] == 0.0f)) {
    EXPECT_EQ(bits, grown) << "without a half size the test is the grown faces' own";
  }
#endif
}

void RunCases(bool sized, uint32_t seed, LaneFigures *figures) {
  slab_cases::Random r{seed};
  const int contents[] = {1, 0x2000000, 0x2000001, 0};
  for (int c = 0; c < 20000; ++c) {
    const float base = slab_cases::Base(c);
    cm_area_lane_group_t g = {};
    g.count = static_cast<uint16_t>(1 + r.Int(AREA_LANES));
    float faces[AREA_LANES * 6], mins[AREA_LANES][3], maxs[AREA_LANES][3];
    int nFaces = 0;
    for (int lane = 0; lane < g.count; ++lane) {
      g.entnums[lane] = static_cast<uint16_t>(lane);
      g.contents[lane] = contents[r.Int(4)];
      slab_cases::Box(r, base, mins[lane], maxs[lane], faces, &nFaces);
      for (int i = 0; i < 3; ++i) g.mins[i][lane] = mins[lane][i], g.maxs[i][lane] = maxs[lane][i];
    }
    const int aim = r.Int(g.count);
    const TraceExtents e = slab_cases::Segment(r, base, faces, nFaces, mins[aim], maxs[aim]);
    const float fraction = slab_cases::Fraction(r);
    const int mask = r.Int(3) ? 0x2000001 : 1;
    if (sized) {
      const float h = r.Int(4) ? r.Range(0, 16) : 0.0f;
      const float half[3] = {h, h, r.Int(2) ? h : r.Range(0, 36)};
      CheckGroup<true>(e, half, g, mask, fraction, figures);
    } else {
      CheckGroup<false>(e, nullptr, g, mask, fraction, figures);
    }
    if (::testing::Test::HasFailure()) return;
  }
}

// The walks' group test never rejects an entity the per-entity slab test would reach: segments
// starting, ending and running on faces, still on some axes or on all, fractions of 0 and almost
// 0, boxes flat on an axis, zeros of both signs, coordinates far from the origin; points and sized
// boxes. What it lets through besides stays a small share of the misses.
TEST(LaneGroupReach, PassesEveryLaneTheSlabTestReaches) {
  for (bool sized : {false, true}) {
    LaneFigures figures;
    RunCases(sized, sized ? 77u : 12345u, &figures);
    EXPECT_GT(figures.reached, 2000) << "sized " << sized;
    EXPECT_GT(figures.missed, 10000) << "sized " << sized;
    EXPECT_LT(figures.passedExtra * 50, figures.missed) << "sized " << sized;
  }
}

// Table cases of the rules the group test takes its shortcuts by, against the slab test.
TEST(LaneGroupReach, EdgesOfTheShortcuts) {
  struct Case {
    const char *what;
    vec3_t start, end;
    float fraction;
    bool reached;
  };
  // One box from (0,0,0) to (10,10,10).
  const Case cases[] = {
      {"through the middle", {-5, 5, 5}, {15, 5, 5}, 1.0f, true},
      {"still inside", {5, 5, 5}, {5, 5, 5}, 1.0f, true},
      {"still outside, beside on x", {-1, 5, 5}, {-1, 5, 5}, 1.0f, false},
      {"still on x beyond the far face", {11, 5, 5}, {11, 20, 5}, 1.0f, false},
      {"still on x on the face", {10, 5, 5}, {10, -3, 5}, 1.0f, true},
      {"wholly beyond the far face", {12, 5, 5}, {20, 5, 5}, 1.0f, false},
      {"wholly before the near face", {-20, 5, 5}, {-12, 5, 5}, 1.0f, false},
      {"downward through", {15, 5, 5}, {-5, 5, 5}, 1.0f, true},
      {"downward, ends on the face", {15, 5, 5}, {10, 5, 5}, 1.0f, false},
      {"downward, ends past the face", {15, 5, 5}, {9, 5, 5}, 1.0f, true},
      {"entry past the fraction", {-10, 5, 5}, {30, 5, 5}, 0.2f, false},
      {"entry before the fraction", {-10, 5, 5}, {30, 5, 5}, 0.3f, true},
      {"starting inside at fraction 0", {5, 5, 5}, {30, 5, 5}, 0.0f, true},
      {"entering at fraction 0", {-5, 5, 5}, {30, 5, 5}, 0.0f, false},
      {"crosses diagonally", {-5, 15, 5}, {15, -5, 5}, 1.0f, true},
      {"leaves one slab before entering the other", {-5, 26, 5}, {25, -4, 5}, 1.0f, false},
  };
  const float mins[3] = {0, 0, 0}, maxs[3] = {10, 10, 10};
  cm_area_lane_group_t g = {};
  g.count = 1;
  g.contents[0] = 1;
  for (int i = 0; i < 3; ++i) g.mins[i][0] = mins[i], g.maxs[i][0] = maxs[i];
  for (const Case &c : cases) {
    TraceExtents e;
    Vec3Copy(c.start, e.start);
    Vec3Copy(c.end, e.end);
    CM_CalcTraceInvDelta(&e);
    ASSERT_EQ(!CM_TraceBox(&e, mins, maxs, c.fraction), c.reached) << c.what;
    cm_area_lane_test_t t;
    CM_SetupLaneTest(&t, e, nullptr, 1);
    EXPECT_EQ(CM_LaneGroupReach(t, g, c.fraction), c.reached ? 1u : 0u) << c.what;
    CM_SetupLaneTest(&t, e, nullptr, 2);
    EXPECT_EQ(CM_LaneGroupReach(t, g, c.fraction), 0u) << c.what << ", contents outside the mask";
  }
  // An end on a far face it does not cross: 1 / -41 times -41 rounds to just below 1, the time of
  // that face, which must not count as an exit; the entry on y at that same time is reached.
  const float cornerMins[3] = {-10, 41, -10}, cornerMaxs[3] = {41, 51, 10};
  for (int i = 0; i < 3; ++i) g.mins[i][0] = cornerMins[i], g.maxs[i][0] = cornerMaxs[i];
  TraceExtents e = {{0, 0, 0}, {41, 41, 0}, {}};
  CM_CalcTraceInvDelta(&e);
  ASSERT_LT(e.invDelta[0] * -41.0f, 1.0f);
  ASSERT_FALSE(CM_TraceBox(&e, cornerMins, cornerMaxs, 1.0f));
  cm_area_lane_test_t t;
  CM_SetupLaneTest(&t, e, nullptr, 1);
  EXPECT_EQ(CM_LaneGroupReach(t, g, 1.0f), 1u);
}

// The node box test over four nodes never rejects a node one of whose lanes the group test would
// let through, at the fraction of the node test or any smaller one (the walk tests a node's lanes
// after visits may have shortened the trace): random nodes of one to four lanes among the same
// edge cases as above, each node's box the smallest holding its lanes; a chained node always
// passes, node 0 never. Most nodes the lanes reject should be rejected by their boxes too.
TEST(LaneGroupReach, NodeBoxesPassEveryNodeALanePasses) {
  slab_cases::Random r{2024};
  const int contents[] = {1, 0x2000000, 0x2000001, 0};
  int lanesPass = 0, boxesReject = 0, lanesReject = 0;
  for (int c = 0; c < 20000; ++c) {
    const bool sized = c & 1;
    const float base = slab_cases::Base(c / 2);
    cm_area_lane_group_t groups[4] = {};
    float faces[4 * AREA_LANES * 6], mins[3], maxs[3], aimMins[3] = {}, aimMaxs[3] = {};
    int nFaces = 0;
    uint16_t nodes[4] = {1, 2, 3, 4};
    if (r.Int(4) == 0) nodes[r.Int(4)] = 0;
    for (int n = 0; n < 4; ++n) {
      cm_area_lane_group_t &g = groups[n];
      cm_area_node_box_t &box = cm_areaNodeBoxes[n + 1];
      box = {};
      for (int i = 0; i < 3; ++i) box.mins[i] = __builtin_inff(), box.maxs[i] = -__builtin_inff();
      g.count = static_cast<uint16_t>(1 + r.Int(AREA_LANES));
      for (int lane = 0; lane < g.count; ++lane) {
        g.contents[lane] = contents[r.Int(4)];
        box.contents |= g.contents[lane];
        slab_cases::Box(r, base, mins, maxs, faces, &nFaces);
        for (int i = 0; i < 3; ++i) {
          g.mins[i][lane] = mins[i], g.maxs[i][lane] = maxs[i];
          box.mins[i] = std::min(box.mins[i], mins[i]), box.maxs[i] = std::max(box.maxs[i], maxs[i]);
        }
        if (r.Int(g.count) == 0) Vec3Copy(mins, aimMins), Vec3Copy(maxs, aimMaxs);
      }
    }
    const int chained = r.Int(8) == 0 ? r.Int(4) : -1;
    if (chained >= 0) cm_areaNodeBoxes[chained + 1] = {{}, 0, {}, 1};
    const TraceExtents e = slab_cases::Segment(r, base, faces, nFaces, aimMins, aimMaxs);
    const float fraction = slab_cases::Fraction(r);
    const float smaller[] = {fraction, fraction * r.Range(0, 1), 0.0f, 1e-30f};
    const int mask = r.Int(3) ? 0x2000001 : 1;
    const float h = r.Int(4) ? r.Range(0, 16) : 0.0f;
    const float half[3] = {h, h, r.Int(2) ? h : r.Range(0, 36)};
    cm_area_lane_test_t t;
    CM_SetupLaneTest(&t, e, sized ? half : nullptr, mask);
    const unsigned bits = CM_AreaNodesReach(t, nodes, fraction);
    for (int n = 0; n < 4; ++n) {
      if (!nodes[n]) {
        EXPECT_FALSE(bits & (1u << n)) << "case " << c << ": node 0 holds nothing";
        continue;
      }
      if (n == chained) {
        EXPECT_TRUE(bits & (1u << n)) << "case " << c << ": a chained node";
        continue;
      }
      const float at = smaller[r.Int(4)];
        const unsigned lanes = CM_LaneGroupReach(t, groups[n], at);
      if (lanes) {
        ++lanesPass;
        EXPECT_TRUE(bits & (1u << n)) << "case " << c << " node " << n << " start " << e.start[0] << " " << e.start[1]
                                      << " " << e.start[2] << " end " << e.end[0] << " " << e.end[1] << " " << e.end[2]
                                      << " fraction " << fraction << " then " << at;
      } else {
        ++lanesReject;
        boxesReject += !(bits & (1u << n));
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  memset(cm_areaNodeBoxes, 0, sizeof(cm_areaNodeBoxes));
  EXPECT_GT(lanesPass, 3000);
  EXPECT_GT(boxesReject * 2, lanesReject);
}

#if defined(__SSE2__)
bool SameBits(__m128 a, __m128 b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))) == 0xffff;
}

// The record made from the segment's vectors holds, bit for bit, what the record made from its
// extents holds in every member the vector group test reads: random segments (on faces, still on
// some axes or on all, zeros of both signs, far from the origin) and input that is no number or
// infinite; points and sized boxes (half sizes of zero of both signs among them).
TEST(LaneGroupReach, VectorSetUpMakesTheSameRecord) {
  slab_cases::Random r{991};
  const float nan = std::nanf(""), inf = INFINITY;
  auto check = [](const TraceExtents &e, const float *half, int mask) {
    cm_area_lane_test_t a, b;
    CM_SetupLaneTest(&a, e, half, mask);
    const __m128 start = _mm_setr_ps(e.start[0], e.start[1], e.start[2], 0.0f);
    const __m128 end = _mm_setr_ps(e.end[0], e.end[1], e.end[2], 0.0f);
    const __m128 inv = _mm_setr_ps(e.invDelta[0], e.invDelta[1], e.invDelta[2], 0.0f);
    const __m128 halfVector = half ? _mm_setr_ps(half[0], half[1], half[2], 0.0f) : _mm_setzero_ps();
    CM_SetupLaneTest(&b, start, end, inv, half ? &halfVector : nullptr, mask);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(testing::Message() << "axis " << i << " start " << e.start[i] << " end " << e.end[i]);
      EXPECT_TRUE(SameBits(a.nearStart[i], b.nearStart[i]));
      EXPECT_TRUE(SameBits(a.farStart[i], b.farStart[i]));
      EXPECT_TRUE(SameBits(a.invDelta[i], b.invDelta[i]));
      EXPECT_EQ(a.nearOffset[i], b.nearOffset[i]);
      EXPECT_EQ(a.farOffset[i], b.farOffset[i]);
    }
    EXPECT_TRUE(SameBits(_mm_castsi128_ps(a.mask), _mm_castsi128_ps(b.mask)));
  };
  for (int c = 0; c < 4000; ++c) {
    const TraceExtents e = slab_cases::RandomCase(r, c).segment;
    const float half[3] = {r.Range(0, 30), r.Int(4) ? r.Range(0, 30) : -0.0f, r.Int(4) ? r.Range(0, 30) : 0.0f};
    check(e, nullptr, 1 << r.Int(31));
    check(e, half, -1);
  }
  const float odd[][6] = {{nan, 0, 0, 1, 2, 3},
                          {0, 0, 0, inf, -inf, 3},
                          {-inf, 5, 5, inf, 5, 5},
                          {1, 2, 3, 1, 2, nan},
                          {-0.0f, 0, -0.0f, 0, -0.0f, -0.0f}};
  for (const auto &v : odd) {
    TraceExtents e;
    Vec3Copy(v, e.start);
    Vec3Copy(v + 3, e.end);
    CM_CalcTraceInvDelta(&e);
    const float half[3] = {8, 8, nan};
    check(e, nullptr, 3);
    check(e, half, 3);
  }
}

std::string Describe(const TraceExtents &e, const float *half, const cm_area_lane_group_t &g, float fraction) {
  char text[1024];
  int n = snprintf(text, sizeof(text), "start %.9g %.9g %.9g end %.9g %.9g %.9g half %.9g %.9g %.9g fraction %.9g",
                   e.start[0], e.start[1], e.start[2], e.end[0], e.end[1], e.end[2], half ? half[0] : 0.0f,
                   half ? half[1] : 0.0f, half ? half[2] : 0.0f, fraction);
  for (int lane = 0; lane < g.count && n < 900; ++lane)
    n += snprintf(text + n, sizeof(text) - n, "; box %.9g %.9g %.9g / %.9g %.9g %.9g", g.mins[0][lane], g.mins[1][lane],
                  g.mins[2][lane], g.maxs[0][lane], g.maxs[1][lane], g.maxs[2][lane]);
  return text;
}

// Every lane the grown faces' test lets through passes.
void CheckAgainstGrownFaces(const TraceExtents &e, const float *half, const cm_area_lane_group_t &g, int mask,
                            float fraction) {
  cm_area_lane_test_t t;
  CM_SetupLaneTest(&t, e, half, mask);
  const unsigned ours = CM_LaneGroupReach(t, g, fraction);
  const unsigned grown = GrownFacesGroupReach(e, half, g, mask, fraction);
  EXPECT_EQ(grown & ~ours, 0u) << Describe(e, half, g, fraction);
}

float StepsAway(float v, int steps) {
  for (; steps > 0; --steps) v = std::nextafter(v, INFINITY);
  for (; steps < 0; ++steps) v = std::nextafter(v, -INFINITY);
  return v;
}

// Cases where rounding decides: lanes whose grown faces lie a few float steps from where the segment
// is at a time of 0, 1, the fraction or between (so that entries tie with exits, with the fraction
// and with the start), half sizes of every bit, coordinates from tiny to huge, short segments far
// from the origin, still axes.
struct RoundingCase {
  TraceExtents e;
  float half[3];
  float fraction;
  cm_area_lane_group_t g;
};
RoundingCase MakeRoundingCase(slab_cases::Random &r) {
  const float bases[] = {0.0f, 1.0f, 64.0f, 6000.0f, 8191.75f, 1e5f, 3e6f, 1e9f, 1e-30f, 1e-37f, 1e30f};
  const float base = bases[r.Int(11)] * (r.Int(2) ? 1.0f : -1.0f);
  const float lengths[] = {1.0f, 40.0f, 1000.0f, std::fabs(base) * 1e-4f, std::fabs(base) * 0.5f, 1e-3f};
  const float length = lengths[r.Int(6)];
  RoundingCase c;
  for (int i = 0; i < 3; ++i) {
    float &s = c.e.start[i], &e = c.e.end[i];
    s = r.Int(8) ? base + r.Range(-1, 1) * length : 0.0f;
    e = r.Int(6) ? s + r.Range(-1, 1) * length : s;
    if (r.Int(6) == 0) {  // one end far nearer the origin than the other
      const float near = r.Range(-1, 1) * 1e-3f * length, far = (r.Int(2) ? length : -length) * r.Range(0.5f, 1);
      s = r.Int(2) ? near : far, e = s == near ? far : near;
    }
    // a half size of every bit, a power of two, or a few of the smallest steps where the end is
    const float step = std::fabs(StepsAway(e, 1) - e);
    const float scales[] = {16.0f, 1.0f, 1e-3f, std::fabs(base) * 1e-3f, length};
    switch (r.Int(4)) {
      case 0:
        c.half[i] = std::ldexp(1.0f, r.Int(12) - 8);
        break;
      case 1:
        c.half[i] = step * static_cast<float>(1 + r.Int(4)) * 0.5f;
        break;
      default:
        c.half[i] = scales[r.Int(5)] * (r.Range(0, 1) + r.Range(0, 1) / 65536.0f);
    }
    if (r.Int(6) == 0) c.half[i] = 0.0f;
  }
  CM_CalcTraceInvDelta(&c.e);
  const float fractions[] = {1.0f, 0.0f, r.Range(0, 1), r.Range(0.99f, 1.0f)};
  c.fraction = fractions[r.Int(4)];
  c.g = {};
  c.g.count = static_cast<uint16_t>(1 + r.Int(AREA_LANES));
  for (int lane = 0; lane < c.g.count; ++lane) {
    c.g.contents[lane] = 1;
    const float times[] = {0.0f, 1.0f, 1.0f, c.fraction, r.Range(0, 1), r.Range(0, 1.2f)};
    const float at = times[r.Int(6)];
    for (int i = 0; i < 3; ++i) {
      const float s = c.e.start[i], e = c.e.end[i], h = c.half[i];
      const float p = at == 1.0f ? e : s + at * (e - s);
      const float size = r.Int(8) ? r.Range(0, 2) * (length + h) : 0.0f;
      const bool down = e < s;
      float lo, hi;
      switch (r.Int(3)) {
        case 0:  // the grown near face where the segment is at that time
          if (down) hi = StepsAway(p - h, r.Int(7) - 3), lo = hi - size;
          else lo = StepsAway(p + h, r.Int(7) - 3), hi = lo + size;
          break;
        case 1:  // the grown far face there
          if (down) lo = StepsAway(p + h, r.Int(7) - 3), hi = lo + size;
          else hi = StepsAway(p - h, r.Int(7) - 3), lo = hi - size;
          break;
        default:
          lo = p - r.Range(0, 1) * size - h, hi = lo + size;
      }
      c.g.mins[i][lane] = lo, c.g.maxs[i][lane] = hi;
    }
  }
  return c;
}

// The test with the half size added to the segment once lets through every lane the test with
// each group's faces grown by it lets through, where the roundings of the two differ the most (how
// much more it lets through is the random cases' figure above: ties are most of these).
TEST(LaneGroupReach, GrowingTheSegmentLetsThroughWhatGrownFacesDo) {
  slab_cases::Random r{4242};
  for (int c = 0; c < 200000; ++c) {
    const RoundingCase k = MakeRoundingCase(r);
    const bool point = k.half[0] == 0.0f && k.half[1] == 0.0f && k.half[2] == 0.0f && r.Int(2);
    CheckAgainstGrownFaces(k.e, point ? nullptr : k.half, k.g, 1, k.fraction);
    if (::testing::Test::HasFailure()) break;
  }
}

// The same for input that is no number or infinite, segments longer than floats hold differences
// of or shorter than the smallest normal number, half sizes of no number or infinite, and a
// fraction that is no number.
TEST(LaneGroupReach, GrowingTheSegmentOnOddInput) {
  const float nan = std::nanf(""), inf = INFINITY, big = 3e38f, tiny = 1e-39f;
  const float odd[][9] = {
      {nan, 0, 0, 1, 2, 3, 4, 4, 4},
      {0, 0, 0, inf, -inf, 3, 4, 4, 4},
      {-inf, 5, 5, inf, 5, 5, 4, 4, 4},
      {1, 2, 3, 1, 2, nan, 4, 4, 4},
      {0, 0, 0, 10, 10, 10, nan, 4, inf},
      {-big, 0, 0, big, 1, 1, 4, 4, 4},
      {-big, -big, 0, big, big, 1, 1e38f, 4, 0},
      {tiny, 0, 0, 2 * tiny, 1, 1, 4, tiny, 4},
      {0, 0, 0, tiny, 0, -tiny, tiny, tiny, tiny},
      {big, big, big, big, -big, 0, big, 4, 4},
      {-1e38f, 0, 0, 1e38f, 0, 0, 4, 4, 4},
      {-1e38f, -1.5e38f, 1e30f, 1e38f, 1.5e38f, -1e30f, 0, 0, 0},
  };
  slab_cases::Random r{5150};
  for (const auto &v : odd) {
    TraceExtents e;
    Vec3Copy(v, e.start);
    Vec3Copy(v + 3, e.end);
    CM_CalcTraceInvDelta(&e);
    for (int c = 0; c < 200; ++c) {
      cm_area_lane_group_t g = {};
      g.count = AREA_LANES;
      for (int lane = 0; lane < AREA_LANES; ++lane) {
        g.contents[lane] = 1;
        for (int i = 0; i < 3; ++i) {
          const float faces[] = {e.start[i], e.end[i], 0.0f, -big, big, -inf, inf, nan, r.Range(-50, 50), tiny};
          float a = faces[r.Int(10)], b = faces[r.Int(10)];
          if (b < a) std::swap(a, b);
          g.mins[i][lane] = a, g.maxs[i][lane] = b;
        }
      }
      const float fractions[] = {1.0f, 0.0f, 0.5f, nan};
      const float fraction = fractions[r.Int(4)];
      CheckAgainstGrownFaces(e, v + 6, g, 1, fraction);
      CheckAgainstGrownFaces(e, nullptr, g, 1, fraction);
    }
  }
  // Segments so long that their reciprocals are below the smallest normal number (fewer bits): one
  // ends on a box's far face on x and enters it on y just before its end.
  for (float length = 1e38f; length < 3.4e38f; length *= 1.01f) {
    TraceExtents e = {{-0.5f * length, 0, 0}, {0.5f * length, 1, 0}, {}};
    CM_CalcTraceInvDelta(&e);
    cm_area_lane_group_t g = {};
    g.count = 1;
    g.contents[0] = 1;
    const float mins[3] = {0, 1 - 0x1p-23f, -1}, maxs[3] = {e.end[0], 2, 1};
    for (int i = 0; i < 3; ++i) g.mins[i][0] = mins[i], g.maxs[i][0] = maxs[i];
    CheckAgainstGrownFaces(e, nullptr, g, 1, 1.0f);
  }
}
#endif

}  // namespace
