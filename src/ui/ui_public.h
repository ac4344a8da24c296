#pragma once
// The menu system.
#include <string>
#include <vector>

#include "database/database_public.h"
#include "sys/sys_public.h"
#include "universal/universal_public.h"

struct font_t;
struct material_t;
struct snd_alias_t;

// The fixed screens by number (0 closes all menus and unpauses; 1 opens "main" and the error pop-up
// while an error message is set); 1 when the number is handled, 0 otherwise or with no menus.
int UI_OpenMenuById(int localClientNum, int menu);
// The map and game type being loaded (each kept to 63 characters).
void UI_SetLoadingMap(const char *mapName, const char *gameTypeName);
const char *UI_GetLoadingMap();
const char *UI_GetLoadingGameType();
bool UI_LoadingMapHasZone();
int UI_GetLoadedMenuCount();
void UI_SetFullScreenMode(int mode);
// The UI's start for a local client: dvars, menu lists, shared assets; every menu closed.
void UI_Init(int localClientNum);
void UI_Shutdown();
bool UI_IsInitialized();
void UI_SetInitialized(bool initialized);  // the start's flag, for tests
void UI_RegisterDvars();
void UI_RegisterAssets();
// "openmenu", "closemenu", "selectStringTableEntryInDvar" (the client registers the handlers with
// its commands; UI_RegisterCommands adds them alone).
void UI_OpenMenu_f();
void UI_CloseMenu_f();
void UI_SelectStringTableEntryInDvar_f();
void UI_RegisterCommands();
// The per-frame entry points: frame time, painting, mouse (pixels of the view), keys.
void UI_UpdateFrameTime(int realTime);
void UI_Refresh(int localClientNum);
void UI_MouseMove(int localClientNum, int x, int y);
void UI_HandleKey(int localClientNum, int key, int down);
bool UI_MenuAcceptsKey(int key);
bool UI_IsMouseInputBypassed();
void UI_DrawConnectScreenBackground(int localClientNum);
// The text layer over connecting, loading and downloading (connection states 4 to 9, and 0 while a
// web download runs); the client's screen update calls it after UI_Refresh.
void UI_DrawConnectScreen(int localClientNum);
// The widescreen x offset of a view in pixels.
float UI_WidescreenOffset(int width, int height);
// A row below rowCount from the engine's generator seeded with seed; -1 for an empty table.
int UI_RandomRow(int rowCount, int seed);
// selectStringTableEntryInDvar's pick: the cell of a random row ("" outside the columns); nothing
// for a missing or empty table.
void UI_SetDvarFromRandomTableRow(const string_table_t *table, int column, const char *dvarName, int seed);
// Headless, the system cursor's show, hide and warp are recorded here ("show", "hide", "warp x y").
const std::vector<std::string> &UI_CursorLog();
void UI_ClearCursorLog();

// ---- The client's screen placement -----------------------------------------------------------
// Maps the virtual 640 by 480 screen to the pixels of a view. Horizontal alignment codes: 0 left
// of the sub-screen, 1 left of the safe area, 2 centre, 3 right of the safe area, 4 full screen,
// 5 no scaling, 6 pixels to virtual units, 7 centre of the safe area; vertical codes likewise.
struct screen_placement_t {
  float scaleVirtualToReal[2];
  float scaleVirtualToFull[2];
  float scaleRealToVirtual[2];
  float virtualViewableMin[2];
  float virtualViewableMax[2];
  float realViewportSize[2];
  float realViewableMin[2];
  float realViewableMax[2];
  float subScreenLeft;
};

// What the menus use of the client. The client fills it (the menus cannot include the client,
// which calls them); tests may replace entries.
// A row of one of the client's squad lists.
struct ui_squad_row_t {
  const char *text;
  int clientNum;
  int squadID;
  int leaderClientNum;
};

// What the connect screen reads of the client's connection and download.
struct ui_connection_info_t {
  int connState;  // 0 disconnected, 4 connecting .. 9 primed, 10 active
  int connectPackets;
  char serverName[1024];
  char message[1024];
};
struct ui_download_info_t {
  char name[256];  // empty when no download runs
  int totalSize;   // 0 when the server sent none
  int received;
  int startTime;  // 0 when not started
  bool webDownload;
};

