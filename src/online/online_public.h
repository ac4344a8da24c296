#pragma once
// Online services.
#include <cstdint>

#include "universal/universal_public.h"

// Pumps the online services; false when they are not available.
bool Live_Frame();
void Live_Init();
void Live_InitGlue();
void Live_RegisterCommands();

// ---- the network and the server's logon --------------------------------------------------------
enum live_network_state_t : int32_t {
  LIVE_NETWORK_DOWN = 0,
  LIVE_NETWORK_CONNECTING = 1,
  LIVE_NETWORK_UP = 2,
  LIVE_NETWORK_FAILED = 3,
};
enum live_logon_state_t : int32_t {
  LIVE_LOGON_NONE = 0,
  LIVE_LOGON_RUNNING = 1,
  LIVE_LOGON_COMPLETE = 2,
  LIVE_LOGON_FAILED = 3,
};
void Live_StartNetwork();
live_network_state_t Live_GetNetworkState();
// One step of the server's logon at the server time (0 continues a running one); the state after it.
live_logon_state_t Live_ServerLogonFrame(int serverTime);
live_logon_state_t Live_GetServerLogonState();
void Live_ResetServerLogon();
// Completes the logged-on state after a logon; false when there is none.
bool Live_CheckConnectAfterLogin();

// ---- task slots and the advertised session ------------------------------------------------------
constexpr int LIVE_MAX_TASK_SLOTS = 32;
// A slot index, or -1 when none can be had.
int Live_AllocTaskSlot(int kind);
void Live_FreeTaskSlot(int slot);
// False when no session can be created.
bool Live_CreateSession();
// 1 done, 2 failed, other values pending.
int Live_PollCreateSession();
bool Live_UpdateSession();
// 0 pending, 1 done, other values failed.
int Live_PollUpdateSession();

// ---- identities -----------------------------------------------------------------------------------
// The server's 64-bit online id: its session's on a dedicated internet server, else the local one.
uint64_t Live_GetServerOnlineId();
// The local player's 32-bit account identifier.
uint32_t Live_GetLocalAccountId();
// Checks a client's online ticket (Base64 text); false when it cannot be verified.
bool Live_CheckClientTicket(const char *ticket, uint64_t *userId, uint64_t *onlineId);

// The local player's online logon: 1 not started, 3 in progress, 4 logged on, 0 or 2 otherwise.
int Live_GetLogonStatus(int controller);
// Publishes which server the player is on (none: type 4, all zero).
void Live_SetProfileServerInfo(const net_address_t *address);
// Standard Base64: the bytes decoded into out, or -1 for a text that is not Base64 or too long.
int Live_Base64Decode(const char *text, uint8_t *out, int outSize);

// ---- sessions, friends and invitations for the server browser and squads -------------------------
// Starts the search for internet sessions; its results reach the browser as 6-byte entries.
void Live_FireFindSessionQuery(int kind);
bool Live_IsSessionSearchComplete();
// The online friends: their count and the name at an index ("" out of range).
int Live_GetFriendCount();
const char *Live_GetFriendName(int index);
// The accepted invitation: false when none was accepted.
struct live_invite_t {
  uint8_t ip[4];
  uint16_t port;  // host order
  uint64_t sessionId;
  char password[32];
  char hostName[256];
};
bool Live_GetAcceptedInvite(live_invite_t *out);
bool Live_IsOwnSession(uint64_t sessionId);
