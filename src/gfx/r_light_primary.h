#pragma once
// Which primary lights reach what: the light-region hulls that bound a light, the one light chosen
// for a model, and the per-entity bits of the lights touching it.
#include "gfx/gfx_world.h"

// Every region of the light leaves the point (relative to nothing: world space) outside some slab
// widened by margin; false for a light without regions or when a region holds the point.
bool R_PointOutsideLightRegions(const gfx_world_t &world, const float point[3], int light, float margin);
// The same for a box given by its centre and half-size.
bool R_BoxOutsideLightRegions(const gfx_world_t &world, const float centre[3], int light, const float half[3]);
// The point (relative to the light's origin) lies inside every slab of the region.
bool R_PointInLightRegion(const gfx_world_t &world, const gfx_world_light_region_t &region, const float relative[3]);

// The highest-priority non-sun light touching the shape and not excluded by its regions (the
// earlier light wins ties); 0 when none.
int R_PrimaryLightForBox(const gfx_world_t &world, const float mins[3], const float maxs[3]);
int R_PrimaryLightForSphere(const gfx_world_t &world, const float centre[3], float radius);

// Entity light bits (bit (entity + localClient * 1536) * N + light - first non-sun light).
void R_MarkEntityPrimaryLights(gfx_world_t &world, int localClient, int entity, const float centre[3], float radius);
void R_MarkEntityPrimaryLightsForBox(gfx_world_t &world, int localClient, int entity, const float mins[3],
                                     const float maxs[3]);
void R_ClearEntityPrimaryLights(gfx_world_t &world, int localClient, int entity);
bool R_EntityHasPrimaryLight(const gfx_world_t &world, int localClient, int entity, int light);
// Dynamic entities of kind 0 (model) or 1 (brush): marks the touching lights and returns the one
// whose origin is nearest the box centre (0 when none); kept per model dynamic entity too.
int R_MarkDynEntPrimaryLights(gfx_world_t &world, const float mins[3], const float maxs[3], int dynEnt, int kind);
void R_ClearDynEntPrimaryLights(gfx_world_t &world, int dynEnt, int kind);
bool R_DynEntHasPrimaryLight(const gfx_world_t &world, int dynEnt, int kind, int light);
