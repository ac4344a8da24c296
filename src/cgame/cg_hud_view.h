#pragma once
// The client game's hand-over to the HUD's crosshair, overlays and indicators (cg_hudView): the
// grenade list emptied before the entity pass fills it, the frame's view, aim, damage, ceiling,
// night-vision, viewport and talker values before the 2-D pass, and after it the scope overlay's
// restriction of the 3-D scene taken into the frame's view definition.
void CG_HudViewStartEntities(int localClientNum);
void CG_FillHudView(int localClientNum);
void CG_TakeHudSceneRestriction(int localClientNum);
