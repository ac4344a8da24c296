#pragma once
// The walk over one sorted draw list: runs of surfaces that share a material, a technique and pass
// states, the material and technique of each run from its key and the list's technique type, the
// light constants the run needs, and every pass of the technique handed to the surface type's
// tessellation routine.
#include <cstdint>

#include "gfx/r_drawsurf.h"
#include "gfx/rb_state.h"

struct gfx_view_info_t;
struct com_primary_light_t;

// A light that lights every surface of a list (dynamic-light lists).
struct rb_list_light_t {
  uint8_t type;  // 2 spot, 3 omni
  bool castsShadow;
  float origin[3];
  float dir[3];
  float color[3];
  float radius;
  float cosOuter, cosInner;
  int exponent;
};

// One draw list as the walk sees it.
struct rb_draw_list_t {
  const gfx_draw_surf_t *drawSurfs;
  uint32_t count;
  int techType;
  const gfx_view_info_t *view;
  const rb_list_light_t *light;
  int cameraView;  // 1 for a scene view's lists and the dynamic-light lists
  // Which float-Z pass this is (0 the first, 1 the second) and whether the prepass takes only the
  // restricted techniques.
  int secondFloatZ;
  bool prepassRestricted;
  // The view's lit-technique table [surface type][2 x fade + charred][primary light], or null.
  const uint8_t (*litTechTypes)[4][256];
};

struct rb_walk_context_t {
  gfx_cmd_buf_source_state_t *source;
  gfx_cmd_buf_state_t *state;
  uint32_t index;  // the next draw surface
  const rb_draw_list_t *list;
};

// A tessellation routine: draws surfaces of the run that starts at the context's index and returns
// how many it consumed (at least 1, never past the list's end).
using rb_tess_fn = uint32_t (*)(const rb_walk_context_t &context, gfx_cmd_buf_source_state_t *prepassSource,
                                gfx_cmd_buf_state_t *prepassState);
extern rb_tess_fn rb_tessTable[GFX_SURF_TYPE_COUNT];
extern const char *const rb_tessTableNames[GFX_SURF_TYPE_COUNT];
// Puts the table's own routines back (tests replace entries).
void RB_ResetTessTable();

void RB_DrawSurfList(gfx_cmd_buf_state_t *prepassState, const rb_draw_list_t &list,
                     gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state);
uint32_t RB_DrawMaterialRun(rb_walk_context_t *context, gfx_cmd_buf_source_state_t *prepassSource,
                            gfx_cmd_buf_state_t *prepassState);
struct rb_prepass_pair_t {
  gfx_cmd_buf_source_state_t *source;
  gfx_cmd_buf_state_t *state;
};
// Chooses a run's material and technique; false rejects the run. May clear `pair->state`.
bool R_SetMaterial(rb_prepass_pair_t *pair, const rb_draw_list_t &list, gfx_cmd_buf_source_state_t *source,
                   gfx_cmd_buf_state_t *state, gfx_draw_surf_t key);
// The length of the run a rejected material skips: equal fade and equal bits 33-63.
uint32_t R_SkipDrawSurfRun(const gfx_draw_surf_t *first, uint32_t left);
void RB_EndDrawSurfList(gfx_cmd_buf_source_state_t *source, gfx_cmd_buf_state_t *state,
                        gfx_cmd_buf_source_state_t *prepassSource, gfx_cmd_buf_state_t *prepassState);
bool R_MaterialHasFloatZOnly(const material_t *material);
bool R_IsCharredSurface(gfx_draw_surf_t key);
void R_SetPrimaryLight(gfx_cmd_buf_source_state_t *source, int lightIndex, const gfx_view_info_t *view);
void R_SetLightConstants(gfx_cmd_buf_source_state_t *source, const rb_list_light_t &light, bool shadowed,
                         float shadowValue);
void R_SetGameTimeConstant(gfx_cmd_buf_source_state_t *source, float time);
// The shadow lookup's 16 floats (absolute world positions in), copied only when `owner` differs
// from the one the source holds; a new owner bumps the lookup's matrix family.
void R_SetShadowLookupMatrix(gfx_cmd_buf_source_state_t *source, const void *owner, const float matrix[4][4]);
// The sun shadow map's code sampler and the sampling rectangle's code constant.
constexpr int GFX_CODE_SAMPLER_SHADOWMAP_SUN = 7;
constexpr int GFX_CODE_SAMPLER_SHADOWMAP_SPOT = 8;
constexpr int CONST_SRC_CODE_SHADOW_PARMS = 8;
// The list light of a world primary light.
rb_list_light_t R_ListLightFromPrimary(const com_primary_light_t &light);

// Code constants the walk writes.
constexpr int CONST_SRC_CODE_LIGHT_POSITION = 0;
constexpr int CONST_SRC_CODE_LIGHT_DIFFUSE = 1;
constexpr int CONST_SRC_CODE_LIGHT_SPECULAR = 2;
constexpr int CONST_SRC_CODE_LIGHT_SPOTDIR = 3;
constexpr int CONST_SRC_CODE_LIGHT_SPOTFACTORS = 4;
constexpr int CONST_SRC_CODE_GAMETIME = 18;
constexpr int CONST_SRC_CODE_ALPHA_FADE = 19;
constexpr int CONST_SRC_CODE_WATER_PARMS = 61;
constexpr int CONST_SRC_CODE_GRASS_PARMS = 62;
constexpr int CONST_SRC_CODE_GRASS_FORCE_FIRST = 63;  // five: 63..67
constexpr int CONST_SRC_CODE_DESTRUCTIBLE_PARMS = 94;
constexpr int CONST_SRC_CODE_WATER_SCROLL = 96;
constexpr int CONST_SRC_CODE_CROSS_FADE_ALPHA = 97;
constexpr int CONST_SRC_CODE_CHARRED_AMOUNT = 98;

// A walk that stopped because a routine consumed nothing or ran past the list (tests read it).
int RB_StoppedWalkCount();
