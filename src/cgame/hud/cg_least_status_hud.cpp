// Least forms of the hints: each records its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_DRAW(CG_DrawHoldBreathHint)
CG_HUD_LEAST_DRAW(CG_DrawCursorHint)
CG_HUD_LEAST_DRAW(CG_DrawMantleHint)
CG_HUD_LEAST_DRAW(CG_DrawInvalidCmdHint)
CG_HUD_LEAST_LAYER(CG_DrawVehicleKeyHints)
CG_HUD_LEAST_LAYER(CG_DrawSpectatorKeyHints)
CG_HUD_LEAST_LAYER(CG_DrawFollowString)
