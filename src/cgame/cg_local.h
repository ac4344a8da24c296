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
// The keys of a vehicle file only the client reads: wheels, treads and the sounds.
struct cg_vehicle_client_def_t {
  int texureScroll;
  int isNitrous;  // driven by the client physics
  float texureScrollScale;
  float wheelRotRate;
  float extraWheelRotScale;
  float maxSpeedMph;
  float turretHorizSpanLeft, turretHorizSpanRight, turretVertSpanUp, turretVertSpanDown;
  char gunnerWeapon[4][64];
  char engineModLoopSnd[64], engineModLoopSndPlyr[64], engineModLoopLoadSnd[64], engineModLoopLoadSndPlyr[64];
  char tankBodyDmgLeftSnd[64], tankBodyDmgRightSnd[64];
  char tankGrindLeftSnd[64], tankGrindRightSnd[64], tankGrindLeftDmgSnd[64], tankGrindRightDmgSnd[64];
  char wheelMtrlSndSoft[64], wheelMtrlSndHard[64];
  char tankBoostPerkSnd[64], tankBoostPerkSndPlyr[64];
  int numWheelMtrlSndSoft, numWheelMtrlSndHard;
  float engineModLoopNaturalRPMs, idleRPMs, gear1MinRPMs, gear1MaxRPMs, gearChangeMPH, gear2MinRPMs, gear2MaxRPMs;
  float engineModLoopModRate, engineModLoopAttenuation, engineModLoopCrossfadeLoadScale,
      engineModLoopCrossfadeDamageScale;
  int trackLengthInches;
  float clacksCurveDamageStart, clacksCurveDamageEnd, clacksCurveMaxOmitted;
  float treadGrindAttenuation, treadDamageLoopHealthRatio;
};
struct cg_vehicle_def_t {
  char name[64];
  vehicle_def_t def;
  cg_vehicle_client_def_t cl;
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
// Shellshock slot 1..15 from its file; false for another slot or a name that is not plain or found.
bool CG_RegisterShellShock(int localClientNum, int index, const char *name);
void CG_RegisterVehicleDefs(int localClientNum);
void CG_RegisterVehicleDef(int localClientNum, const char *name, int index);
// The client vehicle definition an entity state names (low 16 bits of its vehicle type), null
// when the index is at or past the definitions read.
const cg_vehicle_def_t *CG_ClientVehicleDef(int localClientNum, const entity_state_t *es);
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
// ---- server commands (cg_servercmds.cpp) ----
// Runs the server command tokenised on the command-argument stack.
void CG_ServerCommand(int localClientNum);
void CG_RemoveChatEscapeChar(char *text);
void CG_CheckEvents(int localClientNum, centity_t *cent);
void CG_ClearPoseUnion(int localClientNum, centity_t *cent);
void CG_UpdatePlayerModel(int localClientNum, int clientNum);
void CG_RegisterWeapons(int localClientNum);
void CG_RegisterCommands(int localClientNum);
void CG_RemoveCommands(int localClientNum);
void CG_FreeEntityDObj(int localClientNum, int entityNum);
void CG_InitLocalClientScripts(int localClientNum);
void CG_ShutdownLocalClientScripts(int localClientNum);
void CG_ResetAimAssist(int localClientNum);
void CG_PlayerStateEvents(int localClientNum, const player_state_t *ops, const player_state_t *ps);
// The player's own damage: the view kick and the HUD's damage direction (yaw and pitch bytes).
void CG_DamageFeedback(int yawByte, int pitchByte, int localClientNum, int damage);
// Collects the Item entities of a snapshot, whose pickups prediction foresees.
void CG_BuildPredictedItemList(int localClientNum, const cg_snapshot_t *snap);
void CG_StartCameraTween(int localClientNum, float duration);
// A dog's model instance from its actor record (or its corpse's).
void CG_UpdateActorDObj(int localClientNum, centity_t *cent, cg_actor_t *actor);
// A dog's new state: its record is marked for a rebuild and refreshed.
void CG_ResetActorAnimTree(centity_t *cent, int localClientNum);
// Notifies the client-script entity of a client entity.
void CG_NotifyScriptEntity(int localClientNum, int entityNum, const char *notify);
// The anim-script block's calls into the client's sounds and model instances.
void CG_PlayAnimScriptSound(int clientNum, int aliasHandle);
void CG_CreateEntityDObj(dobj_model_entry_t *models, uint16_t count, xanim_tree_t *tree, int entityNum,
                         int localClientNum, cg_client_info_t *ci);
DObj *CG_GetEntityDObj(int entityNum, int localClientNum);
// A model by name, from the fast files or loaded from its file (null for an empty name).
XModel *CG_RegisterModelByName(const char *name);
// The model of a model configstring (1..511), loaded when the configstring came after the start.
XModel *CG_ServerModel(int localClientNum, int index);
void CG_FreeAnimScriptDObj(int entityNum, int localClientNum);
// How many times each least step ran since the process started (what the tests look at).
struct cg_least_counts_t {
  int eventChecks;
  int predictionResets;
  int entityResets;
  int playerModelUpdates;
  int scriptThreads;
  int actorRefreshes;
  int scriptNotifies;
  int animScriptSounds;
};
extern cg_least_counts_t cg_leastCounts;

// The client game's dvars.
void CG_RegisterDvars();
// Hands the client the squad lists' view of the client infos.
void CG_RegisterSquadSource();
extern const dvar_t *cg_fov;
extern const dvar_t *cg_nopredict;
extern const dvar_t *g_synchronousClients;
extern const dvar_t *cg_gameMessageWidth;
extern const dvar_t *cg_weaponleftbone;
extern const dvar_t *cg_weaponrightbone;

// The state kept across a renderer restart.
struct memfile_t;
void CG_ArchiveState(int localClientNum, memfile_t *memFile);

// The values of a vision set in the order of its file's keys: key, kind, place in the record.
enum vision_field_kind_t { VISION_FIELD_BOOL, VISION_FIELD_FLOAT, VISION_FIELD_VEC3 };
struct vision_field_t {
  const char *key;
  vision_field_kind_t kind;
  size_t offset;
};
constexpr int CG_VISION_FIELD_COUNT = 35;
extern const vision_field_t cg_visionFields[CG_VISION_FIELD_COUNT];

// The animation trees of the client infos, corpse infos, actor records and actor corpses.
void CG_AllocClientAnimTrees(int localClientNum);
void CG_FreeClientAnimTrees(int localClientNum);

// At the frame's view step: the eye and the frame's time into the view record, and the scene begun
// with it (the scene's entity lists emptied first).
void CG_SetViewParms(int localClientNum);

// Hands the client dyn-ents the client game's time, view, snapshot gate, impacts and melee reach.
void CG_InstallDynEntHooks();
