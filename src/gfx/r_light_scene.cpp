// The scene driver's light steps: the view's spot light.
#include <algorithm>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_light_dynamic.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_scene.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/r_shadow_spot.h"
#include "gfx/r_shadow_sun.h"
#include "gfx/r_warnings.h"
#include "gfx/r_workers.h"
#include "gfx/r_world_surfaces.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

// Carries a view's lights from selection to draw lists and shadow casters. The first dynamic light
// may become the view's spot light and, when it casts shadows, is appended to the view's primary
// lights; the shadow setup then picks the lights that cast. R_AddDynamicLights reads that pick
// while gathering the lit world surfaces, so it must run after both, and R_AddLightDrawLists turns
// the gathered surfaces into sorted lists. Light lists are shared through a table keyed by view
// address, and shadow choices persist per local client. Whole light records are copied in and out
// of the view with memcpy, hence the size check here.
static_assert(sizeof(gfx_world_light_t) == GFX_PRIMARY_LIGHT_BYTES, "a view's light record is 64 bytes");

bool R_AddViewShadowableLight(gfx_view_info_t *view, const gfx_world_light_t &light) {
  const int count = view->primaryLightCount;
  // The last slot is never filled, so a view holds at most GFX_MAX_PRIMARY_LIGHTS - 1 lights.
  if (count >= GFX_MAX_PRIMARY_LIGHTS - 1) {
    Com_PrintError(CON_CHANNEL_GFX, "Too many total shadowable lights (%d)\n", count);
    return false;
  }
  std::memcpy(view->primaryLights[count], &light, sizeof(light));
  // A new light starts out visible: light 37 sets bit 5 of word 1.
  view->visiblePrimaryLights[count >> 5] |= 1u << (count & 31);
  view->primaryLightCount = count + 1;
  return true;
}

void R_SetupDlightShadow(gfx_view_info_t *view) {
  // Reset first, so that each early return below leaves the view without a spot light.
  view->hasSpotLight = false;
  if (R_DvarInt("r_dlightLimit", 4) == 0 || gfxLightingMode != 3 || R_DynamicLightCount() == 0) return;
  // Only the first dynamic light can become the spot light; a later one of kind 2 is not looked
  // for. The count test above makes this index valid.
  const gfx_dlight_t &first = R_DynamicLights()[0];
  if (first.kind != 2) return;
  view->spotLight = first;
  view->spotLightSurfaceCount = 0;
  view->spotLightSurfaces = nullptr;
  view->hasSpotLight = true;
  // A spot light without shadows stays in view->spotLight but takes no primary light slot.
  if (!first.castsShadows) return;
  // Zeroed at the start, so fields not assigned below do not carry stack contents into the view.
  gfx_world_light_t record{};
  record.type = first.kind;
  record.canUseShadowMap = first.castsShadows;
  record.cullDist = first.spot;
  std::memcpy(record.color, first.color, sizeof(record.color));
  std::memcpy(record.dir, first.dir, sizeof(record.dir));
  std::memcpy(record.origin, first.origin, sizeof(record.origin));
  record.radius = first.radius;
  record.cosHalfFovOuter = first.cosHalfFovOuter;
  record.cosHalfFovInner = first.cosHalfFovInner;
  record.exponent = first.flags;
  record.def = first.def;
  // R_AddDynamicLights finds this light again as the last primary light, so no other light may be
  // appended in between.
  R_AddViewShadowableLight(view, record);
}

namespace {
// One set per scene view of both frame records.
gfx_view_light_lists_t g_lightLists[2 * GFX_MAX_SCENE_VIEWS];
int g_nextLightLists = 0;

// An unknown view takes over the next slot in turn. The slot keeps its former count and surfaces,
// so R_AddDynamicLights must reset it before R_AddLightDrawLists uses it.
gfx_view_light_lists_t &ListsFor(const gfx_view_info_t *view) {
  for (gfx_view_light_lists_t &lists : g_lightLists)
    if (lists.view == view) return lists;
  gfx_view_light_lists_t &lists = g_lightLists[g_nextLightLists];
  g_nextLightLists = (g_nextLightLists + 1) % (2 * GFX_MAX_SCENE_VIEWS);
  lists.view = view;
  return lists;
}

// An index outside 0 to 255 reads as clear, which lets callers pass -1 for "no such light".
bool Bit(const uint32_t bits[8], int i) { return i >= 0 && i < 256 && ((bits[i >> 5] >> (i & 31)) & 1u); }
}  // namespace

