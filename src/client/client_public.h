#pragma once
// The client: connection, server messages, demos and downloads, input, console, browser, profiles.
#include "bgame/bgame_public.h"
#include "client/cl_browser.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

// Bytes received by the running download; the download layer's progress stores into it and the menus
// draw it.
extern int cl_downloadCount;

// The client's per-local-client connection record, as far as the engine core reads and sets it.
extern client_ui_state_t clientUIActives[1];

// A gamepad key press or release: runs the command bound to the key.
void CL_GamepadButtonEvent(int localClientNum, int key, int down, int time);
// Relative mouse motion; true when the cursor should go back to the window centre (mouse look).
bool CL_MouseEvent(int dx, int dy);
// The client's face to the other subsystems.

// Sends a console command that nothing local handled to the connected server.
void CL_ForwardCommandToServer(const char *text);
// The client and its console.

void CL_RegisterKeyCommands();
void CL_RegisterGamepadCommands();
void CL_ResetGamepadAxisBindings();
void Con_InitChannels();
void Stats_RegisterCommands();
// Registers the profile dvars, picks the profile and runs Com_ExecStartupConfigs for it.
void CL_RegisterProfileDvars(int localClientNum);
void CL_LoadStartupZones();
// The renderer configuration the client hands over: the start-up zones by name, the menus' zone
// only when asked for.
struct gfx_config_t;
gfx_config_t CL_RendererConfig(bool withMenus);
void CL_InitOnce();
void CL_Init();
void CL_StartRenderer();
bool CL_IsRendererStarted();
// Sets the renderer-started flag alone: a listen server whose client draws elsewhere (a test's).
void CL_SetRendererStarted(bool started);
void CL_ShutdownRenderer();
void CL_EnsureUIStarted();
void CL_StartUI();
// True while the menus run.
bool CL_IsUIStarted();
void CL_ConsolePrint(int localClientNum, int channel, const char *text, int duration, int pixelWidth, int flags);
void CL_PreFrame(int msec);
void CL_Frame(int localClientNum, int msec);
void CL_KeyEvent(int localClientNum, int key, int down, unsigned int time);
void CL_CharEvent(int localClientNum, int key);
void CL_Shutdown();
void CL_WritePacket(int localClientNum);
// A packet for the client (from the loopback, the main socket or the socket pool), read at `time`.
void CL_ProcessPacket(net_address_t from, msg_t *msg, int time);
// The own listen server's map change: before the map spawns (its name and game type), and once it has.
void CL_PrepareMapChange(const char *mapName, const char *gametype);
void CL_MapLoading();
// Packets handed to CL_ProcessPacket since the process started.
int CL_ProcessedPacketCount();
// The address of the server local client 0 is connected to; false when it is connected to none.
bool CL_GetConnectedServerAddress(int localClientNum, net_address_t *address);
void CL_ReleaseAllKeys(int localClientNum);
// Sets the menu key-catcher bit (keeping the console bit); keeps only the mask's bits, and leaving
// the menu bit ends the menu-capture flag.
void CL_SetMenuKeyCatcher(int localClientNum);
void CL_MaskKeyCatchers(int localClientNum, int mask);
void CL_AddKeyCatchers(int localClientNum, int bits);
// Returns once the graphics work submitted so far has finished (the device's frame fence).
void CL_WaitForRenderQuery();
void CL_Disconnect(int localClientNum);
void CL_ShutdownCGameAndUI();
// Before a map load: the client game and menus stop, the renderer stops keeping its window.
void CL_ShutdownAll();
// What the client needs of the engine above it, filled by the engine at start-up.
struct cl_host_hooks_t {
  void (*resetLevelData)();  // the engine's level data before a map load
};
extern cl_host_hooks_t cl_hostHooks;
// What the connect and loading screens show of the connection.
struct connection_info_t {
  int connState;
  int connectPacketCount;
  char servername[1024];
  char connectionText[1024];
  char serverMessage[1024];
};
void CL_GetConnectionInfo(connection_info_t *info);
// The server's notice that it changes the map (the "loadingnewmap" packet).
void CL_ServerChangingMap(const char *mapName, const char *gametype);
// Mutes or unmutes a player's voice (client numbers 0..63; others are ignored).
void CL_ToggleMutePlayer(int clientNum);
// The display name of a key into a buffer of 128 characters.
void CL_KeyNumberToDisplayName(int key, char *buffer);
// A player's name in the current snapshot, "[clan]name" without colour codes when asked and the
// player has a clan; false with an empty buffer when the player is not in it.
bool CL_GetClientNameWithClan(int clientNum, char *buffer, int size, bool withClan);
// "[clan]" of a player into a buffer of 7 bytes ("" without a clan); false when not found.
bool CL_GetClanTagForClient(int clientNum, char *buffer);
// The menus' start (keeping the renderer's remote-update nesting) and stop; the stop is false when
// the menus were not loaded.
void CL_StartMenus();
bool CL_StopMenus();
// The server lists' expiry at the start of a server frame, and their copy after it (both only while
// the client's renderer runs).
void CL_ExpireDebugLines();
void CL_ExpireDebugStrings();
void CL_SnapshotServerDebugDraw();
void CL_FreeAllKeyBindings();
bool CL_IsLocalClientActive(int localClientNum);
// The connection state of a local client (0 disconnected ... 10 active).
int CL_GetConnectionState(int localClientNum);
// The controller assigned to a local client, or -1.
int CL_ControllerForLocalClient(int localClientNum);
void CL_SetControllerForLocalClient(int localClientNum, int controller);
// Builds the selected profile's path of a file; false when no profile is selected.
bool CL_GetProfileFilePath(char *buffer, int size, const char *fileName);
struct material_t;
// The player's stats: a stat by index (0 outside 0..3497 or before the stats are obtained), its
// change (bytes below 2000 take 0..255, ints up to 3497; nothing while a demo plays), the record
// the connection sends (8192 bytes), and the rank tables' lookups.
int CL_GetPlayerStat(int localClientNum, int index);
void CL_SetPlayerStat(int index, int value);
bool CL_PlayerStatsObtained();
const uint8_t *CL_GetStatsRecord();
// Writes the stats file when the stats changed since the last write.
void CL_WritePlayerStats();
// Queues "readStats" once start-up is done, when the active profile has its folder (a placeholder
// profile that never saved anything starts from fresh stats when it first needs them).
void CL_QueueStartupStatsRead(int localClientNum);
int CL_GetRankForXp(int experience);
const char *CL_GetRankTableEntry(int rank);
material_t *CL_GetRankIcon(int rank, int prestige);
void CL_CloseDemoFiles();
bool SCR_IsScreenSystemUp();
// The screen update: in the cinematic states the cinematic's frame step, then the frame.
void SCR_UpdateScreen();
// The whole screen once (frame begin to issue): the renderer's remote updates run it.
void SCR_RedrawScreen();
// Gives the renderer the screen's redraw and the connection test of remote updates.
void SCR_SetRendererHooks();
// Cinematics: "cinematic" and "unskippablecinematic" (registered with the client's commands), the
// start (true even when the start rules refuse it), the frame step of the screen update, and the
// stop (a key press, disconnect, the end of the movie), which runs "nextmap" once.
void CL_RegisterCinematicCommands();
bool CL_PlayCinematic(int localClientNum, const char *name);
void CL_UpdateCinematic();
void CL_StopCinematic(int localClientNum);
void Con_TerminateLine();
void Con_ClearChannels();
// The print channels: whether one is registered, and whether the system console shows it.
bool Con_IsChannelOpen(int channel);
bool Con_IsChannelVisibleInSystemConsole(int channel);
// The key-catcher bits of a local client (0x11: the console or a text field; 0x10: the menus).
int CL_GetKeyCatchers(int localClientNum);
// The configuration file's binding lines: key bindings into a text buffer, the gamepad's axis
// bindings and the console's channel visibility into an open file.
void CL_WriteKeyBindings(int localClientNum, char *buffer, int size);
void CL_WriteGamepadBindings(int localClientNum, int fileHandle);
void Con_WriteChannelFilter(int fileHandle);
// The console's windows as the client game and the menus print into them and draw them: game
// notices (channels 2 and 3) are printed with Con_PrintToWindows under the console lock
// (CRITSECT_CONSOLE), subtitles, obituaries and icon messages through their own prints; the
// minicon, the error window and the chat prompt are drawn by the client game's 2-D pass, the game
// message windows where a menu item shows them (mode: the layout 0..3).
// Callers outside the print path hold the console lock.
void Con_PrintToWindows(const char *text, int localClientNum, int channel, int duration, int pixelWidth,
                        uint32_t flags);
