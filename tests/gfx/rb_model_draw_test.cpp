// Animated models drawn on the real backend: a two-bone test model (a body on the first bone, an
// arm skinned to the second) over the floor fixture, added to the scene, skinned, turned into
// draw surfaces by the camera adder and drawn through the back end's list walk, then read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "gfx/r_entity_vis.h"
#include "gfx/r_font.h"
#include "gfx/r_light_cookies.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_model_buffers.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_workers.h"
#include "gfx/r_skin.h"
#include "gfx/rb_floor_fixture.h"
#include "gfx/rb_model_floor_fixture.h"
#include "gfx/rb_scene_passes.h"
#include "script/script_public.h"
#include "xanim/xanim_public.h"

namespace {
using vkfloor::kSize;

void Put16(std::vector<uint8_t> &d, uint32_t v) {
  d.push_back(static_cast<uint8_t>(v));
  d.push_back(static_cast<uint8_t>(v >> 8));
}
// A bake of one grid row along world y from the origin, at height 0: its two columns (y 0 and
// y 32) lit by colour sets of every byte `first` and `second`.
gfx_light_grid_t TwoColumnBake(uint8_t first, uint8_t second) {
  gfx_light_grid_t grid{};
  grid.rowAxis = 0;
  grid.colAxis = 1;
  grid.mins[0] = 4096, grid.maxs[0] = 4097;
  grid.mins[1] = 4096, grid.maxs[1] = 4097;
  grid.mins[2] = 2048, grid.maxs[2] = 2048;
  grid.rowDataStart = {0, 0xFFFF};  // the next row has no data
  std::vector<uint8_t> &d = grid.rawRowData;
  Put16(d, 4096), Put16(d, 2), Put16(d, 2048), Put16(d, 1);
  Put16(d, 0), Put16(d, 0);  // first entry
  d.push_back(2), d.push_back(1), d.push_back(0);
  for (int e = 0; e < 2; ++e) grid.entries.insert(grid.entries.end(), {static_cast<uint8_t>(e), 0, 1, 0});
  grid.colors.assign(GFX_LIGHT_GRID_COLOR_BYTES, first);
  grid.colors.resize(2 * GFX_LIGHT_GRID_COLOR_BYTES, second);
  return grid;
}

// A flat square of two triangles in both windings at height z, all of its vertices on one bone.
struct Quad {
  GfxPackedVertex verts[4]{};
  uint16_t tris[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
  Quad(float x0, float y0, float x1, float y1, float z) {
    const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float up[3] = {0, 0, 1}, along[3] = {1, 0, 0}, st[2] = {0.5f, 0.5f};
    for (int i = 0; i < 4; ++i) {
      GfxPackedVertex &v = verts[i];
      v.xyz[0] = corners[i][0], v.xyz[1] = corners[i][1], v.xyz[2] = z;
      v.binormalSign = 1;
      for (uint8_t &c : v.color) c = 255;
      v.texCoord = Vec2PackTexCoords(st);
      v.normal = R_PackUnitVec(up);
      v.tangent = R_PackUnitVec(along);
    }
  }
};

// The body: a 16-unit square around the origin on bone 0 (rigid). The arm: a strip from the
// elbow at (8, 0) out along +x on bone 1 (skinned); bone 1's turn of a quarter about z swings it
// onto +y.
struct TestModel {
  Quad body{-8, -8, 8, 8, 16};
  Quad arm{8, -4, 24, 4, 16};
  XModel model{};
  XSurface surfaces[2]{};
  material_t *materials[2] = {};
  uint16_t blend[4] = {64, 64, 64, 64};
  XRigidVertList rigid{0, 4, 0, 4, nullptr};
  XModelBoneVolume volumes[2]{};
  dobj_anim_mat_t basePose[2]{};
  explicit TestModel(material_t *material) {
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
    model.radius = 32;
    for (int b = 0; b < 2; ++b) {
      basePose[b].quat[3] = 1;
      basePose[b].transWeight = 2;
      for (int i = 0; i < 3; ++i) volumes[b].mins[i] = -24, volumes[b].maxs[i] = 24;
      materials[b] = material;
    }
    basePose[1].trans[0] = 8, basePose[1].trans[2] = 16;
    XSurface &b = surfaces[0];
    b.vertCount = 4, b.triCount = 4, b.verts = body.verts, b.triIndices = body.tris;
    b.numRigidLists = 1, b.rigidLists = &rigid;
    b.partBits[0] = 0x80000000u;
    XSurface &a = surfaces[1];
    a.deformed = 1;
    a.vertCount = 4, a.triCount = 4, a.verts = arm.verts, a.triIndices = arm.tris;
    a.blendInfo.counts[0] = 4, a.blendInfo.blendData = blend;
    a.partBits[0] = 0x40000000u;
  }
};

// The test instance: the model and its current bone matrices.
struct Instance {
  XModel *models[1];
  uint32_t hidden[4] = {};
  bool tree = true;  // false: a single model, placed whole by its placement
  dobj_anim_mat_t mats[2]{};
  void Pose(float armTurnDegrees, const TestModel &m) { Pose(armTurnDegrees, m.basePose); }
  void Pose(float armTurnDegrees, const dobj_anim_mat_t *basePose) {
    memcpy(mats, basePose, sizeof(mats));
    const float half = armTurnDegrees * static_cast<float>(M_PI) / 360.0f;
    mats[1].quat[2] = std::sin(half), mats[1].quat[3] = std::cos(half);
  }
};
bool Describe(const DObj *obj, gfx_dobj_desc_t *out) {
  const Instance *d = reinterpret_cast<const Instance *>(obj);
  out->modelCount = 1;
  out->models = d->models;
  out->boneCount = 2;
  out->hiddenParts = d->hidden;
  out->hasAnimTree = d->tree;
  out->radius = 32;
  return true;
}
const dobj_anim_mat_t *CalcSkeleton(DObj *obj, const uint32_t *, const void *) {
  return reinterpret_cast<Instance *>(obj)->mats;
}
void Placement(const void *placement, float *origin, float *angles) {
  memcpy(origin, placement, 3 * sizeof(float));
  memset(angles, 0, 3 * sizeof(float));
}

class ModelOnDevice : public vkfloor::ModelsOnFloor {
 protected:
  void FloorRegistered() override {
    RegisterModelMaterial();
    if (HasFatalFailure()) return;
    R_InitModelLighting();
    R_CreateModelLightingImage();
  }
  void SetUp() override {
    FloorOnDevice::SetUp();
    savedHooks_ = gfx_model_hooks;
    gfx_model_hooks = {Describe, CalcSkeleton, nullptr, Placement, nullptr};
  }
  void TearDown() override {
    SetSkinning(kLoose);
    if (testModel_) R_FreeXModelBuffers(&testModel_->model);
    testModel_.reset();
    gfx_model_hooks = savedHooks_;
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ShutdownModelLighting();
    // The cases chose the patch record: a later frame's patches go to its own record's list.
    R_SetModelLightingRecord(R_FrontEndFrame()->skinnedVbIndex);
    FloorOnDevice::TearDown();
    // The images went with the device: the lighting volume forgets its image rather than keep it dangling.
    R_CreateModelLightingImage();
  }
  // The device, the floor and the model's material, sorted after the floor's.
  bool StartModel() {
    if (!StartFloorAndModelMaterial()) return false;
    testModel_ = std::make_unique<TestModel>(model_);
    instance_.models[0] = &testModel_->model;
    // Two lighting blocks: mid grey (the colour as painted) and a dim one.
    auto *patches = R_ModelLightingPatchList(0);
    patches->count = 2;
    patches->patches[0] = model_lighting_patch_t{};
    patches->patches[0].block = 0, patches->patches[0].constantColor = 0xFF808080u;
    patches->patches[1] = model_lighting_patch_t{};
    patches->patches[1].block = 1, patches->patches[1].constantColor = 0xFF202020u;
    R_UploadModelLightingPatches(patches);
    return true;
  }
  enum Skinning { kLoose, kFastFiles, kCached };
  // Fast files place the body by its bone (the rigid routine); with r_skinCache the skinned
  // vertices go through the frame's skinned-vertex buffer.
  void SetSkinning(Skinning mode) {
    const char *fast = mode == kLoose ? "0" : "1";
    if (Dvar_FindVar("useFastFile")) Dvar_SetFromStringByName("useFastFile", fast);
    else Dvar_RegisterBool("useFastFile", mode != kLoose, 0, "fast files");
    if (Dvar_FindVar("r_skinCache")) Dvar_SetFromStringByName("r_skinCache", mode == kCached ? "1" : "0");
    else Dvar_RegisterBool("r_skinCache", mode == kCached, 0, "Enable cache for vertices of animated models");
  }
  // The instance's bone matrices are in the scene's space: the pose moved to the placement.
  void PoseAtPlace(float armTurn) {
    instance_.Pose(armTurn, instance_.models[0]->basePose);
    for (dobj_anim_mat_t &mat : instance_.mats)
      for (int i = 0; i < 3; ++i) mat.trans[i] += where_[i];
  }
  // One frame of the instance with its arm turned, lit by `handle`, read back.
  std::vector<uint8_t> DrawModel(float armTurn, uint16_t handle = 1, Skinning mode = kLoose,
                                 const std::function<int(gfx_scene_dobj_t *)> &beforeDraw = {}) {
    PoseAtPlace(armTurn);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    SetSkinning(mode);
    // The drawn record is the front end's: its records and its skinned-vertex buffer.
    gfx_backend_frame_t *front = R_FrontEndFrame();
    record_.skinnedVbIndex = front->skinnedVbIndex;
    if (mode == kCached) {
      RB_LockSkinnedVertices(front);
      EXPECT_NE(front->skinnedVerts, nullptr);
    }
    R_BeginModelSceneFrame(++frameNumber_);
    R_AddDObjToScene(where_, 0, 0, 0, reinterpret_cast<const DObj *>(&instance_), 7, nullptr, 0, 0, -1);
    EXPECT_EQ(R_SceneDObjCount(), 1);
    gfx_scene_dobj_t *ent = R_SceneDObj(0);
    const uint32_t slot = 0;
    R_SkinSceneEntity_Worker(&slot);
    R_RunQueuedSkinJobs();
    if (mode == kCached) {
      EXPECT_GT(R_SkinnedCacheBytesUsed(), 0u);
      RB_UnlockSkinnedVertices(front);
    }
    gfx_draw_surf_t keys[8];
    gfx_draw_surf_list_t list{keys, keys + 8};
    gfx_region_lists_t lists{{&list, &list, &list}};
    R_AddDObjSurfacesCamera(ent, handle, 0, lists);
    const int count = static_cast<int>(list.current - keys);
    EXPECT_EQ(count, 2) << "the body and the arm";
    for (int i = 0; i < count; ++i)
      surfaces_->drawSurfs[1 + i] =
          R_SetDrawSurfField(keys[i], DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, primaryLight_);
    surfaces_->drawSurfCount = 1 + count;
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = 1 + count;
    int rigid = 0;
    for (int i = 0; i < count; ++i)
      rigid += R_DrawSurfField(keys[i], DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS) == GFX_SURF_XMODEL_RIGID;
    EXPECT_EQ(rigid, mode == kLoose ? 0 : 1) << "the body is placed by its bone with fast files";
    SetSkinning(kLoose);
    // What a case adds to the frame once the entity is skinned: the further draws it makes.
    const int extraDraws = beforeDraw ? beforeDraw(ent) : 0;
    std::vector<uint8_t> pixels = DrawFrame("$gray");
    EXPECT_EQ(rb_tessStats.draws, 1 + count + extraDraws) << "the floor, then one draw per model surface";
    return pixels;
  }
  // One frame as the scene driver runs it: the entity added, the views combined (which claims its
  // skinning), the "add scene ent" command filling the camera lists with the entity's lighting
  // from the bake, the frame's patches written into the volume, then the lit list drawn.
  std::vector<uint8_t> DrawModelThroughScene(float armTurn, bool single = false) {
    instance_.tree = !single;
    PoseAtPlace(armTurn);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ResetDrawSurfLists();
    SetSkinning(kLoose);
    // The drawn record is the front end's: its records.
    record_.skinnedVbIndex = R_FrontEndFrame()->skinnedVbIndex;
    R_BeginModelSceneFrame(++frameNumber_);
    R_SetModelLightingRecord(0);
    R_ModelLightingPatchList(0)->count = 0;
    R_BeginModelLightingFrame();
    R_AddDObjToScene(where_, 0, 0, 0, reinterpret_cast<const DObj *>(&instance_), 7, nullptr, 0, 0, -1);
    EXPECT_EQ(single ? R_SceneModelCount() : R_SceneDObjCount(), 1);
    R_CombineEntityVisibility(0);
    const uint32_t view = 0;
    R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &view);
    R_WaitWorkerCmdsOfType(WRKCMD_ADD_SCENE_ENT);
    R_RunQueuedSkinJobs();
    R_UploadModelLightingPatches(R_ModelLightingPatchList(0));
    const int count = gfx_draw_surf_partial_lists.count[GFX_SCENE_ENT_LIST_LIT].load();
    EXPECT_EQ(count, 2) << "the body and the arm";
    const gfx_draw_surf_t *keys = gfx_draw_surf_partial_lists.buffer[GFX_SCENE_ENT_LIST_LIT];
    for (int i = 0; i < count && i < 8; ++i) surfaces_->drawSurfs[1 + i] = keys[i];
    surfaces_->drawSurfCount = 1 + std::min(count, 8);
    std::sort(surfaces_->drawSurfs, surfaces_->drawSurfs + surfaces_->drawSurfCount);
    view_->drawLists[GFX_LIST_LIT].drawSurfCount = surfaces_->drawSurfCount;
    std::vector<uint8_t> pixels = DrawFrame("$gray");
    EXPECT_EQ(rb_tessStats.draws, surfaces_->drawSurfCount);
    instance_.tree = true;
    return pixels;
  }
  // The pixel of world point (x, y) on the floor's plane seen from above: screen right is -y,
  // screen up +x, 64 units across the frame at the floor and 48 at the model's height.
  static std::pair<uint32_t, uint32_t> ModelPixel(float x, float y) {
    const float scale = kSize / 2 / 48.0f;
    return {static_cast<uint32_t>(kSize / 2 - y * scale), static_cast<uint32_t>(kSize / 2 - x * scale)};
  }
  static bool IsModel(const uint8_t *c) { return c[0] > 2 * c[1] + 20 && c[0] > 2 * c[2] + 20; }
  // The pixel of a floor point (height 0) seen from above.
  static std::pair<uint32_t, uint32_t> FloorPixel(float x, float y) {
    const float scale = kSize / 2 / 64.0f;
    return {static_cast<uint32_t>(kSize / 2 - y * scale), static_cast<uint32_t>(kSize / 2 - x * scale)};
  }
  // The device's sun shadow map, as a started renderer makes it, and its release.
  void MakeSunMap() { vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SUN, 1024); }
  void DropSunMap() { vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SUN); }

  std::unique_ptr<TestModel> testModel_;
  Instance instance_{};
  float where_[3] = {0, 0, 0};
  int frameNumber_ = 1;
  uint32_t primaryLight_ = 0;  // put in the drawn model keys
  gfx_model_hooks_t savedHooks_{};
};

