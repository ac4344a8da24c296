// The UI as the client sees it: start-up (dvars, shared assets, menu lists), the frame (frame time,
// painting, build number, cursor), mouse and keys, the fixed screens by number, the loading map,
// the connect background, script menus, owner-draw routing and the console commands.
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sound/sound_public.h"
#include "ui/ui_local.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_profiles.h"

namespace {
// The frame-time ring of the fps read-out.
constexpr int FRAME_RING = 4;
// Holds the last four frame times; UI_UpdateFrameTime writes them in turn, so the newest replaces
// the oldest.
int g_frameTimes[FRAME_RING];
int g_frameCount;
int g_previousRealTime;
bool g_initialized;
// Set by UI_HandleKey when a key arrives while mouse input is bypassed. The next time a key leaves
// no menu focused, the release of all keys is skipped once and the flag is dropped.
bool g_keepKeys;

// Empty while no map is named. UI_Init reads it to choose which menu lists and which material
// aliases to load, so UI_SetLoadingMap has to come before a start that is meant for a map.
char g_loadingMap[64];
char g_loadingGameType[64];
bool g_mapHasZone;

// Build number of the front end: "1.%s.%i" with these.
constexpr const char *BUILD_MINOR = "6";
constexpr int BUILD_NUMBER = 4017;

std::vector<std::string> g_cursorLog;
int g_cursorShown = -1;  // unknown until first set

bool UseFastFile() { return Dvar_GetBoolByName("useFastFile"); }

// In such a run UI_Init adds no ui_mp/menus.txt or ui_mp/patch_menus.txt, the string table command
// returns at once, and no zone is looked up for the loading map.
bool ToolRun() {
  return Dvar_GetBoolByName("r_reflectionProbeGenerate") || Dvar_GetIntByName("g_connectpaths") == 2;
}

// Null when the client layer gave no hook or the client number is negative (-1 is passed for no
// client), so callers test the result before reading it.
client_ui_state_t *UiState(int localClientNum) {
  return uiClient.uiState && localClientNum >= 0 ? uiClient.uiState(localClientNum) : nullptr;
}

bool MenuCatcherSet(int localClientNum) {
  const client_ui_state_t *state = UiState(localClientNum);
  return state && (state->keyCatchers & KEYCATCH_UI);
}

void SetMenuCatcher(int localClientNum) {
  if (uiClient.setMenuKeyCatcher) uiClient.setMenuKeyCatcher(localClientNum);
}

// Clearing the bit; the menu-capture flag goes with it once no menu bit is left.
void ClearMenuCatcher(int localClientNum) {
  // The mask keeps the other catchers' bits and takes out the menu bit alone.
  if (uiClient.maskKeyCatchers) uiClient.maskKeyCatchers(localClientNum, ~KEYCATCH_UI);
  // The state is read after the masking: without a mask hook the bit is still set, and the menu
  // flags then stay too.
  client_ui_state_t *state = UiState(localClientNum);
  if (state && !(state->keyCatchers & KEYCATCH_UI)) state->menuFlags = 0;
}

void ReleaseAllKeys(int localClientNum) {
  if (uiClient.releaseAllKeys) uiClient.releaseAllKeys(localClientNum);
}

// The system cursor through the window layer; headless the calls are recorded.
void ShowSystemCursor(bool show) {
  // Repeated calls with the same state stop here. The starting value -1 equals neither 0 nor 1, so
  // the first call gets through whichever state it asks for.
  if (g_cursorShown == static_cast<int>(show)) return;
  g_cursorShown = show;
  if (uiClient.showCursor) uiClient.showCursor(show);
  else g_cursorLog.push_back(show ? "show" : "hide");
}

// Works whether or not the dvar exists yet, so the loading map can be named again and again: the
// first call registers the dvar, later ones set it.
void RegisterExternalString(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

// A message that is only ";" counts as no message, the same as an empty one, and opens no popup.
void OpenErrorPopupIfAny(ui_context_t *context) {
  const char *message = Dvar_GetStringByName("com_errorMessage");
  if (message && message[0] && I_stricmp(message, ";")) Menu_OpenByName(context, "error_popmenu");
}

void DrawBuildNumber(ui_context_t *context) {
  const screen_placement_t *place = UI_LocalPlacement(context);
  const dvar_t *location = Dvar_FindVar("ui_buildLocation");
  // The fallback position repeats the default of ui_buildLocation in UI_RegisterDvars; the two
  // should change together.
  const float x = location ? location->current.vector[0] : -34.0f;
  const float y = location ? location->current.vector[1] : 45.0f;
  const float scale = Dvar_GetFloatByName("ui_buildSize");
  // The font is picked by the size on screen, not by the virtual scale. With the default
  // thresholds, 0.2 at a vertical scale of 1 gives 0.2 and the small font, while at 2.25 it gives
  // 0.45 and the big font. A size between 0.25 and 0.4 keeps the normal font.
  const float s = scale * place->scaleVirtualToReal[1];
  font_t *font = uiAssets.normalFont;
  // The extra big threshold is tested before the big one, because a size that reaches it passes
  // the big test as well and would never get the larger font.
  if (s <= Dvar_GetFloatByName("ui_smallFont")) font = uiAssets.smallFont;
  else if (s >= Dvar_GetFloatByName("ui_extraBigFont")) font = uiAssets.extraBigFont;
  else if (s >= Dvar_GetFloatByName("ui_bigFont")) font = uiAssets.bigFont;
  char text[64];
  snprintf(text, sizeof(text), "1.%s.%i", BUILD_MINOR, BUILD_NUMBER);
  static const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  UI_DrawText(place, text, 64, font, x, y, 3, 0, scale, grey, 0);
  if (Dvar_GetBoolByName("pc_newversionavailable")) {
    static const float yellow[4] = {0.75f, 0.75f, 0.0f, 1.0f};
    UI_DrawText(place, UI_TranslateString("PLATFORM_NEW_VERSION_AVAILABLE"), 128, font, x - 60.0f, y, 2, 0,
                scale * 1.3f, yellow, 0);
  }
}

void DrawCursor(ui_context_t *context) {
  if (!uiAssets.cursor) return;
  const screen_placement_t *full = UI_FullPlacement();
  // The ratio takes out the difference between the two scales. With 2.25 real and 3 full the width
  // is 32 * 2.25 / 3 = 24 units; 24 units at the full scale measure 72 pixels, as much as 32 units
  // at the real scale.
  const float w = 32.0f * full->scaleVirtualToReal[0] / full->scaleVirtualToFull[0];
  const float h = 32.0f * full->scaleVirtualToReal[1] / full->scaleVirtualToFull[1];
  // Half the size is taken off so that the middle of the picture, not its corner, lies on the
  // cursor position.
  UI_DrawPic(full, context->cursorX - w * 0.5f, context->cursorY - h * 0.5f, w, h, 4, 4, nullptr, uiAssets.cursor);
}

// The menu name joined from every argument with single spaces, at most 63 characters.
void JoinedMenuName(char *name, int size) {
  // The buffer must start as an empty string because the loop only appends. A command without
  // arguments leaves the name empty.
  name[0] = 0;
  for (int i = 1; i < Cmd_Argc(); ++i) {
    if (i > 1) I_strncat(name, size, " ");
    I_strncat(name, size, Cmd_GetArg(i));
  }
}

}  // namespace

void UI_OpenMenu_f() {
  char name[64];
  JoinedMenuName(name, sizeof(name));
  Menu_OpenByName(&uiInfoArray, name);
}

void UI_CloseMenu_f() {
  char name[64];
  JoinedMenuName(name, sizeof(name));
  Menu_CloseNamed(&uiInfoArray, name);
}

void UI_SelectStringTableEntryInDvar_f() {
  if (ToolRun()) return;
  // Argument 0 is the command itself, so a count of 4 means that all three parameters were given.
  if (Cmd_Argc() < 4) {
    Com_Printf(CON_CHANNEL_SYSTEM, "usage: selectStringTableEntryInDvar <tableFileName> <columnNum> <dvarName>\n");
    return;
  }
  // The map command runs this on every map start; without fast files there is no table asset, and
  // a drop error here would end the map before it starts.
  if (!UseFastFile()) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "Trying to use a string table with fast file loading disabled.\n");
    return;
  }
  // A table no loaded zone holds would fall back to the database's default table, which the
  // project's zones do not carry: a missing default is fatal, and the map command runs this on every
  // map start (a dedicated server has no table at all).
  if (DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, Cmd_GetArg(1))) {
    Com_PrintWarning(CON_CHANNEL_SYSTEM, "selectStringTableEntryInDvar: no loaded zone holds the string table '%s'\n",
                     Cmd_GetArg(1));
    return;
  }
  string_table_t *table = nullptr;
  StringTable_GetAsset(Cmd_GetArg(1), &table);
  // The millisecond clock is the seed, so the row differs from one map start to the next. A column
  // that is not a number is read by atoi as 0.
  UI_SetDvarFromRandomTableRow(table, atoi(Cmd_GetArg(2)), Cmd_GetArg(3), Sys_Milliseconds());
  UI_ResetLoadBar();
}

