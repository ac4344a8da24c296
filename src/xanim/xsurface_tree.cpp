// Collision trees of rigid vertex runs: triangles paired into items, a bounding-box tree with
// 16-bit bounds, and the query that hands a visitor every triangle of the leaves a box reaches,
// walked as a pipeline of small queues that prefetch what the next stage reads.
#include <cmath>
#include <cstring>
#include <vector>

#include "xanim/xanim_public.h"

namespace {

constexpr float kBoundsStart = 131072.0f;
constexpr int kTreeNodeCapacity = 8192;
constexpr int kTreeLeafSize = 16;
constexpr uint16_t kLeafNode = 0x8000;
constexpr uint16_t kPairedLeaf = 0x8000;

struct Box {
  float mins[3], maxs[3];
};

Box EmptyBox() {
  return Box{{kBoundsStart, kBoundsStart, kBoundsStart}, {-kBoundsStart, -kBoundsStart, -kBoundsStart}};
}

void AddPoint(Box &b, const float *p) {
  for (int k = 0; k < 3; ++k) {
    b.mins[k] = std::min(b.mins[k], p[k]);
    b.maxs[k] = std::max(b.maxs[k], p[k]);
  }
}

void AddBox(Box &b, const Box &o) {
  for (int k = 0; k < 3; ++k) {
    b.mins[k] = std::min(b.mins[k], o.mins[k]);
    b.maxs[k] = std::max(b.maxs[k], o.maxs[k]);
  }
}

float Volume(const Box &b) { return (b.maxs[0] - b.mins[0]) * (b.maxs[1] - b.mins[1]) * (b.maxs[2] - b.mins[2]); }

Box TriangleBox(const XSurface *surface, int tri) {
  Box b = EmptyBox();
  for (int v = 0; v < 3; ++v) AddPoint(b, surface->verts[surface->triIndices[3 * tri + v]].xyz);
  return b;
}

// Pairs the run's triangles into items; fills leaves and boxes when given. Returns the count.
int MakeItems(const XSurface *surface, const XRigidVertList &run, uint16_t *leaves, Box *boxes) {
  int count = 0;
  bool open = false;
  Box item{};
  for (int t = run.triOffset; t < run.triOffset + run.triCount; ++t) {
    const Box tri = TriangleBox(surface, t);
    if (open) {
      Box joined = item;
      AddBox(joined, tri);
      if (Volume(item) + Volume(tri) >= Volume(joined)) {
        if (leaves) leaves[count - 1] |= kPairedLeaf;
        if (boxes) boxes[count - 1] = joined;
        open = false;
        continue;
      }
    }
    if (leaves) leaves[count] = static_cast<uint16_t>(t);
    if (boxes) boxes[count] = tri;
    item = tri;
    open = true;
    ++count;
  }
  return count;
}

uint16_t Quantise(float x, float trans, float scale, float bias) {
  const float q = (x + trans) * scale + bias;
  if (!(q > 0)) return 0;
  if (q >= 65535) return 65535;
  return static_cast<uint16_t>(q);
}

int QueryBound(float x, float trans, float scale, float bias) {
  float q = (x + trans) * scale + bias;
  // A run thinner than 65535 / FLT_MAX along an axis gets an infinite scale there, and a bound on
  // the run's minimum makes 0 times it: taken as the minimum, not converted undefined.
  if (std::isnan(q)) return 0;
  q = q < -1000000.0f ? -1000000.0f : q > 1000000.0f ? 1000000.0f : q;
  return static_cast<int>(q);
}

template <typename T, int N>
struct Fifo {
  T items[N];
  int read = 0, count = 0;
  bool Empty() const { return count == 0; }
  bool Push(const T &v) {
    items[(read + count) % N] = v;
    return ++count == N;  // full
  }
  T Pop() {
    T v = items[read];
    read = (read + 1) % N;
    --count;
    return v;
  }
};

struct Range {
  uint16_t first, count;
};

struct TriVerts {
  uint16_t index[3];
};

struct TriangleWalk {
  const XSurface *surface;
  const XSurfaceCollisionTree *tree;
  const XSurfaceCollisionNode *nodes;
  int lo[3], hi[3];
  xsurface_visitor_t visitor;
  void *context;
  bool stopped = false, failed = false;
  Fifo<Range, 64> nodeQueue;
  Fifo<Range, 4> leafQueue, triQueue;
  Fifo<TriVerts, 4> vertQueue;