TEST_F(ModelOnDevice, TheModelCoversItsCentreAndItsArmFollowsTheTurn) {
  if (!StartModel()) return;
  const std::vector<uint8_t> straight = DrawModel(0), turned = DrawModel(90);
  const auto centre = ModelPixel(0, 0), oldArm = ModelPixel(18, 0), newArm = ModelPixel(8, 14);
  // The painted red under mid grey light: about the picture's 200.
  const uint8_t *c = At(straight, centre.first, centre.second);
  EXPECT_NEAR(c[0], 200, 12);
  EXPECT_LT(c[1], 16);
  EXPECT_LT(c[2], 16);
  EXPECT_TRUE(IsModel(At(straight, oldArm.first, oldArm.second))) << "the arm before the turn";
  EXPECT_FALSE(IsModel(At(straight, newArm.first, newArm.second))) << "nothing there before the turn";
  EXPECT_TRUE(IsModel(At(turned, centre.first, centre.second)));
  EXPECT_FALSE(IsModel(At(turned, oldArm.first, oldArm.second))) << "the floor where the arm was";
  EXPECT_TRUE(IsModel(At(turned, newArm.first, newArm.second))) << "the arm after the turn";
  ExpectNoValidationMessages();
}

// The model's light comes from the bake at its lighting origin: the grid's sample makes the block's
// patch, the render thread writes it into the volume, the lit technique reads it.
TEST_F(ModelOnDevice, TheModelReadsBrighterInTheBakesBrightAreaThanInItsShadedOne) {
  if (!StartModel()) return;
  world_.lightGrid = TwoColumnBake(200, 40);
  const auto lightAt = [&](float y) {
    where_[1] = y;
    R_SetModelLightingRecord(0);
    R_ModelLightingPatchList(0)->count = 0;
    uint16_t kept = 0;
    uint8_t info[2] = {};
    const uint16_t handle = R_GetModelLightingHandle(where_, &kept, nullptr, nullptr, info);
    EXPECT_NE(handle, 0);
    EXPECT_EQ(R_ModelLightingPatchList(0)->count, 1) << "a new slot queues its patch";
    R_UploadModelLightingPatches(R_ModelLightingPatchList(0));
    return handle;
  };
  const uint16_t brightHandle = lightAt(0);
  const std::vector<uint8_t> bright = DrawModel(0, brightHandle);
  const uint16_t shadedHandle = lightAt(32);
  EXPECT_NE(shadedHandle, brightHandle);
  const std::vector<uint8_t> shaded = DrawModel(0, shadedHandle);
  where_[1] = 0;
  // The body's centre moved with the model: at y 0 and at y 32.
  const auto inBright = ModelPixel(0, 0), inShaded = ModelPixel(0, 32);
  const uint8_t *b = At(bright, inBright.first, inBright.second), *s = At(shaded, inShaded.first, inShaded.second);
  EXPECT_GT(s[0], s[1] + 10) << "the model in the shaded area: " << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);
  EXPECT_GT(b[0], s[0] + 60) << "the bright area " << int(b[0]) << ", the shaded one " << int(s[0]);
  ExpectNoValidationMessages();
}

