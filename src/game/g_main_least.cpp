// Least form of the game module's start and end until the game start lands: the steps that the
// game's records, dvars, constant strings and configstrings need, in their order.
#include "game/game_public.h"
#include "game/script/game_script_public.h"
#include "script/script_public.h"
#include "server/server_public.h"
#include "universal/universal_public.h"

void InitGame(int levelTime, int randomSeed, int restart, int keepPersistent) {
  Com_Printf(CON_CHANNEL_SERVER, "------- Game Initialization -------\n");
  Com_Printf(CON_CHANNEL_SERVER, "gamename: %s\n", Dvar_GetStringByName("gamename"));
  Com_Printf(CON_CHANNEL_SERVER, "gamedate: %s\n", Dvar_GetStringByName("gamedate"));
  G_InitEntityPool();
  level.initializing = 1;
  level.time = levelTime;
  level.startTime = levelTime;
  Com_SRand(static_cast<uint32_t>(randomSeed));
  G_InitScriptConstStrings();
  if (!(restart && keepPersistent)) G_RegisterDvars();
  if (!restart && !(sv_cheats && sv_cheats->current.enabled)) Dvar_ResetCheatDvars();
  level.maxclients = Dvar_GetIntByName("sv_maxclients");
  SV_SetConfigstring(CS_FOGVARS, "0");
  Com_Printf(CON_CHANNEL_SERVER, "-----------------------------------\n");
  Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  level.initializing = 0;
}

void ShutdownGame(int freeScripts) {
  Com_Printf(CON_CHANNEL_SERVER, "==== ShutdownGame (%d) ====\n", freeScripts);
  if (freeScripts) Scr_FreeScripts(SCRIPTINSTANCE_SERVER);
}
