// Least form of the client services of start-up, the frame, printing and errors; the client replaces it.
#include "client/client_public.h"

#include "gfx/gfx_public.h"
#include "sys/sys_public.h"

namespace {
int g_controller[4] = {-1, -1, -1, -1};
int g_packetsHandled;
bool g_rendererStarted;
}  // namespace

void CL_RegisterKeyCommands() {}
void CL_RegisterGamepadCommands() {}
void CL_ResetGamepadAxisBindings() {}
void Con_InitChannels() {}
void Stats_RegisterCommands() {}
void CL_RegisterProfileDvars(int localClientNum) { Com_ExecStartupConfigs(localClientNum, nullptr); }
void CL_LoadStartupZones() {}
void CL_InitOnce() {}
void CL_Init() {}
void CL_StartRenderer() {
  // The renderer creates the main window when it starts.
  if (!g_rendererStarted) R_CreateMainWindow();
  g_rendererStarted = true;
}
bool CL_IsRendererStarted() { return g_rendererStarted; }
void CL_ShutdownRenderer() { g_rendererStarted = false; }
void CL_EnsureUIStarted() {}
void CL_StartUI() {}
bool CL_IsUIStarted() { return false; }
void CL_ConsolePrint(int, int, const char *, int, int, int) {}
void CL_PreFrame(int) { IN_MouseFrame(); }
void CL_Frame(int, int) {}
void CL_KeyEvent(int, int, int, unsigned int) {}
void CL_CharEvent(int, int) {}
void CL_Shutdown() {}
void CL_WritePacket(int) {}
// No connection exists yet: packets are counted (tests read the count) and dropped.
void CL_ProcessPacket(net_address_t, msg_t *, int) { ++g_packetsHandled; }
int CL_LeastPacketCount() { return g_packetsHandled; }
bool CL_GetConnectedServerAddress(int, net_address_t *) { return false; }
void CL_ReleaseAllKeys(int) {}
void CL_SetMenuKeyCatcher(int) {}
void CL_Disconnect(int) {}
void CL_ShutdownCGameAndUI() {}
void CL_ExpireDebugLines() {}
void CL_ExpireDebugStrings() {}
void CL_SnapshotServerDebugDraw() {}
void CL_FreeAllKeyBindings() {}
bool CL_IsLocalClientActive(int localClientNum) { return localClientNum == 0; }
int CL_GetConnectionState(int) { return clientUIActives[0].connectionState; }
int CL_ControllerForLocalClient(int localClientNum) {
  return localClientNum >= 0 && localClientNum < 4 ? g_controller[localClientNum] : -1;
}
void CL_SetControllerForLocalClient(int localClientNum, int controller) {
  if (localClientNum >= 0 && localClientNum < 4) g_controller[localClientNum] = controller;
}
bool CL_GetProfileFilePath(char *, int, const char *) { return false; }
void CL_CloseDemoFiles() {}
bool SCR_IsScreenSystemUp() { return false; }
void SCR_UpdateScreen() {}
void Con_TerminateLine() {}
void Con_ClearChannels() {}
// The built-in channels are registered and shown.
bool Con_IsChannelOpen(int channel) { return channel >= 0 && channel <= 24; }
bool Con_IsChannelVisibleInSystemConsole(int channel) { return Con_IsChannelOpen(channel); }
