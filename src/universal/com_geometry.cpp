/*
 * Three separate tools: a builder of bounding-box trees, a 2D convex hull and a radix-2 FFT. The
 * tree builder leaves the items alone while it works: it chooses a cutting plane for a group,
 * partitions the group's slice of an index list around it and recurses, and only at the end
 * rewrites the item array in list order. The hull grows outwards from the line between the lowest
 * and highest points. The FFT reads two tables that must be filled before the first transform.
 */
#include "universal/com_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "universal/com_error.h"
#include "universal/q_math.h"

namespace {

// Starting bounds of every box the builders grow: wider than any world.
constexpr float AABB_START_BOUND = 131072.0f;

struct aabb_box_t {
  float mins[3] = {AABB_START_BOUND, AABB_START_BOUND, AABB_START_BOUND};
  float maxs[3] = {-AABB_START_BOUND, -AABB_START_BOUND, -AABB_START_BOUND};

  void Add(const float *itemMins, const float *itemMaxs) {
    for (int k = 0; k < 3; ++k) {
      mins[k] = std::min(mins[k], itemMins[k]);
      maxs[k] = std::max(maxs[k], itemMaxs[k]);
    }
  }
  // An untouched box keeps its inverted start bounds, so its "volume" is hugely negative and any item
  // grows it a lot: items prefer a box that already holds something.
  float Volume() const { return (maxs[0] - mins[0]) * (maxs[1] - mins[1]) * (maxs[2] - mins[2]); }
  float Growth(const float *itemMins, const float *itemMaxs) const {
    aabb_box_t grown = *this;
    grown.Add(itemMins, itemMaxs);
    return grown.Volume() - Volume();
  }
};

enum aabb_side_t { AABB_LEFT, AABB_RIGHT, AABB_STRADDLE };

// With the split at 10, [4,10] is left, [10,12] is right, and both [8,12] and [10,10] straddle.
// AabbTree_ChooseSplit counts by the same rules, so change the two together.
aabb_side_t AabbTree_Side(float itemMin, float itemMax, float split) {
  if (itemMax <= split && itemMin < split) return AABB_LEFT;
  if (itemMin >= split && itemMax > split) return AABB_RIGHT;
  return AABB_STRADDLE;  // crosses the plane, or lies flat on it
}

// Every node covers a consecutive slice of indices, and partitioning a node only permutes its own
// slice, so ranges already handed to other nodes stay valid.
struct aabb_builder_t {
  aabb_tree_build_t *build;
  int *indices;
  int nodeCount;

  int AddNode(int firstItem, int itemCount) {
    if (nodeCount == build->maxNodes) Com_Error(ERR_DROP, "More than %i AABB nodes needed\n", build->maxNodes);
    aabb_tree_node_t &node = build->nodes[nodeCount];
    node.firstItem = firstItem;
    node.itemCount = itemCount;
    node.firstChild = 0;
    node.childCount = 0;
    return nodeCount++;
  }

  // One node per part of the group when it splits, else one node for the whole group.
  void AddChildren(int firstItem, int itemCount) {
    int leftEnd, rightStart;
    if (itemCount > build->leafSize &&
        AabbTree_Partition(itemCount, build, indices + firstItem, &leftEnd, &rightStart)) {
      // Partition offsets are relative to the slice. Ten items with leftEnd 4 and rightStart 6
      // become nodes of 4, 2 and 4 items; the middle node is left out when it would be empty.
      AddNode(firstItem, leftEnd);
      if (leftEnd < rightStart) AddNode(firstItem + leftEnd, rightStart - leftEnd);
      AddNode(firstItem + rightStart, itemCount - rightStart);
    } else {
      AddNode(firstItem, itemCount);
    }
  }

