#pragma once
// The developer overlays' own state beside the client game's face.
#include "gfx/gfx_public.h"

// The renderer's figures the developer column shows, gathered while its scene figures are drawn.
extern gfx_debug_figures_t cg_debugFigures;
