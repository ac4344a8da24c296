// The camera pass of the scene's entities. One command runs per view and owns that view's lit,
// decal and emissive lists, so the adders write them without atomics; the counts are stored and
// the lists sorted when it ends.
#include "gfx/gfx_device.h"
#include "gfx/r_scene_ents.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "gfx/gfx_public.h"
#include "gfx/gfx_world.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_grid.h"
#include "gfx/r_light_primary.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_visibility.h"
#include "universal/universal_public.h"

namespace {
// The handle each entity number kept for its model, so an entity standing still keeps its slot.
// Only the camera pass (one command at a time) touches it.
std::array<uint16_t, 65536> g_keptHandles{};


// The nearest of a set of probes to a point (0 without any).
template <typename Index>
uint8_t NearestProbe(const gfx_world_t &world, const float *point, int count, Index index) {
  uint8_t best = 0;
  float bestDist = 0;
  for (int i = 0; i < count; ++i) {
    const int probe = index(i);
    if (probe < 0 || probe >= static_cast<int>(world.reflectionProbes.size())) continue;
    const float *o = world.reflectionProbes[static_cast<size_t>(probe)].origin;
    const float d = (o[0] - point[0]) * (o[0] - point[0]) + (o[1] - point[1]) * (o[1] - point[1]) +
                    (o[2] - point[2]) * (o[2] - point[2]);
    if (i == 0 || d < bestDist) best = static_cast<uint8_t>(probe), bestDist = d;
  }
  return best;
}

// The reflection probe of a point: the nearest of its cell's probes, or of the whole world's
// outside every cell.
uint8_t ProbeForPoint(const float *point) {
  const gfx_world_t *world = rgWorld;
  if (!world) return 0;
  const int cell = R_CellForPoint(point);
  if (cell < 0 || cell >= static_cast<int>(world->cells.size()))
    return NearestProbe(*world, point, static_cast<int>(world->reflectionProbes.size()), [](int i) { return i; });
  const std::vector<uint8_t> &own = world->cells[static_cast<size_t>(cell)].reflectionProbes;
  return NearestProbe(*world, point, static_cast<int>(own.size()), [&](int i) { return own[static_cast<size_t>(i)]; });
}

// Each model dynamic entity of the frame's list seen by the camera: lit at its pose; a first fade
// that is not 0 takes a parameter entry holding both fades.
std::vector<uint16_t> g_dynKeptHandles;

void AddDynModelsCamera(const gfx_region_lists_t &lists) {
  gfx_world_t *world = rgWorld;
  if (!world || !gfx_hooks.dynEntModelPose) return;
  std::vector<uint8_t> &seen = world->dynEntVisData[0][0];
  g_dynKeptHandles.resize(static_cast<size_t>(std::max(world->dynEntCount[0], 0)));
  for (int i = 0; i < R_SceneDynModelCount(); ++i) {
    if (static_cast<size_t>(i + 1) * 6 > world->sceneDynModelList.size()) break;
    uint16_t fields[3];
    memcpy(fields, world->sceneDynModelList.data() + static_cast<size_t>(i) * 6, sizeof(fields));
    const int id = fields[2];
    if (static_cast<size_t>(id) >= seen.size() || !(seen[static_cast<size_t>(id)] & 1)) continue;
    const XModel *model = nullptr;
    float quat[4], origin[3];
    uint16_t fades[2];
    if (!gfx_hooks.dynEntModelPose(id, &model, quat, origin, fades) || !model) continue;
    uint16_t scratch = 0;
    uint16_t *kept = static_cast<size_t>(id) < g_dynKeptHandles.size() ? &g_dynKeptHandles[static_cast<size_t>(id)]
                                                                         : &scratch;
    uint8_t info[2] = {};
    const uint16_t handle = R_GetModelLightingHandle(origin, kept, R_PrimaryLightForDynEnt, &id, info);
    if (!handle) {
      seen[static_cast<size_t>(id)] = 0;
      continue;
    }
    const float first = R_DynEntFade(fades[0], 0), second = R_DynEntFade(fades[1], 1);
    // The entry's second value is the one the charred bit reads.
    const float values[4] = {0, first, second, 0};
    const int entry = first != 0 ? R_TakeSceneEntParams(0, values) : 0;
    R_AddXModelSurfacesCamera(model, fields[1], fields[0], static_cast<uint16_t>(entry), handle, info[0], false, 0,
                              lists, 0);
  }
}

// Each brush dynamic entity of the frame's list seen by the camera: the probe of its origin and
// its two fades.
void AddDynBrushesCamera(const gfx_region_lists_t &lists) {
  gfx_world_t *world = rgWorld;
  if (!world || !gfx_hooks.dynEntBrushPose) return;
  const std::vector<uint8_t> &seen = world->dynEntVisData[1][0];
  for (int i = 0; i < R_SceneDynBrushCount(); ++i) {
    if (static_cast<size_t>(i + 1) * 4 > world->sceneDynBrushList.size()) break;
    uint16_t fields[2];
    memcpy(fields, world->sceneDynBrushList.data() + static_cast<size_t>(i) * 4, sizeof(fields));
    const int id = fields[1];
    if (static_cast<size_t>(id) >= seen.size() || !(seen[static_cast<size_t>(id)] & 1)) continue;
    gfx_scene_bmodel_t ent{};
    uint16_t fades[2];
    if (!gfx_hooks.dynEntBrushPose(id, &ent.bmodel, ent.quat, ent.origin, fades) || !ent.bmodel) continue;
    ent.entnum = static_cast<uint16_t>(R_RendererConfig().entnumNone > 0 ? R_RendererConfig().entnumNone : 1023);
    ent.reflectionProbe = ProbeForPoint(ent.origin);
    R_AddBModelSurfacesCamera(ent, fields[0], R_DynEntFade(fades[0], 0), R_DynEntFade(fades[1], 1), lists,
                              ent.reflectionProbe);
  }
}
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

uint8_t R_PrimaryLightForDynEnt(const void *arg) {
  const gfx_world_t *world = rgWorld;
  if (!world || !arg) return 0;
  int id = 0;
  memcpy(&id, arg, sizeof(id));
  return id >= 0 && static_cast<size_t>(id) < world->nonSunPrimaryLightForModelDynEnt.size()
             ? world->nonSunPrimaryLightForModelDynEnt[static_cast<size_t>(id)]
             : 0;
}

bool R_SelectDynModelLodSurfs(int dynEntId, uint16_t *lod, uint16_t *surfIndex) {
  const XModel *model = nullptr;
  float quat[4], origin[3];
  uint16_t fades[2];
  // Until the client draws its dynamic entities they keep their place in the list without records
  // (the camera pass adds nothing for them then).
  if (!gfx_hooks.dynEntModelPose) {
    *lod = *surfIndex = 0;
    return true;
  }
  if (!gfx_hooks.dynEntModelPose(dynEntId, &model, quat, origin, fades)) return false;
  int level = -1, first = 0;
  const int none = R_RendererConfig().entnumNone > 0 ? R_RendererConfig().entnumNone : 1023;
  if (!R_SelectModelLodSurfs(model, quat, origin, 1.0f, nullptr, none, &level, &first)) return false;
  *lod = static_cast<uint16_t>(level);
  *surfIndex = static_cast<uint16_t>(first);
  return true;
}

float R_DynEntFade(uint16_t value, int which) {
  return std::clamp(static_cast<float>(value) * (which == 0 ? 0.0002f : 0.001f), 0.0f, 1.0f);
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
  // Single models: lighting for their sphere; a parameter entry may put them in the shadow cookie
  // and sort them one step earlier.
  for (int slot = 0; slot < R_SceneModelCount(); ++slot) {
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_MODEL, slot);
    if (!vis || !(vis->views[0] & 1)) continue;
    gfx_scene_model_t *m = R_SceneModel(slot);
    if (!m->model || m->lod < 0) continue;
    const float sphere[4] = {m->origin[0], m->origin[1], m->origin[2], m->radius};
    uint16_t scratch = 0;
    uint16_t *kept = m->entnum != none ? &g_keptHandles[m->entnum] : &scratch;
    uint8_t info[2] = {};
    const uint16_t handle = R_GetModelLightingHandle(m->lightingOrigin, kept, R_PrimaryLightForSphereEnt, sphere, info);
    if (!handle) {
      vis->views[0] = 0;
      continue;
    }
    m->primaryLight = info[0];
    const uint32_t flags = m->shaderParamIndex ? R_SceneEntParams(m->shaderParamIndex)->flags : 0;
    const bool cookie = (flags & 8) && R_DvarBool("sc_enable");
    R_AddXModelSurfacesCamera(m->model, m->surfIndex, m->lod, m->shaderParamIndex, handle, info[0], cookie,
                              (flags & 1) ? 1 : 0, lists, 0);
  }
  AddDynModelsCamera(lists);
  // Brush entities: the probe of their origin, both floats 0.
  for (int slot = 0; slot < R_SceneBModelCount(); ++slot) {
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_BMODEL, slot);
    if (!vis || !(vis->views[0] & 1)) continue;
    gfx_scene_bmodel_t *b = R_SceneBModel(slot);
    if (!b->bmodel) continue;
    b->reflectionProbe = ProbeForPoint(b->origin);
    R_AddBModelSurfacesCamera(*b, vis->surfaceRecordOffset, 0, 0, lists, b->reflectionProbe);
  }
  AddDynBrushesCamera(lists);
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

void R_ClearSceneEntLightingHandles() {
  g_keptHandles.fill(0);
  std::fill(g_dynKeptHandles.begin(), g_dynKeptHandles.end(), uint16_t{0});
}
