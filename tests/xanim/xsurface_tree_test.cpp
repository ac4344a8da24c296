// Collision trees of rigid runs: paired items, quantised bounds, the query's inclusive overlap,
// the visitor's stop, the node-queue failure, flat runs, and the walk against a brute-force scan.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "fixtures/dense_surface.h"

namespace {

using fixtures::DenseSurface;

GfxPackedVertex V(float x, float y, float z) {
  GfxPackedVertex v{};
  v.xyz[0] = x, v.xyz[1] = y, v.xyz[2] = z;
  return v;
}

struct Visits {
  explicit Visits(const DenseSurface *surface) : s(surface) {}
  const DenseSurface *s;
  std::set<int> tris;
  int calls = 0;
  int stopAfter = -1;
};

// Finds the triangle by its vertex addresses.
bool Record(void *context, const GfxPackedVertex *const *verts, const GfxPackedVertex *const *same) {
  Visits &v = *static_cast<Visits *>(context);
  EXPECT_EQ(verts, same);
  ++v.calls;
  for (int t = 0; t < static_cast<int>(v.s->tris.size() / 3); ++t)
    if (&v.s->verts[v.s->tris[3 * t]] == verts[0] && &v.s->verts[v.s->tris[3 * t + 1]] == verts[1] &&
        &v.s->verts[v.s->tris[3 * t + 2]] == verts[2])
      v.tris.insert(t);
  return v.stopAfter < 0 || v.calls < v.stopAfter;
}

const XSurfaceCollisionNode *Nodes(const DenseSurface &s) {
  return reinterpret_cast<const XSurfaceCollisionNode *>(s.run.collisionTree->nodes);
}

TEST(SurfaceTrees, FlatNeighboursPairAndOthersDoNot) {
  // Two coplanar triangles in z = 0, then a tilted one far away, then another far one.
  DenseSurface s({V(0, 0, 0), V(1, 0, 0), V(1, 1, 0), V(0, 1, 0), V(10, 0, 0), V(11, 0, 1), V(10, 1, 2), V(20, 0, 0),
                  V(21, 0, 3), V(20, 1, 1)},
                 {0, 1, 2, 0, 2, 3, 4, 5, 6, 7, 8, 9});
  s.Build();
  const XSurfaceCollisionTree *tree = s.run.collisionTree;
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->leafCount, 3u);
  std::multiset<uint16_t> leaves(tree->leafs, tree->leafs + 3);
  EXPECT_EQ(leaves, (std::multiset<uint16_t>{0x8000, 2, 3}));
  EXPECT_EQ(tree->nodeCount, 1u);
  EXPECT_EQ(Nodes(s)[0].childCount, 0x8000 + 3);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(tree->nodes) % 16, 0u);
  // A box around the pair reaches the one leaf node, and so every triangle of it.
  Visits v(&s);
  const float mins[3] = {0.2f, 0.2f, -1}, maxs[3] = {0.4f, 0.4f, 1};
  EXPECT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &v));
  EXPECT_EQ(v.tris, (std::set<int>{0, 1, 2, 3}));
  // Beside every triangle's box: nothing.
  Visits none(&s);
  const float far[3] = {30, 30, 30}, farMax[3] = {31, 31, 31};
  EXPECT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, far, farMax, Record, &none));
  EXPECT_EQ(none.calls, 0);
}

TEST(SurfaceTrees, BoundsStayInTheQuantisedRangeAndCoverTheirTriangles) {
  DenseSurface s(40, 8, 20);
  s.Build();
  const XSurfaceCollisionTree *tree = s.run.collisionTree;
  ASSERT_GT(tree->nodeCount, 1u);
  const XSurfaceCollisionNode &root = Nodes(s)[0];
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(root.mins[k], 0) << k;
    EXPECT_EQ(root.maxs[k], 65535) << k;  // 65535.5 is clamped, not wrapped
    EXPECT_GT(tree->scale[k], 0);
  }
  // Every leaf node's bounds hold its triangles' quantised boxes.
  for (uint32_t n = 0; n < tree->nodeCount; ++n) {
    const XSurfaceCollisionNode &node = Nodes(s)[n];
    if (node.childCount < 0x8000) {
      EXPECT_LT(node.childBegin + node.childCount, static_cast<int>(tree->nodeCount) + 1);
      continue;
    }
    for (int l = node.childBegin; l < node.childBegin + node.childCount - 0x8000; ++l) {
      const int first = tree->leafs[l] & 0x7fff, count = tree->leafs[l] & 0x8000 ? 2 : 1;
      for (int t = first; t < first + count; ++t) {
        float mins[3], maxs[3];
        s.TriBox(t, mins, maxs);
        for (int k = 0; k < 3; ++k) {
          EXPECT_LE(node.mins[k], (mins[k] + tree->trans[k]) * tree->scale[k] + 0.5f);
          EXPECT_GE(node.maxs[k], (maxs[k] + tree->trans[k]) * tree->scale[k] - 0.5f);
        }
      }
    }
  }
}

