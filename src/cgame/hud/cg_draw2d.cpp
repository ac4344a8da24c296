// The game screen's 2-D pass and its layer order, the compass map placement from its
// configstrings, and the view's hand-over to the renderer's scene and to the effects worker.
#include <cmath>
#include <cstring>
#include <mutex>

#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_hud_local.h"
#include "client/client_public.h"
#include "gfx/gfx_public.h"

// Each frame's 2-D pass branches on the snapshot's pm_type, then draws the layers common to both
// branches, later calls landing over earlier ones. Apart from drawing, two config strings are
// parsed into the compass north and the map's corner and extents, the extents depending on the
// north's sine and cosine. The effects view travels separately: it is queued into a locked slot
// per local client and later copied out into the hand-over record.
cg_scene_handover_t cg_sceneHandover[1];
cg_effects_handover_t cg_effectsHandover[1];

namespace {

constexpr int CS_NORTHYAW_TEXT = 1342;
constexpr int CS_COMPASS_MAP = 1343;
constexpr int PM_NORMAL_HUD = 4;
constexpr int PM_INTERMISSION_TYPE = 5;
constexpr int PM_NO_CROSSHAIR = 8;
constexpr float DEG_TO_RAD = 0.0174532924f;

// The effects worker reads only this copy; the main thread replaces it under the lock when it
// queues the next effects command.
std::mutex g_effectsViewLock;
cg_effects_view_t g_effectsViews[CG_MAX_LOCAL_CLIENTS];

// The leading decimal number of a text; an empty or non-numeric text gives 0.
float LeadingNumber(const char *text) { return static_cast<float>(atof(text)); }

// The dvar is written only while it is a bool that is on, so the call in each drawn frame normally
// changes nothing.
void ClearEndOfGame() {
  dvar_t *endOfGame = Dvar_FindVar("ui_showEndOfGame");
  if (!endOfGame || endOfGame->type != DVAR_TYPE_BOOL || !endOfGame->current.enabled) return;
  dvar_value_t off{};
  off.enabled = false;
  Dvar_SetVariant(endOfGame, off, DVAR_SOURCE_INTERNAL);
}

void PaintHudMenus(int localClientNum) {
  CG_HudRecordCall("Menu_PaintAll", -1, nullptr);
  Menu_PaintAll(CG_HudMenuContext(localClientNum));
}

// An end time of 0 means no effect is running. The comparison is strict: an effect due to end at
// 5000 is still on at 5000 and ends in the first frame after it.
void EndTimedScreenEffects(int localClientNum) {
  const cg_hud_state_t &hs = cg_hudStates[localClientNum];
  const int now = cgArray[localClientNum].time;
  if (hs.screenFxEndTimes[0] && hs.screenFxEndTimes[0] < now) CG_EndBurning(localClientNum);
  if (hs.screenFxEndTimes[1] && hs.screenFxEndTimes[1] < now) CG_EndElectrified(localClientNum);
  if (hs.screenFxEndTimes[2] && hs.screenFxEndTimes[2] < now) CG_EndTransporterSick(localClientNum);
}

void DrawConsoleLines(int localClientNum) {
  if (CG_HudDvarBool("con_minicon", false)) {
    CG_HudRecordCall("Con_DrawMiniConsole", -1, nullptr);
    Con_DrawMiniConsole(localClientNum);
  }
  CG_HudRecordCall("Con_DrawErrors", -1, nullptr);
  Con_DrawErrors(localClientNum);
  CG_DrawSayBox(localClientNum);
}

}  // namespace

