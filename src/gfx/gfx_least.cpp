// Least form of the renderer services of start-up and the frame; the renderer replaces it.
#include "gfx/gfx_public.h"

void R_ReflectionProbeRegisterDvars() {}

// No world water is loaded yet.
float R_GetWaterHeight(const float *) { return -3.4028235e38f; }
