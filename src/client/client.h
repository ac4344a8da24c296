#pragma once
// The client's records and the operations its files share: the per-local-client state, the
// connection record, the game state of the current connection, the client-wide values, the voice
// queue and the start-up tables.
#include <cstdint>
#include <mutex>
#include <string>

#include "bgame/bgame_public.h"
#include "client/client_public.h"
#include "ui/ui_public.h"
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

constexpr int MAX_RELIABLE_COMMANDS = CL_MAX_RELIABLE_COMMANDS;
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
static_assert(MAX_CONFIGSTRINGS == MAX_GAMESTATE_STRINGS);  // the indices are the shared rules'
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
  uint32_t parseEntitiesNum;
  uint32_t parseClientsNum;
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
  // The states stored in the parse rings, counted round the unsigned range (their differences hold
  // across the wrap): every snapshot adds its states, a message may hold many snapshots, and an int
  // count overflowed.
  uint32_t parseEntitiesNum;
  uint32_t parseClientsNum;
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
  int demoPredictedWritten;  // the next prediction row to write into the demo
  char demoName[64];
  int timeDemo;
  int demowaiting;  // recording waits for the first full snapshot
  int firstDemoFrameSkipped;
  int demofile;
  int demoLiveFile;
  int demoPlaybackTime;
  int timeDemoFile;
  int timeDemoFrames;
  int timeDemoStart;
  int timeDemoLastFrame;
  int timeDemoBaseTime;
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
// Set while the menus loaded by a UI start are in memory: their stop frees them.
extern int clMenusLoaded;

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
extern const dvar_t *cl_shownet;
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
// ---- the screen update ----
void SCR_UpdateFrame();
// The screen update's last step: a probe-generation run renders the loaded map's probes once the
// game drew a frame at a server time of 1001 ms or more.
void SCR_GenerateReflectionProbesWhenDue(bool gameDrawn, int serverTime);
void SCR_DrawFPS();
void SCR_DrawDemoRecording();
void SCR_DrawSmallStringExt(float x, float y, const char *text);
// The frame-rate meter's step over ticks of a counter of the frequency (a zero interval keeps the
// rate), its text "FPS: %.3f (%.3f)", and its restart.
double SCR_UpdateFpsRate(int64_t ticks, double frequency);
void SCR_FpsText(char *out, int size);
void SCR_ResetFps();
void SCR_DemoRecordingText(const char *demoName, int64_t bytes, char *out, int size);
// The redraw pacing starts over at the next paced redraw.
void SCR_ResetRedrawPacing();
// Held by the main thread while the UI starts: a redraw on another thread (a remote screen update's)
// draws nothing meanwhile, as the start sets the UI going, reads the server cache and opens the
// main menu that the redraw would draw.
std::recursive_mutex &SCR_UIStartLock();
void CL_CubemapShot_f();
// The demo being recorded: its name and its file's size so far.
const char *CL_DemoName();
int64_t CL_DemoFileBytes();
void CL_StopLogoOrCinematic(int localClientNum);
// Sets the connection state of a local client.
void CL_SetState(int localClientNum, connstate_t state);
connstate_t CL_State(int localClientNum);

// ---- connection life cycle (cl_connection.cpp) ----
void CL_InputFrame(int msec);
void CL_CheckForResend(int localClientNum);
// Whether a send whose last went at sentTime is due after period ms of the client's wrapping clock.
bool CL_SendTimeDue(int sentTime, int period);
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
// Gives voice chat the client's send test, queue, flush and talk state.
void CL_InitVoiceHooks();
void CL_VoicePacket(msg_t *msg);
bool CL_IsRecentMark(int talker);

// ---- server messages (cl_parse.cpp) ----
// The parts of a server message.
constexpr int SVC_NOP = 0;
constexpr int SVC_GAMESTATE = 1;
constexpr int SVC_CONFIGSTRING = 2;
constexpr int SVC_BASELINE = 3;
constexpr int SVC_SERVERCOMMAND = 8;
constexpr int SVC_DOWNLOAD = 9;
constexpr int SVC_SNAPSHOT = 10;
constexpr int SVC_EOF = 12;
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

// ---- console commands (cl_commands.cpp) ----
void CL_Vid_Restart_f();
void CL_Setenv_f();
void CL_OpenedVkdList_f();
void CL_ReferencedVkdList_f();