  bool Overlaps(const XSurfaceCollisionNode &n) const {
    for (int k = 0; k < 3; ++k)
      if (n.mins[k] > hi[k] || n.maxs[k] < lo[k]) return false;
    return true;
  }

  void Visit() {
    const TriVerts t = vertQueue.Pop();
    const GfxPackedVertex *verts[3] = {&surface->verts[t.index[0]], &surface->verts[t.index[1]],
                                       &surface->verts[t.index[2]]};
    if (!visitor(context, verts, verts)) stopped = true;
  }

  void Triangles() {
    const Range r = triQueue.Pop();
    for (int i = 0; i < r.count && !stopped; ++i) {
      const uint16_t *idx = surface->triIndices + 3 * (r.first + i);
      for (int v = 0; v < 3; ++v) __builtin_prefetch(&surface->verts[idx[v]]);
      if (vertQueue.Push(TriVerts{{idx[0], idx[1], idx[2]}})) Visit();
    }
  }

  void Leaves() {
    const Range r = leafQueue.Pop();
    for (int i = 0; i < r.count && !stopped; ++i) {
      const uint16_t leaf = tree->leafs[r.first + i];
      const uint16_t tri = leaf & ~kPairedLeaf;
      __builtin_prefetch(surface->triIndices + 3 * tri);
      if (triQueue.Push(Range{tri, static_cast<uint16_t>(leaf & kPairedLeaf ? 2 : 1)})) Triangles();
    }
  }

  void Nodes() {
    const Range r = nodeQueue.Pop();
    for (int i = 0; i < r.count && !stopped && !failed; ++i) {
      const XSurfaceCollisionNode &n = nodes[r.first + i];
      if (!Overlaps(n)) continue;
      if (n.childCount < kLeafNode) {
        __builtin_prefetch(&nodes[n.childBegin]);
        if (nodeQueue.Push(Range{n.childBegin, n.childCount})) failed = true;
      } else {
        __builtin_prefetch(&tree->leafs[n.childBegin]);
        if (leafQueue.Push(Range{n.childBegin, static_cast<uint16_t>(n.childCount - kLeafNode)})) Leaves();
      }
    }
  }

  bool Run() {
    nodeQueue.Push(Range{0, 1});
    while (!nodeQueue.Empty() && !stopped && !failed) Nodes();
    if (failed) return false;
    while (!leafQueue.Empty() && !stopped) Leaves();
    while (!triQueue.Empty() && !stopped) Triangles();
    while (!vertQueue.Empty() && !stopped) Visit();
    return !stopped;
  }
};

}  // namespace

