// The flame particles: stream emission, chunk motion and spawns, merging, the secondary particles
// and the per-frame drivers of both sides.
#include <algorithm>
#include <cmath>

#include "worldobjects/flame_local.h"

namespace {

// Emits flame chunks into streams, ages and moves them, and lets them throw off fire, smoke and
// drips that carry their parent's serial. Flame_Emit adds the chunks. In each frame the chunk pass
// steps them and spawns the children, further passes advance those children, and the stream pass
// merges neighbouring chunks and releases empty streams. All particles live in locked pools
// reached through flame_globals, so the order in which locks are taken matters. Stepped chunks and
// drips are put on their side's collide list, which is handed to Flame_CollideList at the end of a
// pass. The frame drivers run the chunk pass first because the later passes work on what it
// spawned or freed.
constexpr float kDegToRad = 0.017453292f;
constexpr double kTwoPi = 6.283185307179586;

// Seconds of a table to whole milliseconds, clamped into int so a wild table cannot overflow.
int Ms(float seconds) { return Flame_ToInt(1000.0f * seconds); }

// Times follow the client's, which follows the server's and can lie anywhere in the int range:
// differences are figured in 64 bits, and times made by adding a span are held at its ends.
int64_t Since(int later, int earlier) { return int64_t{later} - earlier; }
int TimeAfter(int time, int64_t span) { return HeldInt(time + span); }

// Runs from 0 at the start of life to 1 at its end and can go past 1. With an invLife of 0 it
// stays 0, so such a particle is not ended by a test of the fraction.
float AgeFraction(const flame_particle_t *p) { return static_cast<float>(Since(p->time, p->startTime)) * p->invLife; }

// A step of a particle to time a moves its time on; false when it is already there or a is past
// its life. Otherwise the age fraction at a and the seconds stepped.
bool BeginStep(flame_particle_t *p, int a, float *f, float *dt) {
  if (a <= p->time) return false;
  const int b = p->time;
  // The time is stored before the life test, so a particle past its life fails the step yet shows
  // its real age. The passes compare p->time when they decide what to free.
  p->time = a;
  *f = static_cast<float>(Since(a, p->startTime)) * p->invLife;
  if (*f >= 1.0f) return false;
  *dt = static_cast<float>(Since(a, b)) / 1000.0f;
  return true;
}

void SetLife(flame_particle_t *p) {
  const int64_t life = Since(p->endTime, p->startTime);
  // A life under 1 ms gets 0 instead of a division by zero; the end time then has to end the
  // particle.
  p->invLife = life < 1 ? 0.0f : 1.0f / static_cast<float>(life);
}

// Phase in radians of a wave at time e, with the frequency in turns per millisecond. The whole
// turns are taken off in double, since a large time times 2 pi would leave a float few digits for
// the phase. At e = 1500 and frequency 0.001 the 1.5 turns leave pi.
float Wave(int e, float frequency) {
  return static_cast<float>(std::fmod(kTwoPi * static_cast<double>(e) * frequency, kTwoPi));
}

// Brings an angle difference to its short way round: going from 350 to 10 degrees gives -340,
// which becomes 20, so interpolation passes through 0 and not back through 180.
float AngleDelta180(float a) {
  a = std::fmod(a, 360.0f);
  if (a > 180.0f) a -= 360.0f;
  else if (a < -180.0f) a += 360.0f;
  return a;
}

// Inverse of the parent's speed times the scale, where 0 stands for no speed. A parent inverse of
// 0.01 (speed 100) and a scale of 0.5 give 0.02 (speed 50).
float ScaledInvSpeed(float parentInvSpeed, float scale) {
  if (parentInvSpeed == 0.0f || scale == 0.0f) return 0.0f;
  return 1.0f / ((1.0f / parentInvSpeed) * scale);
}

// The start values of one emission, passed from Flame_Emit to SpawnChunk. Times are in
// milliseconds and angles in degrees.
struct spawn_record_t {
  int time;
  int life;
  float position[3];
  float pitch, yaw, roll;
  float speed;
  float gravity;
  float startSize;
  float growth;
};

// Takes a chunk for the stream and fills it from the record. The caller must hold the side's
// chunks lock; null means that no chunk could be had.
flame_particle_t *SpawnChunk(int side, flame_stream_t *stream, const spawn_record_t &s) {
  const flame_table_t &t = *stream->table;
  flame_particle_t *p = Flame_AllocChunk(side, stream);
  if (!p) return nullptr;
  p->startTime = p->time = s.time;
  p->endTime = TimeAfter(s.time, s.life);
  p->invLife = s.life < 1 ? 0.0f : 1.0f / static_cast<float>(s.life);
  Vec3Copy(s.position, p->origin);
  Vec3Copy(s.position, p->endOrigin);
  const float pitch = s.pitch * kDegToRad, yaw = s.yaw * kDegToRad;
  p->velocity[0] = s.speed * std::cos(pitch) * std::cos(yaw);
  p->velocity[1] = s.speed * std::cos(pitch) * std::sin(yaw);
  // A positive pitch points down, hence the minus sign.
  p->velocity[2] = -s.speed * std::sin(pitch);
  p->invSpeed = s.speed != 0.0f ? 1.0f / s.speed : 0.0f;
  p->gravity = t.flameVar_streamChunkGravityStart;
  p->rotation = Flame_SRand() * t.flameVar_streamChunkRotationRange;
  p->rotationVel = 0.0f;
  p->size = s.startSize;
  p->sizeVel = s.growth;
  p->fireInterval = Ms(t.flameVar_streamChunkSpawnFireIntervalStart);
  // The last fire time is set ahead of or behind the spawn so that the first fire comes at a
  // random moment within one interval after the minimum age. With a minimum of 100 ms, an interval
  // of 50 and a random 0.4, it is spawn + 80, and the first fire is due at spawn + 130.
  p->lastFireTime = TimeAfter(s.time, int64_t{Ms(t.flameVar_streamChunkSpawnFireMinLifeFrac)} -
                                          static_cast<int>(Flame_Rand() * static_cast<float>(p->fireInterval)));
  p->dripsDelay = p->smokeDelay = 0;
  return p;
}

void SpawnFire(const flame_particle_t *parent, float minLifeFrac, int b) {
  const flame_table_t &t = *parent->stream->table;
  flame_registration_t *reg = parent->stream->registration;
  // Flame_ChunkPass already holds the chunks lock here. The order is chunks, then the child pool,
  // then tableLock; taking them in another order elsewhere could deadlock.
  std::lock_guard guard(flame_globals.fire.lock);
  flame_particle_t *p = flame_globals.fire.Alloc();
  if (!p) return;
  const float l = std::max(minLifeFrac, AgeFraction(parent));
  const float life = t.flameVar_fireLife + Flame_Rand() * t.flameVar_fireLifeRand;
  // The start is set back so that the fire is already the fraction l through its life at time b.
  // With a life of 2 s and l = 0.25 it starts at b - 500 and ends at b + 1500.
  p->startTime = TimeAfter(b, -int64_t{Ms(life * l)});
  p->endTime = TimeAfter(p->startTime, Ms(life));
  SetLife(p);
  p->time = b;
  p->size = t.flameVar_fireStartSizeScale * parent->size;
  const float grow = t.flameVar_fireEndSizeScale * parent->size + t.flameVar_fireEndSizeAdd - p->size;
  const float span = (1.0f - l) * t.flameVar_fireLife;
  // Growth is spread over what is left of the base life and held to 70 per second. With no life
  // left the division is avoided: a fire that should grow gets the 70, any other gets 0. Shrinking
  // has no limit.
  p->sizeVel = span > 0.0f ? std::min(grow / span, 70.0f) : (grow > 0.0f ? 70.0f : 0.0f);
  Vec3Copy(parent->origin, p->origin);
  Vec3Copy(parent->origin, p->endOrigin);
  const float k = t.flameVar_fireSpeedScale *
                  ((1.0f - t.flameVar_fireSpeedScaleRand) + t.flameVar_fireSpeedScaleRand * Flame_Rand());
  Vec3Scale(parent->velocity, k, p->velocity);
  // The unit vector of the horizontal velocity, turned a quarter, gives the sideways push, which
  // scales with the horizontal speed. For a velocity of (100, 0) the push falls wholly on y.
  // Without horizontal speed both parts are 0.
  const float h = std::sqrt(p->velocity[0] * p->velocity[0] + p->velocity[1] * p->velocity[1]);
  const float ux = h > 0.0f ? p->velocity[0] / h : 0.0f, uy = h > 0.0f ? p->velocity[1] / h : 0.0f;
  const float side = Flame_SRand() * t.flameVar_fireVelocityAddSideways * h;
  p->velocity[0] += uy * side;
  p->velocity[1] += -ux * side;
  p->velocity[2] += t.flameVar_fireVelocityAddZ + Flame_Rand() * t.flameVar_fireVelocityAddZRand;
  p->invSpeed = ScaledInvSpeed(parent->invSpeed, t.flameVar_fireSpeedScale);
  p->gravity = t.flameVar_fireGravity;
  p->rotation = parent->rotation;
  p->rotationVel = Flame_SRand() * t.flameVar_fireMaxRotVel;
  // The bits from 4 up hold the parent's serial and the low bits the kind. Flame_FirePass compares
  // this serial with the highest collided one, so a child must carry its parent's.
  p->flags = (Flame_Serial(parent) << 4) | FLAME_KIND_FIRE;
  p->stream = parent->stream;
  p->registration = reg;
  std::lock_guard tables(flame_globals.tableLock);
  Flame_LinkOwner(p, reg ? &reg->fire : nullptr);
}

// Drips exist on both sides, unlike fire and smoke. Like a fire, a drip is born as far through its
// life as its parent; only the client's drips are linked to a registration.
void SpawnDrip(int side, const flame_particle_t *parent, int b) {
  const flame_table_t &t = *parent->stream->table;
  flame_side_t &s = flame_globals.sides[side];
  std::lock_guard guard(s.drips.lock);
  flame_particle_t *p = s.drips.Alloc();
  if (!p) return;
  const float f = std::max(0.0f, AgeFraction(parent));
  const float life = t.flameVar_dripsLife + Flame_Rand() * t.flameVar_dripsLifeRand;
  p->startTime = TimeAfter(b, -int64_t{Ms(f * life)});
  p->endTime = TimeAfter(p->startTime, Ms(life));
  SetLife(p);
  p->time = b;
  p->flags = (Flame_Serial(parent) << 4) | FLAME_KIND_DRIPS;
  p->size = t.flameVar_dripsStartSizeScale * parent->size;
  p->sizeVel = 1.0f;
  Vec3Copy(parent->origin, p->origin);
  Vec3Copy(parent->origin, p->endOrigin);
  const float k = (Flame_Rand() * t.flameVar_dripsSpeedScaleRand + (1.0f - t.flameVar_dripsSpeedScaleRand)) *
                  t.flameVar_dripsSpeedScale;
  Vec3Scale(parent->velocity, k, p->velocity);
  const float sideways = Flame_SRand() * t.flameVar_dripsVelocityAddSideways;
  const float x = p->velocity[0];
  p->velocity[0] += sideways * p->velocity[1];
  p->velocity[1] += sideways * x;
  p->velocity[2] += t.flameVar_dripsVelocityAddZ + Flame_Rand() * t.flameVar_dripsVelocityAddZRand;
  p->invSpeed = ScaledInvSpeed(parent->invSpeed, t.flameVar_dripsSpeedScale);
  p->gravity = t.flameVar_dripsGravity;
  p->rotation = parent->rotation;
  p->rotationVel = Flame_SRand() * t.flameVar_dripsMaxRotVel;
  p->stream = parent->stream;
  if (side == FLAME_SIDE_CLIENT) {
    flame_registration_t *reg = parent->stream->registration;
    p->registration = reg;
    std::lock_guard tables(flame_globals.tableLock);
    Flame_LinkOwner(p, reg ? &reg->drips : nullptr);
  }
}

void SpawnSmoke(const flame_particle_t *parent, int b) {
  const flame_table_t &t = *parent->stream->table;
  std::lock_guard guard(flame_globals.smoke.lock);
  flame_particle_t *p = flame_globals.smoke.Alloc();
  if (!p) return;
  const int life = Ms(Flame_Rand() * t.flameVar_smokeLifeRand + t.flameVar_smokeLife);
  p->startTime = p->time = b;
  p->endTime = TimeAfter(b, life);
  SetLife(p);
  p->flags = (Flame_Serial(parent) << 4) | FLAME_KIND_SMOKE;
  p->size = t.flameVar_smokeStartSizeAdd + parent->size;
  // The parent's size cancels out, leaving the end addition less the start addition, over the base
  // life. Additions of 2 and 12 over 2 s give 5 per second. The random part of the life is not
  // counted, so smoke that lives longer grows past that end size.
  p->sizeVel = t.flameVar_smokeLife > 0.0f
                   ? (t.flameVar_smokeEndSizeAdd + parent->size - p->size) / t.flameVar_smokeLife
                   : 0.0f;
  p->origin[0] = parent->origin[0] + Flame_SRand() * t.flameVar_smokeOriginOffset;
  p->origin[1] = parent->origin[1] + Flame_SRand() * t.flameVar_smokeOriginOffset;
  p->origin[2] = parent->origin[2] + t.flameVar_smokeOriginSizeOfsZScale * parent->size + t.flameVar_smokeOriginOfsZ;
  Vec3Copy(p->origin, p->endOrigin);
  Vec3Scale(parent->velocity, t.flameVar_smokeSpeedScale, p->velocity);
  p->velocity[2] += t.flameVar_smokeVelocityAddZ;
  p->invSpeed = ScaledInvSpeed(parent->invSpeed, t.flameVar_smokeSpeedScale);
  p->gravity = t.flameVar_smokeGravity;
  p->rotation = Flame_SRand() * t.flameVar_smokeMaxRotation;
  p->rotationVel = Flame_SRand() * t.flameVar_smokeMaxRotVel;
  p->fadeIn = t.flameVar_smokeFadein;
  p->fadeOut = t.flameVar_smokeFadeout;
  p->maxAlpha = t.flameVar_smokeMaxAlpha;
  p->brightness = t.flameVar_smokeBrightness;
  p->material = t.smoke;
  p->stream = parent->stream;
}

// Spawns the children that have fallen due once the chunk has been stepped to b. The age is read
// after the step, while f is the age fraction from before it. The chunk's stream and table must
// not be null; Flame_ChunkPass checks them first.
void ChunkSpawns(int side, flame_particle_t *p, int b, float f) {
  const flame_table_t &t = *p->stream->table;
  const int64_t age = Since(p->time, p->startTime);
  if (p->fireInterval && Since(b, p->lastFireTime) >= p->fireInterval) {
    const int l0 = Ms(t.flameVar_streamChunkFireMinLifeFracStart);
    const int l1 = Ms(t.flameVar_streamChunkFireMinLifeFracEnd);
    float m;
    // The least life fraction of a new fire is held at the table's value up to age l0, then falls
    // linearly to 0 at l1. With l0 = 100, l1 = 300 and a value of 0.4, a chunk aged 200 ms gives
    // 0.2.
    if (age < l0) m = t.flameVar_streamChunkFireMinLifeFrac;
    else if (age > l1) m = 0.0f;
    else
      m = l1 > l0 ? (1.0f - static_cast<float>(age - l0) / static_cast<float>(l1 - l0)) *
                        t.flameVar_streamChunkFireMinLifeFrac
                  : 0.0f;
    // The server spawns no fire but still moves its fire timer on below, and Flame_ChunkPass
    // splits its steps by that timer.
    if (side == FLAME_SIDE_CLIENT) SpawnFire(p, m, b);
    // Moves on by one interval rather than to b, so a late frame does not shift the rhythm; a
    // chunk that is several fires behind catches up over later calls.
    p->lastFireTime = TimeAfter(p->lastFireTime, p->fireInterval);
    const float start = t.flameVar_streamChunkSpawnFireIntervalStart;
    // The upper limit slides from the start to the end interval with age, and the random factor
    // picks below it. A result of 0 turns off fire for this chunk, as the test above needs a
    // nonzero interval.
    p->fireInterval = Ms(((t.flameVar_streamChunkSpawnFireIntervalEnd - start) * f + start) * Flame_Rand());
  }
  // A delay is an age in milliseconds and works once: 0 means nothing is pending, and it is
  // cleared after the spawn.
  if (p->dripsDelay && p->dripsDelay < age) {
    SpawnDrip(side, p, b);
    p->dripsDelay = 0;
  }
  if (side == FLAME_SIDE_CLIENT && p->smokeDelay && p->smokeDelay < age) {
    SpawnSmoke(p, b);
    p->smokeDelay = 0;
  }
}

}  // namespace