// ---- downloads (cl_download.cpp) ----
struct client_download_t {
  int downloadFile;
  char downloadTempName[256];  // "<local name>.tmp"; for an HTTP transfer its full path
  char downloadName[256];      // the local name; for an HTTP transfer the address
  int downloadBlock;
  int downloadCount;
  int downloadSize;
  char downloadList[1024];  // "@remote@local" pairs still to fetch
  int downloadRestart;
  char downloadRemoteName[64];
  char wwwDlPreviousName[64];
  int wwwDownload;
  int wwwDlDisconnected;
  int wwwDlFlags;
  // What the menus show of the running download.
  int progressSize;
  int progressCount;
  int progressStartTime;
};
extern client_download_t clDownload;
void CL_ParseDownload(msg_t *msg);
void CL_ParseWWWDownload(msg_t *msg);
void CL_InitDownloads(int localClientNum);
void CL_NextDownload(int localClientNum);
// False when the local name is refused (not a plain archive name, or a file of the name exists).
bool CL_BeginDownload(const char *localName, const char *remoteName);
void CL_DownloadsComplete(int localClientNum);
void CL_ClearDownloadState();
void CL_StepHttpDownload();
void CL_SendPureChecksums();
// The map's loading-screen zone (with its user-map folder) before the map itself loads.
void CL_LoadMapZones(int localClientNum, const char *mapName);
// Forgets zones preloaded for a map change, and the mod's zones with them.
void CL_ClearPreloadedMapZones();
// The loading screen's expected hunk usage starts again from nothing.
void CL_ClearExpectedHunkUsage();
// Whether a redirect may go to the address: http or https only, and a loopback or private host
// only when the game server is on one itself.
bool CL_RedirectAddressAllowed(const char *address);
extern bool clVidRestartNeeded;

// ---- demos (cl_demo.cpp) ----
constexpr int DEMO_PROTOCOL = 6;
constexpr int DEMO_MAX_MESSAGE = 131072;
void CL_Record_f();
void CL_StopRecord_f();
void CL_PlayDemo_f();
void CL_WritePendingDemoPredictedStates();
// The message after its channel header of headerBytes, with its acknowledgement and coded body.
void CL_WriteDemoMessage(const msg_t *msg, int headerBytes);
// A parsed message from the network goes into the demo being recorded, once the first full
// snapshot came.
void CL_RecordParsedMessage(const msg_t *msg, int headerBytes);
void CL_ReadDemoRecord(int localClientNum);
void CL_DemoCompleted();
// The server time of the next timedemo frame, and of a played demo's fast-forward.
void CL_TimedemoServerTime();
void CL_DemoPlaybackServerTime();
// A name a demo may have: letters, digits, '_', '-' and '.', without "..", at most 63 characters.
bool CL_IsPlainDemoName(const char *name);

// ---- the client-game interface (cl_cgame.cpp) ----
void CL_SetCGameTime(int localClientNum);
void CL_AdjustTimeDelta(int localClientNum);
void CL_FirstSnapshot(int localClientNum);
void CL_InitCGame(int localClientNum);
// Reads the expected hunk usage of the map (its BSP path) from "hunkusage.dat" through the file
// system: the number of the first pair naming the map, else 0.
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

// The gamepad's virtual axes.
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

// ---- keys (cl_keys.cpp) ----
constexpr int MAX_KEYS = 256;
struct key_state_t {
  int down;
  int repeats;
  std::string binding;
  std::string binding2;
};
struct client_keys_t {
  key_state_t keys[MAX_KEYS];
  int anyKeyDown;
};
extern client_keys_t clKeys[1];
// Key names: "<KEY NOT FOUND>" for -1, "<OUT OF RANGE>" outside 0..255; the display flag gives the
// hint names. A name gives 0..255, or -1 when it names no key.
const char *CL_KeyNumberToName(int key, bool display);
int CL_KeyNameToNumber(const char *name);
// Sets a key's first (which 0) or second binding, cut at 1024 characters, and marks the
// configuration changed.
void CL_SetKeyBinding(int localClientNum, int key, int which, const char *text);
const char *CL_GetKeyBinding(int localClientNum, int key, int which);
int CL_FindKeysBoundToCommand(int localClientNum, const char *command, int keys[2], bool second);
// The menus' view of the client, and the cursor position handed to them while they hold the keys.
void CL_SetUIServices();
void CL_UIMouseMove(int localClientNum);
// The display names of the keys bound to a command into two buffers ("KEY_UNBOUND" when none).
int CL_GetKeyBindingHint(int localClientNum, const char *command, bool second, char *first, char *other, int size);
bool CL_KeyCatcherActive(int localClientNum, int bits);
int CL_ControllerToLocalClient(int controller);
bool CL_KeyPassesMenus(int localClientNum, int key);
// Every key event; keys that are not gamepad buttons go on to CL_KeyEvent. buttonCode: the pad's
// code of the button (0 none), for its analog value.
void CL_InputKeyEvent(int localClientNum, int controller, int key, int down, int time, int buttonCode);
// Whether a gamepad key's press or repeat reaches the menus or bindings (the menus' scroll repeat).
bool CL_MenuScrollRepeat(int localClientNum, int time, int key, int repeats);
// The console's toggle and the key and character handlers of its input line and the chat field
// (cl_console_field.cpp).
void Con_ToggleConsole();
void Con_ToggleFullSize();
bool Con_IsFullSize();
void CL_ConsoleLineKeyEvent(int localClientNum, int key);
void CL_ConsoleLineCharEvent(int localClientNum, int character);
void CL_ChatFieldKeyEvent(int localClientNum, int key);
void CL_ChatFieldCharEvent(int localClientNum, int character);

