#pragma once
// The flamethrower's internals: particle pools, streams, per-entity records and the passes that
// move, collide and draw them. Side 0 is the client, side 1 the server.
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "collision/collision_public.h"
#include "database/database_public.h"
#include "worldobjects/worldobjects_public.h"

constexpr int FLAME_SIDE_CLIENT = 0;
constexpr int FLAME_SIDE_SERVER = 1;
constexpr int FLAME_SIDES = 2;

constexpr int FLAME_KIND_CHUNK = 1;
constexpr int FLAME_KIND_FIRE = 2;
constexpr int FLAME_KIND_SMOKE = 3;
constexpr int FLAME_KIND_DRIPS = 4;
constexpr uint32_t FLAME_FLAG_KIND_MASK = 0x7;
constexpr uint32_t FLAME_FLAG_DIES = 0x8;

constexpr int FLAME_MAX_CHUNKS = 800;
constexpr int FLAME_MAX_DRIPS = 250;
constexpr int FLAME_MAX_FIRE = 2400;
constexpr int FLAME_MAX_SMOKE = 250;
constexpr int FLAME_MAX_STREAMS = 64;
constexpr int FLAME_MAX_ENTITY_RECORDS = 32;
constexpr int FLAME_ENTITY_MAP_SIZE = 1022;
constexpr int FLAME_MAX_TABLES = 16;
constexpr int FLAME_TABLE_NAME_SIZE = 128;
constexpr int FLAME_RIBBON_POINTS = 128;
constexpr int FLAME_MAX_COLLIDE = 1000;

struct flame_stream_t;
struct flame_registration_t;
struct material_t;

struct flame_particle_t {
  float origin[3];
  float endOrigin[3];
  float velocity[3];
  float invSpeed;
  float gravity;
  float rotation;
  float rotationVel;
  float size;
  float sizeVel;
  int time;
  int startTime;
  int endTime;
  float invLife;
  flame_particle_t *poolPrev;
  flame_particle_t *poolNext;
  flame_particle_t *ownerPrev;
  flame_particle_t *ownerNext;
  flame_particle_t **ownerList;  // the head of the owner's list it is linked into, or null
  flame_stream_t *stream;
  uint32_t flags;
  // Chunks: the fire timer and the ages at which a drip or a smoke puff is due (0 = none).
  int fireInterval;
  int lastFireTime;
  int dripsDelay;
  int smokeDelay;
  // Fire, drips and smoke: the table registration whose drawing list holds them.
  flame_registration_t *registration;
  // Smoke only.
  float fadeIn;
  float fadeOut;
  float maxAlpha;
  float brightness;
  material_t *material;
};

struct flame_stream_t {
  flame_stream_t *poolPrev;
  flame_stream_t *poolNext;
  flame_stream_t *self;  // a stream owns itself, as a particle names its stream
  float fuelPoints[FLAME_RIBBON_POINTS][3];
  float flamePoints[FLAME_RIBBON_POINTS][3];
  const flame_table_t *table;
  flame_registration_t *registration;
  flame_particle_t *chunks;
  int lastSmokeTime;
  int lastDripTime;
  int owner;
  int hitDamage;
  float damageDuration;
  float damageInterval;
};

struct flame_registration_t {
  char name[FLAME_TABLE_NAME_SIZE];
  flame_particle_t *fire;
  flame_particle_t *drips;
};

// One firing entity of a side.
struct flame_entity_record_t {
  float lastOrigin[3];
  float lastAngles[3];
  float lastOwnerPos[3];
  flame_stream_t *stream;
  int lastEmitTime;
  int entityNum;
  // The flash tag's world origin of this frame (client); tagFound false = the world origin.
  float tagOrigin[3];
  bool tagFound;
  float fade;
  float fadeTarget;
  float fadeRate;
  int lastSoundTime;
  float soundPos[3];
  int sounds[4];  // off loop, on loop, cooldown, ignite; -1 = none
  bool firing;
  bool inUse;
  int side;
  bool prevFiring;
};
enum { FLAME_SND_OFF_LOOP, FLAME_SND_ON_LOOP, FLAME_SND_COOLDOWN, FLAME_SND_IGNITE };

// What one emission is fed with.
struct flame_fire_info_t {
  bool firing;
  bool prevFiring;
  float origin[3];
  float angles[3];
  float ownerPos[3];
  const flame_table_t *table;
  int hitDamage;
  float damageDuration;
  float damageInterval;
};

// A fixed pool: every record is on the in-use or the free list, both doubly linked.
template <typename T, int N>
struct flame_pool_t {
  T records[N];
  T *inUse;
  T *free;
  int used;
  std::recursive_mutex lock;