// The camera pass of the scene's entities puts the model in the lit list lit by the bake at its
// place: it covers its centre, follows its arm's turn and reads brighter under the bright bake.
TEST_F(ModelOnDevice, TheScenesCameraPassDrawsTheModelLitByTheBake) {
  if (!StartModel()) return;
  world_.lightGrid = TwoColumnBake(200, 40);
  R_ClearSceneEntLightingHandles();
  const std::vector<uint8_t> straight = DrawModelThroughScene(0), turned = DrawModelThroughScene(90);
  const auto centre = ModelPixel(0, 0), oldArm = ModelPixel(18, 0), newArm = ModelPixel(8, 14);
  EXPECT_TRUE(IsModel(At(straight, centre.first, centre.second)));
  EXPECT_TRUE(IsModel(At(straight, oldArm.first, oldArm.second))) << "the arm before the turn";
  EXPECT_FALSE(IsModel(At(straight, newArm.first, newArm.second)));
  EXPECT_TRUE(IsModel(At(turned, centre.first, centre.second)));
  EXPECT_FALSE(IsModel(At(turned, oldArm.first, oldArm.second))) << "the floor where the arm was";
  EXPECT_TRUE(IsModel(At(turned, newArm.first, newArm.second))) << "the arm after the turn";
  // The same place under a bake whose bright and shaded columns are swapped: a fresh handle
  // samples the new bake.
  const uint8_t bright = At(straight, centre.first, centre.second)[0];
  world_.lightGrid = TwoColumnBake(40, 200);
  R_ClearSceneEntLightingHandles();
  const std::vector<uint8_t> shaded = DrawModelThroughScene(0);
  const uint8_t *s = At(shaded, centre.first, centre.second);
  EXPECT_GT(s[0], s[1] + 10) << "the model, dimmer: " << int(s[0]) << " " << int(s[1]) << " " << int(s[2]);
  EXPECT_GT(bright, s[0] + 60) << "the bright area " << int(bright) << ", the shaded one " << int(s[0]);
  R_ClearSceneEntLightingHandles();
  ExpectNoValidationMessages();
}

// A single model (no animation tree) goes through the scene's model table: the combining lists its
// surfaces placed by its placement and the camera pass lights and adds them, so it draws as it is
// stored, wherever it is put, and its arm never follows a pose.
TEST_F(ModelOnDevice, TheScenesCameraPassDrawsASingleModelWhereItIsPut) {
  if (!StartModel()) return;
  world_.lightGrid = TwoColumnBake(200, 200);
  R_ClearSceneEntLightingHandles();
  const std::vector<uint8_t> here = DrawModelThroughScene(90, true);
  where_[1] = -20;
  const std::vector<uint8_t> moved = DrawModelThroughScene(0, true);
  where_[1] = 0;
  const auto centre = ModelPixel(0, 0), arm = ModelPixel(18, 0), turnedArm = ModelPixel(8, 14);
  EXPECT_TRUE(IsModel(At(here, centre.first, centre.second)));
  EXPECT_TRUE(IsModel(At(here, arm.first, arm.second))) << "the arm as stored";
  EXPECT_FALSE(IsModel(At(here, turnedArm.first, turnedArm.second))) << "no pose turns it";
  const auto movedCentre = ModelPixel(0, -20), movedAway = ModelPixel(0, 6);
  EXPECT_TRUE(IsModel(At(moved, movedCentre.first, movedCentre.second))) << "moved with its placement";
  EXPECT_FALSE(IsModel(At(moved, movedAway.first, movedAway.second)));
  EXPECT_TRUE(IsModel(At(here, movedAway.first, movedAway.second)));
  R_ClearSceneEntLightingHandles();
  ExpectNoValidationMessages();
}

// Loaded models come from an arena that lives as long as the process: the loader's file-data
// records of the model's parts and surfaces point into it.
std::vector<std::unique_ptr<uint8_t[]>> g_loaded;
void *LoadAlloc(int size) {
  g_loaded.push_back(std::make_unique<uint8_t[]>(static_cast<size_t>(size)));
  return g_loaded.back().get();
}

// The content's test model (written by the model writer): a rigid body on its root and an arm
// skinned between the root and the elbow, drawn in its own material with the elbow turned.
TEST_F(ModelOnDevice, TheContentTestModelLoadsAndDraws) {
  if (!StartModel()) return;
  // Bone names are script strings.
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  // Surfaces are read for a client (the fixture starts as a dedicated server).
  const int dedicated = Dvar_GetIntByName("dedicated");
  Dvar_SetIntByName("dedicated", 0);
  XModel *loaded = XModelReadFile("test_model", LoadAlloc, LoadAlloc);
  Dvar_SetIntByName("dedicated", dedicated);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->numBones, 2);
  ASSERT_EQ(loaded->numLods, 1);
  ASSERT_EQ(loaded->lods[0].numSurfaces, 2);
  const XSurface &body = loaded->surfaces[0], &arm = loaded->surfaces[1];
  EXPECT_FALSE(body.deformed);
  EXPECT_EQ(body.numRigidLists, 1);
  EXPECT_TRUE(arm.deformed) << "the arm is skinned";
  for (int s = 0; s < 2; ++s) EXPECT_EQ(loaded->materials[s], model_) << "the test model material";
  R_CreateXModelBuffers(loaded);
  EXPECT_NE(R_XSurfaceVertexBuffer(body), 0u);
  EXPECT_NE(R_XSurfaceIndexBuffer(arm), 0u);
  instance_.models[0] = loaded;
  const std::vector<uint8_t> straight = DrawModel(0), turned = DrawModel(90, 1, kFastFiles);
  const auto centre = ModelPixel(0, 0), hand = ModelPixel(22, 0);
  EXPECT_TRUE(IsModel(At(straight, centre.first, centre.second)));
  EXPECT_TRUE(IsModel(At(straight, hand.first, hand.second))) << "the hand before the turn";
  EXPECT_TRUE(IsModel(At(turned, centre.first, centre.second)));
  EXPECT_FALSE(IsModel(At(turned, hand.first, hand.second))) << "the hand swung away with the elbow";
  R_FreeXModelBuffers(loaded);
  EXPECT_EQ(R_XSurfaceIndexBuffer(arm), 0u);
  for (int b = 0; b < loaded->numBones; ++b)
    if (loaded->boneNames[b]) Scr_RemoveRefToString(loaded->boneNames[b], SCRIPTINSTANCE_SERVER);
  instance_.models[0] = &testModel_->model;
  ExpectNoValidationMessages();
}

