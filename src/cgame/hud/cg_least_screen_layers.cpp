// Least forms of the game screen's later layers (names, crosshair and overlays, damage and
// grenade indicators): each records its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_LAYER(CG_ScanForCrosshairEntity)
CG_HUD_LEAST_LAYER(CG_DrawOverheadNames)
CG_HUD_LEAST_LAYER(CG_DrawNightVisionOverlay)
CG_HUD_LEAST_LAYER(CG_DrawCrosshairAndOverlays)
CG_HUD_LEAST_LAYER(CG_DrawDamageFlash)
CG_HUD_LEAST_LAYER(CG_DrawDamageDirectionIndicators)
CG_HUD_LEAST_LAYER(CG_DrawGrenadeIndicators)
