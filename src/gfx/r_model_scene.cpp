// Scene entities of animated models. A compare-and-swap on an entity's state word picks the one
// thread that builds its skeleton; the builder publishes the levels and bounds with a release
// store, and every reader takes the state with an acquire load before it reads them.
#include "gfx/r_model_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_cmds.h"
#include "gfx/gfx_world.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_material.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_surfaces.h"
#include "universal/universal_public.h"

namespace {
// Turns the models added to a scene into per-surface records and then into sort-keyed draw
// surfaces. Adding an entity takes a visibility slot and fills the table entry of the same index.
// For an animated entity, a skeleton build picks levels and bounds, then skinning writes one
// record per surface and queues a job for its vertices; a single model gets rigid records straight
// from its placement. The camera and technique passes walk the records in the order they were
// written and put each one's index into its key. Threads share atomic counters, which the start of
// a frame or scene resets.
constexpr uint32_t kSkinnedCacheBytes = 6291456;
// Three quarters of the cache: 6291456 * 0.75 = 4718592. A reservation that ends past this sets
// pressure bit 1 and warns.
constexpr uint32_t kSkinnedWarnBytes = 4718592;
// 85 percent of the cache, rounded up from 5347737.6. Past it pressure bit 2 joins bit 1.
constexpr uint32_t kSkinnedNearlyFullBytes = 5347738;
// Room for 6291456 / 32 = 196608 temporarily skinned vertices in each frame record.
constexpr uint32_t kTempSkinBytes = 6291456;
// The record sizes the frame's scene-surface area is counted in.
constexpr int kHiddenRecordBytes = 4, kRigidRecordBytes = 56, kSkinnedRecordBytes = 24;

// These three tables are indexed by the slot that R_AddSceneVisEntity returns, so a visibility
// entity and its entry here share one index.
gfx_scene_dobj_t g_dobjs[GFX_SCENE_SLOTS];
gfx_scene_model_t g_models[GFX_SCENE_SLOTS];
gfx_scene_bmodel_t g_bmodels[GFX_SCENE_SLOTS];
// The brush entities' scene-surface records of each frame record, in 32-bit words.
uint32_t g_sceneSurfWords[2][GFX_SCENE_SURFACE_BYTES / 4];
gfx_scene_ent_params_t g_params[GFX_SCENE_ENT_PARAMS];
// Counting starts at 1 because index 0 stands for "no parameters" everywhere a shader parameter
// index is stored.
std::atomic<int> g_paramCount{1};

// The model-surface records and temporarily skinned vertices of each frame record: the back end
// draws one record's while the front end fills the other's.
struct SurfRecords {
  gfx_model_surf_t surfs[GFX_SCENE_MODEL_SURFS];
  std::atomic<int> count{0};
  // Sized once, when the record's first frame begins, and not resized after that: surface records
  // keep raw pointers into it.
  std::vector<GfxPackedVertex> tempVerts;
};
SurfRecords g_records[2];
int g_record = 0;  // the front end's record
SurfRecords &Records() { return g_records[g_record]; }
// Counts the nominal record sizes above (4, 56 or 24 bytes), not sizeof(gfx_model_surf_t), so it
// limits the scene-surface area separately from the record count.
std::atomic<int> g_surfBytes{0};
// In 64 bits: a reservation that does not fit stays counted, and a frame's many large models
// could count past 4 GB, where the sum wrapped round to a start that seemed to fit.
std::atomic<uint64_t> g_cacheBytes{0};
std::atomic<uint64_t> g_tempBytes{0};
std::atomic<uint32_t> g_pressure{0};

constexpr int kMaxSkinJobs = 1024;
gfx_skin_job_t g_jobs[kMaxSkinJobs];
std::atomic<int> g_jobCount{0};

// What a model instance reserved last: the frame, vertex count, location and reuse count.
struct SkinState {
  // Far enough back that a new entry cannot pass for last frame's, even in frame 0, where the
  // previous frame number is -1.
  int frame = -10;
  int vertCount = 0;
  int location = -1;
  int reuse = 0;
};
// Guards g_skinStates, since several workers may skin different entities at once and a lookup can
// insert into the map.
std::mutex g_skinStateLock;
std::unordered_map<uint64_t, SkinState> g_skinStates;
int g_frameNumber = 0;
// The frame's switches, set at its start.
bool g_skinCache = false, g_fastSkin = false;


// Bones are numbered from the top bit of each word: bone 0 is bit 31 of word 0, and bone 33 is bit
// 30 of word 1.
bool BitOf(const uint32_t *bits, int bone) { return (bits[bone >> 5] >> (31 - (bone & 31))) & 1; }

// Takes a shader parameter entry (0 when there is none left: the entity is then not added).
int TakeParams(uint32_t flags, float first, float charred, float fourth) {
  const int index = g_paramCount.fetch_add(1);
  if (index >= GFX_SCENE_ENT_PARAMS) {
    g_paramCount.store(GFX_SCENE_ENT_PARAMS);
    R_WarnOncePerFrame(2, GFX_SCENE_ENT_PARAMS);
    return 0;
  }
  // The third value stays 0 here; R_TakeSceneEntParams fills it in afterwards for callers that
  // have one.
  g_params[index] = {flags, {first, charred, 0.0f, fourth}};
  return index;
}

// The exact box of a bone box moved by a bone matrix: each output axis takes the box's minimum or
// maximum per matrix entry by the entry's sign.
void GrowByBoneBox(const dobj_anim_mat_t &mat, const float *offset, const XModelBoneVolume &box, float *mins,
                   float *maxs) {
  const float x = mat.quat[0], y = mat.quat[1], z = mat.quat[2], w = mat.quat[3], k = mat.transWeight;
  // Row i is the image of the model's axis i. The weight k multiplies the quaternion products, so
  // a unit quaternion with k = 2 gives a plain rotation.
  const float axis[3][3] = {{1 - k * (y * y + z * z), k * (x * y + w * z), k * (x * z - w * y)},
                            {k * (x * y - w * z), 1 - k * (x * x + z * z), k * (y * z + w * x)},
                            {k * (x * z + w * y), k * (y * z - w * x), 1 - k * (x * x + y * y)}};
  for (int j = 0; j < 3; ++j) {
    // Both ends start at the bone's moved origin, with the scene offset added, and the loop below
    // spreads them by the box.
    float lo = mat.trans[j] + offset[j], hi = lo;
    for (int i = 0; i < 3; ++i) {
      // With e = -0.5 and a box from -2 to 4 on this axis, lo gains -0.5 * 4 = -2 and hi gains
      // -0.5 * -2 = 1. That gives the same result as turning all eight corners and taking their
      // extremes.
      const float e = axis[i][j];
      lo += e * (e > 0 ? box.mins[i] : box.maxs[i]);
      hi += e * (e > 0 ? box.maxs[i] : box.mins[i]);
    }
    mins[j] = std::min(mins[j], lo);
    maxs[j] = std::max(maxs[j], hi);
  }
}

// Returns the level for the distance, or a negative value when the model has none to draw. With
// r_warm_dobj on, a model that would be dropped gets level 0 instead, so its skeleton is still
// built.
int ChooseLod(const XModel *model, const float *origin, float scale) {
  float dists[XMODEL_MAX_LODS];
  const int count = std::clamp<int>(model->numLods, 0, XMODEL_MAX_LODS);
  for (int i = 0; i < count; ++i) dists[i] = model->lods[i].dist;
  const int lod = R_SelectModelLod(dists, count, origin, scale, true, 0);
  if (lod < 0 && count > 0 && R_DvarBool("r_warm_dobj")) return 0;
  return lod;
}

// Fails the build: state 4 for the rest of the frame.
const dobj_anim_mat_t *FailBuild(gfx_scene_dobj_t *ent) {
  ent->state.store(GFX_SKEL_FAILED, std::memory_order_release);
  return nullptr;
}

// Runs on the one thread that moved the state from not built to building. A first pass over the
// models picks their levels and gathers the bones those levels use; the hook then computes the
// matrices, and a second pass derives the world box from them. Levels, box and matrix pointer must
// all be written before the final state store, because readers take that store as leave to read
// them.
const dobj_anim_mat_t *BuildSkeleton(gfx_scene_dobj_t *ent) {
  gfx_dobj_desc_t desc{};
  if (!gfx_model_hooks.describeDObj || !gfx_model_hooks.describeDObj(ent->obj, &desc) || desc.modelCount <= 0)
    return FailBuild(ent);
  // Skinning and drawing apply the same limit of 32, so they read exactly the levels chosen here.
  const int models = std::min(desc.modelCount, 32);
  uint32_t mask[4] = {};
  int surfaces = 0, firstBone = 0;
  const bool fastFile = R_DvarBool("useFastFile");
  for (int m = 0; m < models; ++m) {
    const XModel *model = desc.models[m];
    if (!model) return FailBuild(ent);
    // Without fast files, one default model among the parts fails the whole entity.
    if (!fastFile && model->isDefault) return FailBuild(ent);
    const int lod = ChooseLod(model, ent->origin, ent->scale);
    // Stored even when negative: the later passes skip a model by this value while still counting
    // its bones.
    ent->lods[m] = static_cast<int8_t>(lod);
    if (lod >= 0) {
      const XModelLod &level = model->lods[lod];
      surfaces += level.numSurfaces;
      // The level's bones, moved to the model's place in the instance.
      for (int b = 0; b < model->numBones && firstBone + b < DOBJ_MAX_PARTS; ++b)
        if (BitOf(level.partBits, b)) mask[(firstBone + b) >> 5] |= 0x80000000u >> ((firstBone + b) & 31);
    }
    // Bones are laid out model after model, so a model without a level still takes up its range.
    // After models of 20 and 5 bones, bone 3 of the third model is bone 28 of the instance.
    firstBone += model->numBones;
  }
  // No model has a level with surfaces, so there is nothing to pose or draw.
  if (surfaces == 0) return FailBuild(ent);
  const dobj_anim_mat_t *mats = gfx_model_hooks.calcSkeleton
                                    ? gfx_model_hooks.calcSkeleton(const_cast<DObj *>(ent->obj), mask, ent->placement)
                                    : nullptr;
  if (!mats) return FailBuild(ent);
  // The box starts inside out, so the first bone box replaces both ends on each axis.
  float mins[3] = {131072, 131072, 131072}, maxs[3] = {-131072, -131072, -131072};
  const float *offset = R_SceneFrame()->sceneOriginOffset;
  firstBone = 0;
  for (int m = 0; m < models; ++m) {
    const XModel *model = desc.models[m];
    for (int b = 0; b < model->numBones; ++b) {
      const int bone = firstBone + b;
      if (bone >= desc.boneCount || bone >= DOBJ_MAX_PARTS) break;
      // The hook was asked for the masked bones alone, so the matrices of the others are not read.
      // A model without bone volumes adds nothing to the box.
      if (!BitOf(mask, bone) || !model->boneVolumes) continue;
      GrowByBoneBox(mats[bone], offset, model->boneVolumes[b], mins, maxs);
    }
    firstBone += model->numBones;
  }
  memcpy(ent->mins, mins, sizeof(mins));
  memcpy(ent->maxs, maxs, sizeof(maxs));
  ent->boneMats = mats;
  ent->state.store(GFX_SKEL_BUILT, std::memory_order_release);
  return mats;
}

// Reserves a run in the shared record array and copies the caller's records into it. One hidden,
// two rigid and three skinned surfaces cost 4 + 112 + 72 = 188 bytes and 6 records. The run has to
// be contiguous, because drawing finds a surface's record by adding its position to the first.
bool CopyRecords(const gfx_model_surf_t *records, int count, int bytes, const gfx_model_surf_t **out) {
  // Both reservations come before the copy, so concurrent callers get separate runs and can copy
  // without a lock.
  const int start = g_surfBytes.fetch_add(bytes);
  const int first = Records().count.fetch_add(count);
  if (start + bytes > GFX_SCENE_SURFACE_BYTES || first + count > GFX_SCENE_MODEL_SURFS) {
    // Both amounts go back, so an entity that does not fit leaves room for a smaller one after it.
    g_surfBytes.fetch_sub(bytes);
    Records().count.fetch_sub(count);
    R_WarnOncePerFrame(7);
    return false;
  }
  std::copy(records, records + count, Records().surfs + first);
  *out = Records().surfs + first;
  return true;
}

// The job holds pointers to the placed records and the entity's matrices, not copies, so both must
// stay in place until R_RunQueuedSkinJobs has run.
void QueueSkinJob(const gfx_model_surf_t *surfs, int count, const gfx_scene_dobj_t *ent) {
  const int index = g_jobCount.fetch_add(1);
  if (index >= kMaxSkinJobs) {
    g_jobCount.store(kMaxSkinJobs);
    return;
  }
  gfx_skin_job_t &job = g_jobs[index];
  job.surfs = surfs;
  job.surfCount = static_cast<uint16_t>(count);
  job.poses = ent->boneMats;
  // Marks all 128 bones as wanted rather than just those the entity's levels use.
  std::fill(job.boneMask, job.boneMask + 4, 0xFFFFFFFFu);
}

// Multiplying by 64 leaves room for model numbers 0 to 63 under one instance. The address serves
// as an identity and is not followed.
uint64_t SkinKey(const DObj *obj, int model) {
  return reinterpret_cast<uintptr_t>(obj) * 64 + static_cast<uint64_t>(model);
}

// The charred bit of a surface's entry: its charred amount, or the override while it is on.
bool Charred(int paramIndex) {
  // Entry 0 means no parameters, so such an entity is not charred even while the override is on.
  if (paramIndex == 0) return false;
  const float amount = R_DvarBool("r_swrk_override_enable") ? R_DvarFloat("r_swrk_override_characterCharredAmount", 0)
                                                        : g_params[paramIndex].values[1];
  return amount > 0;
}

// Walks an animated entity's records together with its models' surfaces, skipping hidden ones,
// until the visitor returns false. It must go through models, levels and surfaces in the same
// order as R_SkinSceneDObjSurfaces, because a record is matched to its material by position alone.
template <typename Visit>
void ForEachDrawnSurface(gfx_scene_dobj_t *ent, Visit visit) {
  gfx_dobj_desc_t desc{};
  if (!ent->surfs || !gfx_model_hooks.describeDObj || !gfx_model_hooks.describeDObj(ent->obj, &desc)) return;
  const int state = ent->state.load(std::memory_order_acquire);
  if (state <= GFX_SKEL_FAILED) return;
  // Past the failed value the state carries the record count: failed + 7 means seven records. An
  // entity that is not yet skinned, or that failed, has returned above.
  const int records = state - GFX_SKEL_FAILED;
  int r = 0;
  for (int m = 0; m < std::min(desc.modelCount, 32) && r < records; ++m) {
    const XModel *model = desc.models[m];
    const int lod = ent->lods[m];
    if (lod < 0) continue;
    const XModelLod &level = model->lods[lod];
    // r advances for hidden surfaces too, since they hold a place among the records. Skipping the
    // step would pair the later records with the wrong materials.
    for (int s = 0; s < level.numSurfaces && r < records; ++s, ++r) {
      const gfx_model_surf_t &record = ent->surfs[r];
      if (record.kind == GFX_SKIN_ENTRY_HIDDEN) continue;
      if (!visit(m, model->materials[level.firstSurface + s], record)) return;
    }
  }
}

// The record must belong to the front end's current set, as the index is its distance from that
// set's start.
uint16_t ObjectIndex(const gfx_model_surf_t &record) { return static_cast<uint16_t>(&record - Records().surfs); }
}  // namespace