  // Folds two levels of splitting into one: the node's items split into two or three groups, and
  // AddChildren may split each again, giving between two and nine children. A node that stays
  // whole is a leaf, told by childCount 0; its firstChild is not zero.
  void BuildNode(int nodeIndex) {
    aabb_tree_node_t *node = &build->nodes[nodeIndex];
    node->firstChild = nodeCount;
    node->childCount = 0;
    const int first = node->firstItem;
    const int count = node->itemCount;
    int leftEnd, rightStart;
    if (count <= build->leafSize || !AabbTree_Partition(count, build, indices + first, &leftEnd, &rightStart)) return;
    AddChildren(first, leftEnd);
    if (leftEnd < rightStart) AddChildren(first + leftEnd, rightStart - leftEnd);
    AddChildren(first + rightStart, count - rightStart);
    node = &build->nodes[nodeIndex];
    node->childCount = nodeCount - node->firstChild;
    const int firstChild = node->firstChild;
    const int childCount = node->childCount;
    // Recursion waits until all the siblings exist, because firstChild and childCount can only
    // describe a consecutive run. It ends because a successful partition leaves items on both
    // sides, so a child holds fewer than its parent.
    for (int c = 0; c < childCount; ++c) BuildNode(firstChild + c);
  }
};

// Writes the array back in index order: element i of the result is the old element indices[i].
void AabbTree_Reorder(void *array, int elementSize, const int *indices, int count) {
  // Reads come from a copy, since writing in place would overwrite elements that later indices
  // still refer to.
  std::vector<unsigned char> copy(static_cast<const unsigned char *>(array),
                                  static_cast<const unsigned char *>(array) + size_t(elementSize) * count);
  unsigned char *out = static_cast<unsigned char *>(array);
  for (int i = 0; i < count; ++i)
    memcpy(out + size_t(i) * elementSize, copy.data() + size_t(indices[i]) * elementSize, elementSize);
}

}  // namespace

// Tries each distinct item edge on each axis as a cutting plane and keeps the best score. When no
// plane qualifies it returns false and leaves axis and position unset.
bool AabbTree_ChooseSplit(const vec3_t *mins, const vec3_t *maxs, const int *indices, int count, int *axis,
                          float *position) {
  aabb_box_t box;
  for (int i = 0; i < count; ++i) box.Add(mins[indices[i]], maxs[indices[i]]);
  float extent[3];
  for (int k = 0; k < 3; ++k) extent[k] = box.maxs[k] - box.mins[k];
  // The shortest axis is the unit for the weights below: extents of 99, 9 and 19 weigh 100, 10 and
  // 20. The added 1 keeps a flat axis from dividing by zero.
  int ref = extent[1] < extent[0] ? 1 : 0;
  if (extent[2] < extent[ref]) ref = 2;

  int64_t best = INT_MIN;
  bool found = false;
  // Reused between calls: a build asks for a split at every node.
  static thread_local std::vector<float> flat, low, high;
  for (int a = 0; a < 3; ++a) {
    // Longer axes weigh more, so a balanced cut along the long side wins over one across it. The
    // ratio and the gap below are held within the int range and the score summed in 64 bits: a
    // model's positions can make them any size.
    const int weight = TruncToIntClamped(ceilf(10.0f * (extent[a] + 1.0f) / (extent[ref] + 1.0f)));
    flat.clear();
    low.clear();
    high.clear();
    for (int i = 0; i < count; ++i) {
      const float lo = mins[indices[i]][a];
      const float hi = maxs[indices[i]][a];
      if (lo == hi) {
        flat.push_back(lo);
      } else {
        low.push_back(lo);
        high.push_back(hi);
      }
    }
    // Sorting low and high apart breaks the pairing of an item's two edges, which is harmless
    // because only the number of edges on each side of x is used.
    std::sort(flat.begin(), flat.end());
    std::sort(low.begin(), low.end());
    std::sort(high.begin(), high.end());
    const int flatCount = static_cast<int>(flat.size());
    const int spanCount = static_cast<int>(low.size());
    if (!flatCount && !spanCount) continue;

    float x = std::min(flatCount ? flat[0] : INFINITY, spanCount ? low[0] : INFINITY);
    // These cursors only move forward as x rises, so after the sorts each axis is swept in linear
    // time. "Below" stops at the first value equal to x, "AtOrBelow" passes it.
    int flatBelow = 0, flatAtOrBelow = 0, lowBelow = 0, lowAtOrBelow = 0, highAtOrBelow = 0;
    for (;;) {
      while (flatBelow < flatCount && flat[flatBelow] < x) ++flatBelow;
      while (flatAtOrBelow < flatCount && flat[flatAtOrBelow] <= x) ++flatAtOrBelow;
      while (lowBelow < spanCount && low[lowBelow] < x) ++lowBelow;
      while (lowAtOrBelow < spanCount && low[lowAtOrBelow] <= x) ++lowAtOrBelow;
      while (highAtOrBelow < spanCount && high[highAtOrBelow] <= x) ++highAtOrBelow;

      // The next candidate is the smallest edge beyond x, which is where the three "AtOrBelow"
      // cursors already stand.
      bool hasNext = false;
      float next = INFINITY;
      if (flatAtOrBelow < flatCount) next = flat[flatAtOrBelow], hasNext = true;
      if (lowAtOrBelow < spanCount) next = std::min(next, low[lowAtOrBelow]), hasNext = true;
      if (highAtOrBelow < spanCount) next = std::min(next, high[highAtOrBelow]), hasNext = true;

      // The left, right, straddling and planar counts add up to count. Planar items are flat ones
      // lying exactly on x; starts counts spans that begin there.
      const int leftCount = highAtOrBelow + flatBelow;
      const int rightCount = (spanCount - lowBelow) + (flatCount - flatAtOrBelow);
      const int straddling = lowBelow - highAtOrBelow;
      const int planar = flatAtOrBelow - flatBelow;
      const int starts = lowAtOrBelow - lowBelow;
      // At least two items must lie wholly on each side, so a group of fewer than four is never
      // split.
      if (leftCount > 1 && rightCount > 1) {
        int64_t score =
            static_cast<int64_t>(weight) + count - 4 * straddling - planar - std::abs(leftCount - rightCount);
        float pos = x;
        // Take spans [0,1], [2,3], [7,8] and [9,10] with weight 10. At x = 3 the base score is 10
        // + 4 = 14; the gap to 7 adds 4 and moves the cut to 5. At x = 7 a span starts, so no gap
        // is rewarded and 14 loses to 18.
        if (!straddling && !planar && !starts && hasNext) {
          // x ends an empty gap: reward its width and cut through its middle.
          const float gap = next - x;
          score += TruncToIntClamped(floorf(gap + 0.5f));
          pos = x + gap * 0.5f;
        }
        // Strictly greater, so a tie keeps the earlier axis and the lower position.
        if (score > best) {
          best = score;
          *axis = a;
          *position = pos;
          found = true;
        }
      }
      if (!hasNext) break;
      x = next;
    }
  }
  return found;
}

