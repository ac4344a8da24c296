#pragma once
// Small flame tables and a clean flame state for the flame tests.
#include "worldobjects/flame_local.h"

namespace flametest {

// Every pool, record and registry emptied, the hooks cleared.
inline void ResetFlames() {
  Flame_InitParticlePools();
  Flame_InitChildParticlePools();
  Flame_InitClientParticlePool();
  Flame_InitSharedParticlePool();
  Flame_InitStreamPools();
  Flame_Init();
  Flame_SetServerHooks(nullptr);
  Flame_SetClientHooks(nullptr);
  flame_globals.tableCount = 0;
  flame_globals.kick[0] = flame_globals.kick[1] = flame_globals.kick[2] = 0.0f;
  const float far[3] = {1e5f, 1e5f, 1e5f};
  Flame_SetViewOrigin(far);
}

// A plain table: chunks of size 10 fly at 1000 units/s for 1 s, one every 10 ms, no gravity,
// no drag, no randomness in size, no secondary particles.
inline flame_table_t PlainTable(const char *name = "flame_plain") {
  flame_table_t t{};
  t.name = name;
  t.flameVar_streamChunkStartSize = 10.0f;
  t.flameVar_streamChunkEndSize = 10.0f;
  t.flameVar_streamChunkDistScalar = 1.0f;
  t.flameVar_streamChunkSpeed = 1000.0f;
  t.flameVar_streamChunkDuration = 1.0f;
  t.flameVar_streamChunkSpawnFireMaxLifeFrac = 1.0f;
  t.flameVar_collisionSpeedScale = 1.0f;
  t.flameVar_collisionVolumeScale = 1.0f;
  t.flameVar_streamDripsChunkInterval = 1e6f;
  t.flameVar_streamSmokeChunkInterval = 1e6f;
  t.flameVar_streamChunkCullMinLife = 10.0f;  // no merging
  t.flameVar_streamChunkCullMaxLife = 10.0f;
  return t;
}

inline int CountList(const flame_particle_t *head) {
  int n = 0;
  for (; head; head = head->ownerNext) ++n;
  return n;
}

inline flame_stream_input_t ServerInput(const flame_table_t *table, bool on, int time, float x = 0, float y = 0,
                                        float z = 24) {
  flame_stream_input_t in{};
  in.on = on;
  in.muzzle[0] = x, in.muzzle[1] = y, in.muzzle[2] = z;
  in.origin[0] = x, in.origin[1] = y, in.origin[2] = 0;
  in.table = table;
  in.time = time;
  return in;
}

}  // namespace flametest
