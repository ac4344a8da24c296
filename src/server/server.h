#pragma once
// The server's records: the two globals `svs` (lives across maps) and `sv` (cleared per map), the
// client slots with their frames, the challenges, and the server's link record of an entity.
#include <limits>

#include "bgame/bgame_public.h"
#include "collision/collision_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

constexpr int SV_MAX_CLIENTS = 64;
constexpr int MAX_RELIABLE_COMMANDS = 128;
constexpr int PACKET_BACKUP = 32;
constexpr int MAX_CHALLENGES = 1024;
constexpr int MAX_TEMP_BANS = 16;
constexpr int MAX_FRAGMENT_BUFFER = 2048;
constexpr int MAX_STATS_BYTES = 8192;
constexpr int MAX_VOICE_PACKETS = 40;
constexpr int MAX_VOICE_PACKET_DATA = 256;
constexpr int SV_MAX_ENTITY_CLUSTERS = 16;

enum sv_client_state_t : int32_t {
  CS_FREE = 0,
  CS_ZOMBIE = 1,
  CS_CONNECTED = 2,
  CS_CLIENTLOADING = 3,
  CS_ACTIVE = 4,
};

// The server's link record of a game entity. The first five words belong to the collision world's
// area tree (written only by CM_LinkEntity and CM_UnlinkEntity).
struct sv_entity_t {
  cm_entity_link_t link;  // worldSector, nextEntityInWorldSector, linkcontents, linkmin, linkmax
  archived_entity_t baseline;
  int numClusters;
  int clusternums[SV_MAX_ENTITY_CLUSTERS];
  int lastCluster;
};

struct reliable_command_t {
  char text[MAX_STRING_CHARS];
  int32_t time;
  int32_t kind;
};

// When a frame's message went out and was acknowledged (ms clock; acknowledged -1 until then, 0
// in a cleared frame). Kept beside the frame ring, not in it: the pings of every frame read these
// 256 bytes a client instead of one line of each of 32 frames of 14.8 KB.
struct frame_times_t {
  int32_t messageSent;
  int32_t messageAcked;
};

struct client_frame_t {
  player_state_t ps;
  // Name the bytes of the player state's rarely changing parts in ps (the weapon arrays, the
  // objectives with the weapon models, the HUD elements): frames with equal numbers hold equal
  // bytes there (0: not known). They describe ps, so they stay when the rest of the frame is cleared.
  uint64_t partVersions[3];
  int32_t num_entities;
  int32_t num_clients;
  int32_t first_entity;
  int32_t first_client;
  int32_t messageSize;
  int32_t messageTime;
  int32_t serverTime;
  int32_t gameTime;
  // Names the frame's client list (numbers and state versions in order): frames with equal
  // numbers hold equal lists (0: not known).
  uint64_t clientListId;
};

struct voice_packet_t {
  uint8_t talker;
  uint8_t data[MAX_VOICE_PACKET_DATA];
  int32_t dataSize;
};

