// Least forms of the scene steps that later work owns (world load, model
// surfaces, shadows, lights, fog, water): each adds nothing, so a view of the least world gets
// empty draw lists.
#include "gfx/r_scene.h"

void R_SetFogConstants(gfx_view_info_t *) {}
void R_UpdateWorldFade(const float *) {}
void R_SetupDepthOfField(gfx_view_info_t *) {}
void R_SetupMotionBlur(gfx_view_info_t *) {}
void R_AddSkyBoxModel(const float *) {}
void R_AddSunShadowSurfaces(gfx_view_info_t *) {}
void R_AddShadowCasters(gfx_view_info_t *) {}
void R_WaterSimFrame(gfx_view_info_t *) {}
