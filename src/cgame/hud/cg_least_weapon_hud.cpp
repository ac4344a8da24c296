// Least forms of the offhand owner draws of the client game: each records its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_DRAW(CG_DrawOffHandIcon)
CG_HUD_LEAST_DRAW(CG_DrawOffHandAmmo)
CG_HUD_LEAST_DRAW(CG_DrawOffHandName)
CG_HUD_LEAST_DRAW(CG_DrawOffHandHighlight)