// The animated models of the content draw their surfaces with the model set's lit technique: a
// material left without one would be drawn by techniques made for another vertex layout.
TEST_F(ModelOnDevice, TheContentsAnimatedModelsTakeModelTechniques) {
  if (!StartModel()) return;
  if (!Scr_StringsInitialised(SCRIPTINSTANCE_SERVER)) Scr_InitStringPools(SCRIPTINSTANCE_SERVER);
  const int dedicated = Dvar_GetIntByName("dedicated");
  Dvar_SetIntByName("dedicated", 0);
  for (const char *name : {"body_mp_default", "viewmodel_default", "viewhands_default", "test_model"}) {
    XModel *loaded = XModelReadFile(name, LoadAlloc, LoadAlloc);
    ASSERT_NE(loaded, nullptr) << name;
    ASSERT_GT(loaded->numSurfaces, 0) << name;
    for (int s = 0; s < loaded->numSurfaces; ++s) {
      const material_t *material = loaded->materials[s];
      ASSERT_NE(material, nullptr) << name << " surface " << s;
      ASSERT_NE(material->techniqueSet, nullptr) << material->name;
      EXPECT_STREQ(material->techniqueSet->name, "mc_model_lit") << name << ": " << material->name;
      EXPECT_TRUE(Material_HasTechnique(material, TECHNIQUE_LIT)) << material->name;
    }
    for (int b = 0; b < loaded->numBones; ++b)
      if (loaded->boneNames[b]) Scr_RemoveRefToString(loaded->boneNames[b], SCRIPTINSTANCE_SERVER);
  }
  Dvar_SetIntByName("dedicated", dedicated);
}

TEST_F(ModelOnDevice, TheModelTakesTheLightOfItsBlock) {
  if (!StartModel()) return;
  const std::vector<uint8_t> bright = DrawModel(0, 1), dim = DrawModel(0, 2);
  const auto centre = ModelPixel(0, 0);
  const uint8_t *b = At(bright, centre.first, centre.second), *d = At(dim, centre.first, centre.second);
  EXPECT_GT(b[0], d[0] + 100) << "mid grey against a quarter of it";
  EXPECT_NEAR(d[0], 200 / 4, 12);
  ExpectNoValidationMessages();
}

// A full-bright frame draws the lit list with the unlit techniques: the model is there, its colour
// map as painted whatever its block of the lighting volume holds, as the floor is.
TEST_F(ModelOnDevice, AFullBrightFrameDrawsTheModelUnlit) {
  if (!StartModel()) return;
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_UNLIT));
  const auto centre = ModelPixel(0, 0);
  const std::vector<uint8_t> dim = DrawModel(0, 2);
  EXPECT_NEAR(At(dim, centre.first, centre.second)[0], 200 / 4, 12) << "lit by the dim block";
  gfxLightingMode = 1;
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_UNLIT;
  const std::vector<uint8_t> full = DrawModel(0, 2), fullArm = DrawModel(90, 2, kCached);
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_LIT;
  gfxLightingMode = 3;
  const uint8_t *c = At(full, centre.first, centre.second);
  EXPECT_NEAR(c[0], 200, 12) << "the painted red";
  EXPECT_LT(c[1], 16);
  EXPECT_LT(c[2], 16);
  EXPECT_TRUE(IsModel(At(full, ModelPixel(18, 0).first, ModelPixel(18, 0).second))) << "the arm";
  EXPECT_TRUE(IsModel(At(fullArm, ModelPixel(8, 14).first, ModelPixel(8, 14).second))) << "the cached arm, turned";
  EXPECT_FALSE(IsModel(At(fullArm, ModelPixel(18, 0).first, ModelPixel(18, 0).second))) << "the floor where it was";
  // The floor as painted too (the baked mid grey leaves it so): its vertices' fourth position
  // float is the binormal's sign, whichever it is.
  const uint8_t *floor = At(full, kSize / 2 - 8, kSize / 2), *litFloor = At(dim, kSize / 2 - 8, kSize / 2);
  EXPECT_FALSE(IsModel(floor)) << "the floor beside the model";
  for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(floor[ch], litFloor[ch], 12) << "channel " << ch;
  for (gfx_world_vertex_t &v : world_.vertices) v.binormalSign = -1;
  gfxLightingMode = 1;
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_UNLIT;
  const std::vector<uint8_t> mirrored = DrawModel(0, 2);
  view_->drawLists[GFX_LIST_LIT].baseTechType = TECHNIQUE_LIT;
  gfxLightingMode = 3;
  for (int ch = 0; ch < 3; ++ch)
    EXPECT_EQ(At(mirrored, kSize / 2 - 8, kSize / 2)[ch], floor[ch]) << "a mirrored tangent frame, channel " << ch;
  ExpectNoValidationMessages();
}

// A model whose primary light is the sun, an omni or a spot light draws with the model set's variant
// for it: the light's colour on faces turned towards it over the light of its block, whether its
// vertices come skinned in the scene's space or placed by their bone.
TEST_F(ModelOnDevice, AModelTakesItsPrimaryLightOverItsBlock) {
  if (!StartModel()) return;
  for (int t : {TECHNIQUE_LIT_SUN, TECHNIQUE_LIT_OMNI, TECHNIQUE_LIT_SPOT})
    ASSERT_TRUE(Material_HasTechnique(model_, t)) << t;
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  R_SetupTechniqueTypeTable();
  ASSERT_EQ(gfxLightingMode, 3);
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  // The model's keys name primary light 1; the floor's none.
  const auto withLight = [&](Skinning mode) {
    primaryLight_ = 1;
    std::vector<uint8_t> pixels = DrawModel(0, 2, mode);
    primaryLight_ = 0;
    return pixels;
  };
  const auto centre = ModelPixel(0, 0), arm = ModelPixel(20, 0);
  const std::vector<uint8_t> unlit = DrawModel(0, 2);
  EXPECT_NEAR(At(unlit, centre.first, centre.second)[0], 200 / 4, 12) << "the dim block alone";
  light.type = 1;
  for (const auto &sun : {std::make_pair(1.0f, 250), std::make_pair(-1.0f, 50)}) {
    for (int k = 0; k < 3; ++k) view_->sunPosition[k] = 0, view_->sunDiffuse[k] = 1;
    view_->sunPosition[2] = sun.first;
    view_->sunDiffuse[3] = 1;
    for (Skinning mode : {kLoose, kFastFiles}) {
      const std::vector<uint8_t> lit = withLight(mode);
      EXPECT_NEAR(At(lit, centre.first, centre.second)[0], sun.second, 12) << "sun " << sun.first << " mode " << mode;
    }
  }
  // 32 units over the body's centre, pointing down, radius 64: at the centre a quarter of its colour
  // (the falloff squared); at the arm's end the omni still reaches, the spot's cone does not.
  light.origin[2] = 16 + 32;
  light.direction[2] = 1;
  light.radius = 64;
  light.outerCos = 0.9f;
  light.innerCos = 0.95f;
  for (float &c : light.colour) c = 1;
  for (const uint8_t type : {uint8_t{3}, uint8_t{2}}) {
    light.type = type;
    for (Skinning mode : {kLoose, kFastFiles}) {
      const std::vector<uint8_t> lit = withLight(mode);
      const char *name = type == 3 ? "omni" : "spot";
      EXPECT_NEAR(At(lit, centre.first, centre.second)[0], 100, 12) << name << " mode " << mode;
      const float d = std::sqrt(20.0f * 20 + 32 * 32), falloff = 1 - d / 64;
      const float armLight = 0.25f + (type == 3 ? falloff * falloff * 32 / d : 0);
      EXPECT_NEAR(At(lit, arm.first, arm.second)[0], 200 * armLight, 12) << name << " at the arm, mode " << mode;
    }
  }
  memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  ExpectNoValidationMessages();
}