struct sv_client_t {
  sv_client_state_t state;
  int32_t activeMark;
  int32_t deltaMessage;
  int32_t rateDelayed;
  netchan_t netchan;
  vec3_t predictedOrigin;
  int32_t predictedOriginServerTime;
  const char *dropReason;
  char userinfo[MAX_STRING_CHARS];
  reliable_command_t reliableCommands[MAX_RELIABLE_COMMANDS];
  int32_t reliableSequence;
  int32_t reliableAcknowledge;
  int32_t reliableSent;
  int32_t messageAcknowledge;
  int32_t gamestateMessageNum;
  int32_t challenge;
  usercmd_t lastUsercmd;
  int32_t lastClientCommand;
  char lastClientCommandString[MAX_STRING_CHARS];
  gentity *gameEntity;  // the client's entity in the game's entity array
  char name[32];
  char clanAbbrev[5];
  // Downloads.
  int32_t downloading;
  char downloadName[64];
  int32_t download;  // file handle
  int32_t downloadSize;
  int32_t downloadCount;
  int32_t downloadClientBlock;
  int32_t downloadCurrentBlock;
  int32_t downloadXmitBlock;
  uint8_t *downloadBlocks[8];
  int32_t downloadBlockSize[8];
  int32_t downloadEOF;
  int32_t downloadSendTime;
  int32_t wwwDownload;
  int32_t wwwDownloadStarted;
  int32_t clientDownloadingWWW;
  int32_t wwwFallback;
  int32_t floodprotect;  // next time
  int32_t floodCount;
  int32_t lastPacketTime;
  int32_t lastConnectTime;
  int32_t nextSnapshotTime;
  int32_t timeoutCount;
  client_frame_t frames[PACKET_BACKUP];
  frame_times_t frameTimes[PACKET_BACKUP];
  int32_t ping;
  int32_t rate;
  int32_t snapshotMsec;
  int32_t pureAuthentic;
  uint8_t netchanOutgoingBuffer[MAX_MSGLEN];
  uint8_t netchanIncomingBuffer[MAX_FRAGMENT_BUFFER];
  int32_t guid;
  uint32_t scriptId;
  int32_t bIsTestClient;
  int32_t serverId;
  voice_packet_t voicePackets[MAX_VOICE_PACKETS];
  int32_t voicePacketCount;
  uint8_t muteList[SV_MAX_CLIENTS];
  uint8_t sendVoice;
  uint8_t stats[MAX_STATS_BYTES];
  uint8_t statPacketsReceived;
  uint64_t onlineId;
  uint64_t userId;
};

struct sv_challenge_t {
  net_address_t adr;
  int32_t challenge;
  int32_t time;
  int32_t pingTime;
  int32_t firstTime;
  int32_t firstPing;
  int32_t connected;
};

// A GUID alone is not one player (on a LAN it is made of the name's first letters): a kick's ban
// keys on the kicked client's address (type and host) together with its GUID.
struct sv_temp_ban_t {
  int32_t guid;
  int32_t time;
  net_address_t adr;
};

struct server_static_t {
  int32_t initialized;
  int32_t time;
  int32_t gameTimeCopy;
  int32_t snapFlagServerBit;
  sv_client_t clients[SV_MAX_CLIENTS];
  int32_t numSnapshotEntities;
  int32_t numSnapshotClients;
  int32_t nextSnapshotEntities;
  int32_t nextSnapshotClients;
  // Positions of the cached and archived snapshot rings (counters that only grow within a map).
  int32_t nextCachedSnapshotEntities;
  int32_t nextCachedSnapshotClients;
  int32_t nextArchivedSnapshotFrames;
  int32_t nextArchivedSnapshotBuffer;
  int32_t nextCachedSnapshotFrames;
  int32_t archivedSnapshotWritten;
  archived_entity_t *snapshotEntities;  // sized by the server start
  client_state_t *snapshotClients;
  sv_challenge_t challenges[MAX_CHALLENGES];
  net_address_t redirectAddress;
  sv_temp_ban_t tempBans[MAX_TEMP_BANS];
  uint8_t msgBuffer[MAX_MSGLEN];
};

enum server_state_t : int32_t {
  SS_DEAD = 0,
  SS_LOADING = 1,
  SS_GAME = 2,
};

struct server_t {
  server_state_t state;
  int32_t time;
  int32_t timeResidual;
  int32_t checksumFeed;
  uint16_t emptyConfigString;
  uint16_t configstrings[MAX_CONFIGSTRINGS];
  sv_entity_t svEntities[GENTITY_COUNT];
  gentity *gentities;
  int32_t gentitySize;
  int32_t num_entities;
  gclient_t *gameClients;
  int32_t gameClientSize;
  int32_t skelTimeStamp;
  int32_t skelMemPos;
  int32_t bpsWindow[20];
  int32_t bpsWindowSteps;
  int32_t frameTimes[20];
  char gametype[64];
  int32_t killServer;
  const char *killReason;
  uint8_t xpMultiplierFlags;
};

