// Flame collision: each side's gathered chunks and drips against the world and the entities, the
// slide or death of the ones that hit, and what a hit does on each side.
#include <algorithm>
#include <chrono>
#include <cmath>

#include "physics/physics_public.h"
#include "worldobjects/flame_local.h"

namespace {

// Works through a side's pending particles one stream at a time: sorts them by stream, gathers the
// world geometry and entities around each group once, then traces particles against that shared
// set. Each trace result first moves, slides or kills its particle, and then goes to the hit code,
// which affects surfaces and destructibles on the client and opens a burn window and deals damage
// on the server. Entities that must not stop a flame are collected in side lists and hit
// separately. The game is reached through hooks in flame_globals, which are tested for null before
// use.
constexpr int kFlameMask = 0x2C0EC33;
constexpr int kMaxEntities = 128;
// AddOnce bounds its writes by this value, so an array passed to it needs at least this many
// entries.
constexpr int kMaxTouched = 16;
constexpr int kSurfaceWater = 20;
constexpr int kMeansOfDeathBurned = 17;

// What one stream's particles share while they are traced. The items are borrowed from the visitor
// in CollideStreamGroup, and both entity lists build up across the group instead of restarting for
// each particle.
struct flame_group_t {
  int side;
  const cm_collision_item_t *items;
  int itemCount;
  int entities[kMaxEntities];
  int entityCount;
  int touched[kMaxTouched];
  int touchedCount;
  int triggers[kMaxTouched];
  int triggerCount;
};

// Inclusive test: boxes that merely share a face count as overlapping.
bool BoxesOverlap(const float *aMin, const float *aMax, const float *bMin, const float *bMax) {
  for (int i = 0; i < 3; ++i)
    if (aMin[i] > bMax[i] || aMax[i] < bMin[i]) return false;
  return true;
}

// Adds up the squared overshoot on each axis, so a point inside gives 0. For a box from 0 to 10 on
// each axis, the point (13, 14, 5) overshoots by 3, 4 and 0, which makes 5.
float DistanceToBox(const float *p, const float *mins, const float *maxs) {
  float d2 = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float v = p[i] < mins[i] ? mins[i] - p[i] : p[i] > maxs[i] ? p[i] - maxs[i] : 0.0f;
    d2 += v * v;
  }
  return std::sqrt(d2);
}

void SegmentBox(const float *start, const float *end, float *mins, float *maxs) {
  for (int i = 0; i < 3; ++i) {
    mins[i] = std::min(start[i], end[i]);
    maxs[i] = std::max(start[i], end[i]);
  }
}

// A duplicate leaves the list as it is, and an entity that arrives when the list is full is
// dropped silently.
void AddOnce(int *list, int *count, int entity) {
  for (int i = 0; i < *count; ++i)
    if (list[i] == entity) return;
  if (*count < kMaxTouched) list[(*count)++] = entity;
}

void TraceWorld(const flame_group_t &g, const float *start, const float *end, trace_t *tr) {
  if (!g.itemCount) {
    // Nothing gathered in the box: nothing to hit.
    tr->fraction = 1.0f;
    tr->hitType = TRACE_HITTYPE_NONE;
    tr->hitId = 0;
    return;
  }
  int hit = -1;
  CM_TraceLineThroughItems(start, end, tr, g.itemCount, g.items, &hit);
  // The callers compare the fraction with exactly 0 and 1, so it must not stray outside that
  // range.
  tr->fraction = std::clamp(tr->fraction, 0.0f, 1.0f);
}