// Reorders indices into left [0, leftEnd), middle [leftEnd, rightStart) and right [rightStart,
// count). Without a middle, leftEnd equals rightStart. The bounds arrays themselves are not moved.
// The outputs are unset if no split was found.
bool AabbTree_Partition(int count, const aabb_tree_build_t *build, int *indices, int *leftEnd, int *rightStart) {
  int axis;
  float split;
  if (!AabbTree_ChooseSplit(build->mins, build->maxs, indices, count, &axis, &split)) return false;

  const vec3_t *mins = build->mins;
  const vec3_t *maxs = build->maxs;
  auto side = [&](int k) { return AabbTree_Side(mins[indices[k]][axis], maxs[indices[k]][axis], split); };
  aabb_box_t leftBox, rightBox;
  auto growLeft = [&](int k) { leftBox.Add(mins[indices[k]], maxs[indices[k]]); };
  auto growRight = [&](int k) { rightBox.Add(mins[indices[k]], maxs[indices[k]]); };

  int i = 0;
  int j = count - 1;
  // Everything before i is left and everything after j is right; the items from i to j are still
  // unsorted or straddle.
  for (;;) {
    while (i <= j && side(i) == AABB_LEFT) growLeft(i++);
    while (j >= i && side(j) == AABB_RIGHT) growRight(j--);
    if (i >= j) break;
    // An item on the wrong side goes to the opposite end, where the next round's scans take it in,
    // so each swap makes progress.
    if (side(i) == AABB_RIGHT || side(j) == AABB_LEFT) {
      std::swap(indices[i], indices[j]);
      continue;
    }
    // Both ends straddle: pull the first sorted item from between them to its end.
    int k = i + 1;
    while (k < j && side(k) == AABB_STRADDLE) ++k;
    // Nothing but straddlers remains from i to j.
    if (k == j) break;
    std::swap(indices[k], indices[side(k) == AABB_RIGHT ? j : i]);
  }

  // The middle stays a group of its own only if all three parts reach the minimum. With a minimum
  // of 4, parts of 5, 4 and 6 are kept, while 5, 3 and 6 have their middle shared out between the
  // sides.
  const int group = build->minGroupSize;
  const bool keepMiddle = i >= group && j - i + 1 >= group && count - j - 1 >= group;
  if (!keepMiddle) {
    while (i <= j) {
      if (i == j) {
        // The last straddler goes left only while the left holds less than half: with count 9 and
        // i = 4 the sides end as 5 and 4.
        if (2 * i < count) growLeft(i++);
        else growRight(j--);
        break;
      }
      const float *iMins = mins[indices[i]], *iMaxs = maxs[indices[i]];
      // Each end keeps its item unless the other side's box would grow by strictly less, so ties
      // stay where they are.
      if (!(rightBox.Growth(iMins, iMaxs) < leftBox.Growth(iMins, iMaxs))) {
        growLeft(i++);
        continue;
      }
      const float *jMins = mins[indices[j]], *jMaxs = maxs[indices[j]];
      if (!(leftBox.Growth(jMins, jMaxs) < rightBox.Growth(jMins, jMaxs))) {
        growRight(j--);
        continue;
      }
      std::swap(indices[i], indices[j]);
      ++i;
      --j;
    }
  }
  *leftEnd = i;
  *rightStart = j + 1;
  // Both sides must hold something, or BuildNode would recurse on an unchanged group.
  return i > 0 && j + 1 < count;
}