// Empties the tables, parameter entries, records and skin jobs before a scene's entities are
// added. Queued jobs have to run before this call. The skinned-vertex counters are left alone, so
// the scenes of one frame share a single vertex budget.
void R_ClearModelScene() {
  // A slot is a model only once this scene's add fills it again (the sphere-culled add leaves it
  // without one).
  for (gfx_scene_model_t &m : g_models) m.model = nullptr;
  g_paramCount = 1;
  Records().count = 0;
  g_surfBytes = 0;
  g_jobCount = 0;
  // A slot is an animated entity only once this scene's add fills it again.
  for (gfx_scene_dobj_t &d : g_dobjs) {
    d.obj = nullptr;
    d.surfs = nullptr;
    // Relaxed order is enough, since this store publishes no data of the entity; the add stores
    // the state again with release once the entry is filled.
    d.state.store(GFX_SKEL_NOT_BUILT, std::memory_order_relaxed);
  }
}

// The clamp keeps loops over the count inside the table, whatever number the visibility list
// reports.
int R_SceneDObjCount() { return std::min(R_SceneVisEntityCount(SCENE_VIS_DOBJ), GFX_SCENE_SLOTS); }
int R_SceneModelCount() { return std::min(R_SceneVisEntityCount(SCENE_VIS_MODEL), GFX_SCENE_SLOTS); }
gfx_scene_dobj_t *R_SceneDObj(int slot) { return &g_dobjs[slot]; }
gfx_scene_model_t *R_SceneModel(int slot) { return &g_models[slot]; }
int R_SceneBModelCount() { return std::min(R_SceneVisEntityCount(SCENE_VIS_BMODEL), GFX_SCENE_SLOTS); }
gfx_scene_bmodel_t *R_SceneBModel(int slot) { return &g_bmodels[slot]; }

