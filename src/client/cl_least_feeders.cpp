// Least form of the client's lists behind the menus' feeders: the server records of the displayed
// source and the mute flags; the squad lists are the client's own. The server browser and the voice code fill them when they land; until
// then they are empty and tests fill them.
#include <cstdint>
#include <string>
#include <vector>

#include "client/cl_browser.h"
#include "client/client.h"
#include "client/cl_stats.h"
#include "client/client_public.h"
#include "sound/sound_public.h"
#include "ui/ui_public.h"

namespace {
struct least_server_t {
  std::string info;
  bool answered;
};
std::vector<least_server_t> g_servers;
bool g_muted[64];

int ServerCount() { return static_cast<int>(g_servers.size()); }

const char *ServerInfo(int row, bool *answered) {
  if (row < 0 || row >= ServerCount()) return nullptr;
  *answered = g_servers[static_cast<size_t>(row)].answered;
  return g_servers[static_cast<size_t>(row)].info.c_str();
}

bool IsMuted(int, int clientNum) { return clientNum >= 0 && clientNum < 64 && g_muted[clientNum]; }

squad_list_t *SquadList(int list) {
  switch (list) {
    case 0:
      return &clTeamSquadsList;
    case 1:
      return &clSquadMemberList;
    case 2:
      return &clSquadSelectList;
    default:
      return nullptr;
  }
}

void BuildSquadList(int localClientNum, int list, int squadID) {
  if (list == 0) CL_BuildTeamSquadsList();
  else if (list == 1) CL_BuildSquadMemberList(squadID);
  else if (list == 2) CL_SelectSquadFromList(localClientNum, false);
}

bool SquadListRow(int list, int row, ui_squad_row_t *out) {
  const squad_list_t *l = SquadList(list);
  if (!l || row < 0 || row >= l->count) return false;
  const squad_row_t &r = l->rows[row];
  *out = {r.text, r.clientNum, r.squadID, r.leaderClientNum};
  return true;
}

int SquadListCount(int list) {
  const squad_list_t *l = SquadList(list);
  return l ? l->count : 0;
}

int g_highlightedClient = -1;
int g_highlightedSquad = 0;
}  // namespace

void CL_GetHighlightedSquadMember(int *clientNum, int *squadID) {
  *clientNum = g_highlightedClient;
  *squadID = g_highlightedSquad;
}

void CL_LeastFeeders_Clear() {
  g_servers.clear();
  g_highlightedClient = -1;
  g_highlightedSquad = 0;
  for (bool &m : g_muted) m = false;
}

void CL_LeastFeeders_AddServer(const char *info, bool answered) { g_servers.push_back({info ? info : "", answered}); }

void CL_LeastFeeders_SetMuted(int clientNum, bool muted) {
  if (clientNum >= 0 && clientNum < 64) g_muted[clientNum] = muted;
}

void CL_LeastFeeders_Install() {
  uiClient.serverCount = ServerCount;
  uiClient.serverInfo = ServerInfo;
  uiClient.isClientMuted = IsMuted;
  uiClient.buildSquadList = BuildSquadList;
  uiClient.squadListRow = SquadListRow;
  uiClient.squadListCount = SquadListCount;
  uiClient.squadMemberInviteTest = CL_IsSquadListPlayerInvited;
  uiClient.squadInviteTest = CL_HasInviteForSquadListRow;
  uiClient.isClientInSquad = CL_IsClientInSquad;
  uiClient.hasSquadInvite = CL_HasSquadInvite;
  uiClient.squadListRowIsMember = CL_IsSquadListRowMember;
  uiClient.squadIndexForListRow = CL_GetSquadIndexForListRow;
  uiClient.rankText = CL_GetRankTableEntry;
  uiClient.rankIcon = CL_GetRankIcon;
  uiClient.setHighlightedSquadMember = [](int clientNum, int squadID) {
    g_highlightedClient = clientNum;
    g_highlightedSquad = squadID;
  };
  uiClient.refreshSquadDvars = [](int) { return CL_RefreshSquadDvars(); };
  uiClient.serverInfoString = [] {
    const char *info = CL_GetConfigString(CS_SERVERINFO);
    return info ? info : "";
  };
  uiClient.clientNameWithClan = [](int clientNum, char *buffer, int size) {
    return CL_GetClientNameWithClan(clientNum, buffer, size, true);
  };
  uiClient.connectionInfo = [](ui_connection_info_t *out) {
    connection_info_t info{};
    CL_GetConnectionInfo(&info);
    *out = {};
    out->connState = info.connState;
    out->connectPackets = info.connectPacketCount;
    I_strncpyz(out->serverName, info.servername, sizeof(out->serverName));
    I_strncpyz(out->message, info.serverMessage, sizeof(out->message));
  };
  uiClient.downloadInfo = [](ui_download_info_t *out) {
    *out = {};
    I_strncpyz(out->name, clDownload.downloadName, sizeof(out->name));
    out->totalSize = clDownload.progressSize;
    out->received = clDownload.progressCount;
    out->startTime = clDownload.progressStartTime;
    out->webDownload = clDownload.wwwDownload != 0;
  };
  uiClient.profileCreate = Profile_Create;
  uiClient.profileSetActive = Profile_SetActive;
  uiClient.profileDelete = Profile_Delete;
  // The talkers are the sound system's voice times (0: never heard).
  uiClient.lastVoiceTime = [](int clientNum) {
    const int heard = SND_TalkTime(clientNum);
    return heard ? heard : INT32_MIN;
  };
  uiClient.connectionState = CL_GetConnectionState;
  uiClient.acceptInvite = AcceptInvite;
}
