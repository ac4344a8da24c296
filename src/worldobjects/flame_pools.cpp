// The flamethrower's pools, records, table registry, dvars and the server's firing.
#include <cstring>

#include "worldobjects/flame_local.h"

// Holds the flamethrower's shared state and the functions that set it up, hand out its records and
// take them back. Particles and streams come from fixed pools and are also linked into the list of
// their owner, a stream or a table registration, so a record has to leave the owner's list before
// it returns to its pool. Firing entities are found through a map from entity number to record.
// The server's input enters at the end: it finds the entity's record, begins a new stream when
// firing starts or stops, and emits into it.
flame_globals_t flame_globals;

namespace {

// Null until Flame_RegisterDvars has run; the getters below then answer with the same defaults
// that are registered there.
const dvar_t *flame_test;
const dvar_t *flame_render;
const dvar_t *flame_debug_render;
const dvar_t *defaultHitDamage;
const dvar_t *defaultDamageDuration;
const dvar_t *defaultDamageInterval;
const dvar_t *flame_kick_offset;
const dvar_t *flame_kick_speed;
const dvar_t *flame_kick_recover_speed;

// Seeded once at program start and never again, so the sequence runs on across levels.
struct SeedAtStart {
  // flame_globals is defined earlier in the same file, so it is already constructed when this
  // runs.
  SeedAtStart() { flame_globals.randSeed = 12345; }
} seedAtStart;

}  // namespace

// The seed wraps at 32 bits, and bits 16 to 30 become the result, so 1 is never reached. From the
// seed 12345 the first draw is 7584 / 32768, about 0.231.
float Flame_Rand() {
  flame_globals.randSeed = flame_globals.randSeed * 214013u + 2531011u;
  return static_cast<float>((flame_globals.randSeed >> 16) & 0x7fff) / 32768.0f;
}

float Flame_SRand() { return 2.0f * Flame_Rand() - 1.0f; }

void Flame_RegisterDvars() {
  // Registered once per dvar set: after the dvars were shut down and started again the kept
  // pointers name nothing, so the set is registered anew.
  if (flame_test && Dvar_FindVar("flame_test") == flame_test) return;
  constexpr uint16_t kTestFlags = 0x4080;
  // This pointer doubles as the mark that the set is registered, which the check at the top relies
  // on.
  flame_test = Dvar_RegisterBool("flame_test", false, kTestFlags, "Turn on/off Flamethrower testing");
  Dvar_RegisterBool("flame_use_dvars", false, kTestFlags, "Turn on/off use of dvars for flamethrower behavior");
  flame_render = Dvar_RegisterBool("flame_render", true, kTestFlags, "Turn on/off Flamethrower rendering");
  Dvar_RegisterBool("flame_team_damage", false, kTestFlags, "Turn on/off Flamethrower damage to friendlies");
  flame_debug_render =
      Dvar_RegisterInt("flame_debug_render", 0, 0, 2, kTestFlags, "Turn on/off Flamethrower debug rendering");
  Dvar_RegisterBool("flame_config_valid", false, 0x4000, "Internal use only");
  // The lower bound of 1 keeps the fallback damage in Flame_Hit at one point or more after its
  // cast to int.
  defaultHitDamage = Dvar_RegisterFloat("defaultHitDamage", 5.0f, 1.0f, 200.0f, 0,
                                        "default initial damage delivered by getting hit by a flame ball");
  defaultDamageDuration =
      Dvar_RegisterFloat("defaultDamageDuration", 300.0f, 0.0f, 10000.0f, 0,
                         "default duration in milliseconds that damage should continue to get delivered");
  // An interval of 0 is allowed: the burn window then ends at the moment it opens and does not
  // hold back the next hit.
  defaultDamageInterval =
      Dvar_RegisterFloat("defaultDamageInterval", 300.0f, 0.0f, 10000.0f, 0,
                         "default interval in milliseconds that damage should continue to get delivered");
  Dvar_RegisterString("flameVar_editingFlameTable", "none", 0,
                      "This is the most recent flametable that has been put up for editing, mostly included to "
                      "help artists");
  Dvar_RegisterString("flameVar_lastFlameTable", "none", 0,
                      "This is the previous flametable that was put up for editing, mostly included to help artists");
  flame_kick_offset = Dvar_RegisterVec3("flame_kick_offset", -5.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, DVAR_CHEAT,
                                        "Origin offset for flamethrower view model while firing.");
  flame_kick_speed = Dvar_RegisterFloat("flame_kick_speed", 1.0f, 0.0f, FLT_MAX, DVAR_CHEAT,
                                        "Speed at which the flamethrower view model transitions to flame_kick_offset.");
  flame_kick_recover_speed =
      Dvar_RegisterFloat("flame_kick_recover_speed", 3.0f, 0.0f, FLT_MAX, DVAR_CHEAT,
                         "Speed at which the flamethrower view model transitions back from flame_kick_offset.");
}