void CG_Draw2D(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  if (cg.cubemapShot || !CG_HudDvarBool("cg_draw2D", true) || CG_HudDvarInt("net_showprofile", 0)) return;
  if (!cg.snap) return;
  const bool hud = CG_ShouldDrawHud(localClientNum);
  const int pmType = cg.snap->ps.pm_type;
  // Intermission draws only its own screen and the say box, and leaves before the end-of-game flag
  // and the compass are touched.
  if (pmType == PM_INTERMISSION_TYPE) {
    CG_HandleIntermission(localClientNum);
    CG_DrawSayBox(localClientNum);
    return;
  }
  ClearEndOfGame();
  CG_CompassUpdateActors(localClientNum);
  CG_CompassUpdateRadar(localClientNum);
  const bool intermission = cg_hudStates[localClientNum].intermission != 0;
  if (pmType == PM_NORMAL_HUD) {
    if (hud) {
      // The scan comes before the overhead names because they fade by the times it stores.
      CG_ScanForCrosshairEntity(localClientNum);
      CG_DrawOverheadNames(localClientNum);
      if (!intermission) CG_DrawChat(localClientNum);
      CG_DrawHudElems(localClientNum, 0);
      // The menus are painted between the two groups of HUD elements, so group 0 lies under them
      // and group 1 over them.
      PaintHudMenus(localClientNum);
      CG_DrawHudElems(localClientNum, 1);
    }
  } else {
    CG_DrawNightVisionOverlay(localClientNum);
    // Here the scan runs even with the HUD hidden, unlike the branch above, so the marks and
    // target stay current for the crosshair drawn next.
    CG_ScanForCrosshairEntity(localClientNum);
    if (pmType < PM_NO_CROSSHAIR) CG_DrawCrosshairAndOverlays(localClientNum);
    if (hud) {
      if (pmType < PM_NO_CROSSHAIR) CG_DrawOverheadNames(localClientNum);
      if (!intermission) CG_DrawChat(localClientNum);
    }
    CG_UpdateHudGroups(localClientNum);
    if (hud) {
      CG_DrawHudElems(localClientNum, 0);
      PaintHudMenus(localClientNum);
    }
    // Group 1 is drawn outside the HUD test, so in this branch these elements remain visible when
    // the rest of the HUD is hidden.
    CG_DrawHudElems(localClientNum, 1);
  }
  // The scoreboard is called before the HUD test and so does not depend on it. Its result later
  // keeps spectator hints, the follow string and console lines from being drawn over it.
  const bool scoreboardDrawn = CG_DrawScoreboard(localClientNum);
  if (!hud) return;
  // During intermission the chat was held back above; drawing it here puts it on top of the
  // scoreboard.
  if (intermission) CG_DrawChat(localClientNum);
  // The damage flash and direction indicators are left out only while a kill cam of nonzero kind
  // is active.
  if (!(cg.killcam.active && cg.killcam.kind)) {
    CG_DrawDamageFlash(localClientNum);
    CG_DrawDamageDirectionIndicators(localClientNum);
  }
  CG_DrawGrenadeIndicators(localClientNum);
  EndTimedScreenEffects(localClientNum);
  CG_DrawVehicleKeyHints(localClientNum);
  if (!scoreboardDrawn && CG_HudDvarBool("cg_drawSpectatorMessages", true)) {
    CG_DrawSpectatorKeyHints(localClientNum);
    CG_DrawFollowString(localClientNum);
  }
  CG_DrawVote(localClientNum);
  CG_DrawLagometer(localClientNum);
  if (!scoreboardDrawn) DrawConsoleLines(localClientNum);
}

void CG_ParseNorthYaw(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  cg.compassNorthYaw = LeadingNumber(CL_GetConfigString(CS_NORTHYAW_TEXT));
  cg.compassNorthCos = std::cos(cg.compassNorthYaw * DEG_TO_RAD);
  cg.compassNorthSin = std::sin(cg.compassNorthYaw * DEG_TO_RAD);
  // The map must be parsed after the sine and cosine are stored, since its width and height are
  // projected with them. A change of north alone therefore recomputes the map too.
  CG_ParseCompassMapInfo(localClientNum);
}

