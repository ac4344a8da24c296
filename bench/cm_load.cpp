// Collision map loading: the demo-sized world, and a submodel whose many brushes make the leaf
// brush tree's split scoring the hot path.
#include <benchmark/benchmark.h>

#include <string>

#include "collision/collision_public.h"
#include "mapwriter/mapwriter.h"

namespace {

mapwriter::MapDescription ManyBrushes(int count) {
  mapwriter::MapDescription d;
  d.materials = {{"solid", 0, 1}};
  mapwriter::Brush floor;
  floor.mins = {-4096, -4096, -16};
  floor.maxs = {4096, 4096, 0};
  d.world = {floor};
  d.submodels.emplace_back();
  Com_SRand(7);
  for (int i = 0; i < count; ++i) {
    mapwriter::Brush b;
    for (int axis = 0; axis < 3; ++axis) {
      b.mins[axis] = static_cast<float>(Com_Rand() % 4000);
      b.maxs[axis] = b.mins[axis] + 8.0f + static_cast<float>(Com_Rand() % 64);
    }
    d.submodels[0].brushes.push_back(b);
  }
  return d;
}

void LoadOnce(const std::string &path) {
  CM_Unload();
  uint32_t checksum;
  CM_LoadMap(path.c_str(), &checksum);
}

void BM_LoadManyBrushSubmodel(benchmark::State &state) {
  Sys_InitMainThread();
  Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
  const std::string path = "bench_cm_load_" + std::to_string(state.range(0)) + ".d3dbsp";
  std::string error;
  mapwriter::WriteFile(path, mapwriter::BuildMap(ManyBrushes(static_cast<int>(state.range(0)))), &error);
  Com_LoadBsp(path.c_str());
  for (auto _ : state) LoadOnce(path);
  Com_CleanupBsp();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadManyBrushSubmodel)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
