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
// Moves the command's view through the aim assist's mouse or gamepad step; also gives the melee
// lunge target.
void CG_AimAssistMouse(int localClientNum, cl_aim_step_t *step);
void CG_AimAssistGamepad(int localClientNum, cl_aim_step_t *step);

constexpr int CG_MAX_LOCAL_CLIENTS = 1;
// The movement context of each local client.
extern player_move_t cg_pmoves[CG_MAX_LOCAL_CLIENTS];
// The client's prediction of one command: moves the predicted player state by cmd, with oldcmd the
// command predicted before it.
void CG_PredictPlayerCommand(int localClientNum, player_state_t *ps, const usercmd_t *cmd, const usercmd_t *oldcmd);
// The client row of the shared rules' side table: the world through the gathered items, then the
// client's own entities.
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
// The client's registration callback: the client record of a weapon (names, icon, view model).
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
// The developer overlays, once per frame of the active state after the screen field: the
// stats-monitor icons and the script-usage panel, then the upper-right column of figures (each
// line's value ends at x, or at x - label width with its label beside it; the advance is returned).
void CG_DrawDebugOverlays(int localClientNum);
void CG_DrawDebugInfo(int localClientNum);
float CG_DrawInfoLine(const screen_placement_t *place, const char *value, float x, float y, float labelWidth,
                      const char *label, const float *color);
float CG_DrawInfoHeader(const screen_placement_t *place, const char *heading, float x, float y, float labelWidth);
float CG_DrawFPSInfo(int localClientNum, float y);
float CG_DrawViewpos(float y);
float CG_DrawSnapshotInfo(int localClientNum, float y);
void CG_DrawStatMonitor();
void CG_DrawScriptUsage();
// The material under the crosshair (cg_drawMaterial): the renderer's pick traces through the client
// game's world-and-entities trace with the mask the dvar names, installed while the game runs.
void CG_DrawMaterialInfo(int localClientNum);
void CG_InstallMaterialPick();
void CG_RemoveMaterialPick();
// The sound channels of the kind snd_drawInfo names, in the order snd_drawSort names (0 priority,
// 1 channel, 2 alias, 3 dry level, 4 entity; the last three put free channels last).
void CG_DrawSoundInfo();
extern const int cg_debugBoxEdges[12][2];

// ---- client entities, the predicted player and the snapshots ----
constexpr int CG_MAX_ENTITIES = 1024;
constexpr int CG_FIRST_CLIENT_SIDE_ENTITY = 1024;
constexpr int CG_CLIENT_SIDE_ENTITIES = 512;
constexpr int CG_ALL_ENTITIES = CG_MAX_ENTITIES + CG_CLIENT_SIDE_ENTITIES;  // 0..1535
// Flags of a client entity.
constexpr uint32_t CENT_VALID = 0x2;             // present in the next snapshot (a client-side one: in use)
constexpr uint32_t CENT_MISSILE_LAUNCHED = 0x8;  // a missile's launch effects were played
constexpr uint32_t CENT_BURNING = 0x10;
constexpr uint32_t CENT_SCRIPT_ENTITY = 0x40;    // holds a client-script entity awaiting "entityshutdown"
constexpr uint8_t CG_BONE_NOT_LOOKED_UP = 254;
constexpr uint8_t CG_BONE_MISSING = 255;

// The player's bone controller: the root bone's turn and offset (both zero: no override).
struct cg_player_controller_t {
  vec3_t angles;
  vec3_t originOffset;
};

// Where the water around a player or a dog was last measured, and when it is next measured and
// next ripples.
struct cg_water_state_t {
  float height;
  int nextCheckTime;
  int nextRippleTime;
};

