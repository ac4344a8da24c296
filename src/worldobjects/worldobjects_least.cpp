// Least form of the world objects' services; the world objects replace it.
#include "worldobjects/worldobjects_public.h"

void Destructible_Frame(int) {}
void Flame_InitParticlePools() {}
void Flame_InitClientParticlePool() {}
void Flame_InitSharedParticlePool() {}
void Flame_InitStreamPools() {}
void Flame_InitChildParticlePools() {}
void Flame_Init() {}
void Flame_ServerFrame(int) {}
void Flame_UpdateServerStream(int, const flame_stream_input_t *) {}
flame_entity_update_log_t flame_entityUpdateLog;
void Flame_EntityUpdate(int localClientNum, int entityNum, int weapon, const float *, const float origin[3]) {
  flame_entity_update_log_t &log = flame_entityUpdateLog;
  ++log.count;
  log.localClientNum = localClientNum;
  log.entityNum = entityNum;
  log.weapon = weapon;
  for (int i = 0; i < 3; ++i) log.origin[i] = origin[i];
}

// No destructible records exist yet: nothing is freed.
#include "collision/collision_public.h"

void Destructible_Free(destructible_t *) {}
// No pieces take any of it: the entity keeps the whole damage.
float Destructible_RadiusDamage(gentity *, const float *, float damage, float, float, int, gentity *) { return damage; }

bool Destructible_IsClientSide(const char *) { return false; }
