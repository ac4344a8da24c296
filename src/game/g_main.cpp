// The game module's start and end for a map. The order is the contract: script strings before
// dvars, dvars before the log, records before spawning, spawning before the scripts' start.
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "database/database_public.h"
#include "game/ai/game_ai_public.h"
#include "game/g_dvars.h"
#include "game/g_spawn_system.h"
#include "game/g_svcmds.h"
#include "game/g_turret.h"
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "game/vehicles/game_vehicles_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"
#include "worldobjects/worldobjects_public.h"
#include "xanim/xanim_public.h"

namespace {

// Both InitGame and ShutdownGame act on this one script instance, so threads started here are the
// ones freed there.
constexpr scr_instance_t kInst = SCRIPTINSTANCE_SERVER;
// Whether the server's script instance runs the game's scripts (between the start and the end).
bool g_gameScriptsRunning;
// Zero means no log is open, and G_LogPrintf and ShutdownGame test just this, so each path that
// fails or closes the log has to put it back to zero.
fs_handle_t g_gameLog;

// InitGame registers the dvar late, after SpawnEntities, so a lookup before that may find nothing;
// that case reads as 0.
int ConnectPaths() {
  const dvar_t *d = Dvar_FindVar("g_connectpaths");
  return d ? d->current.integer : 0;
}

// A handle of 0 stands for a script that was not loaded, and nothing runs for it. The thread
// number goes straight back to Scr_FreeThread, as no one here keeps it.
void RunAndRelease(int handle) {
  if (handle) Scr_FreeThread(kInst, Scr_ExecThread(kInst, static_cast<uint32_t>(handle), 0));
}

void OpenGameLog() {
  const dvar_t *log = Dvar_FindVar("g_log");
  if (!log || !log->current.string[0]) {
    Com_Printf(CON_CHANNEL_SERVER, "Not logging to disk.\n");
    return;
  }
  const dvar_t *sync = Dvar_FindVar("g_logSync");
  const fsMode_t mode = sync && sync->current.enabled ? FS_APPEND_SYNC : FS_APPEND;
  // A negative result and a zero handle both count as failure. The handle is then cleared, since a
  // leftover value would make G_LogPrintf write to it.
  if (FS_FOpenFileByMode(log->current.string, &g_gameLog, mode) < 0 || !g_gameLog) {
    g_gameLog = 0;
    Com_Printf(CON_CHANNEL_SERVER, "WARNING: Couldn't open logfile: %s\n", log->current.string);
    return;
  }
  char serverinfo[1024];
  I_strncpyz(serverinfo, Dvar_InfoString(DVAR_SERVERINFO), sizeof(serverinfo));
  const dvar_t *seconds = Dvar_FindVar("g_logTimeStampInSeconds");
  G_LogPrintf("------------------------------------------------------------\n");
  // The doubled backslashes print as single ones, so the time stamp setting becomes one more key
  // and value at the end of the server info, such as \g_logTimeStampInSeconds\1.
  G_LogPrintf("InitGame: %s\\g_logTimeStampInSeconds\\%d\n", serverinfo, seconds && seconds->current.enabled ? 1 : 0);
}

}  // namespace