struct ui_client_services_t {
  const screen_placement_t *(*localPlacement)(int localClientNum);
  const screen_placement_t *(*fullPlacement)();
  void (*applyRect)(const screen_placement_t *place, float *x, float *y, float *w, float *h, int horzAlign,
                    int vertAlign);
  void (*drawPicAligned)(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                         int vertAlign, float s0, float t0, float s1, float t1, const float *color,
                         material_t *material);
  // The per-local-client record with the key-catcher mask and the menu-capture flag, the menu bit
  // set (keeping the console bit), and the mask applied (leaving the menu bit ends the capture).
  client_ui_state_t *(*uiState)(int localClientNum);
  void (*setMenuKeyCatcher)(int localClientNum);
  void (*maskKeyCatchers)(int localClientNum, int mask);
  void (*drawGameMessageWindow)(int localClientNum, int windowIndex, int x, int y, int horzAlign, int vertAlign,
                                font_t *font, float scale, const float *color, int style, int textAlign, int mode);
  // The expected hunk usage of the level being loaded; 0 when unknown.
  int (*expectedHunkUsage)();
  bool (*isDemoPlaying)();
  // The client's view in pixels.
  void (*viewSize)(int *width, int *height);
  void (*releaseAllKeys)(int localClientNum);
  // The system cursor (null: recorded in UI_CursorLog).
  void (*showCursor)(bool show);
  void (*setCursorPos)(int x, int y);
  const char *(*inGameMenuName)(int localClientNum);
  // The key table: the keys bound to a command (count, keys -1 when none), a slot's binding.
  int (*findKeysBoundToCommand)(int localClientNum, const char *command, int keys[2], bool second);
  void (*setKeyBinding)(int localClientNum, int key, int slot, const char *text);
  const char *(*getKeyBinding)(int localClientNum, int key, int slot);
  const char *(*keyNumberToName)(int key, bool display);
  bool (*overstrike)(int localClientNum);
  void (*setOverstrike)(int localClientNum, bool on);
  // Player stats: bytes below 2000, 32-bit values to 3497.
  int (*getPlayerStat)(int localClientNum, int index);
  void (*setPlayerStat)(int localClientNum, int index, int value);
  // The name of script menu 0..31 of the configstrings, or null.
  const char *(*scriptMenuName)(int index);
  // Opens an address in the browser and quits (null: the system layer's).
  void (*shellOpenAndQuit)(const char *address);
  void (*joinSelectedSquad)();
  void (*removeSelectedFromSquad)();
  void (*inviteSelectedToSquad)();
  // The client's lists behind the feeders: the server records of the displayed source (the info
  // string, whether it answered a ping; null past the end) and whether a client is muted.
  int (*serverCount)();
  const char *(*serverInfo)(int row, bool *answered);
  bool (*isClientMuted)(int localClientNum, int clientNum);
  // Whether the player's stats have arrived (until then every stat reads 0); the squad word from
  // refreshing the squad dvars, the player's own squad id, entry 0..63 of the squad list (id, in
  // use) and the current squad-invitation id (null: no squads).
  bool (*statsFetched)(int localClientNum);
  int (*refreshSquadDvars)(int localClientNum);
  int (*playerSquadId)(int localClientNum);
  void (*squadListEntry)(int index, int *id, bool *inUse);
  int (*squadInvitationId)(int localClientNum);
  // The client's squad lists behind the squad feeders (null: no squads). Lists: 0 the players of
  // the local side by squad, 1 the members of one squad, 2 the squad selection list. Building
  // refreshes a list (the squad id only for list 1); a row is false past the end.
  void (*buildSquadList)(int localClientNum, int list, int squadID);
  bool (*squadListRow)(int list, int row, ui_squad_row_t *out);
  int (*squadListCount)(int list);
  // The per-member invitation test (a row of list 0) and the per-squad one (a row of list 2).
  bool (*squadMemberInviteTest)(int row);
  bool (*squadInviteTest)(int row);
  // Whether a client leads its squad; whether an invitation to a squad number (0..31) is held.
  bool (*isClientInSquad)(int clientNum);
  bool (*hasSquadInvite)(int squadNumber);
  // The header rows the squad list boxes add: whether a shown row is a member row, and the number
  // of squads up to and including it.
  bool (*squadListRowIsMember)(int row);
  int (*squadIndexForListRow)(int row);
  // The rank texts and icons, and a client's rank and prestige (false when not known).
  const char *(*rankText)(int rank);
  material_t *(*rankIcon)(int rank, int prestige);
  bool (*clientRank)(int clientNum, int *rank, int *prestige);
  // The squad member the list box cursor rests on.
  void (*setHighlightedSquadMember)(int clientNum, int squadID);
  // The server's info configstring ("" when none) and a client's name with its clan (false: none).
  const char *(*serverInfoString)();
  bool (*clientNameWithClan)(int clientNum, char *buffer, int size);
  // The connection and download records the connect screen shows (null: disconnected, none).
  void (*connectionInfo)(ui_connection_info_t *out);
  void (*downloadInfo)(ui_download_info_t *out);
  // The player profile folders under the per-user folder: create (false on failure), make active
  // (the active-profile file, then its configuration) and delete.
  bool (*profileCreate)(const char *name);
  void (*profileSetActive)(int localClientNum, const char *name);
  bool (*profileDelete)(const char *name);
  // When a client's last voice packet arrived (Sys_Milliseconds; INT32_MIN never) and the connection
  // state.
  int (*lastVoiceTime)(int clientNum);
  int (*connectionState)(int localClientNum);
  // Accepts the pending game invitation (joins the inviting game).
  void (*acceptInvite)();
};
extern ui_client_services_t uiClient;