void TraceServer(flame_group_t &g, const flame_particle_t *p, const float *start, const float *end, trace_t *tr) {
  TraceWorld(g, start, end, tr);
  // Blocked at the very start: nothing can be nearer, so entities and dynamic entities are not
  // asked.
  if (tr->fraction <= 0.0f) return;
  const flame_server_hooks_t &hooks = flame_globals.serverHooks;
  const flame_stream_t *stream = p->stream;
  float segMins[3], segMaxs[3];
  SegmentBox(start, end, segMins, segMaxs);
  for (int i = 0; i < g.entityCount; ++i) {
    const int e = g.entities[i];
    flame_entity_info_t info{};
    if (!hooks.entityInfo || !hooks.entityInfo(e, &info)) continue;
    // Entities without a client are clipped exactly and can shorten the trace. Clients are tested
    // by distance further down and leave the trace alone, so a flame flies on through them.
    if (!info.hasClient) {
      if (!BoxesOverlap(info.absMins, info.absMaxs, segMins, segMaxs) || !hooks.clipToEntity) continue;
      if (info.damageTrigger) {
        // Triggers never stop a particle: they only learn that it passed.
        const trace_t before = *tr;
        // The clip writes into the shared trace, so its result is compared with the saved copy and
        // then undone. A trigger counts as passed when it shortened the nearest hit found so far.
        hooks.clipToEntity(e, start, end, tr);
        if (tr->fraction < before.fraction && g.triggerCount < kMaxTouched) AddOnce(g.triggers, &g.triggerCount, e);
        *tr = before;
        continue;
      }
      hooks.clipToEntity(e, start, end, tr);
      if (tr->fraction <= 0.0f) return;
      continue;
    }
    if (g.touchedCount >= kMaxTouched || e == stream->owner) continue;
    // The reach is measured from the segment's end, not along its length. With a size of 20 and a
    // scale of 0.5, the box must be less than 10 units from that end.
    if (DistanceToBox(end, info.absMins, info.absMaxs) >= stream->table->flameVar_collisionVolumeScale * p->size)
      continue;
    float centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = 0.5f * (info.absMins[k] + info.absMaxs[k]);
    // A nonzero sight trace from the segment's start to the middle of the box drops the client, so
    // gathered world geometry can shield it. With no items there is nothing to shield it and the
    // test is skipped.
    if (g.itemCount && CM_SightTraceThroughItems(start, centre, 0, kFlameMask, g.items, g.itemCount)) continue;
    AddOnce(g.touched, &g.touchedCount, e);
  }
  // The dynamic entities' least form clips the segment against both kinds at once.
  if (tr->fraction > 0.0f) DynEnt_ClipPointTrace(start, end, kFlameMask, tr);
}

void TraceClient(flame_group_t &g, const flame_particle_t *p, const float *start, const float *end, trace_t *tr) {
  TraceWorld(g, start, end, tr);
  if (tr->fraction <= 0.0f) return;
  // The client's dynamic entities come before its entities.
  const float point[3] = {0, 0, 0};
  DynEntCl_ClipMoveTrace(tr, start, end, point, point, kFlameMask);
  if (tr->fraction <= 0.0f) return;
  const flame_client_hooks_t &hooks = flame_globals.clientHooks;
  if (!hooks.entityContents) return;
  for (int i = 0; i < g.entityCount; ++i) {
    const int e = g.entities[i];
    if (e == p->stream->owner) continue;
    float origin[3];
    const int contents = hooks.entityContents(e, origin);
    if (!contents) continue;
    // Entities with either of these bits get the distance test below and do not stop the particle;
    // the others go to the model trace.
    if (!(contents & (0x2000000 | 0x8000))) {
      // Everything else stops the particle where its model's collision does.
      if (hooks.traceModel) {
        hooks.traceModel(e, start, end, tr);
        if (tr->fraction <= 0.0f) return;
      }
      continue;
    }
    if (g.touchedCount >= kMaxTouched) continue;
    // The hook supplies an origin but no bounds, so a fixed box is built: 30 units wide and 72
    // high, standing on the origin. An origin at x = 100 spans 85 to 115.
    const float mins[3] = {origin[0] - 15.0f, origin[1] - 15.0f, origin[2]};
    const float maxs[3] = {origin[0] + 15.0f, origin[1] + 15.0f, origin[2] + 72.0f};
    if (DistanceToBox(end, mins, maxs) < p->stream->table->flameVar_collisionVolumeScale * p->size)
      AddOnce(g.touched, &g.touchedCount, e);
  }
}

