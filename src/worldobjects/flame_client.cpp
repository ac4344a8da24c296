// The client's flames: firing from the entities, sounds, drawing (sprites, ribbons, the stream
// light) and the view model's kick.
#include <algorithm>
#include <cmath>

#include "effects/effects_public.h"
#include "gfx/gfx_public.h"
#include "sound/sound_public.h"
#include "worldobjects/flame_local.h"

namespace {

// Turns each entity's firing input into a stream, sounds and a record, and draws what the flame
// pools hold. Flame_EntityUpdate emits under the stream lock and then updates the sounds, while
// Flame_Draw adds smoke, ribbons, fire and drips in that order. The ribbon pass stores its sampled
// points in the stream, and the sound update reads the fuel points back to place the firing loop
// near the viewer. The lists are walked under their pool's or side's lock, and the table
// registry's lock is taken after a pool's.
constexpr float kFadeEpsilon = 0.0000152879f;

// Beams take a handle where sprites take the pointer, so the material is registered by name. Null
// or nameless gives 0.
int MaterialHandle(const material_t *material) {
  return material && material->name ? R_RegisterMaterialHandle(material->name) : 0;
}

// Moves by rate per second and stops at the target: from 0 towards 1 at rate 2, 0.1 seconds give
// 0.2. A rate of 0 or less jumps straight to the target.
void FadeValue(float *value, float target, float rate, float seconds) {
  if (rate <= 0.0f) {
    *value = target;
    return;
  }
  const float step = rate * seconds;
  if (*value < target) *value = std::min(target, *value + step);
  else *value = std::max(target, *value - step);
}

void AddSprite(const flame_particle_t *p, material_t *material, const float *color) {
  fx_sprite_t sprite{};
  sprite.material = material;
  Vec3Copy(p->origin, sprite.pos);
  for (int i = 0; i < 4; ++i) sprite.color[i] = color[i];
  sprite.radius = p->size;
  FX_SpriteAdd(&sprite);
}

void DebugLine(const float *a, const float *b, const float *color) {
  if (flame_globals.clientHooks.debugLine) flame_globals.clientHooks.debugLine(a, b, color);
}

// Every particle of a pool as a debug square, under the pool's lock.
template <typename Pool>
void DebugPool(Pool &pool, const float *viewAngles, const float *color) {
  std::lock_guard guard(pool.lock);
  for (const flame_particle_t *p = pool.inUse; p; p = p->poolNext) Flame_DebugSquare(p, viewAngles, color);
}

void DrawSmoke(const float *viewAngles) {
  std::lock_guard guard(flame_globals.smoke.lock);
  flame_particle_t *tail = flame_globals.smoke.inUse;
  while (tail && tail->poolNext) tail = tail->poolNext;
  // Oldest puff first: the in-use list grows at its head.
  for (flame_particle_t *p = tail; p; p = p->poolPrev) {
    // In debug mode the squares replace the smoke sprites rather than being added to them.
    if (Flame_DebugRender() > 0) {
      const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
      Flame_DebugSquare(p, viewAngles, grey);
      continue;
    }
    const float life = static_cast<float>(p->endTime - p->startTime);
    // Also keeps the division below from dividing by 0.
    if (life <= 0.0f) continue;
    const float a = static_cast<float>(p->time - p->startTime) / life;
    // Opacity rises during the fadeIn share of the life, holds at 1, then falls after the fadeOut
    // share. With fadeIn 0.2 and fadeOut 0.6, both a tenth and eight tenths of the life give 0.5.
    float fade = 1.0f;
    if (static_cast<float>(p->startTime) + life * p->fadeIn > static_cast<float>(p->time))
      fade = p->fadeIn > 0.0f ? a / p->fadeIn : 1.0f;
    else if (static_cast<float>(p->time) > static_cast<float>(p->startTime) + life * p->fadeOut)
      fade = p->fadeOut < 1.0f ? 1.0f - (a - p->fadeOut) / (1.0f - p->fadeOut) : 0.0f;
    // Brightness and alpha are brought to whole steps of 1/255.
    const float b = static_cast<float>(Flame_ToInt(p->brightness * 255.0f)) / 255.0f;
    const float alpha = static_cast<float>(Flame_ToInt(p->maxAlpha * fade * 255.0f)) / 255.0f;
    const float color[4] = {b, b, b, alpha};
    AddSprite(p, p->material, color);
  }
}

// Fire or drips of one registered table: a batch of at least two, drawn oldest first.
void DrawBatch(flame_particle_t *head, bool fire) {
  // The buffer is sized for fire but serves drips too, so FLAME_MAX_DRIPS must not exceed
  // FLAME_MAX_FIRE.
  static thread_local flame_particle_t *batch[FLAME_MAX_FIRE];
  const int limit = fire ? FLAME_MAX_FIRE : FLAME_MAX_DRIPS;
  int n = 0;
  for (flame_particle_t *p = head; p && n < limit; p = p->ownerNext) batch[n++] = p;
  // The material comes from the first particle's stream and is used for the whole batch, so a list
  // must not mix tables.
  if (n < 2 || !batch[0]->stream || !batch[0]->stream->table) return;
  material_t *material = fire ? batch[0]->stream->table->fire : batch[0]->stream->table->drips;
  const float white[4] = {1, 1, 1, 1};
  for (int i = n - 1; i >= 0; --i) AddSprite(batch[i], material, white);
}

// The ribbon of one kind (0 fuel, 1 flame) from the flash tag along the stream's chunks.
void BuildRibbon(int localClientNum, flame_stream_t *st, const flame_entity_record_t *r, int kind) {
  // The caller must hold the streams lock and have checked that the stream has a table.
  const flame_table_t &t = *st->table;
  material_t *material = kind ? t.streamFlame : t.streamFuel;
  material_t *cap = kind ? t.streamFlame2 : t.streamFuel2;
  if (!material || !cap || !st->chunks) return;
  const int segments = Flame_ToInt(kind ? t.flameVar_streamFlameNumSegments : t.flameVar_streamFuelNumSegments);
  // A table outside 2..128 segments would write past the point array.
  if (segments < 2 || segments > FLAME_RIBBON_POINTS) return;
  const float loop = kind ? t.flameVar_streamFlameAnimLoopTime : t.flameVar_streamFuelAnimLoopTime;
  // Written as a negated comparison so that a NaN is refused too.
  if (!(loop >= 0.001f)) return;
  const float maxLength = kind ? t.flameVar_streamFlameLength : t.flameVar_streamFuelLength;
  float start[3] = {0, 0, 0};
  if (r->tagFound) Vec3Copy(r->tagOrigin, start);
  // The control points: the start, then the chunks from the newest on, spaced apart.
  constexpr int kMaxPoints = 100;
  float points[kMaxPoints][3];
  float dist[kMaxPoints];
  int count = 0;
  Vec3Copy(start, points[count]);
  dist[count++] = 0.0f;
  // These are squared distances from the start: 120 units for entity numbers below 64 and 12 for
  // the others.
  const float spacing = r->entityNum < 64 ? 14400.0f : 144.0f;
  const float maxSq = static_cast<float>(Flame_ToInt(maxLength * maxLength));
  for (const flame_particle_t *p = st->chunks; p && count < kMaxPoints; p = p->ownerNext) {
    // Skips a chunk less than one unit from the last accepted point, which would add next to no
    // length.
    if (Vec3DistanceSq(p->origin, points[count - 1]) < 1.0f) continue;
    const float d2 = Vec3DistanceSq(p->origin, start);
    const bool last = !p->ownerNext;
    // The last chunk in the list may lie closer than the spacing, so a short stream still gets an
    // end point, but the maximum length holds for it too.
    if ((d2 > spacing && d2 < maxSq) || (last && d2 < maxSq)) {
      Vec3Copy(p->origin, points[count]);
      dist[count++] = std::sqrt(d2);
    }
  }
  // The beam ends at the point accepted last, which need not be the farthest one after sorting.
  const float *lastAdded = points[count - 1];
  float endPoint[3];
  Vec3Copy(lastAdded, endPoint);
  // Sorted by distance from the start, sampled at even fractions of the polyline's length.
  int order[kMaxPoints];
  for (int i = 0; i < count; ++i) order[i] = i;
  std::sort(order, order + count, [&](int a, int b) { return dist[a] < dist[b]; });
  float along[kMaxPoints];
  along[0] = 0.0f;
  // Running length of the polyline in sorted order, so the last entry is the total.
  for (int i = 1; i < count; ++i) along[i] = along[i - 1] + Vec3Distance(points[order[i - 1]], points[order[i]]);
  // The samples stay in the stream after drawing; Flame_UpdateSounds uses the fuel ones.
  float (*out)[3] = kind ? st->flamePoints : st->fuelPoints;
  const float total = along[count - 1];
  for (int k = 0; k < segments; ++k) {
    // Dividing by segments leaves the last sample short of the end: 4 segments over 300 units
    // sample at 0, 75, 150 and 225.
    const float want = total * static_cast<float>(k) / static_cast<float>(segments);
    int i = 0;
    while (i + 2 < count && along[i + 1] < want) ++i;
    // With the start alone there is no second point to blend with, so each sample is that point.
    if (count == 1) {
      Vec3Copy(points[order[0]], out[k]);
      continue;
    }
    // Coincident points give a span of 0, where the fraction falls back to 0 instead of dividing.
    const float span = along[i + 1] - along[i];
    const float f = span > 0.0f ? std::clamp((want - along[i]) / span, 0.0f, 1.0f) : 0.0f;
    Vec3Lerp(points[order[i]], points[order[i + 1]], f, out[k]);
  }
  fx_beam_t beam{};
  Vec3Copy(start, beam.begin);
  Vec3Copy(endPoint, beam.end);
  beam.beginColor = beam.endColor = 0xFFFFFFFFu;
  beam.beginWidth = kind ? t.flameVar_streamFlameSizeStart : t.flameVar_streamFuelSizeStart;
  beam.endWidth = kind ? t.flameVar_streamFlameSizeEnd : t.flameVar_streamFuelSizeEnd;
  beam.material = MaterialHandle(material);
  // One less than the number of sampled points, as a beam counts the stretches between them.
  beam.segmentCount = segments - 1;
  beam.wiggleDist = 0.0f;
  FX_AddBeam(localClientNum, &beam);
}

void DrawRibbons(int localClientNum) {
  flame_side_t &s = flame_globals.sides[FLAME_SIDE_CLIENT];
  std::lock_guard guard(s.streams.lock);
  for (flame_stream_t *st = s.streams.inUse; st; st = st->poolNext) {
    if (!st->table) continue;
    const flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_CLIENT, st->owner, false);
    // Firing changes clear the record's stream, so a stream its owner has let go of gets no ribbon
    // even while it is still in the pool.
    if (!r || r->stream != st) continue;
    if (st->table->flameVar_streamFuelLength > 0.1f) BuildRibbon(localClientNum, st, r, 0);
    if (st->table->flameVar_streamFlameLength > 0.1f) BuildRibbon(localClientNum, st, r, 1);
  }
}

