// Least form of the physics objects of game entities until the rigid-body world lands: a body
// falls straight down at a fixed speed from its creation and falls asleep a fixed time after it,
// so that game code that follows bodies can be driven on a known schedule.
#include <cstdint>
#include <cstring>

#include "physics/physics_public.h"

namespace {

constexpr int kMaxBodies = 512;

struct least_body_t {
  bool used;
  int objectSet;
  int refs;
  int createTime;
  vec3_t position;
  float quat[4];
  vec3_t velocity;
};

least_body_t g_bodies[kMaxBodies];
phys_least_schedule_t g_schedule = {0.0f, -1, false};
int g_physTime;

least_body_t *Body(int objectSet, int object) {
  if (object < 1 || object > kMaxBodies) return nullptr;
  least_body_t *b = &g_bodies[object - 1];
  return b->used && b->objectSet == objectSet ? b : nullptr;
}

// In 64 bits: the client's clock follows the server's, which can jump across the whole int range.
int64_t ElapsedMs(const least_body_t &b) { return int64_t{g_physTime} - b.createTime; }

float Elapsed(const least_body_t &b) {
  const int64_t ms = ElapsedMs(b);
  return ms > 0 ? static_cast<float>(ms) * 0.001f : 0.0f;
}

}  // namespace

void Phys_RunToTime(int time) { g_physTime = time; }

void Phys_LeastSetSchedule(const phys_least_schedule_t &schedule) { g_schedule = schedule; }

int Phys_LeastBodyCount() {
  int n = 0;
  for (const least_body_t &b : g_bodies) n += b.used;
  return n;
}

void Phys_LeastGrowBoundsBySet(int objectSet, float *mins, float *maxs) {
  for (int i = 0; i < kMaxBodies; ++i) {
    if (!g_bodies[i].used || g_bodies[i].objectSet != objectSet) continue;
    float position[3], quat[4];
    Phys_ObjGetInterpolatedState(objectSet, i + 1, position, quat);
    for (int k = 0; k < 3; ++k) {
      if (position[k] < mins[k]) mins[k] = position[k];
      if (position[k] > maxs[k]) maxs[k] = position[k];
    }
  }
}

int Phys_ObjCreate(int objectSet, const float *position, const float *quat, const PhysPreset *, const float *,
                   const float *, int) {
  if (g_schedule.failCreate) return 0;
  for (int i = 0; i < kMaxBodies; ++i) {
    least_body_t &b = g_bodies[i];
    if (b.used) continue;
    b = {};
    b.used = true;
    b.objectSet = objectSet;
    b.refs = 1;
    b.createTime = g_physTime;
    std::memcpy(b.position, position, sizeof(b.position));
    std::memcpy(b.quat, quat, sizeof(b.quat));
    return i + 1;
  }
  return 0;
}

void Phys_ObjRelease(int objectSet, int object) {
  least_body_t *b = Body(objectSet, object);
  if (b && --b->refs <= 0) b->used = false;
}

void Phys_ObjGetInterpolatedState(int objectSet, int object, float *position, float *quat) {
  const least_body_t *b = Body(objectSet, object);
  if (!b) return;
  const float t = Elapsed(*b);
  for (int i = 0; i < 3; ++i) position[i] = b->position[i] + b->velocity[i] * t;
  position[2] -= g_schedule.fallSpeed * t;
  std::memcpy(quat, b->quat, sizeof(b->quat));
}

int Phys_ObjGetBodyFlags(int objectSet, int object) {
  const least_body_t *b = Body(objectSet, object);
  if (!b) return 0;
  const bool asleep = g_schedule.sleepAfterMs >= 0 && ElapsedMs(*b) >= g_schedule.sleepAfterMs;
  return asleep ? PHYS_BODY_ASLEEP : 0;
}

void Phys_ObjAddImpulse(int objectSet, int object, const float *, const float *impulse) {
  if (least_body_t *b = Body(objectSet, object))
    for (int i = 0; i < 3; ++i) b->velocity[i] += impulse[i];
}
