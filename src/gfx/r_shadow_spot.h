#pragma once
// Spot shadows: the light's shadow view and projection, its tile in a shadow map with the depth
// biases, and the lookup matrix the lighting pass reads the tile through.
#include "gfx/r_scene.h"

constexpr int GFX_MAX_SPOT_SHADOWS = 4;

struct gfx_spot_shadow_setup_t {
  gfx_view_parms_t view;
  int renderTarget;  // R_RENDERTARGET_SHADOWMAP_SUN or R_RENDERTARGET_SHADOWMAP_SPOT
  int tileRows;      // tiles stacked in that target: 2 or 4
  gfx_viewport_t tile;
  float depthBias[4];
  bool clear;  // the first tile of its target
  float lookupMatrix[4][4];
  // The casters, a range of the frame's draw surfaces, drawn with `casterTechType`.
  int casterTechType;
  int casterFirst, casterCount;
};

// The view from `origin` along `forward` (the way the light shines, unit length), the basis from
// its largest component; a left-handed projection with x and y scale cot(acos(cosOuter)), depth 0
// at `zNear` and 1 at `zFar`.
void R_SetupSpotShadowView(const float origin[3], const float forward[3], float cosOuter, float zNear, float zFar,
                           gfx_view_parms_t *out);
// Spot shadow `index` (0..3): with the quality mode the first two take 1,024-texel tiles of the sun
// shadow map, every other one a 512-texel tile of the spot shadow map.
void R_SetupSpotShadowTile(int index, bool quality, gfx_spot_shadow_setup_t *out);
// The tile lookup from a view-projection matrix (row vectors): x to 0..1, y to the tile's rows.
void R_SpotShadowLookupMatrix(const float viewProjection[4][4], int index, int tileRows, float out[4][4]);
// All three for one light. `nearDistance` is the dynamic light's apex distance (0 for a world
// primary light, whose shadow starts 1 unit out).
void R_SetupSpotShadow(int index, bool quality, const float origin[3], const float forward[3], float cosOuter,
                       float nearDistance, float range, gfx_spot_shadow_setup_t *out);

// A view's spot shadows: one record per shadowed spot light, in light order, at most four.
struct gfx_view_spot_shadows_t {
  int count;
  int light[GFX_MAX_SPOT_SHADOWS];  // the view's primary-light index
  gfx_spot_shadow_setup_t shadows[GFX_MAX_SPOT_SHADOWS];
};
gfx_view_spot_shadows_t &R_ViewSpotShadows(const gfx_view_info_t *view);
// The scene's spot-shadow step of a view drawing shadow maps: a record for each spot light among
// the frame's shadowed lights, looking the way the light shines out to its radius.
void R_SetupViewSpotShadows(gfx_view_info_t *view);

// The first of spot shadow s's three staging lists (world surfaces, static models, scene
// entities), three further on for each next one.
constexpr int GFX_SPOT_STAGING_LIST_FIRST = 27;
// The scene's casters of the view's spot shadow `s`: each skinned animated entity whose bounds and
// each single model whose sphere reaches the shadow's frustum is marked in that shadow's view
// (3 + s, culled ones 2) and adds its surfaces with `techType` into the shadow's scene-entity list,
// which is then sorted. Returns the list's count.
int R_AddSpotShadowCasters(const gfx_view_info_t *view, int s, int techType);
// Spot shadow s's static-model casters: the instances whose placed bounds reach the shadow's
// frustum, at the levels of the view's distance, into list 28 + 3s (at most 256), then sorted.
// Returns the list's count.
int R_AddStaticModelSurfacesSpotShadow(const gfx_view_info_t *view, int s);
// Spot shadow s's world casters: the surfaces of a casting material whose bounds reach the shadow's
// frustum, in the world's order, into list 27 + 3s (at most 256). Returns the list's count.
int R_AddWorldSurfacesSpotShadow(const gfx_view_info_t *view, int s);
// Each spot shadow's casters merged from its three lists into the frame's draw surfaces.
void R_BuildSpotShadowDrawLists(const gfx_view_info_t *view, int techType);
