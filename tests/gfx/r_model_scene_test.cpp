// Scene entities of animated models: the shader parameter entries and tables, skeletons built once
// per entity, skinned surface lists and their draw surfaces.
#include "gfx/r_model_scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "fixtures/spine_test_support.h"
#include "gfx/gfx_world.h"
#include "gfx/r_cmds.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_material.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "universal/universal_public.h"

namespace {
// A test instance: its models and what the hooks report of it.
struct FakeDObj {
  std::vector<XModel *> models;
  int boneCount = 2;
  uint32_t hidden[4] = {};
  bool tree = true;
  std::atomic<int> skeletonCalls{0};
  dobj_anim_mat_t mats[4] = {};
};

bool Describe(const DObj *obj, gfx_dobj_desc_t *out) {
  const FakeDObj *d = reinterpret_cast<const FakeDObj *>(obj);
  out->modelCount = static_cast<int>(d->models.size());
  out->models = d->models.data();
  out->boneCount = d->boneCount;
  out->hiddenParts = d->hidden;
  out->hasAnimTree = d->tree;
  out->radius = 10;
  return true;
}
const dobj_anim_mat_t *CalcSkeleton(DObj *obj, const uint32_t *, const void *) {
  FakeDObj *d = reinterpret_cast<FakeDObj *>(obj);
  ++d->skeletonCalls;
  std::this_thread::sleep_for(std::chrono::milliseconds(2));  // long enough for a waiter to wait
  return d->mats;
}
void Placement(const void *placement, float *origin, float *angles) {
  const float *p = static_cast<const float *>(placement);
  memcpy(origin, p, 3 * sizeof(float));
  memset(angles, 0, 3 * sizeof(float));
}

// Two bones, one level of two surfaces: a skinned one (bone 1's part) and a rigid one (bone 0).
struct TestModel {
  XModel model{};
  XSurface surfaces[2]{};
  material_t materialRecords[2]{};
  material_t *materials[2];
  techset_t techset{};
  material_technique_t technique{};
  GfxPackedVertex verts[2][3]{};
  uint16_t blend[3] = {64, 64, 64};  // one influence each: bone 1
  XRigidVertList rigid{0, 3, 0, 1, nullptr};
  XModelBoneVolume volumes[2]{};
  dobj_anim_mat_t basePose[2]{};
  TestModel() {
    model.numBones = 2;
    model.numSurfaces = 2;
    model.numLods = 1;
    model.lods[0].dist = 1e9f;
    model.lods[0].numSurfaces = 2;
    model.lods[0].partBits[0] = 0xC0000000u;
    model.surfaces = surfaces;
    model.materials = materials;
    model.boneVolumes = volumes;
    model.basePose = basePose;
    model.radius = 10;
    for (int b = 0; b < 2; ++b) {
      basePose[b].quat[3] = 1;
      basePose[b].transWeight = 2;
      for (int i = 0; i < 3; ++i) volumes[b].mins[i] = -1, volumes[b].maxs[i] = 1;
    }
    surfaces[0].deformed = 1;
    surfaces[0].vertCount = 3;
    surfaces[0].verts = verts[0];
    surfaces[0].blendInfo.counts[0] = 3;
    surfaces[0].blendInfo.blendData = blend;
    surfaces[0].partBits[0] = 0x40000000u;  // bone 1
    surfaces[1].vertCount = 3;
    surfaces[1].verts = verts[1];
    surfaces[1].numRigidLists = 1;
    surfaces[1].rigidLists = &rigid;
    surfaces[1].partBits[0] = 0x80000000u;  // bone 0
    techset.techniques[TECHNIQUE_DEPTH_PREPASS] = &technique;
    for (int i = 0; i < 2; ++i) {
      materials[i] = &materialRecords[i];
      materialRecords[i].techniqueSet = &techset;
      Material_SetKeyTemplate(&materialRecords[i], uint64_t{20} << DRAWSURF_PRIMARY_SORT_SHIFT);
    }
  }
};

class ModelScene : public ::testing::Test {
 protected:
  gfx_model_hooks_t saved = gfx_model_hooks;
  uint32_t savedWarningFrame = R_WarningFrame();
  TestModel model;
  float where[3] = {0, 0, 0};
  gfx_lod_parms_t savedLod = rg_lodParms[0];
  void SetUp() override {
    rg_lodParms[0] = {};
    rg_lodParms[0].skinnedScale = 1;
    rg_lodParms[0].rigidScale = 1;
    SpineTestFreshCommandsAndDvars();
    Dvar_RegisterFloat("r_warningRepeatDelay", 5, 0, 30, 0, "Number of seconds before a warning repeats");
    R_SetWarningFrame(savedWarningFrame + 1);
    R_ResetFrameWarnings();
    gfx_model_hooks = {Describe, CalcSkeleton, nullptr, Placement, nullptr};
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
  }
  void TearDown() override {
    rg_lodParms[0] = savedLod;
    gfx_model_hooks = saved;
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_SetWarningFrame(savedWarningFrame);
  }
  void Init(FakeDObj &d) {
    d.models = {&model.model};
    for (auto &m : d.mats) m.quat[3] = 1, m.transWeight = 2;
  }
  const DObj *Obj(FakeDObj &d) { return reinterpret_cast<const DObj *>(&d); }
  gfx_scene_dobj_t *Built(FakeDObj &d, float first = 0, float charred = 0, uint32_t flags = 0, float third = 0,
                          int alternate = -1) {
    const int before = R_SceneDObjCount();
    R_AddDObjToScene(where, flags, first, charred, Obj(d), 7, nullptr, third, 0, alternate);
    if (R_SceneDObjCount() != before + 1) return nullptr;
    gfx_scene_dobj_t *ent = R_SceneDObj(before);
    const uint32_t record = static_cast<uint32_t>(before);
    R_SkinSceneEntity_Worker(&record);
    return ent;
  }
  std::vector<gfx_draw_surf_t> Camera(gfx_scene_dobj_t *ent) {
    std::vector<gfx_draw_surf_t> keys(16);
    gfx_draw_surf_list_t list{keys.data(), keys.data() + keys.size()};
    gfx_region_lists_t lists{{&list, &list, &list}};
    R_AddDObjSurfacesCamera(ent, 0, 0, lists);
    keys.resize(static_cast<size_t>(list.current - keys.data()));
    return keys;
  }
};
}  // namespace

TEST_F(ModelScene, ShaderParameterEntries) {
  Dvar_RegisterBool("r_swrk_override_enable", true, 0, "");
  Dvar_RegisterFloat("r_swrk_override_characterCharredAmount", 1, -1, 1, 0, "");
  FakeDObj plain;
  Init(plain);
  gfx_scene_dobj_t *ent = Built(plain);
  ASSERT_NE(ent, nullptr);
  EXPECT_EQ(ent->shaderParamIndex, 0) << "all zero: entry 0";
  EXPECT_EQ(R_SceneEntParamCount(), 1);
  for (gfx_draw_surf_t key : Camera(ent)) EXPECT_FALSE(key & DRAWSURF_CHARRED_BIT) << "never charred at entry 0";

  // A non-zero third float takes two entries; the alternate model (index 1) takes its charred bit
  // from the second, which here has the same charred amount: with the override off, charred only
  // where the entry's amount is above 0.
  Dvar_SetBoolByName("r_swrk_override_enable", false);
  FakeDObj two;
  Init(two);
  two.models = {&model.model, &model.model};
  two.boneCount = 4;
  gfx_scene_dobj_t *pair = Built(two, 1.0f, 0.5f, 0, 2.0f, 1);
  ASSERT_NE(pair, nullptr);
  EXPECT_EQ(pair->shaderParamIndex, 1);
  EXPECT_EQ(pair->secondShaderParamIndex, 2);
  EXPECT_EQ(pair->alternateModel, 2);
  EXPECT_EQ(R_SceneEntParams(2)->values[0], 2.0f) << "the third float in the second entry";
  EXPECT_EQ(R_SceneEntParams(1)->values[0], 1.0f);
  const std::vector<gfx_draw_surf_t> keys = Camera(pair);
  ASSERT_EQ(keys.size(), 4u);
  for (gfx_draw_surf_t key : keys) EXPECT_TRUE(key & DRAWSURF_CHARRED_BIT);
}