void R_AddBrushModelToScene(const gfx_brush_model_t *bmodel, const float *origin, const float *angles, int entnum) {
  if (!bmodel || bmodel->surfaceCount <= 0) return;
  gfx_scene_vis_ent_t vis{};
  vis.entnum = entnum;
  memcpy(vis.origin, origin, sizeof(vis.origin));
  vis.surfaceCount = bmodel->surfaceCount;
  // The world box of the turned model: each axis takes the model box's corner by the axis signs.
  float axis[3][3];
  AnglesToAxis(angles, axis);
  for (int j = 0; j < 3; ++j) {
    vis.mins[j] = vis.maxs[j] = origin[j];
    for (int i = 0; i < 3; ++i) {
      const float e = axis[i][j];
      vis.mins[j] += e * (e > 0 ? bmodel->mins[i] : bmodel->maxs[i]);
      vis.maxs[j] += e * (e > 0 ? bmodel->maxs[i] : bmodel->mins[i]);
    }
  }
  // A negative slot means the list is full: the entity is left out of the scene and the warning is
  // given once per frame.
  const int slot = R_AddSceneVisEntity(SCENE_VIS_BMODEL, vis);
  if (slot < 0) {
    R_WarnOncePerFrame(1, GFX_SCENE_SLOTS);
    return;
  }
  gfx_scene_bmodel_t &b = g_bmodels[slot];
  b.entnum = static_cast<uint16_t>(entnum);
  b.bmodel = bmodel;
  AnglesToQuat(angles, b.quat);
  memcpy(b.origin, origin, sizeof(b.origin));
  b.reflectionProbe = 0;
}

const gfx_scene_ent_params_t *R_SceneEntParams(int index) { return &g_params[index]; }
// Takes an entry with all four values. Index 0 means none was left, and the check then keeps the
// reserved entry 0 unchanged.
int R_TakeSceneEntParams(uint32_t flags, const float values[4]) {
  const int index = TakeParams(flags, values[0], values[1], values[3]);
  if (index) g_params[index].values[2] = values[2];
  return index;
}
// Includes the reserved entry 0, so it is 1 when no parameters were taken.
int R_SceneEntParamCount() { return std::min(g_paramCount.load(), GFX_SCENE_ENT_PARAMS); }

