// Least forms of the hints, the centre print, chat, vote, say box and intermission: each records
// its call until it draws.
#include "cgame/hud/cg_hud_local.h"

CG_HUD_LEAST_DRAW(CG_DrawHoldBreathHint)
CG_HUD_LEAST_DRAW(CG_DrawCursorHint)
CG_HUD_LEAST_DRAW(CG_DrawMantleHint)
CG_HUD_LEAST_DRAW(CG_DrawInvalidCmdHint)
CG_HUD_LEAST_DRAW(CG_DrawCenterPrint)
CG_HUD_LEAST_LAYER(CG_DrawVehicleKeyHints)
CG_HUD_LEAST_LAYER(CG_DrawSpectatorKeyHints)
CG_HUD_LEAST_LAYER(CG_DrawFollowString)
CG_HUD_LEAST_LAYER(CG_DrawChat)
CG_HUD_LEAST_LAYER(CG_DrawSayBox)
CG_HUD_LEAST_LAYER(CG_DrawVote)
CG_HUD_LEAST_LAYER(CG_DrawConnectionInterrupted)
CG_HUD_LEAST_LAYER(CG_HandleIntermission)

// The timed screen effects end: their end time is cleared so that they end once.
void CG_EndBurning(int localClientNum) {
  CG_HudRecordCall("CG_EndBurning", -1, nullptr);
  cg_hudStates[localClientNum].screenFxEndTimes[0] = 0;
}
void CG_EndElectrified(int localClientNum) {
  CG_HudRecordCall("CG_EndElectrified", -1, nullptr);
  cg_hudStates[localClientNum].screenFxEndTimes[1] = 0;
}
void CG_EndTransporterSick(int localClientNum) {
  CG_HudRecordCall("CG_EndTransporterSick", -1, nullptr);
  cg_hudStates[localClientNum].screenFxEndTimes[2] = 0;
}
