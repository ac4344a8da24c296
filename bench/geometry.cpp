// Geometry builders: an AABB tree over one surface's triangle boxes, a 64-point hull, and the 256-point
// FFT against a direct transform of the same size (the reference).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "universal/universal_public.h"

namespace {

// Times three geometry and signal routines on pseudo-random input, with a direct transform as the
// yardstick for the FFT. The inputs draw on this one seed, which runs on from benchmark to
// benchmark, so the values depend on what ran earlier in the process.
uint32_t g_seed = 1;
// Returns 0 to 1, both included, in steps of 1/32767. From seed 1 the state becomes 2745024, its
// upper bits give 41, and the result is about 0.00125.
float Random01() {
  g_seed = g_seed * 214013u + 2531011u;
  return static_cast<float>((g_seed >> 16) & 0x7fff) / 32767.0f;
}

void BM_AabbTreeBuild(benchmark::State &state) {
  const int count = static_cast<int>(state.range(0));
  std::vector<float> mins(count * 3), maxs(count * 3);
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 3; ++k) {
      mins[i * 3 + k] = Random01() * 1000;
      maxs[i * 3 + k] = mins[i * 3 + k] + Random01() * 30;
    }
  }
  std::vector<uint16_t> items(count);
  std::vector<aabb_tree_node_t> nodes(8192);
  for (auto _ : state) {
    // The builder receives writable boxes and items, so each round starts from fresh copies and
    // from items in index order. The copying is part of the measured time.
    std::vector<float> m = mins, x = maxs;
    for (int i = 0; i < count; ++i) items[i] = static_cast<uint16_t>(i);
    aabb_tree_build_t build{
        items.data(), count, 2, 1, reinterpret_cast<vec3_t *>(m.data()), reinterpret_cast<vec3_t *>(x.data()),
        nodes.data(), 8192,  1, 16};
    benchmark::DoNotOptimize(AabbTree_Build(&build));
  }
  state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(BM_AabbTreeBuild)->Arg(256)->Arg(4096);

void BM_ConvexHull64(benchmark::State &state) {
  vec2_t source[64];
  for (auto &p : source) {
    p[0] = Random01() * 100;
    p[1] = Random01() * 100;
  }
  vec2_t points[64], hull[64];
  for (auto _ : state) {
    // The hull routine gets a writable array, so the source points are copied in again each round.
    memcpy(points, source, sizeof(points));
    benchmark::DoNotOptimize(ConvexHull2D(64, points, hull));
  }
}
BENCHMARK(BM_ConvexHull64);

void BM_FFT256(benchmark::State &state) {
  fft_complex_t twiddles[FFT_TABLE_SIZE];
  int bitReverse[FFT_TABLE_SIZE];
  FFT_InitTables(twiddles, bitReverse);
  fft_complex_t data[256];
  for (auto &c : data) c = {Random01(), Random01()};
  for (auto _ : state) {
    // The size is passed as a power of two: 2^8 = 256 points.
    FFT_Transform(data, 8, bitReverse, twiddles);
    benchmark::DoNotOptimize(data);
  }
}
BENCHMARK(BM_FFT256);

// Reference: the direct transform with the same tables.
void BM_DirectDFT256(benchmark::State &state) {
  fft_complex_t twiddles[FFT_TABLE_SIZE];
  int bitReverse[FFT_TABLE_SIZE];
  FFT_InitTables(twiddles, bitReverse);
  fft_complex_t data[256], out[256];
  for (auto &c : data) c = {Random01(), Random01()};
  for (auto _ : state) {
    for (int m = 0; m < 256; ++m) {
      float re = 0, im = 0;
      for (int n = 0; n < 256; ++n) {
        // The factors repeat every 256 steps, so the product is wrapped into the table: m = 3 and
        // n = 100 give 300 & 255 = 44.
        const fft_complex_t w = twiddles[(m * n) & 255];
        re += data[n].real * w.real - data[n].imag * w.imag;
        im += data[n].real * w.imag + data[n].imag * w.real;
      }
      // Flipping the sign of the odd outputs equals shifting the input by half its length, 128
      // samples.
      out[m] = (m & 1) ? fft_complex_t{-re, -im} : fft_complex_t{re, im};
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_DirectDFT256);

}  // namespace
