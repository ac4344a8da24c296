// The map and game-type look-ups of the loading and create-server screens (loading names, level
// shots, active maps, the connected server's map) and the owner-draws of game types and maps.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "ui/ui_arenas.h"
#include "ui/ui_feeders.h"
#include "ui/ui_local.h"
#include "universal/universal_public.h"

namespace {

// Answers what the loading and create-server screens ask about maps and game types, reading the
// tables in uiArenas and the selection dvars. Look-ups by row depend on the active flags, so those
// must have been set for the current game type beforehand. Level shots are registered on first use
// and cached in the map table. The owner-draw texts turn a stored index into a translated name,
// and two of them also write 0 back to the dvar when its index is out of range.
int IntDvar(const char *name) { return Dvar_FindVar(name) ? Dvar_GetIntByName(name) : 0; }
bool UseFastFiles() { return Dvar_FindVar("useFastFile") && Dvar_GetBoolByName("useFastFile"); }

// Never null, because UI_SetMapZoneCheck puts the default back when it is given null.
bool (*g_mapZoneExists)(const char *name) = [](const char *name) { return DB_FastFileExists(name, 0); };

const char *DisplayOrAll(const char *displayName) {
  return UI_TranslateString(displayName && displayName[0] ? displayName : "EXE_ALL");
}

// The translation of a column of the row whose column 0 holds the key; "" when the table, the row
// or the column is missing.
const char *TableText(const char *tableName, const char *key, int column, char *out, int size) {
  // Emptied first, so that the early returns below leave the caller a valid, empty string.
  out[0] = 0;
  if (!UseFastFiles()) {
    Com_Error(ERR_DROP, "Trying to use a string table with fast file loading disabled.");
    return out;
  }
  string_table_t *table = nullptr;
  if (DB_IsXAssetDefault(ASSET_TYPE_STRINGTABLE, tableName) || !StringTable_GetAsset(tableName, &table) || !table) {
    Com_PrintError(CON_CHANNEL_UI, "Unable to find the lookup table in the fastfile, aborting lookup\n");
    return out;
  }
  // Columns count from 0, so reading column 3 needs a table with at least 4 columns.
  if (table->columnCount <= column) {
    Com_PrintError(CON_CHANNEL_UI, "Unable to find the lookup table in the fastfile, aborting lookup\n");
    return out;
  }
  const int row = StringTable_FindRowForValue(table, 0, key);
  if (row < 0) return out;
  const char *cell = StringTable_GetColumnValueForRow(table, row, column);
  if (cell && cell[0]) I_strncpyz(out, UI_TranslateString(cell), size);
  return out;
}

}  // namespace

void UI_SetMapZoneCheck(bool (*exists)(const char *name)) {
  g_mapZoneExists = exists ? exists : [](const char *name) { return DB_FastFileExists(name, 0); };
}

const char *UI_GetMapLoadingName(const char *mapName) {
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    const ui_map_info_t &map = uiArenas.maps[i];
    if (I_stricmp(map.mapLoadName, mapName)) continue;
    // The zone is found through the file system's own paths, never a path built from the name.
    return g_mapZoneExists(map.mapLoadName) ? UI_TranslateString(map.loadName) : map.loadName;
  }
  return mapName;
}

material_t *UI_GetMapLevelShot(int mapIndex) {
  if (mapIndex < 0 || mapIndex >= uiArenas.mapCount) mapIndex = 0;
  // Index 0 does not exist in an empty table either, so this test must stand before the map is
  // read.
  if (uiArenas.mapCount <= 0) return UI_RegisterMaterial("$default", 3);
  ui_map_info_t &map = uiArenas.maps[mapIndex];
  // Registered once and then kept in the map's slot until UI_BuildMapTable clears it. Both
  // pictures are fetched here, whichever one is returned, and a missing name falls back to
  // "$default".
  if (!map.levelShot)
    map.levelShot = UI_RegisterMaterial(map.levelShotName && map.levelShotName[0] ? map.levelShotName : "$default", 3);
  if (!map.levelShotInGame)
    map.levelShotInGame = UI_RegisterMaterial(
        map.levelShotInGameName && map.levelShotInGameName[0] ? map.levelShotInGameName : "$default", 3);
  const bool inGame = Dvar_FindVar("cl_ingame") && Dvar_GetBoolByName("cl_ingame");
  return inGame ? map.levelShotInGame : map.levelShot;
}

// Counts n down over the active maps: with active flags 0, 1, 1 and n = 1 the result is map 2.
// When nothing is found the index is 0, which is also a real map, so the empty text is what tells
// the two apart.
const char *UI_GetActiveMapName(int n, int *index) {
  *index = 0;
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    if (!uiArenas.maps[i].active) continue;
    if (n-- == 0) {
      *index = i;
      return UI_TranslateString(uiArenas.maps[i].mapName);
    }
  }
  return "";
}