// Sends the instance to one of two tables. A single model without an animation tree becomes a
// rigid scene model, unless flag 2 is set; everything else becomes an animated entity whose
// skeleton and surfaces are made later. The parameters are taken first, so an entity whose
// parameters do not fit takes no slot.
void R_AddDObjToScene(const void *placement, uint32_t flags, float firstFloat, float secondFloat, const DObj *obj,
                      int entnum, const float *lightingOrigin, float thirdFloat, float fourthFloat,
                      int alternateModel) {
  gfx_dobj_desc_t desc{};
  if (!obj || !gfx_model_hooks.describeDObj || !gfx_model_hooks.describeDObj(obj, &desc)) return;
  int params = 0, second = 0;
  // An entry is taken only when one of these inputs departs from its default. A non-zero
  // thirdFloat on its own takes none, because the second entry depends on the first.
  if (firstFloat != 0 || flags != 0 || secondFloat > 0 || fourthFloat != 0) {
    if (!(params = TakeParams(flags, firstFloat, secondFloat, fourthFloat))) return;
    // The second entry repeats the first with thirdFloat in place of firstFloat. It serves the one
    // model named by alternateModel.
    if (thirdFloat != 0 && !(second = TakeParams(flags, thirdFloat, secondFloat, fourthFloat))) return;
  }
  float origin[3] = {}, angles[3] = {};
  if (gfx_model_hooks.placementFrame) gfx_model_hooks.placementFrame(placement, origin, angles);
  float quat[4];
  AnglesToQuat(angles, quat);
  gfx_scene_vis_ent_t vis{};
  vis.entnum = entnum;
  memcpy(vis.origin, origin, sizeof(origin));
  vis.hasShaderParams = params != 0;
  vis.shaderParamFlags = flags;
  if (!(flags & 2) && !desc.hasAnimTree && desc.modelCount == 1) {
    vis.radius = desc.models[0] ? desc.models[0]->radius : 0;
    // Added without an entity of its own it is seen in the three frusta until the combining.
    if (entnum == (R_RendererConfig().entnumNone > 0 ? R_RendererConfig().entnumNone : 1023)) std::fill(vis.views, vis.views + 3, uint8_t{1});
    const int slot = R_AddSceneVisEntity(SCENE_VIS_MODEL, vis);
    if (slot < 0) {
      R_WarnOncePerFrame(1, GFX_SCENE_SLOTS);
      return;
    }
    gfx_scene_model_t &m = g_models[slot];
    memcpy(m.quat, quat, sizeof(quat));
    memcpy(m.origin, origin, sizeof(origin));
    m.scale = 1.0f;
    m.model = desc.models[0];
    m.obj = obj;
    m.shaderParamIndex = static_cast<uint16_t>(params);
    m.entnum = static_cast<uint16_t>(entnum);
    m.radius = desc.models[0] ? desc.models[0]->radius : 0;
    m.placement = placement;
    memcpy(m.lightingOrigin, lightingOrigin ? lightingOrigin : origin, sizeof(m.lightingOrigin));
    // No level yet: R_SelectSceneModelLodSurfs chooses one and sets surfIndex with it.
    m.lod = -1;
    m.surfIndex = 0;
    m.primaryLight = 0;
    return;
  }
  // A cube of the instance's radius around the origin stands in as the bounds until BuildSkeleton
  // replaces it with the box of the posed bones.
  for (int i = 0; i < 3; ++i) vis.mins[i] = origin[i] - desc.radius, vis.maxs[i] = origin[i] + desc.radius;
  const int slot = R_AddSceneVisEntity(SCENE_VIS_DOBJ, vis);
  if (slot < 0) {
    R_WarnOncePerFrame(1, GFX_SCENE_SLOTS);
    return;
  }
  gfx_scene_dobj_t &d = g_dobjs[slot];
  memcpy(d.lightingOrigin, lightingOrigin ? lightingOrigin : origin, sizeof(d.lightingOrigin));
  memcpy(d.quat, quat, sizeof(quat));
  memcpy(d.origin, origin, sizeof(origin));
  d.scale = 1.0f;
  memcpy(d.mins, vis.mins, sizeof(d.mins));
  memcpy(d.maxs, vis.maxs, sizeof(d.maxs));
  // Filling the bytes with -1 makes each int8_t level -1, which means not drawn.
  memset(d.lods, -1, sizeof(d.lods));
  d.surfs = nullptr;
  d.shaderParamIndex = static_cast<uint16_t>(params);
  d.entnum = static_cast<uint16_t>(entnum);
  d.obj = obj;
  d.placement = placement;
  d.reflectionProbe = 0;
  // Stored one higher so that 0 means no alternate model: -1 becomes 0, and model 2 becomes 3,
  // which the camera pass compares with model + 1.
  d.alternateModel = static_cast<uint8_t>(alternateModel + 1);
  d.secondShaderParamIndex = static_cast<uint16_t>(second);
  d.boneMats = nullptr;
  d.primaryLight = 0;
  // Comes after every field is filled and before a worker command names the slot, so a worker that
  // sees this state finds a complete entity.
  d.state.store(GFX_SKEL_NOT_BUILT, std::memory_order_release);
  // The placement's request word: bounds (1) or skinning (2) of the new entity by a worker.
  const int request = gfx_model_hooks.takeRenderRequest ? gfx_model_hooks.takeRenderRequest(placement) : 0;
  const uint32_t record = static_cast<uint32_t>(slot);
  if (request == 1) R_AddWorkerCmd(WRKCMD_BOUND_ENT, &record);
  if (request == 2) R_AddWorkerCmd(WRKCMD_SKIN_ENT, &record);
}

// The first caller builds the skeleton; later callers depend on wait. Without it they get null and
// a null outEnt even if the skeleton is already built, so they must check the state themselves.
// With it they spin until the builder is done. outObj is written only when outEnt is set to the
// entity.
const dobj_anim_mat_t *R_GetSceneDObjSkeleton(gfx_scene_dobj_t *ent, gfx_scene_dobj_t **outEnt, const DObj **outObj,
                                              bool wait) {
  int expected = GFX_SKEL_NOT_BUILT;
  if (ent->state.compare_exchange_strong(expected, GFX_SKEL_BUILDING, std::memory_order_acq_rel)) {
    *outEnt = ent;
    *outObj = ent->obj;
    // If this build fails the result is null although outEnt is already set, so callers have to
    // test the matrices as well.
    return BuildSkeleton(ent);
  }
  if (!wait) {
    *outEnt = nullptr;
    return nullptr;
  }
  // The failed exchange left the state it saw in expected, read with acquire order, so a finished
  // skeleton needs no further load.
  int state = expected;
  while (state == GFX_SKEL_BUILDING) state = ent->state.load(std::memory_order_acquire);
  // States beyond built are accepted too: skinning in progress or a record count both imply a
  // finished skeleton.
  if (state == GFX_SKEL_FAILED) {
    *outEnt = nullptr;
    return nullptr;
  }
  *outEnt = ent;
  *outObj = ent->obj;
  return ent->boneMats;
}

namespace {
// A worker record names the entity by its slot in the table.
gfx_scene_dobj_t *EntityOfRecord(const void *record) {
  uint32_t slot;
  // The record is untyped memory, so the slot is copied out instead of read through a cast
  // pointer. A slot outside the current scene's count gives null.
  memcpy(&slot, record, sizeof(slot));
  return slot < static_cast<uint32_t>(R_SceneDObjCount()) ? &g_dobjs[slot] : nullptr;
}
}  // namespace

// Wanted for its side effects, the levels and bounds stored in the entity, so the results are
// dropped. It need not wait: if another thread is already building, the same work is being done
// there.
void R_BoundSceneEntity_Worker(const void *record) {
  gfx_scene_dobj_t *ent = EntityOfRecord(record);
  if (!ent) return;
  gfx_scene_dobj_t *out = nullptr;
  const DObj *obj = nullptr;
  R_GetSceneDObjSkeleton(ent, &out, &obj, false);
}

// Reserves 32 bytes per vertex in the skinned cache and returns the byte offset, or -1 when the
// run would end past the cache. With 6280000 bytes counted, 1000 vertices end at 6312000, so the
// call sets both pressure bits and returns -1.
int R_ReserveSkinnedVerts(int count) {
  const uint64_t bytes = uint64_t{static_cast<uint32_t>(count)} * 32;
  const uint64_t start = g_cacheBytes.fetch_add(bytes);
  const uint64_t end = start + bytes;
  if (end > kSkinnedWarnBytes) {
    g_pressure.fetch_or(1);
    R_WarnOncePerFrame(6);
  }
  if (end > kSkinnedNearlyFullBytes) g_pressure.fetch_or(2);
  if (end > kSkinnedCacheBytes) return -1;
  // Fits an int, because a successful run starts within the 6291456 bytes of the cache.
  return static_cast<int>(start);
}