bool Flame_TestDvar() { return flame_test && flame_test->current.enabled; }
// Unlike the test switch, rendering counts as on while the dvar is not registered.
bool Flame_RenderDvar() { return !flame_render || flame_render->current.enabled; }
int Flame_DebugRender() { return flame_debug_render ? flame_debug_render->current.integer : 0; }
float Flame_DefaultHitDamage() { return defaultHitDamage ? defaultHitDamage->current.value : 5.0f; }
float Flame_DefaultDamageDuration() { return defaultDamageDuration ? defaultDamageDuration->current.value : 300.0f; }
float Flame_DefaultDamageInterval() { return defaultDamageInterval ? defaultDamageInterval->current.value : 300.0f; }
void Flame_KickDvars(float *offset, float *speed, float *recover) {
  for (int i = 0; i < 3; ++i) offset[i] = flame_kick_offset ? flame_kick_offset->current.vector[i] : (i ? 0.0f : -5.0f);
  *speed = flame_kick_speed ? flame_kick_speed->current.value : 1.0f;
  *recover = flame_kick_recover_speed ? flame_kick_recover_speed->current.value : 3.0f;
}

// Resets the records, burn windows and collide lists. The pools are left alone and have their own
// init functions below.
void Flame_Init() {
  Flame_RegisterDvars();
  flame_globals_t &g = flame_globals;
  for (int side = 0; side < FLAME_SIDES; ++side) {
    flame_side_t &s = g.sides[side];
    for (flame_entity_record_t &r : s.records) r = flame_entity_record_t{};
    // Must be cleared together with the records, because its entries are indices into them.
    std::memset(s.entityMap, 0, sizeof(s.entityMap));
    s.collideCount = 0;
  }
  for (flame_entity_record_t &r : g.sides[FLAME_SIDE_SERVER].records) r.side = 1;
  g.highestCollidedSerial = 0;
  std::memset(g.burns, 0, sizeof(g.burns));
}

void Flame_InitParticlePools() {
  for (flame_side_t &s : flame_globals.sides) {
    // The stream lock is needed as well, since the streams' list heads are written here. It is
    // taken before the chunk lock.
    std::lock_guard streams(s.streams.lock);
    std::lock_guard guard(s.chunks.lock);
    s.chunks.Init();
    // The streams' chunk lists pointed into the pool: emptied, the streams go on the next pass.
    for (flame_stream_t &st : s.streams.records) st.chunks = nullptr;
  }
  // Serials start over with the new pool, while highestCollidedSerial is reset separately in
  // Flame_Init.
  flame_globals.chunkSerial = 0;
}

void Flame_InitChildParticlePools() {
  for (flame_side_t &s : flame_globals.sides) {
    std::lock_guard guard(s.drips.lock);
    s.drips.Init();
  }
  // The registrations' drip lists pointed into the pools just wiped. A head left in place would
  // lead into free records.
  std::lock_guard tables(flame_globals.tableLock);
  for (flame_registration_t &t : flame_globals.tables) t.drips = nullptr;
}

void Flame_InitClientParticlePool() {
  std::lock_guard guard(flame_globals.fire.lock);
  flame_globals.fire.Init();
  std::lock_guard tables(flame_globals.tableLock);
  for (flame_registration_t &t : flame_globals.tables) t.fire = nullptr;
}

// Registrations keep no smoke list, so there are no heads to clear, unlike with fire and drips.
void Flame_InitSharedParticlePool() {
  std::lock_guard guard(flame_globals.smoke.lock);
  flame_globals.smoke.Init();
}