// While the view draws the sun's shadow map, a model lit by the sun takes the sun only where no
// caster nearer the sun stands in the map. The map is cleared to its far end and the lookup made
// to put a model point's depth past it beyond world x 8: the part of the model there keeps only the
// light of its block, whether its vertices come skinned in the scene's space or placed by their
// bone, and without a map to read the whole model takes the sun.
TEST_F(ModelOnDevice, AModelInTheSunsShadowKeepsOnlyTheLightOfItsBlock) {
  if (!StartModel()) return;
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_LIT_SUN_SHADOW));
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  R_SetupTechniqueTypeTable();
  ASSERT_EQ(gfxLightingMode, 3);
  vkfloor::SunOverheadAsPrimaryLight(&world_, view_.get());
  gfx_sun_shadow_t &sun = R_ViewSunShadow(view_.get());
  vkfloor::SunShadowAtTheMiddleTexel(view_.get());
  // Whatever happens below, the map, the view's sun record and the type table go back.
  vkfloor::Restore restore{[&] {
    DropSunMap();
    sun = {};
    view_->shadowType = 0;
    where_[0] = 0;
    primaryLight_ = 0;
    memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  }};
  MakeSunMap();
  if (HasFatalFailure()) return;
  // The model moved back by 6: its body's centre at world x -6, its arm from 2 to 18.
  where_[0] = -6;
  const auto body = ModelPixel(-6, 0), armNear = ModelPixel(4, 0), armFar = ModelPixel(14, 0);
  const struct {
    const char *what;
    int shadowType;
    bool castsBit;
    bool armFarShadowed;
  } cases[] = {{"the view draws its sun map", 2, true, true},
               {"the sun casts no shadow this frame", 2, false, false},
               {"cookies, not shadow maps", 1, true, false}};
  for (const auto &c : cases) {
    view_->shadowType = c.shadowType;
    memset(view_->shadowCastingLights, 0, sizeof(view_->shadowCastingLights));
    if (c.castsBit) view_->shadowCastingLights[0] = 1u << 1;
    for (Skinning mode : {kLoose, kFastFiles}) {
      primaryLight_ = 1;
      const std::vector<uint8_t> lit = DrawModel(0, 2, mode);
      primaryLight_ = 0;
      EXPECT_NEAR(At(lit, body.first, body.second)[0], 250, 12) << c.what << ", the body, mode " << mode;
      EXPECT_NEAR(At(lit, armNear.first, armNear.second)[0], 250, 12)
          << c.what << ", the arm by the elbow (its own x past 8), mode " << mode;
      EXPECT_NEAR(At(lit, armFar.first, armFar.second)[0], c.armFarShadowed ? 50 : 250, 12)
          << c.what << ", the arm's end, mode " << mode;
    }
  }
  // No map on the device: nothing to read, the sun reaches.
  DropSunMap();
  view_->shadowType = 2;
  view_->shadowCastingLights[0] = 1u << 1;
  primaryLight_ = 1;
  const std::vector<uint8_t> noMap = DrawModel(0, 2);
  primaryLight_ = 0;
  EXPECT_NEAR(At(noMap, armFar.first, armFar.second)[0], 250, 12) << "without a map";
  ExpectNoValidationMessages();
}

// The sun partitions' casters among the scene's entities: an animated entity adds its surfaces with
// the caster technique to the staging list of each partition whose view sees it, once skinned and
// only with a material that has the technique.
TEST_F(ModelOnDevice, EachSunPartitionCastsTheEntitiesItsViewSees) {
  if (!StartModel()) return;
  const int depth = TECHNIQUE_BUILD_SHADOWMAP_DEPTH;
  const int nearList = GFX_SUN_STAGING_LIST_FIRST + GFX_SUN_STAGING_SCENE_ENTS, farList = nearList + 4;
  const struct {
    const char *what;
    uint8_t nearView, farView;
    int techType;
    bool skinned;
    int nearCount, farCount;
  } cases[] = {{"seen by the near partition", 1, 0, depth, true, 2, 0},
               {"culled by the near, seen by the far one", 2, 1, depth, true, 0, 2},
               {"seen by both", 1, 1, depth, true, 2, 2},
               {"a technique its material lacks", 1, 1, TECHNIQUE_LIGHT_SPOT, true, 0, 0},
               {"not skinned", 1, 1, depth, false, 0, 0}};
  for (const auto &c : cases) {
    int counts[2] = {-1, -1};
    std::vector<gfx_draw_surf_t> nearKeys;
    DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *ent) {
      gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, 0);
      EXPECT_NE(vis, nullptr);
      if (!vis) return 0;
      vis->views[0] = 1, vis->views[1] = c.nearView, vis->views[2] = c.farView;
      const int state = ent->state.load();
      if (!c.skinned) ent->state.store(GFX_SKEL_FAILED);
      counts[0] = R_AddSunShadowCasters(0, c.techType);
      counts[1] = R_AddSunShadowCasters(1, c.techType);
      ent->state.store(state);
      nearKeys.assign(gfx_draw_surf_partial_lists.buffer[nearList],
                      gfx_draw_surf_partial_lists.buffer[nearList] + std::max(counts[0], 0));
      return 0;
    });
    EXPECT_EQ(counts[0], c.nearCount) << c.what;
    EXPECT_EQ(counts[1], c.farCount) << c.what;
    EXPECT_EQ(gfx_draw_surf_partial_lists.count[nearList].load(), c.nearCount) << c.what;
    EXPECT_EQ(gfx_draw_surf_partial_lists.count[farList].load(), c.farCount) << c.what;
    EXPECT_TRUE(std::is_sorted(nearKeys.begin(), nearKeys.end())) << c.what;
    for (gfx_draw_surf_t key : nearKeys)
      EXPECT_EQ(R_DrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS), GFX_SURF_XMODEL_SKINNED)
          << c.what << ": skinned in the scene's space";
  }
  // Invalid partitions add nothing.
  EXPECT_EQ(R_AddSunShadowCasters(-1, depth), 0);
  EXPECT_EQ(R_AddSunShadowCasters(2, depth), 0);
}

// A spot shadow's casters among the scene's entities: a skinned entity whose bounds reach the
// shadow's frustum is marked in that shadow's view and adds its surfaces with the caster technique;
// one the light looks away from or past is marked culled and adds none. On the device the shadow's
// tile then draws them.
TEST_F(ModelOnDevice, ASpotShadowCastsTheEntitiesItsFrustumReaches) {
  if (!StartModel()) return;
  const int depth = TECHNIQUE_BUILD_SHADOWMAP_DEPTH;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view_.get());
  vkfloor::Restore restore{[&] {
    spots = {};
    view_->shadowType = 0;
    vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT);
  }};
  const struct {
    const char *what;
    float origin[3], forward[3];
    bool skinned;
    int count;
    uint8_t viewByte;
  } cases[] = {{"looking down at it", {0, 0, 100}, {0, 0, -1}, true, 2, 1},
               {"looking up, away from it", {0, 0, 100}, {0, 0, 1}, true, 0, 2},
               {"looking down beside it", {400, 0, 100}, {0, 0, -1}, true, 0, 2},
               {"beyond its range", {0, 0, 400}, {0, 0, -1}, true, 0, 2},
               {"not skinned", {0, 0, 100}, {0, 0, -1}, false, 0, 0}};
  for (const auto &c : cases) {
    int count = -1;
    uint8_t viewByte = 0xFF;
    DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *ent) {
      spots = {};
      spots.count = 1;
      R_SetupSpotShadow(0, false, c.origin, c.forward, 0.7f, 0, 300, &spots.shadows[0]);
      const int state = ent->state.load();
      if (!c.skinned) ent->state.store(GFX_SKEL_FAILED);
      count = R_AddSpotShadowCasters(view_.get(), 0, depth);
      ent->state.store(state);
      const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, 0);
      if (vis) viewByte = vis->views[3];
      return 0;
    });
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(viewByte, c.viewByte) << c.what;
  }
  EXPECT_EQ(R_AddSpotShadowCasters(view_.get(), 1, depth), 0) << "a shadow the view does not have";
  // On the device: the tile of the spot shadow map clears and draws the two casters.
  vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT, 512);
  if (HasFatalFailure()) return;
  view_->shadowType = 2;
  std::vector<std::string> trace;
  RB_SetSceneTrace(&trace);
  DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *) {
    spots = {};
    spots.count = 1;
    const float origin[3] = {0, 0, 100}, forward[3] = {0, 0, -1};
    R_SetupSpotShadow(0, false, origin, forward, 0.7f, 0, 300, &spots.shadows[0]);
    R_BuildSpotShadowDrawLists(view_.get(), depth);
    EXPECT_EQ(spots.shadows[0].casterCount, 2);
    EXPECT_EQ(spots.shadows[0].casterFirst + spots.shadows[0].casterCount, surfaces_->drawSurfCount)
        << "appended to the frame's surfaces";
    return spots.shadows[0].casterCount;
  });
  RB_SetSceneTrace(nullptr);
  const std::string walk = "walk spot shadow 0 " + std::to_string(depth) + " 2";
  EXPECT_NE(std::find(trace.begin(), trace.end(), walk), trace.end()) << walk;
  ExpectNoValidationMessages();
}

