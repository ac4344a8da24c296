// The game's menu script commands: starting a server, votes, the server browser and favourites,
// profiles and friends, mods, language, leaving and quitting, and menus opened or closed on a dvar.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"
#include "ui/ui_feeders.h"
#include "ui/ui_gamescript.h"
#include "ui/ui_local.h"
#include "ui/ui_profiles.h"
#include "universal/universal_public.h"

namespace {

// Runs the commands that menu scripts call by name. UI_RunGameScript reads one word from the
// script, finds it in kGameScripts and hands the handler the cursor just past that word, so a
// handler with arguments reads them itself. The handlers keep no state of their own: they work on
// dvars, the selected rows in uiFeederLists, the server list and the menu context uiInfoArray.
// Commands for the engine are queued as text through Send, apart from quit, which is executed
// directly. UI_PopMapRotation and UI_UpdateLanguageChanged are also open to callers outside.
constexpr int WORD_MAX = 1024;
// Values that UI_ServerList_Source is compared with; the favourites value also goes to
// removeSaved, so both uses must agree.
constexpr int AS_FAVORITES = 2, AS_FRIENDS = 3;

// The three readers look the dvar up first, so a dvar that was not registered yet reads as 0,
// false or "" and callers need no check of their own.
int IntDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : 0; }
bool BoolDvar(const char *name) { return Dvar_FindVar(name) && Dvar_GetBoolByName(name); }
const char *StringDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetStringByName(name) : ""; }
bool UseFastFiles() { return Dvar_FindVar("useFastFile") && Dvar_GetBoolByName("useFastFile"); }

// Creates the dvar when it is missing, so the value is kept even if nothing registered the name
// before. SetIfExists is for dvars that belong to another module and must not be created from
// here.
void SetExternalString(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}
void SetIfExists(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetFromStringByName(name, value);
}
// Sixteen bytes hold any 32-bit int: the longest, -2147483648, takes 11 characters and the
// terminator.
void SetInt(const char *name, int value) {
  char text[16];
  snprintf(text, sizeof(text), "%i", value);
  SetExternalString(name, text);
}

// The selected game type and map, or null when their indices are not in the tables.
const char *SelectedGameTypeName() {
  // The index is a dvar that scripts can set to anything, so it is checked against the table on
  // each call. With 5 game types, 0 to 4 give a name, while -1 and 5 give null.
  const int type = IntDvar("ui_netGametype");
  return type >= 0 && type < uiArenas.gameTypeCount ? uiArenas.gameTypes[type].name : nullptr;
}
const char *SelectedMapName() {
  const int map = IntDvar("ui_currentNetMap");
  return map >= 0 && map < uiArenas.mapCount ? uiArenas.maps[map].mapLoadName : nullptr;
}
// Names that enter the command buffer: letters, digits and '_' only.
bool PlainForCommand(const char *what, const char *name) {
  // A null name is refused like a bad one and printed as ''. Callers give up on false, so nothing
  // of the command is sent.
  if (name && UI_IsPlainMapName(name)) return true;
  Com_Printf(CON_CHANNEL_UI, "Skipping %s '%s': not a plain name\n", what, name ? name : "");
  return false;
}

// The selected player's client number, or -1.
int SelectedPlayerClient() {
  // The row can outlive the player list it was chosen from, so it is checked against the list's
  // present size.
  const int row = uiFeederLists.selectedPlayer;
  if (row < 0 || row >= static_cast<int>(uiFeederLists.playerClients.size())) return -1;
  return uiFeederLists.playerClients[static_cast<size_t>(row)];
}

