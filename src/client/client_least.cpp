// Least form of the client services of start-up, the frame, printing and errors; the client replaces it.
#include "client/client_public.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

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
namespace {
// The least profile chooser: the name in "profiles/active.txt" when it is a plain folder name,
// otherwise the profile of a player who has not chosen one ("$$$"), which a dedicated server uses.
constexpr const char *DEFAULT_PROFILE = "$$$";
constexpr size_t PROFILE_NAME_MAX = 127;

bool IsPlainProfileName(const std::string &name) {
  if (name.empty() || name.size() > PROFILE_NAME_MAX || name == "." || name == "..") return false;
  for (const char c : name)
    if (!isalnum(static_cast<unsigned char>(c)) && !strchr("_-$.", c)) return false;
  return true;
}

std::string ActiveProfileName() {
  void *data = nullptr;
  const int size = FS_ReadFile("profiles/active.txt", &data);
  std::string name;
  if (size > 0 && data) {
    const char *text = static_cast<const char *>(data);
    int at = 0;
    while (at < size && isspace(static_cast<unsigned char>(text[at]))) ++at;
    while (at < size && !isspace(static_cast<unsigned char>(text[at]))) name += text[at++];
  }
  if (data) FS_FreeFile(data);
  return IsPlainProfileName(name) ? name : DEFAULT_PROFILE;
}
}  // namespace

void CL_RegisterProfileDvars(int localClientNum) {
  dvar_t *chosen = const_cast<dvar_t *>(Dvar_RegisterInt("ui_playerProfileAlreadyChosen", 0, 0, 1, DVAR_GROUP_200,
                                                         "true if player profile has been selected."));
  dvar_value_t one{};
  one.integer = 1;
  Dvar_UpdateResetValue(chosen, one);
  const dvar_t *profile = Dvar_RegisterString("com_playerProfile", "", DVAR_ROM, "Player profile");
  Dvar_SetString(profile, ActiveProfileName().c_str());
  char config[256];
  CL_GetProfileFilePath(config, sizeof(config), "config_mp.cfg");
  Com_ExecStartupConfigs(localClientNum, config);
}
void CL_LoadStartupZones() {}
void CL_InitOnce() { CL_RegisterCinematicCommands(); }
void CL_Init() {}
void CL_StartRenderer() {
  // The renderer creates the main window and its device when it starts.
  if (!g_rendererStarted) R_Init();
  g_rendererStarted = true;
}
bool CL_IsRendererStarted() { return g_rendererStarted; }
void CL_SetRendererStarted(bool started) { g_rendererStarted = started; }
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
bool CL_GetProfileFilePath(char *buffer, int size, const char *fileName) {
  const char *profile = Dvar_GetStringByName("com_playerProfile");
  if (!profile[0]) {
    Com_PrintError(CON_CHANNEL_CLIENT, "Tried to use a player profile before it was set.\n");
    return false;
  }
  return snprintf(buffer, size, "profiles/%s/%s", profile, fileName) < size;
}
void CL_CloseDemoFiles() {}
bool SCR_IsScreenSystemUp() { return false; }
void SCR_UpdateScreen() {
  // Only the cinematic states draw yet: the movie's frame step, then the frame itself.
  const int state = clientUIActives[0].connectionState;
  if (state != 1 && state != 2) return;
  CL_UpdateCinematic();
  R_BeginFrame();
  R_IssueRenderCommands(R_ISSUE_BEGIN_FRAME | R_ISSUE_EXECUTE_AND_PRESENT);
}
void Con_TerminateLine() {}
void Con_ClearChannels() {}
// The built-in channels are registered and shown.
bool Con_IsChannelOpen(int channel) { return channel >= 0 && channel <= 24; }
bool Con_IsChannelVisibleInSystemConsole(int channel) { return Con_IsChannelOpen(channel); }
