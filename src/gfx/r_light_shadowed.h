#pragma once
// Per view: the shadowable lights in view and the spot lights that get shadow maps this frame,
// scored, limited to sm_maxLights and faded in and out over sm_spotShadowFadeTime.
#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/gfx_world.h"

constexpr int MAX_SHADOWABLE_LIGHTS = 255;
constexpr int MAX_SHADOWED_LIGHTS = 4;

struct gfx_shadowed_light_t {
  uint8_t light;
  uint8_t fading;
  float fade;  // 0..1
};

struct gfx_view_lights_t {
  std::vector<gfx_world_light_t> lights;  // at most 255; the index is the light's bit
  uint32_t visible[8] = {};
  gfx_shadowed_light_t shadowed[MAX_SHADOWED_LIGHTS] = {};
  int shadowedCount = 0;
  int lastUpdateMsec = 0;
};

// Appends the light and sets its visible bit; at 255 lights prints an error and adds nothing.
bool R_AddShadowableLight(gfx_view_lights_t *view, const gfx_world_light_t &light);
// The same for a scene view's light records.
struct gfx_view_info_t;
bool R_AddViewShadowableLight(gfx_view_info_t *view, const gfx_world_light_t &light);
// The scene's spot-light step: the frame's first dynamic light, when it is a spot light, becomes the
// view's spot light; one that casts shadows joins the view's shadowable lights.
void R_SetupDlightShadow(gfx_view_info_t *view);

// Once per view and scene: sets the frame's shadowed-light bits (`frameBits`, 256 bits). `accept`
// is the scene's spot-shadow test of a listed light (null accepts every one).
void R_ChooseShadowedPrimaryLights(gfx_view_lights_t *view, int sceneTimeMsec, const float viewOrigin[3],
                                   const float viewForward[3], uint32_t frameBits[8],
                                   const std::function<bool(int light)> &accept = nullptr);

// The scene's shadow step of a lit view: the sun's visible bit by sm_sunEnable and
// sm_sunAlwaysCastsShadow, the frame's shadowed lights (kept per local client between frames) and,
// when the view draws shadow maps and the sun is among them, the sun partitions and their caster cells.
void R_SetupViewShadows(gfx_view_info_t *view);
// Forgets every local client's shadowed-light list (a new world).
void R_ResetViewShadowedLights();