// What the renderer draws a client entity's model instance with.
struct cpose_t {
  uint8_t renderRequest;  // the renderer's: 1 bounds wanted, 2 skinning wanted
  uint8_t renderFlags;
  uint8_t eType;
  uint8_t unionType;  // the type the union below was set up for, 0 none
  uint8_t localClientNum;
  int clearedOnNewState;
  uint8_t isRagdoll;
  int ragdollHandle;
  int killcamRagdollHandle;
  int physObjId;  // 0 not created yet, -1 none (failed or finished), else the live object
  uint8_t destroyed;
  uint8_t destructibleIndex;  // 0 none
  int burnStartTime;          // ms, 0 not burning
  float moverParam;
  vec3_t origin;
  vec3_t angles;
  union {
    struct {
      const cg_player_controller_t *control;
      uint8_t boneIndex[6];  // "back_low", "back_mid", "back_up", "neck", "head", "pelvis"
      cg_water_state_t water;
    } player;
    struct {
      int triggerTime;
      int effectHandle;
    } fx;
    struct {
      // Gun pitch and yaw (degrees), or while the local player uses the turret his predicted view
      // angles in their place.
      union {
        float gunAngles[2];
        const float *viewAngles;
      };
      float gunThird;
      float pivotOffset;
      uint8_t localUse;
      float firingOscillation;
      uint8_t boneIndex[4];  // "tag_aim", "tag_aim_animated", "tag_flash", "tag_weapon"
    } turret;
    struct {
      // 65536 = 360 degrees.
      int16_t bodyPitch;
      int16_t gunYaw;  // relative to the hull
      int16_t bodyRoll;
      int16_t gunPitch;
      int16_t steerYaw;
      int16_t wheelSpin;
      int16_t spareAngle;  // never set: the wheels' third angle
      int16_t gunnerPitch[4];
      int16_t gunnerYaw[4];
      float suspensionTravel;
      float wheelSpinAngle[6];  // degrees
      float wheelSteerAngle[6];
      float wheelHeight[6];
      // The six wheel tags, then "tag_body", "tag_turret", "tag_barrel", "barrel_recoil", the four
      // gunner turrets and barrels and the four extra wheels a tank names (CG_VEH_BONE_*).
      uint8_t boneIndex[22];
      float extraWheelSpinScale;
      int wakeEffectHandle;
      float recoil;
    } vehicle;
    struct {
      int proneType;
      float bodyPitch;
      float third;
      int unused;
      float height;
      cg_water_state_t water;
    } actor;
  };
};

struct centity_t {
  cpose_t pose;
  entity_state_t currentState;  // its lerp part is the current lerp state
  entity_state_t nextState;
  int previousEventSequence;
  int weaponPoseTime;  // ms: the weapon pose of the skeleton was last applied
  vec3_t lightingOrigin;
  xanim_tree_t **animTreeHolder;  // first word: the instance's own anim tree; null without one
  void *destructible;
  void *vehicle;
  vec3_t lastNotifiedOrigin;  // where the renderer was last told about the model; 131072 after a reset
  uint32_t flags;
};

