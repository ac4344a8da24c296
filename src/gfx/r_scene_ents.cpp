// The camera pass of the scene's entities. One command runs per view and owns that view's lit,
// decal and emissive lists, so the adders write them without atomics; the counts are stored and
// the lists sorted when it ends.
#include "gfx/r_scene_ents.h"

#include <array>
#include <cstring>

#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_primary.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"

namespace {
// The handle each entity number kept for its model, so an entity standing still keeps its slot.
// Only the camera pass (one command at a time) touches it.
std::array<uint16_t, 65536> g_keptHandles{};
}  // namespace

uint8_t R_PrimaryLightForBoxEnt(const void *arg) {
  const gfx_world_t *world = rgWorld;
  if (!world || !arg) return 0;
  const float *box = static_cast<const float *>(arg);
  return static_cast<uint8_t>(R_PrimaryLightForBox(*world, box, box + 3));
}

uint8_t R_PrimaryLightForSphereEnt(const void *arg) {
  const gfx_world_t *world = rgWorld;
  if (!world || !arg) return 0;
  const float *sphere = static_cast<const float *>(arg);
  return static_cast<uint8_t>(R_PrimaryLightForSphere(*world, sphere, sphere[3]));
}

bool R_ClaimSkinnedCacheForEnt(int slot) {
  if (slot < 0 || slot >= R_SceneDObjCount()) return false;
  gfx_scene_dobj_t *ent = R_SceneDObj(slot);
  // A visibility entry the model table does not hold keeps the bytes it was given.
  if (!ent->obj) return true;
  gfx_scene_dobj_t *built = nullptr;
  const DObj *obj = nullptr;
  const dobj_anim_mat_t *skeleton = R_GetSceneDObjSkeleton(ent, &built, &obj, true);
  if (!skeleton) return false;
  int expected = GFX_SKEL_BUILT;
  if (ent->state.compare_exchange_strong(expected, GFX_SKEL_SKINNING, std::memory_order_acq_rel)) {
    gfx_dobj_desc_t desc{};
    int records = 0;
    if (gfx_model_hooks.describeDObj && gfx_model_hooks.describeDObj(ent->obj, &desc))
      records = R_SkinSceneDObjSurfaces(ent, desc, skeleton);
    ent->state.store(GFX_SKEL_FAILED + records, std::memory_order_release);
  }
  return true;
}

void R_AddSceneEntitiesCamera(const void *record) {
  uint32_t view = 0;
  memcpy(&view, record, sizeof(view));
  (void)view;  // every view's camera pass fills the camera lists: only the scene view queues one
  gfx_draw_surf_list_t lit = R_BeginDrawSurfList(GFX_SCENE_ENT_LIST_LIT);
  gfx_draw_surf_list_t decal = R_BeginDrawSurfList(GFX_SCENE_ENT_LIST_DECAL);
  gfx_draw_surf_list_t emissive = R_BeginDrawSurfList(GFX_SCENE_ENT_LIST_EMISSIVE);
  const gfx_region_lists_t lists{{&lit, &decal, &emissive}};
  const int none = R_RendererConfig().entnumNone > 0 ? R_RendererConfig().entnumNone : 1023;
  const int count = R_SceneDObjCount();
  for (int slot = 0; slot < count; ++slot) {
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, slot);
    if (!vis || !(vis->views[0] & 1)) continue;
    gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    if (!ent->obj) continue;
    // Drawn only once skinned: a state past "failed" counts its surface records.
    if (ent->state.load(std::memory_order_acquire) <= GFX_SKEL_FAILED) {
      vis->views[0] = 0;
      continue;
    }
    float box[6];
    memcpy(box, ent->mins, sizeof(ent->mins));
    memcpy(box + 3, ent->maxs, sizeof(ent->maxs));
    uint16_t scratch = 0;
    uint16_t *kept = ent->entnum != none ? &g_keptHandles[ent->entnum] : &scratch;
    uint8_t info[2] = {};
    const uint16_t handle = R_GetModelLightingHandle(ent->lightingOrigin, kept, R_PrimaryLightForBoxEnt, box, info);
    if (!handle) {
      vis->views[0] = 0;
      continue;
    }
    ent->primaryLight = info[0];
    R_AddDObjSurfacesCamera(ent, handle, info[0], lists);
  }
  const int indices[3] = {GFX_SCENE_ENT_LIST_LIT, GFX_SCENE_ENT_LIST_DECAL, GFX_SCENE_ENT_LIST_EMISSIVE};
  for (int i = 0; i < 3; ++i) {
    R_EndDrawSurfList(indices[i], *lists.lists[i]);
    R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[indices[i]].load(),
                    gfx_draw_surf_partial_lists.buffer[indices[i]]);
  }
}

uint16_t R_SceneEntLightingHandle(int entnum) {
  return entnum >= 0 && entnum < static_cast<int>(g_keptHandles.size()) ? g_keptHandles[static_cast<size_t>(entnum)]
                                                                         : 0;
}

void R_ClearSceneEntLightingHandles() { g_keptHandles.fill(0); }