// The uiClient hooks are optional. A missing hook or a negative client gives null, and callers
// must test for it.
client_ui_state_t *UiState(int localClientNum) {
  return uiClient.uiState && localClientNum >= 0 ? uiClient.uiState(localClientNum) : nullptr;
}
void SetMenuCatcher(int localClientNum) {
  if (uiClient.setMenuKeyCatcher && localClientNum >= 0) uiClient.setMenuKeyCatcher(localClientNum);
}
// Takes only the menu's bit away and leaves the other key catchers as they are. The state is read
// again afterwards: menuFlags is cleared only once the bit is really gone, so with no
// maskKeyCatchers hook a menu that still catches keys keeps its flags.
void ClearMenuCatcher(int localClientNum) {
  if (localClientNum < 0) return;
  if (uiClient.maskKeyCatchers) uiClient.maskKeyCatchers(localClientNum, ~KEYCATCH_UI);
  client_ui_state_t *state = UiState(localClientNum);
  if (state && !(state->keyCatchers & KEYCATCH_UI)) state->menuFlags = 0;
}
// Goes through every menu the context knows, not just the open stack, so a menu shown outside the
// stack is closed too.
void CloseAllMenus() {
  ui_context_t *context = &uiInfoArray;
  for (int i = 0; i < context->menuCount; ++i) Menu_Close(context, context->menus[i]);
}

// The text is queued as it stands, so each caller must end its command with a line break;
// otherwise the next text queued would run on in the same command.
void Send(int localClientNum, const char *text) { Cbuf_AddText(localClientNum, text); }

int RealTime() { return uiInfoArray.realTime; }

// One table entry. The cursor given to run stands just after the command's name, and word is that
// name as the script spelled it. A handler that takes arguments must move the cursor past them, or
// the script would go on at an argument as if it were a command.
struct game_script_t {
  const char *name;
  void (*run)(int localClientNum, const char **cursor, const char *word);
};

// The profiles' and friends' commands read their own arguments (the sort's column).
void Profile(int localClientNum, const char **cursor, const char *word) {
  UI_RunProfileScript(localClientNum, word, cursor);
}

// Both names are checked before any dvar is touched, so a bad selection leaves the settings as
// they were. The dvars are then set ahead of the queued map command, so they are in place when it
// runs.
void StartServer(int localClientNum, const char **, const char *) {
  const char *type = SelectedGameTypeName();
  const char *map = SelectedMapName();
  if (!type || !map || !PlainForCommand("game type", type) || !PlainForCommand("map", map)) return;
  SetIfExists("cg_thirdPerson", "0");
  char dedicated[16];
  snprintf(dedicated, sizeof(dedicated), "%i", IntDvar("ui_dedicated"));
  Dvar_SetFromStringByNameFromSource("dedicated", dedicated, DVAR_SOURCE_EXTERNAL);
  SetExternalString("g_gametype", type);
  // The rotation starts afresh from the full list, and the loop below drops words up to and
  // including the chosen map. With "map mp_a map mp_b map mp_c" and mp_b chosen, "map mp_c" is
  // left to follow. A map that is not in the list uses the whole rotation up and leaves "". The
  // comparison is case-sensitive.
  SetExternalString("sv_mapRotationCurrent", StringDvar("sv_mapRotation"));
  char word[WORD_MAX];
  while (UI_PopMapRotation(word, sizeof(word)) && strcmp(word, map) != 0) {
  }
  char command[128];
  // Each wait holds back the rest of the command buffer for a frame, so the map is loaded two
  // frames later and not in the middle of this menu script.
  snprintf(command, sizeof(command), "wait ; wait ; map %s\n", map);
  Send(localClientNum, command);
  // The game we host replaces any we were asked into: the pending invitations go.
  for (ui_feeder_friend_t &f : uiFeederLists.friends) f.gameInvite = false;
}

// The two indices are zeroed first because the name lookups below read them back. The names
// therefore come from the first table entries, or are "" when a table is empty.
void ResetServerSettings(int, const char **, const char *) {
  SetInt("ui_netGametype", 0);
  SetInt("ui_currentNetMap", 0);
  const char *type = SelectedGameTypeName();
  SetExternalString("g_gametype", type ? type : "");
  SetInt("ui_gametype", IntDvar("ui_netGametype"));
  const char *map = SelectedMapName();
  SetExternalString("ui_mapname", map ? map : "");
}

// The order matters: the tables are loaded before anything picks from them, and the game type is
// chosen before the maps are counted. Row 0 of the map list is selected ahead of the server's
// current map, so that the later choice is the one that stands.
void LoadArenas(int, const char **, const char *) {
  UI_LoadArenas();
  UI_SelectNetGameTypeFromServer();
  UI_CountActiveMaps();
  if (menu_def_t *menu = Menu_FindByName(&uiInfoArray, "createserver"))
    UI_FeederSelection(&uiInfoArray, menu, FEEDER_MAPS, 0);
  UI_SelectCurrentServerMap();
}