// Returns -1, the value for no sound, when there is no list or no alias could be picked.
int PlayList(snd_alias_list_t *list, int entity, const float *origin) {
  if (!list) return -1;
  snd_alias_t *alias = SND_PickAliasFromList(list, 1022);
  return alias ? SND_PlaySoundAlias(alias, entity, origin) : -1;
}

void Stop(int *handle) {
  if (*handle != -1) SND_StopSoundByHandle(*handle);
  *handle = -1;
}

}  // namespace

// Plays the ignite and cooldown sounds when firing changes and crossfades the on and off loops
// between those moments. Without a table the fade and positions still advance, but nothing new is
// played.
void Flame_UpdateSounds(flame_entity_record_t *r, int localClientNum, bool firing, int time,
                        const flame_table_t *table) {
  // Zero marks a record without an earlier update. Taking the current time makes the first elapsed
  // time 0 instead of the whole clock.
  if (!r->lastSoundTime) {
    r->lastSoundTime = time;
    Vec3Copy(r->lastOrigin, r->soundPos);
  }
  // Uses the target set by the previous call, as the new one is only stored further down. The
  // subtraction is done in 64 bits so it cannot overflow.
  FadeValue(&r->fade, r->fadeTarget, r->fadeRate, static_cast<float>(int64_t{time} - r->lastSoundTime) / 1000.0f);
  // Finished sounds are set to -1 first, because the start conditions below test for that value.
  for (int &h : r->sounds)
    if (h != -1 && !SND_IsHandlePlaying(h)) h = -1;
  if (r->stream && r->stream->chunks && table) {
    // The clamp keeps the index inside the point array whatever the table says: 10 segments give
    // 9, and 0 segments give 0.
    const int last = std::clamp(Flame_ToInt(table->flameVar_streamFuelNumSegments) - 1, 0,
                                FLAME_RIBBON_POINTS - 1);
    SND_ClosestPointOnSegment(r->stream->fuelPoints[0], r->stream->fuelPoints[last], flame_globals.viewOrigin,
                              r->soundPos);
  } else {
    Vec3Copy(r->lastOrigin, r->soundPos);
  }
  // The local client number goes into the top two bits, so the same entity is told apart between
  // clients. Entity 5 of client 1 becomes 0x40000005.
  const int entity = r->entityNum | (localClientNum << 30);
  if (table) {
    // Starts only on the change from idle to firing, and cuts off a cooldown still playing. The
    // cooldown case below mirrors it.
    if (!r->prevFiring && firing && r->sounds[FLAME_SND_IGNITE] == -1) {
      Stop(&r->sounds[FLAME_SND_COOLDOWN]);
      r->sounds[FLAME_SND_IGNITE] = PlayList(table->flameIgniteSound, entity, r->lastOrigin);
    }
    if (r->prevFiring && !firing && r->sounds[FLAME_SND_COOLDOWN] == -1) {
      Stop(&r->sounds[FLAME_SND_IGNITE]);
      r->sounds[FLAME_SND_COOLDOWN] = PlayList(table->flameCooldownSound, entity, r->lastOrigin);
    }
  }
  r->fadeTarget = firing ? 1.0f : 0.0f;
  // With no fade rate the loops switch in this same call instead of one call later.
  if (r->fadeRate == 0.0f) r->fade = r->fadeTarget;
  if (table) {
    // The two volumes add up to 1, so both loops play during a fade: at 0.25 the on loop gets 0.25
    // and the off loop 0.75. The epsilon drops a loop that is practically silent.
    if (r->fade > kFadeEpsilon && table->flameOnLoopSound)
      r->sounds[FLAME_SND_ON_LOOP] = SND_PlayAliasFromListWithVolume(table->flameOnLoopSound, entity, r->soundPos, r->fade);
    if (1.0f - r->fade > kFadeEpsilon && table->flameOffLoopSound)
      r->sounds[FLAME_SND_OFF_LOOP] =
          SND_PlayAliasFromListWithVolume(table->flameOffLoopSound, entity, r->lastOrigin, 1.0f - r->fade);
  }
  // Must come after the start and stop tests, which compare against the previous state.
  r->prevFiring = firing;
  r->lastSoundTime = time;
}