// Allocated once at the first SV_Init, zeroed, never moved: the client slots with their channel
// buffers are large.
// On (the default), the trace walks pass over the entities that what linking recorded shows a trace
// cannot reach, with the per-entity tests called directly; off, every visited entity goes to its
// test through the collision world's named walks. The results are the same: tests compare them.
extern bool sv_traceWalkRejects;
// The next test client's number, the port of its bot address (0 at program start, never reset).
extern uint16_t g_testClientCounter;

extern server_static_t &svs;
// A client record's slot number.
inline int SV_ClientNum(const sv_client_t *cl) { return static_cast<int>(cl - svs.clients); }
extern server_t &sv;

sv_entity_t *SV_SvEntityForGentity(const gentity *gEnt);
gentity *SV_GEntityForSvEntity(const sv_entity_t *svEnt);

// The server's dvars.
extern const dvar_t *sv_gametype;
extern const dvar_t *sv_keywords;
extern const dvar_t *sv_mapname;
extern const dvar_t *sv_privateClients;
extern const dvar_t *sv_maxclients;
extern const dvar_t *sv_hostname;
extern const dvar_t *sv_maxRate;
extern const dvar_t *sv_minPing;
extern const dvar_t *sv_maxPing;
extern const dvar_t *sv_floodProtect;
extern const dvar_t *sv_showCommands;
extern const dvar_t *sv_privatePassword;
extern const dvar_t *sv_allowDownload;
extern const dvar_t *sv_voice;
extern const dvar_t *sv_voiceQuality;
extern const dvar_t *sv_serverid;
extern const dvar_t *sv_pure;
extern const dvar_t *rcon_password;
extern const dvar_t *sv_fps;
extern const dvar_t *sv_timeout;
extern const dvar_t *sv_connectTimeout;
extern const dvar_t *sv_zombietime;
extern const dvar_t *sv_reconnectlimit;
extern const dvar_t *sv_padPackets;
extern const dvar_t *sv_kickBanTime;
extern const dvar_t *sv_mapRotation;
extern const dvar_t *sv_mapRotationCurrent;
extern const dvar_t *sv_clientArchive;

// Reliable server commands: one client, or (null) every client loading or in the game.
void SV_AddServerCommand(sv_client_t *cl, int kind, const char *text);
void SV_SendServerCommand(sv_client_t *cl, int kind, const char *fmt, ...) VK_PRINTF(3, 4);
// Set while a map restarts in place (configstring changes are sent although the state is loading).
extern int sv_restarting;
// ---- start and spawn ----------------------------------------------------------------------------
// Loads the map and starts the game on it (a first start, or a map change keeping the clients).
void SV_SpawnServer(const char *mapname);
// "map" and "devmap" (and "killserver").
void SV_AddMapCommands();
// Registers ui_maxclients and sv_maxclients again and raises sv_maxclients to the minimum.
void SV_BoundMaxClients(int minimum);
// The map change's bound: the highest connected slot stays within sv_maxclients.
void SV_ChangeMaxClients();
// The token after the map file's name (ignoring case) in the text of "hunkusage.dat".
bool SV_ParseHunkUsage(const char *text, const char *mapFile, int *usage);
// What loading a map took of the hunk, by the last "hunkusage.dat" read (loading progress).
extern int sv_expectedHunkUsage;
// The info configstrings: system info (at a spawn with "fs_game" added when it is empty), server
// info, and the configuration values of dvars made server info by script; each clears its
// modified flags.
void SV_PublishSystemInfo(bool addFsGame);
void SV_PublishServerInfo();
void SV_PublishConfigValues();
// Marks the slots in CS_CONNECTED or later: the clients a restart keeps (bots the restarted level
// adds in its first frames join it on their own).
void SV_MarkConnectedClients(bool *connected);
// The game's connect of a client that stayed over a map change: null accepts, else the refusal.
const char *SV_ReconnectClient(int clientNum);
void SV_FetchXpMultiplier();
// Every position of the shared and archived snapshot rings starts over.
void SV_ResetSnapshotRings();

