#pragma once
// World objects: destructibles, dynamic entities, flames.
#include "universal/universal_public.h"

void Destructible_Frame(int msec);
void DynEnt_LoadEntities();
void Flame_InitParticlePools();
void Flame_InitClientParticlePool();
void Flame_InitSharedParticlePool();
void Flame_InitStreamPools();
void Flame_InitChildParticlePools();
void Flame_Init();
// Advances the server's flames to the time (each game frame).
void Flame_ServerFrame(int time);
struct flame_table_t;
// What feeds an entity's flame stream for one frame.
struct flame_stream_input_t {
  bool on;
  float angles[3];  // of the aim axes
  float muzzle[3];
  float scale[3];
  float origin[3];  // the firing entity's
  const flame_table_t *table;
  int damage;
  float damageDuration;
  float damageInterval;
  int time;
};
// Finds or takes the entity's server flame stream (none when all are taken) and updates it.
void Flame_UpdateServerStream(int entityNum, const flame_stream_input_t *input);
// The client's flamethrower of an entity holding a weapon of class "gas", each frame (see the flame
// section at the end).
struct flame_client_input_t;
void Flame_EntityUpdate(int localClientNum, int entityNum, const flame_client_input_t *input);

struct trace_t;
struct destructible_t;
// Frees an entity's destructible record.
void Destructible_Free(destructible_t *destructible);
struct gentity;
// Radius damage to the pieces of an entity's destructible with distance falloff between the inner
// and outer values; the damage left for the entity itself.
float Destructible_RadiusDamage(gentity *ent, const float *origin, float damage, float inner, float outer,
                                int meansOfDeath, gentity *attacker);
// Clip the server's point and box traces against the dynamic entities: the fraction is clamped to
// at most 1, and the box form acts only for the contents mask 0x280e833.
void DynEnt_ClipPointTrace(const float *start, const float *end, int contentmask, trace_t *results);
void DynEnt_ClipMoveTrace(const float *start, const float *end, const float *mins, const float *maxs, int contentmask,
                          trace_t *results);
// A bullet's damage to a dynamic entity of the model or brush kind (trace hit type and id): its
// health drops, and one that breaks leaves the collision sectors.
void DynEnt_BulletDamage(int hitType, int id, int damage);
// Whether a destructible definition is simulated by the clients only.
bool Destructible_IsClientSide(const char *name);
// The level's disabled destructible piece names (script strings, each held by the list): a name is
// added once, while there is room for it. Clearing releases them (when scripts enable all and at
// game shutdown); a level start forgets whatever an ended string pool may have left.
constexpr int DESTRUCTIBLE_MAX_DISABLED_PIECES = 10;
void Destructible_DisablePiecesNamed(uint16_t name);
void Destructible_ClearDisabledPieces();
void Destructible_ForgetDisabledPieces();
int Destructible_GetDisabledPieces(const uint16_t **names);

// The client dynamic entities' frame of a local client, and their per-view step after the main
// view's static models (the renderer's scene driver runs both).
void DynEntCl_Frame(int localClientNum);
void DynEntCl_ViewStep();

// ---- Destructibles: definitions, the client records, the game-state record ----
struct DestructibleDef;
struct destructible_piece_t;
struct destructible_stage_t;
struct XModel;
struct fx_t;
struct msg_t;
constexpr int DESTRUCTIBLE_MAX_PIECES = 32;
constexpr int DESTRUCTIBLE_STAGES = 5;
constexpr int DESTRUCTIBLE_CL_POOL_SIZE = 64;
constexpr int DESTRUCTIBLE_NO_ENTITY = 1023;
// The plain values of pieces and stages live in the records' stream images (`raw`), where fast
// files put them and where the file loader writes them too.
constexpr int DESTRUCTIBLE_STAGE_BREAK_HEALTH = 4;  // float, a fraction of the piece's health
constexpr int DESTRUCTIBLE_STAGE_FLAGS = 8;         // int
constexpr int DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY = 1;
constexpr int DESTRUCTIBLE_PIECE_PARENT = 206;            // uint8
constexpr int DESTRUCTIBLE_PIECE_PARENT_DAMAGE = 208;     // float
constexpr int DESTRUCTIBLE_PIECE_BULLET_SCALE = 212;      // float
constexpr int DESTRUCTIBLE_PIECE_EXPLOSIVE_SCALE = 216;   // float
constexpr int DESTRUCTIBLE_PIECE_DAMAGE_ENTITY = 220;     // float
constexpr int DESTRUCTIBLE_PIECE_HEALTH = 228;            // int
struct destructible_piece_values_t {
  int health;
  uint8_t parentPiece;
  float parentDamage, bulletDamageScale, explosiveDamageScale, damageEntity;
};
destructible_piece_values_t Destructible_GetPieceValues(const destructible_piece_t *piece);
float Destructible_GetStageBreakHealth(const destructible_stage_t *stage);
int Destructible_GetStageFlags(const destructible_stage_t *stage);
// The definition of that name: the fast file's asset, else the cached or newly read
// "destructibledef/%s" file. Null (after the file's error print) when there is none.
const DestructibleDef *Destructible_FindDef(const char *name);
DestructibleDef *Destructible_LoadDef(const char *name);
// Reads "destructiblepiece/%s" into the record; null when the file failed.
destructible_piece_t *Destructible_LoadPiece(const char *name, destructible_piece_t *piece);
// The stage (0..4) the piece shows at the health, -1 when it is gone.
int Destructible_GetPieceStage(const DestructibleDef *def, int piece, int health);