// A client-side entity (numbers 1024..1535): made by client scripts and client-side map entities.
struct client_side_entity_t {
  int leadingWord;
  const struct snd_alias_t *pendingLoopAlias;
  centity_t cent;
  char loopAliasName[64];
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

// A vision set: the post-processing and sound-filter values of one "vision/<name>.vision" file,
// in the order of the file's keys.
struct vision_set_t {
  bool glow;
  float glowBloomCutoff;
  float glowBloomDesaturation;
  float glowBloomIntensity0;
  float glowBloomIntensity1;
  float glowRadius0;
  float glowRadius1;
  float glowSkyBleedIntensity0;
  float glowSkyBleedIntensity1;
  float glowRayExpansion;
  float glowRayIntensity;
  bool filmEnable;
  float filmBrightness;
  float filmContrast;
  float filmDesaturation;
  bool filmInvert;
  vec3_t filmLightTint;
  vec3_t filmDarkTint;
  bool reviveFXEnable;
  float reviveFXContrastEdge;
  float reviveFXBrightnessEdge;
  float reviveFXDesaturationEdge;
  vec3_t reviveFXDarkTintEdge;
  vec3_t reviveFXLightTintEdge;
  float reviveFXBlurRadiusEdge;
  float reviveFXMotionblurWeight;
  float reviveFXContrastCenter;
  float reviveFXBrightnessCenter;
  float reviveFXDesaturationCenter;
  vec3_t reviveFXDarkTintCenter;
  vec3_t reviveFXLightTintCenter;
  float sndMasterRingmod;
  float sndReverbRingmod;
  float sndHiFilter;
  float sndLowFilter;
};
// A vision channel's timed blend: type 0 nothing loaded, 1 static, 2 to 6 blending.
struct vision_blend_t {
  int startTime;
  int duration;
  int type;
};
// Naked, night vision, flare, and a fourth channel.
constexpr int CG_VISION_CHANNELS = 4;

// A script menu the server asked for before the menus could open it.
struct cg_menu_request_t {
  char name[64];  // "" none
  int index;
  int mouseFlag;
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
  // The Item entities of the last next snapshot, and the local client the list was built for.
  centity_t *predictedItems[CG_MAX_SNAPSHOT_ENTITIES];
  int predictedItemCount;
  int predictedItemsClient;
  cg_menu_request_t pendingMenu;
  // The camera tween's start (ms) and length (seconds).
  int cameraTweenStart;
  float cameraTweenDuration;
  // The vision channels' "from", "to" and current sets and their blends.
  vision_set_t visionFrom[CG_VISION_CHANNELS];
  vision_set_t visionTo[CG_VISION_CHANNELS];
  vision_set_t visionCurrent[CG_VISION_CHANNELS];
  vision_blend_t visionBlend[CG_VISION_CHANNELS];
  // Kept across a renderer restart.
  int hudShowTimes[6];  // "Health", "weaponinfo", "stance", "Compass", "offhandinfo", "sprintMeter"
  int hudVisible;
  char objectiveText[1024];
  char toggleMenuName[256];
  char nakedVisionName[64];
  char nightVisionName[64];
  int pulseTextSoundTimes[32];
  // The compass map's placement, from configstrings 1342 (north yaw, degrees) and 1343 (map).
  float compassNorthYaw;
  float compassNorthCos, compassNorthSin;
  int compassMapMaterial;  // a material handle
  float compassMapUpperLeft[2];
  float compassMapWidth, compassMapHeight;
};
extern cgame_glob_t cgArray[CG_MAX_LOCAL_CLIENTS];
extern centity_t cg_entitiesArray[CG_MAX_LOCAL_CLIENTS][CG_MAX_ENTITIES];
extern client_side_entity_t cg_clientSideEntities[CG_MAX_LOCAL_CLIENTS][CG_CLIENT_SIDE_ENTITIES];
extern uint8_t cg_clientSideEntityInUse[CG_MAX_LOCAL_CLIENTS][CG_CLIENT_SIDE_ENTITIES];
// The record of entity numbers 0..1023, or the one inside the client-side record of 1024..1535;
// null for a local client or entity number outside those.
centity_t *CG_GetClientEntity(int localClientNum, int entityNum);
// Entity numbers from 1536 on give the fixed spare record.
centity_t *CG_GetEntityForFx(int localClientNum, int entityNum);

// ---- client traces: the world, the client's entities through its sector tree ----
// Empties the sector tree (its root splits the world's longer horizontal extent); links or
// relinks an entity with its current box (unlinked when it has neither model instance nor
// solid); unlinks it.
void CG_ClearSectorTree(int localClientNum);
void CG_LinkEntity(int localClientNum, int entityNum);
void CG_UnlinkEntity(int localClientNum, int entityNum);
// Which entities a trace skips besides the pass entity: the base entity itself with skipSelf, the
// parent with skipParent (a base of 1023 turns both off).
struct cg_trace_skip_t {
  int passEntity;
  int baseEntity;
  int parentEntity;
  uint8_t skipSelf;
  uint8_t skipParent;
};
// The world alone with a mask (a hit is of type entity, id 1022); CG_TraceWorld with 0x810011.
void CG_TraceWorldBox(trace_t *results, const float *start, const float *end, const float *mins, const float *maxs,
                      int contentMask);
void CG_TraceWorld(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end);
void CG_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              int passEntityNum, int contentMask, int worldA = 0, int worldB = 0);
void CG_TraceWorldAndEntities(trace_t *results, const float *start, const float *mins, const float *maxs,
                              const float *end, int passEntityNum, int contentMask, bool useModels,
                              bool staticModels, bool ropes, int worldA, int worldB,
                              const cg_trace_skip_t *skip);
// A sight test of the world's brushes, stretches inside occlusion override volumes skipped;
// blockerCache is the caller's (number + 1 of the brush that blocked last, 0 none). Safe on the
// sound occlusion thread.
bool CG_TraceSplitAtCrossings(int *blockerCache, const float *start, const float *end, int contentMask,
                              trace_t *results);
float CG_GetWaterHeight(const float *point, float heightAbove);
// CG_Trace testing every linked entity in turn, without the tree (what the tree is measured against).
void CG_TraceAllLinkedEntities(trace_t *results, const float *start, const float *mins, const float *maxs,
                               const float *end, int passEntityNum, int contentMask);

