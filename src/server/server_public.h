#pragma once
// The server's face to the other subsystems.

// Non-zero when a server frame is due; command execution clears it and runs the frame first.
extern int serverFramePending;
// 2 while a game runs (a map has been spawned).
extern int serverState;
void SV_RunFrame();
// The height of the water surface above a point's column (the renderer's water height when the
// world has no water surface there, or a solid lies between): the water level of player movement
// on both sides, and the entities' depth in water.
float SV_DepthInWater(const float *point);
// Stores key and value in a configuration string of the range [start, start + max).
void SV_SetConfigValueForKey(int start, int max, const char *key, const char *value);
// The server.
#include "universal/universal_public.h"

void SV_InitConstConfigStrings();
void SV_Init();
// Runs the server frames due (or the requested kill); returns the frame time for the rest of the frame.
int SV_CheckKillAndRunFrame(int msec);
void SV_Shutdown(const char *reason);
void SV_ShutdownGameProgs();
// The shared debug lists around a server frame: the server lists count down before it and are
// copied for the renderer after it.
void SV_BeginDebugFrame();
void SV_EndDebugFrame();
void SV_AddDedicatedCommands();
// Milliseconds the last server frame took.
int SV_GetLastFrameMsec();
// A packet for the running server (from its socket or the loopback).
void SV_PacketEvent(net_address_t from, msg_t *msg);

// What a map start and a restart need of the engine above the server; the host fills it at
// start-up, and an empty entry is skipped.
struct sv_host_hooks_t {
  void (*resetLevelData)();                    // the engine's level data before a load
  void (*loadLevelZone)(const char *mapName);  // the map's zone, with fast files
  // The server and the level end with the reason; a listen server's client gets its screens back.
  void (*shutdownServerAndRestartClient)(const char *reason);
  // A listen server's own client: before a map spawns (the map and game type), and once it has.
  void (*clientPrepareMapChange)(const char *mapName, const char *gametype);
  void (*clientMapLoading)();
};
extern sv_host_hooks_t sv_hostHooks;
// The server's face.
#include "bgame/bgame_public.h"
#include "delta/delta_public.h"  // archived_entity_t

// ---- the game's entity and client records ------------------------------------------------------
// The game above fills them; the server reads the entity state, the shared part of the entity and
// the client's player state, session and name, so the records are declared on this face.
constexpr int GENTITY_COUNT = 1024;
constexpr int CLIENT_SLOT_COUNT = 64;
constexpr int ENTITY_WORLD = 1022;
constexpr int ENTITY_NONE = 1023;
// The two reserved rings of eight slots after the client slots, then the general slots.
constexpr int PLAYER_CLONE_RING_FIRST = 64;
constexpr int ACTOR_CORPSE_RING_FIRST = 72;
constexpr int RESERVED_RING_SIZE = 8;
constexpr int FIRST_GENERAL_ENTITY = 80;
// A freed slot is reused only this long after it was freed, unless the pool is nearly full.
constexpr int ENTITY_REUSE_DELAY_MS = 500;
constexpr int ENT_HANDLE_COUNT = 4096;
constexpr int SENTIENT_COUNT = 80;
constexpr int MAX_ATTACHED_MODELS = 19;

// svFlags bits of gentity.
constexpr uint8_t SVF_NOT_SENT = 0x01;
constexpr uint8_t SVF_HITBOX_FIXED = 0x02;
constexpr uint8_t SVF_HITBOX_RADIUS = 0x04;
constexpr uint8_t SVF_SEND_ALL = 0x08;
constexpr uint8_t SVF_OBJECTIVE = 0x10;
constexpr uint8_t SVF_CYLINDER = 0x20;
constexpr uint8_t SVF_DISK = 0x40;

// A safe reference to an entity (or a sentient): cleared when its target is freed.
struct ent_handle_t {
  uint16_t number;  // entity number + 1, 0 = none
  uint16_t link;    // its node in the handle-node pool
};
static_assert(sizeof(ent_handle_t) == 4);
typedef ent_handle_t sentient_handle_t;

struct gclient_t;
struct gentity;
struct actor_t;
struct sentient_t;
struct turret_info_t;
struct destructible_t;
struct scr_vehicle_t;
struct tag_info_t;