// Runs one entity for one update. Input without a table is ignored completely, so its record and
// sounds stay as they were.
void Flame_EntityUpdate(int localClientNum, int entityNum, const flame_client_input_t *input) {
  if (!input || !input->table) return;
  Flame_RegisterDvars();
  const bool firing = input->firing || Flame_TestDvar();
  flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_CLIENT, entityNum, true);
  if (!r) return;
  r->tagFound = input->tagFound;
  Vec3Copy(input->tagOrigin, r->tagOrigin);
  flame_fire_info_t info{};
  info.firing = firing;
  Vec3Copy(input->origin, info.origin);
  Vec3Copy(input->angles, info.angles);
  Vec3Copy(input->ownerPos, info.ownerPos);
  info.table = input->table;
  info.hitDamage = input->hitDamage;
  {
    flame_side_t &s = flame_globals.sides[FLAME_SIDE_CLIENT];
    std::lock_guard guard(s.streams.lock);
    // Any change of firing drops the old stream, so a new burst does not continue the last one.
    // This compares with the old state and must precede its update below.
    if (firing != r->firing) r->stream = nullptr;
    // Called with the client side's stream lock held, so it must not be moved out of this block.
    if (firing) Flame_Emit(FLAME_SIDE_CLIENT, r, &info, input->time);
    r->firing = firing;
  }
  if (!firing) {
    // Not firing, the muzzle sounds follow where the entity holds the weapon.
    Vec3Copy(input->origin, r->lastOrigin);
    Vec3Copy(input->angles, r->lastAngles);
  }
  // Comes after the idle position is stored, because the sounds are placed at lastOrigin.
  Flame_UpdateSounds(r, localClientNum, firing, input->time, input->table);
}