TEST_F(ModelScene, AlternateModelTakesTheSecondEntry) {
  // Charred amount comes from the second float into both entries; make the first entry's amount 0
  // by editing it after the add, so only the alternate model's surfaces are charred.
  FakeDObj two;
  Init(two);
  two.models = {&model.model, &model.model};
  two.boneCount = 4;
  gfx_scene_dobj_t *pair = Built(two, 1.0f, 0.5f, 0, 2.0f, 1);
  ASSERT_NE(pair, nullptr);
  const_cast<gfx_scene_ent_params_t *>(R_SceneEntParams(pair->shaderParamIndex))->values[1] = 0;
  const std::vector<gfx_draw_surf_t> keys = Camera(pair);
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_FALSE(keys[0] & DRAWSURF_CHARRED_BIT);
  EXPECT_FALSE(keys[1] & DRAWSURF_CHARRED_BIT);
  EXPECT_TRUE(keys[2] & DRAWSURF_CHARRED_BIT);
  EXPECT_TRUE(keys[3] & DRAWSURF_CHARRED_BIT);
}

TEST_F(ModelScene, SingleModelsWithoutATreeGoToTheModelTable) {
  struct Case {
    bool tree;
    uint32_t flags;
    int models, dobjs;
  } cases[] = {{false, 0, 1, 0}, {false, 2, 0, 1}, {true, 0, 0, 1}};
  for (const Case &c : cases) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    FakeDObj d;
    Init(d);
    d.tree = c.tree;
    R_AddDObjToScene(where, c.flags, 0, 0, Obj(d), 3, nullptr, 0, 0, -1);
    EXPECT_EQ(R_SceneModelCount(), c.models) << c.tree << " " << c.flags;
    EXPECT_EQ(R_SceneDObjCount(), c.dobjs) << c.tree << " " << c.flags;
  }
}

TEST_F(ModelScene, RegionThreeStaysOutOfCameraListsButCasts) {
  model.materialRecords[1].raw[MTL_RAW_LIGHTING_CLASS] = 3;
  FakeDObj d;
  Init(d);
  gfx_scene_dobj_t *ent = Built(d);
  ASSERT_NE(ent, nullptr);
  EXPECT_EQ(Camera(ent).size(), 1u);
  gfx_draw_surf_t casts[4];
  EXPECT_EQ(R_AddDObjSurfaces(ent, TECHNIQUE_DEPTH_PREPASS, casts, casts + 4) - casts, 2);
}

TEST_F(ModelScene, FlagOneSortsOneStepEarlier) {
  FakeDObj a, b;
  Init(a);
  Init(b);
  gfx_scene_dobj_t *plain = Built(a);
  gfx_scene_dobj_t *early = Built(b, 0, 0, 1);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(early, nullptr);
  const std::vector<gfx_draw_surf_t> p = Camera(plain), e = Camera(early);
  ASSERT_EQ(p.size(), 2u);
  ASSERT_EQ(e.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(R_DrawSurfField(p[i], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 20u);
    EXPECT_EQ(R_DrawSurfField(e[i], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 19u);
  }
}

TEST_F(ModelScene, OneBuilderPerEntityAndWaitersShareItsMatrices) {
  for (int round = 0; round < 20; ++round) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    FakeDObj d;
    Init(d);
    R_AddDObjToScene(where, 0, 0, 0, Obj(d), 3, nullptr, 0, 0, -1);
    ASSERT_EQ(R_SceneDObjCount(), 1);
    gfx_scene_dobj_t *ent = R_SceneDObj(0);
    const dobj_anim_mat_t *results[2] = {};
    gfx_scene_dobj_t *outs[2] = {};
    std::atomic<int> ready{0};
    auto ask = [&](int i, bool wait) {
      const DObj *obj = nullptr;
      ++ready;
      while (ready.load() < 2) {}
      results[i] = R_GetSceneDObjSkeleton(ent, &outs[i], &obj, wait);
    };
    // Both wait: one builds, the other spins and gets the same matrices.
    std::thread a(ask, 0, true), b(ask, 1, true);
    a.join();
    b.join();
    EXPECT_EQ(d.skeletonCalls.load(), 1);
    EXPECT_EQ(results[0], d.mats);
    EXPECT_EQ(results[1], d.mats);
    EXPECT_EQ(ent->state.load(), GFX_SKEL_BUILT);
    EXPECT_LE(ent->mins[0], -1.0f);
    EXPECT_GE(ent->maxs[0], 1.0f);
  }
  // A caller that does not wait, after another started: null, and no second build.
  FakeDObj d;
  Init(d);
  R_AddDObjToScene(where, 0, 0, 0, Obj(d), 4, nullptr, 0, 0, -1);
  gfx_scene_dobj_t *ent = R_SceneDObj(R_SceneDObjCount() - 1);
  const DObj *obj = nullptr;
  gfx_scene_dobj_t *out = nullptr;
  ASSERT_EQ(R_GetSceneDObjSkeleton(ent, &out, &obj, true), d.mats);
  out = ent;
  EXPECT_EQ(R_GetSceneDObjSkeleton(ent, &out, &obj, false), nullptr);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(d.skeletonCalls.load(), 1);
}

TEST_F(ModelScene, ModelsPastTheirLastLevelFail) {
  model.model.lods[0].dist = 10;
  where[0] = 5000;
  FakeDObj d;
  Init(d);
  R_AddDObjToScene(where, 0, 0, 0, Obj(d), 3, nullptr, 0, 0, -1);
  gfx_scene_dobj_t *ent = R_SceneDObj(0);
  const DObj *obj = nullptr;
  gfx_scene_dobj_t *out = nullptr;
  EXPECT_EQ(R_GetSceneDObjSkeleton(ent, &out, &obj, true), nullptr);
  EXPECT_EQ(ent->state.load(), GFX_SKEL_FAILED);
  EXPECT_EQ(d.skeletonCalls.load(), 0);
  const uint32_t record = 0;
  R_SkinSceneEntity_Worker(&record);
  EXPECT_TRUE(Camera(ent).empty()) << "not drawn that frame";
  EXPECT_EQ(R_QueuedSkinJobCount(), 0);
}

TEST_F(ModelScene, AllHiddenSurfacesGiveOnlyHiddenRecords) {
  FakeDObj d;
  Init(d);
  d.hidden[0] = 0xC0000000u;
  gfx_scene_dobj_t *ent = Built(d);
  ASSERT_NE(ent, nullptr);
  ASSERT_EQ(ent->state.load(), GFX_SKEL_FAILED + 2);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(ent->surfs[i].kind, GFX_SKIN_ENTRY_HIDDEN);
  EXPECT_EQ(R_QueuedSkinJobCount(), 0);
  EXPECT_TRUE(Camera(ent).empty());
}

// The front end's frame with its skinned-vertex buffer mapped, as the frame start leaves it while
// the cache is on; unmapped again at the end.
struct MappedSkinnedVerts {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(GFX_SKINNED_VB_BYTES);
  MappedSkinnedVerts() { R_FrontEndFrame()->skinnedVerts = bytes.data(); }
  ~MappedSkinnedVerts() { R_FrontEndFrame()->skinnedVerts = nullptr; }
};

TEST_F(ModelScene, FastSkinReusesTheLocationForTwoFrames) {
  Dvar_RegisterBool("useFastFile", true, 0, "");
  Dvar_RegisterBool("r_skinCache", true, 0, "");
  Dvar_RegisterBool("r_fastSkin", true, 0, "");
  MappedSkinnedVerts mapped;
  FakeDObj d;
  Init(d);
  std::vector<int> previous, locations;
  for (int frame = 1; frame <= 5; ++frame) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(frame);
    R_ReserveSkinnedVerts(frame);  // a different place each frame
    gfx_scene_dobj_t *ent = Built(d);
    ASSERT_NE(ent, nullptr);
    ASSERT_EQ(ent->state.load(), GFX_SKEL_FAILED + 2);
    EXPECT_EQ(ent->surfs[1].kind, GFX_SKIN_ENTRY_RIGID) << "one bone from fast files: rigid";
    locations.push_back(ent->surfs[0].kind);
    previous.push_back(ent->surfs[0].previousOffset);
    EXPECT_EQ(R_QueuedSkinJobCount(), 1);
  }
  for (int location : locations) EXPECT_GE(location, 0) << "in the cache";
  EXPECT_EQ(previous[0], -1);
  EXPECT_EQ(previous[1], locations[0]);
  EXPECT_EQ(previous[2], locations[1]);
  EXPECT_EQ(previous[3], -1) << "the fourth frame starts over";
  EXPECT_EQ(previous[4], locations[3]);
}