// What the menus use of the client game: null entries read as false (not running, no scope, no
// flash-bang) until the client game fills them.
struct ui_cgame_services_t {
  bool (*isRunning)(int localClientNum);
  bool (*isScopeOverlayActive)(int localClientNum);
  bool (*isFlashbanged)(int localClientNum);  // blinding, or the overlay strong
  // The next client-game start loads its in-game menus again.
  void (*clearMenusLoaded)(int localClientNum);
  // The HUD's owner draws (it ignores numbers it does not know).
  void (*ownerDraw)(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                    float textAlignX, float textAlignY, int ownerDraw, font_t *font, float scale, float *color,
                    material_t *material, int textStyle, int textAlign, const rect_def_t *parentRect);
  // What the menu expression functions read of the client game and its HUD (null reads as 0, false
  // or the empty text).
  bool (*scoreboardShown)(int localClientNum);
  bool (*inKillcam)(int localClientNum);
  int (*locationSelection)(int localClientNum);  // 0 when not selecting
  int (*localClientNumber)(int localClientNum);  // the local player's client number
  int (*localTeam)(int localClientNum);          // 0 without valid client information
  int (*teamScore)(int localClientNum, int team);
  const char *(*teamName)(int team);
  const char *(*localTeamName)(int localClientNum);
  const char *(*localOtherTeamName)(int localClientNum);
  bool (*scoreboardAllowed)(int localClientNum);
  // A scoreboard row by 1-based rank or by client: score, deaths, kills, ping; false when none.
  bool (*scoreRow)(int localClientNum, int rankOrClient, bool byRank, int out[4]);
  int (*clipAmmo)(int localClientNum);
  bool (*nightVisionOn)(int localClientNum);
  bool (*adsJavelin)(int localClientNum);
  bool (*turretScoped)(int localClientNum);
  int (*secondsLeft)(int localClientNum);  // (game end - snapshot server time) / 1000
  bool (*messageWindowHasLines)(int localClientNum, int window);
  const char *(*gameType)(int localClientNum);
  const char *(*objectiveText)(int localClientNum);
  int (*otherFlags)(int localClientNum);  // of the predicted player state
  int (*pmType)(int localClientNum);      // of the current snapshot's player state
  // The HUD fades: 0 the action slots, 1 the ammunition, 2 the compass.
  float (*hudFade)(int localClientNum, int which);
  bool (*actionSlotUsable)(int localClientNum, int slot);  // 0..3
  // The loading screen under the connect texts (it draws the connect background).
  void (*drawLoadingScreen)(int localClientNum);
};
extern ui_cgame_services_t uiCGame;

