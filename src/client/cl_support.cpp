// Small routines the client game, the HUD and the menus call: the map-change notice, the voice mute
// of a player, the connection information of the connect screens, key display names, a player's
// name with the clan tag, and the start and stop of the menus.
#include <cstdio>
#include <cstring>

#include "client/client.h"
#include "gfx/gfx_public.h"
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
    cls.mapZonesPreloaded = 1;
    UI_SetLoadingMap("", "");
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
  client_ui_state_t &ui = clientUIActives[0];
  ui.keyCatchers &= ~KEYCATCH_UI;
  ui.menuFlags = 0;
  Menu_CloseAll();
  CL_ReleaseAllKeys(0);
  clMenusLoaded = 0;
  return true;
}