void XSurfaceBuildCollisionTree(int runIndex, XSurface *surface, xanim_alloc_t alloc) {
  XRigidVertList &run = surface->rigidLists[runIndex];
  auto *tree = static_cast<XSurfaceCollisionTree *>(alloc(sizeof(XSurfaceCollisionTree)));
  run.collisionTree = tree;

  Box bounds = EmptyBox();
  for (int t = run.triOffset; t < run.triOffset + run.triCount; ++t) AddBox(bounds, TriangleBox(surface, t));
  for (int k = 0; k < 3; ++k) {
    tree->trans[k] = -bounds.mins[k];
    // A run flat along an axis gets scale 0 there: every coordinate quantises to 0, and the query
    // tests that axis against the run's plane itself.
    const float extent = bounds.maxs[k] - bounds.mins[k];
    tree->scale[k] = extent > 0 ? 65535.0f / extent : 0.0f;
  }
  memcpy(tree->raw, tree->trans, sizeof(tree->trans));
  memcpy(tree->raw + 12, tree->scale, sizeof(tree->scale));

  const int itemCount = MakeItems(surface, run, nullptr, nullptr);
  tree->leafCount = static_cast<uint32_t>(itemCount);
  uint16_t *leaves = static_cast<uint16_t *>(alloc(2 * (itemCount ? itemCount : 1)));
  std::vector<Box> boxes(static_cast<size_t>(itemCount));
  MakeItems(surface, run, leaves, boxes.data());
  std::vector<float> mins(3 * static_cast<size_t>(itemCount)), maxs(3 * static_cast<size_t>(itemCount));
  for (int i = 0; i < itemCount; ++i) {
    memcpy(&mins[3 * i], boxes[i].mins, 12);
    memcpy(&maxs[3 * i], boxes[i].maxs, 12);
  }
  std::vector<aabb_tree_node_t> built(kTreeNodeCapacity);
  const int nodeCount =
      Com_BuildAabbTree(leaves, itemCount, 2, true, reinterpret_cast<float(*)[3]>(mins.data()),
                        reinterpret_cast<float(*)[3]>(maxs.data()), built.data(), kTreeNodeCapacity, kTreeLeafSize);

  // The allocator's blocks are at least 16-byte aligned.
  auto *nodes = static_cast<XSurfaceCollisionNode *>(alloc(16 * nodeCount));
  for (int n = 0; n < nodeCount; ++n) {
    const aabb_tree_node_t &b = built[n];
    Box box = EmptyBox();
    for (int i = b.firstItem; i < b.firstItem + b.itemCount; ++i) {
      const Box item{{mins[3 * i], mins[3 * i + 1], mins[3 * i + 2]}, {maxs[3 * i], maxs[3 * i + 1], maxs[3 * i + 2]}};
      AddBox(box, item);
    }
    XSurfaceCollisionNode &out = nodes[n];
    for (int k = 0; k < 3; ++k) {
      out.mins[k] = Quantise(box.mins[k], tree->trans[k], tree->scale[k], -0.5f);
      out.maxs[k] = Quantise(box.maxs[k], tree->trans[k], tree->scale[k], 0.5f);
    }
    if (b.childCount) {
      out.childBegin = static_cast<uint16_t>(b.firstChild);
      out.childCount = static_cast<uint16_t>(b.childCount);
    } else {
      out.childBegin = static_cast<uint16_t>(b.firstItem);
      out.childCount = static_cast<uint16_t>(kLeafNode + b.itemCount);
    }
  }
  tree->nodeCount = static_cast<uint32_t>(nodeCount);
  tree->nodes = reinterpret_cast<const uint8_t *>(nodes);
  tree->leafs = leaves;
}

bool XSurfaceVisitTrianglesInBox(const XSurface *surface, int runIndex, const float *mins, const float *maxs,
                                 xsurface_visitor_t visitor, void *context) {
  const XSurfaceCollisionTree *tree = surface->rigidLists[runIndex].collisionTree;
  if (!tree || !tree->nodeCount) return true;
  TriangleWalk walk;
  walk.surface = surface;
  walk.tree = tree;
  walk.nodes = reinterpret_cast<const XSurfaceCollisionNode *>(tree->nodes);
  walk.visitor = visitor;
  walk.context = context;
  for (int k = 0; k < 3; ++k) {
    if (tree->scale[k] == 0) {
      // Flat along this axis: the box must reach the run's plane.
      const float plane = -tree->trans[k];
      if (maxs[k] < plane || mins[k] > plane) return true;
    }
    walk.lo[k] = QueryBound(mins[k], tree->trans[k], tree->scale[k], -0.5f);
    walk.hi[k] = QueryBound(maxs[k], tree->trans[k], tree->scale[k], 0.5f);
  }
  return walk.Run();
}