struct destructible_pending_state_t {
  uint32_t masks[DESTRUCTIBLE_STAGES];
  int time;
};
struct destructible_piece_burn_t {
  int burnTime;
  int burnEffect;
};
// One destructible entity's run-time record (server and client pools use the same record).
struct destructible_t {
  int entityNumber;  // DESTRUCTIBLE_NO_ENTITY: free
  int16_t health[DESTRUCTIBLE_MAX_PIECES];  // -1 destroyed
  int xdolls[DESTRUCTIBLE_MAX_PIECES];
  destructible_piece_burn_t pieceBurn[DESTRUCTIBLE_MAX_PIECES];
  int burnStart;
  uint8_t localClient;
  uint8_t springRow;  // 1-based row of the spring table, 0 none
  const DestructibleDef *def;
  int flags;
  destructible_pending_state_t pendingStates[5];
  bool pendingUsed;
};
constexpr int DESTRUCTIBLE_FLAG_DOLL_TOUCHED = 1;
constexpr int DESTRUCTIBLE_FLAG_INITIALISED = 2;

// One model of an entity's model list: the model and the bone (script string) it hangs from.
struct destructible_model_entry_t {
  XModel *model;
  uint16_t attachBone;
};
// What the client game tells the destructibles about one of its entities.
struct destructible_cl_entity_t {
  int eType;
  int eFlags;
  int defSlot;  // un1: the slot among the destructible configstrings
  float origin[3];
  float angles[3];
  bool hasModelInstance;
};
// The client game's services the client destructibles use; each may be left null.
struct destructible_cl_hooks_t {
  bool (*getEntity)(int localClientNum, int entityNum, destructible_cl_entity_t *out);
  const char *(*getConfigString)(int localClientNum, int index);
  // World axis and origin of a bone of the entity's model instance; false without it.
  bool (*getTagWorldTransform)(int localClientNum, int entityNum, uint16_t tag, float axis[3][3], float origin[3]);
  void (*rebuildModel)(int localClientNum, int entityNum);
  // Plays an effect on a bone of the entity (looping: kept alive until killed); its handle, 0 none.
  int (*playFxOnTag)(int localClientNum, int entityNum, const fx_t *fx, uint16_t tag, bool looping);
  void (*setSpringRow)(int localClientNum, int entityNum, int row);
  int (*getTime)(int localClientNum);
  bool (*killcamPlaying)(int localClientNum);
  // The client time minus the replay offset of the current snapshot.
  int (*replayTime)(int localClientNum);
};
extern destructible_cl_hooks_t destructibleCl_hooks;

// The entity's record (allocated on first use) and its model list: entry 0 the entity's model,
// the caller's attached models after it, then the pieces' current models; returns the new count.
int DestructibleCl_Create(int localClientNum, int entityNum, destructible_model_entry_t *models, int count,
                          int maxCount);
