// The scene driver's light steps: the view's spot light.
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_light_dynamic.h"
#include "gfx/r_light_surfaces.h"
#include "gfx/r_scene.h"
#include "gfx/r_light_shadowed.h"
#include "gfx/rb_state.h"
#include "universal/universal_public.h"

static_assert(sizeof(gfx_world_light_t) == GFX_PRIMARY_LIGHT_BYTES, "a view's light record is 64 bytes");

bool R_AddViewShadowableLight(gfx_view_info_t *view, const gfx_world_light_t &light) {
  const int count = view->primaryLightCount;
  if (count >= GFX_MAX_PRIMARY_LIGHTS - 1) {
    Com_PrintError(CON_CHANNEL_GFX, "Too many total shadowable lights (%d)\n", count);
    return false;
  }
  std::memcpy(view->primaryLights[count], &light, sizeof(light));
  view->visiblePrimaryLights[count >> 5] |= 1u << (count & 31);
  view->primaryLightCount = count + 1;
  return true;
}

void R_SetupDlightShadow(gfx_view_info_t *view) {
  view->hasSpotLight = false;
  if (R_DvarInt("r_dlightLimit", 4) == 0 || gfxLightingMode != 3 || R_DynamicLightCount() == 0) return;
  const gfx_dlight_t &first = R_DynamicLights()[0];
  if (first.kind != 2) return;
  view->spotLight = first;
  view->spotLightSurfaceCount = 0;
  view->spotLightSurfaces = nullptr;
  view->hasSpotLight = true;
  if (!first.castsShadows) return;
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
  R_AddViewShadowableLight(view, record);
}

namespace {
// One set per scene view of both frame records.
gfx_view_light_lists_t g_lightLists[2 * GFX_MAX_SCENE_VIEWS];
int g_nextLightLists = 0;

gfx_view_light_lists_t &ListsFor(const gfx_view_info_t *view) {
  for (gfx_view_light_lists_t &lists : g_lightLists)
    if (lists.view == view) return lists;
  gfx_view_light_lists_t &lists = g_lightLists[g_nextLightLists];
  g_nextLightLists = (g_nextLightLists + 1) % (2 * GFX_MAX_SCENE_VIEWS);
  lists.view = view;
  return lists;
}

bool Bit(const uint32_t bits[8], int i) { return i >= 0 && i < 256 && ((bits[i >> 5] >> (i & 31)) & 1u); }
}  // namespace

const gfx_view_light_lists_t &R_ViewLightLists(const gfx_view_info_t *view) {
  static const gfx_view_light_lists_t empty{};
  for (const gfx_view_light_lists_t &lists : g_lightLists)
    if (lists.view == view) return lists;
  return empty;
}

void R_AddDynamicLights(gfx_view_info_t *view) {
  gfx_view_light_lists_t &lists = ListsFor(view);
  lists.count = 0;
  if (!rgWorld || R_DvarInt("r_dlightLimit", 4) == 0 || gfxLightingMode != 3) return;
  gfx_dlight_t kept[MAX_ADDED_DLIGHTS];
  const int count = R_SelectDynamicLights(view->viewParms.origin, kept);
  const dvar_t *shadows = Dvar_FindVar("r_spotLightShadows");
  const bool spotShadows = shadows && shadows->current.enabled;
  // The view's spot light, when it casts shadows, is the last of the view's lights.
  const int spotIndex = view->hasSpotLight && view->spotLight.castsShadows ? view->primaryLightCount - 1 : -1;
  for (int i = 0; i < count; ++i) {
    std::vector<uint16_t> surfaces = R_LightWorldSurfaces(*rgWorld, kept[i]);
    if (i == 0 && view->hasSpotLight) {
      view->spotLightSurfaceCount = static_cast<int>(surfaces.size());
      view->spotLightSurfaces = nullptr;
    }
    if (surfaces.empty()) continue;
    const int at = lists.count++;
    lists.lights[at] = kept[i];
    lists.surfaces[at] = std::move(surfaces);
    const bool shadowed = i == 0 && spotIndex >= 0 && Bit(view->shadowCastingLights, spotIndex);
    lists.technique[at] = R_LightDrawListTechnique(kept[i], spotShadows, shadowed);
    if (i == 0 && view->hasSpotLight) view->spotLightSurfaces = lists.surfaces[at].data();
  }
}
