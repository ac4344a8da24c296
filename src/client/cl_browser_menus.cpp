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
}