// Writes one record per surface of the chosen levels into a local buffer, then reserves vertex
// space, and copies the records to the shared array last, when their offsets are final. Returns
// the record count, which the worker adds to the state; 0 means the entity is not drawn. Levels
// and skeleton must already be built.
int R_SkinSceneDObjSurfaces(gfx_scene_dobj_t *ent, const gfx_dobj_desc_t &desc, const dobj_anim_mat_t *skeleton) {
  // Sized for the smallest record. Each one adds at least 4 bytes to the total checked below, so
  // the byte limit also keeps count inside this array.
  gfx_model_surf_t records[GFX_SKIN_RECORD_BYTES / kHiddenRecordBytes];
  int count = 0, bytes = 0, verts = 0;
  const bool fastFile = R_DvarBool("useFastFile");
  const int models = std::min(desc.modelCount, 32);
  int firstBone = 0;
  const float *offset = R_SceneFrame()->sceneOriginOffset;
  for (int m = 0; m < models; ++m) {
    const XModel *model = desc.models[m];
    const int lod = ent->lods[m];
    if (lod >= 0) {
      const XModelLod &level = model->lods[lod];
      for (int s = 0; s < level.numSurfaces; ++s) {
        const XSurface *surface = &model->surfaces[level.firstSurface + s];
        bool hidden = false;
        // One hidden bone among those the surface uses hides all of it. The surface's bits are
        // numbered within its model and the hidden bits within the instance, hence the shift by
        // firstBone.
        for (int b = 0; b < DOBJ_MAX_PARTS && !hidden; ++b)
          hidden =
              BitOf(surface->partBits, b) && b + firstBone < DOBJ_MAX_PARTS && BitOf(desc.hiddenParts, b + firstBone);
        // A rigid surface follows a single bone, so its record carries a rotation and translation
        // and needs no skinned vertices.
        const bool rigid = !surface->deformed && fastFile && surface->numRigidLists == 1;
        const int size = hidden ? kHiddenRecordBytes : rigid ? kRigidRecordBytes : kSkinnedRecordBytes;
        if (bytes + size > GFX_SKIN_RECORD_BYTES) {
          // The entity would pass the record buffer: it is not drawn this frame.
          R_WarnOncePerFrame(7);
          return 0;
        }
        bytes += size;
        gfx_model_surf_t &r = records[count++];
        r = {};
        r.surface = surface;
        r.info = {model->basePose, static_cast<uint8_t>(firstBone), model->numBones, ent->entnum};
        r.previousOffset = -1;
        if (hidden) {
          r.kind = GFX_SKIN_ENTRY_HIDDEN;
        } else if (rigid) {
          r.kind = GFX_SKIN_ENTRY_RIGID;
          // The offset counts 64 bytes per bone: 192 is the model's bone 3, which is bone 23 of
          // the instance when firstBone is 20.
          const int local = surface->rigidLists[0].boneOffset / 64;
          const int bone = std::min(firstBone + local, DOBJ_MAX_PARTS - 1);
          gfx_skin_matrix_t mat;
          // The pose is indexed by the instance's bone and the base pose by the model's own bone;
          // swapping them would go wrong from the second model on.
          R_BuildSkinMatrix(skeleton[bone], model->basePose[local], &mat);
          float axis[3][3];
          for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) axis[i][j] = mat.m[i][j];
          AxisToQuat(axis, r.quat);
          const float len =
              std::sqrt(r.quat[0] * r.quat[0] + r.quat[1] * r.quat[1] + r.quat[2] * r.quat[2] + r.quat[3] * r.quat[3]);
          // Brings the quaternion to unit length; one of zero length becomes all zeros instead of
          // dividing by zero.
          for (float &q : r.quat) q = len > 0 ? q / len : 0;
          for (int i = 0; i < 3; ++i) r.trans[i] = mat.m[3][i] + offset[i];
        } else {
          r.kind = verts * 32;  // the vertex offset within the entity until the reservation
          verts += surface->vertCount;
        }
      }
    }
    firstBone += model->numBones;
  }
  if (verts > 0) {
    // The cache is this frame's mapped skinned-vertex buffer: the frame start maps it only while the
    // settings hold then, and they may have changed since the frame switch chose the cache.
    if (g_skinCache && R_FrontEndFrame()->skinnedVerts) {
      const int location = R_ReserveSkinnedVerts(verts);
      // The cache is full, so the entity is left out for this frame; nothing has been copied to
      // the shared records yet.
      if (location < 0) return 0;
      int previous = -1;
      {
        // The location of the same vertices last frame, reused while the count holds, for at most
        // two frames after a fresh one.
        std::lock_guard<std::mutex> lock(g_skinStateLock);
        // A first lookup creates a default entry, whose frame and vertex count match nothing, so
        // the entity starts without a previous location.
        SkinState &state = g_skinStates[SkinKey(ent->obj, 0)];
        // Skinned without a break from frame 10, an entity has a previous location in frames 11
        // and 12, goes without one in frame 13 and has one again in frame 14.
        if (g_fastSkin && state.reuse < 2 && state.frame == g_frameNumber - 1 && state.vertCount == verts) {
          // Has to be read before the new location overwrites it below.
          previous = state.location;
          ++state.reuse;
        } else {
          state.reuse = 0;
        }
        state.frame = g_frameNumber;
        state.vertCount = verts;
        state.location = location;
      }
      // Turns offsets within the entity into offsets in the cache. Surfaces of 100 and 50 vertices
      // hold 0 and 3200; a reservation at 64000 makes them 64000 and 67200. Rigid and hidden
      // records have negative kinds and are passed over.
      for (int i = 0; i < count; ++i)
        if (records[i].kind >= 0) {
          const int at = records[i].kind;
          records[i].kind = location + at;
          records[i].previousOffset = previous >= 0 ? previous + at : -1;
        }
    } else {
      // Without the cache the vertices go to the front end record's own array, through a separate
      // byte counter with its own limit.
      const uint64_t bytesNeeded = uint64_t{static_cast<uint32_t>(verts)} * 32;
      const uint64_t start = g_tempBytes.fetch_add(bytesNeeded);
      if (start + bytesNeeded > kTempSkinBytes) {
        R_WarnOncePerFrame(5);
        return 0;
      }
      for (int i = 0; i < count; ++i)
        if (records[i].kind >= 0) {
          // Byte offsets become a vertex index: a start of 6400 and a surface offset of 3200 give
          // vertex 9600 / 32 = 300. The pointer replaces the offset, so kind is then cleared to
          // -1.
          records[i].tempVerts = Records().tempVerts.data() + (start + static_cast<uint32_t>(records[i].kind)) / 32;
          records[i].kind = -1;
        }
    }
  }
  const gfx_model_surf_t *placed = nullptr;
  if (!CopyRecords(records, count, bytes, &placed)) return 0;
  ent->surfs = placed;
  // Queued after the copy, since the job must point at the shared records and not at this
  // function's local buffer. An entity with no skinned vertices needs no job.
  if (verts > 0) QueueSkinJob(placed, count, ent);
  return count;
}

