// Spot shadow set-up: view, tile and lookup matrix.
#include "gfx/r_shadow_spot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gfx/gfx_device.h"
#include "gfx/r_cull.h"
#include "gfx/r_drawsurf.h"
#include "gfx/r_entity_vis.h"
#include "gfx/r_light_primary.h"
#include "gfx/r_model_scene.h"
#include "gfx/r_scene.h"
#include "gfx/r_scene_ents.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/gfx_world.h"
#include "universal/universal_public.h"


// Builds a camera at the light for row vectors, with the translation in the fourth row. The
// direction must have unit length: up is a cross product that is not normalized again.
void R_SetupSpotShadowView(const float origin[3], const float forward[3], float cosOuter, float zNear, float zFar,
                           gfx_view_parms_t *out) {
  *out = {};
  // The helper axis is the one after the largest component, so it is never along the direction.
  int largest = 0;
  for (int k = 1; k < 3; ++k)
    if (std::fabs(forward[k]) > std::fabs(forward[largest])) largest = k;
  float helper[3] = {0, 0, 0};
  // For a direction of (0, 0, -1) the largest component is 2, so the helper is axis 0 and the
  // cross product has a length that can be normalized.
  helper[(largest + 1) % 3] = 1;
  float left[3], up[3];
  Vec3Cross(helper, forward, left);
  Vec3Normalize(left);
  Vec3Cross(forward, left, up);
  for (int k = 0; k < 3; ++k) {
    out->origin[k] = origin[k];
    out->axis[0][k] = forward[k], out->axis[1][k] = left[k], out->axis[2][k] = up[k];
    // View x points right, hence the negated left axis, and that is also why the x translation
    // below is positive while the other two are negative.
    out->viewMatrix[k][0] = -left[k];
    out->viewMatrix[k][1] = up[k];
    out->viewMatrix[k][2] = forward[k];
  }
  out->origin[3] = 1;
  out->viewMatrix[3][0] = Vec3Dot(origin, left);
  out->viewMatrix[3][1] = -Vec3Dot(origin, up);
  out->viewMatrix[3][2] = -Vec3Dot(origin, forward);
  out->viewMatrix[3][3] = 1;
  const float c = std::clamp(cosOuter, -1.0f, 1.0f);
  const float s = std::sqrt(1.0f - c * c);
  // The scale is the cotangent of the half angle. A cosine of 0.8 gives a sine of 0.6 and a scale
  // of 1.333, so a point 0.75 to the side per unit of depth lands on the edge. A zero sine gives 0
  // rather than a division by zero.
  const float cot = s > 0 ? c / s : 0.0f;
  out->zNear = zNear;
  out->projectionMatrix[0][0] = cot;
  out->projectionMatrix[1][1] = cot;
  // Depth runs from 0 at the near plane to 1 at the far plane. With 1 and 101 the terms are 1.01
  // and -1.01: depth 1 gives 0, and 101 gives 101 / 101. The two distances must differ.
  out->projectionMatrix[2][2] = zFar / (zFar - zNear);
  out->projectionMatrix[2][3] = 1;
  out->projectionMatrix[3][2] = zNear * zFar / (zNear - zFar);
  MatrixMultiply44(out->viewMatrix, out->projectionMatrix, out->viewProjectionMatrix);
  MatrixInverse44(out->viewProjectionMatrix, out->inverseViewProjectionMatrix);
}

// Picks the map and the tile within it. With quality on, shadows 0 and 1 take 1024 tiles in the
// sun map; the rest use 512 tiles in the spot map and keep their index, so shadow 2 starts at row
// 1024 there.
void R_SetupSpotShadowTile(int index, bool quality, gfx_spot_shadow_setup_t *out) {
  if (quality && index < 2) {
    out->renderTarget = R_RENDERTARGET_SHADOWMAP_SUN;
    out->tileRows = 2;
    out->tile = {0, index * 1024, 1024, 1024};
    const float bias[4] = {1.0f / 4096, 1.0f / 4096, 1.0f / 2048, -1.0f / 8192};
    std::memcpy(out->depthBias, bias, sizeof(bias));
    out->clear = index == 0;
  } else {
    out->renderTarget = R_RENDERTARGET_SHADOWMAP_SPOT;
    out->tileRows = 4;
    out->tile = {0, index * 512, 512, 512};
    const float bias[4] = {1.0f / 2048, 1.0f / 4096, 1.0f / 1024, -1.0f / 8192};
    std::memcpy(out->depthBias, bias, sizeof(bias));
    // The first tile that lands in the spot map clears it.
    out->clear = quality ? index == 2 : index == 0;
  }
}

