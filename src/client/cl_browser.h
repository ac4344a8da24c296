#pragma once
// The server browser: the four lists of game servers, the queries to servers that are not the
// connected one (info, status, ping, remote console), the menus' list operations, the server cache
// file, and squads with their invitations and the custom class names.
#include <cstdint>

#include "universal/universal_public.h"

enum server_source_t : int {
  AS_LOCAL = 0,
  AS_GLOBAL = 1,
  AS_FAVORITES = 2,
  AS_FRIENDS = 3,
};
constexpr int MAX_OTHER_SERVERS = 128;
constexpr int MAX_GLOBAL_SERVERS = 20000;
constexpr int MAX_PINGREQUESTS = 16;
constexpr int MAX_SERVERSTATUSREQUESTS = 16;
constexpr int SERVER_STATUS_TEXT = 8192;
constexpr int PING_TAIL_MSEC = 2000;
constexpr int GLOBAL_SEARCH_THROTTLE_MSEC = 10000;
constexpr int RCON_PASSWORD_CHARS = 24;

struct server_info_t {
  net_address_t adr;
  uint8_t allowAnonymous;
  uint8_t needPassword;
  uint8_t pure;
  int8_t consoleDisabled;
  uint8_t netType;
  uint8_t clients;
  uint8_t maxClients;
  uint8_t visible;
  int8_t friendlyFire;
  int8_t killCam;
  int8_t hardcore;
  uint8_t hw;
  uint8_t mod;
  uint8_t voice;
  uint8_t refreshAge;
  int16_t minPing;
  int16_t maxPing;
  int16_t ping;
  int pingSendTime;
  uint8_t infoReceived;
  char hostName[32];
  char mapName[32];
  char game[24];
  char gameType[16];
  uint64_t friendMask;
};

struct ping_slot_t {
  net_address_t adr;
  int sendTime;
  int result;
  char info[MAX_INFO_STRING];
};

struct server_status_slot_t {
  char text[SERVER_STATUS_TEXT];
  net_address_t adr;
  int replyTime;
  int sendTime;
  int pending;
  int print;
  int retrieved;
};

struct server_browser_t {
  int numLocalServers;
  server_info_t localServers[MAX_OTHER_SERVERS];
  int numGlobalServers;
  server_info_t globalServers[MAX_GLOBAL_SERVERS];
  int numFavoriteServers;
  server_info_t favoriteServers[MAX_OTHER_SERVERS];
  int numFriendServers;
  server_info_t friendServers[MAX_OTHER_SERVERS];
  int currentSource;
  int pingRotation;
  int pingsSent;
  int refreshing;
  int lastSearchTime;
  ping_slot_t pings[MAX_PINGREQUESTS];
  server_status_slot_t statuses[MAX_SERVERSTATUSREQUESTS];
  char rconPassword[RCON_PASSWORD_CHARS];
  net_address_t rconAddress;
};
extern server_browser_t clBrowser;

// The browser's clock (Sys_Milliseconds unless a test gives its own).
int CL_BrowserMilliseconds();
void CL_SetBrowserClock(int (*clock)());
// Empties every list and query slot and the remote print budgets; the rcon target becomes "bad" and
// the search unthrottled.
void CL_ResetServerBrowser();
// Lines that any sender's packet can cause, each kind with a budget of its own on the browser's
// clock: true while the kind's budget of this window has a line left (which it takes).
enum cl_remote_print_t {
  CL_REMOTE_PRINT_PROTOCOL,
  CL_REMOTE_PRINT_MAX_OTHER,
  CL_REMOTE_PRINT_CHALLENGE,
  CL_REMOTE_PRINT_CONNECT,
  CL_REMOTE_PRINT_SEQUENCED,
  CL_REMOTE_PRINT_UPDATE,
  CL_REMOTE_PRINT_KINDS
};
bool CL_RemotePrintAllowed(cl_remote_print_t kind);

// Console commands.
void CL_LocalServersCommand();
void CL_GlobalServersCommand();
void CL_PingCommand();
void CL_ServerStatusCommand();
void CL_RconCommand();
void CL_ShowIPCommand();