// The casters in the scene driver's order: the combining claims the skinning of what the camera and
// the sun see, the camera pass runs on a worker while the sun partitions and the spot shadow take
// their casters, then the queued vertex skinning runs before the frame is drawn. An entity the
// camera and the sun never see but the spot shadow reaches is claimed by the shadow and casts too,
// its vertices skinned into the pose of the frame.
TEST_F(ModelOnDevice, ASceneFramesAnimatedModelCastsBeforeItsFrameIsDrawn) {
  if (!StartModel()) return;
  const int depth = TECHNIQUE_BUILD_SHADOWMAP_DEPTH;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view_.get());
  vkfloor::Restore restore{[&] { spots = {}; }};
  const struct {
    const char *what;
    bool seenByCameraAndSun;
    float spotX;  // the spot light looks straight down from (spotX, 0, 100)
    int sunCount, spotCount;
    bool skinned;
  } cases[] = {{"seen by the camera and the sun", true, 0, 2, 2, true},
               {"reached by the spot shadow alone", false, 0, 0, 2, true},
               {"seen by none of the views", false, 400, 0, 0, false}};
  for (const auto &c : cases) {
    PoseAtPlace(90);
    R_ClearEntityVisibility();
    R_ClearModelScene();
    R_ResetDrawSurfLists();
    SetSkinning(kLoose);
    R_BeginModelSceneFrame(++frameNumber_);
    R_AddDObjToScene(where_, 0, 0, 0, reinterpret_cast<const DObj *>(&instance_), 7, nullptr, 0, 0, -1);
    ASSERT_EQ(R_SceneDObjCount(), 1) << c.what;
    gfx_scene_dobj_t *ent = R_SceneDObj(0);
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, 0);
    ASSERT_NE(vis, nullptr);
    if (c.seenByCameraAndSun) {
      R_CombineEntityVisibility(0);
      EXPECT_GT(ent->state.load(), GFX_SKEL_FAILED) << c.what << ": claimed by the combining";
      vis->views[1] = 1, vis->views[2] = 0;
    } else {
      std::memset(vis->views, 0, sizeof(vis->views));
    }
    const uint32_t viewWord = 0;
    R_AddWorkerCmd(WRKCMD_ADD_SCENE_ENT, &viewWord);
    spots = {};
    spots.count = 1;
    const float origin[3] = {c.spotX, 0, 100}, forward[3] = {0, 0, -1};
    R_SetupSpotShadow(0, false, origin, forward, 0.7f, 0, 300, &spots.shadows[0]);
    const int sunCount = R_AddSunShadowCasters(0, depth);
    const int spotCount = R_AddSpotShadowCasters(view_.get(), 0, depth);
    R_WaitWorkerCmdsOfType(WRKCMD_ADD_SCENE_ENT);
    const int jobs = R_QueuedSkinJobCount();
    R_RunQueuedSkinJobs();
    EXPECT_EQ(sunCount, c.sunCount) << c.what;
    EXPECT_EQ(spotCount, c.spotCount) << c.what;
    EXPECT_EQ(ent->state.load() > GFX_SKEL_FAILED, c.skinned) << c.what;
    EXPECT_EQ(jobs, c.skinned ? 1 : 0) << c.what << ": one vertex job for the entity";
    if (!c.skinned) continue;
    // The arm's far end (24, -4) swung a quarter about the elbow (8, 0): at (12, 16).
    bool armTurned = false;
    for (int i = 0; i < R_SceneModelSurfCount(); ++i) {
      const gfx_model_surf_t &record = R_SceneModelSurfs()[i];
      if (record.surface != &testModel_->surfaces[1] || !record.tempVerts) continue;
      const float *p = record.tempVerts[1].xyz;
      armTurned = std::fabs(p[0] - 12) < 0.5f && std::fabs(p[1] - 16) < 0.5f && std::fabs(p[2] - 16) < 0.5f;
    }
    EXPECT_TRUE(armTurned) << c.what << ": skinned before the frame is drawn";
  }
}

// The model in a slanting sun shadows the floor: with its casters drawn into the near partition of
// the sun map, the floor (lit by the sun) is darker where the body's shadow falls than it is there
// without them, and beside the shadow it reads the same.
TEST_F(ModelOnDevice, TheModelInTheSunShadowsTheFloorBesideIt) {
  if (!StartModel()) return;
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  const gfx_metrics_t savedMetrics = gfxMetrics;
  gfx_sun_shadow_t &sun = R_ViewSunShadow(view_.get());
  vkfloor::Restore restore{[&] {
    DropSunMap();
    sun = {};
    view_->shadowType = 0;
    primaryLight_ = 0;
    surfaces_->drawSurfs[0] = 0;
    gfxMetrics = savedMetrics;
    memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  }};
  R_SetupTechniqueTypeTable();
  ASSERT_EQ(gfxLightingMode, 3);
  ASSERT_TRUE(Material_HasTechnique(floor_, TECHNIQUE_LIT_SUN_SHADOW));
  gfxMetrics.shadowmapBuildDepth = true;
  world_.primaryLights.assign(2, com_primary_light_t{});
  world_.primaryLights[1].type = 1;
  world_.sunPrimaryLightIndex = 1;
  // The sun in the west, 45 degrees up: its light falls towards +x, so a point 16 units up
  // shadows the floor 16 units further along x.
  const float h = std::sqrt(0.5f);
  const float toSun[3] = {-h, 0, h}, side[3] = {h, 0, h}, up[3] = {0, 1, 0}, along[3] = {h, 0, -h};
  for (int k = 0; k < 3; ++k) view_->sunPosition[k] = toSun[k], view_->sunDiffuse[k] = 1;
  view_->sunDiffuse[3] = 1;
  view_->shadowType = 2;
  view_->shadowCastingLights[0] = 1u << 1;
  // The near partition: 128 units square across the sun's side and up axes, depth along its light.
  sun = {};
  gfx_sun_partition_t &near = sun.partitions[0];
  for (int k = 0; k < 3; ++k) {
    near.viewProjectionMatrix[k][0] = side[k] / 64;
    near.viewProjectionMatrix[k][1] = up[k] / 64;
    near.viewProjectionMatrix[k][2] = along[k] / 128;
  }
  near.viewProjectionMatrix[3][2] = 0.5f, near.viewProjectionMatrix[3][3] = 1;
  memcpy(near.viewMatrix, near.viewProjectionMatrix, sizeof(near.viewMatrix));
  for (int k = 0; k < 4; ++k) near.projectionMatrix[k][k] = 1;
  near.viewport = {0, 0, 1024, 1024};
  R_SunShadowLookupMatrix(near.viewProjectionMatrix, sun.lookupMatrix);
  const float nearRect[4] = {0, 0, 1, 0.5f};
  memcpy(sun.nearRect, nearRect, sizeof(nearRect));
  view_->shadowmapSwitchPartition[0] = 2, view_->shadowmapSwitchPartition[3] = 1;
  MakeSunMap();
  if (HasFatalFailure()) return;
  // The floor faces up, so that the sun lights it.
  const float upright[3] = {0, 0, 1};
  for (gfx_world_vertex_t &v : world_.vertices) v.normal = R_PackUnitVec(upright);
  // The floor takes the sun as its primary light; the arm turned onto +y, out of the body's shadow.
  const gfx_draw_surf_t floorKey = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 1);
  const auto frame = [&](bool casters) {
    surfaces_->drawSurfs[0] = floorKey;
    primaryLight_ = 1;
    return DrawModel(90, 1, kLoose, [&](gfx_scene_dobj_t *) {
      gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, 0);
      EXPECT_NE(vis, nullptr);
      if (!vis) return 0;
      vis->views[1] = casters ? 1 : 0;
      const int n = R_AddSunShadowCasters(0, TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
      const int first = surfaces_->drawSurfCount;
      const int list = GFX_SUN_STAGING_LIST_FIRST + GFX_SUN_STAGING_SCENE_ENTS;
      memcpy(surfaces_->drawSurfs + first, gfx_draw_surf_partial_lists.buffer[list],
             sizeof(gfx_draw_surf_t) * static_cast<size_t>(n));
      surfaces_->drawSurfCount += n;
      sun.drawLists[0] = {TECHNIQUE_BUILD_SHADOWMAP_DEPTH, view_.get(), first, 0, n};
      return n;
    });
  };
  const auto inShadow = FloorPixel(18, -5), beside = FloorPixel(18, -20);
  const std::vector<uint8_t> cast = frame(true), uncast = frame(false);
  const auto brightness = [](const uint8_t *c) { return c[0] + c[1] + c[2]; };
  const int shaded = brightness(At(cast, inShadow.first, inShadow.second));
  const int unshaded = brightness(At(uncast, inShadow.first, inShadow.second));
  EXPECT_FALSE(IsModel(At(cast, inShadow.first, inShadow.second))) << "the floor, not the model";
  EXPECT_LT(shaded + 60, unshaded) << "in the body's shadow " << shaded << ", without casters " << unshaded;
  EXPECT_NEAR(brightness(At(cast, beside.first, beside.second)), brightness(At(uncast, beside.first, beside.second)),
              3)
      << "beside the shadow";
  // The shadow is the body's: on the sun's side of the model the floor keeps the sun.
  const auto sunSide = FloorPixel(-20, -5);
  EXPECT_NEAR(brightness(At(cast, sunSide.first, sunSide.second)),
              brightness(At(uncast, sunSide.first, sunSide.second)), 3)
      << "on the sun's side";
  ExpectNoValidationMessages();
}