// Sends, for example, "callvote typemap dm mp_a". If either name is missing or not plain, no vote
// is called at all, rather than one with half its arguments.
void VoteTypeMap(int localClientNum, const char **, const char *) {
  const char *type = SelectedGameTypeName();
  const char *map = SelectedMapName();
  if (!type || !map || !PlainForCommand("game type", type) || !PlainForCommand("map", map)) return;
  char command[128];
  snprintf(command, sizeof(command), "callvote typemap %s %s\n", type, map);
  Send(localClientNum, command);
}

void VoteMap(int localClientNum, const char **, const char *) {
  const char *map = SelectedMapName();
  if (!map || !PlainForCommand("map", map)) return;
  char command[128];
  snprintf(command, sizeof(command), "callvote map %s\n", map);
  Send(localClientNum, command);
}

void VoteGame(int localClientNum, const char **, const char *) {
  const char *type = SelectedGameTypeName();
  if (!type || !PlainForCommand("game type", type)) return;
  char command[128];
  snprintf(command, sizeof(command), "callvote g_gametype %s\n", type);
  Send(localClientNum, command);
}

void ClearError(int localClientNum, const char **, const char *) {
  SetIfExists("com_errorMessage", "");
  // The notice flag may exist as a string or as another type, depending on who registered it, so
  // it is cleared through the setter that fits. If it does not exist, it is made here as the
  // string "0".
  if (const dvar_t *notice = Dvar_FindVar("com_isNotice")) {
    if (notice->type == DVAR_TYPE_STRING) Dvar_SetStringByName("com_isNotice", "0");
    else Dvar_SetBoolByName("com_isNotice", false);
  } else {
    Dvar_RegisterString("com_isNotice", "0", DVAR_EXTERNAL, "External Dvar");
  }
  // A negative client reads client 0's state, but for -1 the key catcher is then left alone. It is
  // also left alone while connectionState is 0, so a menu shown with no connection keeps receiving
  // keys.
  const client_ui_state_t *state = UiState(localClientNum < 0 ? 0 : localClientNum);
  if (state && state->connectionState > 0 && localClientNum != -1) ClearMenuCatcher(localClientNum);
}

void RefreshServers(int localClientNum, const char **, const char *) {
  UI_ServerList_StartRefresh(localClientNum, true, RealTime());
  UI_ServerList_Rebuild(1, RealTime());
}

// Takes the same steps as RefreshServers, but passes false where that one passes true to
// UI_ServerList_StartRefresh.
void RefreshFilter(int localClientNum, const char **, const char *) {
  UI_ServerList_StartRefresh(localClientNum, false, RealTime());
  UI_ServerList_Rebuild(1, RealTime());
}

void RunMod(int, const char **, const char *) {
  // selectedMod is an index into the list last loaded, so it is checked against the present size;
  // an empty list ends here.
  const int row = uiFeederLists.selectedMod;
  if (row < 0 || row >= static_cast<int>(uiFeederLists.mods.size())) return;
  const std::string &folder = uiFeederLists.mods[static_cast<size_t>(row)].folder;
  if (folder.empty()) return;
  char game[260];
  // The folder is given relative to the game's root: a mod folder "foo" becomes "mods/foo".
  snprintf(game, sizeof(game), "%s/%s", "mods", folder.c_str());
  // With fast files in use, the asset loading is waited for before fs_game changes, so that no
  // load is under way while the game folder is switched. The restart is queued last and then finds
  // the new folder.
  if (UseFastFiles()) DB_WaitAndSyncXAssets();
  SetExternalString("fs_game", game);
  Send(0, "vid_restart\n");
}

void ClearMods(int, const char **, const char *) {
  if (UseFastFiles()) DB_SyncXAssets();
  // Returns fs_game to its reset value rather than to a fixed "". If the dvar does not exist there
  // is nothing to reset, but the restart is still queued.
  if (const dvar_t *game = Dvar_FindVar("fs_game")) Dvar_SetFromStringByName("fs_game", Dvar_DisplayableResetValue(game));
  Send(0, "vid_restart\n");
}

