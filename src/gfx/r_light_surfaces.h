#pragma once
// The world surfaces each kept dynamic light touches, and the technique its draw list takes.
#include <cstdint>
#include <vector>

#include "gfx/gfx_world.h"
#include "gfx/r_cull.h"
#include "gfx/r_light_dynamic.h"

constexpr int GFX_MAX_LIGHT_SURFACES = 1024;

// A spot light's six planes (near, far and four sides around the way it shines), inside on the
// positive side.
void R_SpotLightFrustumPlanes(const gfx_dlight_t &light, gfx_cull_plane_t planes[6]);
// Omni: the box within the radius of the origin; spot: not wholly outside one of the six planes.
bool R_LightTouchesBox(const gfx_dlight_t &light, const gfx_cull_plane_t spotPlanes[6], const float mins[3],
                       const float maxs[3]);
// The world surfaces the light touches, by index, ascending, at most 1,024.
std::vector<uint16_t> R_LightWorldSurfaces(const gfx_world_t &world, const gfx_dlight_t &light);
// The light's draw-list technique: omni lights "light omni"; spot lights "light spot shadow" when
// spot shadows are on and the frame shadows the light, else "light spot".
int R_LightDrawListTechnique(const gfx_dlight_t &light, bool spotShadowsOn, bool shadowed);

// A scene view's dynamic lights with surfaces, each with its list and technique (lights touching
// no surface have none).
struct gfx_view_info_t;
struct gfx_view_light_lists_t {
  const gfx_view_info_t *view = nullptr;
  int count = 0;
  gfx_dlight_t lights[MAX_ADDED_DLIGHTS];
  std::vector<uint16_t> surfaces[MAX_ADDED_DLIGHTS];
  int technique[MAX_ADDED_DLIGHTS];
  // What R_AddLightDrawLists made of them: one draw list per light whose surfaces fit the frame.
  struct draw_list_t {
    int firstDrawSurf;  // in the frame's draw-surface array
    int drawSurfCount;
    int technique;
    gfx_dlight_t light;
  } drawLists[MAX_ADDED_DLIGHTS];
  int drawListCount = 0;
};
// The scene's dynamic-light step for a view: the kept lights' surface lists; the view's spot light
// takes the first light's list.
void R_AddDynamicLights(gfx_view_info_t *view);
// The lists the last R_AddDynamicLights built for that view (empty for another view).
const gfx_view_light_lists_t &R_ViewLightLists(const gfx_view_info_t *view);
// The scene's per-light draw lists of a view: each light's world surfaces sorted by primary sort
// (highest first) and appended to the frame's draw surfaces; a list that does not fit is dropped
// with the frame's draw-surface warning. Returns the view's light draw-list count.
int R_AddLightDrawLists(gfx_view_info_t *view);
// Forgets every view's lists (tests: a view made anew at a former view's address).
void R_ClearViewLightLists();