// A spot light's shadow on the floor: the light up in the west looks down past the model, whose body
// drawn into the spot shadow's tile holds the light back from the floor behind it; beside the
// shadow and on the light's side the floor keeps the light, and so does the floor once the view
// has no spot map to read.
TEST_F(ModelOnDevice, ASpotLightsShadowFallsOnTheFloorBehindTheModel) {
  if (!StartModel()) return;
  uint8_t savedTypes[sizeof(gfxTechniqueTypeTable)];
  memcpy(savedTypes, gfxTechniqueTypeTable, sizeof(savedTypes));
  const gfx_metrics_t savedMetrics = gfxMetrics;
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view_.get());
  gfx_render_target_t &map = gfxRenderTargets[R_RENDERTARGET_SHADOWMAP_SPOT];
  const auto dropMap = [&] {
    vkfloor::DropShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT);
  };
  vkfloor::Restore restore{[&] {
    dropMap();
    spots = {};
    view_->shadowType = 0;
    memset(view_->shadowCastingLights, 0, sizeof(view_->shadowCastingLights));
    primaryLight_ = 0;
    surfaces_->drawSurfs[0] = 0;
    gfxMetrics = savedMetrics;
    memcpy(gfxTechniqueTypeTable, savedTypes, sizeof(savedTypes));
  }};
  R_SetupTechniqueTypeTable();
  ASSERT_EQ(gfxLightingMode, 3);
  ASSERT_TRUE(Material_HasTechnique(floor_, TECHNIQUE_LIT_SPOT_SHADOW));
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_LIT_SPOT_SHADOW));
  gfxMetrics.shadowmapBuildDepth = true;
  // The light at (-48, 0, 64) looks down at 45 degrees towards +x: the body (x -8..8 at height 16)
  // shadows the floor from x 5 to 27.
  const float h = std::sqrt(0.5f);
  const float origin[3] = {-48, 0, 64}, forward[3] = {h, 0, -h};
  world_.primaryLights.assign(2, com_primary_light_t{});
  com_primary_light_t &light = world_.primaryLights[1];
  light.type = 2;
  for (int k = 0; k < 3; ++k) light.origin[k] = origin[k], light.direction[k] = -forward[k], light.colour[k] = 2;
  light.radius = 400;
  light.outerCos = 0.9f;
  light.innerCos = 0.95f;
  view_->shadowType = 2;
  view_->shadowCastingLights[0] = 1u << 1;
  vkfloor::MakeShadowMap(R_RENDERTARGET_SHADOWMAP_SPOT, 512);
  if (HasFatalFailure()) return;
  // The floor faces up, towards the light, and takes it as its primary light.
  const float upright[3] = {0, 0, 1};
  for (gfx_world_vertex_t &v : world_.vertices) v.normal = R_PackUnitVec(upright);
  const gfx_draw_surf_t floorKey = R_SetDrawSurfField(0, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, 1);
  const auto frame = [&](bool casters) {
    surfaces_->drawSurfs[0] = floorKey;
    primaryLight_ = 1;
    // The arm turned onto +y, out of the body's shadow. Without a map the casters draw nowhere.
    return DrawModel(90, 1, kLoose, [&](gfx_scene_dobj_t *) {
      spots = {};
      spots.count = 1;
      spots.light[0] = 1;
      R_SetupSpotShadow(0, false, origin, forward, light.outerCos, 0, light.radius, &spots.shadows[0]);
      R_BuildSpotShadowDrawLists(view_.get(), TECHNIQUE_BUILD_SHADOWMAP_DEPTH);
      EXPECT_EQ(spots.shadows[0].casterCount, 2) << "the body and the arm";
      if (!casters) spots.shadows[0].casterCount = 0;
      return map.color ? spots.shadows[0].casterCount : 0;
    });
  };
  const auto brightness = [](const uint8_t *c) { return c[0] + c[1] + c[2]; };
  const auto inShadow = FloorPixel(18, -5), beside = FloorPixel(18, -20), lightSide = FloorPixel(-20, -5);
  const std::vector<uint8_t> cast = frame(true), uncast = frame(false);
  const int shaded = brightness(At(cast, inShadow.first, inShadow.second));
  const int unshaded = brightness(At(uncast, inShadow.first, inShadow.second));
  EXPECT_FALSE(IsModel(At(cast, inShadow.first, inShadow.second))) << "the floor, not the model";
  EXPECT_LT(shaded + 60, unshaded) << "in the body's shadow " << shaded << ", without casters " << unshaded;
  for (const auto &[point, what] : {std::pair{beside, "beside the shadow"}, std::pair{lightSide, "on the light's side"}})
    EXPECT_NEAR(brightness(At(cast, point.first, point.second)), brightness(At(uncast, point.first, point.second)), 3)
        << what;
  // Without a spot map on the device the light is read unshadowed.
  dropMap();
  const std::vector<uint8_t> noMap = frame(true);
  EXPECT_NEAR(brightness(At(noMap, inShadow.first, inShadow.second)), unshaded, 3) << "without a map";
  ExpectNoValidationMessages();
}

