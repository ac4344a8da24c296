// The map spawn: the first start of a server (with the online logon of a dedicated internet
// server), a map change that keeps the connected clients, and what the spawn publishes.
#include <cstdlib>
#include <cstring>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "gfx/gfx_public.h"
#include "online/online_public.h"
#include "server/server.h"
#include "sound/sound_public.h"
#include "sys/sys_public.h"

sv_host_hooks_t sv_hostHooks;
int sv_expectedHunkUsage;

namespace {

constexpr int SNAPSHOT_ENTITIES = 172032;
constexpr int CONFIG_VALUE_START = 21;
constexpr int CONFIG_VALUE_COUNT = 128;

int SnapshotClientsFor(int maxClients) { return maxClients * maxClients * 32; }

void RegisterMaxClients() {
  const dvar_t *ui = Dvar_RegisterInt("ui_maxclients", 32, 1, 64, DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_LATCH,
                                      "The maximum number of clients that can connect to a server");
  const int bound = ui->current.integer;
  sv_maxclients =
      Dvar_RegisterInt("sv_maxclients", bound < 32 ? bound : 32, 1, bound, DVAR_ARCHIVE | DVAR_SERVERINFO | DVAR_LATCH,
                       "The maximum number of clients that can connect to a server");
}

// A dedicated internet server must be logged on to the online services before it may start.
void LogOnDedicatedServer() {
  Live_StartNetwork();
  while (Live_GetNetworkState() == LIVE_NETWORK_CONNECTING) {
    Live_Frame();
    Sys_Sleep(1);
  }
  Live_ResetServerLogon();
  live_logon_state_t state = Live_ServerLogonFrame(svs.time);
  while (state == LIVE_LOGON_RUNNING) {
    Live_Frame();
    Sys_Sleep(1);
    state = Live_ServerLogonFrame(0);
  }
  if (state != LIVE_LOGON_COMPLETE) Com_Error(ERR_DROP, "Dedicated server authentication failure.\n");
  Live_CheckConnectAfterLogin();
  Com_Printf(CON_CHANNEL_DONT_FILTER, "should be logged in ok\n");
}

void SV_Startup() {
  if (Com_IsDedicated()) {
    Com_Printf(CON_CHANNEL_DONT_FILTER, "resetting state..\n");
    Dvar_SetFromStringByName("r_gfxopt_water_simulation", "0");
    if (com_dedicated->current.integer == 2) LogOnDedicatedServer();
  }
  SV_BoundMaxClients(1);
  svs.numSnapshotEntities = SNAPSHOT_ENTITIES;
  svs.numSnapshotClients = SnapshotClientsFor(sv_maxclients->current.integer);
  svs.initialized = 1;
  Dvar_SetBoolByName("sv_running", true);
}

void SV_ClearServer() {
  SV_ClearConfigstrings();
  memset(&sv, 0, sizeof(sv));
  if (sv_hostHooks.resetLevelData) {
    sv_hostHooks.resetLevelData();
  } else {
    CM_Unload();
    Com_CleanupBsp();
  }
}

void ReadExpectedHunkUsage(const char *mapname) {
  void *buffer = nullptr;
  const int length = FS_ReadFile("hunkusage.dat", &buffer);
  if (length < 0 || !buffer) return;
  int usage = 0;
  if (SV_ParseHunkUsage(static_cast<const char *>(buffer), va("maps/mp/%s.d3dbsp", mapname), &usage))
    sv_expectedHunkUsage = usage;
  FS_FreeFile(buffer);
}

void LoadWorld(const char *mapname) {
  const bool fastFiles = Dvar_GetBoolByName("useFastFile");
  const char *path = va("maps/mp/%s.d3dbsp", mapname);
  char mapPath[MAX_QPATH];
  I_strncpyz(mapPath, mapname[0] ? path : "", sizeof(mapPath));
  if (!fastFiles && mapPath[0]) {
    Com_LoadBsp(mapPath);
    // The map's primary lights (a zone brings its own world record).
    Com_LoadWorldFromBsp(mapPath);
  }
  uint32_t checksum = 0;
  CM_LoadMap(mapPath, &checksum);
  // Unless paths are connected at run time (2) a file-based load's path nodes would be released; none
  // are loaded yet.
  Dvar_RegisterInt("g_connectpaths", 0, 0, 2, DVAR_NOFLAG, "Connect paths");
  SV_ClearWorld();
  CM_LinkAllStaticModels();
}

void PublishArchives() {
  const char *checksums = "";
  const char *names = "";
  if (sv_pure && sv_pure->current.enabled) {
    FS_LoadedVkdChecksumsAndNames(&checksums, &names);
    if (!checksums[0]) Com_Printf(CON_CHANNEL_SERVER, "WARNING: sv_pure set but no VKD files loaded\n");
  }
  Dvar_SetStringByName("sv_vkds", checksums);
  Dvar_SetStringByName("sv_vkdNames", names);
  FS_ReferencedVkdChecksumsAndNames(&checksums, &names);
  Dvar_SetStringByName("sv_referencedVkds", checksums);
  Dvar_SetStringByName("sv_referencedVkdNames", names);
  // Referenced fast files are not tracked yet: both lists stay empty.
  Dvar_SetStringByName("sv_referencedFFCheckSums", "");
  Dvar_SetStringByName("sv_referencedFFNames", "");
}

// Tells the connected clients a new map comes and gives them a moment before the load starts.
void AnnounceMapChange(const char *mapname) {
  for (sv_client_t &cl : svs.clients) {
    if (cl.state < CS_CLIENTLOADING) continue;
    NET_OutOfBandPrint(NS_SERVER, cl.netchan.remoteAddress,
                       va("loadingnewmap\n%s\n%s", mapname, sv_gametype->current.string));
  }
  Sys_Sleep(250);
}

// The clients kept from the previous level connect to the new game again. Bots added by the new
// level during its first frames have joined it already and are left as they are; kept bots load
// nothing and upload nothing, so they enter the new game at once, as a bot joining it would.
void ReconnectClients(const bool *kept) {
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (!kept[i] || cl.state < CS_CONNECTED) continue;
    if (const char *denied = SV_ReconnectClient(i)) {
      SV_DropClient(&cl, denied);
      continue;
    }
    cl.state = CS_CONNECTED;
    // A test client has no stats to upload and loads nothing: it enters the new game at once,
    // as it did when it was added.
    if (cl.bIsTestClient) {
      SV_SendClientGameState(&cl);
      const usercmd_t cmd{};
      SV_ClientEnterWorld(&cl, &cmd);
    }
  }
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) {
    sv_client_t &cl = svs.clients[i];
    if (!kept[i] || cl.state < CS_CONNECTED || cl.bIsTestClient) continue;
    cl.statPacketsReceived = 0;
    NET_OutOfBandPrint(NS_SERVER, cl.netchan.remoteAddress, "requeststats\n");
  }
}

}  // namespace