// Rounds an item carries for one weapon: reserve, clip (-1: filled from the reserve) and the item
// index of that weapon (weapon + 256 x world-model variant).
struct item_ammo_slot_t {
  int ammo;
  int clip;
  int item;
};

// The part of a game entity only missiles use (guidance, rest, fuse and dud state).
struct gentity_missile_t {
  vec3_t targetOffset;
  float travelled;  // counted only for weapons with an activation distance
  vec3_t restNormal;
  int team;
  vec3_t drift;  // curvature or destabilization rate
  float destabilizeTime;
  int fireTime;
  int aiEventTime;
  int madeDud;
  int javelinStage;
  int javelinDirect;
};

// The game entity. The server reads the entity state and the shared part that follows it.
struct gentity {
  entity_state_t s;
  // The part the server shares.
  uint8_t linked;
  uint8_t bmodel;
  uint8_t svFlags;
  int clientMask[2];
  uint8_t inuse;
  int broadcastTime;
  vec3_t mins;
  vec3_t maxs;
  int contents;
  vec3_t absmin;
  vec3_t absmax;
  vec3_t currentOrigin;
  vec3_t currentAngles;
  ent_handle_t ownerNum;
  int eventTime;
  // The game's members.
  gclient_t *client;
  actor_t *actor;
  sentient_t *sentient;
  turret_info_t *turret;
  destructible_t *destructible;
  scr_vehicle_t *vehicle;
  uint16_t model;
  uint8_t physicsObject;
  uint8_t canDamage;
  uint8_t handler;
  uint16_t classname;
  uint16_t target;
  uint16_t targetname;
  uint16_t script_noteworthy;
  uint32_t attachIgnoreCollision;
  int spawnflags;
  int flags;
  int lastEventTime;
  int freeAfterEvent;
  int unlinkAfterEvent;
  int clipmask;
  int lastRunFrame;
  ent_handle_t parent;
  int nextthink;
  int health;
  int maxHealth;  // the entity's own maximum, 0 when unset (players use their client's)
  int dmg;
  int count;
  ent_handle_t missileTarget;
  gentity_missile_t missile;
  tag_info_t *tagInfo;
  gentity *tagChildren;
  uint16_t attachModelNames[MAX_ATTACHED_MODELS];
  uint16_t attachTagNames[MAX_ATTACHED_MODELS];
  int useCount;
  int physObj;  // 0 none, -1 reserved without an object
  // The phases of a script mover's timed move and turn.
  struct mover_fields_t {
    float moveDecelTime;
    float rotateDecelTime;
    float moveSpeed;
    float rotateSpeed;
    float moveMidTime;
    float rotateMidTime;
    vec3_t moveAccelEnd;
    vec3_t moveDecelStart;
    vec3_t moveGoal;
    vec3_t rotateAccelEnd;
    vec3_t rotateDecelStart;
    vec3_t rotateGoal;
  } mover;
  gentity *nextFree;
  int birthtime;
  uint8_t turretActive;          // a player on a turret, a used turret; on an item: the next touch is a pickup
  int nextAreaDamageTime;        // a player is hurt by damage areas again from this level time
  item_ammo_slot_t itemAmmo[2];  // an item's weapon and its alternate weapon
  // Triggers: damage-trigger filters, the hurt trigger's next allowed time, the client slot that may
  // use a trigger_use (1023 anyone), the revive team and the use trigger's look-at requirement.
  int threshold;
  int accumulate;
  int hurtTouchTime;
  int useRestriction;
  uint8_t reviveTeam;
  uint8_t requireLookAt;
};

// Session teams.
constexpr int TEAM_FREE = 0;
constexpr int TEAM_AXIS = 1;
constexpr int TEAM_ALLIES = 2;
constexpr int TEAM_SPECTATOR = 3;

// The block of a client that survives respawning.
struct client_session_t {
  int sessionState;
  int sessionTeam;
  int score;
  int deaths;
  int kills;
  int assists;
  uint16_t statusIcon;
  int spectatorClient;  // the client scripts make a spectator follow
  int followClient;     // the client the spectator follows now
  int killCamEntity;
  int archiveTime;
  int votesCalled;
  client_state_t cs;  // what the snapshots carry of the client beyond its name and team
};

