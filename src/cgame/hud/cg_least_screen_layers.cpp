// Least form of the game screen's overhead names: it records its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_LAYER(CG_DrawOverheadNames)