// Works in two stages. While a refresh is running, the first call only stops it and shows what has
// arrived, and the menu stays open. The next call, with no refresh active, closes "joinserver" and
// goes back to "main".
void CloseJoin(int, const char **, const char *) {
  if (uiServerList.refreshActive) {
    UI_ServerList_EndRefresh();
    UI_ServerList_Rebuild(1, RealTime());
    return;
  }
  Menu_CloseNamed(&uiInfoArray, "joinserver");
  Menu_OpenByName(&uiInfoArray, "main");
}

void StopRefresh(int, const char **, const char *) { UI_ServerList_EndRefresh(); }

void ServerStatus(int, const char **, const char *) {
  // The source count is brought up to date before the selected row is turned into server info. The
  // address is then stored before the pump starts, because the pump is given no address of its
  // own.
  UI_ServerList_SyncSourceCount(RealTime());
  char info[MAX_INFO_STRING];
  if (!UI_ServerList_SelectedInfo(info, sizeof(info))) return;
  I_strncpyz(uiServerStatus.address, Info_ValueForKey(info, "addr"), sizeof(uiServerStatus.address));
  UI_ServerStatus_Pump(true, RealTime());
}

// Source 0 is asked again for its servers, while the other sources are only filtered anew from
// what is held. Row 0 is selected afterwards because the old row may stand for a different server
// in the rebuilt list.
void UpdateFilter(int localClientNum, const char **, const char *) {
  if (UI_ServerList_Source() == 0) UI_ServerList_StartRefresh(localClientNum, true, RealTime());
  UI_ServerList_Rebuild(1, RealTime());
  UI_Feeder_Select(localClientNum, FEEDER_SERVERS, 0);
}

void JoinServer(int localClientNum, const char **, const char *) {
  SetIfExists("cg_thirdPerson", "0");
  UI_ServerList_SyncSourceCount(RealTime());
  char info[MAX_INFO_STRING];
  // With no server selected nothing is sent and ui_mapname keeps its value, but cg_thirdPerson has
  // already been turned off.
  if (!UI_ServerList_SelectedInfo(info, sizeof(info))) return;
  char map[64];
  I_strncpyz(map, Info_ValueForKey(info, "mapname"), sizeof(map));
  char command[WORD_MAX];
  snprintf(command, sizeof(command), "connect %s\n", Info_ValueForKey(info, "addr"));
  Send(localClientNum, command);
  SetExternalString("ui_mapname", map);
}

// Bypasses the command buffer, so quitting does not wait behind text that is already queued.
void Quit(int localClientNum, const char **, const char *) { Cmd_ExecuteSingleCommand(localClientNum, 0, "quit"); }

void Controls(int localClientNum, const char **, const char *) {
  SetIfExists("cl_paused", "1");
  SetMenuCatcher(localClientNum);
  CloseAllMenus();
  Menu_OpenByName(&uiInfoArray, "setup_menu2");
}

// The disconnect is only queued, so the main menu is opened while the connection is still up. The
// key catcher is set first, so that menu receives the keys.
void Leave(int localClientNum, const char **, const char *) {
  Send(localClientNum, "disconnect\n");
  SetMenuCatcher(localClientNum);
  CloseAllMenus();
  Menu_OpenByName(&uiInfoArray, "main");
}

void ServerSort(int, const char **cursor, const char *) {
  char text[WORD_MAX];
  if (!String_Parse(cursor, text, sizeof(text)) || !text[0]) return;
  const int key = atoi(text);
  // Choosing the same column again flips the direction, while a new column keeps the present one.
  // With key 2 sorted upwards, "2" turns it downwards, and "3" after that sorts column 3 downwards
  // too.
  if (key == uiServerList.sortKey) uiServerList.sortDirection = !uiServerList.sortDirection;
  uiServerList.sortKey = key;
  // The friend-name order belongs to the friends source alone.
  if (key == UI_SERVER_SORT_FRIEND) {
    if (UI_ServerList_Source() == AS_FRIENDS) UI_ServerList_Sort();
    return;
  }
  UI_ServerList_Sort();
}

