#pragma once
// World and static-model draw surfaces: runs of visible world surfaces that share a key, and runs
// of visible static-model instances that share a model, level, surface type and key, written into
// the partial lists and the frame's surface data stream.
#include <cstdint>

#include "gfx/r_drawsurf.h"

struct gfx_view_info_t;
struct gfx_world_t;
struct material_t;

// Partial lists of the main view.
constexpr int GFX_LIST_WORLD_LIT = 0, GFX_LIST_WORLD_DECAL = 3, GFX_LIST_WORLD_EMISSIVE = 10;
constexpr int GFX_LIST_SMODEL_LIT = 1, GFX_LIST_SMODEL_DECAL = 4, GFX_LIST_SMODEL_EMISSIVE = 11;
// At most this many surfaces or instances go into one record.
constexpr int GFX_SURFACE_RUN_MAX = 128;
// Static models the per-instance tables hold.
constexpr int GFX_STATIC_MODEL_TABLE_MAX = 16384;
// Header word of a static-model record: the instance count and the level above it.
constexpr uint32_t SMODEL_RECORD_COUNT_MASK = 0x0FFFFFFF;
constexpr int SMODEL_RECORD_LOD_SHIFT = 28;

// The visible surfaces of [first, end) into partial list `list` (`visible`: one byte per surface);
// at most `capacity` draw surfaces. The list keeps the world's order.
void R_AddWorldSurfaces(const gfx_world_t &world, const uint8_t *visible, int list, int first, int end, int capacity);
// The given world surfaces (in the order given) as runs of equal keys into a plain array of draw
// surfaces of `capacity`; returns the draw surfaces written.
int R_AddWorldSurfaceRuns(const gfx_world_t &world, const uint16_t *surfaces, int count, gfx_draw_surf_t *out,
                          int capacity);
// As above, with the surfaces' fade bytes: 0 draws nothing, 255 is not faded, any other v gives
// fade level v / 16 (at least 1) and primary sort 43. Marks the primary lights written in
// `usedPrimaryLights` (256 bits) and sorts the list.
constexpr uint32_t GFX_FADED_PRIMARY_SORT = 43;
void R_AddWorldSurfacesFaded(const gfx_world_t &world, const uint8_t *visible, const uint8_t *fadeBytes, int list,
                             int first, int end, int capacity, uint32_t usedPrimaryLights[8]);

// The camera region of a material: 0 lit, 1 decal, 2 emissive, 3 none.
int R_MaterialCameraRegion(const material_t *material);
// Material flag bits the generators and the walk read.
constexpr uint8_t MTL_GAME_FLAG_NO_SMODEL = 0x01;  // not drawn on static models
constexpr uint8_t MTL_GAME_FLAG_NOT_WORLD = 0x08;  // refused on world triangles

// The view parameters the static-model generator reads (the scene driver's level-of-detail
// parameters of the view's client).
struct gfx_smodel_view_parms_t {
  float origin[3];
  float lodScale, lodBias;
  float cullFactor, prepassFactor, projectionFactor;
  int thinLower, thinUpper;  // the detail-thinning range of categories
};
// Static models of the main view into lists 1, 4 and 11 from the visible bytes (cleared for the
// instances not drawn).
void R_AddStaticModelSurfaces(gfx_world_t *world, uint8_t *visible, const gfx_smodel_view_parms_t &parms);
// Static-model shadow casters into one list: the visible instances not kept out of the shadow passes,
// at the level the view's distance chooses, with the surfaces whose material casts shadows.
void R_AddStaticModelShadowSurfaces(gfx_world_t *world, const uint8_t *visible, const gfx_smodel_view_parms_t &parms,
                                    int list, int capacity);
// The sun partition's (0 or 1) static-model casters, list 20 + 4 x partition, from the partition's
// visible bytes at the levels of the view's distance.
struct gfx_view_info_t;
void R_AddStaticModelSurfacesSunShadow(int partition, const gfx_view_info_t *view);
// The distance and level settings of the view's client.
gfx_smodel_view_parms_t R_StaticModelViewParms(const gfx_view_info_t *view);
// Whether detail thinning drops an instance of category `category` at pseudo-random value `value`.
bool R_StaticModelThinned(int category, int lower, int upper, uint32_t value);
// The surface type (low 16 bits) and the instance index (high 16 bits) of an instance at a level.
uint32_t R_GetStaticModelSurfType(const gfx_world_t &world, int lod, int instance);
// The settings the surface type reads, taken once for a pass rather than by name per instance.
struct smodel_surf_type_settings_t {
  bool cache;      // the static model cache on and foliage not moving
  bool fastFile;   // the vertices live in the device's buffers
};
smodel_surf_type_settings_t R_StaticModelSurfTypeSettings();
uint32_t R_GetStaticModelSurfType(const gfx_world_t &world, int lod, int instance,
                                  const smodel_surf_type_settings_t &settings);
// The level chosen for an instance by the last main-view pass (-1 none).
int R_StaticModelLod(int instance);
// The static-model lighting handle; false refuses the instance (every instance gets the grid's
// ambient block until model lighting owns it).
bool R_AllocStaticModelLighting(int instance);