// Skins an entity once, whichever thread built its skeleton. The exchange from built to skinning
// picks a single worker; a failed build or an entity already skinned does not match, and the
// worker leaves.
void R_SkinSceneEntity_Worker(const void *record) {
  gfx_scene_dobj_t *ent = EntityOfRecord(record);
  if (!ent) return;
  gfx_scene_dobj_t *out = nullptr;
  const DObj *obj = nullptr;
  const dobj_anim_mat_t *skeleton = R_GetSceneDObjSkeleton(ent, &out, &obj, false);
  // A null out means another thread got to the skeleton first. If it is still building, this
  // worker gives up instead of waiting.
  if (!out && ent->state.load(std::memory_order_acquire) != GFX_SKEL_BUILT) return;
  // Built earlier by another thread; the acquire load above makes its matrix pointer readable
  // here.
  if (!skeleton) skeleton = ent->boneMats;
  int expected = GFX_SKEL_BUILT;
  if (!ent->state.compare_exchange_strong(expected, GFX_SKEL_SKINNING, std::memory_order_acq_rel)) return;
  gfx_dobj_desc_t desc{};
  int result = 0;
  if (gfx_model_hooks.describeDObj && gfx_model_hooks.describeDObj(ent->obj, &desc) && skeleton)
    result = R_SkinSceneDObjSurfaces(ent, desc, skeleton);
  // Publishes surfs and the records together with their count. A result of 0 stores the failed
  // state itself, so drawing skips the entity.
  ent->state.store(GFX_SKEL_FAILED + result, std::memory_order_release);
}

const gfx_model_surf_t *R_SceneModelSurfs() { return Records().surfs; }
// The raw counter can stand past the limit for a moment, while CopyRecords takes back a
// reservation that did not fit.
int R_SceneModelSurfCount() { return std::min(Records().count.load(), GFX_SCENE_MODEL_SURFS); }
const gfx_model_surf_t *R_SceneModelSurfsOf(int recordIndex) { return g_records[recordIndex & 1].surfs; }
int R_SceneModelSurfCountOf(int recordIndex) {
  return std::min(g_records[recordIndex & 1].count.load(), GFX_SCENE_MODEL_SURFS);
}
uint32_t R_SkinnedCacheBytesUsed() {
  // The counter is 64 bits wide and keeps failed reservations, so it is capped instead of cut to
  // its low half.
  return static_cast<uint32_t>(std::min<uint64_t>(g_cacheBytes.load(), UINT32_MAX));
}
uint32_t R_SkinnedPressureFlags() { return g_pressure.load(); }
int R_QueuedSkinJobCount() { return std::min(g_jobCount.load(), kMaxSkinJobs); }
const gfx_skin_job_t *R_QueuedSkinJob(int index) { return &g_jobs[index]; }

// Resets the per-frame vertex counters and reads the skinning switches once, so that they hold for
// the whole frame. It works on the current record, so g_record must be set first, as
// R_BeginModelFrame does.
void R_BeginModelSceneFrame(int frameNumber) {
  g_frameNumber = frameNumber;
  g_cacheBytes = 0;
  g_tempBytes = 0;
  g_pressure = 0;
  g_jobCount = 0;
  g_skinCache = R_DvarBool("r_skinCache") && R_DvarBool("useFastFile");
  g_fastSkin = g_skinCache && R_DvarBool("r_fastSkin");
  if (Records().tempVerts.empty()) Records().tempVerts.resize(kTempSkinBytes / 32);
}

// Runs the jobs on the calling thread in index order. The queue is not emptied here; the start of
// a scene or frame does that.
void R_RunQueuedSkinJobs() {
  for (int i = 0; i < R_QueuedSkinJobCount(); ++i) R_SkinXModelCmd(&g_jobs[i]);
}

// Adds one key per visible surface to the list of its material's camera region. The entity must be
// skinned first. Besides the keys it writes the parameter index and extra value into the shared
// records.
void R_AddDObjSurfacesCamera(gfx_scene_dobj_t *ent, uint16_t extraValue, uint8_t primaryLight,
                             const gfx_region_lists_t &lists) {
  const int first = ent->shaderParamIndex;
  const uint32_t flags = first ? g_params[first].flags : 0;
  const bool cookie = first && R_DvarBool("sc_enable") && (flags & 8);
  ForEachDrawnSurface(ent, [&](int model, const material_t *material, const gfx_model_surf_t &record) {
    if (!material) return true;
    const int region = R_MaterialCameraRegion(material);
    // Region 3 has no camera list, so its surfaces are left out.
    if (region == 3) return true;
    gfx_draw_surf_list_t *list = lists.lists[region];
    if (list->current >= list->end) {
      R_WarnOncePerFrame(15, "R_AddDObjSurfacesCamera");
      // A full list ends the walk for the whole entity, even if another region's list has room.
      return false;
    }
    gfx_model_surf_t &writable = const_cast<gfx_model_surf_t &>(record);
    writable.shaderParamIndex = static_cast<uint16_t>(first);
    writable.extraValue = extraValue;
    // Stored as model + 1, so a value of 3 gives model 2 the second entry. The choice decides only
    // the charred bit; the record keeps the first entry.
    const int entry = model + 1 == ent->alternateModel ? ent->secondShaderParamIndex : first;
    gfx_draw_surf_t key = Material_KeyTemplate(material);
    key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, ObjectIndex(record));
    // The key's lightmap field carries two switches for models: 1 for the cookie and 2 for
    // charred.
    uint32_t lighting = 0;
    if (cookie) lighting |= 1;
    if (Charred(entry)) lighting |= 2;
    key = R_SetDrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, lighting);
    key =
        R_SetDrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, ent->reflectionProbe);
    key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, primaryLight);
    key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS,
                             record.kind == GFX_SKIN_ENTRY_RIGID ? GFX_SURF_XMODEL_RIGID : GFX_SURF_XMODEL_SKINNED);
    // Flag 1 lowers the primary sort by one step.
    if (flags & 1) key -= DRAWSURF_PRIMARY_SORT_ONE;
    *list->current++ = key;
    return true;
  });
}

// Appends keys for surfaces whose material has the technique and returns the new end of the range.
// Unlike the camera pass it leaves the records unchanged and marks charring with a key bit of its
// own.
gfx_draw_surf_t *R_AddDObjSurfaces(gfx_scene_dobj_t *ent, int techType, gfx_draw_surf_t *begin, gfx_draw_surf_t *end) {
  const int first = ent->shaderParamIndex;
  const uint32_t flags = first ? g_params[first].flags : 0;
  ForEachDrawnSurface(ent, [&](int, const material_t *material, const gfx_model_surf_t &record) {
    if (!material || !Material_HasTechnique(material, techType)) return true;
    if (begin >= end) {
      R_WarnOncePerFrame(15, "R_AddDObjSurfaces");
      return false;
    }
    gfx_draw_surf_t key = Material_KeyTemplate(material);
    key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, ObjectIndex(record));
    key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS,
                             record.kind == GFX_SKIN_ENTRY_RIGID ? GFX_SURF_XMODEL_RIGID : GFX_SURF_XMODEL_SKINNED);
    if (Charred(first)) key |= DRAWSURF_CHARRED_BIT;
    if (flags & 1) key -= DRAWSURF_PRIMARY_SORT_ONE;
    *begin++ = key;
    return true;
  });
  return begin;
}