// The text is formatted first and G_LogLine then puts the time before it. Both buffers hold 1023
// characters and the terminator, so the time stamp takes its room from the same bound as the
// message.
void G_LogPrintf(const char *fmt, ...) {
  if (!g_gameLog) return;
  char message[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(message, sizeof(message), fmt, ap);
  va_end(ap);
  char line[1024];
  G_LogLine(line, sizeof(line), message);
  FS_Write(line, static_cast<int>(strlen(line)), g_gameLog);
}

// A failed snprintf leaves an empty string, so the strlen in G_LogPrintf has a terminated line to
// measure.
void G_LogLine(char *out, int outSize, const char *message) {
  const dvar_t *seconds = Dvar_FindVar("g_logTimeStampInSeconds");
  if (seconds && seconds->current.enabled) {
    // A message near the buffer's size is cut at the line's end, as the log's lines are bounded.
    if (snprintf(out, static_cast<size_t>(outSize), "%d %s", Com_RealTime(nullptr), message) < 0) out[0] = '\0';
    return;
  }
  // The time is split by integer division: a level time of 65000 ms is 65 seconds, so 1 minute and
  // a rest of 5, printed as "  1:05" with the rest's two digits written apart to keep the leading
  // zero.
  const int levelSeconds = level.time / 1000;
  const int minutes = levelSeconds / 60;
  const int rest = levelSeconds % 60;
  if (snprintf(out, static_cast<size_t>(outSize), "%3i:%i%i %s", minutes, rest / 10, rest % 10, message) < 0)
    out[0] = '\0';
}

// The value 2 is the same one for which InitGame skips the structs and scripts. A dvar that is not
// registered yet counts as off.
bool G_IsToolMode() {
  const dvar_t *probes = Dvar_FindVar("r_reflectionProbeGenerate");
  return ConnectPaths() == 2 || (probes && probes->current.enabled);
}

bool G_GameScriptsRunning() { return g_gameScriptsRunning; }

void G_FreeEntities() {
  for (int i = 0; i < GENTITY_COUNT; ++i)
    if (g_entities[i].inuse) G_FreeEntity(&g_entities[i]);
  // The count and both ends of the free list are cleared after the walk, so nothing that
  // G_FreeEntity leaves in them outlives it.
  level.num_entities = 0;
  level.firstFreeEnt = nullptr;
  level.lastFreeEnt = nullptr;
}

void InitGame(int levelTime, int randomSeed, int restart, int keepPersistent) {
  Com_Printf(CON_CHANNEL_SERVER, "------- Game Initialization -------\n");
  Com_Printf(CON_CHANNEL_SERVER, "gamename: %s\n", Dvar_GetStringByName("gamename"));
  Com_Printf(CON_CHANNEL_SERVER, "gamedate: %s\n", Dvar_GetStringByName("gamedate"));
  // The entity pool clears the level, the entities and the handle pool.
  G_InitEntityPool();
  G_InitCorpseSlots();
  // These level fields are set after G_InitEntityPool, because it clears the level and would wipe
  // them.
  level.initializing = 1;
  // Entity numbers start at 0, so -1 says that no entity is thinking.
  level.currentEntityThink = -1;
  level.scriptPrintChannel = CON_CHANNEL_SCRIPT;
  level.time = levelTime;
  level.startTime = levelTime;
  Com_SRand(static_cast<uint32_t>(randomSeed));
  G_InitScriptConstStrings();
  // Weapons named while the level starts are registered.
  g_weaponRegistrationOn = true;
  G_SetupWeaponDef();
  // Registration is skipped just for a restart that keeps the persistent state: restart 1 with
  // keepPersistent 0 still registers.
  if (!(restart && keepPersistent)) G_RegisterDvars();
  // Cheat dvars go back on a fresh start without sv_cheats; a restart leaves them as they are.
  if (!restart && !(sv_cheats && sv_cheats->current.enabled)) Dvar_ResetCheatDvars();
  G_ProcessIPBans();
  // The log's first lines carry the level time and read dvars by name, so both have to be in place
  // before this.
  OpenGameLog();
  G_LoadGameScriptsAndAnimations(restart);
  char scores[1024] = "";
  Info_SetValueForKey(scores, "winner", "0");
  SV_SetConfigstring(CS_SCORES, scores);
  g_entities[ENTITY_NONE].flags |= FL_PATHS_CONNECTED;
  level.maxclients = Dvar_GetIntByName("sv_maxclients");
  // The links are made anew because the pool has cleared the entities. The second bound keeps a
  // large sv_maxclients inside the client table.
  for (int i = 0; i < level.maxclients && i < CLIENT_SLOT_COUNT; ++i) g_entities[i].client = &g_clients[i];
  G_ReadHitLocationTable();
  BG_LoadPenetrationTable();
  DynEnt_RegisterServerDvars();
  DynEnt_InitCollision();
  VEH_ClearVehicles();
  G_ClearTurrets();
  Destructible_ForgetDisabledPieces();
  Mantle_CreateAnims(XModelHunkAlloc);
  G_SpawnSystemInit();
  SpawnEntities();
  // The weapon configstrings follow SpawnEntities so that weapons registered while the map's
  // entities spawn are in them.
  G_UpdateWeaponNamesConfigstring();
  G_UpdateWeaponPrecacheConfigstring();
  SV_SetConfigstring(CS_FOGVARS, "0");
  level.fogCullDist = FLT_MAX;
  // The square is set to FLT_MAX too, since squaring FLT_MAX would overflow to infinity.
  level.fogCullDistSq = FLT_MAX;
  for (objective_state_t &objective : level.objectives) {
    objective = {};
    // A cleared record would name entity 0, which is a real slot.
    objective.entNum = ENTITY_NONE;
  }
  G_ClearMissileAttractors();
  Scr_FreeRemovedEntities(kInst);
  Com_Printf(CON_CHANNEL_SERVER, "-----------------------------------\n");
  // Root objects are made just when there is no level object, so a start that finds one goes on
  // with it.
  if (!Scr_GetLevelObject(kInst)) Scr_AllocRootObjects(kInst);
  // The flag is set before the first script runs, and also when g_connectpaths is 2 and none run
  // here, so ShutdownGame frees the instance's threads in both cases.
  g_gameScriptsRunning = true;
  const dvar_t *connectPaths = Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  if (connectPaths->current.integer != 2) {
    G_SpawnStructs();
    RunAndRelease(g_scrData.gametype.main);
    RunAndRelease(g_scrData.levelscript);
    RunAndRelease(g_scrData.gametype.startupgametype);
  }
  level.initializing = 0;
  g_weaponRegistrationOn = false;
}

// With freeScripts 0 the loaded scripts, animation trees and weapon definitions stay for the next
// start, while entities, hud elements and running threads go either way.
void ShutdownGame(int freeScripts) {
  Com_Printf(CON_CHANNEL_SERVER, "==== ShutdownGame (%d) ====\n", freeScripts);
  if (g_gameLog) {
    G_LogPrintf("ShutdownGame:\n");
    G_LogPrintf("------------------------------------------------------------\n");
    FS_FCloseFile(g_gameLog);
    // With the handle cleared, later G_LogPrintf calls do nothing and a second shutdown does not
    // close the file twice.
    g_gameLog = 0;
  }
  G_FreeEntities();
  GHud_FreeAllElems();
  Destructible_ClearDisabledPieces();
  if (g_gameScriptsRunning) {
    SV_ResetClientScriptObjects();
    Scr_FreeAllThreads(kInst, false);
  }
  g_gameScriptsRunning = false;
  if (freeScripts) {
    if (Scr_GetClassFieldMap(kInst, CLASS_NUM_ENTITY)) Scr_FreeClassArrays();
    Scr_FreeScripts(kInst);
    G_FreeAnimTrees();
    G_ShutdownWeaponDefs();
  }
}