destructible_t *DestructibleCl_Find(int localClientNum, int entityNum);
destructible_t *DestructibleCl_GetRecord(int poolIndex);
int DestructibleCl_PoolIndex(const destructible_t *record);
void DestructibleCl_Free(destructible_t *record);
void DestructibleCl_Release(int localClientNum, int entityNum);
// Frees every client record (level end), or those of one local client.
void DestructibleCl_FreeAll();
void DestructibleCl_FreeLocalClient(int localClientNum);
// Piece 0's pristine model: the base model a client-only destructible is built on.
XModel *Destructible_GetBaseModel(const DestructibleDef *def);
// A client-only destructible of a client-side entity: its record with the definition.
destructible_t *DestructibleCl_SpawnClientOnly(int localClientNum, int entityNum, const DestructibleDef *def);
void DestructibleCl_Damage(int localClientNum, int entityNum, int hitPart, const float *dir, const float *point,
                           int damage, int meansOfDeath);
float DestructibleCl_RadiusDamage(int localClientNum, int entityNum, const float *origin, float maxDamage,
                                  float minDamage, float radius, int meansOfDeath);
bool DestructibleCl_DamagePiece(destructible_t *record, int piece, int damage, const float *point, const float *dir,
                                int meansOfDeath, bool propagate);
bool DestructibleCl_SetPieceHealth(int piece, destructible_t *record, const float *dir, const float *point, int health,
                                   int meansOfDeath, bool rebuild);
int DestructibleCl_HealthFromMasks(const DestructibleDef *def, int piece, const uint32_t *masks);
// EV_DESTRUCTIBLE_BULLET_HIT and EV_DESTRUCTIBLE_EXPLOSION_HIT of the server.
void DestructibleCl_HandleHitEvent(int localClientNum, int event, int entityNum, const float *origin, const float *dir,
                                   const uint32_t *masks, int meansOfDeath);
// EV_DESTRUCTIBLE_DISABLE_PIECES: a label switches its pieces off; 0 empties the list.
void DestructibleCl_DisablePiecesByLabel(uint16_t label);
void DestructibleCl_ApplyPendingStates(int localClientNum);
int DestructibleCl_GetHitSurfaceKind(int localClientNum, int entityNum, int hitModelIndex);
// Index in the entity's model list of the current model of the first piece with the label, or -1.
int DestructibleCl_FindPieceModelIndex(int localClientNum, int entityNum, uint16_t label);
float DestructibleCl_GetBurnFraction(const destructible_t *record);
void DestructibleCl_SetPieceBurning(int piece, destructible_t *record, bool on);
void DestructibleCl_BreakPieceStage(destructible_t *record, int piece, int fromStage, int toStage, const float *point,
                                    const float *dir, int meansOfDeath);
void DestructibleCl_SpringImpulse(destructible_t *record, int piece, const float *dir, const float *point,
                                  int meansOfDeath);
void DestructibleCl_Frame(int msec);
// The bone overrides of a record's spring row: each bone is drawn turned by the angles.
struct destructible_bone_override_t {
  uint16_t bone;
  float angles[3];
};
int DestructibleCl_GetBoneOverrides(int poolIndex, destructible_bone_override_t *overrides, int maxCount);

// The game-state record of damaged destructibles.
void Destructible_WriteGameState(msg_t *msg);
void Destructible_ReadGameState(msg_t *msg, int localClientNum);
struct destructible_game_state_entry_t {
  uint8_t pieceCount;
  uint16_t entityNumber;
  int16_t health[DESTRUCTIBLE_MAX_PIECES];
};
const destructible_game_state_entry_t *DestructibleCl_FindGameStateRecord(int localClientNum, int entityNum);
bool DestructibleCl_RemoveGameStateRecord(int localClientNum, int entityNum);

// A run-time dyn-ent of a piece model launched from the origin with the axis, pushed at the launch
// position with the launch vector; 0xffff when none is made.
uint16_t DynEntCl_LaunchPieceModel(int localClientNum, const XModel *model, const float origin[3],
                                   const float axis[3][3], const float launchPosition[3], const float launchVelocity[3],
                                   int meansOfDeath);