// ---- the sound system's client-game services ----
// The occlusion trace of a segment, CG_TraceSplitAtCrossings in the shape the sound system takes:
// true when something of the contents blocks it; startSolid says it began inside; the hint (0 none)
// keeps the last blocker to test first next time. Safe from the occlusion thread while the main
// thread runs; false while no world is loaded.
bool CG_SoundOcclusionTrace(const float *start, const float *end, int contentMask, int *hint, bool *startSolid);
// Plays an effect on an entity, placed at its weapon's tag.
void CG_PlayFxOnEntityTag(int localClientNum, const void *effect, int entity, int effectArg0, int effectArg1);
// Least form: the calls are counted and the last one kept.
struct cg_fx_on_tag_call_t {
  int localClientNum;
  const void *effect;
  int entity;
  int effectArg0, effectArg1;
};
extern int cg_leastFxOnTagCount;
extern cg_fx_on_tag_call_t cg_leastFxOnTagLast;
// The first calls since the count was last set to 0.
constexpr int CG_LEAST_FX_ON_TAG_KEPT = 64;
extern cg_fx_on_tag_call_t cg_leastFxOnTagKept[CG_LEAST_FX_ON_TAG_KEPT];

// ---- the scores of the server's last "scores" command, read by the HUD's scoreboard ----
constexpr int CG_MAX_SCORES = 64;
struct cg_score_t {
  int client;
  int score;
  int ping;
  int deaths;
  int team;
  int kills;
  int rank;
  int assists;
  int statusIcon;  // material handle, 0 none
  int rankIcon;
};
// The CG_MAX_SCORES rows and how many of them hold scores (the count is kept within the rows).
cg_score_t *CG_GetScoreRows(int localClientNum);
int CG_GetScoreCount(int localClientNum);
void CG_SetScoreCount(int localClientNum, int count);

// The menus' flash-bang test: blinded, or the flash's vision still strong on a player without the
// perk that shields from it.
bool CG_IsFlashbangedForMenus(int localClientNum);
// The game type of the game state, for the menus.
const char *CG_GetGameTypeForMenus(int localClientNum);
// What the HUD's crosshair reads of the flash-bang and turret state.
bool CG_IsFlashbangBlinding(int localClientNum);
bool CG_IsFlashbangOverlayStrong(int localClientNum);
int CG_GetPlayerTurretWeapon(int localClientNum);
// What the menus read of the weapons: night vision, the guided sight, a scoped turret and the
// scope overlay.
void CG_InstallWeaponMenuReads();

// ---- what the HUD's texts read of the server's commands ----
// The chat ring: its height in lines (cg_chatHeight within the ring; 0 when chat is off), the count
// of lines written and the count of the oldest line still shown.
struct cg_chat_ring_view_t {
  int height;
  int write;
  int displayStart;
};
cg_chat_ring_view_t CG_GetChatRing(int localClientNum);
// The text and arrival time of the line written as number n (displayStart <= n < write); "" and 0
// for any other n.
const char *CG_GetChatRingLine(int localClientNum, int n, int *time);
// Stops showing the oldest shown line.
void CG_DropOldestChatLine(int localClientNum);
// The vote of the configstrings: its end time (0 none), text and counts.
struct cg_vote_view_t {
  int endTime;
  int yes;
  int no;
  const char *text;
};
cg_vote_view_t CG_GetVote(int localClientNum);
// The timed screen effects by kind: 0 burning, 1 electrified, 2 transporter sick.
constexpr int CG_TIMED_EFFECT_KINDS = 3;
// Clears the effect's record and starts its screen fade unless one runs.
void CG_StopTimedScreenEffect(int localClientNum, int kind);

// ---- client scripts ----
#include "script/script_public.h"
// The client instance's built-in lookup for the compiler: the handler and its developer flag,
// null when the name is not in the client's tables.
scr_function_t CScr_GetFunction(const char **name, int *developer);
scr_method_t CScr_GetMethod(const char **name, int *developer);
// The "j_head" position of an entity's model from the client game's tag cache, refreshed when
// older than maxAge ms; false when the entity has no model or its model no such tag.
bool CG_GetHeadTagPos(int localClientNum, centity_t *cent, float *out, int maxAge);

// ---- what the HUD's hints read of the client game ----
// The invalid-command hint the events set: its kind (0 none) and start time. The HUD ends it.
struct cg_invalid_cmd_hint_t {
  int kind;
  int time;
};
cg_invalid_cmd_hint_t CG_GetInvalidCmdHint(int localClientNum);
// A refused command's kind; its time restarts only when the kind changes.
void CG_SetInvalidCmdHint(int localClientNum, int kind);
void CG_ClearInvalidCmdHint(int localClientNum);

// ---- performance histories ----
// One frame's samples of the six performance histories; the renderer calls it at each frame's end.
void CG_UpdatePerfHistories(int rendererMsec);