TEST(SurfaceTrees, SmallBoxesVisitEveryTriangleTheyTouchAndFewOthers) {
  DenseSurface s(60, 4, 6);
  s.Build();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> at(0, 240), span(0.5f, 6);
  for (int q = 0; q < 200; ++q) {
    float mins[3], maxs[3];
    for (int k = 0; k < 2; ++k) {
      mins[k] = at(rng);
      maxs[k] = mins[k] + span(rng);
    }
    mins[2] = -8, maxs[2] = 8;
    Visits v(&s);
    ASSERT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &v));
    std::set<int> touched;
    for (int t = 0; t < static_cast<int>(s.tris.size() / 3); ++t) {
      float tmin[3], tmax[3];
      s.TriBox(t, tmin, tmax);
      bool overlap = true;
      for (int k = 0; k < 3; ++k) overlap = overlap && tmin[k] <= maxs[k] && tmax[k] >= mins[k];
      if (overlap) touched.insert(t);
    }
    EXPECT_TRUE(std::includes(v.tris.begin(), v.tris.end(), touched.begin(), touched.end())) << q;
    EXPECT_EQ(v.calls, static_cast<int>(v.tris.size())) << "each triangle once";
    EXPECT_LT(v.tris.size(), s.tris.size() / 3 / 20) << q;
  }
}

TEST(SurfaceTrees, FaceTouchesCountAndTheVisitorStopsTheWalk) {
  DenseSurface s(10, 10, 4);
  s.Build();
  // The box's low corner on the high face of the run's bounds (x = 100), nothing beyond.
  Visits touch(&s);
  const float mins[3] = {100, 0, -10}, maxs[3] = {120, 100, 10};
  EXPECT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &touch));
  EXPECT_FALSE(touch.tris.empty());
  // Stopping at the first call: no second call, the query says so.
  Visits stop(&s);
  stop.stopAfter = 1;
  const float all[3] = {-1, -1, -10}, allMax[3] = {30, 30, 10};
  EXPECT_FALSE(XSurfaceVisitTrianglesInBox(&s.surface, 0, all, allMax, Record, &stop));
  EXPECT_EQ(stop.calls, 1);
}

TEST(SurfaceTrees, ABoxOverTooManyNodesFailsTheWalk) {
  DenseSurface s(100, 2, 3);  // 20,000 triangles
  s.Build();
  Visits v(&s);
  const float mins[3] = {-1, -1, -10}, maxs[3] = {201, 201, 10};
  EXPECT_FALSE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &v));
}

TEST(SurfaceTrees, AFlatRunIsQuantisedWithoutDividingByZero) {
  DenseSurface s(8, 5, 0, 12);  // all in z = 12
  s.Build();
  const XSurfaceCollisionTree *tree = s.run.collisionTree;
  EXPECT_EQ(tree->scale[2], 0);
  for (uint32_t n = 0; n < tree->nodeCount; ++n) {
    EXPECT_EQ(Nodes(s)[n].mins[2], 0);
    EXPECT_EQ(Nodes(s)[n].maxs[2], 0);
  }
  const struct {
    float zmin, zmax;
    bool visits;
  } cases[] = {{11, 13, true}, {12, 12, true}, {13, 20, false}, {0, 11.9f, false}};
  for (const auto &c : cases) {
    Visits v(&s);
    const float mins[3] = {10, 10, c.zmin}, maxs[3] = {14, 14, c.zmax};
    EXPECT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &v));
    EXPECT_EQ(!v.tris.empty(), c.visits) << c.zmin << ".." << c.zmax;
  }
}

TEST(SurfaceTrees, ABoundOnAThinRunsMinimumReachesIt) {
  // 1e-35 along z: 65535 / 1e-35 passes the float range, and a query bound at z = 0 (the run's
  // minimum) is 0 times an infinite scale.
  DenseSurface s({V(0, 0, 0), V(1, 0, 0), V(0, 1, 1e-35f)}, {0, 1, 2});
  s.Build();
  ASSERT_TRUE(std::isinf(s.run.collisionTree->scale[2]));
  const struct {
    float zmin, zmax;
    bool visits;
  } cases[] = {{-1, 0, true}, {0, 1, true}, {0, 0, true}, {-2, -1, false}};
  for (const auto &c : cases) {
    Visits v(&s);
    const float mins[3] = {0.1f, 0.1f, c.zmin}, maxs[3] = {0.2f, 0.2f, c.zmax};
    EXPECT_TRUE(XSurfaceVisitTrianglesInBox(&s.surface, 0, mins, maxs, Record, &v));
    EXPECT_EQ(!v.tris.empty(), c.visits) << c.zmin << ".." << c.zmax;
  }
}

}  // namespace