  void Init() {
    for (int i = 0; i < N; ++i) {
      records[i] = T{};
      records[i].poolPrev = i ? &records[i - 1] : nullptr;
      records[i].poolNext = i + 1 < N ? &records[i + 1] : nullptr;
    }
    free = &records[0];
    inUse = nullptr;
    used = 0;
  }
  T *Alloc() {
    T *r = free;
    if (!r) return nullptr;
    free = r->poolNext;
    if (free) free->poolPrev = nullptr;
    r->poolPrev = nullptr;
    r->poolNext = inUse;
    if (inUse) inUse->poolPrev = r;
    inUse = r;
    ++used;
    return r;
  }
  void Release(T *r) {
    if (r->poolPrev) r->poolPrev->poolNext = r->poolNext;
    else inUse = r->poolNext;
    if (r->poolNext) r->poolNext->poolPrev = r->poolPrev;
    *r = T{};
    r->poolNext = free;
    if (free) free->poolPrev = r;
    free = r;
    --used;
  }
};

struct flame_side_t {
  flame_pool_t<flame_particle_t, FLAME_MAX_CHUNKS> chunks;
  flame_pool_t<flame_particle_t, FLAME_MAX_DRIPS> drips;
  flame_pool_t<flame_stream_t, FLAME_MAX_STREAMS> streams;
  flame_entity_record_t records[FLAME_MAX_ENTITY_RECORDS];
  uint8_t entityMap[FLAME_ENTITY_MAP_SIZE];
  flame_particle_t *collide[FLAME_MAX_COLLIDE];
  int collideCount;
};

struct flame_globals_t {
  flame_side_t sides[FLAME_SIDES];
  flame_pool_t<flame_particle_t, FLAME_MAX_FIRE> fire;
  flame_pool_t<flame_particle_t, FLAME_MAX_SMOKE> smoke;
  flame_registration_t tables[FLAME_MAX_TABLES];
  int tableCount;
  std::recursive_mutex tableLock;
  uint32_t randSeed;
  uint32_t chunkSerial;
  uint32_t highestCollidedSerial;
  float viewOrigin[3];
  flame_burn_slot_t burns[FLAME_ENTITY_MAP_SIZE][4];
  uint64_t profileTicks[FLAME_SIDES];
  uint64_t profileCalls[FLAME_SIDES];
  flame_server_hooks_t serverHooks;
  flame_client_hooks_t clientHooks;
  float kick[3];
  int levelTime;  // the server's, for the burn windows
};
extern flame_globals_t flame_globals;

// The flames' own generator: 0..1 and -1..1.
float Flame_Rand();
float Flame_SRand();

// Pool helpers: allocation into an owner's list (null list: none), release from both lists.
void Flame_LinkOwner(flame_particle_t *p, flame_particle_t **list);
void Flame_UnlinkOwner(flame_particle_t *p);
flame_particle_t *Flame_AllocChunk(int side, flame_stream_t *stream);
void Flame_FreeChunk(int side, flame_particle_t *p);
void Flame_FreeDrip(int side, flame_particle_t *p);
void Flame_FreeFire(flame_particle_t *p);
void Flame_FreeSmoke(flame_particle_t *p);
void Flame_ReleaseStream(int side, flame_stream_t *stream);

flame_registration_t *Flame_RegisterTable(const char *name);
bool Flame_TestDvar();
bool Flame_RenderDvar();
int Flame_DebugRender();
float Flame_DefaultHitDamage();
float Flame_DefaultDamageDuration();
float Flame_DefaultDamageInterval();
void Flame_KickDvars(float *offset, float *speed, float *recover);

flame_entity_record_t *Flame_GetRecord(int side, int entityNum, bool allocate);

// Simulation.
void Flame_Emit(int side, flame_entity_record_t *record, const flame_fire_info_t *info, int time);
void Flame_StepChunk(int side, flame_particle_t *p, int time);
void Flame_ChunkPass(int side, int time);
void Flame_StepSecondary(flame_particle_t *p, int time, bool collide, int side);
void Flame_MergeChunks(int side, flame_stream_t *stream);
void Flame_FirePass(int time);
void Flame_SmokePass(int time);
void Flame_DripsPass(int side, int time);
void Flame_StreamPass(int side);
void Flame_AddToCollideList(int side, flame_particle_t *p);

// Collision.
void Flame_CollideList(int side);
void Flame_CollisionResponse(flame_particle_t *p, const trace_t *trace);
void Flame_ClipVelocity(const float *normal, const float *velocity, float *out);
void Flame_Hit(int side, flame_particle_t *p, const trace_t *trace);

// Debug outlines through the client game's debug lines: a particle's square facing the view, a box
// and a star.
void Flame_DebugSquare(const flame_particle_t *p, const float *viewAngles, const float *color);
void Flame_DebugBox(const float *mins, const float *maxs, const float *color);
void Flame_DebugStar(const float *point, const float *color);

// Client sounds of a record after its emission.
void Flame_UpdateSounds(flame_entity_record_t *record, int localClientNum, bool firing, int time,
                        const flame_table_t *table);

// A float of a table or a dvar as an int, clamped so that a wild value cannot overflow (NaN is 0).
inline int Flame_ToInt(float v) {
  if (!(v == v)) return 0;
  if (v > 1.0e9f) return 1000000000;
  if (v < -1.0e9f) return -1000000000;
  return static_cast<int>(v);
}

inline int Flame_Kind(const flame_particle_t *p) { return static_cast<int>(p->flags & FLAME_FLAG_KIND_MASK); }
inline uint32_t Flame_Serial(const flame_particle_t *p) { return p->flags >> 4; }