// ---- packets ----------------------------------------------------------------------------------
// A budget of events per window for each sender host (address type and IPv4 host, any port) and
// for all senders together, in a fixed table.
struct sv_host_budget_slot_t {
  uint32_t host;  // 0 unused
  int windowStart;
  int count;
};
constexpr int SV_HOST_BUDGET_SLOTS = 1024;
struct sv_host_budget_t {
  int windowMsec;
  int perHost;
  int overall;
  sv_host_budget_slot_t slots[SV_HOST_BUDGET_SLOTS];
  int windowStart;
  int count;
  bool started;
};
inline sv_host_budget_t SV_MakeHostBudget(int windowMsec, int perHost, int overall) {
  sv_host_budget_t budget{};
  budget.windowMsec = windowMsec;
  budget.perHost = perHost;
  budget.overall = overall;
  return budget;
}
// Takes one event from the sender's and the overall budget; false (nothing taken) when either is spent.
bool SV_HostBudgetAllows(sv_host_budget_t *budget, net_address_t from, int now);
// Whether the sender and all senders together have an event left, without taking one.
bool SV_HostBudgetLeft(sv_host_budget_t *budget, net_address_t from, int now);
void SV_HostBudgetReset(sv_host_budget_t *budget);

// The replies of status and info requests one host, and all hosts together, get per window.
constexpr int SV_REPLY_BUDGET_WINDOW_MSEC = 1000;
constexpr int SV_REPLY_BUDGET_PER_HOST = 8;
constexpr int SV_REPLY_BUDGET_GLOBAL = 256;
// The challenge and connect replies have their own budget, so browser traffic cannot starve players.
constexpr int SV_JOIN_BUDGET_WINDOW_MSEC = 1000;
constexpr int SV_JOIN_BUDGET_PER_HOST = 8;
constexpr int SV_JOIN_BUDGET_GLOBAL = 128;
bool SV_ReplyBudgetAllows(net_address_t from, int now);
bool SV_JoinBudgetAllows(net_address_t from, int now);
// Empties the browse and join budgets.
void SV_ResetReplyBudget();

