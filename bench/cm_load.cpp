// Collision map loading: the demo-sized world, and a submodel whose many brushes make the leaf
// brush tree's split scoring the hot path.
#include <benchmark/benchmark.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "mapwriter/mapwriter.h"

namespace {

// A file system over a temporary base folder (its archive holds the files the start-up checks)
// and a hunk; the maps go loose into "main_shared".
struct World {
  std::string root, maps;
  World() {
    char pattern[] = "/tmp/vk_bench_cm_XXXXXX";
    root = mkdtemp(pattern);
    const std::string base = root + "/base";
    maps = base + "/main_shared/";
    std::filesystem::create_directories(base + "/main");
    std::filesystem::create_directories(maps);
    zipFile zip = zipOpen64((base + "/main/vk_00.vkd").c_str(), APPEND_STATUS_CREATE);
    for (const char *name : {"fileSysCheck.cfg", "default_mp.cfg"}) {
      zip_fileinfo info{};
      zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0);
      zipWriteInFileInZip(zip, "//\n", 3);
      zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    Sys_InitMainThread();
    Dvar_RegisterInt("dedicated", 1, 0, 2, DVAR_NOFLAG, "bench");
    Dvar_RegisterBool("useFastFile", false, 0, "Load from fast files");
    FS_RegisterDvars();
    Dvar_SetString(fs_basepath, base.c_str());
    Dvar_SetString(fs_homepath, base.c_str());
    Dvar_SetString(fs_localAppData, (root + "/user").c_str());
    FS_InitFilesystem();
    Hunk_Init();
  }
  ~World() {
    Hunk_Clear();
    FS_Shutdown();
    std::filesystem::remove_all(root);
  }
};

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
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LoadManyBrushSubmodel)->Arg(40)->Arg(400)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