// Undoes what Controls sets up: the menu gives back the keys, held keys are released and the pause
// ends. A negative client releases the keys of client 0, and only -1 skips the catcher.
void CloseInGame(int localClientNum, const char **, const char *) {
  if (localClientNum != -1) ClearMenuCatcher(localClientNum);
  if (uiClient.releaseAllKeys) uiClient.releaseAllKeys(localClientNum < 0 ? 0 : localClientNum);
  SetIfExists("cl_paused", "0");
  CloseAllMenus();
}

// A vote on a player names the player by client number: a name is the player's own text, and in the
// command buffer a quote, ';' or line break in it would run commands.
void VoteOnPlayer(int localClientNum, const char *format) {
  const int client = SelectedPlayerClient();
  if (client < 0) return;
  char command[64];
  snprintf(command, sizeof(command), format, client);
  Send(localClientNum, command);
}
void VoteKick(int localClientNum, const char **, const char *) { VoteOnPlayer(localClientNum, "callvote clientkick %i\n"); }
void VoteTempBan(int localClientNum, const char **, const char *) {
  VoteOnPlayer(localClientNum, "callvote tempBanClient %i\n");
}

void AddFavorite(int, const char **, const char *) {
  // Servers shown from the favourites are saved already, so there is nothing to add.
  if (UI_ServerList_Source() == AS_FAVORITES) return;
  UI_ServerList_SyncSourceCount(RealTime());
  // Both start empty, so with no server selected UI_AddFavorite is still called, with "" for name
  // and address. A longer host name is cut to 31 characters.
  char name[32] = "", address[32] = "";
  char info[MAX_INFO_STRING];
  if (UI_ServerList_SelectedInfo(info, sizeof(info))) {
    I_strncpyz(name, Info_ValueForKey(info, "hostname"), sizeof(name));
    I_strncpyz(address, Info_ValueForKey(info, "addr"), sizeof(address));
  }
  UI_AddFavorite(name, address);
}

// Works only while the favourites are shown, because only then is the selected row a saved server.
// The entry is found by its address and not by its name, since several favourites may share the
// name "default".
void DeleteFavorite(int, const char **, const char *) {
  if (UI_ServerList_Source() != AS_FAVORITES) return;
  UI_ServerList_SyncSourceCount(RealTime());
  char info[MAX_INFO_STRING];
  if (!UI_ServerList_SelectedInfo(info, sizeof(info))) return;
  char address[32];
  I_strncpyz(address, Info_ValueForKey(info, "addr"), sizeof(address));
  if (address[0] && uiServerSource.removeSaved) uiServerSource.removeSaved(AS_FAVORITES, address);
}

void CreateFavorite(int localClientNum, const char **, const char *) {
  if (UI_ServerList_Source() != AS_FAVORITES) return;
  char address[32];
  I_strncpyz(address, StringDvar("ui_favoriteAddress"), sizeof(address));
  UI_AddFavorite("default", address);
  UI_ServerList_StartRefresh(localClientNum, true, RealTime());
}

void CreateFavoriteInGame(int, const char **, const char *) {
  // On a listen server the player is the host and there is no remote server to save, so only the
  // message for the menu is set.
  if (BoolDvar("sv_running")) {
    Com_Printf(CON_CHANNEL_UI, "CreateFavoriteIngame not available for listen servers\n");
    SetExternalString("ui_favorite_message", "@EXE_BADSERVERADDRESS");
    return;
  }
  char address[32] = "";
  if (uiServerSource.connectedAddress) I_strncpyz(address, uiServerSource.connectedAddress(), sizeof(address));
  UI_AddFavorite("default", address);
}

void CopyDvarText(const char *to, const char *from) {
  // The text is copied before the target is set, so the write cannot disturb the string being
  // read. It is cut to 255 characters.
  char text[256];
  I_strncpyz(text, StringDvar(from), sizeof(text));
  SetExternalString(to, text);
}

