// The arena infos (arena files, a mod's arena file, the zones of a mod and of user maps), the map
// table built from them, the game-type tables, and the stepping of the selected game type.
#include "ui/ui_arenas.h"
#include "ui/ui_browser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"
#include "universal/universal_public.h"

// Fills one shared set of tables, uiArenas, with map infos and game types, and steps the game type
// selected in the menus. Arena text or zone names become info strings in a fixed store, and the
// map table is built from those strings. Game types must be loaded before the maps, since a map's
// type bits are indexes into the game-type table. Stepping the net game type writes the choice to
// dvars, works out the maps' active flags again and then selects a create-server row, which counts
// active maps and is not a map table index.
ui_arena_tables_t uiArenas;

namespace {

// Arena infos stay for the program's life; one store is reused by every load.
char g_infoStore[UI_MAX_ARENAS][MAX_INFO_STRING];
// Slots are handed out in order and given back all at once by UI_ClearArenas, which must empty
// arenaInfos as well because its pointers lead into this store.
int g_infoStoreUsed;

bool UserMapZoneExists(const char *name) { return DB_FastFileExists(name, 2); }
bool (*g_userMapZoneExists)(const char *) = UserMapZoneExists;

// Copies the info into the next free slot, cut to MAX_INFO_STRING - 1 characters, so callers may
// free or reuse their own text afterwards. Returns null once all UI_MAX_ARENAS slots are taken,
// and both callers then stop adding.
const char *StoreInfo(const char *info) {
  if (g_infoStoreUsed >= UI_MAX_ARENAS) return nullptr;
  char *slot = g_infoStore[g_infoStoreUsed++];
  I_strncpyz(slot, info, MAX_INFO_STRING);
  return slot;
}

bool UseFastFiles() { return Dvar_FindVar("useFastFile") && Dvar_GetBoolByName("useFastFile"); }

bool IsForwardKey(int key) { return key == UI_STEP_KEY_MOUSE1 || key == UI_STEP_KEY_ENTER || key == UI_STEP_KEY_KP_ENTER; }

int IntDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : 0; }

void SetIntDvar(const char *name, int value) {
  if (Dvar_FindVar(name)) Dvar_SetIntByName(name, value);
  else Dvar_RegisterInt(name, value, 0, INT32_MAX, DVAR_ARCHIVE, "External Dvar");
}

void SetStringDvar(const char *name, const char *value) {
  if (Dvar_FindVar(name)) Dvar_SetStringByName(name, value);
  else Dvar_RegisterString(name, value, DVAR_EXTERNAL, "External Dvar");
}

void SelectCreateServerMapRow(int row) {
  menu_def_t *menu = Menu_FindByName(&uiInfoArray, "createserver");
  if (menu) UI_FeederSelection(&uiInfoArray, menu, FEEDER_MAPS, row);
}

// Turns a map table index into a row by counting the active maps before it: with active flags 1,
// 0, 1, 1 index 3 gives 2. An inactive or out-of-range index gives 0, the same as the first row.
int ActivePosition(int mapIndex) {
  if (mapIndex < 0 || mapIndex >= uiArenas.mapCount || !uiArenas.maps[mapIndex].active) return 0;
  int position = 0;
  for (int i = 0; i < mapIndex; ++i)
    if (uiArenas.maps[i].active) ++position;
  return position;
}

// Appends behind the infos already held and passes on just the room that is left: with 120 infos
// present the parser may add 8, written from slot 120 on.
void ParseArenaText(const char *text) {
  uiArenas.arenaCount += UI_ParseInfos(text, UI_MAX_ARENAS - uiArenas.arenaCount, uiArenas.arenaInfos + uiArenas.arenaCount);
}

bool LoadModArenas() {
  void *buffer = nullptr;
  const int length = FS_ReadFile("mod.arena", &buffer);
  if (length < 0 || !buffer) {
    Com_PrintWarning(CON_CHANNEL_UI, "Customized arena file not found: %s\n", "mod.arena");
    return false;
  }
  // A length equal to the limit is accepted, because the buffer below has one byte more for the
  // terminator: 8192 bytes of text are closed by the zero at index 8192.
  if (length > UI_ARENA_FILE_LIMIT) {
    Com_PrintWarning(CON_CHANNEL_UI, "Customized arena file size is too big to load > %d: %s\n", UI_ARENA_FILE_LIMIT,
                     "mod.arena");
    FS_FreeFile(buffer);
    return false;
  }
  static char text[UI_ARENA_FILE_LIMIT + 1];
  memcpy(text, buffer, static_cast<size_t>(length));
  text[length] = 0;
  FS_FreeFile(buffer);
  ParseArenaText(text);
  return true;
}

