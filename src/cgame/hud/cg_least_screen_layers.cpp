// Least forms of the game screen's later layers (the crosshair scan and the overhead names): each
// records its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_LAYER(CG_ScanForCrosshairEntity)
CG_HUD_LEAST_LAYER(CG_DrawOverheadNames)