// Reads one more word that says which setting to carry over. A word it does not know is taken off
// the script without any message.
void Update(int, const char **cursor, const char *) {
  char name[WORD_MAX];
  if (!String_Parse(cursor, name, sizeof(name))) return;
  if (!I_stricmp(name, "ui_SetName")) {
    CopyDvarText("name", "ui_Name");
  } else if (!I_stricmp(name, "ui_GetName")) {
    CopyDvarText("ui_Name", "name");
  } else if (!I_stricmp(name, "ui_setRate")) {
    const int rate = IntDvar("rate");
    // Derives the packet settings from the connection rate: 25000 gives 30 packets with
    // duplication 1, 4500 gives 15 with 2, and 3000 gives 15 with 1.
    const int packets = rate >= 5000 ? 30 : 15;
    const int dup = rate >= 5000 ? 1 : rate >= 4000 ? 2 : 1;
    SetInt("cl_maxpackets", packets);
    SetInt("cl_packetdup", dup);
  } else if (!I_stricmp(name, "ui_mousePitch")) {
    // The sign of m_pitch is what inverts the mouse; the size stays the same either way.
    SetExternalString("m_pitch", BoolDvar("ui_mousePitch") ? "-0.022" : "0.022");
  }
}

void StartSingleplayer(int localClientNum, const char **, const char *) { Send(localClientNum, "startSingleplayer\n"); }

// Loads the menu's choice from the language in use; UpdateLanguage goes the other way and queues a
// restart. Both then call UI_UpdateLanguageChanged, so that ui_languagechanged matches the new
// pair of values.
void GetLanguage(int, const char **, const char *) {
  SetInt("ui_language", IntDvar("loc_language"));
  UI_UpdateLanguageChanged();
}
void VerifyLanguage(int, const char **, const char *) { UI_UpdateLanguageChanged(); }
void UpdateLanguage(int localClientNum, const char **, const char *) {
  SetInt("loc_language", IntDvar("ui_language"));
  UI_UpdateLanguageChanged();
  Send(localClientNum, "vid_restart\n");
}

void MutePlayer(int, const char **, const char *) {
  const int client = SelectedPlayerClient();
  if (client < 0) return;
  // With no isClientMuted hook the player counts as not muted, so the command sent is
  // "muteplayer". The question and the command both use local client 0, so they refer to the same
  // player's mute list.
  const bool muted = uiClient.isClientMuted && uiClient.isClientMuted(0, client);
  char command[48];
  snprintf(command, sizeof(command), "%s %i\n", muted ? "unmuteplayer" : "muteplayer", client);
  Send(0, command);
}

// Shared by the four commands below, which read a dvar name, a test value and a menu name in that
// order. The test value may be empty, to test for an empty dvar; an empty dvar or menu name is
// reported and ends the command.
void MenuOnDvar(const char **cursor, const char *word, bool open, bool inverted) {
  char dvarName[128], testValue[256], menuName[128];
  if (!String_Parse(cursor, dvarName, sizeof(dvarName)) || !dvarName[0]) {
    Com_Printf(CON_CHANNEL_UI, "%s: invalid dvar name.\n", word);
    return;
  }
  if (!String_Parse(cursor, testValue, sizeof(testValue))) {
    Com_Printf(CON_CHANNEL_UI, "%s: invalid test value.\n", word);
    return;
  }
  if (!String_Parse(cursor, menuName, sizeof(menuName)) || !menuName[0]) {
    Com_Printf(CON_CHANNEL_UI, "%s: invalid menu name.\n", word);
    return;
  }
  const dvar_t *dvar = Dvar_FindVar(dvarName);
  // A missing dvar does nothing for the "Not" commands either: it does not count as a value that
  // differs.
  if (!dvar) {
    Com_Printf(CON_CHANNEL_UI, "%s: cannot find dvar %s\n", word, dvarName);
    return;
  }
  // The values are compared as text without regard to case, so "1" and "1.0" differ.
  const bool equal = !I_stricmp(Dvar_DisplayableValue(dvar), testValue);
  // Goes on only when the outcome fits the command. For openMenuOnDvarNot with the dvar at "1" and
  // the test value "0", equal is false and inverted is true, so the menu opens; with both at "1"
  // it returns here.
  if (equal == inverted) return;
  menu_def_t *menu = Menu_FindByName(&uiInfoArray, menuName);
  if (!menu) return;
  if (open) Menu_Open(&uiInfoArray, menu);
  else Menu_Close(&uiInfoArray, menu);
}
void OpenMenuOnDvar(int, const char **cursor, const char *word) { MenuOnDvar(cursor, word, true, false); }
void OpenMenuOnDvarNot(int, const char **cursor, const char *word) { MenuOnDvar(cursor, word, true, true); }
void CloseMenuOnDvar(int, const char **cursor, const char *word) { MenuOnDvar(cursor, word, false, false); }
void CloseMenuOnDvarNot(int, const char **cursor, const char *word) { MenuOnDvar(cursor, word, false, true); }

