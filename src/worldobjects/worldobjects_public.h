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