void TraceTimed(flame_group_t &g, const flame_particle_t *p, trace_t *tr) {
  float start[3], end[3];
  Vec3Copy(p->origin, start);
  Vec3Copy(p->endOrigin, end);
  *tr = trace_t{};
  // The tests that follow shorten this fraction, so it has to start at the full path. Left at the
  // zero of a fresh trace, it would read as blocked at the start.
  tr->fraction = 1.0f;
  const auto before = std::chrono::steady_clock::now();
  if (g.side == FLAME_SIDE_SERVER) TraceServer(g, p, start, end, tr);
  else TraceClient(g, p, start, end, tr);
  const auto spent = std::chrono::steady_clock::now() - before;
  // The ticks are nanoseconds, summed per side and read back through Flame_ProfileCounters.
  flame_globals.profileTicks[g.side] += static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count());
  ++flame_globals.profileCalls[g.side];
}

void CollideStreamGroup(int side, int n, flame_particle_t **entries) {
  // The group shares one stream, so checking the first entry covers them all. The trace functions
  // use the stream and its table without another check.
  if (!entries[0]->stream || !entries[0]->stream->table) return;
  float mins[3], maxs[3];
  for (int k = 0; k < 3; ++k) {
    // Inverted bounds, so the first particle's points replace them on every axis.
    mins[k] = 1e30f;
    maxs[k] = -1e30f;
  }
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      mins[k] = std::min({mins[k], entries[i]->origin[k], entries[i]->endOrigin[k]});
      maxs[k] = std::max({maxs[k], entries[i]->origin[k], entries[i]->endOrigin[k]});
    }
  for (int k = 0; k < 3; ++k) {
    mins[k] -= 8.0f;
    maxs[k] += 8.0f;
  }
  int every = 1;
  if (side == FLAME_SIDE_CLIENT) {
    float centre[3];
    for (int k = 0; k < 3; ++k) centre[k] = 0.5f * (mins[k] + maxs[k]);
    // The result is a stride between traces. For 10 particles centred 500 units from the view, f
    // is 0.5 and every 5th is traced; from 1000 units on, each one is. The server keeps the stride
    // of 1.
    const float f = std::clamp(0.001f * Vec3Distance(flame_globals.viewOrigin, centre), 0.0f, 1.0f);
    every = std::max(1, static_cast<int>((1.0f - f) * static_cast<float>(n)));
  }
  // The client's debug drawing shows the group's box and its particles (the server draws none:
  // the debug lines are the client's).
  const bool debug = side == FLAME_SIDE_CLIENT && Flame_DebugRender() > 1;
  if (debug) {
    const float white[4] = {1, 1, 1, 1};
    Flame_DebugBox(mins, maxs, white);
  }
  // Kept per thread, as the group's items point into it: a group must be finished before the same
  // thread gathers for the next.
  static thread_local colgeom_visitor_inlined_t<500> visitor;
  visitor.Construct();
  const float extent[3] = {1.0f, 1.0f, 1.0f};
  visitor.gather_in_box(mins, maxs, kFlameMask, extent);
  flame_group_t g{};
  g.side = side;
  g.items = visitor.items;
  g.itemCount = visitor.itemCount;
  if (side == FLAME_SIDE_SERVER && flame_globals.serverHooks.entitiesInBox)
    g.entityCount = flame_globals.serverHooks.entitiesInBox(mins, maxs, g.entities, kMaxEntities);
  else if (side == FLAME_SIDE_CLIENT && flame_globals.clientHooks.entitiesInBox)
    g.entityCount = flame_globals.clientHooks.entitiesInBox(mins, maxs, g.entities, kMaxEntities);
  g.entityCount = std::clamp(g.entityCount, 0, kMaxEntities);

  trace_t kept{};
  kept.fraction = 1.0f;
  int counter = every;
  for (int i = 0; i < n; ++i) {
    flame_particle_t *p = entries[i];
    if (debug) {
      const float red[4] = {1, 0, 0, 1};
      Flame_DebugStar(p->origin, red);
    }
    // The first particle is always traced, then one per stride. Those in between reuse the last
    // result's fraction and normal with their own movement: a stride of 5 traces indices 0, 5, 10.
    if (--counter == 0 || i == 0) {
      TraceTimed(g, p, &kept);
      counter = every;
    }
    const trace_t tr = kept;
    // The response runs before the hit, so the hit sees the position after a slide. A particle
    // marked as dying has not been moved.
    Flame_CollisionResponse(p, &tr);
    if (tr.fraction > 0.0f && tr.fraction < 1.0f) Flame_Hit(side, p, &tr);
    for (int list = 0; list < 2; ++list) {
      const int *entities = list ? g.triggers : g.touched;
      const int count = list ? g.triggerCount : g.touchedCount;
      for (int k = 0; k < count; ++k) {
        // Listed entities get a hit made from the last trace with its target replaced. Fraction 0
        // keeps Flame_Hit from also reporting a surface on the client.
        trace_t hit = kept;
        hit.hitType = TRACE_HITTYPE_ENTITY;
        hit.hitId = static_cast<uint16_t>(entities[k]);
        hit.fraction = 0.0f;
        hit.contents = 0x8000;
        hit.material = nullptr;
        hit.partName = hit.partBone = hit.partGroup = 0;
        hit.modelIndex = 0;
        Flame_Hit(side, p, &hit);
      }
    }
  }
}

}  // namespace

