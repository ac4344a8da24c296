// Small routines the client game, the HUD and the menus call: the map-change notice, the voice mute
// of a player, the connection information of the connect screens, key display names, a player's
// name with the clan tag, the start and stop of the menus and the text-drawing adapters.
#include <cstdio>
#include <cstring>

#include "client/cl_browser.h"
#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"
#include "universal/universal_public.h"

int clMenusLoaded;

void CL_ServerChangingMap(const char *mapName, const char *gametype) {
  Com_Printf(CON_CHANNEL_CLIENT, "Server changing map %s, gametype %s\n", mapName, gametype);
  const bool ownServer = com_sv_running && com_sv_running->current.enabled;
  if (!ownServer) Cmd_ExecuteSingleCommand(0, 0, "selectStringTableEntryInDvar mp/didyouknow.csv 0 didyouknow");
  cls.loadingMenusClosed = 0;
  cls.mapLoadingScreen = 1;
  if (!ownServer) {
    CL_ClearExpectedHunkUsage();
    cls.mapZonesPreloaded = 1;
    if (Dvar_GetStringByName("fs_game")[0]) fs_modZoneFlag = true;
    FS_ReleaseServerReferencedLists();
    UI_SetLoadingMap("", "");
    CL_LoadMapZones(0, mapName);
    UI_SetLoadingMap(mapName, gametype);
  }
  SCR_RedrawScreen();
}

void CL_ToggleMutePlayer(int clientNum) {
  if (clientNum < 0 || clientNum >= CL_MAX_TALKERS) return;
  const bool wasMuted = cls.talkerMuted[clientNum] != 0;
  cls.talkerMuted[clientNum] = wasMuted ? 0 : 1;
  char command[64];
  // Each toggle is a line of its own: two toggles in one frame must not run together.
  snprintf(command, sizeof(command), wasMuted ? "unmuteplayer %i\n" : "muteplayer %i\n", clientNum);
  Cbuf_AddText(0, command);
}

void CL_GetConnectionInfo(connection_info_t *info) {
  const client_connection_t &clc = clientConnections[0];
  info->connState = CL_State(0);
  info->connectPacketCount = clc.connectPacketCount;
  I_strncpyz(info->servername, cls.servername, sizeof(info->servername));
  I_strncpyz(info->connectionText, cls.connectionText, sizeof(info->connectionText));
  I_strncpyz(info->serverMessage, clc.serverMessage, sizeof(info->serverMessage));
}

void CL_KeyNumberToDisplayName(int key, char *buffer) { I_strncpyz(buffer, CL_KeyNumberToName(key, true), 128); }

namespace {
const client_state_t *FindClientState(int clientNum) {
  const client_active_t &cl = clients[0];
  if (!cl.snap.valid) return nullptr;
  for (int i = 0; i < cl.snap.numClients; ++i) {
    const client_state_t &state = cl.parseClients[(cl.snap.parseClientsNum + i) & PARSE_MASK];
    if (state.clientIndex == clientNum) return &state;
  }
  return nullptr;
}
}  // namespace

bool CL_GetClientNameWithClan(int clientNum, char *buffer, int size, bool withClan) {
  if (size <= 0) return false;
  buffer[0] = 0;
  const client_state_t *state = FindClientState(clientNum);
  if (!state) return false;
  char name[sizeof(state->name) + 1], clan[sizeof(state->clanAbbrev) + 1];
  I_strncpyz(name, state->name, sizeof(name));
  I_strncpyz(clan, state->clanAbbrev, sizeof(clan));
  if (clan[0] && withClan) {
    snprintf(buffer, static_cast<size_t>(size), "[%s]%s", clan, name);
    I_CleanString(buffer);
  } else {
    snprintf(buffer, static_cast<size_t>(size), "%s", name);
  }
  buffer[size - 1] = 0;
  return true;
}