int UI_GetActiveMapPosition(int mapIndex) {
  if (mapIndex < 0 || mapIndex >= uiArenas.mapCount || !uiArenas.maps[mapIndex].active) return 0;
  int position = 0;
  for (int i = 0; i < mapIndex; ++i) position += uiArenas.maps[i].active ? 1 : 0;
  return position;
}

void UI_SelectCurrentServerMap() {
  const client_ui_state_t *state = uiClient.uiState ? uiClient.uiState(0) : nullptr;
  // The client's callbacks may not be installed, so they are tested before use. Without a full
  // connection the current selection stays as it is.
  if (!state || state->connectionState != 10 || !uiClient.serverInfoString) return;
  char mapName[64];
  I_strncpyz(mapName, Info_ValueForKey(uiClient.serverInfoString(), "mapname"), sizeof(mapName));
  int position = 0;
  for (int i = 0; i < uiArenas.mapCount; ++i) {
    if (!uiArenas.maps[i].active) continue;
    if (!I_stricmp(uiArenas.maps[i].mapLoadName, mapName)) {
      if (menu_def_t *menu = Menu_FindByName(&uiInfoArray, "createserver"))
        UI_FeederSelection(&uiInfoArray, menu, FEEDER_MAPS, position);
      return;
    }
    // Counts active maps only, to match the rows of the list. If the server's map is inactive or
    // unknown, the loop ends without selecting anything.
    ++position;
  }
}

const char *UI_ArenaOwnerDrawText(int ownerDraw) {
  // Used by case 283 alone, whose result is overwritten by the next call for it.
  static char text[1024];
  switch (ownerDraw) {
    case 205: {
      const int type = IntDvar("ui_gametype");
      // An index out of range shows the "all" text and leaves the dvar untouched, unlike cases 245
      // and 253, which reset theirs to 0.
      const bool valid = type >= 0 && type < uiArenas.gameTypeCount;
      return DisplayOrAll(valid ? uiArenas.gameTypes[type].displayName : nullptr);
    }
    case 245: {
      int type = IntDvar("ui_netGametype");
      // An index at or past the count is no game type.
      if (type < 0 || type >= uiArenas.gameTypeCount) {
        type = 0;
        if (const dvar_t *dvar = Dvar_FindVar("ui_netGametype")) Dvar_SetIntFromSource(dvar, 0, DVAR_SOURCE_INTERNAL);
        if (Dvar_FindVar("ui_netGametypeName"))
          Dvar_SetStringByName("ui_netGametypeName", uiArenas.gameTypeCount > 0 ? uiArenas.gameTypes[0].name : "");
      }
      return DisplayOrAll(uiArenas.gameTypeCount > 0 ? uiArenas.gameTypes[type].displayName : nullptr);
    }
    case 253: {
      int type = IntDvar("ui_joinGametype");
      if (type < 0 || type >= uiArenas.joinGameTypeCount) {
        type = 0;
        if (Dvar_FindVar("ui_joinGametype")) Dvar_SetIntByName("ui_joinGametype", 0);
      }
      return DisplayOrAll(uiArenas.joinGameTypeCount > 0 ? uiArenas.joinGameTypes[type].displayName : nullptr);
    }
    case 283: {
      char mapText[256], typeText[256];
      const char *mapName = Dvar_FindVar("ui_mapname") ? Dvar_GetStringByName("ui_mapname") : "";
      char mapKey[64];
      I_strncpyz(mapKey, mapName, sizeof(mapKey));
      TableText("mp/mapsTable.csv", mapKey, 3, mapText, sizeof(mapText));
      // The game-type table is keyed by the game type's name, the selected one's by ui_gametype.
      const int type = IntDvar("ui_gametype");
      const char *typeKey = type >= 0 && type < uiArenas.gameTypeCount ? uiArenas.gameTypes[type].name : "";
      TableText("mp/gametypesTable.csv", typeKey, 1, typeText, sizeof(typeText));
      // The game type is the first argument and the map the second, the order in which the
      // translated pattern receives them. A failed table look-up leaves its argument empty.
      const loc_args_t args = {2, {typeText, mapText}};
      UI_ReplaceLocArgs(UI_TranslateString("MPUI_GAMETYPE_ON_MAP"), &args, text, sizeof(text));
      return text;
    }
    default:
      return nullptr;
  }
}

int UI_ArenaOwnerDrawWidthText(int ownerDraw, char *out, int size) {
  out[0] = 0;
  if (ownerDraw != 205) return 0;
  // An invalid index still returns 1, with an empty text to measure.
  const int type = IntDvar("ui_gametype");
  if (type >= 0 && type < uiArenas.gameTypeCount) I_strncpyz(out, uiArenas.gameTypes[type].displayName, size);
  return 1;
}