namespace {
// The records of one level of a single model from `first` on, in the model's surface order; false
// from the visitor stops.
template <typename Visit>
void ForEachModelSurface(const XModel *model, int first, int lod, Visit visit) {
  // A level of -1, as before a selection or after a failed one, ends here, so such a model draws
  // nothing.
  if (!model || lod < 0 || lod >= model->numLods || first < 0) return;
  const XModelLod &level = model->lods[lod];
  const int count = R_SceneModelSurfCount();
  // Record first + s belongs to surface s because R_SelectModelLodSurfs writes a record for each
  // surface of the level, hidden ones included.
  for (int s = 0; s < level.numSurfaces && first + s < count; ++s) {
    const gfx_model_surf_t &record = Records().surfs[first + s];
    if (record.kind == GFX_SKIN_ENTRY_HIDDEN) continue;
    if (!visit(model->materials[level.firstSurface + s], record)) return;
  }
}

uint32_t ModelSurfType(const gfx_model_surf_t &record) {
  return record.kind == GFX_SKIN_ENTRY_RIGID ? GFX_SURF_XMODEL_RIGID : GFX_SURF_XMODEL_RIGID_SKINNED;
}
}  // namespace

void R_AddXModelSurfacesCamera(const XModel *model, int surfIndex, int lod, uint16_t shaderParamIndex,
                               uint16_t extraValue, uint8_t primaryLight, bool shadowCookie, int sortDecrement,
                               const gfx_region_lists_t &lists, uint8_t reflectionProbe) {
  // An index outside the table falls back to entry 0, which means no parameters.
  const int entry = shaderParamIndex < GFX_SCENE_ENT_PARAMS ? shaderParamIndex : 0;
  ForEachModelSurface(model, surfIndex, lod, [&](const material_t *material, const gfx_model_surf_t &record) {
    if (!material) return true;
    const int region = R_MaterialCameraRegion(material);
    if (region == 3) return true;
    gfx_draw_surf_list_t *list = lists.lists[region];
    if (list->current >= list->end) {
      R_WarnOncePerFrame(15, "R_AddXModelSurfacesCamera");
      return false;
    }
    gfx_model_surf_t &writable = const_cast<gfx_model_surf_t &>(record);
    writable.shaderParamIndex = static_cast<uint16_t>(entry);
    writable.extraValue = extraValue;
    gfx_draw_surf_t key = Material_KeyTemplate(material);
    key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, ObjectIndex(record));
    uint32_t lighting = 0;
    if (shadowCookie) lighting |= 1;
    if (Charred(entry)) lighting |= 2;
    key = R_SetDrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS, lighting);
    key = R_SetDrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, reflectionProbe);
    key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS, primaryLight);
    key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, ModelSurfType(record));
    // The decrement moves the primary sort within its field: it never borrows from the bits below.
    const uint32_t sort = R_DrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS);
    // A sort of 5 lowered by 2 becomes 3; lowered by 7 it stops at 0 instead of going negative.
    const int lowered = std::max(0, static_cast<int>(sort) - sortDecrement);
    key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_SORT_SHIFT, DRAWSURF_PRIMARY_SORT_BITS,
                             static_cast<uint32_t>(lowered));
    *list->current++ = key;
    return true;
  });
}

gfx_draw_surf_t *R_AddXModelSurfaces(const XModel *model, int surfIndex, int lod, int techType, gfx_draw_surf_t *begin,
                                     gfx_draw_surf_t *end) {
  ForEachModelSurface(model, surfIndex, lod, [&](const material_t *material, const gfx_model_surf_t &record) {
    if (!material || !Material_HasTechnique(material, techType)) return true;
    if (begin >= end) {
      R_WarnOncePerFrame(15, "R_AddXModelSurfaces");
      return false;
    }
    gfx_draw_surf_t key = Material_KeyTemplate(material);
    key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, ObjectIndex(record));
    key = R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, ModelSurfType(record));
    *begin++ = key;
    return true;
  });
  return begin;
}

// The record must be switched first: the last call sizes the temporary vertices of the current
// record. The patch list is emptied before the lighting frame begins.
void R_BeginModelFrame(int recordIndex, int frameNumber) {
  g_record = recordIndex & 1;
  R_ModelLightingPatchList(recordIndex)->count = 0;
  R_SetModelLightingRecord(recordIndex);
  R_BeginModelLightingFrame();
  R_BeginModelSceneFrame(frameNumber);
}

// The back end uploads the patches gathered in this record, so it has to run before
// R_BeginModelFrame takes the same record again and empties its list.
void RB_BeginModelFrame(int recordIndex) { R_UploadModelLightingPatches(R_ModelLightingPatchList(recordIndex)); }

// Chooses a level for a single model and writes one record for each of its surfaces. It returns
// false when there is no level, no surface or no room, and the outputs are written only on
// success.
bool R_SelectModelLodSurfs(const XModel *model, const float *quat, const float *origin, float scale,
                           const uint32_t *hiddenParts, int entnum, int *outLod, int *outSurfIndex) {
  if (!model || model->numLods <= 0) return false;
  float dists[XMODEL_MAX_LODS];
  const int levels = std::clamp<int>(model->numLods, 0, XMODEL_MAX_LODS);
  for (int i = 0; i < levels; ++i) dists[i] = model->lods[i].dist;
  const int lod = R_SelectModelLod(dists, levels, origin, scale, false, 0);
  if (lod < 0) return false;
  const XModelLod &level = model->lods[lod];
  const int count = std::max<int>(level.numSurfaces, 0);
  std::vector<gfx_model_surf_t> records(static_cast<size_t>(count));
  int bytes = 0;
  for (int s = 0; s < count; ++s) {
    const XSurface *surface = &model->surfaces[level.firstSurface + s];
    bool hidden = false;
    // With no hidden bits given, the loop does not run and every surface stays visible. Bone
    // numbers need no shift, as there is just one model.
    for (int b = 0; hiddenParts && b < DOBJ_MAX_PARTS && !hidden; ++b)
      hidden = BitOf(surface->partBits, b) && BitOf(hiddenParts, b);
    gfx_model_surf_t &r = records[static_cast<size_t>(s)];
    r = {};
    r.surface = surface;
    r.info = {model->basePose, 0, model->numBones, static_cast<uint16_t>(entnum)};
    r.previousOffset = -1;
    if (hidden) {
      r.kind = GFX_SKIN_ENTRY_HIDDEN;
      bytes += kHiddenRecordBytes;
      continue;
    }
    // The whole model is placed by its placement, as a bone places a rigid run.
    r.kind = GFX_SKIN_ENTRY_RIGID;
    memcpy(r.quat, quat, sizeof(r.quat));
    memcpy(r.trans, origin, sizeof(r.trans));
    bytes += kRigidRecordBytes;
  }
  const gfx_model_surf_t *first = nullptr;
  if (count == 0 || !CopyRecords(records.data(), count, bytes, &first)) return false;
  *outLod = lod;
  *outSurfIndex = static_cast<int>(first - Records().surfs);
  return true;
}