// What the menus use of the sound system for menu sounds. The defaults call the sound system and
// note each call in UI_MenuSoundLog ("fade <volume> <rate>", "play <local client> <alias name>",
// "master <volume> <rate>").
struct ui_sound_services_t {
  void (*setMenuVolumeFade)(float volume, float ratePerSecond);
  void (*playLocalSoundAlias)(int localClientNum, const snd_alias_t *alias);
  // The master fade of the sound system (a target and a rate per second).
  void (*setMasterFade)(float volume, float ratePerSecond);
};
extern ui_sound_services_t uiSound;
const std::vector<std::string> &UI_MenuSoundLog();
void UI_ClearMenuSoundLog();

// ---- Contexts ---------------------------------------------------------------------------------
constexpr int MAX_LOADED_MENUS = 512;
constexpr int MAX_OPEN_MENUS = 16;
constexpr int MAX_UI_LOCAL_VARS = 256;

// A named local variable of menu scripts.
enum ui_local_var_type_t : int { UILOCALVAR_INT = 0, UILOCALVAR_FLOAT = 1, UILOCALVAR_STRING = 2 };
struct ui_local_var_t {
  ui_local_var_type_t type;
  const char *name;
  union {
    int integer;
    float value;
    const char *string;
  } u;
};
struct ui_local_var_table_t {
  ui_local_var_t table[MAX_UI_LOCAL_VARS];
};

struct ui_context_t {
  int localClientNum;
  float xOffset;
  int realTime;
  int frameTime;
  float cursorX, cursorY;
  int isCursorVisible;
  int screenWidth, screenHeight;
  float screenAspect;
  float fps;
  float blurRadiusOut;
  menu_def_t *menus[MAX_LOADED_MENUS];
  int menuCount;
  menu_def_t *menuStack[MAX_OPEN_MENUS];
  int openMenuCount;
  ui_local_var_table_t localVars;
};

// The local client's context.
extern ui_context_t uiInfoArray;

// The fonts and materials the UI's start-up registers; tests set them.
struct ui_assets_t {
  font_t *smallFont, *normalFont, *bigFont, *extraBigFont, *boldFont, *consoleFont, *objectiveFont;
  font_t *fixedBigFont;  // "fonts/bigfont": items whose textFont is 2
  material_t *whiteMaterial;
  material_t *sliderBar, *sliderThumb;
  material_t *scrollBar, *scrollBarArrowDown, *scrollBarArrowUp, *scrollBarArrowLeft, *scrollBarArrowRight,
      *scrollBarThumb;
  material_t *cursor;
};
extern ui_assets_t uiAssets;

// The local variables of a context: a name's home slot is its hash, lookups probe forward. A full
// table takes no new name (an error; null slot).
int UI_LocalVarHash(const char *name);
bool UI_FindLocalVar(ui_context_t *context, const char *name, int *slot);
ui_local_var_t *UI_GetOrCreateLocalVar(ui_context_t *context, const char *name);
void UI_SetLocalVarBool(ui_context_t *context, ui_local_var_t *var, bool value);
void UI_SetLocalVarInt(ui_context_t *context, ui_local_var_t *var, int value);
void UI_SetLocalVarFloat(ui_context_t *context, ui_local_var_t *var, float value);
void UI_SetLocalVarString(ui_context_t *context, ui_local_var_t *var, const char *value);
const char *UI_LocalVarToString(const ui_local_var_t *var, char *buffer, int size);
// How many string values the table holds (released ones are not counted).
int UI_LocalVarStringsHeld();
void UI_SetLocalVarString(ui_context_t *context, const char *name, const char *value);
const char *UI_GetLocalVarString(ui_context_t *context, const char *name);  // null when missing
void UI_ClearLocalVars(ui_context_t *context);

// The debug mode that F11 toggles with `developer`: outlines and the cursor read-out.
void UI_SetDebugMode(bool on);
bool UI_IsDebugMode();

// Registers the dvars the menu runtime, the painting and the translation read.
void UI_RegisterMenuDvars();