void CG_ParseCompassMapInfo(int localClientNum) {
  cgame_glob_t &cg = cgArray[localClientNum];
  // The server's text, read within its own bounds: five tokens at most, each cut to the token size.
  char text[1024];
  I_strncpyz(text, CL_GetConfigString(CS_COMPASS_MAP), sizeof(text));
  const char *cursor = text;
  char tokens[5][256] = {};
  Com_BeginParseSession("compass map");
  // The cursor turns null when the text runs out; the remaining tokens then keep their zero fill
  // and read as empty.
  for (char(&token)[256] : tokens)
    if (cursor) I_strncpyz(token, Com_ParseToken(&cursor, true), sizeof(token));
  Com_EndParseSession();
  if (!tokens[0][0]) {
    cg.compassMapMaterial = R_RegisterMaterialHandle("");
  } else if (!FS_IsSafeRelativePath(tokens[0])) {
    // A map name that could leave the game's folders is not opened.
    Com_DPrintf(CON_CHANNEL_CLIENT, "Refusing the compass map material name \"%s\"\n", tokens[0]);
    cg.compassMapMaterial = R_RegisterMaterialHandle("");
  } else {
    cg.compassMapMaterial = R_RegisterMaterialHandle(tokens[0]);
  }
  // Tokens 1 and 2 are the upper left corner, 3 and 4 the opposite one. Missing numbers read as 0.
  cg.compassMapUpperLeft[0] = LeadingNumber(tokens[1]);
  cg.compassMapUpperLeft[1] = LeadingNumber(tokens[2]);
  const float dx = LeadingNumber(tokens[3]) - cg.compassMapUpperLeft[0];
  const float dy = LeadingNumber(tokens[4]) - cg.compassMapUpperLeft[1];
  const float c = cg.compassNorthCos, s = cg.compassNorthSin;
  // The corner difference is projected onto the compass axes. At yaw 90 the sine is 1 and the
  // cosine about 0, so corners (-1000, 2000) and (3000, -1000) give dx 4000, dy -3000, and thus
  // width 4000 and height 3000.
  cg.compassMapWidth = dx * s - dy * c;
  cg.compassMapHeight = -(dx * c + dy * s);
  // Absent or identical corners give an extent of 0, which is replaced by 1000 so that neither
  // extent is left at zero.
  if (cg.compassMapWidth == 0.0f) cg.compassMapWidth = 1000.0f;
  if (cg.compassMapHeight == 0.0f) cg.compassMapHeight = 1000.0f;
}

void CG_HudConfigStringModified(int localClientNum, int index) {
  if (index == CS_NORTHYAW_TEXT) CG_ParseNorthYaw(localClientNum);
  else if (index == CS_COMPASS_MAP) CG_ParseCompassMapInfo(localClientNum);
}

// The copy is filled before the lock is taken, so the lock is held for one assignment only. Each
// local client has a single slot: queueing twice before the worker reads leaves only the second
// view.
void CG_QueueEffectsView(int localClientNum, const float *origin, const float (*axis)[3], float tanHalfFovX,
                         float tanHalfFovY) {
  cg_effects_view_t copy{};
  memcpy(copy.origin, origin, sizeof(copy.origin));
  memcpy(copy.axis, axis, sizeof(copy.axis));
  copy.tanHalfFovX = tanHalfFovX;
  copy.tanHalfFovY = tanHalfFovY;
  copy.localClientNum = localClientNum;
  std::lock_guard<std::mutex> hold(g_effectsViewLock);
  g_effectsViews[localClientNum] = copy;
}

void CG_AddEffectsView(int localClientNum) {
  cg_effects_view_t view;
  {
    // The view is copied out under the lock and used after its release, so the worker never sees a
    // half-written view and does not hold up the main thread.
    std::lock_guard<std::mutex> hold(g_effectsViewLock);
    view = g_effectsViews[localClientNum];
  }
  // The renderer's scene has no effects view to add to yet: the hand-over is recorded (by the
  // worker alone). The flame stream's per-view step has nothing to draw until flames exist.
  cg_effectsHandover[localClientNum].view = view;
  ++cg_effectsHandover[localClientNum].count;
}
