#pragma once
// The arena infos, the map table built from them and the game-type tables: what the create-server,
// vote and loading screens know of maps and game types, and the stepping of the selected game type.
#include <cstdint>

struct material_t;

constexpr int UI_MAX_ARENAS = 128;
constexpr int UI_MAX_GAMETYPES = 31;
constexpr int UI_MAX_JOIN_GAMETYPES = 32;
constexpr int UI_ARENA_FILE_LIMIT = 8192;
// The keys that step a game type: forward is ENTER, KP_ENTER or MOUSE1, back MOUSE2.
constexpr int UI_STEP_KEY_ENTER = 13;
constexpr int UI_STEP_KEY_KP_ENTER = 191;
constexpr int UI_STEP_KEY_MOUSE1 = 200;
constexpr int UI_STEP_KEY_MOUSE2 = 201;

struct ui_map_info_t {
  char mapName[32];
  char loadName[32];
  char mapLoadName[16];
  const char *levelShotName;
  const char *levelShotInGameName;
  material_t *levelShot;
  material_t *levelShotInGame;
  uint32_t typeBits;
  int active;
};

struct ui_gametype_info_t {
  char name[12];
  char displayName[32];
  char description[32];
};

struct ui_arena_tables_t {
  int arenaCount;
  const char *arenaInfos[UI_MAX_ARENAS];
  int mapCount;
  ui_map_info_t maps[UI_MAX_ARENAS];
  int gameTypeCount;
  ui_gametype_info_t gameTypes[UI_MAX_GAMETYPES];
  int joinGameTypeCount;
  ui_gametype_info_t joinGameTypes[UI_MAX_JOIN_GAMETYPES];
};
extern ui_arena_tables_t uiArenas;

// Blocks of key and value pairs in braces; returns how many infos were read into infos (at most max).
int UI_ParseInfos(const char *text, int max, const char **infos);
// Empties the arena infos and the map table (their text store too).
void UI_ClearArenas();
// Zone names of a mod folder (modZones: names end in ".ff") or of user-map folders become arenas.
void UI_AddZoneArenas(const char *const *names, int count, bool modZones);
// Whether a user-map folder's zone exists (DB_FastFileExists over the user-map source by default).
void UI_SetUserMapZoneCheck(bool (*exists)(const char *name));
// The map table from the arena infos (game types are matched against the game-type table).
void UI_BuildMapTable();
void UI_LoadArenas();
void UI_LoadGameTypes();

const char *UI_GetMapDisplayName(const char *mapName);
const char *UI_GetGameTypeDisplayName(const char *gameTypeName);
int UI_CountActiveMaps();
// Selects the first active map; false (the selection left empty) when the game type has none.
bool UI_SelectFirstActiveMap();
void UI_SelectNetGameTypeFromServer();

// The owner-draw keys of 205, 245 and 253; forward is MOUSE1, ENTER or KP_ENTER, back MOUSE2.
bool UI_CycleGameType(int key);
bool UI_CycleNetGameType(int key);
bool UI_CycleJoinGameType(int key);

// The loading screen's name of a map: its translated loadName when the map's zone exists, else the
// loadName as it is; the argument itself for an unknown map. The zone test is DB_FastFileExists by
// default; tests give their own.
const char *UI_GetMapLoadingName(const char *mapName);
void UI_SetMapZoneCheck(bool (*exists)(const char *name));
// A map's level shot (the in-game one while cl_ingame); an index outside the table uses map 0.
material_t *UI_GetMapLevelShot(int mapIndex);
// The n-th active map's translated name and index ("" and 0 when there are fewer).
const char *UI_GetActiveMapName(int n, int *index);
int UI_GetActiveMapPosition(int mapIndex);
// While fully connected, the server's map is selected among the active maps of "createserver".
void UI_SelectCurrentServerMap();
// The texts of owner-draws 205, 245, 253 and 283 (null for other numbers), and the text 205's width
// is measured on (1 when the number has one).
const char *UI_ArenaOwnerDrawText(int ownerDraw);
int UI_ArenaOwnerDrawWidthText(int ownerDraw, char *out, int size);
