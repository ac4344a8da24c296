// Triangle visits of small boxes on a rigid run of about 10,000 triangles: the run's collision
// tree against a brute-force scan of every triangle's box, in the same run. Times are per query.
#include <benchmark/benchmark.h>

#include <array>
#include <random>
#include <vector>

#include "../tests/fixtures/dense_surface.h"

namespace {

constexpr int kQueries = 1024;

struct Scene {
  fixtures::DenseSurface surface{71, 4, 6};  // 10,082 triangles over 284 x 284 units
  // Each box is six floats, the minimum x, y, z and then the maximum, so data() and data() + 3
  // serve as its two corners.
  std::vector<std::array<float, 6>> boxes;
  std::vector<std::array<float, 6>> triBoxes;
  Scene() {
    surface.Build();
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> at(0, 280), span(1, 8);
    // The fixed seed gives both benchmarks the same boxes. A corner lies in 0..280 and a side is
    // 1..8 long, so a box at 280 may reach 288, past the edge at 284.
    for (int q = 0; q < kQueries; ++q) {
      const float x = at(rng), y = at(rng), sx = span(rng), sy = span(rng);
      boxes.push_back({x, y, -8, x + sx, y + sy, 8});
    }
    for (int t = 0; t < static_cast<int>(surface.tris.size() / 3); ++t) {
      std::array<float, 6> b;
      surface.TriBox(t, b.data(), b.data() + 3);
      triBoxes.push_back(b);
    }
  }
};

Scene &TheScene() {
  // Built once, on the first call, which both benchmarks make before their timed loop.
  static Scene scene;
  return scene;
}

bool Count(void *context, const GfxPackedVertex *const *, const GfxPackedVertex *const *) {
  // The context is the caller's visited counter.
  ++*static_cast<int *>(context);
  return true;
}

void BM_TreeVisit(benchmark::State &state) {
  Scene &s = TheScene();
  int q = 0, visited = 0;
  for (auto _ : state) {
    const auto &b = s.boxes[q++ % kQueries];
    XSurfaceVisitTrianglesInBox(&s.surface.surface, 0, b.data(), b.data() + 3, Count, &visited);
  }
  // Divided by the iterations, so it reads as triangles per query.
  state.counters["visited"] = benchmark::Counter(visited, benchmark::Counter::kAvgIterations);
}

void BM_BruteScan(benchmark::State &state) {
  Scene &s = TheScene();
  int q = 0, visited = 0;
  for (auto _ : state) {
    const auto &b = s.boxes[q++ % kQueries];
    // Touching counts as overlap: a triangle box ending at x = 8 meets a query starting at 8.
    for (const auto &t : s.triBoxes)
      if (t[0] <= b[3] && t[3] >= b[0] && t[1] <= b[4] && t[4] >= b[1] && t[2] <= b[5] && t[5] >= b[2]) ++visited;
  }
  state.counters["visited"] = benchmark::Counter(visited, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_TreeVisit);
BENCHMARK(BM_BruteScan);

}  // namespace