void SetRecommended(int localClientNum, const char **, const char *) {
  Com_ApplyAutoConfigure(localClientNum < 0 ? 0 : localClientNum, true);
}

void ClearLoadErrorsSummary(int, const char **, const char *) { CloseAllMenus(); }

void LoadGameInfo(int, const char **, const char *) { UI_LoadGameTypes(); }
void LoadModsCommand(int, const char **, const char *) {
  UI_LoadMods();
  // The old row belonged to the old list, so the choice goes back to the first mod. RunMod checks
  // the row again, which covers an empty list.
  uiFeederLists.selectedMod = 0;
}
// Lets a menu call a command that needs no work here without being told that the script is
// unknown.
void Nothing(int, const char **, const char *) {}

// Searched from the top without regard to case, and the first match wins, so a name that differs
// from an earlier one only in case would never be reached. The spelling must match what the menu
// scripts use.
const game_script_t kGameScripts[] = {
    {"StartServer", StartServer},
    {"resetServerSettings", ResetServerSettings},
    {"loadArenas", LoadArenas},
    {"loadGameInfo", LoadGameInfo},
    {"LoadMods", LoadModsCommand},
    {"voteTypeMap", VoteTypeMap},
    {"voteMap", VoteMap},
    {"voteGame", VoteGame},
    {"clearError", ClearError},
    {"RefreshServers", RefreshServers},
    {"RefreshFilter", RefreshFilter},
    {"addPlayerProfiles", Profile},
    {"sortPlayerProfiles", Profile},
    {"selectActivePlayerProfile", Profile},
    {"createPlayerProfile", Profile},
    {"openMainMenuPlayerProfileScriptCallback", Profile},
    {"openPlayerProfileOpenCallback", Profile},
    {"openPopupmenuProfileCreateCallback", Nothing},
    {"loadDefaultOfflinePlayerProfile", Profile},
    {"getPlayerProfiles", Profile},
    {"updatePlayerProfiles", Profile},
    {"deleteChoice", Profile},
    {"deletePlayerProfile", Profile},
    {"loadPlayerProfile", Profile},
    {"checkProfileNameLen", Profile},
    {"sortFriends", Profile},
    {"iviteOrDeleteFriend", Profile},
    {"sendRequestFriend", Profile},
    {"deleteFriendPopup", Profile},
    {"deleteFriend", Profile},
    {"acceptFriend", Profile},
    {"declineFriend", Profile},
    {"acceptAllFriend", Profile},
    {"declineAllFriend", Profile},
    {"inviteFriend", Profile},
    {"acceptInvite", Profile},
    {"clearInvites", Profile},
    {"RunMod", RunMod},
    {"ClearMods", ClearMods},
    {"closeJoin", CloseJoin},
    {"StopRefresh", StopRefresh},
    {"ServerStatus", ServerStatus},
    {"UpdateFilter", UpdateFilter},
    {"JoinServer", JoinServer},
    {"Quit", Quit},
    {"Controls", Controls},
    {"Leave", Leave},
    {"ServerSort", ServerSort},
    {"closeingame", CloseInGame},
    {"voteKick", VoteKick},
    {"voteTempBan", VoteTempBan},
    {"addFavorite", AddFavorite},
    {"deleteFavorite", DeleteFavorite},
    {"createFavorite", CreateFavorite},
    {"createFavoriteIngame", CreateFavoriteInGame},
    {"update", Update},
    {"startSingleplayer", StartSingleplayer},
    {"getLanguage", GetLanguage},
    {"verifyLanguage", VerifyLanguage},
    {"updateLanguage", UpdateLanguage},
    {"mutePlayer", MutePlayer},
    {"openMenuOnDvar", OpenMenuOnDvar},
    {"openMenuOnDvarNot", OpenMenuOnDvarNot},
    {"closeMenuOnDvar", CloseMenuOnDvar},
    {"closeMenuOnDvarNot", CloseMenuOnDvarNot},
    {"setRecommended", SetRecommended},
    {"clearLoadErrorsSummary", ClearLoadErrorsSummary},
};

}  // namespace