void Flame_AddToCollideList(int side, flame_particle_t *p) {
  flame_side_t &s = flame_globals.sides[side];
  // A full list drops further particles silently: they have been stepped but are not handed to the
  // collision.
  if (s.collideCount < FLAME_MAX_COLLIDE) s.collide[s.collideCount++] = p;
}

void Flame_Emit(int side, flame_entity_record_t *r, const flame_fire_info_t *info, int t) {
  flame_side_t &s = flame_globals.sides[side];
  if (!info->table) return;
  // A change of the firing flag starts a new stream. The old one stays in the pool with its chunks
  // until Flame_StreamPass finds it empty. If no stream is free the record holds null, and the
  // next call tries again.
  if (info->firing != r->firing || !r->stream) {
    r->stream = s.streams.Alloc();
    if (!r->stream) return;
    r->stream->self = r->stream;
    r->stream->chunks = nullptr;
  }
  flame_stream_t *st = r->stream;
  const flame_table_t &tab = *info->table;
  st->owner = r->entityNum;
  st->table = info->table;
  st->registration = side == FLAME_SIDE_CLIENT ? Flame_RegisterTable(tab.name) : nullptr;
  st->hitDamage = info->hitDamage;
  st->damageDuration = info->damageDuration;
  st->damageInterval = info->damageInterval;

  // Milliseconds the flow needs to cover the wanted gap between chunks: a scalar of 0.5, a start
  // size of 10 and a speed of 1000 give 5 ms.
  const float rawInterval = 1000.0f * tab.flameVar_streamChunkDistScalar * tab.flameVar_streamChunkStartSize /
                            tab.flameVar_streamChunkSpeed;
  // A speed of 0 or a wild table would make the interval endless or undefined: one emission then.
  const int interval = rawInterval < 1.0f || rawInterval != rawInterval ? 1
                       : rawInterval > 1.0e6f                           ? 1000000
                                                                        : static_cast<int>(rawInterval);
  const int life = Ms(tab.flameVar_streamChunkDuration);

  float dOrigin[3] = {}, dAngles[3] = {};
  bool still = false;
  int64_t first = t;  // a stream without chunks emits its first chunk now
  const bool continues = st->chunks != nullptr;
  if (continues) {
    first = int64_t{r->lastEmitTime} + interval;
    Vec3Sub(info->origin, r->lastOrigin, dOrigin);
    for (int i = 0; i < 3; ++i) dAngles[i] = AngleDelta180(info->angles[i] - r->lastAngles[i]);
    // Smoke is given only to chunks emitted while the shooter's position is unchanged since the
    // last emitting frame. A stream's first chunk has no earlier position to compare with and so
    // gets none.
    still = Vec3Compare(info->ownerPos, r->lastOwnerPos);
  }
  // Emissions 25 ms old or more are skipped: start at the first that is younger.
  if (t - first >= 25) first += ((t - first - 25) / interval + 1) * interval;
  const int64_t span = Since(t, r->lastEmitTime);
  bool created = false;
  // The counter has 64 bits so that adding the interval near the top of the int range cannot
  // overflow; the cast holds because at does not exceed t.
  for (int64_t at = first; at <= t; at += interval) {
    const int e = static_cast<int>(at);
    spawn_record_t sr{};
    sr.time = e;
    sr.life = life;
    float angles[3];
    if (e >= t || !continues || span <= 0) {
      Vec3Copy(info->origin, sr.position);
      Vec3Copy(info->angles, angles);
    } else {
      // Places the emission where the muzzle was at time e, between the last emitting frame and
      // now. Over a span of 50 ms, an emission 20 ms ago gets k = 0.6. Without this, all chunks of
      // a slow frame would start at one point.
      const float k = 1.0f - static_cast<float>(t - e) / static_cast<float>(span);
      for (int i = 0; i < 3; ++i) {
        sr.position[i] = r->lastOrigin[i] + dOrigin[i] * k;
        angles[i] = r->lastAngles[i] + dAngles[i] * k;
      }
    }
    sr.pitch = angles[0];
    sr.yaw = angles[1];
    sr.roll = angles[2];
    // The product of the two waves lies within -1 to 1 and is brought to 0 to 1. It depends on the
    // time alone, so sizes swell and shrink smoothly along the stream. With a rand value of 0.4
    // and w = 0.5, a start size of 10 becomes 8.
    const float w =
        (std::cos(Wave(e, tab.flameVar_streamSizeRandCosWave)) * std::sin(Wave(e, tab.flameVar_streamSizeRandSinWave)) +
         1.0f) /
        2.0f;
    const float startSize = (1.0f - tab.flameVar_streamChunkStartSizeRand * w) * tab.flameVar_streamChunkStartSize;
    const float endSize = (1.0f - tab.flameVar_streamChunkEndSizeRand * w) * tab.flameVar_streamChunkEndSize;
    sr.startSize = startSize;
    sr.growth = life != 0 ? (endSize - startSize) / static_cast<float>(life) : 0.0f;
    sr.speed = tab.flameVar_streamChunkSpeed;
    sr.gravity = tab.flameVar_streamChunkGravityStart;
    flame_particle_t *p;
    {
      std::lock_guard guard(s.chunks.lock);
      p = SpawnChunk(side, st, sr);
    }
    // When the pool is empty the remaining emissions of this call are given up.
    if (!p) break;
    created = true;
    if (still && Since(e, st->lastSmokeTime) > Ms(tab.flameVar_streamSmokeChunkInterval)) {
      p->smokeDelay = Ms(Flame_Rand() * tab.flameVar_streamSmokeChunkRandFrac + tab.flameVar_streamSmokeChunkMinFrac);
      st->lastSmokeTime = e;
    }
    if (Since(e, st->lastDripTime) > Ms(tab.flameVar_streamDripsChunkInterval)) {
      p->dripsDelay = Ms(Flame_Rand() * tab.flameVar_streamDripsChunkRandFrac + tab.flameVar_streamDripsChunkMinFrac);
      st->lastDripTime = e;
    }
    // A chunk emitted before now is brought up to t at once, in a straight line without gravity,
    // slowing or collision. One whose life is already over stays at its emission time for the
    // chunk pass to deal with.
    if (e < t && (life < 1 || t - e < life)) {
      const float dt = static_cast<float>(t - e) / 1000.0f;
      p->rotation += p->rotationVel * dt;
      p->size += p->sizeVel * dt;
      Vec3Mad(p->origin, dt, p->velocity, p->origin);
      Vec3Copy(p->origin, p->endOrigin);
      p->time = t;
    }
  }
  Flame_CollideList(side);
  // Position, angles and time move together, and only if a chunk was made. Otherwise the next call
  // would interpolate from a frame that does not match lastEmitTime.
  if (created) {
    Vec3Copy(info->origin, r->lastOrigin);
    Vec3Copy(info->angles, r->lastAngles);
    Vec3Copy(info->ownerPos, r->lastOwnerPos);
    r->lastEmitTime = t;
  }
}

