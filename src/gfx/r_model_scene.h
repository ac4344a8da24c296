#pragma once
// Scene entities of animated models: their table, the skeleton and bounds built once per entity
// and frame, the skinned surface lists and the draw surfaces they add.
#include <atomic>
#include <cstdint>

#include "gfx/gfx_public.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_skin.h"

constexpr int GFX_SCENE_ENT_PARAMS = 128;
constexpr int GFX_SKIN_RECORD_BYTES = 7180;
constexpr int GFX_SCENE_MODEL_SURFS = 16384;

enum gfx_skeleton_state_t : int {
  GFX_SKEL_NOT_BUILT = 0,
  GFX_SKEL_BUILDING = 1,
  GFX_SKEL_BUILT = 2,
  GFX_SKEL_SKINNING = 3,
  GFX_SKEL_FAILED = 4,  // 4 + n: skinned into n records
};

struct gfx_scene_ent_params_t {
  uint32_t flags;   // bit 1: one sort step earlier; bit 8: in the shadow cookie
  float values[4];  // the first (or third) float, the charred amount, 0, the fourth float
};

struct gfx_scene_dobj_t {
  float lightingOrigin[3];
  float quat[4];
  float origin[3];
  float scale;
  // Written by one builder; the bounds and levels are published by the release store of the
  // state and read after an acquire load of it.
  std::atomic<int> state;
  float mins[3], maxs[3];
  int8_t lods[32];
  const gfx_model_surf_t *surfs;
  uint16_t shaderParamIndex;
  uint16_t entnum;
  const DObj *obj;
  const void *placement;
  uint8_t reflectionProbe;
  uint8_t alternateModel;  // index + 1 of the model using the second entry, 0 none
  uint16_t secondShaderParamIndex;
  const dobj_anim_mat_t *boneMats;
  uint8_t primaryLight;  // found by the camera pass with the entity's lighting
};

struct gfx_scene_model_t {
  float quat[4];
  float origin[3];
  float scale;
  const XModel *model;
  const DObj *obj;
  uint16_t shaderParamIndex;
  uint16_t entnum;
  float radius;
  const void *placement;
  float lightingOrigin[3];
  // Chosen by the combining for a model seen in some view: its level (-1 none) and the index of
  // its first record in the frame's model-surface list.
  int lod;
  int surfIndex;
  uint8_t primaryLight;  // found by the camera pass with the model's lighting
};

struct gfx_scene_bmodel_t {
  uint16_t entnum;
  const gfx_brush_model_t *bmodel;
  float quat[4];
  float origin[3];
  uint8_t reflectionProbe;  // found by the camera pass for its origin
};

// The scene's tables (cleared with the scene's visibility lists).
void R_ClearModelScene();
int R_SceneDObjCount();
int R_SceneModelCount();
gfx_scene_dobj_t *R_SceneDObj(int slot);
gfx_scene_model_t *R_SceneModel(int slot);
int R_SceneBModelCount();
gfx_scene_bmodel_t *R_SceneBModel(int slot);
const gfx_scene_ent_params_t *R_SceneEntParams(int index);
// Takes a parameter entry of the frame holding the four values: its index, or 0 (warning 2) when
// all 128 are taken.
int R_TakeSceneEntParams(uint32_t flags, const float values[4]);
int R_SceneEntParamCount();

// Null (and null `*outEnt`) when another thread builds or built it (wait false), or when the
// build failed; else the bone matrices.
const dobj_anim_mat_t *R_GetSceneDObjSkeleton(gfx_scene_dobj_t *ent, gfx_scene_dobj_t **outEnt, const DObj **outObj,
                                              bool wait);
// The "bound ent" and "skin ent" worker commands: the record is the entity's 32-bit slot.
void R_BoundSceneEntity_Worker(const void *record);