void LoadBuiltInArenas() {
  if (UseFastFiles()) {
    const char *text = Com_ReadTextFileFromZone("mp/trhafnmaps.arena");
    if (!text) {
      Com_PrintError(CON_CHANNEL_UI, "file not found: %s\n", "mp/trhafnmaps.arena");
      return;
    }
    ParseArenaText(text);
    Com_FreeTextFileFromZone(text);
    return;
  }
  int count = 0;
  const char **names = FS_ListFiles("mp", "arena", true, &count);
  for (int i = 0; i < count; ++i) {
    char path[128];
    snprintf(path, sizeof(path), "%s/%s", "mp", names[i]);
    void *buffer = nullptr;
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer) {
      Com_PrintError(CON_CHANNEL_UI, "file not found: %s\n", path);
      continue;
    }
    // This buffer is exactly as large as the limit, so a file of 8192 bytes is refused: its
    // terminator would land one past the end.
    if (length >= UI_ARENA_FILE_LIMIT) {
      Com_PrintError(CON_CHANNEL_UI, "file too large: %s is %i, max allowed is %i", path, length, UI_ARENA_FILE_LIMIT);
      FS_FreeFile(buffer);
      continue;
    }
    static char text[UI_ARENA_FILE_LIMIT];
    memcpy(text, buffer, static_cast<size_t>(length));
    text[length] = 0;
    FS_FreeFile(buffer);
    ParseArenaText(text);
  }
  if (names) FS_FreeFileList(names);
}

// Makes entries for maps known just by their zones. The caller has checked that fs_game is set,
// which the first folder path depends on. Names are cut for mod zones but kept whole for usermaps
// folders.
void LoadZoneArenas() {
  const char *appData = Dvar_FindVar("fs_localAppData") ? Dvar_GetStringByName("fs_localAppData") : "";
  char folder[256];
  int count = 0;
  snprintf(folder, sizeof(folder), "%s/%s", appData, Dvar_GetStringByName("fs_game"));
  const char **names = Sys_ListFiles(folder, "ff", nullptr, &count, false);
  if (names) {
    UI_AddZoneArenas(names, count, true);
    FS_FreeFileList(names);
  }
  snprintf(folder, sizeof(folder), "%s/%s", appData, "usermaps");
  count = 0;
  names = Sys_ListFiles(folder, "/", nullptr, &count, true);
  if (names) {
    UI_AddZoneArenas(names, count, false);
    FS_FreeFileList(names);
  }
}

bool EndsWithNoCase(const char *text, const char *ending) {
  const size_t length = strlen(text), endLength = strlen(ending);
  return length >= endLength && !I_stricmp(text + length - endLength, ending);
}

// Whether some arena info already holds the text, ignoring case.
bool ArenaHolds(const char *needle) {
  const size_t length = strlen(needle);
  for (int i = 0; i < uiArenas.arenaCount; ++i)
    for (const char *c = uiArenas.arenaInfos[i]; *c; ++c)
      if (!I_strnicmp(c, needle, length)) return true;
  return false;
}