struct gclient_t {
  player_state_t ps;
  int connected;
  client_session_t sess;
  char name[32];
  char clanAbbrev[8];
  int maxhealth;
  int psoffsettime;
  int hasradar;
  int disallowvehicleusage;
  int buttons;
  int oldbuttons;
  // Connection, user info and command handling.
  int clientIndex;
  int localClient;  // the host's own client or a local bot
  int predictItems;
  int noclip;
  int ufo;
  char requestedName[32];
  unsigned int pers;   // the persistent script object
  int spectatingMask;  // teams a spectator may not watch
  int inactivityTime;
  int inactivityWarning;
  int latchedButtons;
  int buttonsPressed;
  int useHeld;
  usercmd_t lastCmd;
  usercmd_t oldCmd;
  int lastCmdTime;
  int commandTime;  // of the last command, for weapons under antilag
  int lastSpawnTime;
  int lastVoiceTime;
  // Set by the player methods: the enter time and the ping effect's end.
  int enterTime;
  int pingPlayerTime;
  int squadInfo;
  int compassPreviousEnt;
  int lastHandledEventSequence;
  float moveSpeedScale;
  int viewlockedPlayerEnt;
  ent_handle_t useTarget;  // released whenever the client is reset
  int useTime;             // level time of the use press that chose useTarget
  int freezeControls;      // the freezecontrols player method's flag: no use while set
  // Damage feedback of the frame.
  int damage_blood;
  vec3_t damage_from;
  int damage_fromWorld;
  int lastStand;  // set by a killing hit with the last-stand perk until revive or death
  int lastDamageTime;
  float viewKickPitch;
  float viewKickYaw;
  vec3_t kickAngles;  // the view kick of the last shot, as the predicting client computes it
  int swimTime;
  vec3_t oldOrigin;
  // What the game frame last told the player's scripts: the weapon and three states.
  int lastWeapon;
  uint8_t previouslyFiring;
  uint8_t previouslyUsingNightVision;
  uint8_t previouslySprinting;
};

// ---- the game above the server ----------------------------------------------------------------
// What the server calls of the game: its start and shutdown, its frames, the life of its clients,
// the squad events, the entity controllers before a trace and the game's configstring rows. The
// host fills it with constant entries.
struct sv_game_hooks_t {
  void (*initGame)(int levelTime, int randomSeed, int restart, int keepPersistent);
  void (*shutdownGame)(int freeScripts);
  void (*runFrame)(int levelTime);
  // Null when the client may join, else the refusal text.
  const char *(*clientConnect)(int clientNum, unsigned int scriptPersId);
  void (*clientUserinfoChanged)(int clientNum);
  void (*clientBegin)(int clientNum);
  void (*clientDisconnect)(int clientNum);
  void (*clientThink)(int clientNum);
  // A reliable client command that the server's own table does not answer.
  void (*clientCommand)(int clientNum);
  void (*setClientCommandTime)(gclient_t *client, int time);
  void (*relayVoice)(gentity *talker, const uint8_t *data, int size);
  void (*setSquadObjective)(float u, float v, int squad, int on);
  void (*squadTempEvent)(int squad, int kind, int clientNum);
  void (*squadTempEventForClient)(int otherClientNum, int kind, int receivingClientNum);
  void (*updateEntityControllers)(gentity *ent, const uint32_t *bones);
  void (*initConstConfigstrings)();
  int (*findConstConfigstring)(const char *name);
  bool (*isReservedConfigstring)(int index);
  bool (*isGameType)(const char *name);
};
extern sv_game_hooks_t sv_gameHooks;

// ---- the game's entities in the server's world ------------------------------------------------
struct trace_t;
struct cm_collision_item_t;

// Tells the server where the game's entity and client arrays are and how large one record is.
void SV_LocateGameData(gentity *gEnts, int numGEntities, int sizeofGEntity, gclient_t *clients, int sizeofGameClient);
gentity *SV_GentityNum(int num);
// Hands the collision world's area tree the server's access to its entities (at server start).
void SV_InitAreaEntities();
// Empties the area tree of the loaded map and forgets every entity's link (at map start).
void SV_ClearWorld();

// What a server trace skips.
struct trace_skip_params_t {
  int baseEntity;    // 1023 none
  int parentEntity;  // -1 none
  uint8_t skipSelf;
  uint8_t skipParent;
  uint8_t skipSiblings;
  uint8_t skipChildren;
};

