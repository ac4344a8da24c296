// The refresh of the displayed server list (start, per-frame pump, the client's count followed),
// the status view's requests, the mods list, the browser's owner-draws and their keys, and the
// displayed list as the feeders read it.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"
#include "universal/universal_public.h"

namespace {

constexpr int AS_LOCAL = 0, AS_GLOBAL = 1, AS_FRIENDS = 3;
constexpr int UI_MAX_MODS = 64;

int g_serverFilter;

int ServerCount(int source) { return uiServerSource.count ? uiServerSource.count(source) : 0; }
int Ping(int index, int source) { return uiServerSource.ping ? uiServerSource.ping(index, source) : 0; }
void ResetPings(int source) {
  if (uiServerSource.resetPings) uiServerSource.resetPings(source);
}
bool PingsOutstanding(int source) { return uiServerSource.updatePings && uiServerSource.updatePings(source); }

void SetStringDvar(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

bool Waiting(int source) { return (source == AS_LOCAL || source == AS_GLOBAL) && ServerCount(source) <= 0; }

void MarkAllVisible(int source) {
  if (!uiServerSource.setVisible) return;
  const int count = ServerCount(source);
  for (int i = 0; i < count; ++i) uiServerSource.setVisible(i, source, 1);
}

const char *SourceName(int source) {
  static const char *const kNames[4] = {"EXE_LAN", "EXE_INTERNET", "EXE_FAVORITES", "EXE_FRIENDS"};
  return source >= 0 && source < 4 ? kNames[source] : kNames[0];
}

bool IsForwardKey(int key) {
  return key == UI_STEP_KEY_MOUSE1 || key == UI_STEP_KEY_ENTER || key == UI_STEP_KEY_KP_ENTER;
}

void RefreshTimeDvarName(int source, char *name, int size) {
  snprintf(name, static_cast<size_t>(size), "ui_lastServerRefresh_%i", source);
}

// Inserts "/&&2" after the first "&&1" of a translation, so both counts show.
void WithSecondPlaceholder(const char *text, char *out, int size) {
  const char *place = strstr(text, "&&1");
  if (!place) {
    I_strncpyz(out, text, size);
    return;
  }
  const size_t head = static_cast<size_t>(place - text) + 3;
  snprintf(out, static_cast<size_t>(size), "%.*s/&&2%s", static_cast<int>(head), text, place + 3);
}

}  // namespace

void UI_ServerList_StartRefresh(int localClientNum, bool full, int realTime) {
  const int source = UI_ServerList_Source();
  char name[64], when[128];
  RefreshTimeDvarName(source, name, sizeof(name));
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  UI_FormatRefreshTime(local, when, sizeof(when));
  SetStringDvar(name, when);
  ui_server_list_t &list = uiServerList;
  if (!full) {
    ResetPings(source);
    list.refreshActive = true;
    list.nextRefreshTime = realTime + 1000;
    return;
  }
  list.refreshActive = true;
  list.nextRebuildTime = realTime + 1000;
  UI_ServerList_Clear();
  MarkAllVisible(source);
  ResetPings(source);
  if (source == AS_LOCAL) {
    Cmd_ExecuteSingleCommand(localClientNum, 0, "localservers\n");
    list.nextRefreshTime = realTime + 1000;
    return;
  }
  list.nextRefreshTime = realTime + 5000;
  if (source == AS_GLOBAL) {
    const char *protocol = Dvar_FindVar("debug_protocol") ? Dvar_GetStringByName("debug_protocol") : "";
    char command[128];
    if (protocol[0]) snprintf(command, sizeof(command), "globalservers %d %s full empty\n", 0, protocol);
    else snprintf(command, sizeof(command), "globalservers %d %d full empty\n", 0, 100);
    Cmd_ExecuteSingleCommand(localClientNum, 0, command);
  }
}

void UI_ServerList_SyncSourceCount(int realTime) {
  const int source = UI_ServerList_Source();
  const int count = ServerCount(source);
  if (count == uiServerList.rememberedCount) return;
  // Servers the client found since the refresh began were not there to be marked: marked now, so
  // they are pinged and examined (an empty list would otherwise never take its first servers).
  if (uiServerList.refreshActive && uiServerSource.setVisible)
    for (int i = uiServerList.rememberedCount < 0 ? 0 : uiServerList.rememberedCount; i < count; ++i)
      uiServerSource.setVisible(i, source, 1);
  uiServerList.rememberedCount = count;
  if (uiServerList.count > 0) {
    uiServerList.selected = -1;
    uiFeederLists.selectedServer = -1;
    UI_ServerList_Rebuild(1, realTime);
  }
}

void UI_ServerList_Pump(int realTime) {
  ui_server_list_t &list = uiServerList;
  if (!list.refreshActive) return;
  const int source = UI_ServerList_Source();
  const bool waiting = Waiting(source);
  if (!(waiting && realTime < list.nextRefreshTime)) {
    UI_ServerList_SyncSourceCount(realTime);
    if (PingsOutstanding(source)) {
      list.nextRefreshTime = realTime + 2000;
    } else if (!waiting) {
      UI_ServerList_Rebuild(2, realTime);
      UI_ServerList_StopRefresh();
    }
  }
  UI_ServerList_Rebuild(0, realTime);
}

void UI_ServerList_EndRefresh() {
  UI_ServerList_StopRefresh();
  uiServerList.nextRebuildTime = 0;
  uiServerStatus.nextRequestTime = 0;
}

int UI_ServerList_SelectedRow() {
  const int row = uiFeederLists.selectedServer;
  return row >= 0 && row < uiServerList.count ? row : -1;
}

bool UI_ServerList_SelectedInfo(char *info, int size) {
  const int row = UI_ServerList_SelectedRow();
  info[0] = 0;
  if (row < 0 || !uiServerSource.info) return false;
  uiServerSource.info(UI_ServerList_Source(), uiServerList.rows[row], info, size);
  return true;
}

int UI_ServerList_DisplayCount() { return uiServerList.count; }

const char *UI_ServerList_DisplayInfo(int row, bool *answered) {
  static char info[MAX_INFO_STRING];
  if (answered) *answered = false;
  if (row < 0 || row >= uiServerList.count) return nullptr;
  const int source = UI_ServerList_Source();
  info[0] = 0;
  if (uiServerSource.info) uiServerSource.info(source, uiServerList.rows[row], info, sizeof(info));
  if (answered) *answered = Ping(uiServerList.rows[row], source) >= 1;
  return info;
}

// ---- Status view ------------------------------------------------------------------------------
bool UI_ServerStatus_Parse(const char *address, ui_server_status_t *status) {
  if (!status) {
    if (uiServerSource.requestStatus) uiServerSource.requestStatus(nullptr, nullptr, 0);
    return false;
  }
  status->lineCount = 0;
  char text[sizeof(status->text)];
  text[0] = 0;
  if (!uiServerSource.requestStatus || !uiServerSource.requestStatus(address, text, sizeof(text))) return false;
  I_strncpyz(status->text, text, sizeof(status->text));
  UI_ServerStatus_BuildLines(address, text, status);
  return true;
}

void UI_ServerStatus_CopyToFeeder() {
  auto &lines = uiFeederLists.statusLines;
  lines.clear();
  for (int i = 0; i < uiServerStatus.lineCount; ++i)
    lines.push_back({uiServerStatus.lines[i][0], uiServerStatus.lines[i][1], uiServerStatus.lines[i][2],
                     uiServerStatus.lines[i][3]});
}

void UI_ServerStatus_Pump(bool force, int realTime) {
  ui_server_status_t &status = uiServerStatus;
  if (force) {
    UI_Feeder_Select(uiInfoArray.localClientNum, FEEDER_SERVERSTATUS, 0);
    status.lineCount = 0;
    uiFeederLists.statusLines.clear();
    UI_ServerStatus_Parse(nullptr, nullptr);
  } else if (!status.nextRequestTime || realTime < status.nextRequestTime) {
    return;
  }
  UI_ServerList_SyncSourceCount(realTime);
  if (UI_ServerList_SelectedRow() < 0) return;
  if (UI_ServerStatus_Parse(status.address, &status)) {
    status.nextRequestTime = 0;
    if (uiServerSource.requestStatus) uiServerSource.requestStatus(status.address, nullptr, 0);
    UI_ServerStatus_CopyToFeeder();
  } else {
    status.nextRequestTime = realTime + 500;
  }
}

// ---- Mods ---------------------------------------------------------------------------------------
void UI_LoadMods() {
  uiFeederLists.mods.clear();
  uiFeederLists.selectedMod = 0;
  static char list[8192];
  memset(list, 0, sizeof(list));
  const int count = FS_GetFileList("$modlist", "", false, list, sizeof(list));
  const char *p = list;
  const char *end = list + sizeof(list);
  for (int i = 0; i < count && p < end && *p; ++i) {
    const char *folder = p;
    p += strnlen(p, static_cast<size_t>(end - p)) + 1;
    if (p >= end) break;
    const char *description = p;
    p += strnlen(p, static_cast<size_t>(end - p)) + 1;
    if (!I_strnicmp(folder, "mp_", 3)) continue;
    if (static_cast<int>(uiFeederLists.mods.size()) >= UI_MAX_MODS) break;
    uiFeederLists.mods.push_back({folder, description});
  }
}

// ---- Owner-draws ----------------------------------------------------------------------------------
const char *UI_BrowserOwnerDrawText(int ownerDraw, int realTime, bool *pulse) {
  static char text[1024];
  if (pulse) *pulse = false;
  const int source = UI_ServerList_Source();
  switch (ownerDraw) {
    case 220: {
      char message[128];
      snprintf(message, sizeof(message), "EXE_NETSOURCE%c%s", LOC_TRANSLATE_ON, SourceName(source));
      const char *localized = Loc_LocalizeMessage(message, "net source", 0);
      I_strncpyz(text, localized ? localized : "", sizeof(text));
      return text;
    }
    case 222: {
      g_serverFilter = 0;
      char message[128];
      snprintf(message, sizeof(message), "EXE_SERVERFILTER%c%s", LOC_TRANSLATE_ON, "EXE_ALL");
      const char *localized = Loc_LocalizeMessage(message, "server filter", 0);
      I_strncpyz(text, localized ? localized : "", sizeof(text));
      return text;
    }
    case 247: {
      if (uiServerList.refreshActive) {
        if (pulse) *pulse = true;
        // The client keeps no separate waiting state for the master's reply: an empty internet
        // list is still waiting.
        if (source != AS_GLOBAL || ServerCount(source) > 0) {
          const int count = ServerCount(source);
          int pinged = 0;
          for (int i = 0; i < count; ++i)
            if (Ping(i, source) >= 1) ++pinged;
          char format[512];
          WithSecondPlaceholder(UI_TranslateString("EXE_GETTINGINFOFORSERVERS"), format, sizeof(format));
          char a[16], b[16];
          snprintf(a, sizeof(a), "%i", pinged);
          snprintf(b, sizeof(b), "%i", count);
          const loc_args_t args = {2, {a, b}};
          UI_ReplaceLocArgs(format, &args, text, sizeof(text));
          return text;
        }
        const bool online = Dvar_FindVar("qn_loggedin") && Dvar_GetBoolByName("qn_loggedin");
        I_strncpyz(text, UI_TranslateString(online ? "EXE_WAITINGFORMASTERSERVERRESPONSE" : "PLATFORM_NOT_ONLINE"),
                   sizeof(text));
        return text;
      }
      char name[64], when[64];
      RefreshTimeDvarName(source, name, sizeof(name));
      I_strncpyz(when, Dvar_FindVar(name) ? Dvar_GetStringByName(name) : "", sizeof(when));
      const loc_args_t args = {1, {when}};
      UI_ReplaceLocArgs(UI_TranslateString("EXE_REFRESHTIME"), &args, text, sizeof(text));
      return text;
    }
    case 273: {
      const int privateClients = Dvar_FindVar("sv_privateClients") ? Dvar_GetIntByName("sv_privateClients") : 0;
      snprintf(text, sizeof(text), "%i", privateClients - 1);
      return text;
    }
    default:
      break;
  }
  (void)realTime;
  return nullptr;
}

void UI_PulseColor(const float *color, int realTime, float *out) {
  const float t = (std::sin(static_cast<float>(realTime / 75)) + 1.0f) * 0.5f;
  for (int i = 0; i < 4; ++i) {
    float c = color[i] + (0.8f * color[i] - color[i]) * t;
    out[i] = c < 0 ? 0 : c > 1 ? 1 : c;
  }
}

int UI_BrowserOwnerDrawWidthText(int ownerDraw, char *out, int size) {
  out[0] = 0;
  if (ownerDraw == 220 || ownerDraw == 222) {
    I_strncpyz(out, UI_BrowserOwnerDrawText(ownerDraw, 0, nullptr), size);
    return 1;
  }
  if (ownerDraw == 247) {
    char name[64];
    RefreshTimeDvarName(UI_ServerList_Source(), name, sizeof(name));
    I_strncpyz(out, Dvar_FindVar(name) ? Dvar_GetStringByName(name) : "", size);
    return 1;
  }
  return 0;
}

bool UI_BrowserOwnerDrawKey(int ownerDraw, int key, int realTime) {
  const bool forward = IsForwardKey(key);
  const bool back = key == UI_STEP_KEY_MOUSE2;
  if (!forward && !back) return false;
  if (ownerDraw == 220) {
    int source = UI_ServerList_Source() + (forward ? 1 : -1);
    if (source > 3) source = 0;
    if (source < 0) source = 3;
    if (const dvar_t *dvar = Dvar_FindVar("ui_netSource")) Dvar_SetIntFromSource(dvar, source, DVAR_SOURCE_INTERNAL);
    uiFeederLists.friendsSource = source == AS_FRIENDS;
    if (source != AS_GLOBAL) UI_ServerList_StartRefresh(0, true, realTime);
    UI_ServerList_Rebuild(1, realTime);
    return true;
  }
  if (ownerDraw == 222) {
    g_serverFilter += forward ? 1 : -1;
    if (g_serverFilter != 0) g_serverFilter = 0;
    UI_ServerList_Rebuild(1, realTime);
    return true;
  }
  return false;
}