// The cache is chosen when the frame record switches, but the frame start maps the buffer only
// if the settings still hold then: without the mapping the vertices go to the temporary buffer.
TEST_F(ModelScene, WithoutAMappedSkinnedBufferTheCacheIsNotUsed) {
  Dvar_RegisterBool("useFastFile", true, 0, "");
  Dvar_RegisterBool("r_skinCache", true, 0, "");
  Dvar_RegisterBool("r_fastSkin", false, 0, "");
  R_FrontEndFrame()->skinnedVerts = nullptr;
  for (const bool mapped : {false, true}) {
    SCOPED_TRACE(mapped ? "mapped" : "not mapped");
    std::unique_ptr<MappedSkinnedVerts> mapping;
    if (mapped) mapping = std::make_unique<MappedSkinnedVerts>();
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    FakeDObj d;
    Init(d);
    d.mats[1].trans[2] = 5;
    gfx_scene_dobj_t *ent = Built(d);
    ASSERT_NE(ent, nullptr);
    ASSERT_EQ(R_QueuedSkinJobCount(), 1);
    R_RunQueuedSkinJobs();
    const GfxPackedVertex *out =
        mapped ? reinterpret_cast<const GfxPackedVertex *>(mapping->bytes.data() + ent->surfs[0].kind)
               : ent->surfs[0].tempVerts;
    if (mapped) {
      EXPECT_GE(ent->surfs[0].kind, 0);
    } else {
      EXPECT_EQ(ent->surfs[0].kind, -1);
    }
    ASSERT_NE(out, nullptr);
    EXPECT_FLOAT_EQ(out[1].xyz[2], 5.0f) << "skinned where the draw reads it";
  }
}

TEST_F(ModelScene, RecordBufferBoundSkipsTheEntity) {
  // 300 skinned surfaces take 7,200 bytes of records: more than the 7,180 an entity may use.
  std::vector<XSurface> many(300, model.surfaces[0]);
  std::vector<material_t *> materials(300, model.materials[0]);
  model.model.surfaces = many.data();
  model.model.materials = materials.data();
  model.model.lods[0].numSurfaces = 300;
  FakeDObj d;
  Init(d);
  gfx_scene_dobj_t *ent = Built(d);
  ASSERT_NE(ent, nullptr);
  EXPECT_EQ(ent->state.load(), GFX_SKEL_FAILED) << "skinned into nothing";
  EXPECT_TRUE(Camera(ent).empty());
  EXPECT_EQ(R_QueuedSkinJobCount(), 0);
  // 299 fit.
  model.model.lods[0].numSurfaces = 299;
  R_ClearEntityVisibility();
  R_ClearModelScene();
  FakeDObj e;
  Init(e);
  gfx_scene_dobj_t *fits = Built(e);
  ASSERT_NE(fits, nullptr);
  EXPECT_EQ(fits->state.load(), GFX_SKEL_FAILED + 299);
}

TEST_F(ModelScene, RefusedSkinnedVertexBytesPastFourGigabytesKeepRefusing) {
  // A model of 2^24 skinned vertices asks for 2^29 bytes, which never fit and stay counted; after
  // one small entity and seven large ones the eighth large one's sum reached 2^32 + 96.
  std::vector<XSurface> many(257, model.surfaces[0]);
  for (XSurface &s : many) s.vertCount = 65535;
  many.back().vertCount = 256;
  std::vector<material_t *> materials(257, model.materials[0]);
  TestModel large;
  large.model.surfaces = many.data();
  large.model.materials = materials.data();
  large.model.lods[0].numSurfaces = 257;
  for (const bool cached : {false, true}) {
    SCOPED_TRACE(cached ? "skinned-vertex cache" : "temporary vertices");
    Dvar_RegisterBool("useFastFile", true, 0, "");
    Dvar_RegisterBool("r_skinCache", true, 0, "");
    Dvar_SetBoolByName("r_skinCache", cached);
    std::unique_ptr<MappedSkinnedVerts> mapping;
    if (cached) mapping = std::make_unique<MappedSkinnedVerts>();
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    std::vector<std::unique_ptr<FakeDObj>> objs;
    for (int i = 0; i < 9; ++i) {
      objs.push_back(std::make_unique<FakeDObj>());
      Init(*objs.back());
      if (i > 0) objs.back()->models = {&large.model};
      gfx_scene_dobj_t *ent = Built(*objs.back());
      ASSERT_NE(ent, nullptr);
      EXPECT_EQ(ent->state.load(), i == 0 ? GFX_SKEL_FAILED + 2 : GFX_SKEL_FAILED) << "entity " << i;
    }
    EXPECT_EQ(R_QueuedSkinJobCount(), 1) << "only the small entity is skinned";
    if (cached) {
      EXPECT_EQ(R_SkinnedCacheBytesUsed(), UINT32_MAX) << "held, not wrapped round";
    }
  }
}

TEST_F(ModelScene, QueuedSkinningMovesTheSkinnedSurface) {
  FakeDObj d;
  Init(d);
  d.mats[1].trans[2] = 5;  // bone 1 lifted by 5
  model.verts[0][1].xyz[0] = 3;
  gfx_scene_dobj_t *ent = Built(d);
  ASSERT_NE(ent, nullptr);
  ASSERT_EQ(R_QueuedSkinJobCount(), 1);
  ASSERT_EQ(ent->surfs[0].kind, -1) << "without the cache: the temporary buffer";
  R_RunQueuedSkinJobs();
  const GfxPackedVertex *out = ent->surfs[0].tempVerts;
  EXPECT_FLOAT_EQ(out[1].xyz[0], 3.0f);
  EXPECT_FLOAT_EQ(out[1].xyz[2], 5.0f);
}

