// Animated players: tree update and full skeleton of 64 instances of a 60-bone rig playing a legs
// blend (a walk and a run in a looping sync group), a torso blend and an additive layer. The
// reference composes the same sampled local poses with GLM (quaternion to matrix, parent product
// per bone); our composition alone is measured beside it. Times are per iteration of all 64
// instances; run it pinned to one core (taskset -c N).
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "cm_bench_files.h"
#include "gfx/gfx_public.h"
#include "modelwriter/modelwriter.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int kInstances = 64;
constexpr int kBones = 60;

// List entries.
enum : int { kRoot, kLegs, kTorso, kLayer, kWalk, kRun, kAimLow, kAimHigh, kTurn, kEntries };

void RegisterDvars() { Dvar_RegisterInt("developer", 0, 0, 2, 0, "bench"); }

void WriteFile(const std::string &folder, const std::string &path, const modelwriter::Bytes &bytes) {
  const std::string full = folder + path;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  FILE *f = fopen(full.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// A player rig: root, pelvis, two legs of 6, a spine of 6 with neck and head, two arms of 16
// (clavicle, shoulder, elbow, wrist and three fingers of 4), and 4 tags on the root.
modelwriter::Model PlayerRig(std::vector<std::string> *legs, std::vector<std::string> *upper) {
  modelwriter::Model m;
  auto add = [&](const std::string &name, int parent, std::array<float, 3> offset) {
    modelwriter::Bone b;
    b.name = name;
    b.parent = parent;
    b.offset = offset;
    b.rotation = {0, 0, static_cast<int16_t>(m.bones.size() % 7 * 900)};
    m.bones.push_back(b);
    return static_cast<int>(m.bones.size()) - 1;
  };
  add("tag_origin", -1, {0, 0, 0});
  const int pelvis = add("j_mainroot", 0, {0, 0, 40});
  for (const char *side : {"le", "ri"}) {
    int p = pelvis;
    for (int i = 0; i < 6; ++i) {
      p = add(std::string("j_leg") + std::to_string(i) + "_" + side, p, {0, side[0] == 'l' ? 4.f : -4.f, -7});
      legs->push_back(m.bones[p].name);
    }
  }
  int spine = pelvis;
  for (int i = 0; i < 8; ++i) {
    spine = add("j_spine" + std::to_string(i), spine, {0, 0, 5});
    upper->push_back(m.bones[spine].name);
  }
  for (const char *side : {"le", "ri"}) {
    int p = spine - 2;
    for (const char *part : {"clavicle", "shoulder", "elbow", "wrist"}) {
      p = add(std::string("j_") + part + "_" + side, p, {0, side[0] == 'l' ? 5.f : -5.f, 0});
      upper->push_back(m.bones[p].name);
    }
    const int wrist = p;
    for (int f = 0; f < 3; ++f) {
      p = wrist;
      for (int k = 0; k < 4; ++k) {
        p = add("j_finger" + std::to_string(f) + std::to_string(k) + "_" + side, p, {1.5f, 0, 0});
        upper->push_back(m.bones[p].name);
      }
    }
  }
  for (int t = 0; m.bones.size() < kBones; ++t) add("tag_" + std::to_string(t), 0, {static_cast<float>(t), 0, 0});
  m.lods[0].surfsName = "bench_player";
  m.lods[0].surfaces = {modelwriter::BoxSurface({-1, -1, -1}, {1, 1, 1}, 0)};
  return m;
}

// A keyed animation of the bones: each turns about its own axis by a phase-shifted swing.
modelwriter::Anim Swing(const std::vector<std::string> &bones, int frames, bool looping, float amplitude, int seed,
                        bool translateFirst) {
  modelwriter::Anim a;
  a.frameCount = static_cast<uint16_t>(frames);
  a.looping = looping;
  const int keys = modelwriter::KeyFrameCount(a);
  for (size_t i = 0; i < bones.size(); ++i) {
    modelwriter::AnimBone b;
    b.name = bones[i];
    const int axis = static_cast<int>((i + seed) % 3);
    for (int k = 0; k < keys; ++k) {
      const float angle = amplitude * std::sin(6.2831853f * k / (keys - 1) + seed + static_cast<float>(i));
      std::array<int16_t, 3> q{};
      q[axis] = static_cast<int16_t>(std::lround(std::sin(angle / 2) * 32767));
      b.rot.keys.push_back(q);
    }
    if (translateFirst && i == 0) {
      b.trans.count = keys;
      b.trans.small = true;
      b.trans.size = {0.1f, 0.1f, 0.1f};
      for (int k = 0; k < keys; ++k) b.trans.keys.push_back({static_cast<uint16_t>(k * 7 % 256), 0, 12});
    }
    a.bones.push_back(b);
  }
  return a;
}

struct Players {
  cm_bench::GameFiles files{"/tmp/vk_bench_xanim_XXXXXX", RegisterDvars};
  xanim_list_t *list = nullptr;
  std::array<DObj, kInstances> objs{};
  std::vector<dobj_anim_mat_t> mats = std::vector<dobj_anim_mat_t>(kInstances * DOBJ_MAX_PARTS);
  uint32_t all[4] = {};

  Players() {
    R_ModelVertColorEnabled();
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    DObjInitEmptyDupParts();
    XAnimInit();
    std::vector<std::string> legs, upper;
    for (const auto &[path, bytes] : modelwriter::ModelFiles("bench_player", PlayerRig(&legs, &upper)))
      WriteFile(files.maps, path, bytes);
    std::vector<std::string> spine(upper.begin(), upper.begin() + 6);
    modelwriter::Anim stand;
    stand.frameCount = 4;
    WriteFile(files.maps, "xanim/void", modelwriter::WriteXAnimFile(stand));
    WriteFile(files.maps, "xanim/void_loop", modelwriter::WriteXAnimFile(stand));
    WriteFile(files.maps, "xanim/walk", modelwriter::WriteXAnimFile(Swing(legs, 30, true, 0.6f, 0, true)));
    WriteFile(files.maps, "xanim/run", modelwriter::WriteXAnimFile(Swing(legs, 20, true, 0.9f, 1, true)));
    WriteFile(files.maps, "xanim/aim_low", modelwriter::WriteXAnimFile(Swing(upper, 10, false, 0.3f, 2, false)));
    WriteFile(files.maps, "xanim/aim_high", modelwriter::WriteXAnimFile(Swing(upper, 10, false, 0.4f, 3, false)));
    WriteFile(files.maps, "xanim/turn", modelwriter::WriteXAnimFile(Swing(spine, 8, false, 0.2f, 4, false)));
    for (const char *name : {"walk", "run", "aim_low", "aim_high", "turn"}) XAnimFindData(name, XModelHunkAlloc);
    list = XAnimCreateAnims("players", kEntries, XModelHunkAlloc);
    XAnimBlend(list, kRoot, "root", kLegs, 3, 0);
    XAnimBlend(list, kLegs, "legs", kWalk, 2, XANIM_FLAG_LOOPSYNC);
    XAnimBlend(list, kTorso, "torso", kAimLow, 2, 0);
    XAnimBlend(list, kLayer, "layer", kTurn, 1, XANIM_FLAG_ADDITIVE);
    XAnimCreate(list, kWalk, "walk");
    XAnimCreate(list, kRun, "run");
    XAnimCreate(list, kAimLow, "aim_low");
    XAnimCreate(list, kAimHigh, "aim_high");
    XAnimCreate(list, kTurn, "turn");
    XAnimSetupSyncNodes(list, 0);
    XModel *model = XModelFindOrLoad("bench_player", XModelHunkAlloc, XModelHunkAlloc);
    const dobj_model_entry_t entry{model, 0, 0};
    for (int i = 0; i < kInstances; ++i) {
      DObj &obj = objs[i];
      DObjCreate(&obj, XAnimAllocTree(list), &entry, 1, 0);
      const float mix = static_cast<float>(i) / kInstances;
      for (const auto &[anim, weight] : {std::pair{kLegs, 1.0f},
                                         {kWalk, 1 - mix},
                                         {kRun, mix + 0.1f},
                                         {kTorso, 1.0f},
                                         {kAimLow, 0.5f + mix / 2},
                                         {kAimHigh, 0.5f},
                                         {kLayer, 0.5f},
                                         {kTurn, 1.0f}})
        XAnimSetGoalWeight(anim, &obj, weight, 0, 1, 0, 0, false);
      XAnimSetTime(obj.animTree, kAimLow, mix);
      XAnimSetTime(obj.animTree, kAimHigh, mix);
      XAnimSetTime(obj.animTree, kTurn, 0.5f);
      XAnimUpdateTree(&obj, 0.01f * static_cast<float>(i), 0);
    }
    for (int b = 0; b < kBones; ++b) all[b >> 5] |= 0x80000000u >> (b & 31);
  }
  // A new skeleton generation for the instance: cleared state, its matrices.
  void NewGeneration(int i) {
    DObjClearSkeleton(&objs[i]);
    objs[i].boneMats = &mats[i * DOBJ_MAX_PARTS];
  }
};

Players &GetPlayers() {
  static Players players;
  return players;
}

// Our whole evaluation: tree update, sampling, blending, additive layer and composition.
void BM_TreeUpdateAndSkeleton(benchmark::State &state) {
  Players &p = GetPlayers();
  for (auto _ : state) {
    for (int i = 0; i < kInstances; ++i) {
      XAnimUpdateTree(&p.objs[i], 0.016f, 0);
      p.NewGeneration(i);
      DObjCalcSkel(&p.objs[i], p.all);
    }
    benchmark::DoNotOptimize(p.mats.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// Every instance evaluated by calc (a new generation each, so nothing is kept from before).
template <void (*calc)(DObj *, const uint32_t *)>
void EveryInstance(benchmark::State &state) {
  Players &p = GetPlayers();
  for (auto _ : state) {
    for (int i = 0; i < kInstances; ++i) {
      p.NewGeneration(i);
      calc(&p.objs[i], p.all);
    }
    benchmark::DoNotOptimize(p.mats.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// The evaluation without the tree update: sampling, blending and composition.
void BM_Skeleton(benchmark::State &state) { EveryInstance<DObjCalcSkel>(state); }

// The sampled local poses of every instance, normalized, with the bones' base offsets added.
struct LocalPoses {
  std::vector<glm::quat> rot;
  std::vector<glm::vec3> trans;
  std::vector<int> parent;
};

LocalPoses SampleLocalPoses(Players &p) {
  LocalPoses poses;
  for (int i = 0; i < kInstances; ++i) {
    p.NewGeneration(i);
    DObjCalcAnim(&p.objs[i], p.all);
    const XModel *model = p.objs[i].models[0];
    for (int b = 0; b < kBones; ++b) {
      const dobj_anim_mat_t &m = p.objs[i].boneMats[b];
      poses.rot.push_back(glm::normalize(glm::quat(m.quat[3], m.quat[0], m.quat[1], m.quat[2])));
      glm::vec3 t(m.trans[0], m.trans[1], m.trans[2]);
      if (b >= model->numRootBones) {
        const float *o = model->localOffsets + 3 * (b - model->numRootBones);
        t += glm::vec3(o[0], o[1], o[2]);
      }
      poses.trans.push_back(t);
      if (!i) poses.parent.push_back(b < model->numRootBones ? -1 : b - model->parentOffsets[b - model->numRootBones]);
    }
  }
  return poses;
}

// Our composition alone, of local poses sampled once (the same work as GLM's below).
void BM_Composition(benchmark::State &state) {
  Players &p = GetPlayers();
  std::vector<dobj_anim_mat_t> local(kInstances * kBones);
  for (int i = 0; i < kInstances; ++i) {
    p.NewGeneration(i);
    DObjCalcAnim(&p.objs[i], p.all);
    memcpy(&local[i * kBones], p.objs[i].boneMats, sizeof(dobj_anim_mat_t) * kBones);
  }
  for (auto _ : state) {
    for (int i = 0; i < kInstances; ++i) {
      DObj &obj = p.objs[i];
      memcpy(obj.boneMats, &local[i * kBones], sizeof(dobj_anim_mat_t) * kBones);
      memset(obj.skelDoneBits, 0, sizeof(obj.skelDoneBits));
      DObjCalcSkel(&obj, p.all);
    }
    benchmark::DoNotOptimize(p.mats.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// GLM's composition alone: quaternion to matrix and the parent product per bone.
void BM_GlmComposition(benchmark::State &state) {
  const LocalPoses poses = SampleLocalPoses(GetPlayers());
  std::vector<glm::mat4> world(kInstances * kBones);
  for (auto _ : state) {
    for (int i = 0; i < kInstances; ++i) {
      const int base = i * kBones;
      for (int b = 0; b < kBones; ++b) {
        glm::mat4 local = glm::mat4_cast(poses.rot[base + b]);
        local[3] = glm::vec4(poses.trans[base + b], 1);
        const int parent = poses.parent[b];
        world[base + b] = parent < 0 ? local : world[base + parent] * local;
      }
    }
    benchmark::DoNotOptimize(world.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

// The local poses alone: sampling, blending and the additive layer, without the composition.
void BM_LocalPoses(benchmark::State &state) { EveryInstance<DObjCalcAnim>(state); }

BENCHMARK(BM_TreeUpdateAndSkeleton)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Skeleton)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Composition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlmComposition)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocalPoses)->Unit(benchmark::kMicrosecond);

}  // namespace
