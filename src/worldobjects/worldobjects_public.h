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
