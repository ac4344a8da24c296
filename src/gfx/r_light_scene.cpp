// The scene driver's light steps: the view's spot light.
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_light_dynamic.h"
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
