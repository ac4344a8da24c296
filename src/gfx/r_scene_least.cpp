// Least forms of the scene steps that later work owns (world load, model
// surfaces, shadows, lights, water): each adds nothing, so a view of the least world gets
// empty draw lists.
#include "gfx/r_scene.h"

void R_AddSkyBoxModel(const float *) {}
