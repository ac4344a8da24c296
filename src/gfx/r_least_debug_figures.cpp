// Least form of the renderer's frame figures for the developer overlays: the target is kept, and
// nothing counts into it until the scene keeps its statistics.
#include "gfx/gfx_public.h"

namespace {
gfx_debug_figures_t *g_target;
}  // namespace

void R_SetDebugFiguresTarget(gfx_debug_figures_t *target) { g_target = target; }
gfx_debug_figures_t *R_DebugFiguresTarget() { return g_target; }