// Ages one chunk to time a and leaves the way it wants to go as the segment from origin to
// endOrigin. The origin is not moved here; the chunk is put on the collide list instead.
void Flame_StepChunk(int side, flame_particle_t *p, int a) {
  float f, dt;
  if (!BeginStep(p, a, &f, &dt)) return;
  const flame_table_t &t = *p->stream->table;
  const float speed = Vec3Length(p->velocity);
  p->rotation += p->rotationVel * dt;
  const float ageScale = t.flameVar_streamChunkSizeAgeScale, speedScale = t.flameVar_streamChunkSizeSpeedScale;
  // Growth is weighted by age and by lost speed. A full age scale gives no growth at birth and
  // double at the end, averaging 1 over the life; at f = 0.25 it gives 0.5. The second factor does
  // the same with the share of the launch speed lost so far, using the speed from before this
  // step's slowing.
  p->size += (f * ageScale * 2.0f + (1.0f - ageScale)) * p->sizeVel * dt *
             ((1.0f - speed * p->invSpeed) * speedScale * 2.0f + (1.0f - speedScale));
  // The factor stops at 0, as a long step would otherwise turn the chunk round: a deceleration of
  // 4 over 0.3 s would give -0.2.
  Vec3Scale(p->velocity, std::max(0.0f, 1.0f - t.flameVar_streamChunkDecel * dt), p->velocity);
  p->gravity = t.flameVar_streamChunkGravityStart +
               (t.flameVar_streamChunkGravityEnd - t.flameVar_streamChunkGravityStart) * f;
  p->velocity[2] -= p->gravity * dt;
  Vec3Mad(p->origin, dt, p->velocity, p->endOrigin);
  Flame_AddToCollideList(side, p);
}