// Fills the next slot of the game-type table and copies it to the join table. As the join table
// begins with "All", the type at index 4 here stands at index 5 there. A missing or oversized text
// file does not stop the type from being added: its plain name becomes the display name.
void AddGameType(const char *name) {
  if (uiArenas.gameTypeCount >= UI_MAX_GAMETYPES || uiArenas.joinGameTypeCount >= UI_MAX_JOIN_GAMETYPES) return;
  ui_gametype_info_t &type = uiArenas.gameTypes[uiArenas.gameTypeCount];
  type = {};
  I_strncpyz(type.name, name, sizeof(type.name));
  char path[128];
  snprintf(path, sizeof(path), "maps/mp/gametypes/%s.txt", name);
  const char *text = nullptr;
  void *buffer = nullptr;
  static char loose[32768];
  if (UseFastFiles()) {
    text = Com_ReadTextFileFromZone(path);
    if (!text) Com_PrintError(CON_CHANNEL_UI, "menu file not found: %s, using default\n", path);
  } else {
    const int length = FS_ReadFile(path, &buffer);
    if (length < 0 || !buffer) {
      Com_PrintError(CON_CHANNEL_UI, "menu file not found: %s, using default\n", path);
    } else if (length >= static_cast<int>(sizeof(loose))) {
      Com_PrintError(CON_CHANNEL_UI, "menu file too large: %s is %i, max allowed is %i", path, length,
                     static_cast<int>(sizeof(loose)));
    } else {
      memcpy(loose, buffer, static_cast<size_t>(length));
      loose[length] = 0;
      text = loose;
    }
    if (buffer) FS_FreeFile(buffer);
  }
  if (text) {
    const char *cursor = text;
    Com_BeginParseSession(path);
    I_strncpyz(type.displayName, Com_Parse(&cursor), sizeof(type.displayName));
    if (UseFastFiles()) I_strncpyz(type.description, Com_Parse(&cursor), sizeof(type.description));
    Com_EndParseSession();
    if (UseFastFiles()) Com_FreeTextFileFromZone(text);
  } else {
    I_strncpyz(type.displayName, name, sizeof(type.displayName));
  }
  uiArenas.joinGameTypes[uiArenas.joinGameTypeCount++] = type;
  ++uiArenas.gameTypeCount;
}

// False (with the message) once both tables are full.
bool RoomForGameType() {
  if (uiArenas.gameTypeCount >= UI_MAX_GAMETYPES || uiArenas.joinGameTypeCount >= UI_MAX_JOIN_GAMETYPES) {
    Com_Printf(CON_CHANNEL_UI, "Too many game type scripts found! Only loading the first %i\n", UI_MAX_GAMETYPES);
    return false;
  }
  return true;
}

// Names enter console commands (map, votes, the rotation): only plain names are taken.
bool AcceptGameTypeName(const char *name) {
  if (UI_IsPlainMapName(name)) return true;
  Com_PrintWarning(CON_CHANNEL_UI, "Skipping game type '%s': not a plain name\n", name);
  return false;
}

}  // namespace

void UI_SetUserMapZoneCheck(bool (*exists)(const char *name)) {
  g_userMapZoneExists = exists ? exists : UserMapZoneExists;
}

// Reads blocks such as { map mp_a } into info strings such as \map\mp_a. Infos read before a fault
// in the text are kept and counted, so the result can be above zero although a message was
// printed. The stored pointers must not be used after UI_ClearArenas.
int UI_ParseInfos(const char *text, int max, const char **infos) {
  int count = 0;
  const char *cursor = text;
  Com_BeginParseSession("UI_ParseInfos");
  for (;;) {
    const char *token = Com_Parse(&cursor);
    if (!token[0]) break;
    if (strcmp(token, "{") != 0) {
      Com_Printf(CON_CHANNEL_UI, "Missing { in info file\n");
      break;
    }
    if (count >= max) {
      Com_Printf(CON_CHANNEL_UI, "Max infos exceeded\n");
      break;
    }
    char info[MAX_INFO_STRING] = "";
    for (;;) {
      token = Com_Parse(&cursor);
      // A block cut off by the end of the text leaves just this inner loop: what was read of it is
      // still stored, and the outer loop then ends on the next empty token.
      if (!token[0]) {
        Com_Printf(CON_CHANNEL_UI, "Unexpected end of info file\n");
        break;
      }
      if (!strcmp(token, "}")) break;
      char key[MAX_INFO_STRING];
      I_strncpyz(key, token, sizeof(key));
      // The value must stand on the key's own line, so a key without one gets "<NULL>" instead of
      // swallowing the next line's key.
      const char *value = Com_ParseOnLine(&cursor);
      Info_SetValueForKey(info, key, value[0] ? value : "<NULL>");
    }
    const char *stored = StoreInfo(info);
    if (!stored) break;
    infos[count++] = stored;
  }
  Com_EndParseSession();
  return count;
}

void UI_ClearArenas() {
  uiArenas.arenaCount = 0;
  uiArenas.mapCount = 0;
  g_infoStoreUsed = 0;
}