namespace {
// One record for each command of UI_RegisterCommands. They are static because Cmd_AddCommand is
// given their addresses, which have to stay valid after the call.
cmd_function_s g_commandRecords[3];

// A name the server gives a script menu: letters, digits and '_' only.
bool IsPlainMenuName(const char *name) {
  if (!name || !name[0]) return false;
  // isalnum is undefined for negative values, which a plain char above 127 can be, hence the cast.
  // Path characters such as '/', '\\' and '.' fail the test.
  for (const char *c = name; *c; ++c)
    if (!isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}
// A menu list asset that a loaded zone holds; null when none does (no default stands in).
menu_list_t *LoadedMenuListAsset(const char *name) {
  // Asked before the lookup, so that a missing list gives null and never reaches the database's
  // own handling of missing assets.
  if (DB_IsXAssetDefault(ASSET_TYPE_MENULIST, name)) return nullptr;
  return DB_FindXAssetHeader(ASSET_TYPE_MENULIST, name, false, 0).menuList;
}
}  // namespace

// One step of a linear congruential generator, so the same seed and row count give the same row.
// Seed 1 gives 2745024, whose bits from 16 up are 41; with 10 rows that is row 1. The arithmetic
// is unsigned so that it may wrap for large seeds. Without rows the answer is -1, which callers
// must not use as a row.
int UI_RandomRow(int rowCount, int seed) {
  if (rowCount <= 0) return -1;
  unsigned int x = static_cast<unsigned int>(seed);
  x = x * 214013u + 2531011u;
  return static_cast<int>(((x >> 16) & 0x7fff) % static_cast<unsigned int>(rowCount));
}

void UI_SetDvarFromRandomTableRow(const string_table_t *table, int column, const char *dvarName, int seed) {
  // An empty table has no row to pick; nothing is set.
  if (!table || table->rowCount <= 0) return;
  const int row = UI_RandomRow(table->rowCount, seed);
  const char *cell = StringTable_GetColumnValueForRow(table, row, column);
  // A missing cell empties the dvar rather than leaving the value of an earlier pick.
  Dvar_SetStringByName(dvarName, cell ? cell : "");
}

const std::vector<std::string> &UI_CursorLog() { return g_cursorLog; }
void UI_ClearCursorLog() {
  g_cursorLog.clear();
  // The last shown state is forgotten along with the log, so the next ShowSystemCursor is recorded
  // even if it repeats the state from before the clearing.
  g_cursorShown = -1;
}

bool UI_IsInitialized() { return g_initialized; }
void UI_SetInitialized(bool initialized) { g_initialized = initialized; }

// Runs early in UI_Init because later steps read these dvars. ui_netGametype is not among them:
// its upper bound is the number of game types, so UI_Init registers it after loading them.
void UI_RegisterDvars() {
  Dvar_RegisterString("ui_customModeName", "", 0, "Custom game mode name");
  Dvar_RegisterString("ui_customModeEditName", "", 0,
                      "Name to give the currently edited custom game mode when editing is complete");
  Dvar_RegisterString("ui_customClassName", "", 0, "Custom Class name");
  Dvar_RegisterBool("ui_ignoreMousePos", false, 0, "Whether there are multiple text entries in the menu.");
  Dvar_RegisterInt("ui_prevTextEntryBox", -1, -1, INT_MAX, 0, "Index of the previous text entry box.");
  Dvar_RegisterBool("g_allowvote", true, DVAR_ARCHIVE, "");
  Dvar_RegisterBool("cg_brass", true, DVAR_ARCHIVE, "");
  Dvar_RegisterBool("fx_marks", true, DVAR_ARCHIVE, "");
  static const char *const kServerDvars[16] = {"server1",  "server2",  "server3",  "server4",
                                               "server5",  "server6",  "server7",  "server8",
                                               "server9",  "server10", "server11", "server12",
                                               "server13", "server14", "server15", "server16"};
  for (const char *name : kServerDvars) Dvar_RegisterString(name, "", DVAR_ARCHIVE, "Server display");
  Dvar_RegisterInt("ui_netSource", 1, 0, 3, DVAR_ARCHIVE,
                   "The network source where:\n  0:Local\n  1:Internet\n  2:Favourites\n  3:Friends");
  // The three thresholds are compared with the on-screen text size when a font is chosen. They
  // have to rise from small to extra big, or one of the fonts between them can no longer be
  // picked.
  Dvar_RegisterFloat("ui_smallFont", 0.25f, 0, 1, DVAR_ARCHIVE, "Small font scale");
  Dvar_RegisterFloat("ui_bigFont", 0.4f, 0, 1, DVAR_ARCHIVE, "Big font scale");
  Dvar_RegisterFloat("ui_extraBigFont", 0.55f, 0, 1, DVAR_ARCHIVE, "Extra big font scale");
  Dvar_RegisterInt("ui_currentMap", 0, 0, INT_MAX, DVAR_ARCHIVE, "Current map index");
  Dvar_RegisterInt("ui_mapCount", 0, 0, INT_MAX, DVAR_ARCHIVE, "Number of maps the player has");
  Dvar_RegisterInt("ui_gametype", 3, 0, INT_MAX, DVAR_ARCHIVE, "Game type");
  Dvar_RegisterInt("ui_joinGametype", 0, 0, INT_MAX, DVAR_ARCHIVE, "Game join type");
  Dvar_RegisterString("ui_netGametypeName", "", DVAR_ARCHIVE, "Displayed game type name");
  Dvar_RegisterInt("ui_dedicated", 0, 0, 2, DVAR_ARCHIVE, "True if this is a dedicated server");
  Dvar_RegisterInt("ui_currentNetMap", 0, 0, INT_MAX, DVAR_ARCHIVE, "Currently running map");
  Dvar_RegisterBool("ui_browserShowFull", true, DVAR_ARCHIVE, "Show full servers");
  Dvar_RegisterBool("ui_browserShowEmpty", true, DVAR_ARCHIVE, "Show empty servers");
  Dvar_RegisterInt("ui_browserShowPassword", -1, -1, 1, DVAR_ARCHIVE, "Show servers that are password protected");
  Dvar_RegisterBool("ui_browserShowPure", false, DVAR_ARCHIVE, "Show pure servers only");
  Dvar_RegisterInt("ui_browserMod", -1, -1, 1, DVAR_ARCHIVE, "UI Mod value");
  Dvar_RegisterBool("ui_browserShowDedicated", false, DVAR_ARCHIVE, "Show dedicated servers only");
  Dvar_RegisterInt("ui_browserFriendlyfire", -1, INT_MIN, INT_MAX, DVAR_ARCHIVE, "Friendly fire is active");
  Dvar_RegisterInt("ui_browserKillcam", -1, INT_MIN, INT_MAX, DVAR_ARCHIVE, "Kill cam is active");
  Dvar_RegisterInt("ui_browserHardcore", -1, INT_MIN, INT_MAX, DVAR_ARCHIVE, "Hardcore mode");
  Dvar_RegisterInt("ui_serverStatusTimeOut", 7000, 0, INT_MAX, DVAR_ARCHIVE,
                   "Time in milliseconds before a server status request times out");
  Dvar_RegisterInt("ui_playerProfileCount", 0, INT_MIN, INT_MAX, DVAR_ROM, "Number of player profiles");
  Dvar_RegisterString("ui_playerProfileSelected", "", DVAR_ROM, "Selected player profile name");
  Dvar_RegisterString("ui_playerProfileNameNew", "", 0, "New player profile name");
  Dvar_RegisterVec2("ui_buildLocation", -34.0f, 45.0f, -10000.0f, 10000.0f, 0, "Where to draw the build number");
  Dvar_RegisterFloat("ui_buildSize", 0.2f, 0, 1, 0, "Font size to use for the build number");
  Dvar_RegisterBool("ui_showList", false, DVAR_CHEAT, "Show onscreen list of currently visible menus");
  Dvar_RegisterString("ui_showMenuOnly", "", 0, "If set, only menus using this name will draw.");
  Dvar_RegisterString("ui_friendNameNew", "", 0, "New friend name");
  Dvar_RegisterInt("ui_friendSelectedInd", 0, INT_MIN, INT_MAX, DVAR_ROM, "Currently selected friend index");
  Dvar_RegisterInt("ui_friendPendingSelectedInd", 0, INT_MIN, INT_MAX, DVAR_ROM,
                   "Currently selected pending friend index");
  Dvar_RegisterInt("ui_inviteSelectedInd", 0, INT_MIN, INT_MAX, DVAR_ROM, "Currently selected invite index");
  Dvar_RegisterBool("ui_showEndOfGame", false, 0, "Currently showing the end of game menu.");
  Dvar_RegisterBool("ui_inviteScreen", false, 0,
                    "Distinguishs between invite friend and manage friends screens in the UI.");
  Dvar_RegisterBool("ui_sponsor_logo1_vki", true, DVAR_ROM, "");
  Dvar_RegisterBool("ui_sponsor_logo2_vki", true, DVAR_ROM, "");
  Dvar_RegisterBool("ui_sponsor_logo_zarurovez", true, DVAR_ROM, "");
  Dvar_RegisterFloat("ui_borderLowLightScale", 0.6f, 0, 1, 0,
                     "Scales the border color for the lowlight color on certain UI borders");
  Dvar_RegisterBool("ui_cinematicsTimestamp", false, 0, "Shows cinematics timestamp on subtitle UI elements.");
  Dvar_RegisterVec4("ui_connectScreenTextGlowColor", 0, 0, 0, 1, 0,
                    "Glow color applied to the mode and map name strings on the connect screen.");
  Dvar_RegisterBool("ui_drawCrosshair", true, DVAR_ARCHIVE, "Whether to draw crosshairs.");
  Dvar_RegisterBool("ui_hud_hardcore", false, DVAR_CHEAT, "Whether the HUD should be suppressed for hardcore mode");
  Dvar_RegisterBool("ui_radar_allies", false, DVAR_CHEAT, "Whether the UI should show radar to allies");
  Dvar_RegisterBool("ui_radar_axis", false, DVAR_CHEAT, "Whether the UI should show radar to axis");
  Dvar_RegisterBool("ui_radar_client", false, DVAR_CHEAT, "Whether the UI should show radar to this client");
  Dvar_RegisterBool("ui_allow_classchange", false, DVAR_CHEAT, "Whether the UI should allow changing class");
  Dvar_RegisterBool("ui_allow_teamchange", true, 0, "Whether the UI should allow changing team");
  Dvar_RegisterString("ui_onCloseArgs", "", DVAR_ROM, "Passes on close arguments to a menu.");
  Dvar_RegisterString("ui_currentSquad", "", 0,
                      "Name of the untranslated string containing the name of the player's current squad.");
  Dvar_RegisterBool("ui_invitedToSquad", false, 0, "Whether the player has received an invitation from a squad.");
  Dvar_RegisterBool("ui_ethernetLinkActive", true, 0, "true if a network connection is available(and active)");
  Dvar_RegisterBool("clearPerkNewHack", true, 0, "Only when a perk is new allow the new allow new flag to be cleared");
}

void UI_RegisterAssets() {
  uiAssets.whiteMaterial = UI_RegisterMaterial("white", 3);
  uiAssets.scrollBar = UI_RegisterMaterial("ui_scrollbar", 3);
  uiAssets.scrollBarArrowDown = UI_RegisterMaterial("ui_scrollbar_arrow_dwn_a", 3);
  uiAssets.scrollBarArrowUp = UI_RegisterMaterial("ui_scrollbar_arrow_up_a", 3);
  uiAssets.scrollBarArrowLeft = UI_RegisterMaterial("ui_scrollbar_arrow_left", 3);
  uiAssets.scrollBarArrowRight = UI_RegisterMaterial("ui_scrollbar_arrow_right", 3);
  uiAssets.scrollBarThumb = UI_RegisterMaterial("ui_scrollbar_thumb", 3);
  uiAssets.sliderBar = UI_RegisterMaterial("ui_slider2", 3);
  uiAssets.sliderThumb = UI_RegisterMaterial("ui_sliderbutt_1", 3);
  uiAssets.cursor = UI_RegisterMaterial("ui_cursor", 0);
  // The materials above need no font service, so they are registered either way. Without the
  // service the font pointers keep the values they had.
  if (!uiMenuServices.registerFont) return;
  uiAssets.bigFont = uiMenuServices.registerFont("fonts/bigfont", 3);
  // Both names share one font; no separate file is loaded for the fixed one.
  uiAssets.fixedBigFont = uiAssets.bigFont;
  uiAssets.smallFont = uiMenuServices.registerFont("fonts/smallfont", 3);
  uiAssets.consoleFont = uiMenuServices.registerFont("fonts/consolefont", 3);
  uiAssets.boldFont = uiMenuServices.registerFont("fonts/boldfont", 3);
  uiAssets.normalFont = uiMenuServices.registerFont("fonts/normalfont", 3);
  uiAssets.extraBigFont = uiMenuServices.registerFont("fonts/extrabigfont", 3);
  uiAssets.objectiveFont = uiMenuServices.registerFont("fonts/objectivefont", 3);
}

// The order matters: the dvars come before the code that reads them, the game types before the
// dvar bounded by their count, and the menus before the loop that closes them. The owner-draw
// hooks and menu handlers are installed at the end. The UI already reports itself as initialized
// from the dvar step on, while the menus are still to be loaded.
void UI_Init(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  context->localClientNum = localClientNum;
  if (uiCGame.clearMenusLoaded) uiCGame.clearMenusLoaded(localClientNum);
  if (UseFastFile()) UI_ResetLoadBar();
  else SND_LoadSoundAliases("menu", 0);
  UI_RegisterDvars();
  g_initialized = true;
  // A new start begins with no menus and an empty open stack; otherwise the lists added below
  // would join those of an earlier start.
  context->menuCount = 0;
  context->openMenuCount = 0;
  Menu_SetupKeywordHash();
  Item_SetupKeywordHash();

  // These values stand when the client layer has no view size to give, so the aspect and the
  // offset are computed from a 4:3 screen.
  int width = 640, height = 480;
  if (uiClient.viewSize) uiClient.viewSize(&width, &height);
  context->screenWidth = width;
  context->screenHeight = height;
  // A view of zero height gets aspect 0 instead of a division by zero.
  context->screenAspect = height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 0.0f;
  context->xOffset = UI_WidescreenOffset(width, height);

  // With fast files only a loaded zone gives the game-type list, as it gives the menu lists: without
  // one the start goes on with empty tables (no menus are drawn then either).
  if (UseFastFile() && DB_IsXAssetDefault(ASSET_TYPE_RAWFILE, "maps/mp/gametypes/_gametypes.txt"))
    Com_PrintWarning(CON_CHANNEL_UI, "No loaded zone holds maps/mp/gametypes/_gametypes.txt: no game types\n");
  else UI_LoadGameTypes();
  // The bound is the last valid index: 6 game types allow 0 to 5. With no game types it is 0, not
  // -1, so that the range still holds the default.
  Dvar_RegisterInt("ui_netGametype", 0, 0, uiArenas.gameTypeCount > 0 ? uiArenas.gameTypeCount - 1 : 0, DVAR_ARCHIVE,
                   "Game type");
  UI_LoadArenas();

  if (UseFastFile()) {
    UI_AddMenuList(context, LoadedMenuListAsset("ui_mp/code.txt"));
    UI_AddMenuList(context, LoadedMenuListAsset("ui_mp/patch_menus_mp.txt"));
  }
  // While a map is loading with fast files, only the two lists above are added. Without fast files
  // the text menus are loaded even then, since no zone brings any.
  if (!ToolRun() && !(g_loadingMap[0] && UseFastFile())) {
    // With fast files only a loaded zone gives the lists (no zone: no menus, nothing is drawn).
    for (const char *list : {"ui_mp/menus.txt", "ui_mp/patch_menus.txt"})
      UI_AddMenuList(context, UseFastFile() ? LoadedMenuListAsset(list) : UI_LoadMenus(list, 3));
  }
  if (g_loadingMap[0] && !UseFastFile()) {
    char aliases[96];
    // The map name has at most 63 characters, and the folder and extension add 12, so the path
    // always fits the buffer.
    snprintf(aliases, sizeof(aliases), "maps/mp/%s.csv", g_loadingMap);
    UI_LoadMaterialAliases(aliases);
  }
  UI_RegisterAssets();
  // Goes over every loaded menu, not just the open stack, so that the start leaves none of them
  // showing.
  for (int i = 0; i < context->menuCount; ++i) Menu_Close(context, context->menus[i]);

  // The returned materials are not kept; the loop is there to have the icons registered at
  // start-up.
  for (const char *icon : {"server_hardware_unknown", "server_hardware_linux_dedicated", "server_hardware_win_dedicated",
                           "server_hardware_mac_dedicated", "server_hardware_win_listen", "server_hardware_mac_listen"})
    UI_RegisterMaterial(icon, 3);
  // The list is sorted only when the key really changes; a later start that finds the key already
  // set leaves the order alone.
  if (uiServerList.sortKey != 10) {
    uiServerList.sortKey = 10;
    UI_ServerList_Sort();
  }

  // The dvar may have been created elsewhere with another type, so anything but a float is read
  // through its text. A pitch of -0.022 is inverted, 0.022 is not, and a missing dvar counts as
  // not inverted.
  const dvar_t *pitch = Dvar_FindVar("m_pitch");
  bool inverted = false;
  if (pitch) inverted = pitch->type == DVAR_TYPE_FLOAT ? pitch->current.value < 0 : atof(Dvar_DisplayableValue(pitch)) < 0;
  if (Dvar_FindVar("ui_mousePitch")) Dvar_SetBoolByName("ui_mousePitch", inverted);
  else Dvar_RegisterString("ui_mousePitch", inverted ? "1" : "0", DVAR_EXTERNAL, "External Dvar");
  {
    // The index is checked although the dvar has a range: with no game types loaded the value 0 is
    // allowed but names no entry, and the name is then left empty.
    const int type = Dvar_GetIntByName("ui_netGametype");
    Dvar_SetStringByName("ui_netGametypeName",
                         type >= 0 && type < uiArenas.gameTypeCount ? uiArenas.gameTypes[type].name : "");
  }

  Dvar_RegisterBool("ui_multiplayer", true, DVAR_ROM, "True if the game is multiplayer");
  Dvar_RegisterInt("uiscript_debug", 0, 0, 2, 0, "spam debug info for the ui script");

  // The painter and the width hook are set together because the menus place a text by the width
  // they are told; both take their texts from the same owner-draw numbers.
  uiOwnerDraw.paint = UI_OwnerDraw_Paint;
  uiOwnerDraw.textWidth = UI_OwnerDraw_TextWidthForItem;
  UI_InstallMenuHandlers();
}

void UI_Shutdown() {
  // UI_Init loads the menu aliases only without fast files, so there may be nothing to unload.
  if (SND_AliasKindLoaded(0)) SND_UnloadSoundAliases(0);
  g_initialized = false;
}

void UI_RegisterCommands() {
  Cmd_AddCommand("openmenu", UI_OpenMenu_f, &g_commandRecords[0]);
  Cmd_AddCommand("closemenu", UI_CloseMenu_f, &g_commandRecords[1]);
  Cmd_AddCommand("selectStringTableEntryInDvar", UI_SelectStringTableEntryInDvar_f, &g_commandRecords[2]);
}

// The difference to a 4:3 picture, split evenly over both sides. At 1280 by 720 the 4:3 part is
// 960 wide, which leaves (1280 - 960) / 2 = 160. Screens of 4:3 or narrower get 0. The comparison
// multiplies crosswise in 64 bits, so it neither rounds nor overflows for large sizes.
float UI_WidescreenOffset(int width, int height) {
  if (static_cast<int64_t>(width) * 480 > static_cast<int64_t>(height) * 640)
    return (static_cast<float>(width) - static_cast<float>(height) * 4.0f / 3.0f) * 0.5f;
  return 0.0f;
}

void UI_UpdateFrameTime(int realTime) {
  ui_context_t *context = &uiInfoArray;
  // The client's clock runs round the int range: the frame lasts its few milliseconds across it.
  context->frameTime = ClockSince(realTime, g_previousRealTime);
  g_previousRealTime = realTime;
  context->realTime = realTime;
  g_frameTimes[g_frameCount % FRAME_RING] = context->frameTime;
  ++g_frameCount;
  // The read-out waits for the fifth frame. The first frame is timed against a start value of 0
  // and says nothing about speed; the fifth one overwrites it in the ring.
  if (g_frameCount > FRAME_RING) {
    int64_t total = 0;  // a frame after a long stall may last most of the int range
    for (int t : g_frameTimes) total += t;
    // Four frames within the same millisecond add up to zero; 1 avoids the division by zero and
    // gives 4000.
    if (total == 0) total = 1;
    // 4000 is four frames times 1000 milliseconds: four frames of 16 ms total 64 and give 62.5.
    context->fps = 4000.0f / static_cast<float>(total);
  }
}

// Draws in layers: the menus first, then the build number, then the cursor, so that the later ones
// lie on top. The server list and status requests are pumped from here as well, so they move on
// only while frames are drawn and menus are loaded.
void UI_Refresh(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  if (context->menuCount > 0) {
    UI_RunCaptures(context);
    Menu_PaintAll(context);
    UI_ServerList_Pump(context->realTime);
    UI_ServerStatus_Pump(false, context->realTime);
    // A negative client number still needs a state for the build number, so client 0 is asked
    // instead.
    const client_ui_state_t *state = UiState(localClientNum < 0 ? 0 : localClientNum);
    // The build number shows only outside a connection: with connection state 0, or when there is
    // no client state at all.
    if (!state || state->connectionState == 0) DrawBuildNumber(context);
    if (context->isCursorVisible && !UI_IsMouseInputBypassed()) DrawCursor(context);
  }
  // Checked after the painting and also when no menus are loaded. If nothing is focused any more
  // but the menu still catches the keys, the catcher is cleared, or the keys would keep going to a
  // menu that is not there.
  if (!Menu_GetFocused(context) && localClientNum != -1 && MenuCatcherSet(localClientNum))
    ClearMenuCatcher(localClientNum);
}

void UI_MouseMove(int localClientNum, int x, int y) {
  ui_context_t *context = &uiInfoArray;
  const screen_placement_t *full = UI_FullPlacement();
  // Turns window pixels into the 640 by 480 virtual screen: pixel 960 at a scale of 3 is 320, the
  // middle.
  context->cursorX = static_cast<float>(x) / full->scaleVirtualToReal[0];
  context->cursorY = static_cast<float>(y) / full->scaleVirtualToReal[1];
  // The edges count as inside, so 0 and 640 still show the menu cursor.
  context->isCursorVisible = context->cursorX >= 0 && context->cursorX <= 640 && context->cursorY >= 0 &&
                             context->cursorY <= 480;
  // Exactly one of the two cursors is wanted: the system's returns as soon as the position leaves
  // the virtual screen.
  ShowSystemCursor(!context->isCursorVisible);
  (void)localClientNum;
  if (context->isCursorVisible && context->menuCount > 0) UI_HandleMouseMove(context);
}

// Works in two parts: the focused menu gets the key, then the focus is asked for again, because
// handling the key may have closed the last menu. Only in that second part are the catcher
// cleared, the keys released and the game unpaused.
void UI_HandleKey(int localClientNum, int key, int down) {
  ui_context_t *context = &uiInfoArray;
  if (context->menuCount <= 0) return;
  if (menu_def_t *menu = Menu_GetFocused(context)) {
    if (UI_IsMouseInputBypassed()) g_keepKeys = true;
    // Escape closes everything only on the press, only when no full-screen menu is open, and only
    // when the focused menu has no escape script of its own; such a script decides for itself what
    // to do.
    if ((key == K_BUTTON_B || key == K_ESCAPE) && down && !Menu_AnyFullScreenOpen(context) && !menu->onESC)
      for (int i = 0; i < context->menuCount; ++i) Menu_Close(context, context->menus[i]);
    if (context->localClientNum != -1 && MenuCatcherSet(localClientNum)) Menu_HandleKey(context, menu, key, down != 0);
  }
  if (!Menu_GetFocused(context) && context->localClientNum != -1 && MenuCatcherSet(localClientNum)) {
    if (localClientNum != -1) ClearMenuCatcher(localClientNum);
    // Skipped once after a key that came while mouse input was bypassed, so keys held through such
    // a menu stay down when it closes.
    if (!g_keepKeys) ReleaseAllKeys(localClientNum);
    Dvar_SetIntByName("cl_paused", 0);
    g_keepKeys = false;
  }
}

bool UI_MenuAcceptsKey(int key) {
  // While a field is being edited every key is accepted, even one above 256, because it may be
  // text or an editing key.
  if (UI_IsEditingField()) return true;
  if (key > 256) return false;
  // Otherwise only keys with a script in the focused menu's own list are accepted; with no focused
  // menu there are none.
  const menu_def_t *menu = Menu_GetFocused(&uiInfoArray);
  if (!menu) return false;
  for (const exec_key_t *k = menu->execKeys; k; k = k->next)
    if (k->key == key) return true;
  return false;
}

bool UI_IsMouseInputBypassed() {
  if (const dvar_t *bypass = Dvar_FindVar("cl_bypassMouseInput")) {
    // The dvar may be a bool or, if created from text, another type; then its displayed value is
    // read as a number and anything but 0 means bypassed.
    if (bypass->type == DVAR_TYPE_BOOL ? bypass->current.enabled : atoi(Dvar_DisplayableValue(bypass)) != 0)
      return true;
  }
  // Screen 10 is the one UI_OpenMenuById opens as the scoreboard.
  return UI_GetActiveScreen() == 10;
}

// Returns 1 when the number is a known screen, whether or not its menu could be opened, and 0 for
// an unknown number or when no menus are loaded.
int UI_OpenMenuById(int localClientNum, int menu) {
  ui_context_t *context = &uiInfoArray;
  if (context->menuCount <= 0) return 0;
  // Recorded before the switch, so an unknown number also becomes the active screen.
  // UI_IsMouseInputBypassed reads it from there.
  UI_SetActiveScreen(menu);
  switch (menu) {
    case 0:
      if (localClientNum != -1) ClearMenuCatcher(localClientNum);
      Dvar_SetIntByName("cl_paused", 0);
      Menu_CloseAll(context);
      return 1;
    // Unlike most of the other screens, this one does not close the open menus first; "main" is
    // opened along with whatever is there.
    case 1:
      SetMenuCatcher(localClientNum);
      Menu_OpenByName(context, "main");
      OpenErrorPopupIfAny(context);
      if (uiSound.setMasterFade) uiSound.setMasterFade(1.0f, 4.0f);
      return 1;
    case 2: {
      SetMenuCatcher(localClientNum);
      Menu_CloseAll(context);
      const char *name = uiClient.inGameMenuName ? uiClient.inGameMenuName(localClientNum) : nullptr;
      // "main" stands in when there is no hook, when the hook names no menu, and when the named
      // menu cannot be opened, so the player is not left with the catcher set and no menu.
      if (!name || !Menu_OpenByName(context, name)) Menu_OpenByName(context, "main");
      return 1;
    }
    case 5:
      ReleaseAllKeys(localClientNum);
      Dvar_GetStringByName("com_errorMessage");
      SetMenuCatcher(localClientNum);
      Menu_CloseAll(context);
      Menu_OpenByName(context, "pregame_loaderror_mp");
      return 1;
    case 7: {
      // The cursor goes to the last unit of the bottom right corner, which still counts as inside
      // the virtual screen.
      context->cursorX = 639;
      context->cursorY = 479;
      const screen_placement_t *full = UI_FullPlacement();
      // Adding 0.5 before the cut rounds to the nearest pixel: 479 at a scale of 2.25 is 1077.75
      // and becomes 1078. The real cursor has to follow, or the next mouse move would put the
      // virtual one back.
      const int x = static_cast<int>(context->cursorX * full->scaleVirtualToReal[0] + 0.5f);
      const int y = static_cast<int>(context->cursorY * full->scaleVirtualToReal[1] + 0.5f);
      if (uiClient.setCursorPos) uiClient.setCursorPos(x, y);
      else g_cursorLog.push_back("warp " + std::to_string(x) + " " + std::to_string(y));
      SetMenuCatcher(localClientNum);
      // Marks the menu capture of this screen. ClearMenuCatcher resets it once the menu bit is
      // gone.
      if (client_ui_state_t *state = UiState(localClientNum)) state->menuFlags = 1;
      Menu_CloseAll(context);
      Menu_OpenByName(context, "quickmessage");
      return 1;
    }
    // Opens its menu without setting the key catcher or closing the others.
    case 8:
      Menu_OpenByName(context, "autoupdate");
      return 1;
    case 10:
    case 11:
      SetMenuCatcher(localClientNum);
      Menu_CloseAll(context);
      Menu_OpenByName(context, menu == 10 ? "scoreboard" : "endofgame");
      OpenErrorPopupIfAny(context);
      return 1;
    default:
      return 0;
  }
}

// Null names count as empty, which clears the loading map. The name is stored first, since the
// zone lookup, the dvar and the alias path below all read the stored copy, cut to 63 characters.
void UI_SetLoadingMap(const char *mapName, const char *gameTypeName) {
  I_strncpyz(g_loadingMap, mapName ? mapName : "", sizeof(g_loadingMap));
  I_strncpyz(g_loadingGameType, gameTypeName ? gameTypeName : "", sizeof(g_loadingGameType));
  g_mapHasZone = false;
  if (g_loadingMap[0] && !ToolRun()) {
    char load[80];
    snprintf(load, sizeof(load), "%s_load", g_loadingMap);
    // Either zone is enough: the one named after the map or the one with "_load" added. The result
    // decides whether UI_DrawConnectScreenBackground looks for the connect menu.
    g_mapHasZone = DB_FastFileExists(g_loadingMap, 0) || DB_FastFileExists(load, 2);
  }
  RegisterExternalString("ui_mapname", g_loadingMap);
  if (!UseFastFile() && g_loadingMap[0]) {
    char aliases[96];
    snprintf(aliases, sizeof(aliases), "maps/mp/%s.csv", g_loadingMap);
    UI_LoadMaterialAliases(aliases);
  }
}

const char *UI_GetLoadingMap() { return g_loadingMap; }
const char *UI_GetLoadingGameType() { return g_loadingGameType; }
bool UI_LoadingMapHasZone() { return g_mapHasZone; }

// Paints the "connect" menu when the map has a zone and the menu is loaded; in all other cases it
// fills the whole screen with black, so the connect screen always has a background.
void UI_DrawConnectScreenBackground(int localClientNum) {
  ui_context_t *context = &uiInfoArray;
  menu_def_t *menu = nullptr;
  if (g_mapHasZone) menu = Menu_FindByName(context, "connect");
  if (menu) {
    bool open = false;
    // The open stack is searched from the top so that the menu is opened only when it is not on it
    // yet; this runs for each painting, and opening it every time would stack it again.
    for (int i = context->openMenuCount - 1; i >= 0 && !open; --i) open = context->menuStack[i] == menu;
    if (!open) Menu_Open(context, menu);
    context->blurRadiusOut = 0;
    // The whole flag word is replaced, not added to, so the menu is visible whatever state it was
    // in, and its other flags, focus among them, are dropped.
    menu->window.dynamicFlags[0] = WINDOW_VISIBLE | WINDOW_POPUP_VISIBLE;
    Menu_Paint(context, menu);
    return;
  }
  (void)localClientNum;
  static const float black[4] = {0, 0, 0, 1};
  UI_DrawPic(UI_FullPlacement(), 0, 0, 640, 480, 0, 0, black, uiAssets.whiteMaterial);
}

menu_list_t *UI_LoadScriptMenu(const char *menuName, int imageTrack) {
  // The server names these menus: only plain names, so a name cannot climb out of the folder.
  if (!IsPlainMenuName(menuName)) {
    Com_Printf(CON_CHANNEL_UI, "Refusing the script menu name \"%s\": only letters, digits and '_' are allowed.\n",
               menuName ? menuName : "");
    return nullptr;
  }
  char path[256];
  // snprintf returns the length the full path needs, so 256 or more means it was cut. A cut path
  // would name another file and is refused. Folder and extension take 23 characters, which leaves
  // 232 for the name.
  if (snprintf(path, sizeof(path), "ui_mp/scriptmenus/%s.menu", menuName) >= static_cast<int>(sizeof(path))) {
    Com_Printf(CON_CHANNEL_UI, "Refusing the script menu \"%s\": its path is longer than 255 characters.\n",
               menuName);
    return nullptr;
  }
  return UseFastFile() ? UI_LoadMenuListAsset(path) : UI_LoadMenu(path, imageTrack);
}

// ---- Owner draws ------------------------------------------------------------------------------------
namespace {
// Used by both the painter and the width function, so the measured prompt is the one drawn, also
// while a key is awaited.
const char *KeyBindingPrompt() { return UI_TranslateString(UI_IsWaitingForKey() ? "EXE_KEYWAIT" : "EXE_KEYCHANGE"); }
}  // namespace

// A running game gets the owner draw first, whatever its number. Then the UI handles its own
// range, 205 to 283, by asking one source after another: profiles, the key prompt, the level shot,
// arenas, browser. The first that answers ends the search.
void UI_OwnerDraw_Paint(int localClientNum, float x, float y, float w, float h, int horzAlign, int vertAlign,
                        float textAlignX, float textAlignY, int ownerDraw, font_t *font, float scale,
                        const float *color, material_t *material, int textStyle, int textAlign,
                        const rect_def_t *parentRect) {
  if (uiCGame.isRunning && uiCGame.isRunning(localClientNum) && uiCGame.ownerDraw) {
    // The game's hook gets a copy, so nothing it writes there can change the colour used for the
    // UI's own drawing below.
    float copy[4] = {color[0], color[1], color[2], color[3]};
    uiCGame.ownerDraw(localClientNum, x, y, w, h, horzAlign, vertAlign, textAlignX, textAlignY, ownerDraw, font,
                      scale, copy, material, textStyle, textAlign, parentRect);
  }
  if (ownerDraw < 205 || ownerDraw > 283) return;
  // Added only after the game's hook, which takes the text offsets as separate arguments; adding
  // them earlier would count them twice there.
  x += textAlignX;
  y += textAlignY;
  if (UI_ProfileOwnerDraw(localClientNum, x, y, w, h, horzAlign, vertAlign, ownerDraw, font, scale, color, textStyle))
    return;
  const screen_placement_t *place = UI_LocalPlacement(&uiInfoArray);
  if (ownerDraw == 250) {
    UI_DrawText(place, KeyBindingPrompt(), 0, font, x, y, horzAlign, vertAlign, scale, color, textStyle);
    return;
  }
  if (ownerDraw == 254) {
    UI_DrawPic(place, x, y, w, h, horzAlign, vertAlign, color,
               UI_GetMapLevelShot(Dvar_FindVar("ui_currentNetMap") ? Dvar_GetIntByName("ui_currentNetMap") : 0));
    return;
  }
  bool pulse = false;
  const char *text = UI_ArenaOwnerDrawText(ownerDraw);
  // Only the browser can ask for pulsing, so a text from the arenas is drawn in the plain colour.
  // When neither has a text, nothing is drawn.
  if (!text) text = UI_BrowserOwnerDrawText(ownerDraw, uiInfoArray.realTime, &pulse);
  if (!text) return;
  float shown[4] = {color[0], color[1], color[2], color[3]};
  if (pulse) UI_PulseColor(color, uiInfoArray.realTime, shown);
  // This text goes beside the item, two units past its right edge, so the alignment inside the
  // rectangle does not apply.
  if (ownerDraw == 273) {
    UI_DrawText(place, text, 0, font, x + w + 2, y, horzAlign, vertAlign, scale, shown, textStyle);
    return;
  }
  // The text sits in the item rectangle by the item's horizontal alignment.
  const int horz = textAlign & 3;
  float textX = x;
  // The low two bits give the alignment: 1 centres, 2 sets the text to the right, the others keep
  // it at the left. For an item 100 wide and a text of 40 the free space is 60, so the text moves
  // by 30 or 60. A text wider than the item makes it negative and sticks out on the left.
  if (horz == 1 || horz == 2) {
    const float free = w - static_cast<float>(UI_TextWidth(text, 0, font, scale));
    textX += horz == 1 ? free / 2 : free;
  }
  UI_DrawText(place, text, 0, font, textX, y, horzAlign, vertAlign, scale, shown, textStyle);
  (void)h;
}

// Measures without drawing. The arenas are asked before the browser, in the same order as in the
// painter. Numbers without a text have width 0.
int UI_OwnerDraw_TextWidth(int ownerDraw, font_t *font, float scale) {
  if (ownerDraw == 250) return UI_TextWidth(KeyBindingPrompt(), 0, font, scale);
  char text[1024];
  if (UI_ArenaOwnerDrawWidthText(ownerDraw, text, sizeof(text)) || UI_BrowserOwnerDrawWidthText(ownerDraw, text, sizeof(text)))
    return UI_TextWidth(text, 0, font, scale);
  return 0;
}

float UI_OwnerDraw_TextWidthForItem(int, int ownerDraw, font_t *font, float scale) {
  return static_cast<float>(UI_OwnerDraw_TextWidth(ownerDraw, font, scale));
}

// The first switch lets through only the owner draws that react to keys. The result tells whether
// a setting changed, so 0 also covers keys and numbers that mean nothing here.
int UI_OwnerDraw_HandleKey(int ownerDraw, int key) {
  switch (ownerDraw) {
    case 205:
    case 220:
    case 222:
    case 245:
    case 253:
      break;
    default:
      return 0;
  }
  const bool forward = key == 200 || key == 13 || key == 191;
  const bool back = key == 201;
  // Other keys stop here, so they cannot reach the cycling functions, which are given the key
  // itself to tell forward from back.
  if (!forward && !back) return 0;
  switch (ownerDraw) {
    case 205:
      return UI_CycleGameType(key) ? 1 : 0;
    case 245:
      return UI_CycleNetGameType(key) ? 1 : 0;
    case 253:
      return UI_CycleJoinGameType(key) ? 1 : 0;
    default:
      // 220 and 222 answer 0 even when they act.
      UI_BrowserOwnerDrawKey(ownerDraw, key, uiInfoArray.realTime);
      return 0;
  }
}