void Flame_InitStreamPools() {
  for (flame_side_t &s : flame_globals.sides) {
    std::lock_guard guard(s.streams.lock);
    s.streams.Init();
    // The records pointed at streams that are now back on the free list.
    for (flame_entity_record_t &r : s.records) r.stream = nullptr;
  }
}

// Finds a table by name or adds it. The registry is a fixed array, so a returned pointer stays
// valid while others are added.
flame_registration_t *Flame_RegisterTable(const char *name) {
  flame_globals_t &g = flame_globals;
  std::lock_guard guard(g.tableLock);
  if (!name) name = "";
  for (int i = 0; i < g.tableCount; ++i)
    if (!std::strcmp(g.tables[i].name, name)) return &g.tables[i];
  // A full registry shares its last record: those flames still draw, with the last table's list.
  if (g.tableCount == FLAME_MAX_TABLES) return &g.tables[FLAME_MAX_TABLES - 1];
  flame_registration_t &t = g.tables[g.tableCount++];
  std::snprintf(t.name, sizeof(t.name), "%s", name);
  t.fire = t.drips = nullptr;
  return &t;
}

// Pushes the particle at the front and remembers the address of the list's head, so that unlinking
// needs no other argument. The particle must not be in a list already, because its old links are
// overwritten.
void Flame_LinkOwner(flame_particle_t *p, flame_particle_t **list) {
  p->ownerList = list;
  p->ownerPrev = nullptr;
  p->ownerNext = list ? *list : nullptr;
  if (!list) return;
  if (*list) (*list)->ownerPrev = p;
  *list = p;
}

void Flame_UnlinkOwner(flame_particle_t *p) {
  // Makes unlinking harmless for a particle that has no owner list or has already left it.
  if (!p->ownerList) return;
  if (p->ownerPrev) p->ownerPrev->ownerNext = p->ownerNext;
  else *p->ownerList = p->ownerNext;
  if (p->ownerNext) p->ownerNext->ownerPrev = p->ownerPrev;
  p->ownerList = nullptr;
  p->ownerPrev = p->ownerNext = nullptr;
}

// Returns null when the pool is used up; the stream must not be null. The pool does no locking of
// its own.
flame_particle_t *Flame_AllocChunk(int side, flame_stream_t *stream) {
  flame_particle_t *p = flame_globals.sides[side].chunks.Alloc();
  if (!p) return nullptr;
  // The serial sits above the low four bits, which hold the kind and the dying flag. Serial 5
  // gives 5 * 16 + 1 = 81, from which Flame_Serial reads 5 and Flame_Kind reads 1.
  p->flags = (flame_globals.chunkSerial++ << 4) | FLAME_KIND_CHUNK;
  p->stream = stream;
  Flame_LinkOwner(p, &stream->chunks);
  return p;
}

void Flame_FreeChunk(int side, flame_particle_t *p) {
  // Has to come first: Release clears the record, and with it the links needed to leave the
  // owner's list.
  Flame_UnlinkOwner(p);
  flame_globals.sides[side].chunks.Release(p);
}

void Flame_FreeDrip(int side, flame_particle_t *p) {
  Flame_UnlinkOwner(p);
  flame_globals.sides[side].drips.Release(p);
}

// Fire and smoke have one pool for both sides, so no side is passed.
void Flame_FreeFire(flame_particle_t *p) {
  Flame_UnlinkOwner(p);
  flame_globals.fire.Release(p);
}

void Flame_FreeSmoke(flame_particle_t *p) {
  Flame_UnlinkOwner(p);
  flame_globals.smoke.Release(p);
}

// The stream's chunks are not freed here. A chunk still linked would lose its list head when the
// record is cleared.
void Flame_ReleaseStream(int side, flame_stream_t *stream) {
  flame_side_t &s = flame_globals.sides[side];
  for (flame_entity_record_t &r : s.records)
    if (r.stream == stream) r.stream = nullptr;
  if (side == FLAME_SIDE_SERVER) {
    std::lock_guard guard(s.drips.lock);
    for (flame_particle_t *p = s.drips.inUse; p;) {
      // Read before the drip is freed, because Release points poolNext at the free list and the
      // walk would continue there.
      flame_particle_t *next = p->poolNext;
      if (p->stream == stream) Flame_FreeDrip(side, p);
      p = next;
    }
  }
  // The client's fire, drips and smoke keep naming the record: its table stays readable until the
  // record is taken again, and a released record keeps its table.
  const flame_table_t *table = stream->table;
  flame_registration_t *registration = stream->registration;
  s.streams.Release(stream);
  stream->table = table;
  stream->registration = registration;
}

