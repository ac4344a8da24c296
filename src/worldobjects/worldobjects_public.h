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