TEST_F(ModelScene, BrushModelsWithSurfacesAreAdded) {
  gfx_brush_model_t empty{}, door{};
  empty.startSurface = -1;
  door.surfaceCount = 3;
  for (int i = 0; i < 3; ++i) door.mins[i] = -1, door.maxs[i] = 1;
  door.maxs[0] = 10;
  const float origin[3] = {100, 0, 0}, quarter[3] = {0, 90, 0};
  R_AddBrushModelToScene(&empty, origin, quarter, 5);
  EXPECT_EQ(R_SceneBModelCount(), 0) << "no surfaces: not added";
  R_AddBrushModelToScene(&door, origin, quarter, 6);
  ASSERT_EQ(R_SceneBModelCount(), 1);
  const gfx_scene_bmodel_t *b = R_SceneBModel(0);
  EXPECT_EQ(b->entnum, 6);
  EXPECT_EQ(b->bmodel, &door);
  EXPECT_NEAR(b->quat[2], std::sqrt(0.5f), 1e-5f) << "a quarter turn about z";
  EXPECT_NEAR(b->quat[3], std::sqrt(0.5f), 1e-5f);
  // Turned a quarter about z, the door's long side lies along y.
  const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_BMODEL, 0);
  EXPECT_NEAR(vis->maxs[1], 10.0f, 1e-4f);
  EXPECT_NEAR(vis->maxs[0], 101.0f, 1e-4f);
  EXPECT_EQ(vis->surfaceCount, 3);
}

// One model's records by index: bone-placed records are rigid and the others rigid-skinned; the
// cookie flag, the entry's charred amount and the sort decrement reach the keys; a region-3
// surface stays out of the camera lists but casts; the caller's values land in the records.
TEST_F(ModelScene, ModelSurfacesByRecordIndex) {
  const dvar_t *fastFile = Dvar_RegisterBool("useFastFile", true, 0, "");
  Dvar_SetBool(fastFile, true);  // the rigid surface becomes bone-placed
  FakeDObj d;
  Init(d);
  gfx_scene_dobj_t *ent = Built(d, 1.0f, 0.5f);
  Dvar_SetBool(fastFile, false);
  ASSERT_NE(ent, nullptr);
  ASSERT_NE(ent->surfs, nullptr);
  const int first = static_cast<int>(ent->surfs - R_SceneModelSurfs());
  const auto camera = [&](uint16_t entry, bool cookie, int decrement) {
    std::vector<gfx_draw_surf_t> keys(8);
    gfx_draw_surf_list_t list{keys.data(), keys.data() + keys.size()};
    R_AddXModelSurfacesCamera(&model.model, first, 0, entry, 77, 5, cookie, decrement, {{&list, &list, &list}}, 3);
    keys.resize(static_cast<size_t>(list.current - keys.data()));
    return keys;
  };
  const std::vector<gfx_draw_surf_t> plain = camera(0, false, 0);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(R_DrawSurfField(plain[0], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
            static_cast<uint32_t>(GFX_SURF_XMODEL_RIGID_SKINNED));
  EXPECT_EQ(R_DrawSurfField(plain[1], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
            static_cast<uint32_t>(GFX_SURF_XMODEL_RIGID));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(R_DrawSurfField(plain[i], DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), static_cast<uint32_t>(first + i));
    EXPECT_EQ(R_DrawSurfField(plain[i], DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS), 0u);
    EXPECT_EQ(R_DrawSurfField(plain[i], DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS), 5u);
    EXPECT_EQ(R_DrawSurfField(plain[i], DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS), 3u);
    EXPECT_EQ(R_DrawSurfField(plain[i], DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 20u);
    EXPECT_EQ(ent->surfs[i].extraValue, 77);
  }
  const std::vector<gfx_draw_surf_t> marked = camera(ent->shaderParamIndex, true, 2);
  ASSERT_EQ(marked.size(), 2u);
  for (gfx_draw_surf_t key : marked) {
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS), 3u) << "cookie and charred";
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), 18u);
  }
  EXPECT_EQ(ent->surfs[0].shaderParamIndex, ent->shaderParamIndex);
  // Region 3: out of the camera lists, still a caster.
  model.materialRecords[0].raw[MTL_RAW_LIGHTING_CLASS] = 3;
  EXPECT_EQ(camera(0, false, 0).size(), 1u);
  gfx_draw_surf_t casts[4];
  EXPECT_EQ(R_AddXModelSurfaces(&model.model, first, 0, TECHNIQUE_DEPTH_PREPASS, casts, casts + 4) - casts, 2);
  EXPECT_EQ(R_AddXModelSurfaces(&model.model, first, 0, TECHNIQUE_LIT, casts, casts + 4) - casts, 0)
      << "no such technique";
  // A full list stops with the warning, once a frame.
  gfx_draw_surf_t one[1];
  EXPECT_EQ(R_AddXModelSurfaces(&model.model, first, 0, TECHNIQUE_DEPTH_PREPASS, one, one + 1) - one, 1);
}

// The placement's request word of a new entity queues "bound ent" (1) or "skin ent" (2) with the
// entity's slot; any other word queues nothing.
int g_request = 0;
int TakeRequest(const void *) {
  const int request = g_request;
  g_request = 0;
  return request;
}
TEST_F(ModelScene, RequestWordQueuesBoundsOrSkinning) {
  gfx_model_hooks.takeRenderRequest = TakeRequest;
  const struct {
    int request, state;
  } cases[] = {{0, GFX_SKEL_NOT_BUILT}, {1, GFX_SKEL_BUILT}, {2, GFX_SKEL_FAILED + 2}, {3, GFX_SKEL_NOT_BUILT}};
  for (const auto &c : cases) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    FakeDObj d;
    Init(d);
    g_request = c.request;
    R_AddDObjToScene(where, 0, 0, 0, Obj(d), 7, nullptr, 0, 0, -1);
    ASSERT_EQ(R_SceneDObjCount(), 1);
    EXPECT_EQ(g_request, 0) << "the word is taken";
    EXPECT_EQ(R_SceneDObj(0)->state.load(), c.state) << "request " << c.request;
  }
  // A record naming no entity of the table is ignored.
  const uint32_t missing = 5;
  R_BoundSceneEntity_Worker(&missing);
  R_SkinSceneEntity_Worker(&missing);
  EXPECT_EQ(R_SceneDObj(0)->state.load(), GFX_SKEL_NOT_BUILT);
}

// Each frame record keeps its own model-surface records: starting the other record's frame leaves
// the first one's for the back end.
TEST_F(ModelScene, EachFrameRecordKeepsItsOwnRecords) {
  const int frontEnd = R_FrontEndFrame()->skinnedVbIndex;
  R_BeginModelFrame(0, 1);
  R_ClearModelScene();
  FakeDObj d;
  Init(d);
  ASSERT_NE(Built(d), nullptr);
  const int drawn = R_SceneModelSurfCountOf(0);
  EXPECT_EQ(drawn, 2);
  const XSurface *first = R_SceneModelSurfsOf(0)[0].surface;
  R_BeginModelFrame(1, 2);
  R_ClearEntityVisibility();
  R_ClearModelScene();
  EXPECT_EQ(R_SceneModelSurfCountOf(1), 0);
  EXPECT_EQ(R_SceneModelSurfCountOf(0), drawn) << "the other record is untouched";
  EXPECT_EQ(R_SceneModelSurfsOf(0)[0].surface, first);
  R_BeginModelFrame(frontEnd, 3);  // back in step with the front end's record
}

namespace {
// The camera pass as the scene driver runs it: combining, then the "add scene ent" command.
class SceneEntCamera : public ModelScene {
 protected:
  void SetUp() override {
    ModelScene::SetUp();
    R_SetModelLightingRecord(0);
    R_ModelLightingPatchList(0)->count = 0;
    R_InitModelLighting();
    R_ResetModelLighting();
    R_ClearSceneEntLightingHandles();
  }
  void TearDown() override {
    R_ModelLightingPatchList(0)->count = 0;
    R_ShutdownModelLighting();
    // The cases chose the patch record: a later frame's patches go to its own record's list.
    R_SetModelLightingRecord(R_FrontEndFrame()->skinnedVbIndex);
    R_ClearSceneEntLightingHandles();
    R_ResetDrawSurfLists();
    ModelScene::TearDown();
  }
  // One frame: the scene cleared, the entities added, the views combined and the pass run.
  void Frame(const std::vector<std::pair<FakeDObj *, int>> &ents, int frame, int culledEntnum = -1) {
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(frame);
    R_BeginModelLightingFrame();
    R_ResetDrawSurfLists();
    for (const auto &[obj, entnum] : ents) R_AddDObjToScene(where, 0, 0, 0, Obj(*obj), entnum, nullptr, 0, 0, -1);
    if (culledEntnum >= 0) R_EntityVisData(0)[culledEntnum] = 2;
    R_CombineEntityVisibility(0);
    const uint32_t view = 0;
    R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &view);
    R_WaitWorkerCmdsOfType(WRKCMD_ADD_SCENE_ENT);
  }
  static int Count(int list) { return gfx_draw_surf_partial_lists.count[list].load(); }
};
}  // namespace