// What the menus hand to the script runner and the expression evaluator. The evaluators and the
// release are the menu expression language's; until the menu scripts fill the runner a script is
// recorded in UI_ScriptLog as "<menu>:<script>". With an evaluator left null, an expression that is
// present fails (a menu or item it tests is hidden).
struct ui_menu_services_t {
  void (*runScript)(ui_context_t *context, item_def_t *item, const char *script);
  bool (*evaluateBool)(ui_context_t *context, const expression_statement_t *statement, bool *result);
  bool (*evaluateNumber)(ui_context_t *context, const expression_statement_t *statement, float *result);
  bool (*evaluateText)(ui_context_t *context, const expression_statement_t *statement, const char **result);
  // The cursor applied to a menu that opens while it is shown.
  void (*applyCursor)(ui_context_t *context, menu_def_t *menu);
  // A key handed to a menu; null: DOWNARROW moves focus to the next item that takes it.
  void (*handleKey)(ui_context_t *context, menu_def_t *menu, int key, bool down);
  // Material registration by name and image track; null: the renderer's.
  material_t *(*registerMaterial)(const char *name, int imageTrack);
  // Releases a compiled expression's storage; null: nothing is held outside the records.
  void (*freeStatement)(expression_statement_t *statement);
  // Font registration by name and image track; null: no fonts are registered.
  font_t *(*registerFont)(const char *name, int imageTrack);
};
extern ui_menu_services_t uiMenuServices;
const std::vector<std::string> &UI_ScriptLog();
void UI_ClearScriptLog();

// ---- Records ----------------------------------------------------------------------------------
// The type data of an item as an edit field or a list box; null, with a "ui" message, when the item
// holds another kind.
editfield_def_t *Item_GetEditFieldDef(item_def_t *item);
listbox_def_t *Item_GetListBoxDef(item_def_t *item);
// Releases the expression storage of a menu and its items, or of one item (the records stay in
// the hunk).
void Menu_FreeMemory(menu_def_t *menu);
void Item_FreeMemory(item_def_t *item);

// ---- Menu runtime -----------------------------------------------------------------------------
menu_def_t *Menu_FindByName(ui_context_t *context, const char *name);
void Menu_Open(ui_context_t *context, menu_def_t *menu);
bool Menu_OpenByName(ui_context_t *context, const char *name);
void Menu_Close(ui_context_t *context, menu_def_t *menu);
void Menu_CloseNamed(ui_context_t *context, const char *name);
void Menu_CloseAll(ui_context_t *context);
menu_def_t *Menu_ShowByName(ui_context_t *context, const char *name);
menu_def_t *Menu_HideByName(ui_context_t *context, const char *name);
menu_def_t *Menu_GetFocused(ui_context_t *context);
bool Menu_HasFocus(const menu_def_t *menu);
bool Menu_AnyFullScreenOpen(ui_context_t *context);
bool Menu_IsVisible(ui_context_t *context, menu_def_t *menu);
bool Menu_IsVisibleByName(const char *name);
bool Item_IsVisible(ui_context_t *context, item_def_t *item);
bool Item_DvarTest(const item_def_t *item, int flag);
bool Item_SetFocus(ui_context_t *context, item_def_t *item, float x, float y);
void Menu_ClearFocus(ui_context_t *context, menu_def_t *menu);
void Menu_UpdatePosition(menu_def_t *menu);
void Menu_Paint(ui_context_t *context, menu_def_t *menu);
void Menu_PaintAll(ui_context_t *context);
void Window_FadeStep(ui_context_t *context, window_def_t *window, float *alpha, float fadeAmount, float fadeInAmount,
                     float fadeClamp, int fadeCycle);
// Adds a loaded menu to a context (false when 512 are loaded); the context never owns it.
bool UI_AddLoadedMenu(ui_context_t *context, menu_def_t *menu);