// Turns the shadow's clip space into texture coordinates of its tile: x goes from -1..1 to 0..1,
// and y is flipped and squeezed into one row. For index 1 of 4 rows, y = 1 maps to 0.25 and y = -1
// to 0.5.
void R_SpotShadowLookupMatrix(const float vp[4][4], int index, int tileRows, float out[4][4]) {
  const float n = static_cast<float>(tileRows), s = static_cast<float>(index);
  for (int r = 0; r < 4; ++r) {
    out[r][0] = (vp[r][0] + vp[r][3]) * 0.5f;
    out[r][1] = vp[r][3] * s / n + (vp[r][3] - vp[r][1]) / (2 * n);
    out[r][2] = vp[r][2];
    out[r][3] = vp[r][3];
  }
  out[2][3] *= 0.9995f;
}

void R_SetupSpotShadow(int index, bool quality, const float origin[3], const float forward[3], float cosOuter,
                       float nearDistance, float range, gfx_spot_shadow_setup_t *out) {
  // The lookup matrix comes last because it needs both the view-projection matrix and the tile's
  // row count. The near plane is one unit past nearDistance, so range must be greater than that.
  R_SetupSpotShadowView(origin, forward, cosOuter, nearDistance + 1.0f, range, &out->view);
  R_SetupSpotShadowTile(index, quality, out);
  R_SpotShadowLookupMatrix(out->view.viewProjectionMatrix, index, out->tileRows, out->lookupMatrix);
}

// The record is writable even through a const view, which lets R_BuildSpotShadowDrawLists store
// its caster ranges.
gfx_view_spot_shadows_t &R_ViewSpotShadows(const gfx_view_info_t *view) { return R_RecordOfView<gfx_view_spot_shadows_t>(view); }

void R_SetupViewSpotShadows(gfx_view_info_t *view) {
  gfx_view_spot_shadows_t &out = R_ViewSpotShadows(view);
  // Cleared before the early return, so a view without these shadows reports none instead of an
  // earlier count.
  out.count = 0;
  if (view->shadowType != 2) return;
  const int sun = rgWorld ? rgWorld->sunPrimaryLightIndex : 0;
  // The large tiles are rows of the sun map: a view that draws the sun's partitions there keeps
  // its spot shadows in the spot map, or they would draw over the partitions the sun reads.
  const bool quality = R_DvarBool("sm_qualitySpotShadow") && !rg_shadowMapScale.sunShadowActive;
  const int lights = std::clamp(view->primaryLightCount, 0, GFX_MAX_PRIMARY_LIGHTS);
  for (int i = 1; i < lights && out.count < GFX_MAX_SPOT_SHADOWS; ++i) {
    // One bit per light, 32 to a word: light 37 is bit 5 of word 1.
    if (i == sun || !((view->shadowCastingLights[i >> 5] >> (i & 31)) & 1u)) continue;
    gfx_world_light_t light;
    std::memcpy(&light, view->primaryLights[i], sizeof(light));
    // The radius becomes the far plane while the near plane is at 1, so it must exceed 1. Written
    // as a negated comparison, the test also rejects NaN.
    if (light.type != 2 || !(light.radius > 1.0f)) continue;
    // The record's direction points back towards the light: the shadow looks the other way.
    float forward[3] = {-light.dir[0], -light.dir[1], -light.dir[2]};
    const float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1] + forward[2] * forward[2]);
    if (!(length > 0.0f) || !std::isfinite(length)) continue;
    for (float &f : forward) f /= length;
    // A slot is taken only after the checks have passed, so used slots are contiguous and light[s]
    // maps a slot back to its light.
    const int s = out.count++;
    out.light[s] = i;
    R_SetupSpotShadow(s, quality, light.origin, forward, light.cosHalfFovOuter, 0.0f, light.radius, &out.shadows[s]);
  }
}