// Operations for the menus and the out-of-band table.
server_info_t *CL_GetServerListForSource(int source, int *count);
bool CL_UpdateServerPings(int source);
void CL_HandleInfoResponse(net_address_t from, msg_t *msg, int time);
void CL_HandleStatusResponse(net_address_t from, msg_t *msg);
// The session search's result: 6-byte entries (4 IP bytes, 2 port bytes in host order).
struct session_search_result_t {
  uint8_t buffer[6 * 1024];
  int used;
};
void CL_ServersResponsePacket(const session_search_result_t *result);
void CL_AppendSessionAddress(session_search_result_t *result, const uint8_t ip[4], uint16_t port);
int CL_RequestServerStatus(const char *address, char *buffer, int size);
const char *CL_GetServerAddressString();
// Joins the server of the invitation the online glue accepted (none: nothing happens).
void AcceptInvite();
void CL_SetServerInfo(server_info_t *server, const char *info, int ping);
int CL_FindServerIndexByAddress(int source, net_address_t address);
int CL_CompareServerAddresses(const server_info_t *a, const server_info_t *b);
void CL_SortServersByAddress(server_info_t *servers, int count);
void CL_InitServerInfo(server_info_t *server, net_address_t address);

// The menus' list operations and the cache file.
int CL_GetServerCountForSource(int source);
server_info_t *CL_GetServerRecord(int index, int source);
int CL_GetServerPing(int index, int source);
void CL_GetServerAddressForList(int index, int source, char *buffer, int size);
void CL_GetServerInfoString(int source, int index, char *buffer, int size);
int CL_IsServerVisible(int index, int source);
void CL_SetServerVisibility(int index, int source, int visible);
void CL_ResetServerPings(int source);
int CL_CompareServers(int source, int sortKey, int reverse, int a, int b);
int CL_CompareHostNames(const char *a, const char *b);
int CL_AddSavedServer(int source, const char *address, const char *hostName);
void CL_RemoveSavedServer(int source, const char *address);
void CL_ReadServerCache();
void CL_WriteServerCache();
constexpr int SERVER_CACHE_VERSION = 1;
constexpr int SERVER_CACHE_RECORD = 176;
constexpr int SERVER_CACHE_BLOCKS = (MAX_GLOBAL_SERVERS + MAX_OTHER_SERVERS) * SERVER_CACHE_RECORD;
constexpr int SERVER_CACHE_BYTES = 16 + SERVER_CACHE_BLOCKS;
// The cache file's decoding of a whole file image; false (both lists emptied) for a bad one.
bool CL_DecodeServerCache(const uint8_t *data, int size);

// ---- squads ----
constexpr int SQUAD_MAX_CLIENTS = 64;
constexpr int SQUAD_LIST_ROWS = 33;
constexpr int SQUAD_NUMBER_MASK = 0x1f;
constexpr int SQUAD_LEADER_SET = 0x1000;
constexpr int SQUAD_LOCKED = 0x2000;
struct squad_row_t {
  char text[128];
  int leaderClientNum;
  int clientNum;
  int memberCount;
  int squadID;
  int squadNumber;  // 1 to 32
};
struct squad_list_t {
  squad_row_t rows[SQUAD_LIST_ROWS];
  int count;
};
extern squad_list_t clTeamSquadsList;
extern squad_list_t clSquadMemberList;
extern squad_list_t clSquadSelectList;

// What squads read of the client game (which the client does not include): the local player's
// client number (-1 none), one client's info (false when not valid) and the predicted player
// state's pm_type and otherFlags. The client game registers it at its start.
struct cl_squad_player_t {
  int team;
  int squadID;
  char name[32];
  char clanAbbrev[8];
};
struct cl_squad_source_t {
  int (*localClient)();
  bool (*player)(int clientNum, cl_squad_player_t *out);
  int (*pmType)();
  int (*otherFlags)();
};
// Null: no client game, no players.
void CL_SetSquadSource(const cl_squad_source_t *source);

void CL_InitSquads();
int CL_RefreshSquadDvars();
bool CL_IsClientInSquad(int clientNum);
void CL_BuildTeamSquadsList();
void CL_BuildSquadMemberList(int squadID);
void CL_SelectSquadFromList(int localClientNum, bool countJoinable);
int CL_GetSquadIndexForListRow(int row);
bool CL_IsSquadListRowMember(int row);
int CL_FindSquadLeaderInList(int squadID);
bool CL_IsSquadListPlayerInvited(int row);
bool CL_HasInviteForSquadListRow(int row);
bool CL_WasInvitedToSquad(int clientNum);
void CL_SquadCommand();
void CL_InviteToSquad(int clientNum);
void CL_JoinSquadOfClient(int leaderClientNum);
void CL_ClearSquadInvites();
void CL_InviteFriendsToSquad();
// The received-invitation flag of a squad number (0 to 31).
bool CL_HasSquadInvite(int squadNumber);
// The commands the menus run.
void CL_SetHighlightedToCurrentSquad();
void CL_SelectSquad();
void CL_GetOldCustomName();
void CL_SetNewCustomName();
void CL_ClearAllInvitesCommand();
void CL_SetSquadMemberAction();
void CL_SetSquadNameAction();
void CL_InviteFriendsToSquadCommand();
void CL_JoinSelectedSquad();