void Flame_ChunkPass(int side, int time) {
  flame_side_t &s = flame_globals.sides[side];
  std::lock_guard guard(s.chunks.lock);
  for (flame_particle_t *p = s.chunks.inUse; p;) {
    // Read before anything can free p, because freeing may change its pool link.
    flame_particle_t *next = p->poolNext;
    if (!p->stream || !p->stream->table) {
      Flame_FreeChunk(side, p);
      p = next;
      continue;
    }
    const flame_table_t &t = *p->stream->table;
    if ((p->flags & FLAME_FLAG_DIES) ||
        Since(p->time, p->startTime) >= Ms(t.flameVar_streamChunkSpawnFireMaxLifeFrac)) {
      Flame_FreeChunk(side, p);
      p = next;
      continue;
    }
    int d = time;
    const bool alive = AgeFraction(p) < 1.0f;
    // If a fire falls due before the frame ends, the chunk is first stepped to that moment, so the
    // fire is born at its own time. With the last fire at 100, an interval of 30 and a frame at
    // 150, the steps go to 130 and then 150. There is at most one split, so at most two fires per
    // chunk and frame.
    if (alive && p->fireInterval && Since(d, p->lastFireTime) > p->fireInterval)
      d = TimeAfter(p->lastFireTime, p->fireInterval);
    float origin[3], endOrigin[3], velocity[3];
    Vec3Copy(p->origin, origin);
    Vec3Copy(p->endOrigin, endOrigin);
    Vec3Copy(p->velocity, velocity);
    const float invSpeed = p->invSpeed, gravity = p->gravity, rotation = p->rotation, rotationVel = p->rotationVel;
    const float f0 = AgeFraction(p);
    // Remembered so that the removal below takes out an entry only if the first step added one; a
    // full list or an ended life adds none.
    const int listed = s.collideCount;
    Flame_StepChunk(side, p, d);
    ChunkSpawns(side, p, d, f0);
    if (d < time) {
      Vec3Copy(origin, p->origin);
      Vec3Copy(endOrigin, p->endOrigin);
      Vec3Copy(velocity, p->velocity);
      p->invSpeed = invSpeed;
      p->gravity = gravity;
      p->rotation = rotation;
      p->rotationVel = rotationVel;
      // The first step's entry is dropped: the chunk is collided once, from where it ends.
      if (s.collideCount > listed && s.collide[s.collideCount - 1] == p) --s.collideCount;
      const float f1 = AgeFraction(p);
      Flame_StepChunk(side, p, time);
      ChunkSpawns(side, p, time, f1);
    }
    p = next;
  }
  Flame_CollideList(side);
}