// Makes an info for a zone that is not yet described. In a mod folder "mp_test.ff" becomes
// "mp_test", while a user-map folder's name is used whole and its zone must exist. Names without
// the mp_ prefix are passed over.
void UI_AddZoneArenas(const char *const *names, int count, bool modZones) {
  for (int i = 0; i < count; ++i) {
    if (uiArenas.arenaCount >= UI_MAX_ARENAS) {
      Com_PrintWarning(CON_CHANNEL_UI, "Warning: Max number of arenas loaded: %d\n", UI_MAX_ARENAS);
      return;
    }
    char name[64];
    I_strncpyz(name, names[i], sizeof(name));
    // With four characters at least, cutting off the three of ".ff" leaves a name and the index
    // cannot go below zero.
    if (strlen(name) < 4) continue;
    if (modZones) name[strlen(name) - 3] = 0;
    if (!I_stricmp(name, "mod") || !I_stricmp(name, "common_mp") || !I_stricmp(name, "code_post_gfx_mp") ||
        !I_stricmp(name, "ui_mp")) {
      continue;
    }
    if (I_strnicmp(name, "mp_", 3) != 0) continue;
    if (EndsWithNoCase(name, "_load") || EndsWithNoCase(name, "localized_")) continue;
    if (!modZones && !g_userMapZoneExists(name)) continue;
    char needle[160];
    // This is the key order of the info written below, so a zone added earlier is found again. The
    // backslash after the name keeps mp_test from matching mp_test2.
    snprintf(needle, sizeof(needle), "\\longname\\%s\\loadname\\", name);
    if (ArenaHolds(needle)) continue;
    char info[MAX_INFO_STRING];
    snprintf(info, sizeof(info), "map\\%s\\longname\\%s\\loadname\\%s\\gametype\\dm tdm sd sab dom koth twar war sur ctf",
             name, name, name);
    const char *stored = StoreInfo(info);
    if (!stored) return;
    uiArenas.arenaInfos[uiArenas.arenaCount++] = stored;
  }
}

// Skipped infos leave no gap, so a map's index can be lower than its info's. The active flags stay
// 0 until UI_CountActiveMaps runs.
void UI_BuildMapTable() {
  uiArenas.mapCount = 0;
  for (int i = 0; i < uiArenas.arenaCount && uiArenas.mapCount < UI_MAX_ARENAS; ++i) {
    const char *info = uiArenas.arenaInfos[i];
    // Info look-ups share a few buffers: each value is copied before the next look-up.
    char mapName[64];
    I_strncpyz(mapName, Info_ValueForKey(info, "map"), sizeof(mapName));
    // The map's name goes into console commands: only plain names are taken.
    if (!UI_IsPlainMapName(mapName)) {
      Com_PrintWarning(CON_CHANNEL_UI, "Skipping arena map '%s': not a plain name\n", mapName);
      continue;
    }
    ui_map_info_t &map = uiArenas.maps[uiArenas.mapCount];
    // Clearing also drops the materials cached by UI_GetMapLevelShot, so a reused slot does not
    // show the former map's picture.
    map = {};
    I_strncpyz(map.mapName, Info_ValueForKey(info, "longname"), sizeof(map.mapName));
    I_strncpyz(map.loadName, Info_ValueForKey(info, "loadname"), sizeof(map.loadName));
    I_strncpyz(map.mapLoadName, mapName, sizeof(map.mapLoadName));
    char name[64];
    snprintf(name, sizeof(name), "loadscreen_%s", map.mapLoadName);
    map.levelShotName = String_Alloc(name);
    snprintf(name, sizeof(name), "loadscreen_%s_ig", map.mapLoadName);
    map.levelShotInGameName = String_Alloc(name);
    char types[MAX_INFO_STRING];
    I_strncpyz(types, Info_ValueForKey(info, "gametype"), sizeof(types));
    if (!types[0]) {
      map.typeBits = 0xFFFFFFFFu;
    } else {
      char session[64];
      snprintf(session, sizeof(session), ".arena files : %s", map.mapLoadName);
      Com_BeginParseSession(session);
      const char *cursor = types;
      // Bit j stands for gameTypes[j]: with dm at index 0 and sd at index 2, "dm sd" gives 1 + 4 =
      // 5. The table holds at most 31 types, so the shift stays below 32. Unknown words set no
      // bit.
      for (const char *word = Com_Parse(&cursor); word[0]; word = Com_Parse(&cursor))
        for (int j = 0; j < uiArenas.gameTypeCount; ++j)
          if (!I_stricmp(word, uiArenas.gameTypes[j].name)) map.typeBits |= 1u << j;
      Com_EndParseSession();
    }
    ++uiArenas.mapCount;
  }
}