// On the local client's context, for the client and the client game.
void UI_OpenMenuByName(const char *name);
void Menu_CloseByName(const char *name);
void UI_CloseAllMenus(int localClientNum);
void UI_DismissMenusOnMapRestart(int localClientNum);
bool UI_OpenQuickMessage(int localClientNum);
bool UI_OpenInGameMenu(int localClientNum, const char *name, bool keepCursor);
void UI_ClearErrorPopupDvars();
// The same on the local client's context, for the frame and the error recovery.
bool Menu_AnyFullScreenOpen();
void Menu_CloseAll();
void Menu_OpenByName(const char *name);
// A key for the menus (characters as key number OR 0x400); whether the focused menu takes a key.
// Until the menus handle keys, each key they get is logged as "<key> down" or "<key> up".
void UI_KeyEvent(int localClientNum, int key, int down);
bool UI_MenuHandlesKey(int key);
const std::vector<std::string> &UI_KeyLog();
void UI_ClearKeyLog();
// The UI screen number of the fixed screens (0 none, 7 quick message, 9 and 10 in game).
int UI_GetActiveScreen();
void UI_SetActiveScreen(int screen);

// ---- Painting -----------------------------------------------------------------------------------
void Window_Paint(ui_context_t *context, window_def_t *window, float fadeAmount, float fadeInAmount, float fadeClamp,
                  int fadeCycle);
void Item_Paint(ui_context_t *context, item_def_t *item);
void Item_TextColor(ui_context_t *context, item_def_t *item, float *color);
void Item_SetTextExtents(int localClientNum, item_def_t *item, const char *text);
void Item_Text_Paint(ui_context_t *context, item_def_t *item);
// The focus pulse of a colour at a UI time.
void UI_LerpColorPulse(const float *color, int time, float *out);
// The font an item's textFont and textScale give.
font_t *UI_GetItemFont(const screen_placement_t *place, int textFont, float scale);
font_t *UI_PickFont(const screen_placement_t *place, int fontStyle, float scale);
// Width and height of a text in virtual units at a text scale.
int UI_TextWidth(const char *text, int maxChars, font_t *font, float scale);
int UI_TextHeight(font_t *font, float scale);
// A text at most maxChars letters long (0: every letter).
void UI_DrawText(const screen_placement_t *place, const char *text, int maxChars, font_t *font, float x, float y,
                 int horzAlign, int vertAlign, float scale, const float *color, int style);
void UI_DrawWrappedText(const screen_placement_t *place, const char *text, rect_def_t *textRect, font_t *font, float x,
                        float y, float scale, const float *color, int style, int textAlign, const rect_def_t *wrapRect);
// Frames: top and bottom, left and right, all four, and the two-coloured bevel (top and left in the
// first colour).
void UI_DrawTopBottom(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                      float size, const float *color);
void UI_DrawSides(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                  float size, const float *color);
void UI_DrawRect(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                 float size, const float *color);
void UI_DrawBevelFrame(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, float size, const float *topLeft, const float *bottomRight);
// The owner-draw entry of items of type 8, filled by the UI's frame; null draws nothing.
struct ui_owner_draw_t {
  void (*paint)(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign, float textAlignX,
                float textAlignY, int ownerDraw, font_t *font, float scale, const float *color, material_t *material,
                int textStyle, int textAlign, const rect_def_t *parentRect);
  float (*textWidth)(int localClientNum, int ownerDraw, font_t *font, float scale);
};
extern ui_owner_draw_t uiOwnerDraw;

// ---- Translation ------------------------------------------------------------------------------
struct loc_args_t {
  int count;
  const char *texts[9];
};
const char *UI_TranslateString(const char *reference);
const char *UI_ReplaceLocArgs(const char *text, const loc_args_t *args, char *out, int size);
const char *UI_TranslateWithArg(const char *text, const char *arg);
const char *UI_TranslateWithIntArg(const char *text, int value);
const char *UI_TranslateWithTwoIntArgs(const char *text, int value1, int value2);
void UI_AlternateGlyphs(char *text, int size);

// ---- Drawing wrappers --------------------------------------------------------------------------
void UI_DrawPic(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                const float *color, material_t *material);
void UI_DrawRotatedPic(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign,
                       int vertAlign, const float *color, float angle, material_t *material);
void UI_FillRect(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                 const float *color);
void UI_FillScreenRect(float w, float h, const float *color);
float UI_GetHunkLoadFraction();
float UI_GetFastFileLoadFraction();
void UI_DrawLoadBar(const screen_placement_t *place, float x, float y, float w, float h, int horzAlign, int vertAlign,
                    const float *color, material_t *material);
