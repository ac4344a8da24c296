// Least form of the client's physics step until the rigid-body world lands: the step moves the
// world's clock, which the least bodies follow, and counts what it did.
#include "physics/physics_public.h"

namespace {
phys_client_frame_counters_t g_counters;
bool g_stepped;  // a step ran since start or the last shutdown
int g_lastTime;
}  // namespace

void Phys_ClientFrame(int physicsTime) {
  if (g_stepped && physicsTime > g_lastTime) g_counters.steppedMsec += physicsTime - g_lastTime;
  g_stepped = true;
  g_lastTime = physicsTime;
  Phys_RunToTime(physicsTime);
  g_counters.bodyCount = Phys_LeastBodyCount();
}

void Phys_ClearClientFrameCounters() { g_counters = {}; }

phys_client_frame_counters_t Phys_GetClientFrameCounters() { return g_counters; }

void Phys_ClientShutdown() {
  g_counters = {};
  g_stepped = false;
  g_lastTime = 0;
}
