// Least form of the world objects' services; the world objects replace it.
#include "worldobjects/worldobjects_public.h"

void Destructible_Frame(int) {}
void DynEnt_LoadEntities() {}
void Flame_InitParticlePools() {}
void Flame_InitClientParticlePool() {}
void Flame_InitSharedParticlePool() {}
void Flame_InitStreamPools() {}
void Flame_InitChildParticlePools() {}
void Flame_Init() {}