// Moves a fire, smoke or drip to time a with the friction and gravity of its kind. With collide
// set, origin stays at the start of the segment for the collision; without it, the particle moves
// straight to endOrigin. Stream and table must not be null.
void Flame_StepSecondary(flame_particle_t *p, int a, bool collide, int side) {
  float f, dt;
  if (!BeginStep(p, a, &f, &dt)) return;
  const flame_table_t &t = *p->stream->table;
  float friction, g0, g1;
  switch (Flame_Kind(p)) {
    case FLAME_KIND_FIRE:
      friction = t.flameVar_fireFriction, g0 = t.flameVar_fireGravity, g1 = t.flameVar_fireGravityEnd;
      break;
    case FLAME_KIND_SMOKE:
      friction = t.flameVar_smokeFriction, g0 = t.flameVar_smokeGravity, g1 = t.flameVar_smokeGravityEnd;
      break;
    default:
      friction = t.flameVar_dripsFriction, g0 = t.flameVar_dripsGravity, g1 = t.flameVar_dripsGravityEnd;
      break;
  }
  p->rotation += p->rotationVel * dt;
  p->size += p->sizeVel * dt;
  Vec3Scale(p->velocity, std::max(0.0f, 1.0f - friction * dt), p->velocity);
  p->gravity = g0 + (g1 - g0) * f;
  p->velocity[2] -= p->gravity * dt;
  Vec3Mad(p->origin, dt, p->velocity, p->endOrigin);
  if (collide) Flame_AddToCollideList(side, p);
  else Vec3Copy(p->endOrigin, p->origin);
}