void Con_PrintSubtitle(const char *reference, int duration, int pixelWidth);
void Con_PrintIconMessage(material_t *material, const char *text, int localClientNum);
void Con_PrintObituary(const char *attacker, int localClientNum, char attackerColor, const char *victim,
                       char victimColor, material_t *material, float iconWidth, float iconHeight, bool mirrored);
void Con_ClearNotify(int localClientNum);
// Closes the console and empties the local client's windows (connects, map loads, cinematics).
void Con_Close(int localClientNum);
void Con_DrawMiniConsole(int localClientNum);
void Con_DrawErrors(int localClientNum);
void Con_DrawSay(int localClientNum, float x, float y);
void Con_DrawGameMessageWindow(int windowIndex, int localClientNum, float x, float y, int horzAlign, int vertAlign,
                               float textScale, const float *color, int textStyle, int textAlignMode, int mode);
void Con_PlayPulseTextSounds(int decayStart, int letters, int startTime, int localClientNum, int now, int letterTime,
                             int *lastSoundTime);
// The client's face.

// A snapshot as the client game holds it: what CL_GetSnapshot copies out of the client's rings.
constexpr int CG_MAX_SNAPSHOT_ENTITIES = 512;
constexpr int CG_MAX_SNAPSHOT_CLIENTS = 64;
struct cg_snapshot_t {
  int snapFlags;
  int ping;
  int serverTime;
  int physicsTime;
  player_state_t ps;
  int numEntities;
  int numClients;
  entity_state_t entities[CG_MAX_SNAPSHOT_ENTITIES];
  client_state_t clients[CG_MAX_SNAPSHOT_CLIENTS];
  int serverCommandSequence;
};

