// Collision map loading: the demo-sized world, and a submodel whose many brushes make the leaf
// brush tree's split scoring the hot path.
#include <benchmark/benchmark.h>

#include <string>

#include "cm_bench_files.h"
#include "collision/collision_public.h"
#include "mapwriter/mapwriter.h"

namespace {

struct World : cm_bench::GameFiles {
  World() : GameFiles("/tmp/vk_bench_cm_XXXXXX") {}
};

// Built on the first call and shared by all three sizes, so the file system starts once.
World &GetWorld() {
  static World world;
  return world;
}

mapwriter::MapDescription ManyBrushes(int count) {
  mapwriter::MapDescription d;
  d.materials = {{"solid", 0, 1}};
  mapwriter::Brush floor;
  floor.mins = {-4096, -4096, -16};
  floor.maxs = {4096, 4096, 0};
  d.world = {floor};
  d.submodels.emplace_back();
  // The fixed seed gives every run the same brushes, and a smaller map's brushes are the first
  // ones of a larger map.
  Com_SRand(7);
  for (int i = 0; i < count; ++i) {
    mapwriter::Brush b;
    for (int axis = 0; axis < 3; ++axis) {
      b.mins[axis] = static_cast<float>(Com_Rand() % 4000);
      // Sides are 8 to 71 units long, so brushes overlap freely as the count grows.
      b.maxs[axis] = b.mins[axis] + 8.0f + static_cast<float>(Com_Rand() % 64);
    }
    d.submodels[0].brushes.push_back(b);
  }
  return d;
}

// Times CM_LoadMap alone: the previous map is dropped and its memory reclaimed while the clock is
// stopped.
void LoadOnce(benchmark::State &state, const std::string &path) {
  state.PauseTiming();
  CM_Unload();
  Hunk_Clear();  // every load takes permanent hunk memory
  state.ResumeTiming();
  uint32_t checksum;
  CM_LoadMap(path.c_str(), &checksum);
}

void BM_LoadManyBrushSubmodel(benchmark::State &state) {
  World &world = GetWorld();
  // The count in the name gives each size its own file in the shared folder.
  const std::string path = "bench_cm_load_" + std::to_string(state.range(0)) + ".d3dbsp";
  std::string error;
  if (!mapwriter::WriteFile(world.maps + path, mapwriter::BuildMap(ManyBrushes(static_cast<int>(state.range(0)))),
                            &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Com_LoadBsp(path.c_str());
  for (auto _ : state) LoadOnce(state, path);
  Com_CleanupBsp();
  // Items are the submodel's brushes; the floor is not counted.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadManyBrushSubmodel)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