// Where a broken piece's debris goes: the client dyn-ents by default. `setBurning` marks the debris
// of a burning piece for the burn time (ms); dyn-ents carry no fire yet, so it is left null there.
struct destructible_debris_ops_t {
  uint16_t (*launch)(int localClientNum, const XModel *model, const float origin[3], const float axis[3][3],
                     const float launchPosition[3], const float launchVelocity[3], int meansOfDeath);
  void (*setBurning)(uint16_t id, int burnTime);
};
extern destructible_debris_ops_t destructible_debrisOps;
// ---- flames ----
// What the client game hands the flames of one firing entity each frame.
struct flame_client_input_t {
  bool firing;      // the shooter's firing bit, not carried or on a turret
  bool firstPerson;  // the local player's own entity, drawn in first person
  const flame_table_t *table;  // the first-person table in first person, else the third-person one
  int hitDamage;
  float origin[3];  // the flash tag's while firing, else the entity's
  float angles[3];
  float ownerPos[3];  // the shooter's position, to tell whether it moved
  bool tagFound;    // the flash tag's world origin below; otherwise the ribbons start at the origin
  float tagOrigin[3];
  int time;  // client time
};
void Flame_RegisterDvars();
// Once per client frame: chunks, fire, smoke, streams and drips of the client side.
void Flame_ClientFrame(int time);
// Once per drawn client view: smoke, ribbons, fire and drips; and once per frame the stream lights.
void Flame_Draw(int localClientNum, const float *viewOrigin, const float *viewAngles);
void Flame_AddLights();
// Moves the first-person view model of a firing flamethrower back along its axes (frame time in ms).
void Flame_ApplyViewKick(bool firing, int frametime, const float (*axis)[3], float *origin);
// The client view origin the collision level of detail measures from.
void Flame_SetViewOrigin(const float *origin);
// An entity's client flame record: whether it has one, its firing flag, where it last fired or held
// the weapon and how many chunks its current stream has.
bool Flame_ClientEntityInfo(int entityNum, bool *firing, float *origin, int *chunks);

// Per side (0 client, 1 server): the time spent in flame traces (performance-counter ticks) and
// their number.
struct flame_profile_counters_t {
  uint64_t ticks[2];
  uint64_t calls[2];
};
flame_profile_counters_t Flame_ProfileCounters();

// How the flames reach the game's entities on each side: filled by the server game and the client
// game before they feed their streams; a missing hook is a world with no entities of that kind.
struct flame_entity_info_t {
  bool hasClient;      // a player: touched by the volume, never traced
  bool damageTrigger;  // a trigger_damage: notified, never stops a particle
  float absMins[3];
  float absMaxs[3];
};
struct flame_server_hooks_t {
  int (*entitiesInBox)(const float *mins, const float *maxs, int *list, int maxCount);
  bool (*entityInfo)(int entityNum, flame_entity_info_t *info);  // false when not in use
  // Lowers the trace's fraction where the segment meets the entity.
  void (*clipToEntity)(int entityNum, const float *start, const float *end, trace_t *trace);
  void (*triggerDamageHit)(int trigger, int attacker, int damage, const float *point, const float *velocity);
  void (*damage)(int target, int attacker, const float *point, int damage, const trace_t *trace);
};
void Flame_SetServerHooks(const flame_server_hooks_t *hooks);
struct flame_client_hooks_t {
  int (*entitiesInBox)(const float *mins, const float *maxs, int *list, int maxCount);
  // The entity's contents for traces and its position; 0 when it is not valid.
  int (*entityContents)(int entityNum, float *origin);
  // A surface hit on land: a wall splash (wall true) or a ground fire at the point.
  void (*surfaceHit)(const float *point, bool wall);
  // One frame's depth-tested debug line (flame_debug_render).
  void (*debugLine)(const float *start, const float *end, const float *color);
  // The segment against the entity's model collision: a closer hit lowers the trace's fraction
  // and names the entity; a model without collision leaves the trace alone.
  void (*traceModel)(int entityNum, const float *start, const float *end, trace_t *trace);
};
void Flame_SetClientHooks(const flame_client_hooks_t *hooks);
// Burn window of an entity on the server (slot 0 of its burn slots): the last flame hit's start and
// window end (0 = none).
struct flame_burn_slot_t {
  int attacker;
  int damagePerTick;
  float duration;
  float interval;
  int startTime;
  int windowEnd;
  int lastTickTime;
};
flame_burn_slot_t *Flame_BurnSlots(int entityNum);  // four slots; null outside 0..1021
// ---- dynamic entities (dyn-ents) ----------------------------------------------------------------
// Loose map objects of two kinds (0 models, 1 brush submodels) and the client's run-time debris.
// A dyn-ent is named outside its kind by a 16-bit id: model index i is id i (the placed ones, then
// 256 run-time slots), brush index j is id mapModelCount + 256 + j; 0xffff is none.
struct XModel;
struct PhysPreset;
struct fx_t;
struct xmodel_pieces_t;
struct msg_t;
constexpr uint16_t DYNENT_ID_NONE = 0xffff;
constexpr int DYNENT_MAX_SPAWNED = 256;
constexpr int DYNENT_MAX_MAP = 4095;
constexpr int DYNENT_MAX_TIMED = 32;
constexpr int DYNENT_MAX_BURNING = 16;
constexpr int DYNENT_MAX_PIECES = 100;
constexpr int DYNENT_BULLET_CONTENTS = 0x802013;
// Types: 1 "clutter", 2 "destruct".
enum dynent_type_t { DYNENT_TYPE_INVALID = 0, DYNENT_TYPE_CLUTTER = 1, DYNENT_TYPE_DESTRUCT = 2 };
// Definition flags.
constexpr int DYNENT_DEF_START_AWAKE = 0x1;
constexpr int DYNENT_DEF_OBSTACLE = 0x2;
constexpr int DYNENT_DEF_NO_DAMAGE = 0x4;
constexpr int DYNENT_DEF_NO_EXPLOSION = 0x8;
constexpr int DYNENT_DEF_NEVER_TIMES_OUT = 0x20;
constexpr int DYNENT_DEF_KIND_MODEL = 0x200;
constexpr int DYNENT_DEF_KIND_BRUSH = 0x400;
// Client flags.
constexpr uint16_t DYNENT_CL_PRESENT = 0x1;
constexpr uint16_t DYNENT_CL_SOLID = 0x2;
constexpr uint16_t DYNENT_CL_LINKED = 0x4;
constexpr uint16_t DYNENT_CL_BURNING = 0x8;
constexpr uint16_t DYNENT_CL_FLOAT_TIMED_OUT = 0x10;
// Server flags.
constexpr uint16_t DYNENT_SV_INTACT = 0x1;
constexpr uint16_t DYNENT_SV_LINKED = 0x2;