TEST_F(SceneEntCamera, VisibleEntitiesReachTheLitListWithTheirLighting) {
  FakeDObj seen, culled;
  Init(seen);
  Init(culled);
  Frame({{&seen, 7}, {&culled, 8}}, 1, 8);
  ASSERT_EQ(R_SceneDObjCount(), 2);
  EXPECT_GT(R_SceneDObj(0)->state.load(), GFX_SKEL_FAILED) << "combining claimed its skinning";
  EXPECT_GT(R_SceneDObj(1)->state.load(), GFX_SKEL_FAILED) << "seen by the sun views: skinned too";
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 2) << "the two surfaces of the entity in view";
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_DECAL), 0);
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_EMISSIVE), 0);
  const uint16_t handle = R_SceneEntLightingHandle(7);
  EXPECT_NE(handle, 0);
  EXPECT_EQ(R_SceneEntLightingHandle(8), 0) << "the culled entity took no lighting";
  for (int i = 0; i < 2; ++i) EXPECT_EQ(R_SceneDObj(0)->surfs[i].extraValue, handle);
  const gfx_draw_surf_t *keys = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT];
  EXPECT_LE(keys[0], keys[1]) << "sorted";
  // A second frame at the same place keeps the handle.
  Frame({{&seen, 7}}, 2);
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 2);
  EXPECT_EQ(R_SceneEntLightingHandle(7), handle);
}

TEST_F(SceneEntCamera, EntitiesWithoutSkeletonOrLightingAddNothing) {
  // Past its last level: no skeleton, every view byte cleared.
  model.model.lods[0].dist = 10;
  where[0] = 5000;
  FakeDObj far;
  Init(far);
  Frame({{&far, 3}}, 1);
  ASSERT_EQ(R_SceneDObjCount(), 1);
  for (int k = 0; k < GFX_ENTITY_VIEWS; ++k) EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_DOBJ, 0)->views[k], 0) << k;
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 0);

  // Every dynamic lighting slot taken this frame: the entity is made invisible in the camera view.
  model.model.lods[0].dist = 1e9f;
  where[0] = 0;
  R_BeginModelLightingFrame();
  uint8_t info[2];
  for (int i = 0; i < R_ModelLightingSizesInUse().dynamicSlots; ++i) {
    uint16_t kept = 0;
    const float origin[3] = {100 + i * 0.01f, 0, 0};
    ASSERT_NE(R_GetModelLightingHandle(origin, &kept, nullptr, nullptr, info), 0);
  }
  FakeDObj near;
  Init(near);
  R_ClearEntityVisibility();
  R_ClearModelScene();
  R_ResetDrawSurfLists();
  R_AddDObjToScene(where, 0, 0, 0, Obj(near), 4, nullptr, 0, 0, -1);
  R_CombineEntityVisibility(0);
  const uint32_t view = 0;
  R_AddSceneEntitiesCamera(&view);
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 0);
  EXPECT_EQ(R_SceneVisEntity(SCENE_VIS_DOBJ, 0)->views[0], 0);
}

namespace {
void Put16(std::vector<uint8_t> &d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
}  // namespace

// In a world with light regions the grid's own primary light gives way to the light the
// entity's box touches: the camera pass keeps that one with the entity.
TEST_F(SceneEntCamera, TheEntityKeepsThePrimaryLightItsBoxTouches) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  world.primaryLightCount = 4;
  world.primaryLights.assign(4, com_primary_light_t{});
  world.primaryLights[1].type = 1;
  for (int i = 2; i < 4; ++i) world.primaryLights[static_cast<size_t>(i)].type = 3;
  world.primaryLights[3].radius = 200;  // light 3 around the origin; light 2 far away
  world.primaryLights[2].origin[0] = 5000, world.primaryLights[2].radius = 100;
  // One grid row at the origin, its two entries lit by the non-sun light 2.
  gfx_light_grid_t &grid = world.lightGrid;
  grid.hasLightRegions = true;
  grid.sunPrimaryLightIndex = 1;
  grid.rowAxis = 0, grid.colAxis = 1;
  grid.mins[0] = 4096, grid.maxs[0] = 4097;
  grid.mins[1] = 4096, grid.maxs[1] = 4097;
  grid.mins[2] = 2048, grid.maxs[2] = 2048;
  grid.rowDataStart = {0, 0xFFFF};
  std::vector<uint8_t> &d = grid.rawRowData;
  Put16(d, 4096), Put16(d, 2), Put16(d, 2048), Put16(d, 1), Put16(d, 0), Put16(d, 0);
  d.push_back(2), d.push_back(1), d.push_back(0);
  for (int e = 0; e < 2; ++e) grid.entries.insert(grid.entries.end(), {static_cast<uint8_t>(e), 0, 2, 0});
  grid.colors.assign(2 * GFX_LIGHT_GRID_COLOR_BYTES, 128);
  gfx_world_t *savedWorld = rgWorld;
  rgWorld = &world;
  FakeDObj ent;
  Init(ent);
  Frame({{&ent, 7}}, 1);
  ASSERT_EQ(R_SceneDObjCount(), 1);
  EXPECT_NE(R_SceneEntLightingHandle(7), 0);
  EXPECT_EQ(R_SceneDObj(0)->primaryLight, 3) << "the light around the box";
  // With no light reaching the box, none.
  world.primaryLights[3].origin[0] = -5000;
  R_ClearSceneEntLightingHandles();
  R_ResetModelLighting();
  Frame({{&ent, 7}}, 2);
  ASSERT_EQ(R_SceneDObjCount(), 1);
  EXPECT_EQ(R_SceneDObj(0)->primaryLight, 0);
  rgWorld = savedWorld;
}