// The surface records of one entity; returns their count (0: nothing drawn).
int R_SkinSceneDObjSurfaces(gfx_scene_dobj_t *ent, const gfx_dobj_desc_t &desc, const dobj_anim_mat_t *skeleton);
void R_SkinSceneEntity_Worker(const void *record);
// Reserves count vertices in the skinned-vertex cache: the byte offset, or -1.
int R_ReserveSkinnedVerts(int count);
// The frame's model-surface records, the cache counter and the skinning jobs queued.
const gfx_model_surf_t *R_SceneModelSurfs();
int R_SceneModelSurfCount();
// The records of frame record `recordIndex` (0 or 1), which the back end draws.
const gfx_model_surf_t *R_SceneModelSurfsOf(int recordIndex);
int R_SceneModelSurfCountOf(int recordIndex);
uint32_t R_SkinnedCacheBytesUsed();
uint32_t R_SkinnedPressureFlags();
int R_QueuedSkinJobCount();
const gfx_skin_job_t *R_QueuedSkinJob(int index);
// Starts a frame of the skinning bookkeeping (frame number for the reuse of locations).
void R_BeginModelSceneFrame(int frameNumber);
// Runs the frame's queued skinning jobs on the calling thread.
void R_RunQueuedSkinJobs();

// Draw surfaces of an animated entity: camera regions (lit, decal, emissive) or by technique.
struct gfx_region_lists_t {
  gfx_draw_surf_list_t *lists[3];
};
void R_AddDObjSurfacesCamera(gfx_scene_dobj_t *ent, uint16_t extraValue, uint8_t primaryLight,
                             const gfx_region_lists_t &lists);
gfx_draw_surf_t *R_AddDObjSurfaces(gfx_scene_dobj_t *ent, int techType, gfx_draw_surf_t *begin, gfx_draw_surf_t *end);
// Draw surfaces of one model whose records of level `lod` start at `surfIndex` of the frame's
// model-surface list: bone-placed records rigid, the others rigid-skinned; the camera form lowers
// the primary sort by `sortDecrement` and sets the shadow-cookie bit from `shadowCookie`.
void R_AddXModelSurfacesCamera(const XModel *model, int surfIndex, int lod, uint16_t shaderParamIndex,
                               uint16_t extraValue, uint8_t primaryLight, bool shadowCookie, int sortDecrement,
                               const gfx_region_lists_t &lists, uint8_t reflectionProbe);
gfx_draw_surf_t *R_AddXModelSurfaces(const XModel *model, int surfIndex, int lod, int techType, gfx_draw_surf_t *begin,
                                     gfx_draw_surf_t *end);

// The frame hand-offs of models: the front end starting record `recordIndex` as frame
// `frameNumber`, and the render thread beginning to draw a record.
void R_BeginModelFrame(int recordIndex, int frameNumber);
void RB_BeginModelFrame(int recordIndex);

// Chooses a single model's level of detail for the culling origin and lists its surfaces in the
// frame's model-surface records: hidden parts as hidden records, the others placed by the model's
// placement. False (nothing listed) when no level is chosen or the records are full.
bool R_SelectModelLodSurfs(const XModel *model, const float *quat, const float *origin, float scale,
                           const uint32_t *hiddenParts, int entnum, int *outLod, int *outSurfIndex);

// A brush entity's scene-surface records in the frame's data, from word `offsetWords` (its first
// entry, after the 8-word header): header {rotation, origin, scale 1}, then per surface {header
// word offset, world surface index, two floats}.
void R_WriteBModelSurfRecords(const gfx_scene_bmodel_t &ent, uint32_t offsetWords);
const uint32_t *R_SceneSurfaceWords();
// The scene-surface words of frame record `recordIndex` (0 or 1), which the back end reads.
const uint32_t *R_SceneSurfaceWordsOf(int recordIndex);
// Draw surfaces of a brush entity whose records start at `offsetWords`: the camera form stores the
// two floats in each surface's entry.
void R_AddBModelSurfacesCamera(const gfx_scene_bmodel_t &ent, uint32_t offsetWords, float first, float second,
                               const gfx_region_lists_t &lists, uint8_t reflectionProbe);
gfx_draw_surf_t *R_AddBModelSurfaces(const gfx_scene_bmodel_t &ent, uint32_t offsetWords, int techType,
                                     gfx_draw_surf_t *begin, gfx_draw_surf_t *end);