// Shadow cookies from the scene's animated entities: the candidates nearest for their size first
// (a class 0x800 entity first whatever its distance, one whose flags keep it out of the cookies
// never), then a cookie around a caster's bounds with its caster surfaces, and the receivers.
TEST_F(ModelOnDevice, CookiesTakeTheScenesAnimatedEntities) {
  if (!StartModel()) return;
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_SHADOWCOOKIE_CASTER));
  ASSERT_TRUE(Material_HasTechnique(model_, TECHNIQUE_SHADOWCOOKIE_RECEIVER));
  // A second instance 600 units along y, the first at the origin, the view 64 above it.
  Instance far{};
  far.models[0] = &testModel_->model;
  far.Pose(0, testModel_->basePose);
  const float farOrigin[3] = {0, 600, 0};
  for (dobj_anim_mat_t &mat : far.mats) mat.trans[1] += 600;
  const float eye[3] = {0, 0, 64};
  const struct {
    const char *what;
    uint32_t nearFlags, farFlags;
    int first, second;
  } cases[] = {{"nearest first", 0, 0, 0, 1},
               {"class 0x800 first", 0, 0x800, 1, 0},
               {"kept out by its flags", 1, 0, 1, -1},
               {"class 0x200 kept out", 0x200, 0, 1, -1}};
  for (const auto &c : cases) {
    gfx_cookie_candidate_t candidates[MAX_COOKIE_CANDIDATES];
    DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *ent) {
      R_AddDObjToScene(farOrigin, 0, 0, 0, reinterpret_cast<const DObj *>(&far), 8, nullptr, 0, 0, -1);
      EXPECT_EQ(R_SceneDObjCount(), 2);
      const float values[4] = {};
      ent->shaderParamIndex = c.nearFlags ? static_cast<uint16_t>(R_TakeSceneEntParams(c.nearFlags, values)) : 0;
      R_SceneDObj(1)->shaderParamIndex =
          c.farFlags ? static_cast<uint16_t>(R_TakeSceneEntParams(c.farFlags, values)) : 0;
      R_SelectCookieCandidates(eye, candidates);
      ent->shaderParamIndex = 0;
      return 0;
    });
    EXPECT_EQ(candidates[0].slot, c.first) << c.what;
    EXPECT_EQ(candidates[1].slot, c.second) << c.what;
    for (int i = 2; i < MAX_COOKIE_CANDIDATES; ++i) EXPECT_EQ(candidates[i].slot, -1) << c.what << " " << i;
    if (c.first == 0 && c.second == 1) {
      EXPECT_NEAR(candidates[0].priority, 1.0f, 0.01f) << "64 / (2 x 32)";
    }
  }
  // A cookie around the first entity, the sun overhead: its view across the entity's bounds, its
  // caster surfaces the body and the arm; the second entity, below it and in the cookies, receives
  // it through its receiver technique: its body and arm.
  auto set = std::make_unique<gfx_cookie_set_t>();
  DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *ent) {
    const float below[3] = {0, 0, -200};
    for (dobj_anim_mat_t &mat : far.mats) mat.trans[1] -= 600, mat.trans[2] -= 200;
    R_AddDObjToScene(below, 0, 0, 0, reinterpret_cast<const DObj *>(&far), 8, nullptr, 0, 0, -1);
    EXPECT_EQ(R_SceneDObjCount(), 2);
    const float sun[3] = {0, 0, 1};
    set->count = set->casterCount = 0;
    EXPECT_FALSE(R_AddCookie(5, sun, 1, set.get())) << "no such slot";
    EXPECT_TRUE(R_AddCookie(0, sun, 0.5f, set.get()));
    EXPECT_EQ(set->count, 1);
    const gfx_cookie_t &cookie = set->cookies[0];
    EXPECT_EQ(cookie.slot, 0);
    EXPECT_EQ(cookie.fade, 0.5f);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(cookie.mins[k], ent->mins[k]) << k;
    EXPECT_EQ(cookie.casterFirst, 0);
    EXPECT_EQ(cookie.casterCount, 2) << "the body and the arm";
    EXPECT_EQ(set->casterCount, 2);
    // The bounds' centre lands in the middle of the cookie's texture.
    const float centre[4] = {(ent->mins[0] + ent->maxs[0]) / 2, (ent->mins[1] + ent->maxs[1]) / 2,
                             (ent->mins[2] + ent->maxs[2]) / 2, 1};
    float t[4] = {};
    for (int col = 0; col < 4; ++col)
      for (int k = 0; k < 4; ++k) t[col] += centre[k] * cookie.matrix[k][col];
    EXPECT_NEAR(t[0] / t[3], 0.5f, 1e-4f);
    EXPECT_NEAR(t[1] / t[3], 0.5f, 1e-4f);
    EXPECT_TRUE(R_BoxInCookie(cookie.planes, ent->mins, ent->maxs));
    const float aside[2][3] = {{500, 500, 0}, {510, 510, 10}};
    EXPECT_FALSE(R_BoxInCookie(cookie.planes, aside[0], aside[1])) << "a box off to the side";
    // Receivers: the second entity in the cookies and seen, the first never its own receiver.
    const float values[4] = {};
    R_SceneDObj(1)->shaderParamIndex = static_cast<uint16_t>(R_TakeSceneEntParams(8, values));
    for (int slot = 0; slot < 2; ++slot) R_SceneVisEntity(SCENE_VIS_DOBJ, slot)->views[0] = 1;
    // Its bounds are the built skeleton's, its surfaces those it is skinned into.
    const uint32_t receiverSlot = 1;
    R_BoundSceneEntity_Worker(&receiverSlot);
    R_SkinSceneEntity_Worker(&receiverSlot);
    R_AddCookieModelReceivers(set.get());
    EXPECT_EQ(set->cookies[0].receiverCount, 2) << "the second entity's body and arm";
    // Published: a caster pass and a receiver pass with two surfaces each.
    const int before = surfaces_->drawSurfCount;
    gfx_cookie_pass_t passes[4];
    EXPECT_EQ(R_PublishCookieDrawLists(*set, passes, 4), 2);
    EXPECT_EQ(passes[0].techType, TECHNIQUE_SHADOWCOOKIE_CASTER);
    EXPECT_EQ(passes[0].firstDrawSurf, before);
    EXPECT_EQ(passes[0].drawSurfCount, 2);
    EXPECT_EQ(passes[1].techType, TECHNIQUE_SHADOWCOOKIE_RECEIVER);
    EXPECT_EQ(passes[1].firstDrawSurf, before + 2);
    EXPECT_EQ(passes[1].drawSurfCount, 2);
    EXPECT_EQ(surfaces_->drawSurfs[before + 2], set->cookies[0].receivers[0]);
    EXPECT_EQ(surfaces_->drawSurfs[before], set->casters[0]);
    surfaces_->drawSurfCount = before;
    // The set holds 24.
    for (int i = 1; i < MAX_COOKIE_CANDIDATES; ++i) EXPECT_TRUE(R_AddCookie(0, sun, 1, set.get())) << i;
    EXPECT_FALSE(R_AddCookie(0, sun, 1, set.get())) << "the 25th";
    R_SceneDObj(1)->shaderParamIndex = 0;
    return 0;
  });
  // Through the scene's steps: a view drawing cookies queues the cookie command and publishes its
  // passes; one drawing shadow maps does neither.
  for (const int shadowType : {1, 2}) {
    DrawModel(0, 1, kLoose, [&](gfx_scene_dobj_t *) {
      R_ResetCookieState();
      gfx_view_cookies_t &cookies = R_ViewCookies(view_.get());
      cookies.passCount = -1;
      view_->shadowType = shadowType;
      view_->sunPosition[0] = view_->sunPosition[1] = 0, view_->sunPosition[2] = 1;
      const int before = surfaces_->drawSurfCount;
      R_QueueViewCookies(view_.get());
      R_PublishViewCookies(view_.get());
      if (shadowType == 1) {
        EXPECT_EQ(cookies.set.count, 1) << "the one entity, within the starting range";
        EXPECT_EQ(cookies.passCount, 2);
        EXPECT_EQ(cookies.passes[0].drawSurfCount, 2) << "its casters";
      } else {
        EXPECT_EQ(cookies.passCount, -1) << "untouched";
      }
      surfaces_->drawSurfCount = before;
      view_->shadowType = 0;
      cookies = {};
      return 0;
    });
  }
}

// Every way of drawing the turned model gives the same picture: skinned on the CPU from the rings,
// the body placed by its bone, from the model's own buffers, and through the skinned-vertex cache.
TEST_F(ModelOnDevice, EveryPathDrawsTheSamePicture) {
  if (!StartModel()) return;
  const std::vector<uint8_t> cpu = DrawModel(90);
  const auto differing = [&cpu](const std::vector<uint8_t> &other) {
    int n = 0;
    for (size_t i = 0; i < other.size() && i < cpu.size(); ++i) n += other[i] != cpu[i];
    return n;
  };
  EXPECT_EQ(differing(DrawModel(90, 1, kFastFiles)), 0) << "the rigid body from the rings";
  EXPECT_EQ(differing(DrawModel(90, 1, kCached)), 0) << "the cached arm";
  R_CreateXModelBuffers(&testModel_->model);
  ASSERT_NE(R_XSurfaceIndexBuffer(testModel_->surfaces[0]), 0u);
  ASSERT_NE(R_XSurfaceVertexBuffer(testModel_->surfaces[0]), 0u) << "the rigid body has its vertices";
  EXPECT_NE(R_XSurfaceIndexBuffer(testModel_->surfaces[1]), 0u);
  EXPECT_EQ(R_XSurfaceVertexBuffer(testModel_->surfaces[1]), 0u) << "the skinned arm has none";
  for (Skinning mode : {kLoose, kFastFiles, kCached})
    EXPECT_EQ(differing(DrawModel(90, 1, mode)), 0) << "own buffers, skinning " << mode;
  ExpectNoValidationMessages();
}

// The 2-D run after the scene draws its batches in the tessellation's own vertex format: text
// drawn after the model's surfaces (whose packed format the scene's state keeps) reads the same
// as without them, its texture coordinates intact.
TEST_F(ModelOnDevice, TextAfterTheModelReadsAsTextAlone) {
  if (!StartModel()) return;
  R_ClearFonts();
  R_RegisterDevFont();
  ASSERT_NE(rgSmallDevFont, nullptr);
  const float white[4] = {1, 1, 1, 1};
  const auto textFrame = [&] {
    frame_.Frame([&] { R_AddCmdDrawText("HUD", R_TEXT_ALL_CHARS, rgSmallDevFont, 4, 40, 1, 1, 0, white, 0); });
    return frame_.Pixels();
  };
  const auto lit = [](const std::vector<uint8_t> &pixels) {
    int n = 0;
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) n += pixels[i] > 160 && pixels[i + 1] > 160 && pixels[i + 2] > 160;
    return n;
  };
  const std::vector<uint8_t> alone = textFrame();
  EXPECT_GT(lit(alone), 10) << "the text's glyphs";
  DrawModel(0);
  const std::vector<uint8_t> after = textFrame();
  EXPECT_EQ(lit(after), lit(alone)) << "the text after the model";
  EXPECT_TRUE(after == alone);
  R_ClearFonts();
  ExpectNoValidationMessages();
}
}  // namespace