void Flame_FirePass(int time) {
  std::lock_guard guard(flame_globals.fire.lock);
  // Taken after the pool's lock, as in SpawnFire. The reverse order could deadlock against it.
  std::lock_guard tables(flame_globals.tableLock);
  for (flame_particle_t *p = flame_globals.fire.inUse; p;) {
    flame_particle_t *next = p->poolNext;
    if (!p->stream || !p->stream->table) {
      Flame_FreeFire(p);
      p = next;
      continue;
    }
    // Fire whose parent has a lower serial than the highest collided one stops moving sideways and
    // keeps only its vertical motion.
    if (Flame_Serial(p) < flame_globals.highestCollidedSerial) p->velocity[0] = p->velocity[1] = 0.0f;
    Flame_StepSecondary(p, time, false, FLAME_SIDE_CLIENT);
    if (p->time >= p->endTime) Flame_FreeFire(p);
    p = next;
  }
  Flame_CollideList(FLAME_SIDE_CLIENT);
}

void Flame_SmokePass(int time) {
  std::lock_guard guard(flame_globals.smoke.lock);
  for (flame_particle_t *p = flame_globals.smoke.inUse; p;) {
    flame_particle_t *next = p->poolNext;
    if (p->time >= p->endTime || !p->stream || !p->stream->table) {
      Flame_FreeSmoke(p);
      p = next;
      continue;
    }
    if (Flame_Serial(p) < flame_globals.highestCollidedSerial) p->velocity[0] = p->velocity[1] = 0.0f;
    Flame_StepSecondary(p, time, false, FLAME_SIDE_CLIENT);
    // Smoke that ran out in this step is held at its end time and freed at the start of the next
    // pass, whereas fire is freed in the pass in which it ends.
    p->time = std::min(p->time, p->endTime);
    p = next;
  }
  Flame_CollideList(FLAME_SIDE_CLIENT);
}

