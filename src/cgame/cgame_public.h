#pragma once
// The client game.
#include "universal/universal_public.h"

void CG_ProcessSnapshots(int localClientNum);
// The client game's start after the game state, through its loading stages, and its stop.
void CG_Init(int localClientNum, int serverMessageNum, int serverCommandSequence, int clientNum);
void CG_Shutdown(int localClientNum);
// The active state's part of the client-game frame that the client needs (least: the frame's user
// command, the latest snapshot's player state as the prediction, and the command packet when due).
void CG_ActiveFrame(int localClientNum);
// The entity number of the player whom the local client controls (the client game's own client number).
extern int cgLocalPlayerEntityNum;

// ---- player movement on the client ----
#include "bgame/bgame_public.h"
#include "client/client_public.h"

// The client game's hand-over to the next user command and its aim-assist step over the view
// (the records are the client's; the client reaches these through clCGameCalls).
void CG_GetUserCmdInput(int localClientNum, const player_state_t *ps, cg_usercmd_input_t *out);
// Moves the view through the aim assist; pitch and yaw in degrees. Also gives the melee lunge target.
void CG_AimAssistMouse(int localClientNum, float *pitch, float *yaw, float *meleeChargeYaw, uint8_t *meleeChargeDist);

constexpr int CG_MAX_LOCAL_CLIENTS = 1;
// The movement context of each local client.
extern player_move_t cg_pmoves[CG_MAX_LOCAL_CLIENTS];
// Least client entity boxes of the client's world that prediction traces (until client entities
// carry them); a listen server's prediction reads these, never the server's entities.
extern bg_least_entities_t cg_moveEntities;
// The client's prediction of one command: moves the predicted player state by cmd, with oldcmd the
// command predicted before it.
void CG_PredictPlayerCommand(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd);
// The client row of the shared rules' side table.
void CG_PlayerTrace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
                    int passEntityNum, int contentMask, const cm_collision_item_t *items, int itemCount);
int CG_GetEntityPosition(int localClientNum, int entityNum, float *out);
uint16_t CG_GetVehicleName(int localClientNum, int entityNum);
int CG_GetPlayerCurrentWeapon(const player_state_t *ps, int localClientNum);
bool CG_IsNotPlayer(int localClientNum, int entityNum);
// Spawns what the client game makes of its map's entities; this far, the undertow volumes that
// prediction tests (the client row of bgUndertowVolumes, at most 32, further ones ignored).
void CG_SpawnClientSideEntities(int localClientNum);

// ---- weapons of the client game ----
// The client's registration callback: the view-model side of a weapon (least: marks it registered).
void CG_RegisterWeapon(int weaponIndex);
bool CG_IsWeaponRegistered(int weaponIndex);
// The client game's start and shutdown of the shared registry.
void CG_SetupWeaponDef();
void CG_ShutdownWeaponDefs();
// The shared rules' tables the client game loads at its start: the penetration table and the
// mantle animation list (each once per process, whichever game starts first).
void CG_LoadSharedRuleTables();

// ---- the client frame's time and view, and debug drawing ----
// The client time and view origin of each local client, set by the client frame (least: tests
// set them).
struct cg_frame_view_t {
  int time;
  float viewOrigin[3];
  float viewAxis[3][3];  // forward, left, up
};
extern cg_frame_view_t cg_frameViews[CG_MAX_LOCAL_CLIENTS];
// Adds a three-axis cross of lines 10 units long centred on the point to the client debug-line
// list, kept for the given frames.
void CG_DebugStar(const float *point, int frames, const float *color);
// One line, and the 12 edges of a box turned by a yaw (degrees) about the vertical and moved to the
// origin, into the client debug-line list. Nothing is drawn without the lists.
void CG_DebugLine(const float *start, const float *end, const float *color, int depthTest, int frames);
void CG_DebugBox(const float *origin, const float *mins, const float *maxs, float yaw, const float *color,
                 int depthTest, int frames);