// Returns the number of nodes used, with the root at index 0. Node ranges refer to the reordered
// items. Unless reorderBounds is set, mins and maxs keep their old order and no longer match the
// items by index.
int AabbTree_Build(aabb_tree_build_t *build) {
  int stackIndices[64];
  std::vector<int> heapIndices;
  int *indices = stackIndices;
  // Small builds use the stack array and avoid a heap allocation.
  if (build->count > 64) {
    heapIndices.resize(build->count);
    indices = heapIndices.data();
  }
  for (int i = 0; i < build->count; ++i) indices[i] = i;

  aabb_builder_t builder{build, indices, 0};
  builder.AddNode(0, build->count);
  builder.BuildNode(0);

  AabbTree_Reorder(build->items, build->itemSize, indices, build->count);
  if (build->reorderBounds) {
    AabbTree_Reorder(build->mins, sizeof(vec3_t), indices, build->count);
    AabbTree_Reorder(build->maxs, sizeof(vec3_t), indices, build->count);
  }
  return builder.nodeCount;
}

// ---------------------------------------------------------------------------------------------
// Convex hull

namespace {

// In the units of the points: a point this close to an edge counts as lying on it and is dropped.
constexpr float HULL_EPSILON = 0.001f;

struct hull_builder_t {
  const vec2_t *points;
  int order[CONVEX_HULL_MAX_POINTS];
  int orderCount;

  // Distance of p to the left of the directed line a -> b (positive outside a clockwise hull).
  float LeftDistance(int a, int b, int p) const {
    const float dx = points[b][0] - points[a][0];
    const float dy = points[b][1] - points[a][1];
    // For a = (0,0), b = (0,1) and p = (-1,0) this gives +1, so p is to the left. Dividing by the
    // length turns it into a distance that HULL_EPSILON can be compared with.
    const float cross = dx * (points[p][1] - points[a][1]) - dy * (points[p][0] - points[a][0]);
    const float length = sqrtf(dx * dx + dy * dy);
    return length > 0.0f ? cross / length : cross;
  }

  // Appends, in clockwise order, the hull points strictly between a and b found among candidates.
  void Edge(int a, int b, const int *candidates, int candidateCount) {
    // Each level needs its own list, because the second recursive call reads it after the first
    // has returned. Points not outside a -> b cannot be outside the two edges that replace it, so
    // they are left out.
    int outside[CONVEX_HULL_MAX_POINTS];
    int outsideCount = 0;
    int farthest = -1;
    float farthestDist = 0.0f;
    for (int c = 0; c < candidateCount; ++c) {
      const float dist = LeftDistance(a, b, candidates[c]);
      if (dist <= HULL_EPSILON) continue;
      outside[outsideCount++] = candidates[c];
      if (farthest < 0 || dist > farthestDist) {
        farthest = candidates[c];
        farthestDist = dist;
      }
    }
    if (farthest < 0) return;
    Edge(a, farthest, outside, outsideCount);
    // Appending between the two calls is what keeps the order clockwise along the edge.
    order[orderCount++] = farthest;
    Edge(farthest, b, outside, outsideCount);
  }
};

}  // namespace

