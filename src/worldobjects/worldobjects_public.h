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
// The client's flamethrower of an entity holding a weapon of class "gas", each frame from the
// weapon's placement (rotation quaternion and origin; the view weapon's for the local player).
void Flame_EntityUpdate(int localClientNum, int entityNum, int weapon, const float quat[4], const float origin[3]);
// What the least form of the client flames was last handed, and how often.
struct flame_entity_update_log_t {
  int count;
  int localClientNum, entityNum, weapon;
  float origin[3];
};
extern flame_entity_update_log_t flame_entityUpdateLog;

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
// Whether a destructible definition is simulated by the clients only (none is before the
// destructible definitions land).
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