// The corners of such a box: corner i takes x from maxs when bit 0 of i is set, else from mins; y by
// bit 1; z by bit 2. The edges as corner pairs, in drawing order.
void CG_DebugBoxCorners(const float *origin, const float *mins, const float *maxs, float yaw, float (*corners)[3]);
extern const int cg_debugBoxEdges[12][2];

// ---- client entities, the predicted player and the snapshots ----
constexpr int CG_MAX_ENTITIES = 1024;
// Flags of a client entity.
constexpr uint8_t CENT_VALID = 0x2;             // present in the last installed snapshot
constexpr uint8_t CENT_SCRIPT_ENTITY = 0x40;    // holds a client-script entity awaiting "entityshutdown"
struct centity_t {
  uint8_t flags;
  entity_state_t currentState;  // its lerp part is the current lerp state
  entity_state_t nextState;
  vec3_t lerpOrigin;  // interpolated for this frame
  vec3_t lerpAngles;
  vec3_t lightingOrigin;
  vec3_t lastPosition;  // cached; 131072 on each axis after a new state
  uint8_t currentType;
  uint8_t interpolated;  // the frame's interpolation has run
  uint8_t ragdollCreated;
  uint8_t cachedBytes[10];  // per-type caches, 0xFE when reset
  int ragdollHandles[2];
  int previousEventSequence;
  int physObjId;
  int effectHandle;  // FX and Loop FX entities
  const void *effect;
  int dobjValid;  // a model instance is held
};

// The kill cam's state, settled by each next snapshot.
struct killcam_state_t {
  int active;
  int wasActive;
  int lastEntity;     // 1023 none
  int pendingEntity;  // 1023 none
  int kind;           // 0 none, 1 helicopter or vehicle, 2 other, 3 missile, 4 actor, 5 ballistic missile
  vec3_t origin;
  vec3_t angles;
  int missileKind;
  int holdUntil;
};

constexpr int CG_MAX_ACTORS = 16;
struct cg_actor_t {
  int actorNum;
  int valid;
  int dirty;
  int dogAnimState;
  xanim_tree_t *animTree;
};

struct shellshock_params_t;
struct cgame_glob_t {
  int clientNum;
  int localClientNum;
  int demoPlayback;
  int cubemapShot;
  int cubemapFace;
  int shouldDraw;
  int latestSnapshotNum;
  int latestSnapshotTime;
  cg_snapshot_t *snap;      // current
  cg_snapshot_t *nextSnap;  // may be the same record as snap
  cg_snapshot_t activeSnapshots[2];
  float frameInterpolation;
  int frametime;
  int time;
  int oldTime;
  int physicsTime;
  int resetPrediction;
  int renderingThirdPerson;
  int predictedValid;
  player_state_t predictedPlayerState;
  entity_state_t predictedPlayerEntity;
  vec3_t predictedError;
  float depthOfField[6];  // near start, near end, far start, far end, near blur, far blur
  int lastStats3;
  int weaponSelect;
  const shellshock_params_t *shellshockParams;
  int shellshockStartTime;
  int shellshockDuration;
  killcam_state_t killcam;
  anim_script_data_t animScriptData;  // its clientInfo are the 64 client infos
  cg_actor_t actors[CG_MAX_ACTORS];
  uint8_t playerStateReset;
  // Kept across a renderer restart.
  int hudShowTimes[6];  // "Health", "weaponinfo", "stance", "Compass", "offhandinfo", "sprintMeter"
  int hudVisible;
  char objectiveText[1024];
  char toggleMenuName[256];
  char nakedVisionName[64];
  char nightVisionName[64];
  int pulseTextSoundTimes[32];
};
extern cgame_glob_t cgArray[CG_MAX_LOCAL_CLIENTS];
extern centity_t cg_entitiesArray[CG_MAX_LOCAL_CLIENTS][CG_MAX_ENTITIES];
// Null for a local client or entity number out of range.
centity_t *CG_GetClientEntity(int localClientNum, int entityNum);
// A box trace against the world's collision model alone; a hit is of type world, id 1022.
void CG_TraceWorldBox(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                      int contentMask);