bool CL_GetClanTagForClient(int clientNum, char *buffer) {
  buffer[0] = 0;
  const client_state_t *state = FindClientState(clientNum);
  if (!state) return false;
  char clan[7];
  I_strncpyz(clan, state->clanAbbrev, sizeof(clan));
  if (clan[0]) {
    char tag[10];
    snprintf(tag, sizeof(tag), "[%s]", clan);
    I_CleanString(tag);
    I_strncpyz(buffer, tag, 7);
  }
  return true;
}

void CL_StartMenus() {
  CL_StartUI();
  clMenusLoaded = 1;
  // The menus' start-up may have opened its own remote screen updates: the nesting the caller had
  // is what is left.
  const int nesting = R_EndAllRemoteScreenUpdates();
  R_ResumeRemoteScreenUpdates(nesting);
}

bool CL_StopMenus() {
  if (!clMenusLoaded) return false;
  if (SND_AliasKindLoaded(0)) {
    SND_UnloadSoundAliases(0);
    SND_ClearAliasCache();
  }
  client_ui_state_t &ui = clientUIActives[0];
  ui.keyCatchers &= ~KEYCATCH_UI;
  ui.menuFlags = 0;
  Menu_CloseAll();
  uiAssets.whiteMaterial = nullptr;
  UI_ClearLocalVars(&uiInfoArray);
  CL_ReleaseAllKeys(0);
  // Fast-file menus live in their zone; loose ones were built in menu memory.
  if (!Dvar_GetBoolByName("useFastFile")) {
    for (int i = 0; i < uiInfoArray.menuCount; ++i) Menu_FreeMemory(uiInfoArray.menus[i]);
    // Their records go with the level's hunk: a map load's closing of all menus must not reach them.
    uiInfoArray.menuCount = 0;
    uiInfoArray.openMenuCount = 0;
  }
  if (FS_Initialized()) CL_WriteServerCache();
  clMenusLoaded = 0;
  return true;
}

// Text adapters: the aligned ones place position and scale as a rectangle of the placement.
void CL_DrawTextPhysical(const char *text, int maxChars, font_t *font, float x, float y, float xScale, float yScale,
                         const float *color, int style) {
  R_AddCmdDrawText(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style);
}

void CL_DrawTextPhysicalWithEffects(const char *text, int maxChars, font_t *font, float x, float y, float xScale,
                                    float yScale, const float *color, int style, material_t *fxMaterial,
                                    material_t *fxMaterialGlow, int fxBirthTime, int fxLetterTime,
                                    int fxDecayStartTime, int fxDecayDuration) {
  R_AddCmdDrawTextWithEffects(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style, fxMaterial,
                              fxMaterialGlow, fxBirthTime, fxLetterTime, fxDecayStartTime, fxDecayDuration);
}

void CL_DrawTextAlignedRaw(const screen_placement_t *place, const char *text, int maxChars, font_t *font, float x,
                           float y, float xScale, float yScale, int horzAlign, int vertAlign, const float *color,
                           int style) {
  ScreenPlace_ApplyRect(place, &x, &y, &xScale, &yScale, horzAlign, vertAlign);
  R_AddCmdDrawText(text, maxChars, font, x, y, xScale, yScale, 0.0f, color, style);
}

void CL_DrawTextAlignedRotated(const screen_placement_t *place, const char *text, font_t *font, float x, float y,
                               float xScale, float yScale, int horzAlign, int vertAlign, const float *color,
                               int style) {
  ScreenPlace_ApplyRect(place, &x, &y, &xScale, &yScale, horzAlign, vertAlign);
  R_AddCmdDrawText(text, 40, font, x, y, xScale, yScale, -90.0f, color, style);
}

void CL_DrawTextAlignedWithCursor(const screen_placement_t *place, const char *text, int maxChars, font_t *font,
                                  float x, float y, float xScale, float yScale, int horzAlign, int vertAlign,
                                  int style, int cursorPos, char cursor) {
  static const float kWhite[4] = {1, 1, 1, 1};
  ScreenPlace_ApplyRect(place, &x, &y, &xScale, &yScale, horzAlign, vertAlign);
  R_AddCmdDrawTextWithCursor(text, maxChars, font, x, y, xScale, yScale, 0.0f, kWhite, style, cursorPos, cursor);
}