void Flame_DripsPass(int side, int time) {
  flame_side_t &s = flame_globals.sides[side];
  std::lock_guard guard(s.drips.lock);
  std::lock_guard tables(flame_globals.tableLock);
  for (flame_particle_t *p = s.drips.inUse; p;) {
    flame_particle_t *next = p->poolNext;
    if (!p->stream || !p->stream->table) {
      Flame_FreeDrip(side, p);
      p = next;
      continue;
    }
    Flame_StepSecondary(p, time, true, side);
    p = next;
  }
  // The expired ones leave after the step; the list holds only live drips when it is tested.
  for (int i = 0; i < s.collideCount;) {
    flame_particle_t *p = s.collide[i];
    // The last entry fills the gap, so i stays to test it too. Expired drips must be off the list
    // before the loop below frees them, or it would hold pointers to freed particles.
    if (p->time >= p->endTime) s.collide[i] = s.collide[--s.collideCount];
    else ++i;
  }
  for (flame_particle_t *p = s.drips.inUse; p;) {
    flame_particle_t *next = p->poolNext;
    if (p->time >= p->endTime) Flame_FreeDrip(side, p);
    p = next;
  }
  Flame_CollideList(side);
}

// Joins neighbouring chunks of a stream to save particles. Only a chunk whose age lies within the
// table's limits is compared with its successor, and the pair must be closer than a share of its
// size both now and as projected along their velocities. The caller must not hold the chunks lock,
// which is taken here for each removal.
void Flame_MergeChunks(int side, flame_stream_t *stream) {
  const flame_table_t &t = *stream->table;
  const int minAge = Ms(t.flameVar_streamChunkCullMinLife), maxAge = Ms(t.flameVar_streamChunkCullMaxLife);
  for (flame_particle_t *p = stream->chunks; p && p->ownerNext;) {
    flame_particle_t *n = p->ownerNext;
    const int64_t age = Since(p->time, p->startTime);
    if (age < minAge || age > maxAge) {
      p = n;
      continue;
    }
    const float l = t.flameVar_streamChunkCullDistSizeFrac * p->size;
    float predP[3], predN[3];
    Vec3Mad(p->origin, static_cast<float>(Since(p->endTime, p->time)), p->velocity, predP);
    Vec3Mad(n->origin, static_cast<float>(Since(n->endTime, n->time)), n->velocity, predN);
    if (!(Vec3Distance(predP, predN) < l && Vec3Distance(p->origin, n->origin) < l)) {
      p = n;
      continue;
    }
    // The smaller chunk goes; at equal size it is n.
    flame_particle_t *victim = p->size < n->size ? p : n;
    flame_particle_t *survivor = victim == p ? n : p;
    // Pending smoke and drips outlive the victim, unless the survivor has its own waiting.
    if (!survivor->smokeDelay) survivor->smokeDelay = victim->smokeDelay;
    if (!survivor->dripsDelay) survivor->dripsDelay = victim->dripsDelay;
    {
      std::lock_guard guard(flame_globals.sides[side].chunks.lock);
      Flame_FreeChunk(side, victim);
    }
    // A freed successor leaves p to meet its new one; a freed p hands on to n.
    p = survivor == p ? p : n;
  }
}