// The definition of one dyn-ent (the map's placement and what it is made of).
struct dynent_definition_t {
  int type;
  float quat[4];
  float origin[3];
  const XModel *model;  // null for kind 1
  uint16_t brushModel;
  uint16_t physicsBrushModel;
  const fx_t *destroyEffect;
  const xmodel_pieces_t *destroyPieces;
  PhysPreset *physPreset;
  uint8_t constraints[4];  // 255 empty
  int health;
  float centerOfMass[3];
  int flags;
  int contents;
  uint16_t targetName;
};
// The current placement; `quat` and `origin` share the definition's layout.
struct dynent_pose_t {
  float quat[4];
  float origin[3];
  float radius;
};
struct dynent_client_t {
  int physObj;  // the physics object of object set 0 while simulated; 0 at rest
  uint16_t flags;
  int health;
  uint16_t burnTime;
  uint16_t sinkTime;
};
struct dynent_server_t {
  uint16_t flags;
  int health;
};

// What the client dyn-ents read of the client game (null entries: nothing there). The client game
// fills it when it starts.
struct dynent_client_hooks_t {
  int (*clientTime)(int localClientNum);
  // The time the physics world is run to (the client time when null).
  int (*physicsTime)(int localClientNum);
  // The local client's view origin (the run-time dyn-ents farthest from it go first).
  bool (*viewOrigin)(int localClientNum, float origin[3]);
  // Whether a bullet of the shooter (or, for 1023, an explosion) acts for another local client:
  // its snapshot follows the shooter with snapshot flag 0x2 or 0x4.
  bool (*otherClientGate)(int localClientNum, int shooterEntnum);
  // The shooter's current weapon's impact effect and sound for a surface type (false: none).
  bool (*impactOf)(int localClientNum, int shooterEntnum, int surfaceType, const fx_t **effect,
                   struct snd_alias_list_t **sound);
  // Plays a sound at a point of the world.
  void (*playSound)(int localClientNum, struct snd_alias_list_t *sound, const float *origin);
  // The attacker's melee: view origin and axis, the weapon's melee damage and reach (false: no
  // current weapon).
  bool (*meleeOf)(int localClientNum, int entnum, float origin[3], float axis[3][3], int *damage, float *range,
                  float *width, float *height);
};
extern dynent_client_hooks_t dynEntClientHooks;

void DynEnt_RegisterDvars();
uint16_t DynEnt_MakeId(int index, int kind);
// Kind and index of an id; false for 0xffff or an id past both kinds.
bool DynEnt_SplitId(uint16_t id, int *kind, int *index);
dynent_definition_t *DynEnt_GetDef(uint16_t id);
dynent_pose_t *DynEnt_GetPose(uint16_t id);
dynent_client_t *DynEnt_GetClientState(uint16_t id);
int DynEnt_TypeForName(const char *name);
// Counts: the placed model dyn-ents, the client slots and the server dyn-ents of a kind.
int DynEnt_MapModelCount();
int DynEnt_ClientCount(int kind);
int DynEnt_ServerCount(int kind);
dynent_server_t *DynEnt_GetServerState(int kind, int index);
// Drops every definition and array (a map's collision is released).
void DynEnt_ClearEntities();

