// Least form of the client's lists behind the menus' feeders: the server records of the displayed
// source and the mute flags. The server browser and the voice code fill them when they land; until
// then they are empty and tests fill them.
#include <string>
#include <vector>

#include "client/client_public.h"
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
}  // namespace

void CL_LeastFeeders_Clear() {
  g_servers.clear();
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
}