// Runs after the chunk pass, so a stream whose last chunk has just been freed is released in the
// same frame. The streams lock is held while merging takes the chunks lock.
void Flame_StreamPass(int side) {
  flame_side_t &s = flame_globals.sides[side];
  std::lock_guard guard(s.streams.lock);
  for (flame_stream_t *st = s.streams.inUse; st;) {
    flame_stream_t *next = st->poolNext;
    if (st->chunks && st->table) Flame_MergeChunks(side, st);
    if (!st->chunks) Flame_ReleaseStream(side, st);
    st = next;
  }
}

void Flame_ServerFrame(int time) {
  flame_globals.levelTime = time;
  flame_globals.sides[FLAME_SIDE_SERVER].collideCount = 0;
  Flame_ChunkPass(FLAME_SIDE_SERVER, time);
  Flame_StreamPass(FLAME_SIDE_SERVER);
  Flame_DripsPass(FLAME_SIDE_SERVER, time);
}

// The chunk pass comes first because the children it spawns may start before the frame's time; the
// passes after it bring them up to the present in the same frame. The server's driver has no fire
// or smoke pass, since only the client spawns those.
void Flame_ClientFrame(int time) {
  flame_globals.sides[FLAME_SIDE_CLIENT].collideCount = 0;
  Flame_ChunkPass(FLAME_SIDE_CLIENT, time);
  Flame_FirePass(time);
  Flame_SmokePass(time);
  Flame_StreamPass(FLAME_SIDE_CLIENT);
  Flame_DripsPass(FLAME_SIDE_CLIENT, time);
}
