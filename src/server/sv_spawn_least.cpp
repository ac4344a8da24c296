// Least form of the map spawn and of the "map" command until they land: the map's world and
// collision map are loaded and the game module starts on them, with the configstring table set up.
#include "collision/collision_public.h"
#include "database/database_public.h"
#include "server/server.h"

namespace {

cmd_function_s g_mapCmd;
bool g_worldLoaded;

void UnloadWorld() {
  if (!g_worldLoaded) return;
  CM_Unload();
  Com_CleanupBsp();
  g_worldLoaded = false;
}

void LoadWorld(const char *mapname) {
  UnloadWorld();
  char path[MAX_QPATH];
  snprintf(path, sizeof(path), "maps/mp/%s.d3dbsp", mapname);
  Com_LoadBsp(path);
  g_worldLoaded = true;
  uint32_t checksum = 0;
  CM_LoadMap(path, &checksum);
  SV_ClearWorld();
}

void SV_Map_f() {
  if (Cmd_Argc() < 2) return;
  char name[64];
  I_strncpyz(name, FS_GetMapBaseName(Cmd_GetArg(1)), sizeof(name));
  for (char *p = name; *p; ++p)
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + ('a' - 'A'));
  if (!SV_MapExists(name)) {
    Com_PrintError(CON_CHANNEL_ERROR, "Can't find map %s\n", va("maps/mp/%s.d3dbsp", name));
    return;
  }
  SV_SpawnServer(name);
}

}  // namespace

void SV_SpawnServer(const char *mapname) {
  SV_InitGameType();
  Dvar_SetString(sv_mapname, mapname);
  SV_ShutdownGameProgs();
  Com_Printf(CON_CHANNEL_SERVER, "------ Server Initialization ------\n");
  Com_Printf(CON_CHANNEL_SERVER, "Server: %s\n", mapname);
  SV_ClearConfigstrings();
  LoadWorld(mapname);
  Dvar_SetBoolByName("sv_running", true);
  SV_InitConfigstrings();
  SV_AdvanceServerId();
  sv.state = SS_LOADING;
  serverState = SS_LOADING;
  SV_InitGameVM(0, 0);
  // The game settles for three frames before anyone sees it.
  for (int i = 0; i < 3; ++i) {
    svs.time += 100;
    SV_RunFrame();
  }
  SV_SetConfigstring(CS_SYSTEMINFO, Dvar_InfoString(DVAR_SYSTEMINFO));
  SV_SetConfigstring(CS_SERVERINFO, Dvar_InfoString(DVAR_SERVERINFO | DVAR_SCRIPTINFO));
  sv.state = SS_GAME;
  serverState = SS_GAME;
  Com_Printf(CON_CHANNEL_SERVER, "-----------------------------------\n");
}

void SV_AddLeastMapCommand() {
  Cmd_AddCommand("map", SV_Map_f, &g_mapCmd);
  SV_AddKillServerCommand();
}
