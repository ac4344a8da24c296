// Least forms of the client parts that later work owns: the profile chooser.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "client/client.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

namespace {
int g_controller[4] = {-1, -1, -1, -1};

// The name in "profiles/active.txt" when it is a plain folder name, otherwise the profile of a
// player who has not chosen one ("$$$"), which a dedicated server uses.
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

void Stats_RegisterCommands() {}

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

bool CL_GetProfileFilePath(char *buffer, int size, const char *fileName) {
  const char *profile = Dvar_GetStringByName("com_playerProfile");
  if (!profile[0]) {
    Com_PrintError(CON_CHANNEL_CLIENT, "Tried to use a player profile before it was set.\n");
    return false;
  }
  return snprintf(buffer, size, "profiles/%s/%s", profile, fileName) < size;
}

void CL_ExpireDebugLines() {}
void CL_ExpireDebugStrings() {}
void CL_SnapshotServerDebugDraw() {}

int CL_ControllerForLocalClient(int localClientNum) {
  return localClientNum >= 0 && localClientNum < 4 ? g_controller[localClientNum] : -1;
}
void CL_SetControllerForLocalClient(int localClientNum, int controller) {
  if (localClientNum >= 0 && localClientNum < 4) g_controller[localClientNum] = controller;
}

void SCR_SetRendererHooks() {
  R_SetClientHooks({SCR_RedrawScreen, [] { return clientUIActives[0].connectionState == CA_ACTIVE; }, nullptr});
}