// Collects the entity casters of one shadow into the last of its three staging lists, sorts them
// and returns their number; an index out of range returns 0. Entities it tests are also marked in
// their visibility record, 1 for inside and 2 for outside.
int R_AddSpotShadowCasters(const gfx_view_info_t *view, int s, int techType) {
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
  if (s < 0 || s >= std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS)) return 0;
  // The shadow's frustum: its four sides and its near and far planes.
  static const float kClip[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  gfx_cull_plane_t planes[6];
  // The rows of kClip keep x and y between -w and w, and z between 0 and w, which matches the
  // depth range of the shadow's projection.
  R_BuildFrustumPlanes(planes, 6, spots.shadows[s].view.viewProjectionMatrix, kClip);
  const int entityView = 3 + s;
  // Each shadow owns three neighbouring lists: world surfaces, static models, then these entities.
  // Shadow 1 uses offsets 3, 4 and 5.
  const int index = GFX_SPOT_STAGING_LIST_FIRST + 3 * s + 2;
  gfx_draw_surf_list_t list = R_BeginDrawSurfList(index);
  for (int slot = 0; slot < R_SceneDObjCount(); ++slot) {
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_DOBJ, slot);
    if (!vis) continue;
    gfx_scene_dobj_t *ent = R_SceneDObj(slot);
    if (!ent->obj || ent->state.load(std::memory_order_acquire) == GFX_SKEL_FAILED) continue;
    const bool outside = R_BoxOutsidePlanes(6, ent->mins, ent->maxs, planes);
    // The combining claimed the entities the camera and the sun see; one only this shadow reaches
    // is claimed here. Its vertex skinning queues with the camera's, which runs before the frame
    // is drawn. Surface records are there once skinned (a state past "failed").
    if (!outside && ent->state.load(std::memory_order_acquire) < GFX_SKEL_FAILED) R_ClaimSkinnedCacheForEnt(slot);
    // The state is loaded again because the claim above may have changed it. An entity without
    // skinned surfaces is skipped before its visibility is written.
    if (ent->state.load(std::memory_order_acquire) <= GFX_SKEL_FAILED) continue;
    vis->views[entityView] = outside ? 2 : 1;
    if (!outside) list.current = R_AddDObjSurfaces(ent, techType, list.current, list.end);
  }
  for (int slot = 0; slot < R_SceneModelCount(); ++slot) {
    gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_MODEL, slot);
    if (!vis) continue;
    const gfx_scene_model_t *m = R_SceneModel(slot);
    if (!m->model || m->lod < 0) continue;
    const bool outside = R_CullSphereWithPlanes(6, m->origin, m->radius, planes);
    vis->views[entityView] = outside ? 2 : 1;
    if (!outside) list.current = R_AddXModelSurfaces(m->model, m->surfIndex, m->lod, techType, list.current, list.end);
  }
  // Brush entities the light touches (their bits for it) and not dropped, through the surface
  // records the combining wrote.
  for (int slot = 0; slot < R_SceneBModelCount(); ++slot) {
    const gfx_scene_vis_ent_t *vis = R_SceneVisEntity(SCENE_VIS_BMODEL, slot);
    // A record offset of 0 means no surface records were written for this entity.
    if (!vis || !vis->surfaceRecordOffset || !R_BrushEntityCastsSpotShadow(vis->entnum, spots.light[s])) continue;
    list.current = R_AddBModelSurfaces(*R_SceneBModel(slot), vis->surfaceRecordOffset, techType, list.current, list.end);
  }
  // Model dynamic entities of the frame's list that the light touches (their bits for it), at their
  // pose's level.
  const gfx_world_t *world = rgWorld;
  if (world && gfx_hooks.dynEntModelPose) {
    for (int i = 0; i < R_SceneDynModelCount(); ++i) {
      // An entry is three 16-bit values, 6 bytes. The check stops at the last whole entry: a list
      // of 20 bytes yields three.
      if (static_cast<size_t>(i + 1) * 6 > world->sceneDynModelList.size()) break;
      uint16_t fields[3];
      // Copied out because the list is raw bytes. The values are the level of detail, the surface
      // record offset and the entity's index, in that order.
      std::memcpy(fields, world->sceneDynModelList.data() + static_cast<size_t>(i) * 6, sizeof(fields));
      if (!R_DynEntHasPrimaryLight(*world, fields[2], 0, spots.light[s])) continue;
      const XModel *model = nullptr;
      float quat[4], origin[3];
      uint16_t fades[2];
      if (!gfx_hooks.dynEntModelPose(fields[2], &model, quat, origin, fades) || !model) continue;
      list.current = R_AddXModelSurfaces(model, fields[1], fields[0], techType, list.current, list.end);
    }
  }
  // Brush dynamic entities of the frame's list that the light touches (their brush-kind bits), at
  // their pose.
  if (world && gfx_hooks.dynEntBrushPose) {
    for (int i = 0; i < R_SceneDynBrushCount(); ++i) {
      // Brush entries are 4 bytes: the surface record offset, then the entity's index.
      if (static_cast<size_t>(i + 1) * 4 > world->sceneDynBrushList.size()) break;
      uint16_t fields[2];
      std::memcpy(fields, world->sceneDynBrushList.data() + static_cast<size_t>(i) * 4, sizeof(fields));
      if (!R_DynEntHasPrimaryLight(*world, fields[1], 1, spots.light[s])) continue;
      gfx_scene_bmodel_t pose{};
      uint16_t fades[2];
      if (!gfx_hooks.dynEntBrushPose(fields[1], &pose.bmodel, pose.quat, pose.origin, fades) || !pose.bmodel) continue;
      list.current = R_AddBModelSurfaces(pose, fields[0], techType, list.current, list.end);
    }
  }
  // The list is ended before its count is read and its buffer sorted.
  R_EndDrawSurfList(index, list);
  const int count = gfx_draw_surf_partial_lists.count[index].load();
  R_SortDrawSurfs(count, gfx_draw_surf_partial_lists.buffer[index]);
  return count;
}