void R_ClearViewLightLists() {
  for (gfx_view_light_lists_t &lists : g_lightLists) {
    lists.view = nullptr;
    lists.count = lists.drawListCount = 0;
    for (std::vector<uint16_t> &surfaces : lists.surfaces) surfaces.clear();
  }
}

// Unlike ListsFor, a lookup of an unknown view claims no slot and gets a shared empty set.
const gfx_view_light_lists_t &R_ViewLightLists(const gfx_view_info_t *view) {
  static const gfx_view_light_lists_t empty{};
  for (const gfx_view_light_lists_t &lists : g_lightLists)
    if (lists.view == view) return lists;
  return empty;
}

void R_AddDynamicLights(gfx_view_info_t *view) {
  gfx_view_light_lists_t &lists = ListsFor(view);
  // Emptied before the early return, so a view with dynamic lights switched off does not draw
  // those of an earlier frame.
  lists.count = 0;
  lists.drawListCount = 0;
  if (!rgWorld || R_DvarInt("r_dlightLimit", 4) == 0 || gfxLightingMode != 3) return;
  gfx_dlight_t kept[MAX_ADDED_DLIGHTS];
  const int count = R_SelectDynamicLights(view->viewParms.origin, kept);
  const dvar_t *shadows = Dvar_FindVar("r_spotLightShadows");
  const bool spotShadows = shadows && shadows->current.enabled;
  // The view's spot light, when it casts shadows, is the last of the view's lights.
  const int spotIndex = view->hasSpotLight && view->spotLight.castsShadows ? view->primaryLightCount - 1 : -1;
  for (int i = 0; i < count; ++i) {
    std::vector<uint16_t> surfaces = R_LightWorldSurfaces(*rgWorld, kept[i]);
    // The first kept light is taken to be the view's spot light. Its surface count is stored even
    // when it is 0, and the pointer then stays null.
    if (i == 0 && view->hasSpotLight) {
      view->spotLightSurfaceCount = static_cast<int>(surfaces.size());
      view->spotLightSurfaces = nullptr;
    }
    if (surfaces.empty()) continue;
    // Lights that reach no surface are skipped, so the slot can differ from i: if light 0 lights
    // nothing, light 1 goes to slot 0.
    const int at = lists.count++;
    lists.lights[at] = kept[i];
    lists.surfaces[at] = std::move(surfaces);
    const bool shadowed = i == 0 && spotIndex >= 0 && Bit(view->shadowCastingLights, spotIndex);
    lists.technique[at] = R_LightDrawListTechnique(kept[i], spotShadows, shadowed);
    // Taken after the move, because the pointer must refer to the stored vector. It holds until
    // that slot's surfaces are replaced or cleared.
    if (i == 0 && view->hasSpotLight) view->spotLightSurfaces = lists.surfaces[at].data();
  }
}

namespace {
gfx_view_lights_t g_viewLights[GFX_MAX_LOCAL_CLIENTS];

// Neither helper checks the range; the caller passes the sun only after testing it against the
// clamped light count.
void SetLightBit(uint32_t bits[8], int i) { bits[i >> 5] |= 1u << (i & 31); }
void ClearLightBit(uint32_t bits[8], int i) { bits[i >> 5] &= ~(1u << (i & 31)); }
}  // namespace

void R_ResetViewShadowedLights() {
  for (gfx_view_lights_t &lights : g_viewLights) lights = {};
}

