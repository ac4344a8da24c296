/*
 * Exercises three pieces of shared maths code: the bounding-box tree builder, the 2D convex hull
 * and the FFT. Tree tests gather boxes in a box_set_t, get a build request from it that points
 * into its vectors, and hand that to the split, partition or build call. A build reorders the set
 * in place, so a test that checks the order afterwards copies the bounds first and compares
 * against the copy. The hull tests use shapes whose answer is known, and the FFT is compared with
 * a slow direct sum.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "universal/universal_public.h"

namespace {

// Owns every buffer a build works on. The struct returned by Request holds raw pointers into these
// vectors, so the set must outlive it, and a later Add may reallocate and leave those pointers
// stale.
struct box_set_t {
  std::vector<uint16_t> items;
  std::vector<float> mins, maxs;  // 3 floats per item
  std::vector<aabb_tree_node_t> nodes;

  void Add(float x0, float y0, float z0, float x1, float y1, float z1) {
    // The item's value is its position at the time of adding. After a build has shuffled the
    // items, items[i] therefore still tells which original box now sits at place i.
    items.push_back(static_cast<uint16_t>(items.size()));
    mins.insert(mins.end(), {x0, y0, z0});
    maxs.insert(maxs.end(), {x1, y1, z1});
  }
  aabb_tree_build_t Request(int maxNodes, int leafSize, int minGroup = 1) {
    // Clears nodes left by an earlier build, so counts read afterwards come from the new one. It
    // may also move the storage, which is why a second build needs the freshly returned request
    // and not the old one.
    nodes.assign(maxNodes, aabb_tree_node_t{});
    aabb_tree_build_t build{};
    build.items = items.data();
    build.count = static_cast<int>(items.size());
    build.itemSize = sizeof(uint16_t);
    // Asks for mins and maxs to be permuted along with items. ExpectWellFormed relies on it when
    // it looks up the bounds of place i directly.
    build.reorderBounds = 1;
    build.mins = reinterpret_cast<vec3_t *>(mins.data());
    build.maxs = reinterpret_cast<vec3_t *>(maxs.data());
    build.nodes = nodes.data();
    build.maxNodes = maxNodes;
    build.minGroupSize = minGroup;
    build.leafSize = leafSize;
    return build;
  }
};

// Every node's children partition its range; every item appears once; bounds follow their items.
void ExpectWellFormed(const box_set_t &set, const std::vector<uint16_t> &original, const std::vector<float> &origMins,
                      int nodeCount) {
  // Counts how often each item value occurs. The values run from 0 to size - 1, so a count of 1
  // everywhere means the build only permuted them and neither lost nor doubled one.
  std::vector<int> seen(set.items.size());
  for (size_t i = 0; i < set.items.size(); ++i) {
    ++seen[set.items[i]];
    // Exact equality is right here because the bounds are moved, not recomputed.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(set.mins[i * 3 + k], origMins[set.items[i] * 3 + k]);
  }
  for (int s : seen) EXPECT_EQ(s, 1);
  (void)original;
  for (int n = 0; n < nodeCount; ++n) {
    const aabb_tree_node_t &node = set.nodes[n];
    if (!node.childCount) continue;
    EXPECT_GE(node.childCount, 2);
    EXPECT_LE(node.childCount, 9);
    // Walks the children in order and demands that each starts where the last one ended. With
    // firstItem 0 and two children of 4 items, next goes 0, 4, 8 and must finish at 0 + 8, so gaps
    // and overlaps both fail.
    int next = node.firstItem;
    for (int c = 0; c < node.childCount; ++c) {
      const aabb_tree_node_t &child = set.nodes[node.firstChild + c];
      EXPECT_EQ(child.firstItem, next);
      EXPECT_GT(child.itemCount, 0);
      next += child.itemCount;
    }
    EXPECT_EQ(next, node.firstItem + node.itemCount);
  }
}

TEST(AabbTree, FewItemsMakeOneLeaf) {
  box_set_t set;
  for (int i = 0; i < 16; ++i) set.Add(i * 10.0f, 0, 0, i * 10.0f + 5, 5, 5);
  // The count equals the leaf size of 16, so the root is not split although the gaps between the
  // boxes would allow it.
  aabb_tree_build_t build = set.Request(8192, 16);
  ASSERT_EQ(AabbTree_Build(&build), 1);
  EXPECT_EQ(set.nodes[0].firstItem, 0);
  EXPECT_EQ(set.nodes[0].itemCount, 16);
  EXPECT_EQ(set.nodes[0].childCount, 0);
}

TEST(AabbTree, TwoClustersSplitInTheGapMiddle) {
  box_set_t set;
  // Interleave the clusters so the split must reorder them: x in [0, 10] and x in [100, 110].
  for (int i = 0; i < 4; ++i) {
    set.Add(0, i * 2.0f, 0, 10, i * 2.0f + 1, 1);
    set.Add(100, i * 2.0f, 0, 110, i * 2.0f + 1, 1);
  }
  // Taken before the build, which permutes set.mins; the checks below need the bounds in the order
  // of adding.
  const std::vector<float> origMins = set.mins;
  aabb_tree_build_t build = set.Request(64, 1);
  int axis = -1;
  float position = 0;
  std::vector<int> indices(8);
  for (int i = 0; i < 8; ++i) indices[i] = i;
  ASSERT_TRUE(AabbTree_ChooseSplit(build.mins, build.maxs, indices.data(), 8, &axis, &position));
  EXPECT_EQ(axis, 0);
  // The middle of the empty stretch between the left cluster's largest x and the right cluster's
  // smallest: (10 + 100) / 2 = 55.
  EXPECT_FLOAT_EQ(position, 55.0f);

  int leftEnd = 0, rightStart = 0;
  ASSERT_TRUE(AabbTree_Partition(8, &build, indices.data(), &leftEnd, &rightStart));
  EXPECT_EQ(leftEnd, 4);
  EXPECT_EQ(rightStart, 4);  // no middle group
  // The partition sorts the index list, so it is looked up in the untouched copy. Boxes were added
  // alternately: 0, 2, 4, 6 lie at x = 0 and must fill the first half, 1, 3, 5, 7 at x = 100 the
  // second.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(origMins[indices[i] * 3], 0.0f);
  for (int i = 4; i < 8; ++i) EXPECT_EQ(origMins[indices[i] * 3], 100.0f);

  const std::vector<uint16_t> original = set.items;
  // With a leaf size of 4, the 8 boxes split once into two full leaves. That gives a root at node
  // 0 and its children at nodes 1 and 2, hence the count of 3.
  build = set.Request(64, 4);
  const int nodeCount = AabbTree_Build(&build);
  ASSERT_EQ(nodeCount, 3);
  EXPECT_EQ(set.nodes[0].childCount, 2);
  EXPECT_EQ(set.nodes[1].itemCount, 4);
  EXPECT_EQ(set.nodes[2].itemCount, 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(set.mins[i * 3], 0.0f);
  ExpectWellFormed(set, original, origMins, nodeCount);
}

TEST(AabbTree, AnAxisFarLongerThanTheOthersStillWeighsMost) {
  // Flat in z, 5 long in y and 3e9 along x: the x axis's weight, ten times its ratio to z, lies
  // past the int range; held there, it still wins over the balanced cut across y.
  box_set_t set;
  // In y the boxes alternate between [0, 1] and [4, 5], which offers a clean two-against-two cut
  // as the rival to the x axis.
  for (int i = 0; i < 4; ++i) set.Add(i * 1e9f, i % 2 ? 4.0f : 0.0f, 0, i * 1e9f + 1e6f, i % 2 ? 5.0f : 1.0f, 0);
  aabb_tree_build_t build = set.Request(16, 1);
  std::vector<int> indices = {0, 1, 2, 3};
  int axis = -1;
  float position = 0;
  ASSERT_TRUE(AabbTree_ChooseSplit(build.mins, build.maxs, indices.data(), 4, &axis, &position));
  EXPECT_EQ(axis, 0);
  // The cut must fall between the second box, near x = 1e9, and the third, at 2e9, which puts two
  // boxes on each side.
  EXPECT_GT(position, 1e9f);
  EXPECT_LT(position, 2e9f);
}

TEST(AabbTree, NoAxisWithTwoItemsEachSideIsALeaf) {
  // Three identical boxes: every candidate leaves fewer than two items on one side.
  box_set_t set;
  for (int i = 0; i < 3; ++i) set.Add(0, 0, 0, 1, 1, 1);
  aabb_tree_build_t build = set.Request(16, 1);
  std::vector<int> indices = {0, 1, 2};
  int axis;
  float position;
  EXPECT_FALSE(AabbTree_ChooseSplit(build.mins, build.maxs, indices.data(), 3, &axis, &position));
  // The leaf size of 1 gives way when no split exists: all three boxes stay together in a single
  // node.
  EXPECT_EQ(AabbTree_Build(&build), 1);
}

TEST(AabbTree, ManyItemsStayWellFormedAndOverflowIsADropError) {
  box_set_t set;
  uint32_t seed = 12345;
  // A small linear congruential generator with a fixed seed, so a failure can be repeated.
  // Unsigned arithmetic wraps by definition, and the 15 bits taken give values from 0 to 1
  // inclusive.
  auto rnd = [&] {
    seed = seed * 214013u + 2531011u;
    return static_cast<float>((seed >> 16) & 0x7fff) / 32767.0f;
  };
  for (int i = 0; i < 3000; ++i) {
    const float x = rnd() * 1000, y = rnd() * 1000, z = rnd() * 100;
    set.Add(x, y, z, x + rnd() * 20, y + rnd() * 20, z + rnd() * 5);
  }
  const std::vector<uint16_t> original = set.items;
  const std::vector<float> origMins = set.mins;
  // Copied before the first build so that the overflow case below starts from the same unsorted
  // boxes.
  box_set_t copy = set;
  aabb_tree_build_t build = set.Request(8192, 16);
  const int nodeCount = AabbTree_Build(&build);
  // Leaves hold at most 16 items, so 3000 items need at least 188 of them, which is already more
  // than 3000 / 16 = 187 in integer division.
  EXPECT_GT(nodeCount, 3000 / 16);
  ExpectWellFormed(set, original, origMins, nodeCount);
  for (int n = 0; n < nodeCount; ++n)
    if (!set.nodes[n].childCount && set.nodes[n].itemCount > 16) ADD_FAILURE() << "big leaf " << n;

  aabb_tree_build_t small = copy.Request(8, 16);
  // The drop error arrives as a C++ exception. Reaching the line after the build means that
  // nothing was thrown, so it must fail the test itself. The text comes from the error state, not
  // from the exception.
  try {
    AabbTree_Build(&small);
    ADD_FAILURE() << "no error";
  } catch (const com_error_exception_t &e) {
    EXPECT_EQ(e.level, ERR_DROP);
    EXPECT_STREQ(Com_GetErrorMessage(), "More than 8 AABB nodes needed\n");
  }
}

TEST(ConvexHull, SquareCentreAndNearEdgePointsAreDropped) {
  // A square, its centre, a point on an edge and a point 0.0005 inside another edge.
  vec2_t points[] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}, {2 - 0.0005f, 1}};
  vec2_t hull[CONVEX_HULL_MAX_POINTS];
  const int count = ConvexHull2D(7, points, hull);
  ASSERT_EQ(count, 4);
  // Starts at least y (the first such) and runs clockwise with y up.
  const float expected[4][2] = {{0, 0}, {0, 2}, {2, 2}, {2, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(hull[i][0], expected[i][0]) << i;
    EXPECT_FLOAT_EQ(hull[i][1], expected[i][1]) << i;
  }
}

TEST(ConvexHull, TranslatedInputAndCircleOrder) {
  vec2_t points[CONVEX_HULL_MAX_POINTS];
  for (int i = 0; i < 64; ++i) {
    const float a = i * 2.0f * 3.14159265f / 64;
    // Neighbours are 5.625 degrees apart on a radius of 50, so each point stands about 0.24
    // outside the chord between its neighbours. That is far more than the 0.0005 dropped in the
    // test above, and all 64 must stay.
    points[i][0] = 100 + 50 * cosf(a);
    points[i][1] = -30 + 50 * sinf(a);
  }
  vec2_t hull[CONVEX_HULL_MAX_POINTS];
  const int count = ConvexHull2D(64, points, hull);
  EXPECT_EQ(count, 64);
  EXPECT_FLOAT_EQ(points[0][0], 0.0f);  // the caller's array stays translated by the first point
  float area = 0;
  for (int i = 0; i < count; ++i) {
    const int j = (i + 1) % count;
    // Sums the shoelace formula, giving twice the signed area. The sign does not depend on where
    // the origin lies, so it holds whether or not the hull is still translated; with y up a
    // negative sum means clockwise.
    area += hull[i][0] * hull[j][1] - hull[j][0] * hull[i][1];
  }
  EXPECT_LT(area, 0.0f);  // clockwise
  for (int i = 1; i < count; ++i) EXPECT_GE(hull[i][1], hull[0][1]);
}

// The reference for FFT_Transform: a plain double-precision sum over all inputs for each output,
// with a positive exponent and no scaling by 1/n.
std::vector<std::complex<double>> DirectTransform(const std::vector<std::complex<double>> &x) {
  const int n = static_cast<int>(x.size());
  std::vector<std::complex<double>> out(n);
  for (int m = 0; m < n; ++m) {
    std::complex<double> sum = 0;
    for (int t = 0; t < n; ++t) sum += x[t] * std::polar(1.0, 2.0 * M_PI * m * t / n);
    // The transform under test negates the odd outputs, so the reference must do the same. This
    // equals shifting the input by half its length.
    out[m] = (m & 1) ? -sum : sum;
  }
  return out;
}

TEST(FFT, MatchesDirectTransformForEverySize) {
  fft_complex_t twiddles[FFT_TABLE_SIZE];
  int bitReverse[FFT_TABLE_SIZE];
  FFT_InitTables(twiddles, bitReverse);
  // The indices are reversed as 8-bit numbers: 00000001 becomes 10000000 = 128, and 00000011
  // becomes 11000000 = 192.
  EXPECT_EQ(bitReverse[1], 128);
  EXPECT_EQ(bitReverse[3], 192);
  uint32_t seed = 7;
  // One pair of tables serves every size from 4 to 256.
  for (int k = 2; k <= 8; ++k) {
    const int n = 1 << k;
    std::vector<fft_complex_t> data(n);
    std::vector<std::complex<double>> ref(n);
    for (int i = 0; i < n; ++i) {
      seed = seed * 214013u + 2531011u;
      data[i].real = ((seed >> 16) & 0x7fff) / 16384.0f - 1.0f;
      seed = seed * 214013u + 2531011u;
      data[i].imag = ((seed >> 16) & 0x7fff) / 16384.0f - 1.0f;
      // Saved before the call below, which overwrites data with its result.
      ref[i] = {data[i].real, data[i].imag};
    }
    FFT_Transform(data.data(), k, bitReverse, twiddles);
    const auto expected = DirectTransform(ref);
    for (int i = 0; i < n; ++i) {
      // The tolerance grows with the number of terms summed, from 0.0008 at n = 4 to 0.0512 at n =
      // 256.
      EXPECT_NEAR(data[i].real, expected[i].real(), 2e-4 * n) << "k " << k << " i " << i;
      EXPECT_NEAR(data[i].imag, expected[i].imag(), 2e-4 * n) << "k " << k << " i " << i;
    }
  }
}

TEST(FFT, UnitImpulseAlternatesSign) {
  fft_complex_t twiddles[FFT_TABLE_SIZE];
  int bitReverse[FFT_TABLE_SIZE];
  FFT_InitTables(twiddles, bitReverse);
  fft_complex_t data[16] = {};
  // With a single 1 at index 0 every output sum is 1, so the result shows the sign flip of the odd
  // outputs alone.
  data[0].real = 1;
  FFT_Transform(data, 4, bitReverse, twiddles);
  for (int i = 0; i < 16; ++i) {
    EXPECT_FLOAT_EQ(data[i].real, (i & 1) ? -1.0f : 1.0f);
    EXPECT_FLOAT_EQ(data[i].imag, 0.0f);
  }
}

}  // namespace