// Console lines a remote sender can cause: so many per sender host and per kind in a window; the
// refused ones are counted and reported in one "N similar messages suppressed" line once the
// kind's window is over.
// A connected client's lines count against its address like a stranger's: its packets and commands
// can repeat a fault or a download request as fast as it sends them.
enum sv_remote_log_kind_t {
  SV_LOG_STATS,
  SV_LOG_STATS_AGAIN,  // a connecting client's stats blocks that it had sent already
  SV_LOG_ACKNOWLEDGE,
  SV_LOG_INFO_REQUEST,
  SV_LOG_RCON,
  SV_LOG_CLIENT_MESSAGE,   // a connected client's malformed moves and command times, operations, voice and mute numbers
  SV_LOG_DOWNLOAD,         // a connected client's download requests, refused or begun
  SV_LOG_DOWNLOAD_REPORT,  // ends of its downloads and its reports of web downloads
  SV_LOG_SQUAD_OWNER,      // a squad handed on when its owner leaves, which two clients can repeat
  SV_LOG_CHALLENGE,        // a challenge refused while the server logs on again or its session failed
  SV_LOG_KINDS
};
constexpr int SV_REMOTE_LOG_WINDOW_MSEC = 10000;
constexpr int SV_REMOTE_LOG_PER_HOST = 3;
constexpr int SV_REMOTE_LOG_GLOBAL = 10;
bool SV_RemoteLogAllows(sv_remote_log_kind_t kind, net_address_t from, int now);
// The same for a line the client causes, at the current time.
bool SV_ClientLogAllows(sv_remote_log_kind_t kind, const sv_client_t *cl);
void SV_PrintRemote(sv_remote_log_kind_t kind, net_address_t from, const char *fmt, ...) VK_PRINTF(3, 4);
// Reports the counts of windows that are over (every server frame).
void SV_FlushRemoteLog(int now);
void SV_ResetRemoteLog();
// Handlers of the requests that joining, voice and the remote console answer.
void SV_VoicePacket(net_address_t from, msg_t *msg);
void SV_GetChallenge(net_address_t from);
void SV_DirectConnect(net_address_t from);
void SV_ReceiveStats(net_address_t from, msg_t *msg);
void SV_RemoteCommand(net_address_t from, msg_t *msg);
// Sends console output collected for a remote command to its sender, in "print" packets.
void SV_FlushRedirect(char *text);
// One remote command per host (address type and IP) per interval; hosts are kept in a small table
// (a new host takes the entry heard from longest ago).
constexpr int SV_RCON_MIN_INTERVAL_MSEC = 500;
constexpr int SV_RCON_RATE_SLOTS = 16;
bool SV_RconRateAllows(net_address_t from, int now);
// Failed attempts per window, of one host and of all hosts together; past either budget the
// sender's requests of the window are dropped unchecked.
constexpr int SV_RCON_FAILED_WINDOW_MSEC = 10000;
constexpr int SV_RCON_FAILED_PER_HOST = 3;
constexpr int SV_RCON_FAILED_GLOBAL = 10;
void SV_ResetRconRate();
// A packet of a client's channel.
void SV_ChannelPacket(net_address_t from, msg_t *msg);
// The channel packets that reached the server (tests).
int SV_ChannelPacketCount();

// ---- joining and leaving ----------------------------------------------------------------------
int SV_IsPermanentlyBanned(int guid);
int SV_IsTemporarilyBanned(net_address_t from, int guid);
// Bans the client's address and GUID for sv_kickBanTime seconds from now.
void SV_TempBanClient(const sv_client_t *cl);
int SV_FindTempBanSlot();
void SV_BanClient(sv_client_t *cl);
void SV_UnbanClient(const char *name);
// The name of a player whose name is empty or blank (the game's own default name).
constexpr const char *SV_DEFAULT_PLAYER_NAME = "UnnamedPlayer";
void SV_UserinfoChanged(sv_client_t *cl);
void SV_SendClientGameState(sv_client_t *cl);
void SV_ClientEnterWorld(sv_client_t *cl, const usercmd_t *cmd);
void SV_DropClient(sv_client_t *drop, const char *reason);
void SV_FreeClient(sv_client_t *cl);
void SV_FreeClients();
// The client whose channel a packet from that address and qport belongs to (its port not compared), or null.
sv_client_t *SV_ReadPackets(net_address_t from, int qport);
// How far past the channel's last sequence a packet from another port of the client's host may be
// and still move the channel there.
constexpr int SV_MAX_PORT_MOVE_STEP = 128;
void SV_ClientThink(sv_client_t *cl, const usercmd_t *cmd);
// Runs one client command text: the server's own commands, else (when allowed) the game's.
void SV_ExecuteClientCommand(sv_client_t *cl, const char *text, bool clientOk, bool fromOldServer);
// Field 2 of every server message: the commands the client has not acknowledged.
void SV_WriteReliableCommands(sv_client_t *cl, msg_t *msg);
// Clears the frame of the channel's next outgoing sequence at the snapshot rings' next positions.
void SV_ClearNextFrame(sv_client_t *cl);
// Whether a map's fast file is there (the game's, or with a mod running the mod's or the players' own).
bool SV_FastFileMapExists(const char *name);
// The per-client scrambling of channel bodies (the same step both ways).
void SV_Netchan_Scramble(uint8_t *data, int length, uint8_t key, const char *text);
void SV_Netchan_Encode(sv_client_t *cl, uint8_t *data, int length);
void SV_Netchan_Decode(sv_client_t *cl, uint8_t *data, int length);
void SV_SendMessageToClient(msg_t *msg, sv_client_t *cl);
int SV_RateMsec(const sv_client_t *cl, int messageSize);
// Standard Base64 with padding; -1 when the output does not fit or the text is malformed.
int SV_Base64Encode(const uint8_t *data, int length, char *out, int outSize);
int SV_Base64Decode(const char *text, int maxChars, uint8_t *out, int outSize);

