// Least form of the client's physics step until the rigid-body world lands: the step moves the
// world's clock, which the least bodies follow, counts what it did and widens the box around the
// client's bodies.
#include <cstring>

#include "physics/physics_public.h"

namespace {
// The client's own object sets: client entities and posed model bodies, then ragdolls.
constexpr int kClientObjectSets[] = {1, 2};

phys_client_frame_counters_t g_counters;
bool g_stepped;  // a step ran since start or the last shutdown
int g_lastTime;
vec3_t g_boundsMins = {1e38f, 1e38f, 1e38f};
vec3_t g_boundsMaxs = {-1e38f, -1e38f, -1e38f};
}  // namespace

void Phys_ClientFrame(int physicsTime) {
  // Figured in 64 bits and held: the time follows the server's, which can jump across the int range.
  if (g_stepped && physicsTime > g_lastTime)
    g_counters.steppedMsec = HeldInt(int64_t{g_counters.steppedMsec} + physicsTime - g_lastTime);
  g_stepped = true;
  g_lastTime = physicsTime;
  Phys_RunToTime(physicsTime);
  g_counters.bodyCount = Phys_LeastBodyCount();
  for (int set : kClientObjectSets) Phys_LeastGrowBoundsBySet(set, g_boundsMins, g_boundsMaxs);
}

void Phys_ClearClientFrameCounters() { g_counters = {}; }

phys_client_frame_counters_t Phys_GetClientFrameCounters() { return g_counters; }

void Phys_ClientShutdown() {
  g_counters = {};
  g_stepped = false;
  g_lastTime = 0;
  for (int i = 0; i < 3; ++i) {
    g_boundsMins[i] = 1e38f;
    g_boundsMaxs[i] = -1e38f;
  }
}

void Phys_GetClientBounds(float *mins, float *maxs) {
  std::memcpy(mins, g_boundsMins, sizeof(g_boundsMins));
  std::memcpy(maxs, g_boundsMaxs, sizeof(g_boundsMaxs));
}