// The load bar's fraction goes back to 0 when a load begins.
void UI_ResetLoadBar();
// The load counters the load bar reads: the used low and high hunk memory (by default the core's
// hunk marks), and the current zone's expected and read 262,144-byte chunks and expected and
// processed bytes (read as 0 until the asset database gives them).
struct ui_load_progress_t {
  int (*hunkUsed)();
  void (*fastFileCounters)(uint32_t *chunksExpected, uint32_t *chunksRead, uint32_t *bytesExpected,
                           uint32_t *bytesProcessed);
};
extern ui_load_progress_t uiLoadProgress;
// Loads the menus a list file names into a local client's menu context; the count loaded.
int UI_LoadMenuList(int localClientNum, const char *listName);

// ---- Menu files -------------------------------------------------------------------------------
// The keyword hash tables; filled once before any menu is parsed (the parser fills them itself when
// nothing has).
void Menu_SetupKeywordHash();
void Item_SetupKeywordHash();
// A menu list file of "loadmenu" blocks, or one menu file, through the file system (a missing file
// falls back to "ui/default.menu"; both missing is a drop error). The list stays valid until the
// next load; its menus live in the hunk.
menu_list_t *UI_LoadMenus(const char *listName, int imageTrack);
menu_list_t *UI_LoadMenu(const char *menuFile, int imageTrack);
// The menu list asset of that name from the asset database, or null.
menu_list_t *UI_LoadMenuListAsset(const char *name);
// Parses one menu file into the current list; false when the file cannot be opened.
bool UI_ParseMenuFile(const char *fileName, int imageTrack);
// Appends every menu of a list to a context (a drop error past 512); a null list is ignored.
void UI_AddMenuList(ui_context_t *context, const menu_list_t *list);
// Registers "$<key>" material aliases from a key and material text file.
void UI_LoadMaterialAliases(const char *fileName);
// The interned copy of a text, kept until the hunk is cleared.
const char *String_Alloc(const char *text);

// ---- Script menus, owner draws, scripts and input ------------------------------------------------
// A menu that a server script names ("ui_mp/scriptmenus/<name>.menu"); null, with a message, for a
// name of other than letters, digits and '_' or a path past 255 characters.
menu_list_t *UI_LoadScriptMenu(const char *menuName, int imageTrack);
void UI_OwnerDraw_Paint(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                        float textAlignX, float textAlignY, int ownerDraw, font_t *font, float scale,
                        const float *color, material_t *material, int textStyle, int textAlign,
                        const rect_def_t *parentRect);
int UI_OwnerDraw_TextWidth(int ownerDraw, font_t *font, float scale);
int UI_OwnerDraw_HandleKey(int ownerDraw, int key);

constexpr int UI_SCRIPT_COMMAND_COUNT = 50;
const char *UI_ScriptCommandName(int index);
void Item_RunScript(ui_context_t *context, item_def_t *item, const char *script);
bool String_Parse(const char **cursor, char *out, int size);
bool Script_ParseIntArg(const char **cursor, int *value);
// The game's dispatcher of script words the command table does not know (cursor after the word,
// the local client, the whole script). Until the game's screens land each call is recorded in
// UI_GameScriptLog as "<local client>:<command>|<rest of the script>" and the rest of that
// command is skipped.
using ui_game_script_t = void (*)(const char **cursor, int localClientNum, const char *script);
extern ui_game_script_t uiGameScript;
const std::vector<std::string> &UI_GameScriptLog();
void UI_ClearGameScriptLog();
// Whether an update address may be opened: https and URL characters only.
bool UI_IsUpdateAddress(const char *address);