// What the client game hands the next user command each frame: weapon, offhand, kick angles,
// sensitivity scale, turn-speed limits (0: none), extra buttons.
struct cg_usercmd_input_t {
  uint8_t weapon;
  uint8_t offHandIndex;
  float kickAngles[3];
  float fovSensitivityScale;
  float maxPitchSpeed;
  float maxYawSpeed;
  int extraButtons;
  uint8_t clearToggleAds;  // a weapon change that is not the held weapon's alternate mode leaves the sights
};

// One user command's view through the aim assist: the view angles (degrees) in and out, the
// sticks (-1..1) with their rate caps (0: none), the command's buttons, and the melee lunge target
// that comes back.
struct cl_aim_step_t {
  float pitch, pitchAxis, pitchMax;
  float yaw, yawAxis, yawMax;
  float forwardAxis, rightAxis;
  int buttons;
  float meleeChargeYaw;
  uint8_t meleeChargeDist;
};

// The client game's calls that the client makes; the client game's folder defines the table.
struct cl_cgame_calls_t {
  // The client game's dvars, once per process with the client's.
  void (*registerDvars)();
  void (*init)(int localClientNum, int serverMessageNum, int serverCommandSequence, int clientNum);
  void (*shutdown)(int localClientNum);
  // The active state's frame: the user command, the prediction, the command packet.
  void (*activeFrame)(int localClientNum);
  // The client game's frame of the screen update; 1 when it built a frame.
  int (*runClientFrame)(int serverTime, int localClientNum, bool demoPlayback, bool cubemapShot, int cubemapFace,
                        bool shouldDraw);
  void (*userCmdInput)(int localClientNum, const player_state_t *ps, cg_usercmd_input_t *out);
  // The command's view step through the aim assist, from the mouse (sticks zero, no rate caps) or
  // from the gamepad.
  void (*aimAssistMouse)(int localClientNum, cl_aim_step_t *step);
  void (*aimAssistGamepad)(int localClientNum, cl_aim_step_t *step);
  // Writes the state the client game keeps across a renderer restart, or reads it back.
  void (*archiveState)(int localClientNum, struct memfile_t *memFile);
  // A gamepad key press the client game takes over (the spectator's and the kill cam's); false
  // lets the key's binding run.
  bool (*gamepadKeyOverride)(const char *binding, int key, int localClientNum);
  // The developer overlays over the finished frame: the other overlays, then the figure column.
  void (*drawDebugOverlays)(int localClientNum);
  // A spectator's toggle, next and previous buttons (pressed: held or pressed since the last
  // command) turned into the command's buttons and view angles.
  void (*spectatorButtons)(int localClientNum, const bool *pressed, float *viewAngles, int *buttons);
  // A key down the shown scoreboard takes for scrolling (true: consumed).
  bool (*scoreboardScrollKey)(int localClientNum, int key);
  // Whether the next snapshot's player is at the intermission.
  bool (*nextSnapshotIsIntermission)(int localClientNum);
};
extern const cl_cgame_calls_t clCGameCalls;

