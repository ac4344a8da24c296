#pragma once
// The client game's own records and the calls between its files.
#include "cgame/cgame_public.h"
#include "client/client_public.h"
#include "xanim/xanim_public.h"

struct font_t;
constexpr int CG_MAX_MODELS = 512;    // model index 1..511
constexpr int CG_MAX_EFFECTS = 196;   // effect index 1..195
constexpr int CG_MAX_SHELLSHOCKS = 16;  // shellshock index 1..15
constexpr int CG_FIXED_EFFECTS = 24;
constexpr int CG_MAX_VEHICLE_DEFS = 32;
constexpr int CG_CORPSE_INFOS = 8;  // player corpses, entity numbers 64..71
constexpr int CG_ACTOR_CORPSES = 8;  // actor corpses, entity numbers 72..79
constexpr int CG_FIRST_CORPSE = 64;
constexpr int CG_FIRST_ACTOR_CORPSE = 72;
constexpr int CG_MATERIAL_COUNT = 80;

// A client vehicle definition, read from "vehicles/<name>": its name and the vehicles' record.
struct cg_vehicle_def_t {
  char name[64];
  vehicle_def_t def;
};

// The client game's static record, taken from the game state and the registered media.
struct cgs_t {
  int viewWidth;
  int viewHeight;
  float viewAspect;
  int processedSnapshotNum;
  int serverCommandSequence;
  int localServer;
  char gametype[32];
  char szHostName[256];
  int maxclients;
  char mapname[64];
  char mapBaseName[64];
  XModel *gameModels[CG_MAX_MODELS];
  const struct fx_t *fxs[CG_MAX_EFFECTS];
  const struct fx_t *fixedFx[CG_FIXED_EFFECTS];
  const struct fx_t *fireFx[2];
  const struct fx_t *missingFx;
  const struct fx_t *impactFx[20];
  shellshock_params_t *holdBreathParams;
  int materials[CG_MATERIAL_COUNT];
  int materialCount;
  font_t *smallDevFont;
  font_t *bigDevFont;
  int voteTime;
  int voteYes;
  int voteNo;
  char voteString[256];
  float compassNorthYaw;
  uint8_t isLoading;
  cg_client_info_t corpseInfo[CG_CORPSE_INFOS];
  cg_actor_t actorCorpses[CG_ACTOR_CORPSES];
  cg_vehicle_def_t vehicleDefs[CG_MAX_VEHICLE_DEFS];
  int vehicleDefCount;
  int mediaLoaded;
};
extern cgs_t cgsArray[CG_MAX_LOCAL_CLIENTS];
// The shellshock parameters of each shellshock configstring (index 1..15) and of "hold_breath_mp".
extern shellshock_params_t *cg_shellshockParams[CG_MAX_SHELLSHOCKS];

// The loading print and the screen's refresh during a stage ("" ends the stage).
void CG_LoadingString(int localClientNum, const char *text);
void CG_RegisterGraphics(int localClientNum, const char *mapBaseName);
void CG_ParseServerInfo(int localClientNum);
// A plain name: letters, digits, '_' and '-' (the names configstrings hand to file paths).
bool CG_IsPlainName(const char *name);
void CG_RegisterVehicleDefs(int localClientNum);
void CG_RegisterVehicleDef(int localClientNum, const char *name, int index);
void CG_InitTagCaches(int localClientNum);
void CG_FreeTagCaches(int localClientNum);
// The world position of a tag of a player entity: from its two-entry cache ("j_head", "j_helmet"),
// refreshed when older than maxAge or when forced; the time of the value (0 for the entity origin).
int CachedTag_GetTagPos(int localClientNum, const char *tagName, centity_t *cent, float *out, int maxAge, bool force);
int CachedTag_NoCache_GetTagPos(int localClientNum, centity_t *cent, float *out, const char *tagName);

// ---- snapshot processing ----
cg_snapshot_t *CG_ReadNextSnapshot(int localClientNum);
void CG_SetInitialSnapshot(int localClientNum, cg_snapshot_t *snap);
void CG_SetNextSnap(int localClientNum, cg_snapshot_t *snap);
void CG_TransitionSnapshot(int localClientNum);
void CG_TransitionKillcam(int localClientNum);
void CG_SetEntityNextState(int localClientNum, centity_t *cent, int resetLerp);
void CG_ResetEntity(int localClientNum, centity_t *cent);
void CG_ResetAllEntities(int localClientNum);
bool CG_IsFlashbangBlinding(int localClientNum);
bool CG_IsFlashbangOverlayStrong(int localClientNum);

// ---- later parts of the client game, in their least forms (cg_least_later.cpp) ----
void CG_ResetPredictedPlayerState(int localClientNum);
void CG_ExecuteNewServerCommands(int localClientNum, int latestSequence);
void CG_CheckEvents(int localClientNum, centity_t *cent);
void CG_ClearPoseUnion(int localClientNum, centity_t *cent);
void CG_UpdatePlayerModel(int localClientNum, int clientNum);
void CG_RegisterWeapons(int localClientNum);
bool CG_RegisterImpactEffects(const char *mapBaseName);
void CG_RegisterCommands(int localClientNum);
void CG_RemoveCommands(int localClientNum);
void CG_FreeEntityDObj(int localClientNum, int entityNum);
void CG_InitLocalClientScripts(int localClientNum);
void CG_ShutdownLocalClientScripts(int localClientNum);
void CG_ResetAimAssist(int localClientNum);
void CG_PlayerStateEvents(int localClientNum, const player_state_t *ops, const player_state_t *ps);
// How many times each least step ran since the process started (what the tests look at).
struct cg_least_counts_t {
  int eventChecks;
  int predictionResets;
  int entityResets;
  int playerModelUpdates;
  int commandsRegistered;
  int scriptThreads;
};
extern cg_least_counts_t cg_leastCounts;

// The client game's dvars.
void CG_RegisterDvars();
extern const dvar_t *cg_fov;
extern const dvar_t *cg_nopredict;
extern const dvar_t *g_synchronousClients;
extern const dvar_t *cg_gameMessageWidth;
extern const dvar_t *cg_weaponleftbone;
extern const dvar_t *cg_weaponrightbone;

// The state kept across a renderer restart.
struct memfile_t;
void CG_ArchiveState(int localClientNum, memfile_t *memFile);
