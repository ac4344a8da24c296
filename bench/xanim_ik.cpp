// Inverse kinematics: the skeletons of 64 standing server-side player instances of 60 bones (a
// breathing idle on the spine, arms and fingers) on the floor of the ground map, with IK in the optimised mode (the
// feet stay put, so their last ground heights are reused without tracing) against the same skeletons with IK off, in
// the same run. Times are per iteration of all 64; run it pinned to one core. The "Looking" cases give every player a
// connected client whose view pitch is spread over -60..+60 degrees (fixed seed), so the spine follows the view; the
// others have no client, so their view is level.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/fixtures/ik_fixture.h"
#include "cm_bench_files.h"
#include "game/game_public.h"
#include "gfx/gfx_public.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {

constexpr int kInstances = 64;

void RegisterDvars() { Dvar_RegisterInt("developer", 0, 0, 2, 0, "bench"); }

void WriteFile(const std::string &folder, const std::string &path, const std::vector<uint8_t> &bytes) {
  const std::string full = folder + path;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  FILE *f = fopen(full.c_str(), "wb");
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}

// The IK body with what a player model carries besides: three fingers of four bones on each hand
// and tags on the root, 60 bones in all.
std::vector<std::string> g_fingers;
modelwriter::Model Body() {
  modelwriter::Model m = ikfixture::IkBody("ik_body");
  auto find = [&](const std::string &name) {
    for (size_t i = 0; i < m.bones.size(); ++i)
      if (m.bones[i].name == name) return static_cast<int>(i);
    return 0;
  };
  for (const char *side : {"le", "ri"})
    for (int f = 0; f < 3; ++f) {
      int parent = find(std::string("j_wrist_") + side);
      for (int k = 0; k < 4; ++k) {
        modelwriter::Bone b;
        b.name = "j_finger" + std::to_string(f) + std::to_string(k) + "_" + side;
        b.parent = parent;
        b.offset = {side[0] == 'l' ? 1.5f : -1.5f, static_cast<float>(f - 1), 0};
        m.bones.push_back(b);
        g_fingers.push_back(b.name);
        parent = static_cast<int>(m.bones.size()) - 1;
      }
    }
  for (int t = 0; m.bones.size() < 60; ++t) {
    modelwriter::Bone b;
    b.name = "tag_" + std::to_string(t);
    b.parent = 0;
    b.offset = {static_cast<float>(t), 0, 0};
    m.bones.push_back(b);
  }
  return m;
}

modelwriter::Anim Idle() {
  modelwriter::Anim a;
  a.frameCount = 30;
  a.looping = true;
  const int keys = modelwriter::KeyFrameCount(a);
  int i = 0;
  std::vector<std::string> bones = {"j_spinelower",  "j_spineupper",  "j_spine4",   "j_neck",    "j_head",
                                    "j_clavicle_le", "j_clavicle_ri", "j_elbow_le", "j_elbow_ri"};
  bones.insert(bones.end(), g_fingers.begin(), g_fingers.end());
  for (const std::string &bone : bones) {
    modelwriter::AnimBone b;
    b.name = bone;
    for (int k = 0; k < keys; ++k) {
      const float angle = 0.05f * std::sin(6.2831853f * k / (keys - 1) + static_cast<float>(i));
      b.rot.keys.push_back({0, static_cast<int16_t>(std::lround(std::sin(angle / 2) * 32767)), 0});
    }
    a.bones.push_back(b);
    ++i;
  }
  return a;
}

struct Players {
  cm_bench::GameFiles files{"/tmp/vk_bench_ik_XXXXXX", RegisterDvars};
  xanim_list_t *list = nullptr;
  std::array<DObj, kInstances> objs{};
  std::vector<dobj_anim_mat_t> mats = std::vector<dobj_anim_mat_t>(kInstances * DOBJ_MAX_PARTS);
  uint32_t all[4] = {};
  int time = 1000;