bool UI_PopMapRotation(char *word, int size) {
  // The caller's word is "" whenever the function returns false; size must leave room for at least
  // the terminator.
  word[0] = 0;
  char rotation[4096];
  // Parsing runs on a local copy because the dvar is rewritten at the end from the cursor, which
  // still points into this buffer. Only the first 4095 characters are kept.
  I_strncpyz(rotation, StringDvar("sv_mapRotationCurrent"), sizeof(rotation));
  const char *cursor = rotation;
  Com_BeginParseSession("UI_PopMapRotation");
  // From "map mp_a map mp_b" the word is "map" and the dvar becomes "mp_a map mp_b". An empty
  // token means the end of the rotation.
  const char *token = Com_Parse(&cursor);
  const bool found = token[0] != 0;
  // The token is copied while the parse session is still open, since it belongs to the parser and
  // not to this function.
  if (found) I_strncpyz(word, token, size);
  Com_EndParseSession();
  // The parser sets the cursor to null at the end of the text, so it is tested here and again
  // below, where null is stored as "".
  if (cursor) {
    while (*cursor == ' ' || *cursor == '\t') ++cursor;
  }
  SetExternalString("sv_mapRotationCurrent", found && cursor ? cursor : "");
  return found;
}

void UI_UpdateLanguageChanged() {
  const int current = IntDvar("loc_language");
  int selected = IntDvar("ui_language");
  // An available language is left as it is. Otherwise the next available one after it is taken,
  // going round 15 indices: from 13, with only 2 available, it tries 14, 0, 1 and then 2. If none
  // is available the choice falls to 0.
  if (!Loc_IsLanguageAvailable(selected)) {
    int next = 0;
    for (int step = 1; step <= 15; ++step) {
      // In 64 bits: the dvar may hold any int, and the int's greatest overflowed the step.
      const int candidate = static_cast<int>((static_cast<int64_t>(selected) + step) % 15);
      // The remainder of a negative number is negative in C++, so from -3 the candidates -2 and -1
      // are passed over and 0 is the first one tested.
      if (candidate >= 0 && Loc_IsLanguageAvailable(candidate)) {
        next = candidate;
        break;
      }
    }
    selected = next;
    SetInt("ui_language", selected);
  }
  // Compares with the corrected choice, so the flag never announces a change to the language that
  // was just rejected.
  SetExternalString("ui_languagechanged", current != selected ? "1" : "0");
}

// Runs one command and leaves the cursor where its handler stopped, so the caller can go on with
// the rest of the script. script is used only for the message about an unknown command.
void UI_RunGameScript(const char **cursor, int localClientNum, const char *script) {
  char word[WORD_MAX];
  // Kept so that a separator can be put back for the caller to read.
  const char *start = *cursor;
  if (!String_Parse(cursor, word, sizeof(word)) || !word[0]) return;
  // A separator ends the command before it had a word: the script goes on after it.
  if (!strcmp(word, ";")) {
    *cursor = start;
    return;
  }
  for (const game_script_t &command : kGameScripts) {
    if (I_stricmp(word, command.name)) continue;
    command.run(localClientNum, cursor, word);
    return;
  }
  // Only the unknown word itself has been taken off; any arguments it had are still in front of
  // the cursor.
  Com_Printf(CON_CHANNEL_UI, "unknown UI script %s in block:\n%s\n", word, script ? script : "");
}
