#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "collision/cm_trace_local.h"
#include "fixtures/slab_cases.h"

namespace {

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
  const unsigned bits = CM_LaneGroupReach<Sized>(t, g, fraction);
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
    EXPECT_EQ(CM_LaneGroupReach<false>(t, g, c.fraction), c.reached ? 1u : 0u) << c.what;
    CM_SetupLaneTest(&t, e, nullptr, 2);
    EXPECT_EQ(CM_LaneGroupReach<false>(t, g, c.fraction), 0u) << c.what << ", contents outside the mask";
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
  EXPECT_EQ(CM_LaneGroupReach<false>(t, g, 1.0f), 1u);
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
    const unsigned bits =
        sized ? CM_AreaNodesReach<true>(t, nodes, fraction) : CM_AreaNodesReach<false>(t, nodes, fraction);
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
      const unsigned lanes =
          sized ? CM_LaneGroupReach<true>(t, groups[n], at) : CM_LaneGroupReach<false>(t, groups[n], at);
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
      EXPECT_TRUE(SameBits(a.start[i], b.start[i]));
      EXPECT_TRUE(SameBits(a.end[i], b.end[i]));
      EXPECT_TRUE(SameBits(a.invDelta[i], b.invDelta[i]));
      EXPECT_TRUE(SameBits(a.flip[i], b.flip[i]));
      if (half) {
        EXPECT_TRUE(SameBits(a.nearGrow[i], b.nearGrow[i]));
        EXPECT_TRUE(SameBits(a.farGrow[i], b.farGrow[i]));
      }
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
#endif

}  // namespace
