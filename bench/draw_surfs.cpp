// The scene's draw-surface sort over a full frame of random keys, against the standard sort, and
// the merge of the lit stage's three lists.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "gfx/gfx_public.h"

namespace {
// Produces random 64-bit sort keys, then times the engine's sort, the standard sort and a
// three-list merge on them. The generator restarts from the same seed on each call, so both sorts
// receive identical keys for a given count, and the three merged lists hold equal contents.
std::vector<gfx_draw_surf_t> RandomKeys(int count) {
  std::mt19937_64 random(42);
  std::vector<gfx_draw_surf_t> keys(static_cast<size_t>(count));
  for (gfx_draw_surf_t &key : keys) key = random();
  return keys;
}

void BM_SortDrawSurfs(benchmark::State &state) {
  const std::vector<gfx_draw_surf_t> keys = RandomKeys(static_cast<int>(state.range(0)));
  std::vector<gfx_draw_surf_t> work;
  for (auto _ : state) {
    // Restores the unsorted order, since the sort works in place. The copy is timed here and in
    // the reference alike.
    work = keys;
    R_SortDrawSurfs(static_cast<int>(work.size()), work.data());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SortDrawSurfs)->Arg(512)->Arg(8192)->Arg(32768);

void BM_StdSortReference(benchmark::State &state) {
  const std::vector<gfx_draw_surf_t> keys = RandomKeys(static_cast<int>(state.range(0)));
  std::vector<gfx_draw_surf_t> work;
  for (auto _ : state) {
    work = keys;
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdSortReference)->Arg(512)->Arg(8192)->Arg(32768);

void BM_MergeLitStage(benchmark::State &state) {
  R_InitDrawSurfLists();
  for (int list = 0; list < 3; ++list) {
    std::vector<gfx_draw_surf_t> keys = RandomKeys(8192);
    R_SortDrawSurfs(static_cast<int>(keys.size()), keys.data());
    gfx_draw_surf_list_t writer = R_BeginDrawSurfList(list);
    // The writer is a local copy whose pointer advances with each key. Handing it back to
    // R_EndDrawSurfList is what reports how far the list was filled.
    for (gfx_draw_surf_t key : keys) *writer.current++ = key;
    R_EndDrawSurfList(list, writer);
  }
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  for (auto _ : state) {
    // The lists are filled once and merged again each round, so the frame's output is reset first.
    R_ResetFrameSurfaces(frame);
    R_MergeDrawSurfLists(0, 3);
    benchmark::DoNotOptimize(frame->drawSurfCount);
  }
  state.SetItemsProcessed(state.iterations() * 3 * 8192);
}
BENCHMARK(BM_MergeLitStage);
}  // namespace