// ---- print channels, destinations and the console (cl_console*.cpp) ----
enum con_dest_t : int {
  CON_DEST_CONSOLE = 0,
  CON_DEST_MINICON = 1,
  CON_DEST_ERROR = 2,
  CON_DEST_GAME_FIRST = 3,  // game message windows 0..3 are destinations 3..6
  CON_DEST_COUNT = 7,
};
constexpr int CON_GAME_WINDOWS = 4;
// Message flags of a line; the print type rides in bits 5-9.
enum con_msg_flags_t : uint32_t {
  CON_MSG_TYPEWRITER = 0x1,
  CON_MSG_COMPLETED = 0x4,
  CON_MSG_FAILED = 0x8,
  CON_MSG_CHECKPOINT = 0x10,
  CON_MSG_ALTERNATE = 0x20,
  CON_MSG_GLOW = 0x40,
};
// One set of 256 channel bits per destination.
extern uint32_t con_channelFilters[CON_DEST_COUNT][8];
bool Con_OpenChannel(const char *name, bool scriptAllowed);
bool Con_GetChannel(const char *name, int *index);
bool Con_IsChannelVisible(uint32_t flags, int channel, int destination);
void Con_FilterShow(int destination, const char *pattern, bool show);
// Drops with "Channel name too long in specified list: ..." on a token of 256 or more characters.
void Con_ApplyFilterList(int destination, const char *list);
// The configuration line that restores the console's filter.
std::string Con_ChannelFilterLine();
void Con_WriteChannelFilter(int fileHandle);
// Registers the game-message filter dvars again (their latched values take effect) and applies them.
void Con_ApplyGameMessageFilters();

struct message_line_t {
  int messageIndex;
  int textBufPos;
  int textBufSize;
  int typingStartTime;
  int lastTypingSoundTime;
  uint32_t flags;
};
struct message_time_t {
  int startTime;
  int endTime;
};
struct message_window_t {
  message_line_t *lines;
  message_time_t *times;
  char *text;
  int textSize;  // a power of two
  int lineCapacity;
  int spareLines;
  int scrollTime;
  int fadeInTime;
  int fadeOutTime;
  int textPos;
  int firstLine;
  int activeLines;
  int messageIndex;
};

constexpr int FIELD_BUFFER = 256;
struct field_t {
  int cursor;
  int scroll;
  int drawWidth;
  int widthInPixels;
  float charHeight;
  int fixedSize;
  char buffer[FIELD_BUFFER];
};

constexpr int CON_TEXT_SIZE = 32768;
constexpr int CON_LINES = 1024;
constexpr int CON_PENDING_SIZE = 512;
constexpr int CON_HISTORY = 32;
constexpr int CON_GAME_TEXT_SIZE = 2048;
constexpr int CON_GAME_LINES_MAX = 12;
constexpr int CON_MINICON_TEXT_SIZE = 4096;
constexpr int CON_MINICON_LINES_MAX = 100;
constexpr int CON_ERROR_TEXT_SIZE = 1024;
constexpr int CON_ERROR_LINES = 5;
constexpr int CON_MATCH_LIST_MAX = 24;

struct console_t {
  bool initialized;
  message_window_t consoleWindow;
  message_line_t consoleLines[CON_LINES];
  message_time_t consoleTimes[CON_LINES];
  char consoleText[CON_TEXT_SIZE];
  char lineBuffer[CON_PENDING_SIZE];
  int lineOffset;  // the pending line's length
  int prevChannel;  // the channel the pending line was started on
  int displayLineOffset;
  int visibleLineCount;
  int fontHeight;
  int textWidth;
  float screenMin[2];
  float screenMax[2];
  bool outputVisible;  // the full console
  int color;  // the colour digit of the text being printed
  // Completion state of the input line.
  int matchIndex;  // -1: none selected
  int matchCount;
  char matchText[64];
  char typedText[256];
  int typedLength;
  bool exactMatch;
  bool matchListShown;
  bool matchesChanged;
  bool lastKeyWasTab;
  // Hint layout.
  float hintX, hintY, hintLineHeight, hintLeft;
};
extern console_t con;
struct font_t;
// The console font, once the renderer has it.
extern font_t *con_font;
extern field_t g_consoleField;
extern field_t historyEditLines[CON_HISTORY];
extern int historyCount;
extern int historyRecall;
extern bool g_overstrikeMode[1];

