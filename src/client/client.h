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

constexpr int MAX_PARSE_ENTITIES = 2048;
constexpr int MAX_PARSE_CLIENTS = 2048;
constexpr int PARSE_MASK = MAX_PARSE_ENTITIES - 1;
// A delta base is refused once more states than this were stored after it (the ring would have
// overwritten it while the new snapshot is read).
constexpr int PARSE_DELTA_REACH = MAX_PARSE_ENTITIES - 128;
static_assert(MAX_CONFIGSTRINGS == MAX_GAMESTATE_STRINGS);
constexpr int CS_MAP_CODING_ORIGIN = 12;

// One received snapshot; its entity and client states lie in the parse rings.
struct client_snapshot_t {
  int valid;
  int snapFlags;
  int serverTime;
  int physicsTime;
  int messageNum;
  int deltaNum;
  int ping;
  player_state_t ps;
  int numEntities;
  int numClients;
  int parseEntitiesNum;
  int parseClientsNum;
  int serverCommandNum;
};

// The game state of the current connection (local client 0), cleared by every game state.
struct client_active_t {
  client_snapshot_t snap;
  client_snapshot_t snapshots[PACKET_BACKUP];
  entity_state_t entityBaselines[MAX_GENTITIES];
  entity_state_t parseEntities[MAX_PARSE_ENTITIES];
  client_state_t parseClients[MAX_PARSE_CLIENTS];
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
  int predictionHistoryCount;  // rows written, at most PREDICTION_HISTORY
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
  int expectedHunkUsage;  // bytes the map's load used last time, for the loading screen (0 unknown)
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

// ---- server messages (cl_parse.cpp) ----
// The server message after the channel header and acknowledgement, already unscrambled; an
// illegible message comes back overflowed and fully read.
void CL_ParseServerMessage(msg_t *msg);
void CL_ParseCommandString(msg_t *msg);
void CL_ParseGamestate(int localClientNum, msg_t *msg);
void CL_ParseSnapshot(msg_t *msg);
void CL_SystemInfoChanged();
// Applies the tokenised "d" command (token 1 the index, token 2 the text).
void CL_ConfigstringModified();
// Whether the server may set a dvar of this name through its system info (cheatsAllowed: the
// server's sv_cheats); a refusal is printed once per name.
bool CL_ServerMaySetDvar(const char *name, bool cheatsAllowed);
bool CL_FindPredictedStateForServerTime(int serverTime, float *origin, float *velocity, float *viewangles,
                                        int *bobCycle, int *movementDir);
// The download block of a server message (least: no download is ever asked for).
void CL_ParseDownload(msg_t *msg);
void CL_InitDownloads(int localClientNum);
void CL_DownloadsComplete(int localClientNum);
void CL_SendPureChecksums();
extern bool clVidRestartNeeded;

// ---- the client-game interface (cl_cgame.cpp) ----
void CL_SetCGameTime(int localClientNum);
void CL_AdjustTimeDelta(int localClientNum);
void CL_FirstSnapshot(int localClientNum);
void CL_InitCGame(int localClientNum);
// The expected hunk usage of a map from "hunkusage.dat" (pairs of BSP path and bytes); 0 when the
// file or the map is missing.
void CL_ReadHunkUsage(const char *bspPath);
void CL_ShutdownCGame(int localClientNum);
void CL_UpdateTeamColors();
void CL_ColorFromCode(float *rgba, char code);
extern char clBigConfigString[BIG_INFO_STRING];

// ---- user commands (cl_input.cpp) and the command packet (cl_send.cpp) ----
enum input_button_t {
  KB_LEFT = 0,
  KB_RIGHT = 1,
  KB_FORWARD = 2,
  KB_BACK = 3,
  KB_LOOKUP = 4,
  KB_LOOKDOWN = 5,
  KB_MOVELEFT = 6,
  KB_MOVERIGHT = 7,
  KB_STRAFE = 8,
  KB_SPEED = 9,
  KB_JUMP = 10,
  KB_CROUCH = 11,
  KB_MOVEUP = 12,
  KB_MLOOK = 13,
  KB_SPEC_TOGGLE = 14,
  KB_SPEC_NEXT = 15,
  KB_SPEC_PREV = 16,
  KB_ATTACK = 17,
  KB_BREATH = 18,
  KB_FRAG = 19,
  KB_SMOKE = 20,
  KB_MELEE = 21,
  KB_ACTIVATE = 22,
  KB_RELOAD = 23,
  KB_USERELOAD = 24,
  KB_LEANLEFT = 25,
  KB_LEANRIGHT = 26,
  KB_PRONE = 27,
  KB_CROUCH_ONLY = 28,
  KB_THROW = 29,
  KB_SPRINT = 30,
  KB_GAS = 32,
  KB_REVERSE = 33,
  KB_HANDBRAKE = 34,
  KB_TALK = 35,
  KB_COUNT = 36,
};
constexpr int INPUT_COMMAND_COUNT = 88;
enum stance_request_t { STANCE_STAND = 0, STANCE_CROUCH = 1, STANCE_PRONE = 2 };

struct button_state_t {
  int down[2];  // keys holding the button; 0 free, -1 held from the console
  int downTime;
  int heldMsec;
  bool active;
  bool wasPressed;
};
struct stance_press_t {
  bool held;
  int stance;
  int time;
};
struct fire_detector_t {
  bool havePress;
  int lastPressTime;
  int holdTimes[10];
  int count;
  float bucket;
  float bucket2;
  bool penaltyActive;
  bool penalty2Active;
  float penaltyRemaining;
};
// The input state of local client 0.
struct client_input_t {
  button_state_t buttons[KB_COUNT];
  int stanceRequest;
  stance_press_t stancePress;
  bool toggleAds;
  int mouse[2][2];
  int mouseIndex;
  int8_t pitchmove;  // the gamepad sticks: kept here, never sent
  int8_t yawmove;
  bool wasInVehicle;
  fire_detector_t detector;
};
extern client_input_t clInput;
// The map cursor of location selection (0..1 each), the view's aspect and the action the key layer
// asked for (1 confirm, 4 and 5 the other actions).
struct client_location_selection_t {
  float cursor[2];
  float aspect;
  int pendingAction;
};
extern client_location_selection_t clLocationSelection;

// The gamepad's virtual axes (least: all 0 until the axis configuration lands).
enum gamepad_virtual_axis_t { VA_SIDE = 0, VA_FORWARD = 1, VA_UP = 2, VA_YAW = 3, VA_PITCH = 4, VA_ATTACK = 5 };
float CL_GamepadAxisValue(int localClientNum, int axis);
bool CL_GamepadInUse(int localClientNum);
// Whether the client game shows the scoreboard (least: never).
bool CL_IsScoreboardUp(int localClientNum);

// A view angle in degrees as the command codes it (16 bits of a turn).
int CL_AngleToShort(float degrees);
void CL_BuildUserCmd(int localClientNum, usercmd_t *cmd);
void CL_SetStanceRequest(int localClientNum, int stance);
bool CL_IsTalking();
bool CL_NoDelta();
int CL_InputCommandCount();
void CL_RegisterInputCommands();
void CL_RemoveInputCommands();
void CL_ScramblePacketBody(uint8_t *data, int length);
