// Hit traces of animated players: the content's player body stands 64 times, at random places and
// headings, on a 2048 x 2048 floor (a crowded medium map); random segments between points of that
// region, each against all 64, most missing most bodies. Each instance is posed afresh for each
// trace, as the server's clip poses it. The hit-trace path is the clip's: the trace bones, the
// reach test before posing, the skeleton of the trace bones, the trace. The reference in the same
// run poses the whole skeleton of every instance (the bone boxes need it) and slab-tests every
// bone box. A second pair times one instance and segments that all cross its body, where nothing
// can be passed over. Times are per trace; run it pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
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
constexpr int kSegments = 4096;
constexpr float kFloor = 2048;

void RegisterDvars() { Dvar_RegisterInt("developer", 0, 0, 2, 0, "bench"); }

using Segment = std::array<float, 6>;

struct Placed {
  float origin[3];
  float axis[3][3];  // rows: the instance's forward, left and up in world space
  // A world segment in the instance's model space.
  Segment Local(const Segment &w) const {
    Segment out;
    for (int p = 0; p < 2; ++p) {
      const float rel[3] = {w[3 * p] - origin[0], w[3 * p + 1] - origin[1], w[3 * p + 2] - origin[2]};
      for (int k = 0; k < 3; ++k) out[3 * p + k] = rel[0] * axis[k][0] + rel[1] * axis[k][1] + rel[2] * axis[k][2];
    }
    return out;
  }
};

struct Scene {
  cm_bench::GameFiles files{"/tmp/vk_bench_hittrace_XXXXXX", RegisterDvars};
  std::vector<DObj> objs = std::vector<DObj>(kInstances);
  std::vector<std::vector<dobj_anim_mat_t>> mats;
  std::vector<Placed> places;
  std::vector<Segment> region, through;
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
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < kInstances; ++i) {
      dobj_model_entry_t entry{body, 0, 0};
      DObjCreate(&objs[i], nullptr, &entry, 1, static_cast<uint16_t>(i + 1));
      mats.emplace_back(128);
      // One to a cell of an 8 x 8 grid, anywhere in its middle half: nobody stands in anybody.
      const float cell = kFloor / 8;
      Placed at{};
      at.origin[0] = (i % 8 + 0.25f + 0.5f * unit(rng)) * cell;
      at.origin[1] = (i / 8 + 0.25f + 0.5f * unit(rng)) * cell;
      const float yaw = unit(rng) * 6.2831853f;
      const float c = std::cos(yaw), sn = std::sin(yaw);
      const float axis[3][3] = {{c, sn, 0}, {-sn, c, 0}, {0, 0, 1}};
      memcpy(at.axis, axis, sizeof(axis));
      places.push_back(at);
    }
    for (uint8_t &p : priorities) p = 2;
    std::uniform_real_distribution<float> floor(0, kFloor), height(0, 96);
    for (int s = 0; s < kSegments; ++s)
      region.push_back({floor(rng), floor(rng), height(rng), floor(rng), floor(rng), height(rng)});
    std::uniform_real_distribution<float> side(-40, 40), bodyHeight(-5, 85);
    for (int s = 0; s < kSegments; ++s) {
      // From one side of the body to the other, through its column.
      through.push_back({side(rng), -60, bodyHeight(rng), side(rng) * 0.3f, 60, bodyHeight(rng)});
    }
  }
  // A fresh skeleton for the instance, as the clip gives each trace.
  DObj &Fresh(int i) {
    DObj &obj = objs[i];
    memset(obj.animDoneBits, 0, sizeof(obj.animDoneBits));
    memset(obj.skelDoneBits, 0, sizeof(obj.skelDoneBits));
    obj.boneMats = mats[i].data();
    return obj;
  }
};

Scene &TheScene() {
  static Scene scene;
  return scene;
}

// The clip's path for one instance: the fraction of the hit, 1 for none; posed counts the
// instances whose skeleton was computed.
float HitVolumeTrace(Scene &s, int i, const Segment &seg, int *posed) {
  DObj &obj = s.Fresh(i);
  uint32_t set[4];
  DObjGetTraceBones(&obj, set);
  if (DObjHitVolumesOutOfReach(&obj, set, seg.data(), seg.data() + 3)) return 1;
  ++*posed;
  DObjCalcSkel(&obj, set);
  DObjTrace_s t{};
  t.fraction = 1;
  DObjTraceLine(&obj, seg.data(), seg.data() + 3, s.priorities, &t);
  return t.fraction;
}

// Every bone posed, every bone box: the segment carried into each bone frame, slab test; nearest hit.
float BruteForceSlabs(Scene &s, int i, const Segment &seg) {
  DObj &obj = s.Fresh(i);
  const uint32_t all[4] = {~0u, ~0u, ~0u, ~0u};
  DObjCalcSkel(&obj, all);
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
  return best;
}

void BM_HitVolumeTraces(benchmark::State &state) {
  Scene &s = TheScene();
  int n = 0, hits = 0, posed = 0;
  for (auto _ : state) {
    const Segment &world = s.region[n++ % kSegments];
    float best = 1;
    for (int i = 0; i < kInstances; ++i) best = std::min(best, HitVolumeTrace(s, i, s.places[i].Local(world), &posed));
    hits += best < 1;
    benchmark::DoNotOptimize(best);
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
  state.counters["posed"] = benchmark::Counter(posed, benchmark::Counter::kAvgIterations);
}

void BM_BruteForceSlabs(benchmark::State &state) {
  Scene &s = TheScene();
  int n = 0, hits = 0;
  for (auto _ : state) {
    const Segment &world = s.region[n++ % kSegments];
    float best = 1;
    for (int i = 0; i < kInstances; ++i) best = std::min(best, BruteForceSlabs(s, i, s.places[i].Local(world)));
    hits += best < 1;
    benchmark::DoNotOptimize(best);
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

void BM_HitVolumeTraceThroughBody(benchmark::State &state) {
  Scene &s = TheScene();
  int n = 0, hits = 0, posed = 0;
  for (auto _ : state) {
    hits += HitVolumeTrace(s, n % kInstances, s.through[n % kSegments], &posed) < 1;
    ++n;
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
  state.counters["posed"] = benchmark::Counter(posed, benchmark::Counter::kAvgIterations);
}

void BM_BruteForceSlabsThroughBody(benchmark::State &state) {
  Scene &s = TheScene();
  int n = 0, hits = 0;
  for (auto _ : state) {
    hits += BruteForceSlabs(s, n % kInstances, s.through[n % kSegments]) < 1;
    ++n;
  }
  state.counters["hits"] = benchmark::Counter(hits, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_HitVolumeTraces);
BENCHMARK(BM_BruteForceSlabs);
BENCHMARK(BM_HitVolumeTraceThroughBody);
BENCHMARK(BM_BruteForceSlabsThroughBody);

}  // namespace