// Needs between 1 and CONVEX_HULL_MAX_POINTS points. The input is left shifted so that its first
// point is the origin; the output is in the original coordinates and must not overlap the input.
// The unit square gives (0,0), (0,1), (1,1), (1,0) when listed from (0,0) counter-clockwise.
int ConvexHull2D(int pointCount, vec2_t *points, vec2_t *outPoints) {
  // Saved first, since the loop's first step zeroes points[0]. Working near the origin keeps the
  // cross products from losing precision to large coordinates.
  const float originX = points[0][0];
  const float originY = points[0][1];
  for (int i = 0; i < pointCount; ++i) {
    points[i][0] -= originX;
    points[i][1] -= originY;
  }
  int lowest = 0, highest = 0;
  for (int i = 1; i < pointCount; ++i) {
    if (points[i][1] < points[lowest][1]) lowest = i;
    // Taking the last of equal heights here, and the first for lowest, makes the two differ
    // whenever there are two or more points, even at one height.
    if (points[i][1] >= points[highest][1]) highest = i;
  }
  int others[CONVEX_HULL_MAX_POINTS];
  int otherCount = 0;
  for (int i = 0; i < pointCount; ++i)
    if (i != lowest && i != highest) others[otherCount++] = i;

  hull_builder_t hull;
  hull.points = points;
  hull.orderCount = 0;
  hull.order[hull.orderCount++] = lowest;
  hull.Edge(lowest, highest, others, otherCount);
  if (highest != lowest) hull.order[hull.orderCount++] = highest;
  hull.Edge(highest, lowest, others, otherCount);

  for (int i = 0; i < hull.orderCount; ++i) {
    outPoints[i][0] = points[hull.order[i]][0] + originX;
    outPoints[i][1] = points[hull.order[i]][1] + originY;
  }
  return hull.orderCount;
}

// ---------------------------------------------------------------------------------------------
// FFT

void FFT_InitTables(fft_complex_t *twiddles, int *bitReverse) {
  for (int i = 0; i < FFT_TABLE_SIZE; ++i) {
    const float theta = static_cast<float>(i) * 0.024543693f;  // 2 pi / 256
    twiddles[i].real = cosf(theta);
    twiddles[i].imag = sinf(theta);
    // Mirrors the 8 bits of the index: 1 becomes 128 and 3 becomes 192.
    int reversed = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (i & (1 << bit)) reversed |= 0x80 >> bit;
    bitReverse[i] = reversed;
  }
}

// Transforms 2^k values in place, with a positive exponent and no scaling by the count. k must be
// from 2 to 8: the first pass works on groups of four, and the tables cover eight bits.
void FFT_Transform(fft_complex_t *data, int k, const int *bitReverse, const fft_complex_t *twiddles) {
  const int count = 1 << k;
  fft_complex_t scratch[FFT_TABLE_SIZE];
  // The shift cuts the 8-bit reversal down to k bits: for k = 3, index 1 goes to 128 >> 5 = 4.
  for (int i = 0; i < count; ++i) scratch[bitReverse[i] >> (8 - k)] = data[i];

  // The first two levels at once. The (a1 - a0) form negates the odd outputs, which the later
  // levels carry through: the result is the transform of the input shifted by half its length.
  for (int g = 0; g < count; g += 4) {
    const fft_complex_t a0 = scratch[g], a1 = scratch[g + 1], a2 = scratch[g + 2], a3 = scratch[g + 3];
    const float sumR = a0.real + a1.real, sumI = a0.imag + a1.imag;
    const float sum2R = a2.real + a3.real, sum2I = a2.imag + a3.imag;
    const float difR = a1.real - a0.real, difI = a1.imag - a0.imag;
    const float dif2R = a3.real - a2.real, dif2I = a3.imag - a2.imag;
    // An input of 1, 0, 0, 0 gives 1, -1, 1, -1 here, showing the negated odd outputs.
    scratch[g] = {sumR + sum2R, sumI + sum2I};
    scratch[g + 2] = {sumR - sum2R, sumI - sum2I};
    // i * (dif2R + i dif2I) = -dif2I + i dif2R
    scratch[g + 1] = {difR - dif2I, difI + dif2R};
    scratch[g + 3] = {difR + dif2I, difI - dif2R};
  }

  for (int span = 4; span < count; span *= 2) {
    // Steps through the full-circle table at this level's angle: span 4 gives stride 32, or 45
    // degrees per j.
    const int stride = FFT_TABLE_SIZE / (2 * span);
    for (int block = 0; block < count; block += 2 * span) {
      for (int j = 0; j < span; ++j) {
        const fft_complex_t w = twiddles[j * stride];
        fft_complex_t &even = scratch[block + j];
        fft_complex_t &odd = scratch[block + j + span];
        const float oR = w.real * odd.real - w.imag * odd.imag;
        const float oI = w.real * odd.imag + w.imag * odd.real;
        // The odd half is written first because both results need the old even value.
        odd = {even.real - oR, even.imag - oI};
        even = {even.real + oR, even.imag + oI};
      }
    }
  }
  memcpy(data, scratch, sizeof(fft_complex_t) * count);
}
