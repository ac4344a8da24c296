// Least form of the online services: there is no back end to reach, so the network never comes
// up, every logon fails, no task or session can be had and no ticket is accepted; the identities
// are fixed local ones. A dedicated internet server therefore refuses to start, while LAN and
// listen servers, which never log on, run.
#include "online/online_public.h"

namespace {

constexpr uint64_t LOCAL_ONLINE_ID = 0x0110000100000001ull;
constexpr uint32_t LOCAL_ACCOUNT_ID = 1;

live_network_state_t g_network = LIVE_NETWORK_DOWN;
live_logon_state_t g_logon = LIVE_LOGON_NONE;

}  // namespace

bool Live_Frame() { return false; }
void Live_Init() {}
void Live_InitGlue() {}
void Live_RegisterCommands() {}

void Live_StartNetwork() { g_network = LIVE_NETWORK_FAILED; }
live_network_state_t Live_GetNetworkState() { return g_network; }

live_logon_state_t Live_ServerLogonFrame(int) {
  g_logon = LIVE_LOGON_FAILED;
  return g_logon;
}
live_logon_state_t Live_GetServerLogonState() { return g_logon; }
void Live_ResetServerLogon() { g_logon = LIVE_LOGON_NONE; }
bool Live_CheckConnectAfterLogin() { return g_logon == LIVE_LOGON_COMPLETE; }

int Live_AllocTaskSlot(int) { return -1; }
void Live_FreeTaskSlot(int) {}
bool Live_CreateSession() { return false; }
int Live_PollCreateSession() { return 2; }
bool Live_UpdateSession() { return false; }
int Live_PollUpdateSession() { return 2; }

uint64_t Live_GetServerOnlineId() { return LOCAL_ONLINE_ID; }
uint32_t Live_GetLocalAccountId() { return LOCAL_ACCOUNT_ID; }

bool Live_CheckClientTicket(const char *, uint64_t *userId, uint64_t *onlineId) {
  if (userId) *userId = 0;
  if (onlineId) *onlineId = 0;
  return false;
}

// The player never logs on here.
int Live_GetLogonStatus(int) { return 1; }
void Live_SetProfileServerInfo(const net_address_t *) {}

int Live_Base64Decode(const char *text, uint8_t *out, int outSize) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  int n = 0, bits = 0, buffer = 0;
  for (const char *c = text; *c && *c != '='; ++c) {
    const int v = value(*c);
    if (v < 0) return -1;
    buffer = ((buffer << 6) | v) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      if (n >= outSize) return -1;
      out[n++] = static_cast<uint8_t>(buffer >> bits);
    }
  }
  return n;
}