struct con_local_windows_t {
  message_window_t gameMsgWindows[CON_GAME_WINDOWS];
  message_line_t gameLines[CON_GAME_WINDOWS][CON_GAME_LINES_MAX];
  message_time_t gameTimes[CON_GAME_WINDOWS][CON_GAME_LINES_MAX];
  char gameText[CON_GAME_WINDOWS][CON_GAME_TEXT_SIZE];
  message_window_t miniconWindow;
  message_line_t miniconLines[CON_MINICON_LINES_MAX];
  message_time_t miniconTimes[CON_MINICON_LINES_MAX];
  char miniconText[CON_MINICON_TEXT_SIZE];
  message_window_t errorWindow;
  message_line_t errorLines[CON_ERROR_LINES];
  message_time_t errorTimes[CON_ERROR_LINES];
  char errorText[CON_ERROR_TEXT_SIZE];
};
extern con_local_windows_t con_localWindows[1];

struct chat_field_t {
  field_t field;
  int teamChat;
};
extern chat_field_t chatField[1];

void Con_Init();
void Con_InitOnce();
void Con_InitMessageWindows(int localClientNum);
void Con_Print(int localClientNum, int channel, const char *text, int duration, int pixelWidth, uint32_t flags);
// Commits the pending line (the console's drawing, before it reads the output).
void Con_CommitPendingLine();
void Con_TimeJumped(int localClientNum, int time);
void Con_TimeNudged(int localClientNum, int delta, int now);
void Con_CheckResize();
// At most the last 16383 characters of the console, terminated (buffer of 16384).
void Con_GetTextCopy(char *buffer, int size);
void Con_PageUp();
void Con_PageDown();
void Con_Top();
void Con_Bottom();
void Con_DrawConsole(int localClientNum);
void Con_StartChat(int localClientNum, bool teamChat);
// The time the console uses: the server time of local client 0.
int Con_Time(int localClientNum);
// The window's number of printable letters of a line.
int Con_LinePrintableLetters(const message_window_t *window, const message_line_t *line);
void Con_ExpireLines(message_window_t *window, int now);
void Con_ResetForTests();

// Completion (cl_console_input.cpp).
bool Con_IsDvarCommand(const char *word);
int Con_CommonPrefixOfMatches(char *out, const char *const *names, int count, const char *typed);
bool Con_IsMatch(const char *name, const char *typed, int mode);
void Con_CycleSelection(int direction);
bool Con_AcceptSelection();
bool Con_CancelSelection();
void Con_CompleteCommandLine();
void Con_DrawInput(int localClientNum);
// A box in the colour with a 2-pixel border in the colour at half brightness.
void Con_DrawBox(const float *color, float x, float y, float w, float h);
// The white material of boxes (null, the default material, before the renderer runs).
material_t *Con_WhiteMaterial();
void Con_ResetInputField();

// Edit fields (cl_console_field.cpp).
bool Field_KeyDownEvent(field_t *field, int localClientNum, const screen_placement_t *place, int key);
bool Field_CharEvent(field_t *field, int localClientNum, const screen_placement_t *place, int character);
void Field_Paste(int localClientNum, const screen_placement_t *place, field_t *field);
void Field_AdjustScroll(const screen_placement_t *place, field_t *field);
void Field_Draw(field_t *field, int localClientNum, float x, float y, int horzAlign, int vertAlign, const float *color);
void Field_Clear(field_t *field);
void Con_ConsoleKey(int localClientNum, int key);
void CL_ChatFieldKey(int localClientNum, int key);

// ---- gamepad axes (cl_gamepad.cpp) ----
constexpr int GPAD_REAL_AXES = 6;
constexpr int GPAD_VIRTUAL_AXES = 6;
constexpr int GPAD_INPUT_TYPES = 2;
enum gamepad_input_type_t { MAP_LINEAR = 0, MAP_SQUARED = 1 };
struct axis_binding_t {
  int realAxis;  // -1: unbound
  int inputType;
};
struct client_gamepad_axes_t {
  int raw[GPAD_REAL_AXES];  // the axis value -1..1 times 65535, as last read
  axis_binding_t bindings[GPAD_VIRTUAL_AXES];
};
extern client_gamepad_axes_t clGamepadAxes[1];
// A real axis (0 A_RSTICK_X .. 5 A_LTRIGGER) as the pad layer holds it, times 65535.
int CL_GamepadRawAxisValue(int localClientNum, int axis);