void SV_LinkEntity(gentity *ent);
void SV_UnlinkEntity(gentity *ent);
// Relinks an entity whose origin alone changed, for a moment in which no snapshot is built (the
// hit tests of one shot): a linked entity keeps the clusters of its last full link, and where the
// area tree holds it in the same node only its link box and trace record change.
void SV_RelinkMovedEntity(gentity *ent);
// Where traces can hit the entity: now, and, relative to its origin, once linked anywhere with its
// present bounds and flags (its own box; with hit volumes or a brush model every box linking gives).
void SV_GetEntityTraceBox(const gentity *ent, float *nowMins, float *nowMaxs, float *relMins, float *relMaxs);
// For the traces of one shot, every segment from start to a point within halfSize of end: bit i
// set for each client slot below count whose entity such a trace may reach where it stands or,
// linked as it is, at any origin SV_GetClientPositionAtTime can give it now; set too where that
// is not known, and where the entity is not linked (moving it links it: a place of its own).
uint64_t SV_ClientsInReachOfSegment(const float *start, const float *end, const float *halfSize, int count);
int SV_ClipHandleForEntity(const gentity *ent);
void SV_SetupTraceSkipParams(trace_skip_params_t *params, int entityNum);
// hitPriority: the hit-priority list of located traces (null none); worldItems replace the world
// tree when given.
void SV_Trace(trace_t *results, const float *start, const float *mins, const float *maxs, const float *end,
              const trace_skip_params_t *skip, int contentmask, int locational, const uint8_t *hitPriority,
              int staticModels, const cm_collision_item_t *worldItems = nullptr, int worldItemCount = 0);
int SV_SightTrace(const float *start, const float *end, const float *mins, const float *maxs, int passEntityNum0,
                  int passEntityNum1, int contentmask, int locational, int staticModels);
void SV_SightTraceToResult(const float *start, const float *end, int *hitNum, const float *mins, const float *maxs,
                           int passEntityNum, int contentmask);
int SV_SightTraceSkipEntities(const float *start, const float *end, const cm_collision_item_t *items, int itemCount,
                              int *hitNum, int passEntityNum0, int passEntityNum1, int contentmask);
int SV_BoxTraceHitsEntity(const float *start, const float *end, const float *mins, const float *maxs, int entityNum,
                          int contentmask);
int SV_PointContents(const float *p, int contentmask);
int SV_BoxTouchesEntity(const gentity *ent, const float *mins, const float *maxs);
int SV_IsEntityVisibleFromPoint(int entnum, const float *point);
void SV_CreateBaseline();
// The squared distance beyond which an entity is not seen from a point; 3.4028235e38 unset.
extern float sv_entityCullDistSq;

