#pragma once
// The client's records and the operations its files share: the per-local-client state, the
// connection record, the game state of the current connection, the client-wide values, the voice
// queue and the start-up tables.
#include <cstdint>

#include "bgame/bgame_public.h"
#include "client/client_public.h"
#include "universal/universal_public.h"

enum connstate_t : int32_t {
  CA_DISCONNECTED = 0,
  CA_CINEMATIC = 1,
  CA_LOGO = 3,
  CA_CONNECTING = 4,
  CA_CHALLENGING = 5,
  CA_CONNECTED = 6,
  CA_SENDINGSTATS = 7,
  CA_LOADING = 8,
  CA_PRIMED = 9,
  CA_ACTIVE = 10,
};

constexpr int MAX_RELIABLE_COMMANDS = 128;
// Every ring index goes through this mask, so a negative sequence never reaches below slot 0.
constexpr int RELIABLE_MASK = MAX_RELIABLE_COMMANDS - 1;
constexpr int CMD_BACKUP = 128;
constexpr int CMD_MASK = CMD_BACKUP - 1;
constexpr int PACKET_BACKUP = 32;
constexpr int PACKET_MASK = PACKET_BACKUP - 1;
constexpr int PREDICTION_HISTORY = 256;
constexpr int CL_MAX_TALKERS = 64;
constexpr int CL_OUT_BUFFER = 2048;
constexpr int CL_FRAGMENT_BUFFER = 131072;
constexpr int STATS_BLOCK_BYTES = 8192;
constexpr int STATS_PACKETS = 7;
constexpr int STATS_PACKET_SIZE = 1240;
constexpr int STATS_ALL_PACKETS = 0x7f;
constexpr int MAX_GAMESTATE_STRINGS = 3056;
constexpr int MAX_GAMESTATE_CHARS = 131072;
constexpr int CL_PROTOCOL = 100;
constexpr int CONNECT_RESEND_MSEC = 3000;
constexpr int STATS_RESEND_MSEC = 100;
// A connect time that makes the next resend check send at once.
constexpr int CONNECT_NOW = -99999;
constexpr int LOCAL_CONNECT_NOW = -3000;
constexpr int SEND_NOW = -9999;

struct predicted_state_t {
  int serverTime;
  float origin[3];
  float velocity[3];
  int bobCycle;
  int movementDir;
  float viewangles[3];
};

struct out_packet_t {
  int p_cmdNumber;
  int p_serverTime;
  int p_realtime;
};

struct client_game_state_t {
  int stringOffsets[MAX_GAMESTATE_STRINGS];
  char stringData[MAX_GAMESTATE_CHARS];
  int dataCount;
};

// The game state of the current connection (local client 0). The snapshot rings, baselines and
// parsed entity and client states join it with the server-message reader.
struct client_active_t {
  int timeoutCount;
  int serverTime;
  int oldServerTime;
  int oldFrameServerTime;
  int serverTimeDelta;
  int prevSnapServerTime;
  int extrapolatedSnapshot;
  int newSnapshots;
  client_game_state_t gameState;
  char mapName[64];
  int parseEntitiesNum;
  int parseClientsNum;
  float predictedOrigin[3];
  float predictedVelocity[3];
  float predictedAngles[3];
  int predictedBobCycle;
  int predictedMovementDir;
  int predictedServerTime;
  int serverId;
  usercmd_t userCmds[CMD_BACKUP];
  int userCmdNumber;
  predicted_state_t predictionHistory[PREDICTION_HISTORY];
  int predictionHistoryHead;
  out_packet_t outPackets[PACKET_BACKUP];
  float viewAngles[3];
};

struct client_connection_t {
  int qport;
  int clientNum;
  int lastPacketSentTime;
  int lastPacketTime;
  net_address_t serverAddress;
  int connectTime;
  int connectPacketCount;
  char serverMessage[256];
  int challenge;
  int checksumFeed;
  int reliableSequence;
  int reliableAcknowledge;
  char reliableCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  int serverMessageSequence;
  int serverCommandSequence;
  int lastExecutedServerCommand;
  char serverCommands[MAX_RELIABLE_COMMANDS][MAX_STRING_CHARS];
  uint8_t fastRestartFromServer;
  int demoplaying;
  int demorecording;
  netchan_t netchan;
  uint8_t netchanOutgoingBuffer[CL_OUT_BUFFER];
  uint8_t netchanIncomingBuffer[CL_FRAGMENT_BUFFER];
  uint8_t statsPacketsNeeded;
  int statsPacketSendTimes[STATS_PACKETS];
  uint8_t ticketAcquired;
  uint64_t serverOnlineId;
};