// A single model (one model, no tree) seen by the camera: the combining chooses its level and
// lists its surfaces placed by its placement, and the camera pass lights it by its sphere and adds
// them; a hidden part stays out, a parameter entry's flag 1 sorts it one step earlier, and a model
// past its last level is seen nowhere.
TEST_F(SceneEntCamera, SingleModelsListTheirLevelAndReachTheLitList) {
  struct Case {
    uint32_t hiddenWord;
    uint32_t flags;
    float lodDist;
    int lit;
    uint32_t sort;
  } cases[] = {{0, 0, 1e9f, 2, 20}, {0x40000000u, 0, 1e9f, 1, 20}, {0, 1, 1e9f, 2, 19}, {0, 0, 1, 0, 0}};
  where[0] = 30;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.hiddenWord << " " << c.flags << " " << c.lodDist);
    model.model.lods[0].dist = c.lodDist;
    FakeDObj d;
    Init(d);
    d.tree = false;
    d.hidden[0] = c.hiddenWord;
    R_ClearSceneEntLightingHandles();
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    R_BeginModelLightingFrame();
    R_ResetDrawSurfLists();
    R_AddDObjToScene(where, c.flags, 0, 0, Obj(d), 9, nullptr, 0, 0, -1);
    ASSERT_EQ(R_SceneModelCount(), 1);
    ASSERT_EQ(R_SceneDObjCount(), 0);
    R_CombineEntityVisibility(0);
    const uint32_t view = 0;
    R_AddSceneEntitiesCamera(&view);
    const gfx_scene_model_t *m = R_SceneModel(0);
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_MODEL, 0);
    ASSERT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), c.lit);
    if (c.lit == 0) {
      EXPECT_EQ(m->lod, -1);
      for (int k = 0; k < GFX_ENTITY_VIEWS; ++k) EXPECT_EQ(vis->views[k], 0) << k;
      EXPECT_EQ(R_SceneEntLightingHandle(9), 0) << "not lit when not drawn";
      continue;
    }
    EXPECT_EQ(m->lod, 0);
    const uint16_t handle = R_SceneEntLightingHandle(9);
    EXPECT_NE(handle, 0);
    const gfx_model_surf_t *records = R_SceneModelSurfs() + m->surfIndex;
    EXPECT_EQ(records[0].kind, c.hiddenWord ? GFX_SKIN_ENTRY_HIDDEN : GFX_SKIN_ENTRY_RIGID);
    EXPECT_EQ(records[1].kind, GFX_SKIN_ENTRY_RIGID);
    EXPECT_EQ(records[1].trans[0], 30.0f) << "placed by the model's placement";
    EXPECT_EQ(records[1].quat[3], 1.0f);
    EXPECT_EQ(records[1].extraValue, handle);
    for (int i = 0; i < c.lit; ++i) {
      const gfx_draw_surf_t key = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT][i];
      EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
                static_cast<uint32_t>(GFX_SURF_XMODEL_RIGID));
      EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS), c.sort);
      EXPECT_GE(R_DrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS), static_cast<uint32_t>(m->surfIndex));
    }
  }
}

// A brush entity seen by the camera: its scene-surface records hold the header and one entry per
// surface; the camera pass gives it the probe nearest its origin and adds every surface but the
// region-3 one with its lightmap and primary light; that one still casts.
TEST_F(SceneEntCamera, BrushEntitiesAddTheirSurfacesWithTheirRecords) {
  gfx_world_t world{};
  world.surfaces.resize(3);
  for (size_t i = 0; i < 3; ++i) {
    world.surfaces[i].material = model.materials[i == 2 ? 1 : 0];
    world.surfaces[i].raw[GFX_SURFACE_LIGHTMAP_INDEX] = static_cast<uint8_t>(i + 1);
    world.surfaces[i].raw[GFX_SURFACE_PRIMARY_LIGHT_INDEX] = static_cast<uint8_t>(4 + i);
  }
  model.materialRecords[1].raw[MTL_RAW_LIGHTING_CLASS] = 3;
  world.reflectionProbes.resize(3);
  world.reflectionProbes[1].origin[0] = 480;  // the nearest to the entity
  world.reflectionProbes[2].origin[0] = 2000;
  gfx_brush_model_t door{};
  door.startSurface = 0;
  door.surfaceCount = 3;
  for (int i = 0; i < 3; ++i) door.mins[i] = -8, door.maxs[i] = 8;
  gfx_world_t *savedWorld = rgWorld;
  rgWorld = &world;
  const float origin[3] = {500, 0, 0}, angles[3] = {0, 0, 0};
  R_AddBrushModelToScene(&door, origin, angles, 12);
  ASSERT_EQ(R_SceneBModelCount(), 1);
  R_CombineEntityVisibility(0);
  const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_BMODEL, 0);
  ASSERT_EQ(vis->views[0], 1);
  const uint32_t at = vis->surfaceRecordOffset;
  ASSERT_GE(at, 8u);
  const uint32_t view = 0;
  R_AddSceneEntitiesCamera(&view);
  EXPECT_EQ(R_SceneBModel(0)->reflectionProbe, 1);
  ASSERT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 2);
  for (int i = 0; i < 2; ++i) {
    const gfx_draw_surf_t key = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT][i];
    const uint32_t object = R_DrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS);
    const uint32_t s = (object - at) / 4;
    ASSERT_LT(s, 2u);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
              static_cast<uint32_t>(GFX_SURF_BMODEL));
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS), s + 1);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS), 4 + s);
    EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS), 1u);
  }
  const uint32_t *words = R_SceneSurfaceWords();
  float header[8];
  memcpy(header, words + at - 8, sizeof(header));
  EXPECT_EQ(header[3], 1.0f) << "no turn";
  EXPECT_EQ(header[4], 500.0f);
  EXPECT_EQ(header[7], 1.0f) << "scale";
  for (uint32_t s = 0; s < 3; ++s) {
    EXPECT_EQ(words[at + 4 * s], at - 8) << "the entry points at its header";
    EXPECT_EQ(words[at + 4 * s + 1], s) << "and at its world surface";
  }
  gfx_draw_surf_t casts[4];
  EXPECT_EQ(R_AddBModelSurfaces(*R_SceneBModel(0), at, TECHNIQUE_DEPTH_PREPASS, casts, casts + 4) - casts, 3)
      << "the region-3 surface casts";
  gfx_draw_surf_t one[1];
  EXPECT_EQ(R_AddBModelSurfaces(*R_SceneBModel(0), at, TECHNIQUE_DEPTH_PREPASS, one, one + 1) - one, 1)
      << "a full list stops";
  rgWorld = savedWorld;
}

namespace {
// One model and one brush dynamic entity, each at its pose with its client state's two fades.
const XModel *g_dynModel = nullptr;
const gfx_brush_model_t *g_dynBrush = nullptr;
// What a dyn-ent shadow case changed, put back at its end.
struct DynEntCaseRestore {
  gfx_world_t *world;
  gfx_hooks_t hooks;
  gfx_view_info_t *view;
  ~DynEntCaseRestore() {
    R_ViewSpotShadows(view) = {};
    gfx_hooks = hooks;
    rgWorld = world;
    g_dynModel = nullptr;
    g_dynBrush = nullptr;
  }
};
uint16_t g_dynFades[2] = {};
bool DynModelSphere(int, float centre[3], float *radius) {
  centre[0] = 40, centre[1] = centre[2] = 0;
  *radius = 10;
  return true;
}
bool DynBrushBounds(int, float mins[3], float maxs[3], int *surfaces) {
  for (int i = 0; i < 3; ++i) mins[i] = -8, maxs[i] = 8;
  *surfaces = g_dynBrush ? g_dynBrush->surfaceCount : 0;
  return true;
}
bool DynModelPose(int, const XModel **model, float quat[4], float origin[3], uint16_t fades[2]) {
  *model = g_dynModel;
  quat[0] = quat[1] = quat[2] = 0, quat[3] = 1;
  origin[0] = 40, origin[1] = origin[2] = 0;
  memcpy(fades, g_dynFades, sizeof(g_dynFades));
  return true;
}
bool DynBrushPose(int, const gfx_brush_model_t **bmodel, float quat[4], float origin[3], uint16_t fades[2]) {
  *bmodel = g_dynBrush;
  quat[0] = quat[1] = quat[2] = 0, quat[3] = 1;
  origin[0] = -300, origin[1] = origin[2] = 0;
  memcpy(fades, g_dynFades, sizeof(g_dynFades));
  return true;
}
}  // namespace