int R_AddWorldSurfacesSpotShadow(const gfx_view_info_t *view, int s) {
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
  const gfx_world_t *world = rgWorld;
  if (!world || s < 0 || s >= std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS)) return 0;
  static const float kClip[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  gfx_cull_plane_t planes[6];
  R_BuildFrustumPlanes(planes, 6, spots.shadows[s].view.viewProjectionMatrix, kClip);
  // The casting surfaces whose bounds reach the shadow's frustum, in the world's order.
  const size_t count = std::min(world->surfaces.size(), world->bspDrawSurfs.size());
  std::vector<uint8_t> visible(count, 0);
  for (size_t i = 0; i < count; ++i) {
    if (!(world->bspDrawSurfs[i] & DRAWSURF_SHADOW_CASTER_BIT)) continue;
    float mins[3], maxs[3];
    std::memcpy(mins, world->surfaces[i].raw + GFX_SURFACE_MINS, sizeof(mins));
    std::memcpy(maxs, world->surfaces[i].raw + GFX_SURFACE_MAXS, sizeof(maxs));
    visible[i] = !R_BoxOutsidePlanes(6, mins, maxs, planes);
  }
  const int index = GFX_SPOT_STAGING_LIST_FIRST + 3 * s;
  // With no surfaces the count is 0 and a null visibility pointer is passed.
  R_AddWorldSurfaces(*world, visible.empty() ? nullptr : visible.data(), index, 0, static_cast<int>(count), 256);
  return gfx_draw_surf_partial_lists.count[index].load();
}

// Fills the middle list of the shadow's three with the static models in its frustum, then sorts it
// and returns the number listed.
int R_AddStaticModelSurfacesSpotShadow(const gfx_view_info_t *view, int s) {
  const gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
  gfx_world_t *world = rgWorld;
  if (!world || s < 0 || s >= std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS)) return 0;
  static const float kClip[6][4] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 0}, {0, 0, -1, 1}};
  gfx_cull_plane_t planes[6];
  R_BuildFrustumPlanes(planes, 6, spots.shadows[s].view.viewProjectionMatrix, kClip);
  // The instances whose placed bounds reach the shadow's frustum.
  const size_t count = std::min(world->staticModelDrawInsts.size(), world->staticModelInsts.size());
  std::vector<uint8_t> visible(count, 0);
  for (size_t i = 0; i < count; ++i)
    visible[i] = !R_BoxOutsidePlanes(6, world->staticModelInsts[i].mins, world->staticModelInsts[i].maxs, planes);
  const int index = GFX_SPOT_STAGING_LIST_FIRST + 3 * s + 1;
  // With no instances an empty list is still begun and ended, because its count is read just below
  // and the merge takes this list in with the other two.
  if (count > 0) R_AddStaticModelShadowSurfaces(world, visible.data(), R_StaticModelViewParms(view), index, 256);
  else R_EndDrawSurfList(index, R_BeginDrawSurfList(index));
  const int listed = gfx_draw_surf_partial_lists.count[index].load();
  R_SortDrawSurfs(listed, gfx_draw_surf_partial_lists.buffer[index]);
  return listed;
}

void R_BuildSpotShadowDrawLists(const gfx_view_info_t *view, int techType) {
  gfx_view_spot_shadows_t &spots = R_ViewSpotShadows(view);
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  // For each shadow the three lists must be filled before they are merged, since the merge takes
  // them as one consecutive range.
  for (int s = 0; s < std::clamp(spots.count, 0, GFX_MAX_SPOT_SHADOWS); ++s) {
    R_AddWorldSurfacesSpotShadow(view, s);
    R_AddStaticModelSurfacesSpotShadow(view, s);
    R_AddSpotShadowCasters(view, s, techType);
    gfx_spot_shadow_setup_t &shadow = spots.shadows[s];
    shadow.casterTechType = techType;
    // The caster range is the growth of the frame's list across the merge: from 120 to 150 gives
    // first 120 and count 30. Nothing else may append to that list between the two reads.
    shadow.casterFirst = frame->drawSurfCount;
    R_MergeDrawSurfLists(GFX_SPOT_STAGING_LIST_FIRST + 3 * s, 3);
    shadow.casterCount = frame->drawSurfCount - shadow.casterFirst;
  }
}