// ---- the frame --------------------------------------------------------------------------------
void SV_Frame(int msec);
// Restarts the map before a counter overflows; true when it did.
bool SV_CheckTimeWrap();
// The counters that force a restart before they overflow, in the order they are tested.
constexpr int SV_TIME_WRAP_LIMIT = 0x70000000;
void SV_CalcPings();
void SV_UpdateConfigstrings();
void SV_CheckTimeouts();
// One user command for a test client.
void SV_BotUserMove(sv_client_t *cl);
void SV_SendClientMessages();
void SV_OnlineSessionFrame();
// The last ten game frames' times (ms); count is the number of game frames run.
void SV_GetFrameTimeStats(int *average, int *minimum, int *maximum, int *count);
// The next server id (published in sv_serverid).
int SV_AdvanceServerId();
void SV_AddKillServerCommand();

// ---- the operator's console commands ------------------------------------------------------------
// The operator's commands besides the map commands; say and tell once the program is dedicated.
void SV_AddOperatorCommands();
// Restarts the running map: from scratch, or in place (at most once per server frame).
void SV_MapRestart(bool fast);
void SV_MapRotate();
// The status listing (with the team column for teamstatus).
void SV_PrintStatus(bool withTeam);

// ---- the online session and the XP multiplier ---------------------------------------------------
#include "online/online_public.h"
// The online calls the session upkeep and the XP fetch make: the online services by default; tests
// put a scripted fake here. The storage calls are empty while the online services offer no storage.
enum sv_storage_task_t : int { SV_STORAGE_LIST = 0, SV_STORAGE_FETCH = 1 };
struct sv_online_calls_t {
  bool (*frame)();
  bool (*checkConnectAfterLogin)();
  int (*allocTaskSlot)(int kind);
  void (*freeTaskSlot)(int slot);
  bool (*createSession)();
  int (*pollCreateSession)();
  bool (*updateSession)();
  int (*pollUpdateSession)();
  live_logon_state_t (*serverLogonFrame)(int serverTime);
  live_logon_state_t (*getServerLogonState)();
  void (*resetServerLogon)();
  bool (*storageAvailable)();
  int (*milliseconds)();
  // A storage task (a list of the files of a name, or the fetch of a file id): its number or -1.
  int (*storageStart)(sv_storage_task_t kind, const char *name, uint64_t fileId);
  // 0 pending, 1 done, anything else failed.
  int (*storagePoll)(int task);
  void (*storageRelease)(int task);
  // A done task's result: the count of listed files (the first one's id in fileId), or the bytes
  // of the fetched file copied into buffer.
  int (*storageResult)(int task, uint64_t *fileId, char *buffer, int size);
};
extern sv_online_calls_t sv_onlineCalls;
// Forgets the session state (a new process, or a test).
void SV_ResetOnlineSession();
// The stored XP multiplier: success, its flags (1: for every player) and the multiplier.
bool SV_FetchXPMultiplier(uint8_t *flags, int *multiplier);
// The text of "xpmodp2": false for a file shorter than three characters or a bad multiplier.
bool SV_ParseXpMultiplier(const char *text, int length, uint8_t *flags, int *multiplier);