// The client game's calls into the client: user commands, snapshots, server commands, the world.
int CL_GetCurrentCmdNumber(int localClientNum);
bool CL_GetUserCmd(int localClientNum, int cmdNumber, usercmd_t *out);
// Whether the client is in a restart of the map that the server asked for.
bool CL_IsInServerFastRestart(int localClientNum);
void CL_AdjustUserCmdAngles(int localClientNum, int cmdNumber, const float *delta);
// Turns the client's view angles by delta (degrees), as a seat's turn carries the view.
void CL_AddViewAngles(int localClientNum, const float *delta);
// Asks the stance buttons for a stance (0 stand), as the movement code ends a forced stance.
void CL_SetStanceRequest(int localClientNum, int stance);
// The view angles the next user commands start from go back to zero.
void CL_ZeroViewAngles(int localClientNum);
int CL_GetLatestSnapshotNumber(int localClientNum);
// The newest snapshot's number and server time.
void CL_GetCurrentSnapshotNumber(int localClientNum, int *snapshotNumber, int *serverTime);
// The client's server time for this frame.
int CL_GetServerTime(int localClientNum);
bool CL_GetSnapshot(int localClientNum, int snapshotNumber, cg_snapshot_t *out);
// The client holds its newest CL_MAX_RELIABLE_COMMANDS reliable commands each way; asking for an
// older server command is a drop error in a game and skips it in a demo.
constexpr int CL_MAX_RELIABLE_COMMANDS = 128;
bool CL_CGameNeedsServerCommand(int localClientNum, int serverCommandNumber);
void CL_DumpServerCommands();
// The client game's reliable commands to the server, the rule every dvar the server sets on the
// client follows, and the first-snapshot step a map restart runs again.
void CL_QueueReliableCommand(const char *text);
bool CL_ServerMaySetDvar(const char *name, bool cheatsAllowed);
void CL_FirstSnapshot(int localClientNum);
void CL_LoadWorldCollision(const char *bspPath);
// Loads the renderer's world of the map and gives its checksum; without fast files the map file's
// data is released afterwards, every loader having read its lumps.
int CL_LoadRenderWorld(const char *bspPath);
// What loading the level took of the hunk when it was last loaded, by "hunkusage.dat" (0: unknown).
int CL_GetExpectedHunkUsage();
// The frame's user command (primed and active states), the prediction the next command packet
// reports, and the packet when one is due.
void CL_QueueUserCmd(int localClientNum);
void CL_SetPredictedState(int localClientNum, const float *origin, const float *velocity, const float *viewangles,
                          int bobCycle, int movementDir, int serverTime);
bool CL_PacketDue();
// The server id of the game state the client holds.
int CL_GetServerId(int localClientNum);
// The text of a configstring of the current game state ("" when unset or out of range).
const char *CL_GetConfigString(int index);
// Searches the ring of the last predicted player positions, newest first, for the newest entry at
// or before commandTime and fills the five outputs; false when none qualifies.
bool CL_FindArchivedPrediction(int commandTime, float *origin, float *velocity, float *viewangles, int *bobCycle,
                               int *movementDir);
// True when a local client is active.
bool CL_AnyLocalClientActive();

// The debug-line and debug-string lists that client and server fill and the client draws.
constexpr int MAX_DEBUG_LINES = 2048;
constexpr int MAX_DEBUG_STRINGS = 128;
struct debug_line_t {
  float start[3];
  float end[3];
  float color[4];
  int depthTest;
  int duration;  // server frames
};
struct debug_string_t {
  float origin[3];
  float color[4];
  float scale;
  char text[96];
  int duration;
};
struct debug_line_list_t {
  debug_line_t *lines;
  int num;
  int max;
};
struct debug_string_list_t {
  debug_string_t *strings;
  int num;
  int max;
};
struct client_debug_t {
  debug_line_list_t clLines;
  debug_line_list_t svLines;
  debug_string_list_t clStrings;
  debug_string_list_t svStrings;
  bool svLinesChanged;
  bool svStringsChanged;
  // The server lists as they stood at the end of the last server frame: what the renderer draws.
  debug_line_list_t svLinesSnapshot;
  debug_string_list_t svStringsSnapshot;
};
extern client_debug_t clDebug;
bool CL_EnsureDebugLineBuffers();
bool CL_EnsureDebugStringBuffers();
void CL_AddDebugLineToList(debug_line_list_t *list, const float *start, const float *end, const float *color,
                           int depthTest, int duration);
void CL_AddDebugStringToList(debug_string_list_t *list, const float *origin, const float *color, float scale,
                             const char *text, int duration);
// While the renderer runs: a 3-D text, and three axis lines of 5 x size each way through the origin
// (with the text at scale size when it is not empty), into the server or the client lists.
void CL_AddDebugString(const float *origin, const float *color, float scale, const char *text, int duration,
                       bool fromServer);
