#pragma once
// Model lighting: the light grid's lookup and sampling, the lighting blocks of the model lighting
// volume handed to drawn models, and the patches the render thread writes into the volume.
#include <atomic>
#include <cstdint>

#include "gfx/gfx_world.h"

constexpr int GFX_MODEL_LIGHTING_PATCH_LIMIT = 4096;
constexpr int GFX_LIGHT_GRID_COLOR_BYTES = 168;

struct model_lighting_patch_t {
  uint16_t block;
  uint8_t sunVisibility;
  uint8_t colorCount;  // 0: constantColor fills the block; 1..8 colour sets blended
  uint32_t constantColor;
  uint16_t weights[8];
  uint16_t colorIndices[8];
};
struct model_lighting_patch_list_t {
  std::atomic<int> count{0};
  model_lighting_patch_t patches[GFX_MODEL_LIGHTING_PATCH_LIMIT];
};

// The volume's sizes for a number of views: dynamic slots, static slots, blocks, texel height.
struct model_lighting_sizes_t {
  int dynamicSlots, staticSlots, blocks, height;
};
model_lighting_sizes_t R_ModelLightingSizes(int viewCount);

void R_InitModelLighting();
void R_ShutdownModelLighting();
void R_ResetModelLighting();
void R_BeginModelLightingFrame();
const model_lighting_sizes_t &R_ModelLightingSizesInUse();

// The patch list the front end fills (one per frame record) and the one a record hands over.
model_lighting_patch_list_t *R_ModelLightingPatchList(int recordIndex);
void R_SetModelLightingRecord(int recordIndex);
model_lighting_patch_t *R_AllocModelLightingPatch();

// The point sight test of the corner checks: true when nothing blocks start to end. Null (the
// default) takes the host's test; without either every corner is seen.
typedef bool (*gfx_light_grid_sight_t)(const float *start, const float *end);
void R_SetLightGridSightTest(gfx_light_grid_sight_t test);

struct light_grid_sample_t {
  float weights[8];
  int entries[8];  // index into the grid's entries, -1 for none
  bool inside;
};
void R_LightGridRowLookup(const gfx_light_grid_t &grid, const uint32_t *cell, int *out, bool *inside);
uint8_t R_SampleLightGrid(const float *point, const gfx_light_grid_t &grid, light_grid_sample_t *sample);
// Queues one patch for `block` and returns the primary light.
uint8_t R_ComputeModelLighting(const float *point, const gfx_light_grid_t &grid, uint8_t defaultPrimaryLight,
                               int block, bool dynamicModel);

typedef uint8_t (*gfx_primary_light_provider_t)(const void *arg);
uint8_t R_PrimaryLightFromValue(const void *arg);
// The lighting handle of a dynamic model (0: none, the model is not drawn); `keptHandle` is the
// caller's handle for the model, `info` receives the primary light and reflection probe.
uint16_t R_GetModelLightingHandle(const float *origin, uint16_t *keptHandle, gfx_primary_light_provider_t provider,
                                  const void *providerArg, uint8_t *info);

// Writes one patch's 64 texels (A8R8G8B8) into a locked volume.
void R_WriteModelLightingPatch(const model_lighting_patch_t &patch, const gfx_light_grid_t &grid, uint8_t *texels,
                               uint32_t rowPitch, uint32_t slicePitch);
// At device start: finds or makes the volume's image "$model_lighting" while the image system has
// a device (none: the uploads keep only the memory copy).
void R_CreateModelLightingImage();
// Render thread: writes a record's patches into the volume and empties the list.
void R_UploadModelLightingPatches(model_lighting_patch_list_t *list);
void R_GetModelLightingCoords(uint16_t handle, float *out);
// The CPU copy of the volume the uploads write (256 x height x 4 texels), for tests and read-back.
const uint8_t *R_ModelLightingTexels();

// The lighting colour of a point for effects (RGBA, alpha 255).
void R_GetFxLightingColor(const float *point, uint8_t *out);
// The primary light of a point as the world load records it.
uint8_t R_GetLightGridPrimaryLight(const float *point, const gfx_light_grid_t &grid);

// Static models (R_AllocStaticModelLighting, R_UpdateStaticModelLighting): handles 1..S of the
// volume, kept by a model while it is drawn; a handle unused for more than three frames may pass
// to another model, whose lighting is then computed again. The handle static model `instance`
// holds (0 none):
uint16_t R_StaticModelLightingHandle(int instance);
// Queues the patch of a static model's block: its ground colour, or the grid at its bounds.
void R_ComputeStaticModelLighting(int instance);