// Returns true for a slot without a model, because there is nothing to select; false means a slot
// out of range or a selection that failed.
bool R_SelectSceneModelLodSurfs(int slot) {
  if (slot < 0 || slot >= R_SceneModelCount()) return false;
  gfx_scene_model_t &m = g_models[slot];
  if (!m.model) return true;
  gfx_dobj_desc_t desc{};
  const uint32_t *hidden = nullptr;
  if (m.obj && gfx_model_hooks.describeDObj && gfx_model_hooks.describeDObj(m.obj, &desc)) hidden = desc.hiddenParts;
  // Cleared first, so a failed selection leaves no level from an earlier call and the surface
  // passes skip the model.
  m.lod = -1;
  return R_SelectModelLodSurfs(m.model, m.quat, m.origin, m.scale, hidden, m.entnum, &m.lod, &m.surfIndex);
}

namespace {
// The world surfaces of a brush model, or an empty range when the world lacks them.
bool BModelSurfaceRange(const gfx_scene_bmodel_t &ent, int *first, int *count) {
  const gfx_world_t *world = rgWorld;
  if (!world || !ent.bmodel || ent.bmodel->startSurface < 0) return false;
  *first = ent.bmodel->startSurface;
  *count = std::min<int>(ent.bmodel->surfaceCount, static_cast<int>(world->surfaces.size()) - *first);
  // The count was cut to the surfaces the world has: a start of 95 and 10 surfaces in a world of
  // 100 leave 5. A start past the end makes it negative and the range is refused.
  return *count > 0;
}

// Whether the records from `offsetWords` lie inside the frame's area.
bool BModelRecordsFit(uint32_t offsetWords, int count) {
  // The 8 words before the offset hold the entity's header, and each surface takes 4 more. An
  // offset of 8 with 3 surfaces uses words 0 to 19.
  return offsetWords >= 8 && offsetWords + 4u * static_cast<uint32_t>(count) <= GFX_SCENE_SURFACE_BYTES / 4;
}

gfx_draw_surf_t BModelKey(const material_t *material, uint32_t entryWord) {
  gfx_draw_surf_t key = Material_KeyTemplate(material);
  key = R_SetDrawSurfField(key, DRAWSURF_OBJECT_SHIFT, DRAWSURF_OBJECT_BITS, entryWord);
  return R_SetDrawSurfField(key, DRAWSURF_SURF_TYPE_SHIFT, DRAWSURF_SURF_TYPE_BITS, GFX_SURF_BMODEL);
}
}  // namespace

// Writes the entity's placement as 8 words just before the offset, then 4 words per surface that
// point back to it. Surfaces without a material get a record too, so a surface's position gives
// its record.
void R_WriteBModelSurfRecords(const gfx_scene_bmodel_t &ent, uint32_t offsetWords) {
  int first = 0, count = 0;
  if (!BModelSurfaceRange(ent, &first, &count) || !BModelRecordsFit(offsetWords, count)) return;
  uint32_t *words = g_sceneSurfWords[g_record];
  float header[8];
  memcpy(header, ent.quat, sizeof(ent.quat));
  memcpy(header + 4, ent.origin, sizeof(ent.origin));
  header[7] = 1.0f;
  // The floats are copied bit for bit into the 32-bit words; an assignment would convert them to
  // integers.
  memcpy(words + offsetWords - 8, header, sizeof(header));
  for (int s = 0; s < count; ++s) {
    uint32_t *entry = words + offsetWords + 4u * static_cast<uint32_t>(s);
    // With an offset of 28 the header starts at word 20, and surface 2 has its record at word 36:
    // 20, first + 2, 0, 0.
    entry[0] = offsetWords - 8;
    entry[1] = static_cast<uint32_t>(first + s);
    entry[2] = entry[3] = 0;
  }
}

const uint32_t *R_SceneSurfaceWords() { return g_sceneSurfWords[g_record]; }
const uint32_t *R_SceneSurfaceWordsOf(int recordIndex) { return g_sceneSurfWords[recordIndex & 1]; }

// Writes the entity's records first and then one key per surface with a camera region, whose
// object field is the word index of its record. The two floats go into the last two words of each
// record that gets a key.
void R_AddBModelSurfacesCamera(const gfx_scene_bmodel_t &ent, uint32_t offsetWords, float first, float second,
                               const gfx_region_lists_t &lists, uint8_t reflectionProbe) {
  int start = 0, count = 0;
  if (!BModelSurfaceRange(ent, &start, &count) || !BModelRecordsFit(offsetWords, count)) return;
  R_WriteBModelSurfRecords(ent, offsetWords);
  const gfx_world_t &world = *rgWorld;
  uint32_t *words = g_sceneSurfWords[g_record];
  for (int s = 0; s < count; ++s) {
    const gfx_surface_t &surface = world.surfaces[static_cast<size_t>(start + s)];
    const material_t *material = surface.material;
    if (!material) continue;
    const int region = R_MaterialCameraRegion(material);
    if (region == 3) continue;
    gfx_draw_surf_list_t *list = lists.lists[region];
    if (list->current >= list->end) {
      R_WarnOncePerFrame(15, "R_AddBModelSurfacesCamera");
      return;
    }
    const uint32_t entryWord = offsetWords + 4u * static_cast<uint32_t>(s);
    memcpy(words + entryWord + 2, &first, 4);
    memcpy(words + entryWord + 3, &second, 4);
    gfx_draw_surf_t key = BModelKey(material, entryWord);
    // The key takes just the low five bits of the surface's lightmap index.
    key = R_SetDrawSurfField(key, DRAWSURF_LIGHTMAP_SHIFT, DRAWSURF_LIGHTMAP_BITS,
                             surface.raw[GFX_SURFACE_LIGHTMAP_INDEX] & 31u);
    key = R_SetDrawSurfField(key, DRAWSURF_REFLECTION_PROBE_SHIFT, DRAWSURF_REFLECTION_PROBE_BITS, reflectionProbe);
    key = R_SetDrawSurfField(key, DRAWSURF_PRIMARY_LIGHT_SHIFT, DRAWSURF_PRIMARY_LIGHT_BITS,
                             R_SurfacePrimaryLightIndex(surface));
    *list->current++ = key;
  }
}

// Builds keys that point at records written elsewhere, so offsetWords must be the value those were
// written with. Without a valid range it returns begin unchanged; otherwise it returns the new
// end.
gfx_draw_surf_t *R_AddBModelSurfaces(const gfx_scene_bmodel_t &ent, uint32_t offsetWords, int techType,
                                     gfx_draw_surf_t *begin, gfx_draw_surf_t *end) {
  int start = 0, count = 0;
  // The records are the combining's (shadow passes run beside the camera pass, which writes them
  // too): only read here.
  if (!BModelSurfaceRange(ent, &start, &count) || !BModelRecordsFit(offsetWords, count)) return begin;
  const gfx_world_t &world = *rgWorld;
  for (int s = 0; s < count; ++s) {
    const gfx_surface_t &surface = world.surfaces[static_cast<size_t>(start + s)];
    if (!surface.material || !Material_HasTechnique(surface.material, techType)) continue;
    if (begin >= end) {
      R_WarnOncePerFrame(15, "R_AddBModelSurfaces");
      break;
    }
    *begin++ = BModelKey(surface.material, offsetWords + 4u * static_cast<uint32_t>(s));
  }
  return begin;
}
