#pragma once
// Scene entity visibility: one byte per entity number and view (0 untouched, 1 visible, 2 culled by
// the view's frustum), the per-client cell links of scene entities, the cell passes of commands 6,
// 7 and 8 over the entities linked to each visible cell, and the combining into per-slot bytes.
#include <cstdint>
#include <vector>

#include "gfx/r_cull.h"

constexpr int GFX_ENTITY_VIEWS = 7;  // the camera, two sun partitions, four spot shadows
constexpr int GFX_SCENE_SLOTS = 1024;
constexpr int GFX_SCENE_SURFACE_BYTES = 262144;
constexpr int GFX_CELL_LINK_ROW_WORDS = 256;
constexpr uint16_t GFX_NO_SLOT = 0xFFFF;

enum gfx_scene_vis_kind_t : int { SCENE_VIS_DOBJ = 0, SCENE_VIS_MODEL = 1, SCENE_VIS_BMODEL = 2 };

// A scene entity as visibility reads it: what the scene's entity lists hold of it.
struct gfx_scene_vis_ent_t {
  int entnum;
  float origin[3];
  float radius;             // single models: the model's radius times the placement's scale
  float mins[3], maxs[3];   // animated and brush entities
  bool hasShaderParams;
  uint32_t shaderParamFlags;
  bool skeletonFailed;
  int surfaceCount;         // brush entities
  uint8_t views[GFX_ENTITY_VIEWS];  // brush entities use three
  uint32_t surfaceRecordOffset;     // brush entities with records: in 32-bit words (0: none)
};

void R_AllocEntityVisibility();
void R_FreeEntityVisibility();
// The scene start (R_ClearScene): maps, dropped bits, the seven arrays, the world's per-view bytes,
// the scene lists and the dynamic-entity lists cleared; the calling thread on view 0.
void R_ClearEntityVisibility();
uint8_t *R_EntityVisData(int view);
bool R_EntityDropped(int entnum);

// Adds an entity of a kind to the scene's lists; its slot, or -1 when the kind's slots are taken.
int R_AddSceneVisEntity(gfx_scene_vis_kind_t kind, const gfx_scene_vis_ent_t &entity);
// The sphere-culled single model: visible (1) or culled (2) in each of the three frusta; nothing is
// added when all three cull it. Returns the slot or -1.
int R_AddSceneModelWithCull(const float origin[3], float radius);
gfx_scene_vis_ent_t *R_SceneVisEntity(gfx_scene_vis_kind_t kind, int slot);
int R_SceneVisEntityCount(gfx_scene_vis_kind_t kind);

void R_ClearSceneEntCellLinks(int localClientNum);
void R_UnlinkSceneEntFromCells(int entnum, int localClientNum);
// Table 1: linked as a box, the bounds {mins, maxs} staying alive while linked.
void R_RelinkSceneEntity(const float *bounds, int entnum, int localClientNum);
bool R_SceneEntLinked(int entnum, int localClientNum);
void R_ClearDynEntCellLinks();

// The scene's local client, whose links the cell passes read.
void R_SetSceneVisClient(int localClientNum);
void R_FrustumCullSceneEntities(int eyeCell);
void R_CellSceneEntCmd(const void *record);
void R_CellDynModelCmd(const void *record);
void R_CellDynBrushCmd(const void *record);
// `shadowedLights` (256 bits, may be null) is the view's shadowed-light set: a brush entity in none
// of the three views that one of those lights touches gets its surface records too, to cast.
void R_CombineEntityVisibility(int localClientNum, const uint32_t *shadowedLights = nullptr);
// `shadowedLights` (256 bits, may be null): a model dynamic entity in none of the three views that
// one of the view's shadowed lights touches is listed too, to cast.
void R_CombineDynEntVisibility(const uint32_t *shadowedLights = nullptr);
int R_SceneDynModelCount();
int R_SceneDynBrushCount();
// Reserves a brush entity's scene-surface records: false (with warning 7) when they do not fit.
bool R_AllocBModelSurfRecords(int surfaceCount, uint32_t *offsetWords);
// Whether a brush entity casts into the spot light's shadow: its bit for (entity, light) and not
// dropped this frame.
bool R_BrushEntityCastsSpotShadow(int entnum, int primaryLight);