void Flame_CollideList(int side) {
  flame_side_t &s = flame_globals.sides[side];
  const int n = s.collideCount;
  if (!n) return;
  // Grouping needs equal streams side by side. The stable sort keeps the order of collection
  // within a stream, and std::less gives a valid order even for unrelated pointers.
  std::stable_sort(s.collide, s.collide + n, [](const flame_particle_t *a, const flame_particle_t *b) {
    return std::less<const flame_stream_t *>()(a->stream, b->stream);
  });
  for (int i = 0; i < n;) {
    int j = i + 1;
    while (j < n && s.collide[j]->stream == s.collide[i]->stream) ++j;
    CollideStreamGroup(side, j - i, s.collide + i);
    i = j;
  }
  s.collideCount = 0;
}

// Removes the part of the velocity along the normal and leaves a thousandth of it pointing
// outwards: moving into the surface at 100 becomes moving away at 0.1. The dot product is taken
// first, so out may be the velocity itself.
void Flame_ClipVelocity(const float *normal, const float *velocity, float *out) {
  const float d = Vec3Dot(velocity, normal);
  const float k = d - 0.001f * std::fabs(d);
  for (int i = 0; i < 3; ++i) out[i] = velocity[i] - normal[i] * k;
}

void Flame_CollisionResponse(flame_particle_t *p, const trace_t *trace) {
  if (trace->fraction == 1.0f) {
    Vec3Copy(p->endOrigin, p->origin);
    return;
  }
  float delta[3], normal[3];
  Vec3Sub(p->endOrigin, p->origin, delta);
  Vec3Copy(trace->normal, normal);
  // A trace blocked at its start gives no usable direction here, so the reversed movement serves
  // as the normal. A particle that hardly moves has no direction either and is left untouched.
  if (trace->fraction == 0.0f) {
    const float len = Vec3Length(delta);
    if (len <= 0.0001f) return;
    Vec3Scale(delta, -1.0f / len, normal);
  }
  flame_globals.highestCollidedSerial = std::max(flame_globals.highestCollidedSerial, Flame_Serial(p));
  // A draw of 16384 gives 0.5 and the particle dies; 24576 gives 0.75 and it slides. Death is only
  // a flag, because the caller still passes the particle to Flame_Hit.
  if (static_cast<float>(Com_Rand()) / 32768.0f < 0.7f) {
    p->flags |= FLAME_FLAG_DIES;
    return;
  }
  Flame_ClipVelocity(normal, p->velocity, p->velocity);
  const float scale = p->stream && p->stream->table ? p->stream->table->flameVar_collisionSpeedScale : 1.0f;
  Vec3Scale(p->velocity, scale, p->velocity);
  // Advances to the point of contact, plus a small push along the normal to keep the next trace
  // from starting on the surface.
  for (int i = 0; i < 3; ++i) p->origin[i] += trace->fraction * delta[i] + 0.001f * normal[i];
}