flame_entity_record_t *Flame_GetRecord(int side, int entityNum, bool allocate) {
  if (entityNum < 0 || entityNum >= FLAME_ENTITY_MAP_SIZE) return nullptr;
  flame_side_t &s = flame_globals.sides[side];
  // The map stores the index plus one, so that 0 can mean "no record": record 0 is stored as 1.
  if (const int index = s.entityMap[entityNum]) return &s.records[index - 1];
  if (!allocate) return nullptr;
  // Takes the first record not in use. With all of them taken the function returns null, which
  // callers must expect.
  for (int i = 0; i < FLAME_MAX_ENTITY_RECORDS; ++i) {
    flame_entity_record_t &r = s.records[i];
    if (r.inUse) continue;
    r = flame_entity_record_t{};
    r.inUse = true;
    r.side = side;
    r.entityNum = entityNum;
    r.fadeRate = 2.0f;
    for (int &h : r.sounds) h = -1;
    s.entityMap[entityNum] = static_cast<uint8_t>(i + 1);
    return &r;
  }
  return nullptr;
}

// The hooks are copied, so the caller's struct need not outlive the call. Null removes them all,
// and the collision code then skips what it would have asked them.
void Flame_SetServerHooks(const flame_server_hooks_t *hooks) {
  flame_globals.serverHooks = hooks ? *hooks : flame_server_hooks_t{};
}

void Flame_SetClientHooks(const flame_client_hooks_t *hooks) {
  flame_globals.clientHooks = hooks ? *hooks : flame_client_hooks_t{};
}

void Flame_SetViewOrigin(const float *origin) { Vec3Copy(origin, flame_globals.viewOrigin); }

// Points at the first of the entity's four slots, the one Flame_Hit uses. Out-of-range numbers,
// negative ones included, give null.
flame_burn_slot_t *Flame_BurnSlots(int entityNum) {
  if (entityNum < 0 || entityNum >= FLAME_ENTITY_MAP_SIZE) return nullptr;
  return flame_globals.burns[entityNum];
}

void Flame_ClearBurnSlots(int entityNum) {
  // The size is that of a whole row, so all four slots are cleared.
  if (flame_burn_slot_t *slots = Flame_BurnSlots(entityNum)) std::memset(slots, 0, sizeof(flame_globals.burns[0]));
}

// These are running totals, so the cost of a period is the difference between two snapshots.
flame_profile_counters_t Flame_ProfileCounters() {
  flame_profile_counters_t c{};
  for (int i = 0; i < FLAME_SIDES; ++i) {
    c.ticks[i] = flame_globals.profileTicks[i];
    c.calls[i] = flame_globals.profileCalls[i];
  }
  return c;
}

void Flame_UpdateServerStream(int entityNum, const flame_stream_input_t *input) {
  if (!input) return;
  flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_SERVER, entityNum, true);
  if (!r) return;
  flame_fire_info_t info{};
  info.firing = input->on;
  Vec3Copy(input->muzzle, info.origin);
  Vec3Copy(input->angles, info.angles);
  Vec3Copy(input->origin, info.ownerPos);
  info.table = input->table;
  info.hitDamage = input->damage;
  info.damageDuration = input->damageDuration;
  info.damageInterval = input->damageInterval;
  // Flame_Hit measures its burn windows against this time, so it moves on with each input, firing
  // or not.
  flame_globals.levelTime = input->time;
  flame_side_t &s = flame_globals.sides[FLAME_SIDE_SERVER];
  // Held from the change of stream through the emission, so the stream pool stays locked for both.
  std::lock_guard guard(s.streams.lock);
  // A new burst starts a new stream.
  if (info.firing != r->firing) r->stream = nullptr;
  // Without a table nothing is emitted, yet the firing state is still recorded for the next call's
  // comparison.
  if (info.firing && info.table) Flame_Emit(FLAME_SIDE_SERVER, r, &info, input->time);
  r->firing = info.firing;
}