void UI_LoadArenas() {
  UI_ClearArenas();
  const char *game = Dvar_FindVar("fs_game") ? Dvar_GetStringByName("fs_game") : "";
  bool modArenas = false;
  if (game[0]) modArenas = LoadModArenas();
  if (!modArenas) LoadBuiltInArenas();
  // A mod's own arena file replaces the other sources, so zones are added just for a mod without a
  // usable one. The built-in infos are read before this so that the duplicate test can see them.
  if (game[0] && !modArenas) LoadZoneArenas();
  UI_BuildMapTable();
}

// The order in which types are accepted here fixes their indexes. The map table's type bits refer
// to them, so a reload calls for UI_BuildMapTable afterwards.
void UI_LoadGameTypes() {
  uiArenas.gameTypeCount = 0;
  uiArenas.joinGameTypes[0] = {};
  I_strncpyz(uiArenas.joinGameTypes[0].name, "All", sizeof(uiArenas.joinGameTypes[0].name));
  uiArenas.joinGameTypeCount = 1;
  if (UseFastFiles()) {
    const char *text = Com_ReadTextFileFromZone("maps/mp/gametypes/_gametypes.txt");
    if (text) {
      // The names are copied first: reading each game type's text opens parse sessions of its own.
      static char names[64][64];
      int count = 0;
      Com_BeginParseSession("maps/mp/gametypes/_gametypes.txt");
      const char *cursor = text;
      for (const char *word = Com_Parse(&cursor); word[0] && count < 64; word = Com_Parse(&cursor))
        I_strncpyz(names[count++], word, sizeof(names[0]));
      Com_EndParseSession();
      Com_FreeTextFileFromZone(text);
      for (int i = 0; i < count; ++i) {
        if (!AcceptGameTypeName(names[i])) continue;
        if (!RoomForGameType()) break;
        AddGameType(names[i]);
      }
    }
  } else {
    int count = 0;
    const char **files = FS_ListFiles("maps/mp/gametypes", "gsc", true, &count);
    for (int i = 0; i < count; ++i) {
      if (files[i][0] == '_') continue;
      char name[64];
      I_strncpyz(name, files[i], sizeof(name));
      if (EndsWithNoCase(name, ".gsc")) name[strlen(name) - 4] = 0;
      if (!AcceptGameTypeName(name)) continue;
      if (!RoomForGameType()) break;
      AddGameType(name);
    }
    if (files) FS_FreeFileList(files);
  }
  if (!uiArenas.gameTypeCount) Com_Error(ERR_FATAL, "No game type scripts found in maps/mp/gametypes folder");
  // The selected game type indexes this table: its range follows the table's size.
  dvar_t *netGameType = Dvar_FindVar("ui_netGametype");
  if (netGameType && netGameType->type == DVAR_TYPE_INT) netGameType->domain.integer.max = uiArenas.gameTypeCount - 1;
}

// Looks the map up by its load name, ignoring case, and translates its long name. For an unknown
// map the caller's own pointer comes back, valid as long as the argument is.
const char *UI_GetMapDisplayName(const char *mapName) {
  for (int i = 0; i < uiArenas.mapCount; ++i)
    if (!I_stricmp(uiArenas.maps[i].mapLoadName, mapName)) return UI_TranslateString(uiArenas.maps[i].mapName);
  return mapName;
}

const char *UI_GetGameTypeDisplayName(const char *gameTypeName) {
  for (int i = 0; i < uiArenas.gameTypeCount; ++i)
    if (!I_stricmp(uiArenas.gameTypes[i].name, gameTypeName)) return UI_TranslateString(uiArenas.gameTypes[i].displayName);
  return gameTypeName;
}

// Besides counting, this rewrites the active flag of all maps from ui_netGametype. Rows and
// positions are counted from those flags, so it must run again after that dvar changes.
int UI_CountActiveMaps() {
  const int type = IntDvar("ui_netGametype");
  int count = 0;
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    ui_map_info_t &map = uiArenas.maps[i];
    // The range is tested before the shift, because shifting by a negative number or by 32 and
    // more is undefined. Type 2 tests the bit of value 4.
    map.active = type >= 0 && type < 32 && (map.typeBits & (1u << type)) ? 1 : 0;
    count += map.active;
  }
  return count;
}