// The square faces the view and is rolled by the particle's rotation, with sides as long as its
// size.
void Flame_DebugSquare(const flame_particle_t *p, const float *viewAngles, const float *color) {
  const float angles[3] = {viewAngles[0], viewAngles[1], p->rotation};
  float forward[3], right[3], up[3];
  AnglesToVectors(angles, forward, right, up);
  const float half = 0.5f * p->size;
  float corners[4][3];
  for (int i = 0; i < 4; ++i) {
    // The corners run around the square, so joining each to the next draws the outline and not the
    // diagonals.
    const float sr = (i == 0 || i == 3) ? -half : half, su = i < 2 ? -half : half;
    for (int k = 0; k < 3; ++k) corners[i][k] = p->origin[k] + right[k] * sr + up[k] * su;
  }
  for (int i = 0; i < 4; ++i) DebugLine(corners[i], corners[(i + 1) % 4], color);
}

void Flame_DebugBox(const float *mins, const float *maxs, const float *color) {
  for (int i = 0; i < 8; ++i)
    for (int axis = 0; axis < 3; ++axis) {
      if (i & (1 << axis)) continue;  // each edge once, from its lower corner
      const int j = i | (1 << axis);
      // Each bit of a corner number picks maxs over mins on one axis. Corners 1 and 3 differ in
      // bit 1, so they form an edge along y.
      const float a[3] = {i & 1 ? maxs[0] : mins[0], i & 2 ? maxs[1] : mins[1], i & 4 ? maxs[2] : mins[2]};
      const float b[3] = {j & 1 ? maxs[0] : mins[0], j & 2 ? maxs[1] : mins[1], j & 4 ? maxs[2] : mins[2]};
      DebugLine(a, b, color);
    }
}

