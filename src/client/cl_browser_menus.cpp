// Hands the browser's server records to the menus' server list.
#include "client/cl_browser.h"
#include "client/client_public.h"
#include "ui/ui_public.h"

void CL_InstallBrowserForMenus() {
  uiServerSource.count = CL_GetServerCountForSource;
  uiServerSource.info = CL_GetServerInfoString;
  uiServerSource.ping = CL_GetServerPing;
  uiServerSource.visible = CL_IsServerVisible;
  uiServerSource.setVisible = CL_SetServerVisibility;
  uiServerSource.compare = CL_CompareServers;
  uiServerSource.addSaved = CL_AddSavedServer;
  uiServerSource.resetPings = CL_ResetServerPings;
  uiServerSource.updatePings = CL_UpdateServerPings;
  uiServerSource.requestStatus = CL_RequestServerStatus;
  uiServerSource.removeSaved = CL_RemoveSavedServer;
  uiServerSource.connectedAddress = CL_GetServerAddressString;
  // The feeders show the browser's displayed list.
  uiClient.serverCount = UI_ServerList_DisplayCount;
  uiClient.serverInfo = UI_ServerList_DisplayInfo;
}