void SV_PublishSystemInfo(bool addFsGame) {
  static char info[BIG_INFO_STRING];
  info[0] = 0;
  dvar_info_context_t context{DVAR_SYSTEMINFO, info};
  Dvar_ForEach(Dvar_InfoStringSingleBig, &context);
  // At a spawn an empty mod folder is named outright, so that clients learn it is empty.
  if (addFsGame && !Dvar_GetStringByName("fs_game")[0]) {
    const char *key = "\\fs_game\\\\";
    if (strlen(info) + strlen(key) < BIG_INFO_STRING) I_strncat(info, sizeof(info), key);
    else Com_Printf(CON_CHANNEL_SERVER, "System Info string length exceeded key: %s Info: %s\n", "fs_game", info);
  }
  SV_SetConfigstring(CS_SYSTEMINFO, info);
  dvar_modifiedFlags &= ~DVAR_SYSTEMINFO;
}

void SV_PublishServerInfo() {
  SV_SetConfigstring(CS_SERVERINFO, Dvar_InfoString(DVAR_SERVERINFO | DVAR_SCRIPTINFO));
  dvar_modifiedFlags &= ~(DVAR_SERVERINFO | DVAR_SCRIPTINFO);
}

// Dvars made server info by script, each stored as a key of the configuration values.
void SV_PublishConfigValues() {
  dvar_config_context_t context{CONFIG_VALUE_START, CONFIG_VALUE_COUNT, DVAR_CONFIG};
  Dvar_ForEach(Dvar_InfoConfigValueSingle, &context);
  dvar_modifiedFlags &= ~DVAR_CONFIG;
}

bool SV_ParseHunkUsage(const char *text, const char *mapFile, int *usage) {
  const char *p = text;
  auto nextToken = [&p](char *out, size_t size) {
    while (*p && static_cast<unsigned char>(*p) <= ' ') ++p;
    size_t n = 0;
    while (*p && static_cast<unsigned char>(*p) > ' ') {
      if (n + 1 < size) out[n++] = *p;
      ++p;
    }
    out[n] = 0;
    return n > 0;
  };
  char token[MAX_QPATH];
  while (nextToken(token, sizeof(token))) {
    if (I_stricmp(token, mapFile)) continue;
    if (!nextToken(token, sizeof(token))) return false;
    *usage = atoi(token);
    return true;
  }
  return false;
}

void SV_BoundMaxClients(int minimum) {
  RegisterMaxClients();
  Dvar_ClearModified(sv_maxclients);
  if (sv_maxclients->current.integer < minimum) Dvar_SetInt(sv_maxclients, minimum);
}