// Server side: the sector trees of the placed dyn-ents (game start), radius damage and the
// damage of one dyn-ent (a splash flag: radius-like damage).
void DynEnt_InitCollision();
// The server game's own dyn-ent dvar, "dynEnt_damageRadiusScale".
void DynEnt_RegisterServerDvars();
void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneAxis, float maxDamage,
                         float minDamage);
void DynEnt_Damage(int damage, bool splash, int kind, int index);

// Client side.
void DynEntCl_InitEntities();
void DynEntCl_Shutdown(int localClientNum);
void DynEntCl_CreateRopes();
uint16_t DynEntCl_CreateAndLaunch(const XModel *model, const float quat[4], const float origin[3],
                                  const float hitPoint[3], const float launch[3], int meansOfDeath,
                                  PhysPreset *defaultPreset);
// A run-time dyn-ent of a piece model launched from the origin with the axis (destructible debris
// and script-launched models): the model's preset, or the default one; 0xffff when none is made.
// A piece launch with a vehicle's fire-time record traces from the entity first (the caller's).
uint16_t DynEntCl_LaunchPieceModel(int localClientNum, const XModel *model, const float origin[3],
                                   const float axis[3][3], const float launchPosition[3], const float launchVelocity[3],
                                   int meansOfDeath);
// Enters a dyn-ent made by an event in the expiring list (32 entries; a full list frees its oldest).
void DynEntCl_AddEventEntity(uint16_t id);
void DynEntCl_AddTimed(uint16_t id);
void DynEntCl_RemoveTimed(uint16_t id);
int DynEntCl_TimedCount();
int DynEntCl_SpawnedCount();
bool DynEntCl_BulletTrace(int localClientNum, int shooterEntnum, const float start[3], const float end[3], int damage,
                          bool melee);
bool DynEntCl_MeleeEvent(int localClientNum, int entnum);
void DynEntCl_Explosion(int localClientNum, bool flat, float innerRadius, float outerRadius, const float origin[3],
                        const float direction[3], float forceScale, int maxDamage, int minDamage);
// The explosion event of the client game: sphere (shape flag 0) or cylinder (1).
void DynEntCl_ExplosionEvent(int localClientNum, int shapeFlag, float innerRadius, float outerRadius,
                             const float origin[3], const float impulse[3], float scale, int innerDamage,
                             int outerDamage);
// A flame reaching a dyn-ent of a kind: one of a burnable surface takes 5 damage and a push of 50.
void DynEntCl_FlameHit(int kind, int index, const float point[3], const float direction[3]);
void DynEntCl_Damage(int damage, int kind, int localClientNum, int index, const float hitPoint[3],
                     const float direction[3]);
void DynEntCl_DestroyFromServer(int kind, int index, int localClientNum, const float hitPoint[3],
                                const float direction[3]);
// The server command "j": index, kind, hit point, direction (false: arguments out of range).
bool DynEntCl_HandleServerCommand(int localClientNum, int index, int kind, const float hitPoint[3],
                                  const float direction[3]);
// Clips a client trace against the client dyn-ents: a point trace (mins = maxs = 0) or the box of
// the player-movement mask against brush dyn-ents.
void DynEntCl_ClipMoveTrace(trace_t *results, const float *start, const float *end, const float *mins,
                            const float *maxs, int contentmask);
// The renderer's view of a dyn-ent of a kind by index.
bool DynEntCl_ModelSphere(int index, float centre[3], float *radius);
bool DynEntCl_ModelPose(int index, const XModel **model, float quat[4], float origin[3], uint16_t fades[2]);
bool DynEntCl_BrushPose(int index, int *brushModel, float quat[4], float origin[3], uint16_t fades[2]);
bool DynEntCl_BrushBounds(int index, float mins[3], float maxs[3], int *brushModel);
void DynEnt_WriteGameState(msg_t *msg);
void DynEnt_ReadGameState(msg_t *msg, int localClientNum);
// A freed entity's number starts without burns.
void Flame_ClearBurnSlots(int entityNum);