constexpr int VOICE_QUEUE_SLOTS = 10;
constexpr int VOICE_FRAME_MAX = 256;
struct voice_queue_t {
  struct {
    uint8_t data[VOICE_FRAME_MAX];
    int length;
  } packets[VOICE_QUEUE_SLOTS];
  int count;
  int lastVoiceSendTime;
};

// The client-wide values (one each).
struct client_static_t {
  int realtime;
  int frametime;
  int frame_msec;
  int lastFrameStamp;
  char servername[256];
  uint8_t talkerMuted[CL_MAX_TALKERS];
  int rendererStarted;
  int uiStarted;
  int updating;
  uint8_t mapZonesPreloaded;
  uint8_t mapLoadingScreen;
  uint8_t loadingMenusClosed;
  char connectionText[1024];
  int whiteMaterial;
  int consoleMaterial;
  int consoleFont;
  int logoStartTime;
  int logoFadeInTime;
  int logoFadeOutTime;
  int logoEndTime;
  int logoMaterial1;
  int logoMaterial2;
  uint8_t shuttingDown;
};

extern client_active_t clients[1];
extern client_connection_t clientConnections[1];
extern client_static_t cls;
extern voice_queue_t clVoice;
// The stats block sent to the server: zeros until player stats are loaded.
extern uint8_t clStatsBlock[STATS_BLOCK_BYTES];

// Dvars the client's own files read.
extern const dvar_t *cl_timeout;
extern const dvar_t *cl_connectTimeout;
extern const dvar_t *cl_connectionAttempts;
extern const dvar_t *cl_avidemo;
extern const dvar_t *cl_forceavidemo;
extern const dvar_t *cl_ingame;
extern const dvar_t *cl_voice;
extern const dvar_t *cl_talking;
extern const dvar_t *cl_showSend;
extern const dvar_t *cl_maxpackets;
extern const dvar_t *cl_packetdup;
extern const dvar_t *cl_paused;

// ---- start-up (cl_main.cpp) ----
// A bool or int dvar's value by name; 0 when it does not exist.
int CL_DvarInt(const char *name);
// The number of dvars and commands the client registers once, and each one's name by index.
int CL_StartupDvarCount();
const char *CL_StartupDvarName(int index);
int CL_StartupCommandCount();
const char *CL_StartupCommandName(int index);
// The client identifier sent with "getchallenge": drawn once per process from the system.
const char *CL_ClientIdentifier();
void CL_DrawLogo(int localClientNum);
void CL_StopLogoOrCinematic(int localClientNum);
// Sets the connection state of a local client.
void CL_SetState(int localClientNum, connstate_t state);
connstate_t CL_State(int localClientNum);

// ---- connection life cycle (cl_connection.cpp) ----
void CL_InputFrame(int msec);
void CL_CheckForResend(int localClientNum);
int CL_NextStatsPacket();
void CL_CheckTimeout(int localClientNum);
void CL_CheckUserinfo();
void CL_UpdateInGameDvar();
void CL_DisconnectClient(int localClientNum);
void CL_Disconnect_f();
bool CL_MenusInControl(int localClientNum);
bool CL_AnyLocalClientInitialized();
void CL_Connect_f();
void CL_QueueReliableCommand(const char *text);
// Enters the stats upload: every packet needed, none sent yet, a send due at once.
void CL_BeginSendingStats();
// The net layer's qport as the connection sends it.
int CL_NetQPort();
// Copies the user-info dvars into a buffer of MAX_INFO_STRING characters.
void CL_UserInfoString(char *out);

// ---- packets (cl_packets.cpp) ----
void CL_ConnectionlessPacket(int localClientNum, msg_t *msg, net_address_t from);
void CL_Netchan_Decode(uint8_t *data, int length);
void CL_DisconnectPacket(int localClientNum, net_address_t from, const char *reason);
[[noreturn]] void CL_DropWithReason(const char *reason);
void CL_QueueVoicePacket(const uint8_t *data, int length);
void CL_VoiceSendFrame();
void CL_SendVoicePacket();
bool CL_VoiceTransmitAllowed();
void CL_VoicePacket(msg_t *msg);
bool CL_IsRecentMark(int talker);

// ---- the parts later work owns (least files) ----
// The server message after the channel header and acknowledgement, already unscrambled.
void CL_ParseServerMessage(msg_t *msg);
bool CL_PacketDue();
void CL_QueueUserCmd(int localClientNum);
void CL_SetCGameTime(int localClientNum);
