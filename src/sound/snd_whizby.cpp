// Bullet fly-by sounds: of the bullets of a frame the one passing nearest its listener is heard,
// entering the listener's hearing sphere and moving along the bullet's path to where it leaves.
#include <cmath>
#include <cstring>

#include "sound/snd_local.h"

namespace {
// Collects the bullet paths of a frame and moves the few fly-by sounds that are playing.
// SND_AddWhizby only queues a path; SND_UpdateWhizbys first advances the active sounds, then
// passes the queued path nearest its listener to StartWhizby and empties the queue. StartWhizby
// cuts the path with a sphere around the listener, and the two crossings become the ends of the
// sound's movement. SND_InitWhizbys must run before the first update, because a free slot is
// marked by a handle of -1 and not by 0.
constexpr int QUEUE_SIZE = 64;
constexpr int ACTIVE_SLOTS = 8;

struct whizby_request_t {
  int entity;
  int seed;
  float start[3];
  float end[3];
  snd_alias_list_t *underwater, *normal, *secondSound;
};
struct whizby_t {
  const snd_alias_t *alias;
  float entry[3];
  float exit[3];
  // Seconds since the start, which place the sound on its way from entry to exit.
  float elapsed;
  int handle;  // -1 free
  int seed;
};
whizby_request_t g_queue[QUEUE_SIZE];
int g_queueCount;
whizby_t g_active[ACTIVE_SLOTS];

float Dot(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float SquaredDistanceToSegment(const float *start, const float *end, const float *point) {
  float closest[3];
  SND_ClosestPointOnSegment(start, end, point, closest);
  const float d[3] = {point[0] - closest[0], point[1] - closest[1], point[2] - closest[2]};
  return Dot(d, d);
}

// The two parameters 0..1 where the segment crosses the sphere; false when it does not pass
// through it (or has no length).
bool SegmentSphereIntersect(const float *start, const float *end, const float *center, float radius, float *t0,
                            float *t1) {
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float m[3] = {start[0] - center[0], start[1] - center[1], start[2] - center[2]};
  const float a = Dot(d, d);
  if (!(a > 0)) return false;
  // Solves |m + t * d| = radius as a quadratic in t. A path from x = 0 to x = 100 past a centre at
  // x = 50 with radius 25 gives a = 10000, b = -10000 and c = 1875, so the root is 5000 and the
  // crossings are 0.25 and 0.75.
  const float b = 2 * Dot(d, m);
  const float c = Dot(m, m) - radius * radius;
  const float discriminant = b * b - 4 * a * c;
  // Written as a negated test so that NaN is refused too; a path that merely touches the sphere
  // also counts as a miss.
  if (!(discriminant > 0)) return false;
  const float root = std::sqrt(discriminant);
  *t0 = FloatClamp((-b - root) / (2 * a), 0, 1);
  *t1 = FloatClamp((-b + root) / (2 * a), 0, 1);
  // When both crossings lie before the start or both beyond the end, clamping makes them equal and
  // the segment misses the sphere.
  return *t0 != *t1;
}

int PlayAt(const snd_alias_t *alias, int entity, const float *at) {
  snd_occlusion_cache_t cache{};
  return SND_PlayAliasInternal(alias, alias, 0, 1, entity, at, nullptr, 0, 0, false, true, 1, nullptr, &cache);
}

void StartWhizby(const whizby_request_t &request) {
  if (!request.normal || !request.secondSound) return;
  whizby_t *slot = nullptr;
  for (whizby_t &active : g_active) {
    if (active.handle == -1) {
      if (!slot) slot = &active;
      continue;
    }
    // No new sound starts while one is less than 0.01 seconds old or carries the same seed. The
    // whole table is searched for this, even after a free slot was found.
    if (active.elapsed < 0.01f || active.seed == request.seed) return;
  }
  if (!slot) return;
  const int listener = (request.entity >> 30) & 1;
  snd_alias_list_t *list = SND_ListenerWaterDepth(listener) > 0 ? request.underwater : request.normal;
  const snd_alias_t *alias = SND_PickAliasFromList(list, request.seed);
  if (!alias) return;
  float t0, t1;
  // The sphere is 5 units smaller than the alias's distance limit, so the entry point lies within
  // that limit.
  if (!SegmentSphereIntersect(request.start, request.end, g_snd.listeners[listener].origin, alias->distReverbMax - 5,
                              &t0, &t1))
    return;
  const float d[3] = {request.end[0] - request.start[0], request.end[1] - request.start[1],
                      request.end[2] - request.start[2]};
  whizby_t whizby{};
  whizby.alias = alias;
  for (int i = 0; i < 3; ++i) {
    whizby.entry[i] = request.start[i] + d[i] * t0;
    whizby.exit[i] = request.start[i] + d[i] * t1;
  }
  whizby.seed = request.seed;
  // If nothing plays, the handle is -1 and the slot simply stays free.
  whizby.handle = PlayAt(alias, request.entity, whizby.entry);
  *slot = whizby;
  // The second sound is not kept in a slot, so the updates here do not move it from the entry
  // point.
  if (const snd_alias_t *second = SND_PickAliasFromList(request.secondSound, request.seed))
    PlayAt(second, request.entity, whizby.entry);
}
}  // namespace

void SND_ClosestPointOnSegment(const float *start, const float *end, const float *point, float *out) {
  const float d[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  const float squared = Dot(d, d);
  // Below one unit the start is answered, which also keeps the division below away from zero.
  if (squared < 1) {
    memcpy(out, start, 3 * sizeof(float));
    return;
  }
  const float p[3] = {point[0] - start[0], point[1] - start[1], point[2] - start[2]};
  // Clamping keeps the answer on the segment: a point behind the start gives 0, one past the end
  // gives 1.
  const float t = FloatClamp(Dot(p, d) / squared, 0, 1);
  for (int i = 0; i < 3; ++i) out[i] = start[i] + d[i] * t;
}

void SND_AddWhizby(int entity, int seed, const float *start, const float *end, snd_alias_list_t *underwater,
                   snd_alias_list_t *normal, snd_alias_list_t *secondSound) {
  // A full queue drops the new path, even if it would have been the nearest.
  if (g_queueCount >= QUEUE_SIZE) {
    Com_Printf(CON_CHANNEL_SOUND, "WARNING: whizby queue full\n");
    return;
  }
  whizby_request_t &request = g_queue[g_queueCount++];
  request.entity = entity;
  request.seed = seed;
  memcpy(request.start, start, sizeof(request.start));
  memcpy(request.end, end, sizeof(request.end));
  // The positions are copied, but the lists are kept as pointers and must stay valid until the
  // next update.
  request.underwater = underwater;
  request.normal = normal;
  request.secondSound = secondSound;
}

void SND_InitWhizbys() {
  g_queueCount = 0;
  for (whizby_t &active : g_active) {
    active = whizby_t{};
    active.handle = -1;
  }
}

void SND_UpdateWhizbys(float dt) {
  for (whizby_t &active : g_active) {
    if (active.handle == -1) continue;
    snd_channel_t *channel = SND_FindChannelByHandle(active.handle);
    // The channel is gone or has lost its alias, so the slot is released.
    if (!channel || !channel->alias) {
      active.handle = -1;
      continue;
    }
    if (channel->length <= 0) {
      Com_PrintError(CON_CHANNEL_SOUND, "ERROR: Whizby sound had 0 length.\n");
      active.handle = -1;
      continue;
    }
    active.elapsed += dt;
    const float pitch = SND_GetChannelPitch(channel);
    // The length is in milliseconds and the pitch changes how fast it passes: 2000 ms at pitch 2
    // last 1 second, so after 0.25 seconds the sound is a quarter of the way along.
    const float seconds = static_cast<float>(channel->length) * 0.001f / (pitch > 0 ? pitch : 1);
    const float fraction = active.elapsed / seconds;
    float at[3];
    for (int i = 0; i < 3; ++i) at[i] = active.entry[i] + (active.exit[i] - active.entry[i]) * fraction;
    SND_SetChannelOrigin(channel, at);
    // Tracking ends after one second whatever the length; this frees the slot but does not stop
    // the sound.
    if (active.elapsed >= 1) active.handle = -1;
  }
  int nearest = -1;
  float nearestDistance = 0;
  for (int i = 0; i < g_queueCount; ++i) {
    const whizby_request_t &request = g_queue[i];
    // Bit 30 of the entity selects the listener, so each path is measured against its own local
    // client.
    const float d =
        SquaredDistanceToSegment(request.start, request.end, g_snd.listeners[(request.entity >> 30) & 1].origin);
    if (nearest < 0 || d < nearestDistance) {
      nearest = i;
      nearestDistance = d;
    }
  }
  // Only the nearest path is tried. If StartWhizby refuses it, no other takes its place and the
  // queue is emptied all the same. Running after the loop above, a new sound is first moved in the
  // next update.
  if (nearest >= 0) StartWhizby(g_queue[nearest]);
  g_queueCount = 0;
}
