// Hit traces of animated players: random segments against 64 instances of the content's player
// body, the skeleton of the trace's bones computed for each trace as the server's clip does. The
// reference in the same run computes the whole skeleton and slab-tests every bone box. Times are
// per trace; run it pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "cm_bench_files.h"
#include "gfx/gfx_public.h"
#include "modelwriter/modelwriter.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int kInstances = 64;
constexpr int kSegments = 1024;

void RegisterDvars() { Dvar_RegisterInt("developer", 0, 0, 2, 0, "bench"); }

struct Scene {
  cm_bench::GameFiles files{"/tmp/vk_bench_hittrace_XXXXXX", RegisterDvars};
  std::vector<DObj> objs = std::vector<DObj>(kInstances);
  std::vector<std::vector<dobj_anim_mat_t>> mats;
  std::vector<std::array<float, 6>> segments;
  uint8_t priorities[256];

  Scene() {
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    R_ModelVertColorEnabled();
    DObjInitEmptyDupParts();
    XAnimInit();
    std::ifstream in(std::string(VK_SOURCE_DIR) + "/content/models/body_mp_default.txt");
    std::stringstream text;
    text << in.rdbuf();
    std::map<std::string, modelwriter::Bytes> out;
    std::string error;
    if (!modelwriter::BuildFromText(text.str(), &out, &error)) abort();
    for (const auto &[path, bytes] : out) {
      const std::string full = files.maps + path;
      std::filesystem::create_directories(std::filesystem::path(full).parent_path());
      std::ofstream(full, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    XModel *body = XModelFindOrLoad("body_mp_default", XModelHunkAlloc, XModelHunkAlloc);
    for (int i = 0; i < kInstances; ++i) {
      dobj_model_entry_t entry{body, 0, 0};
      DObjCreate(&objs[i], nullptr, &entry, 1, static_cast<uint16_t>(i + 1));
      mats.emplace_back(128);
    }
    for (uint8_t &p : priorities) p = 2;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> side(-40, 40), height(-5, 85);
    for (int s = 0; s < kSegments; ++s) {
      // From one side of the body to the other, through its column.
      segments.push_back({side(rng), -60, height(rng), side(rng) * 0.3f, 60, height(rng)});
    }
  }
  void Pose(DObj &obj, std::vector<dobj_anim_mat_t> &m, const uint32_t *set) {
    memset(obj.animDoneBits, 0, sizeof(obj.animDoneBits));
    memset(obj.skelDoneBits, 0, sizeof(obj.skelDoneBits));
    obj.boneMats = m.data();
    DObjCalcSkel(&obj, set);
  }
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

void BM_HitVolumeTrace(benchmark::State &state) {
  Scene &s = TheScene();
  int i = 0, hits = 0;
  for (auto _ : state) {
    DObj &obj = s.objs[i % kInstances];
    const auto &seg = s.segments[i % kSegments];
    uint32_t set[4];
    DObjGetTraceBones(&obj, set);
    s.Pose(obj, s.mats[i % kInstances], set);
    DObjTrace_s t{};
    t.fraction = 1;
    DObjTraceLine(&obj, seg.data(), seg.data() + 3, s.priorities, &t);
    hits += t.fraction < 1;
    ++i;
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

// Every bone box, the segment carried into each bone frame, slab test; nearest hit.
void BM_BruteForceSlabs(benchmark::State &state) {
  Scene &s = TheScene();
  int i = 0, hits = 0;
  const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
  for (auto _ : state) {
    DObj &obj = s.objs[i % kInstances];
    const auto &seg = s.segments[i % kSegments];
    s.Pose(obj, s.mats[i % kInstances], all);
    const XModel *model = obj.models[0];
    float best = 1;
    for (int b = 0; b < model->numBones; ++b) {
      const XModelBoneVolume &v = model->boneVolumes[b];
      if (v.radiusSquared < 4) continue;
      float p0[3], p1[3];
      DObjTransformPointToBone(&obj.boneMats[b], seg.data(), p0);
      DObjTransformPointToBone(&obj.boneMats[b], seg.data() + 3, p1);
      float enter = 0, leave = 1;
      for (int k = 0; k < 3 && enter <= leave; ++k) {
        const float d = p1[k] - p0[k];
        if (d == 0) {
          if (p0[k] < v.mins[k] || p0[k] > v.maxs[k]) leave = -1;
          continue;
        }
        float a = (v.mins[k] - p0[k]) / d, c = (v.maxs[k] - p0[k]) / d;
        if (a > c) std::swap(a, c);
        enter = std::max(enter, a);
        leave = std::min(leave, c);
      }
      if (enter <= leave && enter < best) best = enter;
    }
    hits += best < 1;
    benchmark::DoNotOptimize(best);
    ++i;
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_HitVolumeTrace);
BENCHMARK(BM_BruteForceSlabs);

}  // namespace