void CL_AddDebugStar(bool fromServer, const float *origin, const float *color, const char *text, float size,
                     int duration);
// Each entry's frames count down; one that reaches 0 is removed (the last entry takes its place).
void CL_ExpireDebugLineList(debug_line_list_t *list, bool fromServer);
void CL_ExpireDebugStringList(debug_string_list_t *list, bool fromServer);
// The client lists' expiry when the renderer begins a frame.
void CL_ExpireClientDebugLists();
// Releases every list and the renderer's copies.
void CL_ShutdownDebugData();
// The screen placement over a view of width by height pixels (the local client's and the full
// screen's), its rectangle conversion and the aligned picture draws (plain, s and t swapped,
// rotated by degrees about the centre).
struct screen_placement_t;
struct material_t;
void ScreenPlace_SetupView(int width, int height);
// A placement over the viewport (x, y, width, height) of a window of the given size; the pixel
// aspect is the display's (1 for square pixels).
void ScreenPlace_Setup(screen_placement_t *place, float x, float y, float width, float height, int windowWidth,
                       int windowHeight, float pixelAspect = 1.0f);
// One coordinate by a mode numbered from "left"/"top": 0 left, 1 center, 2 right, 3 fullscreen,
// 4 noscale, 5 alignto640/alignto480, 6 center_safearea.
float ScreenPlace_ApplyX(const screen_placement_t *place, int mode, float x);
float ScreenPlace_ApplyY(const screen_placement_t *place, int mode, float y);
const screen_placement_t *CL_ViewPlacement();
const screen_placement_t *CL_FullScreenPlacement();
void ScreenPlace_ApplyRect(const screen_placement_t *place, float *x, float *y, float *w, float *h, int horzAlign,
                           int vertAlign);
// Text adapters for the HUD, the prompts and the overlays: the physical ones draw at real
// coordinates, the aligned ones first place x, y and the scales by the placement's modes.
void CL_DrawTextPhysical(const char *text, int maxChars, font_t *font, float x, float y, float xScale, float yScale,
                         const float *color, int style);
void CL_DrawTextPhysicalWithEffects(const char *text, int maxChars, font_t *font, float x, float y, float xScale,
                                    float yScale, const float *color, int style, material_t *fxMaterial,
                                    material_t *fxMaterialGlow, int fxBirthTime, int fxLetterTime,
                                    int fxDecayStartTime, int fxDecayDuration);
void CL_DrawTextAlignedRaw(const screen_placement_t *place, const char *text, int maxChars, font_t *font, float x,
                           float y, float xScale, float yScale, int horzAlign, int vertAlign, const float *color,
                           int style);
// Turned a quarter counter-clockwise, at most 40 letters.
void CL_DrawTextAlignedRotated(const screen_placement_t *place, const char *text, font_t *font, float x, float y,
                               float xScale, float yScale, int horzAlign, int vertAlign, const float *color,
                               int style);
// In white, with the cursor at letter cursorPos.
void CL_DrawTextAlignedWithCursor(const screen_placement_t *place, const char *text, int maxChars, font_t *font,
                                  float x, float y, float xScale, float yScale, int horzAlign, int vertAlign,
                                  int style, int cursorPos, char cursor);
void CL_DrawPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, float s0, float t0, float s1, float t1, const float *color, material_t *material);
void CL_DrawPicFlipSTAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                             int vertAlign, float s0, float t0, float s1, float t1, const float *color,
                             material_t *material);
void CL_DrawRotatedPicAligned(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                              int vertAlign, float angle, const float *color, material_t *material);
// Least form of the client's lists behind the menus' feeders (server records of the displayed
// source, mute flags), empty until the browser and voice fill them; the install hands them to the
// menus.
void CL_LeastFeeders_Clear();
void CL_LeastFeeders_AddServer(const char *info, bool answered);
void CL_LeastFeeders_SetMuted(int clientNum, bool muted);
void CL_LeastFeeders_Install();
// The squad member the squad list box's cursor last rested on (-1 none).
void CL_GetHighlightedSquadMember(int *clientNum, int *squadID);
// Gives the menus' server list the browser's records of every source.
void CL_InstallBrowserForMenus();
// Whether a player (client number 0..63) was heard on voice within the last 300 ms.
bool CL_IsRecentMark(int talker);
// Whether the client still waits for the server's map: its loading screen is up.
bool CL_IsWaitingForServerMap(int localClientNum);
// The client game's first active snapshot of the map: the loading screen's wait is over.
void CL_ClearMapLoadingScreen(int localClientNum);