void Flame_DebugStar(const float *point, const float *color) {
  for (int axis = 0; axis < 3; ++axis) {
    float a[3], b[3];
    Vec3Copy(point, a);
    Vec3Copy(point, b);
    a[axis] -= 4.0f;
    b[axis] += 4.0f;
    DebugLine(a, b, color);
  }
}

void Flame_Draw(int localClientNum, const float *viewOrigin, const float *viewAngles) {
  // Taken before the render switch is tested, so the view origin is passed on even when drawing is
  // off.
  if (viewOrigin) Flame_SetViewOrigin(viewOrigin);
  if (!Flame_RenderDvar()) return;
  const float noAngles[3] = {0, 0, 0};
  if (!viewAngles) viewAngles = noAngles;
  DrawSmoke(viewAngles);
  if (Flame_DebugRender() >= 1) {
    const float yellow[4] = {1, 1, 0, 1}, magenta[4] = {1, 0, 1, 1}, red[4] = {1, 0, 0, 1};
    DebugPool(flame_globals.fire, viewAngles, yellow);
    DebugPool(flame_globals.sides[FLAME_SIDE_CLIENT].drips, viewAngles, magenta);
    DebugPool(flame_globals.sides[FLAME_SIDE_CLIENT].chunks, viewAngles, red);
  }
  DrawRibbons(localClientNum);
  // The pool's lock before the registry's, as the spawns and passes take them.
  {
    // The inner block releases the fire lock before the drips lock is taken.
    std::lock_guard guard(flame_globals.fire.lock);
    std::lock_guard tables(flame_globals.tableLock);
    for (int i = 0; i < flame_globals.tableCount; ++i) DrawBatch(flame_globals.tables[i].fire, true);
  }
  std::lock_guard guard(flame_globals.sides[FLAME_SIDE_CLIENT].drips.lock);
  std::lock_guard tables(flame_globals.tableLock);
  for (int i = 0; i < flame_globals.tableCount; ++i) DrawBatch(flame_globals.tables[i].drips, false);
}