  Players() {
    R_ModelVertColorEnabled();
    if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
    DObjInitEmptyDupParts();
    XAnimInit();
    IK_Init();
    for (const auto &[path, bytes] : modelwriter::ModelFiles("ik_body", Body())) WriteFile(files.maps, path, bytes);
    modelwriter::Anim stand;
    stand.frameCount = 4;
    WriteFile(files.maps, "xanim/void", modelwriter::WriteXAnimFile(stand));
    WriteFile(files.maps, "xanim/idle", modelwriter::WriteXAnimFile(Idle()));
    XAnimFindData("idle", XModelHunkAlloc);
    WriteFile(files.maps, "maps/mp/ik_bench.d3dbsp", mapwriter::BuildMap(ikfixture::GroundMap()));
    Com_LoadBsp("maps/mp/ik_bench.d3dbsp");
    uint32_t checksum;
    CM_LoadMap("maps/mp/ik_bench.d3dbsp", &checksum);
    list = XAnimCreateAnims("ik_players", 2, XModelHunkAlloc);
    XAnimBlend(list, 0, "root", 1, 1, 0);
    XAnimCreate(list, 1, "idle");
    XModel *model = XModelFindOrLoad("ik_body", XModelHunkAlloc, XModelHunkAlloc);
    const dobj_model_entry_t entry{model, 0, 0};
    for (int i = 0; i < kInstances; ++i) {
      gentity &ent = g_entities[i];
      ent.s.number = i;
      ent.s.eType = ET_PLAYER;
      ent.s.groundEntityNum = ENTITYNUM_WORLD;
      ent.currentOrigin[0] = static_cast<float>(i % 8) * 50 - 200;
      ent.currentOrigin[1] = static_cast<float>(i / 8) * 20 - 480;
      DObj &obj = objs[i];
      DObjCreate(&obj, XAnimAllocTree(list), &entry, 1, static_cast<uint16_t>(i + 1));
      obj.flags |= DOBJ_FLAG_SERVER;
      XAnimSetGoalWeight(1, &obj, 1, 0, 1, 0, 0, false);
      XAnimUpdateTree(&obj, 0.01f * static_cast<float>(i), 0);
    }
    for (int b = 0; b < model->numBones; ++b) all[b >> 5] |= 0x80000000u >> (b & 31);
    uint32_t seed = 25;
    for (int i = 0; i < kInstances; ++i) {
      seed = seed * 1664525u + 1013904223u;
      gclient_t &client = g_clients[i];
      client.connected = CON_CONNECTED;
      client.ps.viewangles[0] = -60.0f + 120.0f * static_cast<float>(seed >> 8) / 16777216.0f;
      client.ps.viewangles[1] = g_entities[i].currentAngles[1];
    }
  }
  // Players with a connected client look up or down; without one their view is level.
  void SetLooking(bool looking) {
    for (int i = 0; i < kInstances; ++i) g_entities[i].client = looking ? &g_clients[i] : nullptr;
  }
  void Frame() {
    time += 50;
    for (int i = 0; i < kInstances; ++i) {
      IK_SetEntityLastUseTime(time, i);
      DObjClearSkeleton(&objs[i]);
      objs[i].boneMats = &mats[i * DOBJ_MAX_PARTS];
      uint32_t set[4];
      memcpy(set, all, sizeof(set));
      DObjCompleteHierarchyBits(&objs[i], set);
      DObjCalcSkel(&objs[i], set);
    }
  }
};

Players &GetPlayers() {
  static Players players;
  return players;
}

void Run(benchmark::State &state, bool ik, bool looking) {
  Players &p = GetPlayers();
  p.SetLooking(looking);
  Dvar_SetBoolByName("ik_enable", ik);
  Dvar_SetBoolByName("ik_optimization", true);
  for (int warm = 0; warm < 3; ++warm) p.Frame();  // channels in, limbs measured, ground traced
  for (auto _ : state) {
    p.Frame();
    benchmark::DoNotOptimize(p.mats.data());
  }
  state.SetItemsProcessed(state.iterations() * kInstances);
}

void BM_SkeletonsIkOff(benchmark::State &state) { Run(state, false, false); }
void BM_SkeletonsIkOptimised(benchmark::State &state) { Run(state, true, false); }
void BM_SkeletonsLookingIkOff(benchmark::State &state) { Run(state, false, true); }
void BM_SkeletonsLookingIkOptimised(benchmark::State &state) { Run(state, true, true); }

}  // namespace

BENCHMARK(BM_SkeletonsIkOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonsIkOptimised)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonsLookingIkOff)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonsLookingIkOptimised)->Unit(benchmark::kMicrosecond);