void Menu_HandleKey(ui_context_t *context, menu_def_t *menu, int key, bool down);
bool Menu_HandleMouseMove(ui_context_t *context, menu_def_t *menu);
bool UI_HandleMouseMove(ui_context_t *context);
bool Item_HandleKey(ui_context_t *context, item_def_t *item, int key, bool down);
void Item_Action(ui_context_t *context, item_def_t *item);
item_def_t *Menu_SetNextCursorItem(ui_context_t *context, menu_def_t *menu, bool wrap);
item_def_t *Menu_SetPrevCursorItem(ui_context_t *context, menu_def_t *menu);
void Item_TextField_BeginEdit(int localClientNum, item_def_t *item);
int UI_GetBindingDisplayText(char *out, const char *command, int localClientNum, bool second);
bool UI_IsEditingField();
bool UI_IsWaitingForKey();
item_def_t *UI_EditItem();
// Forgets editing, a waiting binding and a drag (tests, and the UI's restart).
void UI_ResetInputState();
bool UI_IsEditFieldType(int type);
bool UI_IsValidFileNameCharacter(int ch);
// The drag captures, run each frame before painting.
void UI_RunCaptures(ui_context_t *context);
// The client's server records as the browser reads them: per source (0 local network, 1 internet,
// 2 favourites, 3 friends) the count, each server's info string, ping (below 1: no reply yet) and
// visible mark, the client's ordering by sort key, and the saving of favourites. Unset: no servers.
struct ui_server_source_t {
  int (*count)(int source);
  void (*info)(int source, int index, char *buffer, int size);
  int (*ping)(int index, int source);
  int (*visible)(int index, int source);
  void (*setVisible)(int index, int source, int visible);
  int (*compare)(int source, int sortKey, int direction, int a, int b);
  int (*addSaved)(int source, const char *address, const char *name);
  // The refresh's side of the client: the pings of a source reset, one ping step (true while
  // pings are outstanding), a server's status text (1 when complete; a null address clears every
  // request, a null buffer closes the one for the address), a favourite removed, and the address of
  // the connected server ("" when none).
  void (*resetPings)(int source);
  bool (*updatePings)(int source);
  int (*requestStatus)(const char *address, char *buffer, int size);
  void (*removeSaved)(int source, const char *address);
  const char *(*connectedAddress)();
};
extern ui_server_source_t uiServerSource;
// The game's dispatcher of the words the menu command table does not know (installed by UI_Init).
void UI_RunGameScript(const char **cursor, int localClientNum, const char *script);
// The displayed server list as the feeders read it: its row count and a row's info string (null
// past the end; answered when its ping came back).
int UI_ServerList_DisplayCount();
const char *UI_ServerList_DisplayInfo(int row, bool *answered);

// Key numbers: the client's key states and bindings, and the keys UI_KeyEvent takes; a typed
// character reaches UI_KeyEvent as its code with K_CHAR_FLAG.
enum key_number_t : int {
  K_BUTTON_A = 1,
  K_BUTTON_B = 2,
  K_TAB = 9,
  K_ENTER = 13,
  K_BUTTON_START = 14,
  K_BUTTON_BACK = 15,
  K_DPAD_UP = 20,
  K_DPAD_DOWN = 21,
  K_DPAD_LEFT = 22,
  K_DPAD_RIGHT = 23,
  K_ESCAPE = 27,
  K_APAD_UP = 28,
  K_APAD_LEFT = 30,
  K_APAD_RIGHT = 31,
  K_SPACE = 32,
  K_BACKQUOTE = 96,
  K_BACKSPACE = 127,
  K_UPARROW = 154,
  K_DOWNARROW = 155,
  K_LEFTARROW = 156,
  K_RIGHTARROW = 157,
  K_ALT = 158,
  K_CTRL = 159,
  K_SHIFT = 160,
  K_INS = 161,
  K_DEL = 162,
  K_PGDN = 163,
  K_PGUP = 164,
  K_HOME = 165,
  K_END = 166,
  K_F11 = 177,
  K_F12 = 178,
  K_KP_HOME = 182,
  K_KP_UPARROW = 183,
  K_KP_LEFTARROW = 185,
  K_KP_RIGHTARROW = 187,
  K_KP_END = 188,
  K_KP_DOWNARROW = 189,
  K_KP_ENTER = 191,
  K_KP_INS = 192,
  K_KP_DEL = 193,
  K_MOUSE2 = 201,
  K_MOUSE3 = 202,
  K_AUX1 = 207,
};
constexpr int K_CHAR_FLAG = 0x400;