void Flame_AddLights() {
  flame_side_t &s = flame_globals.sides[FLAME_SIDE_CLIENT];
  std::lock_guard guard(s.streams.lock);
  for (flame_stream_t *st = s.streams.inUse; st; st = st->poolNext) {
    // Passing this test guarantees at least one chunk, so the average below never divides by 0.
    if (!st->table || !(st->table->flameVar_streamFlameLength > 0.1f) || !st->chunks) continue;
    const flame_table_t &t = *st->table;
    float centre[3] = {0, 0, 0};
    int n = 0;
    for (const flame_particle_t *p = st->chunks; p; p = p->ownerNext, ++n) Vec3Add(centre, p->origin, centre);
    Vec3Scale(centre, 1.0f / static_cast<float>(n), centre);
    // A stream of one or two chunks lights at a fifth of the colour, so a base of 0.8 gives 0.16
    // before flutter. The radius is not reduced.
    const float s = n <= 2 ? 0.2f : 1.0f;
    const float radius = t.flameVar_streamPrimaryLightRadius + Flame_SRand() * t.flameVar_streamPrimaryLightRadiusFlutter;
    const float red = s * (t.flameVar_streamPrimaryLightR + Flame_SRand() * t.flameVar_streamPrimaryLightFlutterR);
    const float blue = s * (t.flameVar_streamPrimaryLightB + Flame_SRand() * t.flameVar_streamPrimaryLightFlutterB);
    const float green = s * (t.flameVar_streamPrimaryLightG + Flame_SRand() * t.flameVar_streamPrimaryLightFlutterG);
    R_AddOmniLightToScene(centre, radius, red, green, blue);
  }
}

// Pushes the view along the kick offsets while firing and lets it return afterwards. The kick is
// kept between calls and added to origin each time, so call it once per frame with a fresh origin.
void Flame_ApplyViewKick(bool firing, int frametime, const float (*axis)[3], float *origin) {
  Flame_RegisterDvars();
  float o[3], speed, recover;
  Flame_KickDvars(o, &speed, &recover);
  float *k = flame_globals.kick;
  const float dt = static_cast<float>(frametime);
  for (int i = 0; i < 3; ++i) {
    if (firing) {
      // The factor 0.001 makes the speed per second for a frame time in milliseconds. Offset -2 at
      // speed 5 over 16 ms adds -0.16, and the next line stops it at the full offset.
      k[i] += o[i] * dt * speed * 0.001f;
      if (std::fabs(k[i]) > std::fabs(o[i])) k[i] = o[i];
    } else {
      const float before = std::fabs(k[i]);
      k[i] -= o[i] * dt * recover * 0.001f;
      // Growing while recovering means the step went past zero: 0.1 less 0.3 is -0.2, so the kick
      // snaps to 0. At rest the same test holds it there.
      if (std::fabs(k[i]) > before) k[i] = 0.0f;
    }
  }
  for (int i = 0; i < 3; ++i) origin[i] += k[0] * axis[0][i] + k[1] * axis[1][i] + k[2] * axis[2][i];
}

// Each output pointer may be null to skip that value. When the entity has no record the result is
// false and the outputs are left untouched.
bool Flame_ClientEntityInfo(int entityNum, bool *firing, float *origin, int *chunks) {
  const flame_entity_record_t *r = Flame_GetRecord(FLAME_SIDE_CLIENT, entityNum, false);
  if (!r) return false;
  if (firing) *firing = r->firing;
  if (origin) Vec3Copy(r->lastOrigin, origin);
  if (chunks) {
    std::lock_guard guard(flame_globals.sides[FLAME_SIDE_CLIENT].streams.lock);
    *chunks = 0;
    if (r->stream)
      for (const flame_particle_t *p = r->stream->chunks; p; p = p->ownerNext) ++*chunks;
  }
  return true;
}