// ---- the server's services to the game -------------------------------------------------------
struct DObj;
struct XModel;
// Kinds of server commands: droppable for a client that is not active or lags, or always queued.
constexpr int SV_CMD_CAN_IGNORE = 0;
constexpr int SV_CMD_RELIABLE = 1;
// A server command to one client, or to all with -1.
void SV_GameSendServerCommand(int clientNum, int kind, const char *text);
void SV_SetConfigstring(int index, const char *text);
void SV_GetConfigstring(int index, char *buffer, int size);
// The script string id a configstring holds (0 while the table is not set up) and its length.
uint16_t SV_GetConfigstringConst(int index);
int SV_GetConfigstringLength(int index);
// Gives every configstring and the empty-string slot the interned empty string (map spawn).
void SV_InitConfigstrings();
// Releases the configstrings' string references and clears them.
void SV_ClearConfigstrings();
void SV_SetGameEndTime(int time);
int SV_SetBrushModel(gentity *ent);
XModel *SV_XModelGet(const char *name);
int SV_EntityHasDObj(const gentity *ent);
int SV_DObjGetBoneIndex(const gentity *ent, unsigned int tagName);
void SV_DObjDumpInfo(const gentity *ent);
// The hit volumes of the entity's posed bones as white debug lines of one frame.
void SV_DrawEntityHitBoxes(const gentity *ent);
// The skeleton arena: emptied at every step that runs game code.
constexpr int SV_SKEL_MEMORY_SIZE = 262144;
constexpr int SV_SKEL_MEMORY_USED = SV_SKEL_MEMORY_SIZE - 16;
void *SV_AllocSkelMemory(unsigned int size);
void SV_ResetSkeletonCache();
int SV_DObjCreateSkelForBone(DObj *obj, int boneIndex);
int SV_DObjCreateSkelForBones(DObj *obj, const uint32_t *boneBits);
int SV_MapExists(const char *name);
// Whether a map is there to be voted for, from fast files when they are in use.
int SV_VoteMapExists(const char *name);
// The snapshot archive's look-backs: a client's player and client state archiveTime ms ago (the
// time may be shortened to what the archive holds; 1 when found), and its origin at a server
// time of at most 400 ms ago.
int SV_GetArchivedPlayerState(int *archiveTime, int clientNum, player_state_t *ps, client_state_t *cs);
int SV_GetClientPositionAtTime(int clientNum, int serverTime, float *origin);
// The bounds of every origin SV_GetClientPositionAtTime can give for the client now (its current
// state and the archived frames of the last 400 ms); false when they are not known.
bool SV_GetClientPositionBounds(int clientNum, float *mins, float *maxs);
int SV_GetGuid(int clientNum);
// The server's copy of a client's stats: indices 0-1999 are bytes, 2000-3497 ints; any other index
// reads 0 and is not written. A changed value is sent to the client ('N').
int SV_GetClientStat(int clientNum, int index);
void SV_SetClientStat(int clientNum, int index, int value);
int SV_IsLocalClient(int clientNum);
void SV_SetUserinfo(int clientNum);
// Connects a test client and puts it into the world: its entity, or null when every slot is taken.
gentity *SV_AddTestClient();
// Every connected client gets a fresh, empty script object (the game is shutting down its scripts).
void SV_ResetClientScriptObjects();
// 1 when a connected client has that online id.
int SV_IsOnlineIdConnected(uint64_t onlineId);
void SV_InitGameType();
void SV_InitGameVM(int restart, int keepPersistent);
void SV_RestartGameProgs(int keepPersistent);

// ---- the server's clients as the game reads them ----------------------------------------------
// The server's copy of the client's user info; a slot outside sv_maxclients is a drop error.
void SV_GetUserinfo(int clientNum, char *buffer, int bufferSize);
// The client's latest user command.
void SV_GetUsercmd(int clientNum, usercmd_t *cmd);
// Asks for the client to be dropped with the reason (a localization reference).
void SV_GameDropClient(int clientNum, const char *reason);
// Voice frames: the listener's queue (a full queue drops the frame), its mute list and its wish.
void SV_QueueVoicePacket(int talkerNum, int listenerNum, const uint8_t *data, int size);
int SV_ClientHasClientMuted(int listenerNum, int talkerNum);
int SV_ClientWantsVoiceData(int clientNum);
int SV_GetClientPing(int clientNum);
// Squads. The squad word of a client: bits 0-5 the squad id, 6-11 the owner, 0x1000 in a squad,
// 0x2000 locked; 0 for none (and for numbers outside the slots).
int SV_GetClientSquadID(int clientNum);
// The owner of the client's squad, -1 for none.
int SV_GetSquadOwner(int clientNum);
// The lowest free id of the team's range (axis 32..43, any other team 0..11), -1 when none.
int SV_AllocSquadId(int team);
void SV_FreeSquadId(int id);
void SV_CreateSquadForClient(int clientNum, int id);
// Team 0: the client's own.
void SV_CreateSquadForTeam(int team, int clientNum);
void SV_JoinSquadOfClient(int clientNum, int owner);
// Takes the client out of the owner's squad: an owner hands the squad on or ends it.
void SV_RemoveClientFromSquad(int clientNum, int owner);
void SV_LeaveSquad(int clientNum);
void SV_LockSquad(int clientNum);
void SV_UnlockSquad(int clientNum);
// The first squad whose word is the given one keeps the marker (its position only when on).
void SV_SetSquadObjective(int squadWord, float u, float v, int on);
// At a game connect: the client rejoins the squad it was last in on this map.
void SV_RestoreClientSquad(int team, int clientNum);
// The numbers of the linked entities whose boxes meet the box and whose contents meet the mask.
int SV_AreaEntities(const float *mins, const float *maxs, int *entityList, int maxCount, int contentMask);