void R_SetupViewShadows(gfx_view_info_t *view) {
  // Cleared before any return, so a view with shadows off keeps no casters from an earlier frame.
  std::memset(view->shadowCastingLights, 0, sizeof(view->shadowCastingLights));
  if (!rgWorld) return;
  const int count = std::clamp(view->primaryLightCount, 0, MAX_SHADOWABLE_LIGHTS);
  const int sun = rgWorld->sunPrimaryLightIndex;
  // Sun index 0 means the world has no sun light.
  const bool hasSun = sun > 0 && sun < count;
  if (hasSun) {
    // These two settings act even when sm_enable is off. The forced bit is set after the clearing,
    // so sm_sunAlwaysCastsShadow wins when both apply.
    if (!R_DvarBool("sm_sunEnable")) ClearLightBit(view->visiblePrimaryLights, sun);
    if (R_DvarBool("sm_sunAlwaysCastsShadow")) SetLightBit(view->visiblePrimaryLights, sun);
  }
  if (!R_DvarBool("sm_enable")) return;
  // This state outlives the frame, which is why its shadowed list is trimmed below. The trim moves
  // the last entry into the hole and tests that slot again: with 4 lights the list 2, 6, 3 becomes
  // 2, 3.
  gfx_view_lights_t &state = g_viewLights[std::clamp(view->localClientNum, 0, GFX_MAX_LOCAL_CLIENTS - 1)];
  state.lights.resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(state.lights.data(), view->primaryLights, static_cast<size_t>(count) * sizeof(gfx_world_light_t));
  std::memcpy(state.visible, view->visiblePrimaryLights, sizeof(state.visible));
  // A list entry of a light the view no longer has (another world) would set a bit past its lights.
  for (int e = 0; e < state.shadowedCount;)
    if (state.shadowed[e].light >= count) state.shadowed[e] = state.shadowed[--state.shadowedCount];
    else ++e;
  // Colour shadow maps on the shader model 2.0 path have no spot shadows.
  const bool noSpotShadows = R_DvarInt("r_rendererInUse", 1) == 0 && !gfxMetrics.shadowmapBuildDepth;
  // The predicate that refuses every light is passed only when spot shadows are unavailable;
  // otherwise an empty function is handed over.
  R_ChooseShadowedPrimaryLights(&state, view->sceneTimeMsec, view->viewParms.origin, view->viewParms.axis[0],
                                view->shadowCastingLights, noSpotShadows ? [](int) { return false; }
                                                                         : std::function<bool(int)>());
  // The visible bits went in through the state and come back from it, so the view follows what the
  // choice left there.
  std::memcpy(view->visiblePrimaryLights, state.visible, sizeof(state.visible));
  if (view->shadowType != 2 || !hasSun || !Bit(view->shadowCastingLights, sun)) return;
  // The partitions are set up only when the sun was chosen as a caster. This flag is what later
  // lets R_AddSunShadowSurfaces and the sun part of R_AddShadowCasters run.
  rg_shadowMapScale.sunShadowActive = true;
  gfx_sun_shadow_t &partitions = R_ViewSunShadow(view);
  R_SetupSunShadowPartitions(*view, &partitions);
  std::memcpy(view->shadowmapSwitchPartition, partitions.farFromNear[0], sizeof(view->shadowmapSwitchPartition));
  std::memcpy(view->shadowmapScale, partitions.farFromNear[1], sizeof(view->shadowmapScale));
  R_QueueSunShadowCasterCells();
}

int R_AddLightDrawLists(gfx_view_info_t *view) {
  gfx_view_light_lists_t &lists = ListsFor(view);
  lists.drawListCount = 0;
  if (!rgWorld) return 0;
  gfx_frame_surfaces_t *frame = R_FrameSurfaces();
  const size_t known = rgWorld->bspDrawSurfs.size();
  for (int i = 0; i < lists.count; ++i) {
    // Each surface is its own triangles record in the frame's surface data; surfaces of one key
    // share a run.
    gfx_draw_surf_t keys[1024];
    gfx_draw_surf_list_t writer{keys, keys + 1024};
    gfx_draw_surf_run_t run{0, 0, DRAWSURF_NO_RUN};
    for (uint16_t surface : lists.surfaces[i]) {
      // The lists hold world surface indices; one without a draw key is left out.
      if (surface >= known) continue;
      // The world's own key is reused with its surface type replaced by triangles, to match the
      // record written below.
      const gfx_draw_surf_t key = R_SetDrawSurfField(rgWorld->bspDrawSurfs[surface], DRAWSURF_SURF_TYPE_SHIFT,
                                                     DRAWSURF_SURF_TYPE_BITS, GFX_SURF_TRIANGLES);
      // Each surface asks for two words. When they cannot be had, only that surface is dropped.
      if (!R_AllocDrawSurf(&run, &writer, key, 2)) continue;
      uint32_t *record = frame->surfData + run.current;
      record[0] = 1;
      record[1] = surface;
      run.current += 2;
      run.wordsLeft -= 2;
    }
    // The run is closed before the keys are counted.
    R_EndDrawSurfRun(&run);
    const int count = static_cast<int>(writer.current - keys);
    if (count == 0) continue;
    // A light whose keys do not all fit is dropped whole, never cut short. The loop goes on, since
    // a later light with fewer keys may still fit.
    if (count > GFX_MAX_DRAWSURFS - frame->drawSurfCount) {
      R_WarnOncePerFrame(R_WARN_MAX_DRAWSURFS);
      continue;
    }
    R_SortDrawSurfsPrimaryDescending(count, keys);
    // Skipped lights leave no gap here, so the technique and light are copied from slot i and not
    // looked up by list index later.
    auto &list = lists.drawLists[lists.drawListCount++];
    list.firstDrawSurf = frame->drawSurfCount;
    list.drawSurfCount = count;
    list.technique = lists.technique[i];
    list.light = lists.lights[i];
    std::memcpy(frame->drawSurfs + frame->drawSurfCount, keys, sizeof(gfx_draw_surf_t) * static_cast<size_t>(count));
    frame->drawSurfCount += count;
  }
  return lists.drawListCount;
}

