#pragma once
// Self-contained geometry builders: AABB trees over boxed items, 2-D convex hulls and a small FFT.
// None keeps state between calls.
#include "universal/com_types.h"

// One node of a built tree. A node's items are the range [firstItem, firstItem + itemCount) of the
// reordered item array; its children are the consecutive nodes [firstChild, firstChild + childCount)
// and their ranges partition the parent's range in child order. Nodes carry no bounds.
struct aabb_tree_node_t {
  int firstItem;
  int itemCount;
  int firstChild;
  int childCount;
};

// A build request. items (and, with reorderBounds, mins and maxs) are reordered in place into tree
// order.
struct aabb_tree_build_t {
  void *items;
  int count;
  int itemSize;
  int reorderBounds;
  vec3_t *mins;
  vec3_t *maxs;
  aabb_tree_node_t *nodes;
  int maxNodes;
  int minGroupSize;  // smallest straddling group worth keeping as a middle child
  int leafSize;      // a node of at most this many items is not split
};

// Builds the tree; node 0 is the root. Returns the node count. Needing more than maxNodes nodes is a
// drop error.
int AabbTree_Build(aabb_tree_build_t *build);
// The engine's builder with the usual parameters: a middle group is kept when it holds at least
// leafSize items.
int Com_BuildAabbTree(void *items, int itemCount, int itemSize, bool reorderBounds, vec3_t *mins, vec3_t *maxs,
                      aabb_tree_node_t *nodes, int capacity, int leafSize);
// Chooses the split axis and position of the items named by indices; false when none scores.
bool AabbTree_ChooseSplit(const vec3_t *mins, const vec3_t *maxs, const int *indices, int count, int *axis,
                          float *position);
// Reorders indices into a left group [0, leftEnd), a straddling middle group [leftEnd, rightStart) and a
// right group [rightStart, count); true when both outer groups are non-empty.
bool AabbTree_Partition(int count, const aabb_tree_build_t *build, int *indices, int *leftEnd, int *rightStart);

// The most points ConvexHull2D takes.
constexpr int CONVEX_HULL_MAX_POINTS = 64;

// Quickhull of 2 to 64 points (x, y). The input points are translated in place by minus the first point
// and stay so; the hull points are written to outPoints, starting at the point of least y and running
// clockwise (x to the right, y up). Points within 0.001 of a hull edge are dropped. Returns the hull's
// point count.
int ConvexHull2D(int pointCount, vec2_t *points, vec2_t *outPoints);

struct fft_complex_t {
  float real;
  float imag;
};

constexpr int FFT_TABLE_SIZE = 256;

// Fills the 256 twiddle factors (cos, sin of i * 2pi/256) and the 8-bit bit-reversal table.
void FFT_InitTables(fft_complex_t *twiddles, int *bitReverse);
// In-place transform of 2^k points (k from 2 to 8), unscaled:
//   out[m] = (-1)^m * sum over n of x[n] * e^(+2 pi i m n / N)
// (the positive-exponent transform of the input shifted by N/2).
void FFT_Transform(fft_complex_t *data, int k, const int *bitReverse, const fft_complex_t *twiddles);