void Flame_Hit(int side, flame_particle_t *p, const trace_t *trace) {
  const flame_stream_t *stream = p->stream;
  if (!stream) return;
  if (side == FLAME_SIDE_CLIENT) {
    const int surface = (trace->surfaceFlags >> 20) & 0x1f;
    if (trace->fraction > 0.0f && surface != kSurfaceWater && flame_globals.clientHooks.surfaceHit)
      flame_globals.clientHooks.surfaceHit(p->origin, std::fabs(trace->normal[2]) < 0.3f);
    if (trace->hitType == TRACE_HITTYPE_DYNENT_MODEL || trace->hitType == TRACE_HITTYPE_DYNENT_BRUSH) {
      DynEntCl_FlameHit(trace->hitType == TRACE_HITTYPE_DYNENT_MODEL ? 0 : 1, trace->hitId, p->origin, p->velocity);
      return;
    }
    // An entity's client destructible burns with the stream's own damage (the flames are simulated
    // once, for local client 0); entities without one are not affected.
    if (trace->hitType == TRACE_HITTYPE_ENTITY && trace->hitId < ENTITYNUM_WORLD) {
      const float dir[3] = {0, 1, 0};
      DestructibleCl_Damage(0, trace->hitId, 0, dir, p->origin, stream->hitDamage, kMeansOfDeathBurned);
    }
    return;
  }
  if (trace->hitType != TRACE_HITTYPE_ENTITY || trace->hitId >= ENTITYNUM_WORLD) return;
  const int target = trace->hitId;
  const int owner = stream->owner;
  if (target == owner) return;
  const flame_server_hooks_t &hooks = flame_globals.serverHooks;
  // A stream value of zero or less means "not set" and falls back to the dvar default.
  const int damage = stream->hitDamage > 0 ? stream->hitDamage : static_cast<int>(Flame_DefaultHitDamage());
  const float duration = stream->damageDuration > 0.0f ? stream->damageDuration : Flame_DefaultDamageDuration();
  const float interval = stream->damageInterval > 0.0f ? stream->damageInterval : Flame_DefaultDamageInterval();
  flame_entity_info_t info{};
  const bool targetInUse = hooks.entityInfo && hooks.entityInfo(target, &info);
  // Sits ahead of the burn window test, so a damage trigger hears of hits that the window would
  // swallow.
  if (targetInUse && info.damageTrigger && hooks.triggerDamageHit)
    hooks.triggerDamageHit(target, owner, damage, p->origin, p->velocity);
  flame_burn_slot_t *slot = Flame_BurnSlots(target);
  if (!slot) return;
  // With an interval of 300, a hit at 1000 closes the target to further hits until 1300. The end
  // is summed in 64 bits and capped, so a late level time cannot overflow.
  const int now = flame_globals.levelTime;
  if (slot->windowEnd && now < slot->windowEnd) return;
  // The window carries the hit's damage, so the burn think goes on hurting after the hit: each
  // tick of the window one point less.
  *slot = flame_burn_slot_t{owner, damage, duration, interval, now, static_cast<int>(std::min<int64_t>(INT32_MAX, int64_t{now} + Flame_ToInt(interval))), 0};
  // The owner may be gone while its flames still fly: the window is open by now, but damage is
  // dealt only if the owner's info can be read.
  flame_entity_info_t ownerInfo{};
  if (hooks.damage && hooks.entityInfo && hooks.entityInfo(owner, &ownerInfo))
    hooks.damage(target, owner, p->origin, damage, trace);
}