void R_AddShadowCasters(gfx_view_info_t *view) {
  if (gfxLightingMode != 3 || view->shadowType != 2) return;
  if (rg_shadowMapScale.sunShadowActive) {
    const int casterTech = gfxMetrics.shadowmapBuildDepth ? TECHNIQUE_BUILD_SHADOWMAP_DEPTH : TECHNIQUE_BUILD_SHADOWMAP_COLOR;
    // Both partitions add their casters before the lists are sorted, and sorting comes before the
    // partition draw lists are built from them.
    for (int p = 0; p < 2; ++p) R_AddSunShadowCasters(p, casterTech);
    for (int list : {20, 24, 22, 26})
      R_SortDrawSurfs(gfx_draw_surf_partial_lists.count[list].load(), gfx_draw_surf_partial_lists.buffer[list]);
    R_BuildSunPartitionDrawLists(view, &R_ViewSunShadow(view));
  }
  // Spot shadows do not depend on the sun; this part runs for views with no active sun shadow too.
  R_SetupViewSpotShadows(view);
  R_BuildSpotShadowDrawLists(view, gfxMetrics.shadowmapBuildDepth ? TECHNIQUE_BUILD_SHADOWMAP_DEPTH
                                                                  : TECHNIQUE_BUILD_SHADOWMAP_COLOR);
}

void R_AddSunShadowSurfaces(gfx_view_info_t *view) {
  if (gfxLightingMode != 3 || view->shadowType != 2 || !rg_shadowMapScale.sunShadowActive || !rgWorld) return;
  // The cell work must be finished before surfaceVisData is read below.
  R_WaitWorkerCmdsOfType(WRKCMD_CELL_STATIC);
  const gfx_world_t &world = *rgWorld;
  // A surface index is used in both arrays, so the shorter one sets the limit.
  const int count = static_cast<int>(std::min(world.surfaces.size(), world.bspDrawSurfs.size()));
  static const int kCapacity[2] = {4096, 8192};
  std::vector<uint8_t> casters;
  for (int p = 0; p < 2; ++p) {
    // The surfaces the partition's frustum sees whose material casts shadows.
    const std::vector<uint8_t> &vis = world.surfaceVisData[p + 1];
    const int visCount = std::min(count, static_cast<int>(vis.size()));
    casters.assign(static_cast<size_t>(visCount), 0);
    for (int i = 0; i < visCount; ++i)
      casters[static_cast<size_t>(i)] = vis[static_cast<size_t>(i)] && (world.bspDrawSurfs[static_cast<size_t>(i)] & DRAWSURF_SHADOW_CASTER_BIT);
    // The two partitions write to staging lists four apart, the first holding up to 4096 entries
    // and the second 8192.
    if (visCount > 0)
      R_AddWorldSurfaces(world, casters.data(), GFX_SUN_STAGING_LIST_FIRST + 4 * p, 0, visCount, kCapacity[p]);
    R_AddStaticModelSurfacesSunShadow(p, view);
  }
}