// ---- client downloads ------------------------------------------------------------------------------
// The client's requests: a file, the acknowledgement or resend of a block, stop, done, and its
// reports on a web download.
void SV_ClientDownload(sv_client_t *cl, const char *name);
void SV_ClientNextDownload(sv_client_t *cl, int block);
void SV_ClientRetransmitDownload(sv_client_t *cl, int block);
void SV_ClientStopDownload(sv_client_t *cl);
void SV_ClientDoneDownload(sv_client_t *cl);
void SV_WWWDownload(sv_client_t *cl, const char *word);
// Starts a requested download (or refuses or redirects it) and writes the blocks due this message.
void SV_WriteDownloadToClient(sv_client_t *cl, msg_t *msg);
void SV_FreeClientDownload(sv_client_t *cl);
// Blocks per server message from the client's rate (bounded by sv_maxRate) and snapshot interval.
int SV_DownloadBlocksPerMessage(const sv_client_t *cl);
// The same requests as client commands ("download", "nextdl", "retransdl", "stopdl", "donedl", "wwwdl").
void SV_ClientDownload_f(sv_client_t *cl);
void SV_ClientNextDownload_f(sv_client_t *cl);
void SV_ClientRetransmitDownload_f(sv_client_t *cl);
void SV_ClientStopDownload_f(sv_client_t *cl);
void SV_ClientDoneDownload_f(sv_client_t *cl);
void SV_WWWDownload_f(sv_client_t *cl);

// ---- squads and voice ---------------------------------------------------------------------------
// Registers squads_debug and forgets every squad (server start and each map spawn).
void SV_InitSquads();
void SV_SetSquadLocked(int id, int locked);
// The join challenge of the owner's squad record.
int SV_GetSquadChallenge(int owner);
// "squadleader_changed" (id, flag) on the client's player entity.
void SV_NotifySquadLeaderChanged(int clientNum, int squadId, int flag);
// The squad commands of a client ("createsquad", "joinsquad", "leavesquad", "invitetosquad",
// "recjoinsquad", "followme"); each acts for its sender only.
void SV_ClientCreateSquad_f(sv_client_t *cl);
void SV_ClientJoinSquad_f(sv_client_t *cl);
void SV_ClientLeaveSquad_f(sv_client_t *cl);
void SV_ClientInviteToSquad_f(sv_client_t *cl);
void SV_ClientRecJoinSquad_f(sv_client_t *cl);
void SV_ClientFollowMe_f(sv_client_t *cl);
// Voice frames of a client in the game (through the game's rule) and of one not yet in it (to
// every other client that wants them).
void SV_PlayerVoice(sv_client_t *cl, msg_t *msg);
void SV_PreGameVoice(sv_client_t *cl, msg_t *msg);
// "muteplayer" and "unmuteplayer" of a client.
void SV_ClientMute_f(sv_client_t *cl);
void SV_ClientUnmute_f(sv_client_t *cl);
// Forgets every talker's frames of the current second (tests).
void SV_ResetVoiceBudgets();

// The game's client record of a slot (null without game data or outside the slots).
gclient_t *SV_GameClient(int clientNum);

// Bounds of origins of every client slot, each side padded to four floats (one load a side).
struct sv_position_bounds_t {
  alignas(16) float mins[SV_MAX_CLIENTS][4];
  alignas(16) float maxs[SV_MAX_CLIENTS][4];
  uint64_t held;  // bit per slot that has bounds; the others' hold nothing (lower sides above upper)
};
// The bounds of each client's archived origins in the frames a position lookup can read now (none
// held without an archive); null when they are not known. A lookup reads the current state too.
const sv_position_bounds_t *SV_ArchivedPositionBounds();
// The span along an axis of an origin's coordinate: one that is not a number could be anywhere.
inline void SV_OriginSpan(float v, float *lo, float *hi) {
  const bool number = v == v;
  *lo = number ? v : -std::numeric_limits<float>::infinity();
  *hi = number ? v : std::numeric_limits<float>::infinity();
}