// Dynamic entities seen by the camera: the model lists its level at its pose when combining and is
// lit with the world's stored light of it; a first fade that is not 0 takes a parameter entry
// holding both fades (scaled and clamped), which chars it; the brush's two fades land in its
// surfaces' entries. Without lighting the model is made invisible in the camera view.
TEST_F(SceneEntCamera, DynamicEntitiesAddTheirSurfacesWithTheirFades) {
  gfx_world_t world{};
  world.surfaces.resize(3);
  for (size_t i = 0; i < 3; ++i) world.surfaces[i].material = model.materials[0];
  world.dynEntCount[0] = world.dynEntCount[1] = 1;
  for (int k = 0; k < 2; ++k)
    for (int v = 0; v < 3; ++v) world.dynEntVisData[k][v].assign(32, 0);
  world.sceneDynModelList.assign(6, 0);
  world.sceneDynBrushList.assign(4, 0);
  world.nonSunPrimaryLightForModelDynEnt = {3};
  gfx_brush_model_t crate{};
  crate.startSurface = 1;
  crate.surfaceCount = 2;
  g_dynModel = &model.model;
  g_dynBrush = &crate;
  struct Restore {
    gfx_world_t *world = rgWorld;
    gfx_hooks_t hooks = gfx_hooks;
    ~Restore() {
      gfx_hooks = hooks;
      rgWorld = world;
      g_dynModel = nullptr;
      g_dynBrush = nullptr;
    }
  } restore;
  rgWorld = &world;
  gfx_hooks.dynEntModelSphere = DynModelSphere;
  gfx_hooks.dynEntBrushBounds = DynBrushBounds;
  gfx_hooks.dynEntModelPose = DynModelPose;
  gfx_hooks.dynEntBrushPose = DynBrushPose;
  struct Case {
    uint16_t fades[2];
    float first, second;
  } cases[] = {{{2500, 2000}, 0.5f, 1.0f}, {{0, 300}, 0.0f, 0.3f}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fades[0]);
    memcpy(g_dynFades, c.fades, sizeof(g_dynFades));
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    R_BeginModelLightingFrame();
    R_ResetDrawSurfLists();
    for (int k = 0; k < 2; ++k) world.dynEntVisData[k][0][0] = 1;
    R_CombineDynEntVisibility();
    ASSERT_EQ(R_SceneDynModelCount(), 1);
    ASSERT_EQ(R_SceneDynBrushCount(), 1);
    uint16_t modelEntry[3], brushEntry[2];
    memcpy(modelEntry, world.sceneDynModelList.data(), 6);
    memcpy(brushEntry, world.sceneDynBrushList.data(), 4);
    EXPECT_EQ(modelEntry[0], 0) << "its level";
    EXPECT_EQ(R_SceneModelSurfs()[modelEntry[1]].trans[0], 40.0f) << "its records at its pose";
    const uint32_t view = 0;
    R_AddSceneEntitiesCamera(&view);
    ASSERT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 4) << "two model surfaces and two brush surfaces";
    int models = 0;
    for (int i = 0; i < 4; ++i) {
      const gfx_draw_surf_t key = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT][i];
      if (R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS) != GFX_SURF_XMODEL_RIGID) continue;
      ++models;
      EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS), c.first != 0 ? 2u : 0u)
          << "charred by its first fade";
    }
    EXPECT_EQ(models, 2);
    const int ids[2] = {0, 5};
    EXPECT_EQ(R_PrimaryLightForDynEnt(&ids[0]), 3) << "the world's stored light of it";
    EXPECT_EQ(R_PrimaryLightForDynEnt(&ids[1]), 0) << "no such entity";
    const gfx_model_surf_t &record = R_SceneModelSurfs()[modelEntry[1]];
    if (c.first != 0) {
      ASSERT_EQ(R_SceneEntParamCount(), 2);
      const gfx_scene_ent_params_t *p = R_SceneEntParams(record.shaderParamIndex);
      EXPECT_EQ(p->flags, 0u);
      EXPECT_FLOAT_EQ(p->values[1], c.first);
      EXPECT_FLOAT_EQ(p->values[2], c.second);
    } else {
      EXPECT_EQ(R_SceneEntParamCount(), 1) << "no entry without a first fade";
      EXPECT_EQ(record.shaderParamIndex, 0);
    }
    const uint32_t *words = R_SceneSurfaceWords();
    for (uint32_t s = 0; s < 2; ++s) {
      float fades[2];
      memcpy(fades, words + brushEntry[0] + 4 * s + 2, sizeof(fades));
      EXPECT_FLOAT_EQ(fades[0], c.first);
      EXPECT_FLOAT_EQ(fades[1], c.second);
      EXPECT_EQ(words[brushEntry[0] + 4 * s + 1], 1 + s);
    }
  }
  // Every lighting slot taken: the model is made invisible in the camera view, the brush still adds.
  uint8_t info[2];
  for (int i = 0; i < R_ModelLightingSizesInUse().dynamicSlots; ++i) {
    uint16_t kept = 0;
    const float origin[3] = {100 + i * 0.01f, 0, 0};
    if (!R_GetModelLightingHandle(origin, &kept, nullptr, nullptr, info)) break;
  }
  R_ClearEntityVisibility();
  R_ClearModelScene();
  R_ResetDrawSurfLists();
  for (int k = 0; k < 2; ++k) world.dynEntVisData[k][0][0] = 1;
  R_CombineDynEntVisibility();
  R_ClearSceneEntLightingHandles();
  const uint32_t view = 0;
  R_AddSceneEntitiesCamera(&view);
  EXPECT_EQ(world.dynEntVisData[0][0][0], 0);
  EXPECT_EQ(Count(GFX_SCENE_ENT_LIST_LIT), 2);
}

// A model dynamic entity no view sees casts into the spot shadow of a shadowed light that touches
// it: combining lists it at its pose when the view shadows that light, and the spot shadow's caster
// pass adds its surfaces; without its bit for the light, or with the light not shadowed, nothing.
TEST_F(SceneEntCamera, AModelDynamicEntityCastsIntoTheSpotShadowOfALightTouchingIt) {
  gfx_world_t world{};
  world.sunPrimaryLightIndex = 1;
  world.primaryLightCount = 3;  // none, the sun, one spot light
  world.dynEntCount[0] = 1;
  for (int v = 0; v < 3; ++v) world.dynEntVisData[0][v].assign(32, 0);
  world.sceneDynModelList.assign(6, 0);
  world.nonSunPrimaryLightForModelDynEnt = {2};
  world.primaryLightDynEntShadowBits[0].assign(1, 0);
  g_dynModel = &model.model;
  gfx_view_info_t view{};
  DynEntCaseRestore restore{rgWorld, gfx_hooks, &view};
  rgWorld = &world;
  gfx_hooks.dynEntModelSphere = DynModelSphere;
  gfx_hooks.dynEntModelPose = DynModelPose;
  const struct {
    const char *what;
    bool bit, shadowed;
    int listed, casts;
  } kCases[] = {
      {"touched by the shadowed light", true, true, 1, 2},
      {"touched by a light not shadowed", true, false, 0, 0},
      {"not touched", false, true, 0, 0},
  };
  for (const auto &c : kCases) {
    SCOPED_TRACE(c.what);
    world.primaryLightDynEntShadowBits[0][0] = c.bit ? 1u : 0u;  // entity 0, the one non-sun light
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    R_ResetDrawSurfLists();
    uint32_t shadowed[8] = {};
    shadowed[0] = c.shadowed ? 1u << 2 : 0u;
    R_CombineDynEntVisibility(shadowed);
    ASSERT_EQ(R_SceneDynModelCount(), c.listed);
    gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view);
    spots = {};
    spots.count = 1;
    spots.light[0] = 2;
    const int n = R_AddSpotShadowCasters(&view, 0, TECHNIQUE_DEPTH_PREPASS);
    EXPECT_EQ(n, c.casts);
    for (int i = 0; i < n; ++i)
      EXPECT_EQ(R_DrawSurfField(gfx_draw_surf_partial_lists.buffer[GFX_SPOT_STAGING_LIST_FIRST + 2][i],
                                DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS),
                static_cast<uint32_t>(GFX_SURF_XMODEL_RIGID));
  }
}