void SV_ChangeMaxClients() {
  int count = 0;
  for (int i = 0; i < SV_MAX_CLIENTS; ++i)
    if (svs.clients[i].state >= CS_CONNECTED) count = i + 1;
  const int before = sv_maxclients->current.integer;
  RegisterMaxClients();
  if (sv_maxclients->current.integer < count) Dvar_SetInt(sv_maxclients, count);
  const int now = sv_maxclients->current.integer;
  if (now == before) return;
  // Connected clients keep their slot numbers; every slot past the new count is emptied.
  for (int i = now; i < SV_MAX_CLIENTS; ++i) memset(&svs.clients[i], 0, sizeof(sv_client_t));
  svs.numSnapshotEntities = SNAPSHOT_ENTITIES;
  svs.numSnapshotClients = SnapshotClientsFor(now);
}

void SV_SpawnServer(const char *mapname) {
  char name[64];
  I_strncpyz(name, mapname ? mapname : "", sizeof(name));
  const bool fastFiles = Dvar_GetBoolByName("useFastFile");
  R_WaitForRenderThread();
  R_WaitWorkerCmds();
  SV_InitGameType();
  if (!Com_IsDedicated() && sv_hostHooks.clientPrepareMapChange)
    sv_hostHooks.clientPrepareMapChange(name, sv_gametype->current.string);
  const bool running = Dvar_GetBoolByName("sv_running");
  if (running) AnnounceMapChange(name);
  // The level's persistent data are kept only by restarts in place.
  const int keepPersistent = 0;
  Dvar_SetStringByName("mapname", name);
  SV_ShutdownGameProgs();
  Com_Printf(CON_CHANNEL_SERVER, "------ Server Initialization ------\n");
  Com_Printf(CON_CHANNEL_SERVER, "Server: %s\n", name);
  SV_ClearServer();
  if (!running) SV_Startup();
  else SV_ChangeMaxClients();

  I_strncpyz(sv.gametype, sv_gametype->current.string, sizeof(sv.gametype));
  srand(static_cast<unsigned>(Sys_Milliseconds()));
  const uint32_t high = static_cast<uint32_t>(rand()) << 16;
  sv.checksumFeed =
      static_cast<int32_t>(high ^ static_cast<uint32_t>(rand()) ^ static_cast<uint32_t>(Sys_Milliseconds()));
  FS_Restart(0, sv.checksumFeed);
  if (!fastFiles) ReadExpectedHunkUsage(name);
  if (fastFiles && name[0] && sv_hostHooks.loadLevelZone) sv_hostHooks.loadLevelZone(name);

  SV_InitConfigstrings();
  SV_InitSquads();
  svs.snapFlagServerBit ^= 4;
  SV_ResetSnapshotRings();
  Dvar_SetStringByName("nextmap", "map_restart");
  if (Dvar_FindVar("cl_paused")) Dvar_SetIntByName("cl_paused", 0);

  // Without fast files the server reads the map's sound aliases from the alias files.
  if (!fastFiles) SND_LoadSoundAliases(va("maps/mp/%s.d3dbsp", name), 2);
  LoadWorld(name);
  SV_AdvanceServerId();
  sv.state = SS_LOADING;
  serverState = SS_LOADING;
  bool kept[SV_MAX_CLIENTS];
  SV_MarkConnectedClients(kept);
  SV_InitGameVM(0, keepPersistent);
  // The game settles for three frames before anyone sees it.
  for (int i = 0; i < 3; ++i) {
    svs.time += 100;
    SV_RunFrame();
  }
  SV_CreateBaseline();
  ReconnectClients(kept);
  PublishArchives();
  SV_PublishSystemInfo(true);
  SV_PublishServerInfo();
  SV_PublishConfigValues();
  sv.state = SS_GAME;
  serverState = SS_GAME;
  Com_Printf(CON_CHANNEL_SERVER, "-----------------------------------\n");
  SV_FetchXpMultiplier();
  if (!Com_IsDedicated() && sv_hostHooks.clientMapLoading) sv_hostHooks.clientMapLoading();
}

void SV_ResetSnapshotRings() {
  svs.nextSnapshotEntities = 0;
  svs.nextSnapshotClients = 0;
  svs.nextCachedSnapshotEntities = 0;
  svs.nextCachedSnapshotClients = 0;
  svs.nextArchivedSnapshotFrames = 0;
  svs.nextArchivedSnapshotBuffer = 0;
  svs.nextCachedSnapshotFrames = 0;
  svs.archivedSnapshotWritten = 0;
}

void SV_MarkConnectedClients(bool *connected) {
  for (int i = 0; i < SV_MAX_CLIENTS; ++i) connected[i] = svs.clients[i].state >= CS_CONNECTED;
}

const char *SV_ReconnectClient(int clientNum) {
  return sv_gameHooks.clientConnect(clientNum, svs.clients[clientNum].scriptId);
}
