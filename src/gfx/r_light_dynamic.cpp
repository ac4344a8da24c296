// Dynamic lights: the frame's added omni and spot lights and the choice of those drawn.
#include "gfx/r_light_dynamic.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/gfx_device.h"
#include "gfx/r_light_dvars.h"
#include "gfx/gfx_world.h"
#include "gfx/r_scene.h"
#include "gfx/r_warnings.h"
#include "universal/universal_public.h"

namespace {
// Collects the omni and spot lights added during a frame in a fixed array and picks those to draw.
// Both add functions take a slot through TakeLight, which rejects, limits and presets, and then
// fill in their own kind. Selection copies lights out and leaves the array alone, so
// R_ClearDynamicLights must run before the next frame's lights or they pile up. The array and its
// count have no lock.
constexpr int R_WARN_MAX_ADDED_DLIGHTS = 10;
gfx_dlight_t g_dlights[MAX_ADDED_DLIGHTS];
int g_dlightCount = 0;
const void *g_defaultDef = nullptr;


// The light's slot after the common checks, or null when it is not added.
gfx_dlight_t *TakeLight(float *radius) {
  // A radius above zero is needed later, where the spot angle and the selection weight divide by
  // it.
  if (!rgWorld || *radius <= 0.0f) return nullptr;
  if (g_dlightCount >= MAX_ADDED_DLIGHTS) {
    R_WarnOncePerFrame(R_WARN_MAX_ADDED_DLIGHTS);
    return nullptr;
  }
  // The limited radius goes back through the pointer, so the caller stores this value and not the
  // one it was given.
  const float limit = rg_shadowMapScale.notFullScreen ? R_LightDvarFloat("r_dlightMaxNonFullScreenRadius", 500.0f)
                                                      : R_LightDvarFloat("r_dlightMaxFullScreenRadius", 1000.0f);
  *radius = std::min(*radius, limit);
  gfx_dlight_t *light = &g_dlights[g_dlightCount++];
  std::memset(light, 0, sizeof(*light));
  light->cachedIndex = -1;
  light->def = g_defaultDef;
  return light;
}
}  // namespace

void R_ClearDynamicLights() { g_dlightCount = 0; }
int R_DynamicLightCount() { return g_dlightCount; }
const gfx_dlight_t *R_DynamicLights() { return g_dlights; }
void R_SetDefaultDynamicLightDef(const void *def) { g_defaultDef = def; }

void R_AddOmniLightToScene(const float origin[3], float radius, float r, float g, float b) {
  gfx_dlight_t *light = TakeLight(&radius);
  if (!light) return;
  light->kind = 3;
  light->color[0] = r, light->color[1] = g, light->color[2] = b;
  for (int k = 0; k < 3; ++k) light->origin[k] = origin[k];
  light->radius = radius;
}

void R_AddSpotLightToScene(const float origin[3], float radius, float r, float g, float b, const float dir[3]) {
  gfx_dlight_t *light = TakeLight(&radius);
  if (!light) return;
  const float a = R_LightDvarFloat("r_spotLightStartRadius", 36.0f);
  float end = R_LightDvarFloat("r_spotLightEndRadius", 196.0f);
  // Equal radii would make theta 0 and the division by its tangent below invalid. The raised value
  // is written back to the dvar.
  if (!(a < end)) {
    end = a + 0.1f;
    if (const dvar_t *d = Dvar_FindVar("r_spotLightEndRadius")) Dvar_SetFloat(d, end);
  }
  // Keeps the half angle under 45 degrees: with start 36 and radius 100, an end of 196 becomes
  // 135.9.
  if (!(end < a + radius)) end = a + radius - 0.1f;
  const float theta = std::atan((end - a) / radius);
  // Extends the cone back to its tip. Start 36, end 136 and radius 200 give a slope of 0.5, so the
  // apex lies 72 behind the origin and the range becomes 272.
  const float nearDistance = a / std::tan(theta);
  const float brightness = R_LightDvarFloat("r_spotLightBrightness", 1.0f);
  light->kind = 2;
  light->castsShadows = R_LightDvarBool("r_spotLightShadows", true) ? 1 : 0;
  light->spot = 1000;
  light->color[0] = r * brightness, light->color[1] = g * brightness, light->color[2] = b * brightness;
  for (int k = 0; k < 3; ++k) {
    light->dir[k] = -dir[k];
    light->origin[k] = origin[k] + light->dir[k] * nearDistance;
  }
  light->radius = radius + nearDistance;
  light->cosHalfFovOuter = std::cos(theta);
  light->cosHalfFovInner = std::cos(R_LightDvarFloat("r_spotLightFovInnerFraction", 0.5f) * theta);
  light->flags = 1;
  light->nearDistance = nearDistance;
}

int R_SelectDynamicLights(const float viewOrigin[3], gfx_dlight_t out[MAX_ADDED_DLIGHTS]) {
  // The upper clamp keeps the count within the caller's array.
  const int limit = std::clamp(R_DvarInt("r_dlightLimit", 4), 0, MAX_ADDED_DLIGHTS);
  int order[MAX_ADDED_DLIGHTS];
  float weight[MAX_ADDED_DLIGHTS];
  for (int i = 0; i < g_dlightCount; ++i) {
    const gfx_dlight_t &l = g_dlights[i];
    float distSq = 0.0f;
    for (int k = 0; k < 3; ++k) distSq += (l.origin[k] - viewOrigin[k]) * (l.origin[k] - viewOrigin[k]);
    // A smaller weight matters more: distance 300 at radius 300 gives 1 and beats distance 200 at
    // radius 100, which gives 4.
    weight[i] = distSq / (l.radius * l.radius);
    order[i] = i;
  }
  auto moreImportant = [&](int x, int y) {
    const bool spotX = g_dlights[x].kind == 2, spotY = g_dlights[y].kind == 2;
    if (spotX != spotY) return spotX;
    return weight[x] < weight[y];
  };
  int count = g_dlightCount;
  if (count > limit) {
    // Only separates the kept lights from the rest; neither group comes out sorted.
    std::nth_element(order, order + limit, order + count, moreImportant);
    count = limit;
  }
  for (int i = 0; i < count; ++i) out[i] = g_dlights[order[i]];
  return count;
}