// A brush dynamic entity the sun's near partition sees, not the camera: combining writes its
// surface records at its pose, the partition lists its surfaces and the far one does not; a spot
// shadow lists them while its light has the entity's brush-kind bit.
TEST_F(SceneEntCamera, ABrushDynamicEntityCastsIntoThePartitionThatSeesItAndTheSpotShadowsTouchingIt) {
  gfx_world_t world{};
  world.surfaces.resize(3);
  for (gfx_surface_t &surface : world.surfaces) surface.material = model.materials[0];
  world.sunPrimaryLightIndex = 1;
  world.primaryLightCount = 3;
  world.dynEntCount[1] = 1;
  for (int v = 0; v < 3; ++v) world.dynEntVisData[1][v].assign(32, 0);
  world.sceneDynBrushList.assign(4, 0);
  world.primaryLightDynEntShadowBits[1].assign(1, 0);
  gfx_brush_model_t crate{};
  crate.startSurface = 1;
  crate.surfaceCount = 2;
  g_dynBrush = &crate;
  gfx_view_info_t view{};
  DynEntCaseRestore restore{rgWorld, gfx_hooks, &view};
  rgWorld = &world;
  gfx_hooks.dynEntBrushBounds = DynBrushBounds;
  gfx_hooks.dynEntBrushPose = DynBrushPose;
  for (const bool bit : {true, false}) {
    SCOPED_TRACE(bit ? "the spot light's bit set" : "no bit");
    world.primaryLightDynEntShadowBits[1][0] = bit ? 1u : 0u;
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_BeginModelSceneFrame(1);
    R_ResetDrawSurfLists();
    world.dynEntVisData[1][1][0] = 1;  // seen by view 1, the near partition
    R_CombineDynEntVisibility();
    ASSERT_EQ(R_SceneDynBrushCount(), 1);
    uint16_t entry[2];
    memcpy(entry, world.sceneDynBrushList.data(), 4);
    const uint32_t *words = R_SceneSurfaceWords();
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(words[entry[0] + 4 * s + 1], 1 + s) << "its records before any pass";
    const auto brushKeys = [](int list, int n) {
      int brushes = 0;
      for (int i = 0; i < n; ++i)
        brushes += R_DrawSurfField(gfx_draw_surf_partial_lists.buffer[list][i], DRAWSURF_SURF_TYPE_SHIFT,
                                   DRAWSURF_SURF_TYPE_BITS) == GFX_SURF_BMODEL;
      return brushes;
    };
    for (int p = 0; p < 2; ++p) {
      const int n = R_AddSunShadowCasters(p, TECHNIQUE_DEPTH_PREPASS);
      EXPECT_EQ(brushKeys(GFX_SUN_STAGING_LIST_FIRST + 4 * p + GFX_SUN_STAGING_SCENE_ENTS, n), p == 0 ? 2 : 0)
          << "partition " << p;
    }
    gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(&view);
    spots = {};
    spots.count = 1;
    spots.light[0] = 2;
    const int n = R_AddSpotShadowCasters(&view, 0, TECHNIQUE_DEPTH_PREPASS);
    EXPECT_EQ(brushKeys(GFX_SPOT_STAGING_LIST_FIRST + 2, n), bit ? 2 : 0);
  }
}

#include "gfx/rb_draw_surf_list.h"
#include "gfx/rb_state.h"
#include "gfx/rb_tess.h"

namespace {
// A skinned surface that found no room in the skinned-vertex cache is drawn from its temporary
// vertices copied into the dynamic vertex ring: after what the ring holds, or from its start when
// they would pass its end.
TEST_F(ModelScene, AnUncachedSkinnedSurfaceDrawsFromTheVertexRingWhichStartsAgainForIt) {
  uint16_t tris[3] = {0, 1, 2};
  model.surfaces[0].triCount = 1;
  model.surfaces[0].triIndices = tris;
  model.verts[0][2].xyz[1] = 7;
  FakeDObj d;
  Init(d);
  gfx_scene_dobj_t *ent = Built(d);
  ASSERT_NE(ent, nullptr);
  ASSERT_EQ(ent->surfs[0].kind, -1) << "without the cache: the temporary buffer";
  R_RunQueuedSkinJobs();
  // The back end reads the records of the frame the view belongs to: the one the scene wrote.
  const int recordIndex = R_SceneModelSurfs() == R_SceneModelSurfsOf(0) ? 0 : 1;
  ASSERT_EQ(R_SceneModelSurfs(), R_SceneModelSurfsOf(recordIndex));
  const auto frame = std::make_unique<gfx_backend_frame_t>();
  frame->skinnedVbIndex = recordIndex;
  const auto view = std::make_unique<gfx_view_info_t>();
  view->frame = frame.get();
  const uint32_t at = static_cast<uint32_t>(ent->surfs - R_SceneModelSurfsOf(recordIndex));
  gpu_null_script_t script;
  std::unique_ptr<GpuInstance> instance = Gpu_CreateNullInstance(&script);
  std::unique_ptr<GpuDevice> device;
  gpu_device_params_t params;
  params.width = params.height = 64;
  ASSERT_EQ(instance->CreateDevice(params, &device), GPU_OK);
  RB_InitBackEndStateIfNeeded(device.get());
  // The back end's state names this case's device and pass: forgotten however the case ends.
  struct state_reset_t {
    ~state_reset_t() { gfxCmdBufState = gfx_cmd_buf_state_t{}; }
  } stateReset;
  gfx_cmd_buf_source_state_t source{};
  R_InitCmdBufSourceState(&source);
  const gfx_draw_surf_t key = R_SetDrawSurfField(0, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, at);
  rb_draw_list_t list{};
  list.drawSurfs = &key;
  list.count = 1;
  list.techType = TECHNIQUE_DEPTH_PREPASS;
  list.view = view.get();
  // The walk's pass for the run: one with no arguments.
  material_pass_t pass{};
  gfxCmdBufState.pass = &pass;
  const std::vector<uint8_t> want(reinterpret_cast<const uint8_t *>(ent->surfs[0].tempVerts),
                                  reinterpret_cast<const uint8_t *>(ent->surfs[0].tempVerts) + 3 * 32);
  struct Case {
    const char *what;
    uint32_t usedBefore;  // bytes from the ring's end (0: from its start)
    bool fromEnd;
    uint32_t offset;  // where the vertices go
  };
  const uint32_t total = gfxDynamicVertexRing.total;
  ASSERT_GT(total, 1024u);
  const Case cases[] = {{"room after what the ring holds", 256, false, 256},
                        {"exactly room at the end", 3 * 32, true, total - 3 * 32},
                        {"no room left: the ring starts again", 16, true, 0}};
  for (const Case &c : cases) {
    gfxDynamicVertexRing.used = c.fromEnd ? total - c.usedBefore : c.usedBefore;
    const size_t drawsBefore = script.draws.size();
    const rb_walk_context_t context{&source, &gfxCmdBufState, 0, &list};
    EXPECT_EQ(R_TessXModelSkinnedDrawSurfList(context, nullptr, nullptr), 1u) << c.what;
    ASSERT_EQ(script.draws.size(), drawsBefore + 1) << c.what;
    const gpu_draw_t &draw = script.draws.back();
    EXPECT_EQ(draw.vertices, gfxDynamicVertexRing.buffer) << c.what;
    EXPECT_EQ(draw.vertexOffset, c.offset) << c.what;
    EXPECT_EQ(gfxDynamicVertexRing.used, c.offset + 3 * 32) << c.what;
    const std::vector<uint8_t> &bytes = script.buffers[gfxDynamicVertexRing.buffer];
    ASSERT_GE(bytes.size(), size_t{c.offset} + want.size()) << c.what;
    EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes.begin() + c.offset)) << c.what << ": the skinned vertices";
  }
}
}  // namespace
