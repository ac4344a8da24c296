#pragma once
// The camera pass of the scene's entities ("add scene ent"): every entity visible in the camera
// view takes its lighting and adds its draw surfaces to the view's lit, decal and emissive lists.
#include <cstdint>

constexpr int GFX_SCENE_ENT_LIST_LIT = 2;
constexpr int GFX_SCENE_ENT_LIST_DECAL = 5;
constexpr int GFX_SCENE_ENT_LIST_EMISSIVE = 12;

// Primary-light providers of the model lighting: the argument is the entity's box {mins, maxs}
// (6 floats) or sphere {centre, radius} (4 floats).
uint8_t R_PrimaryLightForBoxEnt(const void *arg);
uint8_t R_PrimaryLightForSphereEnt(const void *arg);
// The argument is the model dynamic entity's index (int): the world's stored light of it.
uint8_t R_PrimaryLightForDynEnt(const void *arg);

// The skeleton (waiting for another builder) and the skinning claim of an animated entity the
// combining found visible; false when it has no skeleton this frame (true, with nothing done, for a
// slot the model table does not hold).
bool R_ClaimSkinnedCacheForEnt(int slot);
// The level of detail and surface records of a single model the combining found visible; false
// when no level is chosen (true, with nothing done, for a slot without a model).
bool R_SelectSceneModelLodSurfs(int slot);
// The same for a model dynamic entity at its pose (scale 1): its level and first record.
bool R_SelectDynModelLodSurfs(int dynEntId, uint16_t *lod, uint16_t *surfIndex);
// A dynamic entity's fade value of its client state: first × 0.0002, second × 0.001, clamped.
float R_DynEntFade(uint16_t value, int which);

// Worker command 10: the record is the view index (32 bits).
void R_AddSceneEntitiesCamera(const void *record);

// The lighting handle an entity number kept from its last frame (0 none); for tests.
uint16_t R_SceneEntLightingHandle(int entnum);
// Forgets every kept handle (the model lighting was restarted).
void R_ClearSceneEntLightingHandles();