// Needs active flags that are up to date. List row 0 is the first active map, and the loop then
// stores that map's table index, which may be higher, in ui_currentNetMap.
bool UI_SelectFirstActiveMap() {
  SelectCreateServerMapRow(0);
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    if (uiArenas.maps[i].active) {
      SetIntDvar("ui_currentNetMap", i);
      return true;
    }
  }
  // A game type without maps is a content fault, not one worth ending the program for.
  Com_PrintError(CON_CHANNEL_UI, "No active maps found for gametype '%s'.\n",
                 Dvar_FindVar("ui_netGametypeName") ? Dvar_GetStringByName("ui_netGametypeName") : "");
  return false;
}

void UI_SelectNetGameTypeFromServer() {
  if (!Dvar_FindVar("g_gametype")) return;
  const char *current = Dvar_GetStringByName("g_gametype");
  for (int i = 0; i < uiArenas.gameTypeCount; ++i) {
    if (!I_stricmp(current, uiArenas.gameTypes[i].name)) {
      SetIntDvar("ui_netGametype", i);
      SetStringDvar("ui_netGametypeName", uiArenas.gameTypes[i].name);
      return;
    }
  }
}

// Stepping passes over index 2 and wraps to 1, not 0. With 9 types, forward goes from 1 to 3 and
// from 8 to 1, and back goes from 3 to 1 and from 1 to 8. Other keys do not step.
bool UI_CycleGameType(int key) {
  const int count = uiArenas.gameTypeCount;
  const int before = UI_CountActiveMaps();
  // In 64 bits: ui_gametype may hold the int's greatest, and a step past it overflowed.
  int64_t value = IntDvar("ui_gametype");
  if (IsForwardKey(key)) {
    ++value;
    if (value >= count) value = 1;
    if (value == 2) value = 3;
  } else if (key == UI_STEP_KEY_MOUSE2) {
    --value;
    if (value == 2) value = 1;
    else if (value < 2) value = count - 1;
  }
  SetIntDvar("ui_gametype", static_cast<int>(value));
  if (UI_CountActiveMaps() != before) SetIntDvar("ui_currentMap", 0);
  return true;
}

bool UI_CycleNetGameType(int key) {
  const int count = uiArenas.gameTypeCount;
  if (count <= 0) return true;
  int value = IntDvar("ui_netGametype");
  if (IsForwardKey(key)) {
    if (++value >= count) value = 0;
  } else if (key == UI_STEP_KEY_MOUSE2) {
    if (--value < 0) value = count - 1;
  }
  if (value < 0 || value >= count) value = 0;
  SetIntDvar("ui_netGametype", value);
  SetStringDvar("ui_netGametypeName", uiArenas.gameTypes[value].name);
  // Must come after ui_netGametype is set, since it reads that dvar to renew the flags tested
  // below.
  UI_CountActiveMaps();
  const int current = IntDvar("ui_currentNetMap");
  if (current >= 0 && current < uiArenas.mapCount && uiArenas.maps[current].active)
    SelectCreateServerMapRow(ActivePosition(current));
  else
    UI_SelectFirstActiveMap();
  // Runs last so that, while connected, the row of the server's map replaces the one just
  // selected, provided that map is active.
  UI_SelectCurrentServerMap();
  return true;
}

bool UI_CycleJoinGameType(int key) {
  const int count = uiArenas.joinGameTypeCount;
  if (count <= 0) return true;
  // In 64 bits: ui_joinGametype may hold the int's greatest, and a step past it overflowed.
  int64_t value = IntDvar("ui_joinGametype");
  if (IsForwardKey(key)) {
    if (++value >= count) value = 0;
  } else if (key == UI_STEP_KEY_MOUSE2) {
    if (--value < 0) value = count - 1;
  }
  if (value < 0 || value >= count) value = 0;
  SetIntDvar("ui_joinGametype", static_cast<int>(value));
  // The rebuild is forced because servers hidden under the former filter have lost their visible
  // mark and would not be looked at again otherwise.
  UI_ServerList_Rebuild(1, uiInfoArray.realTime);
  return true;
}
